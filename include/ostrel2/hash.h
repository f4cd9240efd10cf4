/* Hash tables keyed by one to three strings. */
#ifndef OSTREL2_HASH_H
#define OSTREL2_HASH_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_HASH_H */
