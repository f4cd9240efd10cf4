// Comparison of typed values, date normalisation and canonical forms.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <locale.h>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "schemas/schemas_internal.h"
#include "schemas/types_internal.h"

namespace {

using namespace ostrel2;
using namespace ostrel2::schemas;

// A year past this limit in either direction makes compareDates answer -2, and compareDurations
// does the same for a month difference worth more years than this.
constexpr long kMaxComparableYear = 5867441;

// Besides the decimal itself, kinds 30 to 42 are stored as decimals too. canonValue relies on this
// to send them to canonInteger. The range test depends on the numbering of the enum.
bool isDecimalKind(int k) noexcept { return k == XML_SCHEMAS_DECIMAL || (k >= 30 && k <= 42); }
// This is a range over the enum values, so a kind numbered between TIME and DATETIME is taken for
// a date.
bool isDateKind(int k) noexcept { return k >= XML_SCHEMAS_TIME && k <= XML_SCHEMAS_DATETIME; }
bool isStringKind(int k) noexcept {
    switch (k) {
    case 1: case 2: case 16: case 17: case 18: case 20: case 22: case 23: case 24: case 26:
    case 29: case 46:
        return true;
    default:
        return false;
    }
}

// ---- Decimals ------------------------------------------------------------------

using u128 = unsigned __int128;

// The digits lie in three groups of eight, with hi the most significant: hi 1, mi 2, lo 3 gives
// 10000000200000003. The point is not applied here; frac says where it belongs.
u128 magnitudeOf(const xmlSchemaVal *v) noexcept {
    return static_cast<u128>(v->value.decimal.hi) * 10000000000000000ULL +
           static_cast<u128>(v->value.decimal.mi) * 100000000ULL + v->value.decimal.lo;
}

// 10^38 is the largest power of ten that fits 128 bits, and a higher n would wrap without notice.
// Callers pass digit counts of fractions, which stay well below that.
u128 pow10(unsigned n) noexcept {
    u128 r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Orders two decimals from their magnitudes (digits without the point) in
// an unsigned type wide enough for the integer parts and for the fractions
// scaled to the longer one; pow gives the powers of ten in that type.
template <typename U, typename Pow>
int compareMagnitudes(U mx, U my, const xmlSchemaVal *x, const xmlSchemaVal *y, Pow pow) noexcept {
    // The sign counts only for a nonzero magnitude, so that minus zero equals zero.
    bool xneg = x->value.decimal.sign && mx != 0;
    bool yneg = y->value.decimal.sign && my != 0;
    if (xneg && !yneg) return -1;
    if (!xneg && yneg) return 1;
    // With both values negative the larger magnitude is the smaller value, so each answer below is
    // turned round.
    int order = xneg ? -1 : 1;
    unsigned fx = x->value.decimal.frac, fy = y->value.decimal.frac;
    // Integer parts are compared on their own first, so only the fractions ever need scaling up.
    // Scaling whole numbers to a common fraction length could overflow U.
    U ix = mx / pow(fx), iy = my / pow(fy);
    if (ix != iy) return ix < iy ? -order : order;
    unsigned f = fx > fy ? fx : fy;
    // Both fractions are brought to f digits. For 1.5 and 1.25 the integer parts are both 1 and f
    // is 2, so 5 becomes 50 and 25 stays 25, which makes 1.5 the larger.
    U rx = (mx % pow(fx)) * pow(f - fx), ry = (my % pow(fy)) * pow(f - fy);
    if (rx != ry) return rx < ry ? -order : order;
    return 0;
}

int compareDecimals(const xmlSchemaVal *x, const xmlSchemaVal *y) noexcept {
    // In 64 bits for magnitudes under 10^16 with at most 18 digits after
    // the point (the values facets usually meet): the integer parts and the
    // scaled fractions then stay under 10^18.
    if (x->value.decimal.hi == 0 && y->value.decimal.hi == 0 && x->value.decimal.frac <= 18 &&
        y->value.decimal.frac <= 18) {
        // The index stays within 0 to 18, because the test above bounds both fraction lengths and
        // f - fx and f - fy cannot exceed the longer one.
        static constexpr std::uint64_t kPow10[19] = {
            1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
            100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL,
            10000000000000ULL, 100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
            100000000000000000ULL, 1000000000000000000ULL};
        return compareMagnitudes<std::uint64_t>(
            std::uint64_t{x->value.decimal.mi} * 100000000ULL + x->value.decimal.lo,
            std::uint64_t{y->value.decimal.mi} * 100000000ULL + y->value.decimal.lo, x, y,
            [](unsigned n) { return kPow10[n]; });
    }
    // At most 24 digits each: the integer parts, and the fractions scaled
    // to the longer one, fit 128 bits.
    return compareMagnitudes<u128>(magnitudeOf(x), magnitudeOf(y), x, y, pow10);
}

// ---- Dates ------------------------------------------------------------------------

struct Instant {
    // There is no year 0 in this calendar: stepMonth goes straight from -1 to 1 and back.
    long long year;
    int mon, day, hour, min;
    double sec;
    // Tells a value without a zone from one in zone 0, since tzo is no help in telling them apart.
    // compareDates picks its method by this flag.
    bool tz;
    // Minutes ahead of zone 0, negative when behind; shifting to zone 0 subtracts it.
    int tzo;
};

// Works on a copy, so shifting never touches the caller's value. The signed fields let a day drop
// below 1 while normalised borrows from the month before.
Instant instantOf(const xmlSchemaVal *v) noexcept {
    return {v->value.date.year, static_cast<int>(v->value.date.mon),
            static_cast<int>(v->value.date.day), static_cast<int>(v->value.date.hour),
            static_cast<int>(v->value.date.min), v->value.date.sec,
            v->value.date.tz_flag != 0, v->value.date.tzo};
}

// delta must be 1 or -1: crossing a year's end sets the month to 12 or 1 outright, whatever the
// overshoot. The day is left to the caller, who has to fit it to the new month.
void stepMonth(Instant &d, int delta) noexcept {
    d.mon += delta;
    if (d.mon < 1) {
        d.mon = 12;
        d.year--;
        if (d.year == 0) d.year = -1;
    } else if (d.mon > 12) {
        d.mon = 1;
        d.year++;
        if (d.year == 0) d.year = 1;
    }
}

// Moves a time, date or dateTime to zone 0, less the extra offset in
// seconds (+14 hours reads the value 14 hours earlier).
Instant normalised(int kind, Instant d, double offset) noexcept {
    // The other kinds come back unchanged with their zone offset still set; dayAndTime takes it
    // off later.
    if (kind != XML_SCHEMAS_TIME && kind != XML_SCHEMAS_DATE && kind != XML_SCHEMAS_DATETIME)
        return d;
    // An unshifted value keeps a month or day of 0 and an hour of 24 as they are. dayAndTime copes
    // with both.
    if (d.tzo == 0 && offset == 0) return d;
    // The whole shift goes into the seconds and is then carried upwards. 2024-03-01T00:30:00+01:00
    // gets -3600 seconds, which carries -60 minutes, then -1 hour, then -1 day, and ends as
    // 2024-02-29T23:30:00.
    d.sec -= offset + d.tzo * 60.0;
    // A time has no month or day, but the carry into days needs a real date to work on.
    if (d.mon == 0) d.mon = 1;
    if (d.day == 0) d.day = 1;
    double carry = std::floor(d.sec / 60);
    d.sec -= carry * 60;
    long long minutes = d.min + static_cast<long long>(carry);
    // Division in C++ rounds toward zero, while a borrow must round down: -30 minutes has to give
    // -1 hour and 30 minutes, not 0 hours and -30 minutes. The hours below use the same form with
    // 24.
    long long c = minutes >= 0 ? minutes / 60 : -((-minutes + 59) / 60);
    d.min = static_cast<int>(minutes - c * 60);
    long long hours = d.hour + c;
    c = hours >= 0 ? hours / 24 : -((-hours + 23) / 24);
    d.hour = static_cast<int>(hours - c * 24);
    int length = monthLength(d.mon, static_cast<long>(d.year));
    // The day is cut to the month's length before the carry is added, so that only the shift
    // itself can move the value into another month.
    if (d.day > length) d.day = length;
    d.day += static_cast<int>(c);
    while (d.day < 1) {
        // The step comes before the addition because the borrowed days belong to the earlier
        // month: day 0 of March 2024 becomes day 29 of February.
        stepMonth(d, -1);
        d.day += monthLength(d.mon, static_cast<long>(d.year));
    }
    while (d.day > monthLength(d.mon, static_cast<long>(d.year))) {
        // Here the order is reversed: the days of the month being left come off first, and only
        // then does the month advance.
        d.day -= monthLength(d.mon, static_cast<long>(d.year));
        stepMonth(d, 1);
    }
    // The offset is now part of the other fields. Leaving it set would make dayAndTime subtract it
    // a second time.
    d.tzo = 0;
    return d;
}

// Counts the days before the first of the given month, with January of year 1 at 0. For March 2024
// that is 2023 * 365 + 505 - 20 + 5 + 60 = 738945, and the caller adds the day of the month.
long long dayCount(long long y, int mon) noexcept {
    static const int offsets[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    static const int leapOffsets[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    long long ret;
    // Years before 1 use y + 1 for the leap days and y itself for the years, because year 0 is
    // missing. January of year -1 therefore gives -365, one common year before year 1.
    if (y > 0) ret = (y - 1) * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
    else ret = y * 365 + (y + 1) / 4 - (y + 1) / 100 + (y + 1) / 400;
    // The clamp keeps mon - 1 inside the tables of twelve.
    if (mon < 1) mon = 1;
    if (mon > 12) mon = 12;
    ret += isLeapYear(static_cast<long>(y)) ? leapOffsets[mon - 1] : offsets[mon - 1];
    return ret;
}

// The day number and time of day of an instant in zone 0. A missing month
// or day reads as 1 whether or not the value was shifted to zone 0, so that
// a shifted time and an unshifted one share their reference day; 24:00:00
// is the start of the next day. Kinds that normalisation leaves alone keep
// their zone offset, which is taken off: +01:00 is an hour ahead of zone 0.
void dayAndTime(const Instant &i, long long &day, double &time) noexcept {
    day = dayCount(i.year, i.mon < 1 ? 1 : i.mon) + (i.day < 1 ? 1 : i.day);
    time = i.hour * 3600.0 + i.min * 60.0 - i.tzo * 60.0 + i.sec;
    while (time >= 86400) {
        time -= 86400;
        day++;
    }
    // A gYear at +01:00 starts at -3600 seconds here, which becomes 82800 seconds on the day
    // before.
    while (time < 0) {
        time += 86400;
        day--;
    }
}

// Days decide first. The seconds matter only within one day, which works because dayAndTime has
// brought them into the range from 0 to under 86400.
int compareInstants(const Instant &a, const Instant &b) noexcept {
    long long da, db;
    double ta, tb;
    dayAndTime(a, da, ta);
    dayAndTime(b, db, tb);
    if (da != db) return da < db ? -1 : 1;
    if (ta < tb) return -1;
    if (ta > tb) return 1;
    return 0;
}

// Tells which fields a kind carries: 1 for the year, 2 for the month, 4 for the day and 8 for the
// time of day. The default of 15 serves dateTime, which has them all.
int fieldMask(int kind) noexcept {
    switch (kind) {
    case XML_SCHEMAS_TIME: return 8;
    case XML_SCHEMAS_GDAY: return 4;
    case XML_SCHEMAS_GMONTH: return 2;
    case XML_SCHEMAS_GMONTHDAY: return 6;
    case XML_SCHEMAS_GYEAR: return 1;
    case XML_SCHEMAS_GYEARMONTH: return 3;
    case XML_SCHEMAS_DATE: return 7;
    default: return 15;
    }
}

template <typename T>
int cmp3(T a, T b) noexcept {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Gives -1, 0 or 1 for a settled order, 2 when the order cannot be determined and -2 when a year
// is beyond the limit.
int compareDates(const xmlSchemaVal *x, const xmlSchemaVal *y) noexcept {
    if (std::llabs(x->value.date.year) > kMaxComparableYear ||
        std::llabs(y->value.date.year) > kMaxComparableYear)
        return -2;
    int xk = x->kind, yk = y->kind;
    Instant a = instantOf(x), b = instantOf(y);
    constexpr double k14h = 14 * 3600.0;
    // A value without a zone could lie up to 14 hours either side of its reading in zone 0, so the
    // zoned one must fall outside that whole span to be ordered. Noon on the 5th in zone 0 is
    // before an unzoned noon on the 6th, whose earliest reading is 22:00 on the 5th; against an
    // unzoned midnight starting the 6th the answer is 2.
    if (a.tz != b.tz) {
        bool xZoned = a.tz;
        Instant zoned = xZoned ? normalised(xk, a, 0) : normalised(yk, b, 0);
        int ok = xZoned ? yk : xk;
        const Instant &other = xZoned ? b : a;
        Instant earliest = normalised(ok, other, k14h);
        Instant latest = normalised(ok, other, -k14h);
        int result;
        if (compareInstants(zoned, earliest) < 0) result = -1;
        else if (compareInstants(zoned, latest) > 0) result = 1;
        else result = 2;
        // The result so far reads as zoned against unzoned, so it is turned round when y is the
        // zoned one. The 2 must leave first, as negating it would give -2, the code for values
        // that cannot be compared.
        if (result == 2 || xZoned) return result;
        return -result;
    }
    if (xk == yk) return compareInstants(normalised(xk, a, 0), normalised(yk, b, 0));
    // Different kinds are compared field by field from the year down, until a field differs or
    // only one side has it. The date 2023-05-01 is before the gYear 2024, but against the gYear
    // 2023 the years tie and the month, found only in the date, gives 2.
    int mx = fieldMask(xk), my = fieldMask(yk);
    struct Field {
        int bit;
        int r;
    } fields[] = {
        {1, cmp3<long long>(a.year, b.year)},
        {2, cmp3(a.mon, b.mon)},
        {4, cmp3(a.day, b.day)},
        {8, cmp3(a.hour, b.hour)},
        {8, cmp3(a.min, b.min)},
        {8, cmp3(a.sec, b.sec)},
    };
    for (const Field &f : fields) {
        bool inX = (mx & f.bit) != 0, inY = (my & f.bit) != 0;
        if (inX != inY) return 2;
        if (inX && f.r != 0) return f.r;
    }
    return 0;
}

// ---- Durations ------------------------------------------------------------------------

int compareDurations(const xmlSchemaVal *x, const xmlSchemaVal *y) noexcept {
    // The fewest and most days that a run of 0 to 11 consecutive months can span: one month is 28
    // to 31 days, two months are 59 to 62.
    static const long long fewest[12] = {0, 28, 59, 89, 120, 150, 181, 212, 242, 273, 303, 334};
    static const long long most[12] = {0, 31, 62, 92, 123, 153, 184, 215, 245, 276, 306, 337};
    long long m = static_cast<long long>(x->value.dur.mon) - y->value.dur.mon;
    double s = x->value.dur.sec - y->value.dur.sec;
    long long d = static_cast<long long>(x->value.dur.day) - y->value.dur.day;
    // Converting an infinity or NaN to an integer is undefined, so only finite seconds are folded
    // into days. A difference of 90000 seconds becomes 1 day and 3600 seconds.
    if (std::isfinite(s)) {
        double whole = std::trunc(s / 86400);
        d += static_cast<long long>(whole);
        s -= whole * 86400;
    }
    if (m == 0) {
        if (d > 0) return 1;
        if (d < 0) return -1;
        // NaN fails both tests below and would otherwise come out as equal.
        if (std::isnan(s)) return 1;
        if (s > 0) return 1;
        if (s < 0) return -1;
        return 0;
    }
    // When months, days and seconds all lean the same way, the length of a month does not matter.
    if (m > 0 && d >= 0 && s >= 0) return 1;
    if (m < 0 && d <= 0 && s <= 0) return -1;
    // From here the months favour one side and the rest the other, so the question is whether n
    // months outlast dd days. P1M against P30D gives n = 1 and dd = 30, which lies within 28 to 31
    // and is undecided. P1M is shorter than P32D and longer than P27D.
    long long n = m < 0 ? -m : m;
    long long dd = m > 0 ? -d : d;
    long long years = n / 12;
    if (years > kMaxComparableYear) return -2;
    // The years count one leap day for every four, rounded up for the maximum and one fewer for
    // the minimum. With the leftover months added, 13 months span 365 + 28 = 393 to 366 + 31 = 397
    // days.
    long long maxDays = 365 * years + (years + 3) / 4;
    long long minDays = years > 0 ? maxDays - 1 : 0;
    maxDays += most[n % 12];
    minDays += fewest[n % 12];
    // n and dd were made positive from the side with more months; sign turns the answer back to x
    // against y.
    int sign = m > 0 ? 1 : -1;
    if (dd == minDays && dd == maxDays) return 0;
    if (dd > maxDays) return -sign;
    if (dd < minDays) return sign;
    return 2;
}

// ---- Floating point ----------------------------------------------------------------------

int compareFloating(const xmlSchemaVal *x, const xmlSchemaVal *y) noexcept {
    double a = x->kind == XML_SCHEMAS_FLOAT ? x->value.f : x->value.d;
    double b = y->kind == XML_SCHEMAS_FLOAT ? y->value.f : y->value.d;
    // NaN equals itself and sorts above all other values, infinity included, which the plain
    // comparisons below could not express.
    if (std::isnan(a)) return std::isnan(b) ? 0 : 1;
    if (std::isnan(b)) return -1;
    if (a == b) return 0;
    if (a < b) return -1;
    if (a > b) return 1;
    return 2;
}

// ---- Strings -------------------------------------------------------------------------------

// Reads a string as if normalised by a whitespace mode.
class NormalisedReader {
public:
    // Leading whitespace goes at once, so next only meets runs that follow a character.
    NormalisedReader(const xmlChar *s, int mode) noexcept : p_(s), mode_(mode) {
        if (mode_ == XML_SCHEMA_WHITESPACE_COLLAPSE) skip();
    }
    // The next character, 0 at the end.
    int next() noexcept {
        if (*p_ == 0) return 0;
        if (!isWsp(*p_)) return *p_++;
        if (mode_ == XML_SCHEMA_WHITESPACE_PRESERVE) return *p_++;
        if (mode_ == XML_SCHEMA_WHITESPACE_REPLACE) {
            p_++;
            return 0x20;
        }
        // A run of whitespace yields one space, or nothing if it reaches the end. The reader is
        // left on the character after the run, so " a  b " reads as a, space, b, end.
        skip();
        return *p_ == 0 ? 0 : 0x20;
    }

private:
    void skip() noexcept {
        while (isWsp(*p_)) p_++;
    }
    const xmlChar *p_;
    int mode_;
};

// Modes outside 1 to 3 give -2, and a null string reads as empty.
int compareStrings(const xmlChar *x, int xws, const xmlChar *y, int yws) noexcept {
    if (xws < 1 || xws > 3 || yws < 1 || yws > 3) return -2;
    if (x == nullptr) x = asXml("");
    if (y == nullptr) y = asXml("");
    // Two preserved strings are only told equal or different, with 2 for different. The other
    // modes give an order.
    if (xws == XML_SCHEMA_WHITESPACE_PRESERVE && yws == XML_SCHEMA_WHITESPACE_PRESERVE)
        return std::strcmp(asChars(x), asChars(y)) == 0 ? 0 : 2;
    NormalisedReader rx(x, xws), ry(y, yws);
    for (;;) {
        int a = rx.next(), b = ry.next();
        // The end reads as 0, so a string that is the start of another sorts before it.
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
}

}  // namespace

namespace ostrel2::schemas {

// Dispatches on xkind and demands a matching family in ykind. Only string kinds accept a null
// value, with xstr or ystr standing in for it. The kinds passed must agree with those stored in
// the values, since compareDates and compareFloating read the stored ones.
int compareValuesCore(xmlSchemaValPtr x, const xmlChar *xstr, int xws, xmlSchemaValPtr y,
                      const xmlChar *ystr, int yws, int xkind, int ykind) noexcept {
    if (isDecimalKind(xkind)) {
        if (x == nullptr || y == nullptr || !isDecimalKind(ykind)) return -2;
        return compareDecimals(x, y);
    }
    if (isDateKind(xkind)) {
        if (x == nullptr || y == nullptr || !isDateKind(ykind)) return -2;
        return compareDates(x, y);
    }
    switch (xkind) {
    case XML_SCHEMAS_DURATION:
        if (x == nullptr || y == nullptr || ykind != XML_SCHEMAS_DURATION) return -2;
        return compareDurations(x, y);
    case XML_SCHEMAS_FLOAT:
    case XML_SCHEMAS_DOUBLE:
        if (x == nullptr || y == nullptr ||
            (ykind != XML_SCHEMAS_FLOAT && ykind != XML_SCHEMAS_DOUBLE))
            return -2;
        return compareFloating(x, y);
    case XML_SCHEMAS_BOOLEAN:
        if (x == nullptr || y == nullptr || ykind != XML_SCHEMAS_BOOLEAN) return -2;
        if (x->value.b == y->value.b) return 0;
        return x->value.b ? 1 : -1;
    case XML_SCHEMAS_QNAME:
    case XML_SCHEMAS_NOTATION:
        if (x == nullptr || y == nullptr ||
            (ykind != XML_SCHEMAS_QNAME && ykind != XML_SCHEMAS_NOTATION))
            return -2;
        // Names have no order, so a difference in either the local name or the URI gives 2.
        return xmlStrEqual(x->value.qname.name, y->value.qname.name) &&
                       xmlStrEqual(x->value.qname.uri, y->value.qname.uri)
                   ? 0
                   : 2;
    case XML_SCHEMAS_HEXBINARY:
    case XML_SCHEMAS_BASE64BINARY: {
        if (x == nullptr || y == nullptr || ykind != xkind) return -2;
        // The length decides before the content, so a shorter value always sorts first. Hex and
        // base64 values never reach this point together, even if they encode the same bytes.
        if (x->value.hex.total != y->value.hex.total)
            return x->value.hex.total < y->value.hex.total ? -1 : 1;
        int r = std::strcmp(asChars(x->value.hex.str != nullptr ? x->value.hex.str : asXml("")),
                            asChars(y->value.hex.str != nullptr ? y->value.hex.str : asXml("")));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case XML_SCHEMAS_NMTOKENS:
    case XML_SCHEMAS_IDREFS:
    case XML_SCHEMAS_ENTITIES:
        unimplemented("xmlschemastypes", __LINE__);
        return -2;
    default:
        break;
    }
    if (!isStringKind(xkind)) return -2;
    if (ykind == XML_SCHEMAS_QNAME) {
        unimplemented("xmlschemastypes", __LINE__);
        return -2;
    }
    if (!isStringKind(ykind)) return -2;
    // The typed value wins over the raw text when both are given.
    const xmlChar *xs = x != nullptr ? x->value.str : xstr;
    const xmlChar *ys = y != nullptr ? y->value.str : ystr;
    return compareStrings(xs, xws, ys, yws);
}

}  // namespace ostrel2::schemas

namespace {

// The whitespace mode a kind implies when the caller names none. It affects string kinds only, as
// the other comparisons ignore it.
int modeOfKind(int kind) noexcept {
    if (kind == XML_SCHEMAS_STRING) return XML_SCHEMA_WHITESPACE_PRESERVE;
    if (kind == XML_SCHEMAS_NORMSTRING) return XML_SCHEMA_WHITESPACE_REPLACE;
    return XML_SCHEMA_WHITESPACE_COLLAPSE;
}

// ---- Canonical forms ----------------------------------------------------------------

// printf under the "C" locale: a decimal-comma locale must not change the
// canonical form of a number.
xmlChar *formatC(const char *format, ...) noexcept {
    // Created on the first call and kept for the life of the process. If it cannot be created,
    // formatting goes ahead in the current locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread alone, so other threads keep their locale. The change
    // lasts until undone, which is why the previous one is put back below.
    locale_t previous = loc != nullptr ? uselocale(loc) : nullptr;
    char buf[128];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    if (previous != nullptr) uselocale(previous);
    // The caller owns the copy. Output over 127 characters would have been cut to fit buf.
    return xmlStrdup(asXml(buf));
}

// Starts at the highest nonzero group and pads the groups under it to eight digits, or their zeros
// would vanish: mi 1 and lo 5 must print as 100000005, not 15.
xmlChar *decimalDigits(const xmlSchemaVal *v) noexcept {
    char buf[40];
    if (v->value.decimal.hi != 0)
        std::snprintf(buf, sizeof(buf), "%u%08u%08u", v->value.decimal.hi, v->value.decimal.mi,
                      v->value.decimal.lo);
    else if (v->value.decimal.mi != 0)
        std::snprintf(buf, sizeof(buf), "%u%08u", v->value.decimal.mi, v->value.decimal.lo);
    else
        std::snprintf(buf, sizeof(buf), "%u", v->value.decimal.lo);
    return xmlStrdup(asXml(buf));
}

bool isZeroDecimal(const xmlSchemaVal *v) noexcept {
    return v->value.decimal.total == 1 && v->value.decimal.lo == 0;
}

xmlChar *canonDecimal(const xmlSchemaVal *v) noexcept {
    // Zero leaves early, which also drops a minus sign.
    if (isZeroDecimal(v)) return xmlStrdup(asXml("0.0"));
    xmlChar *digits = decimalDigits(v);
    if (digits == nullptr) return nullptr;
    int length = xmlStrlen(digits);
    int frac = static_cast<int>(v->value.decimal.frac);
    xmlChar *out = xmlStrdup(asXml(v->value.decimal.sign ? "-" : ""));
    if (frac == 0) {
        out = xmlStrcat(out, digits);
        out = xmlStrcat(out, asXml(".0"));
    } else if (length > frac) {
        out = xmlStrncat(out, digits, length - frac);
        out = xmlStrcat(out, asXml("."));
        out = xmlStrcat(out, digits + (length - frac));
    } else {
        out = xmlStrcat(out, asXml("0."));
        // The digits carry no leading zeros, so those between the point and the first digit are
        // put back: 5 with two fraction digits becomes 0.05, while 25 needs none and becomes 0.25.
        for (int i = length; i < frac; i++) out = xmlStrcat(out, asXml("0"));
        out = xmlStrcat(out, digits);
    }
    xmlFree(digits);
    return out;
}

xmlChar *canonInteger(const xmlSchemaVal *v) noexcept {
    if (isZeroDecimal(v)) return xmlStrdup(asXml("0"));
    xmlChar *digits = decimalDigits(v);
    if (digits == nullptr) return nullptr;
    // A positive number needs no sign, so the digit string itself passes to the caller.
    if (!v->value.decimal.sign) return digits;
    xmlChar *out = xmlStrdup(asXml("-"));
    out = xmlStrcat(out, digits);
    xmlFree(digits);
    return out;
}

xmlChar *canonDate(const xmlSchemaVal *v) noexcept {
    int kind = v->kind;
    Instant d = instantOf(v);
    bool zoned = d.tz;
    // Moving zoned values to zone 0 gives equal instants the same text: 2024-03-01T00:30:00+01:00
    // prints as 2024-02-29T23:30:00Z.
    if (zoned) d = normalised(kind, d, 0);
    unsigned mon = static_cast<unsigned>(d.mon), day = static_cast<unsigned>(d.day);
    unsigned hour = static_cast<unsigned>(d.hour), min = static_cast<unsigned>(d.min);
    long year = static_cast<long>(d.year);
    switch (kind) {
    case XML_SCHEMAS_TIME:
        return formatC(zoned ? "%02u:%02u:%02.14gZ" : "%02u:%02u:%02.14g", hour, min, d.sec);
    case XML_SCHEMAS_GDAY: return formatC("---%02u", day);
    case XML_SCHEMAS_GMONTH: return formatC("--%02u", mon);
    case XML_SCHEMAS_GMONTHDAY: return formatC("--%02u-%02u", mon, day);
    case XML_SCHEMAS_GYEAR: return formatC("%04ld", year);
    case XML_SCHEMAS_GYEARMONTH:
        // The width in %04ld counts the minus sign, so the sign is written apart to keep four
        // digits: year -5 in March gives -0005-03.
        if (year < 0) return formatC("-%04ld-%02u", -year, mon);
        return formatC("%04ld-%02u", year, mon);
    case XML_SCHEMAS_DATE:
        return formatC(zoned ? "%04ld-%02u-%02uZ" : "%04ld-%02u-%02u", year, mon, day);
    default:
        return formatC(zoned ? "%04ld-%02u-%02uT%02u:%02u:%02.14gZ"
                             : "%04ld-%02u-%02uT%02u:%02u:%02.14g",
                       year, mon, day, hour, min, d.sec);
    }
}

xmlChar *canonDuration(const xmlSchemaVal *v) noexcept {
    // Widened before taking the absolute value, as the most negative value of a narrower type has
    // no positive counterpart.
    long long mon = std::llabs(static_cast<long long>(v->value.dur.mon));
    unsigned long years = static_cast<unsigned long>(mon / 12);
    unsigned long months = static_cast<unsigned long>(mon % 12);
    double sec = std::fabs(v->value.dur.sec);
    // Whole days move out of the seconds, but days never become months, whose length varies. 90061
    // seconds print as P0Y0M1DT1H1M1S.
    double wholeDays = std::floor(sec / 86400);
    unsigned long days =
        static_cast<unsigned long>(std::llabs(static_cast<long long>(v->value.dur.day))) +
        static_cast<unsigned long>(wholeDays);
    double rest = sec - wholeDays * 86400;
    unsigned long hours = static_cast<unsigned long>(std::floor(rest / 3600));
    rest -= hours * 3600.0;
    unsigned long minutes = static_cast<unsigned long>(std::floor(rest / 60));
    rest -= minutes * 60.0;
    // The parts are printed without signs, so one minus in front stands for the whole duration.
    bool negative = v->value.dur.mon < 0 || v->value.dur.day < 0 || v->value.dur.sec < 0;
    return formatC(negative ? "-P%luY%luM%luDT%luH%luM%.14gS" : "P%luY%luM%luDT%luH%luM%.14gS",
                   years, months, days, hours, minutes, rest);
}

// collapse: 1 collapse, 0 replace.
xmlChar *normalisedCopy(const xmlChar *s, bool collapse) noexcept {
    xmlChar *r = collapse ? xmlSchemaCollapseString(s) : xmlSchemaWhiteSpaceReplace(s);
    // Null from either function is taken to mean that nothing needed changing. Copying the text
    // then gives the caller a string of its own in both cases.
    return r != nullptr ? r : xmlStrdup(s);
}

int canonValue(xmlSchemaValPtr val, xmlChar **out) noexcept {
    int kind = val->kind;
    switch (kind) {
    case XML_SCHEMAS_STRING:
        *out = xmlStrdup(val->value.str != nullptr ? val->value.str : asXml(""));
        break;
    case XML_SCHEMAS_NORMSTRING:
        *out = val->value.str != nullptr ? normalisedCopy(val->value.str, false)
                                         : xmlStrdup(asXml(""));
        break;
    case 16: case 17: case 18: case 20: case 22: case 23: case 24: case 26: case 29: {
        // Unlike the string and normalized string kinds, these fail on null text instead of giving
        // an empty form.
        if (val->value.str == nullptr) return -1;
        *out = normalisedCopy(val->value.str, true);
        break;
    }
    case XML_SCHEMAS_NOTATION:
        if (val->value.qname.name == nullptr) return -1;
        *out = normalisedCopy(val->value.qname.name, true);
        break;
    case XML_SCHEMAS_QNAME:
        if (val->value.qname.uri == nullptr) {
            *out = xmlStrdup(val->value.qname.name != nullptr ? val->value.qname.name
                                                              : asXml(""));
        } else {
            // The namespace goes in braces before the local name, as in {uri}name; without a
            // namespace the name stands alone.
            xmlChar *s = xmlStrdup(asXml("{"));
            s = xmlStrcat(s, val->value.qname.uri);
            s = xmlStrcat(s, asXml("}"));
            s = xmlStrcat(s, val->value.qname.name);
            *out = s;
        }
        break;
    // Needs its own case ahead of the default, where isDecimalKind would send it to canonInteger
    // and its fraction would be lost.
    case XML_SCHEMAS_DECIMAL:
        *out = canonDecimal(val);
        break;
    case XML_SCHEMAS_DURATION:
        *out = canonDuration(val);
        break;
    // One digit before the point and fourteen after it, so 1.5 prints as 1.50000000000000e+00.
    case XML_SCHEMAS_FLOAT:
        *out = formatC("%01.14e", static_cast<double>(val->value.f));
        break;
    case XML_SCHEMAS_DOUBLE:
        *out = formatC("%01.14e", val->value.d);
        break;
    case XML_SCHEMAS_BOOLEAN:
        *out = xmlStrdup(asXml(val->value.b ? "true" : "false"));
        break;
    case XML_SCHEMAS_HEXBINARY:
    case XML_SCHEMAS_BASE64BINARY:
        *out = xmlStrdup(val->value.hex.str != nullptr ? val->value.hex.str : asXml(""));
        break;
    default:
        if (isDecimalKind(kind)) {
            *out = canonInteger(val);
        } else if (isDateKind(kind)) {
            *out = canonDate(val);
        } else {
            *out = xmlStrdup(asXml("???"));
            return *out == nullptr ? -1 : 1;
        }
        break;
    }
    // A null string here means an allocation failed.
    return *out == nullptr ? -1 : 0;
}

}  // namespace

extern "C" {

int xmlSchemaCompareValues(xmlSchemaValPtr x, xmlSchemaValPtr y) {
    if (x == nullptr || y == nullptr) return -2;
    return compareValuesCore(x, nullptr, modeOfKind(x->kind), y, nullptr, modeOfKind(y->kind),
                             x->kind, y->kind);
}

// Uses the caller's modes in place of those the kinds imply. For string kinds compareStrings
// checks their range; other kinds ignore them.
int xmlSchemaCompareValuesWhtsp(xmlSchemaValPtr x, xmlSchemaWhitespaceMode xws,
                                xmlSchemaValPtr y, xmlSchemaWhitespaceMode yws) {
    if (x == nullptr || y == nullptr) return -2;
    return compareValuesCore(x, nullptr, xws, y, nullptr, yws, x->kind, y->kind);
}

// On success the caller owns the string and must free it, also when the result is 1. On failure
// retValue is set to null, unless an argument was null.
int xmlSchemaGetCanonValue(xmlSchemaValPtr val, const xmlChar **retValue) {
    if (val == nullptr || retValue == nullptr) return -1;
    xmlChar *out = nullptr;
    int ret = canonValue(val, &out);
    if (ret < 0) {
        if (out != nullptr) xmlFree(out);
        *retValue = nullptr;
        return -1;
    }
    *retValue = out;
    return ret;
}

int xmlSchemaGetCanonValueWhtsp(xmlSchemaValPtr val, const xmlChar **retValue,
                                xmlSchemaWhitespaceMode ws) {
    if (val == nullptr || retValue == nullptr) return -1;
    if (ws < XML_SCHEMA_WHITESPACE_PRESERVE || ws > XML_SCHEMA_WHITESPACE_COLLAPSE) return -1;
    *retValue = nullptr;
    // The mode matters only for these two kinds; the rest have a single canonical form.
    if (val->kind != XML_SCHEMAS_STRING && val->kind != XML_SCHEMAS_NORMSTRING)
        return xmlSchemaGetCanonValue(val, retValue);
    const xmlChar *s = val->value.str;
    xmlChar *out;
    if (s == nullptr) out = xmlStrdup(asXml(""));
    else if (ws == XML_SCHEMA_WHITESPACE_COLLAPSE) out = normalisedCopy(s, true);
    else if (ws == XML_SCHEMA_WHITESPACE_REPLACE || val->kind == XML_SCHEMAS_NORMSTRING)
        out = normalisedCopy(s, false);
    else out = xmlStrdup(s);
    if (out == nullptr) return -1;
    *retValue = out;
    return 0;
}

}  // extern "C"
