// The validation context's error channels, accessors and readying: the
// setters walking linked parser and validation contexts, options, file
// name, verdict, the readying before a run, and the validator's internal
// and memory reporters.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "support/alloc_sweep.h"
#include "xsd_test_support.h"

namespace {

using namespace ostrel2::schemas;

// The tests only compare stored pointers with these empty callbacks and never look at a call to
// them. The A and B sets exist so that a value written by a later setter can be told from one left
// by an earlier setter.
void errA(void *, const char *, ...) {}
void warnA(void *, const char *, ...) {}
void errB(void *, const char *, ...) {}
void warnB(void *, const char *, ...) {}
void structuredA(void *, xmlError *) {}
void structuredB(void *, xmlError *) {}

// What the printf-like error callback received, formatted.
std::vector<std::string> printed;
// Messages longer than 511 characters are cut by vsnprintf, which always terminates the buffer.
// The list is global and outlives a test, so a test that reads it has to clear it first.
void recordError(void *, const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    printed.emplace_back(buf);
}

// Only the addresses matter: they are the user data pointers handed to the setters and compared
// afterwards.
int dataA = 0, dataB = 0;

// The fixture owns root and frees it in TearDown, while inner is only a borrowed view into the
// chain. A test that frees root itself must set it back to null, or TearDown frees it a second
// time. Tests that never make a root rely on the free function accepting null.
class XsdValidErrors : public xsdtest::Xsd {
protected:
    // A three-link chain: validation context -> its schema-assembling parser
    // context -> that parser context's value-checking validation context.
    void makeChain() {
        root = xmlSchemaNewValidCtxt(nullptr);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(createParserCtxtOnValidCtxt(root), 0);
        ASSERT_NE(root->pctxt, nullptr);
        inner = xmlSchemaNewValidCtxt(nullptr);
        ASSERT_NE(inner, nullptr);
        root->pctxt->validationCtxt = inner;  // owned by the parser context from here
    }
    void TearDown() override {
        // Freeing root also releases its parser context and, through that, inner. That is why
        // inner is just cleared and must not be freed here.
        xmlSchemaFreeValidCtxt(root);
        root = nullptr;
        inner = nullptr;
        xsdtest::Xsd::TearDown();
    }
    xmlSchemaValidCtxtPtr root = nullptr;
    xmlSchemaValidCtxtPtr inner = nullptr;
};

// One setter call on the head must reach all three links. A second call made from the middle link,
// with the B set, then shows that the walk only goes forward: inner changes and root keeps the A
// set.
TEST_F(XsdValidErrors, PrintfLikeSettersReachEveryLinkOfTheChain) {
    makeChain();
    xmlSchemaParserCtxtPtr middle = root->pctxt;
    xmlSchemaSetValidErrors(root, errA, warnA, &dataA);
    for (xmlSchemaValidCtxtPtr v : {root, inner}) {
        EXPECT_EQ(v->error, errA);
        EXPECT_EQ(v->warning, warnA);
        EXPECT_EQ(v->errCtxt, &dataA);
    }
    EXPECT_EQ(middle->errorFunc, errA);
    EXPECT_EQ(middle->warningFunc, warnA);
    EXPECT_EQ(middle->errorData, &dataA);

    // From the parser context on, the validation context before it is not
    // touched.
    xmlSchemaSetParserErrors(middle, errB, warnB, &dataB);
    EXPECT_EQ(middle->errorFunc, errB);
    EXPECT_EQ(inner->error, errB);
    EXPECT_EQ(inner->warning, warnB);
    EXPECT_EQ(inner->errCtxt, &dataB);
    EXPECT_EQ(root->error, errA);
    EXPECT_EQ(root->errCtxt, &dataA);
}

TEST_F(XsdValidErrors, StructuredSettersClearPrintfLikeCallbacksOnValidationContextsOnly) {
    makeChain();
    xmlSchemaParserCtxtPtr middle = root->pctxt;
    xmlSchemaSetValidErrors(root, errA, warnA, &dataA);
    // The printf-like callbacks were set first so that there is something to clear. The data
    // pointer changes from dataA to dataB because a context stores a single one for both channels.
    xmlSchemaSetValidStructuredErrors(root, structuredA, &dataB);
    for (xmlSchemaValidCtxtPtr v : {root, inner}) {
        EXPECT_EQ(v->serror, structuredA);
        EXPECT_EQ(v->error, nullptr);
        EXPECT_EQ(v->warning, nullptr);
        EXPECT_EQ(v->errCtxt, &dataB);
    }
    EXPECT_EQ(middle->structuredErrorFunc, structuredA);
    EXPECT_EQ(middle->errorData, &dataB);
    // The middle link now holds both kinds of callback at once, unlike the validation contexts on
    // either side of it.
    EXPECT_EQ(middle->errorFunc, errA);  // a parser context keeps its own
    EXPECT_EQ(middle->warningFunc, warnA);

    // Starting from the parser context, the new callback and dataA must reach inner, while root,
    // which lies before it, still has structuredA.
    xmlSchemaSetParserStructuredErrors(middle, structuredB, &dataA);
    EXPECT_EQ(middle->structuredErrorFunc, structuredB);
    EXPECT_EQ(middle->errorFunc, errA);
    EXPECT_EQ(inner->serror, structuredB);
    EXPECT_EQ(inner->errCtxt, &dataA);
    EXPECT_EQ(root->serror, structuredA);
}

TEST_F(XsdValidErrors, PrintfLikeAfterStructuredRestoresBothAndKeepsTheStructuredOne) {
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    xmlSchemaSetValidStructuredErrors(root, structuredA, &dataA);
    // The order matters: the structured setter leaves error and warning null, and this call fills
    // them again without touching serror. The shared data pointer is overwritten too, so the
    // structured callback kept in the context is now paired with dataB.
    xmlSchemaSetValidErrors(root, errB, warnB, &dataB);
    xmlSchemaValidityErrorFunc err = nullptr;
    xmlSchemaValidityWarningFunc warn = nullptr;
    void *data = nullptr;
    ASSERT_EQ(xmlSchemaGetValidErrors(root, &err, &warn, &data), 0);
    EXPECT_EQ(err, errB);
    EXPECT_EQ(warn, warnB);
    EXPECT_EQ(data, &dataB);
    EXPECT_EQ(root->serror, structuredA);
}

TEST_F(XsdValidErrors, NullContextsAndNullOutPointers) {
    // These five setters return nothing, so the check is simply that each one comes back from a
    // null context.
    xmlSchemaSetValidErrors(nullptr, errA, warnA, &dataA);
    xmlSchemaSetValidStructuredErrors(nullptr, structuredA, &dataA);
    xmlSchemaSetParserErrors(nullptr, errA, warnA, &dataA);
    xmlSchemaSetParserStructuredErrors(nullptr, structuredA, &dataA);
    xmlSchemaValidateSetFilename(nullptr, "x.xml");
    // Preloaded with a known callback, so that a getter writing to its out pointer despite failing
    // with -1 would be noticed.
    xmlSchemaValidityErrorFunc err = errA;
    EXPECT_EQ(xmlSchemaGetValidErrors(nullptr, &err, nullptr, nullptr), -1);
    EXPECT_EQ(err, errA);
    EXPECT_EQ(xmlSchemaGetParserErrors(nullptr, &err, nullptr, nullptr), -1);
    EXPECT_EQ(xmlSchemaSetValidOptions(nullptr, 0), -1);
    EXPECT_EQ(xmlSchemaValidCtxtGetOptions(nullptr), -1);
    EXPECT_EQ(xmlSchemaValidCtxtGetParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlSchemaIsValid(nullptr), -1);
    {
        testsupport::ErrorCapture errors;
        validErrMemory(nullptr, "nothing");  // reported without a context to count on
        EXPECT_TRUE(errors.has(XML_FROM_SCHEMASV, XML_ERR_NO_MEMORY));
    }

    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    xmlSchemaSetValidErrors(root, errA, warnA, &dataA);
    EXPECT_EQ(xmlSchemaGetValidErrors(root, nullptr, nullptr, nullptr), 0);
    void *data = nullptr;
    // Each out pointer is optional on its own: the two null ones are skipped and the data pointer
    // is still delivered.
    EXPECT_EQ(xmlSchemaGetValidErrors(root, nullptr, nullptr, &data), 0);
    EXPECT_EQ(data, &dataA);
    // A new validation context has no parser context; one appears only when it is created
    // explicitly or by readying the context without a schema.
    EXPECT_EQ(xmlSchemaValidCtxtGetParserCtxt(root), nullptr);
}

TEST_F(XsdValidErrors, OnlyOptionBitZeroIsAccepted) {
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(xmlSchemaValidCtxtGetOptions(root), 0);
    struct Case {
        int options, result, after;
    };
    // Each row starts from the options the previous one left.
    const Case cases[] = {
        {XML_SCHEMA_VAL_VC_I_CREATE, 0, 1},
        {2, -1, 1},
        {3, -1, 1},
        {-1, -1, 1},
        {1 << 30, -1, 1},
        {0, 0, 0},
        {3, -1, 0},
    };
    // A rejected value leaves the stored options as they were, even when it contains the valid
    // bit. Bit zero is stored as 1; then 2, 3, -1 and 1 << 30 all return -1 and leave 1. Zero
    // clears it, and the last 3 leaves 0, which proves that bit zero of a rejected value is not
    // applied on its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(xmlSchemaSetValidOptions(root, c.options), c.result);
        EXPECT_EQ(xmlSchemaValidCtxtGetOptions(root), c.after);
    }
}

TEST_F(XsdValidErrors, FileNameIsCopiedReplacedAndRemovedWithoutLeaks) {
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    std::string name = "first.xml";
    xmlSchemaValidateSetFilename(root, name.c_str());
    name[0] = 'X';  // the context has its own copy
    EXPECT_STREQ(reinterpret_cast<const char *>(root->filename), "first.xml");
    xmlSchemaValidateSetFilename(root, "second.xml");
    EXPECT_STREQ(reinterpret_cast<const char *>(root->filename), "second.xml");
    // Passing null removes the name and releases the earlier copy instead of being ignored.
    xmlSchemaValidateSetFilename(root, nullptr);
    EXPECT_EQ(root->filename, nullptr);
    xmlSchemaValidateSetFilename(root, "kept.xml");  // freed with the context
}

TEST_F(XsdValidErrors, InternalErrorOfTheValidatorIsCodeInternalInTheValidityDomain) {
    testsupport::ErrorCapture errors;
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    xmlSchemaValidateSetFilename(root, "doc.xml");
    // A fresh context counts as valid before any run, so the 0 at the end of the test comes from
    // the internal error alone.
    EXPECT_EQ(xmlSchemaIsValid(root), 1);
    // The argument itself holds a percent sign, so the text must not be used as a format a second
    // time after it is expanded. The final message is the prefix, the function name, a comma, the
    // expanded text and a full stop with a newline.
    internalError(root, "xmlSchemaVDocWalk", "odd %s state", xsdtest::X("50%"));
    ASSERT_EQ(errors.count(), 1u);
    const testsupport::Report &r = errors.reports[0];
    EXPECT_EQ(r.domain, XML_FROM_SCHEMASV);
    EXPECT_EQ(r.code, XML_SCHEMAV_INTERNAL);
    EXPECT_EQ(r.level, XML_ERR_ERROR);
    EXPECT_EQ(r.message, "Internal error: xmlSchemaVDocWalk, odd 50% state.\n");
    // The report carries the function name as its first string and the first format argument as
    // its second.
    EXPECT_EQ(r.str1, "xmlSchemaVDocWalk");
    EXPECT_EQ(r.str2, "50%");
    EXPECT_EQ(r.file, "doc.xml");  // no node, no stream: the context's file name
    EXPECT_EQ(r.node, nullptr);
    EXPECT_EQ(root->nberrors, 1);
    EXPECT_EQ(root->err, XML_SCHEMAV_INTERNAL);
    EXPECT_EQ(xmlSchemaIsValid(root), 0);
}

int locatorCalls = 0;
// Supplies both file and line and returns 0, upon which the reporter uses the two values. The
// counter lets the test see how often it was asked.
int locate(void *, const char **file, unsigned long *line) {
    ++locatorCalls;
    *file = "located.xml";
    *line = 42;
    return 0;
}

TEST_F(XsdValidErrors, ReportsGoThroughTheChannelsAndAskTheLocatorForWhatIsMissing) {
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    printed.clear();
    // The same recorder serves errors and warnings, so the text is caught whichever of the two
    // callbacks receives it.
    xmlSchemaSetValidErrors(root, recordError, recordError, nullptr);
    xmlSchemaValidateSetFilename(root, "fallback.xml");
    root->locFunc = locate;
    root->locCtxt = nullptr;
    locatorCalls = 0;
    internalError(root, "f", "with locator");
    EXPECT_EQ(locatorCalls, 1);
    ASSERT_FALSE(printed.empty());
    // The pieces are joined before searching because one report may reach the printf-like callback
    // in several calls.
    std::string all;
    for (const std::string &p : printed) all += p;
    EXPECT_NE(all.find("Internal error: f, with locator.\n"), std::string::npos);

    // The structured channel shows the located file and line.
    struct Seen {
        std::string file;
        int line = 0, domain = 0;
    } seen;
    // A lambda without captures converts to the plain callback type, so its result travels through
    // the data pointer. The file name is copied into a string for checking after the callback
    // returns. This setter also clears the recorder, leaving the next report to the structured
    // channel.
    xmlSchemaSetValidStructuredErrors(root, [](void *d, xmlError *e) {
        auto *s = static_cast<Seen *>(d);
        s->file = e->file != nullptr ? e->file : "";
        s->line = e->line;
        s->domain = e->domain;
    }, &seen);
    reportError(root, XML_ERR_WARNING, 1824, nullptr, 0, "w\n", nullptr, nullptr, nullptr,
                nullptr);
    // The context also has the name fallback.xml, so this shows that the locator's answer wins
    // over the context's own file name.
    EXPECT_EQ(seen.file, "located.xml");
    EXPECT_EQ(seen.line, 42);
    EXPECT_EQ(seen.domain, XML_FROM_SCHEMASV);
    // The single error counted here, and the invalid verdict below, come from the internalError
    // call above.
    EXPECT_EQ(root->nberrors, 1);  // a warning counts nothing
    EXPECT_EQ(xmlSchemaIsValid(root), 0);
}

TEST_F(XsdValidErrors, MemoryErrorCountsAnInternalErrorAndReportsOutOfMemory) {
    testsupport::ErrorCapture errors;
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    validErrMemory(root, "allocating an element info");
    EXPECT_EQ(root->nberrors, 1);
    // Two codes are in play: the context records the internal error code as its verdict, while the
    // emitted report carries the out of memory code.
    EXPECT_EQ(root->err, XML_SCHEMAV_INTERNAL);
    EXPECT_EQ(xmlSchemaIsValid(root), 0);
    const testsupport::Report *r = errors.find(XML_FROM_SCHEMASV, XML_ERR_NO_MEMORY);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->message.find("allocating an element info"), std::string::npos);
}

TEST_F(XsdValidErrors, ReadyingWithoutSchemaMakesAnAssemblingParserContextAndAnEmptySchema) {
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    // This sequence ends with both channels filled, since the structured call clears the A
    // callbacks and the third call sets the B ones. The parser context made during readying must
    // inherit all of them, as checked below.
    xmlSchemaSetValidErrors(root, errA, warnA, &dataA);
    xmlSchemaSetValidStructuredErrors(root, structuredA, &dataB);
    xmlSchemaSetValidErrors(root, errB, warnB, &dataB);
    // Every field is given a value that differs from its readied state, so that a field the reset
    // forgot would show up.
    root->err = 1845;
    root->nberrors = 3;
    root->depth = 7;
    root->skipDepth = 2;
    root->hasKeyrefs = 1;
    root->createIDCNodeTables = 1;
    EXPECT_EQ(xmlSchemaIsValid(root), 0);

    ASSERT_EQ(prepareValidationRun(root), 0);
    EXPECT_EQ(xmlSchemaIsValid(root), 1);
    EXPECT_EQ(root->nberrors, 0);
    EXPECT_EQ(root->depth, -1);
    EXPECT_EQ(root->skipDepth, -1);
    EXPECT_EQ(root->hasKeyrefs, 0);
    EXPECT_EQ(root->createIDCNodeTables, 0);
    EXPECT_EQ(root->xsiAssemble, 1);
    xmlSchemaParserCtxtPtr pctxt = root->pctxt;
    ASSERT_NE(pctxt, nullptr);
    EXPECT_EQ(pctxt->contextKind, kParserContext);
    EXPECT_STREQ(reinterpret_cast<const char *>(pctxt->location), "*");
    EXPECT_EQ(pctxt->errorFunc, errB);
    EXPECT_EQ(pctxt->warningFunc, warnB);
    EXPECT_EQ(pctxt->errorData, &dataB);
    EXPECT_EQ(pctxt->structuredErrorFunc, structuredA);
    ASSERT_NE(root->schema, nullptr);
    EXPECT_EQ(root->schema->elementTable, nullptr);
    // The empty schema uses the very same dictionary object as the parser context, not one of its
    // own.
    EXPECT_EQ(root->schema->dict, pctxt->dict);
    ASSERT_NE(pctxt->construction, nullptr);
    EXPECT_EQ(pctxt->construction->schema, root->schema);
    EXPECT_EQ(pctxt->ownsConstruction, 1);

    // The run's driver frees the assembled schema; the next readying makes
    // a new one with a new construction context over the same parser
    // context.
    xmlSchemaConstructionCtxt *first = pctxt->construction;
    xmlSchemaFree(root->schema);
    // The pointer must be cleared after the free: readying assembles a new schema only when the
    // context has none, and would otherwise keep the dangling one.
    root->schema = nullptr;
    ASSERT_EQ(prepareValidationRun(root), 0);
    EXPECT_EQ(root->pctxt, pctxt);
    ASSERT_NE(root->schema, nullptr);
    ASSERT_NE(pctxt->construction, nullptr);
    EXPECT_EQ(pctxt->construction->schema, root->schema);
    (void)first;
    xmlSchemaFree(root->schema);
    root->schema = nullptr;
}

TEST_F(XsdValidErrors, ReadyingWithASchemaMakesNothing) {
    xmlSchemaPtr schema;
    {
        const char text[] =
            "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
            "<xs:element name='a'/></xs:schema>";
        // The length leaves out the terminating zero of the array.
        xmlSchemaParserCtxtPtr p = xmlSchemaNewMemParserCtxt(text, sizeof text - 1);
        ASSERT_NE(p, nullptr);
        schema = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
    }
    ASSERT_NE(schema, nullptr);
    root = xmlSchemaNewValidCtxt(schema);
    ASSERT_NE(root, nullptr);
    // A nonzero code makes the context invalid, so the later verdict of 1 proves that the reset
    // also happens when a schema is given.
    root->err = 1871;
    ASSERT_EQ(prepareValidationRun(root), 0);
    EXPECT_EQ(root->pctxt, nullptr);
    EXPECT_EQ(root->schema, schema);
    EXPECT_EQ(root->xsiAssemble, 0);
    EXPECT_EQ(xmlSchemaIsValid(root), 1);
    // The context does not own its schema, so both are freed here, the context first. Clearing
    // root keeps TearDown from freeing it again.
    xmlSchemaFreeValidCtxt(root);
    root = nullptr;
    xmlSchemaFree(schema);
}

TEST_F(XsdValidErrors, ReadyingUnderAllocationFailuresFailsCleanly) {
    // The body is repeated with allocations failing, and works on a local context so that each run
    // releases everything it made. Failing to get even the context is an accepted outcome.
    bool completed = testsupport::sweepAllocationFailures(
        200,
        [] {
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
            if (v == nullptr) return;
            int ret = prepareValidationRun(v);
            if (ret == 0) {
                EXPECT_NE(v->schema, nullptr);
                EXPECT_NE(v->pctxt, nullptr);
                xmlSchemaFree(v->schema);
                v->schema = nullptr;
            } else {
                EXPECT_EQ(ret, -1);
                // After a failure no half-made schema is left behind, so freeing the context is
                // enough to release the rest.
                EXPECT_EQ(v->schema, nullptr);
            }
            xmlSchemaFreeValidCtxt(v);
        },
        [](const testsupport::SweepRun &run, const testsupport::ErrorCapture &errors) {
            // No allocation may survive a run, whether it succeeded or not, and a run in which a
            // failure was really triggered must have reported something.
            EXPECT_EQ(run.live, 0);
            if (run.triggered) {
                EXPECT_FALSE(errors.empty());
            }
        });
    EXPECT_TRUE(completed);
}

TEST_F(XsdValidErrors, AFailedAssemblingContextIsTheInternalError) {
    testsupport::ErrorCapture errors;
    root = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(root, nullptr);
    int ret;
    {
        // The failing allocator lives only inside this block, so the context is created before it
        // and the checks afterwards run with normal allocation.
        testsupport::FailPolicy policy;
        policy.failAt = 0;
        testsupport::FailingAllocator failing(policy);
        ret = createParserCtxtOnValidCtxt(root);
    }
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(root->pctxt, nullptr);
    // Looked up by domain and code because the failed allocation may have produced other reports
    // as well. The function name in the expected message is fixed text and differs from the name
    // of the function called above.
    const testsupport::Report *r = errors.find(XML_FROM_SCHEMASV, XML_SCHEMAV_INTERNAL);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message,
              "Internal error: xmlSchemaCreatePCtxtOnVCtxt, failed to create a temp. parser "
              "context.\n");
    EXPECT_EQ(xmlSchemaIsValid(root), 0);
}

}  // namespace
