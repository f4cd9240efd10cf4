// Helpers shared by the fuzz harnesses: a cursor over the fuzzer's bytes, a
// guard that silences the library's error reports for one input, and a check
// that aborts with a message (so the fuzzer records the input).
//
// Every header a harness needs is included here: the replay test includes
// this file once at global scope and then each harness inside its own
// namespace, where these include guards keep the headers from reopening.
#ifndef OSTREL2_FUZZ_COMMON_H
#define OSTREL2_FUZZ_COMMON_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>
#include <ostrel2/parserinternals.h>

// The recording handler shared with the tests (tests/ is on the include
// path of both builds).
#include "support/sax_recorder.h"

namespace fuzzutil {

// Reads the input from the front: single bytes for choices, then pieces.
class Cursor {
public:
    Cursor(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    size_t left() const { return size_ - pos_; }

    // One byte, 0 when the input is used up.
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // The bytes up to the next occurrence of sep (not included), or to the
    // end; the separator is skipped.
    std::string until(char sep) {
        size_t start = pos_;
        while (pos_ < size_ && data_[pos_] != static_cast<uint8_t>(sep)) pos_++;
        std::string piece(reinterpret_cast<const char *>(data_ + start), pos_ - start);
        if (pos_ < size_) pos_++;
        return piece;
    }

    // Everything that is left.
    std::string rest() {
        std::string piece(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return piece;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

inline void silentGeneric(void *, const char *, ...) {}
inline void silentStructured(void *, xmlError *) {}

// Silences the generic and structured handlers of the calling thread for the
// life of the guard and restores them afterwards, so that a replay inside a
// test program leaves the process as it found it.
class QuietErrors {
public:
    QuietErrors()
        : generic_(xmlGenericError), genericCtx_(xmlGenericErrorContext),
          structured_(xmlStructuredError), structuredCtx_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, silentGeneric);
        xmlSetStructuredErrorFunc(nullptr, silentStructured);
    }
    ~QuietErrors() {
        xmlSetStructuredErrorFunc(structuredCtx_, structured_);
        xmlSetGenericErrorFunc(genericCtx_, generic_);
        xmlResetLastError();
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    xmlGenericErrorFunc generic_;
    void *genericCtx_;
    xmlStructuredErrorFunc structured_;
    void *structuredCtx_;
};

// The parser options an option byte selects: bit i stands for bits[i].
inline int optionsFromByte(uint8_t byte, const int (&bits)[8]) {
    int options = 0;
    for (int i = 0; i < 8; i++)
        if (byte & (1 << i)) options |= bits[i];
    return options;
}

// Whether properties are checked: off during the pass with failing
// allocations, where a missing result is a correct answer.
inline bool &checking() {
    static bool on = true;
    return on;
}

// Context for a failure report, on standard error while checks are on.
inline void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void note(const char *format, ...) {
    if (!checking()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// A property that must hold whatever the input: abort so that the fuzzer
// keeps the input, with the reason on standard error. Returns only while
// checks are off.
inline void fail(const char *harness, const char *what) {
    if (!checking()) return;
    std::fprintf(stderr, "fuzz %s: %s\n", harness, what);
    std::abort();
}

// Allocation hooks that count the library's allocations and, once armed,
// refuse every allocation from a given index on. They forward to the hooks
// that were installed before, so blocks stay compatible.
struct AllocHooks {
    xmlFreeFunc free = nullptr;
    xmlMallocFunc malloc = nullptr;
    xmlMallocFunc mallocAtomic = nullptr;
    xmlReallocFunc realloc = nullptr;
    xmlStrdupFunc strdup = nullptr;
    long count = 0;
    long failFrom = -1;  // -1: never
};

inline AllocHooks &allocHooks() {
    static AllocHooks hooks;
    return hooks;
}

inline bool refuseAllocation() {
    AllocHooks &h = allocHooks();
    long index = h.count++;
    return h.failFrom >= 0 && index >= h.failFrom;
}

inline void hookFree(void *mem) { allocHooks().free(mem); }
inline void *hookMalloc(size_t size) {
    return refuseAllocation() ? nullptr : allocHooks().malloc(size);
}
inline void *hookMallocAtomic(size_t size) {
    return refuseAllocation() ? nullptr : allocHooks().mallocAtomic(size);
}
inline void *hookRealloc(void *mem, size_t size) {
    return refuseAllocation() ? nullptr : allocHooks().realloc(mem, size);
}
inline char *hookStrdup(const char *str) {
    return refuseAllocation() ? nullptr : allocHooks().strdup(str);
}

// Installs the counting hooks for the life of the guard.
class CountAllocations {
public:
    explicit CountAllocations(long failFrom) {
        AllocHooks &h = allocHooks();
        xmlGcMemGet(&h.free, &h.malloc, &h.mallocAtomic, &h.realloc, &h.strdup);
        h.count = 0;
        h.failFrom = failFrom;
        xmlGcMemSetup(hookFree, hookMalloc, hookMallocAtomic, hookRealloc, hookStrdup);
    }
    ~CountAllocations() {
        AllocHooks &h = allocHooks();
        xmlGcMemSetup(h.free, h.malloc, h.mallocAtomic, h.realloc, h.strdup);
        h.failFrom = -1;
    }
    long count() const { return allocHooks().count; }
    CountAllocations(const CountAllocations &) = delete;
    CountAllocations &operator=(const CountAllocations &) = delete;
};

// Runs a harness twice: once normally, counting the library's allocations
// with every property checked, then again with every allocation from an
// index derived from the input on refused, where only the sanitizers judge
// (no crash, no leak, no use of a freed block). The index follows from the
// input, so a reproducer replays the same failure.
inline int runWithAllocationFailures(const uint8_t *data, size_t size,
                                     int (*harness)(const uint8_t *, size_t)) {
    static bool initialised = false;
    if (!initialised) {
        xmlInitParser();  // initialisation is not what is tested here
        initialised = true;
    }
    long allocations;
    {
        CountAllocations counter(-1);
        harness(data, size);
        allocations = counter.count();
    }
    if (allocations == 0) return 0;
    uint32_t hash = 2166136261u;  // FNV-1a over the input
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
    {
        CountAllocations failing(static_cast<long>(hash % static_cast<uint32_t>(allocations)));
        checking() = false;
        harness(data, size);
        checking() = true;
    }
    return 0;
}

// A FILE that swallows everything, opened once per process.
inline FILE *devNull() {
    static FILE *sink = std::fopen("/dev/null", "w");
    return sink;
}

inline const xmlChar *X(const std::string &s) {
    return reinterpret_cast<const xmlChar *>(s.c_str());
}

// Collects the tree checker's reports while alive, then puts the silent
// handler of QuietErrors back.
class CheckReports {
public:
    CheckReports() { xmlSetStructuredErrorFunc(this, collect); }
    ~CheckReports() { xmlSetStructuredErrorFunc(nullptr, silentStructured); }
    CheckReports(const CheckReports &) = delete;
    CheckReports &operator=(const CheckReports &) = delete;
    std::string text;

private:
    static void collect(void *self, xmlError *e) {
        if (e == nullptr || e->domain != XML_FROM_CHECK) return;
        auto *r = static_cast<CheckReports *>(self);
        r->text += std::to_string(e->code) + " " + (e->message != nullptr ? e->message : "") + "\n";
    }
};

// Dumps a document every way the debug dumps can into /dev/null, then
// checks it; the checker's faults, with what it said in *said.
inline int dumpAndCheck(xmlDocPtr doc, std::string *said = nullptr) {
    if (doc == nullptr) return 0;
    FILE *out = devNull();
    xmlDebugDumpDocument(out, doc);
    xmlDebugDumpEntities(out, doc);
    if (doc->intSubset != nullptr) xmlDebugDumpDTD(out, doc->intSubset);
    CheckReports reports;
    int faults = xmlDebugCheckDocument(out, doc);
    if (said != nullptr) *said = reports.text;
    return faults;
}

}  // namespace fuzzutil

#define FUZZ_CHECK(harness, cond)                                      \
    do {                                                               \
        if (::fuzzutil::checking() && !(cond))                         \
            ::fuzzutil::fail(harness, "check failed: " #cond);         \
    } while (0)

#endif  // OSTREL2_FUZZ_COMMON_H
