// The XML writers: every node kind, both escapers, CDATA splitting, the
// formatting modes, the DTD and the document writer.
#include <string>
#include <vector>

#include "save/save_test_support.h"

namespace savetest {
namespace {

// A sink that takes everything it is offered.
struct FlakyFreeSink {
    // Collects the bytes of successive writes in order. It is complete once the save context has
    // been closed, since closing flushes what is still buffered.
    std::string data;
    // Matches the library's write callback; ctx is the sink pointer handed to xmlSaveToIO.
    // Returning len reports the whole block as consumed.
    static int write(void *ctx, const char *b, int len) {
        static_cast<FlakyFreeSink *>(ctx)->data.append(b, static_cast<size_t>(len));
        return len;
    }
};

using SaveXmlTest = SaveDocTest;

// One node of each kind under the root, written on its own through a
// context without encoding name.
TEST_F(SaveXmlTest, EveryNodeKindAlone) {
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas in the table can't capture and get the document
        // and root as arguments. Each node is built just before it is saved.
        xmlNodePtr (*make)(xmlDocPtr doc, xmlNodePtr root);
        const char *expected;
    };
    // A CDATA section can't contain "]]>", so the writer cuts between "]]" and ">". "a]]>b"
    // becomes one section with "a]]" and one with ">b"; "]]>]]>" needs three, holding "]]", ">]]"
    // and ">". In text, tab and newline stay as they are while a carriage return becomes a
    // reference, because a parser would otherwise turn it into a newline.
    const Case cases[] = {
        {"empty element", [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocNode(d, nullptr, X("a"), nullptr); },
         "<a/>"},
        {"element with text",
         [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocNode(d, nullptr, X("a"), X("x")); }, "<a>x</a>"},
        {"text escaped", [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocText(d, X("a<b&c>d\re\tf\ng")); },
         "a&lt;b&amp;c&gt;d&#xD;e\tf\ng"},
        {"non-ASCII text as references",
         [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocText(d, X("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")); },
         "&#xE9;&#x20AC;&#x1F600;"},
        {"unescaped text", [](xmlDocPtr d, xmlNodePtr) {
             xmlNodePtr t = xmlNewDocText(d, X("<raw/>&"));
             // The writer knows unescaped text by the address of this shared name, so a copy of
             // the same string wouldn't have the effect.
             t->name = xmlStringTextNoenc;
             return t;
         }, "<raw/>&"},
        {"CDATA", [](xmlDocPtr d, xmlNodePtr) { return xmlNewCDataBlock(d, X("<&>"), 3); }, "<![CDATA[<&>]]>"},
        {"CDATA split at ]]>", [](xmlDocPtr d, xmlNodePtr) { return xmlNewCDataBlock(d, X("a]]>b"), 5); },
         "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"CDATA of two ]]>",
         [](xmlDocPtr d, xmlNodePtr) { return xmlNewCDataBlock(d, X("]]>]]>"), 6); },
         "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"empty CDATA", [](xmlDocPtr d, xmlNodePtr) { return xmlNewCDataBlock(d, X(""), 0); },
         "<![CDATA[]]>"},
        {"entity reference", [](xmlDocPtr d, xmlNodePtr) { return xmlNewReference(d, X("ent")); }, "&ent;"},
        {"character reference", [](xmlDocPtr d, xmlNodePtr) { return xmlNewCharRef(d, X("&#233;")); },
         "&#233;"},
        {"PI with content", [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocPI(d, X("pi"), X("data ?")); },
         "<?pi data ?" "?>"},
        {"PI without content", [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocPI(d, X("pi"), nullptr); },
         "<?pi?>"},
        {"comment", [](xmlDocPtr d, xmlNodePtr) { return xmlNewDocComment(d, X(" c ")); }, "<!-- c -->"},
        {"comment without content as root writes nothing", [](xmlDocPtr d, xmlNodePtr) {
             xmlNodePtr c = xmlNewDocComment(d, X("x"));
             // Leaves a comment node whose content is null, which is a different state from an
             // empty string.
             xmlNodeSetContent(c, nullptr);
             return c;
         }, ""},
        {"fragment writes its children", [](xmlDocPtr d, xmlNodePtr) {
             xmlNodePtr f = xmlNewDocFragment(d);
             xmlAddChild(f, xmlNewDocNode(d, nullptr, X("a"), nullptr));
             xmlAddChild(f, xmlNewDocText(d, X("t")));
             return f;
         }, "<a/>t"},
        {"prefixed element with declarations", [](xmlDocPtr d, xmlNodePtr) {
             xmlNodePtr e = xmlNewDocNode(d, nullptr, X("e"), nullptr);
             xmlNsPtr p = xmlNewNs(e, X("urn:p"), X("p"));
             xmlNewNs(e, X("urn:d"), nullptr);
             // Declaring a namespace on an element doesn't put the element in it. Without this
             // call the tag would be written as "e" with no prefix.
             xmlSetNs(e, p);
             xmlNewNsProp(e, p, X("a"), X("1"));
             return e;
         }, "<p:e xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:a=\"1\"/>"},
        {"the xml prefix is never declared", [](xmlDocPtr d, xmlNodePtr) {
             xmlNodePtr e = xmlNewDocNode(d, nullptr, X("e"), nullptr);
             xmlNewNs(e, XML_XML_NAMESPACE, X("xml"));
             return e;
         }, "<e/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlNodePtr n = c.make(doc, root);
        // Root has no children at this point, which matters for text nodes: xmlAddChild may merge
        // one into a preceding text sibling and free it, leaving n dangling. The unlink at the end
        // of each round keeps root empty.
        xmlAddChild(root, n);
        EXPECT_EQ(saveTree(n), c.expected);
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }
}

// Attribute values: the attribute escaper, entity references among the
// children, and non-ASCII by the document's declared encoding.
TEST_F(SaveXmlTest, AttributeValues) {
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
    xmlAddChild(root, e);
    // One of each special character, with letters between them to keep the result readable. The
    // apostrophe stays because values are written in double quotes. The carriage return comes out
    // as "&#13;", where the text escaper of a context without encoding name writes "&#xD;".
    xmlNewProp(e, X("q"), X("a\"b'c\td\ne\rf<g>h&i"));
    // Created without a value so that its children can be added by hand. xmlNewProp stores a
    // string as plain text, so "x&ent;" passed here would come out as "x&amp;ent;".
    xmlAttrPtr withRef = xmlNewProp(e, X("r"), nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(withRef), xmlNewDocText(doc, X("x")));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(withRef), xmlNewReference(doc, X("ent")));
    xmlNewProp(e, X("u"), X("\xC3\xA9z"));
    xmlNewProp(e, X("empty"), X(""));
    EXPECT_EQ(saveTree(e), "<e q=\"a&quot;b'c&#9;d&#10;e&#13;f&lt;g&gt;h&amp;i\" r=\"x&ent;\" "
                           "u=\"&#xE9;z\" empty=\"\"/>");
    // With a declared encoding the bytes go to the encoder as they are.
    doc->encoding = xmlStrdup(X("UTF-8"));
    EXPECT_EQ(saveTree(e), "<e q=\"a&quot;b'c&#9;d&#10;e&#13;f&lt;g&gt;h&amp;i\" r=\"x&ent;\" "
                           "u=\"\xC3\xA9z\" empty=\"\"/>");
}

// The context's encoding name decides the text escaping: the default
// escaper writes references, the output buffer's copies non-ASCII and
// writes the carriage return in decimal.
TEST_F(SaveXmlTest, TextEscapingFollowsTheContext) {
    xmlNodePtr t = xmlNewDocText(doc, X("<\r&>\xC3\xA9"));
    xmlAddChild(root, t);
    EXPECT_EQ(saveTree(t), "&lt;&#xD;&amp;&gt;&#xE9;");
    EXPECT_EQ(saveTree(t, 0, "UTF-8"), "&lt;&#13;&amp;&gt;\xC3\xA9");
}

TEST_F(SaveXmlTest, EscapeHookCanBeReplaced) {
    xmlNodePtr t = xmlNewDocText(doc, X("abc"));
    xmlAddChild(root, t);
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, nullptr, 0);
    ASSERT_NE(ctxt, nullptr);
    // The escaper contract: on entry the two lengths give the available input and the room for
    // output, on return the bytes consumed and produced. Here they are equal, as one byte yields
    // one byte, and 0 means success.
    auto upper = [](unsigned char *out, int *outlen, const unsigned char *in, int *inlen) -> int {
        int n = *inlen < *outlen ? *inlen : *outlen;
        // Right for a to z alone, which is all that the test feeds it: 'b' is 98, less 97 plus 65
        // gives 66, 'B'.
        for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] - 'a' + 'A');
        *outlen = *inlen = n;
        return 0;
    };
    EXPECT_EQ(xmlSaveSetEscape(ctxt, upper), 0);
    // Checked by its return value alone, since a text node has no attributes to send through it.
    EXPECT_EQ(xmlSaveSetAttrEscape(ctxt, upper), 0);
    EXPECT_EQ(xmlSaveTree(ctxt, t), 0);
    // Closing flushes the pending output into buf and frees the context. The buffer stays with the
    // test, so it is read after this call and freed separately.
    EXPECT_GE(xmlSaveClose(ctxt), 0);
    EXPECT_EQ(S(xmlBufferContent(buf)), "ABC");
    xmlBufferFree(buf);
    EXPECT_EQ(xmlSaveSetEscape(nullptr, upper), -1);
    EXPECT_EQ(xmlSaveSetAttrEscape(nullptr, upper), -1);
}

// No-empty-tags by option and by the thread's default.
TEST_F(SaveXmlTest, NoEmptyTags) {
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlAddChild(root, e);
    xmlNsPtr p = xmlNewNs(e, X("urn:p"), X("p"));
    xmlSetNs(e, p);
    EXPECT_EQ(saveTree(e), "<p:a xmlns:p=\"urn:p\"/>");
    EXPECT_EQ(saveTree(e, XML_SAVE_NO_EMPTY), "<p:a xmlns:p=\"urn:p\"></p:a>");
    // Set after the checks that rely on the default, because it stays in force for the saves that
    // follow. It reaches nodeDump too, which is given no options here.
    xmlSaveNoEmptyTags = 1;
    EXPECT_EQ(saveTree(e), "<p:a xmlns:p=\"urn:p\"></p:a>");
    EXPECT_EQ(nodeDump(doc, e), "<p:a xmlns:p=\"urn:p\"></p:a>");
}

// Builds <r><a><b/><c>t<d/></c></a><!--x--><?p q?></r>.
xmlNodePtr buildMixed(xmlDocPtr doc, xmlNodePtr root) {
    xmlNodePtr a = xmlNewChild(root, nullptr, X("a"), nullptr);
    xmlNewChild(a, nullptr, X("b"), nullptr);
    // Text followed by an element makes c mixed content, the case in which indented output must
    // add no whitespace.
    xmlNodePtr c = xmlNewChild(a, nullptr, X("c"), X("t"));
    xmlNewChild(c, nullptr, X("d"), nullptr);
    xmlAddChild(root, xmlNewDocComment(doc, X("x")));
    xmlAddChild(root, xmlNewDocPI(doc, X("p"), X("q")));
    // Returns the inner element so that a caller can save it apart from the root.
    return a;
}

TEST_F(SaveXmlTest, FormattingModes) {
    buildMixed(doc, root);
    struct Case {
        const char *what;
        int options;
        const char *indent;
        // With 0 the formatted output keeps its line breaks and loses the indentation in front of
        // them.
        int indentOutput;
        const char *expected;
    };
    // With breaks inside tags, the newline and indentation go before the closing bracket, as in
    // "<r", newline, two spaces, "><a". A parser then finds no whitespace between the elements, so
    // the content is unchanged, whereas XML_SAVE_FORMAT puts whitespace between the tags.
    const Case cases[] = {
        {"plain", 0, "  ", 1, "<r><a><b/><c>t<d/></c></a><!--x--><?p q?></r>"},
        {"indented; no formatting inside mixed content", XML_SAVE_FORMAT, "  ", 1,
         "<r>\n  <a>\n    <b/>\n    <c>t<d/></c>\n  </a>\n  <!--x-->\n  <?p q?>\n</r>"},
        {"indent unit of a tab", XML_SAVE_FORMAT, "\t", 1,
         "<r>\n\t<a>\n\t\t<b/>\n\t\t<c>t<d/></c>\n\t</a>\n\t<!--x-->\n\t<?p q?>\n</r>"},
        {"line breaks without indentation", XML_SAVE_FORMAT, "  ", 0,
         "<r>\n<a>\n<b/>\n<c>t<d/></c>\n</a>\n<!--x-->\n<?p q?>\n</r>"},
        {"breaks inside tags", XML_SAVE_WSNONSIG, "  ", 1,
         "<r\n  ><a\n    ><b\n    /><c\n      >t<d\n      /></c\n    ></a\n  ><!--x--><?p\n  q?></r\n>"},
        {"format wins over breaks inside tags", XML_SAVE_FORMAT | XML_SAVE_WSNONSIG, "  ", 1,
         "<r>\n  <a>\n    <b/>\n    <c>t<d/></c>\n  </a>\n  <!--x-->\n  <?p q?>\n</r>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are globals that outlast a save, so each round sets both and takes nothing
        // over from the case before.
        xmlTreeIndentString = c.indent;
        xmlIndentTreeOutput = c.indentOutput;
        EXPECT_EQ(saveTree(root, c.options), c.expected);
    }
}

TEST_F(SaveXmlTest, BreaksInsideTagsPutAttributesOnTheirOwnLines) {
    xmlTreeIndentString = "  ";
    xmlNodePtr e = xmlNewChild(root, nullptr, X("e"), nullptr);
    xmlNewNs(e, X("urn:x"), X("x"));
    xmlNewProp(e, X("a"), X("1"));
    // Depth counts from the saved node, not from the document root, so e is at level 0.
    // Declarations and attributes go two units deeper, four spaces here, and the closing "/>"
    // returns to the element's own level.
    EXPECT_EQ(saveTree(e, XML_SAVE_WSNONSIG), "<e\n    xmlns:x=\"urn:x\"\n    a=\"1\"\n/>");
    // With an end tag, the bracket of the start tag sits one unit in, where content would begin,
    // and the bracket of the end tag is back at level 0.
    EXPECT_EQ(saveTree(e, XML_SAVE_WSNONSIG | XML_SAVE_NO_EMPTY),
              "<e\n    xmlns:x=\"urn:x\"\n    a=\"1\"\n  ></e\n>");
}

// Indentation stops growing once the indent buffer (60 bytes) is used up.
TEST_F(SaveXmlTest, DeepIndentationIsCappedAtSixtyBytes) {
    xmlTreeIndentString = "  ";
    xmlNodePtr cur = root;
    // Builds a chain of 40 elements below the root. At two spaces a level the innermost would need
    // 80 spaces, well past the cap.
    for (int i = 0; i < 40; ++i) cur = xmlNewChild(cur, nullptr, X("n"), nullptr);
    std::string out = saveTree(root, XML_SAVE_FORMAT);
    // Level 29 takes 29 units, 58 spaces. The newline in the pattern makes the count exact, as a
    // longer run wouldn't match.
    EXPECT_NE(out.find("\n" + std::string(58, ' ') + "<n>\n"), std::string::npos);
    // The buffer holds 30 units, so levels 30 to 40 share 60 spaces. "<n/>" is the childless
    // innermost element, at level 40.
    EXPECT_NE(out.find("\n" + std::string(60, ' ') + "<n/>\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(61, ' ')), std::string::npos);
    // A unit longer than the buffer indents nothing.
    std::string longUnit(61, '-');
    // The global keeps just the pointer, so longUnit has to outlive the save. No name or text in
    // this tree contains a dash, so a single one in the output would come from the indentation.
    xmlTreeIndentString = longUnit.c_str();
    EXPECT_EQ(saveTree(root, XML_SAVE_FORMAT).find('-'), std::string::npos);
}

TEST_F(SaveXmlTest, IndentedOutputAtAGivenLevel) {
    xmlTreeIndentString = "  ";
    xmlNodePtr a = buildMixed(doc, root);
    // At level 1 the children are indented by two units and the end tag by one. The start tag gets
    // no indentation, as placing it is left to the caller.
    EXPECT_EQ(nodeDump(doc, a, 1, 1), "<a>\n    <b/>\n    <c>t<d/></c>\n  </a>");
}

TEST_F(SaveXmlTest, DocumentDeclaration) {
    struct Case {
        const char *what;
        const char *version;
        const char *encoding;
        // 1 writes "yes" and 0 writes "no"; the table's -1 and 7 leave the attribute out.
        int standalone;
        int options;
        const char *expected;
    };
    const Case cases[] = {
        {"defaults", "1.0", nullptr, -1, 0, "<?xml version=\"1.0\"?>\n<r/>\n"},
        {"no version", nullptr, nullptr, -1, 0, "<?xml version=\"1.0\"?>\n<r/>\n"},
        {"standalone yes", "1.0", nullptr, 1, 0, "<?xml version=\"1.0\" standalone=\"yes\"?>\n<r/>\n"},
        {"standalone no", "1.0", nullptr, 0, 0, "<?xml version=\"1.0\" standalone=\"no\"?>\n<r/>\n"},
        {"other standalone values", "1.0", nullptr, 7, 0, "<?xml version=\"1.0\"?>\n<r/>\n"},
        {"declared encoding", "1.1", "UTF-8", -1, 0,
         "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n<r/>\n"},
        {"no declaration", "1.0", "UTF-8", 1, XML_SAVE_NO_DECL, "<r/>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlDocPtr d = xmlNewDoc(X("1.0"));
        // xmlNewDoc puts in "1.0" when it is given no version, so a document with a null version
        // can be had only by clearing the field afterwards. The old string is freed first, since
        // the document owned it.
        xmlFree(const_cast<xmlChar *>(d->version));
        // Has to be a heap copy, as xmlFreeDoc frees it. The same holds for the encoding below.
        d->version = c.version != nullptr ? xmlStrdup(X(c.version)) : nullptr;
        if (c.encoding != nullptr) d->encoding = xmlStrdup(X(c.encoding));
        d->standalone = c.standalone;
        xmlDocSetRootElement(d, xmlNewDocNode(d, nullptr, X("r"), nullptr));
        EXPECT_EQ(saveDoc(d, c.options), c.expected);
        xmlFreeDoc(d);
    }
}

TEST_F(SaveXmlTest, DocumentChildrenAndTheirLines) {
    xmlAddPrevSibling(root, xmlNewDocComment(doc, X("c")));
    // Also inserted directly before the root, so it lands after the comment, and the expected
    // order is comment, PI, root.
    xmlAddPrevSibling(root, xmlNewDocPI(doc, X("pi"), nullptr));
    xmlNewChild(root, nullptr, X("a"), nullptr);
    EXPECT_EQ(saveDoc(doc), "<?xml version=\"1.0\"?>\n<!--c-->\n<?pi?>\n<r><a/></r>\n");
    xmlTreeIndentString = "  ";
    // Nodes at document level stand on lines of their own in both modes. The option shows just
    // inside the root, where "a" moves to its own indented line.
    EXPECT_EQ(saveDoc(doc, XML_SAVE_FORMAT), "<?xml version=\"1.0\"?>\n<!--c-->\n<?pi?>\n<r>\n  <a/>\n</r>\n");
    // A document inside the walk is written by the document writer.
    EXPECT_EQ(saveTree(reinterpret_cast<xmlNodePtr>(doc)),
              "<?xml version=\"1.0\"?>\n<!--c-->\n<?pi?>\n<r><a/></r>\n");
}

TEST_F(SaveXmlTest, DoctypeForms) {
    struct Case {
        const char *what;
        const char *publicId;
        const char *systemId;
        const char *expected;
    };
    // XML requires a system literal after a public identifier, so a missing one is written as an
    // empty pair of quotes. An identifier containing a double quote is put in single quotes
    // instead.
    const Case cases[] = {
        {"name only", nullptr, nullptr, "<!DOCTYPE r>"},
        {"system", nullptr, "r.dtd", "<!DOCTYPE r SYSTEM \"r.dtd\">"},
        {"public", "-//X//EN", "r.dtd", "<!DOCTYPE r PUBLIC \"-//X//EN\" \"r.dtd\">"},
        {"public without system", "-//X//EN", nullptr, "<!DOCTYPE r PUBLIC \"-//X//EN\" \"\">"},
        {"system with a double quote", nullptr, "a\"b", "<!DOCTYPE r SYSTEM 'a\"b'>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case, because a document can have one internal subset and
        // xmlCreateIntSubset fails if there is one already.
        xmlDocPtr d = xmlNewDoc(X("1.0"));
        xmlDtdPtr dtd = xmlCreateIntSubset(d, X("r"), X(c.publicId), X(c.systemId));
        EXPECT_EQ(saveTree(reinterpret_cast<xmlNodePtr>(dtd)), c.expected);
        xmlFreeDoc(d);
    }
}

TEST_F(SaveXmlTest, InternalSubsetWithDeclarations) {
    // Comes before the declarations because xmlAddDocEntity stores its entity in the document's
    // internal subset and fails without one.
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlAddElementDecl(nullptr, dtd, X("r"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlAddAttributeDecl(nullptr, dtd, X("r"), X("a"), nullptr, XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED,
                        nullptr, nullptr);
    xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
    // Added after the element, attribute and entity but written ahead of them: notations are kept
    // in a table apart from the subset's child list, and that table goes out first. The others
    // follow in the order they were added.
    xmlAddNotationDecl(nullptr, dtd, X("n"), nullptr, X("n.bin"));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(dtd), xmlNewDocComment(doc, X("in subset")));
    xmlTreeIndentString = "  ";
    // The subset is written unformatted even in indented output.
    std::string out = saveDoc(doc, XML_SAVE_FORMAT);
    EXPECT_EQ(out, "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n"
                   "<!NOTATION n SYSTEM \"n.bin\" >\n"
                   "<!ELEMENT r EMPTY>\n"
                   "<!ATTLIST r a CDATA #IMPLIED>\n"
                   "<!ENTITY e \"v\">\n"
                   "<!--in subset-->]>\n<r/>\n");
}

TEST_F(SaveXmlTest, SubsetWithOnlyACommentKeepsIt) {
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(dtd), xmlNewDocComment(doc, X("c")));
    // A comment is enough to bring out the brackets; with no content the declaration would end
    // right after the name, as in DoctypeForms. No newline follows the comment, so "]>" comes
    // straight after it.
    EXPECT_EQ(saveTree(reinterpret_cast<xmlNodePtr>(dtd)), "<!DOCTYPE r [\n<!--c-->]>");
}

TEST_F(SaveXmlTest, NamespaceListDump) {
    xmlNodePtr e = xmlNewChild(root, nullptr, X("e"), nullptr);
    xmlNewNs(e, X("urn:a"), X("a"));
    // The double quotes in this URI make the writer put the value in single quotes.
    xmlNewNs(e, X("urn:\"q\""), nullptr);
    xmlNewNs(e, XML_XML_NAMESPACE, X("xml"));
    // No encoder and no write callback, so the output stays in memory and can be read back from
    // the buffer.
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    xmlNsListDumpOutput(out, e->nsDef);
    xmlOutputBufferFlush(out);
    // Read before the close, which frees the buffer and its content. Each declaration starts with
    // a space, ready to follow an element name, and the xml prefix is left out.
    EXPECT_EQ(S(xmlOutputBufferGetContent(out)), " xmlns:a=\"urn:a\" xmlns='urn:\"q\"'");
    xmlOutputBufferClose(out);
}

TEST_F(SaveXmlTest, AttributeSerializersOverBothBuffers) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlAttrSerializeTxtContent(buffer, nullptr, nullptr, X("<\"\xC3\xA9"));
    // A null string adds nothing, and the text from the call before is kept.
    xmlAttrSerializeTxtContent(buffer, nullptr, nullptr, nullptr);
    EXPECT_EQ(S(xmlBufferContent(buffer)), "&lt;&quot;&#xE9;");
    xmlBufferFree(buffer);
    xmlBufPtr buf = xmlBufCreate();
    // The same escaping over the library's other buffer type, this time with a document that
    // declares no encoding.
    xmlBufAttrSerializeTxtContent(buf, doc, nullptr, X("a&b"));
    EXPECT_EQ(S(xmlBufContent(buf)), "a&amp;b");
    xmlBufFree(buf);
    xmlAttrSerializeTxtContent(nullptr, nullptr, nullptr, X("x"));  // nothing to write into
}

// Bad UTF-8 in an attribute value: reported, each bad byte kept visible as
// a reference of its own, the rest written.
TEST_F(SaveXmlTest, BadBytesInAttributeValues) {
    struct Case {
        const char *what;
        const char *value;
        const char *expected;
        // The expected error code; 0 means that nothing may be reported.
        int code;
    };
    // The surrogate case shows that a bad sequence isn't handled as one character: ED A0 80 gives
    // three references, one for each byte. The last case ends in a lead byte with nothing after
    // it, which is copied unchanged and not reported.
    const Case cases[] = {
        {"lone continuation byte", "a\x80z", "a&#x80;z", XML_SAVE_NOT_UTF8},
        {"lead byte without continuation", "a\xC3z", "a&#xC3;z", XML_SAVE_CHAR_INVALID},
        {"byte that leads nothing", "a\xF8z", "a&#xF8;z", XML_SAVE_CHAR_INVALID},
        {"encoded surrogate", "a\xED\xA0\x80z", "a&#xED;&#xA0;&#x80;z", XML_SAVE_CHAR_INVALID},
        {"last byte is copied", "a\xC3", "a\xC3", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round, so an error from an earlier case can't satisfy a later one.
        testsupport::ErrorCapture errors;
        xmlBufPtr buf = xmlBufCreate();
        xmlBufAttrSerializeTxtContent(buf, nullptr, nullptr, X(c.value));
        EXPECT_EQ(S(xmlBufContent(buf)), c.expected);
        xmlBufFree(buf);
        if (c.code != 0) {
            // Has to hold before the result of find() is dereferenced below. A failure leaves the
            // function at once, which is why buf has been freed by now.
            ASSERT_TRUE(errors.has(XML_FROM_OUTPUT, c.code));
            EXPECT_EQ(errors.find(XML_FROM_OUTPUT, c.code)->message,
                      c.code == XML_SAVE_NOT_UTF8 ? "string is not in UTF-8\n" : "invalid character value\n");
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST_F(SaveXmlTest, AttributeAndNamespaceRecordsAlone) {
    xmlNsPtr ns = xmlNewNs(root, X("urn:p"), X("p"));
    xmlAttrPtr a = xmlNewNsProp(root, ns, X("a"), X("1<"));
    // An attribute record keeps the leading space that separates it from what stands before it in
    // a tag. So does the namespace record below.
    EXPECT_EQ(saveTree(reinterpret_cast<xmlNodePtr>(a)), " p:a=\"1&lt;\"");
    // The cast works because the writer looks at the type field first, and xmlNs has it in the
    // same position as xmlNode.
    EXPECT_EQ(saveTree(reinterpret_cast<xmlNodePtr>(ns)), " xmlns:p=\"urn:p\"");
}

// Long texts cross the escapers' output areas many times: nothing may be
// lost or doubled at the seams.
TEST_F(SaveXmlTest, LongTextsAcrossBufferSeams) {
    // Four strings grown in step: the input and its form under each of three escapers. They differ
    // in the carriage return, "&#xD;" or "&#13;", and in whether non-ASCII becomes a reference or
    // is copied.
    std::string text(20000, 'p'), escaped(20000, 'p'), attrEscaped(20000, 'p'), copied(20000, 'p');
    for (int i = 0; i < 5000; ++i) {
        // Each round adds 10 bytes of input, so the text ends at 70000 bytes. The escaped form
        // adds 30 a round and reaches 170000.
        text += "\xC3\xA9&<\r\xF0\x9F\x98\x80x";
        escaped += "&#xE9;&amp;&lt;&#xD;&#x1F600;x";
        attrEscaped += "&#xE9;&amp;&lt;&#13;&#x1F600;x";
        copied += "\xC3\xA9&amp;&lt;&#13;\xF0\x9F\x98\x80x";
    }
    xmlNodePtr t = xmlNewDocText(doc, X(text));
    xmlAddChild(root, t);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both strings in full.
    EXPECT_TRUE(saveTree(t) == escaped);
    xmlAttrPtr a = xmlNewProp(root, X("a"), X(text));
    EXPECT_TRUE(saveTree(reinterpret_cast<xmlNodePtr>(a)) == " a=\"" + attrEscaped + "\"");
    // Through a sink that writes as it goes, with a converting encoder.
    FlakyFreeSink sink;
    // Naming an encoding selects the escaper that copies non-ASCII, so the decoded result is
    // compared with "copied". The null is the close callback: the sink is a local and needs no
    // closing.
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(FlakyFreeSink::write, nullptr, &sink, "UTF-16LE", 0);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlSaveTree(ctxt, t), 0);
    // Must come before sink.data is read, since the last part of the output may reach the sink
    // only on closing.
    EXPECT_GE(xmlSaveClose(ctxt), 0);
    EXPECT_TRUE(decode(sink.data, "UTF-16LE") == copied);
}

// A subtree whose links disagree with the walk (its parent link points
// elsewhere) is still written whole.
TEST_F(SaveXmlTest, ChildWithForeignParentLink) {
    xmlNodePtr a = xmlNewChild(root, nullptr, X("a"), nullptr);
    xmlNodePtr b = xmlNewChild(a, nullptr, X("b"), nullptr);
    xmlNewChild(b, nullptr, X("c"), nullptr);
    xmlNewChild(a, nullptr, X("d"), nullptr);
    // b stays in a's child list while its parent link names root. After c the walk has to return
    // to a, where it came from; following the link would climb to root and miss d and the end tag
    // of a.
    b->parent = root;
    EXPECT_EQ(saveTree(a), "<a><b><c/></b><d/></a>");
    // Puts the link right again, so that later work on the tree, such as freeing the document,
    // finds it consistent.
    b->parent = a;
}

}  // namespace
}  // namespace savetest
