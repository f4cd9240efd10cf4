// What the methods of the module share.
#ifndef OSTREL2_PYTHON_MODULE_INTERNAL_H
#define OSTREL2_PYTHON_MODULE_INTERNAL_H

#include "python/types_internal.h"

// Issues the PendingDeprecationWarning of a deprecated method; -1 when the
// warning filters turned it into an exception, which the method then
// returns before it parses anything.
int ostrel_deprecationWarning(const char *name);

#endif  // OSTREL2_PYTHON_MODULE_INTERNAL_H
