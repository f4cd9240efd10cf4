// Steps of the library initialisation and clean-up whose families are not
// part of the library yet, and the first pieces of the XPath, RELAX NG and
// XML Schemas families that initialisation needs. Each stand-in goes when
// the family that owns the name provides it.
#include <limits>

#include <ostrel2/io.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/schemas.h>
#include <ostrel2/xpath.h>

extern "C" {

// ---- XPath: the special doubles -------------------------------------------

OSTREL2_API double xmlXPathNAN = 0.0;
OSTREL2_API double xmlXPathPINF = 0.0;
OSTREL2_API double xmlXPathNINF = 0.0;

// Last step of xmlInitParser; takes no lock and may run again.
void xmlInitXPathInternal(void) {
    xmlXPathNAN = std::numeric_limits<double>::quiet_NaN();
    xmlXPathPINF = std::numeric_limits<double>::infinity();
    xmlXPathNINF = -std::numeric_limits<double>::infinity();
}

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

// ---- stand-ins (hidden) -----------------------------------------------------

// Replaced by the input buffer family: registers the file, gzip and HTTP
// input back-ends.
void xmlRegisterDefaultInputCallbacks(void) {}
// Replaced by the output buffer family: registers the default output back-ends.
void xmlRegisterDefaultOutputCallbacks(void) {}
// Replaced by the input buffer family: empties the input back-end table.
void xmlCleanupInputCallbacks(void) {}
// Replaced by the output buffer family: empties the output back-end table.
void xmlCleanupOutputCallbacks(void) {}
// Replaced by the catalog family: frees the default catalogs.
void xmlCatalogCleanup(void) {}
// Replaced by the input buffer family: the built-in opener of a URI (files,
// gzip, HTTP). No back-end exists yet, so nothing can be opened.
xmlParserInputBufferPtr __xmlParserInputBufferCreateFilename(const char *, xmlCharEncoding) {
    return nullptr;
}
// Replaced by the output buffer family: the built-in opener of a URI.
xmlOutputBufferPtr __xmlOutputBufferCreateFilename(const char *, xmlCharEncodingHandlerPtr, int) {
    return nullptr;
}

// TEMPORARY until the encoding family lands.
void xmlInitEncodingInternal(void) {}
void xmlCleanupCharEncodingHandlers(void) {}

}  // extern "C"
