// Namespace declarations whose values hold references: the namespace name is
// the attribute's normalised value, so character and entity references are
// expanded whether or not the document is parsed with entity substitution,
// through the namespace-aware events and both tree builders.
#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

std::string str(const xmlChar *s) { return s == nullptr ? "(null)" : reinterpret_cast<const char *>(s); }

struct Events {
    std::vector<std::string> bindings;  // "prefix=uri" per declaration, in order
    std::vector<std::string> elements;  // "local{uri}" per start tag
    std::vector<int> codes;             // every report's code
    int wellFormed = -1;
    int nsWellFormed = -1;
};

void startNs(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI,
             int nbNs, const xmlChar **ns, int nbAtts, int nbDefaulted, const xmlChar **atts) {
    auto *ev = static_cast<Events *>(static_cast<xmlParserCtxt *>(ctx)->_private);
    for (int i = 0; i < nbNs; i++)
        ev->bindings.push_back(str(ns[2 * i]) + "=" + str(ns[2 * i + 1]));
    ev->elements.push_back(str(localname) + "{" + str(URI) + "}");
    xmlSAX2StartElementNs(ctx, localname, prefix, URI, nbNs, ns, nbAtts, nbDefaulted, atts);
}

// The namespace-aware events of one parse, in recovery so that a fatal
// reference error still lets the declarations through.
Events parseEvents(const std::string &doc, int options) {
    Events ev;
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    EXPECT_NE(nullptr, ctxt);
    if (ctxt == nullptr) return ev;
    xmlCtxtUseOptions(ctxt, options | XML_PARSE_RECOVER);
    // The tree builder's handlers (entities are found in the document's
    // DTD), with the start tags recorded on their way to it.
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    xmlSAXVersion(&h, 2);
    h.startElementNs = startNs;
    *ctxt->sax = h;
    ctxt->_private = &ev;
    {
        ErrorCapture errors;
        xmlParseDocument(ctxt);
        for (const auto &r : errors.reports) ev.codes.push_back(r.code);
    }
    ev.wellFormed = ctxt->wellFormed;
    ev.nsWellFormed = ctxt->nsWellFormed;
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    return ev;
}

// The namespace names the tree holds: the root's declarations, then the
// namespace of its first element child.
std::vector<std::string> treeNamespaces(const std::string &doc, int options) {
    std::vector<std::string> out;
    ErrorCapture quiet;
    xmlDoc *d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "ns.xml", nullptr,
                              options | XML_PARSE_RECOVER);
    EXPECT_NE(nullptr, d);
    if (d == nullptr) return out;
    xmlNode *root = xmlDocGetRootElement(d);
    EXPECT_NE(nullptr, root);
    if (root != nullptr) {
        for (xmlNs *ns = root->nsDef; ns != nullptr; ns = ns->next)
            out.push_back(str(ns->prefix) + "=" + str(ns->href));
        for (xmlNode *c = root->children; c != nullptr; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            out.push_back(str(c->name) + "{" + (c->ns != nullptr ? str(c->ns->href) : "") + "}");
            break;
        }
    }
    xmlFreeDoc(d);
    return out;
}

const char kDtd[] = "<!DOCTYPE r [<!ENTITY u 'urn:u'><!ENTITY amp2 'a&#38;#38;b'>]>";

struct DeclCase {
    const char *label;
    std::string doc;
    std::vector<std::string> bindings;
    std::vector<std::string> tree;  // root declarations, then the child's namespace
};

const std::vector<DeclCase> kDeclCases = {
    {"predefined and decimal references", "<r xmlns:p='urn:a&amp;b&#38;c'><p:x/></r>",
     {"p=urn:a&b&c"}, {"p=urn:a&b&c", "x{urn:a&b&c}"}},
    {"hexadecimal reference", "<r xmlns:p='urn:a&#x26;b'><p:x/></r>", {"p=urn:a&b"},
     {"p=urn:a&b", "x{urn:a&b}"}},
    {"other character references", "<r xmlns:p='urn:&#x41;&#66;&apos;'><p:x/></r>",
     {"p=urn:AB'"}, {"p=urn:AB'", "x{urn:AB'}"}},
    {"internal entity, default namespace", std::string(kDtd) + "<r xmlns='&u;'><x/></r>",
     {"(null)=urn:u"}, {"(null)=urn:u", "x{urn:u}"}},
    {"internal entity, prefixed", std::string(kDtd) + "<r xmlns:p='&u;#f'><p:x/></r>",
     {"p=urn:u#f"}, {"p=urn:u#f", "x{urn:u#f}"}},
    // The entity's text holds "&#38;" once its own literal is read: expanded
    // once more, as in any substituted attribute value.
    {"entity holding a reference", std::string(kDtd) + "<r xmlns:p='urn:&amp2;'><p:x/></r>",
     {"p=urn:a&b"}, {"p=urn:a&b", "x{urn:a&b}"}},
    {"no reference stays as written", "<r xmlns:p='urn:plain' xmlns='urn:d'><p:x/></r>",
     {"p=urn:plain", "(null)=urn:d"}, {"p=urn:plain", "(null)=urn:d", "x{urn:plain}"}},
};

TEST(NamespaceDeclValue, ReferencesExpandedWithAndWithoutSubstitution) {
    for (const DeclCase &c : kDeclCases) {
        for (int options : {0, static_cast<int>(XML_PARSE_NOENT)}) {
            SCOPED_TRACE(std::string(c.label) + (options ? " (NOENT)" : ""));
            Events ev = parseEvents(c.doc, options);
            EXPECT_EQ(c.bindings, ev.bindings);
            EXPECT_EQ(std::vector<int>{}, ev.codes);
            EXPECT_EQ(1, ev.wellFormed);
            EXPECT_EQ(1, ev.nsWellFormed);
            EXPECT_EQ(c.tree, treeNamespaces(c.doc, options));
            EXPECT_EQ(c.tree, treeNamespaces(c.doc, options | XML_PARSE_SAX1));
        }
    }
}

// Declarations defaulted from the DTD bind their decoded value too.
TEST(NamespaceDeclValue, DefaultedDeclarationsBindTheDecodedValue) {
    const std::string dtd =
        "<!DOCTYPE r [<!ENTITY u 'urn:u'><!ATTLIST r xmlns:p CDATA 'urn:a&amp;b&#x26;c' "
        "xmlns CDATA '&u;'>]>";
    for (int options : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        SCOPED_TRACE(options ? "NOENT" : "default");
        Events ev = parseEvents(dtd + "<r><p:x/><y/></r>", options);
        EXPECT_EQ((std::vector<std::string>{"p=urn:a&b&c", "(null)=urn:u"}), ev.bindings);
        EXPECT_EQ((std::vector<std::string>{"r{urn:u}", "x{urn:a&b&c}", "y{urn:u}"}),
                  ev.elements);
        EXPECT_EQ(std::vector<int>{}, ev.codes);
        EXPECT_EQ(1, ev.nsWellFormed);
        for (int builder : {0, static_cast<int>(XML_PARSE_SAX1)}) {
            std::vector<std::string> tree =
                treeNamespaces(dtd + "<r><p:x/></r>", options | builder);
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ((std::vector<std::string>{"(null)=urn:u", "p=urn:a&b&c", "x{urn:a&b&c}"}),
                      tree);
        }
    }
}

// A value whose references fail is judged as a substituted attribute value
// would be: the same reports, whatever the substitution option.
struct BadCase {
    const char *label;
    std::string dtd;
    std::string value;
    int code;
};

const std::vector<BadCase> kBadCases = {
    {"undefined entity", "", "urn:&nope;", XML_ERR_UNDECLARED_ENTITY},
    {"undefined entity with a DTD", "<!DOCTYPE r [<!ENTITY u 'urn:u'>]>", "&nope;urn:x",
     XML_ERR_UNDECLARED_ENTITY},
    {"reference to an external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]>", "urn:&e;",
     XML_ERR_ENTITY_IS_EXTERNAL},
    {"'<' in the entity", "<!DOCTYPE r [<!ENTITY lt2 '&#60;'>]>", "urn:&lt2;",
     XML_ERR_LT_IN_ATTRIBUTE},
    {"invalid character reference", "", "urn:&#1;", XML_ERR_INVALID_CHAR},
};

TEST(NamespaceDeclValue, FailingReferencesReportedAsForAttributeValues) {
    for (const BadCase &c : kBadCases) {
        SCOPED_TRACE(c.label);
        const Events attr =
            parseEvents(c.dtd + "<r a='" + c.value + "'/>", XML_PARSE_NOENT);
        ASSERT_FALSE(attr.codes.empty());
        EXPECT_EQ(c.code, attr.codes.front());
        for (int options : {0, static_cast<int>(XML_PARSE_NOENT)}) {
            SCOPED_TRACE(options ? "NOENT" : "default");
            for (const char *decl : {"xmlns:p", "xmlns"}) {
                SCOPED_TRACE(decl);
                Events ev =
                    parseEvents(c.dtd + "<r " + decl + "='" + c.value + "'/>", options);
                ASSERT_FALSE(ev.codes.empty());
                EXPECT_EQ(attr.codes.front(), ev.codes.front());
                EXPECT_EQ(0, ev.wellFormed);
            }
        }
    }
}

// Expansion in a declaration counts against the amplification limit as a
// substituted attribute value does: the parse halts rather than building a
// gigantic namespace name.
TEST(NamespaceDeclValue, AmplificationBounded) {
    std::string dtd = "<!DOCTYPE r [<!ENTITY e0 'urn:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
    for (int i = 1; i <= 8; i++) {
        std::string prev = "&e" + std::to_string(i - 1) + ";";
        std::string text;
        for (int k = 0; k < 10; k++) text += prev;
        dtd += "<!ENTITY e" + std::to_string(i) + " '" + text + "'>";
    }
    dtd += "]>";
    Events ev = parseEvents(dtd + "<r xmlns:p='&e8;'><p:x/></r>", 0);
    EXPECT_NE(ev.codes.end(), std::find(ev.codes.begin(), ev.codes.end(), XML_ERR_ENTITY_LOOP));
    EXPECT_EQ(0, ev.wellFormed);
    EXPECT_TRUE(ev.bindings.empty());
}

// A defaulted declaration is expanded for every element it applies to: the
// expansions add up under the same guard.
TEST(NamespaceDeclValue, AmplificationOfDefaultsBounded) {
    std::string dtd = "<!DOCTYPE r [<!ENTITY e0 'urn:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
    for (int i = 1; i <= 4; i++) {
        std::string prev = "&e" + std::to_string(i - 1) + ";";
        std::string text;
        for (int k = 0; k < 10; k++) text += prev;
        dtd += "<!ENTITY e" + std::to_string(i) + " '" + text + "'>";
    }
    dtd += "<!ATTLIST x xmlns:p CDATA '&e4;'>]>";
    std::string doc = dtd + "<r>";
    for (int i = 0; i < 1000; i++) doc += "<x/>";
    doc += "</r>";
    Events ev = parseEvents(doc, 0);
    EXPECT_NE(ev.codes.end(), std::find(ev.codes.begin(), ev.codes.end(), XML_ERR_ENTITY_LOOP));
    EXPECT_EQ(0, ev.wellFormed);
    EXPECT_LT(ev.elements.size(), 100u);
}

}  // namespace
