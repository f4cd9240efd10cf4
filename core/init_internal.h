// Library start-up as the layers below lib/ see it: entry points that need
// the library set up call ensureInitialised(), which runs the start-up
// sequence through the hook table (core/hooks_internal.h).
#ifndef OSTREL2_CORE_INIT_INTERNAL_H
#define OSTREL2_CORE_INIT_INTERNAL_H

#include "core/hooks_internal.h"

namespace ostrel2 {

// Runs the library's once-only initialisation (lazy, idempotent, safe from
// any thread and from inside the initialisation itself).
inline void ensureInitialised() noexcept {
    if (auto initialise = core::hooks().initialise) initialise();
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_INIT_INTERNAL_H
