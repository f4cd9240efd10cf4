// Replays the committed seed corpus of the fragment-parsing fuzz harness
// (see support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_chunk {
#define LLVMFuzzerTestOneInput fuzzChunk
#include "fuzz/chunk.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_chunk

TEST(FuzzReplay, Chunk) { fuzzreplay::replay("chunk", fuzz_chunk::fuzzChunk); }
