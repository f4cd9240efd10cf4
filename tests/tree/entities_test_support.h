// Fixture of the entity and ID-table tests: every test runs over the
// debugging allocator and must give back every block it took, and small
// builders for documents with subsets.
#ifndef OSTREL2_TESTS_TREE_ENTITIES_TEST_SUPPORT_H
#define OSTREL2_TESTS_TREE_ENTITIES_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

namespace entitiestest {

// The debugging allocator counts blocks only when it serves them, so it is
// installed before main, ahead of any allocation by the library (installing
// the same hooks again elsewhere is harmless).
inline const bool debugAllocatorInstalled = [] {
    xmlGcMemSetup(xmlMemFree, xmlMemMalloc, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
    return true;
}();

class MemoryChecked : public ::testing::Test {
protected:
    // The thread's last-error record keeps copies of the last report's
    // strings; it is emptied on both sides so that only the test's own
    // blocks are counted.
    void SetUp() override {
        xmlResetLastError();
        blocks_ = xmlMemBlocks();
    }
    void TearDown() override {
        xmlResetLastError();
        EXPECT_EQ(xmlMemBlocks(), blocks_) << "blocks leaked";
    }

private:
    int blocks_ = 0;
};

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

}  // namespace entitiestest

#endif  // OSTREL2_TESTS_TREE_ENTITIES_TEST_SUPPORT_H
