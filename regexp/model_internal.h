// Compilation of content models for the validators: the one entry other
// subsystems may use besides the exported automaton functions.
#ifndef OSTREL2_REGEXP_MODEL_INTERNAL_H
#define OSTREL2_REGEXP_MODEL_INTERNAL_H

#include <ostrel2/automata.h>
#include <ostrel2/regexp.h>

namespace ostrel2::regexp {

// As xmlAutomataCompile, with the same result for every use of the
// expression, but the determinism of an automaton over plain tokens is
// judged without the epsilon closure (whose output is quadratic for
// sequences of optional tokens); the closure is then put off until the
// expression is first run through the regexp interface or printed, unless
// it is small (a deterministic model is then finished at once, in its
// compact form). xmlRegexpIsDeterminist answers at once either way. The
// automaton must still be freed.
xmlRegexpPtr compileContentModel(xmlAutomataPtr am);

// A run of a compiled content model for a validator: as xmlRegNewExecCtxt
// (no callback), but a deterministic model whose closure was left out runs
// by walking the epsilons of its automaton, with the same push results.
// Such a run lists no values (xmlRegExecNextValues, xmlRegExecErrInfo).
xmlRegExecCtxtPtr newModelRun(xmlRegexpPtr model);

// A fresh run of a content model, as newModelRun makes it, but made from
// the run last given back to the model when there is one: a validator runs
// the model of one declaration for element after element, and one run then
// serves them all. Hand it back with giveBackModelRun.
xmlRegExecCtxtPtr takeModelRun(xmlRegexpPtr model);

// Ends a run from takeModelRun (or newModelRun) of model: kept by the model
// for its next take when it keeps none yet, else freed.
void giveBackModelRun(xmlRegexpPtr model, xmlRegExecCtxtPtr run);

// Makes a context made by xmlRegNewExecCtxt, in any state, the same as a
// new one of that function for `comp`, callback and data, keeping what
// it allocated for counters; false (the context left as it was) when it
// cannot: a walking run, an expression that cannot run, no memory.
bool restartRun(xmlRegExecCtxtPtr exec, xmlRegexpPtr comp, xmlRegExecCallbacks callback,
                void *data);

// As xmlRegExecPushString2, for a caller whose names and namespaces stay
// at their addresses, unchanged, for as long as the context lives
// (restarts on the same expression included): names from a dictionary, or
// from a tree not changed meanwhile. Compact-form lookups are then
// remembered by address.
int pushRunPair(xmlRegExecCtxtPtr exec, const xmlChar *local, const xmlChar *ns, void *data);

// Whether pushing the end of input (NULL) leaves the context where it was,
// so that the values it lists are the same after such a push as before.
bool endKeepsState(xmlRegExecCtxtPtr exec);

}  // namespace ostrel2::regexp

#endif
