/* The streaming writer: XML text produced from a sequence of calls, into an
 * output buffer, a file, a memory buffer, a push parser, a new document or
 * under a node of an existing document.
 *
 * Every operation returns the number of bytes the output buffer reported as
 * written, or -1. Misuse (a NULL writer, a missing name, a call where the
 * open construct does not allow it) returns -1 without a report.
 *
 * Namespaces: xmlTextWriterStartAttributeNS with a namespace URI and no
 * prefix declares the default namespace ("xmlns") on the current start tag.
 * With the quote character '\'', an apostrophe in an attribute value or a
 * namespace URI is written as "&apos;". A literal of a declaration (public
 * or system identifier, entity value) that contains the quote character in
 * use is refused with -1 and nothing written. */
#ifndef OSTREL2_XMLWRITER_H
#define OSTREL2_XMLWRITER_H

#include <stdarg.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/buffer.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

/* Produces XML text as a stream: a constructor binds a writer to one target, start calls open a
   construct, content calls fill it, and end calls close it. The writer handle carries the open
   construct from call to call, so the order of calls decides what is accepted next. Many
   constructs also have a one-call form for finished content and two printf-style forms, one with
   variable arguments and one with a va_list. Since byte counts and errors share the int result,
   test for a negative value, not for zero. */
OSTREL2_BEGIN_DECLS

/* ---- targets ---- */
OSTREL2_API xmlTextWriterPtr xmlNewTextWriter(xmlOutputBufferPtr out);
OSTREL2_API xmlTextWriterPtr xmlNewTextWriterFilename(const char *uri, int compression);
/* The caller supplies buf, which must outlive the writer's use of it. Flush or free the writer
   before reading buf, since text may still wait in the output buffer. */
OSTREL2_API xmlTextWriterPtr xmlNewTextWriterMemory(xmlBufferPtr buf, int compression);
OSTREL2_API xmlTextWriterPtr xmlNewTextWriterPushParser(xmlParserCtxtPtr ctxt, int compression);
/* The double pointer lets a new document reach the caller's variable; xmlNewTextWriterTree instead
   takes a document and a node that already exist. */
OSTREL2_API xmlTextWriterPtr xmlNewTextWriterDoc(xmlDocPtr *doc, int compression);
OSTREL2_API xmlTextWriterPtr xmlNewTextWriterTree(xmlDocPtr doc, xmlNodePtr node, int compression);
/* Returns nothing, so a failed last write cannot be seen here. Call xmlTextWriterFlush first and
   check its result when that matters. */
OSTREL2_API void xmlFreeTextWriter(xmlTextWriterPtr writer);
/* Has the shape of an output write callback: an untyped context, then bytes counted by len, so the
   end of str is not found by a terminator. */
OSTREL2_API int xmlTextWriterWriteDocCallback(void *context, const char *str, int len);
OSTREL2_API int xmlTextWriterCloseDocCallback(void *context);

/* ---- documents ---- */
OSTREL2_API int xmlTextWriterStartDocument(xmlTextWriterPtr writer, const char *version,
                                           const char *encoding, const char *standalone);
/* Pairs with xmlTextWriterStartDocument. XML allows one root element per document, so a second
   top-level element written before this call would make the output ill-formed. */
OSTREL2_API int xmlTextWriterEndDocument(xmlTextWriterPtr writer);

/* ---- comments ---- */
OSTREL2_API int xmlTextWriterStartComment(xmlTextWriterPtr writer);
/* XML forbids two hyphens in a row inside a comment, and a hyphen right before its closing mark,
   so the text written since xmlTextWriterStartComment must contain neither. */
OSTREL2_API int xmlTextWriterEndComment(xmlTextWriterPtr writer);
/* The macro's numbers count parameters from 1: format is the second and its values start at the
   third. A parameter added before format means raising both numbers. */
OSTREL2_API int xmlTextWriterWriteFormatComment(xmlTextWriterPtr writer, const char *format, ...)
    OSTREL2_PRINTF(2, 3);
/* The 0 says that the values arrive inside argptr, so there are no separate arguments to match
   against format. After the call treat argptr as used up: the caller still runs va_end, and needs
   va_copy beforehand to pass the values twice. */
OSTREL2_API int xmlTextWriterWriteVFormatComment(xmlTextWriterPtr writer, const char *format,
                                                 va_list argptr) OSTREL2_PRINTF(2, 0);
/* content is plain text, not a format: a percent sign stands for itself here, while the format
   variants would read it as the start of a conversion. */
OSTREL2_API int xmlTextWriterWriteComment(xmlTextWriterPtr writer, const xmlChar *content);

/* ---- elements ---- */
OSTREL2_API int xmlTextWriterStartElement(xmlTextWriterPtr writer, const xmlChar *name);
OSTREL2_API int xmlTextWriterStartElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                            const xmlChar *name, const xmlChar *namespaceURI);
/* Takes no name, so it applies to the element currently open. Elements therefore close in reverse
   order of their start calls. */
OSTREL2_API int xmlTextWriterEndElement(xmlTextWriterPtr writer);
/* XML treats an empty-element tag and a start tag followed by an end tag as the same, but HTML
   readers need the separate end tag for elements such as script. This call is for that longer
   form. */
OSTREL2_API int xmlTextWriterFullEndElement(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                const char *format, ...) OSTREL2_PRINTF(3, 4);
OSTREL2_API int xmlTextWriterWriteVFormatElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                 const char *format, va_list argptr)
    OSTREL2_PRINTF(3, 0);
/* Has no parameter for attributes. An element that needs them takes the longer route: start the
   element, write its attributes, then its text, then end it. */
OSTREL2_API int xmlTextWriterWriteElement(xmlTextWriterPtr writer, const xmlChar *name,
                                          const xmlChar *content);
/* Counting gives writer 1, prefix 2, name 3, namespaceURI 4, format 5 and the first value 6, hence
   the 5 and 6 in the macro. */
OSTREL2_API int xmlTextWriterWriteFormatElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                                  const xmlChar *name,
                                                  const xmlChar *namespaceURI,
                                                  const char *format, ...) OSTREL2_PRINTF(5, 6);
OSTREL2_API int xmlTextWriterWriteVFormatElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                                   const xmlChar *name,
                                                   const xmlChar *namespaceURI,
                                                   const char *format, va_list argptr)
    OSTREL2_PRINTF(5, 0);
/* prefix, name, namespaceURI and content share one type, so the compiler does not notice when two
   of them are swapped. */
OSTREL2_API int xmlTextWriterWriteElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                            const xmlChar *name, const xmlChar *namespaceURI,
                                            const xmlChar *content);

/* ---- text ---- */
OSTREL2_API int xmlTextWriterWriteFormatRaw(xmlTextWriterPtr writer, const char *format, ...)
    OSTREL2_PRINTF(2, 3);
OSTREL2_API int xmlTextWriterWriteVFormatRaw(xmlTextWriterPtr writer, const char *format,
                                             va_list argptr) OSTREL2_PRINTF(2, 0);
/* len counts bytes, not characters. An accented e takes two bytes in UTF-8, so a len that ends
   after the first would split it. */
OSTREL2_API int xmlTextWriterWriteRawLen(xmlTextWriterPtr writer, const xmlChar *content, int len);
OSTREL2_API int xmlTextWriterWriteRaw(xmlTextWriterPtr writer, const xmlChar *content);
OSTREL2_API int xmlTextWriterWriteFormatString(xmlTextWriterPtr writer, const char *format, ...)
    OSTREL2_PRINTF(2, 3);
OSTREL2_API int xmlTextWriterWriteVFormatString(xmlTextWriterPtr writer, const char *format,
                                                va_list argptr) OSTREL2_PRINTF(2, 0);
/* XML text needs an ampersand written as &amp;, so the three characters a&b take seven bytes. Do
   not compare the result with the length of content. */
OSTREL2_API int xmlTextWriterWriteString(xmlTextWriterPtr writer, const xmlChar *content);
/* start is an offset into data and len a byte count, so zero bytes in data are allowed. With start
   3 and len 10, bytes 3 to 12 are meant; Base64 makes four characters of each started group of
   three, here 16. */
OSTREL2_API int xmlTextWriterWriteBase64(xmlTextWriterPtr writer, const char *data, int start,
                                         int len);
OSTREL2_API int xmlTextWriterWriteBinHex(xmlTextWriterPtr writer, const char *data, int start,
                                         int len);

/* ---- attributes ---- */
OSTREL2_API int xmlTextWriterStartAttribute(xmlTextWriterPtr writer, const xmlChar *name);
/* A namespace URI without a prefix declares the default namespace. */
OSTREL2_API int xmlTextWriterStartAttributeNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                              const xmlChar *name, const xmlChar *namespaceURI);
/* Attributes belong to the start tag, so they must be finished before the element's text or
   children are written. */
OSTREL2_API int xmlTextWriterEndAttribute(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatAttribute(xmlTextWriterPtr writer, const xmlChar *name,
                                                  const char *format, ...) OSTREL2_PRINTF(3, 4);
OSTREL2_API int xmlTextWriterWriteVFormatAttribute(xmlTextWriterPtr writer, const xmlChar *name,
                                                   const char *format, va_list argptr)
    OSTREL2_PRINTF(3, 0);
/* XML forbids the same attribute name twice in one start tag, so write each name once per element. */
OSTREL2_API int xmlTextWriterWriteAttribute(xmlTextWriterPtr writer, const xmlChar *name,
                                            const xmlChar *content);
OSTREL2_API int xmlTextWriterWriteFormatAttributeNS(xmlTextWriterPtr writer,
                                                    const xmlChar *prefix, const xmlChar *name,
                                                    const xmlChar *namespaceURI,
                                                    const char *format, ...) OSTREL2_PRINTF(5, 6);
OSTREL2_API int xmlTextWriterWriteVFormatAttributeNS(xmlTextWriterPtr writer,
                                                     const xmlChar *prefix, const xmlChar *name,
                                                     const xmlChar *namespaceURI,
                                                     const char *format, va_list argptr)
    OSTREL2_PRINTF(5, 0);
/* A default namespace does not apply to attributes without a prefix. An attribute that must itself
   belong to namespaceURI therefore needs a prefix. */
OSTREL2_API int xmlTextWriterWriteAttributeNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                              const xmlChar *name, const xmlChar *namespaceURI,
                                              const xmlChar *content);

/* ---- processing instructions ---- */
OSTREL2_API int xmlTextWriterStartPI(xmlTextWriterPtr writer, const xmlChar *target);
OSTREL2_API int xmlTextWriterEndPI(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatPI(xmlTextWriterPtr writer, const xmlChar *target,
                                           const char *format, ...) OSTREL2_PRINTF(3, 4);
OSTREL2_API int xmlTextWriterWriteVFormatPI(xmlTextWriterPtr writer, const xmlChar *target,
                                            const char *format, va_list argptr)
    OSTREL2_PRINTF(3, 0);
/* XML reserves the target xml in any letter case; the XML declaration belongs to
   xmlTextWriterStartDocument. The content must not contain a question mark followed by a
   greater-than sign, which ends the instruction. */
OSTREL2_API int xmlTextWriterWritePI(xmlTextWriterPtr writer, const xmlChar *target,
                                     const xmlChar *content);

/* ---- CDATA ---- */
OSTREL2_API int xmlTextWriterStartCDATA(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterEndCDATA(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatCDATA(xmlTextWriterPtr writer, const char *format, ...)
    OSTREL2_PRINTF(2, 3);
OSTREL2_API int xmlTextWriterWriteVFormatCDATA(xmlTextWriterPtr writer, const char *format,
                                               va_list argptr) OSTREL2_PRINTF(2, 0);
/* References are not recognised inside CDATA, so &amp; is read back as five characters. The
   sequence ]]> ends the section, so text containing it has to be divided between two sections. */
OSTREL2_API int xmlTextWriterWriteCDATA(xmlTextWriterPtr writer, const xmlChar *content);

/* ---- DTD ---- */
OSTREL2_API int xmlTextWriterStartDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                      const xmlChar *pubid, const xmlChar *sysid);
/* The document type declaration must stand before the root element, so finish it before the first
   xmlTextWriterStartElement. */
OSTREL2_API int xmlTextWriterEndDTD(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                            const xmlChar *pubid, const xmlChar *sysid,
                                            const char *format, ...) OSTREL2_PRINTF(5, 6);
OSTREL2_API int xmlTextWriterWriteVFormatDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                             const xmlChar *pubid, const xmlChar *sysid,
                                             const char *format, va_list argptr)
    OSTREL2_PRINTF(5, 0);
/* subset is the internal subset, the declarations between the square brackets. In a document type
   declaration XML does not allow a public identifier without a system identifier. */
OSTREL2_API int xmlTextWriterWriteDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                      const xmlChar *pubid, const xmlChar *sysid,
                                      const xmlChar *subset);
OSTREL2_API int xmlTextWriterStartDTDElement(xmlTextWriterPtr writer, const xmlChar *name);
OSTREL2_API int xmlTextWriterEndDTDElement(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatDTDElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                   const char *format, ...) OSTREL2_PRINTF(3, 4);
OSTREL2_API int xmlTextWriterWriteVFormatDTDElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                    const char *format, va_list argptr)
    OSTREL2_PRINTF(3, 0);
/* content is the content model, for example (a,b*) or EMPTY. */
OSTREL2_API int xmlTextWriterWriteDTDElement(xmlTextWriterPtr writer, const xmlChar *name,
                                             const xmlChar *content);
OSTREL2_API int xmlTextWriterStartDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name);
OSTREL2_API int xmlTextWriterEndDTDAttlist(xmlTextWriterPtr writer);
OSTREL2_API int xmlTextWriterWriteFormatDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name,
                                                   const char *format, ...) OSTREL2_PRINTF(3, 4);
OSTREL2_API int xmlTextWriterWriteVFormatDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name,
                                                    const char *format, va_list argptr)
    OSTREL2_PRINTF(3, 0);
/* name is the element; content holds the attribute definitions, for example id ID #REQUIRED. */
OSTREL2_API int xmlTextWriterWriteDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name,
                                             const xmlChar *content);
OSTREL2_API int xmlTextWriterStartDTDEntity(xmlTextWriterPtr writer, int pe, const xmlChar *name);
OSTREL2_API int xmlTextWriterEndDTDEntity(xmlTextWriterPtr writer);
/* pe comes before name, which moves format to position 4 and its values to 5, one further than in
   xmlTextWriterWriteFormatDTDElement. */
OSTREL2_API int xmlTextWriterWriteFormatDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                          const xmlChar *name,
                                                          const char *format, ...)
    OSTREL2_PRINTF(4, 5);
OSTREL2_API int xmlTextWriterWriteVFormatDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                           const xmlChar *name,
                                                           const char *format, va_list argptr)
    OSTREL2_PRINTF(4, 0);
/* pe selects a parameter entity, which is referenced with a percent sign and inside the DTD only;
   a general entity is referenced with an ampersand. */
OSTREL2_API int xmlTextWriterWriteDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                    const xmlChar *name, const xmlChar *content);
/* ndataid names the notation of an unparsed entity. XML permits that for general entities only, so
   it does not go together with a parameter entity. */
OSTREL2_API int xmlTextWriterWriteDTDExternalEntity(xmlTextWriterPtr writer, int pe,
                                                    const xmlChar *name, const xmlChar *pubid,
                                                    const xmlChar *sysid, const xmlChar *ndataid);
OSTREL2_API int xmlTextWriterWriteDTDExternalEntityContents(xmlTextWriterPtr writer,
                                                            const xmlChar *pubid,
                                                            const xmlChar *sysid,
                                                            const xmlChar *ndataid);
/* Accepts the arguments of both kinds of entity, but an XML declaration has either a literal value
   (content) or an external identifier (pubid, sysid), never both. */
OSTREL2_API int xmlTextWriterWriteDTDEntity(xmlTextWriterPtr writer, int pe, const xmlChar *name,
                                            const xmlChar *pubid, const xmlChar *sysid,
                                            const xmlChar *ndataid, const xmlChar *content);
/* A notation may have a public identifier alone, unlike an external entity, which must have a
   system identifier. */
OSTREL2_API int xmlTextWriterWriteDTDNotation(xmlTextWriterPtr writer, const xmlChar *name,
                                              const xmlChar *pubid, const xmlChar *sysid);

/* ---- settings ---- */
OSTREL2_API int xmlTextWriterSetIndent(xmlTextWriterPtr writer, int indent);
/* Characters between tags count as document content, so a str with anything but white space would
   add text to the document. */
OSTREL2_API int xmlTextWriterSetIndentString(xmlTextWriterPtr writer, const xmlChar *str);
/* XML delimits literals with a double quote or an apostrophe and nothing else. With the apostrophe
   chosen, the attribute value it's grows from four bytes to nine, while an entity value containing
   it is refused. */
OSTREL2_API int xmlTextWriterSetQuoteChar(xmlTextWriterPtr writer, xmlChar quotechar);
OSTREL2_API int xmlTextWriterFlush(xmlTextWriterPtr writer);

/* Formats into a new string (freed by the caller with xmlFree); NULL on
 * failure. */
OSTREL2_API xmlChar *xmlTextWriterVSprintf(const char *format, va_list argptr)
    OSTREL2_PRINTF(1, 0);

OSTREL2_END_DECLS

#endif /* OSTREL2_XMLWRITER_H */
