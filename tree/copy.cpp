// Stub definitions, filled in next.
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended) {
    return nullptr;
}

xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended) {
    return nullptr;
}

xmlNodePtr xmlCopyNodeList(xmlNodePtr node) {
    return nullptr;
}

xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr node) {
    return nullptr;
}

xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr cur) {
    return nullptr;
}

xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr cur) {
    return nullptr;
}

xmlNsPtr xmlCopyNamespace(xmlNsPtr cur) {
    return nullptr;
}

xmlNsPtr xmlCopyNamespaceList(xmlNsPtr cur) {
    return nullptr;
}

xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd) {
    return nullptr;
}

xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive) {
    return nullptr;
}

int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree) {
    return 0;
}

}  // extern "C"
