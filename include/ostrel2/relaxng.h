/* RELAX NG and Schematron. */
#ifndef OSTREL2_RELAXNG_H
#define OSTREL2_RELAXNG_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Cleans up the XML Schema datatypes, then frees the registry of datatype
 * libraries when it exists; safe to repeat. */
OSTREL2_API void xmlRelaxNGCleanupTypes(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_RELAXNG_H */
