// Attribute values, namespace declarations and single declarations against
// the DTD, and attribute-value normalisation.
#include <algorithm>

#include "valid/validate_test_support.h"

namespace validatetest {
namespace {

using Messages = std::vector<std::string>;

// ---- Normalisation ------------------------------------------------------------

struct NormCase {
    const char *attr;
    const char *value;
    const char *expected;  // NULL: no copy
};

// Each parameter is run by the test below through both public normalisation functions, so one row
// fixes the result for the context form and the context-free form alike.
class Normalisation : public ValidateTest, public ::testing::WithParamInterface<NormCase> {};

TEST_P(Normalisation, FoldsSpacesOfDeclaredNonCdataValues) {
    // Only toks and cd are declared here. The name none in the parameter table stays undeclared on
    // purpose, which covers the path where the declaration lookup finds nothing.
    Doc d;
    d.element("e", "EMPTY");
    d.attribute("e", "toks", XML_ATTRIBUTE_NMTOKENS, XML_ATTRIBUTE_IMPLIED);
    d.attribute("e", "cd", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED);
    // Given a name alone, d.element builds a node. Given a content model as well, as above, it
    // adds a declaration to the DTD.
    xmlNodePtr e = d.element("e");
    const NormCase &c = GetParam();
    // Pass 0 calls the context-free form and pass 1 the form with a validation context. Both must
    // give the same answer for the same input.
    for (int withContext = 0; withContext < 2; withContext++) {
        Ctxt ctxt;
        xmlChar *out = withContext
                           ? xmlValidCtxtNormalizeAttributeValue(ctxt, d.doc, e, X(c.attr),
                                                                 X(c.value))
                           : xmlValidNormalizeAttributeValue(d.doc, e, X(c.attr), X(c.value));
        // Null means that the value is to be used as it stands, not that the call failed. A
        // declared token list that is already normal, such as "a b", still comes back as a new
        // string.
        if (c.expected == nullptr) {
            EXPECT_EQ(out, nullptr);
        } else {
            EXPECT_EQ(S(out), c.expected);
        }
        // The returned string belongs to the caller. In the rows that expect no copy this frees a
        // null pointer, which does nothing.
        xmlFree(out);
    }
    // The node was never added to the tree, so it is released by hand while its document still
    // exists.
    xmlFreeNode(e);
}

// In "  a   b  " the leading and trailing spaces go and the run of three becomes one, which leaves
// "a b". A value of spaces alone becomes an empty string, not null. In " a\t\tb " only the two
// outer spaces are dropped and both tabs survive.
INSTANTIATE_TEST_SUITE_P(
    Values, Normalisation,
    ::testing::Values(NormCase{"toks", "  a   b  ", "a b"}, NormCase{"toks", "a b", "a b"},
                      NormCase{"toks", "   ", ""},
                      // only the space character counts
                      NormCase{"toks", " a\t\tb ", "a\t\tb"},
                      // CDATA and undeclared attributes are left alone
                      NormCase{"cd", "  a  ", nullptr}, NormCase{"none", " a ", nullptr}));

// The declaration exists for p:e only, so a lookup by the local name e alone would find nothing
// and return null instead of "x y".
TEST_F(ValidateTest, NormalisationFindsDeclarationsUnderTheQualifiedElementName) {
    Doc d;
    d.attribute("p:e", "toks", XML_ATTRIBUTE_NMTOKENS, XML_ATTRIBUTE_IMPLIED);
    xmlNodePtr r = d.root();
    xmlNodePtr e = xmlAddChild(r, d.element("p:e"));
    xmlChar *out = xmlValidNormalizeAttributeValue(d.doc, e, X("toks"), X(" x  y "));
    EXPECT_EQ(S(out), "x y");
    xmlFree(out);
    // Each of the four arguments is left out in turn. With all of them present even a value that
    // needs no folding yields a copy, so null here comes from the missing argument.
    EXPECT_EQ(xmlValidNormalizeAttributeValue(nullptr, e, X("toks"), X("x")), nullptr);
    EXPECT_EQ(xmlValidNormalizeAttributeValue(d.doc, nullptr, X("toks"), X("x")), nullptr);
    EXPECT_EQ(xmlValidNormalizeAttributeValue(d.doc, e, nullptr, X("x")), nullptr);
    EXPECT_EQ(xmlValidNormalizeAttributeValue(d.doc, e, X("toks"), nullptr), nullptr);
}

// A standalone document must not depend on the external subset to get an
// attribute's value right.
TEST_F(ValidateTest, StandaloneNormalisationUnderExternalDeclarationIsReported) {
    // A report needs three things together: standalone equal to 1, a declaration in the external
    // subset and a value that normalisation changes. The first row has all three and each later
    // row lacks one of them. Both 0 and -1 count as not standalone.
    struct Case {
        int standalone;
        bool external;
        const char *value;
        bool reported;
    } cases[] = {
        {1, true, " a  b", true},  {1, true, "a b", false}, {0, true, " a  b", false},
        {-1, true, " a", false},   {1, false, " a  b", false},
    };
    for (const Case &c : cases) {
        Doc d;
        d.element("e", "EMPTY");
        // The same declaration goes into one subset or the other, so the place where it is found
        // is the only difference between the rows " a  b" with external true and false.
        xmlDtdPtr where = c.external ? d.external() : d.dtd;
        d.attribute("e", "toks", XML_ATTRIBUTE_NMTOKENS, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr,
                    nullptr, where);
        d.doc->standalone = c.standalone;
        xmlNodePtr e = xmlAddChild(d.root(), d.element("e"));
        ErrorCapture cap;
        Ctxt ctxt;
        // The flag starts at 1 so that clearing it can be seen. It must drop to 0 in the reported
        // case and stay untouched in the others.
        ctxt->valid = 1;
        xmlChar *out = xmlValidCtxtNormalizeAttributeValue(ctxt, d.doc, e, X("toks"), X(c.value));
        // A report does not stop the work: the normalised string is returned in the reported case
        // too, and the caller still has to free it.
        ASSERT_NE(out, nullptr);
        xmlFree(out);
        EXPECT_EQ(messages(cap, XML_DTD_NOT_STANDALONE),
                  c.reported ? Messages{"standalone: toks on e value had to be normalized based "
                                        "on external subset declaration\n"}
                             : Messages{})
            << c.standalone << " " << c.external << " '" << c.value << "'";
        EXPECT_EQ(ctxt->valid, c.reported ? 0 : 1);
        if (c.reported) {
            // The report carries the element, which lets a handler find the place in the tree.
            EXPECT_EQ(cap.find(XML_DTD_NOT_STANDALONE)->node, static_cast<void *>(e));
        }
        // The context-free form never reports.
        cap.clear();
        out = xmlValidNormalizeAttributeValue(d.doc, e, X("toks"), X(c.value));
        xmlFree(out);
        EXPECT_TRUE(cap.empty());
    }
}

// ---- Attribute declarations ----------------------------------------------------

TEST_F(ValidateTest, AttributeDeclarationChecks) {
    Doc d;
    d.element("e", "EMPTY");
    ErrorCapture cap;
    Ctxt ctxt;
    // The value x is a valid name token, so this declaration is the passing baseline. It is used
    // again below for the call without a document.
    xmlAttributePtr fine = d.attribute("e", "a", XML_ATTRIBUTE_NMTOKEN, XML_ATTRIBUTE_NONE, "x");
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, fine), 1);
    EXPECT_TRUE(cap.empty());

    // A default without the syntax of its type (set behind the table's back:
    // declaring refuses it).
    xmlAttributePtr bad = d.attribute("e", "b", XML_ATTRIBUTE_NMTOKEN, XML_ATTRIBUTE_NONE, "x");
    // The declaration's own string is kept and put back right after the check. Otherwise the
    // declaration would still point at a string literal when the document is freed.
    const xmlChar *saved = bad->defaultValue;
    bad->defaultValue = X("x y");
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, bad), 0);
    bad->defaultValue = saved;
    EXPECT_EQ(messages(cap, XML_DTD_ATTRIBUTE_DEFAULT),
              Messages{"Syntax of default value for attribute b of e is not valid\n"});

    // An ID must be #IMPLIED or #REQUIRED.
    cap.clear();
    // The default i is itself a valid name, so the result of 0 comes from the #FIXED kind and not
    // from the syntax of the value.
    xmlAttributePtr id = d.attribute("e", "id", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_FIXED, "i");
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, id), 0);
    EXPECT_EQ(messages(cap, XML_DTD_ID_FIXED),
              Messages{"ID attribute id of e is not valid must be #IMPLIED or #REQUIRED\n"});

    // A default outside the enumeration.
    cap.clear();
    // The last argument lists the allowed tokens, x and y. The default z is not one of them and
    // fails, while en2 below, with the same list and the default y, passes.
    xmlAttributePtr en =
        d.attribute("e", "en", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, "z", "x y");
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, en), 0);
    EXPECT_EQ(messages(cap, XML_DTD_ATTRIBUTE_VALUE),
              Messages{"Default value \"z\" for attribute en of e is not among the enumerated "
                       "set\n"});
    xmlAttributePtr en2 =
        d.attribute("e", "en2", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, "y", "x y");
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, en2), 1);

    // The two missing arguments are answered differently: without a document nothing can be
    // checked and the result is 0, while a missing declaration has nothing wrong with it and gives
    // 1.
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, nullptr, fine), 0);
    EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, nullptr), 1);
}

// The return value alone does not reveal this problem. All three blocks expect 1 together with an
// XML_DTD_ID_SUBSET report, so a caller has to look at the reports as well.
TEST_F(ValidateTest, SecondIdAttributeIsReportedButTheDeclarationStaysValid) {
    // In the internal subset, through the element's attribute list.
    {
        Doc d;
        d.element("e", "EMPTY");
        d.attribute("e", "id1", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED);
        xmlAttributePtr id2 = d.attribute("e", "id2", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED);
        ASSERT_NE(id2, nullptr);
        ErrorCapture cap;
        Ctxt ctxt;
        EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, id2), 1);
        EXPECT_EQ(messages(cap, XML_DTD_ID_SUBSET),
                  Messages{"Element e has 2 ID attribute defined in the internal subset : id2\n"});
        // The number of ID attributes is also passed as an integer in the report, so that a
        // handler need not parse the message.
        EXPECT_EQ(cap.find(XML_DTD_ID_SUBSET)->int1, 2);
    }
    // In the external subset.
    {
        Doc d;
        xmlDtdPtr ext = d.external();
        // The element and both attributes are declared in the external subset here, so the count
        // of 2 has to be found there, and the message names that subset.
        d.element("e", "EMPTY", ext);
        d.attribute("e", "id1", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr,
                    nullptr, ext);
        xmlAttributePtr id2 = d.attribute("e", "id2", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED,
                                          nullptr, nullptr, nullptr, ext);
        ErrorCapture cap;
        Ctxt ctxt;
        EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, id2), 1);
        EXPECT_EQ(messages(cap, XML_DTD_ID_SUBSET),
                  Messages{"Element e has 2 ID attribute defined in the external subset : id2\n"});
    }
    // One in each subset.
    {
        // Neither subset holds two ID attributes by itself, so a count made in one subset would
        // miss this. The message differs from the two above and gives no number.
        Doc d;
        xmlDtdPtr ext = d.external();
        d.element("e", "EMPTY", ext);
        d.attribute("e", "id1", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED);
        xmlAttributePtr id2 = d.attribute("e", "id2", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED,
                                          nullptr, nullptr, nullptr, ext);
        ASSERT_NE(id2, nullptr);
        ErrorCapture cap;
        Ctxt ctxt;
        EXPECT_EQ(xmlValidateAttributeDecl(ctxt, d.doc, id2), 1);
        EXPECT_EQ(messages(cap, XML_DTD_ID_SUBSET),
                  Messages{"Element e has ID attributes defined in the internal and external "
                           "subset : id2\n"});
    }
}

// ---- Element declarations --------------------------------------------------------

struct DuplicateCase {
    const char *model;
    // An empty list stands for a valid declaration. The test derives the expected return value
    // from it, so the table needs no column for the result.
    Messages expected;
};

TEST_F(ValidateTest, MixedDeclarationsNameEachElementOnce) {
    // The wording depends on where the repeat stands: "references of" when it is the last name in
    // the model, "references to" when more names follow. In (#PCDATA | a | b | a | b)* the second
    // a is followed by b and gives "to a", while the second b comes last and gives "of b".
    // Prefixes count, so p:a, q:a and a are three different names.
    const DuplicateCase cases[] = {
        {"(#PCDATA | a | b)*", {}},
        {"(#PCDATA | a | b | a)*", {"Definition of m has duplicate references of a\n"}},
        {"(#PCDATA | a | a | b)*", {"Definition of m has duplicate references to a\n"}},
        {"(#PCDATA | p:a | p:a)*", {"Definition of m has duplicate references of p:a\n"}},
        {"(#PCDATA | p:a | p:a | b)*", {"Definition of m has duplicate references to p:a\n"}},
        {"(#PCDATA | p:a | q:a | a)*", {}},
        {"(#PCDATA | a | b | a | b)*",
         {"Definition of m has duplicate references to a\n",
          "Definition of m has duplicate references of b\n"}},
    };
    for (const auto &c : cases) {
        Doc d;
        xmlElementPtr m = d.element("m", c.model);
        ASSERT_NE(m, nullptr) << c.model;
        ErrorCapture cap;
        Ctxt ctxt;
        EXPECT_EQ(xmlValidateElementDecl(ctxt, d.doc, m), c.expected.empty() ? 1 : 0) << c.model;
        EXPECT_EQ(messages(cap, XML_DTD_CONTENT_ERROR), c.expected) << c.model;
    }
}

// The check looks across to the other subset and compares names only, so EMPTY against ANY is
// still a redefinition. It works from either side, hence two equal messages, one from each call.
// The element f is declared once and passes.
TEST_F(ValidateTest, ElementDeclaredInBothSubsetsIsARedefinition) {
    Doc d;
    xmlElementPtr internal = d.element("e", "EMPTY");
    xmlElementPtr other = d.element("f", "ANY");
    xmlElementPtr external = d.element("e", "ANY", d.external());
    ASSERT_NE(external, nullptr);
    ErrorCapture cap;
    Ctxt ctxt;
    EXPECT_EQ(xmlValidateElementDecl(ctxt, d.doc, internal), 0);
    EXPECT_EQ(xmlValidateElementDecl(ctxt, d.doc, external), 0);
    EXPECT_EQ(messages(cap, XML_DTD_ELEM_REDEFINED),
              (Messages{"Redefinition of element e\n", "Redefinition of element e\n"}));
    cap.clear();
    EXPECT_EQ(xmlValidateElementDecl(ctxt, d.doc, other), 1);
    EXPECT_TRUE(cap.empty());
    // As with attribute declarations, a missing document gives 0 and a missing declaration gives
    // 1.
    EXPECT_EQ(xmlValidateElementDecl(ctxt, nullptr, other), 0);
    EXPECT_EQ(xmlValidateElementDecl(ctxt, d.doc, nullptr), 1);
    EXPECT_EQ(xmlValidateNotationDecl(ctxt, d.doc, nullptr), 1);
}

TEST_F(ValidateTest, NotationUse) {
    Doc d("root", false, false);
    // The notation is placed in the external subset alone, so the first check passes only if the
    // lookup goes beyond the internal one.
    xmlAddNotationDecl(nullptr, d.external(), X("gif"), nullptr, X("image/gif"));
    ErrorCapture cap;
    Ctxt ctxt;
    EXPECT_EQ(xmlValidateNotationUse(ctxt, d.doc, X("gif")), 1) << "external subset only";
    EXPECT_EQ(xmlValidateNotationUse(ctxt, d.doc, X("png")), 0);
    EXPECT_EQ(messages(cap, XML_DTD_UNKNOWN_NOTATION), Messages{"NOTATION png is not declared\n"});
    cap.clear();
    // The name png is undeclared and gave 0 above. Without a context the same call gives 1 and
    // reports nothing, so 1 does not prove that the notation exists.
    EXPECT_EQ(xmlValidateNotationUse(nullptr, d.doc, X("png")), 1) << "not checkable";
    EXPECT_TRUE(cap.empty());
    // A missing document or name gives -1, which keeps a bad call apart from the 0 of an
    // undeclared notation.
    EXPECT_EQ(xmlValidateNotationUse(ctxt, nullptr, X("gif")), -1);
    EXPECT_EQ(xmlValidateNotationUse(ctxt, d.doc, nullptr), -1);
}

// ---- One attribute -----------------------------------------------------------------

struct AttrCase {
    const char *name;
    const char *value;
    int result;
    Messages expected;
};

// GoogleTest uses this operator to print the parameter, so a failing case shows up as tok="a b"
// and not as a dump of bytes.
std::ostream &operator<<(std::ostream &os, const AttrCase &c) {
    return os << c.name << "=\"" << c.value << "\"";
}

// The fixture serves the parameterised test and plain TEST_F tests. The plain ones have no
// parameter and must not call GetParam().
class OneAttribute : public ValidateTest, public ::testing::WithParamInterface<AttrCase> {
protected:
    void SetUp() override {
        ValidateTest::SetUp();
        // The document is created here and not as a member object, because a member would be
        // constructed before the base class SetUp() has run. TearDown() keeps the reverse order:
        // document first, base class last.
        d_ = new Doc;
        Doc &d = *d_;
        d.element("e", "EMPTY");
        d.attribute("e", "cd", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "tok", XML_ATTRIBUTE_NMTOKEN, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "toks", XML_ATTRIBUTE_NMTOKENS, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "en", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_IMPLIED, nullptr, "x y");
        d.attribute("e", "fix", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED, "a&b<c");
        d.attribute("e", "id", XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "ref", XML_ATTRIBUTE_IDREF, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "refs", XML_ATTRIBUTE_IDREFS, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "ent", XML_ATTRIBUTE_ENTITY, XML_ATTRIBUTE_IMPLIED);
        d.attribute("e", "ents", XML_ATTRIBUTE_ENTITIES, XML_ATTRIBUTE_IMPLIED);
        // The attribute allows n1 and n2, while the DTD declares the notations n1 and n3. So n1
        // passes both checks, n2 is allowed but not declared, and n3 is declared but not allowed.
        // Changing either list breaks the nota rows of the table.
        d.attribute("e", "nota", XML_ATTRIBUTE_NOTATION, XML_ATTRIBUTE_IMPLIED, nullptr,
                    "n1 n2");
        xmlAddNotationDecl(nullptr, d.dtd, X("n1"), nullptr, X("n1.sys"));
        xmlAddNotationDecl(nullptr, d.dtd, X("n3"), nullptr, X("n3.sys"));
        // An ENTITY attribute may name only an unparsed entity. Here u is one, p is an ordinary
        // text entity and so of the wrong type, and the name missing is left undeclared for the
        // unknown case.
        xmlAddDocEntity(d.doc, X("u"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr,
                        X("u.bin"), X("n1"));
        xmlAddDocEntity(d.doc, X("p"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                        X("text"));
        e_ = xmlAddChild(d.root(), d.element("e"));
    }
    void TearDown() override {
        delete d_;
        ValidateTest::TearDown();
    }
    Doc *d_ = nullptr;
    // This node is linked under the root in SetUp(), so it belongs to the tree and is not freed
    // separately.
    xmlNodePtr e_ = nullptr;
};

TEST_P(OneAttribute, ChecksTheValueAgainstItsDeclaration) {
    const AttrCase &c = GetParam();
    xmlAttrPtr a = xmlNewProp(e_, X(c.name), X(c.value));
    ErrorCapture cap;
    Ctxt ctxt;
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, e_, a, X(c.value)), c.result);
    // The whole list is compared, without a filter by error code, so an extra message or a
    // different order fails the case too.
    EXPECT_EQ(cap.messages(), c.expected);
    for (const auto &r : cap.reports) {
        EXPECT_EQ(r.domain, XML_FROM_VALID);
        EXPECT_EQ(r.level, XML_ERR_ERROR);
    }
}

// Checking goes on after a first failure, so one value can give several messages: in "u p missing"
// u passes, then p and missing are each reported. Blanks at the ends are accepted for NMTOKENS
// ("\ta  b ") but not for IDREFS ("i1  "). The ref rows pass although no such ID exists, because
// checking one attribute does not resolve references.
INSTANTIATE_TEST_SUITE_P(
    Rules, OneAttribute,
    ::testing::Values(
        AttrCase{"cd", "any <&> text", 1, {}},
        AttrCase{"tok", "a-b.c", 1, {}},
        AttrCase{"tok", "a b", 0, {"Syntax of value for attribute tok of e is not valid\n"}},
        AttrCase{"toks", "\ta  b ", 1, {}},
        AttrCase{"en", "y", 1, {}},
        AttrCase{"en",
                 "z",
                 0,
                 {"Value \"z\" for attribute en of e is not among the enumerated set\n"}},
        // A fixed value holding & and < compares as it is.
        AttrCase{"fix", "a&b<c", 1, {}},
        AttrCase{"fix",
                 "other",
                 0,
                 {"Value for attribute fix of e is different from default \"a&b<c\"\n",
                  "Value for attribute fix of e must be \"a&b<c\"\n"}},
        AttrCase{"id", "i1", 1, {}},
        AttrCase{"id", "1i", 0, {"Syntax of value for attribute id of e is not valid\n"}},
        AttrCase{"ref", "i1", 1, {}},
        AttrCase{"refs", "i1 i2", 1, {}},
        AttrCase{"refs", "i1  ", 0, {"Syntax of value for attribute refs of e is not valid\n"}},
        AttrCase{"ent", "u", 1, {}},
        AttrCase{"ent",
                 "p",
                 0,
                 {"ENTITY attribute ent reference an entity \"p\" of wrong type\n"}},
        AttrCase{"ent",
                 "missing",
                 0,
                 {"ENTITY attribute ent reference an unknown entity \"missing\"\n"}},
        AttrCase{"ents",
                 "u p missing",
                 0,
                 {"ENTITIES attribute ents reference an entity \"p\" of wrong type\n",
                  "ENTITIES attribute ents reference an unknown entity \"missing\"\n"}},
        AttrCase{"nota", "n1", 1, {}},
        AttrCase{"nota",
                 "n2",
                 0,
                 {"Value \"n2\" for attribute nota of e is not a declared Notation\n",
                  "NOTATION attribute nota reference an unknown notation \"n2\"\n"}},
        AttrCase{"nota",
                 "n3",
                 0,
                 {"Value \"n3\" for attribute nota of e is not among the enumerated "
                  "notations\n"}},
        AttrCase{"zz", "v", 0, {"No declaration for attribute zz of element e\n"}}));

TEST_F(OneAttribute, TypesAreCopiedAndIdsAndReferencesRegistered) {
    xmlAttrPtr tok = xmlNewProp(e_, X("tok"), X("t"));
    xmlAttrPtr id = xmlNewProp(e_, X("id"), X("i1"));
    xmlAttrPtr ref = xmlNewProp(e_, X("ref"), X("i1"));
    Ctxt ctxt;
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, e_, tok, X("t")), 1);
    // Validation writes the declared type into the attribute node, so the call changes the tree as
    // well as judging it.
    EXPECT_EQ(tok->atype, XML_ATTRIBUTE_NMTOKEN);
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, e_, id, X("i1")), 1);
    // A successful check of an ID attribute also enters it in the document's ID table, and an
    // IDREF is entered in the list of references kept under its text. Later lookups depend on this
    // side effect.
    EXPECT_EQ(xmlGetID(d_->doc, X("i1")), id);
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, e_, ref, X("i1")), 1);
    xmlListPtr refs = xmlGetRefs(d_->doc, X("i1"));
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(xmlListSize(refs), 1);

    // The same ID on another element.
    xmlNodePtr e2 = xmlAddChild(d_->root(), d_->element("e"));
    xmlAttrPtr dup = xmlNewProp(e2, X("id"), X("i1"));
    ErrorCapture cap;
    // The value is well formed, so the 0 comes from the ID table alone, where i1 is already taken
    // by the attribute on e_.
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, e2, dup, X("i1")), 0);
    EXPECT_EQ(cap.messages(), Messages{"ID i1 already defined\n"});
    EXPECT_EQ(xmlGetID(d_->doc, X("i1")), id) << "the first keeps it";

    EXPECT_EQ(xmlValidateOneAttribute(ctxt, nullptr, e_, tok, X("t")), 0);
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, nullptr, tok, X("t")), 0);
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d_->doc, e_, nullptr, X("t")), 0);
}

// The syntax verdict on a value, for every declared type: the same as the
// public value checks give (names of the name types take no colon under
// namespaces), over edge cases and every short string of an alphabet of
// characters that matter, ASCII and not; in documents under the older
// edition's rules (which differ beyond ASCII only) for the ASCII values.
TEST_F(OneAttribute, ValueSyntaxAgreesWithThePublicChecks) {
    struct Typed {
        const char *attr;
        xmlAttributeType type;
        // True for the types whose values are names, where a colon is refused. The token types and
        // the enumeration accept one.
        bool names;
    };
    const Typed typed[] = {{"tok", XML_ATTRIBUTE_NMTOKEN, false},
                           {"toks", XML_ATTRIBUTE_NMTOKENS, false},
                           {"en", XML_ATTRIBUTE_ENUMERATION, false},
                           {"id", XML_ATTRIBUTE_ID, true},
                           {"ref", XML_ATTRIBUTE_IDREF, true},
                           {"refs", XML_ATTRIBUTE_IDREFS, true},
                           {"ent", XML_ATTRIBUTE_ENTITY, true},
                           {"ents", XML_ATTRIBUTE_ENTITIES, true},
                           {"nota", XML_ATTRIBUTE_NOTATION, true}};
    // The literal "a\xC2\xB7" "b" is split because b is a hexadecimal digit and would otherwise be
    // read as part of the escape. The entries "\xFF" and "a\xC3" are not well-formed UTF-8.
    std::vector<std::string> values = {"", " ", "a", "a ", " a", "a  b", "a\tb", "\ta",
                                       "\na b", "1a", ".a", "-", "a.b-c_d", "_:x", "a:b",
                                       "\x01", "a\x7F", "\xC3\xA9t\xC3\xA9", "a\xC2\xB7" "b",
                                       "\xC2\xB7", "a \xE2\x80\xBF", "\xFF", "a\xC3"};
    const char *alphabet[] = {"a", "1", " ", "\t", ".", ":", "\xC2\xB7", "\xC3\xA9", "-"};
    // Nine strings give 81 pairs and 729 triples. With the 23 values listed above, every type is
    // tried on 833 values.
    for (const char *x : alphabet)
        for (const char *y : alphabet) {
            values.push_back(std::string(x) + y);
            for (const char *z : alphabet) values.push_back(std::string(x) + y + z);
        }
    const std::string syntax = "Syntax of value for attribute ";
    for (bool old10 : {false, true}) {
        // The flag is set and never cleared, so the pass with false has to come first.
        if (old10) d_->doc->properties |= XML_DOC_OLD10;
        for (const Typed &t : typed) {
            for (const std::string &v : values) {
                // The public value check takes no document and so cannot know about the older
                // rules. Values with a byte above 0x7F are skipped in this pass because the two
                // verdicts may differ there.
                if (old10 && std::any_of(v.begin(), v.end(), [](char c) { return c & 0x80; }))
                    continue;
                SCOPED_TRACE(std::string(t.attr) + "=\"" + v + "\"" + (old10 ? " old" : ""));
                xmlNodePtr e = xmlAddChild(d_->root(), d_->element("e"));
                xmlAttrPtr a = xmlNewProp(e, X(t.attr), X(v));
                ErrorCapture cap;
                Ctxt ctxt;
                xmlValidateOneAttribute(ctxt, d_->doc, e, a, X(v));
                bool reported = false;
                // Other reports are normal here: a is no member of the enumeration x y, and an
                // entity a is unknown. Only messages that start with the syntax text count, and
                // the return value of the call is ignored for the same reason.
                for (const std::string &m : cap.messages())
                    reported |= m.compare(0, syntax.size(), syntax) == 0;
                // The expected verdict is the public one, tightened for names: a:b passes the
                // public check as an ID, but the colon makes it bad here. For tok the same value
                // stays good.
                bool good = xmlValidateAttributeValue(t.type, X(v)) == 1;
                if (t.names && v.find(':') != std::string::npos) good = false;
                EXPECT_EQ(reported, !good);
                // xmlFreeNode() does not detach a node from its tree, so the element has to be
                // unlinked first.
                xmlUnlinkNode(e);
                xmlFreeNode(e);
            }
        }
    }
}

// An ENTITY value of a standalone document that only the external subset
// declares: the lookup is repeated with standalone turned off, as written.
TEST_F(ValidateTest, EntityOfTheExternalSubsetTurnsStandaloneOff) {
    Doc d;
    d.element("e", "EMPTY");
    d.attribute("e", "ent", XML_ATTRIBUTE_ENTITY, XML_ATTRIBUTE_IMPLIED);
    // The external subset must exist before xmlAddDtdEntity() is called, since that function adds
    // the entity to it.
    d.external();
    xmlAddNotationDecl(nullptr, d.dtd, X("n1"), nullptr, X("n1.sys"));
    ASSERT_NE(xmlAddDtdEntity(d.doc, X("u"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr,
                              X("u.bin"), X("n1")),
              nullptr);
    d.doc->standalone = 1;
    xmlNodePtr e = xmlAddChild(d.root(), d.element("e"));
    xmlAttrPtr a = xmlNewProp(e, X("ent"), X("u"));
    ErrorCapture cap;
    Ctxt ctxt;
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d.doc, e, a, X("u")), 1);
    EXPECT_TRUE(cap.empty());
    // The successful lookup leaves a lasting change in the document: standalone goes from 1 to 0.
    // Code that reads the flag after validation sees the new value.
    EXPECT_EQ(d.doc->standalone, 0);
}

TEST_F(ValidateTest, AttributeDeclarationsOfQualifiedNames) {
    Doc d;
    d.element("p:e", "EMPTY");
    d.attribute("p:e", "a", XML_ATTRIBUTE_NMTOKEN, XML_ATTRIBUTE_IMPLIED);
    // The last argument is the prefix of the attribute, so this declares q:b. It is matched below
    // by the attribute b made in the namespace q.
    d.attribute("p:e", "b", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_IMPLIED, nullptr, "x", "q");
    d.attribute("f", "a", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_IMPLIED, nullptr, "x");
    xmlNodePtr e = xmlAddChild(d.root(), d.element("p:e"));
    xmlAttrPtr a = xmlNewProp(e, X("a"), X("a b"));
    xmlAttrPtr b = xmlNewNsProp(e, d.ns("q"), X("b"), X("y"));
    ErrorCapture cap;
    Ctxt ctxt;
    // Both values are wrong on purpose: "a b" is no single token, and y is not in the list.
    // Messages about syntax and enumeration prove that the declarations under p:e were found, as a
    // failed lookup would say "No declaration". The messages name the element without its prefix.
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d.doc, e, a, X("a b")), 0);
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d.doc, e, b, X("y")), 0);
    EXPECT_EQ(cap.messages(),
              (Messages{"Syntax of value for attribute a of e is not valid\n",
                        "Value \"y\" for attribute b of e is not among the enumerated set\n"}));
    // Under its plain name when no declaration names the prefixed one.
    xmlNodePtr f = xmlAddChild(d.root(), d.element("p:f"));
    xmlAttrPtr fa = xmlNewProp(f, X("a"), X("x"));
    cap.clear();
    EXPECT_EQ(xmlValidateOneAttribute(ctxt, d.doc, f, fa, X("x")), 1);
    EXPECT_TRUE(cap.empty());
}

// ---- Namespace declarations ---------------------------------------------------------

TEST_F(ValidateTest, NamespaceDeclarationsAgainstTheirDeclarations) {
    Doc d;
    d.element("e", "EMPTY");
    // The default namespace is declared as an attribute called xmlns, and a prefixed one as an
    // attribute named after its prefix, with xmlns as the attribute's own prefix. So p with
    // "xmlns" stands for xmlns:p.
    d.attribute("e", "xmlns", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED, "urn:a");
    d.attribute("e", "p", XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_IMPLIED, nullptr,
                "urn:x urn:y", "xmlns");
    d.attribute("e", "t", XML_ATTRIBUTE_NMTOKEN, XML_ATTRIBUTE_IMPLIED, nullptr, nullptr,
                "xmlns");
    d.attribute("e", "f", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED, "urn:f", nullptr, "xmlns");
    xmlNodePtr e = xmlAddChild(d.root(), d.element("e"));
    // Each namespace breaks a different rule: def and f differ from their fixed values, p is
    // outside its enumeration, t holds a space where a single token is required, and q has no
    // declaration.
    xmlNsPtr def = xmlNewNs(e, X("urn:b"), nullptr);
    xmlNsPtr p = xmlNewNs(e, X("urn:z"), X("p"));
    xmlNsPtr t = xmlNewNs(e, X("a b"), X("t"));
    xmlNsPtr f = xmlNewNs(e, X("urn:g"), X("f"));
    xmlNsPtr q = xmlNewNs(e, X("urn:q"), X("q"));
    struct Case {
        xmlNsPtr ns;
        int result;
        Messages expected;
    } cases[] = {
        {def,
         0,
         {"Value for attribute xmlns of e is different from default \"urn:a\"\n",
          "Value for attribute xmlns of e must be \"urn:a\"\n"}},
        {p, 0, {"Value \"urn:z\" for attribute xmlns:p of e is not among the enumerated set\n"}},
        {t, 0, {"Syntax of value for attribute xmlns:t of e is not valid\n"}},
        {f,
         0,
         {"Value for attribute xmlns:f of e is different from default \"urn:f\"\n",
          "Value for attribute xmlns:f of e must be \"urn:f\"\n"}},
        {q, 0, {"No declaration for attribute xmlns:q of element e\n"}},
    };
    for (const Case &c : cases) {
        ErrorCapture cap;
        Ctxt ctxt;
        // The element e has no prefix, so null is passed for it. The URI of the namespace is given
        // as the value to check.
        EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, e, nullptr, c.ns, c.ns->href), c.result)
            << S(c.ns->prefix);
        EXPECT_EQ(cap.messages(), c.expected) << S(c.ns->prefix);
    }
    ErrorCapture cap;
    Ctxt ctxt;
    // The namespace owns its href string, so the saved pointer must be back in place before the
    // tree is freed.
    const xmlChar *href = p->href;
    p->href = X("urn:y");  // borrowed for this check only
    EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, e, nullptr, p, X("urn:y")), 1);
    p->href = href;
    EXPECT_TRUE(cap.empty());
    // A missing namespace or element gives 0 without a message. The exact list expected for g
    // below relies on that, since it uses the same capture.
    EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, e, nullptr, nullptr, X("v")), 0);
    EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, nullptr, nullptr, p, X("v")), 0);

    // An element without namespace declarations declared gets 533 for xmlns.
    d.element("g", "EMPTY");
    xmlNodePtr g = xmlAddChild(d.root(), d.element("g"));
    xmlNsPtr gdef = xmlNewNs(g, X("urn:g"), nullptr);
    EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, g, nullptr, gdef, gdef->href), 0);
    EXPECT_EQ(cap.messages(), Messages{"No declaration for attribute xmlns of element g\n"});
}

TEST_F(ValidateTest, NamespaceDeclarationOfPrefixedElement) {
    Doc d;
    d.attribute("p:e", "xmlns", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_FIXED, "urn:a");
    xmlNodePtr e = xmlAddChild(d.root(), d.element("p:e"));
    xmlNsPtr def = xmlNewNs(e, X("urn:a"), nullptr);
    ErrorCapture cap;
    Ctxt ctxt;
    // The only declaration stands under p:e. With the prefix p it is found and its fixed value
    // urn:a matches; without the prefix the search is for a plain e and fails, although the node
    // and the value are the same.
    EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, e, X("p"), def, def->href), 1);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(xmlValidateOneNamespace(ctxt, d.doc, e, nullptr, def, def->href), 0)
        << "the element prefix selects the declaration";
}

// A validating parse registers the values as the parser keeps them: short
// ones interned in the document dictionary, longer ones as texts of it at
// an address of their own. Either way a repeated ID is reported, the first
// attribute keeps it, and references find it.
TEST_F(ValidateTest, ParsedIdsAreComparedByTheirText) {
    // The two values are 2 and 81 characters long, one for each way of storing a value described
    // above.
    for (const std::string &value : {std::string("i1"), std::string(80, 'v') + "1"}) {
        SCOPED_TRACE(value.size());
        // The three elements hold an ID, a reference to it and the same ID again. No white space
        // stands between the tags, so the first child of r is the first a element and not a text
        // node.
        const std::string xml =
            "<!DOCTYPE r [<!ELEMENT r (a*)><!ELEMENT a EMPTY>"
            "<!ATTLIST a id ID #IMPLIED ref IDREF #IMPLIED>]>"
            "<r><a id='" + value + "'/><a ref='" + value + "'/><a id='" + value + "'/></r>";
        ErrorCapture cap;
        xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
        ASSERT_NE(pctxt, nullptr);
        xmlDocPtr doc = xmlCtxtReadMemory(pctxt, xml.data(), static_cast<int>(xml.size()), "t",
                                          nullptr, XML_PARSE_DTDVALID);
        // A validity error does not make the document ill-formed, so the parser still returns a
        // tree. The failure shows only in the valid flag of the parser context, which is why that
        // context is kept.
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(pctxt->valid, 0);
        EXPECT_EQ(cap.messages(), Messages{"ID " + value + " already defined\n"});
        xmlNodePtr first = xmlDocGetRootElement(doc)->children;
        // The first a element has id as its only attribute, so properties points straight at it. A
        // result pointing at the third element would mean that the repeated ID had replaced the
        // first.
        EXPECT_EQ(xmlGetID(doc, X(value)), first->properties);
        xmlListPtr refs = xmlGetRefs(doc, X(value));
        ASSERT_NE(refs, nullptr);
        EXPECT_EQ(xmlListSize(refs), 1);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(pctxt);
    }
}

}  // namespace
}  // namespace validatetest
