// Replays the seed corpus of the datatype fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_xsd_types {
#define LLVMFuzzerTestOneInput fuzzXsdTypes
#include "fuzz/xsd_types.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_xsd_types

namespace {

TEST(FuzzReplay, XsdTypes) { fuzzreplay::replay("xsd_types", fuzz_xsd_types::fuzzXsdTypes); }

}  // namespace
