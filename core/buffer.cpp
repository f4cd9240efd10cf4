// The older public byte buffer, with 32-bit use and size.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>

#include "core/buf_internal.h"
#include "core/error_internal.h"

namespace {

constexpr const char kCreating[] = "creating buffer";
constexpr const char kGrowing[] = "growing buffer";
constexpr const char kPastUintMax[] = "growing buffer past UINT_MAX";

// The tree reports this record's allocation failures.
void memoryError(const char *what) {
    ostrel2::errMemory(XML_FROM_TREE, what);
}

// Both scheme setters filter through this; any other value, such as the IO or bounded scheme, is
// ignored without a report.
bool isSettableScheme(xmlBufferAllocationScheme scheme) {
    return scheme == XML_BUFFER_ALLOC_DOUBLEIT || scheme == XML_BUFFER_ALLOC_EXACT ||
           scheme == XML_BUFFER_ALLOC_HYBRID;
}

// Fits ByteStore to a record whose use and size are 32 bits wide. With kBounded false, the bounded
// scheme's limit checks never apply here.
struct BufferTraits {
    using Size = unsigned int;
    static constexpr size_t kSizeMax = UINT_MAX;
    // The exact scheme adds 10 bytes, which must still fit 32 bits.
    static constexpr size_t kMaxRequest = UINT_MAX - 10;
    static constexpr ostrel2::BufFailure kOversizeRequest = ostrel2::BufFailure::PastLimit;
    // An append too large for the size field yields this code, while xmlBufferAddHead returns -1
    // for the same condition.
    static constexpr int kPastLimitResult = XML_ERR_NO_MEMORY;
    static constexpr bool kBounded = false;

    // The record has no error field, so a failure is reported but not remembered, and later calls
    // on the buffer still run.
    static void fail(xmlBuffer *, ostrel2::BufFailure why) {
        memoryError(why == ostrel2::BufFailure::PastLimit ? kPastUintMax : kGrowing);
    }
    static void stored(xmlBuffer *) {}
};

using Store = ostrel2::ByteStore<xmlBuffer, BufferTraits>;

// Bytes of str to add for a len argument; -1 when len is invalid.
std::ptrdiff_t argumentLength(const xmlChar *str, int len) {
    // Only -1 asks for the length to be measured, which requires a NUL-terminated str; lower
    // values are refused.
    if (len < -1) return -1;
    if (len == -1) {
        size_t n = std::strlen(reinterpret_cast<const char *>(str));
        return n > PTRDIFF_MAX ? -1 : static_cast<std::ptrdiff_t>(n);
    }
    return len;
}

// A new record with a first block of `size` bytes (none for 0).
xmlBufferPtr newBuffer(size_t size) {
    auto *buf = static_cast<xmlBuffer *>(xmlMalloc(sizeof(xmlBuffer)));
    if (buf == nullptr) {
        memoryError(kCreating);
        return nullptr;
    }
    // The default is copied at creation, so changing it later leaves existing buffers alone.
    buf->scheme = *__xmlBufferAllocScheme();
    // createContent does not touch base, yet hasHead reads it, so it must be cleared here.
    buf->base = nullptr;
    if (!Store::createContent(buf, size)) {
        memoryError(kCreating);
        // createContent fails only when no block was allocated, so the record alone is freed.
        xmlFree(buf);
        return nullptr;
    }
    return buf;
}

}  // namespace

extern "C" {

void xmlSetBufferAllocationScheme(xmlBufferAllocationScheme scheme) {
    if (isSettableScheme(scheme)) *__xmlBufferAllocScheme() = scheme;
}

xmlBufferAllocationScheme xmlGetBufferAllocationScheme(void) {
    return *__xmlBufferAllocScheme();
}

// The default size counts the NUL: a default of 100 leaves 99 content bytes, whereas
// xmlBufferCreateSize(100) allocates 101.
xmlBufferPtr xmlBufferCreate(void) {
    int wanted = *__xmlDefaultBufferSize();
    // The NUL needs a byte even when the default was set to nothing.
    return newBuffer(wanted > 0 ? static_cast<size_t>(wanted) : 1);
}

xmlBufferPtr xmlBufferCreateSize(size_t size) {
    // size + 1 must fit the 32-bit size field.
    if (size >= UINT_MAX) return nullptr;
    // Size 0 allocates no block; content stays NULL until the first growth.
    return newBuffer(size != 0 ? size + 1 : 0);
}

xmlBufferPtr xmlBufferCreateStatic(void *mem, size_t size) {
    xmlBufferPtr buf = xmlBufferCreateSize(size);
    // The bytes are copied, so mem stays the caller's. The block holds size + 1 bytes, so this
    // append fits without growing.
    if (buf != nullptr && mem != nullptr && size != 0)
        Store::append(buf, static_cast<const xmlChar *>(mem), size);
    return buf;
}

void xmlBufferFree(xmlBufferPtr buf) {
    if (buf == nullptr) return;
    // Must precede freeing the record, whose scheme, base and content locate the block.
    Store::freeStorage(buf);
    xmlFree(buf);
}

// The record itself survives, empty, and still needs xmlBufferFree; a later append allocates a new
// block.
xmlChar *xmlBufferDetach(xmlBufferPtr buf) {
    if (buf == nullptr) return nullptr;
    return Store::detach(buf);
}

void xmlBufferEmpty(xmlBufferPtr buf) {
    if (buf == nullptr || buf->content == nullptr) return;
    Store::empty(buf);
}

int xmlBufferShrink(xmlBufferPtr buf, unsigned int len) {
    // Establishes the precondition of shrink, which must not drop more than use.
    if (buf == nullptr || len > buf->use) return -1;
    if (len == 0) return 0;
    Store::shrink(buf, len);
    return len > INT_MAX ? INT_MAX : static_cast<int>(len);
}

// Returns 0 when len already fits, -1 on failure, else the free bytes without the NUL. With use
// 10, size 20 and len 15, the size doubles to 40 and the result is 29.
int xmlBufferGrow(xmlBufferPtr buf, unsigned int len) {
    if (buf == nullptr) return -1;
    switch (Store::grow(buf, len)) {
    case Store::Grow::Fits: return 0;
    case Store::Grow::Failed: return -1;
    case Store::Grow::Grown: break;
    }
    unsigned int free = buf->size - buf->use - 1;
    return free > INT_MAX ? INT_MAX : static_cast<int>(free);
}

// Never lowers the capacity: a size below the current one succeeds with nothing changed.
int xmlBufferResize(xmlBufferPtr buf, unsigned int size) {
    if (buf == nullptr) return 0;
    return Store::resize(buf, size) ? 1 : 0;
}

int xmlBufferAdd(xmlBufferPtr buf, const xmlChar *str, int len) {
    if (buf == nullptr || str == nullptr) return -1;
    std::ptrdiff_t n = argumentLength(str, len);
    if (n < 0) return -1;
    if (n == 0) return 0;
    return Store::append(buf, str, static_cast<size_t>(n));
}

int xmlBufferAddHead(xmlBufferPtr buf, const xmlChar *str, int len) {
    if (buf == nullptr || str == nullptr) return -1;
    std::ptrdiff_t sn = argumentLength(str, len);
    // An empty string with len -1 is refused here, while an explicit len of 0 succeeds;
    // xmlBufferAdd returns 0 for both.
    if (sn < 0 || (len == -1 && sn == 0)) return -1;
    if (sn == 0) return 0;
    auto n = static_cast<size_t>(sn);
    if (Store::hasHead(buf) && Store::headLength(buf) > n) {
        // Room in front: step back into the consumed head.
        buf->content -= n;
        std::memmove(buf->content, str, n);
        // The end of the block stays put, so use and size grow together and the old NUL remains
        // valid. With a head of 8 and n = 3, content moves back to base + 5.
        buf->use += static_cast<unsigned int>(n);
        buf->size += static_cast<unsigned int>(n);
        return 0;
    }
    // The source may be the buffer's own bytes, which move up by n below.
    std::ptrdiff_t self = ostrel2::offsetInside(str, buf->content, buf->use);
    // Equality also grows, because the NUL needs a byte of its own.
    if (n >= Store::room(buf)) {
        if (n >= UINT_MAX - static_cast<size_t>(buf->use)) {
            memoryError(kPastUintMax);
            return -1;
        }
        // resize has reported its failure already.
        if (!Store::resize(buf, buf->use + n + 1)) return XML_ERR_NO_MEMORY;
    }
    std::memmove(buf->content + n, buf->content, buf->use);
    // For content "abcd" with str at offset 1 and n = 2, the source "bc" now starts at 2 + 1 = 3,
    // and the result is "bcabcd". Using the offset also covers a block moved by resize.
    if (self >= 0) str = buf->content + n + self;
    std::memmove(buf->content, str, n);
    buf->use += static_cast<unsigned int>(n);
    // The move above carried only the use bytes, not the NUL.
    buf->content[buf->use] = 0;
    return 0;
}

int xmlBufferCat(xmlBufferPtr buf, const xmlChar *str) {
    if (buf == nullptr || str == nullptr) return -1;
    return xmlBufferAdd(buf, str, -1);
}

int xmlBufferCCat(xmlBufferPtr buf, const char *str) {
    return xmlBufferCat(buf, reinterpret_cast<const xmlChar *>(str));
}

// Returns nothing, so a failed append shows only in the error report.
void xmlBufferWriteCHAR(xmlBufferPtr buf, const xmlChar *string) {
    if (buf == nullptr || string == nullptr) return;
    xmlBufferCat(buf, string);
}

void xmlBufferWriteChar(xmlBufferPtr buf, const char *string) {
    if (buf == nullptr || string == nullptr) return;
    xmlBufferCCat(buf, string);
}

// A NULL string is written as an empty pair of double quotes.
void xmlBufferWriteQuotedString(xmlBufferPtr buf, const xmlChar *string) {
    if (buf == nullptr) return;
    ostrel2::writeQuotedLiteral(string, [buf](const char *bytes, size_t n) {
        // append returns 0 on success; the comparison turns that into the true that lets the
        // writer continue.
        return Store::append(buf, reinterpret_cast<const xmlChar *>(bytes), n) == 0;
    });
}

// The pointer refers to the buffer's own storage, so a call that grows, shrinks or frees the
// buffer can invalidate it.
const xmlChar *xmlBufferContent(const xmlBuffer *buf) {
    return buf != nullptr ? buf->content : nullptr;
}

int xmlBufferLength(const xmlBuffer *buf) {
    if (buf == nullptr) return 0;
    return buf->use > INT_MAX ? INT_MAX : static_cast<int>(buf->use);
}

int xmlBufferDump(FILE *file, xmlBufferPtr buf) {
    if (buf == nullptr || buf->content == nullptr) return 0;
    if (file == nullptr) file = stdout;
    // Writes by length, so embedded NULs are included; a short write shows as a smaller result.
    size_t written = std::fwrite(buf->content, 1, buf->use, file);
    return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

void xmlBufferSetAllocationScheme(xmlBufferPtr buf, xmlBufferAllocationScheme scheme) {
    // An IO buffer keeps its scheme: otherwise hasHead would turn false and freeStorage would free
    // content instead of base, the real start of the block.
    if (buf == nullptr || buf->scheme == XML_BUFFER_ALLOC_IO) return;
    if (isSettableScheme(scheme)) buf->scheme = scheme;
}

}  // extern "C"
