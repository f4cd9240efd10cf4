// Throughput of the byte I/O layer: writing and reading a large file
// through the output and input buffers, plain and gzip-compressed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <ostrel2/buf.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>

namespace {

constexpr size_t kFileSize = 32u << 20;  // 32 MB
constexpr int kPiece = 300;              // a serializer writes in small pieces

// Built on first use and kept for the whole process. Eight copies of the 42-byte line make 336
// bytes, cut to 300, so a piece ends in the middle of a line.
const std::string &sample() {
    static const std::string text = [] {
        std::string s;
        s.reserve(kPiece);
        while (s.size() < static_cast<size_t>(kPiece)) s += "<item id=\"42\">some text &amp; more</item>\n";
        s.resize(kPiece);
        return s;
    }();
    return text;
}

// Peak resident memory of the process so far, in kilobytes.
double peakRssKb() {
    rusage ru{};
    // This is a high-water mark that does not fall again, so a benchmark's counter also includes
    // the peaks of those run before it in the same process.
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss);
}

// The process id keeps benchmark processes running at the same time from sharing a file.
std::string scratchPath(const char *name) {
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/ostrel2-bench-" + std::to_string(getpid()) +
           "-" + name;
}

void writeFile(const std::string &path, int compression) {
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(path.c_str(), nullptr, compression);
    const std::string &piece = sample();
    // Whole pieces only: 111849 writes of 300 bytes make 33554700 bytes, 268 more than kFileSize,
    // which the reported rates leave out.
    for (size_t done = 0; done < kFileSize; done += piece.size())
        xmlOutputBufferWrite(out, static_cast<int>(piece.size()), piece.data());
    xmlOutputBufferClose(out);
}

void BM_Write(benchmark::State &state) {
    int compression = static_cast<int>(state.range(0));
    std::string path = scratchPath("write");
    // Each iteration covers creating, filling and closing the file, over the same path; the
    // removal comes after the timed loop.
    for (auto _ : state) writeFile(path, compression);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
    state.counters["peak_rss_kb"] = peakRssKb();
}

void BM_Read(benchmark::State &state) {
    int compression = static_cast<int>(state.range(0));
    std::string path = scratchPath("read");
    // The input is written once, ahead of the loop, so its cost is not timed.
    writeFile(path, compression);
    size_t total = 0;
    for (auto _ : state) {
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE);
        // Consume as the parser does: read, then drop what was read.
        while (xmlParserInputBufferGrow(in, 4000) > 0) {
            // The size must be taken before the shrink empties the buffer. Without the shrink the
            // content would pile up to the whole file and raise the peak memory reported. A result
            // of 0 or below ends the loop.
            total += xmlBufUse(in->buffer);
            xmlBufShrink(in->buffer, xmlBufUse(in->buffer));
        }
        xmlFreeParserInputBuffer(in);
    }
    std::remove(path.c_str());
    benchmark::DoNotOptimize(total);
    // The rate counts uncompressed bytes, so the plain and gzip runs compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
    state.counters["peak_rss_kb"] = peakRssKb();
}

}  // namespace

BENCHMARK(BM_Write)->Arg(0)->Arg(6)->ArgName("gzip")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(0)->Arg(6)->ArgName("gzip")->Unit(benchmark::kMillisecond);
