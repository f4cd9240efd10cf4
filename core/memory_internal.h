// Set-up and tear-down of the allocator's process-wide state, run by the
// library initialisation and clean-up, and the layout of the debugging
// allocator's block header.
#ifndef OSTREL2_CORE_MEMORY_INTERNAL_H
#define OSTREL2_CORE_MEMORY_INTERNAL_H

#include <cstddef>
#include <cstring>

#include <ostrel2/memory.h>

namespace ostrel2 {
// A zero-filled T (a plain record) through the allocator hooks, so the
// debugging allocator and the failure tests see it; null when refused.
template <typename T>
T *newZeroed() noexcept {
    void *p = xmlMalloc(sizeof(T));
    if (p != nullptr) std::memset(p, 0, sizeof(T));
    return static_cast<T *>(p);
}

// Grows *array of *size plain entries through the allocator hooks to hold
// at least needed, the size starting at first and doubling; with zeroNew
// the new entries are zeroed. false (nothing changed) when the memory is
// refused or the size would pass 2^28 entries.
template <typename T>
bool growArray(T **array, int *size, int needed, int first, bool zeroNew = false) noexcept {
    if (needed <= *size) return true;
    int cap = *size == 0 ? first : *size;
    while (cap < needed) {
        if (cap > (1 << 28)) return false;
        cap *= 2;
    }
    auto *grown = static_cast<T *>(xmlRealloc(*array, static_cast<std::size_t>(cap) * sizeof(T)));
    if (grown == nullptr) return false;
    if (zeroNew)
        std::memset(static_cast<void *>(grown + *size), 0,
                    static_cast<std::size_t>(cap - *size) * sizeof(T));
    *array = grown;
    *size = cap;
    return true;
}
}  // namespace ostrel2

namespace ostrel2::memory {
// Creates the memory mutex and reads XML_MEM_BREAKPOINT and XML_MEM_TRACE.
void initInternal(void);
// Destroys the memory mutex.
void cleanupInternal(void);
}  // namespace ostrel2::memory

namespace ostrel2::memory {

// The call that made a debugging block.
enum class BlockKind : std::size_t { Malloc = 1, Realloc = 2, Strdup = 3, MallocAtomic = 4 };

constexpr std::size_t kLiveTag = 0x5AA5;
constexpr std::size_t kFreedTag = ~kLiveTag;

// Six words ahead of every block the debugging allocator hands out.
struct MemHeader {
    std::size_t tag;     // kLiveTag while live, kFreedTag once freed or moved
    BlockKind kind;
    std::size_t number;  // sequence number, kept across reallocation
    std::size_t size;    // what the caller asked for
    const char *file;    // the caller's text, not copied
    std::size_t line;
};

// The caller's area starts right after the header, so the header's size is
// rounded up to keep that area aligned for any type.
constexpr std::size_t kHeaderSize =
    (sizeof(MemHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);
static_assert(kHeaderSize % alignof(std::max_align_t) == 0);
static_assert(kHeaderSize >= sizeof(MemHeader));

// The header of a block the debugging allocator handed out.
inline MemHeader *headerOf(void *user) {
    return reinterpret_cast<MemHeader *>(static_cast<char *>(user) - kHeaderSize);
}

}  // namespace ostrel2::memory

#endif
