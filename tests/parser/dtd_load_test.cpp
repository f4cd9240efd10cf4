// DTDs read on their own (xmlParseDTD, xmlSAXParseDTD, xmlIOParseDTD), and
// whole-document validation loading a missing external subset through them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>
#include <ostrel2/parserinternals.h>

#include "support/temp_folder.h"
#include "support/test_support.h"

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

namespace {

// A folder of its own for the files of one test, removed with the fixture.
class DtdFiles : public testsupport::TempFolder {
protected:
    DtdFiles() : TempFolder("dtdload") {}
};

// Gives null for a name that was not declared, which the tests use to show that an ignored
// declaration left nothing behind.
xmlEntity *entityOf(xmlDtd *dtd, const char *name) {
    return static_cast<xmlEntity *>(xmlHashLookup(static_cast<xmlHashTable *>(dtd->entities),
                                                  X(name)));
}

// A DTD handed over belongs to no document, and neither do its declarations.
void expectDetached(xmlDtd *dtd) {
    // Dereferences dtd, so callers check it for null first. The loop covers the direct children,
    // which are the declarations, including those that came in from other files.
    EXPECT_EQ(dtd->doc, nullptr);
    EXPECT_EQ(dtd->parent, nullptr);
    for (xmlNode *c = dtd->children; c != nullptr; c = c->next) EXPECT_EQ(c->doc, nullptr);
}

// One sample of each kind of declaration, plus two conditional sections. The keyword of the first
// comes from %pe;, so `inc` exists only if the parameter entity is expanded there, and `hidden`
// must be skipped with its section.
const char kGoodDtd[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!ELEMENT r (a*)>\n"
    "<!ELEMENT a (#PCDATA)>\n"
    "<!ATTLIST a k CDATA 'dflt'>\n"
    "<!ENTITY % pe 'INCLUDE'>\n"
    "<!ENTITY txt 'hello'>\n"
    "<![%pe;[<!ENTITY inc 'yes'>]]>\n"
    "<![IGNORE[<!ENTITY hidden 'no'>]]>\n";

TEST_F(DtdFiles, ParseDtdReadsAGoodFileDetached) {
    std::string path = write("good.dtd", kGoodDtd);
    xmlDtd *dtd = xmlParseDTD(X("-//T//DTD good//EN"), X(path));
    ASSERT_NE(dtd, nullptr);
    // No DOCTYPE gives this DTD a name, so it gets the fixed name "none", while both identifiers
    // are those of the call.
    EXPECT_EQ(S(dtd->name), "none");
    EXPECT_EQ(S(dtd->ExternalID), "-//T//DTD good//EN");
    EXPECT_EQ(S(dtd->SystemID), path);
    expectDetached(dtd);
    ASSERT_NE(xmlGetDtdElementDesc(dtd, X("r")), nullptr);
    ASSERT_NE(xmlGetDtdElementDesc(dtd, X("a")), nullptr);
    xmlAttribute *k = xmlGetDtdAttrDesc(dtd, X("a"), X("k"));
    // The null checks before a dereference are ASSERTs, so a missing declaration ends the test
    // instead of crashing it.
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(S(k->defaultValue), "dflt");
    xmlEntity *txt = entityOf(dtd, "txt");
    ASSERT_NE(txt, nullptr);
    EXPECT_EQ(S(txt->content), "hello");
    EXPECT_EQ(txt->etype, XML_INTERNAL_GENERAL_ENTITY);
    EXPECT_NE(entityOf(dtd, "inc"), nullptr);
    EXPECT_EQ(entityOf(dtd, "hidden"), nullptr);
    xmlFreeDtd(dtd);
}

// A single fatal error costs the whole DTD: declarations read before it are not handed over. Each
// text breaks at a different place and must give its own code, for example XML_ERR_GT_REQUIRED
// where the '>' of the first ELEMENT is missing.
TEST_F(DtdFiles, BadFilesGiveNull) {
    struct Case {
        const char *what;
        const char *text;
        int code;
    };
    const Case cases[] = {
        {"unclosed declaration", "<!ELEMENT r (a*)\n<!ELEMENT a EMPTY>\n", XML_ERR_GT_REQUIRED},
        {"text between declarations", "<!ELEMENT r EMPTY>\nstray text\n",
         XML_ERR_EXT_SUBSET_NOT_FINISHED},
        {"bad conditional keyword", "<![MAYBE[<!ELEMENT r EMPTY>]]>\n",
         XML_ERR_CONDSEC_INVALID_KEYWORD},
        {"unterminated entity", "<!ENTITY e 'v' junk>\n", XML_ERR_ENTITY_NOT_FINISHED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("bad.dtd", c.text);
        // Made anew for each case, so find cannot pick up a report of the case before.
        ErrorCapture errors;
        EXPECT_EQ(xmlParseDTD(nullptr, X(path)), nullptr);
        const testsupport::Report *r = errors.find(XML_FROM_PARSER, c.code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->level, XML_ERR_FATAL);
        // The report has to name the DTD file itself, since there is no document around it.
        EXPECT_EQ(r->file, path);
    }
}

// With neither identifier there is nothing to look for, and null is the whole answer. With a path
// that does not exist, the failure also has to be reported.
TEST_F(DtdFiles, MissingIdentifiersOrFileGiveNull) {
    EXPECT_EQ(xmlParseDTD(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlSAXParseDTD(nullptr, nullptr, nullptr), nullptr);
    ErrorCapture errors;
    EXPECT_EQ(xmlParseDTD(nullptr, X(dir_ + "/absent.dtd")), nullptr);
    EXPECT_FALSE(errors.empty()) << "the loader says why";
}

TEST_F(DtdFiles, ParametersEntitiesFromOtherFilesAreRead) {
    // The outer DTD names this file by the relative name 'inner.ent', which has to be resolved
    // against the place of outer.dtd.
    write("inner.ent", "<!ELEMENT inner EMPTY>\n<!ENTITY deep 'from inner'>\n");
    std::string path = write("outer.dtd",
                             "<!ENTITY % inner SYSTEM 'inner.ent'>\n%inner;\n"
                             "<!ELEMENT outer (inner)>\n");
    xmlDtd *dtd = xmlParseDTD(nullptr, X(path));
    ASSERT_NE(dtd, nullptr);
    EXPECT_NE(xmlGetDtdElementDesc(dtd, X("inner")), nullptr);
    EXPECT_NE(xmlGetDtdElementDesc(dtd, X("outer")), nullptr);
    // The declarations of the inner file land in the same DTD as those of the outer one, and
    // expectDetached below checks them as well.
    ASSERT_NE(entityOf(dtd, "deep"), nullptr);
    EXPECT_EQ(S(entityOf(dtd, "deep")->content), "from inner");
    expectDetached(dtd);
    xmlFreeDtd(dtd);
}

// ---- the handler's resolver --------------------------------------------------

struct ResolveLog {
    // calls collects the identifiers of each request as "public|system". text is the DTD to serve,
    // and an empty one makes the resolver answer with no input.
    std::vector<std::string> calls;
    std::string text;
};
// The resolver's ctx argument is the parser context, which leaves no room for the test's own data,
// hence a global. A test sets it before parsing and clears it at the end, because the log it
// points to is a local.
ResolveLog *resolveLog = nullptr;

// Records the request before deciding on the answer, so that refused requests are counted too. The
// new input is tied to the context that asked for it.
xmlParserInput *resolveFromMemory(void *ctx, const xmlChar *publicId, const xmlChar *systemId) {
    resolveLog->calls.push_back(S(publicId) + "|" + S(systemId));
    if (resolveLog->text.empty()) return nullptr;
    return xmlNewStringInputStream(static_cast<xmlParserCtxt *>(ctx), X(resolveLog->text));
}

TEST(DtdLoad, SaxParseDtdAsksTheHandlersResolver) {
    ResolveLog log;
    log.text = "<!ELEMENT e EMPTY>\n<!ENTITY t 'v'>\n";
    resolveLog = &log;
    xmlSAXHandler sax;
    // Fills in the default SAX2 handlers, which build the DTD. The resolver has to be replaced
    // after this call, or it would be overwritten.
    xmlSAXVersion(&sax, 2);
    sax.resolveEntity = resolveFromMemory;
    xmlDtd *dtd = xmlSAXParseDTD(&sax, X("-//T//X//EN"), X("virtual.dtd"));
    ASSERT_NE(dtd, nullptr);
    // One request and no more: the DTD is asked for once, with both identifiers passed on as
    // given.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], "-//T//X//EN|virtual.dtd");
    EXPECT_EQ(S(dtd->ExternalID), "-//T//X//EN");
    EXPECT_EQ(S(dtd->SystemID), "virtual.dtd");
    EXPECT_NE(xmlGetDtdElementDesc(dtd, X("e")), nullptr);
    EXPECT_NE(entityOf(dtd, "t"), nullptr);
    expectDetached(dtd);
    xmlFreeDtd(dtd);

    // A public identifier alone still reaches the resolver; no input, no DTD.
    log.calls.clear();
    // Emptying the text makes the resolver return null from here on.
    log.text.clear();
    EXPECT_EQ(xmlSAXParseDTD(&sax, X("-//T//Y//EN"), nullptr), nullptr);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], "-//T//Y//EN|(null)");

    // A handler without a resolver reads nothing.
    sax.resolveEntity = nullptr;
    EXPECT_EQ(xmlSAXParseDTD(&sax, nullptr, X("virtual.dtd")), nullptr);
    resolveLog = nullptr;
}

// ---- a caller's input buffer --------------------------------------------------

xmlParserInputBuffer *memoryBuffer(const std::string &text) {
    // The buffer is made for one xmlIOParseDTD call, which takes it over, so no test frees it.
    // Where the text is a temporary string, it lives to the end of the full expression and so
    // through the whole parse.
    return xmlParserInputBufferCreateMem(text.data(), static_cast<int>(text.size()),
                                         XML_CHAR_ENCODING_NONE);
}

TEST(DtdLoad, IoParseDtdReadsAMemoryBuffer) {
    xmlDtd *dtd = xmlIOParseDTD(nullptr, memoryBuffer(kGoodDtd), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(dtd, nullptr);
    // A buffer brings no name and no identifiers, so all three are "none", unlike with
    // xmlParseDTD, where the identifiers come from the call.
    EXPECT_EQ(S(dtd->name), "none");
    EXPECT_EQ(S(dtd->ExternalID), "none");
    EXPECT_EQ(S(dtd->SystemID), "none");
    EXPECT_NE(xmlGetDtdElementDesc(dtd, X("a")), nullptr);
    ASSERT_NE(entityOf(dtd, "txt"), nullptr);
    expectDetached(dtd);
    xmlFreeDtd(dtd);
}

// A DTD read on its own validates documents that do not name it.
TEST(DtdLoad, ADetachedDtdValidatesDocuments) {
    xmlDtd *dtd = xmlIOParseDTD(
        nullptr, memoryBuffer("<!ELEMENT r (a)+>\n<!ELEMENT a EMPTY>\n<!ATTLIST a k CDATA #REQUIRED>\n"),
        XML_CHAR_ENCODING_NONE);
    ASSERT_NE(dtd, nullptr);
    struct Case {
        const char *text;
        int valid;
    };
    // The model (a)+ wants at least one a, and k is required on each. The first document meets
    // both rules, the second lacks k, and the third has no a.
    const Case cases[] = {{"<r><a k='1'/><a k='2'/></r>", 1}, {"<r><a/></r>", 0}, {"<r/>", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        xmlDoc *doc = xmlReadMemory(c.text, static_cast<int>(std::strlen(c.text)), "v.xml",
                                    nullptr, 0);
        ASSERT_NE(doc, nullptr);
        // Starts after the document is parsed, so it holds reports of the validation alone. These
        // must be present exactly when the result is 0.
        ErrorCapture errors;
        xmlValidCtxt *vctxt = xmlNewValidCtxt();
        EXPECT_EQ(xmlValidateDtd(vctxt, doc, dtd), c.valid);
        EXPECT_EQ(errors.empty(), c.valid == 1);
        xmlFreeValidCtxt(vctxt);
        xmlFreeDoc(doc);
    }
    // The same DTD serves all three documents in turn, so validation may not leave it attached to
    // one of them, which by now has been freed.
    EXPECT_EQ(dtd->doc, nullptr) << "given back as it was";
    xmlFreeDtd(dtd);
}

TEST(DtdLoad, IoParseDtdAppliesTheGivenEncoding) {
    // "caf\xE9" in Latin-1, with no declaration to tell.
    const std::string latin1 = "<!ENTITY name 'caf\xE9'>\n";
    // The byte E9 before a quote is not valid UTF-8, so the text is readable only if the given
    // encoding is applied. The stored content is UTF-8, in which that letter becomes C3 A9.
    xmlDtd *dtd = xmlIOParseDTD(nullptr, memoryBuffer(latin1), XML_CHAR_ENCODING_8859_1);
    ASSERT_NE(dtd, nullptr);
    ASSERT_NE(entityOf(dtd, "name"), nullptr);
    EXPECT_EQ(S(entityOf(dtd, "name")->content), "caf\xC3\xA9");
    xmlFreeDtd(dtd);

    // Detected from the first bytes: UTF-16 with a byte-order mark.
    const char16_t text[] = u"\uFEFF<!ENTITY w '\u00FC'>";
    // Takes the bytes of the array without its final two-byte null. They are in the machine's own
    // byte order, and the mark U+FEFF at the front tells the parser which one that is.
    std::string utf16(reinterpret_cast<const char *>(text), sizeof(text) - sizeof(char16_t));
    dtd = xmlIOParseDTD(nullptr, memoryBuffer(utf16), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(dtd, nullptr);
    ASSERT_NE(entityOf(dtd, "w"), nullptr);
    EXPECT_EQ(S(entityOf(dtd, "w")->content), "\xC3\xBC");
    xmlFreeDtd(dtd);
}

// A null buffer gives null at once. In the second call the ELEMENT is fine and <bad/> is no
// declaration, so the parse fails after part of the DTD was built, and both that part and the
// buffer have to be released.
TEST(DtdLoad, IoParseDtdConsumesTheBufferOnFailure) {
    EXPECT_EQ(xmlIOParseDTD(nullptr, nullptr, XML_CHAR_ENCODING_NONE), nullptr);
    ErrorCapture errors;
    // The buffer is freed whatever the outcome: the sanitizer build checks.
    EXPECT_EQ(xmlIOParseDTD(nullptr, memoryBuffer("<!ELEMENT r EMPTY>\n<bad/>\n"),
                            XML_CHAR_ENCODING_NONE),
              nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_EXT_SUBSET_NOT_FINISHED));
    // Without a file name, reports name no file.
    const testsupport::Report *r = errors.find(XML_FROM_PARSER, XML_ERR_EXT_SUBSET_NOT_FINISHED);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->hasFile);
}

// ---- whole-document validation ------------------------------------------------

TEST_F(DtdFiles, ValidateDocumentLoadsAMissingExternalSubset) {
    // The file stands beside doc.xml, so the relative name in the DOCTYPE leads to it when
    // validation asks for it.
    write("ext.dtd", "<!ELEMENT r (a+)>\n<!ELEMENT a EMPTY>\n<!ATTLIST a n NMTOKEN #REQUIRED>\n");
    struct Case {
        const char *text;
        int valid;
        std::vector<int> codes;
    };
    // The second document breaks three rules at once: its a has no n, b is not declared, and the
    // children a, b do not match (a+). Validation must report all three, not stop at the first.
    const Case cases[] = {
        {"<!DOCTYPE r SYSTEM 'ext.dtd'><r><a n='x'/><a n='y'/></r>", 1, {}},
        {"<!DOCTYPE r SYSTEM 'ext.dtd'><r><a/><b/></r>", 0,
         {XML_DTD_MISSING_ATTRIBUTE, XML_DTD_UNKNOWN_ELEM, XML_DTD_CONTENT_MODEL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = write("doc.xml", c.text);
        xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, 0);  // no DTD loading while parsing
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->extSubset, nullptr);
        // Made after parsing, so that it sees only what loading the subset and validating report.
        ErrorCapture errors;
        xmlValidCtxt *vctxt = xmlNewValidCtxt();
        EXPECT_EQ(xmlValidateDocument(vctxt, doc), c.valid);
        EXPECT_NE(doc->extSubset, nullptr) << "the subset is loaded and kept";
        EXPECT_FALSE(errors.has(XML_FROM_VALID, XML_DTD_LOAD_ERROR));
        for (int code : c.codes) EXPECT_TRUE(errors.has(XML_FROM_VALID, code)) << code;
        if (c.valid) {
            EXPECT_TRUE(errors.empty());
        }
        xmlFreeValidCtxt(vctxt);
        // The subset loaded by validation now belongs to the document and is freed with it, so
        // there is no xmlFreeDtd here.
        xmlFreeDoc(doc);
    }
}

// No file nowhere.dtd is written, so the load fails. That makes the document invalid with a report
// of its own, and extSubset stays null.
TEST_F(DtdFiles, ValidateDocumentReportsAnUnloadableSubset) {
    std::string path = write("doc.xml", "<!DOCTYPE r SYSTEM 'nowhere.dtd'><r/>");
    xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    ErrorCapture errors;
    xmlValidCtxt *vctxt = xmlNewValidCtxt();
    EXPECT_EQ(xmlValidateDocument(vctxt, doc), 0);
    EXPECT_TRUE(errors.has(XML_FROM_VALID, XML_DTD_LOAD_ERROR));
    EXPECT_EQ(doc->extSubset, nullptr);
    xmlFreeValidCtxt(vctxt);
    xmlFreeDoc(doc);
}

}  // namespace
