// Debug dumps of XPath values (with their node sets and value trees) and of
// compiled expressions (the step tree with the opcode texts). Nodes print
// through the node dumps of this family.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ostrel2/debug.h>
#include <ostrel2/memory.h>
#include <ostrel2/xpathinternals.h>

#include "core/error_internal.h"
#include "core/prelude_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2;
using namespace ostrel2::xpath;

// Prints to a stdio stream in two ways: a value by its type, or a compiled expression as a header
// line and then its steps, walked through their child links from the last step. The two meet at a
// literal step, whose value goes back through the object dump. A depth travels with every call and
// becomes two spaces a level, held at kMaxLevels, so 25 levels or 50 spaces is the widest margin.
// No state outlives a call, and the dumped structures are only read.
constexpr int kMaxLevels = 25;

// Depth 3 writes six spaces and depth 40 writes 50; zero or a negative depth writes none.
void indent(FILE *out, int depth) {
    for (int i = 0; i < depth && i < kMaxLevels; i++) std::fputs("  ", out);
}

// The type is tested before the cast, since an attribute has its own struct that shares only its
// leading fields with a node. A document prints as a bare slash, so a set holding it does not drag
// in the document's own dump.
void dumpMember(FILE *out, xmlNodePtr node, int depth) {
    if (node == nullptr) {
        indent(out, depth);
        std::fputs("Node is NULL !\n", out);
    } else if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        indent(out, depth);
        std::fputs(" /\n", out);
    } else if (node->type == XML_ATTRIBUTE_NODE) {
        xmlDebugDumpAttr(out, reinterpret_cast<xmlAttrPtr>(node), depth);
    } else {
        xmlDebugDumpOneNode(out, node, depth);
    }
}

// Members are numbered from 1, as XPath positions are. The number ends no line: the member's own
// indentation follows it, so at depth 0 a document in first place prints as "1   /". An empty set
// prints the count line alone.
void dumpNodeSet(FILE *out, xmlNodeSetPtr set, int depth) {
    if (set == nullptr) {
        indent(out, depth);
        std::fputs("NodeSet is NULL !\n", out);
        return;
    }
    std::fprintf(out, "Set contains %d nodes:\n", set->count);
    for (int i = 0; i < set->count; i++) {
        indent(out, depth);
        std::fprintf(out, "%d", i + 1);
        dumpMember(out, set->nodes[i], depth + 1);
    }
}

// The tree hangs below the first node of the set. That node is only a container: its children are
// printed, it is not, and further nodes in the set are not looked at.
void dumpValueTree(FILE *out, xmlNodeSetPtr set, int depth) {
    if (set == nullptr || set->count == 0 || set->nodes[0] == nullptr) {
        indent(out, depth);
        std::fputs("Value Tree is NULL !\n", out);
        return;
    }
    indent(out, depth);
    // The number follows the depth, not a position: depth 0 gives 1, depth 3 gives 4, and depth 30
    // is held at 25 and gives 26. No line feed follows, so the next text shares the line.
    std::fprintf(out, "%d", depth <= 0 ? 1 : (depth < kMaxLevels ? depth : kMaxLevels) + 1);
    xmlNodePtr root = set->nodes[0];
    if (root->children == nullptr) {
        indent(out, depth + 1);
        std::fputs("Node is NULL !\n", out);
        return;
    }
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next)
        xmlDebugDumpOneNode(out, child, depth + 1);
}

// The words are the dump's own wording, plural for some axes, and carry their own spaces on both
// sides. An unknown axis gives an empty string, so the caller can print the result unchecked.
const char *axisText(int axis) {
    switch (axis) {
    case kAxisAncestor: return " 'ancestors' ";
    case kAxisAncestorOrSelf: return " 'ancestors-or-self' ";
    case kAxisAttribute: return " 'attributes' ";
    case kAxisChild: return " 'child' ";
    case kAxisDescendant: return " 'descendant' ";
    case kAxisDescendantOrSelf: return " 'descendant-or-self' ";
    case kAxisFollowing: return " 'following' ";
    case kAxisFollowingSibling: return " 'following-siblings' ";
    case kAxisNamespace: return " 'namespace' ";
    case kAxisParent: return " 'parent' ";
    case kAxisPreceding: return " 'preceding' ";
    case kAxisPrecedingSibling: return " 'preceding-sibling' ";
    case kAxisSelf: return " 'self' ";
    default: return "";
    }
}

const char *testText(int test) {
    switch (test) {
    case kTestNone: return "'none' ";
    case kTestType: return "'type' ";
    case kTestPI: return "'PI' ";
    case kTestAll: return "'all' ";
    case kTestNs: return "'namespace' ";
    case kTestName: return "'name' ";
    default: return "";
    }
}

// Type 0 is the test that names no particular kind of node. Types without an entry, such as an
// element, add nothing to the line.
const char *nodeTypeText(int type) {
    switch (type) {
    case 0: return "'node' ";
    case XML_TEXT_NODE: return "'text' ";
    case XML_PI_NODE: return "'PI' ";
    case XML_COMMENT_NODE: return "'comment' ";
    default: return "";
    }
}

// Passing a null pointer to %s is undefined, so names go through here first.
const char *text(const void *s) {
    return s != nullptr ? static_cast<const char *>(s) : "(null)";
}

// The text of one step and its line feed; whether its child steps follow.
// The child link of a literal is no operand: the compiler leaves the step
// before it there, and the evaluator never follows it. Shown, it would
// repeat the expression before each literal, doubling the dump with every
// literal of a sum or a list of arguments. An unknown opcode ends its line
// and shows no children either.
bool dumpStepText(FILE *out, const xmlXPathStep &step) {
    switch (step.op) {
    case kOpEnd: std::fputs("END", out); break;
    case kOpAnd: std::fputs("AND", out); break;
    case kOpOr: std::fputs("OR", out); break;
    case kOpEqual: std::fputs(step.operand == 1 ? "EQUAL =" : "EQUAL !=", out); break;
    case kOpCmp:
        // The first operand picks the direction and a zero second operand adds the equals sign: 1
        // and 0 print "CMP <=", 1 and 1 print "CMP <".
        std::fputs(step.operand == 1 ? "CMP <" : "CMP >", out);
        if (step.operand2 == 0) std::fputc('=', out);
        break;
    case kOpPlus:
        switch (step.operand) {
        case 0: std::fputs("PLUS -", out); break;
        case 1: std::fputs("PLUS +", out); break;
        case 2: std::fputs("PLUS unary -", out); break;
        case 3: std::fputs("PLUS unary - -", out); break;
        default: std::fputs("PLUS", out); break;
        }
        break;
    case kOpMult:
        // 0 is multiplication and 1 is div; every other operand prints as mod.
        std::fputs(step.operand == 0 ? "MULT *" : step.operand == 1 ? "MULT div" : "MULT mod",
                   out);
        break;
    case kOpUnion: std::fputs("UNION", out); break;
    case kOpRoot: std::fputs("ROOT", out); break;
    case kOpNode: std::fputs("NODE", out); break;
    // With the child axis, a name test, type 0 and the name para, the line reads "COLLECT  'child'
    // 'name' 'node' para"; a prefix p would make the end "p:para".
    case kOpCollect:
        std::fputs("COLLECT ", out);
        std::fputs(axisText(step.operand), out);
        std::fputs(testText(step.operand2), out);
        std::fputs(nodeTypeText(step.operand3), out);
        // The prefix is the first datum, the name the second.
        if (step.data != nullptr) std::fprintf(out, "%s:", text(step.data));
        if (step.data2 != nullptr) std::fputs(text(step.data2), out);
        break;
    case kOpValue:
        std::fputs("ELEM ", out);
        // Depth 0, because this line is already indented and the value continues it after "ELEM ".
        xmlXPathDebugDumpObject(out, static_cast<xmlXPathObjectPtr>(step.data), 0);
        // The object dump ends its own line.
        return false;
    case kOpVariable:
        // Here the name is the first datum and the prefix the second, the reverse of a COLLECT
        // step; functions follow the same order.
        if (step.data2 != nullptr)
            std::fprintf(out, "VARIABLE %s:%s", text(step.data2), text(step.data));
        else
            std::fprintf(out, "VARIABLE %s", text(step.data));
        break;
    case kOpFunction:
        if (step.data2 != nullptr)
            std::fprintf(out, "FUNCTION %s:%s(%d args)", text(step.data2), text(step.data),
                         step.operand);
        else
            std::fprintf(out, "FUNCTION %s(%d args)", text(step.data), step.operand);
        break;
    case kOpArg: std::fputs("ARG", out); break;
    case kOpPredicate: std::fputs("PREDICATE", out); break;
    case kOpFilter: std::fputs("FILTER", out); break;
    case kOpSort: std::fputs("SORT", out); break;
    default:
        std::fprintf(out, "UNKNOWN %d\n", step.op);
        return false;
    }
    std::fputc('\n', out);
    return true;
}

// An index into the step array and the depth to print it at. It must stay trivially copyable,
// since the stack is moved with memcpy and realloc.
struct Pending {
    int step;
    int depth;
};

// The step tree from step index first, without recursion: the steps still
// to print wait on an explicit stack, first children on top.
void dumpSteps(FILE *out, xmlXPathCompExprPtr comp, int first, int depth) {
    constexpr int kInline = 64;
    Pending inlineStack[kInline];
    Pending *stack = inlineStack;
    int capacity = kInline;
    int count = 0;
    stack[count++] = Pending{first, depth};
    while (count > 0) {
        Pending cur = stack[--count];
        indent(out, cur.depth);
        // The index is checked when it is taken off the stack, so a bad starting step and a child
        // link past the end both print a line instead of reading outside the array.
        if (cur.step < 0 || cur.step >= comp->stepCount || comp->stepArray == nullptr) {
            std::fputs("Step is NULL\n", out);
            continue;
        }
        const xmlXPathStep &step = comp->stepArray[cur.step];
        if (!dumpStepText(out, step)) continue;
        // The second child is pushed first, so the first comes off first and its whole subtree
        // prints before the second: a + b shows PLUS, then a, then b.
        int children[2] = {step.child2, step.child1};
        for (int child : children) {
            // A negative index means there is no such child.
            if (child < 0) continue;
            if (count == capacity) {
                // Each step is pushed once by its parent: the stack never
                // needs more than the step count.
                int grown = capacity * 2;
                // The first growth, from 64 to 128, needs a fresh block because the inline array
                // was never allocated; later ones can use realloc.
                void *mem = stack == inlineStack
                                ? xmlMalloc(sizeof(Pending) * static_cast<size_t>(grown))
                                : xmlRealloc(stack, sizeof(Pending) * static_cast<size_t>(grown));
                if (mem == nullptr) {
                    errMemory(XML_FROM_XPATH, "dumping a compiled expression");
                    // Emptying the stack ends the outer loop and the break ends this one. What is
                    // already printed stays, and the old block is still valid for the release
                    // below.
                    count = 0;
                    break;
                }
                // Growth happens only when the stack is full, so all 64 inline entries are live
                // and copied.
                if (stack == inlineStack) std::memcpy(mem, inlineStack, sizeof(inlineStack));
                stack = static_cast<Pending *>(mem);
                capacity = grown;
            }
            stack[count++] = Pending{child, cur.depth + 1};
        }
    }
    if (stack != inlineStack) xmlFree(stack);
}

}  // namespace

extern "C" {

// Without a stream there is nothing to do, but a null object still gets a line of its own.
void xmlXPathDebugDumpObject(FILE *output, xmlXPathObjectPtr cur, int depth) {
    if (output == nullptr) return;
    indent(output, depth);
    if (cur == nullptr) {
        std::fputs("Object is empty (NULL)\n", output);
        return;
    }
    switch (cur->type) {
    case XPATH_UNDEFINED:
        std::fputs("Object is uninitialized\n", output);
        break;
    case XPATH_NODESET:
        std::fputs("Object is a Node Set :\n", output);
        dumpNodeSet(output, cur->nodeSet, depth);
        break;
    case XPATH_XSLT_TREE:
        std::fputs("Object is an XSLT value tree :\n", output);
        dumpValueTree(output, cur->nodeSet, depth);
        break;
    case XPATH_BOOLEAN:
        std::fputs("Object is a Boolean : ", output);
        std::fputs(cur->boolValue ? "true\n" : "false\n", output);
        break;
    case XPATH_NUMBER: {
        // Infinity and NaN are handled first because printf spells them its own way. Comparing
        // with zero also catches negative zero, which would otherwise print as -0. The rest keep
        // six significant digits: 1234567 prints as 1.23457e+06.
        double x = cur->numberValue;
        if (std::isinf(x))
            std::fputs(x > 0 ? "Object is a number : Infinity\n" : "Object is a number : -Infinity\n",
                       output);
        else if (std::isnan(x))
            std::fputs("Object is a number : NaN\n", output);
        else if (x == 0)
            std::fputs("Object is a number : 0\n", output);
        else
            std::fprintf(output, "Object is a number : %0g\n", x);
        break;
    }
    case XPATH_STRING:
        std::fputs("Object is a string : ", output);
        xmlDebugDumpString(output, cur->stringValue);
        std::fputc('\n', output);
        break;
    case XPATH_USERS:
        std::fputs("Object is user defined\n", output);
        break;
    default:
        break;
    }
}

void xmlXPathDebugDumpCompExpr(FILE *output, xmlXPathCompExprPtr comp, int depth) {
    if (output == nullptr || comp == nullptr) return;
    indent(output, depth);
    // An expression with a stream form gets this one line and no step tree.
    if (comp->streamForm != nullptr) {
        std::fputs("Streaming Expression\n", output);
        return;
    }
    std::fprintf(output, "Compiled Expression : %d elements\n", comp->stepCount);
    // The last step is the root of the tree. The header counts all steps, so fewer lines may
    // follow, as the links of a literal are not walked.
    dumpSteps(output, comp, comp->lastStep, depth + 1);
}

}  // extern "C"
