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

bool isSettableScheme(xmlBufferAllocationScheme scheme) {
    return scheme == XML_BUFFER_ALLOC_DOUBLEIT || scheme == XML_BUFFER_ALLOC_EXACT ||
           scheme == XML_BUFFER_ALLOC_HYBRID;
}

bool hasHead(const xmlBuffer *buf) {
    return buf->scheme == XML_BUFFER_ALLOC_IO && buf->base != nullptr;
}

size_t headLength(const xmlBuffer *buf) {
    return hasHead(buf) ? static_cast<size_t>(buf->content - buf->base) : 0;
}

// Bytes after the content, the NUL's byte included.
unsigned int room(const xmlBuffer *buf) {
    return buf->size > buf->use ? buf->size - buf->use : 0;
}

xmlChar *allocBytes(size_t n) {
    return static_cast<xmlChar *>(xmlMallocAtomic(n));
}

xmlChar *reallocBytes(xmlChar *p, size_t n) {
    if (p == nullptr) return allocBytes(n);
    return static_cast<xmlChar *>(xmlRealloc(p, n));
}

// Reallocates so that newSize bytes are available from content, keeping a
// consumed head in place. On failure the buffer is unchanged.
bool reallocStorage(xmlBuffer *buf, size_t newSize) {
    if (hasHead(buf)) {
        size_t start = headLength(buf);
        xmlChar *block = reallocBytes(buf->base, start + newSize);
        if (block == nullptr) return false;
        buf->base = block;
        buf->content = block + start;
        return true;
    }
    bool fresh = buf->content == nullptr;
    xmlChar *block = reallocBytes(buf->content, newSize);
    if (block == nullptr) return false;
    if (fresh) {
        buf->use = 0;
        block[0] = 0;
    }
    buf->content = block;
    return true;
}

// The doubling rule: from the current size (or request + 10 when there is
// no space yet), doubled until it holds the request.
bool doubledSize(const xmlBuffer *buf, size_t request, size_t *out) {
    if (buf->size == 0) {
        *out = request + 10;
        return true;
    }
    size_t n = buf->size;
    while (request > n) {
        if (n > UINT_MAX / 2) return false;
        n *= 2;
    }
    *out = n;
    return true;
}

bool targetSize(const xmlBuffer *buf, size_t request, size_t *out) {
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
        *out = request + 10;
        return true;
    }
}

// Bytes of str to add for a len argument; -1 when len is invalid.
std::ptrdiff_t argumentLength(const xmlChar *str, int len) {
    if (len < -1) return -1;
    if (len == -1) {
        size_t n = std::strlen(reinterpret_cast<const char *>(str));
        return n > PTRDIFF_MAX ? -1 : static_cast<std::ptrdiff_t>(n);
    }
    return len;
}

// Appends n > 0 bytes; 0, or 2 when the buffer cannot grow.
int appendBytes(xmlBuffer *buf, const xmlChar *str, size_t n) {
    if (n >= room(buf)) {
        if (n >= UINT_MAX - static_cast<size_t>(buf->use)) {
            memoryError(kPastUintMax);
            return XML_ERR_NO_MEMORY;
        }
        // The source may be the buffer's own bytes, which may move.
        std::ptrdiff_t self = ostrel2::offsetInside(str, buf->content, buf->use);
        if (!xmlBufferResize(buf, static_cast<unsigned int>(buf->use + n + 1))) {
            memoryError(kGrowing);
            return XML_ERR_NO_MEMORY;
        }
        if (self >= 0) str = buf->content + self;
    }
    std::memmove(buf->content + buf->use, str, n);
    buf->use += static_cast<unsigned int>(n);
    buf->content[buf->use] = 0;
    return 0;
}

}  // namespace

extern "C" {

void xmlSetBufferAllocationScheme(xmlBufferAllocationScheme scheme) {
    if (isSettableScheme(scheme)) *__xmlBufferAllocScheme() = scheme;
}

xmlBufferAllocationScheme xmlGetBufferAllocationScheme(void) {
    return *__xmlBufferAllocScheme();
}

xmlBufferPtr xmlBufferCreate(void) {
    auto *buf = static_cast<xmlBuffer *>(xmlMalloc(sizeof(xmlBuffer)));
    if (buf == nullptr) {
        memoryError(kCreating);
        return nullptr;
    }
    int wanted = *__xmlDefaultBufferSize();
    // The NUL needs a byte even when the default was set to nothing.
    buf->size = wanted > 0 ? static_cast<unsigned int>(wanted) : 1;
    buf->use = 0;
    buf->scheme = *__xmlBufferAllocScheme();
    buf->base = nullptr;
    buf->content = allocBytes(buf->size);
    if (buf->content == nullptr) {
        memoryError(kCreating);
        xmlFree(buf);
        return nullptr;
    }
    buf->content[0] = 0;
    return buf;
}

xmlBufferPtr xmlBufferCreateSize(size_t size) {
    // size + 1 must fit the 32-bit size field.
    if (size >= UINT_MAX) return nullptr;
    auto *buf = static_cast<xmlBuffer *>(xmlMalloc(sizeof(xmlBuffer)));
    if (buf == nullptr) {
        memoryError(kCreating);
        return nullptr;
    }
    buf->use = 0;
    buf->scheme = *__xmlBufferAllocScheme();
    buf->base = nullptr;
    buf->size = size != 0 ? static_cast<unsigned int>(size + 1) : 0;
    buf->content = nullptr;
    if (buf->size != 0) {
        buf->content = allocBytes(buf->size);
        if (buf->content == nullptr) {
            memoryError(kCreating);
            xmlFree(buf);
            return nullptr;
        }
        buf->content[0] = 0;
    }
    return buf;
}

xmlBufferPtr xmlBufferCreateStatic(void *mem, size_t size) {
    xmlBufferPtr buf = xmlBufferCreateSize(size);
    if (buf != nullptr && mem != nullptr && size != 0)
        appendBytes(buf, static_cast<const xmlChar *>(mem), size);
    return buf;
}

void xmlBufferFree(xmlBufferPtr buf) {
    if (buf == nullptr) return;
    if (hasHead(buf))
        xmlFree(buf->base);
    else if (buf->content != nullptr)
        xmlFree(buf->content);
    xmlFree(buf);
}

xmlChar *xmlBufferDetach(xmlBufferPtr buf) {
    if (buf == nullptr) return nullptr;
    xmlChar *ret = buf->content;
    // The caller frees what it gets: hand over the start of the block.
    if (hasHead(buf)) {
        if (ret != nullptr) std::memmove(buf->base, ret, static_cast<size_t>(buf->use) + 1);
        ret = buf->base;
        buf->base = nullptr;
    }
    buf->content = nullptr;
    buf->size = 0;
    buf->use = 0;
    return ret;
}

void xmlBufferEmpty(xmlBufferPtr buf) {
    if (buf == nullptr || buf->content == nullptr) return;
    buf->use = 0;
    if (hasHead(buf)) {
        buf->size += static_cast<unsigned int>(headLength(buf));
        buf->content = buf->base;
    }
    buf->content[0] = 0;
}

int xmlBufferShrink(xmlBufferPtr buf, unsigned int len) {
    if (buf == nullptr || len > buf->use) return -1;
    if (len == 0) return 0;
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
            buf->size += static_cast<unsigned int>(start);
        }
    } else {
        std::memmove(buf->content, buf->content + len, buf->use);
        buf->content[buf->use] = 0;
    }
    return len > INT_MAX ? INT_MAX : static_cast<int>(len);
}

int xmlBufferGrow(xmlBufferPtr buf, unsigned int len) {
    if (buf == nullptr) return -1;
    if (len < room(buf)) return 0;
    if (len >= UINT_MAX - buf->use) {
        memoryError(kPastUintMax);
        return -1;
    }
    size_t newSize;
    if (len < buf->size)
        newSize = buf->size > UINT_MAX / 2 ? UINT_MAX : static_cast<size_t>(buf->size) * 2;
    else
        newSize = static_cast<size_t>(buf->use) + len + 100;
    if (newSize > UINT_MAX) newSize = UINT_MAX;
    if (!reallocStorage(buf, newSize)) {
        memoryError(kGrowing);
        return -1;
    }
    buf->size = static_cast<unsigned int>(newSize);
    unsigned int free = buf->size - buf->use - 1;
    return free > INT_MAX ? INT_MAX : static_cast<int>(free);
}

int xmlBufferResize(xmlBufferPtr buf, unsigned int size) {
    if (buf == nullptr) return 0;
    // A zero request is met by any buffer (and must not allocate 0 bytes).
    if (size < buf->size || size == 0) return 1;
    if (size > UINT_MAX - 10) {
        memoryError(kPastUintMax);
        return 0;
    }
    size_t newSize = 0;
    if (!targetSize(buf, size, &newSize)) {
        memoryError(kGrowing);
        return 0;
    }
    if (hasHead(buf) && headLength(buf) > newSize) {
        // The consumed head alone is larger than what is needed: reuse it.
        std::memmove(buf->base, buf->content, buf->use);
        buf->content = buf->base;
        buf->content[buf->use] = 0;
    } else if (hasHead(buf) || buf->content == nullptr ||
               buf->size - buf->use <= ostrel2::kFreshBlockSlack) {
        if (!reallocStorage(buf, newSize)) {
            memoryError(kGrowing);
            return 0;
        }
    } else {
        // Many spare bytes: copying only the used part beats a reallocation.
        xmlChar *block = allocBytes(newSize);
        if (block == nullptr) {
            memoryError(kGrowing);
            return 0;
        }
        std::memcpy(block, buf->content, static_cast<size_t>(buf->use) + 1);
        xmlFree(buf->content);
        buf->content = block;
    }
    buf->size = static_cast<unsigned int>(newSize);
    return 1;
}

int xmlBufferAdd(xmlBufferPtr buf, const xmlChar *str, int len) {
    if (buf == nullptr || str == nullptr) return -1;
    std::ptrdiff_t n = argumentLength(str, len);
    if (n < 0) return -1;
    if (n == 0) return 0;
    return appendBytes(buf, str, static_cast<size_t>(n));
}

int xmlBufferAddHead(xmlBufferPtr buf, const xmlChar *str, int len) {
    if (buf == nullptr || str == nullptr) return -1;
    std::ptrdiff_t sn = argumentLength(str, len);
    if (sn < 0 || (len == -1 && sn == 0)) return -1;
    if (sn == 0) return 0;
    auto n = static_cast<size_t>(sn);
    if (hasHead(buf) && headLength(buf) > n) {
        // Room in front: step back into the consumed head.
        buf->content -= n;
        std::memmove(buf->content, str, n);
        buf->use += static_cast<unsigned int>(n);
        buf->size += static_cast<unsigned int>(n);
        return 0;
    }
    // The source may be the buffer's own bytes, which move up by n below.
    std::ptrdiff_t self = ostrel2::offsetInside(str, buf->content, buf->use);
    if (n >= room(buf)) {
        if (n >= UINT_MAX - static_cast<size_t>(buf->use)) {
            memoryError(kPastUintMax);
            return -1;
        }
        if (!xmlBufferResize(buf, static_cast<unsigned int>(buf->use + n + 1))) {
            memoryError(kGrowing);
            return XML_ERR_NO_MEMORY;
        }
    }
    std::memmove(buf->content + n, buf->content, buf->use);
    if (self >= 0) str = buf->content + n + self;
    std::memmove(buf->content, str, n);
    buf->use += static_cast<unsigned int>(n);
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

void xmlBufferWriteCHAR(xmlBufferPtr buf, const xmlChar *string) {
    if (buf == nullptr || string == nullptr) return;
    xmlBufferCat(buf, string);
}

void xmlBufferWriteChar(xmlBufferPtr buf, const char *string) {
    if (buf == nullptr || string == nullptr) return;
    xmlBufferCCat(buf, string);
}

void xmlBufferWriteQuotedString(xmlBufferPtr buf, const xmlChar *string) {
    if (buf == nullptr) return;
    ostrel2::writeQuotedLiteral(string, [buf](const char *bytes, size_t n) {
        appendBytes(buf, reinterpret_cast<const xmlChar *>(bytes), n);
    });
}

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
    size_t written = std::fwrite(buf->content, 1, buf->use, file);
    return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

void xmlBufferSetAllocationScheme(xmlBufferPtr buf, xmlBufferAllocationScheme scheme) {
    if (buf == nullptr || buf->scheme == XML_BUFFER_ALLOC_IO) return;
    if (isSettableScheme(scheme)) buf->scheme = scheme;
}

}  // extern "C"
