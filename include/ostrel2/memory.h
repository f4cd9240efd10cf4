/* Allocator hooks and the debugging allocator. */
#ifndef OSTREL2_MEMORY_H
#define OSTREL2_MEMORY_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_MEMORY_H */
