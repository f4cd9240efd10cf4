/* Error records, domains, codes and reporting. */
#ifndef OSTREL2_ERROR_H
#define OSTREL2_ERROR_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Severity of a report. */
typedef enum {
    XML_ERR_NONE = 0,
    XML_ERR_WARNING = 1,
    XML_ERR_ERROR = 2,
    XML_ERR_FATAL = 3
} xmlErrorLevel;

/* The module that reports. */
typedef enum {
    XML_FROM_NONE = 0,
    XML_FROM_PARSER,     /* 1 */
    XML_FROM_TREE,       /* 2 */
    XML_FROM_NAMESPACE,  /* 3 */
    XML_FROM_DTD,        /* 4: validity reported with a parser context */
    XML_FROM_HTML,       /* 5 */
    XML_FROM_MEMORY,     /* 6 */
    XML_FROM_OUTPUT,     /* 7 */
    XML_FROM_IO,         /* 8 */
    XML_FROM_FTP,        /* 9: reserved */
    XML_FROM_HTTP,       /* 10 */
    XML_FROM_XINCLUDE,   /* 11 */
    XML_FROM_XPATH,      /* 12 */
    XML_FROM_XPOINTER,   /* 13 */
    XML_FROM_REGEXP,     /* 14 */
    XML_FROM_DATATYPE,   /* 15 */
    XML_FROM_SCHEMASP,   /* 16 */
    XML_FROM_SCHEMASV,   /* 17 */
    XML_FROM_RELAXNGP,   /* 18 */
    XML_FROM_RELAXNGV,   /* 19 */
    XML_FROM_CATALOG,    /* 20 */
    XML_FROM_C14N,       /* 21 */
    XML_FROM_XSLT,       /* 22: reserved */
    XML_FROM_VALID,      /* 23: DTD validity through a validation context */
    XML_FROM_CHECK,      /* 24 */
    XML_FROM_WRITER,     /* 25 */
    XML_FROM_MODULE,     /* 26 */
    XML_FROM_I18N,       /* 27: encodings */
    XML_FROM_SCHEMATRONV,/* 28 */
    XML_FROM_BUFFER,     /* 29 */
    XML_FROM_URI         /* 30 */
} xmlErrorDomain;

/* A structured report. Records are embedded in the per-thread state and in
 * the contexts that keep a last error; they are never allocated alone. */
struct xmlError {
    int domain;        /* xmlErrorDomain */
    int code;          /* shared code numbering; 0: the record holds no error */
    char *message;     /* formatted message, owned */
    int level;         /* xmlErrorLevel */
    char *file;        /* file name or URI, owned, may be NULL */
    int line;          /* 0 when unknown */
    char *str1;        /* extra strings, owned copies */
    char *str2;
    char *str3;
    int int1;          /* extra number (position in an XPath expression) */
    int int2;          /* column, when known */
    void *ctxt;        /* the reporter's context */
    void *node;        /* the node concerned, or NULL */
};

/* Printf-like channel that receives text. */
typedef void (*xmlGenericErrorFunc)(void *ctx, const char *msg, ...);
/* Structured channel that receives the record. */
typedef void (*xmlStructuredErrorFunc)(void *userData, xmlError *error);

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_ERROR_H */
