// Stub definitions, filled in next.
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

xmlDOMWrapCtxtPtr xmlDOMWrapNewCtxt(void) {
    return nullptr;
}

void xmlDOMWrapFreeCtxt(xmlDOMWrapCtxtPtr ctxt) {
}

int xmlDOMWrapRemoveNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node, int options) {
    return 0;
}

int xmlDOMWrapReconcileNamespaces(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr elem, int options) {
    return 0;
}

int xmlDOMWrapAdoptNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node, xmlDocPtr destDoc, xmlNodePtr destParent, int options) {
    return 0;
}

int xmlDOMWrapCloneNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node, xmlNodePtr *resNode, xmlDocPtr destDoc, xmlNodePtr destParent, int deep, int options) {
    return 0;
}

int xmlIsXHTML(const xmlChar *systemID, const xmlChar *publicID) {
    return 0;
}

}  // extern "C"
