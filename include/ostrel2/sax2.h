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

OSTREL2_END_DECLS

#endif /* OSTREL2_SAX2_H */
