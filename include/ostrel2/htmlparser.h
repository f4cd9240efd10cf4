/* HTML: the element and entity tables, lookups over them, element and
 * attribute status queries, HTML documents and the entity encoders. */
#ifndef OSTREL2_HTMLPARSER_H
#define OSTREL2_HTMLPARSER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>

/* HTML documents and nodes are ordinary tree records. */
typedef xmlDoc htmlDoc;
typedef xmlDoc *htmlDocPtr;
typedef xmlNode htmlNode;
typedef xmlNode *htmlNodePtr;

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

OSTREL2_END_DECLS

#endif /* OSTREL2_HTMLPARSER_H */
