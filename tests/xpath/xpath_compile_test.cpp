// The XPath compiler: step arrays of typical expressions, the rewrite of
// "//" steps, compile errors with their offsets, the name scanners on both
// paths, the streaming shortcut and the nesting limits.
//
// The streaming shortcut takes simple location paths ("//a", "a/b") before
// the grammar runs, so the step-array cases use forms that it refuses (a
// predicate, a parenthesis, a function call, an axis or an operator).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <ostrel2/dict.h>
#include <ostrel2/pattern.h>

#include "tests/xpath/xpath_test_support.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace xpathtest;
namespace ix = ostrel2::xpath;

// Reported codes are this plus the error number.
constexpr int kBase = XML_XPATH_EXPRESSION_OK;

// Indexed directly by the op number of a step, so the entries must stand in the order of the op
// codes: a code added in the middle needs its name at the same place.
const char *const kOpNames[] = {"END",      "AND",  "OR",    "EQUAL",  "CMP",    "PLUS",
                                "MULT",     "UNION", "ROOT", "NODE",   "COLLECT", "VALUE",
                                "VARIABLE", "FUNCTION", "ARG", "PREDICATE", "FILTER", "SORT"};

// A null string prints as "-". That is why a name test without a prefix ends in "- a" in the
// tables, while a prefix with a wildcard ends in "p -".
std::string text(const void *p) {
    return p == nullptr ? "-" : reinterpret_cast<const char *>(p);
}

// One line per step: "index:OP child1 child2 operand operand2 operand3
// data data2", literals by value.
std::string dumpSteps(const xmlXPathCompExpr *comp) {
    // In the row for "//a[1]", "4:COLLECT 1 3 4 5 0 - a" reads as step 4, whose input is step 1,
    // whose predicate is step 3 and whose axis is 4. The two strings at the end are the prefix,
    // here null, and the name.
    std::string out;
    for (int i = 0; i < comp->stepCount; i++) {
        const xmlXPathStep &s = comp->stepArray[i];
        out += std::to_string(i) + ":" + kOpNames[s.op] + " " + std::to_string(s.child1) + " " +
               std::to_string(s.child2) + " " + std::to_string(s.operand) + " " +
               std::to_string(s.operand2) + " " + std::to_string(s.operand3);
        // The data of a VALUE step is an XPath object and not a string, so it is handled before
        // the branch that prints names.
        if (s.op == ix::kOpValue) {
            auto *obj = static_cast<xmlXPathObjectPtr>(s.data);
            // Strings are quoted and numbers are not, so the literal '1' and the number 1 stay
            // apart in the dump.
            out += obj->type == XPATH_STRING ? " '" + text(obj->stringValue) + "'"
                                             : " " + str(xmlXPathCastNumberToString(obj->numberValue));
        } else if (s.data != nullptr || s.data2 != nullptr) {
            out += " " + text(s.data) + " " + text(s.data2);
        }
        out += "\n";
    }
    // The last step is the top of the tree: the others are reached from it through child1 and
    // child2.
    out += "last " + std::to_string(comp->lastStep);
    return out;
}

// Counts every report but keeps the code and offset of the first, so a follow-up error cannot hide
// the one under test. The offset starts at -1 because 0 is a real position, as for the broken byte
// that opens "\xC3(".
struct ErrorCapture {
    // Being static, it can be passed as a plain C callback; the capture itself arrives through the
    // data pointer. The parser stores its offset in int1.
    static void handler(void *data, xmlError *err) {
        auto *self = static_cast<ErrorCapture *>(data);
        self->count++;
        if (self->count == 1) {
            self->code = err->code;
            self->offset = err->int1;
        }
    }
    int count = 0;
    int code = 0;
    int offset = -1;
};

// Errors without a context go to the thread's structured handler.
struct GlobalErrors {
    // The thread keeps a pointer to the member, so the object must stay in place until its
    // destructor has taken the handler out again.
    GlobalErrors() { xmlSetStructuredErrorFunc(&capture, ErrorCapture::handler); }
    ~GlobalErrors() {
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        // The last error is kept per thread and would otherwise carry over into whatever runs
        // next.
        xmlResetLastError();
    }
    ErrorCapture capture;
};

class XPathCompile : public testsupport::MemoryChecked {};

// The steps string is the complete output of dumpSteps, compared character by character, so
// spacing, line ends and the closing "last" line all count.
struct StepCase {
    const char *expr;
    const char *steps;
};

// Steps stand in the order they were added, and -1 means no child. A rewrite redirects links and
// removes nothing: in the first row, step 1 remains in the array although step 2 now takes its
// input from step 0. The child1 of a VALUE step just names the step before it, as in "1 + 2 * 3",
// where step 1 has child1 0.
const StepCase kStepCases[] = {
    // "//a" through the grammar (the parentheses keep the shortcut away):
    // the child step became a descendant step straight from ROOT.
    {"(//a)",
     "0:ROOT -1 -1 0 0 0\n1:COLLECT 0 -1 6 1 0\n2:COLLECT 0 -1 5 5 0 - a\n"
     "3:SORT 2 -1 0 0 0\n4:SORT 3 -1 0 0 0\nlast 4"},
    // A predicate keeps the descendant-or-self step.
    {"//a[1]",
     "0:ROOT -1 -1 0 0 0\n1:COLLECT 0 -1 6 1 0\n2:VALUE -1 -1 3 0 0 1\n"
     "3:PREDICATE -1 2 0 0 0\n4:COLLECT 1 3 4 5 0 - a\n5:SORT 4 -1 0 0 0\nlast 5"},
    {"--1", "0:VALUE -1 -1 3 0 0 1\n1:PLUS 0 -1 3 0 0\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"- - 1", "0:VALUE -1 -1 3 0 0 1\n1:PLUS 0 -1 3 0 0\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"-(-1)",
     "0:VALUE -1 -1 3 0 0 1\n1:PLUS 0 -1 2 0 0\n2:SORT 1 -1 0 0 0\n3:PLUS 2 -1 2 0 0\n"
     "4:SORT 3 -1 0 0 0\nlast 4"},
    // No SORT inside the argument of count, one inside that of sum.
    {"count(//a)",
     "0:ROOT -1 -1 0 0 0\n1:COLLECT 0 -1 6 1 0\n2:COLLECT 0 -1 5 5 0 - a\n"
     "3:ARG -1 2 0 0 0\n4:FUNCTION 3 -1 1 0 0 count -\n5:SORT 4 -1 0 0 0\nlast 5"},
    {"sum(//a)",
     "0:ROOT -1 -1 0 0 0\n1:COLLECT 0 -1 6 1 0\n2:COLLECT 0 -1 5 5 0 - a\n"
     "3:SORT 2 -1 0 0 0\n4:ARG -1 3 0 0 0\n5:FUNCTION 4 -1 1 0 0 sum -\n6:SORT 5 -1 0 0 0\nlast 6"},
    {"node()", "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 1 0\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"text ()", "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 1 3\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"comment()|processing-instruction('t')",
     "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 1 8\n2:NODE -1 -1 0 0 0\n3:NODE -1 -1 0 0 0\n"
     "4:COLLECT 3 -1 4 2 7 - t\n5:UNION 1 4 0 0 0\n6:SORT 5 -1 0 0 0\nlast 6"},
    {"child::text", "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 5 0 - text\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"child :: a", "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 5 0 - a\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"ancestor-or-self::p:*",
     "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 2 3 0 p -\n2:SORT 1 -1 0 0 0\nlast 2"},
    {"@*[2]",
     "0:NODE -1 -1 0 0 0\n1:VALUE -1 -1 3 0 0 2\n2:PREDICATE -1 1 0 0 0\n"
     "3:COLLECT 0 2 3 3 0\n4:SORT 3 -1 0 0 0\nlast 4"},
    {"../b[.]",
     "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 10 1 0\n2:NODE -1 -1 0 0 0\n3:PREDICATE -1 2 0 0 0\n"
     "4:COLLECT 1 3 4 5 0 - b\n5:SORT 4 -1 0 0 0\nlast 5"},
    // A self step after // folds into descendant-or-self; the union's
    // right operand starts with a NODE step of its own.
    {"a//self::b|x[1]",
     "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 5 0 - a\n2:COLLECT 1 -1 6 1 0\n"
     "3:COLLECT 1 -1 6 5 0 - b\n4:NODE -1 -1 0 0 0\n5:NODE -1 -1 0 0 0\n"
     "6:VALUE -1 -1 3 0 0 1\n7:PREDICATE -1 6 0 0 0\n8:COLLECT 5 7 4 5 0 - x\n"
     "9:UNION 3 8 0 0 0\n10:SORT 9 -1 0 0 0\nlast 10"},
    // Predicates chain on one step; a later step keeps its own.
    {"a[1][2]/b",
     "0:NODE -1 -1 0 0 0\n1:VALUE -1 -1 3 0 0 1\n2:PREDICATE -1 1 0 0 0\n"
     "3:VALUE -1 -1 3 0 0 2\n4:PREDICATE 2 3 0 0 0\n5:COLLECT 0 4 4 5 0 - a\n"
     "6:COLLECT 5 -1 4 5 0 - b\n7:SORT 6 -1 0 0 0\nlast 7"},
    {"(a)//b",
     "0:NODE -1 -1 0 0 0\n1:COLLECT 0 -1 4 5 0 - a\n2:SORT 1 -1 0 0 0\n3:COLLECT 2 -1 6 1 0\n"
     "4:COLLECT 2 -1 5 5 0 - b\n5:SORT 4 -1 0 0 0\nlast 5"},
    {"$p:v[1]/c",
     "0:VARIABLE -1 -1 0 0 0 v p\n1:VALUE -1 -1 3 0 0 1\n2:FILTER 0 1 0 0 0\n"
     "3:COLLECT 2 -1 4 5 0 - c\n4:SORT 3 -1 0 0 0\nlast 4"},
    {"1 + 2 * 3 div 4 mod 5 - 6",
     "0:VALUE -1 -1 3 0 0 1\n1:VALUE 0 -1 3 0 0 2\n2:VALUE 1 -1 3 0 0 3\n3:MULT 1 2 0 0 0\n"
     "4:VALUE 3 -1 3 0 0 4\n5:MULT 3 4 1 0 0\n6:VALUE 5 -1 3 0 0 5\n7:MULT 5 6 2 0 0\n"
     "8:PLUS 0 7 1 0 0\n9:VALUE 8 -1 3 0 0 6\n10:PLUS 8 9 0 0 0\n11:SORT 10 -1 0 0 0\nlast 11"},
    {"1<2 and 3>=4 or 5!=6=7",
     "0:VALUE -1 -1 3 0 0 1\n1:VALUE 0 -1 3 0 0 2\n2:CMP 0 1 1 1 0\n3:VALUE 2 -1 3 0 0 3\n"
     "4:VALUE 3 -1 3 0 0 4\n5:CMP 3 4 0 0 0\n6:AND 2 5 0 0 0\n7:VALUE 6 -1 3 0 0 5\n"
     "8:VALUE 7 -1 3 0 0 6\n9:EQUAL 7 8 0 0 0\n10:VALUE 9 -1 3 0 0 7\n11:EQUAL 9 10 1 0 0\n"
     "12:OR 6 11 0 0 0\n13:SORT 12 -1 0 0 0\nlast 13"},
    {"concat('x', \"y\")",
     "0:VALUE -1 -1 4 0 0 'x'\n1:ARG -1 0 0 0 0\n2:VALUE -1 -1 4 0 0 'y'\n3:ARG 1 2 0 0 0\n"
     "4:FUNCTION 3 -1 2 0 0 concat -\n5:SORT 4 -1 0 0 0\nlast 5"},
    {"'lit'", "0:VALUE -1 -1 4 0 0 'lit'\nlast 0"},
    {"/", "0:ROOT -1 -1 0 0 0\n1:SORT 0 -1 0 0 0\nlast 1"},
    {"f()", "0:FUNCTION -1 -1 0 0 0 f -\n1:SORT 0 -1 0 0 0\nlast 1"},
};

// Compiles each row without a context and compares the whole step array, so any change in step
// order, numbering or rewriting shows up here.
TEST_F(XPathCompile, StepArraysOfTheGrammar) {
    for (const StepCase &tc : kStepCases) {
        xmlXPathCompExprPtr comp = xmlXPathCompile(X(tc.expr));
        ASSERT_NE(comp, nullptr) << tc.expr;
        // A row taken by the streaming shortcut would have no steps to compare, so this tells a
        // badly chosen expression from a wrong step array.
        EXPECT_EQ(comp->streamForm, nullptr) << tc.expr;
        EXPECT_STREQ(reinterpret_cast<const char *>(comp->expression), tc.expr);
        EXPECT_EQ(dumpSteps(comp), tc.steps) << tc.expr;
        xmlXPathFreeCompExpr(comp);
    }
}

// The same expressions with a context: the names go to its dictionary.
TEST_F(XPathCompile, NamesAreInternedInTheContextDictionary) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    xmlDictPtr dict = xmlDictCreate();
    // The dictionary remains the test's own. It is released at the very end, after the expressions
    // and the context that refer to it.
    ctxt->dictionary = dict;
    for (const StepCase &tc : kStepCases) {
        xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, X(tc.expr));
        ASSERT_NE(comp, nullptr) << tc.expr;
        EXPECT_EQ(comp->dictionary, dict);
        // Interning changes where the names are stored but not the steps, so the same table
        // applies.
        EXPECT_EQ(dumpSteps(comp), tc.steps) << tc.expr;
        for (int i = 0; i < comp->stepCount; i++) {
            const xmlXPathStep &s = comp->stepArray[i];
            // The data of a VALUE step points to an object, which must not be looked up in the
            // dictionary as if it were a string.
            if (s.op == ix::kOpValue) continue;
            if (s.data != nullptr) {
                EXPECT_EQ(xmlDictOwns(dict, static_cast<xmlChar *>(s.data)), 1);
            }
            if (s.data2 != nullptr) {
                EXPECT_EQ(xmlDictOwns(dict, static_cast<xmlChar *>(s.data2)), 1);
            }
        }
        xmlXPathFreeCompExpr(comp);
    }
    xmlXPathFreeContext(ctxt);
    xmlDictFree(dict);
}

// Checks the value the number scanner produces for each way of writing a literal, then an exponent
// far out of range.
TEST_F(XPathCompile, NumberLiterals) {
    struct {
        const char *expr;
        double value;
    } cases[] = {
        {"12", 12},
        {"1.5", 1.5},
        {".25", 0.25},
        {"3.", 3},
        {"1e3", 1000},
        {"2E-2", 0.02},
        {"5e+1", 50},
        {"1e0000000000000000005", 1e5},  // leading zeros of the exponent
        // 30 fraction digits: the first 20 are kept.
        {"0.123456789012345678901234567890", 0.12345678901234567890},
        // Leading zeros do not count against the 20.
        {"0.0000000000000000000000000123456789012345678901234", 1.2345678901234567890e-26},
    };
    for (const auto &tc : cases) {
        xmlXPathCompExprPtr comp = xmlXPathCompile(X(tc.expr));
        ASSERT_NE(comp, nullptr) << tc.expr;
        // A bare literal becomes a single VALUE step without a SORT on top, so the number is found
        // in step 0.
        ASSERT_EQ(comp->stepCount, 1) << tc.expr;
        auto *obj = static_cast<xmlXPathObjectPtr>(comp->stepArray[0].data);
        ASSERT_EQ(obj->type, XPATH_NUMBER);
        // This comparison tolerates a few units in the last place, which leaves room for rounding
        // while the digits are scaled by the exponent.
        EXPECT_DOUBLE_EQ(obj->numberValue, tc.value) << tc.expr;
        xmlXPathFreeCompExpr(comp);
    }
    // The exponent stops growing past a million: no overflow, only infinity.
    xmlXPathCompExprPtr comp = xmlXPathCompile(X("1e99999999999999999999"));
    // An exponent this large is still a valid literal: compiling succeeds and the value carries
    // the consequence.
    ASSERT_NE(comp, nullptr);
    EXPECT_TRUE(std::isinf(static_cast<xmlXPathObjectPtr>(comp->stepArray[0].data)->numberValue));
    xmlXPathFreeCompExpr(comp);
}

// The grammar never reaches the number scanner on a "." without digits, so
// error 1 is driven through the scanner itself.
TEST_F(XPathCompile, NumberScannerRefusesALonePoint) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    ErrorCapture capture;
    ctxt->structuredError = ErrorCapture::handler;
    ctxt->errorData = &capture;
    xmlXPathParserContextPtr pctxt = xmlXPathNewParserContext(X(".x"), ctxt);
    ix::compileNumber(pctxt);
    EXPECT_EQ(pctxt->errorCode, XPATH_NUMBER_ERROR);
    EXPECT_EQ(capture.code, kBase + XPATH_NUMBER_ERROR);
    // The point has been consumed when the error is raised, so the offset is that of the "x"
    // behind it.
    EXPECT_EQ(capture.offset, 1);
    // A refused number adds no step.
    EXPECT_EQ(pctxt->compiled->stepCount, 0);
    xmlXPathFreeParserContext(pctxt);
    xmlXPathFreeContext(ctxt);
}

// The error is the bare XPath number, to which the test adds kBase. The offset counts bytes from
// the start of the expression to where the parser stood when it gave up.
struct ErrorCase {
    const char *expr;
    int error;
    int offset;
};

// In "(a)[1 2]" the offset is 6, the position of the 2: the blank after the 1 was skipped before
// the missing bracket was noticed. In "processing-instruction(a)" it is 23, just behind the 22
// letters and the parenthesis. Where something is missing at the end, the offset is the length, as
// in "f(1" with 3.
const ErrorCase kErrorCases[] = {
    {"'abc", XPATH_UNFINISHED_LITERAL_ERROR, 4},
    {"\"a\x01\"", XPATH_UNFINISHED_LITERAL_ERROR, 2},
    {"processing-instruction(a)", XPATH_START_LITERAL_ERROR, 23},
    {"$", XPATH_VARIABLE_REF_ERROR, 1},
    {"$ 1", XPATH_VARIABLE_REF_ERROR, 1},
    {"a[1", XPATH_INVALID_PREDICATE_ERROR, 3},
    {"(a)[1 2]", XPATH_INVALID_PREDICATE_ERROR, 6},
    {"a]", XPATH_EXPR_ERROR, 1},
    {"f(", XPATH_EXPR_ERROR, 2},
    {"f(1,", XPATH_EXPR_ERROR, 4},
    {"f(1", XPATH_EXPR_ERROR, 3},
    {"(1", XPATH_EXPR_ERROR, 2},
    {"1 +", XPATH_EXPR_ERROR, 3},
    {"", XPATH_EXPR_ERROR, 0},
    {"p:", XPATH_EXPR_ERROR, 2},
    {"foo(", XPATH_EXPR_ERROR, 4},
    {"bar()baz", XPATH_EXPR_ERROR, 5},
    {"a::b", XPATH_EXPR_ERROR, 2},
    {"/\xC3\xA9[1]", XPATH_EXPR_ERROR, 1},  // a non-ASCII name after "/" is not taken
    {"node(", XPATH_UNCLOSED_ERROR, 5},
    {"text(1)", XPATH_UNCLOSED_ERROR, 5},
    {"processing-instruction('t'", XPATH_UNCLOSED_ERROR, 26},
    {"(a\xC3)", XPATH_ENCODING_ERROR, 2},
    {"\xC3(", XPATH_ENCODING_ERROR, 0},
    {"(a\xEF\xBF\xBF)", XPATH_INVALID_CHAR_ERROR, 2},
    {"a[b\xED\xA0\x80]", XPATH_INVALID_CHAR_ERROR, 3},  // a surrogate
};

// Runs every row through both reporting routes, which must agree on the code and the offset.
TEST_F(XPathCompile, ErrorsWithTheirOffsets) {
    for (const ErrorCase &tc : kErrorCases) {
        // Through a context, which records the error ...
        xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
        ErrorCapture capture;
        ctxt->structuredError = ErrorCapture::handler;
        ctxt->errorData = &capture;
        EXPECT_EQ(xmlXPathCtxtCompile(ctxt, X(tc.expr)), nullptr) << tc.expr;
        // One mistake gives one report, even though the error passes up through several levels of
        // the grammar.
        EXPECT_EQ(capture.count, 1) << tc.expr;
        EXPECT_EQ(capture.code, kBase + tc.error) << tc.expr;
        EXPECT_EQ(capture.offset, tc.offset) << tc.expr;
        // The context keeps the error in its own record as well as calling the handler.
        EXPECT_EQ(ctxt->recordedError.code, kBase + tc.error) << tc.expr;
        // Leaving through an error must undo the depth counting too, or a context used again would
        // run out of nesting early.
        EXPECT_EQ(ctxt->recursionDepth, 0) << tc.expr;
        xmlXPathFreeContext(ctxt);
        // ... and without, through the central raiser.
        GlobalErrors global;
        // No context is passed, so only the thread's handler can see this error.
        EXPECT_EQ(xmlXPathCompile(X(tc.expr)), nullptr) << tc.expr;
        EXPECT_EQ(global.capture.code, kBase + tc.error) << tc.expr;
        EXPECT_EQ(global.capture.offset, tc.offset) << tc.expr;
    }
}

TEST_F(XPathCompile, ContextFlags) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    ErrorCapture capture;
    ctxt->structuredError = ErrorCapture::handler;
    ctxt->errorData = &capture;
    // Without flag 1 an unknown prefix compiles.
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, X("a:b[1]"));
    EXPECT_NE(comp, nullptr);
    xmlXPathFreeCompExpr(comp);
    // With this flag a prefix is looked up while compiling, so one that is not registered is
    // refused here and not at evaluation.
    ctxt->compileFlags = XML_XPATH_CHECKNS;
    EXPECT_EQ(xmlXPathCtxtCompile(ctxt, X("a:b[1]")), nullptr);
    EXPECT_EQ(capture.code, kBase + XPATH_UNDEF_PREFIX_ERROR);
    // The whole name "a:b" was read before the prefix was looked up, so the offset is 3, at the
    // bracket.
    EXPECT_EQ(capture.offset, 3);
    // The capture keeps its first error, so it has to be reset before the next one. Assigning in
    // place keeps the pointer held by the context valid.
    capture = ErrorCapture();
    // The check also covers a prefix before a wildcard and one inside a predicate.
    EXPECT_EQ(xmlXPathCtxtCompile(ctxt, X("x[a:*]")), nullptr);
    EXPECT_EQ(capture.code, kBase + XPATH_UNDEF_PREFIX_ERROR);
    // Once the prefix is registered, the expression refused above compiles under the same flag.
    ASSERT_EQ(xmlXPathRegisterNs(ctxt, X("a"), X("urn:a")), 0);
    comp = xmlXPathCtxtCompile(ctxt, X("a:b[1]"));
    EXPECT_NE(comp, nullptr);
    xmlXPathFreeCompExpr(comp);
    // Flag 2 forbids variables, after the whole reference was read.
    capture = ErrorCapture();
    comp = xmlXPathCtxtCompile(ctxt, X("$v + 1"));
    EXPECT_NE(comp, nullptr);
    xmlXPathFreeCompExpr(comp);
    // The flags are replaced and not added to, so the prefix check is off from here on.
    ctxt->compileFlags = XML_XPATH_NOVAR;
    EXPECT_EQ(xmlXPathCtxtCompile(ctxt, X("1 + $v ")), nullptr);
    EXPECT_EQ(capture.code, kBase + XPATH_FORBID_VARIABLE_ERROR);
    // The reference starts at 4 and its name ends at 6. The blank behind it is consumed too, which
    // puts the offset at 7, the end of the string.
    EXPECT_EQ(capture.offset, 7);
    xmlXPathFreeContext(ctxt);
}

// Each shape nests through another construct of the grammar: parentheses, predicates, function
// arguments and a sign before a parenthesis. All of them must meet the same limit.
TEST_F(XPathCompile, NestingIsBoundedWithAndWithoutAContext) {
    struct Shape {
        const char *open;
        const char *inner;
        const char *close;
    } shapes[] = {{"(", "1", ")"}, {"a[", "1", "]"}, {"f(", "1", ")"}, {"-(", "1", ")"}};
    for (const Shape &s : shapes) {
        // Repeats the opening part depth times, then the inner expression, then as many closing
        // parts: "a[" at depth 2 gives "a[a[1]]".
        auto nested = [&](int depth) {
            std::string e;
            for (int i = 0; i < depth; i++) e += s.open;
            e += s.inner;
            for (int i = 0; i < depth; i++) e += s.close;
            return e;
        };
        // 499 levels inside the outermost one fit; 500 do not.
        for (int depth : {499, 500, 600, 1000000}) {
            std::string e = nested(depth);
            bool fits = depth < 500;
            xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
            ErrorCapture capture;
            ctxt->structuredError = ErrorCapture::handler;
            ctxt->errorData = &capture;
            xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, X(e.c_str()));
            EXPECT_EQ(comp != nullptr, fits) << s.open << depth;
            if (!fits) {
                EXPECT_EQ(capture.code, kBase + XPATH_RECURSION_LIMIT_EXCEEDED);
            }
            EXPECT_EQ(ctxt->recursionDepth, 0);
            // The pointer is null when the expression was refused, so this call relies on null
            // being accepted.
            xmlXPathFreeCompExpr(comp);
            xmlXPathFreeContext(ctxt);

            GlobalErrors global;
            // The same limit has to hold when there is no context whose depth word could do the
            // counting.
            comp = xmlXPathCompile(X(e.c_str()));
            EXPECT_EQ(comp != nullptr, fits) << s.open << depth << " without a context";
            if (!fits) {
                EXPECT_EQ(global.capture.code, kBase + XPATH_RECURSION_LIMIT_EXCEEDED);
            }
            xmlXPathFreeCompExpr(comp);
        }
    }
}

// A context's depth word counts from where the caller left it.
TEST_F(XPathCompile, ContextDepthIsRestored) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    ctxt->structuredError = ErrorCapture::handler;
    ErrorCapture capture;
    ctxt->errorData = &capture;
    // Starting this high leaves room for the outermost expression but not for another one inside
    // it, so "1 + 2" compiles and "(1)" is refused.
    ctxt->recursionDepth = 4990;
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxt, X("1 + 2"));
    EXPECT_NE(comp, nullptr);
    // The depth returns to the caller's value and not to 0, and the check after the failed compile
    // below wants the same.
    EXPECT_EQ(ctxt->recursionDepth, 4990);
    xmlXPathFreeCompExpr(comp);
    EXPECT_EQ(xmlXPathCtxtCompile(ctxt, X("(1)")), nullptr);
    EXPECT_EQ(capture.code, kBase + XPATH_RECURSION_LIMIT_EXCEEDED);
    EXPECT_EQ(ctxt->recursionDepth, 4990);
    xmlXPathFreeContext(ctxt);
}

// Counts COLLECT steps by their axis, which is held in operand. It goes through the whole array,
// including steps that a rewrite left without a link to them.
int countAxis(const xmlXPathCompExpr *comp, int axis) {
    int n = 0;
    for (int i = 0; i < comp->stepCount; i++)
        if (comp->stepArray[i].op == ix::kOpCollect && comp->stepArray[i].operand == axis) n++;
    return n;
}

// Long paths and union chains are rewritten without recursion; with a
// context the pass still stops at the nesting limit.
TEST_F(XPathCompile, RewriteOfLongPathsUsesNoRecursion) {
    // Long enough that one level of recursion per step could exhaust the stack.
    const int kSteps = 300000;
    std::string path;
    for (int i = 0; i < kSteps; i++) path += "//a";
    path += "[1]";  // keeps the streaming shortcut away
    xmlXPathCompExprPtr comp = xmlXPathCompile(X(path.c_str()));
    ASSERT_NE(comp, nullptr);
    // Every step but the last (which has the predicate) became descendant.
    EXPECT_EQ(countAxis(comp, ix::kAxisDescendant), kSteps - 1);
    xmlXPathFreeCompExpr(comp);

    // With a context, reaching the nesting limit ends the rewrite and not the compile: the
    // expression is still returned, with the steps not yet reached left in their two-step form.
    // The bounds are loose because the exact number depends on how the pass counts its depth.
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    comp = xmlXPathCtxtCompile(ctxt, X(path.c_str()));
    ASSERT_NE(comp, nullptr);
    int rewritten = countAxis(comp, ix::kAxisDescendant);
    EXPECT_GT(rewritten, 2000);
    EXPECT_LT(rewritten, 5000);
    // The rewrite gives back the depth it counted, even when it stopped at the limit.
    EXPECT_EQ(ctxt->recursionDepth, 0);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(ctxt);

    // The first member has a predicate, which keeps the shortcut away and its own "//" from being
    // rewritten. Each of the 150,000 others gives exactly one descendant step.
    const int kMembers = 150000;
    std::string chain = "//b[1]";
    for (int i = 0; i < kMembers; i++) chain += "|//a";
    comp = xmlXPathCompile(X(chain.c_str()));
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(countAxis(comp, ix::kAxisDescendant), kMembers);
    xmlXPathFreeCompExpr(comp);
}

TEST_F(XPathCompile, StepLimit) {
    // Each "|a" adds four steps; the array stops doubling once it holds a
    // million steps, at 1,310,720.
    std::string chain = "a[1]";
    // The four steps are two NODE steps, a COLLECT and a UNION, as in the "a//self::b|x[1]" row.
    // 330,000 members need 1,320,000 steps, just over the 1,310,720 available.
    for (int i = 0; i < 330000; i++) chain += "|a";
    xmlXPathContextPtr ctxt = xmlXPathNewContext(nullptr);
    ErrorCapture capture;
    ctxt->structuredError = ErrorCapture::handler;
    ctxt->errorData = &capture;
    EXPECT_EQ(xmlXPathCtxtCompile(ctxt, X(chain.c_str())), nullptr);
    // Reported as a memory failure ("adding step").
    EXPECT_EQ(capture.code, XML_ERR_NO_MEMORY);
    EXPECT_EQ(ctxt->recursionDepth, 0);
    xmlXPathFreeContext(ctxt);
}

// The parser context reads the string in place: s must outlive it.
xmlXPathParserContextPtr scannerAt(const std::string &s) {
    // Without a context the scanner reports to the thread's handler, so a test that expects errors
    // here installs a GlobalErrors first.
    return xmlXPathNewParserContext(X(s.c_str()), nullptr);
}

// Runs both scanners over the same input. They differ at a colon: from "a:b c" the NCName scanner
// takes "a" and stops at 1, while the name scanner takes "a:b" and stops at 3. The end positions
// are bytes, so three letters of which two are accented end at 5.
TEST_F(XPathCompile, NameScanners) {
    struct {
        const char *in;
        const char *ncname;  // NULL: none
        int ncEnd;
        const char *name;
        int nameEnd;
    } cases[] = {
        {"abc/d", "abc", 3, "abc", 3},
        {"a:b c", "a", 1, "a:b", 3},
        {"_x.y-z]", "_x.y-z", 6, "_x.y-z", 6},
        {"abc", "abc", 3, "abc", 3},           // end of string: full scanner
        {"ab(", "ab", 2, "ab", 2},             // "(": full scanner for NCName
        {"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9", 5, "\xC3\xA9t\xC3\xA9", 5},
        {"a\xC2\xB7" "b", "a\xC2\xB7" "b", 4, "a\xC2\xB7" "b", 4},  // middle dot continues
        {":a", nullptr, 0, ":a", 2},
        {"1a", nullptr, 0, nullptr, 0},
        {" a", nullptr, 0, nullptr, 0},
        {"*", nullptr, 0, nullptr, 0},
        {"\xE4\xB8\x80x", "\xE4\xB8\x80x", 4, "\xE4\xB8\x80x", 4},  // an ideograph
    };
    for (const auto &tc : cases) {
        xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(tc.in), nullptr);
        xmlChar *got = xmlXPathParseNCName(p);
        EXPECT_EQ(got == nullptr ? std::string("(none)") : str(got),
                  tc.ncname ? tc.ncname : "(none)")
            << tc.in;
        // When no name is found the cursor must stay at the start, so that the caller can try
        // something else there.
        EXPECT_EQ(p->cursor - p->start, tc.ncEnd) << tc.in;
        // Finding no name is not an error in itself; it is left to the caller to raise one.
        EXPECT_EQ(p->errorCode, 0) << tc.in;
        xmlXPathFreeParserContext(p);
        // The first scanner has moved the cursor, so the second needs a parser context of its own.
        p = xmlXPathNewParserContext(X(tc.in), nullptr);
        got = xmlXPathParseName(p);
        EXPECT_EQ(got == nullptr ? std::string("(none)") : str(got),
                  tc.name ? tc.name : "(none)")
            << tc.in;
        EXPECT_EQ(p->cursor - p->start, tc.nameEnd) << tc.in;
        xmlXPathFreeParserContext(p);
    }
    EXPECT_EQ(xmlXPathParseNCName(nullptr), nullptr);
    EXPECT_EQ(xmlXPathIsNodeType(X("node")), 1);
    EXPECT_EQ(xmlXPathIsNodeType(X("processing-instruction")), 1);
    // The whole string has to match, so a trailing blank is enough to refuse it.
    EXPECT_EQ(xmlXPathIsNodeType(X("text ")), 0);
    EXPECT_EQ(xmlXPathIsNodeType(nullptr), 0);
}

TEST_F(XPathCompile, LongNamesOnBothScannerPaths) {
    // Takes the errors that the refused names below send to the thread's handler.
    GlobalErrors quiet;
    const std::string name(60000, 'n');
    // The slash decides which path is taken: behind it the fast path can see that the name has
    // ended, while a name that runs to the end of the string goes to the full scanner.
    const std::string slashed = name + "/";
    // At the end of the expression the full scanner reads it: too long.
    xmlXPathParserContextPtr p = scannerAt(name);
    EXPECT_EQ(xmlXPathParseNCName(p), nullptr);
    EXPECT_EQ(p->errorCode, XPATH_EXPR_ERROR);
    xmlXPathFreeParserContext(p);
    // Before "/" the fast path takes it whatever its length.
    p = scannerAt(slashed);
    EXPECT_EQ(str(xmlXPathParseNCName(p)).size(), 60000u);
    xmlXPathFreeParserContext(p);
    // xmlXPathParseName's fast path stops at 50,000 bytes.
    p = scannerAt(slashed);
    EXPECT_EQ(xmlXPathParseName(p), nullptr);
    EXPECT_EQ(p->errorCode, XPATH_EXPR_ERROR);
    // The name is refused, yet the cursor has already moved past all of it.
    EXPECT_EQ(p->cursor - p->start, 60000);
    xmlXPathFreeParserContext(p);
    // The full scanner takes up to 51,190 bytes.
    for (size_t n : {51190u, 51191u}) {
        const std::string letters(n, 'm');
        p = scannerAt(letters);
        xmlChar *got = xmlXPathParseName(p);
        EXPECT_EQ(got != nullptr, n == 51190u) << n;
        xmlFree(got);
        xmlXPathFreeParserContext(p);
    }
    // Whole expressions (in forms the streaming shortcut refuses): error 7
    // at the end, accepted before "/" or "[".
    for (const std::string &e : {"(" + name, "(" + name + "/b)", name + "[1]"}) {
        // Replaces the outer capture for this expression and leaves no handler behind, so code
        // added after the loop cannot count on the outer one.
        GlobalErrors global;
        xmlXPathCompExprPtr comp = xmlXPathCompile(X(e.c_str()));
        // Tells the rows apart by length: "(" and the name make 60,001 bytes, which is not more
        // than name.size() + 1, while the other two have 60,004 and 60,003 bytes and should
        // compile.
        bool ok = e.size() > name.size() + 1;
        EXPECT_EQ(comp != nullptr, ok) << e.substr(name.size());
        if (!ok) {
            EXPECT_EQ(global.capture.code, kBase + XPATH_EXPR_ERROR);
            // The parenthesis and the 60,000 letters were read before the refusal.
            EXPECT_EQ(global.capture.offset, 60001);
        }
        xmlXPathFreeCompExpr(comp);
    }
}

// Compiles each expression without a context, with a plain one and with one that knows the prefix
// p, and checks whether a streaming pattern or a step array came out.
TEST_F(XPathCompile, StreamingShortcut) {
    xmlXPathContextPtr plain = xmlXPathNewContext(nullptr);
    xmlXPathContextPtr withNs = xmlXPathNewContext(nullptr);
    xmlNsPtr ns = xmlNewNs(nullptr, X("urn:p"), X("p"));
    // The list is a local array lent to the context, and the declaration in it stays the test's to
    // free.
    xmlNsPtr list[] = {ns};
    withNs->namespaceList = list;
    withNs->namespaceCount = 1;
    struct {
        const char *expr;
        // One flag per way of compiling, in the order of ctxts below: without a context, with the
        // plain one, with the one that has p. Only "p:a" differs between them, since the shortcut
        // needs the prefix resolved.
        bool none, plainCtx, nsCtx;
    } cases[] = {
        {"a/b", true, true, true},
        {"//a", true, true, true},
        {"a|b", true, true, true},
        {"a[1]", false, false, false},
        {"@a", false, false, false},
        {"count(a)", false, false, false},
        {"p:a", false, false, true},
        {"child::a", false, false, false},  // "::" never qualifies
        {"--1", false, false, false},       // the pattern compiler refuses it
        {".//a", true, true, true},
        // A "." step after a slash is left to the step evaluation.
        {".//.", false, false, false},
        {"/.//.", false, false, false},
        {"a/.", false, false, false},
    };
    for (const auto &tc : cases) {
        GlobalErrors quiet;
        bool want[] = {tc.none, tc.plainCtx, tc.nsCtx};
        xmlXPathContextPtr ctxts[] = {nullptr, plain, withNs};
        for (int i = 0; i < 3; i++) {
            xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctxts[i], X(tc.expr));
            // A refusal by the shortcut is not an error: the grammar takes over, so every row
            // gives an expression in all three ways.
            ASSERT_NE(comp, nullptr) << tc.expr << " " << i;
            EXPECT_EQ(comp->streamForm != nullptr, want[i]) << tc.expr << " " << i;
            if (comp->streamForm != nullptr) {
                // The stream form stands in place of the steps. Neither a step array nor a copy of
                // the source text is kept with it.
                EXPECT_EQ(comp->stepCount, 0);
                EXPECT_EQ(comp->expression, nullptr);
                EXPECT_EQ(xmlPatternStreamable(comp->streamForm), 1);
            }
            xmlXPathFreeCompExpr(comp);
            // Also calls the shortcut on its own, for refused expressions too. The result is just
            // freed, so that a block left over would be noticed.
            xmlXPathFreeCompExpr(ix::compileStreamForm(ctxts[i], X(tc.expr)));
        }
    }
    // With a dictionary the stream form shares it.
    xmlDictPtr dict = xmlDictCreate();
    // Set after the loop, so the rows above ran without a dictionary.
    plain->dictionary = dict;
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(plain, X("a/b"));
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->dictionary, dict);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(plain);
    xmlDictFree(dict);
    // The local array is detached before its context is freed, and the declaration is released
    // last, when nothing refers to it any more.
    withNs->namespaceList = nullptr;
    xmlXPathFreeContext(withNs);
    xmlFreeNs(ns);
}

}  // namespace
