// The tree builder's document and element callbacks: the document record,
// namespace-aware elements and attributes (the XML parser's usual path),
// and the older element pair with a flat name/value list (the HTML parser,
// and the XML parser with the SAX1 option).
#include <cstdio>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>

#include "core/name_index_internal.h"
#include "parser/grammar_internal.h"
#include "sax2/sax2_internal.h"
#include <ostrel2/sax2.h>
#include "core/prelude_internal.h"
#include "tree/tree_internal.h"

namespace ostrel2::sax2 {

namespace {

// Attribute lists have no tail pointer, and the attributes of one start tag
// arrive one by one: the last one appended to the element being started is
// remembered, so that a tag with many attributes is built in linear time.
// Both start-element callbacks forget it on entry, so it never names a
// record of an earlier tag.
// (Initial-exec: every element and attribute reads them.)
thread_local xmlNode *tailElement __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local xmlAttr *tailAttr __attribute__((tls_model("initial-exec"))) = nullptr;

void forgetTail() noexcept {
    tailElement = nullptr;
    tailAttr = nullptr;
}

xmlAttr *knownTail(const xmlNode *node) noexcept { return tailElement == node ? tailAttr : nullptr; }

void rememberTail(xmlNode *node, xmlAttr *attr) noexcept {
    tailElement = node;
    tailAttr = attr;
}

using ostrel2::asXml;

constexpr char kNoDtd[] = "Validation failed: no DTD found !";

// Validation needs a document with an internal subset and a parse that is
// still well-formed.
bool validating(const xmlParserCtxt *ctxt) noexcept {
    return ctxt->validate && ctxt->wellFormed && ctxt->myDoc != nullptr &&
           ctxt->myDoc->intSubset != nullptr;
}

// Validation without any DTD cannot succeed: report it once and stop.
void checkNoDtd(xmlParserCtxt *ctxt, int code) noexcept {
    if (!ctxt->validate || ctxt->myDoc == nullptr || ctxt->myDoc->extSubset != nullptr) return;
    const xmlDtd *in = ctxt->myDoc->intSubset;
    if (in != nullptr && (in->notations != nullptr || in->elements != nullptr ||
                          in->attributes != nullptr || in->entities != nullptr))
        return;
    reportValidity(ctxt, code, kNoDtd, nullptr, nullptr);
    ctxt->validate = 0;
}

// The DTD's final checks, once per document.
void finalDtdChecks(xmlParserCtxt *ctxt) noexcept {
    if (!ctxt->validate || (ctxt->vctxt.flags & 1) != 0 || ctxt->myDoc == nullptr) return;
    const int chk = xmlValidateDtdFinal(&ctxt->vctxt, ctxt->myDoc);
    if (chk <= 0) ctxt->valid = 0;
    if (chk < 0) ctxt->wellFormed = 0;
    ctxt->valid &= xmlValidateRoot(&ctxt->vctxt, ctxt->myDoc);
    ctxt->vctxt.flags |= 1;
}

void setLine(xmlParserCtxt *ctxt, xmlNode *node) noexcept {
    if (ctxt->linenumbers && ctxt->input != nullptr) node->line = nodeLine(ctxt);
}

// Links a new element under parent (its child when parent is an element,
// else its next sibling).
void linkToParent(xmlNode *parent, xmlNode *node) noexcept {
    if (parent == nullptr) return;
    if (parent->type != XML_ELEMENT_NODE) {
        xmlAddSibling(parent, node);
        return;
    }
    // A new element of the parent's document, linked nowhere yet: appended
    // as xmlAddChild appends it, without its checks for the other cases.
    if (node->type == XML_ELEMENT_NODE && node->parent == nullptr && node->prev == nullptr &&
        node->next == nullptr && node->doc == parent->doc && node != parent) {
        node->parent = parent;
        if (parent->children == nullptr) {
            parent->children = node;
        } else {
            parent->last->next = node;
            node->prev = parent->last;
        }
        parent->last = node;
        return;
    }
    xmlAddChild(parent, node);
}

// A qualified name prefix:local, interned when the context interns names
// (then *owned is false), else on the heap; NULL on failure.
xmlChar *buildQName(xmlParserCtxt *ctxt, const xmlChar *prefix, const xmlChar *local,
                    bool *owned) noexcept {
    if (ctxt->dictNames) {
        *owned = false;
        return const_cast<xmlChar *>(xmlDictQLookup(ctxt->dict, prefix, local));
    }
    *owned = true;
    xmlChar *q = xmlStrdup(prefix);
    if (q == nullptr) return nullptr;
    q = xmlStrcat(q, asXml(":"));
    if (q == nullptr) return nullptr;
    return xmlStrcat(q, local);
}

// Registers an ID or IDREF attribute made of one text node, whose content
// is the value.
void registerIds(xmlParserCtxt *ctxt, xmlAttr *attr, bool isXmlId) noexcept {
    if (ctxt->loadsubset & XML_SKIP_IDS) return;
    const bool eligible = (!ctxt->replaceEntities && ctxt->external != 2) ||
                          (ctxt->replaceEntities && ctxt->inSubset == 0);
    if (!eligible) return;
    xmlNode *child = attr->children;
    if (child == nullptr || child->type != XML_TEXT_NODE || child->next != nullptr) return;
    const xmlChar *content = child->content;
    if (isXmlId) {
        if (xmlValidateNCName(content, 1) != 0)
            reportValidity(ctxt, XML_DTD_XMLID_VALUE,
                           "xml:id : attribute value %s is not an NCName\n", content, nullptr);
        xmlAddID(&ctxt->vctxt, ctxt->myDoc, content, attr);
    } else if (xmlIsID(ctxt->myDoc, attr->parent, attr)) {
        xmlAddID(&ctxt->vctxt, ctxt->myDoc, content, attr);
    } else if (xmlIsRef(ctxt->myDoc, attr->parent, attr)) {
        xmlAddRef(&ctxt->vctxt, ctxt->myDoc, content, attr);
    }
}

// Expands the entity references of an attribute value for validation; a
// new string or NULL.
xmlChar *expandForValidation(xmlParserCtxt *ctxt, const xmlChar *value, int len) noexcept {
    ctxt->depth++;
    xmlChar *ret = grammar::decodeEntitiesWorker(
        ctxt, value, len, XML_SUBSTITUTE_REF | ostrel2::grammar::kDecodeAttrBlanks, 0, 0, 0, 0);
    ctxt->depth--;
    return ret;
}

// Records of one kind keyed by strings, the first one added for a key kept.
// Keys compare by content, so strings that a caller did not intern are
// found too. A failed allocation leaves the table unusable and its user
// scans instead.
template <typename Traits>
class RecordTable {
public:
    using Record = typename Traits::Record;
    using Key = typename Traits::Key;

    bool ok() const noexcept { return table_.ok(); }

    Record *find(const Key &key) const noexcept {
        Record *const *s = table_.find(Traits::hash(key), [&](Record *r) {
            return Traits::equal(Traits::keyOf(r), key);
        });
        return s == nullptr ? nullptr : *s;
    }

    // Adds r unless a record of its key is there already; false when the
    // table could not grow (it is then unusable).
    bool addFirst(Record *r) noexcept {
        const Key key = Traits::keyOf(r);
        bool added = false;
        Record **s = table_.place(Traits::hash(key), [&](Record *t) {
            return Traits::equal(Traits::keyOf(t), key);
        }, &added);
        if (s == nullptr) return false;
        if (added) *s = r;
        return true;
    }

private:
    struct Slots {
        using Slot = Record *;
        static Slot emptySlot() noexcept { return nullptr; }
        static bool isEmpty(Slot s) noexcept { return s == nullptr; }
        static size_t hashOf(Slot s) noexcept { return Traits::hash(Traits::keyOf(s)); }
    };
    ostrel2::OpenTable<Slots> table_;
};

size_t hashString(const xmlChar *s, size_t h = 2166136261u) noexcept {
    for (; *s != 0; ++s) h = (h ^ *s) * 16777619u;
    return h;
}

// Namespace records by prefix; only records with a prefix go in.
struct NsByPrefix {
    using Record = xmlNs;
    using Key = const xmlChar *;
    static Key keyOf(const xmlNs *ns) noexcept { return ns->prefix; }
    static size_t hash(Key k) noexcept {
        size_t h = hashString(k);
        return h ^ (h >> 15);
    }
    static bool equal(Key a, Key b) noexcept { return xmlStrEqual(a, b) != 0; }
};
using NsTable = RecordTable<NsByPrefix>;

// Attributes by local name and namespace name; only attributes in a
// namespace with a name go in.
struct AttrByName {
    using Record = xmlAttr;
    struct Key {
        const xmlChar *name;
        const xmlChar *href;
    };
    static Key keyOf(const xmlAttr *a) noexcept { return Key{a->name, a->ns->href}; }
    static size_t hash(const Key &k) noexcept {
        size_t h = hashString(k.href, hashString(k.name) * 31u + 1u);
        return h ^ (h >> 15);
    }
    static bool equal(const Key &a, const Key &b) noexcept {
        return xmlStrEqual(a.name, b.name) && xmlStrEqual(a.href, b.href);
    }
};
using AttrTable = RecordTable<AttrByName>;

// Whether xmlSearchNs takes this record for prefix: a bound declaration
// (one made for an undeclared prefix has no URI) of that very prefix.
bool bindsPrefix(const xmlNs *ns, const xmlChar *prefix) noexcept {
    return ns->href != nullptr && ns->prefix != nullptr && xmlStrEqual(ns->prefix, prefix);
}

bool isEntityBoundary(const xmlNode *node) noexcept {
    return node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_NODE ||
           node->type == XML_ENTITY_DECL;
}

// The namespaces that the attributes of one start tag see: the element's
// own declarations, then its ancestors', with exactly the answer that
// xmlSearchNs gives from the element. A tag that declares or looks up many
// prefixes would make that search quadratic, since it walks the
// declaration lists from their start for every attribute; past a few
// declarations (or outer lookups) the answers come from tables built once
// per tag instead. Declarations that the tag adds after the first lookup
// are announced through declared().
class TagNsScope {
public:
    // With ctxt, the ancestors' part comes from the parse's table
    // (searchNsFrom).
    // (records as for newRecordIn.)
    TagNsScope(xmlDoc *doc, xmlNode *elem, xmlParserCtxt *ctxt = nullptr,
               ParseRecords *records = nullptr) noexcept
        : doc_(doc), elem_(elem), ctxt_(ctxt), records_(records) {}

    // prefix is not NULL.
    xmlNs *find(const xmlChar *prefix) noexcept {
        // The xml prefix is bound by the document, which may have to make
        // its record first.
        if (isXmlPrefix(prefix)) return xmlSearchNs(doc_, elem_, prefix);
        bool found = false;
        xmlNs *ns = findOwn(prefix, &found);
        if (found) return ns;
        return findOuter(prefix);
    }

    // ns was just appended to the element's declarations.
    void declared(xmlNs *ns) noexcept {
        if (ownState_ == OwnState::kUnknown) return;  // counted at the first lookup
        ownCount_++;
        if (ownState_ == OwnState::kTable) {
            if (ns->href != nullptr && ns->prefix != nullptr && !own_.addFirst(ns))
                ownState_ = OwnState::kScanOnly;
        } else if (ownState_ == OwnState::kScan && ownCount_ > kNameIndexLinearLimit) {
            buildOwn();
        }
    }

private:
    void buildOwn() noexcept {
        ownState_ = OwnState::kTable;
        for (xmlNs *ns = elem_->nsDef; ns != nullptr; ns = ns->next) {
            if (ns->href == nullptr || ns->prefix == nullptr) continue;
            if (!own_.addFirst(ns)) {
                ownState_ = OwnState::kScanOnly;
                return;
            }
        }
    }

    xmlNs *findOwn(const xmlChar *prefix, bool *found) noexcept {
        if (ownState_ == OwnState::kUnknown) {
            for (xmlNs *ns = elem_->nsDef; ns != nullptr; ns = ns->next) ownCount_++;
            ownState_ = OwnState::kScan;
            if (ownCount_ > kNameIndexLinearLimit) buildOwn();
        }
        if (ownState_ == OwnState::kTable) {
            xmlNs *ns = own_.find(prefix);
            *found = ns != nullptr;
            return ns;
        }
        for (xmlNs *ns = elem_->nsDef; ns != nullptr; ns = ns->next) {
            if (bindsPrefix(ns, prefix)) {
                *found = true;
                return ns;
            }
        }
        return nullptr;
    }

    // The ancestors' part of xmlSearchNs: each element's declarations, then
    // the namespace it is in; an entity boundary ends the search.
    xmlNs *findOuter(const xmlChar *prefix) noexcept {
        if (ctxt_ != nullptr) return searchNsIn(ctxt_, records_, elem_->parent, prefix, true);
        if (outerState_ == OuterState::kScan && ++outerScans_ > kNameIndexLinearLimit) {
            outerState_ = buildOuter() ? OuterState::kTable : OuterState::kScanOnly;
        }
        if (outerState_ == OuterState::kTable) return outer_.find(prefix);
        for (xmlNode *cur = elem_->parent; cur != nullptr; cur = cur->parent) {
            if (isEntityBoundary(cur)) return nullptr;
            if (cur->type != XML_ELEMENT_NODE) continue;
            for (xmlNs *ns = cur->nsDef; ns != nullptr; ns = ns->next)
                if (bindsPrefix(ns, prefix)) return ns;
            if (cur->ns != nullptr && bindsPrefix(cur->ns, prefix)) return cur->ns;
        }
        return nullptr;
    }

    // Records are added in the order the scan visits them, so the first one
    // kept for a prefix is the one the scan would find.
    bool buildOuter() noexcept {
        for (xmlNode *cur = elem_->parent; cur != nullptr; cur = cur->parent) {
            if (isEntityBoundary(cur)) break;
            if (cur->type != XML_ELEMENT_NODE) continue;
            for (xmlNs *ns = cur->nsDef; ns != nullptr; ns = ns->next)
                if (ns->href != nullptr && ns->prefix != nullptr && !outer_.addFirst(ns)) return false;
            xmlNs *ns = cur->ns;
            if (ns != nullptr && ns->href != nullptr && ns->prefix != nullptr && !outer_.addFirst(ns))
                return false;
        }
        return true;
    }

    enum class OwnState { kUnknown, kScan, kTable, kScanOnly };
    enum class OuterState { kScan, kTable, kScanOnly };

    xmlDoc *doc_;
    xmlNode *elem_;
    xmlParserCtxt *ctxt_;
    ParseRecords *records_;
    OwnState ownState_ = OwnState::kUnknown;
    int ownCount_ = 0;
    NsTable own_;
    OuterState outerState_ = OuterState::kScan;
    int outerScans_ = 0;
    NsTable outer_;
};

// What the older path keeps while it builds one start tag, whose element
// is new: the namespace scope of its attributes, its declarations (to
// refuse a second one of a prefix, as xmlNewNs does, without walking the
// list) and its attributes in a namespace (for the redefinition check).
class OlderTag {
public:
    OlderTag(xmlDoc *doc, xmlNode *elem) noexcept : elem_(elem), scope_(doc, elem) {}

    TagNsScope &scope() noexcept { return scope_; }

    // xmlNewNs(elem, href, prefix): NULL for a prefix declared already.
    xmlNs *declare(const xmlChar *href, const xmlChar *prefix) noexcept {
        if (isDeclared(prefix)) return nullptr;
        xmlNs *ns = xmlNewNs(nullptr, href, prefix);
        if (ns == nullptr) return nullptr;
        if (lastDecl_ == nullptr) {
            lastDecl_ = elem_->nsDef;
            while (lastDecl_ != nullptr && lastDecl_->next != nullptr) lastDecl_ = lastDecl_->next;
        }
        if (lastDecl_ == nullptr)
            elem_->nsDef = ns;
        else
            lastDecl_->next = ns;
        lastDecl_ = ns;
        noteDecl(ns);
        scope_.declared(ns);
        return ns;
    }

    // Whether an attribute of the element has this local name and a
    // namespace of this name.
    bool hasAttr(const xmlChar *name, const xmlChar *href) noexcept {
        if (attrsIndexed_) return attrs_.find(AttrByName::Key{name, href}) != nullptr;
        int n = 0;
        for (xmlAttr *prop = elem_->properties; prop != nullptr; prop = prop->next, n++)
            if (xmlStrEqual(name, prop->name) && prop->ns != nullptr && xmlStrEqual(href, prop->ns->href))
                return true;
        if (n > kNameIndexLinearLimit && attrs_.ok()) {
            attrsIndexed_ = true;
            for (xmlAttr *prop = elem_->properties; prop != nullptr && attrsIndexed_; prop = prop->next)
                if (prop->ns != nullptr && prop->ns->href != nullptr && !attrs_.addFirst(prop))
                    attrsIndexed_ = false;
        }
        return false;
    }

    // attr was just appended to the element's attributes.
    void added(xmlAttr *attr) noexcept {
        if (!attrsIndexed_ || attr->ns == nullptr || attr->ns->href == nullptr) return;
        if (!attrs_.addFirst(attr)) attrsIndexed_ = false;
    }

private:
    bool isDeclared(const xmlChar *prefix) noexcept {
        if (prefix == nullptr) return defaultDeclared_ || scanDeclared(prefix);
        if (declsIndexed_) return declared_.find(prefix) != nullptr;
        return scanDeclared(prefix);
    }

    bool scanDeclared(const xmlChar *prefix) const noexcept {
        for (const xmlNs *ns = elem_->nsDef; ns != nullptr; ns = ns->next)
            if (ns->prefix == nullptr ? prefix == nullptr : xmlStrEqual(ns->prefix, prefix))
                return true;
        return false;
    }

    void noteDecl(xmlNs *ns) noexcept {
        if (ns->prefix == nullptr) {
            defaultDeclared_ = true;
            return;
        }
        if (declsIndexed_) {
            if (!declared_.addFirst(ns)) declsIndexed_ = false;
            return;
        }
        if (++decls_ <= kNameIndexLinearLimit || !declared_.ok()) return;
        declsIndexed_ = true;
        for (xmlNs *d = elem_->nsDef; d != nullptr && declsIndexed_; d = d->next)
            if (d->prefix != nullptr && !declared_.addFirst(d)) declsIndexed_ = false;
    }

    xmlNode *elem_;
    TagNsScope scope_;
    xmlNs *lastDecl_ = nullptr;
    bool defaultDeclared_ = false;
    int decls_ = 0;
    bool declsIndexed_ = false;
    NsTable declared_;
    bool attrsIndexed_ = false;
    AttrTable attrs_;
};

// One attribute of the namespace-aware path.
void attributeNs(xmlParserCtxt *ctxt, ParseRecords *records, TagNsScope &scope,
                 const xmlChar *localname, const xmlChar *prefix, const xmlChar *value,
                 const xmlChar *valueend) noexcept {
    xmlNs *ns = nullptr;
    if (prefix != nullptr) ns = scope.find(prefix);

    xmlAttr *ret = nullptr;
    if (ctxt->freeAttrs != nullptr) {
        ret = ctxt->freeAttrs;
        ctxt->freeAttrs = ret->next;
        ctxt->freeAttrsNr--;
        ostrel2::tree::clearNodeRecord(ret, sizeof(*ret));
    } else {
        ret = static_cast<xmlAttr *>(newRecordIn(records, ctxt, sizeof(xmlAttr)));
    }
    if (ret != nullptr) {
        ret->type = XML_ATTRIBUTE_NODE;
        ret->parent = ctxt->node;
        // The element's document, which a fragment's elements take from
        // the document the fragment is for.
        ret->doc = ctxt->node->doc;
        ret->ns = ns;
        ret->name = ctxt->dictNames ? localname : xmlStrdup(localname);
        if (ret->name == nullptr) {
            ostrel2::tree::releaseNodeRecord(ret);
            xmlErrMemory(ctxt, "xmlSAX2AttributeNs");
            return;
        }
        xmlAttr *last = knownTail(ctxt->node);
        if (last == nullptr) last = ctxt->node->properties;
        if (last == nullptr) {
            ctxt->node->properties = ret;
        } else {
            while (last->next != nullptr) last = last->next;
            last->next = ret;
            ret->prev = last;
        }
        ostrel2::registerNode(ret);
    }
    if (ret == nullptr) {
        xmlErrMemory(ctxt, "xmlSAX2AttributeNs");
        return;
    }
    rememberTail(ctxt->node, ret);

    const int len = static_cast<int>(valueend - value);
    // The value NUL-terminated, when the one text child holds exactly its
    // bytes: validation reads it there instead of from a copy.
    const xmlChar *terminated = nullptr;
    if (!ctxt->replaceEntities && !ctxt->html) {
        if (*valueend != 0) {
            // Raw text from the input: no references in it.
            xmlNode *tmp = textNodeIn(ctxt, records, value, len);
            ret->children = tmp;
            ret->last = tmp;
            if (tmp != nullptr) {
                tmp->doc = ret->doc;
                tmp->parent = reinterpret_cast<xmlNode *>(ret);
                terminated = tmp->content;
            }
        } else if (valueend > value) {
            // The parser copied the value because it holds references.
            ret->children = xmlStringLenGetNodeList(ctxt->myDoc, value, len);
            for (xmlNode *c = ret->children; c != nullptr; c = c->next) {
                c->parent = reinterpret_cast<xmlNode *>(ret);
                c->doc = ret->doc;
                if (c->next == nullptr) ret->last = c;
            }
        }
    } else if (value != nullptr) {
        xmlNode *tmp = textNodeIn(ctxt, records, value, len);
        ret->children = tmp;
        ret->last = tmp;
        if (tmp != nullptr) {
            tmp->doc = ret->doc;
            tmp->parent = reinterpret_cast<xmlNode *>(ret);
            terminated = tmp->content;
        }
    }

    if (!ctxt->html && validating(ctxt)) {
        xmlChar *dup = nullptr;
        if (!ctxt->replaceEntities) {
            bool hasRef = std::memchr(value, '&', static_cast<std::size_t>(len)) != nullptr;
            if (hasRef) dup = expandForValidation(ctxt, value, len);
            if (dup != nullptr && ctxt->attsSpecial != nullptr) {
                char fn[50];
                xmlChar *full = nullptr;
                bool heap = false;
                if (prefix == nullptr) {
                    full = const_cast<xmlChar *>(localname);
                } else if (std::snprintf(fn, sizeof(fn), "%s:%s", reinterpret_cast<const char *>(prefix),
                                         reinterpret_cast<const char *>(localname)) <
                           static_cast<int>(sizeof(fn))) {
                    full = reinterpret_cast<xmlChar *>(fn);
                } else {
                    bool owned = true;
                    full = buildQName(ctxt, prefix, localname, &owned);
                    heap = owned;
                }
                if (full != nullptr) {
                    ctxt->vctxt.valid = 1;
                    xmlChar *nvalnorm = xmlValidCtxtNormalizeAttributeValue(
                        &ctxt->vctxt, ctxt->myDoc, ctxt->node, full, dup);
                    if (ctxt->vctxt.valid != 1) ctxt->valid = 0;
                    if (heap) xmlFree(full);
                    if (nvalnorm != nullptr) {
                        xmlFree(dup);
                        dup = nvalnorm;
                    }
                }
            }
            if (dup == nullptr) {
                if (*valueend == 0 || terminated != nullptr) {
                    ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                           ret, *valueend == 0 ? value : terminated);
                } else {
                    dup = xmlStrndup(value, len);
                    ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                           ret, dup);
                }
            } else {
                ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node, ret,
                                                       dup);
            }
        } else if (terminated != nullptr) {
            ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node, ret,
                                                   terminated);
        } else {
            dup = xmlStrndup(value, len);
            ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node, ret, dup);
        }
        if (dup != nullptr) xmlFree(dup);
        return;
    }

    // Without a DTD, the only ID of an XML document is xml:id, and nothing
    // is a reference: an attribute not named "id" in some namespace has
    // nothing to ask.
    const xmlDoc *doc = ctxt->myDoc;
    if (doc != nullptr && doc->intSubset == nullptr && doc->extSubset == nullptr &&
        doc->type == XML_DOCUMENT_NODE &&
        (ns == nullptr || localname[0] != 'i' || localname[1] != 'd' || localname[2] != 0))
        return;
    const bool isXmlId = prefix != nullptr && prefix == ctxt->str_xml &&
                         localname[0] == 'i' && localname[1] == 'd' && localname[2] == 0;
    // The value's one text child holds the value's bytes NUL-terminated: the
    // registration reads them there rather than from a copy made for every
    // attribute of the document, ID or not.
    if (isXmlId || !(ctxt->loadsubset & XML_SKIP_IDS)) registerIds(ctxt, ret, isXmlId);
}

// One attribute (or namespace declaration) of the older path.
void addAttribute(xmlParserCtxt *ctxt, OlderTag &tag, const xmlChar *fullname,
                  const xmlChar *value, const xmlChar *prefix) noexcept {
    xmlChar *name = nullptr;
    xmlChar *ns = nullptr;
    if (ctxt->html) {
        name = xmlStrdup(fullname);
    } else {
        name = xmlSplitQName(ctxt, fullname, &ns);
        if (name != nullptr && name[0] == 0) {
            if (xmlStrEqual(ns, asXml("xmlns")))
                reportNsError(ctxt, XML_ERR_NS_DECL_ERROR, "invalid namespace declaration '%s'\n",
                              fullname, nullptr);
            else
                reportNsWarning(ctxt, XML_WAR_NS_COLUMN,
                                "Avoid attribute ending with ':' like '%s'\n", fullname, nullptr);
            if (ns != nullptr) xmlFree(ns);
            ns = nullptr;
            xmlFree(name);
            name = xmlStrdup(fullname);
        }
    }
    if (name == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2StartElement");
        if (ns != nullptr) xmlFree(ns);
        return;
    }

    xmlChar *nval = nullptr;
    if (ctxt->html && value == nullptr && htmlIsBooleanAttr(fullname)) {
        nval = xmlStrdup(fullname);
        value = nval;
    } else if (!ctxt->html && ctxt->myDoc != nullptr && value != nullptr) {
        ctxt->vctxt.valid = 1;
        nval = xmlValidCtxtNormalizeAttributeValue(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                   fullname, value);
        if (ctxt->vctxt.valid != 1) ctxt->valid = 0;
        if (nval != nullptr) value = nval;
    }

    // Namespace declarations.
    const bool isDefaultDecl = !ctxt->html && ns == nullptr && xmlStrEqual(name, asXml("xmlns"));
    const bool isPrefixDecl = !ctxt->html && ns != nullptr && xmlStrEqual(ns, asXml("xmlns"));
    if (isDefaultDecl || isPrefixDecl) {
        xmlChar *val = nullptr;
        if (!ctxt->replaceEntities) {
            val = expandForValidation(ctxt, value, xmlStrlen(value));
            if (val == nullptr) {
                reportNoMemory(ctxt, "xmlSAX2StartElement");
                if (nval != nullptr) xmlFree(nval);
                xmlFree(name);
                if (ns != nullptr) xmlFree(ns);
                return;
            }
        } else {
            val = const_cast<xmlChar *>(value);
        }
        if (isDefaultDecl) {
            if (val[0] != 0) {
                xmlURI *uri = xmlParseURI(reinterpret_cast<const char *>(val));
                if (uri == nullptr) {
                    if (ctxt->sax != nullptr && ctxt->sax->warning != nullptr)
                        ctxt->sax->warning(ctxt->userData, "xmlns: %s not a valid URI\n", val);
                } else {
                    if (uri->scheme == nullptr && ctxt->sax != nullptr &&
                        ctxt->sax->warning != nullptr)
                        ctxt->sax->warning(ctxt->userData, "xmlns: URI %s is not absolute\n", val);
                    xmlFreeURI(uri);
                }
            }
            xmlNs *decl = tag.declare(val, nullptr);
            if (decl != nullptr && validating(ctxt))
                ctxt->valid &= xmlValidateOneNamespace(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                       prefix, decl, val);
        } else {
            if (val[0] == 0) {
                reportNsError(ctxt, XML_NS_ERR_EMPTY, "Empty namespace name for prefix %s\n",
                              name, nullptr);
            } else if (ctxt->pedantic) {
                xmlURI *uri = xmlParseURI(reinterpret_cast<const char *>(val));
                if (uri == nullptr) {
                    reportNsWarning(ctxt, XML_WAR_NS_URI, "xmlns:%s: %s not a valid URI\n", name,
                                    val);
                } else {
                    if (uri->scheme == nullptr)
                        reportNsWarning(ctxt, XML_WAR_NS_URI_RELATIVE,
                                        "xmlns:%s: URI %s is not absolute\n", name, val);
                    xmlFreeURI(uri);
                }
            }
            xmlNs *decl = tag.declare(val, name);
            if (decl != nullptr && validating(ctxt))
                ctxt->valid &= xmlValidateOneNamespace(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                       prefix, decl, value);
        }
        if (val != value) xmlFree(val);
        xmlFree(name);
        if (ns != nullptr) xmlFree(ns);
        if (nval != nullptr) xmlFree(nval);
        return;
    }

    xmlNs *namespc = nullptr;
    if (ns != nullptr) {
        namespc = tag.scope().find(ns);
        if (namespc == nullptr) {
            reportNsError(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                          "Namespace prefix %s of attribute %s is not defined\n", ns, name);
        } else if (tag.hasAttr(name, namespc->href)) {
            // An attribute of that name in that namespace (through this or
            // another prefix) is there already.
            reportNsError(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s in %s redefined\n",
                          name, namespc->href);
            ctxt->wellFormed = 0;
            if (ctxt->recovery == 0) ctxt->disableSAX = 1;
            xmlFree(name);
            xmlFree(ns);
            if (nval != nullptr) xmlFree(nval);
            return;
        }
    }

    xmlAttr *ret = ostrel2::newPropAfter(ctxt->node, knownTail(ctxt->node), namespc, name, true);
    name = nullptr;
    if (ret != nullptr) {
        rememberTail(ctxt->node, ret);
        tag.added(ret);
    }
    if (ret != nullptr) {
        if (!ctxt->replaceEntities && !ctxt->html) {
            ret->children = xmlStringGetNodeList(ctxt->myDoc, value);
            for (xmlNode *c = ret->children; c != nullptr; c = c->next) {
                c->parent = reinterpret_cast<xmlNode *>(ret);
                if (c->next == nullptr) ret->last = c;
            }
        } else if (value != nullptr) {
            ret->children = xmlNewDocText(ctxt->myDoc, value);
            ret->last = ret->children;
            if (ret->children != nullptr) ret->children->parent = reinterpret_cast<xmlNode *>(ret);
        }
    }

    if (ret != nullptr && !ctxt->html && validating(ctxt)) {
        if (!ctxt->replaceEntities) {
            xmlChar *val = expandForValidation(ctxt, value, xmlStrlen(value));
            if (val == nullptr) {
                ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                       ret, value);
            } else {
                xmlChar *nv = xmlValidNormalizeAttributeValue(ctxt->myDoc, ctxt->node, fullname, val);
                if (nv != nullptr) {
                    xmlFree(val);
                    val = nv;
                }
                ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node,
                                                       ret, val);
                xmlFree(val);
            }
        } else {
            ctxt->valid &= xmlValidateOneAttribute(&ctxt->vctxt, ctxt->myDoc, ctxt->node, ret,
                                                   value);
        }
    } else if (ret != nullptr) {
        registerIds(ctxt, ret, xmlStrEqual(fullname, asXml("xml:id")) != 0);
    }
    if (nval != nullptr) xmlFree(nval);
    if (ns != nullptr) xmlFree(ns);
}

// Adds the attributes an element declaration defaults (older path).
void processDefaults(xmlParserCtxt *ctxt, OlderTag &tag, xmlElement *elemDecl,
                     const xmlChar **atts, const xmlChar *prefix) noexcept {
    xmlDoc *doc = ctxt->myDoc;
    if (doc->standalone == 1 && doc->extSubset != nullptr && ctxt->validate) {
        for (xmlAttribute *attr = elemDecl->attributes; attr != nullptr; attr = attr->nexth) {
            if (attr->defaultValue == nullptr ||
                xmlGetDtdQAttrDesc(doc->extSubset, attr->elem, attr->name, attr->prefix) != attr ||
                xmlGetDtdQAttrDesc(doc->intSubset, attr->elem, attr->name, attr->prefix) != nullptr)
                continue;
            xmlChar *full = attr->prefix != nullptr ? xmlStrdup(attr->prefix) : xmlStrdup(attr->name);
            if (attr->prefix != nullptr && full != nullptr) {
                full = xmlStrcat(full, asXml(":"));
                if (full != nullptr) full = xmlStrcat(full, attr->name);
            }
            if (full == nullptr) {
                reportNoMemory(ctxt, "xmlSAX2StartElement");
                return;
            }
            bool present = false;
            for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
                if (xmlStrEqual(atts[i], full)) present = true;
            if (!present)
                reportValidity(ctxt, XML_DTD_STANDALONE_DEFINED,
                               "standalone: attribute %s on %s defaulted from external subset\n",
                               full, attr->elem);
            xmlFree(full);
        }
    }
    for (xmlAttribute *attr = elemDecl->attributes; attr != nullptr; attr = attr->nexth) {
        if (attr->defaultValue == nullptr) continue;
        const bool nsDecl = (attr->prefix == nullptr && xmlStrEqual(attr->name, asXml("xmlns"))) ||
                            xmlStrEqual(attr->prefix, asXml("xmlns"));
        if (!nsDecl && !(ctxt->loadsubset & XML_COMPLETE_ATTRS)) continue;
        xmlAttribute *tst = xmlGetDtdQAttrDesc(doc->intSubset, attr->elem, attr->name, attr->prefix);
        if (tst != nullptr && tst != attr) continue;
        xmlChar fn[50];
        xmlChar *full = xmlBuildQName(attr->name, attr->prefix, fn, 50);
        if (full == nullptr) {
            reportNoMemory(ctxt, "xmlSAX2StartElement");
            return;
        }
        bool present = false;
        for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
            if (xmlStrEqual(atts[i], full)) present = true;
        if (!present) addAttribute(ctxt, tag, full, attr->defaultValue, prefix);
        if (full != fn && full != attr->name) xmlFree(full);
    }
}

// The end of an element, for both element callbacks: its text settled,
// its content validated when asked, the node stack popped.
void finishElement(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr) return;
    settleText(ctxt);
    ctxt->nodemem = -1;
    if (ctxt->validate && ctxt->wellFormed && ctxt->myDoc != nullptr &&
        ctxt->myDoc->intSubset != nullptr)
        ctxt->valid &= xmlValidateOneElement(&ctxt->vctxt, ctxt->myDoc, ctxt->node);
    endNsScope(ctxt);
    if (ctxt->node != nullptr && ctxt->node->nsDef != nullptr) bindingsChanged(ctxt);
    nodePop(ctxt);
}

// The searches of a new element that declares namespaces see its parent's
// declarations; those below it see its own too: the kept answers go once
// its own searches are done, whichever way the callback leaves.
class DeclaringElement {
public:
    DeclaringElement(xmlParserCtxt *ctxt, bool declares) noexcept
        : ctxt_(declares ? ctxt : nullptr) {}
    DeclaringElement(const DeclaringElement &) = delete;
    DeclaringElement &operator=(const DeclaringElement &) = delete;
    ~DeclaringElement() {
        if (ctxt_ != nullptr) bindingsChanged(ctxt_);
    }

private:
    xmlParserCtxt *ctxt_;
};

}  // namespace

}  // namespace ostrel2::sax2

using namespace ostrel2::sax2;

extern "C" {

void xmlSAX2StartDocument(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    xmlDoc *doc = nullptr;
    if (ctxt->html) {
        if (ctxt->myDoc == nullptr) ctxt->myDoc = htmlNewDocNoDtD(nullptr, nullptr);
        if (ctxt->myDoc == nullptr) {
            reportNoMemory(ctxt, "xmlSAX2StartDocument");
            return;
        }
        ctxt->myDoc->properties = XML_DOC_HTML;
        ctxt->myDoc->parseFlags = ctxt->options;
        doc = ctxt->myDoc;
    } else {
        doc = ctxt->myDoc = xmlNewDoc(ctxt->version);
        if (doc == nullptr) {
            reportNoMemory(ctxt, "xmlSAX2StartDocument");
            return;
        }
        doc->properties = (ctxt->options & XML_PARSE_OLD10) ? XML_DOC_OLD10 : 0;
        doc->parseFlags = ctxt->options;
        doc->encoding = ctxt->encoding != nullptr ? xmlStrdup(ctxt->encoding) : nullptr;
        doc->standalone = ctxt->standalone;
        if (ctxt->dictNames && ctxt->dict != nullptr) {
            doc->dict = ctxt->dict;
            xmlDictReference(doc->dict);
        }
    }
    if (doc->URL == nullptr && ctxt->input != nullptr && ctxt->input->filename != nullptr) {
        doc->URL = xmlPathToURI(reinterpret_cast<const xmlChar *>(ctxt->input->filename));
        if (doc->URL == nullptr) reportNoMemory(ctxt, "xmlSAX2StartDocument");
    }
}

void xmlSAX2EndDocument(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    dropNsScope(ctxt);
    closeRecords(ctxt);
    xmlDoc *doc = ctxt->myDoc;
    if (ctxt->validate && ctxt->wellFormed && doc != nullptr && doc->intSubset != nullptr)
        ctxt->valid &= xmlValidateDocumentFinal(&ctxt->vctxt, doc);
    if (doc == nullptr) return;
    if (ctxt->encoding != nullptr && doc->encoding == nullptr) {
        // The document takes the context's name over; a name the context's
        // dictionary owns is copied instead, since the document outlives it.
        if (ctxt->dict != nullptr && xmlDictOwns(ctxt->dict, ctxt->encoding)) {
            doc->encoding = xmlStrdup(ctxt->encoding);
            if (doc->encoding == nullptr) reportNoMemory(ctxt, "xmlSAX2EndDocument");
        } else {
            doc->encoding = ctxt->encoding;
        }
        ctxt->encoding = nullptr;
    }
    if (ctxt->inputTab != nullptr && ctxt->inputNr > 0 && ctxt->inputTab[0] != nullptr &&
        ctxt->inputTab[0]->encoding != nullptr && doc->encoding == nullptr) {
        doc->encoding = xmlStrdup(ctxt->inputTab[0]->encoding);
        if (doc->encoding == nullptr) reportNoMemory(ctxt, "xmlSAX2EndDocument");
    }
    if (ctxt->charset != 0 && doc->charset == 0) doc->charset = ctxt->charset;
}

void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                           const xmlChar *URI, int nb_namespaces, const xmlChar **namespaces,
                           int nb_attributes, int nb_defaulted, const xmlChar **attributes) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || localname == nullptr) return;
    forgetTail();
    xmlNode *parent = ctxt->node;
    // With neither a document nor an open element the new element would
    // belong to nothing and never be freed.
    if (parent == nullptr && ctxt->myDoc == nullptr) return;
    checkNoDtd(ctxt, XML_DTD_NO_DTD);

    xmlChar *lname = nullptr;
    if (prefix != nullptr && URI == nullptr) {
        if (ctxt->dictNames) {
            const xmlChar *full = xmlDictQLookup(ctxt->dict, prefix, localname);
            if (full != nullptr) localname = full;
        } else {
            bool owned = true;
            lname = buildQName(ctxt, prefix, localname, &owned);
        }
    }

    // The records of the parse, looked up once for the element, its
    // attributes and their values (nothing in between releases them); NULL
    // before the first record of a parse, where each takes the slow way.
    ParseRecords *const records = lastParseRecords(ctxt);
    xmlNode *ret = takeRecycledNode(ctxt);
    if (ret == nullptr) ret = static_cast<xmlNode *>(newRecordIn(records, ctxt, sizeof(xmlNode)));
    if (ret != nullptr) {
        ret->type = XML_ELEMENT_NODE;
        ret->doc = ctxt->myDoc;
        if (ctxt->dictNames)
            ret->name = localname;
        else
            ret->name = lname != nullptr ? lname : xmlStrdup(localname);
        lname = nullptr;
        if (ret->name == nullptr) {
            ostrel2::tree::releaseNodeRecord(ret);
            reportNoMemory(ctxt, "xmlSAX2StartElementNs");
            return;
        }
        ostrel2::registerNode(ret);
    } else if (ctxt->dictNames) {
        ret = xmlNewDocNodeEatName(ctxt->myDoc, nullptr, const_cast<xmlChar *>(localname),
                                   nullptr);
    } else if (lname != nullptr) {
        ret = xmlNewDocNodeEatName(ctxt->myDoc, nullptr, lname, nullptr);
        lname = nullptr;
    } else {
        ret = xmlNewDocNode(ctxt->myDoc, nullptr, localname, nullptr);
    }
    if (ret == nullptr) {
        reportNoMemory(ctxt, "xmlSAX2StartElementNs");
        return;
    }
    setLine(ctxt, ret);
    if (parent == nullptr && ctxt->myDoc != nullptr)
        xmlAddChild(reinterpret_cast<xmlNode *>(ctxt->myDoc), ret);

    // Namespace declarations, chained in order on the element.
    xmlNs *lastDecl = nullptr;
    for (int i = 0, j = 0; i < nb_namespaces; ++i) {
        const xmlChar *pref = namespaces[j++];
        const xmlChar *uri = namespaces[j++];
        xmlNs *ns = xmlNewNs(nullptr, uri, pref);
        if (ns == nullptr) {
            // Only the fixed binding of "xml" is refused for what it is;
            // any other refusal is a lost declaration.
            if (!xmlStrEqual(pref, asXml("xml")) || !xmlStrEqual(uri, XML_XML_NAMESPACE))
                reportNoMemory(ctxt, "xmlSAX2StartElementNs");
            continue;
        }
        if (lastDecl == nullptr)
            ret->nsDef = ns;
        else
            lastDecl->next = ns;
        lastDecl = ns;
        if (URI != nullptr && prefix == pref) ret->ns = ns;
        if (!ctxt->html && validating(ctxt))
            ctxt->valid &= xmlValidateOneNamespace(&ctxt->vctxt, ctxt->myDoc, ret, prefix, ns, uri);
    }

    const DeclaringElement declaring(ctxt, ret->nsDef != nullptr);
    settleText(ctxt);
    ctxt->nodemem = -1;
    if (nodePush(ctxt, ret) < 0) {
        xmlUnlinkNode(ret);
        xmlFreeNode(ret);
        return;
    }
    if (parent != nullptr) linkToParent(parent, ret);

    if (nb_defaulted != 0 && (ctxt->loadsubset & XML_COMPLETE_ATTRS) == 0)
        nb_attributes -= nb_defaulted;

    if (URI != nullptr && ret->ns == nullptr) {
        ret->ns = searchNsIn(ctxt, records, parent, prefix, false);
        if (ret->ns == nullptr && xmlStrEqual(prefix, asXml("xml")))
            ret->ns = xmlSearchNs(ctxt->myDoc, ret, prefix);
        if (ret->ns == nullptr) {
            ret->ns = xmlNewNs(ret, nullptr, prefix);
            if (ret->ns == nullptr) {
                reportNoMemory(ctxt, "xmlSAX2StartElementNs");
                return;
            }
            if (prefix != nullptr)
                reportNsWarning(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                                "Namespace prefix %s was not found\n", prefix, nullptr);
            else
                reportNsWarning(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                                "Namespace default prefix was not found\n", nullptr, nullptr);
        }
    }

    TagNsScope scope(ctxt->myDoc, ctxt->node, ctxt, records);
    for (int i = 0, j = 0; i < nb_attributes; ++i, j += 5) {
        const xmlChar *aname = attributes[j];
        const xmlChar *apref = attributes[j + 1];
        if (apref != nullptr && attributes[j + 2] == nullptr) {
            if (ctxt->dictNames) {
                const xmlChar *full = xmlDictQLookup(ctxt->dict, apref, aname);
                if (full != nullptr) {
                    attributeNs(ctxt, records, scope, full, nullptr, attributes[j + 3], attributes[j + 4]);
                    continue;
                }
            } else {
                bool owned = true;
                xmlChar *full = buildQName(ctxt, apref, aname, &owned);
                if (full != nullptr) {
                    attributeNs(ctxt, records, scope, full, nullptr, attributes[j + 3], attributes[j + 4]);
                    xmlFree(full);
                    continue;
                }
            }
            // The attribute still goes through with its parts, but the tree
            // now names it by its local name alone: that is a memory
            // failure, not a silent rename.
            xmlErrMemory(ctxt, "xmlSAX2StartElementNs");
        }
        attributeNs(ctxt, records, scope, aname, apref, attributes[j + 3], attributes[j + 4]);
    }

    finalDtdChecks(ctxt);
}

void xmlSAX2EndElementNs(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
    finishElement(static_cast<xmlParserCtxt *>(ctx));
}

void xmlSAX2StartElement(void *ctx, const xmlChar *fullname, const xmlChar **atts) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || fullname == nullptr || ctxt->myDoc == nullptr) return;
    forgetTail();
    xmlNode *parent = ctxt->node;
    checkNoDtd(ctxt, XML_ERR_NO_DTD);

    xmlChar *prefix = nullptr;
    xmlChar *name = nullptr;
    if (ctxt->html) {
        name = xmlStrdup(fullname);
    } else {
        name = xmlSplitQName(ctxt, fullname, &prefix);
    }
    xmlNode *ret = name != nullptr ? xmlNewDocNodeEatName(ctxt->myDoc, nullptr, name, nullptr)
                                   : nullptr;
    if (ret == nullptr) {
        if (prefix != nullptr) xmlFree(prefix);
        reportNoMemory(ctxt, "xmlSAX2StartElement");
        return;
    }
    if (ctxt->myDoc->children == nullptr)
        xmlAddChild(reinterpret_cast<xmlNode *>(ctxt->myDoc), ret);
    else if (parent == nullptr)
        parent = ctxt->myDoc->children;

    settleText(ctxt);
    ctxt->nodemem = -1;
    setLine(ctxt, ret);
    if (nodePush(ctxt, ret) < 0) {
        xmlUnlinkNode(ret);
        xmlFreeNode(ret);
        if (prefix != nullptr) xmlFree(prefix);
        return;
    }
    if (parent != nullptr && ret->parent == nullptr) linkToParent(parent, ret);

    OlderTag tag(ctxt->myDoc, ctxt->node);
    if (!ctxt->html) {
        xmlDoc *doc = ctxt->myDoc;
        if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
            xmlElement *decl = xmlGetDtdQElementDesc(doc->intSubset, ret->name, prefix);
            bool internal = decl != nullptr;
            if (decl == nullptr) decl = xmlGetDtdQElementDesc(doc->extSubset, ret->name, prefix);
            if (decl != nullptr) {
                processDefaults(ctxt, tag, decl, atts, prefix);
                if (internal) {
                    decl = xmlGetDtdQElementDesc(doc->extSubset, ret->name, prefix);
                    if (decl != nullptr) processDefaults(ctxt, tag, decl, atts, prefix);
                }
            }
        }
        // Namespace declarations first, so that the names below resolve.
        if (atts != nullptr) {
            for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
                if (std::strncmp(reinterpret_cast<const char *>(atts[i]), "xmlns", 5) == 0)
                    addAttribute(ctxt, tag, atts[i], atts[i + 1], prefix);
        }
        xmlNs *ns = xmlSearchNs(doc, ret, prefix);
        if (ns == nullptr && parent != nullptr) ns = xmlSearchNs(doc, parent, prefix);
        if (ns == nullptr && prefix != nullptr) {
            ns = xmlNewNs(ret, nullptr, prefix);
            reportNsWarning(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                            "Namespace prefix %s is not defined\n", prefix, nullptr);
        }
        if (ns != nullptr && ns->href != nullptr && (ns->href[0] != 0 || ns->prefix != nullptr))
            xmlSetNs(ret, ns);
    }

    if (atts != nullptr) {
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (ctxt->html) {
                addAttribute(ctxt, tag, atts[i], atts[i + 1], nullptr);
                continue;
            }
            if (atts[i + 1] == nullptr) break;
            if (std::strncmp(reinterpret_cast<const char *>(atts[i]), "xmlns", 5) != 0)
                addAttribute(ctxt, tag, atts[i], atts[i + 1], nullptr);
        }
    }

    finalDtdChecks(ctxt);
    if (prefix != nullptr) xmlFree(prefix);
}

void xmlSAX2EndElement(void *ctx, const xmlChar *) {
    finishElement(static_cast<xmlParserCtxt *>(ctx));
}

}  // extern "C"
