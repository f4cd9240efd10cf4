// Live and peak heap bytes of the library, counted through its allocator
// hooks (malloc_usable_size of each block), for the benchmarks that print a
// peak beside their speed. Reset peakBytes to liveBytes before the part to
// measure; the peak of that part is then peakBytes - liveBytes at its start.
#ifndef OSTREL2_BENCH_PEAK_BYTES_H
#define OSTREL2_BENCH_PEAK_BYTES_H

#include <malloc.h>

#include <cstddef>

#include <ostrel2/ostrel2.h>

namespace peakbytes {

inline long long liveBytes = 0;
inline long long peakBytes = 0;
inline xmlFreeFunc baseFree;
inline xmlMallocFunc baseMalloc, baseAtomic;
inline xmlReallocFunc baseRealloc;
inline xmlStrdupFunc baseStrdup;

inline void note(long long delta) {
    liveBytes += delta;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
}
inline long long usable(void *p) { return static_cast<long long>(malloc_usable_size(p)); }
inline void countFree(void *p) {
    if (p != nullptr) note(-usable(p));
    baseFree(p);
}
inline void *countMalloc(size_t n) {
    void *p = baseMalloc(n);
    if (p != nullptr) note(usable(p));
    return p;
}
inline void *countAtomic(size_t n) {
    void *p = baseAtomic(n);
    if (p != nullptr) note(usable(p));
    return p;
}
inline void *countRealloc(void *old, size_t n) {
    long long before = old != nullptr ? usable(old) : 0;
    void *p = baseRealloc(old, n);
    if (p != nullptr) note(usable(p) - before);
    return p;
}
inline char *countStrdup(const char *s) {
    char *p = baseStrdup(s);
    if (p != nullptr) note(usable(p));
    return p;
}

// Installs the counting hooks over the library's current ones while alive.
struct CountingHooks {
    CountingHooks() {
        xmlInitParser();
        xmlGcMemGet(&baseFree, &baseMalloc, &baseAtomic, &baseRealloc, &baseStrdup);
        xmlGcMemSetup(countFree, countMalloc, countAtomic, countRealloc, countStrdup);
    }
    ~CountingHooks() { xmlGcMemSetup(baseFree, baseMalloc, baseAtomic, baseRealloc, baseStrdup); }
    CountingHooks(const CountingHooks &) = delete;
    CountingHooks &operator=(const CountingHooks &) = delete;
};

}  // namespace peakbytes

#endif  // OSTREL2_BENCH_PEAK_BYTES_H
