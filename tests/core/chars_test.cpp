/*
 * Checks the character classes, the lookup tables behind them, the UTF-8 decoder and encoder, and
 * the bulk text scanners. The method is mostly the same throughout: a slow, plain calculation or a
 * literal table gives the expected answer, and the fast routine must match it exactly. The tests
 * move from the range groups to the exported predicates, then to the internal tables, and last to
 * the decoder and scanners, so a fault in a low layer tends to show in an earlier test as well.
 * They share only constant tables, and the random tests seed the generator themselves, so the
 * tests can run in any order.
 */
#include <gtest/gtest.h>

#include <ostrel2/chars.h>

#include "core/chars_internal.h"
#include "core/text_scan_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One expected outline of a group. The last pair describes a short range when nbLong is 0 and a
// long range otherwise, so the two counts must be right before the pair means anything.
struct GroupShape {
    const char *name;
    const xmlCodeRangeGroup *group;
    int nbShort;
    int nbLong;
    unsigned int firstLow, firstHigh;  // first short range
    unsigned int lastLow, lastHigh;    // last range (long when there are any)
};

// Only Char has a long range, so only its last pair lies above 0xFFFF. A range of one code point
// repeats its value, as 0x309A does at the end of Combining. A regenerated group with other counts
// or ends needs its row changed here too.
const GroupShape kGroups[] = {
    {"BaseChar", &xmlIsBaseCharGroup, 197, 0, 0x0100, 0x0131, 0xAC00, 0xD7A3},
    {"Char", &xmlIsCharGroup, 2, 1, 0x0100, 0xD7FF, 0x10000, 0x10FFFF},
    {"Combining", &xmlIsCombiningGroup, 95, 0, 0x0300, 0x0345, 0x309A, 0x309A},
    {"Digit", &xmlIsDigitGroup, 14, 0, 0x0660, 0x0669, 0x0F20, 0x0F29},
    {"Extender", &xmlIsExtenderGroup, 10, 0, 0x02D0, 0x02D0, 0x30FC, 0x30FE},
    {"Ideographic", &xmlIsIdeographicGroup, 3, 0, 0x3007, 0x3007, 0x4E00, 0x9FA5},
};

// What a group holds, by walking every range.
bool linearIn(const xmlCodeRangeGroup *g, unsigned int v) {
    // Both bounds are inclusive, and the walk assumes no order among the ranges. It therefore
    // still gives the right answer for a badly sorted table, which is what makes it fit to judge
    // xmlCharInRange. The group itself must not be null.
    for (int i = 0; i < g->nbShortRange; i++)
        if (v >= g->shortRange[i].low && v <= g->shortRange[i].high) return true;
    for (int i = 0; i < g->nbLongRange; i++)
        if (v >= g->longRange[i].low && v <= g->longRange[i].high) return true;
    return false;
}

TEST(Chars, GroupsHaveTheRecommendationsCountsAndEnds) {
    for (const auto &s : kGroups) {
        SCOPED_TRACE(s.name);
        const xmlCodeRangeGroup *g = s.group;
        // The counts are asserted, not just expected, because the code below indexes with the
        // numbers from kGroups. A shorter table has to end the test here, before a read past its
        // end.
        ASSERT_EQ(g->nbShortRange, s.nbShort);
        ASSERT_EQ(g->nbLongRange, s.nbLong);
        EXPECT_EQ(g->shortRange[0].low, s.firstLow);
        EXPECT_EQ(g->shortRange[0].high, s.firstHigh);
        // Without long ranges the pointer must be null as well as the count zero, and the group's
        // last range is then the last short one.
        if (s.nbLong == 0) {
            EXPECT_EQ(g->longRange, nullptr);
            EXPECT_EQ(g->shortRange[s.nbShort - 1].low, s.lastLow);
            EXPECT_EQ(g->shortRange[s.nbShort - 1].high, s.lastHigh);
        } else {
            EXPECT_EQ(g->longRange[s.nbLong - 1].low, s.lastLow);
            EXPECT_EQ(g->longRange[s.nbLong - 1].high, s.lastHigh);
        }
        // Sorted, not overlapping, all above 0xFF: what the search relies on.
        for (int i = 0; i < g->nbShortRange; i++) {
            EXPECT_GT(g->shortRange[i].low, 0xFFu);
            EXPECT_LE(g->shortRange[i].low, g->shortRange[i].high);
            // Strictly greater is enough: ranges may touch but not overlap. Extender has 0x02D0
            // followed by 0x02D1, which passes although the two could be written as one range.
            if (i > 0) {
                EXPECT_GT(g->shortRange[i].low, g->shortRange[i - 1].high);
            }
        }
        for (int i = 0; i < g->nbLongRange; i++) {
            // The short ranges end below 0x10000 in each row of kGroups, so a long range that
            // starts above 0xFFFF cannot overlap one of them.
            EXPECT_GT(g->longRange[i].low, 0xFFFFu);
            if (i > 0) {
                EXPECT_GT(g->longRange[i].low, g->longRange[i - 1].high);
            }
        }
    }
}

TEST(Chars, ExtenderGroupIsExactlyTheListedCodePoints) {
    // This fixes how the ranges are split as well as which code points they hold. Joining 0x02D0
    // and 0x02D1 into one range would keep the same set but fail the count of 10.
    const unsigned int expected[][2] = {{0x02D0, 0x02D0}, {0x02D1, 0x02D1}, {0x0387, 0x0387},
                                        {0x0640, 0x0640}, {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6},
                                        {0x3005, 0x3005}, {0x3031, 0x3035}, {0x309D, 0x309E},
                                        {0x30FC, 0x30FE}};
    ASSERT_EQ(xmlIsExtenderGroup.nbShortRange, 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(xmlIsExtenderGroup.shortRange[i].low, expected[i][0]) << i;
        EXPECT_EQ(xmlIsExtenderGroup.shortRange[i].high, expected[i][1]) << i;
    }
}

TEST(Chars, CharInRangeAgreesWithEveryRangeOverAllCodePoints) {
    for (const auto &s : kGroups) {
        SCOPED_TRACE(s.name);
        // The loop goes one past 0x10FFFF, so the upper end of Char's long range is tested from
        // both sides.
        for (unsigned int v = 0; v <= 0x110000; v++) {
            const int want = linearIn(s.group, v) ? 1 : 0;
            // The result is compared with exactly 0 or 1, so another nonzero value for "in the
            // group" would fail.
            if (xmlCharInRange(v, s.group) != want) {
                ADD_FAILURE() << std::hex << "code point 0x" << v;
                // One report per group is enough: a shifted range could otherwise print thousands
                // of failures. The outer loop still goes on to the next group.
                break;
            }
        }
    }
}

TEST(Chars, CharInRangeOfNullOrEmptyGroups) {
    EXPECT_EQ(xmlCharInRange(0x41, nullptr), 0);
    // Both arrays are null, so the counts have to be looked at before either array is read. The
    // two values tried next lie on either side of 0xFFFF, to reach the short and the long part.
    const xmlCodeRangeGroup empty = {0, 0, nullptr, nullptr};
    EXPECT_EQ(xmlCharInRange(0x300, &empty), 0);
    EXPECT_EQ(xmlCharInRange(0x10000, &empty), 0);
    // No long ranges: nothing above 0xFFFF is in the group.
    EXPECT_EQ(xmlCharInRange(0x10000, &xmlIsBaseCharGroup), 0);
    // The contrast to the line above: Char's long range starts at exactly 0x10000.
    EXPECT_EQ(xmlCharInRange(0x10000, &xmlIsCharGroup), 1);
}

TEST(Chars, PredicatesAtTheirBoundaries) {
    // The expected result is an int because callers of these predicates get an int, and the test
    // holds them to 0 or 1.
    struct Case {
        int (*pred)(unsigned int);
        const char *name;
        unsigned int ch;
        int want;
    };
    // Most rows come in pairs around an edge, such as 0xD7FF in and 0xD800 out, then 0xDFFF out
    // and 0xE000 in. The PubidChar row for 0x141 has another purpose: its low byte is 0x41, the
    // letter A, so a table lookup that dropped the high bits would wrongly answer 1.
    const Case cases[] = {
        {xmlIsChar, "Char", 0x00, 0},       {xmlIsChar, "Char", 0x08, 0},
        {xmlIsChar, "Char", 0x09, 1},       {xmlIsChar, "Char", 0x0A, 1},
        {xmlIsChar, "Char", 0x0B, 0},       {xmlIsChar, "Char", 0x0D, 1},
        {xmlIsChar, "Char", 0x1F, 0},       {xmlIsChar, "Char", 0x20, 1},
        {xmlIsChar, "Char", 0xFF, 1},       {xmlIsChar, "Char", 0xD7FF, 1},
        {xmlIsChar, "Char", 0xD800, 0},     {xmlIsChar, "Char", 0xDFFF, 0},
        {xmlIsChar, "Char", 0xE000, 1},     {xmlIsChar, "Char", 0xFFFD, 1},
        {xmlIsChar, "Char", 0xFFFE, 0},     {xmlIsChar, "Char", 0xFFFF, 0},
        {xmlIsChar, "Char", 0x10000, 1},    {xmlIsChar, "Char", 0x10FFFF, 1},
        {xmlIsChar, "Char", 0x110000, 0},   {xmlIsChar, "Char", 0xFFFFFFFF, 0},
        {xmlIsBlank, "Blank", 0x20, 1},     {xmlIsBlank, "Blank", 0x09, 1},
        {xmlIsBlank, "Blank", 0x0A, 1},     {xmlIsBlank, "Blank", 0x0D, 1},
        {xmlIsBlank, "Blank", 0x0B, 0},     {xmlIsBlank, "Blank", 0xA0, 0},
        {xmlIsBlank, "Blank", 0x3000, 0},   {xmlIsBaseChar, "BaseChar", 'A', 1},
        {xmlIsBaseChar, "BaseChar", 'z', 1}, {xmlIsBaseChar, "BaseChar", '@', 0},
        {xmlIsBaseChar, "BaseChar", '[', 0}, {xmlIsBaseChar, "BaseChar", '0', 0},
        {xmlIsBaseChar, "BaseChar", 0xBF, 0}, {xmlIsBaseChar, "BaseChar", 0xC0, 1},
        {xmlIsBaseChar, "BaseChar", 0xD6, 1}, {xmlIsBaseChar, "BaseChar", 0xD7, 0},
        {xmlIsBaseChar, "BaseChar", 0xD8, 1}, {xmlIsBaseChar, "BaseChar", 0xF6, 1},
        {xmlIsBaseChar, "BaseChar", 0xF7, 0}, {xmlIsBaseChar, "BaseChar", 0xF8, 1},
        {xmlIsBaseChar, "BaseChar", 0xFF, 1}, {xmlIsBaseChar, "BaseChar", 0x100, 1},
        {xmlIsBaseChar, "BaseChar", 0x132, 0}, {xmlIsBaseChar, "BaseChar", 0xD7A3, 1},
        {xmlIsBaseChar, "BaseChar", 0xD7A4, 0}, {xmlIsBaseChar, "BaseChar", 0x4E00, 0},
        {xmlIsIdeographic, "Ideographic", 0x3007, 1},
        {xmlIsIdeographic, "Ideographic", 0x3020, 0},
        {xmlIsIdeographic, "Ideographic", 0x3021, 1},
        {xmlIsIdeographic, "Ideographic", 0x3029, 1},
        {xmlIsIdeographic, "Ideographic", 0x302A, 0},
        {xmlIsIdeographic, "Ideographic", 0x4DFF, 0},
        {xmlIsIdeographic, "Ideographic", 0x4E00, 1},
        {xmlIsIdeographic, "Ideographic", 0x9FA5, 1},
        {xmlIsIdeographic, "Ideographic", 0x9FA6, 0},
        {xmlIsIdeographic, "Ideographic", 'A', 0},
        {xmlIsCombining, "Combining", 0xB7, 0}, {xmlIsCombining, "Combining", 0x2FF, 0},
        {xmlIsCombining, "Combining", 0x300, 1}, {xmlIsCombining, "Combining", 0x345, 1},
        {xmlIsCombining, "Combining", 0x346, 0}, {xmlIsCombining, "Combining", 0x3099, 1},
        {xmlIsCombining, "Combining", 0x309A, 1}, {xmlIsCombining, "Combining", 0x309B, 0},
        {xmlIsDigit, "Digit", '0', 1},      {xmlIsDigit, "Digit", '9', 1},
        {xmlIsDigit, "Digit", '/', 0},      {xmlIsDigit, "Digit", ':', 0},
        {xmlIsDigit, "Digit", 0xB2, 0},     {xmlIsDigit, "Digit", 0x0660, 1},
        {xmlIsDigit, "Digit", 0x0669, 1},   {xmlIsDigit, "Digit", 0x066A, 0},
        {xmlIsDigit, "Digit", 0x0F29, 1},   {xmlIsDigit, "Digit", 0x0F2A, 0},
        {xmlIsExtender, "Extender", 0xB7, 1}, {xmlIsExtender, "Extender", 0xB6, 0},
        {xmlIsExtender, "Extender", 0x02D1, 1}, {xmlIsExtender, "Extender", 0x02D2, 0},
        {xmlIsExtender, "Extender", 0x3035, 1}, {xmlIsExtender, "Extender", 0x3036, 0},
        {xmlIsPubidChar, "PubidChar", 0x09, 0}, {xmlIsPubidChar, "PubidChar", '\'', 1},
        {xmlIsPubidChar, "PubidChar", '%', 1}, {xmlIsPubidChar, "PubidChar", '"', 0},
        {xmlIsPubidChar, "PubidChar", '&', 0}, {xmlIsPubidChar, "PubidChar", '<', 0},
        {xmlIsPubidChar, "PubidChar", 0x0D, 1}, {xmlIsPubidChar, "PubidChar", 0x0A, 1},
        {xmlIsPubidChar, "PubidChar", 0x100, 0}, {xmlIsPubidChar, "PubidChar", 0x141, 0},
    };
    // A failed row does not stop the loop, so one run lists all the wrong boundaries. The name is
    // printed because a function pointer would say nothing useful.
    for (const auto &c : cases)
        EXPECT_EQ(c.pred(c.ch), c.want) << c.name << std::hex << " 0x" << c.ch;
}

TEST(Chars, PredicatesAboveLatin1FollowTheirGroups) {
    struct Pair {
        int (*pred)(unsigned int);
        const xmlCodeRangeGroup *group;
    };
    // Blank and PubidChar are left out because kGroups has no range group for them.
    const Pair pairs[] = {{xmlIsBaseChar, &xmlIsBaseCharGroup},
                          {xmlIsCombining, &xmlIsCombiningGroup},
                          {xmlIsDigit, &xmlIsDigitGroup},
                          {xmlIsExtender, &xmlIsExtenderGroup},
                          {xmlIsIdeographic, &xmlIsIdeographicGroup},
                          {xmlIsChar, &xmlIsCharGroup}};
    for (const auto &p : pairs) {
        // The start at 0x100 matters: the groups hold nothing below it. At 0x41 xmlIsBaseChar
        // answers 1 while its group does not contain the value, so a lower start would report a
        // false mismatch.
        for (unsigned int v = 0x100; v <= 0x110000; v++) {
            if (p.pred(v) != xmlCharInRange(v, p.group)) {
                ADD_FAILURE() << std::hex << "code point 0x" << v;
                break;
            }
        }
    }
    // Below 0x100 the ideographic and combining classes are empty.
    for (unsigned int v = 0; v < 0x100; v++) {
        // The groups of these two start at 0x3007 and 0x0300, and the predicates must not add
        // anything of their own in the low range.
        EXPECT_EQ(xmlIsIdeographic(v), 0);
        EXPECT_EQ(xmlIsCombining(v), 0);
    }
}

TEST(Chars, PubidTableHoldsExactlyProduction13) {
    const char *punct = "-'()+,./:=?;!*#@$_%";
    int ones = 0;
    for (unsigned int b = 0; b < 256; b++) {
        // The test for b != 0 is needed because strchr also finds the terminating NUL of the
        // string, which would count byte 0 as punctuation.
        const bool want = b == 0x20 || b == 0x0D || b == 0x0A || (b >= 'a' && b <= 'z') ||
                          (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                          (b != 0 && std::strchr(punct, static_cast<int>(b)) != nullptr);
        EXPECT_EQ(xmlIsPubidChar_tab[b], want ? 1 : 0) << b;
        // The function and the table are both exported ways to ask the same question, so they are
        // compared with each other as well as with the rule.
        EXPECT_EQ(xmlIsPubidChar(b), xmlIsPubidChar_tab[b]) << b;
        ones += xmlIsPubidChar_tab[b];
    }
    // The sum is 3 for space, CR and LF, 52 letters, 10 digits and the 19 characters of punct,
    // which makes 84.
    EXPECT_EQ(ones, 84);
}

// ---- The internal tables every scanner uses -------------------------------

namespace ch = ostrel2::chars;

// The tests are constant expressions, usable in tables built at compile time.
static_assert(ch::isNameStart(':') && !ch::isNameStart('-') && ch::isNameChar('-'));
// A wrong answer here stops the build instead of failing a test run. The two values reach beyond
// the 256 entries of the class table.
static_assert(ch::isOldNameChar(0x0E01) && !ch::isXmlChar(0xFFFE));

// The generated files are what the generator writes from the productions.
TEST(CharTables, RegeneratingReproducesTheCommittedFiles) {
    // A machine without Python skips the test instead of failing it, so a pass elsewhere says
    // nothing about the generated files there.
    if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string cmd = std::string("python3 ") + OSTREL2_SOURCE_DIR +
                            "/tools/gen_chars.py --check " + OSTREL2_SOURCE_DIR;
    // Zero means the command both started and exited with success, so a script that cannot be
    // found fails the test too. The command is printed so that it can be run again by hand.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Below 0x100 the class table and the exported predicates agree bit by bit.
TEST(CharTables, ClassTableAgreesWithThePredicates) {
    for (unsigned int c = 0; c < 0x100; c++) {
        SCOPED_TRACE(c);
        // The bits are independent and one byte can carry several: '7' has kChar, kPubid, kDigit,
        // kHexDigit and kNameChar. Turning the masked value into a bool lets it be compared with a
        // condition whatever the bit's position.
        const auto has = [c](std::uint16_t bit) { return (ch::kClass[c] & bit) != 0; };
        EXPECT_EQ(has(ch::kChar), xmlIsChar(c) == 1);
        EXPECT_EQ(has(ch::kBlank), xmlIsBlank(c) == 1);
        EXPECT_EQ(has(ch::kPubid), xmlIsPubidChar_tab[c] == 1);
        EXPECT_EQ(has(ch::kDigit), xmlIsDigit(c) == 1);
        // Letter is the union of two predicates, though below 0x100 only xmlIsBaseChar can
        // contribute to it.
        EXPECT_EQ(has(ch::kLetter), xmlIsBaseChar(c) == 1 || xmlIsIdeographic(c) == 1);
        EXPECT_EQ(has(ch::kHexDigit), std::strchr("0123456789abcdefABCDEF", static_cast<int>(c)) &&
                                          c != 0);
        EXPECT_EQ(has(ch::kMarkup), c != 0 && std::strchr("<>&;%\"'[]=", static_cast<int>(c)));
        EXPECT_EQ(has(ch::kLineEnd), c == '\n' || c == '\r');
        // A UTF-8 scanner sees every byte from 0x80 on as part of a sequence.
        EXPECT_EQ(has(ch::kNonAscii), c >= 0x80);
        // The name bits are held against the fifth edition functions, not the exported predicates,
        // which follow the fourth edition's classes.
        EXPECT_EQ(has(ch::kNameStart), ch::isNameStart(c));
        EXPECT_EQ(has(ch::kNameChar), ch::isNameChar(c));
    }
}

// The fourth edition's name rules are its Appendix B classes, which the
// exported groups hold: the two agree on every code point.
TEST(CharTables, OldNameRulesFollowTheExportedClasses) {
    for (unsigned int c = 0; c <= 0x110000; c++) {
        const bool letter = xmlIsBaseChar(c) || xmlIsIdeographic(c);
        // Digits, combining characters and extenders may continue a name but not start one. 0x3005
        // is an extender, so it gives start false and name true.
        const bool start = letter || c == '_' || c == ':';
        const bool name = start || xmlIsDigit(c) || xmlIsCombining(c) || xmlIsExtender(c) ||
                          c == '.' || c == '-';
        // Three functions share one check, so the message names the code point but not which of
        // them disagreed.
        if (ch::isOldNameStart(c) != start || ch::isOldNameChar(c) != name ||
            ch::isXmlChar(c) != (xmlIsChar(c) == 1)) {
            ADD_FAILURE() << std::hex << "code point 0x" << c;
            break;
        }
    }
}

// The fifth edition's productions at their boundaries, beside the fourth
// edition's answer for the same code point.
TEST(CharTables, NameRulesOfBothEditions) {
    // The digit in each field name is the edition. The order is start then continue for the fifth
    // edition, followed by the same pair for the fourth.
    struct Case {
        unsigned int c;
        bool start5, char5, start4, char4;
    };
    // The rows worth noting are those where the editions differ. 0x660 may start a name in the
    // fifth but is only a digit, and so only a continuation, in the fourth. 0x10000 is a name
    // character in the fifth alone, since none of the fourth edition's name classes has a long
    // range. 0x37E is a hole between accepted neighbours.
    const Case cases[] = {
        {':', 1, 1, 1, 1},      {'_', 1, 1, 1, 1},      {'-', 0, 1, 0, 1},
        {'.', 0, 1, 0, 1},      {'7', 0, 1, 0, 1},      {0xB7, 0, 1, 0, 1},
        {0xC0, 1, 1, 1, 1},     {0xD7, 0, 0, 0, 0},     {0xF7, 0, 0, 0, 0},
        {0x2FF, 1, 1, 0, 0},    {0x300, 0, 1, 0, 1},    {0x36F, 0, 1, 0, 0},
        {0x370, 1, 1, 0, 0},    {0x37E, 0, 0, 0, 0},    {0x37F, 1, 1, 0, 0},
        {0x386, 1, 1, 1, 1},    {0x660, 1, 1, 0, 1},    {0x1FFF, 1, 1, 0, 0},
        {0x2000, 0, 0, 0, 0},   {0x200C, 1, 1, 0, 0},   {0x203F, 0, 1, 0, 0},
        {0x2070, 1, 1, 0, 0},   {0x218F, 1, 1, 0, 0},   {0x2190, 0, 0, 0, 0},
        {0x2C00, 1, 1, 0, 0},   {0x3000, 0, 0, 0, 0},   {0x3001, 1, 1, 0, 0},
        {0x3005, 1, 1, 0, 1},   {0x4E00, 1, 1, 1, 1},   {0xAC00, 1, 1, 1, 1},
        {0xD7FF, 1, 1, 0, 0},   {0xD800, 0, 0, 0, 0},   {0xF900, 1, 1, 0, 0},
        {0xFDD0, 0, 0, 0, 0},   {0xFDF0, 1, 1, 0, 0},   {0xFFFE, 0, 0, 0, 0},
        {0x10000, 1, 1, 0, 0},  {0xEFFFF, 1, 1, 0, 0},  {0xF0000, 0, 0, 0, 0},
        {0x110000, 0, 0, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << k.c);
        EXPECT_EQ(ch::isNameStart(k.c), k.start5);
        EXPECT_EQ(ch::isNameChar(k.c), k.char5);
        EXPECT_EQ(ch::isOldNameStart(k.c), k.start4);
        EXPECT_EQ(ch::isOldNameChar(k.c), k.char4);
        // The template forms choose the edition at compile time and must give the same answers as
        // the plain functions.
        EXPECT_EQ(ch::isNameStartBy<ch::NameRules::Fifth>(k.c), k.start5);
        EXPECT_EQ(ch::isNameCharBy<ch::NameRules::Fourth>(k.c), k.char4);
        // A name start is always a name character.
        EXPECT_TRUE(!k.start5 || k.char5);
    }
}

}  // namespace

// ---- The UTF-8 decoder and encoder ----------------------------------------

namespace {

using ch::Utf8Status;

// The value and length describe the strict result, even when its status is an error. A well-formed
// sequence refused for its value keeps both, as C1 81 does with 0x41 and 2. A structure error has
// value 0, and its length counts the bytes that were good before the fault: 1 for E2 followed by
// A.
struct DecodeCase {
    const char *bytes;
    std::size_t avail;  // 0: the string with its NUL
    Utf8Status structure;  // under kUtf8Structure
    Utf8Status strict;     // under kUtf8Unicode | kUtf8XmlCharOnly
    int value;             // when the status keeps it
    int length;
};

// Zero can serve as a marker because no row needs a buffer of zero bytes. Such a case would have
// to be tested outside the table.
constexpr std::size_t kNul = 0;

// As an example, E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. Where two complaints apply, the
// more basic one is expected: F0 8F BF BF is OverLong although its value 0xFFFF is not an XML
// character either. Literals such as "\xE2" "A" are split because A is a hex digit and would
// otherwise be read as part of the escape.
const DecodeCase kDecodeCases[] = {
    {"A", kNul, Utf8Status::Ok, Utf8Status::Ok, 'A', 1},
    {"\x01", kNul, Utf8Status::Ok, Utf8Status::NotXmlChar, 1, 1},
    {"\xC3\xA9", kNul, Utf8Status::Ok, Utf8Status::Ok, 0xE9, 2},
    {"\xE2\x82\xAC", kNul, Utf8Status::Ok, Utf8Status::Ok, 0x20AC, 3},
    {"\xF0\x9F\x98\x80", kNul, Utf8Status::Ok, Utf8Status::Ok, 0x1F600, 4},
    // Over-long forms keep their value where they are let through.
    {"\xC1\x81", kNul, Utf8Status::Ok, Utf8Status::OverLong, 0x41, 2},
    {"\xE0\x80\x81", kNul, Utf8Status::Ok, Utf8Status::OverLong, 1, 3},
    {"\xF0\x8F\xBF\xBF", kNul, Utf8Status::Ok, Utf8Status::OverLong, 0xFFFF, 4},
    {"\xED\xA0\x80", kNul, Utf8Status::Ok, Utf8Status::Surrogate, 0xD800, 3},
    {"\xF4\x90\x80\x80", kNul, Utf8Status::Ok, Utf8Status::OutOfRange, 0x110000, 4},
    {"\xF7\xBF\xBF\xBF", kNul, Utf8Status::Ok, Utf8Status::OutOfRange, 0x1FFFFF, 4},
    {"\xEF\xBF\xBE", kNul, Utf8Status::Ok, Utf8Status::NotXmlChar, 0xFFFE, 3},
    // Structure errors; a NUL ends every sequence.
    {"\x80\x80", kNul, Utf8Status::StrayContinuation, Utf8Status::StrayContinuation, 0, 0},
    {"\xF8\x80\x80\x80\x80", kNul, Utf8Status::BadLead, Utf8Status::BadLead, 0, 0},
    {"\xE2\x82", kNul, Utf8Status::BadContinuation, Utf8Status::BadContinuation, 0, 2},
    {"\xE2" "A\xAC", kNul, Utf8Status::BadContinuation, Utf8Status::BadContinuation, 0, 1},
    // Cut by the bytes held: byte by byte, a wrong byte before the end wins.
    {"\xE2\x82\xAC", 2, Utf8Status::Truncated, Utf8Status::Truncated, 0, 2},
    {"\xF0\x9F", 1, Utf8Status::Truncated, Utf8Status::Truncated, 0, 1},
    {"\xE2" "A", 1, Utf8Status::Truncated, Utf8Status::Truncated, 0, 1},
};

// The second flag is what refuses 0x01 and 0xFFFE. With kUtf8Unicode alone they decode as Ok,
// which the round trip test below relies on.
constexpr unsigned kStrict = ch::kUtf8Unicode | ch::kUtf8XmlCharOnly;

}  // namespace

TEST(Utf8Decoder, StatusValueAndLengthByPolicy) {
    for (const DecodeCase &c : kDecodeCases) {
        const auto *s = reinterpret_cast<const xmlChar *>(c.bytes);
        // The added 1 puts the NUL among the bytes held. E2 82 then has three bytes, the third of
        // them wrong, and gives BadContinuation; without it the same bytes would be Truncated.
        const std::size_t avail = c.avail == kNul ? std::strlen(c.bytes) + 1 : c.avail;
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) + " avail " +
                     std::to_string(avail));
        const ch::Utf8Decoded loose = ch::decodeUtf8<ch::kUtf8Structure>(s, avail);
        const ch::Utf8Decoded strict = ch::decodeUtf8<kStrict>(s, avail);
        EXPECT_EQ(loose.status, c.structure);
        EXPECT_EQ(strict.status, c.strict);
        EXPECT_EQ(strict.length, c.length);
        EXPECT_EQ(strict.value, c.value);
        // The loose result is compared only when it is accepted. This also shows that a value
        // refused by the strict policy is the same one the loose policy returns.
        if (loose.status == Utf8Status::Ok) {
            EXPECT_EQ(loose.value, c.value);
            EXPECT_EQ(loose.length, c.length);
        }
    }
}

// Waiting for the rest of a sequence: without looking at its bytes, or byte
// by byte (where a wrong byte already held is an error, not a wait).
TEST(Utf8Decoder, WholeSequenceFirstWaitsBeforeLookingAtTheBytes) {
    const auto *s = reinterpret_cast<const xmlChar *>("\xE2" "A");
    // Three bytes are needed and two are held. Going byte by byte, the decoder meets the A and
    // reports it.
    EXPECT_EQ(ch::decodeUtf8<ch::kUtf8Structure>(s, 2).status, Utf8Status::BadContinuation);
    // Here the missing third byte is noticed first, so the same two bytes mean "wait for more" and
    // the A is not yet an error.
    EXPECT_EQ(ch::decodeUtf8<ch::kUtf8WholeSequenceFirst>(s, 2).status, Utf8Status::Truncated);
    // A bad lead is bad however few bytes follow.
    const auto *stray = reinterpret_cast<const xmlChar *>("\x80");
    EXPECT_EQ(ch::decodeUtf8<ch::kUtf8WholeSequenceFirst>(stray, 1).status,
              Utf8Status::StrayContinuation);
}

// The exported string functions read a continuation byte as a two-byte lead.
TEST(Utf8Decoder, ContinuationLeadsTakesTheLowBitsOfAStrayByte) {
    // Each byte contributes its low bits, here 1, so the value is (1 << 6) + 1 = 0x41.
    const auto *s = reinterpret_cast<const xmlChar *>("\x81\x81");
    const auto d = ch::decodeUtf8<ch::kUtf8ContinuationLeads>(s, 2);
    EXPECT_EQ(d.status, Utf8Status::Ok);
    EXPECT_EQ(d.value, 0x41);
    EXPECT_EQ(d.length, 2);
}

// Every scalar value survives encoding and strict decoding; the encoder
// refuses what UTF-8 cannot hold.
TEST(Utf8Encoder, RoundTripsEveryScalarValue) {
    xmlChar buf[5];
    for (std::uint32_t c = 1; c <= 0x10FFFF; c++) {
        // Surrogates are not scalar values, and kUtf8Unicode would refuse them on the way back.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const int n = ch::encodeUtf8(c, buf);
        ASSERT_EQ(n, ch::utf8EncodedLength(c)) << c;
        // The decoder is given exactly the encoded length, so it would report Truncated if it
        // wanted even one byte beyond the sequence.
        const auto d = ch::decodeUtf8<ch::kUtf8Unicode>(buf, static_cast<std::size_t>(n));
        ASSERT_EQ(d.status, Utf8Status::Ok) << c;
        ASSERT_EQ(d.value, static_cast<int>(c));
        ASSERT_EQ(d.length, n);
    }
    // A length of 0 is the encoder's way to refuse, and 0x110000 is the first value past the
    // range.
    EXPECT_EQ(ch::encodeUtf8(0x110000, buf), 0);
}

// The range check of the scanners' bulk runs accepts exactly what the
// parser's decoder accepts from 0x80 on: every lead byte with every first
// and second continuation candidate, the third from a set around the
// boundaries.
TEST(Utf8Decoder, XmlCharLengthAgreesWithTheParsersDecoder) {
    // There is no flag for surrogates or the upper limit because neither is an XML character, so
    // the last flag refuses them anyway. Only acceptance is compared here, not the reason for a
    // refusal.
    constexpr unsigned kParser = ch::kUtf8RejectOverLong | ch::kUtf8XmlCharOnly;
    // 0x80 must stay in this list: it is the one value that shorter sequences are tried with, and
    // without it leads below 0xF0 would not be tested at all.
    const int thirds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0xA0, 0xBE, 0xBF, 0xC0, 0xFF};
    long checked = 0;
    for (int b = 0; b < 256; b++) {
        for (int c1 = 0; c1 < 256; c1++) {
            for (int c2 = 0; c2 < 256; c2++) {
                // Two-byte leads and below do not look at the third byte.
                if (b < 0xE0 && c2 != 0x80) continue;
                for (int c3 : thirds) {
                    if (b < 0xF0 && c3 != 0x80) continue;
                    // The length function takes no count of bytes held, so it gets a buffer with
                    // room for the longest sequence.
                    const xmlChar s[5] = {static_cast<xmlChar>(b), static_cast<xmlChar>(c1),
                                          static_cast<xmlChar>(c2), static_cast<xmlChar>(c3), 0};
                    const ch::Utf8Decoded d = ch::decodeUtf8<kParser>(s, 4);
                    // ASCII is expected to give 0, although the decoder accepts it: for A the
                    // decoder says Ok with length 1, while the function under test covers only
                    // bytes from 0x80 on.
                    const int want = b >= 0x80 && d.status == Utf8Status::Ok ? d.length : 0;
                    ASSERT_EQ(want, ch::utf8XmlCharLength(s)) << b << " " << c1 << " " << c2
                                                              << " " << c3;
                    checked++;
                }
            }
        }
    }
    // This guards against the skips above growing until little is tested. At present the count is
    // 57344 for leads below 0xE0, 1048576 for 0xE0 to 0xEF and 11534336 for the rest, 12640256 in
    // all.
    EXPECT_GT(checked, 1000000);
}

// The bulk scanners stop exactly where the byte loops they replace stop,
// from every offset of buffers that mix the bytes that matter with runs
// long enough for whole vectors.
TEST(TextScan, BulkScannersStopWhereTheByteLoopsStop) {
    // The list mixes characters a scanner passes over, ASCII bytes that can stop one, and
    // sequences that must be refused: a non-character, an over-long form, a surrogate and a byte
    // that is never a lead. The run of 40 keeps the stops from always being close together.
    const std::string pieces[] = {"plain words ", "\t", "\n", "<", "&", "]", "'", "\"",
                                  "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBE",
                                  "\xC0\xAF", "\xED\xA0\x80", "\x01", "\xFF", "\r",
                                  std::string(40, 'x')};
    // A fixed seed gives the same buffers on each run with the same C library, so the round and
    // offset in a failure message can be used to find it again.
    std::srand(7);
    for (int round = 0; round < 200; round++) {
        std::string text;
        while (text.size() < 300) text += pieces[std::rand() % (sizeof pieces / sizeof pieces[0])];
        // The terminating NUL matters: the class loops below have no end test and rely on NUL
        // lacking the bits they look for.
        const auto *base = reinterpret_cast<const xmlChar *>(text.c_str());
        const xmlChar *end = base + text.size();
        for (size_t from = 0; from < text.size(); from++) {
            const xmlChar *p = base + from;
            const xmlChar *q = p;
            while (ch::kScanClass[*q] & ch::kScanCharData) q++;
            ASSERT_EQ(q, ch::skipCharDataBytes(p, end)) << round << " " << from;
            for (xmlChar quote : {xmlChar('\''), xmlChar('"')}) {
                // The class has to match the quote, since the scanner receives both and the
                // expected stop is worked out from the class alone.
                const std::uint16_t cls = quote == '\'' ? ch::kScanAttrFastApos
                                                        : ch::kScanAttrFastQuot;
                q = p;
                while (ch::kScanClass[*q] & cls) q++;
                ASSERT_EQ(q, ch::skipAttrFastBytes(p, end, quote, cls)) << round << " " << from;
            }
            // This loop does need the end test, because NUL is not one of the characters sought.
            // When nothing is found, the expected result is end itself.
            q = p;
            while (q < end && *q != '>' && *q != '"' && *q != '\'') q++;
            ASSERT_EQ(q, ch::findFirstOf(p, end, '>', '"', '\'')) << round << " " << from;
            // Text characters starting before a stop, each wholly before
            // the end, counted.
            const xmlChar *stop = p + (from * 7) % 200;
            if (stop > end) stop = end;
            q = p;
            std::ptrdiff_t want = 0;
            // Only the start of a character is held against stop, so q can finish beyond it. With
            // stop one byte into E6 97 A5, the whole character is taken and q ends two bytes past
            // stop.
            while (q < stop) {
                // A multi-byte character is taken only while four bytes remain before end, however
                // short it is. C3 A9 as the last two bytes of the buffer therefore ends the walk.
                if (ch::kScanClass[*q] & ch::kScanCharData) {
                    q++;
                } else if (*q >= 0x80 && end - q >= 4 &&
                           ch::decodeUtf8<ch::kUtf8RejectOverLong | ch::kUtf8XmlCharOnly>(q, 4)
                                   .status == Utf8Status::Ok) {
                    // The lead byte alone gives the step, which holds because the decoder has just
                    // accepted the sequence.
                    q += ch::utf8SequenceLength(*q);
                } else {
                    break;
                }
                // This counts characters, not bytes, so C3 A9 moves q by two and adds one.
                want++;
            }
            std::ptrdiff_t count = 0;
            ASSERT_EQ(q, ch::skipUtf8CharData(p, stop, end, &count)) << round << " " << from;
            EXPECT_EQ(want, count);
        }
    }
}

// The quote-aware look-up agrees with a plain walk from every offset and
// every quote state, on buffers long enough for several vectors.
TEST(TextScan, FindOutsideQuotesFollowsTheQuotedRuns) {
    // The small alphabet makes quotes and '>' frequent, so short buffers still open and close
    // several runs. The 8 used to pick from it must match its size.
    const char alphabet[] = {'a', ' ', '>', '"', '\'', '=', '<', 'b'};
    std::srand(3);
    for (int round = 0; round < 300; round++) {
        std::string text;
        // Sizes run from 1 to 90, which covers buffers shorter than one vector as well as those
        // with a partial one at the end.
        const size_t size = 1 + static_cast<size_t>(std::rand() % 90);
        for (size_t i = 0; i < size; i++) text += alphabet[std::rand() % 8];
        const auto *base = reinterpret_cast<const xmlChar *>(text.data());
        const xmlChar *end = base + text.size();
        for (size_t from = 0; from < text.size(); from++) {
            // The state is 0 outside quotes, or else the quote character that is open when the
            // search begins.
            for (int open : {0, int('"'), int('\'')}) {
                int want = open;
                const xmlChar *q = base + from;
                for (; q < end; q++) {
                    // Inside a run only the same quote closes it, and the other quote and '>' are
                    // plain text. Starting with 0 on a"'>"b> the walk passes the first '>' at
                    // index 3 and stops at index 6.
                    if (want != 0) {
                        if (*q == want) want = 0;
                    } else if (*q == '>') {
                        break;
                    } else if (*q == '"' || *q == '\'') {
                        want = *q;
                    }
                }
                // The state goes in and comes out through this variable, so it must be set again
                // before each call.
                int got = open;
                ASSERT_EQ(q, ch::findOutsideQuotes(base + from, end, '>', &got))
                    << round << " " << from << " " << open;
                // A hit can only happen outside quotes, so the state must then be 0. At the end of
                // the buffer it is the quote still open, which is what a search continued in
                // further text would have to start with.
                EXPECT_EQ(q < end ? 0 : want, got);
            }
        }
    }
}
