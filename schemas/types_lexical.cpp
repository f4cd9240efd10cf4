// The lexical parser of the built-in types: one routine behind the three
// entry points, the list types and the schema processor's value checks.
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <ostrel2/entities.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>
#include <ostrel2/valid.h>
#include <ostrel2/xpath.h>

#include "schemas/schemas_internal.h"
#include "schemas/types_internal.h"

namespace ostrel2::schemas {

// Turns the text of a value of a built-in type into a checked and, if asked for, computed value.
// parseValue applies the whitespace rule, lets dispatch choose the parser for the type's number,
// and cleans up after it; the exported entry points differ only in the flags and the node they
// pass. Parsers test the text first and build a record only when the caller gave a place for it,
// mostly through newValue, which may use a record offered for the current thread. List types split
// their text and send each item back through parseValue. Some name types also read or change the
// document around the node, for example by registering IDs.
bool isLeapYear(long y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A month outside 1 to 12 gives 31 instead of reading past the table. The year matters only for
// February: 2000 gives 29 and 1900 gives 28.
int monthLength(int month, long year) noexcept {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    if (month == 2 && isLeapYear(year)) return 29;
    return lengths[month - 1];
}

// Number conversions under the "C" locale, whatever the program set: a
// decimal-comma locale must not change what "1.5" means.
static locale_t cLocale() noexcept {
    // Created on the first call and kept for the life of the process; the language makes this one
    // initialisation proper even when several threads arrive together.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

double parseDoubleC(const char *text, char **end) noexcept { return strtod_l(text, end, cLocale()); }

float parseFloatC(const char *text, char **end) noexcept { return strtof_l(text, end, cLocale()); }

namespace {

// The record on offer and not yet taken. Taking it moves the pointer to tScratchIssued, so one
// offer serves one value and a second value comes from the heap.
thread_local xmlSchemaValPtr tScratchValue __attribute__((tls_model("initial-exec"))) = nullptr;
// The offered record once handed out, until withdrawn.
thread_local xmlSchemaValPtr tScratchIssued __attribute__((tls_model("initial-exec"))) = nullptr;

// Kinds whose whole value fits in the record. Only for these may newValue use the offered record,
// because the caller drops it without freeing anything it might point to.
bool ownsNoStorage(int kind) noexcept {
    return (kind >= XML_SCHEMAS_DECIMAL && kind <= XML_SCHEMAS_DURATION) ||
           kind == XML_SCHEMAS_FLOAT || kind == XML_SCHEMAS_DOUBLE ||
           kind == XML_SCHEMAS_BOOLEAN ||
           (kind >= XML_SCHEMAS_INTEGER && kind <= XML_SCHEMAS_UBYTE);
}

}  // namespace

void offerScratchValue(xmlSchemaValPtr slot) noexcept { tScratchValue = slot; }

// Both pointers have to go before the caller's record does. A leftover offer would let a later
// parse on this thread write into a stack frame that has ended.
void withdrawScratchValue() noexcept {
    tScratchValue = nullptr;
    tScratchIssued = nullptr;
}

// Frees a value the parser made, unless it is the offered record.
void freeParsed(xmlSchemaValPtr v) noexcept {
    // The issued record lies in the caller's storage, so passing it to xmlSchemaFreeValue would
    // free memory that was not allocated.
    if (v != nullptr && v == tScratchIssued) return;
    xmlSchemaFreeValue(v);
}

xmlSchemaValPtr newValue(int kind) noexcept {
    // A kind that owns storage skips this branch and leaves the offer standing for a later value.
    if (tScratchValue != nullptr && ownsNoStorage(kind)) {
        xmlSchemaValPtr val = tScratchValue;
        tScratchValue = nullptr;
        tScratchIssued = val;
        // The offered record may hold anything, so it is cleared like a fresh block; this way both
        // paths hand out the same zeroed state.
        std::memset(val, 0, sizeof(*val));
        val->kind = static_cast<xmlSchemaValueKind>(kind);
        return val;
    }
    auto *val = static_cast<xmlSchemaValPtr>(xmlMalloc(sizeof(xmlSchemaVal)));
    if (val == nullptr) return nullptr;
    std::memset(val, 0, sizeof(*val));
    val->kind = static_cast<xmlSchemaValueKind>(kind);
    return val;
}

}  // namespace ostrel2::schemas

namespace {

using namespace ostrel2;
using namespace ostrel2::schemas;

// Parsers return 0 for a valid value, a negative number for a failure of their own and a positive
// one for an invalid value. Some name and list types add the codes 2, 3 and 4.
constexpr int kInternal = -1;
constexpr int kInvalid = 1;
// The list check's result for an item that is not valid (internal failures
// are -1).
constexpr int kInvalidItem = -2;
// Three groups of eight digits are what a decimal value can hold, see packDigits.
constexpr int kMaxDecimalDigits = 24;

bool isDigit(xmlChar c) noexcept { return c >= '0' && c <= '9'; }

const xmlChar *skipWsp(const xmlChar *p) noexcept {
    while (isWsp(*p)) p++;
    // The end of the string is no whitespace, so the loop stops there without a test of its own.
    return p;
}

// A copy of value without leading and trailing whitespace; NULL when out
// of memory.
xmlChar *trimmed(const xmlChar *value) noexcept {
    const xmlChar *start = skipWsp(value);
    const xmlChar *end = start + std::strlen(asChars(start));
    while (end > start && isWsp(end[-1])) end--;
    return xmlStrndup(start, static_cast<int>(end - start));
}

// ---- Decimal digits -------------------------------------------------------

// Packs up to 24 digits (most significant first) into the three groups of
// 8 digits.
void packDigits(xmlSchemaValPtr v, const char *digits, int count) noexcept {
    // Groups of eight digits from the right, most significant digit first
    // within each group.
    unsigned int groups[3] = {0, 0, 0};
    // The group follows from the distance to the last digit. With the 12 digits 123456789012, the
    // first four have distances 11 to 8 and go to group 1, the rest to group 0: lo is 56789012, mi
    // 1234 and hi 0.
    for (int i = 0; i < count; i++) {
        int g = (count - 1 - i) / 8;
        groups[g] = groups[g] * 10 + static_cast<unsigned int>(digits[i] - '0');
    }
    v->value.decimal.lo = groups[0];
    v->value.decimal.mi = groups[1];
    v->value.decimal.hi = groups[2];
}

// Reads sign, integer part and fraction into one row of digits and remembers how many of them
// belong to the fraction. "-012.50" becomes sign 1, digits 125, frac 1 and total 3. Digits may be
// missing on one side of the point but not on both, so "5." and ".5" are valid and "." is not.
int parseDecimal(const xmlChar *value, xmlSchemaValPtr *val) {
    const xmlChar *p = skipWsp(value);
    int sign = 0;
    if (*p == '-') {
        sign = 1;
        p++;
    } else if (*p == '+') {
        p++;
    }
    char digits[kMaxDecimalDigits + 1];
    int count = 0, fracDigits = 0;
    bool sawDigit = false;
    // Leading zeros are passed over without being stored, so they use up none of the 24 places.
    // They still count as digits seen, which is what makes a plain "0" valid.
    while (*p == '0') {
        sawDigit = true;
        p++;
    }
    while (isDigit(*p)) {
        // A digit beyond the 24th makes the value invalid; nothing is rounded or cut.
        if (count == kMaxDecimalDigits) return kInvalid;
        digits[count++] = static_cast<char>(*p++);
        sawDigit = true;
    }
    if (*p == '.') {
        p++;
        while (isDigit(*p)) {
            if (count == kMaxDecimalDigits) return kInvalid;
            digits[count++] = static_cast<char>(*p++);
            fracDigits++;
            sawDigit = true;
        }
    }
    if (!sawDigit) return kInvalid;
    p = skipWsp(p);
    if (*p != 0) return kInvalid;
    // Trailing zeros of the fraction carry no value.
    while (fracDigits > 0 && digits[count - 1] == '0') {
        fracDigits--;
        count--;
    }
    // A caller that only wants the check passes no place for a value, and nothing is allocated.
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(XML_SCHEMAS_DECIMAL);
    if (v == nullptr) return kInternal;
    // No digits are left for a zero such as "0.00". It is given total 1 and frac 0, so that every
    // way of writing zero counts as one digit.
    if (count == 0) {
        v->value.decimal.total = 1;
        v->value.decimal.frac = 0;
    } else {
        packDigits(v, digits, count);
        v->value.decimal.frac = static_cast<unsigned int>(fracDigits);
        v->value.decimal.total = static_cast<unsigned int>(count);
        if (v->value.decimal.lo == 0 && v->value.decimal.mi == 0 && v->value.decimal.hi == 0) {
            v->value.decimal.total = 1;
            v->value.decimal.frac = 0;
        }
    }
    v->value.decimal.sign = static_cast<unsigned int>(sign);
    *val = v;
    return 0;
}

// ---- The integer family ----------------------------------------------------

struct IntRange {
    bool allowNegative;  // a nonzero negative value is allowed
    bool allowPositive;  // a nonzero positive value is allowed
    // Kept apart from the two signs, because a zero is judged by this field alone.
    bool allowZero;
    unsigned __int128 maxPositive;  // 0: no bound
    unsigned __int128 maxNegative;  // magnitude; 0: no bound
};

// Limits are stored as magnitudes, which is why the negative one is larger by one for the signed
// types: 127 and 128 for byte. The general integer type takes the default, with no limits apart
// from the number of digits.
IntRange rangeOf(int number) noexcept {
    constexpr unsigned __int128 none = 0;
    switch (number) {
    case XML_SCHEMAS_NPINTEGER: return {true, false, true, none, none};
    case XML_SCHEMAS_NINTEGER: return {true, false, false, none, none};
    case XML_SCHEMAS_NNINTEGER: return {false, true, true, none, none};
    case XML_SCHEMAS_PINTEGER: return {false, true, false, none, none};
    case XML_SCHEMAS_LONG:
        return {true, true, true, 9223372036854775807ULL, 9223372036854775808ULL};
    case XML_SCHEMAS_INT: return {true, true, true, 2147483647u, 2147483648u};
    case XML_SCHEMAS_SHORT: return {true, true, true, 32767u, 32768u};
    case XML_SCHEMAS_BYTE: return {true, true, true, 127u, 128u};
    case XML_SCHEMAS_ULONG: return {false, true, true, 18446744073709551615ULL, none};
    case XML_SCHEMAS_UINT: return {false, true, true, 4294967295u, none};
    case XML_SCHEMAS_USHORT: return {false, true, true, 65535u, none};
    case XML_SCHEMAS_UBYTE: return {false, true, true, 255u, none};
    default: return {true, true, true, none, none};
    }
}

// Types whose text may carry no sign at all, not even "+". nonNegativeInteger is not among them
// and accepts "+5".
bool isUnsignedKind(int number) noexcept {
    return number == XML_SCHEMAS_UINT || number == XML_SCHEMAS_ULONG ||
           number == XML_SCHEMAS_USHORT || number == XML_SCHEMAS_UBYTE;
}

// Checks the text of an integer type, compares its magnitude with the range of the type and packs
// the digits like a decimal without a fraction. For byte, "-128" has sign 1 and magnitude 128,
// which is within the negative limit, while "128" exceeds the positive limit of 127.
int parseInteger(int number, const xmlChar *value, xmlSchemaValPtr *val) {
    const xmlChar *p = skipWsp(value);
    int sign = 0;
    if (!isUnsignedKind(number)) {
        if (*p == '-') {
            sign = 1;
            p++;
        } else if (*p == '+') {
            p++;
        }
    }
    char digits[kMaxDecimalDigits + 1];
    int count = 0;
    bool sawDigit = false;
    while (*p == '0') {
        sawDigit = true;
        p++;
    }
    // 128 bits hold 24 decimal digits with room to spare, so this product cannot overflow and can
    // be compared with the limits directly.
    unsigned __int128 magnitude = 0;
    while (isDigit(*p)) {
        if (count == kMaxDecimalDigits) return kInvalid;
        digits[count++] = static_cast<char>(*p);
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        p++;
        sawDigit = true;
    }
    if (!sawDigit) return kInvalid;
    p = skipWsp(p);
    if (*p != 0) return kInvalid;
    IntRange range = rangeOf(number);
    // The sign of a zero is ignored, so "-0" is valid for nonNegativeInteger and invalid for
    // negativeInteger.
    if (magnitude == 0) {
        if (!range.allowZero) return kInvalid;
    } else if (sign) {
        if (!range.allowNegative) return kInvalid;
        if (range.maxNegative != 0 && magnitude > range.maxNegative) return kInvalid;
    } else {
        if (!range.allowPositive) return kInvalid;
        if (range.maxPositive != 0 && magnitude > range.maxPositive) return kInvalid;
    }
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(number);
    if (v == nullptr) return kInternal;
    packDigits(v, digits, count);
    v->value.decimal.sign = static_cast<unsigned int>(sign);
    v->value.decimal.frac = 0;
    // Leading zeros were not stored, so a zero arrives with count 0 and is given one digit.
    v->value.decimal.total = static_cast<unsigned int>(count == 0 ? 1 : count);
    *val = v;
    return 0;
}

// ---- float and double -------------------------------------------------------

int parseFloating(int number, const xmlChar *value, xmlSchemaValPtr *val) {
    const xmlChar *p = skipWsp(value);
    double special = 0;
    bool isSpecial = false;
    // The special names must make up the whole rest of the text, in exactly these capitals. "+INF"
    // matches none of them and fails below for want of digits.
    if (std::strcmp(asChars(p), "NaN") == 0) {
        special = xmlXPathNAN;
        isSpecial = true;
    } else if (std::strcmp(asChars(p), "INF") == 0) {
        special = xmlXPathPINF;
        isSpecial = true;
    } else if (std::strcmp(asChars(p), "-INF") == 0) {
        special = xmlXPathNINF;
        isSpecial = true;
    }
    if (isSpecial) {
        if (val == nullptr) return 0;
        xmlSchemaValPtr v = newValue(number);
        if (v == nullptr) return kInternal;
        if (number == XML_SCHEMAS_FLOAT) v->value.f = static_cast<float>(special);
        else v->value.d = special;
        *val = v;
        return 0;
    }
    const xmlChar *start = p;
    if (*p == '+' || *p == '-') p++;
    // The form is checked by hand because strtod accepts more than the schema types do, such as
    // hexadecimal numbers and "inf" in any case.
    int mantissaDigits = 0;
    while (isDigit(*p)) {
        p++;
        mantissaDigits++;
    }
    if (*p == '.') {
        p++;
        while (isDigit(*p)) {
            p++;
            mantissaDigits++;
        }
    }
    if (mantissaDigits == 0) return kInvalid;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        int exponentDigits = 0;
        while (isDigit(*p)) {
            p++;
            exponentDigits++;
        }
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are invalid.
        if (exponentDigits == 0) return kInvalid;
    }
    const xmlChar *numberEnd = p;
    p = skipWsp(p);
    if (*p != 0) return kInvalid;
    if (val == nullptr) return 0;
    // The shape is checked: the conversion reads exactly start..numberEnd.
    xmlChar *text = xmlStrndup(start, static_cast<int>(numberEnd - start));
    if (text == nullptr) return kInternal;
    char *end = nullptr;
    xmlSchemaValPtr v = newValue(number);
    if (v == nullptr) {
        xmlFree(text);
        return kInternal;
    }
    // A float is converted straight from the text, not through a double, which would round twice.
    if (number == XML_SCHEMAS_FLOAT) v->value.f = parseFloatC(asChars(text), &end);
    else v->value.d = parseDoubleC(asChars(text), &end);
    bool converted = end != nullptr && end != asChars(text);
    xmlFree(text);
    if (!converted) {
        // v may be the record offered by the caller, so it goes back through freeParsed and not
        // through a plain free.
        freeParsed(v);
        return kInvalid;
    }
    *val = v;
    return 0;
}

// ---- Dates and times --------------------------------------------------------

struct DateFields {
    // Components that a form does not have stay 0; a time, for instance, has no year, month or
    // day.
    long year = 0;
    int mon = 0, day = 0, hour = 0, min = 0;
    double sec = 0;
    // Tells a value without a zone from one in UTC, for both have offset 0.
    bool tz = false;
    // Minutes from UTC, from -840 to 840.
    int tzo = 0;
};

// Moves p only when both digits are there. The second character is read only after the first
// proved to be a digit, so the end of the string is not passed.
bool twoDigits(const xmlChar *&p, int &out) noexcept {
    if (!isDigit(p[0]) || !isDigit(p[1])) return false;
    out = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
    return true;
}

bool parseMonth(const xmlChar *&p, int &mon) noexcept {
    return twoDigits(p, mon) && mon >= 1 && mon <= 12;
}

// Checks only the general limit of 31. Callers that know the month compare the day with
// monthLength as well.
bool parseDay(const xmlChar *&p, int &day) noexcept {
    return twoDigits(p, day) && day >= 1 && day <= 31;
}

// Reads hh:mm:ss with an optional fraction and leaves p at whatever follows, usually a zone. A
// fraction point needs a digit after it.
bool parseTime(const xmlChar *&p, DateFields &f) noexcept {
    if (!twoDigits(p, f.hour) || f.hour > 24 || *p != ':') return false;
    p++;
    if (!twoDigits(p, f.min) || f.min > 59 || *p != ':') return false;
    p++;
    const xmlChar *start = p;
    int whole;
    if (!twoDigits(p, whole)) return false;
    if (*p == '.') {
        p++;
        if (!isDigit(*p)) return false;
        while (isDigit(*p)) p++;
    }
    // The seconds are read from a copy on the stack (no allocation that
    // could fail); digits past the 60th of the fraction change no double.
    char text[64];
    size_t length = static_cast<size_t>(p - start);
    if (length > sizeof(text) - 1) length = sizeof(text) - 1;
    std::memcpy(text, start, length);
    text[length] = 0;
    f.sec = parseDoubleC(text, nullptr);
    if (f.hour < 24) return f.sec >= 0 && f.sec < 60;
    // Hour 24 is allowed only as the end of a day, so "24:00:00" is valid and "24:00:01" is not.
    return f.min == 0 && f.sec == 0;
}

// Reads an optional zone. No zone counts as success with p unmoved, so the caller has to check
// that the text ends there. "-05:30" gives the offset -(5 * 60 + 30) = -330.
bool parseZone(const xmlChar *&p, DateFields &f) noexcept {
    if (*p == 'Z') {
        f.tz = true;
        f.tzo = 0;
        p++;
        return true;
    }
    if (*p != '+' && *p != '-') return true;  // no zone
    int sign = *p == '-' ? -1 : 1;
    // A second pointer is used so that p stays in front of the sign when the text turns out to be
    // no zone.
    const xmlChar *q = p + 1;
    int hh, mm;
    if (!twoDigits(q, hh) || hh > 23 || *q != ':') return false;
    q++;
    if (!twoDigits(q, mm) || mm > 59) return false;
    int offset = sign * (hh * 60 + mm);
    // 840 minutes are 14 hours: "+14:00" passes and "+14:01" does not.
    if (offset < -840 || offset > 840) return false;
    f.tz = true;
    f.tzo = offset;
    p = q;
    return true;
}

// A zone, then the end of the value.
bool zoneAndEnd(const xmlChar *p, DateFields &f, bool trailingSpace = false) noexcept {
    // Works on a copy of the fields, and p is passed by value, so a failed attempt changes nothing
    // for the caller. parseDateForm relies on this when it tries a shorter form before reading on.
    DateFields copy = f;
    if (!parseZone(p, copy)) return false;
    if (trailingSpace) p = skipWsp(p);
    if (*p != 0) return false;
    f = copy;
    return true;
}

// The year: optional "-", at least four digits, no leading zero when more
// than four, a magnitude up to 2147483647 and never 0.
bool parseYear(const xmlChar *&p, long &year) noexcept {
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    const xmlChar *start = p;
    long value = 0;
    while (isDigit(*p)) {
        int digit = *p - '0';
        // Tested before the multiplication so that the limit is not passed. From 214748364, the
        // digit 7 still fits and gives 2147483647, while 8 is refused.
        if (value > (INT_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        p++;
    }
    long length = p - start;
    if (length < 4) return false;
    // "0024" is a valid year because four digits are the minimum; "02024" is not, since its zero
    // is not needed.
    if (length > 4 && *start == '0') return false;
    if (value == 0) return false;
    year = negative ? -value : value;
    return true;
}

// One routine reads all eight date and time forms. It finds the form from the shape of the text,
// reading component by component and trying after each whether the value ends there, and only then
// compares the form with the requested type. A valid date is therefore still invalid as a gYear.
int parseDateForm(int number, const xmlChar *value, xmlSchemaValPtr *val) {
    const xmlChar *p = skipWsp(value);
    DateFields f;
    int form = 0;
    // Three dashes have to be tested before two, because the second test would also match them.
    if (p[0] == '-' && p[1] == '-' && p[2] == '-') {
        if (number == XML_SCHEMAS_GMONTH) return kInvalid;
        p += 3;
        if (!parseDay(p, f.day) || !zoneAndEnd(p, f)) return kInvalid;
        form = XML_SCHEMAS_GDAY;
    } else if (p[0] == '-' && p[1] == '-') {
        p += 2;
        if (!parseMonth(p, f.mon)) return kInvalid;
        const xmlChar *afterMonth = p;
        int day;
        const xmlChar *q = p;
        // The two digits after the month can be a day or the hour of a zone, and a colon after
        // them decides. "--12-05" is a gMonthDay, while "--12-05:00" is the gMonth 12 with the
        // zone -05:00. The day is compared with the leap year 2000, since no year is known and
        // "--02-29" must be valid.
        if (*q == '-' && (q++, twoDigits(q, day)) && day >= 1 && *q != ':' &&
            day <= monthLength(f.mon, 2000)) {
            f.day = day;
            if (!zoneAndEnd(q, f)) return kInvalid;
            form = XML_SCHEMAS_GMONTHDAY;
        } else {
            // Reading starts again right after the month, because the attempt to read a day may
            // have moved q.
            if (!zoneAndEnd(afterMonth, f)) return kInvalid;
            form = XML_SCHEMAS_GMONTH;
        }
    } else if (isDigit(p[0]) && isDigit(p[1]) && p[2] == ':') {
        // Two digits and a colon can only start a time, as a year needs at least four digits.
        if (!parseTime(p, f) || !zoneAndEnd(p, f)) return kInvalid;
        form = XML_SCHEMAS_TIME;
    } else {
        if (!parseYear(p, f.year)) return kInvalid;
        // A dash after the year may start a zone or the month. "2024-05:00" ends here as a gYear
        // with a zone; for "2024-02-29" the zone attempt fails at the second dash, and p still
        // stands at the first one.
        if (zoneAndEnd(p, f)) {
            form = XML_SCHEMAS_GYEAR;
        } else {
            if (*p != '-') return kInvalid;
            p++;
            if (!parseMonth(p, f.mon)) return kInvalid;
            if (zoneAndEnd(p, f)) {
                form = XML_SCHEMAS_GYEARMONTH;
            } else {
                if (*p != '-') return kInvalid;
                p++;
                // Here the year is known, so February 29 is accepted in leap years only.
                if (!parseDay(p, f.day) || f.day > monthLength(f.mon, f.year)) return kInvalid;
                if (zoneAndEnd(p, f)) {
                    form = XML_SCHEMAS_DATE;
                } else {
                    if (*p != 'T') return kInvalid;
                    p++;
                    // Only dateTime allows whitespace after the zone at this point; the other
                    // forms have to end exactly.
                    if (!parseTime(p, f) || !zoneAndEnd(p, f, true)) return kInvalid;
                    form = XML_SCHEMAS_DATETIME;
                }
            }
        }
    }
    // The text is well formed, but it is valid only if its form is the one that was asked for.
    if (form != number) return kInvalid;
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(form);
    if (v == nullptr) return kInternal;
    // parseYear limits the magnitude to 2147483647, so the year fits an int with either sign.
    v->value.date.year = static_cast<int>(f.year);
    v->value.date.mon = static_cast<unsigned>(f.mon);
    v->value.date.day = static_cast<unsigned>(f.day);
    v->value.date.hour = static_cast<unsigned>(f.hour);
    v->value.date.min = static_cast<unsigned>(f.min);
    v->value.date.sec = f.sec;
    v->value.date.tz_flag = f.tz ? 1u : 0u;
    v->value.date.tzo = f.tzo;
    *val = v;
    return 0;
}

// ---- Durations --------------------------------------------------------------

int parseDuration(const xmlChar *value, xmlSchemaValPtr *val) {
    // Reads the components in order and reduces them to months, days and seconds, which cannot be
    // converted into each other further because months differ in length. "P1Y2M3DT4H5M6.7S"
    // becomes 14 months, 3 days and 14706.7 seconds. A leading "-" applies to the whole duration.
    const xmlChar *p = skipWsp(value);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    if (*p != 'P') return kInvalid;
    p++;
    if (*p == 0) return kInvalid;
    // Y M D, then after T: H M S.
    static const char designators[6] = {'Y', 'M', 'D', 'H', 'M', 'S'};
    long long parts[6] = {0, 0, 0, 0, 0, 0};
    double fraction = 0;
    // The first designator that may still come. It moves past each one found, so components can be
    // left out but neither repeated nor put in another order.
    int next = 0;
    bool inTime = false;
    while (*p != 0) {
        if (*p == 'T') {
            if (inTime) return kInvalid;
            inTime = true;
            // After T only the time designators remain. This is also what makes an M mean minutes
            // here and months before the T.
            if (next < 3) next = 3;
            p++;
            // A T needs at least one time component after it, so "P1DT" is invalid.
            if (*p == 0) return kInvalid;
            continue;
        }
        long long number = 0;
        bool hasInt = false, hasFrac = false;
        while (isDigit(*p)) {
            int digit = *p - '0';
            if (number > (INT_MAX - digit) / 10) return kInvalid;
            number = number * 10 + digit;
            hasInt = true;
            p++;
        }
        // Points at the decimal point itself, so that only the fraction is converted later; the
        // whole seconds stay an integer in parts and lose no precision.
        const xmlChar *fracStart = nullptr;
        if (*p == '.') {
            fracStart = p;
            p++;
            while (isDigit(*p)) {
                hasFrac = true;
                p++;
            }
            if (!hasFrac) return kInvalid;
        }
        if (!hasInt && !hasFrac) return kInvalid;
        int pos = -1;
        // Before the T the search ends after D, so an H or S in the date part finds no designator
        // and the value is invalid.
        for (int i = next; i < (inTime ? 6 : 3); i++) {
            if (designators[i] == *p) {
                pos = i;
                break;
            }
        }
        if (pos < 0) return kInvalid;
        if (fracStart != nullptr) {
            // Only seconds may have a fraction: "PT1.5S" is valid and "P1.5D" is not.
            if (pos != 5) return kInvalid;
            xmlChar *text = xmlStrndup(fracStart, static_cast<int>(p - fracStart));
            if (text == nullptr) return kInternal;
            fraction = parseDoubleC(asChars(text), nullptr);
            xmlFree(text);
        }
        parts[pos] = number;
        next = pos + 1;
        p++;
        if (pos == 5 && *p != 0) return kInvalid;
    }
    // Everything below fits 64 bits: each part is at most 2147483647.
    if (parts[0] > 178956970) return kInvalid;
    // The limit on the years keeps this product in the range of int: 178956970 years are
    // 2147483640 months, and the months added to them are tested next.
    long long months = parts[0] * 12 + parts[1];
    if (months > INT_MAX) return kInvalid;
    long long days = parts[2];
    // Whole days are taken out of hours, minutes and seconds first. "PT25H" gives 1 day and leaves
    // 3600 seconds in rest.
    const long long quotients[3] = {parts[3] / 24, parts[4] / 1440, parts[5] / 86400};
    for (long long q : quotients) {
        days += q;
        if (days > INT_MAX) return kInvalid;
    }
    long long rest = (parts[3] % 24) * 3600 + (parts[4] % 1440) * 60 + parts[5] % 86400;
    // The remainders together can still exceed a day. 23 hours, 1439 minutes and 86399 seconds add
    // up to 255539 seconds, which are 2 days and 82739 seconds.
    days += rest / 86400;
    if (days > INT_MAX) return kInvalid;
    double seconds = static_cast<double>(rest % 86400) + fraction;
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(XML_SCHEMAS_DURATION);
    if (v == nullptr) return kInternal;
    // All three parts carry the sign, so no part of a negative duration is positive. They are at
    // most INT_MAX, so the negation fits as well.
    v->value.dur.mon = static_cast<int>(negative ? -months : months);
    v->value.dur.day = static_cast<int>(negative ? -days : days);
    v->value.dur.sec = negative ? -seconds : seconds;
    *val = v;
    return 0;
}

// ---- Names, QName, NOTATION, IDs ------------------------------------------------

xmlSchemaValPtr stringValue(int kind, const xmlChar *value) noexcept {
    // The text is copied before the record is made, and a failure of the second step frees the
    // copy. The finished record owns it.
    xmlChar *copy = xmlStrdup(value);
    if (copy == nullptr) return nullptr;
    xmlSchemaValPtr v = newValue(kind);
    if (v == nullptr) {
        xmlFree(copy);
        return nullptr;
    }
    v->value.str = copy;
    return v;
}

// Last step of the types whose value is their text: the caller has already checked the form. With
// no place for a value there is nothing left to do.
int storeString(int kind, const xmlChar *value, xmlSchemaValPtr *val) noexcept {
    if (val == nullptr) return 0;
    if (tScratchValue != nullptr) {
        // A value for the facets alone, which end before the text does:
        // the offered record borrows the text.
        xmlSchemaValPtr v = tScratchValue;
        tScratchValue = nullptr;
        tScratchIssued = v;
        std::memset(v, 0, sizeof(*v));
        v->kind = static_cast<xmlSchemaValueKind>(kind);
        v->value.str = const_cast<xmlChar *>(value);
        *val = v;
        return 0;
    }
    *val = stringValue(kind, value);
    return *val == nullptr ? kInternal : 0;
}

// Splits a QName and finds the namespace of its prefix from node; 1 when a
// prefix is not bound, -1 when out of memory.
int resolveQName(const xmlChar *value, xmlNodePtr node, xmlChar **local, xmlChar **uri) noexcept {
    *local = nullptr;
    *uri = nullptr;
    // xmlSplitQName2 gives NULL for a name without a prefix; the whole text is then the local name
    // and prefix stays NULL.
    xmlChar *prefix = nullptr;
    xmlChar *name = xmlSplitQName2(value, &prefix);
    if (name == nullptr) {
        name = xmlStrdup(value);
        if (name == nullptr) return kInternal;
    }
    // With a NULL prefix this finds the default namespace, so an unprefixed name gets that one if
    // it is declared. Having none is an error only for a prefixed name.
    xmlNsPtr ns = xmlSearchNs(node->doc, node, prefix);
    if (prefix != nullptr && ns == nullptr) {
        xmlFree(prefix);
        xmlFree(name);
        return kInvalid;
    }
    if (prefix != nullptr) xmlFree(prefix);
    if (ns != nullptr && ns->href != nullptr) {
        *uri = xmlStrdup(ns->href);
        if (*uri == nullptr) {
            xmlFree(name);
            return kInternal;
        }
    }
    *local = name;
    return 0;
}

// Takes over local and uri in all cases: they end up in the new value or are freed, so a caller
// must not touch them afterwards.
int storeQName(int kind, xmlChar *local, xmlChar *uri, xmlSchemaValPtr *val) noexcept {
    if (val == nullptr) {
        if (local != nullptr) xmlFree(local);
        if (uri != nullptr) xmlFree(uri);
        return 0;
    }
    xmlSchemaValPtr v = newValue(kind);
    if (v == nullptr) {
        if (local != nullptr) xmlFree(local);
        if (uri != nullptr) xmlFree(uri);
        return kInternal;
    }
    v->value.qname.name = local;
    v->value.qname.uri = uri;
    *val = v;
    return 0;
}

// With a node, the prefix is resolved to its namespace. Without one nothing can be resolved, and
// the whole text, prefix included, is stored as the name with no namespace.
int parseQName(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    int ret = xmlValidateQName(value, 1);
    if (ret != 0) return ret;
    xmlChar *local = nullptr, *uri = nullptr;
    if (node != nullptr) {
        ret = resolveQName(value, node, &local, &uri);
        if (ret != 0) return ret;
    } else {
        local = xmlStrdup(value);
        if (local == nullptr) return kInternal;
    }
    return storeQName(XML_SCHEMAS_QNAME, local, uri, val);
}

// Whether the document's DTD declares the notation. The DTD check with no
// validation context accepts any name, so the declaration is looked up
// here.
bool notationDeclared(xmlDocPtr doc, const xmlChar *name) noexcept {
    if (doc->intSubset != nullptr && xmlGetDtdNotationDesc(doc->intSubset, name) != nullptr)
        return true;
    return doc->extSubset != nullptr && xmlGetDtdNotationDesc(doc->extSubset, name) != nullptr;
}

// Needs a document to look the notation up in and answers 3 without one. The prefix has to be
// bound as well, and the lookup uses the full text, not only the local part.
int parseNotation(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    if (node == nullptr || node->doc == nullptr) return 3;
    int ret = xmlValidateQName(value, 1);
    if (ret != 0) return ret;
    xmlChar *local = nullptr, *uri = nullptr;
    ret = resolveQName(value, node, &local, &uri);
    if (ret != 0) return ret;
    if (!notationDeclared(node->doc, value)) {
        // storeQName is not reached on this path, so the two strings are still owned here.
        xmlFree(local);
        if (uri != nullptr) xmlFree(uri);
        return kInvalid;
    }
    return storeQName(XML_SCHEMAS_NOTATION, local, uri, val);
}

// Only an attribute inside a document can be registered in the ID and reference tables; for other
// nodes parseId and parseIdref check the form alone.
bool isAttribute(xmlNodePtr node) noexcept {
    return node != nullptr && node->type == XML_ATTRIBUTE_NODE && node->doc != nullptr;
}

// Besides checking the name, this registers the attribute as an ID of its document, even when the
// caller asked for no value. Validating a document therefore changes it.
int parseId(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    int ret = xmlValidateNCName(value, 1);
    if (ret != 0) return ret;
    if (isAttribute(node)) {
        auto *attr = reinterpret_cast<xmlAttrPtr>(node);
        // An attribute already marked as an ID was registered before, for example through a DTD.
        // Adding it again would look like a duplicate.
        if (attr->atype != XML_ATTRIBUTE_ID) {
            // The name check allows whitespace around the name, but the table needs the bare name,
            // or lookups would miss it.
            xmlChar *id = trimmed(value);
            if (id == nullptr) return kInternal;
            xmlIDPtr res = xmlAddID(nullptr, node->doc, id, attr);
            xmlFree(id);
            // The document did not take the ID, for instance because another attribute has the
            // same one. The code 2 keeps this apart from a malformed name.
            if (res == nullptr) return 2;
            attr->atype = XML_ATTRIBUTE_ID;
        }
    }
    return storeString(XML_SCHEMAS_ID, value, val);
}

// Records the reference in the document and marks the attribute. Whether the ID exists is not
// asked here, since it may appear later in the document.
int parseIdref(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    int ret = xmlValidateNCName(value, 1);
    if (ret != 0) return ret;
    if (isAttribute(node)) {
        auto *attr = reinterpret_cast<xmlAttrPtr>(node);
        xmlChar *id = trimmed(value);
        if (id == nullptr) return kInternal;
        xmlAddRef(nullptr, node->doc, id, attr);
        xmlFree(id);
        attr->atype = XML_ATTRIBUTE_IDREF;
    }
    return storeString(XML_SCHEMAS_IDREF, value, val);
}

int parseEntity(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    int ret = xmlValidateNCName(value, 1);
    // The missing document is reported before the result of the name check, so without one the
    // answer is 3 even for a malformed name.
    if (node == nullptr || node->doc == nullptr) return 3;
    if (ret != 0) return ret;
    xmlChar *name = trimmed(value);
    if (name == nullptr) return kInternal;
    xmlEntityPtr ent = xmlGetDocEntity(node->doc, name);
    xmlFree(name);
    // The name must belong to an unparsed entity of the document. An unknown name and an entity of
    // another kind both give 4.
    if (ent == nullptr || ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) return 4;
    if (node->type == XML_ATTRIBUTE_NODE)
        reinterpret_cast<xmlAttrPtr>(node)->atype = XML_ATTRIBUTE_ENTITY;
    // No value is computed for an entity name.
    if (val != nullptr) unimplemented("xmlschemastypes", __LINE__);
    return 0;
}

// ---- Lists ------------------------------------------------------------------------

// The number of items, kInvalidItem at the first invalid one, -1 on an
// internal failure.
int checkList(xmlSchemaTypePtr itemType, const xmlChar *value, xmlNodePtr node) {
    // Items are cut apart in a copy: a first pass turns whitespace into zero bytes and counts the
    // items, a second pass checks each one as a string of its own.
    xmlChar *copy = xmlStrdup(value);
    if (copy == nullptr) return kInternal;
    int count = 0;
    xmlChar *p = copy;
    while (*p != 0) {
        while (isWsp(*p)) *p++ = 0;
        // Whitespace at the end leads here and is not counted as another item.
        if (*p == 0) break;
        count++;
        while (*p != 0 && !isWsp(*p)) p++;
    }
    // The copy now has zero bytes between the items, so its end has to be remembered. "a  b"
    // becomes a, two zeros and b, with end at offset 4 and a count of 2.
    xmlChar *end = p;
    int result = count;
    for (p = copy; p < end;) {
        if (*p == 0) {
            p++;
            continue;
        }
        // No value is asked for, but the node is passed on, so the items have their effects on the
        // document, such as registered references.
        int ret = parseValue(itemType, p, nullptr, node, 0, 0);
        if (ret < 0) {
            result = kInternal;
            break;
        }
        if (ret != 0) {
            result = kInvalidItem;
            break;
        }
        p += std::strlen(asChars(p));
    }
    xmlFree(copy);
    return result;
}

// ---- anyURI, language, binary -------------------------------------------------------

int parseAnyUri(const xmlChar *value, xmlSchemaValPtr *val) {
    // The empty string is a valid reference and is not given to the URI parser.
    if (*value != 0) {
        xmlChar *copy = xmlStrdup(value);
        if (copy == nullptr) return kInternal;
        // Schema URIs may contain characters that the URI syntax forbids, such as spaces and
        // non-ASCII letters. They are masked in the copy, so "a b" is checked as "a_b"; the stored
        // value keeps the original text.
        for (xmlChar *p = copy; *p != 0; p++) {
            if (*p < 0x21 || *p > 0x7E || std::strchr("<>\"'\\^`{|}", *p) != nullptr) *p = '_';
        }
        // Parsed into a record of our own so that a memory failure is told
        // apart from a value that is no URI reference.
        xmlURIPtr uri = xmlCreateURI();
        int ret = uri != nullptr ? xmlParseURIReference(uri, asChars(copy)) : -1;
        xmlFree(copy);
        if (uri != nullptr) xmlFreeURI(uri);
        if (ret < 0) return kInternal;
        if (ret != 0) return kInvalid;
    }
    return storeString(XML_SCHEMAS_ANYURI, value, val);
}

bool isAsciiLetter(xmlChar c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accepts parts of 1 to 8 characters joined by "-". The first part takes letters only, later ones
// digits too: "en-US" and "x-123" are valid, "e1" is not.
int parseLanguage(const xmlChar *value, xmlSchemaValPtr *val) {
    const xmlChar *p = value;
    bool first = true;
    do {
        int length = 0;
        while (isAsciiLetter(*p) || (!first && isDigit(*p))) {
            p++;
            length++;
        }
        if (length < 1 || length > 8) return kInvalid;
        first = false;
        if (*p == '-') {
            p++;
            // Without this test a trailing "-" would end the loop as if the value were complete.
            if (*p == 0) return kInvalid;
        } else if (*p != 0) {
            return kInvalid;
        }
    } while (*p != 0);
    return storeString(XML_SCHEMAS_LANGUAGE, value, val);
}

bool isHexDigit(xmlChar c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whitespace is allowed around the digits but not between them, and their number must be even.
// "0fb7" is stored in capitals as "0FB7" with total 2; an empty value is valid and has total 0.
int parseHexBinary(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    const xmlChar *p = skipWsp(value);
    const xmlChar *start = p;
    while (isHexDigit(*p)) p++;
    long count = p - start;
    p = skipWsp(p);
    if (*p != 0 || count % 2 != 0) return kInvalid;
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(XML_SCHEMAS_HEXBINARY);
    if (v == nullptr) return kInternal;
    auto *digits = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<size_t>(count) + 1));
    if (digits == nullptr) {
        typeErrMemory(node, "allocating hexbin data");
        xmlFree(v);
        return kInvalid;
    }
    for (long i = 0; i < count; i++) {
        xmlChar c = start[i];
        // One spelling in capitals lets equal values be compared as strings.
        digits[i] = (c >= 'a' && c <= 'f') ? static_cast<xmlChar>(c - 'a' + 'A') : c;
    }
    digits[count] = 0;
    v->value.hex.str = digits;
    v->value.hex.total = static_cast<int>(count / 2);
    *val = v;
    return 0;
}

// The 6-bit number of a character in the base64 alphabet. "=" gives -1 too, so callers have to
// test for padding themselves.
int base64Value(xmlChar c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (isDigit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A first pass counts data and padding characters, and a second one copies them. Characters
// outside the alphabet are passed over in both passes alike; the buffer is sized from the first
// count, so the two tests have to stay equal.
int parseBase64Binary(const xmlChar *value, xmlSchemaValPtr *val, xmlNodePtr node) {
    long data = 0, pads = 0;
    int last = 0;
    for (const xmlChar *p = value; *p != 0; p++) {
        int v = base64Value(*p);
        if (*p == '=') {
            pads++;
        } else if (v >= 0) {
            // Padding may stand only at the end, so a data character after a "=" makes the value
            // invalid.
            if (pads > 0) return kInvalid;
            data++;
            last = v;
        }
    }
    if (pads == 0) {
        if (data % 4 != 0) return kInvalid;
    } else if (pads == 1) {
        // Three characters carry 18 bits for 2 octets, so the lowest two bits of the last one must
        // be 0.
        if (data % 4 != 3 || (last & 3) != 0) return kInvalid;
    } else if (pads == 2) {
        // Two characters carry 12 bits for one octet, which leaves four bits that must be 0.
        // "QQ==" is valid since Q is 16; "QR==" is not, since R is 17.
        if (data % 4 != 2 || (last & 15) != 0) return kInvalid;
    } else {
        return kInvalid;
    }
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(XML_SCHEMAS_BASE64BINARY);
    if (v == nullptr) return kInternal;
    auto *chars = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<size_t>(data + pads) + 1));
    if (chars == nullptr) {
        typeErrMemory(node, "allocating base64 data");
        xmlFree(v);
        return kInvalid;
    }
    long n = 0;
    for (const xmlChar *p = value; *p != 0; p++) {
        if (*p == '=' || base64Value(*p) >= 0) chars[n++] = *p;
    }
    chars[n] = 0;
    v->value.base64.str = chars;
    // Each full group of four characters gives 3 octets, and a padded last group 2 or 1. "QUI="
    // has 3 data characters and one pad: 0 + 2 octets.
    v->value.base64.total =
        static_cast<int>(3 * (data / 4) + (pads == 1 ? 2 : pads == 2 ? 1 : 0));
    *val = v;
    return 0;
}

// Accepts "true", "false", "1" and "0", in lower case only.
int parseBoolean(const xmlChar *value, xmlSchemaValPtr *val) {
    const xmlChar *p = skipWsp(value);
    int b;
    size_t length;
    if (std::strncmp(asChars(p), "true", 4) == 0) {
        b = 1;
        length = 4;
    } else if (std::strncmp(asChars(p), "false", 5) == 0) {
        b = 0;
        length = 5;
    } else if (*p == '0' || *p == '1') {
        b = *p - '0';
        length = 1;
    } else {
        return kInvalid;
    }
    p = skipWsp(p + length);
    // The words were compared as prefixes only, so this is what rejects "trueish" and "10".
    if (*p != 0) return kInvalid;
    if (val == nullptr) return 0;
    xmlSchemaValPtr v = newValue(XML_SCHEMAS_BOOLEAN);
    if (v == nullptr) return kInternal;
    v->value.b = b;
    *val = v;
    return 0;
}

}  // namespace

// Whether replacing (or collapsing) whitespace would change value: when it
// would and no copy came back, the copy could not be made.
bool ostrel2::schemas::needsNormalising(const xmlChar *value, bool replaceOnly) noexcept {
    // A space is no change when whitespace is only replaced, so this branch looks for the other
    // three characters.
    if (replaceOnly) {
        for (const xmlChar *p = value; *p != 0; p++)
            if (*p != 0x20 && isWsp(*p)) return true;
        return false;
    }
    // These conditions have to match those in xmlSchemaCollapseString. If they differed,
    // parseValue would take an unchanged text for a failed copy or the other way round.
    if (*value == 0) return false;
    if (isWsp(value[0])) return true;
    for (const xmlChar *p = value; *p != 0; p++) {
        if (*p == 0x20) {
            if (p[1] == 0x20 || p[1] == 0) return true;
        } else if (isWsp(*p)) {
            return true;
        }
    }
    return false;
}

namespace {

// Chooses the parser by the number of the type and passes its result on. value has been normalised
// already, unless the caller of parseValue asked to skip that.
int dispatch(xmlSchemaTypePtr type, const xmlChar *value, xmlSchemaValPtr *val,
             xmlNodePtr node, int stringValue) {
    int number = type->builtInNumber;
    switch (number) {
    case XML_SCHEMAS_STRING:
    case XML_SCHEMAS_ANYTYPE:
    case XML_SCHEMAS_ANYSIMPLETYPE:
        // Each text is valid for these types. Without stringValue the call succeeds and leaves the
        // value NULL, so callers must not expect one.
        if (val != nullptr && stringValue)
            return storeString(number == XML_SCHEMAS_STRING ? 1 : XML_SCHEMAS_ANYSIMPLETYPE,
                               value, val);
        return 0;
    case XML_SCHEMAS_NORMSTRING:
    case XML_SCHEMAS_TOKEN:
        return storeString(number, value, val);
    case XML_SCHEMAS_DECIMAL:
        return parseDecimal(value, val);
    case XML_SCHEMAS_TIME: case XML_SCHEMAS_GDAY: case XML_SCHEMAS_GMONTH:
    case XML_SCHEMAS_GMONTHDAY: case XML_SCHEMAS_GYEAR: case XML_SCHEMAS_GYEARMONTH:
    case XML_SCHEMAS_DATE: case XML_SCHEMAS_DATETIME:
        return parseDateForm(number, value, val);
    case XML_SCHEMAS_DURATION:
        return parseDuration(value, val);
    case XML_SCHEMAS_FLOAT:
    case XML_SCHEMAS_DOUBLE:
        return parseFloating(number, value, val);
    case XML_SCHEMAS_BOOLEAN:
        return parseBoolean(value, val);
    case XML_SCHEMAS_LANGUAGE:
        return parseLanguage(value, val);
    case XML_SCHEMAS_NMTOKEN: {
        int ret = xmlValidateNMToken(value, 1);
        return ret != 0 ? ret : storeString(number, value, val);
    }
    case XML_SCHEMAS_NAME: {
        int ret = xmlValidateName(value, 1);
        if (ret != 0 || val == nullptr) return ret;
        // The name check allows surrounding whitespace, which must not get into the stored name,
        // so only the name itself is copied.
        const xmlChar *start = skipWsp(value);
        const xmlChar *end = start;
        while (*end != 0 && !isWsp(*end)) end++;
        xmlChar *copy = xmlStrndup(start, static_cast<int>(end - start));
        if (copy == nullptr) return kInternal;
        xmlSchemaValPtr v = newValue(number);
        if (v == nullptr) {
            xmlFree(copy);
            return kInternal;
        }
        v->value.str = copy;
        *val = v;
        return 0;
    }
    case XML_SCHEMAS_NCNAME: {
        int ret = xmlValidateNCName(value, 1);
        return ret != 0 ? ret : storeString(number, value, val);
    }
    case XML_SCHEMAS_QNAME:
        return parseQName(value, val, node);
    case XML_SCHEMAS_NOTATION:
        return parseNotation(value, val, node);
    case XML_SCHEMAS_ID:
        return parseId(value, val, node);
    case XML_SCHEMAS_IDREF:
        return parseIdref(value, val, node);
    case XML_SCHEMAS_ENTITY:
        return parseEntity(value, val, node);
    case XML_SCHEMAS_NMTOKENS: {
        int ret = checkList(xmlSchemaGetBuiltInType(XML_SCHEMAS_NMTOKEN), value, node);
        // An internal failure is passed on as such; an invalid item and an empty list both make
        // the value invalid.
        if (ret == kInternal) return kInternal;
        return ret > 0 ? 0 : kInvalid;
    }
    case XML_SCHEMAS_IDREFS: {
        int ret = checkList(xmlSchemaGetBuiltInType(XML_SCHEMAS_IDREF), value, node);
        if (ret == kInternal) return kInternal;
        if (ret == kInvalidItem) return 2;
        // Set after the items, because parseIdref marks the attribute as a single IDREF for each
        // of them.
        if (node != nullptr && node->type == XML_ATTRIBUTE_NODE)
            reinterpret_cast<xmlAttrPtr>(node)->atype = XML_ATTRIBUTE_IDREFS;
        return 0;
    }
    case XML_SCHEMAS_ENTITIES: {
        // Tested before the list, so a missing document gives 3 and not the general code for an
        // invalid item.
        if (node == nullptr || node->doc == nullptr) return 3;
        int ret = checkList(xmlSchemaGetBuiltInType(XML_SCHEMAS_ENTITY), value, node);
        if (ret == kInternal) return kInternal;
        if (ret <= 0) return kInvalid;
        // Replaces the mark for a single entity that parseEntity left while the items were
        // checked.
        if (node->type == XML_ATTRIBUTE_NODE)
            reinterpret_cast<xmlAttrPtr>(node)->atype = XML_ATTRIBUTE_ENTITIES;
        return 0;
    }
    case XML_SCHEMAS_ANYURI:
        return parseAnyUri(value, val);
    case XML_SCHEMAS_HEXBINARY:
        return parseHexBinary(value, val, node);
    case XML_SCHEMAS_BASE64BINARY:
        return parseBase64Binary(value, val, node);
    default:
        // Relies on the integer kinds lying next to each other in the enumeration, from
        // XML_SCHEMAS_INTEGER to XML_SCHEMAS_UBYTE.
        if (number >= XML_SCHEMAS_INTEGER && number <= XML_SCHEMAS_UBYTE)
            return parseInteger(number, value, val);
        return kInternal;
    }
}

}  // namespace

int ostrel2::schemas::parseValue(xmlSchemaTypePtr type, const xmlChar *value,
                                 xmlSchemaValPtr *val, xmlNodePtr node, int normalised,
                                 int stringValue) noexcept {
    // The built-in types are set up on demand; the list types look up their item types there.
    if (xmlSchemaInitTypes() < 0 || type == nullptr) return kInternal;
    // Absent text is treated as an empty value, so the parsers need no null test of their own.
    if (value == nullptr) value = asXml("");
    // Cleared first, so the caller finds NULL after a failure. An old value in that place is not
    // freed, which is up to the caller.
    if (val != nullptr) *val = nullptr;
    xmlChar *norm = nullptr;
    int number = type->builtInNumber;
    // The three types left out preserve whitespace, so their text goes to the parser as it is.
    if (normalised == 0 && number != XML_SCHEMAS_STRING && number != XML_SCHEMAS_ANYTYPE &&
        number != XML_SCHEMAS_ANYSIMPLETYPE) {
        // NULL from these functions means either that nothing had to change or that memory ran
        // out. needsNormalising tells the two apart, so a failed copy is not parsed as if it were
        // normalised text.
        norm = number == XML_SCHEMAS_NORMSTRING ? xmlSchemaWhiteSpaceReplace(value)
                                                : xmlSchemaCollapseString(value);
        if (norm != nullptr) {
            value = norm;
        } else if (needsNormalising(value, number == XML_SCHEMAS_NORMSTRING)) {
            return kInternal;  // the copy could not be made
        }
    }
    int ret = dispatch(type, value, val, node, stringValue);
    if (norm != nullptr) xmlFree(norm);
    // A parser may fail after it has stored a value; the value is released here, so that a failure
    // and a value are not returned together.
    if (ret != 0 && val != nullptr && *val != nullptr) {
        freeParsed(*val);
        *val = nullptr;
    }
    return ret;
}

extern "C" {

int xmlSchemaValPredefTypeNode(xmlSchemaTypePtr type, const xmlChar *value,
                               xmlSchemaValPtr *val, xmlNodePtr node) {
    return ostrel2::schemas::parseValue(type, value, val, node, 0, 0);
}

// For callers that have already applied the whitespace rule. It also asks for values of the plain
// string types, which the other two entry points leave NULL.
int xmlSchemaValPredefTypeNodeNoNorm(xmlSchemaTypePtr type, const xmlChar *value,
                                     xmlSchemaValPtr *val, xmlNodePtr node) {
    return ostrel2::schemas::parseValue(type, value, val, node, 1, 1);
}

// Without a node, QName prefixes stay unresolved, no attribute is marked, and NOTATION, ENTITY and
// ENTITIES values end with the code 3.
int xmlSchemaValidatePredefinedType(xmlSchemaTypePtr type, const xmlChar *value,
                                    xmlSchemaValPtr *val) {
    return ostrel2::schemas::parseValue(type, value, val, nullptr, 0, 0);
}

// Turns each tab, line feed and carriage return into a space and keeps the length. NULL means no
// change was needed, no input was given or the copy failed; a returned string belongs to the
// caller.
xmlChar *xmlSchemaWhiteSpaceReplace(const xmlChar *value) {
    if (value == nullptr) return nullptr;
    const xmlChar *p = value;
    while (*p != 0 && (*p == 0x20 || !isWsp(*p))) p++;
    if (*p == 0) return nullptr;
    xmlChar *copy = xmlStrdup(value);
    if (copy == nullptr) return nullptr;
    // The scan above showed that nothing before this offset has to change.
    for (xmlChar *q = copy + (p - value); *q != 0; q++) {
        if (isWsp(*q)) *q = 0x20;
    }
    return copy;
}

// Removes whitespace at both ends and shortens inner runs to one space: " a  b " becomes "a b". As
// in xmlSchemaWhiteSpaceReplace, NULL also stands for a text that is already in order, and the
// caller frees a result.
xmlChar *xmlSchemaCollapseString(const xmlChar *value) {
    if (value == nullptr || *value == 0) return nullptr;
    // Already collapsed: no leading or trailing whitespace, no tab, line
    // feed or carriage return, no two spaces in a row.
    bool collapsed = !isWsp(value[0]);
    const xmlChar *p = value;
    for (; collapsed && *p != 0; p++) {
        if (*p == 0x20) {
            if (p[1] == 0x20 || p[1] == 0) collapsed = false;
        } else if (isWsp(*p)) {
            collapsed = false;
        }
    }
    if (collapsed) return nullptr;
    size_t length = std::strlen(asChars(value));
    // Collapsing never makes the text longer, so the original length is enough.
    auto *out = static_cast<xmlChar *>(xmlMallocAtomic(length + 1));
    if (out == nullptr) return nullptr;
    xmlChar *o = out;
    p = skipWsp(value);
    while (*p != 0) {
        if (isWsp(*p)) {
            p = skipWsp(p);
            // A run at the end is dropped before a space is written for it, so nothing has to be
            // removed afterwards.
            if (*p == 0) break;
            *o++ = 0x20;
        } else {
            *o++ = *p++;
        }
    }
    *o = 0;
    return out;
}

}  // extern "C"
