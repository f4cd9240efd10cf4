// Replays the committed seed corpus of the content-model fuzz harness (see
// support/fuzz_replay.h).
#include <gtest/gtest.h>

#include "fuzz/fuzz_common.h"
#include "support/fuzz_replay.h"

namespace fuzz_content_model {
#define LLVMFuzzerTestOneInput fuzzContentModel
#include "fuzz/content_model.cpp"
#undef LLVMFuzzerTestOneInput
}  // namespace fuzz_content_model

namespace {

TEST(FuzzReplay, ContentModel) {
    fuzzreplay::replay("content_model", fuzz_content_model::fuzzContentModel);
}

}  // namespace
