// Stand-ins for the tree builder's DTD-declaration callbacks, under the builder's names and hidden, so that the
// handler records can name them now.
#include "parser/sax2_pending.h"

extern "C" {

void xmlSAX2EntityDecl(void *, const xmlChar *, int, const xmlChar *, const xmlChar *,
                       xmlChar *) {}
void xmlSAX2AttributeDecl(void *, const xmlChar *, const xmlChar *, int, int, const xmlChar *,
                          xmlEnumerationPtr) {}
void xmlSAX2ElementDecl(void *, const xmlChar *, int, xmlElementContentPtr) {}
void xmlSAX2NotationDecl(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
void xmlSAX2UnparsedEntityDecl(void *, const xmlChar *, const xmlChar *, const xmlChar *,
                               const xmlChar *) {}

}  // extern "C"
