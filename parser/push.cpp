// The XML push parser: each chunk is appended to the context's only input
// and a state machine runs the pull parser's productions over the bytes
// present, each one only once the construct it reads is complete in the
// buffer (or no more bytes will come). The look-ups that decide this resume
// where the previous call gave up (the look-ahead index and the end-check
// state), so a construct that arrives in many chunks is scanned once.
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/chars_internal.h"
#include "core/encoding_internal.h"
#include "core/text_scan_internal.h"
#include "parser/dtd_internal.h"
#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"
#include "parser/push_internal.h"
#include "core/init_internal.h"
#include "core/prelude_internal.h"

// ---- what the XML and HTML push parsers share -----------------------------

namespace ostrel2::push {

int attachInput(xmlParserCtxt *ctxt, xmlParserInputBuffer *buf, const char *filename) noexcept {
    xmlParserInput *input = xmlNewInputStream(ctxt);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buf);
        return -1;
    }
    if (filename != nullptr) {
        ctxt->directory = xmlParserGetDirectory(filename);
        input->filename = reinterpret_cast<const char *>(
            xmlCanonicPath(reinterpret_cast<const xmlChar *>(filename)));
    }
    input->buf = buf;
    xmlBufResetInput(buf->buffer, input);
    if (inputPush(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        return -2;
    }
    return 0;
}

int appendChunk(xmlParserInput *in, const char *chunk, int size) noexcept {
    size_t base = xmlBufGetInputBase(in->buf->buffer, in);
    size_t cur = static_cast<size_t>(in->cur - in->base);
    int res = xmlParserInputBufferPush(in->buf, size, chunk);
    xmlBufSetInputBaseCur(in->buf->buffer, in, base, cur);
    return res;
}

int convertPending(xmlParserInput *in, int flush) noexcept {
    xmlParserInputBuffer *buf = in->buf;
    if (buf == nullptr || buf->encoder == nullptr || buf->buffer == nullptr ||
        buf->raw == nullptr || xmlBufIsEmpty(buf->raw))
        return 0;
    size_t base = xmlBufGetInputBase(buf->buffer, in);
    size_t cur = static_cast<size_t>(in->cur - in->base);
    int res = encoding::charEncInput(buf, flush);
    xmlBufSetInputBaseCur(buf->buffer, in, base, cur);
    return res;
}

namespace {
// Beyond this index the scan gives up and lets the production judge.
constexpr std::ptrdiff_t kScanLimit = 1073741822;
}  // namespace

std::ptrdiff_t scanAhead(xmlParserCtxt *ctxt, xmlChar first, xmlChar next, bool quotes) noexcept {
    const xmlChar *base = ctxt->input->cur;
    std::ptrdiff_t len = ctxt->input->end - base;
    std::ptrdiff_t start = ctxt->checkIndex;
    if (start > kScanLimit) {
        ctxt->checkIndex = 0;
        ctxt->endCheckState = 0;
        return start - 2;
    }
    int quote = ctxt->endCheckState;
    if (quotes && next == 0 && first != '"' && first != '\'' && start < len &&
        len <= kScanLimit) {
        // The common look-up, a '>' outside quotes, in one pass without a
        // call per quoted run.
        const xmlChar *hit = ostrel2::chars::findOutsideQuotes(base + start, base + len, first,
                                                               &quote);
        if (hit < base + len) {
            ctxt->checkIndex = 0;
            ctxt->endCheckState = 0;
            return hit - base;
        }
        ctxt->checkIndex = static_cast<int>(len);
        ctxt->endCheckState = quote;
        return -1;
    }
    if (next != 0) len--;
    // Quotes are looked for only when they count.
    const xmlChar q1 = quotes ? '"' : first;
    const xmlChar q2 = quotes ? '\'' : first;
    std::ptrdiff_t i = start;
    while (i < len) {
        if (quotes && quote != 0) {
            // Straight to the closing quote.
            const void *q = std::memchr(base + i, quote, static_cast<size_t>(len - i));
            if (q == nullptr) {
                i = len;
                break;
            }
            i = static_cast<const xmlChar *>(q) - base + 1;
            quote = 0;
            continue;
        }
        // From the limit on, each byte that is not a hit ends the scan.
        std::ptrdiff_t lim = i < kScanLimit ? kScanLimit + 1 : i + 1;
        if (lim > len) lim = len;
        i = ostrel2::chars::findFirstOf(base + i, base + lim, first, q1, q2) - base;
        if (i >= lim) {
            if (lim == len) break;
            ctxt->checkIndex = 0;
            ctxt->endCheckState = 0;
            return kScanLimit - 1;
        }
        xmlChar c = base[i];
        if (quotes && (c == '"' || c == '\'')) {
            quote = c;
            i++;
            continue;
        }
        if (next == 0 || base[i + 1] == next) {
            ctxt->checkIndex = 0;
            ctxt->endCheckState = 0;
            return i;
        }
        if (i >= kScanLimit) {
            ctxt->checkIndex = 0;
            ctxt->endCheckState = 0;
            return kScanLimit - 1;
        }
        i++;
    }
    ctxt->checkIndex = static_cast<int>(i < 0 ? 0 : i);
    ctxt->endCheckState = quote;
    return -1;
}

}  // namespace ostrel2::push

// ---- the XML state machine ----------------------------------------------

namespace {

using namespace ostrel2::grammar;
using ostrel2::parser::kMaxLookup;

// Bytes kept behind the cursor before a chunk drops the consumed ones.
constexpr std::ptrdiff_t kShrinkPast = 4096;
// CDATA without its end is delivered in blocks of this many bytes, once two
// more are waiting (so a "]]" at the block's end is never cut from its '>').
constexpr int kCDataBlock = 300;
// Text waits for its end while fewer bytes than this are buffered.
constexpr std::ptrdiff_t kTextWait = 300;
// EBCDIC detection reads the encoding declaration from this many bytes.
constexpr std::ptrdiff_t kEbcdicWait = 200;

using ostrel2::asXml;

std::ptrdiff_t avail(const xmlParserCtxt *ctxt) { return ctxt->input->end - ctxt->input->cur; }

bool saxOn(const xmlParserCtxt *ctxt) { return ctxt->sax != nullptr && !ctxt->disableSAX; }

bool onlyInput(const xmlParserCtxt *ctxt) { return ctxt->inputNr == 1; }

// A look-ahead index stays within an int: what lies ahead is capped far
// below that without the huge option, and with it the scan restarts rather
// than wrap.
int storeIndex(std::ptrdiff_t i) { return i > INT_MAX ? 0 : static_cast<int>(i); }

std::ptrdiff_t scanStart(const xmlParserCtxt *ctxt, std::ptrdiff_t from) {
    return ctxt->checkIndex != 0 ? ctxt->checkIndex : from;
}

void resetScan(xmlParserCtxt *ctxt) {
    ctxt->checkIndex = 0;
    ctxt->endCheckState = 0;
}

// String look-up: s (len bytes) from the start offset; its offset, or -1.
// Not found, the index keeps the last len - 1 bytes for the next scan, so
// that a string split across chunks is still found.
std::ptrdiff_t lookupString(xmlParserCtxt *ctxt, std::ptrdiff_t from, const char *s, int len) {
    const xmlChar *cur = ctxt->input->cur;
    std::ptrdiff_t n = avail(ctxt);
    std::ptrdiff_t start = scanStart(ctxt, from);
    if (start < n) {
        const void *hit = memmem(cur + start, static_cast<size_t>(n - start), s,
                                 static_cast<size_t>(len));
        if (hit != nullptr) {
            ctxt->checkIndex = 0;
            return static_cast<const xmlChar *>(hit) - cur;
        }
    }
    std::ptrdiff_t next = n - (len - 1);
    ctxt->checkIndex = storeIndex(next < start ? start : next);
    return -1;
}

bool findString(xmlParserCtxt *ctxt, std::ptrdiff_t from, const char *s, int len) {
    return lookupString(ctxt, from, s, len) >= 0;
}

// Character look-up from offset 1: the end tag's '>'.
bool findChar(xmlParserCtxt *ctxt, xmlChar c) {
    std::ptrdiff_t n = avail(ctxt);
    std::ptrdiff_t start = scanStart(ctxt, 1);
    if (start < n && std::memchr(ctxt->input->cur + start, c, static_cast<size_t>(n - start))) {
        ctxt->checkIndex = 0;
        return true;
    }
    ctxt->checkIndex = storeIndex(n);
    return false;
}

// The end of a text run: a '<' or '&' after the cursor.
bool findTextEnd(xmlParserCtxt *ctxt) {
    const xmlChar *cur = ctxt->input->cur;
    std::ptrdiff_t n = avail(ctxt);
    std::ptrdiff_t start = scanStart(ctxt, 1);
    if (start < n) {
        const size_t len = static_cast<size_t>(n - start);
        const auto *lt = static_cast<const xmlChar *>(std::memchr(cur + start, '<', len));
        // Blanks before a '<' may be ignorable, and whether they are
        // depends on the byte after it ("</" ends an element whose only
        // content they are): a '<' that is the last byte so far settles
        // nothing yet.
        if ((lt != nullptr && lt + 1 < cur + n) ||
            std::memchr(cur + start, '&', len) != nullptr) {
            ctxt->checkIndex = 0;
            return true;
        }
        if (lt != nullptr) {
            ctxt->checkIndex = storeIndex(n - 1);
            return false;
        }
    }
    ctxt->checkIndex = storeIndex(n);
    return false;
}

// Whether the text at the cursor is blanks up to the end of the data so
// far, or up to a '<' that is the last byte: such a run is ignorable or not
// by what follows, so it waits for that (the scan resumes where it ended).
bool blanksReachEnd(xmlParserCtxt *ctxt) {
    const xmlChar *cur = ctxt->input->cur;
    const std::ptrdiff_t n = avail(ctxt);
    std::ptrdiff_t i = scanStart(ctxt, 0);
    while (i < n && ostrel2::grammar::isBlankByte(cur[i])) i++;
    if (i < n && !(cur[i] == '<' && i + 1 == n)) {
        ctxt->checkIndex = 0;
        return false;
    }
    ctxt->checkIndex = storeIndex(i);
    return true;
}

// '>' outside quotes from offset 1: start tags and the DOCTYPE.
bool findTagEnd(xmlParserCtxt *ctxt) {
    if (ctxt->checkIndex == 0) ctxt->checkIndex = 1;
    return ostrel2::push::scanAhead(ctxt, '>', 0, true) >= 0;
}

// States of the internal-subset end look-up, kept in the end-check state.
enum SubsetScan : int {
    kSubsetText = 0,
    kSubsetComment = '-',
    kSubsetPI = '?',
    kSubsetApos = '\'',
    kSubsetQuot = '"',
    kSubsetBracket = ']',
    kSubsetBlank = ' ',
};

// The end of the internal subset, "]" blanks ">", from offset 1 (the
// cursor is at '['). Comments, processing instructions and quoted runs are
// skipped, so that a "]>" inside them does not end the subset; a marker
// that the chunk cuts ("<!-", "-", "?") is scanned again next time.
bool findSubsetEnd(xmlParserCtxt *ctxt) {
    const xmlChar *p = ctxt->input->cur;
    const std::ptrdiff_t n = avail(ctxt);
    std::ptrdiff_t i = scanStart(ctxt, 1);
    int state = ctxt->endCheckState;
    while (i < n) {
        xmlChar c = p[i];
        switch (state) {
        case kSubsetText:
            if (c == '<') {
                if (i + 1 >= n) goto wait;
                if (p[i + 1] == '?') {
                    state = kSubsetPI;
                    i += 2;
                    continue;
                }
                if (p[i + 1] == '!') {
                    if (i + 3 >= n) goto wait;
                    if (p[i + 2] == '-' && p[i + 3] == '-') {
                        state = kSubsetComment;
                        i += 4;
                        continue;
                    }
                }
            } else if (c == '"' || c == '\'' || c == ']') {
                state = c;
            }
            i++;
            break;
        case kSubsetComment:
            if (c == '-') {
                if (i + 2 >= n) goto wait;
                if (p[i + 1] == '-' && p[i + 2] == '>') {
                    state = kSubsetText;
                    i += 3;
                    continue;
                }
            }
            i++;
            break;
        case kSubsetPI:
            if (c == '?') {
                if (i + 1 >= n) goto wait;
                if (p[i + 1] == '>') {
                    state = kSubsetText;
                    i += 2;
                    continue;
                }
            }
            i++;
            break;
        case kSubsetApos:
        case kSubsetQuot:
            if (c == state) state = kSubsetText;
            i++;
            break;
        case kSubsetBracket:
        case kSubsetBlank:
            if (c == '>') {
                resetScan(ctxt);
                return true;
            }
            if (isBlankByte(c)) {
                state = kSubsetBlank;
            } else if (c == ']' && state == kSubsetBracket) {
                // stays
            } else {
                // Read again as text: it may open a comment or a quote.
                state = kSubsetText;
                continue;
            }
            i++;
            break;
        default:
            state = kSubsetText;
            break;
        }
    }
wait:
    ctxt->checkIndex = storeIndex(i);
    ctxt->endCheckState = state;
    return false;
}

void deliverEndDocument(xmlParserCtxt *ctxt) {
    if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
        ctxt->sax->endDocument(ctxt->userData);
    // As at the end of a whole-document parse: the entities' own document
    // of a parse without a tree has no other owner.
    ostrel2::dtd::dropCompatDoc(ctxt);
}

void deliverLocator(xmlParserCtxt *ctxt) {
    if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
        ctxt->sax->setDocumentLocator(ctxt->userData, ostrel2::parser::defaultSaxLocator());
}

void haltAndEnd(xmlParserCtxt *ctxt) {
    xmlHaltParser(ctxt);
    deliverEndDocument(ctxt);
}

// Steps the cursor over n bytes of CDATA text, counting lines and columns
// as the character reader does (a column per character).
void stepOverText(xmlParserInput *in, std::ptrdiff_t n) {
    const xmlChar *p = in->cur;
    const xmlChar *end = p + n;
    int line = in->line;
    int col = in->col;
    for (; p < end; p++) {
        if (*p == '\n') {
            line = ostrel2::parser::countForward(line);
            col = 1;
        } else if ((*p & 0xC0) != 0x80) {
            col = ostrel2::parser::countForward(col);
        }
    }
    in->cur = end;
    in->line = line;
    in->col = col;
}

// Delivers CDATA text with its line ends normalised (CR LF and a lone CR
// read as LF, as everywhere else in the document).
void deliverCData(xmlParserCtxt *ctxt, const xmlChar *text, int len) {
    if (!saxOn(ctxt)) return;
    xmlSAXHandler *sax = ctxt->sax;
    auto send = [&](const xmlChar *t, int l) {
        if (sax->cdataBlock != nullptr)
            sax->cdataBlock(ctxt->userData, t, l);
        else if (sax->characters != nullptr)
            sax->characters(ctxt->userData, t, l);
    };
    if (std::memchr(text, '\r', static_cast<size_t>(len)) == nullptr) {
        send(text, len);
        return;
    }
    auto *copy = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<size_t>(len) + 1));
    if (copy == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return;
    }
    int out = 0;
    for (int i = 0; i < len; i++) {
        if (text[i] == '\r') {
            copy[out++] = '\n';
            if (i + 1 < len && text[i + 1] == '\n') i++;
        } else {
            copy[out++] = text[i];
        }
    }
    copy[out] = 0;
    send(copy, out);
    xmlFree(copy);
}

void reportCDataEncoding(xmlParserCtxt *ctxt, std::ptrdiff_t at) {
    stepOverText(ctxt->input, at);
    ostrel2::parser::reportNotUtf8(ctxt, ctxt->input);
}

enum class Step { Again, Wait };

// The first "]]>" of the n bytes at p from offset from: its offset, or -1.
std::ptrdiff_t findCDataEnd(const xmlChar *p, std::ptrdiff_t from, std::ptrdiff_t n) {
    while (from + 3 <= n) {
        const auto *q = static_cast<const xmlChar *>(
            std::memchr(p + from, ']', static_cast<size_t>(n - 2 - from)));
        if (q == nullptr) return -1;
        if (q[1] == ']' && q[2] == '>') return q - p;
        from = q - p + 1;
    }
    return -1;
}

// xmlCheckCDataChunk of a complete section: printable ASCII, tabs and line
// ends are settled a vector at a time, the rest by the full check.
int checkCDataText(const xmlChar *p, int len) {
    auto plain = [](xmlChar b) {
        return (b >= 0x20 && b < 0x80) || b == 0x09 || b == 0x0A || b == 0x0D;
    };
    const xmlChar *q = p;
    const xmlChar *end = p + len;
    for (;;) {
        // No byte from 0x80 is printable: the three exceptions exclude nothing.
        q = ostrel2::chars::detail::skipPrintableExcept(q, end, 0x80, 0x80, 0x80);
        if (q < end && (*q == 0x09 || *q == 0x0A || *q == 0x0D)) {
            q++;
            continue;
        }
        break;
    }
    while (q < end && plain(*q)) q++;
    return q == end ? len : xmlCheckCDataChunk(p, len, 1);
}

// The CDATA state: the cursor is just after "<![CDATA[".
Step cdataStep(xmlParserCtxt *ctxt, int terminate) {
    xmlParserInput *in = ctxt->input;
    const xmlChar *cur = in->cur;
    const std::ptrdiff_t n = avail(ctxt);
    std::ptrdiff_t end = -1;
    if (terminate) {
        const void *hit = memmem(cur, static_cast<size_t>(n), "]]>", 3);
        if (hit != nullptr) end = static_cast<const xmlChar *>(hit) - cur;
    } else {
        // As lookupString: resumes where the last look-up stopped.
        const std::ptrdiff_t start = scanStart(ctxt, 0);
        end = findCDataEnd(cur, start, n);
        ctxt->checkIndex = end >= 0 ? 0 : storeIndex(n - 2 < start ? start : n - 2);
    }
    if (end < 0) {
        if (!terminate && n < kCDataBlock + 2) return Step::Wait;
        std::ptrdiff_t size = terminate ? n : kCDataBlock;
        if (size > maxTextLength(ctxt)) size = maxTextLength(ctxt);
        int ok = xmlCheckCDataChunk(cur, static_cast<int>(size), 0);
        if (ok <= 0) {
            reportCDataEncoding(ctxt, ok < 0 ? -ok : 0);
            return Step::Wait;
        }
        // A CR at the block's end may be the first half of a CR LF pair.
        if (!terminate && cur[ok - 1] == '\r' && ok > 1) ok--;
        deliverCData(ctxt, cur, ok);
        if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
        stepOverText(ctxt->input, ok);
        // The look-up's index counts from the cursor, which moved.
        ctxt->checkIndex = ctxt->checkIndex > ok ? ctxt->checkIndex - ok : 0;
        return Step::Again;
    }
    int ok = checkCDataText(cur, static_cast<int>(end));
    if (ok != end) {
        reportCDataEncoding(ctxt, ok < 0 ? -ok : 0);
        return Step::Wait;
    }
    if (end == 0) {
        // An empty section reaches the handler as the pull parser gives it:
        // a CDATA block, else (no CDATA slot) characters, both of length 0.
        if (cur - in->base >= 9 && std::memcmp(cur - 9, "<![CDATA[", 9) == 0)
            deliverCData(ctxt, asXml(""), 0);
    } else {
        deliverCData(ctxt, cur, static_cast<int>(end));
    }
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    stepOverText(ctxt->input, end);
    skipBytes(ctxt, 3);
    resetScan(ctxt);
    ctxt->instate = XML_PARSER_CONTENT;
    return Step::Again;
}

// The start state: the encoding from the first bytes, then the XML
// declaration and the start-document event.
Step startStep(xmlParserCtxt *ctxt, int terminate) {
    xmlParserInput *in = ctxt->input;
    if (ctxt->charset == XML_CHAR_ENCODING_NONE) {
        if (avail(ctxt) < 4) return Step::Wait;
        xmlCharEncoding enc = xmlDetectCharEncoding(in->cur, 4);
        if (enc == XML_CHAR_ENCODING_EBCDIC && !terminate && avail(ctxt) < kEbcdicWait)
            return Step::Wait;
        xmlSwitchEncoding(ctxt, enc);
        // Whatever the switch did, the bytes are no longer undetected.
        if (ctxt->charset == XML_CHAR_ENCODING_NONE) ctxt->charset = XML_CHAR_ENCODING_UTF8;
        return Step::Again;
    }
    if (avail(ctxt) < 2) return Step::Wait;
    const xmlChar *p = in->cur;
    if (p[0] == 0) {
        deliverLocator(ctxt);
        ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCUMENT_EMPTY, nullptr);
        haltAndEnd(ctxt);
        return Step::Again;
    }
    if (p[0] == '<' && p[1] == '?') {
        if (avail(ctxt) < 5) return Step::Wait;
        if (!terminate && !findString(ctxt, 2, "?>", 2)) return Step::Wait;
    }
    deliverLocator(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    if (startsWith(ctxt, "<?xml") && isBlankByte(nxt(ctxt, 5))) {
        xmlParseXMLDecl(ctxt);
        if (ctxt->errNo == XML_ERR_UNSUPPORTED_ENCODING) {
            xmlHaltParser(ctxt);
            return Step::Again;
        }
        if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
        ctxt->standalone = ctxt->input->standalone;
        if (ctxt->encoding == nullptr && ctxt->input->encoding != nullptr)
            ctxt->encoding = xmlStrdup(ctxt->input->encoding);
    } else {
        if (ctxt->version != nullptr) ostrel2::parser::freeUnlessDict(ctxt, ctxt->version);
        ctxt->version = xmlCharStrdup(XML_DEFAULT_VERSION);
        if (ctxt->version == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return Step::Again;
        }
    }
    if (saxOn(ctxt) && ctxt->sax->startDocument != nullptr)
        ctxt->sax->startDocument(ctxt->userData);
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    in = ctxt->input;
    if (ctxt->myDoc != nullptr && in->buf != nullptr && in->buf->compressed >= 0)
        ctxt->myDoc->compression = in->buf->compressed;
    resetScan(ctxt);
    ctxt->instate = XML_PARSER_MISC;
    return Step::Again;
}

// After the subset: the external-subset event and the attribute pruning.
void endOfSubset(xmlParserCtxt *ctxt) {
    ctxt->inSubset = 2;
    if (saxOn(ctxt) && ctxt->sax->externalSubset != nullptr)
        ctxt->sax->externalSubset(ctxt->userData, ctxt->intSubName, ctxt->extSubSystem,
                                  ctxt->extSubURI);
    if (ctxt->instate == XML_PARSER_EOF) return;
    ctxt->inSubset = 0;
    ostrel2::grammar::pruneSpecialAttrs(ctxt);
    ctxt->instate = XML_PARSER_PROLOG;
}

// Misc, prolog and epilog: comments, processing instructions, the DOCTYPE
// (misc only), then the root element (or, in the epilog, the end).
Step prologStep(xmlParserCtxt *ctxt, int terminate) {
    const bool misc = ctxt->instate == XML_PARSER_MISC;
    xmlSkipBlankChars(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    if (avail(ctxt) < 2) return Step::Wait;
    const xmlChar *p = ctxt->input->cur;
    if (p[0] == '<' && p[1] == '?') {
        if (!terminate && !findString(ctxt, 2, "?>", 2)) return Step::Wait;
        xmlParsePI(ctxt);
    } else if (startsWith(ctxt, "<!--")) {
        if (!terminate && !findString(ctxt, 4, "-->", 3)) return Step::Wait;
        xmlParseComment(ctxt);
    } else if (misc && startsWith(ctxt, "<!DOCTYPE")) {
        if (!terminate && !findTagEnd(ctxt)) return Step::Wait;
        ctxt->inSubset = 1;
        xmlParseDocTypeDecl(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
        if (doctypeOpensSubset(ctxt)) {
            ctxt->instate = XML_PARSER_DTD;
        } else {
            endOfSubset(ctxt);
        }
    } else if (p[0] == '<' && p[1] == '!' && avail(ctxt) < (misc ? 9 : 4)) {
        return Step::Wait;
    } else if (ctxt->instate == XML_PARSER_EPILOG) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCUMENT_END, nullptr);
        haltAndEnd(ctxt);
        return Step::Again;
    } else {
        ctxt->instate = XML_PARSER_START_TAG;
    }
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    resetScan(ctxt);
    return Step::Again;
}

// `whole`: a '<' follows the cursor in the bytes so far, with a byte after
// it (see LastLt), so the construct at the cursor needs no look-up.
Step startTagStep(xmlParserCtxt *ctxt, int terminate, bool whole) {
    if (onlyInput(ctxt) && avail(ctxt) < 2) return Step::Wait;
    if (!terminate && !whole && !findTagEnd(ctxt)) return Step::Wait;
    if (cur(ctxt) != '<') {
        ostrel2::parser::reportFatalMsg(ctxt, XML_ERR_DOCUMENT_EMPTY,
                                        "Start tag expected, '<' not found\n");
        haltAndEnd(ctxt);
        return Step::Again;
    }
    int res = ostrel2::grammar::beginElementWorker(ctxt, 1);
    if (res == -3) {
        deliverEndDocument(ctxt);
        return Step::Again;
    }
    if (res == -1 && ctxt->instate != XML_PARSER_EOF) xmlHaltParser(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    resetScan(ctxt);
    ctxt->instate = (res == 1 && ctxt->nameNr == 0) ? XML_PARSER_EPILOG : XML_PARSER_CONTENT;
    return Step::Again;
}

Step endTagStep(xmlParserCtxt *ctxt, int terminate, bool whole);

Step contentStep(xmlParserCtxt *ctxt, int terminate, bool whole) {
    if (onlyInput(ctxt) && avail(ctxt) < 2) return Step::Wait;
    const xmlChar *p = ctxt->input->cur;
    if (p[0] == '<') {
        // Tags go straight on to their state's step: most of a document.
        if (p[1] == '/') {
            resetScan(ctxt);
            ctxt->instate = XML_PARSER_END_TAG;
            return endTagStep(ctxt, terminate, whole);
        }
        if (p[1] != '?' && p[1] != '!') {
            resetScan(ctxt);
            ctxt->instate = XML_PARSER_START_TAG;
            return startTagStep(ctxt, terminate, whole);
        }
        if (p[1] == '?') {
            if (!terminate && !findString(ctxt, 2, "?>", 2)) return Step::Wait;
            xmlParsePI(ctxt);
            if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
        } else if (avail(ctxt) >= 4 && p[2] == '-' && p[3] == '-') {
            if (!terminate && !findString(ctxt, 4, "-->", 3)) return Step::Wait;
            xmlParseComment(ctxt);
            if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
        } else if (avail(ctxt) < 9) {
            return Step::Wait;
        } else if (startsWith(ctxt, "<![CDATA[")) {
            skipBytes(ctxt, 9);
            ctxt->instate = XML_PARSER_CDATA_SECTION;
        } else {
            ostrel2::parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                                         "detected an error in element content\n");
            if (ctxt->instate != XML_PARSER_EOF) {
                ctxt->input->cur++;
                ostrel2::parser::advanceCol(ctxt->input);
            }
        }
        resetScan(ctxt);
        return Step::Again;
    }
    if (p[0] == '&') {
        if (!terminate && !whole && !findChar(ctxt, ';')) return Step::Wait;
        xmlParseReference(ctxt);
        if (ctxt->instate != XML_PARSER_EOF) ctxt->instate = XML_PARSER_CONTENT;
        resetScan(ctxt);
        return Step::Again;
    }
    if (onlyInput(ctxt) && !terminate && !whole) {
        if (avail(ctxt) < kTextWait && !findTextEnd(ctxt)) return Step::Wait;
        if (ostrel2::grammar::isBlankByte(p[0]) && blanksReachEnd(ctxt)) return Step::Wait;
    }
    resetScan(ctxt);
    const xmlChar *before = ctxt->input->cur;
    ostrel2::grammar::scanCharData(ctxt, terminate ? 0 : 1);
    // Partial text that stopped at once waits for the bytes it needs.
    if (ctxt->instate != XML_PARSER_EOF && ctxt->input->cur == before) return Step::Wait;
    return Step::Again;
}

Step endTagStep(xmlParserCtxt *ctxt, int terminate, bool whole) {
    if (avail(ctxt) < 2) return Step::Wait;
    if (!terminate && !whole && !findChar(ctxt, '>')) return Step::Wait;
    ostrel2::grammar::finishElement(ctxt);
    if (ctxt->instate == XML_PARSER_EOF) return Step::Again;
    resetScan(ctxt);
    ctxt->instate = ctxt->nameNr == 0 ? XML_PARSER_EPILOG : XML_PARSER_CONTENT;
    return Step::Again;
}

// States the machine never stops in: reported, then read as the state
// they belong to.
void unexpectedState(xmlParserCtxt *ctxt) {
    const char *msg = ostrel2::parser::pushStateMessage(ctxt->instate);
    if (msg != nullptr) xmlGenericError(xmlGenericErrorContext, "%s", msg);
    switch (ctxt->instate) {
    case XML_PARSER_ENTITY_DECL:
    case XML_PARSER_IGNORE:
        ctxt->instate = XML_PARSER_DTD;
        break;
    case XML_PARSER_ATTRIBUTE_VALUE:
    case XML_PARSER_SYSTEM_LITERAL:
    case XML_PARSER_PUBLIC_LITERAL:
        ctxt->instate = XML_PARSER_START_TAG;
        break;
    default:
        ctxt->instate = XML_PARSER_CONTENT;
        break;
    }
    resetScan(ctxt);
}

// The last '<' of the only input that has a byte after it. Tags, end tags,
// references and text stop at a '<' (well-formed ones before it, the
// productions' errors at it at the latest), so a construct that starts
// before it is read the same as if the whole document were there: no need
// to look for its end first. Found again whenever the bytes move or grow.
struct LastLt {
    const xmlParserInput *input = nullptr;
    const xmlChar *base = nullptr;
    const xmlChar *end = nullptr;
    const xmlChar *lt = nullptr;

    bool follows(const xmlParserCtxt *ctxt) {
        const xmlParserInput *in = ctxt->input;
        if (!onlyInput(ctxt)) return false;
        if (in != input || in->base != base || in->end != end) {
            input = in;
            base = in->base;
            end = in->end;
            const std::ptrdiff_t n = in->end - in->cur - 1;
            lt = n > 0 ? static_cast<const xmlChar *>(memrchr(in->cur, '<', static_cast<size_t>(n)))
                       : nullptr;
        }
        return lt != nullptr && in->cur < lt;
    }
};

enum class Lane { None, Moved, Stop };

// Content before the last '<' (lt), read the way the content, start-tag and
// end-tag steps read it, without their bookkeeping: start and end tags,
// references and text, until markup that the general steps take, another
// state, another input, or moved or grown bytes. Moved: it read something
// and the machine goes on; Stop: the machine stops (a halted parse, a step
// without progress or text waiting for bytes).
Lane contentLane(xmlParserCtxt *ctxt, const xmlChar *lt) {
    xmlParserInput *const in = ctxt->input;
    const xmlChar *const base = in->base;
    const xmlChar *const end = in->end;
    Lane done = Lane::None;
    while (ctxt->instate == XML_PARSER_CONTENT && ctxt->input == in && in->base == base &&
           in->end == end && in->cur < lt && ctxt->inputNr == 1 &&
           !(ctxt->errNo != XML_ERR_OK && ctxt->disableSAX == 1)) {
        const xmlChar *p = in->cur;
        const int charset = ctxt->charset;
        if (p[0] == '<') {
            resetScan(ctxt);
            if (p[1] == '/') {
                ctxt->instate = XML_PARSER_END_TAG;
                ostrel2::grammar::finishElement(ctxt);
                if (ctxt->instate == XML_PARSER_EOF) return Lane::Stop;
                ctxt->instate = ctxt->nameNr == 0 ? XML_PARSER_EPILOG : XML_PARSER_CONTENT;
            } else if (p[1] != '?' && p[1] != '!') {
                ctxt->instate = XML_PARSER_START_TAG;
                const int res = ostrel2::grammar::beginElementWorker(ctxt, 1);
                if (res == -3) {
                    deliverEndDocument(ctxt);
                    return Lane::Stop;
                }
                if (res == -1 && ctxt->instate != XML_PARSER_EOF) xmlHaltParser(ctxt);
                if (ctxt->instate == XML_PARSER_EOF) return Lane::Stop;
                ctxt->instate =
                    (res == 1 && ctxt->nameNr == 0) ? XML_PARSER_EPILOG : XML_PARSER_CONTENT;
            } else {
                return done;
            }
            resetScan(ctxt);
        } else if (p[0] == '&') {
            xmlParseReference(ctxt);
            if (ctxt->instate == XML_PARSER_EOF) return Lane::Stop;
            ctxt->instate = XML_PARSER_CONTENT;
            resetScan(ctxt);
        } else {
            resetScan(ctxt);
            ostrel2::grammar::scanCharData(ctxt, 1);
            if (ctxt->instate == XML_PARSER_EOF) return Lane::Stop;
            if (ctxt->input->cur == p) return Lane::Stop;
        }
        // As in the machine: a step that changed nothing stops it.
        const xmlParserInput *now = ctxt->input;
        if (now == nullptr || (now == in && in->cur == p && in->base == base &&
                               ctxt->instate == XML_PARSER_CONTENT &&
                               ctxt->charset == charset && ctxt->inputNr == 1))
            return Lane::Stop;
        done = Lane::Moved;
    }
    return done;
}

void runMachine(xmlParserCtxt *ctxt, int terminate) {
    LastLt lastLt;
    for (;;) {
        if (ctxt->errNo != XML_ERR_OK && ctxt->disableSAX == 1) return;
        xmlParserInput *in = ctxt->input;
        if (in == nullptr) return;
        if (in->buf != nullptr && in->buf->encoder != nullptr &&
            ostrel2::push::convertPending(in, 0) < 0) {
            xmlGenericError(xmlGenericErrorContext, "xmlParseChunk: encoder error\n");
            xmlHaltParser(ctxt);
            ctxt->errNo = XML_ERR_INVALID_ENCODING;
            return;
        }
        if (avail(ctxt) <= 0) return;
        if (ctxt->instate == XML_PARSER_CONTENT && !terminate && in->buf != nullptr &&
            in->buf->encoder == nullptr && lastLt.follows(ctxt)) {
            const Lane lane = contentLane(ctxt, lastLt.lt);
            if (lane == Lane::Stop) return;
            if (lane == Lane::Moved) continue;
        }
        // What a step must change to count as progress.
        const xmlChar *beforeCur = in->cur;
        const xmlChar *beforeBase = in->base;
        const int beforeState = ctxt->instate;
        const int beforeCharset = ctxt->charset;
        const int beforeInputs = ctxt->inputNr;
        Step step = Step::Again;
        switch (ctxt->instate) {
        case XML_PARSER_EOF:
            return;
        case XML_PARSER_START:
            step = startStep(ctxt, terminate);
            break;
        case XML_PARSER_MISC:
        case XML_PARSER_PROLOG:
        case XML_PARSER_EPILOG:
            step = prologStep(ctxt, terminate);
            break;
        case XML_PARSER_DTD:
            if (!terminate && !findSubsetEnd(ctxt)) return;
            resetScan(ctxt);
            xmlParseInternalSubset(ctxt);
            if (ctxt->instate == XML_PARSER_EOF) return;
            endOfSubset(ctxt);
            break;
        case XML_PARSER_START_TAG:
            step = startTagStep(ctxt, terminate, !terminate && lastLt.follows(ctxt));
            break;
        case XML_PARSER_CONTENT:
            step = contentStep(ctxt, terminate, !terminate && lastLt.follows(ctxt));
            break;
        case XML_PARSER_CDATA_SECTION:
            step = cdataStep(ctxt, terminate);
            break;
        case XML_PARSER_END_TAG:
            step = endTagStep(ctxt, terminate, !terminate && lastLt.follows(ctxt));
            break;
        default:
            unexpectedState(ctxt);
            break;
        }
        if (step == Step::Wait) return;
        // A production that read nothing (possible when recovering from
        // an error) would be called again on the same bytes forever.
        in = ctxt->input;
        if (in == nullptr || (in->cur == beforeCur && in->base == beforeBase &&
                              ctxt->instate == beforeState && ctxt->charset == beforeCharset &&
                              ctxt->inputNr == beforeInputs))
            return;
    }
}

// Drops the consumed bytes once enough have gathered behind the cursor.
void shrinkConsumed(xmlParserCtxt *ctxt) {
    xmlParserInput *in = ctxt->input;
    if (in->buf != nullptr && in->cur - in->base > kShrinkPast) xmlParserShrink(ctxt);
}

}  // namespace

extern "C" {

int xmlCheckCDataChunk(const xmlChar *utf, int len, int complete) {
    if (utf == nullptr || len <= 0) return 0;
    int i = 0;
    while (i < len) {
        // Over-long forms decode to a value the shorter form would give.
        const auto d = ostrel2::chars::decodeUtf8<ostrel2::chars::kUtf8RejectOverLong |
                                                  ostrel2::chars::kUtf8XmlCharOnly>(
            utf + i, static_cast<std::size_t>(len - i));
        if (d.status == ostrel2::chars::Utf8Status::Truncated) {
            // Cut by the length: the rest may come with the next block.
            return complete ? -i : i;
        }
        if (d.status != ostrel2::chars::Utf8Status::Ok) return -i;
        i += d.length;
    }
    return len;
}

xmlParserCtxt *xmlCreatePushParserCtxt(xmlSAXHandler *sax, void *user_data, const char *chunk,
                                       int size, const char *filename) {
    ostrel2::ensureInitialised();
    xmlParserInputBuffer *buf = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return nullptr;
    xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(sax, user_data);
    if (ctxt == nullptr) {
        xmlErrMemory(nullptr, "creating parser: out of memory\n");
        xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    ctxt->dictNames = 1;
    if (ostrel2::push::attachInput(ctxt, buf, filename) != 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // The first chunk tells the encoding.
    ctxt->charset = XML_CHAR_ENCODING_NONE;
    if (size > 0 && chunk != nullptr) ostrel2::push::appendChunk(ctxt->input, chunk, size);
    return ctxt;
}

int xmlParseChunk(xmlParserCtxt *ctxt, const char *chunk, int size, int terminate) {
    if (ctxt == nullptr) return XML_ERR_INTERNAL_ERROR;
    if (ctxt->errNo != XML_ERR_OK && ctxt->disableSAX == 1) return ctxt->errNo;
    if (ctxt->instate == XML_PARSER_EOF || ctxt->input == nullptr) return -1;
    ctxt->progressive = 1;
    if (ctxt->instate == XML_PARSER_START) ostrel2::grammar::setupSAX2Mode(ctxt);

    // A final CR waits for the next chunk, which may start with its LF.
    bool heldCR = false;
    if (!terminate && size > 0 && chunk != nullptr && chunk[size - 1] == '\r') {
        size--;
        heldCR = true;
    }
    // The consumed bytes go before the chunk comes, so that only what is
    // left of the previous ones moves.
    shrinkConsumed(ctxt);
    xmlParserInput *in = ctxt->input;
    if (size > 0 && chunk != nullptr) {
        if (in->buf == nullptr || ostrel2::push::appendChunk(in, chunk, size) < 0) {
            xmlHaltParser(ctxt);
            ctxt->errNo = -1;
            ctxt->wellFormed = 0;
            return -1;
        }
    } else if (in->buf != nullptr && ostrel2::push::convertPending(in, terminate) < 0) {
        xmlGenericError(xmlGenericErrorContext, "xmlParseChunk: encoder error\n");
        xmlHaltParser(ctxt);
        ctxt->wellFormed = 0;
        return XML_ERR_INVALID_ENCODING;
    }

    runMachine(ctxt, terminate);
    if (ctxt->instate == XML_PARSER_EOF) {
        // Bytes that could not be decoded leave the document unread: the
        // parse is not a success, whatever was reported on the way.
        if (ctxt->errNo == XML_ERR_INVALID_ENCODING || ctxt->errNo == XML_I18N_CONV_FAILED)
            ctxt->wellFormed = 0;
        return ctxt->errNo;
    }

    in = ctxt->input;
    if ((avail(ctxt) > kMaxLookup || in->cur - in->base > kMaxLookup) &&
        (ctxt->options & XML_PARSE_HUGE) == 0) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR, "Huge input lookup");
        xmlHaltParser(ctxt);
        return ctxt->errNo;
    }
    if (ctxt->errNo != XML_ERR_OK && ctxt->disableSAX == 1) return ctxt->errNo;

    if (heldCR && in->buf != nullptr) {
        if (ostrel2::push::appendChunk(in, "\r", 1) < 0) {
            xmlHaltParser(ctxt);
            ctxt->errNo = -1;
            ctxt->wellFormed = 0;
            return -1;
        }
    }
    if (terminate) {
        if (ctxt->instate != XML_PARSER_EPILOG)
            ostrel2::parser::reportFatal(ctxt, XML_ERR_DOCUMENT_END, nullptr);
        else
            ostrel2::parser::checkDocumentEnd(ctxt);
        if (ctxt->instate != XML_PARSER_EOF) deliverEndDocument(ctxt);
        ctxt->instate = XML_PARSER_EOF;
    }
    return ctxt->wellFormed ? 0 : ctxt->errNo;
}

int xmlCtxtResetPush(xmlParserCtxt *ctxt, const char *chunk, int size, const char *filename,
                     const char *encoding) {
    if (ctxt == nullptr) return 1;
    xmlCharEncoding enc = XML_CHAR_ENCODING_NONE;
    if (encoding == nullptr && chunk != nullptr && size >= 4)
        enc = xmlDetectCharEncoding(reinterpret_cast<const unsigned char *>(chunk), 4);
    xmlParserInputBuffer *buf = xmlAllocParserInputBuffer(enc);
    if (buf == nullptr) return 1;
    xmlCtxtReset(ctxt);
    if (ostrel2::push::attachInput(ctxt, buf, filename) != 0) return 1;
    if (size > 0 && chunk != nullptr) ostrel2::push::appendChunk(ctxt->input, chunk, size);

    if (encoding != nullptr) {
        if (ctxt->encoding != nullptr) ostrel2::parser::freeUnlessDict(ctxt, ctxt->encoding);
        ctxt->encoding = xmlStrdup(asXml(encoding));
        xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
        if (handler != nullptr)
            xmlSwitchToEncoding(ctxt, handler);
        else
            ostrel2::parser::reportFatalStr(ctxt, XML_ERR_UNSUPPORTED_ENCODING,
                                            "Unsupported encoding %s\n",
                                            asXml(encoding));
    } else if (enc != XML_CHAR_ENCODING_NONE) {
        xmlSwitchEncoding(ctxt, enc);
    }
    // The encoding is settled (the reset left the character set at UTF-8):
    // the machine does not detect it again.
    if (ctxt->charset == XML_CHAR_ENCODING_NONE) ctxt->charset = XML_CHAR_ENCODING_UTF8;
    return 0;
}

}  // extern "C"
