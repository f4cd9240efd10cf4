// Stub definitions, filled in next.
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc, const xmlChar *name, xmlElementContentType type) {
    return nullptr;
}

xmlElementContentPtr xmlNewElementContent(const xmlChar *name, xmlElementContentType type) {
    return nullptr;
}

xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc, xmlElementContentPtr content) {
    return nullptr;
}

xmlElementContentPtr xmlCopyElementContent(xmlElementContentPtr content) {
    return nullptr;
}

void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur) {
}

void xmlFreeElementContent(xmlElementContentPtr cur) {
}

void xmlSnprintfElementContent(char *buf, int size, xmlElementContentPtr content, int englob) {
}

void xmlSprintfElementContent(char *buf, xmlElementContentPtr content, int englob) {
}

}  // extern "C"
