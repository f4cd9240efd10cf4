/* Serialization of documents and nodes as XML or XHTML: the save contexts. */
#ifndef OSTREL2_XMLSAVE_H
#define OSTREL2_XMLSAVE_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/encoding.h>
#include <ostrel2/io.h>

/* Option bits of the save contexts. */
typedef enum {
    XML_SAVE_FORMAT = 1 << 0,   /* indented output */
    XML_SAVE_NO_DECL = 1 << 1,  /* no XML declaration */
    XML_SAVE_NO_EMPTY = 1 << 2, /* an element without children gets an end tag */
    XML_SAVE_NO_XHTML = 1 << 3, /* XHTML rules only with XML_SAVE_XHTML */
    XML_SAVE_XHTML = 1 << 4,    /* apply the XHTML rules */
    XML_SAVE_AS_XML = 1 << 5,   /* HTML documents written as XML */
    XML_SAVE_AS_HTML = 1 << 6,  /* everything through the HTML serializer */
    XML_SAVE_WSNONSIG = 1 << 7  /* line breaks inside tags */
} xmlSaveOption;

/* Escapes text: int(out, *outlen, in, *inlen), the contract of
 * xmlCharEncodingFunc; 0, or -1 on an error. */
typedef int (*xmlSaveCharEscapeFunc)(unsigned char *out, int *outlen,
                                     const unsigned char *in, int *inlen);

OSTREL2_BEGIN_DECLS

/* Contexts; NULL for an encoding without handler (error 1403) or when the
 * destination cannot be opened. */
OSTREL2_API xmlSaveCtxtPtr xmlSaveToFd(int fd, const char *encoding, int options);
OSTREL2_API xmlSaveCtxtPtr xmlSaveToFilename(const char *filename, const char *encoding,
                                             int options);
OSTREL2_API xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char *encoding,
                                           int options);
OSTREL2_API xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite,
                                       xmlOutputCloseCallback ioclose, void *ioctx,
                                       const char *encoding, int options);
/* 0, or -1 (a NULL argument, a node that is not a document, or a failed
 * encoding switch). */
OSTREL2_API int xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc);
OSTREL2_API int xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node);
/* Bytes written by the flush, or -1 (also once any write has failed). */
OSTREL2_API int xmlSaveFlush(xmlSaveCtxtPtr ctxt);
/* Flushes, closes the destination and frees the context: the flush result,
 * or the close result when only the close failed; negative on failure. */
OSTREL2_API int xmlSaveClose(xmlSaveCtxtPtr ctxt);
OSTREL2_API int xmlSaveSetEscape(xmlSaveCtxtPtr ctxt, xmlSaveCharEscapeFunc escape);
OSTREL2_API int xmlSaveSetAttrEscape(xmlSaveCtxtPtr ctxt, xmlSaveCharEscapeFunc escape);

/* Each declaration of the chain, each preceded by one space. */
OSTREL2_API void xmlNsListDumpOutput(xmlOutputBufferPtr buf, xmlNsPtr cur);
/* Appends string escaped as an attribute value. */
OSTREL2_API void xmlBufAttrSerializeTxtContent(xmlBufPtr buf, xmlDocPtr doc, xmlAttrPtr attr,
                                               const xmlChar *string);

OSTREL2_END_DECLS

#endif /* OSTREL2_XMLSAVE_H */
