// Replays the committed seed corpus of the writer's fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_writer {
#define LLVMFuzzerTestOneInput fuzzWriter
#include "fuzz/writer.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_writer

TEST(FuzzReplay, Writer) { fuzzreplay::replay("writer", fuzz_writer::fuzzWriter); }

namespace fuzz_reader {
#define LLVMFuzzerTestOneInput fuzzReader
#include "fuzz/reader.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_reader

TEST(FuzzReplay, Reader) { fuzzreplay::replay("reader", fuzz_reader::fuzzReader); }
