// Evaluation end to end: a table of expressions over small documents with
// their expected values (node paths, numbers, strings, booleans or error
// numbers), the comparison and arithmetic rules, the position fast paths,
// unions, variables and registered functions, the limits, the streaming
// form and the public entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/globals.h>
#include <ostrel2/pattern.h>
#include <ostrel2/strings.h>

#include "tests/xpath/xpath_test_support.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace xpathtest;

// The paths and counts expected in kCases come from these texts, so adding one element or
// attribute can shift several rows. In document 0, count(/r/node()) is 13 because there is no
// white space between the children of r, and t holds two text nodes because CDATA stays apart from
// the text before it. Document 1 has no ID declaration, so id('1') finds nothing there.
const char *const kDocs[] = {
    // 0: IDs from a DTD, namespaces, languages, two groups of a.
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>"
    "<r xmlns:p='urn:p' xml:lang='en-US'><e id='a' x='1'>12</e><e id='b'>x</e>"
    "<p:f p:at='v' at='w'>3</p:f>"
    "<g><a>1</a><a x='y'>2</a><a x='z'>3</a></g><g><a>4</a><a x='q'>5</a></g>"
    "<?pi data?><!--c--><t>a<![CDATA[bc]]></t><s> 2 </s><n>ab</n><l xml:lang='EN'/>"
    "<m xml:lang='english'/><u>caf\xc3\xa9\xc3\xa9</u></r>",
    // 1: no DTD.
    "<d><i v='1'/><i v='2'/><i v='x'/><j>2</j><j>3</j></d>",
};

// Keeps the order of the set, so an expected string also checks the order in which nodes were
// returned. A missing set and an empty one both give {}.
std::string joinPaths(xmlNodeSetPtr set) {
    std::string out;
    if (set == nullptr) return "{}";
    for (int i = 0; i < set->count; i++) {
        if (!out.empty()) out += " ";
        xmlNodePtr n = set->nodes[i];
        // Namespace entries in a node set are xmlNs records behind a node pointer, so the type has
        // to be checked before other fields are read. They have no node path, and the prefix is
        // shown instead.
        if (n->type == XML_NAMESPACE_DECL) {
            auto *ns = reinterpret_cast<xmlNsPtr>(n);
            out += "ns:" + std::string(ns->prefix ? reinterpret_cast<const char *>(ns->prefix) : "");
        } else {
            out += str(xmlGetNodePath(n));
        }
    }
    return "{" + out + "}";
}

// Each type has its own form, so the number 12, written n:12, cannot pass for the string '12'.
// Expected values in the tables rely on these exact forms.
std::string render(xmlXPathObjectPtr obj) {
    if (obj == nullptr) return "(null)";
    switch (obj->type) {
    case XPATH_NODESET: return joinPaths(obj->nodeSet);
    case XPATH_BOOLEAN: return obj->boolValue ? "true" : "false";
    case XPATH_NUMBER: return "n:" + str(xmlXPathCastNumberToString(obj->numberValue));
    case XPATH_STRING: return "'" + std::string(reinterpret_cast<char *>(obj->stringValue)) + "'";
    default: return "type" + std::to_string(obj->type);
    }
}

// generic collects text until a test clears it, while lastCode holds the latest structured code,
// which is 1200 plus the XPath error number. A test that runs several expressions has to reset
// them in between.
struct Captured {
    std::string generic;
    int lastCode = 0;
};
// The handlers are installed without a data pointer, so they reach the running test through this
// one. Null outside a test makes them drop what arrives.
Captured *gCaptured = nullptr;

void captureGeneric(void *, const char *msg, ...) {
    if (gCaptured == nullptr) return;
    char buf[512];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof(buf), msg, ap);
    va_end(ap);
    gCaptured->generic += buf;
}

void captureStructured(void *, xmlError *e) {
    if (gCaptured != nullptr) gCaptured->lastCode = e->code;
}

// Offers documents parsed on demand, contexts with p bound to urn:p, and eval(), which turns one
// expression into text for comparison. docs_ owns its documents; a context belongs to the test
// that asked for it and has to be freed before TearDown frees the document it refers to.
class Eval : public testsupport::MemoryChecked {
protected:
    void SetUp() override {
        MemoryChecked::SetUp();
        gCaptured = &captured_;
        xmlSetGenericErrorFunc(nullptr, captureGeneric);
    }
    void TearDown() override {
        for (xmlDocPtr d : docs_) xmlFreeDoc(d);
        xmlSetGenericErrorFunc(nullptr, nullptr);
        gCaptured = nullptr;
        MemoryChecked::TearDown();
    }
    // Parses document i at the first request and hands out the same pointer for the rest of the
    // test. Asking for 1 first leaves a null in slot 0. The caller must not free the result.
    xmlDocPtr doc(int i) {
        while (static_cast<int>(docs_.size()) <= i) docs_.push_back(nullptr);
        if (docs_[i] == nullptr) docs_[i] = parse(kDocs[i]);
        return docs_[i];
    }
    // Binds p but not q, which is why the table's q: rows end in error 19. The caller frees the
    // context.
    xmlXPathContextPtr context(xmlDocPtr d) {
        xmlXPathContextPtr c = xmlXPathNewContext(d);
        if (c == nullptr) return nullptr;
        c->structuredError = captureStructured;
        xmlXPathRegisterNs(c, X("p"), X("urn:p"));
        return c;
    }
    // The value of expr, or "error N" with the evaluation's error number.
    std::string eval(xmlDocPtr d, const char *expr, const char *contextPath = nullptr,
                     bool cache = false) {
        xmlXPathContextPtr c = context(d);
        if (c == nullptr) return "(null)";
        if (cache) xmlXPathContextSetCache(c, 1, -1, 0);
        // The context path must select exactly one node. Freeing the result object releases the
        // set but not the node, which belongs to the document, so c->node stays valid.
        if (contextPath != nullptr) {
            xmlXPathObjectPtr node = xmlXPathEval(X(contextPath), c);
            EXPECT_TRUE(node && node->nodeSet && node->nodeSet->count == 1) << contextPath;
            if (node && node->nodeSet && node->nodeSet->count >= 1)
                c->node = node->nodeSet->nodes[0];
            xmlXPathFreeObject(node);
        }
        xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(expr), c);
        if (p == nullptr) {
            xmlXPathFreeContext(c);
            return "(null)";
        }
        // Uses a parser context of its own rather than xmlXPathEval, so that errorCode and
        // whatever is left on the stack can still be read afterwards.
        xmlXPathEvalExpr(p);
        std::string out;
        if (p->errorCode != 0) {
            out = "error " + std::to_string(p->errorCode);
        } else {
            xmlXPathObjectPtr res = valuePop(p);
            out = render(res);
            // A correct run leaves exactly one value; a second one marks the text so that no
            // expected value matches.
            if (p->valueCount != 0) out += " +leftovers";
            xmlXPathFreeObject(res);
        }
        xmlXPathFreeParserContext(p);
        xmlXPathFreeContext(c);
        return out;
    }
    Captured captured_;
    std::vector<xmlDocPtr> docs_;
};

// contextPath comes last with a null default so that rows without a context node can leave it out.
struct Case {
    int doc;
    const char *expr;
    const char *expected;
    const char *contextPath = nullptr;
};

// A predicate after // counts within each parent and one after parentheses counts over the whole
// set: //a[2] gives the second a of both g elements, (//a)[2] a single node. A comparison with a
// string holds if one node fits, so with e values 12 and x both = '12' and != '12' are true.
// substring('12345', 1.5, 2.6) rounds to start 2 and length 3, giving '234'. "error N" is the
// number in errorCode.
const Case kCases[] = {
    // Node counting and position functions.
    {0, "count(//a)", "n:5"},
    {0, "count()", "error 12"},
    {0, "count(1, 2)", "error 12"},
    {0, "count(1)", "error 11"},
    {0, "last()", "error 13"},
    {0, "position()", "error 14"},
    {0, "//a[last()]", "{/r/g[1]/a[3] /r/g[2]/a[2]}"},
    {0, "//g/a[position() = 2]", "{/r/g[1]/a[2] /r/g[2]/a[2]}"},
    // id()
    {0, "id('a b a')", "{/r/e[1] /r/e[2]}"},
    {0, "id('b a')", "{/r/e[1] /r/e[2]}"},
    {0, "id(//e/@id)", "{/r/e[1] /r/e[2]}"},
    {0, "id('zz')", "{}"},
    {1, "id('1')", "{}"},
    {0, "id()", "error 12"},
    // Names.
    {0, "local-name(//p:f/@p:at)", "'at'"},
    {0, "name(//p:f/@p:at)", "'p:at'"},
    {0, "namespace-uri(//p:f/@p:at)", "'urn:p'"},
    {0, "namespace-uri(//p:f/@at)", "''"},
    {0, "name(//processing-instruction())", "'pi'"},
    {0, "name(//text()[1])", "''"},
    {0, "name(/r/namespace::p)", "'p'"},
    {0, "local-name(/r/namespace::p)", "'p'"},
    {0, "local-name()", "'e'", "/r/e[1]"},
    {0, "name(/nothing)", "''"},
    {0, "local-name(1)", "error 11"},
    {0, "name(1, 2)", "error 12"},
    // Strings.
    {0, "string()", "'12'", "/r/e[1]"},
    {0, "string(1 div 0)", "'Infinity'"},
    {0, "string(/r/t)", "'abc'"},
    {0, "string-length(/r/u)", "n:5"},
    {0, "string-length('\xe2\x82\xac\xe2\x82\xac')", "n:2"},
    {0, "string-length()", "n:2", "/r/e[1]"},
    {0, "string-length(1, 2)", "error 12"},
    {0, "concat('a', 'b', 'c')", "'abc'"},
    {0, "concat('a', 1, true())", "'a1true'"},
    {0, "concat('a')", "error 12"},
    {0, "contains('abc', 'bc')", "true"},
    {0, "contains('abc', '')", "true"},
    {0, "contains('abc', 'x')", "false"},
    {0, "contains('a')", "error 12"},
    {0, "starts-with('abc', 'ab')", "true"},
    {0, "starts-with('abc', 'b')", "false"},
    {0, "starts-with('abc', '')", "true"},
    {0, "substring-before('1999/04/01', '/')", "'1999'"},
    {0, "substring-before('abc', 'x')", "''"},
    {0, "substring-before('abc', '')", "''"},
    {0, "substring-after('1999/04/01', '/')", "'04/01'"},
    {0, "substring-after('abc', '')", "'abc'"},
    {0, "substring-after('abc', 'x')", "''"},
    {0, "substring('12345', 1.5, 2.6)", "'234'"},
    {0, "substring('12345', 0, 3)", "'12'"},
    {0, "substring('12345', 0 div 0, 3)", "''"},
    {0, "substring('12345', 1, 0 div 0)", "''"},
    {0, "substring('12345', -42, 1 div 0)", "'12345'"},
    {0, "substring('12345', -1 div 0, 1 div 0)", "''"},
    {0, "substring('12345', 2)", "'2345'"},
    {0, "substring('caf\xc3\xa9s', 4, 1)", "'\xc3\xa9'"},
    {0, "substring('12345')", "error 12"},
    {0, "substring('1', 2, 3, 4)", "error 12"},
    {0, "normalize-space('  a \t b\n ')", "'a b'"},
    {0, "normalize-space(' \t\n ')", "''"},
    {0, "normalize-space()", "'2'", "/r/s"},
    {0, "translate('bar', 'abc', 'ABC')", "'BAr'"},
    {0, "translate('--aaa--', 'abc-', 'ABC')", "'AAA'"},
    {0, "translate('caf\xc3\xa9', '\xc3\xa9', 'e')", "'cafe'"},
    {0, "translate('a', 'b')", "error 12"},
    {0, "lang('en')", "true", "/r/e[1]"},
    {0, "lang('EN-us')", "true", "/r/e[1]"},
    {0, "lang('en-GB')", "false", "/r/e[1]"},
    {0, "lang('en')", "true", "/r/l"},
    {0, "lang('en')", "false", "/r/m"},
    {0, "lang('en')", "true", "/r/e[1]/@x"},
    {0, "escape-uri('a b/c', false())", "error 9"},
    // Numbers.
    {0, "number('  12 ')", "n:12"},
    {0, "number('x')", "n:NaN"},
    {0, "number()", "n:12", "/r/e[1]"},
    {0, "number(true())", "n:1"},
    {0, "sum(//a)", "n:15"},
    {0, "sum(//e)", "n:NaN"},
    {0, "sum(/nothing)", "n:0"},
    {0, "sum(1)", "error 11"},
    {0, "floor(2.5)", "n:2"},
    {0, "floor(-2.5)", "n:-3"},
    {0, "ceiling(2.1)", "n:3"},
    {0, "ceiling(-2.5)", "n:-2"},
    {0, "round(2.5)", "n:3"},
    {0, "round(-2.5)", "n:-2"},
    {0, "round(0 div 0)", "n:NaN"},
    {0, "round(1 div 0)", "n:Infinity"},
    {0, "round('3.49')", "n:3"},
    {0, "floor()", "error 12"},
    // Booleans.
    {0, "boolean(/r/e)", "true"},
    {0, "boolean(/nothing)", "false"},
    {0, "boolean('')", "false"},
    {0, "boolean(0 div 0)", "false"},
    {0, "not(1)", "false"},
    {0, "not('')", "true"},
    {0, "true()", "true"},
    {0, "false()", "false"},
    {0, "true(1)", "error 12"},
    {0, "not()", "error 12"},
    // Equality and relations with node sets.
    {0, "/nothing = 'a'", "false"},
    {0, "/nothing != 'a'", "false"},
    {0, "/r/e = '12'", "true"},
    {0, "/r/e != '12'", "true"},
    {0, "/r/e = 'x'", "true"},
    {0, "/r/e = 'y'", "false"},
    {0, "/r/e = true()", "true"},
    {0, "/nothing = false()", "true"},
    {0, "/r/e != false()", "true"},
    {0, "/r/s = 2", "true"},
    {0, "/r/s = ' 2 '", "true"},
    {0, "/r/s = '2'", "false"},
    {0, "/r/s <= '2'", "true"},
    {0, "/r/e[1] = 12", "true"},
    {0, "/r/e != 12", "true"},
    {0, "/r/e[2] != 12", "true"},
    {0, "/r/e[1] != 12", "false"},
    {0, "//a = //e", "false"},
    {0, "//a[1] = /r/g[2]/a[1]", "true"},
    {0, "/r/g[1]/a[1] = /r/g[2]/a[1]", "false"},
    {0, "//a = //a", "true"},
    {0, "//a != //a", "true"},
    {0, "/r/e[1] != /r/e[1]", "false"},
    {0, "/r/n = 'ab'", "true"},
    {0, "/r/t = 'abc'", "true"},
    {0, "/r/t = //text()", "false"},
    {0, "//a < //e", "true"},
    {0, "//e < //a", "false"},
    {0, "//e > //a", "true"},
    {0, "//a > 4", "true"},
    {0, "//a >= 6", "false"},
    {0, "4 < //a", "true"},
    {0, "5 < //a", "false"},
    {0, "//a < true()", "false"},
    {0, "//a <= true()", "true"},
    {0, "/nothing < 1", "false"},
    {1, "//i/@v < //j", "true"},
    {1, "//i/@v > //j", "false"},
    {1, "//i[3]/@v < //j", "false"},
    // Common comparisons.
    {0, "0 div 0 = 0 div 0", "false"},
    {0, "0 div 0 != 0 div 0", "true"},
    {0, "1 < 0 div 0", "false"},
    {0, "1 >= 0 div 0", "false"},
    {0, "1 div 0 = 1 div 0", "true"},
    {0, "-1 div 0 < 1 div 0", "true"},
    {0, "true() = 1", "true"},
    {0, "false() = 0 div 0", "true"},
    {0, "true() = 'x'", "true"},
    {0, "false() = ''", "true"},
    {0, "'1' = 1", "true"},
    {0, "'a' = 'a'", "true"},
    {0, "'a' != 'b'", "true"},
    {0, "'2' < '10'", "true"},
    {0, "'a' < 'b'", "false"},
    {0, "true() > false()", "true"},
    // Arithmetic.
    {0, "5 mod 0", "n:NaN"},
    {0, "-5 mod 3", "n:-2"},
    {0, "5 mod -3", "n:2"},
    {0, "5.5 mod 2", "n:1.5"},
    {0, "1 div 0", "n:Infinity"},
    {0, "-1 div 0", "n:-Infinity"},
    {0, "0 div 0", "n:NaN"},
    {0, "1 div 0 - 1 div 0", "n:NaN"},
    {0, "2 * 3 + 4 div 8", "n:6.5"},
    {0, "'3' + '4'", "n:7"},
    {0, "'x' + 1", "n:NaN"},
    {0, "--3", "n:3"},
    {0, "-'2'", "n:-2"},
    {0, "/r/e[1] * 2", "n:24"},
    {0, "1 and 0", "false"},
    {0, "1 or 0", "true"},
    {0, "/nothing or 'x'", "true"},
    // Location steps and predicates.
    {0, "//a[2]", "{/r/g[1]/a[2] /r/g[2]/a[2]}"},
    {0, "(//a)[2]", "{/r/g[1]/a[2]}"},
    {0, "(//a)[1]", "{/r/g[1]/a[1]}"},
    {0, "(//a)[last()]", "{/r/g[2]/a[2]}"},
    {0, "(//a)[0]", "{}"},
    {0, "//a[0]", "{}"},
    {0, "//a[-1]", "{}"},
    {0, "//a[2.0]", "{/r/g[1]/a[2] /r/g[2]/a[2]}"},
    {0, "//a[1 + 1]", "{/r/g[1]/a[2] /r/g[2]/a[2]}"},
    {0, "//a[2.5]", "{}"},
    {0, "//a[@x][2]", "{/r/g[1]/a[3]}"},
    {0, "//a[@x][1]", "{/r/g[1]/a[2] /r/g[2]/a[2]}"},
    {0, "//a[. > 1][. < 5][2]", "{/r/g[1]/a[3]}"},
    {0, "(//a[@x])[last()]", "{/r/g[2]/a[2]}"},
    {0, "(//a | //e)[1]", "{/r/e[1]}"},
    {0, "(//e | //a)[last()]", "{/r/g[2]/a[2]}"},
    {0, "(/r/g[2]/a | /r/g[1]/a)[1]", "{/r/g[1]/a[1]}"},
    {0, "(/r/g[2]/a | /r/g[1]/a)[last()]", "{/r/g[2]/a[2]}"},
    {0, "//g/a[last()][1]", "{/r/g[1]/a[3] /r/g[2]/a[2]}"},
    {0, "(//a)[3][1]", "{/r/g[1]/a[3]}"},
    {0, "(//a)[position() < 3][last()]", "{/r/g[1]/a[2]}"},
    {0, "//g[2]/preceding::a[1]", "{/r/g[1]/a[3]}"},
    {0, "(//g[2]/preceding::a)[1]", "{/r/g[1]/a[1]}"},
    {0, "//a[3]/ancestor::*[1]", "{/r/g[1]}"},
    {0, "//a[3]/preceding-sibling::a[1]", "{/r/g[1]/a[2]}"},
    {0, "//a[1]/following-sibling::a[1]", "{/r/g[1]/a[2] /r/g[2]/a[2]}"},
    {0, "/r/e[1]/following::a[1]", "{/r/g[1]/a[1]}"},
    {0, "/r/t/text()", "{/r/t/text()[1] /r/t/text()[2]}"},
    {0, "count(/r/t/node())", "n:2"},
    {0, "count(/r/node())", "n:13"},
    {0, "count(/node())", "n:1"},
    {0, "/r/p:f/@p:*", "{/r/p:f/@p:at}"},
    {0, "/r/p:f/@at", "{/r/p:f/@at}"},
    {0, "/r/p:f/attribute::*", "{/r/p:f/@p:at /r/p:f/@at}"},
    {0, "/r/q:f", "error 19"},
    {0, "count(/r/e[1]/namespace::*)", "n:2"},
    {0, "name(/r/e[1]/namespace::*[1])", "'xml'"},
    {0, "/r/e[1]/namespace::*[2]", "{ns:p}"},
    {0, "//processing-instruction('pi')", "{/r/processing-instruction('pi')}"},
    {0, "//processing-instruction('no')", "{}"},
    {0, "//comment()", "{/r/comment()}"},
    {0, "/r/e[1]/self::e", "{/r/e[1]}"},
    {0, "/r/e[1]/self::f", "{}"},
    {0, "/r/e[1]/..", "{/r}"},
    {0, "/r/e[1]/@x/..", "{/r/e[1]}"},
    {0, "//e/ancestor-or-self::*", "{/r /r/e[1] /r/e[2]}"},
    {0, "count(//*)", "n:17"},
    {0, "count(//@*)", "n:11"},
    {0, "//a[. = '5']/parent::g", "{/r/g[2]}"},
    {0, "/r/e[1]/text()[1]", "{/r/e[1]/text()}"},
    {0, "//a[true()]", "{/r/g[1]/a[1] /r/g[1]/a[2] /r/g[1]/a[3] /r/g[2]/a[1] /r/g[2]/a[2]}"},
    {0, "//a['']", "{}"},
    {0, "(//a)[//nothing]", "{}"},
    {0, "/", "{/}"},
    {0, ".", "{/r/e[1]}", "/r/e[1]"},
    {0, "e", "{/r/e[1] /r/e[2]}", "/r"},
    {0, "../e[2]", "{/r/e[2]}", "/r/e[1]"},
    {0, "a", "{}", "/r/e[1]/@x"},
    // Unions.
    {0, "//e | //e", "{/r/e[1] /r/e[2]}"},
    {0, "//g | //e", "{/r/e[1] /r/e[2] /r/g[1] /r/g[2]}"},
    {0, "1 | //e", "error 11"},
    {0, "//e | 1", "error 11"},
    {0, "count(//e | //nothing | //a)", "n:7"},
    // Errors stop evaluation.
    {0, "nothing()", "error 9"},
    {0, "q:nothing()", "error 19"},
    {0, "$nothing", "error 5"},
    {0, "$q:nothing", "error 19"},
    {0, "1 +", "error 7"},
    {0, "1 2", "error 7"},
    {0, "//a[", "error 7"},
    {0, "//a[1", "error 6"},
    {0, "(//a)[nothing()]", "error 9"},
};

// Every row runs in a new context, once without and once with the object cache, so no error or
// setting carries over and recycled objects have to give the same answers.
TEST_F(Eval, TableOfExpressions) {
    for (const Case &c : kCases) {
        for (bool cache : {false, true}) {
            EXPECT_EQ(eval(doc(c.doc), c.expr, c.contextPath, cache), c.expected)
                << c.expr << (cache ? " (cache)" : "");
        }
    }
}

// The functions called directly with bad stacks.
TEST_F(Eval, FunctionArgumentChecks) {
    xmlXPathContextPtr c = context(doc(0));
    // nargs is what the function is told and pushed is what the stack really holds. contains told
    // 2 with 1 present is a stack error, while concat told 1 fails on arity although the stack
    // agrees. not with 1 and 1 is the case that has to succeed.
    struct Direct {
        xmlXPathFunction f;
        int nargs;
        int pushed;  // strings pushed first
        int error;
    };
    const Direct cases[] = {
        {xmlXPathCountFunction, 1, 0, XPATH_STACK_ERROR},
        {xmlXPathContainsFunction, 2, 1, XPATH_STACK_ERROR},
        {xmlXPathBooleanFunction, 1, 0, XPATH_STACK_ERROR},
        {xmlXPathStringFunction, 1, 0, XPATH_STACK_ERROR},
        {xmlXPathIdFunction, 1, 0, XPATH_STACK_ERROR},
        {xmlXPathConcatFunction, 1, 1, XPATH_INVALID_ARITY},
        {xmlXPathSubstringFunction, 2, 0, XPATH_INVALID_TYPE},
        {xmlXPathLastFunction, 1, 1, XPATH_INVALID_ARITY},
        {xmlXPathNotFunction, 1, 1, 0},
    };
    for (const Direct &d : cases) {
        // A new parser context for each row, since an earlier error would stay set. Freeing it
        // also releases the strings that a refused call left on the stack.
        xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(""), c);
        for (int i = 0; i < d.pushed; i++) valuePush(p, xmlXPathNewString(X("s")));
        d.f(p, d.nargs);
        EXPECT_EQ(p->errorCode, d.error) << &d - cases;
        xmlXPathFreeParserContext(p);
    }
    // concat with no usable first value gives no result and no error.
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(""), c);
    xmlXPathConcatFunction(p, 2);
    EXPECT_EQ(p->errorCode, 0);
    EXPECT_EQ(p->valueCount, 0);
    xmlXPathFreeParserContext(p);
    // NULL parser contexts are ignored.
    xmlXPathTrueFunction(nullptr, 0);
    xmlXPathSubstringFunction(nullptr, 2);
    xmlXPathFreeContext(c);
}

TEST_F(Eval, EscapeUriAndRegistrationOrder) {
    xmlXPathContextPtr c = context(doc(0));
    // escape-uri is known under this namespace and not as a plain name: the table expects error 9
    // without a prefix.
    xmlXPathRegisterNs(c, X("fn"), X("http://www.w3.org/2002/08/xquery-functions"));
    // Unlike eval(), this keeps one context, so what is registered between calls stays in force.
    auto run = [&](const char *e) {
        xmlXPathObjectPtr r = xmlXPathEval(X(e), c);
        std::string s = render(r);
        xmlXPathFreeObject(r);
        return s;
    };
    // The flag decides about the slash, which stays with false and becomes %2F with true. The
    // space is escaped both ways.
    EXPECT_EQ(run("fn:escape-uri('a b/c', false())"), "'a%20b/c'");
    EXPECT_EQ(run("fn:escape-uri('a b/c', true())"), "'a%20b%2Fc'");
    // %41 is a complete escape and is kept; %4g is not, so its percent sign becomes %25 and the
    // result is %41%254g~.
    EXPECT_EQ(run("fn:escape-uri('%41%4g~', true())"), "'%41%254g~'");
    EXPECT_EQ(run("fn:escape-uri('\xc3\xa9', true())"), "'%C3%A9'");
    // An existing entry is kept by a second registration.
    xmlXPathRegisterFunc(c, X("true"), nullptr);
    // The null registration above is needed because a taken name is refused. For the same reason
    // xmlXPathRegisterAllFunctions leaves this entry alone, and true() goes on to answer false.
    xmlXPathRegisterFunc(c, X("true"), xmlXPathFalseFunction);
    xmlXPathRegisterAllFunctions(c);
    EXPECT_EQ(run("true()"), "false");
    xmlXPathRegisterAllFunctions(nullptr);
    xmlXPathFreeContext(c);
}

TEST_F(Eval, RoundKeepsTheSignOfZero) {
    xmlXPathContextPtr c = context(doc(0));
    struct Z {
        const char *expr;
        bool negative;
    };
    for (Z z : {Z{"round(-0.4)", true}, Z{"round(-0.5)", true}, Z{"round(0.25)", false},
                Z{"-0", true}, Z{"0 * -1", true}}) {
        xmlXPathObjectPtr r = xmlXPathEval(X(z.expr), c);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->numberValue, 0.0) << z.expr;
        // Both zeros compare equal and both are formatted as "0", so neither the line above nor
        // the expression table could see a lost sign.
        EXPECT_EQ(std::signbit(r->numberValue), z.negative) << z.expr;
        xmlXPathFreeObject(r);
    }
    xmlXPathFreeContext(c);
}

TEST_F(Eval, StringValueHash) {
    Doc d("<r><a>a<b>b</b>c</a><s>ab</s><e/><t>x<![CDATA[y]]></t><u><!--c-->z</u></r>");
    xmlNodePtr a = d.root()->children;
    using ostrel2::xpath::stringHash;
    using ostrel2::xpath::stringValueHash;
    // The string value of a is "abc", yet it hashes like "ab": the third character does not count,
    // and the text of child elements does. Equal hashes therefore do not mean equal strings, while
    // different hashes do mean different ones.
    EXPECT_EQ(stringValueHash(a), stringHash(X("ab")));
    EXPECT_EQ(stringValueHash(a->next), stringHash(X("ab")));
    EXPECT_EQ(stringValueHash(a->next->next), 0u);
    // x and y sit in a text node and a CDATA node, so the two characters have to be gathered over
    // both. In the next row the comment is passed over.
    EXPECT_EQ(stringValueHash(a->next->next->next), stringHash(X("xy")));
    EXPECT_EQ(stringValueHash(a->next->next->next->next), stringHash(X("z")));
    EXPECT_EQ(stringValueHash(reinterpret_cast<xmlNodePtr>(d.doc)), stringHash(X("ab")));
    EXPECT_EQ(stringValueHash(nullptr), 0u);
    EXPECT_EQ(stringHash(X("a")), static_cast<unsigned>('a'));
    EXPECT_EQ(stringHash(X("")), 0u);
    // A text split over entity content still compares whole.
    Doc e("<!DOCTYPE r [<!ENTITY x 'yz'>]><r><a>&x;w</a><b>yzw</b></r>");
    xmlXPathContextPtr c = context(e.doc);
    xmlXPathObjectPtr r = xmlXPathEval(X("/r/a = /r/b"), c);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->boolValue, 1);
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(c);
}

TEST_F(Eval, OperatorsOnTheStackDirectly) {
    xmlXPathContextPtr c = context(doc(0));
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(""), c);
    // The same object twice.
    xmlXPathObjectPtr o = xmlXPathNewString(X("x"));
    // The operators take both operands off the stack and release them, so an object that fills
    // both slots must be released once. Each check needs a new object because the previous one is
    // gone.
    valuePush(p, o);
    valuePush(p, o);
    EXPECT_EQ(xmlXPathEqualValues(p), 1);
    o = xmlXPathNewFloat(2);
    valuePush(p, o);
    valuePush(p, o);
    EXPECT_EQ(xmlXPathNotEqualValues(p), 0);
    o = xmlXPathNewFloat(2);
    valuePush(p, o);
    valuePush(p, o);
    EXPECT_EQ(xmlXPathCompareValues(p, 1, 0), 1);
    EXPECT_EQ(p->valueCount, 0);
    // Missing operands.
    valuePush(p, xmlXPathNewFloat(1));
    // One operand is not enough: the answer is 0 and the lone value is gone from the stack
    // afterwards, which is why the addition that follows finds nothing.
    EXPECT_EQ(xmlXPathEqualValues(p), 0);
    EXPECT_EQ(p->errorCode, XPATH_INVALID_OPERAND);
    p->errorCode = 0;
    xmlXPathAddValues(p);
    EXPECT_EQ(p->errorCode, XPATH_INVALID_OPERAND);
    p->errorCode = 0;
    valuePush(p, xmlXPathNewFloat(1));
    xmlXPathAddValues(p);
    // The error depends on what is missing: with an empty stack the addition reports
    // XPATH_INVALID_OPERAND, with one value present XPATH_INVALID_TYPE. The sign flip on an empty
    // stack reports XPATH_INVALID_TYPE as well.
    EXPECT_EQ(p->errorCode, XPATH_INVALID_TYPE);
    p->errorCode = 0;
    xmlXPathValueFlipSign(p);
    EXPECT_EQ(p->errorCode, XPATH_INVALID_TYPE);
    p->errorCode = 0;
    // User data cannot be compared.
    valuePush(p, xmlXPathWrapExternal(nullptr));
    valuePush(p, xmlXPathNewFloat(1));
    EXPECT_EQ(xmlXPathEqualValues(p), 0);
    EXPECT_NE(captured_.generic.find("Unimplemented block"), std::string::npos);
    valuePush(p, xmlXPathNewNodeSet(nullptr));
    valuePush(p, xmlXPathWrapExternal(nullptr));
    EXPECT_EQ(xmlXPathCompareValues(p, 1, 1), 0);
    EXPECT_EQ(p->errorCode, XPATH_INVALID_TYPE);
    EXPECT_NE(captured_.generic.find("Can't compare node set and object of type 8"),
              std::string::npos);
    EXPECT_EQ(xmlXPathEqualValues(nullptr), 0);
    xmlXPathFreeParserContext(p);
    xmlXPathFreeContext(c);
}

// ---- Variables, registered functions, errors --------------------------------

int gCalls = 0;
// A function has to leave one result in place of its arguments. This one leaves two and pushNone
// none, and both runs end in error 23.
void pushTwo(xmlXPathParserContextPtr p, int) {
    gCalls++;
    valuePush(p, xmlXPathNewFloat(1));
    valuePush(p, xmlXPathNewFloat(2));
}
void pushNone(xmlXPathParserContextPtr, int) { gCalls++; }
// Pops its arguments and answers name@uri as found in the context, with - for no namespace. The
// function field is null again after the run, so it has to be read during the call.
void pushName(xmlXPathParserContextPtr p, int nargs) {
    gCalls++;
    for (int i = 0; i < nargs; i++) xmlXPathFreeObject(valuePop(p));
    std::string s = std::string(reinterpret_cast<const char *>(p->context->function)) + "@" +
                    (p->context->functionURI ? reinterpret_cast<const char *>(p->context->functionURI)
                                             : "-");
    valuePush(p, xmlXPathNewString(X(s.c_str())));
}

TEST_F(Eval, VariablesAndRegisteredFunctions) {
    xmlXPathContextPtr c = context(doc(0));
    xmlXPathRegisterVariable(c, X("v"), xmlXPathNewFloat(3));
    xmlXPathRegisterVariableNS(c, X("w"), X("urn:p"), xmlXPathNewString(X("in p")));
    xmlXPathRegisterFunc(c, X("two"), pushTwo);
    xmlXPathRegisterFunc(c, X("none"), pushNone);
    xmlXPathRegisterFuncNS(c, X("who"), X("urn:p"), pushName);
    // Reads the reported code rather than errorCode, which xmlXPathEval does not hand out. An
    // error that did not reach the structured handler therefore shows as (null).
    auto run = [&](const char *e) {
        captured_.lastCode = 0;
        xmlXPathObjectPtr r = xmlXPathEval(X(e), c);
        std::string s = r                        ? render(r)
                        : captured_.lastCode == 0 ? "(null)"
                                                  : "error " + std::to_string(captured_.lastCode - 1200);
        xmlXPathFreeObject(r);
        return s;
    };
    EXPECT_EQ(run("$v * 2"), "n:6");
    EXPECT_EQ(run("$p:w"), "'in p'");
    // $v is the number 3, so as a predicate it is compared with the position and selects the third
    // a.
    EXPECT_EQ(run("(//a)[$v]"), "{/r/g[1]/a[3]}");
    EXPECT_EQ(run("p:who(1, 2)"), "'who@urn:p'");
    EXPECT_EQ(c->function, nullptr);
    gCalls = 0;
    EXPECT_EQ(run("two()"), "error 23");
    EXPECT_EQ(run("none()"), "error 23");
    EXPECT_EQ(gCalls, 2);
    // A function of a failed lookup is never called, arguments or not.
    gCalls = 0;
    captured_.generic.clear();
    // Arguments are evaluated before the function is looked up, so p:who runs once and the call
    // then fails with error 9.
    EXPECT_EQ(run("p:nothing(p:who())"), "error 9");
    EXPECT_EQ(gCalls, 1);
    EXPECT_NE(captured_.generic.find("xmlXPathCompOpEval: function nothing not found\n"),
              std::string::npos);
    captured_.generic.clear();
    // The table gets error 19 for an unbound prefix from errorCode. Here it is (null): this
    // failure writes to the generic handler and does not reach the structured one.
    EXPECT_EQ(run("q:who()"), "(null)");
    EXPECT_NE(captured_.generic.find("function who bound to undefined prefix q\n"),
              std::string::npos);
    captured_.generic.clear();
    EXPECT_EQ(run("$q:v"), "(null)");
    EXPECT_NE(captured_.generic.find("variable v bound to undefined prefix q\n"),
              std::string::npos);
    gCalls = 0;
    EXPECT_EQ(run("p:who($nothing)"), "error 5");
    EXPECT_EQ(gCalls, 0);
    // The variable lookup hook has precedence.
    xmlXPathRegisterVariableLookup(
        c, [](void *, const xmlChar *name, const xmlChar *) -> xmlXPathObjectPtr {
            // Makes a new value for each lookup, because an object returned by the hook is used
            // uncopied.
            return xmlStrEqual(name, X("h")) ? xmlXPathNewFloat(7) : nullptr;
        },
        nullptr);
    EXPECT_EQ(run("$h"), "n:7");
    xmlXPathFreeContext(c);
}

TEST_F(Eval, FunctionResolutionIsCachedInTheStep) {
    xmlXPathContextPtr c = context(doc(0));
    xmlXPathRegisterFunc(c, X("two"), pushName);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X("two()"));
    ASSERT_NE(comp, nullptr);
    // This first run stores the resolved function in the step. Without it, removing the name below
    // would make the next run fail as an unknown function.
    xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, c);
    EXPECT_EQ(render(r), "'two@-'");
    xmlXPathFreeObject(r);
    // Removed from the registry, the cached function still answers.
    xmlXPathRegisterFunc(c, X("two"), nullptr);
    r = xmlXPathCompiledEval(comp, c);
    EXPECT_EQ(render(r), "'two@-'");
    xmlXPathFreeObject(r);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(c);
}

// A node-set value that owns its nodes cannot feed a location step or be
// the second operand of a union.
TEST_F(Eval, OwningNodeSetsAreRefused) {
    xmlXPathContextPtr c = context(doc(0));
    xmlXPathRegisterFunc(c, X("own"), [](xmlXPathParserContextPtr p, int) {
        xmlNodePtr tree = xmlNewDocNode(p->context->doc, nullptr, X("v"), nullptr);
        xmlAddChild(tree, xmlNewDocNode(p->context->doc, nullptr, X("w"), nullptr));
        xmlXPathObjectPtr owning = xmlXPathNewNodeSet(tree);
        // These two fields make the object the owner of tree. The tree is built for the document
        // but not linked into it, so freeing the document would not release it.
        owning->boolValue = 1;
        owning->payload = tree;
        valuePush(p, owning);
    });
    // The result of a step or union would hold pointers into a tree that goes away with its
    // operand, so both are refused with an invalid type. count() below takes the same value, since
    // it returns no nodes.
    for (const char *e : {"own()/w", "//e | own()"}) {
        captured_.lastCode = 0;
        xmlXPathObjectPtr r = xmlXPathEval(X(e), c);
        EXPECT_EQ(r, nullptr) << e;
        EXPECT_EQ(captured_.lastCode, 1200 + XPATH_INVALID_TYPE) << e;
        xmlXPathFreeObject(r);
    }
    xmlXPathObjectPtr r = xmlXPathEval(X("count(own())"), c);
    EXPECT_EQ(render(r), "n:1");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(c);
}

// ---- Limits -----------------------------------------------------------------

std::string deepDocument(int depth, const char *name) {
    std::string s;
    // All start tags come first and all end tags after them, so each element is the single child
    // of the one before.
    for (int i = 0; i < depth; i++) s += std::string("<") + name + ">";
    for (int i = 0; i < depth; i++) s += std::string("</") + name + ">";
    return s;
}

TEST_F(Eval, OperationLimit) {
    std::string big = "<r>";
    for (int i = 0; i < 200; i++) big += "<a/>";
    big += "</r>";
    Doc d(big);
    xmlXPathContextPtr c = context(d.doc);
    c->operationLimit = 10;
    // Not a stream form: a predicate.
    xmlXPathObjectPtr r = xmlXPathEval(X("//*[1]"), c);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(captured_.lastCode, 1200 + XPATH_OP_LIMIT_EXCEEDED);
    EXPECT_EQ(c->operationCount, 10u);
    // The stream form reports its own message and fails.
    c->operationCount = 0;
    captured_.generic.clear();
    r = xmlXPathEval(X("//*"), c);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(captured_.generic.find("XPath operation limit exceeded\n"), std::string::npos);
    // Enough room: the answer comes.
    c->operationLimit = 100000;
    // operationCount runs on across evaluations of one context, so it is set back before a run
    // that is to have the full limit.
    c->operationCount = 0;
    r = xmlXPathEval(X("count(//a[1])"), c);
    // All 200 elements share the parent r, so a[1] leaves one of them, yet the walk goes over all:
    // hence more than 200 operations.
    EXPECT_EQ(render(r), "n:1");
    EXPECT_GT(c->operationCount, 200u);
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(c);
}

TEST_F(Eval, RecursionLimit) {
    xmlXPathContextPtr c = context(doc(0));
    // Deep but compilable: a long chain of predicates and a long path.
    std::string preds = "//a";
    // Each predicate nests around the one before it, so 6000 of them make the evaluation recurse
    // past its limit.
    for (int i = 0; i < 6000; i++) preds += "[1]";
    xmlXPathObjectPtr r = xmlXPathEval(X(preds.c_str()), c);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(captured_.lastCode, 1200 + XPATH_RECURSION_LIMIT_EXCEEDED);
    // Back at 0 even after the failure; a leftover depth would shorten what the next run on this
    // context may use.
    EXPECT_EQ(c->recursionDepth, 0);
    std::string path = "/r";
    for (int i = 0; i < 6000; i++) path += "/e";
    // A predicate keeps the path from getting a stream form, so it is evaluated step by step.
    path += "[1]";
    captured_.lastCode = 0;
    r = xmlXPathEval(X(path.c_str()), c);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(captured_.lastCode, 1200 + XPATH_RECURSION_LIMIT_EXCEEDED);
    EXPECT_EQ(c->recursionDepth, 0);
    // A moderate depth passes.
    std::string fine = "//a";
    for (int i = 0; i < 100; i++) fine += "[1]";
    r = xmlXPathEval(X(fine.c_str()), c);
    EXPECT_EQ(render(r), "{/r/g[1]/a[1] /r/g[2]/a[1]}");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(c);
}

// ---- Streaming form ---------------------------------------------------------

TEST_F(Eval, StreamFormAnswersDeepDocuments) {
    const int kDepth = 20000;
    std::string text = deepDocument(kDepth, "a");
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "deep.xml", nullptr,
                                XML_PARSE_HUGE);
    ASSERT_NE(d, nullptr);
    xmlXPathContextPtr c = context(d);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X("//a"));
    ASSERT_NE(comp, nullptr);
    // Without this the test could pass through the ordinary evaluation and say nothing about
    // streaming.
    ASSERT_NE(comp->streamForm, nullptr);
    xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, c);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->nodeSet, nullptr);
    EXPECT_EQ(r->nodeSet->count, kDepth);
    xmlXPathFreeObject(r);
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, c), 1);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(c);
    // Parsed here and not by doc(), so TearDown does not know it. The context that refers to it
    // goes first.
    xmlFreeDoc(d);
}

TEST_F(Eval, StreamFormFromRootAndContext) {
    xmlXPathContextPtr c = context(doc(0));
    struct S {
        const char *expr;
        const char *context;
        const char *expected;
    };
    const S cases[] = {
        {"//a", nullptr, "{/r/g[1]/a[1] /r/g[1]/a[2] /r/g[1]/a[3] /r/g[2]/a[1] /r/g[2]/a[2]}"},
        {"/r/g/a", nullptr, "{/r/g[1]/a[1] /r/g[1]/a[2] /r/g[1]/a[3] /r/g[2]/a[1] /r/g[2]/a[2]}"},
        {"a", "/r/g[2]", "{/r/g[2]/a[1] /r/g[2]/a[2]}"},
        {".//a", "/r/g[2]", "{/r/g[2]/a[1] /r/g[2]/a[2]}"},
        {"//a", "/r/e[1]/@x", "{/r/g[1]/a[1] /r/g[1]/a[2] /r/g[1]/a[3] /r/g[2]/a[1] /r/g[2]/a[2]}"},
        {"a", "/r/e[1]/@x", "{}"},
        {"//comment()", nullptr, "{/r/comment()}"},
        {"/r/t/text()", nullptr, "{/r/t/text()[1] /r/t/text()[2]}"},
        {"//p:f", nullptr, "{/r/p:f}"},
        {"/", nullptr, "{/}"},
    };
    for (const S &s : cases) {
        // Each path is checked twice, once for the node set and once as a boolean through a
        // compiled expression. An absolute path gives the same nodes from an attribute as from no
        // context node, whereas a relative a finds nothing there.
        EXPECT_EQ(eval(doc(0), s.expr, s.context), s.expected) << s.expr;
        xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X(s.expr));
        ASSERT_NE(comp, nullptr);
        if (s.context != nullptr) {
            xmlXPathObjectPtr node = xmlXPathEval(X(s.context), c);
            c->node = node->nodeSet->nodes[0];
            xmlXPathFreeObject(node);
        } else {
            // c serves all cases, so the node of the case before has to be cleared.
            c->node = nullptr;
        }
        int expected = std::string(s.expected) != "{}";
        EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, c), expected) << s.expr;
        xmlXPathFreeCompExpr(comp);
    }
    xmlXPathFreeContext(c);
}

// A "." step after "//" keeps the node itself: descendant-or-self, then
// self (such paths are evaluated step by step).
TEST_F(Eval, DotAfterDoubleSlashKeepsTheNodeItself) {
    Doc d("<r><a/><!--c--></r>");
    EXPECT_EQ(eval(d.doc, ".//.", "/r"), "{/r /r/a /r/comment()}");
    // Starting at the document node adds one entry in front: the document itself, then the three
    // nodes that the row above finds from r.
    EXPECT_EQ(eval(d.doc, "/.//.", nullptr), "{/ /r /r/a /r/comment()}");
    EXPECT_EQ(eval(d.doc, "/r/a/.", nullptr), "{/r/a}");
    EXPECT_EQ(eval(d.doc, "count(.//.)", "/r"), "n:3");
}

TEST_F(Eval, BooleanEvaluationStopsEarly) {
    std::string big = "<r>";
    for (int i = 0; i < 1000; i++) big += "<a/>";
    big += "</r>";
    Doc d(big);
    xmlXPathContextPtr c = context(d.doc);
    // Set far above the need, so the run does not fail on the limit and operationCount is what
    // gets judged.
    c->operationLimit = 1000000;
    // Not a stream form.
    // A predicate keeps the walk going over every candidate of the context
    // node; without one the first hit ends it.
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X("(/r)/a"));
    ASSERT_EQ(comp->streamForm, nullptr);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, c), 1);
    // Visiting all 1000 a elements would cost more than this bound, so it holds only if the walk
    // ends at an early hit.
    EXPECT_LT(c->operationCount, 100u);
    xmlXPathFreeCompExpr(comp);
    c->operationCount = 0;
    comp = xmlXPathCtxtCompile(c, X("//a"));
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, c), 1);
    EXPECT_LT(c->operationCount, 100u);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(c);
}

// ---- Fast paths -------------------------------------------------------------

TEST_F(Eval, FirstAndLastWalkersPruneAndSwapUnions) {
    // The x branch has 3000 hits ahead of the two b elements in document order, so walking too far
    // shows clearly in operationCount.
    std::string big = "<r><x>";
    for (int i = 0; i < 3000; i++) big += "<a/>";
    big += "</x><y><b/></y><b/></r>";
    Doc d(big);
    xmlXPathContextPtr c = context(d.doc);
    c->operationLimit = 100000000;
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X("(/r/x/a | /r/y/b/following::b | //b)[1]"));
    ASSERT_NE(comp, nullptr);
    int unionStep = -1;
    // Three branches make two nested unions. The loop keeps the last one in the array, the one
    // that joins //b to the other two.
    for (int i = 0; i < comp->stepCount; i++)
        if (comp->stepArray[i].op == ostrel2::xpath::kOpUnion) unionStep = i;
    ASSERT_GE(unionStep, 0);
    // Remembered because evaluation may swap the union's children inside the compiled expression
    // itself, which a later run of comp then starts from.
    int firstChild = comp->stepArray[unionStep].child1;
    xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, c);
    EXPECT_EQ(render(r), "{/r/x/a[1]}");
    xmlXPathFreeObject(r);
    // The //b branch, pruned at the first a found, did less: it now comes
    // first.
    EXPECT_NE(comp->stepArray[unionStep].child1, firstChild);
    r = xmlXPathCompiledEval(comp, c);
    EXPECT_EQ(render(r), "{/r/x/a[1]}");
    xmlXPathFreeObject(r);
    xmlXPathFreeCompExpr(comp);
    // With a first node known, the second branch's walk ends at it.
    c->operationCount = 0;
    r = xmlXPathEval(X("(/r/x/a[1] | //a)[1]"), c);
    EXPECT_EQ(render(r), "{/r/x/a[1]}");
    xmlXPathFreeObject(r);
    // The bound is a third of the 3000 a elements, so a full walk of //a would exceed it.
    EXPECT_LT(c->operationCount, 1000u);
    r = xmlXPathEval(X("(//a)[last()]"), c);
    EXPECT_EQ(render(r), "{/r/x/a[3000]}");
    xmlXPathFreeObject(r);
    r = xmlXPathEval(X("(//b | //a)[last()]"), c);
    EXPECT_EQ(render(r), "{/r/b}");
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(c);
}

// ---- Entry points -----------------------------------------------------------

TEST_F(Eval, EntryPoints) {
    xmlXPathContextPtr c = context(doc(0));
    EXPECT_EQ(xmlXPathEval(X("1"), nullptr), nullptr);
    EXPECT_EQ(xmlXPathCompiledEval(nullptr, c), nullptr);
    // The boolean form has three answers: 1, 0 and -1 for a failure, so its result must not be
    // used as a truth value directly.
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(nullptr, c), -1);
    xmlXPathCompExprPtr comp = xmlXPathCompile(X("count(//a) > 4"));
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, nullptr), -1);
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, c), 1);
    xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, c);
    EXPECT_EQ(render(r), "true");
    xmlXPathFreeObject(r);
    xmlXPathFreeCompExpr(comp);
    // An unknown function is no compile error; it comes up when the expression is run.
    comp = xmlXPathCompile(X("nothing()"));
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, c), -1);
    EXPECT_EQ(xmlXPathCompiledEval(comp, c), nullptr);
    xmlXPathFreeCompExpr(comp);
    r = xmlXPathEvalExpression(X("string(//e[2])"), c);
    EXPECT_EQ(render(r), "'x'");
    xmlXPathFreeObject(r);
    // The children of r start e, e, p:f, g, g, so four steps from the first reach the second g.
    xmlNodePtr g2 = xmlDocGetRootElement(doc(0))->children->next->next->next->next;
    r = xmlXPathNodeEval(g2, X("count(a)"), c);
    EXPECT_EQ(render(r), "n:2");
    xmlXPathFreeObject(r);
    // xmlXPathNodeEval leaves its node behind as the context node, unlike a plain evaluation,
    // which restores the context fields.
    EXPECT_EQ(c->node, g2);
    Doc other("<o/>");
    EXPECT_EQ(xmlXPathNodeEval(other.root(), X("1"), c), nullptr);
    EXPECT_EQ(xmlXPathNodeEval(nullptr, X("1"), c), nullptr);
    // Predicate truth.
    c->contextPosition = 2;
    // A number is compared with contextPosition, 2 here, while the empty string is judged as a
    // boolean and is false. The check does not consume its argument, which lets two be used twice
    // and freed at the end.
    xmlXPathObjectPtr two = xmlXPathNewFloat(2);
    xmlXPathObjectPtr empty = xmlXPathNewString(X(""));
    EXPECT_EQ(xmlXPathEvalPredicate(c, two), 1);
    EXPECT_EQ(xmlXPathEvalPredicate(c, empty), 0);
    EXPECT_EQ(xmlXPathEvalPredicate(nullptr, two), 0);
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(""), c);
    EXPECT_EQ(xmlXPathEvaluatePredicateResult(p, two), 1);
    xmlXPathObjectPtr user = xmlXPathWrapExternal(nullptr);
    captured_.generic.clear();
    EXPECT_EQ(xmlXPathEvaluatePredicateResult(p, user), 0);
    EXPECT_NE(captured_.generic.find("Internal error at"), std::string::npos);
    xmlXPathRoot(p);
    EXPECT_EQ(render(p->top), "{/}");
    xmlXPathRoot(nullptr);
    xmlXPathEvalExpr(nullptr);
    xmlXPathFreeParserContext(p);
    xmlXPathFreeObject(user);
    xmlXPathFreeObject(two);
    xmlXPathFreeObject(empty);
    // The context fields come back after a run.
    c->node = g2;
    // Predicates set size and position for each list they filter, so a caller in the middle of
    // another evaluation depends on getting its own values back.
    c->contextSize = 7;
    c->contextPosition = 3;
    r = xmlXPathEval(X("//a[position() = last()]"), c);
    xmlXPathFreeObject(r);
    EXPECT_EQ(c->node, g2);
    EXPECT_EQ(c->contextSize, 7);
    EXPECT_EQ(c->contextPosition, 3);
    EXPECT_EQ(c->recursionDepth, 0);
    xmlXPathFreeContext(c);
}

TEST_F(Eval, LeftoversAndMissingResultsAreReported) {
    xmlXPathContextPtr c = context(doc(0));
    xmlXPathRegisterFunc(c, X("two"), pushTwo);
    // An evaluation whose stack holds two values after a function error
    // gives no result; pushed through the compiled entry, no report is
    // missing either.
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X("1"), c);
    xmlXPathEvalExpr(p);
    valuePush(p, xmlXPathNewFloat(5));
    EXPECT_EQ(p->valueCount, 2);
    xmlXPathFreeParserContext(p);
    xmlXPathCompExprPtr comp = xmlXPathCompile(X("1"));
    // Stands for an expression with no last step: the run gives null and says so through the
    // generic handler.
    comp->lastStep = -1;
    captured_.generic.clear();
    EXPECT_EQ(xmlXPathCompiledEval(comp, c), nullptr);
    EXPECT_NE(captured_.generic.find("xmlXPathRunEval: last is less than zero\n"),
              std::string::npos);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(c);
}

}  // namespace

namespace {

// Tokens are split at spaces, tabs and line ends. b comes before a because the set keeps the order
// in which tokens are found; zz matches nothing and the second a adds nothing. The id() rows of
// the table show document order instead, so sorting takes place outside this helper.
TEST_F(Eval, IdLookupKeepsTheOrderFoundOnce) {
    xmlNodeSetPtr set = ostrel2::xpath::idLookup(doc(0), X(" b\ta\n b zz a "));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(joinPaths(set), "{/r/e[2] /r/e[1]}");
    xmlXPathFreeNodeSet(set);
    EXPECT_EQ(ostrel2::xpath::idLookup(doc(0), nullptr), nullptr);
}

}  // namespace

namespace {

// A FUNCTION step whose arguments are missing from the stack: error 10
// after the generic report, and the function is never called.
TEST_F(Eval, MissingArgumentsStopBeforeTheCall) {
    xmlXPathContextPtr c = context(doc(0));
    xmlXPathRegisterFuncNS(c, X("who"), X("urn:p"), pushName);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X("p:who(1)"));
    ASSERT_NE(comp, nullptr);
    // Raises the argument count stored in the step from 1 to 2, while the compiled expression
    // still pushes one value.
    for (int i = 0; i < comp->stepCount; i++)
        if (comp->stepArray[i].op == ostrel2::xpath::kOpFunction) comp->stepArray[i].operand = 2;
    gCalls = 0;
    captured_.generic.clear();
    captured_.lastCode = 0;
    EXPECT_EQ(xmlXPathCompiledEval(comp, c), nullptr);
    EXPECT_EQ(gCalls, 0);
    EXPECT_NE(captured_.generic.find("xmlXPathCompOpEval: parameter error\n"), std::string::npos);
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X(""), c);
    xmlXPathFreeCompExpr(p->compiled);
    // comp replaces the expression compiled from the empty text, freed just above, and now belongs
    // to p, so it has no free of its own here.
    p->compiled = comp;
    EXPECT_EQ(ostrel2::xpath::runEval(p, false), 0);
    EXPECT_EQ(p->errorCode, XPATH_INVALID_OPERAND);
    xmlXPathFreeParserContext(p);
    xmlXPathFreeContext(c);
}

// Allocation hooks refusing every allocation from an index on.
struct Refusing {
    // The hooks are plain function pointers without a data argument, so all state is static and
    // one object at a time can be alive. A second would read m, a, r and s as the real functions,
    // and they would then call themselves without end.
    static inline xmlFreeFunc free_;
    static inline xmlMallocFunc malloc_;
    static inline xmlMallocFunc atomic_;
    static inline xmlReallocFunc realloc_;
    static inline xmlStrdupFunc strdup_;
    static inline long count = 0;
    static inline long failFrom = -1;
    // With failFrom 3, requests 0, 1 and 2 pass and all later ones fail. The count runs over the
    // four hooks together and does not move while failFrom is -1.
    static bool refuse() { return failFrom >= 0 && count++ >= failFrom; }
    static void *m(size_t n) { return refuse() ? nullptr : malloc_(n); }
    static void *a(size_t n) { return refuse() ? nullptr : atomic_(n); }
    static void *r(void *p, size_t n) { return refuse() ? nullptr : realloc_(p, n); }
    static char *s(const char *p) { return refuse() ? nullptr : strdup_(p); }
    explicit Refusing(long from) {
        // Read first, since the hooks forward to these functions and the destructor puts them
        // back.
        xmlGcMemGet(&free_, &malloc_, &atomic_, &realloc_, &strdup_);
        count = 0;
        failFrom = from;
        // The free function stays as it was, so blocks from before and during the refusal are
        // released normally.
        xmlGcMemSetup(free_, m, a, r, s);
    }
    ~Refusing() {
        xmlGcMemSetup(free_, malloc_, atomic_, realloc_, strdup_);
        failFrom = -1;
    }
};

// The streaming evaluation never hands out a shorter result: a refused
// allocation fails the run (error 15 when a node could not be added).
TEST_F(Eval, StreamFormFailsInsteadOfShorteningItsResult) {
    std::string text = "<r>";
    for (int i = 0; i < 300; i++) text += "<a/>";
    text += "</r>";
    Doc d(text);
    xmlXPathContextPtr c = context(d.doc);
    xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(c, X("//a"));
    ASSERT_NE(comp->streamForm, nullptr);
    bool sawMemoryError = false;
    // Moves the first refusal from allocation 0 to 199, so each allocation the run makes in that
    // range is once the first to fail.
    for (long from = 0; from < 200; from++) {
        xmlXPathObjectPtr r;
        captured_.lastCode = 0;
        {
            // The inner block ends the refusal before the checks, whose own allocations have to
            // succeed.
            Refusing refusing(from);
            r = xmlXPathCompiledEval(comp, c);
        }
        if (r != nullptr) {
            ASSERT_NE(r->nodeSet, nullptr) << from;
            EXPECT_EQ(r->nodeSet->count, 300) << from;
        } else if (captured_.lastCode == 1200 + XPATH_MEMORY_ERROR) {
            sawMemoryError = true;
        }
        xmlXPathFreeObject(r);
    }
    // Without one error 15 the loop would have shown nothing about a node that could not be added.
    EXPECT_TRUE(sawMemoryError);
    xmlXPathFreeCompExpr(comp);
    xmlXPathFreeContext(c);
}

}  // namespace

namespace {

// Under refused allocations an evaluation fails or gives the full answer,
// never a wrong one, and gives back every block.
TEST_F(Eval, RefusedAllocationsNeverGiveWrongAnswers) {
    const char *const exprs[] = {
        "//a[@x][2]", "(//a | //e)[last()]", "count(//node())", "id('a b')",
        "concat(name(//p:f), substring(//u, 2, 3), translate(//e[2], 'x', 'y'))",
        "//e = //a", "//a[. > 2] | //e[1]/namespace::*", "sum(//a) div count(//a)",
        "(//a)[1]", "normalize-space(//s)", "//*[lang('en')][3]",
    };
    for (const char *e : exprs) {
        for (bool cache : {false, true}) {
            // Also parses document 0 before the refusals start, so they fall on the evaluation and
            // not on the parser. The cache setting is the same as in the runs compared with it.
            std::string expected = eval(doc(0), e, nullptr, cache);
            for (long from = 0; from < 120; from++) {
                std::string got;
                {
                    Refusing refusing(from);
                    got = eval(doc(0), e, nullptr, cache);
                }
                // (null) also where the test's own rendering was refused.
                if (got == "error 15" || got.find("(null)") != std::string::npos) continue;
                // Anything else has to be the full answer: a shortened node set or another error
                // number counts as a failure.
                EXPECT_EQ(got, expected) << e << " refusing from " << from;
            }
        }
    }
}

}  // namespace
