// The buffer callbacks of the Python bridges called as the library calls
// them, inside an interpreter of the test's own: what they refuse, what they
// keep between calls, and that they never call Python while an exception is
// pending.
#include "python/bridges_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// gtest calls SetUp of a global environment once, before the first test, so Python runs by the
// time a test body starts. An interpreter that is already up is left alone, and the zero passed to
// Py_InitializeEx keeps Python from installing its signal handlers in the test process.
class Interpreter : public ::testing::Environment {
public:
    void SetUp() override {
        if (!Py_IsInitialized()) Py_InitializeEx(0);
    }
};
const auto *interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// A recorder object: write/io_read/close calls are counted; reads answer
// the strings of `answers` in turn.
PyObject *recorder(const std::string &answers) {
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    std::string code =
        "class R:\n"
        "    def __init__(self):\n"
        "        self.written, self.reads, self.closes = [], 0, 0\n"
        "        self.answers = " + answers + "\n"
        "    def write(self, s):\n"
        "        self.written.append(s)\n"
        "        return len(s)\n"
        "    def io_read(self, n):\n"
        "        self.reads += 1\n"
        "        return self.answers.pop(0) if self.answers else ''\n"
        "    def io_close(self):\n"
        "        self.closes += 1\n"
        "obj = R()\n";
    PyObject *ret = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    EXPECT_NE(ret, nullptr);
    if (ret == nullptr) PyErr_Print();
    Py_XDECREF(ret);
    // PyDict_GetItemString lends its reference, so one is taken for the caller. The methods of R
    // still refer to globals, so the dictionary and its own reference to obj outlive the release
    // below; that is why the tests compare Py_REFCNT with an earlier reading rather than with 1.
    PyObject *obj = PyDict_GetItemString(globals, "obj");
    Py_XINCREF(obj);
    Py_DECREF(globals);
    return obj;
}

long intAttr(PyObject *obj, const char *name) {
    PyObject *v = PyObject_GetAttrString(obj, name);
    long n = PyLong_AsLong(v);
    Py_DECREF(v);
    return n;
}

// Joins the pieces in the order they were written, so a test sees the text but not where the
// single writes were cut.
std::string written(PyObject *obj) {
    PyObject *list = PyObject_GetAttrString(obj, "written");
    std::string ret;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
        ret += PyUnicode_AsUTF8(PyList_GET_ITEM(list, i));
    Py_DECREF(list);
    return ret;
}

class Bridges : public ::testing::Test {
protected:
    void SetUp() override { (void)interpreter; }
    // A test must clear the exceptions it expects. One left over fails here and is then dropped,
    // so that it cannot make the bridges refuse calls in the next test.
    void TearDown() override {
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        PyErr_Clear();
    }

    // A bridge over obj holding a reference of its own.
    static void *bridgeOver(PyObject *obj) {
        // This reference belongs to the bridge and closing gives it back, so after a close the
        // count must be what it was before bridgeOver.
        Py_INCREF(obj);
        void *bridge = ostrel_newFileBridge(obj);
        EXPECT_NE(bridge, nullptr);
        return bridge;
    }
};

TEST_F(Bridges, EveryCallbackRefusesANullContext) {
    char buffer[4];
    EXPECT_EQ(xmlPythonFileWrite(nullptr, "a", 1), -1);
    EXPECT_EQ(xmlPythonFileRead(nullptr, buffer, 4), -1);
    EXPECT_EQ(xmlPythonFileReadRaw(nullptr, buffer, 4), -1);
    EXPECT_EQ(xmlPythonFileClose(nullptr), -1);
    EXPECT_EQ(xmlPythonFileCloseRaw(nullptr), -1);
    EXPECT_EQ(xmlPythonFileMatch("anything"), 1);
}

TEST_F(Bridges, ACharacterCutBetweenWritesIsCarried) {
    PyObject *obj = recorder("[]");
    Py_ssize_t refs = Py_REFCNT(obj);
    void *bridge = bridgeOver(obj);
    // "a€b" cut inside the euro sign, then a four-byte character cut twice.
    EXPECT_EQ(xmlPythonFileWrite(bridge, "a\xe2", 2), 2);
    EXPECT_EQ(xmlPythonFileWrite(bridge, "\x82", 1), 1);
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it. The four bytes are the end of the euro sign, a b, and the first half
    // of f0 9f 98 80.
    EXPECT_EQ(xmlPythonFileWrite(bridge, "\xac" "b\xf0\x9f", 4), 4);
    EXPECT_EQ(xmlPythonFileWrite(bridge, "\x98", 1), 1);
    EXPECT_EQ(xmlPythonFileWrite(bridge, "\x80", 1), 1);
    EXPECT_EQ(written(obj), "a\xe2\x82\xac" "b\xf0\x9f\x98\x80");
    EXPECT_EQ(xmlPythonFileClose(bridge), 0);
    EXPECT_EQ(intAttr(obj, "closes"), 1);
    EXPECT_EQ(Py_REFCNT(obj), refs);
    Py_DECREF(obj);
}

TEST_F(Bridges, MalformedOutputFailsWithTheDecodingError) {
    PyObject *obj = recorder("[]");
    void *bridge = bridgeOver(obj);
    // No UTF-8 sequence begins with ff, so this fails at once, whereas e2 82 further down is a
    // valid beginning and is held until the close.
    EXPECT_EQ(xmlPythonFileWrite(bridge, "\xff\xfe", 2), -1);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_UnicodeDecodeError));
    PyErr_Clear();
    // Still cut at close: the close fails, the reference goes all the same.
    EXPECT_EQ(xmlPythonFileWrite(bridge, "x\xe2\x82", 3), 3);
    EXPECT_EQ(xmlPythonFileClose(bridge), -1);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_UnicodeDecodeError));
    PyErr_Clear();
    EXPECT_EQ(written(obj), "x");
    Py_DECREF(obj);
}

TEST_F(Bridges, WhatAReadAnswersBeyondTheAskedIsHandedOutNext) {
    PyObject *obj = recorder("['\\u65e5\\u672c', 'z']");
    void *bridge = bridgeOver(obj);
    char buffer[8];
    std::string got;
    // The first answer is two characters of three bytes, six in all, so three reads of two bytes
    // use it up with one io_read call. The next read fetches 'z', and the empty answer after it is
    // the end of input, reported as 0.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(xmlPythonFileRead(bridge, buffer, 2), 2);
        got.append(buffer, 2);
    }
    EXPECT_EQ(intAttr(obj, "reads"), 1);
    ASSERT_EQ(xmlPythonFileRead(bridge, buffer, 8), 1);
    got.append(buffer, 1);
    EXPECT_EQ(xmlPythonFileRead(bridge, buffer, 8), 0);
    EXPECT_EQ(got, "\xe6\x97\xa5\xe6\x9c\xac" "z");
    EXPECT_EQ(xmlPythonFileClose(bridge), 0);
    Py_DECREF(obj);
}

TEST_F(Bridges, NothingCallsPythonWhileAnExceptionIsPending) {
    PyObject *obj = recorder("['abc']");
    Py_ssize_t refs = Py_REFCNT(obj);
    void *bridge = bridgeOver(obj);
    char buffer[8];
    PyErr_SetString(PyExc_KeyError, "pending");
    EXPECT_EQ(xmlPythonFileWrite(bridge, "a", 1), -1);
    EXPECT_EQ(xmlPythonFileRead(bridge, buffer, 8), -1);
    // The close succeeds without calling io_close, still gives back the reference, and leaves the
    // KeyError as it was.
    EXPECT_EQ(xmlPythonFileClose(bridge), 0);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyError));
    PyErr_Clear();
    EXPECT_EQ(intAttr(obj, "reads"), 0);
    EXPECT_EQ(intAttr(obj, "closes"), 0);
    EXPECT_EQ(written(obj), "");
    EXPECT_EQ(Py_REFCNT(obj), refs);
    Py_DECREF(obj);
}

}  // namespace
