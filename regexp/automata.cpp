// The automaton builder: states, token transitions, epsilons, counters, and
// the transition generation that turns one quantified atom into states and
// transitions (shared with the regular-expression parser).
#include "regexp/regexp_internal.h"

#include <cstdio>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/strings.h>

namespace ostrel2 {

int regGenEpsilon(xmlAutomata *am, xmlAutomataState *from,
                  xmlAutomataState *to, int counter, int guard) {
    if (to == nullptr) {
        to = regNewState(am);
        if (to == nullptr) return -1;
        am->state = to;
    }
    return regStateAddTrans(am, from, nullptr, to, counter, guard);
}

namespace {

// Whether the group body can be crossed without consuming anything: plain
// epsilons lead from its start to its end. 1, 0, or -1 (allocation failure).
// The body's states are the ones made since its start state, so the walk
// (and its scratch) stays within them and a long run of groups costs linear
// time.
int groupBodyNullable(xmlAutomata *am, const xmlAutomataAtom *atom) {
    int base = atom->start->no;
    int n = am->nbStates - base;
    auto *seen = static_cast<unsigned char *>(regCalloc(n, 1));
    auto *work = static_cast<int *>(regCalloc(n, sizeof(int)));
    if (seen == nullptr || work == nullptr) {
        xmlFree(seen);
        xmlFree(work);
        return -1;
    }
    int top = 0, found = 0;
    seen[0] = 1;
    work[top++] = base;
    while (top > 0 && !found) {
        const xmlAutomataState *s = am->states[work[--top]];
        if (s == nullptr) continue;
        if (s == atom->stop) found = 1;
        for (int i = 0; i < s->nbTrans && !found; i++) {
            const xmlAutomataTransition &t = s->trans[i];
            if (t.atom != nullptr || t.guard >= 0 || t.to < base ||
                t.to - base >= n || seen[t.to - base])
                continue;
            seen[t.to - base] = 1;
            work[top++] = t.to;
        }
    }
    xmlFree(seen);
    xmlFree(work);
    return found;
}

// Group atoms: the body lies between the group start and end states the
// parser made; the quantifier becomes epsilons and, for ranges, a counter.
int generateGroup(xmlAutomata *am, xmlAutomataState *to,
                  xmlAutomataAtom *atom) {
    if (to != nullptr && atom->stop != to && atom->quant != Quant::range) {
        if (regGenEpsilon(am, atom->stop, to) < 0) goto fail;
    }
    switch (atom->quant) {
    case Quant::opt:
        atom->quant = Quant::once;
        if (to == nullptr) {
            if (regGenEpsilon(am, atom->start, nullptr) < 0) goto fail;
            if (regGenEpsilon(am, atom->stop, am->state) < 0) goto fail;
        } else {
            if (regGenEpsilon(am, atom->start, to) < 0) goto fail;
        }
        break;
    case Quant::mult:
    case Quant::plus:
        if (atom->quant == Quant::mult &&
            regGenEpsilon(am, atom->start, atom->stop) < 0)
            goto fail;
        atom->quant = Quant::once;
        if (regGenEpsilon(am, atom->stop, atom->start) < 0) goto fail;
        // The group end now loops back into the body. Without a target the
        // branch goes on from a fresh state after it: were the end itself
        // the state after the piece, another branch of an alternation
        // joining there would run into the loop, and (a)+|b would match ba.
        if (to == nullptr && regGenEpsilon(am, atom->stop, nullptr) < 0)
            goto fail;
        break;
    case Quant::range: {
        xmlAutomataState *target = to;
        if (target == nullptr) {
            target = regNewState(am);
            if (target == nullptr) goto fail;
        }
        // A body that can match nothing can also fill up the minimum with
        // empty repetitions: (a?){2} matches "". Epsilon removal cannot keep
        // the count of such empty rounds (a round trip to the same state is
        // dropped), so the minimum is waived here, where it is exact.
        if (atom->min > 0 && atom->max >= atom->min) {
            int nullable = groupBodyNullable(am, atom);
            if (nullable < 0) {
                regErrMemory(am, "generate transition");
                goto fail;
            }
            if (nullable) atom->min = 0;
        }
        // A group repeated at most zero times can only be skipped: cut the
        // way into its body, which could otherwise be explored at length
        // for nothing ((a*a*|a){0} against "aaaa").
        if (atom->max <= 0) {
            for (int i = 0; i < atom->start0->nbTrans; i++) {
                xmlAutomataTransition &t = atom->start0->trans[i];
                if (t.atom == nullptr && t.to == atom->start->no &&
                    t.counter < 0 && t.guard < 0)
                    t.to = -1;
            }
        }
        int counter = regGetCounter(am);
        if (counter < 0) goto fail;
        // The counter counts repetitions after the first one.
        am->counters[counter].min = atom->min - 1;
        am->counters[counter].max = atom->max - 1;
        if (regStateAddTrans(am, atom->stop, nullptr, target, -1, counter) < 0)
            goto fail;
        if (regStateAddTrans(am, atom->stop, nullptr, atom->start, counter, -1) <
            0)
            goto fail;
        if (atom->min == 0 && regGenEpsilon(am, atom->start0, target) < 0)
            goto fail;
        atom->min = 0;
        atom->max = 0;
        atom->quant = Quant::once;
        am->state = target;
        break;
    }
    default:
        break;
    }
    return regAtomPush(am, atom) < 0 ? (regFreeAtom(atom), -1) : 0;
fail:
    regFreeAtom(atom);
    return -1;
}

int generateSimple(xmlAutomata *am, xmlAutomataState *from,
                   xmlAutomataState *to, xmlAutomataAtom *atom) {
    if (atom->quant == Quant::range && atom->min == 0 && atom->max == 0) {
        // x{0}: the atom can only be skipped.
        regFreeAtom(atom);
        if (regGenEpsilon(am, from, to) < 0) return -1;
        if (to != nullptr) am->state = to;
        return 0;
    }
    if (to == nullptr) {
        to = regNewState(am);
        if (to == nullptr) {
            regFreeAtom(atom);
            return -1;
        }
    }
    xmlAutomataState *end = to;
    if (atom->quant == Quant::mult || atom->quant == Quant::plus) {
        xmlAutomataState *tmp = regNewState(am);
        if (tmp == nullptr || regGenEpsilon(am, tmp, to) < 0) {
            regFreeAtom(atom);
            return -1;
        }
        end = tmp;
    }
    bool nullable = false;
    if (atom->quant == Quant::range && atom->min == 0 && atom->max > 0) {
        nullable = true;
        atom->min = 1;
        if (atom->max == 1) atom->quant = Quant::opt;
    }
    // Registered before any transition refers to it, so that the automaton
    // owns the atom whatever fails next.
    if (regAtomPush(am, atom) < 0) {
        regFreeAtom(atom);
        return -1;
    }
    if (regStateAddTrans(am, from, atom, end, -1, -1) < 0) return -1;
    am->state = to;
    switch (atom->quant) {
    case Quant::opt:
        atom->quant = Quant::once;
        if (regGenEpsilon(am, from, end) < 0) return -1;
        break;
    case Quant::mult:
        atom->quant = Quant::once;
        if (regGenEpsilon(am, from, end) < 0) return -1;
        if (regStateAddTrans(am, end, atom, end, -1, -1) < 0) return -1;
        break;
    case Quant::plus:
        atom->quant = Quant::once;
        if (regStateAddTrans(am, end, atom, end, -1, -1) < 0) return -1;
        break;
    default:
        break;
    }
    if (nullable && regGenEpsilon(am, from, end) < 0) return -1;
    am->state = to;
    return 0;
}

}  // namespace

int regGenerateTransitions(xmlAutomata *am, xmlAutomataState *from,
                           xmlAutomataState *to, xmlAutomataAtom *atom) {
    if (atom == nullptr) {
        regErrCompile(am, "generate transition: atom == NULL");
        return -1;
    }
    if (atom->type == rk::subexpr) return generateGroup(am, to, atom);
    return generateSimple(am, from, to, atom);
}

}  // namespace ostrel2

using namespace ostrel2;

namespace {

// token, or token "|" token2 when token2 is neither NULL nor empty. NULL when
// the copy cannot be made (not reported: the caller's result says it).
xmlChar *joinTokens(const xmlChar *token, const xmlChar *token2) {
    if (token2 == nullptr || token2[0] == 0) return xmlStrdup(token);
    size_t lenp = strlen(reinterpret_cast<const char *>(token));
    size_t lenn = strlen(reinterpret_cast<const char *>(token2));
    if (lenp > SIZE_MAX - 2 - lenn) return nullptr;
    auto *str = static_cast<xmlChar *>(xmlMallocAtomic(lenp + lenn + 2));
    if (str == nullptr) return nullptr;
    memcpy(str, token, lenp);
    str[lenp] = '|';
    memcpy(str + lenp + 1, token2, lenn);
    str[lenp + lenn + 1] = 0;
    return str;
}

xmlAutomataAtom *newStringAtom(xmlAutomata *am, const xmlChar *token,
                               const xmlChar *token2, void *data) {
    xmlChar *value = joinTokens(token, token2);
    if (value == nullptr) return nullptr;
    xmlAutomataAtom *atom = regNewAtom(am, rk::string);
    if (atom == nullptr) {
        xmlFree(value);
        return nullptr;
    }
    atom->valuep = value;
    atom->data = data;
    return atom;
}

xmlAutomataStatePtr addTokenTransition(xmlAutomata *am, xmlAutomataState *from,
                                       xmlAutomataState *to,
                                       xmlAutomataAtom *atom) {
    if (regGenerateTransitions(am, from, to, atom) < 0) return nullptr;
    return to == nullptr ? am->state : to;
}

// Counted and once-only transitions: one transition carrying a fresh counter.
// A counted one takes min from 0 and max from 1; a once-only one needs
// min from 1.
xmlAutomataStatePtr addCountingTransition(xmlAutomata *am,
                                          xmlAutomataState *from,
                                          xmlAutomataState *to,
                                          const xmlChar *token,
                                          const xmlChar *token2, int min,
                                          int max, void *data, bool once) {
    if (am == nullptr || from == nullptr || token == nullptr) return nullptr;
    if (max < min || (once ? min < 1 : min < 0 || max < 1)) return nullptr;
    xmlAutomataAtom *atom = newStringAtom(am, token, token2, data);
    if (atom == nullptr) return nullptr;
    if (once) {
        atom->quant = Quant::onceonly;
        atom->min = min;
    } else {
        atom->min = min == 0 ? 1 : min;
    }
    atom->max = max;
    int counter = regGetCounter(am);
    if (counter < 0) {
        regFreeAtom(atom);
        return nullptr;
    }
    am->counters[counter].min = once ? 1 : min;
    am->counters[counter].max = once ? 1 : max;
    if (to == nullptr) {
        to = regNewState(am);
        if (to == nullptr) {
            regFreeAtom(atom);
            return nullptr;
        }
    }
    if (regAtomPush(am, atom) < 0) {
        regFreeAtom(atom);
        return nullptr;
    }
    if (regStateAddTrans(am, from, atom, to, counter, -1) < 0) return nullptr;
    am->state = to;
    if (!once && min == 0 && regGenEpsilon(am, from, to) < 0) return nullptr;
    return to;
}

// Epsilon-like transitions keep the current state when a new target cannot
// be made.
xmlAutomataStatePtr addEpsilonLike(xmlAutomata *am, xmlAutomataState *from,
                                   xmlAutomataState *to, int counter,
                                   int guard) {
    if (to == nullptr) {
        xmlAutomataState *created = regNewState(am);
        if (created == nullptr) return am->state;
        am->state = created;
        regStateAddTrans(am, from, nullptr, created, counter, guard);
        return am->state;
    }
    regStateAddTrans(am, from, nullptr, to, counter, guard);
    return to;
}

}  // namespace

extern "C" {

xmlAutomataPtr xmlNewAutomata(void) {
    xmlAutomata *am = regNewAutomata(nullptr, false);
    if (am == nullptr) return nullptr;
    xmlAutomataState *start = regNewState(am);
    if (start == nullptr) {
        xmlFreeAutomata(am);
        return nullptr;
    }
    start->type = StateKind::start;
    am->start = start;
    am->state = start;
    return am;
}

void xmlFreeAutomata(xmlAutomataPtr am) {
    if (am == nullptr) return;
    regFreeAutomataContent(am);
    xmlFree(am);
}

void xmlAutomataSetFlags(xmlAutomataPtr am, int flags) {
    if (am == nullptr) return;
    am->flags |= flags;
}

xmlAutomataStatePtr xmlAutomataGetInitState(xmlAutomataPtr am) {
    if (am == nullptr) return nullptr;
    return am->start;
}

int xmlAutomataSetFinalState(xmlAutomataPtr am, xmlAutomataStatePtr state) {
    if (am == nullptr || state == nullptr) return -1;
    state->type = StateKind::final;
    return 0;
}

xmlAutomataStatePtr xmlAutomataNewState(xmlAutomataPtr am) {
    if (am == nullptr) return nullptr;
    return regNewState(am);
}

xmlAutomataStatePtr xmlAutomataNewTransition(xmlAutomataPtr am,
                                             xmlAutomataStatePtr from,
                                             xmlAutomataStatePtr to,
                                             const xmlChar *token, void *data) {
    if (am == nullptr || from == nullptr || token == nullptr) return nullptr;
    xmlAutomataAtom *atom = newStringAtom(am, token, nullptr, data);
    if (atom == nullptr) return nullptr;
    return addTokenTransition(am, from, to, atom);
}

xmlAutomataStatePtr xmlAutomataNewTransition2(xmlAutomataPtr am,
                                              xmlAutomataStatePtr from,
                                              xmlAutomataStatePtr to,
                                              const xmlChar *token,
                                              const xmlChar *token2,
                                              void *data) {
    if (am == nullptr || from == nullptr || token == nullptr) return nullptr;
    xmlAutomataAtom *atom = newStringAtom(am, token, token2, data);
    if (atom == nullptr) return nullptr;
    return addTokenTransition(am, from, to, atom);
}

xmlAutomataStatePtr xmlAutomataNewNegTrans(xmlAutomataPtr am,
                                           xmlAutomataStatePtr from,
                                           xmlAutomataStatePtr to,
                                           const xmlChar *token,
                                           const xmlChar *token2, void *data) {
    if (am == nullptr || from == nullptr || token == nullptr) return nullptr;
    xmlAutomataAtom *atom = newStringAtom(am, token, token2, data);
    if (atom == nullptr) return nullptr;
    atom->neg = 1;
    char text[200];
    // The display text is cut to 198 bytes.
    snprintf(text, 199, "not %s", reinterpret_cast<const char *>(atom->valuep));
    text[199] = 0;
    atom->valuep2 = xmlStrdup(reinterpret_cast<const xmlChar *>(text));
    if (atom->valuep2 == nullptr) {
        regErrMemory(am, "allocating atom");
        regFreeAtom(atom);
        return nullptr;
    }
    xmlAutomataStatePtr ret = addTokenTransition(am, from, to, atom);
    if (ret != nullptr) am->negs++;
    return ret;
}

xmlAutomataStatePtr xmlAutomataNewCountTrans(xmlAutomataPtr am,
                                             xmlAutomataStatePtr from,
                                             xmlAutomataStatePtr to,
                                             const xmlChar *token, int min,
                                             int max, void *data) {
    return xmlAutomataNewCountTrans2(am, from, to, token, nullptr, min, max,
                                     data);
}

xmlAutomataStatePtr xmlAutomataNewCountTrans2(xmlAutomataPtr am,
                                              xmlAutomataStatePtr from,
                                              xmlAutomataStatePtr to,
                                              const xmlChar *token,
                                              const xmlChar *token2, int min,
                                              int max, void *data) {
    return addCountingTransition(am, from, to, token, token2, min, max, data,
                                 false);
}

xmlAutomataStatePtr xmlAutomataNewOnceTrans(xmlAutomataPtr am,
                                            xmlAutomataStatePtr from,
                                            xmlAutomataStatePtr to,
                                            const xmlChar *token, int min,
                                            int max, void *data) {
    return xmlAutomataNewOnceTrans2(am, from, to, token, nullptr, min, max,
                                    data);
}

xmlAutomataStatePtr xmlAutomataNewOnceTrans2(xmlAutomataPtr am,
                                             xmlAutomataStatePtr from,
                                             xmlAutomataStatePtr to,
                                             const xmlChar *token,
                                             const xmlChar *token2, int min,
                                             int max, void *data) {
    return addCountingTransition(am, from, to, token, token2, min, max, data,
                                 true);
}

xmlAutomataStatePtr xmlAutomataNewAllTrans(xmlAutomataPtr am,
                                           xmlAutomataStatePtr from,
                                           xmlAutomataStatePtr to, int lax) {
    if (am == nullptr || from == nullptr) return nullptr;
    return addEpsilonLike(am, from, to, -1, lax ? kLaxAllGuard : kAllGuard);
}

xmlAutomataStatePtr xmlAutomataNewEpsilon(xmlAutomataPtr am,
                                          xmlAutomataStatePtr from,
                                          xmlAutomataStatePtr to) {
    if (am == nullptr || from == nullptr) return nullptr;
    return addEpsilonLike(am, from, to, -1, -1);
}

// A counter index the automaton has not created would make the executors
// read past their counter arrays, so such transitions are refused.
xmlAutomataStatePtr xmlAutomataNewCountedTrans(xmlAutomataPtr am,
                                               xmlAutomataStatePtr from,
                                               xmlAutomataStatePtr to,
                                               int counter) {
    if (am == nullptr || from == nullptr || counter < 0) return nullptr;
    if (counter >= am->nbCounters) return nullptr;
    return addEpsilonLike(am, from, to, counter, -1);
}

xmlAutomataStatePtr xmlAutomataNewCounterTrans(xmlAutomataPtr am,
                                               xmlAutomataStatePtr from,
                                               xmlAutomataStatePtr to,
                                               int counter) {
    if (am == nullptr || from == nullptr || counter < 0) return nullptr;
    if (counter >= am->nbCounters) return nullptr;
    return addEpsilonLike(am, from, to, -1, counter);
}

int xmlAutomataNewCounter(xmlAutomataPtr am, int min, int max) {
    if (am == nullptr) return -1;
    int ret = regGetCounter(am);
    if (ret < 0) return -1;
    am->counters[ret].min = min;
    am->counters[ret].max = max;
    return ret;
}

}  // extern "C"
