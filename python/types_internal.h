// Handles and value conversions of the Python module: everything that crosses
// between Python and the library goes through these, so their rules are the
// module's ownership contract.
//
// A handle is a capsule holding one library pointer under the record's type
// name; it never owns the record. None stands for NULL both ways. A handle
// whose record went away inside the library is "cleared": the interpreter
// refuses a capsule holding NULL, so a cleared capsule holds the address of
// None instead (never the address of a library record) and unwraps to NULL.
#ifndef OSTREL2_PYTHON_TYPES_INTERNAL_H
#define OSTREL2_PYTHON_TYPES_INTERNAL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <ostrel2/ostrel2.h>

#include "core/prelude_internal.h"

#include <cstdio>

using ostrel2::asChars;
using ostrel2::asXml;

// The pull reader hands its error handlers an opaque locator.
typedef void *xmlTextReaderLocatorPtr;

// The record types that travel as handles, each with its wrap function
// ostrel_<type>Wrap.
#define OSTREL_HANDLE_TYPES(X)   \
    X(xmlDocPtr)                 \
    X(xmlNodePtr)                \
    X(xmlNsPtr)                  \
    X(xmlAttrPtr)                \
    X(xmlAttributePtr)           \
    X(xmlElementPtr)             \
    X(xmlURIPtr)                 \
    X(xmlErrorPtr)               \
    X(xmlParserCtxtPtr)          \
    X(xmlValidCtxtPtr)           \
    X(xmlCatalogPtr)             \
    X(xmlOutputBufferPtr)        \
    X(xmlParserInputBufferPtr)   \
    X(xmlRegexpPtr)              \
    X(xmlTextReaderPtr)          \
    X(xmlTextReaderLocatorPtr)   \
    X(xmlXPathContextPtr)        \
    X(xmlXPathParserContextPtr)  \
    X(xmlRelaxNGPtr)             \
    X(xmlRelaxNGParserCtxtPtr)   \
    X(xmlRelaxNGValidCtxtPtr)    \
    X(xmlSchemaPtr)              \
    X(xmlSchemaParserCtxtPtr)    \
    X(xmlSchemaValidCtxtPtr)

// None (a new reference) for NULL, else a new capsule without destructor.
#define OSTREL_DECLARE_WRAP(type) PyObject *ostrel_##type##Wrap(type record);
OSTREL_HANDLE_TYPES(OSTREL_DECLARE_WRAP)
#undef OSTREL_DECLARE_WRAP

// Reads the pointer of a handle argument: NULL for None and for a cleared
// handle. Any capsule is accepted whatever its type name (a document handle
// serves where a node is expected); its pointer is read under its own name.
// Any other object raises TypeError naming the method and the argument's
// position (from 1), and the result is false.
bool ostrel_unwrap(PyObject *arg, const char *method, int position, void **out);

template <typename T>
bool ostrel_unwrapAs(PyObject *arg, const char *method, int position, T **out) {
    void *p = nullptr;
    if (!ostrel_unwrap(arg, method, position, &p)) return false;
    *out = static_cast<T *>(p);
    return true;
}

// Marks a handle whose record the library freed: it unwraps to NULL from then
// on. Anything but a capsule is left alone.
void ostrel_clearHandle(PyObject *handle);

// How many bytes at the end of data begin a UTF-8 character that the bytes
// do not complete (0 to 3): where text cut at a byte count must end to stay
// decodable. Malformed text is left to the decoder, which rejects it.
int ostrel_incompleteUtf8Tail(const unsigned char *data, std::size_t size);

// Scalars.
PyObject *ostrel_intWrap(int value);
PyObject *ostrel_longWrap(long value);
PyObject *ostrel_doubleWrap(double value);

// Strings: NULL gives None, otherwise a str decoded from UTF-8 (NULL with the
// decoding error set for other bytes). The first two free the string with
// xmlFree afterwards, also when the conversion fails; the others leave it.
PyObject *ostrel_xmlCharPtrWrap(xmlChar *str);
PyObject *ostrel_charPtrWrap(char *str);
PyObject *ostrel_xmlCharPtrConstWrap(const xmlChar *str);
PyObject *ostrel_charPtrConstWrap(const char *str);
PyObject *ostrel_constxmlCharPtrWrap(const xmlChar *str);
PyObject *ostrel_constcharPtrWrap(const char *str);

// XPath values to Python: node sets become lists of handles (namespace
// members become "xmlNsPtr" handles that own their copy), booleans ints,
// numbers floats, strings str; the object is freed, except a value tree,
// which gives the handles of its root's children and stays allocated.
PyObject *ostrel_xmlXPathObjectPtrWrap(xmlXPathObjectPtr object);
// Python values to a new XPath value, NULL when the value has no XPath form
// (no exception of its own is set then).
xmlXPathObjectPtr ostrel_xmlXPathObjectPtrConvert(PyObject *value);

// Lends a standard I/O stream on a duplicate of a Python file object's
// descriptor for one library call. Data the program wrote through Python is
// flushed first. NULL with an exception set when no stream can be made.
FILE *ostrel_PyFileGet(PyObject *file);
// Closes a stream from ostrel_PyFileGet (NULL is ignored).
void ostrel_PyFileRelease(FILE *stream);

// True, with the pending exception kept, when a library call made by a
// method left a Python exception set (a callback into Python raised).
inline bool ostrel_pendingError() { return PyErr_Occurred() != nullptr; }

extern "C" {
// The method of the handle glue: the type name of a handle, None for None.
PyObject *ostrel_getObjDesc(PyObject *self, PyObject *args);
}

#endif  // OSTREL2_PYTHON_TYPES_INTERNAL_H
