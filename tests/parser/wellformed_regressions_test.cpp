// Faults first shown by the differential test against expat: documents on
// which the parser's verdict or its events were wrong, each pinned with the
// exact events and reports it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/grammar_recorder.h"

using grammartest::ParseOptions;
using grammartest::parse;

namespace {

struct DocCase {
    const char *what;
    std::string doc;
    int ret;
    std::vector<std::string> log;
};

void runTable(const std::vector<DocCase> &cases, int options = 0) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ParseOptions opt;
        opt.options = options;
        auto res = parse(c.doc, opt);
        EXPECT_EQ(c.ret, res.ret);
        EXPECT_EQ(c.log, res.log);
    }
}

// XML requires white space between "<!DOCTYPE" and the name; without it
// the declaration is not well-formed, however readable the rest is.
TEST(WellFormedRegressions, DoctypeNeedsSpaceBeforeTheName) {
    runTable({
        {"no space", "<!DOCTYPEr><r/>", -1,
         {"startDocument", "err(1,65,3,Space required after 'DOCTYPE'\\n)", "endDocument"}},
        {"no space before an internal subset", "<!DOCTYPEr [<!ENTITY e 'x'>]><r/>", -1,
         {"startDocument", "err(1,65,3,Space required after 'DOCTYPE'\\n)", "endDocument"}},
        {"a line feed is white space", "<!DOCTYPE\nr><r/>", 0,
         {"startDocument", "start(r)", "end(r)", "endDocument"}},
        {"several blanks", "<!DOCTYPE \t\r\n r SYSTEM 'x.dtd'><r/>", 0,
         {"startDocument", "start(r)", "end(r)", "endDocument"}},
    });
}

// An undeclared entity in a document with an external subset is only a
// validity matter, and in content it reaches the handler as a reference.
// Inside an attribute value it must not: that event would come before the
// start tag and put a reference into the parent element.
TEST(WellFormedRegressions, UndeclaredEntityInAttributeValueIsNoReferenceEvent) {
    const std::string undeclared = "err(1,27,2,Entity 'u' not defined\\n)";
    runTable({
        {"in an attribute value", "<!DOCTYPE r SYSTEM 'x.dtd'><r a='x&u;y'/>", 0,
         {"startDocument", undeclared, "start(r a=xy)", "end(r)", "endDocument"}},
        {"in a nested element's attribute", "<!DOCTYPE r SYSTEM 'x.dtd'><r>t<s b=\"&u;\"/></r>", 0,
         {"startDocument", "start(r)", "text(t)", undeclared, "start(s b=)", "end(s)", "end(r)",
          "endDocument"}},
        {"in content it is reported", "<!DOCTYPE r SYSTEM 'x.dtd'><r a='&u;'>t&u;</r>", 0,
         {"startDocument", undeclared, "start(r a=)", "text(t)", undeclared, "ref(u)", "end(r)",
          "endDocument"}},
    });
}

}  // namespace
