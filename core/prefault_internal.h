// Asking the kernel for the pages of fresh memory in one call, for memory
// that is about to be written through from start to end (blocks of tree
// records, text pools): one call instead of one page fault per page, which
// on a large document is most of the kernel's work for the tree.
#ifndef OSTREL2_CORE_PREFAULT_INTERNAL_H
#define OSTREL2_CORE_PREFAULT_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace ostrel2 {

inline constexpr std::size_t kPrefaultPage = 4096;

// Prefaults the whole pages that lie inside [mem, mem + size). Nothing is
// written; a refusal (an older kernel, memory that cannot be prefaulted)
// leaves the faults to come one by one.
inline void prefaultPages(void *mem, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(kPrefaultPage);
    const auto from = (reinterpret_cast<std::uintptr_t>(mem) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(mem) + size) & ~(page - 1);
    if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)mem;
    (void)size;
#endif
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_PREFAULT_INTERNAL_H
