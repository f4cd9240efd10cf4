/* Streaming path patterns.
 *
 * A pattern is a small path expression (names, '*', 'prefix:*', attribute
 * tests, '/', '//', '.', 'child::' and 'attribute::'), alternatives cut at
 * '|'. A compiled pattern is matched two ways: against a node of a finished
 * tree (xmlPatternMatch, walking upward from the node), or against a stream
 * of start and end events through a stream context, without any tree.
 *
 * Anchoring: a relative pattern compiled in plain mode (flags 0) matches at
 * any depth of a stream; in the other modes a stream anchors it at the
 * context (the first pushed level). Tree matching ignores the anchoring: a
 * relative pattern matches a tree node at any depth whatever the flags.
 *
 * Nothing here reports errors: a pattern that does not compile gives NULL.
 * The records are opaque. */
#ifndef OSTREL2_PATTERN_H
#define OSTREL2_PATTERN_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

typedef enum {
    XML_PATTERN_DEFAULT = 0, /* plain pattern: relative patterns match at any depth */
    XML_PATTERN_XPATH = 1,   /* XPath subset, evaluated from a context node */
    XML_PATTERN_XSSEL = 2,   /* XML Schema identity-constraint selector */
    XML_PATTERN_XSFIELD = 4  /* XML Schema identity-constraint field */
} xmlPatternFlags;

OSTREL2_BEGIN_DECLS

/* Compiles pattern. dict (may be NULL) interns the names; a reference is
 * taken. namespaces is NULL or an array of (URI, prefix) pairs ended by a
 * NULL URI; the prefix "xml" is always bound. NULL on a syntax error, an
 * unbound prefix, an empty text or a memory failure. */
OSTREL2_API xmlPatternPtr xmlPatterncompile(const xmlChar *pattern, xmlDictPtr dict,
                                            int flags, const xmlChar **namespaces);
/* Both free the whole chain of alternatives. */
OSTREL2_API void xmlFreePattern(xmlPatternPtr comp);
OSTREL2_API void xmlFreePatternList(xmlPatternPtr comp);

/* 1 if some alternative matches node, 0 if none, -1 on an error (NULL
 * argument, a pattern the tree matcher cannot apply, memory). */
OSTREL2_API int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node);

/* 1 if every alternative has a stream form, 0 if not, -1 for NULL. */
OSTREL2_API int xmlPatternStreamable(xmlPatternPtr comp);
/* The deepest level a stream match needs, -2 when unbounded ('//'), -1 for
 * NULL or an unstreamable pattern. */
OSTREL2_API int xmlPatternMaxDepth(xmlPatternPtr comp);
/* The smallest stream step count of the alternatives, -1 for NULL or an
 * unstreamable pattern. */
OSTREL2_API int xmlPatternMinDepth(xmlPatternPtr comp);
/* 1 if an alternative starts at the document root, 0 if none, -1 for NULL
 * or an unstreamable pattern. */
OSTREL2_API int xmlPatternFromRoot(xmlPatternPtr comp);

/* A new stream context over every alternative, or NULL. */
OSTREL2_API xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr comp);
OSTREL2_API void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream);

/* An element starts: 1 if an alternative matched, 0 if none, -1 on an
 * error. A push of (NULL, NULL) stands for the document node and resets the
 * context. Every push is followed by exactly one xmlStreamPop. */
OSTREL2_API int xmlStreamPush(xmlStreamCtxtPtr stream, const xmlChar *name,
                              const xmlChar *ns);
/* An attribute of the current element; popped like an element. */
OSTREL2_API int xmlStreamPushAttr(xmlStreamCtxtPtr stream, const xmlChar *name,
                                  const xmlChar *ns);
/* A node of any type (an xmlElementType value). */
OSTREL2_API int xmlStreamPushNode(xmlStreamCtxtPtr stream, const xmlChar *name,
                                  const xmlChar *ns, int nodeType);
/* The last pushed node ends: 0, or -1 for NULL. */
OSTREL2_API int xmlStreamPop(xmlStreamCtxtPtr stream);
/* 1 if the caller must also push text, comments and other nodes, 0 if not,
 * -1 for NULL. */
OSTREL2_API int xmlStreamWantsAnyNode(xmlStreamCtxtPtr stream);

OSTREL2_END_DECLS

#endif /* OSTREL2_PATTERN_H */
