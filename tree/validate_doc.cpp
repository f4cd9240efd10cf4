// Element, subtree and document validation, and the editing helpers.
#include <ostrel2/valid.h>

extern "C" {
// Answers the element, subtree and document checks with 0 whatever is passed, NULL included, and
// calls no callback of the context; the two list helpers answer -1.
int xmlValidateOneElement(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr) { return 0; }
int xmlValidateElement(xmlValidCtxtPtr, xmlDocPtr, xmlNodePtr) { return 0; }
int xmlValidateRoot(xmlValidCtxtPtr, xmlDocPtr) { return 0; }
int xmlValidateDtdFinal(xmlValidCtxtPtr, xmlDocPtr) { return 0; }
int xmlValidateDocumentFinal(xmlValidCtxtPtr, xmlDocPtr) { return 0; }
int xmlValidateDtd(xmlValidCtxtPtr, xmlDocPtr, xmlDtdPtr) { return 0; }
int xmlValidateDocument(xmlValidCtxtPtr, xmlDocPtr) { return 0; }
// Nothing is written through the pointers, so the caller's storage keeps its earlier contents.
int xmlValidGetPotentialChildren(xmlElementContent *, const xmlChar **, int *, int) { return -1; }
int xmlValidGetValidElements(xmlNode *, xmlNode *, const xmlChar **, int) { return -1; }
}
