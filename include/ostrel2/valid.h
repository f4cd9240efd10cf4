/* DTD validation state. */
#ifndef OSTREL2_VALID_H
#define OSTREL2_VALID_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>

/* Printf-like callbacks of a validation context; ctx is its userData. */
typedef void (*xmlValidityErrorFunc)(void *ctx, const char *msg, ...);
typedef void (*xmlValidityWarningFunc)(void *ctx, const char *msg, ...);

/* Bits of xmlValidCtxt.flags. */
#define XML_VCTXT_DTD_VALIDATED (1u << 0) /* DTD-level checks done */
#define XML_VCTXT_USE_PCTXT (1u << 1)     /* userData is the embedding parser context */

/* DTD validation state: allocated by xmlNewValidCtxt or embedded in every
 * parser context. */
struct xmlValidCtxt {
    void *userData;                /* first argument of the callbacks */
    xmlValidityErrorFunc error;
    xmlValidityWarningFunc warning;

    xmlNode *node;                 /* top of the node stack */
    int nodeNr;
    int nodeMax;
    xmlNode **nodeTab;

    unsigned int flags;            /* XML_VCTXT_* bits */
    xmlDoc *doc;                   /* document under validation */
    int valid;                     /* 0 after a failed check */

    xmlValidState *vstate;         /* top of the element-state stack */
    int vstateNr;
    int vstateMax;
    xmlValidState *vstateTab;

    xmlAutomata *am;               /* automaton of a content model being compiled */
    xmlAutomataState *state;       /* its current state */
};

OSTREL2_BEGIN_DECLS

/* ---- Declaration lookups (tree-core) ---- */
OSTREL2_API xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar *name);
OSTREL2_API xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar *name,
                                                const xmlChar *prefix);
OSTREL2_API xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                              const xmlChar *name);
OSTREL2_API xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                               const xmlChar *name, const xmlChar *prefix);
OSTREL2_API xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar *name);
/* ---- end of the declaration lookups ---- */

/* ---- ID and IDREF tables (entities-ids) ---- */
OSTREL2_API xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                              xmlAttrPtr attr);
OSTREL2_API void xmlFreeIDTable(xmlHashTablePtr table);
OSTREL2_API xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar *ID);
OSTREL2_API int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
OSTREL2_API int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr);
OSTREL2_API xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                                xmlAttrPtr attr);
OSTREL2_API void xmlFreeRefTable(xmlHashTablePtr table);
OSTREL2_API int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
OSTREL2_API int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr);
OSTREL2_API xmlListPtr xmlGetRefs(xmlDocPtr doc, const xmlChar *ID);
/* ---- end of the ID and IDREF tables ---- */

OSTREL2_END_DECLS

#endif /* OSTREL2_VALID_H */
