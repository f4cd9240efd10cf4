/* HTML output: the node, document and file writers of the HTML serializer,
 * and the meta declaration that names a document's output encoding. */
#ifndef OSTREL2_HTMLTREE_H
#define OSTREL2_HTMLTREE_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/buffer.h>
#include <ostrel2/io.h>
#include <ostrel2/tree.h>
#include <ostrel2/htmlparser.h>

OSTREL2_BEGIN_DECLS

/* The encoding named by the document's <meta http-equiv="Content-Type"
 * content="...; charset=..."> element: a pointer into the attribute's text
 * (not a copy; the name may be followed by more text), or NULL. */
OSTREL2_API const xmlChar *htmlGetMetaEncoding(htmlDocPtr doc);
/* Makes the meta declaration name encoding (a NULL encoding removes it; a
 * head without one gets a new meta element). 0, or -1 for a NULL document,
 * the name "HTML", or a document without head or meta element. */
OSTREL2_API int htmlSetMetaEncoding(htmlDocPtr doc, const xmlChar *encoding);

/* Writers to a caller's output buffer, through the converter it has;
 * encoding is not used. The Output forms format (format 1). */
OSTREL2_API void htmlNodeDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                          const char *encoding, int format);
OSTREL2_API void htmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                    const char *encoding);
OSTREL2_API void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                                const char *encoding, int format);
OSTREL2_API void htmlDocContentDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                          const char *encoding);

/* Appends cur as formatted UTF-8 HTML to buf: the bytes added, or -1. */
OSTREL2_API int htmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur);
/* Writes cur to a stream; the bytes written, 0 when no output can be made. */
OSTREL2_API int htmlNodeDumpFileFormat(FILE *out, xmlDocPtr doc, xmlNodePtr cur,
                                       const char *encoding, int format);
OSTREL2_API void htmlNodeDumpFile(FILE *out, xmlDocPtr doc, xmlNodePtr cur);
/* The whole document to a stream in its meta encoding: bytes written or -1. */
OSTREL2_API int htmlDocDump(FILE *f, xmlDocPtr cur);
/* The whole document to a new string (free with xmlFree) and its length. */
OSTREL2_API void htmlDocDumpMemoryFormat(xmlDocPtr cur, xmlChar **mem, int *size, int format);
OSTREL2_API void htmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size);
/* The whole document to a file or URL: bytes written, 0 when the output
 * cannot be opened, -1 for NULL arguments. htmlSaveFileFormat first makes
 * the meta declaration name the encoding (UTF-8 when none is given). */
OSTREL2_API int htmlSaveFile(const char *filename, xmlDocPtr cur);
OSTREL2_API int htmlSaveFileFormat(const char *filename, xmlDocPtr cur, const char *encoding,
                                   int format);
OSTREL2_API int htmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding);

OSTREL2_END_DECLS

#endif /* OSTREL2_HTMLTREE_H */
