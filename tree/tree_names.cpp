// Qualified names, the name-production checks and the compression settings.
#include <atomic>
#include <climits>
#include <cstring>

#include <ostrel2/chars.h>
#include <ostrel2/memory.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "tree/tree_internal.h"
#include "core/chars_internal.h"
#include "core/current_char_internal.h"

namespace {

using namespace ostrel2;

// The global level, apart from the one stored in each document. Relaxed ordering is enough,
// because no other data is published along with this number.
std::atomic<int> compressionLevel{0};

// Forces a level into 0 to 9: -3 becomes 0 and 12 becomes 9.
int clampLevel(int mode) noexcept { return mode < 0 ? 0 : (mode > 9 ? 9 : mode); }

constexpr bool isBlankByte(xmlChar c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool isAsciiLetter(xmlChar c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isAsciiDigit(xmlChar c) noexcept { return c >= '0' && c <= '9'; }

bool isLetter(int c) noexcept { return xmlIsBaseChar(c) || xmlIsIdeographic(c); }

// The colon is left out on purpose; callers add it where their production allows one.
bool isNCNameChar(int c) noexcept {
    return isLetter(c) || xmlIsDigit(c) || c == '.' || c == '-' || c == '_' ||
           xmlIsCombining(c) || xmlIsExtender(c);
}

enum class Production { NCName, QName, Name, Nmtoken };

// How each production starts: with a name-start character, with a colon
// allowed anywhere, or with any name character.
struct Shape {
    bool colon;
    bool anyStart;
};

// QName has the same shape as NCName, without a colon, because its single colon is a separator
// that both stages handle between two names.
constexpr Shape shapeOf(Production p) noexcept {
    return p == Production::Name      ? Shape{true, false}
           : p == Production::Nmtoken ? Shape{true, true}
                                      : Shape{false, false};
}

// Stage 1: ASCII only. Returns 0 (valid) or 2 (a byte outside the ASCII
// name characters was met: decide by characters).
int asciiStage(const xmlChar *cur, int space, Production p) noexcept {
    auto skipBlanks = [&] {
        if (space)
            while (isBlankByte(*cur))
                cur++;
    };
    auto nameChar = [](xmlChar c, bool colon) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-' || c == '.' ||
               (colon && c == ':');
    };
    // One name: its first character, then the name characters after it.
    auto skipName = [&](Shape shape) {
        xmlChar c = *cur;
        bool start = shape.anyStart ? nameChar(c, shape.colon)
                                    : isAsciiLetter(c) || c == '_' || (shape.colon && c == ':');
        if (!start)
            return false;
        cur++;
        while (nameChar(*cur, shape.colon))
            cur++;
        return true;
    };
    skipBlanks();
    const Shape shape = shapeOf(p);
    // Even a plain ASCII mistake such as "1a" gives 2, not a verdict: this stage can accept a
    // value but leaves each rejection to charStage.
    if (!skipName(shape))
        return 2;
    // The first name stops at the colon, and the part behind it must again begin with a start
    // character. So "a:b" passes, while "a:", "a:1" and "a:b:c" do not; in the last one the second
    // colon is left over at the end.
    if (p == Production::QName && *cur == ':') {
        cur++;
        if (!skipName(shape))
            return 2;
    }
    skipBlanks();
    // Anything left over, including blanks when space is 0, means the value was not fully matched.
    return *cur == 0 ? 0 : 2;
}

// Stage 2: decode characters and check them against the XML classes.
int charStage(const xmlChar *cur, int space, Production p) noexcept {
    int len = 0;
    int c = ostrel2::chars::stringCurrentChar(cur, &len);
    // c is always the character at cur and len its size in bytes, so the two must change together.
    auto advance = [&] {
        cur += len;
        c = ostrel2::chars::stringCurrentChar(cur, &len);
    };
    auto skipBlanks = [&] {
        if (space)
            while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                advance();
    };
    auto skipName = [&](Shape shape) {
        // Only Nmtoken has anyStart set, and it allows colons everywhere, hence no look at
        // shape.colon in that branch.
        bool start = shape.anyStart ? isNCNameChar(c) || c == ':'
                                    : isLetter(c) || c == '_' || (shape.colon && c == ':');
        if (!start)
            return false;
        advance();
        while (isNCNameChar(c) || (shape.colon && c == ':'))
            advance();
        return true;
    };
    skipBlanks();
    const Shape shape = shapeOf(p);
    if (!skipName(shape))
        return 1;
    if (p == Production::QName && c == ':') {
        advance();
        if (!skipName(shape))
            return 1;
    }
    skipBlanks();
    return *cur == 0 ? 0 : 1;
}

// The colon after a non-empty prefix of a qualified name, or NULL when the
// name is NULL, starts with a colon or has none.
const xmlChar *prefixColon(const xmlChar *name) noexcept {
    if (name == nullptr || name[0] == ':')
        return nullptr;
    const xmlChar *colon = name;
    // For "a:b" the result points to index 1. For "a:" it is the colon too, so the local part
    // after it may be empty.
    while (*colon != 0 && *colon != ':')
        colon++;
    return *colon == 0 ? nullptr : colon;
}

// Returns -1 for NULL, 0 for a valid value and 1 for an invalid one. The second stage starts again
// from the beginning of value, not from the byte where the first gave up.
int validate(const xmlChar *value, int space, Production p) noexcept {
    if (value == nullptr)
        return -1;
    int r = asciiStage(value, space, p);
    if (r != 2)
        return r;
    return charStage(value, space, p);
}

}  // namespace

extern "C" {

// The result may be ncname itself (no prefix), the caller's buffer or a new string. The caller may
// free it only when it is neither of the first two.
xmlChar *xmlBuildQName(const xmlChar *ncname, const xmlChar *prefix, xmlChar *memory, int len) {
    if (ncname == nullptr)
        return nullptr;
    if (prefix == nullptr)
        return const_cast<xmlChar *>(ncname);
    size_t lenn = std::strlen(reinterpret_cast<const char *>(ncname));
    size_t lenp = std::strlen(reinterpret_cast<const char *>(prefix));
    if (lenn > static_cast<size_t>(INT_MAX) - 2 - lenp) {
        treeReportNoMemory("building QName");
        return nullptr;
    }
    // Two extra bytes for the colon and the terminator: prefix "p" and name "ab" need 5, with the
    // zero at index 4.
    size_t need = lenn + lenp + 2;
    xmlChar *ret;
    // The sign of len is tested before the cast, which would turn a negative length into a huge
    // one. A buffer that is too small is ignored and a new string made.
    if (memory != nullptr && len >= 0 && static_cast<size_t>(len) >= need) {
        ret = memory;
    } else {
        ret = static_cast<xmlChar *>(xmlMallocAtomic(need));
        if (ret == nullptr) {
            treeReportNoMemory("building QName");
            return nullptr;
        }
    }
    std::memcpy(ret, prefix, lenp);
    ret[lenp] = ':';
    std::memcpy(ret + lenp + 1, ncname, lenn);
    ret[need - 1] = 0;
    return ret;
}

// Splits "a:b" into two new strings, "a" in *prefix and "b" as the result, both to be freed by the
// caller. NULL means there was nothing to split or no memory; *prefix is NULL in both cases.
xmlChar *xmlSplitQName2(const xmlChar *name, xmlChar **prefix) {
    if (prefix == nullptr)
        return nullptr;
    *prefix = nullptr;
    const xmlChar *colon = prefixColon(name);
    if (colon == nullptr)
        return nullptr;
    *prefix = xmlStrndup(name, static_cast<int>(colon - name));
    if (*prefix == nullptr) {
        treeReportNoMemory("QName split");
        return nullptr;
    }
    xmlChar *ret = xmlStrdup(colon + 1);
    if (ret == nullptr) {
        // The prefix is given back too, so the caller gets either both strings or none.
        xmlFree(*prefix);
        *prefix = nullptr;
        treeReportNoMemory("QName split");
        return nullptr;
    }
    return ret;
}

// Splits without allocating: for "abc:d", *len becomes 3 and the result points into name at offset
// 4. It is valid only as long as name is, and *len is not written when NULL is returned.
const xmlChar *xmlSplitQName3(const xmlChar *name, int *len) {
    if (len == nullptr)
        return nullptr;
    const xmlChar *colon = prefixColon(name);
    if (colon == nullptr)
        return nullptr;
    *len = static_cast<int>(colon - name);
    return colon + 1;
}

int xmlValidateNCName(const xmlChar *value, int space) {
    return validate(value, space, Production::NCName);
}

// Accepts "a:b", which xmlValidateNCName rejects.
int xmlValidateQName(const xmlChar *value, int space) {
    return validate(value, space, Production::QName);
}

// Treats the colon as an ordinary name character, so "a::b" passes here but not as a QName.
int xmlValidateName(const xmlChar *value, int space) {
    return validate(value, space, Production::Name);
}

// Has no rule for the first character, so "1a" passes.
int xmlValidateNMToken(const xmlChar *value, int space) {
    return validate(value, space, Production::Nmtoken);
}

// -1 stands for a NULL document and cannot be a level set through xmlSetDocCompressMode, which
// stores 0 to 9.
int xmlGetDocCompressMode(const xmlDoc *doc) { return doc == nullptr ? -1 : doc->compression; }

void xmlSetDocCompressMode(xmlDocPtr doc, int mode) {
    if (doc != nullptr)
        doc->compression = clampLevel(mode);
}

int xmlGetCompressMode(void) { return compressionLevel.load(std::memory_order_relaxed); }

void xmlSetCompressMode(int mode) {
    compressionLevel.store(clampLevel(mode), std::memory_order_relaxed);
}

}  // extern "C"
