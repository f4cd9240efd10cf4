// Freeing tree records. Every string goes by one rule: it is freed only when
// the record's document has no dictionary or the dictionary does not own it.
// Deep trees are freed without recursion.
#include <ostrel2/entities.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/dict_internal.h"
#include "tree/ids_internal.h"
#include "tree/tree_internal.h"

namespace {

using namespace ostrel2;

// Kinds whose records share xmlNode's layout beyond the header and keep a
// text in `content` that the tree owns.
constexpr bool ownsContent(xmlElementType t) noexcept {
    return t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_ENTITY_NODE ||
           t == XML_PI_NODE || t == XML_COMMENT_NODE || t == XML_DOCUMENT_TYPE_NODE ||
           t == XML_DOCUMENT_FRAG_NODE || t == XML_NOTATION_NODE;
}

constexpr bool hasNameConstant(xmlElementType t) noexcept {
    return t == XML_TEXT_NODE || t == XML_COMMENT_NODE;
}

// One free walk: its dictionary, the pools that last owned its strings and
// the block releases it has yet to make. Every record freed through the
// public free functions goes through one of these; the walk over a whole
// tree is where each load and locked instruction per record counts.
class Freer {
    static constexpr std::size_t kPrefetchAhead = 1024;

public:
    explicit Freer(xmlDictPtr dict) noexcept : dict_(dict) {}

    // The string rule of dictFree, with the ownership test of the walk's
    // own dictionary answered mostly by the pools that answered last.
    void freeString(xmlDictPtr dict, const xmlChar *s) noexcept {
        if (s == nullptr) return;
        if (dict != nullptr) {
            if (dict == dict_ ? owns_.owns(dict, s) : xmlDictOwns(dict, s) != 0) return;
        }
        xmlFree(const_cast<xmlChar *>(s));
    }

    // Frees one node record whose children are already gone (or borrowed).
    void node(xmlNodePtr cur) noexcept {
        // A builder lays records out in document order, which is about the
        // order of this walk: the records a few slots on are asked for
        // while this one is freed (a prefetch of memory not mapped any
        // more does nothing).
        __builtin_prefetch(reinterpret_cast<const char *>(cur) + kPrefetchAhead);
        __builtin_prefetch(reinterpret_cast<const char *>(cur) + kPrefetchAhead + 64);
        const xmlElementType type = cur->type;
        // Most records of a tree are texts.
        if (type == XML_TEXT_NODE) {
            text(cur);
            return;
        }
        deregisterNode(cur);
        if (type == XML_ELEMENT_NODE || type == XML_XINCLUDE_START || type == XML_XINCLUDE_END) {
            for (xmlAttrPtr a = cur->properties; a != nullptr;) {
                xmlAttrPtr next = a->next;
                attr(a);
                a = next;
            }
            if (cur->nsDef != nullptr) xmlFreeNsList(cur->nsDef);
            freeString(dict_, cur->name);
        } else {
            if (ownsContent(type) && !isCompactText(cur)) freeString(dict_, cur->content);
            if (!hasNameConstant(type)) freeString(dict_, cur->name);
        }
        batch_.release(cur);
    }

    // node(cur) for a text node: its name is the constant one and its
    // content goes by the string rule unless it lives in the record.
    void text(xmlNodePtr cur) noexcept {
        deregisterNode(cur);
        if (!isCompactText(cur)) freeString(dict_, cur->content);
        batch_.release(cur);
    }

    void attr(xmlAttrPtr cur) noexcept {
        __builtin_prefetch(reinterpret_cast<const char *>(cur) + kPrefetchAhead);
        __builtin_prefetch(reinterpret_cast<const char *>(cur) + kPrefetchAhead + 64);
        deregisterNode(cur);
        // Entries of the ID and reference tables go by the attribute's
        // identity: its text may have changed since it was registered. Only
        // an attribute marked as either has any.
        if (cur->doc != nullptr &&
            (cur->atype == XML_ATTRIBUTE_ID || cur->atype == XML_ATTRIBUTE_IDREF))
            idsForgetAttr(cur->doc, cur);
        xmlNodePtr c = cur->children;
        if (c != nullptr) {
            // Mostly the value's one text node, freed here without a walk.
            if (c->type == XML_TEXT_NODE && c->next == nullptr && c->children == nullptr &&
                docDict(c->doc) == dict_)
                text(c);
            else
                list(c);
        }
        freeString(docDict(cur->doc), cur->name);
        batch_.release(cur);
    }

    // xmlFreeNodeList's walk over cur and its following siblings.
    void list(xmlNodePtr cur) noexcept {
        if (cur->type == XML_NAMESPACE_DECL) {
            xmlFreeNsList(reinterpret_cast<xmlNsPtr>(cur));
            return;
        }
        xmlDictPtr dict = docDict(cur->doc);
        if (dict != dict_) {
            // A list of another document's nodes (or one met below an
            // attribute of this one) is walked with its own dictionary.
            Freer other(dict);
            other.list(cur);
            return;
        }
        // An attribute met here has no children left; its ID and reference
        // entries go with it.
        ostrel2::tree::freeListChildrenFirst(
            cur, false, [this](xmlNodePtr n) { node(n); }, [this](xmlAttrPtr a) { attr(a); });
    }

private:
    xmlDictPtr dict_;
    dict::OwnsCache owns_;
    tree::ReleaseBatch batch_;
};

}  // namespace

extern "C" {

void xmlFreeNs(xmlNsPtr cur) {
    if (cur == nullptr)
        return;
    xmlFree(const_cast<xmlChar *>(cur->href));
    xmlFree(const_cast<xmlChar *>(cur->prefix));
    xmlFree(cur);
}

void xmlFreeNsList(xmlNsPtr cur) {
    while (cur != nullptr) {
        xmlNsPtr next = cur->next;
        xmlFreeNs(cur);
        cur = next;
    }
}

void xmlFreeProp(xmlAttrPtr cur) {
    if (cur == nullptr)
        return;
    Freer(docDict(cur->doc)).attr(cur);
}

void xmlFreePropList(xmlAttrPtr cur) {
    if (cur == nullptr)
        return;
    Freer freer(docDict(cur->doc));
    while (cur != nullptr) {
        xmlAttrPtr next = cur->next;
        freer.attr(cur);
        cur = next;
    }
}

void xmlFreeNodeList(xmlNodePtr cur) {
    if (cur == nullptr)
        return;
    // A namespace record has no `doc`: its chain goes before anything
    // reads one.
    if (cur->type == XML_NAMESPACE_DECL) {
        xmlFreeNsList(reinterpret_cast<xmlNsPtr>(cur));
        return;
    }
    Freer(docDict(cur->doc)).list(cur);
}

void xmlFreeNode(xmlNodePtr cur) {
    if (cur == nullptr)
        return;
    switch (cur->type) {
    case XML_DTD_NODE:
        xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(cur));
        return;
    case XML_NAMESPACE_DECL:
        xmlFreeNs(reinterpret_cast<xmlNsPtr>(cur));
        return;
    case XML_ATTRIBUTE_NODE:
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(cur));
        return;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        xmlFreeDoc(reinterpret_cast<xmlDocPtr>(cur));
        return;
    case XML_ENTITY_DECL:
        // An entity declaration owns more strings than a node; its own
        // free function knows them all.
        xmlFreeEntity(reinterpret_cast<xmlEntityPtr>(cur));
        return;
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
        // Owned by the DTD's tables, whose free functions release them.
        return;
    default:
        break;
    }
    Freer freer(docDict(cur->doc));
    if (cur->type != XML_ENTITY_REF_NODE && cur->children != nullptr) {
        freer.list(cur->children);
        cur->children = nullptr;
        cur->last = nullptr;
    }
    freer.node(cur);
}

void xmlFreeDtd(xmlDtdPtr cur) {
    if (cur == nullptr)
        return;
    deregisterNode(cur);
    xmlDictPtr dict = docDict(cur->doc);
    xmlNodePtr c = cur->children;
    while (c != nullptr) {
        xmlNodePtr next = c->next;
        if (c->type != XML_NOTATION_NODE && c->type != XML_ELEMENT_DECL &&
            c->type != XML_ATTRIBUTE_DECL && c->type != XML_ENTITY_DECL) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    dictFree(dict, cur->name);
    dictFree(dict, cur->SystemID);
    dictFree(dict, cur->ExternalID);
    if (cur->notations != nullptr)
        xmlFreeNotationTable(static_cast<xmlNotationTablePtr>(cur->notations));
    if (cur->elements != nullptr)
        xmlFreeElementTable(static_cast<xmlElementTablePtr>(cur->elements));
    if (cur->attributes != nullptr)
        xmlFreeAttributeTable(static_cast<xmlAttributeTablePtr>(cur->attributes));
    if (cur->entities != nullptr)
        xmlFreeEntitiesTable(static_cast<xmlHashTablePtr>(cur->entities));
    if (cur->pentities != nullptr)
        xmlFreeEntitiesTable(static_cast<xmlHashTablePtr>(cur->pentities));
    xmlFree(cur);
}

void xmlFreeDoc(xmlDocPtr cur) {
    if (cur == nullptr)
        return;
    xmlDictPtr dict = cur->dict;
    deregisterNode(cur);
    if (cur->ids != nullptr)
        xmlFreeIDTable(static_cast<xmlHashTablePtr>(cur->ids));
    cur->ids = nullptr;
    if (cur->refs != nullptr)
        xmlFreeRefTable(static_cast<xmlHashTablePtr>(cur->refs));
    cur->refs = nullptr;
    xmlDtdPtr ext = cur->extSubset;
    xmlDtdPtr in = cur->intSubset;
    if (ext != nullptr && ext != in) {
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(ext));
        cur->extSubset = nullptr;
        xmlFreeDtd(ext);
    }
    if (in != nullptr) {
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(in));
        cur->intSubset = nullptr;
        cur->extSubset = nullptr;
        xmlFreeDtd(in);
    }
    if (cur->children != nullptr)
        xmlFreeNodeList(cur->children);
    xmlFreeNsList(cur->oldNs);
    dictFree(dict, cur->version);
    dictFree(dict, reinterpret_cast<const xmlChar *>(cur->name));
    dictFree(dict, cur->encoding);
    dictFree(dict, cur->URL);
    // A dictionary that outlives the document (its parser context's) keeps
    // no texts of later documents in its pools.
    ostrel2::dict::retireTexts(dict, cur);
    xmlFree(cur);
    if (dict != nullptr)
        xmlDictFree(dict);
}

int xmlRemoveProp(xmlAttrPtr cur) {
    if (cur == nullptr || cur->parent == nullptr)
        return -1;
    xmlNodePtr parent = cur->parent;
    for (xmlAttrPtr a = parent->properties; a != nullptr; a = a->next) {
        if (a != cur)
            continue;
        if (cur->prev != nullptr)
            cur->prev->next = cur->next;
        else
            parent->properties = cur->next;
        if (cur->next != nullptr)
            cur->next->prev = cur->prev;
        cur->next = cur->prev = nullptr;
        cur->parent = nullptr;
        xmlFreeProp(cur);
        return 0;
    }
    return -1;
}

}  // extern "C"
