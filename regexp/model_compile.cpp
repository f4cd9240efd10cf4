// Content models whose non-determinism shows before the epsilon closure.
// The closure of a sequence of n optional tokens holds n * n / 2
// transitions, and a long enough DTD model makes that the whole cost of
// reading its declaration; yet most of these models are not deterministic,
// which a walk over the epsilons of a few states already proves. Such an
// expression is published at once with its verdict, and the closure runs
// when (if ever) the expression is first executed.
#include "regexp/model_internal.h"

#include <cstring>

#include "core/assert_internal.h"
#include "core/threads_internal.h"
#include "regexp/regexp_internal.h"

namespace ostrel2 {

namespace {

// Tokens that the determinism test compares by plain equality: no "|" (a
// pair) and no "*" (a wildcard).
bool plainToken(const xmlChar *text) {
    if (text == nullptr) return false;
    for (; *text != 0; text++)
        if (*text == '|' || *text == '*') return false;
    return true;
}

// Whether the test below applies: tokens only, no counters, guards or
// negations, and duplicates merged by text.
bool plainAutomaton(const xmlAutomata *am) {
    if (am->nbCounters != 0 || am->negs != 0 || am->flags != 0) return false;
    if (am->nbStates <= 0 || am->states[0] == nullptr) return false;
    for (int i = 0; i < am->nbAtoms; i++) {
        const xmlAutomataAtom *atom = am->atoms[i];
        if (atom == nullptr || atom->type != rk::string || atom->neg != 0 ||
            !plainToken(atom->valuep))
            return false;
    }
    for (int s = 0; s < am->nbStates; s++) {
        const xmlAutomataState *state = am->states[s];
        if (state == nullptr) continue;
        for (int j = 0; j < state->nbTrans; j++) {
            const xmlAutomataTransition &t = state->trans[j];
            if (t.to >= 0 && (t.counter >= 0 || t.guard >= 0 || t.keep)) return false;
        }
    }
    return true;
}

size_t textHash(const xmlChar *text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (; *text != 0; text++) h = (h ^ *text) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

// The tokens one state of the closed automaton takes, with their targets.
// Entries carry the number of the walk that made them: a new walk starts
// empty without clearing.
class TokenTargets {
public:
    ~TokenTargets() { xmlFree(slots_); }
    void startWalk() {
        walk_++;
        used_ = 0;
    }
    // 1 new, 0 already there with this target, 2 there with another
    // target, -1 out of memory.
    int enter(const xmlChar *text, int target) {
        if ((used_ + 1) * 2 > cap_ && !grow()) return -1;
        size_t h = textHash(text);
        for (size_t k = h & (cap_ - 1);; k = (k + 1) & (cap_ - 1)) {
            Slot &e = slots_[k];
            if (e.walk != walk_) {
                e = Slot{text, h, target, walk_};
                used_++;
                return 1;
            }
            if (e.hash == h && strcmp(reinterpret_cast<const char *>(e.text),
                                      reinterpret_cast<const char *>(text)) == 0)
                return e.target == target ? 0 : 2;
        }
    }

private:
    struct Slot {
        const xmlChar *text;
        size_t hash;
        int target;
        unsigned int walk;   // 0: never used
    };
    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t used_ = 0;
    unsigned int walk_ = 0;

    bool grow() {
        size_t cap = cap_ == 0 ? 64 : cap_ * 2;
        auto *fresh = static_cast<Slot *>(regCalloc(cap, sizeof(Slot)));
        if (fresh == nullptr) return false;
        for (size_t i = 0; i < cap_; i++) {
            const Slot &e = slots_[i];
            if (e.walk != walk_) continue;
            size_t k = e.hash & (cap - 1);
            while (fresh[k].walk != 0) k = (k + 1) & (cap - 1);
            fresh[k] = e;
        }
        xmlFree(slots_);
        slots_ = fresh;
        cap_ = cap;
        return true;
    }
};

// Whether the automaton, after the bypass of simple epsilons, is surely
// not deterministic once closed: some state that the closed automaton
// reaches takes one token to two different states. Each state of the closed
// automaton takes what the epsilons from it lead to, so the walk looks at
// the states reached from the start, through the epsilons of each, until it
// meets two such transitions or has looked at `budget` transitions. False
// when it could not tell: the full test decides then.
bool surelyNotDeterministic(const xmlAutomata *am, size_t budget) {
    if (!plainAutomaton(am)) return false;
    const int n = am->nbStates;
    auto *queued = static_cast<int *>(regCalloc(n, sizeof(int)));   // 1 queued
    auto *walked = static_cast<int *>(regCalloc(n, sizeof(int)));   // walk + 1
    auto *queue = static_cast<int *>(regCalloc(n, sizeof(int)));
    auto *stack = static_cast<int *>(regCalloc(n, sizeof(int)));
    bool found = false;
    if (queued != nullptr && walked != nullptr && queue != nullptr && stack != nullptr) {
        TokenTargets targets;
        size_t looked = 0;
        int head = 0, tail = 0;
        queue[tail++] = 0;
        queued[0] = 1;
        bool stop = false;
        while (head < tail && !stop) {
            int origin = queue[head++];
            targets.startWalk();
            int depth = 0;
            stack[depth++] = origin;
            walked[origin] = origin + 1;
            while (depth > 0 && !stop) {
                const xmlAutomataState *state = am->states[stack[--depth]];
                for (int j = 0; j < state->nbTrans; j++) {
                    const xmlAutomataTransition &t = state->trans[j];
                    if (t.to < 0 || t.to >= n || am->states[t.to] == nullptr) continue;
                    if (++looked > budget) {
                        stop = true;
                        break;
                    }
                    if (t.atom == nullptr) {
                        if (walked[t.to] != origin + 1) {
                            walked[t.to] = origin + 1;
                            stack[depth++] = t.to;
                        }
                        continue;
                    }
                    int r = targets.enter(t.atom->valuep, t.to);
                    if (r < 0) {
                        stop = true;
                        break;
                    }
                    if (r == 2) {
                        found = true;
                        stop = true;
                        break;
                    }
                    if (!queued[t.to]) {
                        queued[t.to] = 1;
                        queue[tail++] = t.to;
                    }
                }
            }
        }
    }
    xmlFree(queued);
    xmlFree(walked);
    xmlFree(queue);
    xmlFree(stack);
    return found;
}

// Moves what the automaton holds into an expression that finishes later.
xmlRegexp *deferClosure(xmlAutomata *am) {
    auto *re = static_cast<xmlRegexp *>(regCalloc(1, sizeof(xmlRegexp)));
    auto *held = static_cast<xmlAutomata *>(regCalloc(1, sizeof(xmlAutomata)));
    if (re == nullptr || held == nullptr) {
        xmlFree(re);
        xmlFree(held);
        return nullptr;
    }
    *held = *am;
    am->string = nullptr;
    am->cur = nullptr;
    am->nbStates = am->maxStates = 0;
    am->states = nullptr;
    am->nbAtoms = am->maxAtoms = 0;
    am->atoms = nullptr;
    am->atom = nullptr;
    am->nbCounters = am->maxCounters = 0;
    am->counters = nullptr;
    am->start = am->end = am->state = nullptr;
    re->determinist = 0;
    re->flags = held->flags;
    re->pending = held;
    return re;
}

xmlMutex gPendingMutex = {PTHREAD_MUTEX_INITIALIZER};

}  // namespace

bool regFinishPending(xmlRegexp *re) {
    threads::MutexGuard lock(&gPendingMutex);
    xmlAutomata *held = __atomic_load_n(&re->pending, __ATOMIC_ACQUIRE);
    if (held == nullptr) return true;
    regCloseEpsilons(held);
    // Computed again so that the choices the executors must save are
    // marked, as for any expression.
    held->determinist = -1;
    xmlRegexp *done = regFinish(held);
    if (done == nullptr) return false;
    OSTREL2_ASSERT(done->determinist == 0);
    // Every field but the verdict, which readers may be looking at.
    re->string = done->string;
    re->nbStates = done->nbStates;
    re->states = done->states;
    re->nbAtoms = done->nbAtoms;
    re->atoms = done->atoms;
    re->nbCounters = done->nbCounters;
    re->counters = done->counters;
    re->nbstates = done->nbstates;
    re->compact = done->compact;
    re->transdata = done->transdata;
    re->nbstrings = done->nbstrings;
    re->stringMap = done->stringMap;
    re->rowStart = done->rowStart;
    re->rowEntries = done->rowEntries;
    re->stringHash = done->stringHash;
    re->stringHashMask = done->stringHashMask;
    re->rowWild = done->rowWild;
    xmlFree(done);
    xmlFreeAutomata(held);
    __atomic_store_n(&re->pending, nullptr, __ATOMIC_RELEASE);
    return true;
}

namespace regexp {

xmlRegexpPtr compileContentModel(xmlAutomataPtr am) {
    if (am == nullptr || am->error != 0) return nullptr;
    if (am->states == nullptr) return regFinish(am);
    regBypassEpsilons(am);
    if (am->error == 0 && am->determinist == -1) {
        // A few times the automaton's size: enough for the walks that meet
        // a conflict early, and a bounded extra cost for the others.
        size_t size = 0;
        for (int i = 0; i < am->nbStates; i++)
            if (am->states[i] != nullptr) size += 1 + static_cast<size_t>(am->states[i]->nbTrans);
        if (surelyNotDeterministic(am, 4 * size + 256)) {
            if (xmlRegexp *re = deferClosure(am); re != nullptr) return re;
        }
    }
    regCloseEpsilons(am);
    return regFinish(am);
}

}  // namespace regexp

}  // namespace ostrel2
