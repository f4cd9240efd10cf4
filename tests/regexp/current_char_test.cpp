// Decoding one character without a parser context, as the regular
// expression compiler and executor use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/parserinternals.h>

namespace {

// Table-driven checks of decoding one character with a null context. Each case runs with a handler
// that gathers error messages in a shared list, and the returned value, the length and that list
// are then compared with the row. A disallowed character still yields its value and length and
// adds one report, while malformed bytes give 0 and 0 with none.
struct DecodeCase {
    const char *bytes;
    int value;
    int len;
    bool reported;   // "Char 0x%X out of allowed range"
};

std::vector<std::string> reports;
// A null message is stored as an empty string, since std::string cannot be built from null, so the
// report still counts.
void collect(void *, xmlError *err) { reports.push_back(err->message ? err->message : ""); }

TEST(StringCurrentChar, DecodesWithoutContext) {
    const DecodeCase cases[] = {
        {"A", 'A', 1, false},
        {"\x01", 1, 1, false},          // single bytes are taken as they are
        {"\xC3\xA9", 0xE9, 2, false},
        {"\xE2\x82\xAC", 0x20AC, 3, false},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, false},
        {"\xEF\xBF\xBE", 0xFFFE, 3, true},
        {"\xED\xA0\x80", 0xD800, 3, true},
        {"\xF4\x90\x80\x80", 0x110000, 4, true},
        // Malformed: 0 with length 0, never past the terminator.
        {"\xC3", 0, 0, false},
        {"\xC3(", 0, 0, false},
        {"\xE2\x82", 0, 0, false},
        {"\xF0\x9F\x98", 0, 0, false},
        {"\x80\x80", 0, 0, false},
        {"\xF8\x88\x80\x80\x80", 0, 0, false},
    };
    for (const DecodeCase &c : cases) {
        reports.clear();
        xmlSetStructuredErrorFunc(nullptr, collect);
        // Starting at -1 shows that the malformed cases really write 0.
        int len = -1;
        int v = xmlStringCurrentChar(nullptr,
                                     reinterpret_cast<const xmlChar *>(c.bytes), &len);
        // Uninstalled before the checks, so later errors do not reach the list.
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        EXPECT_EQ(v, c.value) << c.bytes;
        EXPECT_EQ(len, c.len) << c.bytes;
        if (c.reported) {
            char want[64];
            snprintf(want, sizeof want, "Char 0x%X out of allowed range\n", c.value);
            // Fatal on mismatch, because reports[0] is read next.
            ASSERT_EQ(reports.size(), 1u) << c.bytes;
            EXPECT_EQ(reports[0], want);
        } else {
            EXPECT_TRUE(reports.empty()) << c.bytes;
        }
    }
}

TEST(StringCurrentChar, NullArguments) {
    // 7 is a marker: a null string must leave the length unwritten.
    int len = 7;
    EXPECT_EQ(xmlStringCurrentChar(nullptr, nullptr, &len), 0);
    EXPECT_EQ(len, 7);
    EXPECT_EQ(xmlStringCurrentChar(nullptr, reinterpret_cast<const xmlChar *>("a"),
                                   nullptr),
              0);
}

}  // namespace
