// The backtracking executor, written once for both kinds of input: the code
// points of a whole string (xmlRegexpExec) and the tokens pushed into an
// execution context (xmlRegExecPushString and friends). The transition
// loop, the guards, the runs of one atom with their save points and the
// epsilon checks are shared; what differs (how an atom judges the input,
// how the input advances, what a save point needs first, callbacks and
// failure records) is the input policy's.
#include "regexp/regexp_internal.h"

#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/strings.h>

namespace ostrel2 {

// --- save points -----------------------------------------------------------

void regExecSave(xmlRegExecCtxt *exec) {
    if (exec->nbPush > kMaxSavePoints) return;
    exec->nbPush++;
    if (exec->nbRollbacks >= exec->maxRollbacks) {
        int oldMax = exec->maxRollbacks;
        if (!regGrow(exec->rollbacks, exec->maxRollbacks, 4)) {
            // A lost save point would turn a match into a rejection; fail
            // as a lost counter copy does.
            regErrMemory(nullptr, "saving regexp");
            exec->status = RegStatus::saveFailed;
            return;
        }
        memset(exec->rollbacks + oldMax, 0,
               static_cast<size_t>(exec->maxRollbacks - oldMax) *
                   sizeof(xmlRegExecSavePoint));
    }
    xmlRegExecSavePoint &slot = exec->rollbacks[exec->nbRollbacks];
    slot.state = exec->state;
    slot.index = exec->index;
    slot.nextbranch = exec->transno + 1;
    slot.epsDepth = exec->epsDepth;
    int nbCounters = exec->comp->nbCounters;
    if (nbCounters > 0) {
        if (slot.counts == nullptr) {
            slot.counts = static_cast<int *>(regCalloc(nbCounters, sizeof(int)));
            if (slot.counts == nullptr) {
                regErrMemory(nullptr, "saving regexp");
                exec->status = RegStatus::saveFailed;
                return;
            }
        }
        memcpy(slot.counts, exec->counts,
               static_cast<size_t>(nbCounters) * sizeof(int));
    }
    exec->nbRollbacks++;
}

void regExecRollback(xmlRegExecCtxt *exec) {
    exec->determinist = 0;
    if (exec->nbBacktracks < kMemoAfterBacktracks) exec->nbBacktracks++;
    if (exec->nbRollbacks <= 0) {
        exec->status = RegStatus::rejected;
        return;
    }
    exec->nbRollbacks--;
    const xmlRegExecSavePoint &slot = exec->rollbacks[exec->nbRollbacks];
    exec->state = slot.state;
    exec->index = slot.index;
    exec->transno = slot.nextbranch;
    exec->epsDepth = slot.epsDepth;
    // The chain's entries below that depth may belong to another path by
    // now; until input is consumed again only the length bound applies.
    if (slot.epsDepth > 0) exec->epsChainStale = 1;
    int nbCounters = exec->comp->nbCounters;
    if (nbCounters > 0) {
        if (slot.counts == nullptr) {
            // Fixed output: this note is part of the executor's contract.
            regPrintf(stderr, "exec save: allocation failed");
            exec->status = RegStatus::saveLost;
            return;
        }
        memcpy(exec->counts, slot.counts,
               static_cast<size_t>(nbCounters) * sizeof(int));
    }
}

bool regEpsilonAllowed(xmlRegExecCtxt *exec, const xmlAutomataState *target,
                       int incr, int reset, int bound) {
    if (exec->epsDepth >= bound) return false;
    if (exec->epsChainBroken || exec->epsChainStale || target == nullptr)
        return true;
    int nbCounters = exec->comp->nbCounters;
    size_t stride = static_cast<size_t>(nbCounters) + 1;
    int need = exec->epsDepth + 2;
    if (need > exec->epsChainMax) {
        int newMax = exec->epsChainMax;
        while (newMax < need) newMax = newMax == 0 ? 8 : newMax * 2;
        size_t bytes = mulSize(mulSize(newMax, stride), sizeof(int));
        void *p = bytes == SIZE_MAX ? nullptr : xmlRealloc(exec->epsChain, bytes);
        if (p == nullptr) {
            exec->epsChainBroken = 1;
            return true;
        }
        exec->epsChain = static_cast<int *>(p);
        exec->epsChainMax = newMax;
    }
    int *chain = exec->epsChain;
    if (exec->epsDepth == 0) {
        chain[0] = exec->state->no;
        if (nbCounters > 0)
            memcpy(chain + 1, exec->counts, static_cast<size_t>(nbCounters) * sizeof(int));
    }
    int *next = chain + stride * (exec->epsDepth + 1);
    next[0] = target->no;
    if (nbCounters > 0) {
        memcpy(next + 1, exec->counts, static_cast<size_t>(nbCounters) * sizeof(int));
        if (incr >= 0) next[1 + incr]++;
        if (reset >= 0) next[1 + reset] = 0;
    }
    for (int k = 0; k <= exec->epsDepth; k++) {
        if (memcmp(chain + stride * k, next, stride * sizeof(int)) == 0) return false;
    }
    return true;
}

void regFreeRunState(xmlRegExecCtxt *exec) {
    if (exec->rollbacks != nullptr) {
        for (int i = 0; i < exec->maxRollbacks; i++)
            xmlFree(exec->rollbacks[i].counts);
        xmlFree(exec->rollbacks);
        exec->rollbacks = nullptr;
    }
    xmlFree(exec->epsChain);
    xmlFree(exec->memoKeys);
    xmlFree(exec->memoSlots);
    exec->epsChain = nullptr;
    exec->memoKeys = nullptr;
    exec->memoSlots = nullptr;
}

namespace {

// --- configuration memory -----------------------------------------------

unsigned int hashKey(const int *key, size_t n) {
    unsigned int h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<unsigned int>(key[i]);
        h *= 16777619u;
        h ^= h >> 15;
    }
    return h;
}

// What the configuration memory says of the configuration being entered.
enum class Memo { fresh, seen, full };

size_t memoStride(const xmlRegExecCtxt *exec) {
    return static_cast<size_t>(exec->comp->nbCounters) + 2;
}

// The slot of `key` in the table: where it lies, or the empty slot where it
// would go.
unsigned int memoSlotOf(const xmlRegExecCtxt *exec, const int *key,
                        size_t stride) {
    unsigned int h = hashKey(key, stride) & exec->memoMask;
    while (exec->memoSlots[h] != 0) {
        const int *other = exec->memoKeys + stride * (exec->memoSlots[h] - 1);
        if (memcmp(other, key, stride * sizeof(int)) == 0) break;
        h = (h + 1) & exec->memoMask;
    }
    return h;
}

// Rebuilds the table over the first memoCount keys with `cap` slots.
bool memoRehash(xmlRegExecCtxt *exec, unsigned int cap, size_t stride) {
    auto *slots = static_cast<unsigned int *>(regCalloc(cap, sizeof(unsigned int)));
    if (slots == nullptr) return false;
    xmlFree(exec->memoSlots);
    exec->memoSlots = slots;
    exec->memoMask = cap - 1;
    for (int e = 0; e < exec->memoCount; e++) {
        unsigned int h = memoSlotOf(exec, exec->memoKeys + stride * e, stride);
        slots[h] = static_cast<unsigned int>(e) + 1;
    }
    return true;
}

// The floor of the memory's bound for a whole string: without counters a
// run has at most (states x positions) configurations, and the memory may
// hold them all, within a bound on its size. Worked out when the memory
// first needs it, so that runs which never backtrack much do not pay for it.
int memoFloorOf(const xmlRegExecCtxt *exec, size_t stride) {
    size_t len = strlen(reinterpret_cast<const char *>(exec->inputString));
    size_t states = exec->comp->nbStates > 0 ? exec->comp->nbStates : 1;
    size_t floor = len < kMaxMemoFloor ? mulSize(len + 1, states) : kMaxMemoFloor;
    size_t byInts = kMaxMemoFloorInts / stride;
    if (floor > byInts) floor = byInts;
    if (floor > kMaxMemoFloor) floor = kMaxMemoFloor;
    return floor > 0 ? static_cast<int>(floor) : 1;   // 0 means not worked out

}

// Keys the memory holds at most: kMaxMemo, fewer when the keys are long, so
// that its size stays bounded too, and at least the floor of a whole string.
int memoLimit(xmlRegExecCtxt *exec, size_t stride) {
    if (exec->memoFloor == 0 && exec->inputString != nullptr)
        exec->memoFloor = memoFloorOf(exec, stride);
    size_t limit = kMaxMemoInts / stride;
    if (limit > static_cast<size_t>(kMaxMemo)) limit = kMaxMemo;
    if (static_cast<size_t>(exec->memoFloor) > limit) limit = exec->memoFloor;
    return static_cast<int>(limit);
}

// Forgets the configurations the search can no longer meet: the input
// index only moves forward from the current configuration and from the
// save points, so none below the smallest of their indexes comes again.
bool memoForgetBehind(xmlRegExecCtxt *exec, size_t stride) {
    int low = exec->index;
    for (int i = 0; i < exec->nbRollbacks; i++)
        if (exec->rollbacks[i].index < low) low = exec->rollbacks[i].index;
    int kept = 0;
    for (int e = 0; e < exec->memoCount; e++) {
        const int *key = exec->memoKeys + stride * e;
        if (key[1] < low) continue;
        if (kept != e)
            memmove(exec->memoKeys + stride * kept, key, stride * sizeof(int));
        kept++;
    }
    if (kept == exec->memoCount) return true;
    exec->memoCount = kept;
    return memoRehash(exec, exec->memoMask + 1, stride);
}

// Room for one more key, whose scratch place (at memoCount) is returned;
// NULL when the memory cannot grow.
int *memoReserve(xmlRegExecCtxt *exec, size_t stride) {
    if (exec->memoCount >= exec->memoMax) {
        int newMax = exec->memoMax == 0 ? 256 : exec->memoMax * 2;
        size_t bytes = mulSize(mulSize(newMax, stride), sizeof(int));
        void *p = bytes == SIZE_MAX ? nullptr : xmlRealloc(exec->memoKeys, bytes);
        if (p == nullptr) return nullptr;
        exec->memoKeys = static_cast<int *>(p);
        exec->memoMax = newMax;
    }
    // Slots at most half full.
    unsigned int cap = exec->memoSlots != nullptr ? exec->memoMask + 1 : 0;
    if (static_cast<size_t>(exec->memoCount + 1) * 2 > cap &&
        !memoRehash(exec, cap == 0 ? 512 : cap * 2, stride))
        return nullptr;
    return exec->memoKeys + stride * exec->memoCount;
}

bool memoHas(const xmlRegExecCtxt *exec, const int *key, size_t stride) {
    return exec->memoSlots[memoSlotOf(exec, key, stride)] != 0;
}

// Records the current configuration. `seen` when it had been entered
// before, or when it is dominated by one that had: a counter without a
// lower bound (minimum 0 or below) is only ever compared with its maximum
// and its bounds, so from the same state and input index a configuration
// whose value is one higher can do nothing that the lower one could not
// (this is what turns back rounds of a group that consume nothing).
// `full` when the memory cannot take it: the run then stops, as a save
// point that cannot be kept stops it, instead of searching on without the
// memory, which can cost time exponential in the subject.
Memo memoEnter(xmlRegExecCtxt *exec) {
    size_t stride = memoStride(exec);
    int *k = memoReserve(exec, stride);
    if (k == nullptr) {
        regErrMemory(nullptr, "saving regexp");
        return Memo::full;
    }
    int nbCounters = exec->comp->nbCounters;
    k[0] = exec->state->no;
    k[1] = exec->index;
    if (nbCounters > 0)
        memcpy(k + 2, exec->counts, static_cast<size_t>(nbCounters) * sizeof(int));
    unsigned int h = memoSlotOf(exec, k, stride);
    if (exec->memoSlots[h] != 0) return Memo::seen;
    for (int c = 0; c < nbCounters; c++) {
        if (k[2 + c] <= 0 || exec->comp->counters[c].min > 0) continue;
        k[2 + c]--;
        bool dominated = memoHas(exec, k, stride);
        k[2 + c]++;
        if (dominated) return Memo::seen;
    }
    if (exec->memoCount >= memoLimit(exec, stride)) {
        // Amortised: a pass that keeps more than half gives up.
        if (!memoForgetBehind(exec, stride) ||
            exec->memoCount > memoLimit(exec, stride) / 2)
            return Memo::full;
        k = exec->memoKeys + stride * exec->memoCount;
        k[0] = exec->state->no;
        k[1] = exec->index;
        if (nbCounters > 0)
            memcpy(k + 2, exec->counts, static_cast<size_t>(nbCounters) * sizeof(int));
        h = memoSlotOf(exec, k, stride);
    }
    exec->memoSlots[h] = static_cast<unsigned int>(exec->memoCount) + 1;
    exec->memoCount++;
    return Memo::fresh;
}

// --- input policies --------------------------------------------------------
//
// Each policy tells the engine:
//   hasInput()          whether a character or token is at the input index;
//   endMode()           whether the input is known to end after it (always
//                       for a whole string; for pushed tokens only once the
//                       end of input has been pushed);
//   accept(t, atom)     1 when the atom takes the current input, 0 when not,
//                       -1 when it cannot judge it;
//   runs(atom)          whether the atom repeats over several inputs in one
//                       transition (a count kept on the atom);
//   runNext()           advances one input inside a run, false (and no move)
//                       when there is none;
//   runAccept(atom)     whether the run goes on with the current input;
//   skipsEmpty(atom)    whether the atom may be passed without input;
//   beforeSave()        what a save point needs first (false: failed);
//   saveAlways          whether every open choice is saved, or only those
//                       the determinism test marked;
//   greedyRuns          whether a run may skip its save points when its
//                       transition says no other way can use them;
//   endScan             whether, at the end of input without counters, the
//                       state's transitions are still tried (else it is a
//                       dead end at once);
//   taken(t), advance() callbacks, and the move past the consumed input;
//   failed(), atSink()  failure records;
//   positioned()        whether the input index names the input position
//                       (the configuration memory needs it);
//   loopOver(atom)      consumes what a sole self-loop takes (whole strings
//                       only; pushed tokens come one at a time);
//   laterMayTake()      whether a later transition of the state could take
//                       the current input too (else a marked choice needs
//                       no save point).

struct StringInput {
    xmlRegExecCtxt *ex;
    int len = 1;   // byte length of the current character
    int cp = 0;    // the current character, once an atom judged it
    // The last character decoded, by input index: decoding a character that
    // is not allowed reports it, and it is reported once.
    int decodedAt = -1;
    int decodedCp = 0;
    int decodedLen = 0;

    int decode(int *n) {
        if (ex->index != decodedAt) {
            decodedCp = regCurrentChar(at(), &decodedLen);
            decodedAt = ex->index;
        }
        *n = decodedLen;
        return decodedCp;
    }

    static constexpr bool saveAlways = false;
    static constexpr bool greedyRuns = true;
    static constexpr bool endScan = true;
    static bool positioned() { return true; }
    // Takes a sole self-loop over every following character it accepts.
    void loopOver(const xmlAutomataAtom *atom) {
        while (*at() != 0) {
            int n;
            int c = decode(&n);
            // Anything else, a character it cannot judge included, is for
            // the general step to judge.
            if (n <= 0 || regCheckCharacter(atom, c) != 1) return;
            ex->index += n;
        }
    }

    const xmlChar *at() const { return ex->inputString + ex->index; }
    bool hasInput() const { return *at() != 0; }
    static bool endMode() { return true; }
    int accept(const xmlAutomataTransition *, const xmlAutomataAtom *atom) {
        cp = decode(&len);
        return regCheckCharacter(atom, cp);
    }
    // Whether a transition after `transno` could also take the current
    // character (or pass without it): only then is the choice worth saving.
    bool laterMayTake(const xmlAutomataState *state, int transno) const {
        for (int i = transno + 1; i < state->nbTrans; i++) {
            const xmlAutomataTransition &o = state->trans[i];
            if (o.to < 0) continue;
            if (o.atom == nullptr || skipsEmpty(o.atom) ||
                regCheckCharacter(o.atom, cp) != 0)
                return true;
        }
        return false;
    }
    static bool runs(const xmlAutomataAtom *atom) {
        return atom->min >= 0 && atom->max > 0;
    }
    bool runNext() {
        ex->index += len;
        if (*at() == 0) {
            ex->index -= len;
            return false;
        }
        return true;
    }
    int runAccept(const xmlAutomataAtom *atom) { return accept(nullptr, atom); }
    static bool skipsEmpty(const xmlAutomataAtom *atom) {
        return atom->min == 0 && atom->max > 0;
    }
    static bool beforeSave() { return true; }
    void taken(const xmlAutomataAtom *) {}
    void advance(int consumed) { ex->index += consumed; }
    void failed() {}
    void atSink() {}
    void restored() {}
};

// Appends a copy of the token; the queue always ends with {NULL, NULL}.
bool queueInput(xmlRegExecCtxt *exec, const xmlChar *value, void *data) {
    if (exec->inputStackNr + 1 >= exec->inputStackMax &&
        !regGrow(exec->inputStack, exec->inputStackMax, 4)) {
        regErrMemory(nullptr, "pushing input string");
        return false;
    }
    xmlChar *copy = xmlStrdup(value);
    if (copy == nullptr && value != nullptr) {
        regErrMemory(nullptr, "pushing input string");
        return false;
    }
    exec->inputStack[exec->inputStackNr].value = copy;
    exec->inputStack[exec->inputStackNr].data = data;
    exec->inputStackNr++;
    exec->inputStack[exec->inputStackNr].value = nullptr;
    exec->inputStack[exec->inputStackNr].data = nullptr;
    return true;
}

void recordFailure(xmlRegExecCtxt *exec, const xmlChar *value) {
    xmlFree(exec->errString);
    exec->errString = xmlStrdup(value);
    exec->errState = exec->state;
    if (exec->comp->nbCounters > 0)
        memcpy(exec->errCounts, exec->counts,
               static_cast<size_t>(exec->comp->nbCounters) * sizeof(int));
}

struct TokenInput {
    xmlRegExecCtxt *ex;
    const xmlChar *value;
    void *data;
    bool end;        // the end of input was pushed
    bool compound;   // negated transitions enabled (pairs)
    bool progress = true;

    static constexpr bool saveAlways = true;
    static constexpr bool greedyRuns = false;
    static constexpr bool endScan = false;
    // The input index names a position only once tokens are queued.
    bool positioned() const { return ex->inputStack != nullptr; }
    static void loopOver(const xmlAutomataAtom *) {}
    static bool laterMayTake(const xmlAutomataState *, int) { return true; }

    bool hasInput() const { return value != nullptr; }
    bool endMode() const { return end; }
    // Reads the queue entry at the input index (none past the end).
    void readQueued() {
        if (ex->inputStack != nullptr && ex->index < ex->inputStackNr) {
            value = ex->inputStack[ex->index].value;
            data = ex->inputStack[ex->index].data;
        } else {
            value = nullptr;
            data = nullptr;
        }
    }
    int accept(const xmlAutomataTransition *, const xmlAutomataAtom *atom) const {
        int r = regStrEqualWildcard(atom->valuep, value);
        if (atom->neg) {
            r = !r;
            if (!compound) r = 0;
        }
        return r;
    }
    static bool runs(const xmlAutomataAtom *atom) {
        return atom->min > 0 && atom->max > 0;
    }
    bool runNext() {
        if (ex->inputStack == nullptr || ex->index + 1 >= ex->inputStackNr ||
            ex->inputStack[ex->index + 1].value == nullptr) {
            // Ended at the end of the queue: taken without a token.
            value = nullptr;
            data = nullptr;
            return false;
        }
        ex->index++;
        readQueued();
        return true;
    }
    // Inside a run the tokens must equal the atom's value exactly.
    int runAccept(const xmlAutomataAtom *atom) const {
        return xmlStrEqual(value, atom->valuep);
    }
    static bool skipsEmpty(const xmlAutomataAtom *) { return false; }
    // Puts the current token in the queue when the queue is not in use yet,
    // so that a save point can come back to it. Without it a backtrack would
    // lose the token and could accept what was never matched, so a failure
    // stops the context.
    bool beforeSave() {
        if (ex->inputStackNr > 0 || queueInput(ex, value, data)) return true;
        ex->status = RegStatus::rejected;
        return false;
    }
    void taken(const xmlAutomataAtom *atom) {
        if (ex->callback != nullptr && atom != nullptr && data != nullptr)
            ex->callback(static_cast<xmlRegExecCtxtPtr>(ex->data), atom->valuep,
                         atom->data, data);
    }
    void advance(int) {
        if (ex->inputStack != nullptr) {
            ex->index++;
            readQueued();
        } else {
            value = nullptr;
            data = nullptr;
        }
        progress = true;
    }
    void failed() {
        if (progress && ex->state != nullptr &&
            ex->state->type != StateKind::sink) {
            progress = false;
            recordFailure(ex, value);
        }
    }
    void atSink() { recordFailure(ex, value); }
    void restored() {
        if (ex->inputStack != nullptr && ex->status == RegStatus::running)
            readQueued();
    }
};

bool counterInBounds(const xmlRegExecCtxt &ex, int counter) {
    const xmlAutomataCounter &c = ex.comp->counters[counter];
    int v = ex.counts[counter];
    return v >= c.min && v <= c.max;
}

// The all-group rule: every other counting transition of the state is
// within its counter's bounds.
bool allCountersInBounds(const xmlRegExecCtxt &ex,
                         const xmlAutomataTransition *trans) {
    const xmlAutomataState *state = ex.state;
    for (int i = 0; i < state->nbTrans; i++) {
        const xmlAutomataTransition *t = &state->trans[i];
        if (t->counter < 0 || t == trans) continue;
        if (ex.counts == nullptr || !counterInBounds(ex, t->counter)) return false;
    }
    return true;
}

// Whether a transition that consumes nothing (a guard or a counted epsilon)
// follows transition `transno` of the state. The determinism marks compare
// atoms only, so such a way on is an open choice whatever the marks say.
bool laterEpsilon(const xmlAutomataState *state, int transno) {
    for (int i = transno + 1; i < state->nbTrans; i++)
        if (state->trans[i].atom == nullptr && state->trans[i].to >= 0)
            return true;
    return false;
}

// What trying one transition came to.
enum class Try { next, take, rollback, stop };

template <typename Input>
class Engine {
public:
    Engine(xmlRegExecCtxt &ex, Input &in)
        : ex_(ex), in_(in), comp_(ex.comp), epsBound_(regEpsilonBound(ex.comp)) {}

    void run() {
        while (ex_.status == RegStatus::running && ex_.state != nullptr &&
               (in_.hasInput() ||
                (in_.endMode() && ex_.state->type != StateKind::final))) {
            if (!in_.hasInput() && ex_.counts == nullptr && !endCanGoOn()) {
                rollback();
                continue;
            }
            step();
        }
    }

private:
    xmlRegExecCtxt &ex_;
    Input &in_;
    const xmlRegexp *comp_;
    const int epsBound_;
    // The transition being tried: its consumed length, whether it consumes,
    // and whether a run already saved the choice.
    int consumed_ = 0;
    bool consumes_ = false;
    bool ran_ = false;

    // At the end of input, without counters, only a skippable atom can
    // still help (the next transition to try must be one, or removed).
    bool endCanGoOn() const {
        if (!Input::endScan) return false;
        const xmlAutomataState *state = ex_.state;
        if (ex_.transno >= state->nbTrans) return false;
        const xmlAutomataTransition &t = state->trans[ex_.transno];
        if (t.to < 0) return true;
        return t.atom != nullptr && Input::skipsEmpty(t.atom);
    }

    void rollback() {
        in_.failed();
        regExecRollback(&ex_);
        in_.restored();
    }

    bool save() {
        if (!in_.beforeSave()) return false;
        regExecSave(&ex_);
        return ex_.status == RegStatus::running;
    }

    bool counterFull(int counter) const {
        return ex_.counts[counter] >= comp_->counters[counter].max;
    }

    void step() {
        xmlAutomataState *state = ex_.state;
        // A configuration entered afresh once the search has backtracked a
        // few times is remembered; meeting it again, it turns back at once.
        if (ex_.transno == 0 && ex_.nbBacktracks >= kMemoAfterBacktracks &&
            in_.positioned()) {
            Memo m = memoEnter(&ex_);
            if (m == Memo::full) {
                ex_.status = RegStatus::saveFailed;
                return;
            }
            if (m == Memo::seen) {
                rollback();
                return;
            }
        }
        ex_.transcount = 0;
        for (; ex_.transno < state->nbTrans; ex_.transno++) {
            const xmlAutomataTransition *t = &state->trans[ex_.transno];
            if (t->to < 0) continue;
            switch (tryTransition(state, t)) {
            case Try::next: continue;
            case Try::take:
                if (take(state, t)) return;
                if (ex_.status != RegStatus::running) return;
                continue;
            case Try::rollback: rollback(); return;
            case Try::stop:
                // A transition that cannot be judged stops the search of
                // this state with its status; unless it was the first, a
                // backtrack follows, which only turns the status into a
                // rejection when no save point is left.
                if ((ex_.status == RegStatus::epsilonLeft ||
                     ex_.status == RegStatus::cannotJudge) &&
                    ex_.transno != 0)
                    rollback();
                return;
            }
        }
        rollback();
    }

    Try tryTransition(const xmlAutomataState *state,
                      const xmlAutomataTransition *t) {
        const xmlAutomataAtom *atom = t->atom;
        consumed_ = 0;
        consumes_ = false;
        ran_ = false;
        if (t->guard >= 0) {
            if (guardIsCounter(t->guard)) {
                if (ex_.counts == nullptr) {
                    ex_.status = RegStatus::rejected;
                    return Try::stop;
                }
                return counterInBounds(ex_, t->guard) ? Try::take : Try::next;
            }
            if (t->guard == kAllGuard)
                return allCountersInBounds(ex_, t) ? Try::take : Try::next;
            // Lax all-group: only at the end of input.
            return !in_.hasInput() && in_.endMode() ? Try::take : Try::next;
        }
        if (atom == nullptr) {
            if (t->counter >= 0 && ex_.counts != nullptr) {
                // A counted epsilon kept by epsilon removal: it carries an
                // increment that no single transition could take over.
                return counterFull(t->counter) ? Try::next : Try::take;
            }
            // Fixed output: this note is part of the executor's contract.
            regPrintf(stderr, "epsilon transition left at runtime\n");
            ex_.status = RegStatus::epsilonLeft;
            return Try::stop;
        }
        if (!in_.hasInput()) {
            // At the end of input an atom can only be passed by.
            return Input::skipsEmpty(atom) ? Try::take : Try::next;
        }
        int ret = in_.accept(t, atom);
        if (ret < 0) {
            ex_.status = RegStatus::cannotJudge;
            return Try::stop;
        }
        if (ret == 0) return Input::skipsEmpty(atom) ? Try::take : Try::next;
        if (t->counter >= 0) {
            if (ex_.counts == nullptr) {
                ex_.status = RegStatus::rejected;
                return Try::stop;
            }
            if (counterFull(t->counter)) return Try::next;
        }
        if (!Input::runs(atom)) {
            consumed_ = lengthOfCurrent();
            consumes_ = true;
            return Try::take;
        }
        return runOf(state, t);
    }

    int lengthOfCurrent() const {
        if constexpr (requires { in_.len; })
            return in_.len;
        else
            return 1;
    }

    // A run of one atom over several inputs, consumed without recursion;
    // each acceptable length leaves a save point that resumes at the target,
    // unless no other way could use a shorter run.
    Try runOf(const xmlAutomataState *state, const xmlAutomataTransition *t) {
        const xmlAutomataAtom *atom = t->atom;
        bool greedy = Input::greedyRuns && t->greedy;
        if (state->nbTrans > ex_.transno + 1 && !save()) return Try::stop;
        // The save points along the run resume after consumed input: their
        // chain of epsilon steps starts afresh.
        ex_.epsDepth = 0;
        ex_.epsChainStale = 0;
        if (t->counter >= 0) ex_.counts[t->counter]++;
        ex_.transcount = 1;
        ran_ = true;
        int ret = 1;
        for (;;) {
            if (ex_.transcount == atom->max) break;
            if (!in_.runNext()) break;   // the end of input
            if (!greedy && ex_.transcount >= atom->min) {
                int savedTrans = ex_.transno;
                xmlAutomataState *savedState = ex_.state;
                ex_.transno = -1;
                ex_.state = comp_->states[t->to];
                bool ok = save();
                ex_.transno = savedTrans;
                ex_.state = savedState;
                if (!ok) return Try::stop;
            }
            ret = in_.runAccept(atom);
            if (ret != 1) break;
            ex_.transcount++;
        }
        if (ret == 1) {
            // Ended at the maximum or at the end of input.
            if (ex_.transcount < atom->min) return Try::rollback;
            if (t->counter >= 0) ex_.counts[t->counter]--;
            consumed_ = lengthOfCurrent();
            consumes_ = true;
            return Try::take;
        }
        // Stopped at an input the atom does not take: the input index is on
        // it, just past the longest acceptable run.
        if (greedy && ex_.transcount >= atom->min) {
            if (t->counter >= 0) ex_.counts[t->counter]--;
            consumed_ = 0;
            consumes_ = true;
            return Try::take;
        }
        // The save points along the run resume after each acceptable length.
        return Try::rollback;
    }

    // Takes transition t; false when it turned out not to be takeable (a
    // counter at its maximum, an epsilon step that would repeat itself).
    bool take(const xmlAutomataState *state, const xmlAutomataTransition *t) {
        const xmlAutomataAtom *atom = t->atom;
        xmlAutomataState *target = comp_->states[t->to];
        if (!consumes_ &&
            (target == nullptr ||
             !regEpsilonAllowed(&ex_, target, t->counter,
                                guardIsCounter(t->guard) ? t->guard : -1,
                                epsBound_)))
            return false;
        if (t->counter >= 0) {
            if (ex_.counts == nullptr) {
                ex_.status = RegStatus::rejected;
                return false;
            }
            if (!ran_ && counterFull(t->counter)) return false;
        }
        in_.taken(atom);
        // A run has already saved the choice at its first input; saving
        // here would resume the other transitions in the middle of the run.
        if (!ran_ && state->nbTrans > ex_.transno + 1 && needsSave(state, t) &&
            !save())
            return false;
        if (t->counter >= 0) ex_.counts[t->counter]++;
        if (guardIsCounter(t->guard)) ex_.counts[t->guard] = 0;
        if (target != nullptr && target->type == StateKind::sink) in_.atSink();
        ex_.state = target;
        ex_.transno = 0;
        ex_.epsDepth = consumes_ ? 0 : ex_.epsDepth + 1;
        if (consumes_) {
            ex_.epsChainStale = 0;
            in_.advance(consumed_);
            if (t->soleLoop) in_.loopOver(atom);
        }
        return true;
    }

    bool needsSave(const xmlAutomataState *state,
                   const xmlAutomataTransition *t) const {
        if (Input::saveAlways) return true;
        // Any other way on from a transition that consumes nothing is an
        // open choice; an atom saves where the determinism test marked it,
        // or where a way on without input follows.
        if (t->atom == nullptr || !consumes_) return true;
        // A marked choice is saved only where a later transition could
        // take this very character: along a run of letters that only a
        // "." ends, the letters need no save point.
        if (t->nd == 1) return in_.laterMayTake(state, ex_.transno);
        return laterEpsilon(state, ex_.transno);
    }
};

}  // namespace

void regRunString(xmlRegExecCtxt *exec) {
    StringInput in{exec};
    Engine<StringInput>(*exec, in).run();
}

RegStatus regRunTokens(xmlRegExecCtxt *exec, const xmlChar *value, void *data,
                       bool compound) {
    TokenInput in{exec, value, data, value == nullptr, compound};
    if (value == nullptr && exec->state->type == StateKind::final)
        return RegStatus::running;
    if (value != nullptr && exec->inputStackNr > 0) {
        // A lost token would let invalid content pass, so a failed append
        // fails the push.
        if (!queueInput(exec, value, data)) {
            exec->status = RegStatus::rejected;
            return exec->status;
        }
        in.readQueued();
    }
    Engine<TokenInput>(*exec, in).run();
    if (exec->status == RegStatus::running && exec->state == nullptr)
        exec->status = RegStatus::rejected;
    return exec->status;
}

}  // namespace ostrel2
