// Whole-string matching with bounded backtracking, and the save points it
// shares with the push executor.
#include "regexp/regexp_internal.h"

#include <cstring>

#include <ostrel2/error.h>

namespace ostrel2 {

void regExecSave(xmlRegExecCtxt *exec) {
    if (exec->nbPush > kMaxSavePoints) return;
    exec->nbPush++;
    if (exec->nbRollbacks >= exec->maxRollbacks) {
        int oldMax = exec->maxRollbacks;
        if (!regGrow(exec->rollbacks, exec->maxRollbacks, 4)) {
            // A lost save point would turn a match into a rejection; fail
            // as a lost counter copy does.
            regErrMemory(nullptr, "saving regexp");
            exec->status = -5;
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
                exec->status = -5;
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
    if (exec->nbRollbacks <= 0) {
        exec->status = -1;
        return;
    }
    exec->nbRollbacks--;
    const xmlRegExecSavePoint &slot = exec->rollbacks[exec->nbRollbacks];
    exec->state = slot.state;
    exec->index = slot.index;
    exec->transno = slot.nextbranch;
    exec->epsDepth = slot.epsDepth;
    int nbCounters = exec->comp->nbCounters;
    if (nbCounters > 0) {
        if (slot.counts == nullptr) {
            regPrintf(stderr, "exec save: allocation failed");
            exec->status = -6;
            return;
        }
        memcpy(exec->counts, slot.counts,
               static_cast<size_t>(nbCounters) * sizeof(int));
    }
}

bool regEpsilonAllowed(xmlRegExecCtxt *exec, const xmlAutomataState *target,
                       int incr, int reset, int bound) {
    if (exec->epsDepth >= bound) return false;
    if (exec->epsChainBroken || target == nullptr) return true;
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

}  // namespace ostrel2

using namespace ostrel2;

namespace {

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

// Whether a transition that consumes nothing (a counter guard) follows
// transition `transno` of the state. The determinism marks compare atoms
// only, so such a way on is an open choice whatever the marks say.
bool laterEpsilon(const xmlAutomataState *state, int transno) {
    for (int i = transno + 1; i < state->nbTrans; i++)
        if (state->trans[i].atom == nullptr && state->trans[i].to >= 0)
            return true;
    return false;
}

int runWholeString(xmlRegExecCtxt &ex) {
    const xmlRegexp *comp = ex.comp;
    const xmlChar *content = ex.inputString;
    const int epsBound = regEpsilonBound(comp);
    while (ex.status == 0 && ex.state != nullptr &&
           (content[ex.index] != 0 || ex.state->type != StateKind::final)) {
        xmlAutomataState *state = ex.state;
        bool rollback = false;
        if (content[ex.index] == 0 && ex.counts == nullptr) {
            // At the end of input only a skippable atom can still help.
            if (ex.transno < state->nbTrans) {
                const xmlAutomataTransition &t = state->trans[ex.transno];
                if (t.to >= 0 &&
                    (t.atom == nullptr || !(t.atom->min == 0 && t.atom->max > 0)))
                    rollback = true;
            } else {
                rollback = true;
            }
        }
        if (!rollback) {
            ex.transcount = 0;
            bool taken = false;
            for (; ex.transno < state->nbTrans; ex.transno++) {
                const xmlAutomataTransition *t = &state->trans[ex.transno];
                if (t->to < 0) continue;
                const xmlAutomataAtom *atom = t->atom;
                int ret = 0;
                bool deter = true;
                int len = 1;
                bool ran = false;
                if (t->guard >= 0) {
                    if (guardIsCounter(t->guard)) {
                        if (ex.counts == nullptr) {
                            ex.status = -1;
                            return -1;
                        }
                        ret = counterInBounds(ex, t->guard);
                        const xmlAutomataCounter &c = comp->counters[t->guard];
                        if (ret && c.min != c.max) deter = false;
                    } else if (t->guard == kAllGuard) {
                        ret = allCountersInBounds(ex, t);
                    } else {
                        ret = content[ex.index] == 0;
                    }
                } else if (atom == nullptr) {
                    regPrintf(stderr, "epsilon transition left at runtime\n");
                    ex.status = -2;
                    break;
                } else if (content[ex.index] != 0) {
                    int cp = regCurrentChar(content + ex.index, &len);
                    ret = regCheckCharacter(atom, cp);
                    if (ret == 1 && atom->min >= 0 && atom->max > 0) {
                        // A run of the same atom, consumed without recursion;
                        // each acceptable length leaves a save point.
                        if (t->counter >= 0) {
                            if (ex.counts == nullptr) {
                                ex.status = -1;
                                return -1;
                            }
                            if (ex.counts[t->counter] >=
                                comp->counters[t->counter].max)
                                continue;
                        }
                        if (state->nbTrans > ex.transno + 1) regExecSave(&ex);
                        if (t->counter >= 0) ex.counts[t->counter]++;
                        ex.transcount = 1;
                        ran = true;
                        do {
                            if (ex.transcount == atom->max) break;
                            ex.index += len;
                            if (content[ex.index] == 0) {
                                ex.index -= len;
                                break;
                            }
                            if (ex.transcount >= atom->min) {
                                int savedTrans = ex.transno;
                                xmlAutomataState *savedState = ex.state;
                                ex.transno = -1;
                                ex.state = comp->states[t->to];
                                regExecSave(&ex);
                                ex.transno = savedTrans;
                                ex.state = savedState;
                            }
                            cp = regCurrentChar(content + ex.index, &len);
                            ret = regCheckCharacter(atom, cp);
                            ex.transcount++;
                        } while (ret == 1);
                        if (ex.transcount < atom->min) ret = 0;
                        if (ret < 0) ret = 0;
                        if (ret == 0) {
                            rollback = true;
                            break;
                        }
                        if (t->counter >= 0) ex.counts[t->counter]--;
                    } else if (ret == 0 && atom->min == 0 && atom->max > 0) {
                        // Zero occurrences allowed: pass without consuming.
                        ex.transcount = 1;
                        len = 0;
                        ret = 1;
                    }
                } else if (atom->min == 0 && atom->max > 0) {
                    ex.transcount = 1;
                    len = 0;
                    ret = 1;
                }
                bool consumes = atom != nullptr && len > 0;
                if (ret == 1 && !consumes &&
                    !regEpsilonAllowed(&ex, comp->states[t->to], t->counter,
                                       guardIsCounter(t->guard) ? t->guard : -1,
                                       epsBound))
                    continue;
                if (ret == 1) {
                    // A run has already saved the choice at its first
                    // character; saving here would resume the other
                    // transitions in the middle of the run.
                    if (!ran && (t->nd == 1 ||
                                 (t->guard >= 0 && !deter &&
                                  state->nbTrans > ex.transno + 1) ||
                                 laterEpsilon(state, ex.transno)))
                        regExecSave(&ex);
                    if (t->counter >= 0) {
                        if (ex.counts == nullptr) {
                            ex.status = -1;
                            return -1;
                        }
                        if (ex.counts[t->counter] >=
                            comp->counters[t->counter].max)
                            continue;
                        ex.counts[t->counter]++;
                    }
                    if (guardIsCounter(t->guard)) ex.counts[t->guard] = 0;
                    ex.state = comp->states[t->to];
                    ex.transno = 0;
                    if (atom != nullptr) ex.index += len;
                    ex.epsDepth = consumes ? 0 : ex.epsDepth + 1;
                    taken = true;
                    break;
                }
                if (ret < 0) {
                    ex.status = -4;
                    break;
                }
            }
            if (taken) continue;
            if (!rollback && (ex.transno != 0 || state->nbTrans == 0))
                rollback = true;
        }
        if (rollback) regExecRollback(&ex);
    }
    return 0;
}

}  // namespace

extern "C" {

int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar *content) {
    if (comp == nullptr || content == nullptr) return -1;
    xmlRegExecCtxt ex;
    memset(&ex, 0, sizeof(ex));
    ex.determinist = 1;
    ex.comp = comp;
    ex.state = comp->nbStates > 0 ? comp->states[0] : nullptr;
    ex.inputString = content;
    ex.errStateNo = -1;
    if (comp->nbCounters > 0) {
        ex.counts = static_cast<int *>(regCalloc(comp->nbCounters, sizeof(int)));
        if (ex.counts == nullptr) {
            regErrMemory(nullptr, "running regexp");
            return -1;
        }
    }
    runWholeString(ex);
    for (int i = 0; i < ex.maxRollbacks; i++) xmlFree(ex.rollbacks[i].counts);
    xmlFree(ex.rollbacks);
    xmlFree(ex.counts);
    xmlFree(ex.epsChain);
    if (ex.state == nullptr) return -1;
    if (ex.status == 0) return 1;
    if (ex.status == -1) return ex.nbPush > kMaxSavePoints ? -1 : 0;
    return ex.status;
}

}  // extern "C"
