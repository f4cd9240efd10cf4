// The allocator hooks and the debugging allocator.
#include "core/init_internal.h"
#include "core/memory_internal.h"
#include "core/threads_internal.h"

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char *defaultStrdup(const char *str) { return reinterpret_cast<char *>(xmlCharStrdup(str)); }

}  // namespace

xmlFreeFunc xmlFree = ::free;
xmlMallocFunc xmlMalloc = ::malloc;
xmlMallocFunc xmlMallocAtomic = ::malloc;
xmlReallocFunc xmlRealloc = ::realloc;
xmlStrdupFunc xmlMemStrdup = defaultStrdup;

int xmlMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc, xmlReallocFunc reallocFunc,
                xmlStrdupFunc strdupFunc) {
    if (freeFunc == nullptr || mallocFunc == nullptr || reallocFunc == nullptr ||
        strdupFunc == nullptr)
        return -1;
    xmlFree = freeFunc;
    xmlMalloc = mallocFunc;
    xmlMallocAtomic = mallocFunc;
    xmlRealloc = reallocFunc;
    xmlMemStrdup = strdupFunc;
    return 0;
}

int xmlMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc, xmlReallocFunc *reallocFunc,
              xmlStrdupFunc *strdupFunc) {
    if (freeFunc != nullptr) *freeFunc = xmlFree;
    if (mallocFunc != nullptr) *mallocFunc = xmlMalloc;
    if (reallocFunc != nullptr) *reallocFunc = xmlRealloc;
    if (strdupFunc != nullptr) *strdupFunc = xmlMemStrdup;
    return 0;
}

int xmlGcMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc, xmlMallocFunc mallocAtomicFunc,
                  xmlReallocFunc reallocFunc, xmlStrdupFunc strdupFunc) {
    if (freeFunc == nullptr || mallocFunc == nullptr || mallocAtomicFunc == nullptr ||
        reallocFunc == nullptr || strdupFunc == nullptr)
        return -1;
    xmlFree = freeFunc;
    xmlMalloc = mallocFunc;
    xmlMallocAtomic = mallocAtomicFunc;
    xmlRealloc = reallocFunc;
    xmlMemStrdup = strdupFunc;
    return 0;
}

int xmlGcMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc, xmlMallocFunc *mallocAtomicFunc,
                xmlReallocFunc *reallocFunc, xmlStrdupFunc *strdupFunc) {
    if (freeFunc != nullptr) *freeFunc = xmlFree;
    if (mallocFunc != nullptr) *mallocFunc = xmlMalloc;
    if (mallocAtomicFunc != nullptr) *mallocAtomicFunc = xmlMallocAtomic;
    if (reallocFunc != nullptr) *reallocFunc = xmlRealloc;
    if (strdupFunc != nullptr) *strdupFunc = xmlMemStrdup;
    return 0;
}

// ---------------------------------------------------------------------------
// Debugging allocator

using ostrel2::memory::BlockKind;
using ostrel2::memory::kFreedTag;
using ostrel2::memory::kHeaderSize;
using ostrel2::memory::kLiveTag;
using ostrel2::memory::headerOf;
using ostrel2::memory::MemHeader;

namespace {

void *userOf(MemHeader *header) { return reinterpret_cast<char *>(header) + kHeaderSize; }

// Counters guarded by the memory mutex. Bytes in use is also read without the
// mutex (xmlMemUsed), hence atomic; every change still happens under it.
struct MemStats {
    std::atomic<std::size_t> bytesInUse{0};
    std::size_t peak = 0;
    int blocks = 0;
    std::size_t lastBlock = 0;
};
MemStats stats;

// Set once, while the library initialises, from the environment.
unsigned int breakpointBlock = 0;
void *traceAddress = nullptr;

// Guards the counters. Statically initialised and never destroyed: blocks
// are still freed through the debugging allocator after xmlCleanupParser,
// and a destroyed mutex would silently stop locking.
xmlMutex memMutex = {PTHREAD_MUTEX_INITIALIZER};

using MemLock = ostrel2::threads::MutexGuard;

void initLibrary() { ostrel2::ensureInitialised(); }

// Reports go to the calling thread's generic handler, format and arguments
// passed through as they are.
template <typename... Args>
void report(const char *fmt, Args... args) {
    xmlGenericError(xmlGenericErrorContext, fmt, args...);
}

// Counts a new live block and gives it its number.
std::size_t countNewBlock(std::size_t size) {
    MemLock lock(&memMutex);
    std::size_t number = ++stats.lastBlock;
    ++stats.blocks;
    std::size_t used = stats.bytesInUse.load(std::memory_order_relaxed) + size;
    stats.bytesInUse.store(used, std::memory_order_relaxed);
    if (used > stats.peak) stats.peak = used;
    return number;
}

void *debugMalloc(std::size_t size, const char *file, int line, BlockKind kind, const char *who) {
    initLibrary();
    if (size > SIZE_MAX - kHeaderSize) {
        report("%s : Unsigned overflow\n", who);
        return nullptr;
    }
    auto *header = static_cast<MemHeader *>(std::malloc(kHeaderSize + size));
    if (header == nullptr) {
        report("%s : Out of free space\n", who);
        return nullptr;
    }
    header->tag = kLiveTag;
    header->size = size;
    header->kind = kind;
    header->file = file;
    header->line = static_cast<std::size_t>(line);
    header->number = countNewBlock(size);
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
    void *ret = userOf(header);
    if (ret == traceAddress) {
        report("%p : Malloc(%lu) Ok\n", traceAddress, static_cast<unsigned long>(size));
        xmlMallocBreakpoint();
    }
    return ret;
}

void reportTagError(MemHeader *header) {
    report("Memory tag error occurs :%p \n\t bye\n", static_cast<void *>(header));
}

}  // namespace

void *xmlMallocLoc(size_t size, const char *file, int line) {
    return debugMalloc(size, file, line, BlockKind::Malloc, "xmlMallocLoc");
}

void *xmlMallocAtomicLoc(size_t size, const char *file, int line) {
    return debugMalloc(size, file, line, BlockKind::MallocAtomic, "xmlMallocAtomicLoc");
}

void *xmlReallocLoc(void *ptr, size_t size, const char *file, int line) {
    if (ptr == nullptr) return xmlMallocLoc(size, file, line);
    initLibrary();
    MemHeader *header = headerOf(ptr);
    // The tag says whether the header is ours at all; only then is the rest
    // of it worth reading.
    if (header->tag != kLiveTag) {
        reportTagError(header);
        return nullptr;
    }
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
    if (size > SIZE_MAX - kHeaderSize) {
        report("xmlReallocLoc : Unsigned overflow\n");
        return nullptr;
    }
    std::size_t oldSize = header->size;
    header->tag = kFreedTag;
    auto *moved = static_cast<MemHeader *>(std::realloc(header, kHeaderSize + size));
    if (moved == nullptr) {
        // The old block is untouched and stays live: callers keep using it.
        header->tag = kLiveTag;
        return nullptr;
    }
    moved->tag = kLiveTag;
    moved->size = size;
    moved->kind = BlockKind::Realloc;
    moved->file = file;
    moved->line = static_cast<std::size_t>(line);
    {
        MemLock lock(&memMutex);
        std::size_t used = stats.bytesInUse.load(std::memory_order_relaxed) - oldSize + size;
        stats.bytesInUse.store(used, std::memory_order_relaxed);
        if (used > stats.peak) stats.peak = used;
    }
    if (ptr == traceAddress) {
        report("%p : Realloced(%lu -> %lu) Ok\n", traceAddress, static_cast<unsigned long>(oldSize),
               static_cast<unsigned long>(size));
        xmlMallocBreakpoint();
    }
    return userOf(moved);
}

void xmlMemFree(void *ptr) {
    if (ptr == nullptr) return;
    // What a pointer read out of a freed (0xFF-filled) area looks like.
    if (ptr == reinterpret_cast<void *>(UINTPTR_MAX)) {
        report("trying to free pointer from freed area\n");
        report("xmlMemFree(%p) error\n", ptr);
        xmlMallocBreakpoint();
        return;
    }
    if (ptr == traceAddress) {
        report("%p : Freed()\n", ptr);
        xmlMallocBreakpoint();
    }
    MemHeader *header = headerOf(ptr);
    if (header->tag != kLiveTag) {
        reportTagError(header);
        report("xmlMemFree(%p) error\n", ptr);
        xmlMallocBreakpoint();
        return;
    }
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
    header->tag = kFreedTag;
    std::size_t size = header->size;
    std::memset(ptr, 0xFF, size);
    {
        MemLock lock(&memMutex);
        stats.bytesInUse.store(stats.bytesInUse.load(std::memory_order_relaxed) - size,
                               std::memory_order_relaxed);
        --stats.blocks;
    }
    std::free(header);
}

char *xmlMemStrdupLoc(const char *str, const char *file, int line) {
    // The hook this replaces answers NULL with NULL; so does this one.
    if (str == nullptr) return nullptr;
    std::size_t size = std::strlen(str) + 1;
    initLibrary();
    if (size > SIZE_MAX - kHeaderSize) return nullptr;
    auto *header = static_cast<MemHeader *>(std::malloc(kHeaderSize + size));
    if (header == nullptr) return nullptr;
    header->tag = kLiveTag;
    header->size = size;
    header->kind = BlockKind::Strdup;
    header->file = file;
    header->line = static_cast<std::size_t>(line);
    header->number = countNewBlock(size);
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
    auto *ret = static_cast<char *>(userOf(header));
    std::memcpy(ret, str, size);
    if (ret == traceAddress) {
        report("%p : Strdup() Ok\n", traceAddress);
        xmlMallocBreakpoint();
    }
    return ret;
}

void *xmlMemMalloc(size_t size) { return xmlMallocLoc(size, "none", 0); }
void *xmlMemRealloc(void *ptr, size_t size) { return xmlReallocLoc(ptr, size, "none", 0); }
char *xmlMemoryStrdup(const char *str) { return xmlMemStrdupLoc(str, "none", 0); }

size_t xmlMemSize(void *ptr) {
    if (ptr == nullptr) return 0;
    MemHeader *header = headerOf(ptr);
    if (header->tag != kLiveTag) return 0;
    return header->size;
}

int xmlMemUsed(void) {
    return static_cast<int>(stats.bytesInUse.load(std::memory_order_relaxed));
}

int xmlMemBlocks(void) {
    MemLock lock(&memMutex);
    return stats.blocks;
}

void xmlMemShow(FILE *fp, int) {
    if (fp == nullptr) return;
    std::size_t used;
    std::size_t peak;
    {
        MemLock lock(&memMutex);
        used = stats.bytesInUse.load(std::memory_order_relaxed);
        peak = stats.peak;
    }
    std::fprintf(fp, "      MEMORY ALLOCATED : %lu, MAX was %lu\n", static_cast<unsigned long>(used),
                 static_cast<unsigned long>(peak));
}

namespace {

// The allocator keeps no list of its blocks; the display functions say so.
void writeNoList(FILE *fp) {
    static constexpr char kMessage[] = "Memory list not compiled (MEM_LIST not defined !)\n";
    if (fp != nullptr) {
        std::fputs(kMessage, fp);
        return;
    }
    FILE *out = std::fopen(".memorylist", "w");
    if (out == nullptr) return;
    std::fputs(kMessage, out);
    std::fclose(out);
}

}  // namespace

void xmlMemDisplay(FILE *fp) { writeNoList(fp); }

void xmlMemDisplayLast(FILE *fp, long nbBytes) {
    if (nbBytes <= 0) return;
    writeNoList(fp);
}

void xmlMemoryDump(void) {}

void xmlMallocBreakpoint(void) {
    report("xmlMallocBreakpoint reached on block %d\n", static_cast<int>(breakpointBlock));
}

int xmlInitMemory(void) {
    initLibrary();
    return 0;
}

void xmlCleanupMemory(void) {}

void ostrel2::memory::initInternal(void) {
    if (const char *env = std::getenv("XML_MEM_BREAKPOINT")) {
        unsigned int value;
        if (std::sscanf(env, "%ud", &value) == 1) breakpointBlock = value;
    }
    if (const char *env = std::getenv("XML_MEM_TRACE")) {
        void *value;
        if (std::sscanf(env, "%p", &value) == 1) traceAddress = value;
    }
}

// The memory mutex outlives the clean-up (see memMutex).
void ostrel2::memory::cleanupInternal(void) {}
