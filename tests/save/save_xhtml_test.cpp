// The XHTML writer: empty elements, explicit end tags, the namespace on the
// root, id beside name, lang and xml:lang in step, boolean attributes and
// the content-type meta element.
#include <string>

#include "save/save_test_support.h"

namespace savetest {
namespace {

// EmptyElements binds this URI to body so that an element in the XHTML namespace can be compared
// with one in none. The expected strings spell the URI out themselves, so they don't follow a
// change made here.
constexpr const char kXhtmlNs[] = "http://www.w3.org/1999/xhtml";

// A new document is built for each test, with a root html that declares no namespace. Any xmlns on
// the root in an expected string therefore comes from the writer and not from the tree.
class SaveXhtmlTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        doc_ = xmlNewDoc(X("1.0"));
        html_ = xmlNewDocNode(doc_, nullptr, X("html"), nullptr);
        // From here the document owns html_, and freeing doc_ frees whatever is still attached. A
        // test frees by hand just the nodes it has unlinked or never linked.
        xmlDocSetRootElement(doc_, html_);
    }
    void TearDown() override {
        xmlFreeDoc(doc_);
        SaveTest::TearDown();
    }
    // The option forces the XHTML rules whatever the doctype says. ChosenByTheInternalSubset uses
    // the other helpers, because there the choice itself is under test.
    std::string xhtml(xmlNodePtr n, int options = 0) { return saveTree(n, XML_SAVE_XHTML | options); }

    xmlDocPtr doc_ = nullptr;
    xmlNodePtr html_ = nullptr;
};

TEST_F(SaveXhtmlTest, EmptyElements) {
    xmlNodePtr body = xmlNewChild(html_, nullptr, X("body"), nullptr);
    // Both declarations sit on body, and the elements below are saved on their own, so "<o:br>"
    // appears without an xmlns:o beside it.
    xmlNsPtr other = xmlNewNs(body, X("urn:other"), X("o"));
    xmlNsPtr xhtmlDefault = xmlNewNs(body, X(kXhtmlNs), nullptr);
    struct Case {
        const char *what;
        const char *name;
        xmlNsPtr ns;
        const char *expected;
    };
    const Case cases[] = {
        {"br closes with space and slash", "br", nullptr, "<br />"},
        {"every listed name", "basefont", nullptr, "<basefont />"},
        {"p gets an end tag", "p", nullptr, "<p></p>"},
        {"br in the XHTML namespace", "br", xhtmlDefault, "<br />"},
        {"br in another namespace", "br", other, "<o:br></o:br>"},
        {"unlisted name with prefix", "x", other, "<o:x></o:x>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A null ns makes xmlNewChild take over the parent's namespace. Body declares two but
        // belongs to neither, so those elements end up in no namespace.
        xmlNodePtr e = xmlNewChild(body, c.ns, X(c.name), nullptr);
        EXPECT_EQ(xhtml(e), c.expected);
        // Neither no-empty-tags nor breaks inside tags change it.
        EXPECT_EQ(xhtml(e, XML_SAVE_NO_EMPTY), c.expected);
        xmlUnlinkNode(e);
        xmlFreeNode(e);
    }
}

TEST_F(SaveXhtmlTest, RootNamespace) {
    EXPECT_EQ(xhtml(html_), "<html xmlns=\"http://www.w3.org/1999/xhtml\"></html>");
    // A single declaration on the root, even one for a prefix, stops the writer from adding the
    // default xmlns.
    xmlNewNs(html_, X("urn:x"), X("x"));
    EXPECT_EQ(xhtml(html_), "<html xmlns:x=\"urn:x\"></html>");
}

TEST_F(SaveXhtmlTest, IdFromNameAndLanguages) {
    xmlNodePtr body = xmlNewChild(html_, nullptr, X("body"), nullptr);
    struct Case {
        const char *what;
        const char *element;
        // Name and value pairs ended by a null. Unset slots are zero-filled, so {"name", "x"} runs
        // the loop once and stops at index 2. Three pairs would fill all six slots and leave no
        // terminator.
        const char *attrs[6];
        const char *expected;
    };
    const Case cases[] = {
        {"img gets an id", "img", {"name", "x"}, "<img name=\"x\" id=\"x\" />"},
        {"span does not", "span", {"name", "x"}, "<span name=\"x\"></span>"},
        {"an id present stays alone", "a", {"id", "i", "name", "x"}, "<a id=\"i\" name=\"x\"></a>"},
        {"id value escaped", "form", {"name", "a\"b"}, "<form name=\"a&quot;b\" id=\"a&quot;b\"></form>"},
        {"lang gets xml:lang after the others", "p", {"lang", "en", "class", "c"},
         "<p lang=\"en\" class=\"c\" xml:lang=\"en\"></p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlNodePtr e = xmlNewChild(body, nullptr, X(c.element), nullptr);
        for (int i = 0; c.attrs[i] != nullptr; i += 2) xmlNewProp(e, X(c.attrs[i]), X(c.attrs[i + 1]));
        EXPECT_EQ(xhtml(e), c.expected);
        xmlUnlinkNode(e);
        xmlFreeNode(e);
    }
    // xml:lang alone gets lang; both present get nothing added.
    xmlNsPtr xmlNs = xmlSearchNs(doc_, body, X("xml"));
    // Stops the test here on failure: with a null namespace the property below would be a plain
    // lang and test something else.
    ASSERT_NE(xmlNs, nullptr);
    xmlNodePtr p = xmlNewChild(body, nullptr, X("p"), nullptr);
    xmlNewNsProp(p, xmlNs, X("lang"), X("fr"));
    EXPECT_EQ(xhtml(p), "<p xml:lang=\"fr\" lang=\"fr\"></p>");
    // The two values differ, so the result also shows that neither is copied over the other.
    xmlNewProp(p, X("lang"), X("de"));
    EXPECT_EQ(xhtml(p), "<p xml:lang=\"fr\" lang=\"de\"></p>");
}

TEST_F(SaveXhtmlTest, BooleanAttributesGetTheirNameAndKeepIt) {
    xmlNodePtr body = xmlNewChild(html_, nullptr, X("body"), nullptr);
    xmlNodePtr opt = xmlNewChild(body, nullptr, X("option"), nullptr);
    // Three starting points: a boolean attribute with an empty value, one in capitals with no
    // value at all, and one that isn't boolean. The first two take their own name as spelled, and
    // "value" stays empty.
    xmlNewProp(opt, X("selected"), X(""));
    xmlNewProp(opt, X("DISABLED"), nullptr);
    xmlNewProp(opt, X("value"), X(""));
    EXPECT_EQ(xhtml(opt), "<option selected=\"selected\" DISABLED=\"DISABLED\" value=\"\"></option>");
    // Saving changed the tree: the attribute now holds "selected" as its content, while "value" is
    // untouched.
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(xmlHasProp(opt, X("selected")))), "selected");
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(xmlHasProp(opt, X("value")))), "");
}

TEST_F(SaveXhtmlTest, HeadGetsAContentTypeMeta) {
    xmlNodePtr head = xmlNewChild(html_, nullptr, X("head"), nullptr);
    EXPECT_EQ(xhtml(head), "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
                           "</head>");
    // The charset in the meta follows the encoding name given to the save. The call above names
    // none and gets UTF-8.
    EXPECT_EQ(saveTree(head, XML_SAVE_XHTML, "ISO-8859-1"),
              "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\" />"
              "</head>");
    xmlNewChild(head, nullptr, X("title"), X("T"));
    xmlTreeIndentString = "  ";
    // The added meta is laid out like a real child, on a line of its own ahead of title.
    EXPECT_EQ(xhtml(html_, XML_SAVE_FORMAT),
              "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n  <head>\n    "
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
              "    <title>T</title>\n  </head>\n</html>");
    // A head that has one, whatever the case of http-equiv's value, gets none.
    xmlNodePtr meta = xmlNewChild(head, nullptr, X("meta"), nullptr);
    // This meta has no content attribute and still counts, so http-equiv alone decides.
    xmlNewProp(meta, X("http-equiv"), X("content-TYPE"));
    EXPECT_EQ(xhtml(head), "<head><title>T</title><meta http-equiv=\"content-TYPE\" /></head>");
    // Only the head of the document's root html gets one.
    xmlNodePtr loose = xmlNewDocNode(doc_, nullptr, X("head"), nullptr);
    EXPECT_EQ(xhtml(loose), "<head></head>");
    // It was never linked into the tree, so freeing the document wouldn't reach it.
    xmlFreeNode(loose);
}

TEST_F(SaveXhtmlTest, ChosenByTheInternalSubset) {
    xmlCreateIntSubset(doc_, X("html"), X("-//W3C//DTD XHTML 1.0 Strict//EN"),
                       X("http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"));
    // The inner call returns body, which becomes the parent of br.
    xmlNewChild(xmlNewChild(html_, nullptr, X("body"), nullptr), nullptr, X("br"), nullptr);
    const char *expected =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><br /></body></html>\n";
    EXPECT_EQ(dumpMemory(doc_), expected);
    // Detection off: XML rules unless asked for.
    EXPECT_EQ(saveDoc(doc_, XML_SAVE_NO_XHTML),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html><body><br/></body></html>\n");
    // The explicit request wins over the option that turns detection off.
    EXPECT_EQ(saveDoc(doc_, XML_SAVE_NO_XHTML | XML_SAVE_XHTML), expected);
    // The node dump looks at the document it is given.
    xmlNodePtr body = html_->children;
    EXPECT_EQ(nodeDump(doc_, body), "<body><br /></body>");
    // Without a document argument the XML rules apply, although the node itself still belongs to a
    // document with the XHTML doctype.
    EXPECT_EQ(nodeDump(nullptr, body), "<body><br/></body>");
}

TEST_F(SaveXhtmlTest, MixedContentAndOtherKinds) {
    xmlTreeIndentString = "  ";
    xmlNodePtr body = xmlNewChild(html_, nullptr, X("body"), nullptr);
    xmlNodePtr p = xmlNewChild(body, nullptr, X("p"), X("a<"));
    xmlAddChild(p, xmlNewDocNode(doc_, nullptr, X("br"), nullptr));
    xmlAddChild(body, xmlNewDocComment(doc_, X("c")));
    xmlAddChild(body, xmlNewDocPI(doc_, X("pi"), X("d")));
    xmlAddChild(body, xmlNewCDataBlock(doc_, X("x"), 1));
    // The text in p makes it mixed content, so br follows inline with no break. CDATA doesn't have
    // that effect on body. The comment, the PI and the CDATA section get a line each but no
    // indentation, whereas p is indented by one unit.
    EXPECT_EQ(xhtml(body, XML_SAVE_FORMAT),
              "<body>\n  <p>a&lt;<br /></p>\n<!--c-->\n<?pi d?>\n<![CDATA[x]]>\n</body>");
}

}  // namespace
}  // namespace savetest
