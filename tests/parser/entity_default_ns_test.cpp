// Elements of an entity used inside a default namespace: the nodes the
// entity keeps declare that namespace as a default of their own, and the
// copies that later uses put into the document take the default in scope
// where they land, with no made-up prefix and no declaration that repeats
// the one in scope. A later use under other bindings reads the content
// again there, so that its names are bound as the reference's text says.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/entities.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using testsupport::dump;
using Doc = testsupport::OwnedDoc;

const char kValidDoc[] =
    "<!DOCTYPE r [<!ELEMENT r (em|x)*><!ELEMENT x (em)*><!ELEMENT em (#PCDATA)>"
    "<!ATTLIST r xmlns CDATA #FIXED \"urn:d\"><!ENTITY e \"<em>t</em>\">]>"
    "<r xmlns=\"urn:d\">&e;<x>&e;</x>&e;</r>";

struct Parsed {
    Doc doc;
    int valid = 0;
};

Parsed parse(const std::string &text, int options, bool reader = false) {
    Parsed out;
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return out;
    if (reader) ctxt->parseMode = XML_PARSE_READER;
    out.doc.reset(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                    nullptr, options));
    out.valid = ctxt->valid;
    xmlFreeParserCtxt(ctxt);
    return out;
}

xmlEntity *entity(xmlDoc *doc, const char *name) { return xmlGetDocEntity(doc, X(name)); }

// Every element of the subtree under top is in the namespace href without
// a prefix.
void expectUnprefixedIn(xmlNode *top, const char *href) {
    for (xmlNode *n = top; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        ASSERT_NE(n->ns, nullptr) << S(n->name);
        EXPECT_EQ(n->ns->prefix, nullptr) << S(n->name);
        EXPECT_EQ(S(n->ns->href), href) << S(n->name);
        expectUnprefixedIn(n->children, href);
    }
}

class DefaultNamespaceCopies : public ::testing::TestWithParam<bool> {};

TEST_P(DefaultNamespaceCopies, LaterUsesAreValidAndUnprefixed) {
    ErrorCapture errors;
    Parsed p = parse(kValidDoc, XML_PARSE_NOENT | XML_PARSE_DTDVALID, GetParam());
    ASSERT_NE(p.doc, nullptr);
    EXPECT_EQ(p.valid, 1);
    EXPECT_TRUE(errors.reports.empty());
    xmlNode *r = xmlDocGetRootElement(p.doc.get());
    EXPECT_EQ(dump(p.doc.get(), r), "<r xmlns=\"urn:d\"><em>t</em><x><em>t</em></x><em>t</em></r>");
    // The copies use the root's declaration and declare nothing themselves.
    ASSERT_NE(r->nsDef, nullptr);
    xmlNode *x = r->children->next;
    ASSERT_NE(x, nullptr);
    for (xmlNode *em : {r->children, x->children, x->next}) {
        ASSERT_NE(em, nullptr);
        EXPECT_EQ(S(em->name), "em");
        EXPECT_EQ(em->ns, r->nsDef);
        EXPECT_EQ(em->nsDef, nullptr);
    }
    // The entity's own element declares the default namespace itself.
    xmlEntity *e = entity(p.doc.get(), "e");
    ASSERT_NE(e, nullptr);
    xmlNode *own = e->children;
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->nsDef, nullptr);
    EXPECT_EQ(own->nsDef->prefix, nullptr);
    EXPECT_EQ(S(own->nsDef->href), "urn:d");
    EXPECT_EQ(own->nsDef->next, nullptr);
    EXPECT_EQ(own->ns, own->nsDef);
}

INSTANTIATE_TEST_SUITE_P(ParsedOrRead, DefaultNamespaceCopies, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Reader" : "Parser"; });

struct NsCase {
    const char *name;
    const char *doc;
    int options;
    const char *tree;    // the root element serialized
    const char *entity;  // the entity's first node serialized
};

const char kDecl[] = "<!DOCTYPE r [<!ENTITY e '<em a=\"1\"><i/></em>'>]>";

const NsCase kCases[] = {
    // Where a later use lands under another default, its elements are in
    // that namespace, as the reference's replacement text read there says;
    // the entity keeps the nodes of its first use.
    {"OtherDefaultInScope", "<r xmlns='urn:d'>&e;<x xmlns='urn:o'>&e;</x></r>", XML_PARSE_NOENT,
     "<r xmlns=\"urn:d\"><em a=\"1\"><i/></em>"
     "<x xmlns=\"urn:o\"><em a=\"1\"><i/></em></x></r>",
     "<em xmlns=\"urn:d\" a=\"1\"><i/></em>"},
    {"DefaultUndeclaredInScope", "<r xmlns='urn:d'>&e;<x xmlns=''>&e;</x></r>", XML_PARSE_NOENT,
     "<r xmlns=\"urn:d\"><em a=\"1\"><i/></em>"
     "<x xmlns=\"\"><em a=\"1\"><i/></em></x></r>",
     "<em xmlns=\"urn:d\" a=\"1\"><i/></em>"},
    {"DefaultDeclaredOnlyLater", "<r>&e;<x xmlns='urn:o'>&e;</x>&e;</r>", XML_PARSE_NOENT,
     "<r><em a=\"1\"><i/></em><x xmlns=\"urn:o\"><em a=\"1\"><i/></em></x>"
     "<em a=\"1\"><i/></em></r>",
     "<em a=\"1\"><i/></em>"},
    {"SameDefaultRedeclaredDeeper", "<r xmlns='urn:d'>&e;<x xmlns='urn:d'>&e;</x></r>",
     XML_PARSE_NOENT,
     "<r xmlns=\"urn:d\"><em a=\"1\"><i/></em><x xmlns=\"urn:d\"><em a=\"1\"><i/></em></x></r>",
     "<em xmlns=\"urn:d\" a=\"1\"><i/></em>"},
    // Without substitution the entity keeps the nodes of its first parse,
    // with a default declaration of their own.
    {"KeptWithoutSubstitution", "<r xmlns='urn:d'>&e;<x>&e;</x></r>", 0,
     "<r xmlns=\"urn:d\">&e;<x>&e;</x></r>", "<em xmlns=\"urn:d\" a=\"1\"><i/></em>"},
    // No namespace at all: nothing is declared anywhere.
    {"NoNamespace", "<r>&e;<x>&e;</x></r>", XML_PARSE_NOENT,
     "<r><em a=\"1\"><i/></em><x><em a=\"1\"><i/></em></x></r>", "<em a=\"1\"><i/></em>"},
};

void PrintTo(const NsCase &c, std::ostream *os) { *os << c.name; }

class DefaultNamespaceCases : public ::testing::TestWithParam<NsCase> {};

TEST_P(DefaultNamespaceCases, TreeAndEntityNodes) {
    const NsCase &c = GetParam();
    for (bool reader : {false, true}) {
        Parsed p = parse(std::string(kDecl) + c.doc, c.options, reader);
        ASSERT_NE(p.doc, nullptr) << reader;
        xmlNode *r = xmlDocGetRootElement(p.doc.get());
        EXPECT_EQ(dump(p.doc.get(), r), c.tree) << reader;
        xmlEntity *e = entity(p.doc.get(), "e");
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->children, nullptr);
        EXPECT_EQ(dump(p.doc.get(), e->children), c.entity) << reader;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultNamespaceCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Descendants of a copy follow its top to the declaration in scope, and the
// entity's nodes never point into the document: they outlive its elements.
TEST(DefaultNamespaceEntity, DescendantsAndOwnershipApart) {
    for (int options : {0, int(XML_PARSE_NOENT)}) {
        Parsed p = parse(std::string(kDecl) + "<r xmlns='urn:d'>&e;<x>&e;</x>&e;</r>", options);
        ASSERT_NE(p.doc, nullptr);
        xmlNode *r = xmlDocGetRootElement(p.doc.get());
        if (options != 0) {
            expectUnprefixedIn(r->children, "urn:d");
            xmlNode *last = r->last;
            ASSERT_NE(last, nullptr);
            ASSERT_NE(last->children, nullptr);
            EXPECT_EQ(last->children->ns, r->nsDef);
        }
        xmlEntity *e = entity(p.doc.get(), "e");
        ASSERT_NE(e->children, nullptr);
        xmlUnlinkNode(r);
        xmlFreeNode(r);
        expectUnprefixedIn(e->children, "urn:d");
        EXPECT_EQ(e->children->children->ns, e->children->nsDef);
        EXPECT_EQ(dump(p.doc.get(), e->children), "<em xmlns=\"urn:d\" a=\"1\"><i/></em>");
    }
}

// Prefixed namespaces and the xml prefix used by the entity's elements and
// attributes are declared by the kept nodes under their own prefixes.
TEST(DefaultNamespaceEntity, KeptNodesDeclareEveryNamespaceTheyUse) {
    Parsed p = parse(
        "<!DOCTYPE r [<!ENTITY e '<em p:b=\"2\" xml:lang=\"en\"><p:j q:c=\"3\"/></em>'>]>"
        "<r xmlns='urn:d' xmlns:p='urn:p' xmlns:q='urn:q'>&e;</r>",
        0);
    ASSERT_NE(p.doc, nullptr);
    xmlEntity *e = entity(p.doc.get(), "e");
    ASSERT_NE(e->children, nullptr);
    xmlNode *r = xmlDocGetRootElement(p.doc.get());
    xmlUnlinkNode(r);
    xmlFreeNode(r);
    EXPECT_EQ(dump(p.doc.get(), e->children),
              "<em xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" p:b=\"2\" xml:lang=\"en\">"
              "<p:j q:c=\"3\"/></em>");
}

// Prefixes of the content are bound where each reference stands: the
// element and its attribute follow a prefix bound to another URI there,
// while a prefix the content declares itself keeps its own URI. Each use
// is a tree of its own, and validity is reported for the first use only.
TEST(DefaultNamespaceEntity, LaterUsesBindPrefixesWhereTheyStand) {
    const std::string decl =
        "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT c ANY><!ELEMENT p:i EMPTY>"
        "<!ATTLIST r xmlns:p CDATA #IMPLIED><!ATTLIST c xmlns:p CDATA #IMPLIED>"
        "<!ATTLIST p:i p:a CDATA #IMPLIED>"
        "<!ENTITY e '<p:i p:a=\"1\"/><q:k xmlns:q=\"urn:q\"/>'>]>";
    const std::string doc = decl + "<r xmlns:p='urn:a'>&e;<c xmlns:p='urn:d'>&e;</c>&e;</r>";
    for (bool reader : {false, true}) {
        ErrorCapture errors;
        Parsed p = parse(doc, XML_PARSE_NOENT | XML_PARSE_DTDVALID, reader);
        ASSERT_NE(p.doc, nullptr) << reader;
        xmlNode *r = xmlDocGetRootElement(p.doc.get());
        xmlNode *c = r->children->next->next;
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(S(c->name), "c");
        const struct {
            xmlNode *i;
            const char *href;
        } uses[] = {{r->children, "urn:a"}, {c->children, "urn:d"}, {c->next, "urn:a"}};
        for (const auto &u : uses) {
            ASSERT_NE(u.i, nullptr) << reader;
            EXPECT_EQ(S(u.i->name), "i");
            ASSERT_NE(u.i->ns, nullptr);
            EXPECT_EQ(S(u.i->ns->href), u.href) << reader;
            ASSERT_NE(u.i->properties, nullptr);
            ASSERT_NE(u.i->properties->ns, nullptr);
            EXPECT_EQ(S(u.i->properties->ns->href), u.href) << reader;
            xmlNode *k = u.i->next;
            ASSERT_NE(k, nullptr);
            ASSERT_NE(k->ns, nullptr);
            EXPECT_EQ(S(k->ns->href), "urn:q") << reader;
        }
        // q:k is declared by no element declaration: one report, at the
        // first use, however many uses follow.
        int undeclared = 0;
        for (const auto &rep : errors.reports)
            if (rep.code == XML_DTD_UNKNOWN_ELEM) undeclared++;
        EXPECT_EQ(undeclared, 1) << reader;
    }
}

}  // namespace
