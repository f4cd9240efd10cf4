// OSTREL2_ASSERT(cond): states an invariant of the library's own records
// (buffer bounds, cursor positions, list links) where code relies on it.
// Checked in Debug builds and in every sanitizer build, where a broken
// invariant aborts with its place and text; compiled out otherwise, where
// the condition is not evaluated (it must have no side effects).
#ifndef OSTREL2_CORE_ASSERT_INTERNAL_H
#define OSTREL2_CORE_ASSERT_INTERNAL_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define OSTREL2_ASSERT_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL2_ASSERT_SANITIZER 1
#endif

#if !defined(NDEBUG) || defined(OSTREL2_ASSERT_SANITIZER)
#define OSTREL2_ASSERTIONS 1
#else
#define OSTREL2_ASSERTIONS 0
#endif

namespace ostrel2 {
// Prints "ostrel2: invariant failed at FILE:LINE: TEXT" to standard error and
// aborts. Never returns.
[[noreturn]] void assertionFailed(const char *text, const char *file, int line) noexcept;
}  // namespace ostrel2

#if OSTREL2_ASSERTIONS
#define OSTREL2_ASSERT(cond)                                                       \
    ((cond) ? static_cast<void>(0) : ::ostrel2::assertionFailed(#cond, __FILE__, __LINE__))
#else
#define OSTREL2_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif

#endif  // OSTREL2_CORE_ASSERT_INTERNAL_H
