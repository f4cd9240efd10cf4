// The small layer that stands in for what the original platform provided:
// thread identity, library unload, and the helpers other folders share.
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
