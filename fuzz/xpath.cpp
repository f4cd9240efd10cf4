// Fuzzes the XPath string-to-number scanner and the number formatter.
//
// Input: any bytes, scanned as a string up to the first NUL; the first
// eight bytes also make a double, formatted directly. A formatted number
// must scan back to a value that formats to the same text (within
// 1e-290 to 1e290 in magnitude).
#include <cmath>
#include <cstring>

#include <ostrel2/xpathinternals.h>

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

// Formats x, scans the text back and formats the result again.
void roundTrip(double x) {
    xmlChar *text = xmlXPathCastNumberToString(x);
    if (text == nullptr) return;  // refused allocation
    FUZZ_CHECK("xpath", std::strlen(reinterpret_cast<char *>(text)) < 100);
    double back = xmlXPathStringEvalNumber(text);
    if (std::isinf(x)) {
        // "Infinity" is not a number literal.
        FUZZ_CHECK("xpath", std::isnan(back));
    } else if (x == 0 || std::isnan(x) ||
               (std::fabs(x) >= 1e-290 && std::fabs(x) <= 1e290)) {
        // Near the ends of the double range the scanner's power of ten
        // leaves the range (or the normal numbers), so the text cannot
        // come back exactly; everywhere else it must.
        FUZZ_CHECK("xpath", std::isnan(back) == std::isnan(x));
        xmlChar *again = xmlXPathCastNumberToString(back);
        if (again != nullptr) {
            FUZZ_CHECK("xpath", std::strcmp(reinterpret_cast<char *>(text),
                                            reinterpret_cast<char *>(again)) == 0);
            xmlFree(again);
        }
    }
    xmlFree(text);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    // A heap copy with exactly one terminator, so that a read past it is
    // caught.
    auto *bytes = static_cast<xmlChar *>(std::malloc(size + 1));
    if (bytes == nullptr) return 0;
    std::memcpy(bytes, data, size);
    bytes[size] = 0;
    double scanned = xmlXPathStringEvalNumber(bytes);
    std::free(bytes);
    roundTrip(scanned);
    if (size >= 8) {
        double raw;
        std::memcpy(&raw, data, sizeof(raw));
        roundTrip(raw);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
