// Pattern matching over a parsed tree of about a million nodes: each
// pattern tried on every element and attribute (xmlPatternMatch), and the
// same tree pushed through a stream context. Reported in nodes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "bench/sax_document.h"
#include "fuzz/pattern_walk.h"

namespace {

// Times compiled patterns against one large document in two ways: asking about each stored node on
// its own, and pushing the whole tree through a reusable stream context. Both benchmarks take a
// pattern index, compile that pattern before the timed loop and share one tree, which is built on
// first use. Items processed are nodes times iterations, so the two rates compare directly.
struct Tree {
    Tree() {
        // About a million elements and attributes.
        std::string text = benchdoc::makeDocument(36u << 20);
        doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
        nodes = patternwalk::nodesInOrder(doc);
    }
    xmlDocPtr doc = nullptr;
    std::vector<xmlNodePtr> nodes;
};

const Tree &tree() {
    static const Tree t;
    return t;
}

const char *const kPatterns[] = {"/a/b", "//c", "a//b", "@id", ".//x|y"};
const xmlChar *kNamespaces[] = {reinterpret_cast<const xmlChar *>("urn:example:catalogue"),
                                reinterpret_cast<const xmlChar *>("cat"), nullptr, nullptr};

// Only index 4, ".//x|y", gets the XML_PATTERN_XSSEL flag; the other four compile with flags 0.
// Reordering kPatterns means changing the index tested here.
xmlPatternPtr compile(int index) {
    int flags = index == 4 ? XML_PATTERN_XSSEL : 0;
    return xmlPatterncompile(reinterpret_cast<const xmlChar *>(kPatterns[index]), nullptr, flags,
                             kNamespaces);
}

void TreeMatch(benchmark::State &state) {
    const Tree &t = tree();
    xmlPatternPtr p = compile(static_cast<int>(state.range(0)));
    state.SetLabel(kPatterns[state.range(0)]);
    for (auto _ : state) {
        int hits = 0;
        // Comparing with 1 keeps a negative error result out of the hit count.
        for (xmlNodePtr n : t.nodes) hits += xmlPatternMatch(p, n) == 1;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(t.nodes.size()));
    xmlFreePattern(p);
}

void StreamMatch(benchmark::State &state) {
    const Tree &t = tree();
    xmlPatternPtr p = compile(static_cast<int>(state.range(0)));
    // One stream context serves all iterations, so its creation is not timed. It comes from the
    // pattern and is freed before it below.
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    state.SetLabel(kPatterns[state.range(0)]);
    for (auto _ : state) {
        std::vector<int> r = patternwalk::streamResults(s, t.doc);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(t.nodes.size()));
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
}

BENCHMARK(TreeMatch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamMatch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
