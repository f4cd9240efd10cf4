// Validity rules judged while parsing that the finished tree cannot show:
// references in content, unused attribute defaults, namespace-aware value
// checks. Each case is parsed with and without entity substitution.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// Lets the unique_ptr alias below release a parser context on each way out of a scope, including
// the early return that a failed ASSERT makes from inside a loop.
struct CtxtDeleter {
    void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};
using Ctxt = std::unique_ptr<xmlParserCtxt, CtxtDeleter>;
using Doc = testsupport::OwnedDoc;

// One document with the outcome expected of it. The last two members have defaults, so a valid
// case can stop after an empty message list, and a case that needs an extra parser option has to
// spell out its code first.
struct ValidityCase {
    const char *name;
    const char *doc;
    // The validity reports, the same with and without substitution; none
    // means valid.
    std::vector<std::string> messages;
    // Zero means the codes are not compared. IdrefsWithColon and EntityWithColon leave it so: they
    // expect two reports each, one about syntax and one about an unknown target, and a single
    // value could not describe both.
    int code = 0;  // of every report
    // Combined by bitwise or with the validating and substitution flags, so it can add options but
    // not take validation away. EntityDefaultUsedAndCompleted passes XML_PARSE_DTDATTR here to
    // show that filling the default into the tree neither hides nor doubles the report.
    int options = 0;  // beside XML_PARSE_DTDVALID
};

class ParsedValidity : public ::testing::TestWithParam<ValidityCase> {};

// Parses the same text twice with new objects and holds both passes to the same expectations. A
// rule that looked at the finished tree would differ between the passes, because an entity
// reference is kept as a node in one and replaced by its content in the other.
TEST_P(ParsedValidity, ReportsExactlyTheseErrors) {
    const ValidityCase &c = GetParam();
    // The cast gives both list entries the type int; a braced list mixing int and the option's
    // enumeration type would not deduce for the loop.
    for (int subst : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        SCOPED_TRACE(subst != 0 ? "substituted" : "references kept");
        // Made anew for each pass and before the parse starts, so the reports compared below
        // belong to this pass alone.
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        const std::string text = c.doc;
        // The length is passed explicitly, taken from the string copy. No option for recovery is
        // set, so a returned tree also tells that the text was well-formed.
        Doc doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                  "t.xml", nullptr, XML_PARSE_DTDVALID | subst | c.options));
        // Validity errors do not withhold the tree: cases with messages must get a document just
        // as the valid ones do.
        ASSERT_NE(doc, nullptr);
        // Keeps the two kinds of error apart. A case whose text broke a well-formedness rule would
        // fail here even if its messages happened to match.
        EXPECT_EQ(ctxt->wellFormed, 1);
        // Compares the whole list, so a missing, repeated or reordered report fails, as does a
        // difference in the text, including the line feed that ends each message.
        EXPECT_EQ(errors.messages(), c.messages);
        for (const auto &r : errors.reports) {
            EXPECT_EQ(r.domain, XML_FROM_VALID) << r.message;
            if (c.code != 0) {
                EXPECT_EQ(r.code, c.code) << r.message;
            }
        }
        // The context's flag has to agree with the reports: 1 when the case lists no message, 0
        // when it lists one or more. This catches an error that is reported without marking the
        // document invalid, and the reverse.
        EXPECT_EQ(ctxt->valid, c.messages.empty() ? 1 : 0);
    }
}

// Becomes the suffix of the generated test's name. GoogleTest accepts letters, digits and
// underscores there and requires names to be unique within one instantiation, so a new case needs
// a name of that form.
std::string caseName(const ::testing::TestParamInfo<ValidityCase> &i) { return i.param.name; }

// Only literal white space may stand between child elements; an element
// declared EMPTY holds not even a reference to an empty entity.
INSTANTIATE_TEST_SUITE_P(
    ReferencesInContent, ParsedValidity,
    ::testing::Values(
        ValidityCase{"EmptyEntityInEmptyElement",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ENTITY e ''>]><r>&e;</r>",
                     {"Element r was declared EMPTY this one has content\n"},
                     XML_DTD_NOT_EMPTY},
        ValidityCase{"EmptyElementWithoutContentStaysValid",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ENTITY e ''>]><r></r>", {}},
        ValidityCase{"CharRefToSpaceInElementContent",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r>&#32;<a/></r>",
                     {"Element r content does not follow the DTD, Text not allowed\n"},
                     XML_DTD_CONTENT_MODEL},
        ValidityCase{"HexCharRefToLineFeedInElementContent",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r><a/>&#xA;</r>",
                     {"Element r content does not follow the DTD, Text not allowed\n"},
                     XML_DTD_CONTENT_MODEL},
        ValidityCase{"EntityReplacedByCharRefToSpace",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>"
                     "<!ENTITY s '&#38;#32;'>]><r>&s;<a/></r>",
                     {"Element r content does not follow the DTD, Text not allowed\n"},
                     XML_DTD_CONTENT_MODEL},
        ValidityCase{"EntityThroughEntityReplacedByCharRef",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>"
                     "<!ENTITY s '&#38;#32;'><!ENTITY t '&#38;s;'>]><r><a/>&t;</r>",
                     {"Element r content does not follow the DTD, Text not allowed\n"},
                     XML_DTD_CONTENT_MODEL},
        // The literal's character reference is expanded when the entity is
        // declared: its replacement text is literal white space.
        ValidityCase{"EntityOfExpandedCharRefIsWhiteSpace",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>"
                     "<!ENTITY s '&#32;'>]><r>&s;<a/></r>",
                     {}},
        ValidityCase{"EntityOfLiteralSpace",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>"
                     "<!ENTITY s ' '>]><r>&s;<a/></r>",
                     {}},
        ValidityCase{"LiteralWhiteSpace",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]><r>\n <a/> </r>", {}},
        ValidityCase{"CharRefInsideChildIsNotElementContent",
                     "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a (#PCDATA)>"
                     "<!ENTITY s '<a>&#38;#32;</a>'>]><r>&s;</r>",
                     {}},
        ValidityCase{"CharRefToSpaceInMixedContent",
                     "<!DOCTYPE r [<!ELEMENT r (#PCDATA|a)*><!ELEMENT a EMPTY>]><r>&#32;<a/></r>",
                     {}}),
    caseName);

// A default naming an undeclared entity or notation is an error only on an
// element that takes it.
INSTANTIATE_TEST_SUITE_P(
    UnusedDefaults, ParsedValidity,
    ::testing::Values(
        ValidityCase{"EntityDefaultOverridden",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!NOTATION n SYSTEM 'n'>"
                     "<!ENTITY x SYSTEM 'x' NDATA n><!ATTLIST r a ENTITY 'nope'>]><r a='x'/>",
                     {}},
        ValidityCase{"EntitiesDefaultOfUnusedElement",
                     "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT q EMPTY>"
                     "<!ATTLIST q a ENTITIES 'no pe'>]><r/>",
                     {}},
        ValidityCase{"NotationDefaultOverridden",
                     "<!DOCTYPE r [<!ELEMENT r ANY><!NOTATION n SYSTEM 'n'>"
                     "<!NOTATION m SYSTEM 'm'><!ATTLIST r a NOTATION (n|m) 'm'>]><r a='n'/>",
                     {}},
        ValidityCase{"IdrefDefaultOverridden",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a IDREF 'nope' i ID #IMPLIED>]>"
                     "<r i='z' a='z'/>",
                     {}},
        ValidityCase{"EntityDefaultUsed",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a ENTITY 'nope'>]><r/>",
                     {"ENTITY attribute a reference an unknown entity \"nope\"\n"},
                     XML_DTD_UNKNOWN_ENTITY},
        ValidityCase{"EntityDefaultUsedAndCompleted",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a ENTITY 'nope'>]><r/>",
                     {"ENTITY attribute a reference an unknown entity \"nope\"\n"},
                     XML_DTD_UNKNOWN_ENTITY, XML_PARSE_DTDATTR},
        ValidityCase{"FixedEntitiesDefaultUsed",
                     "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a ENTITIES #FIXED 'nope'>]><r/>",
                     {"ENTITIES attribute a reference an unknown entity \"nope\"\n"},
                     XML_DTD_UNKNOWN_ENTITY}),
    caseName);

// Under namespace processing the names of ID, IDREF(S), ENTITY(IES) and
// NOTATION values have no colon, and every namespace declaration of a start
// tag is an attribute that must be declared, xmlns:xml too.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, ParsedValidity,
    ::testing::Values(
        ValidityCase{"IdWithColon",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY><!ATTLIST foo id ID #IMPLIED>]>"
                     "<foo id='a:b'/>",
                     {"Syntax of value for attribute id of foo is not valid\n"},
                     XML_DTD_ATTRIBUTE_VALUE},
        ValidityCase{"IdrefsWithColon",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY>"
                     "<!ATTLIST foo id ID #IMPLIED r IDREFS #IMPLIED>]><foo id='a' r='a b:c'/>",
                     {"Syntax of value for attribute r of foo is not valid\n",
                      "IDREFS attribute r references an unknown ID \"b:c\"\n"}},
        // (An entity named with a colon is itself a namespace error.)
        ValidityCase{"EntityWithColon",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY><!ATTLIST foo e ENTITY #IMPLIED>]>"
                     "<foo e='a:b'/>",
                     {"Syntax of value for attribute e of foo is not valid\n",
                      "ENTITY attribute e reference an unknown entity \"a:b\"\n"}},
        ValidityCase{"NmtokenMayHoldColon",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY><!ATTLIST foo t NMTOKEN #IMPLIED>]>"
                     "<foo t='a:b'/>",
                     {}},
        ValidityCase{"UndeclaredXmlPrefixDeclaration",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY>]>"
                     "<foo xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
                     {"No declaration for attribute xmlns:xml of element foo\n"},
                     XML_DTD_UNKNOWN_ATTRIBUTE},
        ValidityCase{"DeclaredXmlPrefixDeclaration",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY><!ATTLIST foo xmlns:xml CDATA #IMPLIED>]>"
                     "<foo xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
                     {}},
        ValidityCase{"XmlPrefixDeclarationOfPrefixedElement",
                     "<!DOCTYPE p:foo [<!ELEMENT p:foo EMPTY>"
                     "<!ATTLIST p:foo xmlns:p CDATA #FIXED 'urn:p' xmlns:xml CDATA #IMPLIED>]>"
                     "<p:foo xmlns:p='urn:p' xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
                     {}},
        ValidityCase{"UndeclaredDefaultNamespace",
                     "<!DOCTYPE foo [<!ELEMENT foo EMPTY>]><foo xmlns='urn:x'/>",
                     {"No declaration for attribute xmlns of element foo\n"},
                     XML_DTD_UNKNOWN_ATTRIBUTE}),
    caseName);

// ---- standalone documents and external markup ---------------------------------

// Declarations read from external markup (the external subset, or an
// external parameter entity referenced from the internal subset) may
// neither normalise a value nor give a default in a document declared
// standalone.
struct StandaloneCase {
    const char *name;
    // Pasted between single quotes into the XML declaration, so it must be one of the two words
    // XML allows there.
    const char *standalone;  // "yes" or "no"
    // When true, the attribute list reaches the parser through %decls; inside the internal subset,
    // while the element declaration stays internal. When false, both declarations sit in the
    // external subset. The two routes are expected to count as external markup alike.
    bool throughEntity;      // the declarations come from a parameter entity
    // Appended to the document as it stands. Cases that are not about defaults write out both d
    // and f, since leaving either out of a standalone document would add a defaulting report to
    // the expected list.
    const char *root;        // the root element
    // In the order the reports are made; empty when the document is valid.
    std::vector<std::string> messages;
};

// The temporary folder supplies the test fixture, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second ::testing::Test base.
class StandaloneValidity : public testsupport::TempFolder,
                           public ::testing::WithParamInterface<StandaloneCase> {
protected:
    StandaloneValidity() : TempFolder("sax2standalone") {}
};

// Writes the declarations to a real file, builds a document that refers to it by path, and parses
// that document with and without entity substitution. The file is written once and read by both
// passes.
TEST_P(StandaloneValidity, ExternalMarkupCounts) {
    const StandaloneCase &c = GetParam();
    // Shared by all the cases. The types of t, i and e are tokenized, so their values lose outer
    // spaces and have inner runs collapsed; c is CDATA and keeps its spaces. An absent d or f is
    // supplied from its default, while the #IMPLIED attributes supply nothing.
    const std::string decls =
        "<!ATTLIST r t NMTOKEN #IMPLIED i ID #IMPLIED e (a|b) #IMPLIED c CDATA #IMPLIED"
        " d CDATA 'dflt' f (a|b) #FIXED 'a'>\n";
    // The explicit std::string starts the concatenation; two plain character pointers could not be
    // added.
    std::string text = std::string("<?xml version='1.0' standalone='") + c.standalone + "'?>\n";
    if (c.throughEntity) {
        // The returned path is used as the system identifier, set in single quotes, so it must not
        // contain one.
        const std::string pe = write("decls.ent", decls);
        // The reference has to follow the entity's declaration within the subset, since a
        // parameter entity must be declared before it is used.
        text += "<!DOCTYPE r [<!ELEMENT r EMPTY><!ENTITY % decls SYSTEM '" + pe + "'>%decls;]>\n";
    } else {
        const std::string dtd = write("ext.dtd", "<!ELEMENT r EMPTY>\n" + decls);
        text += "<!DOCTYPE r SYSTEM '" + dtd + "'>\n";
    }
    text += c.root;
    for (int subst : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        // The text is parsed from memory; the URL places it in the same folder as the declarations
        // and names it in reports.
        Doc doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                  (dir_ + "/t.xml").c_str(), nullptr, XML_PARSE_DTDVALID | subst));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(ctxt->wellFormed, 1);
        EXPECT_EQ(errors.messages(), c.messages) << text;
        EXPECT_EQ(ctxt->valid, c.messages.empty() ? 1 : 0);
    }
}

// The %s is a placeholder for plain text replacement and is not passed to a printf-style function.
const char *const kNormalized = "standalone: %s on r value had to be normalized based on "
                                "external subset declaration\n";

// Works on a copy of the template and replaces the two characters of the placeholder. For "t" the
// result begins "standalone: t on r value had to be normalized".
std::string normalized(const char *attr) {
    std::string m = kNormalized;
    return m.replace(m.find("%s"), 2, attr);
}

// NmtokenNormalizedBySubset turns ' x ' into 'x' and so draws a report; CdataIsNeverNormalized has
// the same spaces in c and draws none. DefaultFromSubset gives d itself, leaving f as the one
// default taken, whereas DefaultsFromEntity gives neither and expects d before f, the order of
// declaration. NotStandalone combines a padded value with two missing attributes and is still
// valid.
INSTANTIATE_TEST_SUITE_P(
    Sax2, StandaloneValidity,
    ::testing::Values(
        StandaloneCase{"NothingToNormalizeOrDefault", "yes", false,
                       "<r t='x' i='k' e='a' d='v' f='a'/>", {}},
        StandaloneCase{"NmtokenNormalizedBySubset", "yes", false,
                       "<r t=' x ' d='v' f='a'/>", {normalized("t")}},
        StandaloneCase{"IdNormalizedBySubset", "yes", false, "<r i='k ' d='v' f='a'/>",
                       {normalized("i")}},
        StandaloneCase{"EnumerationNormalizedByEntity", "yes", true,
                       "<r e=' b' d='v' f='a'/>", {normalized("e")}},
        StandaloneCase{"NmtokenNormalizedByEntity", "yes", true, "<r t='x  ' d='v' f='a'/>",
                       {normalized("t")}},
        StandaloneCase{"CdataIsNeverNormalized", "yes", true, "<r c=' x ' d='v' f='a'/>", {}},
        StandaloneCase{"NotStandalone", "no", true, "<r t=' x '/>", {}},
        StandaloneCase{"DefaultFromSubset", "yes", false, "<r d='v'/>",
                       {"standalone: attribute f on r defaulted from external subset\n"}},
        StandaloneCase{"DefaultsFromEntity", "yes", true, "<r/>",
                       {"standalone: attribute d on r defaulted from external subset\n",
                        "standalone: attribute f on r defaulted from external subset\n"}}),
    [](const ::testing::TestParamInfo<StandaloneCase> &i) { return std::string(i.param.name); });

// ---- declarations and groups across parameter entities --------------------------

// In the external subset a parameter entity referenced inside a declaration
// or group may hold part of it: invalid, never ill-formed. A reference
// between declarations must hold whole declarations: ill-formed.
struct NestingCase {
    const char *name;
    const char *subset;  // the external subset
    // Decides the severity as well as the outcome: true expects an ordinary error and a tree,
    // false a fatal error and no tree.
    bool wellFormed;
    const char *message;  // with or without validation when ill-formed, else when validating
};

class PeNesting : public testsupport::TempFolder,
                  public ::testing::WithParamInterface<NestingCase> {
protected:
    PeNesting() : TempFolder("sax2nesting") {}
};

// Reads the same external subset once without validation and once with it. The first pass shows
// which nesting faults matter to a parser that merely loads declarations, the second that
// validation adds the remaining ones.
TEST_P(PeNesting, ValidityOrWellFormedness) {
    const NestingCase &c = GetParam();
    const std::string dtd = write("ext.dtd", c.subset);
    // The root is empty and fits each declaration of r in the cases, so the nesting of the
    // entities is the one thing left to report.
    const std::string text = "<!DOCTYPE r SYSTEM '" + dtd + "'><r/>";
    for (int options : {static_cast<int>(XML_PARSE_DTDLOAD), static_cast<int>(XML_PARSE_DTDVALID)}) {
        // Equality is enough because each pass sets a single option.
        const bool validating = options == XML_PARSE_DTDVALID;
        SCOPED_TRACE(validating ? "validating" : "loading only");
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        Doc doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                  (dir_ + "/t.xml").c_str(), nullptr, options));
        EXPECT_EQ(ctxt->wellFormed, c.wellFormed ? 1 : 0);
        // EXPECT suffices here: a null document is the right result for an ill-formed case, and
        // nothing below reads the tree.
        EXPECT_EQ(doc != nullptr, c.wellFormed);
        std::vector<std::string> expected;
        // A well-formed case expects silence while only loading and one message while validating;
        // an ill-formed case expects its message in both passes.
        if (!c.wellFormed || validating) expected.push_back(c.message);
        EXPECT_EQ(errors.messages(), expected);
        for (const auto &r : errors.reports) {
            // Both kinds of fault share this code, so the level is what tells them apart.
            EXPECT_EQ(r.code, XML_ERR_ENTITY_BOUNDARY);
            EXPECT_EQ(r.level, c.wellFormed ? XML_ERR_ERROR : XML_ERR_FATAL);
        }
        // The flag is checked just where validation ran and the document could be parsed to its
        // end.
        if (c.wellFormed && validating) {
            EXPECT_EQ(ctxt->valid, 0);
        }
    }
}

// In the first case %e; expands to "EMPTY>", so the declaration opens in the subset and closes
// inside the entity: invalid, but readable. In the last, %g; stands between declarations and holds
// "<!ELEMENT r EMPTY", whose closing ">" lies outside the entity; that breaks well-formedness. The
// group case has its opening parenthesis inside the reference and its closing one outside.
INSTANTIATE_TEST_SUITE_P(
    Sax2, PeNesting,
    ::testing::Values(
        NestingCase{"DeclarationEndsInsideReference",
                    "<!ENTITY % e 'EMPTY>'>\n<!ELEMENT r %e;\n", true,
                    "Element declaration doesn't start and stop in the same entity\n"},
        NestingCase{"AttlistEndsInsideReference",
                    "<!ELEMENT r EMPTY><!ENTITY % a 'CDATA #IMPLIED>'>\n<!ATTLIST r x %a;\n",
                    true, "Attribute list declaration doesn't start and stop in the same entity\n"},
        NestingCase{"GroupBeginsInsideReference",
                    "<!ENTITY % g '(#PCDATA'>\n<!ELEMENT r %g;)>\n", true,
                    "Element content declaration doesn't start and stop in the same entity\n"},
        NestingCase{"DeclarationOutlivesReferenceBetweenDeclarations",
                    "<!ENTITY % g '<!ELEMENT r EMPTY'>\n%g;>\n", false,
                    "Element declaration doesn't start and stop in the same entity\n"}),
    [](const ::testing::TestParamInfo<NestingCase> &i) { return std::string(i.param.name); });

}  // namespace
