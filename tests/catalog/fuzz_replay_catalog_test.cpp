// Replays the committed seed corpus of the catalog fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_catalog {
#define LLVMFuzzerTestOneInput fuzzCatalog
#include "fuzz/catalog.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_catalog

TEST(FuzzReplay, Catalog) { fuzzreplay::replay("catalog", fuzz_catalog::fuzzCatalog); }
