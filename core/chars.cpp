// The exported XML character classes, over the library's one set of
// character tables (core/chars_internal.h). Code points below 0x100 are
// answered from the class table; larger ones search the range groups, which
// are constant data needing no initialisation and no lock.
#include "core/chars_internal.h"

#include <ostrel2/chars.h>

#include "core/chars_tables.inc"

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
    if (val > 0xFFFF) {
        return group->longRange != nullptr && inRanges(group->longRange, group->nbLongRange, val);
    }
    return group->shortRange != nullptr && inRanges(group->shortRange, group->nbShortRange, val);
}

int xmlIsChar(unsigned int ch) { return isXmlChar(ch); }

int xmlIsBlank(unsigned int ch) { return isBlank(ch); }

int xmlIsBaseChar(unsigned int ch) { return isBaseChar(ch); }

int xmlIsIdeographic(unsigned int ch) { return isIdeographic(ch); }

int xmlIsCombining(unsigned int ch) { return isCombining(ch); }

int xmlIsDigit(unsigned int ch) { return isDigit(ch); }

int xmlIsExtender(unsigned int ch) { return isExtender(ch); }

int xmlIsPubidChar(unsigned int ch) { return isPubidChar(ch); }

}  // extern "C"
