// Validation contexts, their error routing, and the syntax checks of names,
// name tokens and typed attribute values.
#include <cstdarg>
#include <cstring>

#include <ostrel2/chars.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/chars_internal.h"
#include "core/error_internal.h"
#include "tree/valid_internal.h"
#include "valid/validate_internal.h"
#include "core/chars_internal.h"
#include "core/current_char_internal.h"

namespace ostrel2 {

namespace {

// Room for the usual report; longer ones are formatted on the heap.
constexpr size_t kMessageRoom = 512;

}  // namespace

void validRaise(xmlValidCtxtPtr ctxt, void *node, int code, xmlErrorLevel level,
                const char *str1, const char *str2, const char *str3, int int1,
                const char *msg, ...) noexcept {
    // Long names must not be cut: format into the heap when the message does
    // not fit the local buffer (and fall back to the cut text without memory).
    char local[kMessageRoom];
    char *text = local;
    va_list ap;
    va_start(ap, msg);
    int need = vsnprintf(local, sizeof(local), msg, ap);
    va_end(ap);
    if (need >= 0 && static_cast<size_t>(need) >= sizeof(local)) {
        auto *big = static_cast<char *>(xmlMalloc(static_cast<size_t>(need) + 1));
        if (big != nullptr) {
            va_start(ap, msg);
            vsnprintf(big, static_cast<size_t>(need) + 1, msg, ap);
            va_end(ap);
            text = big;
        }
    }

    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    void *pctxt = nullptr;
    if (ctxt != nullptr) {
        channel = level == XML_ERR_WARNING ? ctxt->warning : ctxt->error;
        data = ctxt->userData;
        // Only a context that lives inside a parser context hands that parser
        // context on; a free-standing validation context is no parser context.
        if ((ctxt->flags & XML_VCTXT_USE_PCTXT) != 0) pctxt = ctxt->userData;
    }
    __xmlRaiseError(nullptr, channel, data, pctxt, node, XML_FROM_VALID, code, level,
                    nullptr, 0, str1, str2, str3, int1, 0, "%s", text);
    if (text != local) xmlFree(text);
}

void validMemory(xmlValidCtxtPtr ctxt, const char *what) noexcept {
    if (ctxt != nullptr && (ctxt->flags & XML_VCTXT_USE_PCTXT) != 0 && ctxt->userData != nullptr) {
        // The context serves a parse, which loses the declaration or check
        // that failed: a memory error of that parse, which ends it.
        stopParseOnNoMemory(static_cast<xmlParserCtxt *>(ctxt->userData));
    }
    if (what != nullptr)
        validRaise(ctxt, nullptr, XML_ERR_NO_MEMORY, XML_ERR_FATAL, what, nullptr, nullptr, 0,
                   "Memory allocation failed : %s\n", what);
    else
        validRaise(ctxt, nullptr, XML_ERR_NO_MEMORY, XML_ERR_FATAL, nullptr, nullptr, nullptr,
                   0, "Memory allocation failed\n");
}

namespace {

// The two editions' name rules of the core tables.
bool isNameStart5(int c) { return c >= 0 && ostrel2::chars::isNameStart(static_cast<std::uint32_t>(c)); }
bool isNameChar5(int c) { return c >= 0 && ostrel2::chars::isNameChar(static_cast<std::uint32_t>(c)); }
bool isNameStart4(int c) {
    return c >= 0 && ostrel2::chars::isOldNameStart(static_cast<std::uint32_t>(c));
}
bool isNameChar4(int c) {
    return c >= 0 && ostrel2::chars::isOldNameChar(static_cast<std::uint32_t>(c));
}

// A cursor over a UTF-8 value; a malformed sequence reads as character 0,
// which no class accepts, so every scan stops there.
struct Scan {
    const xmlChar *cur;
    int c = 0;
    int len = 0;
    explicit Scan(const xmlChar *s) : cur(s) { read(); }
    void read() {
        if (*cur == 0) {
            c = 0;
            len = 0;
            return;
        }
        c = ostrel2::chars::stringCurrentChar(cur, &len);
        if (len == 0) c = 0;
    }
    void next() {
        if (len > 0) {
            cur += len;
            read();
        }
    }
    bool atEnd() const { return *cur == 0; }
};

bool nameStart(int c, bool old10) { return old10 ? isNameStart4(c) : isNameStart5(c); }
bool nameChar(int c, bool old10) { return old10 ? isNameChar4(c) : isNameChar5(c); }

// Reads a Name at the cursor; false when none starts there.
bool readName(Scan &s, bool old10) {
    if (!nameStart(s.c, old10)) return false;
    s.next();
    while (nameChar(s.c, old10)) s.next();
    return true;
}

// Reads one or more name characters at the cursor.
bool readNmtoken(Scan &s, bool old10) {
    if (!nameChar(s.c, old10)) return false;
    while (nameChar(s.c, old10)) s.next();
    return true;
}

bool isBlank(int c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

}  // namespace

int validNameValue(const xmlChar *value, bool old10) noexcept {
    if (value == nullptr) return 0;
    Scan s(value);
    if (!readName(s, old10)) return 0;
    return s.atEnd() ? 1 : 0;
}

int validNamesValue(const xmlChar *value, bool old10) noexcept {
    if (value == nullptr) return 0;
    Scan s(value);
    if (!readName(s, old10)) return 0;
    // Only the space character separates names here.
    while (s.c == 0x20) {
        while (s.c == 0x20) s.next();
        if (!readName(s, old10)) return 0;
    }
    return s.atEnd() ? 1 : 0;
}

int validNmtokenValue(const xmlChar *value, bool old10) noexcept {
    if (value == nullptr) return 0;
    Scan s(value);
    if (!readNmtoken(s, old10)) return 0;
    return s.atEnd() ? 1 : 0;
}

int validNmtokensValue(const xmlChar *value, bool old10) noexcept {
    if (value == nullptr) return 0;
    Scan s(value);
    while (isBlank(s.c)) s.next();
    if (!readNmtoken(s, old10)) return 0;
    while (s.c == 0x20) {
        while (s.c == 0x20) s.next();
        if (s.atEnd()) break;
        if (!readNmtoken(s, old10)) return 0;
    }
    return s.atEnd() ? 1 : 0;
}

int validAttributeValue(xmlAttributeType type, const xmlChar *value, bool old10) noexcept {
    switch (rawValue(type)) {
        case XML_ATTRIBUTE_ENTITIES:
        case XML_ATTRIBUTE_IDREFS:
            return validNamesValue(value, old10);
        case XML_ATTRIBUTE_ENTITY:
        case XML_ATTRIBUTE_IDREF:
        case XML_ATTRIBUTE_ID:
        case XML_ATTRIBUTE_NOTATION:
            return validNameValue(value, old10);
        case XML_ATTRIBUTE_NMTOKENS:
        case XML_ATTRIBUTE_ENUMERATION:
            return validNmtokensValue(value, old10);
        case XML_ATTRIBUTE_NMTOKEN:
            return validNmtokenValue(value, old10);
        case XML_ATTRIBUTE_CDATA:
            return 1;
    }
    return 1;
}

}  // namespace ostrel2

extern "C" {

int xmlValidateNameValue(const xmlChar *value) {
    return ostrel2::validNameValue(value, false);
}

int xmlValidateNamesValue(const xmlChar *value) {
    return ostrel2::validNamesValue(value, false);
}

int xmlValidateNmtokenValue(const xmlChar *value) {
    return ostrel2::validNmtokenValue(value, false);
}

int xmlValidateNmtokensValue(const xmlChar *value) {
    return ostrel2::validNmtokensValue(value, false);
}

int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar *value) {
    return ostrel2::validAttributeValue(type, value, false);
}

int xmlIsMixedElement(xmlDocPtr doc, const xmlChar *name) {
    if (doc == nullptr) return -1;
    xmlElementPtr decl = nullptr;
    if (doc->intSubset != nullptr) decl = xmlGetDtdElementDesc(doc->intSubset, name);
    if (decl == nullptr && doc->extSubset != nullptr)
        decl = xmlGetDtdElementDesc(doc->extSubset, name);
    if (decl == nullptr) return -1;
    switch (ostrel2::rawValue(decl->etype)) {
        case XML_ELEMENT_TYPE_UNDEFINED:
            return -1;
        case XML_ELEMENT_TYPE_ELEMENT:
            return 0;
        default:
            return 1;
    }
}

}  // extern "C"
