// A stopped expansion leaves the declarations as they were: every later use
// of the same reference fails again, never yielding empty text.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

// Ten levels of entities, each naming the previous one ten times.
std::string laughs() {
    // The text stays small while its expansion doesn't: l0 holds 1000 characters and l1 to l9 each
    // multiply by ten, so &l9; stands for 1000 * 10^9 = 10^12 characters. The root is empty and
    // uses no entity, so parsing the document itself expands nothing and succeeds.
    std::string dtd = "<!DOCTYPE r [<!ENTITY l0 '" + std::string(1000, 'l') + "'>";
    for (int i = 1; i <= 9; i++) {
        dtd += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; j++) dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "'>";
    }
    return dtd + "]><r/>";
}

// Gives the content expected for entity level + 1, so it must build the same text as the inner
// loop of laughs(): tenRefs(0) is "&l0;" ten times, the value of l1.
std::string tenRefs(int level) {
    std::string v;
    for (int j = 0; j < 10; j++) v += "&l" + std::to_string(level) + ";";
    return v;
}

TEST(EntityFailure, InNodeContextFailsAgainAndTheDeclarationsStay) {
    const std::string text = laughs();
    testsupport::OwnedDoc doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0));
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    const char chunk[] = "<x v='&l9;'/>";
    // Both attempts share one document, so the second shows whether the first left anything
    // changed in it.
    for (int attempt = 0; attempt < 2; attempt++) {
        SCOPED_TRACE(attempt);
        testsupport::ErrorCapture errors;
        xmlNode *list = nullptr;
        const int ret = xmlParseInNodeContext(r, chunk, static_cast<int>(sizeof chunk - 1), 0, &list);
        EXPECT_EQ(ret, XML_ERR_ENTITY_LOOP);
        EXPECT_EQ(list, nullptr);
        // Keeps a list returned against the expectation from leaking.
        xmlFreeNodeList(list);
        EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_ENTITY_LOOP));
        // Starts at 1 because l0 holds plain text, not ten references.
        for (int i = 1; i <= 9; i++) {
            const std::string name = "l" + std::to_string(i);
            xmlEntity *e = xmlGetDocEntity(doc.get(), X(name));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(S(e->content), tenRefs(i - 1)) << name;
        }
    }
}

TEST(EntityFailure, DecodeFailsAgainAndTheDeclarationsStay) {
    const std::string text = laughs();
    testsupport::OwnedDoc doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0));
    ASSERT_NE(doc, nullptr);
    for (int attempt = 0; attempt < 2; attempt++) {
        SCOPED_TRACE(attempt);
        testsupport::ErrorCapture errors;
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        // The context only borrows the document, to look up l9 there. The pointer is cleared
        // before the context is freed, so that doc stays the sole owner.
        ctxt->myDoc = doc.get();
        xmlChar *out = xmlStringDecodeEntities(ctxt, X("&l9;"), XML_SUBSTITUTE_REF, 0, 0, 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(ctxt->errNo, XML_ERR_ENTITY_LOOP);
        xmlFree(out);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
        xmlEntity *e = xmlGetDocEntity(doc.get(), X("l8"));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(S(e->content), tenRefs(7));
    }
}

}  // namespace
