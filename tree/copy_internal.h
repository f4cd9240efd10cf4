// Copy cores used by other families (XInclude copies through them).
#ifndef OSTREL2_TREE_COPY_INTERNAL_H
#define OSTREL2_TREE_COPY_INTERNAL_H

#include <ostrel2/tree.h>

namespace ostrel2 {

// Copy of node for doc, linked into parent when given; extended 0 copies the
// node alone, 1 everything, 2 all but the children. NULL on failure.
xmlNodePtr staticCopyNode(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr parent,
                          int extended) noexcept;
// Deep copy of a sibling chain for doc under parent; NULL on failure.
xmlNodePtr staticCopyNodeList(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr parent) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_TREE_COPY_INTERNAL_H
