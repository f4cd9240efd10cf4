/* SAX handler and locator records. */
#ifndef OSTREL2_SAX_H
#define OSTREL2_SAX_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/error.h>

/* Marker of a handler filled with the version-2 (namespace-aware) layout. */
#define XML_SAX2_MAGIC 0xDEEDBEAF

/* Callbacks; the first argument is the parser context's user data. */
typedef void (*internalSubsetSAXFunc)(void *ctx, const xmlChar *name,
                                      const xmlChar *ExternalID,
                                      const xmlChar *SystemID);
/* Takes the same arguments as internalSubsetSAXFunc, yet its slot is number 26, far from slot 0,
   so an initializer written by position must not pair the two. */
typedef void (*externalSubsetSAXFunc)(void *ctx, const xmlChar *name,
                                      const xmlChar *ExternalID,
                                      const xmlChar *SystemID);
/* The tree builder answers this query and the two below with 1 or 0, and 0 also stands for a
   missing context or document. */
typedef int (*isStandaloneSAXFunc)(void *ctx);
typedef int (*hasInternalSubsetSAXFunc)(void *ctx);
typedef int (*hasExternalSubsetSAXFunc)(void *ctx);
/* Returns a new input stream for the entity, or NULL. */
typedef xmlParserInputPtr (*resolveEntitySAXFunc)(void *ctx,
                                                  const xmlChar *publicId,
                                                  const xmlChar *systemId);
/* General and parameter entities are looked up through separate callbacks, so a handler with its
   own entity table has to fill both slots. */
typedef xmlEntityPtr (*getEntitySAXFunc)(void *ctx, const xmlChar *name);
typedef xmlEntityPtr (*getParameterEntitySAXFunc)(void *ctx, const xmlChar *name);
typedef void (*entityDeclSAXFunc)(void *ctx, const xmlChar *name, int type,
                                  const xmlChar *publicId,
                                  const xmlChar *systemId, xmlChar *content);
typedef void (*notationDeclSAXFunc)(void *ctx, const xmlChar *name,
                                    const xmlChar *publicId,
                                    const xmlChar *systemId);
/* The tree builder's version takes over the enumeration in tree, so a callback that forwards to it
   must not use or free the list afterwards. */
typedef void (*attributeDeclSAXFunc)(void *ctx, const xmlChar *elem,
                                     const xmlChar *fullname, int type, int def,
                                     const xmlChar *defaultValue,
                                     xmlEnumerationPtr tree);
typedef void (*elementDeclSAXFunc)(void *ctx, const xmlChar *name, int type,
                                   xmlElementContentPtr content);
typedef void (*unparsedEntityDeclSAXFunc)(void *ctx, const xmlChar *name,
                                          const xmlChar *publicId,
                                          const xmlChar *systemId,
                                          const xmlChar *notationName);
/* The getters in loc expect the parser context, while ctx here is the user data; the two differ
   once a program sets user data of its own. */
typedef void (*setDocumentLocatorSAXFunc)(void *ctx, xmlSAXLocatorPtr loc);
typedef void (*startDocumentSAXFunc)(void *ctx);
typedef void (*endDocumentSAXFunc)(void *ctx);
/* atts: NULL-terminated name/value pairs, or NULL. */
typedef void (*startElementSAXFunc)(void *ctx, const xmlChar *name,
                                    const xmlChar **atts);
typedef void (*endElementSAXFunc)(void *ctx, const xmlChar *name);
/* Kept for older programs; no handler slot calls it. */
typedef void (*attributeSAXFunc)(void *ctx, const xmlChar *name,
                                 const xmlChar *value);
typedef void (*referenceSAXFunc)(void *ctx, const xmlChar *name);
/* The text is bounded by len, not by a terminating NUL. One run of text may arrive in several
   calls, which is why the tree builder merges each piece with the text it is building. */
typedef void (*charactersSAXFunc)(void *ctx, const xmlChar *ch, int len);
typedef void (*ignorableWhitespaceSAXFunc)(void *ctx, const xmlChar *ch, int len);
typedef void (*processingInstructionSAXFunc)(void *ctx, const xmlChar *target,
                                             const xmlChar *data);
typedef void (*commentSAXFunc)(void *ctx, const xmlChar *value);
typedef void (*cdataBlockSAXFunc)(void *ctx, const xmlChar *value, int len);
/* msg is a printf format, so a callback has to read its arguments through a va_list rather than
   print msg alone. */
typedef void (*warningSAXFunc)(void *ctx, const char *msg, ...);
typedef void (*errorSAXFunc)(void *ctx, const char *msg, ...);
typedef void (*fatalErrorSAXFunc)(void *ctx, const char *msg, ...);
/* namespaces: nb_namespaces (prefix, URI) pairs; attributes: nb_attributes
 * records of five pointers (localname, prefix, URI, value, end), of which
 * the last nb_defaulted were defaulted from the DTD. */
typedef void (*startElementNsSAX2Func)(void *ctx, const xmlChar *localname,
                                       const xmlChar *prefix, const xmlChar *URI,
                                       int nb_namespaces,
                                       const xmlChar **namespaces,
                                       int nb_attributes, int nb_defaulted,
                                       const xmlChar **attributes);
typedef void (*endElementNsSAX2Func)(void *ctx, const xmlChar *localname,
                                     const xmlChar *prefix, const xmlChar *URI);

/* The record of event callbacks both parsers call. A handler whose
 * initialized word is XML_SAX2_MAGIC uses all 32 slots; any other value
 * marks the older layout, of which only the first 28 slots are read. */
struct xmlSAXHandler {
    /* Slot order is part of the layout: the first 28 members must match xmlSAXHandlerV1 one for
       one, so a new or moved slot among them would make older records be read wrongly. */
    internalSubsetSAXFunc internalSubset;           /* 0 */
    isStandaloneSAXFunc isStandalone;
    hasInternalSubsetSAXFunc hasInternalSubset;
    hasExternalSubsetSAXFunc hasExternalSubset;
    resolveEntitySAXFunc resolveEntity;
    getEntitySAXFunc getEntity;                     /* 5 */
    entityDeclSAXFunc entityDecl;
    notationDeclSAXFunc notationDecl;
    attributeDeclSAXFunc attributeDecl;
    elementDeclSAXFunc elementDecl;
    unparsedEntityDeclSAXFunc unparsedEntityDecl;   /* 10 */
    setDocumentLocatorSAXFunc setDocumentLocator;
    startDocumentSAXFunc startDocument;
    endDocumentSAXFunc endDocument;
    /* This pair gets full names and no namespace data; the namespace-aware pair sits in slots 29
       and 30. */
    startElementSAXFunc startElement;
    endElementSAXFunc endElement;                   /* 15 */
    referenceSAXFunc reference;
    charactersSAXFunc characters;
    ignorableWhitespaceSAXFunc ignorableWhitespace;
    processingInstructionSAXFunc processingInstruction;
    commentSAXFunc comment;                         /* 20 */
    /* xmlSAX2InitDefaultSAXHandler fills this slot only when its warning argument is non-zero. */
    warningSAXFunc warning;
    errorSAXFunc error;
    fatalErrorSAXFunc fatalError;
    getParameterEntitySAXFunc getParameterEntity;
    cdataBlockSAXFunc cdataBlock;                   /* 25 */
    externalSubsetSAXFunc externalSubset;
    /* Check this word before touching any later slot, since an older record ends here. The default
       fillers act only on an unmarked handler, so zero a new record before passing it to them. */
    unsigned int initialized;  /* 27: 0 unfilled, 1 older layout, XML_SAX2_MAGIC */
    void *_private;            /* 28: free for the handler's owner */
    /* With nb_attributes 3 and nb_defaulted 1, attributes holds 15 pointers: record i starts at
       index 5 * i, and the defaulted one is record 2, at indexes 10 to 14. A value's length is end
       minus value. */
    startElementNsSAX2Func startElementNs;
    endElementNsSAX2Func endElementNs;              /* 30 */
    xmlStructuredErrorFunc serror;                  /* 31 */
};

/* The older layout: the first 28 slots of xmlSAXHandler. */
struct xmlSAXHandlerV1 {
    /* A record of this type passed as an xmlSAXHandler is shorter than that type, so copying it by
       the larger size would read past its end. */
    internalSubsetSAXFunc internalSubset;
    isStandaloneSAXFunc isStandalone;
    hasInternalSubsetSAXFunc hasInternalSubset;
    hasExternalSubsetSAXFunc hasExternalSubset;
    resolveEntitySAXFunc resolveEntity;
    getEntitySAXFunc getEntity;
    entityDeclSAXFunc entityDecl;
    notationDeclSAXFunc notationDecl;
    attributeDeclSAXFunc attributeDecl;
    elementDeclSAXFunc elementDecl;
    unparsedEntityDeclSAXFunc unparsedEntityDecl;
    setDocumentLocatorSAXFunc setDocumentLocator;
    startDocumentSAXFunc startDocument;
    endDocumentSAXFunc endDocument;
    startElementSAXFunc startElement;
    endElementSAXFunc endElement;
    referenceSAXFunc reference;
    charactersSAXFunc characters;
    ignorableWhitespaceSAXFunc ignorableWhitespace;
    processingInstructionSAXFunc processingInstruction;
    commentSAXFunc comment;
    warningSAXFunc warning;
    errorSAXFunc error;
    fatalErrorSAXFunc fatalError;
    getParameterEntitySAXFunc getParameterEntity;
    cdataBlockSAXFunc cdataBlock;
    externalSubsetSAXFunc externalSubset;
    /* Stands at the same position as in xmlSAXHandler, after 27 callbacks, so it can be read
       before the layout is known. */
    unsigned int initialized;
};

/* Position getters handed to setDocumentLocator; ctx is the parser context. */
struct xmlSAXLocator {
    /* The tree builder's getter returns NULL here in every case, so callers must accept that. */
    const xmlChar *(*getPublicId)(void *ctx);
    const xmlChar *(*getSystemId)(void *ctx);
    /* The tree builder's getters give 0 for line and column when there is no context or input, so
       0 means unknown. */
    int (*getLineNumber)(void *ctx);
    int (*getColumnNumber)(void *ctx);
};

/* The block is empty because this header declares only types; the functions that fill these
   records are declared in sax2.h. */
OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_SAX_H */
