// Steps of the library initialisation and clean-up whose families are not
// in the library yet, and the few functions of the XPath, RELAX NG and XML
// Schemas families that initialisation and clean-up need before those
// families exist. Each of them moves to, or is replaced by, the family that
// owns the name.
#include <ostrel2/relaxng.h>
#include <ostrel2/schemas.h>

extern "C" {

// ---- XML Schemas and RELAX NG: type registries ------------------------------

// Nothing builds the built-in datatype table or the RELAX NG type-library
// registry yet, so both stay uninitialised and their clean-up has nothing
// to free.
static int schemaTypesInitialised = 0;
static int relaxNGTypesInitialised = 0;

void xmlSchemaCleanupTypes(void) {
    if (schemaTypesInitialised == 0)
        return;
    schemaTypesInitialised = 0;
}

void xmlRelaxNGCleanupTypes(void) {
    xmlSchemaCleanupTypes();
    if (relaxNGTypesInitialised == 0)
        return;
    relaxNGTypesInitialised = 0;
}

}  // extern "C"
