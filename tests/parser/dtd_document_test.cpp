// Whole documents through xmlParseDocument: the DOCTYPE and its subset feed
// the start tags, and entity attacks in attribute values stop the document
// with error 89, with and without substitution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/dtd_recorder.h"
#include <ostrel2/tree.h>
#include "support/test_support.h"

using dtdtest::DtdRun;

namespace {

// True only when a whole line of the log equals the given one, so callers spell out the complete
// event.
bool logHas(const std::vector<std::string> &log, const std::string &line) {
    for (const std::string &l : log)
        if (l == line) return true;
    return false;
}

// The tokenized type NMTOKENS squeezes ' x  y ' to 'x y', while a and b both come from defaults. b
// is declared only inside %decl;, so its presence proves the parameter entity was read as markup.
TEST(DtdDocument, SubsetFeedsTheStartTags) {
    DtdRun run(
        "<?xml version='1.0'?>\n<!DOCTYPE d [\n<!ATTLIST d a CDATA 'dflt' t NMTOKENS #IMPLIED>\n"
        "<!ENTITY % decl '<!ATTLIST d b CDATA \"pe\">'>\n%decl;\n]>\n<d t=' x  y '/>\n");
    EXPECT_EQ(xmlParseDocument(run.ctxt), 0);
    EXPECT_TRUE(logHas(run.rec.log, "start(d t='x y' a='dflt' b='pe' defaulted=2)"));
    EXPECT_EQ(run.ctxt->inSubset, 0);
}

struct AttackCase {
    const char *name;
    std::string doc;
};

// Each level multiplies by ten: l0 is 100 bytes, l1 1,000, and l9 would be 100,000,000,000.
std::string laughs() {
    std::string d = "<!DOCTYPE d [\n<!ENTITY l0 '" + std::string(100, 'l') + "'>\n";
    for (int i = 1; i <= 9; i++) {
        d += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; j++) d += "&l" + std::to_string(i - 1) + ";";
        d += "'>\n";
    }
    return d + "]>\n";
}

// No nesting here: 3000 references to 20,000 bytes make 60,000,000, more than the 50,331,648 bytes
// the allocator below allows in one request.
std::string quadratic() {
    std::string d = "<!DOCTYPE d [<!ENTITY big '" + std::string(20000, 'b') + "'>]>\n<d a='";
    for (int i = 0; i < 3000; i++) d += "&big;";
    return d + "'/>\n";
}

class DtdDocumentAttacks : public ::testing::TestWithParam<int> {};

TEST_P(DtdDocumentAttacks, StopWithError89InBoundedMemory) {
    const std::vector<std::string> docs = {
        laughs() + "<d a='&l9;'/>\n",
        quadratic(),
        "<!DOCTYPE d [<!ENTITY e 'a&f;'><!ENTITY f 'b&e;'>]>\n<d a='&e;'/>\n",
    };
    for (const std::string &doc : docs) {
        DtdRun run(doc, GetParam());
        testsupport::FailPolicy policy;
        policy.failAbove = 48u * 1024 * 1024;
        testsupport::FailingAllocator alloc(policy);
        EXPECT_EQ(xmlParseDocument(run.ctxt), -1);
        EXPECT_FALSE(alloc.triggered());
        bool stopped = false;
        // Only the prefix is compared, since the loop document and the amplified ones end in
        // different messages.
        for (const std::string &l : run.rec.log)
            stopped |= l.rfind("err(1,89,", 0) == 0;
        EXPECT_TRUE(stopped) << doc.substr(0, 60);
        // Clearing myDoc after freeing it keeps the destructor of DtdRun from freeing it again.
        if (run.ctxt->myDoc != nullptr) xmlFreeDoc(run.ctxt->myDoc);
        run.ctxt->myDoc = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Dtd, DtdDocumentAttacks, ::testing::Values(0, XML_PARSE_NOENT));

}  // namespace
