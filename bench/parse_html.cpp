// HTML parsing to a tree: a generated document of about 20 MB (tables,
// lists, unclosed p and li, entities, scripts) through htmlReadMemory, in
// MB/s, interleaved in the same iterations with the XML parser building a
// tree from an XML document of the same size; the ratio html/xml of the
// time per byte is reported as a counter. The HTML serializer writes the
// parsed HTML tree back to memory, interleaved with the XML serializer
// writing the XML tree, and the same ratio is reported for writing.
#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include <chrono>
#include <string>

namespace {

// 20u << 20 is 20,971,520 bytes. Both generators treat it as a lower bound, and it must stay well
// under the int range because the parse calls take the size as an int.
constexpr size_t kTarget = 20u << 20;

// A linear congruential step on the caller's seed, wrapping modulo 2^32, so the same seed gives
// the same document on every run. The result is bits 16 to 30, 0 to 32767. From 4242 the seed
// becomes 3892296291 and the result is 26623; modulo 10 that is 3, so the first word is "sit".
uint32_t nextRandom(uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

// The generator draws an index modulo 10, so the number of entries and that divisor must change
// together.
const char *const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "caf&eacute;",
                              "na&iuml;ve", "&#x263A;", "stra&szlig;e", "&alpha;&beta;"};

// The size is tested only before a section, so the text runs past the target by the rest of the
// last section and the closing tags; the extra 4096 bytes reserved are room for that.
std::string makeHtml(size_t target) {
    std::string doc;
    doc.reserve(target + 4096);
    doc += "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
           "<html><head><title>Generated</title>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
           "<style>td { padding: 2px } p > b { color: red }</style></head><body>\n";
    uint32_t seed = 4242;
    for (unsigned i = 0; doc.size() < target; i++) {
        doc += "<h2 id=s" + std::to_string(i) + ">Section " + std::to_string(i) + "</h2>\n";
        // Paragraphs without end tags, inline markup and references.
        for (int p = 0; p < 3; p++) {
            doc += "<p class=\"text\">";
            for (int w = 0; w < 14; w++) {
                // The bold run covers words 4 to 6 of the 14, so each paragraph has text before,
                // inside and after an inline element.
                if (w == 4) doc += "<b>";
                doc += kWords[nextRandom(seed) % 10];
                if (w == 6) doc += "</b>";
                doc += w == 9 ? " &amp; " : " ";
            }
            doc += "\n";
        }
        // A list with unclosed items.
        doc += "<ul>\n";
        // i * 5 + l numbers the links through the whole document without repeats: section 2, item
        // 3 gives id=13.
        for (int l = 0; l < 5; l++)
            doc += "<li><a href=\"/item?id=" + std::to_string(i * 5 + l) + "&amp;x=1\">item " +
                   std::to_string(l) + "</a> &mdash; " + kWords[nextRandom(seed) % 10] + "\n";
        doc += "</ul>\n";
        // A table whose cells and rows are closed by the next ones.
        doc += "<table border=1 cellpadding=2><tr><th>Name<th>Value<th>Note\n";
        for (int r = 0; r < 4; r++)
            doc += "<tr><td>row " + std::to_string(r) + "<td align=right>" +
                   std::to_string(nextRandom(seed) % 10000) + "<td>" +
                   kWords[nextRandom(seed) % 10] + "\n";
        doc += "</table>\n";
        // The script body holds a bare <, && and a quoted </p>, which must be taken as script text
        // and not as markup. Sections 0, 5, 10 and so on carry one.
        if (i % 5 == 0)
            doc += "<script type=\"text/javascript\">if (a < b && c > d) { x = '</p>'; }"
                   "</script>\n";
        if (i % 7 == 0) doc += "<!-- section " + std::to_string(i) + " -->\n";
    }
    doc += "</body></html>\n";
    return doc;
}

// The counterpart of makeHtml with every element closed, as XML demands. It starts from the same
// seed, but a section draws 46 numbers here against 55 there, so the two texts drift apart after
// the first paragraphs.
std::string makeXml(size_t target) {
    std::string doc;
    doc.reserve(target + 4096);
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>\n";
    uint32_t seed = 4242;
    // Accented letters are raw UTF-8 bytes here, since XML predefines no names such as eacute and
    // the document has no DTD to declare them.
    const char *const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "caf\xC3\xA9",
                                 "na\xC3\xAFve", "&#x263A;", "&amp;", "&lt;x&gt;"};
    for (unsigned i = 0; doc.size() < target; i++) {
        doc += "<section id=\"s" + std::to_string(i) + "\"><h2>Section</h2>\n";
        for (int p = 0; p < 3; p++) {
            doc += "<p class=\"text\">";
            for (int w = 0; w < 14; w++) {
                if (w == 4) doc += "<b>";
                doc += words[nextRandom(seed) % 10];
                if (w == 6) doc += "</b>";
                doc += " ";
            }
            doc += "</p>\n";
        }
        doc += "<ul>";
        for (int l = 0; l < 5; l++) doc += "<li><a href=\"/item?x=1&amp;y=2\">item</a></li>\n";
        doc += "</ul><table>";
        for (int r = 0; r < 4; r++)
            doc += "<tr><td>row</td><td>" + std::to_string(nextRandom(seed) % 10000) +
                   "</td></tr>\n";
        doc += "</table></section>\n";
    }
    doc += "</doc>\n";
    return doc;
}

const std::string &htmlDoc() {
    // Built on the first call and then shared by reference, so the benchmarks read the same bytes;
    // they call this before their loops, which keeps generation out of the measured time.
    static const std::string doc = makeHtml(kTarget);
    return doc;
}
const std::string &xmlDocText() {
    static const std::string doc = makeXml(kTarget);
    return doc;
}

void BM_ParseHtmlTree(benchmark::State &state) {
    const std::string &html = htmlDoc();
    const std::string &xml = xmlDocText();
    double htmlSeconds = 0, xmlSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        xmlDoc *doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(doc);
        // Freeing falls after t1, so the html_MBps counter leaves it out, while the library's own
        // timer is still running and includes it.
        xmlFreeDoc(doc);
        // The XML half runs with the library's timer paused and is measured by its own clock
        // readings alone.
        state.PauseTiming();
        auto t2 = std::chrono::steady_clock::now();
        xmlDoc *other = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
        auto t3 = std::chrono::steady_clock::now();
        xmlFreeDoc(other);
        state.ResumeTiming();
        htmlSeconds += std::chrono::duration<double>(t1 - t0).count();
        xmlSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(html.size()));
    double mb = 1024.0 * 1024.0;
    double n = static_cast<double>(state.iterations());
    state.counters["html_MBps"] = static_cast<double>(html.size()) * n / mb / htmlSeconds;
    state.counters["xml_MBps"] = static_cast<double>(xml.size()) * n / mb / xmlSeconds;
    // Dividing by each size first cancels the small difference in length between the documents. A
    // value of 2.0 means HTML takes twice as long per byte.
    state.counters["html_per_xml_time"] =
        (htmlSeconds / static_cast<double>(html.size())) / (xmlSeconds / static_cast<double>(xml.size()));
}
BENCHMARK(BM_ParseHtmlTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PushHtmlSax(benchmark::State &state) {
    const std::string &html = htmlDoc();
    // Every callback is null, so the run measures parsing without building a tree.
    xmlSAXHandler empty{};
    empty.initialized = XML_SAX2_MAGIC;
    for (auto _ : state) {
        xmlParserCtxt *ctxt = htmlCreatePushParserCtxt(&empty, nullptr, nullptr, 0, nullptr,
                                                       XML_CHAR_ENCODING_NONE);
        const size_t chunk = 64 * 1024;
        for (size_t pos = 0; pos < html.size(); pos += chunk) {
            size_t n = std::min(chunk, html.size() - pos);
            // The last argument ends the document and is true for the final chunk only. With
            // 100,000 bytes the chunks are 65,536 and 34,464, and the second reaches the end.
            htmlParseChunk(ctxt, html.data() + pos, static_cast<int>(n), pos + n >= html.size());
        }
        htmlFreeParserCtxt(ctxt);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_PushHtmlSax)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Both trees are parsed once before the loop and only read inside it, so the iterations time
// writing alone.
void BM_SaveHtmlTree(benchmark::State &state) {
    const int format = static_cast<int>(state.range(0));
    const std::string &html = htmlDoc();
    const std::string &xml = xmlDocText();
    xmlDoc *htmlTree = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                                      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    xmlDoc *xmlTree = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    // One parse may have succeeded when the other failed, so both trees are released before
    // leaving.
    if (htmlTree == nullptr || xmlTree == nullptr) {
        state.SkipWithError("not parsed");
        xmlFreeDoc(htmlTree);
        xmlFreeDoc(xmlTree);
        return;
    }
    double htmlSeconds = 0, xmlSeconds = 0, htmlBytes = 0, xmlBytes = 0;
    for (auto _ : state) {
        xmlChar *mem = nullptr;
        int size = 0;
        auto t0 = std::chrono::steady_clock::now();
        htmlDocDumpMemoryFormat(htmlTree, &mem, &size, format);
        auto t1 = std::chrono::steady_clock::now();
        if (mem == nullptr) state.SkipWithError("HTML not written");
        // Throughput is counted in bytes written, which differ from the input size and change with
        // format.
        htmlBytes += size;
        xmlFree(mem);
        state.PauseTiming();
        // Cleared so that the check after the XML dump cannot see the pointer just freed.
        mem = nullptr;
        auto t2 = std::chrono::steady_clock::now();
        xmlDocDumpFormatMemory(xmlTree, &mem, &size, format);
        auto t3 = std::chrono::steady_clock::now();
        if (mem == nullptr) state.SkipWithError("XML not written");
        xmlBytes += size;
        xmlFree(mem);
        state.ResumeTiming();
        htmlSeconds += std::chrono::duration<double>(t1 - t0).count();
        xmlSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    xmlFreeDoc(htmlTree);
    xmlFreeDoc(xmlTree);
    double mb = 1024.0 * 1024.0;
    state.counters["html_out_MBps"] = htmlSeconds > 0 ? htmlBytes / mb / htmlSeconds : 0;
    state.counters["xml_out_MBps"] = xmlSeconds > 0 ? xmlBytes / mb / xmlSeconds : 0;
    state.counters["html_per_xml_time"] =
        htmlBytes > 0 && xmlSeconds > 0 ? (htmlSeconds / htmlBytes) / (xmlSeconds / xmlBytes) : 0;
}
// Runs the benchmark twice, with format 0 and format 1, each for at least two seconds.
BENCHMARK(BM_SaveHtmlTree)->ArgNames({"format"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
