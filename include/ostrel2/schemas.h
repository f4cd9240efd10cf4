/* XML Schemas: parser contexts, the compiled schema and its dump.
 *
 * Loading a schema reads every document it names: the main document and
 * each one its <import>, <include> and <redefine> elements point to, with
 * every external entity inside them. All of them are opened through the
 * external entity loader (xmlSetExternalEntityLoader), so installing a
 * loader that refuses the network keeps schema loading off the network.
 *
 * Parsing removes blank text, comments and processing instructions from the
 * schema documents, a caller's document given to xmlSchemaNewDocParserCtxt
 * included. */
#ifndef OSTREL2_SCHEMAS_H
#define OSTREL2_SCHEMAS_H

#include <stdio.h>

#include <ostrel2/error.h>
#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/encoding.h>
#include <ostrel2/sax.h>

OSTREL2_BEGIN_DECLS

/* printf-like callbacks of schema parsing and validation. */
typedef void (*xmlSchemaValidityErrorFunc)(void *ctx, const char *msg, ...);
typedef void (*xmlSchemaValidityWarningFunc)(void *ctx, const char *msg, ...);

/* A parser context for the schema at URL (a file name or URI). */
OSTREL2_API xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *URL);
/* A parser context over a buffer, which is not copied and must outlive the
 * parse. */
OSTREL2_API xmlSchemaParserCtxtPtr xmlSchemaNewMemParserCtxt(const char *buffer, int size);
/* A parser context over a document that stays the caller's (parsing cleans
 * it, see above). */
OSTREL2_API xmlSchemaParserCtxtPtr xmlSchemaNewDocParserCtxt(xmlDocPtr doc);
/* Frees a schema parser context; NULL does nothing. */
OSTREL2_API void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt);
/* The error setters of both context kinds also set the contexts linked to
 * the one given: a parser context's facet-checking validation context, a
 * validation context's schema-assembling parser context, and so on along
 * the chain. */
OSTREL2_API void xmlSchemaSetParserErrors(xmlSchemaParserCtxtPtr ctxt,
                                          xmlSchemaValidityErrorFunc err,
                                          xmlSchemaValidityWarningFunc warn, void *ctx);
OSTREL2_API void xmlSchemaSetParserStructuredErrors(xmlSchemaParserCtxtPtr ctxt,
                                                    xmlStructuredErrorFunc serror, void *ctx);
/* -1 for a NULL context; each out-pointer may be NULL. */
OSTREL2_API int xmlSchemaGetParserErrors(xmlSchemaParserCtxtPtr ctxt,
                                         xmlSchemaValidityErrorFunc *err,
                                         xmlSchemaValidityWarningFunc *warn, void **ctx);
/* Reads the schema; NULL when it has errors. A context serves one
 * successful parse: a second one fails, a third starts afresh. */
OSTREL2_API xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt);
OSTREL2_API void xmlSchemaFree(xmlSchemaPtr schema);
/* A debug dump: header, global types and elements (in hash order). */
OSTREL2_API void xmlSchemaDump(FILE *output, xmlSchemaPtr schema);

/* A validation context for the schema, which stays the caller's and must
 * outlive the context; NULL when out of memory.
 *
 * With a NULL schema, each validation builds a schema of its own from the
 * documents that the instance names in xsi:schemaLocation and
 * xsi:noNamespaceSchemaLocation, read through the external entity loader
 * (so a loader that refuses the network applies to them too). Relative
 * locations resolve against the instance: its URL in a tree, the parser's
 * input, the locator or the file name given to the context when streaming.
 * Validating an untrusted instance against the schemas it names itself is
 * the caller's choice: such an instance chooses what it is checked
 * against, and which files or URLs are read. */
OSTREL2_API xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema);
/* Frees a validation context; NULL does nothing. */
OSTREL2_API void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt);

/* Validation options. */
typedef enum {
    /* Create the attributes of defaulted attribute uses in the validated
     * tree. */
    XML_SCHEMA_VAL_VC_I_CREATE = 1 << 0
} xmlSchemaValidOption;

/* Sets the printf-like callbacks and their argument; a structured callback
 * set earlier stays. NULL context does nothing. */
OSTREL2_API void xmlSchemaSetValidErrors(xmlSchemaValidCtxtPtr ctxt,
                                         xmlSchemaValidityErrorFunc err,
                                         xmlSchemaValidityWarningFunc warn, void *ctx);
/* Sets the structured callback and its argument and clears the printf-like
 * callbacks of the validation contexts on the chain. */
OSTREL2_API void xmlSchemaSetValidStructuredErrors(xmlSchemaValidCtxtPtr ctxt,
                                                   xmlStructuredErrorFunc serror, void *ctx);
/* -1 for a NULL context; each out-pointer may be NULL. */
OSTREL2_API int xmlSchemaGetValidErrors(xmlSchemaValidCtxtPtr ctxt,
                                        xmlSchemaValidityErrorFunc *err,
                                        xmlSchemaValidityWarningFunc *warn, void **ctx);
/* 0, or -1 for a NULL context or an unknown option bit (the options then
 * stay as they were). */
OSTREL2_API int xmlSchemaSetValidOptions(xmlSchemaValidCtxtPtr ctxt, int options);
/* The options, -1 for a NULL context. */
OSTREL2_API int xmlSchemaValidCtxtGetOptions(xmlSchemaValidCtxtPtr ctxt);
/* The parser context of a stream validation in progress, else NULL. */
OSTREL2_API xmlParserCtxtPtr xmlSchemaValidCtxtGetParserCtxt(xmlSchemaValidCtxtPtr ctxt);
/* The file name given in reports of stream validations; copied, NULL
 * removes it. */
OSTREL2_API void xmlSchemaValidateSetFilename(xmlSchemaValidCtxtPtr ctxt, const char *filename);
/* 1 while the context's last run (or none yet) reported no error, 0 after
 * an error, -1 for a NULL context. */
OSTREL2_API int xmlSchemaIsValid(xmlSchemaValidCtxtPtr ctxt);

/* ---- Validation of instances ---------------------------------------- */

/* Asked for the file name and line of a report that has neither node nor
 * parser input: 0, or -1 when nothing is known. */
typedef int (*xmlSchemaValidityLocatorFunc)(void *ctx, const char **file, unsigned long *line);

/* The record of a validator spliced into a parser's SAX2 handler. */
struct xmlSchemaSAXPlugStruct {
    unsigned int magic; /* 0xDC43BA21 while plugged, 0 after */
    xmlSAXHandlerPtr *user_sax_ptr;
    xmlSAXHandlerPtr user_sax;
    void **user_data_ptr;
    void *user_data;
    xmlSAXHandler schemas_sax;
    xmlSchemaValidCtxtPtr ctxt;
};

/* Validates the document tree: 0 valid, a positive error code, -1 for bad
 * arguments or an internal error. Entity references must have been
 * substituted: a tree holding one is refused with an internal error.
 * In every driver, ID values (of xs:ID and types derived from it, also as
 * list items) must be unique within the validation root, and every IDREF
 * value must name one of them (XML_SCHEMAV_CVC_IDC, reported when the
 * validation root ends); the run keeps its own tables and leaves the
 * document's ID table and attribute types as they were. */
OSTREL2_API int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc);
/* Validates the subtree of one element, as xmlSchemaValidateDoc. */
OSTREL2_API int xmlSchemaValidateOneElement(xmlSchemaValidCtxtPtr ctxt, xmlNodePtr elem);
/* Parses and validates a stream. The input buffer always becomes the
 * validator's, on every path, failures included: the caller must not free
 * it. A document that is not well formed gives the parser's error number.
 * Without a SAX handler the validator parses with its own: the internal
 * subset is read as a plain parse reads it (its entities are substituted
 * in content and attribute values, its attribute defaults apply), and
 * external entities and the external subset are read only where the
 * parser's default options ask, through the entity loader. An external
 * entity left unread, like any reference that reaches the validator
 * unsubstituted (with a caller's handler, parse with XML_PARSE_NOENT), makes
 * the run fail with an internal error: its content was not checked. */
OSTREL2_API int xmlSchemaValidateStream(xmlSchemaValidCtxtPtr ctxt,
                                        xmlParserInputBufferPtr input, xmlCharEncoding enc,
                                        xmlSAXHandlerPtr sax, void *user_data);
/* Stream validation of a file or URI, as xmlSchemaValidateStream without a
 * handler; options are ignored (the parser runs with its default options);
 * -1 when the input cannot be opened. */
OSTREL2_API int xmlSchemaValidateFile(xmlSchemaValidCtxtPtr ctxt, const char *filename,
                                      int options);
/* Splices the validator into the SAX2 handler at *sax (user data at
 * *user_data): the application's callbacks still receive their events,
 * except the parser's warnings and errors. NULL when refused, and when the
 * run cannot be prepared (the handler and user data are then left as they
 * were). The validator does not know the parser it is spliced into:
 * reports carry line 0 unless a locator is set
 * (xmlSchemaValidateSetLocator), a parse that stops early is the caller's
 * to see in the parser's result, and attribute values are decoded as a
 * parser that does not substitute entities hands them over ("&#38;" is read
 * as '&'); a reference such a parser leaves in a value is checked as
 * written. */
OSTREL2_API xmlSchemaSAXPlugPtr xmlSchemaSAXPlug(xmlSchemaValidCtxtPtr ctxt,
                                                 xmlSAXHandlerPtr *sax, void **user_data);
/* Puts the application's handler and user data back and frees the plug;
 * -1 for NULL or a record that is not plugged. */
OSTREL2_API int xmlSchemaSAXUnplug(xmlSchemaSAXPlugPtr plug);
/* The callback asked for the file name and line of reports that have
 * neither node nor parser input (stream validation sets its own). */
OSTREL2_API void xmlSchemaValidateSetLocator(xmlSchemaValidCtxtPtr vctxt,
                                             xmlSchemaValidityLocatorFunc f, void *ctxt);

OSTREL2_END_DECLS

#endif /* OSTREL2_SCHEMAS_H */
