// Hostile depth: reference chains as long as the schema, and trees nested
// far deeper than any parsed document, end in a schema or in the depth
// guard's report, never in a stack overflow; the deepest accepted schema
// reads within a 1 MB stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include <ostrel2/relaxng.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"

namespace {

// Builds schemas whose reference chains or nesting run to many thousands of levels and checks how
// parsing ends: with a schema, with a cycle report or with the depth guard's report. Long chains
// come as text from chain, while deep trees are assembled node by node in nestedDoc or read by
// xmlReadMemory with its limits lifted. Reports are collected by an ErrorCapture that exists
// before the parse starts. The last test derives its sizes from kMaxDepth and parses on a thread
// with a small stack, so it checks the guard's limit against real stack use.
const std::string NS = " xmlns='http://relaxng.org/ns/structure/1.0'";
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

class Deep : public rngtest::RngMemoryChecked {};

// Yields n + 1 defines, each referring to the next, with an empty one at the end. For n = 2
// without elements, r refers to d0, d0 to d1, d1 to d2, and d2 holds empty. With elements, each of
// those links from d0 on is wrapped in an element of its own.
std::string chain(int n, bool withElements) {
    std::string s = "<grammar" + NS + "><start><element name='r'><ref name='d0'/></element></start>";
    for (int i = 0; i < n; i++) {
        std::string next = "<ref name='d" + std::to_string(i + 1) + "'/>";
        s += "<define name='d" + std::to_string(i) + "'>" +
             (withElements ? "<element name='e'>" + next + "</element>" : next) + "</define>";
    }
    // CycleAtTheEndOfALongChain searches for this closing define as literal text, so a change of
    // its wording has to be made there too.
    s += "<define name='d" + std::to_string(n) + "'><empty/></define></grammar>";
    return s;
}

TEST_F(Deep, LongReferenceChainsGiveASchemaAndADump) {
    struct {
        int length;
        bool withElements;
    } chains[] = {{100000, false}, {20000, true}};
    for (const auto &c : chains) {
        SCOPED_TRACE(c.withElements ? "elements" : "references only");
        testsupport::ErrorCapture errors;
        // Both lengths go far past the 1000 named in the guard's report, yet no report is
        // tolerated here: following a reference must not cost one guard level per link.
        xmlRelaxNGPtr schema = rngtest::parseMemory(chain(c.length, c.withElements));
        EXPECT_TRUE(rngtest::parserReports(errors).empty());
        ASSERT_NE(schema, nullptr);
        std::string out = rngtest::captureDump(xmlRelaxNGDump, schema);
        // Finding the last define together with its content shows that the dump followed the chain
        // to d100000 or d20000 instead of stopping part way.
        std::string last = "<define name=\"d" + std::to_string(c.length) + "\">\n<empty/>\n</define>";
        EXPECT_NE(out.find(last), std::string::npos);
        xmlRelaxNGFree(schema);
    }
}

TEST_F(Deep, CycleAtTheEndOfALongChain) {
    std::string s = chain(50000, false);
    // Bends the end back to d0, which makes a ring of 50001 defines with no element in between. If
    // the searched text were absent, find would give npos and replace would throw, so the test
    // cannot run on an unchanged chain.
    s.replace(s.find("<define name='d50000'><empty/></define>"),
              std::string("<define name='d50000'><empty/></define>").size(),
              "<define name='d50000'><ref name='d0'/></define>");
    testsupport::ErrorCapture errors;
    EXPECT_EQ(rngtest::parseMemory(s), nullptr);
    // The whole list is compared: one report for the entire ring, not one per define, and it names
    // d1 although the closing reference points to d0.
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<rngtest::Seen>{{XML_RNGP_REF_CYCLE, "Detected a cycle in d1 references\n"}}));
}

// A document of nested patterns built in memory: depth levels of outer
// around the innermost leaf.
xmlDocPtr nestedDoc(int depth, const char *outer, const char *leaf) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(outer), nullptr);
    // The declaration sits on the root and the descendants share its pointer, so the root must be
    // created without a namespace and receive it afterwards.
    xmlNsPtr ns = xmlNewNs(root, X("http://relaxng.org/ns/structure/1.0"), nullptr);
    xmlSetNs(root, ns);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr cur = root;
    // Counts from 1 because the root is already the first level: depth 3 gives the root, two more
    // outer nodes, and the leaf under the last of them.
    for (int i = 1; i < depth; i++) {
        xmlNodePtr child = xmlNewDocNode(doc, ns, X(outer), nullptr);
        xmlAddChild(cur, child);
        cur = child;
    }
    xmlAddChild(cur, xmlNewDocNode(doc, ns, X(leaf), nullptr));
    return doc;
}

// Follows first children only, which reaches every node just because these trees have a single
// child per level; a sibling would stay unnamed. An existing name is replaced by e.
void nameEveryElement(xmlDocPtr doc) {
    for (xmlNodePtr cur = xmlDocGetRootElement(doc); cur != nullptr; cur = cur->children)
        if (cur->type == XML_ELEMENT_NODE && xmlStrEqual(cur->name, X("element")))
            xmlSetProp(cur, X("name"), X("e"));
}

TEST_F(Deep, TreesDeeperThanTheGuardGetItsReport) {
    struct {
        const char *outer;
        const char *leaf;
    } shapes[] = {{"element", "empty"}, {"choice", "empty"}, {"group", "text"}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.outer);
        xmlDocPtr doc = nestedDoc(100000, shape.outer, shape.leaf);
        nameEveryElement(doc);
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewDocParserCtxt(doc));
        EXPECT_EQ(schema, nullptr);
        const testsupport::Report *guard = errors.find(XML_FROM_RELAXNGP, XML_ERR_INTERNAL_ERROR);
        // Must stop the test on null, since the next line reads the message through this pointer.
        ASSERT_NE(guard, nullptr);
        // The limit is spelled out in the expected text, so changing it in the parser means
        // changing it here.
        EXPECT_EQ(guard->message, "Schema nesting or reference chain deeper than 1000\n");
        xmlFreeDoc(doc);
    }
}

TEST_F(Deep, NestedNameClassChoicesAndExcepts) {
    // An element whose name class is a choice nested 10^5 deep.
    std::string open, close;
    for (int i = 0; i < 100000; i++) {
        open += "<choice>";
        close += "</choice>";
    }
    std::string s = "<element" + NS + ">" + open + "<name>a</name>" + close + "<empty/></element>";
    // XML_PARSE_HUGE lifts the XML parser's own nesting limit; otherwise the document would be
    // refused before the schema parser saw it.
    xmlDocPtr doc = xmlReadMemory(s.data(), static_cast<int>(s.size()), nullptr, nullptr, XML_PARSE_HUGE);
    ASSERT_NE(doc, nullptr);
    testsupport::ErrorCapture errors;
    EXPECT_EQ(rngtest::parseWith(xmlRelaxNGNewDocParserCtxt(doc)), nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_RELAXNGP, XML_ERR_INTERNAL_ERROR));
    xmlFreeDoc(doc);

    // anyName/except/anyName... 10^4 deep: the cleanup of each except
    // nests, and stops at the guard as well.
    open.clear();
    close.clear();
    for (int i = 0; i < 10000; i++) {
        open += "<anyName><except>";
        close += "</except></anyName>";
    }
    s = "<element" + NS + ">" + open + "<name>a</name>" + close + "<empty/></element>";
    doc = xmlReadMemory(s.data(), static_cast<int>(s.size()), nullptr, nullptr, XML_PARSE_HUGE);
    ASSERT_NE(doc, nullptr);
    // Drops the report of the first half, which would otherwise satisfy the check below by itself.
    errors.clear();
    EXPECT_EQ(rngtest::parseWith(xmlRelaxNGNewDocParserCtxt(doc)), nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_RELAXNGP, XML_ERR_INTERNAL_ERROR));
    xmlFreeDoc(doc);
}

// Reads the deepest nesting the guard accepts on a thread whose stack is
// 1 MB.
struct SmallStackRun {
    xmlDocPtr doc;
    bool accepted = false;
};

void *parseOnSmallStack(void *arg) {
    auto *run = static_cast<SmallStackRun *>(arg);
    xmlRelaxNGPtr schema = rngtest::parseWith(xmlRelaxNGNewDocParserCtxt(run->doc));
    // Recorded before the schema is released. Releasing it on this thread too puts the teardown
    // under the same stack limit as the parse.
    run->accepted = schema != nullptr;
    xmlRelaxNGFree(schema);
    return nullptr;
}

TEST_F(Deep, DeepestAcceptedSchemaNeedsLessThanOneMegabyteOfStack) {
    // Nested elements cost two levels of the guard each (element reader and
    // pattern reader), nested choices one; these are the deepest that read.
    struct {
        const char *outer;
        // With a limit of 1000 this gives 499 elements, which use 998 guard levels, and 998
        // choices, which reach 1000 with the two levels of the element put around them.
        int depth;
    } shapes[] = {{"element", ostrel2::relaxng::kMaxDepth / 2 - 1},
                  {"choice", ostrel2::relaxng::kMaxDepth - 2}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.outer);
        SmallStackRun run;
        run.doc = nestedDoc(shape.depth, shape.outer, "empty");
        if (std::string(shape.outer) == "choice") {
            // A choice of patterns needs an element around it.
            xmlNodePtr root = xmlDocGetRootElement(run.doc);
            xmlNodePtr element = xmlNewDocNode(run.doc, root->ns, X("element"), nullptr);
            xmlSetProp(element, X("name"), X("r"));
            // Takes the choice tree out of the document's root position, so the pointer to it has
            // to be fetched beforehand and the tree hung under the new element afterwards.
            xmlDocSetRootElement(run.doc, element);
            xmlAddChild(element, root);
        }
        nameEveryElement(run.doc);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, parseOnSmallStack, &run), 0);
        // The join has to come before accepted is read and the document freed, because the thread
        // works on both through the pointer to run.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(run.accepted);
        xmlFreeDoc(run.doc);
    }
}

}  // namespace
