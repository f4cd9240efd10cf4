// The XML character classes. Code points below 0x100 are answered from
// constants without touching a table (the parser's common case); larger ones
// search the generated range groups, which are constant data needing no
// initialisation and no lock.
#include <ostrel2/chars.h>

#include "core/chars_tables.inc"

namespace ostrel2::chars {
namespace {

constexpr bool inLatin1Base(unsigned int c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

template <class Range>
int search(const Range *ranges, int count, unsigned int val) noexcept {
    if (ranges == nullptr) return 0;
    int low = 0, high = count - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        if (val < ranges[mid].low)
            high = mid - 1;
        else if (val <= ranges[mid].high)
            return 1;
        else
            low = mid + 1;
    }
    return 0;
}

}  // namespace
}  // namespace ostrel2::chars

using namespace ostrel2::chars;
using namespace ostrel2::chars::tables;

extern "C" {

const xmlCodeRangeGroup xmlIsBaseCharGroup = {kBaseCharShortCount, kBaseCharLongCount,
                                              kBaseCharShort, nullptr};
const xmlCodeRangeGroup xmlIsCharGroup = {kCharShortCount, kCharLongCount, kCharShort, kCharLong};
const xmlCodeRangeGroup xmlIsCombiningGroup = {kCombiningShortCount, kCombiningLongCount,
                                               kCombiningShort, nullptr};
const xmlCodeRangeGroup xmlIsDigitGroup = {kDigitShortCount, kDigitLongCount, kDigitShort, nullptr};
const xmlCodeRangeGroup xmlIsExtenderGroup = {kExtenderShortCount, kExtenderLongCount,
                                              kExtenderShort, nullptr};
const xmlCodeRangeGroup xmlIsIdeographicGroup = {kIdeographicShortCount, kIdeographicLongCount,
                                                 kIdeographicShort, nullptr};

int xmlCharInRange(unsigned int val, const xmlCodeRangeGroup *group) {
    if (group == nullptr) return 0;
    if (val > 0xFFFF) return search(group->longRange, group->nbLongRange, val);
    return search(group->shortRange, group->nbShortRange, val);
}

int xmlIsChar(unsigned int ch) {
    if (ch < 0x100) return ch == 0x09 || ch == 0x0A || ch == 0x0D || ch >= 0x20;
    return (ch <= 0xD7FF) || (ch >= 0xE000 && ch <= 0xFFFD) || (ch >= 0x10000 && ch <= 0x10FFFF);
}

int xmlIsBlank(unsigned int ch) {
    return ch == 0x20 || ch == 0x09 || ch == 0x0A || ch == 0x0D;
}

int xmlIsBaseChar(unsigned int ch) {
    if (ch < 0x100) return inLatin1Base(ch);
    return xmlCharInRange(ch, &xmlIsBaseCharGroup);
}

int xmlIsIdeographic(unsigned int ch) {
    return (ch >= 0x4E00 && ch <= 0x9FA5) || ch == 0x3007 || (ch >= 0x3021 && ch <= 0x3029);
}

int xmlIsCombining(unsigned int ch) {
    if (ch < 0x100) return 0;
    return xmlCharInRange(ch, &xmlIsCombiningGroup);
}

int xmlIsDigit(unsigned int ch) {
    if (ch < 0x100) return ch >= '0' && ch <= '9';
    return xmlCharInRange(ch, &xmlIsDigitGroup);
}

int xmlIsExtender(unsigned int ch) {
    if (ch < 0x100) return ch == 0xB7;
    return xmlCharInRange(ch, &xmlIsExtenderGroup);
}

int xmlIsPubidChar(unsigned int ch) {
    return ch < 0x100 ? xmlIsPubidChar_tab[ch] : 0;
}

}  // extern "C"
