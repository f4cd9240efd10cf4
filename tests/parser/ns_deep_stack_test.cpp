// Namespace resolution on deep namespace stacks. Past a threshold of
// bindings the parser finds the innermost binding of a prefix through a
// per-context table instead of a scan; these tests pad the same documents
// with declarations of unused prefixes on either side of that threshold and
// check that every element and attribute resolves alike, with the same
// errors, for the pull parser, the push parser, NSCLEAN, and chunks parsed
// in the context of a node.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"

using testsupport::ErrorCapture;

namespace {

// Declarations of prefixes z<tag>_0 .. z<tag>_<n-1>, which the body never
// uses for names (the tag keeps the paddings of nested elements apart).
std::string padding(int tag, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += " xmlns:z" + std::to_string(tag) + "_" + std::to_string(i) + "='urn:z" +
               std::to_string(i) + "'";
    return out;
}

// A document with redeclared, shadowed and unbound prefixes, default
// namespaces declared and undeclared, and the xml prefix, each of its
// opening levels padded with pad declarations; the unbound prefixes may be
// left out.
std::string document(int pad, bool unbound = true) {
    std::string d;
    d += "<r xmlns='urn:d0' xmlns:a='urn:a0' xmlns:b='urn:b0'" + padding(0, pad) + ">";
    d += "<a:e b:x='1' xml:lang='en' y='2'/>";
    d += "<m xmlns:a='urn:a1'" + padding(1, pad) + ">";
    d += "<a:e a:x='1' b:x='2'/>";
    d += "<n xmlns='' xmlns:b='urn:b1'" + padding(2, pad) + ">";
    d += "<e b:y='3'/><a:e/><b:e xmlns:b='urn:b2' b:z='4'/>";
    if (unbound) d += "<u:e/><e u:w='5'/>";
    d += "<o xmlns='urn:d1' xmlns:a='urn:a0'" + padding(3, pad) + "><e a:q='6' b:q='7'/></o>";
    d += "</n>";
    d += "<e/><a:e xmlns:a='urn:a1'/>";  // a redeclaration to the same name
    d += "</m>";
    d += "<a:e/><e/>";
    d += "</r>";
    return d;
}

std::string nsOf(const xmlNs *ns) {
    if (ns == nullptr) return "{}";
    std::string out = "{";
    if (ns->prefix != nullptr) out += reinterpret_cast<const char *>(ns->prefix);
    out += "=";
    if (ns->href != nullptr) out += reinterpret_cast<const char *>(ns->href);
    return out + "}";
}

// Every element and attribute below node, with the namespace it resolved
// to; the padding declarations (z...) themselves left out.
void describe(const xmlNode *node, std::string *out) {
    for (const xmlNode *n = node; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        *out += "<";
        *out += reinterpret_cast<const char *>(n->name);
        *out += nsOf(n->ns);
        for (const xmlNs *d = n->nsDef; d != nullptr; d = d->next)
            if (d->prefix == nullptr || d->prefix[0] != 'z') *out += " decl" + nsOf(d);
        for (const xmlAttr *a = n->properties; a != nullptr; a = a->next) {
            *out += " @";
            *out += reinterpret_cast<const char *>(a->name);
            *out += nsOf(a->ns);
        }
        *out += ">";
        describe(n->children, out);
        *out += "</>";
    }
}

struct Outcome {
    std::string tree;
    std::vector<std::string> errors;
};

std::vector<std::string> errorsOf(const ErrorCapture &cap) {
    std::vector<std::string> out;
    for (const auto &r : cap.reports) out.push_back(std::to_string(r.code) + ":" + r.message);
    return out;
}

Outcome parsePull(const std::string &text, int options) {
    Outcome o;
    ErrorCapture cap;
    xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "ns.xml", nullptr,
                                options);
    if (doc != nullptr) describe(xmlDocGetRootElement(doc), &o.tree);
    xmlFreeDoc(doc);
    o.errors = errorsOf(cap);
    return o;
}

Outcome parsePush(const std::string &text, int options) {
    Outcome o;
    ErrorCapture cap;
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "ns.xml");
    EXPECT_NE(ctxt, nullptr);
    if (ctxt == nullptr) return o;
    xmlCtxtUseOptions(ctxt, options);
    // Small chunks, so that tags are resumed across pushes.
    for (size_t at = 0; at < text.size(); at += 97) {
        size_t len = std::min<size_t>(97, text.size() - at);
        xmlParseChunk(ctxt, text.data() + at, static_cast<int>(len), 0);
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    if (ctxt->myDoc != nullptr) describe(xmlDocGetRootElement(ctxt->myDoc), &o.tree);
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    o.errors = errorsOf(cap);
    return o;
}

// The paddings on either side of the threshold of the table (64 bindings)
// and of the per-tag tables (32).
const int kPads[] = {10, 20, 31, 33, 40, 63, 64, 65, 70, 130, 300};

TEST(NsDeepStack, PullParseResolvesAsUnpadded) {
    for (int options : {0, int{XML_PARSE_NSCLEAN}, int{XML_PARSE_RECOVER}}) {
        const Outcome base = parsePull(document(0), options);
        ASSERT_FALSE(base.tree.empty());
        ASSERT_FALSE(base.errors.empty());  // the unbound prefix
        for (int pad : kPads) {
            SCOPED_TRACE("pad " + std::to_string(pad) + " options " + std::to_string(options));
            const Outcome o = parsePull(document(pad), options);
            EXPECT_EQ(o.tree, base.tree);
            EXPECT_EQ(o.errors, base.errors);
        }
    }
}

TEST(NsDeepStack, PushParseResolvesAsUnpadded) {
    for (int options : {0, int{XML_PARSE_NSCLEAN}}) {
        const Outcome base = parsePush(document(0), options);
        ASSERT_FALSE(base.tree.empty());
        EXPECT_EQ(base.tree, parsePull(document(0), options).tree);
        for (int pad : kPads) {
            SCOPED_TRACE("pad " + std::to_string(pad) + " options " + std::to_string(options));
            const Outcome o = parsePush(document(pad), options);
            EXPECT_EQ(o.tree, base.tree);
            EXPECT_EQ(o.errors, base.errors);
        }
    }
}

// The same document parsed many times through one reset context: the
// table of a previous parse must not leak into the next.
TEST(NsDeepStack, ReusedContextResolvesAlike) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    const std::string base = parsePull(document(0), 0).tree;
    for (int pad : {300, 0, 70, 65, 10, 130}) {
        SCOPED_TRACE(pad);
        const std::string text = document(pad);
        ErrorCapture cap;
        xmlDoc *doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()),
                                        "ns.xml", nullptr,
                                        XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        ASSERT_NE(doc, nullptr);
        std::string tree;
        describe(xmlDocGetRootElement(doc), &tree);
        EXPECT_EQ(tree, base);
        xmlFreeDoc(doc);
    }
    xmlFreeParserCtxt(ctxt);
}

// Many siblings each declaring past the threshold, then popped: what each
// sibling binds must not outlive it.
TEST(NsDeepStack, SiblingsDeclaringManyPrefixesDoNotLeak) {
    for (int pad : {30, 70, 200}) {
        SCOPED_TRACE(pad);
        std::string d = "<r xmlns:a='urn:a0'>";
        for (int s = 0; s < 5; s++) {
            d += "<s xmlns:a='urn:s" + std::to_string(s) + "'" + padding(s, pad) + "><a:e/></s>";
            d += "<a:e/><z" + std::to_string(s) + "_1:e/>";
        }
        d += "</r>";
        ErrorCapture cap;
        xmlDoc *doc =
            xmlReadMemory(d.data(), static_cast<int>(d.size()), "ns.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        int sibling = 0;
        for (xmlNode *n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar *>("s"))) {
                ASSERT_NE(n->children, nullptr);
                ASSERT_NE(n->children->ns, nullptr);
                EXPECT_STREQ(reinterpret_cast<const char *>(n->children->ns->href),
                             ("urn:s" + std::to_string(sibling)).c_str());
            } else if (n->ns != nullptr && n->ns->prefix[0] == 'a') {
                EXPECT_STREQ(reinterpret_cast<const char *>(n->ns->href), "urn:a0");
                sibling++;
            } else {
                EXPECT_EQ(n->ns, nullptr);  // the sibling's padding prefix is gone
            }
        }
        EXPECT_EQ(sibling, 5);
        EXPECT_EQ(cap.count(XML_FROM_NAMESPACE, XML_NS_ERR_UNDEFINED_NAMESPACE), 5u);
        xmlFreeDoc(doc);
    }
}

// A chunk parsed in the context of an element with many bindings in scope.
TEST(NsDeepStack, ChunkInNodeContextResolvesAsUnpadded) {
    std::string base;
    for (int pad : {0, 40, 70, 300}) {
        SCOPED_TRACE(pad);
        const std::string text = document(pad);
        xmlDoc *doc =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), "ns.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        // The <o> element, four levels down.
        xmlNode *o = xmlDocGetRootElement(doc);
        for (const char *name : {"m", "n", "o"}) {
            xmlNode *c = o->children;
            while (c != nullptr &&
                   !xmlStrEqual(c->name, reinterpret_cast<const xmlChar *>(name)))
                c = c->next;
            ASSERT_NE(c, nullptr);
            o = c;
        }
        const char chunk[] = "<e a:x='1' b:y='2'/><a:e xmlns:a='urn:c'/><b:e/><u:e/>";
        xmlNode *list = nullptr;
        ErrorCapture cap;
        xmlParseInNodeContext(o, chunk, static_cast<int>(sizeof chunk - 1), 0, &list);
        std::string tree;
        describe(list, &tree);
        tree += "|" + std::to_string(cap.count());
        if (pad == 0)
            base = tree;
        else
            EXPECT_EQ(tree, base);
        xmlFreeNodeList(list);
        xmlFreeDoc(doc);
    }
    EXPECT_NE(base.find("urn:b1"), std::string::npos);
}

}  // namespace

namespace {

// A failed allocation either fails the parse with a memory error or, when
// it is the table's, leaves the scan to serve: the tree is then the same.
// (Without the unbound prefixes, whose attribute names the tree builder
// shortens silently when an allocation fails, with or without the table.)
TEST(NsDeepStack, FailedAllocationsFallBackOrFailCleanly) {
    const std::string text = document(70, false);
    const Outcome base = parsePull(text, 0);
    long total = 0;
    {
        testsupport::FailingAllocator counter;
        parsePull(text, 0);
        total = counter.calls();
    }
    ASSERT_GT(total, 0);
    int same = 0;
    for (long n = 0; n < total; n++) {
        testsupport::FailPolicy policy;
        policy.failAt = n;
        Outcome o;
        {
            testsupport::FailingAllocator failing(policy);
            o = parsePull(text, 0);
        }
        bool memory = false;
        for (const std::string &e : o.errors)
            memory = memory || e.rfind(std::to_string(XML_ERR_NO_MEMORY) + ":", 0) == 0;
        if (memory) continue;
        SCOPED_TRACE("allocation " + std::to_string(n));
        EXPECT_EQ(o.tree, base.tree);
        same++;
    }
    EXPECT_GT(same, 0);  // some failures (the table's) are absorbed
}

}  // namespace
