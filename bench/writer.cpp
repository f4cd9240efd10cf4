// The streaming writer: a generated document of about 20 MB (nested
// elements, attributes with characters to escape, text, comments, CDATA, a
// DTD) written into a memory buffer; MB/s and the peak of the library's
// live heap. In the same run the library's serializer writes the
// equivalent tree (xmlDocDumpMemory) and, with pugixml installed, pugixml
// saves the same document from its DOM to memory; both ratios are printed.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"
#include "bench/peak_bytes.h"

#ifdef OSTREL2_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

constexpr size_t kTargetBytes = 20u * 1000u * 1000u;

// The pointer lasts only as long as the string. For a temporary such as X(std::string("1.0")) that
// is the end of the full expression, so the callee has to copy what it keeps.
const xmlChar *X(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

using peakbytes::liveBytes;
using peakbytes::peakBytes;

// The counting hooks stay installed for the whole program once needed.
void installCounting() { static peakbytes::CountingHooks hooks; }

// ---- the document, as a flat list of steps ----------------------------------

enum class Kind { Start, Attr, Text, Comment, CData, End };
// Start, Text, Comment and CData use only a, Attr uses both strings, End neither.
struct Step {
    Kind kind;
    std::string a, b;  // name and value, or the text
};

struct Document {
    std::vector<Step> steps;
    // Running estimate that ends the generation loop; it leaves out escaping, the DTD and the root
    // element.
    size_t approxBytes = 0;
};

// Built at the first call, then shared by both benchmarks. The fixed seed, used with plain modulo,
// gives the same steps on every run.
const Document &document() {
    static Document doc = [] {
        Document d;
        std::mt19937 rng(42);
        static const char *const kNames[] = {"item", "title", "para", "note", "entry", "ref"};
        // The words bring in characters to escape and multi-byte UTF-8, but no "--" or "]]>",
        // which comments and CDATA sections cannot hold. The literal with the 5 is split because
        // that digit would otherwise be read as part of the \xAC escape.
        static const char *const kWords[] = {"alpha", "beta & co", "x < y", "\"quoted\"", "caf\xC3\xA9",
                                             "na\xC3\xAFve", "plain", "text", "\xE2\x82\xAC" "5", "a>b"};
        auto words = [&](int n) {
            std::string s;
            for (int i = 0; i < n; i++) {
                if (i) s += ' ';
                s += kWords[rng() % 10];
            }
            return s;
        };
        int depth = 0;
        d.steps.push_back({Kind::Start, "root", ""});
        depth = 1;
        while (d.approxBytes < kTargetBytes) {
            unsigned r = rng() % 10;
            // At depth 1 a new element is forced, so the End branch cannot close the root early.
            // At depth 8 none is opened, and a draw of 0 to 3 falls through to text.
            if ((r < 4 && depth < 8) || depth == 1) {
                std::string name = kNames[rng() % 6];
                d.steps.push_back({Kind::Start, name, ""});
                // Counts both tags: for "item" 2 * 4 + 5 = 13, the name twice plus five characters
                // of brackets and slash.
                d.approxBytes += 2 * name.size() + 5;
                // Attributes must directly follow their Start, since the writer can add them only
                // while the start tag is open. Numbering them a0, a1 keeps the names unique within
                // the element.
                for (unsigned i = 0, n = rng() % 3; i < n; i++) {
                    std::string v = words(1 + rng() % 3);
                    d.steps.push_back({Kind::Attr, "a" + std::to_string(i), v});
                    d.approxBytes += v.size() + 8;
                }
                depth++;
            } else if (r < 7) {
                std::string t = words(2 + rng() % 8);
                d.steps.push_back({Kind::Text, t, ""});
                d.approxBytes += t.size() + 4;
            } else if (r == 7 && rng() % 4 == 0) {
                std::string t = words(3);
                d.steps.push_back({rng() % 2 ? Kind::Comment : Kind::CData, t, ""});
                d.approxBytes += t.size() + 12;
            } else if (depth > 1) {
                d.steps.push_back({Kind::End, "", ""});
                depth--;
            }
        }
        while (depth-- > 0) d.steps.push_back({Kind::End, "", ""});
        return d;
    }();
    return doc;
}

// The streaming writer over the steps: the bytes written.
size_t writeWithWriter(const Document &d) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
    // The DTD has to be closed before the first Start step, as a DOCTYPE may stand only ahead of
    // the root element.
    xmlTextWriterStartDTD(w, X("root"), nullptr, nullptr);
    xmlTextWriterWriteDTDElement(w, X("root"), X("ANY"));
    xmlTextWriterWriteDTDAttlist(w, X("item"), X("a0 CDATA #IMPLIED"));
    xmlTextWriterWriteDTDInternalEntity(w, 0, X("co"), X("company"));
    xmlTextWriterEndDTD(w);
    for (const Step &s : d.steps) {
        switch (s.kind) {
        case Kind::Start: xmlTextWriterStartElement(w, X(s.a)); break;
        case Kind::Attr: xmlTextWriterWriteAttribute(w, X(s.a), X(s.b)); break;
        case Kind::Text: xmlTextWriterWriteString(w, X(s.a)); break;
        case Kind::Comment: xmlTextWriterWriteComment(w, X(s.a)); break;
        case Kind::CData: xmlTextWriterWriteCDATA(w, X(s.a)); break;
        case Kind::End: xmlTextWriterEndElement(w); break;
        }
    }
    xmlTextWriterEndDocument(w);
    // The writer goes first because buf is its output. The buffer remains the caller's and is
    // freed only after its length has been read.
    xmlFreeTextWriter(w);
    size_t n = static_cast<size_t>(xmlBufferLength(buf));
    xmlBufferFree(buf);
    return n;
}

// The equivalent tree for the serializer (built once, outside the timing).
xmlDocPtr buildTree(const Document &d) {
    xmlDocPtr doc = xmlNewDoc(X(std::string("1.0")));
    // The document owns this string and xmlFreeDoc releases it, hence the copy on the library's
    // heap.
    doc->encoding = xmlStrdup(X(std::string("UTF-8")));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X(std::string("root")), nullptr, nullptr);
    (void)dtd;
    // The innermost open element; null only until the first Start creates the root.
    xmlNodePtr cur = nullptr;
    for (const Step &s : d.steps) {
        switch (s.kind) {
        case Kind::Start: {
            xmlNodePtr n = xmlNewDocNode(doc, nullptr, X(s.a), nullptr);
            if (cur == nullptr) xmlDocSetRootElement(doc, n); else xmlAddChild(cur, n);
            cur = n;
            break;
        }
        case Kind::Attr: xmlNewProp(cur, X(s.a), X(s.b)); break;
        case Kind::Text: xmlAddChild(cur, xmlNewDocText(doc, X(s.a))); break;
        case Kind::Comment: xmlAddChild(cur, xmlNewDocComment(doc, X(s.a))); break;
        case Kind::CData:
            xmlAddChild(cur, xmlNewCDataBlock(doc, X(s.a), static_cast<int>(s.a.size())));
            break;
        // The steps are balanced, so only the last End climbs above the root, and cur is not used
        // after that.
        case Kind::End: cur = cur->parent; break;
        }
    }
    return doc;
}

void BM_WriterToMemory(benchmark::State &state) {
    const Document &d = document();
    installCounting();
    size_t bytes = 0;
    long long peak = 0;
    for (auto _ : state) {
        long long base = liveBytes;
        // Restarts the high-water mark at the current level, so that earlier peaks don't count.
        // With 1,000 bytes live before and a high of 5,000, this iteration's peak is 4,000.
        peakBytes = liveBytes;
        bytes = writeWithWriter(d);
        peak = peakBytes - base;
    }
    // The document is fixed, so the byte count of the last iteration stands for each of them.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["doc_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_WriterToMemory)->Unit(benchmark::kMillisecond);

#ifdef OSTREL2_HAVE_PUGIXML
// pugixml may deliver its output in several chunks, so write appends instead of assigning.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};
#endif

// The writer, the serializer and pugixml, interleaved over one document.
void BM_WriterAgainstSerializerAndPugixml(benchmark::State &state) {
    const Document &d = document();
    xmlDocPtr tree = buildTree(d);
#ifdef OSTREL2_HAVE_PUGIXML
    pugi::xml_document peer;
    {
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(tree, &mem, &size);
        // parse_full keeps the comments, the DOCTYPE and the declaration, which the default
        // options drop. load_buffer works on its own copy, so mem can be freed right after.
        peer.load_buffer(mem, static_cast<size_t>(size), pugi::parse_full);
        xmlFree(mem);
    }
#endif
    // The variable pugi hides the namespace in ordinary use, but a name before :: is looked up
    // only among namespaces, types and templates, so pugi::format_raw still resolves.
    benchrun::Contender writer, serializer, pugi;
    size_t writerBytes = 0, serializerBytes = 0, pugiBytes = 0;
    for (auto _ : state) {
        writer.start();
        writerBytes = writeWithWriter(d);
        writer.stop();
        serializer.start();
        {
            xmlChar *mem = nullptr;
            int size = 0;
            xmlDocDumpMemory(tree, &mem, &size);
            serializerBytes = static_cast<size_t>(size);
            // Freed before the stop, since the writer's time also includes releasing its buffer.
            xmlFree(mem);
        }
        serializer.stop();
#ifdef OSTREL2_HAVE_PUGIXML
        pugi.start();
        {
            StringWriter w;
            // Raw format adds no indentation or line breaks, which would be extra bytes the other
            // two don't write.
            peer.save(w, "", pugi::format_raw);
            pugiBytes = w.out.size();
        }
        pugi.stop();
#endif
    }
    writer.report(state, "writer", static_cast<double>(writerBytes));
    serializer.report(state, "serializer", static_cast<double>(serializerBytes));
    // Guards the division when no time was recorded. A value above 1 means the writer was slower:
    // 30 ms against 20 ms gives 1.5.
    if (serializer.seconds() > 0)
        state.counters["writer_time_over_serializer_time"] = writer.seconds() / serializer.seconds();
#ifdef OSTREL2_HAVE_PUGIXML
    pugi.report(state, "pugixml", static_cast<double>(pugiBytes));
    if (pugi.seconds() > 0)
        state.counters["writer_time_over_pugixml_time"] = writer.seconds() / pugi.seconds();
    benchrun::reportCountRatios(state, writer, pugi);
#endif
    xmlFreeDoc(tree);
}
BENCHMARK(BM_WriterAgainstSerializerAndPugixml)->Unit(benchmark::kMillisecond);

}  // namespace
