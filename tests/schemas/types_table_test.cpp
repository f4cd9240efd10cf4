// The table of built-in types: its records, lookups and lifecycle, the
// facet record and the typed value record's small operations.
#include <cstring>
#include <vector>

#include "schemas/schemas_internal.h"
#include "support/alloc_sweep.h"
#include "xsd_test_support.h"

namespace {

using namespace xsdtest;

// Counts allocated blocks around building and dropping the table of built-in types, then reads the
// table back record by record and tries the small operations on facets and values. The table is
// shared by the whole process, so the two lifecycle tests manage it themselves: they build and
// drop it once, take a baseline count, and end by building it again for whatever runs next. The
// remaining tests use a fixture and look types up by name or number. Values in those tests follow
// ownership rules: constructors take over their strings, and a chain is freed through its head.
TEST(XsdTypeTable, LifecycleGivesEveryBlockBack) {
    // The first build ever also makes the process-wide state of the hash
    // tables, which stays.
    ASSERT_EQ(xmlSchemaInitTypes(), 0);
    xmlSchemaCleanupTypes();
    // A stored error can hold allocated strings of its own, which would distort the baseline taken
    // next.
    xmlResetLastError();
    int start = xmlMemBlocks();
    ASSERT_EQ(xmlSchemaInitTypes(), 0);
    int built = xmlMemBlocks();
    EXPECT_GT(built, start);
    // Twice builds once.
    ASSERT_EQ(xmlSchemaInitTypes(), 0);
    // An unchanged count shows that the second call did not build a second table and drop the
    // first.
    EXPECT_EQ(xmlMemBlocks(), built);
    xmlSchemaCleanupTypes();
    EXPECT_EQ(xmlMemBlocks(), start);
    xmlSchemaCleanupTypes();
    // Dropping a table that is already gone must free nothing more, so the count stays at the
    // baseline.
    EXPECT_EQ(xmlMemBlocks(), start);
    // A lookup rebuilds it (the hash may lay its entries out otherwise, so
    // the count of blocks is not compared with the first build's).
    EXPECT_NE(xmlSchemaGetBuiltInType(XML_SCHEMAS_STRING), nullptr);
    // The lookup built the table by itself, so callers need no explicit init first.
    EXPECT_GT(xmlMemBlocks(), start);
    xmlSchemaCleanupTypes();
    EXPECT_EQ(xmlMemBlocks(), start);
    ASSERT_EQ(xmlSchemaInitTypes(), 0);
}

// Repeats the build with an allocation refused in each run. The build and cleanup before the sweep
// make the lasting hash state first, so that it does not show up as a leak.
TEST(XsdTypeTable, FailedBuildFreesWhatItMadeAndIsRetried) {
    ASSERT_EQ(xmlSchemaInitTypes(), 0);
    xmlSchemaCleanupTypes();
    xmlResetLastError();
    int start = xmlMemBlocks();
    long failures = 0;
    bool done = testsupport::sweepAllocationFailures(
        400, [] { (void)xmlSchemaInitTypes(); },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &errors) {
            // With no refusal in the run, the build simply succeeded. That table stays until the
            // cleanup after the sweep.
            if (!run.triggered) return;
            // A refused list facet leaves the table built without it; every
            // other refusal fails the build, reported, with nothing kept.
            if (ostrel2::schemas::typesInitialised()) {
                // The next run has to start without a table. With one in place, init would return
                // at once and the refusal would not meet any building work.
                xmlSchemaCleanupTypes();
                return;
            }
            failures++;
            EXPECT_EQ(run.live, 0);
            EXPECT_TRUE(errors.has(XML_FROM_DATATYPE, XML_ERR_NO_MEMORY));
        });
    EXPECT_TRUE(done);
    // Guards against a sweep that ends early or mostly takes the list facet branch; the checks in
    // the callback would then hardly have run.
    EXPECT_GT(failures, 40);
    xmlSchemaCleanupTypes();
    EXPECT_EQ(xmlMemBlocks(), start);
    ASSERT_EQ(xmlSchemaInitTypes(), 0);
}

// Adds nothing to Xsd and only gives these tests a group of their own.
class XsdTypes : public Xsd {};

// Checks each of the 46 records through both lookups, so a record filed under the wrong number or
// name is caught along with its fields.
TEST_F(XsdTypes, RecordsOfTheTable) {
    struct Row {
        int number;
        const char *name;
        const char *base;
        int flags;
    };
    // Flags are compared for equality, so an extra bit fails too. P marks primitive types, A
    // derived atomic ones and L lists, which also carry a facet; anyType and anySimpleType have no
    // flags.
    constexpr int P = XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE | XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
    constexpr int A = XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
    constexpr int L = XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_HAS_FACETS;
    const Row rows[] = {
        {1, "string", "anySimpleType", P},       {2, "normalizedString", "string", A},
        {3, "decimal", "anySimpleType", P},      {4, "time", "anySimpleType", P},
        {5, "gDay", "anySimpleType", P},         {6, "gMonth", "anySimpleType", P},
        {7, "gMonthDay", "anySimpleType", P},    {8, "gYear", "anySimpleType", P},
        {9, "gYearMonth", "anySimpleType", P},   {10, "date", "anySimpleType", P},
        {11, "dateTime", "anySimpleType", P},    {12, "duration", "anySimpleType", P},
        {13, "float", "anySimpleType", P},       {14, "double", "anySimpleType", P},
        {15, "boolean", "anySimpleType", P},     {16, "token", "normalizedString", A},
        {17, "language", "token", A},            {18, "NMTOKEN", "token", A},
        {19, "NMTOKENS", "anySimpleType", L},    {20, "Name", "token", A},
        {21, "QName", "anySimpleType", P},       {22, "NCName", "Name", A},
        {23, "ID", "NCName", A},                 {24, "IDREF", "NCName", A},
        {25, "IDREFS", "anySimpleType", L},      {26, "ENTITY", "NCName", A},
        {27, "ENTITIES", "anySimpleType", L},    {28, "NOTATION", "anySimpleType", P},
        {29, "anyURI", "anySimpleType", P},      {30, "integer", "decimal", A},
        {31, "nonPositiveInteger", "integer", A}, {32, "negativeInteger", "nonPositiveInteger", A},
        {33, "nonNegativeInteger", "integer", A}, {34, "positiveInteger", "nonNegativeInteger", A},
        {35, "int", "long", A},                  {36, "unsignedInt", "unsignedLong", A},
        {37, "long", "integer", A},              {38, "unsignedLong", "nonNegativeInteger", A},
        {39, "short", "int", A},                 {40, "unsignedShort", "unsignedInt", A},
        {41, "byte", "short", A},                {42, "unsignedByte", "unsignedShort", A},
        {43, "hexBinary", "anySimpleType", P},   {44, "base64Binary", "anySimpleType", P},
        {45, "anyType", "anyType", 0},           {46, "anySimpleType", "anyType", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        xmlSchemaTypePtr t = xmlSchemaGetBuiltInType(static_cast<xmlSchemaValueKind>(r.number));
        ASSERT_NE(t, nullptr);
        // Compares pointers: the lookup by number and the one by name must reach the same record,
        // not two equal ones.
        EXPECT_EQ(t, type(r.name));
        EXPECT_EQ(t->kind, XML_SCHEMA_TYPE_BASIC);
        EXPECT_EQ(t->builtInNumber, r.number);
        EXPECT_EQ(S(t->name), r.name);
        EXPECT_EQ(S(t->targetNamespace), "http://www.w3.org/2001/XMLSchema");
        ASSERT_NE(t->baseType, nullptr);
        EXPECT_EQ(S(t->baseType->name), r.base);
        EXPECT_EQ(t->flags, r.flags);
        EXPECT_EQ(t->contentType, r.number == 45 ? XML_SCHEMA_CONTENT_MIXED : XML_SCHEMA_CONTENT_BASIC);
        if (r.flags & XML_SCHEMAS_TYPE_VARIETY_LIST) {
            ASSERT_NE(t->facets, nullptr);
            EXPECT_EQ(t->facets->next, nullptr);
            EXPECT_EQ(t->facets->kind, XML_SCHEMA_FACET_MINLENGTH);
            // The built-in minimum length has no source text, only the computed number 1, so code
            // that reads facets must not rely on value being set.
            EXPECT_EQ(t->facets->value, nullptr);
            ASSERT_NE(t->facets->computedValue, nullptr);
            EXPECT_EQ(t->facets->computedValue->kind, XML_SCHEMAS_NNINTEGER);
            EXPECT_EQ(t->facets->computedValue->value.decimal.lo, 1u);
            EXPECT_EQ(xmlSchemaGetFacetValueAsULong(t->facets), 1u);
            // For a list type, content holds the item type.
            EXPECT_EQ(xmlSchemaGetBuiltInListSimpleTypeItemType(t), t->content);
        } else {
            EXPECT_EQ(t->facets, nullptr);
            EXPECT_EQ(xmlSchemaGetBuiltInListSimpleTypeItemType(t), nullptr);
            // anyType is left out because its content is a particle; the content model test looks
            // into it.
            if (r.number != 45) {
                EXPECT_EQ(t->content, nullptr);
            }
        }
    }
    EXPECT_EQ(S(static_cast<xmlSchemaType *>(type("IDREFS")->content)->name), "IDREF");
    EXPECT_EQ(S(static_cast<xmlSchemaType *>(type("ENTITIES")->content)->name), "ENTITY");
    EXPECT_EQ(S(static_cast<xmlSchemaType *>(type("NMTOKENS")->content)->name), "NMTOKEN");
}

// Follows the pointers from the outside in: a particle that occurs once, a sequence, a particle
// from 0 to unbounded, and a wildcard for any namespace.
TEST_F(XsdTypes, AnyTypeContentModel) {
    xmlSchemaTypePtr any = type("anyType");
    ASSERT_NE(any, nullptr);
    // anyType is its own base, so a walk up the base types has to stop on reaching it; waiting for
    // null would loop forever.
    EXPECT_EQ(any->baseType, any);
    auto *outer = static_cast<xmlSchemaParticle *>(any->content);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->kind, XML_SCHEMA_TYPE_PARTICLE);
    EXPECT_EQ(outer->minOccurs, 1);
    EXPECT_EQ(outer->maxOccurs, 1);
    auto *seq = static_cast<xmlSchemaModelGroup *>(outer->term);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->kind, XML_SCHEMA_TYPE_SEQUENCE);
    xmlSchemaParticlePtr inner = seq->firstParticle;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->minOccurs, 0);
    EXPECT_EQ(inner->maxOccurs, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED);
    EXPECT_EQ(inner->next, nullptr);
    auto *w = static_cast<xmlSchemaWildcard *>(inner->term);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, XML_SCHEMA_TYPE_ANY);
    EXPECT_EQ(w->anyNamespace, 1);
    EXPECT_EQ(w->processContents, 2);
    EXPECT_EQ(w->namespaces, nullptr);
    ASSERT_NE(any->attributeWildcard, nullptr);
    // Unlike the element wildcard, the one for attributes has no kind set, so code cannot
    // recognise it by that field.
    EXPECT_EQ(any->attributeWildcard->kind, 0);
    EXPECT_EQ(any->attributeWildcard->anyNamespace, 1);
    EXPECT_EQ(any->attributeWildcard->processContents, 2);
}

TEST_F(XsdTypes, Lookups) {
    xmlSchemaTypePtr i = type("int");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->builtInNumber, 35);
    EXPECT_EQ(S(i->baseType->name), "long");
    // A null namespace does not stand for the schema namespace; the lookup needs the full name.
    EXPECT_EQ(xmlSchemaGetPredefinedType(X("int"), nullptr), nullptr);
    EXPECT_EQ(xmlSchemaGetPredefinedType(X("int"), X("urn:other")), nullptr);
    EXPECT_EQ(xmlSchemaGetPredefinedType(nullptr, X("http://www.w3.org/2001/XMLSchema")), nullptr);
    EXPECT_EQ(xmlSchemaGetBuiltInType(XML_SCHEMAS_UNKNOWN), nullptr);
    // 46 is the highest number in the table, so 47 is the first one past its end.
    EXPECT_EQ(xmlSchemaGetBuiltInType(static_cast<xmlSchemaValueKind>(47)), nullptr);
    EXPECT_EQ(xmlSchemaGetBuiltInListSimpleTypeItemType(nullptr), nullptr);
}

// The answer has three values: 1 for applicable, 0 for not applicable and -1 when the type is null
// or not built in.
TEST_F(XsdTypes, FacetApplicability) {
    struct Row {
        const char *type;
        // For example, boolean lists 6 and 8, so kinds 1006 and 1008 must give 1 and the other ten
        // 0. Types that are not primitive, such as integer and NMTOKENS, accept none here.
        std::vector<int> accepted;  // facet kinds minus 1000
    };
    const Row rows[] = {
        {"string", {6, 7, 8, 9, 10, 11}}, {"QName", {6, 7, 8, 9, 10, 11}},
        {"base64Binary", {6, 7, 8, 9, 10, 11}}, {"decimal", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"dateTime", {0, 1, 2, 3, 6, 7, 8}}, {"double", {0, 1, 2, 3, 6, 7, 8}},
        {"boolean", {6, 8}}, {"integer", {}}, {"NMTOKENS", {}}, {"anyType", {}},
    };
    for (const Row &r : rows) {
        for (int k = 0; k < 12; k++) {
            bool expected = false;
            for (int a : r.accepted) expected |= a == k;
            EXPECT_EQ(xmlSchemaIsBuiltInTypeFacet(type(r.type), 1000 + k), expected ? 1 : 0)
                << r.type << " " << k;
        }
    }
    EXPECT_EQ(xmlSchemaIsBuiltInTypeFacet(nullptr, XML_SCHEMA_FACET_PATTERN), -1);
    xmlSchemaType user;
    std::memset(&user, 0, sizeof user);
    user.kind = XML_SCHEMA_TYPE_SIMPLE;
    // The record is zeroed except for its kind, so the kind alone must be enough to turn it away.
    EXPECT_EQ(xmlSchemaIsBuiltInTypeFacet(&user, XML_SCHEMA_FACET_PATTERN), -1);
}

TEST_F(XsdTypes, ValueConstructorsAndGetters) {
    xmlChar *text = xmlStrdup(X("abc"));
    // A kind this constructor does not take leaves the text with the caller, which is why the same
    // pointer can be handed over on the next line.
    EXPECT_EQ(xmlSchemaNewStringValue(XML_SCHEMAS_NORMSTRING, text), nullptr);
    OwnedVal s(xmlSchemaNewStringValue(XML_SCHEMAS_STRING, text));  // takes text over
    ASSERT_TRUE(s);
    // The same address comes back, so the getter lends the stored string and the caller must not
    // free it.
    EXPECT_EQ(xmlSchemaValueGetAsString(s.get()), text);
    EXPECT_EQ(xmlSchemaGetValType(s.get()), XML_SCHEMAS_STRING);
    EXPECT_EQ(xmlSchemaGetValType(nullptr), XML_SCHEMAS_UNKNOWN);

    // The namespace comes first and the local name second. The value takes over both strings,
    // hence the duplicates.
    OwnedVal q(xmlSchemaNewQNameValue(xmlStrdup(X("urn:u")), xmlStrdup(X("l"))));
    ASSERT_TRUE(q);
    EXPECT_EQ(S(q->value.qname.name), "l");
    EXPECT_EQ(S(q->value.qname.uri), "urn:u");
    EXPECT_EQ(xmlSchemaValueGetAsString(q.get()), nullptr);
    OwnedVal n(xmlSchemaNewNOTATIONValue(xmlStrdup(X("gif")), nullptr));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, XML_SCHEMAS_NOTATION);

    OwnedVal b = value("boolean", "true");
    EXPECT_EQ(xmlSchemaValueGetAsBoolean(b.get()), 1);
    // A value that is not boolean gives 0, the same as false, so a caller has to check the kind
    // first.
    EXPECT_EQ(xmlSchemaValueGetAsBoolean(s.get()), 0);

    // Both failed calls leave s unlinked, so its OwnedVal remains the only owner.
    EXPECT_EQ(xmlSchemaValueAppend(nullptr, s.get()), -1);
    EXPECT_EQ(xmlSchemaValueAppend(s.get(), nullptr), -1);
    EXPECT_EQ(xmlSchemaValueGetNext(nullptr), nullptr);
}

TEST_F(XsdTypes, CopyOfAChain) {
    // release gives up the smart pointer's ownership, because values in a chain are freed through
    // the head.
    xmlSchemaValPtr head = value("hexBinary", "0fab").release();
    xmlSchemaValueAppend(head, value("QName", "p:l").release());
    // Appends to the second value, so the order is hexBinary, QName, decimal.
    xmlSchemaValueAppend(xmlSchemaValueGetNext(head), value("decimal", "1.5").release());
    // Owns all three values from here on. head stays in use as a plain pointer and must not be
    // freed separately.
    OwnedVal chain(head);
    OwnedVal copy(xmlSchemaCopyValue(head));
    ASSERT_TRUE(copy);
    // The copy must have strings of its own; a shared one would be freed twice when copy and chain
    // go out of scope.
    EXPECT_NE(copy->value.hex.str, head->value.hex.str);
    EXPECT_EQ(S(copy->value.hex.str), "0FAB");
    xmlSchemaValPtr q = xmlSchemaValueGetNext(copy.get());
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q->value.qname.name, head->next->value.qname.name);
    EXPECT_EQ(xmlSchemaCompareValues(q, head->next), 0);
    ASSERT_NE(q->next, nullptr);
    EXPECT_EQ(xmlSchemaCompareValues(q->next, head->next->next), 0);
    EXPECT_EQ(q->next->next, nullptr);

    // A list value anywhere in the chain refuses the copy, freeing the part
    // made so far.
    xmlSchemaValPtr list = xmlSchemaNewStringValue(XML_SCHEMAS_STRING, nullptr);
    // The kind is set by hand because validating a list yields no value that could be used here.
    list->kind = XML_SCHEMAS_IDREFS;
    // Becomes the fourth value and is now freed with the chain. The copy has three values done
    // when it meets this one.
    xmlSchemaValueAppend(head->next->next, list);
    EXPECT_EQ(xmlSchemaCopyValue(head), nullptr);
    EXPECT_EQ(xmlSchemaCopyValue(nullptr), nullptr);
}

TEST_F(XsdTypes, FacetRecordOwnsWhatItHolds) {
    xmlSchemaFacetPtr f = xmlSchemaNewFacet();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, 0);
    EXPECT_EQ(f->next, nullptr);
    // The facet takes over the computed value, the compiled expression and the annotation, so the
    // single free below has to release all three.
    f->computedValue = value("decimal", "12").release();
    f->regexp = xmlRegexpCompile(X("[a-z]+"));
    f->annotations = static_cast<xmlSchemaAnnotPtr>(xmlMalloc(sizeof(xmlSchemaAnnot)));
    // Zeroed so that the free finds null pointers in the annotation and not whatever was in the
    // fresh block.
    std::memset(f->annotations, 0, sizeof(xmlSchemaAnnot));
    xmlSchemaFreeFacet(f);
    xmlSchemaFreeFacet(nullptr);
    xmlSchemaFreeWildcard(nullptr);
    xmlSchemaFreeType(nullptr);
}

}  // namespace
