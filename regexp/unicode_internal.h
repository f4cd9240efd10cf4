// What the regular-expression engine needs from the Unicode predicates
// beyond the exported functions: a block's predicate found once by name, and
// the category of a code point as one number, so that a class tests a
// character with one table read and a mask.
#ifndef OSTREL2_REGEXP_UNICODE_INTERNAL_H
#define OSTREL2_REGEXP_UNICODE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel2 {

using UcsPredicate = int (*)(int);

// The predicate of the named block, or NULL when no block has that name.
UcsPredicate ucsBlockPredicate(const char *name);

// The general category of a code point as a number from 0 (unassigned, Cn)
// to 29, or -1 for a value that is no code point.
int ucsCategoryOf(int code);

// Sets in `bits` the code points below 0x100 whose category is in `mask`.
void ucsLatin1Members(std::uint32_t mask, std::uint32_t (&bits)[8]);

// The category numbers, as tools/gen_unicode.py writes them into the tables
// (unicode.cpp checks that the two agree): 0 is Cn, a code point that the
// data does not assign.
constexpr const char *kUcsCategoryNumbers[] = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd",
    "Nl", "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Zs",
    "Zl", "Zp", "Sm", "Sc", "Sk", "So", "Cc", "Cf", "Co", "Cs",
};
constexpr std::size_t kUcsCategoryCount = 30;
static_assert(sizeof kUcsCategoryNumbers / sizeof kUcsCategoryNumbers[0] ==
              kUcsCategoryCount);

// The category numbers a name covers, as bits: a two-letter name its own
// (Cn included), a one-letter name every assigned two-letter one it begins.
constexpr std::uint32_t ucsCategoryMask(std::string_view name) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kUcsCategoryCount; i++) {
        std::string_view n = kUcsCategoryNumbers[i];
        bool member = name.size() == 1 ? i > 0 && n[0] == name[0] : n == name;
        if (member) mask |= 1u << i;
    }
    return mask;
}

}  // namespace ostrel2

#endif  // OSTREL2_REGEXP_UNICODE_INTERNAL_H
