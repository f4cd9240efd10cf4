// Stub definitions, filled in next.
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

extern "C" {

xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name, xmlElementTypeVal type, xmlElementContentPtr content) {
    return nullptr;
}

xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name, const xmlChar *ns, xmlAttributeType type, xmlAttributeDefault def, const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    return nullptr;
}

xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name, const xmlChar *PublicID, const xmlChar *SystemID) {
    return nullptr;
}

xmlEnumerationPtr xmlCreateEnumeration(const xmlChar *name) {
    return nullptr;
}

void xmlFreeEnumeration(xmlEnumerationPtr cur) {
}

xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr cur) {
    return nullptr;
}

void xmlFreeElementTable(xmlElementTablePtr table) {
}

void xmlFreeAttributeTable(xmlAttributeTablePtr table) {
}

void xmlFreeNotationTable(xmlNotationTablePtr table) {
}

xmlElementTablePtr xmlCopyElementTable(xmlElementTablePtr table) {
    return nullptr;
}

xmlAttributeTablePtr xmlCopyAttributeTable(xmlAttributeTablePtr table) {
    return nullptr;
}

xmlNotationTablePtr xmlCopyNotationTable(xmlNotationTablePtr table) {
    return nullptr;
}

void xmlDumpElementDecl(xmlBufferPtr buf, xmlElementPtr elem) {
}

void xmlDumpAttributeDecl(xmlBufferPtr buf, xmlAttributePtr attr) {
}

void xmlDumpNotationDecl(xmlBufferPtr buf, xmlNotationPtr nota) {
}

void xmlDumpElementTable(xmlBufferPtr buf, xmlElementTablePtr table) {
}

void xmlDumpAttributeTable(xmlBufferPtr buf, xmlAttributeTablePtr table) {
}

void xmlDumpNotationTable(xmlBufferPtr buf, xmlNotationTablePtr table) {
}

}  // extern "C"
