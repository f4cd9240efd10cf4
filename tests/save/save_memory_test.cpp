// Allocation failures anywhere in a save: no crash, no leak, and never a
// partial text handed out as the document.
#include <string>

#include "save/save_test_support.h"
#include "support/alloc_sweep.h"

namespace savetest {
namespace {

// Saves one sample document under injected allocation failures and checks what comes out. The
// document is first saved undisturbed to get the expected bytes, plain and in Latin-1. Each way of
// saving then runs in a sweep, which hands a run's live blocks and output to the check. The same
// tree serves the whole test, so a failed save that changed it would spoil the runs after it.
class SaveMemoryTest : public SaveTest {};

xmlDocPtr buildSample() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlCreateIntSubset(doc, X("r"), nullptr, X("r.dtd"));
    xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
    xmlNsPtr ns = xmlNewNs(root, X("urn:p"), X("p"));
    for (int i = 0; i < 50; ++i) {
        xmlNodePtr c = xmlNewChild(root, ns, X("c"), X("t\xC3\xA9xt &amp; more"));
        xmlNewProp(c, X("a"), X("v\"<\xC3\xA9"));
        // The content holds the section's own end mark, so the writer has to split it into two
        // sections.
        xmlAddChild(c, xmlNewCDataBlock(doc, X("x]]>y"), 5));
        xmlAddChild(c, xmlNewDocComment(doc, X("k")));
        xmlAddChild(c, xmlNewReference(doc, X("e")));
    }
    return doc;
}

TEST_F(SaveMemoryTest, EveryAllocationMayFail) {
    xmlDocPtr doc = buildSample();
    const std::string plain = dumpMemory(doc);
    const std::string latin1 = dumpMemory(doc, 1, "ISO-8859-1");
    // Without this check, a reference save that gave nothing would make "(null)" the expected
    // text.
    ASSERT_NE(plain, "(null)");
    struct Run {
        const char *what;
        std::string (*save)(xmlDocPtr);
        const std::string *expected;
    };
    const Run runs[] = {
        {"memory dump", [](xmlDocPtr d) { return dumpMemory(d); }, &plain},
        {"memory dump with encoding", [](xmlDocPtr d) { return dumpMemory(d, 1, "ISO-8859-1"); }, &latin1},
        {"save context", [](xmlDocPtr d) { return saveDoc(d); }, &plain},
        {"save context with encoding",
         [](xmlDocPtr d) { return saveDoc(d, XML_SAVE_FORMAT, "ISO-8859-1"); }, &latin1},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.what);
        std::string out;
        const bool ended = testsupport::sweepAllocationFailures(
            2002, [&] { out = r.save(doc); },
            [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
                EXPECT_EQ(run.live, 0) << "blocks left after a failed allocation";
                // No failure was injected in this run, so only the complete text will do.
                if (!run.triggered) {
                    EXPECT_EQ(out, *r.expected);
                    return;
                }
                // A failed save gives nothing, or says it failed.
                bool refused = out == "(null)" || out == "<no context>" ||
                               out.compare(0, 8, "<failed>") == 0;
                // saveDoc puts the partial bytes behind "<failed>", so only the first 8 characters
                // are compared. Complete text also passes, but cut text without a mark does not.
                EXPECT_TRUE(refused || out == *r.expected) << out.substr(0, 80);
            });
        EXPECT_TRUE(ended) << "no end to the allocations";
    }
    xmlFreeDoc(doc);
}

}  // namespace
}  // namespace savetest
