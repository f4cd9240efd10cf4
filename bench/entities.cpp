// Documents that use general entities heavily: N references (10^3, 10^4,
// 10^5) to a few entities of a few elements each, built into a tree with
// the entities substituted (XML_PARSE_NOENT) and as reference nodes. Every
// entity is parsed once; each further use costs a copy of its nodes, so
// the time per reference should not grow with N. Reports input MB/s,
// references per second and nanoseconds per reference (parse only, the
// tree's release not counted); compare the last across N (the ratio
// printed at 10^5 against 10^3) and against the same tree written out
// without entities (vs_written_out).
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace {

constexpr int kEntities = 8;

// Deterministic: a catalogue whose rows name entities that hold a product
// record each (elements, attributes, text, a character reference and
// non-ASCII text), with a little text between the references.
std::string makeDocument(int refs, bool writtenOut) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE catalogue [\n";
    static const char *const names[kEntities] = {"kettle", "teapot", "caf\xC3\xA9tière",
                                                 "m\xC3\xBC" "sli", "tray", "saucer",
                                                 "\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB9", "cup"};
    for (int i = 0; i < kEntities; i++) {
        doc += "<!ENTITY p" + std::to_string(i) + " '<product sku=\"S-" + std::to_string(1000 + i) +
               "\"><name>" + names[i] + "</name><price currency=\"EUR\">" +
               std::to_string(3 + i) + ".50</price><note>in stock &#x2713;</note></product>'>\n";
    }
    doc += "]>\n<catalogue>\n";
    std::string bodies[kEntities];
    for (int i = 0; i < kEntities; i++) {
        bodies[i] = "<product sku=\"S-" + std::to_string(1000 + i) + "\"><name>" + names[i] +
                    "</name><price currency=\"EUR\">" + std::to_string(3 + i) +
                    ".50</price><note>in stock &#x2713;</note></product>";
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int r = 0; r < refs; r++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const unsigned k = static_cast<unsigned>(state % kEntities);
        doc += "  <row n=\"" + std::to_string(r) + "\">" +
               (writtenOut ? bodies[k] : "&p" + std::to_string(k) + ";") + "</row>\n";
    }
    doc += "</catalogue>\n";
    return doc;
}

const std::string &document(int refs, bool writtenOut) {
    static std::map<std::pair<int, bool>, std::string> cache;
    auto it = cache.find({refs, writtenOut});
    if (it == cache.end())
        it = cache.emplace(std::make_pair(refs, writtenOut), makeDocument(refs, writtenOut)).first;
    return it->second;
}

// Nanoseconds per reference of the last run of each (mode, N), for the ratio.
std::map<std::pair<int, int>, double> &perRef() {
    static std::map<std::pair<int, int>, double> m;
    return m;
}

// mode: 0 references, 1 substituted, 2 the same tree written out without
// entities (the baseline of the substituted form).
void parseEntities(benchmark::State &state, int mode) {
    const int refs = static_cast<int>(state.range(0));
    const std::string &doc = document(refs, mode == 2);
    const int options = mode == 1 ? XML_PARSE_NOENT : 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        xmlDoc *tree =
            xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "catalogue.xml", nullptr,
                          options);
        const auto t1 = std::chrono::steady_clock::now();
        if (tree == nullptr) {
            state.SkipWithError("the document did not parse");
            return;
        }
        xmlFreeDoc(tree);
        seconds += std::chrono::duration<double>(t1 - t0).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
    state.counters["refs/s"] =
        benchmark::Counter(static_cast<double>(refs) * iterations, benchmark::Counter::kIsRate);
    const double ns = seconds / iterations / refs * 1e9;
    state.counters["ns/ref"] = ns;
    perRef()[{mode, refs}] = ns;
    // At the largest size, the growth of the cost per reference against the
    // smallest: near 1 when the time is linear in the output.
    auto small = perRef().find({mode, 1000});
    if (refs == 100000 && small != perRef().end() && small->second > 0)
        state.counters["ratio_1e5_vs_1e3"] = ns / small->second;
    // The substituted form against the same tree written out.
    auto plain = perRef().find({2, refs});
    if (mode == 1 && plain != perRef().end() && plain->second > 0)
        state.counters["vs_written_out"] = ns / plain->second;
}

void BM_EntitiesWrittenOut(benchmark::State &state) { parseEntities(state, 2); }
void BM_EntitiesSubstituted(benchmark::State &state) { parseEntities(state, 1); }
void BM_EntitiesAsReferences(benchmark::State &state) { parseEntities(state, 0); }

BENCHMARK(BM_EntitiesWrittenOut)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntitiesSubstituted)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntitiesAsReferences)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
