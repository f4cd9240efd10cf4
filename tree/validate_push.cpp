// Push validation of element content for streaming callers.
#include <ostrel2/valid.h>

extern "C" {
int xmlValidatePushElement(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr, const xmlChar *) { return 0; }
int xmlValidatePushCData(xmlValidCtxtPtr, const xmlChar *, int) { return 0; }
int xmlValidatePopElement(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr, const xmlChar *) { return 0; }
}
