/* The document tree records. */
#ifndef OSTREL2_TREE_H
#define OSTREL2_TREE_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_TREE_H */
