// Replays the committed seed corpus of the RELAX NG schema-reading fuzz
// harness (see support/fuzz_replay.h), under the normal and the sanitizer
// builds.
#include <gtest/gtest.h>

#include <algorithm>

#include "fuzz/fuzz_common.h"
#include "fuzz/served_docs.h"
#include "support/fuzz_replay.h"

namespace fuzz_relaxng {
#define LLVMFuzzerTestOneInput fuzzRelaxNG
#include "fuzz/relaxng.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_relaxng

TEST(FuzzReplay, RelaxNG) { fuzzreplay::replay("relaxng", fuzz_relaxng::fuzzRelaxNG); }
