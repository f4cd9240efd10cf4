/* URI parsing, serialization, resolution and escaping. */
#ifndef OSTREL2_URI_H
#define OSTREL2_URI_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* A parsed URI reference. Every component is an owned string or NULL; unless
 * the record is raw (cleanup flag 2) the parser stores them %XX-decoded,
 * except query_raw, which always holds the query exactly as written. */
struct xmlURI {
    char *scheme;    /* stored as written */
    char *opaque;    /* never set by the parser; written when a caller sets it */
    char *authority; /* registry-style authority; never set by the parser */
    char *server;    /* host; an IP literal keeps its brackets */
    char *user;      /* user information before "@" */
    int port;        /* 0: none given; -1: empty host (file:///path) */
    char *path;
    char *query;     /* decoded unless raw */
    char *fragment;
    int cleanup;     /* 1: tolerate some unwise characters; 2: keep escaped */
    char *query_raw; /* the query as written */
};

OSTREL2_BEGIN_DECLS

/* Records. */
OSTREL2_API xmlURIPtr xmlCreateURI(void);
OSTREL2_API void xmlFreeURI(xmlURIPtr uri);

/* Parsing: NULL (or non-zero) for a NULL string, a syntax error or no memory. */
OSTREL2_API xmlURIPtr xmlParseURI(const char *str);
OSTREL2_API xmlURIPtr xmlParseURIRaw(const char *str, int raw);
OSTREL2_API int xmlParseURIReference(xmlURIPtr uri, const char *str);

/* Serialization: a new string the caller frees. */
OSTREL2_API xmlChar *xmlSaveUri(xmlURIPtr uri);
OSTREL2_API void xmlPrintURI(FILE *stream, xmlURIPtr uri);

/* Escaping. */
OSTREL2_API char *xmlURIUnescapeString(const char *str, int len, char *target);
OSTREL2_API xmlChar *xmlURIEscapeStr(const xmlChar *str, const xmlChar *list);
OSTREL2_API xmlChar *xmlURIEscape(const xmlChar *str);

/* Resolution. */
OSTREL2_API int xmlNormalizeURIPath(char *path);
OSTREL2_API xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base);
OSTREL2_API xmlChar *xmlBuildRelativeURI(const xmlChar *URI, const xmlChar *base);

/* File paths. */
OSTREL2_API xmlChar *xmlCanonicPath(const xmlChar *path);
OSTREL2_API xmlChar *xmlNormalizeWindowsPath(const xmlChar *path);
OSTREL2_API xmlChar *xmlPathToURI(const xmlChar *path);

OSTREL2_END_DECLS

#endif /* OSTREL2_URI_H */
