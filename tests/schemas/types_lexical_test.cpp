// The lexical forms of every built-in type: accepted and refused values,
// the values they compute, whitespace handling, and the effects of ID,
// IDREF and ENTITY values on a document.
#include <clocale>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel2/parser.h>

#include "support/alloc_sweep.h"
#include "support/temp_folder.h"
#include "xsd_test_support.h"

namespace {

using namespace xsdtest;

// Feeds literal text to the built-in type validator and checks what comes back: the return code,
// the typed value and the marks left on a document. Most tests share one pattern, in which the
// type is looked up by name, the text goes in with or without a node, and the code is compared,
// where 0 means accepted. Value tests hold the result in an OwnedVal and read its fields directly.
// Document tests parse a small document with a DTD for each test and pass one of its nodes,
// because registration, entity lookup and prefix resolution need one. The last test repeats the
// work with allocations refused.
struct Lexical {
    const char *type;
    const char *value;
    // The rows use 0 for accepted and 1 for refused, except that the IDREFS row "a 1b", whose
    // second item is no name, gives 2.
    int expected;  // result with normalisation
};

// Adds nothing to Xsd. Tests in this group work without a document, so they pass a null node.
class XsdLexical : public Xsd {};

// Rows sit on both sides of each limit. Duration months must fit a signed 32-bit number: 178956970
// years are 2147483640 months, so 7 more months reach 2147483647 and pass, while 8 more overflow.
// Days have the same limit after hours are carried, so 2147483647 days pass, but adding 24 hours
// makes one day too many. For the leap day, 2000 passes because it divides by 400 and 1900 does
// not. A gYear of "2004-05:00" is a year with a zone, not a year and month.
TEST_F(XsdLexical, AcceptsAndRefusesPerType) {
    // Decimals hold at most 24 digits. Leading zeros are not counted, so a long run of zeros
    // before a 1 passes, but trailing fraction zeros are, so 1 followed by 24 of them fails.
    // Base64 rows check the unused bits before the padding, which must be zero: in "QQ==" the
    // second letter is 16, binary 010000, and its low four bits are clear, while R is 17 and
    // leaves a bit set. "QUI=" and "QUJ=" do the same with the low two bits of 8 and 9.
    const Lexical rows[] = {
        // string family
        {"string", "  any\ttext ", 0}, {"normalizedString", "a\tb", 0}, {"token", " a  b ", 0},
        {"anySimpleType", "x", 0}, {"anyType", "<x/>", 0},
        // decimal
        {"decimal", " -012.340 ", 0}, {"decimal", "0.", 0}, {"decimal", ".5", 0},
        {"decimal", "+7", 0}, {"decimal", "123456789012345678901234", 0},
        {"decimal", "1234567890123456789012345", 1}, {"decimal", "1.000000000000000000000000", 1},
        {"decimal", "000000000000000000000000001", 0},
        {"decimal", "", 1}, {"decimal", "-", 1}, {"decimal", ".", 1}, {"decimal", "-.", 1},
        {"decimal", "1.2.3", 1}, {"decimal", "1e5", 1}, {"decimal", "1 2", 1},
        // integer family: range ends
        {"integer", "-0", 0}, {"integer", "1.0", 1}, {"integer", "", 1},
        {"byte", "-128", 0}, {"byte", "127", 0}, {"byte", "128", 1}, {"byte", "-129", 1},
        {"unsignedByte", "255", 0}, {"unsignedByte", "256", 1}, {"unsignedByte", "+1", 1},
        {"unsignedByte", "-0", 1}, {"short", "-32768", 0}, {"short", "32768", 1},
        {"unsignedShort", "65535", 0}, {"unsignedShort", "65536", 1},
        {"int", "-2147483648", 0}, {"int", "2147483647", 0}, {"int", "2147483648", 1},
        {"unsignedInt", "4294967295", 0}, {"unsignedInt", "4294967296", 1},
        {"long", "-9223372036854775808", 0}, {"long", "9223372036854775807", 0},
        {"long", "9223372036854775808", 1}, {"long", "-9223372036854775809", 1},
        {"unsignedLong", "18446744073709551615", 0}, {"unsignedLong", "18446744073709551616", 1},
        {"nonPositiveInteger", "0", 0}, {"nonPositiveInteger", "-0", 0},
        {"nonPositiveInteger", "1", 1}, {"negativeInteger", "-1", 0},
        {"negativeInteger", "0", 1}, {"nonNegativeInteger", "-0", 0},
        {"nonNegativeInteger", "-1", 1}, {"positiveInteger", "0", 1},
        {"positiveInteger", "1", 0}, {"integer", "123456789012345678901234", 0},
        {"integer", "1234567890123456789012345", 1},
        // float and double
        {"float", "INF", 0}, {"float", "+INF", 1}, {"float", "-INF", 0}, {"double", "NaN", 0},
        {"double", "nan", 1}, {"float", ".", 1}, {"float", ".5", 0}, {"float", "5.", 0},
        {"double", "-1.5E-3", 0}, {"double", "1e", 1}, {"double", "+-1", 1},
        {"double", "1e400", 0}, {"double", "0x10", 1}, {"double", "1.5 ", 0},
        // boolean
        {"boolean", "true", 0}, {"boolean", " 0 ", 0}, {"boolean", "1", 0},
        {"boolean", "TRUE", 1}, {"boolean", "yes", 1}, {"boolean", "", 1},
        // dates and times
        {"date", "2004-02-29", 0}, {"date", "2003-02-29", 1}, {"date", "2000-02-29", 0},
        {"date", "1900-02-29", 1}, {"date", "0000-01-01", 1}, {"date", "-0001-01-01", 0},
        {"date", "02004-01-01", 1}, {"date", "12004-01-01", 0}, {"date", "204-01-01", 1},
        {"date", "2004-1-01", 1}, {"date", "2004-13-01", 1}, {"date", "2004-04-31", 1},
        {"date", "2004-01-01Z", 0}, {"date", "2004-01-01+14:00", 0},
        {"date", "2004-01-01+14:01", 1}, {"date", "2004-01-01+24:00", 1},
        {"date", "2004-01-01-05:60", 1}, {"gYearMonth", "2004-01-01", 1},
        {"gYearMonth", "2004-01", 0}, {"gYearMonth", "-2004-12Z", 0},
        {"gYear", "2004", 0}, {"gYear", "2004-05:00", 0}, {"gYear", "-2147483647", 0},
        {"gYear", "2147483648", 1}, {"gYear", "21474836470", 1},
        {"gMonth", "--05", 0}, {"gMonth", "--05--", 1}, {"gMonth", "---05", 1},
        {"gMonth", "--13", 1}, {"gMonthDay", "--02-29", 0}, {"gMonthDay", "--02-30", 1},
        {"gMonthDay", "--12-31Z", 0}, {"gDay", "---05", 0}, {"gDay", "---32", 1},
        {"gDay", "---5", 1}, {"time", "24:00:00", 0}, {"time", "24:00:01", 1},
        {"time", "23:59:59.999", 0}, {"time", "23:60:00", 1}, {"time", "12:00:60", 1},
        {"time", "12:00:00.", 1}, {"time", "1:00:00", 1}, {"time", "12:00:00+01:00", 0},
        {"dateTime", "2004-01-01T12:00:00", 0}, {"dateTime", "2004-01-01T24:00:00Z", 0},
        {"dateTime", "2004-01-01T12:00", 1}, {"dateTime", "2004-01-01 12:00:00", 1},
        {"dateTime", "-0001-12-31T23:59:59.5-14:00", 0}, {"date", "2004-01-01T12:00:00", 1},
        // durations
        {"duration", "P1Y2M3DT4H5M6.7S", 0}, {"duration", "-P1D", 0}, {"duration", "PT0S", 0},
        {"duration", "P", 1}, {"duration", "PT", 1}, {"duration", "P1S", 1},
        {"duration", "PT1.5M", 1}, {"duration", "P1.5D", 1}, {"duration", "P1DT", 1},
        {"duration", "P1M1Y", 1}, {"duration", "PT1S1M", 1}, {"duration", "P1YT1H1S", 0},
        {"duration", "PT.5S", 0}, {"duration", "PT1.S", 1}, {"duration", "P-1D", 1},
        {"duration", "1D", 1}, {"duration", "P1DT1HT1M", 1}, {"duration", "P1D ", 0},
        {"duration", "P2147483647D", 0}, {"duration", "P2147483648D", 1},
        {"duration", "P2147483649D", 1}, {"duration", "P99999999999999999999D", 1},
        {"duration", "P178956970Y", 0}, {"duration", "P178956971Y", 1},
        {"duration", "P178956970Y7M", 0}, {"duration", "P178956970Y8M", 1}, {"duration", "P2147483647DT24H", 1},
        {"duration", "PT2147483647S", 0},
        // names
        {"Name", "a:b", 0}, {"Name", "1a", 1}, {"NCName", "a:b", 1}, {"NCName", " ab ", 0},
        {"NMTOKEN", "1a", 0}, {"NMTOKEN", "a b", 1}, {"NMTOKENS", "a b  c", 0},
        {"NMTOKENS", "   ", 1}, {"NMTOKENS", "a ?", 1}, {"IDREFS", "   ", 0},
        {"IDREFS", "a 1b", 2}, {"ID", "a1", 0}, {"ID", "1a", 1}, {"IDREF", "x", 0},
        {"QName", "p:l", 0}, {"QName", "p:", 1}, {"QName", ":l", 1}, {"QName", "a:b:c", 1},
        // language, anyURI, binaries
        {"language", "en-US", 0}, {"language", "x-klingon1", 0}, {"language", "1en", 1},
        {"language", "abcdefghi", 1}, {"language", "en-", 1}, {"language", "", 1},
        {"language", "en-abcdefgh", 0}, {"anyURI", "", 0}, {"anyURI", "http://a/b c", 0},
        {"anyURI", "a b", 0}, {"anyURI", "http://[::1", 1},
        {"hexBinary", "0fab", 0}, {"hexBinary", "0fA", 1}, {"hexBinary", "", 0},
        {"hexBinary", "0g", 1}, {"base64Binary", "QQ==", 0}, {"base64Binary", "QR==", 1},
        {"base64Binary", "QQ=A", 1}, {"base64Binary", "QUI=", 0}, {"base64Binary", "QUJ=", 1},
        {"base64Binary", "QUJD", 0}, {"base64Binary", "QUJ", 1}, {"base64Binary", "Q===", 1},
        {"base64Binary", "QU JD\n", 0}, {"base64Binary", "", 0},
    };
    // Each row is run twice, once asking for the value and once not, and both runs must give the
    // same code, so the verdict cannot depend on whether a value is built.
    for (const Lexical &r : rows) {
        xmlSchemaTypePtr t = type(r.type);
        ASSERT_NE(t, nullptr) << r.type;
        // A non-null marker that is no real address. If the validator returned without writing to
        // v, the null check would fail for a refused row, and for an accepted one the free below
        // would be handed address 1.
        xmlSchemaValPtr v = reinterpret_cast<xmlSchemaValPtr>(1);
        int ret = xmlSchemaValPredefTypeNode(t, X(r.value), &v, nullptr);
        EXPECT_EQ(ret, r.expected) << r.type << " '" << r.value << "'";
        // Nothing is asked of v on success, because accepted text may still have no value:
        // "string" and the list types return 0 and leave null.
        if (ret != 0) {
            EXPECT_EQ(v, nullptr) << r.type << " '" << r.value << "'";
        }
        // Refused rows and types without a value bring null here, so the free has to accept it.
        xmlSchemaFreeValue(v);
        EXPECT_EQ(xmlSchemaValPredefTypeNode(t, X(r.value), nullptr, nullptr), r.expected)
            << r.type << " '" << r.value << "' without value";
    }
}

// This entry point expects text whose whitespace has been dealt with, yet how much stray space it
// tolerates differs by type. Duration takes a space in front but not behind, dateTime takes a
// trailing one and date does not. "P1D " returns 0 through the normalising call in the table above
// and 1 here, so callers cannot swap the two.
TEST_F(XsdLexical, NormalisedEntryPointKeepsWhitespace) {
    const Lexical rows[] = {
        {"float", "-INF ", 1}, {"double", " 1.5 ", 0}, {"decimal", " 1 ", 0},
        {"date", "2004-01-01 ", 1}, {"dateTime", "2004-01-01T00:00:00 ", 0},
        {"duration", " P1D", 0}, {"duration", "P1D ", 1}, {"boolean", " true ", 0},
        {"token", "a  b", 0}, {"language", " en", 1}, {"hexBinary", " 0f ", 0},
    };
    for (const Lexical &r : rows) {
        EXPECT_EQ(xmlSchemaValPredefTypeNodeNoNorm(type(r.type), X(r.value), nullptr, nullptr),
                  r.expected)
            << r.type << " '" << r.value << "'";
    }
}

// Reads the value record's fields directly, which pins the storage layout that comparison and
// canonical output build on. The kind decides which member of the union is valid.
TEST_F(XsdLexical, ComputedValues) {
    OwnedVal d = value("decimal", " -012.340 ");
    ASSERT_TRUE(d);
    // The blanks, the leading zero and the trailing fraction zero are dropped, leaving -12.34.
    // That is kept as the digits 1234 with two of the four after the point, and the sign apart.
    EXPECT_EQ(d->value.decimal.lo, 1234u);
    EXPECT_EQ(d->value.decimal.frac, 2u);
    EXPECT_EQ(d->value.decimal.total, 4u);
    EXPECT_EQ(d->value.decimal.sign, 1u);
    OwnedVal big = value("decimal", "123456789012345678901234");
    // The 24 digits are cut from the right into groups of eight: lo takes 78901234, mi 90123456
    // and hi 12345678.
    EXPECT_EQ(big->value.decimal.hi, 12345678u);
    EXPECT_EQ(big->value.decimal.mi, 90123456u);
    EXPECT_EQ(big->value.decimal.lo, 78901234u);
    EXPECT_EQ(big->value.decimal.total, 24u);
    OwnedVal z = value("decimal", "-0.000");
    // Zero keeps one digit, so total is 1 and not 0, and the minus sign survives.
    EXPECT_EQ(z->value.decimal.total, 1u);
    EXPECT_EQ(z->value.decimal.frac, 0u);
    EXPECT_EQ(z->value.decimal.sign, 1u);
    OwnedVal i = value("int", "0");
    // Integer types store their digits in the decimal member too, but the record carries the kind
    // of the type asked for.
    EXPECT_EQ(i->kind, XML_SCHEMAS_INT);
    EXPECT_EQ(i->value.decimal.total, 1u);

    OwnedVal dt = value("dateTime", "2004-02-29T23:59:30.25-05:30");
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt->value.date.year, 2004);
    EXPECT_EQ(dt->value.date.mon, 2u);
    EXPECT_EQ(dt->value.date.day, 29u);
    // The fields stay as written and are not shifted to UTC: with a zone of -05:30 the hour is
    // still 23 and the day still 29.
    EXPECT_EQ(dt->value.date.hour, 23u);
    EXPECT_EQ(dt->value.date.min, 59u);
    EXPECT_DOUBLE_EQ(dt->value.date.sec, 30.25);
    EXPECT_EQ(dt->value.date.tz_flag, 1u);
    // The zone is kept in minutes with its sign: -(5 * 60 + 30) = -330.
    EXPECT_EQ(dt->value.date.tzo, -330);
    OwnedVal gm = value("gMonth", "--05");
    EXPECT_EQ(gm->value.date.mon, 5u);
    // Tells a value without a zone from one with a zone, which an offset of 0 alone could not do.
    EXPECT_EQ(gm->value.date.tz_flag, 0u);

    OwnedVal du = value("duration", "P1Y2M3DT25H61M6.5S");
    ASSERT_TRUE(du);
    // Years go into months, 1 * 12 + 2 = 14, but months are not turned into days because their
    // length varies.
    EXPECT_EQ(du->value.dur.mon, 14);
    EXPECT_EQ(du->value.dur.day, 4);
    // 25 hours give one day, making 3 + 1 = 4 days, and leave 1 hour. 61 minutes add another hour
    // and 1 minute, so 7200 + 60 + 6.5 = 7266.5 seconds remain.
    EXPECT_DOUBLE_EQ(du->value.dur.sec, 2 * 3600 + 60 + 6.5);
    OwnedVal neg = value("duration", "-P1D");
    // There is no separate sign field for durations; the minus goes into the component itself.
    EXPECT_EQ(neg->value.dur.day, -1);
    OwnedVal maxDays = value("duration", "P2147483647D");
    ASSERT_TRUE(maxDays);
    EXPECT_EQ(maxDays->value.dur.day, 2147483647);

    OwnedVal hex = value("hexBinary", "0fab");
    EXPECT_EQ(S(hex->value.hex.str), "0FAB");
    // total counts decoded bytes, not characters: four hex digits make 2. The text itself is
    // stored in upper case.
    EXPECT_EQ(hex->value.hex.total, 2);
    OwnedVal b64 = value("base64Binary", "QQ==");
    EXPECT_EQ(b64->value.base64.total, 1);
    OwnedVal b64s = value("base64Binary", "QU JD\nQQ==");
    EXPECT_EQ(S(b64s->value.base64.str), "QUJDQQ==");
    // Blanks are removed from the stored text. The first four characters decode to 3 bytes and
    // "QQ==" to 1, which makes 4.
    EXPECT_EQ(b64s->value.base64.total, 4);

    OwnedVal f = value("float", ".5");
    EXPECT_FLOAT_EQ(f->value.f, 0.5f);
    OwnedVal inf = value("double", "-INF");
    // isinf holds for either infinity, so the sign needs its own check.
    EXPECT_TRUE(std::isinf(inf->value.d) && inf->value.d < 0);

    OwnedVal uri = value("anyURI", "a b");
    EXPECT_EQ(S(uri->value.str), "a b");
    OwnedVal name = value("Name", " a:b ");
    EXPECT_EQ(S(name->value.str), "a:b");
    OwnedVal q = value("QName", "p:l");
    // With no node there is nothing to resolve the prefix against, so the whole text stays in name
    // and uri is null. The QName test on a document shows the split form.
    EXPECT_EQ(S(q->value.qname.name), "p:l");
    EXPECT_EQ(q->value.qname.uri, nullptr);

    // Strings get a value only through the entry point for normalised text.
    xmlSchemaValPtr s = nullptr;
    EXPECT_EQ(xmlSchemaValidatePredefinedType(type("string"), X("x"), &s), 0);
    EXPECT_EQ(s, nullptr);
    // s is still null from the call before, so a non-null result can only come from this one. A
    // value made for anyType carries the kind of anySimpleType.
    EXPECT_EQ(xmlSchemaValPredefTypeNodeNoNorm(type("anyType"), X("x"), &s, nullptr), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, XML_SCHEMAS_ANYSIMPLETYPE);
    xmlSchemaFreeValue(s);
    // Lists compute no value.
    s = reinterpret_cast<xmlSchemaValPtr>(1);
    EXPECT_EQ(xmlSchemaValidatePredefinedType(type("NMTOKENS"), X("a b"), &s), 0);
    EXPECT_EQ(s, nullptr);
    // A missing type is reported as -1, apart from the code for refused text.
    EXPECT_EQ(xmlSchemaValidatePredefinedType(nullptr, X("a"), nullptr), -1);
}

// Both helpers return null when the input can be used as it stands, so a caller must go on with
// the original string then and free only a real copy.
TEST_F(XsdLexical, WhitespaceHelpers) {
    struct Row {
        const char *in;
        // Each tab, carriage return or line feed becomes one space and the length is kept, so
        // "\r\n" turns into two spaces. Plain spaces need no change, however many there are.
        const char *replaced;   // nullptr: no copy
        const char *collapsed;  // nullptr: no copy
    } rows[] = {
        {"abc", nullptr, nullptr},       {"a b", nullptr, nullptr},
        {"a\tb", "a b", "a b"},          {" a  b ", nullptr, "a b"},
        {"\r\n", "  ", ""},              {"   ", nullptr, ""},
        {"", nullptr, nullptr},          {"a ", nullptr, "a"},
    };
    for (const Row &r : rows) {
        xmlChar *rep = xmlSchemaWhiteSpaceReplace(X(r.in));
        xmlChar *col = xmlSchemaCollapseString(X(r.in));
        // The second argument of S stands in for null. It keeps "no copy" apart from an empty
        // copy, which is what "\r\n" collapses to.
        EXPECT_EQ(S(rep, "<none>"), r.replaced ? r.replaced : "<none>") << "'" << r.in << "'";
        EXPECT_EQ(S(col, "<none>"), r.collapsed ? r.collapsed : "<none>") << "'" << r.in << "'";
        xmlFree(rep);
        xmlFree(col);
    }
    EXPECT_EQ(xmlSchemaWhiteSpaceReplace(nullptr), nullptr);
    EXPECT_EQ(xmlSchemaCollapseString(nullptr), nullptr);
}

// Numbers read and print the same under a locale whose decimal mark is a
// comma.
class DecimalCommaLocale {
public:
    // Tries locales the system already has, then one it builds itself. If neither works, active_
    // stays false and the test using it is skipped.
    DecimalCommaLocale() {
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        // Copied into a string at once, since a later setlocale call may overwrite the text that
        // the returned pointer refers to.
        saved_ = previous != nullptr ? previous : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            // A name the system lacks gives null and leaves the locale as it was, so the loop can
            // simply try the next.
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                active_ = true;
                return;
            }
        }
        // Built on the spot where the system has none (and can make one).
        if (std::system("command -v localedef >/dev/null 2>&1") == 0) {
            folder_ = ::testing::TempDir() + "ostrel2-xsd-locale";
            // Made once and kept for the next runs.
            std::string cmd = "test -d '" + folder_ + "/de_DE.UTF-8' || { mkdir -p '" + folder_ +
                              "' && localedef -i de_DE -f UTF-8 '" + folder_ +
                              "/de_DE.UTF-8' >/dev/null 2>&1; }";
            if (std::system(cmd.c_str()) == 0) {
                // The C library looks for locale directories under LOCPATH, so this has to be set
                // before the setlocale call that follows.
                setenv("LOCPATH", folder_.c_str(), 1);
                active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            }
        }
    }
    // Only LC_NUMERIC was changed, so only it is put back. As a destructor this also runs when a
    // failed assertion or a skip leaves the test early.
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    std::string folder_;
    bool active_ = false;
};

TEST_F(XsdLexical, NumbersIgnoreTheProgramsLocale) {
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale on this system";
    char probe[16];
    // Proves that the comma is in effect for the C library. Without this the checks below would
    // pass under a locale with a point and show nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
    OwnedVal d = value("double", "1.5");
    ASSERT_TRUE(d);
    // Exact comparison is sound because 1.5 has an exact binary form. A parser that followed the
    // locale would stop at the point and read 1.
    EXPECT_EQ(d->value.d, 1.5);
    EXPECT_EQ(canon(d.get()), "1.50000000000000e+00");
    OwnedVal f = value("float", "-0.25e1");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->value.f, -2.5f);
    EXPECT_EQ(canon(f.get()), "-2.50000000000000e+00");
    OwnedVal t = value("time", "12:00:05.5");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->value.date.sec, 5.5);
    EXPECT_EQ(canon(t.get()), "12:00:5.5");
    OwnedVal du = value("duration", "PT1.25S");
    EXPECT_EQ(canon(du.get()), "P0Y0M0DT0H0M1.25S");
}

// ---- Values that act on a document ---------------------------------------------

class XsdDocument : public Xsd {
protected:
    // The document is parsed anew for each test, so IDs registered and attribute types set by one
    // test are not seen by the next.
    void SetUp() override {
        Xsd::SetUp();
        // The DTD offers one unparsed entity (NDATA), one ordinary text entity and one notation.
        // The four attributes let each check mark its own. No blanks stand between the tags of r
        // and e, so the first child of the root is the element e.
        const char *xml =
            "<!DOCTYPE r [\n"
            "<!NOTATION gif SYSTEM 'image/gif'>\n"
            "<!ENTITY pic SYSTEM 'pic.gif' NDATA gif>\n"
            "<!ENTITY txt 'text'>\n"
            "]>\n"
            "<r xmlns='urn:default' xmlns:p='urn:p' a='x' b='y' c='z' d='w'><e/></r>";
        doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), "doc.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        root = xmlDocGetRootElement(doc);
    }
    // Runs even when the assertion in SetUp has failed, in which case doc still has its initial
    // null.
    void TearDown() override {
        xmlFreeDoc(doc);
        Xsd::TearDown();
    }
    // The validator takes a node pointer, and an attribute is passed by casting it. The tests cast
    // back to xmlAttrPtr to read atype. An attribute that does not exist gives null.
    xmlNodePtr attr(const char *name) {
        return reinterpret_cast<xmlNodePtr>(xmlHasProp(root, X(name)));
    }
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = nullptr;
};

// The order of calls matters: "k1" must belong to attribute a before the duplicate on b can be
// found.
TEST_F(XsdDocument, IdsAndRefsAreRegistered) {
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ID"), X(" k1 "), nullptr, attr("a")), 0);
    EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("a"))->atype, XML_ATTRIBUTE_ID);
    // The ID is stored under its trimmed text: " k1 " went in, and "k1" finds it.
    EXPECT_EQ(xmlGetID(doc, X("k1")), reinterpret_cast<xmlAttrPtr>(attr("a")));
    // Checking the same attribute again does not register it twice.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ID"), X("k1"), nullptr, attr("a")), 0);
    // The same value on another attribute is a duplicate.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ID"), X("k1"), nullptr, attr("b")), 2);
    // A refused duplicate leaves b unmarked.
    EXPECT_NE(reinterpret_cast<xmlAttrPtr>(attr("b"))->atype, XML_ATTRIBUTE_ID);

    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("IDREF"), X("k1"), nullptr, attr("c")), 0);
    EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("c"))->atype, XML_ATTRIBUTE_IDREF);
    EXPECT_NE(xmlGetRefs(doc, X("k1")), nullptr);
    // No attribute has the ID "k2", and the list is still accepted: references are recorded here,
    // not matched against the IDs.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("IDREFS"), X("k1 k2"), nullptr, attr("d")), 0);
    EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("d"))->atype, XML_ATTRIBUTE_IDREFS);
    // Without a node nothing is registered.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ID"), X("k1"), nullptr, nullptr), 0);
}

// The codes tell the causes apart: 4 for a name that is no unparsed entity, 1 for text that is no
// name, and 3 when there is no node and so no document to ask.
TEST_F(XsdDocument, EntitiesNeedAnUnparsedEntityOfTheDocument) {
    testsupport::GenericCapture generic;
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITY"), X("pic"), nullptr, attr("a")), 0);
    EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("a"))->atype, XML_ATTRIBUTE_ENTITY);
    // txt is declared but is a parsed entity, so it gets the same answer as a name that was not
    // declared.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITY"), X("txt"), nullptr, attr("b")), 4);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITY"), X("none"), nullptr, attr("b")), 4);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITY"), X("1bad"), nullptr, attr("b")), 1);
    // The missing node is reported before the text is judged, so even a malformed name gives 3.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITY"), X("1bad"), nullptr, nullptr), 3);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITIES"), X("pic pic"), nullptr, attr("c")), 0);
    EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("c"))->atype, XML_ATTRIBUTE_ENTITIES);
    // In a list, an item that would give 4 by itself makes the whole value 1.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITIES"), X("pic txt"), nullptr, attr("d")), 1);
    // A blank ENTITIES value is refused, unlike the blank IDREFS row in the table of lexical
    // forms.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITIES"), X(" "), nullptr, attr("d")), 1);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITIES"), X("pic"), nullptr, nullptr), 3);
    // Has to come before the request for a value below, which does write a message.
    EXPECT_TRUE(generic.text.empty());
    // An entity name has no value: asking for one says so.
    xmlSchemaValPtr v = reinterpret_cast<xmlSchemaValPtr>(1);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("ENTITY"), X("pic"), &v, attr("a")), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_NE(generic.text.find("Unimplemented block at xmlschemastypes:"), std::string::npos);
}

TEST_F(XsdDocument, QNamesAndNotationsResolveTheirPrefix) {
    // e declares no namespaces itself, so each prefix has to be found on its parent r.
    xmlNodePtr e = root->children;
    xmlSchemaValPtr v = nullptr;
    ASSERT_EQ(xmlSchemaValPredefTypeNode(type("QName"), X("p:l"), &v, e), 0);
    EXPECT_EQ(S(v->value.qname.name), "l");
    EXPECT_EQ(S(v->value.qname.uri), "urn:p");
    // v is reused, and the next call overwrites the pointer, so each value is freed first.
    xmlSchemaFreeValue(v);
    ASSERT_EQ(xmlSchemaValPredefTypeNode(type("QName"), X("l"), &v, e), 0);
    // A name without a prefix takes the default namespace in scope.
    EXPECT_EQ(S(v->value.qname.uri), "urn:default");
    xmlSchemaFreeValue(v);
    // With a node, an unbound prefix makes the value invalid; without one, "p:l" was accepted
    // unresolved.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("QName"), X("q:l"), nullptr, e), 1);

    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("NOTATION"), X("gif"), &v, e), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, XML_SCHEMAS_NOTATION);
    EXPECT_EQ(S(v->value.qname.name), "gif");
    xmlSchemaFreeValue(v);
    // An undeclared notation is refused, whatever the DTD check without a
    // validation context would let through.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("NOTATION"), X("png"), nullptr, e), 1);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("NOTATION"), X("q:gif"), nullptr, e), 1);
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("NOTATION"), X("gif"), nullptr, nullptr), 3);
    // Malformed text gives 3 as well, since the missing node is noticed first.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(type("NOTATION"), X("a:b:c"), nullptr, nullptr), 3);
}

}  // namespace

namespace {

using namespace xsdtest;

// Every allocation refused in turn: values, canonical forms, copies and
// facet checks give a failure or the right answer and leave nothing behind;
// a refusal inside a list check is an internal error, never an invalid
// item.
TEST_F(XsdLexical, AllocationFailuresLeaveNothingBehind) {
    struct Row {
        const char *type;
        const char *value;
    } rows[] = {
        {"decimal", " 12.50 "}, {"dateTime", "2000-01-01T00:00:00+01:00"}, {"duration", "P1DT1.5S"},
        {"double", "1.5"},      {"QName", "a"},                           {"hexBinary", "0fab"},
        {"base64Binary", "QUJD"}, {"token", " a  b "},                    {"anyURI", "a b"},
        {"NMTOKENS", "a b c"},  {"IDREFS", " x y "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        bool done = testsupport::sweepAllocationFailures(
            200,
            [&] {
                xmlSchemaValPtr v = nullptr;
                int ret = xmlSchemaValPredefTypeNode(type(r.type), X(r.value), &v, nullptr);
                // 0 means the refusal did no harm and -1 reports it. The two binary types may also
                // answer 1, which for other types would pass a memory failure off as invalid text.
                EXPECT_TRUE(ret == 0 || ret == -1 || (ret == 1 && (std::strcmp(r.type, "hexBinary") == 0 ||
                                                                  std::strcmp(r.type, "base64Binary") == 0)))
                    << ret;
                // Reached after a failure, but also after success for types that compute no value,
                // such as NMTOKENS.
                if (v == nullptr) return;
                const xmlChar *canon = nullptr;
                // The canonical string belongs to the caller despite its const type, hence the
                // cast to free it. A negative result leaves nothing to free.
                if (xmlSchemaGetCanonValue(v, &canon) >= 0) xmlFree(const_cast<xmlChar *>(canon));
                // The copy may fail and be null, which goes straight to the free.
                xmlSchemaFreeValue(xmlSchemaCopyValue(v));
                (void)xmlSchemaCompareValues(v, v);
                xmlSchemaFacetPtr f = xmlSchemaNewFacet();
                if (f != nullptr) {
                    f->kind = XML_SCHEMA_FACET_ENUMERATION;
                    // The facet only borrows this text. It points at a literal, so freeing the
                    // facet must not free it.
                    f->value = X(r.value);
                    // The facet is used for validation only if its own check succeeded, as that
                    // check may itself meet the refused allocation.
                    if (xmlSchemaCheckFacet(f, type(r.type), nullptr, nullptr) == 0)
                        (void)xmlSchemaValidateFacet(type(r.type), f, X(r.value), v);
                    xmlSchemaFreeFacet(f);
                }
                xmlSchemaFreeValue(v);
            },
            [](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
                // Holds for each run, whether or not an allocation was refused in it.
                EXPECT_EQ(run.live, 0);
            });
        EXPECT_TRUE(done);
    }
}

}  // namespace
