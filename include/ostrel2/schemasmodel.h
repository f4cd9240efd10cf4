/* XML Schemas: the component records callers read (types, facets, typed
 * values, particles, model groups, wildcards, annotations) and their kind
 * numbers and flag bits. The field order and widths are part of the
 * interface. */
#ifndef OSTREL2_SCHEMASMODEL_H
#define OSTREL2_SCHEMASMODEL_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* The kind word every component record starts with. */
typedef enum {
    XML_SCHEMA_TYPE_BASIC = 1,          /* built-in type */
    XML_SCHEMA_TYPE_ANY = 2,            /* element wildcard */
    XML_SCHEMA_TYPE_SIMPLE = 4,
    XML_SCHEMA_TYPE_COMPLEX = 5,
    XML_SCHEMA_TYPE_SEQUENCE = 6,
    XML_SCHEMA_TYPE_CHOICE = 7,
    XML_SCHEMA_TYPE_ALL = 8,
    XML_SCHEMA_TYPE_UR = 11,
    XML_SCHEMA_TYPE_RESTRICTION = 12,
    XML_SCHEMA_TYPE_EXTENSION = 13,
    XML_SCHEMA_TYPE_ELEMENT = 14,
    XML_SCHEMA_TYPE_ATTRIBUTE = 15,
    XML_SCHEMA_TYPE_ATTRIBUTEGROUP = 16,
    XML_SCHEMA_TYPE_GROUP = 17,
    XML_SCHEMA_TYPE_NOTATION = 18,
    XML_SCHEMA_TYPE_ANY_ATTRIBUTE = 21,
    XML_SCHEMA_TYPE_IDC_UNIQUE = 22,
    XML_SCHEMA_TYPE_IDC_KEY = 23,
    XML_SCHEMA_TYPE_IDC_KEYREF = 24,
    XML_SCHEMA_TYPE_PARTICLE = 25,
    XML_SCHEMA_TYPE_ATTRIBUTE_USE = 26,
    XML_SCHEMA_FACET_MININCLUSIVE = 1000,
    XML_SCHEMA_FACET_MINEXCLUSIVE = 1001,
    XML_SCHEMA_FACET_MAXINCLUSIVE = 1002,
    XML_SCHEMA_FACET_MAXEXCLUSIVE = 1003,
    XML_SCHEMA_FACET_TOTALDIGITS = 1004,
    XML_SCHEMA_FACET_FRACTIONDIGITS = 1005,
    XML_SCHEMA_FACET_PATTERN = 1006,
    XML_SCHEMA_FACET_ENUMERATION = 1007,
    XML_SCHEMA_FACET_WHITESPACE = 1008,
    XML_SCHEMA_FACET_LENGTH = 1009,
    XML_SCHEMA_FACET_MAXLENGTH = 1010,
    XML_SCHEMA_FACET_MINLENGTH = 1011,
    XML_SCHEMA_EXTRA_QNAMEREF = 2000,
    XML_SCHEMA_EXTRA_ATTR_USE_PROHIB = 2001
} xmlSchemaComponentKind;

/* The kind of a facet record: one of the XML_SCHEMA_FACET_... values. */
typedef xmlSchemaComponentKind xmlSchemaFacetKind;

/* A type's content type. */
typedef enum {
    XML_SCHEMA_CONTENT_UNKNOWN = 0,
    XML_SCHEMA_CONTENT_EMPTY = 1,
    XML_SCHEMA_CONTENT_ELEMENTS = 2,
    XML_SCHEMA_CONTENT_MIXED = 3,
    XML_SCHEMA_CONTENT_SIMPLE = 4,
    XML_SCHEMA_CONTENT_MIXED_OR_ELEMENTS = 5,
    XML_SCHEMA_CONTENT_BASIC = 6,
    XML_SCHEMA_CONTENT_ANY = 7
} xmlSchemaContentType;

/* The built-in type numbers; also the kind of every typed value. */
typedef enum {
    XML_SCHEMAS_UNKNOWN = 0,
    XML_SCHEMAS_STRING = 1,
    XML_SCHEMAS_NORMSTRING = 2,
    XML_SCHEMAS_DECIMAL = 3,
    XML_SCHEMAS_TIME = 4,
    XML_SCHEMAS_GDAY = 5,
    XML_SCHEMAS_GMONTH = 6,
    XML_SCHEMAS_GMONTHDAY = 7,
    XML_SCHEMAS_GYEAR = 8,
    XML_SCHEMAS_GYEARMONTH = 9,
    XML_SCHEMAS_DATE = 10,
    XML_SCHEMAS_DATETIME = 11,
    XML_SCHEMAS_DURATION = 12,
    XML_SCHEMAS_FLOAT = 13,
    XML_SCHEMAS_DOUBLE = 14,
    XML_SCHEMAS_BOOLEAN = 15,
    XML_SCHEMAS_TOKEN = 16,
    XML_SCHEMAS_LANGUAGE = 17,
    XML_SCHEMAS_NMTOKEN = 18,
    XML_SCHEMAS_NMTOKENS = 19,
    XML_SCHEMAS_NAME = 20,
    XML_SCHEMAS_QNAME = 21,
    XML_SCHEMAS_NCNAME = 22,
    XML_SCHEMAS_ID = 23,
    XML_SCHEMAS_IDREF = 24,
    XML_SCHEMAS_IDREFS = 25,
    XML_SCHEMAS_ENTITY = 26,
    XML_SCHEMAS_ENTITIES = 27,
    XML_SCHEMAS_NOTATION = 28,
    XML_SCHEMAS_ANYURI = 29,
    XML_SCHEMAS_INTEGER = 30,
    XML_SCHEMAS_NPINTEGER = 31,
    XML_SCHEMAS_NINTEGER = 32,
    XML_SCHEMAS_NNINTEGER = 33,
    XML_SCHEMAS_PINTEGER = 34,
    XML_SCHEMAS_INT = 35,
    XML_SCHEMAS_UINT = 36,
    XML_SCHEMAS_LONG = 37,
    XML_SCHEMAS_ULONG = 38,
    XML_SCHEMAS_SHORT = 39,
    XML_SCHEMAS_USHORT = 40,
    XML_SCHEMAS_BYTE = 41,
    XML_SCHEMAS_UBYTE = 42,
    XML_SCHEMAS_HEXBINARY = 43,
    XML_SCHEMAS_BASE64BINARY = 44,
    XML_SCHEMAS_ANYTYPE = 45,
    XML_SCHEMAS_ANYSIMPLETYPE = 46
} xmlSchemaValueKind;

/* Whitespace handling of comparisons and facet checks. */
typedef enum {
    XML_SCHEMA_WHITESPACE_UNKNOWN = 0,
    XML_SCHEMA_WHITESPACE_PRESERVE = 1,
    XML_SCHEMA_WHITESPACE_REPLACE = 2,
    XML_SCHEMA_WHITESPACE_COLLAPSE = 3
} xmlSchemaWhitespaceMode;

/* maxOccurs="unbounded" of particles and wildcards. */
#define XML_SCHEMAS_MAX_OCCURS_UNBOUNDED 0x40000000

/* Bits of xmlSchemaType.flags. */
#define XML_SCHEMAS_TYPE_MIXED                        (1 << 0)
#define XML_SCHEMAS_TYPE_DERIVATION_METHOD_EXTENSION  (1 << 1)
#define XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION (1 << 2)
#define XML_SCHEMAS_TYPE_GLOBAL                       (1 << 3)
#define XML_SCHEMAS_TYPE_VARIETY_LIST                 (1 << 6)
#define XML_SCHEMAS_TYPE_VARIETY_UNION                (1 << 7)
#define XML_SCHEMAS_TYPE_VARIETY_ATOMIC               (1 << 8)
#define XML_SCHEMAS_TYPE_FINAL_EXTENSION              (1 << 9)
#define XML_SCHEMAS_TYPE_FINAL_RESTRICTION            (1 << 10)
#define XML_SCHEMAS_TYPE_FINAL_LIST                   (1 << 11)
#define XML_SCHEMAS_TYPE_FINAL_UNION                  (1 << 12)
#define XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE            (1 << 14)
#define XML_SCHEMAS_TYPE_MARKED                       (1 << 16)
#define XML_SCHEMAS_TYPE_BLOCK_EXTENSION              (1 << 18)
#define XML_SCHEMAS_TYPE_BLOCK_RESTRICTION            (1 << 19)
#define XML_SCHEMAS_TYPE_ABSTRACT                     (1 << 20)
#define XML_SCHEMAS_TYPE_FACETSNEEDVALUE              (1 << 21)
#define XML_SCHEMAS_TYPE_INTERNAL_RESOLVED            (1 << 22)
#define XML_SCHEMAS_TYPE_INTERNAL_INVALID             (1 << 23)
#define XML_SCHEMAS_TYPE_WHITESPACE_PRESERVE          (1 << 24)
#define XML_SCHEMAS_TYPE_WHITESPACE_REPLACE           (1 << 25)
#define XML_SCHEMAS_TYPE_WHITESPACE_COLLAPSE          (1 << 26)
#define XML_SCHEMAS_TYPE_HAS_FACETS                   (1 << 27)
#define XML_SCHEMAS_TYPE_NORMVALUENEEDED              (1 << 28)
#define XML_SCHEMAS_TYPE_FIXUP_1                      (1 << 29)
#define XML_SCHEMAS_TYPE_REDEFINED                    (1 << 30)

typedef struct xmlSchemaAnnot xmlSchemaAnnot;
typedef xmlSchemaAnnot *xmlSchemaAnnotPtr;
typedef struct xmlSchemaFacetLink xmlSchemaFacetLink;
typedef xmlSchemaFacetLink *xmlSchemaFacetLinkPtr;
typedef struct xmlSchemaTypeLink xmlSchemaTypeLink;
typedef xmlSchemaTypeLink *xmlSchemaTypeLinkPtr;
typedef struct xmlSchemaWildcardNs xmlSchemaWildcardNs;
typedef xmlSchemaWildcardNs *xmlSchemaWildcardNsPtr;
typedef struct xmlSchemaWildcard xmlSchemaWildcard;
typedef xmlSchemaWildcard *xmlSchemaWildcardPtr;
typedef struct xmlSchemaParticle xmlSchemaParticle;
typedef xmlSchemaParticle *xmlSchemaParticlePtr;
typedef struct xmlSchemaModelGroup xmlSchemaModelGroup;
typedef xmlSchemaModelGroup *xmlSchemaModelGroupPtr;
/* The growable list of the schema processor; opaque to callers. */
typedef struct xmlSchemaItemList xmlSchemaItemList;
typedef xmlSchemaItemList *xmlSchemaItemListPtr;

/* One annotation of a component: the <annotation> element. */
struct xmlSchemaAnnot {
    xmlSchemaAnnotPtr next;
    xmlNodePtr content;
};

/* A typed value. The members of value that hold data depend on kind. */
struct xmlSchemaVal {
    xmlSchemaValueKind kind;
    xmlSchemaValPtr next; /* next value of a list value */
    union {
        /* decimal and the integer family: value = hi * 10^16 + mi * 10^8
         * + lo, each group holding 8 decimal digits, frac of them after
         * the point; total significant digits. */
        struct {
            unsigned int lo;
            unsigned int mi;
            unsigned int hi;
            unsigned int sign : 1;
            unsigned int frac : 7;
            unsigned int total : 8;
        } decimal;
        /* the date and time kinds; absent fields are 0; tzo in minutes. */
        struct {
            int year;
            unsigned int mon : 4;
            unsigned int day : 5;
            unsigned int hour : 5;
            unsigned int min : 6;
            double sec;
            unsigned int tz_flag : 1;
            signed int tzo : 12;
        } date;
        /* duration: every field carries the sign. */
        struct {
            int mon;
            int day;
            double sec;
        } dur;
        /* QName and NOTATION */
        struct {
            xmlChar *name;
            xmlChar *uri;
        } qname;
        /* hexBinary: upper-case digits; total bytes */
        struct {
            xmlChar *str;
            int total;
        } hex;
        /* base64Binary: data and pad characters; total bytes */
        struct {
            xmlChar *str;
            int total;
        } base64;
        float f;
        double d;
        int b;
        xmlChar *str; /* the string kinds and anyURI */
    } value;
};

/* One constraining facet of a type. */
struct xmlSchemaFacet {
    xmlSchemaFacetKind kind;
    xmlSchemaFacetPtr next;
    const xmlChar *value; /* lexical value as written */
    const xmlChar *id;
    xmlSchemaAnnotPtr annotations;
    xmlNodePtr node;
    int fixed;
    int whitespace; /* whiteSpace facets: 1 preserve, 2 replace, 3 collapse */
    xmlSchemaValPtr computedValue;
    xmlRegexpPtr regexp;
};

struct xmlSchemaFacetLink {
    xmlSchemaFacetLinkPtr next;
    xmlSchemaFacetPtr facet;
};

struct xmlSchemaTypeLink {
    xmlSchemaTypeLinkPtr next;
    xmlSchemaTypePtr type;
};

/* A simple or complex type definition, or a built-in type. */
struct xmlSchemaType {
    xmlSchemaComponentKind kind;
    xmlSchemaTypePtr next;
    const xmlChar *name;
    xmlSchemaAnnotPtr annotations;
    /* complex type: the content particle; list: the item type; union: the
     * first anonymous member type */
    void *content;
    xmlNodePtr node;
    int flags;
    xmlSchemaContentType contentType;
    const xmlChar *baseName;
    const xmlChar *baseNamespace;
    xmlSchemaTypePtr baseType;
    xmlSchemaFacetPtr facets;
    xmlSchemaWildcardPtr attributeWildcard;
    int builtInNumber;
    xmlSchemaTypeLinkPtr memberTypes;
    xmlSchemaFacetLinkPtr effectiveFacets;
    xmlSchemaTypePtr simpleContentType;
    xmlRegexpPtr contentAutomaton;
    const xmlChar *targetNamespace;
    xmlSchemaItemListPtr attributeUses;
};

/* One namespace of a wildcard's constraint; NULL means no namespace. */
struct xmlSchemaWildcardNs {
    xmlSchemaWildcardNsPtr next;
    const xmlChar *namespaceName;
};

struct xmlSchemaWildcard {
    xmlSchemaComponentKind kind; /* 2 <any>, 21 <anyAttribute> */
    xmlSchemaAnnotPtr annotations;
    xmlNodePtr node;
    int processContents; /* 1 skip, 2 lax, 3 strict */
    int anyNamespace;
    xmlSchemaWildcardNsPtr namespaces;
    xmlSchemaWildcardNsPtr excludedNamespace;
};

struct xmlSchemaParticle {
    xmlSchemaComponentKind kind; /* 25 */
    xmlSchemaAnnotPtr annotations;
    xmlSchemaParticlePtr next;
    void *term; /* element declaration, model group or wildcard */
    int minOccurs;
    int maxOccurs;
    xmlNodePtr node;
};

struct xmlSchemaModelGroup {
    xmlSchemaComponentKind kind; /* 6 sequence, 7 choice, 8 all */
    xmlSchemaAnnotPtr annotations;
    xmlSchemaParticlePtr firstParticle;
    xmlNodePtr node;
};

/* Bits of xmlSchemaElement.flags. */
#define XML_SCHEMAS_ELEM_NILLABLE         (1 << 0)
#define XML_SCHEMAS_ELEM_GLOBAL           (1 << 1)
#define XML_SCHEMAS_ELEM_FIXED            (1 << 3)
#define XML_SCHEMAS_ELEM_ABSTRACT         (1 << 4)
#define XML_SCHEMAS_ELEM_TOPLEVEL         (1 << 5)
#define XML_SCHEMAS_ELEM_INTERNAL_RESOLVED (1 << 8)
#define XML_SCHEMAS_ELEM_CIRCULAR         (1 << 9)
#define XML_SCHEMAS_ELEM_BLOCK_EXTENSION  (1 << 11)
#define XML_SCHEMAS_ELEM_BLOCK_RESTRICTION (1 << 12)
#define XML_SCHEMAS_ELEM_BLOCK_SUBSTITUTION (1 << 13)
#define XML_SCHEMAS_ELEM_FINAL_EXTENSION  (1 << 15)
#define XML_SCHEMAS_ELEM_FINAL_RESTRICTION (1 << 16)
#define XML_SCHEMAS_ELEM_SUBST_GROUP_HEAD (1 << 17)
#define XML_SCHEMAS_ELEM_INTERNAL_CHECKED (1 << 18)

/* Bits of xmlSchemaAttribute.flags. */
#define XML_SCHEMAS_ATTR_GLOBAL            (1 << 0)
#define XML_SCHEMAS_ATTR_INTERNAL_RESOLVED (1 << 8)
#define XML_SCHEMAS_ATTR_FIXED             (1 << 9)

/* Bits of xmlSchemaAttributeGroup.flags. */
#define XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED (1 << 0)
#define XML_SCHEMAS_ATTRGROUP_GLOBAL           (1 << 1)
#define XML_SCHEMAS_ATTRGROUP_MARKED           (1 << 2)
#define XML_SCHEMAS_ATTRGROUP_REDEFINED        (1 << 3)
#define XML_SCHEMAS_ATTRGROUP_HAS_REFS         (1 << 4)

/* Bits of xmlSchemaModelGroupDef.flags. */
#define XML_SCHEMA_MODEL_GROUP_DEF_MARKED    (1 << 0)
#define XML_SCHEMA_MODEL_GROUP_DEF_REDEFINED (1 << 1)

/* Bits of xmlSchema.flags: the defaults of the <schema> element. */
#define XML_SCHEMAS_QUALIF_ELEM                (1 << 0)
#define XML_SCHEMAS_QUALIF_ATTR                (1 << 1)
#define XML_SCHEMAS_FINAL_DEFAULT_EXTENSION    (1 << 2)
#define XML_SCHEMAS_FINAL_DEFAULT_RESTRICTION  (1 << 3)
#define XML_SCHEMAS_FINAL_DEFAULT_LIST         (1 << 4)
#define XML_SCHEMAS_FINAL_DEFAULT_UNION        (1 << 5)
#define XML_SCHEMAS_BLOCK_DEFAULT_EXTENSION    (1 << 6)
#define XML_SCHEMAS_BLOCK_DEFAULT_RESTRICTION  (1 << 7)
#define XML_SCHEMAS_BLOCK_DEFAULT_SUBSTITUTION (1 << 8)
#define XML_SCHEMAS_INCLUDING_CONVERT_NS       (1 << 9)

typedef struct xmlSchemaElement xmlSchemaElement;
typedef xmlSchemaElement *xmlSchemaElementPtr;
typedef struct xmlSchemaAttribute xmlSchemaAttribute;
typedef xmlSchemaAttribute *xmlSchemaAttributePtr;
typedef struct xmlSchemaAttributeUse xmlSchemaAttributeUse;
typedef xmlSchemaAttributeUse *xmlSchemaAttributeUsePtr;
typedef struct xmlSchemaAttributeUseProhib xmlSchemaAttributeUseProhib;
typedef xmlSchemaAttributeUseProhib *xmlSchemaAttributeUseProhibPtr;
typedef struct xmlSchemaAttributeGroup xmlSchemaAttributeGroup;
typedef xmlSchemaAttributeGroup *xmlSchemaAttributeGroupPtr;
typedef struct xmlSchemaModelGroupDef xmlSchemaModelGroupDef;
typedef xmlSchemaModelGroupDef *xmlSchemaModelGroupDefPtr;
typedef struct xmlSchemaNotation xmlSchemaNotation;
typedef xmlSchemaNotation *xmlSchemaNotationPtr;
typedef struct xmlSchemaIDC xmlSchemaIDC;
typedef xmlSchemaIDC *xmlSchemaIDCPtr;
typedef struct xmlSchemaIDCSelect xmlSchemaIDCSelect;
typedef xmlSchemaIDCSelect *xmlSchemaIDCSelectPtr;
typedef struct xmlSchemaQNameRef xmlSchemaQNameRef;
typedef xmlSchemaQNameRef *xmlSchemaQNameRefPtr;

struct xmlSchemaElement {
    xmlSchemaComponentKind kind; /* 14 */
    const xmlChar *name;
    xmlSchemaAnnotPtr annotations;
    xmlSchemaTypePtr typeDef;
    xmlNodePtr node;
    int flags;
    const xmlChar *targetNamespace;
    const xmlChar *typeName;
    const xmlChar *typeNamespace;
    const xmlChar *substGroupName;
    const xmlChar *substGroupNamespace;
    const xmlChar *valueConstraint;
    xmlSchemaElementPtr substGroupHead;
    xmlSchemaValPtr computedValue;
    xmlSchemaIDCPtr constraints;
};

struct xmlSchemaAttribute {
    xmlSchemaComponentKind kind; /* 15 */
    const xmlChar *name;
    const xmlChar *typeName;
    const xmlChar *typeNamespace;
    xmlSchemaAnnotPtr annotations;
    const xmlChar *valueConstraint;
    xmlSchemaTypePtr typeDef;
    xmlNodePtr node;
    const xmlChar *targetNamespace;
    int flags;
    xmlSchemaValPtr computedValue;
};

struct xmlSchemaAttributeUse {
    xmlSchemaComponentKind kind; /* 26 */
    xmlSchemaAnnotPtr annotations;
    xmlSchemaAttributePtr declaration;
    int flags; /* 0x1 the use carries a fixed value */
    xmlNodePtr node;
    int use;   /* 0 prohibited, 1 required, 2 optional */
    const xmlChar *valueConstraint;
    xmlSchemaValPtr computedValue;
};

struct xmlSchemaAttributeUseProhib {
    xmlSchemaComponentKind kind; /* 2001 */
    xmlNodePtr node;
    const xmlChar *name;
    const xmlChar *targetNamespace;
};

struct xmlSchemaAttributeGroup {
    xmlSchemaComponentKind kind; /* 16 */
    const xmlChar *name;
    xmlSchemaAnnotPtr annotations;
    xmlNodePtr node;
    int flags;
    xmlSchemaWildcardPtr attributeWildcard;
    const xmlChar *targetNamespace;
    xmlSchemaItemListPtr attributeUses;
};

struct xmlSchemaModelGroupDef {
    xmlSchemaComponentKind kind; /* 17 */
    xmlSchemaAnnotPtr annotations;
    xmlSchemaModelGroupPtr modelGroup;
    const xmlChar *name;
    const xmlChar *targetNamespace;
    xmlNodePtr node;
    int flags;
};

struct xmlSchemaNotation {
    xmlSchemaComponentKind kind; /* 18 */
    const xmlChar *name;
    xmlSchemaAnnotPtr annotations;
    const xmlChar *targetNamespace;
};

struct xmlSchemaIDCSelect {
    xmlSchemaIDCSelectPtr next;
    xmlSchemaIDCPtr constraint;
    int index;
    const xmlChar *expression;
    xmlPatternPtr pattern; /* owned */
};

struct xmlSchemaQNameRef {
    xmlSchemaComponentKind kind; /* 2000 */
    void *target;
    xmlSchemaComponentKind targetKind;
    const xmlChar *name;
    const xmlChar *targetNamespace;
};

struct xmlSchemaIDC {
    xmlSchemaComponentKind kind; /* 22, 23, 24 */
    xmlSchemaAnnotPtr annotations;
    xmlSchemaIDCPtr next;
    xmlNodePtr node;
    const xmlChar *name;
    const xmlChar *targetNamespace;
    xmlSchemaIDCSelectPtr selector;
    xmlSchemaIDCSelectPtr fields;
    int fieldCount;
    xmlSchemaQNameRefPtr referredKey;
};

/* Frees a type record with its annotations, facets, attribute-use list,
 * member-type and effective-facet cells and content automaton. */
OSTREL2_API void xmlSchemaFreeType(xmlSchemaTypePtr type);
/* Frees a wildcard with its annotations and namespace cells. */
OSTREL2_API void xmlSchemaFreeWildcard(xmlSchemaWildcardPtr wildcard);

OSTREL2_END_DECLS

#endif /* OSTREL2_SCHEMASMODEL_H */
