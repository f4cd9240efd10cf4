// Replays the committed seed corpus of the push parser's fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_push {
#define LLVMFuzzerTestOneInput fuzzPush
#include "fuzz/push.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_push

TEST(FuzzReplay, Push) { fuzzreplay::replay("push", fuzz_push::fuzzPush); }
