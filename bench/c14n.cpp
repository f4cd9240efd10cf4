// Canonical XML output: canonicalize a parsed, generated document of about
// 20 MB (namespaces, attributes in an order that needs sorting, comments,
// PIs, mixed content, non-ASCII text) to memory in each mode, with and
// without comments, in MB/s of input document; in the same run and
// interleaved, the library's serializer writes the same tree with
// xmlDocDumpMemory, and the ratio of the times is printed. There is no
// other implementation of canonical XML on the machine to run beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"

namespace {

constexpr size_t kTargetBytes = 20u * 1000u * 1000u;

std::string generate() {
    static const char *words[] = {"order", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "quantity",
                                  "na\xC3\xAFve", "price &amp; tax", "42 &lt; 43", "\xD0\x96\xD0\xB8"};
    uint32_t seed = 1951;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    std::string out =
        "<?xml version='1.0' encoding='UTF-8'?>\n<!-- generated -->\n"
        "<o:orders xmlns='urn:example:default' xmlns:o='urn:example:orders' "
        "xmlns:m='urn:example:meta' xmlns:unused='urn:example:unused' xml:lang='en'>\n";
    long n = 0;
    while (out.size() < kTargetBytes) {
        ++n;
        // Attributes written out of canonical order.
        out += "<o:order z='" + std::to_string(next()) + "' m:state='" + words[next() % 8] +
               "' id='o-" + std::to_string(n) + "' a='x&#9;y' o:prio='" + std::to_string(next() % 5) +
               "'>";
        for (unsigned k = 0, items = 1 + next() % 4; k < items; ++k) {
            out += "<item sku='S" + std::to_string(next()) + "' m:note='" + words[next() % 8] + "'>";
            out += std::string(words[next() % 8]) + " &gt; " + words[next() % 8] +
                   " more text,\r\n and <b>bold</b> words";
            out += "</item>";
        }
        unsigned r = next() % 8;
        if (r == 0) out += "<![CDATA[raw <note> & end]]>";
        if (r == 1) out += "<!-- checked -->";
        if (r == 2) out += "<?audit ok?>";
        if (r == 3) out += "<m:extra xmlns:m='urn:example:meta2' m:k='v'/>";
        out += "</o:order>\n";
    }
    out += "</o:orders>\n<!-- end -->\n";
    return out;
}

struct Fixture {
    std::string text = generate();
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr,
                                  XML_PARSE_NOENT | XML_PARSE_HUGE);
    ~Fixture() { xmlFreeDoc(doc); }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

int canonicalize(xmlDocPtr doc, int mode, int comments) {
    xmlChar *out = nullptr;
    int len = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, comments, &out);
    xmlFree(out);
    return len;
}

// Canonical output of one mode, interleaved with xmlDocDumpMemory of the
// same tree. Arguments: mode, with comments.
void BM_C14N(benchmark::State &state) {
    Fixture &f = fixture();
    if (f.doc == nullptr) {
        state.SkipWithError("the generated document did not parse");
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    const int comments = static_cast<int>(state.range(1));
    benchrun::Contender ours, dump;
    int outBytes = 0;
    for (auto _ : state) {
        ours.start();
        outBytes = canonicalize(f.doc, mode, comments);
        ours.stop();
        if (outBytes < 0) {
            state.SkipWithError("canonicalization failed");
            return;
        }
        dump.start();
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(f.doc, &mem, &size);
        xmlFree(mem);
        dump.stop();
    }
    const double n = static_cast<double>(state.iterations());
    const double bytes = static_cast<double>(f.text.size());
    state.counters["c14n_MBps"] = ours.seconds() > 0 ? bytes * n / ours.seconds() / 1e6 : 0;
    state.counters["dump_MBps"] = dump.seconds() > 0 ? bytes * n / dump.seconds() / 1e6 : 0;
    state.counters["c14n_time_over_dump_time"] =
        dump.seconds() > 0 ? ours.seconds() / dump.seconds() : 0;
    state.counters["doc_MB"] = bytes / 1e6;
    state.counters["out_MB"] = static_cast<double>(outBytes) / 1e6;
    const double mb = bytes * n / (1024.0 * 1024.0);
    state.counters["c14n_allocs/MB"] = static_cast<double>(ours.allocations()) / mb;
}

BENCHMARK(BM_C14N)
    ->ArgNames({"mode", "comments"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
