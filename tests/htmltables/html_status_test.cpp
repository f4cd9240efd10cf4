// Auto-close queries over trees, element and attribute status, the
// omitted-elements flag and the two HTML document constructors.
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/tree.h>

#include "html/html_test_support.h"
#include "support/test_support.h"

namespace {

using testsupport::X;

// A document to hang elements on, freed with everything built in it.
class HtmlStatus : public htmltest::MemoryChecked {
protected:
    // The base class is set up first, so the document is allocated under its memory accounting.
    void SetUp() override {
        MemoryChecked::SetUp();
        doc_ = htmlNewDocNoDtD(nullptr, nullptr);
        ASSERT_NE(doc_, nullptr);
    }
    // The reverse of SetUp: the document and the tree hanging from it are gone before the base
    // class finishes.
    void TearDown() override {
        xmlFreeDoc(doc_);
        MemoryChecked::TearDown();
    }
    // A node named name, appended to parent when one is given (else the
    // root of a tree the document frees).
    xmlNodePtr el(const char *name, xmlNodePtr parent = nullptr) {
        // The first node made without a parent becomes the root, and later ones become children of
        // that root. Making each of them the root would push the previous one out of the document,
        // and TearDown would no longer free it.
        xmlNodePtr n = xmlNewDocNode(doc_, nullptr, X(name), nullptr);
        if (parent != nullptr)
            xmlAddChild(parent, n);
        else if (xmlDocGetRootElement(doc_) == nullptr)
            xmlDocSetRootElement(doc_, n);
        else
            xmlAddChild(xmlDocGetRootElement(doc_), n);
        return n;
    }
    htmlDocPtr doc_ = nullptr;
};

// The relation has a direction: a div closes an open p, but a p does not close an open div. Names
// are compared exactly, so "P" closes nothing, and neither does a pair with an unknown name.
TEST_F(HtmlStatus, AutoCloseOfAChildlessElementIsThePairTable) {
    const struct {
        const char *open, *next;
        int closes;
    } cases[] = {
        {"p", "div", 1},   {"div", "p", 0},      {"p", "p", 0},       {"li", "li", 0},
        {"p", "table", 1}, {"td", "tr", 1},      {"tr", "td", 0},     {"head", "body", 1},
        {"option", "option", 0}, {"a", "a", 0},  {"P", "div", 0},     {"p", "span", 0},
        {"dd", "dt", 1},   {"dt", "dd", 1},      {"caption", "tr", 1}, {"unknown", "p", 0},
    };
    for (const auto &c : cases) {
        // The element is checked at once, while it has no children. From the second round on, new
        // elements are hung under the first one, which would change its answer.
        xmlNodePtr e = el(c.next);
        EXPECT_EQ(htmlAutoCloseTag(doc_, X(c.open), e), c.closes) << c.open << " / " << c.next;
    }
    // Equal names win over the pair table: option closes option, but an
    // option element checked against "option" answers 0.
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), nullptr), 1);
}

// The answer for an element covers its subtree as well. The inner el call runs first, so a nested
// call builds a chain from the top down.
TEST_F(HtmlStatus, AutoCloseLooksThroughDescendants) {
    // p / span / b / div: the div deep down closes an open p.
    xmlNodePtr span = el("span");
    el("div", el("b", span));
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), span), 1);
    // The chain does hold a div, but an equal name does not close, and neither span nor b closes a
    // div.
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("div"), span), 0);

    // An element called like the open one hides what lies below it...
    xmlNodePtr hidden = el("span");
    el("div", el("p", hidden));
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), hidden), 0);
    // ...but its later siblings still count.
    el("table", hidden);
    // The new table is a sibling of the inner p and not below it, so the walk has to go on beside
    // the p after skipping its subtree.
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), hidden), 1);

    // Text and comments inside do not close anything.
    xmlNodePtr textual = el("span");
    xmlAddChild(textual, xmlNewDocText(doc_, X("div")));
    xmlAddChild(textual, xmlNewDocComment(doc_, X("table")));
    // "div" and "table" are here the content of a text and a comment node. As elements, both would
    // close the p.
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), textual), 0);
}

// An entity reference borrows the declaration's nodes, whose parent link
// is the declaration; the walks stay out of such lists, so content that
// leads back into the tree (an entity using itself) cannot trap them.
TEST_F(HtmlStatus, BorrowedChildrenAreNotWalked) {
    xmlNodePtr span = el("span");
    xmlNodePtr ref = el("b", span);
    // Outside the tree, as a declaration's content is.
    xmlNodePtr holder = xmlNewDocNode(doc_, nullptr, X("div"), nullptr);
    xmlNodePtr table = el("table", holder);
    // Only the child links are set by hand. The table keeps holder as its parent, and this
    // mismatch tells a borrowed list from the element's own children.
    ref->children = ref->last = table;  // parent link says holder
    // A table closes an open p, so a walk into the borrowed list would answer 1.
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), span), 0);
    EXPECT_EQ(htmlIsAutoClosed(doc_, ref), 0);
    // span now contains b, and b leads back to span. A walk that followed the link would not end.
    ref->children = ref->last = span;   // back to the top: a cycle
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), span), 0);
    EXPECT_EQ(htmlIsAutoClosed(doc_, span), 0);
    // The links are cut before anything is freed; otherwise the table would be reached both from
    // the document and from holder.
    ref->children = ref->last = nullptr;
    // holder was not linked into the document, so it is freed here together with its table.
    xmlFreeNode(holder);
}

// Asks whether something inside an element closes that element itself. A p with a span stays open,
// and once a div is put into the span the answer for the p turns to 1.
TEST_F(HtmlStatus, IsAutoClosed) {
    EXPECT_EQ(htmlIsAutoClosed(doc_, nullptr), 1);
    xmlNodePtr p = el("p");
    EXPECT_EQ(htmlIsAutoClosed(doc_, p), 0);
    xmlNodePtr span = el("span", p);
    EXPECT_EQ(htmlIsAutoClosed(doc_, p), 0);
    el("div", span);
    EXPECT_EQ(htmlIsAutoClosed(doc_, p), 1);
    // A nested p stands for its own subtree.
    xmlNodePtr outer = el("p");
    el("div", el("p", outer));
    // The div sits below the inner p, which takes the effect on itself, so the outer p is not
    // closed.
    EXPECT_EQ(htmlIsAutoClosed(doc_, outer), 0);
    // Only descendants count, not the element's own name.
    xmlNodePtr li = el("li");
    EXPECT_EQ(htmlIsAutoClosed(doc_, li), 0);
    el("li", el("ul", li));
    EXPECT_EQ(htmlIsAutoClosed(doc_, li), 0);  // the inner li hides its subtree
}

// A chain a million elements deep is walked without recursion.
TEST_F(HtmlStatus, DeepChainsCostNoStack) {
    // Set before the first node is made, so that the few repeated names can be shared instead of
    // copied a million times. The document owns the dictionary from here on.
    doc_->dict = xmlDictCreate();
    ASSERT_NE(doc_->dict, nullptr);
    const int depth = 1000000;
    xmlNodePtr top = el("span");
    // cur follows the lowest element, so each new one is appended without searching for the end of
    // the chain.
    xmlNodePtr cur = top;
    for (int i = 0; i < depth; ++i) {
        xmlNodePtr n = xmlNewDocNode(doc_, nullptr, X(i % 2 ? "i" : "b"), nullptr);
        ASSERT_NE(n, nullptr);
        xmlAddChild(cur, n);
        cur = n;
    }
    // Neither b nor i closes a p or a span, so an answer of 0 takes a walk down the entire chain.
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), top), 0);
    EXPECT_EQ(htmlIsAutoClosed(doc_, top), 0);
    // The one element that matters lies at the very bottom, a million levels below top.
    el("td", cur);
    EXPECT_EQ(htmlAutoCloseTag(doc_, X("p"), top), 1);
    EXPECT_EQ(htmlIsAutoClosed(doc_, top), 1);  // td closes an open span
}

// The first block asks by name whether a child may stand directly in a parent: a table allows tr
// but not td, which belongs in a row, and "TR" is not matched. The table below asks about pairs of
// element rows and gets a graded status.
TEST_F(HtmlStatus, ElementStatus) {
    const htmlElementInfo *body = htmlTagLookup(X("body"));
    const htmlElementInfo *table = htmlTagLookup(X("table"));
    const htmlElementInfo *img = htmlTagLookup(X("img"));
    ASSERT_TRUE(body && table && img);
    EXPECT_EQ(htmlElementAllowedHere(table, X("tr")), 1);
    EXPECT_EQ(htmlElementAllowedHere(table, X("td")), 0);
    EXPECT_EQ(htmlElementAllowedHere(table, X("TR")), 0);
    EXPECT_EQ(htmlElementAllowedHere(img, X("span")), 0);
    EXPECT_EQ(htmlElementAllowedHere(nullptr, X("tr")), 0);
    EXPECT_EQ(htmlElementAllowedHere(table, nullptr), 0);

    // The status belongs to the pair and not to the child alone: div is valid in body but invalid
    // in p.
    const struct {
        const char *parent, *child;
        htmlElementStatus status;
    } cases[] = {
        {"body", "div", HTML_VALID},           {"body", "center", HTML_DEPRECATED},
        {"body", "tr", HTML_INVALID},          {"frameset", "frame", HTML_DEPRECATED},
        {"html", "frameset", HTML_DEPRECATED}, {"html", "body", HTML_VALID},
        {"ul", "li", HTML_VALID},              {"table", "tr", HTML_VALID},
        {"p", "div", HTML_INVALID},            {"title", "b", HTML_INVALID},
        {"p", "iframe", HTML_DEPRECATED},      {"p", "img", HTML_VALID},
    };
    for (const auto &c : cases)
        EXPECT_EQ(htmlElementStatusHere(htmlTagLookup(X(c.parent)), htmlTagLookup(X(c.child))),
                  c.status)
            << c.parent << " / " << c.child;
    EXPECT_EQ(htmlElementStatusHere(nullptr, body), HTML_INVALID);
    EXPECT_EQ(htmlElementStatusHere(body, nullptr), HTML_INVALID);
    // A copy is changed, because the row behind body is shared by the whole library.
    htmlElementInfo nameless = *body;
    nameless.name = nullptr;
    EXPECT_EQ(htmlElementStatusHere(body, &nameless), HTML_INVALID);
}

// legacy decides how a deprecated attribute is answered: img align is invalid with 0 and
// deprecated with 1. Unknown names stay invalid even with 1, and attribute names are matched in
// their exact case, so "ALT" is not found.
TEST_F(HtmlStatus, AttributeStatus) {
    const struct {
        const char *element, *attr;
        int legacy;
        htmlElementStatus status;
    } cases[] = {
        {"img", "alt", 0, HTML_REQUIRED},    {"img", "src", 1, HTML_REQUIRED},
        {"img", "align", 0, HTML_INVALID},   {"img", "align", 1, HTML_DEPRECATED},
        {"img", "ismap", 0, HTML_VALID},     {"img", "id", 0, HTML_VALID},
        {"img", "ALT", 0, HTML_INVALID},     {"img", "bogus", 1, HTML_INVALID},
        {"script", "type", 0, HTML_REQUIRED}, {"script", "language", 1, HTML_DEPRECATED},
        {"script", "language", 0, HTML_INVALID}, {"script", "defer", 0, HTML_VALID},
        {"body", "onload", 0, HTML_VALID},   {"body", "bgcolor", 1, HTML_DEPRECATED},
        {"html", "version", 1, HTML_DEPRECATED}, {"br", "clear", 1, HTML_DEPRECATED},
        {"br", "onclick", 0, HTML_INVALID},  {"form", "action", 0, HTML_REQUIRED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(htmlAttrAllowed(htmlTagLookup(X(c.element)), X(c.attr), c.legacy), c.status)
            << c.element << " @" << c.attr << " legacy " << c.legacy;
    EXPECT_EQ(htmlAttrAllowed(nullptr, X("alt"), 1), HTML_INVALID);
    EXPECT_EQ(htmlAttrAllowed(htmlTagLookup(X("img")), nullptr, 1), HTML_INVALID);
}

// Builds a body with div, center and tr, where the div holds an img with two attributes and a
// text. An element is judged against its parent and an attribute against the element that carries
// it.
TEST_F(HtmlStatus, NodeStatus) {
    xmlNodePtr body = el("body");
    xmlNodePtr div = el("div", body);
    xmlNodePtr center = el("center", body);
    xmlNodePtr tr = el("tr", body);
    xmlNodePtr img = el("img", div);
    xmlAttrPtr alt = xmlNewProp(img, X("alt"), X("x"));
    xmlAttrPtr align = xmlNewProp(img, X("align"), X("left"));
    xmlNodePtr text = xmlNewDocText(doc_, X("t"));
    xmlAddChild(div, text);
    // Attributes are passed as nodes. Both structures begin with the same fields, among them the
    // type by which the callee can tell them apart.
    const struct {
        xmlNodePtr node;
        int legacy;
        htmlElementStatus status;
    } cases[] = {
        {div, 0, HTML_VALID},
        {center, 0, HTML_DEPRECATED},
        {center, 1, HTML_VALID},  // the legacy answer only asks whether it is allowed
        {tr, 0, HTML_INVALID},
        {tr, 1, HTML_INVALID},
        {reinterpret_cast<xmlNodePtr>(alt), 0, HTML_REQUIRED},
        {reinterpret_cast<xmlNodePtr>(align), 0, HTML_INVALID},
        {reinterpret_cast<xmlNodePtr>(align), 1, HTML_DEPRECATED},
        {text, 0, HTML_NA},
        {body, 0, HTML_INVALID},  // hangs from the document, not from an element
    };
    // The rows hold pointers, so the index identifies a failing one.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(htmlNodeStatus(cases[i].node, cases[i].legacy), cases[i].status) << i;
    EXPECT_EQ(htmlNodeStatus(nullptr, 0), HTML_INVALID);
    // An element outside any tree.
    xmlNodePtr loose = xmlNewDocNode(doc_, nullptr, X("div"), nullptr);
    // Without a parent there is nothing to judge the element against.
    EXPECT_EQ(htmlNodeStatus(loose, 0), HTML_INVALID);
    // The document does not reach this node, so TearDown would not free it.
    xmlFreeNode(loose);
}

// Each call returns the previous setting and stores the new one, so the results 1, 0, 0, 1 follow
// the arguments one step behind. The last call leaves the flag at 1, as the test found it.
TEST_F(HtmlStatus, OmittedElementsFlag) {
    htmlInitAutoClose();  // nothing to set up
    EXPECT_EQ(htmlHandleOmittedElem(0), 1);
    EXPECT_EQ(htmlHandleOmittedElem(0), 0);
    EXPECT_EQ(htmlHandleOmittedElem(1), 0);
    EXPECT_EQ(htmlHandleOmittedElem(1), 1);
}

// ---------------------------------------------------------------------------
// Documents

class HtmlDocuments : public htmltest::MemoryChecked {};

// A null string becomes "(null)", so an absent id can be compared as text and std::string is not
// built from a null pointer.
std::string str(const xmlChar *s) { return s == nullptr ? "(null)" : reinterpret_cast<const char *>(s); }

// With neither id given, htmlNewDoc falls back to the default DOCTYPE, while htmlNewDocNoDtD makes
// no subset. One given id is enough for a subset from either, and the other id then stays null.
TEST_F(HtmlDocuments, Fields) {
    const struct {
        const char *what;
        bool withDtd;  // htmlNewDoc, else htmlNewDocNoDtD
        const char *uri, *publicId;
        bool subset;
        const char *wantPublic, *wantSystem;
    } cases[] = {
        {"default DOCTYPE", true, nullptr, nullptr, true,
         "-//W3C//DTD HTML 4.0 Transitional//EN", "http://www.w3.org/TR/REC-html40/loose.dtd"},
        {"given ids", true, "s.dtd", "-//P//EN", true, "-//P//EN", "s.dtd"},
        {"system id only", true, "s.dtd", nullptr, true, "(null)", "s.dtd"},
        {"no DTD", false, nullptr, nullptr, false, nullptr, nullptr},
        {"no DTD, public id", false, nullptr, "-//P//EN", true, "-//P//EN", "(null)"},
        {"no DTD, system id", false, "s.dtd", nullptr, true, "(null)", "s.dtd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        htmlDocPtr doc = c.withDtd ? htmlNewDoc(X(c.uri), X(c.publicId))
                                   : htmlNewDocNoDtD(X(c.uri), X(c.publicId));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->type, XML_HTML_DOCUMENT_NODE);
        EXPECT_EQ(doc->doc, doc);
        EXPECT_EQ(doc->standalone, 1);
        EXPECT_EQ(doc->charset, 1);
        EXPECT_EQ(doc->properties, XML_DOC_HTML | XML_DOC_USERBUILT);
        // XML_DOC_HTML is 128 and XML_DOC_USERBUILT is 32. The literal sum pins the values as well
        // as the names.
        EXPECT_EQ(doc->properties, 160);
        EXPECT_EQ(doc->version, nullptr);
        EXPECT_EQ(doc->extSubset, nullptr);
        if (!c.subset) {
            EXPECT_EQ(doc->intSubset, nullptr);
            EXPECT_EQ(doc->children, nullptr);
        } else {
            ASSERT_NE(doc->intSubset, nullptr);
            EXPECT_EQ(str(doc->intSubset->name), "html");
            EXPECT_EQ(str(doc->intSubset->ExternalID), c.wantPublic);
            EXPECT_EQ(str(doc->intSubset->SystemID), c.wantSystem);
            // The DOCTYPE is also the first child of the document, so a walk over the children
            // meets it.
            EXPECT_EQ(doc->children, reinterpret_cast<xmlNodePtr>(doc->intSubset));
        }
        xmlFreeDoc(doc);
    }
}

// The callback receives the node and no user data, so what it sees is collected in a global.
std::vector<xmlNodePtr> gRegistered;
void noteRegistered(xmlNodePtr node) { gRegistered.push_back(node); }

TEST_F(HtmlDocuments, RegisterCallbackSeesTheDocument) {
    // The global outlives a test, so entries of an earlier run are dropped first.
    gRegistered.clear();
    int saved = __xmlRegisterCallbacks;
    __xmlRegisterCallbacks = 1;
    xmlRegisterNodeFunc old = xmlRegisterNodeDefault(noteRegistered);
    htmlDocPtr doc = htmlNewDocNoDtD(nullptr, nullptr);
    // The callback and the flag are process-wide. Both are restored before the first ASSERT, which
    // would leave the function on failure and keep the hook in place for later tests.
    xmlRegisterNodeDefault(old);
    __xmlRegisterCallbacks = saved;
    ASSERT_NE(doc, nullptr);
    // Without a DTD no other node is made, so the document is the single entry.
    ASSERT_EQ(gRegistered.size(), 1u);
    EXPECT_EQ(gRegistered[0], reinterpret_cast<xmlNodePtr>(doc));
    xmlFreeDoc(doc);
}

// First the very first allocation fails, which must give a null document and a single report. Then
// the failing allocation moves along the whole of htmlNewDoc.
TEST_F(HtmlDocuments, AllocationFailureIsReported) {
    testsupport::ErrorCapture errors;
    {
        // The inner scope ends the failures before the checks run.
        testsupport::FailingAllocator fail(testsupport::FailPolicy{.failAt = 0});
        EXPECT_EQ(htmlNewDocNoDtD(nullptr, nullptr), nullptr);
    }
    ASSERT_EQ(errors.count(), 1u);
    const testsupport::Report &r = errors.reports[0];
    EXPECT_EQ(r.domain, XML_FROM_PARSER);
    EXPECT_EQ(r.code, XML_ERR_NO_MEMORY);
    EXPECT_EQ(r.level, XML_ERR_FATAL);
    EXPECT_EQ(r.message, "Memory allocation failed : HTML document creation failed\n\n");
    // Any allocation failing: NULL with the report, or a whole document
    // with its DOCTYPE.
    for (long at = 0;; ++at) {
        // The failing allocation moves on by one in each round. The loop ends with the first round
        // in which none failed, so it needs no count of the allocations and follows the code when
        // that number changes.
        SCOPED_TRACE(at);
        // Clears the reports of the round before, since the count below must hold for this round
        // alone.
        errors.clear();
        htmlDocPtr doc;
        bool triggered;
        {
            testsupport::FailingAllocator fail(testsupport::FailPolicy{.failAt = at});
            doc = htmlNewDoc(X("s.dtd"), X("-//P//EN"));
            // Read while the failing allocator still exists, as it is gone after the scope.
            triggered = fail.triggered();
        }
        if (!triggered) {
            ASSERT_NE(doc, nullptr);
            xmlFreeDoc(doc);
            break;
        }
        if (doc == nullptr) {
            EXPECT_EQ(errors.count(XML_FROM_PARSER, XML_ERR_NO_MEMORY), 1u);
            continue;
        }
        // An allocation failed and a document came back all the same. It must then be whole, with
        // both ids set; one without its DOCTYPE does not pass.
        ASSERT_NE(doc->intSubset, nullptr);
        EXPECT_EQ(str(doc->intSubset->SystemID), "s.dtd");
        EXPECT_EQ(str(doc->intSubset->ExternalID), "-//P//EN");
        xmlFreeDoc(doc);
    }
}

}  // namespace
