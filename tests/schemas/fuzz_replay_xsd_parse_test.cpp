// Replays the seed corpus of the schema-reading fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "fuzz/served_docs.h"
#include "support/fuzz_replay.h"

namespace fuzz_xsd_parse {
#define LLVMFuzzerTestOneInput fuzzXsdParse
#include "fuzz/xsd_parse.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_xsd_parse

namespace {

TEST(FuzzReplay, XsdParse) { fuzzreplay::replay("xsd_parse", fuzz_xsd_parse::fuzzXsdParse); }

}  // namespace
