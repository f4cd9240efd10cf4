// Schematron: the input is a schema and an instance separated by the first
// NUL byte. The schema is read from memory; when it compiles, the instance
// is validated with failures raised as structured records (collected and
// counted), then once more in the per-pattern walk with report lines
// silenced. Each result is a failure count, 1 for an instance without root,
// or -1.
#include "fuzz_common.h"

namespace {

void collect(void *ctx, xmlError *) { ++*static_cast<long *>(ctx); }

int run(const uint8_t *data, size_t size) {
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    std::string schemaText = in.until('\0');
    std::string instance = in.rest();
    if (schemaText.empty()) return 0;

    xmlSchematronParserCtxtPtr pctxt =
        xmlSchematronNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size()));
    if (pctxt == nullptr) return 0;
    xmlSchematronPtr schema = xmlSchematronParse(pctxt);
    xmlSchematronFreeParserCtxt(pctxt);
    if (schema == nullptr) return 0;

    xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()),
                                  "instance.xml", nullptr, XML_PARSE_NONET);
    if (doc != nullptr) {
        long records = 0;
        xmlSchematronValidCtxtPtr v = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_ERROR);
        if (v != nullptr) {
            xmlSchematronSetValidStructuredErrors(v, collect, &records);
            int r = xmlSchematronValidateDoc(v, doc);
            FUZZ_CHECK("schematron", r >= -1);
            // Every failed test is raised once, as a record.
            if (r > 0 && xmlDocGetRootElement(doc) != nullptr)
                FUZZ_CHECK("schematron", records == r);
            xmlSchematronFreeValidCtxt(v);
        }
        v = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_QUIET | 2);
        if (v != nullptr) {
            FUZZ_CHECK("schematron", xmlSchematronValidateDoc(v, doc) >= -1);
            xmlSchematronFreeValidCtxt(v);
        }
        xmlFreeDoc(doc);
    }
    xmlSchematronFree(schema);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, run);
}
