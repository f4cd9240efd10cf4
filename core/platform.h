// The small layer that stands in for what the original platform provided:
// thread identity, library unload, and the helpers other folders share.
#ifndef OSTREL2_CORE_PLATFORM_H
#define OSTREL2_CORE_PLATFORM_H

namespace ostrel2::platform {

// Identity of the calling thread as the kernel numbers it (never a
// truncated pthread_t, which can collide between threads).
int threadId() noexcept;

}  // namespace ostrel2::platform

#endif
