// Patterns: compilation per grammar and mode, the queries, tree matching
// and stream matching over a table of patterns and documents, and the
// bounds on work and memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "fuzz/fuzz_common.h"
#include "fuzz/pattern_walk.h"
#include "support/memory_checked.h"

namespace {

// Compiles pattern strings and checks the outcome in three ways: what the compiler and the query
// functions report, which nodes the tree matcher accepts, and which nodes a stream context
// accepts. The table tests parse an entry of kDocs into a Doc, run both matchers over it and let
// selected() turn the results into a string of node paths, so expected answers are plain text.
// Tests that push by hand compile a pattern, take a stream context from it, start with a push of
// two nulls, and then balance pushes with pops. The last tests build deep chains of elements, or
// repeat a call while one allocation after another fails.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// The documents of the tables.
const char *const kDocs[] = {
    "<r><a><b/><c x='1'/></a><b><a><b y='2'/></a></b></r>",
    "<p:r xmlns:p='urn:p' xmlns:q='urn:q'><a p:x='1' x='2' xml:lang='en'><p:a/><q:a/></a></p:r>",
    "<a><a><b><a><b/></a></b>text<!--c--></a><c><b/></c></a>",
};
// Prefixes for the documents: t is bound to what the document calls q.
const xmlChar *kNamespaces[] = {X("urn:p"), X("p"), X("urn:q"), X("t"), nullptr, nullptr};

// Adds nothing of its own; it puts the TEST_F cases on the MemoryChecked base under the suite name
// Pattern.
class Pattern : public testsupport::MemoryChecked {};

// "prefix:name" of an element or attribute, with the path of elements
// above it: "r/a/c/@x".
std::string label(xmlNodePtr n) {
    std::string out;
    // Taken from the starting node, since an attribute can only be the first stop on the way up;
    // its ancestors are elements.
    bool attr = n->type == XML_ATTRIBUTE_NODE;
    // Climbs from the node and puts each name in front of the path. For the attribute in r/a/c,
    // out grows from "@x" to "c/@x", "a/c/@x" and "r/a/c/@x". The document node ends the walk and
    // adds no segment.
    for (xmlNodePtr c = n; c != nullptr && c->type != XML_DOCUMENT_NODE; c = c->parent) {
        std::string name;
        // A default namespace has a null prefix, so such a node is labelled by its bare name.
        if (c->ns != nullptr && c->ns->prefix != nullptr)
            name = std::string(reinterpret_cast<const char *>(c->ns->prefix)) + ":";
        name += reinterpret_cast<const char *>(c->name);
        // The sign goes on after the prefix has been added, which gives "@p:x" and not "p:@x".
        if (c == n && attr) name = "@" + name;
        out = out.empty() ? name : name + "/" + out;
    }
    return out;
}

// Pairs nodes with results by index, stopping at the shorter vector, and joins the labels of the
// nonzero ones with single spaces in node order. A negative result keeps its node but marks it
// "ERR:", so an error cannot pass for a match or for no match when compared with an expected
// string.
std::string selected(const std::vector<xmlNodePtr> &nodes, const std::vector<int> &results) {
    std::string out;
    for (size_t i = 0; i < nodes.size() && i < results.size(); i++) {
        if (results[i] == 0) continue;
        if (!out.empty()) out += ' ';
        out += results[i] < 0 ? "ERR:" + label(nodes[i]) : label(nodes[i]);
    }
    return out;
}

// Owns the parsed tree and a list of its nodes. The pointers in nodes lead into doc, so they are
// good only as long as the Doc object lives.
struct Doc {
    explicit Doc(const char *text) {
        doc = xmlReadMemory(text, static_cast<int>(strlen(text)), "doc.xml", nullptr, 0);
        // A fatal assertion cannot be used in a constructor, as it returns from the function. A
        // failed parse is therefore only recorded, and nodes stays empty.
        EXPECT_NE(doc, nullptr) << text;
        if (doc != nullptr) nodes = patternwalk::nodesInOrder(doc);
    }
    // Also runs with a null doc after a failed parse.
    ~Doc() { xmlFreeDoc(doc); }
    xmlDocPtr doc = nullptr;
    std::vector<xmlNodePtr> nodes;
};

// ---- compilation ---------------------------------------------------------

struct CompileCase {
    const char *pattern;
    // 0 is the default path grammar, 1 is XML_PATTERN_XPATH, 2 is XML_PATTERN_XSSEL and 4 is
    // XML_PATTERN_XSFIELD. The last two are the identity-constraint grammars; the rows with "@a"
    // show the difference, since a field may end in an attribute and a selector may not.
    int flags;
    bool compiles;
    // Rows that must not compile carry a 0 here that is not looked at.
    int streamable;  // when it compiles
};

// A trailing '|' is accepted but a leading or doubled one is not, and a path may not end in '/' or
// '//'. The same text can change with the mode: "a|/b" is streamable under flags 0 and not under
// flags 1, where its alternatives start from different places.
TEST_F(Pattern, CompilesByGrammarAndMode) {
    const CompileCase cases[] = {
        {"", 0, false, 0},
        {"a", 0, true, 1},
        {"a|", 0, true, 1},
        {"|a", 0, false, 0},
        {"a||b", 0, false, 0},
        {"a b", 0, false, 0},
        {"/", 0, false, 0},
        {"a/", 0, false, 0},
        {"a//", 0, false, 0},
        {" / a / b ", 0, true, 1},
        {"a :b", 0, false, 0},
        {"p: b", 0, false, 0},
        {"a *", 0, false, 0},
        {"z:a", 0, false, 0},           // unbound prefix
        {"@xml:lang", 0, true, 1},      // xml is always bound
        {"p:*", 0, true, 1},
        {"@p:*", 0, true, 1},
        {"@*", 0, true, 1},
        {"child::a", 0, true, 1},
        {"child::*", 0, true, 1},
        {"child::p:a", 0, true, 1},
        {"attribute::a", 0, true, 1},
        {"self::a", 0, false, 0},
        {"a|/b", 0, true, 1},           // plain relative alternatives carry no anchor
        {"a|/b", 1, true, 0},           // anchored at the context and at the root
        {"/a|.//b", 1, true, 0},
        {"/a|//b", 1, true, 1},
        {".", 0, true, 1},              // the context node: a form without steps
        {".", 1, true, 1},
        {".//", 0, false, 0},
        {"///a", 0, true, 0},           // a root step after '//' is not streamable
        {"x/.//y", 0, true, 1},
        // identity-constraint grammar
        {"/a", 2, false, 0},
        {"a//b", 2, false, 0},
        {"./ /a", 2, false, 0},
        {".//a", 2, true, 1},
        {"./a", 2, true, 1},
        {".", 2, true, 1},
        {". /", 2, false, 0},
        {"a/", 2, false, 0},
        {"@a", 2, false, 0},
        {"attribute::a", 2, false, 0},
        {"@a", 4, true, 1},
        {"attribute::a", 4, true, 1},
        {"a/@p:b", 4, true, 1},
        {".//a|b", 2, true, 1},
        {"./ /a", 4, false, 0},
        {"./ /a", 0, false, 0},         // path grammar: '.', '/', then no step
    };
    for (const CompileCase &c : cases) {
        SCOPED_TRACE(std::string("'") + c.pattern + "' flags " + std::to_string(c.flags));
        // kNamespaces holds pairs of URI and prefix up to a null pair. It has no entry for z,
        // which is why "z:a" must fail.
        xmlPatternPtr p = xmlPatterncompile(X(c.pattern), nullptr, c.flags, kNamespaces);
        // Not fatal, so one wrong row is reported and the remaining rows are still tried.
        EXPECT_EQ(p != nullptr, c.compiles);
        if (p != nullptr) {
            EXPECT_EQ(xmlPatternStreamable(p), c.streamable);
            xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
            // A context must exist exactly when the pattern is streamable. For "a|/b" with flags 1
            // the pattern compiles but s is null, and the free call below has to accept that.
            EXPECT_EQ(s != nullptr, c.streamable == 1);
            xmlFreeStreamCtxt(s);
        }
        // Stands outside the null check, so the rows that fail to compile pass null here.
        xmlFreePattern(p);
    }
    EXPECT_EQ(xmlPatterncompile(nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(Pattern, DictionaryHoldsTheNames) {
    xmlDictPtr dict = xmlDictCreate();
    xmlPatternPtr p = xmlPatterncompile(X("p:r/a|a//@p:x"), dict, 0, kNamespaces);
    ASSERT_NE(p, nullptr);
    // xmlDictExists only looks a string up. xmlDictLookup would add it and so prove nothing. The
    // URI is sought, not the prefix, because prefixes are resolved during compilation.
    EXPECT_NE(xmlDictExists(dict, X("urn:p"), -1), nullptr);
    EXPECT_NE(xmlDictExists(dict, X("a"), -1), nullptr);
    xmlDictFree(dict);  // the pattern keeps its own reference
    Doc d(kDocs[1]);
    // Matching after the caller's reference is gone shows that the names outlive it. "p:r/a"
    // selects the a below the root and "a//@p:x" its namespaced attribute; the plain x is left
    // out.
    EXPECT_EQ(selected(d.nodes, patternwalk::treeResults(p, d.nodes)), "p:r/a p:r/a/@p:x");
    xmlFreePatternList(p);
}

struct QueryCase {
    const char *pattern;
    int flags;
    // maxDepth is -2 where there is no upper limit, and -1 in all three fields marks a pattern
    // that cannot be streamed. Over alternatives the maximum and the minimum are taken:
    // "/a/b/@c|/d" gives 3 and 1, the attribute counting as a level.
    int maxDepth, minDepth, fromRoot;
};

// "a/b|c" appears under two modes because anchoring decides the limit. With flags 0 it may match
// at any depth, so the maximum is -2; with flags 1 it starts at the context and reaches at most 2
// levels.
TEST_F(Pattern, DepthAndRootQueries) {
    const QueryCase cases[] = {
        {"//a", 0, -2, 1, 1},
        {"/a/b", 0, 2, 2, 1},
        {"a/b|c", 0, -2, 1, 0},
        {"a/b|c", 1, 2, 1, 0},
        {"/a/b/@c|/d", 1, 3, 1, 1},
        {".", 1, 0, 0, 0},
        {"a|.", 2, 1, 0, 0},
        {".//a", 2, -2, 1, 0},
        {"a|/b", 1, -1, -1, -1},  // not streamable
    };
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        xmlPatternPtr p = xmlPatterncompile(X(c.pattern), nullptr, c.flags, nullptr);
        // Fatal, because the queries answer -1 for a null pattern and the last row expects just
        // that.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(xmlPatternMaxDepth(p), c.maxDepth);
        EXPECT_EQ(xmlPatternMinDepth(p), c.minDepth);
        EXPECT_EQ(xmlPatternFromRoot(p), c.fromRoot);
        xmlFreePattern(p);
    }
    // Null arguments must be answered with -1, or with null where a pointer is returned. Later
    // tests rely on this when compilation fails and the null pattern is handed on.
    EXPECT_EQ(xmlPatternStreamable(nullptr), -1);
    EXPECT_EQ(xmlPatternMaxDepth(nullptr), -1);
    EXPECT_EQ(xmlPatternMinDepth(nullptr), -1);
    EXPECT_EQ(xmlPatternFromRoot(nullptr), -1);
    EXPECT_EQ(xmlPatternMatch(nullptr, nullptr), -1);
    EXPECT_EQ(xmlPatternGetStreamCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlStreamPush(nullptr, X("a"), nullptr), -1);
    EXPECT_EQ(xmlStreamPushAttr(nullptr, X("a"), nullptr), -1);
    EXPECT_EQ(xmlStreamPushNode(nullptr, X("a"), nullptr, 3), -1);
    EXPECT_EQ(xmlStreamPop(nullptr), -1);
    EXPECT_EQ(xmlStreamWantsAnyNode(nullptr), -1);
    xmlFreeStreamCtxt(nullptr);
    xmlFreePattern(nullptr);
}

// ---- matching ------------------------------------------------------------

struct MatchCase {
    const char *pattern;
    int flags;
    // Index into kDocs.
    int doc;
    const char *tree;    // what xmlPatternMatch accepts
    // nullptr and "" differ: the first reuses the tree answer, the second demands that the stream
    // accepts nothing.
    const char *stream;  // what the stream accepts; nullptr: as the tree
};

// Paths are listed in document order. On document 0, "a//b" takes r/a/b and r/b/a/b but not r/b,
// which has no a above it. On document 1, "t:a" finds the element written q:a, since only the URIs
// are compared.
const MatchCase kMatches[] = {
    {"b", 0, 0, "r/a/b r/b r/b/a/b", nullptr},
    {"/r/a", 0, 0, "r/a", nullptr},
    {"//b", 0, 0, "r/a/b r/b r/b/a/b", nullptr},
    {"a/b", 0, 0, "r/a/b r/b/a/b", nullptr},
    {"r//b", 0, 0, "r/a/b r/b r/b/a/b", nullptr},
    {"a//b", 0, 0, "r/a/b r/b/a/b", nullptr},
    {"b//b", 0, 0, "r/b/a/b", nullptr},
    {"*", 0, 0, "r r/a r/a/b r/a/c r/b r/b/a r/b/a/b", nullptr},
    {"a//*", 0, 0, "r/a/b r/a/c r/b/a/b", nullptr},
    {"/r/b/*", 0, 0, "r/b/a", nullptr},
    {"r/*/b", 0, 0, "r/a/b", nullptr},
    {"@x", 0, 0, "r/a/c/@x", nullptr},
    {"@*", 0, 0, "r/a/c/@x r/b/a/b/@y", nullptr},
    {"c/@x", 0, 0, "r/a/c/@x", nullptr},
    {"a//@*", 0, 0, "r/a/c/@x r/b/a/b/@y", nullptr},
    {"/r/b/a/b/@y", 0, 0, "r/b/a/b/@y", nullptr},
    {"/r/a/c/@x", 0, 0, "r/a/c/@x", nullptr},
    {"a|c", 0, 0, "r/a r/a/c r/b/a", nullptr},
    {"c|/r|@y", 0, 0, "r r/a/c r/b/a/b/@y", nullptr},
    {"x", 0, 0, "", nullptr},
    {"a|/b", 0, 0, "r/a r/b/a", nullptr},
    {"p:*", 0, 1, "p:r p:r/a/p:a", nullptr},
    {"t:a", 0, 1, "p:r/a/q:a", nullptr},
    {"a", 0, 1, "p:r/a", nullptr},
    {"@p:x", 0, 1, "p:r/a/@p:x", nullptr},
    {"@x", 0, 1, "p:r/a/@x", nullptr},  // not the namespaced p:x
    {"@*", 0, 1, "p:r/a/@p:x p:r/a/@x p:r/a/@xml:lang", nullptr},
    {"@p:*", 0, 1, "p:r/a/@p:x", nullptr},
    {"@xml:lang", 0, 1, "p:r/a/@xml:lang", nullptr},
    {"p:r//t:a", 0, 1, "p:r/a/q:a", nullptr},
    {"/p:r/a/p:a", 0, 1, "p:r/a/p:a", nullptr},
    {"p:r//*", 0, 1, "p:r/a p:r/a/p:a p:r/a/q:a", nullptr},
    {"a//p:*", 0, 1, "p:r/a/p:a", nullptr},
    {"r", 0, 1, "", nullptr},  // r is in a namespace
    {"a/b", 0, 2, "a/a/b a/a/b/a/b", nullptr},
    {"a//a//b", 0, 2, "a/a/b a/a/b/a/b", nullptr},
    {"a/a//b", 0, 2, "a/a/b a/a/b/a/b", nullptr},
    {"c//b|a/a", 0, 2, "a/a a/c/b", nullptr},
    {"/a/a/b/a", 0, 2, "a/a/b/a", nullptr},
    {"//a//c//b", 0, 2, "a/c/b", nullptr},
    // The tree matcher ignores the anchoring; streams anchor at the context.
    {"a", 1, 0, "r/a r/b/a", ""},
    {"r", 1, 0, "r", "r"},
    {"r/a", 1, 0, "r/a", "r/a"},
    {".//b", 1, 0, "r/a/b r/b r/b/a/b", "r/a/b r/b r/b/a/b"},
    {"a", 2, 0, "r/a r/b/a", "r/a"},
    {"a/c", 2, 0, "r/a/c", "r/a/c"},
    {".//a", 2, 0, "r/a r/b/a", "r/a r/b/a"},
    {".//b|a", 2, 0, "r/a r/a/b r/b r/b/a r/b/a/b", "r/a r/a/b r/b r/b/a/b"},
    {".", 2, 0, "r r/a r/a/b r/a/c r/b r/b/a r/b/a/b", "r"},
    {"a/c/@x", 4, 0, "r/a/c/@x", "r/a/c/@x"},
    {"b/a/b/@y", 4, 0, "r/b/a/b/@y", "r/b/a/b/@y"},
    {"a/@p:x|a/@x", 4, 1, "p:r/a/@p:x p:r/a/@x", "p:r/a/@p:x p:r/a/@x"},
    // child:: tests the children of the node in a tree, the node in a stream
    {"child::a", 0, 1, "p:r p:r/a", "p:r/a"},  // child names only,
    {"child::a", 0, 2, "a a/a/b", "a a/a a/a/b/a"},
    // '.' after '//' is the node and all below it in a stream; a tree
    // cannot follow '//' with it
    {"a//.", 0, 0, "r/a/b r/a/c r/b/a/b", "r/a r/a/b r/a/c r/a/c/@x r/b/a r/b/a/b r/b/a/b/@y"},
    {"x/.//y", 0, 0, "", ""},
};

// Under flags 1 the streams start at the document, so "r/a" matches and "a" does not, the
// document's only child being r. Under flags 2 and 4 they start at the root element, so "a"
// selects r/a and "." selects r itself.
TEST_F(Pattern, TableOfPatternsAndDocuments) {
    for (const MatchCase &c : kMatches) {
        SCOPED_TRACE(std::string("'") + c.pattern + "' flags " + std::to_string(c.flags) +
                     " doc " + std::to_string(c.doc));
        Doc d(kDocs[c.doc]);
        xmlPatternPtr p = xmlPatterncompile(X(c.pattern), nullptr, c.flags, kNamespaces);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(selected(d.nodes, patternwalk::treeResults(p, d.nodes)), c.tree);
        xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
        // Each row needs a streamable pattern; one that is not belongs in the compile or query
        // table.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(selected(d.nodes, patternwalk::streamResults(s, d.doc)),
                  c.stream != nullptr ? c.stream : c.tree);
        // A second document through the same context after a reset.
        EXPECT_EQ(selected(d.nodes, patternwalk::streamResults(s, d.doc)),
                  c.stream != nullptr ? c.stream : c.tree);
        xmlFreeStreamCtxt(s);
        xmlFreePattern(p);
    }
}

// Plain patterns without '.' or axes mean the same to both matchers.
TEST_F(Pattern, PlainModeTreeAndStreamAgree) {
    // No answers are written down here; the two matchers are compared with each other on each
    // document. The patterns stay within flags 0, where both are free to match at any depth.
    const char *const patterns[] = {
        "a", "b", "*", "/a", "/r", "//a", "//*", "a/b", "a//b", "*/b", "*//b", "a/*/b",
        "r/a/b", "/r/a/b", "/r//b", "//a/b", "//a//b", "a/b//a/b", "@x", "@*", "a/@x",
        "a//@*", "b//@y", "/r/a/c/@x", "a|b", "a|/r/b|@*", "p:*", "t:a", "p:r//a",
        "@p:x", "@p:*", "a/@xml:lang", "//p:*//t:*", "a//a//b", "c//b", "a/a//b"};
    for (const char *text : kDocs) {
        Doc d(text);
        for (const char *pat : patterns) {
            SCOPED_TRACE(std::string(pat) + " on " + text);
            xmlPatternPtr p = xmlPatterncompile(X(pat), nullptr, 0, kNamespaces);
            ASSERT_NE(p, nullptr);
            xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(selected(d.nodes, patternwalk::streamResults(s, d.doc)),
                      selected(d.nodes, patternwalk::treeResults(p, d.nodes)));
            xmlFreeStreamCtxt(s);
            xmlFreePattern(p);
        }
    }
}

TEST_F(Pattern, TreeMatchErrorsAndSpecialSteps) {
    Doc d(kDocs[0]);
    // Depends on the order of the first document: r, then r/a, then r/a/b. An edit to kDocs[0] can
    // move this index.
    xmlNodePtr b = d.nodes[2];  // r/a/b
    xmlPatternPtr p = xmlPatterncompile(X("x/.//b"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    // The node meets the last step, so the unsupported ".//" before it matters and the answer is
    // -1, not 0. In kMatches "x/.//y" gives no error, because no element of that document is named
    // y.
    EXPECT_EQ(xmlPatternMatch(p, b), -1);
    xmlFreePattern(p);
    // The document node and a namespace node are refused by every step kind.
    p = xmlPatterncompile(X("/r|r/..|*|@*|child::r"), nullptr, 0, nullptr);
    // The step ".." is not part of the grammar, and one bad alternative fails the whole pattern
    // even though the others are valid.
    ASSERT_EQ(p, nullptr);
    p = xmlPatterncompile(X("/r|*|@*|//r"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(xmlPatternMatch(p, reinterpret_cast<xmlNodePtr>(d.doc)), 0);
    // Created without a node, so no tree owns it and it has to be freed by hand. An xmlNs has its
    // type where an xmlNode has it, but the fields after that differ, so the matcher must decide
    // by type before reading further.
    xmlNsPtr ns = xmlNewNs(nullptr, X("urn:n"), X("n"));
    EXPECT_EQ(xmlPatternMatch(p, reinterpret_cast<xmlNodePtr>(ns)), 0);
    xmlFreeNs(ns);
    xmlFreePattern(p);
    // child:: on the document node looks at the root element.
    p = xmlPatterncompile(X("child::r"), nullptr, 0, nullptr);
    EXPECT_EQ(xmlPatternMatch(p, reinterpret_cast<xmlNodePtr>(d.doc)), 1);
    xmlFreePattern(p);
}

// ---- streams -------------------------------------------------------------

TEST_F(Pattern, StreamOfTheContextNodeInXPathMode) {
    xmlPatternPtr p = xmlPatterncompile(X("."), nullptr, XML_PATTERN_XPATH, nullptr);
    ASSERT_NE(p, nullptr);
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    ASSERT_NE(s, nullptr);
    // Tells the caller to push text and other non-element nodes too, not just elements.
    EXPECT_EQ(xmlStreamWantsAnyNode(s), 1);
    // A push with neither name nor namespace stands for the document and puts the context back at
    // its start. It opens no level that needs a pop.
    EXPECT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
    EXPECT_EQ(xmlStreamPush(s, X("a"), nullptr), 0);
    EXPECT_EQ(xmlStreamPushNode(s, nullptr, nullptr, XML_TEXT_NODE), 0);
    // Two pops undo the element and the text node; the third finds nothing left to undo.
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);  // below level 0 stays at 0
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);

    p = xmlPatterncompile(X("a"), nullptr, 0, nullptr);
    s = xmlPatternGetStreamCtxt(p);
    // With a name as the only step, the caller can leave out text nodes.
    EXPECT_EQ(xmlStreamWantsAnyNode(s), 0);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
}

TEST_F(Pattern, AttributePushesAndBlocking) {
    xmlPatternPtr p = xmlPatterncompile(X("/r/@x"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
    EXPECT_EQ(xmlStreamPush(s, X("r"), nullptr), 0);
    EXPECT_EQ(xmlStreamPushAttr(s, X("x"), nullptr), 1);
    // An attribute push opens a level like an element does, so it needs its own pop before the
    // next sibling or child.
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPushAttr(s, X("x"), X("urn:n")), 0);  // another namespace
    EXPECT_EQ(xmlStreamPop(s), 0);
    // This x stays open for the next push. The pattern has no '//', so nothing below a child of r
    // can match.
    EXPECT_EQ(xmlStreamPush(s, X("x"), nullptr), 0);  // an element is not an attribute
    EXPECT_EQ(xmlStreamPushAttr(s, X("x"), nullptr), 0);  // blocked below r
    EXPECT_EQ(xmlStreamPop(s), 0);
    // Closes the element x after the attribute inside it, which makes r the current node again.
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPushAttr(s, X("x"), nullptr), 1);  // r's again once unblocked
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);

    // An attribute push never matches an element step, and pops like one.
    p = xmlPatterncompile(X("a/b"), nullptr, 0, nullptr);
    s = xmlPatternGetStreamCtxt(p);
    EXPECT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
    EXPECT_EQ(xmlStreamPush(s, X("a"), nullptr), 0);
    EXPECT_EQ(xmlStreamPushAttr(s, X("b"), nullptr), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    // The failed attribute push and its pop must leave the state of a untouched, so that the
    // element b still completes "a/b".
    EXPECT_EQ(xmlStreamPush(s, X("b"), nullptr), 1);
    EXPECT_EQ(xmlStreamPushNode(s, nullptr, nullptr, XML_TEXT_NODE), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    // All levels are closed by now. The same name that matched under a gives 0 here, which shows
    // that the pops removed the state left by a.
    EXPECT_EQ(xmlStreamPush(s, X("b"), nullptr), 0);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
}

TEST_F(Pattern, AnyNodeStepsSeeTextNodes) {
    xmlPatternPtr p = xmlPatterncompile(X("a//."), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xmlStreamWantsAnyNode(s), 1);
    EXPECT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
    // The text node lies outside any a, so even a step that takes any node refuses it.
    EXPECT_EQ(xmlStreamPushNode(s, nullptr, nullptr, XML_TEXT_NODE), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    // The a itself matches, because '.' after '//' includes the starting node as well as what is
    // below it.
    EXPECT_EQ(xmlStreamPush(s, X("a"), nullptr), 1);
    EXPECT_EQ(xmlStreamPushNode(s, nullptr, nullptr, XML_TEXT_NODE), 1);
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPushNode(s, nullptr, nullptr, XML_COMMENT_NODE), 1);
    EXPECT_EQ(xmlStreamPop(s), 0);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
}

// ---- bounds ----------------------------------------------------------------

// A chain of elements named a, depth deep, with a leaf named leaf.
xmlDocPtr chain(int depth, const char *leaf) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr n = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, n);
    // Starts at 1 because the root already counts as the first a: chain(12, "b") has 12 elements
    // named a and one b. The caller frees the document.
    for (int i = 1; i < depth; i++) n = xmlNewChild(n, nullptr, X("a"), nullptr);
    if (leaf != nullptr) xmlNewChild(n, nullptr, X(leaf), nullptr);
    return doc;
}

// Follows first children down to a node without any, which in a chain() document is the leaf or
// the last a. It is a loop because the chains can be a million levels deep. The document must have
// a root element.
xmlNodePtr deepest(xmlDocPtr doc) {
    xmlNodePtr n = xmlDocGetRootElement(doc);
    while (n->children != nullptr) n = n->children;
    return n;
}

TEST_F(Pattern, ManyDescendantStepsOverADeepChainStayLinear) {
    xmlDocPtr doc = chain(10000, nullptr);
    // No x exists, so the match fails only at the far left of the pattern, after the many '//'
    // steps have been placed. A matcher that tried every placement over 10000 levels would not
    // finish in useful time; there is no timer, the test simply has to end.
    xmlPatternPtr p = xmlPatterncompile(X("x/a//a//a//a//a//a//a//a"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(xmlPatternMatch(p, deepest(doc)), 0);
    xmlFreePattern(p);

    // The stream counterpart: every element fits the a steps, but the b that would complete the
    // pattern does not occur.
    p = xmlPatterncompile(X("//a//a//a//a//a//a//a//a//b"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    ASSERT_NE(s, nullptr);
    std::vector<int> results = patternwalk::streamResults(s, doc);
    EXPECT_EQ(results.size(), 10000u);
    // Fatal, so a broken matcher stops at the first wrong result and does not print thousands of
    // failures.
    for (int r : results) ASSERT_EQ(r, 0);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
    xmlFreeDoc(doc);
}

TEST_F(Pattern, MillionLevelTreeIsMatchedAndStreamed) {
    const int depth = 1000000;
    xmlDocPtr doc = chain(depth, "b");
    // The first alternative reaches the leaf: two a steps from the root, one more a somewhere
    // below, then b. The second ends in c, which the tree does not contain. Code that recursed
    // once per level would run out of stack at this depth.
    xmlPatternPtr p = xmlPatterncompile(X("/a/a//a//b|a//a/a//c"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    xmlNodePtr leaf = deepest(doc);
    EXPECT_EQ(xmlPatternMatch(p, leaf), 1);
    // The parent is an a, and both alternatives end in another name.
    EXPECT_EQ(xmlPatternMatch(p, leaf->parent), 0);
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    ASSERT_NE(s, nullptr);
    std::vector<int> results = patternwalk::streamResults(s, doc);
    // One result for each a, plus one for the leaf.
    ASSERT_EQ(results.size(), static_cast<size_t>(depth) + 1);
    EXPECT_EQ(results.back(), 1);
    // The leaf comes last in document order. With its result removed, what is left must be all
    // zeros.
    results.pop_back();
    for (int r : results) ASSERT_EQ(r, 0);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
    xmlFreeDoc(doc);
}

TEST_F(Pattern, LongPatternsCompileWithoutRecursion) {
    std::string text = "/a";
    // Even values of i add "//a" and odd ones "/a", which together with the first step makes
    // 100001 steps.
    for (int i = 0; i < 100000; i++) text += i % 2 ? "/a" : "//a";
    xmlPatternPtr p = xmlPatterncompile(X(text.c_str()), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(xmlPatternStreamable(p), 1);
    EXPECT_EQ(xmlPatternMaxDepth(p), -2);
    xmlDocPtr doc = chain(100, nullptr);
    // Each step needs a level of its own, so 100 levels cannot satisfy the pattern.
    EXPECT_EQ(xmlPatternMatch(p, deepest(doc)), 0);
    xmlFreeDoc(doc);
    xmlFreePattern(p);
}

// Every allocation a match makes can fail; none may turn the match into
// a false "no match".
TEST_F(Pattern, FailedAllocationsDuringMatchingGiveMinusOne) {
    xmlDocPtr doc = chain(12, "b");
    xmlNodePtr leaf = deepest(doc);
    xmlPatternPtr p = xmlPatterncompile(X("a//a//a//a//a//a//a//b"), nullptr, 0, nullptr);
    ASSERT_NE(p, nullptr);
    long count;
    {
        // The value -1 makes this a counting run in which nothing fails, so the match must
        // succeed. Its count then sets the range of k below. The braces end the counter before the
        // failing ones are created.
        fuzzutil::CountAllocations counter(-1);
        EXPECT_EQ(xmlPatternMatch(p, leaf), 1);
        count = counter.count();
    }
    // Without a lower bound, a count of 0 would leave the loop empty and the test would pass
    // without trying a failure.
    EXPECT_GE(count, 3);  // the choice stack, its growth, the table of configurations
    for (long k = 0; k < count; k++) {
        fuzzutil::CountAllocations failing(k);
        EXPECT_EQ(xmlPatternMatch(p, leaf), -1) << "allocation " << k;
    }
    xmlFreePattern(p);
    xmlFreeDoc(doc);
}

TEST_F(Pattern, FailedAllocationsDuringCompilationAndStreaming) {
    // Mixes prefixed names, an attribute, '//' and a long third alternative, so that compilation
    // has varied things to allocate and to release when it stops halfway.
    const char *pat = "p:r//t:a|/p:r/a/@p:x|a/b/c/d/e/f/g/h/i/j/k/l";
    Doc d(kDocs[1]);
    for (int withDict = 0; withDict < 2; withDict++) {
        // Created before any counter exists, so the allocations of the dictionary itself are not
        // among those that fail.
        xmlDictPtr dict = withDict ? xmlDictCreate() : nullptr;
        long count;
        {
            fuzzutil::CountAllocations counter(-1);
            xmlPatternPtr p = xmlPatterncompile(X(pat), dict, 0, kNamespaces);
            xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
            // The results are dropped; the call is here so that allocations made while streaming
            // are counted too.
            patternwalk::streamResults(s, d.doc);
            xmlFreeStreamCtxt(s);
            xmlFreePattern(p);
            count = counter.count();
        }
        for (long k = 0; k < count; k++) {
            fuzzutil::CountAllocations failing(k);
            xmlPatternPtr p = xmlPatterncompile(X(pat), dict, 0, kNamespaces);
            // p is null when compilation was the part that failed. That yields a null context,
            // which is kept away from streamResults, while both free calls take the nulls. No
            // outcome is asserted, because a failure may strike at any of the stages.
            xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
            if (s != nullptr) patternwalk::streamResults(s, d.doc);
            xmlFreeStreamCtxt(s);
            xmlFreePattern(p);
        }
        // The first round passes null, having used no dictionary.
        xmlDictFree(dict);
    }
}

}  // namespace
