#include "core/platform.h"

#include <cstdlib>

#include <cstdint>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ostrel2::platform {

int threadId() noexcept {
    return static_cast<int>(::gettid());
}

bool isRuntimeFree(void (*fn)(void *)) noexcept {
    // Taken from inside the library, so that the comparison sees the free
    // the library itself would have bound to.
    void (*runtimeFree)(void *) = &::free;
    return fn == runtimeFree;
}

void prefaultPages(void *mem, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The kernel takes ranges that start on a page; the pages only partly
    // inside are left to fault as they are met.
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto from = (reinterpret_cast<std::uintptr_t>(mem) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(mem) + size) & ~(page - 1);
    if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)mem;
    (void)size;
#endif
}

}  // namespace ostrel2::platform
