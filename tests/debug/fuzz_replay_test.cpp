// Replays the committed seed corpus of the shell fuzz harness (see
// support/fuzz_replay.h), under the normal and the sanitizer builds.
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_shell {
#define LLVMFuzzerTestOneInput fuzzShell
#include "fuzz/shell.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_shell

TEST(FuzzReplay, Shell) { fuzzreplay::replay("shell", fuzz_shell::fuzzShell); }
