// ID and IDREF tables of a document.
//
// The ID table maps an ID value to the xmlID naming the attribute that
// carries it; the reference table maps a referenced value to an xmlList of
// xmlRef, in insertion order. Both record the attribute itself, except in
// streaming mode (the pull reader frees nodes behind it), where they record
// the attribute's name and no attribute.
//
// Entries must never outlive their attribute: xmlAddID marks an attribute
// with atype ID and xmlAddRef with atype IDREF, and idsForgetAttr, which the
// tree calls before it frees or moves an attribute, drops the entries of a
// marked attribute by its identity.
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/list.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/hash_internal.h"
#include "core/list_internal.h"
#include "core/prelude_internal.h"
#include "tree/ids_internal.h"
#include "tree/valid_internal.h"

namespace {

xmlHashTablePtr idTable(const xmlDoc *doc) noexcept {
    return static_cast<xmlHashTablePtr>(doc->ids);
}
xmlHashTablePtr refTable(const xmlDoc *doc) noexcept {
    return static_cast<xmlHashTablePtr>(doc->refs);
}

using ostrel2::asXml;
using ostrel2::asChars;

bool readerBuilt(const xmlDoc *doc) noexcept {
    return (doc->properties & ostrel2::kDocReaderBuilt) != 0;
}

// True when the entry is made for the pull reader, which frees nodes behind
// it: the document is one the reader builds, or the validation context is
// the one embedded in a parser context driven in reader mode.
bool streamingMode(const xmlValidCtxt *ctxt, const xmlDoc *doc) noexcept {
    if (readerBuilt(doc)) return true;
    if (ctxt == nullptr || (ctxt->flags & XML_VCTXT_USE_PCTXT) == 0 || ctxt->userData == nullptr)
        return false;
    return static_cast<const xmlParserCtxt *>(ctxt->userData)->parseMode == XML_PARSE_READER;
}

int lineOf(const xmlAttr *attr) noexcept {
    long line = xmlGetLineNo(attr->parent);
    return line > INT32_MAX ? INT32_MAX : static_cast<int>(line);
}

void dictRuleFree(xmlDictPtr dict, const xmlChar *s) noexcept {
    if (s != nullptr && (dict == nullptr || !xmlDictOwns(dict, s)))
        xmlFree(const_cast<xmlChar *>(s));
}

// ---- ID entries ---------------------------------------------------------

void freeId(xmlIDPtr id) noexcept {
    if (id == nullptr) return;
    xmlDictPtr dict = id->doc != nullptr ? id->doc->dict : nullptr;
    if (id->value != reinterpret_cast<const xmlChar *>(id + 1)) dictRuleFree(dict, id->value);
    dictRuleFree(dict, id->name);
    xmlFree(id);
}

void idDeallocator(void *payload, const xmlChar *) { freeId(static_cast<xmlIDPtr>(payload)); }

// The attribute's value as the tree renders it (references expanded), or
// NULL when it has none.
xmlChar *attrText(xmlDocPtr doc, const xmlAttr *attr) noexcept {
    if (attr->children == nullptr) return nullptr;
    return xmlNodeListGetString(doc, attr->children, 1);
}

// Drops leading and trailing spaces and folds each run of spaces into one,
// in place; only the space character counts.
void normaliseSpaces(xmlChar *s) noexcept {
    xmlChar *src = s;
    xmlChar *dst = s;
    while (*src == ' ') src++;
    while (*src != 0) {
        if (*src == ' ') {
            while (*src == ' ') src++;
            if (*src != 0) *dst++ = ' ';
        } else {
            *dst++ = *src++;
        }
    }
    *dst = 0;
}

struct IdScan {
    xmlHashTablePtr table;
    const xmlAttr *attr;
    int removed;
};

void dropIdOf(void *payload, void *data, const xmlChar *name) {
    auto *scan = static_cast<IdScan *>(data);
    if (static_cast<xmlIDPtr>(payload)->attr != scan->attr) return;
    // The table allows the visited entry to go away during the scan.
    if (xmlHashRemoveEntry(scan->table, name, idDeallocator) == 0) scan->removed++;
}

// Removes attr's ID entry: first under the attribute's current, normalised
// value (the usual case, one lookup), else by a search of the table for the
// attribute itself (its text changed since it was registered, or it was
// registered with spaces). Only an attribute marked ID is searched for.
int removeIdOf(xmlDocPtr doc, xmlAttrPtr attr) noexcept {
    xmlHashTablePtr table = idTable(doc);
    if (table == nullptr) return -1;
    int removed = 0;
    bool streamingEntry = false;
    if (xmlChar *value = attrText(doc, attr)) {
        normaliseSpaces(value);
        auto *id = static_cast<xmlIDPtr>(xmlHashLookup(table, value));
        // The reader's entries name no attribute, so none can dangle; they
        // stay for the reference checks, and the reader, freeing node after
        // node, must not pay a search of the table for each.
        streamingEntry = id != nullptr && id->attr == nullptr;
        if (id != nullptr && id->attr == attr &&
            xmlHashRemoveEntry(table, value, idDeallocator) == 0)
            removed = 1;
        xmlFree(value);
    }
    if (removed == 0 && !streamingEntry && attr->atype == XML_ATTRIBUTE_ID) {
        IdScan scan{table, attr, 0};
        xmlHashScan(table, dropIdOf, &scan);
        removed = scan.removed;
    }
    if (removed == 0) return -1;
    attr->atype = static_cast<xmlAttributeType>(0);
    return 0;
}

// ---- Reference entries --------------------------------------------------

// A probe handed to the list operations to find the entries of one
// attribute. Its value is this tag, which no real entry shares.
const xmlChar kProbeTag[] = "";

// The lists' order: every pair of entries is equal, so appends keep
// insertion order. Against a probe, only the entries of the probe's
// attribute are equal (the others sort before it), so xmlListRemoveFirst
// with a probe removes the first entry of that attribute.
int refCompare(const void *data0, const void *data1) {
    const auto *probe = static_cast<const xmlRef *>(data1);
    if (probe == nullptr || probe->value != kProbeTag) return 0;
    const auto *entry = static_cast<const xmlRef *>(data0);
    return entry != nullptr && entry->attr == probe->attr ? 0 : -1;
}

void refListDeallocator(void *payload, const xmlChar *) {
    xmlListDelete(static_cast<xmlListPtr>(payload));
}

// Removes attr's entries (all of them, or only the first) from the list kept
// for key; an emptied list leaves the table. Returns the count removed.
int removeRefsFromList(xmlHashTablePtr table, const xmlChar *key, xmlListPtr list,
                       const xmlAttr *attr, bool all) noexcept {
    xmlRef probe{};
    probe.value = kProbeTag;
    probe.attr = const_cast<xmlAttrPtr>(attr);
    int removed = all ? xmlListRemoveAll(list, &probe) : xmlListRemoveFirst(list, &probe);
    if (xmlListEmpty(list) == 1) xmlHashRemoveEntry(table, key, refListDeallocator);
    return removed;
}

struct RefScan {
    xmlHashTablePtr table;
    const xmlAttr *attr;
    int removed;
};

void dropRefsOf(void *payload, void *data, const xmlChar *name) {
    auto *scan = static_cast<RefScan *>(data);
    scan->removed +=
        removeRefsFromList(scan->table, name, static_cast<xmlListPtr>(payload), scan->attr, true);
}

// Removes every reference entry of attr: from the list of its current value
// first; a marked attribute found nowhere there is searched for in all the
// lists, as its text may have changed since it was registered.
void removeRefsOf(xmlDocPtr doc, xmlAttrPtr attr, bool search) noexcept {
    xmlHashTablePtr table = refTable(doc);
    if (table == nullptr) return;
    int removed = 0;
    if (xmlChar *value = attrText(doc, attr)) {
        if (auto *list = static_cast<xmlListPtr>(xmlHashLookup(table, value)))
            removed = removeRefsFromList(table, value, list, attr, true);
        xmlFree(value);
    }
    if (removed == 0 && search) {
        RefScan scan{table, attr, 0};
        xmlHashScan(table, dropRefsOf, &scan);
    }
}

// An element's or attribute's qualified name, in local (when it fits) or in
// a new allocation that the caller frees when it differs from local.
xmlChar *qualifiedName(const xmlChar *name, const xmlNs *ns, xmlChar *local,
                       size_t room) noexcept {
    if (ns == nullptr || ns->prefix == nullptr) return const_cast<xmlChar *>(name);
    size_t lp = std::strlen(asChars(ns->prefix));
    size_t ln = std::strlen(asChars(name));
    if (lp > SIZE_MAX - ln - 2) return nullptr;
    size_t need = lp + ln + 2;
    xmlChar *out = local;
    if (need > room) {
        out = static_cast<xmlChar *>(xmlMallocAtomic(need));
        if (out == nullptr) return nullptr;
    }
    std::memcpy(out, ns->prefix, lp);
    out[lp] = ':';
    std::memcpy(out + lp + 1, name, ln + 1);
    return out;
}

xmlAttributePtr attrDecl(const xmlDoc *doc, const xmlChar *elem, const xmlChar *name) noexcept {
    xmlAttributePtr decl = nullptr;
    if (doc->intSubset != nullptr) decl = xmlGetDtdAttrDesc(doc->intSubset, elem, name);
    if (decl == nullptr && doc->extSubset != nullptr)
        decl = xmlGetDtdAttrDesc(doc->extSubset, elem, name);
    return decl;
}

}  // namespace

namespace ostrel2 {

void idsForgetAttr(xmlDocPtr doc, xmlAttrPtr attr) noexcept {
    if (doc == nullptr || attr == nullptr) return;
    // No entry of a reader-built document points at an attribute, so none
    // is looked for (a type mark left by a datatype check would otherwise
    // cost a search of the tables for every attribute freed).
    if (readerBuilt(doc)) {
        if (attr->atype == XML_ATTRIBUTE_ID || attr->atype == XML_ATTRIBUTE_IDREF)
            attr->atype = static_cast<xmlAttributeType>(0);
        return;
    }
    if (attr->atype == XML_ATTRIBUTE_ID) {
        removeIdOf(doc, attr);
        // An attribute is rarely both; the value's list is enough then.
        if (doc->refs != nullptr) removeRefsOf(doc, attr, false);
        attr->atype = static_cast<xmlAttributeType>(0);
    } else if (attr->atype == XML_ATTRIBUTE_IDREF) {
        removeRefsOf(doc, attr, true);
        attr->atype = static_cast<xmlAttributeType>(0);
    }
}

}  // namespace ostrel2

extern "C" {

xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value, xmlAttrPtr attr) {
    if (doc == nullptr || value == nullptr || value[0] == 0 || attr == nullptr) return nullptr;
    if (doc->ids == nullptr) {
        doc->ids = xmlHashCreateDict(0, doc->dict);
        if (doc->ids == nullptr) {
            ostrel2::validMemory(ctxt, "xmlAddID: Table creation failed!\n");
            return nullptr;
        }
    }
    // The value's copy shares the record's block.
    const size_t valueLen = std::strlen(asChars(value));
    auto *id = valueLen < SIZE_MAX - sizeof(xmlID)
                   ? static_cast<xmlIDPtr>(xmlMalloc(sizeof(xmlID) + valueLen + 1))
                   : nullptr;
    if (id == nullptr) {
        ostrel2::validMemory(ctxt, "malloc failed");
        return nullptr;
    }
    std::memset(id, 0, sizeof(*id));
    id->doc = doc;
    std::memcpy(id + 1, value, valueLen + 1);
    id->value = reinterpret_cast<const xmlChar *>(id + 1);
    bool failed = false;
    if (streamingMode(ctxt, doc)) {
        id->name = doc->dict != nullptr ? xmlDictLookup(doc->dict, attr->name, -1)
                                        : xmlStrdup(attr->name);
        if (id->name == nullptr && attr->name != nullptr) failed = true;
    } else {
        id->attr = attr;
    }
    if (failed) {
        freeId(id);
        ostrel2::validMemory(ctxt, "malloc failed");
        return nullptr;
    }
    id->lineno = lineOf(attr);
    // The reader's entries are never removed before the table goes (they
    // name no attribute to be removed with), so the record's own copy of
    // the value can be their key instead of a copy in the dictionary.
    const int added = id->attr == nullptr
                          ? ostrel2::hash::addKeepingKey(idTable(doc), id->value, id)
                          : xmlHashAddEntry(idTable(doc), value, id);
    if (added != 0) {
        // The first attribute keeps the value; only validation complains.
        if (ctxt != nullptr && xmlHashLookup(idTable(doc), value) != nullptr)
            ostrel2::validRaise(ctxt, attr->parent, XML_DTD_ID_REDEFINED, XML_ERR_ERROR, asChars(value),
                                nullptr, nullptr, 0, "ID %s already defined\n", asChars(value));
        freeId(id);
        return nullptr;
    }
    attr->atype = XML_ATTRIBUTE_ID;
    return id;
}

void xmlFreeIDTable(xmlHashTablePtr table) { xmlHashFree(table, idDeallocator); }

xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar *ID) {
    if (doc == nullptr || ID == nullptr || doc->ids == nullptr) return nullptr;
    auto *id = static_cast<xmlIDPtr>(xmlHashLookup(idTable(doc), ID));
    if (id == nullptr) return nullptr;
    // Streaming entries know no attribute: the document says the value exists.
    if (id->attr == nullptr) return reinterpret_cast<xmlAttrPtr>(doc);
    return id->attr;
}

int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) {
    if (attr == nullptr || attr->name == nullptr) return 0;
    if (xmlStrEqual(attr->name, asXml("id")) && attr->ns != nullptr &&
        xmlStrEqual(attr->ns->prefix, asXml("xml")))
        return 1;
    if (doc == nullptr) return 0;
    if (doc->type == XML_HTML_DOCUMENT_NODE) {
        if (xmlStrEqual(attr->name, asXml("id"))) return 1;
        return xmlStrEqual(attr->name, asXml("name")) &&
                       (elem == nullptr || xmlStrEqual(elem->name, asXml("a")))
                   ? 1
                   : 0;
    }
    if (doc->intSubset == nullptr && doc->extSubset == nullptr) return 0;
    if (elem == nullptr || elem->name == nullptr) return 0;
    constexpr size_t kRoom = 50;
    xmlChar elemLocal[kRoom];
    xmlChar attrLocal[kRoom];
    xmlChar *felem = qualifiedName(elem->name, elem->ns, elemLocal, kRoom);
    xmlChar *fattr = qualifiedName(attr->name, attr->ns, attrLocal, kRoom);
    int result = 0;
    if (felem != nullptr && fattr != nullptr) {
        xmlAttributePtr decl = attrDecl(doc, felem, fattr);
        result = decl != nullptr && decl->atype == XML_ATTRIBUTE_ID ? 1 : 0;
    }
    if (felem != elem->name && felem != elemLocal) xmlFree(felem);
    if (fattr != attr->name && fattr != attrLocal) xmlFree(fattr);
    return result;
}

int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr) {
    if (doc == nullptr || attr == nullptr) return -1;
    return removeIdOf(doc, attr);
}

xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value, xmlAttrPtr attr) {
    if (doc == nullptr || value == nullptr || attr == nullptr) return nullptr;
    if (doc->refs == nullptr) {
        doc->refs = xmlHashCreateDict(0, doc->dict);
        if (doc->refs == nullptr) {
            ostrel2::validMemory(ctxt, "xmlAddRef: Table creation failed!\n");
            return nullptr;
        }
    }
    const bool streaming = streamingMode(ctxt, doc);
    const size_t valueLen = std::strlen(asChars(value));
    const size_t nameLen = streaming && attr->name != nullptr ? std::strlen(asChars(attr->name)) : 0;
    if (valueLen > SIZE_MAX / 2 - sizeof(xmlRef) || nameLen > SIZE_MAX / 2) {
        ostrel2::validMemory(ctxt, "malloc failed");
        return nullptr;
    }

    xmlHashTablePtr table = refTable(doc);
    // Most values are new: the table is walked once for the lookup and,
    // when it misses, the addition of the list.
    bool newList = false;
    // A new list of the reader's keeps as its key the copy of the value in
    // its first entry, which stays as long as the list (the reader's
    // entries name no attribute to be removed with).
    void **slot = ostrel2::hash::lookupOrAddSlot(table, value, &newList, streaming);
    if (slot == nullptr || (!newList && *slot == nullptr)) {
        ostrel2::validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr,
                            nullptr, nullptr, 0, "xmlAddRef: Reference list insertion failed!\n");
        return nullptr;
    }
    auto *list = static_cast<xmlListPtr>(*slot);
    if (newList) {
        // The entries live in their links' blocks: the list frees them.
        list = ostrel2::listCreateOneBlock(nullptr, refCompare);
        if (list == nullptr) {
            xmlHashRemoveEntry(table, value, nullptr);
            ostrel2::validRaise(nullptr, nullptr, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr,
                                nullptr, nullptr, 0,
                                "xmlAddRef: Reference list creation failed!\n");
            return nullptr;
        }
        *slot = list;
    }
    // One block for the link, the entry and its strings (copies, so the
    // entry outlives any change of the attribute).
    const size_t room = sizeof(xmlRef) + valueLen + 1 + (streaming ? nameLen + 1 : 0);
    auto *ref = static_cast<xmlRefPtr>(ostrel2::listPushBackRoom(list, room));
    if (ref == nullptr) {
        if (newList) xmlHashRemoveEntry(table, value, refListDeallocator);
        ostrel2::validMemory(ctxt, "malloc failed");
        return nullptr;
    }
    std::memset(ref, 0, sizeof(*ref));
    auto *text = reinterpret_cast<xmlChar *>(ref + 1);
    std::memcpy(text, value, valueLen + 1);
    ref->value = text;
    if (newList && streaming) ostrel2::hash::keepSlotKey(table, slot, text);
    if (streaming) {
        if (attr->name != nullptr) {
            xmlChar *name = text + valueLen + 1;
            std::memcpy(name, attr->name, nameLen + 1);
            ref->name = name;
        }
    } else {
        ref->attr = attr;
    }
    ref->lineno = lineOf(attr);
    // The mark that lets the tree drop these entries when it frees or moves
    // the attribute; an ID attribute keeps its own.
    if (!streaming && attr->atype != XML_ATTRIBUTE_ID) attr->atype = XML_ATTRIBUTE_IDREF;
    return ref;
}

void xmlFreeRefTable(xmlHashTablePtr table) { xmlHashFree(table, refListDeallocator); }

int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) {
    if (attr == nullptr) return 0;
    if (doc == nullptr) doc = attr->doc;
    if (doc == nullptr) return 0;
    if (doc->intSubset == nullptr && doc->extSubset == nullptr) return 0;
    if (doc->type == XML_HTML_DOCUMENT_NODE || elem == nullptr) return 0;
    xmlAttributePtr decl = attrDecl(doc, elem->name, attr->name);
    return decl != nullptr &&
                   (decl->atype == XML_ATTRIBUTE_IDREF || decl->atype == XML_ATTRIBUTE_IDREFS)
               ? 1
               : 0;
}

int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr) {
    if (doc == nullptr || attr == nullptr || doc->refs == nullptr) return -1;
    xmlChar *value = attrText(doc, attr);
    if (value == nullptr) return -1;
    auto *list = static_cast<xmlListPtr>(xmlHashLookup(refTable(doc), value));
    if (list == nullptr) {
        xmlFree(value);
        return -1;
    }
    removeRefsFromList(refTable(doc), value, list, attr, false);
    xmlFree(value);
    return 0;
}

xmlListPtr xmlGetRefs(xmlDocPtr doc, const xmlChar *ID) {
    if (doc == nullptr || ID == nullptr || doc->refs == nullptr) return nullptr;
    return static_cast<xmlListPtr>(xmlHashLookup(refTable(doc), ID));
}

}  // extern "C"
