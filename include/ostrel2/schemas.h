/* XML Schemas. */
#ifndef OSTREL2_SCHEMAS_H
#define OSTREL2_SCHEMAS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Frees the table of built-in datatypes when it exists; safe to repeat. */
OSTREL2_API void xmlSchemaCleanupTypes(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_SCHEMAS_H */
