// Fuzzes the streaming writer with random call scripts (fuzz/writer_script.h)
// against the memory and the new-document targets. The output of a
// well-nested script must parse again to the names, attributes, texts,
// comments and PIs the script wrote, and the new-document target must build
// the same tree.
#include "fuzz_common.h"
#include "fuzz/writer_script.h"

namespace {

constexpr size_t kMaxInput = 4096;

void compare(const writerscript::Expected &want, const writerscript::Expected &got,
             const char *what) {
    if (want.elements != got.elements || want.text != got.text ||
        want.comments != got.comments || want.pis != got.pis) {
        fuzzutil::note("%s\nelements: %s\n    read: %s\ntext: %s\nread: %s\n", what,
                       want.elements.c_str(), got.elements.c_str(), want.text.c_str(),
                       got.text.c_str());
        fuzzutil::fail("writer", what);
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    // The memory target, read back through the parser.
    xmlBufferPtr buf = xmlBufferCreate();
    if (buf == nullptr) return 0;
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    if (w != nullptr) {
        writerscript::Runner runner(data, size);
        bool nested = runner.run(w);
        xmlFreeTextWriter(w);
        if (nested && fuzzutil::checking()) {
            xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char *>(xmlBufferContent(buf)),
                                          xmlBufferLength(buf), nullptr, nullptr, 0);
            if (doc == nullptr) {
                fuzzutil::note("output: %s\n", reinterpret_cast<const char *>(xmlBufferContent(buf)));
                fuzzutil::fail("writer", "the output of a well-nested script does not parse");
            } else {
                compare(runner.expected(), writerscript::readTree(doc),
                        "the output reads back differently");
                xmlFreeDoc(doc);
            }
        }
    }
    xmlBufferFree(buf);
    // The new-document target.
    xmlDocPtr doc = nullptr;
    w = xmlNewTextWriterDoc(&doc, 0);
    if (w != nullptr) {
        writerscript::Runner runner(data, size);
        bool nested = runner.run(w);
        xmlFreeTextWriter(w);
        if (nested && fuzzutil::checking() && doc != nullptr)
            compare(runner.expected(), writerscript::readTree(doc),
                    "the new document differs from the script");
    }
    if (doc != nullptr) xmlFreeDoc(doc);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
