// Node-set sorts into document order: sets of 10^3 to 10^6 nodes of a
// parsed generated document, shuffled or nearly sorted, with and without
// element numbering; and merges of two such sets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/xpath.h>
#include <ostrel2/xpathinternals.h>

#include "bench/sax_document.h"

namespace {

// Preorder walk: a node, then its attributes, then its children, which is document order, so the
// vectors filled here serve as the sorted reference for the rest. Siblings are handled by the loop
// and only children by recursion, so stack depth follows the nesting of elements and not their
// number.
void collect(xmlNodePtr node, std::vector<xmlNodePtr> &out) {
    for (; node != nullptr; node = node->next) {
        out.push_back(node);
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
                out.push_back(reinterpret_cast<xmlNodePtr>(a));
            collect(node->children, out);
        }
    }
}

// One parsed document with at least 10^6 nodes, numbered and not.
struct Corpus {
    // Both trees come from the same text, so an index means the same place in plainNodes and
    // numberedNodes. The vectors borrow their pointers from the trees, which therefore have to
    // stay allocated as long as the benchmarks run.
    xmlDocPtr plain = nullptr;
    xmlDocPtr numbered = nullptr;
    std::vector<xmlNodePtr> plainNodes, numberedNodes;
    Corpus() {
        std::string text = benchdoc::makeDocument(24u << 20);
        plain = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
        numbered =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
        // Only this copy is numbered; plain stays as parsed, so the sort can be measured without
        // the numbering.
        xmlXPathOrderDocElems(numbered);
        collect(plain->children, plainNodes);
        collect(numbered->children, numberedNodes);
    }
};

// Built on the first call and shared by later benchmarks. Both callers fetch it ahead of their
// timed loops, which keeps the two parses out of the figures.
Corpus &corpus() {
    static Corpus c;
    return c;
}

// The first n nodes in document order, spread evenly over the document.
std::vector<xmlNodePtr> pick(const std::vector<xmlNodePtr> &all, size_t n) {
    std::vector<xmlNodePtr> out;
    out.reserve(n);
    // Needs n above zero. With 2,500,000 nodes and n = 1,000,000 the step is 2, and picking stops
    // at index 1,999,998.
    size_t step = all.size() / n;
    // A step of 0 would push the first node n times; with 1, a short list is returned whole.
    if (step == 0) step = 1;
    for (size_t i = 0; i < all.size() && out.size() < n; i += step) out.push_back(all[i]);
    return out;
}

enum Shape { kRandom = 0, kNearlySorted = 1 };

std::vector<xmlNodePtr> shaped(std::vector<xmlNodePtr> v, int shape) {
    // The fixed seed gives the plain and the numbered run of one size the same permutation.
    std::mt19937 rng(42);
    if (shape == kRandom) {
        std::shuffle(v.begin(), v.end(), rng);
    } else {
        // One swap of neighbours per hundred nodes.
        for (size_t k = 0; k + 1 < v.size(); k += 100) {
            // The loop condition ensures at least two elements, so the modulus is not zero and i +
            // 1 stays in range.
            size_t i = rng() % (v.size() - 1);
            std::swap(v[i], v[i + 1]);
        }
    }
    return v;
}

void BM_Sort(benchmark::State &state) {
    size_t n = static_cast<size_t>(state.range(0));
    int shape = static_cast<int>(state.range(1));
    bool numbered = state.range(2) != 0;
    const auto &all = numbered ? corpus().numberedNodes : corpus().plainNodes;
    // pick would return fewer than n nodes here, while the item count below assumes n.
    if (all.size() < n) {
        state.SkipWithError("document too small");
        return;
    }
    std::vector<xmlNodePtr> input = shaped(pick(all, n), shape);
    std::vector<xmlNodePtr> work(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so the unsorted order is restored before each round; otherwise
        // later rounds would sort sorted input.
        work = input;
        state.ResumeTiming();
        ostrel_domnode_tim_sort(work.data(), work.size());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.SetLabel(std::string(shape == kRandom ? "random" : "nearly-sorted") +
                   (numbered ? ", numbered" : ", plain"));
}

xmlNodeSetPtr setOf(const std::vector<xmlNodePtr> &v) {
    xmlNodeSetPtr s = xmlXPathNodeSetCreate(nullptr);
    for (xmlNodePtr n : v) xmlXPathNodeSetAddUnique(s, n);
    return s;
}

// Two interleaved halves of n nodes merged into a copy of the first.
void BM_Merge(benchmark::State &state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<xmlNodePtr> nodes = pick(corpus().numberedNodes, n);
    std::vector<xmlNodePtr> even, odd;
    for (size_t i = 0; i < nodes.size(); i++) (i % 2 ? odd : even).push_back(nodes[i]);
    // Half of the second set repeats members of the first.
    for (size_t i = 0; i < even.size(); i += 2) odd.push_back(even[i]);
    // For n = 1000, a gets 500 nodes and b 750, of which 250 are also in a.
    xmlNodeSetPtr a = setOf(even), b = setOf(odd);
    for (auto _ : state) {
        // Starting from null leaves a untouched for the next round; only the merged set is freed
        // inside the loop.
        xmlNodeSetPtr merged = xmlXPathNodeSetMerge(nullptr, a);
        merged = xmlXPathNodeSetMerge(merged, b);
        benchmark::DoNotOptimize(merged->count);
        xmlXPathFreeNodeSet(merged);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(a->count + b->count));
    xmlXPathFreeNodeSet(a);
    xmlXPathFreeNodeSet(b);
}

// The argument order must match the range(0), range(1) and range(2) reads in BM_Sort. It yields 4
// * 2 * 2 = 16 runs.
void sortArgs(benchmark::internal::Benchmark *b) {
    for (int64_t n : {1000, 10000, 100000, 1000000})
        for (int64_t shape : {kRandom, kNearlySorted})
            for (int64_t numbered : {0, 1}) b->Args({n, shape, numbered});
}

BENCHMARK(BM_Sort)->Apply(sortArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
