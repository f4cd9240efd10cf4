// The push parser: every test document fed in chunks of every size gives
// the pull parser's tree; waiting for complete constructs; termination; the
// look-ahead bound.
#include <string>
#include <vector>

#include <ostrel2/htmlparser.h>
#include <ostrel2/strings.h>

#include "html/html_parse_test_util.h"
#include "html/html_test_support.h"
#include "support/test_support.h"

namespace {

using htmlparsetest::dumpDoc;
using htmlparsetest::pushParse;
using saxrec::Recorder;
using testsupport::ErrorCapture;

// Documents for the chunk test. None has content after </html>: there the
// push parser stops at the epilog while the pull parser reads on, so the
// two differ by design.
const char *const kDocuments[] = {
    "hello",
    "<p>a<p>b",
    "<b><i>x</b></i>",
    "<table><tr><td>x</table></td>",
    "<div></span></div>",
    "<body><body class=x></body>x",
    "<html><head><title>t</title>stray text</head><body class=\"main\" id=\"top\"><p>hello</p>",
    "<html lang=en><body class=a>x<body class=b id=c checked><html lang=fr dir=rtl>y",
    "<title>t</title><meta name=a content=b>x",
    "<script>a</b>c</script><p>d",
    "<style>p { x: '</' }</style>",
    "<p>&amp;&foo;&lt &#65;&#x42;&#x110000;&eacute;</p>",
    "<p><a href=\"x>y\" title='t q' checked href=y>z</a>",
    "<foo>x</foo>",
    "<div/>a<br>b<img src=i alt=''>",
    "<p>a<!--c1--><!-->b<!--c2--!><!--c-3--->",
    "<!---!>-a<-->b<!--->c",
    "<p>a<! bogus>b",
    "<!>b",
    "<?php echo 1><p>x<?target>",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
    "<html><head><title>T</title></head><body><p>x</p></body></html>",
    "<!-- lead --> <!DOCTYPE html><p>x",
    "<p>x<!DOCTYPE html>y",
    "<ul><li>one<li>two<ol><li>three</ol></ul><dl><dt>a<dd>b</dl>",
    "<p>caf\xE9 \xB1",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><p>caf\xC3\xA9",
    "<table> <tr> <td>a</td> </tr> </table>",
    "<p>a < b <3 &",
    "<select><option>a<option>b</select><textarea>x&lt;</textarea>",
    // One byte of text after the prolog, as the very last byte.
    "<!DOCTYPE html>x",
    "<!DOCTYPE html><!-- c -->x",
};

// Runs once for each string of kDocuments. The base fixture wants back the blocks a test took, so
// both the pulled and the pushed tree are freed inside the body.
class HtmlPushChunks : public htmltest::MemoryChecked,
                       public ::testing::WithParamInterface<const char *> {};

// The pull parser's dump is the reference, made once per option set. The push parser then reads
// the same bytes in chunks of 1 up to the full length, so a boundary falls between any two
// neighbouring bytes at least once. For "hello" that is 5 chunk sizes under 2 option sets, 10 push
// parses.
TEST_P(HtmlPushChunks, EveryChunkSizeGivesThePullTree) {
    const std::string in = GetParam();
    // With HTML_PARSE_NOBLANKS the fate of white-space text is a decision of the parser, as in the
    // spaced table document, and it has to come out the same wherever the input is split.
    for (int options : {0, HTML_PARSE_NOBLANKS | HTML_PARSE_RECOVER}) {
        xmlDoc *pulled = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr,
                                        options | HTML_PARSE_NOERROR);
        ASSERT_NE(pulled, nullptr);
        // The dump is a string of its own, so the pulled tree can be freed before the loop starts.
        const std::string expected = dumpDoc(pulled);
        xmlFreeDoc(pulled);
        for (size_t chunk = 1; chunk <= in.size(); chunk++) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " options " + std::to_string(options));
            ErrorCapture quiet;
            xmlDoc *pushed = pushParse(in, chunk, options | HTML_PARSE_NOERROR);
            EXPECT_EQ(dumpDoc(pushed), expected);
            xmlFreeDoc(pushed);
        }
    }
}

// One test per array entry: a string added to kDocuments is swept without further edits.
INSTANTIATE_TEST_SUITE_P(Documents, HtmlPushChunks, ::testing::ValuesIn(kDocuments));

// Without implied elements a dropped tag may leave nothing open: what
// follows it is still content, as pulled.
const char *const kNoImpliedDocuments[] = {
    "<head a><?p x>=",
    "<head%d<! bogus><?p! bogus>=",
    "<head><!--c--><?p x>y",
    "<html><html lang=en><?p x>y",
};

class HtmlPushNoImplied : public htmltest::MemoryChecked,
                          public ::testing::WithParamInterface<const char *> {};

// The same sweep with one fixed option set. HTML_PARSE_NODEFDTD keeps the default DOCTYPE out of
// both dumps, which leaves the nodes made from the markup itself to compare.
TEST_P(HtmlPushNoImplied, EveryChunkSizeGivesThePullTree) {
    const std::string in = GetParam();
    const int options = HTML_PARSE_NOIMPLIED | HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR;
    xmlDoc *pulled = htmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr,
                                    options);
    ASSERT_NE(pulled, nullptr);
    const std::string expected = dumpDoc(pulled);
    xmlFreeDoc(pulled);
    for (size_t chunk = 1; chunk <= in.size(); chunk++) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        ErrorCapture quiet;
        xmlDoc *pushed = pushParse(in, chunk, options);
        EXPECT_EQ(dumpDoc(pushed), expected);
        xmlFreeDoc(pushed);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, HtmlPushNoImplied, ::testing::ValuesIn(kNoImpliedDocuments));

// A push context whose SAX events go to rec_, so a test can check after each feed which events
// have been issued and which are still held back. In the joined text "[" and "]" mark the start
// and end of the document, quotes enclose character data and "#" precedes a comment.
class HtmlPush : public htmltest::MemoryChecked {
protected:
    void SetUp() override {
        MemoryChecked::SetUp();
        handler_ = rec_.handler();
        // Created without a first chunk, so nothing is parsed before the first feed. rec_ is the
        // user data given to the callbacks and has to outlive the context, hence a member.
        ctxt_ = htmlCreatePushParserCtxt(&handler_, &rec_, nullptr, 0, nullptr,
                                         XML_CHAR_ENCODING_NONE);
        ASSERT_NE(ctxt_, nullptr);
    }
    // The context goes before the base class finishes, so that none of its blocks is still
    // allocated by then.
    void TearDown() override {
        htmlFreeParserCtxt(ctxt_);
        MemoryChecked::TearDown();
    }
    // Passes one chunk and returns the parser's error code, 0 when there is none. feed("", 1) adds
    // no bytes and only announces the end of the input.
    int feed(const std::string &s, int terminate = 0) {
        return htmlParseChunk(ctxt_, s.data(), static_cast<int>(s.size()), terminate);
    }
    xmlSAXHandler handler_{};
    Recorder rec_{saxrec::Style::Html};
    xmlParserCtxt *ctxt_ = nullptr;
};

// Text is held until a "<" proves it complete, so "hel" and "lo" come out as one 'hello' and not
// as two events. The end tag in turn is held until its ">" arrives.
TEST_F(HtmlPush, TextWaitsForTheNextTag) {
    feed("<p>hel");
    EXPECT_EQ(rec_.joined(), "[<html><body><p>");
    feed("lo</p");
    EXPECT_EQ(rec_.joined(), "[<html><body><p>'hello'");
    feed(">");
    EXPECT_EQ(rec_.joined(), "[<html><body><p>'hello'</p>");
    EXPECT_EQ(feed("", 1), 0);
    EXPECT_EQ(rec_.joined(), "[<html><body><p>'hello'</p></body></html>]");
}

// The search for the end of a tag has to keep track of quotes across chunks. The ">" after x lies
// inside the value, and after y" the quote is closed but the tag is not, so the start tag appears
// only with the third feed.
TEST_F(HtmlPush, QuotedGreaterThanDoesNotEndTheTag) {
    feed("<a title=\"x>");
    EXPECT_EQ(rec_.joined(), "[");
    feed("y\"");
    EXPECT_EQ(rec_.joined(), "[");
    feed(">z<");
    EXPECT_EQ(rec_.joined(), "[<html><body><a title=x>y>'z'");
}

// After "<!-" the input may still become a comment or a bogus declaration, so the parser has to
// wait for the next byte. The empty error list shows that it did not settle for the bogus form.
TEST_F(HtmlPush, CommentOpenerSplitAfterFirstHyphen) {
    ErrorCapture errors;
    feed("<p>a<!-");
    feed("-c-->");
    feed("", 1);
    EXPECT_EQ(rec_.joined(), "[<html><body><p>'a'#c</p></body></html>]");
    EXPECT_TRUE(errors.empty());
}

// The ">" in the quoted system id does not complete the DOCTYPE, and until it is complete not even
// the start of the document is reported. The "-" in the record stands for the absent public id.
TEST_F(HtmlPush, SplitDoctypeStartsTheDocumentOnce) {
    feed("<!DOCTYPE html SYSTEM \"a>");
    EXPECT_EQ(rec_.joined(), "");
    feed("b\">");
    EXPECT_EQ(rec_.joined(), "[<!html|-|a>b>");
    feed("<p>x", 1);
    EXPECT_EQ(rec_.joined(), "[<!html|-|a>b><html><body><p>'x'</p></body></html>]");
}

// A "<" with nothing after it cannot open a tag, so at termination it joins the held text and
// gives a single 'a<'.
TEST_F(HtmlPush, LastCharacterIsReadLikeAnyText) {
    feed("<p>a");
    feed("<", 1);
    EXPECT_EQ(rec_.joined(), "[<html><body><p>'a<'</p></body></html>]");
}

// Ending the input closes the open elements from the innermost outwards and counts as no error:
// the result is 0 and wellFormed stays 1.
TEST_F(HtmlPush, TerminateInsideAnElementClosesEverything) {
    ErrorCapture errors;
    feed("<div><p>x");
    EXPECT_EQ(feed("", 1), 0);
    EXPECT_EQ(rec_.joined(), "[<html><body><div><p>'x'</p></div></body></html>]");
    EXPECT_EQ(ctxt_->wellFormed, 1);
    EXPECT_EQ(ctxt_->instate, XML_PARSER_EOF);
    // Nothing more happens once the parse is over.
    EXPECT_EQ(feed("<p>y", 1), 0);
    // The record is the same as before the late feed: neither its bytes nor its second termination
    // caused an event.
    EXPECT_EQ(rec_.joined(), "[<html><body><div><p>'x'</p></div></body></html>]");
}

// Unlike an ordinary termination, a pending "<!" makes the end an error. The document end follows
// the text directly, with no end events for p, body and html.
TEST_F(HtmlPush, TerminateWithLoneDeclarationOpener) {
    feed("<p>x<!");
    EXPECT_EQ(feed("", 1), XML_ERR_DOCUMENT_END);
    EXPECT_EQ(ctxt_->wellFormed, 0);
    EXPECT_EQ(rec_.joined(), "[<html><body><p>'x']");
}

// The paragraph after </html> leaves no event, while the elements before it are closed in the
// usual way and the document still ends.
TEST_F(HtmlPush, ContentAfterHtmlEndsTheDocument) {
    feed("<html><body>x</body></html><p>late", 1);
    EXPECT_EQ(ctxt_->errNo, XML_ERR_DOCUMENT_END);
    EXPECT_EQ(ctxt_->wellFormed, 0);
    EXPECT_EQ(rec_.joined(), "[<html><body>'x'</body></html>]");
}

TEST_F(HtmlPush, ContextErrors) {
    ErrorCapture errors;
    EXPECT_EQ(htmlParseChunk(nullptr, "x", 1, 0), XML_ERR_INTERNAL_ERROR);
    EXPECT_EQ(htmlparsetest::reportLines(errors),
              std::vector<std::string>{"1:htmlParseChunk: context error\n"});
}

// The input has no DOCTYPE, so the one in the first dump was added by the parser.
// HTML_PARSE_NODEFDTD suppresses it.
TEST(HtmlPushDoctype, DefaultDoctypeAtTermination) {
    xmlDoc *doc = pushParse("<p>x", 2, 0);
    EXPECT_EQ(dumpDoc(doc),
              "!DOCTYPE html|-//W3C//DTD HTML 4.0 Transitional//EN|"
              "http://www.w3.org/TR/REC-html40/loose.dtd html(body(p(\"x\")))");
    xmlFreeDoc(doc);
    doc = pushParse("<p>x", 2, HTML_PARSE_NODEFDTD);
    EXPECT_EQ(dumpDoc(doc), "html(body(p(\"x\")))");
    xmlFreeDoc(doc);
}

TEST(HtmlPushLimits, UnclosedQuoteStopsAtTheLookupWindow) {
    // An attribute value that never closes would otherwise be buffered
    // without bound while the parser waits for its quote.
    ErrorCapture errors;
    xmlParserCtxt *ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr,
                                                   XML_CHAR_ENCODING_NONE);
    ASSERT_NE(ctxt, nullptr);
    // The 10 bytes end just behind the opening quote, so the blocks that follow are all attribute
    // value.
    htmlParseChunk(ctxt, "<p title=\"", 10, 0);
    const std::string block(1 << 20, 'a');
    int fed = 0;
    // The cap of 20 blocks ends the loop even if the parser does not stop by itself.
    while (ctxt->instate != XML_PARSER_EOF && fed < 20) {
        htmlParseChunk(ctxt, block.data(), static_cast<int>(block.size()), 0);
        fed++;
    }
    EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
    // Each block is 1,048,576 bytes, so the parser has to give up by 11,534,336 bytes of value.
    EXPECT_LE(fed, 11);
    bool huge = false;
    for (const auto &r : errors.reports) huge |= r.message.find("Huge input lookup") != std::string::npos;
    EXPECT_TRUE(huge);
    // The tree is not released with the context and is freed on its own.
    xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
}

TEST(HtmlPushLimits, HugeOptionLiftsTheWindow) {
    ErrorCapture errors;
    xmlParserCtxt *ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr,
                                                   XML_CHAR_ENCODING_NONE);
    ASSERT_NE(ctxt, nullptr);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_HUGE);
    htmlParseChunk(ctxt, "<p title=\"", 10, 0);
    const std::string block(1 << 20, 'a');
    // As many blocks as the test above allows before the parser must have stopped.
    for (int i = 0; i < 11; i++)
        htmlParseChunk(ctxt, block.data(), static_cast<int>(block.size()), 0);
    EXPECT_NE(ctxt->instate, XML_PARSER_EOF);
    htmlParseChunk(ctxt, "\">x", 3, 1);
    ASSERT_NE(ctxt->myDoc, nullptr);
    // No head is implied for this input, so the root's first child is body and its first child is
    // the p.
    xmlNode *p = xmlDocGetRootElement(ctxt->myDoc)->children->children;
    xmlChar *v = xmlGetProp(p, reinterpret_cast<const xmlChar *>("title"));
    // 11 << 20 is 11,534,336: the value kept each byte of the 11 blocks.
    EXPECT_EQ(xmlStrlen(v), 11 << 20);
    xmlFree(v);
    xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
}

}  // namespace
