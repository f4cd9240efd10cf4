// Fuzzes input buffers over memory (read to the end, or fed in pieces with
// push) for each encoding, and output buffers into an xmlBuffer with plain,
// escaped and encoded writes.
//
// Input: an encoding choice byte, a chunk-size byte, a mode byte, then the
// bytes; for output the bytes are cut into writes at each newline.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

const xmlCharEncoding kEncodings[] = {
    XML_CHAR_ENCODING_NONE,     XML_CHAR_ENCODING_UTF8,    XML_CHAR_ENCODING_UTF16LE,
    XML_CHAR_ENCODING_UTF16BE,  XML_CHAR_ENCODING_UCS4LE,  XML_CHAR_ENCODING_UCS4BE,
    XML_CHAR_ENCODING_EBCDIC,   XML_CHAR_ENCODING_UCS2,    XML_CHAR_ENCODING_8859_1,
    XML_CHAR_ENCODING_8859_2,   XML_CHAR_ENCODING_8859_9,  XML_CHAR_ENCODING_2022_JP,
    XML_CHAR_ENCODING_SHIFT_JIS, XML_CHAR_ENCODING_EUC_JP, XML_CHAR_ENCODING_ASCII,
};
constexpr size_t kEncodingCount = sizeof(kEncodings) / sizeof(kEncodings[0]);

const char *const kOutputNames[] = {
    nullptr, "UTF-8", "UTF-16", "UTF-16BE", "ISO-8859-1", "ASCII", "ISO-8859-2", "EBCDIC",
    "SHIFT_JIS",
};
constexpr size_t kOutputCount = sizeof(kOutputNames) / sizeof(kOutputNames[0]);

// The decoded buffer of an input buffer is NUL-terminated UTF-8 text.
void checkInput(xmlParserInputBufferPtr in) {
    if (in->buffer == nullptr) return;
    const xmlChar *content = xmlBufContent(in->buffer);
    size_t use = xmlBufUse(in->buffer);
    if (content != nullptr) FUZZ_CHECK("io", content[use] == 0);
}

// Reads to the end with growth steps of the given size; the loop is bounded
// because every step that does not end the input adds at least one byte.
void readToEnd(xmlParserInputBufferPtr in, int step, bool useRead, size_t len) {
    size_t total = 0;
    for (size_t round = 0; round <= len + 8; round++) {
        int ret = useRead ? xmlParserInputBufferRead(in, step)
                          : xmlParserInputBufferGrow(in, step);
        checkInput(in);
        if (ret <= 0) break;
        total += static_cast<size_t>(ret);
        // Decoding never produces more than four bytes per input byte.
        FUZZ_CHECK("io", total <= 4 * len + 16);
    }
}

std::string decoded(xmlParserInputBufferPtr in) {
    if (in->buffer == nullptr || xmlBufContent(in->buffer) == nullptr) return std::string();
    return std::string(reinterpret_cast<const char *>(xmlBufContent(in->buffer)),
                       xmlBufUse(in->buffer));
}

void inputBuffers(const uint8_t *bytes, size_t len, xmlCharEncoding enc, int step, uint8_t mode) {
    const char *mem = reinterpret_cast<const char *>(bytes);
    int size = static_cast<int>(len);
    xmlParserInputBufferPtr in = (mode & 1) ? xmlParserInputBufferCreateStatic(mem, size, enc)
                                            : xmlParserInputBufferCreateMem(mem, size, enc);
    std::string whole;
    bool wholeOk = false;
    if (in != nullptr) {
        readToEnd(in, step, (mode & 2) != 0, len);
        whole = decoded(in);
        wholeOk = in->error == 0;
        // Without an encoder the bytes are the text.
        if (in->encoder == nullptr && wholeOk)
            FUZZ_CHECK("io", whole == std::string(mem, len));
        xmlFreeParserInputBuffer(in);
    }

    // The same bytes pushed in pieces of step bytes: characters split across
    // pieces must wait for the next piece.
    in = xmlAllocParserInputBuffer(enc);
    if (in != nullptr) {
        size_t piece = static_cast<size_t>(step);
        for (size_t at = 0; at < len; at += piece) {
            size_t n = len - at < piece ? len - at : piece;
            int ret = xmlParserInputBufferPush(in, static_cast<int>(n), mem + at);
            checkInput(in);
            if (ret < 0) break;
        }
        // Where the pieces are cut does not change the text, except for a
        // character left incomplete at the very end.
        if (wholeOk && in->error == 0) {
            std::string pushed = decoded(in);
            if (in->encoder == nullptr || in->raw == nullptr || xmlBufUse(in->raw) == 0) {
                if (pushed != whole) {
                    fuzzutil::note("encoding %d, piece %d: whole %zu bytes, pushed %zu\n",
                                   static_cast<int>(enc), step, whole.size(), pushed.size());
                    fuzzutil::fail("io", "pushed pieces decode differently from the whole input");
                }
            }
        }
        xmlFreeParserInputBuffer(in);
    }
}

// A caller's byte source that hands out the input in pieces of varying size.
struct Source {
    const uint8_t *bytes;
    size_t len;
    size_t pos;
    size_t step;
    int closed;
};

int sourceRead(void *context, char *buffer, int len) {
    auto *src = static_cast<Source *>(context);
    FUZZ_CHECK("io", len >= 0);
    size_t n = src->len - src->pos;
    if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
    if (n > src->step) n = src->step;
    std::memcpy(buffer, src->bytes + src->pos, n);
    src->pos += n;
    src->step = src->step * 3 % 97 + 1;
    return static_cast<int>(n);
}

int sourceClose(void *context) {
    static_cast<Source *>(context)->closed++;
    return 0;
}

void callbackInput(const uint8_t *bytes, size_t len, xmlCharEncoding enc, int step, uint8_t mode) {
    Source src{bytes, len, 0, static_cast<size_t>(step % 97 + 1), 0};
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateIO(sourceRead, sourceClose, &src, enc);
    if (in == nullptr) {
        FUZZ_CHECK("io", src.closed <= 1);
        return;
    }
    readToEnd(in, 1 + (mode >> 4) * 64, (mode & 4) != 0, len);
    xmlFreeParserInputBuffer(in);
    FUZZ_CHECK("io", src.closed == 1);
}

// A caller's sink that takes only part of each write.
struct Sink {
    std::string taken;
    unsigned limit;
};

int sinkWrite(void *context, const char *buffer, int len) {
    auto *sink = static_cast<Sink *>(context);
    FUZZ_CHECK("io", len >= 0);
    size_t n = static_cast<size_t>(len);
    if (sink->limit > 0 && n > sink->limit) n = sink->limit;
    sink->taken.append(buffer, n);
    return static_cast<int>(n);
}

void callbackOutput(const uint8_t *bytes, size_t len, const char *encoding, uint8_t mode) {
    xmlCharEncodingHandlerPtr encoder =
        encoding != nullptr ? xmlFindCharEncodingHandler(encoding) : nullptr;
    Sink sink{std::string(), static_cast<unsigned>(mode) * 37u};
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(sinkWrite, nullptr, &sink, encoder);
    if (out == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return;
    }
    fuzzutil::Cursor pieces(bytes, len);
    while (pieces.left() > 0) {
        std::string piece = pieces.until('\n');
        xmlOutputBufferWrite(out, static_cast<int>(piece.size()), piece.data());
    }
    int written = xmlOutputBufferClose(out);
    // Without an encoder the bytes reach the sink unchanged.
    if (encoder == nullptr && written >= 0) {
        FUZZ_CHECK("io", static_cast<size_t>(written) == sink.taken.size());
    }
}

void outputBuffer(const uint8_t *bytes, size_t len, const char *encoding, uint8_t mode) {
    xmlCharEncodingHandlerPtr encoder =
        encoding != nullptr ? xmlFindCharEncodingHandler(encoding) : nullptr;
    xmlBufferPtr sink = xmlBufferCreate();
    if (sink == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return;
    }
    // The output buffer owns the encoder from here on.
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(sink, encoder);
    if (out == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        xmlBufferFree(sink);
        return;
    }
    fuzzutil::Cursor pieces(bytes, len);
    int which = mode;
    while (pieces.left() > 0) {
        std::string piece = pieces.until('\n');
        switch (which++ % 4) {
        case 0:
            xmlOutputBufferWrite(out, static_cast<int>(piece.size()), piece.data());
            break;
        case 1:
            xmlOutputBufferWriteString(out, piece.c_str());
            break;
        case 2:
            xmlOutputBufferWriteEscape(out, fuzzutil::X(piece), nullptr);
            break;
        default:
            xmlOutputBufferWriteEscape(out, fuzzutil::X(piece), UTF8Toisolat1);
            break;
        }
        if ((mode & 0x10) != 0) xmlOutputBufferFlush(out);
    }
    xmlOutputBufferFlush(out);
    const xmlChar *content = xmlOutputBufferGetContent(out);
    size_t size = xmlOutputBufferGetSize(out);
    if (content != nullptr && size > 0) (void)std::memchr(content, 0, size);
    int written = xmlOutputBufferClose(out);
    FUZZ_CHECK("io", written >= -1);
    FUZZ_CHECK("io", sink->content == nullptr || sink->content[sink->use] == 0);
    xmlBufferFree(sink);
}

// The default escaper alone, into a memory-only buffer: the text comes back
// when its four references are read again.
void escapeOnly(const uint8_t *bytes, size_t len) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (out == nullptr) return;
    std::string text(reinterpret_cast<const char *>(bytes), len);
    text.resize(std::strlen(text.c_str()));
    int ret = xmlOutputBufferWriteEscape(out, fuzzutil::X(text), nullptr);
    const xmlChar *content = xmlOutputBufferGetContent(out);
    size_t size = xmlOutputBufferGetSize(out);
    if (ret >= 0 && content != nullptr) {
        std::string escaped(reinterpret_cast<const char *>(content), size);
        FUZZ_CHECK("io", escaped.find_first_of("<>\r") == std::string::npos);
        std::string back;
        static const char *const refs[][2] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&#13;", "\r"}};
        for (size_t i = 0; i < escaped.size();) {
            bool matched = false;
            for (const auto &ref : refs) {
                size_t n = std::strlen(ref[0]);
                if (escaped.compare(i, n, ref[0]) == 0) {
                    back += ref[1];
                    i += n;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                FUZZ_CHECK("io", escaped[i] != '&');
                back += escaped[i++];
            }
        }
        FUZZ_CHECK("io", back == text);
    }
    xmlOutputBufferClose(out);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    uint8_t choice = size > 0 ? data[0] : 0;
    int step = size > 1 ? 1 + data[1] * 16 : 1;
    uint8_t mode = size > 2 ? data[2] : 0;
    const uint8_t *bytes = size > 3 ? data + 3 : data + size;
    size_t len = size > 3 ? size - 3 : 0;

    inputBuffers(bytes, len, kEncodings[choice % kEncodingCount], step, mode);
    outputBuffer(bytes, len, kOutputNames[(choice >> 4) % kOutputCount], mode);
    if ((mode & 0x20) != 0) escapeOnly(bytes, len);
    if ((mode & 8) != 0) {
        callbackInput(bytes, len, kEncodings[choice % kEncodingCount], step, mode);
        callbackOutput(bytes, len, kOutputNames[(choice >> 4) % kOutputCount], mode);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
