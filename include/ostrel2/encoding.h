/* Character encodings and converters. */
#ifndef OSTREL2_ENCODING_H
#define OSTREL2_ENCODING_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_ENCODING_H */
