// The public lookups: elements by name, entities by name and code point,
// event-handler and boolean attribute names.
#include <cstring>
#include <string>

#include <ostrel2/htmlparser.h>

#include "html/html_test_support.h"

namespace {

// The lookups take xmlChar strings, while the tests write plain literals.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

class HtmlLookup : public htmltest::MemoryChecked {};

// The absent names cover a prefix of an element name, a name with something added, a trailing
// blank, non-ASCII bytes within a name and the empty string. Comparing pointers shows that each
// spelling leads to the same table row.
TEST_F(HtmlLookup, TagLookupIgnoresCaseAndNeedsTheWholeName) {
    const htmlElementInfo *table = htmlTagLookup(X("table"));
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->name, "table");
    EXPECT_EQ(htmlTagLookup(X("TABLE")), table);
    EXPECT_EQ(htmlTagLookup(X("TaBlE")), table);
    // Named among the start-close pairs, but not an element of the table.
    for (const char *absent : {"listing", "xmp", "tabl", "tables", "", "t\xC3\xA1" "ble", "h7",
                               "table ", "font-face"})
        EXPECT_EQ(htmlTagLookup(X(absent)), nullptr) << absent;
    EXPECT_EQ(htmlTagLookup(nullptr), nullptr);
    // The ends and the middle of the bisection.
    for (const char *name : {"a", "var", "h1", "h6", "embed", "tt", "u", "ul", "b", "abbr"}) {
        const htmlElementInfo *r = htmlTagLookup(X(name));
        ASSERT_NE(r, nullptr) << name;
        EXPECT_STREQ(r->name, name);
        std::string upper(name);
        // Plain ASCII arithmetic, 'a' (97) to 'A' (65), so the locale plays no part. The digit in
        // "h1" stays as it is.
        for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        EXPECT_EQ(htmlTagLookup(X(upper.c_str())), r) << upper;
    }
    const htmlElementInfo *img = htmlTagLookup(X("img"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->empty, 1);
    EXPECT_EQ(img->isinline, 1);
}

// Entity names must match in full and in case, unlike element names: "AMP" and "am" find nothing
// although "amp" exists.
TEST_F(HtmlLookup, EntityByNameIsExact) {
    const htmlEntityInfo *amp = htmlEntityLookup(X("amp"));
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(amp->value, 38u);
    EXPECT_EQ(htmlEntityLookup(X("AMP")), nullptr);
    EXPECT_EQ(htmlEntityLookup(X("am")), nullptr);
    EXPECT_EQ(htmlEntityLookup(X("")), nullptr);
    EXPECT_EQ(htmlEntityLookup(nullptr), nullptr);
    const htmlEntityInfo *apos = htmlEntityLookup(X("apos"));
    ASSERT_NE(apos, nullptr);
    EXPECT_EQ(apos->value, 39u);
    EXPECT_STREQ(apos->desc, "single quote");
    const htmlEntityInfo *lt = htmlEntityLookup(X("lt"));
    ASSERT_NE(lt, nullptr);
    EXPECT_STREQ(lt->desc, "less-than sign, U+003C ISOnum");
    // Case tells entities apart.
    ASSERT_NE(htmlEntityLookup(X("Aacute")), nullptr);
    ASSERT_NE(htmlEntityLookup(X("aacute")), nullptr);
    // The two letters differ in case alone, yet their code points are 193 and 225.
    EXPECT_EQ(htmlEntityLookup(X("Aacute"))->value, 193u);
    EXPECT_EQ(htmlEntityLookup(X("aacute"))->value, 225u);
}

TEST_F(HtmlLookup, EntityByValue) {
    // The absent values probe the gaps beside existing rows, such as 33 and 35 around 34 or 9831
    // next to 9830, and both ends of the unsigned range, where a search could run past the table.
    const struct {
        unsigned value;
        const char *name;  // nullptr: no row
    } cases[] = {
        {160, "nbsp"}, {161, "iexcl"}, {34, "quot"}, {39, "apos"}, {8364, "euro"},
        {8800, "ne"},  {9830, "diams"}, {0, nullptr}, {33, nullptr}, {35, nullptr},
        {61, nullptr}, {256, nullptr}, {9828, nullptr}, {9831, nullptr}, {0xFFFFFFFFu, nullptr},
    };
    for (const auto &c : cases) {
        const htmlEntityInfo *e = htmlEntityValueLookup(c.value);
        if (c.name == nullptr) {
            EXPECT_EQ(e, nullptr) << c.value;
        } else {
            ASSERT_NE(e, nullptr) << c.value;
            EXPECT_STREQ(e->name, c.name);
            // Name and value lead to the same row.
            EXPECT_EQ(htmlEntityLookup(X(c.name)), e);
        }
    }
}

// Event-handler names are matched exactly and boolean names without regard to case: "ONCLICK"
// gives 0 while "CHECKED" gives 1. A leading "on" is not enough, as "onfoo" shows.
TEST_F(HtmlLookup, ScriptAndBooleanAttributes) {
    const struct {
        const char *name;
        int script, boolean;
    } cases[] = {
        {"onclick", 1, 0},   {"onmousemove", 1, 0}, {"onselect", 1, 0}, {"onload", 1, 0},
        {"onunload", 1, 0},  {"ONCLICK", 0, 0},     {"onClick", 0, 0},  {"on", 0, 0},
        {"onfoo", 0, 0},     {"click", 0, 0},       {"", 0, 0},         {"onclickx", 0, 0},
        {"checked", 0, 1},   {"CHECKED", 0, 1},     {"Selected", 0, 1}, {"noshade", 0, 1},
        {"nowrap", 0, 1},    {"readonly", 0, 1},    {"compact", 0, 1},  {"declare", 0, 1},
        {"check", 0, 0},     {"checkedx", 0, 0},    {"noresize", 0, 1}, {"disabled", 0, 1},
    };
    // Both functions are asked about each name, so a name known to one is also shown to be unknown
    // to the other.
    for (const auto &c : cases) {
        EXPECT_EQ(htmlIsScriptAttribute(X(c.name)), c.script) << c.name;
        EXPECT_EQ(htmlIsBooleanAttr(X(c.name)), c.boolean) << c.name;
    }
    EXPECT_EQ(htmlIsScriptAttribute(nullptr), 0);
    EXPECT_EQ(htmlIsBooleanAttr(nullptr), 0);
}

}  // namespace
