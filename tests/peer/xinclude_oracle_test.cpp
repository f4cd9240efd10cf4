// XInclude against the JDK's XInclude-aware DocumentBuilder (base and
// language fix-up off): over a shared corpus of files (nested includes,
// element() and shorthand pointers, texts in several encodings,
// fallbacks), the library without marker nodes and without base fix-up
// gives the same sequence of nodes in document order.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "peer/java_runner.h"
#include "support/temp_folder.h"

namespace {

// The JDK's processor knows the older namespace only.
const std::string kXi = "xmlns:xi='http://www.w3.org/2001/XInclude'";

// Writes a small set of files that include one another to a scratch folder, has the Java program
// and the library each process the documents of kProcessed, and compares text pictures of the
// resulting trees. walk draws the library's picture with one line per element, comment, processing
// instruction or run of text, and its format has to equal the oracle's byte for byte. The oracle
// closes each document's block with a line "end", and blocks are matched to kProcessed by
// position.
struct File {
    const char *name;
    std::string data;
};

// The hrefs are relative, so all files belong in one folder. missing.xml and gone.xml must stay
// absent from this list, or the fallbacks would not be used. u16.txt needs its explicit length of
// 12, two bytes of byte order mark and five two-byte characters, because its zero bytes would
// otherwise end the string early.
std::vector<File> corpus() {
    return {
        {"leaf.xml", "<leaf n='1'>leaf text<x/></leaf>"},
        {"mid.xml", "<mid " + kXi + "><xi:include href='leaf.xml'/> after</mid>"},
        {"nested.xml", "<top " + kXi + ">a<xi:include href='mid.xml'/>b</top>"},
        {"parts.xml",
         "<!DOCTYPE parts [<!ATTLIST s id ID #IMPLIED>]>"
         "<parts><s id='one'>first</s><s id='two'>second<i>x</i></s></parts>"},
        {"pointers.xml", "<p " + kXi +
                             "><xi:include href='parts.xml' xpointer='element(/1/2)'/>|"
                             "<xi:include href='parts.xml' xpointer='one'/>|"
                             "<xi:include href='parts.xml' xpointer='element(two/1)'/></p>"},
        {"u8.txt", "caf\xC3\xA9 & <text>\n"},
        {"l1.txt", "caf\xE9\n"},
        {"u16.txt", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0!\0", 12)},
        {"texts.xml", "<t " + kXi +
                          "><xi:include href='u8.txt' parse='text'/>|"
                          "<xi:include href='l1.txt' parse='text' encoding='ISO-8859-1'/>|"
                          "<xi:include href='u16.txt' parse='text' encoding='UTF-16'/></t>"},
        {"fallbacks.xml", "<f " + kXi +
                              "><xi:include href='missing.xml'><xi:fallback>fb <b/>"
                              "</xi:fallback></xi:include>|"
                              "<xi:include href='missing.xml'><xi:fallback/></xi:include>|"
                              "<xi:include href='gone.xml'><xi:fallback><xi:include "
                              "href='leaf.xml'/></xi:fallback></xi:include></f>"},
    };
}

// The remaining files serve only as targets of includes.
const char *const kProcessed[] = {"nested.xml", "pointers.xml", "texts.xml", "fallbacks.xml"};

// Keeps each node on one line. The backslash is doubled so that a typed \n stays distinct from a
// real line break.
std::string esc(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::string str(const xmlChar *s) { return s == nullptr ? "" : reinterpret_cast<const char *>(s); }

// A node without a namespace gets empty braces, as in {}leaf.
std::string qname(xmlNsPtr ns, const xmlChar *name) {
    return "{" + (ns != nullptr ? str(ns->href) : "") + "}" + str(name);
}

// The oracle's picture of the tree.
void walk(xmlNodePtr parent, std::string &out) {
    // Adjacent texts are joined, since included text and the text around it may be separate nodes:
    // the whole content of t in texts.xml becomes one T line.
    std::string text;
    // Kept apart from the string so that a run holding only empty text nodes still gives a T line.
    bool inText = false;
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            text += str(c->content);
            inText = true;
            continue;
        }
        // The run has to be written before the node that ends it, to keep document order.
        if (inText) {
            out += "T " + esc(text) + "\n";
            text.clear();
            inText = false;
        }
        if (c->type == XML_ELEMENT_NODE) {
            std::vector<std::string> attrs;
            for (xmlAttrPtr a = c->properties; a != nullptr; a = a->next) {
                // The value is an allocated copy, freed once it is in the list.
                xmlChar *v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                attrs.push_back(qname(a->ns, a->name) + "=" + esc(str(v)));
                xmlFree(v);
            }
            // Attribute order carries no meaning in XML, so both sides must agree on a sorted one.
            std::sort(attrs.begin(), attrs.end());
            out += "E " + qname(c->ns, c->name);
            for (const std::string &a : attrs) out += " " + a;
            out += "\n";
            walk(c, out);
        } else if (c->type == XML_COMMENT_NODE) {
            out += "C " + esc(str(c->content)) + "\n";
        } else if (c->type == XML_PI_NODE) {
            out += "P " + str(c->name) + " " + esc(str(c->content)) + "\n";
        }
    }
    // Writes a run that reaches the last child, which no following node has ended.
    if (inText) out += "T " + esc(text) + "\n";
}

TEST(XIncludeOracle, ProcessedDocumentsMatchTheJdk) {
    testsupport::ScratchFolder folder("ostrel2-xinclude-oracle");
    ASSERT_FALSE(folder.path().empty());
    for (const File &f : corpus()) testsupport::writeFile(folder.file(f.name), f.data);
    std::string input;
    for (const char *name : kProcessed) input += folder.file(name) + "\n";
    peertest::JavaRun run = peertest::runJava("XIncludeOracle", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;

    std::vector<std::string> expected;
    std::stringstream lines(run.output);
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        // Node lines start with a capital letter and a blank, so none can be taken for this
        // marker.
        if (line == "end") {
            expected.push_back(block);
            block.clear();
        } else {
            block += line + "\n";
        }
    }
    ASSERT_EQ(expected.size(), std::size(kProcessed));
    for (size_t i = 0; i < std::size(kProcessed); i++) {
        SCOPED_TRACE(kProcessed[i]);
        // The word anywhere in a block counts as a failure, so the corpus files must not contain
        // it.
        EXPECT_EQ(expected[i].find("error"), std::string::npos) << expected[i];
        // Read from its path rather than from memory, so that relative hrefs resolve within the
        // folder.
        xmlDocPtr doc = xmlReadFile(folder.file(kProcessed[i]).c_str(), nullptr, 0);
        ASSERT_NE(doc, nullptr);
        // Marker nodes would split the runs of text, and base fix-up would add xml:base attributes
        // that the oracle does not have.
        int ret = xmlXIncludeProcessFlags(doc, XML_PARSE_NOXINCNODE | XML_PARSE_NOBASEFIX);
        // The result counts the substitutions; 0 would mean that no include was found, and each of
        // these documents has some.
        EXPECT_GT(ret, 0);
        std::string ours;
        // A document shares its leading fields with a node, so walk can start from its children.
        walk(reinterpret_cast<xmlNodePtr>(doc), ours);
        EXPECT_EQ(ours, expected[i]);
        xmlFreeDoc(doc);
    }
}

}  // namespace
