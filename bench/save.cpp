// The serializer: write a document of about 20 MB (namespaces, attributes,
// mixed content, references, CDATA, comments, non-ASCII text, built through
// the tree functions by a generator of its own) to memory and to a file,
// and read the same bytes back through the input buffers for comparison.
// Reports MB/s and the peak of the library's live heap during each phase;
// prints the ratio of writing to memory over reading back, and, with
// pugixml installed, over pugixml saving the same document (loaded from the
// same bytes) to memory, interleaved.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"
#include "bench/peak_bytes.h"

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

constexpr size_t kTargetBytes = 20u * 1000u * 1000u;

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *X(const std::string &s) { return X(s.c_str()); }

using peakbytes::CountingHooks;
using peakbytes::liveBytes;
using peakbytes::peakBytes;

// ---- the document -----------------------------------------------------------

// Orders with namespaced attributes, mixed text with references and
// non-ASCII words, notes in CDATA and comments, until the saved text is
// about kTargetBytes long.
struct Fixture {
    CountingHooks hooks;
    xmlDocPtr doc = nullptr;
    std::string saved;  // the bytes the document saves to

    Fixture() {
        doc = xmlNewDoc(X("1.0"));
        doc->encoding = xmlStrdup(X("UTF-8"));
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("orders"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNsPtr ns = xmlNewNs(root, X("urn:example:orders"), X("o"));
        xmlNewNs(root, X("urn:example:default"), nullptr);
        static const char *words[] = {"order", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "quantity",
                                      "na\xC3\xAFve", "price", "42", "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"};
        uint32_t seed = 2024;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7fff;
        };
        size_t estimate = 0;
        long n = 0;
        while (estimate < kTargetBytes) {
            ++n;
            xmlNodePtr order = xmlNewChild(root, ns, X("order"), nullptr);
            std::string id = "o-" + std::to_string(n);
            xmlNewProp(order, X("id"), X(id));
            xmlNewNsProp(order, ns, X("state"), X(words[next() % 8]));
            for (unsigned k = 0, items = 1 + next() % 4; k < items; ++k) {
                xmlNodePtr item = xmlNewChild(order, nullptr, X("item"), nullptr);
                xmlNewProp(item, X("sku"), X("S\"" + std::to_string(next())));
                xmlAddChild(item, xmlNewDocText(doc, X(std::string(words[next() % 8]) + " < " + words[next() % 8])));
                xmlAddChild(item, xmlNewReference(doc, X("amp")));
                xmlAddChild(item, xmlNewDocText(doc, X(" more text, and some\n")));
                xmlNewChild(item, nullptr, X("b"), X(words[next() % 8]));
            }
            unsigned r = next() % 8;
            if (r == 0) xmlAddChild(order, xmlNewCDataBlock(doc, X("raw <note> & ]]> end"), 20));
            if (r == 1) xmlAddChild(order, xmlNewDocComment(doc, X(" checked ")));
            estimate += 260;
        }
        saved = saveToMemory();
    }
    ~Fixture() { xmlFreeDoc(doc); }

    std::string saveToMemory() const {
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        std::string out(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
        xmlFree(mem);
        return out;
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State &state, size_t bytes, long long peak, long long base) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["peak_MB"] = static_cast<double>(peak - base) / 1e6;
    state.counters["doc_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SaveToMemory(benchmark::State &state) {
    Fixture &f = fixture();
    long long base = liveBytes;
    peakBytes = liveBytes;
    for (auto _ : state) {
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(f.doc, &mem, &size);
        benchmark::DoNotOptimize(mem);
        xmlFree(mem);
    }
    report(state, f.saved.size(), peakBytes, base);
}

void BM_SaveToFile(benchmark::State &state) {
    Fixture &f = fixture();
    char path[] = "/tmp/ostrel2-bench-save-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    close(fd);
    long long base = liveBytes;
    peakBytes = liveBytes;
    for (auto _ : state) {
        if (xmlSaveFile(path, f.doc) < 0) state.SkipWithError("save failed");
    }
    report(state, f.saved.size(), peakBytes, base);
    std::remove(path);
}

// The same bytes read back through an input buffer (UTF-8, no decoding).
void BM_ReadBackThroughInputBuffer(benchmark::State &state) {
    Fixture &f = fixture();
    long long base = liveBytes;
    peakBytes = liveBytes;
    for (auto _ : state) {
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateStatic(
            f.saved.data(), static_cast<int>(f.saved.size()), XML_CHAR_ENCODING_NONE);
        while (xmlParserInputBufferGrow(in, 1 << 16) > 0) {
            xmlBufShrink(in->buffer, xmlBufUse(in->buffer));
        }
        xmlFreeParserInputBuffer(in);
    }
    report(state, f.saved.size(), peakBytes, base);
}

// Saving to memory against reading back, interleaved, as one ratio.
void BM_SaveOverReadRatio(benchmark::State &state) {
    Fixture &f = fixture();
    double save = 0, read = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(f.doc, &mem, &size);
        xmlFree(mem);
        auto t1 = std::chrono::steady_clock::now();
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateStatic(
            f.saved.data(), static_cast<int>(f.saved.size()), XML_CHAR_ENCODING_NONE);
        while (xmlParserInputBufferGrow(in, 1 << 16) > 0) xmlBufShrink(in->buffer, xmlBufUse(in->buffer));
        xmlFreeParserInputBuffer(in);
        auto t2 = std::chrono::steady_clock::now();
        save += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["save_time_over_read_time"] = read > 0 ? save / read : 0;
}

#ifdef OSTREL2_HAVE_PUGIXML
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

// Ours and pugixml's save of the same document to memory, interleaved.
void BM_SaveAgainstPugixml(benchmark::State &state) {
    Fixture &f = fixture();
    pugi::xml_document peer;
    if (!peer.load_buffer(f.saved.data(), f.saved.size(), pugi::parse_full)) {
        state.SkipWithError("pugixml could not load the document");
        return;
    }
    benchrun::Contender ours, theirs;
    size_t peerBytes = 0;
    for (auto _ : state) {
        // Each timed run saves, frees its output and settles the allocator.
        ours.start();
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(f.doc, &mem, &size);
        xmlFree(mem);
        ours.stop();
        theirs.start();
        {
            StringWriter w;
            w.out.reserve(f.saved.size());
            peer.save(w, "", pugi::format_raw | pugi::format_no_declaration);
            peerBytes = w.out.size();
        }
        theirs.stop();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_MBps"] =
        ours.seconds() > 0 ? static_cast<double>(f.saved.size()) * n / ours.seconds() / 1e6 : 0;
    state.counters["pugixml_MBps"] =
        theirs.seconds() > 0 ? static_cast<double>(peerBytes) * n / theirs.seconds() / 1e6 : 0;
    state.counters["ours_time_over_pugixml_time"] =
        theirs.seconds() > 0 ? ours.seconds() / theirs.seconds() : 0;
    const double mb = static_cast<double>(f.saved.size()) * n / (1024.0 * 1024.0);
    state.counters["ours_allocs/MB"] = static_cast<double>(ours.allocations()) / mb;
    state.counters["pugixml_allocs/MB"] = static_cast<double>(theirs.allocations()) / mb;
    if (benchrun::InstructionCounter::instance().available()) {
        state.counters["ours_Minstr/MB"] = static_cast<double>(ours.instructions()) / 1e6 / mb;
        state.counters["pugixml_Minstr/MB"] = static_cast<double>(theirs.instructions()) / 1e6 / mb;
    }
    benchrun::reportCountRatios(state, ours, theirs);
}
BENCHMARK(BM_SaveAgainstPugixml)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_SaveToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackThroughInputBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOverReadRatio)->Unit(benchmark::kMillisecond);
