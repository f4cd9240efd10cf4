// Attribute values and single declarations against the DTD.
#include <ostrel2/valid.h>

extern "C" {
// Answers each attribute-value and declaration check with a fixed result: the parameters are
// unnamed, so no argument is read, no report is raised and no state passes between calls. The two
// normalizers return NULL, so a caller gets no new string to use or free.
xmlChar *xmlValidCtxtNormalizeAttributeValue(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr,
                                             const xmlChar *, const xmlChar *) {
    return nullptr;
}
xmlChar *xmlValidNormalizeAttributeValue(xmlDocPtr, xmlNodePtr, const xmlChar *,
                                         const xmlChar *) {
    return nullptr;
}
int xmlValidateAttributeDecl(xmlValidCtxtPtr, xmlDocPtr, xmlAttributePtr) { return 0; }
int xmlValidateElementDecl(xmlValidCtxtPtr, xmlDocPtr, xmlElementPtr) { return 0; }
int xmlValidateNotationDecl(xmlValidCtxtPtr, xmlDocPtr, xmlNotationPtr) { return 1; }
// The result -1 is nonzero, so a caller that tests it for plain truth takes the same branch as for
// 1.
int xmlValidateNotationUse(xmlValidCtxtPtr, xmlDocPtr, const xmlChar *) { return -1; }
int xmlValidateOneAttribute(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr, xmlAttrPtr,
                            const xmlChar *) {
    return 0;
}
int xmlValidateOneNamespace(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr, const xmlChar *, xmlNsPtr,
                            const xmlChar *) {
    return 0;
}
}
