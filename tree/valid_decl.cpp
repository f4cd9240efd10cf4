// Element, attribute and notation declarations: the DTD's three tables, the
// rules for redefinitions and placeholders, copies, frees and DTD text dumps.
#include <cstring>

#include <ostrel2/buffer.h>
#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "tree/tree_internal.h"
#include "tree/valid_internal.h"

namespace {

using ostrel2::validMemory;
using ostrel2::validRaise;

// The DTD keeps its tables as void pointers, so each use goes through this cast.
xmlHashTablePtr asTable(void *t) { return static_cast<xmlHashTablePtr>(t); }
using ostrel2::rawValue;
using ostrel2::isContentGroup;
using ostrel2::occurrenceSuffix;

// Splits a qualified name without allocating: the local part, and through
// prefixLen the length of the prefix (0 when the name has none). A leading
// ':' or a name without ':' is not split.
const xmlChar *splitName(const xmlChar *name, int *prefixLen) {
    *prefixLen = 0;
    // For "xs:int" the result points at "int" inside name itself and the length is 2. For ":int"
    // or "int" it is name with length 0. The result lives only as long as name does, and a null
    // name comes back as null.
    if (name == nullptr || name[0] == ':') return name;
    const xmlChar *colon = xmlStrchr(name, ':');
    if (colon == nullptr) return name;
    *prefixLen = static_cast<int>(colon - name);
    return colon + 1;
}

// A split name with owned pieces: prefix NULL when unprefixed.
struct SplitName {
    xmlChar *local = nullptr;
    xmlChar *prefix = nullptr;
    // Test this rather than the pointers: a null prefix is normal for an unprefixed name, but it
    // is also what a failed allocation leaves behind.
    bool ok = false;
    explicit SplitName(const xmlChar *name) {
        int plen = 0;
        const xmlChar *l = splitName(name, &plen);
        local = xmlStrdup(l);
        // Returning early still leaves a constructed object, so the destructor runs and frees
        // whichever piece was obtained. A null name ends here too, since duplicating null gives
        // null.
        if (local == nullptr) return;
        if (plen > 0) {
            prefix = xmlStrndup(name, plen);
            if (prefix == nullptr) return;
        }
        ok = true;
    }
    ~SplitName() {
        if (local != nullptr) xmlFree(local);
        if (prefix != nullptr) xmlFree(prefix);
    }
    SplitName(const SplitName &) = delete;
    SplitName &operator=(const SplitName &) = delete;
    xmlChar *takeLocal() {
        xmlChar *r = local;
        local = nullptr;
        return r;
    }
    xmlChar *takePrefix() {
        xmlChar *r = prefix;
        prefix = nullptr;
        return r;
    }
};

// Appends a declaration as the last child of its DTD.
void appendToDtd(xmlDtdPtr dtd, xmlNodePtr decl) {
    // The casts work because DTDs and declarations begin with the same fields as a node. The
    // declaration must not be in a list already, as its sibling links are overwritten. Element and
    // attribute declarations are linked this way; notations live in their table alone.
    decl->parent = reinterpret_cast<xmlNodePtr>(dtd);
    decl->next = nullptr;
    decl->prev = dtd->last;
    if (dtd->last == nullptr) {
        dtd->children = decl;
    } else {
        dtd->last->next = decl;
    }
    dtd->last = decl;
}

// Takes a declaration out of its DTD's children when it is linked there
// (placeholders never are).
void unlinkFromDtd(xmlNodePtr decl) {
    // Reads the parent, so a DTD must still exist when its linked declarations are freed.
    // Placeholders and table copies have a null parent and leave at the next line.
    xmlNodePtr parent = decl->parent;
    if (parent == nullptr) return;
    // A parent link alone does not prove membership. Without a previous sibling, the record is in
    // the list only if it is the first child; otherwise the parent's child pointers must not be
    // touched.
    bool linked = decl->prev != nullptr || parent->children == decl;
    if (linked) {
        if (decl->prev != nullptr) decl->prev->next = decl->next;
        else parent->children = decl->next;
        if (decl->next != nullptr) decl->next->prev = decl->prev;
        else parent->last = decl->prev;
    }
    decl->parent = nullptr;
    decl->next = nullptr;
    decl->prev = nullptr;
}

// The records on elem->attributes are not freed here, because they belong to the DTD's attribute
// table and are released with it. Any regular expression held in contModel goes with the element.
void freeElement(xmlElementPtr elem) {
    if (elem == nullptr) return;
    unlinkFromDtd(reinterpret_cast<xmlNodePtr>(elem));
    // The content may hold strings from the document's dictionary, so the document is passed
    // along. The name and prefix are always plain heap copies, made by newElementRecord or
    // copyElementEntry, and are freed directly.
    xmlFreeDocElementContent(elem->doc, elem->content);
    if (elem->name != nullptr) xmlFree(const_cast<xmlChar *>(elem->name));
    if (elem->prefix != nullptr) xmlFree(const_cast<xmlChar *>(elem->prefix));
    if (elem->contModel != nullptr) xmlRegFreeRegexp(elem->contModel);
    xmlFree(elem);
}

void freeAttribute(xmlAttributePtr attr) {
    if (attr == nullptr) return;
    unlinkFromDtd(reinterpret_cast<xmlNodePtr>(attr));
    // The strings were made with the dictionary of attr->doc, so that document and its dictionary
    // must still exist here. Records made by copyAttributeEntry have a null doc and plain heap
    // strings.
    xmlDictPtr dict = ostrel2::docDict(attr->doc);
    if (attr->tree != nullptr) xmlFreeEnumeration(attr->tree);
    ostrel2::dictFree(dict, attr->elem);
    ostrel2::dictFree(dict, attr->name);
    ostrel2::dictFree(dict, attr->prefix);
    ostrel2::dictFree(dict, attr->defaultValue);
    xmlFree(attr);
}

// There is nothing to unlink, since notations are never put among the DTD's children. Each string
// is tested so that a half-built record can be freed too.
void freeNotation(xmlNotationPtr nota) {
    if (nota == nullptr) return;
    if (nota->name != nullptr) xmlFree(const_cast<xmlChar *>(nota->name));
    if (nota->PublicID != nullptr) xmlFree(const_cast<xmlChar *>(nota->PublicID));
    if (nota->SystemID != nullptr) xmlFree(const_cast<xmlChar *>(nota->SystemID));
    xmlFree(nota);
}

// Adapters to the hash table's deallocator signature. The key is ignored because each record has
// its own copies of its names.
void freeElementEntry(void *p, const xmlChar *) { freeElement(static_cast<xmlElementPtr>(p)); }
void freeAttributeEntry(void *p, const xmlChar *) {
    freeAttribute(static_cast<xmlAttributePtr>(p));
}
void freeNotationEntry(void *p, const xmlChar *) { freeNotation(static_cast<xmlNotationPtr>(p)); }

// A new zeroed element declaration with owned copies of the name pieces.
xmlElementPtr newElementRecord(const xmlChar *local, const xmlChar *prefix) {
    auto *e = static_cast<xmlElementPtr>(xmlMalloc(sizeof(xmlElement)));
    if (e == nullptr) return nullptr;
    // Zeroing also leaves etype at XML_ELEMENT_TYPE_UNDEFINED, which is what marks a record as a
    // placeholder. xmlAddAttributeDecl keeps the record in that state; xmlAddElementDecl sets the
    // real type later.
    memset(e, 0, sizeof(*e));
    e->type = XML_ELEMENT_DECL;
    e->name = xmlStrdup(local);
    if (e->name == nullptr) {
        xmlFree(e);
        return nullptr;
    }
    if (prefix != nullptr) {
        e->prefix = xmlStrdup(prefix);
        if (e->prefix == nullptr) {
            xmlFree(const_cast<xmlChar *>(e->name));
            xmlFree(e);
            return nullptr;
        }
    }
    return e;
}

bool isNsDeclAttr(const xmlAttribute *a) {
    // Matches both forms of namespace declaration: "xmlns" itself, where it is the name, and
    // "xmlns:x", where it is the prefix.
    return xmlStrEqual(a->name, reinterpret_cast<const xmlChar *>("xmlns")) ||
           xmlStrEqual(a->prefix, reinterpret_cast<const xmlChar *>("xmlns"));
}

bool docIsOld10(const xmlDoc *doc) {
    return doc != nullptr && (doc->properties & XML_DOC_OLD10) != 0;
}

// ---- Copies ------------------------------------------------------------------

void *copyElementEntry(void *p, const xmlChar *) {
    auto *src = static_cast<xmlElementPtr>(p);
    auto *e = static_cast<xmlElementPtr>(xmlMalloc(sizeof(xmlElement)));
    if (e == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    // Fields not set below stay null in the copy: the document, the parent and sibling links, the
    // attribute list and the compiled content model. The null document fits the strings and
    // content, which are copied without a dictionary.
    memset(e, 0, sizeof(*e));
    e->type = XML_ELEMENT_DECL;
    e->etype = src->etype;
    e->name = src->name != nullptr ? xmlStrdup(src->name) : nullptr;
    e->prefix = src->prefix != nullptr ? xmlStrdup(src->prefix) : nullptr;
    e->content = xmlCopyElementContent(src->content);
    // All copies are tried first and judged together. A null counts as a failure only where the
    // source had a value, and freeElement copes with whichever pieces are missing.
    if ((src->name != nullptr && e->name == nullptr) ||
        (src->prefix != nullptr && e->prefix == nullptr) ||
        (src->content != nullptr && e->content == nullptr)) {
        validMemory(nullptr, "malloc failed");
        freeElement(e);
        return nullptr;
    }
    return e;
}

void *copyAttributeEntry(void *p, const xmlChar *) {
    auto *src = static_cast<xmlAttributePtr>(p);
    auto *a = static_cast<xmlAttributePtr>(xmlMalloc(sizeof(xmlAttribute)));
    if (a == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    memset(a, 0, sizeof(*a));
    a->type = XML_ATTRIBUTE_DECL;
    a->atype = src->atype;
    a->def = src->def;
    // An empty list and a failed copy both give null here, so the check below compares against the
    // source to tell them apart. The nexth link is not carried over, so a copied attribute starts
    // on no element's list.
    a->tree = xmlCopyEnumeration(src->tree);
    a->elem = src->elem != nullptr ? xmlStrdup(src->elem) : nullptr;
    a->name = src->name != nullptr ? xmlStrdup(src->name) : nullptr;
    a->prefix = src->prefix != nullptr ? xmlStrdup(src->prefix) : nullptr;
    a->defaultValue = src->defaultValue != nullptr ? xmlStrdup(src->defaultValue) : nullptr;
    if ((src->tree != nullptr && a->tree == nullptr) ||
        (src->elem != nullptr && a->elem == nullptr) ||
        (src->name != nullptr && a->name == nullptr) ||
        (src->prefix != nullptr && a->prefix == nullptr) ||
        (src->defaultValue != nullptr && a->defaultValue == nullptr)) {
        validMemory(nullptr, "malloc failed");
        freeAttribute(a);
        return nullptr;
    }
    return a;
}

void *copyNotationEntry(void *p, const xmlChar *) {
    auto *src = static_cast<xmlNotationPtr>(p);
    auto *n = static_cast<xmlNotationPtr>(xmlMalloc(sizeof(xmlNotation)));
    if (n == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    memset(n, 0, sizeof(*n));
    n->name = src->name != nullptr ? xmlStrdup(src->name) : nullptr;
    n->PublicID = src->PublicID != nullptr ? xmlStrdup(src->PublicID) : nullptr;
    n->SystemID = src->SystemID != nullptr ? xmlStrdup(src->SystemID) : nullptr;
    // A notation may lack its public or system identifier, so a null copy is an error only when
    // the source had that string.
    if ((src->name != nullptr && n->name == nullptr) ||
        (src->PublicID != nullptr && n->PublicID == nullptr) ||
        (src->SystemID != nullptr && n->SystemID == nullptr)) {
        validMemory(nullptr, "malloc failed");
        freeNotation(n);
        return nullptr;
    }
    return n;
}

// Copies a table with its records. Any record that cannot be copied or
// stored fails the whole copy, which is then freed: a table with holes
// would pass for a complete one.
struct TableCopy {
    // State handed through the hash scan: the table being filled, how to duplicate a record, how
    // to release one, and whether anything has gone wrong so far.
    xmlHashTablePtr table;
    void *(*copy)(void *, const xmlChar *);
    void (*release)(void *, const xmlChar *);
    bool failed;
};

void copyEntry(void *payload, void *data, const xmlChar *name, const xmlChar *name2,
               const xmlChar *name3) {
    auto *tc = static_cast<TableCopy *>(data);
    // The scan cannot be stopped from inside its callback, so after the first failure the
    // remaining entries are passed over without work.
    if (tc->failed) return;
    void *c = tc->copy(payload, name);
    if (c == nullptr) {
        tc->failed = true;
        return;
    }
    // All three key parts are carried over unchanged, so the new table answers the same lookups:
    // local name and prefix for elements; name, prefix and element for attributes; name alone for
    // notations.
    if (xmlHashAddEntry3(tc->table, name, name2, name3, c) != 0) {
        // The table did not take this record, so freeing the table later would not reach it.
        tc->release(c, name);
        tc->failed = true;
    }
}

// The copy and release functions must belong to the same record type, as the payloads travel as
// void pointers. A null result means either a null source or a failure.
xmlHashTablePtr copyTable(xmlHashTablePtr table, void *(*copy)(void *, const xmlChar *),
                          void (*release)(void *, const xmlChar *)) {
    if (table == nullptr) return nullptr;
    TableCopy tc{xmlHashCreate(0), copy, release, false};
    if (tc.table == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    xmlHashScanFull(table, copyEntry, &tc);
    if (tc.failed) {
        // Frees the records already stored along with the table itself.
        xmlHashFree(tc.table, release);
        return nullptr;
    }
    return tc.table;
}

// ---- Dumps -------------------------------------------------------------------

void writeC(xmlBufferPtr buf, const char *s) { xmlBufferWriteChar(buf, s); }
void writeX(xmlBufferPtr buf, const xmlChar *s) { xmlBufferWriteCHAR(buf, s); }

// A group below the root gets its own parentheses when its kind differs from
// its parent's or it repeats.
bool groupNeedsParens(const xmlElementContent *c, const xmlElementContent *parent) {
    // A once-only sequence directly inside a sequence reads the same without parentheses. A choice
    // inside a sequence, or a repeated group, would change its meaning without them.
    return rawValue(c->type) != rawValue(parent->type) ||
           rawValue(c->ocur) != XML_ELEMENT_CONTENT_ONCE;
}

// Writes a content model, walking the particles through their parent links
// (no recursion, so deep models cannot exhaust the stack). Parents are
// tracked on the way down, so a model whose parent links were never set is
// written all the same.
void dumpContent(xmlBufferPtr buf, xmlElementContentPtr root) {
    // The outer parentheses are written here for any root, even a single element, so a root group
    // never adds its own. A sequence of a and a once-only choice of b and c comes out as "(a , (b
    // | c))".
    writeC(buf, "(");
    xmlElementContentPtr cur = root;
    // The chain of particles from the root to cur, kept in the c1/c2 walk by
    // following parent links that we verify as we climb.
    bool descending = true;
    while (cur != nullptr) {
        if (descending) {
            switch (rawValue(cur->type)) {
                case XML_ELEMENT_CONTENT_PCDATA:
                    writeC(buf, "#PCDATA");
                    break;
                case XML_ELEMENT_CONTENT_ELEMENT:
                    if (cur->prefix != nullptr) {
                        writeX(buf, cur->prefix);
                        writeC(buf, ":");
                    }
                    writeX(buf, cur->name);
                    break;
                case XML_ELEMENT_CONTENT_SEQ:
                case XML_ELEMENT_CONTENT_OR:
                    // The root is excluded before its parent is looked at: its parentheses are
                    // already written, and its parent link may be the marker that
                    // xmlAddElementDecl stores rather than a real pointer.
                    if (cur != root && cur->parent != nullptr &&
                        groupNeedsParens(cur, cur->parent))
                        writeC(buf, "(");
                    if (cur->c1 != nullptr) {
                        // Setting the link on the way down is what makes the climb below reliable,
                        // whatever the link held before.
                        cur->c1->parent = cur;
                        cur = cur->c1;
                        continue;
                    }
                    break;
                default:
                    validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr,
                               nullptr, nullptr, 0,
                               "Internal: ELEMENT cur corrupted invalid type\n");
                    return;
            }
        }
        // cur is complete: close it and move to its next sibling or parent.
        if (cur == root) break;
        xmlElementContentPtr parent = cur->parent;
        // The same test as on the way in, against the same parent, so opening and closing
        // parentheses pair up. The suffix follows the parenthesis because it applies to the whole
        // group.
        if (isContentGroup(cur) && groupNeedsParens(cur, parent)) writeC(buf, ")");
        writeC(buf, occurrenceSuffix(cur));
        // Coming from the first child, the separator is written and the walk goes down into the
        // second. Coming from the second child, the parent is complete.
        if (cur == parent->c1) {
            writeC(buf, rawValue(parent->type) == XML_ELEMENT_CONTENT_SEQ ? " , " : " | ");
            if (parent->c2 != nullptr) {
                parent->c2->parent = parent;
                cur = parent->c2;
                descending = true;
                continue;
            }
        }
        cur = parent;
        // With descending off, the next round skips the switch, so the group is closed without its
        // opening and first child being written again.
        descending = false;
    }
    writeC(buf, ")");
    writeC(buf, occurrenceSuffix(root));
}

// The scan hands the buffer back through data, so each adapter only restores the types and calls
// the public dump function for its record.
void dumpElementEntry(void *p, void *data, const xmlChar *) {
    xmlDumpElementDecl(static_cast<xmlBufferPtr>(data), static_cast<xmlElementPtr>(p));
}
void dumpAttributeEntry(void *p, void *data, const xmlChar *) {
    xmlDumpAttributeDecl(static_cast<xmlBufferPtr>(data), static_cast<xmlAttributePtr>(p));
}
void dumpNotationEntry(void *p, void *data, const xmlChar *) {
    xmlDumpNotationDecl(static_cast<xmlBufferPtr>(data), static_cast<xmlNotationPtr>(p));
}

// Each text brings its own leading space. The enumeration and notation forms also open a
// parenthesis, which xmlDumpAttributeDecl closes after listing the values. Null stands for an
// unknown type.
const char *attributeTypeText(int t) {
    switch (t) {
        case XML_ATTRIBUTE_CDATA: return " CDATA";
        case XML_ATTRIBUTE_ID: return " ID";
        case XML_ATTRIBUTE_IDREF: return " IDREF";
        case XML_ATTRIBUTE_IDREFS: return " IDREFS";
        case XML_ATTRIBUTE_ENTITY: return " ENTITY";
        case XML_ATTRIBUTE_ENTITIES: return " ENTITIES";
        case XML_ATTRIBUTE_NMTOKEN: return " NMTOKEN";
        case XML_ATTRIBUTE_NMTOKENS: return " NMTOKENS";
        case XML_ATTRIBUTE_ENUMERATION: return " (";
        case XML_ATTRIBUTE_NOTATION: return " NOTATION (";
    }
    return nullptr;
}

}  // namespace

extern "C" {

// ---- Enumerations --------------------------------------------------------------

xmlEnumerationPtr xmlCreateEnumeration(const xmlChar *name) {
    auto *e = static_cast<xmlEnumerationPtr>(xmlMalloc(sizeof(xmlEnumeration)));
    if (e == nullptr) {
        validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    memset(e, 0, sizeof(*e));
    // A null name is accepted and gives an entry without one. Zeroing has left next null, so the
    // result is already a list of one.
    if (name != nullptr) {
        e->name = xmlStrdup(name);
        if (e->name == nullptr) {
            xmlFree(e);
            validMemory(nullptr, "malloc failed");
            return nullptr;
        }
    }
    return e;
}

void xmlFreeEnumeration(xmlEnumerationPtr cur) {
    while (cur != nullptr) {
        // The link is read before the entry that holds it is freed.
        xmlEnumerationPtr next = cur->next;
        if (cur->name != nullptr) xmlFree(const_cast<xmlChar *>(cur->name));
        xmlFree(cur);
        cur = next;
    }
}

// The tail pointer keeps the source order without walking the new list for each entry: for a, b,
// c, head stays at a while tail moves on to c. A partial list is freed on failure, so null means
// an empty source or a failed copy.
xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr cur) {
    xmlEnumerationPtr head = nullptr;
    xmlEnumerationPtr tail = nullptr;
    for (; cur != nullptr; cur = cur->next) {
        xmlEnumerationPtr e = xmlCreateEnumeration(cur->name);
        if (e == nullptr) {
            xmlFreeEnumeration(head);
            return nullptr;
        }
        if (tail == nullptr) head = e;
        else tail->next = e;
        tail = e;
    }
    return head;
}

// ---- Declaring -------------------------------------------------------------------

xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name,
                                xmlElementTypeVal type, xmlElementContentPtr content) {
    // Whenever this function returns null, content has been neither taken nor changed, and it
    // remains the caller's.
    if (dtd == nullptr || name == nullptr) return nullptr;
    const char *bad = nullptr;
    // The type and content are checked against each other before any table is touched: EMPTY and
    // ANY must come without a model, MIXED and ELEMENT with one.
    switch (rawValue(type)) {
        case XML_ELEMENT_TYPE_EMPTY:
            if (content != nullptr) bad = "xmlAddElementDecl: content != NULL for EMPTY\n";
            break;
        case XML_ELEMENT_TYPE_ANY:
            if (content != nullptr) bad = "xmlAddElementDecl: content != NULL for ANY\n";
            break;
        case XML_ELEMENT_TYPE_MIXED:
            if (content == nullptr) bad = "xmlAddElementDecl: content == NULL for MIXED\n";
            break;
        case XML_ELEMENT_TYPE_ELEMENT:
            if (content == nullptr) bad = "xmlAddElementDecl: content == NULL for ELEMENT\n";
            break;
        default:
            bad = "Internal: ELEMENT decl corrupted invalid type\n";
            break;
    }
    if (bad != nullptr) {
        // The message is passed as an argument to "%s", so its text is not itself read as a
        // format.
        validRaise(ctxt, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, nullptr,
                   nullptr, 0, "%s", bad);
        return nullptr;
    }

    // Elements are keyed by local part and prefix separately, so "x:p" is looked up as "p" with
    // "x". The pieces live until the function returns, which is long enough because
    // newElementRecord makes its own copies.
    SplitName split(name);
    if (!split.ok) {
        validMemory(ctxt, "malloc failed");
        return nullptr;
    }
    const xmlChar *local = split.local;
    const xmlChar *prefix = split.prefix;

    // Tables are made on first use, so a DTD that declares no elements keeps a null pointer here.
    if (dtd->elements == nullptr) {
        dtd->elements = xmlHashCreateDict(0, ostrel2::docDict(dtd->doc));
        if (dtd->elements == nullptr) {
            validMemory(ctxt, "xmlAddElementDecl: Table creation failed!\n");
            return nullptr;
        }
    }
    xmlHashTablePtr table = asTable(dtd->elements);

    // A placeholder made in the internal subset by an earlier attribute list
    // hands its attribute list over and goes away.
    xmlAttributePtr oldAttributes = nullptr;
    xmlDocPtr doc = dtd->doc;
    // This has to come before the lookup in table. When dtd is the internal subset itself, the
    // placeholder is gone by then and a fresh record is made; when dtd is the external subset, the
    // attribute list moves over to that subset's declaration.
    if (doc != nullptr && doc->intSubset != nullptr && doc->intSubset->elements != nullptr) {
        xmlHashTablePtr itable = asTable(doc->intSubset->elements);
        auto *ph = static_cast<xmlElementPtr>(xmlHashLookup2(itable, local, prefix));
        if (ph != nullptr && ph->etype == XML_ELEMENT_TYPE_UNDEFINED) {
            oldAttributes = ph->attributes;
            ph->attributes = nullptr;
            // The null deallocator makes the table forget the entry without freeing the record,
            // which is then freed explicitly. The entry must go first, or the table would keep a
            // pointer to freed memory.
            xmlHashRemoveEntry2(itable, local, prefix, nullptr);
            freeElement(ph);
        }
    }

    auto *ret = static_cast<xmlElementPtr>(xmlHashLookup2(table, local, prefix));
    if (ret != nullptr) {
        // A real type means the element was declared before. The first declaration stands, and the
        // new one is reported and dropped.
        if (ret->etype != XML_ELEMENT_TYPE_UNDEFINED) {
            validRaise(ctxt, dtd, XML_DTD_ELEM_REDEFINED, XML_ERR_ERROR,
                       reinterpret_cast<const char *>(name), nullptr, nullptr, 0,
                       "Redefinition of element %s\n", reinterpret_cast<const char *>(name));
            return nullptr;
        }
        // A placeholder of this same DTD becomes the declaration.
        if (oldAttributes != nullptr && ret->attributes == nullptr)
            ret->attributes = oldAttributes;
    } else {
        ret = newElementRecord(local, prefix);
        if (ret == nullptr) {
            validMemory(ctxt, "malloc failed");
            return nullptr;
        }
        if (xmlHashAddEntry2(table, local, prefix, ret) != 0) {
            validRaise(ctxt, dtd, XML_DTD_ELEM_REDEFINED, XML_ERR_ERROR,
                       reinterpret_cast<const char *>(name), nullptr, nullptr, 0,
                       "Redefinition of element %s\n", reinterpret_cast<const char *>(name));
            // The record has no document, content or parent yet, so this releases just the record
            // and its names.
            freeElement(ret);
            return nullptr;
        }
        ret->attributes = oldAttributes;
    }

    // From here on the record is no longer a placeholder, and another declaration of the same name
    // in this DTD counts as a redefinition.
    ret->etype = type;
    if (ctxt != nullptr && (ctxt->flags & XML_VCTXT_USE_PCTXT) != 0) {
        // The parser hands its tree over; the marker tells it not to free it.
        ret->content = content;
        if (content != nullptr) content->parent = reinterpret_cast<xmlElementContentPtr>(1);
    } else {
        // Without the parser flag the declaration gets its own copy, using the document's
        // dictionary, and the caller keeps and frees the original.
        ret->content = xmlCopyDocElementContent(dtd->doc, content);
    }
    ret->doc = dtd->doc;
    // Linking comes last, so records dropped on the error paths above never appear among the DTD's
    // children.
    appendToDtd(dtd, reinterpret_cast<xmlNodePtr>(ret));
    return ret;
}

xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *elem,
                                    const xmlChar *name, const xmlChar *ns,
                                    xmlAttributeType type, xmlAttributeDefault def,
                                    const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    if (dtd == nullptr || name == nullptr || elem == nullptr) {
        // The function takes ownership of tree whatever the outcome. Until ret holds it, each
        // early return must free it, or the list would leak.
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    // Depends on the attribute types being numbered without gaps from CDATA to NOTATION.
    if (rawValue(type) < XML_ATTRIBUTE_CDATA || rawValue(type) > XML_ATTRIBUTE_NOTATION) {
        validRaise(ctxt, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, nullptr,
                   nullptr, 0, "Internal: ATTRIBUTE struct corrupted invalid type\n");
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    xmlDocPtr doc = dtd->doc;
    if (defaultValue != nullptr &&
        !ostrel2::validAttributeValue(type, defaultValue, docIsOld10(doc))) {
        validRaise(ctxt, dtd, XML_DTD_ATTRIBUTE_DEFAULT, XML_ERR_ERROR,
                   reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(elem),
                   reinterpret_cast<const char *>(defaultValue), 0,
                   "Attribute %s of %s: invalid default value\n",
                   reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(elem));
        // A bad default is dropped but the attribute is still declared, so later steps see it as
        // having no default. The context, when there is one, is marked invalid.
        defaultValue = nullptr;
        if (ctxt != nullptr) ctxt->valid = 0;
    }

    // The internal subset's declaration wins over the external subset's.
    if (doc != nullptr && doc->extSubset == dtd && doc->intSubset != nullptr &&
        doc->intSubset->attributes != nullptr &&
        xmlHashLookup3(asTable(doc->intSubset->attributes), name, ns, elem) != nullptr) {
        // Reached when dtd is the external subset and the internal one already has this attribute
        // on this element. It is no error, so nothing is reported, and the caller just gets null.
        xmlFreeEnumeration(tree);
        return nullptr;
    }

    if (dtd->attributes == nullptr) {
        dtd->attributes = xmlHashCreateDict(0, ostrel2::docDict(doc));
        if (dtd->attributes == nullptr) {
            validMemory(ctxt, "xmlAddAttributeDecl: Table creation failed!\n");
            xmlFreeEnumeration(tree);
            return nullptr;
        }
    }
    xmlHashTablePtr table = asTable(dtd->attributes);

    auto *ret = static_cast<xmlAttributePtr>(xmlMalloc(sizeof(xmlAttribute)));
    if (ret == nullptr) {
        validMemory(ctxt, "malloc failed");
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    memset(ret, 0, sizeof(*ret));
    ret->type = XML_ATTRIBUTE_DECL;
    ret->atype = type;
    ret->def = def;
    // From here the record owns the list, and freeAttribute releases both. Freeing tree separately
    // on the paths below would free it twice.
    ret->tree = tree;
    ret->doc = doc;
    xmlDictPtr dict = ostrel2::docDict(doc);
    ret->name = ostrel2::dictCopy(dict, name);
    ret->prefix = ns != nullptr ? ostrel2::dictCopy(dict, ns) : nullptr;
    ret->elem = ostrel2::dictCopy(dict, elem);
    ret->defaultValue = defaultValue != nullptr ? ostrel2::dictCopy(dict, defaultValue) : nullptr;
    // Prefix and default are optional, so a null there is a failure only when the caller gave a
    // value.
    if (ret->name == nullptr || ret->elem == nullptr || (ns != nullptr && ret->prefix == nullptr) ||
        (defaultValue != nullptr && ret->defaultValue == nullptr)) {
        validMemory(ctxt, "malloc failed");
        freeAttribute(ret);
        return nullptr;
    }

    // The key is name, prefix and element together, so the same attribute name on two elements
    // does not collide. For a repeated attribute the first declaration stays in force and the new
    // one is discarded with a warning.
    if (xmlHashAddEntry3(table, ret->name, ret->prefix, ret->elem, ret) != 0) {
        validRaise(ctxt, dtd, XML_DTD_ATTRIBUTE_REDEFINED, XML_ERR_WARNING,
                   reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(elem),
                   nullptr, 0, "Attribute %s of element %s: already defined\n",
                   reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(elem));
        freeAttribute(ret);
        return nullptr;
    }

    // Find the element's declaration, or make a placeholder for it.
    xmlElementPtr elemDef = nullptr;
    // The attribute is already in its table by now. Trouble with the element side is reported but
    // does not undo that: the attribute is still linked into the DTD and returned, only without
    // being on an element's list.
    bool tableOk = true;
    if (dtd->elements == nullptr) {
        dtd->elements = xmlHashCreateDict(0, dict);
        if (dtd->elements == nullptr) {
            validMemory(ctxt, "element table allocation failed");
            tableOk = false;
        }
    }
    if (tableOk) {
        SplitName split(elem);
        if (!split.ok) {
            validMemory(ctxt, "malloc failed");
        } else {
            xmlHashTablePtr etable = asTable(dtd->elements);
            elemDef = static_cast<xmlElementPtr>(xmlHashLookup2(etable, split.local, split.prefix));
            // An attribute list may come before its element's declaration. The placeholder made
            // here collects the attributes until xmlAddElementDecl supplies the real type. It goes
            // into the table but is not linked among the DTD's children.
            if (elemDef == nullptr) {
                elemDef = newElementRecord(split.local, split.prefix);
                if (elemDef != nullptr) {
                    elemDef->doc = doc;
                    if (xmlHashAddEntry2(etable, split.local, split.prefix, elemDef) != 0) {
                        freeElement(elemDef);
                        elemDef = nullptr;
                    }
                }
                if (elemDef == nullptr) validMemory(ctxt, "adding entry failed");
            }
        }
    }

    if (elemDef != nullptr) {
        if (type == XML_ATTRIBUTE_ID) {
            // Counting the ID attributes already listed reports every one past
            // the first (with the listed names, to the global channels).
            int count = 0;
            // With one ID attribute already listed, this loop reports nothing and the check after
            // it reports the new one. With two listed, the loop reports the second as well.
            for (xmlAttributePtr a = elemDef->attributes; a != nullptr; a = a->nexth) {
                if (a->atype != XML_ATTRIBUTE_ID) continue;
                count++;
                if (count > 1)
                    validRaise(nullptr, elemDef, XML_DTD_MULTIPLE_ID, XML_ERR_ERROR,
                               reinterpret_cast<const char *>(elemDef->name),
                               reinterpret_cast<const char *>(a->name), nullptr, 0,
                               "Element %s has too many ID attributes defined : %s\n",
                               reinterpret_cast<const char *>(elemDef->name),
                               reinterpret_cast<const char *>(a->name));
            }
            // ret is not on the list yet, so any ID found means that the new one is surplus. It is
            // reported and the context marked invalid, but the attribute is still added.
            if (count > 0) {
                validRaise(ctxt, dtd, XML_DTD_MULTIPLE_ID, XML_ERR_ERROR,
                           reinterpret_cast<const char *>(elem),
                           reinterpret_cast<const char *>(name), nullptr, 0,
                           "Element %s has too may ID attributes defined : %s\n",
                           reinterpret_cast<const char *>(elem),
                           reinterpret_cast<const char *>(name));
                if (ctxt != nullptr) ctxt->valid = 0;
            }
        }
        // Namespace declarations stay ahead of every other attribute.
        if (isNsDeclAttr(ret)) {
            // Putting it at the head keeps namespace declarations in front whatever the list
            // holds, with the newest first.
            ret->nexth = elemDef->attributes;
            elemDef->attributes = ret;
        } else {
            // The walk stops at the first ordinary attribute, or at the last entry if all are
            // namespace declarations, and inserts after it. From an empty list, adding a, b and c
            // gives a, c, b, so the list does not follow declaration order; the DTD's children do.
            xmlAttributePtr tmp = elemDef->attributes;
            while (tmp != nullptr && isNsDeclAttr(tmp) && tmp->nexth != nullptr) tmp = tmp->nexth;
            if (tmp != nullptr) {
                ret->nexth = tmp->nexth;
                tmp->nexth = ret;
            } else {
                elemDef->attributes = ret;
            }
        }
    }

    appendToDtd(dtd, reinterpret_cast<xmlNodePtr>(ret));
    return ret;
}

xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name,
                                  const xmlChar *PublicID, const xmlChar *SystemID) {
    if (dtd == nullptr || name == nullptr) return nullptr;
    // A notation needs at least one of the two identifiers. Without either, null is returned and
    // nothing is reported.
    if (PublicID == nullptr && SystemID == nullptr) return nullptr;
    if (dtd->notations == nullptr) {
        dtd->notations = xmlHashCreateDict(0, ostrel2::docDict(dtd->doc));
        if (dtd->notations == nullptr) {
            validMemory(ctxt, "xmlAddNotationDecl: Table creation failed!\n");
            return nullptr;
        }
    }
    auto *ret = static_cast<xmlNotationPtr>(xmlMalloc(sizeof(xmlNotation)));
    if (ret == nullptr) {
        validMemory(ctxt, "malloc failed");
        return nullptr;
    }
    memset(ret, 0, sizeof(*ret));
    // Plain heap copies rather than dictionary strings, because freeNotation releases them with
    // xmlFree.
    ret->name = xmlStrdup(name);
    if (PublicID != nullptr) ret->PublicID = xmlStrdup(PublicID);
    if (SystemID != nullptr) ret->SystemID = xmlStrdup(SystemID);
    if (ret->name == nullptr || (PublicID != nullptr && ret->PublicID == nullptr) ||
        (SystemID != nullptr && ret->SystemID == nullptr)) {
        validMemory(ctxt, "malloc failed");
        freeNotation(ret);
        return nullptr;
    }
    // The add fails if the name is already in the table. The earlier notation stays and the new
    // record is freed.
    if (xmlHashAddEntry(asTable(dtd->notations), name, ret) != 0) {
        validRaise(nullptr, nullptr, XML_DTD_NOTATION_REDEFINED, XML_ERR_ERROR,
                   reinterpret_cast<const char *>(name), nullptr, nullptr, 0,
                   "xmlAddNotationDecl: %s already defined\n",
                   reinterpret_cast<const char *>(name));
        freeNotation(ret);
        return nullptr;
    }
    return ret;
}

// ---- Tables -------------------------------------------------------------------------

void xmlFreeElementTable(xmlElementTablePtr table) { xmlHashFree(table, freeElementEntry); }

// Each attribute unlinks itself from its DTD and looks up its document's dictionary while being
// freed, so both must outlive this call.
void xmlFreeAttributeTable(xmlAttributeTablePtr table) {
    xmlHashFree(table, freeAttributeEntry);
}

void xmlFreeNotationTable(xmlNotationTablePtr table) { xmlHashFree(table, freeNotationEntry); }

// The copied elements come without their attribute lists, and the records made by
// xmlCopyAttributeTable are not chained to any element either. Neither copy belongs to a document
// or a DTD until the caller attaches it.
xmlElementTablePtr xmlCopyElementTable(xmlElementTablePtr table) {
    return copyTable(table, copyElementEntry, freeElementEntry);
}

xmlAttributeTablePtr xmlCopyAttributeTable(xmlAttributeTablePtr table) {
    return copyTable(table, copyAttributeEntry, freeAttributeEntry);
}

xmlNotationTablePtr xmlCopyNotationTable(xmlNotationTablePtr table) {
    return copyTable(table, copyNotationEntry, freeNotationEntry);
}

// ---- Dumps ---------------------------------------------------------------------------

void xmlDumpElementDecl(xmlBufferPtr buf, xmlElementPtr elem) {
    if (buf == nullptr || elem == nullptr) return;
    writeC(buf, "<!ELEMENT ");
    // The name was split when the declaration was made, so the qualified form is put together
    // again here.
    if (elem->prefix != nullptr) {
        writeX(buf, elem->prefix);
        writeC(buf, ":");
    }
    writeX(buf, elem->name);
    switch (rawValue(elem->etype)) {
        case XML_ELEMENT_TYPE_EMPTY:
            writeC(buf, " EMPTY>\n");
            break;
        case XML_ELEMENT_TYPE_ANY:
            writeC(buf, " ANY>\n");
            break;
        case XML_ELEMENT_TYPE_MIXED:
        case XML_ELEMENT_TYPE_ELEMENT:
            writeC(buf, " ");
            // dumpContent writes the outer parentheses and the root's suffix itself. A sequence of
            // a and b in element p gives "<!ELEMENT p (a , b)>".
            if (elem->content != nullptr) dumpContent(buf, elem->content);
            writeC(buf, ">\n");
            break;
        default:
            validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, nullptr,
                       nullptr, 0, "Internal: ELEMENT struct corrupted invalid type\n");
            break;
    }
}

void xmlDumpAttributeDecl(xmlBufferPtr buf, xmlAttributePtr attr) {
    if (buf == nullptr || attr == nullptr) return;
    writeC(buf, "<!ATTLIST ");
    // The element name is stored whole, with any prefix still in it, while the attribute's own
    // prefix and name are separate fields and have to be joined.
    writeX(buf, attr->elem);
    writeC(buf, " ");
    if (attr->prefix != nullptr) {
        writeX(buf, attr->prefix);
        writeC(buf, ":");
    }
    writeX(buf, attr->name);
    const char *typeText = attributeTypeText(rawValue(attr->atype));
    if (typeText == nullptr) {
        validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, nullptr,
                   nullptr, 0, "Internal: ATTRIBUTE struct corrupted invalid type\n");
    } else {
        writeC(buf, typeText);
        // For the values on and off this completes the text to " (on | off)". The separator is
        // written only when another value follows, and the parenthesis opened by attributeTypeText
        // is closed even for an empty list.
        if (rawValue(attr->atype) == XML_ATTRIBUTE_ENUMERATION ||
            rawValue(attr->atype) == XML_ATTRIBUTE_NOTATION) {
            for (xmlEnumerationPtr e = attr->tree; e != nullptr; e = e->next) {
                writeX(buf, e->name);
                if (e->next != nullptr) writeC(buf, " | ");
            }
            writeC(buf, ")");
        }
    }
    switch (rawValue(attr->def)) {
        // No keyword is written for a plain default, so the value follows the type directly. A
        // fixed attribute has the keyword first and then its value, as in CDATA #FIXED "1".
        case XML_ATTRIBUTE_NONE:
            break;
        case XML_ATTRIBUTE_REQUIRED:
            writeC(buf, " #REQUIRED");
            break;
        case XML_ATTRIBUTE_IMPLIED:
            writeC(buf, " #IMPLIED");
            break;
        case XML_ATTRIBUTE_FIXED:
            writeC(buf, " #FIXED");
            break;
        default:
            validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, nullptr,
                       nullptr, 0, "Internal: ATTRIBUTE struct corrupted invalid def\n");
            break;
    }
    if (attr->defaultValue != nullptr) {
        writeC(buf, " ");
        // Quoting is left to the buffer function, which picks the quote character to suit the
        // value.
        xmlBufferWriteQuotedString(buf, attr->defaultValue);
    }
    writeC(buf, ">\n");
}

void xmlDumpNotationDecl(xmlBufferPtr buf, xmlNotationPtr nota) {
    if (buf == nullptr || nota == nullptr) return;
    writeC(buf, "<!NOTATION ");
    writeX(buf, nota->name);
    // With a public identifier, the system one follows without a keyword of its own and may be
    // absent. The SYSTEM keyword appears only when there is no public identifier.
    if (nota->PublicID != nullptr) {
        writeC(buf, " PUBLIC ");
        xmlBufferWriteQuotedString(buf, nota->PublicID);
        if (nota->SystemID != nullptr) {
            writeC(buf, " ");
            xmlBufferWriteQuotedString(buf, nota->SystemID);
        }
    } else if (nota->SystemID != nullptr) {
        writeC(buf, " SYSTEM ");
        xmlBufferWriteQuotedString(buf, nota->SystemID);
    }
    writeC(buf, " >\n");
}

void xmlDumpElementTable(xmlBufferPtr buf, xmlElementTablePtr table) {
    if (buf == nullptr || table == nullptr) return;
    // Records come out in the order in which the scan visits them, which need not be the order of
    // declaration.
    xmlHashScan(table, dumpElementEntry, buf);
}

void xmlDumpAttributeTable(xmlBufferPtr buf, xmlAttributeTablePtr table) {
    if (buf == nullptr || table == nullptr) return;
    xmlHashScan(table, dumpAttributeEntry, buf);
}

void xmlDumpNotationTable(xmlBufferPtr buf, xmlNotationTablePtr table) {
    if (buf == nullptr || table == nullptr) return;
    xmlHashScan(table, dumpNotationEntry, buf);
}

}  // extern "C"
