// Replays the committed seed corpus of the canonical XML fuzz harness (see
// support/fuzz_replay.h), under the normal and the sanitizer builds.
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_c14n {
#define LLVMFuzzerTestOneInput fuzzC14N
#include "fuzz/c14n.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_c14n

TEST(FuzzReplay, C14N) { fuzzreplay::replay("c14n", fuzz_c14n::fuzzC14N); }
