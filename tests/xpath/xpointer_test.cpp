// XPointer: shorthand names, child sequences, the schemes and their
// escapes, and the reports 1900 to 1903; XLink detection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/xlink.h>
#include <ostrel2/xpointer.h>

#include "support/memory_checked.h"
#include "support/test_support.h"
#include "xpath_test_support.h"

namespace {

using xpathtest::X;

// Evaluates pointer strings against one small document and checks the nodes chosen, the errors
// reported and the state left in the context. The helper names turns a result into a short string,
// so a table of pointers can state its expectations as text. An evaluation starts from a context
// made by xmlXPtrNewContext; the result and the context are freed separately. The context is also
// an output, since schemes register prefixes in it and move its node. The XLink tests then
// classify elements by their type attribute and check two process-wide hooks.
const char kDoc[] =
    "<!DOCTYPE doc [<!ATTLIST a id ID #IMPLIED>]>"
    "<doc><a id='x'>1</a><b xmlns='urn:x'><c/></b><a id='y'/><e>f(x)^</e></doc>";

// The names of the members of a node-set result, "NULL" for no result.
std::string names(xmlXPathObjectPtr res) {
    // A missing result and an empty node set read differently, "NULL" against "[]", and the table
    // below relies on that. The caller keeps ownership of the result.
    if (res == nullptr) return "NULL";
    std::string out = "[";
    if (res->nodeSet != nullptr) {
        for (int i = 0; i < res->nodeSet->count; i++) {
            xmlNodePtr n = res->nodeSet->nodes[i];
            if (i > 0) out += " ";
            // A document node has no element name or attributes to read, so it is written as a
            // slash before either is touched.
            if (n->type == XML_DOCUMENT_NODE) {
                out += "/";
                continue;
            }
            out += reinterpret_cast<const char *>(n->name);
            xmlChar *id = xmlGetProp(n, X("id"));
            if (id != nullptr) out += "#" + std::string(reinterpret_cast<char *>(id));
            // xmlGetProp returns an allocated copy, or null without the attribute; xmlFree accepts
            // both.
            xmlFree(id);
        }
    }
    return out + "]";
}

class XPointerTest : public testsupport::MemoryChecked {};

TEST_F(XPointerTest, PointersSelectNodesOrFailWithTheirCodes) {
    struct Case {
        const char *pointer;
        const char *result;
        int code;  // the last report's code, 0 for none
    };
    // Child sequences count elements from 1, so /1/2/1 goes doc, b, c. A step that finds nothing
    // empties a bare sequence, but inside a scheme an empty result is discarded and the next
    // scheme is tried, which is why element(/1/9) gives no result at all. In a scheme body ^
    // escapes a parenthesis or itself, so f^(x^)^^ matches the text f(x)^. Errors from the XPath
    // layer appear as their own number plus 1200.
    const Case cases[] = {
        {"x", "[a#x]", 0},
        {"  y  ", "[a#y]", 0},
        {"nothere", "[]", 0},
        {"/1", "[doc]", 0},
        {"/1/2", "[b]", 0},
        {"/1/2/1", "[c]", 0},
        {"/1/0", "[]", 0},
        {"/1/99", "[]", 0},
        {"/1/99999999999", "[]", 0},
        {"/2", "NULL", XML_XPTR_CHILDSEQ_START},
        {"x/1", "[]", 0},
        {"element(x)", "[a#x]", 0},
        {"element(/1/3)", "[a#y]", 0},
        {"element(/1/9)", "NULL", 0},
        {"element(/3)", "NULL", XML_XPTR_CHILDSEQ_START},
        {"element()", "NULL", 1200 + XPATH_EXPR_ERROR},
        {"xpointer(//a)", "[a#x a#y]", 0},
        {"xpath1(/doc/a[2])", "[a#y]", 0},
        {"xpointer(/nothing)", "NULL", 0},
        {"xpointer(1+1)", "NULL", 0},
        {"xpointer(/nothing) element(y)", "[a#y]", 0},
        {"foo(bar) xpointer(/doc)", "[doc]", XML_XPTR_UNKNOWN_SCHEME},
        {"xpointer(/nothing) foo(bar)", "NULL", XML_XPTR_UNKNOWN_SCHEME},
        {"xpointer(//e[. = 'f^(x^)^^'])", "[e]", 0},
        // An unescaped parenthesis inside a literal still nests.
        {"xpointer(//e[contains(., '(')])", "NULL", 1200 + XPTR_SYNTAX_ERROR},
        {"xpointer(//e[contains(., '^(')])", "[e]", 0},
        {"xpointer(//a", "NULL", 1200 + XPTR_SYNTAX_ERROR},
        {"xpointer(//a[)", "NULL", 1200 + XPATH_EXPR_ERROR},
        {"x trailing", "NULL", 1200 + XPATH_EXPR_ERROR},
        {"/1 x", "NULL", 1200 + XPATH_EXPR_ERROR},
        {"", "NULL", 1200 + XPATH_EXPR_ERROR},
        {"(", "NULL", 1200 + XPATH_EXPR_ERROR},
        {"xmlns(=urn:x) xpointer(/)", "NULL", 1200 + XPTR_SYNTAX_ERROR},
        {"xmlns(p urn:x)", "NULL", 1200 + XPTR_SYNTAX_ERROR},
        {"xpointer(concat('a', 'b', count(1)))", "NULL", XML_XPTR_EXTRA_OBJECTS},
    };
    // The document type in the sample declares id as an ID attribute; that declaration is what
    // lets the shorthand names x and y find their elements.
    xpathtest::Doc doc(kDoc);
    ASSERT_NE(doc.doc, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer);
        testsupport::ErrorCapture errors;
        // A context made anew for each row keeps prefixes and positions set by one pointer from
        // affecting the next.
        xmlXPathContextPtr ctx = xmlXPtrNewContext(doc.doc, nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
        xmlXPathObjectPtr res = xmlXPtrEval(X(c.pointer), ctx);
        EXPECT_EQ(names(res), c.result);
        if (c.code == 0) {
            // Code 0 rules out XPointer reports only; those from other domains are tolerated.
            for (const auto &r : errors.reports) EXPECT_NE(r.domain, XML_FROM_XPOINTER) << r.message;
        } else {
            // Without this check back() would read an empty list. Only the last report counts,
            // since a pointer can raise several: the concat row also reports a failed evaluation
            // before the leftover objects.
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.reports.back().code, c.code) << errors.reports.back().message;
        }
        xmlXPathFreeObject(res);
        xmlXPathFreeContext(ctx);
    }
}

TEST_F(XPointerTest, ReportsCarryTheTextsAndReachTheContextHandler) {
    xpathtest::Doc doc(kDoc);
    xmlXPathContextPtr ctx = xmlXPtrNewContext(doc.doc, nullptr, nullptr);
    {
        testsupport::ErrorCapture errors;
        xmlXPathObjectPtr res = xmlXPtrEval(X("foo(bar) xpointer(/doc)"), ctx);
        EXPECT_EQ(names(res), "[doc]");
        xmlXPathFreeObject(res);
        const testsupport::Report *r = errors.find(XML_FROM_XPOINTER, XML_XPTR_UNKNOWN_SCHEME);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "unsupported scheme 'foo'\n");
        EXPECT_EQ(r->level, XML_ERR_ERROR);
        EXPECT_EQ(r->str1, "foo");
        // The report carries the scheme name first and the whole pointer second.
        EXPECT_EQ(r->str2, "foo(bar) xpointer(/doc)");

        errors.clear();
        // count needs a node set and fails on the number 1, when 'a' and 'b' have already been
        // pushed. Those two are the leftover objects.
        res = xmlXPtrEval(X("xpointer(concat('a', 'b', count(1)))"), ctx);
        EXPECT_EQ(res, nullptr);
        ASSERT_NE(errors.find(XML_FROM_XPOINTER, XML_XPTR_EVAL_FAILED), nullptr);
        EXPECT_EQ(errors.find(XML_FROM_XPOINTER, XML_XPTR_EVAL_FAILED)->message,
                  "xmlXPtrEval: evaluation failed to return a node set\n");
        EXPECT_EQ(errors.find(XML_FROM_XPOINTER, XML_XPTR_EXTRA_OBJECTS)->message,
                  "xmlXPtrEval: object(s) left on the eval stack\n");

        errors.clear();
        EXPECT_EQ(xmlXPtrEval(X("/2"), ctx), nullptr);
        ASSERT_TRUE(errors.has(XML_FROM_XPOINTER, XML_XPTR_CHILDSEQ_START));
        EXPECT_EQ(errors.find(XML_XPTR_CHILDSEQ_START)->message,
                  "warning: ChildSeq not starting by /1\n");
    }
    // With a structured handler on the context the report goes there
    // alone, recorded in the context.
    std::vector<int> seen;
    // The context keeps only the address, so the vector has to outlive its use.
    ctx->errorData = &seen;
    ctx->structuredError = [](void *data, xmlError *e) {
        static_cast<std::vector<int> *>(data)->push_back(e->code);
    };
    {
        testsupport::ErrorCapture errors;
        xmlXPathObjectPtr res = xmlXPtrEval(X("zz(1) element(x)"), ctx);
        EXPECT_EQ(names(res), "[a#x]");
        xmlXPathFreeObject(res);
        // The capture sees nothing, because the context's own handler takes the report.
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(seen, std::vector<int>{XML_XPTR_UNKNOWN_SCHEME});
    EXPECT_EQ(ctx->recordedError.domain, XML_FROM_XPOINTER);
    // The recorded error holds the whole pointer in str1, where the report checked above has the
    // scheme name.
    EXPECT_STREQ(ctx->recordedError.str1, "zz(1) element(x)");
    xmlXPathFreeContext(ctx);
}

TEST_F(XPointerTest, SchemesChangeTheCallersContext) {
    xpathtest::Doc doc(kDoc);
    xmlXPathContextPtr ctx = xmlXPtrNewContext(doc.doc, nullptr, nullptr);
    // Starting from an element makes the move visible: after the evaluation the context node is
    // the document and both size and position are 1.
    ctx->node = doc.root()->children;
    xmlXPathObjectPtr res = xmlXPtrEval(X("xmlns(p=urn:x) xpointer(//p:c)"), ctx);
    EXPECT_EQ(names(res), "[c]");
    xmlXPathFreeObject(res);
    // The binding outlives the evaluation, so reusing a context carries its prefixes along.
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlXPathNsLookup(ctx, X("p"))), "urn:x");
    EXPECT_EQ(ctx->node, reinterpret_cast<xmlNodePtr>(doc.doc));
    EXPECT_EQ(ctx->contextSize, 1);
    EXPECT_EQ(ctx->contextPosition, 1);
    // The prefix stays for later evaluations.
    res = xmlXPtrEval(X("xpointer(//p:b)"), ctx);
    EXPECT_EQ(names(res), "[b]");
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
    EXPECT_EQ(xmlXPtrEval(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlXPtrEval(X("x"), nullptr), nullptr);
}

TEST_F(XPointerTest, DeeplyNestedSchemeBodiesStayBounded) {
    xpathtest::Doc doc(kDoc);
    xmlXPathContextPtr ctx = xmlXPtrNewContext(doc.doc, nullptr, nullptr);
    // The parentheses balance, so the scheme body is well delimited and the nesting reaches the
    // expression parser. Unlimited recursion per level would exhaust the stack; the evaluation
    // must give up with no result.
    std::string deep = "xpointer(" + std::string(100000, '(') + "1" + std::string(100000, ')') + ")";
    testsupport::ErrorCapture errors;
    EXPECT_EQ(xmlXPtrEval(X(deep.c_str()), ctx), nullptr);
    // Nothing closes here, so the search for the end of the scheme body runs to the end of the
    // string.
    std::string unclosed = "foo(" + std::string(100000, '(');
    EXPECT_EQ(xmlXPtrEval(X(unclosed.c_str()), ctx), nullptr);
    xmlXPathFreeContext(ctx);
}

// ---- XLink ------------------------------------------------------------------

class XLinkTest : public testsupport::MemoryChecked {};

TEST_F(XLinkTest, TypeAttributeInTheOldNamespaceMakesTheLink) {
    struct Case {
        const char *doc;
        int type;
    };
    // A link needs a type attribute in exactly the old namespace, trailing slash included. Only
    // simple and extended count, so locator gives 0. In the last row the element is in the
    // namespace but its unprefixed attribute is in none.
    const Case cases[] = {
        {"<r xmlns:xlink='http://www.w3.org/1999/xlink/namespace/' xlink:type='simple'/>", 1},
        {"<r xmlns:l='http://www.w3.org/1999/xlink/namespace/' l:type='extended' "
         "l:role='l:external-linkset'/>",
         2},
        {"<r xmlns:xlink='http://www.w3.org/1999/xlink/namespace/' xlink:type='extended'/>", 2},
        {"<r xmlns:xlink='http://www.w3.org/1999/xlink/namespace/' xlink:type='locator'/>", 0},
        {"<r xmlns:xlink='http://www.w3.org/1999/xlink' xlink:type='simple'/>", 0},
        {"<r xmlns:xlink='http://www.w3.org/1999/xlink/namespace' xlink:type='simple'/>", 0},
        {"<r type='simple'/>", 0},
        {"<x:r xmlns:x='http://www.w3.org/1999/xlink/namespace/' type='simple'/>", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        xpathtest::Doc doc(c.doc);
        ASSERT_NE(doc.doc, nullptr);
        EXPECT_EQ(xlinkIsLink(doc.doc, doc.root()), c.type);
        // The answer does not depend on being given the document.
        EXPECT_EQ(xlinkIsLink(nullptr, doc.root()), c.type);
    }
    EXPECT_EQ(xlinkIsLink(nullptr, nullptr), XLINK_TYPE_NONE);
}

// Never called here; only its address is compared.
void detect(void *, xmlNodePtr) {}

TEST_F(XLinkTest, HookWordsAreStoredAndReturned) {
    EXPECT_EQ(xlinkGetDefaultHandler(), nullptr);
    EXPECT_EQ(xlinkGetDefaultDetect(), nullptr);
    int record = 0;
    // The handler is an int in disguise, good for comparing addresses but not for use as a record.
    auto *handler = reinterpret_cast<xlinkHandlerPtr>(&record);
    xlinkSetDefaultHandler(handler);
    xlinkSetDefaultDetect(detect);
    EXPECT_EQ(xlinkGetDefaultHandler(), handler);
    EXPECT_EQ(xlinkGetDefaultDetect(), &detect);
    // The hooks belong to no context and would outlast the test, so they return to the null state
    // that the first checks expect.
    xlinkSetDefaultHandler(nullptr);
    xlinkSetDefaultDetect(nullptr);
    EXPECT_EQ(xlinkGetDefaultHandler(), nullptr);
}

}  // namespace
