// Stub definitions, filled in next.
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name) {
    return nullptr;
}

xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace) {
    return nullptr;
}

xmlChar* xmlGetProp(const xmlNode *node, const xmlChar *name) {
    return nullptr;
}

xmlChar* xmlGetNoNsProp(const xmlNode *node, const xmlChar *name) {
    return nullptr;
}

xmlChar* xmlGetNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace) {
    return nullptr;
}

int xmlUnsetProp(xmlNodePtr node, const xmlChar *name) {
    return 0;
}

int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name) {
    return 0;
}

xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name, const xmlChar *value) {
    return nullptr;
}

xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value) {
    return nullptr;
}

xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *nameSpace) {
    return nullptr;
}

xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href) {
    return nullptr;
}

xmlNsPtr* xmlGetNsList(const xmlDoc *doc, const xmlNode *node) {
    return nullptr;
}

xmlChar* xmlNodeGetLang(const xmlNode *cur) {
    return nullptr;
}

int xmlNodeGetSpacePreserve(const xmlNode *cur) {
    return 0;
}

void xmlNodeSetLang(xmlNodePtr cur, const xmlChar *lang) {
}

void xmlNodeSetSpacePreserve(xmlNodePtr cur, int val) {
}

void xmlNodeSetBase(xmlNodePtr cur, const xmlChar *uri) {
}

xmlChar* xmlNodeGetBase(const xmlDoc *doc, const xmlNode *cur) {
    return nullptr;
}

}  // extern "C"
