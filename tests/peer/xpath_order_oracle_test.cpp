// Document order against the JDK's DOM: for every pair of elements, texts,
// comments and processing instructions of a table of documents,
// xmlXPathCmpNodes orders them as Node.compareDocumentPosition does, before
// and after the elements are numbered with xmlXPathOrderDocElems.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <ostrel2/ostrel2.h>

#include "peer/java_runner.h"

namespace {

const char *const kDocs[] = {
    "<r><a>one<b/>two</a><!--c--><?pi x?><c><d><e>deep</e></d>tail</c>end</r>",
    "<p:r xmlns:p='urn:p'><p:a x='1'><b/><b>t</b></p:a> <c/> <?q?><a><a><a/></a></a></p:r>",
    "<r>\t  <a/>\t  <b>x<!--y-->z</b>\t  <c><d/><e/><f>g</f></c>\t</r>",
};

// (One document a line for the oracle: white space between elements is
// written with tabs.)

// The same labels the oracle prints: 1-based positions among all children.
std::string label(xmlNodePtr n) {
    std::string out;
    for (; n != nullptr && n->type != XML_DOCUMENT_NODE; n = n->parent) {
        int index = 1;
        for (xmlNodePtr s = n->prev; s != nullptr; s = s->prev) index++;
        out = "/" + std::to_string(index) + out;
    }
    return out;
}

void collect(xmlNodePtr parent, std::map<std::string, xmlNodePtr> &out) {
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE || c->type == XML_TEXT_NODE ||
            c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE)
            out[label(c)] = c;
        collect(c, out);
    }
}

TEST(XPathOrderOracle, NodesCompareAsTheDomOrdersThem) {
    std::string input;
    for (const char *text : kDocs) input += std::string(text) + "\n";
    peertest::JavaRun run = peertest::runJava("DocumentOrder", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;

    std::stringstream out(run.output);
    for (const char *text : kDocs) {
        xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "doc.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        std::map<std::string, xmlNodePtr> nodes;
        collect(reinterpret_cast<xmlNodePtr>(doc), nodes);
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line) && line != "end";) lines.push_back(line);
        ASSERT_EQ(lines.size(), nodes.size() * nodes.size()) << text;
        for (int numbered = 0; numbered < 2; numbered++) {
            if (numbered == 1) {
                ASSERT_GT(xmlXPathOrderDocElems(doc), 0);
            }
            for (const std::string &line : lines) {
                std::stringstream words(line);
                std::string a, b;
                int want = 2;
                words >> a >> b >> want;
                ASSERT_TRUE(nodes.count(a) && nodes.count(b)) << line << " in " << text;
                EXPECT_EQ(xmlXPathCmpNodes(nodes[a], nodes[b]), want)
                    << a << " vs " << b << (numbered ? " (numbered)" : "") << " in " << text;
            }
        }
        xmlFreeDoc(doc);
    }
}

}  // namespace
