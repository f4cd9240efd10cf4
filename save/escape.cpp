// The serializer's escapers: text through the built-in escaping or a
// caller's hook, attribute values, HTML text, CDATA sections and quoted
// values. The byte classes, the fixed references and the escaping loop are
// the tree's escaping core (tree/entities_internal.h), shared with the
// exported entity encoders.
#include <climits>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "core/chars_internal.h"
#include "core/encoding_internal.h"
#include "core/error_internal.h"
#include "save/save_internal.h"
#include "tree/entities_internal.h"

namespace ostrel2::save {

namespace {

namespace ent = ostrel2::entities;

// The report the escapers made during the current text, so that a text the
// output buffer refused is reported exactly once.
thread_local int escapeReported = 0;

// Decodes the non-ASCII character at in, of which avail bytes may be read
// (kUtf8NulTerminated for a string): structure checked, over-long forms
// read, a value that is not an XML character refused.
inline chars::Utf8Decoded decodeChar(const unsigned char *in, std::size_t avail) noexcept {
    return chars::decodeUtf8<chars::kUtf8XmlCharOnly | chars::kUtf8WholeSequenceFirst>(in, avail);
}

// The forms of the escaping core the serializer writes with.
// xmlEscapeEntities: printable ASCII, tab and LF copied, CR as "&#xD;",
// non-ASCII characters as references, control bytes refused.
constexpr ent::EscapeForm kEntities =
    ent::makeForm({.crRef = "&#xD;", .nonAscii = ent::kCall, .controls = ent::kCall});
// The output buffer's own escaping: < > & and CR only.
constexpr ent::EscapeForm kPlain = ent::makeForm({});
// Attribute values of a document with a declared encoding, and without one
// (non-ASCII characters then become references here).
constexpr ent::EscapeForm kAttr = ent::makeForm({.quote = true, .tabLf = true});
constexpr ent::EscapeForm kAttrAscii = ent::makeForm({.quote = true, .tabLf = true, .nonAscii = ent::kCall});

// Appends to an xmlBuf, for the attribute escaper's public form.
struct BufSink {
    xmlBufPtr buf;
    unsigned char copyRun(const unsigned char *cls, const unsigned char *&p) noexcept {
        const unsigned char *run = p;
        while (cls[*p] == ent::kCopy) ++p;
        if (p > run) put(run, static_cast<size_t>(p - run));
        return *p;
    }
    bool put(const void *s, size_t n) const noexcept {
        xmlBufAdd(buf, static_cast<const xmlChar *>(s), static_cast<int>(n));
        return true;
    }
    bool putRep(const ent::Replacement &r) const noexcept { return put(r.text, r.len); }
};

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
    // Copies the bytes of class kCopy from p on, handing the gathered text
    // on whenever it fills; p is left at the byte that stopped the run,
    // which is returned.
    // The loop works on copies of the cursors: a byte stored through the
    // output could otherwise be the cursor itself, which would keep the
    // cursors in memory for every byte.
    unsigned char copyRun(const unsigned char *table, const unsigned char *&at) noexcept {
        const unsigned char *p = at;
        char *out = o;
        char *const lim = stop;
        for (;;) {
            unsigned char c = 0;
            while (out < lim && table[c = *p] == ent::kCopy) {
                *out++ = static_cast<char>(c);
                ++p;
            }
            o = out;
            if (out < lim) {
                at = p;
                return c;
            }
            done();
            flushPending(ctxt);
            out = o = ctxt->pending;
        }
    }
    bool put(const void *s, size_t n) noexcept {
        std::memcpy(o, s, n);
        o += n;
        return true;
    }
    // The margin holds the padded reference whole.
    bool putRep(const ent::Replacement &r) noexcept {
        static_assert(sizeof(r.text) <= kMargin);
        std::memcpy(o, r.text, sizeof(r.text));
        o += r.len;
        return true;
    }
    void putCharRef(unsigned int val) noexcept {
        o = reinterpret_cast<char *>(ent::writeCharRefHex(reinterpret_cast<unsigned char *>(o), val));
    }
    void done() noexcept { ctxt->pendingLen = static_cast<size_t>(o - ctxt->pending); }
};

// A sink's way of writing a character reference.
inline void putCharRef(BufSink &sink, unsigned int val) noexcept {
    unsigned char tmp[12];
    unsigned char *end = ent::writeCharRefHex(tmp, val);
    sink.put(tmp, static_cast<size_t>(end - tmp));
}
inline void putCharRef(PendingCursor &sink, unsigned int val) noexcept { sink.putCharRef(val); }

// The value of the reference that stands for the non-ASCII character at cur
// in an attribute value (not its last byte); *len gets the bytes it takes. A
// byte that leads no valid character is reported and stands for itself.
int attrCharValue(const xmlChar *cur, xmlAttrPtr attr, int *len) noexcept {
    const chars::Utf8Decoded d = decodeChar(cur, chars::kUtf8NulTerminated);
    const int val = d.status == chars::Utf8Status::Ok ? d.value : -1;
    const int n = d.length;
    if (d.status == chars::Utf8Status::StrayContinuation)
        reportError(XML_SAVE_NOT_UTF8, reinterpret_cast<xmlNodePtr>(attr));
    else if (val < 0)
        reportError(XML_SAVE_CHAR_INVALID, reinterpret_cast<xmlNodePtr>(attr));
    if (val < 0) {
        *len = 1;
        return *cur;
    }
    *len = n;
    return val;
}

// An attribute value through the escaping core: with a declared encoding the
// output's encoder deals with non-ASCII characters; without one they become
// references here.
template <class Sink>
void attrValueEscape(Sink &sink, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *str) noexcept {
    const ent::EscapeForm &form = doc != nullptr && doc->encoding != nullptr ? kAttr : kAttrAscii;
    ent::escapeString(form, str, sink, [attr](Sink &s, const unsigned char *&cur) noexcept {
        // A non-ASCII byte that ends the value is copied as it is.
        if (cur[1] == 0) {
            s.put(cur, 1);
            ++cur;
            return 0;
        }
        int len = 1;
        putCharRef(s, static_cast<unsigned int>(attrCharValue(cur, attr, &len)));
        cur += len;
        return 0;
    });
}

// Text escaped as one of the built-in escapers does it, straight into the
// gathered text, in one pass over the NUL-terminated string that copies as
// it looks: Entities as xmlEscapeEntities (non-ASCII characters as
// references, control characters refused), else as the output buffer's own
// escaping. 0, or the code of the refusal (reported) that stopped it; what
// came before the refused byte stays written.
template <bool Entities>
int escapeTextBuiltin(xmlSaveCtxtPtr ctxt, const unsigned char *p) noexcept {
    PendingCursor w(ctxt);
    const int result = ent::escapeString(Entities ? kEntities : kPlain, p, w,
                                         [](PendingCursor &s, const unsigned char *&cur) noexcept {
        if (*cur < 0x20) {
            xmlGenericError(xmlGenericErrorContext, "xmlEscapeEntities : char out of range\n");
            return static_cast<int>(XML_SAVE_CHAR_INVALID);
        }
        // A sequence cut short by the end of the string fails the
        // continuation test at its NUL.
        const chars::Utf8Decoded d = decodeChar(cur, chars::kUtf8NulTerminated);
        if (d.status == chars::Utf8Status::StrayContinuation) return static_cast<int>(XML_SAVE_NOT_UTF8);
        if (d.status != chars::Utf8Status::Ok) return static_cast<int>(XML_SAVE_CHAR_INVALID);
        s.putCharRef(static_cast<unsigned int>(d.value));
        cur += d.length;
        return 0;
    });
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
            flushPending(ctxt);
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
            flushPending(ctxt);
        }
    }
    return !failed;
}

// ---- what the output's encoding can hold -----------------------------------

// How far an encoder can carry characters as they are.
enum class Reach { All, Bmp, Ascii, Probe };

Reach reachOf(const xmlCharEncodingHandler *h) noexcept {
    if (h->output == UTF8ToHtmlOutput) return Reach::Ascii;  // the rest become references
    switch (xmlParseCharEncoding(h->name)) {
    case XML_CHAR_ENCODING_UTF8:
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
    case XML_CHAR_ENCODING_UCS4LE:
    case XML_CHAR_ENCODING_UCS4BE:
    case XML_CHAR_ENCODING_UCS4_2143:
    case XML_CHAR_ENCODING_UCS4_3412:
        return Reach::All;
    case XML_CHAR_ENCODING_UCS2:
        return Reach::Bmp;
    default:
        return Reach::Probe;
    }
}

// The encoder that answers for h without disturbing it: h itself when it is
// a function (the built-in ones keep no state), else a descriptor of its
// own, opened at the first question, so that a shift state of the output
// stays as it is.
class Probe {
public:
    explicit Probe(xmlCharEncodingHandlerPtr h) noexcept : h_(h) {}
    ~Probe() {
        if (own_ != nullptr) xmlCharEncCloseFunc(own_);
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // True when the encoder writes the whole character at p (len bytes).
    bool holds(const unsigned char *p, int len) noexcept {
        xmlCharEncodingHandlerPtr h = h_;
        if (h->output == nullptr) {
            if (own_ == nullptr && h->name != nullptr) own_ = xmlFindCharEncodingHandler(h->name);
            h = own_;
            if (h == nullptr) return false;
        }
        unsigned char out[32];
        int outlen = sizeof(out);
        int inlen = len;
        int ret = encoding::encOutputChunk(h, out, &outlen, p, &inlen);
        return ret >= 0 && inlen == len;
    }

private:
    xmlCharEncodingHandlerPtr h_;
    xmlCharEncodingHandlerPtr own_ = nullptr;
};

// The encoder of the output when characters must be checked against it.
xmlCharEncodingHandlerPtr checkedEncoder(xmlSaveCtxtPtr ctxt) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    if (out == nullptr || out->encoder == nullptr) return nullptr;
    return reachOf(out->encoder) == Reach::All ? nullptr : out->encoder;
}

// A character that no form can carry in the output's encoding: an encoding
// error, and the output is in error, so that no entry point passes it off
// as the document.
void failUnencodable(xmlSaveCtxtPtr ctxt, const unsigned char *p, int len) noexcept {
    encConversionError(ConvSide::Output, p, static_cast<std::size_t>(len));
    if (ctxt->output->error == 0) ctxt->output->error = XML_I18N_CONV_FAILED;
}

// Finds the first character from p on (n bytes) that encoder h cannot
// hold; *len gets its length. NULL when every one fits. Bytes that are not
// UTF-8 are left to the writers that report them.
const unsigned char *firstUnheld(xmlCharEncodingHandlerPtr h, Probe &probe, const unsigned char *p, const unsigned char *end, int *len) noexcept {
    const Reach reach = reachOf(h);
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const chars::Utf8Decoded d = decodeChar(p, static_cast<std::size_t>(end - p));
        if (d.status != chars::Utf8Status::Ok || d.length <= 0) {
            ++p;
            continue;
        }
        bool held;
        if (reach == Reach::Ascii)
            held = false;
        else if (reach == Reach::Bmp)
            held = d.value <= 0xFFFF;
        else
            held = probe.holds(p, d.length);
        if (!held) {
            *len = d.length;
            return p;
        }
        p += d.length;
    }
    return nullptr;
}

}  // namespace

void failNoMemory(xmlOutputBufferPtr out, xmlNodePtr node, const char *what) noexcept {
    errMemory(XML_FROM_OUTPUT, what, node);
    if (out->error == 0) out->error = XML_ERR_NO_MEMORY;
}

bool checkEncodable(xmlSaveCtxtPtr ctxt, const xmlChar *s, size_t n) noexcept {
    xmlCharEncodingHandlerPtr h = checkedEncoder(ctxt);
    if (h == nullptr) return true;
    // An output already in error takes nothing more, and says so once.
    if (ctxt->output->error != 0) return false;
    Probe probe(h);
    int len = 0;
    const unsigned char *bad = firstUnheld(h, probe, s, s + n, &len);
    if (bad == nullptr) return true;
    failUnencodable(ctxt, bad, len);
    return false;
}

const xmlChar *firstUnencodable(xmlCharEncodingHandlerPtr h, const xmlChar *s, size_t n,
                                int *len) noexcept {
    if (h == nullptr || reachOf(h) == Reach::All) return nullptr;
    Probe probe(h);
    return firstUnheld(h, probe, s, s + n, len);
}

void checkName(xmlSaveCtxtPtr ctxt, const xmlChar *name) noexcept {
    checkEncodable(ctxt, name, std::strlen(reinterpret_cast<const char *>(name)));
}

void checkLiterals(xmlSaveCtxtPtr ctxt, const xmlDtd *dtd) noexcept {
    const xmlChar *literals[2] = {dtd->ExternalID, dtd->SystemID};
    for (const xmlChar *lit : literals)
        if (lit != nullptr && !checkEncodable(ctxt, lit, std::strlen(reinterpret_cast<const char *>(lit)))) return;
}

void writeChecked(xmlSaveCtxtPtr ctxt, const xmlChar *s) noexcept {
    if (s == nullptr) return;
    const size_t n = std::strlen(reinterpret_cast<const char *>(s));
    if (!checkEncodable(ctxt, s, n)) return;
    write(ctxt, reinterpret_cast<const char *>(s), n);
}

void reportError(int code, xmlNodePtr node, const char *extra) noexcept {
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

int escapeEntities(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept {
    unsigned char *const outstart = out;
    unsigned char *const outend = out + *outlen;
    const unsigned char *const instart = in;
    const unsigned char *const inend = in + *inlen;
    int result = 0;
    while (in < inend) {
        // The run of bytes that need no escaping, bounded by the room.
        const unsigned char *run = in;
        const unsigned char *limit = inend - in > outend - out ? in + (outend - out) : inend;
        while (run < limit && kEntities.cls[*run] == ent::kCopy) ++run;
        if (run > in) {
            std::memcpy(out, in, static_cast<size_t>(run - in));
            out += run - in;
            in = run;
        }
        if (in >= inend || out >= outend) break;
        const unsigned char c = *in;
        if (kEntities.cls[c] >= ent::kReplace) {
            const ent::Replacement &r = ent::replacement(kEntities, c);
            const size_t n = r.len;
            const char *rep = r.text;
            // A carriage return asks for a byte more than it writes, as the
            // references of other characters do.
            if (static_cast<size_t>(outend - out) < (c == '\r' ? n + 1 : n)) break;
            std::memcpy(out, rep, n);
            out += n;
            ++in;
            continue;
        }
        if (c < 0x20) {
            xmlGenericError(xmlGenericErrorContext, "xmlEscapeEntities : char out of range\n");
            // A byte that XML cannot carry in any form: the text is refused, and
            // the refusal is a report, not only a message.
            reportError(XML_SAVE_CHAR_INVALID, nullptr);
            result = -1;
            break;
        }
        if (outend - out < 11) break;
        const chars::Utf8Decoded d = decodeChar(in, static_cast<std::size_t>(inend - in));
        if (d.status == chars::Utf8Status::StrayContinuation) {
            reportError(XML_SAVE_NOT_UTF8, nullptr);
            result = -1;
            break;
        }
        if (d.status == chars::Utf8Status::Truncated) break;  // offered again with more input
        if (d.status != chars::Utf8Status::Ok) {
            reportError(XML_SAVE_CHAR_INVALID, nullptr);
            result = -1;
            break;
        }
        out = ent::writeCharRefHex(out, static_cast<unsigned int>(d.value));
        in += d.length;
    }
    *outlen = static_cast<int>(out - outstart);
    *inlen = static_cast<int>(in - instart);
    return result;
}

void escapeAttrValue(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *str) noexcept {
    if (buf == nullptr || str == nullptr) return;
    BufSink sink{buf};
    attrValueEscape(sink, doc, attr, str);
}

void writeAttrText(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *text) noexcept {
    PendingCursor w(ctxt);
    attrValueEscape(w, doc, attr, text);
    w.done();
}

void writeText(xmlSaveCtxtPtr ctxt, const xmlChar *text) noexcept {
    xmlOutputBufferPtr out = ctxt->output;
    int code = 0;
    if (ctxt->escape == nullptr || ctxt->escape == escapeEntities) {
        // The common case, without the thread's report marker: the built-in
        // escaping reports its own refusal here.
        code = ctxt->escape == nullptr ? escapeTextBuiltin<false>(ctxt, text) : escapeTextBuiltin<true>(ctxt, text);
        if (code == 0) return;
        reportError(code, nullptr);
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
        reportError(code, nullptr);
    }
    out->error = code;
}

void writeHtmlText(xmlSaveCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node) noexcept {
    xmlChar *escaped = xmlEncodeEntitiesReentrant(doc, node->content);
    if (escaped == nullptr) {
        if (node->content[0] != 0) failNoMemory(ctxt->output, node, "escaping text");
        return;
    }
    write(ctxt, escaped);
    xmlFree(escaped);
}

void writeQuoted(xmlSaveCtxtPtr ctxt, const xmlChar *value) noexcept {
    if (value == nullptr) {
        write(ctxt, "\"\"", 2);
        return;
    }
    const char *v = reinterpret_cast<const char *>(value);
    if (std::strchr(v, '"') == nullptr) {
        write(ctxt, "\"", 1);
        write(ctxt, v);
        write(ctxt, "\"", 1);
    } else if (std::strchr(v, '\'') == nullptr) {
        write(ctxt, "'", 1);
        write(ctxt, v);
        write(ctxt, "'", 1);
    } else {
        write(ctxt, "\"", 1);
        for (const char *p = v; *p != 0;) {
            const char *q = std::strchr(p, '"');
            if (q == nullptr) {
                write(ctxt, p);
                break;
            }
            write(ctxt, p, static_cast<size_t>(q - p));
            write(ctxt, "&quot;", 6);
            p = q + 1;
        }
        write(ctxt, "\"", 1);
    }
}

namespace {

void writeSection(xmlSaveCtxtPtr ctxt, const char *from, const char *to) noexcept {
    write(ctxt, "<![CDATA[", 9);
    write(ctxt, from, static_cast<size_t>(to - from));
    write(ctxt, "]]>", 3);
}

// A CDATA section in an encoding that cannot hold every character: the
// sections end before each such character, which goes between them as text
// (the output's encoder writes it as a character reference), and at each
// "]]>" after its "]]".
void writeCdataSplit(xmlSaveCtxtPtr ctxt, xmlCharEncodingHandlerPtr h, const char *start) noexcept {
    Probe probe(h);
    const char *p = start;
    const char *end = start + std::strlen(start);
    for (;;) {
        const char *close = std::strstr(p, "]]>");
        const char *stop = close != nullptr ? close + 2 : end;
        int len = 0;
        const auto *bad = reinterpret_cast<const char *>(
            firstUnheld(h, probe, reinterpret_cast<const unsigned char *>(p),
                        reinterpret_cast<const unsigned char *>(stop), &len));
        if (bad != nullptr) {
            if (bad > start) writeSection(ctxt, start, bad);
            write(ctxt, bad, static_cast<size_t>(len));
            start = p = bad + len;
            continue;
        }
        if (close == nullptr) break;
        writeSection(ctxt, start, stop);
        start = p = stop;
    }
    if (end > start) writeSection(ctxt, start, end);
}

}  // namespace

void writeCdata(xmlSaveCtxtPtr ctxt, const xmlChar *content) noexcept {
    if (content == nullptr || *content == 0) {
        write(ctxt, "<![CDATA[]]>", 12);
        return;
    }
    const char *start = reinterpret_cast<const char *>(content);
    if (xmlCharEncodingHandlerPtr h = checkedEncoder(ctxt); h != nullptr) {
        writeCdataSplit(ctxt, h, start);
        return;
    }
    const char *p = start;
    while ((p = std::strstr(p, "]]>")) != nullptr) {
        writeSection(ctxt, start, p + 2);
        start = p + 2;
        p = start;
    }
    if (*start != 0) writeSection(ctxt, start, start + std::strlen(start));
}

}  // namespace ostrel2::save
