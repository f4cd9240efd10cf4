// Steps of the library initialisation and clean-up whose families are not
// in the library yet, and the few functions of the XPath and RELAX NG
// families that initialisation and clean-up need before those
// families exist. Each of them moves to, or is replaced by, the family that
// owns the name.
#include <ostrel2/relaxng.h>
#include <ostrel2/schemastypes.h>

extern "C" {

// ---- RELAX NG: type registry -------------------------------------------------

// Nothing builds the RELAX NG type-library registry yet, so it stays
// uninitialised and its clean-up has only the XML Schema types to free.
static int relaxNGTypesInitialised = 0;

void xmlRelaxNGCleanupTypes(void) {
    xmlSchemaCleanupTypes();
    if (relaxNGTypesInitialised == 0)
        return;
    relaxNGTypesInitialised = 0;
}

}  // extern "C"
