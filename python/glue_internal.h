// The hand-written methods of the module, which the generated method table
// places among and after the wrappers.
#ifndef OSTREL2_PYTHON_GLUE_INTERNAL_H
#define OSTREL2_PYTHON_GLUE_INTERNAL_H

#include "python/bridges_internal.h"
#include "python/errors_internal.h"
#include "python/module_internal.h"
#include "python/sax_internal.h"
#include "python/types_internal.h"

extern "C" {
// Memory debugging, clean-up and the glue that walks and edits nodes.
PyObject *ostrel_xmlMemoryUsed(PyObject *self, PyObject *args);
PyObject *ostrel_xmlDebugMemory(PyObject *self, PyObject *args);
PyObject *ostrel_xmlDumpMemory(PyObject *self, PyObject *args);
PyObject *ostrel_xmlPythonCleanupParser(PyObject *self, PyObject *args);
PyObject *ostrel_name(PyObject *self, PyObject *args);
PyObject *ostrel_children(PyObject *self, PyObject *args);
PyObject *ostrel_last(PyObject *self, PyObject *args);
PyObject *ostrel_parent(PyObject *self, PyObject *args);
PyObject *ostrel_next(PyObject *self, PyObject *args);
PyObject *ostrel_prev(PyObject *self, PyObject *args);
PyObject *ostrel_doc(PyObject *self, PyObject *args);
PyObject *ostrel_properties(PyObject *self, PyObject *args);
PyObject *ostrel_type(PyObject *self, PyObject *args);
PyObject *ostrel_xmlNewNode(PyObject *self, PyObject *args);
PyObject *ostrel_xmlNodeRemoveNsDef(PyObject *self, PyObject *args);
PyObject *ostrel_xmlNodeGetNs(PyObject *self, PyObject *args);
PyObject *ostrel_xmlNodeGetNsDefs(PyObject *self, PyObject *args);
PyObject *ostrel_nodeHash(PyObject *self, PyObject *args);
PyObject *ostrel_compareNodesEqual(PyObject *self, PyObject *args);
PyObject *ostrel_addLocalCatalog(PyObject *self, PyObject *args);
}

// The method table, made by the wrapper generator; ends with an all-zero row.
extern PyMethodDef ostrel_methodTable[];

#endif  // OSTREL2_PYTHON_GLUE_INTERNAL_H
