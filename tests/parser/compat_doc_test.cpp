// The compatibility document: a parse without a tree keeps the general
// entities it declares in a document of its own, resolves references in
// attribute values through it, and frees it at the end of the parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

namespace {

const char kCompatVersion[] = "SAX compatibility mode document";

// What the events saw; reached through the context's private word, since
// the user data of these parses is the context itself.
struct Seen {
    std::vector<std::string> attrs;  // name=value of every start tag
    // The context's document as the first start tag found it.
    std::string docVersion, subsetName;
    int entityType = -1;
    std::string entityName;
};

Seen *seen(void *ctx) { return static_cast<Seen *>(static_cast<xmlParserCtxt *>(ctx)->_private); }

void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int,
                    const xmlChar **, int nb_attributes, int, const xmlChar **attributes) {
    Seen *s = seen(ctx);
    for (int i = 0; i < nb_attributes; i++) {
        const xmlChar **a = attributes + 5 * i;
        s->attrs.push_back(S(a[0]) + "=" +
                           std::string(reinterpret_cast<const char *>(a[3]),
                                       static_cast<size_t>(a[4] - a[3])));
    }
    if (s->docVersion.empty()) {
        xmlDoc *doc = static_cast<xmlParserCtxt *>(ctx)->myDoc;
        s->docVersion = doc != nullptr ? S(doc->version) : "no document";
        if (doc != nullptr && doc->intSubset != nullptr) s->subsetName = S(doc->intSubset->name);
        xmlEntity *ent = doc != nullptr && !s->entityName.empty()
                             ? xmlGetDocEntity(doc, X(s->entityName))
                             : nullptr;
        if (ent != nullptr) s->entityType = ent->etype;
    }
    (void)localname;
}

// A handler that builds no tree: no start-document event, no entity lookup
// of its own.
xmlParserCtxt *saxOnlyContext(const std::string &text, Seen *s, int options = 0) {
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (ctxt == nullptr) return nullptr;
    std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    ctxt->sax->startElementNs = startElementNs;
    ctxt->_private = s;
    if (options != 0) xmlCtxtUseOptions(ctxt, options);
    return ctxt;
}

// Without substitution the value keeps the reference, but the entity is
// still looked up (an unknown one is a fatal error); with it, the value
// holds the replacement text.
TEST(CompatDocument, ResolvesAnInternalEntityInAnAttributeAndIsFreed) {
    const struct {
        int options;
        const char *value;
    } cases[] = {{0, "a=x&e;y"}, {XML_PARSE_NOENT, "a=xvwy"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        Seen s;
        s.entityName = "e";
        xmlParserCtxt *ctxt =
            saxOnlyContext("<!DOCTYPE d [<!ENTITY e 'vw'>]>\n<d a='x&e;y'/>", &s, c.options);
        ASSERT_NE(ctxt, nullptr);
        ErrorCapture errors;
        EXPECT_EQ(xmlParseDocument(ctxt), 0);
        EXPECT_TRUE(errors.empty()) << errors.reports[0].message;
        ASSERT_EQ(s.attrs.size(), 1u);
        EXPECT_EQ(s.attrs[0], c.value);
        EXPECT_EQ(s.docVersion, kCompatVersion);
        EXPECT_EQ(s.subsetName, "fake");
        EXPECT_EQ(s.entityType, XML_INTERNAL_GENERAL_ENTITY);
        EXPECT_EQ(ctxt->myDoc, nullptr) << "freed at the end of the parse";
        xmlFreeParserCtxt(ctxt);
    }
}

// The push parser frees it at the end of the document too, whatever the
// chunking.
TEST(CompatDocument, PushParseFreesItAtTheEnd) {
    const std::string text = "<!DOCTYPE d [<!ENTITY e 'vw'>]>\n<d a='x&e;y'/>";
    for (size_t chunk : {size_t{1}, size_t{7}, text.size()}) {
        SCOPED_TRACE(chunk);
        Seen s;
        s.entityName = "e";
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = startElementNs;
        xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(ctxt, nullptr);
        ctxt->userData = ctxt;
        ctxt->_private = &s;
        for (size_t at = 0; at < text.size(); at += chunk) {
            size_t n = std::min(chunk, text.size() - at);
            ASSERT_EQ(xmlParseChunk(ctxt, text.data() + at, static_cast<int>(n), 0), 0);
        }
        EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), 0);
        ASSERT_EQ(s.attrs.size(), 1u);
        EXPECT_EQ(s.attrs[0], "a=x&e;y");
        EXPECT_EQ(s.docVersion, kCompatVersion);
        EXPECT_EQ(ctxt->myDoc, nullptr) << "freed at the end of the parse";
        xmlFreeParserCtxt(ctxt);
    }
}

TEST(CompatDocument, ExternalEntitiesAreKeptOnlyWhenSubstituting) {
    const std::string text =
        "<!DOCTYPE d [<!ENTITY i 'in'><!ENTITY x SYSTEM 'x.xml'>]>\n<d a='&i;'/>";
    for (int options : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        SCOPED_TRACE(options);
        Seen s;
        s.entityName = "x";
        xmlParserCtxt *ctxt = saxOnlyContext(text, &s, options);
        ASSERT_NE(ctxt, nullptr);
        EXPECT_EQ(xmlParseDocument(ctxt), 0);
        EXPECT_EQ(s.docVersion, kCompatVersion);
        EXPECT_EQ(s.entityType, options ? XML_EXTERNAL_GENERAL_PARSED_ENTITY : -1);
        EXPECT_EQ(ctxt->myDoc, nullptr);
        xmlFreeParserCtxt(ctxt);
    }
}

TEST(CompatDocument, FreedWhenTheSubsetStopsTheParse) {
    Seen s;
    // The stray text halts the parse inside the internal subset, after the
    // entity was declared.
    xmlParserCtxt *ctxt = saxOnlyContext("<!DOCTYPE d [<!ENTITY e 'v'> stray ]><d a='&e;'/>", &s);
    ASSERT_NE(ctxt, nullptr);
    ErrorCapture errors;
    EXPECT_EQ(xmlParseDocument(ctxt), -1);
    EXPECT_TRUE(s.attrs.empty());
    EXPECT_EQ(ctxt->myDoc, nullptr) << "no document outlives the parse (the sanitizer checks)";
    xmlFreeParserCtxt(ctxt);
}

TEST(CompatDocument, UnknownEntitiesStayErrors) {
    Seen s;
    xmlParserCtxt *ctxt = saxOnlyContext("<!DOCTYPE d [<!ENTITY e 'v'>]><d a='&f;'/>", &s);
    ASSERT_NE(ctxt, nullptr);
    ErrorCapture errors;
    EXPECT_EQ(xmlParseDocument(ctxt), -1);
    const testsupport::Report *r = errors.find(XML_FROM_PARSER, XML_ERR_UNDECLARED_ENTITY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "Entity 'f' not defined\n");
    EXPECT_EQ(ctxt->myDoc, nullptr);
    xmlFreeParserCtxt(ctxt);
}

TEST(CompatDocument, ARealDocumentIsUsedAsItIs) {
    const std::string text = "<!DOCTYPE d [<!ENTITY e 'vw'>]><d a='&e;'/>";
    xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(S(doc->version), "1.0");
    ASSERT_NE(doc->intSubset, nullptr);
    EXPECT_EQ(S(doc->intSubset->name), "d");
    ASSERT_NE(xmlGetDocEntity(doc, X("e")), nullptr);
    xmlChar *a = xmlGetProp(xmlDocGetRootElement(doc), X("a"));
    EXPECT_EQ(S(a), "vw");
    xmlFree(a);
    xmlFreeDoc(doc);
}

}  // namespace
