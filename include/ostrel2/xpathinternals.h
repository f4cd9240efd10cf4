/* XPath internals for extension writers: parser contexts and the value
 * stack, error reports, the registries of functions, variables and
 * namespaces, node-set operations and set algebra, the pointer list and the
 * document-order sorts. */
#ifndef OSTREL2_XPATHINTERNALS_H
#define OSTREL2_XPATHINTERNALS_H

#include <stddef.h>
#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/xpath.h>

OSTREL2_BEGIN_DECLS

/* A growable array of pointers. */
struct xmlPointerList {
    void **items;
    int count;
    int capacity;
};

OSTREL2_API xmlPointerListPtr xmlPointerListCreate(void);
OSTREL2_API int xmlPointerListAddSize(xmlPointerListPtr list, void *item, int initialSize);

/* Errors: only the first error of a parser context is recorded and
 * reported. */
OSTREL2_API void xmlXPathErr(xmlXPathParserContextPtr ctxt, int error);
OSTREL2_API void xmlXPatherror(xmlXPathParserContextPtr ctxt, const char *file, int line,
                               int no);

/* Parser contexts and the value stack. */
OSTREL2_API xmlXPathParserContextPtr xmlXPathNewParserContext(const xmlChar *str,
                                                              xmlXPathContextPtr ctxt);
OSTREL2_API void xmlXPathFreeParserContext(xmlXPathParserContextPtr ctxt);
OSTREL2_API int valuePush(xmlXPathParserContextPtr ctxt, xmlXPathObjectPtr value);
OSTREL2_API xmlXPathObjectPtr valuePop(xmlXPathParserContextPtr ctxt);
OSTREL2_API int xmlXPathPopBoolean(xmlXPathParserContextPtr ctxt);
OSTREL2_API double xmlXPathPopNumber(xmlXPathParserContextPtr ctxt);
OSTREL2_API xmlChar *xmlXPathPopString(xmlXPathParserContextPtr ctxt);
OSTREL2_API xmlNodeSetPtr xmlXPathPopNodeSet(xmlXPathParserContextPtr ctxt);
OSTREL2_API void *xmlXPathPopExternal(xmlXPathParserContextPtr ctxt);

/* Registries. */
OSTREL2_API int xmlXPathRegisterFunc(xmlXPathContextPtr ctxt, const xmlChar *name,
                                     xmlXPathFunction f);
OSTREL2_API int xmlXPathRegisterFuncNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                       const xmlChar *nsURI, xmlXPathFunction f);
OSTREL2_API void xmlXPathRegisterFuncLookup(xmlXPathContextPtr ctxt, xmlXPathFuncLookupFunc f,
                                            void *funcCtxt);
OSTREL2_API xmlXPathFunction xmlXPathFunctionLookup(xmlXPathContextPtr ctxt,
                                                    const xmlChar *name);
OSTREL2_API xmlXPathFunction xmlXPathFunctionLookupNS(xmlXPathContextPtr ctxt,
                                                      const xmlChar *name,
                                                      const xmlChar *nsURI);
OSTREL2_API void xmlXPathRegisteredFuncsCleanup(xmlXPathContextPtr ctxt);
OSTREL2_API int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name,
                                         xmlXPathObjectPtr value);
OSTREL2_API int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                           const xmlChar *nsURI, xmlXPathObjectPtr value);
OSTREL2_API void xmlXPathRegisterVariableLookup(xmlXPathContextPtr ctxt,
                                                xmlXPathVariableLookupFunc f, void *data);
OSTREL2_API xmlXPathObjectPtr xmlXPathVariableLookup(xmlXPathContextPtr ctxt,
                                                     const xmlChar *name);
OSTREL2_API xmlXPathObjectPtr xmlXPathVariableLookupNS(xmlXPathContextPtr ctxt,
                                                       const xmlChar *name,
                                                       const xmlChar *nsURI);
OSTREL2_API void xmlXPathRegisteredVariablesCleanup(xmlXPathContextPtr ctxt);
OSTREL2_API int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix,
                                   const xmlChar *nsURI);
OSTREL2_API const xmlChar *xmlXPathNsLookup(xmlXPathContextPtr ctxt, const xmlChar *prefix);
OSTREL2_API void xmlXPathRegisteredNsCleanup(xmlXPathContextPtr ctxt);
/* Registers the core function library on the context. */
OSTREL2_API void xmlXPathRegisterAllFunctions(xmlXPathContextPtr ctxt);

/* Node-set operations. Namespace nodes are stored as private copies that
 * the set owns. */
OSTREL2_API xmlNodePtr xmlXPathNamespaceNodeCopy(xmlNodePtr owner, xmlNsPtr ns);
OSTREL2_API void xmlXPathNodeSetFreeNs(xmlNsPtr ns);
OSTREL2_API int xmlXPathNodeSetAdd(xmlNodeSetPtr cur, xmlNodePtr val);
OSTREL2_API int xmlXPathNodeSetAddUnique(xmlNodeSetPtr cur, xmlNodePtr val);
OSTREL2_API int xmlXPathNodeSetAddNs(xmlNodeSetPtr cur, xmlNodePtr node, xmlNsPtr ns);
OSTREL2_API void xmlXPathNodeSetDel(xmlNodeSetPtr cur, xmlNodePtr val);
OSTREL2_API void xmlXPathNodeSetRemove(xmlNodeSetPtr cur, int val);
/* Adds the members of val2 missing from val1 (a new set when val1 is NULL);
 * NULL after a failure, val1 then freed. */
OSTREL2_API xmlNodeSetPtr xmlXPathNodeSetMerge(xmlNodeSetPtr val1, xmlNodeSetPtr val2);

/* Set algebra. The functions marked "may return an argument" hand back one
 * of their arguments instead of a new set in the cases given; a caller
 * frees the result only when it differs from the arguments. */
/* May return nodes1 (when nodes2 is empty). */
OSTREL2_API xmlNodeSetPtr xmlXPathDifference(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
OSTREL2_API xmlNodeSetPtr xmlXPathIntersection(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
OSTREL2_API int xmlXPathHasSameNodes(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
/* May return nodes (when it is empty). */
OSTREL2_API xmlNodeSetPtr xmlXPathDistinctSorted(xmlNodeSetPtr nodes);
OSTREL2_API xmlNodeSetPtr xmlXPathDistinct(xmlNodeSetPtr nodes);
/* May return nodes (when node is NULL). */
OSTREL2_API xmlNodeSetPtr xmlXPathNodeLeadingSorted(xmlNodeSetPtr nodes, xmlNodePtr node);
OSTREL2_API xmlNodeSetPtr xmlXPathNodeLeading(xmlNodeSetPtr nodes, xmlNodePtr node);
/* May return nodes1 (when nodes2 has fewer than two members). */
OSTREL2_API xmlNodeSetPtr xmlXPathLeadingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
/* May return nodes1 (when nodes2 is empty, or has one member). */
OSTREL2_API xmlNodeSetPtr xmlXPathLeading(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
/* May return nodes (when node is NULL). */
OSTREL2_API xmlNodeSetPtr xmlXPathNodeTrailingSorted(xmlNodeSetPtr nodes, xmlNodePtr node);
OSTREL2_API xmlNodeSetPtr xmlXPathNodeTrailing(xmlNodeSetPtr nodes, xmlNodePtr node);
/* May return nodes1 (when nodes2 is empty). */
OSTREL2_API xmlNodeSetPtr xmlXPathTrailingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
OSTREL2_API xmlNodeSetPtr xmlXPathTrailing(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);

/* Name scanners: a new string with the name at the cursor (which moves past
 * it), NULL when none starts there. xmlXPathParseName takes ":" too. */
OSTREL2_API xmlChar *xmlXPathParseNCName(xmlXPathParserContextPtr ctxt);
OSTREL2_API xmlChar *xmlXPathParseName(xmlXPathParserContextPtr ctxt);
/* 1 for "node", "text", "comment" and "processing-instruction". */
OSTREL2_API int xmlXPathIsNodeType(const xmlChar *name);

/* Axis iterators: called with NULL, the first node of the axis from the
 * context node; called with the node returned last, the next; NULL at the
 * end. */
OSTREL2_API xmlNodePtr xmlXPathNextSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextChild(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextDescendant(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextDescendantOrSelf(xmlXPathParserContextPtr ctxt,
                                                    xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextParent(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextAncestor(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextAncestorOrSelf(xmlXPathParserContextPtr ctxt,
                                                  xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextFollowingSibling(xmlXPathParserContextPtr ctxt,
                                                    xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextPrecedingSibling(xmlXPathParserContextPtr ctxt,
                                                    xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextFollowing(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextPreceding(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
OSTREL2_API xmlNodePtr xmlXPathNextAttribute(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
/* Namespace nodes: the static xml declaration first, then the declarations
 * in scope, kept in the context until the walk ends. */
OSTREL2_API xmlNodePtr xmlXPathNextNamespace(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);

/* Evaluation of a parser context's expression; the result stays on its
 * stack. */
OSTREL2_API void xmlXPathEvalExpr(xmlXPathParserContextPtr ctxt);
/* Pushes a node set holding the context's document. */
OSTREL2_API void xmlXPathRoot(xmlXPathParserContextPtr ctxt);
OSTREL2_API int xmlXPathEvaluatePredicateResult(xmlXPathParserContextPtr ctxt,
                                                xmlXPathObjectPtr res);

/* Operators on the value stack: comparisons pop two values and answer 1 or
 * 0; arithmetic leaves its result on top. */
OSTREL2_API int xmlXPathEqualValues(xmlXPathParserContextPtr ctxt);
OSTREL2_API int xmlXPathNotEqualValues(xmlXPathParserContextPtr ctxt);
OSTREL2_API int xmlXPathCompareValues(xmlXPathParserContextPtr ctxt, int inf, int strict);
OSTREL2_API void xmlXPathValueFlipSign(xmlXPathParserContextPtr ctxt);
OSTREL2_API void xmlXPathAddValues(xmlXPathParserContextPtr ctxt);
OSTREL2_API void xmlXPathSubValues(xmlXPathParserContextPtr ctxt);
OSTREL2_API void xmlXPathMultValues(xmlXPathParserContextPtr ctxt);
OSTREL2_API void xmlXPathDivValues(xmlXPathParserContextPtr ctxt);
OSTREL2_API void xmlXPathModValues(xmlXPathParserContextPtr ctxt);

/* The core function library: each pops nargs arguments and pushes one
 * result. */
OSTREL2_API void xmlXPathLastFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathPositionFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathCountFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathIdFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathLocalNameFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathNamespaceURIFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathStringFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathStringLengthFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathConcatFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathContainsFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathStartsWithFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathSubstringFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathSubstringBeforeFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathSubstringAfterFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathNormalizeFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathTranslateFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathNotFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathTrueFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathFalseFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathLangFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathNumberFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathSumFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathFloorFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathCeilingFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathRoundFunction(xmlXPathParserContextPtr ctxt, int nargs);
OSTREL2_API void xmlXPathBooleanFunction(xmlXPathParserContextPtr ctxt, int nargs);

/* The string-to-number scanner of XPath. */
OSTREL2_API double xmlXPathStringEvalNumber(const xmlChar *str);

/* Debug dumps to a standard I/O stream (nothing for a NULL output): an
 * object with its node set or value tree, and a compiled expression as its
 * step tree. Two spaces of indentation a level, at most 25 levels. */
OSTREL2_API void xmlXPathDebugDumpObject(FILE *output, xmlXPathObjectPtr cur, int depth);
OSTREL2_API void xmlXPathDebugDumpCompExpr(FILE *output, xmlXPathCompExprPtr comp, int depth);

/* Stable sorts of node pointers into document order. */
OSTREL2_API void ostrel_domnode_tim_sort(xmlNodePtr *dst, size_t size);
OSTREL2_API void ostrel_domnode_binary_insertion_sort(xmlNodePtr *dst, size_t size);

OSTREL2_END_DECLS

#endif /* OSTREL2_XPATHINTERNALS_H */
