// The tree builder's callbacks that the handler records name before the
// builder is part of the library. Each does nothing (or returns nothing)
// until the builder's own definition replaces it; this header and
// sax2_pending.cpp then go away.
#ifndef OSTREL2_PARSER_SAX2_PENDING_H
#define OSTREL2_PARSER_SAX2_PENDING_H

#include <ostrel2/parser.h>
#include <ostrel2/sax.h>

#define OSTREL2_PENDING __attribute__((visibility("hidden")))

extern "C" {

OSTREL2_PENDING void xmlSAX2InternalSubset(void *ctx, const xmlChar *name,
                                           const xmlChar *ExternalID, const xmlChar *SystemID);
OSTREL2_PENDING void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name,
                                           const xmlChar *ExternalID, const xmlChar *SystemID);
OSTREL2_PENDING int xmlSAX2IsStandalone(void *ctx);
OSTREL2_PENDING int xmlSAX2HasInternalSubset(void *ctx);
OSTREL2_PENDING int xmlSAX2HasExternalSubset(void *ctx);
OSTREL2_PENDING xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId,
                                                       const xmlChar *systemId);
OSTREL2_PENDING xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name);
OSTREL2_PENDING xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name);
OSTREL2_PENDING void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type,
                                       const xmlChar *publicId, const xmlChar *systemId,
                                       xmlChar *content);
OSTREL2_PENDING void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem,
                                          const xmlChar *fullname, int type, int def,
                                          const xmlChar *defaultValue, xmlEnumerationPtr tree);
OSTREL2_PENDING void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type,
                                        xmlElementContentPtr content);
OSTREL2_PENDING void xmlSAX2NotationDecl(void *ctx, const xmlChar *name,
                                         const xmlChar *publicId, const xmlChar *systemId);
OSTREL2_PENDING void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name,
                                               const xmlChar *publicId,
                                               const xmlChar *systemId,
                                               const xmlChar *notationName);
OSTREL2_PENDING void xmlSAX2SetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc);
OSTREL2_PENDING void xmlSAX2StartDocument(void *ctx);
OSTREL2_PENDING void xmlSAX2EndDocument(void *ctx);
OSTREL2_PENDING void xmlSAX2StartElement(void *ctx, const xmlChar *fullname,
                                         const xmlChar **atts);
OSTREL2_PENDING void xmlSAX2EndElement(void *ctx, const xmlChar *name);
OSTREL2_PENDING void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname,
                                           const xmlChar *prefix, const xmlChar *URI,
                                           int nb_namespaces, const xmlChar **namespaces,
                                           int nb_attributes, int nb_defaulted,
                                           const xmlChar **attributes);
OSTREL2_PENDING void xmlSAX2EndElementNs(void *ctx, const xmlChar *localname,
                                         const xmlChar *prefix, const xmlChar *URI);
OSTREL2_PENDING void xmlSAX2Reference(void *ctx, const xmlChar *name);
OSTREL2_PENDING void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len);
OSTREL2_PENDING void xmlSAX2IgnorableWhitespace(void *ctx, const xmlChar *ch, int len);
OSTREL2_PENDING void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target,
                                                  const xmlChar *data);
OSTREL2_PENDING void xmlSAX2Comment(void *ctx, const xmlChar *value);
OSTREL2_PENDING void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len);

}  // extern "C"

#endif  // OSTREL2_PARSER_SAX2_PENDING_H
