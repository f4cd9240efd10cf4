// What the rest of the tree needs of the ID and IDREF tables.
#ifndef OSTREL2_TREE_IDS_INTERNAL_H
#define OSTREL2_TREE_IDS_INTERNAL_H

#include <ostrel2/tree.h>

namespace ostrel2 {

// Drops every entry of doc's ID and reference tables that points at attr,
// found by the attribute's identity (not by its current text, which may have
// changed or carry spaces since it was registered), and resets attr's atype
// when it marked a registration. Called before an attribute is freed and
// before it moves to another document, with the document it leaves. Cheap
// for attributes that were never registered; does nothing for NULL
// arguments.
void idsForgetAttr(xmlDocPtr doc, xmlAttrPtr attr) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_TREE_IDS_INTERNAL_H
