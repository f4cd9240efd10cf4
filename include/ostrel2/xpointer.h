/* XPointer: fragment identifiers resolved over a document with the XPath
 * engine. A pointer is a bare name (the element with that ID), a child
 * sequence such as /1/2/3, or scheme parts such as
 * xmlns(p=urn:x) xpointer(//p:a) element(/1/2); only node sets come out
 * (no points or ranges). */
#ifndef OSTREL2_XPOINTER_H
#define OSTREL2_XPOINTER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/xpath.h>

OSTREL2_BEGIN_DECLS

/* An ordinary XPath context for doc; here and origin are ignored. */
OSTREL2_API xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here,
                                                 xmlNodePtr origin);
/* Evaluates the pointer str over ctx: a node set the caller frees with
 * xmlXPathFreeObject, or NULL on error or when no scheme part selects a
 * node. The evaluation changes ctx: xmlns() parts register their prefixes
 * on it, and xpointer() and xpath1() parts leave its context node on the
 * document with size and position 1. */
OSTREL2_API xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctx);

OSTREL2_END_DECLS

#endif /* OSTREL2_XPOINTER_H */
