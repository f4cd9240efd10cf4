// The XPath dumps: every object type, node sets and value trees, compiled
// expressions as a stream form or a step tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "debug/debug_test_support.h"

namespace {

using namespace debugtest;

// Compares the text the XPath debug dumps print, whole string by whole string. A test builds an
// object or compiles an expression, and dumpObject or dumpComp hands it to the library and returns
// what was printed. Library-made objects sit in owning pointers with their own deleters. Objects
// in states that are awkward to get from a constructor are zeroed structs on the stack, filled in
// by hand and never given to a deleter, so a set hung on one must be freed explicitly.
class XPathDump : public testsupport::MemoryChecked {};

struct ObjectDeleter {
    void operator()(xmlXPathObject *o) const { xmlXPathFreeObject(o); }
};
using OwnedObject = std::unique_ptr<xmlXPathObject, ObjectDeleter>;

// Borrows obj, so the caller still owns it and may pass NULL or a stack object. Each unit of depth
// puts two spaces before the text.
std::string dumpObject(xmlXPathObjectPtr obj, int depth) {
    return printed([&](FILE *f) { xmlXPathDebugDumpObject(f, obj, depth); });
}

TEST_F(XPathDump, ScalarObjects) {
    const double inf = std::numeric_limits<double>::infinity();
    // The external object needs some non-null pointer to wrap, and this local outlives the loop
    // that frees the wrapper.
    int token = 0;
    // The texts fix the formatting rules: six significant digits (123456789 becomes 1.23457e+08),
    // no sign on negative zero, a tab shown as a space, and a string of 41 characters cut short
    // with three dots.
    struct Case {
        xmlXPathObjectPtr obj;
        const char *dump;
    } cases[] = {
        {xmlXPathNewBoolean(1), "Object is a Boolean : true\n"},
        {xmlXPathNewBoolean(0), "Object is a Boolean : false\n"},
        {xmlXPathNewFloat(1.5), "Object is a number : 1.5\n"},
        {xmlXPathNewFloat(-2), "Object is a number : -2\n"},
        {xmlXPathNewFloat(123456789), "Object is a number : 1.23457e+08\n"},
        {xmlXPathNewFloat(0.0), "Object is a number : 0\n"},
        {xmlXPathNewFloat(-0.0), "Object is a number : 0\n"},
        {xmlXPathNewFloat(std::nan("")), "Object is a number : NaN\n"},
        {xmlXPathNewFloat(inf), "Object is a number : Infinity\n"},
        {xmlXPathNewFloat(-inf), "Object is a number : -Infinity\n"},
        {xmlXPathNewString(X("a\tb")), "Object is a string : a b\n"},
        {xmlXPathNewString(X(std::string(41, 's').c_str())),
         "Object is a string : ssssssssssssssssssssssssssssssssssssssss...\n"},
        {xmlXPathWrapExternal(&token), "Object is user defined\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dump);
        // Takes over the raw pointer from the table. The checks below are EXPECT, not ASSERT, so a
        // mismatch does not leave the loop and the remaining objects are still freed.
        OwnedObject obj(c.obj);
        EXPECT_EQ(c.dump, dumpObject(obj.get(), 0));
        EXPECT_EQ(std::string("  ") + c.dump, dumpObject(obj.get(), 1));
    }
    EXPECT_EQ("Object is empty (NULL)\n", dumpObject(nullptr, 0));
    // Zeroing leaves the type at 0, which is reported as uninitialized. Setting the type by hand
    // afterwards gives a string object whose text pointer is still NULL.
    xmlXPathObject raw{};
    EXPECT_EQ("  Object is uninitialized\n", dumpObject(&raw, 1));
    raw.type = XPATH_STRING;
    EXPECT_EQ("Object is a string : (NULL)\n", dumpObject(&raw, 0));
    raw.type = 7;  // no type of this system: the indentation only
    EXPECT_EQ("    ", dumpObject(&raw, 2));
    // At most 25 levels of indentation.
    OwnedObject t(xmlXPathNewBoolean(1));
    // Depth 40 would be 80 spaces; the cap makes it 50.
    EXPECT_EQ(std::string(50, ' ') + "Object is a Boolean : true\n", dumpObject(t.get(), 40));
    EXPECT_EQ("", printed([&](FILE *) { xmlXPathDebugDumpObject(nullptr, t.get(), 0); }));
}

TEST_F(XPathDump, NodeSets) {
    OwnedDoc doc = parse("<r a=\"1\"><e/>t</r>");
    xmlNodePtr r = root(doc);
    // Documents and attributes go into a set as node pointers, hence the casts. The dump lists
    // members in the order they were added, so the root element, added last, lands in slot 4.
    xmlNodeSetPtr set = xmlXPathNodeSetCreate(reinterpret_cast<xmlNodePtr>(doc.get()));
    xmlXPathNodeSetAdd(set, reinterpret_cast<xmlNodePtr>(r->properties));
    xmlXPathNodeSetAdd(set, r->children);
    xmlXPathNodeSetAdd(set, r->last);
    xmlXPathNodeSetAdd(set, r);
    // The object owns the set from here on. The set variable stays as an alias, so edits made
    // through it show up in the dumps.
    OwnedObject obj(xmlXPathWrapNodeSet(set));
    // Must stop the test on failure, because the next statement writes to slot 4 directly.
    ASSERT_EQ(5, set->count);
    // A NULL member in place of the last one, for the dump only.
    set->nodes[4] = nullptr;
    EXPECT_EQ("Object is a Node Set :\n"
              "Set contains 5 nodes:\n"
              "1   /\n"
              "2  ATTRIBUTE a\n    TEXT\n      content=1\n"
              "3  ELEMENT e\n"
              "4  TEXT\n    content=t\n"
              "5  Node is NULL !\n",
              dumpObject(obj.get(), 0));
    // At depth 1 the title, the numbers and the node texts are indented, but the "Set contains"
    // line is not. A member line is indentation, number, two spaces, then the node with its own
    // indentation.
    EXPECT_EQ("  Object is a Node Set :\n"
              "Set contains 5 nodes:\n"
              "  1     /\n"
              "  2    ATTRIBUTE a\n      TEXT\n        content=1\n"
              "  3    ELEMENT e\n"
              "  4    TEXT\n      content=t\n"
              "  5    Node is NULL !\n",
              dumpObject(obj.get(), 1));
    // Puts the real member back before the set is freed along with its object.
    set->nodes[4] = r;

    OwnedObject empty(xmlXPathWrapNodeSet(xmlXPathNodeSetCreate(nullptr)));
    EXPECT_EQ("Object is a Node Set :\nSet contains 0 nodes:\n", dumpObject(empty.get(), 0));
    // A node set object with no set at all prints a different message from the empty set above.
    xmlXPathObject raw{};
    raw.type = XPATH_NODESET;
    EXPECT_EQ("  Object is a Node Set :\n  NodeSet is NULL !\n", dumpObject(&raw, 1));
}

// Namespace nodes of a result are private copies: dumped as namespaces.
TEST_F(XPathDump, NamespaceNodes) {
    OwnedDoc doc = parse("<r xmlns:p=\"urn:p\"/>");
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc.get());
    // The expression is relative, so its namespace axis starts from this node.
    ctxt->node = root(doc);
    OwnedObject res(xmlXPathEval(X("namespace::p"), ctxt));
    ASSERT_TRUE(res);
    EXPECT_EQ("Object is a Node Set :\nSet contains 1 nodes:\n1  namespace p href=urn:p\n",
              dumpObject(res.get(), 0));
    xmlXPathFreeContext(ctxt);
}

TEST_F(XPathDump, ValueTrees) {
    OwnedDoc doc = parse("<r><x>in</x>t</r>");
    xmlNodePtr r = root(doc);
    xmlXPathObject tree{};
    tree.type = XPATH_XSLT_TREE;
    // The tree is a stack object, so this set has no automatic owner and is released by hand near
    // the end of the test.
    tree.nodeSet = xmlXPathNodeSetCreate(r);
    // The first member's children, each alone.
    EXPECT_EQ("Object is an XSLT value tree :\n1  ELEMENT x\n  TEXT\n    content=t\n",
              dumpObject(&tree, 0));
    // The number printed is the depth plus one, not a position: 1 at depth 0, 3 at depth 2.
    EXPECT_EQ("    Object is an XSLT value tree :\n    3      ELEMENT x\n      TEXT\n"
              "        content=t\n",
              dumpObject(&tree, 2));
    tree.nodeSet->nodes[0] = r->children->children;  // a text node without children
    EXPECT_EQ("Object is an XSLT value tree :\n1  Node is NULL !\n", dumpObject(&tree, 0));
    // A NULL first member, a count of zero and a missing set all print the same message.
    tree.nodeSet->nodes[0] = nullptr;
    EXPECT_EQ("Object is an XSLT value tree :\nValue Tree is NULL !\n", dumpObject(&tree, 0));
    tree.nodeSet->count = 0;
    EXPECT_EQ("  Object is an XSLT value tree :\n  Value Tree is NULL !\n", dumpObject(&tree, 1));
    xmlXPathFreeNodeSet(tree.nodeSet);
    // Cleared right after the free, so the last dump meets a NULL set and not a dangling pointer.
    tree.nodeSet = nullptr;
    EXPECT_EQ("Object is an XSLT value tree :\nValue Tree is NULL !\n", dumpObject(&tree, 0));
}

struct CompDeleter {
    void operator()(xmlXPathCompExpr *c) const { xmlXPathFreeCompExpr(c); }
};
using OwnedComp = std::unique_ptr<xmlXPathCompExpr, CompDeleter>;

// An expression that does not compile yields a marker text, so the comparison fails readably and
// no NULL is dumped.
std::string dumpComp(const char *expr, int depth = 0) {
    OwnedComp comp(xmlXPathCompile(X(expr)));
    if (!comp) return "(not compiled)";
    return printed([&](FILE *f) { xmlXPathDebugDumpCompExpr(f, comp.get(), depth); });
}

TEST_F(XPathDump, CompiledExpressions) {
    // Children are indented under their operator, so tighter binding shows as deeper nesting. The
    // header counts stored steps: "1 + 2" has four, a sort, a sum and two literals. In a call with
    // several arguments the last ARG is outermost and holds the earlier ones, as in p:f(1, 's').
    struct Case {
        const char *expr;
        const char *dump;
    } cases[] = {
        {"/a/b", "Streaming Expression\n"},
        {"1 + 2",
         "Compiled Expression : 4 elements\n"
         "  SORT\n"
         "    PLUS +\n"
         "      ELEM Object is a number : 1\n"
         "      ELEM Object is a number : 2\n"},
        {"$p:v <= 1 div 2 * 3 - --4 and $w >= 2 mod 3 or 1 < 2 != 3 > 4 = -5",
         "Compiled Expression : 28 elements\n"
         "  SORT\n"
         "    OR\n"
         "      AND\n"
         "        CMP <=\n"
         "          VARIABLE p:v\n"
         "          PLUS -\n"
         "            MULT *\n"
         "              MULT div\n"
         "                ELEM Object is a number : 1\n"
         "                ELEM Object is a number : 2\n"
         "              ELEM Object is a number : 3\n"
         "            PLUS unary - -\n"
         "              ELEM Object is a number : 4\n"
         "        CMP >=\n"
         "          VARIABLE w\n"
         "          MULT mod\n"
         "            ELEM Object is a number : 2\n"
         "            ELEM Object is a number : 3\n"
         "      EQUAL =\n"
         "        EQUAL !=\n"
         "          CMP <\n"
         "            ELEM Object is a number : 1\n"
         "            ELEM Object is a number : 2\n"
         "          CMP >\n"
         "            ELEM Object is a number : 3\n"
         "            ELEM Object is a number : 4\n"
         "        PLUS unary -\n"
         "          ELEM Object is a number : 5\n"},
        {"count(//a[@x='1']) + p:f(1, 's')",
         "Compiled Expression : 17 elements\n"
         "  SORT\n"
         "    PLUS +\n"
         "      FUNCTION count(1 args)\n"
         "        ARG\n"
         "          COLLECT  'child' 'name' 'node' a\n"
         "            COLLECT  'descendant-or-self' 'type' 'node' \n"
         "              ROOT\n"
         "            PREDICATE\n"
         "              EQUAL =\n"
         "                COLLECT  'attributes' 'name' 'node' x\n"
         "                  NODE\n"
         "                ELEM Object is a string : 1\n"
         "      FUNCTION p:f(2 args)\n"
         "        ARG\n"
         "          ARG\n"
         "            ELEM Object is a number : 1\n"
         "          ELEM Object is a string : s\n"},
        {"child::text() | ../processing-instruction('x') | comment() | p:* | (a)[1]",
         // The compiler leaves steps outside the tree: counted, not shown.
         "Compiled Expression : 23 elements\n"
         "  SORT\n"
         "    UNION\n"
         "      UNION\n"
         "        UNION\n"
         "          UNION\n"
         "            COLLECT  'child' 'type' 'text' \n"
         "              NODE\n"
         "            COLLECT  'child' 'PI' 'PI' x\n"
         "              COLLECT  'parent' 'type' 'node' \n"
         "                NODE\n"
         "          COLLECT  'child' 'type' 'comment' \n"
         "            NODE\n"
         "        COLLECT  'child' 'all' 'node' p:\n"
         "          NODE\n"
         "      FILTER\n"
         "        SORT\n"
         "          COLLECT  'child' 'name' 'node' a\n"
         "            NODE\n"
         "        ELEM Object is a number : 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(c.dump, dumpComp(c.expr));
    }
    EXPECT_EQ("  Streaming Expression\n", dumpComp("/a/b", 1));
    EXPECT_EQ("", printed([](FILE *f) { xmlXPathDebugDumpCompExpr(f, nullptr, 0); }));
    OwnedComp comp(xmlXPathCompile(X("1")));
    EXPECT_EQ("", printed([&](FILE *) { xmlXPathDebugDumpCompExpr(nullptr, comp.get(), 0); }));
}

// A literal's child link is left by the compiler and never evaluated: a
// sum of many literals dumps each step once, in a step tree as deep as the
// sum is long, without recursion.
TEST_F(XPathDump, LongSumsDumpEachStepOnce) {
    // The short sum already nests past the indentation cap; the long one would show recursion or
    // repeated steps as a crash or an enormous dump.
    for (int terms : {64, 100000}) {
        SCOPED_TRACE(terms);
        std::string expr = "1";
        for (int i = 1; i < terms; i++) expr += "+1";
        OwnedComp comp(xmlXPathCompile(X(expr.c_str())));
        ASSERT_TRUE(comp);
        std::string text = printed([&](FILE *f) { xmlXPathDebugDumpCompExpr(f, comp.get(), 0); });
        size_t lines = 0, widest = 0, start = 0;
        // Counts newline-terminated lines and keeps the longest length, newline excluded.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines++;
            widest = std::max(widest, end - start);
        }
        int steps = 0;
        ASSERT_EQ(1, std::sscanf(text.c_str(), "Compiled Expression : %d elements", &steps));
        // One line per stored step plus the header. For 64 terms that is 64 literals, 63 sums and
        // a sort, 128 steps, so 129 lines.
        EXPECT_EQ(static_cast<size_t>(steps) + 1, lines);
        // The header, the sort, the sums and the literals.
        EXPECT_EQ(2u * terms + 1, lines);
        // The longest line is a literal at the 25-level cap: 50 spaces and 27 characters, 77 in
        // all. Without the cap the deepest literal of 64 terms, at level 65, would have 130
        // spaces.
        EXPECT_EQ(50 + std::strlen("ELEM Object is a number : 1"), widest);
    }
}

}  // namespace
