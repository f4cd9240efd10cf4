// Stand-ins for the tree builder's callbacks, under the builder's names and
// hidden, so that the handler records can name them now. The builder's
// definitions replace this whole file.
#include "parser/sax2_pending.h"

extern "C" {

void xmlSAX2InternalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
void xmlSAX2ExternalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
int xmlSAX2IsStandalone(void *) { return 0; }
int xmlSAX2HasInternalSubset(void *) { return 0; }
int xmlSAX2HasExternalSubset(void *) { return 0; }
xmlParserInputPtr xmlSAX2ResolveEntity(void *, const xmlChar *, const xmlChar *) {
    return nullptr;
}
xmlEntityPtr xmlSAX2GetEntity(void *, const xmlChar *) { return nullptr; }
xmlEntityPtr xmlSAX2GetParameterEntity(void *, const xmlChar *) { return nullptr; }
void xmlSAX2EntityDecl(void *, const xmlChar *, int, const xmlChar *, const xmlChar *,
                       xmlChar *) {}
void xmlSAX2AttributeDecl(void *, const xmlChar *, const xmlChar *, int, int, const xmlChar *,
                          xmlEnumerationPtr) {}
void xmlSAX2ElementDecl(void *, const xmlChar *, int, xmlElementContentPtr) {}
void xmlSAX2NotationDecl(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
void xmlSAX2UnparsedEntityDecl(void *, const xmlChar *, const xmlChar *, const xmlChar *,
                               const xmlChar *) {}
void xmlSAX2SetDocumentLocator(void *, xmlSAXLocatorPtr) {}
void xmlSAX2StartDocument(void *) {}
void xmlSAX2EndDocument(void *) {}
void xmlSAX2StartElement(void *, const xmlChar *, const xmlChar **) {}
void xmlSAX2EndElement(void *, const xmlChar *) {}
void xmlSAX2StartElementNs(void *, const xmlChar *, const xmlChar *, const xmlChar *, int,
                           const xmlChar **, int, int, const xmlChar **) {}
void xmlSAX2EndElementNs(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
void xmlSAX2Reference(void *, const xmlChar *) {}
void xmlSAX2Characters(void *, const xmlChar *, int) {}
void xmlSAX2IgnorableWhitespace(void *, const xmlChar *, int) {}
void xmlSAX2ProcessingInstruction(void *, const xmlChar *, const xmlChar *) {}
void xmlSAX2Comment(void *, const xmlChar *) {}
void xmlSAX2CDataBlock(void *, const xmlChar *, int) {}

}  // extern "C"
