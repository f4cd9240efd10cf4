// Buffers over Python file objects, the Python input handler, and the
// methods that save nodes, documents and canonical forms into Python files
// and strings.
#include "python/bridges_internal.h"

#include <cstring>

namespace {

// ---- bridge records ----------------------------------------------------------

// The context of a buffer over a Python object. A read method may answer
// more than was asked (a text file counts characters, the library bytes):
// the rest waits in surplus, from surplusOffset on, for the next read. A
// write may end inside a character, which Python cannot decode alone: those
// bytes wait in carry for the next write.
struct FileBridge {
    // Owned reference: ostrel_newFileBridge takes over the caller's, and freeBridge gives it back
    // when the buffer closes.
    PyObject *file;
    // The whole object a read method returned, null while nothing waits. It is kept alive rather
    // than copied, and takeSurplus looks its bytes up again on each call.
    PyObject *surplus;
    Py_ssize_t surplusOffset;
    // A UTF-8 character has at most four bytes, so an unfinished one has at most three and fits
    // here.
    unsigned char carry[4];
    int carryLength;
};

FileBridge *bridgeOf(void *context) { return static_cast<FileBridge *>(context); }

// Ends the bridge and both references it owns. The close callbacks call this last, since the
// context pointer is dead afterwards. Bytes still in carry go with the record, so a caller that
// cares has to look at carryLength first.
void freeBridge(FileBridge *bridge) {
    // Fields are emptied before the references go: dropping one may run
    // Python code.
    PyObject *file = bridge->file;
    PyObject *surplus = bridge->surplus;
    xmlFree(bridge);
    Py_XDECREF(surplus);
    Py_XDECREF(file);
}

// As in freeBridge, the fields are reset before the reference goes, so Python code run by the
// release finds a bridge without surplus and not one pointing at a dying object.
void dropSurplus(FileBridge *bridge) {
    PyObject *surplus = bridge->surplus;
    bridge->surplus = nullptr;
    bridge->surplusOffset = 0;
    Py_XDECREF(surplus);
}

// The bytes of a read result: a bytes object's, or a str's UTF-8 form (kept
// by the str while it lives). False when the result is neither.
bool bytesOfResult(PyObject *result, const char **data, Py_ssize_t *size) {
    if (PyBytes_Check(result)) {
        *data = PyBytes_AS_STRING(result);
        *size = PyBytes_GET_SIZE(result);
        return true;
    }
    // For a str the answer is true even if the conversion fails: data is then null and the
    // encoding error is set. Callers therefore have to test data as well as the returned value.
    if (PyUnicode_Check(result)) {
        *data = PyUnicode_AsUTF8AndSize(result, size);
        return true;
    }
    return false;
}

// Hands out up to len bytes of what waits in the bridge; the count.
int takeSurplus(FileBridge *bridge, char *buffer, int len) {
    const char *data = nullptr;
    Py_ssize_t size = 0;
    // The object gave its bytes once before, in readThrough, so this branch is a guard; it drops
    // the surplus and hands out nothing.
    if (!bytesOfResult(bridge->surplus, &data, &size) || data == nullptr) {
        dropSurplus(bridge);
        return 0;
    }
    Py_ssize_t left = size - bridge->surplusOffset;
    int n = left < len ? static_cast<int>(left) : len;
    std::memcpy(buffer, data + bridge->surplusOffset, static_cast<std::size_t>(n));
    bridge->surplusOffset += n;
    // Dropping the surplus as soon as it is used up makes the next readThrough ask the Python
    // object again. A surplus that stays set therefore has at least one byte left to give.
    if (bridge->surplusOffset >= size) dropSurplus(bridge);
    return n;
}

// Common body of the two read callbacks; they differ in the Python method called and the name
// printed in messages. It answers the number of bytes placed in buffer, 0 when the method returned
// an empty result, and -1 on failure, with any Python exception left set for the method that made
// the library call.
int readThrough(void *context, char *buffer, int len, const char *method, const char *who) {
    FileBridge *bridge = bridgeOf(context);
    if (bridge == nullptr || buffer == nullptr || len < 0) return -1;
    // With an exception pending no further Python code is run, so the first error is the one that
    // gets reported.
    if (ostrel_pendingError()) return -1;
    if (len == 0) return 0;
    // Waiting bytes are handed out alone, even if they are fewer than len; the file is not asked
    // until they are gone, which keeps the bytes in order.
    if (bridge->surplus != nullptr) return takeSurplus(bridge, buffer, len);
    PyObject *result = PyObject_CallMethod(bridge->file, method, "(i)", len);
    if (result == nullptr) {
        PySys_WriteStdout("%s: result is NULL\n", who);
        return -1;
    }
    const char *data = nullptr;
    Py_ssize_t size = 0;
    if (!bytesOfResult(result, &data, &size)) {
        PySys_WriteStdout("%s: result is not a String\n", who);
        Py_DECREF(result);
        return -1;
    }
    if (data == nullptr) {
        // A str without UTF-8 form (lone surrogates): its encoding error
        // stays set.
        Py_DECREF(result);
        return -1;
    }
    // Example: len is 4 and a text file answers "héllo", which is 6 bytes in UTF-8. Four bytes are
    // copied now, the str stays as surplus with offset 4, and the next call hands out the last two
    // without calling Python.
    int n = size < len ? static_cast<int>(size) : len;
    std::memcpy(buffer, data, static_cast<std::size_t>(n));
    if (size > n) {
        bridge->surplus = result;  // the call's reference
        bridge->surplusOffset = n;
    } else {
        Py_DECREF(result);
    }
    return n;
}

// Sets the decoding error that the bytes still carried at close deserve.
void raiseIncompleteCarry(const FileBridge *bridge) {
    if (ostrel_pendingError()) return;
    PyObject *str = PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(bridge->carry),
                                         bridge->carryLength, "strict");
    // An incomplete sequence never decodes; the error is the decoder's own.
    Py_XDECREF(str);
    if (!ostrel_pendingError())
        PyErr_SetString(PyExc_UnicodeDecodeError, "incomplete UTF-8 sequence at close");
}

// What a write method's answer means for a call offering len bytes: a text
// file counts characters, not bytes, so None and any count say that
// everything was taken (the output buffer would offer again what it thinks
// was left, and write it twice).
int takenByWrite(PyObject *result, int len) {
    // Takes over the reference to result, whichever way it ends. A null result means the write
    // method raised; its exception stays set.
    if (result == nullptr) {
        PySys_WriteStdout("xmlPythonFileWrite: result is NULL\n");
        return -1;
    }
    int ret;
    if (result == Py_None) {
        ret = len;
    } else if (PyLong_Check(result)) {
        int overflow = 0;
        // On overflow the call returns -1 without an exception and sets overflow to the sign, so
        // the test for PyErr_Occurred catches real errors alone. A huge positive count is then
        // taken as success, and a negative one, huge or not, as failure. Example: ten bytes
        // holding five two-byte characters get the answer 5, and 10 is reported to the library.
        long n = PyLong_AsLongAndOverflow(result, &overflow);
        if (n == -1 && PyErr_Occurred())
            ret = -1;
        else
            ret = overflow > 0 || (overflow == 0 && n >= 0) ? len : -1;
    } else {
        PySys_WriteStdout("xmlPythonFileWrite: result is not an Int nor None\n");
        ret = -1;
    }
    Py_DECREF(result);
    return ret;
}

// 1 when obj is a binary stream of the io module (its write takes bytes),
// 0 for anything else (text streams and other objects take str), -1 with an
// exception set when it cannot be told.
int isBinaryStream(PyObject *obj) {
    static PyObject *ioBase = nullptr;
    static PyObject *textBase = nullptr;
    // Both class references are stored together or not at all, so testing one of them is enough. A
    // failed import or lookup leaves them null and is tried again at the next call.
    if (ioBase == nullptr) {
        PyObject *io = PyImport_ImportModule("io");
        if (io == nullptr) return -1;
        PyObject *base = PyObject_GetAttrString(io, "IOBase");
        PyObject *text = PyObject_GetAttrString(io, "TextIOBase");
        Py_DECREF(io);
        if (base == nullptr || text == nullptr) {
            Py_XDECREF(base);
            Py_XDECREF(text);
            return -1;
        }
        // Kept for the life of the process, like the io module itself.
        ioBase = base;
        textBase = text;
    }
    // An object outside the io classes yields 0 here and is treated as taking str; a negative
    // answer carries the exception. Among io objects, those derived from TextIOBase take str and
    // the others, such as BytesIO or a raw file, take bytes.
    int isIo = PyObject_IsInstance(obj, ioBase);
    if (isIo <= 0) return isIo;
    int isText = PyObject_IsInstance(obj, textBase);
    if (isText < 0) return -1;
    return isText ? 0 : 1;
}

// Hands len bytes to a binary stream's write, again for what a raw stream
// did not take; a stream that takes nothing fails the write.
int writeBytes(PyObject *file, const char *data, int len) {
    // Counts the bytes the stream has accepted so far. Unlike in takenByWrite, the stream's answer
    // is in bytes here and can be used to find where to go on.
    int done = 0;
    while (done < len) {
        PyObject *result = PyObject_CallMethod(file, "write", "(y#)", data + done,
                                               static_cast<Py_ssize_t>(len - done));
        if (result == nullptr) {
            PySys_WriteStdout("xmlPythonFileWrite: result is NULL\n");
            return -1;
        }
        if (result == Py_None) {
            Py_DECREF(result);
            return len;
        }
        if (!PyLong_Check(result)) {
            Py_DECREF(result);
            PySys_WriteStdout("xmlPythonFileWrite: result is not an Int nor None\n");
            return -1;
        }
        long n = PyLong_AsLong(result);
        Py_DECREF(result);
        if (n == -1 && PyErr_Occurred()) return -1;
        // Zero has to end the loop as well as a negative count, or a stream that accepts nothing
        // would be offered the same bytes forever.
        if (n <= 0) return -1;
        // Example with len 10: an answer of 4 sets done to 4 and the next round offers the other
        // 6. An answer larger than what was offered is cut to len, which also keeps the cast to
        // int in range.
        done = n >= len - done ? len : done + static_cast<int>(n);
    }
    return len;
}

// ---- the Python input handler ------------------------------------------------

struct InputHandlerState {
    // -1 means that no Python handler is registered. Slot and opener change together: registering
    // sets both and ostrel_forgetInputHandler resets both.
    int slot = -1;
    PyObject *opener = nullptr;
};
InputHandlerState inputHandler;

// ---- node sets and prefix lists for the canonical form -----------------------

bool convertNodeSet(PyObject *obj, xmlNodeSetPtr *out) {
    *out = nullptr;
    // None gives a null set, whereas an empty list gives a set with a count of zero; the
    // canonical-form calls receive the two as different arguments.
    if (obj == Py_None) return true;
    if (!PyTuple_Check(obj) && !PyList_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "must be a tuple or list of nodes.");
        return false;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
    // The set counts its nodes in an int, so a longer sequence could not be described by it.
    if (n > INT_MAX) {
        PyErr_SetString(PyExc_TypeError, "must be a tuple or list of nodes.");
        return false;
    }
    auto *set = static_cast<xmlNodeSetPtr>(xmlMalloc(sizeof(xmlNodeSet)));
    if (set == nullptr) {
        PyErr_SetString(PyExc_MemoryError, "");
        return false;
    }
    std::memset(set, 0, sizeof(*set));
    if (n > 0) {
        std::size_t bytes = static_cast<std::size_t>(n) * sizeof(xmlNodePtr);
        set->nodes = static_cast<xmlNodePtr *>(xmlMalloc(bytes));
        if (set->nodes == nullptr) {
            xmlFree(set);
            PyErr_SetString(PyExc_MemoryError, "");
            return false;
        }
        std::memset(set->nodes, 0, bytes);
        set->capacity = static_cast<int>(n);
    }
    PyObject **items = PySequence_Fast_ITEMS(obj);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = items[i];
        // None entries are skipped, and the nodes that remain are stored without gaps through
        // count. For a list of a node, None and another node, capacity is 3 and count ends at 2.
        if (item == Py_None) continue;
        void *node = nullptr;
        // The exact capsule test comes before the unwrapping so that other objects are turned away
        // here. Whatever error the unwrapping set is cleared and replaced by one message for the
        // whole argument.
        if (!PyCapsule_CheckExact(item) || !ostrel_unwrap(item, "C14N", 1, &node)) {
            PyErr_Clear();
            xmlFree(set->nodes);
            xmlFree(set);
            PyErr_SetString(PyExc_TypeError, "must be a tuple or list of nodes.");
            return false;
        }
        if (node != nullptr) set->nodes[set->count++] = static_cast<xmlNodePtr>(node);
    }
    *out = set;
    return true;
}

// Frees the array and the record that convertNodeSet allocated; the nodes themselves belong to
// their documents and are not touched. Null, the result of converting None, is accepted.
void freeNodeSet(xmlNodeSetPtr set) {
    if (set == nullptr) return;
    xmlFree(set->nodes);
    xmlFree(set);
}

// The pointers are the bytes objects' own: the list must outlive the use.
bool convertStringArray(PyObject *obj, xmlChar ***out) {
    *out = nullptr;
    if (obj == Py_None) return true;
    if (!PyTuple_Check(obj) && !PyList_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "must be a tuple or list of strings.");
        return false;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(obj);
    // One entry more than the list has, for the closing null pointer.
    std::size_t bytes = static_cast<std::size_t>(n + 1) * sizeof(xmlChar *);
    auto *array = static_cast<xmlChar **>(xmlMalloc(bytes));
    if (array == nullptr) {
        PyErr_SetString(PyExc_MemoryError, "");
        return false;
    }
    PyObject **items = PySequence_Fast_ITEMS(obj);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Only bytes objects are accepted, not str, because the array borrows a pointer into each
        // object and copies nothing. On a bad entry it is therefore enough to free the array.
        if (!PyBytes_Check(items[i])) {
            xmlFree(array);
            PyErr_SetString(PyExc_TypeError, "must be a tuple or list of strings.");
            return false;
        }
        array[i] = asXml(PyBytes_AS_STRING(items[i]));
    }
    // No count goes to the canonical-form calls along with the array, so this null marks its end.
    // An empty list becomes an array holding just the null.
    array[n] = nullptr;
    *out = array;
    return true;
}

// True when a node pointer really points at a document record, so that callers may cast it to
// xmlDoc.
bool isDocumentKind(int kind) {
    return kind == XML_DOCUMENT_NODE || kind == XML_HTML_DOCUMENT_NODE;
}

// Replaces whatever went wrong by a TypeError with text.
void raiseTypeError(const char *text) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, text);
}

}  // namespace

// Takes over the caller's reference to obj, but only on success. On null a MemoryError is set and
// the caller still owns the reference and has to drop it.
void *ostrel_newFileBridge(PyObject *obj) {
    auto *bridge = static_cast<FileBridge *>(xmlMalloc(sizeof(FileBridge)));
    if (bridge == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    // Zeroing gives the starting state the callbacks rely on: no surplus, offset 0 and no carried
    // bytes.
    std::memset(bridge, 0, sizeof(*bridge));
    bridge->file = obj;
    return bridge;
}

// Empties the record before the opener is released, because that release may run Python code,
// which then sees no handler registered. Calling it with nothing registered is harmless. It does
// not touch the library's callback table.
void ostrel_forgetInputHandler() {
    PyObject *opener = inputHandler.opener;
    inputHandler.opener = nullptr;
    inputHandler.slot = -1;
    Py_XDECREF(opener);
}

extern "C" {

// ---- callbacks ---------------------------------------------------------------

int xmlPythonFileWrite(void *context, const char *data, int len) {
    FileBridge *bridge = bridgeOf(context);
    // A null data pointer is accepted together with a length of zero, which offers nothing to
    // write.
    if (bridge == nullptr || len < 0 || (data == nullptr && len > 0)) return -1;
    if (ostrel_pendingError()) return -1;
    // The module's own io_write method is preferred, so an object that has both gets its text
    // through io_write.
    const char *method = PyObject_HasAttrString(bridge->file, "io_write") ? "io_write"
                         : PyObject_HasAttrString(bridge->file, "write") ? "write"
                                                                           : nullptr;
    if (method == nullptr) {
        PySys_WriteStdout("xmlPythonFileWrite: result is NULL\n");
        return -1;
    }
    // The first letter tells the two names apart. Only a plain write can belong to a binary
    // stream, and such a stream gets the library's bytes as they are, without decoding or
    // carrying. An io_write method is handed str.
    if (method[0] == 'w') {
        int binary = isBinaryStream(bridge->file);
        if (binary < 0) return -1;
        if (binary == 1) return writeBytes(bridge->file, data, len);
    }
    // What the last call left of a character comes first.
    const char *text = data;
    std::size_t size = static_cast<std::size_t>(len);
    char *joined = nullptr;
    // Example: the last call ended with byte C3, the first half of "é", and this one brings A9 and
    // "b". The joined text has 3 bytes, ends on a whole character, and reaches Python as "éb".
    if (bridge->carryLength > 0) {
        size += static_cast<std::size_t>(bridge->carryLength);
        joined = static_cast<char *>(PyMem_Malloc(size));
        if (joined == nullptr) {
            PyErr_NoMemory();
            return -1;
        }
        std::memcpy(joined, bridge->carry, static_cast<std::size_t>(bridge->carryLength));
        if (len > 0) std::memcpy(joined + bridge->carryLength, data, static_cast<std::size_t>(len));
        text = joined;
    }
    int tail = ostrel_incompleteUtf8Tail(reinterpret_cast<const unsigned char *>(text), size);
    std::size_t whole = size - static_cast<std::size_t>(tail);
    // Nothing here makes a whole character yet, so all of it goes into carry and Python is not
    // called. The bytes count as taken, since the bridge now holds them. An empty write with
    // nothing carried ends here too and returns 0.
    if (whole == 0) {
        std::memmove(bridge->carry, text, size);
        bridge->carryLength = static_cast<int>(size);
        PyMem_Free(joined);
        return len;
    }
    // Only an unfinished character at the end is held back; bytes that are wrong in themselves
    // fail the strict decoding here, and its exception stays set.
    PyObject *str = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(whole), "strict");
    if (str == nullptr) {
        PyMem_Free(joined);
        return -1;
    }
    // The tail is put aside because joined, which text may point into, is freed before the Python
    // call, while carry may change only once the call has succeeded.
    unsigned char rest[4];
    std::memcpy(rest, text + whole, static_cast<std::size_t>(tail));
    PyMem_Free(joined);
    PyObject *result = PyObject_CallMethod(bridge->file, method, "(O)", str);
    Py_DECREF(str);
    // Compared with len and not with size: the carried bytes were reported as taken by an earlier
    // call and must not be counted twice.
    int ret = takenByWrite(result, len);
    if (ret >= 0) {
        std::memcpy(bridge->carry, rest, static_cast<std::size_t>(tail));
        // The old carried bytes went out at the front of this text, so the new tail replaces them;
        // a tail of 0 empties the carry.
        bridge->carryLength = tail;
    }
    return ret;
}

int xmlPythonFileRead(void *context, char *buffer, int len) {
    // Standard file objects have read only.
    FileBridge *bridge = bridgeOf(context);
    // An object with neither method falls to io_read, so the call raises AttributeError and the
    // read fails. A null bridge also ends up with that name, but readThrough rejects it before
    // using it.
    const char *method = bridge != nullptr && !PyObject_HasAttrString(bridge->file, "io_read") &&
                                 PyObject_HasAttrString(bridge->file, "read")
                             ? "read"
                             : "io_read";
    return readThrough(context, buffer, len, method, "xmlPythonFileRead");
}

int xmlPythonFileReadRaw(void *context, char *buffer, int len) {
    // Reads for the objects an input opener returned; these are always asked through read, with no
    // look for io_read.
    return readThrough(context, buffer, len, "read", "xmlPythonFileReadRaw");
}

int xmlPythonFileClose(void *context) {
    FileBridge *bridge = bridgeOf(context);
    if (bridge == nullptr) return -1;
    // Python methods are not called while an exception is pending, but the bridge is still freed
    // below, so a failed write does not leak the file reference.
    if (!ostrel_pendingError()) {
        // The file is flushed and not closed: it was passed in by Python code, which may go on
        // using it. An object that wants to know about the end of the buffer can offer io_close.
        const char *method = PyObject_HasAttrString(bridge->file, "io_close") ? "io_close"
                             : PyObject_HasAttrString(bridge->file, "flush")  ? "flush"
                                                                              : nullptr;
        if (method != nullptr) {
            // A failure stays set for the method to raise.
            PyObject *result = PyObject_CallMethod(bridge->file, method, nullptr);
            Py_XDECREF(result);
        }
    }
    int ret = 0;
    // Only the write callback fills carry, so for input buffers, which share this close callback,
    // the test is never true.
    if (bridge->carryLength > 0) {
        // The output ended inside a character.
        raiseIncompleteCarry(bridge);
        ret = -1;
    }
    freeBridge(bridge);
    return ret;
}

// Unlike xmlPythonFileClose this one closes the object, which came from the opener for this input.
// An exception from close stays set, while the returned value is still 0.
int xmlPythonFileCloseRaw(void *context) {
    FileBridge *bridge = bridgeOf(context);
    if (bridge == nullptr) return -1;
    // An object without close has nothing to close.
    if (!ostrel_pendingError() && PyObject_HasAttrString(bridge->file, "close")) {
        PyObject *result = PyObject_CallMethod(bridge->file, "close", nullptr);
        Py_XDECREF(result);
    }
    freeBridge(bridge);
    return 0;
}

// Accepts any name, because the opener alone can tell what it handles. The real choice is made in
// xmlPythonFileOpenRaw, which returns null to decline.
int xmlPythonFileMatch(const char *) { return 1; }

void *xmlPythonFileOpenRaw(const char *uri) {
    // Declining lets the older handlers try.
    if (inputHandler.opener == nullptr || uri == nullptr || ostrel_pendingError()) return nullptr;
    PyObject *obj = PyObject_CallFunction(inputHandler.opener, "s", uri);
    // The opener raised: its exception stays set, whereas an answer of None declines without an
    // error.
    if (obj == nullptr) return nullptr;
    if (obj == Py_None) {
        Py_DECREF(obj);
        return nullptr;
    }
    // The reference returned by the opener passes to the bridge, which holds it until
    // xmlPythonFileCloseRaw.
    void *bridge = ostrel_newFileBridge(obj);
    if (bridge == nullptr) Py_DECREF(obj);
    return bridge;
}

// ---- buffer methods ----------------------------------------------------------

PyObject *ostrel_xmlCreateOutputBuffer(PyObject *, PyObject *args) {
    PyObject *file;
    const char *encoding;
    if (!PyArg_ParseTuple(args, "Oz:xmlOutputBufferCreate", &file, &encoding)) return nullptr;
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (encoding != nullptr && encoding[0] != '\0') handler = xmlFindCharEncodingHandler(encoding);
    if (ostrel_pendingError()) return nullptr;
    xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(handler);
    if (buffer == nullptr) {
        PySys_WriteStdout("ostrel_xmlCreateOutputBuffer: buffer == NULL\n");
        Py_RETURN_NONE;
    }
    Py_INCREF(file);
    void *bridge = ostrel_newFileBridge(file);
    if (bridge == nullptr) {
        Py_DECREF(file);
        // The callbacks are not installed yet, so closing the buffer here does not touch the
        // Python file.
        xmlOutputBufferClose(buffer);
        return nullptr;
    }
    buffer->context = bridge;
    buffer->writecallback = xmlPythonFileWrite;
    buffer->closecallback = xmlPythonFileClose;
    PyObject *ret = ostrel_xmlOutputBufferPtrWrap(buffer);
    // From the moment the callbacks are set the buffer owns the bridge. Closing it runs
    // xmlPythonFileClose, which drops the file reference, so no separate release is needed here.
    if (ret == nullptr) xmlOutputBufferClose(buffer);
    return ret;
}

PyObject *ostrel_xmlCreateInputBuffer(PyObject *, PyObject *args) {
    PyObject *file;
    const char *encoding;
    if (!PyArg_ParseTuple(args, "Oz:xmlParserInputBufferCreate", &file, &encoding)) return nullptr;
    xmlCharEncoding enc = XML_CHAR_ENCODING_NONE;
    if (encoding != nullptr && encoding[0] != '\0') enc = xmlParseCharEncoding(encoding);
    xmlParserInputBufferPtr buffer = xmlAllocParserInputBuffer(enc);
    if (buffer == nullptr) {
        if (ostrel_pendingError()) return nullptr;
        PySys_WriteStdout("ostrel_xmlParserInputBufferCreate: buffer == NULL\n");
        Py_RETURN_NONE;
    }
    Py_INCREF(file);
    void *bridge = ostrel_newFileBridge(file);
    if (bridge == nullptr) {
        Py_DECREF(file);
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // The same ownership as for output buffers: once context and callbacks are set, freeing the
    // buffer releases the bridge and with it the file reference.
    buffer->context = bridge;
    buffer->readcallback = xmlPythonFileRead;
    buffer->closecallback = xmlPythonFileClose;
    PyObject *ret = ostrel_xmlParserInputBufferPtrWrap(buffer);
    if (ret == nullptr) xmlFreeParserInputBuffer(buffer);
    return ret;
}

PyObject *ostrel_outputBufferGetPythonFile(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:outputBufferGetPythonFile", &obj)) return nullptr;
    xmlOutputBuffer *buffer;
    if (!ostrel_unwrapAs(obj, "outputBufferGetPythonFile", 1, &buffer)) return nullptr;
    if (buffer == nullptr) {
        PySys_WriteStderr("outputBufferGetPythonFile: obj == NULL\n");
        Py_RETURN_NONE;
    }
    // The close callback is what marks a buffer made by ostrel_xmlCreateOutputBuffer. The context
    // of any other buffer is not a FileBridge and must not be read as one.
    if (buffer->closecallback != xmlPythonFileClose) {
        PySys_WriteStderr("outputBufferGetPythonFile: not a python file wrapper\n");
        Py_RETURN_NONE;
    }
    FileBridge *bridge = bridgeOf(buffer->context);
    if (bridge == nullptr || bridge->file == nullptr) Py_RETURN_NONE;
    return Py_NewRef(bridge->file);
}

PyObject *ostrel_xmlOutputBufferClose(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlOutputBufferClose", &obj)) return nullptr;
    xmlOutputBuffer *buffer;
    if (!ostrel_unwrapAs(obj, "xmlOutputBufferClose", 1, &buffer)) return nullptr;
    // A handle that was cleared by an earlier close or save arrives here as null and gives None.
    if (buffer == nullptr) Py_RETURN_NONE;
    // Closing writes out what is still buffered, so the Python write method may run and raise
    // here. That exception is checked for after the handle has been cleared and takes the place of
    // the result.
    int ret = xmlOutputBufferClose(buffer);
    // The record is gone: a second close or a flush must find NULL.
    ostrel_clearHandle(obj);
    if (ostrel_pendingError()) return nullptr;
    return PyLong_FromLong(ret);
}

PyObject *ostrel_xmlOutputBufferFlush(PyObject *, PyObject *args) {
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O:xmlOutputBufferFlush", &obj)) return nullptr;
    xmlOutputBuffer *buffer;
    if (!ostrel_unwrapAs(obj, "xmlOutputBufferFlush", 1, &buffer)) return nullptr;
    int ret = xmlOutputBufferFlush(buffer);
    if (ostrel_pendingError()) return nullptr;
    return PyLong_FromLong(ret);
}

PyObject *ostrel_xmlSaveFileTo(PyObject *, PyObject *args) {
    PyObject *obj, *docObj;
    const char *encoding;
    if (!PyArg_ParseTuple(args, "OOz:xmlSaveFileTo", &obj, &docObj, &encoding)) return nullptr;
    xmlOutputBuffer *buffer;
    xmlDoc *doc;
    if (!ostrel_unwrapAs(obj, "xmlSaveFileTo", 1, &buffer) ||
        !ostrel_unwrapAs(docObj, "xmlSaveFileTo", 2, &doc))
        return nullptr;
    int ret = xmlSaveFileTo(buffer, doc, encoding);
    // The library closed the buffer.
    if (buffer != nullptr) ostrel_clearHandle(obj);
    if (ostrel_pendingError()) return nullptr;
    return PyLong_FromLong(ret);
}

PyObject *ostrel_xmlSaveFormatFileTo(PyObject *, PyObject *args) {
    PyObject *obj, *docObj;
    const char *encoding;
    int format;
    if (!PyArg_ParseTuple(args, "OOzi:xmlSaveFormatFileTo", &obj, &docObj, &encoding, &format))
        return nullptr;
    xmlOutputBuffer *buffer;
    xmlDoc *doc;
    if (!ostrel_unwrapAs(obj, "xmlSaveFormatFileTo", 1, &buffer) ||
        !ostrel_unwrapAs(docObj, "xmlSaveFormatFileTo", 2, &doc))
        return nullptr;
    int ret = xmlSaveFormatFileTo(buffer, doc, encoding, format);
    // As in ostrel_xmlSaveFileTo, the save has closed the buffer, so the handle is cleared even if
    // an exception is about to be raised.
    if (buffer != nullptr) ostrel_clearHandle(obj);
    if (ostrel_pendingError()) return nullptr;
    return PyLong_FromLong(ret);
}

// ---- saving nodes ------------------------------------------------------------

PyObject *ostrel_saveNodeTo(PyObject *, PyObject *args) {
    PyObject *nodeObj, *file;
    const char *encoding;
    int format;
    if (!PyArg_ParseTuple(args, "OOzi:saveNodeTo", &nodeObj, &file, &encoding, &format))
        return nullptr;
    xmlNode *node;
    if (!ostrel_unwrapAs(nodeObj, "saveNodeTo", 1, &node)) return nullptr;
    if (node == nullptr || file == Py_None) return PyLong_FromLong(-1);
    // From here on each way out has to pass through ostrel_PyFileRelease, the early returns for a
    // missing document or an unknown encoding included.
    FILE *stream = ostrel_PyFileGet(file);
    if (stream == nullptr) {
        // The failure is the result.
        PyErr_Clear();
        return PyLong_FromLong(-1);
    }
    // A namespace record is shorter than a node: its document, if any, is
    // its context field.
    xmlDoc *doc = isDocumentKind(node->type)             ? reinterpret_cast<xmlDoc *>(node)
                  : node->type == XML_NAMESPACE_DECL ? reinterpret_cast<xmlNs *>(node)->context
                                                         : node->doc;
    if (doc == nullptr) {
        ostrel_PyFileRelease(stream);
        return PyLong_FromLong(-1);
    }
    xmlCharEncodingHandlerPtr handler = nullptr;
    bool html = doc->type == XML_HTML_DOCUMENT_NODE;
    if (html) {
        // The encoding argument wins over the one the document declares in its meta element. If a
        // name is found but has no handler, the save fails with -1 instead of falling back to
        // another encoding.
        const char *name = encoding != nullptr ? encoding : asChars(htmlGetMetaEncoding(doc));
        if (name != nullptr) {
            handler = xmlFindCharEncodingHandler(name);
            if (handler == nullptr) {
                ostrel_PyFileRelease(stream);
                if (ostrel_pendingError()) return nullptr;
                return PyLong_FromLong(-1);
            }
        } else {
            handler = xmlFindCharEncodingHandler("HTML");
            if (handler == nullptr) handler = xmlFindCharEncodingHandler("ascii");
        }
    } else if (encoding != nullptr) {
        handler = xmlFindCharEncodingHandler(encoding);
        if (handler == nullptr) {
            ostrel_PyFileRelease(stream);
            if (ostrel_pendingError()) return nullptr;
            return PyLong_FromLong(-1);
        }
    }
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateFile(stream, handler);
    int ret = -1;
    if (buffer != nullptr) {
        // xmlSaveFormatFileTo closes the buffer itself, so this branch must not close it again.
        // The dump functions of the other branch leave it open, and there the result comes from
        // the explicit close.
        if (node->type == XML_DOCUMENT_NODE) {
            ret = xmlSaveFormatFileTo(buffer, doc, encoding, format);
        } else {
            if (node->type == XML_HTML_DOCUMENT_NODE)
                htmlDocContentDumpFormatOutput(buffer, doc, encoding, format);
            else if (html)
                htmlNodeDumpFormatOutput(buffer, doc, node, encoding, format);
            else
                xmlNodeDumpOutput(buffer, doc, node, 0, format, encoding);
            ret = xmlOutputBufferClose(buffer);
        }
    } else if (handler != nullptr) {
        // No buffer was made to take over the handler, so it is closed here.
        xmlCharEncCloseFunc(handler);
    }
    // Released after the buffer was closed, since closing still writes pending output to the
    // stream.
    ostrel_PyFileRelease(stream);
    if (ostrel_pendingError()) return nullptr;
    return PyLong_FromLong(ret);
}

PyObject *ostrel_serializeNode(PyObject *, PyObject *args) {
    PyObject *nodeObj;
    const char *encoding;
    int format;
    if (!PyArg_ParseTuple(args, "Ozi:serializeNode", &nodeObj, &encoding, &format)) return nullptr;
    xmlNode *node;
    if (!ostrel_unwrapAs(nodeObj, "serializeNode", 1, &node)) return nullptr;
    if (node == nullptr) Py_RETURN_NONE;
    bool whole = isDocumentKind(node->type);
    // A node whose owner is not an XML or HTML document gives None. Namespace records are left out
    // of the test because they are shorter than a node and have no doc field to read.
    if (!whole && node->type != XML_NAMESPACE_DECL && node->doc != nullptr &&
        !isDocumentKind(node->doc->type))
        Py_RETURN_NONE;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr) {
        if (ostrel_pendingError()) return nullptr;
        Py_RETURN_NONE;
    }
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, encoding, format != 0 ? XML_SAVE_FORMAT : 0);
    if (save == nullptr) {
        xmlBufferFree(buffer);
        if (ostrel_pendingError()) return nullptr;
        Py_RETURN_NONE;
    }
    if (whole)
        xmlSaveDoc(save, reinterpret_cast<xmlDoc *>(node));
    else
        xmlSaveTree(save, node);
    // Closing the save context pushes its remaining output into buffer, so it has to come before
    // content and use are read.
    xmlSaveClose(save);
    // The text is copied out before the buffer goes: its content need not
    // start where its allocation does.
    PyObject *ret = nullptr;
    if (!ostrel_pendingError()) {
        const char *content = buffer->content != nullptr ? asChars(buffer->content) : "";
        ret = PyUnicode_DecodeUTF8(content, static_cast<Py_ssize_t>(buffer->use), "strict");
    }
    xmlBufferFree(buffer);
    return ret;
}

// ---- canonical forms ---------------------------------------------------------

PyObject *ostrel_xmlC14NDocDumpMemory(PyObject *, PyObject *args) {
    PyObject *docObj, *nodesObj, *prefixesObj;
    int mode, comments;
    if (!PyArg_ParseTuple(args, "OOiOi:C14NDocDumpMemory", &docObj, &nodesObj, &mode, &prefixesObj,
                          &comments))
        return nullptr;
    xmlDoc *doc = nullptr;
    // None, an object that is no capsule and a handle holding null all end in the same TypeError,
    // which replaces any error the unwrapping set.
    if (docObj == Py_None || !PyCapsule_CheckExact(docObj) ||
        !ostrel_unwrapAs(docObj, "C14NDocDumpMemory", 1, &doc) || doc == nullptr) {
        raiseTypeError("bad document.");
        return nullptr;
    }
    xmlNodeSetPtr nodes;
    if (!convertNodeSet(nodesObj, &nodes)) return nullptr;
    xmlChar **prefixes = nullptr;
    // With mode 0 the prefix argument is not looked at, so any object may be passed there;
    // prefixes stays null.
    if (mode != 0 && !convertStringArray(prefixesObj, &prefixes)) {
        freeNodeSet(nodes);
        return nullptr;
    }
    xmlChar *text = nullptr;
    int ret = xmlC14NDocDumpMemory(doc, nodes, mode, prefixes, comments, &text);
    // The set and the prefix array are needed during the call only and are freed before any result
    // is examined, so the paths below have just text to release.
    freeNodeSet(nodes);
    xmlFree(prefixes);
    if (ostrel_pendingError()) {
        xmlFree(text);
        return nullptr;
    }
    if (ret < 0) {
        xmlFree(text);
        PyErr_SetString(PyExc_Exception, "ostrel2 xmlC14NDocDumpMemory failure.");
        return nullptr;
    }
    // On success ret is the length of the text in bytes, and it is used for the decoding instead
    // of searching for a terminator.
    PyObject *str = PyUnicode_DecodeUTF8(text != nullptr ? asChars(text) : "", ret, "strict");
    xmlFree(text);
    return str;
}

PyObject *ostrel_xmlC14NDocSaveTo(PyObject *, PyObject *args) {
    PyObject *docObj, *nodesObj, *prefixesObj, *file;
    int mode, comments;
    if (!PyArg_ParseTuple(args, "OOiOiO:C14NDocSaveTo", &docObj, &nodesObj, &mode, &prefixesObj,
                          &comments, &file))
        return nullptr;
    xmlDoc *doc = nullptr;
    if (docObj == Py_None || !PyCapsule_CheckExact(docObj) ||
        !ostrel_unwrapAs(docObj, "C14NDocSaveTo", 1, &doc) || doc == nullptr) {
        raiseTypeError("bad document.");
        return nullptr;
    }
    FILE *stream = file == Py_None ? nullptr : ostrel_PyFileGet(file);
    if (stream == nullptr) {
        raiseTypeError("bad file.");
        return nullptr;
    }
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateFile(stream, nullptr);
    if (buffer == nullptr) {
        ostrel_PyFileRelease(stream);
        // Null must not be returned without an exception, so a MemoryError is set unless the
        // library call already left one.
        if (!ostrel_pendingError()) PyErr_NoMemory();
        return nullptr;
    }
    xmlNodeSetPtr nodes;
    xmlChar **prefixes = nullptr;
    if (!convertNodeSet(nodesObj, &nodes)) {
        // The buffer writes to the stream, so it is closed first and the stream released after it;
        // the other exits below keep the same order.
        xmlOutputBufferClose(buffer);
        ostrel_PyFileRelease(stream);
        return nullptr;
    }
    if (mode != 0 && !convertStringArray(prefixesObj, &prefixes)) {
        freeNodeSet(nodes);
        xmlOutputBufferClose(buffer);
        ostrel_PyFileRelease(stream);
        return nullptr;
    }
    int ret = xmlC14NDocSaveTo(doc, nodes, mode, prefixes, comments, buffer);
    freeNodeSet(nodes);
    xmlFree(prefixes);
    // Closed even when the canonical form failed, so that buffer and stream are given back on each
    // path. On success the method returns this value, not the one from xmlC14NDocSaveTo.
    int closed = xmlOutputBufferClose(buffer);
    ostrel_PyFileRelease(stream);
    if (ostrel_pendingError()) return nullptr;
    if (ret < 0) {
        PyErr_SetString(PyExc_Exception, "ostrel2 xmlC14NDocSaveTo failure.");
        return nullptr;
    }
    return PyLong_FromLong(closed);
}

// ---- the Python input handler ------------------------------------------------

PyObject *ostrel_xmlRegisterInputCallback(PyObject *, PyObject *args) {
    PyObject *opener;
    if (!PyArg_ParseTuple(args, "O:ostrel_xmlRegisterInputCallback", &opener)) return nullptr;
    if (!PyCallable_Check(opener)) {
        PyErr_SetString(PyExc_ValueError, "input callback is not callable");
        return nullptr;
    }
    // While a handler is registered, a further call changes nothing and keeps the first opener. To
    // install another one, the current one has to be unregistered first.
    if (inputHandler.slot == -1) {
        // The built-in handlers go first, so that they stay the older ones
        // once the table was emptied.
        xmlRegisterDefaultInputCallbacks();
        int slot = xmlRegisterInputCallbacks(xmlPythonFileMatch, xmlPythonFileOpenRaw,
                                             xmlPythonFileReadRaw, xmlPythonFileCloseRaw);
        if (slot == -1) {
            PyErr_NoMemory();
            return nullptr;
        }
        // Stored only after the library accepted the callbacks, so a failed registration leaves
        // the record empty and can be tried again.
        inputHandler.slot = slot;
        inputHandler.opener = Py_NewRef(opener);
    }
    Py_RETURN_NONE;
}

PyObject *ostrel_xmlUnregisterInputCallback(PyObject *, PyObject *) {
    // Without a Python handler nothing is popped: the library's own
    // handlers are not the binding's to remove.
    if (inputHandler.slot == -1) {
        PyErr_SetString(PyExc_IndexError, "no input callbacks to pop");
        return nullptr;
    }
    // The library drops the handler registered last, so this works as intended only while the
    // Python handler is on top. The returned slot is compared with the stored one to find out.
    int removed = xmlPopInputCallbacks();
    if (removed != inputHandler.slot) {
        PyErr_SetString(PyExc_AssertionError, "popped non-python input callback");
        return nullptr;
    }
    // The opener is released after the library has dropped the callbacks that use it.
    ostrel_forgetInputHandler();
    Py_RETURN_NONE;
}

}  // extern "C"
