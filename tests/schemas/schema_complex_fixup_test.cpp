// The second half of the schema fixup: complex types (content types,
// effective particles, attribute-use inheritance, wildcard union, the
// extension and restriction constraints), element declarations and
// substitution groups, and the content models, run on token sequences.
// Hostile schemas: circles of heads, long chains and exponential models.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_test_support.h"
#include "support/alloc_sweep.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using xsdtest::schemaReports;
using xsdtest::OwnedSchema;

// Wraps declarations in a schema whose target namespace urn:t is also bound to the prefix t, so
// bodies refer to their own components as t:name. There is no elementFormDefault, so local
// elements are unqualified: a local x is the token {"x", ""}, while a reference to a global e is
// {"e", "urn:t"}. It also fixes the meaning of ##other in the wildcards below as "not urn:t".
std::string xsd(const std::string &body) {
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
           "xmlns:t='urn:t'>" +
           body + "</xs:schema>";
}

// Reads the leading int of a schema component through an untyped pointer. This holds only for
// structs whose first member is their kind, as the term of a particle is, and the item must not be
// null.
int kindOf(const void *item) { return *static_cast<const int *>(item); }

// Returns an empty owner when the schema has errors, so callers test the result before they use
// it. Reports go to whatever ErrorCapture is alive at the time, which is why tests create theirs
// before they call this.
OwnedSchema parse(const std::string &text) {
    xmlSchemaParserCtxtPtr ctxt =
        xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
    EXPECT_NE(ctxt, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(ctxt);
    // The context is released before the schema is looked at; from here on only the returned
    // OwnedSchema keeps components alive, and the raw pointers taken from it die with it.
    xmlSchemaFreeParserCtxt(ctxt);
    return OwnedSchema(schema);
}

// Looks up a named type by local name alone, which is enough since the test schemas have a single
// target namespace. An unknown name gives null, and the callers dereference the result at once, so
// a typo in a name shows as a crash and not as a failed expectation.
xmlSchemaTypePtr type(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaTypePtr>(xmlHashLookup(s->typeTable, X(name)));
}

xmlSchemaElementPtr element(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaElementPtr>(xmlHashLookup(s->elementTable, X(name)));
}

// Keeps the order of the list, which tests compare on purpose: own attribute uses come before
// inherited ones. A null list, as for a type without attributes, gives an empty vector.
std::vector<std::string> useNames(xmlSchemaItemListPtr list) {
    std::vector<std::string> out;
    for (int i = 0; list != nullptr && i < list->nbItems; i++)
        out.push_back(S(static_cast<xmlSchemaAttributeUsePtr>(list->items[i])->declaration->name));
    return out;
}

// One child: local name and namespace ("" for none).
struct Token {
    // Both pointers are borrowed, in practice from string literals. The namespace must be "" and
    // not null for "none", because accepts() reads its first character.
    const char *name;
    const char *ns;
};

// True when the compiled model accepts exactly this sequence of children.
bool accepts(xmlSchemaTypePtr t, const std::vector<Token> &children) {
    // EXPECT and not ASSERT, since the fatal form contains a plain return and cannot be used in a
    // function that returns a value. The next line does the early exit by hand, so a missing model
    // counts as a failure of the test and as "not accepted".
    EXPECT_NE(t->contentAutomaton, nullptr);
    if (t->contentAutomaton == nullptr) return false;
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(t->contentAutomaton, nullptr, nullptr);
    bool ok = true;
    for (const Token &c : children) {
        // A negative result means that no transition fits this child, and the run ends there. Zero
        // and one both mean that the input so far is possible, so neither decides anything yet. An
        // empty namespace is passed as null, which pushes the local name alone.
        if (xmlRegExecPushString2(exec, X(c.name), *c.ns ? X(c.ns) : nullptr, nullptr) < 0) {
            ok = false;
            break;
        }
    }
    // The null string marks the end of input, and 1 says that the automaton stands in a final
    // state. Without this step a mere prefix would pass: for three or more a, the children a a are
    // pushed without error and only the end is refused.
    if (ok) ok = xmlRegExecPushString(exec, nullptr, nullptr) == 1;
    // The loop leaves by break and not by return, so a refused child also comes through here and
    // the execution context is freed.
    xmlRegFreeExecCtxt(exec);
    return ok;
}

// Adds nothing to xsdtest::Xsd; it gives the tests below a suite name of their own.
class ComplexFixup : public xsdtest::Xsd {};

// ---- Schema errors of complex types and declarations, texts exact -----------------

struct ErrorCase {
    // The body is the inside of the schema element, as xsd() expects it. Each report has the form
    // code|level|message with its closing newline; level 2 is an error and level 1 a warning that
    // lets the schema load.
    const char *name;
    std::string body;
    std::vector<std::string> reports;
};

TEST_F(ComplexFixup, ReportsOfTypesAndDeclarations) {
    // The base shared by many cases: element-only content with one required x, a required
    // attribute r and an optional o. Cases that restrict it correctly in other respects repeat x
    // and r, so that the one fault under test is the only thing to report.
    const std::string b =
        "<xs:complexType name='b'><xs:sequence><xs:element name='x'/></xs:sequence>"
        "<xs:attribute name='r' use='required'/><xs:attribute name='o'/></xs:complexType>";
    // The reports are compared as whole lists, so a case also fails when a fault causes a second,
    // follow-up message. Just one case expects two reports: of two heads naming each other, each
    // is reported from its own point of view, while a head of itself gives one.
    const std::vector<ErrorCase> cases = {
        {"optional against required", b +
             "<xs:complexType name='d'><xs:complexContent><xs:restriction base='t:b'>"
             "<xs:sequence><xs:element name='x'/></xs:sequence>"
             "<xs:attribute name='r' use='optional'/></xs:restriction></xs:complexContent>"
             "</xs:complexType>",
         {"1788|2|complex type '{urn:t}d', attribute use 'r': The 'optional' attribute use is "
          "inconsistent with the corresponding 'required' attribute use of the base complex "
          "type definition '{urn:t}b'.\n"}},
        {"prohibited required", b +
             "<xs:complexType name='d'><xs:complexContent><xs:restriction base='t:b'>"
             "<xs:sequence><xs:element name='x'/></xs:sequence>"
             "<xs:attribute name='r' use='prohibited'/></xs:restriction></xs:complexContent>"
             "</xs:complexType>",
         {"1791|2|complex type '{urn:t}d': A matching attribute use for the 'required' "
          "attribute use 'r' of the base complex type definition '{urn:t}b' is missing.\n"}},
        {"two ID attributes",
         "<xs:complexType name='d'><xs:attribute name='i1' type='xs:ID'/>"
         "<xs:attribute name='i2' type='xs:ID'/></xs:complexType>",
         {"3087|2|complex type '{urn:t}d': There must not exist more than one attribute "
          "declaration of type 'xs:ID' (or derived from 'xs:ID'). The attribute use 'i1' "
          "violates this constraint.\n"}},
        {"an ID inherited and one declared",
         "<xs:complexType name='b2'><xs:attribute name='i1' type='xs:ID'/></xs:complexType>"
         "<xs:complexType name='d'><xs:complexContent><xs:extension base='t:b2'>"
         "<xs:attribute name='i2' type='xs:ID'/></xs:extension></xs:complexContent>"
         "</xs:complexType>",
         {"3087|2|complex type '{urn:t}d': There must not exist more than one attribute "
          "declaration of type 'xs:ID' (or derived from 'xs:ID'). The attribute use 'i2' "
          "violates this constraint.\n"}},
        {"complex content over a simple base",
         "<xs:complexType name='d'><xs:complexContent><xs:extension base='xs:int'/>"
         "</xs:complexContent></xs:complexType>",
         {"3076|2|complex type '{urn:t}d': If using <complexContent>, the base type is "
          "expected to be a complex type. The base type "
          "'{http://www.w3.org/2001/XMLSchema}int' is a simple type.\n"}},
        {"simple content restricting a simple type",
         "<xs:complexType name='d'><xs:simpleContent><xs:restriction base='xs:int'/>"
         "</xs:simpleContent></xs:complexType>",
         {"3076|2|complex type '{urn:t}d': If using <simpleContent> and <restriction>, the "
          "base type must be a complex type. The base type "
          "'{http://www.w3.org/2001/XMLSchema}int' is a simple type.\n"}},
        {"simple content extending element-only content", b +
             "<xs:complexType name='d'><xs:simpleContent><xs:extension base='t:b'/>"
             "</xs:simpleContent></xs:complexType>",
         {"3076|2|complex type '{urn:t}d': If <simpleContent> and <extension> is used, the "
          "base type must be a simple type. The base type '{urn:t}b' is a complex type.\n"}},
        {"simple content restricting element-only content", b +
             "<xs:complexType name='d'><xs:simpleContent><xs:restriction base='t:b'/>"
             "</xs:simpleContent></xs:complexType>",
         {"3076|2|complex type '{urn:t}d': If <simpleContent> and <restriction> is used, the "
          "base type must be a simple type or a complex type with mixed content and particle "
          "emptiable. The base type '{urn:t}b' is none of those.\n"}},
        {"simple content restricting mixed content without a simpleType",
         "<xs:complexType name='m' mixed='true'><xs:sequence>"
         "<xs:element name='x' minOccurs='0'/></xs:sequence></xs:complexType>"
         "<xs:complexType name='d'><xs:simpleContent><xs:restriction base='t:m'/>"
         "</xs:simpleContent></xs:complexType>",
         {"3076|2|complex type '{urn:t}d': A <simpleType> is expected among the children of "
          "<restriction>, if <simpleContent> is used and the base type '{urn:t}m' is a "
          "complex type.\n"}},
        {"final extension",
         "<xs:complexType name='f' final='extension'/>"
         "<xs:complexType name='d'><xs:complexContent><xs:extension base='t:f'/>"
         "</xs:complexContent></xs:complexType>",
         {"3063|2|complex type '{urn:t}d': The 'final' of the base type definition contains "
          "'extension'.\n"}},
        {"final restriction",
         "<xs:complexType name='f' final='restriction'/>"
         "<xs:complexType name='d'><xs:complexContent><xs:restriction base='t:f'/>"
         "</xs:complexContent></xs:complexType>",
         {"1787|2|complex type '{urn:t}d': The 'final' of the base type definition contains "
          "'restriction'.\n"}},
        {"mixed content extending element-only content", b +
             "<xs:complexType name='d' mixed='true'><xs:complexContent>"
             "<xs:extension base='t:b'><xs:sequence><xs:element name='y'/></xs:sequence>"
             "</xs:extension></xs:complexContent></xs:complexType>",
         {"3063|2|complex type '{urn:t}d': The content type of both, the type and its base "
          "type, must either 'mixed' or 'element-only'.\n"}},
        {"element content extending simple content",
         "<xs:complexType name='s'><xs:simpleContent><xs:extension base='xs:int'/>"
         "</xs:simpleContent></xs:complexType>"
         "<xs:complexType name='d'><xs:complexContent><xs:extension base='t:s'>"
         "<xs:sequence><xs:element name='x'/></xs:sequence></xs:extension>"
         "</xs:complexContent></xs:complexType>",
         {"3063|2|complex type '{urn:t}d': The content type of both, the type and its base "
          "type, must either 'mixed' or 'element-only'.\n"}},
        {"mixed restricting element-only", b +
             "<xs:complexType name='d' mixed='true'><xs:complexContent>"
             "<xs:restriction base='t:b'><xs:sequence><xs:element name='x'/></xs:sequence>"
             "<xs:attribute name='r' use='required'/></xs:restriction></xs:complexContent>"
             "</xs:complexType>",
         {"1787|2|complex type '{urn:t}d': If the content type is 'mixed', then the content "
          "type of the base type must also be 'mixed'.\n"}},
        {"empty restricting required content", b +
             "<xs:complexType name='d'><xs:complexContent><xs:restriction base='t:b'>"
             "<xs:attribute name='r' use='required'/></xs:restriction></xs:complexContent>"
             "</xs:complexType>",
         {"1787|2|complex type '{urn:t}d': The content type of the base type must be either "
          "empty or 'mixed' (or 'elements-only') and an emptiable particle.\n"}},
        {"an all group extending content",
         b + "<xs:complexType name='d'><xs:complexContent><xs:extension base='t:b'><xs:all>"
             "<xs:element name='y'/></xs:all></xs:extension></xs:complexContent>"
             "</xs:complexType>",
         {"3091|2|Element '{http://www.w3.org/2001/XMLSchema}complexType': The type has an "
          "'all' model group in its {content type} and thus cannot be "
          "derived from a non-empty type, since this would produce a 'sequence' model group "
          "containing the 'all' model group; 'all' model groups are not allowed to appear "
          "inside other model groups.\n"}},
        {"extending an all group",
         "<xs:complexType name='a'><xs:all><xs:element name='x'/></xs:all></xs:complexType>"
         "<xs:complexType name='d'><xs:complexContent><xs:extension base='t:a'>"
         "<xs:sequence><xs:element name='y'/></xs:sequence></xs:extension>"
         "</xs:complexContent></xs:complexType>",
         {"3091|2|Element '{http://www.w3.org/2001/XMLSchema}complexType': A type cannot be "
          "derived by extension from a type which has an 'all' model "
          "group in its {content type}, since this would produce a 'sequence' model group "
          "containing the 'all' model group; 'all' model groups are not allowed to appear "
          "inside other model groups.\n"}},
        {"inexpressible wildcard union",
         "<xs:complexType name='w'><xs:anyAttribute namespace='##local'/></xs:complexType>"
         "<xs:complexType name='d'><xs:complexContent><xs:extension base='t:w'>"
         "<xs:anyAttribute namespace='##other'/></xs:extension></xs:complexContent>"
         "</xs:complexType>",
         {"1794|2|The union of the wildcard is not expressible.\n"}},
        {"a default on element-only content", b + "<xs:element name='e' type='t:b' default='v'/>",
         {"3059|2|complex type '{urn:t}b': For a string to be a valid default, the type "
          "definition must be a simple type or a complex type with mixed content and a "
          "particle emptiable.\n"}},
        {"a fixed value of an ID type", "<xs:element name='e' type='xs:ID' fixed='v'/>",
         {"3048|2|element decl. '{urn:t}e': The type definition (or type definition's "
          "content type) is or is derived from ID; value constraints are not allowed in "
          "conjunction with such a type definition.\n"}},
        {"an ID content type",
         "<xs:complexType name='s'><xs:simpleContent><xs:extension base='xs:ID'/>"
         "</xs:simpleContent></xs:complexType><xs:element name='e' type='t:s' default='v'/>",
         {"3048|2|element decl. '{urn:t}e': The type definition (or type definition's "
          "content type) is or is derived from ID; value constraints are not allowed in "
          "conjunction with such a type definition.\n"}},
        {"a default not of the type", "<xs:element name='e' type='xs:int' default='v'/>",
         {"1824|2|Element '{http://www.w3.org/2001/XMLSchema}element', attribute 'default': "
          "'v' is not a valid value of the atomic type 'xs:int'.\n"}},
        {"heads naming each other",
         "<xs:element name='a' substitutionGroup='t:b'/>"
         "<xs:element name='b' substitutionGroup='t:a'/>",
         {"3049|2|element decl. '{urn:t}a': The element declaration '{urn:t}a' defines a "
          "circular substitution group to element declaration '{urn:t}a'.\n",
          "3049|2|element decl. '{urn:t}b': The element declaration '{urn:t}b' defines a "
          "circular substitution group to element declaration '{urn:t}b'.\n"}},
        {"a head of itself", "<xs:element name='a' substitutionGroup='t:a'/>",
         {"3049|2|element decl. '{urn:t}a': The element declaration '{urn:t}a' defines a "
          "circular substitution group to element declaration '{urn:t}a'.\n"}},
        {"a member type the head's final rejects",
         "<xs:element name='h' type='xs:decimal' final='restriction'/>"
         "<xs:element name='m' type='xs:int' substitutionGroup='t:h'/>",
         {"3047|2|element decl. '{urn:t}m': The type definition "
          "'{http://www.w3.org/2001/XMLSchema}int' was either rejected by the substitution "
          "group affiliation '{urn:t}h', or not validly derived from its type definition "
          "'{http://www.w3.org/2001/XMLSchema}decimal'.\n"}},
        {"a member type not derived from the head's",
         "<xs:element name='h' type='xs:int'/>"
         "<xs:element name='m' type='xs:string' substitutionGroup='t:h'/>",
         {"3047|2|element decl. '{urn:t}m': The type definition "
          "'{http://www.w3.org/2001/XMLSchema}string' was either rejected by the substitution "
          "group affiliation '{urn:t}h', or not validly derived from its type definition "
          "'{http://www.w3.org/2001/XMLSchema}int'.\n"}},
        {"two elements of one name in a choice",
         "<xs:complexType name='d'><xs:choice><xs:element name='a'/><xs:element name='a'/>"
         "</xs:choice></xs:complexType>",
         {"3070|2|complex type '{urn:t}d': The content model is not determinist.\n"}},
        {"a wildcard overlapping an element",
         "<xs:complexType name='d'><xs:choice><xs:element name='a'/><xs:any namespace='##any'/>"
         "</xs:choice></xs:complexType>",
         {"3070|2|complex type '{urn:t}d': The content model is not determinist.\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, created before the parse; a shared one would carry the
        // reports of earlier cases into the comparison.
        ErrorCapture cap;
        OwnedSchema s = parse(xsd(c.body));
        // Non-fatal checks, so that one wrong case does not hide the results of those after it.
        EXPECT_FALSE(s);
        EXPECT_EQ(schemaReports(cap), c.reports);
    }
}

// ---- Content types, particles, attribute uses and wildcards ------------------------

TEST_F(ComplexFixup, ExtensionBuildsContentFromTheBase) {
    ErrorCapture cap;
    // The types form pairs of base and extension: noOwn adds nothing to seq, more adds an element,
    // an attribute and a wildcard, overEmpty adds elements to a type with none, and mixedExt is
    // mixed over a mixed base without a particle of its own.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='empty'><xs:attribute name='a'/></xs:complexType>"
        "<xs:complexType name='seq'><xs:sequence><xs:element name='x'/></xs:sequence>"
        "<xs:attribute name='b'/><xs:anyAttribute namespace='urn:a'/></xs:complexType>"
        "<xs:complexType name='noOwn'><xs:complexContent><xs:extension base='t:seq'/>"
        "</xs:complexContent></xs:complexType>"
        "<xs:complexType name='more'><xs:complexContent><xs:extension base='t:seq'>"
        "<xs:sequence><xs:element name='y'/></xs:sequence><xs:attribute name='c'/>"
        "<xs:anyAttribute namespace='##other'/></xs:extension></xs:complexContent>"
        "</xs:complexType>"
        "<xs:complexType name='overEmpty'><xs:complexContent><xs:extension base='t:empty'>"
        "<xs:sequence><xs:element name='z'/></xs:sequence></xs:extension>"
        "</xs:complexContent></xs:complexType>"
        "<xs:complexType name='mixedNone' mixed='true'/>"
        "<xs:complexType name='mseq' mixed='true'><xs:sequence><xs:element name='x'/>"
        "</xs:sequence></xs:complexType>"
        "<xs:complexType name='mixedExt' mixed='true'><xs:complexContent>"
        "<xs:extension base='t:mseq'/></xs:complexContent></xs:complexType>"));
    // Must be fatal: the lookups that follow go straight into the schema and would dereference
    // null after a failed parse. The captured reports are printed to show why it failed.
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    xmlSchemaTypePtr seq = type(s.get(), "seq");
    xmlSchemaTypePtr noOwn = type(s.get(), "noOwn");
    // Nothing of its own: the base's content type and particle.
    EXPECT_EQ(noOwn->contentType, XML_SCHEMA_CONTENT_ELEMENTS);
    // Pointer equality: the extension without content shares the particle of its base and does not
    // get a copy.
    EXPECT_EQ(noOwn->content, seq->content);
    EXPECT_EQ(useNames(noOwn->attributeUses), std::vector<std::string>{"b"});
    // A sequence of the base's particle and the own one.
    xmlSchemaTypePtr more = type(s.get(), "more");
    // The content field is untyped. For complex content it holds a particle, whose term is here
    // the newly made sequence that joins the two parts.
    auto *outer = static_cast<xmlSchemaParticlePtr>(more->content);
    ASSERT_EQ(kindOf(outer->term), XML_SCHEMA_TYPE_SEQUENCE);
    xmlSchemaParticlePtr first = static_cast<xmlSchemaModelGroupPtr>(outer->term)->firstParticle;
    ASSERT_NE(first, nullptr);
    // The terms are compared and not the particles: the new sequence needs its own particle for
    // the base's part, because next links it to the extension's part, but the model group
    // underneath is the base's own.
    EXPECT_EQ(first->term, static_cast<xmlSchemaParticlePtr>(seq->content)->term);
    ASSERT_NE(first->next, nullptr);
    // Exactly two children, the base's part first. More would mean that a part was added twice.
    EXPECT_EQ(first->next->next, nullptr);
    // The extension's own use c precedes b, which comes from seq.
    EXPECT_EQ(useNames(more->attributeUses), (std::vector<std::string>{"c", "b"}));
    // ##other over urn:t united with {urn:a}: the negation stays.
    ASSERT_NE(more->attributeWildcard, nullptr);
    // A holder that is not null means a negated wildcard; the holder's name says which namespace
    // is excluded. The holder is tested first because the name inside it may itself be null, for
    // "no namespace".
    ASSERT_NE(more->attributeWildcard->excludedNamespace, nullptr);
    EXPECT_EQ(S(more->attributeWildcard->excludedNamespace->namespaceName), "urn:t");
    EXPECT_TRUE(accepts(more, {{"x", ""}, {"y", ""}}));
    // The base's x is required and comes before y, so y alone is refused. An extension that
    // replaced the base's content would wrongly accept it.
    EXPECT_FALSE(accepts(more, {{"y", ""}}));
    // An empty base gives way to the extension's content.
    xmlSchemaTypePtr overEmpty = type(s.get(), "overEmpty");
    EXPECT_EQ(overEmpty->contentType, XML_SCHEMA_CONTENT_ELEMENTS);
    // Taking over the extension's content does not drop the attributes: a is still inherited from
    // the empty base.
    EXPECT_EQ(useNames(overEmpty->attributeUses), std::vector<std::string>{"a"});
    EXPECT_TRUE(accepts(overEmpty, {{"z", ""}}));
    // Mixed without particle: an empty sequence, content mixed.
    xmlSchemaTypePtr mixedNone = type(s.get(), "mixedNone");
    EXPECT_EQ(mixedNone->contentType, XML_SCHEMA_CONTENT_MIXED);
    ASSERT_NE(mixedNone->content, nullptr);
    // With no tokens, accepts() goes straight to the end-of-input push, so this shows that the
    // start state is already final.
    EXPECT_TRUE(accepts(mixedNone, {}));
    // Mixed without particle over a base: the placeholder holds the base's.
    xmlSchemaTypePtr mixedExt = type(s.get(), "mixedExt");
    EXPECT_EQ(mixedExt->contentType, XML_SCHEMA_CONTENT_MIXED);
    // Only child elements are pushed as tokens. Text allowed by mixed content plays no part in the
    // automaton, so the model of mixedExt behaves like that of mseq.
    EXPECT_TRUE(accepts(mixedExt, {{"x", ""}}));
    // Without mixed and without a particle the type is empty, in contrast to mixedNone above,
    // which gets an empty sequence to stand for its missing particle.
    EXPECT_EQ(type(s.get(), "empty")->contentType, XML_SCHEMA_CONTENT_EMPTY);
}

TEST_F(ComplexFixup, RestrictionInheritsAndProhibits) {
    ErrorCapture cap;
    // In d, o is prohibited, p is narrowed from decimal to int, w is both prohibited and declared,
    // and r is not mentioned. The ##any wildcard of b is needed: a restriction may add the
    // undeclared attribute w only if the base's wildcard admits it, and d's own wildcard must be a
    // subset of the base's and no laxer in processing. The types s and n do the same for simple
    // content.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='b'><xs:attribute name='r' use='required'/>"
        "<xs:attribute name='o'/><xs:attribute name='p' type='xs:decimal'/>"
        "<xs:anyAttribute namespace='##any' processContents='lax'/></xs:complexType>"
        "<xs:complexType name='d'><xs:complexContent><xs:restriction base='t:b'>"
        "<xs:attribute name='o' use='prohibited'/><xs:attribute name='p' type='xs:int'/>"
        "<xs:attribute name='w' use='prohibited'/><xs:attribute name='w'/>"
        "<xs:anyAttribute namespace='urn:x' processContents='strict'/>"
        "</xs:restriction></xs:complexContent></xs:complexType>"
        "<xs:complexType name='s'><xs:simpleContent><xs:extension base='xs:decimal'>"
        "<xs:attribute name='u'/></xs:extension></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='n'><xs:simpleContent><xs:restriction base='t:s'>"
        "<xs:maxInclusive value='10'/></xs:restriction></xs:simpleContent>"
        "</xs:complexType>"));
    // The schema loads although the capture is not empty: the pointless prohibition of w has level
    // 1, a warning.
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // The prohibition of a use the type declares itself is pointless.
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3086|1|Element '{http://www.w3.org/2001/XMLSchema}attribute': Skipping "
                  "pointless attribute use "
                  "prohibition 'w', since a corresponding attribute use exists already in "
                  "the type definition.\n"});
    xmlSchemaTypePtr d = type(s.get(), "d");
    // Own uses first; the required base use is inherited, the prohibited
    // one is not.
    EXPECT_EQ(useNames(d->attributeUses), (std::vector<std::string>{"p", "w", "r"}));
    ASSERT_NE(d->attributeWildcard, nullptr);
    // The value comes from d's own wildcard, declared strict, and not from the lax one of the
    // base. In a restriction the derived wildcard replaces the inherited one, whereas an extension
    // unites the two.
    EXPECT_EQ(d->attributeWildcard->processContents, 3);
    // Neither b nor d has a particle or is mixed. Had b required content, an empty d would be an
    // error, as in the case "empty restricting required content".
    EXPECT_EQ(d->contentType, XML_SCHEMA_CONTENT_EMPTY);
    // Simple content restricted: a new anonymous content type with the facet.
    xmlSchemaTypePtr n = type(s.get(), "n");
    // Fatal because the next lines read through this pointer.
    ASSERT_NE(n->simpleContentType, nullptr);
    EXPECT_EQ(n->simpleContentType->name, nullptr);
    // The new type is based on decimal, the simple content type of s, and not on the complex type
    // s itself. The helper of xsdtest is named in full since the local type() looks in a parsed
    // schema and not among the built-in types.
    EXPECT_EQ(n->simpleContentType->baseType, xsdtest::type("decimal"));
    ASSERT_NE(n->simpleContentType->facets, nullptr);
    EXPECT_EQ(n->simpleContentType->facets->kind, XML_SCHEMA_FACET_MAXINCLUSIVE);
    // The maxInclusive written inside the complex type ends up on the anonymous simple type only;
    // the complex type keeps no facet list of its own.
    EXPECT_EQ(n->facets, nullptr);
    // The restriction declares no attribute, so the optional u of s is inherited.
    EXPECT_EQ(useNames(n->attributeUses), std::vector<std::string>{"u"});
    // Extension adds no facets, so s points directly at the built-in decimal and no anonymous type
    // is made.
    EXPECT_EQ(type(s.get(), "s")->simpleContentType, xsdtest::type("decimal"));
}

TEST_F(ComplexFixup, WildcardUnionTable) {
    // Type wildcard X extended over base wildcard Y.
    struct Case {
        // Both strings are values of the namespace attribute, where a space separates the members
        // of a set.
        const char *own;
        const char *base;
        // "any", "not:<ns>", "not:" (not absent) or the sorted set.
        const char *result;
    };
    // Here ##other excludes urn:t and also names without a namespace. United with {urn:a} nothing
    // changes, as urn:a was admitted already. United with {urn:t} only "no namespace" stays
    // excluded, written not:(null). United with {urn:t, ##local} both gaps are closed and the
    // result is any. The remaining combination, ##other with ##local alone, cannot be expressed
    // and is an error, tested in the table of reports.
    const std::vector<Case> cases = {
        {"##any", "urn:a", "any"},
        {"urn:a", "urn:b urn:c", "set:urn:a urn:b urn:c"},
        {"##other", "urn:a", "not:urn:t"},
        {"##other", "urn:t", "not:(null)"},
        {"##other", "urn:t ##local", "any"},
        // A set inside a larger one takes the larger one's members.
        {"##local", "##local urn:a", "set:(null) urn:a"},
        {"##local urn:a", "##local", "set:(null) urn:a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.own) + " | " + c.base);
        ErrorCapture cap;
        // The base carries one wildcard and the extension the other, so the wildcard left on d is
        // the computed union and not either of the declared ones.
        OwnedSchema s = parse(xsd(
            std::string("<xs:complexType name='b'><xs:anyAttribute namespace='") + c.base +
            "'/></xs:complexType><xs:complexType name='d'><xs:complexContent>"
            "<xs:extension base='t:b'><xs:anyAttribute namespace='" +
            c.own + "'/></xs:extension></xs:complexContent></xs:complexType>"));
        ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
        // Borrowed from s, which lives for this round of the loop only; the result is turned into
        // a string before s goes away.
        xmlSchemaWildcardPtr w = type(s.get(), "d")->attributeWildcard;
        std::string got;
        // The three forms are tested from the widest down. A set is what remains when neither the
        // any flag nor an excluded namespace is present, so the order of these branches matters.
        if (w->anyNamespace) {
            got = "any";
        } else if (w->excludedNamespace != nullptr) {
            got = "not:" + S(w->excludedNamespace->namespaceName);
        } else {
            std::vector<std::string> names;
            for (xmlSchemaWildcardNsPtr n = w->namespaces; n != nullptr; n = n->next)
                names.push_back(S(n->namespaceName));
            // The list order of a union is no part of the expectation, so the names are sorted
            // first. The entry for "no namespace" reads (null) and sorts before urn: names, since
            // a parenthesis precedes letters.
            std::sort(names.begin(), names.end());
            got = "set:";
            // The separator goes before each name but the first, which yields for example
            // "set:(null) urn:a".
            for (size_t i = 0; i < names.size(); i++) got += (i ? " " : "") + names[i];
        }
        EXPECT_EQ(got, c.result);
    }
}

TEST_F(ComplexFixup, DerivationAndEmptiableTests) {
    ErrorCapture cap;
    // The derivation path is r, by restriction from e, by extension from a. The content of a can
    // be empty in two ways at once: x has minOccurs 0, and the choice has an empty sequence as one
    // of its branches, although y is required in the other.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='a'><xs:sequence><xs:element name='x' minOccurs='0'/>"
        "<xs:choice><xs:element name='y'/><xs:sequence/></xs:choice></xs:sequence>"
        "</xs:complexType>"
        "<xs:complexType name='e'><xs:complexContent><xs:extension base='t:a'>"
        "<xs:sequence><xs:element name='z'/></xs:sequence></xs:extension>"
        "</xs:complexContent></xs:complexType>"
        "<xs:complexType name='r'><xs:complexContent><xs:restriction base='t:e'>"
        "<xs:sequence><xs:element name='x' minOccurs='0'/><xs:element name='z'/>"
        "</xs:sequence></xs:restriction></xs:complexContent></xs:complexType>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    using ostrel2::schemas::particleEmptiable;
    using ostrel2::schemas::typeDerivedOK;
    xmlSchemaTypePtr a = type(s.get(), "a");
    xmlSchemaTypePtr e = type(s.get(), "e");
    xmlSchemaTypePtr r = type(s.get(), "r");
    EXPECT_EQ(particleEmptiable(static_cast<xmlSchemaParticlePtr>(a->content)), 1);
    // The extension appends a required z, so the joined sequence is no longer emptiable even
    // though its first part is.
    EXPECT_EQ(particleEmptiable(static_cast<xmlSchemaParticlePtr>(e->content)), 0);
    // A missing particle counts as emptiable, so callers need not treat a type without content
    // apart.
    EXPECT_EQ(particleEmptiable(nullptr), 1);
    // Zero means validly derived. With an empty mask no derivation method is refused, and the
    // whole path r, e, a is followed.
    EXPECT_EQ(typeDerivedOK(nullptr, r, a, 0), 0);
    // With 0x1 the same pair fails, while the pure extension of e over a passes below under the
    // same mask. So it is the restriction step from e to r that this bit refuses.
    EXPECT_NE(typeDerivedOK(nullptr, r, a, 0x1), 0);
    // With 0x2 the pair is refused as well: the path from r to a contains both a restriction and
    // an extension, and one refused step anywhere on it is enough.
    EXPECT_NE(typeDerivedOK(nullptr, r, a, 0x2), 0);
    EXPECT_EQ(typeDerivedOK(nullptr, e, a, 0x1), 0);
    // The relation has a direction: a is the base of e and is not derived from it.
    EXPECT_NE(typeDerivedOK(nullptr, a, e, 0), 0);
    // Each type leads up to anyType in the end, so a type without a declared base still counts as
    // derived from it.
    EXPECT_EQ(typeDerivedOK(nullptr, a, xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYTYPE), 0), 0);
}

// ---- Element declarations and substitution groups ------------------------------

TEST_F(ComplexFixup, SubstitutionGroupsAndTheirModels) {
    ErrorCapture cap;
    // The heads form a tree: h belongs to top, and m1 and m2 belong to h. Each use type refers to
    // a single head, so the names its model accepts show exactly who was put into that head's
    // group.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='base'><xs:sequence><xs:element name='x' minOccurs='0'/>"
        "</xs:sequence></xs:complexType>"
        "<xs:complexType name='ext'><xs:complexContent><xs:extension base='t:base'>"
        "<xs:sequence><xs:element name='y'/></xs:sequence></xs:extension>"
        "</xs:complexContent></xs:complexType>"
        "<xs:element name='top' type='t:base'/>"
        "<xs:element name='h' type='t:base' substitutionGroup='t:top' block='extension'/>"
        "<xs:element name='m1' type='t:base' substitutionGroup='t:h'/>"
        "<xs:element name='m2' type='t:ext' substitutionGroup='t:h'/>"
        "<xs:element name='abs' abstract='true'/>"
        "<xs:element name='am' substitutionGroup='t:abs'/>"
        "<xs:element name='blocked' block='substitution'/>"
        "<xs:element name='bm' substitutionGroup='t:blocked'/>"
        "<xs:complexType name='useH'><xs:sequence><xs:element ref='t:h'/></xs:sequence>"
        "</xs:complexType>"
        "<xs:complexType name='useTop'><xs:sequence><xs:element ref='t:top' maxOccurs='2'/>"
        "</xs:sequence></xs:complexType>"
        "<xs:complexType name='useAbs'><xs:sequence><xs:element ref='t:abs'/></xs:sequence>"
        "</xs:complexType>"
        "<xs:complexType name='useBlocked'><xs:sequence><xs:element ref='t:blocked'/>"
        "</xs:sequence></xs:complexType>"
        "<xs:complexType name='allH'><xs:all><xs:element ref='t:h' minOccurs='0'/>"
        "<xs:element name='q'/></xs:all></xs:complexType>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // The flag is set on a declaration that has members and lets itself be substituted. For
    // blocked it stays off although bm names it as its head.
    EXPECT_TRUE(element(s.get(), "h")->flags & XML_SCHEMAS_ELEM_SUBST_GROUP_HEAD);
    EXPECT_FALSE(element(s.get(), "blocked")->flags & XML_SCHEMAS_ELEM_SUBST_GROUP_HEAD);
    // Elements reached by reference are global and carry the target namespace. The local q further
    // down has none.
    const char *t = "urn:t";
    // m2 extends h's type and h blocks extension: not in h's group, but in
    // the group of h's own head.
    xmlSchemaTypePtr useH = type(s.get(), "useH");
    EXPECT_TRUE(accepts(useH, {{"h", t}}));
    EXPECT_TRUE(accepts(useH, {{"m1", t}}));
    EXPECT_FALSE(accepts(useH, {{"m2", t}}));
    xmlSchemaTypePtr useTop = type(s.get(), "useTop");
    // Membership is transitive: h is a direct member of top, and m1 and m2 are members through h.
    // Each name is then followed by top, to show that the second occurrence is open to the whole
    // group again and not tied to the name chosen first.
    for (const char *name : {"top", "h", "m1", "m2"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(accepts(useTop, {{name, t}}));
        EXPECT_TRUE(accepts(useTop, {{name, t}, {"top", t}}));
    }
    // The occurrence limit belongs to the reference and not to the single names, so a third child
    // is too many whichever member it is.
    EXPECT_FALSE(accepts(useTop, {{"h", t}, {"h", t}, {"h", t}}));
    EXPECT_FALSE(accepts(useTop, {}));
    // An abstract head admits itself and its members.
    xmlSchemaTypePtr useAbs = type(s.get(), "useAbs");
    EXPECT_TRUE(accepts(useAbs, {{"am", t}}));
    // The model lets the abstract name itself through when the group has members. A reference to
    // an abstract element without members is different: the type never in ContentModelsRunOnTokens
    // refuses even the element's own name.
    EXPECT_TRUE(accepts(useAbs, {{"abs", t}}));
    // A head that blocks substitution has no group: its reference is a
    // plain element.
    xmlSchemaTypePtr useBlocked = type(s.get(), "useBlocked");
    EXPECT_TRUE(accepts(useBlocked, {{"blocked", t}}));
    EXPECT_FALSE(accepts(useBlocked, {{"bm", t}}));
    // Within an all group the reference to h is one optional slot, open to h or m1 in any position
    // relative to q.
    xmlSchemaTypePtr allH = type(s.get(), "allH");
    EXPECT_TRUE(accepts(allH, {{"q", ""}}));
    EXPECT_TRUE(accepts(allH, {{"m1", t}, {"q", ""}}));
    EXPECT_TRUE(accepts(allH, {{"q", ""}, {"h", t}}));
    // Both h and m1 would fill the same slot, which may be used once. Treating each member as a
    // slot of its own would accept this sequence.
    EXPECT_FALSE(accepts(allH, {{"q", ""}, {"h", t}, {"m1", t}}));
}

TEST_F(ComplexFixup, MembersOfACircleAreNotAddedForEver) {
    // A and B head each other; C hangs on the circle. The walk of C's heads
    // goes round once.
    ErrorCapture cap;
    // The model refers to both A and B, so their groups are asked for although the heads form a
    // circle. The test ends at all only if the walk notices that it has come back to a declaration
    // it has seen.
    OwnedSchema s = parse(xsd(
        "<xs:element name='A' substitutionGroup='t:B'/><xs:element name='B' "
        "substitutionGroup='t:A'/><xs:element name='C' substitutionGroup='t:A'/>"
        "<xs:complexType name='u'><xs:sequence><xs:element ref='t:A'/><xs:element ref='t:B'/>"
        "</xs:sequence></xs:complexType>"));
    EXPECT_FALSE(s);
    std::vector<std::string> reports = schemaReports(cap);
    // One report for each element on the circle, A and B. C has a head on the circle but is not
    // part of it and gets none.
    ASSERT_EQ(reports.size(), 2u);
    // Seven characters cover the code and the level. The full text of this report is compared in
    // the table of reports.
    for (const std::string &r : reports) EXPECT_EQ(r.substr(0, 7), "3049|2|");
}

TEST_F(ComplexFixup, ValueConstraintsOfElements) {
    ErrorCapture cap;
    // The particle of m lies two sequences deep, so accepting its default needs an emptiable test
    // that goes down through nested groups to the optional x.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='m' mixed='true'><xs:sequence><xs:sequence>"
        "<xs:element name='x' minOccurs='0'/></xs:sequence></xs:sequence></xs:complexType>"
        "<xs:complexType name='s'><xs:simpleContent><xs:extension base='xs:int'/>"
        "</xs:simpleContent></xs:complexType>"
        "<xs:element name='onMixed' type='t:m' default='text'/>"
        "<xs:element name='onSimple' type='t:s' fixed='007'/>"
        "<xs:element name='plain' type='xs:int' default='3'/>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // Mixed with an emptiable particle: accepted, nothing computed.
    EXPECT_EQ(element(s.get(), "onMixed")->computedValue, nullptr);
    // For a complex type with simple content the value is checked against the content type, here
    // int, and the parsed value is kept on the declaration.
    ASSERT_NE(element(s.get(), "onSimple")->computedValue, nullptr);
    ASSERT_NE(element(s.get(), "plain")->computedValue, nullptr);
    const xmlChar *canonical = nullptr;
    // Returns 0 on success and a newly allocated string. Asking for the canonical form shows that
    // the stored value is the number and not its spelling: 007 becomes 7.
    ASSERT_EQ(xmlSchemaGetCanonValue(element(s.get(), "onSimple")->computedValue, &canonical), 0);
    EXPECT_EQ(S(canonical), "7");
    // The string belongs to the caller. The cast is needed only because the output parameter is
    // declared const.
    xmlFree(const_cast<xmlChar *>(canonical));
}

// ---- Content models on token sequences ----------------------------------------------

TEST_F(ComplexFixup, ContentModelsRunOnTokens) {
    ErrorCapture cap;
    // Each type isolates one way of counting or combining: an optional group, a repeated choice of
    // optional elements, an unbounded element, a minimum above one, wildcards in a row, all
    // groups, repeated groups and an abstract element that nothing can stand in for.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='optPair'><xs:sequence minOccurs='0'><xs:element name='a'/>"
        "<xs:element name='b'/></xs:sequence></xs:complexType>"
        "<xs:complexType name='anyOf'><xs:choice maxOccurs='unbounded'>"
        "<xs:element name='a' minOccurs='0'/><xs:element name='b' minOccurs='0'/></xs:choice>"
        "</xs:complexType>"
        "<xs:complexType name='loop'><xs:sequence><xs:element name='a' maxOccurs='unbounded'/>"
        "</xs:sequence></xs:complexType>"
        "<xs:complexType name='counted'><xs:sequence>"
        "<xs:element name='a' minOccurs='3' maxOccurs='unbounded'/><xs:element name='b' "
        "minOccurs='0' maxOccurs='2'/></xs:sequence></xs:complexType>"
        "<xs:complexType name='wild'><xs:sequence><xs:any namespace='##any'/>"
        "<xs:any namespace='##other' minOccurs='0' maxOccurs='2'/>"
        "<xs:any namespace='urn:x ##local' minOccurs='0'/></xs:sequence></xs:complexType>"
        "<xs:complexType name='all'><xs:all><xs:element name='p' minOccurs='0'/>"
        "<xs:element name='q'/></xs:all></xs:complexType>"
        "<xs:complexType name='optAll'><xs:all minOccurs='0'><xs:element name='q'/></xs:all>"
        "</xs:complexType>"
        "<xs:complexType name='reps'><xs:sequence minOccurs='2' maxOccurs='3'>"
        "<xs:element name='a'/></xs:sequence></xs:complexType>"
        "<xs:complexType name='choiceReps'><xs:choice minOccurs='2' maxOccurs='2'>"
        "<xs:element name='a'/><xs:element name='b'/></xs:choice></xs:complexType>"
        "<xs:element name='abstract' abstract='true'/>"
        "<xs:complexType name='never'><xs:sequence><xs:element ref='t:abstract'/>"
        "</xs:sequence></xs:complexType>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // One sequence of children for one of the types above, with the verdict expected from the
    // model.
    struct Run {
        const char *type;
        std::vector<Token> children;
        bool accepted;
    };
    const Token a{"a", ""}, b{"b", ""}, p{"p", ""}, q{"q", ""};
    // In counted, a needs three and b allows two, so each limit is tried at and just beyond its
    // edge. In wild, the first wildcard takes one child of any namespace. A second child from
    // urn:t fits neither ##other nor the set of urn:x and no namespace, so it is refused. A child
    // without a namespace is outside ##other too and must use the last wildcard, which is open
    // once: one such child passes, two do not.
    const std::vector<Run> runs = {
        {"optPair", {}, true},
        {"optPair", {a, b}, true},
        {"optPair", {a}, false},
        {"optPair", {b}, false},
        {"anyOf", {}, true},
        {"anyOf", {b, a, a, b}, true},
        {"loop", {a}, true},
        {"loop", {a, a, a, a}, true},
        {"loop", {}, false},
        {"counted", {a, a}, false},
        {"counted", {a, a, a}, true},
        {"counted", {a, a, a, a, a, b, b}, true},
        {"counted", {a, a, a, b, b, b}, false},
        {"wild", {{"w", ""}}, true},
        {"wild", {{"w", "urn:any"}}, true},
        {"wild", {{"w", "urn:y"}, {"o", "urn:z"}, {"o", "urn:z"}}, true},
        {"wild", {{"w", "urn:y"}, {"o", "urn:t"}}, false},
        // No namespace: the ##local member of the last wildcard.
        {"wild", {{"w", "urn:y"}, {"o", ""}}, true},
        {"wild", {{"w", "urn:y"}, {"o", ""}, {"o", ""}}, false},
        {"wild", {{"w", "urn:y"}, {"l", "urn:x"}}, true},
        {"wild", {{"w", "urn:y"}, {"o", "urn:z"}, {"l", ""}}, true},
        {"wild", {}, false},
        {"all", {q}, true},
        {"all", {p, q}, true},
        {"all", {q, p}, true},
        {"all", {p}, false},
        {"all", {q, p, p}, false},
        {"optAll", {}, true},
        {"optAll", {q}, true},
        {"reps", {a}, false},
        {"reps", {a, a}, true},
        {"reps", {a, a, a}, true},
        {"reps", {a, a, a, a}, false},
        {"choiceReps", {a, b}, true},
        {"choiceReps", {b}, false},
        {"never", {{"abstract", "urn:t"}}, false},
        {"never", {}, false},
    };
    for (const auto &r : runs) {
        // The trace shows the type and the local names, as in "counted a a". Namespaces are left
        // out, so some rows of wild read alike.
        std::string trace = r.type;
        for (const Token &t : r.children) trace += std::string(" ") + t.name;
        SCOPED_TRACE(trace);
        // The model was compiled when the schema was parsed; accepts() starts a new execution each
        // time, so no run depends on the state left by another.
        EXPECT_EQ(accepts(type(s.get(), r.type), r.children), r.accepted);
    }
}

// ---- Dumps and a real schema --------------------------------------------------------

std::string dump(xmlSchemaPtr s) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    xmlSchemaDump(out, s);
    // The stream must be closed before buf and size are read: open_memstream brings them up to
    // date only on a flush or a close.
    std::fclose(out);
    std::string text(buf, size);
    // The buffer comes from the C library, so it is released with free once its contents are
    // copied.
    std::free(buf);
    return text;
}

TEST_F(ComplexFixup, DumpShowsTheEffectiveParticles) {
    ErrorCapture cap;
    // The extended type is anonymous and sits inside an element, so the dump has to print it
    // beneath the element and name b as its base.
    OwnedSchema s = parse(xsd(
        "<xs:complexType name='b'><xs:sequence><xs:element name='x' maxOccurs='unbounded'/>"
        "</xs:sequence><xs:attribute name='a'/></xs:complexType>"
        "<xs:element name='e'><xs:complexType><xs:complexContent><xs:extension base='t:b'>"
        "<xs:choice minOccurs='0'><xs:element name='y'/>"
        "<xs:any namespace='##other' maxOccurs='3'/></xs:choice></xs:extension>"
        "</xs:complexContent></xs:complexType></xs:element>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // An exact comparison is possible here because there is one named type and one global element,
    // so the order of a hash table cannot change the text. The last part shows the effective
    // particle: an outer sequence that holds the base's sequence and then the extension's own
    // choice. The attribute a is listed for both types, for the second by inheritance.
    EXPECT_EQ(dump(s.get()),
              "Schemas: no name, urn:t\n"
              "  Annot: empty\n"
              "Type: 'b' ns 'urn:t' [complex] content: [element] \n"
              "  attributes:\n"
              "  [use] 'a'\n"
              "  SEQUENCE\n"
              "    ELEM 'x' max: unbounded\n"
              "Element (global): 'e' \n"
              "Type: (no name) ns 'urn:t' [complex] content: [element] \n"
              "  base type: 'b' ns 'urn:t'\n"
              "  attributes:\n"
              "  [use] 'a'\n"
              "  SEQUENCE\n"
              "    SEQUENCE\n"
              "      ELEM 'x' max: unbounded\n"
              "    CHOICE min: 0\n"
              "      ELEM 'y'\n"
              "      ANY max: 3\n");
}

// DocBook 5 (docbook5-xml): docbook.xsd with xlink.xsd and xml.xsd loads
// without a report, and two loads dump alike. The dump follows the order of
// the hash tables, whose seeds differ per table: the lines are compared as
// a sorted whole.
TEST_F(ComplexFixup, DocBookLoadsCleanly) {
    // A fixed path of an installed package. The file is opened only to see whether it can be read,
    // and the test is skipped when it cannot.
    const char *path = "/usr/share/xml/docbook/schema/xsd/5.0/docbook.xsd";
    if (FILE *f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "docbook5-xml is not installed";
    }
    std::string first;
    for (int round = 0; round < 2; round++) {
        ErrorCapture cap;
        // Loaded by path and not from memory, so that the parser has a location against which to
        // resolve the other schema documents it refers to.
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(path);
        OwnedSchema s(xmlSchemaParse(ctxt));
        xmlSchemaFreeParserCtxt(ctxt);
        ASSERT_TRUE(s);
        // The raw list of the capture is tested, so a mere warning fails the test too. Only the
        // number of reports is printed.
        EXPECT_TRUE(cap.reports.empty()) << cap.reports.size() << " reports";
        xmlSchemaTypePtr para = nullptr;
        xmlSchemaElementPtr e = element(s.get(), "para");
        ASSERT_NE(e, nullptr);
        para = e->typeDef;
        ASSERT_NE(para, nullptr);
        // The para element stands for the large content models of this schema: its type must have
        // been compiled, and not just parsed.
        EXPECT_NE(para->contentAutomaton, nullptr);
        std::string text = dump(s.get());
        // Guards the comparison below: two dumps that are empty or cut short would also be equal.
        EXPECT_GT(text.size(), 100000u);
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits at newlines, where start steps past each one found. The dump ends its lines with
        // a newline, so nothing is left over after the last.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string &l : lines) sorted += l + "\n";
        // The first round stores the text and the second compares with it. The comparison is made
        // inside EXPECT_TRUE, so a difference does not print two texts of more than 100,000
        // characters.
        if (round == 0)
            first = sorted;
        else
            EXPECT_TRUE(sorted == first);
    }
}

// Every allocation of a load with complex types, substitution groups and
// content models failing in turn: nothing is left behind.
TEST_F(ComplexFixup, AllocationFailuresLeaveNothingBehind) {
    // One schema passes through as many steps of the fixup as possible, since an allocation is
    // tested only if the load reaches it: an extension with a wildcard union, restrictions of
    // complex and simple content, a placeholder for mixed content, a substitution group with two
    // members, a default value and an all group.
    const std::string text = xsd(
        "<xs:complexType name='b'><xs:sequence><xs:element name='x' maxOccurs='3'/>"
        "</xs:sequence><xs:attribute name='r' use='required'/>"
        "<xs:anyAttribute namespace='urn:a'/></xs:complexType>"
        "<xs:complexType name='e'><xs:complexContent><xs:extension base='t:b'><xs:choice>"
        "<xs:element ref='t:h'/><xs:any namespace='##other'/></xs:choice>"
        "<xs:anyAttribute namespace='##other'/></xs:extension></xs:complexContent>"
        "</xs:complexType>"
        "<xs:complexType name='r'><xs:complexContent><xs:restriction base='t:b'>"
        "<xs:sequence><xs:element name='x'/></xs:sequence>"
        "<xs:attribute name='r' use='required'/></xs:restriction></xs:complexContent>"
        "</xs:complexType>"
        "<xs:complexType name='s'><xs:simpleContent><xs:extension base='xs:int'>"
        "<xs:attribute name='u'/></xs:extension></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='n'><xs:simpleContent><xs:restriction base='t:s'>"
        "<xs:maxInclusive value='4'/></xs:restriction></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='m' mixed='true'/>"
        "<xs:element name='h' type='t:b'/><xs:element name='m1' substitutionGroup='t:h'/>"
        "<xs:element name='m2' type='t:r' substitutionGroup='t:h'/>"
        "<xs:element name='v' type='t:n' default='3'/>"
        "<xs:complexType name='a'><xs:all><xs:element ref='t:h' minOccurs='0'/>"
        "<xs:element name='q'/></xs:all></xs:complexType>");
    {
        // The text has to load without a fault first, or the sweep would only exercise the path
        // that ends at a schema error. The inner block frees this schema and its capture before
        // the sweep starts.
        ErrorCapture cap;
        OwnedSchema s = parse(text);
        ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    }
    EXPECT_TRUE(xsdtest::sweepSchemaParse(text, 20000));
}

// ---- Hostile schemas ------------------------------------------------------------------

// Groups referenced twice at each of 30 levels: 2^30 element particles
// unfolded. The model is given up at its budget and the emptiable test
// judges each group once.
TEST_F(ComplexFixup, AnExponentialModelIsGivenUp) {
    // The only element is optional, which makes each group above it emptiable as well. That
    // matters for the default value below, which would otherwise add a report of its own.
    std::string body = "<xs:group name='g0'><xs:sequence><xs:element name='x' minOccurs='0'/>"
                       "</xs:sequence></xs:group>";
    // Each level refers twice to the one below, so the text grows by one group while the unfolded
    // size doubles: 2 elements for g1, 4 for g2 and 1,073,741,824 for g30.
    for (int i = 1; i <= 30; i++) {
        std::string prev = "t:g" + std::to_string(i - 1);
        body += "<xs:group name='g" + std::to_string(i) + "'><xs:sequence><xs:group ref='" +
                prev + "'/><xs:group ref='" + prev + "'/></xs:sequence></xs:group>";
    }
    // The default on a mixed type makes the fixup ask whether g30 is emptiable, which sends the
    // emptiable test through the same doubling as the compilation.
    body += "<xs:complexType name='big' mixed='true'><xs:group ref='t:g30'/></xs:complexType>"
            "<xs:element name='e' type='t:big' default='v'/>";
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(body));
    EXPECT_FALSE(s);
    // A single report, from the content model. The default is accepted, so the emptiable test did
    // come to an answer.
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{"3069|2|complex type '{urn:t}big': Failed to compile "
                                       "the content model.\n"});
}

TEST_F(ComplexFixup, LongChainsOfGroupsInAModelEndWithAReport) {
    // Here the depth is the danger and not the size: each group refers to the next just once, so
    // there are only 100,000 elements, but they lie 100,000 groups deep. Code that recursed once
    // per level without a limit could run out of stack.
    const int length = 100000;
    std::string body;
    for (int i = 0; i < length; i++) {
        std::string n = std::to_string(i);
        body += "<xs:group name='g" + n + "'><xs:sequence><xs:element name='x" + n + "'/>";
        // The last group has no reference, so the chain ends there and is not a circle.
        if (i + 1 < length) body += "<xs:group ref='t:g" + std::to_string(i + 1) + "'/>";
        body += "</xs:sequence></xs:group>";
    }
    body += "<xs:complexType name='deep'><xs:group ref='t:g0'/></xs:complexType>";
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(body));
    EXPECT_FALSE(s);
    // The same report as for the exponential model: giving up on depth and giving up on size look
    // alike to the user.
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{"3069|2|complex type '{urn:t}deep': Failed to compile "
                                       "the content model.\n"});
}

// Every head of a chain of 5,000 used by a model: the memberships grow with
// the square of the chain and stop at their budget with a report.
TEST_F(ComplexFixup, SubstitutionGroupsHaveABudget) {
    // Element i names element i + 1 as its head, so it belongs to the group of each later element.
    // The memberships add up to 4999 * 5000 / 2 = 12,497,500, which is above the limit of
    // 10,000,000 quoted in the report.
    const int heads = 5000;
    std::string body;
    for (int i = 0; i < heads; i++)
        body += "<xs:element name='e" + std::to_string(i) + "'" +
                (i + 1 < heads ? " substitutionGroup='t:e" + std::to_string(i + 1) + "'" : "") +
                "/>";
    // The choice refers to each of the elements, so the group of each head is needed and the full
    // sum is reached.
    body += "<xs:complexType name='u'><xs:choice>";
    for (int i = 0; i < heads; i++) body += "<xs:element ref='t:e" + std::to_string(i) + "'/>";
    body += "</xs:choice></xs:complexType>";
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(body));
    EXPECT_FALSE(s);
    // Two reports: one names the limit, and one comes from the parse as it gives up. The limit is
    // reported once and not again for each head that follows.
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{
                  "3069|2|Internal error: xmlSchemaSubstGroupAdd, the substitution groups "
                  "exceed the limit of 10000000 memberships.\n",
                  "3069|2|Internal error: xmlSchemaParse, An internal error occurred.\n"}));
}

TEST_F(ComplexFixup, LongChainsOfTypesAndHeads) {
    // Each type restricts the one before it, which gives a derivation 99,999 steps deep. Unlike
    // the chain of groups, this must load: each type repeats its own small content, so no model
    // becomes deep, only the path through the bases.
    const int length = 100000;
    std::string body = "<xs:complexType name='c0'><xs:sequence><xs:element name='x'/>"
                       "</xs:sequence></xs:complexType>";
    for (int i = 1; i < length; i++)
        body += "<xs:complexType name='c" + std::to_string(i) +
                "'><xs:complexContent><xs:restriction base='t:c" + std::to_string(i - 1) +
                "'><xs:sequence><xs:element name='x'/></xs:sequence></xs:restriction>"
                "</xs:complexContent></xs:complexType>";
    // A chain of heads whose far end is referred to by a model.
    const int heads = 1000;
    for (int i = 0; i < heads; i++)
        body += "<xs:element name='e" + std::to_string(i) + "'" +
                (i + 1 < heads ? " substitutionGroup='t:e" + std::to_string(i + 1) + "'" : "") +
                "/>";
    body += "<xs:complexType name='u'><xs:sequence><xs:element ref='t:e" +
            std::to_string(heads - 1) + "'/></xs:sequence></xs:complexType>";
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(body));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // Looks at the far end of the chain, c99999, whose content type is settled only after those of
    // its bases. The temporary string lives until the end of the full expression, long enough for
    // the lookup.
    EXPECT_EQ(type(s.get(), ("c" + std::to_string(length - 1)).c_str())->contentType,
              XML_SCHEMA_CONTENT_ELEMENTS);
    xmlSchemaTypePtr u = type(s.get(), "u");
    // The farthest member: e0 reaches the referenced head e999 through 999 steps, so the group
    // must have been collected along the whole chain.
    EXPECT_TRUE(accepts(u, {{"e0", "urn:t"}}));
    EXPECT_TRUE(accepts(u, {{"e999", "urn:t"}}));
    // The reference has the default maxOccurs of 1, so a second member is refused although each of
    // the two would be accepted alone.
    EXPECT_FALSE(accepts(u, {{"e0", "urn:t"}, {"e1", "urn:t"}}));
}

}  // namespace
