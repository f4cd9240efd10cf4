// Replays the committed seed corpus of the tree fuzz harness (see
// support/fuzz_replay.h), under the normal and the sanitizer builds.
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_tree {
#define LLVMFuzzerTestOneInput fuzzTree
#include "fuzz/tree.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_tree

TEST(FuzzReplay, Tree) { fuzzreplay::replay("tree", fuzz_tree::fuzzTree); }
