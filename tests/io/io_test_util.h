// Shared helpers of the I/O tests: a capture of structured error reports,
// a scratch directory and small file helpers.
#ifndef OSTREL2_TESTS_IO_IO_TEST_UTIL_H
#define OSTREL2_TESTS_IO_IO_TEST_UTIL_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>

namespace iotest {

struct CapturedError {
    int domain;
    int code;
    int level;
    std::string message;
    std::string str1;
};

// Collects every report of the calling thread while alive, and puts the
// default handler back afterwards.
class ErrorCapture {
  public:
    ErrorCapture() { xmlSetStructuredErrorFunc(this, &ErrorCapture::collect); }
    ~ErrorCapture() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    const std::vector<CapturedError> &errors() const { return errors_; }
    bool has(int domain, int code) const {
        for (const auto &e : errors_)
            if (e.domain == domain && e.code == code) return true;
        return false;
    }
    const CapturedError *find(int code) const {
        for (const auto &e : errors_)
            if (e.code == code) return &e;
        return nullptr;
    }
    void clear() { errors_.clear(); }

  private:
    static void collect(void *ctx, xmlErrorPtr err) {
        auto *self = static_cast<ErrorCapture *>(ctx);
        self->errors_.push_back({err->domain, err->code, err->level,
                                 err->message != nullptr ? err->message : "",
                                 err->str1 != nullptr ? err->str1 : ""});
    }
    std::vector<CapturedError> errors_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "ostrel2-io-XXXXXX").string();
        char *made = mkdtemp(templ.data());
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Deterministic text of n bytes with some variety, for round trips.
inline std::string sampleText(size_t n) {
    std::string s;
    s.reserve(n);
    unsigned x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>('a' + (x >> 16) % 26);
        s.push_back((x >> 8) % 11 == 0 ? '\n' : c);
    }
    return s;
}

// Sets an environment variable for the life of the guard.
class EnvGuard {
  public:
    EnvGuard(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        if (old != nullptr) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// While alive, makes the library's allocation number `nth` (counted from 0)
// fail, and only that one, so that a test can walk every failure path of
// an operation: run it with nth = 0, 1, ... until triggered() stays false.
class FailNthAllocation {
  public:
    explicit FailNthAllocation(long nth) {
        remaining_ = nth;
        triggered_ = false;
        xmlGcMemGet(&free_, &malloc_, &mallocAtomic_, &realloc_, &strdup_);
        xmlGcMemSetup(std::free, mallocHook, mallocHook, reallocHook, strdupHook);
    }
    ~FailNthAllocation() {
        xmlGcMemSetup(free_, malloc_, mallocAtomic_, realloc_, strdup_);
        remaining_ = -1;
    }
    FailNthAllocation(const FailNthAllocation &) = delete;
    FailNthAllocation &operator=(const FailNthAllocation &) = delete;
    static bool triggered() { return triggered_; }

  private:
    static bool failNow() {
        if (remaining_.fetch_sub(1) != 0) return false;
        triggered_ = true;
        return true;
    }
    static void *mallocHook(size_t n) { return failNow() ? nullptr : std::malloc(n); }
    static void *reallocHook(void *p, size_t n) { return failNow() ? nullptr : std::realloc(p, n); }
    static char *strdupHook(const char *s) { return failNow() ? nullptr : strdup(s); }

    static inline std::atomic<long> remaining_{-1};
    static inline std::atomic<bool> triggered_{false};
    xmlFreeFunc free_;
    xmlMallocFunc malloc_, mallocAtomic_;
    xmlReallocFunc realloc_;
    xmlStrdupFunc strdup_;
};

}  // namespace iotest

#endif  // OSTREL2_TESTS_IO_IO_TEST_UTIL_H
