// Replays the committed seed corpus of the document driver's fuzz harness
// (see support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_parse {
#define LLVMFuzzerTestOneInput fuzzParse
#include "fuzz/parse.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_parse

TEST(FuzzReplay, Parse) { fuzzreplay::replay("parse", fuzz_parse::fuzzParse); }
