// Namespace-safe moves of subtrees between documents: adoption, cloning,
// removal and the normalisation of a subtree's declarations. The core is a
// namespace map, the stack of declarations in scope during a depth-first
// walk, with shadowing. Walks are iterative, so trees of any depth move.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"
#include "tree/ids_internal.h"
#include "tree/props_internal.h"
#include "tree/tree_internal.h"

namespace {

using ostrel2::treeReportNoMemory;

constexpr int kDepthParent = -1;  // declarations in scope at the destination parent
constexpr int kDepthDoc = -3;     // records kept on the destination document
constexpr int kDepthCustom = -4;  // records given by the caller's callback

using ostrel2::asXml;

bool samePrefix(const xmlChar *a, const xmlChar *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

// ---- Namespace map --------------------------------------------------------------

// The map is a list in a significant order (lookups take the first match),
// with indexes that find the items of one prefix, one URI, one source record,
// one depth and one hiding depth without walking the whole list: each index
// keeps its items in list order. Should an index fail to grow, every lookup
// walks the list again, as it always could.
struct MapItem {
    MapItem *next;
    MapItem *prev;
    xmlNsPtr fromNs;  // what nodes point at before the operation
    xmlNsPtr toNs;    // what they point at afterwards
    int hiddenAt;     // -1 while in scope, else the depth that hides it
    int depth;
    long long seq;    // list order
    // Index chains: same prefix, same URI, same source record, same depth,
    // same hiding depth, same prefix among the usable; and the chains they
    // are in (-1 none).
    MapItem *link[6][2];
    int chain[6];
};

enum Axis { kByPrefix, kByHref, kByFrom, kByDepth, kByHidden, kByUsablePrefix };
constexpr int kAxes = 6;

struct Chain {
    MapItem *first;
    MapItem *last;
};

// Chains by key: strings (copied) or addresses; chain numbers stay valid.
class KeyIndex {
public:
    explicit KeyIndex(bool strings) : strings_(strings) {}
    ~KeyIndex() { reset(true); }
    KeyIndex(const KeyIndex &) = delete;
    KeyIndex &operator=(const KeyIndex &) = delete;

    // The chain of key, made when asked; -1 without one (or without memory).
    int find(const void *key, bool create) {
        if (key == nullptr) {
            if (nullChain_ < 0 && create) nullChain_ = newChain();
            return nullChain_;
        }
        size_t h = hashOf(key);
        if (cap_ != 0) {
            for (size_t k = h & (cap_ - 1);; k = (k + 1) & (cap_ - 1)) {
                Slot &e = slots_[k];
                if (e.chain == 0) break;
                if (e.hash == h && same(e.key, key)) return e.chain - 1;
            }
        }
        if (!create) return -1;
        if ((used_ + 1) * 2 > cap_ && !grow()) return -1;
        const void *stored = key;
        if (strings_) {
            stored = xmlStrdup(static_cast<const xmlChar *>(key));
            if (stored == nullptr) return -1;
        }
        int c = newChain();
        if (c < 0) {
            if (strings_) xmlFree(const_cast<void *>(stored));
            return -1;
        }
        size_t k = h & (cap_ - 1);
        while (slots_[k].chain != 0) k = (k + 1) & (cap_ - 1);
        slots_[k] = Slot{stored, h, c + 1};
        used_++;
        return c;
    }
    Chain &at(int c) { return chains_[c]; }
    void reset(bool release) {
        if (strings_)
            for (size_t i = 0; i < cap_; i++)
                if (slots_[i].chain != 0) xmlFree(const_cast<void *>(slots_[i].key));
        if (release) {
            xmlFree(slots_);
            xmlFree(chains_);
            slots_ = nullptr;
            chains_ = nullptr;
            cap_ = 0;
            chainsMax_ = 0;
        } else if (slots_ != nullptr) {
            memset(slots_, 0, cap_ * sizeof(Slot));
        }
        used_ = 0;
        chainsUsed_ = 0;
        nullChain_ = -1;
    }

private:
    struct Slot {
        const void *key;
        size_t hash;
        int chain;   // chain number + 1, 0 empty
    };
    bool strings_;
    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t used_ = 0;
    Chain *chains_ = nullptr;
    int chainsUsed_ = 0;
    int chainsMax_ = 0;
    int nullChain_ = -1;

    size_t hashOf(const void *key) const {
        uint64_t h;
        if (strings_) {
            h = 0xCBF29CE484222325ull;
            for (const xmlChar *p = static_cast<const xmlChar *>(key); *p != 0; p++)
                h = (h ^ *p) * 0x100000001B3ull;
        } else {
            h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }
    bool same(const void *a, const void *b) const {
        if (!strings_) return a == b;
        return xmlStrEqual(static_cast<const xmlChar *>(a), static_cast<const xmlChar *>(b)) != 0;
    }
    int newChain() {
        if (chainsUsed_ >= chainsMax_) {
            int cap = chainsMax_ == 0 ? 16 : chainsMax_ * 2;
            if (cap > INT32_MAX / 2) return -1;
            void *p = xmlRealloc(chains_, static_cast<size_t>(cap) * sizeof(Chain));
            if (p == nullptr) return -1;
            chains_ = static_cast<Chain *>(p);
            chainsMax_ = cap;
        }
        chains_[chainsUsed_] = Chain{nullptr, nullptr};
        return chainsUsed_++;
    }
    bool grow() {
        size_t cap = cap_ == 0 ? 32 : cap_ * 2;
        if (cap > SIZE_MAX / sizeof(Slot)) return false;
        auto *fresh = static_cast<Slot *>(xmlMalloc(cap * sizeof(Slot)));
        if (fresh == nullptr) return false;
        memset(fresh, 0, cap * sizeof(Slot));
        for (size_t i = 0; i < cap_; i++) {
            if (slots_[i].chain == 0) continue;
            size_t k = slots_[i].hash & (cap - 1);
            while (fresh[k].chain != 0) k = (k + 1) & (cap - 1);
            fresh[k] = slots_[i];
        }
        xmlFree(slots_);
        slots_ = fresh;
        cap_ = cap;
        return true;
    }
};

// Chains by depth (0 and up).
class DepthIndex {
public:
    ~DepthIndex() { xmlFree(chains_); }
    DepthIndex() = default;
    DepthIndex(const DepthIndex &) = delete;
    DepthIndex &operator=(const DepthIndex &) = delete;
    int find(int depth) {
        if (depth < 0) return -1;
        if (depth >= max_) {
            int cap = max_ == 0 ? 16 : max_;
            while (cap <= depth) {
                if (cap > INT32_MAX / 2) return -1;
                cap *= 2;
            }
            void *p = xmlRealloc(chains_, static_cast<size_t>(cap) * sizeof(Chain));
            if (p == nullptr) return -1;
            chains_ = static_cast<Chain *>(p);
            memset(chains_ + max_, 0, static_cast<size_t>(cap - max_) * sizeof(Chain));
            max_ = cap;
        }
        if (depth > top_) top_ = depth;
        return depth;
    }
    Chain &at(int c) { return chains_[c]; }
    int top() const { return top_; }
    void reset() {
        if (chains_ != nullptr) memset(chains_, 0, static_cast<size_t>(max_) * sizeof(Chain));
        top_ = -1;
    }

private:
    Chain *chains_ = nullptr;
    int max_ = 0;
    int top_ = -1;
};

struct NsMap {
    MapItem *first;
    MapItem *last;
    MapItem *pool;
    long long frontSeq;
    long long backSeq;
    bool broken;   // an index could not grow: lookups walk the list
    KeyIndex *byPrefix;
    KeyIndex *byHref;
    KeyIndex *byFrom;
    KeyIndex *byUsablePrefix;
    DepthIndex *byDepth;
    DepthIndex *byHidden;
};

Chain &chainOf(NsMap *m, int axis, int c) {
    switch (axis) {
        case kByPrefix: return m->byPrefix->at(c);
        case kByHref: return m->byHref->at(c);
        case kByFrom: return m->byFrom->at(c);
        case kByDepth: return m->byDepth->at(c);
        case kByUsablePrefix: return m->byUsablePrefix->at(c);
        default: return m->byHidden->at(c);
    }
}

// Enters i into chain c of an axis, at its place in list order.
void chainInsert(NsMap *m, int axis, MapItem *i, int c) {
    i->chain[axis] = c;
    i->link[axis][0] = i->link[axis][1] = nullptr;
    if (c < 0) return;
    Chain &ch = chainOf(m, axis, c);
    MapItem *after = ch.last;
    // Items join the list at either end: the walk is for a changed source.
    if (ch.first != nullptr && ch.first->seq > i->seq) after = nullptr;
    while (after != nullptr && after->seq > i->seq) after = after->link[axis][0];
    i->link[axis][0] = after;
    i->link[axis][1] = after != nullptr ? after->link[axis][1] : ch.first;
    if (i->link[axis][1] != nullptr) i->link[axis][1]->link[axis][0] = i;
    else ch.last = i;
    if (after != nullptr) after->link[axis][1] = i;
    else ch.first = i;
}

void chainRemove(NsMap *m, int axis, MapItem *i) {
    int c = i->chain[axis];
    if (c < 0) return;
    Chain &ch = chainOf(m, axis, c);
    MapItem *p = i->link[axis][0], *n = i->link[axis][1];
    if (p != nullptr) p->link[axis][1] = n;
    else ch.first = n;
    if (n != nullptr) n->link[axis][0] = p;
    else ch.last = p;
    i->chain[axis] = -1;
    i->link[axis][0] = i->link[axis][1] = nullptr;
}

// The chain for a key of an axis; marks the map broken when it cannot be
// made.
int keyChain(NsMap *m, int axis, const void *key) {
    if (m->broken) return -1;
    int c = axis == kByPrefix         ? m->byPrefix->find(key, true)
            : axis == kByHref         ? m->byHref->find(key, true)
            : axis == kByUsablePrefix ? m->byUsablePrefix->find(key, true)
                                      : m->byFrom->find(key, true);
    if (c < 0) m->broken = true;
    return c;
}

NsMap *mapNew() {
    auto *m = static_cast<NsMap *>(xmlMalloc(sizeof(NsMap)));
    if (m == nullptr) {
        treeReportNoMemory("allocating namespace map");
        return nullptr;
    }
    memset(m, 0, sizeof(*m));
    void *mem[6];
    mem[0] = xmlMalloc(sizeof(KeyIndex));
    mem[1] = xmlMalloc(sizeof(KeyIndex));
    mem[2] = xmlMalloc(sizeof(KeyIndex));
    mem[3] = xmlMalloc(sizeof(DepthIndex));
    mem[4] = xmlMalloc(sizeof(DepthIndex));
    mem[5] = xmlMalloc(sizeof(KeyIndex));
    if (mem[0] == nullptr || mem[1] == nullptr || mem[2] == nullptr || mem[3] == nullptr ||
        mem[4] == nullptr || mem[5] == nullptr) {
        for (void *p : mem) xmlFree(p);
        xmlFree(m);
        treeReportNoMemory("allocating namespace map");
        return nullptr;
    }
    m->byPrefix = new (mem[0]) KeyIndex(true);
    m->byHref = new (mem[1]) KeyIndex(true);
    m->byFrom = new (mem[2]) KeyIndex(false);
    m->byDepth = new (mem[3]) DepthIndex();
    m->byHidden = new (mem[4]) DepthIndex();
    m->byUsablePrefix = new (mem[5]) KeyIndex(true);
    return m;
}

void freeItems(MapItem *i) {
    while (i != nullptr) {
        MapItem *n = i->next;
        xmlFree(i);
        i = n;
    }
}

void mapFree(NsMap *m) {
    if (m == nullptr) return;
    freeItems(m->first);
    freeItems(m->pool);
    m->byPrefix->~KeyIndex();
    m->byHref->~KeyIndex();
    m->byFrom->~KeyIndex();
    m->byDepth->~DepthIndex();
    m->byHidden->~DepthIndex();
    m->byUsablePrefix->~KeyIndex();
    xmlFree(m->byUsablePrefix);
    xmlFree(m->byPrefix);
    xmlFree(m->byHref);
    xmlFree(m->byFrom);
    xmlFree(m->byDepth);
    xmlFree(m->byHidden);
    xmlFree(m);
}

// Empties the list, keeping its items for reuse.
void mapClear(NsMap *m) {
    if (m == nullptr) return;
    if (m->first != nullptr) {
        m->last->next = m->pool;
        m->pool = m->first;
        m->first = m->last = nullptr;
    }
    m->byPrefix->reset(false);
    m->byHref->reset(false);
    m->byFrom->reset(false);
    m->byDepth->reset();
    m->byHidden->reset();
    m->byUsablePrefix->reset(false);
    m->frontSeq = m->backSeq = 0;
    m->broken = false;
}

MapItem *mapAdd(NsMap *m, bool front, xmlNsPtr fromNs, xmlNsPtr toNs, int depth) {
    MapItem *i;
    if (m->pool != nullptr) {
        i = m->pool;
        m->pool = i->next;
    } else {
        i = static_cast<MapItem *>(xmlMalloc(sizeof(MapItem)));
        if (i == nullptr) {
            treeReportNoMemory("allocating namespace map item");
            return nullptr;
        }
    }
    memset(i, 0, sizeof(*i));
    i->fromNs = fromNs;
    i->toNs = toNs;
    i->hiddenAt = -1;
    i->depth = depth;
    i->seq = front ? --m->frontSeq : ++m->backSeq;
    if (m->first == nullptr) {
        m->first = m->last = i;
    } else if (front) {
        i->next = m->first;
        m->first->prev = i;
        m->first = i;
    } else {
        i->prev = m->last;
        m->last->next = i;
        m->last = i;
    }
    for (int a = 0; a < kAxes; a++) i->chain[a] = -1;
    if (!m->broken) {
        chainInsert(m, kByPrefix, i, keyChain(m, kByPrefix, toNs->prefix));
        chainInsert(m, kByUsablePrefix, i, keyChain(m, kByUsablePrefix, toNs->prefix));
        if (toNs->href != nullptr) chainInsert(m, kByHref, i, keyChain(m, kByHref, toNs->href));
        chainInsert(m, kByFrom, i, keyChain(m, kByFrom, fromNs));
        if (depth >= 0) {
            int c = m->byDepth->find(depth);
            if (c < 0) m->broken = true;
            else chainInsert(m, kByDepth, i, c);
        }
    }
    return i;
}

void mapUnlink(NsMap *m, MapItem *i) {
    for (int a = 0; a < kAxes; a++) chainRemove(m, a, i);
    if (i->prev != nullptr) i->prev->next = i->next;
    else m->first = i->next;
    if (i->next != nullptr) i->next->prev = i->prev;
    else m->last = i->prev;
    i->prev = nullptr;
    i->next = m->pool;
    m->pool = i;
}

bool usable(const MapItem *i) { return i->hiddenAt == -1; }

// Hides an item at a depth (0 and up).
void hide(NsMap *m, MapItem *i, int depth) {
    chainRemove(m, kByHidden, i);
    chainRemove(m, kByUsablePrefix, i);
    i->hiddenAt = depth;
    if (m->broken || depth < 0) return;
    int c = m->byHidden->find(depth);
    if (c < 0) m->broken = true;
    else chainInsert(m, kByHidden, i, c);
}

void unhide(NsMap *m, MapItem *i) {
    chainRemove(m, kByHidden, i);
    i->hiddenAt = -1;
    if (!m->broken)
        chainInsert(m, kByUsablePrefix, i, keyChain(m, kByUsablePrefix, i->toNs->prefix));
}

// A new source record for an item.
void setFrom(NsMap *m, MapItem *i, xmlNsPtr from) {
    chainRemove(m, kByFrom, i);
    i->fromNs = from;
    if (!m->broken) chainInsert(m, kByFrom, i, keyChain(m, kByFrom, from));
}

// Calls f on the items of a prefix (the usable ones only, or all) in list
// order until it returns true.
template <typename F>
void eachOfPrefix(NsMap *m, const xmlChar *prefix, bool usableOnly, F f) {
    if (m->broken) {
        for (MapItem *i = m->first; i != nullptr;) {
            MapItem *n = i->next;
            if ((!usableOnly || i->hiddenAt == -1) && samePrefix(i->toNs->prefix, prefix) && f(i))
                return;
            i = n;
        }
        return;
    }
    int axis = usableOnly ? kByUsablePrefix : kByPrefix;
    int c = usableOnly ? m->byUsablePrefix->find(prefix, false) : m->byPrefix->find(prefix, false);
    if (c < 0) return;
    for (MapItem *i = chainOf(m, axis, c).first; i != nullptr;) {
        MapItem *n = i->link[axis][1];
        if (f(i)) return;
        i = n;
    }
}

// The declarations in scope at node (walking up to the document), nearest
// last; outer declarations of a prefix declared nearer are hidden.
bool gatherInScope(NsMap *m, xmlNodePtr node) {
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) break;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            bool shadowed = false;
            eachOfPrefix(m, ns->prefix, false, [&](MapItem *) { return shadowed = true; });
            MapItem *i = mapAdd(m, true, nullptr, ns, kDepthParent);
            if (i == nullptr) return false;
            if (shadowed) hide(m, i, 0);
        }
    }
    return true;
}

// Hides the usable items in scope (the parent's and deeper) of a prefix.
void hidePrefix(NsMap *m, const xmlChar *prefix, int depth) {
    eachOfPrefix(m, prefix, true, [&](MapItem *i) {
        if (usable(i) && i->depth >= kDepthParent) hide(m, i, depth);
        return false;
    });
}

// Entering an element at depth: its declarations hide usable ones of the
// same prefix and come into scope.
bool enterDecls(NsMap *m, xmlNsPtr decls, int depth, xmlNsPtr *copies) {
    xmlNsPtr copy = copies != nullptr ? *copies : nullptr;
    for (xmlNsPtr ns = decls; ns != nullptr; ns = ns->next) {
        hidePrefix(m, ns->prefix, depth);
        xmlNsPtr to = copies != nullptr ? copy : ns;
        if (mapAdd(m, false, ns, to, depth) == nullptr) return false;
        if (copy != nullptr) copy = copy->next;
    }
    return true;
}

// Leaving an element at depth: what it declared goes out of scope, what it
// hid comes back.
void leaveElement(NsMap *m, int depth) {
    if (m->broken) {
        MapItem *i = m->first;
        while (i != nullptr) {
            MapItem *next = i->next;
            if (i->depth >= depth) {
                mapUnlink(m, i);
            } else if (i->hiddenAt >= depth) {
                unhide(m, i);
            }
            i = next;
        }
        return;
    }
    for (int d = m->byDepth->top(); d >= depth && d >= 0; d--)
        while (MapItem *i = m->byDepth->at(d).first) mapUnlink(m, i);
    for (int d = m->byHidden->top(); d >= depth && d >= 0; d--)
        while (MapItem *i = m->byHidden->at(d).first) unhide(m, i);
}

// The usable item mapping ns; an attribute (prefixed) needs a prefixed
// record, which an element's mapping to a default namespace is not.
MapItem *findFrom(NsMap *m, xmlNsPtr ns, bool prefixed) {
    auto fits = [&](const MapItem *i) {
        return usable(i) && i->fromNs == ns && !(prefixed && i->toNs->prefix == nullptr);
    };
    if (m->broken) {
        for (MapItem *i = m->first; i != nullptr; i = i->next)
            if (fits(i)) return i;
        return nullptr;
    }
    int c = m->byFrom->find(ns, false);
    if (c < 0) return nullptr;
    for (MapItem *i = m->byFrom->at(c).first; i != nullptr; i = i->link[kByFrom][1])
        if (fits(i)) return i;
    return nullptr;
}

// ---- Declaring and storing -------------------------------------------------------

// The destination document's kept record for (href, prefix), after its XML
// namespace record; appended when missing.
xmlNsPtr storeNs(xmlDocPtr doc, const xmlChar *href, const xmlChar *prefix) {
    xmlNsPtr xmlns = ostrel2::docXmlNamespace(doc);
    if (xmlns == nullptr) return nullptr;
    xmlNsPtr last = xmlns;
    for (xmlNsPtr ns = xmlns->next; ns != nullptr; ns = ns->next) {
        if (samePrefix(ns->prefix, prefix) && xmlStrEqual(ns->href, href)) return ns;
        last = ns;
    }
    xmlNsPtr ns = xmlNewNs(nullptr, href, prefix);
    if (ns == nullptr) return nullptr;
    last->next = ns;
    return ns;
}

bool elementDeclares(const xmlNode *elem, const xmlChar *prefix) {
    for (const xmlNs *ns = elem->nsDef; ns != nullptr; ns = ns->next)
        if (samePrefix(ns->prefix, prefix)) return true;
    return false;
}

bool ancestorDeclares(const xmlNode *elem, const xmlChar *prefix) {
    for (const xmlNode *cur = elem->parent; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_ENTITY_REF_NODE || cur->type == XML_ENTITY_NODE ||
            cur->type == XML_ENTITY_DECL)
            return false;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (const xmlNs *ns = cur->nsDef; ns != nullptr; ns = ns->next)
            if (ns->href != nullptr && samePrefix(ns->prefix, prefix)) return true;
    }
    return false;
}

// True when the element or one of its attributes points at a record of
// another URI under prefix: declaring (href, prefix) on the element would
// rebind that reference.
bool prefixTaken(const xmlNode *elem, const xmlChar *prefix, const xmlChar *href) {
    auto clash = [&](const xmlNs *ns) {
        return ns != nullptr && samePrefix(ns->prefix, prefix) && !xmlStrEqual(ns->href, href);
    };
    if (clash(elem->ns)) return true;
    for (const xmlAttr *a = elem->properties; a != nullptr; a = a->next)
        if (clash(a->ns)) return true;
    return false;
}

// Declares (href, prefix) on elem, renaming the prefix p to p_1, p_2 ...
// (ns_1 ... for none) while elem already declares it or, with the shadow
// check, an ancestor does. A prefix that the element's own references use
// for another URI is refused as well, or the declaration would rebind them.
xmlNsPtr declareNs(xmlNodePtr elem, const xmlChar *href, const xmlChar *prefix,
                   bool checkShadow) {
    char buf[50];
    const xmlChar *cand = prefix;
    for (int n = 1;; n++) {
        bool refused = elementDeclares(elem, cand) || prefixTaken(elem, cand, href) ||
                       (checkShadow && !xmlStrEqual(cand, asXml("xml")) && ancestorDeclares(elem, cand));
        if (!refused) break;
        if (n > 1000) return nullptr;
        if (prefix != nullptr)
            snprintf(buf, sizeof(buf), "%.30s_%d", reinterpret_cast<const char *>(prefix), n);
        else snprintf(buf, sizeof(buf), "ns_%d", n);
        cand = asXml(buf);
    }
    xmlNsPtr ns = xmlNewNs(nullptr, href, cand);
    if (ns == nullptr) return nullptr;
    if (elem->nsDef == nullptr) {
        elem->nsDef = ns;
    } else {
        xmlNsPtr last = elem->nsDef;
        while (last->next != nullptr) last = last->next;
        last->next = ns;
    }
    return ns;
}

// A record for a node's namespace ns at its new place: an equal declaration
// in scope, else one declared on elem, else (no elem) one kept on the
// document. prefixed: an attribute's namespace, which needs a prefix.
xmlNsPtr acquireNs(xmlDocPtr doc, xmlNodePtr elem, xmlNsPtr ns, NsMap *m, int depth,
                   bool prefixed) {
    if (xmlStrEqual(ns->prefix, asXml("xml"))) return ostrel2::docXmlNamespace(doc);
    auto fits = [&](const MapItem *i) {
        if (!usable(i) || i->depth < kDepthParent) return false;
        const xmlNs *to = i->toNs;
        if (to->href == nullptr || to->href[0] == 0 || !xmlStrEqual(to->href, ns->href)) return false;
        return !(prefixed && to->prefix == nullptr);
    };
    MapItem *found = nullptr;
    if (m->broken) {
        for (MapItem *i = m->first; i != nullptr && found == nullptr; i = i->next)
            if (fits(i)) found = i;
    } else if (ns->href != nullptr) {
        int c = m->byHref->find(ns->href, false);
        for (MapItem *i = c >= 0 ? m->byHref->at(c).first : nullptr; i != nullptr && found == nullptr;
             i = i->link[kByHref][1])
            if (fits(i)) found = i;
    }
    if (found != nullptr) {
        setFrom(m, found, ns);
        return found->toNs;
    }
    xmlNsPtr made;
    int itemDepth;
    if (elem == nullptr) {
        made = storeNs(doc, ns->href, ns->prefix);
        itemDepth = kDepthDoc;
    } else {
        made = declareNs(elem, ns->href, ns->prefix, false);
        itemDepth = depth;
        if (made != nullptr) {
            eachOfPrefix(m, made->prefix, true, [&](MapItem *i) {
                if (!usable(i) || i->depth < kDepthParent || i->depth >= depth) return false;
                hide(m, i, depth);
                return true;
            });
        }
    }
    if (made == nullptr) return nullptr;
    if (mapAdd(m, false, ns, made, itemDepth) == nullptr) return nullptr;
    return made;
}

// ---- Strings ---------------------------------------------------------------------

bool isNameConstant(const xmlChar *s) {
    return s == xmlStringText || s == xmlStringTextNoenc || s == xmlStringComment;
}

// Moves a name into the destination: interned in its dictionary when it has
// one, else copied when the source dictionary owned it.
bool rebindName(xmlDictPtr from, xmlDictPtr to, const xmlChar **name) {
    const xmlChar *old = *name;
    if (old == nullptr || from == to || isNameConstant(old)) return true;
    if (to != nullptr) {
        const xmlChar *n = xmlDictLookup(to, old, -1);
        if (n == nullptr) return false;
        if (from == nullptr || !xmlDictOwns(from, old)) xmlFree(const_cast<xmlChar *>(old));
        *name = n;
    } else if (from != nullptr && xmlDictOwns(from, old)) {
        xmlChar *n = xmlStrdup(old);
        if (n == nullptr) return false;
        *name = n;
    }
    return true;
}

// Content strings move only when the source dictionary owns them.
bool rebindContent(xmlDictPtr from, xmlDictPtr to, xmlChar **content) {
    xmlChar *old = *content;
    if (old == nullptr || from == to || from == nullptr || !xmlDictOwns(from, old)) return true;
    const xmlChar *n = to != nullptr ? xmlDictLookup(to, old, -1) : xmlStrdup(old);
    if (n == nullptr) return false;
    *content = const_cast<xmlChar *>(n);
    return true;
}

// An entity reference in the destination: its borrowed words are dropped,
// then re-pointed at the destination's entity of that name.
void resolveReference(xmlNodePtr ref, xmlDocPtr dest) {
    ref->content = nullptr;
    ref->children = nullptr;
    ref->last = nullptr;
    if (dest->intSubset == nullptr && dest->extSubset == nullptr) return;
    xmlEntityPtr ent = xmlGetDocEntity(dest, ref->name);
    if (ent == nullptr) return;
    ref->children = reinterpret_cast<xmlNodePtr>(ent);
    ref->last = reinterpret_cast<xmlNodePtr>(ent);
    ref->content = ent->content;
}

// Moves one leaf (text, CDATA, reference, PI, comment) into dest.
bool adoptLeaf(xmlNodePtr n, xmlDictPtr from, xmlDocPtr dest) {
    xmlDictPtr to = ostrel2::docDict(dest);
    n->doc = dest;
    switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return rebindContent(from, to, &n->content);
        case XML_ENTITY_REF_NODE:
            resolveReference(n, dest);
            return rebindName(from, to, &n->name);
        case XML_PI_NODE:
            return rebindName(from, to, &n->name) && rebindContent(from, to, &n->content);
        case XML_COMMENT_NODE:
            // A parsed comment's text may be the source dictionary's too.
            return rebindContent(from, to, &n->content);
        default:
            return false;
    }
}

// The value nodes of an attribute follow it into dest.
bool adoptValue(xmlAttrPtr attr, xmlDictPtr from, xmlDocPtr dest) {
    for (xmlNodePtr v = attr->children; v != nullptr; v = v->next) {
        v->doc = dest;
        if ((v->type == XML_TEXT_NODE || v->type == XML_CDATA_SECTION_NODE ||
             v->type == XML_ENTITY_REF_NODE) &&
            !adoptLeaf(v, from, dest))
            return false;
    }
    return true;
}

void forgetIds(xmlDocPtr source, xmlAttrPtr attr) {
    if (source != nullptr) ostrel2::idsForgetAttr(source, attr);
    attr->atype = static_cast<xmlAttributeType>(0);
    attr->psvi = nullptr;
}

// ---- Pair list -------------------------------------------------------------------

struct Pairs {
    xmlNsPtr *items = nullptr;  // old, new, old, new ...
    size_t count = 0;           // pairs
    size_t capacity = 0;
    ~Pairs() {
        if (items != nullptr) xmlFree(items);
    }
    bool add(xmlNsPtr o, xmlNsPtr n) {
        if (count == capacity) {
            size_t cap = capacity == 0 ? 3 : capacity * 2;
            if (cap > SIZE_MAX / (2 * sizeof(xmlNsPtr))) return false;
            auto *p = static_cast<xmlNsPtr *>(xmlRealloc(items, cap * 2 * sizeof(xmlNsPtr)));
            if (p == nullptr) {
                treeReportNoMemory(capacity == 0 ? "alloc ns map item" : "realloc ns map item");
                return false;
            }
            items = p;
            capacity = cap;
        }
        items[2 * count] = o;
        items[2 * count + 1] = n;
        count++;
        return true;
    }
    xmlNsPtr find(xmlNsPtr o) const {
        for (size_t i = 0; i < count; i++)
            if (items[2 * i] == o) return items[2 * i + 1];
        return nullptr;
    }
};

// Next node of a depth-first walk over the elements of the subtree at top
// (children of elements only, never into references); leaving reports each
// element left with its depth. *depth is the depth of the returned node.
template <class Leave>
xmlNodePtr walkNext(xmlNodePtr cur, xmlNodePtr top, int *depth, bool descend, Leave leave) {
    if (descend && cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
        (*depth)++;
        return cur->children;
    }
    while (true) {
        if (cur->type == XML_ELEMENT_NODE) leave(*depth);
        if (cur == top) return nullptr;
        if (cur->next != nullptr) return cur->next;
        cur = cur->parent;
        (*depth)--;
        if (cur == nullptr) return nullptr;
    }
}

// Re-points a namespace reference of a removed subtree; false on failure.
bool keepRemovedRef(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node, xmlNsPtr *ref,
                    Pairs &pairs) {
    xmlNsPtr old = *ref;
    xmlNsPtr mapped = pairs.find(old);
    if (mapped != nullptr) {
        *ref = mapped;
        return true;
    }
    xmlNsPtr n = nullptr;
    if (xmlStrEqual(old->prefix, asXml("xml"))) n = ostrel2::docXmlNamespace(doc);
    if (n == nullptr && ctxt != nullptr && ctxt->nsCallback != nullptr)
        n = ctxt->nsCallback(ctxt, node, old->href, old->prefix);
    if (n == nullptr) n = storeNs(doc, old->href, old->prefix);
    if (n == nullptr) return false;
    *ref = n;
    return pairs.add(old, n);
}

NsMap *ctxtMap(xmlDOMWrapCtxtPtr ctxt) {
    if (ctxt == nullptr) return mapNew();
    if (ctxt->nsMap == nullptr) ctxt->nsMap = mapNew();
    return static_cast<NsMap *>(ctxt->nsMap);
}

void releaseMap(xmlDOMWrapCtxtPtr ctxt, NsMap *m) {
    if (ctxt != nullptr && ctxt->nsMap == m) mapClear(m);
    else mapFree(m);
}

// The namespace for an adopted or cloned element or attribute.
xmlNsPtr nsForMoved(xmlDOMWrapCtxtPtr ctxt, NsMap *m, xmlDocPtr dest, xmlNodePtr node,
                    xmlNodePtr declareOn, xmlNsPtr ns, int depth, bool prefixed) {
    MapItem *i = findFrom(m, ns, prefixed);
    if (i != nullptr) return i->toNs;
    if (ctxt != nullptr && ctxt->nsCallback != nullptr) {
        xmlNsPtr r = ctxt->nsCallback(ctxt, node, ns->href, ns->prefix);
        if (r != nullptr && mapAdd(m, false, ns, r, kDepthCustom) == nullptr) return nullptr;
        return r;
    }
    return acquireNs(dest, declareOn, ns, m, depth, prefixed);
}

// Visits every string of the subtree at top that a move re-binds: names
// through name, texts through content (each given the field itself, so it
// may replace it); false as soon as one visit fails. Nodes of another
// document (entity content reached through references) are not entered.
template <typename Name, typename Content>
bool eachReboundString(xmlNodePtr top, bool attrOnly, Name name, Content content) {
    auto leaf = [&](xmlNodePtr n) {
        switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
                return content(n->content);
            case XML_ENTITY_REF_NODE:
                return name(n->name);
            case XML_PI_NODE:
                return name(n->name) && content(n->content);
            default:
                return true;
        }
    };
    auto attr = [&](xmlAttrPtr a) {
        if (!name(a->name)) return false;
        for (xmlNodePtr v = a->children; v != nullptr; v = v->next)
            if (!leaf(v)) return false;
        return true;
    };
    if (attrOnly) return attr(reinterpret_cast<xmlAttrPtr>(top));
    int depth = 0;
    auto none = [](int) {};
    for (xmlNodePtr cur = top; cur != nullptr;) {
        bool descend = cur->doc == top->doc;
        if (descend) {
            if (cur->type == XML_ELEMENT_NODE) {
                if (!name(cur->name)) return false;
                for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next)
                    if (!attr(a)) return false;
            } else if (!leaf(cur)) {
                return false;
            }
        }
        cur = walkNext(cur, top, &depth, descend && cur->type == XML_ELEMENT_NODE, none);
    }
    return true;
}

// For a destination without a dictionary: copies every string of the
// subtree at top that the source dictionary owns, in place, before anything
// moves. A copied string is the node's own in either document, so a copy
// refused halfway leaves every node sound where it is, and the moves that
// follow find nothing left to copy (a document set on a node whose name
// still lay in the source dictionary would have it freed on its own).
bool preCopy(xmlNodePtr top, xmlDictPtr from, bool attrOnly) {
    if (from == nullptr) return true;
    auto copy = [&](auto &s) {
        if (s == nullptr || isNameConstant(s) || !xmlDictOwns(from, s)) return true;
        xmlChar *n = xmlStrdup(s);
        if (n == nullptr) return false;
        s = n;
        return true;
    };
    return eachReboundString(top, attrOnly, copy, copy);
}

// Interns in the destination dictionary every string that moving the
// subtree at top will re-bind, before anything moves: after that the moves
// themselves cannot fail halfway through a node's strings, so a failed
// adoption never leaves a subtree whose strings belong to two dictionaries.
bool preIntern(xmlNodePtr top, xmlDictPtr from, xmlDictPtr to, bool attrOnly) {
    if (from == to) return true;
    if (to == nullptr) return preCopy(top, from, attrOnly);
    auto name = [&](const xmlChar *s) {
        return s == nullptr || isNameConstant(s) || xmlDictLookup(to, s, -1) != nullptr;
    };
    auto content = [&](const xmlChar *s) {
        return s == nullptr || from == nullptr || !xmlDictOwns(from, s) ||
               xmlDictLookup(to, s, -1) != nullptr;
    };
    return eachReboundString(top, attrOnly, name, content);
}

int adoptBranch(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr source, xmlNodePtr top, xmlDocPtr dest,
                xmlNodePtr destParent) {
    xmlDictPtr from = ostrel2::docDict(source);
    xmlDictPtr to = ostrel2::docDict(dest);
    if (!preIntern(top, from, to, false)) return -1;
    NsMap *m = ctxtMap(ctxt);
    if (m == nullptr) return -1;
    bool needScope = destParent != nullptr && (ctxt == nullptr || ctxt->nsCallback == nullptr);
    bool hasCallback = ctxt != nullptr && ctxt->nsCallback != nullptr;
    // After a failure the walk goes on moving nodes (their document and
    // strings), so that the subtree stays whole in one document; namespace
    // work stops, and references that cannot be kept fall back to records
    // kept on the destination document (or to none).
    bool failed = false;
    int depth = 0;
    auto scope = [&]() -> bool {
        if (!needScope) return true;
        needScope = false;
        return gatherInScope(m, destParent);
    };
    auto leave = [&](int d) { leaveElement(m, d); };
    auto resolve = [&](xmlNodePtr node, xmlNodePtr elem, xmlNsPtr ns, bool prefixed) -> xmlNsPtr {
        xmlNsPtr r = nullptr;
        if (!failed && scope())
            r = nsForMoved(ctxt, m, dest, node, destParent != nullptr ? elem : nullptr, ns, depth,
                           prefixed);
        if (r == nullptr) {
            failed = true;
            if (xmlStrEqual(ns->prefix, asXml("xml"))) r = ostrel2::docXmlNamespace(dest);
            else if (!(prefixed && ns->prefix == nullptr)) r = storeNs(dest, ns->href, ns->prefix);
        }
        return r;
    };
    // The nodes of the branch carry the top's document (which may be none
    // when the caller names the source document).
    xmlDocPtr nodesDoc = top->doc;
    xmlNodePtr cur = top;
    while (cur != nullptr) {
        bool descend = true;
        if (cur->doc != nodesDoc) {
            // Foreign nodes are passed over.
            descend = false;
        } else if (cur->type == XML_ELEMENT_NODE) {
            if (!rebindName(from, to, &cur->name)) failed = true;
            cur->doc = dest;
            cur->psvi = nullptr;
            cur->line = 0;
            cur->extra = 0;
            if (cur->nsDef != nullptr && !hasCallback && !failed) {
                if (!scope() || !enterDecls(m, cur->nsDef, depth, nullptr)) failed = true;
            }
            if (cur->ns != nullptr) cur->ns = resolve(cur, cur, cur->ns, false);
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
                if (!rebindName(from, to, &a->name) || !adoptValue(a, from, dest)) failed = true;
                a->doc = dest;
                forgetIds(source, a);
                if (a->ns != nullptr)
                    a->ns = resolve(reinterpret_cast<xmlNodePtr>(a), cur, a->ns, true);
            }
        } else if (cur->type == XML_XINCLUDE_START || cur->type == XML_XINCLUDE_END) {
            failed = true;
            descend = false;
        } else {
            if (!adoptLeaf(cur, from, dest)) failed = true;
            descend = false;
        }
        cur = walkNext(cur, top, &depth, descend, leave);
    }
    releaseMap(ctxt, m);
    return failed ? -1 : 0;
}

// The namespace of an attribute adopted alone, in scope at destParent.
xmlNsPtr nsForAttribute(xmlDocPtr dest, xmlNodePtr destParent, xmlNsPtr ns, int *err) {
    *err = 0;
    if (xmlStrEqual(ns->prefix, asXml("xml"))) return ostrel2::docXmlNamespace(dest);
    if (destParent == nullptr) return storeNs(dest, ns->href, ns->prefix);
    if (ns->href == nullptr) return nullptr;
    if (xmlStrEqual(ns->href, XML_XML_NAMESPACE)) return ostrel2::docXmlNamespace(dest);
    for (xmlNodePtr cur = destParent; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr d = cur->nsDef; d != nullptr; d = d->next) {
            if (d->prefix == nullptr || !xmlStrEqual(d->href, ns->href)) continue;
            int r = ostrel2::nsInScope(destParent, cur, d->prefix);
            if (r == -1) {
                *err = -1;
                return nullptr;
            }
            if (r == 1) return d;
        }
    }
    return declareNs(destParent, ns->href, ns->prefix, true);
}

int adoptAttribute(xmlDocPtr source, xmlAttrPtr attr, xmlDocPtr dest, xmlNodePtr destParent) {
    xmlDictPtr from = ostrel2::docDict(source);
    xmlDictPtr to = ostrel2::docDict(dest);
    if (!preIntern(reinterpret_cast<xmlNodePtr>(attr), from, to, true)) return -1;
    // Strings and document first, so that a failure below leaves a whole
    // attribute of the destination.
    bool ok = rebindName(from, to, &attr->name) && adoptValue(attr, from, dest);
    attr->doc = dest;
    forgetIds(source, attr);
    if (attr->ns != nullptr) {
        int err = 0;
        xmlNsPtr ns = nsForAttribute(dest, destParent, attr->ns, &err);
        if (ns == nullptr) {
            ok = false;
            ns = attr->ns->prefix != nullptr ? storeNs(dest, attr->ns->href, attr->ns->prefix)
                                             : nullptr;
        }
        attr->ns = ns;
    }
    return ok ? 0 : -1;
}

// ---- Cloning ---------------------------------------------------------------------

// The name or content of a clone: constants keep their identity; with a
// destination dictionary the string is shared or interned there, else copied.
const xmlChar *cloneString(xmlDictPtr to, const xmlChar *s) {
    if (s == nullptr || isNameConstant(s)) return s;
    if (to != nullptr) {
        if (xmlDictOwns(to, s) == 1) return s;
        return xmlDictLookup(to, s, -1);
    }
    return xmlStrdup(s);
}

xmlNodePtr newCloneNode(const xmlNode *src, xmlDocPtr dest) {
    auto *n = static_cast<xmlNodePtr>(ostrel2::tree::takeNodeRecord(nullptr, sizeof(xmlNode)));
    if (n == nullptr) {
        treeReportNoMemory("xmlDOMWrapCloneNode(): allocating a node");
        return nullptr;
    }
    memset(n, 0, sizeof(*n));
    n->type = src->type;
    n->doc = dest;
    return n;
}

void appendChild(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    if (parent->last == nullptr) {
        parent->children = child;
    } else {
        parent->last->next = child;
        child->prev = parent->last;
    }
    parent->last = child;
}

// Clones one non-attribute node (no children); NULL on failure or for a kind
// that cannot be cloned.
xmlNodePtr cloneOne(const xmlNode *src, xmlDocPtr source, xmlDocPtr dest) {
    switch (src->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            break;
        default:
            return nullptr;
    }
    xmlNodePtr n = newCloneNode(src, dest);
    if (n == nullptr) return nullptr;
    xmlDictPtr to = ostrel2::docDict(dest);
    n->name = cloneString(to, src->name);
    if (src->name != nullptr && n->name == nullptr) {
        ostrel2::tree::releaseNodeRecord(n);
        return nullptr;
    }
    switch (src->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            if (src->content != nullptr) {
                n->content = const_cast<xmlChar *>(cloneString(to, src->content));
                if (n->content == nullptr) {
                    xmlFreeNode(n);
                    return nullptr;
                }
            }
            break;
        case XML_ENTITY_REF_NODE:
            if (dest == source) {
                n->content = src->content;
                n->children = src->children;
                n->last = src->last;
            } else {
                resolveReference(n, dest);
            }
            break;
        case XML_ELEMENT_NODE:
            n->line = src->line;
            break;
        default:
            break;
    }
    return n;
}

xmlAttrPtr cloneAttr(const xmlAttr *src, xmlDocPtr dest) {
    auto *a = static_cast<xmlAttrPtr>(ostrel2::tree::takeNodeRecord(nullptr, sizeof(xmlAttr)));
    if (a == nullptr) {
        treeReportNoMemory("xmlDOMWrapCloneNode(): allocating an attr-node");
        return nullptr;
    }
    memset(a, 0, sizeof(*a));
    a->type = XML_ATTRIBUTE_NODE;
    a->doc = dest;
    a->name = cloneString(ostrel2::docDict(dest), src->name);
    if (src->name != nullptr && a->name == nullptr) {
        ostrel2::tree::releaseNodeRecord(a);
        return nullptr;
    }
    return a;
}

// Copies the declarations of src onto clone; false on failure.
bool cloneDecls(const xmlNode *src, xmlNodePtr clone) {
    xmlNsPtr last = nullptr;
    for (const xmlNs *ns = src->nsDef; ns != nullptr; ns = ns->next) {
        auto *c = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
        if (c == nullptr) {
            treeReportNoMemory("xmlDOMWrapCloneNode(): allocating namespace");
            return false;
        }
        memset(c, 0, sizeof(*c));
        c->type = XML_NAMESPACE_DECL;
        if (ns->href != nullptr) c->href = xmlStrdup(ns->href);
        if (ns->prefix != nullptr) c->prefix = xmlStrdup(ns->prefix);
        if ((ns->href != nullptr && c->href == nullptr) ||
            (ns->prefix != nullptr && c->prefix == nullptr)) {
            xmlFreeNs(c);
            treeReportNoMemory("xmlDOMWrapCloneNode(): allocating namespace");
            return false;
        }
        if (last == nullptr) clone->nsDef = c;
        else last->next = c;
        last = c;
    }
    return true;
}

int cloneBranch(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr source, xmlNodePtr top, xmlNodePtr *res,
                xmlDocPtr dest, xmlNodePtr destParent, bool deep) {
    NsMap *m = ctxtMap(ctxt);
    if (m == nullptr) return -1;
    bool hasCallback = ctxt != nullptr && ctxt->nsCallback != nullptr;
    bool needScope = destParent != nullptr && !hasCallback;
    auto scope = [&]() -> bool {
        if (!needScope) return true;
        needScope = false;
        return gatherInScope(m, destParent);
    };
    auto leave = [&](int d) { leaveElement(m, d); };
    int ret = 0;
    int depth = 0;
    xmlNodePtr root = nullptr;
    xmlNodePtr parentClone = nullptr;  // clone of cur's parent
    xmlNodePtr lastClone = nullptr;    // clone of cur
    xmlNodePtr cur = top;
    while (cur != nullptr) {
        if (cur->doc != source) {
            ret = -1;
            break;
        }
        xmlNodePtr clone = cloneOne(cur, source, dest);
        if (clone == nullptr) {
            ret = -1;
            break;
        }
        if (parentClone != nullptr) appendChild(parentClone, clone);
        else root = clone;
        lastClone = clone;

        if (cur->type == XML_ELEMENT_NODE) {
            if (cur->nsDef != nullptr) {
                if (!cloneDecls(cur, clone)) {
                    ret = -1;
                    break;
                }
                if (!hasCallback) {
                    xmlNsPtr copies = clone->nsDef;
                    if (!scope() || !enterDecls(m, cur->nsDef, depth, &copies)) {
                        ret = -1;
                        break;
                    }
                }
            }
            if (cur->ns != nullptr) {
                if (!scope()) {
                    ret = -1;
                    break;
                }
                clone->ns = nsForMoved(ctxt, m, dest, clone,
                                       destParent != nullptr ? clone : nullptr, cur->ns, depth,
                                       false);
                if (clone->ns == nullptr) {
                    ret = -1;
                    break;
                }
            }
            xmlAttrPtr lastAttr = nullptr;
            for (xmlAttrPtr sa = cur->properties; sa != nullptr && ret == 0; sa = sa->next) {
                if (sa->doc != source) {
                    ret = -1;
                    break;
                }
                xmlAttrPtr ca = cloneAttr(sa, dest);
                if (ca == nullptr) {
                    ret = -1;
                    break;
                }
                ca->parent = clone;
                if (lastAttr == nullptr) clone->properties = ca;
                else {
                    lastAttr->next = ca;
                    ca->prev = lastAttr;
                }
                lastAttr = ca;
                if (sa->ns != nullptr) {
                    if (!scope()) {
                        ret = -1;
                        break;
                    }
                    ca->ns = nsForMoved(ctxt, m, dest, reinterpret_cast<xmlNodePtr>(ca),
                                        destParent != nullptr ? clone : nullptr, sa->ns, depth,
                                        true);
                    if (ca->ns == nullptr) {
                        ret = -1;
                        break;
                    }
                }
                for (xmlNodePtr v = sa->children; v != nullptr; v = v->next) {
                    if (v->doc != source) {
                        ret = -1;
                        break;
                    }
                    xmlNodePtr cv = cloneOne(v, source, dest);
                    if (cv == nullptr) {
                        ret = -1;
                        break;
                    }
                    appendChild(reinterpret_cast<xmlNodePtr>(ca), cv);
                }
                if (ret != 0) break;
                if (xmlIsID(dest, clone, ca)) {
                    xmlChar *id = xmlNodeListGetString(source, sa->children, 1);
                    bool ok = id != nullptr && xmlAddID(nullptr, dest, id, ca) != nullptr;
                    if (id != nullptr) xmlFree(id);
                    if (!ok) ret = -1;
                }
            }
            if (ret != 0) break;
        }
        // Next source node; the clone parent follows the walk.
        if (deep && cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            parentClone = lastClone;
            depth++;
            cur = cur->children;
            continue;
        }
        bool done = false;
        while (true) {
            if (cur->type == XML_ELEMENT_NODE) leave(depth);
            if (cur == top) {
                done = true;
                break;
            }
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            cur = cur->parent;
            depth--;
            lastClone = parentClone;
            parentClone = parentClone->parent;
        }
        if (done) break;
    }
    releaseMap(ctxt, m);
    *res = root;
    return ret;
}

// The XHTML 1.0 DTDs, by the W3C's identifiers.
constexpr const char *kXhtmlPublic[] = {
    "-//W3C//DTD XHTML 1.0 Strict//EN",
    "-//W3C//DTD XHTML 1.0 Frameset//EN",
    "-//W3C//DTD XHTML 1.0 Transitional//EN",
};
constexpr const char *kXhtmlSystem[] = {
    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd",
    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd",
    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd",
};

}  // namespace

extern "C" {

xmlDOMWrapCtxtPtr xmlDOMWrapNewCtxt(void) {
    auto *ctxt = static_cast<xmlDOMWrapCtxtPtr>(xmlMalloc(sizeof(xmlDOMWrapCtxt)));
    if (ctxt == nullptr) {
        treeReportNoMemory("allocating DOM-wrapper context");
        return nullptr;
    }
    memset(ctxt, 0, sizeof(*ctxt));
    return ctxt;
}

void xmlDOMWrapFreeCtxt(xmlDOMWrapCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    mapFree(static_cast<NsMap *>(ctxt->nsMap));
    xmlFree(ctxt);
}

int xmlDOMWrapRemoveNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node, int options) {
    (void)options;
    if (node == nullptr || doc == nullptr || node->doc != doc) return -1;
    if (node->parent == nullptr) return 0;
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            xmlUnlinkNode(node);
            return 0;
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            break;
        default:
            return 1;
    }
    xmlUnlinkNode(node);
    // Declarations inside the removed subtree stay valid as they are; every
    // reference to one outside it moves to a record kept on the document (or
    // the context's callback's choice), with or without a context.
    Pairs pairs;
    if (node->type == XML_ATTRIBUTE_NODE) {
        auto *a = reinterpret_cast<xmlAttrPtr>(node);
        if (a->ns != nullptr && !keepRemovedRef(ctxt, doc, node, &a->ns, pairs)) return -1;
        return 0;
    }
    int depth = 0;
    auto leave = [](int) {};
    xmlNodePtr cur = node;
    while (cur != nullptr) {
        if (cur->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next)
                if (!pairs.add(ns, ns)) return -1;
            if (cur->ns != nullptr && !keepRemovedRef(ctxt, doc, cur, &cur->ns, pairs)) return -1;
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next)
                if (a->ns != nullptr &&
                    !keepRemovedRef(ctxt, doc, reinterpret_cast<xmlNodePtr>(a), &a->ns, pairs))
                    return -1;
        }
        cur = walkNext(cur, node, &depth, true, leave);
    }
    return 0;
}

int xmlDOMWrapReconcileNamespaces(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr elem, int options) {
    (void)ctxt;
    if (elem == nullptr || elem->type != XML_ELEMENT_NODE || elem->doc == nullptr) return -1;
    xmlDocPtr doc = elem->doc;
    NsMap *m = mapNew();
    if (m == nullptr) return -1;
    bool needScope = elem->parent != nullptr && elem->parent->type != XML_DOCUMENT_NODE &&
                     elem->parent->type != XML_HTML_DOCUMENT_NODE;
    auto scope = [&]() -> bool {
        if (!needScope) return true;
        needScope = false;
        return gatherInScope(m, elem->parent);
    };
    auto leave = [&](int d) { leaveElement(m, d); };
    Pairs redundant;
    xmlNsPtr dropped = nullptr;  // redundant declarations, freed at the end
    int ret = 0;
    int depth = 0;
    xmlNodePtr cur = elem;
    while (cur != nullptr && ret == 0) {
        if (cur->type == XML_ELEMENT_NODE) {
            if (cur->nsDef != nullptr && !scope()) ret = -1;
            xmlNsPtr prev = nullptr;
            xmlNsPtr ns = cur->nsDef;
            while (ns != nullptr && ret == 0) {
                xmlNsPtr next = ns->next;
                MapItem *same = nullptr;
                if ((options & 1) != 0) {
                    eachOfPrefix(m, ns->prefix, true, [&](MapItem *i) {
                        if (usable(i) && i->depth >= kDepthParent &&
                            xmlStrEqual(i->toNs->href, ns->href))
                            same = i;
                        return same != nullptr;
                    });
                }
                if (same != nullptr) {
                    if (!redundant.add(ns, same->toNs)) {
                        ret = -1;
                        break;
                    }
                    if (prev != nullptr) prev->next = next;
                    else cur->nsDef = next;
                    ns->next = dropped;
                    dropped = ns;
                } else {
                    hidePrefix(m, ns->prefix, depth);
                    if (mapAdd(m, false, ns, ns, depth) == nullptr) ret = -1;
                    prev = ns;
                }
                ns = next;
            }
            // The element's and its attributes' references.
            auto fix = [&](xmlNodePtr owner, xmlNsPtr *ref, bool prefixed) -> bool {
                if (*ref == nullptr) return true;
                if (!scope()) return false;
                xmlNsPtr r = redundant.find(*ref);
                if (r == nullptr) {
                    MapItem *i = findFrom(m, *ref, prefixed);
                    if (i != nullptr) r = i->toNs;
                }
                if (r == nullptr) r = acquireNs(doc, cur, *ref, m, depth, prefixed);
                (void)owner;
                if (r == nullptr) return false;
                *ref = r;
                return true;
            };
            if (ret == 0 && !fix(cur, &cur->ns, false)) ret = -1;
            for (xmlAttrPtr a = cur->properties; a != nullptr && ret == 0; a = a->next)
                if (!fix(reinterpret_cast<xmlNodePtr>(a), &a->ns, true)) ret = -1;
        }
        if (ret != 0) break;
        cur = walkNext(cur, elem, &depth, true, leave);
    }
    xmlFreeNsList(dropped);
    mapFree(m);
    return ret;
}

int xmlDOMWrapAdoptNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node,
                        xmlDocPtr destDoc, xmlNodePtr destParent, int options) {
    (void)options;
    if (node == nullptr || destDoc == nullptr || node->type == XML_NAMESPACE_DECL) return -1;
    if (destParent != nullptr && destParent->doc != destDoc) return -1;
    if (sourceDoc != nullptr && node->doc != nullptr && sourceDoc != node->doc) return -1;
    xmlDocPtr source = node->doc != nullptr ? node->doc : sourceDoc;
    if (source == destDoc) return -1;
    if (node->type == XML_DOCUMENT_FRAG_NODE) return 2;
    if (!ostrel2::isContentKind(node->type)) return 1;
    if (node->parent != nullptr && node->parent != destParent) xmlUnlinkNode(node);
    if (node->type == XML_ELEMENT_NODE)
        return adoptBranch(ctxt, source, node, destDoc, destParent);
    if (node->type == XML_ATTRIBUTE_NODE)
        return adoptAttribute(source, reinterpret_cast<xmlAttrPtr>(node), destDoc, destParent);
    if (!preIntern(node, ostrel2::docDict(source), ostrel2::docDict(destDoc), false)) return -1;
    return adoptLeaf(node, ostrel2::docDict(source), destDoc) ? 0 : -1;
}

int xmlDOMWrapCloneNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node,
                        xmlNodePtr *resNode, xmlDocPtr destDoc, xmlNodePtr destParent, int deep,
                        int options) {
    (void)options;
    if (resNode == nullptr || destDoc == nullptr || node == nullptr) return -1;
    if (node->type != XML_ELEMENT_NODE) return 1;
    if (node->doc == nullptr || (sourceDoc != nullptr && sourceDoc != node->doc)) return -1;
    *resNode = nullptr;
    return cloneBranch(ctxt, node->doc, node, resNode, destDoc, destParent, deep != 0);
}

int xmlIsXHTML(const xmlChar *systemID, const xmlChar *publicID) {
    if (systemID == nullptr && publicID == nullptr) return -1;
    for (const char *id : kXhtmlPublic)
        if (publicID != nullptr && xmlStrEqual(publicID, asXml(id))) return 1;
    for (const char *id : kXhtmlSystem)
        if (systemID != nullptr && xmlStrEqual(systemID, asXml(id))) return 1;
    return 0;
}

}  // extern "C"
