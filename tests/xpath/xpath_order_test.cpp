// Document order: comparisons with attributes, namespace nodes and
// unrelated trees, element numbering, and the sorts against a reference
// order, also with the merge buffer refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <ostrel2/xmlsave.h>

#include "tests/xpath/xpath_test_support.h"

using namespace xpathtest;

namespace {

// Checks document-order comparison and the two node sorts against an order found without them, by
// walking the tree with documentOrder. The sorts get shuffled copies of that walk and have to
// restore it. xmlXPathOrderDocElems writes numbers into the elements themselves, so tests run with
// and without it and expect the same answers. The closing tests take away first a consistent
// comparator, where only the set of members must survive, and then the sort's working memory,
// where the order must still come out right.
class OrderTest : public testsupport::MemoryChecked {};

const char kSample[] =
    "<r a='1' b='2' xmlns:p='urn:p'><!--c--><x y='3'>t1<z/>t2<?pi d?></x>tail<w/></r>";

TEST_F(OrderTest, CmpNodesCases) {
    Doc d(kSample);
    xmlNodePtr r = d.root();
    auto a = reinterpret_cast<xmlNodePtr>(r->properties);
    auto b = reinterpret_cast<xmlNodePtr>(r->properties->next);
    // The sample has no whitespace between tags, so the sibling steps land exactly on the comment,
    // x and w.
    xmlNodePtr comment = r->children, x = comment->next, w = r->last;
    // The result is 1 when the first argument comes earlier, -1 when it comes later, 0 for the
    // same node and -2 when no order exists, as with null or a node of another tree. An element
    // precedes its own attributes, and those precede its children.
    EXPECT_EQ(xmlXPathCmpNodes(a, b), 1);
    EXPECT_EQ(xmlXPathCmpNodes(b, a), -1);
    EXPECT_EQ(xmlXPathCmpNodes(r, a), 1);
    EXPECT_EQ(xmlXPathCmpNodes(a, r), -1);
    EXPECT_EQ(xmlXPathCmpNodes(a, x), 1);
    EXPECT_EQ(xmlXPathCmpNodes(x->children, w), 1);
    EXPECT_EQ(xmlXPathCmpNodes(w, x->children), -1);
    EXPECT_EQ(xmlXPathCmpNodes(x, x), 0);
    EXPECT_EQ(xmlXPathCmpNodes(x, nullptr), -2);

    Doc other("<o/>");
    EXPECT_EQ(xmlXPathCmpNodes(r, other.root()), -2);
    EXPECT_EQ(xmlXPathCmpNodes(other.root(), x->children), -2);

    // The copy belongs to no node set, so the test has to release it itself. Compared with x it
    // answers 1 in both directions, which means a namespace node has no usable position.
    xmlNodePtr ns = xmlXPathNamespaceNodeCopy(r, r->nsDef);
    EXPECT_EQ(xmlXPathCmpNodes(ns, x), 1);
    EXPECT_EQ(xmlXPathCmpNodes(x, ns), 1);
    xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(ns));
}

TEST_F(OrderTest, NumberingKeepsTheAnswers) {
    Doc d(kSample);
    std::vector<xmlNodePtr> order = documentOrder(d.doc);
    // The walk yields 12 nodes, attributes included, so each vector holds 144 answers. Comparing
    // them whole covers pairs where only one side, or neither, is an element that can carry a
    // number.
    std::vector<int> before;
    for (xmlNodePtr p : order)
        for (xmlNodePtr q : order) before.push_back(xmlXPathCmpNodes(p, q));
    // Only elements are counted: r, x, z and w.
    EXPECT_EQ(xmlXPathOrderDocElems(d.doc), 4);
    std::vector<int> after;
    for (xmlNodePtr p : order)
        for (xmlNodePtr q : order) after.push_back(xmlXPathCmpNodes(p, q));
    EXPECT_EQ(before, after);
    // The third element in document order (z) holds -3.
    xmlNodePtr z = d.root()->children->next->children->next;
    EXPECT_EQ(reinterpret_cast<intptr_t>(z->content), -3);
    EXPECT_EQ(xmlXPathOrderDocElems(nullptr), -1);
}

// The numbers do not disturb the tree code that owns the content word:
// a copy, the serializer, the string value and the free all pass over them.
TEST_F(OrderTest, NumberedDocumentCopiesSerializesAndFrees) {
    Doc d(kSample);
    ASSERT_GT(xmlXPathOrderDocElems(d.doc), 0);
    xmlDocPtr copy = xmlCopyDoc(d.doc, 1);
    ASSERT_NE(copy, nullptr);
    xmlChar *out = nullptr;
    int size = 0;
    xmlDocDumpMemory(d.doc, &out, &size);
    std::string text(reinterpret_cast<char *>(out), static_cast<size_t>(size));
    xmlFree(out);
    // The search starts at x and so ignores the XML declaration and the root's start tag. The
    // serializer writes double quotes whatever the source used.
    EXPECT_NE(text.find("<x y=\"3\">t1<z/>t2<?pi d?></x>tail<w/>"), std::string::npos) << text;
    xmlDocDumpMemory(copy, &out, &size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(size)), text);
    xmlFree(out);
    // Comment and processing instruction add nothing to the string value, and neither do the
    // numbers stored in x, z and w.
    EXPECT_EQ(str(xmlNodeGetContent(d.root())), "t1t2tail");
    // This node arrives after the numbering and carries no number. Once attached it belongs to the
    // tree, so the destructor of d frees numbered and unnumbered elements together.
    xmlNodePtr node = xmlNewDocNode(d.doc, nullptr, X("n"), nullptr);
    xmlAddChild(d.root(), node);
    xmlFreeDoc(copy);
}

// A shuffled document-order array of every node kind the sort maps.
std::vector<xmlNodePtr> sortable(xmlDocPtr doc) {
    std::vector<xmlNodePtr> all = documentOrder(doc);
    std::vector<xmlNodePtr> out;
    // Filtering keeps the relative order, so the result is still in document order and can serve
    // as the reference. Shuffling is left to the callers.
    for (xmlNodePtr n : all)
        if (n->type != XML_DTD_NODE) out.push_back(n);
    return out;
}

// Each element gives three nodes (itself and two attributes), every third adds a text, and every
// fifth adds f, its comment and a text. For 20 elements that is 1 + 60 + 7 + 12 = 80 nodes,
// counting the root.
std::string bigDocument(int elements) {
    std::string t = "<r>";
    for (int i = 0; i < elements; i++) {
        t += "<e i='" + std::to_string(i) + "' j='x'>";
        if (i % 3 == 0) t += "text";
        if (i % 5 == 0) t += "<f><!--c--></f>after";
        t += "</e>";
    }
    t += "</r>";
    return t;
}

// The array is taken by value, so a caller can pass its reference for both arguments without
// having it shuffled.
void expectSorted(const std::vector<xmlNodePtr> &reference, std::vector<xmlNodePtr> v,
                  unsigned seed, bool tim) {
    std::mt19937 rng(seed);
    std::shuffle(v.begin(), v.end(), rng);
    if (tim)
        ostrel_domnode_tim_sort(v.data(), v.size());
    else
        ostrel_domnode_binary_insertion_sort(v.data(), v.size());
    ASSERT_EQ(v.size(), reference.size());
    EXPECT_TRUE(v == reference);
}

struct SortCase {
    int elements;
    size_t take;
    bool numbered;
};

class SortTest : public testsupport::MemoryChecked,
                 public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTest, AgainstTheReferenceOrder) {
    SortCase c = GetParam();
    Doc d(bigDocument(c.elements));
    if (c.numbered) xmlXPathOrderDocElems(d.doc);
    std::vector<xmlNodePtr> ref = sortable(d.doc);
    // Without this check the resize below could grow the array with null pointers, which would
    // then reach the comparator.
    ASSERT_GE(ref.size(), c.take);
    // A prefix of a sorted array is itself sorted, so it remains a valid reference.
    ref.resize(c.take);
    for (unsigned seed = 1; seed <= 3; seed++) expectSorted(ref, ref, seed, true);
    // Insertion sort moves a quadratic number of entries, so the large cases leave it out.
    if (c.take <= 200) expectSorted(ref, ref, 7, false);
    // Already sorted and reversed inputs.
    std::vector<xmlNodePtr> v = ref;
    ostrel_domnode_tim_sort(v.data(), v.size());
    EXPECT_TRUE(v == ref);
    std::reverse(v.begin(), v.end());
    ostrel_domnode_tim_sort(v.data(), v.size());
    EXPECT_TRUE(v == ref);
}

// The small cases lie on both sides of 64 members, and 64 itself runs with and without numbers.
// The 26000 elements give 102268 nodes, enough for the 100000 taken.
INSTANTIATE_TEST_SUITE_P(Sizes, SortTest,
                         ::testing::Values(SortCase{20, 63, false}, SortCase{20, 64, false},
                                           SortCase{20, 64, true}, SortCase{20, 65, true},
                                           SortCase{26000, 100000, true},
                                           SortCase{2000, 5000, false}));

// The comparator is no strict ordering: namespace nodes and unrelated
// nodes each sort before the other. Mixed in, they must not break the
// sort's bounds, and every member must still be there afterwards.
TEST_F(OrderTest, SortSurvivesAnInconsistentComparator) {
    Doc d(bigDocument(300));
    Doc other(bigDocument(50));
    std::vector<xmlNodePtr> v = sortable(d.doc);
    std::vector<xmlNodePtr> w = sortable(other.doc);
    v.insert(v.end(), w.begin(), w.end());
    xmlNs decl = {};
    decl.type = XML_NAMESPACE_DECL;
    decl.prefix = X("p");
    // The same address goes in 200 times, so the check below must count duplicates and not just
    // look for presence.
    for (int i = 0; i < 200; i++)
        v.push_back(reinterpret_cast<xmlNodePtr>(&decl));
    std::vector<xmlNodePtr> expected = v;
    // Sorting by address gives a form that ignores the order the comparator left, so equality
    // means no pointer was lost, doubled or invented.
    std::sort(expected.begin(), expected.end());
    for (unsigned seed = 1; seed <= 5; seed++) {
        std::mt19937 rng(seed);
        // Each round shuffles the previous round's output, so a member lost once would stay
        // missing in later rounds.
        std::shuffle(v.begin(), v.end(), rng);
        ostrel_domnode_tim_sort(v.data(), v.size());
        std::vector<xmlNodePtr> got = v;
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(got == expected);
    }
}

// ---- Merge buffer refused -----------------------------------------------------

bool refuseLarge = false;
// Small requests still pass while the flag is set; only those of 256 bytes or more fail.
void *refusingMalloc(size_t size) {
    return refuseLarge && size >= 256 ? nullptr : xmlMemMalloc(size);
}
void *refusingRealloc(void *p, size_t size) {
    return refuseLarge && size >= 256 ? nullptr : xmlMemRealloc(p, size);
}

TEST_F(OrderTest, SortWithoutMergeBufferStillSorts) {
    Doc d(bigDocument(400));
    xmlXPathOrderDocElems(d.doc);
    std::vector<xmlNodePtr> ref = sortable(d.doc);
    ASSERT_GT(ref.size(), 1000u);
    std::vector<xmlNodePtr> v = ref;
    std::mt19937 rng(3);
    std::shuffle(v.begin(), v.end(), rng);

    xmlFreeFunc f;
    xmlMallocFunc m;
    xmlReallocFunc r;
    xmlStrdupFunc s;
    xmlMemGet(&f, &m, &r, &s);
    // Blocks from the refusing functions come from xmlMemMalloc, so the free function kept here
    // has to be its counterpart.
    xmlMemSetup(f, refusingMalloc, refusingRealloc, s);
    // Set only after the document exists, so that parsing is not refused as well.
    refuseLarge = true;
    testing::internal::CaptureStderr();
    ostrel_domnode_tim_sort(v.data(), v.size());
    std::string err = testing::internal::GetCapturedStderr();
    refuseLarge = false;
    xmlMemSetup(f, m, r, s);
    // rfind with position 0 is a prefix test; the byte count that follows is left open.
    EXPECT_EQ(err.rfind("Error allocating temporary storage for tim sort: need ", 0), 0u) << err;
    EXPECT_TRUE(v == ref);
}

}  // namespace
