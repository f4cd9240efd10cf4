// Fuzzes RELAX NG schema reading: the cleanup, include and externalRef
// loading, grammars, patterns, name classes, the simplification and the
// restriction checks (content types, choice determinism, attribute and
// interleave conflicts, interleave partitions), both dumps, and a
// validation context made for the schema.
//
// Input: a first byte of choices, then up to four pieces separated by NUL
// bytes: the schema, and the documents served at the hrefs "a.rng",
// "b.rng" and "c.rng" (any other href fails to load). Loads are served
// from memory through input callbacks registered for the one input.
#include "fuzz_common.h"
#include "served_docs.h"

namespace {

constexpr size_t kMaxInput = 65536;

struct Counted {
    int errors = 0;
    static void handle(void *data, xmlError *e) {
        if (e != nullptr && e->domain == XML_FROM_RELAXNGP) static_cast<Counted *>(data)->errors++;
    }
};

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t choice = in.byte();
    std::string schema = in.until('\0');
    for (auto &doc : fuzzserved::served().docs) doc = in.until('\0');
    if (schema.empty()) return 0;

    if (!fuzzserved::install("a.rng", "b.rng", "c.rng")) return 0;
    xmlRelaxNGParserCtxtPtr ctxt = nullptr;
    xmlDocPtr doc = nullptr;
    if ((choice & 1) != 0) {
        // Through a document context: the caller's tree is copied.
        doc = xmlReadMemory(schema.data(), static_cast<int>(schema.size()), "fuzz.rng", nullptr, 0);
        if (doc != nullptr) ctxt = xmlRelaxNGNewDocParserCtxt(doc);
    } else {
        ctxt = xmlRelaxNGNewMemParserCtxt(schema.data(), static_cast<int>(schema.size()));
    }
    Counted counted;
    xmlRelaxNGPtr rng = nullptr;
    if (ctxt != nullptr) {
        xmlRelaxNGSetParserStructuredErrors(ctxt, Counted::handle, &counted);
        rng = xmlRelaxNGParse(ctxt);
        // A schema comes back only from a load that reported nothing.
        if (rng != nullptr) FUZZ_CHECK("relaxng", counted.errors == 0);
        xmlRelaxNGFreeParserCtxt(ctxt);
    }
    if (rng != nullptr) {
        xmlRelaxNGValidCtxtPtr vctxt = xmlRelaxNGNewValidCtxt(rng);
        xmlRelaxNGFreeValidCtxt(vctxt);
        xmlRelaxNGDump(fuzzutil::devNull(), rng);
        if ((choice & 2) != 0) xmlRelaxNGDumpTree(fuzzutil::devNull(), rng);
        xmlRelaxNGFree(rng);
    }
    if (doc != nullptr) xmlFreeDoc(doc);
    xmlPopInputCallbacks();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
