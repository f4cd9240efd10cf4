// Replays the committed seed corpora of the core, dictionary and I/O fuzz harnesses
// (see support/fuzz_replay.h); other folders replay their own harnesses.
//
// Each harness file is compiled here inside its own namespace, its entry
// point renamed; the headers they share are included first so that their
// include guards keep them out of those namespaces.
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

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

namespace fuzz_dict {
#define LLVMFuzzerTestOneInput fuzzDict
#include "fuzz/dict.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_dict

namespace {

using fuzzreplay::replay;

TEST(FuzzReplay, Regexp) { replay("regexp", fuzz_regexp::fuzzRegexp); }
TEST(FuzzReplay, Uri) { replay("uri", fuzz_uri::fuzzUri); }
TEST(FuzzReplay, Encoding) { replay("encoding", fuzz_encoding::fuzzEncoding); }
TEST(FuzzReplay, Strings) { replay("strings", fuzz_strings::fuzzStrings); }
TEST(FuzzReplay, Io) { replay("io", fuzz_io::fuzzIo); }
TEST(FuzzReplay, Dict) { replay("dict", fuzz_dict::fuzzDict); }

}  // namespace
