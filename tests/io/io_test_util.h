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

namespace iotest {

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

}  // namespace iotest

#endif  // OSTREL2_TESTS_IO_IO_TEST_UTIL_H
