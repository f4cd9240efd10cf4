// The push parser on the 20 MB document of the SAX benchmarks, handed over
// in chunks of 4 KB and of 64 KB, beside the pull parse of the same bytes in
// the same iterations (interleaved), with the same counting handler. The
// ratio pull time / push time is reported (1.0: as fast; the goal is at
// least 0.9), with the throughput of each.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <chrono>
#include <string>

#include "bench/sax_counts.h"
#include "bench/sax_document.h"

namespace {

using benchsax::Counts;
using benchsax::countingHandler;

bool pull(const std::string &doc, Counts &counts) {
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    if (ctxt == nullptr) return false;
    *ctxt->sax = countingHandler();
    ctxt->userData = &counts;
    int ret = xmlParseDocument(ctxt);
    xmlFreeParserCtxt(ctxt);
    return ret == 0;
}

bool push(const std::string &doc, size_t chunk, Counts &counts) {
    xmlSAXHandler h = countingHandler();
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(&h, &counts, nullptr, 0, nullptr);
    if (ctxt == nullptr) return false;
    int ret = 0;
    for (size_t pos = 0; pos < doc.size() && ret == 0; pos += chunk) {
        size_t n = doc.size() - pos < chunk ? doc.size() - pos : chunk;
        ret = xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(n), 0);
    }
    if (ret == 0) ret = xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeParserCtxt(ctxt);
    return ret == 0;
}

void BM_PushBesidePull(benchmark::State &state) {
    const std::string &doc = benchdoc::saxDocument();
    const size_t chunk = static_cast<size_t>(state.range(0));
    xmlInitParser();
    double pullTime = 0, pushTime = 0;
    long parses = 0;
    for (auto _ : state) {
        Counts a, b;
        auto t0 = std::chrono::steady_clock::now();
        if (!pull(doc, a)) state.SkipWithError("pull: not well-formed");
        auto t1 = std::chrono::steady_clock::now();
        if (!push(doc, chunk, b)) state.SkipWithError("push: not well-formed");
        auto t2 = std::chrono::steady_clock::now();
        pullTime += std::chrono::duration<double>(t1 - t0).count();
        pushTime += std::chrono::duration<double>(t2 - t1).count();
        if (a.elements != b.elements || a.textBytes != b.textBytes)
            state.SkipWithError("the two parses saw different documents");
        parses++;
        benchmark::DoNotOptimize(b);
    }
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    state.counters["doc_MB"] = mb;
    state.counters["pull_MB/s"] = pullTime > 0 ? mb * static_cast<double>(parses) / pullTime : 0;
    state.counters["push_MB/s"] = pushTime > 0 ? mb * static_cast<double>(parses) / pushTime : 0;
    state.counters["ratio"] = pushTime > 0 ? pullTime / pushTime : 0;
}

BENCHMARK(BM_PushBesidePull)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
