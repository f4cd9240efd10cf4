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
#include <ostrel2/parser.h>

#include "core/error_internal.h"

namespace {

constexpr size_t kCompatMax = INT_MAX;
// Largest use + 1 (content plus its NUL) a bounded buffer may reach.
constexpr size_t kBoundedMax = ostrel2::kBoundedBufferLimit - 1;

constexpr const char kCreating[] = "creating buffer";
constexpr const char kGrowing[] = "growing buffer";
constexpr const char kPastSizeMax[] = "growing buffer past SIZE_MAX";
constexpr const char kTooLong[] = "buffer error: text too long\n";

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

// Code that wrote a mirror through the older layout wins, as long as the
// mirror is not saturated.
void reconcile(xmlBuf *buf) {
    if (buf->size != buf->compatSize && buf->compatSize < kCompatMax)
        buf->size = buf->compatSize;
    if (buf->use != buf->compatUse && buf->compatUse < kCompatMax)
        buf->use = buf->compatUse;
}

void storeMirrors(xmlBuf *buf) {
    buf->compatSize = static_cast<unsigned int>(buf->size < kCompatMax ? buf->size : kCompatMax);
    buf->compatUse = static_cast<unsigned int>(buf->use < kCompatMax ? buf->use : kCompatMax);
}

// Reconciles and tells whether the buffer may be used at all.
bool usable(xmlBuf *buf) {
    if (buf == nullptr) return false;
    reconcile(buf);
    return buf->error == 0;
}

bool hasHead(const xmlBuf *buf) {
    return buf->scheme == XML_BUFFER_ALLOC_IO && buf->base != nullptr;
}

size_t headLength(const xmlBuf *buf) {
    return hasHead(buf) ? static_cast<size_t>(buf->content - buf->base) : 0;
}

// Bytes after the content, the NUL's byte included.
size_t room(const xmlBuf *buf) {
    return buf->size > buf->use ? buf->size - buf->use : 0;
}

int clampInt(size_t n) {
    return n > kCompatMax ? INT_MAX : static_cast<int>(n);
}

xmlChar *allocBytes(size_t n) {
    return static_cast<xmlChar *>(xmlMallocAtomic(n));
}

xmlChar *reallocBytes(xmlChar *p, size_t n) {
    if (p == nullptr) return allocBytes(n);
    return static_cast<xmlChar *>(xmlRealloc(p, n));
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

// Reallocates the storage so that newSize bytes are available from content,
// keeping a consumed head in place. Reports "growing buffer" on failure.
bool reallocStorage(xmlBuf *buf, size_t newSize) {
    if (hasHead(buf)) {
        size_t start = headLength(buf);
        if (newSize > SIZE_MAX - start) {
            memoryError(buf, kGrowing);
            return false;
        }
        xmlChar *block = reallocBytes(buf->base, start + newSize);
        if (block == nullptr) {
            memoryError(buf, kGrowing);
            return false;
        }
        buf->base = block;
        buf->content = block + start;
        return true;
    }
    bool fresh = buf->content == nullptr;
    xmlChar *block = reallocBytes(buf->content, newSize);
    if (block == nullptr) {
        memoryError(buf, kGrowing);
        return false;
    }
    if (fresh) {
        buf->use = 0;
        block[0] = 0;
    }
    buf->content = block;
    return true;
}

// The doubling rule: from the current size (or request + 10 when there is
// none yet), doubled until it holds the request.
bool doubledSize(xmlBuf *buf, size_t request, size_t *out) {
    if (buf->size == 0) {
        if (request > SIZE_MAX - 10) {
            memoryError(buf, kGrowing);
            return false;
        }
        *out = request + 10;
        return true;
    }
    size_t n = buf->size;
    while (request > n) {
        if (n > kCompatMax) {
            memoryError(buf, kGrowing);
            return false;
        }
        n *= 2;
    }
    *out = n;
    return true;
}

bool targetSize(xmlBuf *buf, size_t request, size_t *out) {
    switch (buf->scheme) {
    case XML_BUFFER_ALLOC_DOUBLEIT:
    case XML_BUFFER_ALLOC_IO:
        return doubledSize(buf, request, out);
    case XML_BUFFER_ALLOC_HYBRID:
        if (buf->use < ostrel2::kHybridThreshold) {
            *out = request;
            return true;
        }
        return doubledSize(buf, request, out);
    default:
        if (request > SIZE_MAX - 10) {
            memoryError(buf, kGrowing);
            return false;
        }
        *out = request + 10;
        return true;
    }
}

// The append path's sizing. Precondition: the buffer is usable.
bool resizeTo(xmlBuf *buf, size_t request) {
    if (buf->scheme == XML_BUFFER_ALLOC_BOUNDED && request > kBoundedMax) {
        memoryError(buf, kTooLong);
        return false;
    }
    // A zero request is met by any buffer (and must not allocate 0 bytes).
    if (request < buf->size || request == 0) return true;
    size_t newSize = 0;
    if (!targetSize(buf, request, &newSize)) return false;

    if (hasHead(buf) && newSize < headLength(buf)) {
        // The consumed head alone is larger than what is needed: reuse it.
        std::memmove(buf->base, buf->content, buf->use);
        buf->content = buf->base;
        buf->content[buf->use] = 0;
    } else if (hasHead(buf) || buf->content == nullptr ||
               buf->size - buf->use <= ostrel2::kFreshBlockSlack) {
        if (!reallocStorage(buf, newSize)) return false;
    } else {
        // Many spare bytes: copying only the used part beats a reallocation.
        xmlChar *block = allocBytes(newSize);
        if (block == nullptr) {
            memoryError(buf, kGrowing);
            return false;
        }
        std::memcpy(block, buf->content, buf->use);
        block[buf->use] = 0;
        xmlFree(buf->content);
        buf->content = block;
    }
    buf->size = newSize;
    storeMirrors(buf);
    return true;
}

// The input layer's growth. Precondition: the buffer is usable, len > 0.
int growBy(xmlBuf *buf, size_t len) {
    if (len < room(buf)) return clampInt(buf->size - buf->use - 1);
    if (len >= SIZE_MAX - buf->use) {
        memoryError(buf, kPastSizeMax);
        return -1;
    }
    size_t newSize;
    if (len < buf->size)
        newSize = buf->size > kCompatMax ? SIZE_MAX : buf->size * 2;
    else
        newSize = buf->use + len > SIZE_MAX - 100 ? SIZE_MAX : buf->use + len + 100;
    if (buf->scheme == XML_BUFFER_ALLOC_BOUNDED) {
        if (buf->use + len + 1 > kBoundedMax || buf->size > kBoundedMax) {
            memoryError(buf, kTooLong);
            return -1;
        }
        if (newSize > ostrel2::kBoundedBufferLimit) newSize = ostrel2::kBoundedBufferLimit;
    }
    if (!reallocStorage(buf, newSize)) return -1;
    buf->size = newSize;
    storeMirrors(buf);
    return clampInt(buf->size - buf->use - 1);
}

// Appends len bytes. Precondition: the buffer is usable, len > 0.
int appendBytes(xmlBuf *buf, const xmlChar *str, size_t len) {
    bool fits = len < room(buf);
    if (!fits && len >= SIZE_MAX - buf->use) {
        memoryError(buf, kPastSizeMax);
        return -1;
    }
    // Checked even when the bytes fit, so that no content reaches the bound.
    if (buf->scheme == XML_BUFFER_ALLOC_BOUNDED && buf->use + len + 1 > kBoundedMax) {
        memoryError(buf, kTooLong);
        return -1;
    }
    if (!fits) {
        std::ptrdiff_t self = ostrel2::offsetInside(str, buf->content, buf->use);
        if (!resizeTo(buf, buf->use + len + 1)) {
            memoryError(buf, kGrowing);
            return XML_ERR_NO_MEMORY;
        }
        if (self >= 0) str = buf->content + self;
    }
    std::memmove(buf->content + buf->use, str, len);
    buf->use += len;
    buf->content[buf->use] = 0;
    storeMirrors(buf);
    return 0;
}

}  // namespace

extern "C" {

xmlBufPtr xmlBufCreate(void) {
    xmlBuf *buf = newRecord();
    if (buf == nullptr) return nullptr;
    int wanted = *__xmlDefaultBufferSize();
    // The NUL needs a byte even when the default was set to nothing.
    buf->size = wanted > 0 ? static_cast<size_t>(wanted) : 1;
    storeMirrors(buf);
    buf->content = allocBytes(buf->size);
    if (buf->content == nullptr) {
        memoryError(nullptr, kCreating);
        xmlFree(buf);
        return nullptr;
    }
    buf->content[0] = 0;
    return buf;
}

xmlBufPtr xmlBufCreateSize(size_t size) {
    if (size == SIZE_MAX) return nullptr;
    xmlBuf *buf = newRecord();
    if (buf == nullptr) return nullptr;
    buf->size = size != 0 ? size + 1 : 0;
    storeMirrors(buf);
    if (buf->size != 0) {
        buf->content = allocBytes(buf->size);
        if (buf->content == nullptr) {
            memoryError(nullptr, kCreating);
            xmlFree(buf);
            return nullptr;
        }
        buf->content[0] = 0;
    }
    return buf;
}

void xmlBufFree(xmlBufPtr buf) {
    if (buf == nullptr) return;
    if (hasHead(buf))
        xmlFree(buf->base);
    else if (buf->content != nullptr)
        xmlFree(buf->content);
    xmlFree(buf);
}

xmlChar *xmlBufDetach(xmlBufPtr buf) {
    if (buf == nullptr || buf->buffer != nullptr || !usable(buf)) return nullptr;
    xmlChar *ret = buf->content;
    // The caller frees what it gets: hand over the start of the block.
    if (hasHead(buf)) {
        if (ret != nullptr) std::memmove(buf->base, ret, buf->use + 1);
        ret = buf->base;
        buf->base = nullptr;
    }
    buf->content = nullptr;
    buf->size = 0;
    buf->use = 0;
    storeMirrors(buf);
    return ret;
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
    buf->use = 0;
    if (hasHead(buf)) {
        buf->size += headLength(buf);
        buf->content = buf->base;
    }
    buf->content[0] = 0;
    storeMirrors(buf);
}

size_t xmlBufShrink(xmlBufPtr buf, size_t len) {
    if (!usable(buf) || len == 0 || len > buf->use) return 0;
    buf->use -= len;
    if (hasHead(buf)) {
        // Dropping the head costs nothing until it outgrows what follows it.
        buf->content += len;
        buf->size -= len;
        size_t start = headLength(buf);
        if (start >= buf->size) {
            std::memmove(buf->base, buf->content, buf->use);
            buf->content = buf->base;
            buf->content[buf->use] = 0;
            buf->size += start;
        }
    } else {
        std::memmove(buf->content, buf->content + len, buf->use);
        buf->content[buf->use] = 0;
    }
    storeMirrors(buf);
    return len;
}

int xmlBufGrow(xmlBufPtr buf, int len) {
    if (!usable(buf) || len < 0) return -1;
    if (len == 0) return 0;
    int ret = growBy(buf, static_cast<size_t>(len));
    return buf->error != 0 ? -1 : ret;
}

int xmlBufResize(xmlBufPtr buf, size_t size) {
    if (!usable(buf)) return 0;
    return resizeTo(buf, size) ? 1 : 0;
}

int xmlBufAddLen(xmlBufPtr buf, size_t len) {
    if (!usable(buf) || len >= room(buf)) return -1;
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
    return appendBytes(buf, str, n);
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
        if (buf->error == 0) appendBytes(buf, reinterpret_cast<const xmlChar *>(bytes), n);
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
        ret = appendBytes(buf, buffer->content, buffer->use);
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
    return 0;
}

}  // extern "C"
