#include "core/platform.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace ostrel2::platform {

int threadId() noexcept {
    return static_cast<int>(::gettid());
}

}  // namespace ostrel2::platform
