// Replays the committed seed corpora of the tree and namespace-copy fuzz
// harnesses (see support/fuzz_replay.h), under the normal and the sanitizer
// builds.
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_tree {
#define LLVMFuzzerTestOneInput fuzzTree
#include "fuzz/tree.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_tree

TEST(FuzzReplay, Tree) { fuzzreplay::replay("tree", fuzz_tree::fuzzTree); }

namespace fuzz_nscopy {
#define LLVMFuzzerTestOneInput fuzzNsCopy
#include "fuzz/nscopy.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_nscopy

TEST(FuzzReplay, NsCopy) { fuzzreplay::replay("nscopy", fuzz_nscopy::fuzzNsCopy); }
