// Tree matching of patterns against the JDK's XPath: for patterns made of
// names, '*', 'prefix:*', attribute tests, '/' and '//', a pattern selects
// exactly the nodes that javax.xml.xpath selects for "//pattern" (or for the
// pattern itself when it starts at the root).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "fuzz/pattern_walk.h"
#include "peer/java_runner.h"

namespace {

// Matches each pattern against each document with the library, and afterwards runs the Java
// program once over a script of ns, doc and xpath lines. The answers are read back as one line per
// xpath line in the order asked, so ours, what and the output lines are tied together by index
// alone. A node is named by its path of element positions, which lets the two selections be
// compared as sorted lists of labels.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// Each document has to stay on one line, because it is sent to the oracle as a single "doc" line.
const char *const kDocs[] = {
    "<r><a><b/><c x='1'/></a><b><a><b y='2'/></a></b></r>",
    "<p:r xmlns:p='urn:p' xmlns:q='urn:q'><a p:x='1' x='2' xml:lang='en'><p:a/><q:a q:x='3'/></a>"
    "<b><p:a x='4'/></b></p:r>",
    "<a><a><b><a><b/></a></b>text<!--c--></a><c><b/></c></a>",
    "<r xmlns='urn:d' xmlns:p='urn:p'><a x='1'><a p:x='2'/></a><p:a/></r>",
};
const char *const kPatterns[] = {
    "a", "b", "*", "/r", "/r/a", "//b", "a/b", "a//b", "*/b", "a//*", "*//b", "a/a//b",
    "a//a//b", "/*/*", "/*//*", "@x", "@*", "a/@x", "a//@*", "b//@*", "p:*", "t:a", "@p:x",
    "@p:*", "t:*/@t:x", "p:r//t:a", "p:r/*/p:a", "@xml:lang", "a|/r/b", "c|@y|/r",
    "//p:*//@*", "/p:r//@x", "*/@*",
};
// The second document binds urn:q to q, not t, so t:a can only select its q:a by namespace name.
const char *const kPrefixes[][2] = {{"p", "urn:p"}, {"t", "urn:q"}};

// The label the oracle prints for an element or attribute.
std::string label(xmlNodePtr n) {
    std::string attr;
    // An attribute becomes a suffix and the path is then built from its element: x on c in the
    // first document gives /1/1/2/@{}x.
    if (n->type == XML_ATTRIBUTE_NODE) {
        const xmlChar *uri = n->ns != nullptr ? n->ns->href : nullptr;
        attr = "/@{" + std::string(uri ? reinterpret_cast<const char *>(uri) : "") + "}" +
               reinterpret_cast<const char *>(n->name);
        n = n->parent;
    }
    std::string out;
    for (; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
        int index = 1;
        // Only elements are counted, so texts and comments between them do not shift the index.
        for (xmlNodePtr s = n->prev; s != nullptr; s = s->prev)
            if (s->type == XML_ELEMENT_NODE) index++;
        out = "/" + std::to_string(index) + out;
    }
    return out + attr;
}

// Removes the influence of order but keeps duplicates, so a node selected twice would still show
// up as a difference.
std::string sorted(std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    std::string out;
    for (const std::string &l : labels) out += (out.empty() ? "" : " ") + l;
    return out;
}

// "a|/b" as the XPath "//a|/b".
std::string asXPath(const std::string &pattern) {
    std::string out;
    std::stringstream in(pattern);
    for (std::string alt; std::getline(in, alt, '|');) {
        if (!out.empty()) out += '|';
        out += alt[0] == '/' ? alt : "//" + alt;
    }
    return out;
}

TEST(PatternOracle, TreeMatchingSelectsWhatJavaXPathSelects) {
    std::vector<const xmlChar *> namespaces;
    std::string input;
    for (const auto &p : kPrefixes) {
        // The library takes each pair as namespace name, then prefix; the oracle's ns line has
        // them the other way round.
        namespaces.push_back(X(p[1]));
        namespaces.push_back(X(p[0]));
        input += std::string("ns ") + p[0] + " " + p[1] + "\n";
    }
    namespaces.push_back(nullptr);
    namespaces.push_back(nullptr);
    std::vector<std::string> ours;
    std::vector<std::string> what;
    for (const char *text : kDocs) {
        input += std::string("doc ") + text + "\n";
        xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), "doc.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        std::vector<xmlNodePtr> nodes = patternwalk::nodesInOrder(doc);
        for (const char *pat : kPatterns) {
            xmlPatternPtr p = xmlPatterncompile(X(pat), nullptr, 0, namespaces.data());
            ASSERT_NE(p, nullptr) << pat;
            std::vector<std::string> labels;
            for (xmlNodePtr n : nodes) {
                int r = xmlPatternMatch(p, n);
                EXPECT_GE(r, 0) << pat;
                // Labels are plain strings, so they outlive the pattern and the document freed
                // below.
                if (r == 1) labels.push_back(label(n));
            }
            xmlFreePattern(p);
            ours.push_back(sorted(labels));
            what.push_back(std::string(pat) + " on " + text);
            input += "xpath " + asXPath(pat) + "\n";
        }
        xmlFreeDoc(doc);
    }
    peertest::JavaRun run = peertest::runJava("PatternOracle", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;
    std::stringstream out(run.output);
    size_t i = 0;
    for (std::string line; std::getline(out, line); i++) {
        // Stops at a surplus output line before ours and what are indexed past their end; the
        // check after the loop catches missing lines.
        ASSERT_LT(i, ours.size());
        std::vector<std::string> labels;
        std::stringstream words(line);
        // An empty line gives no labels and equals our empty string for a pattern that selects
        // nothing.
        for (std::string w; words >> w;) labels.push_back(w);
        EXPECT_EQ(ours[i], sorted(labels)) << what[i];
    }
    EXPECT_EQ(i, ours.size());
}

}  // namespace
