// The HTML node writer, byte for byte: empty and end-tag-saving elements,
// line breaks with formatting on and off, bare boolean attributes, escaped
// URI attributes, raw script and style text, the DOCTYPE line and the other
// node kinds.
#include <string>
#include <vector>

#include <ostrel2/entities.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/tree.h>

#include "save/html_save_support.h"

namespace {

using namespace htmlsavetest;

// Compares what the HTML writer puts out with exact strings. Most tests hand a table of Case rows
// to run, which builds a new document for each row from its Spec and dumps the root with
// formatting on and then off. The later tests build or alter their documents by hand, for what a
// row cannot express: a DOCTYPE, several top-level nodes, a bent parent link, extreme depth or a
// changed document type. Dumps go through dumpNode, so the bytes compared are those of a buffer
// without an encoder.
class HtmlWriter : public htmltest::MemoryChecked {};

// One row of a table. Because an empty plain stands for "same as formatted", a tree that writes
// nothing when unformatted but something when formatted cannot be expressed here.
struct Case {
    const char *what;
    // Must be an element: run looks the tree up again with xmlDocGetRootElement, which finds no
    // text, comment or other node kind.
    Spec tree;
    std::string formatted;
    std::string plain;  // empty: the same as formatted
};

// Each tree is the only child of an HTML document and is written alone.
void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlDocPtr doc = htmlDocOf({c.tree});
        xmlNodePtr root = xmlDocGetRootElement(doc);
        // A fatal assertion returns from run alone, so the remaining rows of this table are
        // skipped while the calling test carries on.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dumpNode(doc, root, 1), c.formatted);
        // Both dumps use the same tree, so the second one also shows that the formatted dump left
        // the nodes unchanged.
        EXPECT_EQ(dumpNode(doc, root, 0), c.plain.empty() ? c.formatted : c.plain);
        xmlFreeDoc(doc);
    }
}

// The list type picks the overload of el: a list of specs gives children, a list of string pairs
// gives attributes. The rows show that the end tag depends on the content as well as the name,
// since an empty li is "<li>" but one holding "a" is "<li>a</li>". An element in a namespace loses
// the HTML treatment, even with the local name br.
TEST_F(HtmlWriter, EmptyAndEndTagSavingElements) {
    run({
        {"br is a start tag alone", el("br"), "<br>", ""},
        {"br keeps no children even when the tree gives it some", el("br", {tx("lost")}), "<br>", ""},
        {"upper-case names find their table row", el("BR"), "<BR>", ""},
        {"empty p has start and end tag", el("p"), "<p></p>", ""},
        {"empty li saves its end tag", el("li"), "<li>", ""},
        {"empty html has both tags", el("html"), "<html></html>", ""},
        {"empty body has both tags", el("body"), "<body></body>", ""},
        {"empty div has both tags", el("div"), "<div></div>", ""},
        {"unknown elements get an end tag", el("blink-x"), "<blink-x></blink-x>", ""},
        {"li with content gets its end tag", el("li", {tx("a")}), "<li>a</li>", ""},
        {"br in a namespace is not the HTML br", el("x:br"), "<x:br xmlns:x=\"urn:x\"></x:br>", ""},
        {"li in a namespace keeps its end tag", el("x:li"), "<x:li xmlns:x=\"urn:x\"></x:li>", ""},
    });
}

// A break needs more than one child and a neighbour that is neither text nor an inline element.
// Take a div holding hr and a reference: the start tag is followed by a break because hr comes
// first, but none follows hr and none precedes the end tag, because the reference counts as text.
// That gives "<div>\n<hr>&nbsp;</div>". Rows with an empty last string expect no breaks in either
// mode.
TEST_F(HtmlWriter, LineBreaksOnlyBetweenBlocksWhenFormatting) {
    run({
        {"a document body",
         el("html", {el("head", {el("title", {tx("T")})}),
                     el("body", {el("p", {tx("x"), el("br"), tx("y")}), el("ul", {el("li"), el("li", {tx("a")})})})}),
         "<html>\n<head><title>T</title></head>\n<body>\n<p>x<br>y</p>\n<ul>\n<li>\n<li>a</li>\n</ul>\n</body>\n</html>",
         "<html><head><title>T</title></head><body><p>x<br>y</p><ul><li><li>a</li></ul></body></html>"},
        {"inline children get no breaks between them", el("div", {el("span"), el("span")}),
         "<div>\n<span></span><span></span>\n</div>", "<div><span></span><span></span></div>"},
        {"no break inside an element whose name starts with p", el("pre", {el("div"), el("div")}),
         "<pre><div></div><div></div></pre>", ""},
        {"a text first child keeps the start tag's line", el("div", {tx("t"), el("div")}),
         "<div>t<div></div>\n</div>", "<div>t<div></div></div>"},
        {"a text last child keeps the end tag's line", el("div", {el("div"), tx("t")}),
         "<div>\n<div></div>t</div>", "<div><div></div>t</div>"},
        {"an entity reference counts as text", el("div", {el("hr"), ref("nbsp")}),
         "<div>\n<hr>&nbsp;</div>", "<div><hr>&nbsp;</div>"},
        {"one child gets no breaks", el("div", {el("div")}), "<div><div></div></div>", ""},
        {"empty elements break before a following block", el("div", {el("hr"), el("hr"), el("p")}),
         "<div>\n<hr>\n<hr>\n<p></p>\n</div>", "<div><hr><hr><p></p></div>"},
        {"elements without table row get no breaks", el("x-a", {el("x-b"), el("x-b")}),
         "<x-a><x-b></x-b><x-b></x-b></x-a>", ""},
    });
}

// A URI value is escaped in two steps, first as a URI and then as markup. For " \t a
// b.html#f?q=1&r=2" the three leading blanks go, the inner space becomes %20, and the & that the
// first step kept becomes &amp;. The quote character is chosen from the value: single quotes if it
// holds only double ones, otherwise double quotes with &quot; inside. A boolean attribute loses
// its value whatever it is, as SELECTED="x" shows. Namespace declarations come before the
// attributes.
TEST_F(HtmlWriter, Attributes) {
    run({
        {"boolean attribute with a value is bare", el("input", {{"checked", "checked"}, {"type", "checkbox"}}),
         "<input checked type=\"checkbox\">", ""},
        {"boolean attribute names without case", el("option", {{"SELECTED", "x"}}), "<option SELECTED></option>", ""},
        {"attribute without children is bare", el("div", {{"class", nullptr}}), "<div class></div>", ""},
        {"a double quote switches to single quotes", el("div", {{"title", "say \"hi\""}}),
         "<div title='say \"hi\"'></div>", ""},
        {"both quotes: double quotes escaped", el("div", {{"title", "it's \"x\""}}),
         "<div title=\"it's &quot;x&quot;\"></div>", ""},
        {"markup characters in values are escaped", el("div", {{"title", "a<b&c"}}),
         "<div title=\"a&lt;b&amp;c\"></div>", ""},
        {"href: leading blanks dropped, inner space escaped", el("a", {{"href", " \t a b.html#f?q=1&r=2"}}),
         "<a href=\"a%20b.html#f?q=1&amp;r=2\"></a>", ""},
        {"src escapes non-ASCII bytes", el("img", {{"src", "\xC3\xA9 x.png"}}), "<img src=\"%C3%A9%20x.png\">", ""},
        {"action is a URI attribute", el("form", {{"ACTION", " /x y"}}), "<form ACTION=\"/x%20y\"></form>", ""},
        {"name on a is a URI attribute", el("a", {{"name", "x y"}}), "<a name=\"x%20y\"></a>", ""},
        {"name elsewhere is not", el("div", {{"name", "x y"}}), "<div name=\"x y\"></div>", ""},
        {"the kept characters", el("a", {{"href", "a\"#$%&+,/:;<=>?@[\\]^`{|}"}}),
         "<a href='a\"#$%&amp;+,/:;&lt;=&gt;?@[\\]^`{|}'></a>", ""},
        {"href on a namespaced element is not escaped", el("h:a", {{"href", " a b"}}),
         "<h:a xmlns:h=\"urn:h\" href=\" a b\"></h:a>", ""},
        {"a namespaced href is not escaped", el("a", {{"x:href", " a b"}}),
         "<a xmlns:x=\"urn:x\" x:href=\" a b\"></a>", ""},
    });
}

// Raw output depends on the parent's name for script and style, and on the node itself for rawtx
// and CDATA, whose section markers are not written. The empty content in the last pi row reaches
// the library as NULL, because build turns an empty value into a null pointer.
TEST_F(HtmlWriter, TextAndOtherNodes) {
    run({
        {"text is escaped", el("p", {tx("a<b & c>d")}), "<p>a&lt;b &amp; c&gt;d</p>", ""},
        {"script text is raw", el("script", {tx("if (a<b && c) x();")}), "<script>if (a<b && c) x();</script>", ""},
        {"style text is raw, names without case", el("STYLE", {tx("a>b{}")}), "<STYLE>a>b{}</STYLE>", ""},
        {"text marked for no escaping is raw", el("p", {rawtx("<b>&amp;")}), "<p><b>&amp;</p>", ""},
        {"entity reference", el("p", {ref("eacute")}), "<p>&eacute;</p>", ""},
        {"comment", el("div", {comment(" c ")}), "<div><!-- c --></div>", ""},
        {"processing instruction ends with >", el("div", {pi("php", "echo 1;")}), "<div><?php echo 1;></div>", ""},
        {"processing instruction without content", el("div", {pi("x", "")}), "<div><?x></div>", ""},
        {"CDATA content is raw", el("div", {cdata("<&>")}), "<div><&></div>", ""},
    });
}

// The DOCTYPE line, then the children, then a closing newline.
TEST_F(HtmlWriter, DoctypeForms) {
    // A null identifier means that the DOCTYPE has none, which differs from an empty string.
    struct Dt {
        const char *what;
        const char *publicId;
        const char *systemId;
        const char *out;
    };
    // The about:legacy-compat system identifier is left out only when there is no public one:
    // alone it gives "<!DOCTYPE html>", but next to "p" it is written in full.
    const Dt cases[] = {
        {"public and system", "-//W3C//DTD HTML 4.01//EN", "http://www.w3.org/TR/html4/strict.dtd",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"},
        {"public only", "-//W3C//DTD HTML 4.01//EN", nullptr, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n"},
        {"system only", nullptr, "x.dtd", "<!DOCTYPE html SYSTEM \"x.dtd\">\n"},
        {"legacy compatibility", nullptr, "about:legacy-compat", "<!DOCTYPE html>\n"},
        {"public with legacy system", "p", "about:legacy-compat", "<!DOCTYPE html PUBLIC \"p\" \"about:legacy-compat\">\n"},
        {"name only", nullptr, nullptr, "<!DOCTYPE html>\n"},
    };
    for (const Dt &c : cases) {
        SCOPED_TRACE(c.what);
        // The document starts without a DTD, so the subset created next is its only one.
        xmlDocPtr doc = htmlNewDocNoDtD(nullptr, nullptr);
        xmlCreateIntSubset(doc, X("html"), c.publicId ? X(c.publicId) : nullptr, c.systemId ? X(c.systemId) : nullptr);
        xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), build(doc, el("html", {el("body")})));
        // Each element here has at most one child, so formatting adds no breaks and one string
        // serves both dumps.
        std::string body = "<html><body></body></html>\n";
        EXPECT_EQ(dumpDoc(doc, 1), std::string(c.out) + body);
        EXPECT_EQ(dumpDoc(doc, 0), std::string(c.out) + body);
        xmlFreeDoc(doc);
    }
}

TEST_F(HtmlWriter, DocumentLevel) {
    xmlDocPtr empty = htmlNewDocNoDtD(nullptr, nullptr);
    // The closing newline belongs to the document node, so it appears even when there are no
    // children.
    EXPECT_EQ(dumpDoc(empty, 1), "\n");
    xmlFreeDoc(empty);

    // Top-level nodes are written side by side without breaks, although formatting is on. This
    // document stays in use for the attribute checks below.
    xmlDocPtr doc = htmlDocOf({comment("top"), el("html"), pi("x", "y")});
    EXPECT_EQ(dumpDoc(doc, 1), "<!--top--><html></html><?x y>\n");
    // htmlNewDoc gives the document its default DOCTYPE.
    xmlDocPtr withDtd = htmlNewDoc(nullptr, nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(withDtd), build(withDtd, el("html")));
    EXPECT_EQ(dumpDoc(withDtd, 0),
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
              "\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n<html></html>\n");
    xmlFreeDoc(withDtd);

    // An attribute node given directly is written as in its element.
    xmlNodePtr a = build(doc, el("a", {{"href", " x y"}}));
    // Linking the element under the root hands it to the document, so the final xmlFreeDoc
    // releases it too.
    xmlAddChild(xmlDocGetRootElement(doc), a);
    // The result starts with the space that separates an attribute from what comes before it in a
    // start tag.
    EXPECT_EQ(dumpNode(doc, reinterpret_cast<xmlNodePtr>(a->properties), 1), " href=\"x%20y\"");
    // Nothing for a NULL buffer or node.
    htmlNodeDumpFormatOutput(nullptr, doc, a, nullptr, 1);
    EXPECT_EQ(dumpNode(doc, nullptr, 1), "");
    xmlFreeDoc(doc);
}

// Only the subtree asked for is written, however its siblings and parents
// look, and a child whose parent link points elsewhere does not lead the
// walk out of the subtree.
TEST_F(HtmlWriter, StaysInsideTheSubtree) {
    xmlDocPtr doc = htmlDocOf({el("div", {el("p", {tx("a")}), el("p", {tx("b")}), el("b")})});
    xmlNodePtr div = xmlDocGetRootElement(doc);
    xmlNodePtr second = div->children->next;
    // The second p has a following sibling and a parent, and neither may show up when it is the
    // node asked for.
    EXPECT_EQ(dumpNode(doc, second, 0), "<p>b</p>");

    xmlNodePtr stranger = xmlNewDocNode(doc, nullptr, X("x"), nullptr);
    // Only the upward link is bent; the sibling links stay intact. A walk that climbed from "b" by
    // parent pointers would land in stranger and miss the b element that follows.
    second->parent = stranger;
    EXPECT_EQ(dumpNode(doc, div, 0), "<div><p>a</p><p>b</p><b></b></div>");
    // The link must be put back before stranger is freed, or the p would keep a dangling parent.
    // Stranger was never added to the document, so it needs its own free.
    second->parent = div;
    xmlFreeNode(stranger);
    xmlFreeDoc(doc);
}

// The walk keeps no stack: a very deep tree is written whole.
TEST_F(HtmlWriter, DeepTreeIsWrittenIteratively) {
    const int depth = 100000;
    xmlDocPtr doc = htmlNewDocNoDtD(nullptr, nullptr);
    xmlNodePtr top = xmlNewDocNode(doc, nullptr, X("div"), nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), top);
    xmlNodePtr cur = top;
    // Counting starts at 1 because top is already the first div. Each new child becomes the parent
    // of the next.
    for (int i = 1; i < depth; ++i) cur = xmlNewChild(cur, nullptr, X("div"), nullptr);
    xmlAddChild(cur, xmlNewDocText(doc, X("x")));
    std::string expected;
    for (int i = 0; i < depth; ++i) expected += "<div>";
    expected += "x";
    for (int i = 0; i < depth; ++i) expected += "</div>";
    // Formatting is on, yet no breaks are expected, since each div has a single child. The string
    // is 100000 * 5 + 1 + 100000 * 6 = 1100001 bytes long.
    EXPECT_EQ(dumpNode(doc, top, 1), expected);
    xmlFreeDoc(doc);
}

// Text of an XML document is escaped by the XML rules, that of an HTML
// document leaves non-ASCII characters to the output encoding.
TEST_F(HtmlWriter, DocumentKindDecidesTextEscaping) {
    xmlDocPtr doc = htmlDocOf({el("p", {tx("\xC3\xA9")})});
    EXPECT_EQ(dumpDoc(doc, 0), "<p>\xC3\xA9</p>\n");
    // Only the type field changes; the tree is the same one that was just written as HTML.
    doc->type = XML_DOCUMENT_NODE;
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    htmlDocContentDumpOutput(out, doc, nullptr);
    // The document is now of the XML kind and no encoding is given, so the two bytes of U+00E9
    // come out as the reference &#xE9;.
    EXPECT_EQ(S(xmlOutputBufferGetContent(out)), "<p>&#xE9;</p>\n");
    EXPECT_EQ(doc->type, XML_DOCUMENT_NODE);
    xmlOutputBufferClose(out);

    out = xmlAllocOutputBuffer(nullptr);
    htmlDocContentDumpFormatOutput(out, doc, nullptr, 0);
    // This variant writes the text by the HTML rules despite the XML type, which is why the type
    // is checked again afterwards.
    EXPECT_EQ(S(xmlOutputBufferGetContent(out)), "<p>\xC3\xA9</p>\n");
    EXPECT_EQ(doc->type, XML_DOCUMENT_NODE) << "kind restored";
    xmlOutputBufferClose(out);
    xmlFreeDoc(doc);
}

}  // namespace

// Names, prefixes, references and processing-instruction targets written
// after texts of every length around the size of the writer's internal
// area, so that the end of that area cuts each of them at every position.
TEST_F(HtmlWriter, NamesAcrossTheWritersArea) {
    const std::string name = "abcdefghijklmnopqrstu";
    // Each step makes the text one byte longer and so moves everything after it by one byte
    // against a fixed boundary.
    for (size_t len = 8100; len < 8300; ++len) {
        SCOPED_TRACE(::testing::Message() << "text of " << len << " bytes");
        const std::string text(len, 'x');
        // Spec copies names and texts into strings, so the temporary built from "pfx:" may die
        // after this statement. Attr keeps bare pointers, so attribute names and values must
        // outlive the build; here they are literals.
        Spec tree = el("div", {tx(text.c_str()),
                               el(("pfx:" + name).c_str(), {{"pfx:attribute-name-long", "v"}}, {}),
                               ref("entity-name"), pi("target-name", "d"), el(name.c_str(), {tx("t")})});
        xmlDocPtr doc = htmlDocOf({tree});
        // Formatting is off, so the length of the text is the only thing that varies between
        // passes.
        EXPECT_EQ(dumpNode(doc, xmlDocGetRootElement(doc), 0),
                  "<div>" + text + "<pfx:" + name + " xmlns:pfx=\"urn:pfx\" pfx:attribute-name-long=\"v\"></pfx:" +
                      name + ">&entity-name;<?target-name d><" + name + ">t</" + name + "></div>");
        xmlFreeDoc(doc);
    }
}
