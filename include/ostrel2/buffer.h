/* The older public byte buffer. */
#ifndef OSTREL2_BUFFER_H
#define OSTREL2_BUFFER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_BUFFER_H */
