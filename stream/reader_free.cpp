// The reader's free routines. Passed nodes go back to the parser's free
// lists, from which the tree builder takes records again, so that a long
// document is read with a bounded number of allocations. Strings the
// dictionary owns and text kept in the record itself are never freed; ID
// tables are not touched, since in reader mode they hold names, not
// attribute records.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "stream/reader_internal.h"
#include "tree/tree_internal.h"

namespace ostrel2::reader {

namespace {

// Whether the string belongs to the reader's dictionary or to the one of
// the record's document.
bool dictOwned(const xmlTextReader *r, const xmlDoc *doc, const xmlChar *s) noexcept {
    if (r->dict != nullptr && xmlDictOwns(r->dict, s) == 1) return true;
    if (r->ctxt != nullptr && r->ctxt->dict != nullptr && r->ctxt->dict != r->dict &&
        xmlDictOwns(r->ctxt->dict, s) == 1)
        return true;
    return doc != nullptr && doc->dict != nullptr && doc->dict != r->dict &&
           xmlDictOwns(doc->dict, s) == 1;
}

void freeString(const xmlTextReader *r, const xmlDoc *doc, const xmlChar *s) noexcept {
    if (s != nullptr && !dictOwned(r, doc, s)) xmlFree(const_cast<xmlChar *>(s));
}

void freePropList(xmlTextReader *r, xmlAttrPtr cur) noexcept {
    while (cur != nullptr) {
        xmlAttrPtr next = cur->next;
        freeProp(r, cur);
        cur = next;
    }
}

// Releases one node record whose children are gone (or not its own).
void freeRecord(xmlTextReader *r, xmlNodePtr cur) noexcept {
    deregisterNode(cur);
    const xmlElementType type = cur->type;
    const bool elementLike =
        type == XML_ELEMENT_NODE || type == XML_XINCLUDE_START || type == XML_XINCLUDE_END;
    if (elementLike) {
        freePropList(r, cur->properties);
        xmlFreeNsList(cur->nsDef);
    } else if (type != XML_ENTITY_REF_NODE && cur->content != nullptr &&
               !isCompactText(cur)) {
        freeString(r, cur->doc, cur->content);
    }
    if (type != XML_TEXT_NODE && type != XML_COMMENT_NODE) freeString(r, cur->doc, cur->name);

    xmlParserCtxtPtr ctxt = r->ctxt;
    if ((type == XML_ELEMENT_NODE || type == XML_TEXT_NODE) && ctxt != nullptr &&
        ctxt->freeElemsNr < kMaxFree) {
        // Emptied, so that whoever frees the list later finds no strings.
        tree::clearNodeRecord(cur, sizeof(*cur));
        cur->next = ctxt->freeElems;
        ctxt->freeElems = cur;
        ctxt->freeElemsNr++;
        return;
    }
    tree::releaseNodeRecord(cur);
}

}  // namespace

void freeProp(xmlTextReader *r, xmlAttrPtr cur) noexcept {
    if (cur == nullptr) return;
    deregisterNode(cur);
    if (cur->children != nullptr) freeNodeList(r, cur->children);
    freeString(r, cur->doc, cur->name);
    xmlParserCtxtPtr ctxt = r->ctxt;
    if (ctxt != nullptr && ctxt->freeAttrsNr < kMaxFree) {
        tree::clearNodeRecord(cur, sizeof(*cur));
        cur->next = ctxt->freeAttrs;
        ctxt->freeAttrs = cur;
        ctxt->freeAttrsNr++;
        return;
    }
    tree::releaseNodeRecord(cur);
}

void freeNodeList(xmlTextReader *r, xmlNodePtr cur) noexcept {
    if (cur == nullptr) return;
    if (cur->type == XML_NAMESPACE_DECL) {
        xmlFreeNsList(reinterpret_cast<xmlNsPtr>(cur));
        return;
    }
    if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) {
        xmlFreeDoc(reinterpret_cast<xmlDocPtr>(cur));
        return;
    }
    tree::freeListChildrenFirst(
        cur, true, [r](xmlNodePtr node) { freeRecord(r, node); },
        [r](xmlAttrPtr attr) { freeProp(r, attr); });
}

void freeNode(xmlTextReader *r, xmlNodePtr cur) noexcept {
    if (cur == nullptr) return;
    switch (cur->type) {
    case XML_DTD_NODE:
        xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(cur));
        return;
    case XML_NAMESPACE_DECL:
        xmlFreeNs(reinterpret_cast<xmlNsPtr>(cur));
        return;
    case XML_ATTRIBUTE_NODE:
        freeProp(r, reinterpret_cast<xmlAttrPtr>(cur));
        return;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        xmlFreeDoc(reinterpret_cast<xmlDocPtr>(cur));
        return;
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
        return;  // owned by their DTD's tables
    default:
        break;
    }
    // An entity reference's children are the entity's.
    if (cur->children != nullptr && cur->type != XML_ENTITY_REF_NODE) {
        if (cur->children->parent == cur) freeNodeList(r, cur->children);
        cur->children = nullptr;
        cur->last = nullptr;
    }
    freeRecord(r, cur);
}

void freeDoc(xmlTextReader *r, xmlDocPtr doc) noexcept {
    if (doc == nullptr) return;
    // The content goes through the reader's routines; the subsets, tables
    // and strings through the document's own free, which unlinks the
    // subsets: they are first cut loose from the siblings freed here.
    xmlNodePtr c = doc->children;
    doc->children = nullptr;
    doc->last = nullptr;
    while (c != nullptr) {
        xmlNodePtr next = c->next;
        c->prev = nullptr;
        c->next = nullptr;
        if (c->type != XML_DTD_NODE) freeNode(r, c);
        c = next;
    }
    xmlFreeDoc(doc);
}

}  // namespace ostrel2::reader
