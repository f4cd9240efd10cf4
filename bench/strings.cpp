// Throughput of the string functions the parser leans on.
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Repeats a word until at least n bytes are there, then cuts to exactly n. The ASCII word is 8
// bytes and the UTF-8 one 10. The trailing loop drops every high byte at the end, whole characters
// included, so UTF-8 text may come out shorter: for n = 4096 the cut falls after six bytes of a
// word, four of them are popped, and 4092 remain.
std::string makeText(std::size_t n, bool utf8) {
    std::string s;
    const char *word = utf8 ? "gr\xC3\xBC\xC3\x9F\xE2\x82\xAC " : "element ";
    while (s.size() < n) s += word;
    s.resize(n);
    // Keep the UTF-8 form well-formed at the cut.
    while (utf8 && !s.empty() && (static_cast<unsigned char>(s.back()) & 0x80)) s.pop_back();
    return s;
}

// The pointer borrows the string's buffer, so it holds only while that string lives and is not
// modified.
const xmlChar *X(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

void BM_Strdup(benchmark::State &state) {
    std::string s = makeText(static_cast<std::size_t>(state.range(0)), false);
    for (auto _ : state) {
        xmlChar *copy = xmlStrdup(X(s));
        benchmark::DoNotOptimize(copy);
        xmlFree(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Strdup)->Arg(16)->Arg(4096);

void BM_StrEqual(benchmark::State &state) {
    std::string a = makeText(static_cast<std::size_t>(state.range(0)), false);
    // A separate buffer with equal content: the two pointers differ, and no early mismatch can end
    // the comparison.
    std::string b = a;
    for (auto _ : state) benchmark::DoNotOptimize(xmlStrEqual(X(a), X(b)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StrEqual)->Arg(16)->Arg(4096);

void BM_Strcasecmp(benchmark::State &state) {
    std::string a = makeText(static_cast<std::size_t>(state.range(0)), false);
    std::string b = a;
    // Uppercases the ASCII letters ('e' 101 becomes 'E' 69) and leaves spaces alone, so the
    // strings match only after case folding and the comparison has to run to the end.
    for (auto &c : b) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (auto _ : state) benchmark::DoNotOptimize(xmlStrcasecmp(X(a), X(b)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Strcasecmp)->Arg(4096);

void BM_Strstr(benchmark::State &state) {
    // The match sits at the very end, at offset 4096 for the registered size. Each "element "
    // before it has an 'n' followed by 't', a false start for the search.
    std::string hay = makeText(static_cast<std::size_t>(state.range(0)), false) + "needle";
    for (auto _ : state) benchmark::DoNotOptimize(xmlStrstr(X(hay), X(std::string("needle"))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Strstr)->Arg(4096);

void BM_StrncatGrow(benchmark::State &state) {
    const xmlChar *piece = reinterpret_cast<const xmlChar *>("0123456789abcdef");
    for (auto _ : state) {
        // Starting from null makes the first append create the string. Each result replaces s,
        // because growing may move the buffer; 256 appends of 16 bytes give 4096 bytes per
        // iteration.
        xmlChar *s = nullptr;
        for (int i = 0; i < state.range(0); ++i) s = xmlStrncat(s, piece, 16);
        benchmark::DoNotOptimize(s);
        xmlFree(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 16);
}
BENCHMARK(BM_StrncatGrow)->Arg(256);

void BM_UTF8Strlen(benchmark::State &state) {
    std::string s = makeText(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(xmlUTF8Strlen(X(s)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_UTF8Strlen)->Arg(4096);

void BM_CheckUTF8(benchmark::State &state) {
    std::string s = makeText(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(xmlCheckUTF8(X(s)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckUTF8)->Arg(4096);

void BM_GetUTF8Char(benchmark::State &state) {
    std::string s = makeText(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) {
        const auto *p = reinterpret_cast<const unsigned char *>(s.data());
        int left = static_cast<int>(s.size());
        long sum = 0;
        while (left > 0) {
            // len goes in as the bytes available and comes back as the bytes used by the
            // character, which then moves p and left.
            int len = left;
            sum += xmlGetUTF8Char(p, &len);
            // A zero length would leave p and left unchanged and the loop would never end.
            if (len == 0) break;
            p += len;
            left -= len;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GetUTF8Char)->Arg(4096);

}  // namespace
