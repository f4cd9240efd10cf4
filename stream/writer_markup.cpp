// The streaming writer's comments, processing instructions, CDATA sections
// and the Base64 and BinHex encodings of bytes.
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "save/save_internal.h"
#include "stream/writer_internal.h"

using namespace ostrel2;
using namespace ostrel2::writer;

namespace ostrel2::writer {

namespace {

// Null stands both for a writer without an output and for an output without an encoder.
xmlCharEncodingHandlerPtr outputEncoder(xmlTextWriterPtr w) {
    return w->output != nullptr ? w->output->encoder : nullptr;
}

// Fits only if the search finds no failing character in the n bytes. The length it reports is of
// no use here.
bool encodable(xmlTextWriterPtr w, const xmlChar *content, std::size_t n) {
    int len = 0;
    return save::firstUnencodable(outputEncoder(w), content, n, &len) == nullptr;
}

// CDATA text with no character the output cannot hold: written up to each
// '>' that follows "]]", where the section is closed and reopened so that
// the '>' starts the next one.
bool writeCDataRun(xmlTextWriterPtr w, StackItem *p, Out &o, const char *s, std::size_t n) {
    // Starting from the tail joins this piece to the one before: after a piece ending in "]]", a
    // '>' as the first character here is split as well.
    int brackets = p->tail;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; i++) {
        // The count stops at 2, so longer runs still match. For "]]]>" it goes 1, 2, 2, then "]]]"
        // is written, the section is closed and reopened, and '>' begins the new one.
        if (s[i] == '>' && brackets >= 2) {
            if (!o.add(xmlTextWriterWriteRawLen(w, asXml(s + start), static_cast<int>(i - start))))
                return false;
            if (!o.str("]]><![CDATA[")) return false;
            // The '>' itself is not written yet; it becomes the first character of the next
            // stretch.
            start = i;
        }
        brackets = s[i] == ']' ? (brackets < 2 ? brackets + 1 : 2) : 0;
    }
    if (!o.add(xmlTextWriterWriteRawLen(w, asXml(s + start), static_cast<int>(n - start))))
        return false;
    // Stored only once everything is written, for the next piece to continue from.
    p->tail = brackets;
    return true;
}

}  // namespace

bool nameFits(xmlTextWriterPtr w, const xmlChar *name) noexcept {
    return name == nullptr || encodable(w, name, std::strlen(asChars(name)));
}

bool commentTextFits(xmlTextWriterPtr w, const xmlChar *content) noexcept {
    if (content == nullptr) return true;
    std::size_t n = std::strlen(asChars(content));
    // "a--b" and "a-" are refused, "a-b" passes. The test for n == 0 keeps an empty text from
    // being read at index -1.
    return std::strstr(asChars(content), "--") == nullptr && (n == 0 || content[n - 1] != '-') &&
           encodable(w, content, n);
}

bool piTextFits(xmlTextWriterPtr w, const xmlChar *content) noexcept {
    return content == nullptr || (std::strstr(asChars(content), "?>") == nullptr &&
                                  encodable(w, content, std::strlen(asChars(content))));
}

// Checks or splits the text according to the kind of item p is, and keeps p->tail up to date, so
// the caller must pass the item that is open now.
int writeMarkupText(xmlTextWriterPtr w, StackItem *p, const xmlChar *content) noexcept {
    const char *s = asChars(content);
    const std::size_t n = std::strlen(s);
    // An empty piece leaves the tail alone, so a "-" before it still counts for the piece after
    // it.
    if (n == 0) return xmlTextWriterWriteRawLen(w, content, 0);
    int badLen = 0;
    if (p->state == kComment || p->state == kPI || p->state == kPIText) {
        // A reference would be read as the characters it is written with.
        if (!encodable(w, content, n)) return -1;
        const char first = p->state == kComment ? '-' : '?';
        const char second = p->state == kComment ? '-' : '>';
        // Armed means the previous character was the first of the forbidden pair, possibly in an
        // earlier call. In a comment, "a-" leaves a tail of 1, and "-b" is then refused at its
        // first character.
        bool armed = p->tail > 0;
        for (std::size_t i = 0; i < n; i++) {
            if (armed && s[i] == second) return -1;
            armed = s[i] == first;
        }
        // Written only after the whole piece has been scanned, so a refused piece leaves neither
        // output nor a changed tail.
        int rc = xmlTextWriterWriteRawLen(w, content, static_cast<int>(n));
        if (rc >= 0) p->tail = armed ? 1 : 0;
        return rc;
    }
    // CDATA: a character the output cannot hold leaves the section and is
    // written between two sections, where the encoder's reference stands
    // for it.
    Out o(w);
    // Each round writes the stretch up to the next character the encoder lacks, then that
    // character outside a section. For "a", such a character and "b" the output is a section
    // ending in "a", the character, and a new section starting with "b".
    std::size_t start = 0;
    while (start < n) {
        const xmlChar *bad =
            save::firstUnencodable(outputEncoder(w), content + start, n - start, &badLen);
        std::size_t end = bad == nullptr ? n : static_cast<std::size_t>(bad - content);
        if (!writeCDataRun(w, p, o, s + start, end - start)) return -1;
        if (bad == nullptr) break;
        if (!o.str("]]>") || !o.bytes(s + end, badLen) || !o.str("<![CDATA[")) return -1;
        // The new section is still empty, so brackets written before the break cannot pair with a
        // '>' after it.
        p->tail = 0;
        start = end + static_cast<std::size_t>(badLen);
    }
    return o.sum();
}

}  // namespace ostrel2::writer

// Opens a comment in element content, with nothing open, or right after a start tag, which is
// closed first. In an open attribute value or inside a DTD it is refused.
int xmlTextWriterStartComment(xmlTextWriterPtr w) {
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartComment : invalid writer!\n");
        return -1;
    }
    Out o(w);
    StackItem *p = front(w);
    if (p != nullptr) {
        switch (p->state) {
        case kText:
        case kNone: break;
        case kName:
            if (!o.add(closeStartTag(w, p))) return -1;
            // Puts the comment on a line of its own instead of right behind the ">" of the start
            // tag.
            if (w->indent && !o.str("\n")) return -1;
            break;
        default: return -1;
        }
    }
    if (!push(w, nullptr, kComment)) {
        errMemory(XML_FROM_WRITER, nullptr, nullptr, XML_ERR_FATAL, w->parser);
        return -1;
    }
    // Follows the push so that the comment counts as one level: inside a single open element it
    // gets one indent string.
    if (w->indent && !o.add(writeIndent(w))) return -1;
    if (!o.str("<!--")) return -1;
    return o.sum();
}

// The comment must be the front item. When the end is refused for a trailing "-", the comment
// stays open, and a further piece that ends in another character, such as "b", clears the tail so
// that the end can succeed.
int xmlTextWriterEndComment(xmlTextWriterPtr w) {
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR, "xmlTextWriterEndComment : invalid writer!\n");
        return -1;
    }
    StackItem *p = front(w);
    if (p == nullptr) {
        report(w, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterEndComment : not allowed in this context!\n");
        return -1;
    }
    if (p->state != kComment) return -1;
    // A comment may not end with "-": "--->" is not a comment's end.
    if (p->tail > 0) return -1;
    Out o(w);
    if (!o.str("-->")) return -1;
    if (w->indent && !o.str("\n")) return -1;
    pop(w);
    return o.sum();
}

// Null content is an error here, whereas the PI and CDATA counterparts take it as an empty body.
int xmlTextWriterWriteComment(xmlTextWriterPtr w, const xmlChar *content) {
    if (w == nullptr || content == nullptr) return -1;
    // Refused before anything is written, so that no comment is left open.
    if (!commentTextFits(w, content)) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartComment(w))) return -1;
    if (!o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndComment(w))) return -1;
    return o.sum();
}

int xmlTextWriterWriteVFormatComment(xmlTextWriterPtr w, const char *format, va_list ap) {
    // Tested here although formatted does so too, because formatted would return -1 without a
    // report.
    if (w == nullptr) {
        report(nullptr, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterWriteVFormatComment : invalid writer!\n");
        return -1;
    }
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWriteComment(w, t); });
}

int xmlTextWriterWriteFormatComment(xmlTextWriterPtr w, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatComment(w, format, ap);
    va_end(ap);
    return rc;
}

// Opens a PI and leaves it open for its text. An open start tag is closed first, along with an
// attribute value if one is open.
int xmlTextWriterStartPI(xmlTextWriterPtr w, const xmlChar *target) {
    if (w == nullptr || target == nullptr || target[0] == 0 || !nameFits(w, target)) return -1;
    // The whole target is compared without regard to case, so "XML" is refused but
    // "xml-stylesheet" passes.
    if (xmlStrcasecmp(target, asXml("xml")) == 0) {
        report(w, XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterStartPI : target name [Xx][Mm][Ll] is reserved for xml "
               "standardization!\n");
        return -1;
    }
    Out o(w);
    StackItem *p = front(w);
    if (p != nullptr) {
        switch (p->state) {
        case kNone:
        case kText:
        case kDTD: break;
        case kAttribute:
        case kName:
            if (!o.add(closeStartTag(w, p))) return -1;
            break;
        case kPI:
        case kPIText:
            report(w, XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartPI : nested PI!\n");
            return -1;
        default: return -1;
        }
    }
    if (!push(w, target, kPI)) {
        report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartPI : out of memory!\n");
        return -1;
    }
    if (!o.str("<?") || !o.str(target)) return -1;
    return o.sum();
}

// With nothing open this returns 0, while the ends of comments and CDATA sections return -1. No
// tail check is needed, as a "?" before the closing "?>" does no harm.
int xmlTextWriterEndPI(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    StackItem *p = front(w);
    if (p == nullptr) return 0;
    if (p->state != kPI && p->state != kPIText) return -1;
    Out o(w);
    if (!o.str("?>")) return -1;
    if (w->indent && !o.str("\n")) return -1;
    pop(w);
    return o.sum();
}

// The start checks the target before it writes. Null content skips the text step and gives
// <?target?>.
int xmlTextWriterWritePI(xmlTextWriterPtr w, const xmlChar *target, const xmlChar *content) {
    // Refused before anything is written, so that no PI is left open.
    if (w == nullptr || !piTextFits(w, content)) return -1;
    Out o(w);
    if (!o.add(xmlTextWriterStartPI(w, target))) return -1;
    if (content != nullptr && !o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndPI(w))) return -1;
    return o.sum();
}

// The finished text goes through the same check for "?>" as a plain body, so arguments cannot end
// the PI early.
int xmlTextWriterWriteVFormatPI(xmlTextWriterPtr w, const xmlChar *target, const char *format,
                                va_list ap) {
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWritePI(w, target, t); });
}

int xmlTextWriterWriteFormatPI(xmlTextWriterPtr w, const xmlChar *target, const char *format,
                               ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatPI(w, target, format, ap);
    va_end(ap);
    return rc;
}

// Opens a section, closing an unfinished start tag first. Sections do not nest in XML, so one that
// is already open is reported as an error.
int xmlTextWriterStartCDATA(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    Out o(w);
    StackItem *p = front(w);
    if (p != nullptr) {
        switch (p->state) {
        case kNone:
        case kText:
        case kPI:
        case kPIText: break;
        case kAttribute:
        case kName:
            if (!o.add(closeStartTag(w, p))) return -1;
            break;
        case kCData:
            report(w, XML_ERR_INTERNAL_ERROR,
                   "xmlTextWriterStartCDATA : CDATA not allowed in this context!\n");
            return -1;
        default: return -1;
        }
    }
    if (!push(w, nullptr, kCData)) {
        report(w, XML_ERR_NO_MEMORY, "xmlTextWriterStartCDATA : out of memory!\n");
        return -1;
    }
    // No newline or indent string is written around a section, even with indentation on, since it
    // would be read as part of the element's content.
    if (!o.str("<![CDATA[")) return -1;
    return o.sum();
}

// Brackets at the end of the text need no check: "]]" followed by "]]>" gives "]]]]>", and the
// first "]]>" in it is the closing one.
int xmlTextWriterEndCDATA(xmlTextWriterPtr w) {
    if (w == nullptr) return -1;
    StackItem *p = front(w);
    if (p == nullptr || p->state != kCData) return -1;
    Out o(w);
    if (!o.str("]]>")) return -1;
    pop(w);
    return o.sum();
}

// Unlike comments and PIs there is no check of the content beforehand, because a "]]>" or a
// character the encoding lacks can be written by splitting the section. Null content gives an
// empty section.
int xmlTextWriterWriteCDATA(xmlTextWriterPtr w, const xmlChar *content) {
    Out o(w);
    if (!o.add(xmlTextWriterStartCDATA(w))) return -1;
    if (content != nullptr && !o.add(xmlTextWriterWriteString(w, content))) return -1;
    if (!o.add(xmlTextWriterEndCDATA(w))) return -1;
    return o.sum();
}

int xmlTextWriterWriteVFormatCDATA(xmlTextWriterPtr w, const char *format, va_list ap) {
    return formatted(w, format, ap,
                     [&](const xmlChar *t) { return xmlTextWriterWriteCDATA(w, t); });
}

int xmlTextWriterWriteFormatCDATA(xmlTextWriterPtr w, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = xmlTextWriterWriteVFormatCDATA(w, format, ap);
    va_end(ap);
    return rc;
}

namespace {

// The checks and the prelude the byte encodings share; -1 or the count.
int encodingPrelude(xmlTextWriterPtr w, const char *data, int start, int len) noexcept {
    // The data must hold at least start + len bytes, which cannot be checked here. A length of 0
    // is valid and still writes the prelude.
    if (w == nullptr || data == nullptr || start < 0 || len < 0 || w->output == nullptr)
        return -1;
    int rc = contentPrelude(w);
    if (rc < 0) return -1;
    // Keeps the next end tag directly behind the encoded text, so that indentation adds no
    // whitespace to the content.
    if (w->indent) w->doIndent = 0;
    return rc;
}

// Text gathered in a small block and written in pieces.
class Chunk {
public:
    // Keeps a reference, so the Out must outlive the chunk. Nothing is written on destruction:
    // whoever fills a chunk has to call drain at the end.
    explicit Chunk(Out &o) noexcept : o_(o) {}
    bool put(char c) noexcept {
        buf_[n_++] = c;
        // The 4096th character triggers the write, so the index is back at 0 before the next put
        // and never passes the end of the block.
        return n_ < sizeof(buf_) || drain();
    }
    bool drain() noexcept {
        bool ok = n_ == 0 || o_.bytes(buf_, static_cast<int>(n_));
        n_ = 0;
        return ok;
    }

private:
    Out &o_;
    char buf_[4096];
    std::size_t n_ = 0;
};

}  // namespace

// Encodes len bytes from data + start as Base64 in the current content, and returns the characters
// written, including the prelude.
int xmlTextWriterWriteBase64(xmlTextWriterPtr w, const char *data, int start, int len) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Out o(w);
    if (!o.add(encodingPrelude(w, data, start, len))) return -1;
    // Unsigned, so that bytes above 127 give valid table indexes after the shifts.
    const auto *in = reinterpret_cast<const unsigned char *>(data) + start;
    Chunk chunk(o);
    int line = 0;
    for (int i = 0; i < len; i += 3) {
        // The break comes before a group, not after one, so the text never ends with it. A line
        // holds 18 groups, or 54 bytes: 54 bytes give one line of 72 characters, and a 55th starts
        // a second.
        if (line >= 72) {
            if (!chunk.put('\r') || !chunk.put('\n')) return -1;
            line = 0;
        }
        int n = len - i < 3 ? len - i : 3;
        unsigned b0 = in[i], b1 = n > 1 ? in[i + 1] : 0, b2 = n > 2 ? in[i + 2] : 0;
        // Missing bytes count as 0 and their places are filled with '='. The byte 77 alone gives
        // indexes 19 and 16, hence "TQ=="; 77 and 97 give 19, 22 and 4, hence "TWE=".
        char group[4] = {kAlphabet[b0 >> 2], kAlphabet[((b0 & 3) << 4) | (b1 >> 4)],
                         n > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=',
                         n > 2 ? kAlphabet[b2 & 63] : '='};
        for (char c : group)
            if (!chunk.put(c)) return -1;
        line += 4;
    }
    // Writes what is left in the block; without it the end of the text would be lost.
    if (!chunk.drain()) return -1;
    return o.sum();
}

// Writes each byte as two uppercase hex digits, high half first, so 0xAF becomes "AF". There are
// no line breaks, whatever the length.
int xmlTextWriterWriteBinHex(xmlTextWriterPtr w, const char *data, int start, int len) {
    static const char kHex[] = "0123456789ABCDEF";
    Out o(w);
    if (!o.add(encodingPrelude(w, data, start, len))) return -1;
    const auto *in = reinterpret_cast<const unsigned char *>(data) + start;
    Chunk chunk(o);
    for (int i = 0; i < len; i++)
        if (!chunk.put(kHex[in[i] >> 4]) || !chunk.put(kHex[in[i] & 15])) return -1;
    if (!chunk.drain()) return -1;
    return o.sum();
}
