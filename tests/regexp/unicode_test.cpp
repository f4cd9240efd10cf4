// Unicode block and category predicates: every block at its boundaries, the
// category sets against the Unicode 4.0.1 character data (range counts, the
// published rows, the code points whose category changed around 4.0.1), and
// the lookups by name.

#include <ostrel2/unicode.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Predicate = int (*)(int);
using Range = std::pair<std::uint32_t, std::uint32_t>;
using Ranges = std::vector<Range>;

// Inclusive upper bound of the sweeps below, so their loops must use <=. They visit 0x110000 code
// points in all, surrogates and unassigned ones included.
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

// One expectation for two lookups: the tests call predicate directly and also pass name to
// xmlUCSIsBlock, and both must agree with ranges. Both ends of a range are inclusive.
struct BlockRow {
    const char *name;
    Predicate predicate;
    std::vector<Range> ranges;
};

// Every block with its range(s), in the order of the library's name table.
const std::vector<BlockRow> &blockRows() {
    // Built once on the first call and then shared by the block tests, so the returned reference
    // stays valid. Some rows deliberately repeat a range under a second name, such as Greek and
    // GreekandCoptic. PrivateUse is the only row with two ranges, which is why a row holds a
    // vector and not a single pair.
    static const std::vector<BlockRow> rows = {
    {"AegeanNumbers", xmlUCSIsAegeanNumbers, {{0x10100, 0x1013F}}},
    {"AlphabeticPresentationForms", xmlUCSIsAlphabeticPresentationForms, {{0xFB00, 0xFB4F}}},
    {"Arabic", xmlUCSIsArabic, {{0x0600, 0x06FF}}},
    {"ArabicPresentationForms-A", xmlUCSIsArabicPresentationFormsA, {{0xFB50, 0xFDFF}}},
    {"ArabicPresentationForms-B", xmlUCSIsArabicPresentationFormsB, {{0xFE70, 0xFEFF}}},
    {"Armenian", xmlUCSIsArmenian, {{0x0530, 0x058F}}},
    {"Arrows", xmlUCSIsArrows, {{0x2190, 0x21FF}}},
    {"BasicLatin", xmlUCSIsBasicLatin, {{0x0000, 0x007F}}},
    {"Bengali", xmlUCSIsBengali, {{0x0980, 0x09FF}}},
    {"BlockElements", xmlUCSIsBlockElements, {{0x2580, 0x259F}}},
    {"Bopomofo", xmlUCSIsBopomofo, {{0x3100, 0x312F}}},
    {"BopomofoExtended", xmlUCSIsBopomofoExtended, {{0x31A0, 0x31BF}}},
    {"BoxDrawing", xmlUCSIsBoxDrawing, {{0x2500, 0x257F}}},
    {"BraillePatterns", xmlUCSIsBraillePatterns, {{0x2800, 0x28FF}}},
    {"Buhid", xmlUCSIsBuhid, {{0x1740, 0x175F}}},
    {"ByzantineMusicalSymbols", xmlUCSIsByzantineMusicalSymbols, {{0x1D000, 0x1D0FF}}},
    {"CJKCompatibility", xmlUCSIsCJKCompatibility, {{0x3300, 0x33FF}}},
    {"CJKCompatibilityForms", xmlUCSIsCJKCompatibilityForms, {{0xFE30, 0xFE4F}}},
    {"CJKCompatibilityIdeographs", xmlUCSIsCJKCompatibilityIdeographs, {{0xF900, 0xFAFF}}},
    {"CJKCompatibilityIdeographsSupplement", xmlUCSIsCJKCompatibilityIdeographsSupplement, {{0x2F800, 0x2FA1F}}},
    {"CJKRadicalsSupplement", xmlUCSIsCJKRadicalsSupplement, {{0x2E80, 0x2EFF}}},
    {"CJKSymbolsandPunctuation", xmlUCSIsCJKSymbolsandPunctuation, {{0x3000, 0x303F}}},
    {"CJKUnifiedIdeographs", xmlUCSIsCJKUnifiedIdeographs, {{0x4E00, 0x9FFF}}},
    {"CJKUnifiedIdeographsExtensionA", xmlUCSIsCJKUnifiedIdeographsExtensionA, {{0x3400, 0x4DBF}}},
    {"CJKUnifiedIdeographsExtensionB", xmlUCSIsCJKUnifiedIdeographsExtensionB, {{0x20000, 0x2A6DF}}},
    {"Cherokee", xmlUCSIsCherokee, {{0x13A0, 0x13FF}}},
    {"CombiningDiacriticalMarks", xmlUCSIsCombiningDiacriticalMarks, {{0x0300, 0x036F}}},
    {"CombiningDiacriticalMarksforSymbols", xmlUCSIsCombiningDiacriticalMarksforSymbols, {{0x20D0, 0x20FF}}},
    {"CombiningHalfMarks", xmlUCSIsCombiningHalfMarks, {{0xFE20, 0xFE2F}}},
    {"CombiningMarksforSymbols", xmlUCSIsCombiningMarksforSymbols, {{0x20D0, 0x20FF}}},
    {"ControlPictures", xmlUCSIsControlPictures, {{0x2400, 0x243F}}},
    {"CurrencySymbols", xmlUCSIsCurrencySymbols, {{0x20A0, 0x20CF}}},
    {"CypriotSyllabary", xmlUCSIsCypriotSyllabary, {{0x10800, 0x1083F}}},
    {"Cyrillic", xmlUCSIsCyrillic, {{0x0400, 0x04FF}}},
    {"CyrillicSupplement", xmlUCSIsCyrillicSupplement, {{0x0500, 0x052F}}},
    {"Deseret", xmlUCSIsDeseret, {{0x10400, 0x1044F}}},
    {"Devanagari", xmlUCSIsDevanagari, {{0x0900, 0x097F}}},
    {"Dingbats", xmlUCSIsDingbats, {{0x2700, 0x27BF}}},
    {"EnclosedAlphanumerics", xmlUCSIsEnclosedAlphanumerics, {{0x2460, 0x24FF}}},
    {"EnclosedCJKLettersandMonths", xmlUCSIsEnclosedCJKLettersandMonths, {{0x3200, 0x32FF}}},
    {"Ethiopic", xmlUCSIsEthiopic, {{0x1200, 0x137F}}},
    {"GeneralPunctuation", xmlUCSIsGeneralPunctuation, {{0x2000, 0x206F}}},
    {"GeometricShapes", xmlUCSIsGeometricShapes, {{0x25A0, 0x25FF}}},
    {"Georgian", xmlUCSIsGeorgian, {{0x10A0, 0x10FF}}},
    {"Gothic", xmlUCSIsGothic, {{0x10330, 0x1034F}}},
    {"Greek", xmlUCSIsGreek, {{0x0370, 0x03FF}}},
    {"GreekExtended", xmlUCSIsGreekExtended, {{0x1F00, 0x1FFF}}},
    {"GreekandCoptic", xmlUCSIsGreekandCoptic, {{0x0370, 0x03FF}}},
    {"Gujarati", xmlUCSIsGujarati, {{0x0A80, 0x0AFF}}},
    {"Gurmukhi", xmlUCSIsGurmukhi, {{0x0A00, 0x0A7F}}},
    {"HalfwidthandFullwidthForms", xmlUCSIsHalfwidthandFullwidthForms, {{0xFF00, 0xFFEF}}},
    {"HangulCompatibilityJamo", xmlUCSIsHangulCompatibilityJamo, {{0x3130, 0x318F}}},
    {"HangulJamo", xmlUCSIsHangulJamo, {{0x1100, 0x11FF}}},
    {"HangulSyllables", xmlUCSIsHangulSyllables, {{0xAC00, 0xD7AF}}},
    {"Hanunoo", xmlUCSIsHanunoo, {{0x1720, 0x173F}}},
    {"Hebrew", xmlUCSIsHebrew, {{0x0590, 0x05FF}}},
    {"HighPrivateUseSurrogates", xmlUCSIsHighPrivateUseSurrogates, {{0xDB80, 0xDBFF}}},
    {"HighSurrogates", xmlUCSIsHighSurrogates, {{0xD800, 0xDB7F}}},
    {"Hiragana", xmlUCSIsHiragana, {{0x3040, 0x309F}}},
    {"IPAExtensions", xmlUCSIsIPAExtensions, {{0x0250, 0x02AF}}},
    {"IdeographicDescriptionCharacters", xmlUCSIsIdeographicDescriptionCharacters, {{0x2FF0, 0x2FFF}}},
    {"Kanbun", xmlUCSIsKanbun, {{0x3190, 0x319F}}},
    {"KangxiRadicals", xmlUCSIsKangxiRadicals, {{0x2F00, 0x2FDF}}},
    {"Kannada", xmlUCSIsKannada, {{0x0C80, 0x0CFF}}},
    {"Katakana", xmlUCSIsKatakana, {{0x30A0, 0x30FF}}},
    {"KatakanaPhoneticExtensions", xmlUCSIsKatakanaPhoneticExtensions, {{0x31F0, 0x31FF}}},
    {"Khmer", xmlUCSIsKhmer, {{0x1780, 0x17FF}}},
    {"KhmerSymbols", xmlUCSIsKhmerSymbols, {{0x19E0, 0x19FF}}},
    {"Lao", xmlUCSIsLao, {{0x0E80, 0x0EFF}}},
    {"Latin-1Supplement", xmlUCSIsLatin1Supplement, {{0x0080, 0x00FF}}},
    {"LatinExtended-A", xmlUCSIsLatinExtendedA, {{0x0100, 0x017F}}},
    {"LatinExtended-B", xmlUCSIsLatinExtendedB, {{0x0180, 0x024F}}},
    {"LatinExtendedAdditional", xmlUCSIsLatinExtendedAdditional, {{0x1E00, 0x1EFF}}},
    {"LetterlikeSymbols", xmlUCSIsLetterlikeSymbols, {{0x2100, 0x214F}}},
    {"Limbu", xmlUCSIsLimbu, {{0x1900, 0x194F}}},
    {"LinearBIdeograms", xmlUCSIsLinearBIdeograms, {{0x10080, 0x100FF}}},
    {"LinearBSyllabary", xmlUCSIsLinearBSyllabary, {{0x10000, 0x1007F}}},
    {"LowSurrogates", xmlUCSIsLowSurrogates, {{0xDC00, 0xDFFF}}},
    {"Malayalam", xmlUCSIsMalayalam, {{0x0D00, 0x0D7F}}},
    {"MathematicalAlphanumericSymbols", xmlUCSIsMathematicalAlphanumericSymbols, {{0x1D400, 0x1D7FF}}},
    {"MathematicalOperators", xmlUCSIsMathematicalOperators, {{0x2200, 0x22FF}}},
    {"MiscellaneousMathematicalSymbols-A", xmlUCSIsMiscellaneousMathematicalSymbolsA, {{0x27C0, 0x27EF}}},
    {"MiscellaneousMathematicalSymbols-B", xmlUCSIsMiscellaneousMathematicalSymbolsB, {{0x2980, 0x29FF}}},
    {"MiscellaneousSymbols", xmlUCSIsMiscellaneousSymbols, {{0x2600, 0x26FF}}},
    {"MiscellaneousSymbolsandArrows", xmlUCSIsMiscellaneousSymbolsandArrows, {{0x2B00, 0x2BFF}}},
    {"MiscellaneousTechnical", xmlUCSIsMiscellaneousTechnical, {{0x2300, 0x23FF}}},
    {"Mongolian", xmlUCSIsMongolian, {{0x1800, 0x18AF}}},
    {"MusicalSymbols", xmlUCSIsMusicalSymbols, {{0x1D100, 0x1D1FF}}},
    {"Myanmar", xmlUCSIsMyanmar, {{0x1000, 0x109F}}},
    {"NumberForms", xmlUCSIsNumberForms, {{0x2150, 0x218F}}},
    {"Ogham", xmlUCSIsOgham, {{0x1680, 0x169F}}},
    {"OldItalic", xmlUCSIsOldItalic, {{0x10300, 0x1032F}}},
    {"OpticalCharacterRecognition", xmlUCSIsOpticalCharacterRecognition, {{0x2440, 0x245F}}},
    {"Oriya", xmlUCSIsOriya, {{0x0B00, 0x0B7F}}},
    {"Osmanya", xmlUCSIsOsmanya, {{0x10480, 0x104AF}}},
    {"PhoneticExtensions", xmlUCSIsPhoneticExtensions, {{0x1D00, 0x1D7F}}},
    {"PrivateUse", xmlUCSIsPrivateUse, {{0xE000, 0xF8FF}, {0xF0000, 0x10FFFF}}},
    {"PrivateUseArea", xmlUCSIsPrivateUseArea, {{0xE000, 0xF8FF}}},
    {"Runic", xmlUCSIsRunic, {{0x16A0, 0x16FF}}},
    {"Shavian", xmlUCSIsShavian, {{0x10450, 0x1047F}}},
    {"Sinhala", xmlUCSIsSinhala, {{0x0D80, 0x0DFF}}},
    {"SmallFormVariants", xmlUCSIsSmallFormVariants, {{0xFE50, 0xFE6F}}},
    {"SpacingModifierLetters", xmlUCSIsSpacingModifierLetters, {{0x02B0, 0x02FF}}},
    {"Specials", xmlUCSIsSpecials, {{0xFFF0, 0xFFFF}}},
    {"SuperscriptsandSubscripts", xmlUCSIsSuperscriptsandSubscripts, {{0x2070, 0x209F}}},
    {"SupplementalArrows-A", xmlUCSIsSupplementalArrowsA, {{0x27F0, 0x27FF}}},
    {"SupplementalArrows-B", xmlUCSIsSupplementalArrowsB, {{0x2900, 0x297F}}},
    {"SupplementalMathematicalOperators", xmlUCSIsSupplementalMathematicalOperators, {{0x2A00, 0x2AFF}}},
    {"SupplementaryPrivateUseArea-A", xmlUCSIsSupplementaryPrivateUseAreaA, {{0xF0000, 0xFFFFF}}},
    {"SupplementaryPrivateUseArea-B", xmlUCSIsSupplementaryPrivateUseAreaB, {{0x100000, 0x10FFFF}}},
    {"Syriac", xmlUCSIsSyriac, {{0x0700, 0x074F}}},
    {"Tagalog", xmlUCSIsTagalog, {{0x1700, 0x171F}}},
    {"Tagbanwa", xmlUCSIsTagbanwa, {{0x1760, 0x177F}}},
    {"Tags", xmlUCSIsTags, {{0xE0000, 0xE007F}}},
    {"TaiLe", xmlUCSIsTaiLe, {{0x1950, 0x197F}}},
    {"TaiXuanJingSymbols", xmlUCSIsTaiXuanJingSymbols, {{0x1D300, 0x1D35F}}},
    {"Tamil", xmlUCSIsTamil, {{0x0B80, 0x0BFF}}},
    {"Telugu", xmlUCSIsTelugu, {{0x0C00, 0x0C7F}}},
    {"Thaana", xmlUCSIsThaana, {{0x0780, 0x07BF}}},
    {"Thai", xmlUCSIsThai, {{0x0E00, 0x0E7F}}},
    {"Tibetan", xmlUCSIsTibetan, {{0x0F00, 0x0FFF}}},
    {"Ugaritic", xmlUCSIsUgaritic, {{0x10380, 0x1039F}}},
    {"UnifiedCanadianAboriginalSyllabics", xmlUCSIsUnifiedCanadianAboriginalSyllabics, {{0x1400, 0x167F}}},
    {"VariationSelectors", xmlUCSIsVariationSelectors, {{0xFE00, 0xFE0F}}},
    {"VariationSelectorsSupplement", xmlUCSIsVariationSelectorsSupplement, {{0xE0100, 0xE01EF}}},
    {"YiRadicals", xmlUCSIsYiRadicals, {{0xA490, 0xA4CF}}},
    {"YiSyllables", xmlUCSIsYiSyllables, {{0xA000, 0xA48F}}},
    {"YijingHexagramSymbols", xmlUCSIsYijingHexagramSymbols, {{0x4DC0, 0x4DFF}}},
    };
    // Adding or removing a row also means changing the count asserted in
    // EveryBlockAtItsBoundaries.
    return rows;
}

// The code is signed and 64 bits wide, so the unsigned range ends are widened for the comparison
// and -1 stays below 0. As a 32-bit unsigned value it would turn into 0xFFFFFFFF. An empty list
// contains nothing.
bool inRanges(const std::vector<Range> &ranges, std::int64_t code) {
    for (const Range &r : ranges)
        if (code >= r.first && code <= r.second)
            return true;
    return false;
}

// Used only for failure messages and for describe(). A negative code prints as its 64-bit two's
// complement, so -1 shows as sixteen F digits; with the terminator that still fits the 24 bytes.
std::string hex(std::int64_t code) {
    char text[24];
    snprintf(text, sizeof text, "%llX", static_cast<long long>(code));
    return text;
}

TEST(UnicodeBlocks, EveryBlockAtItsBoundaries) {
    const auto &rows = blockRows();
    // A fatal check, so a row lost from the table stops the test here instead of quietly reducing
    // what is covered.
    ASSERT_EQ(rows.size(), 128u);
    for (const BlockRow &row : rows) {
        for (const Range &r : row.ranges) {
            // Seven probes per range: one before, the first two, the middle, the last two and one
            // after. For Arabic, 0x600 to 0x6FF, they are 5FF, 600, 601, 67F, 6FE, 6FF and 700.
            // Widening before the subtraction matters for BasicLatin, whose first code is 0: the
            // probe becomes -1 and does not wrap round.
            const std::int64_t probes[] = {
                std::int64_t(r.first) - 1, r.first, r.first + 1,
                (std::int64_t(r.first) + r.second) / 2,
                std::int64_t(r.second) - 1, r.second, std::int64_t(r.second) + 1};
            for (std::int64_t code : probes) {
                // Worked out from all ranges of the row and not from the position of the probe, so
                // a probe just outside one range would still count as inside if another range of
                // the same row held it.
                int expected = inRanges(row.ranges, code) ? 1 : 0;
                // The probes run from -1 (BasicLatin) to 0x110000 (the private use rows that end
                // at 0x10FFFF), so the cast to int loses nothing.
                int c = static_cast<int>(code);
                EXPECT_EQ(row.predicate(c), expected)
                    << row.name << " at " << hex(code);
                // The expected value is 0 or 1, so a name the lookup does not know, which gives
                // -1, fails here at each probe.
                EXPECT_EQ(xmlUCSIsBlock(c, row.name), expected)
                    << "by name " << row.name << " at " << hex(code);
            }
        }
    }
}

TEST(UnicodeBlocks, OutOfRangeCodesAreInNoBlock) {
    // Both signs and both extremes of int, plus the first value past the last code point.
    // 0x7FFF0000 and INT_MIN have sixteen zero low bits, so an implementation that cut its
    // argument to 16 bits would take them for U+0000 and report BasicLatin.
    const int codes[] = {-1, INT_MIN, INT_MAX, 0x110000, 0x7FFF0000};
    for (const BlockRow &row : blockRows())
        for (int code : codes) {
            EXPECT_EQ(row.predicate(code), 0) << row.name << " at " << code;
            // The name is known and only the code is out of range, so the answer has to be 0 and
            // not the -1 of an unknown name.
            EXPECT_EQ(xmlUCSIsBlock(code, row.name), 0) << row.name;
        }
    // BasicLatin starts at 0, so a signed comparison with its upper end alone would accept -1.
    EXPECT_EQ(xmlUCSIsBasicLatin(-1), 0);
}

// Two names for one range must both be found, while two similar names with different ranges must
// stay apart: PrivateUse takes in the supplementary planes, PrivateUseArea stops at 0xF8FF.
TEST(UnicodeBlocks, AliasesAndPrivateUse) {
    EXPECT_EQ(xmlUCSIsBlock(0x3A0, "Greek"), 1);
    EXPECT_EQ(xmlUCSIsBlock(0x3A0, "GreekandCoptic"), 1);
    EXPECT_EQ(xmlUCSIsBlock(0x20DD, "CombiningMarksforSymbols"), 1);
    EXPECT_EQ(xmlUCSIsBlock(0x20DD, "CombiningDiacriticalMarksforSymbols"), 1);
    // Block membership goes by range alone: 0x10FFFF is in the block here, although the Co
    // category below ends at 0x10FFFD.
    EXPECT_EQ(xmlUCSIsPrivateUse(0x10FFFF), 1);
    EXPECT_EQ(xmlUCSIsPrivateUseArea(0x10FFFF), 0);
    EXPECT_EQ(xmlUCSIsPrivateUse(0xF8FF), 1);
    // 0xF900 and 0xEFFFF are the two ends of the gap between the ranges of PrivateUse. Treating
    // the block as one span from 0xE000 to 0x10FFFF would accept both.
    EXPECT_EQ(xmlUCSIsPrivateUse(0xF900), 0);
    EXPECT_EQ(xmlUCSIsPrivateUse(0xEFFFF), 0);
    EXPECT_EQ(xmlUCSIsPrivateUse(0xF0000), 1);
}

TEST(UnicodeBlocks, NamesAreExactAndCaseSensitive) {
    EXPECT_EQ(xmlUCSIsBlock(0x41, "BasicLatin"), 1);
    // A known block that does not hold the code gives 0. The unknown names below give -1, so
    // callers can tell the two answers apart.
    EXPECT_EQ(xmlUCSIsBlock(0x41, "Latin-1Supplement"), 0);
    EXPECT_EQ(xmlUCSIsBlock(0xE9, "Latin-1Supplement"), 1);
    // Near misses for different kinds of loose matching: spaces, letter case, a dropped hyphen, a
    // name one letter short or one letter long, an "Is" prefix and a category name. "Aaa" sorts
    // before the first block name and "zzz" after the last, so a search of a sorted table runs off
    // each end.
    const char *unknown[] = {
        "Basic Latin", "basiclatin", "greek", "Greek ", " Greek", "",
        "Latin1Supplement", "PrivateUs", "PrivateUseAreas", "Aaa", "zzz",
        "IsGreek", "Lu"};
    for (const char *name : unknown)
        EXPECT_EQ(xmlUCSIsBlock(0x41, name), -1) << '"' << name << '"';
    // A null name is expected to be answered like an unknown one, so the lookup has to test for it
    // before comparing any text.
    EXPECT_EQ(xmlUCSIsBlock(0x41, nullptr), -1);
    // The first and last rows of the sorted table are found too.
    EXPECT_EQ(xmlUCSIsBlock(0x10100, "AegeanNumbers"), 1);
    // 0x4DC0 is the first code of the last row, so both the name search and the range check are at
    // an edge.
    EXPECT_EQ(xmlUCSIsBlock(0x4DC0, "YijingHexagramSymbols"), 1);
}

// ---- categories -------------------------------------------------------

struct Sweep {
    // Both lists are in ascending order, and neighbours within one list have at least one rejected
    // code point between them, because sweep() extends a range for as long as it can.
    Ranges ranges16;  // up to U+FFFF
    Ranges ranges32;  // above
    // Starts true and is only ever cleared. It records whether the predicate kept to exactly 0 and
    // 1, which the range lists cannot show.
    bool onlyZeroOrOne = true;
    // Appending the upper list after the lower keeps the whole in ascending order, so front()
    // holds the lowest member and back() the highest. The two lists are not merged: a run crossing
    // U+FFFF would still appear as two ranges.
    Ranges all() const {
        Ranges out = ranges16;
        out.insert(out.end(), ranges32.begin(), ranges32.end());
        return out;
    }
};

// The maximal ranges a predicate accepts, split at U+FFFF as the range
// groups of the library are.
Sweep sweep(Predicate predicate) {
    // Calls the predicate once for each code point in ascending order. The order is essential,
    // since only the last range of a list is ever considered for extension.
    Sweep s;
    for (std::uint32_t cp = 0; cp <= kLastCodePoint; ++cp) {
        int v = predicate(static_cast<int>(cp));
        // Another nonzero value clears the flag but still counts as acceptance below, so the
        // ranges remain usable for the caller's other checks.
        if (v != 0 && v != 1)
            s.onlyZeroOrOne = false;
        if (v == 0)
            continue;
        // The upper list is still empty when 0x10000 is reached, so an accepted 0x10000 opens a
        // new range even if 0xFFFF was accepted too. That is what makes the split.
        Ranges &out = cp <= 0xFFFF ? s.ranges16 : s.ranges32;
        // Extends the last range if it ended just before this code point, otherwise opens a new
        // one. For Cc, 0 opens a range that grows to 1F; at 7F the last end plus one is 20, so a
        // second range begins and grows to 9F.
        if (!out.empty() && out.back().second + 1 == cp)
            out.back().second = cp;
        else
            out.emplace_back(cp, cp);
    }
    return s;
}

// Gives text such as "0-1F, 7F-9F", with a range of one code point written as a single number.
// Different lists give different text, so comparing two descriptions compares the lists, and a
// failure prints both sets readably. An empty list gives an empty string.
std::string describe(const Ranges &ranges) {
    std::string out;
    for (const Range &r : ranges) {
        if (!out.empty())
            out += ", ";
        out += hex(r.first);
        if (r.second != r.first)
            out += "-" + hex(r.second);
    }
    return out;
}

// The range ends here are those of the whole category, not of one run: code points between first
// and last may well be outside it.
struct CategoryRow {
    const char *name;
    Predicate predicate;
    std::uint32_t first;  // lowest member
    std::uint32_t last;   // highest member
};

// The one-letter groups stand beside their two-letter members, and the ends of a group are the
// extremes among its members. Z, for example, runs from 0x0020 to 0x3000, both of which come from
// Zs. The name lookups and predicateOf() in the tests below draw on this table.
const CategoryRow kCategories[] = {
    {"C", xmlUCSIsCatC, 0x0000, 0x10FFFD},
    {"Cc", xmlUCSIsCatCc, 0x0000, 0x009F},
    {"Cf", xmlUCSIsCatCf, 0x00AD, 0xE007F},
    {"Co", xmlUCSIsCatCo, 0xE000, 0x10FFFD},
    {"Cs", xmlUCSIsCatCs, 0xD800, 0xDFFF},
    {"L", xmlUCSIsCatL, 0x0041, 0x2FA1D},
    {"Ll", xmlUCSIsCatLl, 0x0061, 0x1D7C9},
    {"Lm", xmlUCSIsCatLm, 0x02B0, 0xFF9F},
    {"Lo", xmlUCSIsCatLo, 0x01BB, 0x2FA1D},
    {"Lt", xmlUCSIsCatLt, 0x01C5, 0x1FFC},
    {"Lu", xmlUCSIsCatLu, 0x0041, 0x1D7A8},
    {"M", xmlUCSIsCatM, 0x0300, 0xE01EF},
    {"Mc", xmlUCSIsCatMc, 0x0903, 0x1D172},
    {"Me", xmlUCSIsCatMe, 0x0488, 0x20E4},
    {"Mn", xmlUCSIsCatMn, 0x0300, 0xE01EF},
    {"N", xmlUCSIsCatN, 0x0030, 0x1D7FF},
    {"Nd", xmlUCSIsCatNd, 0x0030, 0x1D7FF},
    {"Nl", xmlUCSIsCatNl, 0x16EE, 0x1034A},
    {"No", xmlUCSIsCatNo, 0x00B2, 0x10323},
    {"P", xmlUCSIsCatP, 0x0021, 0x1039F},
    {"Pc", xmlUCSIsCatPc, 0x005F, 0xFF65},
    {"Pd", xmlUCSIsCatPd, 0x002D, 0xFF0D},
    {"Pe", xmlUCSIsCatPe, 0x0029, 0xFF63},
    {"Pf", xmlUCSIsCatPf, 0x00BB, 0x203A},
    {"Pi", xmlUCSIsCatPi, 0x00AB, 0x2039},
    {"Po", xmlUCSIsCatPo, 0x0021, 0x1039F},
    {"Ps", xmlUCSIsCatPs, 0x0028, 0xFF62},
    {"S", xmlUCSIsCatS, 0x0024, 0x1D7C3},
    {"Sc", xmlUCSIsCatSc, 0x0024, 0xFFE6},
    {"Sk", xmlUCSIsCatSk, 0x005E, 0xFFE3},
    {"Sm", xmlUCSIsCatSm, 0x002B, 0x1D7C3},
    {"So", xmlUCSIsCatSo, 0x00A6, 0x1D356},
    {"Z", xmlUCSIsCatZ, 0x0020, 0x3000},
    {"Zl", xmlUCSIsCatZl, 0x2028, 0x2028},
    {"Zp", xmlUCSIsCatZp, 0x2029, 0x2029},
    {"Zs", xmlUCSIsCatZs, 0x0020, 0x3000},
};

// Wrapping one side in std::string makes == compare the characters and not the pointers.
Predicate predicateOf(const char *name) {
    for (const CategoryRow &row : kCategories)
        if (std::string(row.name) == name)
            return row.predicate;
    // The callers pass the result straight to sweep(), which calls it unchecked, so each name in
    // their tables must also be a row of kCategories.
    return nullptr;
}

TEST(UnicodeCategories, SearchedGroupsHaveTheirRangeCounts) {
    // The two counts match the two lists of a Sweep: ranges up to U+FFFF and ranges above it.
    struct Count {
        const char *name;
        std::size_t ranges16, ranges32;
    };
    // The counts are of maximal runs, so a group can have fewer than its members together. Z has 9
    // although Zs has 8 and Zl and Zp one each, because 2028 and 2029 touch and form one run.
    const Count counts[] = {
        {"C", 14, 5},    {"Cf", 11, 3},   {"L", 276, 49},  {"Ll", 396, 28},
        {"Lm", 20, 0},   {"Lo", 208, 19}, {"Lt", 10, 0},   {"Lu", 390, 31},
        {"M", 113, 6},   {"Mc", 55, 2},   {"Mn", 108, 5},  {"N", 42, 5},
        {"Nd", 21, 2},   {"No", 20, 2},   {"P", 84, 2},    {"Pd", 11, 0},
        {"Pe", 63, 0},   {"Po", 72, 2},   {"Ps", 65, 0},   {"S", 133, 20},
        {"Sc", 13, 0},   {"Sk", 22, 0},   {"Sm", 48, 10},  {"So", 103, 10},
        {"Z", 9, 0},
    };
    for (const Count &c : counts) {
        Sweep s = sweep(predicateOf(c.name));
        EXPECT_TRUE(s.onlyZeroOrOne) << c.name;
        // Losing one code point from the middle of a run splits it and raises the count by one;
        // wrongly filling a gap between two runs lowers it by one.
        EXPECT_EQ(s.ranges16.size(), c.ranges16) << c.name;
        EXPECT_EQ(s.ranges32.size(), c.ranges32) << c.name;
    }
}

TEST(UnicodeCategories, SetsGivenInFull) {
    // Holds the complete expected set, so unlike the counts it fixes the position of each run.
    struct Full {
        const char *name;
        Ranges ranges;
    };
    // The ranges must be written as sweep() yields them: ascending, and joined wherever they
    // touch. In C, the surrogates D800-DFFF and the private use run E000-F8FF therefore appear as
    // the single range D800-F8FF. Co keeps two ranges above U+FFFF because the last two code
    // points of each plane, such as FFFFE and FFFFF, are not members.
    const Full sets[] = {
        {"Cc", {{0x0000, 0x001F}, {0x007F, 0x009F}}},
        // Private use and surrogates are whole runs.
        {"Co", {{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}}},
        {"Cs", {{0xD800, 0xDFFF}}},
        {"Me", {{0x0488, 0x0489}, {0x06DE, 0x06DE}, {0x20DD, 0x20E0},
                {0x20E2, 0x20E4}}},
        {"Nl", {{0x16EE, 0x16F0}, {0x2160, 0x2183}, {0x3007, 0x3007},
                {0x3021, 0x3029}, {0x3038, 0x303A}, {0x1034A, 0x1034A}}},
        {"Pc", {{0x005F, 0x005F}, {0x203F, 0x2040}, {0x2054, 0x2054},
                {0x30FB, 0x30FB}, {0xFE33, 0xFE34}, {0xFE4D, 0xFE4F},
                {0xFF3F, 0xFF3F}, {0xFF65, 0xFF65}}},
        {"Pf", {{0x00BB, 0x00BB}, {0x2019, 0x2019}, {0x201D, 0x201D},
                {0x203A, 0x203A}}},
        {"Pi", {{0x00AB, 0x00AB}, {0x2018, 0x2018}, {0x201B, 0x201C},
                {0x201F, 0x201F}, {0x2039, 0x2039}}},
        {"Zl", {{0x2028, 0x2028}}},
        {"Zp", {{0x2029, 0x2029}}},
        {"Zs", {{0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
                {0x180E, 0x180E}, {0x2000, 0x200A}, {0x202F, 0x202F},
                {0x205F, 0x205F}, {0x3000, 0x3000}}},
        {"Z", {{0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
               {0x180E, 0x180E}, {0x2000, 0x200A}, {0x2028, 0x2029},
               {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}}},
        {"Nd", {{0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9},
                {0x0966, 0x096F}, {0x09E6, 0x09EF}, {0x0A66, 0x0A6F},
                {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF},
                {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F},
                {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
                {0x1040, 0x1049}, {0x1369, 0x1371}, {0x17E0, 0x17E9},
                {0x1810, 0x1819}, {0x1946, 0x194F}, {0xFF10, 0xFF19},
                {0x104A0, 0x104A9}, {0x1D7CE, 0x1D7FF}}},
        {"C", {{0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD},
               {0x0600, 0x0603}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
               {0x17B4, 0x17B5}, {0x200B, 0x200F}, {0x202A, 0x202E},
               {0x2060, 0x2063}, {0x206A, 0x206F}, {0xD800, 0xF8FF},
               {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x1D173, 0x1D17A},
               {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD},
               {0x100000, 0x10FFFD}}},
    };
    for (const Full &f : sets) {
        Sweep s = sweep(predicateOf(f.name));
        EXPECT_TRUE(s.onlyZeroOrOne) << f.name;
        // One comparison of text covers number, order and ends of the ranges at once.
        EXPECT_EQ(describe(s.all()), describe(f.ranges)) << f.name;
    }

    // L has too many runs to list, so only its first eight are given. The breaks at 0x00D7 and
    // 0x00F7 are the multiplication and division signs, and the last run stops at 0x0236 because
    // 0x0237 was not yet assigned.
    const Ranges lStart = {{0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA},
                           {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6},
                           {0x00D8, 0x00F6}, {0x00F8, 0x0236}};
    Ranges l = sweep(xmlUCSIsCatL).ranges16;
    // Has to come before the resize, which would otherwise pad a list that is too short with 0-0
    // ranges; as a fatal check it ends the test instead.
    ASSERT_GE(l.size(), lStart.size());
    l.resize(lStart.size());
    EXPECT_EQ(describe(l), describe(lStart));
}

TEST(UnicodeCategories, EveryCategoryAtItsEnds) {
    // Values outside the code space on both sides. The last one is 0x11FFFF, a plane beyond the
    // final one.
    const int outside[] = {-1, INT_MIN, INT_MAX, 0x110000, 0x10FFFF + 0x10000};
    for (const CategoryRow &row : kCategories) {
        Sweep s = sweep(row.predicate);
        Ranges all = s.all();
        // Fatal because front() and back() below are undefined on an empty vector.
        ASSERT_FALSE(all.empty()) << row.name;
        EXPECT_EQ(all.front().first, row.first) << row.name;
        EXPECT_EQ(all.back().second, row.last) << row.name;
        // Each maximal range seen through the lookup by name as well: both
        // ends in, one past each end out.
        for (const Range &r : all) {
            // The sweep used the predicate, so these calls by name check that the lookup leads to
            // the same set. The two expectations of 0 rely on the ranges being maximal, and so on
            // no category having a run across U+FFFF, where sweep() would cut it in two.
            EXPECT_EQ(xmlUCSIsCat(int(r.first), row.name), 1)
                << row.name << " " << hex(r.first);
            EXPECT_EQ(xmlUCSIsCat(int(r.second), row.name), 1)
                << row.name << " " << hex(r.second);
            // The conversion to int comes before the subtraction, so for C and Cc, which start at
            // 0, the code passed is -1 and must be rejected.
            EXPECT_EQ(xmlUCSIsCat(int(r.first) - 1, row.name), 0)
                << row.name << " " << hex(std::int64_t(r.first) - 1);
            EXPECT_EQ(xmlUCSIsCat(int(r.second) + 1, row.name), 0)
                << row.name << " " << hex(r.second + 1);
        }
        for (int code : outside)
            EXPECT_EQ(row.predicate(code), 0) << row.name << " " << code;
    }
}

// A one-letter category is the union of its two-letter ones, and no code
// point is in two two-letter categories.
TEST(UnicodeCategories, GroupsAreUnionsOfDisjointSubcategories) {
    // Pairs a group predicate with the predicates that should add up to it; name is only for
    // messages.
    struct Family {
        Predicate group;
        std::vector<Predicate> members;
        const char *name;
    };
    // Each two-letter category of kCategories must stand in exactly one family. One left out would
    // show up as a group that accepts code points none of its members do.
    const Family families[] = {
        {xmlUCSIsCatC,
         {xmlUCSIsCatCc, xmlUCSIsCatCf, xmlUCSIsCatCo, xmlUCSIsCatCs}, "C"},
        {xmlUCSIsCatL,
         {xmlUCSIsCatLl, xmlUCSIsCatLm, xmlUCSIsCatLo, xmlUCSIsCatLt,
          xmlUCSIsCatLu}, "L"},
        {xmlUCSIsCatM, {xmlUCSIsCatMc, xmlUCSIsCatMe, xmlUCSIsCatMn}, "M"},
        {xmlUCSIsCatN, {xmlUCSIsCatNd, xmlUCSIsCatNl, xmlUCSIsCatNo}, "N"},
        {xmlUCSIsCatP,
         {xmlUCSIsCatPc, xmlUCSIsCatPd, xmlUCSIsCatPe, xmlUCSIsCatPf,
          xmlUCSIsCatPi, xmlUCSIsCatPo, xmlUCSIsCatPs}, "P"},
        {xmlUCSIsCatS,
         {xmlUCSIsCatSc, xmlUCSIsCatSk, xmlUCSIsCatSm, xmlUCSIsCatSo}, "S"},
        {xmlUCSIsCatZ, {xmlUCSIsCatZl, xmlUCSIsCatZp, xmlUCSIsCatZs}, "Z"},
    };
    // Stops the loop after about twenty reports, since one wrong range could otherwise produce
    // thousands. The limit is tested once per code point, so the last one may go slightly past it.
    int failures = 0;
    for (std::uint32_t cp = 0; cp <= kLastCodePoint && failures < 20; ++cp) {
        int code = static_cast<int>(cp);
        int families_hit = 0;
        for (const Family &f : families) {
            // Adding up the results counts the matching members only because each predicate
            // returns 0 or 1, which the sweeps in the tests above check.
            int hits = 0;
            for (Predicate p : f.members)
                hits += p(code);
            families_hit += hits;
            // Comparing the group with the count works both ways: the group may not accept a code
            // that no member has, nor reject one that a member has. For 'A' only Lu matches, so
            // hits is 1 and L must return 1. The separate test for more than one hit reports an
            // overlap whatever the group returns.
            if (hits > 1 || f.group(code) != hits) {
                ADD_FAILURE() << f.name << " at " << hex(cp) << ": group "
                              << f.group(code) << ", members " << hits;
                ++failures;
            }
        }
        // Catches an overlap between families, which the check within each family cannot see. Zero
        // is allowed, because an unassigned code point belongs to none of these categories.
        if (families_hit > 1) {
            ADD_FAILURE() << hex(cp) << " is in " << families_hit
                          << " categories";
            ++failures;
        }
    }
}

// Code points that tell the Unicode 4.0.1 data from its neighbours, and the
// runs kept only by their end points.
TEST(UnicodeCategories, Unicode401Assignments) {
    // The expected value is 1 or 0 for a known category; a misspelt cat would give -1 and fail.
    struct Case {
        int code;
        const char *cat;
        int expected;
    };
    // Where a category changed, most code points are listed with both the category they must have
    // and the one they must not, so data from the wrong version fails on either side. 0x200B, for
    // instance, must be Cf and must no longer be Zs. For the long runs, codes next to the ends are
    // tested as well, which would fail if just the two listed end points had been stored.
    const Case cases[] = {
        // Runs described by their first and last entries are whole.
        {0x3400, "Lo", 1}, {0x3401, "Lo", 1}, {0x4DB5, "Lo", 1},
        {0x4DB6, "Lo", 0}, {0x4E00, "Lo", 1}, {0x4E01, "Lo", 1},
        {0x4E2D, "L", 1}, {0x6587, "Lo", 1}, {0x9FA5, "Lo", 1},
        {0x9FA6, "Lo", 0},  // assigned in 4.1
        {0xAC00, "Lo", 1}, {0xAC01, "L", 1}, {0xD55C, "Lo", 1},
        {0xD7A3, "Lo", 1}, {0xD7A4, "Lo", 0},
        {0x20000, "Lo", 1}, {0x20001, "Lo", 1}, {0x2A6D6, "Lo", 1},
        {0x2A6D7, "Lo", 0},
        {0xE001, "Co", 1}, {0xE001, "C", 1}, {0xD801, "Cs", 1},
        {0xFFFFC, "Co", 1}, {0xFFFFE, "Co", 0},
        {0x100000, "C", 1}, {0x10FFFE, "C", 0},
        // Changed in 4.0.1 or before it.
        {0x200B, "Zs", 0}, {0x200B, "Cf", 1}, {0x180E, "Zs", 1},
        {0x180E, "Cf", 0}, {0x00AD, "Cf", 1}, {0x00AD, "Pd", 0},
        {0x17B4, "Cf", 1}, {0x17B4, "Mc", 0}, {0x02C6, "Lm", 1},
        {0x02C6, "Sk", 0},
        // Changed only after 4.0.1.
        {0x1369, "Nd", 1}, {0x1371, "No", 0}, {0x30FB, "Pc", 1},
        {0x30FB, "Po", 0}, {0xFF65, "Pc", 1}, {0xA015, "Lo", 1},
        {0xA015, "Lm", 0}, {0x10341, "Lo", 1}, {0x10341, "Nl", 0},
        // Assigned only after 4.0.1.
        {0x0237, "L", 0}, {0x0236, "Ll", 1}, {0x2E00, "P", 0},
        {0x1D200, "S", 0}, {0x10140, "N", 0},
        // One of each family.
        {'A', "Lu", 1}, {'a', "Ll", 1}, {0x01C5, "Lt", 1}, {0x0300, "Mn", 1},
        {0x0903, "Mc", 1}, {'0', "Nd", 1}, {0x00B2, "No", 1}, {'-', "Pd", 1},
        {'(', "Ps", 1}, {')', "Pe", 1}, {'!', "Po", 1}, {'$', "Sc", 1},
        {'^', "Sk", 1}, {'+', "Sm", 1}, {0x00A6, "So", 1}, {0x0600, "Cf", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xmlUCSIsCat(c.code, c.cat), c.expected)
            << c.cat << " at " << hex(c.code);
    // The same kind of interior code points through the predicates directly, since the loop above
    // goes only through the lookup by name.
    EXPECT_EQ(xmlUCSIsCatL(0x4E2D), 1);
    EXPECT_EQ(xmlUCSIsCatLo(0xD55C), 1);
    EXPECT_EQ(xmlUCSIsCatCo(0xE001), 1);
}

TEST(UnicodeCategories, NamesAreExactAndCaseSensitive) {
    // The lowest member of each category is a code sure to give 1, so this shows that every name
    // in the table can be found.
    for (const CategoryRow &row : kCategories)
        EXPECT_EQ(xmlUCSIsCat(int(row.first), row.name), 1) << row.name;
    // "Cn" is the standard's name for unassigned code points, but this lookup has no such category
    // and must treat it as unknown. The others vary case, spacing and length, or are block names,
    // which belong to xmlUCSIsBlock.
    const char *unknown[] = {"Cn", "lu", "LU", "L ", " L", "", "Lx",
                             "Letter", "IsBasicLatin", "BasicLatin", "Zz"};
    // 'A' is in both L and Lu, so a lookup that ignored case or matched only the first letter
    // would return 1 for names such as "lu" or "Lx" instead of -1.
    for (const char *name : unknown)
        EXPECT_EQ(xmlUCSIsCat('A', name), -1) << '"' << name << '"';
    EXPECT_EQ(xmlUCSIsCat('A', nullptr), -1);
}

}  // namespace
