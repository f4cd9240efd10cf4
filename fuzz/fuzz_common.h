// Helpers shared by the fuzz harnesses: a cursor over the fuzzer's bytes, a
// guard that silences the library's error reports for one input, and a check
// that aborts with a message (so the fuzzer records the input).
//
// Every header a harness needs is included here: the replay test includes
// this file once at global scope and then each harness inside its own
// namespace, where these include guards keep the headers from reopening.
#ifndef OSTREL2_FUZZ_COMMON_H
#define OSTREL2_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>
#include <ostrel2/parserinternals.h>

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

// A property that must hold whatever the input: abort so that the fuzzer
// keeps the input, with the reason on standard error.
[[noreturn]] inline void fail(const char *harness, const char *what) {
    std::fprintf(stderr, "fuzz %s: %s\n", harness, what);
    std::abort();
}

// A FILE that swallows everything, opened once per process.
inline FILE *devNull() {
    static FILE *sink = std::fopen("/dev/null", "w");
    return sink;
}

inline const xmlChar *X(const std::string &s) {
    return reinterpret_cast<const xmlChar *>(s.c_str());
}

}  // namespace fuzzutil

#define FUZZ_CHECK(harness, cond)                                      \
    do {                                                               \
        if (!(cond)) ::fuzzutil::fail(harness, "check failed: " #cond); \
    } while (0)

#endif  // OSTREL2_FUZZ_COMMON_H
