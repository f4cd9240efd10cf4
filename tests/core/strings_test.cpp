// Byte-string and UTF-8 string utilities.
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::FailingAllocator;
using testsupport::X;

// Owns a string the library returned.
struct Owned {
    xmlChar *p;
    explicit Owned(xmlChar *q) : p(q) {}
    ~Owned() { xmlFree(p); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    std::string str() const { return p ? reinterpret_cast<const char *>(p) : "<null>"; }
};

int sign(int v) { return (v > 0) - (v < 0); }

// The failing and counting hooks below act on xmlMalloc, xmlMallocAtomic and
// xmlRealloc; a copy through xmlMemStrdup is seen through the allocation it
// makes.
constexpr unsigned kAllocations =
    testsupport::kMallocHook | testsupport::kAtomicHook | testsupport::kReallocHook;

TEST(Strings, CopiesAndNullArguments) {
    EXPECT_EQ(xmlStrdup(nullptr), nullptr);
    EXPECT_EQ(xmlStrndup(nullptr, 3), nullptr);
    EXPECT_EQ(xmlStrndup(X("abc"), -1), nullptr);
    EXPECT_EQ(xmlCharStrdup(nullptr), nullptr);
    EXPECT_EQ(xmlCharStrndup("abc", -1), nullptr);
    EXPECT_EQ(Owned(xmlStrdup(X("hello"))).str(), "hello");
    EXPECT_EQ(Owned(xmlStrndup(X("hello"), 3)).str(), "hel");
    EXPECT_EQ(Owned(xmlStrndup(X("hello"), 0)).str(), "");
    EXPECT_EQ(Owned(xmlCharStrdup("hi")).str(), "hi");
    // xmlCharStrndup stops at an embedded NUL instead of copying past it.
    const char embedded[] = {'a', 'b', 0, 'c', 'd'};
    Owned c(xmlCharStrndup(embedded, 5));
    EXPECT_EQ(c.str(), "ab");
    // xmlStrndup copies exactly len bytes, NULs included.
    Owned d(xmlStrndup(X(embedded), 5));
    ASSERT_NE(d.p, nullptr);
    EXPECT_EQ(std::memcmp(d.p, embedded, 5), 0);
    EXPECT_EQ(d.p[5], 0);
    EXPECT_EQ(xmlStrlen(nullptr), 0);
    EXPECT_EQ(xmlStrlen(X("")), 0);
    EXPECT_EQ(xmlStrlen(X("abcd")), 4);
}

TEST(Strings, CopiesUseTheHooks) {
    FailingAllocator hooks({.failFrom = 0, .hooks = kAllocations});
    EXPECT_EQ(xmlStrdup(X("abc")), nullptr);
    EXPECT_EQ(xmlCharStrdup("abc"), nullptr);
    EXPECT_EQ(xmlUTF8Strndup(X("abc"), 2), nullptr);
}

// Counts which hook each function allocates through: byte buffers must come
// from the atomic hook (a collector may skip scanning them), the joined
// string of xmlStrncatNew from the plain one, growth from xmlRealloc.
TEST(Strings, AllocationHooksByFunction) {
    struct {
        const char *what;
        xmlChar *(*call)();
        int plain, atomic, grow;
    } cases[] = {
        {"xmlStrdup", [] { return xmlStrdup(X("ab")); }, 0, 1, 0},
        {"xmlCharStrndup", [] { return xmlCharStrndup("ab", 2); }, 0, 1, 0},
        {"xmlStrsub", [] { return xmlStrsub(X("abc"), 1, 1); }, 0, 1, 0},
        {"xmlUTF8Strsub", [] { return xmlUTF8Strsub(X("abc"), 1, 1); }, 0, 1, 0},
        {"xmlStrncatNew", [] { return xmlStrncatNew(X("ab"), X("cd"), -1); }, 1, 0, 0},
        {"xmlStrncat", [] { return xmlStrncat(xmlStrdup(X("ab")), X("cd"), 2); }, 0, 1, 1},
        {"xmlEscapeFormatString", [] {
             xmlChar *m = xmlStrdup(X("%"));
             return xmlEscapeFormatString(&m);
         }, 0, 2, 0},
    };
    for (const auto &c : cases) {
        FailingAllocator hooks({.hooks = kAllocations});
        xmlChar *ret = c.call();
        EXPECT_NE(ret, nullptr) << c.what;
        EXPECT_EQ(hooks.calls(testsupport::kMallocHook), c.plain) << c.what;
        EXPECT_EQ(hooks.calls(testsupport::kAtomicHook), c.atomic) << c.what;
        EXPECT_EQ(hooks.calls(testsupport::kReallocHook), c.grow) << c.what;
        xmlFree(ret);
    }
}

struct CompareCase {
    const char *a;
    const char *b;
    int len;  // for the n-variants
    int cmp;  // sign of xmlStrcmp
    int ncmp;
    int casecmp;
    int ncasecmp;
};

TEST(Strings, ComparisonTable) {
    const CompareCase cases[] = {
        {"abc", "abc", 3, 0, 0, 0, 0},
        {"abc", "abd", 3, -1, -1, -1, -1},
        {"abc", "abd", 2, -1, 0, -1, 0},
        {"ABC", "abd", 3, -1, -1, -1, -1},
        {"ABC", "abc", 3, -1, -1, 0, 0},
        {"ab", "abc", 5, -1, -1, -1, -1},
        {"abc", "ab", 5, 1, 1, 1, 1},
        {"[", "{", 1, -1, -1, 0, 0},   // '[' folds to '{'
        {"\xC3\x89", "\xC3\xA9", 2, -1, -1, -1, -1},  // no folding above 0x7F
        {"", "", 1, 0, 0, 0, 0},
        {"a", "b", 0, -1, 0, -1, 0},
        {nullptr, "", 1, -1, -1, -1, -1},
        {"", nullptr, 1, 1, 1, 1, 1},
        {nullptr, nullptr, 1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " vs " + (c.b ? c.b : "NULL"));
        EXPECT_EQ(sign(xmlStrcmp(X(c.a), X(c.b))), c.cmp);
        EXPECT_EQ(sign(xmlStrncmp(X(c.a), X(c.b), c.len)), c.ncmp);
        EXPECT_EQ(sign(xmlStrcasecmp(X(c.a), X(c.b))), c.casecmp);
        EXPECT_EQ(sign(xmlStrncasecmp(X(c.a), X(c.b), c.len)), c.ncasecmp);
        EXPECT_EQ(xmlStrEqual(X(c.a), X(c.b)), c.cmp == 0 ? 1 : 0);
    }
    // The result is the difference of the first differing bytes.
    EXPECT_EQ(xmlStrcmp(X("a"), X("d")), 'a' - 'd');
    EXPECT_EQ(xmlStrcmp(X("\xFF"), X("a")), 0xFF - 'a');
    EXPECT_EQ(xmlStrncmp(X("ab"), nullptr, 0), 0);
}

TEST(Strings, QualifiedNameEquality) {
    struct {
        const char *pref, *name, *str;
        int expected;
    } cases[] = {
        {"a", "b", "a:b", 1},  {nullptr, "b", "b", 1},   {"a", "b", "ab", 0},
        {"a", "b", "a:bc", 0}, {"a", "b", "a:", 0},      {"ab", "c", "a", 0},
        {"a", "b", nullptr, 0}, {"a", nullptr, "a:", 0}, {nullptr, nullptr, nullptr, 1},
        {"", "b", ":b", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xmlStrQEqual(X(c.pref), X(c.name), X(c.str)), c.expected)
            << (c.pref ? c.pref : "NULL") << " " << (c.name ? c.name : "NULL") << " "
            << (c.str ? c.str : "NULL");
    }
}

TEST(Strings, Search) {
    const xmlChar *hay = X("Hello World");
    EXPECT_EQ(xmlStrchr(hay, 'o'), hay + 4);
    EXPECT_EQ(xmlStrchr(hay, 'z'), nullptr);
    EXPECT_EQ(xmlStrchr(hay, 0), nullptr);
    EXPECT_EQ(xmlStrchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(xmlStrstr(hay, X("World")), hay + 6);
    EXPECT_EQ(xmlStrstr(hay, X("")), hay);
    EXPECT_EQ(xmlStrstr(hay, X("world")), nullptr);
    EXPECT_EQ(xmlStrstr(hay, X("World!")), nullptr);
    EXPECT_EQ(xmlStrstr(nullptr, X("a")), nullptr);
    EXPECT_EQ(xmlStrstr(hay, nullptr), nullptr);
    EXPECT_EQ(xmlStrcasestr(hay, X("wORLD")), hay + 6);
    EXPECT_EQ(xmlStrcasestr(hay, X("")), hay);
    EXPECT_EQ(xmlStrcasestr(hay, X("worlds")), nullptr);
    const xmlChar *brackets = X("x[y");
    EXPECT_EQ(xmlStrcasestr(brackets, X("{Y")), brackets + 1);
    const xmlChar *accents = X("\xC3\x89t\xC3\xA9");
    EXPECT_EQ(xmlStrcasestr(accents, X("\xC3\x89T")), accents);
    EXPECT_EQ(xmlStrcasestr(accents, X("\xC3\xA9T")), nullptr);
    EXPECT_EQ(xmlStrcasestr(nullptr, X("a")), nullptr);
}

TEST(Strings, Substring) {
    struct {
        const char *str;
        int start, len;
        const char *expected;  // nullptr: NULL result
    } cases[] = {
        {"abcdef", 1, 3, "bcd"}, {"abc", 0, 3, "abc"}, {"abc", 2, 0, ""},
        {"abc", 3, 0, nullptr},  // no byte at offset 3
        {"abc", 4, 1, nullptr},  {"abc", -1, 1, nullptr}, {"abc", 0, -1, nullptr},
        // Past the end: stops at the terminating NUL instead of reading on.
        {"abc", 1, 100, "bc"},   {"abc", 2, INT_MAX, "c"}, {"abc", INT_MAX, 1, nullptr},
        {nullptr, 0, 1, nullptr},
    };
    for (const auto &c : cases) {
        Owned s(xmlStrsub(X(c.str), c.start, c.len));
        EXPECT_EQ(s.str(), c.expected ? c.expected : "<null>") << c.start << "," << c.len;
    }
}

TEST(Strings, Concatenation) {
    xmlChar *s = xmlStrdup(X("ab"));
    s = xmlStrcat(s, X("cd"));
    s = xmlStrncat(s, X("efgh"), 2);
    EXPECT_EQ(Owned(s).str(), "abcdef");

    EXPECT_EQ(Owned(xmlStrcat(nullptr, X("x"))).str(), "x");
    EXPECT_EQ(xmlStrcat(nullptr, nullptr), nullptr);
    xmlChar *keep = xmlStrdup(X("keep"));
    EXPECT_EQ(xmlStrcat(keep, nullptr), keep);
    EXPECT_EQ(xmlStrncat(keep, X("zz"), 0), keep);
    EXPECT_EQ(xmlStrncat(keep, nullptr, 3), keep);
    EXPECT_EQ(xmlStrncat(keep, X("zz"), -1), nullptr);
    EXPECT_EQ(Owned(xmlStrncat(nullptr, X("xyz"), 2)).str(), "xy");
    xmlFree(keep);

    EXPECT_EQ(Owned(xmlStrncatNew(X("ab"), X("cd"), -1)).str(), "abcd");
    EXPECT_EQ(Owned(xmlStrncatNew(X("ab"), X("cd"), 1)).str(), "abc");
    EXPECT_EQ(Owned(xmlStrncatNew(nullptr, X("cd"), 1)).str(), "c");
    EXPECT_EQ(Owned(xmlStrncatNew(X("ab"), nullptr, 5)).str(), "ab");
    EXPECT_EQ(Owned(xmlStrncatNew(X("ab"), X("cd"), 0)).str(), "ab");
    EXPECT_EQ(xmlStrncatNew(nullptr, nullptr, 0), nullptr);
}

// The appended bytes may come from the string being grown: the reallocation
// moves it, so the source must be found again in the new block.
TEST(Strings, ConcatenationOfAStringWithItself) {
    // Long enough that growing it moves the block.
    std::string start(4000, 'x');
    start += "end";
    xmlChar *s = xmlStrdup(X(start.c_str()));
    s = xmlStrcat(s, s);
    EXPECT_EQ(Owned(s).str(), start + start);

    s = xmlStrdup(X(start.c_str()));
    s = xmlStrncat(s, s + 4000, 3);  // a tail of itself
    EXPECT_EQ(Owned(s).str(), start + "end");
}

TEST(Strings, ConcatenationRefusesOverlongResults) {
    // The joined length would pass INT_MAX: refused before any copying, so
    // the short source strings are never read past their end.
    xmlChar *s = xmlStrdup(X("ab"));
    EXPECT_EQ(xmlStrncat(s, X("c"), INT_MAX - 1), nullptr);
    EXPECT_EQ(xmlStrncatNew(s, X("c"), INT_MAX - 1), nullptr);
    EXPECT_EQ(xmlStrncatNew(s, X("c"), INT_MAX), nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "ab");
    xmlFree(s);
}

TEST(Strings, ConcatenationUnderAllocationFailure) {
    xmlChar *s = xmlStrdup(X("ab"));
    {
        FailingAllocator hooks({.failFrom = 0, .hooks = kAllocations});
        // The old string is handed back, still valid and owned by the caller.
        EXPECT_EQ(xmlStrncat(s, X("cd"), 2), s);
        EXPECT_STREQ(reinterpret_cast<char *>(s), "ab");
        // The joined allocation fails, and then so does the fallback copy.
        EXPECT_EQ(xmlStrncatNew(s, X("cd"), 2), nullptr);
    }
    {
        FailingAllocator hooks({.failFrom = 0, .failCount = 1, .hooks = kAllocations});
        // The joined allocation fails; a copy of the first string alone comes back.
        Owned copy(xmlStrncatNew(s, X("cd"), 2));
        EXPECT_EQ(copy.str(), "ab");
        EXPECT_NE(copy.p, s);
    }
    xmlFree(s);
}

int viaVPrintf(xmlChar *buf, int len, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = xmlStrVPrintf(buf, len, fmt, ap);
    va_end(ap);
    return ret;
}

TEST(Strings, BoundedFormatting) {
    xmlChar buf[8];
    EXPECT_EQ(xmlStrPrintf(buf, sizeof buf, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "42-x");
    // Truncated: returns what the full text would need, buffer stays terminated.
    EXPECT_EQ(xmlStrPrintf(buf, sizeof buf, "%s", "0123456789"), 10);
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "0123456");
    EXPECT_EQ(viaVPrintf(buf, 3, "%s", "abcdef"), 6);
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "ab");
    EXPECT_EQ(xmlStrPrintf(nullptr, 8, "x"), -1);
    EXPECT_EQ(xmlStrPrintf(buf, 8, nullptr), -1);
    // No room even for a terminator: nothing is written anywhere.
    xmlChar guard[4] = {'g', 'g', 'g', 'g'};
    EXPECT_EQ(xmlStrPrintf(guard + 2, 0, "%s", "abc"), -1);
    EXPECT_EQ(xmlStrPrintf(guard + 2, -5, "%s", "abc"), -1);
    EXPECT_EQ(viaVPrintf(guard + 2, 0, "%s", "abc"), -1);
    EXPECT_EQ(std::memcmp(guard, "gggg", 4), 0);
}

TEST(Strings, EscapeFormatString) {
    EXPECT_EQ(xmlEscapeFormatString(nullptr), nullptr);
    xmlChar *none = nullptr;
    EXPECT_EQ(xmlEscapeFormatString(&none), nullptr);

    xmlChar *plain = xmlStrdup(X("no percent"));
    xmlChar *before = plain;
    EXPECT_EQ(xmlEscapeFormatString(&plain), before);
    EXPECT_EQ(plain, before);
    xmlFree(plain);

    xmlChar *msg = xmlStrdup(X("100%"));
    xmlChar *ret = xmlEscapeFormatString(&msg);
    EXPECT_EQ(ret, msg);
    EXPECT_EQ(Owned(msg).str(), "100%%");

    xmlChar *many = xmlStrdup(X("%d%%s%"));
    xmlEscapeFormatString(&many);
    EXPECT_EQ(Owned(many).str(), "%%d%%%%s%%");

    xmlChar *lost = xmlStrdup(X("50%"));
    {
        FailingAllocator hooks({.failFrom = 0, .hooks = kAllocations});
        EXPECT_EQ(xmlEscapeFormatString(&lost), nullptr);
    }
    EXPECT_EQ(lost, nullptr);
}

TEST(Utf8, SizeOfLeadByte) {
    struct {
        unsigned char lead;
        int size;
    } cases[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, -1}, {0xBF, -1}, {0xC0, 2},
                 {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5},
                 {0xFC, 6}, {0xFE, 7}, {0xFF, -1}};
    for (const auto &c : cases) {
        unsigned char s[2] = {c.lead, 0};
        EXPECT_EQ(xmlUTF8Size(s), c.size) << std::hex << int(c.lead);
    }
    EXPECT_EQ(xmlUTF8Size(nullptr), -1);
}

TEST(Utf8, CharacterCompare) {
    EXPECT_EQ(xmlUTF8Charcmp(X("\xC3\xA9x"), X("\xC3\xA9y")), 0);
    EXPECT_LT(xmlUTF8Charcmp(X("\xC3\xA8"), X("\xC3\xA9")), 0);
    EXPECT_EQ(xmlUTF8Charcmp(X("\x80z"), X("q")), 0);  // invalid lead: length -1
    EXPECT_EQ(xmlUTF8Charcmp(nullptr, nullptr), 0);
    EXPECT_EQ(xmlUTF8Charcmp(nullptr, X("a")), -1);
    EXPECT_GT(xmlUTF8Charcmp(X("a"), nullptr), 0);
}

struct Utf8Case {
    const char *bytes;
    int strlen;     // xmlUTF8Strlen
    int check;      // xmlCheckUTF8
};

TEST(Utf8, LengthAndValidation) {
    const Utf8Case cases[] = {
        {"", 0, 1},
        {"abc", 3, 1},
        {"a\xC3\xA9", 2, 1},
        {"\xE2\x82\xAC", 1, 1},          // U+20AC
        {"\xF0\x9F\x98\x80", 1, 1},      // U+1F600
        {"\xC0\x80", 1, 1},              // overlong, not rejected here
        {"\x80", -1, 0},                 // lone continuation byte
        {"\x80\x80", 1, 0},              // counted as a two-byte character
        {"\xC3", -1, 0},                 // truncated two-byte
        {"\xE2\x82", -1, 0},             // truncated three-byte
        {"\xF0\x9F\x98", -1, 0},         // truncated four-byte
        {"\xF8\x88\x80\x80\x80", -1, 0}, // five-byte form
        {"\xC3\x28", -1, 0},             // bad continuation
        {"\xFF", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(xmlUTF8Strlen(X(c.bytes)), c.strlen);
        EXPECT_EQ(xmlCheckUTF8(X(c.bytes)), c.check);
    }
    EXPECT_EQ(xmlUTF8Strlen(nullptr), -1);
    EXPECT_EQ(xmlCheckUTF8(nullptr), 0);
}

TEST(Utf8, DecodeOneCharacter) {
    struct {
        const char *bytes;
        int avail;
        int value;
        int used;
    } cases[] = {
        {"A", 1, 'A', 1},
        {"\xC3\xA9", 1, -1, 0},  // truncated by len
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xE2\x82\xAC", 2, -1, 0},
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 3, -1, 0},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\xF8\x88\x80\x80", 4, -1, 0},
        {"\xC3\x28", 2, -1, 0},
        {"\xC0\x80", 2, 0, 2},          // overlong forms are the caller's business
        {"\xED\xA0\x80", 3, 0xD800, 3}, // so are surrogates
        {"\x80\x80", 2, 0, 2},          // continuation lead read as two-byte
        {"A", 0, -1, 0},                // no bytes available
    };
    for (const auto &c : cases) {
        int len = c.avail;
        EXPECT_EQ(xmlGetUTF8Char(X(c.bytes), &len), c.value) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(len, c.used);
    }
    EXPECT_EQ(xmlGetUTF8Char(X("A"), nullptr), -1);
    int len = 4;
    EXPECT_EQ(xmlGetUTF8Char(nullptr, &len), -1);
    EXPECT_EQ(len, 0);
}

TEST(Utf8, SizesPositionsAndSubstrings) {
    const xmlChar *s = X("a\xC3\xA9\xE2\x82\xAC" "b");  // a, U+00E9, U+20AC, b
    struct {
        int n;
        int size;            // xmlUTF8Strsize(s, n)
        int pos;             // offset of xmlUTF8Strpos(s, n), -1 for NULL
    } cases[] = {{-1, 0, -1}, {0, 0, 0}, {1, 1, 1}, {2, 3, 3}, {3, 6, 6},
                 {4, 7, 7},   {5, 7, -1}, {100, 7, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(xmlUTF8Strsize(s, c.n), c.size);
        const xmlChar *p = xmlUTF8Strpos(s, c.n);
        EXPECT_EQ(p ? static_cast<int>(p - s) : -1, c.pos);
    }
    // The edge case of a two-character string: index 2 is its NUL, 3 is out.
    const xmlChar *ae = X("a\xC3\xA9");
    EXPECT_EQ(xmlUTF8Strpos(ae, 2), ae + 3);
    EXPECT_EQ(xmlUTF8Strpos(ae, 3), nullptr);

    EXPECT_EQ(Owned(xmlUTF8Strsub(s, 1, 2)).str(), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Owned(xmlUTF8Strsub(s, 3, 10)).str(), "b");
    EXPECT_EQ(Owned(xmlUTF8Strsub(s, 4, 1)).str(), "");
    EXPECT_EQ(xmlUTF8Strsub(s, 5, 1), nullptr);
    EXPECT_EQ(xmlUTF8Strsub(s, -1, 1), nullptr);
    EXPECT_EQ(xmlUTF8Strsub(s, 0, -1), nullptr);
    EXPECT_EQ(xmlUTF8Strsub(nullptr, 0, 1), nullptr);
    EXPECT_EQ(Owned(xmlUTF8Strndup(s, 2)).str(), "a\xC3\xA9");
    EXPECT_EQ(Owned(xmlUTF8Strndup(s, 0)).str(), "");
    EXPECT_EQ(xmlUTF8Strndup(s, -1), nullptr);
    EXPECT_EQ(xmlUTF8Strsize(nullptr, 3), 0);

    // A truncated sequence at the end: the unchecked walk stops at the NUL,
    // the checked walks call it malformed.
    const xmlChar *cut = X("a\xE2\x82");
    EXPECT_EQ(xmlUTF8Strsize(cut, 5), 3);
    EXPECT_EQ(Owned(xmlUTF8Strndup(cut, 5)).str(), "a\xE2\x82");
    EXPECT_EQ(xmlUTF8Strpos(cut, 2), nullptr);
    EXPECT_EQ(xmlUTF8Strsub(cut, 2, 1), nullptr);
    EXPECT_EQ(Owned(xmlUTF8Strsub(cut, 1, 1)).str(), "\xE2\x82");
    // A continuation byte in lead position before the start is malformed.
    EXPECT_EQ(xmlUTF8Strsub(X("\x80x"), 1, 1), nullptr);
    EXPECT_EQ(xmlUTF8Strpos(X("\xC3xy"), 1), nullptr);
}

TEST(Utf8, LocateCharacter) {
    const xmlChar *s = X("a\xC3\xA9\xE2\x82\xAC" "b");
    EXPECT_EQ(xmlUTF8Strloc(s, X("a")), 0);
    EXPECT_EQ(xmlUTF8Strloc(s, X("\xC3\xA9zzz")), 1);  // only the first character counts
    EXPECT_EQ(xmlUTF8Strloc(s, X("\xE2\x82\xAC")), 2);
    EXPECT_EQ(xmlUTF8Strloc(s, X("b")), 3);
    EXPECT_EQ(xmlUTF8Strloc(s, X("c")), -1);
    EXPECT_EQ(xmlUTF8Strloc(X("\x80" "b"), X("b")), -1);  // malformed before the match
    EXPECT_EQ(xmlUTF8Strloc(nullptr, X("a")), -1);
    EXPECT_EQ(xmlUTF8Strloc(s, nullptr), -1);
}

}  // namespace
