// Compilation of content models for the validators: the one entry other
// subsystems may use besides the exported automaton functions.
#ifndef OSTREL2_REGEXP_MODEL_INTERNAL_H
#define OSTREL2_REGEXP_MODEL_INTERNAL_H

#include <ostrel2/automata.h>
#include <ostrel2/regexp.h>

namespace ostrel2::regexp {

// As xmlAutomataCompile, with the same result for every use of the
// expression, but when a test linear in the automaton already finds it not
// deterministic, the epsilon closure (whose output is quadratic for
// sequences of optional tokens) is put off until the expression is first
// run or printed. xmlRegexpIsDeterminist then answers 0 at once. The
// automaton must still be freed.
xmlRegexpPtr compileContentModel(xmlAutomataPtr am);

}  // namespace ostrel2::regexp

#endif
