// Handles, scalar and string conversions, XPath values and borrowed streams.
#include "python/types_internal.h"

#include "core/chars_internal.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// What a cleared handle holds: an address no library record can have.
void *clearedMark() { return static_cast<void *>(Py_None); }

PyObject *newHandle(void *record, const char *typeName) {
    if (record == nullptr) Py_RETURN_NONE;
    return PyCapsule_New(record, typeName, nullptr);
}

PyObject *stringOrNone(const char *str) {
    if (str == nullptr) Py_RETURN_NONE;
    return PyUnicode_FromString(str);
}

// Frees a namespace node that XPath copied for a result, when its handle
// goes away.
extern "C" void pythonNsCapsuleDestructor(PyObject *capsule) {
    void *ns = PyCapsule_GetPointer(capsule, "xmlNsPtr");
    if (ns == nullptr) {
        // A capsule of another name never gets this destructor; keep the
        // interpreter's state as it was.
        PyErr_Clear();
        return;
    }
    if (ns == clearedMark()) return;
    xmlXPathNodeSetFreeNs(static_cast<xmlNsPtr>(ns));
}

// Reads the record pointer of a list item for a node set: a handle, or an
// object that keeps one in _o (the Python classes over the module do).
// NULL for anything else; never raises.
void *nodeOfItem(PyObject *item) {
    if (PyCapsule_CheckExact(item)) {
        void *p = PyCapsule_GetPointer(item, PyCapsule_GetName(item));
        if (p == nullptr) PyErr_Clear();
        return p == clearedMark() ? nullptr : p;
    }
    if (!PyObject_HasAttrString(item, "_o") || !PyObject_HasAttrString(item, "get_doc"))
        return nullptr;
    PyObject *inner = PyObject_GetAttrString(item, "_o");
    if (inner == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    void *p = nullptr;
    if (PyCapsule_CheckExact(inner)) {
        p = PyCapsule_GetPointer(inner, PyCapsule_GetName(inner));
        if (p == nullptr) PyErr_Clear();
        if (p == clearedMark()) p = nullptr;
    }
    Py_DECREF(inner);
    return p;
}

PyObject *nodeSetToList(xmlNodeSetPtr set, bool namespacesOwned) {
    PyObject *list = PyList_New(0);
    if (list == nullptr || set == nullptr || set->nodes == nullptr) return list;
    // The count is read at each step: converting changes nothing but the
    // namespace slots.
    for (int i = 0; i < set->count; ++i) {
        xmlNodePtr node = set->nodes[i];
        PyObject *handle;
        if (namespacesOwned && node != nullptr && node->type == XML_NAMESPACE_DECL) {
            handle = PyCapsule_New(node, "xmlNsPtr", pythonNsCapsuleDestructor);
            // The handle owns the copy now: freeing the set must not.
            if (handle != nullptr) set->nodes[i] = nullptr;
        } else {
            handle = ostrel_xmlNodePtrWrap(node);
        }
        if (handle == nullptr || PyList_Append(list, handle) < 0) {
            Py_XDECREF(handle);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(handle);
    }
    return list;
}

}  // namespace

#define OSTREL_DEFINE_WRAP(type) \
    PyObject *ostrel_##type##Wrap(type record) { return newHandle(record, #type); }
OSTREL_HANDLE_TYPES(OSTREL_DEFINE_WRAP)
#undef OSTREL_DEFINE_WRAP

bool ostrel_unwrap(PyObject *arg, const char *method, int position, void **out) {
    *out = nullptr;
    if (arg == nullptr || arg == Py_None) return true;
    if (!PyCapsule_CheckExact(arg)) {
        PyErr_Format(PyExc_TypeError, "%s() argument %d must be a handle or None, not %.200s",
                     method, position, Py_TYPE(arg)->tp_name);
        return false;
    }
    void *p = PyCapsule_GetPointer(arg, PyCapsule_GetName(arg));
    if (p == nullptr) return false;
    *out = p == clearedMark() ? nullptr : p;
    return true;
}

int ostrel_incompleteUtf8Tail(const unsigned char *data, std::size_t size) {
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        unsigned char b = data[size - back];
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        int need = ostrel2::chars::utf8SequenceLength(b);
        return need > static_cast<int>(back) ? static_cast<int>(back) : 0;
    }
    return 0;
}

void ostrel_clearHandle(PyObject *handle) {
    if (handle == nullptr || !PyCapsule_CheckExact(handle)) return;
    // A cleared handle owns nothing, whatever it held.
    PyCapsule_SetDestructor(handle, nullptr);
    PyCapsule_SetPointer(handle, clearedMark());
}

PyObject *ostrel_intWrap(int value) { return PyLong_FromLong(value); }
PyObject *ostrel_longWrap(long value) { return PyLong_FromLong(value); }
PyObject *ostrel_doubleWrap(double value) { return PyFloat_FromDouble(value); }

PyObject *ostrel_xmlCharPtrWrap(xmlChar *str) {
    PyObject *ret = stringOrNone(asChars(str));
    xmlFree(str);
    return ret;
}

PyObject *ostrel_charPtrWrap(char *str) {
    PyObject *ret = stringOrNone(str);
    xmlFree(str);
    return ret;
}

PyObject *ostrel_xmlCharPtrConstWrap(const xmlChar *str) { return stringOrNone(asChars(str)); }
PyObject *ostrel_charPtrConstWrap(const char *str) { return stringOrNone(str); }
PyObject *ostrel_constxmlCharPtrWrap(const xmlChar *str) { return stringOrNone(asChars(str)); }
PyObject *ostrel_constcharPtrWrap(const char *str) { return stringOrNone(str); }

PyObject *ostrel_xmlXPathObjectPtrWrap(xmlXPathObjectPtr object) {
    if (object == nullptr) Py_RETURN_NONE;
    PyObject *ret;
    switch (object->type) {
    case XPATH_NODESET:
        ret = nodeSetToList(object->nodeSet, true);
        break;
    case XPATH_BOOLEAN:
        ret = PyLong_FromLong(object->boolValue != 0);
        break;
    case XPATH_NUMBER:
        ret = PyFloat_FromDouble(object->numberValue);
        break;
    case XPATH_STRING:
        ret = stringOrNone(asChars(object->stringValue));
        break;
    case XPATH_XSLT_TREE: {
        // The tree stays with whoever made it: only its root's children
        // cross, and the object is kept.
        xmlNodeSetPtr set = object->nodeSet;
        PyObject *list = PyList_New(0);
        if (list == nullptr || set == nullptr || set->count < 1 || set->nodes == nullptr ||
            set->nodes[0] == nullptr)
            return list;
        for (xmlNodePtr child = set->nodes[0]->children; child != nullptr; child = child->next) {
            PyObject *handle = ostrel_xmlNodePtrWrap(child);
            if (handle == nullptr || PyList_Append(list, handle) < 0) {
                Py_XDECREF(handle);
                Py_DECREF(list);
                return nullptr;
            }
            Py_DECREF(handle);
        }
        return list;
    }
    default:
        ret = Py_NewRef(Py_None);
        break;
    }
    xmlXPathFreeObject(object);
    return ret;
}

xmlXPathObjectPtr ostrel_xmlXPathObjectPtrConvert(PyObject *value) {
    if (value == nullptr) return nullptr;
    if (PyFloat_Check(value)) return xmlXPathNewFloat(PyFloat_AsDouble(value));
    if (PyBool_Check(value)) return xmlXPathNewBoolean(value == Py_True);
    if (PyLong_Check(value)) {
        long n = PyLong_AsLong(value);
        // Out of range: no value, the overflow error stays set.
        if (n == -1 && PyErr_Occurred()) return nullptr;
        return xmlXPathNewFloat(static_cast<double>(n));
    }
    const char *bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_Check(value)) {
        bytes = PyBytes_AS_STRING(value);
        size = PyBytes_GET_SIZE(value);
    } else if (PyUnicode_Check(value)) {
        bytes = PyUnicode_AsUTF8AndSize(value, &size);
        if (bytes == nullptr) return nullptr;
    }
    if (bytes != nullptr) {
        if (size > INT_MAX) return nullptr;
        xmlChar *copy = xmlStrndup(asXml(bytes), static_cast<int>(size));
        if (copy == nullptr) return nullptr;
        xmlXPathObjectPtr ret = xmlXPathWrapString(copy);
        if (ret == nullptr) xmlFree(copy);
        return ret;
    }
    if (PyList_Check(value)) {
        xmlNodeSetPtr set = xmlXPathNodeSetCreate(nullptr);
        if (set == nullptr) return nullptr;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
            void *node = nodeOfItem(PyList_GET_ITEM(value, i));
            if (node != nullptr) xmlXPathNodeSetAdd(set, static_cast<xmlNodePtr>(node));
        }
        xmlXPathObjectPtr ret = xmlXPathWrapNodeSet(set);
        if (ret == nullptr) xmlXPathFreeNodeSet(set);
        return ret;
    }
    return nullptr;
}

namespace {

// The standard I/O mode that fits a descriptor's access mode; NULL when it
// cannot be told.
const char *streamModeOf(int fd) {
    if (fd == 0) return "r";
    if (fd == 1 || fd == 2) return "w";
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1) return nullptr;
    bool append = (flags & O_APPEND) != 0;
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
        // A read-only descriptor can only carry a reading stream, append
        // flag or not.
        return "r";
    case O_WRONLY:
        return append ? "a" : "w";
    case O_RDWR:
        return append ? "a+" : "r+";
    default:
        return nullptr;
    }
}

// Replaces whatever went wrong by a TypeError with it as the cause.
void raiseNoStream() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *error = PyObject_CallFunction(
        PyExc_TypeError, "s", "no standard I/O stream can be made from this object");
    if (error == nullptr) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    if (type != nullptr) {
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback != nullptr) PyException_SetTraceback(value, traceback);
        PyException_SetCause(error, value);  // takes the reference
        Py_DECREF(type);
        Py_XDECREF(traceback);
    }
    PyErr_SetObject(PyExc_TypeError, error);
    Py_DECREF(error);
}

}  // namespace

FILE *ostrel_PyFileGet(PyObject *file) {
    if (file == nullptr || file == Py_None) return nullptr;
    // What the program wrote through the Python object comes first.
    if (PyObject_HasAttrString(file, "flush")) {
        PyObject *done = PyObject_CallMethod(file, "flush", nullptr);
        if (done == nullptr) {
            raiseNoStream();
            return nullptr;
        }
        Py_DECREF(done);
    }
    int fd = PyObject_AsFileDescriptor(file);
    if (fd < 0) {
        raiseNoStream();
        return nullptr;
    }
    const char *mode = streamModeOf(fd);
    if (mode == nullptr) {
        raiseNoStream();
        return nullptr;
    }
    int copy = dup(fd);
    if (copy < 0) {
        PyErr_SetFromErrno(PyExc_OSError);
        raiseNoStream();
        return nullptr;
    }
    FILE *stream = fdopen(copy, mode);
    if (stream == nullptr) {
        PyErr_SetFromErrno(PyExc_OSError);
        close(copy);
        raiseNoStream();
        return nullptr;
    }
    return stream;
}

void ostrel_PyFileRelease(FILE *stream) {
    if (stream != nullptr) std::fclose(stream);
}

extern "C" PyObject *ostrel_getObjDesc(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:getObjDesc", &obj)) return nullptr;
    if (obj == Py_None) Py_RETURN_NONE;
    if (!PyCapsule_CheckExact(obj)) {
        PyErr_Format(PyExc_TypeError, "getObjDesc() argument 1 must be a handle or None, not %.200s",
                     Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    // The record itself is never read: it may be anything, or gone.
    return stringOrNone(PyCapsule_GetName(obj));
}
