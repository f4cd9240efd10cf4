// Replays the committed seed corpus of every fuzz harness (fuzz/corpus/<name>/)
// through the harness itself, so that each normal and sanitizer test run
// checks the inputs that once found faults.
//
// Each harness file is compiled here inside its own namespace, its entry
// point renamed; the headers they share are included first so that their
// include guards keep them out of those namespaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"

namespace fuzz_regexp {
#define LLVMFuzzerTestOneInput fuzzRegexp
#include "fuzz/regexp.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_regexp

namespace fuzz_uri {
#define LLVMFuzzerTestOneInput fuzzUri
#include "fuzz/uri.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_uri

namespace fuzz_encoding {
#define LLVMFuzzerTestOneInput fuzzEncoding
#include "fuzz/encoding.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_encoding

namespace fuzz_strings {
#define LLVMFuzzerTestOneInput fuzzStrings
#include "fuzz/strings.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_strings

namespace fuzz_io {
#define LLVMFuzzerTestOneInput fuzzIo
#include "fuzz/io.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_io

namespace {

using Harness = int (*)(const uint8_t *, size_t);

// Runs the harness over every file of its corpus folder, in name order so
// that a failure names the same file each time.
void replay(const char *name, Harness harness) {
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

TEST(FuzzReplay, Regexp) { replay("regexp", fuzz_regexp::fuzzRegexp); }
TEST(FuzzReplay, Uri) { replay("uri", fuzz_uri::fuzzUri); }
TEST(FuzzReplay, Encoding) { replay("encoding", fuzz_encoding::fuzzEncoding); }
TEST(FuzzReplay, Strings) { replay("strings", fuzz_strings::fuzzStrings); }
TEST(FuzzReplay, Io) { replay("io", fuzz_io::fuzzIo); }

}  // namespace
