// Throughput of the byte buffers: small appends under each growth scheme, and
// the input pattern of appending chunks while dropping the consumed head.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>

namespace {

// Each benchmark takes its allocation scheme from the registered argument and creates, fills and
// frees a fresh buffer inside every timed iteration, so setup, growth and release all count
// towards the rate. The two append benchmarks share this 64-byte text, built once on first use,
// while the refill benchmark makes its own block.
const std::string &chunk() {
    static const std::string text(64, 'x');
    return text;
}

void BM_BufAppend(benchmark::State &state) {
    auto scheme = static_cast<xmlBufferAllocationScheme>(state.range(0));
    const size_t total = 1 << 20;
    const auto *bytes = reinterpret_cast<const xmlChar *>(chunk().data());
    const int len = static_cast<int>(chunk().size());
    for (auto _ : state) {
        xmlBuf *b = xmlBufCreateSize(0);
        xmlBufSetAllocationScheme(b, scheme);
        // The total is a multiple of the chunk size, so 16384 appends of 64 bytes add exactly the
        // 1 MiB reported below; a chunk size that does not divide it would overshoot.
        for (size_t done = 0; done < total; done += chunk().size()) xmlBufAdd(b, bytes, len);
        benchmark::DoNotOptimize(xmlBufContent(b));
        xmlBufFree(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_BufAppend)
    ->Arg(XML_BUFFER_ALLOC_DOUBLEIT)
    ->Arg(XML_BUFFER_ALLOC_EXACT)
    ->Arg(XML_BUFFER_ALLOC_HYBRID)
    ->Arg(XML_BUFFER_ALLOC_IO);

// Fill 4 KiB, consume 3 KiB, repeat: the IO scheme should copy rarely.
void BM_BufConsumeRefill(benchmark::State &state) {
    auto scheme = static_cast<xmlBufferAllocationScheme>(state.range(0));
    const std::string block(4096, 'y');
    const auto *bytes = reinterpret_cast<const xmlChar *>(block.data());
    const size_t rounds = 256;
    for (auto _ : state) {
        xmlBuf *b = xmlBufCreateSize(8192);
        xmlBufSetAllocationScheme(b, scheme);
        // Each round leaves 1024 bytes behind, so the live content grows to 256 KiB over 256
        // rounds; the sixth add already needs 9 KiB, more than the initial 8192 bytes.
        for (size_t i = 0; i < rounds; ++i) {
            xmlBufAdd(b, bytes, static_cast<int>(block.size()));
            xmlBufShrink(b, 3072);
        }
        benchmark::DoNotOptimize(xmlBufContent(b));
        xmlBufFree(b);
    }
    // Counts bytes added, 1 MiB per iteration, not bytes consumed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rounds * block.size()));
}
BENCHMARK(BM_BufConsumeRefill)->Arg(XML_BUFFER_ALLOC_DOUBLEIT)->Arg(XML_BUFFER_ALLOC_IO);

// Mirrors the loop of BM_BufAppend on xmlBuffer; keep chunk and total equal in both, or their
// rates stop being comparable.
void BM_BufferAppend(benchmark::State &state) {
    auto scheme = static_cast<xmlBufferAllocationScheme>(state.range(0));
    const size_t total = 1 << 20;
    const auto *bytes = reinterpret_cast<const xmlChar *>(chunk().data());
    const int len = static_cast<int>(chunk().size());
    for (auto _ : state) {
        xmlBuffer *b = xmlBufferCreateSize(0);
        xmlBufferSetAllocationScheme(b, scheme);
        for (size_t done = 0; done < total; done += chunk().size()) xmlBufferAdd(b, bytes, len);
        benchmark::DoNotOptimize(xmlBufferContent(b));
        xmlBufferFree(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_BufferAppend)
    ->Arg(XML_BUFFER_ALLOC_DOUBLEIT)
    ->Arg(XML_BUFFER_ALLOC_EXACT)
    ->Arg(XML_BUFFER_ALLOC_HYBRID);

}  // namespace
