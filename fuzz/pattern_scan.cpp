// Fuzzes the scan form of patterns made of counted single-character atoms
// against the backtracking executor on the same compiled expression.
//
// Input: the pattern up to the first newline, then one subject per line.
// Where the expression has a scan form, every subject gets the same answer
// from the scan and from the executor run without it.
#include "fuzz_common.h"
#include "regexp/regexp_internal.h"

namespace {

constexpr size_t kMaxInput = 4096;

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    std::string pattern = in.until('\n');
    std::vector<std::string> subjects;
    while (in.left() > 0) subjects.push_back(in.until('\n'));
    xmlRegexpPtr comp = xmlRegexpCompile(fuzzutil::X(pattern));
    if (comp == nullptr) return 0;
    ostrel2::CharSequence *scan = comp->charSeq;
    for (const std::string &subject : subjects) {
        int ret = xmlRegexpExec(comp, fuzzutil::X(subject));
        if (scan == nullptr) continue;
        comp->charSeq = nullptr;
        int plain = xmlRegexpExec(comp, fuzzutil::X(subject));
        comp->charSeq = scan;
        FUZZ_CHECK("pattern_scan", ret == plain);
    }
    xmlRegFreeRegexp(comp);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return runOne(data, size);
}
