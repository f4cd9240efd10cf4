// Stub definitions, filled in next.
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

xmlValidCtxtPtr xmlNewValidCtxt(void) {
    return nullptr;
}

void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt) {
}

int xmlValidateNameValue(const xmlChar *value) {
    return 0;
}

int xmlValidateNamesValue(const xmlChar *value) {
    return 0;
}

int xmlValidateNmtokenValue(const xmlChar *value) {
    return 0;
}

int xmlValidateNmtokensValue(const xmlChar *value) {
    return 0;
}

int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar *value) {
    return 0;
}

int xmlIsMixedElement(xmlDocPtr doc, const xmlChar *name) {
    return 0;
}

}  // extern "C"
