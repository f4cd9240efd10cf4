/* Debug dumps and the tree checker: a document, a DTD, a node or the
 * entities of a document printed to a standard I/O stream in an indented,
 * line-oriented form for people, and the same walk in a silent mode that
 * reports structural faults of a tree in the check domain and counts them.
 *
 * A NULL output stands for standard output in xmlDebugDumpString,
 * xmlDebugDumpNode, xmlDebugDumpNodeList, xmlDebugDumpDocumentHead,
 * xmlDebugDumpDocument, xmlDebugDumpDTD and xmlDebugCheckDocument; the other
 * dumps do nothing with a NULL output. Indentation is two spaces a level,
 * capped at 50 levels. */
#ifndef OSTREL2_DEBUG_H
#define OSTREL2_DEBUG_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/tree.h>

OSTREL2_BEGIN_DECLS

/* At most 40 bytes: blanks as one space, bytes from 0x80 as "#%X", then
 * "..." when the string is longer; "(NULL)" for NULL. */
OSTREL2_API void xmlDebugDumpString(FILE *output, const xmlChar *str);
OSTREL2_API void xmlDebugDumpAttr(FILE *output, xmlAttrPtr attr, int depth);
OSTREL2_API void xmlDebugDumpAttrList(FILE *output, xmlAttrPtr attr, int depth);
/* One node with its namespaces, attributes and content, no children. */
OSTREL2_API void xmlDebugDumpOneNode(FILE *output, xmlNodePtr node, int depth);
OSTREL2_API void xmlDebugDumpNode(FILE *output, xmlNodePtr node, int depth);
OSTREL2_API void xmlDebugDumpNodeList(FILE *output, xmlNodePtr node, int depth);
OSTREL2_API void xmlDebugDumpDocumentHead(FILE *output, xmlDocPtr doc);
OSTREL2_API void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc);
OSTREL2_API void xmlDebugDumpDTD(FILE *output, xmlDtdPtr dtd);
/* The general entities of the internal and the external subset. */
OSTREL2_API void xmlDebugDumpEntities(FILE *output, xmlDocPtr doc);
/* Walks the document as xmlDebugDumpDocument does, printing nothing, and
 * reports every fault found (domain XML_FROM_CHECK, level error); the
 * number of faults. */
OSTREL2_API int xmlDebugCheckDocument(FILE *output, xmlDocPtr doc);

OSTREL2_END_DECLS

#endif /* OSTREL2_DEBUG_H */
