// Documents whose elements see many in-scope declarations, where the tree
// builder answers namespace lookups from a table kept for the parse, and
// text made of many substituted entity references. Every element and
// attribute must get the record that the upward search (xmlSearchNs) gives,
// whichever road built the tree (pull, push in small chunks), copies must
// serialize like their source, and the text must be whole.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

// Outer levels declaring many prefixes (inner ones rebinding some, one
// undeclaring the default namespace), unprefixed levels between, children
// prefixed and not, attributes in prefixed namespaces, an entity that holds
// prefixed elements, an undeclared prefix.
std::string scopedDoc() {
    std::string d = "<!DOCTYPE l [<!ENTITY inner '<p3:e p4:a=\"1\">x</p3:e><q/>'>]>\n";
    const int levels = 6;
    const int prefixes = 150;
    for (int l = 0; l < levels; l++) {
        d += "<l";
        for (int p = 0; p < prefixes; p++) {
            if (l > 0 && p % (l + 1) != 0) continue;
            d += " xmlns:p" + std::to_string(p) + "='urn:" + std::to_string(p) + "-" +
                 std::to_string(l) + "'";
        }
        if (l % 2 == 0) d += " xmlns='urn:default" + std::to_string(l) + "'";
        if (l == 3) d += " xmlns=''";
        d += ">";
        d += "<u><v>";
        for (int c = 0; c < 40; c++) {
            const std::string p = "p" + std::to_string((c * 37 + l) % prefixes);
            const std::string q = "p" + std::to_string((c * 11 + 5) % prefixes);
            d += "<" + p + ":c " + q + ":a='v' plain='w'><d/><" + q + ":e/></" + p + ":c>";
            if (c % 9 == 0) d += "<w xmlns:p" + std::to_string(c) + "='urn:local'><p" +
                                 std::to_string(c) + ":f/></w>";
        }
        d += "&inner;</v></u>";
    }
    d += "<zz:undeclared/>";
    for (int l = 0; l < levels; l++) d += "</l>";
    return d;
}

bool declaresOwn(const xmlNode *n, const xmlChar *prefix, xmlNs **found) {
    for (xmlNs *ns = n->nsDef; ns != nullptr; ns = ns->next) {
        if (ns->href == nullptr) continue;
        if ((prefix == nullptr && ns->prefix == nullptr) ||
            (prefix != nullptr && ns->prefix != nullptr && xmlStrEqual(prefix, ns->prefix))) {
            *found = ns;
            return true;
        }
    }
    return false;
}

// Every element's and attribute's record is the one the search gives.
int checkRecords(xmlDoc *doc, xmlNode *n) {
    int checked = 0;
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns != nullptr && n->ns->href == nullptr) {
            // Made for an undeclared prefix: the search finds nothing.
            EXPECT_EQ(xmlSearchNs(doc, n->parent, n->ns->prefix), nullptr) << S(n->name);
            EXPECT_EQ(S(n->name), "undeclared");
        } else if (n->ns != nullptr) {
            xmlNs *own = nullptr;
            xmlNs *want = declaresOwn(n, n->ns->prefix, &own)
                              ? own
                              : xmlSearchNs(doc, n->parent, n->ns->prefix);
            EXPECT_EQ(n->ns, want) << S(n->name) << " line " << n->line;
            checked++;
        }
        for (xmlAttr *a = n->properties; a != nullptr; a = a->next) {
            if (a->ns == nullptr) continue;
            EXPECT_EQ(a->ns, xmlSearchNs(doc, n, a->ns->prefix)) << S(a->name);
            checked++;
        }
        checked += checkRecords(doc, n->children);
    }
    return checked;
}

std::string serialize(xmlDoc *doc) {
    xmlChar *out = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &out, &len);
    std::string s = out != nullptr ? std::string(reinterpret_cast<char *>(out), len) : "";
    xmlFree(out);
    return s;
}

xmlDoc *pushParse(const std::string &text, int options, size_t chunk) {
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "scoped.xml");
    if (ctxt == nullptr) return nullptr;
    xmlCtxtUseOptions(ctxt, options);
    for (size_t at = 0; at < text.size(); at += chunk) {
        const size_t n = std::min(chunk, text.size() - at);
        xmlParseChunk(ctxt, text.data() + at, static_cast<int>(n), 0);
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDoc *doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return doc;
}

constexpr int kQuiet = XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

TEST(Sax2ScopeTable, RecordsAreTheSearchAnswersOnEveryRoad) {
    const int blocks = xmlMemBlocks();
    const std::string text = scopedDoc();
    for (int options : {kQuiet, kQuiet | XML_PARSE_NOENT, kQuiet | XML_PARSE_NODICT}) {
        xmlDoc *pulled = xmlReadMemory(text.data(), static_cast<int>(text.size()), "scoped.xml",
                                       nullptr, options);
        ASSERT_NE(pulled, nullptr);
        EXPECT_GT(checkRecords(pulled, pulled->children), 900);
        xmlDoc *pushed = pushParse(text, options, 97);
        ASSERT_NE(pushed, nullptr);
        checkRecords(pushed, pushed->children);
        const std::string want = serialize(pulled);
        EXPECT_EQ(serialize(pushed), want);
        xmlDoc *copy = xmlCopyDoc(pulled, 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(serialize(copy), want);
        checkRecords(copy, copy->children);
        xmlFreeDoc(copy);
        xmlFreeDoc(pushed);
        xmlFreeDoc(pulled);
    }
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Sax2ScopeTable, ContextsReusedAndFreedGiveTheirTableBack) {
    const int blocks = xmlMemBlocks();
    const std::string text = scopedDoc();
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    for (int round = 0; round < 3; round++) {
        xmlDoc *doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()),
                                        "scoped.xml", nullptr, kQuiet);
        ASSERT_NE(doc, nullptr);
        checkRecords(doc, doc->children);
        xmlFreeDoc(doc);
    }
    // A parse cut short keeps no table past the context.
    xmlParserCtxt *push = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "cut.xml");
    ASSERT_NE(push, nullptr);
    xmlParseChunk(push, text.data(), static_cast<int>(text.size() / 2), 0);
    xmlFreeDoc(push->myDoc);
    push->myDoc = nullptr;
    xmlFreeParserCtxt(push);
    xmlFreeParserCtxt(ctxt);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Sax2ScopeTable, ManySubstitutedReferencesMakeOneWholeText) {
    std::string text = "<!DOCTYPE d [<!ENTITY e 'ab'><!ENTITY m '<i/>c'>]><d>";
    std::string want;
    for (int i = 0; i < 5000; i++) {
        text += "&e;";
        want += "ab";
        if (i % 3 == 0) {
            text += "-";
            want += "-";
        }
        if (i % 1000 == 999) {
            text += "&m;";
            want += "c";
        }
    }
    text += "</d>";
    for (int options : {static_cast<int>(XML_PARSE_NOENT), XML_PARSE_NOENT | XML_PARSE_NODICT,
                        XML_PARSE_NOENT | XML_PARSE_COMPACT}) {
        xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                                    options);
        ASSERT_NE(doc, nullptr);
        xmlChar *content = xmlNodeGetContent(xmlDocGetRootElement(doc));
        EXPECT_EQ(S(content), want);
        xmlFree(content);
        int texts = 0;
        for (xmlNode *n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next)
            if (n->type == XML_TEXT_NODE) texts++;
        // Text between the elements of &m; is one node each time.
        EXPECT_EQ(texts, 6);
        xmlDoc *pushed = pushParse(text, options, 61);
        ASSERT_NE(pushed, nullptr);
        EXPECT_EQ(serialize(pushed), serialize(doc));
        xmlFreeDoc(pushed);
        xmlFreeDoc(doc);
    }
}

}  // namespace
