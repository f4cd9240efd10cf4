/* DTD validation state. */
#ifndef OSTREL2_VALID_H
#define OSTREL2_VALID_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>

/* Printf-like callbacks of a validation context; ctx is its userData. */
typedef void (*xmlValidityErrorFunc)(void *ctx, const char *msg, ...);
typedef void (*xmlValidityWarningFunc)(void *ctx, const char *msg, ...);

/* Bits of xmlValidCtxt.flags. */
#define XML_VCTXT_DTD_VALIDATED (1u << 0) /* DTD-level checks done */
#define XML_VCTXT_USE_PCTXT (1u << 1)     /* userData is the embedding parser context */

/* DTD validation state: allocated by xmlNewValidCtxt or embedded in every
 * parser context.
 *
 * Threads. A validation context, and the document being validated (its ID
 * and reference tables are rebuilt, its subsets swapped during
 * xmlValidateDtd), belong to one thread at a time. A DTD may be shared
 * read-only: several threads, each with its own context and its own
 * document, may validate against one xmlDtd at the same time
 * (xmlValidateDtd, xmlValidateOneElement, push validation). The content
 * model of an element declaration (xmlElement.contModel) is compiled on
 * first use, once, under a library lock, and published whole; read it only
 * through the validation calls or after one has compiled it. Nothing may
 * change, add to or free the DTD while other threads validate against it,
 * and the callbacks of a context must not validate again from inside a
 * report about a content model being compiled. */
struct xmlValidCtxt {
    void *userData;                /* first argument of the callbacks */
    xmlValidityErrorFunc error;
    xmlValidityWarningFunc warning;

    xmlNode *node;                 /* top of the node stack */
    int nodeNr;
    int nodeMax;
    xmlNode **nodeTab;

    unsigned int flags;            /* XML_VCTXT_* bits */
    xmlDoc *doc;                   /* document under validation */
    int valid;                     /* 0 after a failed check */

    xmlValidState *vstate;         /* top of the element-state stack */
    int vstateNr;
    int vstateMax;
    xmlValidState *vstateTab;

    xmlAutomata *am;               /* automaton of a content model being compiled */
    xmlAutomataState *state;       /* its current state */
};

/* The declaration tables of a DTD: hash tables owned by the DTD. */
typedef struct xmlHashTable xmlNotationTable;
typedef xmlNotationTable *xmlNotationTablePtr;
typedef struct xmlHashTable xmlElementTable;
typedef xmlElementTable *xmlElementTablePtr;
typedef struct xmlHashTable xmlAttributeTable;
typedef xmlAttributeTable *xmlAttributeTablePtr;

OSTREL2_BEGIN_DECLS

/* ---- Declaration lookups (tree-core) ---- */
OSTREL2_API xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar *name);
OSTREL2_API xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar *name,
                                                const xmlChar *prefix);
OSTREL2_API xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                              const xmlChar *name);
OSTREL2_API xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                               const xmlChar *name, const xmlChar *prefix);
OSTREL2_API xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar *name);
/* ---- end of the declaration lookups ---- */

/* ---- Declarations, content models, value checks (dtd-tables) ---- */

/* Declares an element in dtd. Redefinitions are errors (the first wins). The
 * content model is copied unless ctxt is the one embedded in a parser
 * context, which hands its tree over. */
OSTREL2_API xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                            const xmlChar *name,
                                            xmlElementTypeVal type,
                                            xmlElementContentPtr content);
/* Declares an attribute of elem; the enumeration is taken over in every
 * case (freed on failure). A repeated declaration warns and gives NULL. */
OSTREL2_API xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                                const xmlChar *elem,
                                                const xmlChar *name,
                                                const xmlChar *ns,
                                                xmlAttributeType type,
                                                xmlAttributeDefault def,
                                                const xmlChar *defaultValue,
                                                xmlEnumerationPtr tree);
/* Declares a notation; NULL when both identifiers are NULL or it exists. */
OSTREL2_API xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                              const xmlChar *name,
                                              const xmlChar *PublicID,
                                              const xmlChar *SystemID);

OSTREL2_API xmlEnumerationPtr xmlCreateEnumeration(const xmlChar *name);
OSTREL2_API void xmlFreeEnumeration(xmlEnumerationPtr cur);
OSTREL2_API xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr cur);

/* Free a table with every record in it. */
OSTREL2_API void xmlFreeElementTable(xmlElementTablePtr table);
OSTREL2_API void xmlFreeAttributeTable(xmlAttributeTablePtr table);
OSTREL2_API void xmlFreeNotationTable(xmlNotationTablePtr table);
/* New tables of copies (no dictionary), or NULL. */
OSTREL2_API xmlElementTablePtr xmlCopyElementTable(xmlElementTablePtr table);
OSTREL2_API xmlAttributeTablePtr xmlCopyAttributeTable(xmlAttributeTablePtr table);
OSTREL2_API xmlNotationTablePtr xmlCopyNotationTable(xmlNotationTablePtr table);

/* Append declarations as DTD text; nothing when either argument is NULL. */
OSTREL2_API void xmlDumpElementDecl(xmlBufferPtr buf, xmlElementPtr elem);
OSTREL2_API void xmlDumpAttributeDecl(xmlBufferPtr buf, xmlAttributePtr attr);
OSTREL2_API void xmlDumpNotationDecl(xmlBufferPtr buf, xmlNotationPtr nota);
OSTREL2_API void xmlDumpElementTable(xmlBufferPtr buf, xmlElementTablePtr table);
OSTREL2_API void xmlDumpAttributeTable(xmlBufferPtr buf, xmlAttributeTablePtr table);
OSTREL2_API void xmlDumpNotationTable(xmlBufferPtr buf, xmlNotationTablePtr table);

/* A content-model particle of occurrence once; names interned in doc's
 * dictionary when it has one. NULL on failure or for a type outside 1 to 4. */
OSTREL2_API xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc,
                                                         const xmlChar *name,
                                                         xmlElementContentType type);
OSTREL2_API xmlElementContentPtr xmlNewElementContent(const xmlChar *name,
                                                      xmlElementContentType type);
OSTREL2_API xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc,
                                                          xmlElementContentPtr content);
OSTREL2_API xmlElementContentPtr xmlCopyElementContent(xmlElementContentPtr content);
OSTREL2_API void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur);
OSTREL2_API void xmlFreeElementContent(xmlElementContentPtr cur);
/* Appends the model's text to the NUL-terminated buf of size bytes, never
 * past its end; englob wraps it in parentheses. */
OSTREL2_API void xmlSnprintfElementContent(char *buf, int size,
                                           xmlElementContentPtr content, int englob);
/* Kept for callers of the old unbounded form; does nothing. */
OSTREL2_API void xmlSprintfElementContent(char *buf, xmlElementContentPtr content,
                                          int englob);

OSTREL2_API xmlValidCtxtPtr xmlNewValidCtxt(void);
OSTREL2_API void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt);

/* 1 when the value has the syntax, else 0 (also for NULL). */
OSTREL2_API int xmlValidateNameValue(const xmlChar *value);
OSTREL2_API int xmlValidateNamesValue(const xmlChar *value);
OSTREL2_API int xmlValidateNmtokenValue(const xmlChar *value);
OSTREL2_API int xmlValidateNmtokensValue(const xmlChar *value);
OSTREL2_API int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar *value);

/* 1 for an element declared EMPTY, ANY or MIXED, 0 for element content, -1
 * when undeclared or for a NULL document. */
OSTREL2_API int xmlIsMixedElement(xmlDocPtr doc, const xmlChar *name);
/* ---- end of dtd-tables ---- */

/* ---- Validation of values, elements and documents (validation) ---- */

/* Compiles elem's content model into a deterministic automaton kept in the
 * declaration: 1 when it is deterministic (or needs none), 0 otherwise. */
OSTREL2_API int xmlValidBuildContentModel(xmlValidCtxtPtr ctxt, xmlElementPtr elem);

/* A normalised copy of value under the attribute's declaration (leading and
 * trailing spaces dropped, runs folded), or NULL for CDATA and undeclared
 * attributes. The caller frees the copy. */
OSTREL2_API xmlChar *xmlValidCtxtNormalizeAttributeValue(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                                         xmlNodePtr elem, const xmlChar *name,
                                                         const xmlChar *value);
OSTREL2_API xmlChar *xmlValidNormalizeAttributeValue(xmlDocPtr doc, xmlNodePtr elem,
                                                     const xmlChar *name,
                                                     const xmlChar *value);

/* Checks of single declarations: 1 valid, 0 not. */
OSTREL2_API int xmlValidateAttributeDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                         xmlAttributePtr attr);
OSTREL2_API int xmlValidateElementDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                       xmlElementPtr elem);
OSTREL2_API int xmlValidateNotationDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                        xmlNotationPtr nota);
/* 1 when a subset declares the notation (or without context), 0 when not,
 * -1 for a NULL document or name. */
OSTREL2_API int xmlValidateNotationUse(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                       const xmlChar *notationName);

/* One attribute, or one namespace declaration, against its declaration;
 * registers IDs and references. 1 valid, 0 not. */
OSTREL2_API int xmlValidateOneAttribute(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                        xmlAttrPtr attr, const xmlChar *value);
OSTREL2_API int xmlValidateOneNamespace(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                        const xmlChar *prefix, xmlNsPtr ns,
                                        const xmlChar *value);

/* Push validation for streaming callers: every push is paired with a pop. */
OSTREL2_API int xmlValidatePushElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                       const xmlChar *qname);
OSTREL2_API int xmlValidatePushCData(xmlValidCtxtPtr ctxt, const xmlChar *data, int len);
OSTREL2_API int xmlValidatePopElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                      const xmlChar *qname);

/* Element, subtree and document validation. */
OSTREL2_API int xmlValidateOneElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem);
OSTREL2_API int xmlValidateElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root);
OSTREL2_API int xmlValidateRoot(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
OSTREL2_API int xmlValidateDtdFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
OSTREL2_API int xmlValidateDocumentFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
OSTREL2_API int xmlValidateDtd(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd);
OSTREL2_API int xmlValidateDocument(xmlValidCtxtPtr ctxt, xmlDocPtr doc);

/* Editing helpers: the names a content model offers (added to names when
 * not there yet; the strings are the model's own), and the element names
 * that may be inserted between prev and next. */
OSTREL2_API int xmlValidGetPotentialChildren(xmlElementContent *ctree, const xmlChar **names,
                                             int *len, int max);
OSTREL2_API int xmlValidGetValidElements(xmlNode *prev, xmlNode *next, const xmlChar **names,
                                         int max);
/* ---- end of validation ---- */

/* ---- ID and IDREF tables (entities-ids) ---- */
/* Registers attr as carrier of the ID value and marks it (atype ID); NULL for
 * a duplicate (an error only with a validation context). */
OSTREL2_API xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                              xmlAttrPtr attr);
OSTREL2_API void xmlFreeIDTable(xmlHashTablePtr table);
/* The attribute carrying the value; the document itself for an entry made
 * for the streaming reader: callers check the kind of the result. */
OSTREL2_API xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar *ID);
OSTREL2_API int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
OSTREL2_API int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr);
/* Appends a reference to the value's list (insertion order) and marks the
 * attribute (atype IDREF unless it is an ID), so that freeing or moving it
 * drops the entry. */
OSTREL2_API xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                                xmlAttrPtr attr);
OSTREL2_API void xmlFreeRefTable(xmlHashTablePtr table);
OSTREL2_API int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
OSTREL2_API int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr);
OSTREL2_API xmlListPtr xmlGetRefs(xmlDocPtr doc, const xmlChar *ID);
/* ---- end of the ID and IDREF tables ---- */

OSTREL2_END_DECLS

#endif /* OSTREL2_VALID_H */
