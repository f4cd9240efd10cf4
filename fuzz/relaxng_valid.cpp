// Fuzzes RELAX NG validation: a schema read from the input validates an
// instance as a tree (`xmlRelaxNGValidateDoc`) and while the pull reader
// streams the same bytes (the push interface with its whole-element
// fallback, `xmlTextReaderRelaxNGSetSchema` or a caller's context through
// `xmlTextReaderRelaxNGValidateCtxt`, `xmlTextReaderIsValid`). Both must
// give the same verdict unless a bound of the validator (its nesting
// limit, its budget of steps or states, reported as an internal error
// naming the bound) ended one of the runs; no PSVI word may survive a tree
// validation.
//
// Input: a choice byte (bit 0: the reader uses a caller's validation
// context, kept for a second reader over the same bytes; bit 1: a plain
// error handler on the reader instead of a structured one; bit 2:
// XML_PARSE_NOBLANKS for both), then the schema up to the first NUL byte,
// then the instance (the rest). Entities are substituted in both runs.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

struct Seen {
    int errors = 0;
    bool bounded = false;  // a bound of the validator ended the run

    void note(int domain, int code, const char *message) {
        if (domain != XML_FROM_RELAXNGV) return;
        errors++;
        if (code == XML_RELAXNG_ERR_INTERNAL && message != nullptr &&
            std::strstr(message, "exceeds") != nullptr)
            bounded = true;
    }
    static void structured(void *data, xmlError *e) {
        if (e != nullptr) static_cast<Seen *>(data)->note(e->domain, e->code, e->message);
    }
    static void plain(void *data, const char *msg, xmlParserSeverities, xmlTextReaderLocatorPtr) {
        // Relayed messages carry no code: the bound is told by its text.
        auto *seen = static_cast<Seen *>(data);
        seen->errors++;
        if (msg != nullptr && std::strstr(msg, "Internal error: validation ") != nullptr &&
            std::strstr(msg, "exceeds") != nullptr)
            seen->bounded = true;
    }
};

bool noPsvi(xmlNodePtr top) {
    for (xmlNodePtr cur = top; cur != nullptr;) {
        if (cur->type == XML_ELEMENT_NODE && cur->psvi != nullptr) return false;
        if ((cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_NODE) &&
            cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur != top && cur->next == nullptr) cur = cur->parent;
        if (cur == nullptr || cur == top) break;
        cur = cur->next;
    }
    return true;
}

// Reads the instance through a reader validating against schema (or the
// caller's context); 1 valid, 0 invalid, -1 when reading failed.
int readVerdict(const std::string &instance, int options, xmlRelaxNGPtr schema,
                xmlRelaxNGValidCtxtPtr mine, bool plain, Seen *seen) {
    xmlTextReaderPtr reader = xmlReaderForMemory(instance.data(), static_cast<int>(instance.size()),
                                                 "in.xml", nullptr, options);
    if (reader == nullptr) return -1;
    if (plain)
        xmlTextReaderSetErrorHandler(reader, Seen::plain, seen);
    else
        xmlTextReaderSetStructuredErrorHandler(reader, Seen::structured, seen);
    int set = mine != nullptr ? xmlTextReaderRelaxNGValidateCtxt(reader, mine, 0)
                              : xmlTextReaderRelaxNGSetSchema(reader, schema);
    int ret = -1;
    if (set == 0) {
        int r;
        while ((r = xmlTextReaderRead(reader)) == 1) {
        }
        if (r == 0) ret = xmlTextReaderIsValid(reader);
    }
    xmlFreeTextReader(reader);
    return ret;
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t choice = in.byte();
    std::string schemaText = in.until('\0');
    std::string instance = in.rest();
    if (schemaText.empty() || instance.empty()) return 0;
    int options = XML_PARSE_NOENT | XML_PARSE_NONET;
    if (choice & 4) options |= XML_PARSE_NOBLANKS;

    xmlRelaxNGParserCtxtPtr pctxt =
        xmlRelaxNGNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size()));
    if (pctxt == nullptr) return 0;
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pctxt);
    xmlRelaxNGFreeParserCtxt(pctxt);
    if (schema == nullptr) return 0;

    xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), "in.xml",
                                  nullptr, options);
    int treeVerdict = -1;
    Seen treeSeen;
    if (doc != nullptr) {
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
        if (v != nullptr) {
            xmlRelaxNGSetValidStructuredErrors(v, Seen::structured, &treeSeen);
            int r = xmlRelaxNGValidateDoc(v, doc);
            if (r == 0 || r == 1) treeVerdict = r == 0 ? 1 : 0;
            FUZZ_CHECK("relaxng_valid", r == 0 || r == 1);
            FUZZ_CHECK("relaxng_valid", noPsvi(reinterpret_cast<xmlNodePtr>(doc)));
            // Reported errors and the verdict tell the same.
            if (r == 0) FUZZ_CHECK("relaxng_valid", treeSeen.errors == 0);
            xmlRelaxNGFreeValidCtxt(v);
        }
    }

    const bool plain = (choice & 2) != 0;
    xmlRelaxNGValidCtxtPtr mine = (choice & 1) != 0 ? xmlRelaxNGNewValidCtxt(schema) : nullptr;
    if (mine != nullptr) xmlRelaxNGSetValidStructuredErrors(mine, fuzzutil::silentStructured, nullptr);
    const int rounds = mine != nullptr ? 2 : 1;
    for (int round = 0; round < rounds; round++) {
        Seen readSeen;
        int readerVerdict = readVerdict(instance, options, schema, mine, plain, &readSeen);
        if (treeVerdict >= 0 && readerVerdict >= 0 && !treeSeen.bounded && !readSeen.bounded) {
            if (treeVerdict != readerVerdict)
                fuzzutil::note("tree says %s, reader says %s\n", treeVerdict ? "valid" : "invalid",
                               readerVerdict ? "valid" : "invalid");
            FUZZ_CHECK("relaxng_valid", treeVerdict == readerVerdict);
        }
    }
    if (mine != nullptr) xmlRelaxNGFreeValidCtxt(mine);
    if (doc != nullptr) xmlFreeDoc(doc);
    xmlRelaxNGFree(schema);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
