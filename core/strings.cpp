// Byte-string and UTF-8 string utilities. Every function accepts NULL where a
// string is expected and answers it with a fixed result; none reports errors.
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/chars_internal.h"
#include "core/prelude_internal.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace chars = ostrel2::chars;

namespace {

constexpr std::size_t kMaxLength = INT_MAX;

// Case folding for the case-insensitive functions: ASCII letters only (never
// the C locale), and '[' folds to '{' as it always has, so callers that
// compare case-insensitively see the two as equal.
constexpr std::array<xmlChar, 256> makeCaseMap() {
    std::array<xmlChar, 256> map{};
    for (int i = 0; i < 256; ++i) map[i] = static_cast<xmlChar>(i);
    for (int c = 'A'; c <= 'Z'; ++c) map[c] = static_cast<xmlChar>(c + ('a' - 'A'));
    map['['] = '{';
    return map;
}
constexpr std::array<xmlChar, 256> kCaseMap = makeCaseMap();

inline xmlChar fold(xmlChar c) { return kCaseMap[c]; }

using ostrel2::asChars;

// Copies n bytes into a new atomic block and terminates it.
xmlChar *copyBytes(const void *src, std::size_t n) {
    auto *ret = static_cast<xmlChar *>(xmlMallocAtomic(n + 1));
    if (ret == nullptr) return nullptr;
    if (n != 0) std::memcpy(ret, src, n);
    ret[n] = 0;
    return ret;
}

// Number of leading one bits of a lead byte.
inline int leadingOnes(xmlChar c) { return std::countl_one(static_cast<std::uint8_t>(c)); }

// Steps over one character, checking that the lead byte is not a
// continuation byte and that each following byte is one. Returns NULL on a
// malformed sequence; never reads past a NUL.
const xmlChar *stepChecked(const xmlChar *p) {
    xmlChar ch = *p++;
    if ((ch & 0x80) == 0) return p;
    if ((ch & 0xC0) != 0xC0) return nullptr;
    for (int k = leadingOnes(ch) - 1; k > 0; --k) {
        if ((*p++ & 0xC0) != 0x80) return nullptr;
    }
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies

xmlChar *xmlStrndup(const xmlChar *cur, int len) {
    if (cur == nullptr || len < 0) return nullptr;
    return copyBytes(cur, static_cast<std::size_t>(len));
}

xmlChar *xmlStrdup(const xmlChar *cur) {
    if (cur == nullptr) return nullptr;
    std::size_t n = std::strlen(asChars(cur));
    if (n > kMaxLength) return nullptr;
    return copyBytes(cur, n);
}

xmlChar *xmlCharStrndup(const char *cur, int len) {
    if (cur == nullptr || len < 0) return nullptr;
    auto *ret = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<std::size_t>(len) + 1));
    if (ret == nullptr) return nullptr;
    std::size_t n = strnlen(cur, static_cast<std::size_t>(len));
    if (n != 0) std::memcpy(ret, cur, n);
    ret[n] = 0;
    return ret;
}

xmlChar *xmlCharStrdup(const char *cur) {
    if (cur == nullptr) return nullptr;
    std::size_t n = std::strlen(cur);
    if (n > kMaxLength) return nullptr;
    return copyBytes(cur, n);
}

xmlChar *xmlStrsub(const xmlChar *str, int start, int len) {
    if (str == nullptr || start < 0 || len < 0) return nullptr;
    auto offset = static_cast<std::size_t>(start);
    // There must be a byte at offset start: no NUL before it, and it is not NUL.
    if (strnlen(asChars(str), offset + 1) <= offset) return nullptr;
    // Callers are meant to keep start + len inside the string; when they do
    // not, stop at the terminating NUL rather than read past it.
    std::size_t n = strnlen(asChars(str + offset), static_cast<std::size_t>(len));
    return copyBytes(str + offset, n);
}

// ---------------------------------------------------------------------------
// Comparison and search

int xmlStrlen(const xmlChar *str) {
    if (str == nullptr) return 0;
    return static_cast<int>(std::strlen(asChars(str)));
}

int xmlStrcmp(const xmlChar *str1, const xmlChar *str2) {
    if (str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    while (*str1 == *str2) {
        if (*str1 == 0) return 0;
        ++str1;
        ++str2;
    }
    return static_cast<int>(*str1) - static_cast<int>(*str2);
}

int xmlStrEqual(const xmlChar *str1, const xmlChar *str2) {
    if (str1 == str2) return 1;
    if (str1 == nullptr || str2 == nullptr) return 0;
    return std::strcmp(asChars(str1), asChars(str2)) == 0 ? 1 : 0;
}

int xmlStrQEqual(const xmlChar *pref, const xmlChar *name, const xmlChar *str) {
    if (pref == nullptr) return xmlStrEqual(name, str);
    if (name == nullptr || str == nullptr) return 0;
    while (*pref != 0) {
        if (*pref++ != *str++) return 0;
    }
    if (*str++ != ':') return 0;
    return std::strcmp(asChars(name), asChars(str)) == 0 ? 1 : 0;
}

int xmlStrncmp(const xmlChar *str1, const xmlChar *str2, int len) {
    if (len <= 0 || str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    for (; len > 0; --len, ++str1, ++str2) {
        if (*str1 != *str2) return static_cast<int>(*str1) - static_cast<int>(*str2);
        if (*str1 == 0) break;
    }
    return 0;
}

int xmlStrcasecmp(const xmlChar *str1, const xmlChar *str2) {
    if (str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    for (;; ++str1, ++str2) {
        int diff = static_cast<int>(fold(*str1)) - static_cast<int>(fold(*str2));
        if (diff != 0) return diff;
        if (*str1 == 0) return 0;
    }
}

int xmlStrncasecmp(const xmlChar *str1, const xmlChar *str2, int len) {
    if (len <= 0 || str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    for (; len > 0; --len, ++str1, ++str2) {
        int diff = static_cast<int>(fold(*str1)) - static_cast<int>(fold(*str2));
        if (diff != 0) return diff;
        if (*str1 == 0) break;
    }
    return 0;
}

const xmlChar *xmlStrchr(const xmlChar *str, xmlChar val) {
    if (str == nullptr || val == 0) return nullptr;
    return reinterpret_cast<const xmlChar *>(std::strchr(asChars(str), val));
}

const xmlChar *xmlStrstr(const xmlChar *str, const xmlChar *val) {
    if (str == nullptr || val == nullptr) return nullptr;
    if (*val == 0) return str;
    return reinterpret_cast<const xmlChar *>(std::strstr(asChars(str), asChars(val)));
}

const xmlChar *xmlStrcasestr(const xmlChar *str, const xmlChar *val) {
    if (str == nullptr || val == nullptr) return nullptr;
    std::size_t n = std::strlen(asChars(val));
    if (n == 0) return str;
    int cmpLen = n > kMaxLength ? INT_MAX : static_cast<int>(n);
    xmlChar first = fold(*val);
    for (; *str != 0; ++str) {
        if (fold(*str) == first && xmlStrncasecmp(str, val, cmpLen) == 0) return str;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Concatenation

xmlChar *xmlStrncat(xmlChar *cur, const xmlChar *add, int len) {
    if (add == nullptr || len == 0) return cur;
    if (len < 0) return nullptr;
    if (cur == nullptr) return xmlStrndup(add, len);
    std::size_t size = std::strlen(asChars(cur));
    auto extra = static_cast<std::size_t>(len);
    if (size > kMaxLength - extra) return nullptr;
    // add may point into cur itself (xmlStrcat(s, s)); the reallocation can
    // move cur, so remember where inside it the source lies. Compared as
    // integers: the two pointers need not belong to one object.
    auto curAddr = reinterpret_cast<std::uintptr_t>(cur);
    auto addAddr = reinterpret_cast<std::uintptr_t>(add);
    bool inside = addAddr >= curAddr && addAddr - curAddr <= size;
    std::size_t offset = inside ? addAddr - curAddr : 0;
    auto *ret = static_cast<xmlChar *>(xmlRealloc(cur, size + extra + 1));
    // On failure the caller still owns cur and can go on using it.
    if (ret == nullptr) return cur;
    if (inside) add = ret + offset;
    std::memmove(ret + size, add, extra);
    ret[size + extra] = 0;
    return ret;
}

xmlChar *xmlStrncatNew(const xmlChar *str1, const xmlChar *str2, int len) {
    std::size_t extra;
    if (len < 0) {
        extra = str2 == nullptr ? 0 : std::strlen(asChars(str2));
        if (extra > kMaxLength) return nullptr;
    } else {
        extra = static_cast<std::size_t>(len);
    }
    if (str2 == nullptr || extra == 0) return xmlStrdup(str1);
    if (str1 == nullptr) return copyBytes(str2, extra);
    std::size_t size = std::strlen(asChars(str1));
    if (size > kMaxLength || size > kMaxLength - extra) return nullptr;
    auto *ret = static_cast<xmlChar *>(xmlMalloc(size + extra + 1));
    if (ret == nullptr) return copyBytes(str1, size);
    std::memcpy(ret, str1, size);
    std::memcpy(ret + size, str2, extra);
    ret[size + extra] = 0;
    return ret;
}

xmlChar *xmlStrcat(xmlChar *cur, const xmlChar *add) {
    if (add == nullptr) return cur;
    if (cur == nullptr) return xmlStrdup(add);
    std::size_t n = std::strlen(asChars(add));
    if (n > kMaxLength) return nullptr;
    return xmlStrncat(cur, add, static_cast<int>(n));
}

// ---------------------------------------------------------------------------
// Formatting

int xmlStrVPrintf(xmlChar *buf, int len, const char *msg, va_list ap) {
    if (buf == nullptr || msg == nullptr) return -1;
    // There is no room even for the terminator: write nothing at all.
    if (len < 1) return -1;
    int ret = std::vsnprintf(reinterpret_cast<char *>(buf), static_cast<std::size_t>(len), msg, ap);
    buf[len - 1] = 0;
    return ret;
}

int xmlStrPrintf(xmlChar *buf, int len, const char *msg, ...) {
    if (buf == nullptr || msg == nullptr) return -1;
    va_list args;
    va_start(args, msg);
    int ret = xmlStrVPrintf(buf, len, msg, args);
    va_end(args);
    return ret;
}

xmlChar *xmlEscapeFormatString(xmlChar **msg) {
    if (msg == nullptr || *msg == nullptr) return nullptr;
    const xmlChar *src = *msg;
    std::size_t size = 0;
    std::size_t percents = 0;
    for (const xmlChar *p = src; *p != 0; ++p, ++size) {
        if (*p == '%') ++percents;
    }
    if (percents == 0) return *msg;
    if (size > kMaxLength || percents > kMaxLength - size) return nullptr;
    auto *result = static_cast<xmlChar *>(xmlMallocAtomic(size + percents + 1));
    if (result == nullptr) {
        // The caller gave the string up to us: it is gone either way.
        xmlFree(*msg);
        *msg = nullptr;
        return nullptr;
    }
    xmlChar *out = result;
    for (const xmlChar *p = src; *p != 0; ++p) {
        *out++ = *p;
        if (*p == '%') *out++ = '%';
    }
    *out = 0;
    xmlFree(*msg);
    *msg = result;
    return result;
}

// ---------------------------------------------------------------------------
// UTF-8

int xmlUTF8Size(const xmlChar *utf) {
    if (utf == nullptr) return -1;
    xmlChar c = *utf;
    if (c < 0x80) return 1;
    if ((c & 0x40) == 0 || c == 0xFF) return -1;
    return leadingOnes(c);
}

int xmlUTF8Charcmp(const xmlChar *utf1, const xmlChar *utf2) {
    if (utf1 == nullptr) return utf2 == nullptr ? 0 : -1;
    return xmlStrncmp(utf1, utf2, xmlUTF8Size(utf1));
}

int xmlUTF8Strlen(const xmlChar *utf) {
    if (utf == nullptr) return -1;
    int ret = 0;
    while (*utf != 0) {
        const auto d = chars::decodeUtf8<chars::kUtf8ContinuationLeads>(utf, chars::kUtf8NulTerminated);
        if (d.status != chars::Utf8Status::Ok) return -1;
        utf += d.length;
        ++ret;
    }
    return ret;
}

// Over-long forms and surrogates are read as their values; a byte 80-BF
// leads a two-byte sequence.
int xmlGetUTF8Char(const unsigned char *utf, int *len) {
    if (len == nullptr) return -1;
    int avail = *len;
    if (utf == nullptr || avail < 1) {
        *len = 0;
        return -1;
    }
    const auto d = chars::decodeUtf8<chars::kUtf8ContinuationLeads>(utf, static_cast<std::size_t>(avail));
    if (d.status != chars::Utf8Status::Ok) {
        *len = 0;
        return -1;
    }
    *len = d.length;
    return d.value;
}

int xmlCheckUTF8(const unsigned char *utf) {
    if (utf == nullptr) return 0;
    for (std::size_t i = 0; utf[i] != 0;) {
        const auto d = chars::decodeUtf8<chars::kUtf8Structure>(utf + i, chars::kUtf8NulTerminated);
        if (d.status != chars::Utf8Status::Ok) return 0;
        i += static_cast<std::size_t>(d.length);
    }
    return 1;
}

int xmlUTF8Strsize(const xmlChar *utf, int len) {
    if (utf == nullptr || len <= 0) return 0;
    const xmlChar *p = utf;
    for (; len > 0 && *p != 0; --len) {
        xmlChar ch = *p++;
        // The bytes after a lead byte are taken as they are; only a NUL stops.
        for (int k = (ch & 0x80) ? leadingOnes(ch) - 1 : 0; k > 0 && *p != 0; --k) ++p;
    }
    return static_cast<int>(p - utf);
}

xmlChar *xmlUTF8Strndup(const xmlChar *utf, int len) {
    if (utf == nullptr || len < 0) return nullptr;
    int size = xmlUTF8Strsize(utf, len);
    return copyBytes(utf, static_cast<std::size_t>(size));
}

const xmlChar *xmlUTF8Strpos(const xmlChar *utf, int pos) {
    if (utf == nullptr || pos < 0) return nullptr;
    for (; pos > 0; --pos) {
        if (*utf == 0) return nullptr;
        utf = stepChecked(utf);
        if (utf == nullptr) return nullptr;
    }
    return utf;
}

int xmlUTF8Strloc(const xmlChar *utf, const xmlChar *utfchar) {
    if (utf == nullptr || utfchar == nullptr) return -1;
    int size = xmlUTF8Strsize(utfchar, 1);
    for (int i = 0; *utf != 0; ++i) {
        if (xmlStrncmp(utf, utfchar, size) == 0) return i;
        utf = stepChecked(utf);
        if (utf == nullptr) return -1;
    }
    return -1;
}

xmlChar *xmlUTF8Strsub(const xmlChar *utf, int start, int len) {
    if (utf == nullptr || start < 0 || len < 0) return nullptr;
    const xmlChar *from = xmlUTF8Strpos(utf, start);
    if (from == nullptr) return nullptr;
    return xmlUTF8Strndup(from, len);
}
