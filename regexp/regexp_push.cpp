// Push execution: tokens arrive one by one (element names while a validator
// streams through content). The compact form walks its matrix; any other
// expression runs a backtracking engine that queues the tokens it may have
// to read again.
#include "regexp/regexp_internal.h"
#include "regexp/model_internal.h"

#include <cstddef>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/strings.h>

using namespace ostrel2;

namespace {

// Feeds tokens to a run of an expression and answers with a negative value for failure, 0 to go on
// or 1 for a final state. A run comes from xmlRegNewExecCtxt, or is borrowed with takeModelRun and
// handed back with giveBackModelRun. Pushes then go through pushToken, or through a shorter path
// that steps the compact matrix by a pair of names without joining them. Matrix, backtracking
// engine and lazy walk share one context, and once its status leaves running, further pushes just
// return that status. A token refused by the matrix leaves its text and state there for
// xmlRegExecErrInfo.
void freeExecContent(xmlRegExecCtxt *exec) {
    regFreeRunState(exec);
    // The errCounts pointer lies inside this same block, so it needs no free of its own.
    // restartRun clears the counts field beforehand to keep the buffer.
    xmlFree(exec->counts);
    if (exec->inputStack != nullptr) {
        for (int i = 0; i < exec->inputStackNr; i++)
            xmlFree(exec->inputStack[i].value);
        xmlFree(exec->inputStack);
    }
    xmlFree(exec->errString);
    regFreeLazyWalk(exec->walk);
}

// A row has nbstrings + 1 cells: column 0 is the kind of the state, column i + 1 the target for
// string i, stored as state number plus one so that 0 can mean no move. With 3 strings, state 2
// and string 0 are cell 2 * 4 + 1 = 9.
inline int compactCell(const xmlRegexp *comp, int state, int col) {
    return comp->compact[static_cast<size_t>(state) * (comp->nbstrings + 1) +
                         col];
}

// The compact form's transition on string i from `state` to `target` - 1.
int compactTake(xmlRegExecCtxt *exec, int state, int i, int target,
                const xmlChar *value, void *data) {
    const xmlRegexp *comp = exec->comp;
    target--;
    // The position moves before the callback runs and even when the target is a sink, so callers
    // save the old state first if they have a failure to record.
    exec->index = target;
    // The transdata rows have no kind column, so they are nbstrings wide and indexed by i, not i +
    // 1.
    if (exec->callback != nullptr && comp->transdata != nullptr)
        exec->callback(
            static_cast<xmlRegExecCtxtPtr>(exec->data), value,
            comp->transdata[static_cast<size_t>(state) * comp->nbstrings + i],
            data);
    int kind = compactCell(comp, target, 0);
    if (kind == static_cast<int>(StateKind::sink)) return -1;
    return kind == static_cast<int>(StateKind::final) ? 1 : 0;
}

// Index of the string equal to value, or -1.
int compactLookup(const xmlRegexp *comp, const xmlChar *value) {
    // Open addressing with linear probing: a slot holds the string index plus one, and 0 marks it
    // empty. An unknown value ends the loop at an empty slot, so the table must keep at least one.
    unsigned int h = regTokenHash(value) & comp->stringHashMask;
    while (comp->stringHash[h] != 0) {
        int i = comp->stringHash[h] - 1;
        if (xmlStrEqual(comp->stringMap[i], value)) return i;
        h = (h + 1) & comp->stringHashMask;
    }
    return -1;
}

// Records a refused token and ends the run. The state is passed in because exec->index may already
// stand on the sink. If the text can't be copied, errString is null but the run is rejected all
// the same.
int compactFail(xmlRegExecCtxt *exec, int state, const xmlChar *value) {
    xmlFree(exec->errString);
    exec->errString = xmlStrdup(value);
    exec->errStateNo = state;
    exec->status = RegStatus::rejected;
    return -1;
}

// The compact form's exact lookup of "local|ns" without joining the two.
int compactLookupPair(const xmlRegexp *comp, const xmlChar *local, const xmlChar *ns) {
    // This is 32-bit FNV-1a, fed with local, '|' and ns in turn, which gives the same hash as the
    // joined string. It has to agree with regTokenHash, since compactLookup probes the same table
    // with that.
    unsigned int h = 2166136261u;
    for (const xmlChar *p = local; *p != 0; p++) h = (h ^ *p) * 16777619u;
    h = (h ^ '|') * 16777619u;
    for (const xmlChar *p = ns; *p != 0; p++) h = (h ^ *p) * 16777619u;
    h &= comp->stringHashMask;
    while (comp->stringHash[h] != 0) {
        int i = comp->stringHash[h] - 1;
        const xmlChar *s = comp->stringMap[i];
        const xmlChar *p = local;
        while (*p != 0 && *s == *p) {
            s++;
            p++;
        }
        // The local name must end exactly where the separator stands: "item" against "items|u"
        // stops at the 's' and goes on to the next slot.
        if (*p == 0 && *s == '|') {
            s++;
            p = ns;
            while (*p != 0 && *s == *p) {
                s++;
                p++;
            }
            // Both strings must end together, otherwise a namespace that is a mere prefix of the
            // stored one would match.
            if (*p == 0 && *s == 0) return i;
        }
        h = (h + 1) & comp->stringHashMask;
    }
    return -1;
}

// A pushed (local name, namespace) pair on the compact form when neither
// side holds a wildcard: the result of the joined token's step, -2 when
// nothing was done and the joined token must be stepped (no match: the
// failure keeps its text; a state with wildcard strings), or -3 when the
// move led to a sink and the failure from *from is left to record.
int compactStepPair(xmlRegExecCtxt *exec, const xmlChar *local, const xmlChar *ns,
                    void *data, int *from) {
    const xmlRegexp *comp = exec->comp;
    int state = exec->index;
    if (comp->stringHash == nullptr || comp->rowWild[state]) return -2;
    int i = compactLookupPair(comp, local, ns);
    int target = i >= 0 ? compactCell(comp, state, i + 1) : 0;
    // A cell outside 1..nbstates is no move. Nothing in the context has changed yet, so the caller
    // can repeat the step with the joined token.
    if (target <= 0 || target > comp->nbstates) return -2;
    // The table's string is equal to the joined token.
    int ret = compactTake(exec, state, i, target, comp->stringMap[i], data);
    // The index now points at the sink, so the state left behind is handed out through from for
    // the error record.
    if (ret < 0) {
        *from = state;
        return -3;
    }
    return ret;
}

// Steps the matrix by one token. A null value asks whether the input may end here: it yields 1 or
// 0 from the kind cell and changes nothing.
int compactStep(xmlRegExecCtxt *exec, const xmlChar *value, void *data) {
    const xmlRegexp *comp = exec->comp;
    int state = exec->index;
    if (value == nullptr)
        return compactCell(comp, state, 0) == static_cast<int>(StateKind::final);
    if (comp->stringHash != nullptr && !comp->rowWild[state] &&
        strchr(reinterpret_cast<const char *>(value), '*') == nullptr) {
        // No wildcard on either side: only the equal string can match.
        int i = compactLookup(comp, value);
        int target = i >= 0 ? compactCell(comp, state, i + 1) : 0;
        // Covers both a string missing from the table and one this state has no move for.
        if (target <= 0 || target > comp->nbstates)
            return compactFail(exec, state, value);
        int ret = compactTake(exec, state, i, target, value, data);
        return ret < 0 ? compactFail(exec, state, value) : ret;
    }
    // Only the strings this state has a cell for can match; the row index
    // lists them in table order, so the first match is the same.
    int first = 0, last = comp->nbstrings;
    const int *entries = nullptr;
    // rowStart needs one entry more than there are states, because the end of a row is read from
    // state + 1. Without the index all strings are tried, and k itself is the string number.
    if (comp->rowStart != nullptr) {
        first = comp->rowStart[state];
        last = comp->rowStart[state + 1];
        entries = comp->rowEntries;
    }
    for (int k = first; k < last; k++) {
        int i = entries != nullptr ? entries[k] : k;
        int target = compactCell(comp, state, i + 1);
        if (target <= 0 || target > comp->nbstates) continue;
        if (!regStrEqualWildcard(comp->stringMap[i], value)) continue;
        int ret = compactTake(exec, state, i, target, value, data);
        // A match that leads to a sink ends the search; later strings are not tried, and the
        // failure below is recorded against the saved state, not the sink.
        if (ret < 0) break;
        return ret;
    }
    return compactFail(exec, state, value);
}

// Chooses the engine for the run. The lazy walk is tested first, so a context that has one doesn't
// reach the matrix or the backtracking engine. The flag compound, set for a joined pair, matters
// to the backtracking engine alone.
int pushToken(xmlRegExecCtxt *exec, const xmlChar *value, void *data,
              bool compound) {
    if (exec->lazy != nullptr) return regLazyStep(exec, value);
    if (exec->comp->compact != nullptr) return compactStep(exec, value, data);
    RegStatus status = regRunTokens(exec, value, data, compound);
    if (status != RegStatus::running) return static_cast<int>(status);
    return exec->state->type == StateKind::final ? 1 : 0;
}

// Shared by xmlRegExecNextValues (current state) and xmlRegExecErrInfo
// (the state where the last push failed).
int listValues(xmlRegExecCtxt *exec, bool err, int *nbval, int *nbneg,
               xmlChar **values, int *terminal) {
    // On entry *nbval is the capacity of values, on return the number of accepted names. The
    // argument terminal may be null; the other pointers may not.
    if (exec == nullptr || nbval == nullptr || nbneg == nullptr ||
        values == nullptr || *nbval <= 0)
        return -1;
    int maxval = *nbval;
    *nbval = 0;
    *nbneg = 0;
    const xmlRegexp *comp = exec->comp;
    // A walking run lists nothing: only the validators make one.
    if (exec->lazy != nullptr) return -1;
    if (comp != nullptr && comp->compact != nullptr) {
        int state = err ? exec->errStateNo : exec->index;
        // The error state is -1 until the matrix refuses a token, so asking for error details
        // before that gives -1 with both counts at zero.
        if (state < 0) return -1;
        if (terminal != nullptr)
            *terminal = compactCell(comp, state, 0) ==
                        static_cast<int>(StateKind::final);
        auto leadsTo = [&](int i, bool sink) {
            int target = compactCell(comp, state, i + 1);
            if (target <= 0 || target > comp->nbstates) return false;
            bool isSink = compactCell(comp, target - 1, 0) ==
                          static_cast<int>(StateKind::sink);
            return isSink == sink;
        };
        // Names that lead on come first, names that lead to a sink follow them, and both share the
        // capacity. With room for 5, two accepted and four refused names give nbval 2, nbneg 3 and
        // the refused ones in values[2] to values[4]. The pointers are those of the string table,
        // so the caller must not free them.
        for (int i = 0; i < comp->nbstrings && *nbval < maxval; i++)
            if (leadsTo(i, false)) values[(*nbval)++] = comp->stringMap[i];
        for (int i = 0; i < comp->nbstrings && *nbval + *nbneg < maxval; i++)
            if (leadsTo(i, true))
                values[*nbval + (*nbneg)++] = comp->stringMap[i];
        return 0;
    }
    if (terminal != nullptr)
        *terminal = exec->state != nullptr &&
                    exec->state->type == StateKind::final;
    if (comp == nullptr) return -1;
    const xmlAutomataState *state = err ? exec->errState : exec->state;
    const int *counts = err ? exec->errCounts : exec->counts;
    if (state == nullptr) return -1;
    // A negated atom is listed by its second text, valuep2.
    auto text = [](const xmlAutomataAtom *atom) {
        return atom->neg ? atom->valuep2 : atom->valuep;
    };
    auto targetIsSink = [&](int to) {
        const xmlAutomataState *target = comp->states[to];
        return target != nullptr && target->type == StateKind::sink;
    };
    for (int i = 0; i < state->nbTrans && *nbval < maxval; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        // Transitions without a target or without a text of their own have no name to offer.
        if (t.to < 0 || t.atom == nullptr || t.atom->valuep == nullptr) continue;
        if (t.guard == kAllGuard || t.guard == kLaxAllGuard) {
            // Fixed output: the note and its file:line form.
            xmlGenericError(xmlGenericErrorContext,
                            "Unimplemented block at %s:%d\n",
                            "regexp/regexp_push.cpp", __LINE__);
            continue;
        }
        // A counted transition is listed while its counter is below the maximum: with a maximum of
        // 3 it shows at count 2 and is gone at count 3. Its target is not examined.
        if (t.counter >= 0) {
            int count = counts != nullptr ? counts[t.counter] : 0;
            if (count < comp->counters[t.counter].max)
                values[(*nbval)++] = text(t.atom);
        } else if (comp->states[t.to] != nullptr && !targetIsSink(t.to)) {
            values[(*nbval)++] = text(t.atom);
        }
    }
    // The second pass adds the names that lead to a sink. Guarded and counted transitions are left
    // out here, so the note above isn't printed twice for one transition.
    for (int i = 0; i < state->nbTrans && *nbval + *nbneg < maxval; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        if (t.to < 0 || t.atom == nullptr || t.atom->valuep == nullptr) continue;
        if (t.guard == kAllGuard || t.guard == kLaxAllGuard || t.counter >= 0)
            continue;
        if (targetIsSink(t.to)) values[*nbval + (*nbneg)++] = text(t.atom);
    }
    return 0;
}

// The step of a pair on its joined "value|value2" form; `pending` -3
// records the failure of a compact move into a sink from state `from`.
int joinedStep(xmlRegExecCtxt *exec, const xmlChar *value, const xmlChar *value2, void *data,
               int pending, int from) {
    size_t lenp = strlen(reinterpret_cast<const char *>(value));
    size_t lenn = strlen(reinterpret_cast<const char *>(value2));
    xmlChar buf[150];
    xmlChar *str = buf;
    // Tested before adding, since the two lengths plus the separator and the final zero must not
    // wrap around size_t.
    if (lenp > SIZE_MAX - 2 - lenn) {
        exec->status = RegStatus::rejected;
        return -1;
    }
    // The local buffer takes 148 characters of text, plus '|' and the final zero, which makes 150.
    if (lenp + lenn > 148) {
        str = static_cast<xmlChar *>(xmlMallocAtomic(lenp + lenn + 2));
        // Without memory for the joined text the run is rejected, and neither errString nor
        // errStateNo is set.
        if (str == nullptr) {
            exec->status = RegStatus::rejected;
            return -1;
        }
    }
    memcpy(str, value, lenp);
    str[lenp] = '|';
    memcpy(str + lenp + 1, value2, lenn);
    str[lenp + lenn + 1] = 0;
    // With -3 the move has already been made and its callback called, so pushing again would step
    // from the sink; only the failure is written down.
    int ret = pending == -3 ? compactFail(exec, from, str) : pushToken(exec, str, data, true);
    if (str != buf) xmlFree(str);
    return ret;
}

// The fields a fresh run on comp starts with.
void startRun(xmlRegExecCtxt *exec, xmlRegexpPtr comp, xmlRegExecCallbacks callback,
              void *data) noexcept {
    // The rest of the context must have been zeroed beforehand, as status, index and the queued
    // input are not set here.
    exec->determinist = 1;
    exec->comp = comp;
    exec->callback = callback;
    exec->data = data;
    // The compact form keeps its position in index, which starts at the zeroed value, state 0.
    exec->state = comp->compact != nullptr ? nullptr : comp->states[0];
    exec->errStateNo = -1;
}

}  // namespace

extern "C" {

xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp,
                                    xmlRegExecCallbacks callback, void *data) {
    if (comp == nullptr) return nullptr;
    // Both forms of the expression are looked at only after this call has succeeded.
    if (!regEnsureFinished(comp)) return nullptr;
    if (comp->compact == nullptr && comp->states == nullptr) return nullptr;
    auto *exec =
        static_cast<xmlRegExecCtxt *>(regCalloc(1, sizeof(xmlRegExecCtxt)));
    if (exec == nullptr) {
        regErrMemory(nullptr, "creating execution context");
        return nullptr;
    }
    startRun(exec, comp, callback, data);
    // One block serves two arrays: the first half counts, the second keeps the counts of the
    // failing state. With 3 counters it has 6 ints and errCounts starts at the fourth.
    if (comp->nbCounters > 0) {
        exec->counts = static_cast<int *>(
            regCalloc(mulSize(comp->nbCounters, 2), sizeof(int)));
        if (exec->counts == nullptr) {
            regErrMemory(nullptr, "creating execution context");
            xmlFree(exec);
            return nullptr;
        }
        exec->errCounts = exec->counts + comp->nbCounters;
        exec->countsCap = comp->nbCounters * 2;
    }
    return exec;
}

void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec) {
    if (exec == nullptr) return;
    freeExecContent(exec);
    xmlFree(exec);
}

// Pushes a single token, or the end of input when value is null. Once the run has been rejected or
// has otherwise stopped, the stored status is returned and the token is ignored.
int xmlRegExecPushString(xmlRegExecCtxtPtr exec, const xmlChar *value,
                         void *data) {
    if (exec == nullptr || exec->comp == nullptr) return -1;
    if (exec->status != RegStatus::running)
        return static_cast<int>(exec->status);
    if (exec->lazy == nullptr && exec->comp->compact == nullptr && exec->state == nullptr)
        return -1;
    return pushToken(exec, value, data, false);
}

int xmlRegExecPushString2(xmlRegExecCtxtPtr exec, const xmlChar *value,
                          const xmlChar *value2, void *data) {
    if (exec == nullptr || exec->comp == nullptr) return -1;
    if (exec->status != RegStatus::running)
        return static_cast<int>(exec->status);
    if (value2 == nullptr) return xmlRegExecPushString(exec, value, data);
    // A namespace without a local name is refused, but the run itself stays usable.
    if (value == nullptr) return -1;
    if (exec->lazy == nullptr && exec->comp->compact == nullptr && exec->state == nullptr)
        return -1;
    // The starting value -2 means that no step was made, so joinedStep pushes the joined token in
    // full.
    int ret = -2, from = -1;
    // A token that holds '*' may match several table strings and has to go through the scan in
    // compactStep, not the exact lookup.
    if (exec->lazy == nullptr && exec->comp->compact != nullptr &&
        strchr(reinterpret_cast<const char *>(value), '*') == nullptr &&
        strchr(reinterpret_cast<const char *>(value2), '*') == nullptr) {
        ret = compactStepPair(exec, value, value2, data, &from);
        if (ret >= -1) return ret;
    }
    return joinedStep(exec, value, value2, data, ret, from);
}

int xmlRegExecNextValues(xmlRegExecCtxtPtr exec, int *nbval, int *nbneg,
                         xmlChar **values, int *terminal) {
    return listValues(exec, false, nbval, nbneg, values, terminal);
}

int xmlRegExecErrInfo(xmlRegExecCtxtPtr exec, const xmlChar **string,
                      int *nbval, int *nbneg, xmlChar **values,
                      int *terminal) {
    if (exec == nullptr) return -1;
    // The text belongs to the context and goes away when the context is freed or restarted. A run
    // still going has none.
    if (string != nullptr)
        *string = exec->status != RegStatus::running ? exec->errString : nullptr;
    return listValues(exec, true, nbval, nbneg, values, terminal);
}

}  // extern "C"

namespace ostrel2::regexp {

// Makes a used context ready for another run and reuses its counter buffer. Everything that can
// fail comes before the first change, so false leaves the context as it was. A lazy run is
// refused.
bool restartRun(xmlRegExecCtxtPtr exec, xmlRegexpPtr comp, xmlRegExecCallbacks callback,
                void *data) {
    if (exec == nullptr || comp == nullptr || exec->lazy != nullptr) return false;
    if (!regEnsureFinished(comp)) return false;
    if (comp->compact == nullptr && comp->states == nullptr) return false;
    int *counts = exec->counts;
    int countsCap = exec->countsCap;
    if (comp->nbCounters > 0 && countsCap < comp->nbCounters * 2) {
        auto *grown = static_cast<int *>(regCalloc(mulSize(comp->nbCounters, 2), sizeof(int)));
        if (grown == nullptr) return false;
        // From here to the clearing of exec->counts the field points at freed memory, so no return
        // may be put in between.
        xmlFree(counts);
        counts = grown;
        countsCap = comp->nbCounters * 2;
    }
    // What the last run left behind goes; the counts buffer stays, and
    // the names looked up stay for the same expression.
    bool sameModel = exec->comp == comp;
    exec->counts = nullptr;
    freeExecContent(exec);
    // The partial memset below stops where the name cache begins; a field added after the cache
    // would keep its old value for the same expression.
    static_assert(offsetof(xmlRegExecCtxt, pairCache) + sizeof(exec->pairCache) ==
                      sizeof(xmlRegExecCtxt),
                  "the name cache ends the context");
    std::memset(exec, 0, sameModel ? offsetof(xmlRegExecCtxt, pairCache) : sizeof(*exec));
    exec->counts = counts;
    exec->countsCap = countsCap;
    startRun(exec, comp, callback, data);
    if (comp->nbCounters > 0) {
        // A kept buffer still holds the last run's numbers, in both halves.
        std::memset(counts, 0, sizeof(int) * static_cast<size_t>(comp->nbCounters) * 2);
        exec->errCounts = counts + comp->nbCounters;
    }
    return true;
}

xmlRegExecCtxtPtr takeModelRun(xmlRegexpPtr model) {
    if (model == nullptr) return nullptr;
    // The exchange empties the slot in one step, so two threads can't receive the same run.
    // Acquire pairs with the release in giveBackModelRun and makes the earlier user's writes
    // visible.
    xmlRegExecCtxt *run = __atomic_exchange_n(&model->spareRun, nullptr, __ATOMIC_ACQUIRE);
    if (run == nullptr) return newModelRun(model);
    if (run->comp == model && run->lazy != nullptr && run->lazy == model->lazy) {
        // A walking run holds no counters: it starts again from nothing.
        freeExecContent(run);
        std::memset(run, 0, sizeof(*run));
        run->determinist = 1;
        run->comp = model;
        run->errStateNo = -1;
        run->lazy = model->lazy;
        run->lazyState = 0;
        return run;
    }
    if (run->comp == model && run->lazy == nullptr && model->lazy == nullptr &&
        restartRun(run, model, nullptr, nullptr)) {
        // Names are looked up again: the next caller's may lie elsewhere.
        std::memset(run->pairCache, 0, sizeof(run->pairCache));
        return run;
    }
    // A spare that fits neither case, or couldn't be restarted, is dropped for a new one.
    xmlRegFreeExecCtxt(run);
    return newModelRun(model);
}

// Takes ownership of run in all cases: it goes into the model's single spare slot if that is empty
// and is freed otherwise. It is not cleaned here; takeModelRun does that on reuse.
void giveBackModelRun(xmlRegexpPtr model, xmlRegExecCtxtPtr run) {
    if (run == nullptr) return;
    xmlRegExecCtxt *none = nullptr;
    if (model == nullptr || run->comp != model ||
        !__atomic_compare_exchange_n(&model->spareRun, &none, run, false, __ATOMIC_RELEASE,
                                     __ATOMIC_RELAXED))
        xmlRegFreeExecCtxt(run);
}

// Does the work of xmlRegExecPushString2 but remembers table lookups by the addresses of the
// names. Whatever the quick path can't settle goes to that function before anything has changed.
int pushRunPair(xmlRegExecCtxtPtr exec, const xmlChar *local, const xmlChar *ns, void *data) {
    if (exec == nullptr || exec->comp == nullptr || local == nullptr ||
        exec->status != RegStatus::running || exec->lazy != nullptr ||
        exec->comp->compact == nullptr)
        return xmlRegExecPushString2(exec, local, ns, data);
    const xmlRegexp *comp = exec->comp;
    int state = exec->index;
    if (comp->stringHash == nullptr || comp->rowWild[state])
        return xmlRegExecPushString2(exec, local, ns, data);
    // Mixes both addresses and folds higher bits down to a slot from 0 to 7. A key of 0x1230 gives
    // 0x1230 ^ 0x123 ^ 0x9, whose low three bits are 2.
    auto key = reinterpret_cast<uintptr_t>(local) ^ (reinterpret_cast<uintptr_t>(ns) >> 3);
    xmlRegExecCtxt::PairSlot &slot = exec->pairCache[(key ^ (key >> 4) ^ (key >> 9)) & 7];
    int i;
    // Addresses are compared, not text, so a name must keep its place and content while the run
    // uses it. A zeroed slot can't match because local is not null here.
    if (slot.local == local && slot.ns == ns) {
        i = slot.index;
    } else {
        if (strchr(reinterpret_cast<const char *>(local), '*') != nullptr ||
            (ns != nullptr && strchr(reinterpret_cast<const char *>(ns), '*') != nullptr))
            return xmlRegExecPushString2(exec, local, ns, data);
        i = ns != nullptr ? compactLookupPair(comp, local, ns) : compactLookup(comp, local);
        // A name not in the table fails; the joined step keeps its text.
        if (i < 0) return xmlRegExecPushString2(exec, local, ns, data);
        slot.local = local;
        slot.ns = ns;
        slot.index = i;
    }
    // The cache holds the string number, which doesn't depend on the state; the move is read anew
    // for the current state.
    int target = compactCell(comp, state, i + 1);
    if (target <= 0 || target > comp->nbstates) return xmlRegExecPushString2(exec, local, ns, data);
    // The table's string is equal to the pushed token.
    int ret = compactTake(exec, state, i, target, comp->stringMap[i], data);
    if (ret >= 0) return ret;
    // The index has already moved to the sink, so the failure is recorded from the saved state,
    // with the plain name or the joined pair as its text.
    if (ns == nullptr) return compactFail(exec, state, local);
    return joinedStep(exec, local, ns, data, -3, state);
}

// Tells whether the end can be pushed without disturbing the run; on the matrix that push merely
// reads the kind cell. Without a lazy walk exec->comp must be set.
bool endKeepsState(xmlRegExecCtxtPtr exec) {
    return exec != nullptr && (exec->lazy != nullptr || exec->comp->compact != nullptr);
}

}  // namespace ostrel2::regexp
