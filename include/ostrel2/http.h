/* The small HTTP client: blocking HTTP/1.0 GET, PUT and POST over "http"
 * URLs, with an optional proxy from the environment, redirections and gzip
 * bodies. A request returns an opaque connection handle that the caller
 * reads from and closes with xmlNanoHTTPClose. */
#ifndef OSTREL2_HTTP_H
#define OSTREL2_HTTP_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Proxy set-up from http_proxy (or HTTP_PROXY) and no_proxy, once. */
OSTREL2_API void xmlNanoHTTPInit(void);
/* Forgets the proxy; the next request sets the client up again. */
OSTREL2_API void xmlNanoHTTPCleanup(void);
/* Replaces the proxy with the one URL names (NULL: no proxy). */
OSTREL2_API void xmlNanoHTTPScanProxy(const char *URL);

/* Requests; each returns a connection handle, or NULL on failure. */
OSTREL2_API void *xmlNanoHTTPOpen(const char *URL, char **contentType);
OSTREL2_API void *xmlNanoHTTPOpenRedir(const char *URL, char **contentType,
                                       char **redir);
OSTREL2_API void *xmlNanoHTTPMethod(const char *URL, const char *method,
                                    const char *input, char **contentType,
                                    const char *headers, int ilen);
OSTREL2_API void *xmlNanoHTTPMethodRedir(const char *URL, const char *method,
                                         const char *input, char **contentType,
                                         char **redir, const char *headers,
                                         int ilen);

/* GET URL and store the body in filename ("-": standard output). */
OSTREL2_API int xmlNanoHTTPFetch(const char *URL, const char *filename,
                                 char **contentType);
/* Stores the rest of the body in filename and closes the connection. */
OSTREL2_API int xmlNanoHTTPSave(void *ctxt, const char *filename);
/* Copies up to len body bytes into dest: count, 0 at the end, -1 on error. */
OSTREL2_API int xmlNanoHTTPRead(void *ctx, void *dest, int len);
OSTREL2_API void xmlNanoHTTPClose(void *ctx);

/* Facts of the reply; the strings belong to the connection. */
OSTREL2_API int xmlNanoHTTPReturnCode(void *ctx);
OSTREL2_API const char *xmlNanoHTTPAuthHeader(void *ctx);
OSTREL2_API const char *xmlNanoHTTPRedir(void *ctx);
OSTREL2_API int xmlNanoHTTPContentLength(void *ctx);
OSTREL2_API const char *xmlNanoHTTPEncoding(void *ctx);
OSTREL2_API const char *xmlNanoHTTPMimeType(void *ctx);

OSTREL2_END_DECLS

#endif /* OSTREL2_HTTP_H */
