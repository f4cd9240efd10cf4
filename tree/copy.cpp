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

#include "core/prelude_internal.h"
#include "tree/copy_internal.h"
#include "tree/props_internal.h"
#include "tree/tree_internal.h"

namespace {

using ostrel2::asXml;
using ostrel2::docDict;
using ostrel2::registerNode;
using ostrel2::staticCopyNode;
using ostrel2::staticCopyNodeList;
using ostrel2::treeReportNoMemory;

bool samePrefix(const xmlChar *a, const xmlChar *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

// xmlSearchNs's walk from an ancestor upwards (the ancestor's own namespace
// counts, as for any element above the node searched from).
xmlNsPtr searchAbove(xmlNodePtr start, const xmlChar *prefix) {
    for (xmlNodePtr cur = start; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_ENTITY_REF_NODE || cur->type == XML_ENTITY_NODE ||
            cur->type == XML_ENTITY_DECL)
            return nullptr;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next)
            if (ns->href != nullptr && samePrefix(ns->prefix, prefix)) return ns;
        if (cur->ns != nullptr && cur->ns->href != nullptr && samePrefix(cur->ns->prefix, prefix))
            return cur->ns;
    }
    return nullptr;
}

size_t prefixHash(const xmlChar *p) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (; *p != 0; p++) h = (h ^ *p) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

// The namespaces in scope inside one deep copy, so that each copied element
// and attribute finds its namespace in one lookup instead of walking every
// declaration of its ancestors: per prefix, the chain of bindings of the
// copied elements entered so far, nearest first. An element's bindings are
// its declarations in order, then its own namespace (xmlSearchNs's order).
// Answers are xmlSearchNs's for a node being copied under the innermost
// element entered (or for the copy's top); any other question, and every
// one after the table could not grow, goes to xmlSearchNs itself.
class NsScope {
public:
    ~NsScope() {
        xmlFree(bindings_);
        xmlFree(pushed_);
        xmlFree(slots_);
        xmlFree(levels_);
    }
    NsScope() = default;
    NsScope(const NsScope &) = delete;
    NsScope &operator=(const NsScope &) = delete;

    // The copy of the subtree's top, before any question.
    void start(xmlNodePtr root) { root_ = root; }

    xmlNsPtr search(xmlDocPtr doc, xmlNodePtr node, const xmlChar *prefix) {
        if (broken_ || node == nullptr || root_ == nullptr ||
            (prefix != nullptr && xmlStrEqual(prefix, asXml("xml"))))
            return xmlSearchNs(doc, node, prefix);
        bool placed = depth_ == 0 ? node == root_ : node->parent == inner_;
        if (!placed || node->type == XML_NAMESPACE_DECL) return xmlSearchNs(doc, node, prefix);
        if (isEntityKind(node->type)) return nullptr;
        if (node->type == XML_ELEMENT_NODE)
            for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next)
                if (ns->href != nullptr && samePrefix(ns->prefix, prefix)) return ns;
        if (depth_ == 0) return searchAbove(node->parent, prefix);
        int b = head(prefix);
        if (b >= 0) return bindings_[b].ns;
        return searchAbove(root_->parent, prefix);
    }

    // The copy descends into the children of elem.
    void enter(xmlNodePtr elem) {
        if (!broken_ && depth_ >= levelsMax_ && !regrow(levels_, levelsMax_)) broken_ = true;
        if (!broken_) levels_[depth_] = pushedCount_;
        int level = depth_++;
        inner_ = elem;
        if (broken_) return;
        if (isEntityKind(elem->type)) {
            broken_ = true;
            return;
        }
        if (elem->type != XML_ELEMENT_NODE) return;
        if (elem->ns != nullptr && elem->ns->href != nullptr) push(elem->ns, level);
        // Declarations last to first, so that the first of a prefix is on top.
        int n = 0;
        for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next) n++;
        if (n == 0 || broken_) return;
        xmlNsPtr small[16];
        xmlNsPtr *list = small;
        if (n > 16) list = static_cast<xmlNsPtr *>(xmlMalloc(static_cast<size_t>(n) * sizeof(xmlNsPtr)));
        if (list == nullptr) {
            broken_ = true;
            return;
        }
        int k = 0;
        for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next) list[k++] = ns;
        for (k = n - 1; k >= 0 && !broken_; k--)
            if (list[k]->href != nullptr) push(list[k], level);
        if (list != small) xmlFree(list);
    }

    // Back from the children of the innermost element.
    void leave() {
        if (depth_ == 0) return;
        depth_--;
        inner_ = inner_ != nullptr ? inner_->parent : nullptr;
        if (broken_) return;
        while (pushedCount_ > levels_[depth_]) {
            const Binding &b = bindings_[pushed_[--pushedCount_]];
            setHead(b.prefix, b.below);
        }
    }

    // A declaration the copy added to `on`, the topmost element above the
    // node copied. Entered already, the top gets a binding under those of
    // the levels entered since; any other element entered leaves the
    // answers to xmlSearchNs.
    void declared(xmlNodePtr on, xmlNsPtr ns) {
        if (broken_ || depth_ == 0 || on == nullptr) return;
        if (on != root_) {
            for (xmlNodePtr cur = inner_; cur != nullptr && cur != root_; cur = cur->parent)
                if (cur == on) broken_ = true;
            return;
        }
        if (ns == nullptr || ns->href == nullptr || !reserve()) return;
        int top = head(ns->prefix);
        int deeper = -1;
        for (int b = top; b >= 0 && bindings_[b].level > 0; b = bindings_[b].below) deeper = b;
        int idx = count_++;
        bindings_[idx] = Binding{ns->prefix, ns, deeper >= 0 ? bindings_[deeper].below : top, 0};
        if (deeper >= 0) bindings_[deeper].below = idx;
        else setHead(ns->prefix, idx);
    }

private:
    struct Binding {
        const xmlChar *prefix;
        xmlNsPtr ns;
        int below;   // the binding of the same prefix it hides, or -1
        int level;
    };
    struct Slot {
        const xmlChar *prefix;   // NULL: empty
        size_t hash;
        int head;
    };
    Binding *bindings_ = nullptr;   // every binding made, never reused
    int count_ = 0;
    int max_ = 0;
    int *pushed_ = nullptr;         // bindings of the entered levels, in order
    int pushedCount_ = 0;
    int pushedMax_ = 0;
    int *levels_ = nullptr;         // first entry of pushed_ of each level
    int levelsMax_ = 0;
    int depth_ = 0;
    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t used_ = 0;
    int defaultHead_ = -1;
    xmlNodePtr root_ = nullptr;
    xmlNodePtr inner_ = nullptr;
    bool broken_ = false;

    static bool isEntityKind(xmlElementType t) {
        return t == XML_ENTITY_REF_NODE || t == XML_ENTITY_NODE || t == XML_ENTITY_DECL;
    }
    template <typename T>
    static bool regrow(T *&array, int &max) {
        int cap = max == 0 ? 16 : max * 2;
        if (cap > INT32_MAX / 2) return false;
        void *p = xmlRealloc(array, static_cast<size_t>(cap) * sizeof(T));
        if (p == nullptr) return false;
        array = static_cast<T *>(p);
        max = cap;
        return true;
    }
    bool reserve() {
        if (count_ < max_ || regrow(bindings_, max_)) return true;
        broken_ = true;
        return false;
    }
    Slot *find(const xmlChar *prefix, bool create) {
        if (create && (used_ + 1) * 2 > cap_) {
            size_t cap = cap_ == 0 ? 64 : cap_ * 2;
            auto *fresh = static_cast<Slot *>(xmlMalloc(cap * sizeof(Slot)));
            if (fresh == nullptr) {
                broken_ = true;
                return nullptr;
            }
            memset(fresh, 0, cap * sizeof(Slot));
            for (size_t i = 0; i < cap_; i++) {
                if (slots_[i].prefix == nullptr) continue;
                size_t k = slots_[i].hash & (cap - 1);
                while (fresh[k].prefix != nullptr) k = (k + 1) & (cap - 1);
                fresh[k] = slots_[i];
            }
            xmlFree(slots_);
            slots_ = fresh;
            cap_ = cap;
        }
        if (cap_ == 0) return nullptr;
        size_t h = prefixHash(prefix);
        for (size_t k = h & (cap_ - 1);; k = (k + 1) & (cap_ - 1)) {
            Slot &e = slots_[k];
            if (e.prefix == nullptr) {
                if (!create) return nullptr;
                e = Slot{prefix, h, -1};
                used_++;
                return &e;
            }
            if (e.hash == h && xmlStrEqual(e.prefix, prefix)) return &e;
        }
    }
    int head(const xmlChar *prefix) {
        if (prefix == nullptr) return defaultHead_;
        Slot *e = find(prefix, false);
        return e != nullptr ? e->head : -1;
    }
    void setHead(const xmlChar *prefix, int b) {
        if (prefix == nullptr) {
            defaultHead_ = b;
            return;
        }
        if (Slot *e = find(prefix, true); e != nullptr) e->head = b;
    }
    void push(xmlNsPtr ns, int level) {
        if (!reserve()) return;
        if (pushedCount_ >= pushedMax_ && !regrow(pushed_, pushedMax_)) {
            broken_ = true;
            return;
        }
        int idx = count_;
        bindings_[idx] = Binding{ns->prefix, ns, head(ns->prefix), level};
        setHead(ns->prefix, idx);
        if (broken_) return;
        count_++;
        pushed_[pushedCount_++] = idx;
    }
};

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
xmlNsPtr reconciledNs(xmlDocPtr doc, xmlNodePtr tree, xmlNsPtr ns, xmlAttrPtr attr,
                      NsScope *scope = nullptr) {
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
    xmlNsPtr made = xmlNewNs(tree, ns->href, reinterpret_cast<const xmlChar *>(prefix));
    if (made != nullptr && scope != nullptr) scope->declared(tree, made);
    return made;
}

// The last of a sibling chain.
xmlNodePtr lastOf(xmlNodePtr n) {
    while (n != nullptr && n->next != nullptr) n = n->next;
    return n;
}

xmlAttrPtr copyPropCommon(xmlDocPtr doc, xmlNodePtr target, xmlAttrPtr cur,
                          NsScope *scope = nullptr) {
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
        xmlNsPtr ns = scope != nullptr ? scope->search(target->doc, target, cur->ns->prefix)
                                       : xmlSearchNs(target->doc, target, cur->ns->prefix);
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
                if (ret->ns != nullptr && scope != nullptr) scope->declared(top, ret->ns);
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

// The copy's namespace, found from its new place.
bool copyNamespaceOf(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr copy, NsScope &scope) {
    const xmlChar *prefix = node->ns->prefix;
    xmlNsPtr ns = scope.search(doc, copy, prefix);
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
        if (copy->ns != nullptr) scope.declared(top, copy->ns);
        else copy->ns = reconciledNs(doc, copy, node->ns, nullptr);
    } else {
        copy->ns = reconciledNs(doc, copy, node->ns, nullptr);
    }
    // A copy without its namespace would be another name.
    return copy->ns != nullptr;
}

// The attribute list of a copied element, namespaces found through scope
// (NULL: by searching).
xmlAttrPtr copyPropList(xmlNodePtr target, xmlAttrPtr cur, NsScope *scope) {
    if (target != nullptr && target->type != XML_ELEMENT_NODE) return nullptr;
    xmlAttrPtr ret = nullptr;
    xmlAttrPtr p = nullptr;
    for (; cur != nullptr; cur = cur->next) {
        xmlAttrPtr q = copyPropCommon(nullptr, target, cur, scope);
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

// Map of namespace records for the reconciliation: old record -> new one,
// by open addressing on the address.
class NsPairs {
public:
    ~NsPairs() { xmlFree(slots_); }
    xmlNsPtr find(xmlNsPtr old) const {
        if (cap_ == 0) return nullptr;
        for (size_t k = mix(old) & (cap_ - 1);; k = (k + 1) & (cap_ - 1)) {
            if (slots_[k].old == nullptr) return nullptr;
            if (slots_[k].old == old) return slots_[k].made;
        }
    }
    bool add(xmlNsPtr o, xmlNsPtr n) {
        if ((count_ + 1) * 2 > cap_ && !grow()) return false;
        size_t k = mix(o) & (cap_ - 1);
        while (slots_[k].old != nullptr && slots_[k].old != o) k = (k + 1) & (cap_ - 1);
        if (slots_[k].old == nullptr) count_++;
        slots_[k] = Pair{o, n};
        return true;
    }

private:
    struct Pair {
        xmlNsPtr old;
        xmlNsPtr made;
    };
    Pair *slots_ = nullptr;
    size_t cap_ = 0;
    size_t count_ = 0;

    static size_t mix(const void *p) {
        uint64_t k = reinterpret_cast<uintptr_t>(p);
        k ^= k >> 33;
        k *= 0xFF51AFD7ED558CCDull;
        k ^= k >> 33;
        return static_cast<size_t>(k);
    }
    bool grow() {
        size_t cap = cap_ == 0 ? 16 : cap_ * 2;
        if (cap > SIZE_MAX / sizeof(Pair)) return false;
        auto *fresh = static_cast<Pair *>(xmlMalloc(cap * sizeof(Pair)));
        if (fresh == nullptr) return false;
        memset(fresh, 0, cap * sizeof(Pair));
        for (size_t i = 0; i < cap_; i++) {
            if (slots_[i].old == nullptr) continue;
            size_t k = mix(slots_[i].old) & (cap - 1);
            while (fresh[k].old != nullptr) k = (k + 1) & (cap - 1);
            fresh[k] = slots_[i];
        }
        xmlFree(slots_);
        slots_ = fresh;
        cap_ = cap;
        return true;
    }
};

// True when ns is what a reference from elem (or from one of its attributes)
// under ns's prefix resolves to.
bool visibleAt(xmlDocPtr doc, xmlNodePtr elem, xmlNsPtr ns, bool forAttr, NsScope &scope) {
    if (forAttr && ns->prefix == nullptr) return false;
    xmlNsPtr seen = scope.search(doc, elem, ns->prefix);
    return seen == ns || (seen != nullptr && xmlStrEqual(seen->href, ns->href));
}

// Re-points one namespace reference; false after an allocation failure.
bool reconcileRef(xmlDocPtr doc, xmlNodePtr tree, xmlNodePtr elem, xmlNsPtr *ref,
                  xmlAttrPtr attr, NsPairs &pairs, NsScope &scope) {
    xmlNsPtr old = *ref;
    bool forAttr = attr != nullptr;
    xmlNsPtr n = pairs.find(old);
    if (n != nullptr && visibleAt(doc, elem, n, forAttr, scope)) {
        *ref = n;
        return true;
    }
    if (n == nullptr) {
        n = reconciledNs(doc, tree, old, nullptr, &scope);
        if (n != nullptr && visibleAt(doc, elem, n, forAttr, scope)) {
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

// The copy of node; scope NULL for the top of a copy, which makes the one
// its descendants share.
xmlNodePtr copyNode(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr parent, int extended,
                    NsScope *scope) {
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
        if (added == nullptr) {
            // Refused (a text merge short of memory): the copy is not
            // linked and still ours.
            copy->parent = nullptr;
            xmlFreeNode(copy);
            return nullptr;
        }
        if (added != copy || extended == 0) return added;
    } else if (extended == 0) {
        registerNode(copy);
        return copy;
    }
    NsScope own;
    if (scope == nullptr) {
        scope = &own;
        own.start(copy);
    }

    bool isElem = node->type == XML_ELEMENT_NODE || node->type == XML_XINCLUDE_START;
    if (isElem && node->nsDef != nullptr) {
        copy->nsDef = xmlCopyNamespaceList(node->nsDef);
        if (copy->nsDef == nullptr) {
            dropCopy(copy);
            return nullptr;
        }
    }
    if (node->ns != nullptr && !copyNamespaceOf(node, doc, copy, *scope)) {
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
        copy->properties = copyPropList(copy, node->properties, scope);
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
        scope->enter(copy);
        while (src != nullptr) {
            xmlNodePtr c = nullptr;
            if (!isNeverCopied(src->type)) {
                c = copyNode(src, doc, ins, 2, scope);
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
                scope->enter(c);
                src = src->children;
                continue;
            }
            while (src != nullptr && src->next == nullptr) {
                src = src->parent;
                if (src == node) {
                    src = nullptr;
                } else {
                    ins = ins->parent;
                    scope->leave();
                }
            }
            if (src != nullptr) src = src->next;
        }
    }

    if (parent == nullptr) registerNode(copy);
    return copy;
}

}  // namespace

namespace ostrel2 {

xmlNodePtr staticCopyNode(xmlNodePtr node, xmlDocPtr doc, xmlNodePtr parent,
                          int extended) noexcept {
    return copyNode(node, doc, parent, extended, nullptr);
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
    return copyPropList(target, cur, nullptr);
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
    NsScope scope;
    scope.start(tree);
    xmlNodePtr node = tree;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (node->ns != nullptr &&
                !reconcileRef(doc, tree, node, &node->ns, nullptr, pairs, scope)) {
                ostrel2::treeReportNoMemory("fixing namespaces");
                return -1;
            }
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
                if (a->ns != nullptr && !reconcileRef(doc, tree, node, &a->ns, a, pairs, scope)) {
                    ostrel2::treeReportNoMemory("fixing namespaces");
                    return -1;
                }
            }
        }
        // Document order, without entering entity references.
        if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
            scope.enter(node);
            node = node->children;
            continue;
        }
        while (node != tree && node->next == nullptr) {
            node = node->parent;
            scope.leave();
        }
        if (node == tree) break;
        node = node->next;
    }
    return 0;
}

}  // extern "C"
