/* The automaton builder: content models described as automata over token
 * strings, compiled into regular expressions for the push executor. */
#ifndef OSTREL2_AUTOMATA_H
#define OSTREL2_AUTOMATA_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/regexp.h>

/* An automaton is assembled step by step through one xmlAutomataPtr, which xmlNewAutomata returns
   and the other calls take as their first argument. States are passed around as pointers: the
   initial one is asked for, others come from xmlAutomataNewState, and the transition calls take a
   from and a to state and return a state pointer. States, transitions and final states have to be
   in place before xmlAutomataCompile turns the description into an xmlRegexpPtr. */
OSTREL2_BEGIN_DECLS

OSTREL2_API xmlAutomataPtr xmlNewAutomata(void);
OSTREL2_API void xmlFreeAutomata(xmlAutomataPtr am);
OSTREL2_API void xmlAutomataSetFlags(xmlAutomataPtr am, int flags);
OSTREL2_API xmlAutomataStatePtr xmlAutomataGetInitState(xmlAutomataPtr am);
OSTREL2_API int xmlAutomataSetFinalState(xmlAutomataPtr am,
                                         xmlAutomataStatePtr state);
OSTREL2_API xmlAutomataStatePtr xmlAutomataNewState(xmlAutomataPtr am);

OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewTransition(xmlAutomataPtr am, xmlAutomataStatePtr from,
                         xmlAutomataStatePtr to, const xmlChar *token,
                         void *data);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewTransition2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                          xmlAutomataStatePtr to, const xmlChar *token,
                          const xmlChar *token2, void *data);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewNegTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                       xmlAutomataStatePtr to, const xmlChar *token,
                       const xmlChar *token2, void *data);
/* Takes the same arguments as xmlAutomataNewTransition2, so swapping one call for the other
   compiles without a warning. */
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewCountTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                         xmlAutomataStatePtr to, const xmlChar *token,
                         int min, int max, void *data);
/* The bounds min and max travel with the transition itself, so no counter number is needed here. */
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewCountTrans2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                          xmlAutomataStatePtr to, const xmlChar *token,
                          const xmlChar *token2, int min, int max, void *data);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewOnceTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                        xmlAutomataStatePtr to, const xmlChar *token,
                        int min, int max, void *data);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewOnceTrans2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                         xmlAutomataStatePtr to, const xmlChar *token,
                         const xmlChar *token2, int min, int max, void *data);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewAllTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                       xmlAutomataStatePtr to, int lax);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewEpsilon(xmlAutomataPtr am, xmlAutomataStatePtr from,
                      xmlAutomataStatePtr to);
/* This call takes no token and no data; counter is a number obtained earlier from
   xmlAutomataNewCounter on the same automaton. */
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewCountedTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                           xmlAutomataStatePtr to, int counter);
OSTREL2_API xmlAutomataStatePtr
xmlAutomataNewCounterTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                           xmlAutomataStatePtr to, int counter);
/* The bounds are given once here, and transitions then refer to them through the returned int. */
OSTREL2_API int xmlAutomataNewCounter(xmlAutomataPtr am, int min, int max);

/* The result has a different type from am, so xmlFreeAutomata releases the automaton and cannot be
   used on the regexp. */
OSTREL2_API xmlRegexpPtr xmlAutomataCompile(xmlAutomataPtr am);
OSTREL2_API int xmlAutomataIsDeterminist(xmlAutomataPtr am);

OSTREL2_END_DECLS

#endif /* OSTREL2_AUTOMATA_H */
