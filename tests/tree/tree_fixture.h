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

// Visits top and every node below it in document order, descending into the
// children of elements only, without recursion; stops at the first visit
// that returns false, and returns false then.
template <class Visit>
bool eachInSubtree(xmlNodePtr top, Visit visit) {
    xmlNodePtr cur = top;
    while (cur != nullptr) {
        if (!visit(cur)) return false;
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != top && cur->next == nullptr) cur = cur->parent;
        if (cur == top) break;
        cur = cur->next;
    }
    return true;
}

// A test over one document (of the given version, or none) whose root
// element is named rootName, on top of the fixture Base; the document is
// freed before Base tears down.
template <class Base>
class RootedOver : public Base {
protected:
    RootedOver(const char *version, const char *rootName)
        : version_(version), rootName_(rootName) {}
    void SetUp() override {
        Base::SetUp();
        doc = xmlNewDoc(X(version_));
        root = xmlNewDocNode(doc, nullptr, X(rootName_), nullptr);
        xmlDocSetRootElement(doc, root);
    }
    void TearDown() override {
        xmlFreeDoc(doc);
        Base::TearDown();
    }

    xmlDocPtr doc = nullptr;
    xmlNodePtr root = nullptr;

private:
    const char *version_;
    const char *rootName_;
};

using RootedTreeTest = RootedOver<TreeTest>;

// A tree test over two documents to copy or move between: src with root
// <root>, dst with root <target> and a dictionary (src has one too when
// srcDict).
class TwoDocTreeTest : public TreeTest {
protected:
    explicit TwoDocTreeTest(bool srcDict) : srcDict_(srcDict) {}
    void SetUp() override {
        TreeTest::SetUp();
        src = xmlNewDoc(X("1.0"));
        if (srcDict_) src->dict = xmlDictCreate();
        dst = xmlNewDoc(X("1.0"));
        dst->dict = xmlDictCreate();
        srcRoot = xmlNewDocNode(src, nullptr, X("root"), nullptr);
        xmlDocSetRootElement(src, srcRoot);
        dstRoot = xmlNewDocNode(dst, nullptr, X("target"), nullptr);
        xmlDocSetRootElement(dst, dstRoot);
    }
    void TearDown() override {
        xmlFreeDoc(src);
        xmlFreeDoc(dst);
        TreeTest::TearDown();
    }

    xmlDocPtr src = nullptr;
    xmlDocPtr dst = nullptr;
    xmlNodePtr srcRoot = nullptr;
    xmlNodePtr dstRoot = nullptr;

private:
    bool srcDict_;
};

}  // namespace treetest

#endif  // OSTREL2_TESTS_TREE_TREE_FIXTURE_H
