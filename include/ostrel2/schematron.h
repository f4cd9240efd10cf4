/* Schematron: rule-based validation of documents. A schema (ISO Schematron
 * or the older Schematron, told apart only by their namespace) holds
 * patterns of rules; a rule's context is an XPath-subset pattern and its
 * asserts and reports are XPath expressions. */
#ifndef OSTREL2_SCHEMATRON_H
#define OSTREL2_SCHEMATRON_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/error.h>

OSTREL2_BEGIN_DECLS

/* Validation options, as bits. 0 writes every failure to standard error in
 * one walk over all rules; other bits are accepted and do nothing. */
typedef enum {
    XML_SCHEMATRON_OUT_QUIET = 1 << 0, /* no report lines; failures still counted */
    XML_SCHEMATRON_OUT_XML = 1 << 2,   /* XML output: not implemented */
    XML_SCHEMATRON_OUT_ERROR = 1 << 3  /* failures raised as structured errors */
} xmlSchematronValidOptions;

/* Parser contexts: from a URL, a memory buffer (borrowed: it must outlive
 * the parse) or a caller's document (kept: never freed by the library).
 * Parse errors go to the generic error channel. */
OSTREL2_API xmlSchematronParserCtxtPtr xmlSchematronNewParserCtxt(const char *URL);
OSTREL2_API xmlSchematronParserCtxtPtr xmlSchematronNewMemParserCtxt(const char *buffer,
                                                                     int size);
OSTREL2_API xmlSchematronParserCtxtPtr xmlSchematronNewDocParserCtxt(xmlDocPtr doc);
OSTREL2_API void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxtPtr ctxt);

/* NULL when any error was reported while reading the schema. */
OSTREL2_API xmlSchematronPtr xmlSchematronParse(xmlSchematronParserCtxtPtr ctxt);
OSTREL2_API void xmlSchematronFree(xmlSchematronPtr schema);

/* A schema may serve several validation contexts at once, one per thread. */
OSTREL2_API xmlSchematronValidCtxtPtr xmlSchematronNewValidCtxt(xmlSchematronPtr schema,
                                                               int options);
OSTREL2_API void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxtPtr ctxt);
OSTREL2_API void xmlSchematronSetValidStructuredErrors(xmlSchematronValidCtxtPtr ctxt,
                                                       xmlStructuredErrorFunc serror,
                                                       void *ctx);

/* The number of failed tests (0: valid); 1 for a document without root
 * element; -1 for a NULL argument, a schema without rules or a failure
 * while setting a rule's variables. */
OSTREL2_API int xmlSchematronValidateDoc(xmlSchematronValidCtxtPtr ctxt, xmlDocPtr instance);

OSTREL2_END_DECLS

#endif /* OSTREL2_SCHEMATRON_H */
