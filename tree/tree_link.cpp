// Linking, unlinking and moving nodes between documents.
#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "tree/ids_internal.h"
#include "tree/tree_internal.h"

namespace {

using namespace ostrel2;

inline xmlNodePtr asNode(void *p) noexcept { return static_cast<xmlNodePtr>(p); }

// The tests run left to right, so both pointers are known to be non-null before a type is read. A
// namespace record is turned away because it is not laid out as a tree node and has no parent or
// sibling links to set.
bool refused(xmlNodePtr a, xmlNodePtr b) noexcept {
    return a == nullptr || b == nullptr || a == b || a->type == XML_NAMESPACE_DECL ||
           b->type == XML_NAMESPACE_DECL;
}

bool isText(const xmlNode *n) noexcept { return n != nullptr && n->type == XML_TEXT_NODE; }

// Merges the text of node `from` into `into` and frees `from`. Only kinds
// that own a text are read: an element's content word belongs to XPath.
// When the text cannot grow, NULL: both nodes stay as they were and `from`
// remains the caller's.
xmlNodePtr mergeInto(xmlNodePtr into, xmlNodePtr from) noexcept {
    bool hasText = from->type == XML_TEXT_NODE || from->type == XML_CDATA_SECTION_NODE ||
                   from->type == XML_PI_NODE || from->type == XML_COMMENT_NODE ||
                   from->type == XML_ENTITY_REF_NODE;
    // A kind outside the list counts as length 0: nothing is appended, yet from is still freed and
    // into returned. Callers must go on with the returned node, since the one they passed in is
    // gone.
    int len = hasText ? xmlStrlen(from->content) : 0;
    if (len > 0 && !textAppend(into, from->content, len))
        return nullptr;
    // Freed only after a successful append, which still had to read from->content.
    xmlFreeNode(from);
    return into;
}

// Moves one record into doc: its strings are re-interned, the content it
// may hold in the old dictionary is copied out, an entity reference drops
// what it borrowed from the old document's declaration.
void moveOne(xmlNodePtr cur, xmlDocPtr doc, xmlDictPtr oldDict, xmlDictPtr newDict) noexcept {
    switch (cur->type) {
    // Declarations, DTDs and documents change their doc pointer and nothing else; their names are
    // not re-interned here.
    case XML_DTD_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        cur->doc = doc;
        return;
    default:
        break;
    }
    // The three pointers are dropped without being freed, because the old document's declaration
    // owns what they point to. They are filled again below if the new document declares the same
    // entity.
    if (cur->type == XML_ENTITY_REF_NODE) {
        cur->children = nullptr;
        cur->last = nullptr;
        cur->content = nullptr;
    }
    cur->name = reinternString(oldDict, newDict, cur->name);
    // Only content that lies inside the old dictionary needs a copy, since it would vanish with
    // that dictionary. Elements, attributes, references and XInclude markers are left out because
    // their content word is not a text they own.
    if (cur->type != XML_ELEMENT_NODE && cur->type != XML_ATTRIBUTE_NODE &&
        cur->type != XML_ENTITY_REF_NODE && cur->type != XML_XINCLUDE_START &&
        cur->type != XML_XINCLUDE_END && cur->content != nullptr && !isCompactText(cur) &&
        oldDict != nullptr && xmlDictOwns(oldDict, cur->content)) {
        // Content is never interned in the new dictionary.
        cur->content = xmlStrdup(cur->content);
    }
    cur->doc = doc;
    // Uses the name just re-interned to look up the declaration in the new document. When doc is
    // NULL or has no such entity, the reference keeps the empty links set above. When it is found,
    // children and last point at the declaration itself, which the reference does not own.
    if (cur->type == XML_ENTITY_REF_NODE && doc != nullptr) {
        xmlEntityPtr ent = xmlGetDocEntity(doc, cur->name);
        if (ent != nullptr) {
            cur->content = ent->content;
            cur->children = reinterpret_cast<xmlNodePtr>(ent);
            cur->last = reinterpret_cast<xmlNodePtr>(ent);
        }
    }
}

// Tells the walk whether children is a list it may enter. Under an entity reference it is the
// shared declaration, whose parent is not the reference, so a walk that went in could not climb
// back to where it came from.
bool descends(const xmlNode *n) noexcept {
    return n->type != XML_ENTITY_REF_NODE && n->type != XML_DTD_NODE &&
           n->type != XML_DOCUMENT_NODE && n->type != XML_HTML_DOCUMENT_NODE &&
           n->type != XML_ENTITY_DECL;
}

// Declared ahead because moveAttributes and moveTree call each other: element depth is handled by
// the loop in moveTree, while attribute values are moved by a nested call for each value node.
void moveTree(xmlNodePtr tree, xmlDocPtr doc);

void moveAttributes(xmlNodePtr elem, xmlDocPtr oldDoc, xmlDocPtr doc, xmlDictPtr oldDict,
                    xmlDictPtr newDict) noexcept {
    // The entries are dropped first, while the attribute still has its old name and document. This
    // happens even for an attribute that already points to doc, as the document test comes after
    // it.
    for (xmlAttrPtr a = elem->properties; a != nullptr; a = a->next) {
        // The ID and reference entries of the old document go by identity.
        idsForgetAttr(oldDoc, a);
        if (a->doc != doc) {
            a->name = reinternString(oldDict, newDict, a->name);
            a->doc = doc;
        }
        // The value nodes are tested one by one, apart from the attribute itself, because a value
        // node may belong to another document than the attribute that holds it.
        for (xmlNodePtr c = a->children; c != nullptr; c = c->next) {
            if (c->doc != doc)
                moveTree(c, doc);
        }
    }
}

// The pre-order walk of a subtree, without recursion over depth: subtrees
// already in doc are skipped.
void moveTree(xmlNodePtr tree, xmlDocPtr doc) {
    if (tree == nullptr || tree->type == XML_NAMESPACE_DECL || tree->doc == doc)
        return;
    // Read before the first move, since moveOne overwrites tree->doc. The same old document and
    // dictionary then serve the whole walk, so the nodes below are taken to come from the document
    // of the root.
    xmlDocPtr oldDoc = tree->doc;
    xmlDictPtr oldDict = docDict(oldDoc);
    xmlDictPtr newDict = docDict(doc);
    xmlNodePtr cur = tree;
    for (;;) {
        // XInclude markers are handled like elements because they carry a property list too. The
        // attribute case arises when the tree passed in is itself an attribute; its value nodes
        // are then reached through children like those of other nodes.
        if (cur->type == XML_ELEMENT_NODE || cur->type == XML_XINCLUDE_START ||
            cur->type == XML_XINCLUDE_END)
            moveAttributes(cur, oldDoc, doc, oldDict, newDict);
        else if (cur->type == XML_ATTRIBUTE_NODE)
            idsForgetAttr(oldDoc, reinterpret_cast<xmlAttrPtr>(cur));
        moveOne(cur, doc, oldDict, newDict);
        xmlNodePtr next = nullptr;
        if (descends(cur)) {
            // Picks the first child that is not yet in doc. A child already there is passed over
            // with everything below it.
            for (next = cur->children; next != nullptr && next->doc == doc; next = next->next) {
            }
        }
        // Climbs until a following sibling is found. For a tree a with children b and d, where b
        // holds c, the order is a, b, c, d: from c the loop goes up to b and finds d; from d it
        // goes up to a, which is the start, and ends. Testing for the start before looking at
        // cur->next keeps the walk from running into the siblings of the tree.
        while (next == nullptr) {
            if (cur == tree)
                return;
            for (next = cur->next; next != nullptr && next->doc == doc; next = next->next) {
            }
            if (next == nullptr) {
                cur = cur->parent;
                if (cur == nullptr)
                    return;
            }
        }
        cur = next;
    }
}

// Links a new attribute after prev (or as the element's first when prev is
// NULL) and removes an attribute of the same name and namespace.
xmlAttrPtr insertProp(xmlAttrPtr prev, xmlAttrPtr ref, xmlAttrPtr attr) noexcept {
    // attr must arrive unlinked, as its old neighbours are not repaired here. ref supplies the
    // element and the document; prev is either ref itself, to insert after it, or the attribute
    // before ref, to insert in front of it.
    xmlNodePtr elem = ref->parent;
    xmlAttrPtr existing = nullptr;
    // Looked up before attr is linked; afterwards the search could return attr itself and hide the
    // older duplicate.
    if (elem != nullptr)
        existing = xmlHasNsProp(elem, attr->name, attr->ns != nullptr ? attr->ns->href : nullptr);
    if (attr->doc != ref->doc)
        xmlSetTreeDoc(asNode(attr), ref->doc);
    attr->parent = elem;
    if (prev != nullptr) {
        attr->next = prev->next;
        attr->prev = prev;
        if (prev->next != nullptr)
            prev->next->prev = attr;
        prev->next = attr;
    } else {
        // Reached when ref is the first attribute, so attr becomes the new head of the element's
        // property list.
        attr->next = ref;
        attr->prev = ref->prev;
        if (ref->prev != nullptr)
            ref->prev->next = attr;
        else if (elem != nullptr)
            elem->properties = attr;
        ref->prev = attr;
    }
    // Removal waits until attr is linked, because the duplicate may be ref or prev, the anchor of
    // the insertion. Putting a new x after an old x first gives old, new and then leaves just new.
    // The type test skips a default declared in the DTD, which the lookup can return although it
    // is not in the list.
    if (existing != nullptr && existing != attr && existing->type == XML_ATTRIBUTE_NODE)
        xmlRemoveProp(existing);
    return attr;
}

}  // namespace

extern "C" {

// Moves the node and what lies below it, but not its siblings; xmlSetListDoc follows the sibling
// chain.
void xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc) { moveTree(tree, doc); }

void xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc) {
    if (list == nullptr || list->type == XML_NAMESPACE_DECL)
        return;
    // Goes from list to the end of the chain; siblings before list are not visited.
    for (xmlNodePtr cur = list; cur != nullptr; cur = cur->next) {
        if (cur->doc != doc)
            moveTree(cur, doc);
    }
}

// Takes a node out of its tree without freeing it, so the caller owns it afterwards. cur->doc is
// kept: the functions that add nodes compare it with the target's document to decide whether the
// subtree must be moved.
void xmlUnlinkNode(xmlNodePtr cur) {
    if (cur == nullptr || cur->type == XML_NAMESPACE_DECL)
        return;
    // A DTD is reachable through the document's subset fields as well as the child list, so both
    // fields are cleared to leave no pointer to a node the caller may free.
    if (cur->type == XML_DTD_NODE) {
        xmlDocPtr doc = cur->doc;
        if (doc != nullptr) {
            if (doc->intSubset == reinterpret_cast<xmlDtdPtr>(cur))
                doc->intSubset = nullptr;
            if (doc->extSubset == reinterpret_cast<xmlDtdPtr>(cur))
                doc->extSubset = nullptr;
        }
    }
    // An entity declaration is also listed in a hash table of its DTD. Both subsets and both the
    // general and the parameter table are tried, since the node does not tell here which one holds
    // it.
    if (cur->type == XML_ENTITY_DECL && cur->doc != nullptr) {
        xmlDtdPtr subsets[2] = {cur->doc->intSubset, cur->doc->extSubset};
        for (xmlDtdPtr dtd : subsets) {
            if (dtd == nullptr)
                continue;
            void *tables[2] = {dtd->entities, dtd->pentities};
            for (void *t : tables) {
                // The entry is removed only if it is this very node; another declaration of the
                // same name stays. The NULL deallocator drops the entry without freeing cur.
                auto table = static_cast<xmlHashTablePtr>(t);
                if (table != nullptr && xmlHashLookup(table, cur->name) == cur)
                    xmlHashRemoveEntry(table, cur->name, nullptr);
            }
        }
    }
    xmlNodePtr parent = cur->parent;
    if (parent != nullptr) {
        // Attributes hang on properties, not children, and an element keeps no pointer to its last
        // attribute, so only the head of that list can need a change.
        if (cur->type == XML_ATTRIBUTE_NODE) {
            if (parent->properties == reinterpret_cast<xmlAttrPtr>(cur))
                parent->properties = reinterpret_cast<xmlAttrPtr>(cur->next);
        } else {
            if (parent->children == cur)
                parent->children = cur->next;
            if (parent->last == cur)
                parent->last = cur->prev;
        }
        cur->parent = nullptr;
    }
    // Done outside the parent test, because nodes may be chained as siblings without having a
    // parent.
    if (cur->next != nullptr)
        cur->next->prev = cur->prev;
    if (cur->prev != nullptr)
        cur->prev->next = cur->next;
    cur->next = cur->prev = nullptr;
}

// Appends cur and returns the node that now holds its data. After a text merge that is the
// existing text node, and cur has been freed. Siblings cur had elsewhere are not repaired, so it
// should be unlinked before the call.
xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur) {
    if (refused(parent, cur))
        return nullptr;
    if (cur->type == XML_TEXT_NODE) {
        // Names are compared by pointer: two text nodes are joined only if they share the same
        // name string, which keeps different kinds of text apart.
        if (parent->type == XML_TEXT_NODE && parent->content != nullptr &&
            parent->name == cur->name)
            return mergeInto(parent, cur);
        // The last test matters when cur is already the last child; without it the node would be
        // merged into itself and then freed.
        if (isText(parent->last) && parent->last->name == cur->name && parent->last != cur)
            return mergeInto(parent->last, cur);
    }
    // Kept for two uses: to notice that cur is already a child here, in which case it keeps its
    // position, and to restore the parent when a merge fails.
    xmlNodePtr oldParent = cur->parent;
    cur->parent = parent;
    if (cur->doc != parent->doc)
        xmlSetTreeDoc(cur, parent->doc);
    if (oldParent == parent)
        return cur;
    if (parent->type == XML_TEXT_NODE) {
        if (parent->content != nullptr) {
            xmlNodePtr merged = mergeInto(parent, cur);
            // Refused: cur stays the caller's, where it was.
            if (merged == nullptr)
                cur->parent = oldParent;
            return merged;
        }
        if (cur->type == XML_ATTRIBUTE_NODE)
            return nullptr;
    }
    if (cur->type == XML_ATTRIBUTE_NODE) {
        if (parent->type != XML_ELEMENT_NODE)
            return nullptr;
        xmlAttrPtr attr = reinterpret_cast<xmlAttrPtr>(cur);
        if (parent->properties != nullptr) {
            xmlAttrPtr found = xmlHasNsProp(parent, attr->name,
                                            attr->ns != nullptr ? attr->ns->href : nullptr);
            // The attribute is already in this list; linking it again would tie the chain into a
            // loop.
            if (found == attr)
                return cur;
            // An older attribute of the same name and namespace is unlinked and freed, and the new
            // one goes to the end of the list, not into the old place. A declaration from the DTD
            // is no member of the list and must not be freed.
            if (found != nullptr && found->type != XML_ATTRIBUTE_DECL) {
                xmlUnlinkNode(asNode(found));
                xmlFreeProp(found);
            }
        }
        // Tested again, because removing the duplicate may have emptied the list.
        if (parent->properties == nullptr) {
            parent->properties = attr;
        } else {
            // With no pointer to the last attribute, the end is found by walking, so the cost
            // grows with the number of attributes.
            xmlAttrPtr prev = parent->properties;
            while (prev->next != nullptr)
                prev = prev->next;
            prev->next = attr;
            attr->prev = prev;
        }
        return cur;
    }
    // cur->next is not cleared here, so cur must come without followers; a chain of nodes belongs
    // in xmlAddChildList, which sets the parent of each.
    if (parent->children == nullptr) {
        parent->children = cur;
        parent->last = cur;
    } else {
        xmlNodePtr prev = parent->last;
        prev->next = cur;
        cur->prev = prev;
        parent->last = cur;
    }
    return cur;
}

// Appends a whole sibling chain and returns its last node, or the parent's former last text when
// the chain was a single text that merged into it. The chain is expected to start at cur.
xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur) {
    if (parent == nullptr || cur == nullptr || parent->type == XML_NAMESPACE_DECL ||
        cur->type == XML_NAMESPACE_DECL)
        return nullptr;
    if (parent->children == nullptr) {
        parent->children = cur;
    } else {
        xmlNodePtr prev = parent->last;
        if (isText(cur) && isText(prev) && prev->name == cur->name) {
            // The rest of the chain is cut loose before cur is freed by the merge, so that it
            // holds no pointer to a freed node. If the parent ends in "ab" and the list is "cd"
            // followed by an element, the text becomes "abcd" and linking goes on with the
            // element.
            xmlNodePtr rest = cur->next;
            if (rest != nullptr)
                rest->prev = nullptr;
            cur->next = nullptr;
            if (mergeInto(prev, cur) != nullptr) {
                if (rest == nullptr)
                    return prev;
                cur = rest;
            } else {
                // The text could not grow: cur stays a node of its own.
                cur->next = rest;
                if (rest != nullptr)
                    rest->prev = cur;
            }
        }
        prev->next = cur;
        cur->prev = prev;
    }
    xmlNodePtr last = cur;
    // Every node of the chain needs its own parent pointer and document check, as xmlSetTreeDoc
    // does not follow siblings. The loop also finds the new last child.
    for (xmlNodePtr n = cur; n != nullptr; n = n->next) {
        n->parent = parent;
        if (n->doc != parent->doc)
            xmlSetTreeDoc(n, parent->doc);
        last = n;
    }
    parent->last = last;
    return last;
}

xmlNodePtr xmlAddNextSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (refused(cur, elem))
        return nullptr;
    // Comes before the links of cur are read, since elem may be its neighbour. A NULL returned
    // after this point leaves elem out of its old place and still owned by the caller.
    xmlUnlinkNode(elem);
    if (isText(elem) && isText(cur))
        return mergeInto(cur, elem);
    if (elem->type == XML_ATTRIBUTE_NODE) {
        if (cur->type != XML_ATTRIBUTE_NODE)
            return nullptr;
        // cur is given as both prev and ref, which places elem directly after it. cur may be the
        // duplicate that gets removed, so callers should go on with the returned attribute.
        return asNode(insertProp(reinterpret_cast<xmlAttrPtr>(cur),
                                 reinterpret_cast<xmlAttrPtr>(cur),
                                 reinterpret_cast<xmlAttrPtr>(elem)));
    }
    // A node that is no attribute never joins an attribute chain.
    if (cur->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    if (elem->doc != cur->doc)
        xmlSetTreeDoc(elem, cur->doc);
    elem->parent = cur->parent;
    elem->prev = cur;
    // Read before cur->next is overwritten in the next step; in the other order the followers of
    // cur would be lost.
    elem->next = cur->next;
    cur->next = elem;
    if (elem->next != nullptr)
        elem->next->prev = elem;
    // The parent's last pointer moves only if cur was the final child.
    if (elem->parent != nullptr && elem->parent->last == cur)
        elem->parent->last = elem;
    return elem;
}

xmlNodePtr xmlAddPrevSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (refused(cur, elem))
        return nullptr;
    xmlUnlinkNode(elem);
    if (isText(elem) && isText(cur)) {
        // When the joined text cannot be made, NULL: both nodes keep their
        // texts and elem remains the caller's.
        if (!textPrepend(cur, elem->content))
            return nullptr;
        xmlFreeNode(elem);
        return cur;
    }
    if (elem->type == XML_ATTRIBUTE_NODE) {
        if (cur->type != XML_ATTRIBUTE_NODE)
            return nullptr;
        xmlAttrPtr ref = reinterpret_cast<xmlAttrPtr>(cur);
        // ref->prev is read after elem was unlinked, so it cannot be elem. NULL here means that
        // ref is the first attribute.
        return asNode(insertProp(ref->prev, ref, reinterpret_cast<xmlAttrPtr>(elem)));
    }
    if (cur->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    if (elem->doc != cur->doc)
        xmlSetTreeDoc(elem, cur->doc);
    elem->parent = cur->parent;
    elem->next = cur;
    elem->prev = cur->prev;
    cur->prev = elem;
    if (elem->prev != nullptr)
        elem->prev->next = elem;
    // Mirror of the case in xmlAddNextSibling: the head of the child list moves only if cur was
    // the first child.
    if (elem->parent != nullptr && elem->parent->children == cur)
        elem->parent->children = elem;
    return elem;
}

xmlNodePtr xmlAddSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (refused(cur, elem))
        return nullptr;
    // elem leaves its place first, so that the last sibling found is never
    // elem itself (it may be the last one already).
    xmlUnlinkNode(elem);
    xmlNodePtr last;
    // Takes the end of the list from the parent without a walk, but only if that node really has
    // no follower. Attributes must take the walk, because parent->last ends the child list and not
    // the property list.
    if (cur->type != XML_ATTRIBUTE_NODE && cur->parent != nullptr &&
        cur->parent->last != nullptr && cur->parent->last->next == nullptr) {
        last = cur->parent->last;
    } else {
        last = cur;
        while (last->next != nullptr)
            last = last->next;
    }
    if (isText(last) && isText(elem) && last->name == elem->name)
        return mergeInto(last, elem);
    if (elem->type == XML_ATTRIBUTE_NODE) {
        if (last->type != XML_ATTRIBUTE_NODE)
            return nullptr;
        auto ref = reinterpret_cast<xmlAttrPtr>(last);
        // Appends after the last attribute; insertProp then removes an older one of the same name
        // and namespace.
        return asNode(insertProp(ref, ref, reinterpret_cast<xmlAttrPtr>(elem)));
    }
    if (last->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    if (elem->doc != last->doc)
        xmlSetTreeDoc(elem, last->doc);
    xmlNodePtr parent = last->parent;
    elem->prev = last;
    elem->parent = parent;
    last->next = elem;
    if (parent != nullptr)
        parent->last = elem;
    return elem;
}

// Makes root the document's root element and returns the former one, now unlinked and owned by the
// caller, or NULL when there was none. NULL also comes back for refused arguments.
xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root) {
    if (doc == nullptr || root == nullptr || root->type == XML_NAMESPACE_DECL)
        return nullptr;
    xmlUnlinkNode(root);
    xmlSetTreeDoc(root, doc);
    root->parent = reinterpret_cast<xmlNodePtr>(doc);
    if (doc->children == nullptr) {
        doc->children = root;
        doc->last = root;
        return nullptr;
    }
    xmlNodePtr old = doc->children;
    // Passes over comments, processing instructions and a DTD in front of the root element.
    while (old != nullptr && old->type != XML_ELEMENT_NODE)
        old = old->next;
    if (old != nullptr) {
        // The new root takes the exact place of the old one, so comments before and after it keep
        // their order.
        xmlReplaceNode(old, root);
        return old;
    }
    // The document has children but no element, for example just a comment, so root goes after
    // them.
    xmlAddSibling(doc->children, root);
    return nullptr;
}

xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur) {
    if (old == nullptr || old == cur || old->type == XML_NAMESPACE_DECL ||
        old->parent == nullptr)
        return nullptr;
    if (cur == nullptr || cur->type == XML_NAMESPACE_DECL) {
        xmlUnlinkNode(old);
        return old;
    }
    // An attribute can replace only an attribute. On a mismatch nothing is changed, although old
    // is returned just as after a replacement.
    if ((old->type == XML_ATTRIBUTE_NODE) != (cur->type == XML_ATTRIBUTE_NODE))
        return old;
    // Must precede the reading of old's links. If cur directly follows old, old->next would be
    // cur, and copying it would make cur its own successor; after the unlink it is the node behind
    // cur.
    xmlUnlinkNode(cur);
    xmlSetTreeDoc(cur, old->doc);
    xmlNodePtr parent = old->parent;
    cur->parent = parent;
    cur->next = old->next;
    cur->prev = old->prev;
    if (cur->next != nullptr)
        cur->next->prev = cur;
    if (cur->prev != nullptr)
        cur->prev->next = cur;
    if (cur->type == XML_ATTRIBUTE_NODE) {
        if (parent->properties == reinterpret_cast<xmlAttrPtr>(old))
            parent->properties = reinterpret_cast<xmlAttrPtr>(cur);
    } else {
        if (parent->children == old)
            parent->children = cur;
        if (parent->last == old)
            parent->last = cur;
    }
    // Cleared by hand, not through xmlUnlinkNode, because the neighbours already point to cur.
    old->next = old->prev = nullptr;
    old->parent = nullptr;
    return old;
}

void xmlSetNs(xmlNodePtr node, xmlNsPtr ns) {
    if (node == nullptr)
        return;
    // Other kinds are ignored. The pointer is stored as it is, so ns must live at least as long as
    // the node uses it.
    if (node->type == XML_ELEMENT_NODE)
        node->ns = ns;
    else if (node->type == XML_ATTRIBUTE_NODE)
        reinterpret_cast<xmlAttrPtr>(node)->ns = ns;
}

}  // extern "C"
