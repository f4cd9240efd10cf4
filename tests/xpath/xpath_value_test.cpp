// Value records, node sets with namespace copies, merges, the set algebra
// and the object cache.
#include <gtest/gtest.h>

#include "tests/xpath/xpath_test_support.h"

using namespace xpathtest;

namespace {

// Builds XPath node sets and value objects through the public calls and checks their members,
// growth and ownership. The fixture parses one document with five children; setOf turns child
// indexes into a set and indexes turns a set back into indexes, so expectations read as short
// number lists. Much of the checking concerns who frees what: some calls return a new set, some
// return their argument, and a merge takes over its first set. The object tests ask the same of
// value records, where wrapping and copying differ in what they own.
class NodeSetTest : public testsupport::MemoryChecked {
protected:
    void SetUp() override {
        MemoryChecked::SetUp();
        // Without whitespace between the tags the children are exactly a, b, c, d and e. The two
        // declarations on r serve the namespace tests, and the repeated text serves the
        // distinct-value test.
        doc_ = parse("<r xmlns:p='urn:p' xmlns:q='urn:q'><a/><b/><c>t</c><d>t</d><e>u</e></r>");
        ASSERT_NE(doc_, nullptr);
        root_ = xmlDocGetRootElement(doc_);
        for (xmlNodePtr c = root_->children; c != nullptr; c = c->next) kids_.push_back(c);
        ASSERT_EQ(kids_.size(), 5u);
    }
    void TearDown() override {
        // The document goes before the base fixture's tear-down, mirroring the set-up order. Sets
        // that a test still held would point into freed nodes after this.
        xmlFreeDoc(doc_);
        MemoryChecked::TearDown();
    }
    // Members keep the order of the list, but a repeated index is stored once, because the adding
    // call skips nodes already present. The caller frees the set.
    xmlNodeSetPtr setOf(std::initializer_list<int> idx) {
        xmlNodeSetPtr s = xmlXPathNodeSetCreate(nullptr);
        for (int i : idx) EXPECT_EQ(xmlXPathNodeSetAdd(s, kids_[i]), 0);
        return s;
    }
    // A member that is not one of the five children shows up as -1, duplicates are kept, and a
    // null set gives an empty list.
    std::vector<int> indexes(xmlNodeSetPtr s) {
        std::vector<int> out;
        for (int i = 0; s != nullptr && i < s->count; i++) {
            int k = -1;
            for (size_t j = 0; j < kids_.size(); j++)
                if (kids_[j] == s->nodes[i]) k = static_cast<int>(j);
            out.push_back(k);
        }
        return out;
    }
    xmlDocPtr doc_ = nullptr;
    xmlNodePtr root_ = nullptr;
    // Borrowed pointers owned by doc_; indexes 0 to 4 stand for a to e.
    std::vector<xmlNodePtr> kids_;
};

TEST_F(NodeSetTest, CreateGrowAndAdd) {
    // An empty set has no array at all; the first add allocates ten slots.
    xmlNodeSetPtr s = xmlXPathNodeSetCreate(nullptr);
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(s->capacity, 0);
    EXPECT_EQ(s->nodes, nullptr);
    ASSERT_EQ(xmlXPathNodeSetAdd(s, kids_[0]), 0);
    EXPECT_EQ(s->capacity, 10);
    // Adding a node that is already present succeeds without storing it again.
    EXPECT_EQ(xmlXPathNodeSetAdd(s, kids_[0]), 0);
    EXPECT_EQ(s->count, 1);
    // Despite its name this call does not look for duplicates; the caller vouches for uniqueness.
    // The second entry for the same node is therefore expected.
    EXPECT_EQ(xmlXPathNodeSetAddUnique(s, kids_[0]), 0);
    EXPECT_EQ(s->count, 2);
    // The set now holds 22 members, so the capacity has doubled twice: 10, 20, 40.
    for (int i = 0; i < 20; i++) xmlXPathNodeSetAddUnique(s, kids_[1]);
    EXPECT_EQ(s->capacity, 40);
    EXPECT_EQ(xmlXPathNodeSetAdd(nullptr, kids_[0]), -1);
    EXPECT_EQ(xmlXPathNodeSetAdd(s, nullptr), -1);

    // Only the first match is deleted. The second entry for the node moves down to index 0, and
    // the vacated slot 21 is cleared.
    xmlXPathNodeSetDel(s, kids_[0]);
    EXPECT_EQ(s->count, 21);
    EXPECT_EQ(s->nodes[0], kids_[0]);
    EXPECT_EQ(s->nodes[21], nullptr);
    xmlXPathNodeSetRemove(s, 0);
    // An index past the end is ignored, so the count falls from 21 to 20 and not further.
    xmlXPathNodeSetRemove(s, 99);
    EXPECT_EQ(s->count, 20);
    EXPECT_FALSE(xmlXPathNodeSetContains(s, kids_[0]));
    EXPECT_TRUE(xmlXPathNodeSetContains(s, kids_[1]));
    xmlXPathFreeNodeSet(s);

    xmlNodeSetPtr one = xmlXPathNodeSetCreate(kids_[2]);
    EXPECT_EQ(one->count, 1);
    EXPECT_EQ(one->capacity, 10);
    xmlXPathFreeNodeSet(one);
}

TEST_F(NodeSetTest, NamespaceCopiesAreOwnedBySets) {
    xmlNsPtr decl = root_->nsDef;
    ASSERT_NE(decl, nullptr);
    // A declaration of the tree is stored as it is and never freed.
    xmlNodeSetPtr s = xmlXPathNodeSetCreate(reinterpret_cast<xmlNodePtr>(decl));
    EXPECT_EQ(s->nodes[0], reinterpret_cast<xmlNodePtr>(decl));
    // With an owner it becomes a copy pointing at the owner.
    ASSERT_EQ(xmlXPathNodeSetAddNs(s, root_, decl), 0);
    auto *copy = reinterpret_cast<xmlNsPtr>(s->nodes[1]);
    EXPECT_NE(copy, decl);
    // In a copy the next field no longer chains declarations but points to the element the
    // namespace node belongs to. Code that walks it as a list would end up in an element.
    EXPECT_EQ(copy->next, reinterpret_cast<xmlNsPtr>(root_));
    EXPECT_STREQ(reinterpret_cast<const char *>(copy->prefix), "p");
    // The same owner and prefix are already present, so the call succeeds and adds nothing.
    EXPECT_EQ(xmlXPathNodeSetAddNs(s, root_, decl), 0);
    EXPECT_EQ(s->count, 2);
    // The element a is empty, so its children pointer is null and the call fails for want of an
    // owner.
    EXPECT_EQ(xmlXPathNodeSetAddNs(s, kids_[0]->children, decl), -1);
    // Adding a copy copies it again: each set owns its own.
    xmlNodeSetPtr t = xmlXPathNodeSetCreate(s->nodes[1]);
    EXPECT_NE(t->nodes[0], s->nodes[1]);
    // The pointers differ, yet the lookup succeeds, because namespace copies are matched by owner
    // and prefix.
    EXPECT_TRUE(xmlXPathNodeSetContains(s, t->nodes[0]));
    // The merge treats equal owner and prefix as the same member.
    xmlNodeSetPtr m = xmlXPathNodeSetMerge(t, s);
    EXPECT_EQ(m->count, 2);
    xmlXPathNodeSetDel(s, s->nodes[1]);
    EXPECT_EQ(s->count, 1);
    xmlXPathFreeNodeSet(m);
    xmlXPathFreeNodeSet(s);

    EXPECT_EQ(xmlXPathNamespaceNodeCopy(root_, nullptr), nullptr);
    // With no owner there is nothing to record, so the declaration itself comes back and no copy
    // is made.
    EXPECT_EQ(xmlXPathNamespaceNodeCopy(nullptr, decl), reinterpret_cast<xmlNodePtr>(decl));
    xmlNodePtr c = xmlXPathNamespaceNodeCopy(root_, decl);
    xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(c));
    xmlXPathNodeSetFreeNs(decl);  // belongs to the tree: left alone
}

TEST_F(NodeSetTest, MergeTestsOnlyTheFirstSetsMembers) {
    xmlNodeSetPtr s = setOf({0});
    xmlNodeSetPtr s2 = xmlXPathNodeSetCreate(nullptr);
    xmlXPathNodeSetAddUnique(s2, kids_[1]);
    xmlXPathNodeSetAddUnique(s2, kids_[1]);
    xmlXPathNodeSetAddUnique(s2, kids_[0]);
    // Both entries for index 1 are looked up only among the members the first set had before the
    // merge, so both go in, while index 0 is found and dropped.
    s = xmlXPathNodeSetMerge(s, s2);
    EXPECT_EQ(indexes(s), (std::vector<int>{0, 1, 1}));
    xmlXPathFreeNodeSet(s2);
    xmlXPathFreeNodeSet(s);
    // Two null sets still give a real, empty set that must be freed.
    xmlNodeSetPtr fresh = xmlXPathNodeSetMerge(nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->count, 0);
    xmlXPathFreeNodeSet(fresh);
}

// Past a few dozen members the duplicate test goes through a table; the
// result must be the same as the scan's.
class NodeSetLarge : public testsupport::MemoryChecked {};

TEST_F(NodeSetLarge, MergeAndAlgebraOverManyMembers) {
    std::string text = "<r>";
    for (int i = 0; i < 300; i++) text += "<e/>";
    text += "</r>";
    Doc d(text);
    std::vector<xmlNodePtr> kids;
    for (xmlNodePtr c = d.root()->children; c != nullptr; c = c->next) kids.push_back(c);
    xmlNodeSetPtr evens = xmlXPathNodeSetCreate(nullptr);
    xmlNodeSetPtr thirds = xmlXPathNodeSetCreate(nullptr);
    for (int i = 0; i < 300; i++) {
        // Each child is visited once, so the add that skips the duplicate test is enough.
        if (i % 2 == 0) xmlXPathNodeSetAddUnique(evens, kids[i]);
        if (i % 3 == 0) xmlXPathNodeSetAddUnique(thirds, kids[i]);
    }
    // Of 300 children 150 are even and 100 are multiples of three. The 50 multiples of six are
    // common to both, leaving 100 in the difference and 150 + 100 - 50 = 200 in the union.
    xmlNodeSetPtr inter = xmlXPathIntersection(evens, thirds);
    EXPECT_EQ(inter->count, 50);
    xmlNodeSetPtr diff = xmlXPathDifference(evens, thirds);
    EXPECT_EQ(diff->count, 100);
    EXPECT_EQ(xmlXPathHasSameNodes(diff, thirds), 0);
    EXPECT_EQ(xmlXPathHasSameNodes(inter, thirds), 1);
    // With a null first set the members go into a new one, so evens stays intact and is freed on
    // its own.
    xmlNodeSetPtr merged = xmlXPathNodeSetMerge(nullptr, evens);
    merged = xmlXPathNodeSetMerge(merged, thirds);
    EXPECT_EQ(merged->count, 200);
    xmlXPathFreeNodeSet(inter);
    xmlXPathFreeNodeSet(diff);
    xmlXPathFreeNodeSet(merged);
    xmlXPathFreeNodeSet(evens);
    xmlXPathFreeNodeSet(thirds);
}

TEST_F(NodeSetTest, SetAlgebra) {
    xmlNodeSetPtr all = setOf({0, 1, 2, 3, 4});
    xmlNodeSetPtr mid = setOf({1, 3});
    xmlNodeSetPtr empty = xmlXPathNodeSetCreate(nullptr);

    xmlNodeSetPtr d = xmlXPathDifference(all, mid);
    EXPECT_EQ(indexes(d), (std::vector<int>{0, 2, 4}));
    xmlXPathFreeNodeSet(d);
    // With nothing to subtract the first argument itself is returned, not a copy. A caller has to
    // compare pointers before freeing the result, or the set is freed twice.
    EXPECT_EQ(xmlXPathDifference(all, empty), all);
    EXPECT_EQ(xmlXPathDifference(all, nullptr), all);

    xmlNodeSetPtr i = xmlXPathIntersection(mid, all);
    EXPECT_EQ(indexes(i), (std::vector<int>{1, 3}));
    xmlXPathFreeNodeSet(i);
    // Unlike the difference, an intersection with an empty set yields a new set.
    i = xmlXPathIntersection(empty, all);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->count, 0);
    xmlXPathFreeNodeSet(i);
    // One shared member is enough; the sets need not be equal.
    EXPECT_EQ(xmlXPathHasSameNodes(mid, all), 1);
    EXPECT_EQ(xmlXPathHasSameNodes(mid, empty), 0);

    // Distinct string values: c and d both hold "t".
    xmlNodeSetPtr dist = xmlXPathDistinct(all);
    // The first member with each string value stays. The empty elements a and b share the empty
    // string, so b drops out along with d.
    EXPECT_EQ(indexes(dist), (std::vector<int>{0, 2, 4}));
    xmlXPathFreeNodeSet(dist);
    EXPECT_EQ(xmlXPathDistinctSorted(empty), empty);
    EXPECT_EQ(xmlXPathDistinctSorted(nullptr), nullptr);

    xmlNodeSetPtr lead = xmlXPathNodeLeadingSorted(all, kids_[3]);
    EXPECT_EQ(indexes(lead), (std::vector<int>{0, 1, 2}));
    xmlXPathFreeNodeSet(lead);
    EXPECT_EQ(xmlXPathNodeLeadingSorted(all, nullptr), all);
    // The second member of nodes2 bounds the leading set.
    lead = xmlXPathLeadingSorted(all, mid);
    EXPECT_EQ(indexes(lead), (std::vector<int>{0, 1, 2}));
    xmlXPathFreeNodeSet(lead);
    xmlNodeSetPtr single = setOf({2});
    // One member leaves no second one to act as the bound, so the whole set comes back.
    EXPECT_EQ(xmlXPathLeadingSorted(all, single), all);
    EXPECT_EQ(xmlXPathLeading(all, empty), all);

    xmlNodeSetPtr trail = xmlXPathNodeTrailingSorted(all, kids_[1]);
    EXPECT_EQ(indexes(trail), (std::vector<int>{2, 3, 4}));
    xmlXPathFreeNodeSet(trail);
    // Here the first member of mid is the bound, so everything after index 1 remains.
    trail = xmlXPathTrailing(all, mid);
    EXPECT_EQ(indexes(trail), (std::vector<int>{2, 3, 4}));
    xmlXPathFreeNodeSet(trail);
    // Index 0 is not a member of mid, and a bound that is absent gives a new empty set.
    trail = xmlXPathNodeTrailingSorted(mid, kids_[0]);
    EXPECT_EQ(trail->count, 0);
    xmlXPathFreeNodeSet(trail);
    EXPECT_EQ(xmlXPathTrailingSorted(all, empty), all);
    // An empty first set gives a fresh set and not the argument, so it needs its own free.
    xmlNodeSetPtr fresh = xmlXPathTrailing(empty, mid);
    EXPECT_NE(fresh, empty);
    xmlXPathFreeNodeSet(fresh);

    xmlXPathFreeNodeSet(single);
    xmlXPathFreeNodeSet(all);
    xmlXPathFreeNodeSet(mid);
    xmlXPathFreeNodeSet(empty);
}

class ObjectTest : public testsupport::MemoryChecked {};

TEST_F(ObjectTest, ConstructorsCopyAndFree) {
    // Any nonzero value is stored as 1.
    xmlXPathObjectPtr b = xmlXPathNewBoolean(7);
    EXPECT_EQ(b->type, XPATH_BOOLEAN);
    EXPECT_EQ(b->boolValue, 1);
    // The constructor turns null into an empty string, whereas wrapping keeps the null, and so
    // does copying the wrapped object.
    xmlXPathObjectPtr s = xmlXPathNewString(nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(s->stringValue), "");
    xmlXPathObjectPtr w = xmlXPathWrapString(nullptr);
    EXPECT_EQ(w->stringValue, nullptr);
    xmlXPathObjectPtr wc = xmlXPathObjectCopy(w);
    EXPECT_EQ(wc->stringValue, nullptr);
    // The payload is a local variable, so objects may carry and copy its address but must not free
    // it.
    int payload = 0;
    xmlXPathObjectPtr u = xmlXPathWrapExternal(&payload);
    EXPECT_EQ(u->type, XPATH_USERS);
    xmlXPathObjectPtr uc = xmlXPathObjectCopy(u);
    EXPECT_EQ(uc->payload, &payload);
    xmlXPathObjectPtr n = xmlXPathNewNodeSet(nullptr);
    EXPECT_EQ(n->nodeSet->count, 0);
    for (xmlXPathObjectPtr o : {b, s, w, wc, u, uc, n}) xmlXPathFreeObject(o);
    xmlXPathFreeObject(nullptr);
}

TEST_F(ObjectTest, ValueTreeOwnsItsTreeAndCopiesDoNot) {
    xmlNodePtr tree = xmlNewNode(nullptr, X("frag"));
    xmlNewChild(tree, nullptr, X("x"), X("1"));
    xmlXPathObjectPtr vt = xmlXPathNewValueTree(tree);
    EXPECT_EQ(vt->type, XPATH_XSLT_TREE);
    // For this type the flag marks ownership of the tree. The copy below carries 0 and shares the
    // same root node, so the tree is freed exactly once.
    EXPECT_EQ(vt->boolValue, 1);
    EXPECT_EQ(vt->payload, tree);
    xmlXPathObjectPtr copy = xmlXPathObjectCopy(vt);
    EXPECT_EQ(copy->boolValue, 0);
    EXPECT_EQ(copy->nodeSet->nodes[0], tree);
    xmlXPathFreeObject(copy);  // frees no tree
    xmlXPathFreeObject(vt);    // frees the tree
}

TEST_F(ObjectTest, NodeSetListCopiesEveryMember) {
    Doc d("<r><a/><b/><c/></r>");
    xmlNodeSetPtr s = xmlXPathNodeSetCreate(nullptr);
    for (xmlNodePtr c = d.root()->children; c != nullptr; c = c->next) xmlXPathNodeSetAdd(s, c);
    xmlXPathObjectPtr o = xmlXPathNewNodeSetList(s);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->nodeSet->count, 3);
    EXPECT_NE(o->nodeSet, s);
    xmlXPathFreeObject(o);
    // Null gives no object here, while xmlXPathNewNodeSet turns null into an object with an empty
    // set.
    EXPECT_EQ(xmlXPathNewNodeSetList(nullptr), nullptr);
    xmlXPathObjectPtr w = xmlXPathWrapNodeSet(s);
    EXPECT_EQ(w->nodeSet, s);
    // This frees only the object around the set. The set was adopted by pointer and is still the
    // test's to free.
    xmlXPathFreeNodeSetList(w);
    xmlXPathFreeNodeSet(s);
}

TEST_F(ObjectTest, PointerList) {
    xmlPointerListPtr l = xmlPointerListCreate();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->capacity, 10);
    EXPECT_EQ(l->count, 0);
    int items[25];
    for (int &i : items) EXPECT_EQ(xmlPointerListAddSize(l, &i, 0), 0);
    EXPECT_EQ(l->count, 25);
    EXPECT_EQ(l->capacity, 40);
    EXPECT_EQ(l->items[24], &items[24]);
    EXPECT_EQ(xmlPointerListAddSize(nullptr, items, 0), -1);
    // The list has no destroy call here, so the array goes first, while l can still be read. The
    // stored addresses are not owned.
    xmlFree(l->items);
    xmlFree(l);
}

}  // namespace
