// Shared helpers of the I/O tests: a scratch directory and small file
// helpers.
#ifndef OSTREL2_TESTS_IO_IO_TEST_UTIL_H
#define OSTREL2_TESTS_IO_IO_TEST_UTIL_H

#include <gtest/gtest.h>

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

#include "support/temp_folder.h"

namespace iotest {

// The shared scratch folder and whole-file helpers (support/temp_folder.h).
class ScratchDir : public testsupport::ScratchFolder {
  public:
    ScratchDir() : ScratchFolder("ostrel2-io") {}
};
using testsupport::readFile;
using testsupport::writeFile;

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

}  // namespace iotest

#endif  // OSTREL2_TESTS_IO_IO_TEST_UTIL_H
