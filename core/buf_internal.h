// Layout of xmlBuf and helpers shared by the two byte buffers.
#ifndef OSTREL2_CORE_BUF_INTERNAL_H
#define OSTREL2_CORE_BUF_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>

#include "core/assert_internal.h"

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
// Sizes above this no longer double (and no longer fit the older layout's
// signed mirrors).
inline constexpr size_t kCompatLimit = 2147483647;


// Offset of p inside [start, start + len], or -1 when it points elsewhere:
// lets an append whose source lies in the buffer itself survive a move.
inline std::ptrdiff_t offsetInside(const void *p, const void *start, size_t len) {
    auto pv = reinterpret_cast<std::uintptr_t>(p);
    auto sv = reinterpret_cast<std::uintptr_t>(start);
    if (start == nullptr || pv < sv || pv - sv > len) return -1;
    return static_cast<std::ptrdiff_t>(pv - sv);
}

// Why a buffer operation failed; each record's traits turn it into its own
// report (domain and text). Every failure is reported once, where it occurs.
enum class BufFailure {
    Growing,    // an allocation failed, or a size could not be doubled
    PastLimit,  // the size would overflow the record's size type
    TooLong,    // the bounded scheme's limit would be reached
};

// Head, room, growth and append logic of the two byte buffers, over a record
// with the fields content, use, size, scheme and base. Traits gives:
//   Size                the type of use and size;
//   kSizeMax            the largest value they may hold;
//   kMaxRequest         the largest capacity Resize may be asked for, and
//   kOversizeRequest    the failure it reports above it;
//   kBounded            whether the bounded scheme applies;
//   fail(rec, failure)  reports a failure (and records it where the record
//                       remembers failures);
//   stored(rec)         called after use or size changed.
template <class Rec, class Traits>
struct ByteStore {
    using Size = typename Traits::Size;

    static bool hasHead(const Rec *b) noexcept {
        return b->scheme == XML_BUFFER_ALLOC_IO && b->base != nullptr;
    }
    static size_t headLength(const Rec *b) noexcept {
        return hasHead(b) ? static_cast<size_t>(b->content - b->base) : 0;
    }
    // Bytes after the content, the NUL's byte included.
    static size_t room(const Rec *b) noexcept {
        return b->size > b->use ? static_cast<size_t>(b->size - b->use) : 0;
    }
    // The record's bounds, on entry to every change and after it: the
    // content and its NUL lie inside the block, and a consumed head lies
    // before the content. (A caller that wrote a use past the size through
    // the older layout breaks them.)
    static void checkBounds(const Rec *b) noexcept {
        OSTREL2_ASSERT(b->content == nullptr || b->use < b->size);
        OSTREL2_ASSERT(!hasHead(b) || b->base <= b->content);
    }

    // Frees the block: from the storage base under the IO scheme.
    static void freeStorage(Rec *b) noexcept {
        if (hasHead(b))
            xmlFree(b->base);
        else if (b->content != nullptr)
            xmlFree(b->content);
    }

    // Makes newSize bytes available from content, keeping a consumed head in
    // place. Reports and returns false on failure, the record unchanged.
    static bool reallocStorage(Rec *b, size_t newSize) noexcept {
        if (hasHead(b)) {
            const size_t start = headLength(b);
            xmlChar *block = newSize > SIZE_MAX - start ? nullptr : reallocBytes(b->base, start + newSize);
            if (block == nullptr) return failed(b, BufFailure::Growing);
            b->base = block;
            b->content = block + start;
            return true;
        }
        const bool fresh = b->content == nullptr;
        xmlChar *block = reallocBytes(b->content, newSize);
        if (block == nullptr) return failed(b, BufFailure::Growing);
        if (fresh) {
            b->use = 0;
            block[0] = 0;
        }
        b->content = block;
        return true;
    }

    // The Resize path (appends): makes the capacity at least request.
    static bool resize(Rec *b, size_t request) noexcept {
        checkBounds(b);
        if (Traits::kBounded && b->scheme == XML_BUFFER_ALLOC_BOUNDED &&
            request > kBoundedBufferLimit - 1)
            return failed(b, BufFailure::TooLong);
        // A zero request is met by any buffer (and must not allocate 0 bytes).
        if (request < static_cast<size_t>(b->size) || request == 0) return true;
        if (request > Traits::kMaxRequest) return failed(b, Traits::kOversizeRequest);
        size_t newSize = 0;
        if (!targetSize(b, request, &newSize)) return failed(b, BufFailure::Growing);
        OSTREL2_ASSERT(newSize >= request && newSize <= Traits::kSizeMax);

        if (hasHead(b) && newSize < headLength(b)) {
            // The consumed head alone is larger than what is needed: reuse it.
            std::memmove(b->base, b->content, b->use);
            b->content = b->base;
            b->content[b->use] = 0;
        } else if (hasHead(b) || b->content == nullptr ||
                   static_cast<size_t>(b->size - b->use) <= kFreshBlockSlack ||
                   static_cast<size_t>(b->size - b->use) <= static_cast<size_t>(b->use)) {
            // A reallocation copies at most twice the used part, and may move
            // none of a large block; a fresh block would hold the old one and
            // the new one at the same time.
            if (!reallocStorage(b, newSize)) return false;
        } else {
            // Many spare bytes: copying only the used part beats a reallocation.
            xmlChar *block = static_cast<xmlChar *>(xmlMallocAtomic(newSize));
            if (block == nullptr) return failed(b, BufFailure::Growing);
            std::memcpy(block, b->content, b->use);
            block[b->use] = 0;
            xmlFree(b->content);
            b->content = block;
        }
        b->size = static_cast<Size>(newSize);
        Traits::stored(b);
        checkBounds(b);
        return true;
    }

    enum class Grow { Fits, Grown, Failed };

    // The Grow path (the input layer): room for len > 0 more bytes.
    static Grow grow(Rec *b, size_t len) noexcept {
        checkBounds(b);
        if (len < room(b)) return Grow::Fits;
        if (len >= Traits::kSizeMax - b->use) {
            failed(b, BufFailure::PastLimit);
            return Grow::Failed;
        }
        const size_t use = b->use, size = b->size;
        size_t newSize;
        if (len < size)
            newSize = size > kCompatLimit ? Traits::kSizeMax : size * 2;
        else
            newSize = use + len > Traits::kSizeMax - 100 ? Traits::kSizeMax : use + len + 100;
        if (Traits::kBounded && b->scheme == XML_BUFFER_ALLOC_BOUNDED) {
            if (use + len + 1 > kBoundedBufferLimit - 1 || size > kBoundedBufferLimit - 1) {
                failed(b, BufFailure::TooLong);
                return Grow::Failed;
            }
            if (newSize > kBoundedBufferLimit) newSize = kBoundedBufferLimit;
        }
        if (!reallocStorage(b, newSize)) return Grow::Failed;
        b->size = static_cast<Size>(newSize);
        Traits::stored(b);
        checkBounds(b);
        return Grow::Grown;
    }

    // Appends n > 0 bytes (the source may be the record's own bytes): 0, -1
    // when a limit refuses them, 2 when growing fails.
    static int append(Rec *b, const xmlChar *str, size_t n) noexcept {
        checkBounds(b);
        const bool fits = n < room(b);
        if (!fits && n >= Traits::kSizeMax - b->use) {
            failed(b, BufFailure::PastLimit);
            return Traits::kPastLimitResult;
        }
        // Checked even when the bytes fit, so that no content reaches the bound.
        if (Traits::kBounded && b->scheme == XML_BUFFER_ALLOC_BOUNDED &&
            b->use + n + 1 > kBoundedBufferLimit - 1) {
            failed(b, BufFailure::TooLong);
            return -1;
        }
        if (!fits) {
            const std::ptrdiff_t self = offsetInside(str, b->content, b->use);
            // resize has reported its failure already.
            if (!resize(b, b->use + n + 1)) return XML_ERR_NO_MEMORY;
            if (self >= 0) str = b->content + self;
        }
        OSTREL2_ASSERT(n < room(b));
        std::memmove(b->content + b->use, str, n);
        b->use += static_cast<Size>(n);
        b->content[b->use] = 0;
        Traits::stored(b);
        return 0;
    }

    // Drops 0 < len <= use bytes from the head.
    static void shrink(Rec *b, size_t len) noexcept {
        checkBounds(b);
        OSTREL2_ASSERT(len > 0 && len <= b->use);
        b->use -= static_cast<Size>(len);
        if (hasHead(b)) {
            // Dropping the head costs nothing until it outgrows what follows it.
            b->content += len;
            b->size -= static_cast<Size>(len);
            const size_t start = headLength(b);
            if (start >= b->size) {
                std::memmove(b->base, b->content, b->use);
                b->content = b->base;
                b->content[b->use] = 0;
                b->size += static_cast<Size>(start);
            }
        } else {
            std::memmove(b->content, b->content + len, b->use);
            b->content[b->use] = 0;
        }
        Traits::stored(b);
        checkBounds(b);
    }

    // Empties a record that has content; under the IO scheme the head is
    // given back.
    static void empty(Rec *b) noexcept {
        b->use = 0;
        if (hasHead(b)) {
            b->size += static_cast<Size>(headLength(b));
            b->content = b->base;
        }
        b->content[0] = 0;
        Traits::stored(b);
    }

    // Hands the block over (the caller frees it) and leaves the record empty.
    static xmlChar *detach(Rec *b) noexcept {
        xmlChar *ret = b->content;
        // The caller frees what it gets: hand over the start of the block.
        if (hasHead(b)) {
            if (ret != nullptr) std::memmove(b->base, ret, static_cast<size_t>(b->use) + 1);
            ret = b->base;
            b->base = nullptr;
        }
        b->content = nullptr;
        b->size = 0;
        b->use = 0;
        Traits::stored(b);
        return ret;
    }

    // Sets up a new record's first block of `size` bytes (none for 0).
    static bool createContent(Rec *b, size_t size) noexcept {
        b->size = static_cast<Size>(size);
        b->use = 0;
        b->content = nullptr;
        if (size != 0) {
            b->content = static_cast<xmlChar *>(xmlMallocAtomic(size));
            if (b->content == nullptr) return false;
            b->content[0] = 0;
        }
        Traits::stored(b);
        return true;
    }

private:
    static bool failed(Rec *b, BufFailure why) noexcept {
        Traits::fail(b, why);
        return false;
    }

    static xmlChar *reallocBytes(xmlChar *p, size_t n) noexcept {
        if (p == nullptr) return static_cast<xmlChar *>(xmlMallocAtomic(n));
        return static_cast<xmlChar *>(xmlRealloc(p, n));
    }

    // The doubling rule: from the current size (or request + 10 when there
    // is none yet), doubled until it holds the request.
    static bool doubledSize(const Rec *b, size_t request, size_t *out) noexcept {
        if (b->size == 0) {
            *out = request + 10;
            return true;
        }
        size_t n = b->size;
        while (request > n) {
            if (n > kCompatLimit) return false;
            n *= 2;
        }
        *out = n;
        return true;
    }

    static bool targetSize(const Rec *b, size_t request, size_t *out) noexcept {
        switch (b->scheme) {
        case XML_BUFFER_ALLOC_DOUBLEIT:
        case XML_BUFFER_ALLOC_IO:
            return doubledSize(b, request, out);
        case XML_BUFFER_ALLOC_HYBRID:
            if (b->use < kHybridThreshold) {
                *out = request;
                return true;
            }
            return doubledSize(b, request, out);
        default:
            *out = request + 10;
            return true;
        }
    }
};

// Writes str as an attribute-style literal through append(bytes, length):
// in double quotes when it holds none, in single quotes when it holds a
// double quote but no apostrophe, else in double quotes with every double
// quote written as &quot;. Stops at the first append that returns false, so
// a failure never leaves a literal with a piece missing from its middle.
template <class Append>
void writeQuotedLiteral(const xmlChar *str, Append append) {
    const char *s = reinterpret_cast<const char *>(str);
    if (s == nullptr || std::strchr(s, '"') == nullptr) {
        if (!append("\"", 1)) return;
        if (s != nullptr && *s != 0 && !append(s, std::strlen(s))) return;
        append("\"", 1);
        return;
    }
    if (std::strchr(s, '\'') == nullptr) {
        if (!append("'", 1) || !append(s, std::strlen(s))) return;
        append("'", 1);
        return;
    }
    if (!append("\"", 1)) return;
    const char *run = s;
    for (const char *cur = s; *cur != 0; ++cur) {
        if (*cur != '"') continue;
        if (cur != run && !append(run, static_cast<size_t>(cur - run))) return;
        if (!append("&quot;", 6)) return;
        run = cur + 1;
    }
    if (*run != 0 && !append(run, std::strlen(run))) return;
    append("\"", 1);
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_BUF_INTERNAL_H
