// The locator the parser hands to setDocumentLocator: where the parse is;
// the exported default locator and its per-thread copies.
#define OSTREL2_NO_GLOBAL_MACROS 1

#include <ostrel2/globals.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>

#include "core/globals_internal.h"

namespace {

// Each position callback reads the context's current input at the moment it is called, so answers
// follow the parse as inputs change. ctx must be null or an xmlParserCtxt, since the cast checks
// nothing; a null context and a context without input both end as null here.
const xmlParserInput *currentInput(void *ctx) noexcept {
    auto *ctxt = static_cast<const xmlParserCtxt *>(ctx);
    return ctxt != nullptr ? ctxt->input : nullptr;
}

}  // namespace

extern "C" {

const xmlChar *xmlSAX2GetPublicId(void *ctx) {
    (void)ctx;
    return nullptr;
}

const xmlChar *xmlSAX2GetSystemId(void *ctx) {
    const xmlParserInput *in = currentInput(ctx);
    // The name is handed out uncopied and still belongs to the input, so callers must not free it.
    return in != nullptr ? reinterpret_cast<const xmlChar *>(in->filename) : nullptr;
}

int xmlSAX2GetLineNumber(void *ctx) {
    const xmlParserInput *in = currentInput(ctx);
    // 0 means there is no input to ask.
    return in != nullptr ? in->line : 0;
}

int xmlSAX2GetColumnNumber(void *ctx) {
    const xmlParserInput *in = currentInput(ctx);
    return in != nullptr ? in->col : 0;
}

OSTREL2_API xmlSAXLocator xmlDefaultSAXLocator = {
    xmlSAX2GetPublicId, xmlSAX2GetSystemId, xmlSAX2GetLineNumber, xmlSAX2GetColumnNumber};

xmlSAXLocator *__xmlDefaultSAXLocator(void) {
    xmlGlobalState *gs = ostrel2::globals::callingThreadState();
    // Without a thread state, the caller gets the shared process-wide table, so writes through the
    // result then reach other threads.
    return gs != nullptr ? &gs->xmlDefaultSAXLocator : &xmlDefaultSAXLocator;
}

}  // extern "C"
