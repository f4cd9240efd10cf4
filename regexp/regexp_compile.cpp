// From automaton to compiled expression: epsilon removal, the determinism
// test (which marks the choices the whole-string executor must save), and
// the compact matrix form for deterministic automata over plain tokens.
#include "regexp/regexp_internal.h"

#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/strings.h>

namespace ostrel2 {

namespace {

// --- epsilon removal -------------------------------------------------------

// Whether a state is bypassed by the simple-epsilon pass: its only way out
// is a plain epsilon to another state.
bool isSimpleEpsilon(const xmlAutomataState *state, int statenr) {
    if (state == nullptr || state->nbTrans != 1) return false;
    if (state->type == StateKind::unreach || state->type == StateKind::final ||
        state->type == StateKind::start)
        return false;
    const xmlAutomataTransition &t0 = state->trans[0];
    return t0.atom == nullptr && t0.to >= 0 && t0.to != statenr && t0.counter < 0 &&
           t0.guard < 0;
}

// The transitions into each state, as (source, transition number) chains in
// the order each source holds them, so that bypassing a state visits only
// the transitions that enter it. Without it, a state with many ways out
// (a wide choice) would be scanned whole once per target it bypasses.
class IncomingIndex {
public:
    ~IncomingIndex() {
        xmlFree(nodes_);
        xmlFree(head_);
        xmlFree(tail_);
    }
    // False when memory ran out: the caller then scans the sources.
    bool build(const xmlAutomata *am) {
        states_ = am->nbStates;
        head_ = static_cast<int *>(regCalloc(states_, sizeof(int)));
        tail_ = static_cast<int *>(regCalloc(states_, sizeof(int)));
        if (head_ == nullptr || tail_ == nullptr) return false;
        for (int s = 0; s < am->nbStates; s++) {
            const xmlAutomataState *src = am->states[s];
            if (src == nullptr) continue;
            for (int j = 0; j < src->nbTrans; j++)
                if (!add(s, j, src->trans[j].to)) return false;
        }
        return true;
    }
    bool add(int src, int trans, int to) {
        if (to < 0 || to >= states_) return true;
        if (count_ >= max_ && !regGrow(nodes_, max_, 64)) return false;
        nodes_[count_] = Node{src, trans, 0};
        int n = ++count_;   // node numbers start at 1, 0 ends a chain
        if (tail_[to] != 0) nodes_[tail_[to] - 1].next = n;
        else head_[to] = n;
        tail_[to] = n;
        return true;
    }
    int first(int to) const { return head_[to]; }
    int next(int n) const { return nodes_[n - 1].next; }
    int source(int n) const { return nodes_[n - 1].src; }
    int transition(int n) const { return nodes_[n - 1].trans; }

private:
    struct Node {
        int src;
        int trans;
        int next;
    };
    Node *nodes_ = nullptr;
    int max_ = 0;
    int count_ = 0;
    int *head_ = nullptr;
    int *tail_ = nullptr;
    int states_ = 0;
};

// A state whose only way out is a plain epsilon is bypassed: every
// transition into it is redirected to the epsilon's target.
void eliminateSimpleEpsilonsByScan(xmlAutomata *am) {
    for (int statenr = 0; statenr < am->nbStates; statenr++) {
        xmlAutomataState *state = am->states[statenr];
        if (!isSimpleEpsilon(state, statenr)) continue;
        xmlAutomataState *newto = am->states[state->trans[0].to];
        for (int i = 0; i < state->nbTransTo; i++) {
            int srcno = state->transTo[i];
            if (srcno < 0 || srcno >= am->nbStates) continue;
            xmlAutomataState *src = am->states[srcno];
            if (src == nullptr) continue;
            for (int j = 0; j < src->nbTrans; j++) {
                if (src->trans[j].to != statenr) continue;
                src->trans[j].to = -1;
                const xmlAutomataTransition t = src->trans[j];
                regStateAddTrans(am, src, t.atom, newto, t.counter, t.guard);
            }
        }
        state->nbTrans = 0;
        state->type = StateKind::unreach;
    }
}

// The same pass through the index of incoming transitions: each source's
// transitions into the bypassed state are visited in the source's order, as
// a scan would meet them, and each redirected transition is entered under
// its new target.
void eliminateSimpleEpsilons(xmlAutomata *am) {
    IncomingIndex in;
    if (!in.build(am)) {
        eliminateSimpleEpsilonsByScan(am);
        return;
    }
    for (int statenr = 0; statenr < am->nbStates; statenr++) {
        xmlAutomataState *state = am->states[statenr];
        if (!isSimpleEpsilon(state, statenr)) continue;
        xmlAutomataState *newto = am->states[state->trans[0].to];
        for (int n = in.first(statenr); n != 0; n = in.next(n)) {
            xmlAutomataState *src = am->states[in.source(n)];
            int j = in.transition(n);
            if (src == nullptr || j >= src->nbTrans || src->trans[j].to != statenr) continue;
            src->trans[j].to = -1;
            const xmlAutomataTransition t = src->trans[j];
            int before = src->nbTrans;
            if (regStateAddTrans(am, src, t.atom, newto, t.counter, t.guard) == 0 &&
                src->nbTrans > before && !in.add(in.source(n), src->nbTrans - 1, newto->no)) {
                // Out of memory half way: the scan finishes the pass, this
                // state included (those already bypassed are no longer
                // simple, and no other state becomes simple meanwhile).
                eliminateSimpleEpsilonsByScan(am);
                return;
            }
        }
        state->nbTrans = 0;
        state->type = StateKind::unreach;
    }
}

// One frame of the closure walk: a state whose transitions are being copied
// to the walk's origin, with the counter in force on the path to it.
struct ClosureFrame {
    int state;
    int next;
    int counter;
};

// The (state, counter in force) pairs one closure walk has expanded. As the
// walk's rule says, a state on the current path is not entered again; the
// set also keeps a state from being expanded twice under the same counter
// along different paths (that would add only the same transitions again),
// which bounds a walk by states times counters instead of by the number of
// paths.
class PairSet {
public:
    ~PairSet() {
        xmlFree(slots_);
        xmlFree(list_);
    }
    // 1 inserted, 0 already present, -1 allocation failure.
    int insert(int state, int counter) {
        uint64_t key = (static_cast<uint64_t>(state) + 1) << 32 |
                       static_cast<uint32_t>(counter + 2);
        if (static_cast<size_t>(used_ + 1) * 2 > cap_ && !rehash()) return -1;
        size_t i = slotOf(key);
        if (slots_[i] == key) return 0;
        if (used_ >= listMax_ && !regGrow(list_, listMax_, 64)) return -1;
        slots_[i] = key;
        list_[used_++] = key;
        return 1;
    }
    int size() const { return used_; }
    int stateAt(int k) const { return static_cast<int>(list_[k] >> 32) - 1; }
    void clear() {
        // Newest first: a key's probe chain runs only through keys inserted
        // before it, so each one is still found where it lies. (Oldest first
        // would empty a slot that a later key probed past, leave that key
        // behind, and make the next walk skip its state.)
        for (int k = used_ - 1; k >= 0; k--) slots_[slotOf(list_[k])] = 0;
        used_ = 0;
    }

private:
    uint64_t *slots_ = nullptr;   // 0: empty
    size_t cap_ = 0;              // power of two
    uint64_t *list_ = nullptr;    // inserted keys, for clearing
    int listMax_ = 0;
    int used_ = 0;

    static size_t hash(uint64_t key) {
        key ^= key >> 29;
        key *= 0xBF58476D1CE4E5B9ull;
        key ^= key >> 32;
        return static_cast<size_t>(key);
    }
    size_t slotOf(uint64_t key) const {
        size_t i = hash(key) & (cap_ - 1);
        while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) & (cap_ - 1);
        return i;
    }
    bool rehash() {
        size_t newCap = cap_ == 0 ? 64 : cap_ * 2;
        if (newCap > SIZE_MAX / 2 / sizeof(uint64_t)) return false;
        auto *fresh = static_cast<uint64_t *>(regCalloc(newCap, sizeof(uint64_t)));
        if (fresh == nullptr) return false;
        xmlFree(slots_);
        slots_ = fresh;
        cap_ = newCap;
        for (int k = 0; k < used_; k++) slots_[slotOf(list_[k])] = list_[k];
        return true;
    }
};

// Scratch for the closure walks, kept for the whole removal pass.
struct ClosureScratch {
    ClosureFrame *frames = nullptr;
    int maxFrames = 0;
    PairSet seen;
    ~ClosureScratch() { xmlFree(frames); }
};

// Adds to `from` a counted epsilon to `to` that stays for the executors.
// A path that changes two counters (or changes one, then passes a guard)
// cannot be folded into one transition, so the closure stops there: the
// kept epsilon does the first change, and `to`'s own closure the rest.
void keepCountedEpsilon(xmlAutomata *am, xmlAutomataState *from,
                        xmlAutomataState *to, int counter) {
    if (regStateAddTrans(am, from, nullptr, to, counter, -1) < 0) return;
    for (int i = from->nbTrans - 1; i >= 0; i--) {
        xmlAutomataTransition &t = from->trans[i];
        if (t.atom == nullptr && t.to == to->no && t.counter == counter &&
            t.guard == -1) {
            t.keep = 1;
            return;
        }
    }
}

// Copies into `from` everything reachable from `to` through epsilons,
// carrying along the one counter those epsilons increment. An explicit
// stack: epsilon chains as long as the input are common.
void closure(xmlAutomata *am, ClosureScratch &sc, int fromnr, int tonr,
             int counter) {
    xmlAutomataState *from = am->states[fromnr];
    int depth = 0;
    auto enter = [&](int s, int c) -> bool {
        xmlAutomataState *to = (s >= 0 && s < am->nbStates) ? am->states[s]
                                                            : nullptr;
        if (from == nullptr || to == nullptr) return true;
        if (to->mark == 1 || to->mark == 2) return true;
        int inserted = sc.seen.insert(s, c);
        if (inserted == 0) return true;
        if (inserted < 0 ||
            (depth >= sc.maxFrames && !regGrow(sc.frames, sc.maxFrames, 16))) {
            regErrMemory(am, "epsilon closure");
            return false;
        }
        to->mark = 2;
        if (to->type == StateKind::final) from->type = StateKind::final;
        sc.frames[depth++] = ClosureFrame{s, 0, c};
        return true;
    };
    if (enter(tonr, counter)) {
        while (depth > 0) {
            ClosureFrame &f = sc.frames[depth - 1];
            xmlAutomataState *to = am->states[f.state];
            if (f.next >= to->nbTrans) {
                to->mark = 0;   // off the path again
                depth--;
                continue;
            }
            const xmlAutomataTransition t1 = to->trans[f.next++];
            if (t1.to < 0) continue;
            // Both this path and the transition change a counter: one
            // transition cannot say so; stop at `to` with a kept epsilon.
            bool twoChanges = f.counter >= 0 &&
                              (t1.counter >= 0 || t1.guard >= 0 || t1.keep);
            if (twoChanges) {
                keepCountedEpsilon(am, from, to, f.counter);
                continue;
            }
            int tcounter = t1.counter >= 0 ? t1.counter : f.counter;
            if (t1.atom == nullptr) {
                if (t1.to == fromnr) continue;
                if (t1.keep) {
                    keepCountedEpsilon(am, from, am->states[t1.to], t1.counter);
                } else if (t1.guard >= 0) {
                    regStateAddTrans(am, from, nullptr, am->states[t1.to],
                                     t1.counter, t1.guard);
                } else if (!enter(t1.to, tcounter)) {
                    break;
                }
            } else {
                regStateAddTrans(am, from, t1.atom, am->states[t1.to], tcounter,
                                 -1);
            }
        }
    }
    // Frames left by an allocation failure.
    for (int k = 0; k < depth; k++) am->states[sc.frames[k].state]->mark = 0;
    sc.seen.clear();
}

void markReachable(xmlAutomata *am) {
    if (am->nbStates <= 0 || am->states[0] == nullptr) return;
    // Each state enters the work list once (reached goes 0 -> 1).
    auto *work = static_cast<int *>(regCalloc(am->nbStates, sizeof(int)));
    if (work == nullptr) {
        regErrMemory(am, "reachability");
        return;
    }
    int top = 0;
    am->states[0]->reached = 1;
    work[top++] = 0;
    while (top > 0) {
        xmlAutomataState *state = am->states[work[--top]];
        state->reached = 2;
        for (int i = 0; i < state->nbTrans; i++) {
            const xmlAutomataTransition &t = state->trans[i];
            if (t.to < 0 || (t.atom == nullptr && t.guard < 0 && !t.keep))
                continue;
            xmlAutomataState *target = am->states[t.to];
            if (target == nullptr || target->reached != 0) continue;
            target->reached = 1;
            work[top++] = t.to;
        }
    }
    xmlFree(work);
    for (int i = 0; i < am->nbStates; i++) {
        xmlAutomataState *state = am->states[i];
        if (state != nullptr && state->reached == 0) {
            regFreeState(state);
            am->states[i] = nullptr;
        }
    }
    for (int i = 0; i < am->nbStates; i++)
        if (am->states[i] != nullptr) am->states[i]->reached = 0;
}

}  // namespace

void regBypassEpsilons(xmlAutomata *am) {
    if (am->states == nullptr) return;
    eliminateSimpleEpsilons(am);
    for (int i = 0; i < am->nbStates; i++) {
        xmlAutomataState *state = am->states[i];
        if (state != nullptr && state->type == StateKind::unreach) {
            regFreeState(state);
            am->states[i] = nullptr;
        }
    }
}

void regEliminateEpsilon(xmlAutomata *am) {
    if (am->states == nullptr) return;
    regBypassEpsilons(am);
    regCloseEpsilons(am);
}

void regCloseEpsilons(xmlAutomata *am) {
    if (am->states == nullptr) return;
    ClosureScratch sc;
    bool hasEpsilon = false;
    for (int statenr = am->nbStates - 1; statenr >= 0; statenr--) {
        xmlAutomataState *state = am->states[statenr];
        if (state == nullptr) continue;
        if (state->nbTrans == 0 && state->type != StateKind::final)
            state->type = StateKind::sink;
        for (int transnr = 0; transnr < state->nbTrans; transnr++) {
            xmlAutomataTransition &t = state->trans[transnr];
            if (t.atom != nullptr || t.to < 0 || t.keep) continue;
            if (t.to == statenr) {
                t.to = -1;
            } else if (t.guard < 0) {
                int newto = t.to;
                int counter = t.counter;
                hasEpsilon = true;
                t.to = -2;
                state->mark = 1;
                closure(am, sc, statenr, newto, counter);
                state->mark = 0;
            }
        }
    }
    if (hasEpsilon) {
        for (int i = 0; i < am->nbStates; i++) {
            xmlAutomataState *state = am->states[i];
            if (state == nullptr) continue;
            for (int j = 0; j < state->nbTrans; j++) {
                xmlAutomataTransition &t = state->trans[j];
                if (t.atom == nullptr && t.guard < 0 && t.to >= 0 && !t.keep)
                    t.to = -1;
            }
        }
    }
    markReachable(am);
}

// --- determinism -----------------------------------------------------------

namespace {

bool equalAtoms(const xmlAutomataAtom *a, const xmlAutomataAtom *b,
                bool deep) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr || a->type != b->type) return false;
    // A repetition kept on the atom (a{2,}) is part of what it accepts.
    if (a->quant != b->quant || a->min != b->min || a->max != b->max)
        return false;
    switch (a->type) {
    case rk::charval: return a->codepoint == b->codepoint;
    case rk::string:
        if (!deep) return a->valuep == b->valuep;
        return xmlStrEqual(a->valuep, b->valuep) != 0;
    default: return false;
    }
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

bool isTwoLetterCategory(int k) {
    return inRange(k, 101, 105) || inRange(k, 107, 109) ||
           inRange(k, 111, 113) || inRange(k, 115, 121) ||
           inRange(k, 123, 125) || inRange(k, 127, 130) ||
           inRange(k, 132, 134);
}

// Pairs of kinds s < l (s >= 7) whose character tests never hold together.
bool kindsDisjoint(int s, int l) {
    switch (s) {
    case rk::anyspace:
        return l == 8 || inRange(l, 100, 121) || inRange(l, 126, 130);
    case rk::initname:
        return l == 10 || inRange(l, 106, 109) || l == 111 || l == 113 ||
               inRange(l, 116, 120) || inRange(l, 122, 125) ||
               inRange(l, 127, 129) || inRange(l, 131, 135);
    case rk::namechar:
        return l == 12 || inRange(l, 117, 120) || inRange(l, 122, 125) ||
               inRange(l, 127, 129) || l == 132 || l == 134 || l == 135;
    case rk::decimal:
        return l == 14 || inRange(l, 100, 109) || inRange(l, 114, 135);
    case rk::realchar: return inRange(l, 114, 125) || inRange(l, 131, 135);
    case rk::letter: return inRange(l, 106, 135);
    case rk::mark: return inRange(l, 110, 135);
    case rk::number: return inRange(l, 114, 135);
    case rk::punct: return inRange(l, 122, 135);
    case rk::separ: return inRange(l, 126, 135);
    case rk::symbol: return inRange(l, 131, 135);
    // Cn and a block share the block's unassigned code points.
    default:
        if (isTwoLetterCategory(s)) return l <= rk::otherNA;
        return false;
    }
}

bool categoryContains(int group, int member) {
    switch (group) {
    case rk::letter: return inRange(member, 101, 105);
    case rk::mark: return inRange(member, 107, 109);
    case rk::number: return inRange(member, 111, 113);
    case rk::punct: return inRange(member, 115, 121);
    case rk::separ: return inRange(member, 123, 125);
    case rk::symbol: return inRange(member, 127, 130);
    // Other takes in the unassigned code points (Cn) as well.
    case rk::other: return inRange(member, 132, 135);
    default: return false;
    }
}

// Code points one determinism test may scan when comparing an interval with
// a class, in all (a hostile pattern could otherwise pair wide intervals by
// the thousands). Past it, such pairs are taken to overlap.
constexpr long kOverlapScanBudget = 1L << 24;

bool rangesShareCodepoint(const xmlAutomataCharRange *r1,
                          const xmlAutomataCharRange *r2, long &budget) {
    auto unusable = [](int k) {
        return k == rk::ranges || k == rk::subexpr || k == rk::string;
    };
    if (unusable(r1->type) || unusable(r2->type)) return false;
    if (r1->type > r2->type) {
        const xmlAutomataCharRange *tmp = r1;
        r1 = r2;
        r2 = tmp;
    }
    if (r1->type == rk::anychar || r2->type == rk::anychar) return true;
    if (r1->type == rk::epsilon || r2->type == rk::epsilon) return false;
    if (r1->type == r2->type) {
        if (r1->type != rk::charval) return true;
        return r1->end >= r2->start && r2->end >= r1->start;
    }
    if (r1->type == rk::charval) {
        // Code point by code point; past the budget the pair is taken to
        // overlap, which costs save points, never a match.
        for (int c = r1->start; c <= r1->end && c >= 0; c++) {
            if (budget <= 0) return true;
            budget--;
            int v = regCheckClass(r2->type, c, r2->start, r2->end,
                                  r2->blockName);
            if (v < 0) return false;
            if (v == 1) return true;
            if (c == INT32_MAX) break;
        }
        return false;
    }
    if (r1->type == rk::block || r2->type == rk::block) return true;
    if (r1->type < rk::letter) {
        return !((r1->type == 7 && r2->type == 8) ||
                 (r1->type == 9 && r2->type == 10) ||
                 (r1->type == 11 && r2->type == 12) ||
                 (r1->type == 13 && r2->type == 14) ||
                 (r1->type == 15 && r2->type == 16));
    }
    return categoryContains(r1->type, r2->type);
}

bool hasNegation(const xmlAutomataAtom *a) {
    if (a->neg) return true;
    for (int i = 0; i < a->nbRanges; i++)
        if (a->ranges[i]->neg != 0 || a->ranges[i]->invert) return true;
    return false;
}

// 1 when the two atoms may accept a common input.
bool atomsOverlap(const xmlAutomataAtom *a, const xmlAutomataAtom *b,
                  long &budget) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    if (a->type == rk::anychar || b->type == rk::anychar) return true;
    if (a->type > b->type) {
        const xmlAutomataAtom *tmp = a;
        a = b;
        b = tmp;
    }
    if (a->type != rk::string && (hasNegation(a) || hasNegation(b))) {
        // Complements make the class rules below unsound; only a single
        // character can be judged exactly (its acceptance applies every
        // negation). Anything else is taken to overlap, which costs save
        // points but never a match.
        if (a->type == rk::charval && !a->neg)
            return regCheckCharacter(b, a->codepoint) != 0;
        if (b->type == rk::charval && !b->neg)
            return regCheckCharacter(a, b->codepoint) != 0;
        return true;
    }
    if (a->type != b->type && a->type >= rk::anyspace)
        return !kindsDisjoint(a->type, b->type);
    switch (a->type) {
    case rk::string: {
        bool pa = a->valuep != nullptr &&
                  strchr(reinterpret_cast<const char *>(a->valuep), '|');
        bool pb = b->valuep != nullptr &&
                  strchr(reinterpret_cast<const char *>(b->valuep), '|');
        if (pa != pb) return false;
        bool ret = regStrEqualWildcard(a->valuep, b->valuep) == 1;
        if ((a->neg != 0) != (b->neg != 0)) ret = !ret;
        return ret;
    }
    case rk::charval:
        if (b->type == rk::charval) return a->codepoint == b->codepoint;
        return regCheckCharacter(b, a->codepoint) != 0;
    case rk::ranges:
        if (b->type != rk::ranges) return true;
        for (int i = 0; i < a->nbRanges; i++)
            for (int j = 0; j < b->nbRanges; j++)
                if (rangesShareCodepoint(a->ranges[i], b->ranges[j], budget))
                    return true;
        return false;
    default: return true;
    }
}

}  // namespace

namespace {

// The hash of what equalAtoms compares (an atom of another type is equal
// only to itself, so its address is hashed).
size_t atomClassHash(const xmlAutomataAtom *a, bool deep) {
    uint64_t h = static_cast<uint64_t>(static_cast<int>(a->type)) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(static_cast<int>(a->quant)) * 31u + static_cast<uint32_t>(a->min) * 7u +
         static_cast<uint32_t>(a->max);
    switch (a->type) {
    case rk::charval: h ^= static_cast<uint32_t>(a->codepoint) * 0xBF58476D1CE4E5B9ull; break;
    case rk::string:
        if (deep && a->valuep != nullptr)
            h ^= static_cast<uint64_t>(regTokenHash(a->valuep)) * 0xBF58476D1CE4E5B9ull;
        else if (deep)
            break;
        else
            h ^= reinterpret_cast<uintptr_t>(a->valuep) * 0xBF58476D1CE4E5B9ull;
        break;
    default: h ^= reinterpret_cast<uintptr_t>(a) * 0xBF58476D1CE4E5B9ull; break;
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

// Scratch table of transition numbers + 1 (0 empty) for one state's
// transitions, reused from state to state.
class TransTable {
public:
    ~TransTable() { xmlFree(slots_); }
    // Empties the table and sizes it for n entries; false without memory.
    bool reset(int n) {
        size_t cap = 64;
        while (cap < static_cast<size_t>(n) * 2) cap *= 2;
        if (cap > cap_) {
            if (cap > SIZE_MAX / sizeof(int)) return false;
            auto *slots = static_cast<int *>(regCalloc(cap, sizeof(int)));
            if (slots == nullptr) return false;
            xmlFree(slots_);
            slots_ = slots;
            cap_ = cap;
        } else {
            std::memset(slots_, 0, cap_ * sizeof(int));
        }
        mask_ = cap - 1;
        return true;
    }
    // The slot where the probe for h meets an entry that same() accepts,
    // or the empty slot that ends it.
    template <typename Same>
    int &probe(size_t h, Same same) {
        for (size_t k = h & mask_;; k = (k + 1) & mask_) {
            int &e = slots_[k];
            if (e == 0 || same(e - 1)) return e;
        }
    }

private:
    int *slots_ = nullptr;
    size_t cap_ = 0;
    size_t mask_ = 0;
};

// Drops every transition of state that equals a later one (same atom as
// equalAtoms says, target, counter and guard): the pairwise rule "t2 < t1
// equal: t2 goes" keeps the last of each class. Through the table, from
// the last transition back; false when there was no memory for it.
bool dropEqualTransitions(xmlAutomataState *state, bool deep, TransTable &table) {
    if (!table.reset(state->nbTrans)) return false;
    for (int i = state->nbTrans - 1; i >= 0; i--) {
        xmlAutomataTransition *t = &state->trans[i];
        if (t->atom == nullptr || t->to == -1) continue;
        size_t h = atomClassHash(t->atom, deep);
        h = (h ^ static_cast<uint32_t>(t->to)) * 0x94D049BB133111EBull;
        h = (h ^ static_cast<uint32_t>(t->counter) ^ (static_cast<uint64_t>(static_cast<uint32_t>(t->guard)) << 32)) *
            0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
        int &slot = table.probe(h, [&](int j) {
            const xmlAutomataTransition &u = state->trans[j];
            return u.to == t->to && u.counter == t->counter && u.guard == t->guard &&
                   equalAtoms(t->atom, u.atom, deep);
        });
        if (slot != 0)
            t->to = -1;
        else
            slot = i + 1;
    }
    return true;
}

// Whether every live transition of state has a plain string atom (no
// negation, no wildcard), for which atomsOverlap is string equality.
bool onlyPlainStrings(const xmlAutomataState *state) {
    for (int i = 0; i < state->nbTrans; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        if (t.atom == nullptr || t.to == -1) continue;
        const xmlAutomataAtom *a = t.atom;
        if (a->type != rk::string || a->neg != 0 || a->valuep == nullptr ||
            strchr(reinterpret_cast<const char *>(a->valuep), '*') != nullptr)
            return false;
    }
    return true;
}

// The overlap marks of a state whose atoms are plain strings, as the
// pairwise rule sets them: every transition sharing its string with
// another is marked 1, and the last transition that shares its string
// with an earlier one 2. True when there was none.
bool markSameStrings(xmlAutomataState *state, TransTable &table, bool *ok) {
    *ok = table.reset(state->nbTrans);
    if (!*ok) return true;
    xmlAutomataTransition *last = nullptr;
    for (int i = 0; i < state->nbTrans; i++) {
        xmlAutomataTransition *t = &state->trans[i];
        if (t->atom == nullptr || t->to == -1) continue;
        const xmlChar *v = t->atom->valuep;
        int &slot = table.probe(regTokenHash(v), [&](int j) {
            return xmlStrEqual(state->trans[j].atom->valuep, v) != 0;
        });
        if (slot == 0) {
            slot = i + 1;
            continue;
        }
        state->trans[slot - 1].nd = 1;
        t->nd = 1;
        last = t;
    }
    if (last != nullptr) last->nd = 2;
    return last == nullptr;
}

}  // namespace

int regComputeDeterminism(xmlAutomataState **states, int nbStates, int flags) {
    bool deep = (flags & 1) == 0;
    TransTable table;
    for (int s = 0; s < nbStates; s++) {
        xmlAutomataState *state = states[s];
        if (state == nullptr || state->nbTrans < 2) continue;
        if (state->nbTrans > 8 && dropEqualTransitions(state, deep, table)) continue;
        for (int i = 0; i < state->nbTrans; i++) {
            xmlAutomataTransition *t1 = &state->trans[i];
            if (t1->atom == nullptr || t1->to == -1) continue;
            for (int j = 0; j < i; j++) {
                xmlAutomataTransition *t2 = &state->trans[j];
                if (t2->to == -1 || t2->atom == nullptr || t1->to != t2->to)
                    continue;
                if (equalAtoms(t1->atom, t2->atom, deep) &&
                    t1->counter == t2->counter && t1->guard == t2->guard)
                    t2->to = -1;
            }
        }
    }
    int ret = 1;
    long budget = kOverlapScanBudget;
    for (int s = 0; s < nbStates; s++) {
        xmlAutomataState *state = states[s];
        if (state == nullptr || state->nbTrans < 2) continue;
        if (state->nbTrans > 8 && onlyPlainStrings(state)) {
            bool ok = false;
            bool none = markSameStrings(state, table, &ok);
            if (ok) {
                if (!none) ret = 0;
                continue;
            }
        }
        xmlAutomataTransition *last = nullptr;
        for (int i = 0; i < state->nbTrans; i++) {
            xmlAutomataTransition *t1 = &state->trans[i];
            if (t1->atom == nullptr || t1->to == -1) continue;
            for (int j = 0; j < i; j++) {
                xmlAutomataTransition *t2 = &state->trans[j];
                if (t2->to == -1 || t2->atom == nullptr) continue;
                if (atomsOverlap(t1->atom, t2->atom, budget)) {
                    ret = 0;
                    t1->nd = 1;
                    t2->nd = 1;
                    last = t1;
                }
            }
        }
        if (last != nullptr) last->nd = 2;
    }
    return ret;
}

// --- finishing -------------------------------------------------------------

namespace {

// A run of an atom (a{2,}) leaves a save point per acceptable length, so
// that what follows can take back characters of it. Where every way on
// from the run's target consumes and none can take a character the atom
// takes, a shorter run can only fail; the executor then consumes the
// longest run without those save points.
void markGreedyRuns(xmlRegexp *re) {
    long budget = kOverlapScanBudget;
    for (int s = 0; s < re->nbStates; s++) {
        xmlAutomataState *state = re->states[s];
        if (state == nullptr) continue;
        for (int i = 0; i < state->nbTrans; i++) {
            xmlAutomataTransition &t = state->trans[i];
            t.greedy = 0;
            if (t.to < 0 || t.atom == nullptr || t.atom->type == rk::string ||
                t.atom->max <= 0)
                continue;
            const xmlAutomataState *target = re->states[t.to];
            if (target == nullptr) continue;
            bool greedy = true;
            for (int j = 0; j < target->nbTrans && greedy; j++) {
                const xmlAutomataTransition &n = target->trans[j];
                if (n.to < 0) continue;
                if (n.atom == nullptr || (n.atom->min == 0 && n.atom->max > 0) ||
                    atomsOverlap(t.atom, n.atom, budget))
                    greedy = false;
            }
            t.greedy = greedy ? 1 : 0;
        }
        // A state whose first way on is a plain self-loop that no later
        // transition competes with (no mark, no way on without input): the
        // executor takes that loop for as long as it accepts, saving nothing,
        // as it would one character at a time.
        int first = 0;
        while (first < state->nbTrans && state->trans[first].to < 0) first++;
        if (first < state->nbTrans) {
            xmlAutomataTransition &t = state->trans[first];
            t.soleLoop = t.to == s && t.atom != nullptr && t.counter < 0 &&
                         t.guard < 0 && t.nd == 0 && t.atom->max <= 0 &&
                         t.atom->min <= 0 && t.atom->type != rk::string;
            for (int i = first + 1; i < state->nbTrans && t.soleLoop; i++)
                if (state->trans[i].to >= 0 && state->trans[i].atom == nullptr)
                    t.soleLoop = 0;
        }
    }
}

// Frees the tables of a compact form under construction.
void freeCompact(xmlRegexp *ret) {
    xmlFree(ret->compact);
    xmlFree(ret->transdata);
    xmlFree(ret->rowStart);
    xmlFree(ret->rowEntries);
    xmlFree(ret->stringHash);
    xmlFree(ret->rowWild);
    ret->stringHash = nullptr;
    ret->rowWild = nullptr;
    for (int i = 0; i < ret->nbstrings; i++) xmlFree(ret->stringMap[i]);
    xmlFree(ret->stringMap);
    ret->compact = nullptr;
    ret->transdata = nullptr;
    ret->rowStart = nullptr;
    ret->rowEntries = nullptr;
    ret->stringMap = nullptr;
    ret->nbstrings = 0;
    ret->nbstates = 0;
}

// Builds the per-state lists of strings with a transition; optional.
void buildRowIndex(xmlRegexp *ret) {
    int cols = ret->nbstrings + 1;
    size_t count = 0;
    for (int s = 0; s < ret->nbstates; s++)
        for (int i = 0; i < ret->nbstrings; i++)
            if (ret->compact[static_cast<size_t>(s) * cols + i + 1] != 0) count++;
    if (count > INT32_MAX) return;
    auto *rowStart = static_cast<int *>(
        regCalloc(static_cast<size_t>(ret->nbstates) + 1, sizeof(int)));
    auto *entries = static_cast<int *>(regCalloc(count, sizeof(int)));
    if (rowStart == nullptr || entries == nullptr) {
        xmlFree(rowStart);
        xmlFree(entries);
        return;
    }
    int k = 0;
    for (int s = 0; s < ret->nbstates; s++) {
        rowStart[s] = k;
        for (int i = 0; i < ret->nbstrings; i++)
            if (ret->compact[static_cast<size_t>(s) * cols + i + 1] != 0)
                entries[k++] = i;
    }
    rowStart[ret->nbstates] = k;
    ret->rowStart = rowStart;
    ret->rowEntries = entries;

    // Exact lookup; optional as well.
    if (ret->nbstrings > (1 << 28)) return;
    unsigned int size = 4;
    while (size < static_cast<unsigned int>(ret->nbstrings) * 2) size *= 2;
    auto *hash = static_cast<int *>(regCalloc(size, sizeof(int)));
    auto *wild = static_cast<unsigned char *>(regCalloc(ret->nbstates, 1));
    if (hash == nullptr || wild == nullptr) {
        xmlFree(hash);
        xmlFree(wild);
        return;
    }
    for (int i = 0; i < ret->nbstrings; i++) {
        unsigned int h = regTokenHash(ret->stringMap[i]) & (size - 1);
        while (hash[h] != 0) h = (h + 1) & (size - 1);
        hash[h] = i + 1;
    }
    for (int s = 0; s < ret->nbstates; s++)
        for (int e = rowStart[s]; e < rowStart[s + 1]; e++)
            if (strchr(reinterpret_cast<const char *>(ret->stringMap[entries[e]]),
                       '*') != nullptr)
                wild[s] = 1;
    ret->stringHash = hash;
    ret->stringHashMask = size - 1;
    ret->rowWild = wild;
}

enum class CompactResult { built, regular, failed };

// Finds a token among the strings collected so far, by hash (a wide choice
// has as many strings as atoms); without memory for the hash it compares
// with each one.
class StringTable {
public:
    ~StringTable() { xmlFree(slots_); }
    // The index of text among map[0 .. count), or count when absent.
    int find(xmlChar *const *map, int count, const xmlChar *text) {
        if (text == nullptr || !ensure(map, count + 1)) return scan(map, count, text);
        for (size_t k = hash(text) & mask_;; k = (k + 1) & mask_) {
            int e = slots_[k];
            if (e == 0) return count;
            if (xmlStrEqual(map[e - 1], text)) return e - 1;
        }
    }
    // Enters map[index], just appended.
    void added(xmlChar *const *map, int index) {
        if (slots_ == nullptr || index != used_) {
            dropped_ = true;
            return;
        }
        put(map, index);
    }

private:
    int *slots_ = nullptr;   // string index + 1, 0 empty
    size_t mask_ = 0;
    int used_ = 0;           // strings entered
    bool dropped_ = false;   // gave up: compare with each string

    static int scan(xmlChar *const *map, int count, const xmlChar *text) {
        for (int j = 0; j < count; j++)
            if (xmlStrEqual(map[j], text)) return j;
        return count;
    }
    static size_t hash(const xmlChar *text) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (; *text != 0; text++) h = (h ^ *text) * 0x100000001B3ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    void put(xmlChar *const *map, int index) {
        size_t k = hash(map[index]) & mask_;
        while (slots_[k] != 0) k = (k + 1) & mask_;
        slots_[k] = index + 1;
        used_ = index + 1;
    }
    // Room for n strings at most half full; false leaves the scan to do it.
    bool ensure(xmlChar *const *map, int n) {
        if (dropped_) return false;
        if (slots_ != nullptr && static_cast<size_t>(n) * 2 <= mask_ + 1) return true;
        size_t cap = slots_ == nullptr ? 64 : (mask_ + 1) * 2;
        while (static_cast<size_t>(n) * 2 > cap) cap *= 2;
        auto *fresh = static_cast<int *>(regCalloc(cap, sizeof(int)));
        if (fresh == nullptr) {
            dropped_ = true;
            return false;
        }
        xmlFree(slots_);
        slots_ = fresh;
        mask_ = cap - 1;
        int entered = used_;
        used_ = 0;
        for (int j = 0; j < entered; j++) put(map, j);
        return true;
    }
};

// Replaces the states of a deterministic token automaton by the matrix.
// `failed` leaves the states and atoms to the automaton; `regular` keeps the
// expression in its regular form (equally correct, only slower).
CompactResult buildCompact(xmlAutomata *am, xmlRegexp *ret) {
    int nbstates = 0;
    int nbatoms = ret->nbAtoms;
    auto *stateRemap =
        static_cast<int *>(regCalloc(ret->nbStates, sizeof(int)));
    if (stateRemap == nullptr) {
        regErrMemory(am, "compiling regexp");
        return CompactResult::failed;
    }
    for (int i = 0; i < ret->nbStates; i++)
        stateRemap[i] = ret->states[i] != nullptr ? nbstates++ : -1;
    auto *stringRemap = static_cast<int *>(regCalloc(nbatoms, sizeof(int)));
    ret->stringMap =
        static_cast<xmlChar **>(regCalloc(nbatoms, sizeof(xmlChar *)));
    if (stringRemap == nullptr || ret->stringMap == nullptr) {
        regErrMemory(am, "compiling regexp");
        xmlFree(stateRemap);
        xmlFree(stringRemap);
        xmlFree(ret->stringMap);
        ret->stringMap = nullptr;
        return CompactResult::failed;
    }
    CompactResult result = CompactResult::built;
    StringTable table;
    for (int i = 0; i < nbatoms; i++) {
        const xmlAutomataAtom *atom = ret->atoms[i];
        if (atom == nullptr || atom->type != rk::string ||
            atom->quant != Quant::once) {
            result = CompactResult::failed;
            break;
        }
        int j = table.find(ret->stringMap, ret->nbstrings, atom->valuep);
        if (j == ret->nbstrings) {
            ret->stringMap[j] = xmlStrdup(atom->valuep);
            if (ret->stringMap[j] == nullptr) {
                result = CompactResult::failed;
                break;
            }
            ret->nbstrings++;
            table.added(ret->stringMap, j);
        }
        stringRemap[i] = j;
    }
    int cols = ret->nbstrings + 1;
    ret->nbstates = nbstates;
    if (result == CompactResult::built) {
        ret->compact = static_cast<int *>(regCalloc(
            mulSize(static_cast<size_t>(nbstates) + 1, cols), sizeof(int)));
        // A matrix too large for memory: the regular form still matches.
        if (ret->compact == nullptr) result = CompactResult::regular;
    }
    for (int i = 0; result == CompactResult::built && i < ret->nbStates; i++) {
        const xmlAutomataState *state = ret->states[i];
        if (state == nullptr) continue;
        size_t row = static_cast<size_t>(stateRemap[i]) * cols;
        ret->compact[row] = static_cast<int>(state->type);
        for (int j = 0; j < state->nbTrans; j++) {
            const xmlAutomataTransition &t = state->trans[j];
            if (t.to < 0 || t.atom == nullptr) continue;
            int target = stateRemap[t.to];
            int sidx = stringRemap[t.atom->no];
            if (target < 0) continue;
            int &cell = ret->compact[row + sidx + 1];
            if (cell != 0) {
                if (cell != target + 1) {
                    ret->determinist = 0;
                    result = CompactResult::regular;
                    break;
                }
                continue;
            }
            cell = target + 1;
            if (t.atom->data != nullptr) {
                if (ret->transdata == nullptr) {
                    ret->transdata = static_cast<void **>(regCalloc(
                        mulSize(nbstates, ret->nbstrings), sizeof(void *)));
                    if (ret->transdata == nullptr) {
                        // Without the data the callbacks would be wrong; the
                        // regular form keeps them.
                        regErrMemory(am, "compiling regexp");
                        result = CompactResult::regular;
                        break;
                    }
                }
                ret->transdata[static_cast<size_t>(stateRemap[i]) *
                                   ret->nbstrings +
                               sidx] = t.atom->data;
            }
        }
    }
    xmlFree(stateRemap);
    xmlFree(stringRemap);
    if (result != CompactResult::built) {
        freeCompact(ret);
        return result;
    }
    buildRowIndex(ret);
    ret->determinist = 1;
    for (int i = 0; i < ret->nbStates; i++) regFreeState(ret->states[i]);
    xmlFree(ret->states);
    for (int i = 0; i < ret->nbAtoms; i++) regFreeAtom(ret->atoms[i]);
    xmlFree(ret->atoms);
    ret->states = nullptr;
    ret->nbStates = 0;
    ret->atoms = nullptr;
    ret->nbAtoms = 0;
    return result;
}

}  // namespace

xmlRegexp *regFinish(xmlAutomata *am) {
    auto *ret = static_cast<xmlRegexp *>(regCalloc(1, sizeof(xmlRegexp)));
    if (ret == nullptr) {
        regErrMemory(am, "compiling regexp");
        return nullptr;
    }
    ret->string = am->string;
    ret->nbStates = am->nbStates;
    ret->states = am->states;
    ret->nbAtoms = am->nbAtoms;
    ret->atoms = am->atoms;
    ret->nbCounters = am->nbCounters;
    ret->counters = am->counters;
    ret->determinist = am->determinist;
    ret->flags = am->flags;
    // Group atoms point at parse states that epsilon removal may have freed.
    for (int i = 0; i < ret->nbAtoms; i++) {
        if (ret->atoms[i] == nullptr) continue;
        ret->atoms[i]->start = ret->atoms[i]->start0 = ret->atoms[i]->stop = nullptr;
        regFillLatin1(ret->atoms[i]);
    }
    if (ret->determinist == -1)
        ret->determinist =
            regComputeDeterminism(ret->states, ret->nbStates, ret->flags);
    markGreedyRuns(ret);
    if (ret->determinist != 0 && ret->nbCounters == 0 && am->negs == 0 &&
        ret->nbAtoms > 0 && ret->atoms[0] != nullptr &&
        ret->atoms[0]->type == rk::string) {
        if (buildCompact(am, ret) == CompactResult::failed) {
            xmlFree(ret);
            return nullptr;
        }
    }
    am->string = nullptr;
    am->cur = nullptr;
    am->nbStates = am->maxStates = 0;
    am->states = nullptr;
    am->nbAtoms = am->maxAtoms = 0;
    am->atoms = nullptr;
    am->nbCounters = am->maxCounters = 0;
    am->counters = nullptr;
    am->start = am->end = am->state = nullptr;
    return ret;
}

}  // namespace ostrel2

using namespace ostrel2;

extern "C" {

xmlRegexpPtr xmlAutomataCompile(xmlAutomataPtr am) {
    if (am == nullptr || am->error != 0) return nullptr;
    if (am->states != nullptr) regEliminateEpsilon(am);
    return regFinish(am);
}

int xmlAutomataIsDeterminist(xmlAutomataPtr am) {
    if (am == nullptr) return -1;
    if (am->determinist != -1) return am->determinist;
    am->determinist = regComputeDeterminism(am->states, am->nbStates, am->flags);
    return am->determinist;
}

int xmlRegexpIsDeterminist(xmlRegexpPtr comp) {
    if (comp == nullptr) return -1;
    if (comp->determinist != -1) return comp->determinist;
    comp->determinist =
        regComputeDeterminism(comp->states, comp->nbStates, comp->flags);
    return comp->determinist;
}

}  // extern "C"
