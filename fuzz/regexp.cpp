// Fuzzes the regular-expression compiler and both execution engines.
//
// Input: the pattern up to the first newline, then one subject per line.
// Whole-string execution runs on every subject; the push engine gets each
// subject's space-separated tokens, a token holding a comma being pushed as
// a pair with xmlRegExecPushString2.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;  // huge patterns are slow, not faulty
constexpr int kMaxValues = 32;
// Nested repetitions of a non-deterministic expression make whole-string
// matching backtrack up to its limit of 10,000,000 save points: bounded, but
// seconds per input under the sanitizers. Subjects of such expressions are
// cut to this many bytes, which still lets the save-point stack grow.
constexpr size_t kMaxNonDeterministicSubject = 10;

int regexpCallbacks = 0;

void countCallback(xmlRegExecCtxtPtr, const xmlChar *token, void *, void *) {
    // The token the engine hands over must be readable.
    if (token != nullptr) regexpCallbacks += static_cast<int>(std::strlen(
                              reinterpret_cast<const char *>(token))) & 1;
    regexpCallbacks++;
}

std::vector<std::string> splitTokens(const std::string &line) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// Lists the acceptable tokens with a capacity between 1 and kMaxValues and
// reads each string written.
void listValues(xmlRegExecCtxtPtr exec, int capacity, bool afterFailure) {
    std::vector<xmlChar *> values(static_cast<size_t>(capacity), nullptr);
    int nbval = capacity, nbneg = -7, terminal = -7;
    const xmlChar *failed = nullptr;
    int ret = afterFailure
                  ? xmlRegExecErrInfo(exec, &failed, &nbval, &nbneg, values.data(), &terminal)
                  : xmlRegExecNextValues(exec, &nbval, &nbneg, values.data(), &terminal);
    if (failed != nullptr) (void)std::strlen(reinterpret_cast<const char *>(failed));
    if (ret != 0) return;
    FUZZ_CHECK("regexp", nbval >= 0 && nbneg >= 0);
    FUZZ_CHECK("regexp", nbval + nbneg <= capacity);
    FUZZ_CHECK("regexp", terminal == 0 || terminal == 1);
    for (int i = 0; i < nbval + nbneg; i++) {
        if (values[static_cast<size_t>(i)] != nullptr)
            (void)std::strlen(reinterpret_cast<const char *>(values[static_cast<size_t>(i)]));
    }
}

// 1 final, 0 accepted so far, -1 rejected; -5 and -6 when the executor gave
// up within its bounds (save points, configuration memory).
bool isPushResult(int ret) { return (ret >= -1 && ret <= 1) || ret == -5 || ret == -6; }

void pushSubject(xmlRegexpPtr comp, const std::string &subject, int capacity) {
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(comp, countCallback, nullptr);
    if (exec == nullptr) return;
    int data = 0;
    for (const std::string &token : splitTokens(subject)) {
        size_t comma = token.find(',');
        int ret;
        if (comma == std::string::npos) {
            ret = xmlRegExecPushString(exec, fuzzutil::X(token), &data);
        } else {
            std::string first = token.substr(0, comma), second = token.substr(comma + 1);
            ret = xmlRegExecPushString2(exec, fuzzutil::X(first), fuzzutil::X(second), &data);
        }
        FUZZ_CHECK("regexp", isPushResult(ret));
        listValues(exec, capacity, ret < 0);
        if (ret < 0) break;
    }
    // The end of the input.
    int ret = xmlRegExecPushString(exec, nullptr, nullptr);
    FUZZ_CHECK("regexp", isPushResult(ret));
    listValues(exec, capacity, true);
    xmlRegFreeExecCtxt(exec);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    int capacity = 1 + in.byte() % kMaxValues;
    std::string pattern = in.until('\n');
    std::vector<std::string> subjects;
    while (in.left() > 0) subjects.push_back(in.until('\n'));

    xmlRegexpPtr comp = xmlRegexpCompile(fuzzutil::X(pattern));
    if (comp == nullptr) return 0;
    int det = xmlRegexpIsDeterminist(comp);
    FUZZ_CHECK("regexp", det >= -1 && det <= 1);
    xmlRegexpPrint(fuzzutil::devNull(), comp);
    for (std::string &subject : subjects) {
        if (det == 0 && subject.size() > kMaxNonDeterministicSubject)
            subject.resize(kMaxNonDeterministicSubject);
        int ret = xmlRegexpExec(comp, fuzzutil::X(subject));
        FUZZ_CHECK("regexp", ret <= 1);
        pushSubject(comp, subject, capacity);
    }
    // A second determinism query works on the already analysed form.
    FUZZ_CHECK("regexp", xmlRegexpIsDeterminist(comp) == det);
    xmlRegFreeRegexp(comp);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
