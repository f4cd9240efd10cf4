// The component parsers: element and attribute declarations, model group
// definitions, model groups with their particles, wildcards; the records
// they leave, the reports they give, and the nesting bound.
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

// Shared fixture for the component tests. Each test hands a complete schema document to parse(),
// then either walks the records of the returned schema or compares the captured reports with an
// exact list. RedefinedGroups derives from it to work with schema files on disk instead of text in
// memory.
class Components : public xsdtest::Xsd {
protected:
    // Runs one whole parse of a schema held in memory. The result is null when the parse fails, so
    // a caller must test it before reading any record. The context lives only inside this call,
    // which keeps the caller's text valid for as long as the parser may read it.
    OwnedSchema parse(const std::string &text) {
        xmlSchemaParserCtxtPtr ctxt =
            xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        // The context goes before the schema is handed out, so everything the tests read
        // afterwards has to be reachable from the schema alone.
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }
};

// Finds a global element declaration by its local name alone, without a namespace. The pointer is
// borrowed from the schema's table and is valid only while the schema lives; a name that is not
// there gives null, which the tests check before they read fields.
xmlSchemaElementPtr element(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaElementPtr>(xmlHashLookup(s->elementTable, X(name)));
}

// Same lookup in the table of model group definitions. It returns the definition, not the
// sequence, choice or all inside it; that one hangs on its modelGroup field.
xmlSchemaModelGroupDefPtr group(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaModelGroupDefPtr>(xmlHashLookup(s->groupTable, X(name)));
}

// Reads the kind of a component whose type is not yet known. This relies on the record starting
// with its kind as an int-sized member, so it must only be given pointers to such component
// records.
int kindOf(void *item) { return *static_cast<int *>(item); }

TEST_F(Components, TopLevelDeclarationsKeepWhatTheDocumentSays) {
    // The capture has to exist before the parse starts, or reports made during the parse would not
    // reach it.
    ErrorCapture cap;
    // The schema-wide defaults meet two elements on purpose: 'r' has no block or final of its own
    // and takes the defaults, while 'h' sets both itself. 'r' also names 'h' before 'h' is
    // declared.
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t' blockDefault='#all' finalDefault='extension'",
        "<xs:element name='r' type='xs:string' nillable='true' fixed='v' "
        "substitutionGroup='t:h'/>"
        "<xs:element name='h' abstract='1' final='extension' block='substitution'/>"
        "<xs:attribute name='at' type='xs:int' default='3'/>"
        "<xs:attribute name='fx' fixed='9'/>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    xmlSchemaElementPtr r = element(s.get(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(S(r->targetNamespace), "urn:t");
    // The whole flag word is compared, so a flag too many fails as surely as a missing one.
    // blockDefault '#all' turns into the three block bits, and finalDefault 'extension' into the
    // final bit. The two INTERNAL bits show that resolving and checking are done by the time the
    // parse returns.
    EXPECT_EQ(r->flags, XML_SCHEMAS_ELEM_GLOBAL | XML_SCHEMAS_ELEM_TOPLEVEL |
                            XML_SCHEMAS_ELEM_NILLABLE | XML_SCHEMAS_ELEM_FIXED |
                            XML_SCHEMAS_ELEM_FINAL_EXTENSION | XML_SCHEMAS_ELEM_BLOCK_EXTENSION |
                            XML_SCHEMAS_ELEM_BLOCK_RESTRICTION |
                            XML_SCHEMAS_ELEM_BLOCK_SUBSTITUTION |
                            XML_SCHEMAS_ELEM_INTERNAL_RESOLVED |
                            XML_SCHEMAS_ELEM_INTERNAL_CHECKED);
    EXPECT_EQ(S(r->valueConstraint), "v");
    // A QName is stored split: 'xs:string' becomes the local name 'string' plus the namespace
    // bound to the prefix. The prefix itself is not part of either field. The substitution group
    // 't:h' is split in the same way.
    EXPECT_EQ(S(r->typeName), "string");
    EXPECT_EQ(S(r->typeNamespace), "http://www.w3.org/2001/XMLSchema");
    EXPECT_EQ(S(r->substGroupName), "h");
    EXPECT_EQ(S(r->substGroupNamespace), "urn:t");
    xmlSchemaElementPtr h = element(s.get(), "h");
    ASSERT_NE(h, nullptr);
    // The element's own block='substitution' replaces blockDefault instead of adding to it: of the
    // three block bits that 'r' carries only the substitution one is left. abstract='1' counts as
    // true, being the other spelling of that boolean value.
    EXPECT_EQ(h->flags, XML_SCHEMAS_ELEM_GLOBAL | XML_SCHEMAS_ELEM_TOPLEVEL |
                            XML_SCHEMAS_ELEM_ABSTRACT | XML_SCHEMAS_ELEM_FINAL_EXTENSION |
                            XML_SCHEMAS_ELEM_BLOCK_SUBSTITUTION |
                            XML_SCHEMAS_ELEM_INTERNAL_RESOLVED |
                            XML_SCHEMAS_ELEM_INTERNAL_CHECKED);
    EXPECT_EQ(h->substGroupName, nullptr);
    // 'h' follows 'r' in the document, so this pointer can only be filled in after the
    // declarations have been read. It must be the very record in the table, not an equal one.
    EXPECT_EQ(r->substGroupHead, h);
    auto *at = static_cast<xmlSchemaAttributePtr>(xmlHashLookup(s->attributeTable, X("at")));
    ASSERT_NE(at, nullptr);
    // Default and fixed values share the valueConstraint field, so the FIXED flag is what tells
    // them apart: it is absent here, where '3' is a default, and present on 'fx'.
    EXPECT_EQ(at->flags, XML_SCHEMAS_ATTR_GLOBAL | XML_SCHEMAS_ATTR_INTERNAL_RESOLVED);
    EXPECT_EQ(S(at->valueConstraint), "3");
    EXPECT_EQ(S(at->typeName), "int");
    auto *fx = static_cast<xmlSchemaAttributePtr>(xmlHashLookup(s->attributeTable, X("fx")));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->flags, XML_SCHEMAS_ATTR_GLOBAL | XML_SCHEMAS_ATTR_FIXED |
                             XML_SCHEMAS_ATTR_INTERNAL_RESOLVED);
    EXPECT_EQ(S(fx->targetNamespace), "urn:t");
}

// Covers the particle chain of one sequence: local declarations, references, wildcards and a
// nested choice, each with its own bounds. 'r' and 'g2' are defined after the group that refers to
// them, so the test also covers forward references.
TEST_F(Components, ModelGroupsChainTheirParticlesInDocumentOrder) {
    ErrorCapture cap;
    // The sequence holds nine children. Two of them, the second reference to 't:r' and the last
    // wildcard, have both bounds 0 and leave no particle, which gives seven particles with indexes
    // 0 to 6.
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:group name='g'><xs:sequence>"
        "<xs:element name='a' form='qualified' minOccurs='0'/>"
        "<xs:element name='u'/>"
        "<xs:element ref='t:r' maxOccurs='unbounded'/>"
        "<xs:group ref='t:g2' minOccurs='2' maxOccurs='5'/>"
        "<xs:any namespace='##targetNamespace ##local ##local' processContents='lax'/>"
        "<xs:choice minOccurs='0'><xs:element name='b'/><xs:any namespace='##other'/></xs:choice>"
        "<xs:element name='gone' minOccurs='0' maxOccurs='0'/>"
        "<xs:element ref='t:r' minOccurs='0' maxOccurs='0'/>"
        "<xs:any minOccurs='0' maxOccurs='0'/>"
        "</xs:sequence></xs:group>"
        "<xs:group name='g3'><xs:all><xs:element name='x' minOccurs='0'/></xs:all></xs:group>"
        "<xs:element name='r'/><xs:group name='g2'><xs:choice/></xs:group>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    xmlSchemaModelGroupDefPtr g = group(s.get(), "g");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->modelGroup, nullptr);
    EXPECT_EQ(g->modelGroup->kind, XML_SCHEMA_TYPE_SEQUENCE);
    std::vector<xmlSchemaParticlePtr> ps;
    // The particles form a singly linked list in document order; copying them to a vector lets the
    // checks below address them by position.
    for (xmlSchemaParticlePtr p = g->modelGroup->firstParticle; p != nullptr; p = p->next)
        ps.push_back(p);
    // The declaration with bounds 0/0 keeps its particle; the reference and
    // the wildcard with those bounds do not.
    ASSERT_EQ(ps.size(), 7u);
    auto *a = static_cast<xmlSchemaElementPtr>(ps[0]->term);
    EXPECT_EQ(S(a->name), "a");
    // form='qualified' puts the local element into the target namespace. 'u', the next particle,
    // has no form and ends up without a namespace, although both stand in the same schema.
    EXPECT_EQ(S(a->targetNamespace), "urn:t");
    // A local declaration carries neither GLOBAL nor TOPLEVEL, unlike the elements found in the
    // element table.
    EXPECT_EQ(a->flags, XML_SCHEMAS_ELEM_INTERNAL_RESOLVED | XML_SCHEMAS_ELEM_INTERNAL_CHECKED);
    // The bounds belong to the particle, not to the declaration. Only minOccurs was given, so
    // maxOccurs is at its default of 1.
    EXPECT_EQ(ps[0]->minOccurs, 0);
    EXPECT_EQ(ps[0]->maxOccurs, 1);
    EXPECT_EQ(static_cast<xmlSchemaElementPtr>(ps[1]->term)->targetNamespace, nullptr);
    // References are resolved by the end of the parse; a definition's
    // place in a sequence goes to its model group.
    EXPECT_EQ(ps[2]->term, element(s.get(), "r"));
    // 'unbounded' is kept as a special constant in the same field as ordinary numbers, so code
    // that compares or adds bounds has to treat it separately.
    EXPECT_EQ(ps[2]->maxOccurs, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED);
    ASSERT_NE(group(s.get(), "g2"), nullptr);
    // The term points at the choice inside 'g2' and not at the definition record, so casting it to
    // a group definition would be wrong. The bounds 2 and 5 of the reference stay on the particle.
    EXPECT_EQ(ps[3]->term, group(s.get(), "g2")->modelGroup);
    EXPECT_EQ(ps[3]->minOccurs, 2);
    EXPECT_EQ(ps[3]->maxOccurs, 5);
    auto *any = static_cast<xmlSchemaWildcardPtr>(ps[4]->term);
    EXPECT_EQ(any->kind, XML_SCHEMA_TYPE_ANY);
    // The values seen in these tests are 1 for 'skip', 2 for 'lax' and 3 when the attribute is
    // left out, which means 'strict'.
    EXPECT_EQ(any->processContents, 2);
    // An explicit list clears anyNamespace; the permitted namespaces are then found in the linked
    // list.
    EXPECT_EQ(any->anyNamespace, 0);
    ASSERT_NE(any->namespaces, nullptr);
    // The attribute has three tokens but the list two entries: '##targetNamespace' is stored as
    // 'urn:t', '##local' as an entry whose name is null, and the repeated '##local' is dropped. A
    // null name therefore means "no namespace" and does not mark the end of the list; only a null
    // next does.
    EXPECT_EQ(S(any->namespaces->namespaceName), "urn:t");
    ASSERT_NE(any->namespaces->next, nullptr);
    EXPECT_EQ(any->namespaces->next->namespaceName, nullptr);
    EXPECT_EQ(any->namespaces->next->next, nullptr);
    auto *choice = static_cast<xmlSchemaModelGroupPtr>(ps[5]->term);
    EXPECT_EQ(choice->kind, XML_SCHEMA_TYPE_CHOICE);
    EXPECT_EQ(ps[5]->minOccurs, 0);
    ASSERT_NE(choice->firstParticle, nullptr);
    ASSERT_NE(choice->firstParticle->next, nullptr);
    auto *other = static_cast<xmlSchemaWildcardPtr>(choice->firstParticle->next->term);
    EXPECT_EQ(other->processContents, 3);
    // '##other' is stored the other way round: the record names the one namespace that is shut
    // out, here the target namespace, rather than listing those allowed.
    ASSERT_NE(other->excludedNamespace, nullptr);
    EXPECT_EQ(S(other->excludedNamespace->namespaceName), "urn:t");
    EXPECT_EQ(ps[6]->minOccurs, 0);
    EXPECT_EQ(ps[6]->maxOccurs, 0);
    // Even with bounds 0/0 the particle of 'gone' still points at an element declaration, so a
    // reader of the chain must look at the bounds as well as at the term.
    EXPECT_EQ(kindOf(ps[6]->term), XML_SCHEMA_TYPE_ELEMENT);
    xmlSchemaModelGroupDefPtr g3 = group(s.get(), "g3");
    ASSERT_NE(g3, nullptr);
    EXPECT_EQ(g3->modelGroup->kind, XML_SCHEMA_TYPE_ALL);
}

// One row of the report table: a label for the failure trace, the content of the schema element,
// and the full list of reports expected. A report is written as code, level and message, joined by
// '|'; level 2 goes with a schema that is refused, level 1 with a warning.
struct ReportCase {
    const char *label;
    std::string body;
    std::vector<std::string> reports;
};

// These are std::string and not plain literals, so that "3039|2|" + kEl builds a string; adding
// two literals would not compile.
const std::string kEl = "Element '{http://www.w3.org/2001/XMLSchema}element'";
const std::string kAt = "Element '{http://www.w3.org/2001/XMLSchema}attribute'";
const std::string kAg = "Element '{http://www.w3.org/2001/XMLSchema}attributeGroup'";

// Puts content inside a named group's sequence, the place where local declarations, references and
// wildcards may stand. The definition needs no user elsewhere in the schema to have its content
// parsed and reported.
std::string inSequence(const std::string &content) {
    return "<xs:group name='g'><xs:sequence>" + content + "</xs:sequence></xs:group>";
}

// Every row holds a mistake that must give exactly one report and no schema.
TEST_F(Components, ReportsOfDeclarationsGroupsAndWildcards) {
    // The order of checks shows in the expected lists. An element with a ref plus both 'type' and
    // 'default' is reported once, for 'type'. maxOccurs='0' alone meets the default minOccurs of
    // 1, yet the report is that maxOccurs is below 1, not that the minimum exceeds the maximum.
    // Names such as 'q' or 'y' are declared nowhere, and no row expects a report about that: the
    // earlier error is the only one.
    const std::vector<ReportCase> cases = {
        {"ref with name", inSequence("<xs:element ref='r' name='x'/>"),
         {"3039|2|" + kEl + ": The attributes 'ref' and 'name' are mutually exclusive.\n"}},
        {"ref with type and default: once", inSequence("<xs:element ref='r' type='y' default='z'/>"),
         {"3040|2|" + kEl +
          ", attribute 'type': Only the attributes 'minOccurs', 'maxOccurs' and 'id' are "
          "allowed in addition to 'ref'.\n"}},
        {"ref with a type child", inSequence("<xs:element ref='r'><xs:complexType/></xs:element>"),
         {"3033|2|" + kEl + ": The content is not valid. Expected is (annotation?).\n"}},
        {"min above max", inSequence("<xs:element name='m' minOccurs='3' maxOccurs='2'/>"),
         {"3043|2|" + kEl +
          ", attribute 'minOccurs': The value must not be greater than the value of "
          "'maxOccurs'.\n"}},
        {"max zero", inSequence("<xs:element name='n' maxOccurs='0'/>"),
         {"3044|2|" + kEl + ", attribute 'maxOccurs': The value must be greater than or equal "
                            "to 1.\n"}},
        {"group ref bounds", inSequence("<xs:group ref='q' minOccurs='4' maxOccurs='3'/>"),
         {"3043|2|Element '{http://www.w3.org/2001/XMLSchema}group', attribute 'minOccurs': "
          "The value must not be greater than the value of 'maxOccurs'.\n"}},
        {"##any in a list", inSequence("<xs:any namespace='##any ##local'/>"),
         {"1792|2|Element '{http://www.w3.org/2001/XMLSchema}any', attribute 'namespace': The "
          "value '##any ##local' is not valid. Expected is '((##any | ##other) | List of "
          "(xs:anyURI | (##targetNamespace | ##local)))'.\n"}},
        {"processContents", inSequence("<xs:any processContents='eager'/>"),
         {"3037|2|Element '{http://www.w3.org/2001/XMLSchema}any', attribute "
          "'processContents': The value 'eager' is not valid. Expected is '(strict | skip | "
          "lax)'.\n"}},
        {"form", inSequence("<xs:element name='f' form='yes'/>"),
         {"3037|2|" + kEl + ", attribute 'form': The value 'yes' is not valid. Expected is "
                            "'(qualified | unqualified)'.\n"}},
        {"default with fixed", "<xs:element name='d' default='1' fixed='2'/>",
         {"3038|2|" + kEl + ": The attributes 'default' and 'fixed' are mutually exclusive.\n"}},
        {"type with a type child",
         "<xs:element name='t' type='xs:int'><xs:simpleType/></xs:element>",
         {"3041|2|" + kEl + ": The attribute 'type' and the <simpleType> child are mutually "
                            "exclusive.\n"}},
        {"element without name", "<xs:element/>",
         {"3036|2|" + kEl + ": The attribute 'name' is required but missing.\n"}},
        {"final of an element", "<xs:element name='e' final='list'/>",
         {"3037|2|" + kEl + ", attribute 'final': The value 'list' is not valid. Expected is "
                            "'(#all | List of (extension | restriction))'.\n"}},
        {"child of an element",
         "<xs:element name='e'><xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='@b'/>"
         "</xs:key><xs:sequence/></xs:element>",
         {"3033|2|" + kEl + ": The content is not valid. Expected is (annotation?, "
                            "((simpleType | complexType)?, (unique | key | keyref)*)).\n"}},
        {"local attribute on a top-level element", "<xs:element name='e' minOccurs='1'/>",
         {"3035|2|" + kEl + ": The attribute 'minOccurs' is not allowed.\n"}},
        {"child of a sequence: the first only", inSequence("<xs:foo/><xs:bar/>"),
         {"3033|2|Element '{http://www.w3.org/2001/XMLSchema}sequence': The content is not "
          "valid. Expected is (annotation?, (element | group | choice | sequence | any)*).\n"}},
        {"unbounded inside all",
         "<xs:group name='h'><xs:all><xs:element name='u' maxOccurs='unbounded'/></xs:all>"
         "</xs:group>",
         {"3091|2|" + kEl + ": Invalid value for maxOccurs (must be 0 or 1).\n"}},
        {"child of all",
         "<xs:group name='h'><xs:all><xs:any/></xs:all></xs:group>",
         {"3033|2|Element '{http://www.w3.org/2001/XMLSchema}all': The content is not valid. "
          "Expected is (annotation?, (annotation?, element*).\n"}},
        {"second model group of a definition",
         "<xs:complexType name='c'/><xs:group name='h'><xs:sequence><xs:element name='x'/>"
         "</xs:sequence><xs:all/></xs:group>",
         {"3033|2|Element '{http://www.w3.org/2001/XMLSchema}group': The content is not valid. "
          "Expected is (annotation?, (all | choice | sequence)?).\n"}},
        {"group without name", "<xs:group/>",
         {"3036|2|Element '{http://www.w3.org/2001/XMLSchema}group': The attribute 'name' is "
          "required but missing.\n"}},
        {"group reference without ref", inSequence("<xs:group/>"),
         {"3036|2|Element '{http://www.w3.org/2001/XMLSchema}group': The attribute 'ref' is "
          "required but missing.\n"}},
        {"attribute named xmlns", "<xs:attribute name='xmlns'/>",
         {"3056|2|Element '{http://www.w3.org/2001/XMLSchema}attribute', attribute 'name': The "
          "value of the attribute must not match 'xmlns'.\n"}},
        {"attribute default with fixed", "<xs:attribute name='q' default='a' fixed='b'/>",
         {"3051|2|Element '{http://www.w3.org/2001/XMLSchema}attribute': The attributes "
          "'default' and 'fixed' are mutually exclusive.\n"}},
        {"default with use required",
         "<xs:attributeGroup name='ag'><xs:attribute name='d' default='1' use='required'/>"
         "</xs:attributeGroup>",
         {"3052|2|" + kAt + ": The value of the attribute 'use' must be 'optional' if the "
                            "attribute 'default' is present.\n"}},
        {"use value",
         "<xs:attributeGroup name='ag'><xs:attribute name='u' use='maybe'/></xs:attributeGroup>",
         {"1774|2|" + kAt + ", attribute 'use': The value 'maybe' is not valid. Expected is "
                            "'(optional | prohibited | required)'.\n"}},
        {"local default with fixed",
         "<xs:attributeGroup name='ag'><xs:attribute name='f' default='1' fixed='2'/>"
         "</xs:attributeGroup>",
         {"3051|2|" + kAt + ": The attributes 'default' and 'fixed' are mutually exclusive.\n"}},
        {"reference with a simpleType",
         "<xs:attributeGroup name='ag'><xs:attribute ref='x'><xs:simpleType/></xs:attribute>"
         "</xs:attributeGroup>",
         {"3054|2|" + kAt + ": The content is not valid. Expected is (annotation?).\n"}},
        {"attribute group reference without ref",
         "<xs:attributeGroup name='ag'><xs:attributeGroup/></xs:attributeGroup>",
         {"3036|2|" + kAg + ": The attribute 'ref' is required but missing.\n"}},
        {"child of an attribute group",
         "<xs:attributeGroup name='ag'><xs:anyAttribute/><xs:attribute name='late'/>"
         "</xs:attributeGroup>",
         {"3033|2|" + kAg + ": The content is not valid. Expected is (annotation?, "
                            "((attribute | attributeGroup)*, anyAttribute?)).\n"}},
        {"attribute type with a simpleType child",
         "<xs:attribute name='q' type='xs:int'><xs:simpleType/></xs:attribute>",
         {"3055|2|Element '{http://www.w3.org/2001/XMLSchema}attribute': The attribute 'type' "
          "and the <simpleType> child are mutually exclusive.\n"}},
    };
    for (const ReportCase &c : cases) {
        // Adds the label to any failure in this round, since all rows share the same two checks.
        SCOPED_TRACE(c.label);
        // A new capture for each row keeps the reports of one parse out of the next comparison.
        ErrorCapture cap;
        OwnedSchema s = parse(xsd("", c.body));
        // Both checks are EXPECT, so a wrong report in one row neither hides whether a schema was
        // made nor stops the remaining rows. The comparison is of whole lists: an additional
        // report fails too.
        EXPECT_EQ(schemaReports(cap), c.reports);
        EXPECT_FALSE(s);
    }
}

// Follows the children of an attribute group into its list of uses, where some are dropped, some
// replaced and the rest keep their order.
TEST_F(Components, AttributeGroupsListUsesProhibitionsAndReferencesInOrder) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:a' xmlns:a='urn:a' attributeFormDefault='qualified'",
        "<xs:attributeGroup name='ag'>"
        "<xs:attribute name='a' type='xs:int' fixed='3' use='required'/>"
        "<xs:attribute name='p' use='prohibited'/>"
        "<xs:attribute ref='a:r' default='x'/>"
        "<xs:attributeGroup ref='a:other'/>"
        "<xs:attribute name='l' form='unqualified'/>"
        "<xs:anyAttribute namespace='##local' processContents='skip'/>"
        "</xs:attributeGroup>"
        "<xs:attribute name='r'/><xs:attributeGroup name='other'/>"));
    // Only a warning: the schema is made.
    ASSERT_TRUE(s);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3086|1|" + kAt + ": Skipping attribute use prohibition, since it is "
                                    "pointless inside an <attributeGroup>.\n"});
    auto *ag = static_cast<xmlSchemaAttributeGroupPtr>(
        xmlHashLookup(s->attributeGroupTable, X("ag")));
    ASSERT_NE(ag, nullptr);
    // HAS_REFS stays set although the reference has been expanded and is no longer in the list;
    // the wildcard bit comes with the anyAttribute child.
    EXPECT_EQ(ag->flags, XML_SCHEMAS_ATTRGROUP_GLOBAL | XML_SCHEMAS_ATTRGROUP_HAS_REFS |
                             XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED);
    ASSERT_NE(ag->attributeUses, nullptr);
    // The reference to the empty group 'other' is expanded to nothing.
    ASSERT_EQ(ag->attributeUses->nbItems, 3);
    // Five attribute and group children leave three uses: 'a', the reference to 'r', and 'l'. The
    // prohibited 'p' is skipped with the warning above, and 'other' contributes nothing.
    auto *u0 = static_cast<xmlSchemaAttributeUsePtr>(ag->attributeUses->items[0]);
    EXPECT_EQ(u0->kind, XML_SCHEMA_TYPE_ATTRIBUTE_USE);
    // 1 stands for use='required'; the reference below has no use attribute and gets 2, the value
    // for optional.
    EXPECT_EQ(u0->use, 1);
    EXPECT_EQ(S(u0->declaration->name), "a");
    // The local attribute has no form, so attributeFormDefault='qualified' puts it in the target
    // namespace.
    EXPECT_EQ(S(u0->declaration->targetNamespace), "urn:a");
    EXPECT_EQ(u0->declaration->flags, XML_SCHEMAS_ATTR_FIXED | XML_SCHEMAS_ATTR_INTERNAL_RESOLVED);
    // For a local attribute the fixed value and its flag sit on the declaration. Compare the
    // reference below, where the value sits on the use.
    EXPECT_EQ(S(u0->declaration->valueConstraint), "3");
    EXPECT_EQ(S(u0->declaration->typeName), "int");
    auto *u1 = static_cast<xmlSchemaAttributeUsePtr>(ag->attributeUses->items[1]);
    EXPECT_EQ(u1->use, 2);
    // 'r' is a shared global declaration, so the default given with this reference must stay on
    // the use; written to the declaration it would apply to other references as well. The zero
    // flags mark it as a default, not a fixed value.
    EXPECT_EQ(S(u1->valueConstraint), "x");
    EXPECT_EQ(u1->flags, 0);
    EXPECT_EQ(u1->declaration, xmlHashLookup(s->attributeTable, X("r")));
    auto *u3 = static_cast<xmlSchemaAttributeUsePtr>(ag->attributeUses->items[2]);
    // The third item is 'l', whose form='unqualified' wins over the schema's attributeFormDefault
    // and leaves it without a namespace.
    EXPECT_EQ(u3->declaration->targetNamespace, nullptr);
    ASSERT_NE(ag->attributeWildcard, nullptr);
    EXPECT_EQ(ag->attributeWildcard->kind, XML_SCHEMA_TYPE_ANY_ATTRIBUTE);
    EXPECT_EQ(ag->attributeWildcard->processContents, 1);
    ASSERT_NE(ag->attributeWildcard->namespaces, nullptr);
    // As in element wildcards, '##local' is a list entry with a null name, so the entry itself
    // must be tested first.
    EXPECT_EQ(ag->attributeWildcard->namespaces->namespaceName, nullptr);
}

// The attribute itself is well formed; it is refused because a global attribute takes the schema's
// target namespace. The report therefore names the attribute element, though the offending value
// is on the schema element.
TEST_F(Components, AttributesInTheInstanceNamespaceAreRefused) {
    ErrorCapture cap;
    OwnedSchema s = parse(
        xsd("targetNamespace='http://www.w3.org/2001/XMLSchema-instance'",
            "<xs:attribute name='a'/>"));
    EXPECT_FALSE(s);
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "3057|2|Element '{http://www.w3.org/2001/XMLSchema}attribute': The target "
                  "namespace must not match 'http://www.w3.org/2001/XMLSchema-instance'.\n"});
}

// A caller's tree is not bounded by the parser's depth limit: the nesting
// bound must end the parse with a report, not a stack overflow.
TEST_F(Components, DeeplyNestedGroupsOfACallersTreeEndInAReport) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    // The root is made without a namespace because the namespace declaration needs a node to hang
    // on; it is attached to the node right afterwards.
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("schema"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNsPtr ns = xmlNewNs(root, X("http://www.w3.org/2001/XMLSchema"), X("xs"));
    xmlSetNs(root, ns);
    xmlNodePtr g = xmlNewChild(root, ns, X("group"), nullptr);
    xmlSetProp(g, X("name"), X("g"));
    xmlNodePtr cur = g;
    // Each new sequence becomes the parent of the next, giving a single chain 100000 deep, a
    // hundred times the limit of 1000 named in the report.
    for (int i = 0; i < 100000; i++) cur = xmlNewChild(cur, ns, X("sequence"), nullptr);
    {
        // The inner block ends the capture, and the parser context is freed in it, before the tree
        // they worked on is released.
        ErrorCapture cap;
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewDocParserCtxt(doc);
        ASSERT_NE(ctxt, nullptr);
        xmlSchemaPtr s = xmlSchemaParse(ctxt);
        xmlSchemaFreeParserCtxt(ctxt);
        EXPECT_EQ(s, nullptr);
        // The pointer is expected to be null here; the call matters when the expectation above
        // fails and a schema was made after all.
        xmlSchemaFree(s);
        // One report for the whole chain: the parse stops at the bound instead of reporting each
        // deeper level.
        EXPECT_EQ(schemaReports(cap),
                  std::vector<std::string>{
                      "3069|2|Internal error: xmlSchemaParseModelGroup, the nesting of model "
                      "groups and local declarations exceeds the limit of 1000 levels.\n"});
    }
    xmlFreeDoc(doc);
}

// Checks the text form of a parsed schema, including the element whose type was not written down.
TEST_F(Components, DumpShowsParsedElements) {
    OwnedSchema s = parse(xsd("targetNamespace='urn:t' xmlns:t='urn:t'",
                              "<xs:element name='r' type='xs:string' nillable='true' "
                              "fixed='v' substitutionGroup='t:h'/><xs:element name='h'/>"));
    ASSERT_TRUE(s);
    // The dump writes to a C stream, so a temporary file collects the text and is then read back
    // into a string.
    FILE *f = tmpfile();
    xmlSchemaDump(f, s.get());
    std::string out;
    // Required between writing and reading on the same stream, and it also moves back to the first
    // byte.
    rewind(f);
    // c is an int so that EOF stays distinct from every byte value; it is narrowed only after that
    // test.
    for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    fclose(f);
    const std::string head = "Schemas: no name, urn:t\n"
                             "  Annot: empty\n";
    const std::string r = "Element (global): 'r' \n"
                          "  props: [fixed] [nillable] \n"
                          "  value: 'v'\n"
                          "  type: 'string' ns 'http://www.w3.org/2001/XMLSchema'\n"
                          "  substitutionGroup: 'h' ns 'urn:t'\n";
    // Without a type of its own the head has anyType; elements come in
    // hash order.
    const std::string h = "Element (global): 'h' \n"
                          "Type: 'anyType' ns 'http://www.w3.org/2001/XMLSchema' [basic] ";
    // The heading must be at the very start, while the two element blocks may come in either order
    // and are only searched for.
    EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
    EXPECT_NE(out.find(r), std::string::npos) << out;
    EXPECT_NE(out.find(h), std::string::npos) << out;
}

}  // namespace

namespace {

// Inside <redefine> a group may refer to the definition it redefines once,
// with bounds 1. Only the reports of that rule are compared: replacing the
// redefined definition is the fixup's work, and until it comes the two
// definitions of the name meet at registration.
class RedefinedGroups : public Components {
protected:
    // The static initialiser runs once per process, however many tests use the fixture. The
    // variable has to be in the environment before the catalog is initialised, which is why both
    // steps share one function in this order.
    void SetUp() override {
        static const bool catalogsReady = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        Components::SetUp();
    }
    // Belongs to the fixture object, so each test works in its own folder.
    testsupport::ScratchFolder folder_{"xsdcomp"};

    // Writes r.xsd with one definition 'h' and main.xsd that redefines it, parses main.xsd, and
    // returns only the reports with code 3081. kind names the element used in both files, and
    // redefined is the body of the first definition, which has to suit that kind: the default
    // sequence fits a group but not an attribute group. An empty result says nothing about reports
    // with other codes.
    std::vector<std::string> reportsOf(const std::string &redefining,
                                       const char *kind = "group",
                                       const char *redefined = "<xs:sequence/>") {
        const std::string k = kind;
        testsupport::writeFile(folder_.file("r.xsd"),
                               xsd("targetNamespace='urn:a'", "<xs:" + k + " name='h'>" +
                                                                  redefined + "</xs:" + k + ">"));
        std::string main = folder_.file("main.xsd");
        // The schemaLocation is relative, so both files have to be in the same folder and the main
        // one is opened by its path rather than parsed from memory.
        testsupport::writeFile(
            main, xsd("targetNamespace='urn:a' xmlns:a='urn:a'",
                      "<xs:redefine schemaLocation='r.xsd'><xs:" + k + " name='h'>" +
                          redefining + "</xs:" + k + "></xs:redefine>"));
        ErrorCapture cap;
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(main.c_str());
        // Whether a schema results is of no interest here; whatever comes back is released at once
        // and only the reports are used.
        xmlSchemaFree(xmlSchemaParse(ctxt));
        xmlSchemaFreeParserCtxt(ctxt);
        std::vector<std::string> out;
        // rfind with position 0 is a prefix test. The bar is part of the prefix, so a longer code
        // beginning with the same digits would not match.
        for (const std::string &r : schemaReports(cap))
            if (r.rfind("3081|", 0) == 0) out.push_back(r);
        return out;
    }
};

// Inside the redefinition 'a:h' means the earlier definition of the same name. One reference with
// default bounds passes, a second one is reported, and so is maxOccurs='2', although minOccurs is
// still 1 there: both bounds must be 1.
TEST_F(RedefinedGroups, OneReferenceWithBoundsOneOnly) {
    const std::string grp = "Element '{http://www.w3.org/2001/XMLSchema}group': ";
    struct Case {
        const char *content;
        std::vector<std::string> reports;
    } cases[] = {
        {"<xs:sequence><xs:group ref='a:h'/><xs:element name='x'/></xs:sequence>", {}},
        {"<xs:sequence><xs:group ref='a:h'/><xs:group ref='a:h'/></xs:sequence>",
         {"3081|2|" + grp +
          "The redefining model group definition '{urn:a}h' must not contain more than one "
          "reference to the redefined definition.\n"}},
        {"<xs:choice><xs:group ref='a:h' maxOccurs='2'/></xs:choice>",
         {"3081|2|" + grp +
          "The redefining model group definition '{urn:a}h' must not contain a reference to "
          "the redefined definition with a maxOccurs/minOccurs other than 1.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(reportsOf(c.content), c.reports);
    }
}

// References to attribute groups have no occurrence bounds, so only the count can break the rule:
// one reference is accepted, two give a single report.
TEST_F(RedefinedGroups, AttributeGroupsReferToTheRedefinedOnceOnly) {
    EXPECT_EQ(reportsOf("<xs:attributeGroup ref='a:h'/>", "attributeGroup", ""),
              std::vector<std::string>{});
    EXPECT_EQ(reportsOf("<xs:attributeGroup ref='a:h'/><xs:attributeGroup ref='a:h'/>",
                        "attributeGroup", ""),
              std::vector<std::string>{
                  "3081|2|Element '{http://www.w3.org/2001/XMLSchema}attributeGroup': The "
                  "redefining attribute group definition '{urn:a}h' must not contain more than "
                  "one reference to the redefined definition.\n"});
}

}  // namespace

namespace {

// The text touches each component parser once or more, with annotations on many of the components,
// wildcard namespace lists, a prohibited use and references of several kinds, so that allocations
// are spread over many parsing paths. A new component parser should get an example here too.
TEST_F(Components, AllocationFailuresLeaveNothingBehind) {
    const std::string text = xsd(
        "targetNamespace='urn:a' xmlns:a='urn:a'",
        "<xs:element name='r' type='xs:string' fixed='v' substitutionGroup='a:s'>"
        "<xs:annotation/></xs:element>"
        "<xs:attribute name='at' default='3'><xs:annotation/></xs:attribute>"
        "<xs:group name='g'><xs:annotation/><xs:sequence>"
        "<xs:element name='e' maxOccurs='unbounded'><xs:annotation/></xs:element>"
        "<xs:element ref='a:r'><xs:annotation/></xs:element><xs:group ref='a:h'/>"
        "<xs:choice><xs:any namespace='##targetNamespace ##local urn:x'><xs:annotation/>"
        "</xs:any><xs:any namespace='##other'/></xs:choice></xs:sequence></xs:group>"
        "<xs:group name='h'><xs:all><xs:element name='x'/></xs:all></xs:group>"
        "<xs:attributeGroup name='ag'><xs:annotation/><xs:attribute name='u' fixed='1'/>"
        "<xs:attribute name='p' use='prohibited'/><xs:attribute ref='a:at' default='2'/>"
        "<xs:attributeGroup ref='a:ag2'/><xs:anyAttribute namespace='urn:y ##local'/>"
        "</xs:attributeGroup>");
    // The sweep is given the text, not a parsed schema, because it does its own parsing; the
    // fixture's parse() is not involved. Only its overall verdict is checked, not which reports
    // were made.
    EXPECT_TRUE(xsdtest::sweepSchemaParse(text, 4000));
}

}  // namespace
