// The failure path of OSTREL2_ASSERT. Writes with the C runtime only: the
// invariant that failed may belong to the allocator or the error layer.
#include "core/assert_internal.h"

#include <cstdio>
#include <cstdlib>

namespace ostrel2 {

void assertionFailed(const char *text, const char *file, int line) noexcept {
    std::fprintf(stderr, "ostrel2: invariant failed at %s:%d: %s\n", file, line, text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace ostrel2
