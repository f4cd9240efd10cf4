// Attributes of elements (with the fallback to DTD defaults), namespace
// lookup in scope, and the values elements inherit through xml:lang,
// xml:space and xml:base.
#include <cstring>

#include <ostrel2/entities.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"
#include "tree/props_internal.h"
#include "tree/tree_internal.h"

namespace {

using ostrel2::asXml;

// Prefixes match when both are absent or both equal.
bool samePrefix(const xmlChar *a, const xmlChar *b) {
    // With one side absent, the pointer comparison holds when the other is absent too, so the
    // default namespace (null prefix) never matches a named prefix.
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

// Upward walks for namespaces stop at these kinds: the parents above an entity are not the scope
// of its content.
bool isEntityKind(xmlElementType t) {
    return t == XML_ENTITY_REF_NODE || t == XML_ENTITY_NODE || t == XML_ENTITY_DECL;
}

// A namespace record for the XML namespace, unattached.
xmlNsPtr newXmlNamespace() {
    auto *ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (ns == nullptr) return nullptr;
    // Zeroing leaves next null, so a caller can link the record into a list at once. Both strings
    // are copies owned by the record, and if either copy fails everything is released.
    memset(ns, 0, sizeof(*ns));
    ns->type = XML_NAMESPACE_DECL;
    ns->href = xmlStrdup(XML_XML_NAMESPACE);
    ns->prefix = xmlStrdup(asXml("xml"));
    if (ns->href == nullptr || ns->prefix == nullptr) {
        if (ns->href != nullptr) xmlFree(const_cast<xmlChar *>(ns->href));
        if (ns->prefix != nullptr) xmlFree(const_cast<xmlChar *>(ns->prefix));
        xmlFree(ns);
        return nullptr;
    }
    return ns;
}

// The "xml" prefix never needs a declaration: a document answers with its
// own record. Without a document an element gets a declaration of its own.
xmlNsPtr xmlNamespaceFor(xmlDocPtr doc, xmlNodePtr node) {
    // The doc argument decides here, not node->doc: an element looked up with a null doc gets the
    // declaration pushed on its own nsDef, so this lookup changes the tree. Other nodes fall back
    // to their own document.
    if (doc == nullptr && node->type == XML_ELEMENT_NODE) {
        xmlNsPtr ns = newXmlNamespace();
        if (ns == nullptr) {
            ostrel2::treeReportNoMemory("searching namespace");
            return nullptr;
        }
        ns->next = node->nsDef;
        node->nsDef = ns;
        return ns;
    }
    if (doc == nullptr) doc = node->doc;
    if (doc == nullptr) return nullptr;
    return ostrel2::docXmlNamespace(doc);
}

// The element's name as the DTD writes it: prefix:name when its namespace
// has a prefix. Sets *owned when the result must be freed; NULL on failure.
const xmlChar *qualifiedElementName(const xmlNode *node, bool *owned) {
    *owned = false;
    if (node->ns == nullptr || node->ns->prefix == nullptr) return node->name;
    // The name is built as a fresh string, for example "p" then "p:" then "p:item". Without a
    // prefix the node's own name is returned and must not be freed.
    xmlChar *q = xmlStrdup(node->ns->prefix);
    if (q != nullptr) q = xmlStrcat(q, asXml(":"));
    if (q != nullptr) q = xmlStrcat(q, node->name);
    *owned = q != nullptr;
    return q;
}

// Accepts a null DTD, so callers can pass either subset without checking that it exists.
xmlAttributePtr dtdAttr(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name,
                        const xmlChar *prefix) {
    if (dtd == nullptr) return nullptr;
    return xmlGetDtdQAttrDesc(dtd, elem, name, prefix);
}

// Returns the DTD declaration itself under an attribute's type. Callers must look at its type
// field before using it as an xmlAttr, and must neither unlink nor free it as one. A declaration
// without a default value counts as no attribute.
xmlAttrPtr withDefault(xmlAttributePtr decl) {
    if (decl == nullptr || decl->defaultValue == nullptr) return nullptr;
    return reinterpret_cast<xmlAttrPtr>(decl);
}

// Passes null through, so a failed lookup can be handed over directly. The argument may be a real
// attribute or a declaration from withDefault. The caller frees the string.
xmlChar *valueOf(const xmlAttr *prop) {
    if (prop == nullptr) return nullptr;
    return ostrel2::attrValueString(reinterpret_cast<const xmlNode *>(prop));
}

}  // namespace

namespace ostrel2 {

xmlNsPtr docXmlNamespace(xmlDocPtr doc) noexcept {
    if (doc == nullptr) return nullptr;
    xmlNsPtr head = doc->oldNs;
    // Only the head of oldNs is compared, so the record is reused as long as it stays first. On a
    // miss a new one is pushed in front, which keeps the records already in the list, and pointers
    // to them, valid.
    if (head != nullptr && xmlStrEqual(head->href, XML_XML_NAMESPACE) &&
        xmlStrEqual(head->prefix, asXml("xml")))
        return head;
    xmlNsPtr ns = newXmlNamespace();
    if (ns == nullptr) {
        treeReportNoMemory("allocating the XML namespace");
        return nullptr;
    }
    ns->next = doc->oldNs;
    doc->oldNs = ns;
    return ns;
}

// Tells whether a prefix declared on ancestor still means the same at node: 1 when the walk
// reaches ancestor without meeting a redeclaration, 0 when a nearer element redeclares the prefix,
// -1 when an entity or the top of the tree comes first.
int nsInScope(const xmlNode *node, const xmlNode *ancestor, const xmlChar *prefix) noexcept {
    for (const xmlNode *cur = node; cur != nullptr; cur = cur->parent) {
        // Tested before the declarations are read, so ancestor's own declaration of the prefix
        // does not count as hiding itself.
        if (cur == ancestor) return 1;
        if (isEntityKind(cur->type)) return -1;
        if (cur->type == XML_ELEMENT_NODE) {
            for (const xmlNs *ns = cur->nsDef; ns != nullptr; ns = ns->next)
                if (samePrefix(ns->prefix, prefix)) return 0;
        }
    }
    return -1;
}

// Looks at the attributes actually present and never at DTD defaults, so the result can be
// modified or freed.
xmlAttrPtr findPropPlain(const xmlNode *node, const xmlChar *name,
                         const xmlChar *nsURI) noexcept {
    if (node == nullptr || node->type != XML_ELEMENT_NODE || name == nullptr) return nullptr;
    for (xmlAttrPtr prop = node->properties; prop != nullptr; prop = prop->next) {
        if (!xmlStrEqual(prop->name, name)) continue;
        // A null URI asks for an attribute in no namespace, not for one in any namespace.
        // Otherwise the URIs are compared, by pointer first to save the string comparison; the
        // prefix plays no part.
        if (nsURI == nullptr) {
            if (prop->ns == nullptr) return prop;
        } else if (prop->ns != nullptr &&
                   (prop->ns->href == nsURI || xmlStrEqual(prop->ns->href, nsURI))) {
            return prop;
        }
    }
    return nullptr;
}

// An attribute present on the element wins; the DTD is consulted only when there is none and
// useDTD is set. The result may then be a declaration, as withDefault returns it.
xmlAttrPtr findProp(const xmlNode *node, const xmlChar *name, const xmlChar *nsURI,
                    bool useDTD) noexcept {
    xmlAttrPtr prop = findPropPlain(node, name, nsURI);
    if (prop != nullptr || node == nullptr || node->type != XML_ELEMENT_NODE ||
        name == nullptr || !useDTD)
        return prop;
    xmlDocPtr doc = node->doc;
    // The external subset is consulted only in documents that also have an internal one.
    if (doc == nullptr || doc->intSubset == nullptr) return nullptr;

    bool owned = false;
    const xmlChar *elemName = qualifiedElementName(node, &owned);
    if (elemName == nullptr) return nullptr;

    xmlAttributePtr decl = nullptr;
    // DTD declarations are keyed by prefix, not by URI. No namespace means no prefix and the XML
    // namespace means "xml", so these two cases need no list of the declarations in scope.
    if (nsURI == nullptr || xmlStrEqual(nsURI, XML_XML_NAMESPACE)) {
        const xmlChar *prefix = nsURI == nullptr ? nullptr : asXml("xml");
        decl = dtdAttr(doc->intSubset, elemName, name, prefix);
        if (decl == nullptr) decl = dtdAttr(doc->extSubset, elemName, name, prefix);
    } else {
        xmlNsPtr *list = xmlGetNsList(doc, node);
        if (list != nullptr) {
            // Several prefixes may be bound to the same URI, so each one in scope is tried,
            // innermost declaration first, until a declaration with that prefix is found. The
            // internal subset goes before the external one.
            for (xmlNsPtr *cur = list; *cur != nullptr && decl == nullptr; cur++) {
                if (!xmlStrEqual((*cur)->href, nsURI)) continue;
                decl = dtdAttr(doc->intSubset, elemName, name, (*cur)->prefix);
                if (decl == nullptr)
                    decl = dtdAttr(doc->extSubset, elemName, name, (*cur)->prefix);
            }
            // Frees the array alone; the namespace records still belong to their elements.
            xmlFree(list);
        }
    }
    if (owned) xmlFree(const_cast<xmlChar *>(elemName));
    return withDefault(decl);
}

}  // namespace ostrel2

extern "C" {

// Matches on the local name whatever the namespace, so with both p:id and id present the first in
// the list is returned. Use xmlHasNsProp where the namespace matters.
xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE || name == nullptr) return nullptr;
    for (xmlAttrPtr prop = node->properties; prop != nullptr; prop = prop->next)
        if (xmlStrEqual(prop->name, name)) return prop;
    xmlDocPtr doc = node->doc;
    if (doc == nullptr || doc->intSubset == nullptr) return nullptr;
    // The element is looked up here by its plain name, whereas findProp uses the prefixed one.
    xmlAttributePtr decl = xmlGetDtdAttrDesc(doc->intSubset, node->name, name);
    if (decl == nullptr && doc->extSubset != nullptr)
        decl = xmlGetDtdAttrDesc(doc->extSubset, node->name, name);
    return withDefault(decl);
}

xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace) {
    return ostrel2::findProp(node, name, nameSpace, true);
}

xmlChar *xmlGetProp(const xmlNode *node, const xmlChar *name) {
    return valueOf(xmlHasProp(node, name));
}

// Unlike xmlGetProp, skips attributes that have a namespace.
xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name) {
    return valueOf(ostrel2::findProp(node, name, nullptr, true));
}

xmlChar *xmlGetNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace) {
    return valueOf(ostrel2::findProp(node, name, nameSpace, true));
}

// Removes an attribute present on the element, or returns -1. A default from the DTD cannot be
// removed, and it shows again in lookups once the explicit attribute is gone.
int xmlUnsetProp(xmlNodePtr node, const xmlChar *name) {
    xmlAttrPtr prop = ostrel2::findPropPlain(node, name, nullptr);
    if (prop == nullptr) return -1;
    // The attribute must leave the element's list before it is freed, or its neighbours would keep
    // pointers to it.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(prop));
    xmlFreeProp(prop);
    return 0;
}

int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name) {
    // ns serves only for its URI: an attribute bound to a different record with the same href is
    // found too.
    xmlAttrPtr prop = ostrel2::findPropPlain(node, name, ns != nullptr ? ns->href : nullptr);
    if (prop == nullptr) return -1;
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(prop));
    xmlFreeProp(prop);
    return 0;
}

xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                        const xmlChar *value) {
    // A namespace without a URI is refused, since the search below would take the null href to
    // mean "no namespace" and could overwrite an unrelated attribute.
    if (ns != nullptr && ns->href == nullptr) return nullptr;
    xmlAttrPtr prop = ostrel2::findPropPlain(node, name, ns != nullptr ? ns->href : nullptr);
    if (prop == nullptr) return xmlNewNsProp(node, ns, name, value);

    // The ID entry must go while the old children are still there, because removal first looks it
    // up under the attribute's current text. Removal also clears atype, so the mark is put back
    // for the new value.
    bool isId = prop->atype == XML_ATTRIBUTE_ID;
    if (isId) {
        xmlRemoveID(node->doc, prop);
        prop->atype = XML_ATTRIBUTE_ID;
    }
    if (prop->children != nullptr) xmlFreeNodeList(prop->children);
    prop->children = nullptr;
    prop->last = nullptr;
    // The URI is the same, but the prefix may differ, so the attribute takes over the caller's
    // record.
    prop->ns = ns;
    if (value != nullptr) {
        // The value becomes one literal text node: an ampersand in it is plain data, not the start
        // of a reference. Parent, children and last are linked by hand.
        xmlNodePtr text = xmlNewDocText(node->doc, value);
        if (text != nullptr) {
            text->parent = reinterpret_cast<xmlNodePtr>(prop);
            text->doc = node->doc;
            prop->children = text;
            prop->last = text;
        }
    }
    // Registers the new value. A null or empty value adds no entry, and a value already held by
    // another attribute stays with that one; with no validation context the duplicate is not
    // reported.
    if (isId) xmlAddID(nullptr, node->doc, value, prop);
    return prop;
}

xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value) {
    if (node == nullptr || name == nullptr || node->type != XML_ELEMENT_NODE) return nullptr;
    // A colon after the first byte splits off a prefix that must be in scope.
    const xmlChar *colon = name[0] != 0 ? xmlStrchr(name + 1, ':') : nullptr;
    // "p:href" gives the prefix "p", of length 1, and the local name "href". The search starts at
    // the second byte, so ":href" has no prefix.
    if (colon != nullptr) {
        xmlChar *prefix = xmlStrndup(name, static_cast<int>(colon - name));
        if (prefix != nullptr) {
            xmlNsPtr ns = xmlSearchNs(node->doc, node, prefix);
            xmlFree(prefix);
            if (ns != nullptr) return xmlSetNsProp(node, ns, colon + 1, value);
        }
    }
    // A prefix that is not in scope is no error: the whole name, colon included, is set as an
    // attribute in no namespace.
    return xmlSetNsProp(node, nullptr, name, value);
}

// Finds the namespace bound to a prefix at node, innermost first; a null prefix asks for the
// default namespace.
xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *nameSpace) {
    // A namespace record has no parent field where xmlNode keeps one, so it cannot be the start of
    // a walk.
    if (node == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
    if (nameSpace != nullptr && xmlStrEqual(nameSpace, asXml("xml")))
        return xmlNamespaceFor(doc, node);
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->parent) {
        if (isEntityKind(cur->type)) return nullptr;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next)
            if (ns->href != nullptr && samePrefix(ns->prefix, nameSpace)) return ns;
        // An ancestor may use a namespace that no element on the path declares, as in trees built
        // by hand, so its own ns counts as well. The starting node's ns does not.
        if (cur != node && cur->ns != nullptr && cur->ns->href != nullptr &&
            samePrefix(cur->ns->prefix, nameSpace))
            return cur->ns;
    }
    return nullptr;
}

xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href) {
    if (node == nullptr || node->type == XML_NAMESPACE_DECL || href == nullptr) return nullptr;
    if (xmlStrEqual(href, XML_XML_NAMESPACE)) return xmlNamespaceFor(doc, node);
    // The default namespace does not apply to attributes, so for them a declaration without a
    // prefix is no answer.
    bool isAttr = node->type == XML_ATTRIBUTE_NODE;
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->parent) {
        if (isEntityKind(cur->type)) return nullptr;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            if (!xmlStrEqual(ns->href, href)) continue;
            if (isAttr && ns->prefix == nullptr) continue;
            // The URI matches, but the prefix may be rebound below. With p bound to "u" on the
            // outer element and to "v" on the inner one, a search for "u" from the inner one must
            // not return p.
            if (ostrel2::nsInScope(node, cur, ns->prefix) == 1) return ns;
        }
        if (cur != node && cur->ns != nullptr && xmlStrEqual(cur->ns->href, href)) {
            if (!(isAttr && cur->ns->prefix == nullptr) &&
                ostrel2::nsInScope(node, cur, cur->ns->prefix) == 1)
                return cur->ns;
        }
    }
    return nullptr;
}

// Collects the declarations visible at node, innermost first, in a null-terminated array that the
// caller frees without its records. Null means that there are none or that memory ran out.
xmlNsPtr *xmlGetNsList(const xmlDoc *doc, const xmlNode *node) {
    (void)doc;
    if (node == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
    xmlNsPtr *list = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    for (const xmlNode *cur = node; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            bool hidden = false;
            // Inner declarations are already in the list, so an outer one with the same prefix is
            // hidden by them and left out.
            for (size_t i = 0; i < count && !hidden; i++)
                hidden = samePrefix(list[i]->prefix, ns->prefix);
            if (hidden) continue;
            // Keeps one place free for the terminator: the capacities run 11, 21, 41, and the
            // first array grows when an eleventh record arrives.
            if (count + 1 >= capacity) {
                size_t cap = capacity == 0 ? 11 : (capacity - 1) * 2 + 1;
                auto *grown =
                    static_cast<xmlNsPtr *>(xmlRealloc(list, cap * sizeof(xmlNsPtr)));
                if (grown == nullptr) {
                    // A failed realloc leaves the old array allocated, so it is released here.
                    if (list != nullptr) xmlFree(list);
                    ostrel2::treeReportNoMemory("getting namespace list");
                    return nullptr;
                }
                list = grown;
                capacity = cap;
            }
            list[count++] = ns;
            list[count] = nullptr;
        }
    }
    return list;
}

xmlChar *xmlNodeGetLang(const xmlNode *cur) {
    if (cur == nullptr || cur->type == XML_NAMESPACE_DECL) return nullptr;
    for (; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        // A default from the DTD counts as the element's own value, so it takes precedence over an
        // explicit attribute further up.
        xmlAttrPtr prop = ostrel2::findProp(cur, asXml("lang"), XML_XML_NAMESPACE, true);
        if (prop != nullptr) {
            xmlChar *v = valueOf(prop);
            if (v != nullptr) return v;
        }
    }
    return nullptr;
}

// Returns 1 for "preserve", 0 for "default" and -1 when no element from cur upwards settles it.
int xmlNodeGetSpacePreserve(const xmlNode *cur) {
    if (cur == nullptr || cur->type != XML_ELEMENT_NODE) return -1;
    for (; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        xmlAttrPtr prop = ostrel2::findProp(cur, asXml("space"), XML_XML_NAMESPACE, true);
        if (prop == nullptr) continue;
        xmlChar *v = valueOf(prop);
        if (v == nullptr) continue;
        int ret = -1;
        if (xmlStrEqual(v, asXml("preserve"))) ret = 1;
        else if (xmlStrEqual(v, asXml("default"))) ret = 0;
        xmlFree(v);
        // A value that is neither of the two words is ignored and the search goes on with the
        // parent.
        if (ret != -1) return ret;
    }
    return -1;
}

void xmlNodeSetLang(xmlNodePtr cur, const xmlChar *lang) {
    if (cur == nullptr ||
        (cur->type != XML_ELEMENT_NODE && cur->type != XML_ATTRIBUTE_NODE))
        return;
    // The XML namespace needs no declaration, so in a document this yields the document's own
    // record and adds nothing to the element.
    xmlNsPtr ns = xmlSearchNsByHref(cur->doc, cur, XML_XML_NAMESPACE);
    if (ns == nullptr) return;
    xmlSetNsProp(cur, ns, asXml("lang"), lang);
}

void xmlNodeSetSpacePreserve(xmlNodePtr cur, int val) {
    if (cur == nullptr ||
        (cur->type != XML_ELEMENT_NODE && cur->type != XML_ATTRIBUTE_NODE))
        return;
    if (val != 0 && val != 1) return;
    xmlNsPtr ns = xmlSearchNsByHref(cur->doc, cur, XML_XML_NAMESPACE);
    if (ns == nullptr) return;
    xmlSetNsProp(cur, ns, asXml("space"), asXml(val == 0 ? "default" : "preserve"));
}

void xmlNodeSetBase(xmlNodePtr cur, const xmlChar *uri) {
    if (cur == nullptr) return;
    switch (cur->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: {
            auto *doc = reinterpret_cast<xmlDocPtr>(cur);
            if (doc->URL != nullptr) xmlFree(const_cast<xmlChar *>(doc->URL));
            // A document keeps its base in URL and not in an attribute; a null uri clears it.
            doc->URL = uri != nullptr ? xmlPathToURI(uri) : nullptr;
            return;
        }
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            break;
        default:
            return;
    }
    xmlNsPtr ns = xmlSearchNsByHref(cur->doc, cur, XML_XML_NAMESPACE);
    if (ns == nullptr) return;
    xmlChar *fixed = xmlPathToURI(uri);
    if (fixed != nullptr) {
        xmlSetNsProp(cur, ns, asXml("base"), fixed);
        xmlFree(fixed);
    } else {
        // When the conversion gives nothing, the caller's string is stored as it stands.
        xmlSetNsProp(cur, ns, asXml("base"), uri);
    }
}

xmlChar *xmlNodeGetBase(const xmlDoc *doc, const xmlNode *cur) {
    if (doc == nullptr && cur == nullptr) return nullptr;
    if (cur != nullptr && cur->type == XML_NAMESPACE_DECL) return nullptr;
    if (doc == nullptr) doc = cur->doc;

    if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE) {
        // In HTML the base comes from the first base element, whatever cur is. The walk enters
        // html and head and otherwise moves along siblings, never back up, so once inside head it
        // does not reach the body.
        const xmlNode *n = doc->children;
        while (n != nullptr) {
            if (n->name == nullptr) return nullptr;
            if (n->type == XML_ELEMENT_NODE) {
                if (!xmlStrcasecmp(n->name, asXml("html")) || !xmlStrcasecmp(n->name, asXml("head"))) {
                    n = n->children;
                    continue;
                }
                // The first base element decides, even when it has no href and the answer is null.
                if (!xmlStrcasecmp(n->name, asXml("base"))) return valueOf(xmlHasProp(n, asXml("href")));
            }
            n = n->next;
        }
        return nullptr;
    }

    if (cur == nullptr) return doc->URL != nullptr ? xmlStrdup(doc->URL) : nullptr;

    xmlChar *base = nullptr;
    for (; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_ENTITY_DECL) {
            // Content of an entity takes the entity's URI as its base, so what was gathered below
            // is dropped.
            if (base != nullptr) xmlFree(base);
            const auto *ent = reinterpret_cast<const xmlEntity *>(cur);
            return ent->URI != nullptr ? xmlStrdup(ent->URI) : nullptr;
        }
        if (cur->type == XML_ELEMENT_NODE) {
            xmlChar *value =
                valueOf(ostrel2::findProp(cur, asXml("base"), XML_XML_NAMESPACE, true));
            if (value != nullptr) {
                if (base != nullptr) {
                    // The base gathered so far is relative to the outer one: "sub/" inside
                    // "/docs/" gives "/docs/sub/". Both inputs are freed whatever the outcome, and
                    // a failure ends the search with null.
                    xmlChar *resolved = xmlBuildURI(base, value);
                    xmlFree(base);
                    xmlFree(value);
                    if (resolved == nullptr) return nullptr;
                    base = resolved;
                } else {
                    base = value;
                }
                // A base that starts with one of these is absolute, so no outer base could change
                // it and the walk can stop.
                if (!xmlStrncmp(base, asXml("http://"), 7) || !xmlStrncmp(base, asXml("ftp://"), 6) ||
                    !xmlStrncmp(base, asXml("urn:"), 4))
                    return base;
            }
        }
    }
    // The document's URL is the outermost base: it resolves what is still relative, or is the
    // answer itself when no element set a base.
    if (doc != nullptr && doc->URL != nullptr) {
        if (base == nullptr) return xmlStrdup(doc->URL);
        xmlChar *resolved = xmlBuildURI(base, doc->URL);
        xmlFree(base);
        return resolved;
    }
    return base;
}

}  // extern "C"
