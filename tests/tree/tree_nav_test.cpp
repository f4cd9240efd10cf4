// Element navigation, line numbers, node paths and the declaration lookups.
#include "tree/tree_fixture.h"

#include <string>

namespace {

using namespace treetest;

// Each test hangs nodes under the inherited root, an element named a, and compares what the
// libxml2 lookups return with known pointers, numbers or path strings. The trees are shaped so
// that a wrong neighbour, count or fallback would give a different answer. Nodes linked under the
// root are not freed by the tests; only the subtree that stays detached is.
class TreeNav : public RootedTreeTest {
protected:
    TreeNav() : RootedOver(nullptr, "a") {}
    // Hands the string allocated by xmlGetNodePath to take. Cases that expect a null path call
    // xmlGetNodePath directly instead.
    static std::string path(const xmlNode *n) { return take(xmlGetNodePath(n)); }
};

TEST_F(TreeNav, PathsCountMatchingSiblings) {
    xmlNodePtr b1 = xmlNewChild(root, nullptr, X("b"), nullptr);
    xmlNodePtr c = xmlNewChild(root, nullptr, X("c"), nullptr);
    xmlNodePtr b2 = xmlNewChild(root, nullptr, X("b"), nullptr);
    xmlNodePtr b3 = xmlNewChild(root, nullptr, X("b"), nullptr);
    // The index counts siblings of the same name only: c stands between the first two b elements,
    // yet the next one is b[2]. An element with no namesake, such as c, gets no index at all.
    EXPECT_EQ(path(b1), "/a/b[1]");
    EXPECT_EQ(path(b2), "/a/b[2]");
    EXPECT_EQ(path(b3), "/a/b[3]");
    EXPECT_EQ(path(c), "/a/c");
    EXPECT_EQ(path(root), "/a");
    EXPECT_EQ(path(reinterpret_cast<xmlNodePtr>(doc)), "/");

    xmlAttrPtr plain = xmlNewProp(b2, X("c"), X("v"));
    // Attribute pointers go through the same call by a cast. The step is the owner's path plus @
    // and the name, without an index because attribute names do not repeat on an element.
    EXPECT_EQ(path(reinterpret_cast<xmlNodePtr>(plain)), "/a/b[2]/@c");
    xmlNsPtr p = xmlNewNs(root, X("urn:p"), X("p"));
    // The same local name can be added to b2 again because this one is in a namespace, and the
    // prefix keeps the two paths apart.
    xmlAttrPtr prefixed = xmlNewNsProp(b2, p, X("c"), X("v"));
    EXPECT_EQ(path(reinterpret_cast<xmlNodePtr>(prefixed)), "/a/b[2]/@p:c");

    xmlNodePtr t1 = xmlAddChild(c, xmlNewDocText(doc, X("x")));
    xmlAddChild(c, xmlNewDocComment(doc, X("k")));
    xmlNodePtr cd = xmlAddChild(c, xmlNewCDataBlock(doc, X("y"), 1));
    xmlNodePtr pi1 = xmlAddChild(c, xmlNewDocPI(doc, X("t"), nullptr));
    xmlNodePtr pi2 = xmlAddChild(c, xmlNewDocPI(doc, X("u"), nullptr));
    // Text and CDATA nodes share one count, since text() matches both: t1 is the first and cd the
    // second, although a comment sits between them.
    EXPECT_EQ(path(t1), "/a/c/text()[1]");
    EXPECT_EQ(path(cd), "/a/c/text()[2]");
    EXPECT_EQ(path(c->children->next), "/a/c/comment()");
    // Processing instructions are told apart by target, so two with different targets both go
    // without an index.
    EXPECT_EQ(path(pi1), "/a/c/processing-instruction('t')");
    EXPECT_EQ(path(pi2), "/a/c/processing-instruction('u')");
    EXPECT_EQ(xmlGetNodePath(nullptr), nullptr);
    // A namespace record is not a node, but its type field sits where a node has its own, which is
    // what lets the lookup recognise and refuse it.
    EXPECT_EQ(xmlGetNodePath(reinterpret_cast<xmlNodePtr>(p)), nullptr);
}

TEST_F(TreeNav, NamespacedStepsUsePrefixesOrTheWildcard) {
    xmlNsPtr def = xmlNewNs(root, X("urn:d"), nullptr);
    xmlNsPtr pre = xmlNewNs(root, X("urn:p"), X("p"));
    // With a default namespace the root has no prefix to print, so its step becomes the wildcard
    // instead of a name that would match nothing in XPath.
    xmlSetNs(root, def);
    xmlNodePtr x = xmlNewChild(root, pre, X("x"), nullptr);
    xmlNewChild(root, def, X("y"), nullptr);
    xmlNodePtr z = xmlNewChild(root, def, X("z"), nullptr);
    xmlNodePtr x2 = xmlNewChild(root, pre, X("x"), nullptr);
    // A wildcard matches every element, so its index counts all element siblings: x, y, z makes z
    // the third. The prefixed x elements are counted only among themselves, so x2 is the second
    // although it is the fourth child.
    EXPECT_EQ(path(z), "/*/*[3]");
    EXPECT_EQ(path(x), "/*/p:x[1]");
    EXPECT_EQ(path(x2), "/*/p:x[2]");
}

TEST_F(TreeNav, LongNamesAreNeverCut) {
    std::string longName(3000, 'n');
    xmlNodePtr cur = root;
    for (int i = 0; i < 3; i++)
        cur = xmlNewChild(cur, nullptr, X(longName), nullptr);
    // Declared on the root but used four levels down: the prefix comes from the node's own
    // namespace pointer, not from a declaration beside it.
    xmlNsPtr ns = xmlNewNs(root, X("urn:l"), X(longName));
    xmlNodePtr pref = xmlNewChild(cur, ns, X(longName), nullptr);
    xmlNodePtr pi = xmlAddChild(pref, xmlNewDocPI(doc, X(longName), nullptr));
    std::string step = "/" + longName;
    // Three steps of 3001 characters after /a make a path of 9005. The prefixed step and the
    // instruction below bring it to 18034, so the path has to outgrow small buffers in both the
    // name and the prefix part.
    EXPECT_EQ(path(cur), "/a" + step + step + step);
    EXPECT_EQ(path(pi), "/a" + step + step + step + "/" + longName + ":" + longName +
                            "/processing-instruction('" + longName + "')");
}

TEST_F(TreeNav, PathAllocationFailureIsReported) {
    xmlNodePtr b = xmlNewChild(root, nullptr, X("b"), nullptr);
    // Each pass refuses a different allocation, counted from zero. A pass whose number is beyond
    // what the call needs succeeds and must give the full path, so both branches below are valid
    // outcomes.
    for (long fail = 0; fail < 4; fail++) {
        testsupport::ErrorCapture errors;
        xmlChar *p = nullptr;
        {
            // The failing allocator lives only in this block; b was built before it, and the
            // report is looked up after it is gone.
            testsupport::FailPolicy policy;
            policy.failAt = fail;
            testsupport::FailingAllocator alloc(policy);
            p = xmlGetNodePath(b);
        }
        if (p == nullptr) {
            const testsupport::Report *r = errors.find(XML_FROM_TREE, XML_ERR_NO_MEMORY);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->str1, "getting node path");
        } else {
            EXPECT_EQ(S(p), "/a/b");
        }
        xmlFree(p);
    }
}

// The element e has neither parent nor document, so the path begins with e itself. Nothing else
// owns the subtree, hence the explicit free, which takes f along.
TEST_F(TreeNav, DetachedSubtreesStartAtTheirTop) {
    xmlNodePtr e = xmlNewNode(nullptr, X("e"));
    xmlNodePtr f = xmlNewChild(e, nullptr, X("f"), nullptr);
    EXPECT_EQ(path(f), "/e/f");
    xmlFreeNode(e);
}

TEST_F(TreeNav, LineNumbersFallBack) {
    xmlNodePtr e = xmlNewChild(root, nullptr, X("e"), nullptr);
    xmlNodePtr t = xmlAddChild(e, xmlNewDocText(doc, X("t")));
    e->line = 7;
    EXPECT_EQ(xmlGetLineNo(e), 7);
    // 65535 is the largest value the 16-bit line field can hold and stands for "did not fit". A
    // text node then keeps the real number in psvi.
    t->line = 65535;
    t->psvi = reinterpret_cast<void *>(static_cast<intptr_t>(70000));
    EXPECT_EQ(xmlGetLineNo(t), 70000);
    // An element whose line did not fit reads its first child.
    e->line = 65535;
    EXPECT_EQ(xmlGetLineNo(e), 70000);
    t->psvi = nullptr;
    // With psvi empty nothing better is known, so the capped value itself comes back.
    EXPECT_EQ(xmlGetLineNo(e), 65535);
    // CDATA lines are never read: the lookup moves to the parent.
    xmlNodePtr holder = xmlNewChild(root, nullptr, X("h"), nullptr);
    holder->line = 12;
    xmlNodePtr cd = xmlAddChild(holder, xmlNewCDataBlock(doc, X("c"), 1));
    cd->line = 99;
    EXPECT_EQ(xmlGetLineNo(cd), 12);
    EXPECT_EQ(xmlGetLineNo(nullptr), -1);
    // A document has no line of its own, so it gives the same -1 as a null node.
    EXPECT_EQ(xmlGetLineNo(reinterpret_cast<xmlNodePtr>(doc)), -1);
}

TEST_F(TreeNav, LineLookupGivesUpAfterFiveSteps) {
    // A chain of elements whose lines did not fit: the first child is
    // examined up to depth 4 only.
    xmlNodePtr cur = root;
    for (int i = 0; i < 6; i++) {
        cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
        cur->line = 65535;
    }
    cur->line = 3;
    root->line = 65535;
    EXPECT_EQ(xmlGetLineNo(root), 65535);
    EXPECT_EQ(xmlGetLineNo(root->children->children), 3);
}

TEST_F(TreeNav, ElementNavigationSkipsOtherKinds) {
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("a"), nullptr, nullptr);
    auto dnode = reinterpret_cast<xmlNodePtr>(dtd);
    // The subset is linked in front of the root as a child of the document, so it can serve as a
    // starting point. Going back from the root it is passed over, which leaves no previous
    // element.
    EXPECT_EQ(xmlNextElementSibling(dnode), root);
    EXPECT_EQ(xmlPreviousElementSibling(dnode), nullptr);
    EXPECT_EQ(xmlPreviousElementSibling(root), nullptr);

    // The children end up as text, x, comment, y, text. Text at both ends makes the first and last
    // element differ from the first and last node.
    xmlAddChild(root, xmlNewDocText(doc, X("t")));
    xmlNodePtr x = xmlNewChild(root, nullptr, X("x"), nullptr);
    xmlNodePtr c = xmlAddChild(root, xmlNewDocComment(doc, X("c")));
    xmlNodePtr y = xmlNewChild(root, nullptr, X("y"), nullptr);
    xmlAddChild(root, xmlNewDocText(doc, X("u")));
    EXPECT_EQ(xmlChildElementCount(root), 2u);
    EXPECT_EQ(xmlFirstElementChild(root), x);
    EXPECT_EQ(xmlLastElementChild(root), y);
    EXPECT_EQ(xmlNextElementSibling(x), y);
    EXPECT_EQ(xmlNextElementSibling(c), y);
    EXPECT_EQ(xmlPreviousElementSibling(c), x);
    EXPECT_EQ(xmlNextElementSibling(y), nullptr);
    // Unlike the element lookups, this one returns the last node of whatever kind, here the text u
    // and not y.
    EXPECT_EQ(xmlGetLastChild(root), root->last);
    EXPECT_EQ(xmlChildElementCount(reinterpret_cast<xmlNodePtr>(doc)), 1u);
    EXPECT_EQ(xmlFirstElementChild(reinterpret_cast<xmlNodePtr>(doc)), root);
    // Refused parents and nodes.
    xmlAttrPtr attr = xmlNewProp(root, X("p"), X("v"));
    // The attribute does have a text child; the zero and the nulls come from its kind, not from an
    // empty list.
    EXPECT_EQ(xmlChildElementCount(reinterpret_cast<xmlNodePtr>(attr)), 0u);
    EXPECT_EQ(xmlFirstElementChild(reinterpret_cast<xmlNodePtr>(attr)), nullptr);
    EXPECT_EQ(xmlNextElementSibling(reinterpret_cast<xmlNodePtr>(attr)), nullptr);
    EXPECT_EQ(xmlChildElementCount(nullptr), 0u);
    EXPECT_EQ(xmlDocGetRootElement(nullptr), nullptr);
    xmlNsPtr ns = xmlNewNs(root, X("urn:x"), X("x"));
    EXPECT_EQ(xmlGetLastChild(reinterpret_cast<xmlNodePtr>(ns)), nullptr);
}

TEST_F(TreeNav, DeclarationLookupsSplitPrefixedNames) {
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("a"), nullptr, nullptr);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("a")), nullptr);  // no table yet
    xmlElementPtr plain = xmlAddElementDecl(nullptr, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    // The name is stored as local name b with prefix p, so both the joined and the split lookups
    // reach this record. Leaving the prefix out, or giving another one, finds nothing.
    xmlElementPtr pre = xmlAddElementDecl(nullptr, dtd, X("p:b"), XML_ELEMENT_TYPE_ANY, nullptr);
    ASSERT_TRUE(plain && pre);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("a")), plain);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("p:b")), pre);
    EXPECT_EQ(xmlGetDtdQElementDesc(dtd, X("b"), X("p")), pre);
    EXPECT_EQ(xmlGetDtdQElementDesc(dtd, X("b"), nullptr), nullptr);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("q:b")), nullptr);

    xmlAttributePtr at = xmlAddAttributeDecl(nullptr, dtd, X("a"), X("x"), X("p"),
                                             XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED, nullptr,
                                             nullptr);
    xmlAttributePtr plainAt = xmlAddAttributeDecl(nullptr, dtd, X("a"), X("y"), nullptr,
                                                  XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED,
                                                  nullptr, nullptr);
    ASSERT_TRUE(at && plainAt);
    // An attribute is keyed by element, local name and prefix together. The joined p:x is split
    // before the search, a bare x misses the prefixed record, and y is not found under element b.
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("a"), X("p:x")), at);
    EXPECT_EQ(xmlGetDtdQAttrDesc(dtd, X("a"), X("x"), X("p")), at);
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("a"), X("x")), nullptr);
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("a"), X("y")), plainAt);
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("b"), X("y")), nullptr);

    xmlNotationPtr nota = xmlAddNotationDecl(nullptr, dtd, X("n"), X("pub"), nullptr);
    ASSERT_NE(nota, nullptr);
    EXPECT_EQ(xmlGetDtdNotationDesc(dtd, X("n")), nota);
    EXPECT_EQ(xmlGetDtdNotationDesc(dtd, X("m")), nullptr);

    // All three tables have entries by now, so the nulls are caused by the missing name and not by
    // a missing table.
    for (const xmlChar *bad : {static_cast<const xmlChar *>(nullptr)}) {
        EXPECT_EQ(xmlGetDtdElementDesc(dtd, bad), nullptr);
        EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("a"), bad), nullptr);
        EXPECT_EQ(xmlGetDtdNotationDesc(dtd, bad), nullptr);
    }
    EXPECT_EQ(xmlGetDtdElementDesc(nullptr, X("a")), nullptr);
    EXPECT_EQ(xmlGetDtdQAttrDesc(nullptr, X("a"), X("x"), nullptr), nullptr);
}

}  // namespace
