// Patterns: compilation in every mode, tree matching of every element and
// attribute of a small document, and the same document pushed through a
// stream context. In plain mode, for patterns of names, '*', 'prefix:*',
// attribute tests, '/' and '//', both matchers must give the same answer
// on every node.
//
// Input: a mode byte (bit 0: intern in a dictionary, bit 1: no namespace
// table), the pattern up to the first newline, the namespace table up to the
// next newline ("prefix=uri" pairs separated by spaces), then the document.
#include "fuzz_common.h"
#include "pattern_walk.h"

namespace {

bool comparable(const std::string &pattern) {
    return pattern.find('.') == std::string::npos && pattern.find("::") == std::string::npos;
}

int run(const uint8_t *data, size_t size) {
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t mode = in.byte();
    std::string pattern = in.until('\n');
    std::string table = in.until('\n');
    std::string doc = in.rest();

    std::vector<std::string> words;  // uri, prefix, uri, prefix ...
    for (size_t pos = 0; pos < table.size();) {
        size_t end = table.find(' ', pos);
        if (end == std::string::npos) end = table.size();
        std::string pair = table.substr(pos, end - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            words.push_back(pair.substr(eq + 1));
            words.push_back(pair.substr(0, eq));
        }
        pos = end + 1;
    }
    std::vector<const xmlChar *> namespaces;
    for (const std::string &w : words) namespaces.push_back(fuzzutil::X(w));
    namespaces.push_back(nullptr);
    namespaces.push_back(nullptr);
    const xmlChar **ns = (mode & 2) ? nullptr : namespaces.data();

    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr,
                                   XML_PARSE_NONET);
    std::vector<xmlNodePtr> nodes;
    if (tree != nullptr) nodes = patternwalk::nodesInOrder(tree);
    xmlDictPtr dict = (mode & 1) ? xmlDictCreate() : nullptr;

    const int flagsList[] = {0, 1, 2, 4};
    for (int flags : flagsList) {
        xmlPatternPtr pat = xmlPatterncompile(fuzzutil::X(pattern), dict, flags, ns);
        if (pat == nullptr) continue;
        int streamable = xmlPatternStreamable(pat);
        FUZZ_CHECK("pattern", streamable == 0 || streamable == 1);
        int maxDepth = xmlPatternMaxDepth(pat), minDepth = xmlPatternMinDepth(pat);
        FUZZ_CHECK("pattern", (streamable == 1) == (minDepth >= 0));
        FUZZ_CHECK("pattern", maxDepth == -2 || maxDepth >= minDepth);
        if (tree == nullptr) {
            xmlFreePattern(pat);
            continue;
        }
        std::vector<int> byTree = patternwalk::treeResults(pat, nodes);
        for (int r : byTree) FUZZ_CHECK("pattern", r >= -1 && r <= 1);
        xmlStreamCtxtPtr stream = xmlPatternGetStreamCtxt(pat);
        if (stream != nullptr) {
            std::vector<int> byStream = patternwalk::streamResults(stream, tree);
            for (int r : byStream) FUZZ_CHECK("pattern", r >= -1 && r <= 1);
            if (flags == 0 && comparable(pattern) && byStream.size() == byTree.size()) {
                for (size_t i = 0; i < byTree.size(); i++) {
                    if (byTree[i] < 0 || byStream[i] < 0) continue;
                    if (byTree[i] != byStream[i])
                        fuzzutil::note("node %zu: tree %d stream %d\n", i, byTree[i],
                                       byStream[i]);
                    FUZZ_CHECK("pattern", byTree[i] == byStream[i]);
                }
            }
            xmlFreeStreamCtxt(stream);
        }
        xmlFreePattern(pat);
    }
    xmlDictFree(dict);
    xmlFreeDoc(tree);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, run);
}
