// The SAX event bridge: one static handler record whose callbacks forward
// each event to the Python object that the parser context carries as its
// user data, and the glue methods that make parsers with it.
//
// A context made with a Python handler object holds one reference to it.
// Which contexts hold one is kept in a side table keyed by the context (the
// callbacks only receive the object): the end of the document drops the
// reference, the start of a document on a context whose reference went
// (after xmlCtxtResetPush) takes it again, and freeing the context through
// the module drops it when the parse never ended. So the reference is
// dropped exactly once for each time it was taken.
#ifndef OSTREL2_PYTHON_SAX_INTERNAL_H
#define OSTREL2_PYTHON_SAX_INTERNAL_H

#include "python/types_internal.h"

extern "C" {
PyObject *ostrel_xmlCreatePushParser(PyObject *self, PyObject *args);
PyObject *ostrel_htmlCreatePushParser(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSAXParseFile(PyObject *self, PyObject *args);
PyObject *ostrel_htmlSAXParseFile(PyObject *self, PyObject *args);
}  // extern "C"

// True when handler (compared, never followed) is the Python handler object
// of a context made by this module.
bool ostrel_isSaxHandlerObject(const void *handler);

// The context whose handler object is handler and that reported last: the
// one the thread's last error names when it has that handler, else any
// context with that handler and a state accepted by hasState. NULL when none.
xmlParserCtxtPtr ostrel_saxContextOf(const void *handler, bool (*hasState)(xmlParserCtxtPtr));

// For a context made with a Python handler object: the bridge's own
// warning and error callbacks, which take the object as their first
// argument (the library's reporters would read it as a parser context).
// False for other contexts.
bool ostrel_saxOwnReporters(xmlParserCtxtPtr ctxt, warningSAXFunc *warning, errorSAXFunc *error);

// The context was freed elsewhere (a new context turns up at its address): the reference it holds goes, and so does its
// entry.
void ostrel_saxForget(xmlParserCtxtPtr ctxt);

// The same for a context that is still there, just before it is freed: it
// also frees what the parser left in it for a parse without tree.
void ostrel_saxRelease(xmlParserCtxtPtr ctxt);

// The context starts another document (xmlCtxtResetPush): it holds the
// reference again if the last document's end had dropped it.
void ostrel_saxRearm(xmlParserCtxtPtr ctxt);

#endif  // OSTREL2_PYTHON_SAX_INTERNAL_H
