/* XML Schemas. */
#ifndef OSTREL2_SCHEMAS_H
#define OSTREL2_SCHEMAS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Frees a schema parser context; NULL does nothing. */
OSTREL2_API void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt);

OSTREL2_END_DECLS

#endif /* OSTREL2_SCHEMAS_H */
