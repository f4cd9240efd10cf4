// RELAX NG validation while reading: verdicts equal to those of tree
// validation over the shared cases and hostile schemas, the switches and
// their mode rules, the relays to plain and structured handlers, error
// counting, the whole-element fallback, and caller-supplied contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"
#include "relaxng/rng_cases.h"
#include "stream/reader_internal.h"
#include "stream/reader_validation_support.h"
#include "support/alloc_sweep.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using rngtest::el;

using readertest::collectPlain;
using readertest::fromMemory;
using readertest::Reader;
using readertest::readToEnd;
using readertest::Relayed;

// Holds its own copy of the message text, since the error handed to a structured handler is only
// good for the duration of the call.
struct Record {
    int domain;
    int code;
    std::string message;
};

// The arg registered with this handler must point to a vector of Record that outlives the reader's
// use of it. A null message is stored as an empty string.
void collectRecord(void *arg, xmlErrorPtr err) {
    static_cast<std::vector<Record> *>(arg)->push_back(
        {err->domain, err->code, err->message != nullptr ? err->message : ""});
}

// Drops severity and locator flag, so that a run's messages can be compared with a plain list of
// strings. Order of arrival is kept.
std::vector<std::string> texts(const std::vector<Relayed> &got) {
    std::vector<std::string> out;
    for (const Relayed &m : got) out.push_back(m.text);
    return out;
}

// The tree's verdict (0 valid, 1 invalid) for an instance.
int treeVerdict(xmlRelaxNGPtr schema, const std::string &instance, int options = 0) {
    xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), "in.xml",
                                  nullptr, options);
    // An instance that does not parse gives -2, which is neither of the two verdicts, so a
    // comparison with 0 or 1 fails.
    if (doc == nullptr) return -2;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    // The handler does nothing: only the return value counts here, and the tree's reports must not
    // mix with what a test captures from the reader.
    xmlRelaxNGSetValidStructuredErrors(v, [](void *, xmlErrorPtr) {}, nullptr);
    int ret = xmlRelaxNGValidateDoc(v, doc);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return ret;
}

// What reading an instance against a schema gave.
struct ReadOutcome {
    // The starting values of end, valid and errors are ones no successful run leaves, so a reader
    // that was not created or refused the schema fails the callers' checks.
    int end = -2;     // the last xmlTextReaderRead answer
    int valid = -2;   // xmlTextReaderIsValid afterwards
    int errors = -1;  // the RELAX NG errors counted
    // Texts in the order the plain handler got them; there may be fewer or more of them than
    // counted errors.
    std::vector<std::string> messages;
};

// Reads the instance to its end under the schema and gathers the answers while the reader still
// exists. The caller keeps the schema and must free it only after this returns, when the reader is
// gone.
ReadOutcome readWith(xmlRelaxNGPtr schema, const std::string &instance, int options = 0) {
    ReadOutcome out;
    Reader r = fromMemory(instance, options);
    if (r == nullptr) return out;
    std::vector<Relayed> got;
    // Set before the schema, so that reports made from the first node on arrive in got.
    xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
    if (xmlTextReaderRelaxNGSetSchema(r.get(), schema) != 0) return out;
    out.end = readToEnd(r.get());
    out.valid = xmlTextReaderIsValid(r.get());
    // The count is a field of the reader's internal structure, reached through
    // stream/reader_internal.h; the public call only tells valid from invalid.
    out.errors = r->rngValidErrors;
    out.messages = texts(got);
    // Checked on every run of every table: validation reports come through the plain relay as
    // validity errors and without a locator.
    for (const Relayed &m : got) {
        EXPECT_EQ(m.severity, XML_PARSER_SEVERITY_VALIDITY_ERROR) << m.text;
        EXPECT_FALSE(m.located) << m.text;
    }
    return out;
}

class ReaderRelaxNG : public rngtest::RngMemoryChecked {};

// Every case of tree validation gives the reader the tree's verdict.
TEST_F(ReaderRelaxNG, VerdictsAreTheTrees) {
    for (const rngtest::ValidationCase &c : rngtest::validationCases()) {
        SCOPED_TRACE(c.what);
        xmlRelaxNGPtr schema = rngtest::parseMemory(c.schema);
        ASSERT_NE(schema, nullptr);
        ReadOutcome out = readWith(schema, c.instance);
        EXPECT_EQ(out.end, 0);
        // The two scales run opposite ways: a case result of 0 means valid, while the reader
        // answers 1 for valid. A case with result 1 must therefore give valid 0, a nonzero error
        // count and at least one message.
        EXPECT_EQ(out.valid, c.result == 0 ? 1 : 0);
        // Only whether the count is zero is compared, as the shared cases give no number of
        // errors; exact counts are checked in the next test.
        EXPECT_EQ(out.errors == 0, c.result == 0) << out.errors;
        EXPECT_EQ(out.messages.empty(), c.result == 0);
        xmlRelaxNGFree(schema);
    }
}

// Reports of the reader, its count of errors, and the whole-element
// fallback: an element validated whole is not validated again below.
TEST_F(ReaderRelaxNG, ReportsCountsAndTheFallback) {
    // Element a takes b and c in either order. The interleave is what makes the reader validate a
    // as a whole element instead of following it node by node.
    const std::string interleaved =
        el(" name='r'><zeroOrMore><element name='a'><interleave><element name='b'><empty/>"
           "</element><element name='c'><empty/></element></interleave></element></zeroOrMore>"
           "</element>");
    struct Case {
        const char *what;
        std::string schema;
        const char *instance;
        // Errors and messages are separate numbers. With <r><a/>x<b/></r> the text, the element b
        // and the end of r are each refused, giving 3 errors, but the end writes no message,
        // leaving 2. The root fallback goes the other way: one failed whole-element check counts 1
        // and writes two messages.
        int errors;
        std::vector<std::string> messages;
    };
    // In the unexpected-child case the count of 2 comes from c and from the end of r, where the
    // required a is still missing; the a and d inside c add nothing. In the invalid-child case a
    // count of 1 shows that x is not reported again when the reader walks down into b.
    const std::vector<Case> cases = {
        {"valid, compiled all through", el(" name='r'><element name='a'><text/></element></element>"),
         "<r><a>t</a></r>", 0, {}},
        {"attribute missing at the root's start",
         el(" name='r'><attribute name='x'/><empty/></element>"), "<r/>", 1,
         {"Element r failed to validate attributes\n"}},
        // A refused token leaves the execution refusing: the later sibling
        // and the end are counted too.
        {"text the model refuses, named after the element receiving it",
         el(" name='r'><element name='a'><empty/></element><element name='b'><empty/></element>"
            "</element>"),
         "<r><a/>x<b/></r>", 3,
         {"Did not expect text in element r content\n", "Did not expect element b there\n"}},
        {"an unexpected child's subtree is not validated",
         el(" name='r'><element name='a'><empty/></element></element>"),
         "<r><c><a/><d/></c></r>", 2, {"Did not expect element c there\n"}},
        {"a required child missing at the end", el(" name='r'><element name='a'><empty/></element></element>"),
         "<r></r>", 1, {"Expecting an element , got nothing\n"}},
        {"fallback: valid children validated whole", interleaved,
         "<r><a><c/><b/></a><a><b/><c/></a></r>", 0, {}},
        {"fallback: an invalid child reported once", interleaved,
         "<r><a><c/><b/></a><a><c/><b><x/></b></a></r>", 1, {"Element b has extra content: x\n"}},
        {"fallback at the root",
         "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><choice><element name='r'>"
         "<element name='a'><empty/></element></element><element name='r'><element name='b'>"
         "<empty/></element></element></choice></start></grammar>",
         "<r><b><x/></b></r>", 1,
         {"Did not expect element b there\n", "Did not expect element x there\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlRelaxNGPtr schema = rngtest::parseMemory(c.schema);
        ASSERT_NE(schema, nullptr);
        ReadOutcome out = readWith(schema, c.instance);
        EXPECT_EQ(out.end, 0);
        EXPECT_EQ(out.errors, c.errors);
        EXPECT_EQ(out.valid, c.errors == 0 ? 1 : 0);
        EXPECT_EQ(out.messages, c.messages);
        // The same instance goes through tree validation, so an expected count in the table cannot
        // disagree with the tree about validity.
        EXPECT_EQ(treeVerdict(schema, c.instance), c.errors == 0 ? 0 : 1);
        xmlRelaxNGFree(schema);
    }
}

// The plain relay (severity 2, no locator) and the structured relay, set
// before or after the schema, and back to the defaults with NULL.
TEST_F(ReaderRelaxNG, Relays) {
    xmlRelaxNGPtr schema = rngtest::parseMemory(el(" name='r'><element name='a'><empty/></element></element>"));
    ASSERT_NE(schema, nullptr);
    // The schema wants an a, so c is refused with exactly one message, which lets each relay be
    // checked for a single delivery.
    const std::string bad = "<r><c/></r>";
    // Both orders matter: setting the schema has to pick up a handler already there, and setting a
    // handler has to reach a validation already switched on.
    for (bool handlerFirst : {true, false}) {
        SCOPED_TRACE(handlerFirst ? "handler first" : "schema first");
        std::vector<Relayed> plain;
        Reader r = fromMemory(bad);
        if (handlerFirst) xmlTextReaderSetErrorHandler(r.get(), collectPlain, &plain);
        ASSERT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), schema), 0);
        if (!handlerFirst) xmlTextReaderSetErrorHandler(r.get(), collectPlain, &plain);
        // Stays in place for the second reader too; its text must remain empty, since a relayed
        // report must not also go to the generic channel.
        testsupport::GenericCapture generic;
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(generic.text, "");
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(plain[0].text, "Did not expect element c there\n");
        EXPECT_EQ(plain[0].severity, XML_PARSER_SEVERITY_VALIDITY_ERROR);
        EXPECT_FALSE(plain[0].located);

        // The structured relay is tried on a reader of its own. It keeps the domain and code that
        // the plain handler does not receive.
        std::vector<Record> records;
        Reader s = fromMemory(bad);
        if (handlerFirst) xmlTextReaderSetStructuredErrorHandler(s.get(), collectRecord, &records);
        ASSERT_EQ(xmlTextReaderRelaxNGSetSchema(s.get(), schema), 0);
        if (!handlerFirst) xmlTextReaderSetStructuredErrorHandler(s.get(), collectRecord, &records);
        EXPECT_EQ(readToEnd(s.get()), 0);
        EXPECT_EQ(generic.text, "");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].domain, XML_FROM_RELAXNGV);
        EXPECT_EQ(records[0].code, XML_RELAXNG_ERR_ELEMWRONG);
        EXPECT_EQ(records[0].message, "Did not expect element c there\n");
    }
    // Handlers removed: the context's messages go to the generic channel.
    std::vector<Relayed> plain;
    Reader r = fromMemory(bad);
    xmlTextReaderSetErrorHandler(r.get(), collectPlain, &plain);
    ASSERT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), schema), 0);
    // Removed only after the schema is set, so the validation has already been tied to the handler
    // and has to be detached from it again.
    xmlTextReaderSetErrorHandler(r.get(), nullptr, nullptr);
    {
        testsupport::ErrorCapture errors;
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_TRUE(errors.has(XML_FROM_RELAXNGV, XML_RELAXNG_ERR_ELEMWRONG));
    }
    // The vector is still alive but must get nothing, which shows that the old handler and its
    // argument are no longer in use.
    EXPECT_TRUE(plain.empty());
    // The verdict comes from the error count and does not depend on where the reports went.
    EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
    xmlRelaxNGFree(schema);
}

// The switches: only before reading (but switching off at any time), a
// name and a context not both, a walker without parser refused for a name.
TEST_F(ReaderRelaxNG, SwitchesAndModes) {
    testsupport::ScratchFolder dir("rng-reader");
    ASSERT_FALSE(dir.path().empty());
    const std::string good = dir.file("good.rng");
    const std::string broken = dir.file("broken.rng");
    testsupport::writeFile(good, el(" name='r'><element name='a'><empty/></element></element>"));
    // Well-formed XML, but elephant is no RELAX NG pattern, so it is the schema parser that
    // refuses the file and not the XML parser.
    testsupport::writeFile(broken, el(" name='r'><elephant/></element>"));
    // Accepts only an empty r, whereas good.rng requires an a inside it. The two disagree on
    // <r><a/></r>, which shows below which of them is in force.
    xmlRelaxNGPtr schema = rngtest::parseMemory(el(" name='r'><empty/></element>"));
    ASSERT_NE(schema, nullptr);
    // Lent to several readers below; each of them lives in an inner block, so all are gone before
    // the context is freed at the end.
    xmlRelaxNGValidCtxtPtr mine = xmlRelaxNGNewValidCtxt(schema);

    EXPECT_EQ(xmlTextReaderRelaxNGSetSchema(nullptr, schema), -1);
    EXPECT_EQ(xmlTextReaderRelaxNGValidate(nullptr, good.c_str()), -1);
    EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(nullptr, mine, 0), -1);
    {
        Reader r = fromMemory("<r><a/></r>");
        EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), nullptr), 0);  // off: nothing to drop
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);                   // no validation asked
        ASSERT_EQ(xmlTextReaderRelaxNGValidate(r.get(), good.c_str()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);  // nothing counted yet
        EXPECT_EQ(xmlTextReaderRead(r.get()), 1);
        // Reading has started: schemas are refused, switching off is not.
        EXPECT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), schema), -1);
        EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), good.c_str()), -1);
        EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), mine, 0), -1);
        EXPECT_EQ(readToEnd(r.get()), 0);
        // The refused calls must leave the running validation alone. By good.rng the document is
        // valid; had the refused schema or context taken over, the a would have been an error.
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 1);
        // A null schema switches validation off and is accepted even after the end of the
        // document.
        EXPECT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), nullptr), 0);
    }
    {
        // Switched off while an invalid document streams: nothing more is
        // counted.
        Reader r = fromMemory("<r><c/><d/></r>");
        // By good.rng both c and d would be refused, so a count of 0 at the end can only come from
        // switching off in time.
        ASSERT_EQ(xmlTextReaderRelaxNGValidate(r.get(), good.c_str()), 0);
        EXPECT_EQ(xmlTextReaderRead(r.get()), 1);
        // A null context also ends a validation that was started by file name. At this point only
        // r has been delivered, and r itself is no error.
        EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), nullptr, 0), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(r->rngValidErrors, 0);
    }
    {
        Reader r = fromMemory("<r/>");
        EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), mine, 0), 0);
        // A name and a context at once.
        testsupport::GenericCapture generic;
        EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), nullptr), 0);
        EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), "missing.rng"), -1);
    }
    {
        // Declared after the reader and so destroyed before it; no report may be triggered between
        // the two, which holds because nothing is read here.
        Reader r = fromMemory("<r/>");
        std::vector<Relayed> got;
        xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
        // The schema parser's reports reach the handler too.
        EXPECT_EQ(xmlTextReaderRelaxNGValidate(r.get(), broken.c_str()), -1);
        ASSERT_FALSE(got.empty());
        // Errors in the schema carry the same severity as errors in an instance, so the handler
        // cannot tell them apart by it.
        EXPECT_EQ(got[0].severity, XML_PARSER_SEVERITY_VALIDITY_ERROR);
        EXPECT_FALSE(got[0].located);
    }
    {
        xmlDocPtr doc = xmlReadMemory("<r/>", 4, "in.xml", nullptr, 0);
        Reader w(xmlReaderWalker(doc));
        EXPECT_EQ(xmlTextReaderRelaxNGValidate(w.get(), good.c_str()), -1);
        EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(w.get(), mine, 0), -1);
        // The walker does not own the tree it walks, so it has to go first and the document is
        // freed separately.
        w.reset();
        xmlFreeDoc(doc);
    }
    xmlRelaxNGFreeValidCtxt(mine);
    xmlRelaxNGFree(schema);
}

// A caller's context is used and never freed by the reader; one left
// mid-stream serves the next reader from the start.
TEST_F(ReaderRelaxNG, CallerContexts) {
    xmlRelaxNGPtr schema =
        rngtest::parseMemory(el(" name='r'><oneOrMore><element name='a'><empty/></element></oneOrMore></element>"));
    ASSERT_NE(schema, nullptr);
    // One context serves all the runs and all the releases below, so anything a reader leaves
    // behind in it would show in a later one.
    xmlRelaxNGValidCtxtPtr mine = xmlRelaxNGNewValidCtxt(schema);
    // Keeps the context's own reports quiet in the runs without a reader handler, and is the
    // handler whose survival is checked at the end.
    xmlRelaxNGSetValidStructuredErrors(mine, [](void *, xmlErrorPtr) {}, nullptr);
    struct Run {
        const char *instance;
        bool whole;  // read to the end, or dropped after the first nodes
        int valid;
    };
    // The order is part of the test. The invalid second run must not leave errors to the third,
    // and the third is dropped inside r, so the last run is valid only if it begins at the start
    // of the schema and not where the dropped one stopped.
    const std::vector<Run> runs = {
        {"<r><a/><a/></r>", true, 1},
        {"<r><a/><b/></r>", true, 0},
        {"<r><a/><a/><a/></r>", false, 1},
        {"<r><a/></r>", true, 1},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.instance);
        Reader r = fromMemory(run.instance);
        ASSERT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), mine, 0), 0);
        if (run.whole) {
            EXPECT_EQ(readToEnd(r.get()), 0);
        } else {
            // The two reads deliver r and the first a. The reader is then destroyed at the end of
            // the loop body with the document still open.
            EXPECT_EQ(xmlTextReaderRead(r.get()), 1);
            EXPECT_EQ(xmlTextReaderRead(r.get()), 1);
        }
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), run.valid);
    }
    // A reader with a handler relays the context's reports while it holds
    // it, and hands it back with its own channels: switched off, switched
    // to another schema, or freed.
    xmlRelaxNGValidityErrorFunc err0 = nullptr;
    xmlRelaxNGValidityWarningFunc warn0 = nullptr;
    void *arg0 = nullptr;
    // Taken before any reader with a handler has held the context; these are the values each
    // release has to bring back.
    xmlRelaxNGGetValidErrors(mine, &err0, &warn0, &arg0);
    // Round 0 switches validation off with a null context, round 1 moves the reader to another
    // schema, and round 2 does neither, so that freeing the reader is the release.
    for (int release = 0; release < 3; release++) {
        SCOPED_TRACE("release " + std::to_string(release));
        std::vector<Relayed> got;
        // Invalid on purpose: the relay must really have carried a report before the channels are
        // checked for being restored.
        Reader r = fromMemory("<r><b/></r>");
        xmlTextReaderSetErrorHandler(r.get(), collectPlain, &got);
        ASSERT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), mine, 0), 0);
        EXPECT_EQ(readToEnd(r.get()), 0);
        EXPECT_EQ(xmlTextReaderIsValid(r.get()), 0);
        EXPECT_FALSE(got.empty());
        if (release == 0) {
            EXPECT_EQ(xmlTextReaderRelaxNGValidateCtxt(r.get(), nullptr, 0), 0);
        }
        if (release == 1) {
            // The reader has to be given a new document first, because a schema is refused once
            // reading has started.
            ASSERT_EQ(xmlReaderNewDoc(r.get(), testsupport::X("<r/>"), nullptr, nullptr, 0), 0);
            EXPECT_EQ(xmlTextReaderRelaxNGSetSchema(r.get(), schema), 0);
        }
        // Destroyed before the channels are looked at. The reader must not touch the context after
        // this, as the next round lends it out again.
        r.reset();
        xmlRelaxNGValidityErrorFunc err = nullptr;
        xmlRelaxNGValidityWarningFunc warn = nullptr;
        void *arg = nullptr;
        xmlRelaxNGGetValidErrors(mine, &err, &warn, &arg);
        EXPECT_EQ(err, err0);
        EXPECT_EQ(warn, warn0);
        EXPECT_EQ(arg, arg0);
        // The structured handler set at the top has no getter in use here, so the context's field
        // is read directly; it must have come back as well.
        EXPECT_NE(mine->serror, nullptr);
    }
    xmlRelaxNGFreeValidCtxt(mine);
    xmlRelaxNGFree(schema);
}

// Schemas that blow up naive validators, and deep instances, end within
// the bounds with the tree's verdicts.
TEST_F(ReaderRelaxNG, HostileInputStaysBounded) {
    const std::string ns = "xmlns='http://relaxng.org/ns/structure/1.0'";
    std::string nested = "<element " + ns + " name='r'>";
    // Nesting does not change what is accepted: 30 levels still mean one or more a. A validator
    // that tried every way of sharing three elements out among the levels would not finish in
    // reasonable time.
    for (int i = 0; i < 30; i++) nested += "<oneOrMore>";
    nested += "<element name='a'><empty/></element>";
    for (int i = 0; i < 30; i++) nested += "</oneOrMore>";
    nested += "</element>";

    // Each define refers twice to the next, so there are 2 to the power of 30 paths, over a
    // thousand million, from d0 to d30. The work stays bounded only if shared defines are not
    // expanded path by path.
    std::string dag = "<grammar " + ns + "><start><element name='r'><ref name='d0'/></element></start>";
    for (int i = 0; i < 30; i++)
        dag += "<define name='d" + std::to_string(i) + "'><optional><ref name='d" +
               std::to_string(i + 1) + "'/></optional><optional><ref name='d" +
               std::to_string(i + 1) + "'/></optional></define>";
    // Ends the chain: d29 refers to d30, which holds the only real element. It is optional, so an
    // empty r would be valid too.
    dag += "<define name='d30'><optional><element name='a'><empty/></element></optional>"
           "</define></grammar>";

    // Thirty independent options allow 2 to the power of 30 subsets of attributes; the instance
    // carries all of them, a0 to a29.
    std::string attrs = "<element " + ns + " name='r'>";
    std::string withAttrs = "<r";
    for (int i = 0; i < 30; i++) {
        attrs += "<optional><attribute name='a" + std::to_string(i) + "'/></optional>";
        withAttrs += " a" + std::to_string(i) + "='v'";
    }
    attrs += "<empty/></element>";
    withAttrs += "/>";

    // Each e may hold one further e, so a chain of any depth is valid and only a nesting limit can
    // make the verdict differ.
    const std::string recursive =
        "<grammar " + ns + "><start><ref name='e'/></start><define name='e'><element name='e'>"
        "<optional><ref name='e'/></optional></element></define></grammar>";
    // The start is a choice of two patterns named e: no compiled model.
    const std::string recursiveWhole =
        "<grammar " + ns + "><start><choice><ref name='e'/><element name='e'><text/></element>"
        "</choice></start><define name='e'><element name='e'><optional><ref name='e'/>"
        "</optional></element></define></grammar>";
    // Builds a chain of depth elements, one inside the other: nest(2) gives <e><e></e></e>.
    auto nest = [](int depth) {
        std::string out;
        for (int i = 0; i < depth; i++) out += "<e>";
        for (int i = 0; i < depth; i++) out += "</e>";
        return out;
    };

    struct Hostile {
        const char *what;
        std::string schema;
        std::string instance;
        // The reader's verdict, with 1 for valid. It is kept apart from treeValid because the two
        // differ for the chain of 3000 under the compiled schema.
        int valid;
        std::vector<std::string> messages;
        // Uses 1 for valid like the reader, and is turned round below to match treeVerdict, which
        // answers 0 for valid.
        int treeValid;
    };
    // The depths are chosen around the validation limit of 500: 400 stays below it and both ways
    // agree, while 3000 exceeds it, so the tree refuses. The reader refuses 3000 only where the
    // schema makes it validate the root whole.
    const std::vector<Hostile> cases = {
        {"30 nested oneOrMore", nested, "<r><a/><a/><a/></r>", 1, {}, 1},
        {"30-level DAG", dag, "<r><a/></r>", 1, {}, 1},
        {"18 levels of repeated choices over shared defines",
         rngtest::sharedDefines(rngtest::Shared::kRepeatedThenRef, 18,
                                "<choice><element name='a'><empty/></element><element "
                                "name='b'><empty/></element></choice>"),
         "<r><a/><b/><a/></r>", 1, {}, 1},
        {"30 optional attributes present", attrs, withAttrs, 1, {}, 1},
        {"a deep instance, compiled", recursive, nest(400), 1, {}, 1},
        // The executions of the stream live on the heap: where tree
        // validation meets its nesting bound, the stream goes on.
        {"a deeper instance, compiled", recursive, nest(3000), 1, {}, 0},
        {"a deep instance validated whole", recursiveWhole, nest(3000), 0,
         {"Internal error: validation nesting exceeds the limit of 500\n"}, 0},
    };
    for (const Hostile &h : cases) {
        SCOPED_TRACE(h.what);
        xmlRelaxNGPtr schema = rngtest::parseMemory(h.schema);
        ASSERT_NE(schema, nullptr);
        // The parser has a nesting limit of its own; the option raises it so that the deep chains
        // reach the validator at all.
        ReadOutcome out = readWith(schema, h.instance, XML_PARSE_HUGE);
        // Meeting the validation limit makes the document invalid but does not stop the reading,
        // which still ends normally.
        EXPECT_EQ(out.end, 0);
        EXPECT_EQ(out.valid, h.valid);
        EXPECT_EQ(out.messages, h.messages);
        EXPECT_EQ(treeVerdict(schema, h.instance, XML_PARSE_HUGE), h.treeValid == 1 ? 0 : 1);
        xmlRelaxNGFree(schema);
    }
}

// Refused allocations while a reader validates: nothing leaks, a read that
// completes never calls an invalid instance valid, and a valid instance is
// called invalid only with a report.
TEST_F(ReaderRelaxNG, RefusedAllocations) {
    testsupport::ScratchFolder dir("rng-reader-alloc");
    ASSERT_FALSE(dir.path().empty());
    // Brings an attribute, a choice, an interleave and a list of values into one schema, so that
    // refusals fall on different kinds of validation work within a single read.
    const std::string schemaText =
        el(" name='r'><optional><attribute name='x'/></optional><oneOrMore><choice><element "
           "name='a'><interleave><element name='b'><text/></element><element name='c'><empty/>"
           "</element></interleave></element><element name='d'><list><oneOrMore><value>1</value>"
           "</oneOrMore></list></element></choice></oneOrMore></element>");
    const std::string file = dir.file("s.rng");
    testsupport::writeFile(file, schemaText);
    // Parsed once from the same text as the file, outside the sweep, so both ways of setting the
    // schema must give the same verdicts.
    xmlRelaxNGPtr schema = rngtest::parseMemory(schemaText);
    ASSERT_NE(schema, nullptr);
    // The second instance breaks the schema in three places: z inside b, which takes only text,
    // the value 2 in d where only 1 is allowed, and the unknown e.
    const char *instances[] = {"<r x='1'><a><c/><b>t</b></a><d>1 1</d></r>",
                               "<r x='1'><a><c/><b><z/></b></a><d>2</d><e/></r>"};
    // The loop variable is both the expected verdict and the selector: 1 picks the first instance
    // and 0 the second.
    for (int valid = 1; valid >= 0; valid--) {
        for (bool byName : {false, true}) {
            SCOPED_TRACE(std::string(valid ? "valid" : "invalid") + (byName ? ", by name" : ""));
            readertest::sweepValidatingReads(instances[valid ? 0 : 1], valid, 4000,
                                             [&](xmlTextReaderPtr r) {
                                                 // By name, the schema is loaded and parsed within
                                                 // the callback, so its allocations can be refused
                                                 // too; otherwise the ready schema is only attached
                                                 // to the reader.
                                                 return byName
                                                     ? xmlTextReaderRelaxNGValidate(r, file.c_str())
                                                     : xmlTextReaderRelaxNGSetSchema(r, schema);
                                             });
        }
    }
    // Shared by the runs that attach it directly, so it can go only after the last sweep.
    xmlRelaxNGFree(schema);
}

}  // namespace
