/* The growable byte buffer used inside the library. */
#ifndef OSTREL2_BUF_H
#define OSTREL2_BUF_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_BUF_H */
