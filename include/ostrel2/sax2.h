/* The SAX2 tree builder's callbacks. */
#ifndef OSTREL2_SAX2_H
#define OSTREL2_SAX2_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Locator getters; ctx is the parser context. The public identifier is
 * always NULL; the others describe the context's current input, or are
 * NULL / 0 without a context or an input. */
OSTREL2_API const xmlChar *xmlSAX2GetPublicId(void *ctx);
OSTREL2_API const xmlChar *xmlSAX2GetSystemId(void *ctx);
OSTREL2_API int xmlSAX2GetLineNumber(void *ctx);
OSTREL2_API int xmlSAX2GetColumnNumber(void *ctx);

/* Fills hdlr with the tree builder in the version-1 (older element pair)
 * or version-2 (namespace-aware) layout; 0, or -1 for a NULL handler or
 * another version. */
OSTREL2_API int xmlSAXVersion(xmlSAXHandler *hdlr, int version);
/* Sets the version xmlSAX2InitDefaultSAXHandler uses (1 or 2) and returns
 * the previous one; -1 for any other value. */
OSTREL2_API int xmlSAXDefaultVersion(int version);
/* Fills an unmarked handler with the default version; the warning slot
 * only when warning is non-zero. */
OSTREL2_API void xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning);
/* Fills an unmarked handler with the HTML parser's tree builder. */
OSTREL2_API void xmlSAX2InitHtmlDefaultSAXHandler(xmlSAXHandler *hdlr);
/* Do nothing: the default records are static data. */
OSTREL2_API void xmlDefaultSAXHandlerInit(void);
OSTREL2_API void htmlDefaultSAXHandlerInit(void);

/* ---- the tree builder's callbacks; ctx is the parser context ---------- */

/* Document start and end: the document record, its final validation and
 * its encoding. */
OSTREL2_API void xmlSAX2StartDocument(void *ctx);
OSTREL2_API void xmlSAX2EndDocument(void *ctx);
/* Namespace-aware element start: attributes come as 5 pointers each
 * (local name, prefix, URI, value start, value end), namespace
 * declarations as (prefix, URI) pairs. */
OSTREL2_API void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname,
                                       const xmlChar *prefix, const xmlChar *URI,
                                       int nb_namespaces, const xmlChar **namespaces,
                                       int nb_attributes, int nb_defaulted,
                                       const xmlChar **attributes);
OSTREL2_API void xmlSAX2EndElementNs(void *ctx, const xmlChar *localname,
                                     const xmlChar *prefix, const xmlChar *URI);
/* The older element pair: a full name and a NULL-terminated name/value list. */
OSTREL2_API void xmlSAX2StartElement(void *ctx, const xmlChar *fullname,
                                     const xmlChar **atts);
OSTREL2_API void xmlSAX2EndElement(void *ctx, const xmlChar *name);
/* Character data and CDATA sections: appended to the current node, merged
 * with the text being built. */
OSTREL2_API void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len);
OSTREL2_API void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len);
/* Drops blank text (the HTML builder's choice). */
OSTREL2_API void xmlSAX2IgnorableWhitespace(void *ctx, const xmlChar *ch, int len);
/* An entity or character reference left in the tree. */
OSTREL2_API void xmlSAX2Reference(void *ctx, const xmlChar *name);
OSTREL2_API void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target,
                                              const xmlChar *data);
OSTREL2_API void xmlSAX2Comment(void *ctx, const xmlChar *value);
/* Does nothing. */
OSTREL2_API void xmlSAX2SetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc);
/* 1 when the document is standalone / has that subset; 0 otherwise or
 * without a context or document. */
OSTREL2_API int xmlSAX2IsStandalone(void *ctx);
OSTREL2_API int xmlSAX2HasInternalSubset(void *ctx);
OSTREL2_API int xmlSAX2HasExternalSubset(void *ctx);
/* Creates the internal subset (an XML document's second one replaces the
 * first). */
OSTREL2_API void xmlSAX2InternalSubset(void *ctx, const xmlChar *name,
                                       const xmlChar *ExternalID, const xmlChar *SystemID);
/* Reads the external subset through the handler's resolveEntity, when
 * validating or loading subsets, on an input stack of its own. */
OSTREL2_API void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name,
                                       const xmlChar *ExternalID, const xmlChar *SystemID);
/* Opens an external entity, its system identifier resolved against the
 * current input. */
OSTREL2_API xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId,
                                                   const xmlChar *systemId);
/* General entity lookup (predefined entities first outside a subset) and
 * parameter entity lookup. */
OSTREL2_API xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name);
OSTREL2_API xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name);
/* Declarations of the subset being read, added to its tables (and checked
 * when validating); a fatal error outside both subsets. The attribute
 * declaration takes over its enumeration. */
OSTREL2_API void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type,
                                   const xmlChar *publicId, const xmlChar *systemId,
                                   xmlChar *content);
OSTREL2_API void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name,
                                           const xmlChar *publicId, const xmlChar *systemId,
                                           const xmlChar *notationName);
OSTREL2_API void xmlSAX2NotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                     const xmlChar *systemId);
OSTREL2_API void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type,
                                    xmlElementContentPtr content);
OSTREL2_API void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *fullname,
                                      int type, int def, const xmlChar *defaultValue,
                                      xmlEnumerationPtr tree);

OSTREL2_END_DECLS

#endif /* OSTREL2_SAX2_H */
