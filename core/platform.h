// The platform layer: the few things this library asks of Linux and its C
// runtime, kept in one place. It gives the kernel's identity of the calling
// thread and tells the unload clean-up whether the allocator hooks still
// reach the runtime's own free(); other folders add their helpers here.
#ifndef OSTREL2_CORE_PLATFORM_H
#define OSTREL2_CORE_PLATFORM_H

#include <cstddef>

namespace ostrel2::platform {

// Identity of the calling thread as the kernel numbers it (never a
// truncated pthread_t, which can collide between threads).
int threadId() noexcept;

// True when fn is the C runtime's own free(): the unload clean-up may only
// free through the hooks while they still reach the runtime allocator.
bool isRuntimeFree(void (*fn)(void *)) noexcept;

// Asks the kernel for the whole pages inside [mem, mem + size) of fresh
// memory about to be written through from start to end (blocks of tree
// records, text pools): one call instead of one
// page fault per page, which on a large document is most of the kernel's
// work for the tree. Nothing is written; a refusal (an older kernel, memory
// that cannot be prefaulted) leaves the faults to come one by one.
void prefaultPages(void *mem, std::size_t size) noexcept;

}  // namespace ostrel2::platform

#endif
