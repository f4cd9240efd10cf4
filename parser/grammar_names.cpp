// Names, NCNames, qualified names and name tokens at the cursor, the blank
// skipper, and the small public queries on language tags and features.
#include <cstring>

#include <ostrel2/chars.h>
#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "parser/dtd_internal.h"
#include "parser/grammar_internal.h"

using namespace ostrel2::grammar;

namespace {

// Letters of the older rule set.
bool isOldLetter(int c) noexcept {
    const auto u = static_cast<std::uint32_t>(c);
    return c >= 0 && (ostrel2::chars::isBaseChar(u) || ostrel2::chars::isIdeographic(u));
}

// A name that does not fit its limit: error 110 with the construct named.
void nameTooLong(xmlParserCtxt *ctxt, const char *what) {
    ostrel2::parser::reportFatal(ctxt, XML_ERR_NAME_TOO_LONG, what);
}

const xmlChar *intern(xmlParserCtxt *ctxt, const xmlChar *name, int len) {
    const xmlChar *ret = xmlDictLookup(ctxt->dict, name, len);
    if (ret == nullptr) xmlErrMemory(ctxt, nullptr);
    return ret;
}

// Common start of the name scanners: keep the window; false when halted.
bool nameStart(xmlParserCtxt *ctxt) {
    grow(ctxt);
    return ctxt->instate != XML_PARSER_EOF;
}

// A token collected into a 100-byte local buffer that moves to the heap
// when the next character might not fit. The checks run at len + 4 so a
// four-byte character at the boundary never writes past the buffer.
class TokenBuffer {
public:
    static constexpr int kLocal = 100;
    ~TokenBuffer() {
        if (heap_ != nullptr) xmlFree(heap_);
    }
    // False on allocation failure (reported).
    bool append(xmlParserCtxt *ctxt, int c) {
        if (heap_ == nullptr ? len_ + 4 > size_ : len_ + 10 >= size_) {
            if (!enlarge(ctxt)) return false;
        }
        len_ = copyChar(data(), len_, c);
        return true;
    }
    bool onHeap() const { return heap_ != nullptr; }
    int length() const { return len_; }
    xmlChar *data() { return heap_ != nullptr ? heap_ : local_; }
    // A new NUL-terminated copy (reported and NULL on failure).
    xmlChar *take(xmlParserCtxt *ctxt) {
        if (heap_ != nullptr) {
            xmlChar *ret = heap_;
            ret[len_] = 0;
            heap_ = nullptr;
            return ret;
        }
        xmlChar *ret = xmlStrndup(local_, len_);
        if (ret == nullptr) xmlErrMemory(ctxt, nullptr);
        return ret;
    }

private:
    bool enlarge(xmlParserCtxt *ctxt) {
        int newSize;
        if (heap_ == nullptr) {
            newSize = len_ * 2;
        } else {
            if (size_ > INT_MAX / 2) {
                xmlErrMemory(ctxt, nullptr);
                return false;
            }
            newSize = size_ * 2;
        }
        if (newSize < len_ + 10) newSize = len_ + 10;
        auto *p = static_cast<xmlChar *>(xmlRealloc(heap_, static_cast<size_t>(newSize) + 1));
        if (p == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return false;
        }
        if (heap_ == nullptr) std::memcpy(p, local_, static_cast<size_t>(len_));
        heap_ = p;
        size_ = newSize;
        return true;
    }
    xmlChar local_[kLocal + 5]{};
    xmlChar *heap_ = nullptr;
    int len_ = 0;
    int size_ = kLocal;
};

}  // namespace

int ostrel2::grammar::nameStartCharTest(int options, int c) {
    if (c < 0) return 0;
    const auto u = static_cast<std::uint32_t>(c);
    if (options & XML_PARSE_OLD10) return ostrel2::chars::isOldNameStart(u) ? 1 : 0;
    return ostrel2::chars::isNameStart(u) ? 1 : 0;
}

int ostrel2::grammar::nameCharTest(int options, int c) {
    if (c < 0) return 0;
    const auto u = static_cast<std::uint32_t>(c);
    if (options & XML_PARSE_OLD10) return ostrel2::chars::isOldNameChar(u) ? 1 : 0;
    return ostrel2::chars::isNameChar(u) ? 1 : 0;
}

extern "C" {

// The cursor is on the first character of a Name.
OSTREL2_API const xmlChar *xmlParseName(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    if (!nameStart(ctxt)) return nullptr;
    xmlParserInput *in = ctxt->input;
    const int maxLength = maxNameLength(ctxt);

    // Fast path: ASCII names interned straight from the buffer.
    const xmlChar *p = in->cur;
    if (hasClass(*p, kNameStart)) {
        p++;
        while (hasClass(*p, kNameChar)) p++;
        if (*p > 0 && *p < 0x80) {
            ptrdiff_t count = p - in->cur;
            if (count > maxLength) {
                nameTooLong(ctxt, "Name");
                return nullptr;
            }
            const xmlChar *ret = intern(ctxt, in->cur, static_cast<int>(count));
            if (ret == nullptr) return nullptr;
            in->cur = p;
            advanceCol(in, count);
            return ret;
        }
    }

    // Decoding path.
    int l = 0;
    int len = 0;
    int c = currentChar(ctxt, &l);
    if (!ostrel2::grammar::nameStartCharTest(ctxt->options, c)) return nullptr;
    while (ostrel2::grammar::nameCharTest(ctxt->options, c)) {
        len = saturatingIntAdd(len, l);
        nextDecoded(ctxt, l);
        c = currentChar(ctxt, &l);
    }
    if (ctxt->instate == XML_PARSER_EOF) return nullptr;
    in = ctxt->input;
    if (len > maxLength) {
        nameTooLong(ctxt, "Name");
        return nullptr;
    }
    if (in->cur - in->base < len) {
        ostrel2::parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR,
                                     "unexpected change of input buffer");
        return nullptr;
    }
    if (*in->cur == '\n' && in->cur > in->base && in->cur[-1] == '\r' &&
        in->cur - in->base > len)
        return intern(ctxt, in->cur - (len + 1), len);
    return intern(ctxt, in->cur - len, len);
}

}  // extern "C"

// The cursor is on the first character of an NCName.
const xmlChar *ostrel2::grammar::scanNCName(xmlParserCtxt *ctxt) {
    xmlParserInput *in = ctxt->input;
    const int maxLength = maxNameLength(ctxt);

    const xmlChar *p = in->cur;
    if (p < in->end && (hasClass(*p, kNameStart) && *p != ':')) {
        p++;
        while (p < in->end && hasClass(*p, kNameChar) && *p != ':') p++;
        if (p < in->end && *p > 0 && *p < 0x80) {
            ptrdiff_t count = p - in->cur;
            if (count > maxLength) {
                nameTooLong(ctxt, "NCName");
                return nullptr;
            }
            const xmlChar *ret = intern(ctxt, in->cur, static_cast<int>(count));
            if (ret == nullptr) return nullptr;
            in->cur = p;
            advanceCol(in, count);
            return ret;
        }
    }

    // Decoding path: the start offset survives a buffer moved by growth.
    ptrdiff_t startPos = in->cur - in->base;
    int l = 0;
    int len = 0;
    int c = currentChar(ctxt, &l);
    if (c == ' ' || c == '>' || c == '/' || c == ':' ||
        !nameStartCharTest(ctxt->options, c))
        return nullptr;
    while (c != ':' && nameCharTest(ctxt->options, c)) {
        len = saturatingIntAdd(len, l);
        nextDecoded(ctxt, l);
        c = currentChar(ctxt, &l);
    }
    if (ctxt->instate == XML_PARSER_EOF) return nullptr;
    if (len > maxLength) {
        nameTooLong(ctxt, "NCName");
        return nullptr;
    }
    in = ctxt->input;
    if (startPos < 0 || in->base + startPos + len > in->end) {
        parser::reportFatal(ctxt, XML_ERR_INTERNAL_ERROR, "unexpected change of input buffer");
        return nullptr;
    }
    return intern(ctxt, in->base + startPos, len);
}

extern "C" {

// Interns prefix ':' local (or prefix ':' alone) without a prefix.
static const xmlChar *internJoined(xmlParserCtxt *ctxt, const xmlChar *local,
                                   const xmlChar *prefix) {
    xmlChar *tmp = buildQName(local, prefix);
    if (tmp == nullptr) {
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    const xmlChar *ret = intern(ctxt, tmp, -1);
    xmlFree(tmp);
    return ret;
}

}  // extern "C"

// The cursor is on the first character of a qualified name.
const xmlChar *ostrel2::grammar::scanQName(xmlParserCtxt *ctxt, const xmlChar **prefix) {
    *prefix = nullptr;
    if (!nameStart(ctxt)) return nullptr;
    const xmlChar *l = scanNCName(ctxt);
    if (l == nullptr) {
        if (ctxt->instate == XML_PARSER_EOF) return nullptr;
        if (cur(ctxt) == ':') {
            l = xmlParseName(ctxt);
            if (l != nullptr) {
                parser::reportNsError(ctxt, XML_NS_ERR_QNAME, "Failed to parse QName '%s'\n", l,
                                      nullptr, nullptr);
                return l;
            }
        }
        return nullptr;
    }
    if (cur(ctxt) != ':') return l;

    skipBytes(ctxt, 1);
    const xmlChar *p = l;
    l = scanNCName(ctxt);
    if (l == nullptr) {
        if (ctxt->instate == XML_PARSER_EOF) return nullptr;
        parser::reportNsError(ctxt, XML_NS_ERR_QNAME, "Failed to parse QName '%s:'\n", p, nullptr,
                              nullptr);
        xmlChar *tok = xmlParseNmtoken(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) {
            xmlFree(tok);
            return nullptr;
        }
        const xmlChar *ret =
            internJoined(ctxt, tok != nullptr ? tok : reinterpret_cast<const xmlChar *>(""), p);
        xmlFree(tok);
        return ret;
    }
    if (cur(ctxt) == ':') {
        parser::reportNsError(ctxt, XML_NS_ERR_QNAME, "Failed to parse QName '%s:%s:'\n", p, l,
                              nullptr);
        skipBytes(ctxt, 1);
        const xmlChar *tmp = xmlParseName(ctxt);
        if (ctxt->instate == XML_PARSER_EOF) return nullptr;
        const xmlChar *ret =
            internJoined(ctxt, tmp != nullptr ? tmp : reinterpret_cast<const xmlChar *>(""), l);
        if (ret == nullptr) return nullptr;
        *prefix = p;
        return ret;
    }
    *prefix = p;
    return l;
}

// The cursor is just after "</".
const xmlChar *ostrel2::grammar::scanNameAndCompare(xmlParserCtxt *ctxt, const xmlChar *name) {
    if (!nameStart(ctxt)) return nullptr;
    if (name == nullptr) return xmlParseName(ctxt);
    xmlParserInput *in = ctxt->input;
    const xmlChar *p = in->cur;
    const xmlChar *n = name;
    while (*n != 0 && *n == *p) {
        n++;
        p++;
    }
    if (*n == 0 && (*p == '>' || isBlankByte(*p))) {
        advanceCol(in, p - in->cur);
        in->cur = p;
        return reinterpret_cast<const xmlChar *>(1);
    }
    const xmlChar *ret = xmlParseName(ctxt);
    if (ret == name) return reinterpret_cast<const xmlChar *>(1);
    return ret;
}

extern "C" {

// The cursor is on the first character of a name token.
OSTREL2_API xmlChar *xmlParseNmtoken(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    const int maxLength = maxNameLength(ctxt);
    TokenBuffer buf;
    int l = 0;
    int c = currentChar(ctxt, &l);
    while (ostrel2::grammar::nameCharTest(ctxt->options, c)) {
        if (!buf.append(ctxt, c)) return nullptr;
        nextDecoded(ctxt, l);
        if (buf.onHeap() && buf.length() > maxLength) {
            nameTooLong(ctxt, "NmToken");
            return nullptr;
        }
        c = currentChar(ctxt, &l);
    }
    if (ctxt->instate == XML_PARSER_EOF) return nullptr;
    if (buf.length() == 0) return nullptr;
    if (buf.length() > maxLength) {
        nameTooLong(ctxt, "NmToken");
        return nullptr;
    }
    return buf.take(ctxt);
}

}  // extern "C"

xmlChar *ostrel2::grammar::scanStringName(xmlParserCtxt *ctxt, const xmlChar **str) {
    const int maxLength = maxNameLength(ctxt);
    const xmlChar *p = *str;
    int l = 0;
    int c = xmlStringCurrentChar(ctxt, p, &l);
    if (!nameStartCharTest(ctxt->options, c)) return nullptr;
    TokenBuffer buf;
    while (l > 0 && nameCharTest(ctxt->options, c)) {
        bool wasLocal = !buf.onHeap();
        if (!buf.append(ctxt, c)) return nullptr;
        p += l;
        if ((buf.onHeap() || !wasLocal) && buf.length() > maxLength) {
            nameTooLong(ctxt, "NCName");
            return nullptr;
        }
        c = xmlStringCurrentChar(ctxt, p, &l);
    }
    if (buf.length() > maxLength) {
        nameTooLong(ctxt, "NCName");
        return nullptr;
    }
    xmlChar *ret = buf.take(ctxt);
    if (ret != nullptr) *str = p;
    return ret;
}

extern "C" {

OSTREL2_API xmlChar *xmlSplitQName(xmlParserCtxt *ctxt, const xmlChar *name, xmlChar **prefix) {
    if (prefix == nullptr) return nullptr;
    *prefix = nullptr;
    if (name == nullptr) return nullptr;
    // A leading colon, or none at all: the whole name without a prefix.
    const xmlChar *colon = reinterpret_cast<const xmlChar *>(
        std::strchr(reinterpret_cast<const char *>(name), ':'));
    if (name[0] == ':' || colon == nullptr || colon[1] == 0) {
        xmlChar *ret = xmlStrdup(name);
        if (ret == nullptr) xmlErrMemory(ctxt, nullptr);
        return ret;
    }
    ptrdiff_t plen = colon - name;
    if (plen > INT_MAX) plen = INT_MAX;
    xmlChar *pre = xmlStrndup(name, static_cast<int>(plen));
    xmlChar *local = xmlStrdup(colon + 1);
    if (pre == nullptr || local == nullptr) {
        xmlFree(pre);
        xmlFree(local);
        xmlErrMemory(ctxt, nullptr);
        return nullptr;
    }
    xmlChar first = local[0];
    if (!hasClass(first, kNameStart)) {
        int l = 0;
        int c = xmlStringCurrentChar(ctxt, local, &l);
        if (!isOldLetter(c) && c != '_')
            ostrel2::parser::reportFatalStr(ctxt, XML_NS_ERR_QNAME,
                                            "Name %s is not XML Namespace compliant\n",
                                            name);
    }
    *prefix = pre;
    return local;
}

OSTREL2_API int xmlSkipBlankChars(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return 0;
    int res = 0;
    if ((ctxt->inputNr == 1 && ctxt->instate != XML_PARSER_DTD) ||
        ctxt->instate == XML_PARSER_START) {
        xmlParserInput *in = ctxt->input;
        const xmlChar *p = in->cur;
        for (;;) {
            while (isBlankByte(*p)) {
                if (*p == '\n')
                    advanceLine(in);
                else
                    advanceCol(in);
                p++;
                if (res < INT_MAX) res++;
            }
            in->cur = p;
            // What follows the run is looked at next, often as a keyword:
            // the window must hold it as memory would, however the reads
            // of the source were cut.
            if (in->end - p >= ostrel2::parser::kLookAheadFloor || !windowRefills(ctxt)) break;
            if (xmlParserGrow(ctxt) <= 0) break;
            in = ctxt->input;
            p = in->cur;
            if (!isBlankByte(*p)) break;
        }
        return res;
    }

    // Entity mode: parameter-entity references are expanded where external
    // markup (or an entity's text) is read; a '%' before a blank is the one
    // of a parameter-entity declaration.
    if (ctxt->instate == XML_PARSER_EOF) return 0;
    while (ctxt->instate != XML_PARSER_EOF) {
        xmlChar c = cur(ctxt);
        if (isBlankByte(c)) {
            xmlNextChar(ctxt);
        } else if (c == '%') {
            xmlChar next = nxt(ctxt, 1);
            const bool allowed = ctxt->inputNr > 1 || ctxt->external != 0;
            if (!allowed || next == 0 || isBlankByte(next)) break;
            ostrel2::dtd::parsePEReferenceWorker(ctxt);
        } else if (c == 0 && ctxt->inputNr > 1) {
            xmlParserInput *in = ctxt->input;
            unsigned long consumed =
                ostrel2::parser::saturatingAdd(static_cast<unsigned long>(in->cur - in->base),
                                               in->consumed);
            xmlEntity *ent = in->entity;
            if (ent != nullptr && ent->etype == XML_EXTERNAL_PARAMETER_ENTITY &&
                (ent->flags & 1) == 0) {
                ent->flags |= 1;
                ctxt->sizeentities = ostrel2::parser::saturatingAdd(ctxt->sizeentities, consumed);
            }
            ostrel2::grammar::checkEntityAmplification(ctxt, consumed);
            if (ctxt->inputNr > 1) xmlPopInput(ctxt);
        } else {
            break;
        }
        if (res < INT_MAX) res++;
    }
    return res;
}

OSTREL2_API int xmlCheckLanguageID(const xmlChar *lang) {
    if (lang == nullptr) return 0;
    auto isLetter = [](xmlChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isDigit = [](xmlChar c) { return c >= '0' && c <= '9'; };
    const xmlChar *p = lang;
    if ((p[0] == 'i' || p[0] == 'I' || p[0] == 'x' || p[0] == 'X') && p[1] == '-') {
        p += 2;
        while (isLetter(*p)) p++;
        return *p == 0 ? 1 : 0;
    }
    // Length of the run of letters (or digits) at q.
    auto letters = [&](const xmlChar *q) {
        int n = 0;
        while (isLetter(q[n])) n++;
        return n;
    };
    auto digits = [&](const xmlChar *q) {
        int n = 0;
        while (isDigit(q[n])) n++;
        return n;
    };
    auto ended = [](xmlChar c) { return c == 0 || c == '-'; };

    int n = letters(p);
    if (n < 2 || n > 8) return 0;
    if (n >= 4) return p[n] == 0 ? 1 : 0;
    p += n;
    if (*p == 0) return 1;
    if (*p != '-') return 0;
    p++;

    // What the subtag at q can be, and its length: a region (three digits
    // or two letters), a script (four letters), a variant (five to eight
    // letters) or an extended language (three letters).
    enum class Subtag { kRegion, kScript, kVariant, kExtLang, kNone };
    auto classify = [&](const xmlChar *q, int &len) {
        int d = digits(q);
        int l = letters(q);
        if (d == 3 && ended(q[3])) {
            len = 3;
            return Subtag::kRegion;
        }
        len = l;
        if (l == 2 && ended(q[2])) return Subtag::kRegion;
        if (l == 4 && ended(q[4])) return Subtag::kScript;
        if (l >= 5 && l <= 8) return Subtag::kVariant;
        if (l == 3) return Subtag::kExtLang;
        return Subtag::kNone;
    };
    // Steps over the '-' before the next subtag: 1 at the end of the tag,
    // 0 when something else follows, -1 when a subtag follows.
    auto separator = [&]() {
        if (*p == 0) return 1;
        if (*p != '-') return 0;
        p++;
        return -1;
    };

    // After the language: region, script, variant or extended language;
    // after an extended language the same but another one.
    Subtag kind = classify(p, n);
    if (kind == Subtag::kExtLang) {
        p += n;
        if (int r = separator(); r >= 0) return r;
        kind = classify(p, n);
        if (kind == Subtag::kExtLang) return 0;
    }
    if (kind == Subtag::kVariant) return ended(p[n]) ? 1 : 0;
    if (kind == Subtag::kNone) return 0;
    p += n;

    // After a script: region or variant.
    if (kind == Subtag::kScript) {
        if (int r = separator(); r >= 0) return r;
        kind = classify(p, n);
        if (kind == Subtag::kVariant) return ended(p[n]) ? 1 : 0;
        if (kind != Subtag::kRegion) return 0;
        p += n;
    }

    // After a region: only a variant may follow.
    if (int r = separator(); r >= 0) return r;
    kind = classify(p, n);
    if (kind == Subtag::kVariant) return ended(p[n]) ? 1 : 0;
    return 0;
}

OSTREL2_API int xmlHasFeature(int feature) {
    constexpr unsigned long kBuildMask = 0x9EFFDDFEUL;
    if (feature < 0 || feature > 31) return 0;
    return ((kBuildMask >> feature) & 1UL) != 0 ? 1 : 0;
}

}  // extern "C"
