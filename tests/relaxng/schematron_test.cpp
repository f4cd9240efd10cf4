// Schematron: schema reading and its error texts, validation results, the
// report lines on standard error and the structured records, messages built
// from text, name and value-of, let variables, and the walk over deep trees.
#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::GenericCapture;
using testsupport::X;

// Both namespaces are accepted for schema elements. schemaText uses kIso unless told otherwise,
// and one row of FailuresAreCountedAndWritten repeats an assert under kOld and expects the same
// count and text.
const char kIso[] = "http://purl.oclc.org/dsdl/schematron";
const char kOld[] = "http://www.ascc.net/xml/schematron";

// Collects what is written to file descriptor 2 while alive.
class StderrCapture {
public:
    // The flush comes first so that text already buffered in stderr goes to its old target and not
    // into the capture. Descriptor 2 must be duplicated into saved_ before dup2 overwrites it, or
    // nothing would be left to restore.
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    // Covers a test that leaves early, for example on a failed ASSERT, without calling take().
    // After take() this does nothing, because saved_ is already -1.
    ~StderrCapture() { restore(); }
    // Ends the capture and returns all of it. Restoring first flushes the last bytes into the
    // temporary file. The rewind is needed because descriptor 2 shares its file offset with file_,
    // which stands at the end after writing. Whatever is written to stderr later goes to the real
    // descriptor again.
    std::string take() {
        restore();
        std::string out;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), file_)) > 0) out.append(buf, n);
        return out;
    }

private:
    // Can be called repeatedly: saved_ doubles as the flag that the redirection is active. The
    // flush has to precede dup2, otherwise text still buffered in stderr would come out on the
    // real descriptor and be absent from the capture.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    FILE *file_ = nullptr;
    // At or above 0 while descriptor 2 is redirected, -1 once it has been put back.
    int saved_ = -1;
};

// The body is pasted in unescaped, so it must be well-formed on its own and use the s prefix bound
// here.
std::string schemaText(const std::string &body, const char *ns = kIso) {
    return std::string("<s:schema xmlns:s='") + ns + "'>" + body + "</s:schema>";
}

// Returns null both when no context can be made and when the schema is refused. The parser context
// is freed before the schema is handed out, so every test built on this also shows that a schema
// outlives its context. The caller frees the schema with xmlSchematronFree.
xmlSchematronPtr parseSchema(const std::string &text) {
    xmlSchematronParserCtxtPtr pctxt =
        xmlSchematronNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
    if (pctxt == nullptr) return nullptr;
    xmlSchematronPtr schema = xmlSchematronParse(pctxt);
    xmlSchematronFreeParserCtxt(pctxt);
    return schema;
}

struct Outcome {
    // -2 means validation never ran. It is distinct from the -1 of a refused call and from the
    // counts of 0 and above.
    int result = -2;
    std::string err;       // standard error
    std::string generic;   // generic error channel
};

// Runs one schema over one instance and gives back the count with the text of both output
// channels. If the schema is refused it records a test failure and returns the untouched Outcome
// with result -2, so the caller's own comparison fails too instead of crashing.
Outcome validate(const std::string &schemaSrc, const std::string &instance, int options) {
    Outcome out;
    xmlSchematronPtr schema = parseSchema(schemaSrc);
    EXPECT_NE(schema, nullptr) << schemaSrc;
    if (schema == nullptr) return out;
    xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), "inst.xml",
                                  nullptr, 0);
    EXPECT_NE(doc, nullptr);
    xmlSchematronValidCtxtPtr vctxt = xmlSchematronNewValidCtxt(schema, options);
    {
        // Only the validation call runs inside this block. Schema and instance are read before it,
        // so anything reported while reading them stays out of the two strings, and both channels
        // are back to normal before the cleanup.
        GenericCapture generic;
        StderrCapture err;
        out.result = xmlSchematronValidateDoc(vctxt, doc);
        out.err = err.take();
        out.generic = generic.take();
    }
    xmlSchematronFreeValidCtxt(vctxt);
    xmlFreeDoc(doc);
    xmlSchematronFree(schema);
    return out;
}

class Schematron : public testsupport::MemoryCheckedNoCatalogs {};

// ---- reading ------------------------------------------------------------------

struct ParseCase {
    const char *body;      // inside <s:schema>
    // Looked up within the XML_FROM_SCHEMASP domain. In this table the two value-of defects carry
    // 1821 and the other rows 1759.
    int code;
    const char *message;
};

// The bodies are wrapped by schemaText, so the root is right and the defect lies inside it. The ns
// rows, for instance, are followed by a complete pattern, which leaves the missing uri or prefix
// as the thing to refuse. An empty attribute and an absent one have different texts, so both forms
// are listed.
TEST_F(Schematron, ParseErrorsHaveTheirCodesAndTexts) {
    const ParseCase cases[] = {
        {"", 1759, "The schematron document 'in_memory_buffer' has no pattern"},
        {"<s:ns prefix='p'/><s:pattern><s:rule context='a'><s:assert test='1'/></s:rule>"
         "</s:pattern>",
         1759, "ns element has no uri"},
        {"<s:ns uri='u'/><s:pattern><s:rule context='a'><s:assert test='1'/></s:rule></s:pattern>",
         1759, "ns element has no prefix"},
        {"<s:title>t</s:title><s:rule/>", 1759, "Expecting a pattern element instead of rule"},
        {"<s:pattern name='p'/>", 1759, "Pattern has no rule element"},
        {"<s:pattern name='p'><s:assert test='1'/></s:pattern>", 1759,
         "Expecting a rule element instead of assert"},
        {"<s:pattern><s:rule><s:assert test='1'/></s:rule></s:pattern>", 1759,
         "rule has no context attribute"},
        {"<s:pattern><s:rule context=''><s:assert test='1'/></s:rule></s:pattern>", 1759,
         "rule has an empty context attribute"},
        {"<s:pattern><s:rule context='a['><s:assert test='1'/></s:rule></s:pattern>", 1759,
         "Failed to compile context expression a["},
        {"<s:pattern><s:rule context='a'><s:let value='1'/><s:assert test='1'/></s:rule>"
         "</s:pattern>",
         1759, "let has no name attribute"},
        {"<s:pattern><s:rule context='a'><s:let name='' value='1'/></s:rule></s:pattern>", 1759,
         "let has an empty name attribute"},
        {"<s:pattern><s:rule context='a'><s:let name='v'/></s:rule></s:pattern>", 1759,
         "let has no value attribute"},
        {"<s:pattern><s:rule context='a'><s:let name='v' value=''/></s:rule></s:pattern>", 1759,
         "let has an empty value attribute"},
        {"<s:pattern><s:rule context='a'><s:let name='v' value='1+'/></s:rule></s:pattern>",
         1759, "Failed to compile let expression 1+"},
        {"<s:pattern><s:rule context='a'><s:assert/></s:rule></s:pattern>", 1759,
         "assert has no test attribute"},
        {"<s:pattern><s:rule context='a'><s:assert test=''/></s:rule></s:pattern>", 1759,
         "assert has an empty test attribute"},
        {"<s:pattern><s:rule context='a'><s:report/></s:rule></s:pattern>", 1759,
         "report has no test attribute"},
        {"<s:pattern><s:rule context='a'><s:report test=''/></s:rule></s:pattern>", 1759,
         "report has an empty test attribute"},
        {"<s:pattern><s:rule context='a'><s:assert test='(('/></s:rule></s:pattern>", 1759,
         "Failed to compile test expression (("},
        {"<s:pattern><s:rule context='a'><s:assert test='1'><s:value-of/></s:assert></s:rule>"
         "</s:pattern>",
         1821, "value-of has no select attribute"},
        {"<s:pattern><s:rule context='a'><s:assert test='1'><s:value-of select='[['/>"
         "</s:assert></s:rule></s:pattern>",
         1821, "Failed to compile select expression [["},
        {"<s:pattern><s:rule context='a'><s:other/></s:rule></s:pattern>", 1759,
         "Expecting an assert or a report element instead of other"},
        {"<s:pattern><s:rule context='a'/></s:pattern>", 1759,
         "rule has no assert nor report element"},
        {"<s:pattern><s:rule context='a'><s:let name='v' value='1'/></s:rule></s:pattern>", 1759,
         "rule has no assert nor report element"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.body);
        ErrorCapture errors;
        GenericCapture generic;
        // Refusal is all or nothing: a defect deep inside a rule still makes the whole parse
        // return null, so there is no schema to free here.
        EXPECT_EQ(parseSchema(schemaText(c.body)), nullptr);
        const testsupport::Report *r = errors.find(XML_FROM_SCHEMASP, c.code);
        // ASSERT and not EXPECT, because r is dereferenced on the next lines.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, c.message);
        EXPECT_EQ(r->level, XML_ERR_ERROR);
    }
}

// These texts bypass schemaText because the root itself is the problem: a foreign namespace, then
// the right namespace with the wrong element name, then text that is not XML at all.
TEST_F(Schematron, DocumentsThatAreNotSchemas) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"<schema xmlns='http://example.org/'/>",
         "The XML document 'in_memory_buffer' is not a XML schematron document"},
        {"<s:other xmlns:s='http://purl.oclc.org/dsdl/schematron'/>",
         "The XML document 'in_memory_buffer' is not a XML schematron document"},
        {"<not well formed", "xmlSchematronParse: could not parse.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        GenericCapture generic;
        EXPECT_EQ(parseSchema(c.text), nullptr);
        // Reports from other domains, such as those of the XML parser for the malformed text, are
        // filtered out. Of the remaining ones only the last is compared, so earlier schematron
        // reports would not disturb the check.
        std::vector<std::string> msgs;
        for (const auto &r : errors.reports)
            if (r.domain == XML_FROM_SCHEMASP) msgs.push_back(r.message);
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.back(), c.message);
    }
    {
        ErrorCapture errors;
        // A path that cannot be opened does not stop the context from being made. The failure
        // shows up in xmlSchematronParse, as report 1757 with the path in its text.
        xmlSchematronParserCtxtPtr p = xmlSchematronNewParserCtxt("/nonexistent/dir/s.sch");
        GenericCapture generic;
        EXPECT_EQ(xmlSchematronParse(p), nullptr);
        const testsupport::Report *r = errors.find(XML_FROM_SCHEMASP, 1757);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "xmlSchematronParse: could not load '/nonexistent/dir/s.sch'.\n");
        xmlSchematronFreeParserCtxt(p);
    }
}

TEST_F(Schematron, ConstructorsRefuseMissingInput) {
    EXPECT_EQ(xmlSchematronNewParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlSchematronNewMemParserCtxt(nullptr, 3), nullptr);
    // A length of zero is refused even though the pointer is valid.
    EXPECT_EQ(xmlSchematronNewMemParserCtxt("<a/>", 0), nullptr);
    EXPECT_EQ(xmlSchematronNewDocParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlSchematronParse(nullptr), nullptr);
    // The three free functions accept null, which lets cleanup code call them without a check, as
    // the allocation sweep further down does.
    xmlSchematronFreeParserCtxt(nullptr);
    xmlSchematronFree(nullptr);
    xmlSchematronFreeValidCtxt(nullptr);
    EXPECT_EQ(xmlSchematronValidateDoc(nullptr, nullptr), -1);
    // A validation context can be made without a schema. The lack is noticed only when validating:
    // the call returns -1 although the document is good, so -1 must not be read as a count.
    xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(nullptr, 0);
    ASSERT_NE(v, nullptr);
    xmlDocPtr doc = xmlReadMemory("<a/>", 4, nullptr, nullptr, 0);
    EXPECT_EQ(xmlSchematronValidateDoc(v, doc), -1);
    xmlFreeDoc(doc);
    xmlSchematronFreeValidCtxt(v);
}

// Follows ownership when the schema comes from a tree the caller has already parsed. Neither
// freeing the parser context nor freeing the schema may release that tree.
TEST_F(Schematron, ADocumentContextKeepsTheCallersDocument) {
    std::string text = schemaText(
        "<s:pattern id='p'><s:rule context='a'><s:assert test='b'/></s:rule></s:pattern>");
    xmlDocPtr sdoc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "s.sch", nullptr, 0);
    ASSERT_NE(sdoc, nullptr);
    xmlSchematronParserCtxtPtr p = xmlSchematronNewDocParserCtxt(sdoc);
    xmlSchematronPtr schema = xmlSchematronParse(p);
    ASSERT_NE(schema, nullptr);
    // Freed before the schema is used, so validation must not depend on the parser context.
    xmlSchematronFreeParserCtxt(p);
    xmlDocPtr doc = xmlReadMemory("<a><b/></a>", 11, nullptr, nullptr, 0);
    xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_QUIET);
    // The only a element has a b child, so the assert holds and the count is 0.
    EXPECT_EQ(xmlSchematronValidateDoc(v, doc), 0);
    xmlSchematronFreeValidCtxt(v);
    xmlSchematronFree(schema);
    // Still the caller's: readable, and freed here.
    EXPECT_NE(xmlDocGetRootElement(sdoc), nullptr);
    xmlFreeDoc(doc);
    xmlFreeDoc(sdoc);

    // A document context without URL names the document's (here none) in
    // its "not a schematron document" report.
    xmlDocPtr other = xmlReadMemory("<x/>", 4, nullptr, nullptr, 0);
    ErrorCapture errors;
    GenericCapture generic;
    // The document was read with a null URL, so there is no name to report and the quotes in the
    // message stay empty.
    p = xmlSchematronNewDocParserCtxt(other);
    EXPECT_EQ(xmlSchematronParse(p), nullptr);
    const testsupport::Report *r = errors.find(XML_FROM_SCHEMASP, 1759);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "The XML document '' is not a XML schematron document");
    xmlSchematronFreeParserCtxt(p);
    xmlFreeDoc(other);
}

// ---- validation ---------------------------------------------------------------

const char kInstance[] = "<doc>\n<a n='1'/>\n<a n='2'><b/></a>\n</doc>";

struct ValidateCase {
    const char *name;
    std::string schema;
    int options;
    int result;
    // Compared as the exact and complete text on descriptor 2, so an empty string demands silence.
    const char *err;
};

TEST_F(Schematron, FailuresAreCountedAndWritten) {
    // The last row cuts the name out of this string by position: "<s:pattern" is 10 characters and
    // " name='P'" the next 9, so joining 0 to 9 with everything from 19 leaves an unnamed pattern.
    // Editing the start of this text means adjusting those offsets.
    const std::string assertB =
        "<s:pattern name='P'><s:rule context='a'><s:assert test='b'/></s:rule></s:pattern>";
    const std::string reportB =
        "<s:pattern id='Q'><s:rule context='a'><s:report test='b'>has b</s:report></s:rule>"
        "</s:pattern>";
    const ValidateCase cases[] = {
        {"assert, options 0", schemaText(assertB), 0, 1,
         "/doc/a[1] line 2: node failed assert\n"},
        {"assert, older namespace", schemaText(assertB, kOld), 0, 1,
         "/doc/a[1] line 2: node failed assert\n"},
        {"assert, quiet", schemaText(assertB), XML_SCHEMATRON_OUT_QUIET, 1, ""},
        {"report, options 0", schemaText(reportB), 0, 1, "/doc/a[2] line 3: has b\n"},
        {"report, quiet counts but writes nothing", schemaText(reportB), XML_SCHEMATRON_OUT_QUIET,
         1, ""},
        {"per pattern with header", schemaText(assertB + reportB), 2, 2,
         "Pattern: P\n/doc/a[1] line 2: node failed assert\nPattern: Q\n"
         "/doc/a[2] line 3: has b\n"},
        {"holding tests write nothing",
         schemaText("<s:pattern><s:rule context='a'><s:assert test='@n'/>"
                    "<s:report test='c'/></s:rule></s:pattern>"),
         0, 0, ""},
        // A pattern named by neither id nor name still applies its rules (and
        // has no header in the per-pattern walk).
        {"unnamed pattern", schemaText(assertB.substr(0, 10) + assertB.substr(19)), 2, 1,
         "/doc/a[1] line 2: node failed assert\n"},
    };
    for (const ValidateCase &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = validate(c.schema, kInstance, c.options);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.err, c.err);
        // Report lines go straight to standard error; nothing may reach the generic error channel
        // in these modes.
        EXPECT_EQ(o.generic, "");
    }
}

// The test false() fails on every a, so each row yields exactly one line and only the message
// varies. A name whose path finds nothing falls back to the context element: path 'zz' gives "a".
// The name element keeps the prefix, giving "q:c", while value-of on a node set lists that same
// element as "c". A trailing run of white space ends up as one blank.
TEST_F(Schematron, MessagesFromTextNamesAndValues) {
    struct Case {
        const char *message;   // the assert's content
        const char *expected;  // the message part of the line
    } cases[] = {
        {"plain text", "plain text"},
        {"trailing blanks \n\t ", "trailing blanks "},
        {"element <s:name/> here", "element a here"},
        {"child <s:name path='b'/>", "child b"},
        {"missing <s:name path='zz'/>", "missing a"},
        {"prefixed <s:name path='p:c'/>", "prefixed q:c"},
        {"n=<s:value-of select='string(@n)'/>", "n=2"},
        // A node set gives the names of its members.
        {"names <s:value-of select='@n|*'/>", "names n b c"},
        {"num <s:value-of select='1+2'/>", "num 3"},
        {"half <s:value-of select='1 div 2'/>", "half 0.5"},
        {"bool <s:value-of select='1=2'/> <s:value-of select='1=1'/>", "bool False True"},
        {"set <s:value-of select='*'/>", "set b c"},
        {"<s:emph>ignored</s:emph>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The schema binds p to urn:p while the instance binds q to the same URI. The path p:c
        // therefore matches by namespace, and the printed name takes the instance's prefix.
        std::string schema = std::string("<s:schema xmlns:s='") + kIso +
                             "'><s:ns prefix='p' uri='urn:p'/><s:pattern><s:rule context='a'>"
                             "<s:assert test='false()'>" +
                             c.message + "</s:assert></s:rule></s:pattern></s:schema>";
        Outcome o = validate(schema, "<doc><a n='2'><b/><q:c xmlns:q='urn:p'/></a></doc>", 0);
        EXPECT_EQ(o.result, 1);
        // An empty expected text stands for the default message, used when the content yields
        // nothing, as with the emph row. The path is /doc/a without an index because this instance
        // has a single a, unlike the a[1] and a[2] of kInstance.
        std::string expected = std::string("/doc/a line 1: ") +
                               (c.expected[0] ? c.expected : "node failed assert") + "\n";
        EXPECT_EQ(o.err, expected);
    }
}

// Traced over kInstance: a[1] has no b, so the assert fails. On a[2] the assert holds, but @n=2
// makes the report fire. The b inside it meets a report that is true for any node. That makes
// three records, in this order.
TEST_F(Schematron, StructuredRecordsWithTheErrorsBit) {
    std::string schemaSrc = schemaText(
        "<s:pattern id='P'><s:rule context='a'><s:assert test='b'>no b in "
        "<s:name/></s:assert><s:report test='@n=2'>n is two</s:report></s:rule></s:pattern>"
        "<s:pattern><s:rule context='b'><s:report test='true()'/></s:rule></s:pattern>");
    xmlSchematronPtr schema = parseSchema(schemaSrc);
    ASSERT_NE(schema, nullptr);
    // sizeof counts the terminating zero byte, which is not part of the document, hence the minus
    // one.
    xmlDocPtr doc = xmlReadMemory(kInstance, sizeof(kInstance) - 1, "inst.xml", nullptr, 0);
    xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_ERROR);
    std::vector<testsupport::Report> got;
    // The callback has no captures, so it can convert to a plain function pointer, and the vector
    // travels through the context argument. Each error is turned into a Report within the call,
    // because the checks run only after validation has returned.
    xmlSchematronSetValidStructuredErrors(
        v,
        [](void *ctx, xmlError *e) {
            static_cast<std::vector<testsupport::Report> *>(ctx)->emplace_back(*e);
        },
        &got);
    StderrCapture err;
    EXPECT_EQ(xmlSchematronValidateDoc(v, doc), 3);
    // With this option the records replace the report lines, so standard error stays empty.
    EXPECT_EQ(err.take(), "");
    // Must stop the test on a mismatch, since the elements are indexed below.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].domain, XML_FROM_SCHEMATRONV);
    EXPECT_EQ(got[0].code, XML_SCHEMATRONV_ASSERT);
    EXPECT_EQ(got[0].level, XML_ERR_ERROR);
    EXPECT_EQ(got[0].line, 2);
    // The parts are also delivered apart: pattern in str1, node path in str2, bare text in str3.
    // The message field joins path, line and text into the line that would otherwise be written,
    // without the pattern.
    EXPECT_EQ(got[0].str1, "P");
    EXPECT_EQ(got[0].str2, "/doc/a[1]");
    EXPECT_EQ(got[0].str3, "no b in a");
    EXPECT_EQ(got[0].message, "/doc/a[1] line 2: no b in a\n");
    EXPECT_EQ(got[1].code, XML_SCHEMATRONV_REPORT);
    EXPECT_EQ(got[1].str3, "n is two");
    EXPECT_EQ(got[1].line, 3);
    // The unnamed pattern's record names no pattern.
    EXPECT_EQ(got[2].code, XML_SCHEMATRONV_REPORT);
    EXPECT_FALSE(got[2].hasStr1);
    // A report without content has a default text of its own, distinct from "node failed assert".
    EXPECT_EQ(got[2].str3, "node failed report");
    xmlSchematronFreeValidCtxt(v);
    xmlFreeDoc(doc);
    xmlSchematronFree(schema);
}

// The let is evaluated anew for each matched node: on a[1] n is 1 and the assert holds, on a[2] it
// is 2 and the message shows that value. With the failing b this makes a count of 2.
TEST_F(Schematron, LetVariablesLiveForTheirRule) {
    std::string schemaSrc = schemaText(
        "<s:pattern><s:rule context='a'><s:let name='n' value='@n'/>"
        "<s:assert test='$n = 1'>n is <s:value-of select='string($n)'/></s:assert></s:rule>"
        // Outside the rule the variable is gone: this test cannot be evaluated.
        "<s:rule context='b'><s:assert test='$n'/></s:rule></s:pattern>");
    Outcome o = validate(schemaSrc, kInstance, 0);
    // a[2] fails with its own value; b's test finds no variable and counts
    // as false.
    EXPECT_EQ(o.result, 2);
    // Searched for and not compared whole, so further text caused by the test that cannot be
    // evaluated does not matter.
    EXPECT_NE(o.err.find("/doc/a[2] line 3: n is 2\n"), std::string::npos) << o.err;
    // a[1] must be absent; a line for it would mean that its own n was not the value used.
    EXPECT_EQ(o.err.find("/doc/a[1]"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("/doc/a[2]/b line 3: node failed assert\n"), std::string::npos) << o.err;
}

TEST_F(Schematron, DocumentWithoutRootAndXmlOutput) {
    std::string schemaSrc =
        schemaText("<s:pattern id='P'><s:rule context='a'><s:assert test='b'/></s:rule>"
                   "</s:pattern>");
    xmlSchematronPtr schema = parseSchema(schemaSrc);
    ASSERT_NE(schema, nullptr);
    xmlDocPtr empty = xmlNewDoc(X("1.0"));
    xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, 0);
    {
        GenericCapture generic;
        EXPECT_EQ(xmlSchematronValidateDoc(v, empty), 1);
        // rfind with position 0 can match only at the start, so this is a starts-with check; what
        // follows the prefix is left open.
        EXPECT_EQ(generic.take().rfind("Unimplemented block at schematron:", 0), 0u);
    }
    xmlSchematronFreeValidCtxt(v);
    xmlFreeDoc(empty);
    xmlSchematronFree(schema);

    // The XML option changes the channel but not the count: the failed assert on a[1] still gives
    // 1, standard error stays empty and the text arrives on the generic channel.
    Outcome o = validate(schemaSrc, kInstance, XML_SCHEMATRON_OUT_XML);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "");
    // Once for the pattern header, once for the failed assert.
    size_t first = o.generic.find("Unimplemented block at schematron:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(o.generic.find("Unimplemented block at schematron:", first + 1), std::string::npos);
}

TEST_F(Schematron, LongReportLinesAreCut) {
    std::string longText(3000, 'x');
    std::string schemaSrc = schemaText("<s:pattern><s:rule context='a'><s:assert test='0'>" +
                                       longText + "</s:assert></s:rule></s:pattern>");
    Outcome o = validate(schemaSrc, "<a/>", 0);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err.size(), 999u);
    EXPECT_EQ(o.err.rfind("/a line 1: xxx", 0), 0u);
}

// Every allocation of a parse and a validation refused in turn: the schema
// is refused or whole, the result is a count or -1, and nothing is kept.
TEST_F(Schematron, FailedAllocationsLeaveNothingBehind) {
    // The schema has a namespace, a let, a name and a value-of, so the allocations made for each
    // of them come under the sweep as well as those for the pattern and its test.
    const std::string schemaSrc = schemaText(
        "<s:ns prefix='p' uri='urn:p'/><s:pattern id='P'><s:rule context='a'>"
        "<s:let name='v' value='@n'/><s:assert test='b'>no b <s:name/> "
        "<s:value-of select='string($v)'/></s:assert></s:rule></s:pattern>");
    // Shared by both lambdas: the first writes it, the second checks it after each run.
    int result = -2;
    const bool finished = testsupport::sweepAllocationFailures(
        4000,
        [&] {
            // Reset on each run, otherwise a run that stops before validating would be judged by
            // the value left from the previous one.
            result = -2;
            GenericCapture generic;
            StderrCapture err;
            xmlSchematronPtr schema = parseSchema(schemaSrc);
            // A legitimate end of a run in which an allocation failed. In a run without a failure
            // it leaves -2, which the check below rejects.
            if (schema == nullptr) return;
            xmlDocPtr doc = xmlReadMemory(kInstance, sizeof(kInstance) - 1, nullptr, nullptr, 0);
            xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, 0);
            // Either object may be missing after a failed allocation. Validation is then skipped,
            // but the frees below still run and take null.
            if (doc != nullptr && v != nullptr) result = xmlSchematronValidateDoc(v, doc);
            xmlSchematronFreeValidCtxt(v);
            xmlFreeDoc(doc);
            xmlSchematronFree(schema);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            EXPECT_EQ(run.live, 0);
            // Without an injected failure the full result is required: only a[1] lacks a b, so 1.
            // With one, -2 for a run that never validated, -1 for a refusal and any count are all
            // accepted.
            if (!run.triggered) EXPECT_EQ(result, 1);
            else EXPECT_GE(result, -2);
        });
    // The checks inside the lambdas do not show that the sweep came to its end, so that is
    // asserted separately.
    EXPECT_TRUE(finished);
}

// A chain of a million elements, built through the tree interface, is
// walked without growing the stack.
TEST_F(Schematron, DeepInstanceIsWalkedIteratively) {
    std::string schemaSrc = schemaText(
        "<s:pattern><s:rule context='leaf'><s:report test='true()'/></s:rule></s:pattern>");
    xmlSchematronPtr schema = parseSchema(schemaSrc);
    ASSERT_NE(schema, nullptr);
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr cur = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
    xmlDocSetRootElement(doc, cur);
    // Each new element becomes the parent of the next, so the tree grows in depth and not in
    // width: 1,000,001 nested d elements, with the leaf below the last one.
    for (int i = 0; i < 1000000; i++) cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
    xmlNewChild(cur, nullptr, X("leaf"), nullptr);
    // Quiet still counts but writes nothing, so no report line is produced for a node this deep.
    xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_QUIET);
    // The rule matches only the leaf at the very bottom, so a count of 1 proves that the walk went
    // all the way down.
    EXPECT_EQ(xmlSchematronValidateDoc(v, doc), 1);
    xmlSchematronFreeValidCtxt(v);
    // Freeing meets the same chain, so it too has to manage without a stack frame for each level.
    xmlFreeDoc(doc);
    xmlSchematronFree(schema);
}

}  // namespace
