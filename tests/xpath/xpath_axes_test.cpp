// The axis iterators driven directly over small documents: every axis from
// elements, attributes, texts and the document, the DTD and entity rules,
// value-tree roots and the namespace walk's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xpath/xpath_test_support.h"
#include "xpath/xpath_internal.h"

namespace {

using namespace xpathtest;
using Axis = xmlNodePtr (*)(xmlXPathParserContextPtr, xmlNodePtr);

// Turns one node into a short token, with a sign in front for most kinds, so that a whole walk can
// be compared as one string. A text "t" gives "#t", an attribute a gives "@a". The name is read
// through a lambda because not every kind reaching the switch has a name field: a namespace record
// is looked at only through its type before it is cast.
std::string label(xmlNodePtr n) {
    auto name = [&] { return std::string(n->name ? reinterpret_cast<const char *>(n->name) : ""); };
    switch (n->type) {
    case XML_ELEMENT_NODE: return name();
    case XML_ATTRIBUTE_NODE: return "@" + name();
    case XML_TEXT_NODE: return "#" + str(xmlNodeGetContent(n));
    case XML_COMMENT_NODE: return "!" + str(xmlNodeGetContent(n));
    case XML_PI_NODE: return "?" + name();
    case XML_DOCUMENT_NODE: return "/";
    case XML_DTD_NODE: return "dtd";
    case XML_ELEMENT_DECL: return "elementdecl";
    case XML_ENTITY_DECL: return "entitydecl";
    case XML_ENTITY_REF_NODE: return "&" + name();
    // Namespace nodes come off the axes as xmlNs records behind a node pointer, so the prefix is
    // read after casting back. A default declaration has a null prefix and gives a bare "ns:".
    case XML_NAMESPACE_DECL: {
        auto *ns = reinterpret_cast<xmlNsPtr>(n);
        return "ns:" + std::string(ns->prefix ? reinterpret_cast<const char *>(ns->prefix) : "");
    }
    // An unexpected kind shows up with its number in the failed comparison.
    default: return "kind" + std::to_string(n->type);
    }
}

// A parser context over one evaluation context whose node the walks use.
struct Walker {
    // The document is borrowed: it must outlive the walker, and the destructor leaves it alone.
    explicit Walker(xmlDocPtr doc) {
        ctxt = xmlXPathNewContext(doc);
        pctxt = xmlXPathNewParserContext(X(""), ctxt);
    }
    ~Walker() {
        // The parser context goes first because it was made over ctxt.
        xmlXPathFreeParserContext(pctxt);
        xmlXPathFreeContext(ctxt);
    }
    // Both pointers are owned and freed in the destructor, so a copy would free them twice.
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    // Drives an axis by its calling convention: the context node is where the axis starts, a null
    // current node asks for the first result, and each result is handed back to get the next one
    // until null comes. Labels are joined by single spaces in the order delivered, and an empty
    // axis gives an empty string.
    std::string walk(Axis axis, xmlNodePtr from) {
        ctxt->node = from;
        std::string out;
        // An axis that goes round in circles is cut off at its 101st node. The trailing " ..."
        // then makes the comparison fail instead of letting the test hang.
        int guard = 0;
        for (xmlNodePtr n = axis(pctxt, nullptr); n != nullptr; n = axis(pctxt, n)) {
            out += (out.empty() ? "" : " ") + label(n);
            if (++guard > 100) return out + " ...";
        }
        return out;
    }

    xmlXPathContextPtr ctxt;
    xmlXPathParserContextPtr pctxt;
};

// Counts from 0 over children of all kinds, not just elements, and returns null when there are too
// few.
xmlNodePtr child(xmlNodePtr n, int index) {
    for (n = n->children; n != nullptr && index > 0; n = n->next) index--;
    return n;
}

// Counts from 0 in the order of the property list. The properties field is read directly, so n has
// to be an element.
xmlNodePtr attr(xmlNodePtr n, int index) {
    xmlAttrPtr a = n->properties;
    while (a != nullptr && index-- > 0) a = a->next;
    // Attributes share the leading fields of a node, the type among them, which is what lets an
    // axis or label() take them through this cast.
    return reinterpret_cast<xmlNodePtr>(a);
}

class XPathAxes : public testsupport::MemoryChecked {};

TEST_F(XPathAxes, EveryAxisFromEveryKindOfNode) {
    // There is no white space between the tags, so child indexes count just the nodes written
    // here. Under r they are 0 the instruction, 1 p:c, 2 the comment and 3 f; under p:c they are 0
    // e and 1 the text "t".
    Doc d("<r xmlns:p='urn:p' a='1' b='2'><?pi x?><p:c xmlns:q='urn:q' d='3'><e/>t</p:c>"
          "<!--k--><f/></r>");
    ASSERT_NE(d.doc, nullptr);
    xmlNodePtr doc = reinterpret_cast<xmlNodePtr>(d.doc);
    xmlNodePtr r = d.root(), pi = child(r, 0), c = child(r, 1), k = child(r, 2), f = child(r, 3);
    xmlNodePtr e = child(c, 0), t = child(c, 1), a = attr(r, 0), dAttr = attr(c, 0);
    // Each row names a start node and the labels wanted in delivery order. Reverse axes deliver
    // the nearest node first: preceding from f begins with the comment and ends with the
    // instruction. The axis string serves the failure message alone.
    struct Case {
        const char *axis;
        Axis fn;
        xmlNodePtr from;
        const char *want;
    } cases[] = {
        {"self", xmlXPathNextSelf, a, "@a"},
        {"self", xmlXPathNextSelf, doc, "/"},
        {"child", xmlXPathNextChild, r, "?pi c !k f"},
        {"child", xmlXPathNextChild, doc, "r"},
        {"child", xmlXPathNextChild, a, ""},
        {"child", xmlXPathNextChild, e, ""},
        {"element child", ostrel2::xpath::nextElementChild, r, "c f"},
        {"element child", ostrel2::xpath::nextElementChild, doc, "r"},
        {"element child", ostrel2::xpath::nextElementChild, a, ""},
        {"descendant", xmlXPathNextDescendant, r, "?pi c e #t !k f"},
        {"descendant", xmlXPathNextDescendant, c, "e #t"},
        {"descendant", xmlXPathNextDescendant, doc, "r ?pi c e #t !k f"},
        {"descendant", xmlXPathNextDescendant, a, ""},
        {"descendant-or-self", xmlXPathNextDescendantOrSelf, c, "c e #t"},
        {"descendant-or-self", xmlXPathNextDescendantOrSelf, a, "@a"},
        {"parent", xmlXPathNextParent, r, "/"},
        {"parent", xmlXPathNextParent, e, "c"},
        {"parent", xmlXPathNextParent, dAttr, "c"},
        {"parent", xmlXPathNextParent, doc, ""},
        {"ancestor", xmlXPathNextAncestor, t, "c r /"},
        {"ancestor", xmlXPathNextAncestor, dAttr, "c r /"},
        {"ancestor", xmlXPathNextAncestor, r, "/"},
        {"ancestor", xmlXPathNextAncestor, doc, ""},
        {"ancestor-or-self", xmlXPathNextAncestorOrSelf, e, "e c r /"},
        {"following-sibling", xmlXPathNextFollowingSibling, pi, "c !k f"},
        {"following-sibling", xmlXPathNextFollowingSibling, a, ""},
        {"preceding-sibling", xmlXPathNextPrecedingSibling, f, "!k c ?pi"},
        {"preceding-sibling", xmlXPathNextPrecedingSibling, a, ""},
        {"following", xmlXPathNextFollowing, c, "!k f"},
        {"following", xmlXPathNextFollowing, e, "#t !k f"},
        {"following", xmlXPathNextFollowing, pi, "c e #t !k f"},
        // An attribute comes before its owner's children in document
        // order, so they are on its following axis.
        {"following", xmlXPathNextFollowing, dAttr, "e #t !k f"},
        {"following", xmlXPathNextFollowing, a, "?pi c e #t !k f"},
        {"following", xmlXPathNextFollowing, k, "f"},
        {"preceding-sibling", xmlXPathNextPrecedingSibling, k, "c ?pi"},
        {"preceding", xmlXPathNextPreceding, f, "!k #t e c ?pi"},
        {"preceding", xmlXPathNextPreceding, t, "e ?pi"},
        {"preceding", xmlXPathNextPreceding, dAttr, "?pi"},
        {"preceding", xmlXPathNextPreceding, e, "?pi"},
        {"preceding", xmlXPathNextPreceding, r, ""},
        {"preceding (tracked)", ostrel2::xpath::nextPrecedingTracked, f, "!k #t e c ?pi"},
        {"preceding (tracked)", ostrel2::xpath::nextPrecedingTracked, t, "e ?pi"},
        {"preceding (tracked)", ostrel2::xpath::nextPrecedingTracked, dAttr, "?pi"},
        {"attribute", xmlXPathNextAttribute, r, "@a @b"},
        {"attribute", xmlXPathNextAttribute, c, "@d"},
        {"attribute", xmlXPathNextAttribute, pi, ""},
        {"attribute", xmlXPathNextAttribute, a, ""},
        // The xml declaration first, then the in-scope list from its end.
        {"namespace", xmlXPathNextNamespace, c, "ns:xml ns:p ns:q"},
        {"namespace", xmlXPathNextNamespace, f, "ns:xml ns:p"},
        {"namespace", xmlXPathNextNamespace, a, ""},
        {"namespace", xmlXPathNextNamespace, doc, ""},
    };
    // One walker can serve all rows because each walk sets the context node again and starts from
    // a null current node.
    Walker w(d.doc);
    for (const Case &tc : cases)
        EXPECT_EQ(w.walk(tc.fn, tc.from), tc.want) << tc.axis << " of " << label(tc.from);
    // Without a context every axis is empty.
    EXPECT_EQ(xmlXPathNextChild(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlXPathNextNamespace(nullptr, nullptr), nullptr);
}

TEST_F(XPathAxes, DtdAndEntityDeclarations) {
    // The DTD and its internal subset (a comment there too) are no part of
    // the document's descendants, whether the DTD comes first or after
    // another node.
    Doc first("<!DOCTYPE r [<!ELEMENT r ANY><!--s-->]><r/>");
    // The children of this document are, in order, the comment, the DTD, the instruction and r, so
    // the DTD has neighbours on both sides for the sibling axes to meet.
    Doc later("<!--x--><!DOCTYPE r [<!ELEMENT r ANY><!--s-->]><?p?><r/>");
    // Entity references: their declarations are never on the walk.
    Doc entities("<!DOCTYPE r [<!ENTITY e 'v'>]><r><a/>&e;<g/></r>");
    ASSERT_NE(first.doc, nullptr);
    ASSERT_NE(later.doc, nullptr);
    ASSERT_NE(entities.doc, nullptr);
    auto docNode = [](const Doc &d) { return reinterpret_cast<xmlNodePtr>(d.doc); };
    {
        Walker w(first.doc);
        EXPECT_EQ(w.walk(xmlXPathNextDescendant, docNode(first)), "r");
        EXPECT_EQ(w.walk(xmlXPathNextDescendantOrSelf, docNode(first)), "/ r");
        // The child axis does deliver the DTD node, unlike the descendant axes just above.
        EXPECT_EQ(w.walk(xmlXPathNextChild, docNode(first)), "dtd r");
        // The first child of this document is the DTD node itself, and its parent is the document.
        EXPECT_EQ(w.walk(xmlXPathNextParent, first.doc->children), "/");
    }
    {
        Walker w(later.doc);
        xmlNodePtr r = later.root();
        EXPECT_EQ(w.walk(xmlXPathNextDescendant, docNode(later)), "!x ?p r");
        // The two directions differ here: preceding-sibling passes over the DTD, while
        // following-sibling from the comment, below, delivers it. Both preceding and following
        // leave it out.
        EXPECT_EQ(w.walk(xmlXPathNextPrecedingSibling, r), "?p !x");
        EXPECT_EQ(w.walk(xmlXPathNextPreceding, r), "?p !x");
        EXPECT_EQ(w.walk(ostrel2::xpath::nextPrecedingTracked, r), "?p !x");
        EXPECT_EQ(w.walk(xmlXPathNextFollowingSibling, later.doc->children), "dtd ?p r");
        EXPECT_EQ(w.walk(xmlXPathNextFollowing, later.doc->children), "?p r");
    }
    {
        Walker w(entities.doc);
        xmlNodePtr r = entities.root();
        xmlNodePtr a = child(r, 0), ref = child(r, 1), g = child(r, 2);
        // The cases below need the reference kept as a node of its own. Had the parser put the
        // text "v" in its place, they would be testing something else.
        ASSERT_EQ(ref->type, XML_ENTITY_REF_NODE);
        EXPECT_EQ(w.walk(xmlXPathNextDescendant, r), "a &e g");
        EXPECT_EQ(w.walk(xmlXPathNextDescendant, docNode(entities)), "r a &e g");
        EXPECT_EQ(w.walk(xmlXPathNextDescendantOrSelf, r), "r a &e g");
        // From the reference itself nothing is below it.
        EXPECT_EQ(w.walk(xmlXPathNextDescendant, ref), "");
        EXPECT_EQ(w.walk(xmlXPathNextDescendantOrSelf, ref), "&e");
        // The reference between a and g is passed over because it is no element, and the walk goes
        // on to g behind it.
        EXPECT_EQ(w.walk(ostrel2::xpath::nextElementChild, r), "a g");
        // Walks that pass a reference step over it instead of climbing out
        // of the declaration's content through the DTD (which went round
        // for ever, or ended the preceding walk early).
        EXPECT_EQ(w.walk(xmlXPathNextFollowing, a), "&e g");
        EXPECT_EQ(w.walk(xmlXPathNextFollowing, ref), "g");
        EXPECT_EQ(w.walk(xmlXPathNextPreceding, g), "&e a");
        // The tracked variant has to agree with the plain preceding axis on references too.
        EXPECT_EQ(w.walk(ostrel2::xpath::nextPrecedingTracked, g), "&e a");
        EXPECT_EQ(w.walk(xmlXPathNextPreceding, ref), "a");
    }
}

// An element with one of these two names counts as the root of a value tree: parent and ancestor
// walks that start below it end before reaching it, although the parent pointers go on up to r.
TEST_F(XPathAxes, ValueTreeRootsStopTheUpwardAxes) {
    for (const char *rootName : {" tree", "fake node corvan"}) {
        Doc d("<r><x><y><z/></y></x></r>");
        xmlNodePtr x = child(d.root(), 0), y = child(x, 0), z = child(y, 0);
        // Both names contain a space, which no parsed element name can, so the tree is parsed
        // under a plain name and x is renamed afterwards. The links stay as they were, so the name
        // alone makes the difference.
        xmlNodeSetName(x, X(rootName));
        Walker w(d.doc);
        EXPECT_EQ(w.walk(xmlXPathNextParent, y), "") << rootName;
        EXPECT_EQ(w.walk(xmlXPathNextAncestor, y), "") << rootName;
        // From z the walk delivers y, then meets x and ends. Neither x nor the r and document
        // above it are delivered.
        EXPECT_EQ(w.walk(xmlXPathNextAncestor, z), "y") << rootName;
        EXPECT_EQ(w.walk(xmlXPathNextAncestorOrSelf, z), "z y") << rootName;
        // The root itself still has its own parent.
        EXPECT_EQ(w.walk(xmlXPathNextParent, x), "r") << rootName;
    }
}

TEST_F(XPathAxes, NamespaceCopiesAndTheWalksList) {
    Doc d("<r xmlns:p='urn:p'><c xmlns:q='urn:q'/></r>");
    xmlNodePtr r = d.root(), c = child(r, 0);
    Walker w(d.doc);
    // A namespace copy names its owner in its next word.
    xmlNodePtr copy = xmlXPathNamespaceNodeCopy(c, c->nsDef);
    ASSERT_NE(copy, nullptr);
    // A namespace node has no parent pointer of its own kind to follow, so upward walks go through
    // the owner: the parent is c, and the ancestors are c and then those of c.
    EXPECT_EQ(w.walk(xmlXPathNextParent, copy), "c");
    EXPECT_EQ(w.walk(xmlXPathNextAncestor, copy), "c r /");
    // The remaining axes are empty from a namespace node, since it has neither children nor
    // siblings on these walks.
    EXPECT_EQ(w.walk(xmlXPathNextChild, copy), "");
    EXPECT_EQ(w.walk(xmlXPathNextDescendant, copy), "");
    EXPECT_EQ(w.walk(xmlXPathNextFollowingSibling, copy), "");
    EXPECT_EQ(w.walk(xmlXPathNextFollowing, copy), "");
    EXPECT_EQ(w.walk(xmlXPathNextPreceding, copy), "");
    // The copy belongs to the test, and the walks above read it, so it is released after the last
    // of them.
    xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(copy));

    // An abandoned walk leaves its list in the context; the next first
    // call frees it (the fixture sees any block left over).
    w.ctxt->node = c;
    // The axis is called directly instead of through walk(), which would run it to the end and
    // leave no list to look at.
    EXPECT_EQ(label(xmlXPathNextNamespace(w.pctxt, nullptr)), "ns:xml");
    EXPECT_NE(w.ctxt->axisNamespaces, nullptr);
    // The walk from c delivers three nodes but the list counts two, p and q. The xml declaration
    // comes first without being an entry.
    EXPECT_EQ(w.ctxt->axisNamespaceCount, 2);
    // Starting again with a null current node abandons the first walk after one step. The pointer
    // is kept as the current node for the last call of the test.
    xmlNodePtr firstNs = xmlXPathNextNamespace(w.pctxt, nullptr);
    EXPECT_EQ(label(firstNs), "ns:xml");
    EXPECT_EQ(w.walk(xmlXPathNextNamespace, c), "ns:xml ns:p ns:q");
    // A finished walk freed and cleared its list.
    EXPECT_EQ(w.ctxt->axisNamespaces, nullptr);
    EXPECT_EQ(w.ctxt->axisNamespaceCount, 0);
    // One left behind is freed with the context.
    xmlXPathNextNamespace(w.pctxt, nullptr);
    // This step moves past the xml declaration to an entry of the list and stops there, so the
    // list is still held when the walker is destroyed.
    xmlXPathNextNamespace(w.pctxt, firstNs);
}

}  // namespace
