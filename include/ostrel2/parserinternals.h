/* Parser internals: character decoding and the helpers shared by the scanners. */
#ifndef OSTREL2_PARSERINTERNALS_H
#define OSTREL2_PARSERINTERNALS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Decodes the character at cur (UTF-8 unless the context reads another
 * character set) and stores its byte length in *len; ctxt may be NULL.
 * Malformed input without a context gives 0 with *len 0. */
OSTREL2_API int xmlStringCurrentChar(xmlParserCtxtPtr ctxt,
                                     const xmlChar *cur, int *len);

OSTREL2_END_DECLS

#endif /* OSTREL2_PARSERINTERNALS_H */
