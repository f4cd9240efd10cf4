// The debug dumps: the string form, every node kind, namespaces, document
// headers, DTDs with their declarations, entities, indentation and the
// handling of a NULL output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/debug_test_support.h"

namespace {

using namespace debugtest;

// Runs the library's debug dumps on small documents and compares what they print with literal
// text, so one changed space in a dump shows up as a failure. A document comes from parse or from
// tree calls and is held by an OwnedDoc, while the node pointers taken from it are borrowed and
// good only as long as it lives. The dump writes through printed, which hands it a memory stream
// and returns the collected string. The last test leaves printed aside, passes NULL as the output
// and captures standard output instead.
class DebugDump : public testsupport::MemoryChecked {};

// Tabs, carriage returns and newlines come out as spaces, bytes of 0x80 and above as # with two
// hex digits, and other bytes as they are, 0x7F and 0x01 included. Bytes are treated one by one,
// so the two-byte é prints as #C3#A9 and a lone C3 needs no partner.
TEST_F(DebugDump, StringForm) {
    // The cut falls after 40 bytes: these 45 end as 40 and three dots, while the case of exactly
    // 40 digits is printed whole. The string is declared ahead of the table because the table
    // keeps its c_str pointer.
    const std::string longText(45, 'x');
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"abc", "abc"},
        {"a\tb", "a b"},
        {" \n\r\t", "    "},
        {"\xC3", "#C3"},
        {"\xC3\xA9t\x7F\x01", "#C3#A9t\x7F\x01"},
        {longText.c_str(), std::string(40, 'x') + "..."},
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, printed([&](FILE *f) { xmlDebugDumpString(f, X(c.in)); }));
    }
    EXPECT_EQ("(NULL)", printed([](FILE *f) { xmlDebugDumpString(f, nullptr); }));
}

// Whole documents as parsed, byte for byte.
TEST_F(DebugDump, Documents) {
    // The missing declaration prints standalone=true just as yes does; standalone="no" drops the
    // line. The 40-byte cut counts source bytes, not printed characters: in the last case é takes
    // 2 bytes but prints as 6 characters, and the 38 bytes after it reach up to "for".
    struct Case {
        const char *name;
        const char *xml;
        const char *dump;
    } cases[] = {
        {"text, standalone not declared", "<a>hi</a>",
         "DOCUMENT\nversion=1.0\nstandalone=true\n"
         "  ELEMENT a\n    TEXT interned\n      content=hi\n"},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>",
         "DOCUMENT\nversion=1.0\nencoding=UTF-8\nstandalone=true\n  ELEMENT a\n"},
        {"standalone no", "<?xml version=\"1.0\" standalone=\"no\"?><a/>",
         "DOCUMENT\nversion=1.0\n  ELEMENT a\n"},
        {"every kind in content",
         "<!DOCTYPE r [<!ENTITY e \"v\">]><?top t?><!--top--><r><![CDATA[c d]]>&e;"
         "<?pi data?><!--x--><?empty?></r>",
         "DOCUMENT\nversion=1.0\nstandalone=true\n"
         "  DTD(r)\n"
         "    ENTITYDECL(e), internal\n"
         "     content=v\n"
         // The content as parsed for the reference hangs under the declaration.
         "      TEXT interned\n        content=v\n"
         "  PI top\n    content=t\n"
         "  COMMENT\n    content=top\n"
         "  ELEMENT r\n"
         "    CDATA_SECTION\n      content=c d\n"
         "    ENTITY_REF(e)\n      INTERNAL_GENERAL_ENTITY e\n      content=v\n"
         "    PI pi\n      content=data\n"
         "    COMMENT\n      content=x\n"
         "    PI empty\n"},
        {"references to external entities",
         "<!DOCTYPE r [<!ENTITY x PUBLIC \"-//x\" \"x.xml\"><!ENTITY y SYSTEM \"y.xml\">]>"
         "<r>&x;&y;</r>",
         "DOCUMENT\nversion=1.0\nstandalone=true\n"
         "  DTD(r)\n"
         "    ENTITYDECL(x), external parsed\n"
         "     ExternalID=-//x\n     SystemID=x.xml\n     URI=x.xml\n"
         "    ENTITYDECL(y), external parsed\n"
         "     SystemID=y.xml\n     URI=y.xml\n"
         "  ELEMENT r\n"
         "    ENTITY_REF(x)\n      EXTERNAL_GENERAL_PARSED_ENTITY x\n"
         "      ExternalID=-//x\n      SystemID=x.xml\n      URI=x.xml\n"
         "    ENTITY_REF(y)\n      EXTERNAL_GENERAL_PARSED_ENTITY y\n"
         "      SystemID=y.xml\n      URI=y.xml\n"},
        {"namespaces",
         "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:e p:x=\"1\" y=\"2\"/><e/></r>",
         "DOCUMENT\nversion=1.0\nstandalone=true\n"
         "  ELEMENT r\n"
         "    default namespace href=urn:d\n"
         "    namespace p href=urn:p\n"
         "    ELEMENT p:e\n"
         "      ATTRIBUTE x\n        TEXT interned\n          content=1\n"
         "      ATTRIBUTE y\n        TEXT interned\n          content=2\n"
         "    ELEMENT e\n"},
        {"the document's own namespace", "<a xml:lang=\"en\"/>",
         "DOCUMENT\nversion=1.0\nstandalone=true\n"
         "namespace xml href=http://www.w3.org/XML/1998/namespace\n"
         "  ELEMENT a\n    ATTRIBUTE lang\n      TEXT\n        content=en\n"},
        {"long and non-ASCII text",
         "<a>\xC3\xA9 and then a text that runs on past forty bytes</a>",
         "DOCUMENT\nversion=1.0\nstandalone=true\n"
         "  ELEMENT a\n    TEXT interned\n"
         "      content=#C3#A9 and then a text that runs on past for...\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnedDoc doc = parse(c.xml);
        ASSERT_TRUE(doc);
        EXPECT_EQ(c.dump, printed([&](FILE *f) { xmlDebugDumpDocument(f, doc.get()); }));
        // The checker returns the number of problems it found, so 0 says that the links of the
        // parsed tree are consistent. Its reports, if there are some, go to standard output.
        EXPECT_EQ(0, xmlDebugCheckDocument(stdout, doc.get()));
    }
}

TEST_F(DebugDump, DocumentHeadAndHtml) {
    OwnedDoc doc = parse("<a>hi</a>");
    doc->name = nullptr;
    EXPECT_EQ("DOCUMENT\nversion=1.0\nstandalone=true\n",
              printed([&](FILE *f) { xmlDebugDumpDocumentHead(f, doc.get()); }));
    OwnedDoc html(htmlNewDocNoDtD(nullptr, nullptr));
    ASSERT_TRUE(html);
    html->standalone = 0;
    EXPECT_EQ("HTML DOCUMENT\n", printed([&](FILE *f) { xmlDebugDumpDocument(f, html.get()); }));
    // The two entry points differ on a NULL document: the full dump prints a message, the head
    // dump prints nothing.
    EXPECT_EQ("DOCUMENT == NULL !\n", printed([](FILE *f) { xmlDebugDumpDocument(f, nullptr); }));
    EXPECT_EQ("", printed([](FILE *f) { xmlDebugDumpDocumentHead(f, nullptr); }));
}

// How a text node's content is stored shows only with the text-type option
// of the document and DTD dumps.
TEST_F(DebugDump, TextTypeSuffixes) {
    // Parsed texts belong to the document's dictionary (short ones interned,
    // the others in its text pools); one made through the tree interface
    // owns its content.
    OwnedDoc doc = parse("<a>hi<b/><c/></a>");
    ASSERT_TRUE(doc);
    xmlAddChild(root(doc)->children->next,
                xmlNewDocText(doc.get(), X("a text too long to be interned")));
    // Compact content lives in the node record itself.
    xmlNodePtr c = root(doc)->last;
    xmlNodePtr compact = xmlNewDocText(doc.get(), nullptr);
    // Content that points at the node's own properties field is what makes a text compact; a text
    // has no attributes, so the field is free to hold characters.
    auto *inside = reinterpret_cast<xmlChar *>(&compact->properties);
    // Five bytes are the four letters and the closing NUL; they fit into the eight bytes a pointer
    // has on a 64-bit platform.
    std::memcpy(inside, "tiny", 5);
    compact->content = inside;
    xmlAddChild(c, compact);
    const std::string expected =
        "DOCUMENT\nversion=1.0\nstandalone=true\n"
        "  ELEMENT a\n"
        "    TEXT interned\n      content=hi\n"
        "    ELEMENT b\n      TEXT\n        content=a text too long to be interned\n"
        "    ELEMENT c\n      TEXT compact\n        content=tiny\n";
    EXPECT_EQ(expected, printed([&](FILE *f) { xmlDebugDumpDocument(f, doc.get()); }));
    EXPECT_EQ("ELEMENT a\n  TEXT\n    content=hi\n"
              "  ELEMENT b\n    TEXT\n      content=a text too long to be interned\n"
              "  ELEMENT c\n    TEXT\n      content=tiny\n",
              printed([&](FILE *f) { xmlDebugDumpNode(f, root(doc), 0); }));
    // The compact content must not be freed as a block of its own.
    compact->content = nullptr;
    // Starting from NULL, the call has no old string to release and gives the node an allocated
    // copy that can be freed together with the tree.
    xmlNodeSetContent(compact, X("x"));
    xmlNodePtr noenc = xmlNewDocText(doc.get(), X("raw"));
    // The name is what marks a text as "no enc". It is set before the node is linked because
    // xmlAddChild merges a text into a last sibling text of the same name and frees the added one,
    // and c already ends in a text.
    noenc->name = xmlStringTextNoenc;
    xmlAddChild(c, noenc);
    EXPECT_EQ("TEXT no enc\n  content=raw\n",
              printed([&](FILE *f) { xmlDebugDumpNode(f, noenc, 0); }));
}

// Two spaces a level, capped at 50 levels, for the node line and the
// content line one level deeper.
TEST_F(DebugDump, Indentation) {
    OwnedDoc doc = parse("<a><!--c--></a>");
    xmlNodePtr comment = root(doc)->children;
    // Depth 49 puts the node line at 2 * 49 = 98 spaces and its content, at level 50, at 100. At
    // depth 50 the content would need 102 but is held at 100, and at 60 both lines are. At -3 the
    // content's level is -2, still below zero, so neither line is indented.
    struct Case {
        int depth;
        size_t line, content;
    } cases[] = {{0, 0, 2}, {1, 2, 4}, {49, 98, 100}, {50, 100, 100}, {60, 100, 100}, {-3, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(std::string(c.line, ' ') + "COMMENT\n" + std::string(c.content, ' ') +
                      "content=c\n",
                  printed([&](FILE *f) { xmlDebugDumpOneNode(f, comment, c.depth); }));
    }
}

TEST_F(DebugDump, NodesAttributesAndLists) {
    OwnedDoc doc = parse("<r><a x=\"1\" y=\"2\"><b/></a><c/></r>");
    xmlNodePtr a = root(doc)->children;
    // One node: its attributes, not its children.
    EXPECT_EQ("  ELEMENT a\n    ATTRIBUTE x\n      TEXT\n        content=1\n"
              "    ATTRIBUTE y\n      TEXT\n        content=2\n",
              printed([&](FILE *f) { xmlDebugDumpOneNode(f, a, 1); }));
    EXPECT_EQ("ELEMENT a\n  ATTRIBUTE x\n    TEXT\n      content=1\n"
              "  ATTRIBUTE y\n    TEXT\n      content=2\n  ELEMENT b\n",
              printed([&](FILE *f) { xmlDebugDumpNode(f, a, 0); }));
    // A list: the node and its following siblings.
    EXPECT_EQ("ELEMENT a\n  ATTRIBUTE x\n    TEXT\n      content=1\n"
              "  ATTRIBUTE y\n    TEXT\n      content=2\n  ELEMENT b\nELEMENT c\n",
              printed([&](FILE *f) { xmlDebugDumpNodeList(f, a, 0); }));
    EXPECT_EQ("  ATTRIBUTE y\n    TEXT\n      content=2\n",
              printed([&](FILE *f) { xmlDebugDumpAttr(f, a->properties->next, 1); }));
    // Starting from x, the list follows the next links and takes in y; the single form above stops
    // after the attribute it was given.
    EXPECT_EQ("ATTRIBUTE x\n  TEXT\n    content=1\nATTRIBUTE y\n  TEXT\n    content=2\n",
              printed([&](FILE *f) { xmlDebugDumpAttrList(f, a->properties, 0); }));
    EXPECT_EQ("  Attr is NULL", printed([](FILE *f) { xmlDebugDumpAttr(f, nullptr, 1); }));
    EXPECT_EQ("  node is NULL\n", printed([](FILE *f) { xmlDebugDumpNode(f, nullptr, 1); }));
    EXPECT_EQ("", printed([](FILE *f) { xmlDebugDumpNodeList(f, nullptr, 1); }));
    // A document inside a tree and an attribute among children are told,
    // also in checking mode.
    EXPECT_EQ("Error, DOCUMENT found here\n  ELEMENT r\n    ELEMENT a\n"
              "      ATTRIBUTE x\n        TEXT\n          content=1\n"
              "      ATTRIBUTE y\n        TEXT\n          content=2\n"
              "      ELEMENT b\n    ELEMENT c\n",
              printed([&](FILE *f) {
                  testsupport::ErrorCapture quiet;
                  xmlDebugDumpNode(f, reinterpret_cast<xmlNodePtr>(doc.get()), 0);
              }));
    // The message takes the place of the usual ATTRIBUTE x line, yet the dump goes on: the value
    // still follows one level deeper, at 4 spaces for depth 1. The misplaced document above
    // behaves alike, with r at level 1.
    EXPECT_EQ("  Error, ATTRIBUTE found here\n    TEXT\n      content=1\n",
              printed([&](FILE *f) {
                  xmlDebugDumpNode(f, reinterpret_cast<xmlNodePtr>(a->properties), 1);
              }));
}

TEST_F(DebugDump, Namespaces) {
    OwnedDoc doc = parse("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"/>");
    // The declarations form a chain in document order, the default one first and p next. An xmlNs
    // has its type field where an xmlNode has it, which is what makes the casts below work.
    xmlNsPtr def = root(doc)->nsDef;
    EXPECT_EQ("  default namespace href=urn:d\n",
              printed([&](FILE *f) { xmlDebugDumpOneNode(f, reinterpret_cast<xmlNodePtr>(def), 1); }));
    EXPECT_EQ("namespace p href=urn:p\n",
              printed([&](FILE *f) { xmlDebugDumpNode(f, reinterpret_cast<xmlNodePtr>(def->next), 0); }));
    // A namespace record in a list ends it: it has no sibling link there.
    EXPECT_EQ("default namespace href=urn:d\n",
              printed([&](FILE *f) { xmlDebugDumpNodeList(f, reinterpret_cast<xmlNodePtr>(def), 0); }));
    // Incomplete declarations print nothing and are reported.
    testsupport::ErrorCapture errors;
    // The pointer is put aside because the string still belongs to the declaration and would
    // otherwise be lost when the document is freed.
    const xmlChar *href = def->href;
    def->href = nullptr;
    EXPECT_EQ("ELEMENT r\n  namespace p href=urn:p\n",
              printed([&](FILE *f) { xmlDebugDumpOneNode(f, root(doc), 0); }));
    // Restored before the assertion below, which leaves the test on failure and would then leave
    // the document without its href.
    def->href = href;
    // This has to be an assertion, not an expectation, because the result of find is dereferenced
    // right after it.
    ASSERT_TRUE(errors.has(XML_FROM_CHECK, XML_CHECK_NO_HREF));
    EXPECT_EQ("Incomplete default namespace href=NULL\n",
              errors.find(XML_FROM_CHECK, XML_CHECK_NO_HREF)->message);
}

// Declarations of every kind, as a DTD dump and within the document.
TEST_F(DebugDump, DtdDeclarations) {
    const char *xml =
        "<!DOCTYPE r SYSTEM \"r.dtd\" [\n"
        "<!ELEMENT r (#PCDATA|b)*>\n"
        "<!ELEMENT b (c,d?)+>\n"
        "<!ELEMENT c EMPTY>\n"
        "<!ELEMENT d ANY>\n"
        "<!NOTATION n1 SYSTEM \"n1\">\n"
        "<!NOTATION n2 SYSTEM \"n2\">\n"
        "<!ATTLIST b a1 CDATA #REQUIRED a2 ID #IMPLIED a3 IDREF #IMPLIED\n"
        "  a4 IDREFS #IMPLIED a5 ENTITY #IMPLIED a6 ENTITIES #IMPLIED a7 NMTOKEN \"t\"\n"
        "  a8 NMTOKENS #IMPLIED a9 (v1|v2|v3|v4|v5) #FIXED \"v1\"\n"
        "  a10 (w1|w2|w3|w4|w5|w6|w7) \"w2\" a11 NOTATION (n1|n2) #IMPLIED>\n"
        "<!ENTITY i \"int\">\n"
        "<!ENTITY x SYSTEM \"x.xml\">\n"
        "<!ENTITY y PUBLIC \"-//y\" \"y.xml\">\n"
        "<!ENTITY u SYSTEM \"u.bin\" NDATA n1>\n"
        "<!ENTITY % p \"par\">\n"
        "<!ENTITY % q SYSTEM \"q.ent\">\n"
        "]><r/>";
    OwnedDoc doc = parse(xml);
    ASSERT_TRUE(doc);
    // The lines are written for level 0 and shifted by indented for the two dumps. An enumeration
    // shows five values at most: the five of a9 are complete, the seven of a10 stop at w5 with
    // dots. For the unparsed entity u the content line carries its notation, n1.
    const std::string decls =
        "ELEMDECL(r), MIXED (#PCDATA | b)*\n"
        "ELEMDECL(b), MIXED (c , d?)+\n"
        "ELEMDECL(c), EMPTY\n"
        "ELEMDECL(d), ANY\n"
        "ATTRDECL(a1) for b CDATA REQUIRED\n"
        "ATTRDECL(a2) for b ID IMPLIED\n"
        "ATTRDECL(a3) for b IDREF IMPLIED\n"
        "ATTRDECL(a4) for b IDREFS IMPLIED\n"
        "ATTRDECL(a5) for b ENTITY IMPLIED\n"
        "ATTRDECL(a6) for b ENTITIES IMPLIED\n"
        "ATTRDECL(a7) for b NMTOKEN\"t\"\n"
        "ATTRDECL(a8) for b NMTOKENS IMPLIED\n"
        "ATTRDECL(a9) for b ENUMERATION (v1|v2|v3|v4|v5) FIXED\"v1\"\n"
        "ATTRDECL(a10) for b ENUMERATION (w1|w2|w3|w4|w5...)\"w2\"\n"
        "ATTRDECL(a11) for b NOTATION  (n1|n2) IMPLIED\n"
        "ENTITYDECL(i), internal\n"
        " content=int\n"
        "ENTITYDECL(x), external parsed\n"
        " SystemID=x.xml\n"
        " URI=x.xml\n"
        "ENTITYDECL(y), external parsed\n"
        " ExternalID=-//y\n"
        " SystemID=y.xml\n"
        " URI=y.xml\n"
        "ENTITYDECL(u), unparsed\n"
        " SystemID=u.bin\n"
        " URI=u.bin\n"
        " content=n1\n"
        "ENTITYDECL(p), parameter\n"
        " content=par\n"
        "ENTITYDECL(q), external parameter\n"
        " SystemID=q.ent\n"
        " URI=q.ent\n";
    // Puts two spaces per level in front of every line. The text must end in a newline, since a
    // last piece without one is dropped. With levels at 1 the line " content=int" gets 2 spaces
    // and so begins with 3.
    auto indented = [&](const std::string &lines, int levels) {
        std::string out, pad(static_cast<size_t>(2 * levels), ' ');
        size_t start = 0;
        for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
            out += pad + lines.substr(start, end + 1 - start);
        return out;
    };
    EXPECT_EQ("DTD(r), SYSTEM r.dtd\n" + indented(decls, 1),
              printed([&](FILE *f) { xmlDebugDumpDTD(f, doc->intSubset); }));
    EXPECT_EQ("DOCUMENT\nversion=1.0\nstandalone=true\n  DTD(r), SYSTEM r.dtd\n" +
                  indented(decls, 2) + "  ELEMENT r\n",
              printed([&](FILE *f) { xmlDebugDumpDocument(f, doc.get()); }));
    EXPECT_EQ(0, xmlDebugCheckDocument(stdout, doc.get()));
}

TEST_F(DebugDump, DtdWithoutDeclarations) {
    struct Case {
        const char *xml;
        const char *dump;
    } cases[] = {
        {"<!DOCTYPE a><a/>", "DTD(a)\n    DTD is empty\n"},
        {"<!DOCTYPE a PUBLIC \"-//a\" \"a.dtd\"><a/>",
         "DTD(a), PUBLIC -//a, SYSTEM a.dtd\n    DTD is empty\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        OwnedDoc doc = parse(c.xml);
        // A doctype without declarations still yields an internal subset, and the dump below needs
        // it: NULL would print another message.
        ASSERT_TRUE(doc && doc->intSubset);
        EXPECT_EQ(c.dump, printed([&](FILE *f) { xmlDebugDumpDTD(f, doc->intSubset); }));
    }
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    xmlDtdPtr unnamed = xmlCreateIntSubset(doc.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ("DTD\n    DTD is empty\n", printed([&](FILE *f) { xmlDebugDumpDTD(f, unnamed); }));
    EXPECT_EQ("DTD is NULL\n", printed([](FILE *f) { xmlDebugDumpDTD(f, nullptr); }));
}

TEST_F(DebugDump, EntitiesOfBothSubsets) {
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    // No subset at all and, further down, two subsets without entities give the same two lines.
    EXPECT_EQ("DOCUMENT\nNo entities in internal subset\nNo entities in external subset\n",
              printed([&](FILE *f) { xmlDebugDumpEntities(f, doc.get()); }));
    xmlCreateIntSubset(doc.get(), X("r"), nullptr, nullptr);
    doc->extSubset = xmlNewDtd(doc.get(), X("r"), nullptr, X("r.dtd"));
    EXPECT_EQ("DOCUMENT\nNo entities in internal subset\nNo entities in external subset\n",
              printed([&](FILE *f) { xmlDebugDumpEntities(f, doc.get()); }));
    xmlAddDocEntity(doc.get(), X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
    xmlAddDtdEntity(doc.get(), X("x"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, X("-//x"), X("x.ent"),
                    nullptr);
    EXPECT_EQ("DOCUMENT\n"
              "Entities in internal subset\ne : INTERNAL GENERAL, \n content \"v\"\n"
              "Entities in external subset\nx : EXTERNAL PARSED, ID \"-//x\"SYSTEM \"x.ent\"\n",
              printed([&](FILE *f) { xmlDebugDumpEntities(f, doc.get()); }));
    // As parsed, the value as declared comes first.
    OwnedDoc parsed = parse("<!DOCTYPE r [<!ENTITY e \"a&#38;#38;b\">"
                            "<!ENTITY u SYSTEM \"u.bin\" NDATA n><!NOTATION n SYSTEM \"n\">]><r/>");
    std::string lines = printed([&](FILE *f) { xmlDebugDumpEntities(f, parsed.get()); });
    // Reading the declaration expands character references once: in a&#38;#38;b the first
    // reference becomes an ampersand, which leaves a&#38;b as the content, while orig keeps the
    // text as declared. Searching for a piece of the dump keeps the test independent of the order
    // in which the entities are listed.
    EXPECT_NE(std::string::npos,
              lines.find("e : INTERNAL GENERAL, \n orig \"a&#38;#38;b\"\n content \"a&#38;b\"\n"))
        << lines;
    EXPECT_NE(std::string::npos,
              lines.find("u : EXTERNAL UNPARSED, SYSTEM \"u.bin\"\n content \"n\"\n"))
        << lines;
    EXPECT_EQ(0u, lines.find("DOCUMENT\nEntities in internal subset\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("No entities in external subset\n")) << lines;
}

// Which dumps take a NULL output as standard output, and which do nothing.
TEST_F(DebugDump, NullOutput) {
    OwnedDoc doc = parse("<!DOCTYPE a><a x=\"1\"/>");
    xmlNodePtr a = root(doc);
    struct Case {
        const char *name;
        std::function<void()> call;
        bool printsToStdout;
    } cases[] = {
        {"string", [] { xmlDebugDumpString(nullptr, X("s")); }, true},
        {"attribute", [&] { xmlDebugDumpAttr(nullptr, a->properties, 0); }, false},
        {"attribute list", [&] { xmlDebugDumpAttrList(nullptr, a->properties, 0); }, false},
        {"one node", [&] { xmlDebugDumpOneNode(nullptr, a, 0); }, false},
        {"node", [&] { xmlDebugDumpNode(nullptr, a, 0); }, true},
        {"node list", [&] { xmlDebugDumpNodeList(nullptr, a, 0); }, true},
        {"document head", [&] { xmlDebugDumpDocumentHead(nullptr, doc.get()); }, true},
        {"document", [&] { xmlDebugDumpDocument(nullptr, doc.get()); }, true},
        {"DTD", [&] { xmlDebugDumpDTD(nullptr, doc->intSubset); }, true},
        {"entities", [&] { xmlDebugDumpEntities(nullptr, doc.get()); }, false},
        {"check", [&] { EXPECT_EQ(0, xmlDebugCheckDocument(nullptr, doc.get())); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flushed first, or text still in the buffer from before would be written out during the
        // capture and be counted as output of the call. The flush after the call brings the call's
        // own text into the capture before it is read.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        c.call();
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // Whether something was printed is all that counts here; the wording is compared in the
        // tests above.
        EXPECT_EQ(c.printsToStdout, !out.empty()) << out;
    }
}

}  // namespace
