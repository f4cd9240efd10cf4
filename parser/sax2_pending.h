// The tree builder's DTD-declaration callbacks, which the handler records
// name before the builder's DTD half is part of the library. Each does
// nothing until its own definition replaces it; this header and
// sax2_pending.cpp then go away.
#ifndef OSTREL2_PARSER_SAX2_PENDING_H
#define OSTREL2_PARSER_SAX2_PENDING_H

#include <ostrel2/parser.h>
#include <ostrel2/sax.h>
#include <ostrel2/sax2.h>

#define OSTREL2_PENDING __attribute__((visibility("hidden")))

extern "C" {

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

}  // extern "C"

#endif  // OSTREL2_PARSER_SAX2_PENDING_H
