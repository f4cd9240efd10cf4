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

// The addresses of the live blocks this allocator handed out. A block is
// known as ours by its address alone, so a block that another allocator made
// (one allocated before the hooks were pointed here) is never read before its
// start: it goes back to the runtime library's free and realloc untouched.
// Open addressing with linear probing, at most half full, so a probe always
// ends; deletion shifts later entries back instead of leaving markers. Its
// array comes from the runtime library, like the blocks themselves. Guarded
// by the memory mutex.
class LiveBlocks {
public:
    bool contains(const void *user) const { return slotOf(key(user)) != nullptr; }

    // False when the table cannot grow: the caller gives the block up.
    bool insert(const void *user) {
        if ((count_ + 1) * 2 > capacity_ && !grow()) return false;
        place(key(user));
        ++count_;
        return true;
    }

    // Never needs room: what it frees is what a following insert takes.
    void remove(const void *user) {
        std::uintptr_t *slot = slotOf(key(user));
        if (slot == nullptr) return;
        std::size_t hole = static_cast<std::size_t>(slot - slots_);
        std::size_t mask = capacity_ - 1;
        // Move back every later entry of the run whose home lies at or
        // before the hole, so that lookups never meet an empty slot early.
        for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
            std::size_t home = homeOf(slots_[next]);
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = 0;
        --count_;
    }

private:
    static std::uintptr_t key(const void *user) { return reinterpret_cast<std::uintptr_t>(user); }

    std::size_t homeOf(std::uintptr_t k) const {
        return static_cast<std::size_t>(((k >> 4) * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    std::uintptr_t *slotOf(std::uintptr_t k) const {
        if (capacity_ == 0 || k == 0) return nullptr;
        std::size_t mask = capacity_ - 1;
        for (std::size_t i = homeOf(k); slots_[i] != 0; i = (i + 1) & mask)
            if (slots_[i] == k) return &slots_[i];
        return nullptr;
    }

    void place(std::uintptr_t k) {
        std::size_t mask = capacity_ - 1;
        std::size_t i = homeOf(k);
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = k;
    }

    bool grow() {
        static constexpr std::size_t kFirstCapacity = 1024;
        std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        if (capacity < capacity_ || capacity > SIZE_MAX / sizeof(std::uintptr_t)) return false;
        auto *slots = static_cast<std::uintptr_t *>(std::calloc(capacity, sizeof(std::uintptr_t)));
        if (slots == nullptr) return false;
        std::uintptr_t *old = slots_;
        std::size_t oldCapacity = capacity_;
        slots_ = slots;
        capacity_ = capacity;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i] != 0) place(old[i]);
        std::free(old);
        return true;
    }

    std::uintptr_t *slots_ = nullptr;
    std::size_t capacity_ = 0;  // zero or a power of two
    std::size_t count_ = 0;
    unsigned shift_ = 64;
};
LiveBlocks liveBlocks;

// Records a new live block and gives it its number; 0 (never a block's
// number) when it cannot be recorded.
std::size_t countNewBlock(void *user, std::size_t size) {
    MemLock lock(&memMutex);
    if (!liveBlocks.insert(user)) return 0;
    std::size_t number = ++stats.lastBlock;
    ++stats.blocks;
    std::size_t used = stats.bytesInUse.load(std::memory_order_relaxed) + size;
    stats.bytesInUse.store(used, std::memory_order_relaxed);
    if (used > stats.peak) stats.peak = used;
    return number;
}

// What a pointer handed to the debugging allocator turns out to be.
enum class Owner {
    Foreign,  // not made here: the runtime library's
    BadTag,   // made here, but its header was overwritten
    Live,     // made here and intact
};

Owner ownerOf(void *user) {
    MemLock lock(&memMutex);
    if (!liveBlocks.contains(user)) return Owner::Foreign;
    return headerOf(user)->tag == kLiveTag ? Owner::Live : Owner::BadTag;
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
    void *ret = userOf(header);
    header->number = countNewBlock(ret, size);
    if (header->number == 0) {
        std::free(header);
        report("%s : Out of free space\n", who);
        return nullptr;
    }
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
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
    switch (ownerOf(ptr)) {
    case Owner::Foreign:
        // Made before the hooks pointed here: it stays the runtime's.
        return std::realloc(ptr, size);
    case Owner::BadTag:
        reportTagError(headerOf(ptr));
        return nullptr;
    case Owner::Live:
        break;
    }
    MemHeader *header = headerOf(ptr);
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
        // Taking the old address out makes the room the new one needs.
        liveBlocks.remove(ptr);
        liveBlocks.insert(userOf(moved));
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
    switch (ownerOf(ptr)) {
    case Owner::Foreign:
        std::free(ptr);
        return;
    case Owner::BadTag:
        reportTagError(header);
        report("xmlMemFree(%p) error\n", ptr);
        xmlMallocBreakpoint();
        return;
    case Owner::Live:
        break;
    }
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
    header->tag = kFreedTag;
    std::size_t size = header->size;
    std::memset(ptr, 0xFF, size);
    {
        MemLock lock(&memMutex);
        liveBlocks.remove(ptr);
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
    auto *ret = static_cast<char *>(userOf(header));
    header->number = countNewBlock(ret, size);
    if (header->number == 0) {
        std::free(header);
        return nullptr;
    }
    if (header->number == breakpointBlock) xmlMallocBreakpoint();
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
    MemLock lock(&memMutex);
    if (!liveBlocks.contains(ptr)) return 0;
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

// The allocator keeps no list of its blocks with their origins (only the set
// of their addresses); the display functions say so.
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
