// Deep open-element stacks meeting end tags: past a few dozen open
// elements the parser answers "is this name open?" from counts instead of a
// scan of the stack. The tree, the reports and the push parse must be the
// same function of the depth on both sides of that point.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/htmlparser.h>
#include <ostrel2/tree.h>

#include "html/html_parse_test_util.h"
#include "support/test_support.h"

namespace {

using htmlparsetest::dumpDoc;
using htmlparsetest::reportLines;
using testsupport::ErrorCapture;

const int kDepths[] = {1, 3, 31, 32, 33, 34, 40, 64, 200, 700};
constexpr int kOptions = HTML_PARSE_HUGE | HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR;

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// d nested div elements around inner: div(div(...(inner))).
std::string nestedDivs(int d, const std::string &inner) {
    if (d == 0) return inner;
    if (inner.empty()) return nestedDivs(d - 1, "div");
    std::string out;
    for (int i = 0; i < d; i++) out += "div(";
    out += inner;
    for (int i = 0; i < d; i++) out += ")";
    return out;
}

struct Expected {
    std::string input;
    std::string tree;
    std::vector<std::string> reports;
};

void check(const Expected &e) {
    ErrorCapture errors;
    xmlDoc *doc = htmlReadMemory(e.input.data(), static_cast<int>(e.input.size()), nullptr,
                                 nullptr, kOptions);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(dumpDoc(doc), e.tree);
    EXPECT_EQ(reportLines(errors), e.reports) << reportLines(errors).size() << " reports";
    xmlFreeDoc(doc);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
        xmlDoc *pushed = htmlparsetest::pushParse(e.input, chunk, kOptions);
        ASSERT_NE(pushed, nullptr);
        EXPECT_EQ(dumpDoc(pushed), e.tree) << "chunk " << chunk;
        xmlFreeDoc(pushed);
    }
}

TEST(HtmlOpenNames, UnmatchedEndTagsUnderDeepStack) {
    for (int d : kDepths) {
        SCOPED_TRACE(d);
        Expected e{repeat("<div>", d) + repeat("</span>", d) + "x", "", {}};
        e.tree = "html(body(" + nestedDivs(d, "\"x\"") + "))";
        // The reporter keeps the first hundred reports of a parse.
        for (int i = 0; i < d && i < 100; i++) e.reports.push_back("76:Unexpected end tag : span\n");
        check(e);
    }
}

// A name opened and closed again is no longer open: its next end tag is
// refused as before.
TEST(HtmlOpenNames, NameClosedAgainIsRefused) {
    for (int d : kDepths) {
        SCOPED_TRACE(d);
        Expected e{repeat("<div>", d) + repeat("<span>a</span></span>", 3), "", {}};
        e.tree = "html(body(" +
                 nestedDivs(d, "span(\"a\"),span(\"a\"),span(\"a\")") + "))";
        for (int i = 0; i < 3; i++) e.reports.push_back("76:Unexpected end tag : span\n");
        check(e);
    }
}

// End tags fold to lower case and close the open elements one by one; after
// them the stack is shallow and the same names are open again.
TEST(HtmlOpenNames, MatchedEndTagsAndReopening) {
    for (int d : kDepths) {
        SCOPED_TRACE(d);
        Expected e{repeat("<div>", d) + repeat("</DIV>", d) + "<div>y</div></div></em>", "", {}};
        e.tree = "html(body(" + nestedDivs(d, "") + ",div(\"y\")))";
        e.reports = {"76:Unexpected end tag : div\n", "76:Unexpected end tag : em\n"};
        check(e);
    }
}

// An open name deep in the stack whose end tag may not close the elements
// above it: a mismatch report, and the tree stays as it is.
TEST(HtmlOpenNames, EndTagOfDeepName) {
    for (int d : kDepths) {
        SCOPED_TRACE(d);
        Expected e{"<em>" + repeat("<div>", d) + "</b></em>z", "", {}};
        e.tree = "html(body(em(" + nestedDivs(d, "\"z\"") + ")))";
        e.reports = {"76:Unexpected end tag : b\n",
                     "76:Opening and ending tag mismatch: em and div\n"};
        check(e);
    }
}

}  // namespace
