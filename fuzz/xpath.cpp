// Fuzzes the XPath compiler, and the string-to-number scanner with the
// number formatter.
//
// Input: a first byte 0x01 selects the compile mode: an option byte (bit 0:
// a context, bit 1: namespace entries in it, bit 2: the prefix check flag,
// bit 3: the no-variable flag, bit 4: a dictionary), then the expression.
// The context's depth word is back where it was after each compilation;
// the flags only add errors, so an expression that compiles with them
// compiles without them, and compiling is deterministic. Bits 5-7 of the
// option byte start the depth word at 700 times their value.
//
// Any other input is number text: scanned as a string up to the first NUL;
// the first eight bytes also make a double, formatted directly. A formatted
// number must scan back to a value that formats to the same text (within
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

constexpr uint8_t kCompileMode = 0x01;

void compileOne(uint8_t options, const std::string &expr) {
    auto *text = static_cast<xmlChar *>(std::malloc(expr.size() + 1));
    if (text == nullptr) return;
    std::memcpy(text, expr.data(), expr.size());
    text[expr.size()] = 0;
    xmlXPathContextPtr ctxt = nullptr;
    xmlDictPtr dict = nullptr;
    xmlNsPtr ns[2] = {nullptr, nullptr};
    if (options & 1) {
        ctxt = xmlXPathNewContext(nullptr);
        if (ctxt != nullptr) {
            if (options & 2) {
                ns[0] = xmlNewNs(nullptr, fuzzutil::X("urn:p"), fuzzutil::X("p"));
                ns[1] = xmlNewNs(nullptr, fuzzutil::X("urn:q"), fuzzutil::X("q"));
                if (ns[0] != nullptr && ns[1] != nullptr) {
                    ctxt->namespaceList = ns;
                    ctxt->namespaceCount = 2;
                }
            }
            xmlXPathRegisterNs(ctxt, fuzzutil::X("p"), fuzzutil::X("urn:p"));
            if (options & 4) ctxt->compileFlags |= XML_XPATH_CHECKNS;
            if (options & 8) ctxt->compileFlags |= XML_XPATH_NOVAR;
            if (options & 16) {
                dict = xmlDictCreate();
                ctxt->dictionary = dict;
            }
            ctxt->recursionDepth = (options >> 5) * 700;
        }
    }
    int depth = ctxt != nullptr ? ctxt->recursionDepth : 0;
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, text);
    if (ctxt != nullptr) FUZZ_CHECK("xpath", ctxt->recursionDepth == depth);
    xmlXPathCompExprPtr again = xmlXPathCtxtCompile(ctxt, text);
    FUZZ_CHECK("xpath", (comp != nullptr) == (again != nullptr));
    xmlXPathFreeCompExpr(again);
    if (comp != nullptr && ctxt != nullptr) {
        int flags = ctxt->compileFlags;
        ctxt->compileFlags = 0;
        xmlXPathCompExprPtr plain = xmlXPathCtxtCompile(ctxt, text);
        FUZZ_CHECK("xpath", plain != nullptr);
        xmlXPathFreeCompExpr(plain);
        ctxt->compileFlags = flags;
    }
    xmlXPathFreeCompExpr(comp);
    if (ctxt != nullptr) {
        ctxt->namespaceList = nullptr;
        xmlXPathFreeContext(ctxt);
    }
    xmlFreeNs(ns[0]);
    xmlFreeNs(ns[1]);
    xmlDictFree(dict);
    std::free(text);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size >= 1 && data[0] == kCompileMode) {
        fuzzutil::QuietErrors quiet;
        fuzzutil::Cursor in(data + 1, size - 1);
        uint8_t options = in.byte();
        compileOne(options, in.rest());
        return 0;
    }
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
