// Library start-up as core sees it. Core sits below the parser, which owns
// the initialisation sequence (xmlInitParser, parser/init.cpp); core's entry
// points that need the library set up call ensureInitialised(), the one call
// from core upward. The parser fills it in by defining runLibraryInit; it is
// a weak reference here, so core builds and links on its own and the order
// in which the library's files are loaded never matters.
#ifndef OSTREL2_CORE_INIT_INTERNAL_H
#define OSTREL2_CORE_INIT_INTERNAL_H

namespace ostrel2 {

// Runs the library's once-only initialisation (lazy, idempotent, safe from
// any thread and from inside the initialisation itself). Defined by
// parser/init.cpp.
__attribute__((weak)) void runLibraryInit() noexcept;

inline void ensureInitialised() noexcept {
    if (runLibraryInit != nullptr) runLibraryInit();
}

}  // namespace ostrel2

#endif  // OSTREL2_CORE_INIT_INTERNAL_H
