// The error-handler bridges: the generic error function, the parser-context,
// DTD, RELAX NG and XML Schema validation and pull-reader bridges, their states and the
// methods that install, query and release them.
#include "python/errors_internal.h"

#include "python/pointer_map_internal.h"
#include "python/sax_internal.h"
#include "python/wrappers_internal.h"

#include <cstring>

namespace {

// ---- states ------------------------------------------------------------------

// A Python handler of a parser context or a reader: held references.
struct pythonErrorHandlerState {
    PyObject *function;
    PyObject *arg;
};

// The handlers of a validation context: held references.
struct pythonValidErrorState {
    PyObject *warning;
    PyObject *error;
    PyObject *arg;
};

enum class StateKind : unsigned char { Parser, Valid, Reader };

// Every state the module made and has not released.
PointerMap<StateKind> ownStates;
// The parser contexts that carry a state of the module, with it: the
// bridges find a context's state here without following the context.
PointerMap<pythonErrorHandlerState *> parserStates;

bool isOwn(const void *state, StateKind kind) {
    StateKind *k = ownStates.find(state);
    return k != nullptr && *k == kind;
}

// Allocates a zero-filled state and registers it; NULL when either fails.
template <typename State>
State *newState(StateKind kind) {
    auto *state = static_cast<State *>(xmlMalloc(sizeof(State)));
    if (state == nullptr) return nullptr;
    std::memset(state, 0, sizeof(State));
    if (!ownStates.put(state, kind)) {
        xmlFree(state);
        return nullptr;
    }
    return state;
}

// Replaces a held reference: the new one is taken before the old one goes
// (dropping it may run Python code that looks at the field).
void replace(PyObject **field, PyObject *value) {
    PyObject *old = *field;
    Py_XINCREF(value);
    *field = value;
    Py_XDECREF(old);
}

void releaseState(pythonErrorHandlerState *state) {
    ownStates.erase(state);
    PyObject *function = state->function;
    PyObject *arg = state->arg;
    xmlFree(state);
    Py_XDECREF(function);
    Py_XDECREF(arg);
}

void releaseState(pythonValidErrorState *state) {
    ownStates.erase(state);
    PyObject *warning = state->warning;
    PyObject *error = state->error;
    PyObject *arg = state->arg;
    xmlFree(state);
    Py_XDECREF(warning);
    Py_XDECREF(error);
    Py_XDECREF(arg);
}

// ---- the generic handler -----------------------------------------------------

struct GenericHandler {
    PyObject *function = nullptr;
    PyObject *arg = nullptr;
};
GenericHandler genericHandler;

// Messages of the generic, parser and validation bridges.
constexpr std::size_t kMessageSize = 1000;

// Calls callable with the tuple built from format (the tuple's reference
// is taken); false when the call raised (the exception stays set).
bool callWith(PyObject *callable, PyObject *args) {
    if (args == nullptr) return false;
    PyObject *result = PyObject_Call(callable, args, nullptr);
    Py_DECREF(args);
    if (result == nullptr) return false;
    Py_DECREF(result);
    return true;
}

// A message formatted into an allocation of 1000 bytes, as str; None when
// the bytes cannot be had. NULL with an exception set when the interpreter
// fails.
PyObject *formattedMessage(const char *format, va_list args) {
    auto *buffer = static_cast<char *>(xmlMalloc(kMessageSize));
    if (buffer == nullptr) Py_RETURN_NONE;
    ostrel_formatMessage(buffer, kMessageSize, format, args);
    PyObject *message = ostrel_messageToStr(buffer);
    xmlFree(buffer);
    return message;
}

// ---- parser contexts -----------------------------------------------------------

bool hasParserState(xmlParserCtxtPtr ctxt) { return parserStates.find(ctxt) != nullptr; }

// The state for the first argument of a parser-context bridge: a parser
// context that carries one, or the Python SAX handler object of a context
// that does (that object is never read as a context).
pythonErrorHandlerState *parserStateFor(void *ctx) {
    if (ctx == nullptr) return nullptr;
    if (pythonErrorHandlerState **state = parserStates.find(ctx)) return *state;
    if (!ostrel_isSaxHandlerObject(ctx)) return nullptr;
    xmlParserCtxtPtr ctxt = ostrel_saxContextOf(ctx, hasParserState);
    pythonErrorHandlerState **state = parserStates.find(ctxt);
    return state != nullptr ? *state : nullptr;
}

void parserErrorDispatch(void *ctx, int severity, const char *format, va_list args) {
    pythonErrorHandlerState *state = parserStateFor(ctx);
    if (state == nullptr) {
        // A report with nowhere to go in Python still reaches someone.
        std::vfprintf(stderr, format, args);
        return;
    }
    if (ostrel_pendingError() || state->function == nullptr || state->function == Py_None) return;
    PyObject *message = formattedMessage(format, args);
    if (message == nullptr) {
        ostrel_printException();
        return;
    }
    PyObject *function = Py_NewRef(state->function);
    bool ok = callWith(function,
                       Py_BuildValue("(OOiO)", state->arg != nullptr ? state->arg : Py_None,
                                     message, severity, Py_None));
    Py_DECREF(function);
    Py_DECREF(message);
    if (!ok) ostrel_printException();
}

// Releases a state a context's entry names, and the entry.
void forgetParserState(xmlParserCtxtPtr ctxt) {
    pythonErrorHandlerState *state = nullptr;
    if (!parserStates.erase(ctxt, &state)) return;
    if (ctxt->_private == state) ctxt->_private = nullptr;
    if (isOwn(state, StateKind::Parser)) releaseState(state);
}

// ---- validation contexts -------------------------------------------------------

void validDispatch(void *ctx, bool error, const char *format, va_list args) {
    if (!isOwn(ctx, StateKind::Valid) || ostrel_pendingError()) return;
    auto *state = static_cast<pythonValidErrorState *>(ctx);
    PyObject *callable = error ? state->error : state->warning;
    if (callable == nullptr || callable == Py_None) return;
    PyObject *message = formattedMessage(format, args);
    if (message == nullptr) {
        ostrel_printException();
        return;
    }
    Py_INCREF(callable);
    bool ok = callWith(callable,
                       Py_BuildValue("(OO)", message, state->arg != nullptr ? state->arg : Py_None));
    Py_DECREF(callable);
    Py_DECREF(message);
    if (!ok) ostrel_printException();
}

// Fills a validation state with the three objects, in the order error,
// warning, arg.
void fillValidState(pythonValidErrorState *state, PyObject *error, PyObject *warning,
                    PyObject *arg) {
    replace(&state->error, error);
    replace(&state->warning, warning);
    replace(&state->arg, arg);
}

// Parses the arguments of a validation setter; arg is None when left out.
bool validSetterArgs(PyObject *args, const char *format, const char *method, void **ctxt,
                     PyObject **error, PyObject **warning, PyObject **arg) {
    PyObject *obj;
    *arg = Py_None;
    if (!PyArg_ParseTuple(args, format, &obj, error, warning, arg)) return false;
    return ostrel_unwrap(obj, method, 1, ctxt);
}

// ---- the reader ----------------------------------------------------------------

// The reader's state when its handler is the module's bridge with a state
// the module made.
pythonErrorHandlerState *readerState(xmlTextReaderPtr reader) {
    xmlTextReaderErrorFunc f = nullptr;
    void *arg = nullptr;
    xmlTextReaderGetErrorHandler(reader, &f, &arg);
    if (f != pythonTextReaderErrorFunc || !isOwn(arg, StateKind::Reader)) return nullptr;
    return static_cast<pythonErrorHandlerState *>(arg);
}

PyObject *pairOf(PyObject *first, PyObject *second) {
    return Py_BuildValue("(OO)", first != nullptr ? first : Py_None,
                         second != nullptr ? second : Py_None);
}

}  // namespace

// ---- shared helpers --------------------------------------------------------------

void ostrel_formatMessage(char *buffer, std::size_t size, const char *format, va_list args) {
    if (size == 0) return;
    buffer[0] = '\0';
    if (format == nullptr) return;
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    if (n < 0) {
        buffer[0] = '\0';
        return;
    }
    if (static_cast<std::size_t>(n) >= size) {
        std::size_t len = size - 1;
        len -= static_cast<std::size_t>(
            ostrel_incompleteUtf8Tail(reinterpret_cast<const unsigned char *>(buffer), len));
        buffer[len] = '\0';
    }
}

PyObject *ostrel_messageToStr(const char *message) {
    if (message == nullptr) Py_RETURN_NONE;
    auto len = static_cast<Py_ssize_t>(std::strlen(message));
    PyObject *str = PyUnicode_DecodeUTF8(message, len, "strict");
    if (str != nullptr || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return str;
    PyErr_Clear();
    return PyUnicode_DecodeUTF8(message, len, "backslashreplace");
}

void ostrel_printException() {
    if (ostrel_pendingError()) PyErr_PrintEx(0);
}

void ostrel_releaseParserCtxt(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    forgetParserState(ctxt);
    ostrel_saxRelease(ctxt);
}

// ---- bridges ---------------------------------------------------------------------

extern "C" {

void pythonGenericErrorFunc(void *, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    PyObject *function = genericHandler.function;
    if (function == nullptr || function == Py_None) {
        std::vfprintf(stderr, msg, args);
        va_end(args);
        return;
    }
    // Python is not called over a pending exception; this bridge leaves its
    // own for the method that made the library call to raise.
    if (ostrel_pendingError()) {
        va_end(args);
        return;
    }
    char buffer[kMessageSize];
    ostrel_formatMessage(buffer, sizeof buffer, msg, args);
    va_end(args);
    PyObject *message = ostrel_messageToStr(buffer);
    if (message == nullptr) return;
    Py_INCREF(function);
    callWith(function, Py_BuildValue("(OO)", genericHandler.arg != nullptr ? genericHandler.arg
                                                                           : Py_None,
                                     message));
    Py_DECREF(function);
    Py_DECREF(message);
}

void pythonParserError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    parserErrorDispatch(ctx, XML_PARSER_SEVERITY_ERROR, msg, args);
    va_end(args);
}

void pythonParserWarning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    parserErrorDispatch(ctx, XML_PARSER_SEVERITY_WARNING, msg, args);
    va_end(args);
}

void pythonParserValidityError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    parserErrorDispatch(ctx, XML_PARSER_SEVERITY_VALIDITY_ERROR, msg, args);
    va_end(args);
}

void pythonParserValidityWarning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    parserErrorDispatch(ctx, XML_PARSER_SEVERITY_VALIDITY_WARNING, msg, args);
    va_end(args);
}

void pythonValidError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    validDispatch(ctx, true, msg, args);
    va_end(args);
}

void pythonValidWarning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    validDispatch(ctx, false, msg, args);
    va_end(args);
}

void pythonRelaxNGValidError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    validDispatch(ctx, true, msg, args);
    va_end(args);
}

void pythonRelaxNGValidWarning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    validDispatch(ctx, false, msg, args);
    va_end(args);
}

void pythonSchemaValidError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    validDispatch(ctx, true, msg, args);
    va_end(args);
}

void pythonSchemaValidWarning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    validDispatch(ctx, false, msg, args);
    va_end(args);
}

void pythonTextReaderErrorFunc(void *arg, const char *msg, xmlParserSeverities severity,
                               xmlTextReaderLocatorPtr locator) {
    if (!isOwn(arg, StateKind::Reader) || ostrel_pendingError()) return;
    auto *state = static_cast<pythonErrorHandlerState *>(arg);
    if (state->function == nullptr || state->function == Py_None) return;
    // The message stays the reader's.
    PyObject *message = ostrel_messageToStr(msg);
    PyObject *where = message != nullptr ? ostrel_xmlTextReaderLocatorPtrWrap(locator) : nullptr;
    if (where == nullptr) {
        Py_XDECREF(message);
        ostrel_printException();
        return;
    }
    PyObject *function = Py_NewRef(state->function);
    bool ok = callWith(function, Py_BuildValue("(OOiO)", state->arg != nullptr ? state->arg : Py_None,
                                               message, static_cast<int>(severity), where));
    Py_DECREF(function);
    Py_DECREF(message);
    Py_DECREF(where);
    if (!ok) ostrel_printException();
}

// ---- methods -------------------------------------------------------------------

PyObject *ostrel_xmlRegisterErrorHandler(PyObject *, PyObject *args) {
    PyObject *function, *arg;
    if (!PyArg_ParseTuple(args, "OO:xmlRegisterErrorHandler", &function, &arg)) return nullptr;
    replace(&genericHandler.function, function);
    replace(&genericHandler.arg, arg);
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlParserCtxtSetErrorHandler(PyObject *, PyObject *args) {
    PyObject *obj, *function, *arg;
    if (!PyArg_ParseTuple(args, "OOO:xmlParserCtxtSetErrorHandler", &obj, &function, &arg))
        return nullptr;
    xmlParserCtxt *ctxt;
    if (!ostrel_unwrapAs(obj, "xmlParserCtxtSetErrorHandler", 1, &ctxt)) return nullptr;
    if (ctxt == nullptr) return PyLong_FromLong(-1);
    pythonErrorHandlerState **known = parserStates.find(ctxt);
    if (known != nullptr && *known != ctxt->_private) {
        // The entry names a state this context does not carry: what the
        // module gave a context freed elsewhere at this address.
        forgetParserState(ctxt);
        known = nullptr;
    }
    // A private word set by other code (the reader, XInclude) is theirs.
    if (known == nullptr && ctxt->_private != nullptr) return PyLong_FromLong(-1);
    pythonErrorHandlerState *state = known != nullptr ? *known : nullptr;
    if (state == nullptr) {
        state = newState<pythonErrorHandlerState>(StateKind::Parser);
        if (state == nullptr) return PyLong_FromLong(-1);
        if (!parserStates.put(ctxt, state)) {
            releaseState(state);
            return PyLong_FromLong(-1);
        }
        ctxt->_private = state;
    }
    replace(&state->function, function);
    replace(&state->arg, arg);
    xmlSAXHandler *sax = ctxt->sax;
    if (function == Py_None) {
        // Back to the reporters the context had: for a context over a
        // Python handler object those are the object's own methods, since
        // the library's would take the object for a parser context.
        warningSAXFunc warning = xmlParserWarning;
        errorSAXFunc error = xmlParserError;
        ostrel_saxOwnReporters(ctxt, &warning, &error);
        if (sax != nullptr) {
            sax->error = error;
            sax->warning = warning;
        }
        ctxt->vctxt.error = xmlParserValidityError;
        ctxt->vctxt.warning = xmlParserValidityWarning;
    } else {
        if (sax != nullptr) {
            sax->error = pythonParserError;
            sax->warning = pythonParserWarning;
        }
        ctxt->vctxt.error = pythonParserValidityError;
        ctxt->vctxt.warning = pythonParserValidityWarning;
    }
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlParserCtxtGetErrorHandler(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlParserCtxtGetErrorHandler", &obj)) return nullptr;
    xmlParserCtxt *ctxt;
    if (!ostrel_unwrapAs(obj, "xmlParserCtxtGetErrorHandler", 1, &ctxt)) return nullptr;
    pythonErrorHandlerState **state = ctxt != nullptr ? parserStates.find(ctxt) : nullptr;
    if (state == nullptr || *state != ctxt->_private) return pairOf(nullptr, nullptr);
    return pairOf((*state)->function, (*state)->arg);
}

PyObject *ostrel_xmlFreeParserCtxt(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlFreeParserCtxt", &obj)) return nullptr;
    xmlParserCtxt *ctxt;
    if (!ostrel_unwrapAs(obj, "xmlFreeParserCtxt", 1, &ctxt)) return nullptr;
    if (ctxt == nullptr) Py_RETURN_NONE;
    ostrel_releaseParserCtxt(ctxt);
    xmlFreeParserCtxt(ctxt);
    // A buffer the context was set up on is no longer read.
    ostrel_dropKept(ctxt);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *ostrel_xmlSetValidErrors(PyObject *, PyObject *args) {
    void *p;
    PyObject *error, *warning, *arg;
    if (!validSetterArgs(args, "OOO|O:xmlSetValidErrors", "xmlSetValidErrors", &p, &error,
                         &warning, &arg))
        return nullptr;
    auto *ctxt = static_cast<xmlValidCtxt *>(p);
    if (ctxt == nullptr) return PyLong_FromLong(-1);
    auto *state = newState<pythonValidErrorState>(StateKind::Valid);
    if (state == nullptr) return PyLong_FromLong(-1);
    fillValidState(state, error, warning, arg);
    void *old = ctxt->userData;
    ctxt->userData = state;
    ctxt->error = pythonValidError;
    ctxt->warning = pythonValidWarning;
    if (isOwn(old, StateKind::Valid)) releaseState(static_cast<pythonValidErrorState *>(old));
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlFreeValidCtxt(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlFreeValidCtxt", &obj)) return nullptr;
    xmlValidCtxt *ctxt;
    if (!ostrel_unwrapAs(obj, "xmlFreeValidCtxt", 1, &ctxt)) return nullptr;
    if (ctxt == nullptr) Py_RETURN_NONE;
    if (isOwn(ctxt->userData, StateKind::Valid)) {
        auto *state = static_cast<pythonValidErrorState *>(ctxt->userData);
        ctxt->userData = nullptr;
        ctxt->error = nullptr;
        ctxt->warning = nullptr;
        releaseState(state);
    }
    xmlFreeValidCtxt(ctxt);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *ostrel_xmlRelaxNGSetValidErrors(PyObject *, PyObject *args) {
    void *p;
    PyObject *error, *warning, *arg;
    if (!validSetterArgs(args, "OOO|O:xmlRelaxNGSetValidErrors", "xmlRelaxNGSetValidErrors", &p,
                         &error, &warning, &arg))
        return nullptr;
    auto *ctxt = static_cast<xmlRelaxNGValidCtxtPtr>(p);
    void *current = nullptr;
    if (xmlRelaxNGGetValidErrors(ctxt, nullptr, nullptr, &current) == -1)
        return PyLong_FromLong(-1);
    // User data the module did not make (the generic error context, the
    // reader's relays) is left as it is and replaced by a state of its own.
    auto *state = isOwn(current, StateKind::Valid) ? static_cast<pythonValidErrorState *>(current)
                                                   : newState<pythonValidErrorState>(StateKind::Valid);
    if (state == nullptr) return PyLong_FromLong(-1);
    fillValidState(state, error, warning, arg);
    xmlRelaxNGSetValidErrors(ctxt, pythonRelaxNGValidError, pythonRelaxNGValidWarning, state);
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlRelaxNGFreeValidCtxt(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlRelaxNGFreeValidCtxt", &obj)) return nullptr;
    xmlRelaxNGValidCtxtPtr ctxt;
    if (!ostrel_unwrapAs(obj, "xmlRelaxNGFreeValidCtxt", 1, &ctxt)) return nullptr;
    void *current = nullptr;
    if (xmlRelaxNGGetValidErrors(ctxt, nullptr, nullptr, &current) == 0 &&
        isOwn(current, StateKind::Valid)) {
        xmlRelaxNGSetValidErrors(ctxt, nullptr, nullptr, nullptr);
        releaseState(static_cast<pythonValidErrorState *>(current));
    }
    xmlRelaxNGFreeValidCtxt(ctxt);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *ostrel_xmlSchemaSetValidErrors(PyObject *, PyObject *args) {
    void *p;
    PyObject *error, *warning, *arg;
    if (!validSetterArgs(args, "OOO|O:xmlSchemaSetValidErrors", "xmlSchemaSetValidErrors", &p,
                         &error, &warning, &arg))
        return nullptr;
    auto *ctxt = static_cast<xmlSchemaValidCtxtPtr>(p);
    void *current = nullptr;
    if (xmlSchemaGetValidErrors(ctxt, nullptr, nullptr, &current) == -1)
        return PyLong_FromLong(-1);
    // As for RELAX NG: user data of other code stays untouched and the
    // module installs a state of its own.
    auto *state = isOwn(current, StateKind::Valid) ? static_cast<pythonValidErrorState *>(current)
                                                   : newState<pythonValidErrorState>(StateKind::Valid);
    if (state == nullptr) return PyLong_FromLong(-1);
    fillValidState(state, error, warning, arg);
    // The library passes the callbacks on to the contexts linked to this
    // one, which report through the same state.
    xmlSchemaSetValidErrors(ctxt, pythonSchemaValidError, pythonSchemaValidWarning, state);
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlSchemaFreeValidCtxt(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlSchemaFreeValidCtxt", &obj)) return nullptr;
    xmlSchemaValidCtxtPtr ctxt;
    if (!ostrel_unwrapAs(obj, "xmlSchemaFreeValidCtxt", 1, &ctxt)) return nullptr;
    void *current = nullptr;
    if (xmlSchemaGetValidErrors(ctxt, nullptr, nullptr, &current) == 0 &&
        isOwn(current, StateKind::Valid)) {
        // Nothing reports to the state once it is gone, on any linked
        // context either.
        xmlSchemaSetValidErrors(ctxt, nullptr, nullptr, nullptr);
        releaseState(static_cast<pythonValidErrorState *>(current));
    }
    xmlSchemaFreeValidCtxt(ctxt);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *ostrel_xmlTextReaderSetErrorHandler(PyObject *, PyObject *args) {
    PyObject *obj, *function, *arg;
    if (!PyArg_ParseTuple(args, "OOO:xmlTextReaderSetErrorHandler", &obj, &function, &arg))
        return nullptr;
    xmlTextReaderPtr reader;
    if (!ostrel_unwrapAs(obj, "xmlTextReaderSetErrorHandler", 1, &reader)) return nullptr;
    if (reader == nullptr) return PyLong_FromLong(-1);
    xmlTextReaderErrorFunc f = nullptr;
    void *current = nullptr;
    xmlTextReaderGetErrorHandler(reader, &f, &current);
    // A handler that other code installed is never replaced.
    if (current != nullptr && (f != pythonTextReaderErrorFunc || !isOwn(current, StateKind::Reader)))
        return PyLong_FromLong(-1);
    xmlTextReaderSetErrorHandler(reader, nullptr, nullptr);
    if (current != nullptr) releaseState(static_cast<pythonErrorHandlerState *>(current));
    if (function == Py_None) return PyLong_FromLong(1);
    auto *state = newState<pythonErrorHandlerState>(StateKind::Reader);
    if (state == nullptr) return PyLong_FromLong(-1);
    replace(&state->function, function);
    replace(&state->arg, arg);
    xmlTextReaderSetErrorHandler(reader, pythonTextReaderErrorFunc, state);
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlTextReaderGetErrorHandler(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlTextReaderGetErrorHandler", &obj)) return nullptr;
    xmlTextReaderPtr reader;
    if (!ostrel_unwrapAs(obj, "xmlTextReaderGetErrorHandler", 1, &reader)) return nullptr;
    pythonErrorHandlerState *state = reader != nullptr ? readerState(reader) : nullptr;
    if (state == nullptr) return pairOf(nullptr, nullptr);
    return pairOf(state->function, state->arg);
}

PyObject *ostrel_xmlFreeTextReader(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlFreeTextReader", &obj)) return nullptr;
    // Anything but a handle holding a reader is left alone.
    if (!PyCapsule_CheckExact(obj)) Py_RETURN_NONE;
    xmlTextReaderPtr reader;
    if (!ostrel_unwrapAs(obj, "xmlFreeTextReader", 1, &reader)) return nullptr;
    if (reader == nullptr) Py_RETURN_NONE;
    if (pythonErrorHandlerState *state = readerState(reader)) {
        // The reader may still report while it is freed: not to a state
        // that is gone.
        xmlTextReaderSetErrorHandler(reader, nullptr, nullptr);
        releaseState(state);
    }
    xmlFreeTextReader(reader);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

}  // extern "C"
