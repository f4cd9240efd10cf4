// Dictionary lookups and hash-table insertions per second.
#include <benchmark/benchmark.h>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>

#include <string>
#include <vector>

namespace {

// Names shaped like element and attribute names of real documents.
std::vector<std::string> makeNames(int count) {
    static const char *const stems[] = {"item", "title", "xlink:href", "para", "section",
                                        "id",   "class", "xs:element", "name", "value"};
    std::vector<std::string> out;
    out.reserve(count);
    for (int i = 0; i < count; i++) out.push_back(std::string(stems[i % 10]) + std::to_string(i));
    return out;
}

const xmlChar *X(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

// Lookups of names already interned: the parser's common case.
void BM_DictLookupHit(benchmark::State &state) {
    const auto names = makeNames(static_cast<int>(state.range(0)));
    xmlDict *dict = xmlDictCreate();
    for (const auto &n : names) xmlDictLookup(dict, X(n), -1);
    size_t i = 0;
    for (auto _ : state) {
        const auto &n = names[i];
        benchmark::DoNotOptimize(xmlDictLookup(dict, X(n), static_cast<int>(n.size())));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    xmlDictFree(dict);
}
BENCHMARK(BM_DictLookupHit)->Arg(16)->Arg(1000)->Arg(50000);

// Interning fresh names, growth included.
void BM_DictIntern(benchmark::State &state) {
    const auto names = makeNames(static_cast<int>(state.range(0)));
    size_t poolBytes = 0;
    for (auto _ : state) {
        xmlDict *dict = xmlDictCreate();
        for (const auto &n : names) benchmark::DoNotOptimize(xmlDictLookup(dict, X(n), -1));
        poolBytes = xmlDictGetUsage(dict);
        xmlDictFree(dict);
    }
    size_t textBytes = 0;
    for (const auto &n : names) textBytes += n.size();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(textBytes));
    // Memory the dictionary reserved for the strings, against their own size.
    state.counters["pool_bytes"] = static_cast<double>(poolBytes);
    state.counters["text_bytes"] = static_cast<double>(textBytes);
}
BENCHMARK(BM_DictIntern)->Arg(1000)->Arg(50000);

void BM_DictQLookupHit(benchmark::State &state) {
    xmlDict *dict = xmlDictCreate();
    const auto locals = makeNames(256);
    for (const auto &n : locals) xmlDictQLookup(dict, X("ns"), X(n));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xmlDictQLookup(dict, X("ns"), X(locals[i])));
        if (++i == locals.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    xmlDictFree(dict);
}
BENCHMARK(BM_DictQLookupHit);

// Insertions into a hash table, with and without a dictionary for the keys.
void BM_HashInsert(benchmark::State &state) {
    const auto names = makeNames(static_cast<int>(state.range(0)));
    const bool withDict = state.range(1) != 0;
    for (auto _ : state) {
        xmlDict *dict = withDict ? xmlDictCreate() : nullptr;
        xmlHashTable *t = xmlHashCreateDict(0, dict);
        for (const auto &n : names) xmlHashAddEntry(t, X(n), const_cast<char *>(n.c_str()));
        xmlHashFree(t, nullptr);
        xmlDictFree(dict);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_HashInsert)->Args({1000, 0})->Args({1000, 1})->Args({50000, 0})->Args({50000, 1});

void BM_HashLookupHit(benchmark::State &state) {
    const auto names = makeNames(10000);
    xmlHashTable *t = xmlHashCreate(0);
    for (const auto &n : names) xmlHashAddEntry(t, X(n), const_cast<char *>(n.c_str()));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xmlHashLookup(t, X(names[i])));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    xmlHashFree(t, nullptr);
}
BENCHMARK(BM_HashLookupHit);

}  // namespace
