/* XInclude processing: include elements of the 2003 namespace (and of the
 * older 2001 one) replaced by the XML documents, XPointer selections or
 * texts they name.
 *
 * By default an include element becomes an XInclude start node
 * (XML_XINCLUDE_START) followed by the included nodes and an XInclude end
 * node; XML_PARSE_NOXINCNODE inserts the nodes alone. Included top-level
 * elements get an xml:base unless XML_PARSE_NOBASEFIX is set.
 *
 * Results: the number of inclusions handled, or -1 when any error was
 * reported during the run, even when a fallback replaced the include
 * element whose load failed: the replacement stays in the tree, the
 * result still says an error was met. */
#ifndef OSTREL2_XINCLUDE_H
#define OSTREL2_XINCLUDE_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* The two namespaces and the names of the elements and attributes. */
#define XINCLUDE_NS (const xmlChar *)"http://www.w3.org/2003/XInclude"
#define XINCLUDE_OLD_NS (const xmlChar *)"http://www.w3.org/2001/XInclude"
#define XINCLUDE_NODE (const xmlChar *)"include"
#define XINCLUDE_FALLBACK (const xmlChar *)"fallback"
#define XINCLUDE_HREF (const xmlChar *)"href"
#define XINCLUDE_PARSE (const xmlChar *)"parse"
#define XINCLUDE_PARSE_XML (const xmlChar *)"xml"
#define XINCLUDE_PARSE_TEXT (const xmlChar *)"text"
#define XINCLUDE_PARSE_ENCODING (const xmlChar *)"encoding"
#define XINCLUDE_PARSE_XPOINTER (const xmlChar *)"xpointer"

OSTREL2_BEGIN_DECLS

/* Whole documents: the root element's subtree; -1 for a NULL document or
 * one without root element. flags are xmlParserOption bits, also used to
 * parse the included documents; data is the private word of the parser
 * contexts made for them. */
OSTREL2_API int xmlXIncludeProcess(xmlDocPtr doc);
OSTREL2_API int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags);
OSTREL2_API int xmlXIncludeProcessFlagsData(xmlDocPtr doc, int flags, void *data);
/* A subtree; -1 for NULL, a namespace node or a node without document.
 * The ...Tree and ...TreeFlags forms resolve against the subtree's base. */
OSTREL2_API int xmlXIncludeProcessTreeFlagsData(xmlNodePtr tree, int flags, void *data);
OSTREL2_API int xmlXIncludeProcessTreeFlags(xmlNodePtr tree, int flags);
OSTREL2_API int xmlXIncludeProcessTree(xmlNodePtr tree);

/* A context kept over several calls (the pull reader's): its caches of
 * loaded documents and texts, its depth and its error state last as long
 * as it does. */
OSTREL2_API xmlXIncludeCtxtPtr xmlXIncludeNewContext(xmlDocPtr doc);
OSTREL2_API void xmlXIncludeFreeContext(xmlXIncludeCtxtPtr ctxt);
/* 0, or -1 for a NULL context. */
OSTREL2_API int xmlXIncludeSetFlags(xmlXIncludeCtxtPtr ctxt, int flags);
/* Streaming mode: items are dropped after each call and XPointers into
 * the context's own document are refused. 0, or -1 for NULL. */
OSTREL2_API int xmlXIncludeSetStreamingMode(xmlXIncludeCtxtPtr ctxt, int mode);
/* Processes node's subtree with the context: the inclusions handled by
 * this call, or -1 for bad arguments or once the context has met an
 * error. */
OSTREL2_API int xmlXIncludeProcessNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node);

OSTREL2_END_DECLS

#endif /* OSTREL2_XINCLUDE_H */
