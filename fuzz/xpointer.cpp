// Fuzzes XPointer evaluation over a fixed document with IDs and
// namespaces.
//
// Input: an option byte (bit 0: the XPath object cache, bit 1: an
// operation limit of 5000 units, bit 2: a structured handler on the
// context), then the pointer. A result is a node set whose members belong
// to the document (or are namespace nodes of it); the pointer's xmlns()
// registrations stay on the context, so evaluating the same pointer again
// on the same context gives a result of the same size.
#include <cstring>

#include <ostrel2/xpointer.h>

#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

const char kDocument[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED><!ATTLIST p:f id ID #IMPLIED>]>"
    "<r xmlns='urn:d' xmlns:p='urn:p'><e id='a'>1<e id='b'/></e>"
    "<p:f id='c'>t<![CDATA[x]]></p:f><g><e/><e id='d'>(^)</e></g><?pi d?><!--c--></r>";

void ignoreError(void *, xmlError *) {}

bool belongs(xmlDocPtr doc, xmlNodePtr n) {
    if (n == nullptr) return false;
    if (n->type == XML_NAMESPACE_DECL) return true;
    return n == reinterpret_cast<xmlNodePtr>(doc) || n->doc == doc;
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t options = in.byte();
    std::string pointer = in.rest();
    xmlDocPtr doc = xmlReadMemory(kDocument, static_cast<int>(sizeof(kDocument) - 1), "fuzz.xml",
                                  nullptr, 0);
    if (doc == nullptr) return 0;
    // A heap copy with one terminator, so that a read past it is caught.
    auto *text = static_cast<xmlChar *>(std::malloc(pointer.size() + 1));
    xmlXPathContextPtr ctx = text != nullptr ? xmlXPtrNewContext(doc, nullptr, nullptr) : nullptr;
    if (ctx == nullptr) {
        std::free(text);
        xmlFreeDoc(doc);
        return 0;
    }
    std::memcpy(text, pointer.data(), pointer.size());
    text[pointer.size()] = 0;
    if (options & 1) xmlXPathContextSetCache(ctx, 1, -1, 0);
    if (options & 2) ctx->operationLimit = 5000;
    if (options & 4) ctx->structuredError = ignoreError;
    xmlXPathObjectPtr res = xmlXPtrEval(text, ctx);
    int count = -1;
    if (res != nullptr) {
        FUZZ_CHECK("xpointer", res->type == XPATH_NODESET);
        if (res->nodeSet != nullptr) {
            count = res->nodeSet->count;
            for (int i = 0; i < res->nodeSet->count; i++)
                FUZZ_CHECK("xpointer", belongs(doc, res->nodeSet->nodes[i]));
        } else {
            count = 0;
        }
    }
    xmlXPathFreeObject(res);
    if (ctx->operationLimit == 0) {
        ctx->operationCount = 0;
        xmlXPathObjectPtr again = xmlXPtrEval(text, ctx);
        int second = again == nullptr ? -1 : again->nodeSet != nullptr ? again->nodeSet->count : 0;
        // A refused allocation may fail either run only.
        if (again != nullptr && count >= 0) FUZZ_CHECK("xpointer", second == count);
        xmlXPathFreeObject(again);
    }
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
    std::free(text);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
