// Replays the committed seed corpus of one fuzz harness (fuzz/corpus/<name>/)
// through the harness itself, so that each normal and sanitizer test run
// checks the inputs that once found faults.
//
// A replay test includes fuzz/fuzz_common.h and this header at global scope,
// then its harness file inside a namespace of its own with the entry point
// renamed, so that several harnesses can live in one test program:
//
//   namespace fuzz_tree {
//   #define LLVMFuzzerTestOneInput fuzzTree
//   #include "fuzz/tree.cpp"
//   #undef LLVMFuzzerTestOneInput
//   }
//   TEST(FuzzReplay, Tree) { fuzzreplay::replay("tree", fuzz_tree::fuzzTree); }
#ifndef OSTREL2_TESTS_SUPPORT_FUZZ_REPLAY_H
#define OSTREL2_TESTS_SUPPORT_FUZZ_REPLAY_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzreplay {

using Harness = int (*)(const uint8_t *, size_t);

// Runs the harness over every file of its corpus folder, in name order so
// that a failure names the same file each time.
inline void replay(const char *name, Harness harness) {
    std::filesystem::path dir =
        std::filesystem::path(OSTREL2_SOURCE_DIR) / "fuzz" / "corpus" / name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no seeds in " << dir;
    for (const auto &file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // A harness aborts on a broken property; reaching here means it held.
        EXPECT_EQ(0, harness(bytes.data(), bytes.size()));
    }
}

}  // namespace fuzzreplay

#endif
