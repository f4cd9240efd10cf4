// The XPath axes and compiler against the JDK's javax.xml.xpath: every axis
// but namespace from every node of a few documents selects what
// "axis::node()" selects there, and a corpus of XPath 1.0 expressions is
// accepted and refused alike, apart from the deviations listed with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "peer/java_runner.h"

namespace {

// Both tests run in the same way: they build one batch of "doc" or "expr" lines, send it to a
// single Java process, and match its output to our results purely by line number. The tables and
// nested loops therefore fix the protocol, and their order has to stay in step with what the
// oracle prints. Nodes are compared as integers from a walk that both sides make alike, with the
// document as 0. A test is skipped when Java cannot be run, and a final count catches output that
// ends early.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

using Axis = xmlNodePtr (*)(xmlXPathParserContextPtr, xmlNodePtr);

// In the order the oracle prints them.
const struct {
    // Printed in our result lines and also compared with "preceding" to pick the axis that needs
    // adjusting, so the spelling matters.
    const char *name;
    // Called as an iterator: a null second argument asks for the first node on the axis, and
    // passing the last node returned asks for the next, until null comes back.
    Axis fn;
} kAxes[] = {
    {"self", xmlXPathNextSelf},
    {"child", xmlXPathNextChild},
    {"descendant", xmlXPathNextDescendant},
    {"descendant-or-self", xmlXPathNextDescendantOrSelf},
    {"parent", xmlXPathNextParent},
    {"ancestor", xmlXPathNextAncestor},
    {"ancestor-or-self", xmlXPathNextAncestorOrSelf},
    {"following-sibling", xmlXPathNextFollowingSibling},
    {"preceding-sibling", xmlXPathNextPrecedingSibling},
    {"following", xmlXPathNextFollowing},
    {"preceding", xmlXPathNextPreceding},
    {"attribute", xmlXPathNextAttribute},
};

// Each document is sent as the rest of one "doc" line, so none may contain a line break. The third
// has nodes on both sides of the root element, which the adjustment of "preceding" depends on.
const char *const kDocs[] = {
    "<r><a x='1' y='2'><b/>t<c><d z='3'/></c></a><!--k--><?pi v?><e><f/><g>u</g></e></r>",
    "<p:r xmlns:p='urn:p' xmlns='urn:d' a='1'><s><p:t b='2'/>w<u/></s><v/></p:r>",
    "<?top?><!--c--><r>x<a><b><c/></b></a>y</r><!--after-->",
};

// The document, then each element followed by its attributes and children,
// as the oracle numbers them.
void collect(xmlNodePtr n, std::vector<xmlNodePtr> &out) {
    // Siblings are handled by the loop and children by recursion, giving pre-order numbers. In the
    // first document r is 1, a is 2, its attributes are 3 and 4, b is 5 and the text t is 6.
    for (; n != nullptr; n = n->next) {
        out.push_back(n);
        if (n->type == XML_ELEMENT_NODE) {
            // Attributes take their numbers before the element's children. Namespace declarations
            // are not in this list, so they get no number.
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                out.push_back(reinterpret_cast<xmlNodePtr>(a));
            collect(n->children, out);
        }
    }
}

// The set sorts the numbers, so the direction in which an axis is walked does not affect the
// comparison. The ancestors of node 5 in the first document give "5 ancestor: 0 1 2", and an empty
// axis ends at the colon.
std::string line(int index, const char *axis, const std::set<int> &set) {
    std::string out = std::to_string(index) + " " + axis + ":";
    for (int k : set) out += " " + std::to_string(k);
    return out;
}

// Results are stored flat, by document, then node, then axis. The second half recovers all three
// from the line number alone.
TEST(XPathOracle, AxesSelectWhatJavaXPathSelects) {
    std::string input;
    std::vector<std::string> ours;
    std::vector<std::string> adjusted;  // the oracle's answer with our deviations applied
    std::vector<std::vector<xmlNodePtr>> orders;
    std::vector<xmlDocPtr> docs;
    for (const char *text : kDocs) {
        input += std::string("doc ") + text + "\n";
        xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), "doc.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        docs.push_back(doc);
        std::vector<xmlNodePtr> nodes{reinterpret_cast<xmlNodePtr>(doc)};
        collect(doc->children, nodes);
        std::map<xmlNodePtr, int> index;
        // The reverse of the nodes vector: it turns a pointer returned by an axis function back
        // into its number.
        for (size_t i = 0; i < nodes.size(); i++) index[nodes[i]] = static_cast<int>(i);
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        // The axis functions take a parser context, so one is made with an empty expression just
        // to carry ctxt. Setting ctxt->node below is then enough to move the starting point for
        // every axis.
        xmlXPathParserContextPtr pctxt = xmlXPathNewParserContext(X(""), ctxt);
        for (size_t i = 0; i < nodes.size(); i++) {
            ctxt->node = nodes[i];
            for (const auto &axis : kAxes) {
                std::set<int> set;
                // Bounds the walk at 1000 steps, so an axis function that never returns null
                // cannot hang the test.
                int guard = 0;
                for (xmlNodePtr n = axis.fn(pctxt, nullptr); n != nullptr && guard < 1000;
                     n = axis.fn(pctxt, n), guard++) {
                    auto it = index.find(n);
                    // A node that the walk did not number is recorded as -1. It is kept on our
                    // side later, so it shows up as a mismatch.
                    set.insert(it == index.end() ? -1 : it->second);
                }
                ours.push_back(line(static_cast<int>(i), axis.name, set));
            }
        }
        xmlXPathFreeParserContext(pctxt);
        xmlXPathFreeContext(ctxt);
        // These pointers are used again during the comparison, so the documents must stay
        // allocated until after it.
        orders.push_back(nodes);
    }
    peertest::JavaRun run = peertest::runJava("XPathAxisOracle", input);
    if (run.skipped) {
        // GTEST_SKIP returns from the test, so the documents have to be freed before it.
        for (xmlDocPtr d : docs) xmlFreeDoc(d);
        GTEST_SKIP() << run.reason;
    }
    ASSERT_EQ(run.status, 0) << run.reason;
    std::stringstream out(run.output);
    size_t i = 0;
    size_t doc = 0, docStart = 0;
    for (std::string got; std::getline(out, got); i++) {
        ASSERT_LT(i, ours.size());
        while (i - docStart >= orders[doc].size() * std::size(kAxes)) {
            docStart += orders[doc].size() * std::size(kAxes);
            doc++;
        }
        size_t node = (i - docStart) / std::size(kAxes);
        const char *axis = kAxes[(i - docStart) % std::size(kAxes)].name;
        const std::vector<xmlNodePtr> &nodes = orders[doc];
        xmlNodePtr context = nodes[node];
        std::string name = axis;
        // Deviations, each applied to the side that has it:
        // - the JDK's: DOM namespace-declaration attributes (not nodes of
        //   XPath, -1 here) come back as following siblings of attributes;
        // - the JDK's: "preceding" leaves out the document's children before
        //   the root element (the prolog's comments and PIs), and is empty
        //   from any such child of the document.
        std::set<int> theirs;
        {
            std::stringstream words(got.substr(got.find(':') + 1));
            for (int k; words >> k;) {
                if (k < 0) continue;
                theirs.insert(k);
            }
        }
        std::set<int> mine;
        {
            std::stringstream words(ours[i].substr(ours[i].find(':') + 1));
            xmlNodePtr root = xmlDocGetRootElement(docs[doc]);
            // nodes[0] is the document itself, so this holds for comments and processing
            // instructions beside the root element: nodes 1, 2 and 9 of the third document.
            bool outsideRoot = context->parent == nodes[0] && context != root;
            for (int k; words >> k;) {
                // In the third document, "preceding" from the text y (node 8) finds 1, 2, 4, 5, 6
                // and 7, and dropping the prolog leaves 4 to 7. From the closing comment (node 9)
                // everything is dropped. The test for k >= 0 comes first because k then indexes
                // nodes.
                if (name == "preceding" && k >= 0 &&
                    (outsideRoot || (nodes[k]->parent == nodes[0] && nodes[k] != root)))
                    continue;
                mine.insert(k);
            }
        }
        // Both lines are rebuilt with our own node and axis, so only the sets of numbers can
        // differ.
        EXPECT_EQ(line(static_cast<int>(node), axis, mine),
                  line(static_cast<int>(node), axis, theirs))
            << "document " << doc;
    }
    // Extra lines already stop the loop, so this catches output that is too short.
    EXPECT_EQ(i, ours.size());
    for (xmlDocPtr d : docs) xmlFreeDoc(d);
}

// Expressions of XPath 1.0, with the deviations where the compiler and the
// JDK disagree by design.
const struct {
    // Sent as one line, so it may not contain a line break. The empty expression is still a row
    // and gets its own answer.
    const char *expr;
    // A reason demands that the two answers differ, in either direction, so a row fails once both
    // sides agree and its entry is out of date.
    const char *deviation;  // NULL: both agree
} kExpressions[] = {
    {"/", nullptr},
    {"//a", nullptr},
    {"a/b/c", nullptr},
    {"a//b", nullptr},
    {"./a", nullptr},
    {"../a", nullptr},
    {"@x", nullptr},
    {"@*", nullptr},
    {"a[1]", nullptr},
    {"a[@x='1'][2]", nullptr},
    {"a | b | c", nullptr},
    {"child::a/descendant::b", nullptr},
    {"child :: a", nullptr},
    {"ancestor-or-self::node()", nullptr},
    {"following-sibling::*", nullptr},
    {"preceding::text()", nullptr},
    {"self::comment()", nullptr},
    {"processing-instruction('t')", nullptr},
    {"processing-instruction()", nullptr},
    {"namespace::*", nullptr},
    {"p:a/p:*", nullptr},
    {"count(//a)", nullptr},
    {"sum(a) div 2", nullptr},
    {"concat('a', \"b\", 'c')", nullptr},
    {"string-length(normalize-space(.))", nullptr},
    {"1 + 2 * 3 - 4 div 5 mod 6", nullptr},
    {"--1", "the JDK refuses a repeated unary minus, which XPath 1.0 allows"},
    {"-(-1)", nullptr},
    {"1 < 2 and 3 >= 4 or 5 != 6", nullptr},
    {"(a)[1]/b", nullptr},
    {"(a | b)//c", nullptr},
    {"$v", nullptr},
    {"$v[1]/a", nullptr},
    {".5 + 1.", nullptr},
    {"1.5e3", "number literals take an exponent"},
    {"a[position() = last()]", nullptr},
    {"text", nullptr},
    {"child::text", nullptr},
    {"node", nullptr},
    {"and", nullptr},
    {"div", nullptr},
    {"a[", nullptr},
    {"a]", nullptr},
    {"(a", nullptr},
    {"a/", nullptr},
    {"//", nullptr},
    {"@", nullptr},
    {"f(", nullptr},
    {"count(1,", nullptr},
    {"'abc", nullptr},
    {"$", "the JDK accepts a \"$\" without a name"},
    {"1 +", nullptr},
    {"a::b", nullptr},
    {"node(1)", nullptr},
    {"processing-instruction(a)", nullptr},
    {"a b", nullptr},
    {"", nullptr},
    {"foo()", "functions are resolved when the expression is evaluated, not compiled"},
    {"p:f(1)", nullptr},
    {"q:a", "prefixes are checked at compile time only with the prefix-check flag"},
    {"1 and2", "keywords are recognised by their letters alone"},
    {"1 ora", "keywords are recognised by their letters alone"},
    {"2 div3", "keywords are recognised by their letters alone"},
};

// Only acceptance is compared, as "OK" or "ERR"; nothing is evaluated. Answer line i belongs to
// row i of the table.
TEST(XPathOracle, CompilerAcceptsWhatJavaXPathAccepts) {
    std::string input;
    for (const auto &e : kExpressions) input += std::string("expr ") + e.expr + "\n";
    peertest::JavaRun run = peertest::runJava("XPathAxisOracle", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;
    // Many rows are meant to be refused, and this empty handler keeps their errors out of the test
    // output. It is installed after the skip and status checks, so leaving there does not change
    // the global handler.
    xmlSetStructuredErrorFunc(nullptr, [](void *, xmlError *) {});
    std::stringstream out(run.output);
    size_t i = 0;
    for (std::string got; std::getline(out, got); i++) {
        ASSERT_LT(i, std::size(kExpressions));
        // Compiled without a context, so there are no registered functions or prefixes to check
        // names against. A null result counts as a refusal.
        xmlXPathCompExprPtr comp = xmlXPathCompile(X(kExpressions[i].expr));
        std::string ours = comp != nullptr ? "OK" : "ERR";
        xmlXPathFreeCompExpr(comp);
        // For "--1" ours is "OK" and the JDK's is "ERR", so the listed deviation passes.
        if (kExpressions[i].deviation == nullptr)
            EXPECT_EQ(ours, got) << kExpressions[i].expr;
        else
            EXPECT_NE(ours, got) << kExpressions[i].expr << " (listed: "
                                 << kExpressions[i].deviation << ")";
    }
    EXPECT_EQ(i, std::size(kExpressions));
    // The handler and the last error outlive this test, so both are reset for the tests that run
    // after it in the same process.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlResetLastError();
}

}  // namespace
