// The XPath compiler: a recursive descent over the expression text into the
// flat step array, the literals, and the pass that folds "//" steps.
#include <cmath>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/init_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2::xpath;

// The state of one compilation beside the parser context. Nesting is
// counted in the evaluation context when there is one (so that callers see
// the depth they are used to), else here: both ways the grammar stops at
// the same depth and never runs the stack out.
struct Compiler {
    xmlXPathParserContextPtr p;
    int depth = 0;

    // Returned by reference so that compileExpr can raise and lower whichever counter is in use
    // without knowing which one it is.
    int &depthWord() { return p->context != nullptr ? p->context->recursionDepth : depth; }
    xmlXPathCompExprPtr comp() const { return p->compiled; }
    // The compile functions return nothing; a function hands its result to its caller as the index
    // of the last step. An index rather than a pointer is passed round because addStep may move
    // the step array. -1 means that there is no step to link to.
    int last() const { return p->compiled->lastStep; }
    void setLast(int i) { p->compiled->lastStep = i; }
    // Tested after each nested compile call: once an error is set, lastStep may name a half-built
    // operand and must not be linked into a new step.
    bool failed() const { return p->errorCode != 0; }
    xmlChar cur() const { return *p->cursor; }
    // Looking one byte ahead stays inside the string only if the current byte is known not to be
    // the terminator, so callers compare cur() with a real character before they ask for at(1).
    xmlChar at(int i) const { return p->cursor[i]; }
    void skip(int n) { p->cursor += n; }
    void error(int code) { xmlXPathErr(p, code); }
};

constexpr bool isBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds upper case onto lower case: 'A' is 0x41 and becomes 0x61. '@' becomes
// 0x60 and '[' becomes 0x7B, both just outside the range.
constexpr bool isAsciiLetter(unsigned c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

void skipBlanks(Compiler &c) {
    while (isBlank(c.cur())) c.skip(1);
}

// A plain prefix test with no check for a word end. The operator loops call it only where an
// operand has just ended, which is why "div div div" compiles as a name, the operator and a name.
bool startsWith(Compiler &c, const char *word) {
    size_t n = std::strlen(word);
    return std::strncmp(reinterpret_cast<const char *>(c.p->cursor), word, n) == 0;
}

void compileExpr(Compiler &c, bool sort);

// Returns the new step's index, which also becomes the last step, or -1 with the error code set.
// After -1 the caller still owns data and data2.
int add(Compiler &c, int child1, int child2, int op, int operand = 0, int operand2 = 0,
        int operand3 = 0, void *data = nullptr, void *data2 = nullptr) {
    return addStep(c.p, child1, child2, op, operand, operand2, operand3, data, data2);
}

// Stands for the "//" between two steps: a//b is compiled as a/descendant-or-self::node()/b. The
// rewrite pass later folds this step into the next one where that keeps the meaning.
void addDescendantOrSelf(Compiler &c) {
    add(c, c.last(), -1, kOpCollect, kAxisDescendantOrSelf, kTestType, 0);
}

// The cursor is on a quote: the bytes up to the matching quote, the cursor
// then past it; NULL after error 2 or 15.
xmlChar *parseLiteral(Compiler &c) {
    xmlChar quote = c.cur();
    c.skip(1);
    const xmlChar *start = c.p->cursor;
    // There is no escape sequence, so a literal cannot hold its own quote character, but it can
    // hold the other kind.
    while (c.cur() != quote) {
        xmlChar b = c.cur();
        // The string's terminator is also below 0x20, so this test is what ends the loop when the
        // closing quote never comes.
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
            c.error(XPATH_UNFINISHED_LITERAL_ERROR);
            return nullptr;
        }
        c.skip(1);
    }
    xmlChar *ret = xmlStrndup(start, static_cast<int>(c.p->cursor - start));
    if (ret == nullptr) {
        c.error(XPATH_MEMORY_ERROR);
        return nullptr;
    }
    c.skip(1);
    return ret;
}

// The cursor is on a quote.
void compileLiteral(Compiler &c) {
    xmlChar *text = parseLiteral(c);
    if (text == nullptr) return;
    xmlXPathObjectPtr obj = cachedWrapString(c.p->context, text);
    if (obj == nullptr) {
        c.p->errorCode = XPATH_MEMORY_ERROR;
        return;
    }
    // The step takes the object over only if it was added; otherwise it has to be given back here.
    if (add(c, c.last(), -1, kOpValue, XPATH_STRING, 0, 0, obj) < 0)
        recycleObject(c.p->context, obj);
}

// The cursor is on "$".
void compileVariable(Compiler &c) {
    c.skip(1);
    xmlChar *prefix = nullptr;
    xmlChar *name = parseQName(c.p, &prefix);
    if (name == nullptr) {
        xmlFree(prefix);
        if (!c.failed()) c.error(XPATH_VARIABLE_REF_ERROR);
        return;
    }
    // A variable reference takes no input, so whatever was compiled before it is not linked to it.
    c.setLast(-1);
    if (add(c, -1, -1, kOpVariable, 0, 0, 0, name, prefix) < 0) {
        xmlFree(name);
        xmlFree(prefix);
        return;
    }
    skipBlanks(c);
    // Checked after the step has taken both strings, so there is nothing to free on this path; the
    // error code alone makes the callers stop.
    if (c.p->context != nullptr && (c.p->context->compileFlags & XML_XPATH_NOVAR) != 0)
        c.error(XPATH_FORBID_VARIABLE_ERROR);
}

// The cursor is on the function's name.
void compileFunctionCall(Compiler &c) {
    xmlChar *prefix = nullptr;
    xmlChar *name = parseQName(c.p, &prefix);
    // Both strings belong to this function until the function step takes them at the end, so each
    // exit before that has to go through here.
    auto drop = [&] {
        xmlFree(name);
        xmlFree(prefix);
    };
    if (name == nullptr) {
        drop();
        if (!c.failed()) c.error(XPATH_EXPR_ERROR);
        return;
    }
    skipBlanks(c);
    if (c.cur() != '(') {
        drop();
        c.error(XPATH_EXPR_ERROR);
        return;
    }
    c.skip(1);
    skipBlanks(c);
    // count() reads only the size of its argument, which needs no order.
    bool sort = !(prefix == nullptr && xmlStrEqual(name, reinterpret_cast<const xmlChar *>("count")));
    // Each argument is compiled with no last step, so that a literal or a number in it does not
    // take a step of the preceding expression as its input.
    c.setLast(-1);
    int count = 0;
    int lastArg = -1;
    if (c.cur() != ')') {
        while (true) {
            // Reached with an empty byte for "f(" and also for "f(a,", since the loop comes back
            // here after each comma.
            if (c.cur() == 0) {
                drop();
                c.error(XPATH_EXPR_ERROR);
                return;
            }
            c.setLast(-1);
            compileExpr(c, sort);
            if (c.failed()) {
                drop();
                return;
            }
            // Arguments form a chain through child1, the latest first. For f(a, b) the first ARG
            // step has child1 -1 and child2 a, the second has child1 the first ARG and child2 b,
            // and the function step gets the second ARG with a count of 2.
            lastArg = add(c, lastArg, c.last(), kOpArg);
            if (lastArg < 0) {
                drop();
                return;
            }
            count++;
            skipBlanks(c);
            if (c.cur() == ')') break;
            if (c.cur() != ',') {
                drop();
                c.error(XPATH_EXPR_ERROR);
                return;
            }
            c.skip(1);
            skipBlanks(c);
        }
    }
    if (add(c, lastArg, -1, kOpFunction, count, 0, 0, name, prefix) < 0) {
        drop();
        return;
    }
    c.skip(1);
    skipBlanks(c);
}

void compilePrimary(Compiler &c) {
    skipBlanks(c);
    xmlChar b = c.cur();
    if (b == '$') {
        compileVariable(c);
    } else if (b == '(') {
        c.skip(1);
        skipBlanks(c);
        // Sorting is on inside parentheses, so in (//a)[1] the filter that follows is applied on
        // top of a sort step.
        compileExpr(c, true);
        if (c.failed()) return;
        skipBlanks(c);
        if (c.cur() != ')') {
            c.error(XPATH_EXPR_ERROR);
            return;
        }
        c.skip(1);
        skipBlanks(c);
    } else if (isDigit(b) || (b == '.' && isDigit(c.at(1)))) {
        compileNumber(c.p);
    } else if (b == '\'' || b == '"') {
        compileLiteral(c);
    } else {
        // Whatever is left must be a call: compilePathExpr sends a name this way only after it has
        // seen the "(" behind it.
        compileFunctionCall(c);
    }
    skipBlanks(c);
}

// Predicate in normal mode (PREDICATE, sorting off) or filter mode (FILTER,
// sorting on).
void compilePredicate(Compiler &c, bool filter) {
    // Predicates are chained through child1. In a step such as a[x][y], the step for [y] has the
    // one for [x] as child1 and y as child2; in filter mode the chain starts at the primary
    // expression instead.
    int before = c.last();
    skipBlanks(c);
    if (c.cur() != '[') {
        c.error(XPATH_INVALID_PREDICATE_ERROR);
        return;
    }
    c.skip(1);
    skipBlanks(c);
    // Without the reset a literal or number inside the brackets would link to the previous
    // predicate.
    c.setLast(-1);
    compileExpr(c, filter);
    if (c.failed()) return;
    skipBlanks(c);
    if (c.cur() != ']') {
        c.error(XPATH_INVALID_PREDICATE_ERROR);
        return;
    }
    if (add(c, before, c.last(), filter ? kOpFilter : kOpPredicate) < 0) return;
    c.skip(1);
    skipBlanks(c);
}

struct AxisName {
    const char *name;
    int axis;
};
constexpr AxisName kAxes[] = {
    {"ancestor", kAxisAncestor},
    {"ancestor-or-self", kAxisAncestorOrSelf},
    {"attribute", kAxisAttribute},
    {"child", kAxisChild},
    {"descendant", kAxisDescendant},
    {"descendant-or-self", kAxisDescendantOrSelf},
    {"following", kAxisFollowing},
    {"following-sibling", kAxisFollowingSibling},
    {"namespace", kAxisNamespace},
    {"parent", kAxisParent},
    {"preceding", kAxisPreceding},
    {"preceding-sibling", kAxisPrecedingSibling},
    {"self", kAxisSelf},
};

int axisOf(const xmlChar *name) {
    for (const AxisName &a : kAxes)
        if (std::strcmp(reinterpret_cast<const char *>(name), a.name) == 0) return a.axis;
    // Zero means "not an axis name"; compileStep relies on no axis constant being zero.
    return 0;
}

// Zero is a valid answer here, for node(), which accepts any type; only a negative result means
// that the name is not a node type.
int nodeTypeOf(const xmlChar *name) {
    const char *n = reinterpret_cast<const char *>(name);
    if (std::strcmp(n, "comment") == 0) return XML_COMMENT_NODE;
    if (std::strcmp(n, "node") == 0) return 0;
    if (std::strcmp(n, "processing-instruction") == 0) return XML_PI_NODE;
    if (std::strcmp(n, "text") == 0) return XML_TEXT_NODE;
    return -1;
}

// Compiles one location step with its predicates. The input is the last step on entry, and the new
// collect step becomes the last step on exit. The name read first may turn out to be an axis, a
// node type, a prefix or the element name, and what follows it decides.
void compileStep(Compiler &c) {
    skipBlanks(c);
    if (c.cur() == '.' && c.at(1) == '.') {
        c.skip(2);
        skipBlanks(c);
        add(c, c.last(), -1, kOpCollect, kAxisParent, kTestType, 0);
        return;
    }
    if (c.cur() == '.') {
        // "." adds no step: the input stays the last step and so is already the result. That also
        // leaves the "//" step of ".//a" directly below the step for a, where the rewrite pass
        // looks for it.
        c.skip(1);
        skipBlanks(c);
        return;
    }
    // Saved now, because the predicates below move the last step.
    int input = c.last();
    xmlChar *name = nullptr;
    xmlChar *prefix = nullptr;
    int axis = kAxisChild;
    if (c.cur() != '*') {
        name = xmlXPathParseNCName(c.p);
        if (c.failed()) return;
        if (name != nullptr) {
            int named = axisOf(name);
            const xmlChar *after = c.p->cursor;
            skipBlanks(c);
            // An axis name counts as one only before "::", so an element called child or self can
            // still be selected by its plain name.
            if (named != 0 && c.cur() == ':' && c.at(1) == ':') {
                axis = named;
                xmlFree(name);
                name = nullptr;
                c.skip(2);
                skipBlanks(c);
            } else {
                // The blanks are given back because the test below needs to know whether any stood
                // between the name and a colon.
                c.p->cursor = after;
            }
        } else if (c.cur() == '@') {
            axis = kAxisAttribute;
            c.skip(1);
        }
    }
    int test = kTestName;
    int type = 0;
    if (name == nullptr && c.cur() == '*') {
        c.skip(1);
        test = kTestAll;
    } else {
        if (name == nullptr) {
            name = xmlXPathParseNCName(c.p);
            if (name == nullptr) {
                if (!c.failed()) c.error(XPATH_EXPR_ERROR);
                return;
            }
        }
        // Blanks are allowed before "(" but not before the colon of a prefixed name: "text ()" is
        // a node type test, while "a :b" is not read as prefix a.
        bool blanks = isBlank(c.cur());
        skipBlanks(c);
        if (c.cur() == '(') {
            c.skip(1);
            type = nodeTypeOf(name);
            xmlFree(name);
            name = nullptr;
            if (type < 0) {
                c.error(XPATH_EXPR_ERROR);
                return;
            }
            test = kTestType;
            skipBlanks(c);
            if (type == XML_PI_NODE && c.cur() != ')') {
                if (c.cur() != '\'' && c.cur() != '"') {
                    c.error(XPATH_START_LITERAL_ERROR);
                    return;
                }
                // name is free at this point and is used again for the target in
                // processing-instruction('x'), which then travels in the step's second data field
                // like an element name.
                name = parseLiteral(c);
                if (name == nullptr) return;
                test = kTestPI;
                skipBlanks(c);
            }
            if (c.cur() != ')') {
                xmlFree(name);
                c.error(XPATH_UNCLOSED_ERROR);
                return;
            }
            c.skip(1);
        } else if (!blanks && c.cur() == ':') {
            c.skip(1);
            // What was read as the name was the prefix. For "p:*" the name stays NULL and the
            // prefix alone is kept with the all-names test.
            prefix = name;
            name = nullptr;
            if (c.cur() == '*') {
                c.skip(1);
                test = kTestAll;
            } else {
                name = xmlXPathParseNCName(c.p);
                if (name == nullptr) {
                    xmlFree(prefix);
                    if (!c.failed()) c.error(XPATH_EXPR_ERROR);
                    return;
                }
            }
            xmlXPathContextPtr ctxt = c.p->context;
            // With this flag an unknown prefix is reported while compiling. Without a context
            // there is nothing to look it up in, and the check is skipped.
            if (ctxt != nullptr && (ctxt->compileFlags & XML_XPATH_CHECKNS) != 0 &&
                xmlXPathNsLookup(ctxt, prefix) == nullptr) {
                xmlFree(prefix);
                xmlFree(name);
                c.error(XPATH_UNDEF_PREFIX_ERROR);
                return;
            }
        }
    }
    // The predicate chain starts from nothing, so a step without predicates ends up with child2
    // -1. The rewrite pass depends on that value to tell the two kinds apart.
    c.setLast(-1);
    skipBlanks(c);
    while (c.cur() == '[') {
        compilePredicate(c, false);
        if (c.failed()) {
            xmlFree(prefix);
            xmlFree(name);
            return;
        }
    }
    // child1 is the input path and child2 the last predicate of the chain. A successful add takes
    // prefix and name over.
    if (add(c, input, c.last(), kOpCollect, axis, test, type, prefix, name) < 0) {
        xmlFree(prefix);
        xmlFree(name);
    }
}

void compileRelativeLocationPath(Compiler &c) {
    skipBlanks(c);
    // A leading slash is accepted because compileFilterExpr hands over with the cursor still on
    // the "/" that follows a primary expression.
    if (c.cur() == '/' && c.at(1) == '/') {
        c.skip(2);
        skipBlanks(c);
        addDescendantOrSelf(c);
        if (c.failed()) return;
    } else if (c.cur() == '/') {
        c.skip(1);
        skipBlanks(c);
    }
    compileStep(c);
    if (c.failed()) return;
    skipBlanks(c);
    // Each turn uses the last step as its input, so a/b/c becomes a chain through child1 with c at
    // the top.
    while (c.cur() == '/') {
        if (c.at(1) == '/') {
            c.skip(2);
            skipBlanks(c);
            addDescendantOrSelf(c);
            if (c.failed()) return;
        } else {
            c.skip(1);
            skipBlanks(c);
        }
        compileStep(c);
        if (c.failed()) return;
        skipBlanks(c);
    }
}

void compileLocationPath(Compiler &c) {
    skipBlanks(c);
    if (c.cur() != '/') {
        compileRelativeLocationPath(c);
        return;
    }
    while (c.cur() == '/' && !c.failed()) {
        if (c.at(1) == '/') {
            c.skip(2);
            skipBlanks(c);
            addDescendantOrSelf(c);
            if (c.failed()) return;
            compileRelativeLocationPath(c);
        } else {
            c.skip(1);
            skipBlanks(c);
            xmlChar b = c.cur();
            // "/" alone selects the root; a non-ASCII name is not taken here.
            if (isAsciiLetter(b) || b == '_' || b == '.' || b == '@' || b == '*')
                compileRelativeLocationPath(c);
        }
    }
}

void compileFilterExpr(Compiler &c) {
    compilePrimary(c);
    if (c.failed()) return;
    skipBlanks(c);
    while (c.cur() == '[') {
        compilePredicate(c, true);
        if (c.failed()) return;
    }
    if (c.cur() == '/' && c.at(1) == '/') {
        c.skip(2);
        skipBlanks(c);
        addDescendantOrSelf(c);
        if (c.failed()) return;
        compileRelativeLocationPath(c);
    } else if (c.cur() == '/') {
        // The single "/" is left for the called function to skip; only "//" is handled here, since
        // it needs a step of its own.
        compileRelativeLocationPath(c);
    }
    if (c.failed()) return;
    skipBlanks(c);
}

bool isNodeTypeRange(const xmlChar *start, const xmlChar *end) {
    static const char *const kTypes[] = {"node", "text", "comment", "processing-instruction"};
    // The range is not terminated at its end, so the lengths are compared first and the bytes only
    // when they agree.
    size_t n = static_cast<size_t>(end - start);
    for (const char *t : kTypes)
        if (std::strlen(t) == n && std::memcmp(start, t, n) == 0) return true;
    return false;
}

// Chooses between a filter expression and a location path from the first byte or, for a name, from
// what comes after it. This only looks ahead: the cursor has not moved past the name when the
// chosen function starts.
void compilePathExpr(Compiler &c) {
    skipBlanks(c);
    xmlChar b = c.cur();
    bool filter = false;
    if (b == '$' || b == '(' || isDigit(b) || b == '\'' || b == '"' ||
        (b == '.' && isDigit(c.at(1)))) {
        filter = true;
    } else if (b == '*' || b == '/' || b == '@' || b == '.') {
        filter = false;
    } else {
        const xmlChar *end = scanNameAhead(c.p);
        if (c.failed()) return;
        if (end == c.p->cursor) {
            c.error(XPATH_EXPR_ERROR);
            return;
        }
        // An explicit axis settles it as a path. In self::node() the scanned range is
        // "self::node", which is no node type and is followed by "(", so without this test it
        // would be compiled as a function call.
        bool axisForm = false;
        for (const xmlChar *q = c.p->cursor; q + 1 < end; q++)
            if (q[0] == ':' && q[1] == ':') axisForm = true;
        if (!axisForm) {
            const xmlChar *after = end;
            while (isBlank(*after)) after++;
            // concat(...) is a function call and goes to the filter form, while text() is a node
            // test and stays a path.
            if (*after == '(' && !isNodeTypeRange(c.p->cursor, end)) filter = true;
        }
    }
    if (filter) {
        compileFilterExpr(c);
        return;
    }
    // A location path starts from a step of its own with no children: the root for "/a", the
    // context node for "a". The cursor stays on the "/" for compileLocationPath.
    if (add(c, -1, -1, c.cur() == '/' ? kOpRoot : kOpNode) < 0) return;
    compileLocationPath(c);
}

void compileUnion(Compiler &c) {
    compilePathExpr(c);
    if (c.failed()) return;
    skipBlanks(c);
    while (c.cur() == '|') {
        int left = c.last();
        c.skip(1);
        // Gives the right side a fresh start. A literal or a number takes the last step as its
        // child1 and would otherwise hang on the left path.
        if (add(c, -1, -1, kOpNode) < 0) return;
        compilePathExpr(c);
        if (c.failed()) return;
        if (add(c, left, c.last(), kOpUnion) < 0) return;
        skipBlanks(c);
    }
}

void compileUnary(Compiler &c) {
    skipBlanks(c);
    int minus = 0;
    while (c.cur() == '-') {
        minus++;
        c.skip(1);
        skipBlanks(c);
    }
    compileUnion(c);
    if (c.failed()) return;
    // Only the parity of the signs matters: "-x" gives operand 2, "--x" gives 3 and "---x" gives 2
    // again. An even count still gets a step, since unary minus in XPath turns its operand into a
    // number even when the signs cancel out.
    if (minus > 0) add(c, c.last(), -1, kOpPlus, (minus & 1) ? 2 : 3);
}

void compileMultiplicative(Compiler &c) {
    compileUnary(c);
    if (c.failed()) return;
    skipBlanks(c);
    // An operand has just been compiled at the top of this loop, so "*" can only be the
    // multiplication here. "* * *" is therefore a name test, the operator and a name test.
    while (true) {
        int op;
        if (c.cur() == '*') {
            op = 0;
            c.skip(1);
        } else if (startsWith(c, "div")) {
            op = 1;
            c.skip(3);
        } else if (startsWith(c, "mod")) {
            op = 2;
            c.skip(3);
        } else {
            return;
        }
        // Taken before the right operand moves the last step. As the new step then becomes the
        // left side of the next turn, the operators group to the left: 8 div 4 div 2 is (8 div 4)
        // div 2. The other binary levels work in the same way.
        int left = c.last();
        skipBlanks(c);
        compileUnary(c);
        if (c.failed()) return;
        if (add(c, left, c.last(), kOpMult, op) < 0) return;
        skipBlanks(c);
    }
}

void compileAdditive(Compiler &c) {
    compileMultiplicative(c);
    if (c.failed()) return;
    skipBlanks(c);
    while (c.cur() == '+' || c.cur() == '-') {
        // Operands 1 and 0 are the binary forms of this step; compileUnary uses 2 and 3 on the
        // same operation, so the four values must stay distinct.
        int plus = c.cur() == '+' ? 1 : 0;
        int left = c.last();
        c.skip(1);
        skipBlanks(c);
        compileMultiplicative(c);
        if (c.failed()) return;
        if (add(c, left, c.last(), kOpPlus, plus) < 0) return;
        skipBlanks(c);
    }
}

void compileRelational(Compiler &c) {
    compileAdditive(c);
    if (c.failed()) return;
    skipBlanks(c);
    while (c.cur() == '<' || c.cur() == '>') {
        int less = c.cur() == '<' ? 1 : 0;
        int left = c.last();
        c.skip(1);
        // The two operands cover the four operators: "<" is 1, 1; "<=" is 1, 0; ">" is 0, 1 and
        // ">=" is 0, 0.
        int strict = 1;
        if (c.cur() == '=') {
            strict = 0;
            c.skip(1);
        }
        skipBlanks(c);
        compileAdditive(c);
        if (c.failed()) return;
        if (add(c, left, c.last(), kOpCmp, less, strict) < 0) return;
        skipBlanks(c);
    }
}

void compileEquality(Compiler &c) {
    compileRelational(c);
    if (c.failed()) return;
    skipBlanks(c);
    // A "!" without "=" is not consumed. It stays under the cursor, and the caller that expects a
    // bracket, a comma or the end of the text rejects it.
    while (c.cur() == '=' || (c.cur() == '!' && c.at(1) == '=')) {
        int equal = c.cur() == '=' ? 1 : 0;
        int left = c.last();
        c.skip(equal ? 1 : 2);
        skipBlanks(c);
        compileRelational(c);
        if (c.failed()) return;
        if (add(c, left, c.last(), kOpEqual, equal) < 0) return;
        skipBlanks(c);
    }
}

void compileAnd(Compiler &c) {
    compileEquality(c);
    if (c.failed()) return;
    skipBlanks(c);
    while (startsWith(c, "and")) {
        int left = c.last();
        c.skip(3);
        skipBlanks(c);
        compileEquality(c);
        if (c.failed()) return;
        if (add(c, left, c.last(), kOpAnd) < 0) return;
        skipBlanks(c);
    }
}

// The entry to the grammar and the point through which it recurses, by way of parentheses,
// predicates and function arguments. Counting the depth here alone is therefore enough to bound
// the stack; the levels below it are a fixed number of calls.
void compileExpr(Compiler &c, bool sort) {
    int &depth = c.depthWord();
    if (depth >= kDepthLimit) {
        c.error(XPATH_RECURSION_LIMIT_EXCEEDED);
        return;
    }
    // Raised only after the limit test has passed. Errors in the loop leave by break rather than
    // return, so that the matching decrease is always reached.
    depth += kDepthUnit;
    compileAnd(c);
    skipBlanks(c);
    while (!c.failed() && startsWith(c, "or")) {
        int left = c.last();
        c.skip(2);
        skipBlanks(c);
        compileAnd(c);
        if (c.failed()) break;
        if (add(c, left, c.last(), kOpOr) < 0) break;
        skipBlanks(c);
    }
    depth -= kDepthUnit;
    if (c.failed()) return;
    xmlXPathCompExprPtr comp = c.comp();
    // A lone literal or number has no order, so it gets no sort step; any other result gets one
    // when the caller asks for it.
    if (sort && comp->lastStep >= 0 && comp->stepArray[comp->lastStep].op != kOpValue)
        add(c, comp->lastStep, -1, kOpSort);
}

// ---- Rewrite pass -------------------------------------------------------------

bool isBareDescendantOrSelf(const xmlXPathStep &s) {
    // child2 must be -1: a predicate on the step selects among its nodes, and folding the step
    // away would lose it.
    return s.op == kOpCollect && s.child2 == -1 && s.operand == kAxisDescendantOrSelf &&
           s.operand2 == kTestType && s.operand3 == 0;
}

void rewriteStep(xmlXPathCompExprPtr comp, xmlXPathStep &step) {
    // A step with predicates is left alone because positions would change: //a[1] takes the first
    // a below each parent, whereas descendant::a[1] would take one from the whole subtree.
    if (step.op != kOpCollect || step.child1 < 0 || step.child2 != -1) return;
    const xmlXPathStep &input = comp->stepArray[step.child1];
    if (!isBareDescendantOrSelf(input)) return;
    if (step.operand == kAxisChild || step.operand == kAxisDescendant) {
        step.operand = kAxisDescendant;
    } else if (step.operand == kAxisDescendantOrSelf || step.operand == kAxisSelf) {
        step.operand = kAxisDescendantOrSelf;
    } else {
        return;
    }
    // For //a the steps are root, descendant-or-self::node() and child::a. The last becomes
    // descendant::a with the root as child1. The middle step stays in the array, so no index
    // shifts, but this step no longer leads to it.
    step.child1 = input.child1;
}

struct Pending {
    int step;
    int level;
};

// Walks the tree from the last step with a stack of its own, so that a
// path or union chain of any length is rewritten in constant stack space.
// With a context it still gives up below the nesting limit, counting the
// levels in the context's depth word from where the caller left it.
void rewrite(xmlXPathContextPtr ctxt, xmlXPathCompExprPtr comp) {
    int base = ctxt != nullptr ? ctxt->recursionDepth : 0;
    size_t capacity = 64;
    auto *stack = static_cast<Pending *>(xmlMalloc(capacity * sizeof(Pending)));
    if (stack == nullptr) {
        // Not fatal to the compilation: folding saves work but does not change the result, so the
        // unfolded steps can be used as they are.
        memoryError(ctxt, "rewriting steps\n");
        return;
    }
    size_t count = 0;
    stack[count++] = {comp->lastStep, 0};
    while (count > 0) {
        Pending item = stack[--count];
        // Children are pushed without a look at them, so the -1 of an absent child ends here.
        if (item.step < 0 || item.step >= comp->stepCount) continue;
        if (ctxt != nullptr) {
            if (base + item.level >= kDepthLimit) continue;
            // Leaves the deepest level reached in the context, and nothing here lowers it again.
            // Both callers put the old depth back after the walk.
            if (base + item.level + 1 > ctxt->recursionDepth)
                ctxt->recursionDepth = base + item.level + 1;
        }
        xmlXPathStep &step = comp->stepArray[item.step];
        // The child1 of a value is merely the step that came before it. In 1+2 the value 2 has the
        // value 1 as child1, although 1 is already reached through the plus step; following such
        // links would walk the same steps again.
        if (step.op == kOpValue) continue;
        // Has to come before the children are pushed, so that the walk continues from the new
        // child1 and passes over the folded step.
        rewriteStep(comp, step);
        // Each turn pushes at most two entries, so room for two is all that has to be ensured.
        if (count + 2 > capacity) {
            // Keeps the doubled size in bytes from wrapping round. Stopping early is harmless, as
            // each fold is complete in itself.
            if (capacity > (static_cast<size_t>(-1) / 2) / sizeof(Pending)) break;
            auto *bigger = static_cast<Pending *>(xmlRealloc(stack, 2 * capacity * sizeof(Pending)));
            if (bigger == nullptr) {
                memoryError(ctxt, "rewriting steps\n");
                break;
            }
            // Replaced only on success; after a failed realloc the old block is still valid and is
            // freed below.
            stack = bigger;
            capacity *= 2;
        }
        // child2 below child1, so that child1 is walked first, as a
        // recursive walk would.
        stack[count++] = {step.child2, item.level + 1};
        stack[count++] = {step.child1, item.level + 1};
    }
    xmlFree(stack);
}

}  // namespace

namespace ostrel2::xpath {

// Appends a step and makes it the last one. Growing may move the array, so pointers and references
// into it do not survive this call, while indices do.
int addStep(xmlXPathParserContextPtr pctxt, int child1, int child2, int op, int operand,
            int operand2, int operand3, void *data, void *data2) {
    xmlXPathCompExprPtr comp = pctxt->compiled;
    if (comp->stepCount >= comp->stepCapacity) {
        xmlXPathStep *steps = nullptr;
        // The limit is tested before doubling. At or above it steps stays NULL, and the case is
        // reported like a failed allocation.
        if (comp->stepCapacity < kMaxSteps) {
            size_t capacity = static_cast<size_t>(comp->stepCapacity) * 2;
            steps = static_cast<xmlXPathStep *>(
                xmlRealloc(comp->stepArray, capacity * sizeof(xmlXPathStep)));
            if (steps != nullptr) {
                // realloc leaves the added half undefined; it is cleared so that unused steps hold
                // no stray pointers.
                std::memset(steps + comp->stepCapacity, 0,
                            static_cast<size_t>(comp->stepCapacity) * sizeof(xmlXPathStep));
                comp->stepArray = steps;
                comp->stepCapacity = static_cast<int>(capacity);
            }
        }
        if (steps == nullptr) {
            pctxt->errorCode = XPATH_MEMORY_ERROR;
            memoryError(pctxt->context, "adding step\n");
            return -1;
        }
    }
    // Only these operations carry names in data and data2. The data of a value step is an object
    // and must not reach the dictionary.
    bool named = op == kOpCollect || op == kOpVariable || op == kOpFunction;
    if (named && comp->dictionary != nullptr) {
        const xmlChar *d1 = nullptr;
        const xmlChar *d2 = nullptr;
        if (data != nullptr) d1 = xmlDictLookup(comp->dictionary, static_cast<xmlChar *>(data), -1);
        if (data2 != nullptr)
            d2 = xmlDictLookup(comp->dictionary, static_cast<xmlChar *>(data2), -1);
        // Nothing has been freed at this point, so the caller can still release both strings when
        // it sees -1.
        if ((data != nullptr && d1 == nullptr) || (data2 != nullptr && d2 == nullptr)) {
            pctxt->errorCode = XPATH_MEMORY_ERROR;
            memoryError(pctxt->context, "adding step\n");
            return -1;
        }
        // From here on the step refers to the dictionary's strings. The copies are freed only once
        // both lookups have worked.
        xmlFree(data);
        xmlFree(data2);
        data = const_cast<xmlChar *>(d1);
        data2 = const_cast<xmlChar *>(d2);
    }
    int index = comp->stepCount++;
    xmlXPathStep &step = comp->stepArray[index];
    step.op = op;
    step.child1 = child1;
    step.child2 = child2;
    step.operand = operand;
    step.operand2 = operand2;
    step.operand3 = operand3;
    step.data = data;
    step.data2 = data2;
    step.cachedFunction = nullptr;
    step.cachedURI = nullptr;
    comp->lastStep = index;
    return index;
}

void compileNumber(xmlXPathParserContextPtr pctxt) {
    // A reference to the parser's own cursor, so that moving it here consumes the input.
    const xmlChar *&in = pctxt->cursor;
    double value = 0.0;
    bool integerDigits = false;
    while (isDigit(*in)) {
        value = value * 10 + (*in - '0');
        integerDigits = true;
        in++;
    }
    if (*in == '.') {
        in++;
        // Rejects a lone "." but lets "5." through, as the digits may be missing on one side of
        // the point only.
        if (!integerDigits && !isDigit(*in)) {
            xmlXPathErr(pctxt, XPATH_NUMBER_ERROR);
            return;
        }
        // Zeros right after the point are counted apart, so they do not use up the 20 digits that
        // are kept.
        int zeros = 0;
        while (*in == '0') {
            zeros++;
            in++;
        }
        double fraction = 0.0;
        int taken = 0;
        while (isDigit(*in) && taken < 20) {
            fraction = fraction * 10 + (*in - '0');
            taken++;
            in++;
        }
        while (isDigit(*in)) in++;
        // For ".05" there is one zero and one digit taken with fraction 5, so 5 / 10^2 = 0.05 is
        // added. Digits after the twentieth are skipped above and do not count in the power.
        value += fraction / std::pow(10.0, zeros + taken);
    }
    if (*in == 'e' || *in == 'E') {
        in++;
        bool negative = false;
        if (*in == '-' || *in == '+') negative = *in++ == '-';
        int exponent = 0;
        while (isDigit(*in)) {
            // Stops growing at a million, so the exponent stays below ten million and the int
            // cannot overflow. Further digits are still consumed.
            if (exponent < 1000000) exponent = exponent * 10 + (*in - '0');
            in++;
        }
        value *= std::pow(10.0, negative ? -exponent : exponent);
    }
    xmlXPathObjectPtr obj = cachedFloat(pctxt->context, value);
    if (obj == nullptr) {
        pctxt->errorCode = XPATH_MEMORY_ERROR;
        return;
    }
    if (addStep(pctxt, pctxt->compiled->lastStep, -1, kOpValue, XPATH_NUMBER, 0, 0, obj,
                nullptr) < 0)
        recycleObject(pctxt->context, obj);
}

void compileForEvaluation(xmlXPathParserContextPtr pctxt) {
    xmlXPathContextPtr ctxt = pctxt->context;
    int savedDepth = ctxt != nullptr ? ctxt->recursionDepth : 0;
    Compiler c{pctxt};
    compileExpr(c, true);
    // The depth the caller had is put back whatever the outcome, so that a failed compilation does
    // not use up nesting for later ones.
    if (ctxt != nullptr) ctxt->recursionDepth = savedDepth;
    if (c.failed()) return;
    skipBlanks(c);
    // The grammar stops at the first byte it cannot use, so text left over, as in "a b", shows up
    // only here.
    if (c.cur() != 0) {
        c.error(XPATH_EXPR_ERROR);
        return;
    }
    xmlXPathCompExprPtr comp = pctxt->compiled;
    // A single step has no input to be folded with.
    if (comp->stepCount > 1 && comp->lastStep >= 0) {
        rewrite(ctxt, comp);
        if (ctxt != nullptr) ctxt->recursionDepth = savedDepth;
    }
}

}  // namespace ostrel2::xpath

extern "C" {

// Returns a compiled expression that the caller owns, or NULL for a NULL string or any error. ctxt
// may be NULL; the nesting is then counted in the Compiler.
xmlXPathCompExprPtr xmlXPathCtxtCompile(xmlXPathContextPtr ctxt, const xmlChar *str) {
    if (str == nullptr) return nullptr;
    // Tried first; when it gives a result, the grammar and the rewrite pass are not run at all.
    xmlXPathCompExprPtr comp = compileStreamForm(ctxt, str);
    if (comp != nullptr) return comp;
    ostrel2::ensureInitialised();
    xmlXPathParserContextPtr pctxt = xmlXPathNewParserContext(str, ctxt);
    if (pctxt == nullptr) return nullptr;
    int savedDepth = ctxt != nullptr ? ctxt->recursionDepth : 0;
    Compiler c{pctxt};
    compileExpr(c, true);
    if (ctxt != nullptr) ctxt->recursionDepth = savedDepth;
    if (!c.failed()) {
        skipBlanks(c);
        if (c.cur() != 0) c.error(XPATH_EXPR_ERROR);
    }
    if (c.failed()) {
        xmlXPathFreeParserContext(pctxt);
        return nullptr;
    }
    comp = pctxt->compiled;
    if (comp->stepCount > 1 && comp->lastStep >= 0) {
        rewrite(ctxt, comp);
        if (ctxt != nullptr) ctxt->recursionDepth = savedDepth;
    }
    // Detached first, so that freeing the parser context does not take the result with it.
    pctxt->compiled = nullptr;
    xmlXPathFreeParserContext(pctxt);
    // The expression keeps its own copy of the text, so the caller's string need not outlive this
    // call.
    comp->expression = xmlStrdup(str);
    if (comp->expression == nullptr) {
        memoryError(ctxt, "allocating expression\n");
        xmlXPathFreeCompExpr(comp);
        return nullptr;
    }
    return comp;
}

xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str) { return xmlXPathCtxtCompile(nullptr, str); }

}  // extern "C"
