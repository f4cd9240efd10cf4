/* The growable byte buffer used inside the library.
 *
 * An xmlBuf holds a NUL-terminated run of bytes that grows on demand, can drop
 * bytes from its head cheaply and remembers its first failure: once an
 * operation fails, every later change is refused, so a chain of appends can be
 * checked once at the end. The record is opaque.
 *
 * Results: appends (xmlBufAdd, xmlBufCat, xmlBufCCat, xmlBufMergeBuffer)
 * give 0 when done, -1 when refused (a NULL argument, a bad length, a buffer
 * in error, a size limit) and 2 (XML_ERR_NO_MEMORY) when growing failed;
 * xmlBufGrow gives the room now free or -1; xmlBufResize gives 1 or 0; the
 * other changes 0 or -1. Each failure is reported once, in the buffer
 * domain, and kept in the buffer. */
#ifndef OSTREL2_BUF_H
#define OSTREL2_BUF_H

#include <stddef.h>
#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/buffer.h>

OSTREL2_BEGIN_DECLS

/* Creation and release. */
OSTREL2_API xmlBufPtr xmlBufCreate(void);
/* size 0 gives a buffer without content. */
OSTREL2_API xmlBufPtr xmlBufCreateSize(size_t size);
OSTREL2_API void xmlBufFree(xmlBufPtr buf);
/* Hands the content to the caller (who frees it) and leaves the buffer empty. */
OSTREL2_API xmlChar *xmlBufDetach(xmlBufPtr buf);

/* Queries: the neutral answer for NULL or a buffer in error. */
OSTREL2_API xmlChar *xmlBufContent(const xmlBuf *buf);
OSTREL2_API xmlChar *xmlBufEnd(xmlBufPtr buf);
OSTREL2_API size_t xmlBufUse(const xmlBufPtr buf);
OSTREL2_API size_t xmlBufLength(const xmlBufPtr buf);
OSTREL2_API size_t xmlBufAvail(const xmlBufPtr buf);
OSTREL2_API int xmlBufIsEmpty(const xmlBufPtr buf);
OSTREL2_API int xmlBufGetAllocationScheme(xmlBufPtr buf);

/* Changes. */
OSTREL2_API int xmlBufSetAllocationScheme(xmlBufPtr buf,
                                          xmlBufferAllocationScheme scheme);
OSTREL2_API void xmlBufEmpty(xmlBufPtr buf);
OSTREL2_API size_t xmlBufShrink(xmlBufPtr buf, size_t len);
OSTREL2_API int xmlBufGrow(xmlBufPtr buf, int len);
OSTREL2_API int xmlBufResize(xmlBufPtr buf, size_t size);
/* Declares len bytes written by the caller at the end of the content. */
OSTREL2_API int xmlBufAddLen(xmlBufPtr buf, size_t len);
/* len -1 appends the whole NUL-terminated string. */
OSTREL2_API int xmlBufAdd(xmlBufPtr buf, const xmlChar *str, int len);
OSTREL2_API int xmlBufCat(xmlBufPtr buf, const xmlChar *str);
OSTREL2_API int xmlBufCCat(xmlBufPtr buf, const char *str);
OSTREL2_API int xmlBufWriteQuotedString(xmlBufPtr buf, const xmlChar *string);
/* Writes the content to file (standard output when NULL). */
OSTREL2_API size_t xmlBufDump(FILE *file, xmlBufPtr buf);

/* Bridge to the older xmlBuffer: wrap it for one operation, then hand it back. */
OSTREL2_API xmlBufPtr xmlBufFromBuffer(xmlBufferPtr buffer);
OSTREL2_API xmlBufferPtr xmlBufBackToBuffer(xmlBufPtr buf);
/* Appends the xmlBuffer's content and frees the xmlBuffer. */
OSTREL2_API int xmlBufMergeBuffer(xmlBufPtr buf, xmlBufferPtr buffer);

/* Re-aim a parser input at the buffer after its content moved. */
OSTREL2_API int xmlBufResetInput(xmlBufPtr buf, xmlParserInputPtr input);
OSTREL2_API size_t xmlBufGetInputBase(xmlBufPtr buf, xmlParserInputPtr input);
OSTREL2_API int xmlBufSetInputBaseCur(xmlBufPtr buf, xmlParserInputPtr input,
                                      size_t base, size_t cur);

OSTREL2_END_DECLS

#endif /* OSTREL2_BUF_H */
