// What the generated wrappers share: the bound check of buffer-and-size
// pairs, and the Python objects held for strings that the library keeps a
// pointer into beyond the call (a schema read from memory, a parser set up
// on a buffer, the default indentation string).
#include "python/wrappers_internal.h"

#include "python/pointer_map_internal.h"

namespace {

// Per context, a list of the objects the library keeps pointers into.
PointerMap<PyObject *> kept;

// Never a record's address.
const char processKeyMark = 0;

}  // namespace

PyObject *ostrel_sizeError(const char *method, long long size, Py_ssize_t length) {
    PyErr_Format(PyExc_ValueError, "%s() size %lld exceeds the %zd bytes of its buffer", method,
                 size, length);
    return nullptr;
}

bool ostrel_keepAlive(const void *key, PyObject *obj) {
    PyObject **list = kept.find(key);
    if (list == nullptr) {
        PyObject *fresh = PyList_New(0);
        if (fresh == nullptr) return false;
        if (!kept.put(key, fresh)) {
            Py_DECREF(fresh);
            return false;
        }
        list = kept.find(key);
    }
    return PyList_Append(*list, obj) == 0;
}

void ostrel_dropKept(const void *key) {
    PyObject *list = nullptr;
    if (kept.erase(key, &list)) Py_DECREF(list);
}

const void *ostrel_processKey() { return &processKeyMark; }

Py_ssize_t ostrel_keptCount(const void *key) {
    PyObject **list = kept.find(key);
    return list != nullptr ? PyList_GET_SIZE(*list) : 0;
}
