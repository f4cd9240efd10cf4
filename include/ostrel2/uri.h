/* URI parsing, serialization, resolution and escaping. */
#ifndef OSTREL2_URI_H
#define OSTREL2_URI_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_URI_H */
