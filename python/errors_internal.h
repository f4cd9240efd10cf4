// The bridges that carry the library's error reports to Python, the state
// records that hold the Python callables inside library records, and the
// methods that install, query and remove them.
//
// A state belongs to the module only when the module made it: every state
// is kept in a registry, and the free methods and bridges touch a record's
// user data or private word only when it is one of those. A record that
// carries something else there (the pull reader's relays, the context of
// an XInclude load, another program's data) is freed without touching it.
#ifndef OSTREL2_PYTHON_ERRORS_INTERNAL_H
#define OSTREL2_PYTHON_ERRORS_INTERNAL_H

#include "python/types_internal.h"

#include <cstdarg>

extern "C" {
// The generic error function of the importing thread and the default of
// threads the library meets later. With no Python handler registered (or
// None) it prints the report on standard error, format and arguments as
// given; otherwise it calls handler(arg, message) and leaves an exception of
// that call set for the method that made the library call.
void pythonGenericErrorFunc(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);

// The parser-context bridges (severities 4, 3, 2 and 1).
void pythonParserError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonParserWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonParserValidityError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonParserValidityWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);

// The validation-context bridges; ctx is the module's state.
void pythonValidError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonValidWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonRelaxNGValidError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonRelaxNGValidWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonSchemaValidError(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);
void pythonSchemaValidWarning(void *ctx, const char *msg, ...) OSTREL2_PRINTF(2, 3);

// The pull reader's handler; arg is the module's state.
void pythonTextReaderErrorFunc(void *arg, const char *msg, xmlParserSeverities severity,
                               xmlTextReaderLocatorPtr locator);

PyObject *ostrel_xmlRegisterErrorHandler(PyObject *self, PyObject *args);
PyObject *ostrel_xmlParserCtxtSetErrorHandler(PyObject *self, PyObject *args);
PyObject *ostrel_xmlParserCtxtGetErrorHandler(PyObject *self, PyObject *args);
PyObject *ostrel_xmlFreeParserCtxt(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSetValidErrors(PyObject *self, PyObject *args);
PyObject *ostrel_xmlFreeValidCtxt(PyObject *self, PyObject *args);
PyObject *ostrel_xmlRelaxNGSetValidErrors(PyObject *self, PyObject *args);
PyObject *ostrel_xmlRelaxNGFreeValidCtxt(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSchemaSetValidErrors(PyObject *self, PyObject *args);
PyObject *ostrel_xmlSchemaFreeValidCtxt(PyObject *self, PyObject *args);
PyObject *ostrel_xmlTextReaderSetErrorHandler(PyObject *self, PyObject *args);
PyObject *ostrel_xmlTextReaderGetErrorHandler(PyObject *self, PyObject *args);
PyObject *ostrel_xmlFreeTextReader(PyObject *self, PyObject *args);
}  // extern "C"

// Releases what the module keeps for a parser context (its Python error
// handler state and the reference on its SAX handler object) before the
// context is freed. Every path of the module that frees an XML or HTML
// parser context calls it first.
void ostrel_releaseParserCtxt(xmlParserCtxtPtr ctxt);

// Formats a library message into buffer (size bytes, NUL-terminated). A
// message cut short ends at the last whole UTF-8 character that fits, so
// that the text still converts to str.
void ostrel_formatMessage(char *buffer, std::size_t size, const char *format, va_list args);

// A library message as str: UTF-8 as it is; bytes that are not UTF-8 (a
// message quoting undecodable input) are escaped instead of failing, so that
// a report always reaches its handler. NULL with an exception set only when
// the interpreter is out of memory.
PyObject *ostrel_messageToStr(const char *message);

// Prints the pending exception with the interpreter's traceback printer,
// which clears it. The exception is not kept in sys.last_value: its
// traceback would hold the handler's frames, and the handler with them.
void ostrel_printException();

#endif  // OSTREL2_PYTHON_ERRORS_INTERNAL_H
