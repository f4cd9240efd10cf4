// Category and block tests as the regular-expression engine makes them: one
// call per character of the input, over a mix of scripts.

#include <ostrel2/unicode.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Code points spread over Latin, Greek, Cyrillic, CJK, Hangul and the
// supplementary planes, so the searches do not always stop at once.
std::vector<int> mixedText() {
    std::vector<int> text;
    std::uint32_t state = 12345;
    const int bases[] = {0x0020, 0x00C0, 0x0370, 0x0400, 0x0600, 0x0900,
                         0x3040, 0x4E00, 0xAC00, 0xFF00, 0x10400, 0x1D400};
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        int base = bases[(state >> 16) % (sizeof bases / sizeof bases[0])];
        text.push_back(base + static_cast<int>((state >> 8) & 0xFF));
    }
    return text;
}

void categoryPredicate(benchmark::State &state, int (*predicate)(int)) {
    const std::vector<int> text = mixedText();
    for (auto _ : state) {
        int hits = 0;
        for (int code : text)
            hits += predicate(code);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(categoryPredicate, L, xmlUCSIsCatL);
BENCHMARK_CAPTURE(categoryPredicate, Ll, xmlUCSIsCatLl);
BENCHMARK_CAPTURE(categoryPredicate, Nd, xmlUCSIsCatNd);
BENCHMARK_CAPTURE(categoryPredicate, Zs, xmlUCSIsCatZs);

void lookupByName(benchmark::State &state, const char *name, bool block) {
    const std::vector<int> text = mixedText();
    for (auto _ : state) {
        int hits = 0;
        for (int code : text)
            hits += block ? xmlUCSIsBlock(code, name) : xmlUCSIsCat(code, name);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(lookupByName, Block_CJKUnifiedIdeographs,
                  "CJKUnifiedIdeographs", true);
BENCHMARK_CAPTURE(lookupByName, Cat_Lo, "Lo", false);

}  // namespace
