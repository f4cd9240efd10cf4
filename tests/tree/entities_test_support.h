// Fixtures of the entity and ID-table tests: every test runs over the
// debugging allocator and must give back every block it took; small
// builders for documents with subsets.
#ifndef OSTREL2_TESTS_TREE_ENTITIES_TEST_SUPPORT_H
#define OSTREL2_TESTS_TREE_ENTITIES_TEST_SUPPORT_H

#include <ostrel2/dict.h>
#include <ostrel2/tree.h>

#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/test_support.h"

namespace entitiestest {

using testsupport::ErrorCapture;
using testsupport::MemoryChecked;
using testsupport::S;
using testsupport::X;

// A new document, with its own dictionary when asked, as the parser makes
// them.
inline xmlDocPtr newDoc(bool withDict = false) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    if (doc != nullptr && withDict) doc->dict = xmlDictCreate();
    return doc;
}

// Gives doc an external subset (not linked among its children, as the
// parser keeps it).
inline xmlDtdPtr addExternalSubset(xmlDocPtr doc) {
    return xmlNewDtd(doc, reinterpret_cast<const xmlChar *>("root"), nullptr,
                     reinterpret_cast<const xmlChar *>("ext.dtd"));
}

inline xmlDtdPtr addInternalSubset(xmlDocPtr doc) {
    return xmlCreateIntSubset(doc, reinterpret_cast<const xmlChar *>("root"), nullptr, nullptr);
}

// Runs make under an allocator that refuses its n-th allocation, for n = 0,
// 1, ... until a run meets no refusal (at most limit runs), and hands check
// each result, whether the run met no refusal, and the reports it raised.
template <class Make, class Check>
void eachAllocationFailing(long limit, Make make, Check check) {
    decltype(make()) result{};
    const bool succeeded = testsupport::sweepAllocationFailures(
        limit, [&] { result = make(); },
        [&](const testsupport::SweepRun &run, testsupport::ErrorCapture &errors) {
            check(result, !run.triggered, errors);
        });
    EXPECT_TRUE(succeeded);
}

// A memory-checked test over one new document with its own dictionary,
// freed before the blocks are counted.
class DocumentTest : public MemoryChecked {
protected:
    void SetUp() override {
        MemoryChecked::SetUp();
        doc = newDoc(true);
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        xmlFreeDoc(doc);
        MemoryChecked::TearDown();
    }

    xmlDocPtr doc = nullptr;
};

}  // namespace entitiestest

#endif  // OSTREL2_TESTS_TREE_ENTITIES_TEST_SUPPORT_H
