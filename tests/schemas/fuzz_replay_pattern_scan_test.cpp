// Replays the seed corpus of the pattern-scan fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "regexp/regexp_internal.h"
#include "support/fuzz_replay.h"

namespace fuzz_pattern_scan {
#define LLVMFuzzerTestOneInput fuzzPatternScan
#include "fuzz/pattern_scan.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_pattern_scan

namespace {

TEST(FuzzReplay, PatternScan) {
    fuzzreplay::replay("pattern_scan", fuzz_pattern_scan::fuzzPatternScan);
}

}  // namespace
