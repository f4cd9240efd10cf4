// The growable byte buffer used inside the library.
//
// Failures are sticky: the first one is recorded in the buffer and every
// later change is refused, so a chain of appends is checked once at the end.
#include "core/buf_internal.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>  // the xmlParserInput record the input helpers re-aim

#include "core/assert_internal.h"
#include "core/error_internal.h"

namespace {

constexpr size_t kCompatMax = ostrel2::kCompatLimit;

constexpr const char kCreating[] = "creating buffer";
constexpr const char kGrowing[] = "growing buffer";
constexpr const char kPastSizeMax[] = "growing buffer past SIZE_MAX";
constexpr const char kTooLong[] = "buffer error: text too long\n";

// Allocation failures are reported in the buffer domain and remembered by
// the buffer (the first one only).
void memoryError(xmlBuf *buf, const char *what) {
    ostrel2::errMemory(XML_FROM_BUFFER, what);
    if (buf != nullptr && buf->error == 0) buf->error = XML_ERR_NO_MEMORY;
}

// Size overflows are reported without a message format: the text travels as
// the first string only.
void overflowError(xmlBuf *buf, const char *what) {
    __xmlSimpleError(XML_FROM_BUFFER, XML_BUF_OVERFLOW, nullptr, nullptr, what);
    if (buf != nullptr && buf->error == 0) buf->error = XML_BUF_OVERFLOW;
}

void storeMirrors(xmlBuf *buf) {
    buf->compatSize = static_cast<unsigned int>(buf->size < kCompatMax ? buf->size : kCompatMax);
    buf->compatUse = static_cast<unsigned int>(buf->use < kCompatMax ? buf->use : kCompatMax);
}

struct BufTraits {
    using Size = size_t;
    static constexpr size_t kSizeMax = SIZE_MAX;
    static constexpr size_t kMaxRequest = SIZE_MAX - 10;
    static constexpr ostrel2::BufFailure kOversizeRequest = ostrel2::BufFailure::Growing;
    static constexpr int kPastLimitResult = -1;
    static constexpr bool kBounded = true;

    static void fail(xmlBuf *buf, ostrel2::BufFailure why) {
        switch (why) {
        case ostrel2::BufFailure::Growing: memoryError(buf, kGrowing); break;
        case ostrel2::BufFailure::PastLimit: memoryError(buf, kPastSizeMax); break;
        case ostrel2::BufFailure::TooLong: memoryError(buf, kTooLong); break;
        }
    }
    static void stored(xmlBuf *buf) { storeMirrors(buf); }
};

using Store = ostrel2::ByteStore<xmlBuf, BufTraits>;

// Code that wrote a mirror through the older layout wins, as long as the
// mirror is not saturated.
void reconcile(xmlBuf *buf) {
    if (buf->size != buf->compatSize && buf->compatSize < kCompatMax)
        buf->size = buf->compatSize;
    if (buf->use != buf->compatUse && buf->compatUse < kCompatMax)
        buf->use = buf->compatUse;
}

// Reconciles and tells whether the buffer may be used at all.
bool usable(xmlBuf *buf) {
    if (buf == nullptr) return false;
    reconcile(buf);
    return buf->error == 0;
}

int clampInt(size_t n) {
    return n > kCompatMax ? INT_MAX : static_cast<int>(n);
}

xmlBuf *newRecord() {
    auto *buf = static_cast<xmlBuf *>(xmlMalloc(sizeof(xmlBuf)));
    if (buf == nullptr) {
        memoryError(nullptr, kCreating);
        return nullptr;
    }
    std::memset(buf, 0, sizeof(*buf));
    buf->scheme = *__xmlBufferAllocScheme();
    return buf;
}

// A new buffer with a first block of `size` bytes (none for 0).
xmlBuf *newBuffer(size_t size) {
    xmlBuf *buf = newRecord();
    if (buf == nullptr) return nullptr;
    if (!Store::createContent(buf, size)) {
        memoryError(nullptr, kCreating);
        xmlFree(buf);
        return nullptr;
    }
    return buf;
}

}  // namespace

extern "C" {

xmlBufPtr xmlBufCreate(void) {
    int wanted = *__xmlDefaultBufferSize();
    // The NUL needs a byte even when the default was set to nothing.
    return newBuffer(wanted > 0 ? static_cast<size_t>(wanted) : 1);
}

xmlBufPtr xmlBufCreateSize(size_t size) {
    if (size == SIZE_MAX) return nullptr;
    return newBuffer(size != 0 ? size + 1 : 0);
}

void xmlBufFree(xmlBufPtr buf) {
    if (buf == nullptr) return;
    Store::freeStorage(buf);
    xmlFree(buf);
}

xmlChar *xmlBufDetach(xmlBufPtr buf) {
    if (buf == nullptr || buf->buffer != nullptr || !usable(buf)) return nullptr;
    return Store::detach(buf);
}

xmlChar *xmlBufContent(const xmlBuf *buf) {
    if (buf == nullptr || buf->error != 0) return nullptr;
    return buf->content;
}

xmlChar *xmlBufEnd(xmlBufPtr buf) {
    if (!usable(buf) || buf->content == nullptr) return nullptr;
    return buf->content + buf->use;
}

size_t xmlBufUse(const xmlBufPtr buf) {
    if (!usable(buf)) return 0;
    return buf->use;
}

size_t xmlBufLength(const xmlBufPtr buf) {
    return xmlBufUse(buf);
}

size_t xmlBufAvail(const xmlBufPtr buf) {
    if (!usable(buf)) return 0;
    return buf->use < buf->size ? buf->size - buf->use - 1 : 0;
}

int xmlBufIsEmpty(const xmlBufPtr buf) {
    if (!usable(buf)) return -1;
    return buf->use == 0 ? 1 : 0;
}

int xmlBufGetAllocationScheme(xmlBufPtr buf) {
    if (buf == nullptr) return -1;
    return buf->scheme;
}

int xmlBufSetAllocationScheme(xmlBufPtr buf, xmlBufferAllocationScheme scheme) {
    if (!usable(buf)) return -1;
    // Content may already start after a consumed head: never leave IO.
    if (buf->scheme == XML_BUFFER_ALLOC_IO) return -1;
    switch (scheme) {
    case XML_BUFFER_ALLOC_DOUBLEIT:
    case XML_BUFFER_ALLOC_EXACT:
    case XML_BUFFER_ALLOC_HYBRID:
    case XML_BUFFER_ALLOC_BOUNDED:
        buf->scheme = scheme;
        if (buf->buffer != nullptr) buf->buffer->scheme = scheme;
        return 0;
    case XML_BUFFER_ALLOC_IO:
        buf->scheme = XML_BUFFER_ALLOC_IO;
        buf->base = buf->content;
        return 0;
    default:
        return -1;
    }
}

void xmlBufEmpty(xmlBufPtr buf) {
    if (!usable(buf) || buf->content == nullptr) return;
    Store::empty(buf);
}

size_t xmlBufShrink(xmlBufPtr buf, size_t len) {
    if (!usable(buf) || len == 0 || len > buf->use) return 0;
    Store::shrink(buf, len);
    return len;
}

int xmlBufGrow(xmlBufPtr buf, int len) {
    if (!usable(buf) || len < 0) return -1;
    if (len == 0) return 0;
    if (Store::grow(buf, static_cast<size_t>(len)) == Store::Grow::Failed) return -1;
    return clampInt(buf->size - buf->use - 1);
}

int xmlBufResize(xmlBufPtr buf, size_t size) {
    if (!usable(buf)) return 0;
    return Store::resize(buf, size) ? 1 : 0;
}

int xmlBufAddLen(xmlBufPtr buf, size_t len) {
    if (!usable(buf) || len >= Store::room(buf)) return -1;
    buf->use += len;
    buf->content[buf->use] = 0;
    storeMirrors(buf);
    return 0;
}

int xmlBufAdd(xmlBufPtr buf, const xmlChar *str, int len) {
    if (str == nullptr || !usable(buf) || len < -1) return -1;
    if (len == 0) return 0;
    size_t n = len < 0 ? std::strlen(reinterpret_cast<const char *>(str))
                       : static_cast<size_t>(len);
    if (n == 0) return 0;
    return Store::append(buf, str, n);
}

int xmlBufCat(xmlBufPtr buf, const xmlChar *str) {
    if (str == nullptr || !usable(buf)) return -1;
    return xmlBufAdd(buf, str, -1);
}

int xmlBufCCat(xmlBufPtr buf, const char *str) {
    return xmlBufCat(buf, reinterpret_cast<const xmlChar *>(str));
}

int xmlBufWriteQuotedString(xmlBufPtr buf, const xmlChar *string) {
    if (!usable(buf)) return -1;
    // Failures stay in the buffer's error for the caller to test.
    ostrel2::writeQuotedLiteral(string, [buf](const char *bytes, size_t n) {
        return Store::append(buf, reinterpret_cast<const xmlChar *>(bytes), n) == 0;
    });
    return 0;
}

size_t xmlBufDump(FILE *file, xmlBufPtr buf) {
    if (!usable(buf) || buf->content == nullptr) return 0;
    if (file == nullptr) file = stdout;
    return std::fwrite(buf->content, 1, buf->use, file);
}

xmlBufPtr xmlBufFromBuffer(xmlBufferPtr buffer) {
    if (buffer == nullptr) return nullptr;
    auto *buf = static_cast<xmlBuf *>(xmlMalloc(sizeof(xmlBuf)));
    if (buf == nullptr) {
        memoryError(nullptr, kCreating);
        return nullptr;
    }
    std::memset(buf, 0, sizeof(*buf));
    buf->use = buffer->use;
    buf->size = buffer->size;
    storeMirrors(buf);
    buf->scheme = buffer->scheme;
    buf->content = buffer->content;
    buf->base = buffer->base;
    buf->buffer = buffer;
    return buf;
}

xmlBufferPtr xmlBufBackToBuffer(xmlBufPtr buf) {
    if (buf == nullptr) return nullptr;
    reconcile(buf);
    xmlBufferPtr ret = buf->buffer;
    if (ret == nullptr) {
        xmlBufFree(buf);
        return nullptr;
    }
    bool failed = buf->error != 0;
    if (buf->use > kCompatMax) {
        overflowError(buf, "Used size too big for xmlBuffer");
        ret->use = INT_MAX;
        ret->size = INT_MAX;
    } else if (buf->size > kCompatMax) {
        overflowError(buf, "Allocated size too big for xmlBuffer");
        ret->use = static_cast<unsigned int>(buf->use);
        ret->size = INT_MAX;
    } else {
        ret->use = static_cast<unsigned int>(buf->use);
        ret->size = static_cast<unsigned int>(buf->size);
    }
    // The storage goes back to its owner even after a failure: freeing it
    // here would leave the xmlBuffer pointing at released memory.
    ret->scheme = buf->scheme;
    ret->content = buf->content;
    ret->base = buf->base;
    xmlFree(buf);
    return failed ? nullptr : ret;
}

int xmlBufMergeBuffer(xmlBufPtr buf, xmlBufferPtr buffer) {
    int ret = 0;
    if (!usable(buf)) {
        xmlBufferFree(buffer);
        return -1;
    }
    if (buffer != nullptr && buffer->content != nullptr && buffer->use > 0)
        ret = Store::append(buf, buffer->content, buffer->use);
    xmlBufferFree(buffer);
    return ret;
}

int xmlBufResetInput(xmlBufPtr buf, xmlParserInputPtr input) {
    if (input == nullptr || !usable(buf)) return -1;
    input->base = input->cur = buf->content;
    input->end = buf->content + buf->use;
    return 0;
}

size_t xmlBufGetInputBase(xmlBufPtr buf, xmlParserInputPtr input) {
    if (input == nullptr || !usable(buf)) return 0;
    // Compared as addresses: an input aimed elsewhere gives a huge offset.
    auto offset = static_cast<size_t>(reinterpret_cast<std::uintptr_t>(input->base) -
                                      reinterpret_cast<std::uintptr_t>(buf->content));
    if (offset > buf->size) {
        overflowError(buf, "Input reference outside of the buffer");
        return 0;
    }
    return offset;
}

int xmlBufSetInputBaseCur(xmlBufPtr buf, xmlParserInputPtr input, size_t base, size_t cur) {
    if (input == nullptr) return -1;
    // Offsets past the content would aim the parser at foreign memory.
    if (!usable(buf) || base > buf->use || cur > buf->use - base) {
        // A parser reading this input sees an empty, terminated text.
        static const xmlChar empty[1] = {0};
        input->base = input->cur = input->end = empty;
        return -1;
    }
    input->base = buf->content + base;
    input->cur = input->base + cur;
    input->end = buf->content + buf->use;
    // The parser's cursor lies inside the content; its end is the NUL.
    OSTREL2_ASSERT(input->base <= input->cur && input->cur <= input->end);
    return 0;
}

}  // extern "C"
