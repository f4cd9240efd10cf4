// The platform layer: the few things this library asks of Linux and its C
// runtime, kept in one place. It gives the kernel's identity of the calling
// thread and tells the unload clean-up whether the allocator hooks still
// reach the runtime's own free(); other folders add their helpers here.
#ifndef OSTREL2_CORE_PLATFORM_H
#define OSTREL2_CORE_PLATFORM_H

namespace ostrel2::platform {

// Identity of the calling thread as the kernel numbers it (never a
// truncated pthread_t, which can collide between threads).
int threadId() noexcept;

// True when fn is the C runtime's own free(): the unload clean-up may only
// free through the hooks while they still reach the runtime allocator.
bool isRuntimeFree(void (*fn)(void *)) noexcept;

}  // namespace ostrel2::platform

#endif
