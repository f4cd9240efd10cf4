// The bridges that carry the library's error reports to Python.
#ifndef OSTREL2_PYTHON_ERRORS_INTERNAL_H
#define OSTREL2_PYTHON_ERRORS_INTERNAL_H

#include "python/types_internal.h"

extern "C" {
// The generic error function of the importing thread and the default of
// threads the library meets later. With no Python handler registered it
// prints the report on standard error, format and arguments as given.
void pythonGenericErrorFunc(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
}

#endif  // OSTREL2_PYTHON_ERRORS_INTERNAL_H
