// The line and column counters of an input stop at INT_MAX instead of
// overflowing, in every construct that counts them, pulled and pushed: a
// context's input starts near the cap (its counters are public fields) and
// the document carries more line feeds, or more characters on one line,
// than the room left; the input's counters and the location of a report
// raised after them read INT_MAX.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax2.h>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// A document in which '%' marks where the counted characters go; the
// trailing "x" after the root is a report raised once they are read.
struct CounterCase {
    const char *name;
    const char *text;
    bool columns;  // the marks may be blanks as well, for the column count
};

const CounterCase kCases[] = {
    {"CharacterData", "<doc>a%b%c%d%e%f%g%h%</doc>x", true},
    {"BlankRuns", "<doc>%%%%%%%%<e/>%%%%%%%%</doc>x", true},
    {"NonAsciiText", "<doc>\xC3\xA9%\xC3\xA9%\xC3\xA9%\xC3\xA9%\xC3\xA9%\xC3\xA9%\xC3\xA9%\xC3\xA9%</doc>x",
     true},
    {"Comment", "<doc><!--a%b%c%d%e%f%g%h%--></doc>x", true},
    {"CommentWithHyphens", "<doc><!--a-%b-%c-%d-%e-%f-%g-%h-%--></doc>x", true},
    {"AttributeValue", "<doc a='a%b%c%d%e%f%g%h%'/>x", true},
    {"AttributeValueOnlyBlanks", "<doc a='%%%%%%%%%%'/>x", true},
    {"BlanksInsideTags", "<doc%%%%a='1'%%%%b='2'%%%%/>x", true},
    {"ProcessingInstruction", "<doc><?pi a%b%c%d%e%f%g%h%?></doc>x", true},
    {"CDataSection", "<doc><![CDATA[a%b%c%d%e%f%g%h%]]></doc>x", true},
    {"Prolog", "<?xml version='1.0'?>%%%%%%%%<doc/>x", true},
    {"InternalSubset", "<!DOCTYPE doc [%%%%<!ELEMENT doc ANY>%%%%]><doc/>x", true},
    {"EntityValue", "<!DOCTYPE doc [<!ENTITY e 'a%b%c%d%e%f%g%h%'>]><doc/>x", true},
    // A carriage return before each line feed is dropped; each pair is one
    // line end.
    {"CarriageReturns", "<doc>a\r%b\r%c\r%d\r%e\r%f\r%g\r%h\r%</doc>x", false},
};

constexpr int kRoom = 3;  // fewer than the marks of any case

std::string fill(const char *text, char with) {
    std::string out = text;
    for (char &c : out)
        if (c == '%') c = with;
    return out;
}

// The report of the content after the root, which comes after every mark.
const testsupport::Report *extraContent(const ErrorCapture &errors) {
    return errors.find(XML_FROM_PARSER, XML_ERR_DOCUMENT_END);
}

std::vector<CounterCase> columnCases() {
    std::vector<CounterCase> out;
    for (const CounterCase &c : kCases)
        if (c.columns) out.push_back(c);
    return out;
}

class LineSaturation : public ::testing::TestWithParam<CounterCase> {};
class ColumnSaturation : public ::testing::TestWithParam<CounterCase> {};

void checkPulled(const std::string &doc, bool columns) {
    ErrorCapture errors;
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    ASSERT_NE(ctxt, nullptr);
    if (columns)
        ctxt->input->col = INT_MAX - kRoom;
    else
        ctxt->input->line = INT_MAX - kRoom;
    xmlParseDocument(ctxt);
    ASSERT_NE(ctxt->input, nullptr);
    EXPECT_EQ(columns ? ctxt->input->col : ctxt->input->line, INT_MAX);
    const testsupport::Report *r = extraContent(errors);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(columns ? r->int2 : r->line, INT_MAX);
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
}

void checkPushed(const std::string &doc, bool columns, size_t chunk) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ErrorCapture errors;
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(ctxt, nullptr);
    ASSERT_NE(ctxt->input, nullptr);
    if (columns)
        ctxt->input->col = INT_MAX - kRoom;
    else
        ctxt->input->line = INT_MAX - kRoom;
    for (size_t pos = 0; pos < doc.size(); pos += chunk) {
        size_t n = std::min(chunk, doc.size() - pos);
        xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(n), 0);
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    ASSERT_NE(ctxt->input, nullptr);
    EXPECT_EQ(columns ? ctxt->input->col : ctxt->input->line, INT_MAX);
    const testsupport::Report *r = extraContent(errors);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(columns ? r->int2 : r->line, INT_MAX);
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
}

TEST_P(LineSaturation, Pulled) { checkPulled(fill(GetParam().text, '\n'), false); }

TEST_P(LineSaturation, Pushed) {
    const std::string doc = fill(GetParam().text, '\n');
    for (size_t chunk : {size_t{1}, size_t{7}, doc.size()}) checkPushed(doc, false, chunk);
}

TEST_P(ColumnSaturation, Pulled) { checkPulled(fill(GetParam().text, ' '), true); }

TEST_P(ColumnSaturation, Pushed) {
    const std::string doc = fill(GetParam().text, ' ');
    for (size_t chunk : {size_t{1}, size_t{7}, doc.size()}) checkPushed(doc, true, chunk);
}

INSTANTIATE_TEST_SUITE_P(Constructs, LineSaturation, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Constructs, ColumnSaturation, ::testing::ValuesIn(columnCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The SAX locator reads the saturated counters too.
TEST(CounterSaturationLocator, ReportsTheCap) {
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(ctxt, nullptr);
    ctxt->input->line = INT_MAX - 1;
    const std::string doc = "<doc>\n\n\n\n</doc>";
    xmlParseChunk(ctxt, doc.data(), static_cast<int>(doc.size()), 1);
    EXPECT_EQ(xmlSAX2GetLineNumber(ctxt), INT_MAX);
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
}

}  // namespace
