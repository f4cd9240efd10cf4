// Encodings: detection, names, aliases, the handler registry, the built-in
// converters, the iconv path and the conversion drivers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>

#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes ints so that characters, hex values above 0x7F and plain zeros mix in one list without
// casts. Each value is cut to its low eight bits, so 0xE9 stays the byte E9 whatever the
// signedness of char.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<unsigned char>(x));
    return b;
}
// The length comes from strlen, so the text ends at its first NUL and the terminator is left out.
// Inputs or results with zero bytes in them, such as UTF-16, have to be built with B instead.
Bytes S(const char *s) { return Bytes(s, s + std::strlen(s)); }

// Comparing these strings rather than the raw vectors lets a failed expectation print the bytes in
// readable form. tmp needs four chars: two digits, the space and the terminator.
std::string hex(const Bytes &b) {
    std::string out;
    char tmp[4];
    for (unsigned char c : b) {
        std::snprintf(tmp, sizeof(tmp), "%02X ", c);
        out += tmp;
    }
    return out;
}

using testsupport::ErrorCapture;

// The handler registry and the alias table are process-wide. Each test here
// starts with both empty, as in a process of its own, and leaves them
// empty, so that the tests hold in any order and in one process.
class EncodingRegistry : public testing::Test {
protected:
    // One call resets both tables, since the library's handler clean-up drops the aliases too;
    // CleanupEmptiesRegistryAndAliases below checks that. The built-in rows survive it, so tests
    // can look them up straight away.
    void SetUp() override { xmlCleanupCharEncodingHandlers(); }
    void TearDown() override { xmlCleanupCharEncodingHandlers(); }
};
using EncodingAliases = EncodingRegistry;
using EncodingBuffers = EncodingRegistry;
using EncodingConsumed = EncodingRegistry;
using EncodingConverters = EncodingRegistry;
using EncodingDrivers = EncodingRegistry;
using EncodingHandlers = EncodingRegistry;
using EncodingMemory = EncodingRegistry;
using EncodingNames = EncodingRegistry;
using EncodingRobustness = EncodingRegistry;

// EXPECT is used because the fatal ASSERT forms cannot stand in a function that returns a value; a
// missing handler is recorded as a failure and null is passed on. The tests call this with
// built-in names, whose records are shared, so they do not close the result. A name that goes to
// iconv would give a record of the caller's own, which has to be closed.
xmlCharEncodingHandler *handler(const char *name) {
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler(name);
    EXPECT_NE(h, nullptr) << name;
    return h;
}

// ---------------------------------------------------------------------------

TEST_F(EncodingNames, DetectFromFirstBytes) {
    // The length is kept apart from the bytes, so a case can hold a full signature and offer the
    // detector less of it.
    struct Case {
        Bytes in;
        int len;
        xmlCharEncoding expected;
    };
    // The marks differ in the length they need. EF BB BF is recognised from three bytes and gives
    // NONE with two; FE FF and FF FE need two, so FF FE 00 00 with a length of 2 is UTF-16LE and
    // one byte of it is nothing. The markless patterns, such as 3C 3F 78 6D, need all four.
    const Case cases[] = {
        {B({0x00, 0x00, 0x00, 0x3C}), 4, XML_CHAR_ENCODING_UCS4BE},
        {B({0x3C, 0x00, 0x00, 0x00}), 4, XML_CHAR_ENCODING_UCS4LE},
        {B({0x00, 0x00, 0x3C, 0x00}), 4, XML_CHAR_ENCODING_UCS4_2143},
        {B({0x00, 0x3C, 0x00, 0x00}), 4, XML_CHAR_ENCODING_UCS4_3412},
        {B({0x3C, 0x3F, 0x78, 0x6D}), 4, XML_CHAR_ENCODING_UTF8},
        {B({0x3C, 0x3F, 0x78, 0x41}), 4, XML_CHAR_ENCODING_NONE},
        {B({0x4C, 0x6F, 0xA7, 0x94}), 4, XML_CHAR_ENCODING_EBCDIC},
        {B({0x3C, 0x00, 0x3F, 0x00}), 4, XML_CHAR_ENCODING_UTF16LE},
        {B({0x00, 0x3C, 0x00, 0x3F}), 4, XML_CHAR_ENCODING_UTF16BE},
        {B({0xEF, 0xBB, 0xBF, 0x3C}), 4, XML_CHAR_ENCODING_UTF8},
        {B({0xEF, 0xBB, 0xBF, 0x00}), 3, XML_CHAR_ENCODING_UTF8},
        {B({0xEF, 0xBB, 0xBF, 0x00}), 2, XML_CHAR_ENCODING_NONE},
        {B({0xFE, 0xFF, 0x00, 0x3C}), 4, XML_CHAR_ENCODING_UTF16BE},
        {B({0xFF, 0xFE, 0x00, 0x00}), 2, XML_CHAR_ENCODING_UTF16LE},
        {B({0xFF, 0xFE, 0x3C, 0x00}), 1, XML_CHAR_ENCODING_NONE},
        // Four-byte signatures need four bytes.
        {B({0x3C, 0x3F, 0x78, 0x6D}), 3, XML_CHAR_ENCODING_NONE},
        {B({0x3C, 0x3F, 0x78, 0x6D}), 0, XML_CHAR_ENCODING_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.in) + " len " + std::to_string(c.len));
        EXPECT_EQ(xmlDetectCharEncoding(c.in.data(), c.len), c.expected);
    }
    EXPECT_EQ(xmlDetectCharEncoding(nullptr, 4), XML_CHAR_ENCODING_NONE);
}

TEST_F(EncodingNames, ParseNames) {
    struct Case {
        const char *name;
        xmlCharEncoding expected;
    };
    // Comparison ignores case but not punctuation: Shift_JIS is known and SHIFT-JIS is not.
    // UTF-16LE and UTF-16BE give ERROR here although the handler lookup by name knows both. An
    // empty name gives NONE, as a null one does, while an unknown name gives ERROR, so callers can
    // tell a missing name from a bad one.
    const Case cases[] = {
        {"UTF-8", XML_CHAR_ENCODING_UTF8},       {"utf8", XML_CHAR_ENCODING_UTF8},
        {"Utf-16", XML_CHAR_ENCODING_UTF16LE},   {"UTF16", XML_CHAR_ENCODING_UTF16LE},
        {"UTF-16LE", XML_CHAR_ENCODING_ERROR},   {"UTF-16BE", XML_CHAR_ENCODING_ERROR},
        {"ISO-10646-UCS-2", XML_CHAR_ENCODING_UCS2}, {"ucs-2", XML_CHAR_ENCODING_UCS2},
        {"UCS2", XML_CHAR_ENCODING_UCS2},        {"ISO-10646-UCS-4", XML_CHAR_ENCODING_UCS4LE},
        {"ucs4", XML_CHAR_ENCODING_UCS4LE},      {"UCS-4", XML_CHAR_ENCODING_UCS4LE},
        {"iso-8859-1", XML_CHAR_ENCODING_8859_1}, {"ISO-LATIN-1", XML_CHAR_ENCODING_8859_1},
        {"iso latin 1", XML_CHAR_ENCODING_8859_1}, {"ISO-LATIN-2", XML_CHAR_ENCODING_8859_2},
        {"ISO LATIN 2", XML_CHAR_ENCODING_8859_2}, {"ISO-LATIN-3", XML_CHAR_ENCODING_ERROR},
        {"ISO-8859-5", XML_CHAR_ENCODING_8859_5}, {"ISO-8859-9", XML_CHAR_ENCODING_8859_9},
        {"ISO-8859-10", XML_CHAR_ENCODING_ERROR}, {"iso-2022-jp", XML_CHAR_ENCODING_2022_JP},
        {"Shift_JIS", XML_CHAR_ENCODING_SHIFT_JIS}, {"SHIFT-JIS", XML_CHAR_ENCODING_ERROR},
        {"euc-jp", XML_CHAR_ENCODING_EUC_JP},    {"ASCII", XML_CHAR_ENCODING_ERROR},
        {"EBCDIC", XML_CHAR_ENCODING_ERROR},     {"", XML_CHAR_ENCODING_NONE},
        {"KOI8-R", XML_CHAR_ENCODING_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlParseCharEncoding(c.name), c.expected);
    }
    EXPECT_EQ(xmlParseCharEncoding(nullptr), XML_CHAR_ENCODING_NONE);
    // Names are cut at 499 characters before they are compared.
    std::string longName = "UTF-8" + std::string(600, ' ');
    // The 605 characters are still followed by spaces after the cut, and trailing spaces are not
    // trimmed, so the text does not match UTF-8.
    EXPECT_EQ(xmlParseCharEncoding(longName.c_str()), XML_CHAR_ENCODING_ERROR);
}

TEST_F(EncodingNames, CanonicalNames) {
    // Indexed by the numeric value of the enumeration, 0 to 22, so the order of the rows must
    // follow it. Null stands at 0 (NONE) and 22 (ASCII), which have no name. Both byte orders of
    // UTF-16 share one name, and so do the four UCS-4 orders, so a name does not lead back to a
    // single value.
    const char *expected[] = {
        nullptr,           "UTF-8",           "UTF-16",     "UTF-16",     "ISO-10646-UCS-4",
        "ISO-10646-UCS-4", "EBCDIC",          "ISO-10646-UCS-4", "ISO-10646-UCS-4",
        "ISO-10646-UCS-2", "ISO-8859-1",      "ISO-8859-2", "ISO-8859-3", "ISO-8859-4",
        "ISO-8859-5",      "ISO-8859-6",      "ISO-8859-7", "ISO-8859-8", "ISO-8859-9",
        "ISO-2022-JP",     "Shift-JIS",       "EUC-JP",     nullptr,
    };
    for (int e = 0; e <= 22; ++e) {
        SCOPED_TRACE(e);
        const char *name = xmlGetCharEncodingName(static_cast<xmlCharEncoding>(e));
        if (expected[e] == nullptr) EXPECT_EQ(name, nullptr);
        else EXPECT_STREQ(name, expected[e]);
    }
    // The values just outside the table, ERROR below it and 23 above it, must give null rather
    // than an entry.
    EXPECT_EQ(xmlGetCharEncodingName(XML_CHAR_ENCODING_ERROR), nullptr);
    EXPECT_EQ(xmlGetCharEncodingName(static_cast<xmlCharEncoding>(23)), nullptr);
}

// ---------------------------------------------------------------------------

TEST_F(EncodingAliases, AddFindDelete) {
    // The first argument is the real name and the second the alias. The alias is stored in upper
    // case and looked up without regard to case, and the handler lookup and the name parser both
    // resolve it before they search.
    ASSERT_EQ(xmlAddEncodingAlias("ISO-8859-1", "latin"), 0);
    EXPECT_STREQ(xmlGetEncodingAlias("Latin"), "ISO-8859-1");
    EXPECT_EQ(xmlFindCharEncodingHandler("LATIN"), xmlFindCharEncodingHandler("ISO-8859-1"));
    EXPECT_EQ(xmlParseCharEncoding("latin"), XML_CHAR_ENCODING_8859_1);
    // Deleting compares the stored upper-case alias as given.
    EXPECT_EQ(xmlDelEncodingAlias("latin"), -1);
    EXPECT_EQ(xmlDelEncodingAlias("LATIN"), 0);
    EXPECT_EQ(xmlGetEncodingAlias("latin"), nullptr);
    EXPECT_EQ(xmlDelEncodingAlias("LATIN"), -1);

    // Adding an alias again replaces its name.
    ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "mine"), 0);
    // "mine" and "MINE" are the same key once stored in upper case, so the second call overwrites
    // the first pair instead of adding another that the lookup could miss.
    ASSERT_EQ(xmlAddEncodingAlias("UTF-16", "MINE"), 0);
    EXPECT_STREQ(xmlGetEncodingAlias("mine"), "UTF-16");

    EXPECT_EQ(xmlAddEncodingAlias(nullptr, "x"), -1);
    EXPECT_EQ(xmlAddEncodingAlias("x", nullptr), -1);
    EXPECT_EQ(xmlDelEncodingAlias(nullptr), -1);
    EXPECT_EQ(xmlGetEncodingAlias(nullptr), nullptr);
    xmlCleanupEncodingAliases();
    EXPECT_EQ(xmlGetEncodingAlias("mine"), nullptr);
    EXPECT_EQ(xmlDelEncodingAlias("MINE"), -1);
}

TEST_F(EncodingAliases, TableGrowsAndKeepsOrder) {
    // Seventy pairs make the table grow several times over. Each pair has its own name, so a
    // lookup that lands on a neighbour is noticed.
    for (int i = 0; i < 70; ++i) {
        std::string alias = "alias" + std::to_string(i);
        std::string name = "NAME" + std::to_string(i);
        ASSERT_EQ(xmlAddEncodingAlias(name.c_str(), alias.c_str()), 0);
    }
    // Deleting from the middle is the case that could disturb the rest: the pairs after the gap
    // must still be found under their own aliases, which the next loop checks one by one.
    EXPECT_EQ(xmlDelEncodingAlias("ALIAS10"), 0);
    for (int i = 0; i < 70; ++i) {
        std::string alias = "ALIAS" + std::to_string(i);
        const char *name = xmlGetEncodingAlias(alias.c_str());
        if (i == 10) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr) << alias;
            EXPECT_EQ(std::string(name), "NAME" + std::to_string(i));
        }
    }
    xmlCleanupEncodingAliases();
    EXPECT_EQ(xmlGetEncodingAlias("ALIAS1"), nullptr);
    // The table can be filled again after a clean-up.
    EXPECT_EQ(xmlAddEncodingAlias("UTF-8", "again"), 0);
    EXPECT_STREQ(xmlGetEncodingAlias("AGAIN"), "UTF-8");
    xmlCleanupEncodingAliases();
}

// ---------------------------------------------------------------------------

TEST_F(EncodingHandlers, BuiltinRowsAndLookups) {
    // The lookup is what a caller asks for, and the row is the name in the record that must
    // answer.
    struct Case {
        const char *lookup, *row;
    };
    const Case cases[] = {
        {"utf-8", "UTF-8"},       {"Utf-8", "UTF-8"},        {"UTF-8", "UTF-8"},
        {"utf-16le", "UTF-16LE"}, {"UTF-16BE", "UTF-16BE"},  {"utf-16", "UTF-16"},
        {"iso-8859-1", "ISO-8859-1"}, {"ascii", "ASCII"},    {"us-ascii", "US-ASCII"},
        {"html", "HTML"},
        // Names iconv cannot take fall back through the enumeration.
        {"ISO-LATIN-1", "ISO-8859-1"}, {"iso latin 1", "ISO-8859-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lookup);
        xmlCharEncodingHandler *h = xmlFindCharEncodingHandler(c.lookup);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h->name, c.row);
        // Shared rows: the same record every time, and closing keeps it.
        EXPECT_EQ(xmlFindCharEncodingHandler(c.lookup), h);
        // Closing a shared row reports success and releases nothing. The name is read again
        // afterwards, so a close that freed the record would show up here.
        EXPECT_EQ(xmlCharEncCloseFunc(h), 0);
        EXPECT_STREQ(h->name, c.row);
    }
    EXPECT_EQ(xmlFindCharEncodingHandler(nullptr), nullptr);
    EXPECT_EQ(xmlFindCharEncodingHandler(""), nullptr);
    EXPECT_EQ(xmlFindCharEncodingHandler("no-such-encoding-anywhere"), nullptr);
    EXPECT_EQ(xmlCharEncCloseFunc(nullptr), -1);
    // The HTML row can only write: its decoder is null, so code that decodes has to test input
    // before it calls it.
    EXPECT_EQ(xmlFindCharEncodingHandler("HTML")->input, nullptr);
}

TEST_F(EncodingHandlers, ByEnumerationValue) {
    // UTF-8 gives null here although the lookup by name finds a UTF-8 row, and ASCII behaves the
    // same way. Null from this function therefore does not mean that the encoding has no handler.
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF8), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_ERROR), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UCS4_2143), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UCS4_3412), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_ASCII), nullptr);
    // Where a built-in converter exists, the value and the name must lead to the same shared
    // record, which is why pointers are compared and not just names.
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF16LE),
              xmlFindCharEncodingHandler("UTF-16LE"));
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF16BE),
              xmlFindCharEncodingHandler("UTF-16BE"));
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_8859_1),
              xmlFindCharEncodingHandler("ISO-8859-1"));

    // The rest go to iconv; each must decode what its name promises.
    struct Case {
        xmlCharEncoding enc;
        const char *name;
        Bytes in;
        const char *utf8;
    };
    // Each input is given in the byte order of its value: 3C 00 00 00 for UCS4LE and 00 00 00 3C
    // for UCS4BE, although both handlers carry the same name. For UCS-2 the input is empty, which
    // skips the decoding and checks just the handler and its name.
    const Case cases[] = {
        {XML_CHAR_ENCODING_UCS4LE, "ISO-10646-UCS-4", B({0x3C, 0, 0, 0, 0xE9, 0, 0, 0}), "<\xC3\xA9"},
        {XML_CHAR_ENCODING_UCS4BE, "ISO-10646-UCS-4", B({0, 0, 0, 0x3C, 0, 0, 0, 0xE9}), "<\xC3\xA9"},
        {XML_CHAR_ENCODING_EBCDIC, "EBCDIC", B({0x4C, 0x6F, 0xA7, 0x94}), "<?xm"},
        {XML_CHAR_ENCODING_8859_2, "ISO-8859-2", B({0xB1}), "\xC4\x85"},
        {XML_CHAR_ENCODING_8859_5, "ISO-8859-5", B({0xB0}), "\xD0\x90"},
        {XML_CHAR_ENCODING_8859_9, "ISO-8859-9", B({0xFD}), "\xC4\xB1"},
        {XML_CHAR_ENCODING_SHIFT_JIS, "SHIFT-JIS", B({0x82, 0xA0}), "\xE3\x81\x82"},
        {XML_CHAR_ENCODING_EUC_JP, "EUC-JP", B({0xA4, 0xA2}), "\xE3\x81\x82"},
        {XML_CHAR_ENCODING_2022_JP, "ISO-2022-JP", S("abc"), "abc"},
        {XML_CHAR_ENCODING_UCS2, "ISO-10646-UCS-2", Bytes(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xmlCharEncodingHandler *h = xmlGetCharEncodingHandler(c.enc);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h->name, c.name);
        unsigned char out[64];
        int outlen = sizeof(out);
        int inlen = static_cast<int>(c.in.size());
        if (inlen > 0) {
            // Both lengths work in two directions: on entry they give the room and the bytes
            // offered, on return the bytes written and consumed. Success is 0 here, not a byte
            // count, so the sizes have to be read from outlen and inlen.
            EXPECT_EQ(xmlEncInputChunk(h, out, &outlen, c.in.data(), &inlen), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), outlen), c.utf8);
            EXPECT_EQ(inlen, static_cast<int>(c.in.size()));
        }
        // These handlers belong to the caller, so each is closed before the next is opened.
        EXPECT_EQ(xmlCharEncCloseFunc(h), 0);
    }
}

TEST_F(EncodingHandlers, IconvPath) {
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler("windows-1252");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "windows-1252");  // the name as requested
    // Both function pointers are null in a handler that works through iconv. Code that tests them
    // alone would take it for a handler that converts nothing.
    EXPECT_EQ(h->input, nullptr);
    EXPECT_EQ(h->output, nullptr);
    xmlCharEncodingHandler *second = xmlFindCharEncodingHandler("windows-1252");
    EXPECT_NE(second, h);  // one per caller
    EXPECT_EQ(xmlCharEncCloseFunc(second), 0);

    // Decoding: success, then an incomplete sequence of a multi-byte
    // encoding, then an illegal one.
    unsigned char out[32];
    int outlen = sizeof(out), inlen = 2;
    const unsigned char cp[] = {0x80, 0x41};
    // 0x80 is the euro sign in windows-1252 and becomes the three bytes E2 82 AC; with the A, two
    // bytes in make four out.
    EXPECT_EQ(xmlEncInputChunk(h, out, &outlen, cp, &inlen), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), outlen), "\xE2\x82\xAC" "A");
    EXPECT_EQ(inlen, 2);

    // Output full: the counts say what was done.
    outlen = 2;
    inlen = 2;
    // The euro sign needs three bytes and there is room for two, so nothing is written or consumed
    // and the status is -1. The caller can offer the same bytes again with more room.
    EXPECT_EQ(xmlEncInputChunk(h, out, &outlen, cp, &inlen), -1);
    EXPECT_EQ(inlen, 0);
    EXPECT_EQ(outlen, 0);

    xmlBufferPtr in = xmlBufferCreate();
    xmlBufferPtr enc = xmlBufferCreate();
    xmlBufferAdd(in, reinterpret_cast<const xmlChar *>("\xE2\x82\xAC\xE2\x98\x83x"), -1);
    // U+2603 has no place in windows-1252: a character reference stands in.
    EXPECT_GT(xmlCharEncOutFunc(h, enc, in), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlBufferContent(enc))),
              "\x80&#9731;x");
    EXPECT_EQ(xmlBufferLength(in), 0);
    xmlBufferFree(in);
    xmlBufferFree(enc);
    EXPECT_EQ(xmlCharEncCloseFunc(h), 0);

    xmlCharEncodingHandler *jis = xmlFindCharEncodingHandler("SHIFT_JIS");
    ASSERT_NE(jis, nullptr);
    const unsigned char cut[] = {0x41, 0x82};
    outlen = sizeof(out);
    inlen = 2;
    // 0x82 opens a two-byte character whose second byte is absent. The A before it is converted
    // and counted, and -3 tells the caller to come back with more input; a byte that can never be
    // right gives -2 below, with the count again stopping in front of it.
    EXPECT_EQ(xmlEncInputChunk(jis, out, &outlen, cut, &inlen), -3);
    EXPECT_EQ(inlen, 1);
    EXPECT_EQ(outlen, 1);
    const unsigned char bad[] = {0x41, 0xFF, 0x41};
    outlen = sizeof(out);
    inlen = 3;
    EXPECT_EQ(xmlEncInputChunk(jis, out, &outlen, bad, &inlen), -2);
    EXPECT_EQ(inlen, 1);
    EXPECT_EQ(xmlCharEncCloseFunc(jis), 0);
}

TEST_F(EncodingHandlers, IconvSeesOnlyPlainNames) {
    // glibc's iconv reads a suffix such as //IGNORE or //TRANSLIT as an instruction that changes
    // how unconvertible characters are treated. Names with a slash, a space or a comma must be
    // turned down before they get that far, even when the part in front is a known encoding.
    const char *names[] = {"UTF-8//IGNORE", "ISO-8859-1//TRANSLIT", "windows-1252//IGNORE",
                           "KOI8-R/", "latin1 ", "CP1252,UTF-8"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(xmlFindCharEncodingHandler(n), nullptr);
    }
    // A plain alias of glibc's still works.
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler("latin1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(xmlCharEncCloseFunc(h), 0);
}

TEST_F(EncodingHandlers, NewAndRegistered) {
    // Creating a handler also registers it, with its name turned to upper case. The registry then
    // owns it, which is why the close further down leaves it in place.
    xmlCharEncodingHandler *h = xmlNewCharEncodingHandler("my-Enc", isolat1ToUTF8, UTF8Toisolat1);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "MY-ENC");
    EXPECT_EQ(xmlFindCharEncodingHandler("my-enc"), h);
    EXPECT_EQ(xmlCharEncCloseFunc(h), 0);  // registered: stays
    EXPECT_EQ(xmlFindCharEncodingHandler("MY-ENC"), h);

    // A name with an alias takes the alias's target.
    ASSERT_EQ(xmlAddEncodingAlias("TARGET-NAME", "via"), 0);
    // The alias is resolved when the handler is made, so the record keeps TARGET-NAME after the
    // aliases are emptied. The decoder alone is given here; an encoder is not required.
    xmlCharEncodingHandler *v = xmlNewCharEncodingHandler("via", isolat1ToUTF8, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, "TARGET-NAME");
    xmlCleanupEncodingAliases();

    ErrorCapture errors;
    EXPECT_EQ(xmlNewCharEncodingHandler(nullptr, isolat1ToUTF8, UTF8Toisolat1), nullptr);
    xmlRegisterCharEncodingHandler(nullptr);
    // ASSERT comes first because the lines below index the list. xmlRegisterCharEncodingHandler
    // returns nothing, so its report is the one sign that the null was refused.
    ASSERT_EQ(errors.reports.size(), 2u);
    EXPECT_EQ(errors.reports[0].domain, XML_FROM_I18N);
    EXPECT_EQ(errors.reports[0].code, XML_I18N_NO_NAME);
    EXPECT_EQ(errors.reports[0].level, XML_ERR_FATAL);
    EXPECT_EQ(errors.reports[0].message, "xmlNewCharEncodingHandler : no name !\n");
    EXPECT_EQ(errors.reports[1].code, XML_I18N_NO_HANDLER);
    EXPECT_EQ(errors.reports[1].message, "xmlRegisterCharEncodingHandler: NULL handler\n");
}

// Needs a registry that nothing else filled (the fixture empties it).
TEST_F(EncodingHandlers, RegistryHoldsFiftyHandlers) {
    std::vector<xmlCharEncodingHandler *> made;
    for (int i = 0; i < 50; ++i) {
        std::string name = "reg-" + std::to_string(i);
        // The converter is irrelevant to the count, so the ASCII decoder is borrowed. The handlers
        // are kept in made to check later that the last accepted one is still found.
        xmlCharEncodingHandler *h = xmlNewCharEncodingHandler(name.c_str(), handler("ASCII")->input, nullptr);
        ASSERT_NE(h, nullptr) << i;
        made.push_back(h);
    }
    ErrorCapture errors;
    EXPECT_EQ(xmlNewCharEncodingHandler("reg-50", isolat1ToUTF8, nullptr), nullptr);
    // A caller's record is freed when refused (the sanitizer build checks).
    auto *own = static_cast<xmlCharEncodingHandler *>(xmlMalloc(sizeof(xmlCharEncodingHandler)));
    // Zeroing leaves the converters and the iconv descriptors null, so that freeing the record
    // does not act on leftover values.
    std::memset(own, 0, sizeof(*own));
    own->name = xmlMemStrdup("OWN");
    // Ownership passes with the call whether the record is accepted or not, so own must not be
    // touched after this line.
    xmlRegisterCharEncodingHandler(own);
    ASSERT_EQ(errors.reports.size(), 2u);
    for (const auto &r : errors.reports) {
        EXPECT_EQ(r.domain, XML_FROM_I18N);
        EXPECT_EQ(r.code, XML_I18N_EXCESS_HANDLER);
        EXPECT_EQ(r.message,
                  "xmlRegisterCharEncodingHandler: Too many handler registered, see "
                  "MAX_ENCODING_HANDLERS\n");
        EXPECT_EQ(r.str1, "MAX_ENCODING_HANDLERS");
    }
    // The two refused names must be absent while the fiftieth handler, REG-49, still answers: a
    // refusal leaves the full registry as it was.
    EXPECT_EQ(xmlFindCharEncodingHandler("reg-50"), nullptr);
    EXPECT_EQ(xmlFindCharEncodingHandler("REG-49"), made.back());
    EXPECT_EQ(xmlFindCharEncodingHandler("own"), nullptr);
}

TEST_F(EncodingHandlers, CleanupEmptiesRegistryAndAliases) {
    ASSERT_NE(xmlNewCharEncodingHandler("gone", isolat1ToUTF8, nullptr), nullptr);
    ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "gone-alias"), 0);
    xmlCleanupCharEncodingHandlers();
    EXPECT_EQ(xmlGetEncodingAlias("gone-alias"), nullptr);
    EXPECT_EQ(xmlFindCharEncodingHandler("GONE"), nullptr);
    // The registry takes a full set of handlers again.
    for (int i = 0; i < 50; ++i) {
        // Fifty more handlers fit only if the clean-up also reset the count of used places, and
        // not just the records.
        std::string name = "again-" + std::to_string(i);
        ASSERT_NE(xmlNewCharEncodingHandler(name.c_str(), isolat1ToUTF8, nullptr), nullptr) << i;
    }
    EXPECT_STREQ(xmlFindCharEncodingHandler("utf-8")->name, "UTF-8");
    xmlCleanupCharEncodingHandlers();
    EXPECT_EQ(xmlFindCharEncodingHandler("AGAIN-0"), nullptr);
}

// ---------------------------------------------------------------------------
// Converters, reached through the handlers that use them

struct ConvCase {
    // The label is used as the trace of a failing case.
    const char *what;
    Bytes in;
    // The room the converter is told about, not the size of the real array, which is 64 bytes in
    // runConverter.
    int capacity;
    // The number of bytes written, or -2 for input that cannot be converted. With -2 the consumed
    // count and the output still describe what was done before the offending character.
    int result;
    int consumed;
    Bytes out;
};

// Runs each case through a converter called directly, without a driver around it, so that the raw
// results and counts can be seen.
void runConverter(xmlCharEncodingFunc fn, const std::vector<ConvCase> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char out[64];
        // The fill makes a write behind the reported count visible. A case must produce fewer than
        // 64 bytes, or the check of out[outlen] would fall outside the array.
        std::memset(out, 0xAA, sizeof(out));
        int outlen = c.capacity;
        int inlen = static_cast<int>(c.in.size());
        int ret = fn(out, &outlen, c.in.data(), &inlen);
        EXPECT_EQ(ret, c.result);
        EXPECT_EQ(inlen, c.consumed);
        EXPECT_EQ(hex(Bytes(out, out + outlen)), hex(c.out));
        // Nothing is written past the reported count.
        EXPECT_EQ(out[outlen], 0xAA);
    }
}

TEST_F(EncodingConverters, Utf8ToUtf16) {
    // The directions are named from the side of the library, which works in UTF-8: output encodes
    // from UTF-8 and input decodes to it.
    xmlCharEncodingFunc le = handler("UTF-16LE")->output;
    xmlCharEncodingFunc be = handler("UTF-16BE")->output;
    // For U+1F600, 0x10000 is taken off, leaving 0xF600. Its top ten bits are 0x3D and its low ten
    // 0x200, so the pair is D83D DE00, stored low byte first as 3D D8 00 DE. A character cut at
    // the end, or one that finds too little room, is no error: the call stops before it with a
    // normal count. With room 5, the A takes two bytes and the pair would need four of the three
    // left.
    runConverter(le, {
        {"ascii", S("Ab"), 64, 4, 2, B({0x41, 0, 0x62, 0})},
        {"two-byte", B({0xC3, 0xA9}), 64, 2, 2, B({0xE9, 0})},
        {"three-byte", B({0xE2, 0x82, 0xAC}), 64, 2, 3, B({0xAC, 0x20})},
        {"U+FFFF", B({0xEF, 0xBF, 0xBF}), 64, 2, 3, B({0xFF, 0xFF})},
        {"U+10000", B({0xF0, 0x90, 0x80, 0x80}), 64, 4, 4, B({0x00, 0xD8, 0x00, 0xDC})},
        {"U+1F600", B({0xF0, 0x9F, 0x98, 0x80}), 64, 4, 4, B({0x3D, 0xD8, 0x00, 0xDE})},
        {"U+10FFFF", B({0xF4, 0x8F, 0xBF, 0xBF}), 64, 4, 4, B({0xFF, 0xDB, 0xFF, 0xDF})},
        {"cut at the end", B({0x41, 0xE2, 0x82}), 64, 2, 1, B({0x41, 0})},
        {"odd room", S("AB"), 3, 2, 1, B({0x41, 0})},
        {"pair needs four bytes", B({0x41, 0xF0, 0x9F, 0x98, 0x80}), 5, 2, 1, B({0x41, 0})},
        // Conversion errors, counted up to the offending character.
        {"above U+10FFFF", B({0x41, 0xF4, 0x90, 0x80, 0x80, 0x42}), 64, -2, 1, B({0x41, 0})},
        {"missing continuation", B({0x41, 0xC3, 0x41}), 64, -2, 1, B({0x41, 0})},
        {"missing third byte", B({0xE2, 0x82, 0x41}), 64, -2, 0, Bytes()},
        {"stray continuation", B({0x80}), 64, -2, 0, Bytes()},
        {"byte F8", B({0x41, 0xF8, 0x80, 0x80, 0x80, 0x80}), 64, -2, 1, B({0x41, 0})},
        {"over-long form kept", B({0xC0, 0xAF}), 64, 2, 2, B({0x2F, 0})},
    });
    // The same code points with the two bytes of each unit exchanged; the order of the units in a
    // pair stays high then low.
    runConverter(be, {
        {"U+1F600", B({0xF0, 0x9F, 0x98, 0x80}), 64, 4, 4, B({0xD8, 0x3D, 0xDE, 0x00})},
        {"two-byte", B({0xC3, 0xA9}), 64, 2, 2, B({0, 0xE9})},
        {"above U+10FFFF", B({0xF4, 0x90, 0x80, 0x80}), 64, -2, 0, Bytes()},
        {"missing continuation", B({0xE2, 0x41, 0x41}), 64, -2, 0, Bytes()},
    });

    // The UTF-16 row writes a byte-order mark as its prologue.
    xmlCharEncodingFunc bom = handler("UTF-16")->output;
    unsigned char out[4] = {0, 0, 0, 0};
    int outlen = 1, inlen = 7;
    // A null input asks for the prologue. With one byte of room the mark does not fit, so nothing
    // is written and no error is given. inlen starts at 7 to show that it is set to 0 as well.
    EXPECT_EQ(bom(out, &outlen, nullptr, &inlen), 0);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);
    outlen = 2;
    EXPECT_EQ(bom(out, &outlen, nullptr, &inlen), 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFE);
    // Ordinary input gets no mark. Whoever uses this converter has to ask for the prologue once,
    // before the first text, or the output has none.
    runConverter(bom, {{"after the mark", S("A"), 64, 2, 1, B({0x41, 0})}});

    int n = 4;
    EXPECT_EQ(le(nullptr, &n, out, &n), -1);
    EXPECT_EQ(le(out, nullptr, out, &n), -1);
    outlen = 4;
    inlen = 3;
    // Encoders without a prologue accept the same question and answer with zero bytes, so a caller
    // can ask without knowing which kind it holds.
    EXPECT_EQ(le(out, &outlen, nullptr, &inlen), 0);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);
}

TEST_F(EncodingConverters, Utf16ToUtf8) {
    xmlCharEncodingFunc le = handler("UTF-16LE")->input;
    xmlCharEncodingFunc be = handler("UTF-16BE")->input;
    // The plain UTF-16 row decodes as little-endian, with the very same function as the UTF-16LE
    // row.
    EXPECT_EQ(handler("UTF-16")->input, le);
    // A high surrogate followed by something other than a low one is an error, but at the very end
    // of the input it waits for its partner and the count stops before it; an odd last byte waits
    // too. In the room cases, after the A one byte is written: 1 + 5 is not below 6, so room 6
    // stops there, while room 7 lets the B through.
    runConverter(le, {
        {"ascii", B({0x41, 0, 0x62, 0}), 64, 2, 4, S("Ab")},
        {"U+00E9", B({0xE9, 0}), 64, 2, 2, B({0xC3, 0xA9})},
        {"U+20AC", B({0xAC, 0x20}), 64, 3, 2, B({0xE2, 0x82, 0xAC})},
        {"pair", B({0x3D, 0xD8, 0x00, 0xDE}), 64, 4, 4, B({0xF0, 0x9F, 0x98, 0x80})},
        {"high surrogate then A", B({0x3D, 0xD8, 0x41, 0x00}), 64, -2, 0, Bytes()},
        {"high surrogate at the end", B({0x41, 0, 0x3D, 0xD8}), 64, 1, 2, S("A")},
        {"lone low surrogate", B({0x00, 0xDC}), 64, 3, 2, B({0xED, 0xB0, 0x80})},
        {"odd length", B({0x41, 0, 0x42}), 64, 1, 2, S("A")},
        {"no room", B({0x41, 0}), 0, 0, 0, Bytes()},
        // Work goes on only while written + 5 is below the room.
        {"room 6", B({0x41, 0, 0x42, 0}), 6, 1, 2, S("A")},
        {"room 7", B({0x41, 0, 0x42, 0}), 7, 2, 4, S("AB")},
    });
    runConverter(be, {
        {"ascii", B({0, 0x41}), 64, 1, 2, S("A")},
        {"pair", B({0xD8, 0x3D, 0xDE, 0x00}), 64, 4, 4, B({0xF0, 0x9F, 0x98, 0x80})},
        {"high surrogate then A", B({0xD8, 0x3D, 0x00, 0x41}), 64, -2, 0, Bytes()},
    });
}

TEST_F(EncodingConverters, Latin1) {
    // E9 becomes C3 A9: its top two bits go into the lead byte and the other six into the second.
    // With room 2, the A leaves one byte, too little for the pair, so the call stops after the A
    // instead of writing half a character.
    runConverter(isolat1ToUTF8, {
        {"ascii", S("Az"), 64, 2, 2, S("Az")},
        {"high bytes", B({0x80, 0xE9, 0xFF}), 64, 6, 3, B({0xC2, 0x80, 0xC3, 0xA9, 0xC3, 0xBF})},
        {"no split characters", B({0x41, 0xE9}), 2, 1, 1, S("A")},
        {"exact room", B({0x41, 0xE9}), 3, 3, 2, B({0x41, 0xC3, 0xA9})},
    });
    // Characters up to U+00FF fit in one byte. U+0100 gives -2 with the A before it already
    // counted, while a lead byte alone at the end waits for the rest.
    runConverter(UTF8Toisolat1, {
        {"ascii", S("Az"), 64, 2, 2, S("Az")},
        {"U+00E9 and U+00FF", B({0xC3, 0xA9, 0xC3, 0xBF}), 64, 2, 4, B({0xE9, 0xFF})},
        {"U+0100", B({0x41, 0xC4, 0x80}), 64, -2, 1, S("A")},
        {"U+20AC", B({0xE2, 0x82, 0xAC}), 64, -2, 0, Bytes()},
        {"missing continuation", B({0xC3, 0x41}), 64, -2, 0, Bytes()},
        {"cut at the end", B({0x41, 0xC3}), 64, 1, 1, S("A")},
        {"room", S("abc"), 2, 2, 2, S("ab")},
    });
    int n = 1;
    unsigned char b[2];
    EXPECT_EQ(isolat1ToUTF8(b, &n, nullptr, &n), -1);
    EXPECT_EQ(UTF8Toisolat1(b, nullptr, b, &n), -1);
}

TEST_F(EncodingConverters, AsciiAndUtf8AndHtml) {
    xmlCharEncodingHandler *ascii = handler("ASCII");
    EXPECT_EQ(handler("US-ASCII")->input, ascii->input);
    // Room 8 yields three bytes: after 0, 1 and 2 bytes the sum with 5 is still below 8, and after
    // 3 it is not. A caller with five bytes of room or fewer therefore gets nothing, without an
    // error.
    runConverter(ascii->input, {
        {"ascii", S("Az"), 64, 2, 2, S("Az")},
        {"high byte", B({0x41, 0x80}), 64, -2, 1, S("A")},
        // At most room - 5 bytes per call.
        {"room 8", S("abcdefgh"), 8, 3, 3, S("abc")},
    });
    // The encoder, unlike the decoder, uses its room to the last byte, so room 1 takes one
    // character.
    runConverter(ascii->output, {
        {"ascii", S("Az"), 64, 2, 2, S("Az")},
        {"U+00E9", B({0xC3, 0xA9}), 64, -2, 0, Bytes()},
        {"missing continuation", B({0x41, 0xC3, 0x41}), 64, -2, 1, S("A")},
        {"room", S("abc"), 1, 1, 1, S("a")},
    });
    xmlCharEncodingHandler *utf8 = handler("UTF-8");
    // UTF-8 to UTF-8 is a plain copy of as many bytes as both input and room allow.
    runConverter(utf8->input, {
        {"copies", B({0xC3, 0xA9, 0x41}), 64, 3, 3, B({0xC3, 0xA9, 0x41})},
        {"room bounds", S("abcdef"), 4, 4, 4, S("abcd")},
    });
    // Characters with an HTML entity take its name and others a decimal reference: &eacute; is 8
    // bytes and &#128512; is 9, 17 in all for 6 bytes of input. A reference is written whole or
    // not at all, so with room 5 just the A comes out.
    runConverter(handler("HTML")->output, {
        {"ascii passes", S("<a&"), 64, 3, 3, S("<a&")},
        {"references", B({0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}), 64, 17, 6, S("&eacute;&#128512;")},
        {"no room for the reference", B({0x41, 0xC3, 0xA9}), 5, 1, 1, S("A")},
        {"bad continuation byte stops before the character", B({0x41, 0xC3, 0x41}), 64, 1, 1,
         S("A")},
        {"malformed lead byte", B({0x80, 0x41}), 64, -2, 0, Bytes()},
    });
}

// ---------------------------------------------------------------------------
// Drivers over the older public buffer

struct Buffer {
    // Created before either constructor body runs, so the filling constructor can add to it at
    // once. The destructor frees it, so a Buffer must not be copied: two objects would then free
    // the same memory.
    xmlBufferPtr p = xmlBufferCreate();
    Buffer() = default;
    explicit Buffer(const Bytes &b) { xmlBufferAdd(p, b.data(), static_cast<int>(b.size())); }
    ~Buffer() { xmlBufferFree(p); }
    // Returns a copy, so the result stays valid when a later conversion changes or shrinks the
    // buffer.
    Bytes bytes() const {
        const xmlChar *c = xmlBufferContent(p);
        return Bytes(c, c + xmlBufferLength(p));
    }
};

TEST_F(EncodingDrivers, OutputFallsBackToCharacterReferences) {
    Buffer in(B({'a', 0xC3, 0xA9, 'b', 0xE2, 0x82, 0xAC}));
    Buffer out;
    // The result is the total of bytes written, references included: 1 for a, 6 for &#233;, 1 for
    // b and 7 for &#8364; make 15.
    EXPECT_EQ(xmlCharEncOutFunc(handler("ASCII"), out.p, in.p), 15);
    EXPECT_EQ(hex(out.bytes()), hex(S("a&#233;b&#8364;")));
    EXPECT_EQ(xmlBufferLength(in.p), 0);

    // UTF-16 has room for everything below U+110000.
    Buffer in2(B({0xF4, 0x90, 0x80, 0x80, 'x'}));
    Buffer out2;
    // F4 90 80 80 spells 0x110000, or 1114112, one past the last code point that a surrogate pair
    // can hold. The encoder refuses it and the driver writes a reference, which goes through the
    // same encoder, so each of its characters also takes two bytes.
    EXPECT_GT(xmlCharEncOutFunc(handler("UTF-16LE"), out2.p, in2.p), 0);
    EXPECT_EQ(hex(out2.bytes()), hex(B({'&', 0, '#', 0, '1', 0, '1', 0, '1', 0, '4', 0, '1', 0,
                                        '1', 0, '2', 0, ';', 0, 'x', 0})));
}

TEST_F(EncodingDrivers, OutputPrologueAndMissingConverter) {
    Buffer out;
    // A null input makes the driver write the prologue alone. The result is 0 although two bytes
    // went into the buffer, so it cannot be used to tell whether a mark was written.
    EXPECT_EQ(xmlCharEncOutFunc(handler("UTF-16"), out.p, nullptr), 0);
    EXPECT_EQ(hex(out.bytes()), hex(B({0xFF, 0xFE})));
    EXPECT_EQ(xmlCharEncOutFunc(nullptr, out.p, nullptr), -1);
    EXPECT_EQ(xmlCharEncOutFunc(handler("UTF-8"), nullptr, nullptr), -1);

    // A record on the stack will do, since it is neither registered nor closed. The const_cast
    // fits the type of the name field; the literal is not written to. The last two fields are the
    // iconv descriptors, left null.
    xmlCharEncodingHandler inputOnly = {const_cast<char *>("IN-ONLY"), isolat1ToUTF8, nullptr,
                                        nullptr, nullptr};
    Buffer in(S("abc"));
    ErrorCapture errors;
    EXPECT_EQ(xmlCharEncOutFunc(&inputOnly, out.p, in.p), -1);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_I18N_NO_OUTPUT);
    EXPECT_EQ(errors.reports[0].message, "xmlCharEncOutFunc: no output function !\n");
}

// An encoder that refuses '&' cannot even write a character reference.
int refuseAmpersand(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    // Follows the contract the drivers rely on: a null input asks for a prologue, both lengths end
    // as the counts of what was done, and -2 means that the character at the consumed position was
    // refused.
    int n = 0;
    if (in == nullptr) {
        *outlen = 0;
        *inlen = 0;
        return 0;
    }
    while (n < *inlen && n < *outlen) {
        // Refusing every byte from 0x80 makes the driver try a character reference, and refusing
        // '&' then makes that reference fail at its first byte.
        if (in[n] >= 0x80 || in[n] == '&') {
            *outlen = *inlen = n;
            return -2;
        }
        out[n] = in[n];
        ++n;
    }
    *outlen = *inlen = n;
    return n;
}

TEST_F(EncodingDrivers, OutputReportsWhenTheReferenceFails) {
    xmlCharEncodingHandler strict = {const_cast<char *>("STRICT"), nullptr, refuseAmpersand,
                                     nullptr, nullptr};
    Buffer in(B({'a', 0xC3, 0xA9, 'b', 'c', 'd', 'e'}));
    Buffer out;
    ErrorCapture errors;
    // The a is written, the é is refused, and so is its reference. The driver drops the é, reports
    // and stops, and the result is the 1 byte already written. The positive value hides the
    // failure, so the report and the remaining input are what show it.
    EXPECT_EQ(xmlCharEncOutFunc(&strict, out.p, in.p), 1);
    EXPECT_EQ(hex(out.bytes()), hex(S("a")));
    // The offending character is gone; the rest waits untouched.
    EXPECT_EQ(hex(in.bytes()), hex(S("bcde")));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].domain, XML_FROM_I18N);
    EXPECT_EQ(errors.reports[0].code, XML_I18N_CONV_FAILED);
    EXPECT_EQ(errors.reports[0].level, XML_ERR_FATAL);
    // The bytes quoted are the next four of the input after the refused character was taken out,
    // which is why the message starts at b (0x62) and not at 0xC3.
    EXPECT_EQ(errors.reports[0].message,
              "output conversion failed due to conv error, bytes 0x62 0x63 0x64 0x65\n");
    EXPECT_EQ(errors.reports[0].str1, "0x62 0x63 0x64 0x65");

    // Nothing written at all: the status is the result.
    Buffer in2(B({0xC3, 0xA9}));
    Buffer out2;
    // The same failure without any output before it: there is no count to give, so -2 itself comes
    // back. The report list keeps the earlier entry, hence the size of 2.
    EXPECT_EQ(xmlCharEncOutFunc(&strict, out2.p, in2.p), -2);
    ASSERT_EQ(errors.reports.size(), 2u);
    // Bytes beyond what the input holds show as zero.
    EXPECT_EQ(errors.reports[1].str1, "0x00 0x00 0x00 0x00");

    // Malformed UTF-8 cannot be turned into a reference: the call stops.
    Buffer in3(B({'x', 0xC3, 0x41}));
    Buffer out3;
    // A reference needs a code point, and C3 41 has none. The x is written and both bytes stay in
    // the input, unlike the valid but unencodable character above, which is removed.
    EXPECT_EQ(xmlCharEncOutFunc(handler("ASCII"), out3.p, in3.p), 1);
    EXPECT_EQ(hex(in3.bytes()), hex(B({0xC3, 0x41})));
}

TEST_F(EncodingDrivers, InputDecodesAndReports) {
    Buffer in(B({0x41, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x42}));
    Buffer out;
    // Seven bytes of UTF-8 come out: one for U+0041, two for U+00E9 and four for the pair D83D
    // DE00.
    EXPECT_EQ(xmlCharEncInFunc(handler("UTF-16LE"), out.p, in.p), 7);
    EXPECT_EQ(hex(out.bytes()), hex(B({0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80})));
    EXPECT_EQ(hex(in.bytes()), hex(B({0x42})));  // the odd byte waits
    // The driver keeps a NUL behind the decoded text, outside its length, so that the content can
    // also be read as a C string.
    EXPECT_EQ(xmlBufferContent(out.p)[xmlBufferLength(out.p)], 0);

    ErrorCapture errors;
    Buffer bad(B({0x41, 0, 0x3D, 0xD8, 0x41, 0x00}));
    Buffer out2;
    // The A was decoded before the bad surrogate, so the result is 1 even though an error was
    // reported. A second call, with the bad bytes now first, has nothing to count and returns -2.
    EXPECT_EQ(xmlCharEncInFunc(handler("UTF-16LE"), out2.p, bad.p), 1);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_I18N_CONV_FAILED);
    EXPECT_EQ(errors.reports[0].message,
              "input conversion failed due to input error, bytes 0x3D 0xD8 0x41 0x00\n");
    // The offending bytes stay at the head of the input.
    EXPECT_EQ(hex(bad.bytes()), hex(B({0x3D, 0xD8, 0x41, 0x00})));
    // A second call decodes nothing and says so.
    EXPECT_EQ(xmlCharEncFirstLine(handler("UTF-16LE"), out2.p, bad.p), -2);

    Buffer empty;
    EXPECT_EQ(xmlCharEncInFunc(handler("UTF-16LE"), out2.p, empty.p), 0);
    EXPECT_EQ(xmlCharEncInFunc(nullptr, out2.p, empty.p), -1);
    EXPECT_EQ(xmlCharEncInFunc(handler("UTF-16LE"), nullptr, empty.p), -1);

    // A handler with neither converter nor descriptor converts nothing.
    xmlCharEncodingHandler none = {const_cast<char *>("NONE"), nullptr, nullptr, nullptr,
                                   nullptr};
    unsigned char o[8];
    int outlen = 8, inlen = 2;
    // The counts are cleared as well as the status set, so a caller that looks at them alone sees
    // that nothing was written or consumed. The same small array can serve as input and output
    // because it is not touched.
    EXPECT_EQ(xmlEncInputChunk(&none, o, &outlen, o, &inlen), -2);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);
}

TEST_F(EncodingDrivers, LargeRoundTrip) {
    // Every BMP character outside the surrogates, then a few astral ones.
    std::string utf8;
    for (unsigned c = 1; c < 0x10000; ++c) {
        // Surrogate values are not characters, and a single one could not come back from UTF-16
        // unchanged.
        if (c >= 0xD800 && c < 0xE000) continue;
        char tmp[4];
        int n;
        // Encoded by hand so that the expected text does not depend on the code under test.
        // U+0800, the first three-byte value, gives E0 A0 80. tmp has no terminator, so it is
        // appended by its length.
        if (c < 0x80) { tmp[0] = static_cast<char>(c); n = 1; }
        else if (c < 0x800) { tmp[0] = static_cast<char>(0xC0 | (c >> 6)); tmp[1] = static_cast<char>(0x80 | (c & 0x3F)); n = 2; }
        else { tmp[0] = static_cast<char>(0xE0 | (c >> 12)); tmp[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)); tmp[2] = static_cast<char>(0x80 | (c & 0x3F)); n = 3; }
        utf8.append(tmp, n);
    }
    utf8 += "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    for (const char *name : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(name);
        // Made anew for each byte order, because the encoder empties its source.
        Buffer src(Bytes(utf8.begin(), utf8.end()));
        Buffer mid;
        Buffer back;
        EXPECT_GT(xmlCharEncOutFunc(handler(name), mid.p, src.p), 0);
        EXPECT_EQ(xmlBufferLength(src.p), 0);
        // One call may decode just a part of a large buffer, so the call is repeated until the
        // input is used up. The check that it shrank turns a stalled decoder into a failure
        // instead of an endless loop.
        while (xmlBufferLength(mid.p) > 0) {
            int before = xmlBufferLength(mid.p);
            ASSERT_GE(xmlCharEncInFunc(handler(name), back.p, mid.p), 0);
            ASSERT_LT(xmlBufferLength(mid.p), before);
        }
        Bytes got = back.bytes();
        EXPECT_TRUE(got == Bytes(utf8.begin(), utf8.end()));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Raw bytes consumed by a parser whose input is decoded

namespace {

// Links an input buffer, an input and a parser context by hand, as they would stand in the middle
// of a parse, without running a parser. The pointers lead into the object's own members, so it
// must not be copied or moved. The encoder is borrowed and stays with the test.
struct FakeParse {
    xmlParserInputBuffer buf{};
    xmlParserInput input{};
    xmlParserCtxt ctxt{};
    // Holds the decoded UTF-8. base, cur and end point into this copy and not into the
    // constructor's argument, which may be a temporary.
    std::string text;
    FakeParse(const std::string &t, size_t cursor, xmlCharEncodingHandler *encoder,
              unsigned long rawconsumed)
        : text(t) {
        // The cursor is an offset in decoded bytes, while rawconsumed counts the encoded bytes
        // that were read to make the whole text. xmlByteConsumed has to bridge the two, and the
        // tests choose the numbers to match.
        buf.encoder = encoder;
        buf.rawconsumed = rawconsumed;
        input.buf = &buf;
        input.base = reinterpret_cast<const xmlChar *>(text.data());
        input.cur = input.base + cursor;
        input.end = input.base + text.size();
        ctxt.input = &input;
    }
};

TEST_F(EncodingConsumed, CountsRawBytesBehindTheCursor) {
    // Without a decoder: consumed count plus the distance from base.
    FakeParse plain("<doc>text</doc>", 5, nullptr, 0);
    plain.input.consumed = 10;
    // 10 bytes dropped earlier plus 5 from base to the cursor. With no input buffer at all, the
    // next check, the sum is the same.
    EXPECT_EQ(xmlByteConsumed(&plain.ctxt), 15);
    plain.input.buf = nullptr;
    EXPECT_EQ(xmlByteConsumed(&plain.ctxt), 15);

    // UTF-16: the two characters ahead came from four raw bytes.
    FakeParse utf16("<a>AB", 3, handler("UTF-16LE"), 10);
    // The count is found backwards: the text from the cursor to the end is encoded again, and its
    // size is taken from rawconsumed. AB is 4 bytes in UTF-16, and 10 - 4 leaves 6.
    EXPECT_EQ(xmlByteConsumed(&utf16.ctxt), 6);
    // Latin-1: U+00E9 ahead is one raw byte.
    FakeParse latin("x\xC3\xA9", 1, handler("ISO-8859-1"), 2);
    EXPECT_EQ(xmlByteConsumed(&latin.ctxt), 1);
    // Nothing ahead: everything decoded was consumed.
    FakeParse done("abc", 3, handler("UTF-16LE"), 6);
    EXPECT_EQ(xmlByteConsumed(&done.ctxt), 6);

    // More text ahead than one scratch pass holds is still counted whole.
    std::string big(100000, 'x');
    FakeParse large(big, 0, handler("UTF-16BE"), 300000);
    // 100000 characters ahead are 200000 raw bytes, and 300000 - 200000 is 100000. Counting one
    // pass alone would give a larger number.
    EXPECT_EQ(xmlByteConsumed(&large.ctxt), 100000);

    // Impossible counts and handlers without an output side give -1.
    FakeParse under("<a>AB", 3, handler("UTF-16LE"), 3);
    // AB would need 4 raw bytes but 3 are said to have been read, so the difference would be
    // negative. The answer is -1 and not a wrapped or negative offset.
    EXPECT_EQ(xmlByteConsumed(&under.ctxt), -1);
    xmlCharEncodingHandler inputOnly = {const_cast<char *>("IN"), isolat1ToUTF8, nullptr,
                                        nullptr, nullptr};
    FakeParse noOut("abc", 1, &inputOnly, 3);
    // Without an encoder the text ahead cannot be turned back into raw bytes, so there is no way
    // to count it.
    EXPECT_EQ(xmlByteConsumed(&noOut.ctxt), -1);
    EXPECT_EQ(xmlByteConsumed(nullptr), -1);
    xmlParserCtxt empty{};
    EXPECT_EQ(xmlByteConsumed(&empty), -1);
}

// A stateful encoding through iconv: the text ahead is encoded from the
// initial shift state, with the escape that returns to it, every time.
TEST_F(EncodingConsumed, StatefulEncodingCountsTheSameEachTime) {
    xmlCharEncodingHandler *jis = xmlFindCharEncodingHandler("ISO-2022-JP");
    ASSERT_NE(jis, nullptr);
    // Makes sure the handler works through iconv, because the shift state that this test is about
    // is kept in the iconv descriptor.
    ASSERT_EQ(jis->output, nullptr);
    // "a", U+65E5 U+672C, "b": a ESC $ B 46 7C 4B 5C ESC ( B b, 12 bytes.
    FakeParse mixed("a\xE6\x97\xA5\xE6\x9C\xAC" "b", 1, jis, 12);
    // Ahead of the cursor are ESC $ B, four bytes of text, ESC ( B and the b, 11 bytes, and 12 -
    // 11 is 1. The second call would differ if the first left the descriptor in another state.
    EXPECT_EQ(xmlByteConsumed(&mixed.ctxt), 1);
    EXPECT_EQ(xmlByteConsumed(&mixed.ctxt), 1);
    // Text that ends in the two-byte set: ESC $ B 46 7C ESC ( B, 8 bytes,
    // none of them consumed yet.
    FakeParse tail("\xE6\x97\xA5", 0, jis, 8);
    EXPECT_EQ(xmlByteConsumed(&tail.ctxt), 0);
    EXPECT_EQ(xmlByteConsumed(&tail.ctxt), 0);
    // Both parses share one descriptor. Asking for the first again, after a text that ended in the
    // two-byte set, shows that no state passes from one to the other.
    EXPECT_EQ(xmlByteConsumed(&mixed.ctxt), 1);
    // Closed once, after the last count, since both FakeParse objects merely point at it.
    EXPECT_EQ(xmlCharEncCloseFunc(jis), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The drivers as the input and output buffers run them

namespace {

// Takes the length from the buffer instead of looking for a terminator, so zero bytes inside the
// text would be kept.
std::string bufText(xmlBufPtr b) {
    return std::string(reinterpret_cast<const char *>(xmlBufContent(b)), xmlBufUse(b));
}

TEST_F(EncodingBuffers, InputBufferDecodesPushedBytes) {
    xmlParserInputBufferPtr in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_UTF16LE);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(in->encoder, nullptr);
    const char utf16[] = {'<', 0, 'a', 0, (char)0xE9, 0, (char)0x3D, (char)0xD8};
    // The high surrogate at the end waits for its partner.
    EXPECT_EQ(xmlParserInputBufferPush(in, sizeof(utf16), utf16), 4);
    EXPECT_EQ(bufText(in->buffer), "<a\xC3\xA9");
    EXPECT_EQ(in->rawconsumed, 6u);
    const char rest[] = {0x00, (char)0xDE, '>', 0};
    // The held 3D D8 joins 00 DE into one four-byte character, and > makes five. Raw bytes grow by
    // six, the two held back and the four new ones, to 12.
    EXPECT_EQ(xmlParserInputBufferPush(in, sizeof(rest), rest), 5);
    EXPECT_EQ(bufText(in->buffer), "<a\xC3\xA9\xF0\x9F\x98\x80>");
    EXPECT_EQ(in->rawconsumed, 12u);

    // Much more than one pass of raw bytes is decoded whole.
    std::string big;
    // The explicit length keeps the zero byte, which ends the literal for a constructor that takes
    // a C string.
    for (int i = 0; i < 150000; ++i) big += std::string("x\0", 2);
    int before = static_cast<int>(xmlBufUse(in->buffer));
    // 300000 raw bytes become 150000 characters in a single push, so the buffer must go on
    // decoding until no complete unit is left.
    EXPECT_EQ(xmlParserInputBufferPush(in, static_cast<int>(big.size()), big.data()), 150000);
    EXPECT_EQ(static_cast<int>(xmlBufUse(in->buffer)), before + 150000);
    xmlFreeParserInputBuffer(in);
}

TEST_F(EncodingBuffers, InputBufferReportsUndecodableBytes) {
    xmlParserInputBufferPtr in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_UTF16LE);
    ASSERT_NE(in, nullptr);
    ErrorCapture errors;
    const char bad[] = {(char)0x3D, (char)0xD8, 'A', 0};
    // No text was decoded before the bad pair, and the push reports the failure through a negative
    // result.
    EXPECT_LT(xmlParserInputBufferPush(in, sizeof(bad), bad), 0);
    bool reported = false;
    // Searches the whole list, so the test does not depend on how many other reports the failed
    // push raises or in which order.
    for (const auto &r : errors.reports)
        if (r.code == XML_I18N_CONV_FAILED &&
            r.message == "input conversion failed due to input error, bytes 0x3D 0xD8 0x41 0x00\n")
            reported = true;
    EXPECT_TRUE(reported);
    xmlFreeParserInputBuffer(in);
}

TEST_F(EncodingBuffers, OutputBufferEncodes) {
    struct Case {
        const char *encoding;
        const char *text;
        Bytes expected;
    };
    // The same text may go out differently per encoding: é is a reference in ASCII, the byte E9 in
    // ISO-8859-1 and an entity in HTML. The UTF-16 row must start with its mark, and UTF-16BE must
    // have none.
    const Case cases[] = {
        {"ASCII", "caf\xC3\xA9 \xE2\x82\xAC", S("caf&#233; &#8364;")},
        {"ISO-8859-1", "caf\xC3\xA9 \xE2\x82\xAC", B({'c', 'a', 'f', 0xE9, ' ', '&', '#', '8', '3',
                                                     '6', '4', ';'})},
        {"UTF-16", "A\xC3\xA9", B({0xFF, 0xFE, 'A', 0, 0xE9, 0})},
        {"UTF-16BE", "A", B({0, 'A'})},
        {"HTML", "<p>\xC3\xA9</p>", S("<p>&eacute;</p>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        Buffer sink;
        // The sink stays with the Buffer object: closing the output releases the output buffer,
        // and the encoded bytes can still be read afterwards.
        xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(sink.p, handler(c.encoding));
        ASSERT_NE(out, nullptr);
        EXPECT_GE(xmlOutputBufferWriteString(out, c.text), 0);
        // Text may still be held back until the close, so the sink is compared after it and not
        // after the write.
        EXPECT_GE(xmlOutputBufferClose(out), 0);
        EXPECT_EQ(hex(sink.bytes()), hex(c.expected));
    }

    // A large text goes through in several passes.
    std::string big(300000, 'y');
    big += "\xC3\xA9";
    Buffer sink;
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(sink.p, handler("UTF-16LE"));
    ASSERT_NE(out, nullptr);
    EXPECT_GE(xmlOutputBufferWriteString(out, big.c_str()), 0);
    EXPECT_GE(xmlOutputBufferClose(out), 0);
    // 300000 letters and one é are 300001 units of two bytes. A unit lost or repeated between
    // passes would change the sum.
    EXPECT_EQ(xmlBufferLength(sink.p), 600002);
}

}  // namespace

namespace {

// Random bytes and room through every built-in converter: the counts stay
// within what was given, nothing is written past the reported count, and a
// decoder's output is valid UTF-8 that the encoder takes back.
// A small deterministic generator for the randomised cases.
struct Lcg {
    // Set by each test to a fixed number, so a failing round comes back with the same input on the
    // next run.
    unsigned state;
    unsigned operator()() {
        state = state * 1103515245u + 12345u;
        // Returns bits 16 to 30, a value from 0 to 32767, because the low bits of such a generator
        // repeat after short periods. The multiplication wraps around, which is defined for
        // unsigned numbers.
        return (state >> 16) & 0x7FFF;
    }
};

TEST_F(EncodingRobustness, RandomInputKeepsTheContract) {
    std::vector<xmlCharEncodingFunc> fns;
    for (const char *name : {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-16", "ISO-8859-1", "ASCII"}) {
        xmlCharEncodingHandler *h = handler(name);
        fns.push_back(h->input);
        fns.push_back(h->output);
    }
    // HTML adds its encoder alone, as its decoder is null and could not be called.
    fns.push_back(handler("HTML")->output);
    Lcg next{99};
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0,
                                         0xED, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFF, 0xD8, 0xDC};
    for (int i = 0; i < 20000; ++i) {
        xmlCharEncodingFunc fn = fns[next() % fns.size()];
        // Blocks of exactly the sizes given, so that the sanitizer build
        // sees any access past either end.
        int inSize = static_cast<int>(next() % 40);
        std::unique_ptr<unsigned char[]> inBlock(new unsigned char[inSize > 0 ? inSize : 1]);
        unsigned char *in = inBlock.get();
        // About half of the bytes come from the list of boundary values, lead bytes and surrogate
        // halves. Purely random bytes would seldom form sequences that get past the first check.
        for (int j = 0; j < inSize; ++j)
            in[j] = next() % 2 ? interesting[next() % sizeof(interesting)]
                               : static_cast<unsigned char>(next());
        int capacity = static_cast<int>(next() % 64);
        // The one byte beyond the capacity holds the sentinel, so out[outlen] is a valid place
        // even when the output is filled completely.
        std::unique_ptr<unsigned char[]> outBlock(new unsigned char[capacity + 1]);
        unsigned char *out = outBlock.get();
        std::memset(out, 0xAA, static_cast<size_t>(capacity) + 1);
        int outlen = capacity, inlen = inSize;
        int ret = fn(out, &outlen, in, &inlen);
        // The pointers passed are valid, so -1 is not an accepted answer here. What remains is a
        // count or -2 for bad input, and the bounds on both lengths hold in either case.
        ASSERT_TRUE(ret >= 0 || ret == -2) << ret;
        ASSERT_GE(inlen, 0);
        ASSERT_LE(inlen, inSize);
        ASSERT_GE(outlen, 0);
        ASSERT_LE(outlen, capacity);
        ASSERT_EQ(out[outlen], 0xAA);
        if (ret >= 0) {
            // On success the result and outlen must say the same thing. After -2 just outlen tells
            // how much was written, so the two are not compared.
            ASSERT_EQ(ret, outlen);
        }
    }

    // What the decoders write is UTF-8 the UTF-16 encoder takes whole.
    std::vector<xmlCharEncodingFunc> decoders = {handler("UTF-16LE")->input,
                                                 handler("UTF-16BE")->input,
                                                 handler("ISO-8859-1")->input,
                                                 handler("ASCII")->input};
    xmlCharEncodingFunc check = handler("UTF-16LE")->output;
    for (int i = 0; i < 5000; ++i) {
        unsigned char in[16];
        int inSize = static_cast<int>(next() % 16);
        for (int j = 0; j < inSize; ++j) in[j] = static_cast<unsigned char>(next());
        // Large enough that room is not what stops a decoder: 15 Latin-1 bytes give at most 30
        // bytes of UTF-8, and the UTF-16 and ASCII decoders give fewer.
        unsigned char utf8[80];
        int outlen = sizeof(utf8), inlen = inSize;
        // Random units can hold a broken surrogate pair, and such rounds are skipped because the
        // property concerns accepted input.
        if (decoders[next() % decoders.size()](utf8, &outlen, in, &inlen) < 0) continue;
        unsigned char utf16[200];
        int len16 = sizeof(utf16), used = outlen;
        ASSERT_GE(check(utf16, &len16, utf8, &used), 0);
        // The encoder must use up the whole text. Anything left over would mean that the decoder
        // ended inside a character.
        ASSERT_EQ(used, outlen);
    }
}

// Runs a converter and its plain counterpart over the same input with the
// same room (a sentinel byte behind it): results, counts and every output
// byte must agree, so nothing may be written behind the output either.
template <class Fast, class Plain>
void expectSameConversion(Fast fast, Plain plain, const unsigned char *in, int inSize,
                          int capacity, int round) {
    // Both outputs start with the same fill and are compared in full at the end, so a write into
    // unused room counts as a difference even if it stays within the capacity.
    Bytes fastOut(static_cast<size_t>(capacity) + 1, 0xAA);
    Bytes plainOut(static_cast<size_t>(capacity) + 1, 0xAA);
    int fastLen = capacity, fastIn = inSize, plainLen = capacity, plainIn = inSize;
    int fastRet = fast(fastOut.data(), &fastLen, in, &fastIn);
    int plainRet = plain(plainOut.data(), &plainLen, in, &plainIn);
    // A failed ASSERT leaves this function alone, not the test that called it. Callers therefore
    // look at HasFatalFailure after each round and stop there.
    ASSERT_EQ(fastRet, plainRet) << round;
    ASSERT_EQ(fastIn, plainIn) << round;
    ASSERT_EQ(fastLen, plainLen) << round;
    ASSERT_TRUE(fastOut == plainOut) << round;
}

// The decoders copy runs of ASCII in bulk; whatever the alignment, the
// mix of bytes and the room, they must do exactly what a plain loop over
// the bytes does.
int plainLatin1(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    int o = 0, i = 0;
    for (; i < *inlen; ++i) {
        unsigned char b = in[i];
        // The room is tested for the whole character before any of it is written, so the output
        // cannot end between the two bytes.
        int need = b < 0x80 ? 1 : 2;
        if (o + need > *outlen) break;
        if (b < 0x80) {
            out[o++] = b;
        } else {
            out[o++] = static_cast<unsigned char>(0xC0 | (b >> 6));
            out[o++] = static_cast<unsigned char>(0x80 | (b & 0x3F));
        }
    }
    *outlen = o;
    *inlen = i;
    return o;
}

int plainAscii(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    int o = 0, i = 0;
    // Uses the same margin as the real decoder, and tests the room before looking at the byte.
    // With room 6 and the input 41 80, the loop ends after the A with the result 1, and the high
    // byte is not reported until a later call.
    for (; i < *inlen && o + 5 < *outlen; ++i) {
        if (in[i] >= 0x80) {
            *outlen = o;
            *inlen = i;
            return -2;
        }
        out[o++] = in[i];
    }
    *outlen = o;
    *inlen = i;
    return o;
}

TEST_F(EncodingRobustness, BulkPathsMatchAPlainLoop) {
    struct Pair {
        const char *what;
        xmlCharEncodingFunc fast, plain;
    };
    const Pair pairs[] = {{"latin-1", isolat1ToUTF8, plainLatin1},
                          {"ascii", handler("ASCII")->input, plainAscii}};
    Lcg next{7};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.what);
        for (int i = 0; i < 20000; ++i) {
            int inSize = static_cast<int>(next() % 70);
            // Eight spare bytes leave space for an offset of up to 7 in front of the input.
            Bytes in(static_cast<size_t>(inSize) + 8);
            int offset = static_cast<int>(next() % 8);  // every alignment
            // Mostly ASCII, with a high byte now and then.
            int highEvery = 1 + static_cast<int>(next() % 24);
            for (int j = 0; j < inSize; ++j)
                in[offset + j] = next() % highEvery == 0 ? static_cast<unsigned char>(0x80 | next())
                                                          : static_cast<unsigned char>(next() & 0x7F);
            int capacity = static_cast<int>(next() % 100);
            expectSameConversion(pair.fast, pair.plain, in.data() + offset, inSize, capacity, i);
            if (HasFatalFailure()) return;
        }
    }

    // The UTF-16 decoders against the code points they were given.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        xmlCharEncodingFunc fn = handler(bigEndian ? "UTF-16BE" : "UTF-16LE")->input;
        for (int i = 0; i < 5000; ++i) {
            std::vector<unsigned> units;
            int count = static_cast<int>(next() % 40);
            for (int j = 0; j < count; ++j) {
                // Three in four units are ASCII. The others start at 0x80 and, as next() gives at
                // most 0x7FFF, end at 0x807F, below the surrogates. Each unit is thus a character
                // of its own and the expected text can be built unit by unit.
                unsigned u = next() % 4 == 0 ? 0x80 + next() % 0xD000 : next() % 0x80;
                units.push_back(u);
            }
            Bytes in;
            std::string expected;
            for (unsigned u : units) {
                // The first byte of a unit is the high one in big-endian order and the low one
                // otherwise.
                in.push_back(static_cast<unsigned char>(bigEndian ? u >> 8 : u & 0xFF));
                in.push_back(static_cast<unsigned char>(bigEndian ? u & 0xFF : u >> 8));
                if (u < 0x80) {
                    expected += static_cast<char>(u);
                } else if (u < 0x800) {
                    expected += static_cast<char>(0xC0 | (u >> 6));
                    expected += static_cast<char>(0x80 | (u & 0x3F));
                } else {
                    expected += static_cast<char>(0xE0 | (u >> 12));
                    expected += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                    expected += static_cast<char>(0x80 | (u & 0x3F));
                }
            }
            // Decoded in small steps, whatever room each call gets.
            std::string got;
            size_t done = 0;
            while (done < in.size()) {
                unsigned char out[16];
                // Six is the least room that allows progress: the decoder works while written + 5
                // is below the room, so with 5 it would consume nothing. The upper end, 15, stays
                // within the array.
                int outlen = 6 + static_cast<int>(next() % 10);
                int inlen = static_cast<int>(in.size() - done);
                ASSERT_GE(fn(out, &outlen, in.data() + done, &inlen), 0);
                // Guards the loop: a call that takes no input would otherwise repeat for ever.
                ASSERT_GT(inlen, 0);
                got.append(reinterpret_cast<char *>(out), static_cast<size_t>(outlen));
                done += static_cast<size_t>(inlen);
            }
            ASSERT_EQ(got, expected);
        }
    }
}

// The encoders from UTF-8 copy runs of ASCII word by word; a plain loop
// over the characters says what they must do: the same result, counts and
// bytes, and nothing written behind the output.
enum class Target { Ascii, Latin1, Utf16LE, Utf16BE };

int plainFromUtf8(Target target, unsigned char *out, int *outlen, const unsigned char *in,
                  int *inlen) {
    // UTF-16 is written in units of two bytes, so an odd last byte of room is unusable and is
    // taken off first; room 5 counts as 4.
    const int room = target == Target::Utf16LE || target == Target::Utf16BE ? *outlen / 2 * 2
                                                                           : *outlen;
    int o = 0, i = 0, ret = 0;
    auto unit = [&](unsigned u) {
        bool be = target == Target::Utf16BE;
        out[o++] = static_cast<unsigned char>(be ? u >> 8 : u);
        out[o++] = static_cast<unsigned char>(be ? u : u >> 8);
    };
    while (i < *inlen) {
        unsigned c = in[i];
        // The number of continuation bytes that the lead byte announces. A continuation byte in
        // the lead position (80 to BF) and values from F8 up give -1, which ends the run as an
        // error.
        int trail = c < 0x80 ? 0 : c < 0xC0 ? -1 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : -1;
        if (trail < 0) {
            ret = -2;
            break;
        }
        // The length is tested before the continuation bytes are looked at. E2 41 at the end is
        // therefore a cut character and not a bad one, and the loop below cannot read past the
        // input.
        if (*inlen - i - 1 < trail) break;  // the rest comes later
        // The shift leaves the payload bits of the lead byte: mask 0x1F for one trailing byte,
        // 0x0F for two and 0x07 for three. For C3 A9, 3 is then moved up six bits and joined with
        // 0x29, which gives 0xE9.
        unsigned v = trail == 0 ? c : c & (0x3F >> trail);
        bool bad = false;
        for (int k = 1; k <= trail; ++k) {
            if ((in[i + k] & 0xC0) != 0x80) bad = true;
            v = (v << 6) | (in[i + k] & 0x3F);
        }
        // Tested before the room, so a refused character gives -2 even when the output is already
        // full. plainAscii does it the other way round, and each has to keep the order of the
        // converter it is compared with.
        if (bad || (target == Target::Ascii && v > 0x7F) || (target == Target::Latin1 && v > 0xFF) ||
            v > 0x10FFFF) {
            ret = -2;
            break;
        }
        int need = target == Target::Ascii || target == Target::Latin1 ? 1 : v < 0x10000 ? 2 : 4;
        if (o + need > room) break;
        if (need == 1) {
            out[o++] = static_cast<unsigned char>(v);
        } else if (need == 2) {
            unit(v);
        } else {
            // The top ten and low ten bits of the value less 0x10000. For U+10FFFF that is
            // 0xFFFFF, which gives the pair DBFF DFFF.
            unit(0xD800 | ((v - 0x10000) >> 10));
            unit(0xDC00 | ((v - 0x10000) & 0x3FF));
        }
        i += trail + 1;
    }
    *outlen = o;
    *inlen = i;
    // The counts above are set in either case, so after an error the caller still learns what was
    // converted before it.
    return ret < 0 ? ret : o;
}

TEST_F(EncodingRobustness, EncodersFromUtf8MatchAPlainLoop) {
    struct Case {
        const char *what;
        Target target;
        xmlCharEncodingFunc fn;
    };
    const Case cases[] = {
        {"ASCII", Target::Ascii, handler("ASCII")->output},
        {"Latin-1", Target::Latin1, UTF8Toisolat1},
        {"UTF-16LE", Target::Utf16LE, handler("UTF-16LE")->output},
        {"UTF-16BE", Target::Utf16BE, handler("UTF-16BE")->output},
    };
    // Characters to build inputs from: ASCII (the most), then longer forms,
    // values each target refuses, and bytes that are not UTF-8.
    const Bytes pieces[] = {B({'a'}),  B({'<'}),  B({0x7F}), B({'z'}), B({0x09}),
                            B({0xC3, 0xA9}),       B({0xC2, 0x80}),    B({0xDF, 0xBF}),
                            B({0xE2, 0x82, 0xAC}), B({0xF0, 0x9F, 0x98, 0x80}),
                            B({0xF4, 0x90, 0x80, 0x80}), B({0x80}), B({0xC3, 0x41}), B({0xF8})};
    Lcg next{11};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 20000; ++i) {
            // Long ASCII runs now and then, so that whole words are copied.
            Bytes text;
            int count = static_cast<int>(next() % 40);
            int otherEvery = 1 + static_cast<int>(next() % 30);
            // The first five pieces are ASCII and the nine after them are not, and the two index
            // expressions depend on that split. A piece added to the table means changing 5 and 9
            // to match.
            for (int j = 0; j < count; ++j) {
                const Bytes &piece = next() % otherEvery == 0 ? pieces[5 + next() % 9]
                                                              : pieces[next() % 5];
                text.insert(text.end(), piece.begin(), piece.end());
            }
            // Sometimes cut inside the last character.
            if (!text.empty() && next() % 4 == 0) text.pop_back();
            int offset = static_cast<int>(next() % 8);  // every alignment
            Bytes in(static_cast<size_t>(offset), 0);
            in.insert(in.end(), text.begin(), text.end());
            // This zero lies behind the text and is not part of the size passed on. A converter
            // that copied it along with the last word would report a count the plain loop does
            // not.
            in.push_back(0);
            int capacity = static_cast<int>(next() % 90);
            // Binds the target so that the plain loop can be called with the same four arguments
            // as a converter.
            auto plain = [&c](unsigned char *out, int *outlen, const unsigned char *p, int *inlen) {
                return plainFromUtf8(c.target, out, outlen, p, inlen);
            };
            expectSameConversion(c.fn, plain, in.data() + offset, static_cast<int>(text.size()),
                                 capacity, i);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace

namespace {

// Runs op with the first, second, ... allocation failing until it succeeds.
template <class Op>
bool survivesEveryFailure(Op op) {
    // Round n lets n allocations pass and fails the ones after them, until n covers what op needs.
    // op runs again on whatever the failed rounds left behind, so it has to release its own
    // objects each time and return false when it did not get through. A hundred rounds without
    // success count as failure.
    for (long n = 0; n < 100; ++n) {
        testsupport::FailingAllocator guard({.failFrom = n});
        if (op()) return true;
    }
    return false;
}

TEST_F(EncodingMemory, AllocationFailuresLeaveTablesUsable) {
    // Takes in the reports that the failed rounds raise; they are not examined.
    ErrorCapture quiet;
    EXPECT_TRUE(survivesEveryFailure([] { return xmlAddEncodingAlias("UTF-8", "first") == 0; }));
    for (int i = 0; i < 25; ++i) {
        std::string alias = "fill" + std::to_string(i);
        ASSERT_EQ(xmlAddEncodingAlias("UTF-8", alias.c_str()), 0);
    }
    // Growing past 20 pairs.
    EXPECT_TRUE(survivesEveryFailure([] { return xmlAddEncodingAlias("UTF-16", "grown") == 0; }));
    // The failed attempts must not have cost any earlier pair: the first, the last filler and the
    // new one are all looked up again.
    EXPECT_STREQ(xmlGetEncodingAlias("FIRST"), "UTF-8");
    EXPECT_STREQ(xmlGetEncodingAlias("GROWN"), "UTF-16");
    EXPECT_STREQ(xmlGetEncodingAlias("FILL24"), "UTF-8");
    xmlCleanupEncodingAliases();

    EXPECT_TRUE(survivesEveryFailure(
        [] { return xmlNewCharEncodingHandler("mem-test", isolat1ToUTF8, nullptr) != nullptr; }));
    EXPECT_NE(xmlFindCharEncodingHandler("MEM-TEST"), nullptr);

    EXPECT_TRUE(survivesEveryFailure([] {
        // The handler belongs to this call, so it is closed inside op and does not outlast the
        // round.
        xmlCharEncodingHandler *h = xmlFindCharEncodingHandler("windows-1252");
        if (h == nullptr) return false;
        xmlCharEncCloseFunc(h);
        return true;
    }));

    EXPECT_TRUE(survivesEveryFailure([] {
        // New buffers each round, since a conversion that is broken off may already have used up
        // part of its input. Both are freed on every path, including the one where just one of
        // them could be created.
        xmlBufferPtr in = xmlBufferCreate();
        xmlBufferPtr out = xmlBufferCreate();
        bool ok = false;
        if (in != nullptr && out != nullptr &&
            xmlBufferAdd(in, reinterpret_cast<const xmlChar *>("a\xC3\xA9z"), -1) == 0)
            ok = xmlCharEncOutFunc(xmlFindCharEncodingHandler("ASCII"), out, in) == 8 &&
                 std::string(reinterpret_cast<const char *>(xmlBufferContent(out))) == "a&#233;z";
        if (in != nullptr) xmlBufferFree(in);
        if (out != nullptr) xmlBufferFree(out);
        return ok;
    }));
}

}  // namespace
