// The evaluator: the main walker over the step tree, the walkers that need
// only the first node, the last node or a boolean, the run and the public
// entry points.
#include <cstdio>
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/init_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2::xpath;

// Slots allocated up front for a run's value stack. runEval and compiledEvalInternal both record
// this number in valueCapacity, so the size and that field must stay in step.
constexpr int kInitialStack = 10;

// Steps refer to each other by index into this array, with -1 for no child, so callers must rule
// out a negative index first.
xmlXPathStep *stepAt(xmlXPathParserContextPtr p, int i) { return &p->compiled->stepArray[i]; }

// The common entry of every walker: false when an error is set or a limit
// is reached; on true the depth word has been raised by one.
bool enterStep(xmlXPathParserContextPtr p) {
    if (p->errorCode != 0) return false;
    xmlXPathContextPtr xctxt = p->context;
    // A limit of 0 means unlimited. Otherwise each step entered costs one operation.
    if (xctxt->operationLimit != 0 && checkOperationLimit(p, 1) < 0) return false;
    if (xctxt->recursionDepth >= kDepthLimit) {
        xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
        return false;
    }
    xctxt->recursionDepth++;
    return true;
}

// Call this only after enterStep returned true; an unmatched call would let the recursion go
// deeper than kDepthLimit.
void leaveStep(xmlXPathParserContextPtr p) { p->context->recursionDepth--; }

bool isNodeSetTop(xmlXPathParserContextPtr p) {
    return p->top != nullptr && p->top->type == XPATH_NODESET;
}

// Pops both operands of a union (second on top) and merges them into the
// first, which is pushed; false after an error (both given back).
void unionOperands(xmlXPathParserContextPtr p) {
    xmlXPathContextPtr xctxt = p->context;
    // The second operand was pushed last and so comes off first.
    xmlXPathObjectPtr arg2 = valuePop(p);
    xmlXPathObjectPtr arg1 = valuePop(p);
    if (arg1 == nullptr || arg2 == nullptr || arg1->type != XPATH_NODESET ||
        arg2->type != XPATH_NODESET || (arg2->boolValue != 0 && arg2->payload != nullptr)) {
        // The second operand's nodes would stay in the result after it is
        // given back, so one that owns its nodes is refused.
        recycleObject(xctxt, arg1);
        recycleObject(xctxt, arg2);
        xmlXPathErr(p, XPATH_INVALID_TYPE);
        return;
    }
    // Both sets are charged by their node count before the merge, so a limit can stop a large
    // union before the work is done.
    if (xctxt->operationLimit != 0) {
        if ((arg1->nodeSet != nullptr &&
             checkOperationLimit(p, static_cast<unsigned long>(arg1->nodeSet->count)) < 0) ||
            (arg2->nodeSet != nullptr &&
             checkOperationLimit(p, static_cast<unsigned long>(arg2->nodeSet->count)) < 0)) {
            recycleObject(xctxt, arg1);
            recycleObject(xctxt, arg2);
            return;
        }
    }
    // An empty second set is skipped, unless the first operand has no set at all; the merge then
    // has to provide one. The result is not sorted here; that is left to a SORT step.
    if (arg1->nodeSet == nullptr || (arg2->nodeSet != nullptr && arg2->nodeSet->count != 0)) {
        arg1->nodeSet = xmlXPathNodeSetMerge(arg1->nodeSet, arg2->nodeSet);
        if (arg1->nodeSet == nullptr) p->errorCode = XPATH_MEMORY_ERROR;
    }
    valuePush(p, arg1);
    recycleObject(xctxt, arg2);
}

void sortTop(xmlXPathParserContextPtr p) {
    if (isNodeSetTop(p) && p->top->nodeSet != nullptr && p->top->nodeSet->count > 1)
        xmlXPathNodeSetSort(p->top->nodeSet);
}

// Recognises a predicate that is the literal 1. An equivalent such as position() = 1 does not
// match and takes the general path.
bool isValueOne(xmlXPathParserContextPtr p, int i) {
    if (i < 0) return false;
    const xmlXPathStep *s = stepAt(p, i);
    auto *lit = static_cast<xmlXPathObjectPtr>(s->data);
    return s->op == kOpValue && lit != nullptr && lit->type == XPATH_NUMBER &&
           lit->numberValue == 1.0;
}

// child1 a SORT step, child2 a SORT step over last() without prefix or
// arguments.
bool isLastPredicate(xmlXPathParserContextPtr p, const xmlXPathStep *op) {
    // A match lets the callers keep the last node directly. The function itself is then not looked
    // up or called.
    if (op->child1 < 0 || op->child2 < 0) return false;
    if (stepAt(p, op->child1)->op != kOpSort) return false;
    const xmlXPathStep *s = stepAt(p, op->child2);
    if (s->op != kOpSort || s->child1 < 0) return false;
    const xmlXPathStep *f = stepAt(p, s->child1);
    return f->op == kOpFunction && f->data2 == nullptr && f->child1 == -1 &&
           xmlStrEqual(static_cast<const xmlChar *>(f->data), reinterpret_cast<const xmlChar *>("last"));
}

// The PREDICATE and FILTER steps of the main walker.
int evalFilter(xmlXPathParserContextPtr p, xmlXPathStep *op) {
    int total = 0;
    if (op->child1 != -1 && op->child2 != -1) {
        int c1op = stepAt(p, op->child1)->op;
        // For a predicate [1] over a sorted or filtered set, child1 runs through the first-node
        // walker and the predicate step is not evaluated. That walker may still leave several
        // nodes, so the set is cut to one afterwards.
        if ((c1op == kOpSort || c1op == kOpFilter) && isValueOne(p, op->child2)) {
            xmlNodePtr first = nullptr;
            total += compOpEvalFirst(p, op->child1, &first);
            if (p->errorCode != 0) return total;
            if (isNodeSetTop(p) && p->top->nodeSet != nullptr && p->top->nodeSet->count > 1)
                nodeSetTruncate(p->top->nodeSet, 1, 1);
            return total;
        }
    }
    if (isLastPredicate(p, op)) {
        xmlNodePtr last = nullptr;
        // The pointer filled in is not used here; the result that counts is the node set on the
        // value stack.
        total += compOpEvalLast(p, op->child1, &last);
        if (p->errorCode != 0) return total;
        if (isNodeSetTop(p) && p->top->nodeSet != nullptr && p->top->nodeSet->count > 1)
            nodeSetKeepOnlyLast(p->top->nodeSet);
        return total;
    }
    if (op->child1 != -1) total += compOpEval(p, op->child1);
    if (p->errorCode != 0) return total;
    if (op->child2 == -1 || p->top == nullptr) return total;
    if (p->top->type != XPATH_NODESET) {
        xmlXPathErr(p, XPATH_INVALID_TYPE);
        return total;
    }
    // The set is off the stack while the predicate runs for its nodes, so their values do not mix
    // with it. It goes back even if filtering set an error, so it is not lost.
    xmlXPathObjectPtr obj = valuePop(p);
    if (obj->nodeSet != nullptr)
        filterNodeSet(p, obj->nodeSet, op->child2, 1, obj->nodeSet->count, true);
    valuePush(p, obj);
    return total;
}

void evalVariable(xmlXPathParserContextPtr p, xmlXPathStep *op) {
    xmlXPathContextPtr xctxt = p->context;
    if (op->child1 != -1) compOpEval(p, op->child1);
    if (p->errorCode != 0) return;
    const xmlChar *name = static_cast<const xmlChar *>(op->data);
    const xmlChar *prefix = static_cast<const xmlChar *>(op->data2);
    xmlXPathObjectPtr value = nullptr;
    // An unprefixed name goes straight to the hook when there is one, and a null answer is then an
    // undefined variable. A prefixed name is resolved to its URI first and can fall back to the
    // registered variables.
    if (prefix == nullptr) {
        if (xctxt->variableLookup != nullptr)
            value = xctxt->variableLookup(xctxt->variableLookupData, name, nullptr);
        else
            value = xmlXPathVariableLookupNS(xctxt, name, nullptr);
    } else {
        const xmlChar *uri = xmlXPathNsLookup(xctxt, prefix);
        if (uri == nullptr) {
            xmlGenericError(xmlGenericErrorContext,
                            "xmlXPathCompOpEval: variable %s bound to undefined prefix %s\n",
                            name, prefix);
            p->errorCode = XPATH_UNDEF_PREFIX_ERROR;
            return;
        }
        value = xmlXPathVariableLookupNS(xctxt, name, uri);
    }
    if (value == nullptr) {
        xmlXPathErr(p, XPATH_UNDEF_VARIABLE_ERROR);
        return;
    }
    valuePush(p, value);
}

void evalFunction(xmlXPathParserContextPtr p, xmlXPathStep *op) {
    xmlXPathContextPtr xctxt = p->context;
    // Stack height before the arguments. It is checked twice: the arguments must lie above it, and
    // after the call exactly one value must.
    int frame = p->valueCount;
    if (op->child1 != -1) compOpEval(p, op->child1);
    if (p->errorCode != 0) return;
    // The argument steps have to leave at least operand values above the frame, or the function
    // would pop values of an enclosing expression.
    if (p->valueCount < frame + op->operand) {
        xmlGenericError(xmlGenericErrorContext, "xmlXPathCompOpEval: parameter error\n");
        p->errorCode = XPATH_INVALID_OPERAND;
        return;
    }
    for (int i = 0; i < op->operand; i++) {
        if (p->valueStack[p->valueCount - 1 - i] == nullptr) {
            xmlGenericError(xmlGenericErrorContext, "xmlXPathCompOpEval: parameter error\n");
            p->errorCode = XPATH_INVALID_OPERAND;
            return;
        }
    }
    const xmlChar *name = static_cast<const xmlChar *>(op->data);
    const xmlChar *prefix = static_cast<const xmlChar *>(op->data2);
    xmlXPathFunction func = op->cachedFunction;
    const xmlChar *uri = op->cachedURI;
    // Looked up on the first call only. An unprefixed name has no URI; a prefix must be bound in
    // the context.
    if (func == nullptr) {
        uri = nullptr;
        if (prefix == nullptr) {
            func = xmlXPathFunctionLookup(xctxt, name);
        } else {
            uri = xmlXPathNsLookup(xctxt, prefix);
            if (uri == nullptr) {
                xmlGenericError(xmlGenericErrorContext,
                                "xmlXPathCompOpEval: function %s bound to undefined prefix %s\n",
                                name, prefix);
                p->errorCode = XPATH_UNDEF_PREFIX_ERROR;
                return;
            }
            func = xmlXPathFunctionLookupNS(xctxt, name, uri);
        }
        if (func == nullptr) {
            xmlGenericError(xmlGenericErrorContext, "xmlXPathCompOpEval: function %s not found\n",
                            name);
            xmlXPathErr(p, XPATH_UNKNOWN_FUNC_ERROR);
            return;
        }
        // The answer is stored in the compiled expression. Later runs of this step reuse it
        // without a lookup, so a function registered under the same name afterwards does not take
        // effect here.
        op->cachedFunction = func;
        op->cachedURI = uri;
    }
    // The name and URI of the running function are visible in the context during the call. Putting
    // the old ones back keeps them right for an outer function whose body evaluates another
    // expression.
    const xmlChar *oldFunction = xctxt->function;
    const xmlChar *oldURI = xctxt->functionURI;
    xctxt->function = name;
    xctxt->functionURI = uri;
    func(p, op->operand);
    xctxt->function = oldFunction;
    xctxt->functionURI = oldURI;
    // The function must replace its arguments by one result. With a frame of 2 and three arguments
    // the count is 5 before the call and has to be 3 after it.
    if (p->errorCode == 0 && p->valueCount != frame + 1) xmlXPathErr(p, XPATH_STACK_ERROR);
}

int evalPlus(xmlXPathParserContextPtr p, xmlXPathStep *op) {
    int total = compOpEval(p, op->child1);
    if (p->errorCode != 0) return total;
    if (op->child2 != -1) {
        total += compOpEval(p, op->child2);
        if (p->errorCode != 0) return total;
    }
    // Operand 0 subtracts and 1 adds the two values; 2 negates the top value, and 3 is the unary
    // plus, which only converts it to a number.
    switch (op->operand) {
    case 0: xmlXPathSubValues(p); break;
    case 1: xmlXPathAddValues(p); break;
    case 2: xmlXPathValueFlipSign(p); break;
    case 3:
        if (p->top != nullptr && p->top->type != XPATH_NUMBER) xmlXPathNumberFunction(p, 1);
        if (p->errorCode == 0 && (p->top == nullptr || p->top->type != XPATH_NUMBER))
            xmlXPathErr(p, XPATH_INVALID_TYPE);
        break;
    default: break;
    }
    return total;
}

// Shared part of the first-node and last-node walkers' UNION case.
int evalUnionLimited(xmlXPathParserContextPtr p, xmlXPathStep *op, xmlNodePtr *node, bool first) {
    auto walker = first ? compOpEvalFirst : compOpEvalLast;
    // The node found by the first branch stays in *node and goes into the second walk, where a
    // collect step receives it.
    int total1 = walker(p, op->child1, node);
    if (p->errorCode != 0) return total1;
    if (isNodeSetTop(p) && p->top->nodeSet != nullptr && p->top->nodeSet->count >= 1) {
        xmlNodeSetPtr set = p->top->nodeSet;
        // The first or last entry means first or last in document order only once the set is
        // sorted.
        if (set->count > 1) xmlXPathNodeSetSort(set);
        *node = first ? set->nodes[0] : set->nodes[set->count - 1];
    }
    int total2 = walker(p, op->child2, node);
    if (p->errorCode != 0) return total1 + total2;
    unionOperands(p);
    if (p->errorCode != 0) return total1 + total2;
    if (total2 < total1) {
        // The cheaper branch runs first next time.
        int t = op->child1;
        // The swap is written into the compiled step tree, so it also holds for later runs. Totals
        // of 50 and 3, for instance, put the second branch in front. A union has the same members
        // either way round.
        op->child1 = op->child2;
        op->child2 = t;
    }
    return total1 + total2;
}

// Evaluates step i for a caller that needs one end of the result: the first node if first is set,
// else the last. The result still goes on the value stack and may hold more than that node, so
// callers trim it. *node is both a hint for nested walks and a place for the node found.
int evalLimited(xmlXPathParserContextPtr p, int i, xmlNodePtr *node, bool first) {
    if (!enterStep(p)) return 0;
    xmlXPathStep *op = stepAt(p, i);
    int total = 0;
    xmlXPathContextPtr xctxt = p->context;
    switch (op->op) {
    case kOpEnd: break;
    case kOpUnion: total = evalUnionLimited(p, op, node, first); break;
    case kOpRoot: xmlXPathRoot(p); break;
    case kOpNode:
        if (op->child1 != -1) total += compOpEval(p, op->child1);
        if (p->errorCode == 0 && op->child2 != -1) total += compOpEval(p, op->child2);
        if (p->errorCode == 0) valuePush(p, cachedNodeSet(xctxt, xctxt->node));
        break;
    case kOpCollect:
        if (op->child1 == -1) break;
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        // The node goes in as collectStep's first-node or last-node argument, and the other stays
        // null; the full walker passes null for both.
        total += collectStep(p, op, first ? node : nullptr, first ? nullptr : node, false);
        break;
    case kOpValue:
        valuePush(p, cachedCopy(xctxt, static_cast<xmlXPathObjectPtr>(op->data)));
        break;
    case kOpSort:
        if (op->child1 != -1) total = evalLimited(p, op->child1, node, first);
        if (p->errorCode == 0) sortTop(p);
        break;
    case kOpFilter:
        if (first) {
            // For a last() filter the set shrinks to its last node, which is then also the first
            // node of the result.
            if (isLastPredicate(p, op)) {
                xmlNodePtr lastNode = nullptr;
                total = compOpEvalLast(p, op->child1, &lastNode);
                if (p->errorCode == 0 && isNodeSetTop(p) && p->top->nodeSet != nullptr &&
                    p->top->nodeSet->count >= 1) {
                    if (p->top->nodeSet->count > 1) nodeSetKeepOnlyLast(p->top->nodeSet);
                    *node = p->top->nodeSet->nodes[0];
                }
                break;
            }
            if (op->child1 != -1) total = compOpEval(p, op->child1);
            if (p->errorCode != 0) break;
            if (op->child2 == -1 || p->top == nullptr) break;
            if (p->top->type != XPATH_NODESET) {
                xmlXPathErr(p, XPATH_INVALID_TYPE);
                break;
            }
            {
                xmlXPathObjectPtr obj = valuePop(p);
                if (obj->nodeSet != nullptr) {
                    // The range 1 to 1 asks for the first match alone, where evalFilter passes the
                    // full count. The set goes back on the stack whatever the outcome.
                    filterNodeSet(p, obj->nodeSet, op->child2, 1, 1, true);
                    if (obj->nodeSet->count > 0) *node = obj->nodeSet->nodes[0];
                }
                valuePush(p, obj);
            }
            break;
        }
        // No shortcut exists for the last match of a filter, so the whole step is evaluated and
        // *node is left as it was.
        total = compOpEval(p, i);
        break;
    // The full walker enters the same step once more, so such a step costs two operations and two
    // depth levels while it runs.
    default: total = compOpEval(p, i); break;
    }
    leaveStep(p);
    return total;
}

}  // namespace

namespace ostrel2::xpath {

int compOpEvalFirst(xmlXPathParserContextPtr p, int op, xmlNodePtr *node) {
    return evalLimited(p, op, node, true);
}

int compOpEvalLast(xmlXPathParserContextPtr p, int op, xmlNodePtr *node) {
    return evalLimited(p, op, node, false);
}

// Evaluates step i after its operands, which leave their results on the value stack. Cases leave
// the switch by break, not return, so that leaveStep always balances enterStep. Errors are
// reported through errorCode, not the return value, and must be tested after each nested call.
int compOpEval(xmlXPathParserContextPtr p, int i) {
    if (!enterStep(p)) return 0;
    xmlXPathStep *op = stepAt(p, i);
    xmlXPathContextPtr xctxt = p->context;
    int total = 0;
    switch (op->op) {
    case kOpEnd: break;
    case kOpAnd:
    case kOpOr: {
        bool isAnd = op->op == kOpAnd;
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        xmlXPathBooleanFunction(p, 1);
        if (p->errorCode != 0 || p->top == nullptr) break;
        // A false first operand settles "and", a true one settles "or"; its value stays on the
        // stack as the result and the second operand is not evaluated.
        if ((p->top->boolValue != 0) != isAnd) break;  // decided by the first
        xmlXPathObjectPtr arg2 = valuePop(p);
        total += compOpEval(p, op->child2);
        if (p->errorCode != 0) {
            // arg2 was taken off the stack, so it has to be given back here on the error path.
            recycleObject(xctxt, arg2);
            break;
        }
        xmlXPathBooleanFunction(p, 1);
        if (p->errorCode == 0 && p->top != nullptr) {
            // The value on top is the second operand's, and it receives the result in place. arg2
            // holds the first operand despite its name.
            if (isAnd)
                p->top->boolValue = p->top->boolValue && arg2->boolValue;
            else
                p->top->boolValue = p->top->boolValue || arg2->boolValue;
        }
        recycleObject(xctxt, arg2);
        break;
    }
    case kOpEqual: {
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        total += compOpEval(p, op->child2);
        if (p->errorCode != 0) break;
        // A nonzero operand means "=", zero means "!=". These are separate functions because for
        // node sets "!=" is not the negation of "=": both can be true of the same sets.
        int ret = op->operand ? xmlXPathEqualValues(p) : xmlXPathNotEqualValues(p);
        if (p->errorCode == 0) valuePush(p, cachedBoolean(xctxt, ret));
        break;
    }
    case kOpCmp: {
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        total += compOpEval(p, op->child2);
        if (p->errorCode != 0) break;
        int ret = xmlXPathCompareValues(p, op->operand, op->operand2);
        if (p->errorCode == 0) valuePush(p, cachedBoolean(xctxt, ret));
        break;
    }
    case kOpPlus: total = evalPlus(p, op); break;
    case kOpMult:
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        total += compOpEval(p, op->child2);
        if (p->errorCode != 0) break;
        // Operand 0 multiplies, 1 divides and 2 takes the remainder.
        if (op->operand == 0)
            xmlXPathMultValues(p);
        else if (op->operand == 1)
            xmlXPathDivValues(p);
        else if (op->operand == 2)
            xmlXPathModValues(p);
        break;
    case kOpUnion:
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        total += compOpEval(p, op->child2);
        if (p->errorCode != 0) break;
        unionOperands(p);
        break;
    case kOpRoot: xmlXPathRoot(p); break;
    case kOpNode:
        // The children run first, and the context node is read only after them, so a change they
        // make to it is seen here.
        if (op->child1 != -1) total += compOpEval(p, op->child1);
        if (p->errorCode == 0 && op->child2 != -1) total += compOpEval(p, op->child2);
        if (p->errorCode == 0) valuePush(p, cachedNodeSet(xctxt, xctxt->node));
        break;
    case kOpCollect:
        // Without a child there is no set to start from, and nothing is pushed.
        if (op->child1 == -1) break;
        total = compOpEval(p, op->child1);
        if (p->errorCode != 0) break;
        total += collectStep(p, op, nullptr, nullptr, false);
        break;
    case kOpValue:
        // The literal belongs to the compiled expression, while values on the stack get modified
        // and recycled. Pushing a copy keeps the expression usable for the next run.
        valuePush(p, cachedCopy(xctxt, static_cast<xmlXPathObjectPtr>(op->data)));
        break;
    case kOpVariable: evalVariable(p, op); break;
    case kOpFunction: evalFunction(p, op); break;
    case kOpArg:
        // The arguments form a chain: child1 holds the earlier ones and runs first, so they end up
        // on the stack in the order they were written.
        if (op->child1 != -1) total += compOpEval(p, op->child1);
        if (p->errorCode == 0 && op->child2 != -1) total += compOpEval(p, op->child2);
        break;
    case kOpPredicate:
    case kOpFilter: total = evalFilter(p, op); break;
    case kOpSort:
        // The set is sorted only once the child is complete, since walks and unions may leave
        // their nodes out of order.
        if (op->child1 != -1) total = compOpEval(p, op->child1);
        if (p->errorCode == 0) sortTop(p);
        break;
    default:
        xmlGenericError(xmlGenericErrorContext, "XPath: unknown precompiled operation %d\n",
                        op->op);
        p->errorCode = XPATH_INVALID_OPERAND;
        break;
    }
    leaveStep(p);
    return total;
}

// Evaluates step i down to a truth value: -1 on an error, otherwise zero for false and nonzero for
// true. With isPredicate a number is compared with the context position; without it, any number
// except 0 and NaN is true.
int compOpEvalBoolean(xmlXPathParserContextPtr p, int i, bool isPredicate) {
    xmlXPathContextPtr xctxt = p->context;
    while (true) {
        if (p->errorCode != 0) return -1;
        if (xctxt->operationLimit != 0 && checkOperationLimit(p, 1) < 0) return -1;
        xmlXPathStep *op = stepAt(p, i);
        switch (op->op) {
        case kOpEnd: return 0;
        case kOpValue: {
            auto *lit = static_cast<xmlXPathObjectPtr>(op->data);
            // A literal is judged directly, without a copy or a trip through the stack. For [2]
            // the answer is true at position 2 and false elsewhere.
            if (isPredicate) return predicateResult(xctxt, lit);
            return xmlXPathCastToBoolean(lit);
        }
        case kOpSort:
            if (op->child1 == -1) return 0;
            // Order does not matter for a truth value, so the sort is skipped and the loop goes on
            // with its child, without recursion.
            i = op->child1;
            continue;
        case kOpCollect:
            if (op->child1 == -1) return 0;
            compOpEval(p, op->child1);
            if (p->errorCode != 0) return -1;
            // The final true tells collectStep that only a truth value is wanted; its result is
            // popped below like any other.
            collectStep(p, op, nullptr, nullptr, true);
            break;
        default: compOpEval(p, i); break;
        }
        break;
    }
    if (p->errorCode != 0) return -1;
    xmlXPathObjectPtr res = valuePop(p);
    if (res == nullptr) return -1;
    int ret;
    // A boolean on the stack is final in both modes, so it is taken as it is.
    if (res->type == XPATH_BOOLEAN)
        ret = res->boolValue;
    else if (isPredicate)
        ret = predicateResult(xctxt, res);
    else
        ret = xmlXPathCastToBoolean(res);
    recycleObject(xctxt, res);
    return ret;
}

int predicateResult(xmlXPathContextPtr ctxt, xmlXPathObjectPtr res) {
    if (ctxt == nullptr || res == nullptr) return 0;
    switch (res->type) {
    case XPATH_BOOLEAN: return res->boolValue;
    // The position is compared as a double, so [3] holds for the third node, while [3.5] and NaN
    // match no node.
    case XPATH_NUMBER: return res->numberValue == ctxt->contextPosition;
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: return res->nodeSet != nullptr && res->nodeSet->count != 0;
    case XPATH_STRING: return res->stringValue != nullptr && res->stringValue[0] != 0;
    default:
        xmlGenericError(xmlGenericErrorContext, "Internal error at %s:%d\n", __FILE_NAME__, __LINE__);
        return 0;
    }
}

int runEval(xmlXPathParserContextPtr p, bool toBool) {
    if (p == nullptr || p->compiled == nullptr) return -1;
    xmlXPathContextPtr xctxt = p->context;
    // A parser context that already has a stack keeps it along with its contents, so this
    // allocation happens only for one that has none.
    if (p->valueStack == nullptr) {
        p->valueStack = static_cast<xmlXPathObjectPtr *>(
            xmlMalloc(kInitialStack * sizeof(xmlXPathObjectPtr)));
        if (p->valueStack == nullptr) {
            memoryError(xctxt, "creating evaluation context\n");
            p->errorCode = XPATH_MEMORY_ERROR;
            return -1;
        }
        p->valueCapacity = kInitialStack;
        p->valueCount = 0;
        p->top = nullptr;
    }
    xmlXPathCompExprPtr comp = p->compiled;
    // The streamed form is tried first. A result of -1 means it could not answer; unless an error
    // is set, the step tree is then walked instead.
    if (comp->streamForm != nullptr) {
        xmlXPathObjectPtr result = nullptr;
        int res = streamEval(p, comp->streamForm, &result, toBool);
        if (toBool) {
            if (res != -1) return res;
        } else if (res != -1 && result != nullptr) {
            // Pushing the result puts it where the step walker would have left it, so callers
            // collect it in one way.
            valuePush(p, result);
            return 0;
        } else if (result != nullptr) {
            recycleObject(xctxt, result);
        }
        // An error met while streaming ends the run; falling back to the step tree would hide it.
        if (p->errorCode != 0) return -1;
    }
    if (comp->lastStep < 0) {
        xmlGenericError(xmlGenericErrorContext, "xmlXPathRunEval: last is less than zero\n");
        return -1;
    }
    // The depth is put back after the run, so one that stopped on an error cannot use up levels of
    // a later run in the same context.
    int oldDepth = xctxt->recursionDepth;
    int ret = 0;
    if (toBool) {
        // The expression is not a predicate here, so a result of 3 is true whatever the context
        // position.
        ret = compOpEvalBoolean(p, comp->lastStep, false);
    } else {
        // Object form returns 0 even if a step failed, so callers must look at errorCode as well.
        compOpEval(p, comp->lastStep);
    }
    xctxt->recursionDepth = oldDepth;
    return ret;
}

}  // namespace ostrel2::xpath

namespace {

// There is no context to record the error in, so it is raised with null for every object it could
// be tied to.
void nullContextError() {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_XPATH,
                    XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, __FILE_NAME__, __LINE__, nullptr, nullptr,
                    nullptr, 0, 0, "NULL context pointer\n");
}

// Pops the single result of a finished evaluation with the reports of a
// missing result and of leftovers.
xmlXPathObjectPtr popResult(xmlXPathParserContextPtr p) {
    xmlXPathObjectPtr res = valuePop(p);
    if (res == nullptr) {
        // Both messages are only reports: with leftovers the popped value is still returned, and
        // without a result the caller gets null.
        xmlGenericError(xmlGenericErrorContext,
                        "xmlXPathCompiledEval: No result on the stack.\n");
    } else if (p->valueCount > 0) {
        xmlGenericError(xmlGenericErrorContext,
                        "xmlXPathCompiledEval: %d object(s) left on the stack.\n", p->valueCount);
    }
    return res;
}

// The run of a compiled expression in object or boolean form.
int compiledEvalInternal(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt,
                         xmlXPathObjectPtr *resObj, bool toBool) {
    // A null context is reported, while a null expression just gives -1.
    if (ctxt == nullptr) {
        nullContextError();
        return -1;
    }
    if (comp == nullptr) return -1;
    ostrel2::ensureInitialised();
    auto *p = static_cast<xmlXPathParserContextPtr>(xmlMalloc(sizeof(xmlXPathParserContext)));
    if (p == nullptr) {
        memoryError(ctxt, "creating evaluation context\n");
        return -1;
    }
    std::memset(p, 0, sizeof(xmlXPathParserContext));
    p->context = ctxt;
    p->compiled = comp;
    p->valueStack =
        static_cast<xmlXPathObjectPtr *>(xmlMalloc(kInitialStack * sizeof(xmlXPathObjectPtr)));
    if (p->valueStack == nullptr) {
        memoryError(ctxt, "creating evaluation context\n");
        xmlFree(p);
        return -1;
    }
    p->valueCapacity = kInitialStack;
    int res = runEval(p, toBool);
    if (p->errorCode != 0) {
        // runEval can return 0 after a failed object run, so the error code decides.
        res = -1;
    } else if (res >= 0 && !toBool) {
        xmlXPathObjectPtr obj = popResult(p);
        if (obj == nullptr) res = -1;
        // *resObj is written only on this path; after an error it keeps the caller's value, so
        // callers should set it to null beforehand.
        if (resObj != nullptr)
            *resObj = obj;
        else
            recycleObject(ctxt, obj);
    }
    // The expression belongs to the caller and may be run again, so it is detached before the
    // parser context is freed.
    p->compiled = nullptr;
    xmlXPathFreeParserContext(p);
    return res;
}

}  // namespace

extern "C" {

void xmlXPathRoot(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr || ctxt->context == nullptr) return;
    // The root of the tree is the document itself, hence the cast to a node pointer.
    valuePush(ctxt, cachedNodeSet(ctxt->context, reinterpret_cast<xmlNodePtr>(ctxt->context->doc)));
}

int xmlXPathEvalPredicate(xmlXPathContextPtr ctxt, xmlXPathObjectPtr res) {
    return predicateResult(ctxt, res);
}

int xmlXPathEvaluatePredicateResult(xmlXPathParserContextPtr ctxt, xmlXPathObjectPtr res) {
    if (ctxt == nullptr || res == nullptr) return 0;
    return predicateResult(ctxt->context, res);
}

xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctx) {
    xmlXPathObjectPtr res = nullptr;
    // res starts as null and remains so after an error, because the run writes it only on success.
    compiledEvalInternal(comp, ctx, &res, false);
    return res;
}

int xmlXPathCompiledEvalToBoolean(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt) {
    return compiledEvalInternal(comp, ctxt, nullptr, true);
}

void xmlXPathEvalExpr(xmlXPathParserContextPtr ctxt) {
    if (ctxt == nullptr) return;
    // Without an expression string there is nothing to compile, so this is reported as an
    // expression error.
    if (ctxt->start == nullptr) {
        xmlXPathErr(ctxt, XPATH_EXPR_ERROR);
        return;
    }
    // A streamable expression replaces whatever was compiled before; otherwise the step tree is
    // built. Either way the result of the run stays on the parser context's stack for the caller
    // to pop.
    xmlXPathCompExprPtr stream = compileStreamForm(ctxt->context, ctxt->start);
    if (stream != nullptr) {
        xmlXPathFreeCompExpr(ctxt->compiled);
        ctxt->compiled = stream;
    } else {
        // No streamed form is not a failure by itself; only an error set during the attempt stops
        // the evaluation here.
        if (ctxt->errorCode != 0) return;
        compileForEvaluation(ctxt);
        if (ctxt->errorCode != 0) return;
    }
    runEval(ctxt, false);
}

xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctx) {
    if (ctx == nullptr) {
        nullContextError();
        return nullptr;
    }
    ostrel2::ensureInitialised();
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(str, ctx);
    if (p == nullptr) return nullptr;
    xmlXPathEvalExpr(p);
    xmlXPathObjectPtr res = nullptr;
    // The result leaves the stack before the parser context is freed, and it then belongs to the
    // caller.
    if (p->errorCode == 0) res = popResult(p);
    xmlXPathFreeParserContext(p);
    return res;
}

xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt) {
    return xmlXPathEval(str, ctxt);
}

xmlXPathObjectPtr xmlXPathNodeEval(xmlNodePtr node, const xmlChar *str, xmlXPathContextPtr ctx) {
    if (node == nullptr || str == nullptr || ctx == nullptr) return nullptr;
    // This changes the context for good: the node stays its current node after the call. A node
    // from another document is refused, and nothing is evaluated.
    if (xmlXPathSetContextNode(node, ctx) < 0) return nullptr;
    return xmlXPathEval(str, ctx);
}

}  // extern "C"
