// One start tag with very many attributes: 10^3, 10^4 and 10^5 distinct
// attributes, parsed through the namespace-aware handler (plain names, and
// prefixed names each bound to its own namespace declared on the parent),
// and through the older handler (XML_PARSE_SAX1). The time per attribute,
// reported as a counter, stays flat when the start-tag checks are linear
// and grows with the count when they are quadratic. expat parses the same
// bytes in the same iterations, interleaved, and the ratio ours/expat is
// reported.
//
// The tree shape builds a tree (xmlReadMemory, the default handler) from
// one tag that declares as many namespaces as it carries attributes, each
// attribute in its own namespace: the builder's namespace lookups are then
// linear or quadratic in the count. It runs through the namespace-aware
// element callbacks and through the older ones (XML_PARSE_SAX1). pugixml,
// the tree peer, parses the same bytes (without namespaces) in the same
// iterations.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <chrono>
#include <string>

#include "bench/contender.h"
#include "bench/sax_counts.h"

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

enum Shape : int64_t { kPlain = 0, kPrefixed = 1, kSax1 = 2, kTree = 3 };

// <r a0="v0" a1="v1" ...>, or a parent declaring xmlns:p0 ... and a child
// carrying p0:a p1:a ..., the local name shared and the namespaces distinct.
std::string makeDocument(Shape shape, int count) {
    std::string doc = "<?xml version=\"1.0\"?>\n";
    if (shape == kPrefixed) {
        doc += "<r";
        for (int i = 0; i < count; i++)
            doc += " xmlns:p" + std::to_string(i) + "=\"urn:example:" + std::to_string(i) + "\"";
        doc += ">\n<c";
        for (int i = 0; i < count; i++) doc += " p" + std::to_string(i) + ":a=\"v\"";
        doc += "/>\n</r>\n";
    } else if (shape == kTree) {
        // <r xmlns:p0="urn:example:0" ... p0:a="v" ...>
        doc += "<r";
        for (int i = 0; i < count; i++)
            doc += " xmlns:p" + std::to_string(i) + "=\"urn:example:" + std::to_string(i) + "\"";
        for (int i = 0; i < count; i++) doc += " p" + std::to_string(i) + ":a=\"v\"";
        doc += "/>\n";
    } else {
        doc += "<r";
        for (int i = 0; i < count; i++)
            doc += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
        doc += "/>\n";
    }
    return doc;
}

using benchsax::Counts;

void countStart(void *ctx, const xmlChar *, const xmlChar **atts) {
    auto *c = static_cast<Counts *>(ctx);
    c->elements++;
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) c->attributes++;
}

bool parseOurs(const std::string &doc, Shape shape, Counts &counts) {
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    if (ctxt == nullptr) return false;
    // The options first: XML_PARSE_SAX1 installs the older default handler,
    // which the counting one then replaces.
    if (shape == kSax1) xmlCtxtUseOptions(ctxt, XML_PARSE_SAX1);
    xmlSAXHandler h = benchsax::emptyHandler();
    if (shape == kSax1) {
        h.initialized = 1;
        h.startElement = countStart;
    } else {
        h.startElementNs = benchsax::countStartNs;
    }
    *ctxt->sax = h;
    ctxt->userData = &counts;
    bool ok = xmlParseDocument(ctxt) == 0 && ctxt->nsWellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

#ifdef OSTREL2_HAVE_EXPAT
bool parseExpat(const std::string &doc, Shape shape, Counts &counts) {
    XML_Parser p = shape == kSax1 ? XML_ParserCreate(nullptr) : XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(p, benchsax::expatStart, benchsax::expatEnd);
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}
#endif

// The counter of each peer's time per attribute; NULL where the peer is
// not built in.
#ifdef OSTREL2_HAVE_EXPAT
constexpr const char *kExpatCounter = "expat_ns/attr";
#else
constexpr const char *kExpatCounter = nullptr;
#endif
#ifdef OSTREL2_HAVE_PUGIXML
constexpr const char *kPugixmlCounter = "pugixml_ns/attr";
#else
constexpr const char *kPugixmlCounter = nullptr;
#endif

// Our time per attribute over all parses and, with a peer, the peer's under
// peerCounter and the ratio peer/ours (time), beside the user-space
// instructions per MB of each and their ratio ours/peer.
void reportPerAttribute(benchmark::State &state, int count, size_t bytes,
                        const benchrun::Contender &ours, const char *peerCounter,
                        const benchrun::Contender &peer) {
    const long parses = state.iterations();
    const double attrs = static_cast<double>(count) * static_cast<double>(parses);
    state.counters["ours_ns/attr"] = attrs > 0 ? ours.seconds() * 1e9 / attrs : 0;
    const double mb = static_cast<double>(bytes) * static_cast<double>(parses) / (1024.0 * 1024.0);
    const bool counted = benchrun::InstructionCounter::instance().available() && mb > 0;
    state.counters["ours_allocs/MB"] = mb > 0 ? static_cast<double>(ours.allocations()) / mb : 0;
    if (counted) state.counters["ours_Minstr/MB"] = static_cast<double>(ours.instructions()) / 1e6 / mb;
    if (peerCounter == nullptr) return;
    state.counters[peerCounter] = attrs > 0 ? peer.seconds() * 1e9 / attrs : 0;
    state.counters["ratio"] = ours.seconds() > 0 ? peer.seconds() / ours.seconds() : 0;
    state.counters["peer_allocs/MB"] = mb > 0 ? static_cast<double>(peer.allocations()) / mb : 0;
    if (counted) state.counters["peer_Minstr/MB"] = static_cast<double>(peer.instructions()) / 1e6 / mb;
    benchrun::reportCountRatios(state, ours, peer);
}

void BM_ManyAttributes(benchmark::State &state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string doc = makeDocument(shape, count);
    xmlInitParser();
    benchrun::Contender ours, expat;
    for (auto _ : state) {
        Counts c1;
        ours.start();
        if (!parseOurs(doc, shape, c1)) state.SkipWithError("not well-formed");
        ours.stop();
        if (c1.attributes != count) state.SkipWithError("attributes lost");
#ifdef OSTREL2_HAVE_EXPAT
        Counts c2;
        expat.start();
        if (!parseExpat(doc, shape, c2)) state.SkipWithError("expat: not well-formed");
        expat.stop();
#endif
        benchmark::DoNotOptimize(c1);
    }
    reportPerAttribute(state, count, doc.size(), ours, kExpatCounter, expat);
}

// Every attribute of the root is in the namespace its own declaration on
// the root binds: a wrong or missing record makes the run an error.
bool treeIsWhole(xmlDoc *doc, int count) {
    xmlNode *root = xmlDocGetRootElement(doc);
    if (root == nullptr) return false;
    xmlNs *decl = root->nsDef;
    int n = 0;
    for (xmlAttr *a = root->properties; a != nullptr; a = a->next, decl = decl->next, n++)
        if (decl == nullptr || a->ns != decl) return false;
    return n == count;
}

void BM_ManyNamespacesTree(benchmark::State &state) {
    const int options = state.range(0) != 0 ? XML_PARSE_SAX1 : 0;
    const int count = static_cast<int>(state.range(1));
    const std::string doc = makeDocument(kTree, count);
    xmlInitParser();
    benchrun::Contender ours, peer;
    for (auto _ : state) {
        // Each timed run parses, frees the tree and settles the allocator
        // (the check of the tree is outside it).
        ours.start();
        xmlDoc *tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "ns.xml", nullptr, options);
        ours.stop(false);
        if (tree == nullptr || !treeIsWhole(tree, count)) state.SkipWithError("tree not built right");
        ours.start();
        xmlFreeDoc(tree);
        ours.stop();
#ifdef OSTREL2_HAVE_PUGIXML
        peer.start();
        {
            pugi::xml_document pdoc;
            pugi::xml_parse_result res = pdoc.load_buffer(doc.data(), doc.size());
            if (!res) state.SkipWithError("pugixml: not well-formed");
            benchmark::DoNotOptimize(pdoc.first_child());
        }
        peer.stop();
#endif
    }
    reportPerAttribute(state, count, doc.size(), ours, kPugixmlCounter, peer);
}

BENCHMARK(BM_ManyNamespacesTree)
    ->ArgNames({"sax1", "attrs"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

BENCHMARK(BM_ManyAttributes)
    ->ArgNames({"shape", "attrs"})
    ->ArgsProduct({{kPlain, kPrefixed, kSax1}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
