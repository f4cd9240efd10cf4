// The node listings, the printing of XPath results and nodes, and the ten
// command functions of the shell called on their own, over hand-made shell
// contexts; outputs compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "debug/debug_test_support.h"
#include "debug/shell_test_support.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"

namespace {

using debugtest::parse;
using debugtest::printed;
using shelltest::GenericText;
using shelltest::HandContext;
using testsupport::OwnedDoc;
using testsupport::X;

// Calls the shell's listing, printing and command functions one at a time, with no command loop
// around them, and compares their text. A command gets a HandContext built over a document, and
// take hands over what the command wrote since the last take. Messages on the generic error
// channel are gathered by GenericText, and files live in a scratch folder made for the test. Nodes
// are mostly picked with nth, by position among children of all kinds, so a change to a test
// document's markup moves the indexes; past the end it gives NULL.
xmlNodePtr nth(xmlNodePtr parent, int index) {
    xmlNodePtr cur = parent->children;
    while (cur != nullptr && index-- > 0) cur = cur->next;
    return cur;
}

// Catches the one-line form in memory so that it can be compared as a string; a NULL node is
// passed on and lists as NULL.
std::string listing(xmlNodePtr node) {
    return printed([node](FILE *out) { xmlLsOneNode(out, node); });
}

// Every kind of node the parser makes, in one document.
constexpr const char *kKinds =
    "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED><!ENTITY ent 'v'>]>"
    "<r xmlns:p='urn:p' a='1'><p:e xmlns='urn:d' p:x='2'>t<c/></p:e>text<![CDATA[cd]]>&ent;"
    "<?pi data?><!--com--><?bare?></r>";

class ShellListing : public testsupport::MemoryChecked {};

// A line is a type letter, a for attributes, n for namespace declarations, then the count in 8
// columns and a name or content. For r the count 7 is its children: p:e, the text, the CDATA
// section, the reference, two PIs and the comment. Kinds with content count its bytes instead, so
// "data" in the PI gives 4.
TEST_F(ShellListing, OneLinePerKindOfParsedNode) {
    OwnedDoc doc = parse(kKinds);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr dtd = nth(reinterpret_cast<xmlNodePtr>(doc.get()), 0);
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    xmlNodePtr e = nth(r, 0);
    struct Case {
        const char *what;
        xmlNodePtr node;
        const char *line;
    } cases[] = {
        {"document", reinterpret_cast<xmlNodePtr>(doc.get()), "d--        2 \n"},
        {"DTD", dtd, "?--        1 r\n"},
        {"element declaration", nth(dtd, 0), "?--        1 r\n"},
        {"attribute declaration", nth(dtd, 1), "?--        1 a\n"},
        {"entity declaration", nth(dtd, 2), "?--        1 ent\n"},
        {"element with attributes and declarations", r, "-an        7 r\n"},
        {"prefixed element", e, "-an        2 p:e\n"},
        {"element without anything", nth(e, 1), "---        0 c\n"},
        {"attribute", reinterpret_cast<xmlNodePtr>(r->properties), "a--        1 a\n"},
        {"text", nth(r, 1), "t--        4 text\n"},
        {"CDATA section", nth(r, 2), "C--        2 \n"},
        {"entity reference", nth(r, 3), "e--        1 ent\n"},
        {"PI", nth(r, 4), "p--        4 pi\n"},
        {"comment", nth(r, 5), "c--        3 \n"},
        {"PI without content", nth(r, 6), "p--        0 bare\n"},
        {"namespace declaration", reinterpret_cast<xmlNodePtr>(r->nsDef), "n        1 p -> urn:p\n"},
        {"default namespace declaration", reinterpret_cast<xmlNodePtr>(e->nsDef),
         "n        1 default -> urn:d\n"},
        {"no node", nullptr, "NULL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // nth yields NULL for a position that does not exist; the assertion tells such a wrong
        // index from the one NULL that is meant, in the last case.
        ASSERT_TRUE(c.node != nullptr || std::strcmp(c.what, "no node") == 0);
        EXPECT_EQ(listing(c.node), c.line);
    }
}

TEST_F(ShellListing, KindsMadeByHand) {
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    xmlNodePtr frag = xmlNewDocFragment(doc.get());
    xmlDocPtr html = htmlNewDocNoDtD(nullptr, nullptr);
    // Kinds the tree builders never make: records set up here.
    auto record = [](xmlElementType type, const char *name) {
        // All other fields are zero, so the record has no children, attributes or document. It
        // lives on the stack with a literal as its name and must not be given to xmlFreeNode.
        xmlNode n{};
        n.type = type;
        n.name = X(name);
        return n;
    };
    xmlNode entity = record(XML_ENTITY_NODE, "ent");
    xmlNode doctype = record(XML_DOCUMENT_TYPE_NODE, "dt");
    xmlNode notation = record(XML_NOTATION_NODE, "nt");
    xmlNode start = record(XML_XINCLUDE_START, "include");
    xmlNode end = record(XML_XINCLUDE_END, nullptr);
    // Kinds go up to 20; 25 is still within the range the enumeration can hold.
    xmlNode unknown = record(static_cast<xmlElementType>(25), "odd");
    // The count is 1 even for the empty fragment and for the kinds with nothing to count, but 0
    // for an unknown kind. Names show for the entity and the "?" kinds; the document type and
    // notation lines stop after the count though a name is set.
    struct Case {
        const char *what;
        xmlNodePtr node;
        const char *line;
    } cases[] = {
        {"fragment", frag, "F--        1 \n"},
        {"HTML document", reinterpret_cast<xmlNodePtr>(html), "h--        0 \n"},
        {"entity", &entity, "E--        1 ent\n"},
        {"document type", &doctype, "T--        1 \n"},
        {"notation", &notation, "N--        1 \n"},
        {"XInclude start", &start, "?--        1 include\n"},
        {"XInclude end without name", &end, "?--        1 \n"},
        {"unknown kind", &unknown, "?--        0 odd\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listing(c.node), c.line);
    }
    xmlFreeNode(frag);
    xmlFreeDoc(html);
}

TEST_F(ShellListing, TextIsShownInDumpForm) {
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    // The number is the full length in bytes, whatever the text shown: the second content is 3
    // characters but 2 + 1 + 2 = 5 bytes, and the 45-byte text reports 45 although its display is
    // cut after 40.
    struct Case {
        const char *content;
        const char *line;
    } cases[] = {
        {"a\tb\nc", "t--        5 a b c\n"},
        {"\xC3\xA9t\xC3\xA9", "t--        5 #C3#A9t#C3#A9\n"},
        {"0123456789012345678901234567890123456789ABCDE",
         "t--       45 0123456789012345678901234567890123456789...\n"},
        {"", "t--        0 \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        xmlNodePtr text = xmlNewDocText(doc.get(), X(c.content));
        EXPECT_EQ(listing(text), c.line);
        xmlFreeNode(text);
    }
}

TEST_F(ShellListing, CountRules) {
    OwnedDoc doc = parse("<r><a/><b>xy</b><!--four--><?pi?></r>");
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    xmlNodePtr text = xmlNewDocText(doc.get(), nullptr);
    EXPECT_EQ(xmlLsCountNode(nullptr), 0);
    EXPECT_EQ(xmlLsCountNode(reinterpret_cast<xmlNodePtr>(doc.get())), 1);
    EXPECT_EQ(xmlLsCountNode(r), 4);
    EXPECT_EQ(xmlLsCountNode(nth(r, 0)), 0);
    EXPECT_EQ(xmlLsCountNode(nth(nth(r, 1), 0)), 2) << "text: its length";
    EXPECT_EQ(xmlLsCountNode(nth(r, 2)), 4) << "comment: its length";
    EXPECT_EQ(xmlLsCountNode(nth(r, 3)), 0) << "PI without content";
    EXPECT_EQ(xmlLsCountNode(text), 0) << "text without content";
    xmlFreeNode(text);
    // Nothing for a NULL output.
    xmlLsOneNode(nullptr, r);
}

TEST(ShellBoolText, Words) {
    EXPECT_STREQ(xmlBoolToText(1), "True");
    EXPECT_STREQ(xmlBoolToText(-7), "True");
    EXPECT_STREQ(xmlBoolToText(0), "False");
}

TEST(ShellPrintXPathError, MessageForEachTypeOnTheGenericChannel) {
    // The expression opens the message, and a NULL expression is replaced by "Result". A node set
    // and the numbers without a message, such as 42, leave the channel empty.
    struct Case {
        int type;
        const char *expr;
        const char *text;
    } cases[] = {
        {XPATH_UNDEFINED, "//x", "//x: no such node\n"},
        {XPATH_BOOLEAN, "1=1", "1=1 is a Boolean\n"},
        {XPATH_NUMBER, "3", "3 is a number\n"},
        {XPATH_STRING, "'s'", "'s' is a string\n"},
        {XPATH_USERS, "u", "u is user-defined\n"},
        {XPATH_XSLT_TREE, "t", "t is an XSLT value tree\n"},
        {XPATH_NUMBER, nullptr, "Result is a number\n"},
        {XPATH_NODESET, "//x", ""},
        {5, "p", ""},
        {6, "p", ""},
        {7, "p", ""}, {42, "p", ""},
    };
    GenericText generic;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        xmlShellPrintXPathError(c.type, c.expr);
        EXPECT_EQ(generic.take(), c.text);
    }
}

class ShellPrintNode : public testsupport::MemoryChecked {};

TEST_F(ShellPrintNode, DocumentAttributesAndOtherNodesOnStandardOutput) {
    OwnedDoc doc = parse("<r a='1' b='2'><c>x</c></r>");
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    // The expected texts come from the library's own writers, since the printed form is theirs
    // plus one newline. The assertion on ATTRIBUTE b makes sure that the list really goes beyond
    // the first attribute.
    std::string docText = printed([&](FILE *out) { xmlDocDump(out, doc.get()); });
    std::string attrText = printed([&](FILE *out) { xmlDebugDumpAttrList(out, r->properties, 0); });
    ASSERT_NE(attrText.find("ATTRIBUTE b"), std::string::npos) << "the following attributes too";
    struct Case {
        xmlNodePtr node;
        std::string text;
    } cases[] = {
        {reinterpret_cast<xmlNodePtr>(doc.get()), docText + "\n"},
        {reinterpret_cast<xmlNodePtr>(r->properties), attrText + "\n"},
        {nth(r, 0), "<c>x</c>\n"},
        {nullptr, ""},
    };
    for (const Case &c : cases) {
        shelltest::StreamCapture out(stdout);
        xmlShellPrintNode(c.node);
        EXPECT_EQ(out.take(), c.text);
    }
    xmlShellPrintXPathResult(nullptr);
}

// ---- the command functions ----

class ShellCommand : public testsupport::MemoryCheckedNoCatalogs {
protected:
    // The base class goes first and the folder is made after it; an empty path means that it could
    // not be created, and the assertion then keeps the test body from running.
    void SetUp() override {
        MemoryCheckedNoCatalogs::SetUp();
        folder_ = std::make_unique<testsupport::ScratchFolder>("ostrel2-shell");
        ASSERT_FALSE(folder_->path().empty());
    }
    void TearDown() override {
        folder_.reset();
        MemoryCheckedNoCatalogs::TearDown();
    }
    std::string file(const std::string &name) const { return folder_->file(name); }
    std::string write(const std::string &name, const std::string &text) const {
        testsupport::writeFile(file(name), text);
        return file(name);
    }

    // The nodes an expression selects, kept while the result lives.
    struct Selection {
        // The XPath result is freed with this object, so a selection has to live as long as the
        // nodes taken from it: namespace nodes in a node set are copies that belong to the result.
        // A second copy of the struct would free the result twice.
        xmlXPathObjectPtr result;
        ~Selection() { xmlXPathFreeObject(result); }
        // A failed evaluation, a result that is not a node set and an index past the end all give
        // NULL; i must not be negative.
        xmlNodePtr at(int i) const {
            return result != nullptr && result->nodeSet != nullptr && i < result->nodeSet->count
                       ? result->nodeSet->nodes[i]
                       : nullptr;
        }
    };
    static Selection select(HandContext &ctxt, const char *expr) {
        return Selection{xmlXPathEval(X(expr), ctxt->xpathContext)};
    }

private:
    std::unique_ptr<testsupport::ScratchFolder> folder_;
};

TEST_F(ShellCommand, ListShowsChildrenOrTheNodeItself) {
    OwnedDoc doc = parse("<r xmlns:p='urn:p' a='1'><b>x</b><c/></r>");
    HandContext ctxt(doc.get());
    Selection ns = select(ctxt, "/r/namespace::p");
    Selection attr = select(ctxt, "/r/@a");
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    // Children are listed where there are some: an attribute has its value as a text child, hence
    // the t line with length 1 and content 1. A namespace node has none and is listed itself.
    struct Case {
        const char *what;
        xmlNodePtr node;
        const char *text;
    } cases[] = {
        {"document: its children", reinterpret_cast<xmlNodePtr>(doc.get()), "-an        2 r\n"},
        {"element: its children", r, "---        1 b\n---        0 c\n"},
        {"element without children: itself", nth(r, 1), "---        0 c\n"},
        {"attribute: its value", attr.at(0), "t--        1 1\n"},
        {"namespace node: itself", ns.at(0), "n        1 p -> urn:p\n"},
        {"no node", nullptr, "NULL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlShellList(ctxt.get(), nullptr, c.node, nullptr), 0);
        EXPECT_EQ(ctxt.take(), c.text);
    }
    // Without a context there is nowhere to write, yet the command still returns 0; load, write,
    // save and du answer -1 to that.
    EXPECT_EQ(xmlShellList(nullptr, nullptr, r, nullptr), 0);
}

TEST_F(ShellCommand, BaseOfNodes) {
    // 34 is the length of the markup in bytes and has to follow any change to it. The address only
    // names the document; the text itself comes from memory.
    OwnedDoc doc(xmlReadMemory("<r><s xml:base='sub/'><t/></s></r>", 34, "http://h/d/doc.xml",
                               nullptr, 0));
    OwnedDoc noBase = parse("<r/>");
    HandContext ctxt(doc.get());
    xmlNodePtr s = nth(xmlDocGetRootElement(doc.get()), 0);
    // For t the inherited xml:base sub/ is resolved against the document's address and takes the
    // place of doc.xml, its last segment. The third node is from another document than the
    // context's: the base comes from the node's side alone.
    struct Case {
        xmlNodePtr node;
        const char *text;
    } cases[] = {
        {reinterpret_cast<xmlNodePtr>(doc.get()), "http://h/d/doc.xml\n"},
        {nth(s, 0), "http://h/d/sub/\n"},
        {xmlDocGetRootElement(noBase.get()), " No base found !!!\n"},
        {nullptr, "NULL\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(xmlShellBase(ctxt.get(), nullptr, c.node, nullptr), 0);
        EXPECT_EQ(ctxt.take(), c.text);
    }
}

TEST_F(ShellCommand, DirDumpsOneNode) {
    OwnedDoc doc = parse("<r a='1'><b>x</b></r>");
    HandContext ctxt(doc.get());
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    // A document gets its head alone, without the tree, and an element gets its attributes but not
    // the child b.
    struct Case {
        xmlNodePtr node;
        std::string text;
    } cases[] = {
        {reinterpret_cast<xmlNodePtr>(doc.get()),
         printed([&](FILE *out) { xmlDebugDumpDocumentHead(out, doc.get()); })},
        {reinterpret_cast<xmlNodePtr>(r->properties), "ATTRIBUTE a\n  TEXT\n    content=1\n"},
        {r, printed([&](FILE *out) { xmlDebugDumpOneNode(out, r, 0); })},
        {nullptr, "NULL\n"},
    };
    // These pin down two of the computed texts, so that the comparison in the loop cannot pass by
    // matching two empty strings.
    ASSERT_EQ(cases[0].text.rfind("DOCUMENT\n", 0), 0u);
    ASSERT_EQ(cases[2].text, "ELEMENT r\n  ATTRIBUTE a\n    TEXT\n      content=1\n");
    for (const Case &c : cases) {
        EXPECT_EQ(xmlShellDir(ctxt.get(), nullptr, c.node, nullptr), 0);
        EXPECT_EQ(ctxt.take(), c.text);
    }
}

TEST_F(ShellCommand, CatSerializesAsTheShellsDocument) {
    OwnedDoc doc = parse("<r><b>x</b><br/></r>");
    HandContext ctxt(doc.get());
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(xmlShellCat(ctxt.get(), nullptr, nth(r, 0), nullptr), 0);
    EXPECT_EQ(ctxt.take(), "<b>x</b>\n");
    EXPECT_EQ(xmlShellCat(ctxt.get(), nullptr, reinterpret_cast<xmlNodePtr>(doc.get()), nullptr), 0);
    // The writer ends a document with a newline and the command adds its own, hence two at the
    // end; a single node gets the command's newline only.
    EXPECT_EQ(ctxt.take(), "<?xml version=\"1.0\"?>\n<r><b>x</b><br/></r>\n\n");
    EXPECT_EQ(xmlShellCat(ctxt.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ctxt.take(), "NULL\n");

    // An HTML document goes through the HTML writer: no XML declaration, no
    // empty-element tags.
    const char *page = "<html><body><p>x<br></p></body></html>";
    OwnedDoc html(htmlReadMemory(page, static_cast<int>(std::strlen(page)), nullptr, nullptr, 0));
    ASSERT_NE(html, nullptr);
    HandContext hctxt(html.get());
    xmlNodePtr p = nth(nth(xmlDocGetRootElement(html.get()), 0), 0);
    std::string docText = printed([&](FILE *out) { htmlDocDump(out, html.get()); });
    EXPECT_EQ(docText.find("<?xml"), std::string::npos);
    EXPECT_EQ(xmlShellCat(hctxt.get(), nullptr, reinterpret_cast<xmlNodePtr>(html.get()), nullptr), 0);
    EXPECT_EQ(hctxt.take(), docText + "\n");
    EXPECT_EQ(xmlShellCat(hctxt.get(), nullptr, p, nullptr), 0);
    EXPECT_EQ(hctxt.take(), "<p>x<br></p>\n");
}

TEST_F(ShellCommand, LoadReplacesTheDocumentAndFreesOnlyItsOwn) {
    std::string first = write("first.xml", "<first/>");
    std::string second = write("second.xml", "<second/>");
    OwnedDoc mine = parse("<mine/>");
    HandContext ctxt(mine.get());
    xmlXPathContextPtr before = ctxt->xpathContext;

    // Failures leave everything as it was.
    EXPECT_EQ(xmlShellLoad(nullptr, first.data(), nullptr, nullptr), -1);
    EXPECT_EQ(xmlShellLoad(ctxt.get(), nullptr, nullptr, nullptr), -1);
    std::string missing = file("missing.xml");
    {
        GenericText generic;  // the parser reports the missing file
        EXPECT_EQ(xmlShellLoad(ctxt.get(), missing.data(), nullptr, nullptr), -1);
    }
    EXPECT_EQ(ctxt->doc, mine.get());
    EXPECT_EQ(ctxt->xpathContext, before);
    EXPECT_EQ(ctxt->loaded, 0);
    EXPECT_STREQ(ctxt->filename, "doc.xml");

    // The caller's document is left to the caller; the first loaded one is
    // freed by the second load (the memory check sees a leak otherwise).
    ASSERT_EQ(xmlShellLoad(ctxt.get(), first.data(), nullptr, nullptr), 0);
    // The loaded flag records that the context now owns its document, so the next load may free
    // it; at 0 the document is the caller's and is left alone.
    EXPECT_EQ(ctxt->loaded, 1);
    // The current node moves to the new document itself and the XPath context is bound to it, as
    // the old ones referred to the document that was replaced.
    EXPECT_EQ(ctxt->node, reinterpret_cast<xmlNodePtr>(ctxt->doc));
    EXPECT_EQ(ctxt->xpathContext->doc, ctxt->doc);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(ctxt->doc)->name), "first");
    ASSERT_EQ(xmlShellLoad(ctxt.get(), second.data(), nullptr, nullptr), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(ctxt->doc)->name), "second");
    // The command keeps the file name in canonical form, so the expected name is put through the
    // same conversion instead of being compared as typed. The converted string is allocated by the
    // library and needs xmlFree.
    xmlChar *canonic = xmlCanonicPath(X(second));
    EXPECT_STREQ(ctxt->filename, reinterpret_cast<const char *>(canonic));
    xmlFree(canonic);
    EXPECT_NE(xmlDocGetRootElement(mine.get()), nullptr);
}

TEST_F(ShellCommand, LoadReadsHtmlWhenTheDocumentIsHtml) {
    // The paragraphs are left unclosed: the HTML parser closes them, the XML parser rejects them.
    // One file thus shows that the type of the present document, not the file, picks the parser.
    std::string page = write("page.html", "<p>one<p>two");
    OwnedDoc html(htmlReadMemory("<p>x", 4, nullptr, nullptr, 0));
    HandContext ctxt(html.get());
    ASSERT_EQ(xmlShellLoad(ctxt.get(), page.data(), nullptr, nullptr), 0);
    EXPECT_EQ(ctxt->doc->type, XML_HTML_DOCUMENT_NODE);
    OwnedDoc xml = parse("<r/>");
    HandContext xctxt(xml.get());
    GenericText generic;
    EXPECT_EQ(xmlShellLoad(xctxt.get(), page.data(), nullptr, nullptr), -1) << "not well-formed XML";
}

TEST_F(ShellCommand, WriteNodesAndDocuments) {
    OwnedDoc doc = parse("<r><b>x</b></r>");
    HandContext ctxt(doc.get());
    xmlNodePtr b = nth(xmlDocGetRootElement(doc.get()), 0);
    std::string node = file("node.xml");
    std::string whole = file("whole.xml");
    EXPECT_EQ(xmlShellWrite(ctxt.get(), node.data(), b, nullptr), 0);
    // A written node ends without the newline that cat adds; a document gets the XML declaration
    // and the final newline of its writer.
    EXPECT_EQ(testsupport::readFile(node), "<b>x</b>");
    EXPECT_EQ(xmlShellWrite(ctxt.get(), whole.data(), reinterpret_cast<xmlNodePtr>(doc.get()), nullptr),
              0);
    EXPECT_EQ(testsupport::readFile(whole), "<?xml version=\"1.0\"?>\n<r><b>x</b></r>\n");

    GenericText generic;
    char empty[] = "";
    EXPECT_EQ(xmlShellWrite(ctxt.get(), empty, b, nullptr), -1);
    EXPECT_EQ(xmlShellWrite(ctxt.get(), nullptr, b, nullptr), -1);
    EXPECT_EQ(xmlShellWrite(ctxt.get(), node.data(), nullptr, nullptr), -1);
    EXPECT_EQ(xmlShellWrite(nullptr, node.data(), b, nullptr), -1);
    // The four calls above have printed nothing: a missing name, node or context is answered by -1
    // alone. A file that cannot be opened, as below, brings a message too.
    EXPECT_EQ(generic.take(), "");
    std::string nowhere = file("no/such/folder.xml");
    EXPECT_EQ(xmlShellWrite(ctxt.get(), nowhere.data(), b, nullptr), -1);
    EXPECT_EQ(generic.take(), "Failed to write to " + nowhere + "\n");
    EXPECT_EQ(xmlShellWrite(ctxt.get(), nowhere.data(), reinterpret_cast<xmlNodePtr>(doc.get()),
                            nullptr),
              -1);
    EXPECT_NE(generic.take().find("Failed to write to " + nowhere + "\n"), std::string::npos);
}

TEST_F(ShellCommand, WriteHtmlDocumentNode) {
    OwnedDoc html(htmlReadMemory("<p>x<br>", 8, nullptr, nullptr, 0));
    HandContext ctxt(html.get());
    std::string out = file("page.html");
    EXPECT_EQ(xmlShellWrite(ctxt.get(), out.data(), reinterpret_cast<xmlNodePtr>(html.get()), nullptr),
              0);
    std::string text = testsupport::readFile(out);
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << text;
    EXPECT_NE(text.find("<br>"), std::string::npos) << text;
}

TEST_F(ShellCommand, SaveToNameOrOverTheShellsFile) {
    OwnedDoc doc = parse("<r>x</r>");
    // The old text shows whether the shell's own file has been touched: it must survive the save
    // under another name and be replaced when the name is empty or NULL.
    std::string own = write("own.xml", "old");
    HandContext ctxt(doc.get(), own.c_str());
    std::string other = file("other.xml");
    const std::string saved = "<?xml version=\"1.0\"?>\n<r>x</r>\n";
    EXPECT_EQ(xmlShellSave(ctxt.get(), other.data(), nullptr, nullptr), 0);
    EXPECT_EQ(testsupport::readFile(other), saved);
    EXPECT_EQ(testsupport::readFile(own), "old");
    char empty[] = "";
    EXPECT_EQ(xmlShellSave(ctxt.get(), empty, nullptr, nullptr), 0);
    EXPECT_EQ(testsupport::readFile(own), saved);
    // Put back so that the NULL case has to overwrite it itself and cannot pass on the result of
    // the empty name.
    testsupport::writeFile(own, "old");
    EXPECT_EQ(xmlShellSave(ctxt.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(testsupport::readFile(own), saved);
}

TEST_F(ShellCommand, SaveFailuresAndOtherKinds) {
    OwnedDoc doc = parse("<r/>");
    GenericText generic;
    {
        HandContext ctxt(doc.get(), nullptr);
        EXPECT_EQ(xmlShellSave(ctxt.get(), nullptr, nullptr, nullptr), -1) << "no name at all";
        std::string nowhere = file("no/such/folder.xml");
        EXPECT_EQ(xmlShellSave(ctxt.get(), nowhere.data(), nullptr, nullptr), -1);
        EXPECT_NE(generic.take().find("Failed to save to " + nowhere + "\n"), std::string::npos);
    }
    EXPECT_EQ(xmlShellSave(nullptr, nullptr, nullptr, nullptr), -1);
    {
        HandContext ctxt(nullptr);
        EXPECT_EQ(xmlShellSave(ctxt.get(), nullptr, nullptr, nullptr), -1);
    }
    // A document record of another kind is not saved.
    HandContext ctxt(doc.get());
    std::string target = file("frag.xml");
    // The type is changed on a living document to reach the branch for other kinds, and set back
    // right after the call, before the document is used again or freed.
    doc->type = XML_DOCUMENT_FRAG_NODE;
    EXPECT_EQ(xmlShellSave(ctxt.get(), target.data(), nullptr, nullptr), -1);
    doc->type = XML_DOCUMENT_NODE;
    // The whole text is compared, and since the take above emptied the channel, this also shows
    // that the calls with a NULL context and a NULL document printed nothing.
    EXPECT_EQ(generic.take(), "To save to subparts of a document use the 'write' command\n");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ShellCommand, SaveHtmlThroughTheHtmlWriter) {
    OwnedDoc html(htmlReadMemory("<p>x<br>", 8, nullptr, nullptr, 0));
    HandContext ctxt(html.get());
    std::string out = file("page.html");
    EXPECT_EQ(xmlShellSave(ctxt.get(), out.data(), nullptr, nullptr), 0);
    std::string text = testsupport::readFile(out);
    std::string expected = printed([&](FILE *f) { htmlDocDump(f, html.get()); });
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << text;
}

constexpr const char *kValidDoc =
    "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><a/></r>";
// Well-formed, so it parses, but b is not declared and stands where r requires an a.
constexpr const char *kInvalidDoc =
    "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><b/></r>";

TEST_F(ShellCommand, ValidateAgainstTheDocumentsOwnDtd) {
    GenericText generic;
    OwnedDoc valid = parse(kValidDoc);
    HandContext good(valid.get());
    // The result has three values: 1 for valid, 0 for invalid and -1 when the check could not be
    // made at all, here without a context or a document and in the next test with a DTD file that
    // does not exist.
    EXPECT_EQ(xmlShellValidate(good.get(), nullptr, nullptr, nullptr), 1);
    char empty[] = "";
    EXPECT_EQ(xmlShellValidate(good.get(), empty, nullptr, nullptr), 1);
    EXPECT_EQ(generic.take(), "");

    OwnedDoc invalid = parse(kInvalidDoc);
    HandContext bad(invalid.get());
    EXPECT_EQ(xmlShellValidate(bad.get(), nullptr, nullptr, nullptr), 0);
    // The reports reach the generic channel, without user data.
    EXPECT_NE(generic.take().find("b"), std::string::npos);

    EXPECT_EQ(xmlShellValidate(nullptr, nullptr, nullptr, nullptr), -1);
    HandContext none(nullptr);
    EXPECT_EQ(xmlShellValidate(none.get(), nullptr, nullptr, nullptr), -1);
}

TEST_F(ShellCommand, ValidateAgainstADtdElsewhere) {
    std::string dtd = write("r.dtd", "<!ELEMENT r (a)><!ELEMENT a EMPTY>");
    GenericText generic;
    OwnedDoc good = parse("<r><a/></r>");
    HandContext ctxt(good.get());
    EXPECT_EQ(xmlShellValidate(ctxt.get(), dtd.data(), nullptr, nullptr), 1);
    EXPECT_EQ(generic.take(), "");
    OwnedDoc bad = parse("<r><a/><a/></r>");
    HandContext badCtxt(bad.get());
    EXPECT_EQ(xmlShellValidate(badCtxt.get(), dtd.data(), nullptr, nullptr), 0);
    EXPECT_NE(generic.take(), "");
    std::string missing = file("missing.dtd");
    EXPECT_EQ(xmlShellValidate(ctxt.get(), missing.data(), nullptr, nullptr), -1);
    EXPECT_EQ(good->intSubset, nullptr) << "the DTD is not left on the document";
}

TEST_F(ShellCommand, DuShowsTheElementsOfTheSubtree) {
    OwnedDoc doc = parse(
        "<!DOCTYPE r [<!ENTITY e '<in/>'>]>"
        "<r xmlns:p='urn:p'><p:a>t<b/><!--c--><b><c/></b></p:a>&e;<d a='1'/></r>");
    HandContext ctxt(doc.get());
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    // Indentation is two spaces a level. The DTD stands at level 0 and the entity at 1, so its
    // content, the element in, gets level 2 and 4 spaces; r, a sibling of the DTD, starts again at
    // 0.
    struct Case {
        const char *what;
        xmlNodePtr node;
        const char *text;
    } cases[] = {
        // The DTD and the entity declaration print nothing, each a level
        // deeper, but the entity's parsed content is theirs.
        {"document", reinterpret_cast<xmlNodePtr>(doc.get()),
         "/\n    in\nr\n  p:a\n    b\n    b\n      c\n  d\n"},
        {"element: never its siblings", nth(r, 0), "p:a\n  b\n  b\n    c\n"},
        {"leaf", nth(r, 2), "d\n"},
        {"text", nth(nth(r, 0), 0), ""},
        {"entity reference: not entered", nth(r, 1), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlShellDu(ctxt.get(), nullptr, c.node, nullptr), 0);
        EXPECT_EQ(ctxt.take(), c.text);
    }
    // A NULL node is an error here, while list, base, dir and cat print NULL for it and return 0.
    EXPECT_EQ(xmlShellDu(ctxt.get(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(xmlShellDu(nullptr, nullptr, r, nullptr), -1);
}

TEST_F(ShellCommand, PwdWritesThePath) {
    OwnedDoc doc = parse("<r xmlns:p='urn:p'><b/><b a='1'/><b/></r>");
    HandContext ctxt(doc.get());
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    char path[500];
    EXPECT_EQ(xmlShellPwd(ctxt.get(), path, nth(r, 1), nullptr), 0);
    EXPECT_STREQ(path, "/r/b[2]");
    EXPECT_EQ(xmlShellPwd(ctxt.get(), path, reinterpret_cast<xmlNodePtr>(nth(r, 1)->properties),
                          nullptr),
              0);
    EXPECT_STREQ(path, "/r/b[2]/@a");
    // The path depends on the node alone, so the command works without a context.
    EXPECT_EQ(xmlShellPwd(nullptr, path, reinterpret_cast<xmlNodePtr>(doc.get()), nullptr), 0);
    EXPECT_STREQ(path, "/");
    EXPECT_EQ(xmlShellPwd(ctxt.get(), path, nullptr, nullptr), -1);
    EXPECT_EQ(xmlShellPwd(ctxt.get(), nullptr, r, nullptr), -1);
    Selection ns = select(ctxt, "/r/namespace::p");
    EXPECT_EQ(xmlShellPwd(ctxt.get(), path, ns.at(0), nullptr), -1) << "a namespace node has no path";
}

TEST_F(ShellCommand, PwdCutsLongPaths) {
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    std::string name(60, 'n');
    xmlNodePtr node = xmlNewDocNode(doc.get(), nullptr, X(name), nullptr);
    xmlDocSetRootElement(doc.get(), node);
    // Thirteen nested elements in all, each adding a slash and 60 letters: 13 * 61 = 793
    // characters, well over the buffer. No element has a sibling, so no position such as [2] is
    // added.
    for (int i = 0; i < 12; i++) node = xmlNewChild(node, nullptr, X(name), nullptr);
    HandContext ctxt(doc.get());
    char path[500];
    // Filled first, so that a missing NUL would not be hidden by a chance zero byte in the buffer.
    std::memset(path, 'x', sizeof path);
    ASSERT_EQ(xmlShellPwd(ctxt.get(), path, node, nullptr), 0);
    // 498 characters and the NUL make 499 bytes, one below the size of the buffer. The cut falls
    // in the middle of a name: eight steps take 8 * 61 = 488 characters, and 10 of the ninth
    // follow.
    EXPECT_EQ(std::strlen(path), 498u);
    xmlChar *full = xmlGetNodePath(node);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(full)).substr(0, 498), path);
    xmlFree(full);
}

}  // namespace
