/* The pull reader: a document read node by node in document order, over the
 * push parser, with only the part of the tree around the current position
 * kept in memory.
 *
 * Each element with content is visited twice (at its start and, as an end
 * of element, after its content); an element without content once. A node
 * returned by a read stays valid until the next read; its subtree is
 * complete only after xmlTextReaderExpand. Strings returned by the Const
 * accessors belong to the reader (its dictionary, the node or the reader's
 * value buffer); the other string accessors return copies the caller frees
 * with xmlFree. */
#ifndef OSTREL2_XMLREADER_H
#define OSTREL2_XMLREADER_H

#include <ostrel2/error.h>
#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

OSTREL2_BEGIN_DECLS

/* What xmlTextReaderReadState answers. */
typedef enum {
    XML_TEXTREADER_MODE_INITIAL = 0,     /* nothing read yet */
    XML_TEXTREADER_MODE_INTERACTIVE = 1, /* reading */
    XML_TEXTREADER_MODE_ERROR = 2,
    XML_TEXTREADER_MODE_EOF = 3,         /* the input is exhausted */
    XML_TEXTREADER_MODE_CLOSED = 4
} xmlReaderMode;

/* The parser settings behind xmlTextReaderSetParserProp. */
typedef enum {
    XML_PARSER_LOADDTD = 1,
    XML_PARSER_DEFAULTATTRS = 2,
    XML_PARSER_VALIDATE = 3,
    XML_PARSER_SUBST_ENTITIES = 4
} xmlParserProperties;

/* Severities handed to an xmlTextReaderErrorFunc. */
typedef enum {
    XML_PARSER_SEVERITY_VALIDITY_WARNING = 1,
    XML_PARSER_SEVERITY_VALIDITY_ERROR = 2,
    XML_PARSER_SEVERITY_WARNING = 3,
    XML_PARSER_SEVERITY_ERROR = 4
} xmlParserSeverities;

/* What xmlTextReaderNodeType answers. */
typedef enum {
    XML_READER_TYPE_NONE = 0,
    XML_READER_TYPE_ELEMENT = 1,
    XML_READER_TYPE_ATTRIBUTE = 2,
    XML_READER_TYPE_TEXT = 3,
    XML_READER_TYPE_CDATA = 4,
    XML_READER_TYPE_ENTITY_REFERENCE = 5,
    XML_READER_TYPE_ENTITY = 6,
    XML_READER_TYPE_PROCESSING_INSTRUCTION = 7,
    XML_READER_TYPE_COMMENT = 8,
    XML_READER_TYPE_DOCUMENT = 9,
    XML_READER_TYPE_DOCUMENT_TYPE = 10,
    XML_READER_TYPE_DOCUMENT_FRAGMENT = 11,
    XML_READER_TYPE_NOTATION = 12,
    XML_READER_TYPE_WHITESPACE = 13,
    XML_READER_TYPE_SIGNIFICANT_WHITESPACE = 14,
    XML_READER_TYPE_END_ELEMENT = 15
} xmlReaderNodeType;

/* Where a reported message comes from: the reader's parser context, or NULL
 * for messages relayed from schema validation. */
typedef void xmlTextReaderLocator;
typedef xmlTextReaderLocator *xmlTextReaderLocatorPtr;

/* A reader's message handler: (argument, message, severity, locator); the
 * message belongs to the reader and is freed after the call. */
typedef void (*xmlTextReaderErrorFunc)(void *arg, const char *msg, xmlParserSeverities severity,
                                       xmlTextReaderLocatorPtr locator);

/* ---- constructors ---- */
OSTREL2_API xmlTextReaderPtr xmlNewTextReader(xmlParserInputBufferPtr input, const char *URI);
OSTREL2_API xmlTextReaderPtr xmlNewTextReaderFilename(const char *URI);
OSTREL2_API xmlTextReaderPtr xmlReaderForFile(const char *filename, const char *encoding,
                                              int options);
OSTREL2_API xmlTextReaderPtr xmlReaderForMemory(const char *buffer, int size, const char *URL,
                                                const char *encoding, int options);
OSTREL2_API xmlTextReaderPtr xmlReaderForDoc(const xmlChar *cur, const char *URL,
                                             const char *encoding, int options);
/* Over a descriptor the reader never closes (also not when freed). */
OSTREL2_API xmlTextReaderPtr xmlReaderForFd(int fd, const char *URL, const char *encoding,
                                            int options);
/* Over callbacks; when the input cannot be made, ioclose is called on ioctx. */
OSTREL2_API xmlTextReaderPtr xmlReaderForIO(xmlInputReadCallback ioread,
                                            xmlInputCloseCallback ioclose, void *ioctx,
                                            const char *URL, const char *encoding,
                                            int options);
/* Over a caller's tree, which the reader walks without changing or freeing
 * it: a node with children is visited at its start and again after its
 * last child, a childless node once (and reported empty). */
OSTREL2_API xmlTextReaderPtr xmlReaderWalker(xmlDocPtr doc);
/* Re-targeting: the reader keeps its dictionary, handler and value buffer;
 * XInclude, preserve patterns and the validation kind are reset. 0 or -1. */
OSTREL2_API int xmlReaderNewWalker(xmlTextReaderPtr reader, xmlDocPtr doc);
OSTREL2_API int xmlReaderNewDoc(xmlTextReaderPtr reader, const xmlChar *cur, const char *URL,
                                const char *encoding, int options);
OSTREL2_API int xmlReaderNewMemory(xmlTextReaderPtr reader, const char *buffer, int size,
                                   const char *URL, const char *encoding, int options);
OSTREL2_API int xmlReaderNewFile(xmlTextReaderPtr reader, const char *filename,
                                 const char *encoding, int options);
OSTREL2_API int xmlReaderNewFd(xmlTextReaderPtr reader, int fd, const char *URL,
                               const char *encoding, int options);
OSTREL2_API int xmlReaderNewIO(xmlTextReaderPtr reader, xmlInputReadCallback ioread,
                               xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                               const char *encoding, int options);
/* Re-targets a reader on a new input (or, with NULL, its current one) with
 * new options; 0 or -1. A NULL reader frees the given input. */
OSTREL2_API int xmlTextReaderSetup(xmlTextReaderPtr reader, xmlParserInputBufferPtr input,
                                   const char *URL, const char *encoding, int options);
OSTREL2_API void xmlFreeTextReader(xmlTextReaderPtr reader);

/* ---- reading ---- */
/* 1 on a new node, 0 at the end of the document, -1 on error. */
OSTREL2_API int xmlTextReaderRead(xmlTextReaderPtr reader);
/* The xmlReaderMode; -1 for NULL. */
OSTREL2_API int xmlTextReaderReadState(xmlTextReaderPtr reader);
/* The current node with its subtree complete, valid until the next read. */
OSTREL2_API xmlNodePtr xmlTextReaderExpand(xmlTextReaderPtr reader);
/* Skips the current element's subtree; results as xmlTextReaderRead. */
OSTREL2_API int xmlTextReaderNext(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderClose(xmlTextReaderPtr reader);
/* Stops reading and hands the unread input (when the reader owns it) to
 * the caller. */
OSTREL2_API xmlParserInputBufferPtr xmlTextReaderGetRemainder(xmlTextReaderPtr reader);

/* ---- the current node ---- */
OSTREL2_API int xmlTextReaderNodeType(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderName(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderLocalName(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstLocalName(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderPrefix(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstPrefix(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderNamespaceUri(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstNamespaceUri(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderBaseUri(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstBaseUri(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderXmlLang(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstXmlLang(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderDepth(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderIsEmptyElement(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderIsNamespaceDecl(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderHasAttributes(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderAttributeCount(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderHasValue(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderIsDefault(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderQuoteChar(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderNormalization(xmlTextReaderPtr reader);
OSTREL2_API xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstString(xmlTextReaderPtr reader, const xmlChar *str);

/* ---- values ---- */
OSTREL2_API xmlChar *xmlTextReaderValue(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr reader);

/* ---- attributes (namespace declarations come first) ---- */
OSTREL2_API int xmlTextReaderMoveToFirstAttribute(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderMoveToNextAttribute(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderMoveToAttributeNo(xmlTextReaderPtr reader, int no);
OSTREL2_API int xmlTextReaderMoveToAttribute(xmlTextReaderPtr reader, const xmlChar *name);
OSTREL2_API int xmlTextReaderMoveToAttributeNs(xmlTextReaderPtr reader,
                                               const xmlChar *localName,
                                               const xmlChar *namespaceURI);
OSTREL2_API int xmlTextReaderMoveToElement(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderReadAttributeValue(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderGetAttributeNo(xmlTextReaderPtr reader, int no);
OSTREL2_API xmlChar *xmlTextReaderGetAttribute(xmlTextReaderPtr reader, const xmlChar *name);
OSTREL2_API xmlChar *xmlTextReaderGetAttributeNs(xmlTextReaderPtr reader,
                                                 const xmlChar *localName,
                                                 const xmlChar *namespaceURI);
OSTREL2_API xmlChar *xmlTextReaderLookupNamespace(xmlTextReaderPtr reader, const xmlChar *prefix);

/* ---- subtree text ---- */
OSTREL2_API xmlChar *xmlTextReaderReadInnerXml(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderReadOuterXml(xmlTextReaderPtr reader);
OSTREL2_API xmlChar *xmlTextReaderReadString(xmlTextReaderPtr reader);

/* ---- document and parser ---- */
OSTREL2_API const xmlChar *xmlTextReaderConstEncoding(xmlTextReaderPtr reader);
OSTREL2_API const xmlChar *xmlTextReaderConstXmlVersion(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderStandalone(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderGetParserLineNumber(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderGetParserColumnNumber(xmlTextReaderPtr reader);
OSTREL2_API int xmlTextReaderSetParserProp(xmlTextReaderPtr reader, int prop, int value);
OSTREL2_API int xmlTextReaderGetParserProp(xmlTextReaderPtr reader, int prop);

/* Walker only: moves to the next sibling; 1, 0 without one, -1 for a
 * parsing reader. */
OSTREL2_API int xmlTextReaderNextSibling(xmlTextReaderPtr reader);

/* ---- messages ---- */
/* The handler gets every parser and DTD validity message of the reader
 * (severities 4 error, 3 warning, 2 validity error, 1 validity warning)
 * with the parser context as locator; NULL restores the default reports.
 * Messages longer than 63999 characters are truncated. */
OSTREL2_API void xmlTextReaderSetErrorHandler(xmlTextReaderPtr reader, xmlTextReaderErrorFunc f,
                                              void *arg);
/* Error records instead of texts; replaces a plain handler. */
OSTREL2_API void xmlTextReaderSetStructuredErrorHandler(xmlTextReaderPtr reader,
                                                        xmlStructuredErrorFunc f, void *arg);
OSTREL2_API void xmlTextReaderGetErrorHandler(xmlTextReaderPtr reader, xmlTextReaderErrorFunc *f,
                                              void **arg);
/* The line of the place a message is about; -1 when unknown. */
OSTREL2_API int xmlTextReaderLocatorLineNumber(xmlTextReaderLocatorPtr locator);
/* Its base URI, a copy the caller frees, or NULL. */
OSTREL2_API xmlChar *xmlTextReaderLocatorBaseURI(xmlTextReaderLocatorPtr locator);
/* Bytes of input the parser has consumed; -1 without parser. */
OSTREL2_API long xmlTextReaderByteConsumed(xmlTextReaderPtr reader);

/* ---- validation (chosen before the first read) ---- */
/* The verdict of the validation chosen last: DTD (option XML_PARSE_DTDVALID
 * or parser property 3), RELAX NG or XML Schema; 1 while no validity error
 * was found, 0 otherwise or without validation. Validity errors never stop
 * reading. */
OSTREL2_API int xmlTextReaderIsValid(xmlTextReaderPtr reader);
/* One schema at a time: choosing RELAX NG drops an XML Schema chosen
 * before, and the other way round. A schema or context is accepted only
 * before the first read (else -1); NULL switches validation off at any
 * time (0). A schema or context given by the caller stays the caller's and
 * must outlive the reader's use of it; a context is handed back with its
 * own error channels (and an XML Schema context with its own locator). */
OSTREL2_API int xmlTextReaderRelaxNGSetSchema(xmlTextReaderPtr reader, xmlRelaxNGPtr schema);
OSTREL2_API int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr reader, const char *rng);
OSTREL2_API int xmlTextReaderRelaxNGValidateCtxt(xmlTextReaderPtr reader,
                                                 xmlRelaxNGValidCtxtPtr ctxt, int options);
/* XML Schema validation runs inside the parser (the validator is plugged
 * into its SAX handler), so it sees the document as it is parsed; an
 * internal error of the validator (an entity reference left unsubstituted,
 * say) stops the parser and the read fails. Re-targeting the reader ends
 * XML Schema validation. */
OSTREL2_API int xmlTextReaderSetSchema(xmlTextReaderPtr reader, xmlSchemaPtr schema);
OSTREL2_API int xmlTextReaderSchemaValidate(xmlTextReaderPtr reader, const char *xsd);
OSTREL2_API int xmlTextReaderSchemaValidateCtxt(xmlTextReaderPtr reader,
                                                xmlSchemaValidCtxtPtr ctxt, int options);

/* ---- keeping nodes ---- */
/* Keeps the current node (or attribute's element chain) and its element
 * ancestors when the reader moves on; returns the node. Preserved nodes
 * live in the document: they outlive reads, not the reader, unless the
 * document is taken with xmlTextReaderCurrentDoc. */
OSTREL2_API xmlNodePtr xmlTextReaderPreserve(xmlTextReaderPtr reader);
/* Every node matching the pattern (namespaces: NULL or (URI, prefix)
 * pairs ended by a NULL URI) is preserved when reached; the pattern's index or -1. */
OSTREL2_API int xmlTextReaderPreservePattern(xmlTextReaderPtr reader, const xmlChar *pattern,
                                             const xmlChar **namespaces);
/* The document being read; once asked for, it belongs to the caller, who
 * frees it with xmlFreeDoc after the reader is closed or freed. */
OSTREL2_API xmlDocPtr xmlTextReaderCurrentDoc(xmlTextReaderPtr reader);

OSTREL2_END_DECLS

#endif /* OSTREL2_XMLREADER_H */
