/* XML character classes. */
#ifndef OSTREL2_CHARS_H
#define OSTREL2_CHARS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* A range of code points up to 0xFFFF, both ends included. */
struct xmlCodeSRange {
    unsigned short low;
    unsigned short high;
};

/* A range of code points above 0xFFFF, both ends included. */
struct xmlCodeLRange {
    unsigned int low;
    unsigned int high;
};

/* A sorted, non-overlapping set of ranges, searched by xmlCharInRange: code
 * points up to 0xFFFF in the short ranges, larger ones in the long ranges. */
struct xmlCodeRangeGroup {
    int nbShortRange;
    int nbLongRange;
    const xmlCodeSRange *shortRange;
    const xmlCodeLRange *longRange; /* NULL when there are none */
};

OSTREL2_BEGIN_DECLS

/* Read-only range groups of the XML 1.0 classes, for code points above 0xFF
 * (all of production [2] for Char). */
OSTREL2_VAR const xmlCodeRangeGroup xmlIsBaseCharGroup;
OSTREL2_VAR const xmlCodeRangeGroup xmlIsCharGroup;
OSTREL2_VAR const xmlCodeRangeGroup xmlIsCombiningGroup;
OSTREL2_VAR const xmlCodeRangeGroup xmlIsDigitGroup;
OSTREL2_VAR const xmlCodeRangeGroup xmlIsExtenderGroup;
OSTREL2_VAR const xmlCodeRangeGroup xmlIsIdeographicGroup;

/* 1 for the bytes of PubidChar, 0 for every other byte. */
OSTREL2_VAR const unsigned char xmlIsPubidChar_tab[256];

/* 1 when a range of the group holds val; 0 otherwise and for a NULL group. */
OSTREL2_API int xmlCharInRange(unsigned int val, const xmlCodeRangeGroup *group);

/* The class predicates: 1 when ch belongs to the class, else 0. */
OSTREL2_API int xmlIsChar(unsigned int ch);
OSTREL2_API int xmlIsBlank(unsigned int ch);
OSTREL2_API int xmlIsBaseChar(unsigned int ch);
OSTREL2_API int xmlIsIdeographic(unsigned int ch);
OSTREL2_API int xmlIsCombining(unsigned int ch);
OSTREL2_API int xmlIsDigit(unsigned int ch);
OSTREL2_API int xmlIsExtender(unsigned int ch);
OSTREL2_API int xmlIsPubidChar(unsigned int ch);

OSTREL2_END_DECLS

#endif /* OSTREL2_CHARS_H */
