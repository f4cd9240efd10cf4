// Identity constraints while validating: instances with 10^4, 10^5 and 10^6
// keyed elements. A key is declared on <g> over its <item id=..> children
// and a keyref on the root <r> over <ref to=..> elements refers to it, so
// the key's table is built at <g> and moves up one level to the root,
// where every keyref target is looked up. Ours in tree mode (parse, then
// the tree walk) and in stream mode, beside Xerces-C validating the same
// bytes with SAX2 against the same schema loaded once as a cached grammar;
// each contender pays its own allocator work (bench/contender.h). Printed:
// keys per second of each side, ns per key (which should stay flat across
// the three sizes), the ratios, and our peak heap bytes per mode.
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"
#include "bench/xsd_contenders.h"
#include "bench/peak_bytes.h"


namespace {

const char *const kSchema =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='g'><xs:complexType><xs:sequence>"
    "<xs:element name='item' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:string' use='required'/>"
    "<xs:attribute name='n' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='item'/><xs:field xpath='@id'/></xs:key>"
    "</xs:element>"
    "<xs:element name='ref' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='to' type='xs:string' use='required'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@to'/>"
    "</xs:keyref></xs:element></xs:schema>";

std::string generatedInstance(long keys) {
    std::string out = "<?xml version='1.0'?>\n<r><g>\n";
    for (long i = 0; i < keys; i++)
        out += "<item id='k" + std::to_string(i) + "' n='" + std::to_string(i % 1000) + "'/>\n";
    out += "</g>\n";
    // Every key is referred to once, in another order.
    for (long i = 0; i < keys; i++)
        out += "<ref to='k" + std::to_string((i * 7919) % keys) + "'/>\n";
    out += "</r>\n";
    return out;
}

using xsdbench::quietStructured;

xmlSchemaPtr compiledSchema() {
    static xmlSchemaPtr schema = xsdbench::compileSchema(kSchema);
    return schema;
}

int validateTree(const std::string &text) { return xsdbench::validateTree(compiledSchema(), text); }

int validateStream(const std::string &text) {
    return xsdbench::validateStream(compiledSchema(), text);
}

// Our peak heap bytes over one validation.
template <typename F>
long long peakOf(F &&f) {
    const long long base = peakbytes::liveBytes;
    peakbytes::peakBytes = base;
    f();
    return peakbytes::peakBytes - base;
}


void BM_KeyedInstance(benchmark::State &state) {
    static peakbytes::CountingHooks hooks;
    const long keys = state.range(0);
    const std::string text = generatedInstance(keys);
    if (compiledSchema() == nullptr || validateTree(text) != 0 || validateStream(text) != 0) {
        state.SkipWithError("ours: the instance does not validate");
        for (auto _ : state) {
        }
        return;
    }
    long long treePeak = peakOf([&] { validateTree(text); });
    long long streamPeak = peakOf([&] { validateStream(text); });
    xsdbench::XercesSide side(kSchema, true);
    benchrun::Contender tree, stream, xerces;
    xsdbench::timeRounds(state, text, tree, validateTree, stream, validateStream, xerces, side);
    const double n = static_cast<double>(keys) * static_cast<double>(state.iterations());
    auto perKey = [&](benchrun::Contender &c, const char *name) {
        state.counters[std::string(name) + "_keys_per_s"] = c.seconds() > 0 ? n / c.seconds() : 0;
        state.counters[std::string(name) + "_ns_per_key"] = n > 0 ? c.seconds() * 1e9 / n : 0;
    };
    perKey(tree, "ours_tree");
    perKey(stream, "ours_stream");
    state.counters["ours_tree_peak_MB"] = static_cast<double>(treePeak) / (1024.0 * 1024.0);
    state.counters["ours_stream_peak_MB"] = static_cast<double>(streamPeak) / (1024.0 * 1024.0);
#ifdef OSTREL2_HAVE_XERCES
    perKey(xerces, "xerces");
    state.counters["ratio_tree/xerces"] = tree.seconds() > 0 ? xerces.seconds() / tree.seconds() : 0;
    state.counters["ratio_stream/xerces"] =
        stream.seconds() > 0 ? xerces.seconds() / stream.seconds() : 0;
#endif
}
BENCHMARK(BM_KeyedInstance)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
