// Copies of nodes, attribute and sibling lists, namespace records, DTDs and
// documents, within or across documents; and the repair that declares every
// namespace a subtree uses in scope at its top. Descendants are copied
// without recursion, so trees of any depth can be copied.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "tree/copy_internal.h"
#include "tree/props_internal.h"
#include "tree/tree_internal.h"

namespace {

using ostrel2::staticCopyNode;
using ostrel2::staticCopyNodeList;

bool samePrefix(const xmlChar *a, const xmlChar *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

bool declares(const xmlNode *elem, const xmlChar *prefix) {
    for (const xmlNs *ns = elem->nsDef; ns != nullptr; ns = ns->next)
        if (samePrefix(ns->prefix, prefix)) return true;
    return false;
}

// The topmost element of the chain of elements that ends at node: where a
// copy declares a namespace that it brings from its source.
xmlNodePtr topElement(xmlNodePtr node) {
    xmlNodePtr top = node;
    while (top->parent != nullptr && top->parent->type == XML_ELEMENT_NODE) top = top->parent;
    return top;
}

// The name of a copy: the node-name constants keep their identity.
const xmlChar *copyName(xmlDictPtr dict, const xmlChar *name) {
    if (name == xmlStringText || name == xmlStringTextNoenc || name == xmlStringComment)
        return name;
    return ostrel2::dictCopy(dict, name);
}

// A namespace in scope at tree bound to ns's URI; for an attribute (attr
// given, a child of tree) only a prefixed one. Declared on tree under ns's
// prefix, or "default", numbered until free, when there is none.
xmlNsPtr reconciledNs(xmlDocPtr doc, xmlNodePtr tree, xmlNsPtr ns, xmlAttrPtr attr) {
    if (tree == nullptr || tree->type != XML_ELEMENT_NODE) return nullptr;
    if (ns == nullptr || ns->type != XML_NAMESPACE_DECL) return nullptr;
    xmlNodePtr from = attr != nullptr ? reinterpret_cast<xmlNodePtr>(attr) : tree;
    xmlNsPtr def = xmlSearchNsByHref(doc, from, ns->href);
    if (def != nullptr) return def;

    char prefix[50];
    const char *p = reinterpret_cast<const char *>(ns->prefix);
    if (p == nullptr) snprintf(prefix, sizeof(prefix), "default");
    else snprintf(prefix, sizeof(prefix), "%.20s", p);
    int counter = 1;
    while (xmlSearchNs(doc, tree, reinterpret_cast<const xmlChar *>(prefix)) != nullptr) {
        if (counter > 1000) return nullptr;
        if (p == nullptr) snprintf(prefix, sizeof(prefix), "default%d", counter++);
        else snprintf(prefix, sizeof(prefix), "%.20s%d", p, counter++);
    }
    return xmlNewNs(tree, ns->href, reinterpret_cast<const xmlChar *>(prefix));
}

// The last of a sibling chain.
xmlNodePtr lastOf(xmlNodePtr n) {
    while (n != nullptr && n->next != nullptr) n = n->next;
    return n;
}

xmlAttrPtr copyPropCommon(xmlDocPtr doc, xmlNodePtr target, xmlAttrPtr cur) {
    if (cur == nullptr) return nullptr;
    if (target != nullptr && target->type != XML_ELEMENT_NODE) return nullptr;
    xmlDocPtr owner = target != nullptr ? target->doc : doc;
    if (owner == nullptr && target == nullptr) {
        if (cur->parent != nullptr) owner = cur->parent->doc;
        else if (cur->children != nullptr) owner = cur->children->doc;
    }
    xmlAttrPtr ret = xmlNewDocProp(owner, cur->name, nullptr);
    if (ret == nullptr) return nullptr;
    ret->parent = target;

    if (cur->ns != nullptr && target != nullptr) {
        xmlNsPtr ns = xmlSearchNs(target->doc, target, cur->ns->prefix);
        if (ns != nullptr) {
            if (xmlStrEqual(ns->href, cur->ns->href)) ret->ns = ns;
            else ret->ns = reconciledNs(target->doc, target, cur->ns, nullptr);
        } else {
            xmlNsPtr src = cur->parent != nullptr
                               ? xmlSearchNs(cur->doc, cur->parent, cur->ns->prefix)
                               : nullptr;
            if (src != nullptr) {
                xmlNodePtr top = topElement(target);
                ret->ns = xmlNewNs(top, src->href, src->prefix);
                // The top may already declare that prefix for another URI.
                if (ret->ns == nullptr) ret->ns = reconciledNs(target->doc, target, cur->ns, nullptr);
            } else {
                // A detached attribute keeps its namespace all the same.
                ret->ns = reconciledNs(target->doc, target, cur->ns, nullptr);
            }
        }
    }

    if (cur->children != nullptr) {
        xmlNodePtr list = staticCopyNodeList(cur->children, ret->doc,
                                             reinterpret_cast<xmlNodePtr>(ret));
        if (list == nullptr) {
            ret->parent = nullptr;
            xmlFreeProp(ret);
            return nullptr;
        }
        ret->children = list;
        ret->last = lastOf(list);
        for (xmlNodePtr n = list; n != nullptr; n = n->next)
            n->parent = reinterpret_cast<xmlNodePtr>(ret);
    }

    if (target != nullptr && target->doc != nullptr && cur->doc != nullptr &&
        cur->doc->ids != nullptr && cur->parent != nullptr &&
        xmlIsID(cur->doc, cur->parent, cur)) {
        xmlChar *id = xmlNodeListGetString(cur->doc, cur->children, 1);
        if (id != nullptr) {
            xmlAddID(nullptr, target->doc, id, ret);
            xmlFree(id);
        }
    }
    return ret;
}

// Copies one namespace record, unattached; NULL for the reserved "xml"
// binding, which is never declared.
xmlNsPtr copyOneNs(xmlNsPtr cur) { return xmlNewNs(nullptr, cur->href, cur->prefix); }

bool isReservedXml(const xmlNs *ns) {
    return xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar *>("xml")) &&
           xmlStrEqual(ns->href, XML_XML_NAMESPACE);
}

// Step 7 of a node copy: the copy's namespace, found from its new place.
bool copyNamespaceOf(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr copy) {
    const xmlChar *prefix = node->ns->prefix;
    xmlNodePtr parent = copy->parent;
    // In a deep copy most elements share their parent's namespace; what the
    // upward search would find is then known without walking every level.
    if (parent != nullptr && parent->type == XML_ELEMENT_NODE && parent->ns != nullptr &&
        parent->ns->href != nullptr && samePrefix(parent->ns->prefix, prefix) &&
        !xmlStrEqual(prefix, reinterpret_cast<const xmlChar *>("xml")) &&
        !declares(copy, prefix) && !declares(parent, prefix)) {
        copy->ns = parent->ns;
        return true;
    }
    xmlNsPtr ns = xmlSearchNs(doc, copy, prefix);
    if (ns != nullptr) {
        copy->ns = ns;
        return true;
    }
    xmlNsPtr src = xmlSearchNs(node->doc, node, prefix);
    // The namespace of an XInclude marker is declared on the start marker
    // (the former include element), which the search passes over as it is
    // no element: the marker's own record stands for the declaration.
    if (src == nullptr && (node->type == XML_XINCLUDE_START || node->type == XML_XINCLUDE_END))
        src = node->ns;
    if (src != nullptr) {
        xmlNodePtr top = topElement(copy);
        copy->ns = xmlNewNs(top, src->href, src->prefix);
        if (copy->ns == nullptr) copy->ns = reconciledNs(doc, copy, node->ns, nullptr);
    } else {
        copy->ns = reconciledNs(doc, copy, node->ns, nullptr);
    }
    // A copy without its namespace would be another name.
    return copy->ns != nullptr;
}

// Unlinks a failed copy from its parent and frees it.
void dropCopy(xmlNodePtr copy) {
    if (copy->parent != nullptr) xmlUnlinkNode(copy);
    xmlFreeNode(copy);
}

bool isNeverCopied(xmlElementType t) {
    switch (t) {
        case XML_DOCUMENT_TYPE_NODE:
        case XML_NOTATION_NODE:
        case XML_DTD_NODE:
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
            return true;
        default:
            return false;
    }
}

// Map of namespace records for the reconciliation: (old, new) pairs.
struct NsPairs {
    xmlNsPtr *oldNs = nullptr;
    xmlNsPtr *newNs = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    ~NsPairs() {
        if (oldNs != nullptr) xmlFree(oldNs);
        if (newNs != nullptr) xmlFree(newNs);
    }
    xmlNsPtr find(xmlNsPtr old) const {
        for (size_t i = 0; i < count; i++)
            if (oldNs[i] == old) return newNs[i];
        return nullptr;
    }
    bool add(xmlNsPtr o, xmlNsPtr n) {
        if (count == capacity) {
            size_t cap = capacity == 0 ? 10 : capacity * 2;
            if (cap > SIZE_MAX / sizeof(xmlNsPtr)) return false;
            auto *a = static_cast<xmlNsPtr *>(xmlRealloc(oldNs, cap * sizeof(xmlNsPtr)));
            if (a == nullptr) return false;
            oldNs = a;
            auto *b = static_cast<xmlNsPtr *>(xmlRealloc(newNs, cap * sizeof(xmlNsPtr)));
            if (b == nullptr) return false;
            newNs = b;
            capacity = cap;
        }
        oldNs[count] = o;
        newNs[count] = n;
        count++;
        return true;
    }
};

// True when ns is what a reference from elem (or from one of its attributes)
// under ns's prefix resolves to.
bool visibleAt(xmlDocPtr doc, xmlNodePtr elem, xmlNsPtr ns, bool forAttr) {
    if (forAttr && ns->prefix == nullptr) return false;
    xmlNsPtr seen = xmlSearchNs(doc, elem, ns->prefix);
    return seen == ns || (seen != nullptr && xmlStrEqual(seen->href, ns->href));
}

// Re-points one namespace reference; false after an allocation failure.
bool reconcileRef(xmlDocPtr doc, xmlNodePtr tree, xmlNodePtr elem, xmlNsPtr *ref,
                  xmlAttrPtr attr, NsPairs &pairs) {
    xmlNsPtr old = *ref;
    bool forAttr = attr != nullptr;
    xmlNsPtr n = pairs.find(old);
    if (n != nullptr && visibleAt(doc, elem, n, forAttr)) {
        *ref = n;
        return true;
    }
    if (n == nullptr) {
        n = reconciledNs(doc, tree, old, nullptr);
        if (n != nullptr && visibleAt(doc, elem, n, forAttr)) {
            if (!pairs.add(old, n)) return false;
            *ref = n;
            return true;
        }
    }
    // The declaration on the top is hidden here (a nearer element binds the
    // prefix to another URI, or an attribute would get a default namespace):
    // declare on the element itself.
    n = reconciledNs(doc, elem, old, attr);
    if (n != nullptr) *ref = n;
    return true;
}

}  // namespace

namespace ostrel2 {

xmlNodePtr staticCopyNode(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr parent,
                          int extended) noexcept {
    if (node == nullptr) return nullptr;
    switch (node->type) {
        case XML_ATTRIBUTE_NODE:
            return reinterpret_cast<xmlNodePtr>(
                copyPropCommon(doc, parent, reinterpret_cast<xmlAttrPtr>(node)));
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return reinterpret_cast<xmlNodePtr>(
                xmlCopyDoc(reinterpret_cast<xmlDocPtr>(node), extended));
        case XML_NAMESPACE_DECL:
            return reinterpret_cast<xmlNodePtr>(
                xmlCopyNamespaceList(reinterpret_cast<xmlNsPtr>(node)));
        default:
            if (isNeverCopied(node->type)) return nullptr;
            break;
    }

    auto *copy = static_cast<xmlNodePtr>(ostrel2::tree::takeNodeRecord(nullptr, sizeof(xmlNode)));
    if (copy == nullptr) {
        treeReportNoMemory("copying node");
        return nullptr;
    }
    memset(copy, 0, sizeof(*copy));
    copy->type = node->type;
    copy->doc = doc;
    copy->parent = parent;
    xmlDictPtr dict = docDict(doc);
    if (node->name != nullptr) {
        copy->name = copyName(dict, node->name);
        if (copy->name == nullptr) {
            ostrel2::tree::releaseNodeRecord(copy);
            treeReportNoMemory("copying node");
            return nullptr;
        }
    }
    if (node->type == XML_ELEMENT_NODE) {
        copy->line = node->line;
    } else if (node->type != XML_ENTITY_REF_NODE && node->type != XML_XINCLUDE_START &&
               node->type != XML_XINCLUDE_END && node->content != nullptr) {
        copy->content = xmlStrdup(node->content);
        if (copy->content == nullptr) {
            copy->parent = nullptr;
            xmlFreeNode(copy);
            treeReportNoMemory("copying node");
            return nullptr;
        }
    }

    if (parent != nullptr) {
        registerNode(copy);
        xmlNodePtr added = xmlAddChild(parent, copy);
        if (added != copy || extended == 0) return added;
    } else if (extended == 0) {
        registerNode(copy);
        return copy;
    }

    bool isElem = node->type == XML_ELEMENT_NODE || node->type == XML_XINCLUDE_START;
    if (isElem && node->nsDef != nullptr) {
        copy->nsDef = xmlCopyNamespaceList(node->nsDef);
        if (copy->nsDef == nullptr) {
            dropCopy(copy);
            return nullptr;
        }
    }
    if (node->ns != nullptr && !copyNamespaceOf(node, doc, copy)) {
        treeReportNoMemory("copying node");
        dropCopy(copy);
        return nullptr;
    }
    if (isElem && node->properties != nullptr) {
        // The attribute copier takes elements only; a start marker keeps
        // the attributes of the include element it was (its href names
        // the file of the nodes that follow), so it is copied for as one.
        xmlElementType kind = copy->type;
        copy->type = XML_ELEMENT_NODE;
        copy->properties = xmlCopyPropList(copy, node->properties);
        copy->type = kind;
        if (copy->properties == nullptr) {
            dropCopy(copy);
            return nullptr;
        }
    }

    if (node->type == XML_ENTITY_REF_NODE) {
        xmlNodePtr ent = nullptr;
        if (node->doc == doc) {
            ent = node->children;
        } else {
            ent = reinterpret_cast<xmlNodePtr>(xmlGetDocEntity(doc, copy->name));
        }
        copy->children = ent;
        copy->last = ent;
        copy->content = ent != nullptr && ent->type == XML_ENTITY_DECL
                            ? reinterpret_cast<xmlEntityPtr>(ent)->content
                            : nullptr;
    } else if (extended != 2 && node->children != nullptr) {
        xmlNodePtr src = node->children;
        xmlNodePtr ins = copy;
        while (src != nullptr) {
            xmlNodePtr c = nullptr;
            if (!isNeverCopied(src->type)) {
                c = staticCopyNode(src, doc, ins, 2);
                if (c == nullptr) {
                    dropCopy(copy);
                    return nullptr;
                }
                if (ins->last != c && c->parent == ins && c->type != XML_ATTRIBUTE_NODE) {
                    // xmlAddChild did not leave it at the end: link it there.
                    c->prev = ins->last;
                    c->next = nullptr;
                    if (ins->last != nullptr) ins->last->next = c;
                    else ins->children = c;
                    ins->last = c;
                }
            }
            if (c != nullptr && src->type != XML_ENTITY_REF_NODE && src->children != nullptr) {
                ins = c;
                src = src->children;
                continue;
            }
            while (src != nullptr && src->next == nullptr) {
                src = src->parent;
                if (src == node) src = nullptr;
                else ins = ins->parent;
            }
            if (src != nullptr) src = src->next;
        }
    }

    if (parent == nullptr) registerNode(copy);
    return copy;
}

xmlNodePtr staticCopyNodeList(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr parent) noexcept {
    xmlNodePtr ret = nullptr;
    xmlNodePtr p = nullptr;
    xmlNodePtr oldLast = parent != nullptr ? parent->last : nullptr;
    xmlDtdPtr reusedDtd = nullptr;
    for (; node != nullptr; node = node->next) {
        xmlNodePtr q;
        if (node->type == XML_DTD_NODE) {
            // A DTD only belongs among the children of its own document.
            if (doc == nullptr || parent != reinterpret_cast<xmlNodePtr>(doc)) continue;
            if (doc->intSubset == nullptr) {
                xmlDtdPtr dtd = xmlCopyDtd(reinterpret_cast<xmlDtdPtr>(node));
                if (dtd == nullptr) goto error;
                dtd->doc = doc;
                dtd->parent = doc;
                doc->intSubset = dtd;
            } else if (doc->intSubset->prev != nullptr ||
                       doc->children == reinterpret_cast<xmlNodePtr>(doc->intSubset)) {
                continue;  // already among the document's children
            }
            reusedDtd = doc->intSubset;
            q = reinterpret_cast<xmlNodePtr>(doc->intSubset);
            xmlAddChild(parent, q);
        } else {
            q = staticCopyNode(node, doc, parent, 1);
            if (q == nullptr) goto error;
        }
        if (ret == nullptr) {
            q->prev = nullptr;
            ret = p = q;
        } else if (p != q) {
            p->next = q;
            q->prev = p;
            p = q;
        }
    }
    return ret;

error:
    // The copies made so far are the chain from ret (a copy that was given
    // a parent is not linked into its list: the chain is the only link).
    // A text merged into the parent's old last child stays there, and a
    // document's reused subset stays its document's.
    for (xmlNodePtr n = ret; n != nullptr;) {
        xmlNodePtr next = n->next;
        if (n == oldLast) {
            // Merged into: it keeps its place.
        } else if (n == reinterpret_cast<xmlNodePtr>(reusedDtd)) {
            n->prev = n->next = nullptr;
        } else {
            n->prev = n->next = nullptr;
            n->parent = nullptr;
            xmlFreeNode(n);
        }
        n = next;
    }
    if (parent != nullptr) {
        if (oldLast != nullptr) {
            oldLast->next = nullptr;
            parent->last = oldLast;
        } else {
            parent->children = parent->last = nullptr;
        }
    }
    return nullptr;
}

}  // namespace ostrel2

extern "C" {

xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended) {
    return staticCopyNode(node, nullptr, nullptr, extended);
}

xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended) {
    return staticCopyNode(node, doc, nullptr, extended);
}

xmlNodePtr xmlCopyNodeList(xmlNodePtr node) { return staticCopyNodeList(node, nullptr, nullptr); }

xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr node) {
    return staticCopyNodeList(node, doc, nullptr);
}

xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr cur) {
    return copyPropCommon(nullptr, target, cur);
}

xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr cur) {
    if (target != nullptr && target->type != XML_ELEMENT_NODE) return nullptr;
    xmlAttrPtr ret = nullptr;
    xmlAttrPtr p = nullptr;
    for (; cur != nullptr; cur = cur->next) {
        xmlAttrPtr q = xmlCopyProp(target, cur);
        if (q == nullptr) {
            while (ret != nullptr) {
                xmlAttrPtr next = ret->next;
                ret->next = ret->prev = nullptr;
                ret->parent = nullptr;
                xmlFreeProp(ret);
                ret = next;
            }
            return nullptr;
        }
        if (p == nullptr) {
            ret = p = q;
        } else {
            p->next = q;
            q->prev = p;
            p = q;
        }
    }
    return ret;
}

xmlNsPtr xmlCopyNamespace(xmlNsPtr cur) {
    if (cur == nullptr || cur->type != XML_NAMESPACE_DECL) return nullptr;
    return copyOneNs(cur);
}

xmlNsPtr xmlCopyNamespaceList(xmlNsPtr cur) {
    xmlNsPtr ret = nullptr;
    xmlNsPtr p = nullptr;
    for (; cur != nullptr; cur = cur->next) {
        if (cur->type != XML_NAMESPACE_DECL) {
            xmlFreeNsList(ret);
            return nullptr;
        }
        // The reserved binding of "xml" needs no declaration and cannot be
        // made again; it is left out rather than failing the whole list.
        if (isReservedXml(cur)) continue;
        xmlNsPtr q = copyOneNs(cur);
        if (q == nullptr) {
            xmlFreeNsList(ret);
            return nullptr;
        }
        if (p == nullptr) ret = q;
        else p->next = q;
        p = q;
    }
    return ret;
}

xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd) {
    if (dtd == nullptr) return nullptr;
    xmlDtdPtr ret = xmlNewDtd(nullptr, dtd->name, dtd->ExternalID, dtd->SystemID);
    if (ret == nullptr) return nullptr;
    bool ok = true;
    if (dtd->entities != nullptr) {
        ret->entities = xmlCopyEntitiesTable(static_cast<xmlHashTablePtr>(dtd->entities));
        ok = ok && ret->entities != nullptr;
    }
    if (ok && dtd->notations != nullptr) {
        ret->notations = xmlCopyNotationTable(static_cast<xmlNotationTablePtr>(dtd->notations));
        ok = ret->notations != nullptr;
    }
    if (ok && dtd->elements != nullptr) {
        ret->elements = xmlCopyElementTable(static_cast<xmlElementTablePtr>(dtd->elements));
        ok = ret->elements != nullptr;
    }
    if (ok && dtd->attributes != nullptr) {
        ret->attributes =
            xmlCopyAttributeTable(static_cast<xmlAttributeTablePtr>(dtd->attributes));
        ok = ret->attributes != nullptr;
    }
    if (ok && dtd->pentities != nullptr) {
        ret->pentities = xmlCopyEntitiesTable(static_cast<xmlHashTablePtr>(dtd->pentities));
        ok = ret->pentities != nullptr;
    }
    if (!ok) {
        xmlFreeDtd(ret);
        return nullptr;
    }

    xmlNodePtr p = nullptr;
    for (xmlNodePtr cur = dtd->children; cur != nullptr; cur = cur->next) {
        xmlNodePtr q = nullptr;
        switch (cur->type) {
            case XML_ENTITY_DECL: {
                auto *ent = reinterpret_cast<xmlEntityPtr>(cur);
                void *table = nullptr;
                if (ent->etype >= XML_INTERNAL_GENERAL_ENTITY &&
                    ent->etype <= XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)
                    table = ret->entities;
                else if (ent->etype == XML_INTERNAL_PARAMETER_ENTITY ||
                         ent->etype == XML_EXTERNAL_PARAMETER_ENTITY)
                    table = ret->pentities;
                if (table != nullptr)
                    q = static_cast<xmlNodePtr>(
                        xmlHashLookup(static_cast<xmlHashTablePtr>(table), ent->name));
                break;
            }
            case XML_ELEMENT_DECL: {
                auto *e = reinterpret_cast<xmlElementPtr>(cur);
                q = reinterpret_cast<xmlNodePtr>(xmlGetDtdQElementDesc(ret, e->name, e->prefix));
                break;
            }
            case XML_ATTRIBUTE_DECL: {
                auto *a = reinterpret_cast<xmlAttributePtr>(cur);
                q = reinterpret_cast<xmlNodePtr>(
                    xmlGetDtdQAttrDesc(ret, a->elem, a->name, a->prefix));
                break;
            }
            case XML_COMMENT_NODE:
                q = xmlCopyNode(cur, 0);
                break;
            default:
                break;
        }
        if (q == nullptr) continue;
        q->parent = reinterpret_cast<xmlNodePtr>(ret);
        q->next = nullptr;
        q->prev = p;
        if (p == nullptr) ret->children = q;
        else p->next = q;
        ret->last = q;
        p = q;
    }
    return ret;
}

xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive) {
    if (doc == nullptr) return nullptr;
    xmlDocPtr ret = xmlNewDoc(doc->version);
    if (ret == nullptr) return nullptr;
    ret->type = doc->type;
    if (doc->name != nullptr) ret->name = xmlMemStrdup(doc->name);
    if (doc->encoding != nullptr) ret->encoding = xmlStrdup(doc->encoding);
    if (doc->URL != nullptr) ret->URL = xmlStrdup(doc->URL);
    ret->charset = doc->charset;
    ret->compression = doc->compression;
    ret->standalone = doc->standalone;
    if ((doc->name != nullptr && ret->name == nullptr) ||
        (doc->encoding != nullptr && ret->encoding == nullptr) ||
        (doc->URL != nullptr && ret->URL == nullptr)) {
        ostrel2::treeReportNoMemory("copying document");
        xmlFreeDoc(ret);
        return nullptr;
    }
    if (!recursive) return ret;

    ret->last = nullptr;
    ret->children = nullptr;
    if (doc->intSubset != nullptr) {
        ret->intSubset = xmlCopyDtd(doc->intSubset);
        if (ret->intSubset == nullptr) {
            xmlFreeDoc(ret);
            return nullptr;
        }
        xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(ret->intSubset), ret);
        ret->intSubset->parent = ret;
    }
    if (doc->oldNs != nullptr) ret->oldNs = xmlCopyNamespaceList(doc->oldNs);
    if (doc->children != nullptr) {
        xmlNodePtr list = staticCopyNodeList(doc->children, ret, reinterpret_cast<xmlNodePtr>(ret));
        if (list == nullptr) {
            xmlFreeDoc(ret);
            return nullptr;
        }
        ret->children = list;
        ret->last = lastOf(list);
    }
    return ret;
}

int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree) {
    if (tree == nullptr || tree->type != XML_ELEMENT_NODE) return -1;
    if (doc == nullptr || doc->type != XML_DOCUMENT_NODE || tree->doc != doc) return -1;
    NsPairs pairs;
    xmlNodePtr node = tree;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (node->ns != nullptr && !reconcileRef(doc, tree, node, &node->ns, nullptr, pairs)) {
                ostrel2::treeReportNoMemory("fixing namespaces");
                return -1;
            }
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
                if (a->ns != nullptr && !reconcileRef(doc, tree, node, &a->ns, a, pairs)) {
                    ostrel2::treeReportNoMemory("fixing namespaces");
                    return -1;
                }
            }
        }
        // Document order, without entering entity references.
        if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
            node = node->children;
            continue;
        }
        while (node != tree && node->next == nullptr) node = node->parent;
        if (node == tree) break;
        node = node->next;
    }
    return 0;
}

}  // extern "C"
