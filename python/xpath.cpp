// XPath extension functions written in Python, XPath variables set from
// Python values, and the Python entity loader.
#include "python/bridges_internal.h"

#include <cstring>

namespace {

// ---- the function registry ---------------------------------------------------

// One registration: a function of one XPath context, keyed by name and
// namespace URI (copies of the library's allocator); the context is only
// compared, never followed, since it may be gone.
struct PythonXPathFunction {
    xmlXPathContextPtr context;
    xmlChar *name;
    xmlChar *uri;
    PyObject *callable;
};

constexpr int kRegistryGrowth = 10;

struct Registry {
    PythonXPathFunction *entries = nullptr;
    int count = 0;
    int capacity = kRegistryGrowth;
    bool initialised = false;
};
Registry registry;

PythonXPathFunction *findEntry(const void *context, const xmlChar *name, const xmlChar *uri) {
    for (int i = 0; i < registry.count; ++i) {
        PythonXPathFunction &e = registry.entries[i];
        if (e.context == context && xmlStrEqual(e.name, name) && xmlStrEqual(e.uri, uri))
            return &e;
    }
    return nullptr;
}

// Pops and frees n arguments of a call that will not run.
void dropArguments(xmlXPathParserContextPtr ctxt, int n) {
    for (int i = 0; i < n; ++i) {
        xmlXPathObjectPtr value = valuePop(ctxt);
        if (value == nullptr) break;
        xmlXPathFreeObject(value);
    }
}

// ---- the entity loader -------------------------------------------------------

struct LoaderState {
    PyObject *loader = nullptr;
    xmlExternalEntityLoader saved = nullptr;
    bool savedSet = false;
};
LoaderState entityLoader;

xmlParserInputPtr librarysAnswer(const char *url, const char *id, xmlParserCtxtPtr ctxt) {
    if (entityLoader.saved == nullptr) return nullptr;
    return entityLoader.saved(url, id, ctxt);
}

// A stream over a Python object with a read method; NULL when none could be
// made (obj then still the caller's).
xmlParserInputPtr streamOver(PyObject *obj, const char *url, xmlParserCtxtPtr ctxt) {
    xmlParserInputBufferPtr buffer = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) return nullptr;
    void *bridge = ostrel_newFileBridge(obj);
    if (bridge == nullptr) {
        PyErr_Clear();
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    buffer->context = bridge;
    buffer->readcallback = xmlPythonFileReadRaw;
    buffer->closecallback = xmlPythonFileCloseRaw;
    xmlParserInputPtr stream = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (stream == nullptr) {
        // Nothing was read from the object: it is dropped, not closed.
        buffer->closecallback = nullptr;
        buffer->context = nullptr;
        xmlFreeParserInputBuffer(buffer);
        xmlFree(bridge);
        return nullptr;
    }
    if (url != nullptr) {
        char *name = asChars(xmlStrdup(asXml(url)));
        if (name != nullptr) {
            xmlFree(const_cast<char *>(stream->filename));
            stream->filename = name;
        }
        char *directory = xmlParserGetDirectory(url);
        if (directory != nullptr) {
            xmlFree(const_cast<char *>(stream->directory));
            stream->directory = directory;
        }
    }
    return stream;
}

}  // namespace

void ostrel_releaseXPathRegistry() {
    // Emptied first: dropping a callable may run Python code that registers
    // again.
    PythonXPathFunction *entries = registry.entries;
    int count = registry.count;
    registry.entries = nullptr;
    registry.count = 0;
    registry.initialised = false;
    for (int i = 0; i < count; ++i) {
        xmlFree(entries[i].name);
        xmlFree(entries[i].uri);
    }
    for (int i = 0; i < count; ++i) Py_XDECREF(entries[i].callable);
    xmlFree(entries);
}

extern "C" {

xmlXPathFunction pythonXPathFuncLookup(void *data, const xmlChar *name, const xmlChar *uri) {
    return findEntry(data, name, uri) != nullptr ? ostrel_xmlXPathFuncCallback : nullptr;
}

void ostrel_xmlXPathFuncCallback(xmlXPathParserContextPtr ctxt, int nargs) {
    if (ctxt == nullptr || ctxt->context == nullptr) return;
    if (nargs < 0) nargs = 0;
    xmlXPathContextPtr xctxt = ctxt->context;
    // The function of this very context: another context's registration
    // of the same name is another function.
    PythonXPathFunction *entry = findEntry(xctxt, xctxt->function, xctxt->functionURI);
    if (entry == nullptr) {
        dropArguments(ctxt, nargs);
        xmlXPathErr(ctxt, XPATH_UNKNOWN_FUNC_ERROR);
        return;
    }
    if (ostrel_pendingError()) {
        // Python is not called again; the evaluation fails.
        dropArguments(ctxt, nargs);
        valuePush(ctxt, nullptr);
        return;
    }
    // Held for the call: the function may register more, which moves the
    // registry, or release it.
    PyObject *callable = Py_NewRef(entry->callable);
    PyObject *tuple = PyTuple_New(nargs + 1);
    if (tuple == nullptr) {
        Py_DECREF(callable);
        dropArguments(ctxt, nargs);
        valuePush(ctxt, nullptr);
        return;
    }
    PyObject *handle = ostrel_xmlXPathParserContextPtrWrap(ctxt);
    if (handle == nullptr) {
        Py_DECREF(callable);
        Py_DECREF(tuple);
        dropArguments(ctxt, nargs);
        valuePush(ctxt, nullptr);
        return;
    }
    PyTuple_SET_ITEM(tuple, 0, handle);
    bool failed = false;
    for (int i = nargs; i >= 1; --i) {
        PyObject *value = failed ? nullptr : ostrel_xmlXPathObjectPtrWrap(valuePop(ctxt));
        if (failed) {
            // The conversion failed: the remaining arguments only go.
            xmlXPathObjectPtr rest = valuePop(ctxt);
            if (rest != nullptr) xmlXPathFreeObject(rest);
        }
        if (value == nullptr) {
            failed = true;
            value = Py_NewRef(Py_None);
        }
        PyTuple_SET_ITEM(tuple, i, value);
    }
    PyObject *result = failed ? nullptr : PyObject_CallObject(callable, tuple);
    Py_DECREF(tuple);
    Py_DECREF(callable);
    xmlXPathObjectPtr converted = ostrel_xmlXPathObjectPtrConvert(result);
    Py_XDECREF(result);
    // NULL (the call raised, or the result has no XPath form) fails the
    // evaluation.
    valuePush(ctxt, converted);
}

// ---- entity loader -----------------------------------------------------------

xmlParserInputPtr pythonEntityLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt) {
    if (entityLoader.loader != nullptr && !ostrel_pendingError()) {
        PyObject *handle = ostrel_xmlParserCtxtPtrWrap(ctxt);
        PyObject *obj = nullptr;
        if (handle != nullptr) {
            PyObject *loader = Py_NewRef(entityLoader.loader);
            obj = PyObject_CallFunction(loader, "(zzO)", url, id, handle);
            Py_DECREF(loader);
            Py_DECREF(handle);
        }
        if (obj != nullptr) {
            if (PyObject_HasAttrString(obj, "read")) {
                xmlParserInputPtr stream = streamOver(obj, url, ctxt);
                if (stream != nullptr) return stream;
            }
            Py_DECREF(obj);
        }
    }
    // Declined, failed, or raised (the exception stays for the method).
    return librarysAnswer(url, id, ctxt);
}

// ---- methods -----------------------------------------------------------------

PyObject *ostrel_xmlRegisterXPathFunction(PyObject *, PyObject *args) {
    PyObject *ctxtObj, *callable;
    const char *name, *uri;
    if (!PyArg_ParseTuple(args, "OszO:registerXPathFunction", &ctxtObj, &name, &uri, &callable))
        return nullptr;
    xmlXPathContext *ctxt;
    if (!ostrel_unwrapAs(ctxtObj, "registerXPathFunction", 1, &ctxt)) return nullptr;
    if (!registry.initialised) {
        auto *entries = static_cast<PythonXPathFunction *>(
            xmlMalloc(static_cast<std::size_t>(registry.capacity) * sizeof(PythonXPathFunction)));
        if (entries == nullptr) return PyLong_FromLong(-1);
        std::memset(entries, 0, static_cast<std::size_t>(registry.capacity) * sizeof(*entries));
        registry.entries = entries;
        registry.initialised = true;
    }
    xmlXPathRegisterFuncLookup(ctxt, pythonXPathFuncLookup, ctxt);
    if (PythonXPathFunction *entry = findEntry(ctxt, asXml(name), asXml(uri))) {
        PyObject *old = entry->callable;
        entry->callable = Py_NewRef(callable);
        Py_XDECREF(old);
        return PyLong_FromLong(1);
    }
    if (registry.count == registry.capacity) {
        int capacity = registry.capacity + kRegistryGrowth;
        auto *grown = static_cast<PythonXPathFunction *>(xmlRealloc(
            registry.entries, static_cast<std::size_t>(capacity) * sizeof(PythonXPathFunction)));
        if (grown == nullptr) return PyLong_FromLong(-1);
        registry.entries = grown;
        registry.capacity = capacity;
    }
    xmlChar *nameCopy = xmlStrdup(asXml(name));
    xmlChar *uriCopy = uri != nullptr ? xmlStrdup(asXml(uri)) : nullptr;
    if (nameCopy == nullptr || (uri != nullptr && uriCopy == nullptr)) {
        xmlFree(nameCopy);
        xmlFree(uriCopy);
        return PyLong_FromLong(-1);
    }
    registry.entries[registry.count++] = {ctxt, nameCopy, uriCopy, Py_NewRef(callable)};
    return PyLong_FromLong(1);
}

PyObject *ostrel_xmlXPathRegisterVariable(PyObject *, PyObject *args) {
    PyObject *ctxtObj, *value;
    const char *name, *uri;
    if (!PyArg_ParseTuple(args, "OszO:xpathRegisterVariable", &ctxtObj, &name, &uri, &value))
        return nullptr;
    xmlXPathContext *ctxt;
    if (!ostrel_unwrapAs(ctxtObj, "xpathRegisterVariable", 1, &ctxt)) return nullptr;
    xmlXPathObjectPtr converted = ostrel_xmlXPathObjectPtrConvert(value);
    // A value that could not be read (an integer out of range) raises and
    // leaves the variable as it was, rather than removing it.
    if (ostrel_pendingError()) {
        if (converted != nullptr) xmlXPathFreeObject(converted);
        return nullptr;
    }
    int ret = xmlXPathRegisterVariableNS(ctxt, asXml(name), asXml(uri), converted);
    if (ostrel_pendingError()) return nullptr;
    return PyLong_FromLong(ret);
}

PyObject *ostrel_xmlSetEntityLoader(PyObject *, PyObject *args) {
    PyObject *loader;
    if (!PyArg_ParseTuple(args, "O:ostrel_xmlSetEntityLoader", &loader)) return nullptr;
    if (!PyCallable_Check(loader)) {
        PyErr_SetString(PyExc_ValueError, "entity loader is not callable");
        return nullptr;
    }
    if (!entityLoader.savedSet) {
        entityLoader.saved = xmlGetExternalEntityLoader();
        entityLoader.savedSet = true;
    }
    PyObject *old = entityLoader.loader;
    entityLoader.loader = Py_NewRef(loader);
    Py_XDECREF(old);
    xmlSetExternalEntityLoader(pythonEntityLoader);
    return PyLong_FromLong(0);
}

}  // extern "C"
