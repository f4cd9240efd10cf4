// The tree builder's declaration callbacks, judged on parsed documents: the
// subset tables they fill, entities used from them, the external subset
// read from a file, the xml:id type check, validation while parsing and
// standalone documents that need the external subset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include <ostrel2/buffer.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using testsupport::dump;

// Checks, on small documents held in string literals, what a parse leaves in three places: the
// tree, the parser context's flags such as wellFormed and valid, and the list of reports an
// ErrorCapture gathered. Tests create the capture before they parse, since it is read only
// afterwards. The context and the tree have separate owners, Ctxt and Doc, so a test can still
// read the context once the tree has been handed over. Tests that need an external subset write
// ext.dtd into a folder of their own; the others keep their declarations inside the document.
struct CtxtDeleter {
    void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};
using Ctxt = std::unique_ptr<xmlParserCtxt, CtxtDeleter>;

using Doc = testsupport::OwnedDoc;

// The returned Doc takes ownership of the tree, and a parse that yields no tree gives an empty
// Doc, which is why callers assert on it before use. The url is not opened, because the text comes
// from memory; it serves as the base for relative system identifiers.
Doc parseWith(xmlParserCtxt *ctxt, const std::string &text, int options,
              const char *url = "t.xml") {
    return Doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), url,
                                 nullptr, options));
}

// A folder of its own holding one DTD file, removed with the fixture.
class ExternalDtd : public testsupport::TempFolder {
protected:
    ExternalDtd() : TempFolder("sax2dtd") {}
};

// ---- declarations stored ------------------------------------------------------

TEST(Sax2Declarations, InternalSubsetFillsEveryTable) {
    // The root is an empty r that uses none of the declared names, so whatever the tables hold
    // afterwards comes from the declarations alone.
    const std::string text =
        "<!DOCTYPE r [\n"
        "<!ELEMENT r (a*)>\n"
        "<!ELEMENT a EMPTY>\n"
        "<!ATTLIST a k CDATA 'dflt' id ID #IMPLIED>\n"
        "<!NOTATION gif SYSTEM 'viewer'>\n"
        "<!ENTITY txt 'hello'>\n"
        "<!ENTITY pic SYSTEM 'pic.gif' NDATA gif>\n"
        "<!ENTITY ext SYSTEM 'part.xml'>\n"
        "]><r/>";
    Ctxt ctxt(xmlNewParserCtxt());
    Doc doc = parseWith(ctxt.get(), text, 0, "http://example.org/dir/t.xml");
    ASSERT_NE(doc, nullptr);
    xmlDtd *dtd = doc->intSubset;
    ASSERT_NE(dtd, nullptr);

    xmlElement *r = xmlGetDtdElementDesc(dtd, X("r"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->etype, XML_ELEMENT_TYPE_ELEMENT);
    // Attribute declarations are looked up by element name and attribute name together. The single
    // ATTLIST for a declares both k and id, and each gets an entry of its own, which is also why
    // the dump below prints two ATTLIST lines.
    xmlAttribute *k = xmlGetDtdAttrDesc(dtd, X("a"), X("k"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(S(k->defaultValue), "dflt");
    xmlAttribute *id = xmlGetDtdAttrDesc(dtd, X("a"), X("id"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);

    xmlNotation *gif = xmlGetDtdNotationDesc(dtd, X("gif"));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(S(gif->SystemID), "viewer");

    xmlEntity *txt = xmlGetDocEntity(doc.get(), X("txt"));
    ASSERT_NE(txt, nullptr);
    EXPECT_EQ(S(txt->content), "hello");
    xmlEntity *pic = xmlGetDocEntity(doc.get(), X("pic"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->etype, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY);
    // An unparsed entity has no replacement text; its content field carries the name of the
    // notation given after NDATA.
    EXPECT_EQ(S(pic->content), "gif");
    // External entities remember their identifier resolved against the
    // document.
    EXPECT_EQ(S(pic->URI), "http://example.org/dir/pic.gif");
    xmlEntity *ext = xmlGetDocEntity(doc.get(), X("ext"));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(S(ext->URI), "http://example.org/dir/part.xml");

    // Dumped back: the notations first, then the other declarations in
    // document order.
    EXPECT_EQ(dump(doc.get(), reinterpret_cast<xmlNode *>(dtd)),
              "<!DOCTYPE r [\n"
              "<!NOTATION gif SYSTEM \"viewer\" >\n"
              "<!ELEMENT r (a)*>\n"
              "<!ELEMENT a EMPTY>\n"
              "<!ATTLIST a k CDATA \"dflt\">\n"
              "<!ATTLIST a id ID #IMPLIED>\n"
              "<!ENTITY txt \"hello\">\n"
              "<!ENTITY pic SYSTEM \"pic.gif\" NDATA gif>\n"
              "<!ENTITY ext SYSTEM \"part.xml\">\n"
              "]>");
}

TEST(Sax2Declarations, DeclaredEntitiesAreUsedInAttributeValuesAndContent) {
    const std::string text =
        "<!DOCTYPE r [<!ENTITY who 'world'>]><r a='hello &who;!'>&who;</r>";
    Ctxt ctxt(xmlNewParserCtxt());
    // XML_PARSE_NOENT turns substitution on, so no entity reference nodes are expected in this
    // tree.
    Doc doc = parseWith(ctxt.get(), text, XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    xmlChar *a = xmlGetProp(r, X("a"));
    EXPECT_EQ(S(a), "hello world!");
    // xmlGetProp hands back an allocated copy that the caller must free.
    xmlFree(a);
    // In content the entity's text is substituted.
    ASSERT_NE(r->children, nullptr);
    EXPECT_EQ(r->children->type, XML_TEXT_NODE);
    EXPECT_EQ(S(r->children->content), "world");

    // Without substitution the reference node points at the declaration.
    Ctxt plainCtxt(xmlNewParserCtxt());
    // The same text is parsed again with a second context, so the only difference from the first
    // parse is the missing option.
    Doc plain = parseWith(plainCtxt.get(), text, 0);
    ASSERT_NE(plain, nullptr);
    xmlNode *pr = xmlDocGetRootElement(plain.get());
    ASSERT_NE(pr->children, nullptr);
    EXPECT_EQ(pr->children->type, XML_ENTITY_REF_NODE);
    // The children pointer of a reference node leads to the entity declaration, which belongs to
    // the DTD and not to the node. Code that walks the tree must not treat it as an ordinary
    // child.
    EXPECT_EQ(reinterpret_cast<xmlNode *>(xmlGetDocEntity(plain.get(), X("who"))),
              pr->children->children);
}

TEST(Sax2Declarations, RedefinedEntityKeepsTheFirstAndWarnsWhenPedantic) {
    const std::string text = "<!DOCTYPE r [<!ENTITY a 'first'><!ENTITY a 'second'>]><r/>";
    for (int options : {0, static_cast<int>(XML_PARSE_PEDANTIC)}) {
        SCOPED_TRACE(options);
        // A new capture for each pass keeps reports of one option value from being counted in the
        // next.
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        Doc doc = parseWith(ctxt.get(), text, options);
        ASSERT_NE(doc, nullptr);
        // XML lets an entity be declared twice and makes the first declaration binding, so
        // 'second' is dropped under both option values.
        EXPECT_EQ(S(xmlGetDocEntity(doc.get(), X("a"))->content), "first");
        const testsupport::Report *rep = errors.find(XML_FROM_PARSER, XML_WAR_ENTITY_REDEFINED);
        if (options == 0) {
            EXPECT_EQ(rep, nullptr);
        } else {
            ASSERT_NE(rep, nullptr);
            EXPECT_EQ(rep->level, XML_ERR_WARNING);
            EXPECT_EQ(rep->message, "Entity(a) already defined in the internal subset\n");
        }
        // The redefinition is at most a warning, so the document stays well-formed even in the
        // pedantic pass.
        EXPECT_EQ(ctxt->wellFormed, 1);
    }
}

TEST(Sax2Declarations, XmlIdOfAnotherTypeIsReportedWithoutChangingValidity) {
    ErrorCapture errors;
    Ctxt ctxt(xmlNewParserCtxt());
    Doc doc = parseWith(ctxt.get(), "<!DOCTYPE e [<!ATTLIST e xml:id CDATA #IMPLIED>]><e/>", 0);
    ASSERT_NE(doc, nullptr);
    // The parse runs with options 0, so this report appears without validation having been asked
    // for.
    const testsupport::Report *rep = errors.find(XML_FROM_DTD, XML_DTD_XMLID_TYPE);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "xml:id : attribute type should be ID\n");
    EXPECT_EQ(ctxt->valid, 1);
    EXPECT_EQ(ctxt->wellFormed, 1);
    // The declaration itself is stored under its prefix.
    xmlAttribute *a = xmlGetDtdQAttrDesc(doc->intSubset, X("e"), X("id"), X("xml"));
    ASSERT_NE(a, nullptr);
    // The declared type is kept as written; the report does not turn CDATA into ID.
    EXPECT_EQ(a->atype, XML_ATTRIBUTE_CDATA);

    // Declared as ID, nothing is reported.
    errors.clear();
    Ctxt ctxt2(xmlNewParserCtxt());
    Doc ok = parseWith(ctxt2.get(), "<!DOCTYPE e [<!ATTLIST e xml:id ID #IMPLIED>]><e/>", 0);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(errors.has(XML_FROM_DTD, XML_DTD_XMLID_TYPE));
}

TEST(Sax2Declarations, CallbacksOutsideASubsetAreFatal) {
    ErrorCapture errors;
    Ctxt ctxt(xmlNewParserCtxt());
    Doc doc = parseWith(ctxt.get(), "<r/>", 0);
    ASSERT_NE(doc, nullptr);
    // The context only borrows the tree here, while doc goes on owning it. The finished parse is
    // then made to look like one still in content, with inSubset 0 meaning that neither subset is
    // being read.
    ctxt->myDoc = doc.get();
    ctxt->inSubset = 0;
    ctxt->disableSAX = 0;
    ctxt->instate = XML_PARSER_CONTENT;
    xmlSAX2EntityDecl(ctxt.get(), X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                      const_cast<xmlChar *>(X("v")));
    // The flag is cleared again before each further callback, so that an error raised by the
    // previous one cannot silence the next.
    ctxt->disableSAX = 0;
    xmlSAX2ElementDecl(ctxt.get(), X("el"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    ctxt->disableSAX = 0;
    // The qualified name is split before the check, so the expected message names 'at' and not
    // 'p:at'.
    xmlSAX2AttributeDecl(ctxt.get(), X("el"), X("p:at"), XML_ATTRIBUTE_CDATA,
                         XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    ctxt->disableSAX = 0;
    // With both identifiers null, the complaint is about the missing identifiers and not about the
    // subset, even though inSubset is still 0.
    xmlSAX2NotationDecl(ctxt.get(), X("n"), nullptr, nullptr);
    // Locals are destroyed in reverse order, so doc goes before ctxt; clearing the borrowed
    // pointer keeps the context from holding a freed tree.
    ctxt->myDoc = nullptr;
    EXPECT_EQ(errors.messages(),
              (std::vector<std::string>{
                  "SAX.xmlSAX2EntityDecl(e) called while not in subset\n",
                  "SAX.xmlSAX2ElementDecl(el) called while not in subset\n",
                  "SAX.xmlSAX2AttributeDecl(at) called while not in subset\n",
                  "SAX.xmlSAX2NotationDecl(n) externalID or PublicID missing\n"}));
    // The refused declarations must not have created an internal subset as a side effect.
    EXPECT_EQ(doc->intSubset, nullptr);
}

// ---- the external subset ------------------------------------------------------

TEST_F(ExternalDtd, DeclarationsReachTheExternalTablesAndEntitiesAreUsed) {
    write("ext.dtd",
          "<!ELEMENT r (#PCDATA)>\n"
          "<!ATTLIST r lang CDATA 'en'>\n"
          "<!ENTITY greet 'hi from outside'>\n");
    const std::string text = "<!DOCTYPE r SYSTEM 'ext.dtd'><r v='&greet;'/>";
    // No doc.xml is ever written. The path only makes 'ext.dtd' resolve to the file just written
    // in dir_.
    const std::string url = dir_ + "/doc.xml";
    Ctxt ctxt(xmlNewParserCtxt());
    Doc doc = parseWith(ctxt.get(), text, XML_PARSE_DTDLOAD | XML_PARSE_NOENT, url.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ctxt->wellFormed, 1);
    ASSERT_NE(doc->extSubset, nullptr);
    EXPECT_NE(xmlGetDtdElementDesc(doc->extSubset, X("r")), nullptr);
    // The DOCTYPE line still creates an internal subset, but declarations read from the file are
    // not copied into it.
    EXPECT_EQ(xmlGetDtdElementDesc(doc->intSubset, X("r")), nullptr);
    xmlAttribute *lang = xmlGetDtdAttrDesc(doc->extSubset, X("r"), X("lang"));
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(S(lang->defaultValue), "en");
    EXPECT_NE(xmlGetDtdEntity(doc.get(), X("greet")), nullptr);
    xmlChar *v = xmlGetProp(xmlDocGetRootElement(doc.get()), X("v"));
    EXPECT_EQ(S(v), "hi from outside");
    xmlFree(v);
    // The document's input is the current one again.
    EXPECT_EQ(ctxt->inputNr, 1);
}

TEST_F(ExternalDtd, WithoutTheLoadOptionTheSubsetIsNotRead) {
    // The file does exist, so a null extSubset below means it was not read, not that it could not
    // be found.
    write("ext.dtd", "<!ENTITY greet 'x'>\n");
    const std::string url = dir_ + "/doc.xml";
    Ctxt ctxt(xmlNewParserCtxt());
    Doc doc = parseWith(ctxt.get(), "<!DOCTYPE r SYSTEM 'ext.dtd'><r/>", 0, url.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->extSubset, nullptr);
}

TEST_F(ExternalDtd, StandaloneDocumentNeedingTheExternalSubsetIsFatal) {
    write("ext.dtd", "<!ENTITY greet 'outside'>\n");
    const std::string url = dir_ + "/doc.xml";
    ErrorCapture errors;
    Ctxt ctxt(xmlNewParserCtxt());
    // XML_PARSE_RECOVER lets the parse go on past the error. The entity itself can be found in
    // ext.dtd, so the fault is only that a standalone document depends on it.
    Doc doc = parseWith(ctxt.get(),
                        "<?xml version='1.0' standalone='yes'?>"
                        "<!DOCTYPE r SYSTEM 'ext.dtd'><r v='&greet;'/>",
                        XML_PARSE_DTDLOAD | XML_PARSE_NOENT | XML_PARSE_RECOVER, url.c_str());
    const testsupport::Report *rep = errors.find(XML_FROM_PARSER, XML_ERR_NOT_STANDALONE);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message,
              "Entity(greet) document marked standalone but requires external subset\n");
    EXPECT_EQ(ctxt->wellFormed, 0);
}

TEST_F(ExternalDtd, ValidatingReadsTheSubsetAndJudgesTheDocumentByIt) {
    write("ext.dtd",
          "<!ELEMENT r (a)>\n"
          "<!ELEMENT a EMPTY>\n"
          "<!ATTLIST r lang CDATA 'en'>\n");
    const std::string url = dir_ + "/doc.xml";
    struct Case {
        const char *doc;
        std::vector<std::string> messages;
    };
    // None of the roots carries lang, so the default 'en' applies to each. The first case shows
    // that this is fine by itself; only standalone='yes' in the third makes it an error.
    const Case cases[] = {
        {"<!DOCTYPE r SYSTEM 'ext.dtd'><r><a/></r>", {}},
        {"<!DOCTYPE r SYSTEM 'ext.dtd'><r/>",
         {"Element r content does not follow the DTD, expecting (a), got ()\n"}},
        // A standalone document may not rely on a default from outside.
        {"<?xml version='1.0' standalone='yes'?><!DOCTYPE r SYSTEM 'ext.dtd'><r><a/></r>",
         {"standalone: attribute lang on r defaulted from external subset\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        // XML_PARSE_DTDVALID is enough to load the external subset; XML_PARSE_DTDLOAD is not
        // given.
        Doc doc = parseWith(ctxt.get(), c.doc, XML_PARSE_DTDVALID, url.c_str());
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->extSubset, nullptr);
        // The whole list is compared, so an extra report or a different order fails as well as a
        // missing one.
        EXPECT_EQ(errors.messages(), c.messages);
        EXPECT_EQ(ctxt->valid, c.messages.empty() ? 1 : 0);
    }
}

// ---- validation while parsing -------------------------------------------------

struct ValidityCase {
    // Becomes the last part of the test's name, so it must be unique in the list and use only
    // letters, digits and underscores.
    const char *name;
    const char *doc;
    // The expected reports in order; an empty list also means that ctxt->valid must stay 1.
    std::vector<std::string> messages;
};

class ParseValidation : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(ParseValidation, ReportsExactlyTheseErrors) {
    const ValidityCase &c = GetParam();
    ErrorCapture errors;
    Ctxt ctxt(xmlNewParserCtxt());
    Doc doc = parseWith(ctxt.get(), c.doc, XML_PARSE_DTDVALID);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(errors.messages(), c.messages);
    EXPECT_EQ(ctxt->valid, c.messages.empty() ? 1 : 0);
}

// The last case yields two reports for one mistake, both naming b, the second ID attribute
// declared. The r element carries neither attribute, so the declarations alone make the document
// invalid.
INSTANTIATE_TEST_SUITE_P(
    Sax2, ParseValidation,
    ::testing::Values(
        ValidityCase{"Valid",
                     "<!DOCTYPE r [<!ELEMENT r (a+)><!ELEMENT a EMPTY>"
                     "<!ATTLIST a id ID #REQUIRED>]><r><a id='x'/><a id='y'/></r>",
                     {}},
        ValidityCase{"UndeclaredElement",
                     "<!DOCTYPE r [<!ELEMENT r ANY>]><r><b/></r>",
                     {"No declaration for element b\n"}},
        ValidityCase{"MissingRequiredAttribute",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r k CDATA #REQUIRED>]><r/>",
                     {"Element r does not carry attribute k\n"}},
        ValidityCase{"TwoIdAttributesOnOneElement",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY>"
                     "<!ATTLIST r a ID #IMPLIED b ID #IMPLIED>]><r/>",
                     {"Element r has too may ID attributes defined : b\n",
                      "Element r has 2 ID attribute defined in the internal subset : b\n"}}),
    [](const ::testing::TestParamInfo<ValidityCase> &i) { return std::string(i.param.name); });

}  // namespace
