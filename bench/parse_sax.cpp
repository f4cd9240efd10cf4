// Namespace-aware SAX parsing of a generated document of about 20 MB, with
// an empty handler and with a counting handler, in MB/s; expat parses the
// same bytes with equivalent handlers in the same iterations (interleaved)
// and the ratio ours/expat (whole parse, context set-up included) is
// reported as a counter.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/sax_counts.h"
#include "bench/sax_document.h"

namespace {

using benchsax::Counts;

// One parse with our library; false when the document was not well-formed.
// setup receives the seconds spent making the context (which copies the
// bytes into its input buffer) and freeing it.
bool parseOurs(const std::string &doc, bool counting, Counts &counts, double &setup) {
    auto t0 = std::chrono::steady_clock::now();
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    setup += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (ctxt == nullptr) return false;
    *ctxt->sax = counting ? benchsax::countingHandler() : benchsax::emptyHandler();
    ctxt->userData = &counts;
    int ret = xmlParseDocument(ctxt);
    auto t1 = std::chrono::steady_clock::now();
    xmlFreeParserCtxt(ctxt);
    setup += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    return ret == 0;
}

#ifdef OSTREL2_HAVE_EXPAT
bool parseExpat(const std::string &doc, bool counting, Counts &counts) {
    XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(p, &counts);
    if (counting) {
        XML_SetElementHandler(p, benchsax::expatStart, benchsax::expatEnd);
        XML_SetCharacterDataHandler(p, benchsax::expatText);
    }
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}
#endif

void runInterleaved(benchmark::State &state, bool counting) {
    const std::string &doc = benchdoc::saxDocument();
    xmlInitParser();
    double ours = 0, expat = 0, setup = 0;
    long parses = 0;
    for (auto _ : state) {
        Counts c1;
        auto t0 = std::chrono::steady_clock::now();
        if (!parseOurs(doc, counting, c1, setup)) state.SkipWithError("not well-formed");
        auto t1 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
#ifdef OSTREL2_HAVE_EXPAT
        Counts c2;
        auto t2 = std::chrono::steady_clock::now();
        if (!parseExpat(doc, counting, c2)) state.SkipWithError("expat: not well-formed");
        auto t3 = std::chrono::steady_clock::now();
        expat += std::chrono::duration<double>(t3 - t2).count();
        if (counting && (c1.elements != c2.elements || c1.attributes != c2.attributes))
            state.SkipWithError("the two parsers saw different documents");
#endif
        parses++;
        benchmark::DoNotOptimize(c1);
    }
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    state.counters["doc_MB"] = mb;
    state.counters["ours_MB/s"] = ours > 0 ? mb * static_cast<double>(parses) / ours : 0;
    // Without making and freeing the context: the grammar alone.
    state.counters["ours_parse_MB/s"] =
        ours > setup ? mb * static_cast<double>(parses) / (ours - setup) : 0;
#ifdef OSTREL2_HAVE_EXPAT
    state.counters["expat_MB/s"] = expat > 0 ? mb * static_cast<double>(parses) / expat : 0;
    state.counters["ratio"] = ours > 0 ? expat / ours : 0;
#endif
}

void BM_SaxNsEmptyHandler(benchmark::State &state) { runInterleaved(state, false); }
void BM_SaxNsCountingHandler(benchmark::State &state) { runInterleaved(state, true); }

BENCHMARK(BM_SaxNsEmptyHandler)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SaxNsCountingHandler)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
