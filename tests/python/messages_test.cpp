// The message formatting of the error and SAX bridges, and the address map
// of the module's bookkeeping, called from C inside an interpreter of the
// test's own.
#include "python/errors_internal.h"
#include "python/pointer_map_internal.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

class Interpreter : public ::testing::Environment {
public:
    void SetUp() override {
        if (!Py_IsInitialized()) Py_InitializeEx(0);
    }
};
const auto *interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

std::string format(std::size_t size, const char *fmt, ...) {
    // The eight extra bytes take a terminator that lands past the given size, and the filling x
    // keeps such a mistake visible: with size 8 and the terminator at index 8, the string would be
    // eight long, which the length check below rejects.
    std::vector<char> buffer(size + 8, 'x');
    va_list args;
    va_start(args, fmt);
    ostrel_formatMessage(buffer.data(), size, fmt, args);
    va_end(args);
    return std::string(buffer.data());
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Messages, CutAtACharacterBoundary) {
    (void)interpreter;
    // Characters of every UTF-8 length, at every offset from the cut.
    struct Case {
        std::string unit;
        std::string lead;
    };
    const Case cases[] = {{"a", ""}, {"\xc3\xa9", ""}, {"\xc3\xa9", "a"},
                          {"\xe2\x82\xac", ""}, {"\xe2\x82\xac", "a"}, {"\xe2\x82\xac", "ab"},
                          {"\xf0\x9f\x98\x80", ""}, {"\xf0\x9f\x98\x80", "ab"},
                          {"\xf0\x9f\x98\x80", "abc"}};
    for (const Case &c : cases) {
        // Size 1 leaves room for the terminator alone. The shortest text has 1200 bytes, more than
        // the largest size, so the cut happens for each combination.
        for (std::size_t size : {1u, 2u, 3u, 5u, 1000u, 1024u}) {
            std::string text = c.lead + repeat(c.unit, 1200);
            std::string got = format(size, "%s", text.c_str());
            SCOPED_TRACE(c.lead + "/" + std::to_string(c.unit.size()) + "/" + std::to_string(size));
            // For example "a" followed by euro signs at size 3: two bytes are available, the
            // three-byte sign does not fit, and "a" remains. The next check then holds as 1 + 3 >
            // 2. At size 5 the four bytes take "a" and one whole sign.
            ASSERT_LT(got.size(), size);
            // Nothing more than the last partial character is dropped.
            EXPECT_GT(got.size() + c.unit.size(), size - 1);
            EXPECT_EQ(text.compare(0, got.size(), got), 0);
            PyObject *str = PyUnicode_DecodeUTF8(got.data(), static_cast<Py_ssize_t>(got.size()),
                                                 "strict");
            EXPECT_NE(str, nullptr);
            Py_XDECREF(str);
            PyErr_Clear();
        }
    }
}

TEST(Messages, ShortMessagesAreKeptWhole) {
    EXPECT_EQ(format(1000, "%s %d\n", "caf\xc3\xa9", 7), "caf\xc3\xa9 7\n");
    EXPECT_EQ(format(8, "%s", "1234567"), "1234567");
    // A size of 8 holds seven characters and the terminator, so the eighth character is dropped.
    EXPECT_EQ(format(8, "%s", "12345678"), "1234567");
}

TEST(Messages, BytesThatAreNotUtf8StillGiveAStr) {
    PyObject *str = ostrel_messageToStr("bad \xff byte \xc3");
    ASSERT_NE(str, nullptr);
    // A byte that cannot be decoded becomes four visible characters, a backslash, an x and two
    // digits. The c3 at the end is treated this way because its second byte is missing; followed
    // by a9 further down, it decodes normally.
    EXPECT_STREQ(PyUnicode_AsUTF8(str), "bad \\xff byte \\xc3");
    Py_DECREF(str);
    str = ostrel_messageToStr("caf\xc3\xa9");
    EXPECT_STREQ(PyUnicode_AsUTF8(str), "caf\xc3\xa9");
    Py_DECREF(str);
    str = ostrel_messageToStr(nullptr);
    EXPECT_EQ(str, Py_None);
    Py_DECREF(str);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST(PointerMapTest, PutFindEraseThroughGrowthAndTombstones) {
    PointerMap<int> map;
    // The addresses of the elements serve as keys. The vector is not resized afterwards, so they
    // stay distinct and valid throughout.
    std::vector<int> keys(5000);
    for (int round = 0; round < 3; ++round) {
        // The rounds share one map, so later ones insert into a table that entries were erased
        // from. The value i + round differs between rounds, which would expose an old entry that
        // survived.
        for (int i = 0; i < 5000; ++i) ASSERT_TRUE(map.put(&keys[i], i + round));
        EXPECT_EQ(map.size(), 5000u);
        for (int i = 0; i < 5000; ++i) {
            int *v = map.find(&keys[i]);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, i + round);
        }
        // Every other key goes; the rest stay reachable past the holes.
        for (int i = 0; i < 5000; i += 2) {
            // Starts at a value that no entry has, so the check on out shows that erase really
            // handed over the stored one.
            int out = -1;
            ASSERT_TRUE(map.erase(&keys[i], &out));
            EXPECT_EQ(out, i + round);
            EXPECT_FALSE(map.erase(&keys[i]));
        }
        for (int i = 1; i < 5000; i += 2) ASSERT_NE(map.find(&keys[i]), nullptr);
        for (int i = 0; i < 5000; i += 2) EXPECT_EQ(map.find(&keys[i]), nullptr);
        for (int i = 1; i < 5000; i += 2) ASSERT_TRUE(map.erase(&keys[i]));
        EXPECT_EQ(map.size(), 0u);
    }
    EXPECT_EQ(map.find(nullptr), nullptr);
    // NULL cannot be a key: put refuses it and find does not find it.
    EXPECT_FALSE(map.put(nullptr, 1));
    int marker = 0;
    ASSERT_TRUE(map.put(&marker, 7));
    EXPECT_EQ(map.findIf([](const void *, int &v) { return v == 7; }), &marker);
    EXPECT_EQ(map.findIf([](const void *, int &v) { return v == 8; }), nullptr);
}

}  // namespace
