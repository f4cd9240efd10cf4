/* Entities. */
#ifndef OSTREL2_ENTITIES_H
#define OSTREL2_ENTITIES_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>

/* Kind of an entity declaration. */
typedef enum {
    XML_INTERNAL_GENERAL_ENTITY = 1,
    XML_EXTERNAL_GENERAL_PARSED_ENTITY = 2,
    XML_EXTERNAL_GENERAL_UNPARSED_ENTITY = 3,
    XML_INTERNAL_PARAMETER_ENTITY = 4,
    XML_EXTERNAL_PARAMETER_ENTITY = 5,
    XML_INTERNAL_PREDEFINED_ENTITY = 6
} xmlEntityType;

/* Bits of xmlEntity.flags, kept by the parser and the tree. */
#define XML_ENT_PARSED (1 << 0)      /* children built / external text read */
#define XML_ENT_CHECKED (1 << 1)     /* expansion measured; expandedSize valid */
#define XML_ENT_EXPANDING (1 << 2)   /* an expansion is in progress */
#define XML_ENT_CHECKED_LT (1 << 3)  /* content searched for '<' */
#define XML_ENT_CONTAINS_LT (1 << 4) /* content contains '<' */

/* An entity declaration (kind 17); a tree record, so it can sit among the
 * children of a DTD. */
struct xmlEntity {
    void *_private;
    xmlElementType type;       /* XML_ENTITY_DECL */
    const xmlChar *name;
    struct xmlNode *children;  /* nodes parsed from the content, on demand */
    struct xmlNode *last;
    struct xmlDtd *parent;     /* the DTD it was declared in */
    struct xmlNode *next;
    struct xmlNode *prev;
    struct xmlDoc *doc;

    xmlChar *orig;             /* value as written in the declaration */
    xmlChar *content;          /* replacement text; notation of an unparsed entity */
    int length;                /* bytes of content */
    xmlEntityType etype;
    const xmlChar *ExternalID; /* public identifier */
    const xmlChar *SystemID;
    const xmlChar *URI;        /* resolved URI of an external entity */
    int owner;                 /* 1: the children belong to this entity */
    int flags;                 /* XML_ENT_* bits */
    unsigned long expandedSize; /* size of the full expansion (XML_ENT_CHECKED) */
};

OSTREL2_BEGIN_DECLS

/* ---- Predefined entities ---- */
/* The shared read-only record of lt, gt, amp, apos or quot; NULL otherwise. */
OSTREL2_API xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *name);

/* ---- Declarations ---- */
/* Declare in the internal (Doc) or external (Dtd) subset and append to that
 * DTD's children. NULL on error, for a refused redeclaration of a predefined
 * entity, or when the name is declared already (the first one wins). */
OSTREL2_API xmlEntityPtr xmlAddDocEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                         const xmlChar *ExternalID, const xmlChar *SystemID,
                                         const xmlChar *content);
OSTREL2_API xmlEntityPtr xmlAddDtdEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                         const xmlChar *ExternalID, const xmlChar *SystemID,
                                         const xmlChar *content);
/* xmlAddDocEntity when doc has an internal subset; otherwise a record linked
 * nowhere that the caller frees with xmlFreeEntity (before its document). */
OSTREL2_API xmlEntityPtr xmlNewEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                      const xmlChar *ExternalID, const xmlChar *SystemID,
                                      const xmlChar *content);
/* Frees a record that no table holds; predefined records are left alone. */
OSTREL2_API void xmlFreeEntity(xmlEntityPtr entity);

/* ---- Lookups ---- */
/* General entity: internal subset, external subset (unless standalone is 1),
 * then the predefined entities. */
OSTREL2_API xmlEntityPtr xmlGetDocEntity(const xmlDoc *doc, const xmlChar *name);
OSTREL2_API xmlEntityPtr xmlGetDtdEntity(xmlDocPtr doc, const xmlChar *name);
OSTREL2_API xmlEntityPtr xmlGetParameterEntity(xmlDocPtr doc, const xmlChar *name);

/* ---- Escaping ---- */
/* New escaped strings the caller frees; NULL for NULL or on allocation
 * failure. The attribute form differs only for HTML documents, whose
 * comments and &{...} macros it keeps; neither escapes quotes. */
OSTREL2_API xmlChar *xmlEncodeEntitiesReentrant(xmlDocPtr doc, const xmlChar *input);
OSTREL2_API xmlChar *xmlEncodeAttributeEntities(xmlDocPtr doc, const xmlChar *input);
/* Replaces only < > & " and carriage return; doc is not consulted. */
OSTREL2_API xmlChar *xmlEncodeSpecialChars(const xmlDoc *doc, const xmlChar *input);

/* ---- Tables ---- */
OSTREL2_API xmlHashTablePtr xmlCreateEntitiesTable(void);
OSTREL2_API xmlHashTablePtr xmlCopyEntitiesTable(xmlHashTablePtr table);
OSTREL2_API void xmlFreeEntitiesTable(xmlHashTablePtr table);

/* ---- Declarations written back as DTD text ---- */
OSTREL2_API void xmlDumpEntitiesTable(xmlBufferPtr buf, xmlHashTablePtr table);
OSTREL2_API void xmlDumpEntityDecl(xmlBufferPtr buf, xmlEntityPtr ent);

OSTREL2_END_DECLS

#endif /* OSTREL2_ENTITIES_H */
