// Throughput of the built-in converters: UTF-8 to and from UTF-16 and
// Latin-1 to UTF-8, in the chunk sizes the input and output buffers use.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <ostrel2/encoding.h>

namespace {

constexpr int kChunk = 65536;

// Mixed text: mostly ASCII with two- and three-byte characters.
std::string sampleUtf8(size_t size) {
    static const char *samples[] = {"plain ascii text ", "caf\xC3\xA9 ", "\xE2\x82\xAC" "10 ",
                                   "na\xC3\xAFve ", "\xE6\x97\xA5\xE6\x9C\xAC "};
    std::string s;
    for (size_t i = 0; s.size() < size; ++i) s += samples[i % 5];
    // Never end inside a character.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

// Runs fn over the whole input chunk by chunk; returns the bytes consumed.
size_t convertAll(xmlCharEncodingFunc fn, const unsigned char *in, size_t len,
                  std::vector<unsigned char> &out) {
    size_t done = 0;
    while (done < len) {
        int inlen = static_cast<int>(std::min<size_t>(kChunk, len - done));
        int outlen = static_cast<int>(out.size());
        if (fn(out.data(), &outlen, in + done, &inlen) < 0 || inlen == 0) break;
        benchmark::DoNotOptimize(out.data());
        done += static_cast<size_t>(inlen);
    }
    return done;
}

void run(benchmark::State &state, xmlCharEncodingFunc fn, const std::vector<unsigned char> &in) {
    std::vector<unsigned char> out(4 * kChunk);
    size_t total = 0;
    for (auto _ : state) total += convertAll(fn, in.data(), in.size(), out);
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["scratch_bytes"] = static_cast<double>(out.size());
}

std::vector<unsigned char> bytesOf(const std::string &s) { return {s.begin(), s.end()}; }

void BM_Utf8ToUtf16LE(benchmark::State &state) {
    auto in = bytesOf(sampleUtf8(static_cast<size_t>(state.range(0))));
    run(state, xmlFindCharEncodingHandler("UTF-16LE")->output, in);
}

void BM_Utf16LEToUtf8(benchmark::State &state) {
    auto utf8 = bytesOf(sampleUtf8(static_cast<size_t>(state.range(0))));
    std::vector<unsigned char> utf16(utf8.size() * 2 + 16);
    int outlen = static_cast<int>(utf16.size()), inlen = static_cast<int>(utf8.size());
    xmlFindCharEncodingHandler("UTF-16LE")->output(utf16.data(), &outlen, utf8.data(), &inlen);
    utf16.resize(static_cast<size_t>(outlen));
    run(state, xmlFindCharEncodingHandler("UTF-16LE")->input, utf16);
}

void BM_Utf8ToUtf16BE(benchmark::State &state) {
    auto in = bytesOf(sampleUtf8(static_cast<size_t>(state.range(0))));
    run(state, xmlFindCharEncodingHandler("UTF-16BE")->output, in);
}

void BM_Latin1ToUtf8(benchmark::State &state) {
    std::vector<unsigned char> in(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i % 7 ? 'a' + i % 26 : 0xE9);
    run(state, isolat1ToUTF8, in);
}

}  // namespace

BENCHMARK(BM_Utf8ToUtf16LE)->Arg(1 << 20);
BENCHMARK(BM_Utf16LEToUtf8)->Arg(1 << 20);
BENCHMARK(BM_Utf8ToUtf16BE)->Arg(1 << 20);
BENCHMARK(BM_Latin1ToUtf8)->Arg(1 << 20);
