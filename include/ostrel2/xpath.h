/* XPath values, node sets, evaluation contexts, conversions and document
 * order. */
#ifndef OSTREL2_XPATH_H
#define OSTREL2_XPATH_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/error.h>
#include <ostrel2/tree.h>

OSTREL2_BEGIN_DECLS

/* Error numbers of xmlXPathErr; the reported code is 1200 + the number. */
typedef enum {
    XPATH_EXPRESSION_OK = 0,
    XPATH_NUMBER_ERROR,
    XPATH_UNFINISHED_LITERAL_ERROR,
    XPATH_START_LITERAL_ERROR,
    XPATH_VARIABLE_REF_ERROR,
    XPATH_UNDEF_VARIABLE_ERROR,
    XPATH_INVALID_PREDICATE_ERROR,
    XPATH_EXPR_ERROR,
    XPATH_UNCLOSED_ERROR,
    XPATH_UNKNOWN_FUNC_ERROR,
    XPATH_INVALID_OPERAND,
    XPATH_INVALID_TYPE,
    XPATH_INVALID_ARITY,
    XPATH_INVALID_CTXT_SIZE,
    XPATH_INVALID_CTXT_POSITION,
    XPATH_MEMORY_ERROR,
    XPTR_SYNTAX_ERROR,
    XPTR_RESOURCE_ERROR,
    XPTR_SUB_RESOURCE_ERROR,
    XPATH_UNDEF_PREFIX_ERROR,
    XPATH_ENCODING_ERROR,
    XPATH_INVALID_CHAR_ERROR,
    XPATH_INVALID_CTXT,
    XPATH_STACK_ERROR,
    XPATH_FORBID_VARIABLE_ERROR,
    XPATH_OP_LIMIT_EXCEEDED,
    XPATH_RECURSION_LIMIT_EXCEEDED,
    XPATH_UNKNOWN_ERROR
} xmlXPathError;

/* A counted, growable array of nodes. Namespace members are private copies
 * owned by the set (see xmlXPathNodeSetFreeNs). */
struct xmlNodeSet {
    int count;          /* members in use */
    int capacity;       /* slots allocated */
    xmlNodePtr *nodes;  /* NULL while capacity is 0 */
};

typedef enum {
    XPATH_UNDEFINED = 0,
    XPATH_NODESET = 1,
    XPATH_BOOLEAN = 2,
    XPATH_NUMBER = 3,
    XPATH_STRING = 4,
    XPATH_USERS = 8,
    XPATH_XSLT_TREE = 9
} xmlXPathObjectType;

/* One XPath value. On a node set or value tree, a non-zero boolValue means
 * the object owns the nodes of its set. */
struct xmlXPathObject {
    int type;               /* xmlXPathObjectType */
    xmlNodeSetPtr nodeSet;
    int boolValue;
    double numberValue;
    xmlChar *stringValue;
    void *payload;          /* user data; the root of a value tree */
    int reserved1;
    void *reserved2;
    int reserved3;
};

typedef void (*xmlXPathFunction)(xmlXPathParserContextPtr ctxt, int nargs);
typedef xmlXPathObjectPtr (*xmlXPathVariableLookupFunc)(void *data, const xmlChar *name,
                                                       const xmlChar *nsURI);
typedef xmlXPathFunction (*xmlXPathFuncLookupFunc)(void *data, const xmlChar *name,
                                                   const xmlChar *nsURI);

/* Compile flags of xmlXPathContext. */
#define XML_XPATH_CHECKNS (1 << 0)
#define XML_XPATH_NOVAR (1 << 1)

/* The state an evaluation runs against. Reserved words are zero. */
struct xmlXPathContext {
    xmlDocPtr doc;
    xmlNodePtr node;
    int reserved1;
    int reserved2;
    xmlHashTablePtr variables;
    int reserved3;
    int reserved4;
    void *reserved5;
    int reserved6;
    int reserved7;
    xmlHashTablePtr functions;
    int reserved8;
    int reserved9;
    void *reserved10;
    xmlNsPtr *namespaceList;
    int namespaceCount;
    void *callerData;
    int contextSize;
    int contextPosition;
    int reserved11;
    void *reserved12;
    void *reserved13;
    xmlHashTablePtr registeredNamespaces;
    xmlXPathVariableLookupFunc variableLookup;
    void *variableLookupData;
    void *reserved14;
    const xmlChar *function;
    const xmlChar *functionURI;
    xmlXPathFuncLookupFunc functionLookup;
    void *functionLookupData;
    xmlNsPtr *axisNamespaces;
    int axisNamespaceCount;
    void *errorData;
    xmlStructuredErrorFunc structuredError;
    xmlError recordedError;
    xmlNodePtr errorNode;
    xmlDictPtr dictionary;
    int compileFlags;
    xmlXPathObjectCachePtr objectCache;
    unsigned int operationLimit;
    unsigned int operationCount;
    int recursionDepth;
};

/* One parse or evaluation: the cursor, the first error and the value
 * stack. */
struct xmlXPathParserContext {
    const xmlChar *cursor;
    const xmlChar *start;
    int errorCode;
    xmlXPathContextPtr context;
    xmlXPathObjectPtr top;
    int valueCount;
    int valueCapacity;
    xmlXPathObjectPtr *valueStack;
    xmlXPathCompExprPtr compiled;
    int reserved1;
    xmlNodePtr skippedAncestor;
    int stackFrame;
};

/* Not-a-number and the two infinities, set when the library initialises. */
OSTREL2_VAR double xmlXPathNAN;
OSTREL2_VAR double xmlXPathPINF;
OSTREL2_VAR double xmlXPathNINF;

OSTREL2_API void xmlXPathInit(void);
OSTREL2_API void xmlInitXPathInternal(void);
OSTREL2_API int xmlXPathIsNaN(double val);
OSTREL2_API int xmlXPathIsInf(double val);

/* Objects. */
OSTREL2_API xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr val);
OSTREL2_API xmlXPathObjectPtr xmlXPathNewValueTree(xmlNodePtr val);
OSTREL2_API xmlXPathObjectPtr xmlXPathNewNodeSetList(xmlNodeSetPtr val);
OSTREL2_API xmlXPathObjectPtr xmlXPathWrapNodeSet(xmlNodeSetPtr val);
OSTREL2_API xmlXPathObjectPtr xmlXPathNewFloat(double val);
OSTREL2_API xmlXPathObjectPtr xmlXPathNewBoolean(int val);
OSTREL2_API xmlXPathObjectPtr xmlXPathNewString(const xmlChar *val);
OSTREL2_API xmlXPathObjectPtr xmlXPathNewCString(const char *val);
OSTREL2_API xmlXPathObjectPtr xmlXPathWrapString(xmlChar *val);
OSTREL2_API xmlXPathObjectPtr xmlXPathWrapCString(char *val);
OSTREL2_API xmlXPathObjectPtr xmlXPathWrapExternal(void *val);
OSTREL2_API xmlXPathObjectPtr xmlXPathObjectCopy(xmlXPathObjectPtr val);
OSTREL2_API void xmlXPathFreeObject(xmlXPathObjectPtr obj);
OSTREL2_API void xmlXPathFreeNodeSetList(xmlXPathObjectPtr obj);

/* Node-set basics. */
OSTREL2_API xmlNodeSetPtr xmlXPathNodeSetCreate(xmlNodePtr val);
OSTREL2_API void xmlXPathFreeNodeSet(xmlNodeSetPtr set);
OSTREL2_API int xmlXPathNodeSetContains(xmlNodeSetPtr set, xmlNodePtr val);
OSTREL2_API void xmlXPathNodeSetSort(xmlNodeSetPtr set);

/* Casts (value in, value out; strings belong to the caller). */
OSTREL2_API xmlChar *xmlXPathCastBooleanToString(int val);
OSTREL2_API xmlChar *xmlXPathCastNumberToString(double val);
OSTREL2_API xmlChar *xmlXPathCastNodeToString(xmlNodePtr node);
OSTREL2_API xmlChar *xmlXPathCastNodeSetToString(xmlNodeSetPtr ns);
OSTREL2_API xmlChar *xmlXPathCastToString(xmlXPathObjectPtr val);
OSTREL2_API double xmlXPathCastBooleanToNumber(int val);
OSTREL2_API double xmlXPathCastStringToNumber(const xmlChar *val);
OSTREL2_API double xmlXPathCastNodeToNumber(xmlNodePtr node);
OSTREL2_API double xmlXPathCastNodeSetToNumber(xmlNodeSetPtr ns);
OSTREL2_API double xmlXPathCastToNumber(xmlXPathObjectPtr val);
OSTREL2_API int xmlXPathCastNumberToBoolean(double val);
OSTREL2_API int xmlXPathCastStringToBoolean(const xmlChar *val);
OSTREL2_API int xmlXPathCastNodeSetToBoolean(xmlNodeSetPtr ns);
OSTREL2_API int xmlXPathCastToBoolean(xmlXPathObjectPtr val);
/* Converts (object in, consumed; object out). */
OSTREL2_API xmlXPathObjectPtr xmlXPathConvertBoolean(xmlXPathObjectPtr val);
OSTREL2_API xmlXPathObjectPtr xmlXPathConvertNumber(xmlXPathObjectPtr val);
OSTREL2_API xmlXPathObjectPtr xmlXPathConvertString(xmlXPathObjectPtr val);

/* Contexts. */
OSTREL2_API xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc);
OSTREL2_API void xmlXPathFreeContext(xmlXPathContextPtr ctxt);
OSTREL2_API int xmlXPathSetContextNode(xmlNodePtr node, xmlXPathContextPtr ctx);
OSTREL2_API int xmlXPathContextSetCache(xmlXPathContextPtr ctxt, int active, int value,
                                        int options);

/* Compiled expressions. Compiling gives NULL after a reported error; a
 * simple location path may come back as a streaming pattern. */
OSTREL2_API xmlXPathCompExprPtr xmlXPathCtxtCompile(xmlXPathContextPtr ctxt, const xmlChar *str);
OSTREL2_API xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str);
OSTREL2_API void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp);

/* Evaluation. The result belongs to the caller (xmlXPathFreeObject); NULL
 * after an error. A compiled expression is written while it is evaluated
 * (resolved functions are cached in it, union branches reordered), so one
 * compiled expression is evaluated by one thread at a time. */
OSTREL2_API xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctx);
OSTREL2_API xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt);
OSTREL2_API xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp,
                                                   xmlXPathContextPtr ctx);
/* 1 or 0, -1 after an error. */
OSTREL2_API int xmlXPathCompiledEvalToBoolean(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt);
/* Evaluates str with node as the context node (of the context's document). */
OSTREL2_API xmlXPathObjectPtr xmlXPathNodeEval(xmlNodePtr node, const xmlChar *str,
                                               xmlXPathContextPtr ctx);
/* The truth of res as a predicate: a number is compared with the context
 * position. */
OSTREL2_API int xmlXPathEvalPredicate(xmlXPathContextPtr ctxt, xmlXPathObjectPtr res);

/* Document order. */
OSTREL2_API int xmlXPathCmpNodes(xmlNodePtr node1, xmlNodePtr node2);
OSTREL2_API long xmlXPathOrderDocElems(xmlDocPtr doc);

OSTREL2_END_DECLS

#endif /* OSTREL2_XPATH_H */
