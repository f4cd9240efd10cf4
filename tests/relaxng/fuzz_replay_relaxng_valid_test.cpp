// Replays the committed seed corpus of the RELAX NG validation fuzz harness
// (see support/fuzz_replay.h): tree and reader verdicts compared, under the
// normal and the sanitizer builds.
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_relaxng_valid {
#define LLVMFuzzerTestOneInput fuzzRelaxNGValid
#include "fuzz/relaxng_valid.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_relaxng_valid

TEST(FuzzReplay, RelaxNGValid) {
    fuzzreplay::replay("relaxng_valid", fuzz_relaxng_valid::fuzzRelaxNGValid);
}
