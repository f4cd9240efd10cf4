// The HTML parser's reporters and character reader: HTML-domain reports,
// the meta charset sniffing at the first non-ASCII byte with the Latin-1
// fall-back, UTF-8 decoding, and the encoding switch a meta tag asks for.
#include <cstdio>
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "core/chars_internal.h"
#include "core/prelude_internal.h"
#include "html/html_parse_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::html {

namespace {

using ostrel2::asChars;

// Reads characters for the HTML parser and settles which encoding the input has. currentChar
// decodes at the cursor without moving it, and nextChar steps over what was read. While
// ctxt->charset is not UTF-8, ASCII bytes pass straight through, and the first byte of 0x80 or
// above triggers a search for a meta declaration with Latin-1 as the fall-back. A meta tag parsed
// earlier can settle the matter through checkEncoding. Both routes record the declared name in the
// input's encoding field, which keeps a later declaration from replacing it.
bool isXmlCharValue(int c) noexcept {
    return c >= 0 && chars::isXmlChar(static_cast<std::uint32_t>(c));
}

// Case-insensitive search of an ASCII needle in [p, end).
const xmlChar *findNoCase(const xmlChar *p, const xmlChar *end, const char *needle) noexcept {
    size_t n = std::strlen(needle);
    // The bound keeps the whole needle inside the range; a range shorter than the needle gives
    // null.
    for (; p + n <= end; p++) {
        size_t i = 0;
        while (i < n) {
            int a = p[i];
            // Only the text is folded to upper case, 'c' (99) to 'C' (67), so the needle must be
            // passed in upper case.
            if (a >= 'a' && a <= 'z') a -= 32;
            if (a != needle[i]) break;
            i++;
        }
        if (i == n) return p;
    }
    return nullptr;
}

// The encoding a meta declaration ahead of the cursor names, as a new
// string, or NULL.
xmlChar *findEncoding(xmlParserCtxt *ctxt) noexcept {
    const xmlParserInput *in = ctxt->input;
    // An installed converter or a recorded name means the encoding is already decided, and no
    // guess is made.
    if (in == nullptr || in->buf == nullptr || in->buf->encoder != nullptr ||
        in->encoding != nullptr)
        return nullptr;
    // Each search starts at the previous hit, so the three words must appear in this order within
    // the buffered bytes. In http-equiv="Content-Type" content="text/html; charset=koi8-r" the
    // second search already stops at "Content-Type", and the third still finds the charset.
    const xmlChar *p = findNoCase(in->cur, in->end, "HTTP-EQUIV");
    if (p == nullptr) return nullptr;
    p = findNoCase(p, in->end, "CONTENT");
    if (p == nullptr) return nullptr;
    p = findNoCase(p, in->end, "CHARSET=");
    if (p == nullptr) return nullptr;
    // Steps over the eight characters of "CHARSET="; the scan then ends at the first character
    // outside the accepted set, such as the closing quote.
    p += 8;
    const xmlChar *start = p;
    while (p < in->end && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
                           (*p >= '0' && *p <= '9') || *p == '_' || *p == '-' || *p == '/' ||
                           *p == ':'))
        p++;
    if (p == start) return nullptr;
    return xmlStrndup(start, static_cast<int>(p - start));
}

// The first non-ASCII byte of an input whose character set is not known yet.
void sniffCharset(xmlParserCtxt *ctxt) noexcept {
    xmlParserInput *in = ctxt->input;
    if (in->buf != nullptr && in->buf->encoder == nullptr && in->encoding == nullptr) {
        xmlChar *guess = findEncoding(ctxt);
        if (guess == nullptr) {
            // With no declaration found, the bytes are converted from Latin-1, in which any byte
            // is a character.
            xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_8859_1);
        } else {
            // The input takes over the string, so it is not freed here. It is stored before the
            // lookup and stays even if no handler exists.
            in->encoding = guess;
            xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(asChars(guess));
            if (handler != nullptr) {
                // UTF-8 input needs no conversion, so the handler is closed instead of installed.
                if (handler->name != nullptr && xmlStrcasecmp(reinterpret_cast<const xmlChar *>(
                                                                  handler->name),
                                                              reinterpret_cast<const xmlChar *>(
                                                                  "UTF-8")) == 0)
                    xmlCharEncCloseFunc(handler);
                else
                    xmlSwitchToEncoding(ctxt, handler);
            } else {
                parseErr(ctxt, XML_ERR_INVALID_ENCODING, "Unsupported encoding %s", guess,
                         nullptr);
            }
        }
    }
    // Set on every path, even for an unsupported name, so that sniffing happens once and later
    // bytes are decoded as UTF-8.
    ctxt->charset = XML_CHAR_ENCODING_UTF8;
}

// Decodes one multi-byte UTF-8 sequence at p with avail bytes; 0 when
// malformed, cut by the end, over-long, a surrogate or beyond U+10FFFF (and
// for an ASCII byte).
int decodeUtf8(const xmlChar *p, std::ptrdiff_t avail, int *val) noexcept {
    if (p[0] < 0x80 || avail <= 0) return 0;
    const auto d = chars::decodeUtf8<chars::kUtf8Unicode | chars::kUtf8WholeSequenceFirst>(
        p, static_cast<std::size_t>(avail));
    // On failure val is left untouched, so callers must test the length first.
    if (d.status != chars::Utf8Status::Ok) return 0;
    *val = d.value;
    // The bytes C3 A9 give the value 0xE9 and the length 2.
    return d.length;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Once the parser has halted, nothing is raised or recorded. The null checks serve callers that
// report a missing context; otherwise the error clears wellFormed, which turns the result of
// htmlParseDocument into -1.
void parseErr(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *str1,
              const xmlChar *str2) noexcept {
    if (parser::isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_HTML, code, XML_ERR_ERROR,
                    nullptr, 0, asChars(str1), asChars(str2), nullptr, 0, 0, msg, str1, str2);
    if (ctxt != nullptr) ctxt->wellFormed = 0;
}

// The counterpart of parseErr for messages with a number: val goes into the error record and also
// fills the format.
void parseErrInt(xmlParserCtxt *ctxt, int code, const char *msg, int val) noexcept {
    if (parser::isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_HTML, code, XML_ERR_ERROR,
                    nullptr, 0, nullptr, nullptr, nullptr, val, 0, msg, val);
    if (ctxt != nullptr) ctxt->wellFormed = 0;
}
#pragma GCC diagnostic pop

// Returns the character at the cursor and its byte count in len. A result of 0 with len 0 means
// there is nothing to read.
int currentChar(xmlParserCtxt *ctxt, int *len) noexcept {
    *len = 0;
    if (ctxt == nullptr || ctxt->input == nullptr || ctxt->instate == XML_PARSER_EOF) return 0;
    xmlParserInput *in = ctxt->input;
    if (!ctxt->progressive && in->end - in->cur < INPUT_CHUNK) {
        xmlParserGrow(ctxt);
        in = ctxt->input;
    }
    if (in->cur >= in->end) return 0;
    unsigned c = *in->cur;
    if (ctxt->charset != XML_CHAR_ENCODING_UTF8) {
        if (c < 0x80) {
            *len = 1;
            // A zero byte is reported and read as a blank of length 1, because a return of 0
            // stands for the end.
            if (c == 0) {
                parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "Char 0x%X out of allowed range\n", 0);
                return ' ';
            }
            return static_cast<int>(c);
        }
        sniffCharset(ctxt);
        in = ctxt->input;
        // The switch may have converted the buffer, so both the end test and the byte are taken
        // afresh.
        if (in->cur >= in->end) return 0;
        c = *in->cur;
    }
    if (c < 0x80) {
        *len = 1;
        if (c == 0) {
            parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "Char 0x%X out of allowed range\n", 0);
            return ' ';
        }
        return static_cast<int>(c);
    }
    int val = 0;
    int n = decodeUtf8(in->cur, in->end - in->cur, &val);
    if (n > 0) {
        *len = n;
        // A decoded value that XML forbids is reported but still returned: EF BF BE gives 0xFFFE
        // with length 3.
        if (!isXmlCharValue(val))
            parseErrInt(ctxt, XML_ERR_INVALID_CHAR, "Char 0x%X out of allowed range\n", val);
        return val;
    }
    // Not UTF-8: reported, then read as Latin-1 when the input can still
    // take a converter; the byte itself is one character either way.
    char bytes[64];
    // Four bytes are printed only if that many remain, which keeps the report within the input.
    if (in->end - in->cur >= 4)
        std::snprintf(bytes, sizeof bytes, "Bytes: 0x%02X 0x%02X 0x%02X 0x%02X\n", in->cur[0],
                      in->cur[1], in->cur[2], in->cur[3]);
    else
        std::snprintf(bytes, sizeof bytes, "Bytes: 0x%02X\n", in->cur[0]);
    parseErr(ctxt, XML_ERR_INVALID_ENCODING, "Input is not proper UTF-8, indicate encoding !\n",
             reinterpret_cast<const xmlChar *>(bytes), nullptr);
    // Switching is tried only while no converter is installed. A lone E9 then becomes C3 A9 in the
    // buffer and is read again as 0xE9 with length 2.
    if (in->buf != nullptr && in->buf->encoder == nullptr) {
        xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_8859_1);
        in = ctxt->input;
        if (in->cur >= in->end) return 0;
        n = decodeUtf8(in->cur, in->end - in->cur, &val);
        if (n > 0) {
            *len = n;
            return val;
        }
        if (*in->cur < 0x80) {
            *len = 1;
            return *in->cur;
        }
    }
    *len = 1;
    // The raw byte serves as the character, and a length of 1 lets the caller move on past
    // malformed input.
    return *in->cur;
}

void nextChar(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || ctxt->input == nullptr || ctxt->instate == XML_PARSER_EOF) return;
    xmlParserInput *in = ctxt->input;
    if (!ctxt->progressive && in->end - in->cur < INPUT_CHUNK) {
        xmlParserGrow(ctxt);
        in = ctxt->input;
    }
    if (in->cur >= in->end) return;
    // The character was decoded (and reported) when it was read: step over
    // it without a second report.
    int len = 1;
    int c = *in->cur;
    if (c >= 0x80) {
        int val = 0;
        // Before the charset is settled, or when the bytes are malformed, n is 0 and currentChar
        // takes over with its sniffing and reporting.
        int n = ctxt->charset == XML_CHAR_ENCODING_UTF8 ? decodeUtf8(in->cur, in->end - in->cur, &val)
                                                        : 0;
        if (n > 0) {
            len = n;
        } else {
            c = currentChar(ctxt, &len);
            if (len <= 0) return;
            in = ctxt->input;
        }
    }
    // For a well-formed multi-byte character c is still the lead byte, which cannot equal a
    // newline. The column moves once per character, not per byte.
    if (c == '\n')
        parser::advanceLine(in);
    else
        parser::advanceCol(in);
    in->cur += len;
    if (in->cur > in->end) in->cur = in->end;
}

void checkEncoding(xmlParserCtxt *ctxt, const xmlChar *content) noexcept {
    if (ctxt == nullptr || content == nullptr || ctxt->input == nullptr) return;
    if (ctxt->options & XML_PARSE_IGNORE_ENC) return;
    // The first recorded encoding wins; later meta tags change nothing.
    if (ctxt->input->encoding != nullptr) return;
    const xmlChar *p = xmlStrcasestr(content, reinterpret_cast<const xmlChar *>("charset"));
    if (p == nullptr) return;
    // Steps over the seven letters of "charset". In "text/html; charset=utf-8" this lands on the
    // '=', and the value "utf-8" starts after it.
    p += 7;
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
        // A blank after the word: the value's first '=' is taken instead.
        p = xmlStrchr(content, '=');
        if (p == nullptr) return;
    } else if (*p != '=') {
        return;
    }
    p++;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    if (*p == 0) return;
    xmlParserInput *in = ctxt->input;
    // Recorded before the name is checked, so even an unknown encoding keeps later calls from
    // trying again.
    in->encoding = xmlStrdup(p);
    xmlCharEncoding enc = xmlParseCharEncoding(asChars(p));
    if (enc != XML_CHAR_ENCODING_ERROR) {
        // The meta tag was readable without a converter, so the input cannot be in a two- or
        // four-byte encoding; the claim is reported and no switch is made.
        if ((enc == XML_CHAR_ENCODING_UTF16LE || enc == XML_CHAR_ENCODING_UTF16BE ||
             enc == XML_CHAR_ENCODING_UCS4LE || enc == XML_CHAR_ENCODING_UCS4BE) &&
            (in->buf == nullptr || in->buf->encoder == nullptr)) {
            parseErr(ctxt, XML_ERR_INVALID_ENCODING, "htmlCheckEncoding: wrong encoding meta\n",
                     nullptr, nullptr);
        } else {
            xmlSwitchEncoding(ctxt, enc);
        }
        ctxt->charset = XML_CHAR_ENCODING_UTF8;
    } else {
        // Names that xmlParseCharEncoding does not recognise may still have a registered handler.
        xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(asChars(p));
        if (handler != nullptr) {
            xmlSwitchToEncoding(ctxt, handler);
            ctxt->charset = XML_CHAR_ENCODING_UTF8;
        } else {
            // The charset stays as it was here. At the next non-ASCII byte sniffCharset finds the
            // name recorded, skips its guess and just sets UTF-8.
            parseErr(ctxt, XML_ERR_UNSUPPORTED_ENCODING, "htmlCheckEncoding: unknown encoding %s\n",
                     p, nullptr);
        }
    }
}

}  // namespace ostrel2::html
