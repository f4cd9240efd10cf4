// Throughput of the built-in converters (UTF-8 to UTF-16 and Latin-1 and
// back), in the chunk sizes the input and output buffers use, on ASCII,
// mixed and mostly non-ASCII text.
//
// Each benchmark runs the library's converter and, in the same iteration,
// the loop the converter had before (ASCII copied a byte at a time on the
// way out of UTF-8; a branch per non-ASCII byte on the way into it), kept
// here as the reference. It reports both rates in MB/s and their ratio:
// the ratio is what carries from one machine to another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/encoding.h>

namespace {

constexpr int kChunk = 65536;
constexpr size_t kInputSize = 1 << 20;

using Bytes = std::vector<unsigned char>;

// A deterministic generator, so that every run sees the same text.
struct Lcg {
    std::uint32_t state = 12345;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

// Markup-like ASCII.
Bytes asciiText() {
    static const char *words[] = {"<item id=\"42\">", "plain ", "text ", "&amp; ", "more</item>\n",
                                  "attribute=\"value\" ", "<![CDATA[x]]>"};
    Lcg rng;
    std::string s;
    while (s.size() < kInputSize) s += words[rng.next() % 7];
    s.resize(kInputSize);
    return {s.begin(), s.end()};
}

// Mostly ASCII with two- and three-byte characters.
Bytes mixedUtf8() {
    static const char *samples[] = {"plain ascii text ", "caf\xC3\xA9 ", "\xE2\x82\xAC" "10 ",
                                    "na\xC3\xAFve ", "\xE6\x97\xA5\xE6\x9C\xAC "};
    Lcg rng;
    std::string s;
    while (s.size() < kInputSize) s += samples[rng.next() % 5];
    // Never end inside a character.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return {s.begin(), s.end()};
}

// Western European prose in Latin-1: accented letters at irregular places.
Bytes latin1Words() {
    static const char *words[] = {"fa\xE7" "ade ", "\xFC" "ber ",  "na\xEF" "ve ",  "Gr\xF6\xDF" "e ",
                                  "se\xF1" "or ",  "\xE9t\xE9 ", "the ",          "and ",
                                  "K\xE4se ",      "co\xF6peration ", "d\xE9j\xE0 ", "vu "};
    Lcg rng;
    std::string s;
    while (s.size() < kInputSize) s += words[rng.next() % 12];
    s.resize(kInputSize);
    return {s.begin(), s.end()};
}

// Text that is mostly outside ASCII (Latin-1 letters and symbols), with
// ASCII at random places: the case where a branch per byte mispredicts.
Bytes latin1High() {
    Lcg rng;
    Bytes b(kInputSize);
    for (auto &c : b) {
        std::uint32_t r = rng.next();
        c = static_cast<unsigned char>(r % 3 == 0 ? 'a' + (r >> 4) % 26 : 0xC0 + (r >> 4) % 64);
    }
    return b;
}

// The UTF-8 form of Latin-1 text.
Bytes utf8Of(const Bytes &latin1) {
    Bytes out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- the previous loops, as references (valid input only) --------------------

// Decodes one UTF-8 character at p; its length, 0 when cut at the end.
int decode(const unsigned char *p, const unsigned char *end, unsigned &v) {
    unsigned c = *p;
    int n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (end - p < n) return 0;
    v = c & (0x7F >> n);
    for (int i = 1; i < n; ++i) v = (v << 6) | (p[i] & 0x3F);
    return n;
}

template <bool BigEndian>
int refUtf8ToUtf16(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    const unsigned char *p = in, *end = in + *inlen;
    unsigned char *o = out, *oend = out + (*outlen & ~1);
    auto put = [&](unsigned u) {
        o[BigEndian ? 1 : 0] = static_cast<unsigned char>(u);
        o[BigEndian ? 0 : 1] = static_cast<unsigned char>(u >> 8);
        o += 2;
    };
    while (p < end) {
        if (*p < 0x80) {
            if (oend - o < 2) break;
            put(*p++);
            continue;
        }
        unsigned v = 0;
        int n = decode(p, end, v);
        if (n == 0 || oend - o < (v >= 0x10000 ? 4 : 2)) break;
        if (v >= 0x10000) {
            v -= 0x10000;
            put(0xD800 | (v >> 10));
            put(0xDC00 | (v & 0x3FF));
        } else {
            put(v);
        }
        p += n;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return *outlen;
}

int refUtf8ToLatin1(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    const unsigned char *p = in, *end = in + *inlen;
    unsigned char *o = out, *oend = out + *outlen;
    while (p < end && o < oend) {
        if (*p < 0x80) {
            *o++ = *p++;
            continue;
        }
        unsigned v = 0;
        int n = decode(p, end, v);
        if (n == 0 || v > 0xFF) break;
        *o++ = static_cast<unsigned char>(v);
        p += n;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return *outlen;
}

// ASCII words copied whole, then byte by byte with a branch on each.
int refLatin1ToUtf8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    const unsigned char *p = in, *end = in + *inlen;
    unsigned char *o = out, *oend = out + *outlen;
    for (; p < end; ++p) {
        if (end - p >= 8 && oend - o >= 16) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                std::memcpy(o, &word, sizeof word);
                o += 8;
                p += 7;
                continue;
            }
        }
        if (*p < 0x80) {
            if (o == oend) break;
            *o++ = *p;
        } else {
            if (oend - o < 2) break;
            *o++ = static_cast<unsigned char>(0xC0 | (*p >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (*p & 0x3F));
        }
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return *outlen;
}

// ---- driver -------------------------------------------------------------------

// Runs fn over the whole input chunk by chunk; returns the bytes consumed.
size_t convertAll(xmlCharEncodingFunc fn, const Bytes &in, Bytes &out) {
    size_t done = 0;
    while (done < in.size()) {
        int inlen = static_cast<int>(std::min<size_t>(kChunk, in.size() - done));
        int outlen = static_cast<int>(out.size());
        if (fn(out.data(), &outlen, in.data() + done, &inlen) < 0 || inlen == 0) break;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        done += static_cast<size_t>(inlen);
    }
    return done;
}

// Times the library's converter (the benchmark's own time) and the
// reference loop over the same input, one after the other in each
// iteration, and reports both rates in MB/s and their ratio.
void compare(benchmark::State &state, xmlCharEncodingFunc library, xmlCharEncodingFunc reference,
             const Bytes &in) {
    using Clock = std::chrono::steady_clock;
    Bytes out(4 * kChunk);
    double libSeconds = 0, refSeconds = 0;
    size_t libBytes = 0, refBytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        libBytes += convertAll(library, in, out);
        auto t1 = Clock::now();
        refBytes += convertAll(reference, in, out);
        auto t2 = Clock::now();
        double lib = std::chrono::duration<double>(t1 - t0).count();
        libSeconds += lib;
        refSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(lib);
    }
    state.SetBytesProcessed(static_cast<int64_t>(libBytes));
    double libRate = libSeconds > 0 ? libBytes / libSeconds / 1e6 : 0;
    double refRate = refSeconds > 0 ? refBytes / refSeconds / 1e6 : 0;
    state.counters["library_MBps"] = libRate;
    state.counters["previous_MBps"] = refRate;
    state.counters["speedup"] = refRate > 0 ? libRate / refRate : 0;
}

xmlCharEncodingFunc outputOf(const char *name) { return xmlFindCharEncodingHandler(name)->output; }

void BM_Utf8ToUtf16LE_Ascii(benchmark::State &state) {
    static const Bytes in = asciiText();
    compare(state, outputOf("UTF-16LE"), refUtf8ToUtf16<false>, in);
}
void BM_Utf8ToUtf16LE_Mixed(benchmark::State &state) {
    static const Bytes in = mixedUtf8();
    compare(state, outputOf("UTF-16LE"), refUtf8ToUtf16<false>, in);
}
void BM_Utf8ToUtf16BE_Ascii(benchmark::State &state) {
    static const Bytes in = asciiText();
    compare(state, outputOf("UTF-16BE"), refUtf8ToUtf16<true>, in);
}
void BM_Utf8ToLatin1_Ascii(benchmark::State &state) {
    static const Bytes in = asciiText();
    compare(state, UTF8Toisolat1, refUtf8ToLatin1, in);
}
void BM_Utf8ToLatin1_Words(benchmark::State &state) {
    static const Bytes in = utf8Of(latin1Words());
    compare(state, UTF8Toisolat1, refUtf8ToLatin1, in);
}
void BM_Latin1ToUtf8_Ascii(benchmark::State &state) {
    static const Bytes in = asciiText();
    compare(state, isolat1ToUTF8, refLatin1ToUtf8, in);
}
void BM_Latin1ToUtf8_Words(benchmark::State &state) {
    static const Bytes in = latin1Words();
    compare(state, isolat1ToUTF8, refLatin1ToUtf8, in);
}
void BM_Latin1ToUtf8_MostlyHigh(benchmark::State &state) {
    static const Bytes in = latin1High();
    compare(state, isolat1ToUTF8, refLatin1ToUtf8, in);
}

}  // namespace

BENCHMARK(BM_Utf8ToUtf16LE_Ascii)->UseManualTime();
BENCHMARK(BM_Utf8ToUtf16LE_Mixed)->UseManualTime();
BENCHMARK(BM_Utf8ToUtf16BE_Ascii)->UseManualTime();
BENCHMARK(BM_Utf8ToLatin1_Ascii)->UseManualTime();
BENCHMARK(BM_Utf8ToLatin1_Words)->UseManualTime();
BENCHMARK(BM_Latin1ToUtf8_Ascii)->UseManualTime();
BENCHMARK(BM_Latin1ToUtf8_Words)->UseManualTime();
BENCHMARK(BM_Latin1ToUtf8_MostlyHigh)->UseManualTime();
