// Replays the committed seed corpus of the decoding fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_decode {
#define LLVMFuzzerTestOneInput fuzzDecode
#include "fuzz/decode.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_decode

TEST(FuzzReplay, Decode) { fuzzreplay::replay("decode", fuzz_decode::fuzzDecode); }
