// Library-private parts of the XPath family: the compiled-expression and
// step records, the object cache, the cached constructors, the memory
// reporter, the operation limit and the sort comparator.
#ifndef OSTREL2_XPATH_XPATH_INTERNAL_H
#define OSTREL2_XPATH_XPATH_INTERNAL_H

#include <ostrel2/xpath.h>
#include <ostrel2/xpathinternals.h>

// One step of a compiled expression; the steps form a tree through the
// child indexes.
struct xmlXPathStep {
    int op;
    int child1;
    int child2;
    int operand;
    int operand2;
    int operand3;
    void *data;
    void *data2;
    xmlXPathFunction cachedFunction;
    const xmlChar *cachedURI;
};

struct xmlXPathCompExpr {
    int stepCount;
    int stepCapacity;
    xmlXPathStep *stepArray;
    int lastStep;
    xmlChar *expression;
    xmlDictPtr dictionary;
    xmlPatternPtr streamForm;
};

// Recycled objects of one context, last in first out per list.
struct xmlXPathObjectCache {
    xmlPointerListPtr nodeSetObjects;
    xmlPointerListPtr stringObjects;
    xmlPointerListPtr booleanObjects;
    xmlPointerListPtr numberObjects;
    xmlPointerListPtr miscObjects;
    int maxNodeSets;
    int maxStrings;
    int maxBooleans;
    int maxNumbers;
    int maxMisc;
};

namespace ostrel2::xpath {

// Opcodes of the steps.
enum Op : int {
    kOpEnd = 0,
    kOpAnd = 1,
    kOpOr = 2,
    kOpEqual = 3,
    kOpCmp = 4,
    kOpPlus = 5,
    kOpMult = 6,
    kOpUnion = 7,
    kOpRoot = 8,
    kOpNode = 9,
    kOpCollect = 10,
    kOpValue = 11,
    kOpVariable = 12,
    kOpFunction = 13,
    kOpArg = 14,
    kOpPredicate = 15,
    kOpFilter = 16,
    kOpSort = 17,
};

// Axes of COLLECT steps (operand).
enum Axis : int {
    kAxisAncestor = 1,
    kAxisAncestorOrSelf = 2,
    kAxisAttribute = 3,
    kAxisChild = 4,
    kAxisDescendant = 5,
    kAxisDescendantOrSelf = 6,
    kAxisFollowing = 7,
    kAxisFollowingSibling = 8,
    kAxisNamespace = 9,
    kAxisParent = 10,
    kAxisPreceding = 11,
    kAxisPrecedingSibling = 12,
    kAxisSelf = 13,
};

// Node tests of COLLECT steps (operand2); the node type is operand3.
enum NodeTest : int {
    kTestNone = 0,
    kTestType = 1,
    kTestPI = 2,
    kTestAll = 3,
    kTestNs = 4,
    kTestName = 5,
};

// Depth units one nesting level of the grammar costs, and the limit.
inline constexpr int kDepthUnit = 10;
inline constexpr int kDepthLimit = 5000;
// The step array stops doubling once it holds this many steps.
inline constexpr int kMaxSteps = 1000000;
// Bytes a name may hold on the fast path.
inline constexpr int kMaxNameLength = 50000;
// The node kind of XPath namespace nodes.
inline constexpr int kNamespaceKind = 18;

// Reports an allocation failure; extra names what failed.
void memoryError(xmlXPathContextPtr ctxt, const char *extra);
// 0 and units consumed, or -1 after error 25.
int checkOperationLimit(xmlXPathParserContextPtr ctxt, unsigned long units);

xmlXPathCompExprPtr compExprCreate();

void pointerListFree(xmlPointerListPtr list);

void freeValueTreeSet(xmlNodeSetPtr set);
xmlNodeSetPtr nodeSetMergeMoving(xmlNodeSetPtr set1, xmlNodeSetPtr set2);
xmlNodeSetPtr nodeSetMergeMovingAll(xmlNodeSetPtr set1, xmlNodeSetPtr set2);
void nodeSetTruncate(xmlNodeSetPtr set, int pos, int hasNamespaces);
void nodeSetKeepOnlyLast(xmlNodeSetPtr set);

xmlXPathObjectPtr cachedNodeSet(xmlXPathContextPtr ctxt, xmlNodePtr node);
xmlXPathObjectPtr cachedWrapNodeSet(xmlXPathContextPtr ctxt, xmlNodeSetPtr set);
xmlXPathObjectPtr cachedString(xmlXPathContextPtr ctxt, const xmlChar *s);
xmlXPathObjectPtr cachedWrapString(xmlXPathContextPtr ctxt, xmlChar *s);
xmlXPathObjectPtr cachedBoolean(xmlXPathContextPtr ctxt, int b);
xmlXPathObjectPtr cachedFloat(xmlXPathContextPtr ctxt, double x);
xmlXPathObjectPtr cachedCopy(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj);
void recycleObject(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj);
void freeObjectCache(xmlXPathObjectCachePtr cache);

xmlXPathObjectPtr cachedConvertString(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj);
xmlXPathObjectPtr cachedConvertNumber(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj);
xmlXPathObjectPtr cachedConvertBoolean(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj);

// Document order with the extended rules of the sort.
int cmpNodesForSort(xmlNodePtr node1, xmlNodePtr node2);

// ---- Compiler (xpath_compile.cpp, xpath_names.cpp, xpath_stream_form.cpp)

// Adds a step; the new index, or -1 after error 15 (the caller then frees
// the strings it passed). With a dictionary the names are interned and the
// copies freed.
int addStep(xmlXPathParserContextPtr pctxt, int child1, int child2, int op, int operand,
            int operand2, int operand3, void *data, void *data2);
// The cursor is on a digit, or on "." followed by a digit: adds the number
// literal as a VALUE step (error 1 for "." without digits).
void compileNumber(xmlXPathParserContextPtr pctxt);
// The UTF-8 character at the cursor and its length in *length; 0 after
// error 20 (malformed) or 21 (not an XML character).
int decodeChar(xmlXPathParserContextPtr pctxt, int *length);
// The QName at the cursor: the local part (NULL when none) and the prefix
// in *prefix (NULL when none).
xmlChar *parseQName(xmlXPathParserContextPtr pctxt, xmlChar **prefix);
// The end of the name (":" allowed) that starts at the cursor, which does
// not move; the cursor itself when no name starts there.
const xmlChar *scanNameAhead(xmlXPathParserContextPtr pctxt);
// The streaming form of str, or NULL when it does not qualify.
xmlXPathCompExprPtr compileStreamForm(xmlXPathContextPtr ctxt, const xmlChar *str);

// ---- Axes (xpath_axes.cpp) --------------------------------------------------

// The child axis restricted to elements.
xmlNodePtr nextElementChild(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
// The preceding axis that keeps the next ancestor to skip in the parser
// context instead of testing ancestry.
xmlNodePtr nextPrecedingTracked(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);

// Prints the report of a path the library leaves unimplemented.
void unimplemented(int line);

// Compiles the parser context's expression from its start into its
// compiled expression (sorting on, error 7 for trailing input, the rewrite
// pass); the context's depth word is restored.
void compileForEvaluation(xmlXPathParserContextPtr pctxt);

// ---- Comparisons (xpath_compare.cpp) ------------------------------------------

// The first two bytes of the string value of node, as byte0 + 256 * byte1.
unsigned stringValueHash(xmlNodePtr node);
// The same hash of a string.
unsigned stringHash(const xmlChar *s);

// ---- Functions (xpath_functions.cpp) ------------------------------------------

void qualifiedNameFunction(xmlXPathParserContextPtr ctxt, int nargs);
void escapeUriFunction(xmlXPathParserContextPtr ctxt, int nargs);
// The elements of doc whose IDs are listed (blank-separated) in ids; a new
// set, NULL for a NULL string or after a failure.
xmlNodeSetPtr idLookup(xmlDocPtr doc, const xmlChar *ids);

// ---- Evaluation (xpath_eval.cpp, xpath_step.cpp, xpath_stream_eval.cpp) ------

// The main walker: evaluates step index op, leaving its value on the
// stack; the number of nodes visited.
int compOpEval(xmlXPathParserContextPtr pctxt, int op);
// Walkers that need only the first or the last node in document order;
// *node holds the best node found so far.
int compOpEvalFirst(xmlXPathParserContextPtr pctxt, int op, xmlNodePtr *node);
int compOpEvalLast(xmlXPathParserContextPtr pctxt, int op, xmlNodePtr *node);
// The boolean walker: 1 or 0, -1 after an error. In predicate mode a
// number is compared with the context position.
int compOpEvalBoolean(xmlXPathParserContextPtr pctxt, int op, bool isPredicate);
// Runs the parser context's compiled expression: 0 (object form, result
// pushed) or 1 / 0 (boolean form), -1 after an error.
int runEval(xmlXPathParserContextPtr pctxt, bool toBool);
// Runs a streaming pattern from the root or the context node: 1 (boolean
// true), 0 (done; *result holds the node set in object mode), -1 (failed).
int streamEval(xmlXPathParserContextPtr pctxt, xmlPatternPtr pattern, xmlXPathObjectPtr *result,
               bool toBool);
// Location steps: pops the input node set, pushes the result; the number of
// candidates visited.
int collectStep(xmlXPathParserContextPtr pctxt, xmlXPathStep *op, xmlNodePtr *first,
                xmlNodePtr *last, bool toBool);
// Filters set in place by the predicate expression at step index filterOp,
// keeping the matches numbered minPos to maxPos.
void filterNodeSet(xmlXPathParserContextPtr pctxt, xmlNodeSetPtr set, int filterOp, int minPos,
                   int maxPos, bool hasNsNodes);
// Applies the chain of PREDICATE steps ending at op to set in place; only
// the last one uses the position range.
void compOpEvalPredicate(xmlXPathParserContextPtr pctxt, xmlXPathStep *op, xmlNodeSetPtr set,
                         int minPos, int maxPos, bool hasNsNodes);
// The truth of res as a predicate of the context ctxt.
int predicateResult(xmlXPathContextPtr ctxt, xmlXPathObjectPtr res);

}  // namespace ostrel2::xpath

#endif  // OSTREL2_XPATH_XPATH_INTERNAL_H
