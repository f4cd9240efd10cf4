// Fuzzes XML Schema document reading: loading, cleaning, the bucket
// decisions of imports, includes and redefines, the <schema> element and
// its children, registration of globals and the dump.
//
// Input: a first byte of choices, then up to four pieces separated by NUL
// bytes: the main schema, and the documents served at the locations
// "a.xsd", "b.xsd" and "c.xsd" (any other location fails to load). Loads
// are served from memory through input callbacks registered for the one
// input.
#include "fuzz_common.h"
#include "served_docs.h"

namespace {

constexpr size_t kMaxInput = 65536;

struct Counted {
    int errors = 0;
    static void handle(void *data, xmlError *e) {
        if (e != nullptr && e->domain == XML_FROM_SCHEMASP && e->level >= XML_ERR_ERROR)
            static_cast<Counted *>(data)->errors++;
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

    if (!fuzzserved::install("a.xsd", "b.xsd", "c.xsd")) return 0;
    xmlSchemaParserCtxtPtr ctxt = nullptr;
    xmlDocPtr doc = nullptr;
    if ((choice & 1) != 0) {
        // Through a document context: the caller's tree is cleaned in place.
        doc = xmlReadMemory(schema.data(), static_cast<int>(schema.size()), "fuzz.xsd", nullptr, 0);
        if (doc != nullptr) ctxt = xmlSchemaNewDocParserCtxt(doc);
    } else if ((choice & 2) != 0) {
        // The main document served like the others.
        fuzzserved::served().docs[0] = schema;
        ctxt = xmlSchemaNewParserCtxt("a.xsd");
    } else {
        ctxt = xmlSchemaNewMemParserCtxt(schema.data(), static_cast<int>(schema.size()));
    }
    Counted counted;
    xmlSchemaPtr xsd = nullptr;
    if (ctxt != nullptr) {
        xmlSchemaSetParserStructuredErrors(ctxt, Counted::handle, &counted);
        xsd = xmlSchemaParse(ctxt);
        // A schema comes back only from a load that reported no error.
        if (xsd != nullptr) FUZZ_CHECK("xsd_parse", counted.errors == 0);
        if ((choice & 4) != 0 && xsd != nullptr) {
            // A second parse with the same context fails; a third starts
            // afresh.
            xmlSchemaPtr again = xmlSchemaParse(ctxt);
            FUZZ_CHECK("xsd_parse", again == nullptr);
            xmlSchemaFree(xmlSchemaParse(ctxt));
        }
        xmlSchemaFreeParserCtxt(ctxt);
    }
    if (xsd != nullptr) {
        xmlSchemaDump(fuzzutil::devNull(), xsd);
        xmlSchemaFree(xsd);
    }
    if (doc != nullptr) xmlFreeDoc(doc);
    xmlPopInputCallbacks();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
