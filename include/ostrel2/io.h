/* Input and output buffers and their back-ends. */
#ifndef OSTREL2_IO_H
#define OSTREL2_IO_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/encoding.h>

/* Opens an input buffer for a URI; installed per thread in place of the
 * built-in opener. */
typedef xmlParserInputBufferPtr (*xmlParserInputBufferCreateFilenameFunc)(const char *URI,
                                                                          xmlCharEncoding enc);
/* Opens an output buffer for a URI; installed per thread in place of the
 * built-in opener. */
typedef xmlOutputBufferPtr (*xmlOutputBufferCreateFilenameFunc)(const char *URI,
                                                                xmlCharEncodingHandlerPtr encoder,
                                                                int compression);


/* ---- input and output buffers and their back-ends ---- */

#include <stddef.h>
#include <stdio.h>

/* Back-end callbacks. A match function says whether the back-end handles a
 * URI; open returns its context (or NULL); read returns the bytes read, 0 at
 * the end of input, negative on error; write returns the bytes taken (maybe
 * fewer than len), negative on error. */
typedef int (*xmlInputMatchCallback)(char const *filename);
typedef void *(*xmlInputOpenCallback)(char const *filename);
typedef int (*xmlInputReadCallback)(void *context, char *buffer, int len);
typedef int (*xmlInputCloseCallback)(void *context);
typedef int (*xmlOutputMatchCallback)(char const *filename);
typedef void *(*xmlOutputOpenCallback)(char const *filename);
typedef int (*xmlOutputWriteCallback)(void *context, const char *buffer, int len);
typedef int (*xmlOutputCloseCallback)(void *context);

/* A byte source decoded to UTF-8. The parser reads the fields directly. */
struct xmlParserInputBuffer {
    void *context;
    xmlInputReadCallback readcallback;   /* NULL for memory buffers */
    xmlInputCloseCallback closecallback; /* may be NULL */
    xmlCharEncodingHandlerPtr encoder;   /* NULL when the input is UTF-8 */
    xmlBufPtr buffer;                    /* decoded UTF-8 */
    xmlBufPtr raw;                       /* undecoded bytes, only with an encoder */
    int compressed;                      /* -1 unknown, 0 plain, 1 gzip */
    int error;                           /* first error; sticky */
    unsigned long rawconsumed;           /* raw bytes decoded so far (saturates) */
};

/* A byte sink fed with UTF-8, encoded on the way out when an encoder is set. */
struct xmlOutputBuffer {
    void *context;
    xmlOutputWriteCallback writecallback; /* NULL for a memory-only buffer */
    xmlOutputCloseCallback closecallback; /* may be NULL */
    xmlCharEncodingHandlerPtr encoder;    /* NULL for UTF-8 output */
    xmlBufPtr buffer;                     /* UTF-8 not yet encoded or written */
    xmlBufPtr conv;                       /* encoded bytes not yet written */
    int written;                          /* bytes handed to the sink (saturates) */
    int error;                            /* first error; sticky */
};

OSTREL2_BEGIN_DECLS

/* ---- input back-ends ---- */
OSTREL2_API int xmlRegisterInputCallbacks(xmlInputMatchCallback matchFunc,
                                          xmlInputOpenCallback openFunc,
                                          xmlInputReadCallback readFunc,
                                          xmlInputCloseCallback closeFunc);
OSTREL2_API void xmlRegisterDefaultInputCallbacks(void);
OSTREL2_API int xmlPopInputCallbacks(void);
OSTREL2_API void xmlCleanupInputCallbacks(void);

OSTREL2_API int xmlFileMatch(const char *filename);
OSTREL2_API void *xmlFileOpen(const char *filename);
OSTREL2_API int xmlFileRead(void *context, char *buffer, int len);
OSTREL2_API int xmlFileClose(void *context);
OSTREL2_API int xmlIOHTTPMatch(const char *filename);
OSTREL2_API void *xmlIOHTTPOpen(const char *filename);
OSTREL2_API int xmlIOHTTPRead(void *context, char *buffer, int len);
OSTREL2_API int xmlIOHTTPClose(void *context);
/* 0: cannot be examined, 1: exists, 2: a directory. */
OSTREL2_API int xmlCheckFilename(const char *path);

/* ---- input buffers ---- */
OSTREL2_API xmlParserInputBufferPtr xmlAllocParserInputBuffer(xmlCharEncoding enc);
OSTREL2_API void xmlFreeParserInputBuffer(xmlParserInputBufferPtr in);
OSTREL2_API xmlParserInputBufferPtr __xmlParserInputBufferCreateFilename(const char *URI,
                                                                         xmlCharEncoding enc);
OSTREL2_API xmlParserInputBufferPtr xmlParserInputBufferCreateFilename(const char *URI,
                                                                       xmlCharEncoding enc);
OSTREL2_API xmlParserInputBufferCreateFilenameFunc
xmlParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func);
/* The caller keeps (and closes) file. */
OSTREL2_API xmlParserInputBufferPtr xmlParserInputBufferCreateFile(FILE *file,
                                                                   xmlCharEncoding enc);
/* The buffer closes fd when freed. */
OSTREL2_API xmlParserInputBufferPtr xmlParserInputBufferCreateFd(int fd, xmlCharEncoding enc);
OSTREL2_API xmlParserInputBufferPtr xmlParserInputBufferCreateMem(const char *mem, int size,
                                                                  xmlCharEncoding enc);
OSTREL2_API xmlParserInputBufferPtr xmlParserInputBufferCreateStatic(const char *mem, int size,
                                                                     xmlCharEncoding enc);
OSTREL2_API xmlParserInputBufferPtr xmlParserInputBufferCreateIO(xmlInputReadCallback ioread,
                                                                 xmlInputCloseCallback ioclose,
                                                                 void *ioctx,
                                                                 xmlCharEncoding enc);
/* UTF-8 bytes added, 0 at the end of input, -1 on error. */
OSTREL2_API int xmlParserInputBufferGrow(xmlParserInputBufferPtr in, int len);
OSTREL2_API int xmlParserInputBufferRead(xmlParserInputBufferPtr in, int len);
OSTREL2_API int xmlParserInputBufferPush(xmlParserInputBufferPtr in, int len, const char *buf);

/* ---- output back-ends ---- */
OSTREL2_API int xmlRegisterOutputCallbacks(xmlOutputMatchCallback matchFunc,
                                           xmlOutputOpenCallback openFunc,
                                           xmlOutputWriteCallback writeFunc,
                                           xmlOutputCloseCallback closeFunc);
OSTREL2_API void xmlRegisterDefaultOutputCallbacks(void);
OSTREL2_API int xmlPopOutputCallbacks(void);
OSTREL2_API void xmlCleanupOutputCallbacks(void);
/* Adds an HTTP back-end that uploads with POST in place of PUT. */
OSTREL2_API void xmlRegisterHTTPPostCallbacks(void);
OSTREL2_API void *xmlIOHTTPOpenW(const char *post_uri, int compression);

/* ---- output buffers ---- */
OSTREL2_API xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder);
OSTREL2_API xmlOutputBufferPtr __xmlOutputBufferCreateFilename(const char *URI,
                                                               xmlCharEncodingHandlerPtr encoder,
                                                               int compression);
OSTREL2_API xmlOutputBufferPtr xmlOutputBufferCreateFilename(const char *URI,
                                                             xmlCharEncodingHandlerPtr encoder,
                                                             int compression);
OSTREL2_API xmlOutputBufferCreateFilenameFunc
xmlOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func);
/* The caller keeps (and closes) file. */
OSTREL2_API xmlOutputBufferPtr xmlOutputBufferCreateFile(FILE *file,
                                                         xmlCharEncodingHandlerPtr encoder);
OSTREL2_API xmlOutputBufferPtr xmlOutputBufferCreateBuffer(xmlBufferPtr buffer,
                                                           xmlCharEncodingHandlerPtr encoder);
/* The descriptor stays open. */
OSTREL2_API xmlOutputBufferPtr xmlOutputBufferCreateFd(int fd, xmlCharEncodingHandlerPtr encoder);
OSTREL2_API xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                                       xmlOutputCloseCallback ioclose,
                                                       void *ioctx,
                                                       xmlCharEncodingHandlerPtr encoder);
OSTREL2_API const xmlChar *xmlOutputBufferGetContent(xmlOutputBufferPtr out);
OSTREL2_API size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out);
OSTREL2_API int xmlOutputBufferWrite(xmlOutputBufferPtr out, int len, const char *buf);
OSTREL2_API int xmlOutputBufferWriteString(xmlOutputBufferPtr out, const char *str);
/* escaping NULL: &lt; &gt; &amp; and &#13; */
OSTREL2_API int xmlOutputBufferWriteEscape(xmlOutputBufferPtr out, const xmlChar *str,
                                           xmlCharEncodingOutputFunc escaping);
OSTREL2_API int xmlOutputBufferFlush(xmlOutputBufferPtr out);
/* Flushes, closes the sink and frees the buffer: bytes written, or -1. */
OSTREL2_API int xmlOutputBufferClose(xmlOutputBufferPtr out);

OSTREL2_END_DECLS

#endif /* OSTREL2_IO_H */
