// Casts and converts, the number formatter and the string-to-number scanner,
// byte for byte and under a locale whose decimal point is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "tests/xpath/xpath_test_support.h"

using namespace xpathtest;

namespace {

struct Formatted {
    double value;
    const char *text;
};

const Formatted kFormatted[] = {
    {0.5, "0.5"},
    {1.0 / 3.0, "0.333333333333333"},
    {123.456, "123.456"},
    {1e10, "1e+10"},
    {3e9, "3e+09"},
    {1e9, "1000000000"},
    {1e-6, "1e-06"},
    {-2.5, "-2.5"},
    {-0.0, "0"},
    {0.0, "0"},
    {2147483647.0, "2.147483647e+09"},
    {-2147483647.0, "-2147483647"},
    {-2147483648.0, "-2.147483648e+09"},
    {12.0, "12"},
    {1e-5, "0.00001"},
    {123456789.5, "123456789.5"},
    {1.5e300, "1.5e+300"},
    {-1.25e-7, "-1.25e-07"},
    {100.25, "100.25"},
    {0.1 + 0.2, "0.3"},
};

// White space is allowed around a number but not inside it, and a leading plus, hex notation or
// trailing letters give NaN. An e with no digits after it is accepted and ignored, so "1e" is 1,
// and an exponent too large for a double gives infinity.
const struct {
    const char *text;
    double value;  // NAN for no number
} kScanned[] = {
    {" \t12\n ", 12},
    {"+1", NAN},
    {"1 2", NAN},
    {"", NAN},
    {".", NAN},
    {"-", NAN},
    {".5", 0.5},
    {"5.", 5},
    {"1e3", 1000},
    {"1E-2", 0.01},
    {"1e", 1},
    {"1e+2", 100},
    {"-.5", -0.5},
    {"0x10", NAN},
    {"12abc", NAN},
    {"1,5", NAN},
    {"00012.500", 12.5},
    {"1e1000000000", INFINITY},
};

class ConvertTest : public testsupport::MemoryChecked {};

// Shared by the plain run and the run under a comma locale, so both must give the same bytes.
void expectFormatting() {
    for (const Formatted &f : kFormatted) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(str(xmlXPathCastNumberToString(f.value)), f.text);
    }
    EXPECT_EQ(str(xmlXPathCastNumberToString(xmlXPathNAN)), "NaN");
    EXPECT_EQ(str(xmlXPathCastNumberToString(xmlXPathPINF)), "Infinity");
    EXPECT_EQ(str(xmlXPathCastNumberToString(xmlXPathNINF)), "-Infinity");
}

void expectScanning() {
    for (const auto &s : kScanned) {
        SCOPED_TRACE(s.text);
        double v = xmlXPathStringEvalNumber(X(s.text));
        // NaN is equal to nothing, itself included, so those rows need their own test.
        if (std::isnan(s.value))
            EXPECT_TRUE(std::isnan(v)) << v;
        else
            EXPECT_EQ(v, s.value);
    }
    double negZero = xmlXPathStringEvalNumber(X("-0"));
    EXPECT_EQ(negZero, 0);
    // The two zeros compare equal, so the line above accepts either; the sign bit shows that the
    // minus was kept.
    EXPECT_TRUE(std::signbit(negZero));
    // A fraction is read to its first 20 significant digits (after leading
    // zeros); further digits change nothing.
    EXPECT_EQ(xmlXPathStringEvalNumber(X("0.123456789012345678901234567890")),
              xmlXPathStringEvalNumber(X("0.12345678901234567890")));
    EXPECT_EQ(xmlXPathStringEvalNumber(X("0.000123456789012345678909999")),
              xmlXPathStringEvalNumber(X("0.00012345678901234567890")));
    // A null pointer gives 0, whereas the empty string in the table gives NaN.
    EXPECT_EQ(xmlXPathStringEvalNumber(nullptr), 0);
}

TEST_F(ConvertTest, NumberFormattingTable) { expectFormatting(); }

TEST_F(ConvertTest, ScannerEdgeCases) { expectScanning(); }

TEST_F(ConvertTest, LocaleWithACommaChangesNothing) {
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                           "ru_RU.UTF-8", "de_DE", "fr_FR"};
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    const char *found = nullptr;
    for (const char *n : names) {
        if (std::setlocale(LC_ALL, n) != nullptr) {
            found = n;
            break;
        }
    }
    // A refused setlocale changes nothing, so there is no locale to restore before skipping.
    if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Guards the test itself: under a locale that uses a point, the two runs would show nothing.
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    expectFormatting();
    expectScanning();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(ConvertTest, Casts) {
    EXPECT_EQ(str(xmlXPathCastBooleanToString(1)), "true");
    EXPECT_EQ(str(xmlXPathCastBooleanToString(0)), "false");
    EXPECT_EQ(xmlXPathCastBooleanToNumber(1), 1.0);
    EXPECT_EQ(xmlXPathCastNumberToBoolean(-0.0), 0);
    EXPECT_EQ(xmlXPathCastNumberToBoolean(xmlXPathNAN), 0);
    EXPECT_EQ(xmlXPathCastNumberToBoolean(0.1), 1);
    EXPECT_EQ(xmlXPathCastStringToBoolean(X("")), 0);
    // Text is true when it is not empty, so "0" is true although the number 0 is false.
    EXPECT_EQ(xmlXPathCastStringToBoolean(X("0")), 1);
    EXPECT_EQ(xmlXPathCastStringToBoolean(nullptr), 0);
    EXPECT_EQ(xmlXPathCastStringToNumber(X(" 4 ")), 4);

    // A node-set object without a set.
    xmlXPathObjectPtr empty = xmlXPathNewNodeSet(nullptr);
    xmlXPathFreeNodeSet(empty->nodeSet);
    // Cleared because the set has just been freed and xmlXPathFreeObject below would free it
    // again.
    empty->nodeSet = nullptr;
    EXPECT_EQ(xmlXPathCastToBoolean(empty), 0);
    EXPECT_TRUE(std::isnan(xmlXPathCastToNumber(empty)));
    EXPECT_EQ(str(xmlXPathCastToString(empty)), "");
    xmlXPathFreeObject(empty);
    EXPECT_EQ(str(xmlXPathCastToString(nullptr)), "");
    EXPECT_TRUE(std::isnan(xmlXPathCastToNumber(nullptr)));
}

TEST_F(ConvertTest, NodeSetToStringSortsFirst) {
    Doc d("<r><a>7</a><b>x</b></r>");
    xmlNodePtr a = d.root()->children, b = a->next;
    // Built in reverse document order: b, then a. The cast sorts the set in place, so the text
    // comes from a, which holds 7, and the caller finds nodes[0] changed.
    xmlNodeSetPtr s = xmlXPathNodeSetCreate(b);
    xmlXPathNodeSetAdd(s, a);
    EXPECT_EQ(str(xmlXPathCastNodeSetToString(s)), "7");
    EXPECT_EQ(s->nodes[0], a) << "left sorted";
    EXPECT_EQ(xmlXPathCastNodeSetToNumber(s), 7);
    EXPECT_TRUE(std::isnan(xmlXPathCastNodeToNumber(b)));
    EXPECT_TRUE(std::isnan(xmlXPathCastNodeToNumber(nullptr)));
    EXPECT_TRUE(std::isnan(xmlXPathCastNodeSetToNumber(nullptr)));
    EXPECT_EQ(xmlXPathCastNodeSetToBoolean(s), 1);
    xmlXPathFreeNodeSet(s);
}

TEST_F(ConvertTest, ConvertsConsumeTheirInput) {
    xmlXPathObjectPtr s = xmlXPathNewString(X("2.5"));
    // A value that already has the wanted type comes back as the same object. Otherwise the input
    // is freed and a new object returned, so in the chain "2.5", 2.5, true, "true" the last object
    // is the one left to free.
    EXPECT_EQ(xmlXPathConvertString(s), s);
    xmlXPathObjectPtr n = xmlXPathConvertNumber(s);
    EXPECT_EQ(n->type, XPATH_NUMBER);
    EXPECT_EQ(n->numberValue, 2.5);
    EXPECT_EQ(xmlXPathConvertNumber(n), n);
    xmlXPathObjectPtr b = xmlXPathConvertBoolean(n);
    EXPECT_EQ(b->type, XPATH_BOOLEAN);
    EXPECT_EQ(b->boolValue, 1);
    xmlXPathObjectPtr t = xmlXPathConvertString(b);
    EXPECT_STREQ(reinterpret_cast<char *>(t->stringValue), "true");
    xmlXPathFreeObject(t);
    // Null input yields a new object, not null, and it has to be freed like any other.
    for (xmlXPathObjectPtr o : {xmlXPathConvertString(nullptr), xmlXPathConvertNumber(nullptr),
                                xmlXPathConvertBoolean(nullptr)}) {
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(xmlXPathCastToBoolean(o), 0);
        xmlXPathFreeObject(o);
    }
}

}  // namespace
