// Internals of the XML grammar shared by its files: the byte-class table of
// the scanners, the cursor helpers, the element-start record and the
// operations the document driver, the tags and the text scanners call on
// each other but programs do not see.
#ifndef OSTREL2_PARSER_GRAMMAR_INTERNAL_H
#define OSTREL2_PARSER_GRAMMAR_INTERNAL_H

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

#include "core/chars_internal.h"
#include "parser/parser_internal.h"

// One record per open element, kept in step with the name stack.
struct xmlStartTag {
    const xmlChar *prefix;
    const xmlChar *URI;
    int line;
    int nsNr;  // namespace words pushed by the tag
};

// Attribute defaults of one element (built by the ATTLIST parser): five
// words per entry, local name, prefix, value start, value end, and a
// marker set when the declaration came from external markup. The entries
// live in the same allocation, right after the header; `values` points at
// them, so indexing it stays within the object it points into, and must be
// set again whenever the record is (re)allocated.
struct xmlDefAttrs {
    int nbAttrs;
    int maxAttrs;
    const xmlChar **values;  // 5 * maxAttrs words following the header
};

// The header is followed directly by pointer-sized words: its size must
// keep them aligned.
static_assert(sizeof(xmlDefAttrs) % alignof(const xmlChar *) == 0,
              "xmlDefAttrs entries must follow the header aligned");

namespace ostrel2::grammar {

// The first entry word of a record allocated with defAttrsSize().
inline const xmlChar **defAttrsEntries(xmlDefAttrs *rec) noexcept {
    return reinterpret_cast<const xmlChar **>(rec + 1);
}

// Bytes for a record of `count` entries, or 0 when that does not fit.
inline size_t defAttrsSize(size_t count) noexcept {
    constexpr size_t kEntry = 5 * sizeof(const xmlChar *);
    if (count > (SIZE_MAX - sizeof(xmlDefAttrs)) / kEntry) return 0;
    return sizeof(xmlDefAttrs) + count * kEntry;
}

using ostrel2::parser::advanceCol;
using ostrel2::parser::advanceLine;
using ostrel2::parser::countForward;
using ostrel2::parser::kInputChunk;

// Byte classes of the scanners: one table lookup per input byte, in the
// core's character tables.
enum : uint16_t {
    kNameStart = chars::kScanNameStart,
    kNameChar = chars::kScanNameChar,
    kCharData = chars::kScanCharData,
    kBlank = chars::kScanBlank,
    kAttrFast = chars::kScanAttrFast,
    kCommentFast = chars::kScanCommentFast,
    kPubid = chars::kScanPubid,
    kAttrFastApos = chars::kScanAttrFastApos,
    kAttrFastQuot = chars::kScanAttrFastQuot,
};

inline constexpr const auto &kByteClass = chars::kScanClass;

inline bool hasClass(xmlChar c, uint16_t cls) noexcept { return (kByteClass[c] & cls) != 0; }

inline bool isBlankByte(int c) noexcept {
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

// XML Char: tab, line feed, carriage return and the three ranges.
inline bool isXmlChar(int c) noexcept { return c >= 0 && chars::isXmlChar(static_cast<uint32_t>(c)); }

// Length limits of names and literals, and of text constructs.
inline int maxNameLength(const xmlParserCtxt *ctxt) noexcept {
    return (ctxt->options & XML_PARSE_HUGE) ? 10000000 : 50000;
}
inline int maxTextLength(const xmlParserCtxt *ctxt) noexcept {
    return (ctxt->options & XML_PARSE_HUGE) ? 1000000000 : 10000000;
}

// ---- cursor helpers: the window rules and the character steps ----------

inline xmlChar cur(const xmlParserCtxt *ctxt) noexcept { return *ctxt->input->cur; }
inline xmlChar nxt(const xmlParserCtxt *ctxt, int i) noexcept { return ctxt->input->cur[i]; }

inline void grow(xmlParserCtxt *ctxt) noexcept {
    if (!ctxt->progressive && ctxt->input->end - ctxt->input->cur < kInputChunk)
        xmlParserGrow(ctxt);
}
inline void shrink(xmlParserCtxt *ctxt) noexcept {
    if (!ctxt->progressive && ctxt->input->cur - ctxt->input->base > 2 * kInputChunk &&
        ctxt->input->end - ctxt->input->cur < 2 * kInputChunk)
        xmlParserShrink(ctxt);
}
// The shrink rule followed by the grow rule.
inline void keepWindow(xmlParserCtxt *ctxt) noexcept {
    shrink(ctxt);
    grow(ctxt);
}

// Whether the current input refills its window as the parse goes (a file
// or callback source, or one being decoded); memory inputs and pushed
// chunks hold all they will have so far.
inline bool windowRefills(const xmlParserCtxt *ctxt) noexcept {
    const xmlParserInputBuffer *buf = ctxt->input->buf;
    return ctxt->progressive == 0 && buf != nullptr &&
           (buf->encoder != nullptr || buf->readcallback != nullptr);
}

// Steps over n ASCII bytes that are not line feeds; refills at the end.
inline void skipBytes(xmlParserCtxt *ctxt, int n) noexcept {
    ctxt->input->cur += n;
    advanceCol(ctxt->input, n);
    if (*ctxt->input->cur == 0) xmlParserGrow(ctxt);
}

// Steps over a character of l bytes that xmlCurrentChar decoded.
inline void nextDecoded(xmlParserCtxt *ctxt, int l) noexcept {
    if (*ctxt->input->cur == '\n')
        advanceLine(ctxt->input);
    else
        advanceCol(ctxt->input);
    ctxt->input->cur += l;
}

// xmlCurrentChar for the decoding loops, with the common cases inline: a
// well-formed UTF-8 character of an XML Char value (other than a carriage
// return) with the window already wide enough is decoded here, with the
// same value and length xmlCurrentChar gives; everything else (the end of
// the window, carriage returns, malformed or out-of-range sequences, other
// character sets) goes to xmlCurrentChar itself.
inline int currentChar(xmlParserCtxt *ctxt, int *len) noexcept {
    const xmlParserInput *in = ctxt->input;
    const xmlChar *p = in->cur;
    if (in->end - p >= kInputChunk && ctxt->charset == 1 /* UTF-8 */) {
        const unsigned b = p[0];
        if (b < 0x80) {
            if (b >= 0x20 || b == 0x09 || b == 0x0A) {
                *len = 1;
                return static_cast<int>(b);
            }
        } else {
            // The window holds at least four bytes.
            const chars::Utf8Decoded d =
                chars::decodeUtf8<chars::kUtf8RejectOverLong | chars::kUtf8XmlCharOnly>(p, 4);
            if (d.status == chars::Utf8Status::Ok) {
                *len = d.length;
                return d.value;
            }
        }
    }
    return xmlCurrentChar(ctxt, len);
}

// Appends a code point as UTF-8 and returns the new length.
inline int copyChar(xmlChar *buf, int len, int c) noexcept {
    if (c < 0x80) {
        buf[len] = static_cast<xmlChar>(c);
        return len + 1;
    }
    return len + xmlCopyCharMultiByte(buf + len, c);
}

// Makes the window hold n bytes ahead of the cursor where the source still
// has them: a construct recognised by more bytes than a refill guarantees
// (kLookAheadFloor) must not be judged cut by a short read.
inline void lookAhead(xmlParserCtxt *ctxt, std::ptrdiff_t n) noexcept {
    if (ctxt->input->end - ctxt->input->cur < n && windowRefills(ctxt))
        ostrel2::parser::growWindow(ctxt, n);
}

// Whether the input at the cursor starts with s; the byte after it is in
// the window too, for the callers that look at it.
inline bool startsWith(xmlParserCtxt *ctxt, const char *s) noexcept {
    lookAhead(ctxt, static_cast<std::ptrdiff_t>(std::char_traits<char>::length(s)) + 1);
    const xmlChar *p = ctxt->input->cur;
    for (; *s != 0; s++, p++)
        if (*p != static_cast<xmlChar>(*s)) return false;
    return true;
}

// xmlSkipBlankChars, without the call when the cursor is on a byte that
// ends the run at once ('%' may start a parameter-entity reference).
// After xmlParseDocTypeDecl: the cursor is on the '[' of an internal subset,
// not on a '[' that follows the declaration's closing '>' (which is stray
// text in the prolog).
inline bool doctypeOpensSubset(const xmlParserCtxt *ctxt) noexcept {
    const xmlParserInput *in = ctxt->input;
    return *in->cur == '[' && (in->cur == in->base || in->cur[-1] != '>');
}

inline int skipBlanks(xmlParserCtxt *ctxt) noexcept {
    xmlChar c = *ctxt->input->cur;
    if (!isBlankByte(c) && c != 0 && c != '%') return 0;
    return xmlSkipBlankChars(ctxt);
}

inline int saturatingIntAdd(int a, int b) noexcept { return a > INT_MAX - b ? INT_MAX : a + b; }

// Delivers a run of text to characters or ignorableWhitespace.
void deliverText(xmlParserCtxt *ctxt, const xmlChar *text, int len, bool candidate,
                 bool blanksKnown) noexcept;

// Services of the tree family (parser/grammar_services.cpp).
xmlEntity *predefinedEntity(const xmlChar *name) noexcept;
// -1 not declared, 0 element content only, 1 mixed content.
int isMixedElement(xmlDoc *doc, const xmlChar *name) noexcept;
// "prefix:local" as a new string (or local itself when prefix is NULL).
xmlChar *buildQName(const xmlChar *local, const xmlChar *prefix) noexcept;

// 1 when the root element matches the DOCTYPE (validation).
int validateRoot(xmlParserCtxt *ctxt) noexcept;

// The catalog usage policy (0 none ... 3 all) and the document catalogs.
int catalogPolicy() noexcept;
void *catalogAddLocal(void *catalogs, const xmlChar *url) noexcept;

// ---- scanner buffers -------------------------------------------------------

// A new buffer of size bytes for a scanner to fill, or NULL after
// reporting the failed allocation.
inline xmlChar *newScanBuffer(xmlParserCtxt *ctxt, int size) noexcept {
    auto *buf = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<size_t>(size)));
    if (buf == nullptr) xmlErrMemory(ctxt, nullptr);
    return buf;
}

// Doubles a scanner's buffer. On failure the buffer is freed and the
// failure reported, and false is returned.
inline bool growScanBuffer(xmlParserCtxt *ctxt, xmlChar *&buf, int &size) noexcept {
    xmlChar *tmp = nullptr;
    if (size <= INT_MAX / 2)
        tmp = static_cast<xmlChar *>(xmlRealloc(buf, static_cast<size_t>(size) * 2));
    if (tmp == nullptr) {
        xmlFree(buf);
        buf = nullptr;
        xmlErrMemory(ctxt, nullptr);
        return false;
    }
    buf = tmp;
    size *= 2;
    return true;
}

// The opening quote of a literal at the cursor, stepped over; 0 after
// reporting that none is there.
inline xmlChar openLiteral(xmlParserCtxt *ctxt) noexcept {
    xmlChar quote = cur(ctxt);
    if (quote != '"' && quote != '\'') {
        parser::reportFatal(ctxt, XML_ERR_LITERAL_NOT_STARTED, nullptr);
        return 0;
    }
    skipBytes(ctxt, 1);
    return quote;
}

// A decoding flag beside the substitution bits, for attribute values: each
// white-space character written in the decoded text, at any entity depth,
// becomes a space, while the character of a character reference stays as it
// is.
inline constexpr int kDecodeAttrBlanks = 4;

// Name-character rules: the option word selects the older rule set.
int nameStartCharTest(int options, int c);
int nameCharTest(int options, int c);

const xmlChar *scanNCName(xmlParserCtxt *ctxt);
const xmlChar *scanQName(xmlParserCtxt *ctxt, const xmlChar **prefix);
const xmlChar *scanNameAndCompare(xmlParserCtxt *ctxt,
                                  const xmlChar *name);
xmlChar *scanStringName(xmlParserCtxt *ctxt, const xmlChar **str);

void scanCharData(xmlParserCtxt *ctxt, int partial);
int areBlanksIgnorable(xmlParserCtxt *ctxt, const xmlChar *text, int len,
                       int blanksKnown);

void parseCatalogPI(xmlParserCtxt *ctxt, const xmlChar *data);

int checkEntityAmplification(xmlParserCtxt *ctxt, unsigned long extra);
xmlChar *parseAttValueWorker(xmlParserCtxt *ctxt, int *len, int *allocated,
                             int normalize);
// Decodes references in an entity's text for an attribute value: general
// entities and character references (`what` may add kDecodeAttrBlanks).
xmlChar *decodeEntitiesWorker(xmlParserCtxt *ctxt, const xmlChar *str,
                              int len, int what, xmlChar end,
                              xmlChar end2, xmlChar end3, int check);

void setupSAX2Mode(xmlParserCtxt *ctxt);
const xmlChar *parseStartTagNs(xmlParserCtxt *ctxt, const xmlChar **pref,
                               const xmlChar **URI, int *nameLen);
void parseEndTagNs(xmlParserCtxt *ctxt, const xmlStartTag *tag);
const xmlChar *lookupNsPrefix(xmlParserCtxt *ctxt, const xmlChar *prefix);
int pushNsBinding(xmlParserCtxt *ctxt, const xmlChar *prefix,
                  const xmlChar *URL);
int popNsBindings(xmlParserCtxt *ctxt, int nr);
// The innermost binding of each prefix on a deep namespace stack
// (parser/ns_index.cpp): past kNsIndexThreshold bindings a per-context table
// answers, kept in step by the stack's one push and one pop.
inline constexpr int kNsIndexThreshold = 64;
// Follows the push of one binding (two words) on ctxt->nsTab.
void nsIndexPushed(xmlParserCtxt *ctxt);
// Follows the pop of nr words from the top, before they are cleared.
void nsIndexPopping(xmlParserCtxt *ctxt, int nr);
// Word index of the innermost binding of prefix among the first `below`
// words of the stack, or -1; by the table or by a scan.
int nsInnermost(const xmlParserCtxt *ctxt, const xmlChar *prefix, int below);
// The same through the table only: false when there is none to use.
bool nsIndexFind(const xmlParserCtxt *ctxt, const xmlChar *prefix, int below, int *word);
int pushSpaceMode(xmlParserCtxt *ctxt, int val);
int popSpaceMode(xmlParserCtxt *ctxt);
xmlStartTag *pushStartTagRecord(xmlParserCtxt *ctxt, const xmlChar *value,
                                const xmlChar *prefix, const xmlChar *URI,
                                int line, int nsNr);
int growAttrArrays(xmlParserCtxt *ctxt, int nr);
void pruneSpecialAttrs(xmlParserCtxt *ctxt);

int beginElement(xmlParserCtxt *ctxt);
// 1 for an empty element, 0 for an open one, -1 when the tag failed; in push
// mode (push 1) -2 for a tag without its end, whose name stays open, and
// -3 for a tag without a name, which halts the parse.
int beginElementWorker(xmlParserCtxt *ctxt, int push);
void finishElement(xmlParserCtxt *ctxt);
void parseContentLoop(xmlParserCtxt *ctxt);
xmlDoc *readWithContext(xmlParserCtxt *ctxt, const char *URL,
                        const char *encoding, int options, int reuse);

}  // namespace ostrel2::grammar

#endif  // OSTREL2_PARSER_GRAMMAR_INTERNAL_H
