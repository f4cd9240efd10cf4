// The streaming writer: call scripts and the exact bytes they write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <ostrel2/ostrel2.h>

#include "support/memory_checked.h"
#include "support/test_support.h"

using testsupport::ErrorCapture;
using testsupport::X;

namespace {

using Script = std::function<void(xmlTextWriterPtr)>;

// Runs the script on a memory writer; the bytes once the writer is freed.
std::string run(const Script &script) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    EXPECT_NE(w, nullptr);
    script(w);
    xmlFreeTextWriter(w);
    std::string out(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

void apos(xmlTextWriterPtr w) { ASSERT_EQ(xmlTextWriterSetQuoteChar(w, '\''), 0); }

struct Case {
    const char *name;
    Script script;
    const char *expected;
};

class WriterScripts : public testsupport::MemoryChecked,
                      public ::testing::WithParamInterface<Case> {};

TEST_P(WriterScripts, WritesExactBytes) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected);
}

#define OK(call) EXPECT_GE((call), 0) << #call
#define NO(call) EXPECT_EQ((call), -1) << #call

const Case kCases[] = {
    {"DeclApos", [](xmlTextWriterPtr w) { apos(w); OK(xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr)); },
     "<?xml version='1.0'?>\n"},
    {"DeclQuotFull", [](xmlTextWriterPtr w) { OK(xmlTextWriterStartDocument(w, "1.1", "UTF-8", "yes")); },
     "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"},
    {"DeclAposEncoding", [](xmlTextWriterPtr w) { apos(w); OK(xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr)); },
     "<?xml version='1.0' encoding='UTF-8'?>\n"},
    {"EmptyEnd", [](xmlTextWriterPtr w) { OK(xmlTextWriterStartElement(w, X("a"))); OK(xmlTextWriterEndElement(w)); },
     "<a/>"},
    {"FullEnd", [](xmlTextWriterPtr w) { OK(xmlTextWriterStartElement(w, X("a"))); OK(xmlTextWriterFullEndElement(w)); },
     "<a></a>"},
    {"AttrEscapesApos", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteAttribute(w, X("x"), X("1<2\"")));
         OK(xmlTextWriterEndElement(w));
     }, "<a x='1&lt;2&quot;'/>"},
    {"AttrSpecials", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteAttribute(w, X("x"), X("&>\t\n\r'")));
         OK(xmlTextWriterEndElement(w));
     }, "<a x=\"&amp;&gt;&#9;&#10;&#13;'\"/>"},
    {"AposUnderApos", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterWriteElement(w, X("a"), X("it's")));
         OK(xmlTextWriterStartElement(w, X("b")));
         OK(xmlTextWriterWriteAttribute(w, X("x"), X("it's")));
         OK(xmlTextWriterEndElement(w));
     }, "<a>it's</a><b x='it&apos;s'/>"},
    {"NsUriAposUnderApos", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartElementNS(w, X("p"), X("e"), X("urn:it's")));
         OK(xmlTextWriterEndElement(w));
     }, "<p:e xmlns:p='urn:it&apos;s'/>"},
    {"NonAsciiBeforeEncoding", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteAttribute(w, X("x"), X("\xC3\xA9")));
         OK(xmlTextWriterWriteString(w, X("\xC3\xA9")));
         OK(xmlTextWriterEndElement(w));
     }, "<a x=\"&#xE9;\">\xC3\xA9</a>"},
    {"NonAsciiAfterEncoding", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr));
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteAttribute(w, X("x"), X("\xC3\xA9")));
         OK(xmlTextWriterEndElement(w));
     }, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"\xC3\xA9\"/>"},
    {"Latin1Output", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr));
         OK(xmlTextWriterWriteElement(w, X("a"), X("\xC3\xA9")));
     }, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>"},
    // A character the output encoding lacks: text takes a reference; a
    // comment or PI cannot (a reference there is read as it is written)
    // and refuses the text; CDATA writes the reference between two
    // sections, also for text given in pieces.
    {"Latin1OutputOfCharactersItLacks", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr));
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteString(w, X("\xE2\x82\xAC")));
         NO(xmlTextWriterWriteComment(w, X("x\xE2\x82\xAC")));
         NO(xmlTextWriterWritePI(w, X("p"), X("\xE2\x82\xAC")));
         OK(xmlTextWriterWriteComment(w, X("\xC3\xA9")));
         OK(xmlTextWriterWriteCDATA(w, X("\xC3\xA9\xE2\x82\xAC]]\xE2\x82\xAC>")));
         OK(xmlTextWriterEndElement(w));
     }, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>&#8364;<!--\xE9-->"
        "<![CDATA[\xE9]]>&#8364;<![CDATA[]]]]>&#8364;<![CDATA[>]]></a>"},
    // Nor can a name hold a reference: element, attribute, prefix, PI
    // target and DTD names the encoding lacks are refused.
    {"Latin1OutputOfNamesItLacks", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr));
         NO(xmlTextWriterStartDTD(w, X("\xE2\x82\xAC"), nullptr, nullptr));
         NO(xmlTextWriterStartElement(w, X("\xE2\x82\xAC")));
         NO(xmlTextWriterStartElementNS(w, X("p\xE2\x82\xAC"), X("a"), X("urn:p")));
         OK(xmlTextWriterStartElement(w, X("\xC3\xA9")));
         NO(xmlTextWriterWriteAttribute(w, X("a\xE2\x82\xAC"), X("v")));
         NO(xmlTextWriterWriteAttributeNS(w, X("q\xE2\x82\xAC"), X("b"), X("urn:q"), X("v")));
         NO(xmlTextWriterWritePI(w, X("p\xE2\x82\xAC"), nullptr));
         OK(xmlTextWriterWriteAttribute(w, X("b"), X("\xE2\x82\xAC")));
         OK(xmlTextWriterEndElement(w));
     }, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<\xE9 b=\"&#8364;\"/>"},
    {"TextEscaping", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterWriteString(w, X("a<b")));
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteString(w, X("a<b&c>\"\r")));
         OK(xmlTextWriterEndElement(w));
     }, "a<b<e>a&lt;b&amp;c&gt;&quot;&#13;</e>"},
    {"NsDeclAfterAttrs", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartElementNS(w, X("p"), X("e"), X("urn:x")));
         OK(xmlTextWriterWriteAttribute(w, X("k"), X("v")));
         OK(xmlTextWriterEndElement(w));
     }, "<p:e k='v' xmlns:p='urn:x'/>"},
    {"NsRepeatedAndConflicting", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteAttributeNS(w, X("q"), X("a"), X("urn:q"), X("1")));
         OK(xmlTextWriterWriteAttributeNS(w, X("q"), X("b"), X("urn:q"), X("2")));
         NO(xmlTextWriterStartAttributeNS(w, X("q"), X("c"), X("urn:other")));
         OK(xmlTextWriterEndElement(w));
     }, "<e q:a=\"1\" q:b=\"2\" xmlns:q=\"urn:q\"/>"},
    {"DefaultNsFromUnprefixedAttr", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteAttributeNS(w, nullptr, X("a"), X("urn:d"), X("1")));
         OK(xmlTextWriterEndElement(w));
     }, "<e a=\"1\" xmlns=\"urn:d\"/>"},
    {"NsNewestFirst", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElementNS(w, X("a"), X("e"), X("urn:a")));
         OK(xmlTextWriterWriteAttributeNS(w, X("b"), X("x"), X("urn:b"), X("")));
         OK(xmlTextWriterStartElement(w, X("c")));
         OK(xmlTextWriterEndElement(w));
         OK(xmlTextWriterEndElement(w));
     }, "<a:e b:x=\"\" xmlns:b=\"urn:b\" xmlns:a=\"urn:a\"><c/></a:e>"},
    {"RefusedAttrNsLeavesNoDecl", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteString(w, X("t")));
         NO(xmlTextWriterStartAttributeNS(w, X("p"), X("a"), X("urn:p")));
         OK(xmlTextWriterStartElement(w, X("f")));
         OK(xmlTextWriterEndElement(w));
         OK(xmlTextWriterEndElement(w));
     }, "<e>t<f/></e>"},
    {"WriteElementForms", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("r")));
         OK(xmlTextWriterWriteElement(w, X("a"), nullptr));
         OK(xmlTextWriterWriteElement(w, X("b"), X("")));
         OK(xmlTextWriterWriteElementNS(w, X("p"), X("c"), X("urn:p"), nullptr));
         OK(xmlTextWriterEndElement(w));
     }, "<r><a/><b></b><p:c xmlns:p=\"urn:p\"/></r>"},
    {"IndentCustom", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterSetIndent(w, 1));
         OK(xmlTextWriterSetIndentString(w, X("  ")));
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterStartElement(w, X("b")));
         OK(xmlTextWriterStartElement(w, X("c")));
         OK(xmlTextWriterWriteString(w, X("text")));
         OK(xmlTextWriterEndDocument(w));
     }, "<a>\n  <b>\n    <c>text</c>\n  </b>\n</a>\n"},
    {"IndentMixed", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterSetIndent(w, 1));
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterStartElement(w, X("b")));
         OK(xmlTextWriterEndElement(w));
         OK(xmlTextWriterWriteString(w, X("t")));
         OK(xmlTextWriterEndElement(w));
     }, "<a>\n <b/>\nt</a>\n"},
    {"EndDocumentNewline", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterStartElement(w, X("b")));
         OK(xmlTextWriterEndDocument(w));
     }, "<a><b/></a>\n"},
    {"Raw", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteRaw(w, X("<&>")));
         OK(xmlTextWriterWriteRawLen(w, X("xyz"), 2));
         OK(xmlTextWriterWriteFormatRaw(w, "%d", 42));
         OK(xmlTextWriterEndElement(w));
     }, "<a><&>xy42</a>"},
    {"Formats", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("a")));
         OK(xmlTextWriterWriteFormatAttribute(w, X("n"), "%d<", 7));
         OK(xmlTextWriterWriteFormatAttributeNS(w, X("p"), X("m"), X("u"), "%s", "v"));
         OK(xmlTextWriterWriteFormatString(w, "%s&", "x"));
         OK(xmlTextWriterWriteFormatElement(w, X("b"), "%c", 'c'));
         OK(xmlTextWriterWriteFormatElementNS(w, nullptr, X("d"), nullptr, "%03d", 5));
         OK(xmlTextWriterWriteFormatComment(w, "c%d", 1));
         OK(xmlTextWriterWriteFormatPI(w, X("pi"), "%s", "d"));
         OK(xmlTextWriterWriteFormatCDATA(w, "%s", "<z>"));
         OK(xmlTextWriterEndElement(w));
     }, "<a n=\"7&lt;\" p:m=\"v\" xmlns:p=\"u\">x&amp;<b>c</b><d>005</d><!--c1--><?pi d?><![CDATA[<z>]]></a>"},
    {"Comments", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteComment(w, X("a<b-c")));
         OK(xmlTextWriterEndElement(w));
     }, "<e><!--a<b-c--></e>"},
    // Text that would end a comment or PI early, or end a comment with "-",
    // is refused and nothing of it is written, also when it comes in
    // pieces.
    {"CommentAndPITextTheyCannotHold", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         NO(xmlTextWriterWriteComment(w, X("a--b")));
         NO(xmlTextWriterWriteComment(w, X("a-")));
         NO(xmlTextWriterWriteComment(w, X("-")));
         OK(xmlTextWriterStartComment(w));
         OK(xmlTextWriterWriteString(w, X("a-")));
         NO(xmlTextWriterWriteString(w, X("-b")));
         OK(xmlTextWriterWriteString(w, X("b-")));
         NO(xmlTextWriterEndComment(w));
         OK(xmlTextWriterWriteString(w, X("c")));
         OK(xmlTextWriterEndComment(w));
         NO(xmlTextWriterWritePI(w, X("p"), X("a?>b")));
         OK(xmlTextWriterStartPI(w, X("q")));
         OK(xmlTextWriterWriteString(w, X("a?")));
         NO(xmlTextWriterWriteString(w, X(">")));
         OK(xmlTextWriterEndPI(w));
         OK(xmlTextWriterEndElement(w));
     }, "<e><!--a-b-c--><?q a??></e>"},
    // A "]]>" in CDATA text, whole or in pieces, ends the section between
    // the "]]" and the ">" and opens another, so that the text reads back.
    {"CDATAHoldingItsEnd", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteCDATA(w, X("a]]>b]]]>")));
         OK(xmlTextWriterStartCDATA(w));
         OK(xmlTextWriterWriteString(w, X("x]")));
         OK(xmlTextWriterWriteString(w, X("]")));
         OK(xmlTextWriterWriteString(w, X(">y]]")));
         OK(xmlTextWriterEndCDATA(w));
         OK(xmlTextWriterEndElement(w));
     }, "<e><![CDATA[a]]]]><![CDATA[>b]]]]]><![CDATA[>]]><![CDATA[x]]]]><![CDATA[>y]]]]></e>"},
    {"CommentIndented", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterSetIndent(w, 1));
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteComment(w, X("a<b")));
     }, "<e>\n <!--a<b-->\n"},
    {"PIs", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterWritePI(w, X("php"), X("echo 1")));
         OK(xmlTextWriterWritePI(w, X("t"), nullptr));
         NO(xmlTextWriterStartPI(w, X("XmL")));
         OK(xmlTextWriterStartPI(w, X("a")));
         NO(xmlTextWriterStartPI(w, X("b")));
         NO(xmlTextWriterStartElement(w, X("x")));
         OK(xmlTextWriterEndPI(w));
         EXPECT_EQ(xmlTextWriterEndPI(w), 0);
     }, "<?php echo 1?><?t?><?a?>"},
    {"PIClosesStartTag", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterStartAttribute(w, X("a")));
         OK(xmlTextWriterWritePI(w, X("p"), X("x")));
         OK(xmlTextWriterEndElement(w));
     }, "<e a=\"\"><?p x?></e>"},
    {"CDATA", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteCDATA(w, X("x<y")));
         OK(xmlTextWriterStartCDATA(w));
         NO(xmlTextWriterStartCDATA(w));
         OK(xmlTextWriterWriteString(w, X("&")));
         OK(xmlTextWriterEndCDATA(w));
         NO(xmlTextWriterEndCDATA(w));
         OK(xmlTextWriterEndElement(w));
     }, "<e><![CDATA[x<y]]><![CDATA[&]]></e>"},
    {"Base64", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteBase64(w, "Man", 0, 3));
         OK(xmlTextWriterWriteBase64(w, "xMa", 1, 2));
         OK(xmlTextWriterWriteBase64(w, "M", 0, 1));
         OK(xmlTextWriterWriteBase64(w, "", 0, 0));
         NO(xmlTextWriterWriteBase64(w, "M", -1, 1));
         OK(xmlTextWriterEndElement(w));
     }, "<e>TWFuTWE=TQ==</e>"},
    {"Base64InAttribute", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterStartAttribute(w, X("b")));
         OK(xmlTextWriterWriteBase64(w, "Man", 0, 3));
         OK(xmlTextWriterEndElement(w));
     }, "<e b=\"TWFu\"/>"},
    {"BinHex", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartElement(w, X("e")));
         OK(xmlTextWriterWriteBinHex(w, "\x0F\xA0", 0, 2));
         OK(xmlTextWriterEndElement(w));
     }, "<e>0FA0</e>"},
    {"DTDPublic", [](xmlTextWriterPtr w) { apos(w); OK(xmlTextWriterWriteDTD(w, X("r"), X("p"), X("s"), nullptr)); },
     "<!DOCTYPE r PUBLIC 'p' 's'>"},
    {"DTDPublicIndented", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterSetIndent(w, 1));
         OK(xmlTextWriterWriteDTD(w, X("r"), X("p"), X("s"), nullptr));
     }, "<!DOCTYPE r\nPUBLIC 'p'\n       's'>\n"},
    {"DTDSystemQuot", [](xmlTextWriterPtr w) { OK(xmlTextWriterWriteDTD(w, X("r"), nullptr, X("s"), X("<!-- x -->"))); },
     "<!DOCTYPE r SYSTEM \"s\" [<!-- x -->]>"},
    {"DTDElement", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartDTD(w, X("r"), nullptr, nullptr));
         OK(xmlTextWriterWriteDTDElement(w, X("a"), X("(#PCDATA)")));
         OK(xmlTextWriterEndDTD(w));
     }, "<!DOCTYPE r [<!ELEMENT a (#PCDATA)>]>"},
    {"DTDEveryDeclaration", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartDTD(w, X("r"), nullptr, nullptr));
         OK(xmlTextWriterWriteDTDAttlist(w, X("a"), X("x CDATA #IMPLIED")));
         OK(xmlTextWriterWriteDTDInternalEntity(w, 1, X("p"), X("v")));
         OK(xmlTextWriterWriteDTDInternalEntity(w, 0, X("g"), X("<b>")));
         OK(xmlTextWriterWriteDTDExternalEntity(w, 0, X("e"), nullptr, X("e.xml"), X("n")));
         NO(xmlTextWriterWriteDTDExternalEntity(w, 1, X("e"), nullptr, X("e.xml"), X("n")));
         OK(xmlTextWriterWriteDTDExternalEntity(w, 1, X("q"), X("pub"), X("q.ent"), nullptr));
         OK(xmlTextWriterWriteDTDEntity(w, 0, X("i"), nullptr, nullptr, nullptr, X("iv")));
         OK(xmlTextWriterWriteDTDNotation(w, X("n"), X("p"), nullptr));
         OK(xmlTextWriterWriteDTDNotation(w, X("m"), nullptr, X("m.exe")));
         OK(xmlTextWriterWriteFormatDTDElement(w, X("b"), "(%s)", "a"));
         OK(xmlTextWriterWriteFormatDTDAttlist(w, X("b"), "y %s", "ID #REQUIRED"));
         OK(xmlTextWriterWriteFormatDTDInternalEntity(w, 0, X("f"), "%d", 3));
         OK(xmlTextWriterEndDTD(w));
     }, "<!DOCTYPE r [<!ATTLIST a x CDATA #IMPLIED><!ENTITY % p 'v'><!ENTITY g '<b>'>"
        "<!ENTITY e SYSTEM 'e.xml' NDATA n><!ENTITY % q PUBLIC 'pub' 'q.ent'><!ENTITY i 'iv'>"
        "<!NOTATION n PUBLIC 'p'><!NOTATION m SYSTEM 'm.exe'><!ELEMENT b (a)>"
        "<!ATTLIST b y ID #REQUIRED><!ENTITY f '3'>]>"},
    {"DTDIndented", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterSetIndent(w, 1));
         OK(xmlTextWriterStartDTD(w, X("r"), nullptr, X("r.dtd")));
         OK(xmlTextWriterWriteDTDElement(w, X("a"), X("EMPTY")));
         OK(xmlTextWriterWriteDTDNotation(w, X("n"), nullptr, X("s")));
         OK(xmlTextWriterEndDTD(w));
     }, "<!DOCTYPE r\nSYSTEM \"r.dtd\" [\n <!ELEMENT a EMPTY>\n<!NOTATION n SYSTEM \"s\">]>\n"},
    {"DTDClosedByEndDocument", [](xmlTextWriterPtr w) {
         apos(w);
         OK(xmlTextWriterStartDTD(w, X("r"), nullptr, nullptr));
         OK(xmlTextWriterStartDTDElement(w, X("a")));
         OK(xmlTextWriterEndDocument(w));
     }, "<!DOCTYPE r [<!ELEMENT a>]>\n"},
    {"DTDEntityOpenClosedByEndDocument", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterStartDTD(w, X("r"), nullptr, nullptr));
         OK(xmlTextWriterStartDTDEntity(w, 0, X("e")));
         OK(xmlTextWriterWriteString(w, X("v")));
         OK(xmlTextWriterEndDocument(w));
     }, "<!DOCTYPE r [<!ENTITY e \"v\">]>\n"},
    {"TopLevelEntity", [](xmlTextWriterPtr w) { OK(xmlTextWriterWriteDTDInternalEntity(w, 0, X("e"), X("v"))); },
     "<!ENTITY e \"v\">"},
    {"DTDRefusals", [](xmlTextWriterPtr w) {
         apos(w);
         NO(xmlTextWriterWriteDTDNotation(w, X("n"), X("p"), nullptr));
         NO(xmlTextWriterStartDTDElement(w, X("a")));
         NO(xmlTextWriterWriteDTD(w, X("r"), nullptr, X("it's"), nullptr));
         NO(xmlTextWriterWriteDTDInternalEntity(w, 0, X("e"), X("it's")));
         OK(xmlTextWriterStartDTD(w, X("r"), nullptr, nullptr));
         NO(xmlTextWriterStartComment(w));
         NO(xmlTextWriterWriteDTDNotation(w, X("n"), X("a'b"), nullptr));
         NO(xmlTextWriterWriteDTDExternalEntity(w, 0, X("e"), nullptr, X("a'b"), nullptr));
         NO(xmlTextWriterWriteDTDEntity(w, 0, X("e"), nullptr, nullptr, nullptr, nullptr));
         OK(xmlTextWriterEndDTD(w));
     }, "<!DOCTYPE r>"},
    {"QuoteInLiteralOfTheOtherKind", [](xmlTextWriterPtr w) {
         OK(xmlTextWriterWriteDTD(w, X("r"), nullptr, X("it's"), nullptr));
     }, "<!DOCTYPE r SYSTEM \"it's\">"},
    {"Misuse", [](xmlTextWriterPtr w) {
         NO(xmlTextWriterEndElement(w));
         NO(xmlTextWriterStartAttribute(w, X("a")));
         NO(xmlTextWriterStartElement(w, X("")));
         NO(xmlTextWriterStartElement(w, nullptr));
         NO(xmlTextWriterEndAttribute(w));
         NO(xmlTextWriterSetQuoteChar(w, '`'));
         NO(xmlTextWriterSetIndent(w, -1));
         OK(xmlTextWriterStartElement(w, X("a")));
         NO(xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr));
         NO(xmlTextWriterStartDTD(w, X("r"), nullptr, nullptr));
         OK(xmlTextWriterWriteAttribute(w, X("q"), X("\"")));
         OK(xmlTextWriterEndElement(w));
     }, "<a q=\"&quot;\"/>"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, WriterScripts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
