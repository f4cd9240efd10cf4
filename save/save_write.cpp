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

#include "core/chars_internal.h"
#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "save/save_internal.h"
#include "core/init_internal.h"

namespace ostrel2 {

namespace {

// The report the escapers made during the current text, so that a text the
// output buffer refused is reported exactly once.
thread_local int escapeReported = 0;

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

// The prefix and ":" when the namespace has one, then the name.
void writeQName(xmlSaveCtxtPtr ctxt, const xmlNs *ns, const xmlChar *name) noexcept {
    if (ns != nullptr && ns->prefix != nullptr) {
        saveWriteName(ctxt, ns->prefix);
        saveWrite(ctxt, ":", 1);
    }
    saveWriteName(ctxt, name);
}

// Decodes the non-ASCII character at in, of which avail bytes may be read
// (kUtf8NulTerminated for a string): structure checked, over-long forms
// read, a value that is not an XML character refused.
inline chars::Utf8Decoded decodeChar(const unsigned char *in, std::size_t avail) noexcept {
    return chars::decodeUtf8<chars::kUtf8XmlCharOnly | chars::kUtf8WholeSequenceFirst>(in, avail);
}

// A piece that could not be built is a piece lost: the output says so.
void failNoMemory(xmlOutputBufferPtr out) noexcept {
    errMemory(XML_FROM_OUTPUT, "creating buffer");
    if (out->error == 0) out->error = XML_ERR_NO_MEMORY;
}

// Declaration text built in a temporary doubling buffer and appended to the
// staging buffer.
template <typename Dump>
void dumpThroughBuffer(xmlSaveCtxtPtr ctxt, Dump dump) noexcept {
    xmlBufferPtr tmp = xmlBufferCreate();
    if (tmp == nullptr) {
        failNoMemory(ctxt->output);
        return;
    }
    xmlBufferSetAllocationScheme(tmp, XML_BUFFER_ALLOC_DOUBLEIT);
    dump(tmp);
    saveWrite(ctxt, reinterpret_cast<const char *>(xmlBufferContent(tmp)),
              static_cast<size_t>(xmlBufferLength(tmp)));
    xmlBufferFree(tmp);
}

// A text node: through the escaping, unless it is marked as needing none.
inline void saveTextNode(xmlSaveCtxtPtr ctxt, const xmlNode *cur) noexcept {
    if (cur->content == nullptr) return;
    if (cur->name == xmlStringTextNoenc)
        saveWrite(ctxt, cur->content);
    else
        xmlSaveText(ctxt, cur->content);
}

bool isXInclude(const xmlNode *n) noexcept {
    return n->type == XML_XINCLUDE_START || n->type == XML_XINCLUDE_END;
}

void writeEndTag(xmlSaveCtxtPtr ctxt, const xmlNode *n, bool close) noexcept {
    saveWrite(ctxt, "</", 2);
    writeQName(ctxt, n->ns, n->name);
    if (close) saveWrite(ctxt, ">", 1);
}

// Byte classes of the text escapers: 0 copied as it is, 1 needs a look.
// All of them also stop at the NUL, so that a NUL-terminated string is
// measured and escaped in one pass. The attribute tables tell a
// byte that is replaced (1) from a non-ASCII one (2), which only a document
// without declared encoding turns into a reference.
struct EscapeTables {
    unsigned char entities[256]; // the default escaper: printable ASCII, tab, LF
    unsigned char plainZ[256];   // the output buffer's escaping: only < > & CR
    unsigned char attrZ[256];      // attribute values of a document with a declared encoding
    unsigned char attrAsciiZ[256]; // the same, non-ASCII bytes apart
    constexpr EscapeTables() : entities(), plainZ(), attrZ(), attrAsciiZ() {
        for (int c = 0; c < 256; ++c) {
            bool copied = ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\n') && c != '<' && c != '>' && c != '&';
            entities[c] = copied ? 0 : 1;
            plainZ[c] = (c == 0 || c == '<' || c == '>' || c == '&' || c == '\r') ? 1 : 0;
            bool replaced = c == 0 || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '<' || c == '>' ||
                            c == '&';
            attrZ[c] = replaced ? 1 : 0;
            attrAsciiZ[c] = replaced ? 1 : (c >= 0x80 ? 2 : 0);
        }
    }
};
constexpr EscapeTables kEscape;

// Copies the run of bytes that need no escaping, bounded by the room.
inline void copyRun(const unsigned char *table, unsigned char *&o, unsigned char *oend, const unsigned char *&i,
                    const unsigned char *iend) noexcept {
    const unsigned char *run = i;
    const unsigned char *limit = iend - i > oend - o ? i + (oend - o) : iend;
    while (run < limit && table[*run] == 0) ++run;
    size_t n = static_cast<size_t>(run - i);
    if (n > 0) {
        std::memcpy(o, i, n);
        o += n;
        i = run;
    }
}

// Appends to an xmlBuf, for the attribute escaper's public form.
struct BufSink {
    xmlBufPtr buf;
    void add(const char *s, size_t n) const noexcept {
        xmlBufAdd(buf, reinterpret_cast<const xmlChar *>(s), static_cast<int>(n));
    }
};

}  // namespace

namespace {
void saveNodeTreeWalk(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept;
}  // namespace

// ---- escapers -----------------------------------------------------------

unsigned char *xmlWriteCharRefHex(unsigned char *out, int val) noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *out++ = '&';
    *out++ = '#';
    *out++ = 'x';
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

int xmlEscapeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept {
    unsigned char *const outstart = out;
    unsigned char *const outend = out + *outlen;
    const unsigned char *const instart = in;
    const unsigned char *const inend = in + *inlen;
    int result = 0;
    while (in < inend) {
        copyRun(kEscape.entities, out, outend, in, inend);
        if (in >= inend || out >= outend) break;
        unsigned char c = *in;
        if (c == '<' || c == '>') {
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
        if (outend - out < 11) break;
        const chars::Utf8Decoded d = decodeChar(in, static_cast<std::size_t>(inend - in));
        if (d.status == chars::Utf8Status::StrayContinuation) {
            saveError(XML_SAVE_NOT_UTF8, nullptr);
            result = -1;
            break;
        }
        if (d.status == chars::Utf8Status::Truncated) break;  // offered again with more input
        if (d.status != chars::Utf8Status::Ok) {
            saveError(XML_SAVE_CHAR_INVALID, nullptr);
            result = -1;
            break;
        }
        const int val = d.value;
        const int len = d.length;
        out = xmlWriteCharRefHex(out, val);
        in += len;
    }
    *outlen = static_cast<int>(out - outstart);
    *inlen = static_cast<int>(in - instart);
    return result;
}

namespace {

// What an attribute value writes for a byte of class 1 of the attribute
// tables.
const char *attrReplacement(unsigned char c) noexcept {
    switch (c) {
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '"': return "&quot;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return "&amp;";
    }
}

// The value of the reference that stands for the non-ASCII character at cur
// in an attribute value (not its last byte); *len gets the bytes it takes. A
// byte that leads no valid character is reported and stands for itself.
int attrCharValue(const xmlChar *cur, xmlAttrPtr attr, int *len) noexcept {
    const chars::Utf8Decoded d = decodeChar(cur, chars::kUtf8NulTerminated);
    const int val = d.status == chars::Utf8Status::Ok ? d.value : -1;
    const int n = d.length;
    if (d.status == chars::Utf8Status::StrayContinuation)
        saveError(XML_SAVE_NOT_UTF8, reinterpret_cast<xmlNodePtr>(attr));
    else if (val < 0)
        saveError(XML_SAVE_CHAR_INVALID, reinterpret_cast<xmlNodePtr>(attr));
    if (val < 0) {
        *len = 1;
        return *cur;
    }
    *len = n;
    return val;
}

void attrValueEscape(const BufSink &sink, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *str) noexcept {
    // With a declared encoding the output's encoder deals with non-ASCII
    // characters; without one they become references here.
    const unsigned char *const table =
        doc != nullptr && doc->encoding != nullptr ? kEscape.attrZ : kEscape.attrAsciiZ;
    const xmlChar *base = str;
    const xmlChar *cur = str;
    auto flush = [&]() {
        if (cur > base) sink.add(reinterpret_cast<const char *>(base), static_cast<size_t>(cur - base));
    };
    auto charRef = [&](int val) {
        unsigned char tmp[12];
        unsigned char *end = xmlWriteCharRefHex(tmp, val);
        sink.add(reinterpret_cast<const char *>(tmp), static_cast<size_t>(end - tmp));
    };
    for (;;) {
        while (table[*cur] == 0) ++cur;
        const unsigned char c = *cur;
        if (c == 0) break;
        if (table[c] == 1) {
            flush();
            const char *rep = attrReplacement(c);
            sink.add(rep, std::strlen(rep));
            base = ++cur;
            continue;
        }
        // A non-ASCII byte that ends the value is copied as it is.
        if (cur[1] == 0) {
            ++cur;
            continue;
        }
        flush();
        int len = 1;
        charRef(attrCharValue(cur, attr, &len));
        cur += len;
        base = cur;
    }
    flush();
}

// A cursor into the gathered text that always keeps room for the longest
// replacement (a character reference) behind it, so that a replacement needs
// no check of its own.
struct PendingCursor {
    static constexpr size_t kMargin = 12;
    xmlSaveCtxtPtr ctxt;
    char *o;
    char *stop;
    explicit PendingCursor(xmlSaveCtxtPtr c) noexcept
        : ctxt(c), o(c->pending + c->pendingLen), stop(c->pending + sizeof(c->pending) - kMargin) {}
    // Copies the bytes of class 0 from p on, handing the gathered text on
    // whenever it fills; p is left at the byte that stopped the run, which
    // is returned.
    unsigned char copyRun(const unsigned char *table, const unsigned char *&p) noexcept {
        for (;;) {
            unsigned char c = 0;
            while (o < stop && table[c = *p] == 0) {
                *o++ = static_cast<char>(c);
                ++p;
            }
            if (o < stop) return c;
            done();
            xmlSaveFlushPending(ctxt);
            o = ctxt->pending;
        }
    }
    void put(const char *s, size_t n) noexcept {
        std::memcpy(o, s, n);
        o += n;
    }
    void putByte(unsigned char c) noexcept { *o++ = static_cast<char>(c); }
    void putCharRef(int val) noexcept {
        o = reinterpret_cast<char *>(xmlWriteCharRefHex(reinterpret_cast<unsigned char *>(o), val));
    }
    void done() noexcept { ctxt->pendingLen = static_cast<size_t>(o - ctxt->pending); }
};

// Attribute values into the gathered text: attrValueEscape's rules, in one
// pass that copies as it looks.
void attrValueEscapeCtxt(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *cur) noexcept {
    const unsigned char *const table =
        doc != nullptr && doc->encoding != nullptr ? kEscape.attrZ : kEscape.attrAsciiZ;
    PendingCursor w(ctxt);
    for (;;) {
        const unsigned char c = w.copyRun(table, cur);
        if (c == 0) break;
        if (table[c] == 1) {
            const char *rep = attrReplacement(c);
            w.put(rep, std::strlen(rep));
            ++cur;
        } else if (cur[1] == 0) {
            w.putByte(c);
            ++cur;
        } else {
            int len = 1;
            w.putCharRef(attrCharValue(cur, attr, &len));
            cur += len;
        }
    }
    w.done();
}

// Text escaped as one of the built-in escapers does it, straight into the
// gathered text, in one pass over the NUL-terminated string that copies as
// it looks: Entities as xmlEscapeEntities (non-ASCII characters as
// references, control characters refused), else as the output buffer's own
// escaping. 0, or the code of the refusal (reported) that stopped it; what
// came before the refused byte stays written.
template <bool Entities>
int escapeTextBuiltin(xmlSaveCtxtPtr ctxt, const unsigned char *p) noexcept {
    const unsigned char *const table = Entities ? kEscape.entities : kEscape.plainZ;
    PendingCursor w(ctxt);
    int result = 0;
    for (;;) {
        const unsigned char c = w.copyRun(table, p);
        if (c == 0) break;
        if (c == '<') {
            w.put("&lt;", 4);
        } else if (c == '>') {
            w.put("&gt;", 4);
        } else if (c == '&') {
            w.put("&amp;", 5);
        } else if (c == '\r') {
            w.put(Entities ? "&#xD;" : "&#13;", 5);
        } else if (c < 0x20) {
            xmlGenericError(xmlGenericErrorContext, "xmlEscapeEntities : char out of range\n");
            result = XML_SAVE_CHAR_INVALID;
            break;
        } else {
            // A sequence cut short by the end of the string fails the
            // continuation test at its NUL.
            const chars::Utf8Decoded d = decodeChar(p, chars::kUtf8NulTerminated);
            if (d.status == chars::Utf8Status::StrayContinuation) {
                result = XML_SAVE_NOT_UTF8;
                break;
            }
            if (d.status != chars::Utf8Status::Ok) {
                result = XML_SAVE_CHAR_INVALID;
                break;
            }
            const int val = d.value;
            const int len = d.length;
            w.putCharRef(val);
            p += len;
            continue;
        }
        ++p;
    }
    w.done();
    return result;
}

// Text through a caller's escape hook, in pieces as large as the gathered
// text has room for. False when the hook refused a byte or broke its
// contract.
bool saveTextThrough(xmlSaveCtxtPtr ctxt, xmlSaveCharEscapeFunc escape, const xmlChar *text) noexcept {
    size_t left = std::strlen(reinterpret_cast<const char *>(text));
    bool failed = false;
    while (left > 0) {
        size_t room = sizeof(ctxt->pending) - ctxt->pendingLen;
        if (room < 64) {
            xmlSaveFlushPending(ctxt);
            room = sizeof(ctxt->pending);
        }
        int outlen = static_cast<int>(room);
        int inlen = left > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
        int ret = escape(reinterpret_cast<unsigned char *>(ctxt->pending + ctxt->pendingLen), &outlen, text, &inlen);
        if (outlen < 0 || static_cast<size_t>(outlen) > room || inlen < 0 || static_cast<size_t>(inlen) > left) {
            failed = true;  // a hook that broke its contract
            break;
        }
        // What was escaped before a refused byte stays written.
        ctxt->pendingLen += static_cast<size_t>(outlen);
        text += inlen;
        left -= static_cast<size_t>(inlen);
        if (ret < 0) {
            failed = true;
            break;
        }
        if (inlen == 0 && outlen == 0) {
            // No progress with all the room there is: a sequence cut off by
            // the end of the text.
            if (room == sizeof(ctxt->pending)) {
                failed = true;
                break;
            }
            xmlSaveFlushPending(ctxt);
        }
    }
    return !failed;
}

}  // namespace

void xmlAttrValueEscape(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *str) noexcept {
    if (buf == nullptr || str == nullptr) return;
    attrValueEscape(BufSink{buf}, doc, attr, str);
}

void xmlSaveText(xmlSaveCtxtPtr ctxt, const xmlChar *text) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    int code = 0;
    if (ctxt->escape == nullptr || ctxt->escape == xmlEscapeEntities) {
        // The common case, without the thread's report marker: the built-in
        // escaping reports its own refusal here.
        code = ctxt->escape == nullptr ? escapeTextBuiltin<false>(ctxt, text) : escapeTextBuiltin<true>(ctxt, text);
        if (code == 0) return;
        saveError(code, nullptr);
    } else {
        escapeReported = 0;
        if (!saveTextThrough(ctxt, ctxt->escape, text)) code = escapeReported != 0 ? escapeReported : -1;
        escapeReported = 0;
        if (code == 0) return;
    }
    if (out->error != 0) return;
    // The rest of the text is lost: the failure sticks to the output, so that
    // flush, close and the entry point give a negative result.
    if (code < 0) {
        code = XML_SAVE_CHAR_INVALID;
        saveError(code, nullptr);
    }
    out->error = code;
}

void xmlSaveQuoted(xmlSaveCtxtPtr ctxt, const xmlChar *value) noexcept {
    if (value == nullptr) {
        saveWrite(ctxt, "\"\"", 2);
        return;
    }
    const char *v = reinterpret_cast<const char *>(value);
    if (std::strchr(v, '"') == nullptr) {
        saveWrite(ctxt, "\"", 1);
        saveWrite(ctxt, v);
        saveWrite(ctxt, "\"", 1);
    } else if (std::strchr(v, '\'') == nullptr) {
        saveWrite(ctxt, "'", 1);
        saveWrite(ctxt, v);
        saveWrite(ctxt, "'", 1);
    } else {
        saveWrite(ctxt, "\"", 1);
        for (const char *p = v; *p != 0;) {
            const char *q = std::strchr(p, '"');
            if (q == nullptr) {
                saveWrite(ctxt, p);
                break;
            }
            saveWrite(ctxt, p, static_cast<size_t>(q - p));
            saveWrite(ctxt, "&quot;", 6);
            p = q + 1;
        }
        saveWrite(ctxt, "\"", 1);
    }
}

void xmlSaveFlushPending(xmlSaveCtxtPtr ctxt) noexcept {
    if (ctxt->pendingLen == 0) return;
    size_t n = ctxt->pendingLen;
    ctxt->pendingLen = 0;
    xmlOutputBufferWrite(ctxt->output, static_cast<int>(n), ctxt->pending);
}

void saveWriteSlow(xmlSaveCtxtPtr ctxt, const char *s, size_t len) noexcept {
    xmlSaveFlushPending(ctxt);
    if (len <= sizeof(ctxt->pending)) {
        std::memcpy(ctxt->pending, s, len);
        ctxt->pendingLen = len;
        return;
    }
    while (len > 0) {
        int chunk = len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
        xmlOutputBufferWrite(ctxt->output, chunk, s);
        s += chunk;
        len -= static_cast<size_t>(chunk);
    }
}

void xmlSaveCdata(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept {
    if (content == nullptr || *content == 0) {
        saveWrite(ctxt, "<![CDATA[]]>", 12);
        return;
    }
    const char *start = reinterpret_cast<const char *>(content);
    const char *p = start;
    while ((p = std::strstr(p, "]]>")) != nullptr) {
        saveWrite(ctxt, "<![CDATA[", 9);
        saveWrite(ctxt, start, static_cast<size_t>(p + 2 - start));
        saveWrite(ctxt, "]]>", 3);
        start = p + 2;
        p = start;
    }
    if (*start != 0) {
        saveWrite(ctxt, "<![CDATA[", 9);
        saveWrite(ctxt, start);
        saveWrite(ctxt, "]]>", 3);
    }
}

// ---- context ------------------------------------------------------------

void xmlSaveCtxtPrepare(xmlSaveCtxtPtr ctxt) noexcept {
    if (ctxt->encoding == nullptr && ctxt->escape == nullptr) ctxt->escape = xmlEscapeEntities;
    const char *unit = xmlTreeIndentString;
    size_t len = unit != nullptr ? std::strlen(unit) : 0;
    std::memset(ctxt->indent, 0, sizeof(ctxt->indent));
    if (len > 0) {
        ctxt->indent_size = len > 60 ? 60 : static_cast<int>(len);
        ctxt->indent_nr = static_cast<int>(60 / len);
        for (int i = 0; i < ctxt->indent_nr; ++i)
            std::memcpy(ctxt->indent + i * len, unit, len);
    }
    if (xmlSaveNoEmptyTags) ctxt->options |= XML_SAVE_NO_EMPTY;
}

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
    ctxt->options = options | (ctxt->options & XML_SAVE_NO_EMPTY);
    if (options & XML_SAVE_FORMAT)
        ctxt->format = 1;
    else if (options & XML_SAVE_WSNONSIG)
        ctxt->format = 2;
    return ctxt;
}

void xmlSaveCtxtDestroy(xmlSaveCtxtPtr ctxt) noexcept {
    if (ctxt == nullptr) return;
    if (ctxt->encoding != nullptr) xmlFree(ctxt->encoding);
    if (ctxt->output != nullptr) xmlOutputBufferClose(ctxt->output);
    xmlFree(ctxt);
}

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
    xmlCharEncOutput(out, 1);
    return 0;
}

void xmlSaveDropEncoding(xmlOutputBufferPtr out) noexcept {
    xmlOutputBufferFlush(out);
    if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
    if (out->conv != nullptr) xmlBufFree(out->conv);
    out->encoder = nullptr;
    out->conv = nullptr;
}

// ---- small writers ------------------------------------------------------

void xmlSaveIndent(xmlSaveCtxtPtr ctxt, int n) noexcept {
    if (n <= 0 || ctxt->indent_nr <= 0) return;
    int k = n < ctxt->indent_nr ? n : ctxt->indent_nr;
    saveWrite(ctxt, ctxt->indent, static_cast<size_t>(k) * static_cast<size_t>(ctxt->indent_size));
}

void xmlSaveWriteNewlineIndent(xmlSaveCtxtPtr ctxt, int extra) noexcept {
    saveWrite(ctxt, "\n", 1);
    long long n = static_cast<long long>(ctxt->level) + extra;
    if (n <= 0 || ctxt->indent_nr <= 0) return;
    while (n > 0) {
        int k = n < ctxt->indent_nr ? static_cast<int>(n) : ctxt->indent_nr;
        saveWrite(ctxt, ctxt->indent, static_cast<size_t>(k) * static_cast<size_t>(ctxt->indent_size));
        n -= k;
    }
}

void xmlSaveNsDecl(xmlOutputBufferPtr out, xmlNsPtr ns, xmlSaveCtxtPtr ctxt) noexcept {
    if (ns == nullptr || out == nullptr || ns->type != XML_NAMESPACE_DECL || ns->href == nullptr)
        return;
    if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar *>("xml")))
        return;
    if (ctxt == nullptr) {
        // On its own: through a context of its own, emptied at once.
        xmlSaveCtxt local;
        std::memset(&local, 0, sizeof(local));
        local.output = out;
        xmlSaveNsDecl(out, ns, &local);
        xmlSaveFlushPending(&local);
        return;
    }
    if (ctxt->format == 2)
        xmlSaveWriteNewlineIndent(ctxt, 2);
    else
        saveWrite(ctxt, " ", 1);
    if (ns->prefix != nullptr) {
        saveWrite(ctxt, "xmlns:", 6);
        saveWrite(ctxt, ns->prefix);
    } else {
        saveWrite(ctxt, "xmlns", 5);
    }
    saveWrite(ctxt, "=", 1);
    xmlSaveQuoted(ctxt, ns->href);
}

void xmlSaveAttrValue(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    for (xmlNodePtr child = attr->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            if (child->content != nullptr) attrValueEscapeCtxt(ctxt, attr->doc, attr, child->content);
        } else if (child->type == XML_ENTITY_REF_NODE) {
            xmlSaveEntityRef(ctxt, child);
        }
    }
}

void xmlSaveAttr(xmlSaveCtxtPtr ctxt, xmlAttrPtr attr) noexcept {
    if (attr == nullptr || ctxt->output == nullptr) return;
    if (ctxt->format == 2)
        xmlSaveWriteNewlineIndent(ctxt, 2);
    else
        saveWrite(ctxt, " ", 1);
    writeQName(ctxt, attr->ns, attr->name);
    saveWrite(ctxt, "=\"", 2);
    xmlSaveAttrValue(ctxt, attr);
    saveWrite(ctxt, "\"", 1);
}

void xmlSaveEntityRef(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept {
    saveWrite(ctxt, "&", 1);
    saveWriteName(ctxt, node->name);
    saveWrite(ctxt, ";", 1);
}

void xmlSaveLeaf(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept {
    switch (cur->type) {
    case XML_ATTRIBUTE_NODE:
        xmlSaveAttr(ctxt, reinterpret_cast<xmlAttrPtr>(cur));
        break;
    case XML_TEXT_NODE:
        saveTextNode(ctxt, cur);
        break;
    case XML_CDATA_SECTION_NODE:
        xmlSaveCdata(ctxt, cur->content);
        break;
    case XML_ENTITY_REF_NODE:
        xmlSaveEntityRef(ctxt, cur);
        break;
    default:
        break;
    }
}

void xmlSaveComment(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept {
    if (content == nullptr) return;
    saveWrite(ctxt, "<!--", 4);
    saveWrite(ctxt, content);
    saveWrite(ctxt, "-->", 3);
}

void xmlSaveFlatNode(xmlSaveCtxtPtr ctxt, xmlNodePtr cur) noexcept {
    switch (cur->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        xmlSaveDocument(ctxt, reinterpret_cast<xmlDocPtr>(cur));
        break;
    case XML_DTD_NODE:
        xmlSaveDtdNode(ctxt, reinterpret_cast<xmlDtdPtr>(cur));
        break;
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
        xmlSaveDeclNode(ctxt, cur);
        break;
    case XML_NAMESPACE_DECL:
        xmlSaveNsDecl(ctxt->output, reinterpret_cast<xmlNsPtr>(cur), ctxt);
        break;
    default:
        xmlSaveLeaf(ctxt, cur);
        break;
    }
}

void xmlSaveDeclNode(xmlSaveCtxtPtr ctxt, xmlNodePtr node) noexcept {
    switch (node->type) {
    case XML_ELEMENT_DECL:
        dumpThroughBuffer(ctxt, [node](xmlBufferPtr b) { xmlDumpElementDecl(b, reinterpret_cast<xmlElementPtr>(node)); });
        break;
    case XML_ATTRIBUTE_DECL:
        dumpThroughBuffer(ctxt, [node](xmlBufferPtr b) { xmlDumpAttributeDecl(b, reinterpret_cast<xmlAttributePtr>(node)); });
        break;
    case XML_ENTITY_DECL:
        dumpThroughBuffer(ctxt, [node](xmlBufferPtr b) { xmlDumpEntityDecl(b, reinterpret_cast<xmlEntityPtr>(node)); });
        break;
    default: break;
    }
}

void xmlSaveCheckStaging(xmlOutputBufferPtr out) noexcept {
    // A staging buffer that refused an append (it keeps its failure and then
    // reads as empty) has lost text.
    if (out != nullptr && out->error == 0 && (out->buffer == nullptr || xmlBufContent(out->buffer) == nullptr))
        out->error = XML_ERR_NO_MEMORY;
}

// ---- DTD and document ---------------------------------------------------

void xmlSaveDtdNode(xmlSaveCtxtPtr ctxt, xmlDtdPtr dtd) noexcept {
    if (dtd == nullptr) return;
    saveWrite(ctxt, "<!DOCTYPE ", 10);
    saveWrite(ctxt, dtd->name);
    if (dtd->ExternalID != nullptr) {
        saveWrite(ctxt, " PUBLIC ", 8);
        xmlSaveQuoted(ctxt, dtd->ExternalID);
        saveWrite(ctxt, " ", 1);
        xmlSaveQuoted(ctxt, dtd->SystemID);
    } else if (dtd->SystemID != nullptr) {
        saveWrite(ctxt, " SYSTEM ", 8);
        xmlSaveQuoted(ctxt, dtd->SystemID);
    }
    // A subset holding only comments or processing instructions keeps them:
    // the tables alone would say it is empty.
    if (dtd->entities == nullptr && dtd->elements == nullptr && dtd->attributes == nullptr &&
        dtd->notations == nullptr && dtd->pentities == nullptr && dtd->children == nullptr) {
        saveWrite(ctxt, ">", 1);
        return;
    }
    saveWrite(ctxt, " [\n", 3);
    if (dtd->notations != nullptr && (dtd->doc == nullptr || dtd->doc->intSubset == dtd)) {
        dumpThroughBuffer(ctxt, [dtd](xmlBufferPtr b) {
            xmlDumpNotationTable(b, static_cast<xmlNotationTablePtr>(dtd->notations));
        });
    }
    int level = ctxt->level;
    int format = ctxt->format;
    ctxt->level = -1;
    ctxt->format = 0;
    for (xmlNodePtr child = dtd->children; child != nullptr; child = child->next)
        xmlSaveNodeTree(ctxt, child);
    ctxt->level = level;
    ctxt->format = format;
    saveWrite(ctxt, "]>", 2);
}

int xmlSaveDocument(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) noexcept {
    ostrel2::ensureInitialised();
    if (doc == nullptr || (doc->type != XML_DOCUMENT_NODE && doc->type != XML_HTML_DOCUMENT_NODE))
        return -1;
    xmlOutputBufferPtr out = ctxt->output;
    const xmlChar *oldEnc = doc->encoding;
    xmlSaveCharEscapeFunc oldEscape = ctxt->escape;
    xmlSaveCharEscapeFunc oldEscapeAttr = ctxt->escapeAttr;
    if (ctxt->encoding != nullptr) doc->encoding = reinterpret_cast<const xmlChar *>(ctxt->encoding);
    const char *enc = ctxt->encoding != nullptr ? ctxt->encoding : reinterpret_cast<const char *>(oldEnc);

    if ((doc->type == XML_HTML_DOCUMENT_NODE && (ctxt->options & (XML_SAVE_XHTML | XML_SAVE_AS_XML)) == 0) ||
        (ctxt->options & XML_SAVE_AS_HTML) != 0) {
        xmlSaveFlushPending(ctxt);
        int ret = saveAsHtml(ctxt, reinterpret_cast<xmlNodePtr>(doc), true);
        doc->encoding = oldEnc;
        return ret;
    }

    bool installed = false;
    if (ctxt->encoding == nullptr && enc != nullptr && out->encoder == nullptr && out->conv == nullptr &&
        (ctxt->options & XML_SAVE_NO_DECL) == 0) {
        // ASCII gets its encoder too: without one, the default escaping would
        // copy non-ASCII bytes into a document that says it holds none.
        xmlCharEncoding e = xmlParseCharEncoding(enc);
        if (e != XML_CHAR_ENCODING_NONE && e != XML_CHAR_ENCODING_UTF8) {
            xmlSaveFlushPending(ctxt);
            if (xmlSaveUseEncoding(out, enc) < 0) {
                doc->encoding = oldEnc;
                return -1;
            }
            installed = true;
        }
        if (ctxt->escape == xmlEscapeEntities) ctxt->escape = nullptr;
        if (ctxt->escapeAttr == xmlEscapeEntities) ctxt->escapeAttr = nullptr;
    }

    if ((ctxt->options & XML_SAVE_NO_DECL) == 0) {
        saveWrite(ctxt, "<?xml version=", 14);
        if (doc->version != nullptr)
            xmlSaveQuoted(ctxt, doc->version);
        else
            saveWrite(ctxt, "\"1.0\"", 5);
        if (enc != nullptr) {
            saveWrite(ctxt, " encoding=", 10);
            xmlSaveQuoted(ctxt, reinterpret_cast<const xmlChar *>(enc));
        }
        if (doc->standalone == 0)
            saveWrite(ctxt, " standalone=\"no\"", 16);
        else if (doc->standalone == 1)
            saveWrite(ctxt, " standalone=\"yes\"", 17);
        saveWrite(ctxt, "?>\n", 3);
    }

    bool xhtml = false;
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
        if (!isXInclude(child)) saveWrite(ctxt, "\n", 1);
    }

    xmlSaveFlushPending(ctxt);
    xmlSaveCheckStaging(out);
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
    saveNodeTreeWalk(ctxt, root);
    xmlSaveFlushPending(ctxt);
}

namespace {

void saveNodeTreeWalk(xmlSaveCtxtPtr ctxt, xmlNodePtr root) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    // Read once: the setting is per thread and each read looks the thread up.
    const bool indentTree = xmlIndentTreeOutput != 0;
    const int formatAtEntry = ctxt->format;
    xmlNodePtr unformatted = nullptr;
    xmlNodePtr parent = root->parent;
    xmlNodePtr cur = root;

    for (;;) {
        bool descended = false;
        switch (cur->type) {
        case XML_DOCUMENT_FRAG_NODE:
            if (cur->parent == parent && cur->children != nullptr) {
                parent = cur;
                cur = cur->children;
                descended = true;
            }
            break;
        case XML_ELEMENT_NODE: {
            if (cur != root && ctxt->format == 1 && indentTree) xmlSaveIndent(ctxt, ctxt->level);
            if (cur->parent != parent && cur->children != nullptr) {
                // A subtree whose links disagree with the walk is written on
                // its own, so the walk never climbs out through it.
                xmlSaveNodeTree(ctxt, cur);
                break;
            }
            saveWrite(ctxt, "<", 1);
            writeQName(ctxt, cur->ns, cur->name);
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) xmlSaveNsDecl(out, ns, ctxt);
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) xmlSaveAttr(ctxt, a);
            if (cur->children == nullptr) {
                if (ctxt->options & XML_SAVE_NO_EMPTY) {
                    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 1);
                    saveWrite(ctxt, "></", 3);
                    writeQName(ctxt, cur->ns, cur->name);
                    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 0);
                    saveWrite(ctxt, ">", 1);
                } else {
                    if (ctxt->format == 2) xmlSaveWriteNewlineIndent(ctxt, 0);
                    saveWrite(ctxt, "/>", 2);
                }
                break;
            }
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
            saveWrite(ctxt, ">", 1);
            if (ctxt->format == 1) saveWrite(ctxt, "\n", 1);
            if (ctxt->level >= 0) ctxt->level++;
            parent = cur;
            cur = cur->children;
            descended = true;
            break;
        }
        case XML_TEXT_NODE:
            saveTextNode(ctxt, cur);
            break;
        case XML_ATTRIBUTE_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
            xmlSaveLeaf(ctxt, cur);
            break;
        case XML_PI_NODE:
            if (cur != root && ctxt->format == 1 && indentTree) xmlSaveIndent(ctxt, ctxt->level);
            saveWrite(ctxt, "<?", 2);
            saveWriteName(ctxt, cur->name);
            if (cur->content != nullptr) {
                if (ctxt->format == 2)
                    xmlSaveWriteNewlineIndent(ctxt, 0);
                else
                    saveWrite(ctxt, " ", 1);
                saveWrite(ctxt, cur->content);
            } else if (ctxt->format == 2) {
                xmlSaveWriteNewlineIndent(ctxt, 0);
            }
            saveWrite(ctxt, "?>", 2);
            break;
        case XML_COMMENT_NODE:
            if (cur == root && cur->content == nullptr) return;
            if (cur != root && ctxt->format == 1 && indentTree) xmlSaveIndent(ctxt, ctxt->level);
            xmlSaveComment(ctxt, cur->content);
            break;
        default:
            xmlSaveFlatNode(ctxt, cur);
            break;
        }
        if (descended) continue;

        // After a node: its next sibling, or up through the closed parents.
        for (;;) {
            if (cur == root) return;
            if (ctxt->format == 1 && !isXInclude(cur)) saveWrite(ctxt, "\n", 1);
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            cur = parent;
            parent = cur->parent;
            if (cur->type == XML_ELEMENT_NODE) {
                if (ctxt->level > 0) ctxt->level--;
                if (ctxt->format == 1 && indentTree) xmlSaveIndent(ctxt, ctxt->level);
                if (ctxt->format == 2) {
                    writeEndTag(ctxt, cur, false);
                    xmlSaveWriteNewlineIndent(ctxt, 0);
                    saveWrite(ctxt, ">", 1);
                } else {
                    writeEndTag(ctxt, cur, true);
                }
                if (cur == unformatted) {
                    ctxt->format = formatAtEntry;
                    unformatted = nullptr;
                }
            }
        }
    }
}

}  // namespace

}  // namespace ostrel2
