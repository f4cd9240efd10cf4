// Replays the committed seed corpus of the HTML parser's fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_html {
#define LLVMFuzzerTestOneInput fuzzHtml
#include "fuzz/html.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_html

TEST(FuzzReplay, Html) { fuzzreplay::replay("html", fuzz_html::fuzzHtml); }
