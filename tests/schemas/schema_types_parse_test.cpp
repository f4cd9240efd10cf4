// The type definition parsers and the identity-constraint definitions: the
// records they leave (flags, facet chains, member and base QNames,
// constraint chains), the reports they give, the redefinition rules for
// types, the dump of parsed globals, and the bounds on a caller's tree.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_test_support.h"
#include "support/alloc_sweep.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using xsdtest::xsd;
using xsdtest::schemaReports;
using xsdtest::OwnedSchema;

// The namespace appears in two roles: inside the element names of expected reports, through el(),
// and as the expected base namespace of records whose base uses the xs prefix. Some test texts
// repeat the URI as a literal, so a change here would not reach them.
const std::string kXs = "http://www.w3.org/2001/XMLSchema";

std::string el(const char *name) { return "Element '{" + kXs + "}" + name + "'"; }

// Scans the raw reports rather than the strings of schemaReports, because domain and level are
// needed. A report counts only when it comes from the schema parser and reaches error level. A
// warning, shown as level 1 in the expected strings, therefore leaves the answer false.
bool anyError(const ErrorCapture &cap) {
    for (const auto &r : cap.reports)
        if (r.domain == XML_FROM_SCHEMASP && r.level >= XML_ERR_ERROR) return true;
    return false;
}

// One table row. The body is placed inside the schema element that xsd() writes, and the reports
// are compared as a whole and in order. An empty list thus demands silence, and one extra
// follow-on report fails the case. Each string has the form code|level|message, for example
// "3036|2|..." for an error and "3086|1|..." for a warning.
struct ReportCase {
    const char *label;
    std::string body;
    std::vector<std::string> reports;
};

class TypeParsers : public xsdtest::Xsd {
protected:
    // These tests read the records as parsed, before the fixup resolves
    // and checks them.
    void SetUp() override {
        // This switch is a global of the library, not a setting of one parser context, so it
        // influences any parse made while it is on. TearDown must turn it off again, otherwise
        // tests of other fixtures in the same process would also see unresolved records.
        ostrel2::schemas::fixupStopsAfterRegistration = true;
        xsdtest::Xsd::SetUp();
    }
    void TearDown() override {
        xsdtest::Xsd::TearDown();
        ostrel2::schemas::fixupStopsAfterRegistration = false;
    }

    // The parser context is gone before the caller sees the schema, and the text is usually a
    // temporary that ends with the calling statement. The records the tests read must therefore
    // belong to the schema. A failed parse comes back as an empty OwnedSchema, so callers test it
    // before use.
    OwnedSchema parse(const std::string &text) {
        xmlSchemaParserCtxtPtr ctxt =
            xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
        // This has to be the non-fatal form: the ASSERT macros of GoogleTest return without a
        // value and cannot be used in a function that returns one.
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }

    // Runs one row and checks two things that must agree: the exact reports, and whether a schema
    // came back. The second follows from the first, so a row does not state it. With the default
    // empty attrs the schema has no target namespace.
    void expectReports(const ReportCase &c, const std::string &attrs = "") {
        SCOPED_TRACE(c.label);
        ErrorCapture cap;
        OwnedSchema s = parse(xsd(attrs, c.body));
        // The capture was opened before the parse and is still open here, so the list covers the
        // whole run, including what was reported while the parser context was freed.
        EXPECT_EQ(schemaReports(cap), c.reports);
        // NULL exactly when an error was counted.
        EXPECT_EQ(s == nullptr, anyError(cap));
    }
};

// Looks a type up by local name in this schema's own table and gives null when it is absent, so
// callers assert on the result first. Anonymous types have no name to look up and are reached
// through the record that contains them. The pointer belongs to the schema and ends with it.
// Built-in types are fetched with xsdtest::type instead.
xmlSchemaTypePtr typeNamed(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaTypePtr>(xmlHashLookup(s->typeTable, X(name)));
}

// The counterpart of typeNamed for global elements, with the same null result for an unknown name
// and the same lifetime: the record is valid as long as the schema it was found in.
xmlSchemaElementPtr element(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaElementPtr>(xmlHashLookup(s->elementTable, X(name)));
}

// A flat copy of the three facet properties under test. With it a whole facet chain can be
// compared to a literal vector in one expectation, which checks length, order and contents
// together.
struct FacetSeen {
    int kind;
    std::string value;
    int fixed;
    // GoogleTest compares the vectors through this operator. A field added to the struct has to be
    // added here too, or differences in it would pass unnoticed.
    bool operator==(const FacetSeen &o) const {
        return kind == o.kind && value == o.value && fixed == o.fixed;
    }
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as FacetSeen. Without it a failed comparison would print the struct as raw bytes.
void PrintTo(const FacetSeen &f, std::ostream *os) {
    *os << "{" << f.kind << ", '" << f.value << "', " << f.fixed << "}";
}

// Follows the type's own facet chain from its head. A type without facets has a null head and
// gives an empty vector. Facets of the base type are not gathered, which lets the tests show on
// which of two nested types a facet was recorded.
std::vector<FacetSeen> facetsOf(xmlSchemaTypePtr t) {
    std::vector<FacetSeen> out;
    for (xmlSchemaFacetPtr f = t->facets; f != nullptr; f = f->next)
        out.push_back({f->kind, S(f->value), f->fixed});
    return out;
}

// The effective facet links point at the facets, one each, in order.
bool linksFollowFacets(xmlSchemaTypePtr t) {
    // The two chains are walked in step. With two facets and one link, the second pass finds link
    // null and returns false. With two facets and three links, the loop ends with a link left over
    // and the last line returns false. Two empty chains count as matching.
    xmlSchemaFacetLinkPtr link = t->effectiveFacets;
    // The null test must stay before the comparison, which reads through link. It also protects
    // the step expression: link->next is evaluated only after a pass that found a link.
    for (xmlSchemaFacetPtr f = t->facets; f != nullptr; f = f->next, link = link->next)
        if (link == nullptr || link->facet != f) return false;
    return link == nullptr;
}

// Counts along the next pointers. A null head gives 0, so a record without annotations needs no
// separate check.
int annotationCount(xmlSchemaAnnotPtr a) {
    int n = 0;
    for (; a != nullptr; a = a->next) n++;
    return n;
}

// Union members, attribute use lists, particle terms and a keyref's target are untyped pointers
// that may hold an unresolved reference. The kind is checked before the remaining fields are used,
// and anything else becomes a fixed text that no expectation contains.
std::string qref(void *item) {
    auto *ref = static_cast<xmlSchemaQNameRefPtr>(item);
    if (ref == nullptr || ref->kind != XML_SCHEMA_EXTRA_QNAMEREF) return "<not a reference>";
    std::string ns = ref->targetNamespace != nullptr ? S(ref->targetNamespace) : "";
    // The leading number is the kind of component the reference asks for. The expectations below
    // show 4 for a union's member types, 16 for an attribute group, 17 for a model group and 23
    // for a key. A missing namespace leaves the braces empty, as in "4 {}code".
    return std::to_string(ref->targetKind) + " {" + ns + "}" + S(ref->name);
}

// The dump function writes to a FILE, so the text takes a detour through a temporary file before
// it can be compared as a string.
std::string dumpOf(xmlSchemaPtr s) {
    FILE *f = tmpfile();
    xmlSchemaDump(f, s);
    std::string out;
    // The stream was last written to. C requires a repositioning call between writing and reading
    // on the same stream, and reading has to start at the beginning anyway.
    rewind(f);
    // The variable is an int because fgetc returns EOF outside the range of an unsigned char. Held
    // in a char, a byte of value 255 could not be told from the end of the file.
    for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    // Closing the stream also removes the file, as tmpfile promises.
    fclose(f);
    return out;
}

// Parses nearly the same definitions twice. The first text has two maxLength facets that must be
// refused, one with no value attribute and one with an empty value. The second text leaves them
// out and yields a schema whose records can be inspected.
TEST_F(TypeParsers, SimpleTypesRecordFacetsInDocumentOrder) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' finalDefault='list union extension'",
        "<xs:simpleType name='code'><xs:annotation/>"
        "<xs:restriction base='xs:string'><xs:annotation/>"
        "<xs:minLength value='1' fixed='true'/><xs:length value='4' fixed='1'/>"
        "<xs:maxLength/><xs:pattern value='[a-z]+' fixed='true'/>"
        "<xs:enumeration value='ab' fixed='true'/><xs:whiteSpace value='collapse' fixed='true'/>"
        "<xs:maxLength value=''/><xs:minInclusive value='a'/><xs:minExclusive value='b'/>"
        "<xs:maxInclusive value='c'/><xs:maxExclusive value='d'/>"
        "<xs:totalDigits value='5'/><xs:fractionDigits value='2'/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:simpleType name='fin' final='restriction'><xs:restriction base='t:code'/>"
        "</xs:simpleType>"));
    // Dropping a facet is still an error, so there is no schema at all. The reports are therefore
    // the only thing that can be checked on this first text.
    ASSERT_FALSE(s);
    // The facets without a value are reported and dropped; the rest keep
    // their order.
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{"1708|2|Facet maxLength has no value\n",
                                        "1708|2|Facet maxLength has no value\n"}));

    // The same definitions without the faulty facets give the records.
    ErrorCapture cap2;
    s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' finalDefault='list union extension'",
        "<xs:simpleType name='code'><xs:annotation/>"
        "<xs:restriction base='xs:string'><xs:annotation/>"
        "<xs:minLength value='1' fixed='true'/><xs:length value='4' fixed='1'/>"
        "<xs:pattern value='[a-z]+' fixed='true'/>"
        "<xs:enumeration value='ab' fixed='true'><xs:annotation/></xs:enumeration>"
        "<xs:whiteSpace value='collapse' fixed='true'/>"
        "<xs:minInclusive value='a'/><xs:minExclusive value='b'/>"
        "<xs:maxInclusive value='c'/><xs:maxExclusive value='d'/>"
        "<xs:totalDigits value='5'/><xs:fractionDigits value='2'/><xs:maxLength value='9'/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:simpleType name='fin' final='restriction'><xs:restriction base='t:code'/>"
        "</xs:simpleType>"
        "<xs:simpleType name='all' final='#all'><xs:restriction base='xs:int'/>"
        "</xs:simpleType>"));
    // The capture cap2 serves the failure message: if the corrected text is refused after all, the
    // test shows the reason instead of just a null schema.
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap2));
    xmlSchemaTypePtr code = typeNamed(s.get(), "code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind, XML_SCHEMA_TYPE_SIMPLE);
    EXPECT_EQ(code->contentType, XML_SCHEMA_CONTENT_SIMPLE);
    EXPECT_EQ(S(code->targetNamespace), "urn:t");
    // Comparing the complete flag word also proves what is absent. The schema's finalDefault is
    // 'list union extension', but only list and union arrive here: extension does not apply to a
    // simple type and is dropped without a report.
    EXPECT_EQ(code->flags, XML_SCHEMAS_TYPE_GLOBAL |
                               XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION |
                               XML_SCHEMAS_TYPE_FINAL_LIST | XML_SCHEMAS_TYPE_FINAL_UNION);
    EXPECT_EQ(S(code->baseName), "string");
    EXPECT_EQ(S(code->baseNamespace), kXs);
    // The base is known by name and namespace only. Turning that name into a pointer belongs to
    // the fixup, which this fixture stops early, so a pointer here would mean that resolution had
    // already run.
    EXPECT_EQ(code->baseType, nullptr);
    // The definition's annotation and the restriction's form one chain.
    EXPECT_EQ(annotationCount(code->annotations), 2);
    // Only the literal "true" fixes, and never a pattern or enumeration.
    EXPECT_EQ(facetsOf(code),
              (std::vector<FacetSeen>{{XML_SCHEMA_FACET_MINLENGTH, "1", 1},
                                      {XML_SCHEMA_FACET_LENGTH, "4", 0},
                                      {XML_SCHEMA_FACET_PATTERN, "[a-z]+", 0},
                                      {XML_SCHEMA_FACET_ENUMERATION, "ab", 0},
                                      {XML_SCHEMA_FACET_WHITESPACE, "collapse", 1},
                                      {XML_SCHEMA_FACET_MININCLUSIVE, "a", 0},
                                      {XML_SCHEMA_FACET_MINEXCLUSIVE, "b", 0},
                                      {XML_SCHEMA_FACET_MAXINCLUSIVE, "c", 0},
                                      {XML_SCHEMA_FACET_MAXEXCLUSIVE, "d", 0},
                                      {XML_SCHEMA_FACET_TOTALDIGITS, "5", 0},
                                      {XML_SCHEMA_FACET_FRACTIONDIGITS, "2", 0},
                                      {XML_SCHEMA_FACET_MAXLENGTH, "9", 0}}));
    // Besides the facets themselves the parser builds a second chain of links. Both must have
    // twelve entries here, and each link must point at the facet in the same position.
    EXPECT_TRUE(linksFollowFacets(code));
    // Three steps from the head, past minLength, length and pattern, lead to the enumeration. The
    // position is fixed by the order of the facets in the text, which the comparison above has
    // just confirmed. This facet is the one that was given an annotation.
    xmlSchemaFacetPtr enumeration = code->facets->next->next->next;
    EXPECT_NE(enumeration->annotations, nullptr);
    EXPECT_NE(enumeration->node, nullptr);

    xmlSchemaTypePtr fin = typeNamed(s.get(), "fin");
    ASSERT_NE(fin, nullptr);
    // A final of its own replaces the schema's default.
    EXPECT_EQ(fin->flags, XML_SCHEMAS_TYPE_GLOBAL |
                              XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION |
                              XML_SCHEMAS_TYPE_FINAL_RESTRICTION);
    // The prefix of 't:code' has been resolved: the local name and the namespace bound to t are
    // stored separately.
    EXPECT_EQ(S(fin->baseName), "code");
    EXPECT_EQ(S(fin->baseNamespace), "urn:t");
    EXPECT_EQ(fin->facets, nullptr);
    xmlSchemaTypePtr all = typeNamed(s.get(), "all");
    ASSERT_NE(all, nullptr);
    // The mask keeps the four final flags and ignores the rest of the word. It includes extension
    // although that flag is not expected, so the check shows that '#all' on a simple type means
    // restriction, list and union and leaves extension unset.
    EXPECT_EQ(all->flags & (XML_SCHEMAS_TYPE_FINAL_RESTRICTION | XML_SCHEMAS_TYPE_FINAL_LIST |
                            XML_SCHEMAS_TYPE_FINAL_UNION | XML_SCHEMAS_TYPE_FINAL_EXTENSION),
              XML_SCHEMAS_TYPE_FINAL_RESTRICTION | XML_SCHEMAS_TYPE_FINAL_LIST |
                  XML_SCHEMAS_TYPE_FINAL_UNION);
}

// Covers the places where a simple type can sit inside another definition. Several names used
// here, such as t:code and o:num, are defined nowhere in the text. The parse still succeeds
// because references are only recorded at this stage.
TEST_F(TypeParsers, ListsUnionsAndAnonymousTypes) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' xmlns:o='urn:o'",
        "<xs:import namespace='urn:o'/>"
        "<xs:simpleType name='codes'><xs:list itemType='t:code'><xs:annotation/></xs:list>"
        "</xs:simpleType>"
        "<xs:simpleType name='ints'><xs:list><xs:simpleType>"
        "<xs:restriction base='xs:int'><xs:maxInclusive value='7'/></xs:restriction>"
        "</xs:simpleType></xs:list></xs:simpleType>"
        "<xs:simpleType name='either'>"
        "<xs:union memberTypes=' o:num  code&#9;xs:date '><xs:annotation/>"
        "<xs:simpleType><xs:restriction base='xs:boolean'/></xs:simpleType>"
        "<xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType></xs:union>"
        "</xs:simpleType>"
        "<xs:simpleType name='nested'><xs:restriction><xs:simpleType>"
        "<xs:restriction base='xs:string'/></xs:simpleType>"
        "<xs:minLength value='2'/></xs:restriction></xs:simpleType>"
        "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:token'/>"
        "</xs:simpleType></xs:element>"
        "<xs:attribute name='a'><xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType>"
        "</xs:attribute>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // The built-in types are shared objects, so the records can be compared with this one by
    // pointer.
    xmlSchemaTypePtr anySimple = xsdtest::type("anySimpleType");

    xmlSchemaTypePtr codes = typeNamed(s.get(), "codes");
    ASSERT_NE(codes, nullptr);
    // A list carries its variety flag and no derivation flag, unlike the restrictions in the
    // previous test.
    EXPECT_EQ(codes->flags, XML_SCHEMAS_TYPE_GLOBAL | XML_SCHEMAS_TYPE_VARIETY_LIST);
    // For a list the base type is already the built-in anySimpleType, while baseName and
    // baseNamespace hold the item type. Code that reads baseName as the name of the base would be
    // wrong for lists.
    EXPECT_EQ(codes->baseType, anySimple);
    EXPECT_EQ(S(codes->baseName), "code");
    EXPECT_EQ(S(codes->baseNamespace), "urn:t");
    // The item type was given by name, so no anonymous type hangs on content. The next definition
    // shows the opposite case.
    EXPECT_EQ(codes->content, nullptr);
    EXPECT_EQ(annotationCount(codes->annotations), 1);

    xmlSchemaTypePtr ints = typeNamed(s.get(), "ints");
    ASSERT_NE(ints, nullptr);
    // The item type is written inline here, so there is no name to store and the anonymous type
    // hangs on content instead. Exactly one of the two places is filled for a list without errors.
    EXPECT_EQ(ints->baseName, nullptr);
    auto *item = static_cast<xmlSchemaTypePtr>(ints->content);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, XML_SCHEMA_TYPE_SIMPLE);
    // An anonymous type has no name and lacks the global flag, yet it still takes the target
    // namespace of its schema.
    EXPECT_EQ(item->name, nullptr);
    EXPECT_EQ(S(item->targetNamespace), "urn:t");
    EXPECT_EQ(item->flags, XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION);
    EXPECT_EQ(facetsOf(item),
              (std::vector<FacetSeen>{{XML_SCHEMA_FACET_MAXINCLUSIVE, "7", 0}}));

    xmlSchemaTypePtr either = typeNamed(s.get(), "either");
    ASSERT_NE(either, nullptr);
    EXPECT_EQ(either->flags, XML_SCHEMAS_TYPE_GLOBAL | XML_SCHEMAS_TYPE_VARIETY_UNION);
    EXPECT_EQ(either->baseType, anySimple);
    // For a union baseName keeps the memberTypes attribute as written, including the spaces at
    // both ends. The tab survives because it was written as a character reference; a literal tab
    // would have become a space when the attribute was read.
    EXPECT_EQ(S(either->baseName), " o:num  code\txs:date ");
    // The same text is also split at runs of white space. The two spaces after o:num and the tab
    // after code each separate just once, so " o:num  code\txs:date " gives three references and
    // no empty ones.
    std::vector<std::string> members;
    for (xmlSchemaTypeLinkPtr l = either->memberTypes; l != nullptr; l = l->next)
        members.push_back(qref(l->type));
    // An unprefixed name takes no namespace: the schema declares no default.
    EXPECT_EQ(members, (std::vector<std::string>{"4 {urn:o}num", "4 {}code",
                                                 "4 {" + kXs + "}date"}));
    // Inline member types do not appear among the references. The first hangs on content and the
    // others follow through next: here the restriction of boolean, then the list, then the end of
    // the chain.
    auto *first = static_cast<xmlSchemaTypePtr>(either->content);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(S(first->baseName), "boolean");
    ASSERT_NE(first->next, nullptr);
    // The exact comparison shows that the second inline member is marked as a list and is not
    // global.
    EXPECT_EQ(first->next->flags, XML_SCHEMAS_TYPE_VARIETY_LIST);
    EXPECT_EQ(first->next->next, nullptr);

    xmlSchemaTypePtr nested = typeNamed(s.get(), "nested");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->baseName, nullptr);
    // A restriction of an inline type points straight at that type through baseType and has no
    // baseName. This is one of the cases where baseType is set before the fixup, since there is
    // nothing to look up.
    ASSERT_NE(nested->baseType, nullptr);
    EXPECT_EQ(S(nested->baseType->baseName), "string");
    // The facet written after the inline type belongs to the outer restriction. The inner type
    // must stay without facets, or the limit would be recorded one level too deep.
    EXPECT_EQ(facetsOf(nested), (std::vector<FacetSeen>{{XML_SCHEMA_FACET_MINLENGTH, "2", 0}}));
    EXPECT_EQ(facetsOf(nested->baseType), std::vector<FacetSeen>{});

    xmlSchemaElementPtr e = element(s.get(), "e");
    ASSERT_NE(e, nullptr);
    // For elements and attributes an inline type is stored in typeDef, not in a chain or in
    // content.
    ASSERT_NE(e->typeDef, nullptr);
    EXPECT_EQ(S(e->typeDef->baseName), "token");
    auto *a = static_cast<xmlSchemaAttributePtr>(xmlHashLookup(s->attributeTable, X("a")));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->typeDef, nullptr);
    EXPECT_EQ(a->typeDef->flags, XML_SCHEMAS_TYPE_VARIETY_LIST);
}

// One schema holds a type for each way to write a complex type: plain content, simple content by
// extension and by restriction, complex content by both, and an empty definition. The schema-wide
// defaults for block and final apply unless a type overrides them.
TEST_F(TypeParsers, ComplexTypesRecordDerivationContentAndAttributes) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' blockDefault='#all' "
        "finalDefault='extension list'",
        "<xs:complexType name='plain' mixed='true' abstract='true'><xs:annotation/>"
        "<xs:sequence><xs:element name='x'/></xs:sequence>"
        "<xs:attribute name='a' type='xs:int'/><xs:attributeGroup ref='t:ag'/>"
        "<xs:attribute name='p' use='prohibited'/>"
        "<xs:anyAttribute namespace='##other'/></xs:complexType>"
        "<xs:complexType name='text' mixed='true' block='restriction' final='#all'>"
        "<xs:simpleContent><xs:annotation/><xs:extension base='xs:decimal'>"
        "<xs:annotation/><xs:attribute name='u'/></xs:extension></xs:simpleContent>"
        "</xs:complexType>"
        "<xs:complexType name='narrow' block=''><xs:simpleContent>"
        "<xs:restriction base='t:text'>"
        "<xs:simpleType><xs:restriction base='xs:decimal'/></xs:simpleType>"
        "<xs:maxInclusive value='10'/><xs:attribute name='u' use='required'/>"
        "</xs:restriction></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='ext'><xs:complexContent mixed='true'>"
        "<xs:extension base='t:plain'><xs:group ref='t:g' minOccurs='0'/>"
        "<xs:attribute name='gone' use='prohibited'/></xs:extension>"
        "</xs:complexContent></xs:complexType>"
        "<xs:complexType name='res'><xs:complexContent><xs:restriction base='t:plain'>"
        "<xs:choice><xs:element name='x'/></xs:choice></xs:restriction>"
        "</xs:complexContent></xs:complexType>"
        "<xs:complexType name='empty'/>"));
    // The prohibition inside the extension is pointless: a warning only.
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3086|1|" + el("attribute") +
                  ": Skipping attribute use prohibition, since it is pointless when extending a "
                  "type.\n"});
    // The one report is a warning, so the schema must still exist and its records can be read.
    ASSERT_TRUE(s);
    // What '#all' means for block on a complex type, written once because the types plain and ext
    // both inherit it from blockDefault.
    const int blockAll = XML_SCHEMAS_TYPE_BLOCK_EXTENSION | XML_SCHEMAS_TYPE_BLOCK_RESTRICTION;

    xmlSchemaTypePtr plain = typeNamed(s.get(), "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind, XML_SCHEMA_TYPE_COMPLEX);
    // No derivation is written, and the type is recorded as a restriction, with anyType as its
    // base. From finalDefault='extension list' only extension arrives, since list has no meaning
    // for a complex type.
    EXPECT_EQ(plain->flags, XML_SCHEMAS_TYPE_GLOBAL | XML_SCHEMAS_TYPE_MIXED |
                                XML_SCHEMAS_TYPE_ABSTRACT |
                                XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION | blockAll |
                                XML_SCHEMAS_TYPE_FINAL_EXTENSION);
    EXPECT_EQ(plain->baseType, xsdtest::type("anyType"));
    // The content of a complex type is a particle, and the sequence is that particle's term. Both
    // levels have to be passed through to reach the kind of group, because the occurrence bounds
    // belong to the particle.
    auto *content = static_cast<xmlSchemaParticlePtr>(plain->content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->kind, XML_SCHEMA_TYPE_PARTICLE);
    EXPECT_EQ(static_cast<xmlSchemaModelGroupPtr>(content->term)->kind, XML_SCHEMA_TYPE_SEQUENCE);
    ASSERT_NE(plain->attributeUses, nullptr);
    // Three entries for four attribute items in the text: the use of a, the reference to the group
    // ag and the prohibition of p. The wildcard is not an entry and is stored in
    // attributeWildcard.
    ASSERT_EQ(plain->attributeUses->nbItems, 3);
    // The list holds different kinds of records as untyped pointers. They start with an int that
    // gives the kind, so it is read through an int pointer before anything is assumed about the
    // rest. A record type without that leading field could not be put in this list.
    EXPECT_EQ(*static_cast<int *>(plain->attributeUses->items[0]), XML_SCHEMA_TYPE_ATTRIBUTE_USE);
    EXPECT_EQ(qref(plain->attributeUses->items[1]), "16 {urn:t}ag");
    EXPECT_EQ(*static_cast<int *>(plain->attributeUses->items[2]),
              XML_SCHEMA_EXTRA_ATTR_USE_PROHIB);
    ASSERT_NE(plain->attributeWildcard, nullptr);
    EXPECT_EQ(plain->attributeWildcard->kind, XML_SCHEMA_TYPE_ANY_ATTRIBUTE);

    // simpleContent clears mixed; a valid block or final of its own
    // replaces the default.
    xmlSchemaTypePtr text = typeNamed(s.get(), "text");
    ASSERT_NE(text, nullptr);
    // The type says mixed='true', yet the mixed flag is absent. Its block='restriction' leaves
    // only one block flag where the default would give two, and its final='#all' gives extension
    // and restriction, the two methods that exist for complex types.
    EXPECT_EQ(text->flags, XML_SCHEMAS_TYPE_GLOBAL | XML_SCHEMAS_TYPE_DERIVATION_METHOD_EXTENSION |
                               XML_SCHEMAS_TYPE_BLOCK_RESTRICTION |
                               XML_SCHEMAS_TYPE_FINAL_EXTENSION |
                               XML_SCHEMAS_TYPE_FINAL_RESTRICTION);
    EXPECT_EQ(text->contentType, XML_SCHEMA_CONTENT_SIMPLE);
    EXPECT_EQ(S(text->baseName), "decimal");
    // One annotation comes from simpleContent and one from the extension inside it. Both end up on
    // the type, because neither of those elements has a record of its own.
    EXPECT_EQ(annotationCount(text->annotations), 2);
    ASSERT_NE(text->attributeUses, nullptr);
    EXPECT_EQ(text->attributeUses->nbItems, 1);

    xmlSchemaTypePtr narrow = typeNamed(s.get(), "narrow");
    ASSERT_NE(narrow, nullptr);
    // An empty block attribute is a valid value that names no method, so it switches the default
    // off and no block flag is set. There is no final attribute, so extension still comes from
    // finalDefault.
    EXPECT_EQ(narrow->flags, XML_SCHEMAS_TYPE_GLOBAL |
                                 XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION |
                                 XML_SCHEMAS_TYPE_FINAL_EXTENSION);
    // In a restriction of simple content the inline type goes to simpleContentType and not to
    // baseType, because the restriction names its base in an attribute as well. Compare the simple
    // type nested above, where baseType is used.
    ASSERT_NE(narrow->simpleContentType, nullptr);
    EXPECT_EQ(S(narrow->simpleContentType->baseName), "decimal");
    EXPECT_EQ(facetsOf(narrow),
              (std::vector<FacetSeen>{{XML_SCHEMA_FACET_MAXINCLUSIVE, "10", 0}}));
    // The facets are recorded on the complex type itself and need the same chain of links as those
    // of a simple type.
    EXPECT_TRUE(linksFollowFacets(narrow));
    ASSERT_NE(narrow->attributeUses, nullptr);
    EXPECT_EQ(narrow->attributeUses->nbItems, 1);

    xmlSchemaTypePtr ext = typeNamed(s.get(), "ext");
    ASSERT_NE(ext, nullptr);
    // The mixed flag comes from the complexContent element here, not from complexType. Block and
    // final are both inherited from the schema's defaults.
    EXPECT_EQ(ext->flags, XML_SCHEMAS_TYPE_GLOBAL | XML_SCHEMAS_TYPE_MIXED |
                              XML_SCHEMAS_TYPE_DERIVATION_METHOD_EXTENSION | blockAll |
                              XML_SCHEMAS_TYPE_FINAL_EXTENSION);
    // The content type still reads as empty although the particle below exists. At this stage it
    // must not be taken as a statement about the content.
    EXPECT_EQ(ext->contentType, XML_SCHEMA_CONTENT_EMPTY);
    EXPECT_EQ(S(ext->baseName), "plain");
    auto *groupRef = static_cast<xmlSchemaParticlePtr>(ext->content);
    ASSERT_NE(groupRef, nullptr);
    // The minOccurs='0' written on the group reference is kept by the particle, while the group
    // itself is still an unresolved reference in term.
    EXPECT_EQ(groupRef->minOccurs, 0);
    EXPECT_EQ(qref(groupRef->term), "17 {urn:t}g");
    // The skipped prohibition was the only attribute item, and no list was created for it. Readers
    // of attributeUses must expect null as well as a list.
    EXPECT_EQ(ext->attributeUses, nullptr);

    xmlSchemaTypePtr res = typeNamed(s.get(), "res");
    ASSERT_NE(res, nullptr);
    // Only the derivation flag is tested, so the inherited block and final flags need not be
    // listed again.
    EXPECT_EQ(res->flags & XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION,
              XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION);
    ASSERT_NE(res->content, nullptr);
    EXPECT_EQ(static_cast<xmlSchemaModelGroupPtr>(
                  static_cast<xmlSchemaParticlePtr>(res->content)->term)
                  ->kind,
              XML_SCHEMA_TYPE_CHOICE);

    xmlSchemaTypePtr empty = typeNamed(s.get(), "empty");
    ASSERT_NE(empty, nullptr);
    // No content means a null pointer, not a particle around an empty group. The base is anyType
    // even so.
    EXPECT_EQ(empty->content, nullptr);
    EXPECT_EQ(empty->baseType, xsdtest::type("anyType"));
}


// A table of faulty definitions with the exact reports they cause. Since expectReports derives the
// schema result from the reports, each of these rows also demands that no schema is returned.
TEST_F(TypeParsers, ReportsOfTypeDefinitions) {
    // Shared by the rows about the content of simpleType, which differ in the report code: 3034
    // when the required child is missing, 3033 when a child is present but wrong or one too many.
    const std::string stExpected = "(annotation?, (restriction | list | union))";
    const std::string ctExpected =
        "(annotation?, (simpleContent | complexContent | ((group | all | choice | sequence)?, "
        "((attribute | attributeGroup)*, anyAttribute?))))";
    // The texts are matched character by character, brackets and spaces included, so a reworded
    // message needs a change here. Rows with two reports show that checking goes on after the
    // first fault: a local complexType with both name and abstract is told about each of them. A
    // facet with two unexpected children gives just one report. Facet reports name the facet and
    // not its element, so they do not use el(). The last row checks that a fault three definitions
    // deep still reaches the caller.
    const ReportCase cases[] = {
        {"empty simpleType", "<xs:simpleType name='s'/>",
         {"3034|2|" + el("simpleType") + ": The content is not valid. Expected is " + stExpected +
          ".\n"}},
        {"two derivations",
         "<xs:simpleType name='s'><xs:restriction base='xs:int'/><xs:list itemType='xs:int'/>"
         "</xs:simpleType>",
         {"3033|2|" + el("simpleType") + ": The content is not valid. Expected is " + stExpected +
          ".\n"}},
        {"wrong derivation child", "<xs:simpleType name='s'><xs:extension/></xs:simpleType>",
         {"3033|2|" + el("simpleType") + ": The content is not valid. Expected is " + stExpected +
          ".\n"}},
        {"top-level simpleType without name",
         "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>",
         {"3036|2|" + el("simpleType") + ": The attribute 'name' is required but missing.\n"}},
        {"invalid simpleType name",
         "<xs:simpleType name='a b'><xs:restriction base='xs:int'/></xs:simpleType>",
         {"1824|2|" + el("simpleType") +
          ", attribute 'name': 'a b' is not a valid value of the atomic type 'xs:NCName'.\n"}},
        {"simpleType final with extension",
         "<xs:simpleType name='s' final='extension'><xs:restriction base='xs:int'/>"
         "</xs:simpleType>",
         {"3037|2|" + el("simpleType") +
          ", attribute 'final': The value 'extension' is not valid. Expected is '(#all | List "
          "of (list | union | restriction)'.\n"}},
        {"local simpleType with name",
         "<xs:element name='e'><xs:simpleType name='n'><xs:restriction base='xs:int'/>"
         "</xs:simpleType></xs:element>",
         {"3035|2|" + el("simpleType") + ": The attribute 'name' is not allowed.\n"}},
        {"list with itemType and simpleType",
         "<xs:simpleType name='s'><xs:list itemType='xs:int'><xs:simpleType>"
         "<xs:restriction base='xs:int'/></xs:simpleType></xs:list></xs:simpleType>",
         {"3000|2|" + el("list") +
          ": The attribute 'itemType' and the <simpleType> child are mutually exclusive.\n"}},
        {"list without item type", "<xs:simpleType name='s'><xs:list/></xs:simpleType>",
         {"3000|2|" + el("list") +
          ": Either the attribute 'itemType' or the <simpleType> child must be present.\n"}},
        {"list with a foreign child",
         "<xs:simpleType name='s'><xs:list itemType='xs:int'><xs:element/></xs:list>"
         "</xs:simpleType>",
         {"3033|2|" + el("list") +
          ": The content is not valid. Expected is (annotation?, simpleType?).\n"}},
        {"union without members", "<xs:simpleType name='s'><xs:union/></xs:simpleType>",
         {"3007|2|" + el("union") +
          ": Either the attribute 'memberTypes' or at least one <simpleType> child must be "
          "present.\n"}},
        {"union member with an unbound prefix",
         "<xs:simpleType name='s'><xs:union memberTypes='xs:int q:x'/></xs:simpleType>",
         {"3037|2|" + el("union") +
          ", attribute 'memberTypes': The value 'q:x' of simple type 'xs:QName' has no "
          "corresponding namespace declaration in scope.\n"}},
        {"union with a foreign child",
         "<xs:simpleType name='s'><xs:union memberTypes='xs:int'><xs:list/></xs:union>"
         "</xs:simpleType>",
         {"3033|2|" + el("union") +
          ": The content is not valid. Expected is (annotation?, simpleType*).\n"}},
        {"restriction with base and simpleType",
         "<xs:simpleType name='s'><xs:restriction base='xs:int'><xs:simpleType>"
         "<xs:restriction base='xs:int'/></xs:simpleType></xs:restriction></xs:simpleType>",
         {"3005|2|" + el("restriction") +
          ": The attribute 'base' and the <simpleType> child are mutually exclusive.\n"}},
        {"restriction without base",
         "<xs:simpleType name='s'><xs:restriction/></xs:simpleType>",
         {"3005|2|" + el("restriction") +
          ": Either the attribute 'base' or a <simpleType> child must be present.\n"}},
        {"restriction with a foreign child",
         "<xs:simpleType name='s'><xs:restriction base='xs:int'><xs:minLength value='1'/>"
         "<xs:attribute name='a'/></xs:restriction></xs:simpleType>",
         {"3033|2|" + el("restriction") +
          ": The content is not valid. Expected is (annotation?, (simpleType?, (minExclusive | "
          "minInclusive | maxExclusive | maxInclusive | totalDigits | fractionDigits | length | "
          "minLength | maxLength | enumeration | whiteSpace | pattern)*)).\n"}},
        {"facet with a child",
         "<xs:simpleType name='s'><xs:restriction base='xs:int'>"
         "<xs:maxInclusive value='1'><xs:annotation/><xs:b/><xs:c/></xs:maxInclusive>"
         "</xs:restriction></xs:simpleType>",
         {"1740|2|Facet maxInclusive has unexpected child content\n"}},
        {"facet without value",
         "<xs:simpleType name='s'><xs:restriction base='xs:int'><xs:pattern/>"
         "</xs:restriction></xs:simpleType>",
         {"1708|2|Facet pattern has no value\n"}},
        {"top-level complexType without name", "<xs:complexType/>",
         {"3036|2|" + el("complexType") + ": The attribute 'name' is required but missing.\n"}},
        {"local complexType with name",
         "<xs:element name='e'><xs:complexType name='n' abstract='true'/></xs:element>",
         {"3035|2|" + el("complexType") + ": The attribute 'name' is not allowed.\n",
          "3035|2|" + el("complexType") + ": The attribute 'abstract' is not allowed.\n"}},
        {"complexType final and block",
         "<xs:complexType name='c' final='list' block='substitution'/>",
         {"3037|2|" + el("complexType") +
              ", attribute 'final': The value 'list' is not valid. Expected is '(#all | List of "
              "(extension | restriction))'.\n",
          "3037|2|" + el("complexType") +
              ", attribute 'block': The value 'substitution' is not valid. Expected is '(#all | "
              "List of (extension | restriction)) '.\n"}},
        {"complexType mixed not a boolean", "<xs:complexType name='c' mixed='yes'/>",
         {"1714|2|" + el("complexType") +
          ", attribute 'mixed': 'yes' is not a valid value of the atomic type "
          "'xs:boolean'.\n"}},
        {"empty complexContent",
         "<xs:complexType name='c'><xs:complexContent/></xs:complexType>",
         {"3034|2|" + el("complexContent") +
          ": The content is not valid. Expected is (annotation?, (restriction | "
          "extension)).\n"}},
        {"simpleContent with two derivations",
         "<xs:complexType name='c'><xs:simpleContent><xs:extension base='xs:int'/>"
         "<xs:restriction base='xs:int'/></xs:simpleContent></xs:complexType>",
         {"3033|2|" + el("simpleContent") +
          ": The content is not valid. Expected is (annotation?, (restriction | "
          "extension)).\n"}},
        {"simpleContent with a foreign attribute",
         "<xs:complexType name='c'><xs:simpleContent mixed='true'>"
         "<xs:extension base='xs:int'/></xs:simpleContent></xs:complexType>",
         {"3035|2|" + el("simpleContent") + ": The attribute 'mixed' is not allowed.\n"}},
        {"complex restriction without base",
         "<xs:complexType name='c'><xs:complexContent><xs:restriction/></xs:complexContent>"
         "</xs:complexType>",
         {"3036|2|" + el("restriction") + ": The attribute 'base' is required but missing.\n"}},
        {"extension without base",
         "<xs:complexType name='c'><xs:simpleContent><xs:extension/></xs:simpleContent>"
         "</xs:complexType>",
         {"3036|2|" + el("extension") + ": The attribute 'base' is required but missing.\n"}},
        {"complex restriction with a foreign child",
         "<xs:complexType name='c'><xs:complexContent><xs:restriction base='xs:anyType'>"
         "<xs:sequence/><xs:sequence/></xs:restriction></xs:complexContent></xs:complexType>",
         {"3033|2|" + el("restriction") +
          ": The content is not valid. Expected is annotation?, (group | all | choice | "
          "sequence)?, ((attribute | attributeGroup)*, anyAttribute?)).\n"}},
        {"simple content restriction with a foreign child",
         "<xs:complexType name='c'><xs:simpleContent><xs:restriction base='xs:anyType'>"
         "<xs:sequence/></xs:restriction></xs:simpleContent></xs:complexType>",
         {"3033|2|" + el("restriction") +
          ": The content is not valid. Expected is (annotation?, (simpleType?, (minExclusive | "
          "minInclusive | maxExclusive | maxInclusive | totalDigits | fractionDigits | length | "
          "minLength | maxLength | enumeration | whiteSpace | pattern)*)?, ((attribute | "
          "attributeGroup)*, anyAttribute?)).\n"}},
        {"simple content extension with a model group",
         "<xs:complexType name='c'><xs:simpleContent><xs:extension base='xs:int'>"
         "<xs:sequence/></xs:extension></xs:simpleContent></xs:complexType>",
         {"3033|2|" + el("extension") +
          ": The content is not valid. Expected is (annotation?, ((attribute | "
          "attributeGroup)*, anyAttribute?)).\n"}},
        {"complex extension with two groups",
         "<xs:complexType name='c'><xs:complexContent><xs:extension base='xs:anyType'>"
         "<xs:sequence/><xs:choice/></xs:extension></xs:complexContent></xs:complexType>",
         {"3033|2|" + el("extension") +
          ": The content is not valid. Expected is (annotation?, ((group | all | choice | "
          "sequence)?, ((attribute | attributeGroup)*, anyAttribute?))).\n"}},
        {"complexType content after attributes",
         "<xs:complexType name='c'><xs:attribute name='a'/><xs:sequence/></xs:complexType>",
         {"3033|2|" + el("complexType") + ": The content is not valid. Expected is " +
          ctExpected + ".\n"}},
        {"element type and anonymous complexType",
         "<xs:element name='e' type='xs:int'><xs:complexType/></xs:element>",
         {"3041|2|" + el("element") +
          ": The attribute 'type' and the <complexType> child are mutually exclusive.\n"}},
        {"attribute type and anonymous simpleType",
         "<xs:complexType name='c'><xs:attribute name='a' type='xs:int'><xs:simpleType>"
         "<xs:restriction base='xs:int'/></xs:simpleType></xs:attribute></xs:complexType>",
         {"3055|2|" + el("attribute") +
          ": The attribute 'type' and the <simpleType> child are mutually exclusive.\n"}},
        {"faults inside an anonymous type are reported",
         "<xs:element name='e'><xs:complexType><xs:sequence>"
         "<xs:element name='f'><xs:simpleType><xs:list/></xs:simpleType></xs:element>"
         "</xs:sequence></xs:complexType></xs:element>",
         {"3000|2|" + el("list") +
          ": Either the attribute 'itemType' or the <simpleType> child must be present.\n"}},
    };
    // Each row is a parse of its own with its own capture, so reports cannot carry over from one
    // to the next. The label appears in the failure message and tells which row went wrong.
    for (const ReportCase &c : cases) expectReports(c);
}


// One global element carries a key, a keyref and a unique constraint, and a local element inside
// its type carries another key. The test follows these from the element's chain to the schema's
// table and finally applies a compiled selector to a document.
TEST_F(TypeParsers, IdentityConstraintsChainInDocumentOrder) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' elementFormDefault='qualified'",
        "<xs:element name='root'><xs:complexType><xs:sequence>"
        "<xs:element name='inner'><xs:key name='local'><xs:selector xpath='t:x'/>"
        "<xs:field xpath='@a'/></xs:key></xs:element>"
        "</xs:sequence></xs:complexType>"
        "<xs:key name='k' id='k1'><xs:annotation/>"
        "<xs:selector xpath='.//t:item' xmlns:t='urn:t'><xs:annotation/></xs:selector>"
        "<xs:field xpath='@id'/><xs:field xpath='t:name'><xs:annotation/></xs:field>"
        "</xs:key>"
        "<xs:keyref name='r' refer='t:k'><xs:selector xpath='t:ref'/>"
        "<xs:field xpath='@to'/></xs:keyref>"
        "<xs:unique name='u'><xs:selector xpath='t:a|t:b'/><xs:field xpath='.'/></xs:unique>"
        "</xs:element>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    xmlSchemaElementPtr root = element(s.get(), "root");
    ASSERT_NE(root, nullptr);
    // The chain is copied to a vector so that its length can be asserted before single entries are
    // read.
    std::vector<xmlSchemaIDCPtr> chain;
    for (xmlSchemaIDCPtr c = root->constraints; c != nullptr; c = c->next) chain.push_back(c);
    // Three and not four: the key called local belongs to the element inner and must not show up
    // on the element that encloses it.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0]->kind, XML_SCHEMA_TYPE_IDC_KEY);
    EXPECT_EQ(chain[1]->kind, XML_SCHEMA_TYPE_IDC_KEYREF);
    EXPECT_EQ(chain[2]->kind, XML_SCHEMA_TYPE_IDC_UNIQUE);
    xmlSchemaIDCPtr k = chain[0];
    EXPECT_EQ(S(k->name), "k");
    EXPECT_EQ(S(k->targetNamespace), "urn:t");
    // The constraint's annotation and those of its selector and field.
    EXPECT_EQ(annotationCount(k->annotations), 3);
    ASSERT_NE(k->selector, nullptr);
    EXPECT_EQ(S(k->selector->expression), ".//t:item");
    // The XPath text and its compiled form are both kept. The expression is what was written, the
    // pattern is what does the matching.
    EXPECT_NE(k->selector->pattern, nullptr);
    EXPECT_EQ(k->fieldCount, 2);
    ASSERT_NE(k->fields, nullptr);
    EXPECT_EQ(S(k->fields->expression), "@id");
    // Fields are numbered from 0 in the order they are written, so the last index is one less than
    // fieldCount: indices 0 and 1 for two fields.
    EXPECT_EQ(k->fields->index, 0);
    ASSERT_NE(k->fields->next, nullptr);
    EXPECT_EQ(S(k->fields->next->expression), "t:name");
    EXPECT_EQ(k->fields->next->index, 1);
    EXPECT_NE(k->fields->next->pattern, nullptr);
    // Only a keyref refers to another constraint. The target of the second constraint is still a
    // reference by name, although the key it names stands earlier in the same element.
    EXPECT_EQ(k->referredKey, nullptr);
    EXPECT_EQ(qref(chain[1]->referredKey), "23 {urn:t}k");
    EXPECT_EQ(chain[2]->fieldCount, 1);

    // Constraints are global components: registered in the schema's table,
    // the local element's among them.
    ASSERT_NE(s->constraintTable, nullptr);
    // The table entry is the same record as the one in the element's chain, not a copy. The two
    // are just different ways to reach it.
    EXPECT_EQ(xmlHashLookup(s->constraintTable, X("k")), k);
    EXPECT_NE(xmlHashLookup(s->constraintTable, X("local")), nullptr);
    // The constraints k, r and u of the global element plus local from the inner one make four.
    // Their names share one table, no matter which element they are written in.
    EXPECT_EQ(xmlHashSize(s->constraintTable), 4);

    // The selector is compiled over the namespaces in scope: it selects
    // the qualified item, not an unqualified one.
    xmlDocPtr doc = xmlReadMemory("<r xmlns:p='urn:t'><p:item/><item/></r>", 39, "d.xml",
                                  nullptr, 0);
    // The text was passed with its exact length of 39 bytes, without the closing zero. An edit of
    // that literal has to adjust the number, or the document is cut short or read past its end.
    ASSERT_NE(doc, nullptr);
    xmlNodePtr r = xmlDocGetRootElement(doc);
    xmlNodePtr qualified = xmlFirstElementChild(r);
    // The selector was written with the prefix t and the document uses p. Both stand for urn:t, so
    // the match shows that the comparison uses the namespace and not the prefix.
    EXPECT_EQ(xmlPatternMatch(k->selector->pattern, qualified), 1);
    // The second child has the same local name but no namespace, so a pattern that had lost its
    // namespace would wrongly match it.
    EXPECT_EQ(xmlPatternMatch(k->selector->pattern, xmlNextElementSibling(qualified)), 0);
    // The document is independent of the schema and is released by the test. The patterns stay
    // with the schema, which is released when s goes out of scope.
    xmlFreeDoc(doc);
}

// The same kind of table for unique, key and keyref. It covers their attributes, the order of
// their children and the XPath expressions that can be compiled.
TEST_F(TypeParsers, ReportsOfIdentityConstraints) {
    const std::string content = "(annotation?, (selector, field+))";
    // A constraint is only allowed inside an element declaration, so this wraps one around the
    // fragment. The declaration itself has no faults, which leaves the fragment as the only source
    // of reports.
    auto in = [](const std::string &idc) {
        return "<xs:element name='e'>" + idc + "</xs:element>";
    };
    // A key without children gives 3034, but a key with just an annotation gives 3033, because
    // then there is content and it is the wrong one. The second row has two unusual attributes:
    // refer, which only keyref may have, is reported, while o:ok from another namespace passes in
    // silence. An expression may be valid XPath and still be refused, as '../b' shows. The path
    // '@a' is refused for a selector, although the previous test uses attribute steps in fields.
    const ReportCase cases[] = {
        {"constraint without name",
         in("<xs:unique><xs:selector xpath='a'/><xs:field xpath='b'/></xs:unique>"),
         {"3036|2|" + el("unique") + ": The attribute 'name' is required but missing.\n"}},
        {"constraint with a foreign attribute",
         in("<xs:key name='k' refer='x' xmlns:o='urn:o' o:ok='1'><xs:selector xpath='a'/>"
            "<xs:field xpath='b'/></xs:key>"),
         {"3035|2|" + el("key") + ": The attribute 'refer' is not allowed.\n"}},
        {"keyref without refer",
         in("<xs:keyref name='r'><xs:selector xpath='a'/><xs:field xpath='b'/></xs:keyref>"),
         {"3036|2|" + el("keyref") + ": The attribute 'refer' is required but missing.\n"}},
        {"keyref refer with an unbound prefix",
         in("<xs:keyref name='r' refer='q:k'><xs:selector xpath='a'/><xs:field xpath='b'/>"
            "</xs:keyref>"),
         {"3037|2|" + el("keyref") +
          ", attribute 'refer': The value 'q:k' of simple type 'xs:QName' has no corresponding "
          "namespace declaration in scope.\n"}},
        {"constraint without children", in("<xs:key name='k'/>"),
         {"3034|2|" + el("key") + ": A child element is missing.\n"}},
        {"constraint with an annotation only", in("<xs:key name='k'><xs:annotation/></xs:key>"),
         {"3033|2|" + el("key") + ": The content is not valid. Expected is " + content + ".\n"}},
        {"selector without field", in("<xs:key name='k'><xs:selector xpath='a'/></xs:key>"),
         {"3033|2|" + el("key") + ": The content is not valid. Expected is " + content + ".\n"}},
        {"field before selector",
         in("<xs:key name='k'><xs:field xpath='a'/><xs:selector xpath='a'/></xs:key>"),
         {"3033|2|" + el("key") + ": The content is not valid. Expected is " + content + ".\n"}},
        {"child after the fields",
         in("<xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='b'/><xs:selector "
            "xpath='c'/></xs:key>"),
         {"3033|2|" + el("key") + ": The content is not valid. Expected is " + content + ".\n"}},
        {"field without xpath",
         in("<xs:key name='k'><xs:selector xpath='a'/><xs:field/></xs:key>"),
         {"3036|2|" + el("field") + ": The attribute 'xpath' is required but missing.\n"}},
        {"selector with an attribute step",
         in("<xs:key name='k'><xs:selector xpath='@a'/><xs:field xpath='b'/></xs:key>"),
         {"3037|2|" + el("selector") +
          ", attribute 'xpath': The XPath expression '@a' could not be compiled.\n"}},
        {"valid XPath outside the streaming subset",
         in("<xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='../b'/></xs:key>"),
         {"3037|2|" + el("field") +
          ", attribute 'xpath': The XPath expression '../b' could not be compiled.\n"}},
        {"field with an unbound prefix",
         in("<xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='q:b'/></xs:key>"),
         {"3037|2|" + el("field") +
          ", attribute 'xpath': The XPath expression 'q:b' could not be compiled.\n"}},
        {"empty xpath",
         in("<xs:key name='k'><xs:selector xpath=''/><xs:field xpath='b'/></xs:key>"),
         {"3037|2|" + el("selector") +
          ", attribute 'xpath': The XPath expression '' could not be compiled.\n"}},
        {"selector with a child",
         in("<xs:key name='k'><xs:selector xpath='a'><xs:annotation/><xs:annotation/>"
            "</xs:selector><xs:field xpath='b'/></xs:key>"),
         {"3033|2|" + el("selector") + ": The content is not valid. Expected is "
                                       "(annotation?).\n"}},
        {"constraint after a foreign child",
         in("<xs:sequence/><xs:key name='k'/>"),
         {"3033|2|" + el("element") +
          ": The content is not valid. Expected is (annotation?, ((simpleType | complexType)?, "
          "(unique | key | keyref)*)).\n"}},
    };
    for (const ReportCase &c : cases) expectReports(c);
}


// Compares the complete text of the dump, so line order, indentation and the blanks before line
// ends are all part of the expectation.
TEST_F(TypeParsers, DumpShowsParsedTypesAndDeclarations) {
    // The first two lines are the same for the rows with the target namespace urn:t. The row
    // without a target namespace writes its own start, because the namespace appears in the first
    // line.
    const std::string head = "Schemas: no name, urn:t\n  Annot: empty\n";
    const std::string tns = "targetNamespace='urn:t' xmlns:t='urn:t'";
    // This table needs a type of its own: rows differ in their schema attributes and expect a dump
    // instead of reports. In the complex type row the choice ends with UNKNOWN for the reference
    // to t:b, and the wildcard after it is not shown. In the row with an anonymous type, that
    // type's own dump is placed between the element's value and its substitution group.
    struct Case {
        const char *label;
        std::string attrs;
        std::string body;
        std::string dump;
    } cases[] = {
        {"named simple type with its annotation", tns,
         "<xs:simpleType name='s'><xs:annotation><xs:documentation>doc</xs:documentation>"
         "</xs:annotation><xs:restriction base='xs:int'><xs:maxInclusive value='3'/>"
         "</xs:restriction></xs:simpleType>",
         head + "Type: 's' ns 'urn:t' [simple] content: [simple] \n"
                "  base type: 'int' ns 'http://www.w3.org/2001/XMLSchema'\n"
                "  Annot: doc\n"},
        {"union in no namespace: the member list is the base text", "",
         "<xs:simpleType name='u'><xs:union memberTypes='xs:int xs:date'/></xs:simpleType>",
         "Schemas: no name, no target namespace\n  Annot: empty\n"
         "Type: 'u' [simple] content: [simple] \n"
         "  base type: 'xs:int xs:date'\n"},
        // A reference term is not resolved yet: the particle dump stops at
        // it.
        {"complex type with attribute uses of each kind and content", tns,
         "<xs:complexType name='c' mixed='true'><xs:sequence>"
         "<xs:element name='a' minOccurs='0'/><xs:choice maxOccurs='unbounded'>"
         "<xs:element ref='t:b'/><xs:any/></xs:choice></xs:sequence>"
         "<xs:attribute name='x'/><xs:attribute ref='t:y'/><xs:attributeGroup ref='t:g'/>"
         "<xs:attribute name='p' use='prohibited'/></xs:complexType>",
         head + "Type: 'c' ns 'urn:t' [complex] content: [unknown] \n"
                "  attributes:\n"
                "  [use] 'x'\n"
                "  [use] '{urn:t}y'\n"
                "  [reference] '{urn:t}g'\n"
                "  [prohibition] 'p'\n"
                "  SEQUENCE\n"
                "    ELEM 'a' min: 0\n"
                "    CHOICE max: unbounded\n"
                "      UNKNOWN\n"},
        {"element with an anonymous type and a substitution group", tns,
         "<xs:element name='e' default='d' abstract='true' substitutionGroup='t:h'>"
         "<xs:complexType><xs:complexContent><xs:extension base='t:c'><xs:sequence>"
         "<xs:element name='z' maxOccurs='2'/></xs:sequence></xs:extension>"
         "</xs:complexContent></xs:complexType></xs:element>",
         head + "Element (global): 'e' \n"
                "  props: [abstract] \n"
                "  value: 'd'\n"
                "Type: (no name) ns 'urn:t' [complex] content: [empty] \n"
                "  base type: 'c' ns 'urn:t'\n"
                "  SEQUENCE\n"
                "    ELEM 'z' max: 2\n"
                "  substitutionGroup: 'h' ns 'urn:t'\n"},
        {"element with a named type wins over nothing else", tns,
         "<xs:element name='f' type='t:c' fixed='1'/>",
         head + "Element (global): 'f' \n"
                "  props: [fixed] \n"
                "  value: '1'\n"
                "  type: 'c' ns 'urn:t'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ErrorCapture cap;
        OwnedSchema s = parse(xsd(c.attrs, c.body));
        // A missing schema ends the whole test and not just this row, because there would be
        // nothing to dump.
        ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
        EXPECT_EQ(dumpOf(s.get()), c.dump);
    }
}

// Only warnings: the schema is returned.
TEST_F(TypeParsers, WarningsAloneLeaveASchema) {
    // Here expectReports works in the other direction: with level 1 reports, or none, it demands
    // that a schema is returned. In the first row the first prohibition stands and the second one
    // is skipped. The last row expects no report, in contrast to the extension above it: in a
    // restriction a prohibition has an effect, since it removes an inherited attribute.
    const ReportCase cases[] = {
        {"duplicate prohibition in a complex type",
         "<xs:complexType name='c'><xs:attribute name='a' use='prohibited'/>"
         "<xs:attribute name='a' use='prohibited'/></xs:complexType>",
         {"3086|1|" + el("attribute") +
          ": Skipping duplicate attribute use prohibition 'a'.\n"}},
        {"prohibition in a complex extension",
         "<xs:complexType name='c'><xs:complexContent><xs:extension base='xs:anyType'>"
         "<xs:attribute name='a' use='prohibited'/></xs:extension></xs:complexContent>"
         "</xs:complexType>",
         {"3086|1|" + el("attribute") +
          ": Skipping attribute use prohibition, since it is pointless when extending a "
          "type.\n"}},
        {"prohibition in a simple content restriction is kept",
         "<xs:complexType name='c'><xs:simpleContent><xs:restriction base='xs:anyType'>"
         "<xs:attribute name='a' use='prohibited'/></xs:restriction></xs:simpleContent>"
         "</xs:complexType>",
         {}},
    };
    for (const ReportCase &c : cases) expectReports(c);
}

// The schema for schemas describes the built-in types: they are not
// defined anew.
TEST_F(TypeParsers, TheSchemaForSchemasKeepsTheBuiltInTypes) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd("targetNamespace='http://www.w3.org/2001/XMLSchema'",
                              "<xs:simpleType name='string'><xs:restriction "
                              "base='xs:anySimpleType'/></xs:simpleType>"
                              "<xs:simpleType name='mine'><xs:restriction base='xs:string'/>"
                              "</xs:simpleType>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // The type mine must have caused the table to be created. This is asserted first so that the
    // null lookup below means that the name is missing, and not that there is no table.
    ASSERT_NE(s->typeTable, nullptr);
    // The definition of string is passed over without an error, as the successful parse shows, and
    // it leaves no entry beside the built-in type.
    EXPECT_EQ(xmlHashLookup(s->typeTable, X("string")), nullptr);
    EXPECT_NE(xmlHashLookup(s->typeTable, X("mine")), nullptr);
}

// A caller's tree is not bounded by the parser's depth limit: anonymous
// types, groups and local declarations share one nesting bound, which ends
// the parse with one report instead of a stack overflow.
TEST_F(TypeParsers, DeepCallerTreesEndInOneReport) {
    // A row gives the elements that repeat on the way down and the parsing function that the
    // report must name. That function depends on where in the cycle the shared nesting count
    // passes the limit, so a change to what is counted can change the name.
    struct Case {
        const char *label;
        std::vector<const char *> cycle;  // elements repeated downwards
        const char *function;
    } cases[] = {
        {"element, anonymous complex type, sequence", {"element", "complexType", "sequence"},
         "xmlSchemaParseComplexType"},
        {"simple type restricting an anonymous simple type", {"simpleType", "restriction"},
         "xmlSchemaParseSimpleType"},
        {"complex content extension with a choice",
         {"element", "complexType", "complexContent", "extension", "choice"},
         "xmlSchemaParseComplexType"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        xmlDocPtr doc = xmlNewDoc(X("1.0"));
        // The root is created without a namespace, because a namespace declaration needs an
        // existing node to be attached to. Declaring it and assigning it to the root are two
        // separate steps; the declaration alone would leave the schema element in no namespace.
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("schema"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNsPtr ns = xmlNewNs(root, X("http://www.w3.org/2001/XMLSchema"), X("xs"));
        xmlSetNs(root, ns);
        xmlNodePtr cur = root;
        // The tree is built directly because a text this deep would be stopped by the XML parser
        // before the schema code saw it. The cycle is picked by remainder: with three names,
        // levels 0, 1 and 2 are element, complexType and sequence, and level 3 is element again.
        // At 100000 levels the tree is far deeper than the limit of 1000.
        for (int i = 0; i < 100000; i++) {
            const char *name = c.cycle[static_cast<size_t>(i) % c.cycle.size()];
            cur = xmlNewChild(cur, ns, X(name), nullptr);
            // The attributes keep the tree valid apart from its depth, since another fault would
            // add reports. Elements need a name at any level here. A simple type needs one only at
            // the top, at i == 0, and must not have one when it is local.
            if (std::string(name) == "element" || (i == 0 && std::string(name) == "simpleType"))
                xmlSetProp(cur, X("name"), X("n"));
            // An extension without a base would be reported as missing a required attribute.
            if (std::string(name) == "extension") xmlSetProp(cur, X("base"), X("xs:anyType"));
        }
        {
            // The inner block ends the capture before the document is freed. Nothing that refers
            // to the tree is left by then, as the parser context has been released as well.
            ErrorCapture cap;
            xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewDocParserCtxt(doc);
            ASSERT_NE(ctxt, nullptr);
            xmlSchemaPtr s = xmlSchemaParse(ctxt);
            xmlSchemaFreeParserCtxt(ctxt);
            EXPECT_EQ(s, nullptr);
            // Expected to be null at this point. The call is there for the failing case, so that
            // an unexpected schema does not also show up as a leak.
            xmlSchemaFree(s);
            EXPECT_EQ(schemaReports(cap),
                      std::vector<std::string>{
                          std::string("3069|2|Internal error: ") + c.function +
                          ", the nesting of model groups and local declarations exceeds the "
                          "limit of 1000 levels.\n"});
        }
        // The context was made from the caller's document and does not take it over, so the test
        // still has to release it.
        xmlFreeDoc(doc);
    }
}

TEST_F(TypeParsers, AllocationFailuresLeaveNothingBehind) {
    // The text deliberately mixes sound definitions with faulty ones: a maxLength without a value,
    // the unbound prefix in q:bad and a field without an xpath. The clean-up after a reported
    // error is thereby exercised along with the normal path. Inline types, references, wildcards,
    // prohibitions and the three sorts of constraint are included so that the different records
    // are created.
    const std::string text = xsd(
        "targetNamespace='urn:a' xmlns:a='urn:a'",
        "<xs:simpleType name='s' final='list'><xs:annotation/><xs:restriction base='xs:string'>"
        "<xs:annotation/><xs:minLength value='1' fixed='true'/><xs:pattern value='a+'/>"
        "<xs:enumeration value='aa'><xs:annotation/></xs:enumeration><xs:maxLength/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:simpleType name='l'><xs:list><xs:simpleType><xs:restriction base='xs:int'/>"
        "</xs:simpleType></xs:list></xs:simpleType>"
        "<xs:simpleType name='u'><xs:union memberTypes='a:s xs:int q:bad'>"
        "<xs:simpleType><xs:restriction base='xs:date'/></xs:simpleType></xs:union>"
        "</xs:simpleType>"
        "<xs:complexType name='c' mixed='true'><xs:sequence><xs:element name='e'>"
        "<xs:complexType><xs:simpleContent><xs:extension base='xs:int'>"
        "<xs:attribute name='k'/></xs:extension></xs:simpleContent></xs:complexType>"
        "</xs:element></xs:sequence><xs:attribute ref='a:at'/>"
        "<xs:attributeGroup ref='a:g'/><xs:anyAttribute/></xs:complexType>"
        "<xs:complexType name='d'><xs:complexContent><xs:restriction base='a:c'>"
        "<xs:group ref='a:grp'/><xs:attribute name='z' use='prohibited'/>"
        "</xs:restriction></xs:complexContent></xs:complexType>"
        "<xs:complexType name='t'><xs:simpleContent><xs:restriction base='a:x'>"
        "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
        "<xs:maxInclusive value='4'/></xs:restriction></xs:simpleContent></xs:complexType>"
        "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='i'/>"
        "</xs:sequence></xs:complexType>"
        "<xs:key name='k'><xs:annotation/><xs:selector xpath='a:i'/><xs:field xpath='@v'/>"
        "</xs:key><xs:keyref name='kr' refer='a:k'><xs:selector xpath='.//a:i'/>"
        "<xs:field xpath='@w'/><xs:field xpath='a:n'/></xs:keyref>"
        "<xs:unique name='un'><xs:selector xpath='a:i'/><xs:field/></xs:unique></xs:element>"
        "<xs:attribute name='at'><xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType>"
        "</xs:attribute>");
    EXPECT_TRUE(xsdtest::sweepSchemaParse(text, 6000));
}


// Inside <redefine> a type must derive from the type it redefines: the
// reports of that rule. Replacing the redefined type is the fixup's work.
class RedefinedTypes : public TypeParsers {
protected:
    // The static variable makes the catalog preparation run once per process, however many tests
    // use this fixture. The environment variable has to be set before the catalog is initialised,
    // because it is read at that moment and a later change would have no effect.
    void SetUp() override {
        static const bool catalogsReady = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        // Called last, this turns on the early stop of the fixup as for the other parser tests.
        // Leaving it out would let resolution run and bring reports that these tests do not deal
        // with.
        TypeParsers::SetUp();
    }
    // These tests need real files, since redefine names another document by its location. The path
    // given is relative, so both files have to lie in the same folder.
    testsupport::ScratchFolder folder_{"xsdtypes"};

    // The 3081 and 3036 reports of a redefinition of h by redefining.
    std::vector<std::string> reportsOf(const std::string &redefining) {
        // The redefined document is an empty schema with the same target namespace. It does not
        // define h, which does not matter here: the rule looks at how the new definition is
        // written and not at the old one.
        testsupport::writeFile(folder_.file("r.xsd"), xsd("targetNamespace='urn:a'", ""));
        std::string main = folder_.file("main.xsd");
        testsupport::writeFile(main, xsd("targetNamespace='urn:a' xmlns:a='urn:a'",
                                         "<xs:redefine schemaLocation='r.xsd'>" + redefining +
                                             "</xs:redefine>"));
        ErrorCapture cap;
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(main.c_str());
        // The result is released at once, whether or not it is null. Only the reports matter to
        // the caller.
        xmlSchemaFree(xmlSchemaParse(ctxt));
        xmlSchemaFreeParserCtxt(ctxt);
        std::vector<std::string> out;
        // The search is anchored at position 0, so it tests whether the report starts with the
        // code, and the bar makes sure the code is complete. Reports with other codes are left
        // out, so a row speaks only about the rule itself.
        for (const std::string &r : schemaReports(cap))
            if (r.rfind("3081|", 0) == 0 || r.rfind("3036|", 0) == 0) out.push_back(r);
        return out;
    }
};

// To redefine itself a type must name itself as its base. The rows with an empty list are the
// accepted forms, one for each of the two type elements; the others break the rule in one way
// each.
TEST_F(RedefinedTypes, MustRestrictOrExtendThemselves) {
    const std::string st = "3081|2|" + el("simpleType") + ": ";
    // Names are compared after their prefixes are resolved: 'a:other' becomes '{urn:a}other' and
    // is held against '{urn:a}h'. A simple type that restricts an inline type has no base name to
    // compare, so it gets 3036 for the missing attribute. A complex type is refused with the same
    // text whether it has no content wrapper or an empty one.
    struct Case {
        const char *label;
        std::string content;
        std::vector<std::string> reports;
    } cases[] = {
        {"simple type restricting itself",
         "<xs:simpleType name='h'><xs:restriction base='a:h'/></xs:simpleType>", {}},
        {"simple type with a list",
         "<xs:simpleType name='h'><xs:list itemType='xs:int'/></xs:simpleType>",
         {st + "This is a redefinition, thus the <simpleType> must have a <restriction> "
               "child.\n"}},
        {"simple type restricting another type",
         "<xs:simpleType name='h'><xs:restriction base='a:other'/></xs:simpleType>",
         {"3081|2|" + el("restriction") +
          ": This is a redefinition, but the QName value '{urn:a}other' of the 'base' "
          "attribute does not match the type's designation '{urn:a}h'.\n"}},
        {"simple type restriction without base",
         "<xs:simpleType name='h'><xs:restriction><xs:simpleType>"
         "<xs:restriction base='xs:int'/></xs:simpleType></xs:restriction></xs:simpleType>",
         {"3036|2|" + el("restriction") + ": The attribute 'base' is required but missing.\n"}},
        {"complex type extending itself",
         "<xs:complexType name='h'><xs:complexContent><xs:extension base='a:h'/>"
         "</xs:complexContent></xs:complexType>",
         {}},
        {"complex type without a derivation",
         "<xs:complexType name='h'><xs:sequence/></xs:complexType>",
         {"3081|2|" + el("complexType") +
          ": This is a redefinition, thus the <complexType> must have a <restriction> or "
          "<extension> grand-child.\n"}},
        {"complex type with an empty complexContent",
         "<xs:complexType name='h'><xs:complexContent/></xs:complexType>",
         {"3081|2|" + el("complexType") +
          ": This is a redefinition, thus the <complexType> must have a <restriction> or "
          "<extension> grand-child.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reportsOf(c.content), c.reports);
    }
}

// Redefining a built-in type is refused where built-in names can be met:
// in the schema for schemas.
TEST_F(RedefinedTypes, BuiltInTypesOfTheSchemaForSchemasCannotBeRedefined) {
    const std::string xsNs = "http://www.w3.org/2001/XMLSchema";
    // Both files have the schema namespace itself as target. A redefined document must share the
    // target namespace of the one that redefines it, and int can only be met as a built-in name in
    // this namespace.
    testsupport::writeFile(folder_.file("r.xsd"), xsd("targetNamespace='" + xsNs + "'", ""));
    std::string main = folder_.file("main.xsd");
    testsupport::writeFile(main, xsd("targetNamespace='" + xsNs + "'",
                                     "<xs:redefine schemaLocation='r.xsd'>"
                                     "<xs:simpleType name='int'><xs:restriction base='xs:int'/>"
                                     "</xs:simpleType></xs:redefine>"));
    ErrorCapture cap;
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(main.c_str());
    xmlSchemaPtr s = xmlSchemaParse(ctxt);
    xmlSchemaFreeParserCtxt(ctxt);
    // The definition restricts xs:int by xs:int, so it meets the rule about deriving from itself.
    // The refusal can therefore only come from int being built in.
    EXPECT_EQ(s, nullptr);
    xmlSchemaFree(s);
    // Unlike reportsOf, this compares the unfiltered list, which shows that the refusal is the
    // only report.
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{"3081|2|" + el("simpleType") +
                                       ": Redefinition of built-in simple types is not "
                                       "supported.\n"});
}


// The records a document leaves even when it has errors: the document is
// read as the schema parse reads it, and the components are looked at
// before the failed load gives them back.
class RecordsAfterErrors : public TypeParsers {
protected:
    // Runs even when a test stopped early at a failed assertion, so the schema and the context
    // kept in the members are released in that case too.
    void TearDown() override {
        release();
        TypeParsers::TearDown();
    }

    // The global components of the main document, in creation order.
    std::vector<void *> globals(const std::string &text) {
        // Gives back the result of an earlier call first. The pointers returned by that call are
        // invalid from here on, so a test has to finish with one document before it loads the
        // next.
        release();
        // The context is created over this buffer and reads it again later through ctxt_->buffer.
        // The member keeps the bytes alive as long as the context, whatever the caller does with
        // its string.
        text_ = text;
        ctxt_ = xmlSchemaNewMemParserCtxt(text_.data(), static_cast<int>(text_.size()));
        // The early returns give an empty list. The test notices this by asserting the number of
        // components before it reads any.
        if (ctxt_ == nullptr) return {};
        schema_ = ostrel2::schemas::newSchema(ctxt_);
        // The construction context shares the dictionary of the parser context, so names interned
        // by one can be used by the other.
        ctxt_->construction = ostrel2::schemas::newConstructionCtxt(ctxt_->dict);
        if (schema_ == nullptr || ctxt_->construction == nullptr) return {};
        // The flag tells release() that the construction context has to be freed here. The schema
        // is attached right after it, before the document is added and parsed.
        ctxt_->ownsConstruction = 1;
        ctxt_->construction->schema = schema_;
        xmlSchemaBucket *bucket = nullptr;
        // A result other than 0 or a missing bucket means that there is no document to parse. From
        // parseSchemaDoc only -1 is treated as a failure. Other results are let through, because
        // documents with reported errors are exactly what this fixture is for.
        if (ostrel2::schemas::addSchemaDoc(ctxt_, 0, ctxt_->location, nullptr, ctxt_->buffer,
                                           ctxt_->bufferSize, nullptr, nullptr, nullptr,
                                           &bucket) != 0 ||
            bucket == nullptr ||
            ostrel2::schemas::parseSchemaDoc(ctxt_, schema_, bucket) == -1)
            return {};
        std::vector<void *> out;
        // The list is null when the document created no global component, and the loop condition
        // covers that. The bucket keeps the components; the vector holds borrowed pointers to
        // them.
        xmlSchemaItemListPtr list = bucket->globalComponents;
        for (int i = 0; list != nullptr && i < list->nbItems; i++) out.push_back(list->items[i]);
        return out;
    }

private:
    // Can be called at any time and more than once: both members are null afterwards, so a second
    // call does nothing.
    void release() {
        if (schema_ != nullptr) xmlSchemaFree(schema_);
        schema_ = nullptr;
        if (ctxt_ != nullptr) {
            if (ctxt_->ownsConstruction)
                ostrel2::schemas::freeConstructionCtxt(ctxt_->construction);
            // The pointer and the flag are cleared before the context is freed. Otherwise the
            // context would find a construction context it is marked as owning and release it a
            // second time.
            ctxt_->construction = nullptr;
            ctxt_->ownsConstruction = 0;
            xmlSchemaFreeParserCtxt(ctxt_);
        }
        ctxt_ = nullptr;
    }

    std::string text_;
    xmlSchemaParserCtxtPtr ctxt_ = nullptr;
    xmlSchemaPtr schema_ = nullptr;
};

// The faulty definitions would give no schema through parse(). Through globals() their records can
// still be read, which shows what the parser keeps of a definition after it has reported a
// conflict.
TEST_F(RecordsAfterErrors, ReportedConflictsKeepWhatTheDocumentSays) {
    ErrorCapture cap;
    std::vector<void *> items = globals(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:simpleType name='l'><xs:list itemType='t:item'><xs:simpleType>"
        "<xs:restriction base='xs:int'/></xs:simpleType></xs:list></xs:simpleType>"
        "<xs:simpleType name='u'><xs:union memberTypes='t:a q:b c'/></xs:simpleType>"
        "<xs:simpleType name='r'><xs:restriction base='xs:int'><xs:simpleType>"
        "<xs:restriction base='xs:int'/></xs:simpleType><xs:minInclusive value='1'/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:complexType name='m' mixed='true'><xs:simpleContent>"
        "<xs:extension base='xs:int'/></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='bad' final='list'/>"));
    // The four reports belong to l, u, r and bad: two mutually exclusive item types, an unbound
    // prefix, a base beside an inline type and an invalid final. The type m contributes none,
    // because mixed on a type with simple content is ignored without a report.
    EXPECT_EQ(schemaReports(cap).size(), 4u) << ::testing::PrintToString(schemaReports(cap));
    // A definition with an error still leaves its record, so the five types are all present and
    // the indices below follow their order in the text.
    ASSERT_EQ(items.size(), 5u);
    // The list keeps its item type name and parses no child type.
    auto *l = static_cast<xmlSchemaTypePtr>(items[0]);
    EXPECT_EQ(S(l->baseName), "item");
    EXPECT_EQ(S(l->baseNamespace), "urn:t");
    EXPECT_EQ(l->content, nullptr);
    // The unbound member is skipped; the others stay in order.
    auto *u = static_cast<xmlSchemaTypePtr>(items[1]);
    // Of 't:a q:b c' the first and last names remain. One bad name does not end the reading of the
    // list, and the unprefixed c gets no namespace since the schema declares no default one.
    std::vector<std::string> members;
    for (xmlSchemaTypeLinkPtr link = u->memberTypes; link != nullptr; link = link->next)
        members.push_back(qref(link->type));
    EXPECT_EQ(members, (std::vector<std::string>{"4 {urn:t}a", "4 {}c"}));
    // The restriction keeps its base, not the child type, and goes on with
    // the facets.
    auto *r = static_cast<xmlSchemaTypePtr>(items[2]);
    EXPECT_EQ(S(r->baseName), "int");
    // In a sound definition an inline type would be stored here. With a base attribute present the
    // attribute wins and this stays null, so the record never has two competing bases.
    EXPECT_EQ(r->baseType, nullptr);
    EXPECT_EQ(facetsOf(r), (std::vector<FacetSeen>{{XML_SCHEMA_FACET_MININCLUSIVE, "1", 0}}));
    // simpleContent clears mixed.
    auto *m = static_cast<xmlSchemaTypePtr>(items[3]);
    EXPECT_EQ(m->flags & XML_SCHEMAS_TYPE_MIXED, 0);
    EXPECT_EQ(m->contentType, XML_SCHEMA_CONTENT_SIMPLE);
    // An invalid final is replaced by nothing: the schema has no default.
    auto *bad = static_cast<xmlSchemaTypePtr>(items[4]);
    // Compared as a whole so that any final flag would be noticed. The definition has no
    // derivation and so counts as a restriction, like the other complex types without one.
    EXPECT_EQ(bad->flags, XML_SCHEMAS_TYPE_GLOBAL |
                              XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION);
}

}  // namespace
