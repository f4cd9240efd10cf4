// Tree building from a generated document of about 20 MB: xmlReadMemory
// into our tree beside pugixml parsing the same bytes into its DOM, and
// beside our own SAX2 parse of the same bytes with an empty handler (what
// the tree costs on top of the parse), in the same iterations
// (interleaved). Each timed run parses, frees the tree and settles the
// allocator (bench/contender.h). Reports MB/s of each, the user-space
// instructions and allocations per MB, the peak bytes held per input byte
// while parsing (the input copy and the tree, measured through each
// library's allocator hooks) and held by the finished tree, the ratios
// ours/pugixml, the tree's time over the SAX2 parse's and the minor page
// faults of each timed run.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/contender.h"

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// ---- the document ------------------------------------------------------------

// Deterministic: an order book of a made-up shop, with namespaces,
// attributes, mixed content, character and entity references, CDATA,
// comments, processing instructions and non-ASCII text.
std::string makeOrders(size_t target) {
    static const char *const items[] = {
        "kettle",          "teapot",       "caf\xC3\xA9tière", "m\xC3\xBC" "sli",
        "\xE7\x8C\xAB",    "smørbrød",     "crème brûlée",     "\xD0\xB1\xD0\xBE\xD1\x80\xD1\x89",
        "espresso cup",    "saucer",       "\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB9", "tray"};
    std::string doc;
    doc.reserve(target + 8192);
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?stylesheet href=\"orders.css\"?>\n";
    doc += "<o:orders xmlns:o=\"urn:example:orders\" xmlns=\"urn:example:shop\" "
           "xmlns:pay=\"urn:example:payment\" generated=\"2026-12-26\">\n";
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state](unsigned n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned>(state % n);
    };
    for (unsigned i = 0; doc.size() < target; ++i) {
        doc += "  <o:order number=\"" + std::to_string(100000 + i) + "\" o:status=\"" +
               (next(3) == 0 ? "open" : "shipped") + "\">\n";
        doc += "    <customer ref=\"c" + std::to_string(next(5000)) +
               "\">Customer &amp; Sons No. " + std::to_string(next(900)) + "</customer>\n";
        const unsigned lines = 1 + next(4);
        for (unsigned l = 0; l < lines; ++l) {
            doc += "    <line qty=\"" + std::to_string(1 + next(9)) + "\" sku=\"S-" +
                   std::to_string(next(100000)) + "\"><name>";
            doc += items[next(12)];
            doc += "</name><price pay:currency=\"EUR\">" + std::to_string(next(200)) + "." +
                   std::to_string(10 + next(90)) + "</price></line>\n";
        }
        doc += "    <note>Deliver to the <b>back</b> door &#x2192; ring twice; &lt;fragile&gt; "
               "items ";
        doc += items[next(12)];
        doc += ".</note>\n";
        if (i % 5 == 0) doc += "    <raw><![CDATA[<scan id=\"" + std::to_string(i) + "\"/> & co]]></raw>\n";
        if (i % 7 == 0) doc += "    <!-- checked by desk " + std::to_string(next(12)) + " -->\n";
        doc += "  </o:order>\n";
    }
    doc += "</o:orders>\n";
    return doc;
}

const std::string &document() {
    static const std::string doc = makeOrders(20u << 20);
    return doc;
}

// ---- memory accounting ---------------------------------------------------------

// Bytes held and their peak, counted at the allocator hooks of each library.
struct Meter {
    std::atomic<long long> held{0};
    std::atomic<long long> peak{0};
    void add(void *p) {
        if (p == nullptr) return;
        long long now = held += static_cast<long long>(malloc_usable_size(p));
        long long seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void remove(void *p) {
        if (p != nullptr) held -= static_cast<long long>(malloc_usable_size(p));
    }
    void startPeak() { peak = held.load(); }
};

Meter oursMeter;

void *oursMalloc(size_t n) {
    void *p = std::malloc(n);
    oursMeter.add(p);
    return p;
}
void *oursRealloc(void *p, size_t n) {
    oursMeter.remove(p);
    void *q = std::realloc(p, n);
    // A failed realloc keeps the old block.
    oursMeter.add(q != nullptr ? q : (n != 0 ? p : nullptr));
    return q;
}
void oursFree(void *p) {
    oursMeter.remove(p);
    std::free(p);
}
char *oursStrdup(const char *s) {
    size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(oursMalloc(n));
    if (p != nullptr) std::memcpy(p, s, n);
    return p;
}

void installOurHooks() {
    static bool done = false;
    if (done) return;
    done = true;
    xmlGcMemSetup(oursFree, oursMalloc, oursMalloc, oursRealloc, oursStrdup);
    xmlInitParser();
}

#ifdef OSTREL2_HAVE_PUGIXML
Meter pugiMeter;
void *pugiAllocate(size_t n) {
    void *p = std::malloc(n);
    pugiMeter.add(p);
    return p;
}
void pugiDeallocate(void *p) {
    pugiMeter.remove(p);
    std::free(p);
}
#endif

// ---- page faults ---------------------------------------------------------------

// Minor page faults of the process so far: fresh memory costs the kernel a
// fault per page touched, which for a large tree is a good part of its
// time (and tells a change of the memory's layout from one of the code).
long long minorFaults() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_minflt;
}

// ---- the benchmark -------------------------------------------------------------

void BM_TreeFromMemory(benchmark::State &state) {
    const std::string &doc = document();
    installOurHooks();
#ifdef OSTREL2_HAVE_PUGIXML
    pugi::set_memory_management_functions(pugiAllocate, pugiDeallocate);
#endif
    benchrun::Contender ours, pugi, sax;
    xmlSAXHandler empty;
    std::memset(&empty, 0, sizeof(empty));
    empty.initialized = XML_SAX2_MAGIC;
    long long oursPeak = 0, pugiPeak = 0, oursTree = 0, pugiTree = 0;
    long long oursFaults = 0, saxFaults = 0, pugiFaults = 0;
    for (auto _ : state) {
        // Each timed run parses, frees the tree and settles the allocator.
        oursMeter.startPeak();
        const long long before = oursMeter.held.load();
        long long faults0 = minorFaults();
        ours.start();
        xmlDoc *tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "orders.xml",
                                     nullptr, 0);
        if (tree == nullptr) {
            state.SkipWithError("not well-formed");
            break;
        }
        oursPeak = std::max(oursPeak, oursMeter.peak.load() - before);
        oursTree = oursMeter.held.load() - before;
        benchmark::DoNotOptimize(tree->children);
        xmlFreeDoc(tree);
        ours.stop();
        oursFaults += minorFaults() - faults0;

        // The same bytes through the namespace-aware SAX2 parser alone.
        faults0 = minorFaults();
        sax.start();
        {
            xmlParserCtxt *ctxt =
                xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
            if (ctxt == nullptr) {
                state.SkipWithError("no parser context");
                break;
            }
            *ctxt->sax = empty;
            xmlParseDocument(ctxt);
            xmlFreeParserCtxt(ctxt);
        }
        sax.stop();
        saxFaults += minorFaults() - faults0;

#ifdef OSTREL2_HAVE_PUGIXML
        {
            pugiMeter.startPeak();
            const long long pbefore = pugiMeter.held.load();
            faults0 = minorFaults();
            pugi.start();
            {
                pugi::xml_document pdoc;
                pugi::xml_parse_result res = pdoc.load_buffer(doc.data(), doc.size());
                if (!res) {
                    state.SkipWithError("pugixml: not well-formed");
                    break;
                }
                pugiPeak = std::max(pugiPeak, pugiMeter.peak.load() - pbefore);
                pugiTree = pugiMeter.held.load() - pbefore;
                benchmark::DoNotOptimize(pdoc.first_child());
            }
            pugi.stop();
            pugiFaults += minorFaults() - faults0;
        }
#endif
    }
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    const double bytes = static_cast<double>(doc.size());
    state.counters["doc_MB"] = mb;
    // Parse and free: MB/s, allocations and (where counted) user-space
    // instructions per MB.
    ours.report(state, "ours", bytes);
    state.counters["ours_peak_B/B"] = static_cast<double>(oursPeak) / bytes;
    // What the finished tree alone holds, the parser's buffers gone.
    state.counters["ours_tree_B/B"] = static_cast<double>(oursTree) / bytes;
    // The tree's time over the SAX2 parse of the same bytes (goal at most
    // 1.5).
    // Minor page faults per timed run.
    if (ours.runs() > 0) state.counters["ours_faults/run"] = static_cast<double>(oursFaults) / ours.runs();
    sax.report(state, "sax2", bytes);
    if (sax.runs() > 0) state.counters["sax2_faults/run"] = static_cast<double>(saxFaults) / sax.runs();
    state.counters["tree_over_sax2"] =
        sax.seconds() > 0 && ours.runs() > 0 && sax.runs() > 0
            ? (ours.seconds() / static_cast<double>(ours.runs())) /
                  (sax.seconds() / static_cast<double>(sax.runs()))
            : 0;
#ifdef OSTREL2_HAVE_PUGIXML
    pugi.report(state, "pugixml", bytes);
    state.counters["pugixml_peak_B/B"] = static_cast<double>(pugiPeak) / bytes;
    state.counters["pugixml_tree_B/B"] = static_cast<double>(pugiTree) / bytes;
    if (pugi.runs() > 0)
        state.counters["pugixml_faults/run"] = static_cast<double>(pugiFaults) / pugi.runs();
    // Throughput ratio (goal at least 0.75) and memory ratio (goal at most 3).
    state.counters["speed_ratio"] = ours.seconds() > 0 && pugi.runs() > 0
                                        ? (pugi.seconds() / static_cast<double>(pugi.runs())) /
                                              (ours.seconds() / static_cast<double>(ours.runs()))
                                        : 0;
    benchrun::reportCountRatios(state, ours, pugi);
    state.counters["memory_ratio"] =
        pugiPeak > 0 ? static_cast<double>(oursPeak) / static_cast<double>(pugiPeak) : 0;
#endif
}

BENCHMARK(BM_TreeFromMemory)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
