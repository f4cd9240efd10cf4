// The pull reader over the SAX benchmarks' generated document (about
// 20 MB), read node by node asking each node's type, name and value, in
// MB/s; in the same iterations (interleaved) our SAX parser parses the same
// bytes with an empty and with a counting handler, and expat with the
// counting handler, and the ratios reader/peer (time) are reported. The
// reader reads through a callback input, as it reads a file, so that the
// document is not copied into its input.
//
// BM_ReaderPeakMemory gives the peak of the library's heap while reading:
// the 20 MB document, and flat documents of 20 MB and 200 MB generated on
// the fly; the two flat peaks should be the same within a few kilobytes.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench/contender.h"
#include "bench/peak_bytes.h"
#include "bench/sax_counts.h"
#include "bench/sax_document.h"

namespace {

using benchsax::Counts;

// Hands out a string in pieces.
struct StringSource {
    const std::string *doc;
    size_t pos = 0;
    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<StringSource *>(ctx);
        const size_t n = std::min(static_cast<size_t>(len), s->doc->size() - s->pos);
        std::memcpy(buf, s->doc->data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
};

// A flat document of about `target` bytes, made as it is read.
struct FlatSource {
    size_t target;
    size_t made = 0;
    long record = 0;
    std::string pending = "<?xml version=\"1.0\"?>\n<list xmlns=\"urn:example:flat\">\n";
    bool closed = false;
    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<FlatSource *>(ctx);
        while (s->pending.size() < static_cast<size_t>(len) && !s->closed) {
            if (s->made >= s->target) {
                s->pending += "</list>\n";
                s->closed = true;
                break;
            }
            std::string rec = "  <item n=\"" + std::to_string(s->record) +
                              "\" kind=\"k\">text of record " + std::to_string(s->record++) +
                              " &amp; more</item>\n";
            s->made += rec.size();
            s->pending += rec;
        }
        const size_t n = std::min(static_cast<size_t>(len), s->pending.size());
        std::memcpy(buf, s->pending.data(), n);
        s->pending.erase(0, n);
        return static_cast<int>(n);
    }
};

struct ReadCounts {
    long nodes = 0;
    long elements = 0;
    long bytes = 0;  // of names and values asked
};

// Reads to the end asking type, name and value of every node; false on an
// error.
bool readAll(xmlInputReadCallback read, void *source, ReadCounts &counts) {
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(read, nullptr, source, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) return false;
    xmlTextReaderPtr r = xmlNewTextReader(input, nullptr);
    bool ok = r != nullptr && xmlTextReaderSetup(r, nullptr, nullptr, nullptr, 0) == 0;
    int ret = -1;
    while (ok && (ret = xmlTextReaderRead(r)) == 1) {
        const int type = xmlTextReaderNodeType(r);
        const xmlChar *name = xmlTextReaderConstName(r);
        const xmlChar *value = xmlTextReaderConstValue(r);
        counts.nodes++;
        if (type == XML_READER_TYPE_ELEMENT) counts.elements++;
        if (name != nullptr) counts.bytes += name[0];
        if (value != nullptr) counts.bytes += value[0];
    }
    xmlFreeTextReader(r);
    xmlFreeParserInputBuffer(input);
    return ok && ret == 0;
}

bool readString(const std::string &doc, ReadCounts &counts) {
    StringSource src{&doc};
    return readAll(StringSource::read, &src, counts);
}

bool parseSax(const std::string &doc, bool counting, Counts &counts) {
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    if (ctxt == nullptr) return false;
    *ctxt->sax = counting ? benchsax::countingHandler() : benchsax::emptyHandler();
    ctxt->userData = &counts;
    const int ret = xmlParseDocument(ctxt);
    xmlFreeParserCtxt(ctxt);
    return ret == 0;
}

#ifdef OSTREL2_HAVE_EXPAT
bool parseExpat(const std::string &doc, Counts &counts) {
    XML_Parser p = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(p, benchsax::expatStart, benchsax::expatEnd);
    XML_SetCharacterDataHandler(p, benchsax::expatText);
    const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}
#endif

void BM_ReaderVsSax(benchmark::State &state) {
    const std::string &doc = benchdoc::saxDocument();
    xmlInitParser();
    benchrun::Contender reader, saxEmpty, saxCounting, expat;
    for (auto _ : state) {
        ReadCounts rc;
        reader.start();
        if (!readString(doc, rc)) state.SkipWithError("reader: not well-formed");
        reader.stop();
        Counts e, c;
        saxEmpty.start();
        if (!parseSax(doc, false, e)) state.SkipWithError("sax: not well-formed");
        saxEmpty.stop();
        saxCounting.start();
        if (!parseSax(doc, true, c)) state.SkipWithError("sax: not well-formed");
        saxCounting.stop();
        if (rc.elements != c.elements) state.SkipWithError("reader and SAX saw different documents");
#ifdef OSTREL2_HAVE_EXPAT
        Counts x;
        expat.start();
        if (!parseExpat(doc, x)) state.SkipWithError("expat: not well-formed");
        expat.stop();
#endif
        benchmark::DoNotOptimize(rc);
    }
    const double bytes = static_cast<double>(doc.size());
    state.counters["doc_MB"] = bytes / (1024.0 * 1024.0);
    reader.report(state, "reader", bytes);
    saxEmpty.report(state, "sax_empty", bytes);
    saxCounting.report(state, "sax_counting", bytes);
    auto ratio = [](const benchrun::Contender &a, const benchrun::Contender &b) {
        return b.seconds() > 0 ? a.seconds() / b.seconds() : 0;
    };
    // Time of the reader over the peer's: the goal is at most 2.5 against
    // the empty SAX handler.
    state.counters["reader/sax_empty"] = ratio(reader, saxEmpty);
    state.counters["reader/sax_counting"] = ratio(reader, saxCounting);
#ifdef OSTREL2_HAVE_EXPAT
    expat.report(state, "expat", bytes);
    state.counters["reader/expat"] = ratio(reader, expat);
#endif
}

// Peak of the library's heap during one read, in bytes.
template <class Read>
long long peakOf(Read read) {
    const long long base = peakbytes::liveBytes;
    peakbytes::peakBytes = base;
    read();
    return peakbytes::peakBytes - base;
}

void BM_ReaderPeakMemory(benchmark::State &state) {
    const std::string &doc = benchdoc::saxDocument();
    peakbytes::CountingHooks hooks;
    long long peakDoc = 0, peakFlat20 = 0, peakFlat200 = 0;
    for (auto _ : state) {
        ReadCounts rc;
        peakDoc = peakOf([&] { readString(doc, rc); });
        FlatSource f20{20u << 20};
        peakFlat20 = peakOf([&] { readAll(FlatSource::read, &f20, rc); });
        FlatSource f200{200u << 20};
        peakFlat200 = peakOf([&] { readAll(FlatSource::read, &f200, rc); });
        benchmark::DoNotOptimize(rc);
    }
    state.counters["peak_KB_doc20MB"] = static_cast<double>(peakDoc) / 1024.0;
    state.counters["peak_KB_flat20MB"] = static_cast<double>(peakFlat20) / 1024.0;
    state.counters["peak_KB_flat200MB"] = static_cast<double>(peakFlat200) / 1024.0;
    state.counters["peak_KB_flat200-flat20"] =
        static_cast<double>(peakFlat200 - peakFlat20) / 1024.0;
}

BENCHMARK(BM_ReaderVsSax)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReaderPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
