// Fuzzes the parser's input decoding: a context reading random bytes
// through callbacks in chunks of random size, switched to one of the
// built-in encodings, read to the end with xmlCurrentChar/xmlNextChar with
// shrinks on the way, and the same bytes read as a string with
// xmlStringCurrentChar over that context.
//
// Input: an encoding byte (one of the xmlCharEncoding values), a chunk-size
// byte, a mode byte (bit 0 huge, bit 1 recover, bit 2 switch through
// xmlSwitchInputEncoding with a handler found by name), then the payload.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

struct Source {
    const uint8_t *data;
    size_t size;
    size_t pos;
    size_t chunk;
};

int readSource(void *ctx, char *buf, int len) {
    auto *s = static_cast<Source *>(ctx);
    size_t n = s->size - s->pos;
    if (n > s->chunk) n = s->chunk;
    if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

// The window invariants every reader relies on.
void checkWindow(const xmlParserCtxt *ctxt) {
    const xmlParserInput *in = ctxt->input;
    if (in == nullptr) return;
    FUZZ_CHECK("decode", in->base <= in->cur && in->cur <= in->end);
    FUZZ_CHECK("decode", *in->end == 0);
    FUZZ_CHECK("decode", in->line >= 1 && in->col >= 1);
}

// Bytes read so far, across shrinks.
unsigned long position(const xmlParserInput *in) {
    return in->consumed + static_cast<unsigned long>(in->cur - in->base);
}

void readToTheEnd(xmlParserCtxt *ctxt, size_t budget) {
    for (size_t step = 0; step < budget; step++) {
        checkWindow(ctxt);
        int len = -1;
        int c = xmlCurrentChar(ctxt, &len);
        if (ctxt->instate == XML_PARSER_EOF) return;
        FUZZ_CHECK("decode", len >= 0 && len <= 4);
        if (len == 0 || (c == 0 && ctxt->input->cur >= ctxt->input->end)) return;
        FUZZ_CHECK("decode", c >= 0 && c <= 0x1FFFFF);
        if (ctxt->charset == XML_CHAR_ENCODING_UTF8 && c > 0 && c <= 0x10FFFF) {
            xmlChar out[4];
            int n = xmlCopyCharMultiByte(out, c);
            FUZZ_CHECK("decode", n >= 1 && n <= 4);
        }
        unsigned long before = position(ctxt->input);
        xmlNextChar(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) return;
        // Every step makes progress, or stands at the end.
        FUZZ_CHECK("decode", position(ctxt->input) > before ||
                                 ctxt->input->cur == ctxt->input->end);
        if ((step & 63) == 63) xmlParserShrink(ctxt);
    }
}

void readAsString(xmlParserCtxt *ctxt, const uint8_t *bytes, size_t len) {
    std::string copy(reinterpret_cast<const char *>(bytes), len);
    const xmlChar *cur = reinterpret_cast<const xmlChar *>(copy.c_str());
    const xmlChar *end = cur + std::strlen(copy.c_str());
    while (cur < end) {
        int n = 0;
        xmlStringCurrentChar(ctxt, cur, &n);
        FUZZ_CHECK("decode", n >= 0 && n <= 4);
        if (n == 0) n = 1;
        FUZZ_CHECK("decode", cur + n <= end);
        cur += n;
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    auto enc = static_cast<xmlCharEncoding>(in.byte() % 23);
    size_t chunk = 1 + in.byte();
    uint8_t mode = in.byte();
    std::string payload = in.rest();

    Source src{reinterpret_cast<const uint8_t *>(payload.data()), payload.size(), 0, chunk};
    xmlParserCtxt *ctxt = xmlCreateIOParserCtxt(nullptr, nullptr, readSource, nullptr, &src,
                                                XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) return 0;
    int options = 0;
    if (mode & 1) options |= XML_PARSE_HUGE;
    if (mode & 2) options |= XML_PARSE_RECOVER;
    xmlCtxtUseOptions(ctxt, options);
    xmlParserGrow(ctxt);
    if (mode & 4) {
        const char *name = xmlGetCharEncodingName(enc);
        xmlCharEncodingHandler *handler = name != nullptr ? xmlFindCharEncodingHandler(name)
                                                          : nullptr;
        if (handler != nullptr) xmlSwitchToEncoding(ctxt, handler);
    } else {
        xmlSwitchEncoding(ctxt, enc);
    }
    readToTheEnd(ctxt, 4 * payload.size() + 16);
    readAsString(ctxt, reinterpret_cast<const uint8_t *>(payload.data()), payload.size());
    xmlFreeParserCtxt(ctxt);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
