// The XML serializer: escapers, the iterative node writer, the DTD and
// document writers, and the save context's set-up.
#include <climits>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "tree/save_internal.h"

namespace ostrel2 {

namespace {

// The report the escapers made during the current text, so that a text the
// output buffer refused is reported exactly once.
thread_local int escapeReported = 0;

// Reports one failure and, for the two codes that concern text, leaves the code in escapeReported.
// The escaper runs as a callback inside xmlOutputBufferWriteEscape, so this is how xmlSaveText
// learns that a report was already made. Only the unknown-encoding message has a %s for extra to
// fill.
void saveError(int code, xmlNodePtr node, const char *extra = nullptr) noexcept {
    const char *msg = nullptr;
    switch (code) {
    case XML_SAVE_NOT_UTF8: msg = "string is not in UTF-8\n"; break;
    case XML_SAVE_CHAR_INVALID: msg = "invalid character value\n"; break;
    case XML_SAVE_UNKNOWN_ENCODING: msg = "unknown encoding %s\n"; break;
    default: msg = "unexpected error number\n"; break;
    }
    if (code == XML_SAVE_NOT_UTF8 || code == XML_SAVE_CHAR_INVALID) escapeReported = code;
    __xmlSimpleError(XML_FROM_OUTPUT, code, node, msg, extra);
}

inline void writeRaw(xmlOutputBufferPtr out, const char *s, int len) noexcept {
    xmlOutputBufferWrite(out, len, s);
}
inline void writeStr(xmlOutputBufferPtr out, const char *s) noexcept {
    xmlOutputBufferWriteString(out, s);
}
inline void writeStr(xmlOutputBufferPtr out, const xmlChar *s) noexcept {
    xmlOutputBufferWriteString(out, reinterpret_cast<const char *>(s));
}

// Short pieces (a tag's "<", prefix, ":" and name) gathered on the stack and
// handed to the output buffer in one write.
class Piece {
public:
    // Holds out without owning it. The destructor flushes, so gathered bytes reach the output at
    // the end of the scope, and anything written to out directly before that lands ahead of them.
    explicit Piece(xmlOutputBufferPtr out) noexcept : out_(out) {}
    ~Piece() { flush(); }
    Piece(const Piece &) = delete;
    Piece &operator=(const Piece &) = delete;

    void add(const char *s, size_t len) noexcept {
        // With 250 bytes held, 10 more exceed the 6 left, so the 250 go out first and the 10 start
        // a fresh buffer. A piece longer than 256 bytes bypasses the buffer, after the flush so
        // that order is kept.
        if (len > sizeof(buf_) - n_) {
            flush();
            if (len > sizeof(buf_)) {
                xmlOutputBufferWrite(out_, static_cast<int>(len > INT_MAX ? INT_MAX : len), s);
                return;
            }
        }
        std::memcpy(buf_ + n_, s, len);
        n_ += len;
    }
    void add(const char *s) noexcept { add(s, std::strlen(s)); }
    void add(const xmlChar *s) noexcept { add(reinterpret_cast<const char *>(s)); }
    // The prefix and ":" when the namespace has one, then the name.
    void qname(const xmlNs *ns, const xmlChar *name) noexcept {
        if (ns != nullptr && ns->prefix != nullptr) {
            add(ns->prefix);
            add(":", 1);
        }
        if (name != nullptr) add(name);
    }
    void flush() noexcept {
        if (n_ > 0) xmlOutputBufferWrite(out_, static_cast<int>(n_), buf_);
        n_ = 0;
    }

private:
    xmlOutputBufferPtr out_;
    size_t n_ = 0;
    char buf_[256];
};

void writeQName(xmlOutputBufferPtr out, const xmlNs *ns, const xmlChar *name) noexcept {
    Piece p(out);
    p.qname(ns, name);
}

// A quoted value appended to the staging buffer; NULL as an empty pair.
void writeQuoted(xmlOutputBufferPtr out, const xmlChar *value) noexcept {
    if (value == nullptr) {
        writeRaw(out, "\"\"", 2);
        return;
    }
    xmlBufWriteQuotedString(out->buffer, value);
}

// The character range of XML 1.0. A decoded value can also be a surrogate (0xD800 to 0xDFFF),
// 0xFFFE, 0xFFFF or, from four bytes, as much as 0x1FFFFF; those fail here.
constexpr bool validChar(int v) noexcept {
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
           (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

// Length of the UTF-8 sequence led by c (2 to 4), 0 for a continuation byte,
// -1 for a byte that leads nothing.
constexpr int sequenceLength(unsigned char c) noexcept {
    // The tests rely on their order, as each checks only the upper end of its range. ASCII would
    // give 0 as well, so the callers deal with bytes below 0x80 first.
    if (c < 0xC0) return 0;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF8) return 4;
    return -1;
}

// Decodes a sequence of len bytes whose following bytes must all be
// continuation bytes: -1 when one is not (a NUL among them).
int decodeSequence(const unsigned char *in, int len) noexcept {
    static constexpr unsigned char kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    // For E2 82 AC the lead leaves 2, the next byte makes 0x82 and the last makes 0x20AC. len must
    // be 2 to 4, as it indexes the mask table.
    int val = in[0] & kLeadMask[len];
    for (int i = 1; i < len; ++i) {
        // Stopping at the first wrong byte keeps a zero-terminated string from being read past its
        // end; xmlAttrValueEscape depends on this, as it doesn't know how many bytes are left.
        if ((in[i] & 0xC0) != 0x80) return -1;
        val = (val << 6) | (in[i] & 0x3F);
    }
    return val;
}

// The dump functions write to an xmlBuffer while the output stages its bytes in an xmlBuf, so the
// text is built in tmp and then merged. When tmp can't be created, nothing is appended.
void dumpDeclInto(xmlOutputBufferPtr out, xmlNodePtr node, void (*dump)(xmlBufferPtr, xmlNodePtr)) noexcept {
    xmlBufferPtr tmp = xmlBufferCreate();
    if (tmp == nullptr) return;
    xmlBufferSetAllocationScheme(tmp, XML_BUFFER_ALLOC_DOUBLEIT);
    dump(tmp, node);
    xmlBufMergeBuffer(out->buffer, tmp);
}

// The node writer puts out no text for these markers, so the line break that follows other nodes
// is left out for them.
bool isXInclude(const xmlNode *n) noexcept {
    return n->type == XML_XINCLUDE_START || n->type == XML_XINCLUDE_END;
}

// With close false the tag stays open after the name, so that format 2 can put a line break and
// indentation ahead of the '>'.
void writeEndTag(xmlOutputBufferPtr out, const xmlNode *n, bool close) noexcept {
    Piece p(out);
    p.add("</", 2);
    p.qname(n->ns, n->name);
    if (close) p.add(">", 1);
}

}  // namespace

// ---- escapers -----------------------------------------------------------

unsigned char *xmlWriteCharRefHex(unsigned char *out, int val) noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out++ = '&';
    *out++ = '#';
    *out++ = 'x';
    // Digits come lowest first and are copied in reverse: 0x20AC is gathered as C, A, 0, 2 and
    // written as &#x20AC;. The do loop gives 0 one digit. out needs room for up to 12 bytes, and
    // no terminator is added.
    char digits[8];
    int n = 0;
    unsigned int v = static_cast<unsigned int>(val);
    do {
        digits[n++] = kHex[v & 0xF];
        v >>= 4;
    } while (v != 0 && n < 8);
    while (n > 0) *out++ = static_cast<unsigned char>(digits[--n]);
    *out++ = ';';
    return out;
}

// On entry *outlen and *inlen hold the room and the input size; on return, also after a failure,
// the bytes produced and consumed. Lack of room, or a sequence cut off at the end of the input,
// ends the loop with result 0, and the caller can go on from *inlen. A byte that can't be written
// gives -1, with *inlen stopping in front of it.
int xmlEscapeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept {
    unsigned char *const outstart = out;
    unsigned char *const outend = out + *outlen;
    const unsigned char *const instart = in;
    const unsigned char *const inend = in + *inlen;
    int result = 0;
    while (in < inend) {
        unsigned char c = *in;
        if ((c >= 0x20 && c < 0x80 && c != '<' && c != '>' && c != '&') || c == '\t' || c == '\n') {
            if (out >= outend) break;
            *out++ = c;
            ++in;
            continue;
        }
        if (c == '<' || c == '>') {
            // Each replacement is written whole or not at all, so room is tested before in moves;
            // otherwise a reference could be split between two calls.
            if (outend - out < 4) break;
            std::memcpy(out, c == '<' ? "&lt;" : "&gt;", 4);
            out += 4;
            ++in;
            continue;
        }
        if (c == '&') {
            if (outend - out < 5) break;
            std::memcpy(out, "&amp;", 5);
            out += 5;
            ++in;
            continue;
        }
        // A parser turns a literal carriage return into a line feed, so only a reference keeps it.
        if (c == '\r') {
            if (outend - out < 6) break;
            out = xmlWriteCharRefHex(out, 0xD);
            ++in;
            continue;
        }
        if (c < 0x20) {
            xmlGenericError(xmlGenericErrorContext, "xmlEscapeEntities : char out of range\n");
            // A byte that XML cannot carry in any form: the text is refused, and
            // the refusal is a report, not only a message.
            saveError(XML_SAVE_CHAR_INVALID, nullptr);
            result = -1;
            break;
        }
        // The longest reference, &#x10FFFF;, takes 10 bytes, so this is enough for any character
        // that passes validChar.
        if (outend - out < 11) break;
        int len = sequenceLength(c);
        if (len == 0) {
            saveError(XML_SAVE_NOT_UTF8, nullptr);
            result = -1;
            break;
        }
        if (len < 0) {
            saveError(XML_SAVE_CHAR_INVALID, nullptr);
            result = -1;
            break;
        }
        if (inend - in < len) break;  // offered again with more input
        int val = decodeSequence(in, len);
        if (val < 0 || !validChar(val)) {
            saveError(XML_SAVE_CHAR_INVALID, nullptr);
            result = -1;
            break;
        }
        out = xmlWriteCharRefHex(out, val);
        in += len;
    }
    *outlen = static_cast<int>(out - outstart);
    *inlen = static_cast<int>(in - instart);
    return result;
}

// Unchanged text is copied in runs: base marks the start of the run not yet written, cur the byte
// under examination. Each replacement first flushes the run and then sets base behind the replaced
// bytes; the last flush writes what remains.
void xmlAttrValueEscape(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *str) noexcept {
    if (buf == nullptr || str == nullptr) return;
    const xmlChar *base = str;
    const xmlChar *cur = str;
    auto flush = [&]() {
        if (cur > base) xmlBufAdd(buf, base, static_cast<int>(cur - base));
    };
    auto charRef = [&](int val) {
        unsigned char tmp[12];
        unsigned char *end = xmlWriteCharRefHex(tmp, val);
        xmlBufAdd(buf, tmp, static_cast<int>(end - tmp));
    };
    while (*cur != 0) {
        unsigned char c = *cur;
        const char *rep = nullptr;
        switch (c) {
        // On parsing, a literal tab or line break in an attribute value is normalised to a space,
        // so these go out as references. The double quote must be replaced because xmlSaveAttr
        // puts the value between double quotes.
        case '\t': rep = "&#9;"; break;
        case '\n': rep = "&#10;"; break;
        case '\r': rep = "&#13;"; break;
        case '"': rep = "&quot;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '&': rep = "&amp;"; break;
        default: break;
        }
        if (rep != nullptr) {
            flush();
            xmlBufCCat(buf, rep);
            base = ++cur;
            continue;
        }
        // With an encoding on the document, non-ASCII bytes are copied as they are.
        // xmlSaveDocument sets that field during a save when the context has an encoding of its
        // own, and this is where it takes effect.
        if (c < 0x80 || cur[1] == 0 || (doc != nullptr && doc->encoding != nullptr)) {
            ++cur;
            continue;
        }
        flush();
        int len = sequenceLength(c);
        int val = -1;
        if (len == 0) {
            saveError(XML_SAVE_NOT_UTF8, reinterpret_cast<xmlNodePtr>(attr));
        } else if (len > 0) {
            val = decodeSequence(cur, len);
            if (val >= 0 && !validChar(val)) val = -1;
            if (val < 0) saveError(XML_SAVE_CHAR_INVALID, reinterpret_cast<xmlNodePtr>(attr));
        } else {
            saveError(XML_SAVE_CHAR_INVALID, reinterpret_cast<xmlNodePtr>(attr));
        }
        // A failure uses up one byte and the scan resumes at the next. E9 followed by "ab" gives
        // one report and the output &#xE9;ab.
        if (val < 0) {
            // The byte stays visible as a reference of its own value.
            charRef(c);
            base = ++cur;
        } else {
            charRef(val);
            cur += len;
            base = cur;
        }
    }
    flush();
}

void xmlSaveText(xmlSaveCtxtPtr ctxt, const xmlChar *text) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    // Clears what earlier output on this thread may have left, so that the code read below belongs
    // to this text.
    escapeReported = 0;
    int ret = xmlOutputBufferWriteEscape(out, text, ctxt->escape);
    if (ret < 0 && out->error == 0) {
        // The rest of the text is lost: the failure sticks to the output, so
        // that flush, close and the entry point give a negative result.
        int code = escapeReported;
        // No code means that the escaper stayed silent, so the failure is reported here; with a
        // code, a second report would be a duplicate.
        if (code == 0) {
            code = XML_SAVE_CHAR_INVALID;
            saveError(code, nullptr);
        }
        out->error = code;
    }
    escapeReported = 0;
}

// A CDATA section can't contain its own end mark, so content is split inside each one, after the
// two brackets: a]]>b becomes a section holding a]] and a section holding >b. Null and empty
// content still give one empty section.
void xmlSaveCdata(xmlOutputBufferPtr out, const xmlChar *content) noexcept {
    if (content == nullptr || *content == 0) {
        writeRaw(out, "<![CDATA[]]>", 12);
        return;
    }
    const char *start = reinterpret_cast<const char *>(content);
    const char *p = start;
    while ((p = std::strstr(p, "]]>")) != nullptr) {
        writeRaw(out, "<![CDATA[", 9);
        writeRaw(out, start, static_cast<int>(p + 2 - start));
        writeRaw(out, "]]>", 3);
        start = p + 2;
        p = start;
    }
    if (*start != 0) {
        writeRaw(out, "<![CDATA[", 9);
        writeStr(out, start);
        writeRaw(out, "]]>", 3);
    }
}

// ---- context ------------------------------------------------------------

void xmlSaveCtxtPrepare(xmlSaveCtxtPtr ctxt) noexcept {
    // With an encoding, an encoder is to carry non-ASCII characters, so the default escaper is
    // used only without one. encoding therefore has to be set before this call.
    if (ctxt->encoding == nullptr && ctxt->escape == nullptr) ctxt->escape = xmlEscapeEntities;
    const char *unit = xmlTreeIndentString;
    size_t len = unit != nullptr ? std::strlen(unit) : 0;
    std::memset(ctxt->indent, 0, sizeof(ctxt->indent));
    if (len > 0) {
        // The strip holds whole copies of the unit in at most 60 bytes: two spaces give 30 copies,
        // a unit of 7 gives 8 copies in 56 bytes. A unit longer than 60 makes indent_nr 0, and the
        // indent writers then return without indenting.
        ctxt->indent_size = len > 60 ? 60 : static_cast<int>(len);
        ctxt->indent_nr = static_cast<int>(60 / len);
        for (int i = 0; i < ctxt->indent_nr; ++i)
            std::memcpy(ctxt->indent + i * len, unit, len);
    }
    if (xmlSaveNoEmptyTags) ctxt->options |= XML_SAVE_NO_EMPTY;
}

// Gives a context with no output attached, or null when memory runs out or the encoding has no
// handler. The caller sets output before writing and ends with xmlSaveCtxtDestroy.
xmlSaveCtxtPtr xmlSaveCtxtCreate(const char *encoding, int options) noexcept {
    auto *ctxt = static_cast<xmlSaveCtxtPtr>(xmlMalloc(sizeof(xmlSaveCtxt)));
    if (ctxt == nullptr) {
        errMemory(XML_FROM_OUTPUT, "creating saving context");
        return nullptr;
    }
    std::memset(ctxt, 0, sizeof(*ctxt));
    if (encoding != nullptr) {
        ctxt->encoder = xmlFindCharEncodingHandler(encoding);
        if (ctxt->encoder == nullptr) {
            saveError(XML_SAVE_UNKNOWN_ENCODING, nullptr, encoding);
            xmlFree(ctxt);
            return nullptr;
        }
        ctxt->encoding = xmlMemStrdup(encoding);
        if (ctxt->encoding == nullptr) {
            xmlCharEncCloseFunc(ctxt->encoder);
            xmlFree(ctxt);
            errMemory(XML_FROM_OUTPUT, "creating saving context");
            return nullptr;
        }
    }
    xmlSaveCtxtPrepare(ctxt);
    // This replaces the whole set, so the bit that xmlSaveCtxtPrepare took from the global setting
    // has to be carried over.
    ctxt->options = options | (ctxt->options & XML_SAVE_NO_EMPTY);
    // Format 1 adds line breaks and indentation between nodes; format 2 adds white space only
    // inside the markup, where it isn't content. With both options given, XML_SAVE_FORMAT wins.
    if (options & XML_SAVE_FORMAT)
        ctxt->format = 1;
    else if (options & XML_SAVE_WSNONSIG)
        ctxt->format = 2;
    return ctxt;
}

// Accepts null. It frees encoding, the context's own copy, and closes output, so a caller that
// wants to keep its output buffer must clear the field first.
void xmlSaveCtxtDestroy(xmlSaveCtxtPtr ctxt) noexcept {
    if (ctxt == nullptr) return;
    if (ctxt->encoding != nullptr) xmlFree(ctxt->encoding);
    if (ctxt->output != nullptr) xmlOutputBufferClose(ctxt->output);
    xmlFree(ctxt);
}

// An output that already has an encoder keeps it and the result is 0, so 0 doesn't prove that one
// was installed here. On failure both fields are left null.
int xmlSaveUseEncoding(xmlOutputBufferPtr out, const char *name) noexcept {
    if (name == nullptr || out->encoder != nullptr || out->conv != nullptr) return 0;
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name);
    if (handler == nullptr) {
        saveError(XML_SAVE_UNKNOWN_ENCODING, nullptr, name);
        return -1;
    }
    out->conv = xmlBufCreate();
    if (out->conv == nullptr) {
        xmlCharEncCloseFunc(handler);
        out->encoder = nullptr;
        errMemory(XML_FROM_OUTPUT, "creating encoding buffer");
        return -1;
    }
    out->encoder = handler;
    // Comes after both fields are set, because the conversion finds its handler and target through
    // out.
    xmlCharEncOutput(out, 1);
    return 0;
}

void xmlSaveDropEncoding(xmlOutputBufferPtr out) noexcept {
    // Pending bytes must pass through the encoder before it is closed.
    xmlOutputBufferFlush(out);
    if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
    if (out->conv != nullptr) xmlBufFree(out->conv);
    out->encoder = nullptr;
    out->conv = nullptr;
}

// ---- small writers ------------------------------------------------------

void xmlSaveIndent(xmlSaveCtxtPtr ctxt, int n) noexcept {
    if (n <= 0 || ctxt->indent_nr <= 0) return;
    // Deeper levels get no more than the prepared strip: with two spaces, level 40 is written as
    // 60 characters. xmlSaveWriteNewlineIndent repeats the strip instead.
    int k = n < ctxt->indent_nr ? n : ctxt->indent_nr;
    writeRaw(ctxt->output, ctxt->indent, k * ctxt->indent_size);
}

void xmlSaveWriteNewlineIndent(xmlSaveCtxtPtr ctxt, int extra) noexcept {
    writeRaw(ctxt->output, "\n", 1);
    // The wider type keeps the sum from overflowing. With two spaces, level 38 and extra 2, the
    // loop writes 30 units and then 10.
    long long n = static_cast<long long>(ctxt->level) + extra;
    if (n <= 0 || ctxt->indent_nr <= 0) return;
    while (n > 0) {
        int k = n < ctxt->indent_nr ? static_cast<int>(n) : ctxt->indent_nr;
        writeRaw(ctxt->output, ctxt->indent, k * ctxt->indent_size);
        n -= k;
    }
}

void xmlSaveNsDecl(xmlOutputBufferPtr out, xmlNsPtr ns, xmlSaveCtxtPtr ctxt) noexcept {
    if (ns == nullptr || out == nullptr || ns->type != XML_NAMESPACE_DECL || ns->href == nullptr)
        return;
    // The xml prefix is bound by definition and needs no declaration.
    if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar *>("xml")))
        return;
    // ctxt may be null for a caller that has only an output; a space then separates the
    // declaration. In format 2 the break goes to ctxt->output, so that must be the same buffer as
    // out.
    if (ctxt != nullptr && ctxt->format == 2)
        xmlSaveWriteNewlineIndent(ctxt, 2);
    else
        writeRaw(out, " ", 1);
    if (ns->prefix != nullptr) {
        writeRaw(out, "xmlns:", 6);
        writeStr(out, ns->prefix);
    } else {
        writeRaw(out, "xmlns", 5);
    }
    writeRaw(out, "=", 1);
    writeQuoted(out, ns->href);
}

void xmlSaveAttrValue(xmlOutputBufferPtr out, xmlAttrPtr attr) noexcept {
    // Text is escaped, while an entity reference is written by name and not expanded. Children of
    // other kinds are passed over.
    for (xmlNodePtr child = attr->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            if (child->content != nullptr)
                xmlAttrValueEscape(out->buffer, attr->doc, attr, child->content);
        } else if (child->type == XML_ENTITY_REF_NODE) {
            xmlSaveEntityRef(out, child);
        }
    }
}

void xmlSaveAttr(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    if (attr == nullptr || out == nullptr) return;
    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 2);
    {
        // The inner block ends p before the value is written. Otherwise the name and opening quote
        // would still sit on the stack while the value goes into out->buffer, and would come out
        // behind it.
        Piece p(out);
        if (ctxt->format != 2) p.add(" ", 1);
        p.qname(attr->ns, attr->name);
        p.add("=\"", 2);
    }
    xmlSaveAttrValue(out, attr);
    writeRaw(out, "\"", 1);
}

void xmlSaveEntityRef(xmlOutputBufferPtr out, xmlNodePtr node) noexcept {
    writeRaw(out, "&", 1);
    writeStr(out, node->name);
    writeRaw(out, ";", 1);
}

void xmlSaveDeclNode(xmlOutputBufferPtr out, xmlNodePtr node) noexcept {
    switch (node->type) {
    case XML_ELEMENT_DECL:
        dumpDeclInto(out, node, [](xmlBufferPtr b, xmlNodePtr n) {
            xmlDumpElementDecl(b, reinterpret_cast<xmlElementPtr>(n));
        });
        break;
    case XML_ATTRIBUTE_DECL:
        dumpDeclInto(out, node, [](xmlBufferPtr b, xmlNodePtr n) {
            xmlDumpAttributeDecl(b, reinterpret_cast<xmlAttributePtr>(n));
        });
        break;
    case XML_ENTITY_DECL:
        dumpDeclInto(out, node, [](xmlBufferPtr b, xmlNodePtr n) {
            xmlDumpEntityDecl(b, reinterpret_cast<xmlEntityPtr>(n));
        });
        break;
    default: break;
    }
}

// ---- DTD and document ---------------------------------------------------

void xmlSaveDtdNode(xmlSaveCtxtPtr ctxt, xmlDtdPtr dtd) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    if (dtd == nullptr) return;
    writeRaw(out, "<!DOCTYPE ", 10);
    writeStr(out, dtd->name);
    if (dtd->ExternalID != nullptr) {
        writeRaw(out, " PUBLIC ", 8);
        writeQuoted(out, dtd->ExternalID);
        writeRaw(out, " ", 1);
        // A public identifier needs a system identifier after it, so a null SystemID still gives
        // an empty pair of quotes.
        writeQuoted(out, dtd->SystemID);
    } else if (dtd->SystemID != nullptr) {
        writeRaw(out, " SYSTEM ", 8);
        writeQuoted(out, dtd->SystemID);
    }
    // A subset holding only comments or processing instructions keeps them:
    // the tables alone would say it is empty.
    if (dtd->entities == nullptr && dtd->elements == nullptr && dtd->attributes == nullptr &&
        dtd->notations == nullptr && dtd->pentities == nullptr && dtd->children == nullptr) {
        writeRaw(out, ">", 1);
        return;
    }
    writeRaw(out, " [\n", 3);
    // xmlSaveNodeTree has no case for notations, so their table is dumped here; within a document,
    // only for its internal subset.
    if (dtd->notations != nullptr && (dtd->doc == nullptr || dtd->doc->intSubset == dtd)) {
        xmlBufferPtr tmp = xmlBufferCreate();
        if (tmp != nullptr) {
            xmlBufferSetAllocationScheme(tmp, XML_BUFFER_ALLOC_DOUBLEIT);
            xmlDumpNotationTable(tmp, static_cast<xmlNotationTablePtr>(dtd->notations));
            xmlBufMergeBuffer(out->buffer, tmp);
        }
    }
    int level = ctxt->level;
    int format = ctxt->format;
    // Level -1 stops the level counter, which the node writer moves only from 0 up, and format 0
    // stops added line breaks and indentation. Both are put back because the document goes on with
    // the same context.
    ctxt->level = -1;
    ctxt->format = 0;
    for (xmlNodePtr child = dtd->children; child != nullptr; child = child->next)
        xmlSaveNodeTree(ctxt, child);
    ctxt->level = level;
    ctxt->format = format;
    writeRaw(out, "]>", 2);
}

// Returns -1 for null, another kind of node, an encoding that can't be set up or a refusal by
// saveAsHtml. A 0 doesn't say that all text was accepted: such a failure is kept in out->error.
int xmlSaveDocument(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) noexcept {
    xmlInitParser();
    if (doc == nullptr || (doc->type != XML_DOCUMENT_NODE && doc->type != XML_HTML_DOCUMENT_NODE))
        return -1;
    xmlOutputBufferPtr out = ctxt->output;
    const xmlChar *oldEnc = doc->encoding;
    xmlSaveCharEscapeFunc oldEscape = ctxt->escape;
    xmlSaveCharEscapeFunc oldEscapeAttr = ctxt->escapeAttr;
    // Lent to the document for this call, so that xmlAttrValueEscape leaves non-ASCII bytes to the
    // encoder. The string belongs to the context, so every return from here on must put oldEnc
    // back.
    if (ctxt->encoding != nullptr) doc->encoding = reinterpret_cast<const xmlChar *>(ctxt->encoding);
    const char *enc = ctxt->encoding != nullptr ? ctxt->encoding : reinterpret_cast<const char *>(oldEnc);

    // An HTML document takes the HTML path unless an option asks for XHTML or XML;
    // XML_SAVE_AS_HTML sends any document there.
    if ((doc->type == XML_HTML_DOCUMENT_NODE && (ctxt->options & (XML_SAVE_XHTML | XML_SAVE_AS_XML)) == 0) ||
        (ctxt->options & XML_SAVE_AS_HTML) != 0) {
        int ret = saveAsHtml(ctxt, reinterpret_cast<xmlNodePtr>(doc), true);
        doc->encoding = oldEnc;
        return ret;
    }

    bool installed = false;
    // An encoder is added only where the document alone names an encoding and the output has none.
    // This comes before the first write, so the declaration passes through it too, and an encoding
    // without a handler fails with nothing written.
    if (ctxt->encoding == nullptr && enc != nullptr && out->encoder == nullptr && out->conv == nullptr &&
        (ctxt->options & XML_SAVE_NO_DECL) == 0) {
        // ASCII gets its encoder too: without one, the default escaping would
        // copy non-ASCII bytes into a document that says it holds none.
        xmlCharEncoding e = xmlParseCharEncoding(enc);
        if (e != XML_CHAR_ENCODING_NONE && e != XML_CHAR_ENCODING_UTF8) {
            if (xmlSaveUseEncoding(out, enc) < 0) {
                doc->encoding = oldEnc;
                return -1;
            }
            installed = true;
        }
        // The default escaper would turn every non-ASCII character into a reference, although the
        // chosen encoding may hold it. An escape function of the caller's own is kept.
        if (ctxt->escape == xmlEscapeEntities) ctxt->escape = nullptr;
        if (ctxt->escapeAttr == xmlEscapeEntities) ctxt->escapeAttr = nullptr;
    }

    if ((ctxt->options & XML_SAVE_NO_DECL) == 0) {
        writeRaw(out, "<?xml version=", 14);
        if (doc->version != nullptr)
            writeQuoted(out, doc->version);
        else
            writeRaw(out, "\"1.0\"", 5);
        if (enc != nullptr) {
            writeRaw(out, " encoding=", 10);
            writeQuoted(out, reinterpret_cast<const xmlChar *>(enc));
        }
        // Values other than 0 and 1 leave the attribute out.
        if (doc->standalone == 0)
            writeRaw(out, " standalone=\"no\"", 16);
        else if (doc->standalone == 1)
            writeRaw(out, " standalone=\"yes\"", 17);
        writeRaw(out, "?>\n", 3);
    }

    bool xhtml = false;
    // With XML_SAVE_NO_XHTML the document type isn't consulted. Otherwise an internal subset
    // decides alone, whatever XML_SAVE_XHTML says, and that option counts only for a document
    // without one.
    if (ctxt->options & XML_SAVE_NO_XHTML) {
        xhtml = (ctxt->options & XML_SAVE_XHTML) != 0;
    } else if (xmlDtdPtr dtd = xmlGetIntSubset(doc); dtd != nullptr) {
        xhtml = xmlIsXHTML(dtd->SystemID, dtd->ExternalID) > 0;
    } else {
        xhtml = (ctxt->options & XML_SAVE_XHTML) != 0;
    }

    for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
        ctxt->level = 0;
        if (xhtml)
            xmlSaveXhtmlNodeTree(ctxt, child);
        else
            xmlSaveNodeTree(ctxt, child);
        if (!isXInclude(child)) writeRaw(out, "\n", 1);
    }

    // Only an encoder installed by this call is removed; one that the output brought along stays.
    if (installed) {
        xmlSaveDropEncoding(out);
        ctxt->escape = oldEscape;
        ctxt->escapeAttr = oldEscapeAttr;
    }
    doc->encoding = oldEnc;
    return 0;
}

// ---- the node writer ----------------------------------------------------

void xmlSaveNodeTree(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept {
    if (root == nullptr) return;
    xmlOutputBufferPtr out = ctxt->output;
    // The format to return to once an element with text content is closed; unformatted remembers
    // that element. While it is set the format is 0, so no element inside can replace it.
    const int formatAtEntry = ctxt->format;
    xmlNodePtr unformatted = nullptr;
    // The walk keeps its place in two pointers, so ordinary nesting uses no call stack: cur is the
    // node being written and parent the one it came down from, which is closed next.
    xmlNodePtr parent = root->parent;
    xmlNodePtr cur = root;

    for (;;) {
        bool descended = false;
        switch (cur->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            xmlSaveDocument(ctxt, reinterpret_cast<xmlDocPtr>(cur));
            break;
        case XML_DTD_NODE:
            xmlSaveDtdNode(ctxt, reinterpret_cast<xmlDtdPtr>(cur));
            break;
        case XML_DOCUMENT_FRAG_NODE:
            // A fragment puts out nothing itself; its children are written in its place. It isn't
            // an element, so no end tag follows on the way up.
            if (cur->parent == parent && cur->children != nullptr) {
                parent = cur;
                cur = cur->children;
                descended = true;
            }
            break;
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
            xmlSaveDeclNode(out, cur);
            break;
        case XML_ELEMENT_NODE: {
            // The root isn't indented here, as its position on the line belongs to the caller.
            if (cur != root && ctxt->format == 1 && xmlIndentTreeOutput) xmlSaveIndent(ctxt, ctxt->level);
            // In the nested call this element is the root and parent starts from its own link, so
            // the test can't hold for it again. The break leaves the switch, and this walk goes on
            // to the next sibling.
            if (cur->parent != parent && cur->children != nullptr) {
                // A subtree whose links disagree with the walk is written on
                // its own, so the walk never climbs out through it.
                xmlSaveNodeTree(ctxt, cur);
                break;
            }
            {
                Piece p(out);
                p.add("<", 1);
                p.qname(cur->ns, cur->name);
            }
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) xmlSaveNsDecl(out, ns, ctxt);
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) xmlSaveAttr(ctxt, a);
            if (cur->children == nullptr) {
                // In format 2 the breaks stand inside the tags, ahead of the closing characters,
                // so they don't become content of the element.
                if (ctxt->options & XML_SAVE_NO_EMPTY) {
                    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 1);
                    writeRaw(out, "></", 3);
                    writeQName(out, cur->ns, cur->name);
                    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 0);
                    writeRaw(out, ">", 1);
                } else {
                    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 0);
                    writeRaw(out, "/>", 2);
                }
                break;
            }
            // One text, CDATA or reference child is enough, since added white space would become
            // part of the content. For a p holding "Hi " and a b element, nothing is added until
            // the p is closed; then the line break after it is written again.
            if (ctxt->format == 1) {
                for (xmlNodePtr c = cur->children; c != nullptr; c = c->next) {
                    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
                        c->type == XML_ENTITY_REF_NODE) {
                        ctxt->format = 0;
                        unformatted = cur;
                        break;
                    }
                }
            } else if (ctxt->format == 2) {
                xmlSaveWriteNewlineIndent(ctxt, 1);
            }
            writeRaw(out, ">", 1);
            if (ctxt->format == 1) writeRaw(out, "\n", 1);
            // Follows the break above, which still counts from the element's own level. The -1 set
            // for a DTD stays as it is.
            if (ctxt->level >= 0) ctxt->level++;
            parent = cur;
            cur = cur->children;
            descended = true;
            break;
        }
        case XML_ATTRIBUTE_NODE:
            xmlSaveAttr(ctxt, reinterpret_cast<xmlAttrPtr>(cur));
            break;
        case XML_TEXT_NODE:
            if (cur->content == nullptr) break;
            // The address is compared, not the characters: only a node carrying this very string
            // is written unescaped, and an equal copy goes through xmlSaveText.
            if (cur->name == xmlStringTextNoenc)
                writeStr(out, cur->content);
            else
                xmlSaveText(ctxt, cur->content);
            break;
        case XML_CDATA_SECTION_NODE:
            xmlSaveCdata(out, cur->content);
            break;
        case XML_ENTITY_REF_NODE:
            xmlSaveEntityRef(out, cur);
            break;
        case XML_PI_NODE:
            if (cur != root && ctxt->format == 1 && xmlIndentTreeOutput) xmlSaveIndent(ctxt, ctxt->level);
            writeRaw(out, "<?", 2);
            writeStr(out, cur->name);
            if (cur->content != nullptr) {
                if (ctxt->format == 2)
                    xmlSaveWriteNewlineIndent(ctxt, 0);
                else
                    writeRaw(out, " ", 1);
                writeStr(out, cur->content);
            } else if (ctxt->format == 2) {
                xmlSaveWriteNewlineIndent(ctxt, 0);
            }
            writeRaw(out, "?>", 2);
            break;
        case XML_COMMENT_NODE:
            if (cur == root && cur->content == nullptr) return;
            if (cur != root && ctxt->format == 1 && xmlIndentTreeOutput) xmlSaveIndent(ctxt, ctxt->level);
            // Null content writes no comment at all, while empty content still gives the two
            // delimiters.
            if (cur->content != nullptr) {
                writeRaw(out, "<!--", 4);
                writeStr(out, cur->content);
                writeRaw(out, "-->", 3);
            }
            break;
        case XML_NAMESPACE_DECL:
            xmlSaveNsDecl(out, reinterpret_cast<xmlNsPtr>(cur), ctxt);
            break;
        default:
            break;
        }
        if (descended) continue;

        // After a node: its next sibling, or up through the closed parents.
        for (;;) {
            // Tested before next is looked at, so the root's siblings are never written, and the
            // line break after the root is left to the caller.
            if (cur == root) return;
            if (ctxt->format == 1 && !isXInclude(cur)) writeRaw(out, "\n", 1);
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            // An element or fragment is entered only when its parent link equals parent, so
            // reading that link gives back the value from before the descent.
            cur = parent;
            parent = cur->parent;
            if (cur->type == XML_ELEMENT_NODE) {
                // Lowered before indenting, so that the end tag lines up with its start tag.
                if (ctxt->level > 0) ctxt->level--;
                if (xmlIndentTreeOutput && ctxt->format == 1) xmlSaveIndent(ctxt, ctxt->level);
                if (ctxt->format == 2) {
                    writeEndTag(out, cur, false);
                    xmlSaveWriteNewlineIndent(ctxt, 0);
                    writeRaw(out, ">", 1);
                } else {
                    writeEndTag(out, cur, true);
                }
                // Restored only after the end tag, which must not be indented behind text, and
                // before the loop goes round to write the line break after this element.
                if (cur == unformatted) {
                    ctxt->format = formatAtEntry;
                    unformatted = nullptr;
                }
            }
        }
    }
}

// The HTML serializer does not exist yet: its documents and nodes are refused
// rather than written as something else.
int saveAsHtml(xmlSaveCtxtPtr, xmlNodePtr, bool) noexcept { return -1; }

}  // namespace ostrel2
