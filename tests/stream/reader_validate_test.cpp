// The pull reader's messages (plain and structured handlers, severities,
// locators, the defaults), DTD validation while reading, preservation of
// chosen subtrees, and XInclude expansion while reading.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "stream/reader_internal.h"
#include "support/dtd_cases.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

using testsupport::S;
using testsupport::X;

namespace {

// Ties a reader's life to its scope. A document fetched with xmlTextReaderCurrentDoc is not
// covered: the tests below free it themselves with xmlFreeDoc, after the reader is gone.
struct ReaderDeleter {
    void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

// The length goes in as an int, so a document must fit in one. A url matters only where a test
// looks at the base a message is located by.
Reader fromMemory(const std::string &doc, int options = 0, const char *url = nullptr) {
    return Reader(
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), url, nullptr, options));
}

// Returns the first answer other than 1: 0 when the document ended, -1 when the read failed.
// Validity errors alone still give 0, so tests of validation ask xmlTextReaderIsValid as well.
int readToEnd(xmlTextReaderPtr r) {
    int ret;
    while ((ret = xmlTextReaderRead(r)) == 1) {
    }
    return ret;
}

// Writes each node as its type, depth and name, then the last answer of the read, so one string
// comparison checks order, nesting and ending together. The document <w/> gives "1 0 w, | end 0".
std::string names(xmlTextReaderPtr r) {
    std::string out;
    int ret;
    while ((ret = xmlTextReaderRead(r)) == 1)
        out += std::to_string(xmlTextReaderNodeType(r)) + " " +
               std::to_string(xmlTextReaderDepth(r)) + " " + S(xmlTextReaderConstName(r)) + ", ";
    return out + "| end " + std::to_string(ret);
}

// ---- messages ----------------------------------------------------------------

struct Message {
    std::string text;
    // Held as an int so that it compares with the enumerators as well as with the bare numbers 1
    // to 4.
    int severity;
    int line;
    std::string base;
};

// The arg must be a vector of Message that is still alive whenever the reader may report, which
// includes closing it part-way.
void collect(void *arg, const char *msg, xmlParserSeverities severity,
             xmlTextReaderLocatorPtr locator) {
    auto *out = static_cast<std::vector<Message> *>(arg);
    xmlChar *base = xmlTextReaderLocatorBaseURI(locator);
    out->push_back({msg, severity, xmlTextReaderLocatorLineNumber(locator), S(base, "")});
    // The base string is handed over by the locator call, so it is released here, after its text
    // has gone into the message.
    xmlFree(base);
}

struct Record {
    int domain;
    int code;
    int level;
    int line;
};

// Copies plain numbers and keeps no pointer into err, which belongs to the library.
void collectRecord(void *arg, xmlErrorPtr err) {
    static_cast<std::vector<Record> *>(arg)->push_back(
        {err->domain, err->code, err->level, err->line});
}

class ReaderMessages : public testsupport::MemoryChecked {};

TEST_F(ReaderMessages, SeveritiesAndLocations) {
    std::vector<Message> got;
    Reader r = fromMemory("<a xmlns='d'>\n\n<b/></a>\n\n<c/>", 0, "doc.xml");
    xmlTextReaderSetErrorHandler(r.get(), collect, &got);
    xmlTextReaderErrorFunc f = nullptr;
    void *arg = nullptr;
    xmlTextReaderGetErrorHandler(r.get(), &f, &arg);
    EXPECT_EQ(f, collect);
    EXPECT_EQ(arg, &got);
    testsupport::GenericCapture generic;
    EXPECT_EQ(readToEnd(r.get()), -1);
    EXPECT_EQ(generic.text, "");  // everything went to the handler
    // An ASSERT, because the checks that follow index both entries.
    ASSERT_EQ(got.size(), 2u);
    // The warning about the relative namespace name, on the root's line.
    EXPECT_EQ(got[0].severity, XML_PARSER_SEVERITY_WARNING);
    EXPECT_NE(got[0].text.find("xmlns: URI d is not absolute"), std::string::npos)
        << got[0].text;
    EXPECT_EQ(got[0].line, 1);
    // Content after the root: no element is open, the input's line counts.
    EXPECT_EQ(got[1].severity, XML_PARSER_SEVERITY_ERROR);
    EXPECT_NE(got[1].text.find("Extra content at the end of the document"), std::string::npos)
        << got[1].text;
    EXPECT_EQ(got[1].line, 5);
    EXPECT_NE(got[1].base.find("doc.xml"), std::string::npos) << got[1].base;
}

// Closing a validating reader part-way ends the elements still open, each
// reported as short of children where its model wants more, and leaves
// the parser's validation context without states.
TEST_F(ReaderMessages, ClosingPartWayEndsTheOpenElements) {
    std::vector<Message> got;
    // The document as a whole is valid. Any complaint about missing children can therefore come
    // only from stopping early, with a at its first c and r not yet at b.
    Reader r = fromMemory("<!DOCTYPE r [<!ELEMENT r (a, b)><!ELEMENT a (c, c)>"
                          "<!ELEMENT b EMPTY><!ELEMENT c EMPTY>]>\n<r><a><c/><c/></a><b/></r>",
                          XML_PARSE_DTDVALID);
    xmlTextReaderSetErrorHandler(r.get(), collect, &got);
    // Up to the first c: r and a are open.
    while (xmlTextReaderRead(r.get()) == 1 && S(xmlTextReaderConstName(r.get())) != "c") {
    }
    // r is at depth 0, a at 1 and c at 2. The check also catches a loop that ran off the end
    // without meeting c.
    ASSERT_EQ(xmlTextReaderDepth(r.get()), 2);
    // Nothing has been reported so far, so the messages compared below all stem from the close.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(xmlTextReaderClose(r.get()), 0);
    std::vector<std::string> texts;
    for (const Message &m : got) texts.push_back(m.text);
    // Comparing the whole vector fixes wording, number and order at once: elements end from the
    // inside out, so a is reported before r.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Element a content does not follow the DTD, Expecting more children\n",
                         "Element r content does not follow the DTD, Expecting more children\n"}));
    // Looks at the parser context through the reader's internal structure after the close, so the
    // test relies on closing to leave ctxt in place.
    const xmlValidCtxt &v = r->ctxt->vctxt;
    EXPECT_EQ(v.vstateTab, nullptr);
    EXPECT_EQ(v.vstateNr, 0);
    EXPECT_EQ(v.vstateMax, 0);
    EXPECT_EQ(xmlTextReaderClose(r.get()), 0) << "a second close finds nothing open";
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(ReaderMessages, ValidityMessagesAndTheirFragments) {
    std::vector<Message> got;
    Reader r = fromMemory(
        "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]>\n<r>\n<b/></r>", XML_PARSE_DTDVALID);
    xmlTextReaderSetErrorHandler(r.get(), collect, &got);
    // An undeclared element breaks validity, not well-formedness: the read runs to a normal end
    // and only the verdict turns to 0.
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    ASSERT_FALSE(got.empty());
    for (const Message &m : got) EXPECT_EQ(m.severity, XML_PARSER_SEVERITY_VALIDITY_ERROR) << m.text;
    EXPECT_NE(got[0].text.find("No declaration for element b"), std::string::npos)
        << got[0].text;

    // Location-only fragments never reach the handler; formats with
    // arguments are formatted whole.
    got.clear();
    xmlParserCtxtPtr ctxt = r->ctxt;
    // The callbacks are called directly, with the parser context as first argument. Each of these
    // four texts is either empty or ends in a colon, not counting a final newline, and must be
    // dropped.
    ctxt->vctxt.error(ctxt, "file.xml:3:\n");
    ctxt->vctxt.error(ctxt, ":");
    ctxt->vctxt.warning(ctxt, "at:");
    ctxt->vctxt.warning(ctxt, "");
    EXPECT_TRUE(got.empty());
    ctxt->vctxt.error(ctxt, "%s %d\n", "element", 7);
    ctxt->vctxt.warning(ctxt, "%s", "careful");
    ctxt->sax->error(ctxt, "%s-%d-%s", "abc", 42, "def");
    ctxt->sax->warning(ctxt, "%c%c", 'o', 'k');
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "element 7\n");
    // The number shows which callback brought the message: 1 is a validity warning, 2 a validity
    // error, 3 a parser warning and 4 a parser error. The four calls above thus arrive as 2, 1, 4,
    // 3.
    EXPECT_EQ(got[0].severity, 2);
    EXPECT_EQ(got[1].text, "careful");
    EXPECT_EQ(got[1].severity, 1);
    EXPECT_EQ(got[2].text, "abc-42-def");
    EXPECT_EQ(got[2].severity, 4);
    EXPECT_EQ(got[3].text, "ok");
    EXPECT_EQ(got[3].severity, 3);
}

TEST_F(ReaderMessages, LongMessagesWholeUpToTheCap) {
    // A mismatch between two 29,000-character names reaches the handler with
    // both names in it.
    const std::string open(29000, 'o');
    // Two names of 29,000 make 58,000 characters, which leaves room for the message's own words
    // below the 64,000-byte cap tested further down.
    const std::string close(29000, 'c');
    std::vector<Message> got;
    Reader r = fromMemory("<" + open + ">" + "</" + close + ">", XML_PARSE_HUGE);
    xmlTextReaderSetErrorHandler(r.get(), collect, &got);
    EXPECT_EQ(readToEnd(r.get()), -1);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].text.find(open), std::string::npos);
    EXPECT_NE(got[0].text.find(close), std::string::npos);

    // Beyond 64,000 bytes a message is cut to 63,999 characters.
    got.clear();
    const std::string huge(70000, 'h');
    // Calling the handler directly makes the message exactly the 70,000 characters, with no parser
    // wording to shift the place of the cut.
    r->ctxt->sax->error(r->ctxt, "%s", huge.c_str());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, huge.substr(0, 63999));
}

TEST_F(ReaderMessages, StructuredRecordsAndDefaults) {
    std::vector<Record> records;
    std::vector<Message> plain;
    Reader r = fromMemory("<a>\n<b></a>");
    xmlTextReaderSetErrorHandler(r.get(), collect, &plain);
    // Set after the plain handler and replaces it. From here on plain must stay empty, through the
    // re-targeting below as well.
    xmlTextReaderSetStructuredErrorHandler(r.get(), collectRecord, &records);
    // Starts as collect so that the null found afterwards proves that the getter wrote to it. The
    // null third argument shows that the caller may leave out the handler's argument.
    xmlTextReaderErrorFunc f = collect;
    xmlTextReaderGetErrorHandler(r.get(), &f, nullptr);
    EXPECT_EQ(f, nullptr);  // the plain handler is forgotten
    EXPECT_EQ(readToEnd(r.get()), -1);
    EXPECT_TRUE(plain.empty());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].domain, XML_FROM_PARSER);
    EXPECT_EQ(records[0].code, XML_ERR_TAG_NAME_MISMATCH);
    EXPECT_EQ(records[0].line, 2);

    // Validity errors come as records too.
    records.clear();
    // The reader is pointed at a new document without setting the handler again, so the records
    // that arrive show that the structured handler survives re-targeting. The text t inside an
    // element declared EMPTY is what provokes them.
    ASSERT_EQ(xmlReaderNewDoc(r.get(), X("<!DOCTYPE a [<!ELEMENT a EMPTY>]><a>t</a>"), nullptr,
                              nullptr, XML_PARSE_DTDVALID),
              0);
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].domain, XML_FROM_VALID);
    EXPECT_EQ(records[0].level, XML_ERR_ERROR);
    EXPECT_TRUE(plain.empty());

    // NULL puts the library's reports back.
    records.clear();
    ASSERT_EQ(xmlReaderNewDoc(r.get(), X("<a></b>"), nullptr, nullptr, 0), 0);
    // The handler is removed after the new document is set, so that the parser context checked
    // below is the one that goes on to read <a></b>.
    xmlTextReaderSetStructuredErrorHandler(r.get(), nullptr, nullptr);
    {
        // With no handler left the reports go to the generic channel, so the capture has to be in
        // place before reading starts.
        testsupport::GenericCapture generic;
        EXPECT_EQ(readToEnd(r.get()), -1);
        EXPECT_NE(generic.text.find("Opening and ending tag mismatch"), std::string::npos)
            << generic.text;
    }
    EXPECT_TRUE(records.empty());
    // The function pointers themselves must be the library's again; the captured text alone would
    // not show that the validity warning callback was restored.
    EXPECT_EQ(r->ctxt->sax->error, xmlParserError);
    EXPECT_EQ(r->ctxt->vctxt.warning, xmlParserValidityWarning);

    // A walker only records the handler.
    xmlDocPtr doc = xmlReadDoc(X("<w/>"), nullptr, nullptr, 0);
    {
        // The walker moves over a tree that stays the caller's. The inner block ends the walker
        // before xmlFreeDoc takes the nodes away from under it.
        Reader w(xmlReaderWalker(doc));
        xmlTextReaderSetErrorHandler(w.get(), collect, &plain);
        xmlTextReaderGetErrorHandler(w.get(), &f, nullptr);
        EXPECT_EQ(f, collect);
        EXPECT_EQ(names(w.get()), "1 0 w, | end 0");
    }
    xmlFreeDoc(doc);
    EXPECT_EQ(xmlTextReaderLocatorLineNumber(nullptr), -1);
    EXPECT_EQ(xmlTextReaderLocatorBaseURI(nullptr), nullptr);
}

// ---- DTD validation ----------------------------------------------------------

class ReaderDtd : public testsupport::MemoryChecked,
                  public ::testing::WithParamInterface<testsupport::DtdCase> {};

// The verdict once the document is read to the end, with entities kept as
// references (their content walked) and substituted.
TEST_P(ReaderDtd, VerdictAtTheEnd) {
    const testsupport::DtdCase &c = GetParam();
    // The int() is needed because an initializer list in a range-for must have a single type: the
    // bare option is an enumerator, while two options joined with | are an int.
    for (int options : {int(XML_PARSE_DTDVALID), XML_PARSE_DTDVALID | XML_PARSE_NOENT}) {
        SCOPED_TRACE(options);
        std::vector<Message> got;
        Reader r = fromMemory(c.doc, options);
        xmlTextReaderSetErrorHandler(r.get(), collect, &got);
        EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 1);
        // Valid and invalid cases alike must read to a normal end; they differ only in the verdict
        // and in whether messages came.
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), c.valid ? 1 : 0);
        if (c.valid) {
            // Each message on a valid document becomes a failure of its own that shows its text,
            // which says more than a bare check for emptiness.
            for (const Message &m : got) ADD_FAILURE() << m.text;
        } else {
            EXPECT_FALSE(got.empty());
        }
    }
}

// The case's name becomes part of the test's name, so gtest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Documents, ReaderDtd, ::testing::ValuesIn(testsupport::kDtdCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ReaderValidation : public testsupport::MemoryChecked {};

// The missing child is known once its parent is left, not before.
TEST_F(ReaderValidation, MissingChildFoundWhenLeft) {
    std::vector<Message> got;
    // s is declared to hold t and u but has only t. The comment of 3,000 characters puts the end
    // tag of s a long way behind t in the input.
    Reader r = fromMemory(
        "<!DOCTYPE r [<!ELEMENT r (s,z)><!ELEMENT s (t,u)><!ELEMENT t EMPTY><!ELEMENT u EMPTY>"
        "<!ELEMENT z EMPTY>]><r><s><t/><!--" + std::string(3000, 'p') +
            "--></s><z/></r>",
        XML_PARSE_DTDVALID);
    xmlTextReaderSetErrorHandler(r.get(), collect, &got);
    // Moves forward to the next node with this name and type, so calls must follow document order.
    // The type is needed because s is met twice, at its start and at its end. Gives false once the
    // read ends or fails.
    auto at = [&](const char *name, int type) {
        while (xmlTextReaderRead(r.get()) == 1)
            if (S(xmlTextReaderConstName(r.get())) == name && xmlTextReaderNodeType(r.get()) == type)
                return true;
        return false;
    };
    ASSERT_TRUE(at("t", XML_READER_TYPE_ELEMENT));
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);
    ASSERT_TRUE(at("s", XML_READER_TYPE_END_ELEMENT));
    // On the end node of s the verdict is still 1: the content is judged when the reader moves on,
    // as the check at z shows.
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);
    ASSERT_TRUE(at("z", XML_READER_TYPE_ELEMENT));  // s has been left
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].text.find("s"), std::string::npos);
    EXPECT_EQ(readToEnd(r.get()), 0);
}

// Long content is checked although the reader frees what it has passed.
TEST_F(ReaderValidation, LongContentWithFreedChildren) {
    std::string doc = "<!DOCTYPE r [<!ELEMENT r (a)+><!ELEMENT a (#PCDATA)>]><r>";
    for (int i = 0; i < 3000; i++) doc += "<a>" + std::to_string(i) + "</a>";
    // Copied before doc receives its end tag, so both documents share the 3,000 children and
    // differ only in the stray b at the very end.
    std::string bad = doc + "<b/></r>";
    doc += "</r>";
    {
        Reader r = fromMemory(doc, XML_PARSE_DTDVALID);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);
    }
    {
        // No handler is set on this reader, so its validity reports go to the generic channel and
        // are caught here.
        testsupport::GenericCapture generic;
        Reader r = fromMemory(bad, XML_PARSE_DTDVALID);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    }
}

// References multiply the content the walks visit: content within the
// parser's amplification limit is checked in full, and beyond it the parse
// stops before any walk grows with it.
TEST_F(ReaderValidation, EntityWalksAreBounded) {
    std::string dtd = "<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY><!ENTITY e0 '<a/>'>";
    // Each level refers ten times to the one below, starting from a single <a/> in e0: e1 stands
    // for 10 elements, e2 for 100, e3 for 1,000 and e4 for 10,000.
    for (int i = 1; i < 5; i++) {
        dtd += "<!ENTITY e" + std::to_string(i) + " '";
        for (int j = 0; j < 10; j++) dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "'>";
    }
    dtd += "]>";
    {
        testsupport::ErrorCapture quiet;
        // Each reference to e4 stands for 10,000 elements.
        std::string refs;
        // 300 references of four characters are only 1,200 characters of text but ask for 300 ×
        // 10,000 = 3,000,000 elements.
        for (int i = 0; i < 300; i++) refs += "&e4;";
        Reader r = fromMemory(dtd + "<r>" + refs + "</r>", XML_PARSE_DTDVALID | XML_PARSE_HUGE);
        EXPECT_EQ(readToEnd(r.get()), -1);
        // At most a third of those 3,000,000 may have been walked by the time the read fails.
        EXPECT_LE(r->entWalked, 1000000);
    }
    // 1000 elements through e3, 100 through e2.
    Reader r = fromMemory(dtd + "<r>&e3;&e2;</r>", XML_PARSE_DTDVALID);
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);
    // 1,000 + 100 elements exactly, so neither r nor the references nested inside e3 and e2 add to
    // the count.
    EXPECT_EQ(r->entWalked, 1100);
}

TEST_F(ReaderValidation, PropertyAndKinds) {
    const char *doc = "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r>x</r>";
    Reader r = fromMemory(doc);
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);  // no validation asked
    // The switch is made before the first read, in place of the option at creation. The text x in
    // an element declared EMPTY then makes the document invalid.
    ASSERT_EQ(xmlTextReaderSetParserProp(r.get(), XML_PARSER_VALIDATE, 1), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r.get(), XML_PARSER_VALIDATE), 1);
    {
        testsupport::GenericCapture generic;
        EXPECT_EQ(readToEnd(r.get()), 0);
    }
    // The same 0 as before reading, but now a real verdict. A null reader answers -1 instead, so
    // the two can be told apart.
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    EXPECT_EQ(xmlTextReaderIsValid(nullptr), -1);

    // Once reading has started schemas are refused (XML Schemas always
    // are); NULL switches off.
    EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), "s.rng"), -1);
    EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), nullptr), 0);
    EXPECT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), nullptr), 0);
    EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), nullptr, 0), 0);
    EXPECT_EQ(xmlTextReaderSchemaValidate(r.get(), "s.xsd"), -1);
    EXPECT_EQ(xmlTextReaderSchemaValidate(r.get(), nullptr), 0);
    EXPECT_EQ(xmlTextReaderSetSchema(r.get(), nullptr), 0);
    EXPECT_EQ(xmlTextReaderSchemaValidateCtxt(r.get(), nullptr, 0), 0);
    // A null reader is an error even when the schema is null too, although a null schema alone is
    // accepted.
    EXPECT_EQ(xmlTextReaderRelaxNGValidate(nullptr, nullptr), -1);
    EXPECT_EQ(xmlTextReaderSetSchema(nullptr, nullptr), -1);
}

// ---- preservation ------------------------------------------------------------

class ReaderPreserve : public testsupport::MemoryChecked {};

// Starts at the root element and leaves out anything beside it, so the expected strings need no
// XML declaration.
std::string serialise(xmlDocPtr doc) {
    return testsupport::dump(doc, xmlDocGetRootElement(doc));
}


TEST_F(ReaderPreserve, PatternKeepsSubtreesAndAncestors) {
    Reader r = fromMemory(
        "<r><a><b>1<i/></b><c>gone</c></a><b>top</b><x><a><b>2</b></a></x><z/></r>");
    // The pattern needs a as the parent of b: both such b are kept with their content, while the b
    // directly under r is not. The element x survives only as an ancestor. The refused calls that
    // follow must not disturb this pattern.
    EXPECT_EQ(xmlTextReaderPreservePattern(r.get(), X("a/b"), nullptr), 0);
    EXPECT_EQ(xmlTextReaderPreservePattern(r.get(), X("["), nullptr), -1);
    EXPECT_EQ(xmlTextReaderPreservePattern(r.get(), nullptr, nullptr), -1);
    EXPECT_EQ(xmlTextReaderPreservePattern(nullptr, X("a"), nullptr), -1);
    EXPECT_EQ(readToEnd(r.get()), 0);
    // Fetching the document makes it the caller's. It has to happen before the reset, since
    // otherwise the tree would go with the reader.
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    ASSERT_NE(doc, nullptr);
    r.reset();
    EXPECT_EQ(serialise(doc), "<r><a><b>1<i/></b></a><x><a><b>2</b></a></x></r>");
    xmlFreeDoc(doc);
}

TEST_F(ReaderPreserve, PatternsGrowAndTakePrefixes) {
    Reader r = fromMemory("<r xmlns:p='urn:p'><p:k>1</p:k><q>2</q><s/><t/><u/><v/></r>");
    // Pairs of namespace name and prefix, closed by nulls. The pattern says n where the document
    // says p, so a match shows that the namespace name decides and not the prefix.
    const xmlChar *ns[] = {X("urn:p"), X("n"), nullptr, nullptr};
    EXPECT_EQ(xmlTextReaderPreservePattern(r.get(), X("n:k"), ns), 0);
    // The pattern w matches nothing, and v has no pattern and is dropped from the result.
    const char *more[] = {"q", "s", "t", "u", "w"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(xmlTextReaderPreservePattern(r.get(), X(more[i]), nullptr), i + 1);
    // This is the room, not the number in use: n:k and the five names above make six patterns.
    EXPECT_EQ(r->patternMax, 8);
    EXPECT_EQ(readToEnd(r.get()), 0);
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    r.reset();
    EXPECT_EQ(serialise(doc), "<r xmlns:p=\"urn:p\"><p:k>1</p:k><q>2</q><s/><t/><u/></r>");
    xmlFreeDoc(doc);
}

TEST_F(ReaderPreserve, CallerChosenNodes) {
    Reader r = fromMemory("<r><a n='1'><b/></a><c/><d>t</d><e/></r>");
    EXPECT_EQ(xmlTextReaderPreserve(r.get()), nullptr);  // nothing read yet
    auto to = [&](const char *name) {
        while (xmlTextReaderRead(r.get()) == 1)
            if (S(xmlTextReaderConstName(r.get())) == name) return true;
        return false;
    };
    ASSERT_TRUE(to("a"));
    // Preserving the current node sets both flags on it, and the count of open preserved subtrees
    // goes up by one.
    xmlNodePtr a = xmlTextReaderPreserve(r.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->extra & (NODE_IS_PRESERVED | NODE_IS_SPRESERVED),
              NODE_IS_PRESERVED | NODE_IS_SPRESERVED);
    EXPECT_EQ(r->preserves, 1);
    // The first text after a is the t inside d. Reading there passes c, which is freed because a
    // has been left and the count is back at 0. Preserving the text keeps d as its ancestor.
    ASSERT_TRUE(to("#text"));
    ASSERT_NE(xmlTextReaderPreserve(r.get()), nullptr);
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(r->preserves, 0);  // both subtrees have been left
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    r.reset();
    EXPECT_EQ(serialise(doc), "<r><a n=\"1\"><b/></a><d>t</d></r>");
    xmlFreeDoc(doc);
}

// On an attribute or a namespace declaration only the element chain is
// flagged; the count rises all the same, and stays up, so that nothing is
// freed from there on.
TEST_F(ReaderPreserve, DeclarationsFlagTheirElements) {
    Reader r = fromMemory("<r><c xmlns:p='u' p:x='2'/><e/></r>");
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
    // The namespace declaration comes first, before the ordinary attribute p:x, which the later
    // move reaches.
    ASSERT_EQ(xmlTextReaderMoveToFirstAttribute(r.get()), 1);
    ASSERT_EQ(xmlTextReaderIsNamespaceDecl(r.get()), 1);
    // While the reader stands on an attribute, node still points to the element that carries it,
    // here c.
    xmlNodePtr c = r->node;
    ASSERT_NE(xmlTextReaderPreserve(r.get()), nullptr);
    EXPECT_EQ(c->extra & (NODE_IS_PRESERVED | NODE_IS_SPRESERVED), NODE_IS_PRESERVED);
    EXPECT_NE(c->parent->extra & NODE_IS_PRESERVED, 0);
    ASSERT_EQ(xmlTextReaderMoveToNextAttribute(r.get()), 1);
    ASSERT_NE(xmlTextReaderPreserve(r.get()), nullptr);
    EXPECT_EQ(r->preserves, 2);
    EXPECT_EQ(readToEnd(r.get()), 0);
    EXPECT_EQ(r->preserves, 2);
    xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
    r.reset();
    // e was never chosen, yet it is kept: the count is still 2 when the reader passes it.
    EXPECT_EQ(serialise(doc), "<r><c xmlns:p=\"u\" p:x=\"2\"/><e/></r>");
    xmlFreeDoc(doc);
}

// Without taking the document, preserved nodes go with the reader.
TEST_F(ReaderPreserve, FreedWithTheReaderUnlessTaken) {
    {
        Reader r = fromMemory("<r><a><b/></a><c/></r>");
        ASSERT_EQ(xmlTextReaderPreservePattern(r.get(), X("b"), nullptr), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
    }
    {
        // Taken before the end, re-targeting leaves it to the caller too.
        Reader r = fromMemory("<r><a/></r>");
        ASSERT_EQ(xmlTextReaderRead(r.get()), 1);
        xmlDocPtr doc = xmlTextReaderCurrentDoc(r.get());
        ASSERT_NE(doc, nullptr);
        // The first document was fetched half-read. Pointing the reader at another one must
        // neither free it nor free it again at the reset, since the test does so itself.
        ASSERT_EQ(xmlReaderNewDoc(r.get(), X("<s/>"), nullptr, nullptr, 0), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
        r.reset();
        xmlFreeDoc(doc);
    }
    EXPECT_EQ(xmlTextReaderCurrentDoc(nullptr), nullptr);
}

// ---- XInclude ----------------------------------------------------------------

class ReaderXInclude : public testsupport::MemoryCheckedNoCatalogs {
protected:
    // Takes the reports that tests provoke on purpose, such as the one for a missing include
    // target.
    testsupport::ErrorCapture quiet_;
    testsupport::ScratchFolder folder_{"reader-xi"};
    // Returns the full path so that the main document can be opened by it; the others are found
    // through relative references from the same folder.
    std::string put(const std::string &name, const std::string &text) {
        const std::string path = folder_.file(name);
        testsupport::writeFile(path, text);
        return path;
    }
    std::string readFile(const std::string &path, int options, std::vector<Message> *got) {
        Reader r(xmlReaderForFile(path.c_str(), nullptr, options | XML_PARSE_NONET));
        // A text instead of a crash: the caller's comparison then fails and shows the reason.
        if (r == nullptr) return "no reader";
        std::vector<Message> local;
        xmlTextReaderSetErrorHandler(r.get(), collect, got != nullptr ? got : &local);
        return names(r.get());
    }
};

// Joined to its neighbours as adjacent string literals; the single quotes inside spare it any
// escaping.
#define XI "xmlns:xi='http://www.w3.org/2001/XInclude'"

TEST_F(ReaderXInclude, NestedTextAndFallback) {
    put("leaf.xml", "<leaf>l</leaf>");
    put("mid.xml", "<mid " XI "><xi:include href='leaf.xml'/></mid>");
    put("note.txt", "plain <text>");
    // Covers three cases: a file that itself includes another, a file taken as text, and a missing
    // file that has a fallback.
    const std::string main =
        put("main.xml", "<r " XI "><xi:include href='mid.xml'/>"
                        "<xi:include href='note.txt' parse='text'/>"
                        "<xi:include href='missing.xml'><xi:fallback><fb/></xi:fallback>"
                        "</xi:include><z/></r>");
    // The include elements are gone and what they bring in stands at their own depth of 1. The
    // text file gives one text node (type 3), its <text> not read as markup, and fb comes from the
    // fallback.
    EXPECT_EQ(readFile(main, XML_PARSE_XINCLUDE, nullptr),
              "1 0 r, 1 1 mid, 1 2 leaf, 3 3 #text, 15 2 leaf, 15 1 mid, 3 1 #text, 1 1 fb, "
              "1 1 z, 15 0 r, | end 0");
    // Without the option the include elements are read as they are.
    EXPECT_EQ(readFile(main, 0, nullptr).substr(0, 30), "1 0 r, 1 1 xi:include, 1 1 xi:");
}

TEST_F(ReaderXInclude, IncludedElementsCountAsEmpty) {
    put("in.xml", "<i><e></e><f/></i>");
    const std::string main = put("main.xml", "<r " XI "><xi:include href='in.xml'/></r>");
    // Opened here and not through readFile, because each node must also be asked whether it counts
    // as empty.
    Reader r(xmlReaderForFile(main.c_str(), nullptr, XML_PARSE_XINCLUDE | XML_PARSE_NONET));
    std::string out;
    while (xmlTextReaderRead(r.get()) == 1)
        out += S(xmlTextReaderConstName(r.get())) + std::to_string(xmlTextReaderNodeType(r.get())) +
               (xmlTextReaderIsEmptyElement(r.get()) == 1 ? "/" : "") + " ";
    // Inside included content e, written with an end tag, counts as empty
    // and has no end of its own while a sibling follows; f, the last child,
    // gets the end that childless last children always get.
    EXPECT_EQ(out, "r1 i1 e1/ f1/ f15 i15 r15 ");
    // Back at 0 after the end, so each entry into included content was matched by an exit.
    EXPECT_EQ(r->inXinclude, 0);
}

TEST_F(ReaderXInclude, SameDocumentPointerRefused) {
    // The pointer has no href, so it aims at the document being read, at an a that the reader has
    // already passed.
    const std::string main =
        put("main.xml", "<r " XI "><a id='x'>t</a><xi:include xpointer='xpointer(/r/a)'/></r>");
    // A capture of the test's own, so that its reports can be searched for the refusal.
    testsupport::ErrorCapture errors;
    const std::string seq = readFile(main, XML_PARSE_XINCLUDE, nullptr);
    // If the include had been expanded, a second a would follow directly after the end of the
    // first.
    EXPECT_EQ(seq.find("1 1 a, 3 2 #text, 15 1 a, 1 1 a"), std::string::npos) << seq;
    bool refused = false;
    for (const testsupport::Report &rep : errors.reports)
        refused |= rep.domain == XML_FROM_XINCLUDE &&
                   rep.message.find("XPointer expressions not allowed in streaming mode") !=
                       std::string::npos;
    EXPECT_TRUE(refused);
}

}  // namespace
