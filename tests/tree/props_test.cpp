// Attributes with DTD defaults, namespace lookup in scope, and the values
// inherited through xml:lang, xml:space and xml:base.
#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::S;
using testsupport::X;

// Runs each test on a document whose root element is named root, so a test adds just the
// namespaces, attributes and DTD declarations it needs. Lookups on root, its descendants or the
// document then show which source answered.
class PropsTest : public treetest::RootedTreeTest {
protected:
    PropsTest() : RootedOver("1.0", "root") {}
    // With no namespace passed, xmlNewChild lets the new element take its parent's, so a parent
    // whose ns field is set would hand it on.
    xmlNodePtr child(xmlNodePtr parent, const char *name) {
        return xmlNewChild(parent, nullptr, X(name), nullptr);
    }
    // Returns void because a fatal gtest assertion needs that; a failure ends this helper only and
    // the calling test runs on. Declaring the same attribute twice for an element makes libxml2
    // return null and trips the assertion.
    void declareDefault(xmlDtdPtr dtd, const char *elem, const char *name, const char *prefix,
                        const char *value) {
        ASSERT_NE(xmlAddAttributeDecl(nullptr, dtd, X(elem), X(name), prefix ? X(prefix) : nullptr,
                                      XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_NONE, X(value), nullptr),
                  nullptr);
    }

};

TEST_F(PropsTest, DefaultsComeFromTheInternalSubsetOnly) {
    xmlDtdPtr ext = xmlNewDtd(doc, X("root"), nullptr, X("root.dtd"));
    declareDefault(ext, "root", "fromExt", nullptr, "e");
    // Without an internal subset the external one is not consulted.
    EXPECT_EQ(xmlGetProp(root, X("fromExt")), nullptr);
    // Created only after the lookup above: the presence of an internal subset is what opens both
    // subsets to the search.
    xmlDtdPtr in = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    declareDefault(in, "root", "dflt", nullptr, "d");
    EXPECT_EQ(take(xmlGetProp(root, X("dflt"))), "d");
    // The external default answers too: with an internal subset present, a name that it does not
    // declare is looked up in the external one.
    EXPECT_EQ(take(xmlGetProp(root, X("fromExt"))), "e");
    // For a default the result is really a declaration cast to xmlAttrPtr. Callers must test type
    // before using fields such as ns, which a declaration does not have.
    xmlAttrPtr decl = xmlHasProp(root, X("dflt"));
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->type, XML_ATTRIBUTE_DECL);
    // A present attribute wins over the default.
    xmlSetProp(root, X("dflt"), X("own"));
    EXPECT_EQ(take(xmlGetProp(root, X("dflt"))), "own");
    EXPECT_EQ(xmlHasProp(root, X("dflt"))->type, XML_ATTRIBUTE_NODE);
    // An implied attribute without default is no stand-in.
    xmlAddAttributeDecl(nullptr, in, X("root"), X("implied"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    EXPECT_EQ(xmlHasProp(root, X("implied")), nullptr);
}

TEST_F(PropsTest, NamespacedLookups) {
    xmlNsPtr p = xmlNewNs(root, X("urn:p"), X("p"));
    xmlNewNsProp(root, p, X("a"), X("in-p"));
    EXPECT_EQ(take(xmlGetProp(root, X("a"))), "in-p");        // any namespace
    EXPECT_EQ(xmlGetNoNsProp(root, X("a")), nullptr);         // no namespace only
    EXPECT_EQ(take(xmlGetNsProp(root, X("a"), X("urn:p"))), "in-p");
    EXPECT_EQ(xmlGetNsProp(root, X("a"), X("urn:q")), nullptr);
    xmlNewProp(root, X("a"), X("plain"));
    EXPECT_EQ(take(xmlGetNoNsProp(root, X("a"))), "plain");
    // The two attributes share a local name, so each removal must take out just its own: the first
    // pair of calls leaves the plain one, the second pair removes it, and a repeat reports -1.
    EXPECT_EQ(xmlUnsetNsProp(root, p, X("a")), 0);
    EXPECT_EQ(xmlUnsetNsProp(root, p, X("a")), -1);
    EXPECT_EQ(xmlUnsetProp(root, X("a")), 0);
    EXPECT_EQ(xmlUnsetProp(root, X("a")), -1);
    EXPECT_EQ(root->properties, nullptr);

    // DTD defaults in a namespace are found under the prefixes in scope.
    xmlDtdPtr in = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    // The declaration stores the prefix p, not a URI. A lookup by urn:p has to go through root's
    // declaration of p to reach p:d, while urn:other has no prefix to try.
    declareDefault(in, "root", "d", "p", "pd");
    declareDefault(in, "root", "lang", "xml", "en");
    EXPECT_EQ(take(xmlGetNsProp(root, X("d"), X("urn:p"))), "pd");
    EXPECT_EQ(take(xmlGetNsProp(root, X("lang"), XML_XML_NAMESPACE)), "en");
    EXPECT_EQ(xmlGetNsProp(root, X("d"), X("urn:other")), nullptr);
}

TEST_F(PropsTest, SetPropSplitsOnlyPrefixesInScope) {
    xmlNewNs(root, X("urn:p"), X("p"));
    xmlAttrPtr a = xmlSetProp(root, X("p:a"), X("1"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(S(a->name), "a");
    ASSERT_NE(a->ns, nullptr);
    EXPECT_EQ(S(a->ns->href), "urn:p");
    // q is declared nowhere, so the string is not split: the colon stays in the name and no
    // namespace is attached.
    xmlAttrPtr b = xmlSetProp(root, X("q:b"), X("2"));
    EXPECT_EQ(S(b->name), "q:b");
    EXPECT_EQ(b->ns, nullptr);
    // Setting again replaces the value of the same attribute.
    EXPECT_EQ(xmlSetProp(root, X("p:a"), X("3")), a);
    EXPECT_EQ(take(xmlGetNsProp(root, X("a"), X("urn:p"))), "3");
    EXPECT_EQ(xmlSetProp(nullptr, X("a"), X("1")), nullptr);
    xmlNodePtr text = xmlNewDocText(doc, X("t"));
    EXPECT_EQ(xmlSetProp(text, X("a"), X("1")), nullptr);
    xmlFreeNode(text);
    // A namespace without URI is refused.
    xmlNs bare{};
    bare.type = XML_NAMESPACE_DECL;
    EXPECT_EQ(xmlSetNsProp(root, &bare, X("c"), X("1")), nullptr);
}

TEST_F(PropsTest, SetNsPropMovesTheIdEntry) {
    // xmlAddID enters the value in the document's ID table and marks the attribute as an ID. A
    // change of value must drop the key "one" and enter "two", or xmlGetID would still answer to
    // the old value.
    xmlAttrPtr id = xmlSetProp(root, X("id"), X("one"));
    ASSERT_NE(xmlAddID(nullptr, doc, X("one"), id), nullptr);
    EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);
    EXPECT_EQ(xmlSetNsProp(root, nullptr, X("id"), X("two")), id);
    EXPECT_EQ(xmlGetID(doc, X("one")), nullptr);
    EXPECT_EQ(xmlGetID(doc, X("two")), id);
    EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);
    EXPECT_EQ(take(xmlGetProp(root, X("id"))), "two");
}

TEST_F(PropsTest, SearchNsWalksScopesAndStopsAtEntities) {
    xmlNsPtr def = xmlNewNs(root, X("urn:d"), nullptr);
    xmlNodePtr mid = child(root, "mid");
    xmlNsPtr p = xmlNewNs(mid, X("urn:p"), X("p"));
    xmlNodePtr leaf = child(mid, "leaf");
    EXPECT_EQ(xmlSearchNs(doc, leaf, nullptr), def);
    EXPECT_EQ(xmlSearchNs(doc, leaf, X("p")), p);
    EXPECT_EQ(xmlSearchNs(doc, root, X("p")), nullptr);
    // A default declaration without URI is passed over.
    xmlNsPtr undecl = xmlNewNs(mid, nullptr, nullptr);
    ASSERT_NE(undecl, nullptr);
    EXPECT_EQ(xmlSearchNs(doc, leaf, nullptr), def);
    // An ancestor's own namespace counts; the node's own does not.
    xmlNs foreign{};
    foreign.type = XML_NAMESPACE_DECL;
    foreign.href = X("urn:f");
    foreign.prefix = X("f");
    mid->ns = &foreign;
    EXPECT_EQ(xmlSearchNs(doc, leaf, X("f")), &foreign);
    EXPECT_EQ(xmlSearchNs(doc, mid, X("f")), nullptr);
    // foreign lives on this test's stack while the tree belongs to the fixture, so the pointer
    // must not stay behind.
    mid->ns = nullptr;

    // An element below an entity reference finds nothing beyond it.
    xmlNodePtr ref = xmlNewReference(doc, X("e"));
    xmlAddChild(leaf, ref);
    xmlNodePtr inside = xmlNewDocNode(doc, nullptr, X("in"), nullptr);
    // Sets only the upward link, which is what the search follows. ref does not list the node as a
    // child, so it stays this test's to free, after the link is cleared.
    inside->parent = ref;
    EXPECT_EQ(xmlSearchNs(doc, inside, X("p")), nullptr);
    EXPECT_EQ(xmlSearchNsByHref(doc, inside, X("urn:p")), nullptr);
    inside->parent = nullptr;
    xmlFreeNode(inside);
}

TEST_F(PropsTest, XmlPrefixNeedsNoDeclaration) {
    xmlNsPtr x1 = xmlSearchNs(doc, root, X("xml"));
    ASSERT_NE(x1, nullptr);
    EXPECT_EQ(S(x1->href), S(XML_XML_NAMESPACE));
    EXPECT_EQ(xmlSearchNs(doc, root, X("xml")), x1);  // the document's one record
    EXPECT_EQ(doc->oldNs, x1);
    EXPECT_EQ(xmlSearchNsByHref(doc, root, XML_XML_NAMESPACE), x1);
    // Without a document each call declares on the element.
    xmlNodePtr lone = xmlNewNode(nullptr, X("lone"));
    xmlNsPtr a = xmlSearchNs(nullptr, lone, X("xml"));
    xmlNsPtr b = xmlSearchNs(nullptr, lone, X("xml"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // New records go to the front of nsDef, so the second call's record leads to the first. Both
    // belong to lone and are freed with it.
    EXPECT_EQ(lone->nsDef, b);
    EXPECT_EQ(b->next, a);
    xmlFreeNode(lone);
}

TEST_F(PropsTest, SearchByHrefHonoursShadowingAndAttributes) {
    xmlNsPtr def = xmlNewNs(root, X("urn:u"), nullptr);
    xmlNsPtr p = xmlNewNs(root, X("urn:u"), X("p"));
    xmlNodePtr mid = child(root, "mid");
    xmlNewNs(mid, X("urn:other"), X("p"));  // hides root's p below mid
    xmlNodePtr leaf = child(mid, "leaf");
    xmlAttrPtr attr = xmlNewProp(leaf, X("a"), X("v"));
    EXPECT_EQ(xmlSearchNsByHref(doc, root, X("urn:u")), def);
    EXPECT_EQ(xmlSearchNsByHref(doc, leaf, X("urn:u")), def);
    // An attribute cannot use a default namespace, and p is redeclared.
    EXPECT_EQ(xmlSearchNsByHref(doc, reinterpret_cast<xmlNodePtr>(attr), X("urn:u")), nullptr);
    // On root itself p is not hidden. The default also matches but has no prefix to give an
    // attribute, so the search moves on to p.
    xmlAttrPtr top = xmlNewProp(root, X("b"), X("v"));
    EXPECT_EQ(xmlSearchNsByHref(doc, reinterpret_cast<xmlNodePtr>(top), X("urn:u")), p);
    EXPECT_EQ(xmlSearchNsByHref(doc, leaf, nullptr), nullptr);
}

TEST_F(PropsTest, NamespaceListIsNearestFirstOnePerPrefix) {
    EXPECT_EQ(xmlGetNsList(doc, root), nullptr);
    xmlNewNs(root, X("urn:outer"), X("p"));
    xmlNewNs(root, X("urn:d"), nullptr);
    xmlNodePtr c = child(root, "c");
    xmlNsPtr inner = xmlNewNs(c, X("urn:inner"), X("p"));
    for (int i = 0; i < 25; i++) xmlNewNs(c, X("urn:many"), X(("n" + std::to_string(i)).c_str()));
    xmlNsPtr *list = xmlGetNsList(doc, c);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> hrefs;
    for (xmlNsPtr *i = list; *i != nullptr; i++) hrefs.push_back(S((*i)->href));
    // Frees just the array; the records it points to belong to the elements.
    xmlFree(list);
    // 26 declarations on c plus root's default make 27. Root's p is left out because c redeclares
    // that prefix.
    ASSERT_EQ(hrefs.size(), 27u);
    EXPECT_EQ(hrefs.front(), S(inner->href));
    EXPECT_EQ(hrefs.back(), "urn:d");
    EXPECT_EQ(std::count(hrefs.begin(), hrefs.end(), "urn:outer"), 0);
}

TEST_F(PropsTest, InheritedLangAndSpace) {
    xmlNodePtr c = child(root, "c");
    xmlNodePtr g = child(c, "g");
    EXPECT_EQ(xmlNodeGetLang(g), nullptr);
    EXPECT_EQ(xmlNodeGetSpacePreserve(g), -1);
    xmlNodeSetLang(root, X("fr"));
    xmlNodeSetSpacePreserve(root, 1);
    xmlNodeSetSpacePreserve(root, 7);  // ignored
    EXPECT_EQ(take(xmlNodeGetLang(g)), "fr");
    EXPECT_EQ(take(xmlGetNsProp(root, X("lang"), XML_XML_NAMESPACE)), "fr");
    EXPECT_EQ(xmlNodeGetSpacePreserve(g), 1);
    // An unknown value is passed over; "default" stops the search.
    xmlSetNsProp(c, xmlSearchNs(doc, c, X("xml")), X("space"), X("weird"));
    EXPECT_EQ(xmlNodeGetSpacePreserve(g), 1);
    xmlNodeSetSpacePreserve(g, 0);
    EXPECT_EQ(xmlNodeGetSpacePreserve(g), 0);
    // A DTD default counts like an attribute.
    xmlDtdPtr in = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    declareDefault(in, "c", "lang", "xml", "de");
    // The walk from g reaches c before root, so the default declared for c hides the "fr" set on
    // root.
    EXPECT_EQ(take(xmlNodeGetLang(g)), "de");
    EXPECT_EQ(xmlNodeGetSpacePreserve(doc->children), -1);  // not an element
}

TEST_F(PropsTest, BaseResolvesUpwardsAgainstTheDocument) {
    xmlNodeSetBase(reinterpret_cast<xmlNodePtr>(doc), X("/d/x.xml"));
    EXPECT_EQ(S(doc->URL), "/d/x.xml");
    xmlNodePtr parent = child(root, "p");
    xmlNodePtr kid = child(parent, "k");
    EXPECT_EQ(take(xmlNodeGetBase(doc, kid)), "/d/x.xml");
    xmlNodeSetBase(parent, X("a/"));
    xmlNodeSetBase(kid, X("b"));
    // Each level's base resolves against the next one up: b against a/ gives a/b, and that against
    // /d/x.xml gives /d/a/b.
    EXPECT_EQ(take(xmlNodeGetBase(doc, kid)), "/d/a/b");
    EXPECT_EQ(take(xmlNodeGetBase(nullptr, kid)), "/d/a/b");
    // An absolute http base ends the walk at once.
    xmlNodeSetBase(kid, X("http://example.org/k/"));
    EXPECT_EQ(take(xmlNodeGetBase(doc, kid)), "http://example.org/k/");
    EXPECT_EQ(take(xmlNodeGetBase(doc, nullptr)), "/d/x.xml");
    EXPECT_EQ(xmlNodeGetBase(nullptr, nullptr), nullptr);
    xmlNodeSetBase(reinterpret_cast<xmlNodePtr>(doc), nullptr);
    EXPECT_EQ(doc->URL, nullptr);
    // With no document URL left there is nothing to resolve against, and the relative value comes
    // back as it is.
    EXPECT_EQ(take(xmlNodeGetBase(doc, parent)), "a/");
}

TEST_F(PropsTest, HtmlBaseComesFromTheBaseElement) {
    xmlDocPtr html = xmlNewDoc(X("1.0"));
    // The document type alone switches xmlNodeGetBase to the HTML rule, which goes down from the
    // document through html and head to base instead of climbing from the given node. The
    // uppercase root name shows that case does not matter.
    html->type = XML_HTML_DOCUMENT_NODE;
    xmlNodePtr h = xmlNewDocNode(html, nullptr, X("HTML"), nullptr);
    xmlDocSetRootElement(html, h);
    xmlNodePtr head = xmlNewChild(h, nullptr, X("head"), nullptr);
    xmlNewChild(head, nullptr, X("title"), X("t"));
    xmlNodePtr base = xmlNewChild(head, nullptr, X("base"), nullptr);
    xmlNewProp(base, X("href"), X("http://h/"));
    EXPECT_EQ(take(xmlNodeGetBase(html, h)), "http://h/");
    xmlFreeDoc(html);
}

}  // namespace
