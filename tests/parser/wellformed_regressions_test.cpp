// Faults first shown by the differential test against expat: documents on
// which the parser's verdict or its events were wrong, each pinned with the
// exact events and reports it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/grammar_table.h"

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
    grammartest::runCases(cases, [options](const DocCase &) {
        ParseOptions opt;
        opt.options = options;
        return opt;
    });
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

// The standalone declaration needs white space before it also after an
// encoding declaration that switches nothing (UTF-8).
TEST(WellFormedRegressions, StandaloneNeedsSpaceAfterTheEncoding) {
    const std::string blank = "err(1,65,3,Blank needed here\\n)";
    runTable({
        {"after UTF-8", "<?xml version='1.0' encoding='UTF-8'standalone='no'?><r/>", -1,
         {blank, "endDocument"}},
        {"after Latin-1", "<?xml version='1.0' encoding='ISO-8859-1'standalone='yes'?><r/>", -1,
         {blank, "endDocument"}},
        {"with a blank", "<?xml version='1.0' encoding='UTF-8'\tstandalone='no'?><r/>", 0,
         {"startDocument", "start(r)", "end(r)", "endDocument"}},
        {"encoding last", "<?xml version='1.0' encoding='UTF-8'?><r/>", 0,
         {"startDocument", "start(r)", "end(r)", "endDocument"}},
    });
    // With the declared encoding ignored, the declaration's syntax still
    // counts.
    runTable({{"encoding ignored", "<?xml version='1.0' encoding='UTF-8'standalone='no'?><r/>", -1,
               {blank, "endDocument"}}},
             XML_PARSE_IGNORE_ENC);
}

// A '[' after the DOCTYPE's closing '>' is stray text in the prolog, not an
// internal subset.
TEST(WellFormedRegressions, BracketAfterTheDoctypeIsNoInternalSubset) {
    runTable({
        {"after '>'", "<!DOCTYPE r >[ <!ENTITY e 'x'> ]><r/>", -1,
         {"startDocument", "err(1,4,3,Start tag expected, '<' not found\\n)", "endDocument"}},
        {"after a literal holding '>'", "<!DOCTYPE r SYSTEM 'a>'[<!--in-->]><r/>", 0,
         {"startDocument", "comment(in)", "start(r)", "end(r)", "endDocument"}},
    });
}

// The DOCTYPE names the root element; a namespace-aware parse reports a
// name that is not a QName there, as it does in the tag.
TEST(WellFormedRegressions, DoctypeNameMustBeAQName) {
    runTable({
        {"leading colon", "<!DOCTYPE :r><r/>", 0,
         {"startDocument", "err(3,202,2,Failed to parse QName ':r'\\n)", "start(r)", "end(r)",
          "endDocument"}},
        {"two colons", "<!DOCTYPE a:b:c><r/>", 0,
         {"startDocument", "err(3,202,2,Failed to parse QName 'a:b:c'\\n)", "start(r)", "end(r)",
          "endDocument"}},
        {"trailing colon", "<!DOCTYPE a:><r/>", 0,
         {"startDocument", "err(3,202,2,Failed to parse QName 'a:'\\n)", "start(r)", "end(r)",
          "endDocument"}},
        {"prefixed", "<!DOCTYPE p:r><r/>", 0, {"startDocument", "start(r)", "end(r)", "endDocument"}},
    });
    auto res = parse("<!DOCTYPE :r><r/>", ParseOptions{});
    EXPECT_EQ(1, res.wellFormed);
    EXPECT_EQ(0, res.nsWellFormed);
}

// ELEMENT and ATTLIST declarations name elements and attributes, which
// must be QNames when namespaces are processed.
TEST(WellFormedRegressions, DeclaredNamesMustBeQNames) {
    struct {
        const char *subset;
        const char *bad;  // the name reported, or nullptr
    } cases[] = {
        {"<!ELEMENT a:b:c ANY>", "a:b:c"},
        {"<!ELEMENT :e ANY>", ":e"},
        {"<!ELEMENT p:e ANY>", nullptr},
        {"<!ELEMENT e (a:, (b|c)?)>", "a:"},
        {"<!ELEMENT e (a, (b|c:d:e)?)>", "c:d:e"},
        {"<!ELEMENT e (p:a | (b, q:c)*)+>", nullptr},
        {"<!ELEMENT e (#PCDATA | p:a | :b)*>", ":b"},
        {"<!ATTLIST a: t CDATA 'x'>", "a:"},
        {"<!ATTLIST e :t CDATA 'x'>", ":t"},
        {"<!ATTLIST e t:u:v CDATA 'x'>", "t:u:v"},
        {"<!ATTLIST e xmlns:p CDATA 'urn:p' p:t CDATA 'x' xmlns CDATA 'urn:d'>", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subset);
        auto res = parse(std::string("<!DOCTYPE r [") + c.subset + "]><r/>", ParseOptions{});
        EXPECT_EQ(0, res.ret);
        EXPECT_EQ(1, res.wellFormed);
        std::vector<std::string> expected;
        if (c.bad != nullptr) expected.push_back(std::string("err(3,202,2,Failed to parse QName '") + c.bad + "'\\n)");
        EXPECT_EQ(expected, grammartest::errorsOf(res.log));
        EXPECT_EQ(c.bad == nullptr ? 1 : 0, res.nsWellFormed);
    }
    // Without namespace processing (the older handler) any Name will do.
    ParseOptions sax1;
    sax1.sax1 = true;
    auto res = parse("<!DOCTYPE a:b:c [<!ELEMENT a:b:c ANY><!ATTLIST a:b:c :t CDATA 'x'>]><r/>", sax1);
    EXPECT_EQ(0, res.ret);
    EXPECT_TRUE(grammartest::errorsOf(res.log).empty());
}

// Bytes at the end of a UTF-16 document that make no character (half a
// code unit, a high surrogate without its pair) belong to the document, so
// it is not well-formed; before, the decoder kept them back unreported.
TEST(WellFormedRegressions, TruncatedCharacterAtTheEndOfUtf16) {
    const std::string truncated = "err(1,81,3,Truncated character at the end of the input\\n)";
    const std::vector<std::string> bad = {"startDocument", "start(r)", "end(r)", truncated, "endDocument"};
    const std::vector<std::string> good = {"startDocument", "start(r)", "end(r)", "endDocument"};
    runTable({
        {"odd byte, little-endian", std::string("\xFF\xFE<\0r\0/\0>\0x", 11), -1, bad},
        {"odd byte after a line feed", std::string("\xFF\xFE<\0r\0/\0>\0\n\0\n", 13), -1, bad},
        {"high surrogate, big-endian", std::string("\xFE\xFF\0<\0r\0/\0>\xD8\x3D", 12), -1, bad},
        {"complete", std::string("\xFF\xFE<\0r\0/\0>\0\n\0", 12), 0, good},
        {"surrogate pair in a comment",
         std::string("\xFE\xFF\0<\0r\0/\0>\0<\0!\0-\0-\xD8\x3D\xDE\x00\0-\0-\0>", 28), 0,
         {"startDocument", "start(r)", "end(r)", "comment(\xF0\x9F\x98\x80)", "endDocument"}},
    });
}

// U+0000 is no XML character. After the root element it used to read as
// the end of the input, so the parse stopped there and called the document
// well-formed whatever followed.
TEST(WellFormedRegressions, NulAfterTheRootElementIsExtraContent) {
    const std::string extra = "err(1,5,3,Extra content at the end of the document\\n)";
    const std::vector<std::string> bad = {"startDocument", "start(r)", "end(r)", extra, "endDocument"};
    runTable({
        {"NUL then text", std::string("<r/>\0junk", 9), -1, bad},
        {"NUL as the last byte", std::string("<r/>\n\0", 6), -1, bad},
        {"NUL after a comment", std::string("<r/><!--a-->\0<r/>", 17), -1,
         {"startDocument", "start(r)", "end(r)", "comment(a)", extra, "endDocument"}},
        {"UTF-16 NUL", std::string("\xFF\xFE<\0r\0/\0>\0\0\0<\0", 14), -1, bad},
        {"trailing blanks", "<r/>\n\t ", 0, {"startDocument", "start(r)", "end(r)", "endDocument"}},
    });
}

}  // namespace
