/* Mutexes, recursive mutexes and per-thread state. */
#ifndef OSTREL2_THREADS_H
#define OSTREL2_THREADS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_THREADS_H */
