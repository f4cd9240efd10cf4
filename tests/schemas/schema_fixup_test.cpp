// The fixup that runs at the end of a schema parse: resolution of every
// reference, redefinitions, circular definitions, attribute group
// expansion with wildcard intersection, value constraints of attribute
// declarations and uses, attribute group rules; the validation context
// record; hostile chains of definitions.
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

// Reports name a schema element by its expanded name, so an xs:attribute element appears as
// "Element '{" + kXsd + "}attribute'". The tests compare reports as whole strings, which makes
// this value part of every such expectation.
const std::string kXsd = "http://www.w3.org/2001/XMLSchema";

// Each test builds a schema text, parses it through one of the helpers here and then compares
// either the captured reports or the component tables of the resulting schema. parse() serves a
// single document in memory; put() and parseFile() serve documents that reach each other through
// schemaLocation.
class Fixup : public xsdtest::Xsd {
protected:
    // The function-local static runs its initialiser once per process, however many tests use the
    // fixture. The variable has to be in the environment before xmlInitializeCatalog runs, because
    // that call is what picks it up, and both come before the base class sets up its own part.
    void SetUp() override {
        static const bool catalogsReady = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        xsdtest::Xsd::SetUp();
    }

    // Returns an empty OwnedSchema when the parse fails, so callers test the result before they
    // look into it. The context check is an EXPECT because gtest's ASSERT macros can't be used in
    // a function that returns a value; a null context is recorded as a failure and the function
    // goes on.
    OwnedSchema parse(const std::string &text) {
        xmlSchemaParserCtxtPtr ctxt =
            xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        // The context goes before the schema is handed out. Whatever a test reads afterwards, such
        // as tables, types and wildcards, therefore has to belong to the schema or to the library,
        // not to the parser context.
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }

    // Unlike parse(), this gives the parser a location, against which a relative schemaLocation is
    // resolved: 'b.xsd' and 'r.xsd' are found beside main.xsd in the scratch folder.
    OwnedSchema parseFile(const std::string &path) {
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(path.c_str());
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }

    // Returns the full path for parseFile(). A document that another one imports or redefines must
    // be put before the parse starts. Redefinitions writes main.xsd again for each case and counts
    // on the new text taking the place of the old.
    std::string put(const std::string &name, const std::string &text) {
        std::string path = folder_.file(name);
        testsupport::writeFile(path, text);
        return path;
    }

    // gtest creates a new fixture object for each test, so documents written by one test are not
    // carried to the next through this member.
    testsupport::ScratchFolder folder_{"xsdfixup"};
};

// A null table and an unknown name both give nullptr, which lets a test ask for a kind of
// component the schema may not have. The cast from the table's void pointer is unchecked, so T
// must be the struct that the given table stores. The key is the local name alone: tests with a
// target namespace still look up "outer", not "{urn:t}outer".
template <typename T>
T *lookup(xmlHashTablePtr table, const char *name) {
    return table == nullptr ? nullptr : static_cast<T *>(xmlHashLookup(table, X(name)));
}

// Most callers dereference the result at once, so use it after an ASSERT_TRUE on the schema and
// with a name the schema text defines. A misspelt name gives nullptr and ends the test program
// instead of failing one expectation.
xmlSchemaAttributeGroupPtr attrGroup(xmlSchemaPtr s, const char *name) {
    return lookup<xmlSchemaAttributeGroup>(s->attributeGroupTable, name);
}

// The null result of lookup() applies here too: callers read typeDef and substGroupHead straight
// from it. The lambda of the same name in the keyref test hides this function there.
xmlSchemaElementPtr element(xmlSchemaPtr s, const char *name) {
    return lookup<xmlSchemaElement>(s->elementTable, name);
}

// Keeps the order of the list, so comparing the result checks the position of expanded uses as
// well as their presence. A null list, as a group without uses may have, gives an empty vector.
std::vector<std::string> useNames(xmlSchemaItemListPtr uses) {
    std::vector<std::string> out;
    for (int i = 0; uses != nullptr && i < uses->nbItems; i++) {
        auto *u = static_cast<xmlSchemaAttributeUsePtr>(uses->items[i]);
        // The kind is tested before declaration is read, since an item of another kind need not
        // have that field. Such an item, or a use without a declaration, becomes a text like
        // "<kind N>", so the comparison fails with something readable and doesn't crash.
        out.push_back(u->kind == XML_SCHEMA_TYPE_ATTRIBUTE_USE && u->declaration != nullptr
                          ? S(u->declaration->name)
                          : "<kind " + std::to_string(u->kind) + ">");
    }
    return out;
}

// Walks the linked cells in order, and the expectations depend on that order. A cell with a null
// name stands for the absent namespace: 'urn:x urn:y ##local' comes out as "urn:x", "urn:y",
// "(none)". A null first cell gives an empty vector.
std::vector<std::string> nsSet(xmlSchemaWildcardNsPtr cell) {
    std::vector<std::string> out;
    for (; cell != nullptr; cell = cell->next)
        out.push_back(cell->namespaceName == nullptr ? "(none)" : S(cell->namespaceName));
    return out;
}

// A context can be made without a schema and must still be a complete record: the dictionary and
// the list of node QNames exist from the start, the list is empty, and both depth counters begin
// at -1, before any element has been entered.
TEST_F(Fixup, ValidationContextRecord) {
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, 2);
    EXPECT_EQ(v->schema, nullptr);
    EXPECT_EQ(v->depth, -1);
    EXPECT_EQ(v->skipDepth, -1);
    EXPECT_NE(v->dict, nullptr);
    ASSERT_NE(v->nodeQNames, nullptr);
    EXPECT_EQ(v->nodeQNames->nbItems, 0);
    // The copy is handed over to the context and the test never frees it, so its release falls to
    // xmlSchemaFreeValidCtxt.
    v->filename = xmlStrdup(X("f.xml"));
    xmlSchemaFreeValidCtxt(v);
    // Freeing null has to be accepted, as it lets cleanup code call this without a check.
    xmlSchemaFreeValidCtxt(nullptr);

    OwnedSchema s = parse(xsd("", "<xs:element name='e'/>"));
    ASSERT_TRUE(s);
    v = xmlSchemaNewValidCtxt(s.get());
    ASSERT_NE(v, nullptr);
    // The context refers to the very schema it was given, not to a copy. It doesn't take
    // ownership: s still holds the schema after the context is freed below and releases it at the
    // end of the test.
    EXPECT_EQ(v->schema, s.get());
    xmlSchemaFreeValidCtxt(v);
}

// References that name nothing: the unresolved-reference report names the
// component, the attribute, the QName and what was sought.
TEST_F(Fixup, UnresolvedReferences) {
    // A reference such as <xs:attribute ref='nope'/> has no component name of its own, so its
    // report names the XML element. Named declarations are reported as "element decl. 'e'" or
    // "attribute decl. 't'" instead.
    const std::string kAttr = "Element '{" + kXsd + "}attribute'";
    // attrs goes on the xs:schema element and body inside it. The end of each message tells which
    // lookup failed: an element's type is sought among type definitions in general, an attribute's
    // type among simple ones. That is why xs:anyType, which exists but is complex, is reported in
    // the same way as a missing name.
    struct Case {
        const char *label;
        std::string attrs;
        std::string body;
        std::vector<std::string> reports;
    } cases[] = {
        {"element type in an imported namespace", "targetNamespace='urn:N1' xmlns:n2='urn:N2'",
         "<xs:import namespace='urn:N2'/><xs:element name='E' type='n2:T'/>",
         {"3004|2|element decl. '{urn:N1}E', attribute 'type': The QName value '{urn:N2}T' does "
          "not resolve to a(n) type definition.\n"}},
        {"attribute type and substitution head", "",
         "<xs:element name='e' substitutionGroup='zz'/><xs:attribute name='t' type='qq'/>",
         {"3004|2|element decl. 'e', attribute 'substitutionGroup': The QName value 'zz' does "
          "not resolve to a(n) element declaration.\n",
          "3004|2|attribute decl. 't', attribute 'type': The QName value 'qq' does not resolve "
          "to a(n) simple type definition.\n"}},
        {"a complex type is not an attribute type", "",
         "<xs:attribute name='t' type='xs:anyType'/>",
         {"3004|2|attribute decl. 't', attribute 'type': The QName value '{" + kXsd +
          "}anyType' does not resolve to a(n) simple type definition.\n"}},
        {"attribute and attribute group references", "",
         "<xs:attributeGroup name='g'><xs:attribute ref='nope'/>"
         "<xs:attributeGroup ref='none'/></xs:attributeGroup>",
         {"3004|2|" + kAttr + ", attribute 'ref': The QName value 'nope' does not resolve to "
                              "a(n) attribute declaration.\n",
          "3004|2|Element '{" + kXsd + "}attributeGroup', attribute 'ref': The QName value "
                                       "'none' does not resolve to a(n) attribute group "
                                       "definition.\n"}},
        {"element and group references in a model group", "targetNamespace='urn:t' xmlns:t='urn:t'",
         "<xs:group name='g'><xs:choice><xs:element ref='t:r'/><xs:group ref='t:h'/>"
         "</xs:choice></xs:group>",
         {"3004|2|Element '{" + kXsd + "}element', attribute 'ref': The QName value '{urn:t}r' "
                                       "does not resolve to a(n) element declaration.\n",
          "3004|2|Element '{" + kXsd + "}group', attribute 'ref': The QName value '{urn:t}h' "
                                       "does not resolve to a(n) model group definition.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each case keeps the reports of one parse out of the comparison for the
        // next.
        ErrorCapture cap;
        OwnedSchema s = parse(xsd(c.attrs, c.body));
        // One unresolved reference is enough to withhold the schema. Resolution still goes on
        // after the first failure, since several cases expect two reports from a single parse.
        EXPECT_FALSE(s);
        EXPECT_EQ(schemaReports(cap), c.reports);
    }
}

// The type checks compare pointers, so a declaration must point at the library's own built-in type
// object; an equal copy would fail. The declarations with no type attribute cover the defaults: an
// element gets xs:anyType, an attribute xs:anySimpleType, and a substitution group member
// inherits.
TEST_F(Fixup, ResolvedDeclarationsAndDefaults) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:element name='head' type='xs:int'/>"
        "<xs:element name='member' substitutionGroup='t:head'/>"
        "<xs:element name='plain'/>"
        "<xs:attribute name='any'/><xs:attribute name='n' type='xs:NCName'/>"));
    // The streamed text is evaluated when the assertion fails, so the reports that explain an
    // unexpected refusal appear in the test output.
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    xmlSchemaTypePtr intType = xmlSchemaGetBuiltInType(XML_SCHEMAS_INT);
    EXPECT_EQ(element(s.get(), "head")->typeDef, intType);
    // A member without a type takes its head's.
    EXPECT_EQ(element(s.get(), "member")->substGroupHead, element(s.get(), "head"));
    // 'member' names no type, so its int can have come only through 'head'. This needs the head's
    // reference and type to be resolved before the member's type is settled.
    EXPECT_EQ(element(s.get(), "member")->typeDef, intType);
    EXPECT_EQ(element(s.get(), "plain")->typeDef, xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYTYPE));
    auto *any = lookup<xmlSchemaAttribute>(s->attributeTable, "any");
    EXPECT_EQ(any->typeDef, xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYSIMPLETYPE));
    EXPECT_EQ(lookup<xmlSchemaAttribute>(s->attributeTable, "n")->typeDef,
              xmlSchemaGetBuiltInType(XML_SCHEMAS_NCNAME));
}

// A circle gives one report however many references form it, and the report names the group at
// which the closing reference points. With A referring to B and B to A, the walk from A meets A
// again through B and reports 'A'; B gets no report of its own. In the model group case the
// closing reference lies two levels down, inside a choice and a sequence, so the walk has to enter
// nested groups to find it.
TEST_F(Fixup, CircularDefinitionsAreReportedOnceAndCut) {
    const std::string kAg = "Element '{" + kXsd + "}attributeGroup'";
    const std::string kGroup = "Element '{" + kXsd + "}group'";
    struct Case {
        const char *label;
        std::string body;
        std::vector<std::string> reports;
    } cases[] = {
        {"attribute groups referring to each other",
         "<xs:attributeGroup name='A'><xs:attributeGroup ref='t:B'/></xs:attributeGroup>"
         "<xs:attributeGroup name='B'><xs:attribute name='x'/><xs:attributeGroup ref='t:A'/>"
         "</xs:attributeGroup>",
         {"3073|2|" + kAg + ": Circular reference to the attribute group '{urn:t}A' defined.\n"}},
        {"an attribute group referring to itself",
         "<xs:attributeGroup name='A'><xs:attributeGroup ref='t:A'/></xs:attributeGroup>",
         {"3073|2|" + kAg + ": Circular reference to the attribute group '{urn:t}A' defined.\n"}},
        {"model group definitions through a nested choice",
         "<xs:group name='g1'><xs:sequence><xs:group ref='t:g2'/></xs:sequence></xs:group>"
         "<xs:group name='g2'><xs:choice><xs:element name='e'/><xs:sequence>"
         "<xs:group ref='t:g1'/></xs:sequence></xs:choice></xs:group>",
         {"3075|2|" + kGroup +
          ": Circular reference to the model group definition '{urn:t}g1' defined.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ErrorCapture cap;
        OwnedSchema s = parse(xsd("targetNamespace='urn:t' xmlns:t='urn:t'", c.body));
        // Cutting the circle lets the parse finish, but the definitions were in error, so no
        // schema is returned.
        EXPECT_FALSE(s);
        EXPECT_EQ(schemaReports(cap), c.reports);
    }
}

// Two separate rules are covered. A group holding an xs:all may not stand inside another model
// group, even once; as the whole content of a complex type it may stand, but with a maxOccurs of
// 1. Both failures carry the number 3091, so the message text is what tells them apart.
TEST_F(Fixup, AllGroupsCannotBeReferencedFromModelGroups) {
    // Each body starts with this definition of 'g'. The schema has no target namespace, so the
    // references to it need no prefix.
    const std::string kAll = "<xs:group name='g'><xs:all><xs:element name='e'/></xs:all></xs:group>";
    struct Case {
        const char *label;
        std::string body;
        std::string report;
    } cases[] = {
        {"inside a sequence",
         kAll + "<xs:group name='h'><xs:sequence><xs:group ref='g'/></xs:sequence></xs:group>",
         "3091|2|Element '{" + kXsd + "}group': A model group definition is referenced, but it "
                                      "contains an 'all' model group, which cannot be contained "
                                      "by model groups.\n"},
        {"as a type's content, repeated",
         kAll + "<xs:complexType name='c'><xs:group ref='g' maxOccurs='2'/></xs:complexType>",
         "3091|2|Element '{" + kXsd + "}group': The particle's {max occurs} must be 1, since "
                                      "the reference resolves to an 'all' model group.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ErrorCapture cap;
        OwnedSchema s = parse(xsd("", c.body));
        EXPECT_FALSE(s);
        EXPECT_EQ(schemaReports(cap), std::vector<std::string>{c.report});
    }
    // Once as content the reference resolves to the group.
    OwnedSchema s = parse(xsd("", kAll + "<xs:complexType name='c'><xs:group ref='g'/>"
                                         "</xs:complexType>"));
    ASSERT_TRUE(s);
    auto *c = lookup<xmlSchemaType>(s->typeTable, "c");
    // A complex type with model group content holds a particle. The type here is written as a bare
    // group reference, so the particle is the one made for that reference.
    auto *particle = static_cast<xmlSchemaParticlePtr>(c->content);
    ASSERT_NE(particle, nullptr);
    // After resolution the term is the model group inside the definition, not the definition
    // itself. The same pointer on both sides shows that the reference shares the group and doesn't
    // copy it.
    EXPECT_EQ(particle->term, lookup<xmlSchemaModelGroupDef>(s->groupTable, "g")->modelGroup);
}

// A keyref must refer to a key or unique constraint, never to another keyref, and must have as
// many fields as its target. The helpers below build constraints with a chosen number of fields,
// so each rule can be broken by itself.
TEST_F(Fixup, KeyrefsReferToKeysOfTheirCardinality) {
    // A null refer leaves the attribute out, as key and unique need. The fields are numbered from
    // zero, so a count of 2 gives the paths '@f0' and '@f1'.
    auto idc = [](const char *kind, const char *name, const char *refer, int fields) {
        std::string text = std::string("<xs:") + kind + " name='" + name + "'";
        if (refer != nullptr) text += std::string(" refer='") + refer + "'";
        text += "><xs:selector xpath='i'/>";
        for (int i = 0; i < fields; i++) text += "<xs:field xpath='@f" + std::to_string(i) + "'/>";
        return text + "</xs:" + kind + ">";
    };
    // The constraints are added after the complexType, because in an element declaration the
    // identity constraints must follow its type.
    auto element = [](const std::string &constraints) {
        return "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='i'/>"
               "</xs:sequence></xs:complexType>" + constraints + "</xs:element>";
    };
    ErrorCapture cap;
    // 'toKeyref' has one field and its target 'second' has two, yet it gets a single report: once
    // the target proves to be a keyref, the fields are not compared. 'second' fails the count with
    // 2 against 1, and 'lost' fails before either check because nothing is called 'none'. The
    // reports come in document order.
    OwnedSchema s = parse(xsd("", element(idc("key", "k", nullptr, 1) +
                                          idc("keyref", "toKeyref", "second", 1) +
                                          idc("keyref", "second", "k", 2) +
                                          idc("keyref", "lost", "none", 1))));
    EXPECT_FALSE(s);
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{
                  "3080|2|keyRef 'toKeyref': The keyref references a keyref.\n",
                  "3080|2|keyRef 'second': The cardinality of the keyref differs from the "
                  "cardinality of the referenced key/unique 'k'.\n",
                  "3004|2|keyRef 'lost', attribute 'refer': The QName value 'none' does not "
                  "resolve to a(n) key identity-constraint.\n"}));

    // A unique constraint is as good a target as a key, and the counts agree at two fields each.
    s = parse(xsd("", element(idc("unique", "u", nullptr, 2) + idc("keyref", "kr", "u", 2))));
    ASSERT_TRUE(s);
    auto *kr = lookup<xmlSchemaIDC>(s->constraintTable, "kr");
    ASSERT_NE(kr, nullptr);
    // referredKey is the record of the reference, and the fixup fills in its target. Equal
    // pointers show that it leads to the constraint stored in the schema's table.
    EXPECT_EQ(kr->referredKey->target, lookup<xmlSchemaIDC>(s->constraintTable, "u"));
}

// The groups are written with the referring group first, so the expansion can't rely on document
// order: 'deep' must be complete before 'inner', and 'inner' before 'outer'. 'outer' starts as a,
// ref inner, z, ref empty. The first reference gives way to b, c, d at its own position, the
// reference to 'empty' disappears, and the result is a, b, c, d, z.
TEST_F(Fixup, AttributeGroupReferencesAreExpandedInPlace) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:attributeGroup name='outer'><xs:attribute name='a'/>"
        "<xs:attributeGroup ref='t:inner'/><xs:attribute name='z'/>"
        "<xs:attributeGroup ref='t:empty'/></xs:attributeGroup>"
        "<xs:attributeGroup name='inner'><xs:attribute name='b'/>"
        "<xs:attributeGroup ref='t:deep'/></xs:attributeGroup>"
        "<xs:attributeGroup name='deep'><xs:attribute name='c'/><xs:attribute name='d'/>"
        "</xs:attributeGroup>"
        "<xs:attributeGroup name='empty'/>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    EXPECT_EQ(useNames(attrGroup(s.get(), "outer")->attributeUses),
              (std::vector<std::string>{"a", "b", "c", "d", "z"}));
    // The expansion of 'inner' is stored on 'inner' itself, not just used on the way to 'outer'.
    EXPECT_EQ(useNames(attrGroup(s.get(), "inner")->attributeUses),
              (std::vector<std::string>{"b", "c", "d"}));
    // The flag records that the group's complete wildcard has been worked out. It is set here even
    // though no group in this schema has a wildcard, so it must not be read as a sign that there
    // is one.
    EXPECT_TRUE(attrGroup(s.get(), "outer")->flags & XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED);
}

// The complete wildcard of a group is the intersection of those of the
// groups it refers to; a wildcard seen first is shared, never changed.
TEST_F(Fixup, WildcardsOfReferencedGroupsIntersect) {
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:attributeGroup name='set'><xs:anyAttribute namespace='urn:x urn:y ##local'/>"
        "</xs:attributeGroup>"
        "<xs:attributeGroup name='other'><xs:anyAttribute namespace='##other'/>"
        "</xs:attributeGroup>"
        "<xs:attributeGroup name='set2'><xs:anyAttribute namespace='urn:y urn:z'/>"
        "</xs:attributeGroup>"
        "<xs:attributeGroup name='one'><xs:attributeGroup ref='t:set'/></xs:attributeGroup>"
        "<xs:attributeGroup name='setAndOther'><xs:attributeGroup ref='t:set'/>"
        "<xs:attributeGroup ref='t:other'/></xs:attributeGroup>"
        "<xs:attributeGroup name='twoSets'><xs:attributeGroup ref='t:set'/>"
        "<xs:attributeGroup ref='t:set2'/></xs:attributeGroup>"
        "<xs:attributeGroup name='own'><xs:attributeGroup ref='t:set2'/>"
        "<xs:anyAttribute processContents='lax'/></xs:attributeGroup>"));
    ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    // Kept for two later checks: that 'one' shares this object, and that the intersections leave
    // its contents as they were.
    xmlSchemaWildcardPtr set = attrGroup(s.get(), "set")->attributeWildcard;
    // A single referenced wildcard needs no intersection, so the referring group points at the
    // same object. Code that changed a group's wildcard in place would therefore change it for
    // other groups too.
    EXPECT_EQ(attrGroup(s.get(), "one")->attributeWildcard, set);
    xmlSchemaWildcardPtr w = attrGroup(s.get(), "setAndOther")->attributeWildcard;
    ASSERT_NE(w, nullptr);
    // The first wildcard met is the shared one of 'set'. When the second reference calls for an
    // intersection, the result has to go into a new object.
    EXPECT_NE(w, set);
    // '##other' admits neither the target namespace urn:t nor the absent namespace. From urn:x,
    // urn:y and the absent one, the last is therefore dropped and the other two remain.
    EXPECT_EQ(nsSet(w->namespaces), (std::vector<std::string>{"urn:x", "urn:y"}));
    // A set intersected with a negation is again a plain set, so no excluded namespace may be left
    // beside it.
    EXPECT_EQ(w->excludedNamespace, nullptr);
    // The absent namespace is still in the original, which shows that it was dropped from the copy
    // alone.
    EXPECT_EQ(nsSet(set->namespaces), (std::vector<std::string>{"urn:x", "urn:y", "(none)"}));
    // The sets are {urn:x, urn:y, absent} and {urn:y, urn:z}, and urn:y is the one name in both.
    EXPECT_EQ(nsSet(attrGroup(s.get(), "twoSets")->attributeWildcard->namespaces),
              (std::vector<std::string>{"urn:y"}));
    // A group's own wildcard takes the intersection itself.
    xmlSchemaWildcardPtr own = attrGroup(s.get(), "own")->attributeWildcard;
    // 'own' has no namespace attribute and so starts out admitting any namespace. Intersected with
    // 'set2' it becomes the set {urn:y, urn:z}, and the mark for "any" must be cleared along with
    // that, or the set would have no effect.
    EXPECT_EQ(own->anyNamespace, 0);
    // The 'lax' written on the group's own wildcard stays; 'set2' contributes its namespaces and
    // not its way of processing.
    EXPECT_EQ(own->processContents, 2);
    EXPECT_EQ(nsSet(own->namespaces), (std::vector<std::string>{"urn:y", "urn:z"}));
}

// '##other' excludes the target namespace of the document it is written in, so two different
// exclusions take two documents. "Not urn:a" together with "not urn:b" is neither a set of names
// nor a negation of one name, which are the forms an XSD 1.0 wildcard has besides "any". It has to
// be reported and can't be approximated.
TEST_F(Fixup, NegatedWildcardsOfTwoNamespacesDoNotIntersect) {
    // Written first because parsing main.xsd loads it through the import.
    put("b.xsd", xsd("targetNamespace='urn:b'",
                     "<xs:attributeGroup name='gb'><xs:anyAttribute namespace='##other'/>"
                     "</xs:attributeGroup>"));
    std::string main = put(
        "main.xsd",
        xsd("targetNamespace='urn:a' xmlns:a='urn:a' xmlns:b='urn:b'",
            "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
            "<xs:attributeGroup name='ga'><xs:anyAttribute namespace='##other'/>"
            "</xs:attributeGroup>"
            "<xs:attributeGroup name='g'><xs:attributeGroup ref='a:ga'/>"
            "<xs:attributeGroup ref='b:gb'/></xs:attributeGroup>"));
    ErrorCapture cap;
    EXPECT_FALSE(parseFile(main));
    EXPECT_EQ(schemaReports(cap),
              std::vector<std::string>{
                  "1793|2|The intersection of the wildcard is not expressible.\n"});
}

// A declaration is checked by itself, while a use is also checked against the declaration it
// refers to. The two levels show in the reports: the same invalid value ends in number 3079 on a
// declaration and 3089 on a use.
TEST_F(Fixup, ValueConstraintsOfAttributeDeclarationsAndUses) {
    // An invalid value gives two reports. The first comes from checking the value and names the
    // XML element; the second comes from the constraint and names the component.
    const std::string kAttr = "Element '{" + kXsd + "}attribute'";
    // Fixed values are compared in the value space of the type. For xs:int, '1' and '01' are the
    // same number, so that use is accepted with no report; for xs:string they are different
    // strings and the use is refused. A default on a use whose declaration is fixed is refused
    // whatever its value, since the use must itself be fixed.
    struct Case {
        const char *label;
        std::string body;
        std::vector<std::string> reports;
    } cases[] = {
        {"a default on an ID", "<xs:attribute name='a' type='xs:ID' default='a'/>",
         {"3090|2|attribute decl. 'a': Value constraints are not allowed if the type "
          "definition is or is derived from xs:ID.\n"}},
        {"a fixed value on a local ID",
         "<xs:attributeGroup name='g'><xs:attribute name='a' type='xs:ID' fixed='x'/>"
         "</xs:attributeGroup>",
         {"3090|2|attribute decl. 'a': Value constraints are not allowed if the type "
          "definition is or is derived from xs:ID.\n"}},
        {"an invalid default", "<xs:attribute name='a' type='xs:int' default='x'/>",
         {"1824|2|" + kAttr + ": 'x' is not a valid value of the atomic type 'xs:int'.\n",
          "3079|2|attribute decl. 'a': The value of the value constraint is not valid.\n"}},
        {"a use with a default where the declaration is fixed",
         "<xs:attribute name='a' type='xs:int' fixed='1'/><xs:attributeGroup name='g'>"
         "<xs:attribute ref='a' default='2'/></xs:attributeGroup>",
         {"3078|2|attribute use 'a': The attribute declaration has a 'fixed' value constraint "
          ", thus the attribute use must also have a 'fixed' value constraint.\n"}},
        {"a use fixed to another value",
         "<xs:attribute name='a' type='xs:int' fixed='1'/><xs:attributeGroup name='g'>"
         "<xs:attribute ref='a' fixed='2'/></xs:attributeGroup>",
         {"3078|2|attribute use 'a': The 'fixed' value constraint of the attribute use must "
          "match the attribute declaration's value constraint '1'.\n"}},
        {"a use whose value is not valid",
         "<xs:attribute name='a' type='xs:int'/><xs:attributeGroup name='g'>"
         "<xs:attribute ref='a' default='q'/></xs:attributeGroup>",
         {"1824|2|" + kAttr + ": 'q' is not a valid value of the atomic type 'xs:int'.\n",
          "3089|2|attribute use 'a': The value of the value constraint is not valid.\n"}},
        {"a use with a value on an ID declaration",
         "<xs:attribute name='a' type='xs:ID'/><xs:attributeGroup name='g'>"
         "<xs:attribute ref='a' default='q'/></xs:attributeGroup>",
         {"3089|2|attribute use 'a': Value constraints are not allowed if the type definition "
          "is or is derived from xs:ID.\n"}},
        {"the same value written otherwise",
         "<xs:attribute name='a' type='xs:int' fixed='1'/><xs:attributeGroup name='g'>"
         "<xs:attribute ref='a' fixed='01'/></xs:attributeGroup>",
         {}},
        {"a string type compares as written",
         "<xs:attribute name='a' type='xs:string' fixed='1'/><xs:attributeGroup name='g'>"
         "<xs:attribute ref='a' fixed='01'/></xs:attributeGroup>",
         {"3078|2|attribute use 'a': The 'fixed' value constraint of the attribute use must "
          "match the attribute declaration's value constraint '1'.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ErrorCapture cap;
        OwnedSchema s = parse(xsd("", c.body));
        // Ties the two outcomes together: a case with expected reports must give no schema, and
        // one with an empty list must give a schema.
        EXPECT_EQ(s == nullptr, !c.reports.empty());
        EXPECT_EQ(schemaReports(cap), c.reports);
    }
}

// Both the declaration and the use keep the parsed form of their value, not just its text. ' 7 '
// loses its spaces when xs:int collapses white space, '07' loses its leading zero in the number,
// and both end up as the integer 7.
TEST_F(Fixup, ComputedValuesStayOnTheDeclarations) {
    OwnedSchema s = parse(xsd("",
                              "<xs:attribute name='a' type='xs:int' fixed=' 7 '/>"
                              "<xs:attributeGroup name='g'><xs:attribute ref='a' fixed='07'/>"
                              "</xs:attributeGroup>"));
    ASSERT_TRUE(s);
    auto *a = lookup<xmlSchemaAttribute>(s->attributeTable, "a");
    ASSERT_NE(a->computedValue, nullptr);
    // The group has a single item, the use made for the reference. It has a computed value of its
    // own, apart from that of the declaration it points to.
    auto *use = static_cast<xmlSchemaAttributeUsePtr>(attrGroup(s.get(), "g")->attributeUses->items[0]);
    ASSERT_NE(use->computedValue, nullptr);
    // Zero means equal. The null checks above come first so that a missing value is reported as
    // such and not as a failed comparison.
    EXPECT_EQ(xmlSchemaCompareValues(a->computedValue, use->computedValue), 0);
}

TEST_F(Fixup, AttributeGroupsRefuseDuplicatesAndASecondID) {
    ErrorCapture cap;
    // The uses in order are a, a of type int, i and g1. Going backwards, g1 is the first ID met
    // and is kept, i is then a second ID and is reported, and the int 'a' is reported because
    // another 'a' stands before it. The differing types of the two 'a' don't matter, and the type
    // of g1 counts although it is reached through a reference.
    OwnedSchema s = parse(xsd("",
                              "<xs:attribute name='g1' type='xs:ID'/>"
                              "<xs:attributeGroup name='g'><xs:attribute name='a'/>"
                              "<xs:attribute name='a' type='xs:int'/>"
                              "<xs:attribute name='i' type='xs:ID'/><xs:attribute ref='g1'/>"
                              "</xs:attributeGroup>"));
    EXPECT_FALSE(s);
    // From the last use to the first: the later ID stays, the earlier one
    // and the second 'a' go.
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{
                  "3087|2|attribute group definition 'g': There must not exist more than one "
                  "attribute declaration of type 'xs:ID' (or derived from 'xs:ID'). The "
                  "attribute use 'i' violates this constraint.\n",
                  "3087|2|attribute group definition 'g': Duplicate attribute use 'a'.\n"}));
}

// Long use lists (expanded references make them) find their duplicates by
// name and namespace just as short ones do: the same reports, from the
// last use to the first.
TEST_F(Fixup, DuplicatesInLongUseLists) {
    std::string run;  // a0 ... a19, unqualified
    for (int i = 0; i < 20; i++) run += "<xs:attribute name='a" + std::to_string(i) + "'/>";
    const std::string group = "3087|2|attribute group definition '{urn:t}g': ";
    // Attributes declared locally are unqualified even in a schema with a target namespace, so
    // their names are passed bare. A reference to the global 'q' is qualified and needs the
    // expanded form '{urn:t}q'.
    auto dup = [&](const std::string &name) {
        return group + "Duplicate attribute use '" + name + "'.\n";
    };
    struct Case {
        const char *label;
        std::string body;  // the group 'g' and what it refers to
        std::vector<std::string> reports;
    };
    // For the group that refers to 'h' twice, the list is a0 to a19, a3, then a0 to a19 again, 41
    // uses in all. Going backwards, each use of the second run has a twin before it, which gives
    // a19 down to a0. The a3 in the middle then has one in the first run, which makes 21 reports.
    std::vector<std::string> twiceReports;
    for (int i = 19; i >= 0; i--) twiceReports.push_back(dup("a" + std::to_string(i)));
    twiceReports.push_back(dup("a3"));
    // In the first case a5, a0 and a19 follow the run and are reported in reverse. In the
    // namespace case the unqualified 'q' and the two '{urn:t}q' share a local name, but just one
    // pair has the same namespace too, hence one report. In the ID case 'j' is met first and kept,
    // so the report for a7 comes before the one for 'i'.
    const std::vector<Case> cases = {
        {"repeats after the run",
         "<xs:attributeGroup name='g'>" + run +
             "<xs:attribute name='a5'/><xs:attribute name='a0'/><xs:attribute name='a19'/>"
             "</xs:attributeGroup>",
         {dup("a19"), dup("a0"), dup("a5")}},
        {"a group referred to twice",
         "<xs:attributeGroup name='h'>" + run +
             "</xs:attributeGroup><xs:attributeGroup name='g'><xs:attributeGroup ref='t:h'/>"
             "<xs:attribute name='a3'/><xs:attributeGroup ref='t:h'/></xs:attributeGroup>",
         twiceReports},
        {"one local name in two namespaces",
         "<xs:attribute name='q'/><xs:attributeGroup name='g'>" + run +
             "<xs:attribute name='q'/><xs:attribute ref='t:q'/><xs:attribute ref='t:q'/>"
             "</xs:attributeGroup>",
         {dup("{urn:t}q")}},
        {"a second ID among many",
         "<xs:attributeGroup name='g'>" + run +
             "<xs:attribute name='i' type='xs:ID'/><xs:attribute name='a7'/>"
             "<xs:attribute name='j' type='xs:ID'/></xs:attributeGroup>",
         {dup("a7"),
          group +
              "There must not exist more than one attribute declaration of type 'xs:ID' (or "
              "derived from 'xs:ID'). The attribute use 'i' violates this constraint.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ErrorCapture cap;
        // The schema itself is of no interest here: the null result is checked and the reports
        // tell the rest.
        EXPECT_FALSE(parse(xsd("targetNamespace='urn:t' xmlns:t='urn:t'", c.body)));
        EXPECT_EQ(schemaReports(cap), c.reports);
    }
}

// A chain of groups each taking in the one before and adding one use:
// every group's list is checked for duplicates, so the check must not cost
// a scan of the uses before each use.
TEST_F(Fixup, GrowingChainsOfAttributeGroups) {
    // Group number k ends up with k+1 uses, so the 600 lists hold 180300 uses together. Scanning
    // the earlier uses for each of them would take about 36 million comparisons. The final checks
    // spell out "g599" and "x599" and have to change along with this number.
    constexpr int kGroups = 600;
    std::string body;
    for (int i = 0; i < kGroups; i++) {
        body += "<xs:attributeGroup name='g" + std::to_string(i) + "'>";
        // The reference stands before the group's own attribute, so the inherited uses come first
        // and the last list runs from x0 to x599 in order.
        if (i > 0) body += "<xs:attributeGroup ref='g" + std::to_string(i - 1) + "'/>";
        body += "<xs:attribute name='x" + std::to_string(i) + "'/></xs:attributeGroup>";
    }
    ErrorCapture cap;
    OwnedSchema s = parse(xsd("", body));
    ASSERT_TRUE(s);
    EXPECT_TRUE(schemaReports(cap).empty());
    std::vector<std::string> names = useNames(attrGroup(s.get(), "g599")->attributeUses);
    ASSERT_EQ(names.size(), static_cast<size_t>(kGroups));
    EXPECT_EQ(names.front(), "x0");
    EXPECT_EQ(names.back(), "x599");
}

TEST_F(Fixup, Redefinitions) {
    // The redefined document is written once and serves each case; the redefining main.xsd is what
    // changes in the loop.
    put("r.xsd", xsd("targetNamespace='urn:a'",
                     "<xs:group name='g'><xs:sequence><xs:element name='x'/></xs:sequence>"
                     "</xs:group>"
                     "<xs:attributeGroup name='ag'><xs:attribute name='a' use='required'/>"
                     "</xs:attributeGroup>"));
    const std::string kRedefine = "Element '{" + kXsd + "}redefine'";
    // A redefined attribute group that refers to itself may add to the original, as 'b' does in
    // the first case. Without the self-reference it has to be a restriction: 'b' then matches
    // nothing in the original, and the required 'a' is missing, so the last case gets a report for
    // each. Redefining 'g' twice also gives two reports, one for the repeated redefinition and one
    // for the second global definition of that name.
    struct Case {
        const char *label;
        std::string body;
        std::vector<std::string> reports;
    } cases[] = {
        {"groups that refer to what they redefine",
         "<xs:redefine schemaLocation='r.xsd'><xs:group name='g'><xs:sequence>"
         "<xs:group ref='a:g'/><xs:element name='y'/></xs:sequence></xs:group>"
         "<xs:attributeGroup name='ag'><xs:attributeGroup ref='a:ag'/>"
         "<xs:attribute name='b'/></xs:attributeGroup></xs:redefine>",
         {}},
        {"a component that is not there",
         "<xs:redefine schemaLocation='r.xsd'><xs:group name='missing'><xs:sequence/>"
         "</xs:group></xs:redefine>",
         {"3081|2|Element '{" + kXsd + "}group': The model group definition '{urn:a}missing' "
                                       "to be redefined could not be found in the redefined "
                                       "schema.\n"}},
        {"the same group twice",
         "<xs:redefine schemaLocation='r.xsd'><xs:group name='g'><xs:sequence/></xs:group>"
         "<xs:group name='g'><xs:choice/></xs:group></xs:redefine>",
         {"3081|2|Element '{" + kXsd + "}group': The referenced model group definition "
                                       "'{urn:a}g' was already redefined. Multiple redefinition "
                                       "of the same component is not supported.\n",
          "1761|2|model group def. '{urn:a}g': A global model group definition '{urn:a}g' does "
          "already exist.\n"}},
        {"a redefined attribute group must restrict the original",
         "<xs:redefine schemaLocation='r.xsd'><xs:attributeGroup name='ag'>"
         "<xs:attribute name='b'/></xs:attributeGroup></xs:redefine>",
         {"1790|2|attribute group definition '{urn:a}ag', attribute use 'b': Neither a "
          "matching attribute use, nor a matching wildcard exists in the redefined attribute "
          "group definition '{urn:a}ag'.\n",
          "1791|2|attribute group definition '{urn:a}ag': A matching attribute use for the "
          "'required' attribute use 'a' of the redefined attribute group definition "
          "'{urn:a}ag' is missing.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string main = put("main.xsd", xsd("targetNamespace='urn:a' xmlns:a='urn:a'", c.body));
        ErrorCapture cap;
        OwnedSchema s = parseFile(main);
        EXPECT_EQ(s == nullptr, !c.reports.empty());
        EXPECT_EQ(schemaReports(cap), c.reports);
        // The checks below are written for the definitions of 'g' and 'ag' in the case without
        // reports. Another case with an empty report list would pass through them too and would
        // need the same content.
        if (!s || c.reports.size() != 0) continue;
        // The redefining definitions took the originals' content in place
        // of their self-references.
        auto *g = lookup<xmlSchemaModelGroupDef>(s->groupTable, "g");
        ASSERT_NE(g, nullptr);
        // The table holds the redefining 'g', whose first particle was written as the reference to
        // 'a:g'. Its term should now be the original's sequence with the element x, not the new
        // group again, which would be a circle.
        xmlSchemaParticlePtr first = g->modelGroup->firstParticle;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->term, nullptr);
        // The term is a generic pointer and this cast checks nothing; the kind expected on the
        // next line is what confirms that it is a sequence.
        auto *inner = static_cast<xmlSchemaModelGroupPtr>(first->term);
        EXPECT_EQ(inner->kind, XML_SCHEMA_TYPE_SEQUENCE);
        ASSERT_NE(inner->firstParticle, nullptr);
        EXPECT_EQ(S(static_cast<xmlSchemaElementPtr>(inner->firstParticle->term)->name), "x");
        // The 'a' comes from the original group in the place of the self-reference, followed by
        // the 'b' of the redefinition.
        EXPECT_EQ(useNames(attrGroup(s.get(), "ag")->attributeUses),
                  (std::vector<std::string>{"a", "b"}));
    }
}

// Definitions come from documents an instance may name: chains of 10^5
// links are resolved and walked without deepening the stack, and in
// linear time.
constexpr int kChain = 100000;

// Each group refers to the one defined after it, so completing g0 means going down the whole chain
// first. A recursive resolution would need one stack frame or more for each link. In the open form
// the single attribute sits in the last group and has to be carried back through all the others to
// g0.
TEST_F(Fixup, LongChainsOfAttributeGroups) {
    for (bool circular : {false, true}) {
        SCOPED_TRACE(circular ? "circular" : "open");
        // A circle only has to end: a shorter one keeps the test quick.
        const int length = circular ? kChain / 10 : kChain;
        std::string body;
        for (int i = 0; i < length; i++) {
            body += "<xs:attributeGroup name='g" + std::to_string(i) + "'>";
            // The last group is the one that differs: it either closes the circle by referring to
            // g0 or ends the chain with an attribute.
            if (i + 1 < length)
                body += "<xs:attributeGroup ref='g" + std::to_string(i + 1) + "'/>";
            else if (circular)
                body += "<xs:attributeGroup ref='g0'/>";
            else
                body += "<xs:attribute name='last'/>";
            body += "</xs:attributeGroup>";
        }
        ErrorCapture cap;
        OwnedSchema s = parse(xsd("", body));
        if (circular) {
            EXPECT_FALSE(s);
            // However long the circle is, there is one report, and it names g0, the target of the
            // closing reference.
            EXPECT_EQ(schemaReports(cap),
                      std::vector<std::string>{
                          "3073|2|Element '{" + kXsd +
                          "}attributeGroup': Circular reference to the attribute group 'g0' "
                          "defined.\n"});
        } else {
            ASSERT_TRUE(s);
            EXPECT_EQ(useNames(attrGroup(s.get(), "g0")->attributeUses),
                      std::vector<std::string>{"last"});
        }
    }
}

// Groups each referring twice to the one before double their uses at every
// step: the expansion stops at its limit with an internal error instead of
// filling memory.
TEST_F(Fixup, DoublingAttributeGroupsStopAtTheLimit) {
    std::string body = "<xs:attributeGroup name='g0'><xs:attribute name='x'/></xs:attributeGroup>";
    // Group number n would hold 2^n uses. g21 would have 2097152 and g22 would have 4194304, more
    // than the limit of 4000000 given in the report, so with groups up to g39 the limit is sure to
    // be reached.
    for (int i = 1; i < 40; i++)
        body += "<xs:attributeGroup name='g" + std::to_string(i) + "'><xs:attributeGroup ref='g" +
                std::to_string(i - 1) + "'/><xs:attributeGroup ref='g" + std::to_string(i - 1) +
                "'/></xs:attributeGroup>";
    ErrorCapture cap;
    EXPECT_FALSE(parse(xsd("", body)));
    // The first report comes from the expansion and the second from xmlSchemaParse passing the
    // failure on. The many repeats of 'x' are not reported as duplicates, so the parse has to stop
    // before that check is made.
    EXPECT_EQ(schemaReports(cap),
              (std::vector<std::string>{
                  "3069|2|Internal error: xmlSchemaExpandAttributeGroupRefs, the expanded "
                  "attribute group references exceed the limit of 4000000 attribute uses.\n",
                  "3069|2|Internal error: xmlSchemaParse, An internal error occurred.\n"}));
}

// Only the last element has a type, and each of the others names the next as its head. The xs:date
// must travel back over 99999 links to reach e0. The model groups form a second long chain in the
// same schema, one that has to be walked in search of circles.
TEST_F(Fixup, LongChainsOfHeadsAndGroups) {
    std::string body;
    for (int i = 0; i < kChain; i++) {
        std::string n = std::to_string(i);
        std::string next = std::to_string(i + 1);
        if (i + 1 < kChain)
            body += "<xs:element name='e" + n + "' substitutionGroup='e" + next + "'/>";
        else
            body += "<xs:element name='e" + n + "' type='xs:date'/>";
        // Model group definitions each naming the next: a tenth as many.
        if (i % 10 != 0) continue;
        body += "<xs:group name='g" + n + "'><xs:sequence>";
        // The groups are g0, g10, g20 and so on up to g99990, each naming the one ten further on.
        // For g99990 the next number would be 100000, so it has no reference and the chain ends
        // there.
        if (i + 10 < kChain) body += "<xs:group ref='g" + std::to_string(i + 10) + "'/>";
        body += "<xs:element name='x'/></xs:sequence></xs:group>";
    }
    ErrorCapture cap;
    OwnedSchema s = parse(xsd("", body));
    // Prints the number of reports and not their texts, since a failure here could produce one for
    // each of a great many elements.
    ASSERT_TRUE(s) << schemaReports(cap).size();
    // The far end's type reaches the first element of the chain.
    EXPECT_EQ(element(s.get(), "e0")->typeDef, xmlSchemaGetBuiltInType(XML_SCHEMAS_DATE));
    // Taking the type from the far end must not shorten the chain: the head of e0 is still its
    // direct head e1.
    EXPECT_EQ(element(s.get(), "e0")->substGroupHead, element(s.get(), "e1"));
}

TEST_F(Fixup, ACircleOfHeadsEnds) {
    // The modulo below makes the last element, e9999, name e0 as its head. No element has a type,
    // so a search for one along the heads never meets an end by itself and has to notice the
    // circle.
    const int length = kChain / 10;
    std::string body;
    for (int i = 0; i < length; i++)
        body += "<xs:element name='e" + std::to_string(i) + "' substitutionGroup='e" +
                std::to_string((i + 1) % length) + "'/>";
    // The resolution ends; the element checks report every element of the
    // circle once (heads naming each other are covered with their texts
    // among the element declaration tests).
    ErrorCapture cap;
    OwnedSchema s = parse(xsd("", body));
    EXPECT_FALSE(s);
    std::vector<std::string> reports = schemaReports(cap);
    ASSERT_EQ(reports.size(), static_cast<size_t>(length));
    // Compares the first seven characters, the length of "3049|2|", because the rest of each text
    // differs with the element it names.
    for (const std::string &r : reports) EXPECT_EQ(r.substr(0, 7), "3049|2|");
}

// One schema is made to pass through as many kinds of fixup work as possible, so that failing
// allocations meet half-built results of each kind: lists being expanded, wildcards being
// intersected, values being computed.
TEST_F(Fixup, AllocationFailuresLeaveNothingBehind) {
    // 'ag' takes in a set wildcard and a '##other' one, which forces a new wildcard to be built,
    // and its fixed '03' has to equal the declared '3' as an int. The default '1 2 3' fails the
    // pattern of 'm' and is no date, so it reaches the third member of the union, the list of 'n',
    // whose items must not exceed 9. The default '2' matches the enumerated '2.0' as a decimal
    // value.
    const std::string text = xsd(
        "targetNamespace='urn:a' xmlns:a='urn:a'",
        "<xs:element name='r' type='xs:int' substitutionGroup='a:s'/><xs:element name='s'/>"
        "<xs:attribute name='at' type='xs:int' fixed='3'/>"
        "<xs:group name='g'><xs:sequence><xs:element ref='a:r'/><xs:group ref='a:h'/>"
        "</xs:sequence></xs:group>"
        "<xs:group name='h'><xs:choice><xs:element name='x'/></xs:choice></xs:group>"
        "<xs:attributeGroup name='ag'><xs:attribute ref='a:at' fixed='03'/>"
        "<xs:attributeGroup ref='a:ag2'/><xs:attributeGroup ref='a:ag3'/>"
        "</xs:attributeGroup>"
        "<xs:attributeGroup name='ag2'><xs:attribute name='b'/>"
        "<xs:anyAttribute namespace='urn:x urn:y'/></xs:attributeGroup>"
        "<xs:attributeGroup name='ag3'><xs:anyAttribute namespace='##other'/>"
        "</xs:attributeGroup>"
        "<xs:simpleType name='n'><xs:restriction base='xs:decimal'>"
        "<xs:maxInclusive value='9'/><xs:totalDigits value='3'/></xs:restriction></xs:simpleType>"
        "<xs:simpleType name='m'><xs:restriction base='a:n'><xs:enumeration value='1'/>"
        "<xs:enumeration value='2.0'/><xs:pattern value='[0-9.]+'/></xs:restriction>"
        "</xs:simpleType>"
        "<xs:simpleType name='u'><xs:union memberTypes='a:m xs:date'><xs:simpleType>"
        "<xs:list itemType='a:n'/></xs:simpleType></xs:union></xs:simpleType>"
        "<xs:attribute name='d' type='a:u' default='1 2 3'/>"
        "<xs:attribute name='e' type='a:m' default='2'/>");
    {
        // The schema is sound: the last run of the sweep goes through every
        // phase.
        ErrorCapture cap;
        // The enclosing block releases this schema and its capture before the sweep starts, so
        // neither is alive while allocations are made to fail.
        OwnedSchema s = parse(text);
        ASSERT_TRUE(s) << ::testing::PrintToString(schemaReports(cap));
    }
    EXPECT_TRUE(xsdtest::sweepSchemaParse(text, 6000));
}

}  // namespace
