// XPath evaluation of typical queries over a parsed generated document of
// about 20 MB, each query compiled once and evaluated repeatedly. pugixml,
// when present, runs the same queries on its own tree of the same bytes in
// the same run, the two sides interleaved round by round; reported per
// query in evaluations per second with the ratio (ours / pugixml, above 1
// means faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <ostrel2/ostrel2.h>

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// The benchmark argument indexes this array, so DenseRange at the registration must change along
// with the number of entries.
const char *const kQueries[] = {
    "//item[@id='i500']",    "count(//x:keyword)",
    "//item[price > 50]/name", "sum(//item/@price)",
    "//text()[contains(., 'caf')]", "(//item)[last()]",
};

const std::string &documentText() {
    static const std::string text = [] {
        std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<catalog xmlns:x='urn:x'>\n";
        unsigned long long state = 0x9E3779B97F4A7C15ull;
        auto next = [&](unsigned n) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Unsigned overflow wraps, which the generator relies on. The shift discards the low
            // bits, whose periods are short in a generator of this kind, and leaves 31 bits for
            // the modulo.
            return static_cast<unsigned>((state >> 33) % n);
        };
        static const char *const kWords[] = {"coffee", "caf\xc3\xa9", "tea", "book", "lamp",
                                             "chair", "table", "pen"};
        // The size is checked before each item, so the text ends with a whole item and runs
        // slightly past 20 MiB. The running number makes every id unique, so the id query has a
        // single match.
        for (int i = 0; s.size() < 20u * 1024 * 1024; i++) {
            // Drawn once and written twice, so the price attribute and the price child agree;
            // values run from 0 to 99, and about half the items pass the price > 50 predicate.
            unsigned price = next(100);
            std::string id = "i" + std::to_string(i);
            s += " <item id='" + id + "' price='" + std::to_string(price) + "'>\n";
            s += "  <name>Item " + std::to_string(i) + " " + kWords[next(8)] + "</name>\n";
            s += "  <price>" + std::to_string(price) + "</price>\n";
            s += "  <x:keyword>" + std::string(kWords[next(8)]) + "</x:keyword>\n";
            s += "  <desc>A " + std::string(kWords[next(8)]) + " and a " + kWords[next(8)] +
                 " for the " + kWords[next(8)] + ".</desc>\n";
            s += " </item>\n";
        }
        s += "</catalog>\n";
        return s;
    }();
    return text;
}

using Clock = std::chrono::steady_clock;

struct Ours {
    xmlDocPtr doc = nullptr;
    xmlXPathContextPtr ctxt = nullptr;
    Ours() {
        const std::string &t = documentText();
        // XML_PARSE_HUGE lifts the parser's built-in size limits for this large input.
        doc = xmlReadMemory(t.data(), static_cast<int>(t.size()), "bench.xml", nullptr,
                            XML_PARSE_HUGE);
        if (doc == nullptr) std::abort();
        ctxt = xmlXPathNewContext(doc);
        // Prefixes in a query are resolved through the context, not through the document's own
        // declarations, so //x:keyword needs this binding.
        xmlXPathRegisterNs(ctxt, reinterpret_cast<const xmlChar *>("x"),
                           reinterpret_cast<const xmlChar *>("urn:x"));
        // Turns on the context's cache of XPath objects, with -1 asking for the default limit, so
        // that evaluations can reuse objects.
        xmlXPathContextSetCache(ctxt, 1, -1, 0);
    }
};

// Parsed at the first call and shared by all queries; XPathEval calls it ahead of its loop, so
// parsing is not timed.
Ours &ours() {
    static Ours o;
    return o;
}

#ifdef OSTREL2_HAVE_PUGIXML
pugi::xml_document &pugiDoc() {
    static pugi::xml_document *d = [] {
        auto *doc = new pugi::xml_document;
        const std::string &t = documentText();
        // A failed load ends the run, as queries over an incomplete tree would give meaningless
        // times.
        if (!doc->load_buffer(t.data(), t.size())) std::abort();
        return doc;
    }();
    return *d;
}
#endif

void XPathEval(benchmark::State &state) {
    const char *query = kQueries[state.range(0)];
    state.SetLabel(query);
    Ours &o = ours();
    xmlXPathCompExprPtr comp =
        xmlXPathCtxtCompile(o.ctxt, reinterpret_cast<const xmlChar *>(query));
    if (comp == nullptr) std::abort();
#ifdef OSTREL2_HAVE_PUGIXML
    pugi::xml_document &pd = pugiDoc();
    // pugixml matches x:keyword as a plain qualified name, so this side needs no namespace
    // binding.
    pugi::xpath_query pq(query);
#endif
    double oursTime = 0, peerTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        xmlXPathObjectPtr res = xmlXPathCompiledEval(comp, o.ctxt);
        if (res == nullptr) std::abort();
        benchmark::DoNotOptimize(res->nodeSet);
        // Releasing the result belongs to the timed span; on the other side the node set is
        // likewise destroyed before its clock is read.
        xmlXPathFreeObject(res);
        double t = std::chrono::duration<double>(Clock::now() - start).count();
        oursTime += t;
        // Only our time is given to the framework, so the pugixml half of the round doesn't affect
        // the reported iteration time.
        state.SetIterationTime(t);
#ifdef OSTREL2_HAVE_PUGIXML
        start = Clock::now();
        // The evaluation call has to fit the query's type: count() and sum() give numbers, the
        // path queries node sets.
        switch (pq.return_type()) {
        case pugi::xpath_type_node_set: {
            pugi::xpath_node_set set = pq.evaluate_node_set(pd);
            benchmark::DoNotOptimize(set.size());
            break;
        }
        case pugi::xpath_type_number: benchmark::DoNotOptimize(pq.evaluate_number(pd)); break;
        case pugi::xpath_type_boolean: benchmark::DoNotOptimize(pq.evaluate_boolean(pd)); break;
        default: benchmark::DoNotOptimize(pq.evaluate_string(pd)); break;
        }
        peerTime += std::chrono::duration<double>(Clock::now() - start).count();
#endif
    }
    xmlXPathFreeCompExpr(comp);
    double n = static_cast<double>(state.iterations());
    state.counters["ours_eval_per_s"] = n / oursTime;
#ifdef OSTREL2_HAVE_PUGIXML
    state.counters["pugixml_eval_per_s"] = n / peerTime;
    // Both sides ran the same number of evaluations, so the times alone give the ratio: 6 s
    // against 2 s is 3.
    state.counters["ratio"] = peerTime / oursTime;
#endif
}

BENCHMARK(XPathEval)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
