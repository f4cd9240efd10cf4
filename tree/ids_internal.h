// What the rest of the tree needs of the ID and IDREF tables.
#ifndef OSTREL2_TREE_IDS_INTERNAL_H
#define OSTREL2_TREE_IDS_INTERNAL_H

#include <ostrel2/tree.h>

namespace ostrel2 {

// The mark, in a document's properties word, of a document the pull reader
// builds. The reader frees and recycles the nodes behind it with routines
// that leave the ID tables alone, so every entry made in such a document,
// whoever makes it (the DTD validation the reader drives, a schema datatype
// check without validation context), names the attribute instead of
// pointing at it. Above every public property bit; a copy does not inherit
// it.
inline constexpr int kDocReaderBuilt = 1 << 16;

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
