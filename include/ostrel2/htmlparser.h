/* HTML: the element and entity tables, lookups over them, element and
 * attribute status queries, HTML documents and the entity encoders. */
#ifndef OSTREL2_HTMLPARSER_H
#define OSTREL2_HTMLPARSER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>
#include <ostrel2/parser.h>
#include <ostrel2/encoding.h>
#include <ostrel2/io.h>

/* HTML documents and nodes are ordinary tree records. */
typedef xmlDoc htmlDoc;
typedef xmlDoc *htmlDocPtr;
typedef xmlNode htmlNode;
typedef xmlNode *htmlNodePtr;

/* HTML parsing shares the XML parser's context, handler and input records. */
typedef xmlParserCtxt htmlParserCtxt;
typedef xmlParserCtxt *htmlParserCtxtPtr;
typedef xmlParserNodeInfo htmlParserNodeInfo;
typedef xmlSAXHandler htmlSAXHandler;
typedef xmlSAXHandler *htmlSAXHandlerPtr;
typedef xmlParserInput htmlParserInput;
typedef xmlParserInput *htmlParserInputPtr;

/* One row of the read-only element table. */
typedef struct htmlElementInfo htmlElementInfo;
typedef htmlElementInfo *htmlElementInfoPtr;
struct htmlElementInfo {
    const char *name;          /* lower case */
    char startTag;             /* 1: the start tag may be omitted */
    char endTag;               /* 0 expected, 1 may be omitted, 2 none (empty),
                                  3 inline markup not to be closed silently */
    char saveEndTag;           /* non-zero: written as a start tag only when it
                                  has no children */
    char empty;                /* 1: takes no content */
    char depr;                 /* 1: deprecated */
    char dtd;                  /* 0 strict, 1 loose only, 2 frameset only */
    char isinline;             /* 0 block, 1 inline, 2 both */
    const char *desc;          /* short English description */
    const char **subelts;      /* allowed children, NULL-terminated; NULL for
                                  empty elements */
    const char *defaultsubelt; /* child implied when one is needed, or NULL */
    const char **attrs_opt;    /* optional attributes, NULL-terminated, or NULL */
    const char **attrs_depr;   /* deprecated attributes */
    const char **attrs_req;    /* required attributes */
};

/* One row of the read-only character entity table. */
typedef struct htmlEntityInfo htmlEntityInfo;
typedef htmlEntityInfo *htmlEntityInfoPtr;
struct htmlEntityInfo {
    unsigned int value;        /* code point */
    const char *name;
    const char *desc;          /* e.g. "less-than sign, U+003C ISOnum" */
};

/* Answers of the element and attribute status queries. */
typedef enum {
    HTML_NA = 0,               /* not applicable (text, comments...) */
    HTML_INVALID = 0x1,
    HTML_DEPRECATED = 0x2,
    HTML_VALID = 0x4,
    HTML_REQUIRED = 0xc        /* a required attribute (valid as well) */
} htmlElementStatus;

/* Option bits of the HTML read entry points and htmlCtxtUseOptions. */
typedef enum {
    HTML_PARSE_RECOVER = 1 << 0,     /* relaxed script end: only the element's own end tag */
    HTML_PARSE_NODEFDTD = 1 << 2,    /* no default DOCTYPE */
    HTML_PARSE_NOERROR = 1 << 5,     /* no error reports */
    HTML_PARSE_NOWARNING = 1 << 6,   /* no warning reports */
    HTML_PARSE_PEDANTIC = 1 << 7,    /* pedantic warnings */
    HTML_PARSE_NOBLANKS = 1 << 8,    /* drop blank text */
    HTML_PARSE_NONET = 1 << 11,      /* no network access */
    HTML_PARSE_NOIMPLIED = 1 << 13,  /* no implied html, head, body or p */
    HTML_PARSE_COMPACT = 1 << 16,    /* compact small text nodes */
    HTML_PARSE_HUGE = 1 << 19,       /* lift the built-in limits */
    HTML_PARSE_IGNORE_ENC = 1 << 21  /* ignore meta encoding declarations */
} htmlParserOption;

OSTREL2_BEGIN_DECLS

/* Table lookups. An element by name without regard to case; an entity by
 * exact name or by code point; NULL when there is no such row. */
OSTREL2_API const htmlElementInfo *htmlTagLookup(const xmlChar *tag);
OSTREL2_API const htmlEntityInfo *htmlEntityLookup(const xmlChar *name);
OSTREL2_API const htmlEntityInfo *htmlEntityValueLookup(unsigned int value);
/* 1 when the name is an event-handler attribute (exact name), else 0. */
OSTREL2_API int htmlIsScriptAttribute(const xmlChar *name);
/* 1 when the name is a boolean attribute such as "checked" or "selected"
 * (compared without regard to case), else 0. */
OSTREL2_API int htmlIsBooleanAttr(const xmlChar *name);

/* Auto-close queries over a tree. htmlAutoCloseTag: 1 when a start tag of
 * elem or of an element inside it would close an open element called name
 * (and 1 for a NULL elem). htmlIsAutoClosed: 1 when an element inside elem
 * would have closed it. Both walk iteratively, so depth costs no stack. */
OSTREL2_API int htmlAutoCloseTag(htmlDocPtr doc, const xmlChar *name, htmlNodePtr elem);
OSTREL2_API int htmlIsAutoClosed(htmlDocPtr doc, htmlNodePtr elem);
/* Does nothing: the tables are static. */
OSTREL2_API void htmlInitAutoClose(void);
/* Sets the library-wide flag for reporting omitted elements (initially 1);
 * returns its previous value. */
OSTREL2_API int htmlHandleOmittedElem(int val);

/* Element status. htmlElementAllowedHere: 1 when the parent's child list
 * names elt. The others answer with htmlElementStatus values. */
OSTREL2_API int htmlElementAllowedHere(const htmlElementInfo *parent, const xmlChar *elt);
OSTREL2_API htmlElementStatus htmlElementStatusHere(const htmlElementInfo *parent,
                                                    const htmlElementInfo *elt);
OSTREL2_API htmlElementStatus htmlAttrAllowed(const htmlElementInfo *elt, const xmlChar *attr,
                                              int legacy);
OSTREL2_API htmlElementStatus htmlNodeStatus(const htmlNodePtr node, int legacy);

/* HTML documents. htmlNewDoc with two NULL identifiers gets the internal
 * subset of the HTML 4.0 Transitional DOCTYPE; htmlNewDocNoDtD gets one only
 * when an identifier is given. NULL on allocation failure. */
OSTREL2_API htmlDocPtr htmlNewDoc(const xmlChar *URI, const xmlChar *ExternalID);
OSTREL2_API htmlDocPtr htmlNewDocNoDtD(const xmlChar *URI, const xmlChar *ExternalID);

/* Entity encoders: UTF-8 in, ASCII out with every other character written as
 * an entity reference (&name; or &#decimal;). On return *outlen and *inlen
 * hold the bytes written and read. 0 on success, -1 for NULL arguments, -2
 * for malformed UTF-8. htmlEncodeEntities also escapes '&', '<', '>' and
 * quoteChar (when non-zero). */
OSTREL2_API int UTF8ToHtml(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
OSTREL2_API int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in,
                                   int *inlen, int quoteChar);

/* ---- parser: contexts ---------------------------------------------------- */
/* A context set up for HTML with a copy of sax (NULL: the HTML tree
 * builder) and userData (NULL: the context itself); NULL on failure. */
OSTREL2_API htmlParserCtxtPtr htmlNewSAXParserCtxt(const htmlSAXHandler *sax, void *userData);
OSTREL2_API htmlParserCtxtPtr htmlNewParserCtxt(void);
OSTREL2_API void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt);
/* A context over a copy of size bytes; NULL for NULL or size <= 0. */
OSTREL2_API htmlParserCtxtPtr htmlCreateMemoryParserCtxt(const char *buffer, int size);
/* A context reading the file; encoding, when given, is a charset hint that
 * applies unless the input declares its own. */
OSTREL2_API htmlParserCtxtPtr htmlCreateFileParserCtxt(const char *filename,
                                                       const char *encoding);
/* A push context: the first chunk may be given here, the rest through
 * htmlParseChunk. */
OSTREL2_API htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void *user_data,
                                                       const char *chunk, int size,
                                                       const char *filename,
                                                       xmlCharEncoding enc);
/* Ready for another document; keeps dictionary, handler, user data, options. */
OSTREL2_API void htmlCtxtReset(htmlParserCtxtPtr ctxt);
/* Applies htmlParserOption bits; returns the bits it did not handle (-1 for
 * a NULL context). */
OSTREL2_API int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options);

/* ---- parser: drivers and productions ---------------------------------------- */
/* 0 when well-formed, -1 otherwise, 1 for a bad context. */
OSTREL2_API int htmlParseDocument(htmlParserCtxtPtr ctxt);
OSTREL2_API void htmlParseElement(htmlParserCtxtPtr ctxt);
/* The content loop up to the end of the input (balanced chunks). */
OSTREL2_API void __htmlParseContent(void *ctx);
/* The code point of the character reference at the cursor, 0 after an error. */
OSTREL2_API int htmlParseCharRef(htmlParserCtxtPtr ctxt);
/* The entity row of the reference at the cursor or NULL; *str receives
 * the interned name (NULL when none could be read). */
OSTREL2_API const htmlEntityInfo *htmlParseEntityRef(htmlParserCtxtPtr ctxt,
                                                     const xmlChar **str);
/* Feeds a chunk; terminate marks the last. Returns the error number. */
OSTREL2_API int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size,
                               int terminate);

/* ---- parser: one-call entry points ------------------------------------------ */
/* Each returns the document, well-formed or not, or NULL when the input
 * cannot be read. */
OSTREL2_API htmlDocPtr htmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding,
                                   int options);
OSTREL2_API htmlDocPtr htmlReadFile(const char *filename, const char *encoding, int options);
OSTREL2_API htmlDocPtr htmlReadMemory(const char *buffer, int size, const char *URL,
                                      const char *encoding, int options);
/* The descriptor stays open. */
OSTREL2_API htmlDocPtr htmlReadFd(int fd, const char *URL, const char *encoding, int options);
OSTREL2_API htmlDocPtr htmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                  void *ioctx, const char *URL, const char *encoding,
                                  int options);
OSTREL2_API htmlDocPtr htmlCtxtReadDoc(htmlParserCtxtPtr ctxt, const xmlChar *cur,
                                       const char *URL, const char *encoding, int options);
OSTREL2_API htmlDocPtr htmlCtxtReadFile(htmlParserCtxtPtr ctxt, const char *filename,
                                        const char *encoding, int options);
OSTREL2_API htmlDocPtr htmlCtxtReadMemory(htmlParserCtxtPtr ctxt, const char *buffer, int size,
                                          const char *URL, const char *encoding, int options);
OSTREL2_API htmlDocPtr htmlCtxtReadFd(htmlParserCtxtPtr ctxt, int fd, const char *URL,
                                      const char *encoding, int options);
OSTREL2_API htmlDocPtr htmlCtxtReadIO(htmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                                      xmlInputCloseCallback ioclose, void *ioctx,
                                      const char *URL, const char *encoding, int options);
/* Older entry points: a caller's handler is used in place of the tree
 * builder, with userData as the callbacks' first argument. */
OSTREL2_API htmlDocPtr htmlSAXParseDoc(const xmlChar *cur, const char *encoding,
                                       htmlSAXHandlerPtr sax, void *userData);
OSTREL2_API htmlDocPtr htmlParseDoc(const xmlChar *cur, const char *encoding);
OSTREL2_API htmlDocPtr htmlSAXParseFile(const char *filename, const char *encoding,
                                        htmlSAXHandlerPtr sax, void *userData);
OSTREL2_API htmlDocPtr htmlParseFile(const char *filename, const char *encoding);

OSTREL2_END_DECLS

#endif /* OSTREL2_HTMLPARSER_H */
