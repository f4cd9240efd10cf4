/* The older public byte buffer.
 *
 * Results: appends (xmlBufferAdd, xmlBufferAddHead, xmlBufferCat,
 * xmlBufferCCat) give 0 when done, -1 when refused (a NULL argument, a bad
 * length) and 2 (XML_ERR_NO_MEMORY) when growing failed or would pass 32
 * bits (xmlBufferAddHead gives -1 for the latter); xmlBufferGrow gives the room now
 * free (0 when the bytes fit already) or -1; xmlBufferResize gives 1 or 0;
 * xmlBufferShrink the count removed or -1. Each failure is reported once, in
 * the tree domain, and leaves the buffer as it was. */
#ifndef OSTREL2_BUFFER_H
#define OSTREL2_BUFFER_H

#include <stddef.h>
#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* How a buffer grows. */
typedef enum {
    XML_BUFFER_ALLOC_DOUBLEIT = 0,  /* double the size */
    XML_BUFFER_ALLOC_EXACT = 1,     /* grow to what is needed (the default) */
    XML_BUFFER_ALLOC_IMMUTABLE = 2, /* kept for numbering; not used */
    XML_BUFFER_ALLOC_IO = 3,        /* content may start after a consumed head */
    XML_BUFFER_ALLOC_HYBRID = 4,    /* exact below 4,096 used bytes, then doubling */
    XML_BUFFER_ALLOC_BOUNDED = 5    /* internal buffers only: stays below 10,000,000 bytes */
} xmlBufferAllocationScheme;

/* A NUL-terminated run of bytes that grows on demand. Callers read the fields. */
struct xmlBuffer {
    xmlChar *content;                 /* the bytes, NUL-terminated when not NULL */
    unsigned int use;                 /* bytes in use, without the NUL */
    unsigned int size;                /* bytes available at content */
    xmlBufferAllocationScheme scheme; /* how the buffer grows */
    xmlChar *base;                    /* IO scheme: start of the allocation when
                                         bytes were dropped from the front */
};

OSTREL2_BEGIN_DECLS

/* Default scheme of new buffers for the calling thread (0, 1 or 4). */
OSTREL2_API void xmlSetBufferAllocationScheme(xmlBufferAllocationScheme scheme);
OSTREL2_API xmlBufferAllocationScheme xmlGetBufferAllocationScheme(void);

OSTREL2_API xmlBufferPtr xmlBufferCreate(void);
OSTREL2_API xmlBufferPtr xmlBufferCreateSize(size_t size);
/* A buffer holding a copy of size bytes at mem. */
OSTREL2_API xmlBufferPtr xmlBufferCreateStatic(void *mem, size_t size);
OSTREL2_API void xmlBufferFree(xmlBufferPtr buf);
/* Hands the content to the caller (who frees it) and leaves the buffer empty. */
OSTREL2_API xmlChar *xmlBufferDetach(xmlBufferPtr buf);

OSTREL2_API void xmlBufferEmpty(xmlBufferPtr buf);
OSTREL2_API int xmlBufferShrink(xmlBufferPtr buf, unsigned int len);
OSTREL2_API int xmlBufferGrow(xmlBufferPtr buf, unsigned int len);
OSTREL2_API int xmlBufferResize(xmlBufferPtr buf, unsigned int size);

/* len -1 appends up to the NUL of str. */
OSTREL2_API int xmlBufferAdd(xmlBufferPtr buf, const xmlChar *str, int len);
OSTREL2_API int xmlBufferAddHead(xmlBufferPtr buf, const xmlChar *str, int len);
OSTREL2_API int xmlBufferCat(xmlBufferPtr buf, const xmlChar *str);
OSTREL2_API int xmlBufferCCat(xmlBufferPtr buf, const char *str);
OSTREL2_API void xmlBufferWriteCHAR(xmlBufferPtr buf, const xmlChar *string);
OSTREL2_API void xmlBufferWriteChar(xmlBufferPtr buf, const char *string);
OSTREL2_API void xmlBufferWriteQuotedString(xmlBufferPtr buf, const xmlChar *string);

OSTREL2_API const xmlChar *xmlBufferContent(const xmlBuffer *buf);
OSTREL2_API int xmlBufferLength(const xmlBuffer *buf);
/* Writes the bytes in use to file (standard output when NULL). */
OSTREL2_API int xmlBufferDump(FILE *file, xmlBufferPtr buf);
OSTREL2_API void xmlBufferSetAllocationScheme(xmlBufferPtr buf,
                                              xmlBufferAllocationScheme scheme);

OSTREL2_END_DECLS

#endif /* OSTREL2_BUFFER_H */
