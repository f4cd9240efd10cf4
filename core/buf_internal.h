// Layout of xmlBuf and helpers shared by the two byte buffers.
#ifndef OSTREL2_CORE_BUF_INTERNAL_H
#define OSTREL2_CORE_BUF_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>

// The first five fields mirror xmlBuffer in order and width, so code written
// against the older record can read (and write) an xmlBuf through it. The
// two 32-bit mirrors are reconciled with the full-width fields by every
// operation: a value written through the older layout wins.
struct xmlBuf {
    xmlChar *content;                 // first content byte; content[use] is NUL
    unsigned int compatUse;           // use, clamped to INT_MAX
    unsigned int compatSize;          // size, clamped to INT_MAX
    xmlBufferAllocationScheme scheme; // how the buffer grows
    xmlChar *base;                    // IO scheme: start of the allocated block
    size_t use;                       // content bytes, without the NUL
    size_t size;                      // bytes available from content on
    xmlBufferPtr buffer;              // the xmlBuffer this record wraps, or NULL
    int error;                        // first failure (2 or 7000); sticky
};

static_assert(offsetof(xmlBuf, content) == offsetof(xmlBuffer, content));
static_assert(offsetof(xmlBuf, compatUse) == offsetof(xmlBuffer, use));
static_assert(offsetof(xmlBuf, compatSize) == offsetof(xmlBuffer, size));
static_assert(offsetof(xmlBuf, scheme) == offsetof(xmlBuffer, scheme));
static_assert(offsetof(xmlBuf, base) == offsetof(xmlBuffer, base));
static_assert(sizeof(unsigned int) == sizeof(xmlBufferAllocationScheme));

namespace ostrel2 {

// Content of a bounded buffer stays below this many bytes.
inline constexpr size_t kBoundedBufferLimit = 10000000;
// The hybrid scheme sizes exactly below this many used bytes.
inline constexpr size_t kHybridThreshold = 4096;
// A reallocation that would carry more spare bytes than this copies only the
// used part into a fresh block.
inline constexpr size_t kFreshBlockSlack = 99;

// Writes str as an attribute-style literal through append(bytes, length):
// in double quotes when it holds none, in single quotes when it holds a
// double quote but no apostrophe, else in double quotes with every double
// quote written as &quot;.
template <class Append>
void writeQuotedLiteral(const xmlChar *str, Append append) {
    const char *s = reinterpret_cast<const char *>(str);
    if (s == nullptr || std::strchr(s, '"') == nullptr) {
        append("\"", 1);
        if (s != nullptr && *s != 0) append(s, std::strlen(s));
        append("\"", 1);
        return;
    }
    if (std::strchr(s, '\'') == nullptr) {
        append("'", 1);
        append(s, std::strlen(s));
        append("'", 1);
        return;
    }
    append("\"", 1);
    const char *run = s;
    for (const char *cur = s; *cur != 0; ++cur) {
        if (*cur != '"') continue;
        if (cur != run) append(run, static_cast<size_t>(cur - run));
        append("&quot;", 6);
        run = cur + 1;
    }
    if (*run != 0) append(run, std::strlen(run));
    append("\"", 1);
}

// Offset of p inside [start, start + len], or -1 when it points elsewhere:
// lets an append whose source lies in the buffer itself survive a move.
inline std::ptrdiff_t offsetInside(const void *p, const void *start, size_t len) {
    auto pv = reinterpret_cast<std::uintptr_t>(p);
    auto sv = reinterpret_cast<std::uintptr_t>(start);
    if (start == nullptr || pv < sv || pv - sv > len) return -1;
    return static_cast<std::ptrdiff_t>(pv - sv);
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_BUF_INTERNAL_H
