// Replays the committed seed corpus of the XPath number fuzz harness (see
// support/fuzz_replay.h), under the normal and the sanitizer builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <ostrel2/xpathinternals.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_xpath {
#define LLVMFuzzerTestOneInput fuzzXPath
#include "fuzz/xpath.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_xpath

TEST(FuzzReplay, XPath) { fuzzreplay::replay("xpath", fuzz_xpath::fuzzXPath); }
