// The fixture of the tree-core tests: every test runs with the debugging
// allocator, so that xmlMemBlocks() counts the blocks the test leaves behind.
#ifndef OSTREL2_TESTS_TREE_TREE_FIXTURE_H
#define OSTREL2_TESTS_TREE_TREE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"

namespace treetest {

using testsupport::S;
using testsupport::X;

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        xmlInitParser();
        // Blocks made under the previous hooks are freed under them.
        xmlResetLastError();
        xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
        xmlGcMemGet(nullptr, nullptr, &atomic_, nullptr, nullptr);
        xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
        blocks_ = xmlMemBlocks();
    }
    void TearDown() override {
        xmlResetLastError();
        EXPECT_EQ(xmlMemBlocks(), blocks_) << "blocks left by the test";
        xmlGcMemSetup(free_, malloc_, atomic_, realloc_, strdup_);
    }

    // The string value of a node, as std::string ("(null)" for NULL).
    static std::string content(const xmlNode *n) {
        xmlChar *c = xmlNodeGetContent(n);
        std::string s = S(c);
        xmlFree(c);
        return s;
    }
    static std::string take(xmlChar *c) {
        std::string s = S(c);
        xmlFree(c);
        return s;
    }

private:
    int blocks_ = 0;
    xmlFreeFunc free_ = nullptr;
    xmlMallocFunc malloc_ = nullptr;
    xmlMallocFunc atomic_ = nullptr;
    xmlReallocFunc realloc_ = nullptr;
    xmlStrdupFunc strdup_ = nullptr;
};

}  // namespace treetest

#endif  // OSTREL2_TESTS_TREE_TREE_FIXTURE_H
