#include "core/platform.h"

#include <cstdlib>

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

}  // namespace ostrel2::platform
