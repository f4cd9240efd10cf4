// The innermost binding of each prefix on a deep namespace stack. Below
// kNsIndexThreshold bindings the stack is scanned from the top; past it the
// context gets a private record (parser::ContextState) with a table from
// interned prefix to the word index of its innermost binding, and for each
// binding the word index of the one it shadows, so a pop restores the
// shadowed binding in constant time. The record follows every push and pop
// (pushBinding and popNsBindings are the only writers of the stack); when
// it is out of step with the stack, or an allocation failed, lookups fall
// back to the scan, which gives the same answers.
#include <climits>
#include <cstdint>
#include <new>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>

#include "core/name_index_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::grammar {

namespace {

struct TopSlot {
    const xmlChar *prefix;
    int word;  // innermost binding, or -1 when none is on the stack now
    bool used;
};

struct TopTraits {
    using Slot = TopSlot;
    static Slot emptySlot() { return Slot{nullptr, -1, false}; }
    static bool isEmpty(const Slot &s) { return !s.used; }
    static size_t hashOf(const Slot &s) { return hash(s.prefix); }
    static size_t hash(const xmlChar *p) {
        auto v = reinterpret_cast<uintptr_t>(p);
        v ^= v >> 17;
        v *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
        return static_cast<size_t>(v ^ (v >> 29));
    }
};

class NsIndex : public parser::ContextState {
public:
    static void destroy(parser::ContextState *state) noexcept {
        auto *self = static_cast<NsIndex *>(state);
        self->~NsIndex();
        xmlFree(self);
    }

    ~NsIndex() { xmlFree(shadowed_); }

    bool usable() const {
        return !broken_ && top_.ok() && words_ == ctxt->nsNr;
    }

    // Indexes every binding on the stack, outermost first.
    void rebuild() {
        broken_ = true;
        if (!reserve(ctxt->nsNr / 2)) return;
        // A fresh table: the old one may hold bindings of a stack that
        // has since been cut back without us.
        top_.~OpenTable();
        new (&top_) OpenTable<TopTraits>();
        words_ = 0;
        broken_ = false;
        while (!broken_ && words_ < ctxt->nsNr) addTop();
    }

    // Follows a push of one binding.
    void pushed() {
        if (broken_ || words_ != ctxt->nsNr - 2) {
            rebuild();
            return;
        }
        if (!reserve(ctxt->nsNr / 2)) {
            broken_ = true;
            return;
        }
        addTop();
    }

    // Follows the pop of the binding at word w, the top one indexed,
    // before its words are cleared.
    void popping(int w) {
        if (broken_ || words_ != w + 2) {
            broken_ = true;
            return;
        }
        bool added = false;
        const xmlChar *prefix = ctxt->nsTab[w];
        TopSlot *s = top_.place(TopTraits::hash(prefix),
                                [&](const TopSlot &t) { return t.prefix == prefix; }, &added);
        if (s == nullptr || added) {
            broken_ = true;
            return;
        }
        s->word = shadowed_[w / 2];
        words_ = w;
    }

    // Word index of the innermost binding of prefix among the first
    // `below` words.
    int find(const xmlChar *prefix, int below) const {
        const TopSlot *s = top_.find(TopTraits::hash(prefix),
                                     [&](const TopSlot &t) { return t.prefix == prefix; });
        int w = s == nullptr ? -1 : s->word;
        while (w >= below) w = shadowed_[w / 2];
        return w;
    }

private:
    bool reserve(int bindings) {
        if (bindings <= cap_) return true;
        int cap = cap_ == 0 ? 128 : cap_;
        while (cap < bindings) {
            if (cap > INT_MAX / 2) return false;
            cap *= 2;
        }
        if (static_cast<size_t>(cap) > SIZE_MAX / sizeof(int)) return false;
        auto *tmp = static_cast<int *>(xmlRealloc(shadowed_, static_cast<size_t>(cap) * sizeof(int)));
        if (tmp == nullptr) return false;
        shadowed_ = tmp;
        cap_ = cap;
        return true;
    }

    // Indexes the binding at words_ (room reserved).
    void addTop() {
        int w = words_;
        const xmlChar *prefix = ctxt->nsTab[w];
        bool added = false;
        TopSlot *s = top_.place(TopTraits::hash(prefix),
                                [&](const TopSlot &t) { return t.prefix == prefix; }, &added);
        if (s == nullptr) {
            broken_ = true;
            return;
        }
        if (added) *s = TopSlot{prefix, -1, true};
        shadowed_[w / 2] = s->word;
        s->word = w;
        words_ = w + 2;
    }

    OpenTable<TopTraits> top_;
    int *shadowed_ = nullptr;  // per binding: the word index it shadows, or -1
    int cap_ = 0;              // bindings shadowed_ has room for
    int words_ = 0;            // stack words indexed
    bool broken_ = false;
};

NsIndex *indexOf(const xmlParserCtxt *ctxt) {
    return static_cast<NsIndex *>(parser::contextState(ctxt, &NsIndex::destroy));
}

}  // namespace

void nsIndexPushed(xmlParserCtxt *ctxt) {
    if (ctxt->nsNr / 2 <= kNsIndexThreshold) {
        // Below the threshold an existing record still follows the stack,
        // so that it stays usable when the stack grows again.
        NsIndex *index = indexOf(ctxt);
        if (index != nullptr) index->pushed();
        return;
    }
    NsIndex *index = indexOf(ctxt);
    if (index == nullptr) {
        void *mem = xmlMalloc(sizeof(NsIndex));
        if (mem == nullptr) return;  // the scan serves; retried at the next push
        index = new (mem) NsIndex();
        index->ctxt = ctxt;
        index->release = &NsIndex::destroy;
        parser::attachContextState(index);
        index->rebuild();
        return;
    }
    index->pushed();
}

void nsIndexPopping(xmlParserCtxt *ctxt, int nr) {
    if (ctxt->nsNr <= 0) return;
    NsIndex *index = indexOf(ctxt);
    if (index == nullptr) return;
    // nr words from the top, a binding (two words) at a time.
    for (int w = ctxt->nsNr - 2; w >= 0 && w >= ctxt->nsNr - nr; w -= 2) index->popping(w);
}

int nsInnermost(const xmlParserCtxt *ctxt, const xmlChar *prefix, int below) {
    if (ctxt->nsNr / 2 > kNsIndexThreshold) {
        const NsIndex *index = indexOf(ctxt);
        if (index != nullptr && index->usable()) return index->find(prefix, below);
    }
    for (int w = below - 2; w >= 0; w -= 2)
        if (ctxt->nsTab[w] == prefix) return w;
    return -1;
}

bool nsIndexFind(const xmlParserCtxt *ctxt, const xmlChar *prefix, int below, int *word) {
    if (ctxt->nsNr / 2 <= kNsIndexThreshold) return false;
    const NsIndex *index = indexOf(ctxt);
    if (index == nullptr || !index->usable()) return false;
    *word = index->find(prefix, below);
    return true;
}

}  // namespace ostrel2::grammar
