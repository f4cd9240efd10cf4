// Location steps: collection along an axis with a node test, constant
// positions as axis ranges, first and last limits; filtering of node sets
// by predicates over position ranges, and chains of predicates.
#include <climits>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2::xpath;

using AxisFunction = xmlNodePtr (*)(xmlXPathParserContextPtr, xmlNodePtr);

// Capacity below which filterNodeSet does not shrink a node array.
constexpr int kKeptSlots = 10;
// Comparing document order costs far more than comparing pointers, so collectStep does it when the
// visit count is a multiple of this.
constexpr int kLimitCheckInterval = 256;

// Namespace nodes in a set are copies belonging to that set, so removing one must free it. Other
// nodes belong to their document and are left alone.
void dropMember(xmlNodePtr n) {
    if (n != nullptr && n->type == kNamespaceKind) xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(n));
}

bool sameName(const xmlChar *a, const xmlChar *b) { return xmlStrEqual(a, b) != 0; }

// What a candidate is for the node test.
enum class Hit { None, Plain, Namespace };

// Decides whether cur passes the node test of the step and how it must be added to the result. uri
// has to be resolved whenever the step has a prefix. hasNsNodes is set but never cleared here, so
// the caller initialises it for each walk.
Hit testNode(const xmlXPathStep *op, xmlNodePtr cur, const xmlChar *uri, bool *hasNsNodes) {
    int axis = op->operand;
    int test = op->operand2;
    int type = op->operand3;
    const xmlChar *prefix = static_cast<const xmlChar *>(op->data);
    const xmlChar *name = static_cast<const xmlChar *>(op->data2);
    switch (test) {
    case kTestType:
        // Type 0 accepts a node of any listed kind, as node() does; kinds outside the list, such
        // as a DTD, are refused.
        if (type == 0) {
            switch (cur->type) {
            case XML_ELEMENT_NODE:
            case XML_ATTRIBUTE_NODE:
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_PI_NODE:
            case XML_COMMENT_NODE:
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE: return Hit::Plain;
            case kNamespaceKind:
                *hasNsNodes = true;
                return axis == kAxisNamespace ? Hit::Namespace : Hit::Plain;
            default: return Hit::None;
            }
        }
        if (cur->type == type) {
            if (type == kNamespaceKind) {
                *hasNsNodes = true;
                return axis == kAxisNamespace ? Hit::Namespace : Hit::Plain;
            }
            return Hit::Plain;
        }
        // XPath has no separate CDATA kind, so a text test accepts CDATA sections too.
        if (type == XML_TEXT_NODE && cur->type == XML_CDATA_SECTION_NODE) return Hit::Plain;
        return Hit::None;
    case kTestPI:
        // Without a name any processing instruction matches; with one, its target must be equal.
        if (cur->type == XML_PI_NODE && (name == nullptr || sameName(name, cur->name)))
            return Hit::Plain;
        return Hit::None;
    case kTestAll:
        if (axis == kAxisAttribute) {
            if (cur->type != XML_ATTRIBUTE_NODE) return Hit::None;
            if (prefix == nullptr) return Hit::Plain;
            return cur->ns != nullptr && sameName(uri, cur->ns->href) ? Hit::Plain : Hit::None;
        }
        if (axis == kAxisNamespace) {
            if (cur->type != kNamespaceKind) return Hit::None;
            *hasNsNodes = true;
            return Hit::Namespace;
        }
        if (cur->type != XML_ELEMENT_NODE) return Hit::None;
        if (prefix == nullptr) return Hit::Plain;
        return cur->ns != nullptr && sameName(uri, cur->ns->href) ? Hit::Plain : Hit::None;
    case kTestNs: unimplemented(__LINE__); return Hit::None;
    case kTestName:
        if (axis == kAxisAttribute) {
            if (cur->type != XML_ATTRIBUTE_NODE || !sameName(name, cur->name)) return Hit::None;
            // An unprefixed name also accepts an attribute whose namespace carries no prefix.
            if (prefix == nullptr)
                return cur->ns == nullptr || cur->ns->prefix == nullptr ? Hit::Plain : Hit::None;
            return cur->ns != nullptr && sameName(uri, cur->ns->href) ? Hit::Plain : Hit::None;
        }
        if (axis == kAxisNamespace) {
            if (cur->type != kNamespaceKind) return Hit::None;
            // The name of a namespace node is its prefix. A default declaration has none and
            // therefore fails a name test.
            const xmlChar *p = reinterpret_cast<xmlNsPtr>(cur)->prefix;
            if (p == nullptr || name == nullptr || !sameName(name, p)) return Hit::None;
            *hasNsNodes = true;
            return Hit::Namespace;
        }
        if (cur->type != XML_ELEMENT_NODE || !sameName(name, cur->name)) return Hit::None;
        // An unprefixed name means "no namespace": an element under a default namespace does not
        // match and needs a prefix bound to the same URI.
        if (prefix == nullptr) return cur->ns == nullptr ? Hit::Plain : Hit::None;
        return cur->ns != nullptr && sameName(uri, cur->ns->href) ? Hit::Plain : Hit::None;
    default: return Hit::None;
    }
}

}  // namespace

namespace ostrel2::xpath {

// Keeps, in place and in order, the nodes that satisfy the filter and whose rank among the
// satisfying nodes lies in minPos..maxPos, both counted from 1. With A B C D, a filter true for B
// and D and the range 2..2, B has rank 1 and is dropped, while D has rank 2 and is kept.
void filterNodeSet(xmlXPathParserContextPtr pctxt, xmlNodeSetPtr set, int filterOp, int minPos,
                   int maxPos, bool hasNsNodes) {
    if (set == nullptr || set->count == 0) return;
    // There can be no more matches than nodes, so the range is out of reach and the set is emptied
    // without evaluating anything.
    if (set->count < minPos) {
        nodeSetTruncate(set, 0, hasNsNodes ? 1 : 0);
        return;
    }
    xmlXPathContextPtr xctxt = pctxt->context;
    xmlNodePtr oldNode = xctxt->node;
    xmlDocPtr oldDoc = xctxt->doc;
    int oldSize = xctxt->contextSize;
    int oldPosition = xctxt->contextPosition;
    // The size is fixed at the incoming count; last() must not change while nodes are being
    // removed.
    xctxt->contextSize = set->count;
    int i = 0;
    int kept = 0;
    int pos = 1;
    for (; i < set->count; i++) {
        xmlNodePtr node = set->nodes[i];
        xctxt->node = node;
        // The filter sees the position in the incoming set, not the rank held in pos, which counts
        // matches.
        xctxt->contextPosition = i + 1;
        // A namespace node is really an xmlNs and has no doc field at the place where xmlNode has
        // one, so its type is tested first.
        if (node->type != kNamespaceKind && node->doc != nullptr) xctxt->doc = node->doc;
        int res = compOpEvalBoolean(pctxt, filterOp, true);
        // Leaves i on the failing node, so the loop below removes it and everything after it.
        if (pctxt->errorCode != 0) break;
        if (res < 0) {
            xmlXPathErr(pctxt, XPATH_EXPR_ERROR);
            break;
        }
        if (res != 0 && pos >= minPos && pos <= maxPos) {
            // kept never exceeds i, so moving a node down overwrites only slots that have already
            // been judged.
            if (i != kept) {
                set->nodes[kept] = node;
                set->nodes[i] = nullptr;
            }
            kept++;
        } else {
            set->nodes[i] = nullptr;
            if (hasNsNodes) dropMember(node);
        }
        if (res != 0) {
            if (pos == maxPos) {
                // Steps past the node just judged. Without this, the cleanup loop would clear its
                // slot, and with it a node kept in place.
                i++;
                break;
            }
            pos++;
        }
    }
    // Removes the nodes not examined after an early stop, freeing the namespace copies among them.
    for (; i < set->count; i++) {
        if (hasNsNodes) dropMember(set->nodes[i]);
        set->nodes[i] = nullptr;
    }
    set->count = kept;
    // Gives memory back when less than half is in use. Capacity 40 with 15 nodes shrinks to 15;
    // with 4 nodes it shrinks to 10.
    if (set->capacity > kKeptSlots && set->count < set->capacity / 2) {
        int capacity = set->count > kKeptSlots ? set->count : kKeptSlots;
        auto *nodes = static_cast<xmlNodePtr *>(
            xmlRealloc(set->nodes, static_cast<size_t>(capacity) * sizeof(xmlNodePtr)));
        // A failed realloc leaves the old array valid, so the set remains usable and just the
        // error is recorded.
        if (nodes == nullptr) {
            memoryError(xctxt, "shrinking nodeset\n");
            pctxt->errorCode = XPATH_MEMORY_ERROR;
        } else {
            set->nodes = nodes;
            set->capacity = capacity;
        }
    }
    // Both loops fall through to here, so the caller's context comes back after an error as well.
    xctxt->node = oldNode;
    xctxt->doc = oldDoc;
    xctxt->contextSize = oldSize;
    xctxt->contextPosition = oldPosition;
}

// Applies a chain of predicates to set. child1 links to the predicate written before this one and
// child2 to the filter expression, with -1 for absent. The recursion runs the earlier predicates
// first, because each one renumbers the positions the next one sees.
void compOpEvalPredicate(xmlXPathParserContextPtr pctxt, xmlXPathStep *op, xmlNodeSetPtr set,
                         int minPos, int maxPos, bool hasNsNodes) {
    xmlXPathCompExprPtr comp = pctxt->compiled;
    if (op->child1 != -1) {
        xmlXPathStep *earlier = &comp->stepArray[op->child1];
        if (earlier->op != kOpPredicate) {
            xmlGenericError(xmlGenericErrorContext,
                            "xmlXPathCompOpEvalPredicate: Expected a predicate\n");
            xmlXPathErr(pctxt, XPATH_INVALID_OPERAND);
            return;
        }
        xmlXPathContextPtr xctxt = pctxt->context;
        if (xctxt->recursionDepth >= kDepthLimit) {
            xmlXPathErr(pctxt, XPATH_RECURSION_LIMIT_EXCEEDED);
            return;
        }
        xctxt->recursionDepth++;
        // Earlier predicates get the full range; minPos and maxPos concern this op's filter alone.
        // For a[x][y][2], collectStep passes [y] with the range 2..2, and [x] runs here over
        // 1..count.
        compOpEvalPredicate(pctxt, earlier, set, 1, set->count, hasNsNodes);
        // Restored before the error test, so the depth stays balanced on failure.
        xctxt->recursionDepth--;
        if (pctxt->errorCode != 0) return;
    }
    if (op->child2 != -1) filterNodeSet(pctxt, set, op->child2, minPos, maxPos, hasNsNodes);
}

// Pops a node set, walks the axis from each of its nodes and pushes the combined result. Returns
// the number of candidates visited, not the size of the result. first and last, when given, point
// to nodes at which the walk may stop.
int collectStep(xmlXPathParserContextPtr pctxt, xmlXPathStep *op, xmlNodePtr *first,
                xmlNodePtr *last, bool toBool) {
    xmlXPathContextPtr xctxt = pctxt->context;
    xmlXPathCompExprPtr comp = pctxt->compiled;
    if (pctxt->top == nullptr || pctxt->top->type != XPATH_NODESET ||
        (pctxt->top->boolValue != 0 && pctxt->top->payload != nullptr)) {
        // An input that owns its nodes cannot be given back while they stay
        // in the result.
        xmlXPathErr(pctxt, XPATH_INVALID_TYPE);
        return 0;
    }
    xmlXPathObjectPtr obj = valuePop(pctxt);
    const xmlChar *prefix = static_cast<const xmlChar *>(op->data);
    const xmlChar *uri = nullptr;
    if (prefix != nullptr) {
        // Resolved once for the whole step, so testNode can compare namespace URIs and the prefix
        // used in the document does not matter.
        uri = xmlXPathNsLookup(xctxt, prefix);
        if (uri == nullptr) {
            recycleObject(xctxt, obj);
            xmlXPathErr(pctxt, XPATH_UNDEF_PREFIX_ERROR);
            return 0;
        }
    }
    AxisFunction next = nullptr;
    bool mergeAll = false;
    // Each axis clears the limits that do not suit its direction: forward walks keep first,
    // backward walks keep last. mergeAll marks axes where two context nodes cannot reach the same
    // node, since a child or attribute has one parent; ancestors, in contrast, can be shared.
    switch (op->operand) {
    case kAxisAncestor: first = nullptr; next = xmlXPathNextAncestor; break;
    case kAxisAncestorOrSelf: first = nullptr; next = xmlXPathNextAncestorOrSelf; break;
    case kAxisAttribute:
        first = last = nullptr;
        next = xmlXPathNextAttribute;
        mergeAll = true;
        break;
    case kAxisChild:
        last = nullptr;
        // On this axis testNode refuses non-elements for these two tests anyway, so walking
        // element children loses no match.
        next = (op->operand2 == kTestAll || op->operand2 == kTestName) && op->operand3 == 0
                   ? nextElementChild
                   : xmlXPathNextChild;
        mergeAll = true;
        break;
    case kAxisDescendant: last = nullptr; next = xmlXPathNextDescendant; break;
    case kAxisDescendantOrSelf: last = nullptr; next = xmlXPathNextDescendantOrSelf; break;
    case kAxisFollowing: last = nullptr; next = xmlXPathNextFollowing; break;
    case kAxisFollowingSibling: last = nullptr; next = xmlXPathNextFollowingSibling; break;
    case kAxisNamespace:
        first = last = nullptr;
        next = xmlXPathNextNamespace;
        mergeAll = true;
        break;
    case kAxisParent: first = nullptr; next = xmlXPathNextParent; break;
    case kAxisPreceding: first = nullptr; next = nextPrecedingTracked; break;
    case kAxisPrecedingSibling: first = nullptr; next = xmlXPathNextPrecedingSibling; break;
    case kAxisSelf:
        first = last = nullptr;
        next = xmlXPathNextSelf;
        mergeAll = true;
        break;
    default: recycleObject(xctxt, obj); return 0;
    }
    xmlNodeSetPtr contextSeq = obj->nodeSet;
    // An empty input still pushes an empty set, because the consumer expects one result for the
    // one popped.
    if (contextSeq == nullptr || contextSeq->count <= 0) {
        recycleObject(xctxt, obj);
        valuePush(pctxt, cachedWrapNodeSet(xctxt, nullptr));
        return 0;
    }
    if (op->operand2 == kTestNone) {
        xmlGenericError(xmlGenericErrorContext, "Internal error at %s:%d\n", __FILE_NAME__, __LINE__);
        recycleObject(xctxt, obj);
        valuePush(pctxt, cachedWrapNodeSet(xctxt, nullptr));
        return 0;
    }

    // Predicate analysis: a constant position becomes a range.
    int maxPos = 0;
    bool hasAxisRange = false;
    bool hasPredicateRange = false;
    xmlXPathStep *predOp = nullptr;
    if (op->child2 != -1) {
        predOp = &comp->stepArray[op->child2];
        if ((predOp->op == kOpPredicate || predOp->op == kOpFilter) && predOp->child2 != -1) {
            const xmlXPathStep &value = comp->stepArray[predOp->child2];
            auto *lit = static_cast<xmlXPathObjectPtr>(value.data);
            // data is an XPath object only in a value step, so op is tested before lit is
            // dereferenced.
            if (value.op == kOpValue && lit != nullptr && lit->type == XPATH_NUMBER) {
                double f = lit->numberValue;
                // The range test comes first because casting an out-of-range double to int is
                // undefined. NaN and fractions such as 2.5 fail the condition and stay ordinary
                // predicates.
                if (f > INT_MIN && f < INT_MAX && f == static_cast<double>(static_cast<int>(f))) {
                    maxPos = static_cast<int>(f);
                    // For a[3] there is no earlier predicate, so the walk itself counts to 3. For
                    // a[b][3] predOp moves back to [b], and the 3 becomes the range of its
                    // survivors.
                    if (predOp->child1 != -1) {
                        predOp = &comp->stepArray[predOp->child1];
                        hasPredicateRange = true;
                    } else {
                        predOp = nullptr;
                        hasAxisRange = true;
                    }
                }
            }
        }
    }
    // When just existence matters and no predicate is left to run, one matching node settles the
    // answer.
    bool breakOnFirstHit = toBool && predOp == nullptr;

    xmlNodePtr oldContextNode = xctxt->node;
    xmlNodeSetPtr outSeq = nullptr;
    xmlNodeSetPtr seq = nullptr;
    int total = 0;
    bool done = false;
    for (int contextIdx = 0; contextIdx < contextSeq->count && !done; contextIdx++) {
        xctxt->node = contextSeq->nodes[contextIdx];
        // seq is null at the start and after it has become outSeq; otherwise it is reused, which
        // relies on the merge helpers having moved its nodes out.
        if (seq == nullptr) {
            seq = xmlXPathNodeSetCreate(nullptr);
            if (seq == nullptr) {
                memoryError(xctxt, "creating nodeset\n");
                pctxt->errorCode = XPATH_MEMORY_ERROR;
                total = 0;
                break;
            }
        }
        bool hasNsNodes = false;
        // Positions restart for each context node: a[1] over two parents yields the first a of
        // each.
        int pos = 0;
        bool rangeReached = false;
        xmlNodePtr cur = nullptr;
        while (true) {
            // A limit of 0 means unlimited. Otherwise every axis move costs one unit, and a
            // failure sets errorCode, which ends the outer loop below.
            if (xctxt->operationLimit != 0 && checkOperationLimit(pctxt, 1) < 0) break;
            cur = next(pctxt, cur);
            if (cur == nullptr) break;
            if (first != nullptr && *first != nullptr) {
                // The pointer test runs for each candidate; the order comparison that follows
                // catches a walk that reached the limit without meeting that exact node.
                if (*first == cur) break;
                if (total % kLimitCheckInterval == 0 && cmpNodesForSort(*first, cur) >= 0) break;
            }
            if (last != nullptr && *last != nullptr) {
                if (*last == cur) break;
                if (total % kLimitCheckInterval == 0 && cmpNodesForSort(cur, *last) >= 0) break;
            }
            total++;
            Hit hit = testNode(op, cur, uri, &hasNsNodes);
            if (hit == Hit::None) continue;
            if (hasAxisRange) {
                // For a[3] the first two matches are skipped, the third is added and the walk
                // ends. With position 0 or a negative one no match qualifies and nothing is added.
                pos++;
                if (pos != maxPos) continue;
            }
            // The current context node is passed along because a namespace declaration does not
            // say which element it was reached from.
            int added = hit == Hit::Namespace
                            ? xmlXPathNodeSetAddNs(seq, xctxt->node, reinterpret_cast<xmlNsPtr>(cur))
                            : xmlXPathNodeSetAddUnique(seq, cur);
            if (added < 0) {
                pctxt->errorCode = XPATH_MEMORY_ERROR;
                break;
            }
            if (hasAxisRange) {
                rangeReached = true;
                break;
            }
            if (breakOnFirstHit) {
                done = true;
                break;
            }
        }
        if (xctxt->axisNamespaces != nullptr && op->operand == kAxisNamespace && cur != nullptr) {
            // The walk stopped early: the list is no longer needed.
            xmlFree(xctxt->axisNamespaces);
            xctxt->axisNamespaces = nullptr;
            xctxt->axisNamespaceCount = 0;
        }
        // Sets gathered from earlier context nodes are still pushed at the end, so callers must
        // check errorCode before trusting the result.
        if (pctxt->errorCode != 0) break;
        if (seq->count > 0 && predOp != nullptr && !rangeReached) {
            // With a[b][3] the range is 3..3, so among the nodes passing [b] just the third stays.
            if (hasPredicateRange)
                compOpEvalPredicate(pctxt, predOp, seq, maxPos, maxPos, hasNsNodes);
            else
                compOpEvalPredicate(pctxt, predOp, seq, 1, seq->count, hasNsNodes);
            if (pctxt->errorCode != 0) {
                total = 0;
                break;
            }
        }
        if (seq->count > 0) {
            if (outSeq == nullptr) {
                outSeq = seq;
                seq = nullptr;
            } else {
                outSeq = mergeAll ? nodeSetMergeMovingAll(outSeq, seq)
                                  : nodeSetMergeMoving(outSeq, seq);
                if (outSeq == nullptr) {
                    pctxt->errorCode = XPATH_MEMORY_ERROR;
                    break;
                }
            }
            // For a boolean result one non-empty set is enough, so the remaining context nodes are
            // skipped.
            if (toBool) done = true;
        }
    }
    // Catches a list left behind when cur was null at the check inside the loop, so it does not
    // carry over into a later step.
    if (xctxt->axisNamespaces != nullptr) {
        xmlFree(xctxt->axisNamespaces);
        xctxt->axisNamespaces = nullptr;
        xctxt->axisNamespaceCount = 0;
    }
    // Must wait until the loop is over, since contextSeq belongs to this object.
    recycleObject(xctxt, obj);
    if (outSeq == nullptr) {
        // An empty leftover set serves as the result, which saves an allocation.
        if (seq != nullptr && seq->count == 0) {
            outSeq = seq;
            seq = nullptr;
        } else {
            outSeq = xmlXPathNodeSetCreate(nullptr);
        }
    }
    if (seq != nullptr) xmlXPathFreeNodeSet(seq);
    // Errors raised inside the loop arrive here too, so the popped input is still replaced by a
    // result and the stack depth holds.
    valuePush(pctxt, cachedWrapNodeSet(xctxt, outSeq));
    xctxt->node = oldContextNode;
    return total;
}

}  // namespace ostrel2::xpath
