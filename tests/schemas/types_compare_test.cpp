// Comparison of typed values per kind, and canonical forms byte for byte.
#include <vector>

#include "xsd_test_support.h"

namespace {

using namespace xsdtest;

// Pins down how the schema library compares typed values and writes their canonical forms. Tables
// of lexical forms go through the fixture's helpers, which turn text into values, and each row
// holds the exact result expected. A comparison answers -1, 0 or 1 for an order, 2 for values that
// have no definite order or only differ, and -2 when no comparison could be made. Further tests
// set the whitespace mode of strings by hand, build values directly or change their kind, to reach
// paths that parsed text does not take. Strings handed out by the canonical calls belong to the
// test, which frees them.
struct Pair {
    const char *t1;
    const char *v1;
    const char *t2;
    const char *v2;
    int expected;
};

class XsdCompare : public Xsd {};

// A value without a zone may lie up to 14 hours either side of UTC, so 12:00Z against an unzoned
// 12:00 gives 2. Against 03:00 the next day the earliest reading is 13:00Z, still later than
// 12:00Z, so the order is definite and the result -1.
TEST_F(XsdCompare, OrdersPerKind) {
    // Months have 28 to 31 days, so P1M has no definite order against P30D (2) but exceeds P27D
    // and is below P32D. The largest month count is 178956970 * 12 + 7 = 2147483647, the limit of
    // a signed 32-bit integer. Float 0.1 widens to about 0.1000000015, hence greater than double
    // 0.1.
    const Pair rows[] = {
        // decimals across the family
        {"decimal", "1.0", "decimal", "1", 0}, {"decimal", "0.5", "integer", "1", -1},
        {"decimal", "-0", "decimal", "0", 0}, {"decimal", "-1", "decimal", "-2", 1},
        {"decimal", "-0.5", "decimal", "0", -1}, {"decimal", "0", "decimal", "0.5", -1},
        {"decimal", "10", "decimal", "9.99", 1}, {"decimal", "12.5", "decimal", "12.45", 1},
        {"decimal", "123456789012345678901234", "decimal", "123456789012345678901233", 1},
        {"decimal", "0.00000001", "decimal", "0.0000001", -1},
        // Around the bounds of the 64-bit comparison: 16 digits, 18 after
        // the point, one operand past them.
        {"decimal", "9999999999999999", "decimal", "10000000000000000", -1},
        {"decimal", "10000000000000000", "decimal", "9999999999999999.9", 1},
        {"decimal", "-9999999999999999", "decimal", "-9999999999999998", -1},
        {"decimal", "0.000000000000000001", "decimal", "0", 1},
        {"decimal", "0.000000000000000001", "decimal", "0.0000000000000000009", 1},
        {"decimal", "0.0000000000000000010", "decimal", "0.000000000000000001", 0},
        {"decimal", "1234567.891234567", "decimal", "1234567.89123456", 1},
        {"decimal", "-0.000000000000000001", "decimal", "-0.00000000000000001", 1},
        {"decimal", "12345678.12345678", "decimal", "12345678.123456781", -1},
        {"decimal", "-0.0", "decimal", "0.000", 0},
        {"long", "-9223372036854775808", "integer", "-9223372036854775807", -1},
        {"unsignedByte", "7", "byte", "7", 0},
        // dates
        {"dateTime", "2000-01-01T12:00:00Z", "dateTime", "2000-01-01T12:00:00", 2},
        {"dateTime", "2000-01-01T12:00:00Z", "dateTime", "2000-01-02T03:00:00", -1},
        {"dateTime", "2000-01-02T03:00:00", "dateTime", "2000-01-01T12:00:00Z", 1},
        {"dateTime", "2000-01-01T12:00:00Z", "dateTime", "2000-01-01T13:00:00+01:00", 0},
        {"dateTime", "2000-01-01T00:00:00Z", "dateTime", "1999-12-31T23:59:59Z", 1},
        {"dateTime", "2000-01-01T12:00:00", "dateTime", "2000-01-01T12:00:00.5", -1},
        {"date", "2004-02-29", "date", "2004-03-01", -1},
        {"date", "2000-01-01+14:00", "date", "1999-12-31Z", 1},
        {"time", "11:00:00+01:00", "time", "10:00:00Z", 0},
        {"time", "23:00:00-02:00", "time", "01:00:00Z", 1},
        {"gYear", "2000", "gYearMonth", "2000-01", 2}, {"gYear", "1999", "gYearMonth", "2000-01", -1},
        {"gDay", "---01", "date", "2000-01-01", 2}, {"gMonthDay", "--02-28", "gMonthDay", "--03-01", -1},
        {"gYear", "-0001", "gYear", "0001", -1},
        // zones of the kinds that are not moved to zone 0: +01:00 is earlier
        {"gYear", "2004Z", "gYear", "2004+01:00", 1},
        {"gMonth", "--11-05:30", "gMonth", "--11+01:00", 1}, {"gMonth", "--05", "gMonth", "--05", 0},
        {"dateTime", "2000-01-01T24:00:00", "dateTime", "2000-01-02T00:00:00", 0},
        // durations
        {"duration", "P1M", "duration", "P30D", 2}, {"duration", "P1M", "duration", "P27D", 1},
        {"duration", "P1M", "duration", "P32D", -1}, {"duration", "P1Y", "duration", "P365D", 2},
        {"duration", "P1Y", "duration", "P367D", -1}, {"duration", "P1Y", "duration", "P364D", 1},
        {"duration", "P1D", "duration", "PT24H", 0}, {"duration", "PT1S", "duration", "PT0.5S", 1},
        {"duration", "-P1D", "duration", "P1D", -1}, {"duration", "P1Y", "duration", "P12M", 0},
        {"duration", "P2147483647D", "duration", "-P2147483647D", 1},
        {"duration", "-P2147483647D", "duration", "P2147483647D", -1},
        {"duration", "P178956970Y7M", "duration", "-P178956970Y7M", 1},
        {"duration", "-P178956970Y7M", "duration", "P2147483647D", -1},
        {"duration", "P178956970Y7M", "duration", "P2147483647D", -2},
        // floating point
        {"double", "NaN", "double", "NaN", 0}, {"double", "NaN", "double", "1.0", 1},
        {"double", "1.0", "double", "NaN", -1}, {"double", "-INF", "double", "-1e308", -1},
        {"double", "-INF", "double", "-INF", 0}, {"double", "INF", "float", "INF", 0},
        {"float", "1.5", "double", "1.5", 0}, {"float", "0.1", "double", "0.1", 1},
        {"double", "INF", "double", "1e308", 1},
        // others
        {"boolean", "true", "boolean", "0", 1}, {"boolean", "false", "boolean", "1", -1},
        {"boolean", "1", "boolean", "true", 0}, {"QName", "a", "QName", "a", 0},
        {"QName", "a", "QName", "b", 2}, {"hexBinary", "0F", "hexBinary", "0fab", -1},
        {"hexBinary", "0fab", "hexBinary", "0FAB", 0}, {"hexBinary", "10", "hexBinary", "0F", 1},
        {"base64Binary", "QQ==", "base64Binary", "QUI=", -1},
        {"token", "a b", "NCName", "a", 1}, {"token", "ab", "token", "ac", -1},
        {"token", " a  b ", "token", "a b", 0}, {"anyURI", "a", "token", "a", 0},
        // kinds that do not compare
        {"decimal", "10", "double", "10", -2}, {"date", "2000-01-01", "duration", "P1D", -2},
        {"boolean", "1", "integer", "1", -2}, {"hexBinary", "00", "base64Binary", "AA==", -2},
        {"normalizedString", "a", "decimal", "1", -2}, {"QName", "a", "token", "a", -2},
        {"gYear", "5867442", "gYear", "0001", -2},
    };
    // A failed row does not stop the others, and both operands are printed because the result
    // alone would not tell which row it was.
    for (const Pair &r : rows) {
        EXPECT_EQ(compare(r.t1, r.v1, r.t2, r.v2), r.expected)
            << r.t1 << " " << r.v1 << " vs " << r.t2 << " " << r.v2;
    }
    // Two absent values are not equal to each other: absence is an error, not a value.
    EXPECT_EQ(xmlSchemaCompareValues(nullptr, nullptr), -2);
}

// The mode is given per operand, so the same two values can be equal, ordered or unordered
// depending on how each side is read.
TEST_F(XsdCompare, StringsUnderWhitespaceModes) {
    OwnedVal one(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X("a b"))));
    // Replacing turns this into a space, a, two spaces, b and a space; collapsing turns it into "a
    // b", the exact text of the first value.
    OwnedVal two(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X(" a\t\tb "))));
    // Mode x applies to the first value and y to the second. With both preserved the texts merely
    // differ, which gives 2, while preserve against replace does yield an order. An unknown mode
    // on one side is enough for -2.
    struct Modes {
        xmlSchemaWhitespaceMode x, y;
        int expected;
    } rows[] = {
        {XML_SCHEMA_WHITESPACE_COLLAPSE, XML_SCHEMA_WHITESPACE_COLLAPSE, 0},
        {XML_SCHEMA_WHITESPACE_PRESERVE, XML_SCHEMA_WHITESPACE_PRESERVE, 2},
        {XML_SCHEMA_WHITESPACE_PRESERVE, XML_SCHEMA_WHITESPACE_REPLACE, 1},  // 'a' > ' '
        {XML_SCHEMA_WHITESPACE_PRESERVE, XML_SCHEMA_WHITESPACE_COLLAPSE, 0},
        {XML_SCHEMA_WHITESPACE_UNKNOWN, XML_SCHEMA_WHITESPACE_COLLAPSE, -2},
    };
    for (const Modes &m : rows)
        EXPECT_EQ(xmlSchemaCompareValuesWhtsp(one.get(), m.x, two.get(), m.y), m.expected)
            << m.x << " " << m.y;
    // The modes are valid here, so -2 can only come from the missing first value.
    EXPECT_EQ(xmlSchemaCompareValuesWhtsp(nullptr, XML_SCHEMA_WHITESPACE_COLLAPSE, two.get(),
                                          XML_SCHEMA_WHITESPACE_COLLAPSE),
              -2);
    // A shorter string that is a prefix is the lesser.
    OwnedVal ab(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X("ab"))));
    OwnedVal a(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X("a"))));
    EXPECT_EQ(xmlSchemaCompareValuesWhtsp(a.get(), XML_SCHEMA_WHITESPACE_REPLACE, ab.get(),
                                          XML_SCHEMA_WHITESPACE_REPLACE),
              -1);
}

// Unsupported operands must do two things: return -2 and write a notice to the generic error
// channel. Checking only the code would miss a silent refusal.
TEST_F(XsdCompare, ListValuesAndQNameOperandsSayTheyAreNotHandled) {
    // The capture is set up before the comparisons, since the notices are written while they run.
    testsupport::GenericCapture generic;
    OwnedVal s(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X("a"))));
    OwnedVal q = value("QName", "a");
    EXPECT_EQ(xmlSchemaCompareValues(s.get(), q.get()), -2);
    EXPECT_NE(generic.take().find("Unimplemented block at xmlschemastypes:"), std::string::npos);
    OwnedVal list(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X("a"))));
    // The value is built as a plain string and relabelled as a list kind, which is enough to reach
    // the list branch without parsing a list.
    list->kind = XML_SCHEMAS_NMTOKENS;
    // The same object stands on both sides, so this also shows that identity is no shortcut to 0
    // for a kind that is not handled.
    EXPECT_EQ(xmlSchemaCompareValues(list.get(), list.get()), -2);
    EXPECT_NE(generic.take().find("Unimplemented block"), std::string::npos);
}

struct Canon {
    const char *type;
    const char *value;
    const char *expected;
};

// Canonical text is compared byte for byte, so a change in padding, sign or exponent shows up here
// even if the value stays the same.
TEST_F(XsdCompare, CanonicalForms) {
    // Carries show how the fields are normalized: PT36H61M5.5S becomes 1 day and 12 hours, and 61
    // minutes add 1 hour and 1 minute, giving 1DT13H1M5.5S. Zoned dateTimes move to UTC and may
    // cross a boundary: 2000-12-31T23:59:59-14:00 plus 14 hours is 2001-01-01T13:59:59Z.
    const Canon rows[] = {
        {"decimal", "100000001", "100000001.0"}, {"decimal", "0.05", "0.05"},
        {"decimal", "-0", "0.0"}, {"decimal", "+012.3400", "12.34"},
        {"decimal", "-.5", "-0.5"}, {"decimal", "123456789012345678901234", "123456789012345678901234.0"},
        {"decimal", "1234567890.12345678", "1234567890.12345678"},
        {"decimal", "0.000000000000000000000001", "0.000000000000000000000001"},
        {"integer", "-5", "-5"}, {"long", "0", "0"}, {"integer", "-000", "0"},
        {"unsignedLong", "18446744073709551615", "18446744073709551615"},
        {"integer", "100000000", "100000000"},
        {"duration", "-P1D", "-P0Y0M1DT0H0M0S"}, {"duration", "P1Y14M", "P2Y2M0DT0H0M0S"},
        {"duration", "PT36H61M5.5S", "P0Y0M1DT13H1M5.5S"}, {"duration", "PT0S", "P0Y0M0DT0H0M0S"},
        {"dateTime", "2000-01-01T00:00:00+01:00", "1999-12-31T23:00:00Z"},
        {"dateTime", "2000-02-28T23:30:00-01:00", "2000-02-29T00:30:00Z"},
        {"dateTime", "2000-01-01T05:06:07.5", "2000-01-01T05:06:7.5"},
        {"dateTime", "2000-12-31T23:59:59-14:00", "2001-01-01T13:59:59Z"},
        {"date", "2000-03-01+01:00", "2000-02-29Z"}, {"date", "2000-03-01", "2000-03-01"},
        {"time", "00:30:00+01:00", "23:30:00Z"}, {"time", "05:00:05.5", "05:00:5.5"},
        {"time", "10:00:00Z", "10:00:00Z"},
        {"gDay", "---05", "---05"}, {"gMonth", "--05Z", "--05"}, {"gMonthDay", "--12-31", "--12-31"},
        {"gYear", "2004", "2004"}, {"gYear", "12004", "12004"}, {"gYearMonth", "-0044-03", "-0044-03"},
        {"gYearMonth", "2004-03", "2004-03"},
        {"double", "1.5", "1.50000000000000e+00"}, {"float", "0.1", "1.00000001490116e-01"},
        {"double", "-INF", "-inf"}, {"double", "NaN", "nan"}, {"double", "1e10", "1.00000000000000e+10"},
        {"boolean", "1", "true"}, {"boolean", "false", "false"},
        {"hexBinary", "0fab", "0FAB"}, {"base64Binary", "QU JD", "QUJD"},
        {"token", " a  b ", "a b"}, {"NCName", "abc", "abc"}, {"anyURI", " a  b ", "a b"},
        {"QName", "p:l", "p:l"}, {"normalizedString", "a\tb", "a b"},
    };
    for (const Canon &r : rows)
        EXPECT_EQ(canonOf(r.type, r.value), r.expected) << r.type << " '" << r.value << "'";

    // A QName built with a namespace prints it in braces, unlike the "p:l" row, which keeps its
    // prefix.
    OwnedVal q(xmlSchemaNewQNameValue(xmlStrdup(X("u")), xmlStrdup(X("l"))));
    EXPECT_EQ(canon(q.get()), "{u}l");
    xmlSchemaValPtr any = nullptr;
    // The rest of the test uses the value, so a failure has to stop here.
    ASSERT_EQ(xmlSchemaValPredefTypeNodeNoNorm(type("anySimpleType"), X("x"), &any, nullptr), 0);
    // Ownership is taken at once so that a later failure cannot leak the value; the raw pointer is
    // only borrowed from now on.
    OwnedVal anyOwned(any);
    const xmlChar *out = nullptr;
    // A kind without a canonical form returns 1, distinct from the -1 for errors, and still sets a
    // placeholder string that must be freed.
    EXPECT_EQ(xmlSchemaGetCanonValue(any, &out), 1);
    EXPECT_EQ(S(out), "???");
    xmlFree(const_cast<xmlChar *>(out));
    EXPECT_EQ(xmlSchemaGetCanonValue(nullptr, &out), -1);
}

// The result depends on both the value's kind and the requested mode, so one text is tried under
// two kinds.
TEST_F(XsdCompare, CanonicalFormsOfStringsUnderAMode) {
    OwnedVal s(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X(" a\t b "))));
    OwnedVal n(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X(" a\t b "))));
    // As a normalizedString the tab turns into a space even when the mode says preserve, so that
    // row expects " a  b " where the plain string keeps its tab.
    n->kind = XML_SCHEMAS_NORMSTRING;
    struct Row {
        // Borrowed from the owners above, which outlive the table.
        xmlSchemaVal *v;
        xmlSchemaWhitespaceMode ws;
        const char *expected;
    } rows[] = {
        {s.get(), XML_SCHEMA_WHITESPACE_PRESERVE, " a\t b "},
        {s.get(), XML_SCHEMA_WHITESPACE_REPLACE, " a  b "},
        {s.get(), XML_SCHEMA_WHITESPACE_COLLAPSE, "a b"},
        {n.get(), XML_SCHEMA_WHITESPACE_PRESERVE, " a  b "},
        {n.get(), XML_SCHEMA_WHITESPACE_COLLAPSE, "a b"},
    };
    for (const Row &r : rows) {
        const xmlChar *out = nullptr;
        // On failure the string could be unset, so the test stops before reading it.
        ASSERT_EQ(xmlSchemaGetCanonValueWhtsp(r.v, &out, r.ws), 0);
        EXPECT_EQ(S(out), r.expected);
        xmlFree(const_cast<xmlChar *>(out));
    }
    const xmlChar *out = nullptr;
    // Unlike the fixed modes, an unknown one gives no rule for reading a string, so the call
    // fails.
    EXPECT_EQ(xmlSchemaGetCanonValueWhtsp(s.get(), &out, XML_SCHEMA_WHITESPACE_UNKNOWN), -1);
    OwnedVal d = value("decimal", "1.50");
    // The mode matters to strings only: the decimal still takes its numeric form, and 1.50 loses
    // its trailing zero.
    ASSERT_EQ(xmlSchemaGetCanonValueWhtsp(d.get(), &out, XML_SCHEMA_WHITESPACE_COLLAPSE), 0);
    EXPECT_EQ(S(out), "1.5");
    xmlFree(const_cast<xmlChar *>(out));
}

}  // namespace
