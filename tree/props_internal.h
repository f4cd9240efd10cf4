// Attribute and namespace lookups used by other tree families.
#ifndef OSTREL2_TREE_PROPS_INTERNAL_H
#define OSTREL2_TREE_PROPS_INTERNAL_H

#include <ostrel2/tree.h>

namespace ostrel2 {

// The attribute of node named name in namespace nsURI (no namespace for
// NULL); with useDTD, an attribute declaration with a default value stands
// in for a missing attribute (callers tell them apart by the kind).
xmlAttrPtr findProp(const xmlNode *node, const xmlChar *name, const xmlChar *nsURI,
                    bool useDTD) noexcept;
// The plain scan of the attribute list, without DTD fallback.
xmlAttrPtr findPropPlain(const xmlNode *node, const xmlChar *name,
                         const xmlChar *nsURI) noexcept;
// The document's record for the XML namespace, made on first need.
xmlNsPtr docXmlNamespace(xmlDocPtr doc) noexcept;
// 1 when no element from node up to (not including) ancestor declares
// prefix; 0 when one does; -1 on an entity boundary or when ancestor is not
// reached.
int nsInScope(const xmlNode *node, const xmlNode *ancestor, const xmlChar *prefix) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_TREE_PROPS_INTERNAL_H
