// Replays the seed corpus of the instance-validation fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "fuzz/served_docs.h"
#include "support/fuzz_replay.h"

namespace fuzz_xsd_valid {
#define LLVMFuzzerTestOneInput fuzzXsdValid
#include "fuzz/xsd_valid.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_xsd_valid

namespace {

TEST(FuzzReplay, XsdValid) { fuzzreplay::replay("xsd_valid", fuzz_xsd_valid::fuzzXsdValid); }

}  // namespace
