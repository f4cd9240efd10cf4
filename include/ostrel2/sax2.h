/* The SAX2 tree builder's callbacks. */
#ifndef OSTREL2_SAX2_H
#define OSTREL2_SAX2_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Locator getters; ctx is the parser context. The public identifier is
 * always NULL; the others describe the context's current input, or are
 * NULL / 0 without a context or an input. */
OSTREL2_API const xmlChar *xmlSAX2GetPublicId(void *ctx);
OSTREL2_API const xmlChar *xmlSAX2GetSystemId(void *ctx);
OSTREL2_API int xmlSAX2GetLineNumber(void *ctx);
OSTREL2_API int xmlSAX2GetColumnNumber(void *ctx);

/* Fills hdlr with the tree builder in the version-1 (older element pair)
 * or version-2 (namespace-aware) layout; 0, or -1 for a NULL handler or
 * another version. */
OSTREL2_API int xmlSAXVersion(xmlSAXHandler *hdlr, int version);
/* Sets the version xmlSAX2InitDefaultSAXHandler uses (1 or 2) and returns
 * the previous one; -1 for any other value. */
OSTREL2_API int xmlSAXDefaultVersion(int version);
/* Fills an unmarked handler with the default version; the warning slot
 * only when warning is non-zero. */
OSTREL2_API void xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning);
/* Fills an unmarked handler with the HTML parser's tree builder. */
OSTREL2_API void xmlSAX2InitHtmlDefaultSAXHandler(xmlSAXHandler *hdlr);
/* Do nothing: the default records are static data. */
OSTREL2_API void xmlDefaultSAXHandlerInit(void);
OSTREL2_API void htmlDefaultSAXHandlerInit(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_SAX2_H */
