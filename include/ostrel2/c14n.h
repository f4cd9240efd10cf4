/* Canonical XML output.
 *
 * Writes a document, or the subset of it that a visibility test selects, in
 * canonical form: Canonical XML 1.0, Exclusive Canonical XML 1.0 or
 * Canonical XML 1.1, with or without comments. The output is always UTF-8:
 * no XML declaration, no DTD, empty elements as start and end tag pairs,
 * sorted attributes, namespace declarations only where needed, fixed
 * escaping and fixed line feeds around comments and processing
 * instructions outside the document element.
 *
 * Every failure gives -1 and is reported in the canonicalization domain;
 * whatever was written before it stays in the caller's output buffer. */
#ifndef OSTREL2_C14N_H
#define OSTREL2_C14N_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

typedef enum {
    XML_C14N_1_0 = 0,           /* Canonical XML 1.0 */
    XML_C14N_EXCLUSIVE_1_0 = 1, /* Exclusive Canonical XML 1.0 */
    XML_C14N_1_1 = 2            /* Canonical XML 1.1 */
} xmlC14NMode;

/* Non-zero when node belongs to the output. Asked about elements, text,
 * CDATA, comments and PIs (parent: the node's parent), attributes (parent:
 * the owner element) and namespace declarations (node: the xmlNs record,
 * parent: the element being written). */
typedef int (*xmlC14NIsVisibleCallback)(void *user_data, xmlNodePtr node, xmlNodePtr parent);

OSTREL2_BEGIN_DECLS

/* Canonicalizes the children of doc into buf, which must have no encoder,
 * and flushes it. is_visible_callback NULL makes every node visible.
 * inclusive_ns_prefixes (exclusive mode only; NULL-terminated, "#default"
 * or "" for the default namespace) are the prefixes treated inclusively.
 * Success is a result >= 0: the byte count of the final flush (0 for a
 * memory buffer); -1 on any failure. */
OSTREL2_API int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback,
                               void *user_data, int mode, xmlChar **inclusive_ns_prefixes,
                               int with_comments, xmlOutputBufferPtr buf);

/* xmlC14NExecute restricted to the nodes of nodes (NULL: the whole
 * document); a namespace declaration is in the set when the set holds the
 * namespace node of that prefix on the element being written. */
OSTREL2_API int xmlC14NDocSaveTo(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                                 xmlChar **inclusive_ns_prefixes, int with_comments,
                                 xmlOutputBufferPtr buf);

/* Canonicalizes into memory: *doc_txt_ptr receives a NUL-terminated copy
 * (freed with xmlFree) and the result is its length in bytes; -1 on
 * failure, *doc_txt_ptr then NULL. */
OSTREL2_API int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                                     xmlChar **inclusive_ns_prefixes, int with_comments,
                                     xmlChar **doc_txt_ptr);

/* Canonicalizes into the file filename; a negative compression takes the
 * global default. The bytes written, or -1. */
OSTREL2_API int xmlC14NDocSave(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                               xmlChar **inclusive_ns_prefixes, int with_comments,
                               const char *filename, int compression);

OSTREL2_END_DECLS

#endif /* OSTREL2_C14N_H */
