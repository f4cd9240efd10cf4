// What the generated wrappers share beyond the handle and value conversions:
// the bound check of buffer-and-size pairs and the references the module
// holds for strings the library keeps beyond a call.
#ifndef OSTREL2_PYTHON_WRAPPERS_INTERNAL_H
#define OSTREL2_PYTHON_WRAPPERS_INTERNAL_H

#include "python/errors_internal.h"
#include "python/module_internal.h"

// Raises ValueError naming the method for a size beyond the bytes of its
// buffer; always NULL, for the wrapper to return.
PyObject *ostrel_sizeError(const char *method, long long size, Py_ssize_t length);

// Keeps obj alive as long as key (a context) lives: the library keeps a
// pointer into it. False (nothing kept) when the table cannot grow.
bool ostrel_keepAlive(const void *key, PyObject *obj);

// Lets go of everything kept for key, once the binding freed that context.
void ostrel_dropKept(const void *key);

// The key of what is kept for the life of the process.
const void *ostrel_processKey();

// How many objects are kept for key (for the tests of the module).
Py_ssize_t ostrel_keptCount(const void *key);

#endif  // OSTREL2_PYTHON_WRAPPERS_INTERNAL_H
