// The upward hook table (core/hooks_internal.h).
#include <atomic>

#include "core/hooks_internal.h"

namespace ostrel2::core {

namespace {

// Publishes one hook table through an atomic pointer that is never null, so hooks() dereferences
// it unchecked.
const Hooks kEmpty{};
std::atomic<const Hooks *> installed{&kEmpty};

}  // namespace

const Hooks &hooks() noexcept { return *installed.load(std::memory_order_acquire); }

void installHooks(const Hooks *table) noexcept {
    // Pairs with the acquire in hooks(), making filled slots visible; only the pointer is kept, so
    // the table must outlive its use.
    installed.store(table != nullptr ? table : &kEmpty, std::memory_order_release);
}

}  // namespace ostrel2::core
