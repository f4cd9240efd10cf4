// Contexts, registries and hooks, the value stack, error reports and the
// object cache.
#include <gtest/gtest.h>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/strings.h>

#include <cstdarg>
#include <cstdio>

#include "tests/xpath/xpath_test_support.h"

using namespace xpathtest;

namespace {

// Gives each test its own context, created without a document, so a test that sets a context node
// has to set ctxt_->doc first. The context is made after the base SetUp and freed before the base
// TearDown, so its whole life lies inside the span the base class covers.
class XPathContextTest : public testsupport::MemoryChecked {
protected:
    void SetUp() override {
        MemoryChecked::SetUp();
        ctxt_ = xmlXPathNewContext(nullptr);
        ASSERT_NE(ctxt_, nullptr);
    }
    void TearDown() override {
        xmlXPathFreeContext(ctxt_);
        MemoryChecked::TearDown();
    }
    xmlXPathContextPtr ctxt_ = nullptr;
};

// Holds the latest error passed to record(), with calls counting how many arrived. The texts are
// copied into strings so they can be read after the handler returns, and int1 starts at -1 so that
// a reported offset of 0 can be told from no report.
struct Recorded {
    int calls = 0;
    int code = 0, level = 0, domain = 0, int1 = -1;
    std::string str1, message;
};

void record(void *data, xmlErrorPtr err) {
    auto *r = static_cast<Recorded *>(data);
    r->calls++;
    r->code = err->code;
    r->level = err->level;
    r->domain = err->domain;
    r->int1 = err->int1;
    r->str1 = err->str1 != nullptr ? err->str1 : "";
    r->message = err->message != nullptr ? err->message : "";
}

// Set this to a local string for the stretch in which a test listens, and back to null before that
// string goes out of scope. While it is null, collectGeneric drops what arrives.
std::string *genericText = nullptr;
void collectGeneric(void *, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    char buf[1024];
    vsnprintf(buf, sizeof(buf), msg, ap);
    va_end(ap);
    if (genericText != nullptr) *genericText += buf;
}

TEST_F(XPathContextTest, NewContextDefaults) {
    EXPECT_NE(ctxt_->functions, nullptr);
    // A fresh context has no node list, marked by -1. This is the state in which the expression
    // table expects last() and position() to fail with errors 13 and 14.
    EXPECT_EQ(ctxt_->contextSize, -1);
    EXPECT_EQ(ctxt_->contextPosition, -1);
    EXPECT_EQ(ctxt_->objectCache, nullptr);
    EXPECT_EQ(ctxt_->operationLimit, 0u);
    Doc d("<r/>");
    EXPECT_EQ(xmlXPathSetContextNode(d.root(), ctxt_), -1);  // other document
    ctxt_->doc = d.doc;
    EXPECT_EQ(xmlXPathSetContextNode(d.root(), ctxt_), 0);
    EXPECT_EQ(ctxt_->node, d.root());
}

TEST_F(XPathContextTest, FirstErrorOnlyToTheStructuredHandler) {
    Recorded r;
    ctxt_->structuredError = record;
    ctxt_->errorData = &r;
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X("1 + foo("), ctxt_);
    // The report's int1 is the cursor's byte offset from start: here 4, the f of foo.
    p->cursor = p->start + 4;
    xmlXPathErr(p, XPATH_EXPR_ERROR);
    // The first error stands until errorCode is cleared: this second one changes neither
    // p->errorCode nor the number of handler calls.
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    EXPECT_EQ(p->errorCode, XPATH_EXPR_ERROR);
    EXPECT_EQ(r.calls, 1);
    // A report carries 1200 plus the parser context's error number, so XPATH_EXPR_ERROR, 7,
    // arrives as 1207.
    EXPECT_EQ(r.code, 1207);
    EXPECT_EQ(r.level, XML_ERR_ERROR);
    EXPECT_EQ(r.domain, XML_FROM_XPATH);
    EXPECT_EQ(r.str1, "1 + foo(");
    EXPECT_EQ(r.int1, 4);
    EXPECT_EQ(r.message, "Invalid expression\n");
    EXPECT_EQ(ctxt_->recordedError.code, 1207);
    xmlXPathFreeParserContext(p);

    // Numbers out of the table become the unknown error.
    for (int n : {-1, 99}) {
        // Each number needs a new parser context, because an error already set would hide the next
        // one. Both -1 and 99 end as 27, reported as 1227.
        xmlXPathParserContextPtr q = xmlXPathNewParserContext(X("x"), ctxt_);
        xmlXPatherror(q, "f", 1, n);
        EXPECT_EQ(q->errorCode, 27);
        EXPECT_EQ(r.code, 1227);
        EXPECT_EQ(r.message, "?? Unknown error ??\n");
        xmlXPathFreeParserContext(q);
    }
}

TEST_F(XPathContextTest, CentralReportShowsTheExpressionAndCaret) {
    // The default handler writes the full report to standard error.
    testing::internal::CaptureStderr();
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X("//a[1"), ctxt_);
    p->cursor = p->start + 4;
    xmlXPathErr(p, XPATH_INVALID_PREDICATE_ERROR);
    xmlXPathFreeParserContext(p);
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "XPath error : Invalid predicate\n//a[1\n    ^\n");
    xmlErrorPtr last = xmlGetLastError();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, 1206);
    EXPECT_EQ(last->int1, 4);
    EXPECT_STREQ(last->str1, "//a[1");
}

// The push fails with -1 and sets errorCode, but r.calls stays 0 although a handler is installed.
// A caller therefore has to look at the return value or errorCode and cannot wait for a report.
TEST_F(XPathContextTest, MemoryErrorsWithAContextAreOnlyRecorded) {
    Recorded r;
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X("x"), ctxt_);
    ctxt_->structuredError = record;
    ctxt_->errorData = &r;
    // A NULL object on push is error 15 without a report.
    EXPECT_EQ(valuePush(p, nullptr), -1);
    EXPECT_EQ(p->errorCode, XPATH_MEMORY_ERROR);
    EXPECT_EQ(r.calls, 0);
    xmlXPathFreeParserContext(p);
}

TEST_F(XPathContextTest, ValueStackAndTypedPops) {
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X("x"), ctxt_);
    std::string text;
    genericText = &text;
    xmlSetGenericErrorFunc(nullptr, collectGeneric);
    // Popping from an empty stack returns 0.0, which is also a legal number, so errorCode is what
    // tells the two apart.
    EXPECT_EQ(xmlXPathPopNumber(p), 0.0);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    genericText = nullptr;
    EXPECT_EQ(p->errorCode, XPATH_INVALID_OPERAND);
    p->errorCode = 0;

    for (int i = 0; i < 25; i++) EXPECT_EQ(valuePush(p, xmlXPathNewFloat(i)), i);
    EXPECT_EQ(p->valueCount, 25);
    EXPECT_EQ(p->top->numberValue, 24);
    EXPECT_EQ(xmlXPathPopNumber(p), 24);
    // The three pops take 24, 23 and 22: 23 is true because it is not zero, and 22 becomes text.
    // 22 values remain; the string "12" comes and goes, and the float that cannot be popped as a
    // node set makes it 23.
    EXPECT_TRUE(xmlXPathPopBoolean(p));
    EXPECT_EQ(str(xmlXPathPopString(p)), "22");
    valuePush(p, xmlXPathNewString(X("12")));
    EXPECT_EQ(xmlXPathPopNumber(p), 12);
    valuePush(p, xmlXPathNewFloat(1));
    EXPECT_EQ(xmlXPathPopNodeSet(p), nullptr);
    EXPECT_EQ(p->errorCode, XPATH_INVALID_TYPE);
    EXPECT_EQ(p->valueCount, 23) << "a refused pop leaves the stack alone";
    p->errorCode = 0;
    int data = 0;
    valuePush(p, xmlXPathWrapExternal(&data));
    EXPECT_EQ(xmlXPathPopExternal(p), &data);
    valuePush(p, xmlXPathNewNodeSet(nullptr));
    // The popped set now belongs to the caller, apart from its object. xmlXPathNewNodeSet(nullptr)
    // makes an empty set, not a missing one, hence the non-null result.
    xmlNodeSetPtr set = xmlXPathPopNodeSet(p);
    ASSERT_NE(set, nullptr);
    xmlXPathFreeNodeSet(set);
    // What is left on the stack goes with the parser context.
    xmlXPathFreeParserContext(p);
}

TEST_F(XPathContextTest, StackDepthLimit) {
    xmlXPathParserContextPtr p = xmlXPathNewParserContext(X("x"), ctxt_);
    Recorded r;
    ctxt_->structuredError = record;
    ctxt_->errorData = &r;
    xmlXPathObjectPtr shared = xmlXPathNewBoolean(1);
    // One object pushed a million times is enough to fill the stack; the
    // slots are cleared before the context goes.
    int i = 0;
    // ASSERT stops at the first wrong index instead of printing up to a million failures. The
    // pushes fill slots 0 to 999999, so the next one is the first to be refused.
    for (; i < 1000000; i++) ASSERT_EQ(valuePush(p, shared), i);
    EXPECT_EQ(valuePush(p, xmlXPathNewFloat(1)), -1);
    EXPECT_EQ(p->errorCode, XPATH_MEMORY_ERROR);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.code, XML_ERR_NO_MEMORY);
    EXPECT_EQ(r.message, "Memory allocation failed : XPath stack depth limit reached\n\n");
    // Freeing a parser context also frees what is left on its stack, so shared would be freed once
    // for each slot it still filled. Popping until null leaves this test as the one owner.
    while (valuePop(p) != nullptr) {
    }
    xmlXPathFreeObject(shared);
    xmlXPathFreeParserContext(p);
}

void fnA(xmlXPathParserContextPtr, int) {}
void fnB(xmlXPathParserContextPtr, int) {}
// Counts each question in the int behind data and answers for one name, so a test can see both
// whether the hook was asked and whether its answer was used.
xmlXPathFunction hookFunctions(void *data, const xmlChar *name, const xmlChar *uri) {
    ++*static_cast<int *>(data);
    return xmlStrEqual(name, X("hooked")) ? fnB : nullptr;
}

TEST_F(XPathContextTest, FunctionRegistryAndHook) {
    EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("f"), fnA), 0);
    // A taken name is refused and fnA stays. To replace a function, register null first, which
    // removes the entry.
    EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("f"), fnB), -1);
    EXPECT_EQ(xmlXPathFunctionLookup(ctxt_, X("f")), fnA);
    EXPECT_EQ(xmlXPathRegisterFuncNS(ctxt_, X("f"), X("urn:x"), fnB), 0);
    EXPECT_EQ(xmlXPathFunctionLookupNS(ctxt_, X("f"), X("urn:x")), fnB);
    EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("f"), nullptr), 0);
    EXPECT_EQ(xmlXPathFunctionLookup(ctxt_, X("f")), nullptr);
    EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, nullptr, fnA), -1);
    int asked = 0;
    xmlXPathRegisterFuncLookup(ctxt_, hookFunctions, &asked);
    EXPECT_EQ(xmlXPathFunctionLookup(ctxt_, X("hooked")), fnB);
    // The hit costs one call. The miss below costs two, one from the plain lookup and one from the
    // NS form it goes on to, which brings the count to 3.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(xmlXPathFunctionLookup(ctxt_, X("none")), nullptr);
    EXPECT_EQ(asked, 3) << "the hook is asked again by the NS form";
    xmlXPathRegisteredFuncsCleanup(ctxt_);
    EXPECT_EQ(ctxt_->functions, nullptr);
}

xmlXPathObjectPtr hookVariables(void *data, const xmlChar *name, const xmlChar *) {
    return xmlStrEqual(name, X("v")) ? static_cast<xmlXPathObjectPtr>(data) : nullptr;
}

TEST_F(XPathContextTest, VariableRegistryCopiesAndHook) {
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt_, X("x"), xmlXPathNewFloat(1)), 0);
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt_, X("x"), xmlXPathNewFloat(2)), 0);
    // A second registration has replaced the first value, unlike with functions. A lookup in the
    // table returns a copy, which the caller has to free.
    xmlXPathObjectPtr got = xmlXPathVariableLookup(ctxt_, X("x"));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->numberValue, 2);
    xmlXPathFreeObject(got);
    got = xmlXPathVariableLookup(ctxt_, X("x"));
    EXPECT_EQ(got->numberValue, 2) << "the registered value survives its copies";
    xmlXPathFreeObject(got);
    EXPECT_EQ(xmlXPathRegisterVariableNS(ctxt_, X("x"), X("urn:y"), xmlXPathNewBoolean(1)), 0);
    got = xmlXPathVariableLookupNS(ctxt_, X("x"), X("urn:y"));
    EXPECT_EQ(got->type, XPATH_BOOLEAN);
    xmlXPathFreeObject(got);
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt_, X("x"), nullptr), 0);
    EXPECT_EQ(xmlXPathVariableLookup(ctxt_, X("x")), nullptr);

    xmlXPathObjectPtr hooked = xmlXPathNewFloat(5);
    xmlXPathRegisterVariableLookup(ctxt_, hookVariables, hooked);
    EXPECT_EQ(xmlXPathVariableLookup(ctxt_, X("v")), hooked) << "returned uncopied";
    EXPECT_EQ(xmlXPathVariableLookup(ctxt_, X("x")), nullptr) << "only the hook is asked";
    got = xmlXPathVariableLookupNS(ctxt_, X("x"), X("urn:y"));
    ASSERT_NE(got, nullptr) << "the NS form falls back to the table";
    xmlXPathFreeObject(got);
    xmlXPathFreeObject(hooked);
}

TEST_F(XPathContextTest, NamespaceRegistry) {
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlXPathNsLookup(ctxt_, X("xml"))),
                 "http://www.w3.org/XML/1998/namespace");
    EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X(""), X("urn:a")), -1);
    EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X("a"), X("urn:a")), 0);
    EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X("a"), X("urn:b")), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlXPathNsLookup(ctxt_, X("a"))), "urn:b");
    Doc d("<r xmlns:a='urn:list'/>");
    xmlNsPtr list[] = {d.root()->nsDef};
    // The list takes precedence over the registry, so urn:list hides the registered urn:b.
    ctxt_->namespaceList = list;
    ctxt_->namespaceCount = 1;
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlXPathNsLookup(ctxt_, X("a"))), "urn:list");
    // list and d are locals that end before TearDown frees the context, so the pointer is taken
    // out here. It also has to go for the last lookup to show that the registry entry was removed.
    ctxt_->namespaceList = nullptr;
    ctxt_->namespaceCount = 0;
    EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X("a"), nullptr), 0);
    EXPECT_EQ(xmlXPathNsLookup(ctxt_, X("a")), nullptr);
    xmlXPathRegisterNs(ctxt_, X("kept"), X("urn:k"));  // freed with the context
}

TEST_F(XPathContextTest, FreeContextTakesAnAbandonedNamespaceWalk) {
    // Taken with xmlMalloc, the library's allocator, and not freed in this test: the
    // xmlXPathFreeContext call in TearDown has to release the array. Its slots are left unset, so
    // nothing may follow them.
    ctxt_->axisNamespaces = static_cast<xmlNsPtr *>(xmlMalloc(4 * sizeof(xmlNsPtr)));
    ctxt_->axisNamespaceCount = 2;
}

TEST_F(XPathContextTest, OperationLimitAndInit) {
    xmlXPathInit();
    EXPECT_TRUE(xmlXPathIsNaN(xmlXPathNAN));
    EXPECT_EQ(xmlXPathIsInf(xmlXPathPINF), 1);
    EXPECT_EQ(xmlXPathIsInf(xmlXPathNINF), -1);
    EXPECT_EQ(xmlXPathIsInf(xmlXPathNAN), 0);
    EXPECT_EQ(xmlXPathIsNaN(xmlXPathPINF), 0);
}

// ---- The object cache ---------------------------------------------------------

class XPathCacheTest : public XPathContextTest {
protected:
    void SetUp() override {
        XPathContextTest::SetUp();
        // The -1 leaves the lists room to keep objects; LimitsAndSwitchingOff passes 0 in its
        // place to leave none.
        ASSERT_EQ(xmlXPathContextSetCache(ctxt_, 1, -1, 0), 0);
        p_ = xmlXPathNewParserContext(X("x"), ctxt_);
    }
    void TearDown() override {
        xmlXPathFreeParserContext(p_);
        XPathContextTest::TearDown();
    }
    // Pushes obj and pops it as a number, which gives it back to the cache.
    void recycle(xmlXPathObjectPtr obj) {
        valuePush(p_, obj);
        // The pop releases obj to the cache, so afterwards a test may compare the pointer it
        // passed in but not read through it.
        xmlXPathPopNumber(p_);
    }
    xmlXPathParserContextPtr p_ = nullptr;
};

TEST_F(XPathCacheTest, NumbersComeBackFromTheCache) {
    xmlXPathObjectPtr n = xmlXPathNewFloat(3);
    recycle(n);
    // xmlXPathNewFloat gets no context and so cannot draw from this cache. The recycled record is
    // still there for the copy that the lookup makes, and its old 3 has to be overwritten by 9.
    xmlXPathRegisterVariable(ctxt_, X("v"), xmlXPathNewFloat(9));
    xmlXPathObjectPtr got = xmlXPathVariableLookup(ctxt_, X("v"));
    EXPECT_EQ(got, n) << "the recycled record is reused";
    EXPECT_EQ(got->numberValue, 9);
    xmlXPathFreeObject(got);
}

TEST_F(XPathCacheTest, SmallSetsStayWithTheirRecordLargeOnesGo) {
    Doc d("<r/>");
    xmlXPathRegisterVariable(ctxt_, X("s"), xmlXPathNewNodeSet(d.root()));

    // Capacity 80: the set is freed and the record goes to the misc list,
    // from which a node-set copy takes it.
    xmlXPathObjectPtr big = xmlXPathNewNodeSet(nullptr);
    // The same node can be added 41 times because xmlXPathNodeSetAddUnique does not look for
    // duplicates. 41 entries bring the capacity to 80 and the 21 used below bring it to 40, one on
    // each side of the limit for keeping a set.
    for (int i = 0; i < 41; i++) xmlXPathNodeSetAddUnique(big->nodeSet, d.root());
    ASSERT_EQ(big->nodeSet->capacity, 80);
    recycle(big);
    xmlXPathObjectPtr got = xmlXPathVariableLookup(ctxt_, X("s"));
    EXPECT_EQ(got, big);
    xmlXPathFreeObject(got);

    // Capacity 40: kept with the emptied set in the node-set list, which a
    // node-set copy does not draw from.
    xmlXPathObjectPtr small = xmlXPathNewNodeSet(nullptr);
    for (int i = 0; i < 21; i++) xmlXPathNodeSetAddUnique(small->nodeSet, d.root());
    ASSERT_EQ(small->nodeSet->capacity, 40);
    recycle(small);
    got = xmlXPathVariableLookup(ctxt_, X("s"));
    // The cache still holds small here, so the allocator cannot return its address for got and the
    // comparison means something.
    EXPECT_NE(got, small);
    xmlXPathFreeObject(got);
    // The registered set refers to the document, which goes first.
    xmlXPathRegisteredVariablesCleanup(ctxt_);
}

// The payload is a local int, so releasing it along with its wrapper would hand a stack address to
// the allocator.
TEST_F(XPathCacheTest, UserObjectsAreFreedWithoutTheirPayload) {
    int payload = 42;
    valuePush(p_, xmlXPathWrapExternal(&payload));
    std::string text;
    genericText = &text;
    xmlSetGenericErrorFunc(nullptr, collectGeneric);
    EXPECT_TRUE(xmlXPathIsNaN(xmlXPathPopNumber(p_))) << "user data converts to NaN";
    xmlSetGenericErrorFunc(nullptr, nullptr);
    genericText = nullptr;
    EXPECT_EQ(text.rfind("Unimplemented block at xpath:", 0), 0u) << text;
    EXPECT_EQ(payload, 42);
}

TEST_F(XPathCacheTest, LimitsAndSwitchingOff) {
    EXPECT_EQ(xmlXPathContextSetCache(ctxt_, 1, 0, 0), 0);
    xmlXPathObjectPtr n = xmlXPathNewFloat(3);
    recycle(n);  // every list full at 0: freed
    xmlXPathRegisterVariable(ctxt_, X("v"), xmlXPathNewFloat(9));
    // got is not compared with n: n has been freed, and the allocator may hand out the same
    // address again.
    xmlXPathObjectPtr got = xmlXPathVariableLookup(ctxt_, X("v"));
    xmlXPathFreeObject(got);
    EXPECT_EQ(xmlXPathContextSetCache(ctxt_, 0, 0, 0), 0);
    EXPECT_EQ(ctxt_->objectCache, nullptr);
    EXPECT_EQ(xmlXPathContextSetCache(nullptr, 1, 0, 0), -1);
}

}  // namespace
