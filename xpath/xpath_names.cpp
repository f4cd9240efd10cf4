// XPath name scanners: the ASCII fast paths, the full scanner over UTF-8
// with the fourth-edition name classes, QNames, the look-ahead of the path
// grammar and the node-type names.
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/chars_internal.h"
#include "xpath/xpath_internal.h"

namespace {

namespace chars = ostrel2::chars;

// The heap buffer of the full scanner starts at twice its 100-byte stack
// buffer and doubles while it has fewer than 10 bytes free; one above
// 50,000 bytes is not grown, so this is the longest name it takes.
constexpr size_t kFullScannerLimit = 51190;

constexpr bool isAsciiLetter(unsigned c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool isAsciiDigit(unsigned c) { return c >= '0' && c <= '9'; }

// Fast-path continuation bytes; colon says whether ":" belongs to names.
constexpr bool isFastNameByte(unsigned c, bool colon) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '.' || c == '-' ||
           (colon && c == ':');
}

// Letter of XML 1.0 (fourth edition): base characters and ideographs.
bool isLetter(unsigned c) {
    if (c < 0x100) return (chars::kClass[c] & chars::kLetter) != 0;
    return chars::isBaseChar(c) || chars::isIdeographic(c);
}

bool isStartChar(unsigned c, bool colon) { return isLetter(c) || c == '_' || (colon && c == ':'); }

bool isFollowChar(unsigned c, bool colon) {
    return isLetter(c) || chars::isDigit(c) || c == '.' || c == '-' || c == '_' ||
           chars::isCombining(c) || chars::isExtender(c) || c == 0xB7 || (colon && c == ':');
}

// The cursor is on the first byte of a name that the fast path refused:
// decodes characters, moving the cursor, and copies the name.
xmlChar *parseNameComplex(xmlXPathParserContextPtr pctxt, bool colon) {
    const xmlChar *start = pctxt->cursor;
    if (*start == 0) return nullptr;
    int len = 0;
    int c = ostrel2::xpath::decodeChar(pctxt, &len);
    if (pctxt->errorCode != 0) return nullptr;
    if (!isStartChar(static_cast<unsigned>(c), colon)) return nullptr;
    while (true) {
        pctxt->cursor += len;
        if (*pctxt->cursor == 0) break;
        const xmlChar *here = pctxt->cursor;
        c = ostrel2::xpath::decodeChar(pctxt, &len);
        if (pctxt->errorCode != 0) return nullptr;
        if (!isFollowChar(static_cast<unsigned>(c), colon)) {
            pctxt->cursor = here;
            break;
        }
    }
    // Too long: reported with the cursor past the whole name, as the fast
    // path of xmlXPathParseName does.
    if (static_cast<size_t>(pctxt->cursor - start) > kFullScannerLimit) {
        xmlXPathErr(pctxt, XPATH_EXPR_ERROR);
        return nullptr;
    }
    xmlChar *ret = xmlStrndup(start, static_cast<int>(pctxt->cursor - start));
    if (ret == nullptr) xmlXPathErr(pctxt, XPATH_MEMORY_ERROR);
    return ret;
}

}  // namespace

namespace ostrel2::xpath {

int decodeChar(xmlXPathParserContextPtr pctxt, int *length) {
    constexpr unsigned kPolicy = chars::kUtf8RejectOverLong | chars::kUtf8XmlCharOnly;
    chars::Utf8Decoded d = chars::decodeUtf8<kPolicy>(pctxt->cursor, chars::kUtf8NulTerminated);
    switch (d.status) {
    case chars::Utf8Status::Ok:
        *length = d.length;
        return d.value;
    case chars::Utf8Status::Surrogate:
    case chars::Utf8Status::OutOfRange:
    case chars::Utf8Status::NotXmlChar:
        *length = 0;
        xmlXPathErr(pctxt, XPATH_INVALID_CHAR_ERROR);
        return 0;
    default:
        *length = 0;
        xmlXPathErr(pctxt, XPATH_ENCODING_ERROR);
        return 0;
    }
}

xmlChar *parseQName(xmlXPathParserContextPtr pctxt, xmlChar **prefix) {
    *prefix = nullptr;
    xmlChar *name = xmlXPathParseNCName(pctxt);
    if (name != nullptr && *pctxt->cursor == ':') {
        *prefix = name;
        pctxt->cursor++;
        name = xmlXPathParseNCName(pctxt);
    }
    return name;
}

const xmlChar *scanNameAhead(xmlXPathParserContextPtr pctxt) {
    const xmlChar *saved = pctxt->cursor;
    const xmlChar *end = saved;
    int len = 0;
    if (*saved != 0) {
        int c = decodeChar(pctxt, &len);
        if (pctxt->errorCode == 0 && isStartChar(static_cast<unsigned>(c), true)) {
            while (pctxt->errorCode == 0) {
                pctxt->cursor += len;
                end = pctxt->cursor;
                if (*pctxt->cursor == 0) break;
                c = decodeChar(pctxt, &len);
                if (pctxt->errorCode != 0 || !isFollowChar(static_cast<unsigned>(c), true)) break;
            }
        }
    }
    pctxt->cursor = saved;
    return end;
}

}  // namespace ostrel2::xpath

extern "C" {

xmlChar *xmlXPathParseNCName(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr || ctxt->cursor == nullptr) return nullptr;
    const xmlChar *in = ctxt->cursor;
    if (isAsciiLetter(*in) || *in == '_') {
        in++;
        while (isFastNameByte(*in, false)) in++;
        switch (*in) {
        case ' ': case '>': case '*': case '/': case ':': case '@': case '[': case ']': {
            xmlChar *ret = xmlStrndup(ctxt->cursor, static_cast<int>(in - ctxt->cursor));
            if (ret == nullptr) {
                xmlXPathErr(ctxt, XPATH_MEMORY_ERROR);
                return nullptr;
            }
            ctxt->cursor = in;
            return ret;
        }
        default:
            break;
        }
    }
    return parseNameComplex(ctxt, false);
}

xmlChar *xmlXPathParseName(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr || ctxt->cursor == nullptr) return nullptr;
    const xmlChar *in = ctxt->cursor;
    if (isAsciiLetter(*in) || *in == '_' || *in == ':') {
        in++;
        while (isFastNameByte(*in, true)) in++;
        if (*in != 0 && *in < 0x80) {
            size_t count = static_cast<size_t>(in - ctxt->cursor);
            if (count > static_cast<size_t>(ostrel2::xpath::kMaxNameLength)) {
                ctxt->cursor = in;
                xmlXPathErr(ctxt, XPATH_EXPR_ERROR);
                return nullptr;
            }
            xmlChar *ret = xmlStrndup(ctxt->cursor, static_cast<int>(count));
            if (ret == nullptr) {
                xmlXPathErr(ctxt, XPATH_MEMORY_ERROR);
                return nullptr;
            }
            ctxt->cursor = in;
            return ret;
        }
    }
    return parseNameComplex(ctxt, true);
}

int xmlXPathIsNodeType(const xmlChar *name) {
    if (name == nullptr) return 0;
    static const char *const kTypes[] = {"node", "text", "comment", "processing-instruction"};
    for (const char *t : kTypes)
        if (std::strcmp(reinterpret_cast<const char *>(name), t) == 0) return 1;
    return 0;
}

}  // extern "C"
