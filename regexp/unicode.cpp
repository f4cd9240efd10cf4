// Unicode block and category predicates, and the two lookups by name that
// the regular-expression engine uses for \p{IsBlock} and \p{Category}.
//
// The engine calls these once per character, so every predicate is a few
// comparisons or a binary search over static sorted ranges: nothing is
// allocated, nothing needs initialising, nothing locks.

#include <ostrel2/unicode.h>

#include "regexp/unicode_internal.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace ostrel2 {
namespace {

// A run of code points above the basic plane with one category.
struct UcsCategoryRange {
    // Both ends are inclusive, and the search in categoryOf needs the ranges in ascending order
    // without overlap.
    std::uint32_t first;
    std::uint32_t last;
    // The number is also a bit position in the 32-bit category masks, so it has to stay below 32.
    std::uint8_t category;
};

#include "regexp/unicode_tables.inc"

// Compares the names in the generated tables with the numbering that the masks are built from. The
// sizes are compared first, which keeps the loop inside both arrays.
constexpr bool sameNumbering() {
    if (std::size(kCategoryNames) != kUcsCategoryCount) return false;
    for (std::size_t i = 0; i < kUcsCategoryCount; i++)
        if (std::string_view(kCategoryNames[i]) != kUcsCategoryNumbers[i])
            return false;
    return true;
}
// If the two orders differed, a mask bit would stand for another category than the number stored
// in the tables, and predicates would answer wrongly without any error.
static_assert(sameNumbering(), "regenerate the tables: category numbers moved");

// The category number of a code point (0 unassigned), or -1 for a value
// that is no code point. The basic plane is two table reads; only the
// other planes search.
constexpr int categoryOf(int code) {
    // A negative code becomes a huge unsigned value and is no code point.
    auto value = static_cast<std::uint32_t>(code);
    // The high byte picks a row of 256 categories and the low byte the column: 0x0416 reads column
    // 0x16 of the row listed for 0x04. The extra index lets blocks with equal contents share a
    // row.
    if (value <= 0xFFFF) return kBmpCategory[kBmpBlockOf[value >> 8]][value & 0xFF];
    // Negative input ends here too: -1 has become 0xFFFFFFFF, far above the last code point.
    if (value > 0x10FFFF) return -1;
    std::size_t low = 0;
    std::size_t high = std::size(kWideCategories);  // one past the last candidate
    while (low < high) {
        // Narrows the half-open interval [low, high): a value below the range drops the middle and
        // all after it, one above drops the middle and all before it.
        std::size_t middle = low + (high - low) / 2;
        if (value < kWideCategories[middle].first)
            high = middle;
        else if (value <= kWideCategories[middle].last)
            return kWideCategories[middle].category;
        else
            low = middle + 1;
    }
    // The value fell into a gap between two ranges, which means unassigned rather than invalid.
    return 0;
}

// Tests a set of categories at once, one mask bit for each, so a group such as L costs no more
// than a single category.
constexpr int inCategory(int code, std::uint32_t mask) {
    int k = categoryOf(code);
    // The sign is checked before the shift because shifting by -1 is undefined. The shift binds
    // tighter than &, so this reads bit k of the mask.
    return k >= 0 && (mask >> k & 1) ? 1 : 0;
}

// Both bounds belong to the range. A negative code turns into a value above 0x10FFFF and so lies
// outside all the blocks listed below.
constexpr int inRange(int code, std::uint32_t low, std::uint32_t high) {
    auto value = static_cast<std::uint32_t>(code);
    return value >= low && value <= high ? 1 : 0;
}

// Every block: predicate name, block name, inclusive range (two for
// PrivateUse), sorted by the byte values of the block names.
#define OSTREL2_UCS_BLOCKS(X, X2) \
    X(AegeanNumbers, "AegeanNumbers", 0x10100, 0x1013F) \
    X(AlphabeticPresentationForms, "AlphabeticPresentationForms", 0xFB00, 0xFB4F) \
    X(Arabic, "Arabic", 0x0600, 0x06FF) \
    X(ArabicPresentationFormsA, "ArabicPresentationForms-A", 0xFB50, 0xFDFF) \
    X(ArabicPresentationFormsB, "ArabicPresentationForms-B", 0xFE70, 0xFEFF) \
    X(Armenian, "Armenian", 0x0530, 0x058F) \
    X(Arrows, "Arrows", 0x2190, 0x21FF) \
    X(BasicLatin, "BasicLatin", 0x0000, 0x007F) \
    X(Bengali, "Bengali", 0x0980, 0x09FF) \
    X(BlockElements, "BlockElements", 0x2580, 0x259F) \
    X(Bopomofo, "Bopomofo", 0x3100, 0x312F) \
    X(BopomofoExtended, "BopomofoExtended", 0x31A0, 0x31BF) \
    X(BoxDrawing, "BoxDrawing", 0x2500, 0x257F) \
    X(BraillePatterns, "BraillePatterns", 0x2800, 0x28FF) \
    X(Buhid, "Buhid", 0x1740, 0x175F) \
    X(ByzantineMusicalSymbols, "ByzantineMusicalSymbols", 0x1D000, 0x1D0FF) \
    X(CJKCompatibility, "CJKCompatibility", 0x3300, 0x33FF) \
    X(CJKCompatibilityForms, "CJKCompatibilityForms", 0xFE30, 0xFE4F) \
    X(CJKCompatibilityIdeographs, "CJKCompatibilityIdeographs", 0xF900, 0xFAFF) \
    X(CJKCompatibilityIdeographsSupplement, "CJKCompatibilityIdeographsSupplement", 0x2F800, 0x2FA1F) \
    X(CJKRadicalsSupplement, "CJKRadicalsSupplement", 0x2E80, 0x2EFF) \
    X(CJKSymbolsandPunctuation, "CJKSymbolsandPunctuation", 0x3000, 0x303F) \
    X(CJKUnifiedIdeographs, "CJKUnifiedIdeographs", 0x4E00, 0x9FFF) \
    X(CJKUnifiedIdeographsExtensionA, "CJKUnifiedIdeographsExtensionA", 0x3400, 0x4DBF) \
    X(CJKUnifiedIdeographsExtensionB, "CJKUnifiedIdeographsExtensionB", 0x20000, 0x2A6DF) \
    X(Cherokee, "Cherokee", 0x13A0, 0x13FF) \
    X(CombiningDiacriticalMarks, "CombiningDiacriticalMarks", 0x0300, 0x036F) \
    X(CombiningDiacriticalMarksforSymbols, "CombiningDiacriticalMarksforSymbols", 0x20D0, 0x20FF) \
    X(CombiningHalfMarks, "CombiningHalfMarks", 0xFE20, 0xFE2F) \
    X(CombiningMarksforSymbols, "CombiningMarksforSymbols", 0x20D0, 0x20FF) \
    X(ControlPictures, "ControlPictures", 0x2400, 0x243F) \
    X(CurrencySymbols, "CurrencySymbols", 0x20A0, 0x20CF) \
    X(CypriotSyllabary, "CypriotSyllabary", 0x10800, 0x1083F) \
    X(Cyrillic, "Cyrillic", 0x0400, 0x04FF) \
    X(CyrillicSupplement, "CyrillicSupplement", 0x0500, 0x052F) \
    X(Deseret, "Deseret", 0x10400, 0x1044F) \
    X(Devanagari, "Devanagari", 0x0900, 0x097F) \
    X(Dingbats, "Dingbats", 0x2700, 0x27BF) \
    X(EnclosedAlphanumerics, "EnclosedAlphanumerics", 0x2460, 0x24FF) \
    X(EnclosedCJKLettersandMonths, "EnclosedCJKLettersandMonths", 0x3200, 0x32FF) \
    X(Ethiopic, "Ethiopic", 0x1200, 0x137F) \
    X(GeneralPunctuation, "GeneralPunctuation", 0x2000, 0x206F) \
    X(GeometricShapes, "GeometricShapes", 0x25A0, 0x25FF) \
    X(Georgian, "Georgian", 0x10A0, 0x10FF) \
    X(Gothic, "Gothic", 0x10330, 0x1034F) \
    X(Greek, "Greek", 0x0370, 0x03FF) \
    X(GreekExtended, "GreekExtended", 0x1F00, 0x1FFF) \
    X(GreekandCoptic, "GreekandCoptic", 0x0370, 0x03FF) \
    X(Gujarati, "Gujarati", 0x0A80, 0x0AFF) \
    X(Gurmukhi, "Gurmukhi", 0x0A00, 0x0A7F) \
    X(HalfwidthandFullwidthForms, "HalfwidthandFullwidthForms", 0xFF00, 0xFFEF) \
    X(HangulCompatibilityJamo, "HangulCompatibilityJamo", 0x3130, 0x318F) \
    X(HangulJamo, "HangulJamo", 0x1100, 0x11FF) \
    X(HangulSyllables, "HangulSyllables", 0xAC00, 0xD7AF) \
    X(Hanunoo, "Hanunoo", 0x1720, 0x173F) \
    X(Hebrew, "Hebrew", 0x0590, 0x05FF) \
    X(HighPrivateUseSurrogates, "HighPrivateUseSurrogates", 0xDB80, 0xDBFF) \
    X(HighSurrogates, "HighSurrogates", 0xD800, 0xDB7F) \
    X(Hiragana, "Hiragana", 0x3040, 0x309F) \
    X(IPAExtensions, "IPAExtensions", 0x0250, 0x02AF) \
    X(IdeographicDescriptionCharacters, "IdeographicDescriptionCharacters", 0x2FF0, 0x2FFF) \
    X(Kanbun, "Kanbun", 0x3190, 0x319F) \
    X(KangxiRadicals, "KangxiRadicals", 0x2F00, 0x2FDF) \
    X(Kannada, "Kannada", 0x0C80, 0x0CFF) \
    X(Katakana, "Katakana", 0x30A0, 0x30FF) \
    X(KatakanaPhoneticExtensions, "KatakanaPhoneticExtensions", 0x31F0, 0x31FF) \
    X(Khmer, "Khmer", 0x1780, 0x17FF) \
    X(KhmerSymbols, "KhmerSymbols", 0x19E0, 0x19FF) \
    X(Lao, "Lao", 0x0E80, 0x0EFF) \
    X(Latin1Supplement, "Latin-1Supplement", 0x0080, 0x00FF) \
    X(LatinExtendedA, "LatinExtended-A", 0x0100, 0x017F) \
    X(LatinExtendedB, "LatinExtended-B", 0x0180, 0x024F) \
    X(LatinExtendedAdditional, "LatinExtendedAdditional", 0x1E00, 0x1EFF) \
    X(LetterlikeSymbols, "LetterlikeSymbols", 0x2100, 0x214F) \
    X(Limbu, "Limbu", 0x1900, 0x194F) \
    X(LinearBIdeograms, "LinearBIdeograms", 0x10080, 0x100FF) \
    X(LinearBSyllabary, "LinearBSyllabary", 0x10000, 0x1007F) \
    X(LowSurrogates, "LowSurrogates", 0xDC00, 0xDFFF) \
    X(Malayalam, "Malayalam", 0x0D00, 0x0D7F) \
    X(MathematicalAlphanumericSymbols, "MathematicalAlphanumericSymbols", 0x1D400, 0x1D7FF) \
    X(MathematicalOperators, "MathematicalOperators", 0x2200, 0x22FF) \
    X(MiscellaneousMathematicalSymbolsA, "MiscellaneousMathematicalSymbols-A", 0x27C0, 0x27EF) \
    X(MiscellaneousMathematicalSymbolsB, "MiscellaneousMathematicalSymbols-B", 0x2980, 0x29FF) \
    X(MiscellaneousSymbols, "MiscellaneousSymbols", 0x2600, 0x26FF) \
    X(MiscellaneousSymbolsandArrows, "MiscellaneousSymbolsandArrows", 0x2B00, 0x2BFF) \
    X(MiscellaneousTechnical, "MiscellaneousTechnical", 0x2300, 0x23FF) \
    X(Mongolian, "Mongolian", 0x1800, 0x18AF) \
    X(MusicalSymbols, "MusicalSymbols", 0x1D100, 0x1D1FF) \
    X(Myanmar, "Myanmar", 0x1000, 0x109F) \
    X(NumberForms, "NumberForms", 0x2150, 0x218F) \
    X(Ogham, "Ogham", 0x1680, 0x169F) \
    X(OldItalic, "OldItalic", 0x10300, 0x1032F) \
    X(OpticalCharacterRecognition, "OpticalCharacterRecognition", 0x2440, 0x245F) \
    X(Oriya, "Oriya", 0x0B00, 0x0B7F) \
    X(Osmanya, "Osmanya", 0x10480, 0x104AF) \
    X(PhoneticExtensions, "PhoneticExtensions", 0x1D00, 0x1D7F) \
    X2(PrivateUse, "PrivateUse", 0xE000, 0xF8FF, 0xF0000, 0x10FFFF) \
    X(PrivateUseArea, "PrivateUseArea", 0xE000, 0xF8FF) \
    X(Runic, "Runic", 0x16A0, 0x16FF) \
    X(Shavian, "Shavian", 0x10450, 0x1047F) \
    X(Sinhala, "Sinhala", 0x0D80, 0x0DFF) \
    X(SmallFormVariants, "SmallFormVariants", 0xFE50, 0xFE6F) \
    X(SpacingModifierLetters, "SpacingModifierLetters", 0x02B0, 0x02FF) \
    X(Specials, "Specials", 0xFFF0, 0xFFFF) \
    X(SuperscriptsandSubscripts, "SuperscriptsandSubscripts", 0x2070, 0x209F) \
    X(SupplementalArrowsA, "SupplementalArrows-A", 0x27F0, 0x27FF) \
    X(SupplementalArrowsB, "SupplementalArrows-B", 0x2900, 0x297F) \
    X(SupplementalMathematicalOperators, "SupplementalMathematicalOperators", 0x2A00, 0x2AFF) \
    X(SupplementaryPrivateUseAreaA, "SupplementaryPrivateUseArea-A", 0xF0000, 0xFFFFF) \
    X(SupplementaryPrivateUseAreaB, "SupplementaryPrivateUseArea-B", 0x100000, 0x10FFFF) \
    X(Syriac, "Syriac", 0x0700, 0x074F) \
    X(Tagalog, "Tagalog", 0x1700, 0x171F) \
    X(Tagbanwa, "Tagbanwa", 0x1760, 0x177F) \
    X(Tags, "Tags", 0xE0000, 0xE007F) \
    X(TaiLe, "TaiLe", 0x1950, 0x197F) \
    X(TaiXuanJingSymbols, "TaiXuanJingSymbols", 0x1D300, 0x1D35F) \
    X(Tamil, "Tamil", 0x0B80, 0x0BFF) \
    X(Telugu, "Telugu", 0x0C00, 0x0C7F) \
    X(Thaana, "Thaana", 0x0780, 0x07BF) \
    X(Thai, "Thai", 0x0E00, 0x0E7F) \
    X(Tibetan, "Tibetan", 0x0F00, 0x0FFF) \
    X(Ugaritic, "Ugaritic", 0x10380, 0x1039F) \
    X(UnifiedCanadianAboriginalSyllabics, "UnifiedCanadianAboriginalSyllabics", 0x1400, 0x167F) \
    X(VariationSelectors, "VariationSelectors", 0xFE00, 0xFE0F) \
    X(VariationSelectorsSupplement, "VariationSelectorsSupplement", 0xE0100, 0xE01EF) \
    X(YiRadicals, "YiRadicals", 0xA490, 0xA4CF) \
    X(YiSyllables, "YiSyllables", 0xA000, 0xA48F) \
    X(YijingHexagramSymbols, "YijingHexagramSymbols", 0x4DC0, 0x4DFF)

// Every category predicate, in name order.
#define OSTREL2_UCS_CATEGORIES(X) \
    X(C) X(Cc) X(Cf) X(Co) X(Cs) X(L) X(Ll) X(Lm) X(Lo) X(Lt) X(Lu) X(M) \
    X(Mc) X(Me) X(Mn) X(N) X(Nd) X(Nl) X(No) X(P) X(Pc) X(Pd) X(Pe) X(Pf) \
    X(Pi) X(Po) X(Ps) X(S) X(Sc) X(Sk) X(Sm) X(So) X(Z) X(Zl) X(Zp) X(Zs)

// One row of a lookup table, pairing a name with the function that tests for it.
template <typename Predicate>
struct NamedPredicate {
    // Points at a string literal in the tables below, so it stays valid for the whole program.
    const char *name;
    Predicate predicate;
};


// Checks at compile time that names rise strictly, so a duplicate fails as well as a wrong order.
// Upper case sorts before lower case: "CJKUnifiedIdeographsExtensionB" precedes "Cherokee" since
// 'J' is less than 'h', and "YiSyllables" precedes "YijingHexagramSymbols".
template <std::size_t N>
constexpr bool sortedByBytes(const NamedPredicate<UcsPredicate> (&table)[N]) {
    // char_traits<char> compares as unsigned char, as strcmp does.
    for (std::size_t i = 1; i < N; ++i)
        if (!(std::string_view(table[i - 1].name) <
              std::string_view(table[i].name)))
            return false;
    return true;
}

// Binary search for an exact, case-sensitive name; the result is null for a null or unknown one.
// The 128 blocks take at most 8 comparisons, the 36 categories at most 6.
template <std::size_t N>
UcsPredicate lookup(const NamedPredicate<UcsPredicate> (&table)[N],
                    const char *name) {
    if (name == nullptr)
        return nullptr;
    std::size_t low = 0;
    std::size_t high = N;  // one past the last candidate
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        // strcmp must order names just as sortedByBytes does, or the search could turn away from a
        // name that is present.
        int order = std::strcmp(name, table[middle].name);
        if (order == 0)
            return table[middle].predicate;
        // The name sorts after the middle row, so that row is excluded too; in the other case high
        // becomes the middle, which is already outside the interval.
        if (order > 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

}  // namespace
}  // namespace ostrel2

using ostrel2::inCategory;
using ostrel2::inRange;

extern "C" {

// Expands to one exported function for a table row: Arabic becomes xmlUCSIsArabic, true from
// 0x0600 to 0x06FF. The quoted name goes unused here and serves the lookup table further down.
#define OSTREL2_DEFINE_BLOCK(fn, name, low, high) \
    int xmlUCSIs##fn(int code) { return inRange(code, low, high); }
// Both calls give 0 or 1, so the bitwise or is again 0 or 1. For PrivateUse, 0xE000 matches the
// first range and 0xF0000 the second.
#define OSTREL2_DEFINE_BLOCK2(fn, name, low1, high1, low2, high2) \
    int xmlUCSIs##fn(int code) { \
        return inRange(code, low1, high1) | inRange(code, low2, high2); \
    }
// The predicates have to be defined before kBlocks, whose rows hold their addresses.
OSTREL2_UCS_BLOCKS(OSTREL2_DEFINE_BLOCK, OSTREL2_DEFINE_BLOCK2)
#undef OSTREL2_DEFINE_BLOCK
#undef OSTREL2_DEFINE_BLOCK2

#define OSTREL2_DEFINE_CATEGORY(cat) \
    int xmlUCSIsCat##cat(int code) { \
        static constexpr std::uint32_t kMask = ostrel2::ucsCategoryMask(#cat); \
        static_assert(kMask != 0, "unknown category " #cat); \
        return inCategory(code, kMask); \
    }
OSTREL2_UCS_CATEGORIES(OSTREL2_DEFINE_CATEGORY)
#undef OSTREL2_DEFINE_CATEGORY

}  // extern "C"

namespace ostrel2 {
namespace {

// The row needs just the name and the function; the variadic part swallows the bounds, which are
// already built into the predicate.
#define OSTREL2_BLOCK_ROW(fn, name, ...) {name, xmlUCSIs##fn},
// Four bounds instead of two are swallowed here, so a block with two ranges gets the same kind of
// row.
#define OSTREL2_BLOCK_ROW2(fn, name, ...) {name, xmlUCSIs##fn},
// Built from the same list as the functions, so a block can't have a predicate without also being
// found by name.
constexpr NamedPredicate<UcsPredicate> kBlocks[] = {
    OSTREL2_UCS_BLOCKS(OSTREL2_BLOCK_ROW, OSTREL2_BLOCK_ROW2)
};
#undef OSTREL2_BLOCK_ROW
#undef OSTREL2_BLOCK_ROW2
// Fails the build when a row is lost or added by accident; an intended change to the list must
// change this number too.
static_assert(std::size(kBlocks) == 128);
// lookup halves this table by name, so a misplaced row could make itself or other names impossible
// to find.
static_assert(sortedByBytes(kBlocks), "block names must stay sorted");

// The category's identifier is turned into its lookup text, so Lu becomes the name "Lu" with
// xmlUCSIsCatLu beside it.
#define OSTREL2_CATEGORY_ROW(cat) {#cat, xmlUCSIsCat##cat},
constexpr NamedPredicate<UcsPredicate> kCategories[] = {
    OSTREL2_UCS_CATEGORIES(OSTREL2_CATEGORY_ROW)
};
#undef OSTREL2_CATEGORY_ROW
// Counts the one-letter groups along with the two-letter categories, as both can be looked up.
static_assert(std::size(kCategories) == 36);
static_assert(sortedByBytes(kCategories), "category names must stay sorted");

}  // namespace

// Hands out the function itself, so a caller can search once and then test many characters. An
// unknown or null name gives null, which must be checked before the call.
UcsPredicate ucsBlockPredicate(const char *name) { return lookup(kBlocks, name); }

// Passes on the results of categoryOf unchanged, so callers must keep 0 for unassigned apart from
// -1 for no code point before using the number as a shift.
int ucsCategoryOf(int code) { return categoryOf(code); }

// Turns a category mask into a 256-bit set for the codes 0 to 255: code c is bit c % 32 of word c
// / 32. 'A' is 65 and lands in word 2, bit 1.
void ucsLatin1Members(std::uint32_t mask, std::uint32_t (&bits)[8]) {
    // All these codes have a high byte of 0, so a single row of the table covers them.
    const std::uint8_t *row = kBmpCategory[kBmpBlockOf[0]];
    for (int w = 0; w < 8; w++) {
        std::uint32_t word = 0;
        // The row gives the category number of code w * 32 + b, which picks the mask bit to test;
        // the set bit is unsigned so that b = 31 is well defined.
        for (int b = 0; b < 32; b++)
            if (mask >> row[w * 32 + b] & 1) word |= 1u << b;
        // Each word is overwritten whole, so the caller need not clear the array first.
        bits[w] = word;
    }
}


}  // namespace ostrel2

extern "C" {

// Gives 1 or 0 for membership and -1 for an unknown or null block name, so the result must not be
// used as a plain truth value. The name is written as in the table: "Arabic" is found, "IsArabic"
// gives -1.
int xmlUCSIsBlock(int code, const char *block) {
    ostrel2::UcsPredicate predicate = ostrel2::lookup(ostrel2::kBlocks, block);
    return predicate != nullptr ? predicate(code) : -1;
}

// Works as xmlUCSIsBlock does, on category names. The name is searched for on each call, and case
// counts: "Lu" is found, "LU" gives -1.
int xmlUCSIsCat(int code, const char *cat) {
    ostrel2::UcsPredicate predicate = ostrel2::lookup(ostrel2::kCategories, cat);
    return predicate != nullptr ? predicate(code) : -1;
}

}  // extern "C"
