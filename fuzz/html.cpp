// Fuzzes the HTML parser, pull (htmlReadMemory) and push (htmlParseChunk in
// chunks of one size), each with the tree builder and with a recording
// handler.
//
// Input: an option byte, a chunk byte, then the document.
//   option bits: 0 recover, 1 no blanks, 2 no implied elements, 3 no default
//   DOCTYPE, 4 ignore meta encoding, 5 huge; bits 6-7 pick the push
//   encoding (none, UTF-8, Latin-1, UTF-16LE).
//   chunk byte: the push chunk size minus one.
// Properties: element events nest and every end names an open element (an
// element whose start tag lacks its '>' gets no end); start- and end-document come once each and in order; the
// pull and push trees agree for documents where the two may not differ
// (no end tag, so the push parser never reaches its epilog; no NUL, which
// the push parser skips and the pull parser reads as a space; ASCII only,
// since a character-set switch inside a construct sees different windows; no
// quotes, since the push parser's tag-end scan skips quoted runs anywhere in
// a tag while the start-tag reader knows quotes only in values). Both trees
// go through the debug dumps and the tree checker, whose faults are not
// judged (HTML names need not be XML names).
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

struct HtmlRecorder {
    std::vector<std::string> open;
    int starts = 0;
    int ends = 0;

    static HtmlRecorder *of(void *ctx) { return static_cast<HtmlRecorder *>(ctx); }
    static void startDocument(void *ctx) {
        HtmlRecorder *r = of(ctx);
        if (r->starts++ != 0) fuzzutil::fail("html", "two start-document events");
    }
    static void endDocument(void *ctx) {
        HtmlRecorder *r = of(ctx);
        if (r->ends++ != 0) fuzzutil::fail("html", "two end-document events");
    }
    static void startElement(void *ctx, const xmlChar *name, const xmlChar **) {
        HtmlRecorder *r = of(ctx);
        if (r->ends != 0) fuzzutil::fail("html", "an element after the end of the document");
        r->open.emplace_back(reinterpret_cast<const char *>(name));
    }
    // A start tag without its '>' has had its start event but gets no end
    // event (it is dropped from the stacks), so an end closes the innermost
    // open element of its name; one that was never started is a fault.
    static void endElement(void *ctx, const xmlChar *name) {
        HtmlRecorder *r = of(ctx);
        size_t i = r->open.size();
        while (i > 0 && r->open[i - 1] != reinterpret_cast<const char *>(name)) i--;
        if (i == 0) {
            fuzzutil::fail("html", "an element ends that is not open");
            return;
        }
        r->open.resize(i - 1);
    }
    static xmlSAXHandler handler() {
        xmlSAXHandler h;
        std::memset(&h, 0, sizeof h);
        h.startDocument = startDocument;
        h.endDocument = endDocument;
        h.startElement = startElement;
        h.endElement = endElement;
        h.initialized = XML_SAX2_MAGIC;
        return h;
    }
};

void dump(const xmlNode *node, std::string &out) {
    for (; node != nullptr; node = node->next) {
        out += std::to_string(node->type);
        if (node->name != nullptr) out += reinterpret_cast<const char *>(node->name);
        if (node->type != XML_ELEMENT_NODE && node->content != nullptr)
            out += reinterpret_cast<const char *>(node->content);
        if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
                out += " @";
                out += reinterpret_cast<const char *>(a->name);
            }
            out += '(';
            dump(node->children, out);
            out += ')';
        }
    }
}

std::string dumpDoc(xmlDoc *doc) {
    std::string out;
    if (doc != nullptr) dump(doc->children, out);
    return out;
}

xmlDoc *pushParse(const std::string &doc, size_t chunk, int options, xmlCharEncoding enc,
                  xmlSAXHandler *sax, void *data) {
    xmlParserCtxt *ctxt = htmlCreatePushParserCtxt(sax, data, nullptr, 0, nullptr, enc);
    if (ctxt == nullptr) return nullptr;
    htmlCtxtUseOptions(ctxt, options);
    size_t pos = 0;
    do {
        size_t n = std::min(chunk, doc.size() - pos);
        htmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(n),
                       pos + n >= doc.size() ? 1 : 0);
        pos += n;
    } while (pos < doc.size());
    if (doc.empty()) htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDoc *ret = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    return ret;
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::Cursor in(data, size);
    uint8_t optionByte = in.byte();
    size_t chunk = static_cast<size_t>(in.byte()) + 1;
    std::string doc = in.rest();

    int options = 0;
    if (optionByte & 1) options |= HTML_PARSE_RECOVER;
    if (optionByte & 2) options |= HTML_PARSE_NOBLANKS;
    if (optionByte & 4) options |= HTML_PARSE_NOIMPLIED;
    if (optionByte & 8) options |= HTML_PARSE_NODEFDTD;
    if (optionByte & 16) options |= HTML_PARSE_IGNORE_ENC;
    if (optionByte & 32) options |= HTML_PARSE_HUGE;
    const xmlCharEncoding encodings[] = {XML_CHAR_ENCODING_NONE, XML_CHAR_ENCODING_UTF8,
                                         XML_CHAR_ENCODING_8859_1, XML_CHAR_ENCODING_UTF16LE};
    xmlCharEncoding enc = encodings[optionByte >> 6];
    options |= HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    xmlSetStructuredErrorFunc(nullptr, fuzzutil::silentStructured);

    xmlDoc *pulled = htmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                    options);
    xmlDoc *pushed = pushParse(doc, chunk, options, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    bool ascii = true;
    for (unsigned char c : doc) ascii &= c < 0x80;
    bool comparable = doc.find("</") == std::string::npos &&
                      doc.find('\0') == std::string::npos && ascii &&
                      doc.find_first_of("'\"") == std::string::npos && pulled != nullptr &&
                      pushed != nullptr;
    if (comparable && dumpDoc(pulled) != dumpDoc(pushed)) {
        fuzzutil::note("pull: %s\npush: %s\n", dumpDoc(pulled).c_str(), dumpDoc(pushed).c_str());
        fuzzutil::fail("html", "pull and push trees differ");
    }
    fuzzutil::dumpAndCheck(pulled);
    fuzzutil::dumpAndCheck(pushed);
    xmlFreeDoc(pulled);
    xmlFreeDoc(pushed);

    // Events with the recording handler, through both drivers.
    {
        HtmlRecorder rec;
        xmlSAXHandler h = HtmlRecorder::handler();
        xmlParserCtxt *ctxt = htmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
        if (ctxt != nullptr) {
            *ctxt->sax = h;
            ctxt->userData = &rec;
            htmlCtxtUseOptions(ctxt, options);
            htmlParseDocument(ctxt);
            if (ctxt->instate != XML_PARSER_EOF || ctxt->disableSAX == 0) {
                if (rec.ends != 1) fuzzutil::fail("html", "pull parse did not end once");
            }
            xmlFreeDoc(ctxt->myDoc);
            htmlFreeParserCtxt(ctxt);
        }
    }
    {
        HtmlRecorder rec;
        xmlSAXHandler h = HtmlRecorder::handler();
        xmlDoc *none = pushParse(doc, chunk, options, enc, &h, &rec);
        xmlFreeDoc(none);
        if (rec.ends > 1) fuzzutil::fail("html", "push parse ended twice");
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
