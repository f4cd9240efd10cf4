// Content models judged and run without their epsilon closure. The closure
// of a sequence of n optional tokens holds n * n / 2 transitions, and a long
// enough DTD model would make it the whole cost of reading its declaration
// and of validating against it. For automata over plain tokens the verdict
// of the closed automaton is found on the automaton after the bypass of
// simple epsilons, by walks proportional to it; a model that is not
// deterministic is published at once with its verdict, and a deterministic
// one whose closure would be large is run by walking its epsilons. Either
// keeps the automaton, closed when (if ever) the expression is first run
// through the regexp interface or printed.
#include "regexp/model_internal.h"

#include <cstring>

#include <ostrel2/strings.h>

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

// Whether the walks below apply: plain tokens only, no counters, guards,
// negations or data, and duplicates merged by text. For these the closed
// automaton's determinism test is string equality of the tokens.
bool plainAutomaton(const xmlAutomata *am) {
    if (am->nbCounters != 0 || am->negs != 0 || am->flags != 0) return false;
    if (am->nbStates <= 0 || am->states[0] == nullptr || am->nbAtoms <= 0) return false;
    for (int i = 0; i < am->nbAtoms; i++) {
        const xmlAutomataAtom *atom = am->atoms[i];
        if (atom == nullptr || atom->type != rk::string || atom->neg != 0 ||
            atom->quant != Quant::once || atom->min != 0 || atom->max != 0 ||
            atom->data != nullptr || atom->no != i || !plainToken(atom->valuep))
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

template <typename T>
T *newArray(size_t n) {
    return static_cast<T *>(regCalloc(n == 0 ? 1 : n, sizeof(T)));
}

// Token texts numbered in the order of the atoms that first carry them (the
// order of the compact form's string table).
class TokenNumbers {
public:
    ~TokenNumbers() {
        xmlFree(slots_);
        xmlFree(texts_);
    }
    bool build(const xmlAutomata *am, int *atomToken) {
        size_t cap = 64;
        while (cap < static_cast<size_t>(am->nbAtoms) * 2) cap *= 2;
        slots_ = newArray<int>(cap);
        texts_ = newArray<const xmlChar *>(static_cast<size_t>(am->nbAtoms));
        if (slots_ == nullptr || texts_ == nullptr) return false;
        mask_ = cap - 1;
        for (int i = 0; i < am->nbAtoms; i++) {
            const xmlChar *text = am->atoms[i]->valuep;
            int &slot = probe(text);
            if (slot == 0) {
                texts_[count_] = text;
                slot = ++count_;
            }
            atomToken[i] = slot - 1;
        }
        return true;
    }
    int count() const { return count_; }
    const xmlChar *text(int i) const { return texts_[i]; }

private:
    int *slots_ = nullptr;   // token number + 1, 0 empty
    const xmlChar **texts_ = nullptr;
    size_t mask_ = 0;
    int count_ = 0;

    int &probe(const xmlChar *text) {
        for (size_t k = textHash(text) & mask_;; k = (k + 1) & mask_) {
            int &e = slots_[k];
            if (e == 0 || xmlStrEqual(texts_[e - 1], text)) return e;
        }
    }
};

// The automaton after the bypass as adjacency lists: plain epsilons (their
// reverse as well) and token transitions, live states only.
struct Graph {
    int n = 0;
    int *epsStart = nullptr, *epsTo = nullptr;     // n + 1 offsets, targets
    int *backStart = nullptr, *backFrom = nullptr; // reverse epsilons
    int *symStart = nullptr, *symTok = nullptr, *symTo = nullptr;
    int tokens = 0;
    ~Graph() {
        for (int *p : {epsStart, epsTo, backStart, backFrom, symStart, symTok, symTo}) xmlFree(p);
    }

    bool build(const xmlAutomata *am, const int *atomToken, int nbTokens) {
        n = am->nbStates;
        tokens = nbTokens;
        size_t eps = 0, sym = 0;
        auto live = [&](int to) { return to >= 0 && to < n && am->states[to] != nullptr; };
        for (int s = 0; s < n; s++) {
            const xmlAutomataState *st = am->states[s];
            if (st == nullptr) continue;
            for (int j = 0; j < st->nbTrans; j++) {
                const xmlAutomataTransition &t = st->trans[j];
                if (!live(t.to)) continue;
                if (t.atom != nullptr) sym++;
                else if (t.to != s) eps++;
            }
        }
        if (eps > INT32_MAX || sym > INT32_MAX) return false;
        epsStart = newArray<int>(n + 1u);
        backStart = newArray<int>(n + 2u);
        symStart = newArray<int>(n + 1u);
        epsTo = newArray<int>(eps);
        backFrom = newArray<int>(eps);
        symTok = newArray<int>(sym);
        symTo = newArray<int>(sym);
        if (epsStart == nullptr || backStart == nullptr || symStart == nullptr ||
            epsTo == nullptr || backFrom == nullptr || symTok == nullptr || symTo == nullptr)
            return false;
        int e = 0, y = 0;
        for (int s = 0; s < n; s++) {
            epsStart[s] = e;
            symStart[s] = y;
            const xmlAutomataState *st = am->states[s];
            if (st == nullptr) continue;
            for (int j = 0; j < st->nbTrans; j++) {
                const xmlAutomataTransition &t = st->trans[j];
                if (!live(t.to)) continue;
                if (t.atom != nullptr) {
                    symTok[y] = atomToken[t.atom->no];
                    symTo[y++] = t.to;
                } else if (t.to != s) {
                    epsTo[e++] = t.to;
                    backStart[t.to + 2]++;
                }
            }
        }
        epsStart[n] = e;
        symStart[n] = y;
        for (int s = 0; s < n; s++) backStart[s + 2] += backStart[s + 1];
        for (int s = 0; s < n; s++)
            for (int k = epsStart[s]; k < epsStart[s + 1]; k++)
                backFrom[backStart[epsTo[k] + 1]++] = s;
        return true;
    }
};

// The states the closed automaton keeps, and those their epsilons lead to:
// everything reachable from the start through any transition. `reached`
// gets 1 for those, 2 for the states the closed automaton keeps (the start
// and the targets of tokens).
bool markUsed(const Graph &g, unsigned char *reached) {
    int *stack = newArray<int>(static_cast<size_t>(g.n));
    if (stack == nullptr) return false;
    int top = 0;
    reached[0] = 2;
    stack[top++] = 0;
    while (top > 0) {
        int s = stack[--top];
        for (int k = g.epsStart[s]; k < g.epsStart[s + 1]; k++) {
            int t = g.epsTo[k];
            if (reached[t] == 0) {
                reached[t] = 1;
                stack[top++] = t;
            }
        }
        for (int k = g.symStart[s]; k < g.symStart[s + 1]; k++) {
            int t = g.symTo[k];
            if (reached[t] == 0) stack[top++] = t;
            reached[t] = 2;
        }
    }
    xmlFree(stack);
    return true;
}

// The verdict of the closed automaton, without closing it: a state of the
// closed automaton takes a token to two different states exactly when some
// used state reaches, through epsilons, two transitions on that token to
// different targets. For each token with transitions to two targets or
// more, the targets are carried back along the epsilons from the sources;
// a state that receives two different ones decides. A state receives one
// target per token otherwise, so each token costs the states that reach
// its transitions. 1 deterministic, 0 not, -1 out of memory.
int closedVerdict(const Graph &g, const unsigned char *reached) {
    const int n = g.n;
    const int m = g.symStart[n];
    // Token transitions from used states, grouped by token.
    int *byTokStart = newArray<int>(g.tokens + 1u);
    int *byTok = newArray<int>(static_cast<size_t>(m));
    int *label = newArray<int>(static_cast<size_t>(n));
    int *stamp = newArray<int>(static_cast<size_t>(n));
    int *queue = newArray<int>(static_cast<size_t>(n));
    int verdict = -1;
    if (byTokStart != nullptr && byTok != nullptr && label != nullptr && stamp != nullptr &&
        queue != nullptr) {
        for (int s = 0; s < n; s++) {
            if (reached[s] == 0) continue;
            for (int k = g.symStart[s]; k < g.symStart[s + 1]; k++) byTokStart[g.symTok[k]]++;
        }
        int sum = 0;
        for (int t = 0; t <= g.tokens; t++) {
            int c = t < g.tokens ? byTokStart[t] : 0;
            byTokStart[t] = sum;
            sum += c;
        }
        for (int s = 0; s < n; s++) {
            if (reached[s] == 0) continue;
            for (int k = g.symStart[s]; k < g.symStart[s + 1]; k++) {
                int t = g.symTok[k];
                byTok[byTokStart[t]++] = k;
            }
        }
        for (int t = g.tokens; t > 0; t--) byTokStart[t] = byTokStart[t - 1];
        byTokStart[0] = 0;
        // The source of a transition number.
        auto sourceOf = [&](int k) {
            int lo = 0, hi = n;   // symStart[lo] <= k < symStart[hi]
            while (hi - lo > 1) {
                int mid = (lo + hi) / 2;
                if (g.symStart[mid] <= k) lo = mid;
                else hi = mid;
            }
            return lo;
        };
        verdict = 1;
        for (int tok = 0; tok < g.tokens && verdict == 1; tok++) {
            int first = byTokStart[tok], last = byTokStart[tok + 1];
            bool several = false;
            for (int i = first + 1; i < last && !several; i++)
                several = g.symTo[byTok[i]] != g.symTo[byTok[first]];
            if (!several) continue;
            int head = 0, tail = 0;
            auto visit = [&](int s, int target) {
                if (reached[s] == 0) return true;
                if (stamp[s] == tok + 1) return label[s] == target;
                stamp[s] = tok + 1;
                label[s] = target;
                queue[tail++] = s;
                return true;
            };
            for (int i = first; i < last && verdict == 1; i++) {
                int k = byTok[i];
                if (!visit(sourceOf(k), g.symTo[k])) verdict = 0;
            }
            while (head < tail && verdict == 1) {
                int s = queue[head++];
                for (int b = g.backStart[s]; b < g.backStart[s + 1]; b++)
                    if (!visit(g.backFrom[b], label[s])) {
                        verdict = 0;
                        break;
                    }
            }
        }
    }
    for (int *p : {byTokStart, byTok, label, stamp, queue}) xmlFree(p);
    return verdict;
}

// Whether closing the automaton stays within `budget` (transitions the
// closure walks would copy and states they would visit, and cells of the
// compact matrix); false past it or without memory.
bool closureFits(const Graph &g, const unsigned char *reached, size_t budget) {
    const int n = g.n;
    size_t kept = 0;
    for (int s = 0; s < n; s++) kept += reached[s] == 2;
    if (mulSize(kept, static_cast<size_t>(g.tokens) + 1) > budget) return false;
    int *stamp = newArray<int>(static_cast<size_t>(n));
    int *stack = newArray<int>(static_cast<size_t>(n));
    bool fits = stamp != nullptr && stack != nullptr;
    size_t spent = 0;
    for (int origin = 0; origin < n && fits; origin++) {
        if (g.epsStart[origin] == g.epsStart[origin + 1]) continue;
        int top = 0;
        stack[top++] = origin;
        stamp[origin] = origin + 1;
        while (top > 0 && fits) {
            int s = stack[--top];
            spent += 1 + static_cast<size_t>(g.symStart[s + 1] - g.symStart[s]);
            if (spent > budget) fits = false;
            for (int k = g.epsStart[s]; k < g.epsStart[s + 1]; k++) {
                int t = g.epsTo[k];
                if (stamp[t] != origin + 1) {
                    stamp[t] = origin + 1;
                    stack[top++] = t;
                }
            }
        }
    }
    xmlFree(stamp);
    xmlFree(stack);
    return fits;
}

}  // namespace

// The walking form: the bypassed automaton's epsilons and token
// transitions, whether each state is final once closed or a sink, and the
// token texts. Read-only once built but for the memory of long walks, kept
// under its lock: runs in several threads share it.
struct LazyModel {
    int n = 0;
    int *epsStart = nullptr, *epsTo = nullptr;
    // (state, token) -> target + 1 by open addressing; keys state * tokens
    // + token + 1, 0 empty.
    uint64_t *edgeKeys = nullptr;
    int *edgeTargets = nullptr;
    size_t edgeMask = 0;
    unsigned char *kind = nullptr;   // 1 final once closed, 2 sink
    int tokens = 0;
    xmlChar **texts = nullptr;       // owned copies, in string-table order
    int *textSlots = nullptr;        // token + 1, 0 empty
    size_t textMask = 0;
    int *symStart = nullptr, *symTok = nullptr, *symTo = nullptr;   // for wildcards
    // Answers of long walks, so that many runs of one model (an element
    // that occurs often) walk each (state, token) once: keys as above,
    // target + 2 (1: none), under the lock, bounded by the model's size.
    xmlMutex memoLock;
    uint64_t *memoKeys = nullptr;
    int *memoTargets = nullptr;
    size_t memoMask = 0;
    size_t memoUsed = 0;
    size_t memoMax = 0;

    int tokenOf(const xmlChar *value) const {
        for (size_t k = textHash(value) & textMask;; k = (k + 1) & textMask) {
            int e = textSlots[k];
            if (e == 0) return -1;
            if (xmlStrEqual(texts[e - 1], value)) return e - 1;
        }
    }
    uint64_t key(int state, int tok) const {
        return static_cast<uint64_t>(state) * static_cast<uint64_t>(tokens) +
               static_cast<uint64_t>(tok) + 1;
    }
    static size_t mix(uint64_t k) {
        k ^= k >> 31;
        k *= 0xBF58476D1CE4E5B9ull;
        k ^= k >> 29;
        return static_cast<size_t>(k);
    }
    // The target of the state's own transition on the token, or -1.
    int edge(int state, int tok) const {
        uint64_t k = key(state, tok);
        for (size_t i = mix(k) & edgeMask;; i = (i + 1) & edgeMask) {
            if (edgeKeys[i] == 0) return -1;
            if (edgeKeys[i] == k) return edgeTargets[i];
        }
    }
};

// The states one step has walked through: a set cleared by its list.
struct LazyWalk {
    int *list = nullptr;
    int count = 0;
    int max = 0;
    int *slots = nullptr;   // state + 1, 0 empty
    size_t cap = 0;
    int *stack = nullptr;
    int stackMax = 0;

    // 1 entered, 0 already there, -1 out of memory.
    int enter(int s) {
        if ((static_cast<size_t>(count) + 1) * 2 > cap && !grow()) return -1;
        size_t i = LazyModel::mix(static_cast<uint64_t>(s)) & (cap - 1);
        while (slots[i] != 0) {
            if (slots[i] == s + 1) return 0;
            i = (i + 1) & (cap - 1);
        }
        if (count >= max && !regGrow(list, max, 64)) return -1;
        slots[i] = s + 1;
        list[count++] = s;
        return 1;
    }
    void clear() {
        for (int k = 0; k < count; k++) {
            size_t i = LazyModel::mix(static_cast<uint64_t>(list[k])) & (cap - 1);
            while (slots[i] != list[k] + 1) i = (i + 1) & (cap - 1);
            slots[i] = 0;
        }
        count = 0;
    }
    bool grow() {
        size_t fresh = cap == 0 ? 64 : cap * 2;
        auto *s = newArray<int>(fresh);
        if (s == nullptr) return false;
        for (int k = 0; k < count; k++) {
            size_t i = LazyModel::mix(static_cast<uint64_t>(list[k])) & (fresh - 1);
            while (s[i] != 0) i = (i + 1) & (fresh - 1);
            s[i] = list[k] + 1;
        }
        xmlFree(slots);
        slots = s;
        cap = fresh;
        return true;
    }
};

namespace {

LazyModel *buildLazyModel(const xmlAutomata *am, const Graph &g, const TokenNumbers &names) {
    auto *lm = static_cast<LazyModel *>(regCalloc(1, sizeof(LazyModel)));
    if (lm == nullptr) return nullptr;
    const int n = g.n;
    const int m = g.symStart[n];
    const int e = g.epsStart[n];
    lm->n = n;
    lm->tokens = g.tokens;
    threads::initMutex(&lm->memoLock);
    lm->memoMax = static_cast<size_t>(n) * 4 + 64;
    size_t ecap = 64;
    while (ecap < static_cast<size_t>(m) * 2) ecap *= 2;
    size_t tcap = 64;
    while (tcap < static_cast<size_t>(g.tokens) * 2) tcap *= 2;
    lm->epsStart = newArray<int>(n + 1u);
    lm->epsTo = newArray<int>(static_cast<size_t>(e));
    lm->symStart = newArray<int>(n + 1u);
    lm->symTok = newArray<int>(static_cast<size_t>(m));
    lm->symTo = newArray<int>(static_cast<size_t>(m));
    lm->edgeKeys = newArray<uint64_t>(ecap);
    lm->edgeTargets = newArray<int>(ecap);
    lm->kind = newArray<unsigned char>(static_cast<size_t>(n));
    lm->texts = newArray<xmlChar *>(static_cast<size_t>(g.tokens));
    lm->textSlots = newArray<int>(tcap);
    int *stack = newArray<int>(static_cast<size_t>(n));
    bool ok = lm->epsStart != nullptr && lm->epsTo != nullptr && lm->symStart != nullptr &&
              lm->symTok != nullptr && lm->symTo != nullptr && lm->edgeKeys != nullptr &&
              lm->edgeTargets != nullptr && lm->kind != nullptr && lm->texts != nullptr &&
              lm->textSlots != nullptr && stack != nullptr;
    if (ok) {
        lm->edgeMask = ecap - 1;
        lm->textMask = tcap - 1;
        std::memcpy(lm->epsStart, g.epsStart, (n + 1u) * sizeof(int));
        std::memcpy(lm->epsTo, g.epsTo, static_cast<size_t>(e) * sizeof(int));
        std::memcpy(lm->symStart, g.symStart, (n + 1u) * sizeof(int));
        std::memcpy(lm->symTok, g.symTok, static_cast<size_t>(m) * sizeof(int));
        std::memcpy(lm->symTo, g.symTo, static_cast<size_t>(m) * sizeof(int));
        for (int s = 0; s < n; s++) {
            for (int k = g.symStart[s]; k < g.symStart[s + 1]; k++) {
                uint64_t key = lm->key(s, g.symTok[k]);
                size_t i = LazyModel::mix(key) & lm->edgeMask;
                while (lm->edgeKeys[i] != 0 && lm->edgeKeys[i] != key) i = (i + 1) & lm->edgeMask;
                if (lm->edgeKeys[i] == 0) {
                    lm->edgeKeys[i] = key;
                    lm->edgeTargets[i] = g.symTo[k];
                }
            }
        }
        // Final once closed: a final state and every state whose epsilons
        // reach one. A sink: a state without any transition, not final.
        int top = 0;
        for (int s = 0; s < n; s++) {
            const xmlAutomataState *st = am->states[s];
            if (st == nullptr) continue;
            if (st->type == StateKind::final) {
                lm->kind[s] = 1;
                stack[top++] = s;
            } else if (st->nbTrans == 0) {
                lm->kind[s] = 2;
            }
        }
        while (top > 0) {
            int s = stack[--top];
            for (int b = g.backStart[s]; b < g.backStart[s + 1]; b++) {
                int p = g.backFrom[b];
                if (lm->kind[p] != 1) {
                    lm->kind[p] = 1;
                    stack[top++] = p;
                }
            }
        }
        for (int t = 0; t < g.tokens && ok; t++) {
            lm->texts[t] = xmlStrdup(names.text(t));
            if (lm->texts[t] == nullptr) {
                ok = false;
                break;
            }
            size_t i = textHash(lm->texts[t]) & lm->textMask;
            while (lm->textSlots[i] != 0) i = (i + 1) & lm->textMask;
            lm->textSlots[i] = t + 1;
        }
    }
    xmlFree(stack);
    if (!ok) {
        regFreeLazyModel(lm);
        return nullptr;
    }
    return lm;
}

// Moves what the automaton holds into an expression that finishes later,
// with the verdict already known.
xmlRegexp *deferClosure(xmlAutomata *am, int verdict) {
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
    re->determinist = verdict;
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
    // The closed automaton's own test agrees with the verdict published.
    OSTREL2_ASSERT(done->determinist == re->determinist);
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

void regFreeLazyModel(LazyModel *lm) {
    if (lm == nullptr) return;
    for (int *p : {lm->epsStart, lm->epsTo, lm->edgeTargets, lm->textSlots, lm->symStart, lm->symTok,
                   lm->symTo})
        xmlFree(p);
    xmlFree(lm->edgeKeys);
    xmlFree(lm->kind);
    xmlFree(lm->memoKeys);
    xmlFree(lm->memoTargets);
    threads::cleanupMutex(&lm->memoLock);
    if (lm->texts != nullptr)
        for (int t = 0; t < lm->tokens; t++) xmlFree(lm->texts[t]);
    xmlFree(lm->texts);
    xmlFree(lm);
}

void regFreeLazyWalk(LazyWalk *walk) {
    if (walk == nullptr) return;
    xmlFree(walk->list);
    xmlFree(walk->slots);
    xmlFree(walk->stack);
    xmlFree(walk);
}

namespace {

// Walks that visit at most this many states are not remembered.
constexpr int kMemoWalk = 32;

// A remembered answer: the target, -1 none, -3 not remembered.
int memoFind(LazyModel *lm, int state, int tok) {
    threads::MutexGuard lock(&lm->memoLock);
    if (lm->memoKeys == nullptr) return -3;
    uint64_t key = lm->key(state, tok);
    for (size_t i = LazyModel::mix(key) & lm->memoMask;; i = (i + 1) & lm->memoMask) {
        if (lm->memoKeys[i] == 0) return -3;
        if (lm->memoKeys[i] == key) return lm->memoTargets[i] - 2;
    }
}

void memoEnter(LazyModel *lm, int state, int tok, int target) {
    threads::MutexGuard lock(&lm->memoLock);
    if (lm->memoUsed >= lm->memoMax) return;
    if (lm->memoKeys == nullptr) {
        size_t cap = 64;
        while (cap < lm->memoMax * 2) cap *= 2;
        lm->memoKeys = newArray<uint64_t>(cap);
        lm->memoTargets = newArray<int>(cap);
        if (lm->memoKeys == nullptr || lm->memoTargets == nullptr) {
            xmlFree(lm->memoKeys);
            xmlFree(lm->memoTargets);
            lm->memoKeys = nullptr;
            lm->memoTargets = nullptr;
            lm->memoMax = 0;
            return;
        }
        lm->memoMask = cap - 1;
    }
    uint64_t key = lm->key(state, tok);
    size_t i = LazyModel::mix(key) & lm->memoMask;
    while (lm->memoKeys[i] != 0) {
        if (lm->memoKeys[i] == key) return;
        i = (i + 1) & lm->memoMask;
    }
    lm->memoKeys[i] = key;
    lm->memoTargets[i] = target + 2;
    lm->memoUsed++;
}

// The target that the closed state `from` takes the token to, by a walk
// over its epsilons (the model is deterministic, so every transition on
// the token met leads there); a value with a "*" matches as the compact
// form's scan does, the first token of the string table that it matches.
// -1 none, -2 out of memory.
int lazyTarget(LazyModel *lm, LazyWalk *w, int from, const xmlChar *value) {
    bool wild = strchr(reinterpret_cast<const char *>(value), '*') != nullptr;
    int tok = wild ? -1 : lm->tokenOf(value);
    if (!wild && tok < 0) return -1;
    if (!wild) {
        int known = memoFind(lm, from, tok);
        if (known != -3) return known;
    }
    int found = -1, foundTok = INT32_MAX;
    int top = 0;
    auto push = [&](int s) {
        int r = w->enter(s);
        if (r <= 0) return r == 0;
        if (top >= w->stackMax && !regGrow(w->stack, w->stackMax, 64)) return false;
        w->stack[top++] = s;
        return true;
    };
    bool ok = push(from);
    while (ok && top > 0) {
        int s = w->stack[--top];
        if (!wild) {
            int t = lm->edge(s, tok);
            if (t >= 0) {
                found = t;
                break;
            }
        } else {
            for (int k = lm->symStart[s]; k < lm->symStart[s + 1]; k++) {
                int t = lm->symTok[k];
                if (t < foundTok && regStrEqualWildcard(lm->texts[t], value) == 1) {
                    foundTok = t;
                    found = lm->symTo[k];
                }
            }
        }
        for (int k = lm->epsStart[s]; k < lm->epsStart[s + 1] && ok; k++) ok = push(lm->epsTo[k]);
    }
    bool remember = ok && !wild && w->count > kMemoWalk;
    w->clear();
    if (remember) memoEnter(lm, from, tok, found);
    return ok ? found : -2;
}

}  // namespace

int regLazyStep(xmlRegExecCtxt *exec, const xmlChar *value) {
    LazyModel *lm = exec->lazy;
    if (value == nullptr) return lm->kind[exec->lazyState] == 1 ? 1 : 0;
    if (exec->walk == nullptr) {
        exec->walk = static_cast<LazyWalk *>(regCalloc(1, sizeof(LazyWalk)));
        if (exec->walk == nullptr) {
            exec->status = RegStatus::rejected;
            return -1;
        }
    }
    int target = lazyTarget(lm, exec->walk, exec->lazyState, value);
    if (target < 0 || lm->kind[target] == 2) {
        xmlFree(exec->errString);
        exec->errString = xmlStrdup(value);
        exec->status = RegStatus::rejected;
        return -1;
    }
    exec->lazyState = target;
    return lm->kind[target] == 1 ? 1 : 0;
}

namespace regexp {

xmlRegexpPtr compileContentModel(xmlAutomataPtr am) {
    if (am == nullptr || am->error != 0) return nullptr;
    if (am->states == nullptr) return regFinish(am);
    regBypassEpsilons(am);
    if (am->error == 0 && am->determinist == -1 && plainAutomaton(am)) {
        // The verdict first, through walks linear in the automaton for the
        // models a DTD writes; the closure only when it stays small.
        int *atomToken = newArray<int>(static_cast<size_t>(am->nbAtoms));
        TokenNumbers names;
        Graph g;
        auto *reached = newArray<unsigned char>(static_cast<size_t>(am->nbStates));
        int verdict = -1;
        xmlRegexp *re = nullptr;
        if (atomToken != nullptr && reached != nullptr && names.build(am, atomToken) &&
            g.build(am, atomToken, names.count()) && markUsed(g, reached))
            verdict = closedVerdict(g, reached);
        if (verdict == 0) {
            re = deferClosure(am, 0);
        } else if (verdict == 1) {
            size_t size = static_cast<size_t>(g.n) + static_cast<size_t>(g.symStart[g.n]) +
                          static_cast<size_t>(g.epsStart[g.n]);
            if (!closureFits(g, reached, 16 * size + 4096)) {
                LazyModel *lm = buildLazyModel(am, g, names);
                if (lm != nullptr) {
                    re = deferClosure(am, 1);
                    if (re != nullptr) re->lazy = lm;
                    else regFreeLazyModel(lm);
                }
            }
        }
        xmlFree(atomToken);
        xmlFree(reached);
        if (re != nullptr) return re;
        if (verdict == 1) {
            regCloseEpsilons(am);
            xmlRegexp *done = regFinish(am);
            OSTREL2_ASSERT(done == nullptr || done->determinist == 1);
            return done;
        }
    }
    regCloseEpsilons(am);
    return regFinish(am);
}

xmlRegExecCtxtPtr newModelRun(xmlRegexpPtr model) {
    if (model == nullptr || model->lazy == nullptr) return xmlRegNewExecCtxt(model, nullptr, nullptr);
    auto *exec = static_cast<xmlRegExecCtxt *>(regCalloc(1, sizeof(xmlRegExecCtxt)));
    if (exec == nullptr) {
        regErrMemory(nullptr, "creating execution context");
        return nullptr;
    }
    exec->determinist = 1;
    exec->comp = model;
    exec->errStateNo = -1;
    exec->lazy = model->lazy;
    exec->lazyState = 0;
    return exec;
}

}  // namespace regexp

}  // namespace ostrel2
