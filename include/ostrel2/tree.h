/* The document tree records. */
#ifndef OSTREL2_TREE_H
#define OSTREL2_TREE_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* The namespace name bound to the reserved prefix "xml". */
#define XML_XML_NAMESPACE \
    ((const xmlChar *)"http://www.w3.org/XML/1998/namespace")
/* The attribute name that declares an ID without a DTD. */
#define XML_XML_ID ((const xmlChar *)"xml:id")

/* Kind of a tree record; the second word of every record of the tree. */
typedef enum {
    XML_ELEMENT_NODE = 1,
    XML_ATTRIBUTE_NODE = 2,
    XML_TEXT_NODE = 3,
    XML_CDATA_SECTION_NODE = 4,
    XML_ENTITY_REF_NODE = 5,
    XML_ENTITY_NODE = 6,
    XML_PI_NODE = 7,
    XML_COMMENT_NODE = 8,
    XML_DOCUMENT_NODE = 9,
    XML_DOCUMENT_TYPE_NODE = 10,
    XML_DOCUMENT_FRAG_NODE = 11,
    XML_NOTATION_NODE = 12,
    XML_HTML_DOCUMENT_NODE = 13,
    XML_DTD_NODE = 14,
    XML_ELEMENT_DECL = 15,
    XML_ATTRIBUTE_DECL = 16,
    XML_ENTITY_DECL = 17,
    XML_NAMESPACE_DECL = 18,
    XML_XINCLUDE_START = 19,
    XML_XINCLUDE_END = 20
} xmlElementType;

/* The same numbering under its descriptive name. */
typedef xmlElementType xmlNodeKind;
/* The kind word of a namespace record. */
typedef xmlElementType xmlNsType;
#define XML_LOCAL_NAMESPACE XML_NAMESPACE_DECL

/* Bits of xmlNode.extra, shared by the parser and the pull reader. */
#define NODE_IS_EMPTY 0x1
#define NODE_IS_PRESERVED 0x2
#define NODE_IS_SPRESERVED 0x4

/* Bits of xmlDoc.properties. */
typedef enum {
    XML_DOC_WELLFORMED = 1 << 0, /* well-formed */
    XML_DOC_NSVALID = 1 << 1,    /* namespaces valid */
    XML_DOC_OLD10 = 1 << 2,      /* parsed with the old XML 1.0 name rules */
    XML_DOC_DTDVALID = 1 << 3,   /* DTD-valid */
    XML_DOC_XINCLUDE = 1 << 4,   /* XInclude substitution done */
    XML_DOC_USERBUILT = 1 << 5,  /* built through the tree interface */
    XML_DOC_INTERNAL = 1 << 6,   /* made by the parser for entity parsing */
    XML_DOC_HTML = 1 << 7        /* an HTML document */
} xmlDocProperties;

/* Attribute types of attribute declarations and of xmlAttr.atype. */
typedef enum {
    XML_ATTRIBUTE_CDATA = 1,
    XML_ATTRIBUTE_ID,
    XML_ATTRIBUTE_IDREF,
    XML_ATTRIBUTE_IDREFS,
    XML_ATTRIBUTE_ENTITY,
    XML_ATTRIBUTE_ENTITIES,
    XML_ATTRIBUTE_NMTOKEN,
    XML_ATTRIBUTE_NMTOKENS,
    XML_ATTRIBUTE_ENUMERATION,
    XML_ATTRIBUTE_NOTATION
} xmlAttributeType;

/* Default kind of an attribute declaration. */
typedef enum {
    XML_ATTRIBUTE_NONE = 1, /* a plain default value */
    XML_ATTRIBUTE_REQUIRED,
    XML_ATTRIBUTE_IMPLIED,
    XML_ATTRIBUTE_FIXED
} xmlAttributeDefault;

/* Particle kind of a content model. */
typedef enum {
    XML_ELEMENT_CONTENT_PCDATA = 1,
    XML_ELEMENT_CONTENT_ELEMENT,
    XML_ELEMENT_CONTENT_SEQ,
    XML_ELEMENT_CONTENT_OR
} xmlElementContentType;

/* Occurrence of a content-model particle. */
typedef enum {
    XML_ELEMENT_CONTENT_ONCE = 1,
    XML_ELEMENT_CONTENT_OPT,  /* ? */
    XML_ELEMENT_CONTENT_MULT, /* * */
    XML_ELEMENT_CONTENT_PLUS  /* + */
} xmlElementContentOccur;

/* Content type of an element declaration. */
typedef enum {
    XML_ELEMENT_TYPE_UNDEFINED = 0, /* placeholder made by an attribute list */
    XML_ELEMENT_TYPE_EMPTY = 1,
    XML_ELEMENT_TYPE_ANY,
    XML_ELEMENT_TYPE_MIXED,
    XML_ELEMENT_TYPE_ELEMENT
} xmlElementTypeVal;

/* The same numbering under its descriptive name. */
typedef xmlElementTypeVal xmlElementDeclType;

/* A namespace declaration. Not a tree header: the kind is the second word
 * like everywhere else, so that generic code can recognise the record. */
struct xmlNs {
    struct xmlNs *next;     /* next declaration of the same element */
    xmlNsType type;         /* XML_NAMESPACE_DECL */
    const xmlChar *href;    /* namespace URI, a heap copy */
    const xmlChar *prefix;  /* NULL for a default namespace, a heap copy */
    void *_private;         /* free for the application */
    struct xmlDoc *context; /* left NULL by the tree */
};

/* Element, text, CDATA, entity reference, entity, PI, comment, document type,
 * fragment, notation and XInclude marker nodes. The first nine words are the
 * header every tree record shares. */
struct xmlNode {
    void *_private;          /* free for the application */
    xmlElementType type;
    const xmlChar *name;     /* local name, PI target, entity name ... */
    struct xmlNode *children;
    struct xmlNode *last;
    struct xmlNode *parent;
    struct xmlNode *next;
    struct xmlNode *prev;
    struct xmlDoc *doc;

    xmlNs *ns;               /* namespace of an element, not owned */
    xmlChar *content;        /* text of text, CDATA, PI and comment nodes */
    struct xmlAttr *properties; /* first attribute of an element */
    xmlNs *nsDef;            /* namespace declarations made on an element */
    void *psvi;              /* text nodes: full line number when it does
                                not fit; otherwise free for validators */
    unsigned short line;     /* source line, 65535 when it did not fit */
    unsigned short extra;    /* NODE_IS_* bits of the parser and reader */
};

/* An attribute; its children are the text and entity-reference nodes of its
 * value, its parent the owning element. */
struct xmlAttr {
    void *_private;
    xmlElementType type;     /* XML_ATTRIBUTE_NODE */
    const xmlChar *name;
    struct xmlNode *children;
    struct xmlNode *last;
    struct xmlNode *parent;
    struct xmlAttr *next;
    struct xmlAttr *prev;
    struct xmlDoc *doc;

    xmlNs *ns;               /* not owned */
    xmlAttributeType atype;  /* XML_ATTRIBUTE_ID: registered in the ID table */
    void *psvi;
};

/* A document, XML (kind 9) or HTML (kind 13). */
struct xmlDoc {
    void *_private;
    xmlElementType type;
    char *name;              /* free-form document name */
    struct xmlNode *children;
    struct xmlNode *last;
    struct xmlNode *parent;
    struct xmlNode *next;
    struct xmlNode *prev;
    struct xmlDoc *doc;      /* the document itself */

    int compression;         /* zlib level for saving; -1 unset */
    int standalone;          /* standalone declaration; -1 unset */
    struct xmlDtd *intSubset;
    struct xmlDtd *extSubset; /* not linked among the children */
    struct xmlNs *oldNs;     /* namespace records the document owns */
    const xmlChar *version;
    const xmlChar *encoding;
    void *ids;               /* ID table (xmlHashTable) */
    void *refs;              /* IDREF table (xmlHashTable) */
    const xmlChar *URL;
    int charset;             /* encoding of the tree's text: 1, UTF-8 */
    struct xmlDict *dict;    /* shared with the parser that built it, or NULL */
    void *psvi;
    int parseFlags;          /* parser options used to build the document */
    int properties;          /* xmlDocProperties bits */
};

/* A DTD (kind 14): the internal or external subset of a document. */
struct xmlDtd {
    void *_private;
    xmlElementType type;     /* XML_DTD_NODE */
    const xmlChar *name;     /* root element name */
    struct xmlNode *children; /* declarations, comments and PIs in order */
    struct xmlNode *last;
    struct xmlDoc *parent;
    struct xmlNode *next;
    struct xmlNode *prev;
    struct xmlDoc *doc;

    void *notations;         /* xmlHashTable tables, NULL until first use */
    void *elements;
    void *attributes;
    void *entities;          /* general entities */
    const xmlChar *ExternalID; /* public identifier */
    const xmlChar *SystemID;
    void *pentities;         /* parameter entities */
};

/* One value of an enumerated attribute type. */
struct xmlEnumeration {
    struct xmlEnumeration *next;
    const xmlChar *name;
};

/* An attribute declaration (kind 16). */
struct xmlAttribute {
    void *_private;
    xmlElementType type;     /* XML_ATTRIBUTE_DECL */
    const xmlChar *name;     /* local part */
    struct xmlNode *children;
    struct xmlNode *last;
    struct xmlDtd *parent;
    struct xmlNode *next;
    struct xmlNode *prev;
    struct xmlDoc *doc;

    struct xmlAttribute *nexth; /* next attribute declaration of the element */
    xmlAttributeType atype;
    xmlAttributeDefault def;
    const xmlChar *defaultValue;
    xmlEnumeration *tree;    /* values of ENUMERATION and NOTATION types */
    const xmlChar *prefix;
    const xmlChar *elem;     /* element name as written */
};

/* One particle of a content model. A root whose parent is (void *)1 belongs
 * to its element declaration. */
struct xmlElementContent {
    xmlElementContentType type;
    xmlElementContentOccur ocur;
    const xmlChar *name;
    struct xmlElementContent *c1; /* first operand of SEQ and OR */
    struct xmlElementContent *c2; /* second operand */
    struct xmlElementContent *parent;
    const xmlChar *prefix;
};

/* An element declaration (kind 15). */
struct xmlElement {
    void *_private;
    xmlElementType type;     /* XML_ELEMENT_DECL */
    const xmlChar *name;     /* local name */
    struct xmlNode *children;
    struct xmlNode *last;
    struct xmlDtd *parent;
    struct xmlNode *next;
    struct xmlNode *prev;
    struct xmlDoc *doc;

    xmlElementTypeVal etype;
    xmlElementContent *content;  /* NULL for EMPTY and ANY */
    xmlAttribute *attributes;    /* first attribute declaration */
    const xmlChar *prefix;
    xmlRegexp *contModel;        /* compiled on first use */
};

/* A notation declaration; no tree header. */
struct xmlNotation {
    const xmlChar *name;
    const xmlChar *PublicID;
    const xmlChar *SystemID;
};

/* An entry of a document's ID table. */
struct xmlID {
    const xmlChar *value;    /* own copy */
    xmlAttr *attr;           /* NULL in streaming mode */
    const xmlChar *name;     /* attribute name, streaming mode only */
    int lineno;              /* line of the attribute's element */
    struct xmlDoc *doc;
};

/* One element of a reference list of the IDREF table. */
struct xmlRef {
    const xmlChar *value;    /* own copy */
    xmlAttr *attr;           /* NULL in streaming mode */
    const xmlChar *name;     /* attribute name, streaming mode only */
    int lineno;
};

/* DOM-wrap moves: the namespace to use for a node whose namespace is not
 * in scope at its new place; the result is used as is. */
typedef xmlNsPtr (*xmlDOMWrapAcquireNsFunction)(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr node,
                                                const xmlChar *nsName,
                                                const xmlChar *nsPrefix);

/* State of the DOM-wrap operations, reusable across calls. */
struct xmlDOMWrapCtxt {
    void *userData;                     /* free for the caller */
    int kind;                           /* not read by the operations */
    void *nsMap;                        /* namespace map kept for reuse */
    xmlDOMWrapAcquireNsFunction nsCallback; /* set by the caller, or NULL */
};

OSTREL2_BEGIN_DECLS

/* ---- Properties, namespace lookup, inherited values (dtd-tables) ---- */
OSTREL2_API xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name);
OSTREL2_API xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name,
                                    const xmlChar *nameSpace);
OSTREL2_API xmlChar *xmlGetProp(const xmlNode *node, const xmlChar *name);
OSTREL2_API xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name);
OSTREL2_API xmlChar *xmlGetNsProp(const xmlNode *node, const xmlChar *name,
                                  const xmlChar *nameSpace);
OSTREL2_API int xmlUnsetProp(xmlNodePtr node, const xmlChar *name);
OSTREL2_API int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name);
OSTREL2_API xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                                    const xmlChar *value);
OSTREL2_API xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name,
                                  const xmlChar *value);
OSTREL2_API xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *nameSpace);
OSTREL2_API xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href);
OSTREL2_API xmlNsPtr *xmlGetNsList(const xmlDoc *doc, const xmlNode *node);
OSTREL2_API xmlChar *xmlNodeGetLang(const xmlNode *cur);
OSTREL2_API int xmlNodeGetSpacePreserve(const xmlNode *cur);
OSTREL2_API void xmlNodeSetLang(xmlNodePtr cur, const xmlChar *lang);
OSTREL2_API void xmlNodeSetSpacePreserve(xmlNodePtr cur, int val);
OSTREL2_API void xmlNodeSetBase(xmlNodePtr cur, const xmlChar *uri);
OSTREL2_API xmlChar *xmlNodeGetBase(const xmlDoc *doc, const xmlNode *cur);

/* ---- Copying and namespace reconciliation (dtd-tables) ---- */
OSTREL2_API xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended);
OSTREL2_API xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended);
OSTREL2_API xmlNodePtr xmlCopyNodeList(xmlNodePtr node);
OSTREL2_API xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr node);
OSTREL2_API xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr cur);
OSTREL2_API xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr cur);
OSTREL2_API xmlNsPtr xmlCopyNamespace(xmlNsPtr cur);
OSTREL2_API xmlNsPtr xmlCopyNamespaceList(xmlNsPtr cur);
OSTREL2_API xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd);
OSTREL2_API xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive);
OSTREL2_API int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree);

/* ---- Namespace-safe subtree moves (dtd-tables) ---- */
OSTREL2_API xmlDOMWrapCtxtPtr xmlDOMWrapNewCtxt(void);
OSTREL2_API void xmlDOMWrapFreeCtxt(xmlDOMWrapCtxtPtr ctxt);
OSTREL2_API int xmlDOMWrapRemoveNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr doc,
                                     xmlNodePtr node, int options);
OSTREL2_API int xmlDOMWrapReconcileNamespaces(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr elem,
                                              int options);
OSTREL2_API int xmlDOMWrapAdoptNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc,
                                    xmlNodePtr node, xmlDocPtr destDoc,
                                    xmlNodePtr destParent, int options);
OSTREL2_API int xmlDOMWrapCloneNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc,
                                    xmlNodePtr node, xmlNodePtr *resNode,
                                    xmlDocPtr destDoc, xmlNodePtr destParent,
                                    int deep, int options);
/* 1 when one identifier names an XHTML 1.0 DTD, 0 if not, -1 for two NULLs. */
OSTREL2_API int xmlIsXHTML(const xmlChar *systemID, const xmlChar *publicID);
/* ---- end of dtd-tables ---- */


/* ---- Node-name constants, compared by pointer ---- */
OSTREL2_VAR const xmlChar xmlStringText[];
OSTREL2_VAR const xmlChar xmlStringTextNoenc[];
OSTREL2_VAR const xmlChar xmlStringComment[];

/* ---- Constructors ---- */
OSTREL2_API xmlDocPtr xmlNewDoc(const xmlChar *version);
OSTREL2_API xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar *name,
                                const xmlChar *ExternalID, const xmlChar *SystemID);
OSTREL2_API xmlDtdPtr xmlGetIntSubset(const xmlDoc *doc);
OSTREL2_API xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar *name,
                                         const xmlChar *ExternalID, const xmlChar *SystemID);
OSTREL2_API xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix);
OSTREL2_API xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar *name);
OSTREL2_API xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar *name);
OSTREL2_API xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                                     const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar *name,
                                            const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                                        const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                                   const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                                       const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewDocFragment(xmlDocPtr doc);
OSTREL2_API xmlNodePtr xmlNewText(const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewTextLen(const xmlChar *content, int len);
OSTREL2_API xmlNodePtr xmlNewDocText(const xmlDoc *doc, const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar *content, int len);
OSTREL2_API xmlNodePtr xmlNewComment(const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len);
OSTREL2_API xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar *name, const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewPI(const xmlChar *name, const xmlChar *content);
OSTREL2_API xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar *name);
OSTREL2_API xmlNodePtr xmlNewReference(const xmlDoc *doc, const xmlChar *name);
OSTREL2_API xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
OSTREL2_API xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                                    const xmlChar *value);
OSTREL2_API xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar *name,
                                           const xmlChar *value);
OSTREL2_API xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar *name, const xmlChar *value);

/* ---- Linking, unlinking and freeing ---- */
OSTREL2_API xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlAddNextSibling(xmlNodePtr cur, xmlNodePtr elem);
OSTREL2_API xmlNodePtr xmlAddPrevSibling(xmlNodePtr cur, xmlNodePtr elem);
OSTREL2_API xmlNodePtr xmlAddSibling(xmlNodePtr cur, xmlNodePtr elem);
OSTREL2_API xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root);
OSTREL2_API xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur);
OSTREL2_API void xmlUnlinkNode(xmlNodePtr cur);
OSTREL2_API void xmlSetNs(xmlNodePtr node, xmlNsPtr ns);
OSTREL2_API void xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc);
OSTREL2_API void xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc);
OSTREL2_API void xmlFreeDoc(xmlDocPtr cur);
OSTREL2_API void xmlFreeDtd(xmlDtdPtr cur);
OSTREL2_API void xmlFreeNode(xmlNodePtr cur);
OSTREL2_API void xmlFreeNodeList(xmlNodePtr cur);
OSTREL2_API void xmlFreeProp(xmlAttrPtr cur);
OSTREL2_API void xmlFreePropList(xmlAttrPtr cur);
OSTREL2_API void xmlFreeNs(xmlNsPtr cur);
OSTREL2_API void xmlFreeNsList(xmlNsPtr cur);
OSTREL2_API int xmlRemoveProp(xmlAttrPtr cur);

/* ---- Content and text ---- */
OSTREL2_API xmlChar *xmlNodeGetContent(const xmlNode *cur);
OSTREL2_API int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode *cur);
OSTREL2_API int xmlNodeBufGetContent(xmlBufferPtr buffer, const xmlNode *cur);
OSTREL2_API xmlChar *xmlNodeListGetString(xmlDocPtr doc, const xmlNode *list, int inLine);
OSTREL2_API xmlChar *xmlNodeListGetRawString(const xmlDoc *doc, const xmlNode *list, int inLine);
OSTREL2_API xmlNodePtr xmlStringGetNodeList(const xmlDoc *doc, const xmlChar *value);
OSTREL2_API xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *doc, const xmlChar *value, int len);
OSTREL2_API void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content);
OSTREL2_API void xmlNodeSetContentLen(xmlNodePtr cur, const xmlChar *content, int len);
OSTREL2_API void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content);
OSTREL2_API void xmlNodeAddContentLen(xmlNodePtr cur, const xmlChar *content, int len);
OSTREL2_API int xmlTextConcat(xmlNodePtr node, const xmlChar *content, int len);
OSTREL2_API xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second);
OSTREL2_API void xmlNodeSetName(xmlNodePtr cur, const xmlChar *name);
OSTREL2_API int xmlNodeIsText(const xmlNode *node);
OSTREL2_API int xmlIsBlankNode(const xmlNode *node);

/* ---- Names and qualified names ---- */
OSTREL2_API xmlChar *xmlBuildQName(const xmlChar *ncname, const xmlChar *prefix,
                                   xmlChar *memory, int len);
OSTREL2_API xmlChar *xmlSplitQName2(const xmlChar *name, xmlChar **prefix);
OSTREL2_API const xmlChar *xmlSplitQName3(const xmlChar *name, int *len);
OSTREL2_API int xmlValidateNCName(const xmlChar *value, int space);
OSTREL2_API int xmlValidateQName(const xmlChar *value, int space);
OSTREL2_API int xmlValidateName(const xmlChar *value, int space);
OSTREL2_API int xmlValidateNMToken(const xmlChar *value, int space);
OSTREL2_API int xmlGetDocCompressMode(const xmlDoc *doc);
OSTREL2_API void xmlSetDocCompressMode(xmlDocPtr doc, int mode);
OSTREL2_API int xmlGetCompressMode(void);
OSTREL2_API void xmlSetCompressMode(int mode);

/* ---- Navigation, line numbers and node paths ---- */
OSTREL2_API xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc);
OSTREL2_API xmlNodePtr xmlGetLastChild(const xmlNode *parent);
OSTREL2_API unsigned long xmlChildElementCount(xmlNodePtr parent);
OSTREL2_API xmlNodePtr xmlFirstElementChild(xmlNodePtr parent);
OSTREL2_API xmlNodePtr xmlLastElementChild(xmlNodePtr parent);
OSTREL2_API xmlNodePtr xmlNextElementSibling(xmlNodePtr node);
OSTREL2_API xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node);
OSTREL2_API long xmlGetLineNo(const xmlNode *node);
OSTREL2_API xmlChar *xmlGetNodePath(const xmlNode *node);

OSTREL2_END_DECLS

/* ---- Saving and dumping as XML (serializer) ---- */
#include <stddef.h>
#include <stdio.h>

OSTREL2_BEGIN_DECLS
OSTREL2_API void xmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                   int level, int format, const char *encoding);
/* Bytes appended, or -1. */
OSTREL2_API size_t xmlBufNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level,
                                  int format);
OSTREL2_API int xmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level,
                            int format);
OSTREL2_API void xmlElemDump(FILE *f, xmlDocPtr doc, xmlNodePtr cur);
/* The text is a new string for xmlFree; NULL and size 0 on failure. */
OSTREL2_API void xmlDocDumpFormatMemoryEnc(xmlDocPtr out_doc, xmlChar **doc_txt_ptr,
                                           int *doc_txt_len, const char *txt_encoding,
                                           int format);
OSTREL2_API void xmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size);
OSTREL2_API void xmlDocDumpFormatMemory(xmlDocPtr cur, xmlChar **mem, int *size, int format);
OSTREL2_API void xmlDocDumpMemoryEnc(xmlDocPtr out_doc, xmlChar **doc_txt_ptr,
                                     int *doc_txt_len, const char *txt_encoding);
/* Bytes written, or -1. */
OSTREL2_API int xmlDocFormatDump(FILE *f, xmlDocPtr cur, int format);
OSTREL2_API int xmlDocDump(FILE *f, xmlDocPtr cur);
/* These close buf in every case. */
OSTREL2_API int xmlSaveFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding);
OSTREL2_API int xmlSaveFormatFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                    const char *encoding, int format);
OSTREL2_API int xmlSaveFormatFileEnc(const char *filename, xmlDocPtr cur,
                                     const char *encoding, int format);
OSTREL2_API int xmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding);
OSTREL2_API int xmlSaveFormatFile(const char *filename, xmlDocPtr cur, int format);
OSTREL2_API int xmlSaveFile(const char *filename, xmlDocPtr cur);
OSTREL2_API void xmlAttrSerializeTxtContent(xmlBufferPtr buf, xmlDocPtr doc, xmlAttrPtr attr,
                                            const xmlChar *string);
OSTREL2_END_DECLS

#endif /* OSTREL2_TREE_H */
