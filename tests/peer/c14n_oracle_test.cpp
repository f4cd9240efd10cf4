// Canonical XML against the JDK's javax.xml.crypto transforms: every
// document of tests/peer/c14n/, whole and as the subtree of each of its
// elements, in Canonical XML 1.0, exclusive 1.0 (without and with the
// inclusive prefixes "#default" and "p") and 1.1, with and without
// comments, gives the same bytes, apart from the cases listed with a
// reason in tests/peer/c14n/differences.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "peer/java_runner.h"

namespace {

// Checks the library's canonical XML output byte for byte against a Java run over the same corpus.
// The test reads and sorts the .xml files, sends them all to one Java run, and stores each
// returned line under a "file variant target" key. It then parses each document itself,
// canonicalizes every target in every variant and looks up the same key. Target 0 is the whole
// document and target t is the t-th element in document order, so both sides must number elements
// alike. The listed differences are checked in both directions.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

std::filesystem::path corpusDir() {
    return std::filesystem::path(OSTREL2_SOURCE_DIR) / "tests" / "peer" / "c14n";
}

// Binary mode keeps CR LF pairs intact, so the byte count sent to the oracle and the parsed text
// match the file.
std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: byte 0xC3 gives indexes 12 and 3, "c3", where a negative char
    // would index outside the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string &h) {
    std::string out;
    // Takes whole pairs of digits. std::stoi throws on text that is not hex, so ERR lines must not
    // be passed here.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// The variants in the oracle's numbering.
struct Variant {
    int mode;
    int comments;
    bool prefixes;
};
// The position in this array is the variant number used in the keys and in differences.txt, so
// reordering it breaks both. Variant 5, for example, is {1, 1, true}: exclusive, with comments and
// the prefix list.
const Variant kVariants[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, false},
                             {1, 0, true},  {1, 1, true},  {2, 0, false}, {2, 1, false}};

void elementsOf(xmlNodePtr n, std::vector<xmlNodePtr> &out) {
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // Pushed before its descendants, which gives document order: <r><a><b/></a><c/></r> yields
        // r, a, b, c as targets 1 to 4.
        out.push_back(n);
        elementsOf(n->children, out);
    }
}

std::string canonical(xmlDocPtr doc, xmlNodePtr element, const Variant &v) {
    xmlNodeSetPtr set = nullptr;
    xmlXPathObjectPtr sel = nullptr;
    xmlXPathContextPtr ctxt = nullptr;
    // With no element the set stays null, which selects the whole document.
    if (element != nullptr) {
        ctxt = xmlXPathNewContext(doc);
        // Attributes and namespace nodes are named explicitly because node() on the descendant
        // axis does not reach them, and canonicalization writes only what is in the set.
        sel = xmlXPathNodeEval(element,
                               X("descendant-or-self::node() | .//@* | .//namespace::*"), ctxt);
        if (sel == nullptr || sel->nodeSet == nullptr) {
            xmlXPathFreeObject(sel);
            xmlXPathFreeContext(ctxt);
            return "(selection failed)";
        }
        // The set still belongs to sel, so sel may be freed only after the dump.
        set = sel->nodeSet;
    }
    xmlChar defaultPrefix[] = "#default";
    xmlChar p[] = "p";
    xmlChar *prefixes[] = {defaultPrefix, p, nullptr};
    xmlChar *out = nullptr;
    int len = xmlC14NDocDumpMemory(doc, set, v.mode, v.prefixes ? prefixes : nullptr, v.comments,
                                   &out);
    std::string result = len < 0 ? "(failed)" : std::string(reinterpret_cast<char *>(out), len);
    xmlFree(out);
    xmlXPathFreeObject(sel);
    xmlXPathFreeContext(ctxt);
    return result;
}

// "file variant target" keys of the listed differences.
std::set<std::string> listedDifferences() {
    std::set<std::string> keys;
    std::istringstream in(readFile(corpusDir() / "differences.txt"));
    std::string line;
    while (std::getline(in, line)) {
        // Skips blank lines and those that start with '#' or a space, which leaves room for free
        // text. On the other lines, words after the third are ignored.
        if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
        std::istringstream words(line);
        std::string file, variant, target;
        if (words >> file >> variant >> target) keys.insert(file + " " + variant + " " + target);
    }
    return keys;
}

TEST(C14NOracle, AgreesWithTheJdk) {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(corpusDir()))
        if (entry.path().extension() == ".xml") files.push_back(entry.path());
    // Directory order is unspecified, and the oracle refers to documents by their index in this
    // list.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::string input;
    std::vector<std::string> texts;
    for (const auto &f : files) {
        texts.push_back(readFile(f));
        // Each document is framed by its byte count and a newline, with nothing after it: "<a/>"
        // is sent as "4\n<a/>".
        input += std::to_string(texts.back().size()) + "\n" + texts.back();
    }
    peertest::JavaRun run = peertest::runJava("C14NOracle", input);
    if (run.skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.status, 0) << run.reason;

    std::map<std::string, std::string> oracle;  // "file variant target" -> hex or ERR ...
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int docIndex, variant, target;
        std::string rest;
        words >> docIndex >> variant >> target;
        // Takes the rest of the line with its spaces, so an error message stays whole.
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        // The cast turns a negative index into a huge one, so this one check covers both ends
        // before files is indexed.
        ASSERT_LT(static_cast<size_t>(docIndex), files.size()) << line;
        oracle[files[docIndex].filename().string() + " " + std::to_string(variant) + " " +
               std::to_string(target)] = rest;
    }

    const std::set<std::string> listed = listedDifferences();
    std::set<std::string> differing;
    size_t compared = 0;
    for (size_t i = 0; i < files.size(); i++) {
        const std::string name = files[i].filename().string();
        xmlDocPtr doc = xmlReadMemory(texts[i].data(), static_cast<int>(texts[i].size()),
                                      name.c_str(), nullptr, XML_PARSE_NOENT);
        ASSERT_NE(doc, nullptr) << name;
        std::vector<xmlNodePtr> elements;
        elementsOf(doc->children, elements);
        for (int v = 0; v < 8; v++) {
            for (size_t t = 0; t <= elements.size(); t++) {
                std::string key = name + " " + std::to_string(v) + " " + std::to_string(t);
                auto it = oracle.find(key);
                if (it == oracle.end()) {
                    ADD_FAILURE() << "no oracle line for " << key;
                    continue;
                }
                std::string ours = canonical(doc, t == 0 ? nullptr : elements[t - 1], kVariants[v]);
                compared++;
                // An ERR line can't equal a string of hex digits, so a target the oracle rejects
                // counts as differing.
                bool same = it->second == hex(ours);
                if (same) continue;
                differing.insert(key);
                if (listed.count(key)) continue;
                ADD_FAILURE() << key << "\n ours: " << ours << "\n jdk:  "
                              << (it->second.rfind("ERR", 0) == 0 ? it->second : unhex(it->second));
            }
        }
        xmlFreeDoc(doc);
    }
    // A listed difference that is gone is taken off the list.
    for (const std::string &key : listed)
        EXPECT_TRUE(differing.count(key)) << "listed but agrees now: " << key;
    // Guards against a run that passes because little was compared. A file with 4 elements adds 8
    // * 5 = 40 comparisons.
    EXPECT_GT(compared, 300u);
}

}  // namespace
