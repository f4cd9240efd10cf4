// The pull parser on malformed documents: the tree each gives and the exact
// reports, the event stream of a recording handler, references, encodings,
// the entry points and the context functions.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/valid.h>

#include "html/html_parse_test_util.h"
#include "html/html_test_support.h"
#include "support/test_support.h"

namespace {

using htmlparsetest::dumpDoc;
using saxrec::Recorder;
using htmlparsetest::reportLines;
using testsupport::ErrorCapture;
using testsupport::X;

// Written in the form dumpDoc gives a DTD node, name|public|system, so it can be joined straight
// onto an expected tree.
const char kDefaultDtd[] =
    "!DOCTYPE html|-//W3C//DTD HTML 4.0 Transitional//EN|http://www.w3.org/TR/REC-html40/loose.dtd";

struct TreeCase {
    const char *name;
    // A std::string rather than a C string because an input may hold a NUL byte: NulInContent
    // passes an explicit length of 6 to keep the byte between a and b.
    std::string input;
    // TreeAndReports adds HTML_PARSE_NOERROR to these, so a row lists just the options that matter
    // to it.
    int options;
    std::string tree;  // without the default DOCTYPE, which every case gets
    // Compared whole and in order, as "code:message" lines from reportLines. An empty list
    // therefore asserts that the parse gave no report in the HTML and parser domains.
    std::vector<std::string> reports;
};

class HtmlParseTree : public htmltest::MemoryChecked,
                      public ::testing::WithParamInterface<TreeCase> {};

// Each row is checked twice over: the shape of the tree through dumpDoc and the reports through
// reportLines. A malformed input must still give a document, so a null result ends the test before
// anything is read from it.
TEST_P(HtmlParseTree, TreeAndReports) {
    const TreeCase &c = GetParam();
    // Must exist before the parse starts. The options passed below clear the context's error
    // callbacks, yet rows still expect reports, so the capture does not depend on those callbacks.
    ErrorCapture errors;
    std::string in = c.input;
    xmlDoc *doc = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr,
                                 c.options | HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    std::string expected = c.tree;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. A row that writes out its own DOCTYPE is left alone, and so is one that turns the
    // default off. For "hello" the result is the default DTD, a space, then
    // html(body(p("hello"))). The DTD goes in front of a leading processing instruction too, as
    // the ProcessingInstructions row needs.
    if (!(c.options & HTML_PARSE_NODEFDTD) && expected.rfind("!DOCTYPE", 0) != 0)
        expected = std::string(kDefaultDtd) + (expected.empty() ? "" : " ") + expected;
    EXPECT_EQ(dumpDoc(doc), expected);
    EXPECT_EQ(reportLines(errors), c.reports);
    // The node type marks the document as HTML even when it has an implied root or a DOCTYPE of
    // its own.
    EXPECT_EQ(doc->type, XML_HTML_DOCUMENT_NODE);
    xmlFreeDoc(doc);
}

// In MisnestedInline the tag </b> also closes the open i, which gives the mismatch report; the
// later </i> then finds no i open and is reported as unexpected. In CharRefEdgeValues &#0; and the
// digitless &#; both count as value 0 and vanish, &#65x gives A and leaves the x as text, 0xD800
// is the rejected 55296, and the lone & stays, which adds up to "Ax&". In
// AttributesDuplicatesAndBooleans the first href wins and checked takes its own name as value.
const TreeCase kTreeCases[] = {
    {"TextOnlyImpliesHtmlBodyP", "hello", 0, "html(body(p(\"hello\")))", {}},
    {"PStartClosesOpenP", "<p>a<p>b", 0, "html(body(p(\"a\"),p(\"b\")))", {}},
    {"MisnestedInline", "<b><i>x</b></i>", 0, "html(body(b(i(\"x\"))))",
     {"76:Opening and ending tag mismatch: b and i\n", "76:Unexpected end tag : i\n"}},
    {"TableEndClosesCellsSilently", "<table><tr><td>x</table></td>", 0,
     "html(body(table(tr(td(\"x\")))))", {"76:Unexpected end tag : td\n"}},
    {"StrayEndTag", "<div></span></div>", 0, "html(body(div))", {"76:Unexpected end tag : span\n"}},
    // Text in body itself needs no paragraph.
    {"EndTagClosesInlineWithReport", "<p><b>x</p>y", 0, "html(body(p(b(\"x\")),\"y\"))",
     {"76:Opening and ending tag mismatch: p and b\n"}},
    // A dropped html or body tag still lends its attributes to the open
    // element of its name where that element lacks them.
    {"SecondBodyDroppedWithItsEnd", "<body><body class=x></body>x", 0,
     "html(body[class=x](\"x\"))", {"800:htmlParseStartTag: misplaced <body> tag\n"}},
    // The head start tag still closes the open p before it is dropped.
    {"MisplacedHtmlAndHead", "<p>a<html lang=en><head>b", 0,
     "html[lang=en](body(p(\"a\"),\"b\"))",
     {"800:htmlParseStartTag: misplaced <html> tag\n",
      "800:htmlParseStartTag: misplaced <head> tag\n"}},
    {"TextInHeadImpliesBodyThatTakesTheRealBodysAttributes",
     "<html><head><title>t</title>stray text</head><body class=\"main\" id=\"top\"><p>hello</p>"
     "</body></html>",
     0, "html(head(title(\"t\")),body[class=main id=top](p(\"stray text\"),p(\"hello\")))",
     {"76:Unexpected end tag : head\n", "800:htmlParseStartTag: misplaced <body> tag\n"}},
    {"SetAttributesOfOpenBodyAndRootStay",
     "<html lang=en><body class=a>x<body class=b id=c checked><html lang=fr dir=rtl>y", 0,
     "html[lang=en dir=rtl](body[class=a id=c checked=checked](\"xy\"))",
     {"800:htmlParseStartTag: misplaced <body> tag\n",
      "800:htmlParseStartTag: misplaced <html> tag\n"}},
    // A misplaced head tag gives nothing to the open head.
    {"MisplacedHeadLendsNothing", "<head><title>t</title><head id=h>", 0,
     "html(head(title(\"t\")))", {"800:htmlParseStartTag: misplaced <head> tag\n"}},
    {"HeadElementsImplyHead", "<title>t</title><meta name=a content=b>x", 0,
     "html(head(title(\"t\"),meta[name=a content=b]),body(p(\"x\")))", {}},
    {"ScriptStopsAtAnyEndTag", "<script>a</b>c</script>", 0, "html(head(script(C\"ac\")))",
     {"76:Unexpected end tag : b\n"}},
    {"ScriptWithRecoveryKeepsForeignEndTag", "<script>a</b>c</script>", HTML_PARSE_RECOVER,
     "html(head(script(C\"a</b>c\")))", {"76:Element script embeds close tag\n"}},
    {"EntityReferences", "<p>&amp;&foo;&lt &#65;&#x42;&#x110000;</p>", 0,
     "html(body(p(\"&&foo;&lt AB\")))",
     {"23:htmlParseEntityRef: expecting ';'\n", "9:htmlParseCharRef: value too large\n"}},
    {"CharRefEdgeValues", "<p>&#0;&#;&#65x&#xD800;&</p>", 0, "html(body(p(\"Ax&\")))",
     {"9:htmlParseCharRef: invalid xmlChar value 0\n", "9:htmlParseCharRef: invalid xmlChar value 0\n",
      "7:htmlParseCharRef: missing semicolon\n", "9:htmlParseCharRef: invalid xmlChar value 55296\n",
      "68:htmlParseEntityRef: no name\n"}},
    {"AttributesDuplicatesAndBooleans", "<p><a href=x title='t q' checked href=y>z</a>", 0,
     "html(body(p(a[href=x title=t q checked=checked](\"z\"))))",
     {"42:Attribute href redefined\n"}},
    // The value is lost with its quote; the attribute stays, empty.
    {"AttributeValueMissingQuote", "<p title=\"abc>x</p>", 0, "html(body(p[title=]))",
     {"40:AttValue: \" expected\n", "73:Couldn't find end of Start Tag p\n"}},
    {"UnknownTag", "<foo>x</foo>", 0, "html(body(foo(\"x\")))", {"801:Tag foo invalid\n"}},
    {"StartTagCutAtEnd", "<div>x<b", 0, "html(body(div(\"x\",b)))",
     {"73:Couldn't find end of Start Tag b\n"}},
    {"SelfClosingAndEmptyElements", "<div/>a<br>b<img src=i alt=''>", 0,
     "html(body(div,\"a\",br,\"b\",img[src=i alt=]))", {}},
    {"Comments", "<p>a<!--c1--><!-->b<!--c2--!>", 0, "html(body(p(\"a\",#c1,#,\"b\",#c2)))",
     {"112:Comment abruptly ended", "45:Comment incorrectly closed by '--!>'"}},
    {"UnterminatedComment", "<p>a<!--abc", 0, "html(body(p(\"a\")))",
     {"45:Comment not terminated \n<!--abc\n"}},
    {"BogusDeclaration", "<p>a<! bogus>b", 0, "html(body(p(\"ab\")))",
     {"802:Incorrectly opened comment\n"}},
    {"ProcessingInstructions", "<?php echo 1><p>x<?target>", 0,
     "?php echo 1 html(body(p(\"x\",?target -)))", {}},
    {"DoctypeKept",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
     "<p>x",
     0,
     "!DOCTYPE html|-//W3C//DTD HTML 4.01//EN|http://www.w3.org/TR/html4/strict.dtd "
     "html(body(p(\"x\")))",
     {}},
    {"DoctypeBroken", "<!DOCTYPE html PUBLIC x><p>x", 0,
     "!DOCTYPE html|-|- html(body(p(\"x\")))",
     {"43:PubidLiteral \" or ' expected\n",
      "71:htmlParseExternalID: PUBLIC, no Public Identifier\n",
      "61:DOCTYPE improperly terminated\n"}},
    // The first non-ASCII byte, inside the literal, switches the input to
    // Latin-1 while the literal is read.
    {"DoctypeLiteralAcrossCharsetSwitch", "<!DOCTYPE html SYSTEM \"caf\xE9\"><p>x", 0,
     "!DOCTYPE html|-|caf\xC3\xA9 html(body(p(\"x\")))", {}},
    {"MisplacedDoctype", "<p>x<!DOCTYPE html>y", 0, "!DOCTYPE html|-|- html(body(p(\"xy\")))",
     {"800:Misplaced DOCTYPE declaration\n"}},
    {"NoDefaultDoctype", "<p>x", HTML_PARSE_NODEFDTD, "html(body(p(\"x\")))", {}},
    // Without implied elements the text still gets its paragraph; the
    // second root-level element hangs from the first, as the builder does.
    {"NoImpliedElements", "x<p>y", HTML_PARSE_NOIMPLIED, "p(\"x\",p(\"y\"))", {}},
    {"BlankTextKeptByDefault", "<html> <head> </head> <body> <div> a </div> </body>", 0,
     "html(\" \",head(\" \"),\" \",body(\" \",div(\" a \"),\" \"))", {}},
    {"BlankTextDroppedWithoutBlanks", "<html> <head> </head> <body> <div> a </div> </body>",
     HTML_PARSE_NOBLANKS, "html(head,body(\" \",div(\" a \"),\" \"))", {}},
    {"BlankTextDroppedBetweenTableRows", "<table> <tr> <td>a</td> </tr> </table>",
     HTML_PARSE_NOBLANKS, "html(body(table(tr(td(\"a\"),\" \"))))", {}},
    {"BlankTextKeptInInline", "<p><b>a</b> <i>b</i></p>", 0,
     "html(body(p(b(\"a\"),\" \",i(\"b\"))))", {}},
    {"NulInContent", std::string("<p>a\0b", 6), 0, "html(body(p(\"a b\")))",
     {"9:Char 0x0 out of allowed range\n"}},
    {"LessThanNotATag", "<p>a < b <3", 0, "html(body(p(\"a < b <3\")))", {}},
};

// The row name becomes part of the test name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Documents, HtmlParseTree, ::testing::ValuesIn(kTreeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- events -----------------------------------------------------------------

struct EventCase {
    const char *name;
    const char *input;
    // In the rows, square brackets stand for the start and end of the document, <name> and </name>
    // for elements, quotes for text, C'...' for script data, # for a comment and ! for a DOCTYPE.
    const char *log;
};

class HtmlParseEvents : public htmltest::MemoryChecked,
                        public ::testing::WithParamInterface<EventCase> {};

// Runs the same parser as the tree tests but with the recorder's callbacks, so the order of events
// is checked apart from how a tree is built from them.
TEST_P(HtmlParseEvents, Log) {
    const EventCase &c = GetParam();
    ErrorCapture errors;
    Recorder rec(saxrec::Style::Html);
    xmlSAXHandler h = rec.handler();
    // The recorder goes in as user data, which is what the callbacks are given to reach it. Both h
    // and rec have to outlive this call.
    xmlDoc *doc = htmlSAXParseDoc(X(c.input), nullptr, &h, &rec);
    EXPECT_EQ(doc, nullptr);  // the handler builds no tree
    EXPECT_EQ(rec.joined(), c.log);
}

// The Implied row shows the rule behind most logs: for "x" the starts of html, body and p are sent
// before the text, and their ends are sent when the input runs out, although none of these tags
// was written. In AutoCloseOnStart the second <li> sends the end of the first one before its own
// start.
const EventCase kEventCases[] = {
    {"Implied", "x", "[<html><body><p>'x'</p></body></html>]"},
    {"BlankTextIsIgnorable", "<html> <body>\n<p>a</p> </body></html>",
     "[<html>' '<body>'\n'<p>'a'</p>' '</body></html>]"},
    {"DoctypeAndComments", "<!--a--> <!DOCTYPE x SYSTEM 's'><!--b--><p>",
     "[#a<!x|-|s>#b<html><body><p></p></body></html>]"},
    {"ScriptAsCdata", "<script>if (a<b) x();</script>",
     "[<html><head><script>C'if (a<b) x();'</script></head></html>]"},
    {"AutoCloseOnStart", "<ul><li>a<li>b</ul>",
     "[<html><body><ul><li>'a'</li><li>'b'</li></ul></body></html>]"},
    {"AttributesWithoutValue", "<input disabled value=\"a&amp;b\">",
     "[<html><body><input disabled value=a&b></input></body></html>]"},
    {"EmptyInputIsStillADocument", " ", "[]"},
    // The tree's body takes the attributes of a misplaced body tag; an
    // event consumer has seen the body start already and gets no second one.
    {"MisplacedBodyTagGivesNoEvent", "<body class=a>x<body id=b>y",
     "[<html><body class=a>'xy'</body></html>]"},
};

INSTANTIATE_TEST_SUITE_P(Documents, HtmlParseEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- encodings ----------------------------------------------------------------

class HtmlParseEncoding : public htmltest::MemoryChecked {
protected:
    // Returns the text of the whole tree under the root as UTF-8, whatever the input encoding was,
    // so expected values are always UTF-8 bytes. A failed parse gives a marker string, which makes
    // the comparison fail instead of crashing the test.
    std::string textOf(const std::string &in, const char *encoding = nullptr, int options = 0) {
        xmlDoc *doc = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, encoding,
                                     options | HTML_PARSE_NOERROR);
        if (doc == nullptr) return "(no document)";
        // The content is a fresh allocation owned by this helper. It is copied into out before
        // being freed, and str turns a null into "-".
        xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(doc));
        std::string out = htmlparsetest::str(text);
        xmlFree(text);
        xmlFreeDoc(doc);
        return out;
    }
};

TEST_F(HtmlParseEncoding, BytesWithoutDeclarationAreLatin1) {
    // The context starts without a character set: UTF-8 bytes without a
    // meta declaration are read as Latin-1, one character per byte.
    EXPECT_EQ(textOf("<p>caf\xE9"), "caf\xC3\xA9");
    // The bytes C3 and A9 are taken as the two characters U+00C3 and U+00A9, and each becomes two
    // bytes in UTF-8: C3 83 and C2 A9.
    EXPECT_EQ(textOf("<p>caf\xC3\xA9"), "caf\xC3\x83\xC2\xA9");
}

TEST_F(HtmlParseEncoding, MetaDeclarationSwitches) {
    // The same two bytes that gave four in the previous test stay as they are here, because the
    // declaration makes them one character.
    EXPECT_EQ(textOf("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                     "<p>caf\xC3\xA9"),
              "caf\xC3\xA9");
    // Byte B1 is U+0105 in ISO-8859-2, which is C4 85 in UTF-8. Latin-1 would make it U+00B1, or
    // C2 B1, so the result tells which of the two was used.
    EXPECT_EQ(textOf("<meta charset=\"ISO-8859-2\"><p>\xB1"), "\xC4\x85");
    // Declared after other text: found by the search at the first non-ASCII byte.
    EXPECT_EQ(textOf("<p>\xB1<meta http-equiv=Content-Type content='text/html; charset=ISO-8859-2'>"),
              "\xC4\x85");
}

TEST_F(HtmlParseEncoding, IgnoreEncodingOption) {
    // The input is the one from MetaDeclarationSwitches; with the declaration ignored, B1 falls
    // back to Latin-1 and comes out as C2 B1.
    EXPECT_EQ(textOf("<meta charset=\"ISO-8859-2\"><p>\xB1", nullptr, HTML_PARSE_IGNORE_ENC),
              "\xC2\xB1");
}

TEST_F(HtmlParseEncoding, CallerEncodingWins) {
    // No meta tag is present, so the encoding argument alone replaces the Latin-1 default.
    EXPECT_EQ(textOf("<p>\xB1", "ISO-8859-2"), "\xC4\x85");
    // Counterpart of the undeclared case: naming UTF-8 in the call keeps C3 A9 as one character.
    EXPECT_EQ(textOf("<p>caf\xC3\xA9", "UTF-8"), "caf\xC3\xA9");
}

// An encoding name that cannot be resolved costs one report and not the document; parsing goes on.
TEST_F(HtmlParseEncoding, UnknownMetaEncodingIsReported) {
    ErrorCapture errors;
    std::string in = "<meta charset=\"no-such-set\"><p>x";
    xmlDoc *doc = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr,
                                 HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(reportLines(errors),
              std::vector<std::string>{"32:htmlCheckEncoding: unknown encoding no-such-set\n"});
    xmlFreeDoc(doc);
}

// ---- productions called directly ------------------------------------------------

class HtmlParseProductions : public htmltest::MemoryChecked {};

// Calls the production on a context that holds just the reference, and checks three things
// together: the value, how far the input was consumed, and whether a report was made.
TEST_F(HtmlParseProductions, CharRefValues) {
    struct Case {
        const char *in;
        // Zero means that no usable character was found; it is never a valid result, since &#0; is
        // itself refused.
        int value;
        // A refused reference is still consumed: "&#x110000;z" is above the limit 0x10FFFF and
        // gives 0, yet the cursor stands at z. Input that does not begin with &# is left
        // untouched, as "&x" shows.
        const char *rest;
    } cases[] = {
        {"&#65;z", 65, "z"},       {"&#x41;z", 0x41, "z"},   {"&#X10FFFF;", 0x10FFFF, ""},
        {"&#x110000;z", 0, "z"},   {"&#9;", 9, ""},          {"&#8;", 0, ""},
        {"&#xFFFE;", 0, ""},       {"&x", 0, "&x"},          {"&#99999999999;", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Created anew for each row so that a report from one row cannot satisfy the check of the
        // next.
        ErrorCapture errors;
        xmlParserCtxt *ctxt = htmlCreateMemoryParserCtxt(c.in, static_cast<int>(strlen(c.in)));
        ASSERT_NE(ctxt, nullptr);
        EXPECT_EQ(htmlParseCharRef(ctxt), c.value);
        // The unread input is compared as a C string from the cursor on, so characters consumed
        // too many or too few both show.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctxt->input->cur)), c.rest);
        // Ties the two results together: a zero value must come with a report, and a good value
        // must come with none. The eleven-digit reference checks that an overflowing number ends
        // as 0 instead of wrapping round to some character.
        EXPECT_EQ(errors.empty(), c.value != 0);
        htmlFreeParserCtxt(ctxt);
    }
    ErrorCapture errors;
    EXPECT_EQ(htmlParseCharRef(nullptr), 0);
    EXPECT_EQ(reportLines(errors), std::vector<std::string>{"1:htmlParseCharRef: context error\n"});
}

// The semicolon is consumed only along with a known entity: "&eacute;x" leaves "x" but "&nosuch;x"
// leaves ";x". Without a semicolon, as in "&amp x", the name is handed back but no entity. Names
// are case-sensitive, so AMP is not found although amp is an entity.
TEST_F(HtmlParseProductions, EntityRef) {
    struct Case {
        const char *in;
        const char *entity;  // expected row name or nullptr
        const char *name;    // expected name or nullptr
        const char *rest;
    } cases[] = {
        {"&eacute;x", "eacute", "eacute", "x"},
        {"&nosuch;x", nullptr, "nosuch", ";x"},
        {"&amp x", nullptr, "amp", " x"},
        {"&AMP;", nullptr, "AMP", ";"},
        {"& x", nullptr, nullptr, " x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ErrorCapture errors;
        xmlParserCtxt *ctxt = htmlCreateMemoryParserCtxt(c.in, static_cast<int>(strlen(c.in)));
        ASSERT_NE(ctxt, nullptr);
        // A value that no row expects. In the "& x" row it proves that the function overwrites the
        // caller's pointer with null when there is no name.
        const xmlChar *name = X("junk");
        const htmlEntityInfo *ent = htmlParseEntityRef(ctxt, &name);
        // A null entity and a null expectation are both turned into "(none)", so one comparison
        // covers found and not found.
        EXPECT_EQ(ent ? ent->name : "(none)", std::string(c.entity ? c.entity : "(none)"));
        EXPECT_EQ(htmlparsetest::str(name), std::string(c.name ? c.name : "-"));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctxt->input->cur)), c.rest);
        htmlFreeParserCtxt(ctxt);
    }
}

TEST_F(HtmlParseProductions, ParseElementDrivesOneElement) {
    const char in[] = "<div>a<p>b</div><span>c</span>";
    // The size leaves out the terminating NUL, which would otherwise be parsed as content.
    xmlParserCtxt *ctxt = htmlCreateMemoryParserCtxt(in, sizeof in - 1);
    ASSERT_NE(ctxt, nullptr);
    Recorder rec(saxrec::Style::Html);
    xmlSAXHandler h = rec.handler();
    *ctxt->sax = h;
    // The context passes userData to its callbacks, and by default that is the context itself, so
    // it has to be redirected whenever the recorder's handler is installed.
    ctxt->userData = &rec;
    htmlParseElement(ctxt);
    // There are no square brackets because only an element is driven, not a document. The end tag
    // of div closes the open p first. The implied html and body stay open, since the call returns
    // once its own element is closed.
    EXPECT_EQ(rec.joined(), "<html><body><div>'a'<p>'b'</p></div>");
    // The cursor stops right behind </div>, so the next element is left for the following call.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctxt->input->cur)), "<span>c</span>");
    htmlFreeParserCtxt(ctxt);

    ErrorCapture errors;
    htmlParseElement(nullptr);
    EXPECT_EQ(reportLines(errors), std::vector<std::string>{"1:htmlParseElement: context error\n"});
}

// Goes on where the previous test stops: content is read up to the end of the input rather than to
// the end of one element.
TEST_F(HtmlParseProductions, ParseContentRunsToTheEnd) {
    const char in[] = "a<b>c</b></x>d";
    xmlParserCtxt *ctxt = htmlCreateMemoryParserCtxt(in, sizeof in - 1);
    ASSERT_NE(ctxt, nullptr);
    Recorder rec(saxrec::Style::Html);
    *ctxt->sax = rec.handler();
    ctxt->userData = &rec;
    __htmlParseContent(ctxt);
    // The elements implied by the leading text are closed here when the input ends. The stray </x>
    // leaves no event, and d lands in the paragraph opened for a.
    EXPECT_EQ(rec.joined(), "<html><body><p>'a'<b>'c'</b>'d'</p></body></html>");
    htmlFreeParserCtxt(ctxt);
}

// ---- document driver and entry points -------------------------------------------

class HtmlParseEntry : public htmltest::MemoryChecked {};

TEST_F(HtmlParseEntry, DocumentResults) {
    // A missing context has a result of its own, distinct from 0 for a well-formed document and -1
    // for one with errors.
    EXPECT_EQ(htmlParseDocument(nullptr), 1);
    const char good[] = "<html><body><p>x</p></body></html>";
    xmlParserCtxt *ctxt = htmlCreateMemoryParserCtxt(good, sizeof good - 1);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(htmlParseDocument(ctxt), 0);
    EXPECT_EQ(ctxt->wellFormed, 1);
    // The document is not released with its context, so each needs its own free.
    xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);

    const char bad[] = "<p>x</q>";
    ctxt = htmlCreateMemoryParserCtxt(bad, sizeof bad - 1);
    ASSERT_NE(ctxt, nullptr);
    ErrorCapture errors;
    // The result tells only that errors were met. A tree was built all the same and has to be
    // freed below.
    EXPECT_EQ(htmlParseDocument(ctxt), -1);
    // The end tag </q> has no open element to match, and the context keeps the code of that error.
    EXPECT_EQ(ctxt->errNo, XML_ERR_TAG_NAME_MISMATCH);
    xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
}

// The id a misplaced body tag lends the body is an ID of the document like
// one written on the body itself.
TEST_F(HtmlParseEntry, LentBodyIdIsRegistered) {
    ErrorCapture errors;
    // The text x after the title already opens an implied body, which is what makes the later body
    // tag a misplaced one.
    const char in[] = "<title>t</title>x<body id=top>y";
    xmlDoc *doc = htmlReadMemory(in, sizeof in - 1, nullptr, nullptr, HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    // This looks in the document's ID table and not at the attributes, so it fails if the id was
    // copied onto the body without being registered.
    xmlAttr *id = xmlGetID(doc, X("top"));
    ASSERT_NE(id, nullptr);
    ASSERT_NE(id->parent, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(id->parent->name), "body");
    xmlFreeDoc(doc);
}

// Separates no input from blank input: a null pointer or zero bytes give no document, while white
// space alone gives one that holds just the default DTD, along with a report.
TEST_F(HtmlParseEntry, EmptyInputs) {
    EXPECT_EQ(htmlReadDoc(X(""), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlReadDoc(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlReadMemory("x", 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlCreateMemoryParserCtxt(nullptr, 3), nullptr);
    // Set up after the null cases so that only the report of the blank document is compared.
    ErrorCapture errors;
    xmlDoc *doc = htmlReadDoc(X("  \n"), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(reportLines(errors), std::vector<std::string>{"4:Document is empty\n"});
    EXPECT_EQ(dumpDoc(doc), kDefaultDtd);
    xmlFreeDoc(doc);
}

TEST_F(HtmlParseEntry, FileFdAndIoReadTheSameDocument) {
    // mkstemp writes the chosen name over the Xs, so this has to be a writable array.
    char path[] = "/tmp/hpar-entry-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string body = "<title>t</title><p>x&eacute;";
    ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    // One expectation serves all the entry points; &eacute; is U+00E9, which is C3 A9 in UTF-8.
    const std::string expected = std::string(kDefaultDtd) +
                                 " html(head(title(\"t\")),body(p(\"x\xC3\xA9\")))";

    xmlDoc *doc = htmlReadFile(path, nullptr, 0);
    EXPECT_EQ(dumpDoc(doc), expected);
    xmlFreeDoc(doc);
    doc = htmlParseFile(path, nullptr);
    EXPECT_EQ(dumpDoc(doc), expected);
    xmlFreeDoc(doc);

    // The write left the offset at the end of the file, and a read from there would find nothing.
    // The two reads by path do not depend on this descriptor's offset.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    doc = htmlReadFd(fd, "http://example.org/a.html", nullptr, 0);
    EXPECT_EQ(dumpDoc(doc), expected);
    // dumpDoc copes with a null document, but reading the URL below does not.
    ASSERT_NE(doc, nullptr);
    // The address is merely recorded as the document's URL; the bytes come from the descriptor.
    EXPECT_EQ(htmlparsetest::str(doc->URL), "http://example.org/a.html");
    xmlFreeDoc(doc);
    // An offset equal to the file size shows that everything was read, and the call would return
    // -1 if the parser had closed the descriptor.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(body.size()));  // still open

    struct Source {
        std::string data;
        size_t pos = 0;
        bool closed = false;
    } src{body};
    // Hands out at most len bytes per call and returns 0 once pos reaches the end, which tells the
    // parser that the input is over. The lambda captures nothing, so it can be passed as a C
    // function pointer; its state travels through ctx.
    auto readCb = [](void *ctx, char *buf, int len) -> int {
        auto *s = static_cast<Source *>(ctx);
        size_t n = std::min(static_cast<size_t>(len), s->data.size() - s->pos);
        memcpy(buf, s->data.data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    };
    auto closeCb = [](void *ctx) -> int {
        static_cast<Source *>(ctx)->closed = true;
        return 0;
    };
    doc = htmlReadIO(readCb, closeCb, &src, nullptr, nullptr, 0);
    EXPECT_EQ(dumpDoc(doc), expected);
    // The close callback has already run when the read returns, so the caller need not keep the
    // source open afterwards.
    EXPECT_TRUE(src.closed);
    xmlFreeDoc(doc);
    EXPECT_EQ(htmlReadIO(nullptr, closeCb, &src, nullptr, nullptr, 0), nullptr);

    // The descriptor is closed and the name removed before the next check, which needs the path to
    // be missing.
    close(fd);
    unlink(path);
    EXPECT_EQ(htmlReadFile(path, nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING), nullptr);
    EXPECT_EQ(htmlReadFd(-1, nullptr, nullptr, 0), nullptr);
}

// One context parses a malformed document and then a good one. The second parse must start from
// clean state, and the first document must survive it.
TEST_F(HtmlParseEntry, ContextReuseGivesIndependentDocuments) {
    xmlParserCtxt *ctxt = htmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    ErrorCapture errors;
    xmlDoc *a = htmlCtxtReadDoc(ctxt, X("<p>a</q>"), nullptr, nullptr, HTML_PARSE_NOERROR);
    EXPECT_EQ(ctxt->wellFormed, 0);
    // The length 4 is that of "<p>b". The earlier error has to be gone from wellFormed and errNo
    // afterwards.
    xmlDoc *b = htmlCtxtReadMemory(ctxt, "<p>b", 4, nullptr, nullptr, HTML_PARSE_NODEFDTD);
    EXPECT_EQ(ctxt->wellFormed, 1);
    EXPECT_EQ(ctxt->errNo, 0);
    // Dumped only after the second parse, so damage done to the first tree by reusing the context
    // would show. The options are per call as well: just the second document lacks the default
    // DTD.
    EXPECT_EQ(dumpDoc(a), std::string(kDefaultDtd) + " html(body(p(\"a\")))");
    EXPECT_EQ(dumpDoc(b), "html(body(p(\"b\")))");
    xmlFreeDoc(a);
    xmlFreeDoc(b);
    EXPECT_EQ(htmlCtxtReadDoc(nullptr, X("x"), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlCtxtReadDoc(ctxt, nullptr, nullptr, nullptr, 0), nullptr);
    htmlFreeParserCtxt(ctxt);
}

// Each option the HTML parser knows is taken out of the returned rest, sets
// its field, and is recorded in the context's options (recovery excepted).
TEST_F(HtmlParseEntry, EachOptionSetsItsFieldAndIsRecorded) {
    struct Case {
        int option;
        // Whether the bit is expected in ctxt->options after the call.
        bool recorded;
    };
    const Case cases[] = {
        {HTML_PARSE_RECOVER, false},    {HTML_PARSE_NOERROR, true},
        {HTML_PARSE_NOWARNING, true},   {HTML_PARSE_PEDANTIC, true},
        {HTML_PARSE_NOBLANKS, true},    {HTML_PARSE_COMPACT, true},
        {HTML_PARSE_HUGE, true},        {HTML_PARSE_NODEFDTD, true},
        {HTML_PARSE_IGNORE_ENC, true},  {HTML_PARSE_NOIMPLIED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        xmlParserCtxt *ctxt = htmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        // The added bit is one the HTML parser does not take, so it alone must come back. The
        // known option has to be missing from the result.
        EXPECT_EQ(htmlCtxtUseOptions(ctxt, c.option | 0x2000000), 0x2000000);
        EXPECT_EQ(ctxt->options & c.option, c.recorded ? c.option : 0);
        // From here on each field is checked for every option, not just for its own, so an option
        // that changes another one's field fails as well.
        EXPECT_EQ(ctxt->recovery, c.option == HTML_PARSE_RECOVER ? 1 : 0);
        EXPECT_EQ(ctxt->pedantic, c.option == HTML_PARSE_PEDANTIC ? 1 : 0);
        EXPECT_EQ(ctxt->keepBlanks, c.option == HTML_PARSE_NOBLANKS ? 0 : 1);
        // Dropping blanks works through keepBlanks; the callback stays in place even under
        // HTML_PARSE_NOBLANKS.
        EXPECT_EQ(ctxt->sax->ignorableWhitespace, xmlSAX2IgnorableWhitespace);
        const bool noError = c.option == HTML_PARSE_NOERROR;
        // Both sides are truth values: the callback must be cleared under this option and must be
        // present under each of the others.
        EXPECT_EQ(ctxt->sax->error == nullptr, noError);
        EXPECT_EQ(ctxt->sax->fatalError == nullptr, noError);
        EXPECT_EQ(ctxt->vctxt.error == nullptr, noError);
        const bool noWarning = c.option == HTML_PARSE_NOWARNING;
        EXPECT_EQ(ctxt->sax->warning == nullptr, noWarning);
        EXPECT_EQ(ctxt->vctxt.warning == nullptr, noWarning);
        EXPECT_EQ(ctxt->dictNames, 0);
        EXPECT_EQ(ctxt->linenumbers, 1);
        htmlFreeParserCtxt(ctxt);
    }
}

TEST_F(HtmlParseEntry, ContextSetUp) {
    xmlParserCtxt *ctxt = htmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->html, 1);
    EXPECT_EQ(ctxt->charset, 0);
    EXPECT_EQ(ctxt->userData, ctxt);
    EXPECT_EQ(ctxt->replaceEntities, 0);
    EXPECT_EQ(ctxt->vctxt.userData, ctxt);
    EXPECT_EQ(ctxt->vctxt.flags, 2u);
    EXPECT_EQ(ctxt->sax->startElement, xmlSAX2StartElement);
    EXPECT_EQ(ctxt->sax->ignorableWhitespace, xmlSAX2IgnorableWhitespace);
    // Recovery shows only in its own field, while the unknown bit 0x1000 is returned to the
    // caller.
    EXPECT_EQ(htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | 0x1000), 0x1000);
    EXPECT_EQ(ctxt->recovery, 1);
    EXPECT_EQ(ctxt->options & HTML_PARSE_RECOVER, 0);
    EXPECT_EQ(htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING), 0);
    EXPECT_EQ(ctxt->sax->error, nullptr);
    EXPECT_EQ(ctxt->sax->warning, nullptr);
    // Each call sets recovery afresh from its argument, so leaving the bit out switches off what
    // the earlier call switched on.
    EXPECT_EQ(ctxt->recovery, 0);
    EXPECT_EQ(htmlCtxtUseOptions(nullptr, 0), -1);
    // A reset context must still be an HTML one without a character set, or the next parse through
    // it would behave differently.
    htmlCtxtReset(ctxt);
    EXPECT_EQ(ctxt->html, 1);
    EXPECT_EQ(ctxt->charset, 0);
    htmlFreeParserCtxt(ctxt);

    // A version-1 handler is copied in its older slots only.
    xmlSAXHandler v1 = htmlDefaultSAXHandler;
    // A non-null marker that is not a real function. It must not be called, and is here only to
    // show whether the slot was copied.
    v1.startElementNs = reinterpret_cast<startElementNsSAX2Func>(1);
    ctxt = htmlNewSAXParserCtxt(&v1, nullptr);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->sax->startElementNs, nullptr);
    EXPECT_EQ(ctxt->sax->serror, nullptr);
    // A null user data argument falls back to the context itself.
    EXPECT_EQ(ctxt->userData, ctxt);
    htmlFreeParserCtxt(ctxt);
}

TEST_F(HtmlParseEntry, ManyAttributesStillFindDuplicates) {
    // Past a few dozen attributes the duplicate test switches to a hash set;
    // it must find the same duplicates as the linear scan.
    std::string in = "<p";
    // Gives a0=0 up to a299=299, so each value tells which attribute it was written for. The three
    // repeats added next pick one from the middle, the last and the first.
    for (int i = 0; i < 300; i++) in += " a" + std::to_string(i) + "=" + std::to_string(i);
    in += " a7=x a299=y a0=z>";
    ErrorCapture errors;
    xmlDoc *doc = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr,
                                 HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    // The reports follow the order in which the repeats stand in the tag, not the order of the
    // names.
    EXPECT_EQ(reportLines(errors),
              (std::vector<std::string>{"42:Attribute a7 redefined\n", "42:Attribute a299 redefined\n",
                                        "42:Attribute a0 redefined\n"}));
    // No head is implied for this input, so the path is html, then body, then p.
    xmlNode *p = xmlDocGetRootElement(doc)->children->children;
    int count = 0;
    for (xmlAttr *a = p->properties; a != nullptr; a = a->next) count++;
    EXPECT_EQ(count, 300);
    xmlChar *v = xmlGetProp(p, X("a7"));
    // The first value is kept: 7 from the loop, not the x of the repeat.
    EXPECT_EQ(htmlparsetest::str(v), "7");
    xmlFree(v);
    xmlFreeDoc(doc);
}

// The input has a DOCTYPE, an attribute, a reference, a comment, a processing instruction, a
// script and a table, so that failures fall in many different parts of the parser.
TEST_F(HtmlParseEntry, AllocationFailuresStopCleanly) {
    const std::string in =
        "<!DOCTYPE html><title>t</title><p class=a>x&amp;<!--c--><?pi d><script>s</script>"
        "<table><tr><td>y</table>";
    // Parses the same input again and again with the failure point moved on by one each time. The
    // loop ends at the first n for which no failure was triggered, when the parse ran to its end
    // undisturbed.
    for (long n = 0;; n++) {
        testsupport::FailPolicy policy;
        policy.failAt = n;
        // Lives for one round only, so each parse starts with a new failure count.
        testsupport::FailingAllocator fail(policy);
        xmlDoc *doc = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr,
                                     HTML_PARSE_NOERROR);
        bool triggered = fail.triggered();
        // After a failure the result may be null or a document; xmlFreeDoc accepts both.
        xmlFreeDoc(doc);
        if (!triggered) {
            // With no failure injected the parse has to succeed, which proves that the loop got
            // past the last allocation and did not end early.
            EXPECT_NE(doc, nullptr);
            break;
        }
        // Bounds the loop, so a failure that is triggered at every n ends as a failed test and not
        // as a hang.
        ASSERT_LT(n, 100000);
    }
}

}  // namespace
