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

// Opcode of the VALUE step (a literal object in data).
inline constexpr int kOpValue = 11;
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

// Prints the report of a path the library leaves unimplemented.
void unimplemented(int line);

}  // namespace ostrel2::xpath

#endif  // OSTREL2_XPATH_XPATH_INTERNAL_H
