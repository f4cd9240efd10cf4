/* Ordered doubly linked lists. */
#ifndef OSTREL2_LIST_H
#define OSTREL2_LIST_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_LIST_H */
