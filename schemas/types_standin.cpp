// The clean-up of the built-in XML Schema datatypes, which the RELAX NG
// type clean-up calls first. Nothing builds the table of built-in types
// yet, so there is nothing to free; the datatypes family replaces this file
// with the real table and its clean-up.
#include <ostrel2/schemas.h>

extern "C" void xmlSchemaCleanupTypes(void) {}
