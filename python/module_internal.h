// The method table of the module and what its rows share.
#ifndef OSTREL2_PYTHON_MODULE_INTERNAL_H
#define OSTREL2_PYTHON_MODULE_INTERNAL_H

#include "python/types_internal.h"

// One row of the method table: every row takes its arguments as one tuple
// of positional arguments.
struct MethodRow {
    const char *name;
    PyCFunction function;
};

// Issues the PendingDeprecationWarning of a deprecated method; -1 when the
// warning filters turned it into an exception, which the method then
// returns before it parses anything.
int ostrel_deprecationWarning(const char *name);

#endif  // OSTREL2_PYTHON_MODULE_INTERNAL_H
