// Dictionary lookups and hash-table insertions per second, and the cost per
// operation from 10^3 to 10^6 distinct entries beside the standard library's
// hash containers, timed in the same iterations (the ratio is what counts).
#include <benchmark/benchmark.h>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// ---- Cost per operation by table size, beside std:: ------------------------

// The names of one size, made once per process.
const std::vector<std::string> &namesOf(int count) {
    static std::map<int, std::vector<std::string>> cache;
    auto it = cache.find(count);
    if (it == cache.end()) it = cache.emplace(count, makeNames(count)).first;
    return it->second;
}

// The same names in a fixed shuffled order, so that hits do not walk the
// tables in insertion order.
std::vector<const std::string *> shuffledNames(int count) {
    std::vector<const std::string *> out;
    for (const auto &n : namesOf(count)) out.push_back(&n);
    std::shuffle(out.begin(), out.end(), std::mt19937(42));
    return out;
}

struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;
using StringMap = std::unordered_map<std::string, void *, ViewHash, std::equal_to<>>;

// Runs ours and the peer in turn in every iteration; the benchmark's time is
// ours, and the counters give both costs per operation and their ratio.
template <class Ours, class Peer>
void sideBySide(benchmark::State &state, size_t opsPerIteration, Ours ours, Peer peer) {
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        peer();
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        oursSeconds += a;
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    const double ops = static_cast<double>(state.iterations()) * static_cast<double>(opsPerIteration);
    state.SetItemsProcessed(static_cast<int64_t>(ops));
    state.counters["ns_per_op"] = oursSeconds * 1e9 / ops;
    state.counters["std_ns_per_op"] = peerSeconds * 1e9 / ops;
    state.counters["ratio_to_std"] = oursSeconds / peerSeconds;
}

// Interning n distinct names into a fresh dictionary (growth included)
// against inserting them into a fresh std::unordered_set<std::string>.
void BM_DictInternScaling(benchmark::State &state) {
    const auto &names = namesOf(static_cast<int>(state.range(0)));
    sideBySide(
        state, names.size(),
        [&] {
            xmlDict *dict = xmlDictCreate();
            for (const auto &n : names)
                benchmark::DoNotOptimize(xmlDictLookup(dict, X(n), static_cast<int>(n.size())));
            xmlDictFree(dict);
        },
        [&] {
            StringSet set;
            for (const auto &n : names) benchmark::DoNotOptimize(set.insert(n).first);
        });
}
BENCHMARK(BM_DictInternScaling)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Looking up every name of a full dictionary once, in shuffled order.
void BM_DictHitScaling(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const auto order = shuffledNames(count);
    xmlDict *dict = xmlDictCreate();
    StringSet set;
    for (const auto &n : namesOf(count)) {
        xmlDictLookup(dict, X(n), static_cast<int>(n.size()));
        set.insert(n);
    }
    sideBySide(
        state, order.size(),
        [&] {
            for (const std::string *n : order)
                benchmark::DoNotOptimize(xmlDictLookup(dict, X(*n), static_cast<int>(n->size())));
        },
        [&] {
            for (const std::string *n : order)
                benchmark::DoNotOptimize(set.find(std::string_view(*n)));
        });
    xmlDictFree(dict);
}
BENCHMARK(BM_DictHitScaling)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Adding n distinct keys to a fresh hash table (its keys copied, as the
// standard map copies them) against std::unordered_map<std::string, void *>.
void BM_HashAddScaling(benchmark::State &state) {
    const auto &names = namesOf(static_cast<int>(state.range(0)));
    sideBySide(
        state, names.size(),
        [&] {
            xmlHashTable *t = xmlHashCreate(0);
            for (const auto &n : names)
                benchmark::DoNotOptimize(xmlHashAddEntry(t, X(n), const_cast<char *>(n.c_str())));
            xmlHashFree(t, nullptr);
        },
        [&] {
            StringMap map;
            for (const auto &n : names)
                benchmark::DoNotOptimize(map.emplace(n, const_cast<char *>(n.c_str())).first);
        });
}
BENCHMARK(BM_HashAddScaling)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Looking up every key of a full hash table once, in shuffled order.
void BM_HashHitScaling(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const auto order = shuffledNames(count);
    xmlHashTable *t = xmlHashCreate(0);
    StringMap map;
    for (const auto &n : namesOf(count)) {
        xmlHashAddEntry(t, X(n), const_cast<char *>(n.c_str()));
        map.emplace(n, const_cast<char *>(n.c_str()));
    }
    sideBySide(
        state, order.size(),
        [&] {
            for (const std::string *n : order) benchmark::DoNotOptimize(xmlHashLookup(t, X(*n)));
        },
        [&] {
            for (const std::string *n : order)
                benchmark::DoNotOptimize(map.find(std::string_view(*n)));
        });
    xmlHashFree(t, nullptr);
}
BENCHMARK(BM_HashHitScaling)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
