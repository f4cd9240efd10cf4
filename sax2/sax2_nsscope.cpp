// The namespaces in scope at the element being built, kept per parse so
// that looking a prefix up costs constant time however many declarations
// the ancestors make. Documents with few declarations never get the table:
// the plain upward search is used until one search visits more than
// kScanBudget declarations; from then on a table hung off the context
// (parser::ContextState) answers, with exactly the answer of xmlSearchNs.
//
// The table is a stack of frames, one per element from the outermost one
// down to the current node; each frame binds the prefixes its element
// declares (the first declaration of a prefix in one element wins, as in
// the search), then the prefix of the element's own namespace, which the
// search consults only for ancestors of the element it starts from. A
// prefix's slot names its innermost binding; each binding names the one it
// hides, which comes back when its frame is popped at the element's end.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/name_index_internal.h"
#include "parser/parser_internal.h"
#include "sax2/sax2_internal.h"

namespace ostrel2::sax2 {

namespace {

constexpr int kScanBudget = 64;

// The key of the default namespace (no prefix).
const xmlChar kNoPrefix[1] = {0};

bool isEntityKind(xmlElementType t) noexcept {
    return t == XML_ENTITY_REF_NODE || t == XML_ENTITY_NODE || t == XML_ENTITY_DECL;
}

// Prefixes are short: compared here byte by byte rather than by a call.
bool samePrefix(const xmlChar *a, const xmlChar *b) noexcept {
    if (a == nullptr || b == nullptr) return a == b;
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

// xmlSearchNs(doc, node, prefix) for a prefix other than "xml" (with
// startNs, as if it began at a child of node: node's own namespace counts
// too), counting the declarations it visits into *visited.
xmlNs *scanFrom(xmlNode *node, const xmlChar *prefix, bool startNs, int *visited) noexcept {
    for (xmlNode *cur = node; cur != nullptr; cur = cur->parent) {
        if (isEntityKind(cur->type)) return nullptr;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNs *ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            ++*visited;
            if (ns->href != nullptr && samePrefix(ns->prefix, prefix)) return ns;
        }
        if ((startNs || cur != node) && cur->ns != nullptr && cur->ns->href != nullptr &&
            samePrefix(cur->ns->prefix, prefix))
            return cur->ns;
    }
    return nullptr;
}

size_t hashPrefix(const xmlChar *p) noexcept {
    size_t h = 2166136261u;
    for (; *p != 0; ++p) h = (h ^ *p) * 16777619u;
    return h ^ (h >> 15);
}

template <typename T>
bool growArray(T **items, int *cap, int need) noexcept {
    if (need <= *cap) return true;
    if (*cap > INT_MAX / 2) return false;
    int n = *cap == 0 ? 16 : *cap * 2;
    if (n < need) n = need;
    if (static_cast<size_t>(n) > SIZE_MAX / sizeof(T)) return false;
    auto *grown = static_cast<T *>(xmlRealloc(*items, static_cast<size_t>(n) * sizeof(T)));
    if (grown == nullptr) return false;
    *items = grown;
    *cap = n;
    return true;
}

class NsScope : public parser::ContextState {
public:
    static NsScope *create(xmlParserCtxt *ctxt) noexcept {
        void *mem = xmlMalloc(sizeof(NsScope));
        if (mem == nullptr) return nullptr;
        auto *scope = new (mem) NsScope();
        scope->ctxt = ctxt;
        scope->release = &NsScope::destroy;
        return scope;
    }

    static void drop(xmlParserCtxt *ctxt) noexcept {
        parser::releaseContextState(ctxt, &NsScope::destroy);
    }

    // Asked for every element: the answer for the last context this
    // thread asked about is kept while the registry has not changed.
    static NsScope *of(const xmlParserCtxt *ctxt) noexcept {
        const unsigned long gen = parser::contextStateGeneration();
        LastNsScope &last = lastNsScope;
        if (last.ctxt == ctxt && last.generation == gen && ctxt != nullptr)
            return static_cast<NsScope *>(last.scope);
        auto *scope = static_cast<NsScope *>(parser::contextState(ctxt, &NsScope::destroy));
        last = LastNsScope{ctxt, scope, gen};
        return scope;
    }

    bool usable() const noexcept { return !broken_; }

    // The answer of the search from parent (an element or NULL); *ok false
    // when the table cannot answer (the caller searches).
    xmlNs *find(xmlNode *parent, const xmlChar *prefix, bool startNs, bool *ok) noexcept {
        *ok = false;
        if (broken_ || !sync(parent)) return nullptr;
        *ok = true;
        const xmlChar *key = prefix != nullptr ? prefix : kNoPrefix;
        const Slot *s = slotOf(key, hashPrefix(key));
        if (s == nullptr) return nullptr;
        const int top = nframes_ - 1;
        for (int i = s->top; i >= 0; i = entries_[i].shadowed) {
            // An element's own namespace counts only above the start.
            if (!startNs && entries_[i].ownNs && entries_[i].frame == top) continue;
            return entries_[i].ns;
        }
        return nullptr;
    }

    // elem is ending: its frame goes.
    void ended(const xmlNode *elem) noexcept {
        if (!broken_ && nframes_ > 0 && frames_[nframes_ - 1].elem == elem) popFrame();
    }

private:
    struct Slot {
        xmlChar *key;  // an owned copy; NULL: empty
        size_t hash;
        int top;       // innermost binding, or -1
    };
    struct SlotTraits {
        using Slot = NsScope::Slot;
        static Slot emptySlot() noexcept { return Slot{nullptr, 0, -1}; }
        static bool isEmpty(const Slot &s) noexcept { return s.key == nullptr; }
        static size_t hashOf(const Slot &s) noexcept { return s.hash; }
    };
    struct Entry {
        xmlNs *ns;
        const xmlChar *key;  // the slot's copy
        size_t hash;
        int shadowed;
        int frame;
        bool ownNs;
    };
    struct Frame {
        xmlNode *elem;
        int firstEntry;
    };

    static void destroy(parser::ContextState *state) noexcept {
        auto *scope = static_cast<NsScope *>(state);
        scope->~NsScope();
        xmlFree(scope);
    }

    ~NsScope() {
        clearKeys();
        xmlFree(entries_);
        xmlFree(frames_);
        xmlFree(keys_);
        xmlFree(path_);
    }

    void clearKeys() noexcept {
        for (int i = 0; i < nkeys_; i++) xmlFree(keys_[i]);
        nkeys_ = 0;
    }

    const Slot *slotOf(const xmlChar *key, size_t h) const noexcept {
        return table_.find(h, [&](const Slot &s) { return s.hash == h && xmlStrEqual(s.key, key); });
    }
    Slot *mutableSlotOf(const xmlChar *key, size_t h) noexcept {
        return const_cast<Slot *>(slotOf(key, h));
    }

    // Makes the frames describe parent's chain. The frames are the chain of
    // an open element (frames of ended elements are popped), so parent, an
    // open element at or below it, is reached by walking up from parent to
    // the innermost frame; failing that, the frames are built again.
    bool sync(xmlNode *parent) noexcept {
        if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return false;
        const xmlNode *stop = nframes_ > 0 ? frames_[nframes_ - 1].elem : nullptr;
        if (stop == parent) return true;
        int npath = 0;
        bool reached = false;
        for (xmlNode *cur = parent; cur != nullptr; cur = cur->parent) {
            if (cur == stop) {
                reached = true;
                break;
            }
            if (isEntityKind(cur->type)) break;
            if (cur->type != XML_ELEMENT_NODE) continue;
            if (!growArray(&path_, &capPath_, npath + 1)) return fail();
            path_[npath++] = cur;
        }
        if (!reached)
            while (nframes_ > 0) popFrame();
        while (npath > 0)
            if (!pushFrame(path_[--npath])) return false;
        return true;
    }

    bool pushFrame(xmlNode *elem) noexcept {
        if (!growArray(&frames_, &capFrames_, nframes_ + 1)) return fail();
        frames_[nframes_] = Frame{elem, nentries_};
        const int frame = nframes_++;
        for (xmlNs *ns = elem->nsDef; ns != nullptr; ns = ns->next)
            if (ns->href != nullptr && !bind(frame, ns, false)) return false;
        if (elem->ns != nullptr && elem->ns->href != nullptr && !bind(frame, elem->ns, true))
            return false;
        return true;
    }

    bool bind(int frame, xmlNs *ns, bool ownNs) noexcept {
        const xmlChar *key = ns->prefix != nullptr ? ns->prefix : kNoPrefix;
        const size_t h = hashPrefix(key);
        bool added = false;
        Slot *s = table_.place(h, [&](const Slot &t) { return t.hash == h && xmlStrEqual(t.key, key); },
                               &added);
        if (s == nullptr) return fail();
        if (added) {
            xmlChar *copy = xmlStrdup(key);
            if (copy == nullptr || !growArray(&keys_, &capKeys_, nkeys_ + 1)) {
                xmlFree(copy);
                // The slot counts as used but stays empty-looking: the table
                // is dropped anyway.
                return fail();
            }
            keys_[nkeys_++] = copy;
            *s = Slot{copy, h, -1};
        } else if (s->top >= 0 && entries_[s->top].frame == frame) {
            return true;  // the element binds the prefix already
        }
        if (!growArray(&entries_, &capEntries_, nentries_ + 1)) return fail();
        entries_[nentries_] = Entry{ns, s->key, h, s->top, frame, ownNs};
        s->top = nentries_++;
        return true;
    }

    void popFrame() noexcept {
        const Frame f = frames_[--nframes_];
        while (nentries_ > f.firstEntry) {
            const Entry &e = entries_[--nentries_];
            Slot *s = mutableSlotOf(e.key, e.hash);
            if (s != nullptr) s->top = e.shadowed;
        }
    }

    bool fail() noexcept {
        broken_ = true;
        return false;
    }

    OpenTable<SlotTraits> table_;
    Entry *entries_ = nullptr;
    int nentries_ = 0;
    int capEntries_ = 0;
    Frame *frames_ = nullptr;
    int nframes_ = 0;
    int capFrames_ = 0;
    xmlNode **path_ = nullptr;
    int capPath_ = 0;
    xmlChar **keys_ = nullptr;
    int nkeys_ = 0;
    int capKeys_ = 0;
    bool broken_ = false;
};


xmlNs *searchUncached(xmlParserCtxt *ctxt, xmlNode *parent, const xmlChar *prefix,
                      bool startNs) noexcept {
    if (NsScope *scope = NsScope::of(ctxt)) {
        bool ok = false;
        xmlNs *ns = scope->find(parent, prefix, startNs, &ok);
        if (ok) return ns;
        if (!scope->usable()) NsScope::drop(ctxt);
    }
    int visited = 0;
    xmlNs *ns = scanFrom(parent, prefix, startNs, &visited);
    if (visited > kScanBudget && parent->type == XML_ELEMENT_NODE && NsScope::of(ctxt) == nullptr) {
        NsScope *scope = NsScope::create(ctxt);
        if (scope != nullptr) parser::attachContextState(scope);
    }
    return ns;
}

}  // namespace

xmlNs *searchAndKeep(xmlParserCtxt *ctxt, xmlNode *parent, const xmlChar *prefix, bool startNs,
                     NsAnswers *answers) noexcept {
    if (prefix != nullptr && isXmlPrefix(prefix)) return xmlSearchNs(ctxt->myDoc, parent, prefix);
    xmlNs *ns = searchUncached(ctxt, parent, prefix, startNs);
    if (answers != nullptr) answers->keep(prefix, startNs, ns);
    return ns;
}

thread_local LastNsScope lastNsScope __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr,
                                                                                 0};

void endNsScopeSlow(xmlParserCtxt *ctxt) noexcept {
    if (NsScope *scope = NsScope::of(ctxt)) scope->ended(ctxt->node);
}

void dropNsScope(xmlParserCtxt *ctxt) noexcept {
    NsScope::drop(ctxt);
}

}  // namespace ostrel2::sax2
