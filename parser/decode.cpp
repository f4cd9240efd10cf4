// Reading the current input: characters at the cursor (UTF-8 with line and
// column counting, and the fall-back to Latin-1 on malformed input), code
// points written back as UTF-8, the look-ahead window, encoding switches,
// and halting a parse.
#include <cstdio>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/chars.h>
#include <ostrel2/encoding.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "core/chars_internal.h"
#include "core/current_char_internal.h"
#include "core/encoding_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::parser {

namespace {

enum class Utf8 { Ok, OutOfRange, Incomplete, Malformed };

// The reader's rules: over-long forms are malformed, a value that is not an
// XML character is reported but read.
inline constexpr unsigned kReaderPolicy = chars::kUtf8RejectOverLong | chars::kUtf8XmlCharOnly;

// Decodes the multi-byte sequence at cur (cur[0] >= 0x80) with avail bytes
// held. Over-long forms, continuation bytes in lead position and leads
// above 0xF7 are malformed; a sequence cut by the end of the held bytes is
// incomplete, but a wrong byte before the end is malformed. OutOfRange: a
// value that is not an XML character, with its value and length.
inline Utf8 decodeMultiByte(const xmlChar *cur, std::ptrdiff_t avail, int *val, int *len) {
    const chars::Utf8Decoded d =
        chars::decodeUtf8<kReaderPolicy>(cur, avail > 0 ? static_cast<std::size_t>(avail) : 0);
    switch (d.status) {
        case chars::Utf8Status::Ok:
        case chars::Utf8Status::NotXmlChar:
            *val = d.value;
            *len = d.length;
            return d.status == chars::Utf8Status::Ok ? Utf8::Ok : Utf8::OutOfRange;
        case chars::Utf8Status::Truncated:
            return Utf8::Incomplete;
        default:
            return Utf8::Malformed;
    }
}

// Malformed input: reported once, then every byte is one Latin-1 character.
void fallBackToLatin1(xmlParserCtxt *ctxt) {
    reportNotUtf8(ctxt, ctxt->input);
    ctxt->charset = XML_CHAR_ENCODING_8859_1;
}

void reportOutOfRange(xmlParserCtxt *ctxt, int val) {
    reportCharError(ctxt, "Char 0x%X out of allowed range\n", val);
}

// Refills the window of the current input when it holds fewer than the
// look-ahead unit; false when the parse was halted on the way.
inline bool keepLookAhead(xmlParserCtxt *ctxt) {
    if (bytesAhead(ctxt->input) >= kInputChunk) return true;
    return xmlParserGrow(ctxt) >= 0;
}

bool hasPrefixBytes(const xmlParserInput *in, const char *bytes, std::ptrdiff_t n) {
    return bytesAhead(in) >= n && std::memcmp(in->cur, bytes, static_cast<size_t>(n)) == 0;
}

bool isNameOf(const xmlCharEncodingHandler *handler, const char *name) {
    return handler->name != nullptr && xmlStrcasecmp(reinterpret_cast<const xmlChar *>(handler->name),
                                                     reinterpret_cast<const xmlChar *>(name)) == 0;
}

// The bytes of EBCDIC text that detectEbcdic looks at.
constexpr std::ptrdiff_t kEbcdicLookAhead = 199;

// Looks in the start of EBCDIC text (decoded with the generic handler) for
// the encoding declaration that names the real code page. Returns the
// handler to use; the generic one when nothing better is found.
xmlCharEncodingHandler *detectEbcdic(xmlParserInput *in, xmlCharEncodingHandler *generic) {
    unsigned char out[200];
    int outlen = sizeof(out) - 1;
    std::ptrdiff_t ahead = bytesAhead(in);
    int inlen = ahead > kEbcdicLookAhead ? static_cast<int>(kEbcdicLookAhead)
                                         : static_cast<int>(ahead);
    if (inlen <= 0) return generic;
    // A full output is fine: only the start of the text is looked at.
    xmlEncInputChunk(generic, out, &outlen, in->cur, &inlen);
    if (outlen <= 0 || outlen >= static_cast<int>(sizeof(out))) return generic;
    out[outlen] = 0;
    const unsigned char *end = out + outlen;
    const unsigned char *gt = static_cast<const unsigned char *>(std::memchr(out, '>', outlen));
    if (gt != nullptr) end = gt;
    auto isBlank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto isNameChar = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    for (const unsigned char *p = out; p + 8 <= end; p++) {
        if (std::memcmp(p, "encoding", 8) != 0) continue;
        const unsigned char *q = p + 8;
        while (q < end && isBlank(*q)) q++;
        if (q >= end || *q != '=') continue;
        q++;
        while (q < end && isBlank(*q)) q++;
        if (q >= end || (*q != '"' && *q != '\'')) continue;
        unsigned char quote = *q++;
        const unsigned char *start = q;
        while (q < end && isNameChar(*q)) q++;
        if (q >= end || *q != quote || q == start) continue;
        char name[200];
        std::memcpy(name, start, static_cast<size_t>(q - start));
        name[q - start] = 0;
        xmlCharEncCloseFunc(generic);
        return xmlFindCharEncodingHandler(name);
    }
    return generic;
}

}  // namespace

// The encoding error of malformed UTF-8, with the four bytes at the cursor
// when that many lie ahead.
void reportNotUtf8(xmlParserCtxt *ctxt, const xmlParserInput *in) noexcept {
    if (in != nullptr && bytesAhead(in) > 3) {
        char bytes[64];
        std::snprintf(bytes, sizeof(bytes), "Bytes: 0x%02X 0x%02X 0x%02X 0x%02X\n",
                      in->cur[0], in->cur[1], in->cur[2], in->cur[3]);
        __xmlErrEncoding(ctxt, XML_ERR_INVALID_CHAR,
                         "Input is not proper UTF-8, indicate encoding !\n%s",
                         reinterpret_cast<const xmlChar *>(bytes), nullptr);
    } else {
        __xmlErrEncoding(ctxt, XML_ERR_INVALID_CHAR,
                         "Input is not proper UTF-8, indicate encoding !\n", nullptr, nullptr);
    }
}

void releaseInputs(xmlParserCtxt *ctxt) noexcept {
    while (ctxt->inputNr > 1) {
        xmlParserInput *input = inputPop(ctxt);
        if (input != nullptr && input->entity != nullptr)
            input->entity->flags &= ~XML_ENT_EXPANDING;
        xmlFreeInputStream(input);
    }
    xmlParserInput *first = ctxt->input;
    if (first == nullptr) return;
    if (first->free != nullptr && first->base != nullptr)
        first->free(const_cast<xmlChar *>(first->base));
    first->free = nullptr;
    if (first->buf != nullptr) xmlFreeParserInputBuffer(first->buf);
    first->buf = nullptr;
    first->base = first->cur = first->end = kEmptyInput;
    first->length = 0;
}

namespace {

// The input of the internal entity's content being parsed on this thread.
thread_local const xmlParserInput *replacementInput = nullptr;

}  // namespace

bool keepsCarriageReturns(const xmlParserInput *in) noexcept {
    if (in == nullptr) return false;
    if (in == replacementInput) return true;
    const xmlEntity *ent = in->entity;
    return ent != nullptr &&
           (ent->etype == XML_INTERNAL_GENERAL_ENTITY || ent->etype == XML_INTERNAL_PARAMETER_ENTITY);
}

ReplacementTextScope::ReplacementTextScope(const xmlParserInput *in) noexcept
    : saved_(replacementInput) {
    replacementInput = in;
}

ReplacementTextScope::~ReplacementTextScope() { replacementInput = saved_; }

namespace {

// At the end of the document: bytes are left that the input's decoder
// could not turn into a character (half a UTF-16 unit, a lone surrogate at
// the end); they are part of the document, so it is not well-formed.
bool undecodedTail(xmlParserCtxt *ctxt) noexcept {
    xmlParserInputBuffer *buf = ctxt->input->buf;
    if (buf == nullptr || buf->encoder == nullptr || buf->raw == nullptr) return false;
    // Everything that can still be decoded has been once the cursor stays
    // at the end after a read.
    xmlParserInputGrow(ctxt->input, 250);
    return *ctxt->input->cur == 0 && xmlBufUse(buf->raw) > 0;
}

}  // namespace

void checkDocumentEnd(xmlParserCtxt *ctxt) noexcept {
    const xmlParserInput *in = ctxt->input;
    if (in == nullptr) return;
    // A NUL byte reads like the end of the input but is not: what follows
    // is content after the root element.
    if (*in->cur != 0 || in->cur < in->end)
        reportFatal(ctxt, XML_ERR_DOCUMENT_END, nullptr);
    else if (undecodedTail(ctxt))
        reportFatalMsg(ctxt, XML_ERR_INVALID_ENCODING,
                       "Truncated character at the end of the input\n");
}

// The context path of xmlStringCurrentChar (the byte at cur is >= 0x80).
int stringCurrentCharWithContext(xmlParserCtxt *ctxt, const xmlChar *cur, int *len) noexcept {
    if (ctxt->charset != XML_CHAR_ENCODING_UTF8) {
        *len = 1;
        return *cur;
    }
    int val = 0;
    int n = 0;
    // The string is NUL-terminated: a NUL fails the continuation test, so
    // no byte past it is read.
    const Utf8 st = decodeMultiByte(cur, 4, &val, &n);
    if (st == Utf8::Ok || st == Utf8::OutOfRange) {
        *len = n;
        if (st == Utf8::OutOfRange) reportOutOfRange(ctxt, val);
        return val;
    }
    if (ctxt->input != nullptr && bytesAhead(ctxt->input) > 3) {
        reportNotUtf8(ctxt, ctxt->input);
        *len = 1;
        return *cur;
    }
    *len = 0;
    return 0;
}

int growWindow(xmlParserCtxt *ctxt, std::ptrdiff_t want) {
    if (ctxt == nullptr || ctxt->input == nullptr) return 0;
    xmlParserInput *in = ctxt->input;
    xmlParserInputBuffer *buf = in->buf;
    if (buf == nullptr || ctxt->progressive != 0 ||
        (buf->encoder == nullptr && buf->readcallback == nullptr))
        return 0;
    std::ptrdiff_t ahead = in->end - in->cur;
    std::ptrdiff_t behind = in->cur - in->base;
    if ((ahead > kMaxLookup || behind > kMaxLookup) && (ctxt->options & XML_PARSE_HUGE) == 0) {
        ostrel2::parser::reportInternal(ctxt, "Huge input lookup", nullptr);
        xmlHaltParser(ctxt);
        return -1;
    }
    if (ahead >= kInputChunk && ahead >= want) return 0;
    size_t baseOffset = xmlBufGetInputBase(buf->buffer, in);
    // A source may hand over fewer bytes a read than asked for: read on
    // until the window holds what the caller needs ahead of the cursor (at
    // least the longest fixed look-ahead of the productions, a keyword such
    // as "<![CDATA[" or a character reference), or the source ends; a short
    // read would otherwise make them judge a construct cut by the window.
    // No more is read than that, so that a source that blocks until its
    // peer writes more is not waited on for bytes the parse does not need.
    const size_t floor = baseOffset + static_cast<size_t>(behind) + static_cast<size_t>(want);
    // Through a decoder a read too short for one character decodes to
    // nothing: the source has not ended while it still hands over bytes.
    auto rawTaken = [buf]() {
        return buf->raw == nullptr ? 0 : buf->rawconsumed + xmlBufUse(buf->raw);
    };
    int ret = 0;
    int total = 0;
    bool more;
    do {
        const size_t rawBefore = rawTaken();
        ret = xmlParserInputBufferGrow(buf, kInputChunk);
        if (ret > 0) total = total > INT_MAX - ret ? INT_MAX : total + ret;
        more = ret > 0 || (ret == 0 && buf->encoder != nullptr && rawTaken() != rawBefore);
    } while (more && xmlBufUse(buf->buffer) < floor);
    if (ret >= 0) ret = total;
    xmlBufSetInputBaseCur(buf->buffer, in, baseOffset, static_cast<size_t>(behind));
    // Bytes the decoder cannot convert end the input where they stand: the
    // characters decoded before them are read first, so that the parse
    // stops at the same character however the reads brought them (a read
    // that ends just past the fault would otherwise cut the text short).
    if (ret < 0 && buf->error == XML_IO_ENCODER && in->cur < in->end) return total;
    if (ret < 0) {
        ostrel2::parser::reportInternal(ctxt, "Growing input buffer", nullptr);
        xmlHaltParser(ctxt);
    }
    return ret;
}

}  // namespace ostrel2::parser

using namespace ostrel2::parser;

extern "C" int xmlStringCurrentChar(xmlParserCtxtPtr ctxt, const xmlChar *cur, int *len) {
    if (cur == nullptr || len == nullptr) return 0;
    if (*cur < 0x80) {
        *len = 1;
        return *cur;
    }
    if (ctxt != nullptr) return stringCurrentCharWithContext(ctxt, cur, len);
    return ostrel2::chars::stringCurrentChar(cur, len);
}

namespace {

[[gnu::noinline]] int currentCharSlow(xmlParserCtxt *ctxt, int *len) {
    if (ctxt == nullptr || len == nullptr || ctxt->input == nullptr ||
        ctxt->instate == XML_PARSER_EOF)
        return 0;
    if (!keepLookAhead(ctxt)) return 0;
    xmlParserInput *in = ctxt->input;
    unsigned int c = *in->cur;
    if (c >= 0x20 && c < 0x80) {
        *len = 1;
        return static_cast<int>(c);
    }
    if (ctxt->charset != XML_CHAR_ENCODING_UTF8 || c < 0x80) {
        *len = 1;
        if (c == 0xD && !keepsCarriageReturns(in)) {
            // CR LF and a lone CR both read as one LF. A CR that ends the
            // window of a source handing over short reads waits for the
            // byte after it, lest CR LF read as two line ends.
            while (in->cur + 1 >= in->end && ctxt->progressive == 0 && xmlParserGrow(ctxt) > 0 &&
                   ctxt->instate != XML_PARSER_EOF)
                in = ctxt->input;
            if (ctxt->instate == XML_PARSER_EOF) return 0;
            if (in->cur[1] == 0xA) in->cur++;
            return 0xA;
        }
        if (c == 0 && ctxt->charset == XML_CHAR_ENCODING_UTF8 && in->cur < in->end)
            reportOutOfRange(ctxt, 0);
        return static_cast<int>(c);
    }
    int val = 0;
    int n = 0;
    Utf8 st = decodeMultiByte(in->cur, bytesAhead(in), &val, &n);
    // A source may hand over fewer bytes a read than asked for, so one
    // refill can leave a character cut: read on until it is whole or the
    // source ends. (Pushed bytes wait for the next chunk instead.)
    while (st == Utf8::Incomplete && ctxt->progressive == 0 && xmlParserGrow(ctxt) > 0 &&
           ctxt->instate != XML_PARSER_EOF) {
        in = ctxt->input;
        st = decodeMultiByte(in->cur, bytesAhead(in), &val, &n);
    }
    if (ctxt->instate == XML_PARSER_EOF) return 0;
    switch (st) {
        case Utf8::Ok:
        case Utf8::OutOfRange:
            *len = n;
            if (st == Utf8::OutOfRange) reportOutOfRange(ctxt, val);
            return val;
        case Utf8::Incomplete:
            // Only the end of what was pushed so far can cut a character;
            // the rest comes with the next chunk.
            *len = 0;
            return 0;
        case Utf8::Malformed:
            break;
    }
    fallBackToLatin1(ctxt);
    *len = 1;
    return *ctxt->input->cur;
}

[[gnu::noinline]] void nextCharSlow(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->instate == XML_PARSER_EOF || ctxt->input == nullptr) return;
    xmlParserInput *in = ctxt->input;
    if (in->cur > in->end) {
        ostrel2::parser::reportInternal(ctxt, "Parser input data memory error\n", nullptr);
        xmlStopParser(ctxt);
        return;
    }
    if (bytesAhead(in) < kInputChunk) {
        if (xmlParserGrow(ctxt) < 0) return;
        in = ctxt->input;
        if (in->cur >= in->end) return;
    }
    unsigned int c = *in->cur;
    if (c == '\n')
        advanceLine(in);
    else
        advanceCol(in);
    if (c < 0x80 || ctxt->charset != XML_CHAR_ENCODING_UTF8) {
        in->cur++;
        return;
    }
    int val = 0;
    int n = 0;
    const Utf8 st = decodeMultiByte(in->cur, bytesAhead(in), &val, &n);
    if (st == Utf8::Ok || st == Utf8::OutOfRange) {
        in->cur += n;
        if (st == Utf8::OutOfRange) reportOutOfRange(ctxt, val);
        return;
    }
    // Malformed or cut at the end: one byte, read as Latin-1 from now on.
    fallBackToLatin1(ctxt);
    if (ctxt->input != nullptr && ctxt->input->cur < ctxt->input->end) ctxt->input->cur++;
}

}  // namespace

extern "C" {

// Well-formed multi-byte sequences of XML characters; any other sequence (malformed,
// out of range) is left to the slow paths, which know how to report it.
// The caller holds 250 bytes ahead.
inline bool commonMultiByte(const xmlChar *cur, int *val, int *len) {
    if (cur[0] < 0x80) return false;  // control characters take the slow path
    const ostrel2::chars::Utf8Decoded d = ostrel2::chars::decodeUtf8<kReaderPolicy>(cur, 4);
    if (d.status != ostrel2::chars::Utf8Status::Ok) return false;
    *val = d.value;
    *len = d.length;
    return true;
}

// The hot paths: ASCII with the look-ahead already held, as leaf code with
// no call; everything else takes the slow paths above.
int xmlCurrentChar(xmlParserCtxtPtr ctxt, int *len) {
    if (ctxt != nullptr && len != nullptr && ctxt->input != nullptr &&
        ctxt->instate != XML_PARSER_EOF) {
        const xmlParserInput *in = ctxt->input;
        if (in->end - in->cur >= kInputChunk) {
            unsigned int c = *in->cur;
            if (c >= 0x20 && c < 0x80) {
                *len = 1;
                return static_cast<int>(c);
            }
            int val;
            if (ctxt->charset == XML_CHAR_ENCODING_UTF8 && commonMultiByte(in->cur, &val, len))
                return val;
        }
    }
    return currentCharSlow(ctxt, len);
}

void xmlNextChar(xmlParserCtxtPtr ctxt) {
    if (ctxt != nullptr && ctxt->input != nullptr && ctxt->instate != XML_PARSER_EOF) {
        xmlParserInput *in = ctxt->input;
        if (in->end - in->cur >= kInputChunk) {
            unsigned int c = *in->cur;
            if (c < 0x80) {
                if (c == '\n')
                    advanceLine(in);
                else
                    advanceCol(in);
                in->cur++;
                return;
            }
            int val, len;
            if (ctxt->charset == XML_CHAR_ENCODING_UTF8 && commonMultiByte(in->cur, &val, &len)) {
                advanceCol(in);
                in->cur += len;
                return;
            }
        }
    }
    nextCharSlow(ctxt);
}

int xmlCopyCharMultiByte(xmlChar *out, int val) {
    if (out == nullptr || val < 0) return 0;
    if (const int n = ostrel2::chars::encodeUtf8(static_cast<std::uint32_t>(val), out); n != 0) return n;
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER,
                    XML_ERR_INVALID_CHAR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr,
                    val, 0, "Internal error, xmlCopyCharMultiByte 0x%X out of bound\n",
                    static_cast<unsigned int>(val));
    return 0;
}

int xmlCopyChar(int len, xmlChar *out, int val) {
    (void)len;
    if (out == nullptr || val < 0) return 0;
    if (val < 0x80) {
        *out = static_cast<xmlChar>(val);
        return 1;
    }
    return xmlCopyCharMultiByte(out, val);
}

int xmlIsLetter(int c) {
    if (c < 0) return 0;
    auto ch = static_cast<unsigned int>(c);
    return (xmlIsBaseChar(ch) || xmlIsIdeographic(ch)) ? 1 : 0;
}

int xmlParserGrow(xmlParserCtxtPtr ctxt) {
    return ostrel2::parser::growWindow(ctxt, ostrel2::parser::kLookAheadFloor);
}

void xmlParserShrink(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return;
    xmlParserInput *in = ctxt->input;
    xmlParserInputBuffer *buf = in->buf;
    if (buf == nullptr) return;
    if (ctxt->progressive == 0 && buf->encoder == nullptr && buf->readcallback == nullptr)
        return;
    size_t used = static_cast<size_t>(in->cur - in->base);
    if (used > static_cast<size_t>(kInputChunk)) {
        size_t res = xmlBufShrink(buf->buffer, used - kLineLength);
        if (res > 0) {
            used -= res;
            in->consumed = saturatingAdd(in->consumed, res);
        }
    }
    xmlBufSetInputBaseCur(buf->buffer, in, 0, used);
}

int xmlParserInputGrow(xmlParserInputPtr in, int len) {
    if (in == nullptr || len < 0 || in->buf == nullptr || in->base == nullptr ||
        in->cur == nullptr || in->buf->buffer == nullptr)
        return -1;
    xmlParserInputBuffer *buf = in->buf;
    if (buf->encoder == nullptr && buf->readcallback == nullptr) return 0;
    size_t indx = static_cast<size_t>(in->cur - in->base);
    if (xmlBufUse(buf->buffer) > indx + kInputChunk) return 0;
    int ret = xmlParserInputBufferGrow(buf, len);
    if (xmlBufContent(buf->buffer) == nullptr) {
        in->base = in->cur = in->end = kEmptyInput;
        in->length = 0;
        return -1;
    }
    in->base = xmlBufContent(buf->buffer);
    in->cur = in->base + indx;
    in->end = xmlBufEnd(buf->buffer);
    return ret;
}

void xmlParserInputShrink(xmlParserInputPtr in) {
    if (in == nullptr || in->buf == nullptr || in->base == nullptr || in->cur == nullptr ||
        in->buf->buffer == nullptr)
        return;
    xmlParserInputBuffer *buf = in->buf;
    size_t used = static_cast<size_t>(in->cur - in->base);
    if (used > static_cast<size_t>(kInputChunk)) {
        size_t ret = xmlBufShrink(buf->buffer, used - kLineLength);
        if (ret > 0) {
            used -= ret;
            in->consumed = saturatingAdd(in->consumed, ret);
        }
    }
    if (xmlBufUse(buf->buffer) <= static_cast<size_t>(kInputChunk))
        xmlParserInputBufferRead(buf, 2 * kInputChunk);
    if (xmlBufContent(buf->buffer) == nullptr) {
        in->base = in->cur = in->end = kEmptyInput;
        in->length = 0;
        return;
    }
    in->base = xmlBufContent(buf->buffer);
    in->cur = in->base + used;
    in->end = xmlBufEnd(buf->buffer);
}

int xmlParserInputRead(xmlParserInputPtr in, int len) {
    (void)in;
    (void)len;
    return -1;
}

int xmlSwitchEncoding(xmlParserCtxtPtr ctxt, xmlCharEncoding enc) {
    if (ctxt == nullptr) return -1;
    xmlParserInput *in = ctxt->input;
    if (in != nullptr && in->consumed == 0 && in->cur == in->base &&
        (enc == XML_CHAR_ENCODING_UTF8 || enc == XML_CHAR_ENCODING_UTF16LE ||
         enc == XML_CHAR_ENCODING_UTF16BE)) {
        if (hasPrefixBytes(in, "\xEF\xBB\xBF", 3)) in->cur += 3;
        if (enc == XML_CHAR_ENCODING_UTF8) {
            ctxt->charset = XML_CHAR_ENCODING_UTF8;
            return 0;
        }
    }
    if (enc == XML_CHAR_ENCODING_NONE || enc == XML_CHAR_ENCODING_UTF8) {
        ctxt->charset = XML_CHAR_ENCODING_UTF8;
        return 0;
    }
    if (enc == XML_CHAR_ENCODING_ERROR) {
        __xmlErrEncoding(ctxt, XML_ERR_UNKNOWN_ENCODING, "encoding unknown\n", nullptr, nullptr);
        return -1;
    }
    xmlCharEncodingHandler *handler = xmlGetCharEncodingHandler(enc);
    if (enc == XML_CHAR_ENCODING_EBCDIC && handler != nullptr && in != nullptr) {
        // The code page is looked for in the first 199 bytes: they must be
        // there, as from memory, however short the reads.
        if (in == ctxt->input) growWindow(ctxt, kEbcdicLookAhead);
        if (ctxt->instate == XML_PARSER_EOF) {
            xmlCharEncCloseFunc(handler);
            return -1;
        }
        handler = detectEbcdic(in, handler);
    }
    if (handler == nullptr) {
        if (enc == XML_CHAR_ENCODING_8859_1) {
            ctxt->charset = XML_CHAR_ENCODING_8859_1;
            if (ctxt->inputNr == 1 && ctxt->encoding == nullptr && in != nullptr &&
                in->encoding != nullptr)
                ctxt->encoding = xmlStrdup(in->encoding);
            return 0;
        }
        if (enc == XML_CHAR_ENCODING_ASCII) {
            ctxt->charset = XML_CHAR_ENCODING_UTF8;
            return 0;
        }
        const char *name = xmlGetCharEncodingName(enc);
        __xmlErrEncoding(ctxt, XML_ERR_UNSUPPORTED_ENCODING, "encoding not supported: %s\n",
                         reinterpret_cast<const xmlChar *>(name != nullptr ? name : "unknown"),
                         nullptr);
        xmlStopParser(ctxt);
        return -1;
    }
    int ret = xmlSwitchInputEncoding(ctxt, in, handler);
    if (ret < 0 || ctxt->errNo == XML_I18N_CONV_FAILED) {
        xmlStopParser(ctxt);
        ctxt->errNo = XML_I18N_CONV_FAILED;
    }
    return ret;
}

int xmlSwitchInputEncoding(xmlParserCtxtPtr ctxt, xmlParserInputPtr input,
                           xmlCharEncodingHandlerPtr handler) {
    if (handler == nullptr) return -1;
    if (input == nullptr) {
        // The handler was handed over: it must not be lost.
        xmlCharEncCloseFunc(handler);
        return -1;
    }
    xmlParserInputBuffer *buf = input->buf;
    if (buf == nullptr) {
        ostrel2::parser::reportInternal(ctxt, "static memory buffer doesn't support encoding\n",
                                        nullptr);
        xmlCharEncCloseFunc(handler);
        return -1;
    }
    if (buf->encoder != nullptr) {
        if (buf->encoder != handler) {
            xmlCharEncCloseFunc(buf->encoder);
            buf->encoder = handler;
        }
        return 0;
    }
    if (ctxt != nullptr) ctxt->charset = XML_CHAR_ENCODING_UTF8;
    buf->encoder = handler;
    if (xmlBufIsEmpty(buf->buffer) != 0) return 0;

    if (isNameOf(handler, "UTF-16LE") || isNameOf(handler, "UTF-16")) {
        if (hasPrefixBytes(input, "\xFF\xFE", 2)) input->cur += 2;
    } else if (isNameOf(handler, "UTF-16BE")) {
        if (hasPrefixBytes(input, "\xFE\xFF", 2)) input->cur += 2;
    } else if (isNameOf(handler, "UTF-8")) {
        if (hasPrefixBytes(input, "\xEF\xBB\xBF", 3)) input->cur += 3;
    }

    // What lies before the cursor was read undecoded; the rest becomes the
    // raw input of the decoder.
    size_t processed = static_cast<size_t>(input->cur - input->base);
    xmlBufShrink(buf->buffer, processed);
    input->consumed = saturatingAdd(input->consumed, processed);
    xmlBuf *decoded = xmlBufCreate();
    if (decoded == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return -1;
    }
    if (buf->raw != nullptr) xmlBufFree(buf->raw);
    buf->raw = buf->buffer;
    buf->buffer = decoded;
    buf->rawconsumed = processed;
    size_t rawBefore = xmlBufUse(buf->raw);
    int nbchars = ostrel2::encoding::charEncInput(buf, 0);
    xmlBufResetInput(buf->buffer, input);
    if (nbchars < 0) {
        ostrel2::parser::reportInternal(ctxt, "switching encoding: encoder error\n", nullptr);
        if (ctxt != nullptr) xmlHaltParser(ctxt);
        return -1;
    }
    size_t rawAfter = xmlBufUse(buf->raw);
    if (rawBefore > rawAfter) buf->rawconsumed = saturatingAdd(buf->rawconsumed, rawBefore - rawAfter);
    return 0;
}

int xmlSwitchToEncoding(xmlParserCtxtPtr ctxt, xmlCharEncodingHandlerPtr handler) {
    if (ctxt == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return -1;
    }
    return xmlSwitchInputEncoding(ctxt, ctxt->input, handler);
}

void xmlHaltParser(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    ctxt->instate = XML_PARSER_EOF;
    ctxt->disableSAX = 1;
    releaseInputs(ctxt);
}

void xmlStopParser(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    xmlHaltParser(ctxt);
    ctxt->errNo = XML_ERR_USER_STOP;
}

}  // extern "C"
