// Replays the committed seed corpora of the XPointer and XInclude fuzz
// harnesses (see support/fuzz_replay.h), under the normal and the
// sanitizer builds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_xpointer {
#define LLVMFuzzerTestOneInput fuzzXPointer
#include "fuzz/xpointer.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_xpointer

namespace fuzz_xinclude {
#define LLVMFuzzerTestOneInput fuzzXInclude
#include "fuzz/xinclude.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_xinclude

TEST(FuzzReplay, XPointer) { fuzzreplay::replay("xpointer", fuzz_xpointer::fuzzXPointer); }
TEST(FuzzReplay, XInclude) { fuzzreplay::replay("xinclude", fuzz_xinclude::fuzzXInclude); }
