// Replays the seed corpus of the pattern fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "fuzz/pattern_walk.h"
#include "support/fuzz_replay.h"

namespace fuzz_pattern {
#define LLVMFuzzerTestOneInput fuzzPattern
#include "fuzz/pattern.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_pattern

namespace {

TEST(FuzzReplay, Pattern) { fuzzreplay::replay("pattern", fuzz_pattern::fuzzPattern); }

}  // namespace
