// The bridges that let Python objects serve the library: buffers over
// Python file objects, the Python input handler, the save and canonical-form
// methods, XPath extension functions, XPath variables and the entity loader.
//
// Every callback here is called by the library inside a method, with the
// interpreter lock held. None calls into Python while an exception is
// pending: it fails or declines instead, and the method that made the
// library call raises the exception once the call returns.
#ifndef OSTREL2_PYTHON_BRIDGES_INTERNAL_H
#define OSTREL2_PYTHON_BRIDGES_INTERNAL_H

#include "python/types_internal.h"

extern "C" {

// ---- buffer back-ends --------------------------------------------------------
// The context of each is a bridge record of this module that holds one
// reference to the Python object; the close callbacks drop it and free the
// record. The Python object itself is never closed by these buffers.
//
// The write callback hands a binary stream of the io module bytes, and every
// other object (text files, objects with io_write) str: output to those must
// be UTF-8, since the bytes are decoded before the call (a buffer with
// another encoder fails its write with the decoding error). A character cut
// by a flush is carried to the next write; one still cut at close fails the
// close. Any count a write method answers means that everything was taken.
//
// The read callbacks call io_read (xmlPythonFileRead, when the object has
// it; standard file objects have read only) or read, and keep what an answer
// holds beyond the bytes asked for, to be handed out first by the next read.
int xmlPythonFileWrite(void *context, const char *data, int len);
int xmlPythonFileRead(void *context, char *buffer, int len);
int xmlPythonFileReadRaw(void *context, char *buffer, int len);
int xmlPythonFileClose(void *context);
int xmlPythonFileCloseRaw(void *context);

// ---- the Python input handler ------------------------------------------------
int xmlPythonFileMatch(const char *uri);
void *xmlPythonFileOpenRaw(const char *uri);

// ---- XPath -------------------------------------------------------------------
xmlXPathFunction pythonXPathFuncLookup(void *data, const xmlChar *name, const xmlChar *uri);
void ostrel_xmlXPathFuncCallback(xmlXPathParserContextPtr ctxt, int nargs);

// ---- entity loader -----------------------------------------------------------
xmlParserInputPtr pythonEntityLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt);

// ---- methods -----------------------------------------------------------------
PyObject *ostrel_xmlCreateOutputBuffer(PyObject *self, PyObject *args);
PyObject *ostrel_xmlCreateInputBuffer(PyObject *self, PyObject *args);
PyObject *ostrel_outputBufferGetPythonFile(PyObject *self, PyObject *args);
PyObject *ostrel_xmlOutputBufferClose(PyObject *self, PyObject *args);
PyObject *ostrel_xmlOutputBufferFlush(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSaveFileTo(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSaveFormatFileTo(PyObject *self, PyObject *args);
PyObject *ostrel_saveNodeTo(PyObject *self, PyObject *args);
PyObject *ostrel_serializeNode(PyObject *self, PyObject *args);
PyObject *ostrel_xmlC14NDocDumpMemory(PyObject *self, PyObject *args);
PyObject *ostrel_xmlC14NDocSaveTo(PyObject *self, PyObject *args);
PyObject *ostrel_xmlRegisterInputCallback(PyObject *self, PyObject *args);
PyObject *ostrel_xmlUnregisterInputCallback(PyObject *self, PyObject *args);
PyObject *ostrel_xmlRegisterXPathFunction(PyObject *self, PyObject *args);
PyObject *ostrel_xmlXPathRegisterVariable(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSetEntityLoader(PyObject *self, PyObject *args);

}  // extern "C"

// Wraps a Python object for a buffer made by the library or by this module:
// the record takes the caller's reference to obj. NULL (with MemoryError)
// when the record cannot be allocated; obj is then still the caller's.
void *ostrel_newFileBridge(PyObject *obj);

// The binding's input handler registration is forgotten: the library's
// input table was emptied (by the clean-up or by xmlCleanupInputCallbacks,
// whose wrapper calls this after the library call).
void ostrel_forgetInputHandler();

// Frees every XPath extension function registration; the next one starts a
// fresh registry.
void ostrel_releaseXPathRegistry();

#endif  // OSTREL2_PYTHON_BRIDGES_INTERNAL_H
