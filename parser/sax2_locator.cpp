// The locator the parser hands to setDocumentLocator: where the parse is.
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>

namespace {

// The input on top of the stack, so inside an entity the position is the entity's. Null without a
// context or an input.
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
    // The string still belongs to the input and is not copied.
    return in != nullptr ? reinterpret_cast<const xmlChar *>(in->filename) : nullptr;
}

int xmlSAX2GetLineNumber(void *ctx) {
    const xmlParserInput *in = currentInput(ctx);
    // 0 stands for no known position.
    return in != nullptr ? in->line : 0;
}

int xmlSAX2GetColumnNumber(void *ctx) {
    const xmlParserInput *in = currentInput(ctx);
    return in != nullptr ? in->col : 0;
}

}  // extern "C"
