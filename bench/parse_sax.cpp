// Namespace-aware SAX parsing of a generated document of about 20 MB, with
// an empty handler and with a counting handler, in MB/s; expat parses the
// same bytes with equivalent handlers in the same iterations (interleaved)
// and the ratio ours/expat (whole parse, context set-up included) is
// reported as a counter, beside the user-space instructions per MB of
// each. Each timed run settles the allocator (bench/contender.h).
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/contender.h"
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
    benchrun::Contender ours, expat;
    double setup = 0;
    for (auto _ : state) {
        Counts c1;
        ours.start();
        if (!parseOurs(doc, counting, c1, setup)) state.SkipWithError("not well-formed");
        ours.stop();
#ifdef OSTREL2_HAVE_EXPAT
        Counts c2;
        expat.start();
        if (!parseExpat(doc, counting, c2)) state.SkipWithError("expat: not well-formed");
        expat.stop();
        if (counting && (c1.elements != c2.elements || c1.attributes != c2.attributes))
            state.SkipWithError("the two parsers saw different documents");
#endif
        benchmark::DoNotOptimize(c1);
    }
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    const double parses = static_cast<double>(ours.runs());
    state.counters["doc_MB"] = mb;
    ours.report(state, "ours", static_cast<double>(doc.size()));
    // Without making and freeing the context: the grammar alone.
    state.counters["ours_parse_MB/s"] =
        ours.seconds() > setup ? mb * parses / (ours.seconds() - setup) : 0;
#ifdef OSTREL2_HAVE_EXPAT
    expat.report(state, "expat", static_cast<double>(doc.size()));
    state.counters["ratio"] = ours.seconds() > 0 ? expat.seconds() / ours.seconds() : 0;
    benchrun::reportCountRatios(state, ours, expat);
#endif
}

void BM_SaxNsEmptyHandler(benchmark::State &state) { runInterleaved(state, false); }
void BM_SaxNsCountingHandler(benchmark::State &state) { runInterleaved(state, true); }

BENCHMARK(BM_SaxNsEmptyHandler)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SaxNsCountingHandler)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
