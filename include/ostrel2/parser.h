/* Parser contexts, input streams, options, initialisation. */
#ifndef OSTREL2_PARSER_H
#define OSTREL2_PARSER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/error.h>
#include <ostrel2/tree.h>
#include <ostrel2/entities.h>
#include <ostrel2/valid.h>
#include <ostrel2/sax.h>
#include <ostrel2/encoding.h>
#include <ostrel2/io.h>

/* The version a document gets when its XML declaration gives none. */
#define XML_DEFAULT_VERSION "1.0"

/* Bits of xmlParserCtxt.loadsubset besides "load the external subset". */
#define XML_DETECT_IDS 2
#define XML_COMPLETE_ATTRS 4 /* add the attributes the DTD defaults */
#define XML_SKIP_IDS 8       /* do not register IDs (entity sub-parses) */

/* Called on an input's base when the input is freed. */
typedef void (*xmlParserInputDeallocate)(xmlChar *str);

/* One stream on a parser context's input stack. */
struct xmlParserInput {
    xmlParserInputBuffer *buf;   /* decoded byte source, owned; NULL for strings */
    const char *filename;        /* canonical file name or URL, owned */
    const char *directory;       /* directory of the file, owned */
    const xmlChar *base;         /* first byte still held */
    const xmlChar *cur;          /* next byte to parse */
    const xmlChar *end;          /* one past the last byte held (a NUL) */
    int length;                  /* content length of an entity input */
    int line;                    /* from 1 */
    int col;                     /* from 1 */
    unsigned long consumed;      /* bytes discarded before base, saturating */
    xmlParserInputDeallocate free; /* called on base when the input is freed */
    const xmlChar *encoding;     /* from the text or XML declaration, owned */
    const xmlChar *version;      /* from the text or XML declaration, owned */
    int standalone;              /* -1 unset, -2 declaration without one */
    int id;                      /* number given by the context */
    unsigned long parentConsumed; /* consumed count kept for entity accounting */
    xmlEntity *entity;           /* entity read by this stream, not owned */
};

/* Where an element started and ended in the input. */
struct xmlParserNodeInfo {
    const struct xmlNode *node;
    unsigned long begin_pos;     /* bytes before the start tag's '<' */
    unsigned long begin_line;
    unsigned long end_pos;       /* just after the end tag; 0 until known */
    unsigned long end_line;      /* 0 until known */
};

/* Position records sorted by node address. */
struct xmlParserNodeInfoSeq {
    unsigned long maximum;       /* capacity in records */
    unsigned long length;
    xmlParserNodeInfo *buffer;
};

/* What the parser is reading; the push parser dispatches on it. */
typedef enum {
    XML_PARSER_EOF = -1,         /* halted or finished */
    XML_PARSER_START = 0,
    XML_PARSER_MISC,             /* after the XML declaration */
    XML_PARSER_PI,
    XML_PARSER_DTD,              /* internal subset */
    XML_PARSER_PROLOG,           /* after the DTD */
    XML_PARSER_COMMENT,
    XML_PARSER_START_TAG,
    XML_PARSER_CONTENT,
    XML_PARSER_CDATA_SECTION,
    XML_PARSER_END_TAG,
    XML_PARSER_ENTITY_DECL,
    XML_PARSER_ENTITY_VALUE,
    XML_PARSER_ATTRIBUTE_VALUE,
    XML_PARSER_SYSTEM_LITERAL,
    XML_PARSER_EPILOG,
    XML_PARSER_IGNORE,           /* ignored conditional section */
    XML_PARSER_PUBLIC_LITERAL
} xmlParserInputState;

/* Who drives a context; only XML_PARSE_READER changes behaviour. */
typedef enum {
    XML_PARSE_UNKNOWN = 0,
    XML_PARSE_DOM = 1,
    XML_PARSE_SAX = 2,
    XML_PARSE_PUSH_DOM = 3,
    XML_PARSE_PUSH_SAX = 4,
    XML_PARSE_READER = 5
} xmlParserMode;

/* Option bits of the read entry points and xmlCtxtUseOptions. */
typedef enum {
    XML_PARSE_RECOVER = 1 << 0,     /* keep going after fatal errors */
    XML_PARSE_NOENT = 1 << 1,       /* substitute entities */
    XML_PARSE_DTDLOAD = 1 << 2,     /* load the external subset */
    XML_PARSE_DTDATTR = 1 << 3,     /* default DTD attributes */
    XML_PARSE_DTDVALID = 1 << 4,    /* validate against the DTD */
    XML_PARSE_NOERROR = 1 << 5,     /* no error reports */
    XML_PARSE_NOWARNING = 1 << 6,   /* no warning reports */
    XML_PARSE_PEDANTIC = 1 << 7,    /* pedantic warnings */
    XML_PARSE_NOBLANKS = 1 << 8,    /* drop blank text */
    XML_PARSE_SAX1 = 1 << 9,        /* the older element callbacks */
    XML_PARSE_XINCLUDE = 1 << 10,   /* XInclude substitution */
    XML_PARSE_NONET = 1 << 11,      /* no network access */
    XML_PARSE_NODICT = 1 << 12,     /* do not intern tree strings */
    XML_PARSE_NSCLEAN = 1 << 13,    /* drop redundant namespace declarations */
    XML_PARSE_NOCDATA = 1 << 14,    /* CDATA as text */
    XML_PARSE_NOXINCNODE = 1 << 15, /* no XInclude marker nodes */
    XML_PARSE_COMPACT = 1 << 16,    /* compact small text nodes */
    XML_PARSE_OLD10 = 1 << 17,      /* XML 1.0 name rules before the fifth edition */
    XML_PARSE_NOBASEFIX = 1 << 18,  /* no xml:base fix-up of included nodes */
    XML_PARSE_HUGE = 1 << 19,       /* lift the built-in limits */
    XML_PARSE_OLDSAX = 1 << 20,     /* predefined entities through getEntity */
    XML_PARSE_IGNORE_ENC = 1 << 21, /* ignore encoding declarations */
    XML_PARSE_BIG_LINES = 1 << 22   /* line numbers above 65535 */
} xmlParserOption;

/* The state of one XML or HTML parse. Programs and the Python binding read
 * and write its fields directly. */
struct xmlParserCtxt {
    struct xmlSAXHandler *sax;   /* the context's own handler copy */
    void *userData;              /* first argument of every callback */
    xmlDoc *myDoc;               /* document under construction */
    int wellFormed;
    int replaceEntities;         /* substitute entity references */
    const xmlChar *version;
    const xmlChar *encoding;
    int standalone;              /* -1 none, -2 invalid, 0 no, 1 yes */
    int html;                    /* nonzero when the HTML parser drives it */

    xmlParserInput *input;       /* top of the input stack */
    int inputNr;
    int inputMax;
    xmlParserInput **inputTab;

    xmlNode *node;               /* top of the node stack */
    int nodeNr;
    int nodeMax;
    xmlNode **nodeTab;

    int record_info;             /* record element positions */
    xmlParserNodeInfoSeq node_seq;

    int errNo;                   /* code of the last parser error */
    int hasExternalSubset;
    int hasPErefs;
    int external;                /* reading external markup */
    int valid;
    int validate;
    xmlValidCtxt vctxt;          /* embedded validation context */

    xmlParserInputState instate;
    char *directory;             /* base directory of the document */

    const xmlChar *name;         /* top of the name stack */
    int nameNr;
    int nameMax;
    const xmlChar **nameTab;

    int checkIndex;              /* push parser: where the last scan stopped */
    int keepBlanks;
    int disableSAX;              /* no further events */
    int inSubset;                /* 0 none, 1 internal, 2 external subset */
    const xmlChar *intSubName;   /* DOCTYPE name */
    xmlChar *extSubURI;          /* external subset system identifier */
    xmlChar *extSubSystem;       /* external subset public identifier */

    int *space;                  /* top of the xml:space stack */
    int spaceNr;
    int spaceMax;
    int *spaceTab;

    int depth;                   /* entity nesting depth */
    int charset;                 /* xmlCharEncoding of the bytes read */
    int nodelen;                 /* text node being extended */
    int nodemem;
    int pedantic;
    void *_private;              /* free for the application */
    int loadsubset;              /* XML_DETECT_IDS, XML_COMPLETE_ATTRS ... */
    int linenumbers;
    void *catalogs;              /* local catalogs of the document */
    int recovery;
    int progressive;             /* push mode */
    xmlDict *dict;
    const xmlChar **atts;        /* start-tag attribute scratch */
    int maxatts;
    int docdict;                 /* set by the pull reader */

    const xmlChar *str_xml;      /* interned "xml" */
    const xmlChar *str_xmlns;    /* interned "xmlns" */
    const xmlChar *str_xml_ns;   /* interned XML namespace name */

    int sax2;                    /* the handler is namespace-aware */
    int nsNr;                    /* words used on the namespace stack */
    int nsMax;
    const xmlChar **nsTab;       /* prefix, URI pairs */
    int *attallocs;              /* per attribute: value must be freed */
    xmlStartTag *pushTab;        /* per open element start record */
    xmlHashTable *attsDefault;   /* defaulted attributes per element */
    xmlHashTable *attsSpecial;   /* non-CDATA attribute types */
    int nsWellFormed;
    int options;                 /* xmlParserOption bits */

    int dictNames;               /* names may be interned */
    int freeElemsNr;             /* recycled element nodes */
    xmlNode *freeElems;
    int freeAttrsNr;
    xmlAttr *freeAttrs;

    xmlError lastError;          /* last error raised for this context */
    xmlParserMode parseMode;
    unsigned long sizeentities;  /* bytes of external parsed entities read */

    xmlParserNodeInfo *nodeInfo; /* HTML parser position records */
    int nodeInfoNr;
    int nodeInfoMax;
    xmlParserNodeInfo *nodeInfoTab;

    int input_id;                /* number of the next input stream */
    unsigned long sizeentcopy;   /* entity bytes copied, saturating */
    int endCheckState;           /* push parser: open quote at the last scan */
    unsigned short nbErrors;     /* reports stop after 100 of each kind */
    unsigned short nbWarnings;
};

/* Returns a new input stream for a resource (URL and public identifier may
 * each be NULL), or NULL after reporting why it could not be opened. */
typedef xmlParserInput *(*xmlExternalEntityLoader)(const char *URL, const char *ID,
                                                   xmlParserCtxt *context);

OSTREL2_BEGIN_DECLS

/* ---- contexts ---------------------------------------------------------- */

/* A new context with the default SAX2 handler; NULL on allocation failure. */
OSTREL2_API xmlParserCtxt *xmlNewParserCtxt(void);
/* A new context with a copy of sax (NULL: the default SAX2 handler); data is
 * the user data handed to the callbacks (NULL: the context itself). */
OSTREL2_API xmlParserCtxt *xmlNewSAXParserCtxt(const xmlSAXHandler *sax, void *data);
/* Initialises a zero-filled, caller-allocated context; 0 or -1. */
OSTREL2_API int xmlInitParserCtxt(xmlParserCtxt *ctxt);
/* Frees the context and everything it owns except the document. */
OSTREL2_API void xmlFreeParserCtxt(xmlParserCtxt *ctxt);
/* Frees the position records, then resets the context. */
OSTREL2_API void xmlClearParserCtxt(xmlParserCtxt *ctxt);
/* Makes the context ready for another document; keeps handler, user data,
 * dictionary and options. */
OSTREL2_API void xmlCtxtReset(xmlParserCtxt *ctxt);
/* Applies xmlParserOption bits; returns the bits not handled here, -1 for
 * a NULL context. */
OSTREL2_API int xmlCtxtUseOptions(xmlParserCtxt *ctxt, int options);
/* Halts the parse from a callback: no further events, error number 111. */
OSTREL2_API void xmlStopParser(xmlParserCtxt *ctxt);

/* ---- context creators -------------------------------------------------- */

OSTREL2_API xmlParserCtxt *xmlCreateURLParserCtxt(const char *filename, int options);
OSTREL2_API xmlParserCtxt *xmlCreateFileParserCtxt(const char *filename);
/* Reads a copy of the size bytes; NULL for a NULL buffer or size below 1. */
OSTREL2_API xmlParserCtxt *xmlCreateMemoryParserCtxt(const char *buffer, int size);
OSTREL2_API xmlParserCtxt *xmlCreateDocParserCtxt(const xmlChar *cur);
/* ioclose(ioctx) is called when the input cannot be made. */
OSTREL2_API xmlParserCtxt *xmlCreateIOParserCtxt(xmlSAXHandler *sax, void *user_data,
                                                 xmlInputReadCallback ioread,
                                                 xmlInputCloseCallback ioclose,
                                                 void *ioctx, xmlCharEncoding enc);
/* A context reading the external entity URL, resolved against base. */
OSTREL2_API xmlParserCtxt *xmlCreateEntityParserCtxt(const xmlChar *URL, const xmlChar *ID,
                                                     const xmlChar *base);
/* Clears the context and makes it read buffer in place (not copied: it
 * must outlive the parse). */
OSTREL2_API void xmlSetupParserForBuffer(xmlParserCtxt *ctxt, const xmlChar *buffer,
                                         const char *filename);

/* ---- push parser ------------------------------------------------------- */

/* A context that parses what xmlParseChunk hands it; chunk (size bytes, may
 * be NULL) is its first part, filename (may be NULL) names the document.
 * NULL on failure. */
OSTREL2_API xmlParserCtxt *xmlCreatePushParserCtxt(xmlSAXHandler *sax, void *user_data,
                                                   const char *chunk, int size,
                                                   const char *filename);
/* Appends size bytes and parses every construct that is complete; terminate
 * nonzero says no more bytes come. 0 while well-formed, else the error
 * number; -1 once the parse has ended. */
OSTREL2_API int xmlParseChunk(xmlParserCtxt *ctxt, const char *chunk, int size, int terminate);
/* Makes a push context start another document with chunk as its first
 * part, decoded as encoding when one is named; 0, or 1 on failure. */
OSTREL2_API int xmlCtxtResetPush(xmlParserCtxt *ctxt, const char *chunk, int size,
                                 const char *filename, const char *encoding);

/* ---- input streams ----------------------------------------------------- */

/* A stream over buf, which it takes over (on failure buf stays the
 * caller's); enc other than XML_CHAR_ENCODING_NONE is applied to it. */
OSTREL2_API xmlParserInput *xmlNewIOInputStream(xmlParserCtxt *ctxt,
                                                xmlParserInputBuffer *input,
                                                xmlCharEncoding enc);

/* ---- external entity loader -------------------------------------------- */

/* Replaces the process-wide loader; not safe while other threads parse. */
OSTREL2_API void xmlSetExternalEntityLoader(xmlExternalEntityLoader f);
OSTREL2_API xmlExternalEntityLoader xmlGetExternalEntityLoader(void);
/* Opens a resource through the current loader; NULL after a report. */
OSTREL2_API xmlParserInput *xmlLoadExternalEntity(const char *URL, const char *ID,
                                                  xmlParserCtxt *ctxt);
/* A loader that refuses "http://" and "ftp://" resources (error 1543). */
OSTREL2_API xmlParserInput *xmlNoNetExternalEntityLoader(const char *URL, const char *ID,
                                                         xmlParserCtxt *ctxt);
/* Checks a stream that reads HTTP: refuses an error status (the stream is
 * freed, NULL), applies a served character set, follows a redirect name. */
OSTREL2_API xmlParserInput *xmlCheckHTTPInput(xmlParserCtxt *ctxt, xmlParserInput *ret);
/* The directory part of a file name (the current directory when it has
 * none), as a new string; NULL for NULL. */
OSTREL2_API char *xmlParserGetDirectory(const char *filename);

/* ---- element position records ------------------------------------------ */

OSTREL2_API void xmlInitNodeInfoSeq(xmlParserNodeInfoSeq *seq);
OSTREL2_API void xmlClearNodeInfoSeq(xmlParserNodeInfoSeq *seq);
/* Index of the node's record, or where it would be inserted. */
OSTREL2_API unsigned long xmlParserFindNodeInfoIndex(const xmlParserNodeInfoSeq *seq,
                                                     const xmlNode *node);
OSTREL2_API const xmlParserNodeInfo *xmlParserFindNodeInfo(const xmlParserCtxt *ctxt,
                                                           const xmlNode *node);
/* Inserts the record in node order, or overwrites the node's record. */
OSTREL2_API void xmlParserAddNodeInfo(xmlParserCtxt *ctxt, const xmlParserNodeInfo *info);

/* Once-only library initialisation; every entry point calls it. */
OSTREL2_API void xmlInitParser(void);
/* Undoes the initialisation; call once, when no other thread uses the library. */
OSTREL2_API void xmlCleanupParser(void);

/* grammar: the document driver and the build's feature query */
/* Parses a whole document from the context's input, driving its handler;
 * 0 when well-formed, else -1. */
OSTREL2_API int xmlParseDocument(xmlParserCtxtPtr ctxt);
/* 1 when the library was built with the numbered feature (0 to 31). */
OSTREL2_API int xmlHasFeature(int feature);
/* end grammar */

/* ---- read entry points -------------------------------------------------- */
/* Each parses one document with xmlParserOption bits and returns it, or NULL
 * when it is not well-formed (kept with XML_PARSE_RECOVER) or cannot be
 * read. URL names the document when the input has no name; encoding, when
 * given, overrides the detected one. */
OSTREL2_API xmlDocPtr xmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding,
                                 int options);
OSTREL2_API xmlDocPtr xmlReadFile(const char *filename, const char *encoding, int options);
OSTREL2_API xmlDocPtr xmlReadMemory(const char *buffer, int size, const char *URL,
                                    const char *encoding, int options);
/* The descriptor stays open. */
OSTREL2_API xmlDocPtr xmlReadFd(int fd, const char *URL, const char *encoding, int options);
OSTREL2_API xmlDocPtr xmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                void *ioctx, const char *URL, const char *encoding,
                                int options);
/* The same on a caller's context, reset first and kept: successive
 * documents share its dictionary and are independent of each other. */
OSTREL2_API xmlDocPtr xmlCtxtReadDoc(xmlParserCtxtPtr ctxt, const xmlChar *cur,
                                     const char *URL, const char *encoding, int options);
OSTREL2_API xmlDocPtr xmlCtxtReadFile(xmlParserCtxtPtr ctxt, const char *filename,
                                      const char *encoding, int options);
OSTREL2_API xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char *buffer, int size,
                                        const char *URL, const char *encoding, int options);
OSTREL2_API xmlDocPtr xmlCtxtReadFd(xmlParserCtxtPtr ctxt, int fd, const char *URL,
                                    const char *encoding, int options);
OSTREL2_API xmlDocPtr xmlCtxtReadIO(xmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                                    xmlInputCloseCallback ioclose, void *ioctx,
                                    const char *URL, const char *encoding, int options);

/* ---- older entry points ------------------------------------------------- */
/* A handler (NULL: the tree builder) and a recovery flag: the document when
 * well-formed or recovering, else NULL. data goes to the context's private
 * word. */
OSTREL2_API xmlDocPtr xmlSAXParseFileWithData(xmlSAXHandlerPtr sax, const char *filename,
                                              int recovery, void *data);
OSTREL2_API xmlDocPtr xmlSAXParseFile(xmlSAXHandlerPtr sax, const char *filename,
                                      int recovery);
OSTREL2_API xmlDocPtr xmlParseFile(const char *filename);
OSTREL2_API xmlDocPtr xmlRecoverFile(const char *filename);
OSTREL2_API xmlDocPtr xmlSAXParseMemoryWithData(xmlSAXHandlerPtr sax, const char *buffer,
                                                int size, int recovery, void *data);
OSTREL2_API xmlDocPtr xmlSAXParseMemory(xmlSAXHandlerPtr sax, const char *buffer, int size,
                                        int recovery);
OSTREL2_API xmlDocPtr xmlParseMemory(const char *buffer, int size);
OSTREL2_API xmlDocPtr xmlRecoverMemory(const char *buffer, int size);
OSTREL2_API xmlDocPtr xmlSAXParseDoc(xmlSAXHandlerPtr sax, const xmlChar *cur, int recovery);
OSTREL2_API xmlDocPtr xmlParseDoc(const xmlChar *cur);
OSTREL2_API xmlDocPtr xmlRecoverDoc(const xmlChar *cur);
/* Events only, to the caller's handler and user data: 0 when well-formed,
 * else the error number (-1 when there is none, or no context). */
OSTREL2_API int xmlSAXUserParseFile(xmlSAXHandlerPtr sax, void *user_data,
                                    const char *filename);
OSTREL2_API int xmlSAXUserParseMemory(xmlSAXHandlerPtr sax, void *user_data,
                                      const char *buffer, int size);

/* ---- fragments and DTDs on their own ---------------------------------- */
/* Parses string as element content (a balanced chunk) in the setting of doc
 * (its subsets, entities and dictionary; NULL: none), at entity depth depth,
 * through sax and user data when given. *list (when given) receives the
 * top-level nodes, with no parent, belonging to doc. 0 when well-formed,
 * else the error number; 89 for a depth above 40; -1 for a NULL string or
 * a failed set-up. The Recover form hands over the nodes
 * read before an error too (flag 1). */
OSTREL2_API int xmlParseBalancedChunkMemory(xmlDocPtr doc, xmlSAXHandlerPtr sax, void *data,
                                            int depth, const xmlChar *string,
                                            xmlNodePtr *list);
OSTREL2_API int xmlParseBalancedChunkMemoryRecover(xmlDocPtr doc, xmlSAXHandlerPtr sax,
                                                   void *data, int depth, const xmlChar *string,
                                                   xmlNodePtr *list, int flag);
/* Parses len bytes of data as content of node (an element, or the nearest
 * element or document above another kind of node), with the namespaces in
 * scope there and the xmlParserOption bits options; the node is left as it
 * was. 0 with the new nodes in *list (no parent, in node's document), else
 * an xmlParserErrors code with *list NULL: 1 bad arguments, 2 no context,
 * 32 no handler for the document's encoding. */
OSTREL2_API int xmlParseInNodeContext(xmlNodePtr node, const char *data, int len, int options,
                                      xmlNodePtr *list);
/* Reads a DTD, from a caller's buffer (consumed in every case; enc: its
 * character set, or XML_CHAR_ENCODING_NONE to detect it) or from the
 * identifiers through the handler's resolveEntity (NULL handler: the tree
 * builder). A new DTD that belongs to no document, or NULL when it cannot
 * be read or is not well-formed. */
OSTREL2_API xmlDtdPtr xmlIOParseDTD(xmlSAXHandlerPtr sax, xmlParserInputBufferPtr input,
                                    xmlCharEncoding enc);
OSTREL2_API xmlDtdPtr xmlSAXParseDTD(xmlSAXHandlerPtr sax, const xmlChar *ExternalID,
                                     const xmlChar *SystemID);
OSTREL2_API xmlDtdPtr xmlParseDTD(const xmlChar *ExternalID, const xmlChar *SystemID);

/* ---- external parsed entities ------------------------------------------ */
/* Parses the external parsed entity named by URL and ID (either may be NULL,
 * not both) as content in the setting of ctx (its document, handler and
 * tables) one entity level deeper. *list (when given) receives the top-level
 * nodes, with no parent. 0 when well-formed, else the error number; 89 past
 * 40 entity levels (100 with XML_PARSE_HUGE); -1 for a NULL context. */
OSTREL2_API int xmlParseCtxtExternalEntity(xmlParserCtxtPtr ctx, const xmlChar *URL,
                                           const xmlChar *ID, xmlNodePtr *list);
/* The same in the setting of doc alone, at entity depth depth, through sax
 * and data when given (NULL: the tree builder); 1 without doc. */
OSTREL2_API int xmlParseExternalEntity(xmlDocPtr doc, xmlSAXHandlerPtr sax, void *data,
                                       int depth, const xmlChar *URL, const xmlChar *ID,
                                       xmlNodePtr *list);
/* Parses the context's input as an external parsed entity (an optional
 * text declaration, then content): 0 when well-formed, else -1. */
OSTREL2_API int xmlParseExtParsedEnt(xmlParserCtxtPtr ctxt);
/* Reads the external parsed entity in filename into a document whose
 * children are the entity's content; NULL unless well-formed. The SAX form
 * sends the events to sax (with user data NULL) when given. */
OSTREL2_API xmlDocPtr xmlSAXParseEntity(xmlSAXHandlerPtr sax, const char *filename);
OSTREL2_API xmlDocPtr xmlParseEntity(const char *filename);

/* ---- old default setters: the calling thread's value; return the old --- */
/* Setting 0 also turns the thread's output indentation on. */
OSTREL2_API int xmlKeepBlanksDefault(int val);
OSTREL2_API int xmlLineNumbersDefault(int val);
OSTREL2_API int xmlPedanticParserDefault(int val);
OSTREL2_API int xmlSubstituteEntitiesDefault(int val);

OSTREL2_END_DECLS

#endif /* OSTREL2_PARSER_H */
