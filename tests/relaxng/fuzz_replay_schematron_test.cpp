// Replays the seed corpus of the Schematron fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_schematron {
#define LLVMFuzzerTestOneInput fuzzSchematron
#include "fuzz/schematron.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_schematron

namespace {

TEST(FuzzReplay, Schematron) {
    fuzzreplay::replay("schematron", fuzz_schematron::fuzzSchematron);
}

}  // namespace
