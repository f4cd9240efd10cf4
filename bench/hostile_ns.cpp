// Growth of tree building on inputs that used to cost more than linear
// time: many entity references inside one text node (substituted), many
// children under many in-scope prefixes, and the same under deep nesting
// of declarations, parsed and then copied, repaired and cloned
// namespace-safely. Each case runs at several sizes;
// the "per_unit" counter (time per reference or per child) must stay flat
// as the size grows. Run with --benchmark_filter to pick a case, e.g.
//   bench_hostile_ns --benchmark_filter=EntityRefs
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// <d>&e; and more &e; and more ...</d> with an internal entity of a few
// bytes: one text node that grows by an entity's text and a character data
// run in turn (13 bytes a reference, enough input for the amplification
// check to let every size through).
std::string entityDoc(int refs) {
    std::string doc = "<!DOCTYPE d [<!ENTITY e \"entity text\">]>\n<d>";
    doc.reserve(doc.size() + static_cast<size_t>(refs) * 13 + 8);
    for (int i = 0; i < refs; i++) doc += "&e; and more ";
    doc += "</d>\n";
    return doc;
}

// depth nested elements that each declare prefixes p0 .. p<prefixes-1>
// (the outermost level binds them to urn:a<i>, each inner one rebinds
// half of them), then children prefixed elements cycling over the
// prefixes, each with an attribute in a prefixed namespace.
std::string prefixDoc(int depth, int prefixes, int children) {
    std::string doc;
    for (int d = 0; d < depth; d++) {
        doc += "<l";
        for (int p = 0; p < prefixes; p++) {
            if (d > 0 && p % 2 == 1) continue;
            doc += " xmlns:p" + std::to_string(p) + "=\"urn:a" + std::to_string(p);
            if (d > 0) doc += "-" + std::to_string(d);
            doc += "\"";
        }
        if (d == 0) doc += " xmlns=\"urn:default\"";
        doc += ">\n";
    }
    for (int c = 0; c < children; c++) {
        const long long k = c;
        const std::string p = "p" + std::to_string((k * 7919) % prefixes);
        const std::string q = "p" + std::to_string((k * 104729 + 1) % prefixes);
        doc += "<" + p + ":c " + q + ":a=\"v\">t</" + p + ":c>\n";
    }
    for (int d = 0; d < depth; d++) doc += "</l>\n";
    return doc;
}

xmlDoc *parse(const std::string &doc, int options) {
    return xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "hostile.xml", nullptr,
                         options);
}

void perUnit(benchmark::State &state, int units, size_t bytes) {
    state.counters["units"] = units;
    state.counters["per_unit"] = benchmark::Counter(
        units, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Parses and frees one document per iteration, reporting the time per unit
// (reference or child) beside the bytes.
void timeParses(benchmark::State &state, const std::string &doc, int options, int units) {
    for (auto _ : state) {
        xmlDoc *d = parse(doc, options);
        if (d == nullptr) {
            state.SkipWithError("parse failed");
            return;
        }
        xmlFreeDoc(d);
    }
    perUnit(state, units, doc.size());
}

void BM_EntityRefs(benchmark::State &state) {
    const int refs = static_cast<int>(state.range(0));
    timeParses(state, entityDoc(refs), kOptions | XML_PARSE_NOENT, refs);
}

void BM_ChildrenPrefixes(benchmark::State &state) {
    const int children = static_cast<int>(state.range(0));
    const int prefixes = static_cast<int>(state.range(1));
    timeParses(state, prefixDoc(1, prefixes, children), kOptions, children);
}

// Nesting of 100 levels of declarations above the children.
void BM_NestedPrefixes(benchmark::State &state) {
    const int children = static_cast<int>(state.range(0));
    const int prefixes = static_cast<int>(state.range(1));
    timeParses(state, prefixDoc(100, prefixes, children), kOptions, children);
}

void BM_CopyNestedPrefixes(benchmark::State &state) {
    const int children = static_cast<int>(state.range(0));
    const int prefixes = static_cast<int>(state.range(1));
    const std::string text = prefixDoc(100, prefixes, children);
    xmlDoc *d = parse(text, kOptions);
    if (d == nullptr) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        xmlDoc *copy = xmlCopyDoc(d, 1);
        if (copy == nullptr) {
            state.SkipWithError("copy failed");
            break;
        }
        xmlFreeDoc(copy);
    }
    xmlFreeDoc(d);
    perUnit(state, children, text.size());
}

// The namespace repair of the parsed tree, every reference already in scope.
void BM_ReconcileNestedPrefixes(benchmark::State &state) {
    const int children = static_cast<int>(state.range(0));
    const int prefixes = static_cast<int>(state.range(1));
    const std::string text = prefixDoc(100, prefixes, children);
    xmlDoc *d = parse(text, kOptions);
    if (d == nullptr) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        if (xmlReconciliateNs(d, xmlDocGetRootElement(d)) != 0) {
            state.SkipWithError("reconciliation failed");
            break;
        }
    }
    xmlFreeDoc(d);
    perUnit(state, children, text.size());
}

// The namespace-safe clone into another document, then the normalisation
// of the clone's declarations (redundant ones removed).
void BM_DomWrapNestedPrefixes(benchmark::State &state) {
    const int children = static_cast<int>(state.range(0));
    const int prefixes = static_cast<int>(state.range(1));
    const std::string text = prefixDoc(100, prefixes, children);
    xmlDoc *d = parse(text, kOptions);
    if (d == nullptr) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        xmlDoc *dest = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
        xmlNode *clone = nullptr;
        if (xmlDOMWrapCloneNode(nullptr, d, xmlDocGetRootElement(d), &clone, dest, nullptr, 1, 0) != 0 ||
            clone == nullptr) {
            state.SkipWithError("clone failed");
            xmlFreeDoc(dest);
            break;
        }
        xmlDocSetRootElement(dest, clone);
        if (xmlDOMWrapReconcileNamespaces(nullptr, clone, 1) != 0) state.SkipWithError("failed");
        xmlFreeDoc(dest);
    }
    xmlFreeDoc(d);
    perUnit(state, children, text.size());
}

void sizes(benchmark::internal::Benchmark *b, bool withPrefixes, std::initializer_list<int> ps) {
    for (int n : {1000, 10000, 100000, 300000}) {
        if (!withPrefixes) {
            b->Arg(n);
            continue;
        }
        for (int p : ps) b->Args({n, p});
    }
    b->Unit(benchmark::kMillisecond)->MinTime(0.2);
}

BENCHMARK(BM_EntityRefs)->Apply([](auto *b) { sizes(b, false, {}); });
BENCHMARK(BM_ChildrenPrefixes)->Apply([](auto *b) { sizes(b, true, {100, 1000}); });
BENCHMARK(BM_NestedPrefixes)->Apply([](auto *b) { sizes(b, true, {100, 1000}); });
BENCHMARK(BM_CopyNestedPrefixes)->Apply([](auto *b) { sizes(b, true, {100, 1000}); });
BENCHMARK(BM_ReconcileNestedPrefixes)->Apply([](auto *b) { sizes(b, true, {100, 1000}); });
BENCHMARK(BM_DomWrapNestedPrefixes)->Apply([](auto *b) { sizes(b, true, {100, 1000}); });

}  // namespace
