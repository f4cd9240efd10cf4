// The SAX event bridge and the glue methods that parse with it.
#include "python/sax_internal.h"

#include "python/errors_internal.h"
#include "python/pointer_map_internal.h"

#include <cstring>

namespace {

// The version of the document the parser keeps the declared entities of a
// parse without tree in.
constexpr char kCompatVersion[] = "SAX compatibility mode document";

// ---- the side table ------------------------------------------------------------

// What the module knows of a context made with a Python handler object:
// the object (compared, never followed while it is not held) and whether
// the context holds its reference now.
struct SaxEntry {
    PyObject *handler;
    bool held;
};
PointerMap<SaxEntry> saxContexts;

SaxEntry *entryWhere(PyObject *handler, bool held) {
    const void *key = saxContexts.findIf(
        [&](const void *, SaxEntry &e) { return e.handler == handler && e.held == held; });
    return key != nullptr ? saxContexts.find(key) : nullptr;
}

// The end of a document drops the reference of a context with this
// handler that holds one. (Two contexts sharing one handler object are not
// told apart: each of them still drops what it took exactly once.)
void dropAtEnd(PyObject *handler) {
    SaxEntry *e = entryWhere(handler, true);
    if (e == nullptr) return;
    e->held = false;
    Py_DECREF(handler);
}

// A document starts on a context that let its reference go at the end of
// the last one: the context was reset and holds the object again. While a
// context with this object holds its reference, that one is taken to be
// the one starting.
void takeAtStart(PyObject *handler) {
    if (entryWhere(handler, true) != nullptr) return;
    SaxEntry *e = entryWhere(handler, false);
    if (e == nullptr) return;
    e->held = true;
    Py_INCREF(handler);
}

// Records that ctxt holds the caller's new reference to handler; false
// (nothing recorded) when the table cannot grow.
bool track(xmlParserCtxtPtr ctxt, PyObject *handler) {
    // An entry at this address belongs to a context freed elsewhere.
    ostrel_saxForget(ctxt);
    return saxContexts.put(ctxt, SaxEntry{handler, true});
}

// ---- calling the handler object ----------------------------------------------

// The handler object of a callback, NULL when Python must not be called now
// (an exception of an earlier call is still pending).
PyObject *handlerOf(void *ctx) {
    if (ctx == nullptr || ostrel_pendingError()) return nullptr;
    return static_cast<PyObject *>(ctx);
}

// The attribute names the bridge asks for, interned once and kept for the
// life of the process; a new reference (NULL with an exception set).
PyObject *nameObject(const char *name) {
    static PointerMap<PyObject *> names;
    if (PyObject **known = names.find(name)) return Py_NewRef(*known);
    PyObject *str = PyUnicode_InternFromString(name);
    // A name the table cannot take is made again next time.
    if (str != nullptr && names.put(name, str)) Py_INCREF(str);
    return str;
}

// The handler's method for a slot: its own, else the fallback, else none.
// Asking is looking up: an attribute that cannot be read counts as absent.
struct Method {
    PyObject *fn = nullptr;
    const char *name = nullptr;
    Method() = default;
    Method(const Method &) = delete;
    Method &operator=(const Method &) = delete;
    ~Method() { Py_XDECREF(fn); }
    explicit operator bool() const { return fn != nullptr; }
};

bool lookUp(PyObject *handler, const char *name, Method &out) {
    PyObject *key = nameObject(name);
    if (key == nullptr) {
        PyErr_Clear();
        return false;
    }
    out.fn = PyObject_GetAttr(handler, key);
    Py_DECREF(key);
    if (out.fn == nullptr) {
        PyErr_Clear();
        return false;
    }
    out.name = name;
    return true;
}

void methodFor(PyObject *handler, Method &out, const char *method, const char *fallback = nullptr) {
    if (!lookUp(handler, method, out) && fallback != nullptr) lookUp(handler, fallback, out);
}

// Calls the method with the arguments built from format (a tuple format);
// the result is dropped, an exception printed and cleared.
void invoke(const Method &method, const char *format, ...) {
    va_list va;
    va_start(va, format);
    PyObject *args = Py_VaBuildValue(format, va);
    va_end(va);
    if (args == nullptr) {
        ostrel_printException();
        return;
    }
    PyObject *result = PyObject_Call(method.fn, args, nullptr);
    Py_DECREF(args);
    if (result == nullptr)
        ostrel_printException();
    else
        Py_DECREF(result);
}

// The same with arguments already made (new references, passed on without
// a tuple: the events every document has go this way). A NULL argument is a
// conversion that failed, whose exception is printed instead.
template <std::size_t N>
void invokeWith(const Method &method, PyObject *const (&args)[N]) {
    bool made = true;
    for (PyObject *a : args) made = made && a != nullptr;
    PyObject *result = made ? PyObject_Vectorcall(method.fn, args, N, nullptr) : nullptr;
    for (PyObject *a : args) Py_XDECREF(a);
    if (result == nullptr)
        ostrel_printException();
    else
        Py_DECREF(result);
}

// A name or text of the parser as str; None for NULL.
PyObject *strOf(const xmlChar *s) {
    return s != nullptr ? PyUnicode_FromString(asChars(s)) : Py_NewRef(Py_None);
}

PyObject *strOf(const xmlChar *s, int len) {
    if (s == nullptr) return Py_NewRef(Py_None);
    return PyUnicode_DecodeUTF8(asChars(s), len > 0 ? len : 0, "strict");
}

// "s#" takes the interpreter's size type.
Py_ssize_t sizeOf(int len) { return len > 0 ? static_cast<Py_ssize_t>(len) : 0; }

// The attribute array of a start tag as a dict; NULL (exception set) when
// a name or value does not convert.
PyObject *attributeDict(const xmlChar **atts) {
    PyObject *dict = PyDict_New();
    if (dict == nullptr || atts == nullptr) return dict;
    for (const xmlChar **p = atts; p[0] != nullptr; p += 2) {
        PyObject *name = PyUnicode_FromString(asChars(p[0]));
        PyObject *value = p[1] != nullptr ? PyUnicode_FromString(asChars(p[1])) : Py_NewRef(Py_None);
        int rc = name != nullptr && value != nullptr ? PyDict_SetItem(dict, name, value) : -1;
        Py_XDECREF(name);
        Py_XDECREF(value);
        if (rc < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

// The enumeration of an attribute declaration as a list of its names.
PyObject *enumerationList(xmlEnumerationPtr tree) {
    PyObject *list = PyList_New(0);
    for (xmlEnumerationPtr e = tree; list != nullptr && e != nullptr; e = e->next) {
        PyObject *name = ostrel_xmlCharPtrConstWrap(e->name);
        if (name == nullptr || PyList_Append(list, name) < 0) {
            Py_XDECREF(name);
            Py_CLEAR(list);
            break;
        }
        Py_DECREF(name);
    }
    return list;
}

// Warnings and errors: the message formatted into 1024 bytes.
constexpr std::size_t kSaxMessageSize = 1024;

void report(void *ctx, const char *method, const char *format, va_list args) {
    PyObject *handler = handlerOf(ctx);
    if (handler == nullptr) return;
    Method fn;
    methodFor(handler, fn, method);
    if (!fn) return;
    char buffer[kSaxMessageSize];
    ostrel_formatMessage(buffer, sizeof buffer, format, args);
    PyObject *message = ostrel_messageToStr(buffer);
    if (message == nullptr) {
        ostrel_printException();
        return;
    }
    invoke(fn, "(O)", message);
    Py_DECREF(message);
}

}  // namespace

// ---- the callbacks -------------------------------------------------------------

extern "C" {

static void pythonInternalSubset(void *ctx, const xmlChar *name, const xmlChar *externalId,
                                 const xmlChar *systemId) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "internalSubset");
    if (!fn) return;
    invoke(fn, "(sss)", asChars(name), asChars(externalId), asChars(systemId));
}

static void pythonExternalSubset(void *ctx, const xmlChar *name, const xmlChar *externalId,
                                 const xmlChar *systemId) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "externalSubset");
    if (!fn) return;
    invoke(fn, "(sss)", asChars(name), asChars(externalId), asChars(systemId));
}

static void pythonEntityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                             const xmlChar *systemId, xmlChar *content) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "entityDecl");
    if (!fn) return;
    invoke(fn, "(sisss)", asChars(name), type, asChars(publicId), asChars(systemId),
           asChars(content));
}

static void pythonNotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                               const xmlChar *systemId) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "notationDecl");
    if (!fn) return;
    invoke(fn, "(sss)", asChars(name), asChars(publicId), asChars(systemId));
}

static void pythonAttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *name, int type,
                                int def, const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    // The enumeration is the callback's: it goes once converted, whatever
    // the handler does with the event.
    PyObject *h = handlerOf(ctx);
    Method fn;
    if (h != nullptr) methodFor(h, fn, "attributeDecl");
    if (fn) {
        PyObject *names = enumerationList(tree);
        if (names == nullptr) {
            ostrel_printException();
        } else {
            invoke(fn, "(ssiisO)", asChars(elem), asChars(name), type, def,
                   asChars(defaultValue), names);
            Py_DECREF(names);
        }
    }
    xmlFreeEnumeration(tree);
}

static void pythonElementDecl(void *ctx, const xmlChar *name, int type, xmlElementContentPtr) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "elementDecl");
    if (!fn) return;
    // Content models have no Python form: the handler gets None for them.
    PySys_WriteStdout("pythonElementDecl: xmlElementContentPtr wrapper missing !\n");
    invoke(fn, "(siO)", asChars(name), type, Py_None);
}

static void pythonUnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                     const xmlChar *systemId, const xmlChar *notationName) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "unparsedEntityDecl");
    if (!fn) return;
    invoke(fn, "(ssss)", asChars(name), asChars(publicId), asChars(systemId),
           asChars(notationName));
}

static void pythonStartDocument(void *ctx) {
    if (ctx == nullptr) return;
    takeAtStart(static_cast<PyObject *>(ctx));
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "startDocument");
    if (!fn) return;
    invoke(fn, "()");
}

static void pythonEndDocument(void *ctx) {
    if (ctx == nullptr) return;
    PyObject *h = handlerOf(ctx);
    if (h != nullptr) {
        Method fn;
        methodFor(h, fn, "endDocument");
        if (fn) invoke(fn, "()");
    }
    // The context's reference goes last: the call above may need the
    // object alive.
    dropAtEnd(static_cast<PyObject *>(ctx));
}

static void pythonStartElement(void *ctx, const xmlChar *name, const xmlChar **atts) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "startElement", "start");
    if (!fn) return;
    // startElement tells "no attribute array" (None) from an empty one;
    // start always gets a dict.
    PyObject *attrs = atts == nullptr && fn.name[5] == 'E' ? Py_NewRef(Py_None) : attributeDict(atts);
    if (attrs == nullptr) {
        ostrel_printException();
        return;
    }
    invokeWith(fn, {strOf(name), attrs});
}

static void pythonEndElement(void *ctx, const xmlChar *name) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "endElement", "end");
    if (fn) invokeWith(fn, {strOf(name)});
}

static void pythonReference(void *ctx, const xmlChar *name) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "reference");
    if (!fn) return;
    invoke(fn, "(s)", asChars(name));
}

static void pythonCharacters(void *ctx, const xmlChar *ch, int len) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "characters", "data");
    if (fn) invokeWith(fn, {strOf(ch, len)});
}

static void pythonIgnorableWhitespace(void *ctx, const xmlChar *ch, int len) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "ignorableWhitespace", "data");
    if (fn) invoke(fn, "(s#)", asChars(ch), sizeOf(len));
}

static void pythonProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "processingInstruction");
    if (!fn) return;
    invoke(fn, "(ss)", asChars(target), asChars(data));
}

static void pythonComment(void *ctx, const xmlChar *value) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "comment");
    if (!fn) return;
    invoke(fn, "(s)", asChars(value));
}

static void pythonWarning(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    report(ctx, "warning", msg, args);
    va_end(args);
}

static void pythonError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    report(ctx, "error", msg, args);
    va_end(args);
}

static void pythonFatalError(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    report(ctx, "fatalError", msg, args);
    va_end(args);
}

static void pythonCdataBlock(void *ctx, const xmlChar *value, int len) {
    PyObject *h = handlerOf(ctx);
    if (h == nullptr) return;
    Method fn;
    methodFor(h, fn, "cdataBlock", "cdata");
    if (fn) invoke(fn, "(s#)", asChars(value), sizeOf(len));
}

}  // extern "C"

namespace {

// The older layout (marker 1): the parser takes its first 28 words and
// delivers element events with attribute arrays.
xmlSAXHandler saxBridgeHandler = {
    pythonInternalSubset,         // 0
    nullptr,                      // isStandalone
    nullptr,                      // hasInternalSubset
    nullptr,                      // hasExternalSubset
    nullptr,                      // resolveEntity
    nullptr,                      // 5 getEntity
    pythonEntityDecl,
    pythonNotationDecl,
    pythonAttributeDecl,
    pythonElementDecl,
    pythonUnparsedEntityDecl,     // 10
    nullptr,                      // setDocumentLocator
    pythonStartDocument,
    pythonEndDocument,
    pythonStartElement,
    pythonEndElement,             // 15
    pythonReference,
    pythonCharacters,
    pythonIgnorableWhitespace,
    pythonProcessingInstruction,
    pythonComment,                // 20
    pythonWarning,
    pythonError,
    pythonFatalError,
    nullptr,                      // getParameterEntity
    pythonCdataBlock,             // 25
    pythonExternalSubset,
    1,                            // initialized: the older layout
    nullptr,                      // _private
    nullptr,                      // startElementNs
    nullptr,                      // 30 endElementNs
    nullptr,                      // serror
};

// The bytes of a chunk argument that the library may read: never more
// than the str holds, whatever size the caller gave.
int chunkSize(const char *chunk, int size) {
    if (chunk == nullptr || size <= 0) return 0;
    std::size_t len = std::strlen(chunk);
    return len < static_cast<std::size_t>(size) ? static_cast<int>(len) : size;
}

// Takes a reference for a new context on handler; NULL, with the reference
// given back, when no context was made or it cannot be tracked.
PyObject *tracked(xmlParserCtxtPtr ctxt, PyObject *handler) {
    if (ctxt == nullptr) {
        Py_DECREF(handler);
        if (ostrel_pendingError()) return nullptr;
        Py_RETURN_NONE;
    }
    if (!track(ctxt, handler)) {
        xmlFreeParserCtxt(ctxt);
        Py_DECREF(handler);
        return PyErr_NoMemory();
    }
    PyObject *ret = ostrel_xmlParserCtxtPtrWrap(ctxt);
    if (ret == nullptr) {
        ostrel_releaseParserCtxt(ctxt);
        xmlFreeParserCtxt(ctxt);
    }
    return ret;
}

}  // namespace

bool ostrel_isSaxHandlerObject(const void *handler) {
    return handler != nullptr &&
           saxContexts.findIf([&](const void *, SaxEntry &e) { return e.handler == handler; }) !=
               nullptr;
}

xmlParserCtxtPtr ostrel_saxContextOf(const void *handler, bool (*hasState)(xmlParserCtxtPtr)) {
    if (handler == nullptr) return nullptr;
    xmlErrorPtr last = xmlGetLastError();
    if (last != nullptr && last->ctxt != nullptr) {
        auto *ctxt = static_cast<xmlParserCtxtPtr>(last->ctxt);
        SaxEntry *e = saxContexts.find(ctxt);
        if (e != nullptr && e->handler == handler && hasState(ctxt)) return ctxt;
    }
    const void *key = saxContexts.findIf([&](const void *k, SaxEntry &e) {
        return e.handler == handler && hasState(static_cast<xmlParserCtxtPtr>(const_cast<void *>(k)));
    });
    return static_cast<xmlParserCtxtPtr>(const_cast<void *>(key));
}

bool ostrel_saxOwnReporters(xmlParserCtxtPtr ctxt, warningSAXFunc *warning, errorSAXFunc *error) {
    if (saxContexts.find(ctxt) == nullptr) return false;
    *warning = saxBridgeHandler.warning;
    *error = saxBridgeHandler.error;
    return true;
}

void ostrel_saxForget(xmlParserCtxtPtr ctxt) {
    SaxEntry entry;
    if (!saxContexts.erase(ctxt, &entry)) return;
    if (entry.held) Py_DECREF(entry.handler);
}

void ostrel_saxRelease(xmlParserCtxtPtr ctxt) {
    if (saxContexts.find(ctxt) == nullptr) return;
    // A parse that builds no tree keeps the entities it declares in a
    // document of the parser's own, which the push parser leaves in the
    // context. The bridge builds no document, so that one is nobody's.
    xmlDocPtr doc = ctxt->myDoc;
    if (doc != nullptr && xmlStrEqual(doc->version, asXml(kCompatVersion))) {
        ctxt->myDoc = nullptr;
        xmlFreeDoc(doc);
    }
    ostrel_saxForget(ctxt);
}

void ostrel_saxRearm(xmlParserCtxtPtr ctxt) {
    SaxEntry *e = saxContexts.find(ctxt);
    if (e == nullptr || e->held) return;
    e->held = true;
    Py_INCREF(e->handler);
}

// ---- methods -------------------------------------------------------------------

extern "C" {

PyObject *ostrel_xmlCreatePushParser(PyObject *, PyObject *args) {
    PyObject *handler;
    const char *chunk, *uri;
    int size;
    if (!PyArg_ParseTuple(args, "Oziz:xmlCreatePushParser", &handler, &chunk, &size, &uri))
        return nullptr;
    size = chunkSize(chunk, size);
    if (handler == Py_None) {
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, chunk, size, uri);
        if (ostrel_pendingError()) {
            xmlFreeParserCtxt(ctxt);
            return nullptr;
        }
        return ostrel_xmlParserCtxtPtrWrap(ctxt);
    }
    Py_INCREF(handler);
    return tracked(xmlCreatePushParserCtxt(&saxBridgeHandler, handler, chunk, size, uri), handler);
}

PyObject *ostrel_htmlCreatePushParser(PyObject *, PyObject *args) {
    PyObject *handler;
    const char *chunk, *uri;
    int size;
    if (!PyArg_ParseTuple(args, "Oziz:htmlCreatePushParser", &handler, &chunk, &size, &uri))
        return nullptr;
    size = chunkSize(chunk, size);
    if (handler == Py_None) {
        htmlParserCtxtPtr ctxt =
            htmlCreatePushParserCtxt(nullptr, nullptr, chunk, size, uri, XML_CHAR_ENCODING_NONE);
        if (ostrel_pendingError()) {
            htmlFreeParserCtxt(ctxt);
            return nullptr;
        }
        return ostrel_xmlParserCtxtPtrWrap(ctxt);
    }
    Py_INCREF(handler);
    return tracked(htmlCreatePushParserCtxt(&saxBridgeHandler, handler, chunk, size, uri,
                                            XML_CHAR_ENCODING_NONE),
                   handler);
}

PyObject *ostrel_xmlSAXParseFile(PyObject *, PyObject *args) {
    PyObject *handler;
    const char *uri;
    int recover;
    if (!PyArg_ParseTuple(args, "Osi:xmlSAXParseFile", &handler, &uri, &recover)) return nullptr;
    // recover is taken and not passed on: the file is read with options 0.
    (void)recover;
    if (handler == Py_None) Py_RETURN_NONE;
    Py_INCREF(handler);
    xmlParserCtxtPtr ctxt = xmlNewSAXParserCtxt(&saxBridgeHandler, handler);
    if (ctxt == nullptr || !track(ctxt, handler)) {
        xmlFreeParserCtxt(ctxt);
        Py_DECREF(handler);
        if (ostrel_pendingError()) return nullptr;
        return PyErr_NoMemory();
    }
    // The handler got the events; a document, if any, is nobody's.
    xmlFreeDoc(xmlCtxtReadFile(ctxt, uri, nullptr, 0));
    ostrel_releaseParserCtxt(ctxt);
    xmlFreeParserCtxt(ctxt);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *ostrel_htmlSAXParseFile(PyObject *, PyObject *args) {
    PyObject *handler;
    const char *uri, *encoding;
    if (!PyArg_ParseTuple(args, "Osz:htmlSAXParseFile", &handler, &uri, &encoding)) return nullptr;
    if (handler == Py_None) Py_RETURN_NONE;
    Py_INCREF(handler);
    htmlParserCtxtPtr ctxt = htmlNewSAXParserCtxt(&saxBridgeHandler, handler);
    if (ctxt == nullptr || !track(ctxt, handler)) {
        htmlFreeParserCtxt(ctxt);
        Py_DECREF(handler);
        if (ostrel_pendingError()) return nullptr;
        return PyErr_NoMemory();
    }
    xmlFreeDoc(htmlCtxtReadFile(ctxt, uri, encoding, 0));
    ostrel_releaseParserCtxt(ctxt);
    htmlFreeParserCtxt(ctxt);
    if (ostrel_pendingError()) return nullptr;
    Py_RETURN_NONE;
}

}  // extern "C"
