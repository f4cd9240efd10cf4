// Whole documents through xmlParseDocument with a recording handler: the
// exact sequence of events and reports (domain, code, level, message) for
// each document of a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/grammar_table.h"

using grammartest::ParseOptions;
using grammartest::parse;

namespace {

// Runs small documents through the parser and compares what it returned and recorded with what is
// written down here. Most tests hand a table of these rows to runTable, which turns a row's
// options into ParseOptions and leaves the rest to grammartest::runCases; the others call parse
// directly when they need fields such as wellFormed or errNo. Events and reports share one log, so
// their relative order is part of the expectation. Line feeds and tabs inside an entry are written
// as a backslash and a letter, hence "\\n" in the expected strings but "\n" in the documents.
struct DocCase {
    const char *what;
    // A std::string rather than a plain pointer, so that rows can splice kXmlNs into the markup.
    std::string doc;
    int options;
    // Across these tables -1 goes with a report of level 3, even when recovery lets the parse go
    // on to the end. Reports of level 1 (warnings) and level 2 (namespace errors) leave it at 0.
    int ret;
    std::vector<std::string> log;
};

// The flag holds for a whole table, not for a row, so cases for the older handler need a table of
// their own.
void runTable(const std::vector<DocCase> &cases, bool sax1 = false) {
    grammartest::runCases(cases, [sax1](const DocCase &c) {
        ParseOptions opt;
        opt.options = c.options;
        // With the flag set, elements are logged as start1 and end1 with plain names; without it
        // they are start and end with the namespace URI in braces.
        opt.sax1 = sax1;
        return opt;
    });
}

// Under this option events keep coming after a fatal error, but the return value stays -1. Rows
// without it show the strict behaviour, where the log goes from the error straight to endDocument.
constexpr int kRecover = XML_PARSE_RECOVER;
// The URI that the xml prefix is bound to without any declaration. It is spelled out once because
// it appears both in documents and in expected events.
const std::string kXmlNs = "http://www.w3.org/XML/1998/namespace";

// Empty input differs from input without a root: "" gives neither startDocument nor endDocument,
// while "hello" gives both around the same error code 4. Recovery does not reach past the root
// either, so in "<a></a>x<b/>" the element b produces no event although kRecover is set.
TEST(GrammarDocument, PrologAndEpilog) {
    // In the last row the line feeds and the blank outside the root leave no text events. The log
    // also tells a PI without data, pi(p), from one with data, pi(p,d).
    runTable({
        {"empty input: no document events", "", 0, -1, {"err(1,4,3,Document is empty\\n)"}},
        {"only an XML declaration", "<?xml version='1.0'?>", 0, -1,
         {"startDocument", "err(1,4,3,Start tag expected, '<' not found\\n)", "endDocument"}},
        {"text instead of a root", "hello", 0, -1,
         {"startDocument", "err(1,4,3,Start tag expected, '<' not found\\n)", "endDocument"}},
        {"text after the root", "<a/>text", 0, -1,
         {"startDocument", "start(a)", "end(a)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"a second root", "<a></a>x<b/>", kRecover, -1,
         {"startDocument", "start(a)", "end(a)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"comments and PIs around the root", "<!--1--><?p?>\n<a/>\n<!--c--><?p d?> ", 0, 0,
         {"startDocument", "comment(1)", "pi(p)", "start(a)", "end(a)", "comment(c)", "pi(p,d)",
          "endDocument"}},
    });
}

// The declaration is read before startDocument is sent, so its reports come first in the log. A
// fatal one in strict mode suppresses startDocument but not endDocument, which then stands alone
// after the error. The unsupported encoding goes further and ends the log with the error itself,
// without endDocument.
TEST(GrammarDocument, XmlDeclaration) {
    // Version 1.1 gives code 97 as a warning by default, but code 108 as a fatal error under
    // XML_PARSE_OLD10; 2.0 is fatal without that option. One bad value can cause a chain of
    // reports: for standalone='maybe' the value is refused (78), the closing quote is then not
    // found where it is expected (34), and neither is '?>' (57). A change in how far the parser
    // advances after the first error would alter the later ones.
    runTable({
        {"version 1.0", "<?xml version='1.0'?><a/>", 0, 0,
         {"startDocument", "start(a)", "end(a)", "endDocument"}},
        {"version 1.1 is a warning", "<?xml version=\"1.1\"?><a/>", 0, 0,
         {"err(1,97,1,Unsupported version '1.1'\\n)", "startDocument", "start(a)", "end(a)",
          "endDocument"}},
        {"version 1.1 under the old name rules is fatal", "<?xml version='1.1'?><a/>",
         XML_PARSE_OLD10, -1, {"err(1,108,3,Unsupported version '1.1'\\n)", "endDocument"}},
        {"version 2.0 is fatal", "<?xml version='2.0'?><a/>", 0, -1,
         {"err(1,108,3,Unsupported version '2.0'\\n)", "endDocument"}},
        {"missing version", "<?xml encoding='UTF-8'?><a/>", kRecover, -1,
         {"err(1,96,3,Malformed declaration expecting version\\n)",
          "err(1,65,3,Blank needed here\\n)", "startDocument", "start(a)", "end(a)",
          "endDocument"}},
        {"UTF-16 label on UTF-8 bytes", "<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>", 0, -1,
         {"err(1,81,3,Document labelled UTF-16 but has UTF-8 content\\n)", "endDocument"}},
        {"UTF8 is accepted without a decoder change", "<?xml version='1.0' encoding='UTF8'?><a/>",
         0, 0, {"startDocument", "start(a)", "end(a)", "endDocument"}},
        {"unsupported encoding stops at once", "<?xml version='1.0' encoding='foo'?><a/>", 0, -1,
         {"err(1,32,3,Unsupported encoding foo\\n)"}},
        {"standalone maybe", "<?xml version='1.0' standalone='maybe'?><a/>", 0, -1,
         {"err(1,78,3,standalone accepts only 'yes' or 'no'\\n)",
          "err(1,34,3,String not closed expecting \" or '\\n)",
          "err(1,57,3,parsing XML declaration: '?>' expected\\n)", "endDocument"}},
        {"declaration closed by '>' alone", "<?xml version='1.0' standalone='yes' ><a/>",
         kRecover, -1,
         {"err(1,57,3,parsing XML declaration: '?>' expected\\n)", "startDocument", "start(a)",
          "end(a)", "endDocument"}},
        {"no blank after the version", "<?xml version='1.0'encoding='UTF-8'?><a/>", kRecover, -1,
         {"err(1,65,3,Blank needed here\\n)", "startDocument", "start(a)", "end(a)",
          "endDocument"}},
        {"the xml target later is a misplaced declaration", "<a><?xml x?></a>", kRecover, -1,
         {"startDocument", "start(a)",
          "err(1,64,3,XML declaration allowed only at the start of the document\\n)", "pi(xml,x)",
          "end(a)", "endDocument"}},
    });
}

TEST(GrammarDocument, DeclaredEncodingSwitchesTheDecoder) {
    // The byte E9 is é in ISO-8859-1 but cannot stand alone before '<' or a quote in UTF-8, so the
    // same document serves both halves of the test. It occurs in an attribute and in text to cover
    // both ways of reading it.
    std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a b=\"\xE9\">caf\xE9</a>";
    auto res = parse(doc);
    EXPECT_EQ(0, res.ret);
    // E9 arrives as the two UTF-8 bytes C3 A9. The text comes in two events because the ASCII run
    // "caf" is delivered apart from the non-ASCII character after it, whereas an attribute value
    // comes whole. The line feed after the declaration gives no event.
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a b=\xC3\xA9)", "text(caf)",
                                        "text(\xC3\xA9)", "end(a)", "endDocument"}),
              res.log);
    // The option that ignores declarations keeps reading UTF-8, so the same
    // bytes are malformed.
    auto ignored = parse(doc, {XML_PARSE_IGNORE_ENC});
    EXPECT_EQ(-1, ignored.ret);
    auto errors = grammartest::errorsOf(ignored.log);
    // An ASSERT, not an EXPECT, because the next line reads errors[0], which must not happen on an
    // empty vector.
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test. The remainder
    // of the message is left unchecked.
    EXPECT_EQ(0u, errors[0].rfind("err(1,9,3,Input is not proper UTF-8", 0)) << errors[0];
}

TEST(GrammarDocument, ByteOrderMarkAndLineEnds) {
    // The byte order mark must not turn up as text or as content before the root. Each carriage
    // return also ends the current run of text: "x\r\ny\rz" gives x, then a line feed with y, then
    // a line feed with z. CR LF counts as one line end, so no extra line feed appears between x
    // and y.
    runTable({
        {"UTF-8 byte order mark is skipped", "\xEF\xBB\xBF<a>x</a>", 0, 0,
         {"startDocument", "start(a)", "text(x)", "end(a)", "endDocument"}},
        {"CR LF and a lone CR become line feeds", "<a>x\r\ny\rz</a>", 0, 0,
         {"startDocument", "start(a)", "text(x)", "text(\\ny)", "text(\\nz)", "end(a)",
          "endDocument"}},
    });
}

// Each reference that yields a character gets a text event of its own and is not joined to its
// neighbours, so "&lt;&amp;" gives two events. A refused character reference yields no text, and
// under kRecover parsing goes on behind it.
TEST(GrammarDocument, CharacterAndEntityReferences) {
    // The hexadecimal marker must be a lower-case x. In "&#X41;" the X is read as a bad decimal
    // digit, which gives code 7, then code 9 for the resulting value 0, and "X41;" is left over as
    // text. "&#x4g;" goes the same way: the 4 already read is discarded, the value becomes 0 and
    // "g;" remains. D800 is a surrogate, reported in decimal as 55296, and 110000 lies just above
    // the highest code point, 10FFFF.
    runTable({
        {"predefined entities", "<a>&lt;&amp;&gt;&apos;&quot;</a>", 0, 0,
         {"startDocument", "start(a)", "text(<)", "text(&)", "text(>)", "text(')", "text(\")",
          "end(a)", "endDocument"}},
        {"character references", "<a>caf&#xE9;&#233;&#x1F600;&#x4a;</a>", 0, 0,
         {"startDocument", "start(a)", "text(caf)", "text(\xC3\xA9)", "text(\xC3\xA9)",
          "text(\xF0\x9F\x98\x80)", "text(J)", "end(a)", "endDocument"}},
        {"references out of range and invalid",
         "<a>&#x110000;&#99999999;&#0;&#xD800;&#x41;&#X41;</a>", kRecover, -1,
         {"startDocument", "start(a)",
          "err(1,9,3,xmlParseCharRef: character reference out of bounds\\n)",
          "err(1,9,3,xmlParseCharRef: character reference out of bounds\\n)",
          "err(1,9,3,xmlParseCharRef: invalid xmlChar value 0\\n)",
          "err(1,9,3,xmlParseCharRef: invalid xmlChar value 55296\\n)", "text(A)",
          "err(1,7,3,CharRef: invalid decimal value\\n)",
          "err(1,9,3,xmlParseCharRef: invalid xmlChar value 0\\n)", "text(X41;)", "end(a)",
          "endDocument"}},
        {"bad hexadecimal digit", "<a>&#x4g;</a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,6,3,CharRef: invalid hexadecimal value\\n)",
          "err(1,9,3,xmlParseCharRef: invalid xmlChar value 0\\n)", "text(g;)", "end(a)",
          "endDocument"}},
        {"undefined entity without a DTD is fatal", "<a>x&foo;y</a>", kRecover, -1,
         {"startDocument", "start(a)", "text(x)", "err(1,26,3,Entity 'foo' not defined\\n)",
          "text(y)", "end(a)", "endDocument"}},
        {"entity reference without ';'", "<a>&foo</a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,23,3,EntityRef: expecting ';'\\n)", "end(a)",
          "endDocument"}},
        {"'&' without a name", "<a>& </a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,68,3,xmlParseEntityRef: no name\\n)", "text( )",
          "end(a)", "endDocument"}},
    });
}

// Hexadecimal digits are accepted in every position of the reference, also
// past the tenth, where the input is refilled.
TEST(GrammarDocument, HexadecimalLettersInEveryPosition) {
    struct {
        const char *digits;
        // The character in UTF-8. Leading zeros add nothing to the value: 00aBcD is U+ABCD,
        // encoded as EA AF 8D, and mixes upper and lower case on purpose of the check.
        const char *text;
    } cases[] = {
        {"0000000000A9", "\xC2\xA9"},  // a letter in the eleventh position
        {"0000000000000000000000e9", "\xC3\xA9"},
        {"00aBcD", "\xEA\xAF\x8D"},
        {"1F600", "\xF0\x9F\x98\x80"},
    };
    for (const auto &c : cases) {
        // The iterations share the same EXPECT lines, so a failure needs the digits to show which
        // row it came from.
        SCOPED_TRACE(c.digits);
        auto res = parse(std::string("<a>&#x") + c.digits + ";</a>");
        EXPECT_EQ(0, res.ret);
        EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a)",
                                            std::string("text(") + c.text + ")", "end(a)",
                                            "endDocument"}),
                  res.log);
    }
}

// Content is read by two paths, one for plain ASCII and one for text with multi-byte characters,
// and both must treat errors alike. That is why "]]>" is tried after "a" and after é, and why the
// last row puts abc and é behind a fatal reference: neither may be delivered.
TEST(GrammarDocument, CharacterData) {
    // The report of "]]>" precedes the text event that contains it, since the run is sent as a
    // whole once it ends: a]]>b is one event. A forbidden control character, by contrast, is
    // dropped and splits the run into x and y.
    runTable({
        {"']]>' in content", "<a>a]]>b</a>", 0, -1,
         {"startDocument", "start(a)", "err(1,62,3,Sequence ']]>' not allowed in content\\n)",
          "endDocument"}},
        {"']]>' in content, recovering: reported and kept with the text around it",
         "<a>a]]>b</a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,62,3,Sequence ']]>' not allowed in content\\n)",
          "text(a]]>b)", "end(a)", "endDocument"}},
        {"']]>' after non-ASCII text is reported and kept", "<a>\xC3\xA9]]>b</a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,62,3,Sequence ']]>' not allowed in content\\n)",
          "text(\xC3\xA9]]>b)", "end(a)", "endDocument"}},
        {"a lone ']' and '>' are text", "<a>x]y>z]]</a>", 0, 0,
         {"startDocument", "start(a)", "text(x]y>z]])", "end(a)", "endDocument"}},
        {"a control character", "<a>x\x01y</a>", kRecover, -1,
         {"startDocument", "start(a)", "text(x)",
          "err(1,9,3,PCDATA invalid Char value 1\\n)", "text(y)", "end(a)", "endDocument"}},
        {"after a fatal error no text is delivered in either path",
         "<a>&#0;abc\xC3\xA9</a>", 0, -1,
         {"startDocument", "start(a)", "err(1,9,3,xmlParseCharRef: invalid xmlChar value 0\\n)",
          "endDocument"}},
    });
}

// Comments too have an ASCII path and a decoding path, and these word the same codes differently,
// so rows with é repeat the ASCII ones. One such literal is split before "ab" because a hex escape
// takes in every hex digit that follows: \xA9ab would be read as a single escape.
TEST(GrammarDocument, CommentsProcessingInstructionsAndCdata) {
    // PI targets form a scale: xml-stylesheet and xml-model pass silently, xml-foo is a warning,
    // XML is fatal, and a colon is a namespace error. In "<?péx?>" the é is a name character, so
    // the target is all of péx, while '=' in "<?p=x?>" ends the name and the missing blank is
    // reported. The comma in pi(a:b,) marks data that is present but empty. In the CDATA row,
    // "x]]y]]]>" closes at the last two brackets, which leaves x]]y] as content.
    runTable({
        {"double hyphen, recovering: the comment is kept whole",
         "<a>x<!-- a--b --><!---->y</a>", kRecover, -1,
         {"startDocument", "start(a)", "text(x)",
          "err(1,80,3,Double hyphen within comment: <!-- a\\n)", "comment( a--b )", "comment()",
          "text(y)", "end(a)", "endDocument"}},
        {"double hyphen as the first text", "<a><!----x--></a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,80,3,Double hyphen within comment\\n)",
          "comment(--x)", "end(a)", "endDocument"}},
        {"single hyphens and non-ASCII text", "<a><!-- a - b \xC3\xA9 -x--></a>", 0, 0,
         {"startDocument", "start(a)", "comment( a - b \xC3\xA9 -x)", "end(a)", "endDocument"}},
        {"double hyphen in the decoding path", "<a><!--\xC3\xA9--x--></a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,80,3,Comment must not contain '--' (double-hyphen)\\n)",
          "comment(\xC3\xA9--x)", "end(a)", "endDocument"}},
        {"unterminated comment", "<a><!-- x", kRecover, -1,
         {"startDocument", "start(a)", "err(1,45,3,Comment not terminated\\n)",
          "err(1,77,3,Premature end of data in tag a line 1\\n)", "endDocument"}},
        {"unterminated comment in the decoding path", "<a><!-- xyz\xC3\xA9" "ab", kRecover, -1,
         {"startDocument", "start(a)",
          "err(1,45,3,Comment not terminated \\n<!-- xyz\xC3\xA9\\n)",
          "err(1,77,3,Premature end of data in tag a line 1\\n)", "endDocument"}},
        {"reserved and namespaced PI targets",
         "<?xml-stylesheet href='x'?><?xml-model a?><?xml-foo?><?XML?><?a:b ?><a/>", kRecover,
         -1,
         {"startDocument", "pi(xml-stylesheet,href='x')", "pi(xml-model,a)",
          "err(1,64,1,xmlParsePITarget: invalid name prefix 'xml'\\n)", "pi(xml-foo)",
          "err(1,64,3,Invalid PI name\\n)", "pi(XML)",
          "err(3,205,2,colons are forbidden from PI names 'a:b'\\n)", "pi(a:b,)", "start(a)",
          "end(a)", "endDocument"}},
        {"PI without a target", "<a><? x?></a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,46,3,xmlParsePI : no target name\\n)",
          "text( x?>)", "end(a)", "endDocument"}},
        {"PI without a blank after the target", "<?p\xC3\xA9x?><a/>", 0, 0,
         {"startDocument", "pi(p\xC3\xA9x)", "start(a)", "end(a)", "endDocument"}},
        {"PI data without a blank", "<?p=x?><a/>", kRecover, -1,
         {"startDocument", "err(1,65,3,ParsePI: PI p space expected\\n)", "pi(p,=x)", "start(a)",
          "end(a)", "endDocument"}},
        {"unterminated PI", "<a><?p data", kRecover, -1,
         {"startDocument", "start(a)", "err(1,47,3,ParsePI: PI p never end ...\\n)",
          "err(1,77,3,Premature end of data in tag a line 1\\n)", "endDocument"}},
        {"CDATA with brackets inside", "<a><![CDATA[x]]y]]]>z</a>", 0, 0,
         {"startDocument", "start(a)", "cdata(x]]y])", "text(z)", "end(a)", "endDocument"}},
        {"empty CDATA", "<a><![CDATA[]]></a>", 0, 0,
         {"startDocument", "start(a)", "cdata()", "end(a)", "endDocument"}},
        {"unterminated CDATA", "<a><![CDATA[abc", kRecover, -1,
         {"startDocument", "start(a)", "err(1,63,3,CData section not finished\\na\\n)",
          "err(1,77,3,Premature end of data in tag a line 1\\n)", "endDocument"}},
        {"CDATA at the end of input", "<a><![CDATA[", kRecover, -1,
         {"startDocument", "start(a)", "err(1,63,3,Unregistered error message\\n)",
          "err(1,77,3,Premature end of data in tag a line 1\\n)", "endDocument"}},
    });
}

TEST(GrammarDocument, CdataWithoutCdataSlotArrivesAsCharacters) {
    // The content is markup-like on purpose: it must come out as the characters <x> in a text
    // event, with no start(x), even though the section is no longer reported as cdata.
    auto res = parse("<a><![CDATA[<x>]]></a>", {XML_PARSE_NOCDATA});
    EXPECT_EQ(0, res.ret);
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a)", "text(<x>)", "end(a)",
                                        "endDocument"}),
              res.log);
}

// Attributes are read before the start event is sent, so attribute errors come ahead of start(a).
// In strict mode the duplicate attribute therefore suppresses the element altogether, while
// recovery sends it with what had been collected, as in start(a b=x) for the value 'x<y'.
TEST(GrammarDocument, StartAndEndTags) {
    // An end tag closes the innermost open element whatever its name says. In the recovering
    // mismatch </c> ends b and </a> still ends a, but "</ >" already ends the root, so the </a>
    // behind it becomes extra content. Elements still open at the end of input get no end event.
    // After an invalid name just the '<' is consumed, which is why "1/>" and "!x>" come back as
    // text.
    runTable({
        {"attributes and empty element", "<a x='1' y=\"2\" ><b\n/></a >", 0, 0,
         {"startDocument", "start(a x=1 y=2)", "start(b)", "end(b)", "end(a)", "endDocument"}},
        {"duplicate attribute", "<a b='1' b='2'/>", 0, -1,
         {"startDocument", "err(1,42,3,Attribute b redefined\\n)", "endDocument"}},
        {"tag mismatch", "<a><b></c></a>", 0, -1,
         {"startDocument", "start(a)", "start(b)",
          "err(1,76,3,Opening and ending tag mismatch: b line 1 and c\\n)", "endDocument"}},
        {"tag mismatch, recovering: the open element still ends",
         "<a>\n<b>\n</c></a>", kRecover, -1,
         {"startDocument", "start(a)", "text(\\n)", "start(b)", "text(\\n)",
          "err(1,76,3,Opening and ending tag mismatch: b line 2 and c\\n)", "end(b)", "end(a)",
          "endDocument"}},
        {"unparsable end tag name", "<a></ ></a>", kRecover, -1,
         {"startDocument", "start(a)",
          "err(1,76,3,Opening and ending tag mismatch: a line 1 and unparsable\\n)", "end(a)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"end tag not closed", "<a></a x>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,73,3,expected '>'\\n)", "end(a)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"premature end", "<a>\n<b>text", kRecover, -1,
         {"startDocument", "start(a)", "text(\\n)", "start(b)", "text(text)",
          "err(1,77,3,Premature end of data in tag b line 2\\n)", "endDocument"}},
        {"start tag not closed", "<a b='1' <c/>", kRecover, -1,
         {"startDocument", "err(1,68,3,error parsing attribute name\\n)",
          "err(1,1,3,internal error: xmlParseStartTag: problem parsing attributes\\n\\n)",
          "start(a b=1)", "err(1,73,3,Couldn't find end of Start Tag a line 1\\n)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"attribute without value", "<a b>", kRecover, -1,
         {"startDocument", "err(1,41,3,Specification mandates value for attribute b\\n)",
          "start(a)", "err(1,77,3,Premature end of data in tag a line 1\\n)", "endDocument"}},
        {"attributes without blank between", "<a b='1'c='2'/>", kRecover, -1,
         {"startDocument", "err(1,65,3,attributes construct error\\n)", "start(a b=1)",
          "err(1,73,3,Couldn't find end of Start Tag a line 1\\n)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"'<' in an attribute value", "<a b='x<y'/>", kRecover, -1,
         {"startDocument", "err(1,38,3,Unescaped '<' not allowed in attributes values\\n)",
          "err(1,65,3,attributes construct error\\n)", "start(a b=x)",
          "err(1,73,3,Couldn't find end of Start Tag a line 1\\n)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"unterminated attribute value", "<a b='xy", kRecover, -1,
         {"startDocument", "err(1,40,3,AttValue: ' expected\\n)",
          "err(1,65,3,attributes construct error\\n)", "start(a b=xy)",
          "err(1,73,3,Couldn't find end of Start Tag a line 1\\n)", "endDocument"}},
        {"attribute value without quotes", "<a b=c/>", kRecover, -1,
         {"startDocument", "err(1,39,3,AttValue: \" or ' expected\\n)",
          "err(1,1,3,internal error: xmlParseStartTag: problem parsing attributes\\n\\n)",
          "start(a)", "err(1,73,3,Couldn't find end of Start Tag a line 1\\n)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"invalid element name", "<a><1/></a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,68,3,StartTag: invalid element name\\n)",
          "text(1/>)", "end(a)", "endDocument"}},
        {"'<!' that is not a comment or CDATA", "<a><!x></a>", kRecover, -1,
         {"startDocument", "start(a)", "err(1,68,3,StartTag: invalid element name\\n)",
          "text(!x>)", "end(a)", "endDocument"}},
    });
}

TEST(GrammarDocument, AttributeValues) {
    // Literal white space becomes a blank, with CR LF giving one, but a tab written as &#x9; stays
    // a tab. The first row thus ends in a tab, a blank for the literal tab, then "b c d". Without
    // XML_PARSE_NOENT an ampersand reaches the handler as &#38;, whether written &amp; or &#38;;
    // with the option it is a bare &. An undefined entity contributes nothing, so x is delivered
    // empty.
    runTable({
        {"references and blanks in a value", "<a x='&lt;&amp;&#38;&#x9;\tb\nc\r\nd'/>", 0, 0,
         {"startDocument", "start(a x=<&#38;&#38;\\t b c d)", "end(a)", "endDocument"}},
        {"substituting entities keeps one ampersand", "<a x='&amp;&#38;'/>", XML_PARSE_NOENT, 0,
         {"startDocument", "start(a x=&&)", "end(a)", "endDocument"}},
        {"non-ASCII value", "<a x='caf\xC3\xA9 \xF0\x9F\x98\x80'/>", 0, 0,
         {"startDocument", "start(a x=caf\xC3\xA9 \xF0\x9F\x98\x80)", "end(a)", "endDocument"}},
        {"empty values", "<a x='' y=\"\"/>", 0, 0,
         {"startDocument", "start(a x= y=)", "end(a)", "endDocument"}},
        {"a control character in a value", "<a x='a\x01'/>", kRecover, -1,
         {"startDocument", "err(1,9,3,invalid character in attribute value\\n)",
          "err(1,65,3,attributes construct error\\n)", "start(a x=a)",
          "err(1,73,3,Couldn't find end of Start Tag a line 1\\n)",
          "err(1,5,3,Extra content at the end of the document\\n)", "endDocument"}},
        {"undefined entity in a value", "<a x='&e;'/>", kRecover, -1,
         {"startDocument", "err(1,26,3,Entity 'e' not defined\\n)", "start(a x=)", "end(a)",
          "endDocument"}},
    });
}

// A declaration on an empty root that is reported and dropped.
DocCase declError(const char *what, const std::string &doc, const std::string &error) {
    // The report comes before start(a) because declarations are examined while the tag is read.
    // The dropped declaration must be missing from the start event, and the result is 0 because
    // these are level 2 errors. Strict options suffice, as such errors do not stop the events.
    return {what, doc, 0, 0, {"startDocument", error, "start(a)", "end(a)", "endDocument"}};
}

// Rows outside declError show declarations that are reported yet kept: '%zz' and the relative URIs
// still appear in the start event. A relative default namespace warns by default, a relative
// prefixed one just under XML_PARSE_PEDANTIC. Binding xml to its own URI is the reverse case, with
// no report and no entry in the event.
TEST(GrammarDocument, NamespacesAndTheXmlPrefix) {
    // An unprefixed attribute takes no default namespace: y on b has no URI although b itself is
    // in urn:d. Repeating p:x is a fatal code 42, whereas p:x and q:x clash through their shared
    // URI, which gives namespace code 203 and result 0; both attributes are delivered either way.
    // For a repeated declaration the first binding wins. "a:b:c" splits at the first colon into
    // prefix a and local name b:c. End tags are matched with their prefix, so </a> does not fit
    // <p:a>, though the message prints the local names.
    runTable({
        {"bound prefixes and default namespace",
         "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:x='1' y='2'/></p:a>", 0, 0,
         {"startDocument", "start(p:a{urn:p} xmlns:p=urn:p xmlns=urn:d)",
          "start(b{urn:d} p:x{urn:p}=1 y=2)", "end(b{urn:d})", "end(p:a{urn:p})",
          "endDocument"}},
        {"an empty default declaration undeclares it",
         "<a xmlns='urn:d'><b xmlns=''><c/></b></a>", 0, 0,
         {"startDocument", "start(a{urn:d} xmlns=urn:d)", "start(b xmlns=)", "start(c)",
          "end(c)", "end(b)", "end(a{urn:d})", "endDocument"}},
        {"bindings end with their element", "<a><b xmlns:p='urn:p'/><p:c/></a>", 0, 0,
         {"startDocument", "start(a)", "start(b xmlns:p=urn:p)", "end(b)",
          "err(3,201,2,Namespace prefix p on c is not defined\\n)", "start(p:c)", "end(p:c)",
          "end(a)", "endDocument"}},
        {"undefined element prefix", "<p:a/>", 0, 0,
         {"startDocument", "err(3,201,2,Namespace prefix p on a is not defined\\n)",
          "start(p:a)", "end(p:a)", "endDocument"}},
        {"undefined attribute prefix", "<a p:b='1'/>", 0, 0,
         {"startDocument", "err(3,201,2,Namespace prefix p for b on a is not defined\\n)",
          "start(a p:b=1)", "end(a)", "endDocument"}},
        {"the xml prefix needs no declaration", "<xml:a xml:lang='en'/>", 0, 0,
         {"startDocument",
          "start(xml:a{" + kXmlNs + "} xml:lang{" + kXmlNs + "}=en)",
          "end(xml:a{" + kXmlNs + "})", "endDocument"}},
        declError("xml bound to another URI", "<a xmlns:xml='urn:wrong'/>",
                  "err(3,200,2,xml namespace prefix mapped to wrong URI\\n)"),
        {"xml bound to its own URI is silent", "<a xmlns:xml='" + kXmlNs + "'/>", 0, 0,
         {"startDocument", "start(a)", "end(a)", "endDocument"}},
        declError("the XML namespace as default", "<a xmlns='" + kXmlNs + "'/>",
                  "err(3,200,2,xml namespace URI cannot be the default namespace\\n)"),
        declError("the XML namespace on another prefix", "<a xmlns:p='" + kXmlNs + "'/>",
                  "err(3,200,2,xml namespace URI mapped to wrong prefix\\n)"),
        declError("the xmlns namespace as default", "<a xmlns='http://www.w3.org/2000/xmlns/'/>",
                  "err(3,200,2,reuse of the xmlns namespace name is forbidden\\n)"),
        declError("the xmlns namespace on a prefix", "<a xmlns:p='http://www.w3.org/2000/xmlns/'/>",
                  "err(3,200,2,reuse of the xmlns namespace name is forbidden\\n)"),
        declError("declaring the xmlns prefix", "<a xmlns:xmlns='urn:x'/>",
                  "err(3,200,2,redefinition of the xmlns prefix is forbidden\\n)"),
        declError("empty prefixed declaration", "<a xmlns:p=''/>",
                  "err(3,200,2,xmlns:p: Empty XML namespace is not allowed\\n)"),
        {"invalid URI", "<a xmlns:p='%zz'/>", 0, 0,
         {"startDocument", "err(3,99,2,xmlns:p: '%zz' is not a valid URI\\n)",
          "start(a xmlns:p=%zz)", "end(a)", "endDocument"}},
        {"relative default namespace", "<a xmlns='rel'/>", 0, 0,
         {"startDocument", "err(3,100,1,xmlns: URI rel is not absolute\\n)",
          "start(a{rel} xmlns=rel)", "end(a{rel})", "endDocument"}},
        {"relative prefixed namespace only warns when pedantic", "<a xmlns:p='rel'/>",
         XML_PARSE_PEDANTIC, 0,
         {"startDocument", "err(3,100,1,xmlns:p: URI rel is not absolute\\n)",
          "start(a xmlns:p=rel)", "end(a)", "endDocument"}},
        {"prefix declared twice in a tag", "<a xmlns:p='urn:x' xmlns:p='urn:y'/>", kRecover, -1,
         {"startDocument", "err(1,42,3,Attribute xmlns:p redefined\\n)", "start(a xmlns:p=urn:x)",
          "end(a)", "endDocument"}},
        {"default declared twice in a tag", "<a xmlns='urn:x' xmlns='urn:y'/>", kRecover, -1,
         {"startDocument", "err(1,42,3,Attribute xmlns redefined\\n)",
          "start(a{urn:x} xmlns=urn:x)", "end(a{urn:x})", "endDocument"}},
        {"same prefixed attribute twice", "<a xmlns:p='urn:a' p:x='1' p:x='2'/>", kRecover, -1,
         {"startDocument", "err(1,42,3,Attribute p:x redefined\\n)",
          "start(a xmlns:p=urn:a p:x{urn:a}=1 p:x{urn:a}=2)", "end(a)", "endDocument"}},
        {"same local name under two prefixes of one URI",
         "<a xmlns:p='urn:a' xmlns:q='urn:a' p:x='1' q:x='2'/>", 0, 0,
         {"startDocument", "err(3,203,2,Namespaced Attribute x in 'urn:a' redefined\\n)",
          "start(a xmlns:p=urn:a xmlns:q=urn:a p:x{urn:a}=1 q:x{urn:a}=2)", "end(a)",
          "endDocument"}},
        {"an unprefixed and a prefixed attribute do not clash",
         "<a xmlns:p='urn:a' x='1' p:x='2'/>", 0, 0,
         {"startDocument", "start(a xmlns:p=urn:a x=1 p:x{urn:a}=2)", "end(a)", "endDocument"}},
        {"qualified name with two colons", "<a:b:c/>", 0, 0,
         {"startDocument", "err(3,202,2,Failed to parse QName 'a:b:'\\n)",
          "err(3,201,2,Namespace prefix a on b:c is not defined\\n)", "start(a:b:c)",
          "end(a:b:c)", "endDocument"}},
        {"qualified name ending in a colon", "<a: x='1'/>", 0, 0,
         {"startDocument", "err(3,202,2,Failed to parse QName 'a:'\\n)", "start(a: x=1)",
          "end(a:)", "endDocument"}},
        {"qualified name starting with a colon", "<:a/>", 0, 0,
         {"startDocument", "err(3,202,2,Failed to parse QName ':a'\\n)", "start(:a)",
          "end(:a)", "endDocument"}},
        {"prefixed end tag", "<p:a xmlns:p='urn:p'><p:b></p:b ></p:a>", 0, 0,
         {"startDocument", "start(p:a{urn:p} xmlns:p=urn:p)", "start(p:b{urn:p})",
          "end(p:b{urn:p})", "end(p:a{urn:p})", "endDocument"}},
        {"prefixed start, unprefixed end", "<p:a xmlns:p='urn:p'></a>", kRecover, -1,
         {"startDocument", "start(p:a{urn:p} xmlns:p=urn:p)",
          "err(1,76,3,Opening and ending tag mismatch: a line 1 and a\\n)", "end(p:a{urn:p})",
          "endDocument"}},
    });
}

TEST(GrammarDocument, NamespaceCleanDropsRepeatedBindings) {
    auto res = parse("<a xmlns:p='urn:p'><b xmlns:p='urn:p'/></a>", {XML_PARSE_NSCLEAN});
    EXPECT_EQ(0, res.ret);
    // The inner declaration repeats a binding already in scope with the same prefix and URI, so it
    // vanishes from start(b). The outer one, which introduces the binding, stays.
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a xmlns:p=urn:p)", "start(b)",
                                        "end(b)", "end(a)", "endDocument"}),
              res.log);
}

TEST(GrammarDocument, XmlLangAndXmlSpace) {
    // Both checks give level 1 warnings, so the attribute is delivered unchanged and the result
    // stays 0. The xml:lang value is the same in two rows, which leaves the pedantic option as the
    // sole cause of the report.
    runTable({
        {"xml:space with another value", "<a xml:space='bogus'/>", 0, 0,
         {"startDocument",
          "err(1,102,1,Invalid value \"bogus\" for xml:space : \"default\" or \"preserve\" "
          "expected\\n)",
          "start(a xml:space{" + kXmlNs + "}=bogus)", "end(a)", "endDocument"}},
        {"xml:lang is only checked when pedantic", "<a xml:lang='english-US'/>", 0, 0,
         {"startDocument", "start(a xml:lang{" + kXmlNs + "}=english-US)", "end(a)",
          "endDocument"}},
        {"malformed xml:lang when pedantic", "<a xml:lang='english-US'/>", XML_PARSE_PEDANTIC, 0,
         {"startDocument", "err(1,98,1,Malformed value for xml:lang : english-US\\n)",
          "start(a xml:lang{" + kXmlNs + "}=english-US)", "end(a)", "endDocument"}},
    });
}

TEST(GrammarDocument, OlderHandlerGetsTheSax1Events) {
    runTable(
        {
            {"elements and attributes", "<a x='1' y='&lt;'><b/>t</a>", 0, 0,
             {"startDocument", "start1(a x=1 y=<)", "start1(b)", "end1(b)", "text(t)", "end1(a)",
              "endDocument"}},
            {"prefixes are part of the name", "<p:a xmlns:p='urn:p' p:x='1'/>", 0, 0,
             {"startDocument", "start1(p:a xmlns:p=urn:p p:x=1)", "end1(p:a)", "endDocument"}},
            {"duplicate attribute", "<a b='1' b='2'/>", kRecover, -1,
             {"startDocument", "err(1,42,3,Attribute b redefined\\n)", "start1(a b=1)", "end1(a)",
              "endDocument"}},
            {"tag mismatch reports line 0", "<a>\n<b></c></a>", kRecover, -1,
             {"startDocument", "start1(a)", "text(\\n)", "start1(b)",
              "err(1,76,3,Opening and ending tag mismatch: b line 0 and c\\n)", "end1(b)",
              "end1(a)", "endDocument"}},
            {"invalid element name", "<a><1/></a>", kRecover, -1,
             {"startDocument", "start1(a)",
              "err(1,68,3,xmlParseStartTag: invalid element name\\n)", "text(1/>)", "end1(a)",
              "endDocument"}},
            {"attribute without value", "<a b/>", kRecover, -1,
             {"startDocument", "err(1,41,3,Specification mandates value for attribute b\\n)",
              "start1(a)", "end1(a)", "endDocument"}},
            {"xml:space is checked whatever the pedantic flag", "<a xml:space='x'/>", 0, 0,
             {"startDocument",
              "err(1,102,1,Invalid value \"x\" for xml:space : \"default\" or \"preserve\" "
              "expected\\n)",
              "start1(a xml:space=x)", "end1(a)", "endDocument"}},
        },
        true);
}

TEST(GrammarDocument, FatalErrorStopsEventsUnlessRecovering) {
    // The bad reference sits after one complete child and before an element, text and a comment,
    // so the log shows for each kind of event whether it survives the error.
    const std::string doc = "<a><b/>&#1;<c/>text<!--x--></a>";
    auto strict = parse(doc);
    EXPECT_EQ(-1, strict.ret);
    // Nothing after the error is sent, not even end(a), so a handler cannot count on balanced
    // start and end events in a strict parse. endDocument still comes.
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a)", "start(b)", "end(b)",
                                        "err(1,9,3,xmlParseCharRef: invalid xmlChar value 1\\n)",
                                        "endDocument"}),
              strict.log);
    auto lax = parse(doc, {kRecover});
    EXPECT_EQ(-1, lax.ret);
    // Recovery changes which events are sent, not the verdict: the document stays marked as not
    // well-formed.
    EXPECT_EQ(0, lax.wellFormed);
    // Everything after the reference is back, including end(a). The refused character itself
    // leaves no text event.
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a)", "start(b)", "end(b)",
                                        "err(1,9,3,xmlParseCharRef: invalid xmlChar value 1\\n)",
                                        "start(c)", "end(c)", "text(text)", "comment(x)", "end(a)",
                                        "endDocument"}),
              lax.log);
}

// Namespace errors are tracked apart from well-formedness. An undefined prefix clears nsWellFormed
// and sets errNo, while wellFormed stays 1 and the result 0, so a caller that cares about
// namespaces has to look beyond the return value.
TEST(GrammarDocument, NamespaceErrorsLeaveTheDocumentWellFormed) {
    auto res = parse("<p:a/>");
    EXPECT_EQ(0, res.ret);
    EXPECT_EQ(1, res.wellFormed);
    EXPECT_EQ(0, res.nsWellFormed);
    EXPECT_EQ(XML_NS_ERR_UNDEFINED_NAMESPACE, res.errNo);
    auto warned = parse("<?xml version='1.1'?><a/>");
    EXPECT_EQ(1, warned.nsWellFormed);
    EXPECT_EQ(0, warned.errNo);  // a warning leaves the error number alone
}

}  // namespace
