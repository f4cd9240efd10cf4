// A start tag with many attributes: every road of the tree builder (the
// namespace-aware one, the older one and the HTML parser's) links them in
// document order with consistent links.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/htmlparser.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/alloc_sweep.h"

namespace {

constexpr int kCount = 3000;

std::string manyAttributes(const char *prefix) {
    std::string doc = "<r xmlns:p='urn:p'";
    for (int i = 0; i < kCount; i++)
        doc += std::string(" ") + (i % 3 == 0 ? prefix : "") + "a" + std::to_string(i) + "='" +
               std::to_string(i) + "'";
    return doc + "/>";
}

void expectInOrder(xmlDoc *doc, bool namespaced) {
    ASSERT_NE(doc, nullptr);
    xmlNode *root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    int i = 0;
    xmlAttr *prev = nullptr;
    for (xmlAttr *a = root->properties; a != nullptr; a = a->next, i++) {
        ASSERT_EQ(a->prev, prev) << i;
        ASSERT_EQ(a->parent, root) << i;
        std::string name = "a" + std::to_string(i);
        if (namespaced && i % 3 == 0) {
            ASSERT_NE(a->ns, nullptr) << i;
            EXPECT_STREQ(reinterpret_cast<const char *>(a->ns->href), "urn:p");
        }
        EXPECT_EQ(reinterpret_cast<const char *>(a->name), namespaced || i % 3 != 0
                                                              ? name
                                                              : "p:" + name);
        xmlChar *v = xmlNodeListGetString(doc, a->children, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(v)), std::to_string(i));
        xmlFree(v);
        prev = a;
    }
    EXPECT_EQ(i, kCount);
    xmlFreeDoc(doc);
}

TEST(SAX2Attributes, ManyOnOneTagKeepTheirOrder) {
    std::string text = manyAttributes("p:");
    expectInOrder(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0),
                  true);
    expectInOrder(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NODICT),
                  true);
    // The older element road keeps prefixed names whole when it cannot bind
    // them; here the prefix is declared, so they are bound.
    expectInOrder(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_SAX1),
                  true);
}

TEST(SAX2Attributes, ManyOnOneHtmlTagKeepTheirOrder) {
    std::string text = "<p";
    for (int i = 0; i < kCount; i++)
        text += " a" + std::to_string(i) + "=" + std::to_string(i);
    text += ">";
    xmlDoc *doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
    ASSERT_NE(doc, nullptr);
    xmlNode *p = xmlDocGetRootElement(doc);
    ASSERT_NE(p, nullptr);
    int i = 0;
    xmlAttr *prev = nullptr;
    for (xmlAttr *a = p->properties; a != nullptr; a = a->next, i++) {
        ASSERT_EQ(a->prev, prev);
        EXPECT_EQ(reinterpret_cast<const char *>(a->name), "a" + std::to_string(i));
        prev = a;
    }
    EXPECT_EQ(i, kCount);
    xmlFreeDoc(doc);
}

}  // namespace

namespace {

// An attribute whose prefix is bound nowhere keeps its qualified name in
// the tree. When that name cannot be made, the parse reports a memory
// failure: it never hands out a tree where "u:w" quietly became "w".
TEST(SAX2Attributes, UnboundPrefixNeverSilentlyDropped) {
    static const char text[] = "<r xmlns:a='urn:a'><e a:x='1' u:w='5'/></r>";
    for (int options : {0, int{XML_PARSE_NODICT}}) {
        SCOPED_TRACE(options);
        xmlDocPtr doc = nullptr;
        testsupport::sweepAllocationFailures(
            2000,
            [&] {
                xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
                if (ctxt == nullptr) return;
                doc = xmlCtxtReadMemory(ctxt, text, sizeof(text) - 1, "u.xml", nullptr,
                                        options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
                const bool failed = ctxt->errNo == XML_ERR_NO_MEMORY;
                xmlFreeParserCtxt(ctxt);
                if (doc == nullptr) return;
                xmlNodePtr e = xmlDocGetRootElement(doc)->children;
                bool renamed = e != nullptr && e->properties != nullptr &&
                               e->properties->next != nullptr &&
                               xmlStrEqual(e->properties->next->name,
                                           reinterpret_cast<const xmlChar *>("w"));
                EXPECT_FALSE(renamed && !failed);
                xmlFreeDoc(doc);
                doc = nullptr;
            },
            [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
                EXPECT_EQ(run.live, 0);
            });
    }
}

}  // namespace
