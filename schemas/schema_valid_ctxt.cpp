// The validation context record: its constructor and destructor. The
// parser context keeps one of these to check facet values against their
// types while a schema is built; the validator proper fills the rest.
#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemas.h>

#include "core/error_internal.h"
#include "core/init_internal.h"
#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

using namespace ostrel2;
using namespace ostrel2::schemas;

extern "C" {

xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema) {
    ensureInitialised();
    auto *ctxt = newZeroed<xmlSchemaValidCtxt>();
    if (ctxt == nullptr) {
        errMemory(XML_FROM_SCHEMASV, "allocating validation context");
        return nullptr;
    }
    ctxt->kind = kValidationContext;
    ctxt->dict = xmlDictCreate();
    ctxt->nodeQNames = itemListCreate();
    if (ctxt->dict == nullptr || ctxt->nodeQNames == nullptr) {
        errMemory(XML_FROM_SCHEMASV, "allocating validation context");
        xmlSchemaFreeValidCtxt(ctxt);
        return nullptr;
    }
    ctxt->schema = schema;
    ctxt->depth = -1;
    ctxt->skipDepth = -1;
    return ctxt;
}

void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    if (ctxt->value != nullptr) xmlSchemaFreeValue(ctxt->value);
    if (ctxt->pctxt != nullptr) xmlSchemaFreeParserCtxt(ctxt->pctxt);
    // The information records first: their matchers go to the cache that
    // the identity-constraint records free.
    freeRunRecords(ctxt);
    idcFreeRecords(ctxt);
    freeIdBook(ctxt);
    itemListFree(ctxt->nodeQNames);
    if (ctxt->dict != nullptr) xmlDictFree(ctxt->dict);
    xmlFree(ctxt->filename);
    xmlFree(ctxt);
}

}  // extern "C"
