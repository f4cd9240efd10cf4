// Throughput of the parser's character reader: xmlCurrentChar/xmlNextChar
// over a 32 MB input, ASCII and mixed UTF-8, from memory and through read
// callbacks (where the window grows and is shrunk as a scanner would), each
// beside a plain byte loop over the same bytes timed in the same run; the
// ratio is printed as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

namespace {

constexpr size_t kSize = 32u << 20;

// Deterministic text: markup-like ASCII lines, or the same with accented
// Latin, Greek, CJK and a few four-byte characters mixed in.
std::string makeInput(bool mixed) {
    static const char *ascii[] = {"<item id=\"42\">plain text here</item>\n", "a &amp; b; ",
                                  "<!-- note -->", "value=\"x y z\" "};
    static const char *utf8[] = {"caf\xC3\xA9 ", "\xCE\xB1\xCE\xB2\xCE\xB3 ",
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ", "\xF0\x9F\x98\x80 ",
                                 "na\xC3\xAFve "};
    std::string s;
    s.reserve(kSize + 64);
    unsigned x = 2463534242u;
    while (s.size() < kSize) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (mixed && (x & 3) == 0)
            s += utf8[(x >> 8) % 5];
        else
            s += ascii[(x >> 8) % 4];
    }
    return s;
}

const std::string &input(bool mixed) {
    static const std::string plain = makeInput(false);
    static const std::string withUtf8 = makeInput(true);
    return mixed ? withUtf8 : plain;
}

// The baseline: every byte looked at once.
double byteLoopSeconds(const std::string &s) {
    auto start = std::chrono::steady_clock::now();
    unsigned long sum = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    for (; p < end; p++) sum += *p == '\n' ? 1u : *p;
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Source {
    const std::string *data;
    size_t pos;
    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<Source *>(ctx);
        size_t n = std::min(static_cast<size_t>(len), s->data->size() - s->pos);
        std::memcpy(buf, s->data->data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
};

// Reads to the end; returns the characters read.
size_t readAll(xmlParserCtxt *ctxt, bool shrinking) {
    size_t count = 0;
    int len = 0;
    while (xmlCurrentChar(ctxt, &len) != 0 && len > 0) {
        xmlNextChar(ctxt);
        if (shrinking && (++count & 1023) == 0) xmlParserShrink(ctxt);
    }
    return count;
}

void run(benchmark::State &state, bool mixed, bool callbacks) {
    const std::string &s = input(mixed);
    double parserSeconds = 0, loopSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Source src{&s, 0};
        xmlParserCtxt *ctxt =
            callbacks ? xmlCreateIOParserCtxt(nullptr, nullptr, Source::read, nullptr, &src,
                                              XML_CHAR_ENCODING_NONE)
                      : xmlCreateMemoryParserCtxt(s.data(), static_cast<int>(s.size()));
        loopSeconds += byteLoopSeconds(s);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readAll(ctxt, callbacks));
        parserSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (ctxt->wellFormed != 1) state.SkipWithError("input was not read as UTF-8");
        xmlFreeParserCtxt(ctxt);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
    double mb = static_cast<double>(s.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["reader_MBps"] = mb / parserSeconds;
    state.counters["byte_loop_MBps"] = mb / loopSeconds;
    state.counters["reader_vs_byte_loop"] = loopSeconds / parserSeconds;
}

void BM_ReaderAsciiMemory(benchmark::State &state) { run(state, false, false); }
void BM_ReaderMixedMemory(benchmark::State &state) { run(state, true, false); }
void BM_ReaderAsciiCallbacks(benchmark::State &state) { run(state, false, true); }
void BM_ReaderMixedCallbacks(benchmark::State &state) { run(state, true, true); }

BENCHMARK(BM_ReaderAsciiMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderMixedMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderAsciiCallbacks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderMixedCallbacks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
