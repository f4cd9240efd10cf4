// The module's conversions seen from C: handles, strings, XPath values and the
// standard I/O streams lent for Python file objects, inside an interpreter of
// the test's own. The debugging allocator is installed before anything is
// allocated, so that every test can show that it gave back its blocks.
#include "python/module_internal.h"
#include "python/types_internal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Variables of one file are initialised in their order of definition, so this runs ahead of the
// environment registered below and well before main. The four functions are replaced as one set
// because a block must be resized and freed by the family that allocated it.
const bool debugAllocatorInstalled = [] {
    xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
    return true;
}();

// The interpreter lives from before the first test to after the last one. State kept inside
// Python, such as the warning filters, therefore carries over from one test to the next unless a
// test puts it back.
class Interpreter : public ::testing::Environment {
public:
    void SetUp() override { Py_InitializeEx(0); }
    void TearDown() override { Py_FinalizeEx(); }
};
const auto *interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// A new reference to the value of a Python expression.
PyObject *eval(const std::string &expression) {
    // The expression sees the builtins and nothing else, so other modules have to come in through
    // __import__. On failure the traceback is printed, which also clears the exception, and the
    // caller gets NULL.
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *ret = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
    Py_DECREF(globals);
    if (ret == nullptr) PyErr_Print();
    return ret;
}

// Runs Python statements with `value` bound to name v.
void run(const std::string &code, PyObject *value = nullptr) {
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    if (value != nullptr) PyDict_SetItemString(globals, "v", value);
    PyObject *ret = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    if (ret == nullptr) PyErr_Print();
    // The assertion returns from this helper alone; the calling test goes on after a failure.
    // PyErr_Print has by then cleared the exception, so the fixture does not report it a second
    // time.
    ASSERT_NE(ret, nullptr) << code;
    Py_DECREF(ret);
    Py_DECREF(globals);
}

// The name of a capsule may be NULL, which std::string must not be given, hence the substitute
// text.
std::string typeName(PyObject *handle) {
    const char *name = PyCapsule_GetName(handle);
    return name != nullptr ? name : "(none)";
}

class Conversions : public ::testing::Test {
protected:
    void SetUp() override {
        (void)debugAllocatorInstalled;
        (void)interpreter;
        // The count is taken as the last step here, and a derived fixture calls this before
        // allocating anything of its own. Its TearDown frees those things first and calls the base
        // last, so that both counts are taken in the same state.
        blocks_ = xmlMemBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        PyErr_Clear();
        EXPECT_EQ(xmlMemBlocks(), blocks_) << "blocks leaked";
    }

private:
    int blocks_ = 0;
};

// ---- handles ------------------------------------------------------------------

TEST_F(Conversions, HandlesCarryTheirTypeNameAndNoneStandsForNull) {
    // The record lives on the stack, so this also relies on a handle not owning its document:
    // dropping the handle must leave the record alone.
    xmlDoc record{};
    PyObject *doc = ostrel_xmlDocPtrWrap(&record);
    ASSERT_TRUE(PyCapsule_CheckExact(doc));
    EXPECT_EQ(typeName(doc), "xmlDocPtr");
    PyObject *none = ostrel_xmlSchemaValidCtxtPtrWrap(nullptr);
    EXPECT_EQ(none, Py_None);
    Py_DECREF(none);

    void *p = nullptr;
    // A document handle serves where a node is expected.
    EXPECT_TRUE(ostrel_unwrap(doc, "m", 1, &p));
    EXPECT_EQ(p, &record);
    EXPECT_TRUE(ostrel_unwrap(Py_None, "m", 1, &p));
    EXPECT_EQ(p, nullptr);

    // Cleared, it unwraps to NULL and still names its type.
    ostrel_clearHandle(doc);
    // Set to something other than NULL first, so that the NULL found afterwards shows that
    // ostrel_unwrap stored it.
    p = &record;
    EXPECT_TRUE(ostrel_unwrap(doc, "m", 1, &p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(typeName(doc), "xmlDocPtr");
    Py_DECREF(doc);

    PyObject *number = PyLong_FromLong(7);
    EXPECT_FALSE(ostrel_unwrap(number, "someMethod", 2, &p));
    ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
    PyObject *type, *value, *traceback;
    // PyErr_Fetch clears the pending exception and hands over three references, released below.
    // The value may be the exception or still its bare message; PyObject_Str gives the same text
    // for both.
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *text = PyObject_Str(value);
    EXPECT_STREQ(PyUnicode_AsUTF8(text), "someMethod() argument 2 must be a handle or None, not int");
    Py_DECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    Py_DECREF(number);
}

// ---- deprecated methods ---------------------------------------------------------

TEST_F(Conversions, DeprecationWarningIsPendingAndCanBeMadeAnError) {
    // Ignored by the default filters; turned into an exception it stops the
    // method, with the method's name in the message.
    EXPECT_EQ(ostrel_deprecationWarning("xmlInitGlobals"), 0);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    // The filter list belongs to the whole interpreter, so the change made in this separate
    // namespace also reaches the warning raised from C. The last line of the test resets the list
    // and ignores the category again for the tests that follow.
    run("import warnings\nwarnings.simplefilter('error', PendingDeprecationWarning)");
    EXPECT_EQ(ostrel_deprecationWarning("xmlInitGlobals"), -1);
    ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_PendingDeprecationWarning));
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject *text = PyObject_Str(value);
    EXPECT_STREQ(PyUnicode_AsUTF8(text),
                 "ostrel2mod.xmlInitGlobals is deprecated and will be removed in future versions");
    Py_DECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    run("import warnings\nwarnings.resetwarnings()\nwarnings.simplefilter('ignore', PendingDeprecationWarning)");
}

// ---- strings ------------------------------------------------------------------

TEST_F(Conversions, OwnedStringsAreFreedAlsoWhenTheyAreNotUtf8) {
    // Ownership of the copy passes to the wrapper, on success and on failure alike. Neither copy
    // is freed here, so one that was kept would show in the block count of the fixture.
    PyObject *s = ostrel_xmlCharPtrWrap(xmlStrdup(asXml("d\xC3\xA9j\xC3\xA0")));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(PyUnicode_AsUTF8(s), "d\xC3\xA9j\xC3\xA0");
    Py_DECREF(s);
    EXPECT_EQ(ostrel_charPtrWrap(reinterpret_cast<char *>(xmlStrdup(asXml("\xFF\xFE")))), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_UnicodeDecodeError));
    PyErr_Clear();
    // None comes back as a new reference, which the next line returns.
    EXPECT_EQ(ostrel_xmlCharPtrWrap(nullptr), Py_None);
    Py_DECREF(Py_None);

    // Borrowed strings stay with their holder.
    xmlChar *kept = xmlStrdup(asXml("kept"));
    PyObject *k = ostrel_xmlCharPtrConstWrap(kept);
    EXPECT_STREQ(PyUnicode_AsUTF8(k), "kept");
    // Four letters and the terminator make five bytes. The debugging allocator can still tell the
    // size, so wrapping did not free the block, and the test frees it itself.
    EXPECT_EQ(xmlMemSize(kept), 5u);
    Py_DECREF(k);
    xmlFree(kept);
}

// ---- XPath values -------------------------------------------------------------

class XPathValues : public Conversions {
protected:
    void SetUp() override {
        Conversions::SetUp();
        static const char kDoc[] = "<r xmlns:a='urn:a'><c/><c/></r>";
        // The size leaves out the terminator that sizeof counts.
        doc_ = xmlReadMemory(kDoc, sizeof kDoc - 1, "x.xml", nullptr, 0);
        ASSERT_NE(doc_, nullptr);
        ctxt_ = xmlXPathNewContext(doc_);
        ASSERT_NE(ctxt_, nullptr);
    }
    void TearDown() override {
        xmlXPathFreeContext(ctxt_);
        xmlFreeDoc(doc_);
        Conversions::TearDown();
    }
    // The XPath object is handed over to the wrapper, which disposes of it; nothing here frees it,
    // and the block count in TearDown would show it if it stayed.
    PyObject *evalPath(const char *path) {
        return ostrel_xmlXPathObjectPtrWrap(xmlXPathEval(asXml(path), ctxt_));
    }
    xmlDocPtr doc_ = nullptr;
    xmlXPathContextPtr ctxt_ = nullptr;
};

TEST_F(XPathValues, NodeSetsBecomeListsAndNamespaceCopiesLiveWithTheirHandles) {
    PyObject *list = evalPath("/r/namespace::* | /r/c");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PyList_Check(list));
    int namespaces = 0, nodes = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject *item = PyList_GET_ITEM(list, i);
        if (typeName(item) == "xmlNsPtr") {
            ++namespaces;
            // PyCapsule_GetPointer compares the name and gives NULL with an exception when it
            // differs, so the pointer is fetched only after the type name matched. The list lends
            // its items, so no reference is released.
            auto *ns = static_cast<xmlNsPtr>(PyCapsule_GetPointer(item, "xmlNsPtr"));
            EXPECT_EQ(ns->type, XML_NAMESPACE_DECL);
        } else {
            EXPECT_EQ(typeName(item), "xmlNodePtr");
            ++nodes;
        }
    }
    // xml and a, and the two c elements.
    EXPECT_EQ(namespaces, 2);
    EXPECT_EQ(nodes, 2);
    // The copies go with the list (the block count of the fixture shows it).
    Py_DECREF(list);

    PyObject *empty = evalPath("/none");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(PyList_GET_SIZE(empty), 0);
    Py_DECREF(empty);
}

TEST_F(XPathValues, ScalarsBecomePythonScalars) {
    PyObject *b = evalPath("count(//c) = 2");
    // Compares addresses, which works because CPython keeps one object per small integer; True
    // would be another object, so a boolean is shown to become the int 1. The comparison made a
    // second reference to it, hence two releases.
    EXPECT_EQ(b, PyLong_FromLong(1)) << "small ints are shared";
    Py_DECREF(b);
    Py_DECREF(b);
    PyObject *n = evalPath("0 div 0");
    ASSERT_TRUE(PyFloat_Check(n));
    // NaN differs from itself, so an equality check could not succeed here.
    EXPECT_TRUE(std::isnan(PyFloat_AS_DOUBLE(n)));
    Py_DECREF(n);
    PyObject *inf = evalPath("-1 div 0");
    EXPECT_EQ(PyFloat_AS_DOUBLE(inf), -INFINITY);
    Py_DECREF(inf);
    PyObject *s = evalPath("concat('a', 'b')");
    EXPECT_STREQ(PyUnicode_AsUTF8(s), "ab");
    Py_DECREF(s);
    EXPECT_EQ(ostrel_xmlXPathObjectPtrWrap(nullptr), Py_None);
    Py_DECREF(Py_None);
}

TEST_F(XPathValues, AValueTreeGivesItsRootsChildrenAndStays) {
    xmlNodePtr root = xmlNewNode(nullptr, asXml("root"));
    xmlNewChild(root, nullptr, asXml("x"), nullptr);
    xmlNewChild(root, nullptr, asXml("y"), nullptr);
    xmlXPathObjectPtr tree = xmlXPathNewValueTree(root);
    ASSERT_NE(tree, nullptr);
    PyObject *list = ostrel_xmlXPathObjectPtrWrap(tree);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(PyList_GET_SIZE(list), 2);
    // The handles point at the x and y nodes themselves and not at copies, which is why the tree
    // has to outlive the list.
    EXPECT_EQ(PyCapsule_GetPointer(PyList_GET_ITEM(list, 0), "xmlNodePtr"), root->children);
    EXPECT_EQ(PyCapsule_GetPointer(PyList_GET_ITEM(list, 1), "xmlNodePtr"), root->last);
    Py_DECREF(list);
    EXPECT_EQ(tree->nodeSet->nodes[0], root);  // still allocated
    // Frees root and its children together with the object. Nothing else here releases them, and
    // the fixture's block count would show them.
    xmlXPathFreeObject(tree);
}

TEST_F(Conversions, PythonValuesBecomeXPathValues) {
    // The number column also holds the expected boolean as 1 or 0, and string rows leave it at 0.
    // True and False are ints in Python as well, yet must come out as booleans, while 3 becomes
    // the number 3.0.
    struct Case {
        const char *python;
        int type;
        double number;
        const char *string;
    } cases[] = {
        {"1.5", XPATH_NUMBER, 1.5, nullptr},  {"True", XPATH_BOOLEAN, 1, nullptr},
        {"False", XPATH_BOOLEAN, 0, nullptr}, {"3", XPATH_NUMBER, 3.0, nullptr},
        {"-2**40", XPATH_NUMBER, -1099511627776.0, nullptr},
        {"b'ab'", XPATH_STRING, 0, "ab"},     {"'ab'", XPATH_STRING, 0, "ab"},
        {"'\\u00e9'", XPATH_STRING, 0, "\xC3\xA9"},
    };
    for (const Case &c : cases) {
        PyObject *value = eval(c.python);
        ASSERT_NE(value, nullptr);
        xmlXPathObjectPtr object = ostrel_xmlXPathObjectPtrConvert(value);
        // The Python value is dropped before the object is examined, so a string result has to
        // stand on its own rather than point into the Python object.
        Py_DECREF(value);
        ASSERT_NE(object, nullptr) << c.python;
        EXPECT_EQ(object->type, c.type) << c.python;
        if (c.type == XPATH_NUMBER) {
            EXPECT_EQ(object->numberValue, c.number) << c.python;
        } else if (c.type == XPATH_BOOLEAN) {
            EXPECT_EQ(object->boolValue, c.number) << c.python;
        } else {
            EXPECT_STREQ(asChars(object->stringValue), c.string) << c.python;
        }
        xmlXPathFreeObject(object);
    }
    // No XPath form: NULL, and no exception of the converter's own.
    for (const char *python : {"(1, 2)", "None", "{}", "object()"}) {
        PyObject *value = eval(python);
        EXPECT_EQ(ostrel_xmlXPathObjectPtrConvert(value), nullptr) << python;
        EXPECT_EQ(PyErr_Occurred(), nullptr) << python;
        Py_DECREF(value);
    }
    // Too big for a long: no value rather than -1, and the overflow is kept.
    PyObject *big = eval("2**80");
    EXPECT_EQ(ostrel_xmlXPathObjectPtrConvert(big), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_OverflowError));
    PyErr_Clear();
    Py_DECREF(big);
}

TEST_F(Conversions, ListsBecomeNodeSetsOfTheirHandlesNodes) {
    xmlNode a{}, b{}, c{};
    a.type = b.type = c.type = XML_ELEMENT_NODE;
    PyObject *ha = ostrel_xmlNodePtrWrap(&a);
    // The same kind of record is wrapped under the document type name here, to show that both
    // handle types are taken as nodes.
    PyObject *hb = ostrel_xmlDocPtrWrap(reinterpret_cast<xmlDoc *>(&b));
    PyObject *hc = ostrel_xmlNodePtrWrap(&c);
    // A second handle to c, cleared on the next line. It is placed before hb in the list, so if
    // clearing had no effect, c would turn up ahead of b and the order checked below would be
    // wrong.
    PyObject *cleared = ostrel_xmlNodePtrWrap(&c);
    ostrel_clearHandle(cleared);
    // Handles, None, a cleared handle, and objects that keep a handle in _o:
    // only those that also have get_doc count.
    PyObject *items = PyList_New(0);
    PyList_Append(items, ha);
    PyList_Append(items, Py_None);
    PyList_Append(items, cleared);
    PyList_Append(items, hb);
    PyList_Append(items, hc);
    // The code takes the last handle, hc, off the list and puts objects in its place. The list is
    // then ha, None, cleared, hb, Wrapper(hc), NoDoc(hc), Wrapper(None), 42, of which ha, hb and
    // Wrapper(hc) yield a node: three nodes in the order a, b, c.
    run("class Wrapper:\n"
        "    def __init__(self, o): self._o = o\n"
        "    def get_doc(self): return None\n"
        "class NoDoc:\n"
        "    def __init__(self, o): self._o = o\n"
        "inner = v.pop()\n"
        "v.append(Wrapper(inner))\n"
        "v.append(NoDoc(inner))\n"
        "v.append(Wrapper(None))\n"
        "v.append(42)\n",
        items);
    xmlXPathObjectPtr set = ostrel_xmlXPathObjectPtrConvert(items);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->type, XPATH_NODESET);
    ASSERT_EQ(set->nodeSet->count, 3);
    EXPECT_EQ(set->nodeSet->nodes[0], &a);
    EXPECT_EQ(set->nodeSet->nodes[1], &b);
    EXPECT_EQ(set->nodeSet->nodes[2], &c);
    // Frees the node set but not its nodes, which are on this function's stack.
    xmlXPathFreeObject(set);
    for (PyObject *o : {items, ha, hb, hc, cleared}) Py_DECREF(o);
}

// ---- streams lent for Python files ----------------------------------------------

class Streams : public Conversions {
protected:
    void SetUp() override {
        Conversions::SetUp();
        // mkstemp replaces the six X characters in place, so the name has to be a writable array.
        // It also creates the file; the descriptor is closed because the tests open the file again
        // by name.
        char name[] = "/tmp/ostrel2-pyfile-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        Conversions::TearDown();
    }
    // Reads the file through a stream of its own, so it sees what has reached the file and nothing
    // that still sits in a buffer of Python or of the C library.
    std::string contents() const {
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    PyObject *open(const char *mode) {
        // The path is pasted into Python source between single quotes, which works because the
        // template in SetUp contains no quote or backslash.
        return eval("open(" + quoted() + ", '" + mode + "')");
    }
    std::string quoted() const { return "'" + path_ + "'"; }
    std::string path_;
};

TEST_F(Streams, WhatPythonWroteComesBeforeWhatTheLibraryWrites) {
    PyObject *file = open("w");
    ASSERT_NE(file, nullptr);
    run("v.write('written by python\\n')", file);
    // The text written above may still be in Python's buffer, so it has to be flushed before the
    // stream is lent; otherwise it would land after the library's line.
    FILE *stream = ostrel_PyFileGet(file);
    ASSERT_NE(stream, nullptr);
    std::fputs("written by the library\n", stream);
    // The release has to push out what the C stream buffered, or the line Python writes next would
    // overtake it.
    ostrel_PyFileRelease(stream);
    run("v.write('python again\\n')\nv.close()", file);
    Py_DECREF(file);
    EXPECT_EQ(contents(), "written by python\nwritten by the library\npython again\n");
}

TEST_F(Streams, TheModeFollowsTheDescriptor) {
    {
        std::ofstream out(path_);
        out << "old";
    }
    struct Case {
        const char *python;  // makes the file object, path in p
        bool readable, writable, appends;
    } cases[] = {
        {"open(p, 'r')", true, false, false},
        {"open(p, 'rb')", true, false, false},
        {"open(p, 'r+')", true, true, false},
        {"open(p, 'a')", false, true, true},
        {"open(p, 'a+')", true, true, true},
        // Read-only with the append flag still reads.
        {"os.fdopen(os.open(p, os.O_RDONLY | os.O_APPEND), 'r')", true, false, false},
    };
    for (const Case &c : cases) {
        {
            // The file is put back to the three bytes "old" for each case, as earlier cases may
            // have changed it.
            std::ofstream out(path_);
            out << "old";
        }
        PyObject *file =
            eval("(lambda os, p: " + std::string(c.python) + ")(__import__('os'), " + quoted() + ")");
        ASSERT_NE(file, nullptr) << c.python;
        FILE *stream = ostrel_PyFileGet(file);
        ASSERT_NE(stream, nullptr) << c.python;
        EXPECT_EQ(__freadable(stream) != 0, c.readable) << c.python;
        EXPECT_EQ(__fwritable(stream) != 0, c.writable) << c.python;
        if (c.writable) {
            // Moves to the start and writes three bytes. Without the append flag "new" replaces
            // "old"; with it the system sends the write to the end whatever the position, which
            // gives "oldnew".
            std::fseek(stream, 0, SEEK_SET);
            std::fputs("new", stream);
        }
        ostrel_PyFileRelease(stream);
        run("v.close()", file);
        Py_DECREF(file);
        if (c.writable) {
            EXPECT_EQ(contents(), c.appends ? "oldnew" : "new") << c.python;
        }
    }
    // The standard descriptors by number.
    for (int fd : {0, 1, 2}) {
        PyObject *number = PyLong_FromLong(fd);
        FILE *stream = ostrel_PyFileGet(number);
        ASSERT_NE(stream, nullptr) << fd;
        // For a bare number the expected mode follows from its value: 0 is read from, 1 and 2 are
        // written to.
        EXPECT_EQ(__fwritable(stream) != 0, fd != 0) << fd;
        EXPECT_EQ(__freadable(stream) != 0, fd == 0) << fd;
        ostrel_PyFileRelease(stream);
        Py_DECREF(number);
    }
}

TEST_F(Streams, AnObjectWithoutAStreamRaisesTypeError) {
    // None gives NULL without an exception, unlike the objects below, so a caller has to look at
    // PyErr_Occurred to tell the two cases apart.
    EXPECT_EQ(ostrel_PyFileGet(Py_None), nullptr);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    for (const char *python : {"object()", "__import__('io').BytesIO()", "'text'"}) {
        // BytesIO does have a fileno method, but it raises an exception of its own. The caller
        // still gets a TypeError, the same as for objects without the method.
        PyObject *obj = eval(python);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(ostrel_PyFileGet(obj), nullptr) << python;
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError)) << python;
        PyErr_Clear();
        Py_DECREF(obj);
    }
    // A flush that fails stops the lending too.
    PyObject *file = open("w");
    run("v.close()", file);
    EXPECT_EQ(ostrel_PyFileGet(file), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
    PyErr_Clear();
    Py_DECREF(file);
    ostrel_PyFileRelease(nullptr);
}

}  // namespace
