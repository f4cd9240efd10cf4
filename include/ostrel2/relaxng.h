/* RELAX NG and Schematron. */
#ifndef OSTREL2_RELAXNG_H
#define OSTREL2_RELAXNG_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/error.h>

OSTREL2_BEGIN_DECLS

/* The record types xmlRelaxNG (a compiled schema) and xmlRelaxNGParserCtxt
 * (the state of one schema load) are opaque; forward.h declares them. */

/* Printf-like channels of the RELAX NG contexts. */
typedef void (*xmlRelaxNGValidityErrorFunc)(void *ctx, const char *msg, ...)
    OSTREL2_PRINTF(2, 3);
typedef void (*xmlRelaxNGValidityWarningFunc)(void *ctx, const char *msg, ...)
    OSTREL2_PRINTF(2, 3);

/* Option bits of xmlRelaxParserSetFlag; nothing in the library reads them. */
typedef enum {
    XML_RELAXNGP_NONE = 0,
    XML_RELAXNGP_FREE_DOC = 1,
    XML_RELAXNGP_CRNG = 2
} xmlRelaxNGParserFlag;

/* The registry of datatype libraries is process-wide and built without a
 * lock on the first parse. A program that parses schemas on several threads
 * calls xmlRelaxNGInitTypes once beforehand (or parses one schema first).
 * Compiled schemas point into the registry: free them all before
 * xmlRelaxNGCleanupTypes (or xmlCleanupParser). */
OSTREL2_API int xmlRelaxNGInitTypes(void);
/* Cleans up the XML Schema datatypes, then frees the registry of datatype
 * libraries when it exists; safe to repeat. */
OSTREL2_API void xmlRelaxNGCleanupTypes(void);

/* Parser contexts: from a URL, from a memory buffer (borrowed: it must
 * outlive the parse) or from a document (copied). */
OSTREL2_API xmlRelaxNGParserCtxtPtr xmlRelaxNGNewParserCtxt(const char *URL);
OSTREL2_API xmlRelaxNGParserCtxtPtr xmlRelaxNGNewMemParserCtxt(const char *buffer, int size);
OSTREL2_API xmlRelaxNGParserCtxtPtr xmlRelaxNGNewDocParserCtxt(xmlDocPtr doc);
OSTREL2_API void xmlRelaxNGFreeParserCtxt(xmlRelaxNGParserCtxtPtr ctxt);
OSTREL2_API int xmlRelaxParserSetFlag(xmlRelaxNGParserCtxtPtr ctxt, int flags);

OSTREL2_API void xmlRelaxNGSetParserErrors(xmlRelaxNGParserCtxtPtr ctxt,
                                           xmlRelaxNGValidityErrorFunc err,
                                           xmlRelaxNGValidityWarningFunc warn,
                                           void *ctx);
OSTREL2_API int xmlRelaxNGGetParserErrors(xmlRelaxNGParserCtxtPtr ctxt,
                                          xmlRelaxNGValidityErrorFunc *err,
                                          xmlRelaxNGValidityWarningFunc *warn,
                                          void **ctx);
OSTREL2_API void xmlRelaxNGSetParserStructuredErrors(xmlRelaxNGParserCtxtPtr ctxt,
                                                     xmlStructuredErrorFunc serror,
                                                     void *ctx);

/* Reads the schema; NULL when anything was reported. */
OSTREL2_API xmlRelaxNGPtr xmlRelaxNGParse(xmlRelaxNGParserCtxtPtr ctxt);
OSTREL2_API void xmlRelaxNGFree(xmlRelaxNGPtr schema);

/* Text dumps: the pattern graph, or the cleaned schema document. */
OSTREL2_API void xmlRelaxNGDump(FILE *output, xmlRelaxNGPtr schema);
OSTREL2_API void xmlRelaxNGDumpTree(FILE *output, xmlRelaxNGPtr schema);

/* Validation contexts (xmlRelaxNGValidCtxt, opaque; forward.h declares it). */

/* Validation error codes (domain XML_FROM_RELAXNGV). */
typedef enum {
    XML_RELAXNG_OK = 0,
    XML_RELAXNG_ERR_MEMORY,
    XML_RELAXNG_ERR_TYPE,
    XML_RELAXNG_ERR_TYPEVAL,
    XML_RELAXNG_ERR_DUPID,
    XML_RELAXNG_ERR_TYPECMP,
    XML_RELAXNG_ERR_NOSTATE,
    XML_RELAXNG_ERR_NODEFINE,
    XML_RELAXNG_ERR_LISTEXTRA,
    XML_RELAXNG_ERR_LISTEMPTY,
    XML_RELAXNG_ERR_INTERNODATA,
    XML_RELAXNG_ERR_INTERSEQ,
    XML_RELAXNG_ERR_INTEREXTRA,
    XML_RELAXNG_ERR_ELEMNAME,
    XML_RELAXNG_ERR_ATTRNAME,
    XML_RELAXNG_ERR_ELEMNONS,
    XML_RELAXNG_ERR_ATTRNONS,
    XML_RELAXNG_ERR_ELEMWRONGNS,
    XML_RELAXNG_ERR_ATTRWRONGNS,
    XML_RELAXNG_ERR_ELEMEXTRANS,
    XML_RELAXNG_ERR_ATTREXTRANS,
    XML_RELAXNG_ERR_ELEMNOTEMPTY,
    XML_RELAXNG_ERR_NOELEM,
    XML_RELAXNG_ERR_NOTELEM,
    XML_RELAXNG_ERR_ATTRVALID,
    XML_RELAXNG_ERR_CONTENTVALID,
    XML_RELAXNG_ERR_EXTRACONTENT,
    XML_RELAXNG_ERR_INVALIDATTR,
    XML_RELAXNG_ERR_DATAELEM,
    XML_RELAXNG_ERR_VALELEM,
    XML_RELAXNG_ERR_LISTELEM,
    XML_RELAXNG_ERR_DATATYPE,
    XML_RELAXNG_ERR_VALUE,
    XML_RELAXNG_ERR_LIST,
    XML_RELAXNG_ERR_NOGRAMMAR,
    XML_RELAXNG_ERR_EXTRADATA,
    XML_RELAXNG_ERR_LACKDATA,
    XML_RELAXNG_ERR_INTERNAL,
    XML_RELAXNG_ERR_ELEMWRONG,
    XML_RELAXNG_ERR_TEXTWRONG
} xmlRelaxNGValidErr;

/* A context made for one schema (borrowed); errors go to the thread's
 * generic error channel until set otherwise. */
OSTREL2_API xmlRelaxNGValidCtxtPtr xmlRelaxNGNewValidCtxt(xmlRelaxNGPtr schema);
OSTREL2_API void xmlRelaxNGFreeValidCtxt(xmlRelaxNGValidCtxtPtr ctxt);
OSTREL2_API void xmlRelaxNGSetValidErrors(xmlRelaxNGValidCtxtPtr ctxt,
                                          xmlRelaxNGValidityErrorFunc err,
                                          xmlRelaxNGValidityWarningFunc warn, void *ctx);
OSTREL2_API void xmlRelaxNGSetValidStructuredErrors(xmlRelaxNGValidCtxtPtr ctxt,
                                                    xmlStructuredErrorFunc serror, void *ctx);
OSTREL2_API int xmlRelaxNGGetValidErrors(xmlRelaxNGValidCtxtPtr ctxt,
                                         xmlRelaxNGValidityErrorFunc *err,
                                         xmlRelaxNGValidityWarningFunc *warn, void **ctx);

/* Validates a document tree against the context's schema: 0 valid, 1
 * invalid (also without schema), -1 for NULL arguments. Errors go through
 * the context's channels. */
OSTREL2_API int xmlRelaxNGValidateDoc(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc);

/* Validation while a document streams. Per element: PushElement; when it
 * answers 1, PushCData for its text, the same calls for its children, then
 * PopElement; when it answers 0 (its pattern has no compiled model), the
 * caller completes the element's subtree and calls FullElement instead
 * (and no PopElement for it). -1 reports an error (also for NULL
 * arguments); the document argument is not used. */
OSTREL2_API int xmlRelaxNGValidatePushElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc,
                                              xmlNodePtr elem);
/* 1 when the text may stand here (blank text always may), else -1; the
 * data is NUL-terminated and len is not used. */
OSTREL2_API int xmlRelaxNGValidatePushCData(xmlRelaxNGValidCtxtPtr ctxt, const xmlChar *data,
                                            int len);
/* 1 when the element's content was complete, else -1. */
OSTREL2_API int xmlRelaxNGValidatePopElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc,
                                             xmlNodePtr elem);
/* Validates the completed element against the pattern PushElement left
 * pending: 1 valid, -1 invalid or error. */
OSTREL2_API int xmlRelaxNGValidateFullElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc,
                                              xmlNodePtr elem);

OSTREL2_END_DECLS

#endif /* OSTREL2_RELAXNG_H */
