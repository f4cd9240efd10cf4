// Conversions between XPath values, the string-to-number scanner and the
// number formatter. Neither the scanner nor the formatter consults the
// process locale: XPath numbers always use "." as decimal point.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "xpath/xpath_internal.h"

namespace {

using ostrel2::xpath::unimplemented;

// At most this many significant fraction digits are read.
constexpr int kMaxFractionDigits = 20;
// Checked before a digit is added, so the exponent can pass it once: 999999 may still grow to
// 9999999, which fits an int. Further digits are read but ignored.
constexpr int kMaxExponent = 1000000;

const xmlChar kEmpty[] = "";
// The same value as xmlXPathNAN, also before the library initialises.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(xmlChar c) { return c >= '0' && c <= '9'; }

// Writes the XPath text of x into out (at least 100 bytes), NUL-terminated.
void formatNumber(double x, char *out) {
    // Infinities and NaN are dealt with first, because the integer branch below casts to long,
    // which is undefined for them.
    if (std::isinf(x)) {
        std::strcpy(out, x > 0 ? "Infinity" : "-Infinity");
        return;
    }
    if (std::isnan(x)) {
        std::strcpy(out, "NaN");
        return;
    }
    // Negative zero compares equal to 0 and so also prints without a sign.
    if (x == 0) {
        std::strcpy(out, "0");
        return;
    }
    // Both bounds are exclusive, so the cast and the negation stay in range even where long has 32
    // bits. 2147483647 itself misses this branch and comes out as 2.147483647e+09.
    if (x > -2147483648.0 && x < 2147483647.0 && x == std::trunc(x)) {
        // Digits by hand: the library's integer to_chars would export its
        // digit table as a unique symbol.
        char work[30];
        char *p = work + sizeof(work) - 1;
        *p = 0;
        long v = static_cast<long>(x);
        bool negative = v < 0;
        unsigned long u = negative ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
        // Digits appear lowest first, so the text is built backwards from the end of the buffer.
        // For -120 the loop writes 0, 2 and 1, and the sign goes in front last.
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) *--p = '-';
        std::strcpy(out, p);
        return;
    }
    // 15 significant digits, in exponent form outside [1e-5, 1e9].
    char work[28];
    double magnitude = std::fabs(x);
    std::to_chars_result r;
    if (magnitude > 1e9 || magnitude < 1e-5) {
        // One digit before the point and 14 after it make 15. The size passed is one short of the
        // buffer to keep room for the terminator.
        r = std::to_chars(work, work + sizeof(work) - 1, x, std::chars_format::scientific, 14);
    } else {
        // The truncated logarithm tells how many digits stand before the point. For 12345.678 p is
        // 4, so 10 fraction digits are asked for; for 0.05 p is -1, which gives 16.
        int p = static_cast<int>(std::log10(magnitude));
        int precision = p > 0 ? 14 - p : 15 - p;
        r = std::to_chars(work, work + sizeof(work) - 1, x, std::chars_format::fixed, precision);
    }
    if (r.ec != std::errc()) {
        std::strcpy(out, "NaN");
        return;
    }
    *r.ptr = 0;
    // Trailing zeros of the fraction go, and the point with them when no
    // fraction digit is left; an exponent stays as it is.
    char *exponent = std::strchr(work, 'e');
    // The trimming stops in front of an exponent: 3000000000 is first written as
    // 3.00000000000000e+09, and the exponent then moves left to give 3e+09.
    char *mantissaEnd = exponent != nullptr ? exponent : r.ptr;
    if (std::memchr(work, '.', static_cast<size_t>(mantissaEnd - work)) != nullptr) {
        char *end = mantissaEnd;
        while (end > work && end[-1] == '0') end--;
        if (end > work && end[-1] == '.') end--;
        // Source and target can overlap, hence memmove; the extra byte carries the terminator
        // along.
        std::memmove(end, mantissaEnd, std::strlen(mantissaEnd) + 1);
    }
    std::strcpy(out, work);
}

xmlChar *copyOfEmpty() { return xmlStrdup(kEmpty); }

}  // namespace

namespace ostrel2::xpath {

// Reports and returns, so each caller must still supply a fallback value.
void unimplemented(int line) {
    xmlGenericError(xmlGenericErrorContext, "Unimplemented block at %s:%d\n", "xpath", line);
}

// Consumes obj: a string is returned as it is, while another type is recycled and replaced. The
// caller must use only the returned object afterwards.
xmlXPathObjectPtr cachedConvertString(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj) {
    if (obj == nullptr) return cachedString(ctxt, kEmpty);
    xmlChar *res = nullptr;
    switch (obj->type) {
    case XPATH_STRING: return obj;
    case XPATH_NODESET:
    case XPATH_XSLT_TREE:
    case XPATH_BOOLEAN:
    case XPATH_NUMBER: res = xmlXPathCastToString(obj); break;
    case XPATH_USERS: unimplemented(__LINE__); break;
    default: break;
    }
    // The text was made from obj, so obj can be recycled only now.
    recycleObject(ctxt, obj);
    // Covers a failed conversion as well as the types that have none.
    if (res == nullptr) return cachedString(ctxt, kEmpty);
    return cachedWrapString(ctxt, res);
}

xmlXPathObjectPtr cachedConvertNumber(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj) {
    // A missing object counts as 0 here, while xmlXPathCastToNumber gives NaN for null.
    if (obj == nullptr) return cachedFloat(ctxt, 0.0);
    if (obj->type == XPATH_NUMBER) return obj;
    // The value is read out before the object that holds it is recycled.
    double value = xmlXPathCastToNumber(obj);
    recycleObject(ctxt, obj);
    return cachedFloat(ctxt, value);
}

xmlXPathObjectPtr cachedConvertBoolean(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj) {
    if (obj == nullptr) return cachedBoolean(ctxt, 0);
    if (obj->type == XPATH_BOOLEAN) return obj;
    int value = xmlXPathCastToBoolean(obj);
    recycleObject(ctxt, obj);
    return cachedBoolean(ctxt, value);
}

}  // namespace ostrel2::xpath

extern "C" {

// ---- The scanner ------------------------------------------------------------

// The whole string must be one number, blanks around it allowed.
double xmlXPathStringEvalNumber(const xmlChar *str) {
    // A null string gives 0, not NaN; callers that want NaN test for null first.
    if (str == nullptr) return 0;
    const xmlChar *cur = str;
    while (isBlank(*cur)) cur++;
    bool negative = false;
    if (*cur == '-') {
        negative = true;
        cur++;
    }
    // Only a minus may come first, directly before the number, so "+5" and "- 5" are both NaN.
    if (*cur != '.' && !isDigit(*cur)) return kNaN;
    double value = 0;
    bool integerDigits = false;
    while (isDigit(*cur)) {
        value = value * 10 + (*cur - '0');
        integerDigits = true;
        cur++;
    }
    if (*cur == '.') {
        cur++;
        // A point needs a digit on at least one side: "1." is 1 and ".5" is 0.5, but "." alone is
        // NaN.
        if (!integerDigits && !isDigit(*cur)) return kNaN;
        int taken = 0;
        double fraction = 0;
        // Leading zeros raise the limit along with the count, so they don't use up the significant
        // digits. For "0.0005" taken is 3 and the limit 23; the 5 makes taken 4, and 5 / 10^4 is
        // added.
        while (*cur == '0') {
            taken++;
            cur++;
        }
        int limit = taken + kMaxFractionDigits;
        while (isDigit(*cur) && taken < limit) {
            fraction = fraction * 10 + (*cur - '0');
            taken++;
            cur++;
        }
        // Digits past the limit are skipped next, so they are dropped without making the string
        // invalid.
        value += fraction / std::pow(10.0, taken);
        while (isDigit(*cur)) cur++;
    }
    int exponent = 0;
    bool negativeExponent = false;
    // An exponent is accepted too: "1.5e2" gives 150. Without digits after the letter it stays 0.
    if (*cur == 'e' || *cur == 'E') {
        cur++;
        if (*cur == '-') {
            negativeExponent = true;
            cur++;
        } else if (*cur == '+') {
            cur++;
        }
        while (isDigit(*cur)) {
            if (exponent < kMaxExponent) exponent = exponent * 10 + (*cur - '0');
            cur++;
        }
    }
    while (isBlank(*cur)) cur++;
    // Leftover text spoils the whole number: "12px" is NaN, not 12.
    if (*cur != 0) return kNaN;
    if (negative) value = -value;
    if (negativeExponent) exponent = -exponent;
    return value * std::pow(10.0, exponent);
}

// ---- To string --------------------------------------------------------------

xmlChar *xmlXPathCastBooleanToString(int val) {
    return xmlStrdup(reinterpret_cast<const xmlChar *>(val ? "true" : "false"));
}

xmlChar *xmlXPathCastNumberToString(double val) {
    char buf[100];
    // The buffer size meets formatNumber's demand for at least 100 bytes.
    formatNumber(val, buf);
    return xmlStrdup(reinterpret_cast<const xmlChar *>(buf));
}

// The caller owns the returned string and frees it with xmlFree.
xmlChar *xmlXPathCastNodeToString(xmlNodePtr node) {
    xmlChar *ret = xmlNodeGetContent(node);
    if (ret == nullptr) ret = copyOfEmpty();
    return ret;
}

xmlChar *xmlXPathCastNodeSetToString(xmlNodeSetPtr ns) {
    if (ns == nullptr || ns->count == 0 || ns->nodes == nullptr) return copyOfEmpty();
    // The string value of a set is that of its first node in document order. The sort works on the
    // caller's set in place, so its order may change.
    if (ns->count > 1) xmlXPathNodeSetSort(ns);
    return xmlXPathCastNodeToString(ns->nodes[0]);
}

xmlChar *xmlXPathCastToString(xmlXPathObjectPtr val) {
    if (val == nullptr) return copyOfEmpty();
    switch (val->type) {
    case XPATH_UNDEFINED: return copyOfEmpty();
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: return xmlXPathCastNodeSetToString(val->nodeSet);
    case XPATH_STRING: return xmlStrdup(val->stringValue);
    case XPATH_BOOLEAN: return xmlXPathCastBooleanToString(val->boolValue);
    case XPATH_NUMBER: return xmlXPathCastNumberToString(val->numberValue);
    case XPATH_USERS: unimplemented(__LINE__); return copyOfEmpty();
    // An unknown type gives null rather than a string, so callers must test the result.
    default: return nullptr;
    }
}

// Counterpart of cachedConvertString without a context: it consumes val in the same way, but frees
// it instead of recycling it.
xmlXPathObjectPtr xmlXPathConvertString(xmlXPathObjectPtr val) {
    if (val == nullptr) return xmlXPathNewCString("");
    xmlChar *res = nullptr;
    switch (val->type) {
    case XPATH_STRING: return val;
    case XPATH_NODESET:
    case XPATH_XSLT_TREE:
    case XPATH_BOOLEAN:
    case XPATH_NUMBER: res = xmlXPathCastToString(val); break;
    case XPATH_USERS: unimplemented(__LINE__); break;
    default: break;
    }
    xmlXPathFreeObject(val);
    if (res == nullptr) return xmlXPathNewCString("");
    return xmlXPathWrapString(res);
}

// ---- To number --------------------------------------------------------------

double xmlXPathCastBooleanToNumber(int val) { return val ? 1.0 : 0.0; }

double xmlXPathCastStringToNumber(const xmlChar *val) { return xmlXPathStringEvalNumber(val); }

double xmlXPathCastNodeToNumber(xmlNodePtr node) {
    // A missing node is tested here because the string path would turn it into text first.
    if (node == nullptr) return kNaN;
    xmlChar *str = xmlXPathCastNodeToString(node);
    if (str == nullptr) return kNaN;
    double ret = xmlXPathStringEvalNumber(str);
    xmlFree(str);
    return ret;
}

double xmlXPathCastNodeSetToNumber(xmlNodeSetPtr ns) {
    if (ns == nullptr) return kNaN;
    xmlChar *str = xmlXPathCastNodeSetToString(ns);
    // Null here means the text could not be made; a null set has already been answered with NaN.
    if (str == nullptr) return 0;
    double ret = xmlXPathStringEvalNumber(str);
    xmlFree(str);
    return ret;
}

double xmlXPathCastToNumber(xmlXPathObjectPtr val) {
    if (val == nullptr) return kNaN;
    switch (val->type) {
    case XPATH_UNDEFINED: return kNaN;
    case XPATH_NODESET:
    case XPATH_XSLT_TREE:
        // A set that was never allocated gives NaN without building a string.
        if (val->nodeSet == nullptr) return kNaN;
        return xmlXPathCastNodeSetToNumber(val->nodeSet);
    case XPATH_STRING: return xmlXPathCastStringToNumber(val->stringValue);
    case XPATH_NUMBER: return val->numberValue;
    case XPATH_BOOLEAN: return xmlXPathCastBooleanToNumber(val->boolValue);
    case XPATH_USERS: unimplemented(__LINE__); return kNaN;
    default: return 0;
    }
}

xmlXPathObjectPtr xmlXPathConvertNumber(xmlXPathObjectPtr val) {
    if (val == nullptr) return xmlXPathNewFloat(0.0);
    if (val->type == XPATH_NUMBER) return val;
    // The new object is built from val, so val is freed only after this.
    xmlXPathObjectPtr ret = xmlXPathNewFloat(xmlXPathCastToNumber(val));
    xmlXPathFreeObject(val);
    return ret;
}

// ---- To boolean -------------------------------------------------------------

int xmlXPathCastNumberToBoolean(double val) { return (std::isnan(val) || val == 0.0) ? 0 : 1; }

int xmlXPathCastStringToBoolean(const xmlChar *val) {
    // Only emptiness counts, so the texts "0" and "false" are both true.
    return (val != nullptr && val[0] != 0) ? 1 : 0;
}

int xmlXPathCastNodeSetToBoolean(xmlNodeSetPtr ns) {
    // The nodes' content plays no part: one node is enough, even with no text in it.
    return (ns != nullptr && ns->count > 0) ? 1 : 0;
}

int xmlXPathCastToBoolean(xmlXPathObjectPtr val) {
    if (val == nullptr) return 0;
    switch (val->type) {
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: return xmlXPathCastNodeSetToBoolean(val->nodeSet);
    case XPATH_STRING: return xmlXPathCastStringToBoolean(val->stringValue);
    case XPATH_NUMBER: return xmlXPathCastNumberToBoolean(val->numberValue);
    // Passed on as stored, while the other types are reduced to 0 or 1.
    case XPATH_BOOLEAN: return val->boolValue;
    case XPATH_USERS: unimplemented(__LINE__); return 0;
    default: return 0;
    }
}

// Consumes val unless it is already a boolean, in which case the same object comes back.
xmlXPathObjectPtr xmlXPathConvertBoolean(xmlXPathObjectPtr val) {
    if (val == nullptr) return xmlXPathNewBoolean(0);
    if (val->type == XPATH_BOOLEAN) return val;
    xmlXPathObjectPtr ret = xmlXPathNewBoolean(xmlXPathCastToBoolean(val));
    xmlXPathFreeObject(val);
    return ret;
}

}  // extern "C"
