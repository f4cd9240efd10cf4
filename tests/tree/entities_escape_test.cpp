// The text escapers: element content, attribute values (HTML verbatim runs),
// the five special characters; UTF-8 checks and growth of the result.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"
#include "tree/entities_test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::FailingAllocator;
using testsupport::FailPolicy;
using testsupport::S;
using testsupport::X;

using Escapers = entitiestest::MemoryChecked;

// Runs an escaper and gives its result as a string; "(null)" for NULL.
template <class Doc>
std::string run(xmlChar *(*escaper)(Doc, const xmlChar *), Doc doc, const std::string &in) {
    xmlChar *out = escaper(doc, X(in));
    // The result is copied into the std::string before the buffer goes back through xmlFree; in
    // the other order S would read freed memory.
    std::string s = S(out);
    xmlFree(out);
    return s;
}

std::string content(xmlDocPtr doc, const std::string &in) {
    return run(xmlEncodeEntitiesReentrant, doc, in);
}
std::string attribute(xmlDocPtr doc, const std::string &in) {
    return run(xmlEncodeAttributeEntities, doc, in);
}
std::string special(const std::string &in) {
    // The template argument is spelled out because deduction would find two types for Doc: const
    // xmlDoc * from the escaper and std::nullptr_t from the literal. The two wrappers above pass a
    // typed pointer and can leave it to deduction.
    return run<const xmlDoc *>(xmlEncodeSpecialChars, nullptr, in);
}

xmlDocPtr newHtmlDoc() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    // Changing the type field is all it takes for the escapers to treat the document as HTML. The
    // encoding stays unset, which the high-byte test relies on.
    if (doc != nullptr) doc->type = XML_HTML_DOCUMENT_NODE;
    return doc;
}

struct Case {
    const char *in;
    const char *out;
};

// Valid UTF-8 is decoded and written as an uppercase hex reference: C3 A9 gives (3 << 6) + 0x29 =
// 0xE9, hence &#xE9;. Tab, newline and DEL pass through, a carriage return becomes &#13; so that
// it survives reparsing, and other control characters such as 0x07 are dropped without a report.
TEST_F(Escapers, ContentOfAnXmlDocument) {
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b>c&d", "a&lt;b&gt;c&amp;d"},
        // Quotes are the serializer's business, not the escaper's.
        {"\"quoted\" 'and'", "\"quoted\" 'and'"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn&#13;"},
        {"bell\x07 esc\x1b del\x7f", "bell esc del\x7f"},
        {"caf\xC3\xA9", "caf&#xE9;"},
        {"\xE2\x82\xAC", "&#x20AC;"},
        {"\xF0\x90\x80\x80", "&#x10000;"},
        {"\xF4\x8F\xBF\xBF", "&#x10FFFF;"},
        {"&lt; stays escaped", "&amp;lt; stays escaped"},
        {"<!-- not verbatim -->", "&lt;!-- not verbatim --&gt;"},
        {"&{macro}", "&amp;{macro}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ErrorCapture errors;
        EXPECT_EQ(content(nullptr, c.in), c.out);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(Escapers, BytesThatAreNotUtf8AreWrittenAsDecimalReferences) {
    // A malformed sequence (5032) or an illegal character (9) writes its lead
    // byte in decimal and goes on with the next byte.
    struct Bad {
        const char *in;
        const char *out;
        // Expected codes in the order of reporting, one for each byte that is written as a decimal
        // reference.
        std::vector<int> codes;
    } cases[] = {
        {"\xE9", "&#233;", {XML_CHECK_NOT_UTF8}},
        {"a\xE9z", "a&#233;z", {XML_CHECK_NOT_UTF8}},
        {"\x80", "&#128;", {XML_CHECK_NOT_UTF8}},
        {"\xF8\x88\x80\x80\x80", "&#248;&#136;&#128;&#128;&#128;",
         {XML_CHECK_NOT_UTF8, XML_CHECK_NOT_UTF8, XML_CHECK_NOT_UTF8, XML_CHECK_NOT_UTF8,
          XML_CHECK_NOT_UTF8}},
        // Cut off by the end of the string.
        {"\xE2\x82", "&#226;&#130;", {XML_CHECK_NOT_UTF8, XML_CHECK_NOT_UTF8}},
        // Well-formed, but no XML character.
        {"\xEF\xBF\xBE", "&#239;&#191;&#190;",
         {XML_ERR_INVALID_CHAR, XML_CHECK_NOT_UTF8, XML_CHECK_NOT_UTF8}},
        {"\xED\xA0\x80", "&#237;&#160;&#128;",
         {XML_ERR_INVALID_CHAR, XML_CHECK_NOT_UTF8, XML_CHECK_NOT_UTF8}},
    };
    // Take EF BF BE: the sequence decodes to U+FFFE, so the lead byte is reported as an illegal
    // character and written as 239. BF and BE are then read on their own, cannot start a sequence,
    // and give two not-UTF-8 reports with 191 and 190.
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.out);
        ErrorCapture errors;
        EXPECT_EQ(content(nullptr, c.in), c.out);
        std::vector<int> codes;
        for (const auto &r : errors.reports) {
            EXPECT_EQ(r.domain, XML_FROM_TREE);
            EXPECT_EQ(r.level, XML_ERR_ERROR);
            codes.push_back(r.code);
        }
        // Comparing the whole vector checks the number and the order of the reports, so an extra
        // report fails as well as a missing one.
        EXPECT_EQ(codes, c.codes);
    }
    ErrorCapture errors;
    content(nullptr, "\xE9");
    content(nullptr, "\xEF\xBF\xBF");
    // One report comes from the lone E9 and three from EF BF BF, which makes four. The assertion
    // also guards the indexing below.
    ASSERT_EQ(errors.count(), 4u);
    EXPECT_EQ(errors.reports[0].message, "xmlEncodeEntities: input not UTF-8");
    // Report 1 belongs to the lead byte of the second string. Its message ends in a newline,
    // unlike the one before it.
    EXPECT_EQ(errors.reports[1].message, "xmlEncodeEntities: char out of range\n");
}

TEST_F(Escapers, DocumentFallsBackToLatin1AfterBadInput) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    ASSERT_NE(doc, nullptr);
    ErrorCapture errors;
    // Until the first bad byte, UTF-8 is decoded; from then on every byte
    // from 0x80 is copied, in this and later strings.
    EXPECT_EQ(content(doc, "\xC3\xA9 \xE9 \xC3\xA9"), "&#xE9; &#233; \xC3\xA9");
    // The switch is remembered in the document's encoding field, which is why it outlasts the call
    // that met the bad byte.
    EXPECT_EQ(S(doc->encoding), "ISO-8859-1");
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_EQ(content(doc, "\xE9<"), "\xE9&lt;");
    // Still one: the E9 of the second string was copied as it is and not reported again.
    EXPECT_EQ(errors.count(), 1u);
    xmlFreeDoc(doc);
}

// An encoding that is already set turns decoding off from the start. Even the stray E9, which is
// not valid UTF-8, is copied without a report, while the carriage return is still escaped.
TEST_F(Escapers, DocumentWithAnEncodingKeepsItsBytes) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    ASSERT_NE(doc, nullptr);
    doc->encoding = xmlStrdup(X("UTF-8"));
    ErrorCapture errors;
    EXPECT_EQ(content(doc, "caf\xC3\xA9 \xE9\r"), "caf\xC3\xA9 \xE9&#13;");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(S(doc->encoding), "UTF-8");
    xmlFreeDoc(doc);
}

// HTML differs from XML in two ways here: high bytes are copied without looking at the encoding,
// and a carriage return stays raw. Markup characters are still escaped in content, and the control
// bytes 0x01 and 0x02 are still dropped.
TEST_F(Escapers, HtmlDocumentCopiesHighBytesAndReturns) {
    xmlDocPtr doc = newHtmlDoc();
    ASSERT_NE(doc, nullptr);
    ErrorCapture errors;
    EXPECT_EQ(content(doc, "caf\xE9\r\n<p>&\x01"), "caf\xE9\r\n&lt;p&gt;&amp;");
    EXPECT_EQ(attribute(doc, "\xC3\xA9\r\x02"), "\xC3\xA9\r");
    EXPECT_TRUE(errors.empty());
    // Copying high bytes in HTML is no fallback, so the document must not be marked as Latin-1.
    EXPECT_EQ(doc->encoding, nullptr);
    xmlFreeDoc(doc);
}

TEST_F(Escapers, HtmlAttributesKeepCommentsAndScriptMacros) {
    xmlDocPtr doc = newHtmlDoc();
    ASSERT_NE(doc, nullptr);
    const Case cases[] = {
        {"<!--#include virtual=\"x\"-->", "<!--#include virtual=\"x\"-->"},
        {"a<!-- <b> & -->b<c", "a<!-- <b> & -->b&lt;c"},
        // The closing mark is searched from the '<' on, so it may overlap.
        {"<!-->x", "<!-->x"},
        {"<!--->", "<!--->"},
        {"<!-- never closed <", "&lt;!-- never closed &lt;"},
        {"<!- -->", "&lt;!- --&gt;"},
        {"&{document.title};", "&{document.title};"},
        {"&{a}&{b}&c", "&{a}&{b}&amp;c"},
        {"&{never closed", "&amp;{never closed"},
        {"& {spaced}", "&amp; {spaced}"},
    };
    // A run is copied verbatim only if its closing mark exists; otherwise its first character is
    // escaped and scanning goes on behind it. In "&{a}&{b}&c" each macro ends at its own brace,
    // and the last ampersand opens no macro, so it becomes &amp;.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(attribute(doc, c.in), c.out);
    }
    // Element content escapes them all the same.
    EXPECT_EQ(content(doc, "<!--x-->&{y}"), "&lt;!--x--&gt;&amp;{y}");
    // And so do attributes of XML documents.
    EXPECT_EQ(attribute(nullptr, "<!--x-->&{y}"), "&lt;!--x--&gt;&amp;{y}");
    xmlFreeDoc(doc);
}

// Verbatim runs far longer than the first allocation, starting where the
// result is nearly full, must grow the result for every byte they copy.
TEST_F(Escapers, LongVerbatimRunsGrowTheResult) {
    xmlDocPtr doc = newHtmlDoc();
    ASSERT_NE(doc, nullptr);
    for (size_t prefix : {0u, 890u, 899u, 900u, 990u}) {
        SCOPED_TRACE(prefix);
        std::string lead(prefix, 'p');
        std::string comment = "<!--" + std::string(5000, 'c') + "-->";
        std::string macro = "&{" + std::string(7000, 'm') + "}";
        EXPECT_EQ(attribute(doc, lead + comment), lead + comment);
        // With a prefix of 900 the two runs add 7003 and 5007 bytes, so 12910 bytes are copied
        // before the final "<". That character shows that normal escaping resumes, with room for
        // its four bytes, right after a run.
        EXPECT_EQ(attribute(doc, lead + macro + comment + "<"), lead + macro + comment + "&lt;");
    }
    xmlFreeDoc(doc);
}

TEST_F(Escapers, LongInputGrowsTheResult) {
    std::string in, expected;
    for (int i = 0; i < 3000; i++) {
        in += "<\xE2\x82\xAC";
        expected += "&lt;&#x20AC;";
    }
    // Each round turns 4 input bytes into 12 output bytes, so 12000 bytes grow to 36000. A result
    // sized by the input alone would be too small.
    EXPECT_EQ(content(nullptr, in), expected);
    std::string quotes(4000, '"');
    std::string refs;
    for (int i = 0; i < 4000; i++) refs += "&quot;";
    EXPECT_EQ(special(quotes), refs);
}

// The five are <, >, &, the double quote and the carriage return; the apostrophe is not among
// them. Nothing is decoded, so malformed UTF-8 and control bytes pass through unreported.
TEST_F(Escapers, SpecialCharsReplacesOnlyTheFive) {
    const Case cases[] = {
        {"", ""},
        {"<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        {"it's", "it's"},
        {"line\r\n", "line&#13;\n"},
        {"caf\xE9 \xC3\xA9 \x01", "caf\xE9 \xC3\xA9 \x01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        ErrorCapture errors;
        EXPECT_EQ(special(c.in), c.out);
        EXPECT_TRUE(errors.empty());
    }
}

// NULL is kept apart from the empty string, which gives an empty result in the tests above.
TEST_F(Escapers, NullInputGivesNull) {
    EXPECT_EQ(xmlEncodeEntitiesReentrant(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlEncodeAttributeEntities(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlEncodeSpecialChars(nullptr, nullptr), nullptr);
}

// Allocation failures: the first allocation and the growth of the result.
TEST_F(Escapers, AllocationFailuresAreReported) {
    struct Failure {
        // The signature has no document parameter, so escapers with different document types fit
        // in one table. The lambdas capture nothing and therefore convert to plain function
        // pointers.
        xmlChar *(*escaper)(const xmlChar *);
        // Counted from zero: 0 hits the first allocation of the result, 1 the first attempt to
        // enlarge it.
        long failAt;
        const char *detail;
    } cases[] = {
        {[](const xmlChar *s) { return xmlEncodeEntitiesReentrant(nullptr, s); }, 0,
         "xmlEncodeEntities: malloc failed"},
        {[](const xmlChar *s) { return xmlEncodeEntitiesReentrant(nullptr, s); }, 1,
         "xmlEncodeEntities: realloc failed"},
        {[](const xmlChar *s) { return xmlEncodeAttributeEntities(nullptr, s); }, 1,
         "xmlEncodeEntities: realloc failed"},
        {[](const xmlChar *s) { return xmlEncodeSpecialChars(nullptr, s); }, 0,
         "xmlEncodeSpecialChars: malloc failed"},
        {[](const xmlChar *s) { return xmlEncodeSpecialChars(nullptr, s); }, 1,
         "xmlEncodeSpecialChars: realloc failed"},
    };
    // Each ampersand becomes five bytes, so the result needs 25000 and cannot do without growing.
    std::string big(5000, '&');
    for (const Failure &c : cases) {
        SCOPED_TRACE(c.detail);
        ErrorCapture errors;
        xmlChar *out;
        {
            // The failing allocator lives for this block alone, so the checks below run after it
            // is gone. Whether it triggered has to be asked before the block ends.
            FailPolicy policy;
            policy.failAt = c.failAt;
            FailingAllocator alloc(policy);
            out = c.escaper(X(big));
            EXPECT_TRUE(alloc.triggered());
        }
        // A failed growth gives NULL, not the part escaped so far.
        EXPECT_EQ(out, nullptr);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_TREE);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(errors.reports[0].level, XML_ERR_FATAL);
        EXPECT_EQ(errors.reports[0].message, std::string("Memory allocation failed : ") +
                                                 c.detail + "\n");
        // The first string of the report carries the bare detail; the prefix and the newline
        // belong to the message only.
        EXPECT_EQ(errors.reports[0].str1, c.detail);
    }
}

}  // namespace
