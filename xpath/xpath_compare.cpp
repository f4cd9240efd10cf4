// The XPath operators on the value stack: equality and relational
// comparisons with the existential rules of node sets, the two-byte
// string-value hash that spares most content fetches, and arithmetic.
#include <cmath>
#include <cstring>
#include <limits>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2::xpath;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Result trees hold their nodes in nodeSet as well, so the comparisons treat them like node sets.
bool isSet(const xmlXPathObject *o) {
    return o->type == XPATH_NODESET || o->type == XPATH_XSLT_TREE;
}

bool emptySet(const xmlNodeSet *s) { return s == nullptr || s->count <= 0; }

// Packs the first two bytes, the first one lowest: "ab" gives 97 + 98 * 256 = 25185, and "a" gives
// 97 because its terminator adds 0. Different hashes prove different strings; equal ones prove
// nothing, as "abc" and "abd" share theirs.
unsigned hashBytes(const xmlChar *s) {
    if (s == nullptr || s[0] == 0) return 0;
    return s[0] + (static_cast<unsigned>(s[1]) << 8);
}

// The hash from the full content: used where the cheap walk cannot see all
// of the value (entity references).
unsigned hashOfContent(xmlNodePtr node) {
    xmlChar *content = xmlNodeGetContent(node);
    unsigned h = hashBytes(content);
    xmlFree(content);
    return h;
}

// Gives back obj to the context's cache.
void giveBack(xmlXPathParserContextPtr pctxt, xmlXPathObjectPtr obj) {
    recycleObject(pctxt->context, obj);
}

// Converts obj to a number through the number function on the stack; false
// after an error (obj is consumed either way).
bool numberThroughStack(xmlXPathParserContextPtr pctxt, xmlXPathObjectPtr obj, double *out) {
    // From here the object belongs to the stack, which is why the callers never give it back
    // themselves, not even after a failure.
    if (valuePush(pctxt, obj) < 0) return false;
    xmlXPathNumberFunction(pctxt, 1);
    if (pctxt->errorCode != 0) return false;
    xmlXPathObjectPtr res = valuePop(pctxt);
    if (res == nullptr) return false;
    if (res->type != XPATH_NUMBER) {
        giveBack(pctxt, res);
        xmlXPathErr(pctxt, XPATH_INVALID_TYPE);
        return false;
    }
    *out = res->numberValue;
    // The number has to be read before this call, because recycling wipes or frees the record.
    giveBack(pctxt, res);
    return true;
}

// Equality of two values of which neither is a node set; both given back.
int equalCommon(xmlXPathParserContextPtr pctxt, xmlXPathObjectPtr arg1, xmlXPathObjectPtr arg2) {
    int ret = 0;
    if (arg1->type == XPATH_USERS || arg2->type == XPATH_USERS) {
        unimplemented(__LINE__);
        giveBack(pctxt, arg1);
        giveBack(pctxt, arg2);
        return 0;
    }
    // Ordering the pair by type halves the cases below. They rely on boolean sorting before number
    // and number before string. Swapping is harmless because equality is symmetric.
    if (arg1->type > arg2->type) {
        xmlXPathObjectPtr t = arg1;
        arg1 = arg2;
        arg2 = t;
    }
    // Now arg1->type <= arg2->type.
    switch (arg1->type) {
    case XPATH_BOOLEAN:
        switch (arg2->type) {
        case XPATH_BOOLEAN: ret = (arg1->boolValue != 0) == (arg2->boolValue != 0); break;
        case XPATH_NUMBER:
            ret = (arg1->boolValue != 0) == (xmlXPathCastNumberToBoolean(arg2->numberValue) != 0);
            break;
        case XPATH_STRING:
            // A string counts as true when it is not empty, whatever it says, so the string
            // "false" equals true.
            ret = (arg1->boolValue != 0) ==
                  (arg2->stringValue != nullptr && arg2->stringValue[0] != 0);
            break;
        default: break;
        }
        break;
    case XPATH_NUMBER:
        if (arg2->type == XPATH_NUMBER) {
            ret = arg1->numberValue == arg2->numberValue;
        } else if (arg2->type == XPATH_STRING) {
            // The value is saved before arg1 is given back. Both operands are consumed by the end
            // of this branch, so it returns directly; reaching the shared release below would
            // release them twice.
            double value1 = arg1->numberValue;
            double value2 = 0;
            giveBack(pctxt, arg1);
            if (!numberThroughStack(pctxt, arg2, &value2)) return 0;
            return value1 == value2;
        }
        break;
    case XPATH_STRING:
        if (arg2->type == XPATH_STRING) ret = xmlStrEqual(arg1->stringValue, arg2->stringValue);
        break;
    default: break;
    }
    giveBack(pctxt, arg1);
    giveBack(pctxt, arg2);
    return ret;
}

// One matching node is enough for either operator, so != is not the negation of =. With nodes "a"
// and "b" against "a", both yield 1; with an empty set, both yield 0.
int nodeSetEqualsString(xmlXPathObjectPtr arg, const xmlChar *str, bool neq) {
    xmlNodeSetPtr ns = arg->nodeSet;
    if (str == nullptr || emptySet(ns)) return 0;
    unsigned hash = stringHash(str);
    for (int i = 0; i < ns->count; i++) {
        // A different hash settles that the values differ without fetching the content: that is
        // success for != and a miss for =.
        if (stringValueHash(ns->nodes[i]) != hash) {
            if (neq) return 1;
            continue;
        }
        // Equal hashes only say that the first two bytes agree, so the full value has to be
        // compared.
        xmlChar *value = xmlNodeGetContent(ns->nodes[i]);
        if (value == nullptr) {
            // A node without content is treated as the empty string.
            if (str[0] == 0) {
                if (!neq) return 1;
            } else if (neq) {
                return 1;
            }
            continue;
        }
        bool equal = xmlStrEqual(value, str) != 0;
        xmlFree(value);
        if (equal != neq) return 1;
    }
    return 0;
}

// Converts the content of each node to a number on the value stack and stops at the first that
// satisfies the operator. The set itself stays with the caller, and pctxt->errorCode tells a
// failure from a plain 0.
int nodeSetEqualsNumber(xmlXPathParserContextPtr pctxt, xmlXPathObjectPtr arg, double f,
                        bool neq) {
    xmlNodeSetPtr ns = arg->nodeSet;
    if (emptySet(ns)) return 0;
    bool sawNaN = false;
    for (int i = 0; i < ns->count; i++) {
        xmlChar *content = xmlNodeGetContent(ns->nodes[i]);
        // The wrapped object takes over content, so it is not freed here. A null content becomes
        // the empty string, which converts to NaN.
        xmlXPathObjectPtr s = content != nullptr ? cachedWrapString(pctxt->context, content)
                                                 : cachedString(pctxt->context, reinterpret_cast<const xmlChar *>(""));
        if (s == nullptr) {
            pctxt->errorCode = XPATH_MEMORY_ERROR;
            return 0;
        }
        double v = 0;
        if (!numberThroughStack(pctxt, s, &v)) return 0;
        // NaN equals nothing, so such a node can only satisfy !=. It is noted and answered after
        // the loop: a single node "x" against 3 gives 1 for != and 0 for =.
        if (std::isnan(v)) {
            sawNaN = true;
            continue;
        }
        if (!neq && v == f) return 1;
        if (neq && v != f) return 1;
    }
    return neq && sawNaN ? 1 : 0;
}

// Looks for one pair of nodes, one from each set, that satisfies the operator. Hashes are compared
// first and contents are fetched only when the hashes agree. Both objects remain with the caller.
int nodeSetsEqual(xmlXPathObjectPtr arg1, xmlXPathObjectPtr arg2, bool neq) {
    xmlNodeSetPtr ns1 = arg1->nodeSet;
    xmlNodeSetPtr ns2 = arg2->nodeSet;
    if (emptySet(ns1) || emptySet(ns2)) return 0;
    // A node present in both sets has the same value on both sides, which settles = without
    // reading content. It is no evidence for !=, so that case skips the scan.
    if (!neq) {
        for (int i = 0; i < ns1->count; i++)
            for (int j = 0; j < ns2->count; j++)
                if (ns1->nodes[i] == ns2->nodes[j]) return 1;
    }
    size_t n1 = static_cast<size_t>(ns1->count);
    size_t n2 = static_cast<size_t>(ns2->count);
    auto *values1 = static_cast<xmlChar **>(xmlMalloc(n1 * sizeof(xmlChar *)));
    auto *hashes1 = static_cast<unsigned *>(xmlMalloc(n1 * sizeof(unsigned)));
    auto *values2 = static_cast<xmlChar **>(xmlMalloc(n2 * sizeof(xmlChar *)));
    auto *hashes2 = static_cast<unsigned *>(xmlMalloc(n2 * sizeof(unsigned)));
    int ret = 0;
    if (values1 == nullptr || hashes1 == nullptr || values2 == nullptr || hashes2 == nullptr) {
        memoryError(nullptr, "comparing nodesets\n");
        xmlFree(values1);
        xmlFree(hashes1);
        xmlFree(values2);
        xmlFree(hashes2);
        return 0;
    }
    // Null marks a value that has not been fetched yet, and the cleanup passes every slot to
    // xmlFree, so the arrays must start out zeroed.
    std::memset(values1, 0, n1 * sizeof(xmlChar *));
    std::memset(values2, 0, n2 * sizeof(xmlChar *));
    for (size_t i = 0; i < n1 && ret == 0; i++) {
        hashes1[i] = stringValueHash(ns1->nodes[i]);
        for (size_t j = 0; j < n2; j++) {
            // The second set is hashed during the first outer pass. If that pass breaks off early,
            // ret is 1 and the outer loop ends too, so later passes only ever see a complete
            // hashes2.
            if (i == 0) hashes2[j] = stringValueHash(ns2->nodes[j]);
            if (hashes1[i] != hashes2[j]) {
                if (neq) {
                    ret = 1;
                    break;
                }
                continue;
            }
            // Fetched contents are kept, so a node that agrees in hash with several others is not
            // read again for each pair.
            if (values1[i] == nullptr) values1[i] = xmlNodeGetContent(ns1->nodes[i]);
            if (values2[j] == nullptr) values2[j] = xmlNodeGetContent(ns2->nodes[j]);
            bool equal = xmlStrEqual(values1[i], values2[j]) != 0;
            if (equal != neq) {
                ret = 1;
                break;
            }
        }
    }
    for (size_t i = 0; i < n1; i++) xmlFree(values1[i]);
    for (size_t j = 0; j < n2; j++) xmlFree(values2[j]);
    xmlFree(values1);
    xmlFree(hashes1);
    xmlFree(values2);
    xmlFree(hashes2);
    return ret;
}

// The right operand is on top of the stack, so it is popped first. Both operands are consumed on
// every path after the pops.
int equalOrNot(xmlXPathParserContextPtr pctxt, bool neq) {
    if (pctxt == nullptr || pctxt->context == nullptr) return 0;
    xmlXPathObjectPtr arg2 = valuePop(pctxt);
    xmlXPathObjectPtr arg1 = valuePop(pctxt);
    if (arg1 == nullptr || arg2 == nullptr) {
        giveBack(pctxt, arg1 != nullptr ? arg1 : arg2);
        xmlXPathErr(pctxt, XPATH_INVALID_OPERAND);
        return 0;
    }
    // Both stack slots held the same record, so it must be released only once; giving it back
    // twice would park it twice.
    if (arg1 == arg2) {
        if (neq) {
            giveBack(pctxt, arg1);
            return 0;
        }
        xmlXPathFreeObject(arg1);
        return 1;
    }
    // Without a set there is only one pair to test, so != is simply the negation. equalCommon has
    // consumed both operands, hence the direct return.
    if (!isSet(arg1) && !isSet(arg2)) {
        int r = equalCommon(pctxt, arg1, arg2);
        return neq ? !r : r;
    }
    // Puts the set in arg1, so the switch only has to look at the type of arg2. The order does not
    // matter for = and !=.
    if (!isSet(arg1)) {
        xmlXPathObjectPtr t = arg1;
        arg1 = arg2;
        arg2 = t;
    }
    int ret = 0;
    switch (arg2->type) {
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: ret = nodeSetsEqual(arg1, arg2, neq); break;
    case XPATH_BOOLEAN: {
        // Against a boolean the whole set counts as one value, true when it has nodes. An empty
        // set therefore equals false, and comparing with neq turns the answer round for !=.
        bool nonEmpty = !emptySet(arg1->nodeSet);
        ret = (nonEmpty == (arg2->boolValue != 0)) != neq;
        break;
    }
    case XPATH_NUMBER: ret = nodeSetEqualsNumber(pctxt, arg1, arg2->numberValue, neq); break;
    case XPATH_STRING: ret = nodeSetEqualsString(arg1, arg2->stringValue, neq); break;
    case XPATH_USERS: unimplemented(__LINE__); break;
    default: break;
    }
    giveBack(pctxt, arg1);
    giveBack(pctxt, arg2);
    return ret;
}

// Both operands node sets: freed (not recycled) at the end.
int nodeSetsCompare(bool inf, bool strict, xmlXPathObjectPtr arg1, xmlXPathObjectPtr arg2) {
    // Numeric comparison of all pairs until one holds. inf selects the less-than side and strict
    // excludes equality.
    int ret = 0;
    if (!isSet(arg1) || !isSet(arg2) || emptySet(arg1->nodeSet) || emptySet(arg2->nodeSet)) {
        xmlXPathFreeObject(arg1);
        xmlXPathFreeObject(arg2);
        return 0;
    }
    xmlNodeSetPtr ns1 = arg1->nodeSet;
    xmlNodeSetPtr ns2 = arg2->nodeSet;
    auto *values2 = static_cast<double *>(xmlMalloc(static_cast<size_t>(ns2->count) * sizeof(double)));
    if (values2 == nullptr) {
        memoryError(nullptr, "comparing nodesets\n");
        xmlXPathFreeObject(arg1);
        xmlXPathFreeObject(arg2);
        return 0;
    }
    bool initialised = false;
    for (int i = 0; i < ns1->count && ret == 0; i++) {
        double v1 = xmlXPathCastNodeToNumber(ns1->nodes[i]);
        // NaN satisfies none of the four operators, so the whole row can be skipped. initialised
        // stays false then, and the next usable row fills values2.
        if (std::isnan(v1)) continue;
        for (int j = 0; j < ns2->count; j++) {
            // The second set is converted during the first row that runs. An early break there
            // also ends the outer loop, so no later row reads an unfilled slot.
            if (!initialised) values2[j] = xmlXPathCastNodeToNumber(ns2->nodes[j]);
            double v2 = values2[j];
            if (std::isnan(v2)) continue;
            if (inf && strict) ret = v1 < v2;
            else if (inf && !strict) ret = v1 <= v2;
            else if (!inf && strict) ret = v1 > v2;
            else ret = v1 >= v2;
            if (ret) break;
        }
        initialised = true;
    }
    xmlFree(values2);
    xmlXPathFreeObject(arg1);
    xmlXPathFreeObject(arg2);
    return ret;
}

// arg is the set and the left operand, val the other value; both are consumed. Reduces the
// comparison to simple values that go back through xmlXPathCompareValues.
int compareNodeSetValue(xmlXPathParserContextPtr pctxt, bool inf, bool strict,
                        xmlXPathObjectPtr arg, xmlXPathObjectPtr val) {
    switch (val->type) {
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: return nodeSetsCompare(inf, strict, arg, val);
    case XPATH_BOOLEAN:
        // The set is first turned into a boolean on the stack and val is pushed on top of it,
        // which keeps the set on the left when xmlXPathCompareValues pops the two.
        if (valuePush(pctxt, arg) < 0) {
            giveBack(pctxt, val);
            return 0;
        }
        xmlXPathBooleanFunction(pctxt, 1);
        if (valuePush(pctxt, val) < 0) return 0;
        return xmlXPathCompareValues(pctxt, inf, strict);
    case XPATH_NUMBER:
    case XPATH_STRING: {
        int ret = 0;
        xmlNodeSetPtr ns = arg->nodeSet;
        if (!emptySet(ns)) {
            for (int i = 0; i < ns->count; i++) {
                xmlChar *content = xmlNodeGetContent(ns->nodes[i]);
                xmlXPathObjectPtr s = content != nullptr
                                          ? cachedWrapString(pctxt->context, content)
                                          : cachedString(pctxt->context, reinterpret_cast<const xmlChar *>(""));
                if (valuePush(pctxt, s) < 0) break;
                if (val->type == XPATH_NUMBER) {
                    xmlXPathNumberFunction(pctxt, 1);
                    if (pctxt->errorCode != 0) break;
                }
                // xmlXPathCompareValues consumes both of its operands, while val is needed again
                // for the next node, so each round gets its own copy.
                if (valuePush(pctxt, cachedCopy(pctxt->context, val)) < 0) break;
                ret = xmlXPathCompareValues(pctxt, inf, strict);
                // One node that satisfies the operator decides the result; an error also ends the
                // loop.
                if (ret || pctxt->errorCode != 0) break;
            }
        }
        giveBack(pctxt, arg);
        giveBack(pctxt, val);
        return ret;
    }
    default:
        xmlGenericError(xmlGenericErrorContext,
                        "xmlXPathCompareNodeSetValue: Can't compare node set "
                        "and object of type %d\n",
                        val->type);
        giveBack(pctxt, arg);
        giveBack(pctxt, val);
        xmlXPathErr(pctxt, XPATH_INVALID_TYPE);
        return 0;
    }
}

// Pops the right operand of an arithmetic operator as a number and makes
// the new top a number; false after an error.
bool arithmeticOperands(xmlXPathParserContextPtr pctxt, double *right) {
    // The left operand stays on the stack, and the caller writes the result into it. For 7 - 2
    // this pops 2 into right, leaves 7 on top, and the caller turns that into 5.
    if (pctxt == nullptr || pctxt->context == nullptr) return false;
    xmlXPathObjectPtr arg = valuePop(pctxt);
    if (arg == nullptr) {
        xmlXPathErr(pctxt, XPATH_INVALID_OPERAND);
        return false;
    }
    *right = arg->type == XPATH_NUMBER ? arg->numberValue : xmlXPathCastToNumber(arg);
    giveBack(pctxt, arg);
    if (pctxt->top == nullptr) {
        xmlXPathErr(pctxt, XPATH_INVALID_TYPE);
        return false;
    }
    if (pctxt->top->type != XPATH_NUMBER) {
        // Converts the left operand in place: the function takes the top value and leaves its
        // number there.
        xmlXPathNumberFunction(pctxt, 1);
        if (pctxt->errorCode != 0) return false;
        if (pctxt->top == nullptr || pctxt->top->type != XPATH_NUMBER) {
            xmlXPathErr(pctxt, XPATH_INVALID_TYPE);
            return false;
        }
    }
    return true;
}

}  // namespace

namespace ostrel2::xpath {

// Shares hashBytes with the node hash below, so a string can be compared with a node's value by
// hash.
unsigned stringHash(const xmlChar *s) { return hashBytes(s); }

// The comparisons take different hashes as proof of different values, so a change here must keep
// the result equal to hashBytes of the node's full string value. The walk usually stops after the
// first two bytes of text.
unsigned stringValueHash(xmlNodePtr node) {
    if (node == nullptr) return 0;
    switch (node->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
        // A document is represented by its root element, or by its first child when there is no
        // root element; an empty document hashes to 0.
        xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node));
        if (root == nullptr) root = node->children;
        return root != nullptr ? stringValueHash(root) : 0;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE: return hashBytes(node->content);
    // A namespace node is really an xmlNs structure, so its value has to be read from href after a
    // cast, not from content.
    case kNamespaceKind: return hashBytes(reinterpret_cast<xmlNsPtr>(node)->href);
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: break;
    default: return 0;
    }
    unsigned ret = 0;
    bool haveFirst = false;
    // Walks the subtree in document order without recursion, gathering the first two bytes of
    // text, which may lie in different nodes.
    xmlNodePtr tmp = node->children;
    while (tmp != nullptr && tmp != node) {
        if (tmp->type == XML_TEXT_NODE || tmp->type == XML_CDATA_SECTION_NODE) {
            const xmlChar *s = tmp->content;
            if (s != nullptr && s[0] != 0) {
                // The second byte comes from a later piece of text: "a" followed by "bc" gives 97
                // + 98 * 256, the same as for "abc" in one node.
                if (haveFirst) return ret + (static_cast<unsigned>(s[0]) << 8);
                // A piece of a single byte supplies only the low half of the hash, so the walk
                // goes on to find the next byte.
                if (s[1] == 0) {
                    ret = s[0];
                    haveFirst = true;
                } else {
                    return hashBytes(s);
                }
            }
        } else if (tmp->type == XML_ENTITY_REF_NODE) {
            // The value continues inside the entity: take it whole.
            return hashOfContent(node);
        }
        // Only elements and attributes are entered. Comments and processing instructions inside
        // the subtree add nothing to the value.
        if (tmp->children != nullptr && tmp->type == XML_ELEMENT_NODE) {
            tmp = tmp->children;
            continue;
        }
        if (tmp->type == XML_ATTRIBUTE_NODE && tmp->children != nullptr) {
            tmp = tmp->children;
            continue;
        }
        while (tmp != node && tmp != nullptr && tmp->next == nullptr) tmp = tmp->parent;
        // Climbing back to the starting node means the subtree is finished; its own siblings are
        // not part of the value and must not be visited.
        if (tmp == nullptr || tmp == node) break;
        tmp = tmp->next;
    }
    // Reached when the value has one byte or none: ret is then that byte or 0, as hashBytes would
    // give.
    return ret;
}

}  // namespace ostrel2::xpath

extern "C" {

int xmlXPathEqualValues(xmlXPathParserContextPtr ctxt) { return equalOrNot(ctxt, false); }

int xmlXPathNotEqualValues(xmlXPathParserContextPtr ctxt) { return equalOrNot(ctxt, true); }

// inf with strict is <, inf alone <=, strict alone > and neither >=. Both operands are popped and
// consumed. A return of 0 can also mean an error, so callers that need to know look at errorCode.
int xmlXPathCompareValues(xmlXPathParserContextPtr ctxt, int inf, int strict) {
    if (ctxt == nullptr || ctxt->context == nullptr) return 0;
    xmlXPathObjectPtr arg2 = valuePop(ctxt);
    xmlXPathObjectPtr arg1 = valuePop(ctxt);
    if (arg1 == nullptr || arg2 == nullptr) {
        giveBack(ctxt, arg1 != nullptr ? arg1 : arg2);
        xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
        return 0;
    }
    // The paths below release each operand separately, so a record that was on the stack twice
    // needs a second, independent one.
    if (arg1 == arg2) {
        // One object pushed twice: compared with itself.
        arg2 = cachedCopy(ctxt->context, arg1);
        if (arg2 == nullptr) {
            giveBack(ctxt, arg1);
            ctxt->errorCode = XPATH_MEMORY_ERROR;
            return 0;
        }
    }
    if (isSet(arg1) || isSet(arg2)) {
        if (isSet(arg1) && isSet(arg2)) return nodeSetsCompare(inf != 0, strict != 0, arg1, arg2);
        if (isSet(arg1)) return compareNodeSetValue(ctxt, inf != 0, strict != 0, arg1, arg2);
        // The set moves to the left, so the direction has to turn round: 3 < set becomes set > 3.
        // Strictness does not change.
        return compareNodeSetValue(ctxt, inf == 0, strict != 0, arg2, arg1);
    }
    double v1 = 0;
    double v2 = 0;
    if (arg1->type == XPATH_NUMBER) {
        // Read before the record is given back, since recycling clears numberValue.
        v1 = arg1->numberValue;
        giveBack(ctxt, arg1);
    } else if (!numberThroughStack(ctxt, arg1, &v1)) {
        // The failed conversion has already consumed arg1, so only arg2 is left to release.
        giveBack(ctxt, arg2);
        return 0;
    }
    if (arg2->type == XPATH_NUMBER) {
        v2 = arg2->numberValue;
        giveBack(ctxt, arg2);
    } else if (!numberThroughStack(ctxt, arg2, &v2)) {
        return 0;
    }
    // With NaN on either side, all four operators are false.
    if (std::isnan(v1) || std::isnan(v2)) return 0;
    if (inf && strict) return v1 < v2;
    if (inf && !strict) return v1 <= v2;
    if (!inf && strict) return v1 > v2;
    return v1 >= v2;
}

// Negates the top of the stack in place, after converting it to a number if needed, so the stack
// depth does not change.
void xmlXPathValueFlipSign(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr || ctxt->context == nullptr) return;
    if (ctxt->top == nullptr) {
        xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
        return;
    }
    if (ctxt->top->type != XPATH_NUMBER) {
        xmlXPathNumberFunction(ctxt, 1);
        if (ctxt->errorCode != 0) return;
        // The conversion is not taken on trust: the top must exist and be a number before its
        // numberValue is used.
        if (ctxt->top == nullptr || ctxt->top->type != XPATH_NUMBER) {
            xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
            return;
        }
    }
    ctxt->top->numberValue = -ctxt->top->numberValue;
}

void xmlXPathAddValues(xmlXPathParserContextPtr ctxt) {
    double v;
    if (arithmeticOperands(ctxt, &v)) ctxt->top->numberValue += v;
}

void xmlXPathSubValues(xmlXPathParserContextPtr ctxt) {
    double v;
    // The right operand was on top, so this computes left minus right; reversing the roles would
    // change the sign.
    if (arithmeticOperands(ctxt, &v)) ctxt->top->numberValue -= v;
}

void xmlXPathMultValues(xmlXPathParserContextPtr ctxt) {
    double v;
    if (arithmeticOperands(ctxt, &v)) ctxt->top->numberValue *= v;
}

void xmlXPathDivValues(xmlXPathParserContextPtr ctxt) {
    double v;
    // Division by zero is not an error but follows floating-point rules: 1 div 0 gives infinity
    // and 0 div 0 gives NaN.
    if (arithmeticOperands(ctxt, &v)) ctxt->top->numberValue /= v;
}

void xmlXPathModValues(xmlXPathParserContextPtr ctxt) {
    double v;
    if (!arithmeticOperands(ctxt, &v)) return;
    // A reference, so the assignment below writes the result straight into the value on the stack.
    double &top = ctxt->top->numberValue;
    // fmod gives the remainder the sign of the left operand: -5 mod 2 is -1 and 5 mod -2 is 1. A
    // zero divisor is answered with NaN before fmod is called.
    top = v == 0 ? kNaN : std::fmod(top, v);
}

}  // extern "C"
