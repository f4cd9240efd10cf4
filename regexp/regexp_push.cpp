// Push execution: tokens arrive one by one (element names while a validator
// streams through content). The compact form walks its matrix; any other
// expression runs a backtracking engine that queues the tokens it may have
// to read again.
#include "regexp/regexp_internal.h"

#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/strings.h>

using namespace ostrel2;

namespace {

void freeExecContent(xmlRegExecCtxt *exec) {
    if (exec->rollbacks != nullptr) {
        for (int i = 0; i < exec->maxRollbacks; i++)
            xmlFree(exec->rollbacks[i].counts);
        xmlFree(exec->rollbacks);
    }
    xmlFree(exec->counts);
    if (exec->inputStack != nullptr) {
        for (int i = 0; i < exec->inputStackNr; i++)
            xmlFree(exec->inputStack[i].value);
        xmlFree(exec->inputStack);
    }
    xmlFree(exec->errString);
    xmlFree(exec->epsChain);
}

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

// Puts the current token in the queue when the queue is not in use yet, so
// that a save point can come back to it. Without it a backtrack would lose
// the token and could accept what was never matched, so a failure stops the
// context (status -1).
bool startQueue(xmlRegExecCtxt *exec, const xmlChar *value, void *data) {
    if (exec->inputStackNr > 0 || queueInput(exec, value, data)) return true;
    exec->status = -1;
    return false;
}

void recordFailure(xmlRegExecCtxt *exec, const xmlChar *value) {
    xmlFree(exec->errString);
    exec->errString = xmlStrdup(value);
    exec->errState = exec->state;
    if (exec->comp->nbCounters > 0)
        memcpy(exec->errCounts, exec->counts,
               static_cast<size_t>(exec->comp->nbCounters) * sizeof(int));
}

inline int compactCell(const xmlRegexp *comp, int state, int col) {
    return comp->compact[static_cast<size_t>(state) * (comp->nbstrings + 1) +
                         col];
}

// The compact form's transition on string i from `state` to `target` - 1.
int compactTake(xmlRegExecCtxt *exec, int state, int i, int target,
                const xmlChar *value, void *data) {
    const xmlRegexp *comp = exec->comp;
    target--;
    exec->index = target;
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
    unsigned int h = regTokenHash(value) & comp->stringHashMask;
    while (comp->stringHash[h] != 0) {
        int i = comp->stringHash[h] - 1;
        if (xmlStrEqual(comp->stringMap[i], value)) return i;
        h = (h + 1) & comp->stringHashMask;
    }
    return -1;
}

int compactFail(xmlRegExecCtxt *exec, int state, const xmlChar *value) {
    xmlFree(exec->errString);
    exec->errString = xmlStrdup(value);
    exec->errStateNo = state;
    exec->status = -1;
    return -1;
}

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
        if (target <= 0 || target > comp->nbstates)
            return compactFail(exec, state, value);
        int ret = compactTake(exec, state, i, target, value, data);
        return ret < 0 ? compactFail(exec, state, value) : ret;
    }
    // Only the strings this state has a cell for can match; the row index
    // lists them in table order, so the first match is the same.
    int first = 0, last = comp->nbstrings;
    const int *entries = nullptr;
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
        if (ret < 0) break;
        return ret;
    }
    return compactFail(exec, state, value);
}

// Reads the queue entry at the input index (none past the end).
void readQueued(const xmlRegExecCtxt *exec, const xmlChar *&value,
                void *&data) {
    if (exec->inputStack != nullptr && exec->index < exec->inputStackNr) {
        value = exec->inputStack[exec->index].value;
        data = exec->inputStack[exec->index].data;
    } else {
        value = nullptr;
        data = nullptr;
    }
}

bool counterInBounds(const xmlRegExecCtxt *exec, const int *counts,
                     int counter) {
    const xmlAutomataCounter &c = exec->comp->counters[counter];
    return counts[counter] >= c.min && counts[counter] <= c.max;
}

int backtrackStep(xmlRegExecCtxt *exec, const xmlChar *value, void *data,
                  bool compound) {
    const xmlRegexp *comp = exec->comp;
    bool final = false;
    if (value == nullptr) {
        if (exec->state->type == StateKind::final) return 1;
        final = true;
    }
    if (value != nullptr && exec->inputStackNr > 0) {
        // A lost token would let invalid content pass, so a failed append
        // fails the push.
        if (!queueInput(exec, value, data)) {
            exec->status = -1;
            return -1;
        }
        readQueued(exec, value, data);
    }
    bool progress = true;
    const int epsBound = regEpsilonBound(comp);
    while (exec->status == 0 &&
           (value != nullptr ||
            (final && exec->state->type != StateKind::final))) {
        xmlAutomataState *state = exec->state;
        bool rollback = false;
        if (value == nullptr && exec->counts == nullptr) {
            rollback = true;
        } else {
            exec->transcount = 0;
            bool taken = false;
            for (; exec->transno < state->nbTrans; exec->transno++) {
                const xmlAutomataTransition *t = &state->trans[exec->transno];
                if (t->to < 0) continue;
                const xmlAutomataAtom *atom = t->atom;
                int ret = 0;
                bool ran = false;
                if (t->guard == kLaxAllGuard) {
                    ret = (value == nullptr && final) ? 1 : 0;
                } else if (t->guard == kAllGuard) {
                    ret = 1;
                    for (int i = 0; i < state->nbTrans; i++) {
                        const xmlAutomataTransition *o = &state->trans[i];
                        if (o->counter < 0 || o == t) continue;
                        if (!counterInBounds(exec, exec->counts, o->counter)) {
                            ret = 0;
                            break;
                        }
                    }
                } else if (t->guard >= 0) {
                    ret = counterInBounds(exec, exec->counts, t->guard);
                } else if (atom == nullptr) {
                    regPrintf(stderr, "epsilon transition left at runtime\n");
                    exec->status = -2;
                    break;
                } else if (value != nullptr) {
                    ret = regStrEqualWildcard(atom->valuep, value);
                    if (atom->neg) {
                        ret = !ret;
                        if (!compound) ret = 0;
                    }
                    if (ret == 1 && t->counter >= 0 &&
                        exec->counts[t->counter] >=
                            comp->counters[t->counter].max)
                        ret = 0;
                    if (ret == 1 && atom->min > 0 && atom->max > 0) {
                        // A run of equal tokens already in the queue.
                        xmlAutomataState *to = comp->states[t->to];
                        if (state->nbTrans > exec->transno + 1) {
                            if (!startQueue(exec, value, data)) break;
                            regExecSave(exec);
                        }
                        exec->transcount = 1;
                        ran = true;
                        do {
                            if (exec->transcount == atom->max) break;
                            const xmlChar *nextValue = nullptr;
                            void *nextData = nullptr;
                            if (exec->inputStack != nullptr &&
                                exec->index + 1 < exec->inputStackNr) {
                                nextValue = exec->inputStack[exec->index + 1].value;
                                nextData = exec->inputStack[exec->index + 1].data;
                            }
                            if (nextValue == nullptr) {
                                value = nullptr;
                                data = nullptr;
                                break;
                            }
                            exec->index++;
                            value = nextValue;
                            data = nextData;
                            if (exec->transcount >= atom->min) {
                                int savedTrans = exec->transno;
                                xmlAutomataState *savedState = exec->state;
                                exec->transno = -1;
                                exec->state = to;
                                if (!startQueue(exec, value, data)) break;
                                regExecSave(exec);
                                exec->transno = savedTrans;
                                exec->state = savedState;
                            }
                            ret = xmlStrEqual(value, atom->valuep);
                            exec->transcount++;
                        } while (ret == 1);
                        if (exec->status != 0) break;
                        if (exec->transcount < atom->min) ret = 0;
                        if (ret < 0) ret = 0;
                        if (ret == 0) {
                            rollback = true;
                            break;
                        }
                    }
                }
                if (ret != 1) continue;
                if (atom == nullptr &&
                    (comp->states[t->to] == nullptr ||
                     !regEpsilonAllowed(exec, comp->states[t->to], t->counter,
                                        guardIsCounter(t->guard) ? t->guard : -1,
                                        epsBound)))
                    continue;
                if (exec->callback != nullptr && atom != nullptr &&
                    data != nullptr)
                    exec->callback(static_cast<xmlRegExecCtxtPtr>(exec->data),
                                   atom->valuep, atom->data, data);
                // A run has already saved the choice at its first token;
                // saving here would resume the other transitions in the
                // middle of the run.
                if (!ran && state->nbTrans > exec->transno + 1) {
                    if (!startQueue(exec, value, data)) break;
                    regExecSave(exec);
                }
                if (t->counter >= 0) exec->counts[t->counter]++;
                if (guardIsCounter(t->guard)) exec->counts[t->guard] = 0;
                xmlAutomataState *target = comp->states[t->to];
                if (target != nullptr && target->type == StateKind::sink)
                    recordFailure(exec, value);
                exec->state = target;
                exec->transno = 0;
                exec->epsDepth = atom != nullptr ? 0 : exec->epsDepth + 1;
                if (atom != nullptr) {
                    if (exec->inputStack != nullptr) {
                        exec->index++;
                        readQueued(exec, value, data);
                    } else {
                        value = nullptr;
                        data = nullptr;
                    }
                }
                taken = true;
                break;
            }
            if (taken) {
                if (exec->state == nullptr) {
                    exec->status = -1;
                    break;
                }
                progress = true;
                continue;
            }
            if (!rollback && (exec->transno != 0 || state->nbTrans == 0))
                rollback = true;
        }
        if (!rollback) continue;
        if (progress && exec->state != nullptr &&
            exec->state->type != StateKind::sink) {
            progress = false;
            recordFailure(exec, value);
        }
        regExecRollback(exec);
        if (exec->inputStack != nullptr && exec->status == 0)
            readQueued(exec, value, data);
    }
    if (exec->status == 0)
        return exec->state->type == StateKind::final ? 1 : 0;
    return exec->status;
}

int pushToken(xmlRegExecCtxt *exec, const xmlChar *value, void *data,
              bool compound) {
    if (exec->comp->compact != nullptr) return compactStep(exec, value, data);
    return backtrackStep(exec, value, data, compound);
}

// Shared by xmlRegExecNextValues (current state) and xmlRegExecErrInfo
// (the state where the last push failed).
int listValues(xmlRegExecCtxt *exec, bool err, int *nbval, int *nbneg,
               xmlChar **values, int *terminal) {
    if (exec == nullptr || nbval == nullptr || nbneg == nullptr ||
        values == nullptr || *nbval <= 0)
        return -1;
    int maxval = *nbval;
    *nbval = 0;
    *nbneg = 0;
    const xmlRegexp *comp = exec->comp;
    if (comp != nullptr && comp->compact != nullptr) {
        int state = err ? exec->errStateNo : exec->index;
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
    auto text = [](const xmlAutomataAtom *atom) {
        return atom->neg ? atom->valuep2 : atom->valuep;
    };
    auto targetIsSink = [&](int to) {
        const xmlAutomataState *target = comp->states[to];
        return target != nullptr && target->type == StateKind::sink;
    };
    for (int i = 0; i < state->nbTrans && *nbval < maxval; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        if (t.to < 0 || t.atom == nullptr || t.atom->valuep == nullptr) continue;
        if (t.guard == kAllGuard || t.guard == kLaxAllGuard) {
            xmlGenericError(xmlGenericErrorContext,
                            "Unimplemented block at %s:%d\n",
                            "regexp/regexp_push.cpp", __LINE__);
            continue;
        }
        if (t.counter >= 0) {
            int count = counts != nullptr ? counts[t.counter] : 0;
            if (count < comp->counters[t.counter].max)
                values[(*nbval)++] = text(t.atom);
        } else if (comp->states[t.to] != nullptr && !targetIsSink(t.to)) {
            values[(*nbval)++] = text(t.atom);
        }
    }
    for (int i = 0; i < state->nbTrans && *nbval + *nbneg < maxval; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        if (t.to < 0 || t.atom == nullptr || t.atom->valuep == nullptr) continue;
        if (t.guard == kAllGuard || t.guard == kLaxAllGuard || t.counter >= 0)
            continue;
        if (targetIsSink(t.to)) values[*nbval + (*nbneg)++] = text(t.atom);
    }
    return 0;
}

}  // namespace

extern "C" {

xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp,
                                    xmlRegExecCallbacks callback, void *data) {
    if (comp == nullptr) return nullptr;
    if (comp->compact == nullptr && comp->states == nullptr) return nullptr;
    auto *exec =
        static_cast<xmlRegExecCtxt *>(regCalloc(1, sizeof(xmlRegExecCtxt)));
    if (exec == nullptr) {
        regErrMemory(nullptr, "creating execution context");
        return nullptr;
    }
    exec->determinist = 1;
    exec->comp = comp;
    exec->callback = callback;
    exec->data = data;
    exec->state = comp->compact != nullptr ? nullptr : comp->states[0];
    exec->errStateNo = -1;
    if (comp->nbCounters > 0) {
        exec->counts = static_cast<int *>(
            regCalloc(mulSize(comp->nbCounters, 2), sizeof(int)));
        if (exec->counts == nullptr) {
            regErrMemory(nullptr, "creating execution context");
            xmlFree(exec);
            return nullptr;
        }
        exec->errCounts = exec->counts + comp->nbCounters;
    }
    return exec;
}

void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec) {
    if (exec == nullptr) return;
    freeExecContent(exec);
    xmlFree(exec);
}

int xmlRegExecPushString(xmlRegExecCtxtPtr exec, const xmlChar *value,
                         void *data) {
    if (exec == nullptr || exec->comp == nullptr) return -1;
    if (exec->status != 0) return exec->status;
    if (exec->comp->compact == nullptr && exec->state == nullptr) return -1;
    return pushToken(exec, value, data, false);
}

int xmlRegExecPushString2(xmlRegExecCtxtPtr exec, const xmlChar *value,
                          const xmlChar *value2, void *data) {
    if (exec == nullptr || exec->comp == nullptr) return -1;
    if (exec->status != 0) return exec->status;
    if (value2 == nullptr) return xmlRegExecPushString(exec, value, data);
    if (value == nullptr) return -1;
    if (exec->comp->compact == nullptr && exec->state == nullptr) return -1;
    size_t lenp = strlen(reinterpret_cast<const char *>(value));
    size_t lenn = strlen(reinterpret_cast<const char *>(value2));
    xmlChar buf[150];
    xmlChar *str = buf;
    if (lenp > SIZE_MAX - 2 - lenn) {
        exec->status = -1;
        return -1;
    }
    if (lenp + lenn > 148) {
        str = static_cast<xmlChar *>(xmlMallocAtomic(lenp + lenn + 2));
        if (str == nullptr) {
            exec->status = -1;
            return -1;
        }
    }
    memcpy(str, value, lenp);
    str[lenp] = '|';
    memcpy(str + lenp + 1, value2, lenn);
    str[lenp + lenn + 1] = 0;
    int ret = pushToken(exec, str, data, true);
    if (str != buf) xmlFree(str);
    return ret;
}

int xmlRegExecNextValues(xmlRegExecCtxtPtr exec, int *nbval, int *nbneg,
                         xmlChar **values, int *terminal) {
    return listValues(exec, false, nbval, nbneg, values, terminal);
}

int xmlRegExecErrInfo(xmlRegExecCtxtPtr exec, const xmlChar **string,
                      int *nbval, int *nbneg, xmlChar **values,
                      int *terminal) {
    if (exec == nullptr) return -1;
    if (string != nullptr)
        *string = exec->status != 0 ? exec->errString : nullptr;
    return listValues(exec, true, nbval, nbneg, values, terminal);
}

}  // extern "C"
