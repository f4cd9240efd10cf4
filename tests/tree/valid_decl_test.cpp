// Element, attribute and notation declarations: redefinition and placeholder
// rules with their codes and texts, the DTD text dumps, table copies, and
// the routing of validity reports.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

// A test here starts with a new document holding an empty internal subset named root, and gives
// declarations straight to the tree functions instead of parsing DTD text. With a null validation
// context the reports reach the ErrorCapture in scope; the tests about flags, validity and
// callbacks make a context of their own. Results are read back from the returned records, from the
// lookup functions or from the text dumps. Declarations belong to their DTD and go with the
// document in TearDown, while a content model passed without an embedded context stays with the
// test, which has to free it.
class DtdDeclTest : public treetest::TreeTest {
protected:
    // The base fixture is set up before the document is made and torn down after it is freed, so
    // the document's whole life lies inside the base fixture's.
    void SetUp() override {
        TreeTest::SetUp();
        doc = xmlNewDoc(X("1.0"));
        dtd = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null dtd.
        ASSERT_NE(dtd, nullptr);
    }
    void TearDown() override {
        xmlFreeDoc(doc);
        TreeTest::TearDown();
    }

    // The text a dump function writes for one record.
    template <class F, class R>
    static std::string dump(F f, R *rec) {
        // The content pointer refers to the buffer's own storage, so the text is copied into a
        // string before the buffer is freed.
        xmlBufferPtr buf = xmlBufferCreate();
        f(buf, rec);
        std::string s = S(xmlBufferContent(buf), "");
        xmlBufferFree(buf);
        return s;
    }

    // (a , (b | c)* , d?)+ built the way the parser builds it.
    static xmlElementContentPtr sampleModel(xmlDocPtr d) {
        auto el = [&](const char *n) {
            return xmlNewDocElementContent(d, X(n), XML_ELEMENT_CONTENT_ELEMENT);
        };
        // Links a group and its two particles in both directions. A node has room for two
        // particles only, so a longer list has to nest.
        auto group = [&](xmlElementContentType t, xmlElementContentPtr c1,
                         xmlElementContentPtr c2) {
            xmlElementContentPtr g = xmlNewDocElementContent(d, nullptr, t);
            g->c1 = c1;
            g->c2 = c2;
            c1->parent = g;
            c2->parent = g;
            return g;
        };
        // The three items of the outer list become a , ((b | c)* , d?): the choice and d share an
        // inner sequence, which is the second particle of the root. The inner sequence keeps its
        // default occurrence, and the dump writes no parentheses for it.
        xmlElementContentPtr choice = group(XML_ELEMENT_CONTENT_OR, el("b"), el("c"));
        choice->ocur = XML_ELEMENT_CONTENT_MULT;
        xmlElementContentPtr d1 = el("d");
        d1->ocur = XML_ELEMENT_CONTENT_OPT;
        xmlElementContentPtr inner = group(XML_ELEMENT_CONTENT_SEQ, choice, d1);
        xmlElementContentPtr root = group(XML_ELEMENT_CONTENT_SEQ, el("a"), inner);
        root->ocur = XML_ELEMENT_CONTENT_PLUS;
        return root;
    }

    // Owns the internal subset that dtd points to, so tests free neither dtd nor its declarations.
    xmlDocPtr doc = nullptr;
    xmlDtdPtr dtd = nullptr;
};

TEST_F(DtdDeclTest, ElementDeclarationsDumpByteExactly) {
    xmlElementContentPtr model = sampleModel(doc);
    xmlElementContentPtr pcdata =
        xmlNewDocElementContent(doc, nullptr, XML_ELEMENT_CONTENT_PCDATA);
    xmlElementPtr e1 = xmlAddElementDecl(nullptr, dtd, X("e"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    // The qualified name is split at the colon: the record holds "any" and "p" apart, and the dump
    // joins them again.
    xmlElementPtr e2 = xmlAddElementDecl(nullptr, dtd, X("p:any"), XML_ELEMENT_TYPE_ANY, nullptr);
    xmlElementPtr e3 = xmlAddElementDecl(nullptr, dtd, X("m"), XML_ELEMENT_TYPE_MIXED, pcdata);
    xmlElementPtr e4 = xmlAddElementDecl(nullptr, dtd, X("s"), XML_ELEMENT_TYPE_ELEMENT, model);
    ASSERT_TRUE(e1 && e2 && e3 && e4);
    EXPECT_EQ(dump(xmlDumpElementDecl, e1), "<!ELEMENT e EMPTY>\n");
    EXPECT_EQ(dump(xmlDumpElementDecl, e2), "<!ELEMENT p:any ANY>\n");
    EXPECT_EQ(S(e2->name), "any");
    EXPECT_EQ(S(e2->prefix), "p");
    EXPECT_EQ(dump(xmlDumpElementDecl, e3), "<!ELEMENT m (#PCDATA)>\n");
    EXPECT_EQ(dump(xmlDumpElementDecl, e4), "<!ELEMENT s (a , (b | c)* , d?)+>\n");
    // Without a parser context the model is copied: the caller keeps its own.
    EXPECT_NE(e4->content, model);
    // Declarations are the DTD's children in declaration order.
    EXPECT_EQ(dtd->children, reinterpret_cast<xmlNodePtr>(e1));
    // The last pointer must follow each append as well; e4 was declared last, after e1, e2 and e3.
    EXPECT_EQ(dtd->last, reinterpret_cast<xmlNodePtr>(e4));
    EXPECT_EQ(e4->parent, dtd);
    EXPECT_EQ(e4->doc, doc);
    // The declarations hold copies, so freeing both originals leaves e3 and e4 intact.
    xmlFreeDocElementContent(doc, model);
    xmlFreeDocElementContent(doc, pcdata);
}

TEST_F(DtdDeclTest, ElementRedefinitionIsAnErrorAndTheFirstWins) {
    ErrorCapture errors;
    // The two declarations differ in type, EMPTY and then ANY, so that the final check of etype
    // shows which one was kept.
    xmlElementPtr first = xmlAddElementDecl(nullptr, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(xmlAddElementDecl(nullptr, dtd, X("a"), XML_ELEMENT_TYPE_ANY, nullptr), nullptr);
    // Asserted rather than expected, since the lines below index the first report.
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].domain, XML_FROM_VALID);
    EXPECT_EQ(errors.reports[0].code, XML_DTD_ELEM_REDEFINED);
    EXPECT_EQ(errors.reports[0].message, "Redefinition of element a\n");
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("a")), first);
    EXPECT_EQ(first->etype, XML_ELEMENT_TYPE_EMPTY);
}

TEST_F(DtdDeclTest, TypeAndContentMustAgree) {
    xmlElementContentPtr c = xmlNewDocElementContent(doc, X("x"), XML_ELEMENT_CONTENT_ELEMENT);
    // The type is a plain int so that the table can also hold 0 and 7, which name no declarable
    // type.
    struct Case {
        int type;
        bool withContent;
        const char *message;
    } cases[] = {
        {XML_ELEMENT_TYPE_EMPTY, true, "xmlAddElementDecl: content != NULL for EMPTY\n"},
        {XML_ELEMENT_TYPE_ANY, true, "xmlAddElementDecl: content != NULL for ANY\n"},
        {XML_ELEMENT_TYPE_MIXED, false, "xmlAddElementDecl: content == NULL for MIXED\n"},
        {XML_ELEMENT_TYPE_ELEMENT, false, "xmlAddElementDecl: content == NULL for ELEMENT\n"},
        {0, false, "Internal: ELEMENT decl corrupted invalid type\n"},
        {7, true, "Internal: ELEMENT decl corrupted invalid type\n"},
    };
    // All six cases use the name e in one DTD. This works only because a refused call registers
    // nothing; otherwise a later case could report a redefinition instead of its own message.
    for (const Case &k : cases) {
        // A new capture for each case keeps the expected count at one.
        ErrorCapture errors;
        EXPECT_EQ(xmlAddElementDecl(nullptr, dtd, X("e"), static_cast<xmlElementTypeVal>(k.type),
                                    k.withContent ? c : nullptr),
                  nullptr);
        ASSERT_EQ(errors.count(), 1u) << k.message;
        EXPECT_EQ(errors.reports[0].code, XML_ERR_INTERNAL_ERROR);
        EXPECT_EQ(errors.reports[0].level, XML_ERR_ERROR);
        EXPECT_EQ(errors.reports[0].message, k.message);
    }
    // None of the refused declarations may have been linked into the DTD.
    EXPECT_EQ(dtd->children, nullptr);
    // A refused call does not take the model: c went through three cases and is still the test's
    // to free.
    xmlFreeDocElementContent(doc, c);
}

TEST_F(DtdDeclTest, EmbeddedParserContextHandsTheModelOver) {
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    // With this flag the context counts as part of a parser, and the declaration takes the
    // caller's model itself instead of a copy.
    v->flags = XML_VCTXT_USE_PCTXT;
    xmlElementContentPtr c = xmlNewDocElementContent(doc, X("x"), XML_ELEMENT_CONTENT_ELEMENT);
    xmlElementPtr e = xmlAddElementDecl(v, dtd, X("e"), XML_ELEMENT_TYPE_ELEMENT, c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->content, c);
    // The root of a model handed over gets the pointer value 1 as its parent. This is a marker and
    // no address, so code that climbs parent links must not follow it.
    EXPECT_EQ(c->parent, reinterpret_cast<xmlElementContentPtr>(1));
    // The model is not freed here, because it now belongs to the declaration and goes with the
    // document.
    xmlFreeValidCtxt(v);
}

TEST_F(DtdDeclTest, PlaceholderKeepsItsAttributeListWhenTheElementIsDeclared) {
    // No element "later" exists yet. Declaring an attribute for it makes an element record of
    // undefined type, which gives the attribute list a place to hang on.
    xmlAttributePtr a = xmlAddAttributeDecl(nullptr, dtd, X("later"), X("x"), nullptr,
                                            XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED, nullptr,
                                            nullptr);
    ASSERT_NE(a, nullptr);
    xmlElementPtr ph = xmlGetDtdElementDesc(dtd, X("later"));
    ASSERT_NE(ph, nullptr);
    EXPECT_EQ(ph->etype, XML_ELEMENT_TYPE_UNDEFINED);
    EXPECT_EQ(ph->attributes, a);
    // The placeholder is no child of the DTD; the attribute declaration is.
    EXPECT_EQ(dtd->children, reinterpret_cast<xmlNodePtr>(a));
    EXPECT_EQ(dtd->last, reinterpret_cast<xmlNodePtr>(a));

    // Capturing from here on shows that declaring an element over its placeholder is no
    // redefinition.
    ErrorCapture errors;
    xmlElementPtr e = xmlAddElementDecl(nullptr, dtd, X("later"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(errors.empty());
    // The list must survive the change from placeholder to declaration, or attributes declared
    // ahead of their element would be lost.
    EXPECT_EQ(e->attributes, a);
    EXPECT_EQ(e->etype, XML_ELEMENT_TYPE_EMPTY);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("later")), e);
    // Unlike the placeholder, the real declaration is linked as a child, after the attribute
    // declared before it.
    EXPECT_EQ(dtd->last, reinterpret_cast<xmlNodePtr>(e));
}

TEST_F(DtdDeclTest, PlaceholderOfTheInternalSubsetMovesToTheExternalDeclaration) {
    // Both subsets belong to the same document, which is how a declaration in one can find a
    // placeholder in the other.
    xmlDtdPtr ext = xmlNewDtd(doc, X("root"), nullptr, X("ext.dtd"));
    xmlAttributePtr a = xmlAddAttributeDecl(nullptr, dtd, X("e"), X("x"), nullptr,
                                            XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED, nullptr,
                                            nullptr);
    // The attribute was declared in the internal subset and the element in the external one. The
    // new element takes over the list, and the placeholder leaves the internal table, so the
    // lookup there finds nothing.
    xmlElementPtr e = xmlAddElementDecl(nullptr, ext, X("e"), XML_ELEMENT_TYPE_ANY, nullptr);
    ASSERT_TRUE(a && e);
    EXPECT_EQ(e->attributes, a);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("e")), nullptr);
}

TEST_F(DtdDeclTest, AttributeRedeclarations) {
    xmlDtdPtr ext = xmlNewDtd(doc, X("root"), nullptr, X("ext.dtd"));
    ErrorCapture errors;
    // The default "1" marks this declaration; the last check finds it unchanged after two rival
    // declarations with enumerations.
    xmlAttributePtr first = xmlAddAttributeDecl(nullptr, dtd, X("e"), X("a"), nullptr,
                                                XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_NONE, X("1"),
                                                nullptr);
    ASSERT_NE(first, nullptr);
    // The external subset loses against the internal one, silently, and the
    // enumeration it brought is freed (the leak check sees it).
    EXPECT_EQ(xmlAddAttributeDecl(nullptr, ext, X("e"), X("a"), nullptr,
                                  XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, nullptr,
                                  xmlCreateEnumeration(X("v"))),
              nullptr);
    EXPECT_TRUE(errors.empty());
    // A second declaration in the same subset warns; the first wins.
    EXPECT_EQ(xmlAddAttributeDecl(nullptr, dtd, X("e"), X("a"), nullptr,
                                  XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, nullptr,
                                  xmlCreateEnumeration(X("w"))),
              nullptr);
    // The one report comes from the repeat within the same subset. The clash between the subsets
    // added nothing to this same capture.
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_DTD_ATTRIBUTE_REDEFINED);
    EXPECT_EQ(errors.reports[0].level, XML_ERR_WARNING);
    EXPECT_EQ(errors.reports[0].message, "Attribute a of element e: already defined\n");
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("e"), X("a")), first);
    EXPECT_EQ(S(first->defaultValue), "1");
}

TEST_F(DtdDeclTest, DefaultValuesAreCheckedAgainstTheirType) {
    // The same text can pass for one type and fail for another. "1abc" is a name token but not a
    // name, since a name cannot start with a digit, so NMTOKEN keeps it and IDREF drops it. "a b"
    // is a list of two names, good for IDREFS but not for the single IDREF.
    struct Case {
        xmlAttributeType type;
        const char *value;
        bool kept;
    } cases[] = {
        {XML_ATTRIBUTE_NMTOKEN, "1abc", true},   {XML_ATTRIBUTE_IDREF, "1abc", false},
        {XML_ATTRIBUTE_IDREFS, "a b", true},     {XML_ATTRIBUTE_IDREF, "a b", false},
        {XML_ATTRIBUTE_NMTOKENS, " x y ", true}, {XML_ATTRIBUTE_CDATA, "1 2 !", true},
        {XML_ATTRIBUTE_ENTITY, "-x", false},
    };
    int n = 0;
    for (const Case &k : cases) {
        // The names a0, a1 and so on keep the cases apart: they share the element e, and a
        // repeated name would be refused as a redeclaration.
        std::string name = "a" + std::to_string(n++);
        xmlValidCtxtPtr v = xmlNewValidCtxt();
        // A new context starts with valid at 0, so it is set to 1 here to make the fall to 0
        // visible.
        v->valid = 1;
        ErrorCapture errors;
        xmlAttributePtr a = xmlAddAttributeDecl(v, dtd, X("e"), X(name), nullptr, k.type,
                                                XML_ATTRIBUTE_NONE, X(k.value), nullptr);
        // A bad default does not refuse the declaration: the attribute is recorded in either case,
        // only without its default value.
        ASSERT_NE(a, nullptr) << k.value;
        if (k.kept) {
            EXPECT_EQ(S(a->defaultValue), k.value);
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(v->valid, 1);
        } else {
            EXPECT_EQ(a->defaultValue, nullptr) << k.value;
            ASSERT_EQ(errors.count(), 1u);
            EXPECT_EQ(errors.reports[0].code, XML_DTD_ATTRIBUTE_DEFAULT);
            EXPECT_EQ(errors.reports[0].message,
                      "Attribute " + name + " of e: invalid default value\n");
            // The message leaves out the offending value, which travels in the report's third
            // string.
            EXPECT_EQ(errors.reports[0].str3, k.value);
            EXPECT_EQ(v->valid, 0);
        }
        xmlFreeValidCtxt(v);
    }
}

TEST_F(DtdDeclTest, SecondAndThirdIdAttributesReportBothSpellings) {
    // Each call adds one more ID attribute to the same element e, so the outcome depends on the
    // order of the calls.
    auto addId = [&](const char *name) {
        return xmlAddAttributeDecl(nullptr, dtd, X("e"), X(name), nullptr, XML_ATTRIBUTE_ID,
                                   XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    };
    ASSERT_NE(addId("id1"), nullptr);
    {
        ErrorCapture errors;
        // The surplus ID attribute is reported but still declared. At this point the list holds
        // only id1, so the one report is about the new attribute.
        ASSERT_NE(addId("id2"), nullptr);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].code, XML_DTD_MULTIPLE_ID);
        EXPECT_EQ(errors.reports[0].message,
                  "Element e has too may ID attributes defined : id2\n");
    }
    {
        ErrorCapture errors;
        ASSERT_NE(addId("id3"), nullptr);
        // Now the list already holds id1 and id2. Counting it reports id2, the one past the first,
        // and then id3 is reported as the new attribute, which makes two.
        ASSERT_EQ(errors.count(), 2u);
        // The count names the listed attribute past the first; then the new
        // one is reported in the other spelling.
        EXPECT_EQ(errors.reports[0].code, XML_DTD_MULTIPLE_ID);
        EXPECT_EQ(errors.reports[0].message,
                  "Element e has too many ID attributes defined : id2\n");
        EXPECT_EQ(errors.reports[1].message,
                  "Element e has too may ID attributes defined : id3\n");
    }
}

TEST_F(DtdDeclTest, NamespaceDeclarationsStayAheadInTheElementsList) {
    auto add = [&](const char *name, const char *prefix) {
        return xmlAddAttributeDecl(nullptr, dtd, X("e"), X(name), prefix ? X(prefix) : nullptr,
                                   XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    };
    // Traced call by call, the list grows from a to a b, then xmlns a b, then p xmlns a b, and at
    // last p xmlns a c b. The prefix xmlns makes p a namespace declaration, so it goes to the
    // front too.
    xmlAttributePtr a = add("a", nullptr);
    xmlAttributePtr b = add("b", nullptr);
    xmlAttributePtr xmlns = add("xmlns", nullptr);
    xmlAttributePtr p = add("p", "xmlns");
    xmlAttributePtr c = add("c", nullptr);
    xmlElementPtr e = xmlGetDtdElementDesc(dtd, X("e"));
    std::vector<xmlAttributePtr> order;
    // The nexth links chain the attributes of one element; this order is separate from the order
    // of the DTD's children.
    for (xmlAttributePtr i = e->attributes; i != nullptr; i = i->nexth) order.push_back(i);
    // Other attributes go right after the first one that is not a namespace
    // declaration.
    EXPECT_EQ(order, (std::vector<xmlAttributePtr>{p, xmlns, a, c, b}));
}

TEST_F(DtdDeclTest, AttributeDeclarationsDumpByteExactly) {
    // The enumeration is a linked list, a then b. The declaration takes it over, so the test does
    // not free it.
    xmlEnumerationPtr ab = xmlCreateEnumeration(X("a"));
    ab->next = xmlCreateEnumeration(X("b"));
    xmlAttributePtr en = xmlAddAttributeDecl(nullptr, dtd, X("e"), X("k"), nullptr,
                                             XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE,
                                             X("a"), ab);
    // A default of kind NONE has no keyword, so the quoted value follows the type directly.
    EXPECT_EQ(dump(xmlDumpAttributeDecl, en), "<!ATTLIST e k (a | b) \"a\">\n");
    xmlAttributePtr nota = xmlAddAttributeDecl(nullptr, dtd, X("e"), X("n"), nullptr,
                                               XML_ATTRIBUTE_NOTATION, XML_ATTRIBUTE_REQUIRED,
                                               nullptr, xmlCreateEnumeration(X("gif")));
    EXPECT_EQ(dump(xmlDumpAttributeDecl, nota), "<!ATTLIST e n NOTATION (gif) #REQUIRED>\n");
    // The value holds double quotes, so the dump puts it between single quotes. The element name
    // arrives as one qualified string, while the attribute's prefix is an argument of its own.
    xmlAttributePtr fixed = xmlAddAttributeDecl(nullptr, dtd, X("q:e"), X("f"), X("x"),
                                                XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED,
                                                X("say \"hi\""), nullptr);
    EXPECT_EQ(dump(xmlDumpAttributeDecl, fixed),
              "<!ATTLIST q:e x:f CDATA #FIXED 'say \"hi\"'>\n");
    xmlAttributePtr ids = xmlAddAttributeDecl(nullptr, dtd, X("e"), X("r"), nullptr,
                                              XML_ATTRIBUTE_IDREFS, XML_ATTRIBUTE_IMPLIED,
                                              nullptr, nullptr);
    EXPECT_EQ(dump(xmlDumpAttributeDecl, ids), "<!ATTLIST e r IDREFS #IMPLIED>\n");

    // For an invalid type the call is refused, and it must free the enumeration too, since the
    // test keeps no pointer to it.
    ErrorCapture errors;
    EXPECT_EQ(xmlAddAttributeDecl(nullptr, dtd, X("e"), X("z"), nullptr,
                                  static_cast<xmlAttributeType>(11), XML_ATTRIBUTE_NONE, nullptr,
                                  xmlCreateEnumeration(X("leak?"))),
              nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "Internal: ATTRIBUTE struct corrupted invalid type\n");
}

TEST_F(DtdDeclTest, CorruptRecordsAreReportedWhileDumping) {
    xmlElementPtr e = xmlAddElementDecl(nullptr, dtd, X("e"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlAttributePtr a = xmlAddAttributeDecl(nullptr, dtd, X("e"), X("a"), nullptr,
                                            XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED, nullptr,
                                            nullptr);
    // C code may store any int in these fields.
    auto poke = [](auto &field, int v) { memcpy(&field, &v, sizeof(v)); };
    ErrorCapture errors;
    poke(e->etype, 9);
    // An element dump stops right after the name, with no closing bracket or newline.
    EXPECT_EQ(dump(xmlDumpElementDecl, e), "<!ELEMENT e");
    poke(a->def, 9);
    // An attribute dump goes on past a bad field: the default keyword is left out, but the type
    // and the ending are written.
    EXPECT_EQ(dump(xmlDumpAttributeDecl, a), "<!ATTLIST e a CDATA>\n");
    // Restored before the type is broken, so that the next dump has one fault to report.
    a->def = XML_ATTRIBUTE_IMPLIED;
    poke(a->atype, 0);
    EXPECT_EQ(dump(xmlDumpAttributeDecl, a), "<!ATTLIST e a #IMPLIED>\n");
    std::vector<std::string> expected = {"Internal: ELEMENT struct corrupted invalid type\n",
                                         "Internal: ATTRIBUTE struct corrupted invalid def\n",
                                         "Internal: ATTRIBUTE struct corrupted invalid type\n"};
    // One message for each dump, in the order of the dumps.
    EXPECT_EQ(errors.messages(), expected);
    // The valid types are put back so that TearDown frees ordinary records.
    e->etype = XML_ELEMENT_TYPE_EMPTY;
    a->atype = XML_ATTRIBUTE_CDATA;
    // Nothing is written for missing arguments.
    xmlBufferPtr buf = xmlBufferCreate();
    xmlDumpElementDecl(buf, nullptr);
    xmlDumpAttributeTable(buf, nullptr);
    // Here the buffer is null as well, so this line only shows that the call returns.
    xmlDumpNotationDecl(nullptr, nullptr);
    EXPECT_EQ(xmlBufferLength(buf), 0);
    xmlBufferFree(buf);
}

TEST_F(DtdDeclTest, NotationsRefuseRepeatsAndEmptyIdentifiers) {
    ErrorCapture errors;
    // A notation needs a public or a system identifier. With neither, the call returns null
    // without a report.
    EXPECT_EQ(xmlAddNotationDecl(nullptr, dtd, X("none"), nullptr, nullptr), nullptr);
    EXPECT_TRUE(errors.empty());
    xmlNotationPtr pub = xmlAddNotationDecl(nullptr, dtd, X("gif"), X("-//GIF"), X("gif.exe"));
    xmlNotationPtr pubOnly = xmlAddNotationDecl(nullptr, dtd, X("png"), X("-//PNG"), nullptr);
    xmlNotationPtr sys = xmlAddNotationDecl(nullptr, dtd, X("jpg"), nullptr, X("jpg.exe"));
    ASSERT_TRUE(pub && pubOnly && sys);
    // A notation dump has a space before the closing bracket, unlike the element and attribute
    // dumps.
    EXPECT_EQ(dump(xmlDumpNotationDecl, pub), "<!NOTATION gif PUBLIC \"-//GIF\" \"gif.exe\" >\n");
    EXPECT_EQ(dump(xmlDumpNotationDecl, pubOnly), "<!NOTATION png PUBLIC \"-//PNG\" >\n");
    EXPECT_EQ(dump(xmlDumpNotationDecl, sys), "<!NOTATION jpg SYSTEM \"jpg.exe\" >\n");
    // The repeat differs from the first only in its identifiers; the name alone decides that it is
    // refused.
    EXPECT_EQ(xmlAddNotationDecl(nullptr, dtd, X("gif"), nullptr, X("other")), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_DTD_NOTATION_REDEFINED);
    EXPECT_EQ(errors.reports[0].message, "xmlAddNotationDecl: gif already defined\n");
    EXPECT_EQ(xmlGetDtdNotationDesc(dtd, X("gif")), pub);
}

TEST_F(DtdDeclTest, TablesCopyIntoEqualDumps) {
    xmlDocPtr dictDoc = xmlNewDoc(X("1.0"));
    // The dictionary is attached before anything is declared, so that it is in place when the
    // subset's strings are stored. The check of ownership at the end depends on this.
    dictDoc->dict = xmlDictCreate();
    xmlDtdPtr d = xmlCreateIntSubset(dictDoc, X("r"), nullptr, nullptr);
    xmlElementContentPtr model = sampleModel(dictDoc);
    xmlAddElementDecl(nullptr, d, X("s"), XML_ELEMENT_TYPE_ELEMENT, model);
    xmlFreeDocElementContent(dictDoc, model);
    xmlAddAttributeDecl(nullptr, d, X("s"), X("k"), nullptr, XML_ATTRIBUTE_ENUMERATION,
                        XML_ATTRIBUTE_NONE, X("a"), xmlCreateEnumeration(X("a")));
    xmlAddNotationDecl(nullptr, d, X("gif"), X("-//GIF"), nullptr);

    // The three table types are all hash tables, and the DTD keeps them as void pointers, so one
    // helper serves the copies and the originals.
    auto tableDump = [](auto f, void *table) {
        xmlBufferPtr buf = xmlBufferCreate();
        f(buf, static_cast<xmlHashTablePtr>(table));
        std::string s = S(xmlBufferContent(buf), "");
        xmlBufferFree(buf);
        return s;
    };
    xmlElementTablePtr el = xmlCopyElementTable(static_cast<xmlElementTablePtr>(d->elements));
    xmlAttributeTablePtr at = xmlCopyAttributeTable(static_cast<xmlAttributeTablePtr>(d->attributes));
    xmlNotationTablePtr no = xmlCopyNotationTable(static_cast<xmlNotationTablePtr>(d->notations));
    ASSERT_TRUE(el && at && no);
    EXPECT_EQ(tableDump(xmlDumpElementTable, el), "<!ELEMENT s (a , (b | c)* , d?)+>\n");
    // Dumping the source after the copy also shows that copying left it unchanged.
    EXPECT_EQ(tableDump(xmlDumpElementTable, d->elements), tableDump(xmlDumpElementTable, el));
    EXPECT_EQ(tableDump(xmlDumpAttributeTable, at), "<!ATTLIST s k (a) \"a\">\n");
    EXPECT_EQ(tableDump(xmlDumpNotationTable, no), "<!NOTATION gif PUBLIC \"-//GIF\" >\n");
    // Copies own their strings, outside the source dictionary.
    auto *ce = static_cast<xmlElementPtr>(xmlHashLookup2(el, X("s"), nullptr));
    ASSERT_NE(ce, nullptr);
    // The source element has the attribute k, but its copy starts with an empty list, because the
    // attribute table is copied separately.
    EXPECT_EQ(ce->attributes, nullptr);
    // The first particle of the copied model is a. Zero means that the dictionary does not own its
    // name.
    EXPECT_EQ(xmlDictOwns(dictDoc->dict, ce->content->c1->name), 0);
    // The copies belong to no DTD, so freeing the document would not release them.
    xmlFreeElementTable(el);
    xmlFreeAttributeTable(at);
    xmlFreeNotationTable(no);
    xmlFreeDoc(dictDoc);
}

// ---- Routing of validity reports ------------------------------------------------

struct ChannelLog {
    // Texts of successive calls are joined, so an unwanted second report would show here as well
    // as in the count.
    std::string text;
    // The context argument of the latest call, to be compared with the userData of the validation
    // context.
    void *data = nullptr;
    int calls = 0;
};

// The callback's only pointer argument carries the userData under test, so the log has to be
// reached through a global. It must point to a living log whenever logChannel can be called.
ChannelLog *gLog = nullptr;

// Has the printf-like signature of the error and warning callbacks and formats the message itself.
// Text beyond 511 characters is cut off.
void logChannel(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    char buf[512];
    vsnprintf(buf, sizeof(buf), msg, ap);
    va_end(ap);
    gLog->text += buf;
    gLog->data = ctx;
    gLog->calls++;
}

TEST_F(DtdDeclTest, ReportsGoThroughTheContextsCallbacks) {
    ChannelLog errorLog;
    gLog = &errorLog;
    int userData = 0;
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    v->userData = &userData;
    v->error = logChannel;
    // The first declaration succeeds silently and the second causes the single error.
    xmlAddElementDecl(v, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlAddElementDecl(v, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    EXPECT_EQ(errorLog.calls, 1);
    EXPECT_EQ(errorLog.text, "Redefinition of element a\n");
    EXPECT_EQ(errorLog.data, &userData);

    // Warnings take the warning callback.
    ChannelLog warnLog;
    gLog = &warnLog;
    // With the error callback gone, the warning can reach the log only through the warning
    // callback.
    v->error = nullptr;
    v->warning = logChannel;
    xmlAddAttributeDecl(v, dtd, X("a"), X("x"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    xmlAddAttributeDecl(v, dtd, X("a"), X("x"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    EXPECT_EQ(warnLog.calls, 1);
    EXPECT_EQ(warnLog.text, "Attribute x of element a: already defined\n");
    // Both logs are locals of this test, so the global must not keep pointing at one after it
    // ends.
    gLog = nullptr;
    xmlFreeValidCtxt(v);
}

TEST_F(DtdDeclTest, OnlyAnEmbeddedContextHandsItsParserContextToTheRaiser) {
    // The parser context is only zeroed memory, not a working parser. Its built-in validation
    // context is used in place, so it must not be freed separately.
    auto pctxt = std::make_unique<xmlParserCtxt>();
    memset(pctxt.get(), 0, sizeof(xmlParserCtxt));
    xmlValidCtxtPtr embedded = &pctxt->vctxt;
    embedded->userData = pctxt.get();
    embedded->flags = XML_VCTXT_USE_PCTXT;

    int userData = 0;
    // This context has userData but not the flag. Its report must name no parser context, which
    // shows that the flag decides and not the pointer.
    xmlValidCtxtPtr standalone = xmlNewValidCtxt();
    standalone->userData = &userData;

    ErrorCapture errors;
    // The notation and the first declaration of a are accepted. The two repeats then give one
    // report for each context, the embedded one first.
    xmlAddNotationDecl(embedded, dtd, X("n"), X("p"), nullptr);
    xmlAddElementDecl(embedded, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlAddElementDecl(embedded, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlAddElementDecl(standalone, dtd, X("a"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_EQ(errors.reports[0].ctxt, pctxt.get());
    EXPECT_EQ(errors.reports[1].ctxt, nullptr);
    EXPECT_EQ(errors.reports[1].domain, XML_FROM_VALID);
    // The unique_ptr releases only the structure, so the strings stored in its last error are
    // freed here.
    xmlResetError(&pctxt->lastError);
    xmlFreeValidCtxt(standalone);
}

}  // namespace
