// RELAX NG over the XML Schema datatypes library: data patterns with each
// facet, typed values compared through the library, lists, unknown types,
// IDs and IDREFs with the final reference check, and the registry's
// clean-up and rebuild.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"
#include "schemas/schemas_internal.h"

namespace {

// The leading space lets elemR splice this straight after the xmlns attribute. Because it sits on
// the root element, every data and value pattern below inherits the library and need not name it.
// The definition has to stay above kIdSchema and kRequiredIdSchema: these are namespace-scope
// strings built through elemR, and such objects of one translation unit are initialised in the
// order in which they are defined.
const std::string XSD = " datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'";

// A schema of one element r whose content is the given patterns, with the
// XML Schema datatypes library in force.
std::string elemR(const std::string &content) {
    // The content goes in as raw markup, not as escaped text, so callers pass well-formed patterns
    // and write attribute values in single quotes or escape them. Several patterns side by side
    // form a group, which is how an attribute pattern followed by <empty/> describes an element
    // with attributes only.
    return "<element name='r' xmlns='http://relaxng.org/ns/structure/1.0'" + XSD + ">" +
           content + "</element>";
}

struct Outcome {
    // Starts at a value that is neither of the verdicts the tests expect (0 valid, 1 invalid), so
    // a run that never reached validation cannot pass for a verdict.
    int result = -2;
    // RELAX NG reports (code and message) in order.
    std::vector<std::pair<int, std::string>> reports;
    // Everything else: the reference check's DTD validity messages.
    std::string generic;
};

// Structured error handler. The data pointer must be the Outcome that was given to
// xmlRelaxNGSetValidStructuredErrors, and that Outcome has to outlive the validation. Reports are
// appended in arrival order, which the exact comparisons in the tests depend on.
void collect(void *data, xmlError *e) {
    // The message is copied into a string, so it stays usable after the handler returns. A null
    // message becomes an empty one, since a std::string must not be built from a null pointer.
    static_cast<Outcome *>(data)->reports.emplace_back(e->code,
                                                       e->message != nullptr ? e->message : "");
}

// Fixture for the tests that validate. Its base checks memory, so run releases whatever it created
// before it returns; a test that builds its own schema, document or context has to do the same.
class XsdTypes : public rngtest::RngMemoryChecked {
protected:
    // Validates the instance against the schema with structured reports on
    // the context. The second run of the same context over the same
    // document must give the same verdict and reports.
    Outcome run(const std::string &schemaText, const std::string &instance) {
        Outcome out;
        xmlRelaxNGPtr schema = rngtest::parseMemory(schemaText);
        EXPECT_NE(schema, nullptr) << schemaText;
        // ASSERT macros need a function returning void, so the non-fatal expectation is followed
        // by an explicit return. The caller then sees the initial result and its own expectations
        // fail too.
        if (schema == nullptr) return out;
        xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()),
                                      "in.xml", nullptr, 0);
        EXPECT_NE(doc, nullptr) << instance;
        if (doc != nullptr) {
            xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
            // Has to exist before the first validation, because the reference check reports
            // through the generic channel and not through collect. The take() after each run must
            // leave the capture empty: otherwise the second comparison would see a dangling
            // reference's message twice.
            testsupport::GenericCapture generic;
            xmlRelaxNGSetValidStructuredErrors(v, collect, &out);
            out.result = xmlRelaxNGValidateDoc(v, doc);
            out.generic = generic.take();
            // A fresh Outcome keeps the second run's reports from being appended to the first. The
            // document now holds the ID and reference registrations left by the first run, so
            // equal results also show that an ID is not taken for a duplicate of itself and that a
            // dangling reference is not reported twice.
            Outcome again;
            xmlRelaxNGSetValidStructuredErrors(v, collect, &again);
            EXPECT_EQ(xmlRelaxNGValidateDoc(v, doc), out.result);
            EXPECT_EQ(again.reports, out.reports);
            EXPECT_EQ(generic.take(), out.generic);
            // Released in reverse order of creation: the context, then the document it validated,
            // then the schema the context was made from.
            xmlRelaxNGFreeValidCtxt(v);
            xmlFreeDoc(doc);
        }
        xmlRelaxNGFree(schema);
        return out;
    }
};

// ---- Facets -------------------------------------------------------------

struct FacetCase {
    const char *type;
    const char *facet;
    const char *bound;
    const char *inside;   // satisfies the facet
    // Has to be acceptable to the type itself. A text the type refuses would add an
    // XML_RELAXNG_ERR_TYPEVAL report in front, and the comparison with exactly two reports would
    // fail.
    const char *outside;  // a valid value of the type that does not
};

TEST_F(XsdTypes, EachFacetOnBothSidesOfItsBound) {
    // Where the type allows it, the two values sit right at the bound: minExclusive 5 takes 6 and
    // refuses 5 itself, and totalDigits 3 takes 12.3 (three digits) and refuses 12.34 (four). In
    // the last row, 01:00 at offset +01:00 is midnight UTC, so the value equals the bound although
    // its text differs, and an exclusive bound refuses it.
    const FacetCase cases[] = {
        {"integer", "minInclusive", "5", "5", "4"},
        {"integer", "minExclusive", "5", "6", "5"},
        {"integer", "maxInclusive", "5", "5", "6"},
        {"integer", "maxExclusive", "5", "4", "5"},
        {"decimal", "totalDigits", "3", "12.3", "12.34"},
        {"decimal", "fractionDigits", "1", "1.5", "1.55"},
        {"string", "pattern", "[a-c]+", "abc", "abd"},
        {"token", "enumeration", "red", "red", "blue"},
        {"string", "length", "3", "abc", "ab"},
        {"string", "maxLength", "3", "abc", "abcd"},
        {"string", "minLength", "3", "abc", "ab"},
        {"date", "minInclusive", "2020-01-01", "2020-01-01", "2019-12-31"},
        {"dateTime", "maxExclusive", "2020-01-01T00:00:00Z", "2019-12-31T23:59:59Z",
         "2020-01-01T01:00:00+01:00"},
    };
    for (const FacetCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.facet + " " + c.bound);
        const std::string schema = elemR(std::string("<data type='") + c.type + "'><param name='" +
                                         c.facet + "'>" + c.bound + "</param></data>");
        Outcome in = run(schema, std::string("<r>") + c.inside + "</r>");
        EXPECT_EQ(in.result, 0);
        EXPECT_TRUE(in.reports.empty());
        Outcome out = run(schema, std::string("<r>") + c.outside + "</r>");
        EXPECT_EQ(out.result, 1);
        // A failed facet is reported with the type's name only, neither the facet nor the value,
        // and then once more for the enclosing element.
        std::vector<std::pair<int, std::string>> expected = {
            {XML_RELAXNG_ERR_DATATYPE, std::string("Error validating datatype ") + c.type + "\n"},
            {XML_RELAXNG_ERR_CONTENTVALID, "Element r failed to validate content\n"}};
        EXPECT_EQ(out.reports, expected);
    }
}

TEST_F(XsdTypes, WhiteSpaceFacetAcceptsAnyValueOfItsKeyword) {
    for (const char *mode : {"preserve", "replace", "collapse"}) {
        SCOPED_TRACE(mode);
        // The text has spaces at both ends and a double space inside, which collapse would change.
        // It is still valid in every mode: the facet says how white space is treated and does not
        // demand a text that is already normalised.
        Outcome o = run(elemR(std::string("<data type='string'><param name='whiteSpace'>") + mode +
                              "</param></data>"),
                        "<r> a  b </r>");
        EXPECT_EQ(o.result, 0);
    }
}

// Facet checks happen when a value meets them: a param that is no facet,
// or a facet value the type refuses, leaves the schema loadable and
// rejects every value.
TEST_F(XsdTypes, UnknownFacetOrRefusedFacetValueRejectsEveryValue) {
    // maxSize is not a facet; x is no integer bound, 0 no digit count, an open parenthesis no
    // complete expression and squash no white space keyword. In the last entry the first param is
    // fine and only the second is bad: 5 satisfies minInclusive 1 and is rejected all the same, so
    // one bad param is enough.
    const char *params[] = {
        "<param name='maxSize'>5</param>",
        "<param name='maxInclusive'>x</param>",
        "<param name='totalDigits'>0</param>",
        "<param name='pattern'>(</param>",
        "<param name='whiteSpace'>squash</param>",
        "<param name='minInclusive'>1</param><param name='maxLength'>-1</param>",
    };
    for (const char *param : params) {
        SCOPED_TRACE(param);
        const std::string schema = elemR(std::string("<data type='integer'>") + param + "</data>");
        // All three are proper integers, so a rejection can only come from the param. run itself
        // expects the schema to load, which covers the other half of the rule.
        for (const char *value : {"1", "5", "100"}) {
            Outcome o = run(schema, std::string("<r>") + value + "</r>");
            EXPECT_EQ(o.result, 1) << value;
        }
    }
}

TEST_F(XsdTypes, FacetsInOrderAndOnAttributes) {
    // Both params must hold: 0 fails the first and 10 the second, while 1 and 9 lie on the
    // inclusive bounds.
    const std::string schema =
        elemR("<attribute name='n'><data type='int'><param name='minInclusive'>1</param>"
              "<param name='maxInclusive'>9</param></data></attribute><empty/>");
    // The spaces around 9 are dropped by the type's white space handling before the value is
    // judged. The last instance does not fit a 32-bit int, so the type refuses it whatever the
    // facets say.
    struct {
        const char *instance;
        int result;
    } cases[] = {{"<r n='1'/>", 0}, {"<r n=' 9 '/>", 0}, {"<r n='0'/>", 1},
                 {"<r n='10'/>", 1}, {"<r n='x'/>", 1},  {"<r n='99999999999'/>", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(run(schema, c.instance).result, c.result);
    }
}

// ---- Lexical checks and data with except ----------------------------------

TEST_F(XsdTypes, DataVerdictsAndReports) {
    struct Case {
        const char *what;
        std::string schema;
        const char *instance;
        int result;
        // Expected reports from the innermost failure outwards: first the value, then the pattern,
        // then the element. Empty for valid instances.
        std::vector<std::pair<int, std::string>> reports;
    };
    // A refused text gives three reports in element content but two in an attribute, where no
    // datatype report stands between the value and the element. The except rows compare by value:
    // 00 equals the excluded 0 and fails without a TYPEVAL report, since it is a good integer,
    // while 7 passes. Lists are split at any white space, line breaks included, so a single data
    // pattern consumes the 1 of "1 2" and the remaining 2 is reported as extra.
    const std::vector<Case> cases = {
        {"integer text", elemR("<data type='integer'/>"), "<r> 42 </r>", 0, {}},
        {"not an integer", elemR("<data type='integer'/>"), "<r>4x</r>", 1,
         {{XML_RELAXNG_ERR_TYPEVAL, "Type integer doesn't allow value '4x'\n"},
          {XML_RELAXNG_ERR_DATATYPE, "Error validating datatype integer\n"},
          {XML_RELAXNG_ERR_CONTENTVALID, "Element r failed to validate content\n"}}},
        {"boolean in an attribute",
         elemR("<attribute name='b'><data type='boolean'/></attribute><empty/>"), "<r b='true'/>",
         0, {}},
        {"date refused in an attribute",
         elemR("<attribute name='d'><data type='date'/></attribute><empty/>"),
         "<r d='2020-02-30'/>", 1,
         {{XML_RELAXNG_ERR_TYPEVAL, "Type date doesn't allow value '2020-02-30'\n"},
          {XML_RELAXNG_ERR_ATTRVALID, "Element r failed to validate attributes\n"}}},
        {"data except value",
         elemR("<data type='integer'><except><value type='integer'>0</value></except></data>"),
         "<r>00</r>", 1,
         {{XML_RELAXNG_ERR_DATATYPE, "Error validating datatype integer\n"},
          {XML_RELAXNG_ERR_CONTENTVALID, "Element r failed to validate content\n"}}},
        {"data except value, another value",
         elemR("<data type='integer'><except><value type='integer'>0</value></except></data>"),
         "<r>7</r>", 0, {}},
        {"list of integers", elemR("<list><oneOrMore><data type='integer'/></oneOrMore></list>"),
         "<r> 1 2\n3 </r>", 0, {}},
        {"list of one integer with extra data", elemR("<list><data type='integer'/></list>"),
         "<r>1 2</r>", 1,
         {{XML_RELAXNG_ERR_LISTEXTRA, "Extra data in list: 2\n"},
          {XML_RELAXNG_ERR_LIST, "Error validating list\n"},
          {XML_RELAXNG_ERR_CONTENTVALID, "Element r failed to validate content\n"}}},
        {"list of one integer", elemR("<list><data type='integer'/></list>"), "<r> 12 </r>", 0,
         {}},
        {"choice between date and decimal",
         elemR("<choice><data type='date'/><data type='decimal'/></choice>"), "<r>1.5</r>", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.schema, c.instance);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.reports, c.reports);
    }
}

// ---- Values compared through the library ----------------------------------

TEST_F(XsdTypes, ValuesComparedByTheirTypedValue) {
    // The literal stands in the schema, the text in the instance, and both are read as the given
    // type. For example, 12:00 at offset -05:00 is 17:00 UTC, so it equals 17:00Z and differs from
    // 12:00Z. White space follows the type as well: token collapses "  a   b " to "a b", whereas
    // string keeps the double space and the values differ.
    struct Case {
        const char *type;
        const char *literal;
        const char *text;
        int result;
    } cases[] = {
        {"integer", "5", "05", 0},
        {"integer", "5", " +5 ", 0},
        {"integer", "5", "6", 1},
        {"decimal", "1.50", "1.5", 0},
        {"double", "1e2", "100", 0},
        {"boolean", "true", "1", 0},
        {"boolean", "true", "0", 1},
        {"dateTime", "2002-10-10T12:00:00-05:00", "2002-10-10T17:00:00Z", 0},
        {"dateTime", "2002-10-10T12:00:00-05:00", "2002-10-10T12:00:00Z", 1},
        {"date", "2002-10-10", "2002-10-10", 0},
        {"token", "a b", "  a   b ", 0},
        {"string", "a b", "a  b", 1},
        {"QName", "p:a", "q:a", 0},
        {"QName", "p:a", "s:a", 1},
    };
    // The prefixes are bound on every case, though only the QName rows use them. The schema binds
    // p to urn:x; the instance binds q to urn:x and s to urn:y. So p:a equals q:a and differs from
    // s:a.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.literal + "' '" + c.text + "'");
        // QNames compare by namespace, whatever the prefixes.
        Outcome o = run(elemR(std::string("<value xmlns:p='urn:x' type='") + c.type + "'>" +
                              c.literal + "</value>"),
                        std::string("<r xmlns:s='urn:y' xmlns:q='urn:x'>") + c.text + "</r>");
        EXPECT_EQ(o.result, c.result);
    }
}

// A text the type refuses cannot be compared: the value fails, and the
// comparison failure is reported.
TEST_F(XsdTypes, ValueAgainstARefusedText) {
    // The literal is a good integer, so the schema loads and the failure arises only at
    // validation. A text that is readable but different, such as 6, is a plain mismatch; here the
    // comparison itself cannot be made, which adds the first report below.
    Outcome o = run(elemR("<value type='integer'>5</value>"), "<r>five</r>");
    EXPECT_EQ(o.result, 1);
    std::vector<std::pair<int, std::string>> expected = {
        {XML_RELAXNG_ERR_TYPECMP, "failed to compare type integer\n"},
        {XML_RELAXNG_ERR_VALUE, "Error validating value integer\n"},
        {XML_RELAXNG_ERR_CONTENTVALID, "Element r failed to validate content\n"}};
    EXPECT_EQ(o.reports, expected);
}

// ---- Schema-time reports --------------------------------------------------

TEST_F(XsdTypes, SchemaReports) {
    struct Case {
        const char *what;
        std::string schema;
        std::vector<rngtest::Seen> reports;
    };
    // A value literal is parsed while the schema is loaded, so one its type refuses stops the
    // load. This differs from a bad facet value, which leaves the schema loadable and shows up
    // only in validation. An unknown type name also stops the load, in data and value patterns
    // alike.
    const std::vector<Case> cases = {
        {"a value the type refuses", elemR("<value type='integer'>abc</value>"),
         {{XML_RNGP_INVALID_VALUE, "Value 'abc' is not acceptable for type 'integer'\n"}}},
        {"an unknown type of this library", elemR("<data type='integr'/>"),
         {{XML_RNGP_TYPE_NOT_FOUND,
           "Error type 'integr' is not exported by type library "
           "'http://www.w3.org/2001/XMLSchema-datatypes'\n"}}},
        {"an unknown type in a value", elemR("<value type='bigint'>1</value>"),
         {{XML_RNGP_TYPE_NOT_FOUND,
           "Error type 'bigint' is not exported by type library "
           "'http://www.w3.org/2001/XMLSchema-datatypes'\n"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the parse so that it catches the reports the parser makes.
        testsupport::ErrorCapture errors;
        xmlRelaxNGPtr schema = rngtest::parseMemory(c.schema);
        EXPECT_EQ(schema, nullptr);
        // The expectation above does not end the test, so a schema that loaded against expectation
        // is still released here; in the expected case the pointer is null.
        xmlRelaxNGFree(schema);
        // The whole list is compared, so a follow-up report after the first one would fail the
        // test.
        EXPECT_EQ(rngtest::parserReports(errors), c.reports);
    }
}

// A literal parsed at schema time is kept with its define and released
// with the schema (the fixture counts the blocks).
TEST_F(XsdTypes, ParsedLiteralsLiveWithTheSchema) {
    // Three types whose literals are parsed into typed values. 1.50 matches the decimal 1.5, and
    // 0a0b matches 0A0B because hexBinary compares the bytes and not the case of the digits.
    const std::string schema = elemR(
        "<choice><value type='decimal'>1.5</value><value type='dateTime'>2001-01-01T00:00:00Z"
        "</value><value type='hexBinary'>0A0B</value></choice>");
    EXPECT_EQ(run(schema, "<r>1.50</r>").result, 0);
    EXPECT_EQ(run(schema, "<r>0a0b</r>").result, 0);
    // Here no alternative matches: 2 is another decimal, no dateTime, and an odd number of hex
    // digits. Texts that two of the types cannot even read still lead to the ordinary invalid
    // verdict.
    EXPECT_EQ(run(schema, "<r>2</r>").result, 1);
}

// ---- IDs and IDREFs -------------------------------------------------------

const std::string kIdSchema = elemR(
    "<zeroOrMore><element name='e'><optional><attribute name='id'><data type='ID'/></attribute>"
    "</optional><optional><attribute name='ref'><data type='IDREF'/></attribute></optional>"
    "<optional><attribute name='refs'><data type='IDREFS'/></attribute></optional><empty/>"
    "</element></zeroOrMore>");

// Every e has an ID, and may refer.
const std::string kRequiredIdSchema = elemR(
    "<zeroOrMore><element name='e'><attribute name='id'><data type='ID'/></attribute>"
    "<optional><attribute name='ref'><data type='IDREF'/></attribute></optional><empty/>"
    "</element></zeroOrMore>");

TEST_F(XsdTypes, IdsAndReferences) {
    struct Case {
        const char *what;
        // A reference, not a copy: it has to be bound to a string that outlives the table, as the
        // two namespace-scope schemas do.
        const std::string &schema;
        const char *instance;
        int result;
        // Can be empty although the result is 1: a dangling reference fails the document through
        // the reference check, whose message lands in the generic text.
        std::vector<std::pair<int, std::string>> reports;
        const char *generic;
    };
    // The first row refers to b before its ID has been met, so references can only be resolved
    // once the whole tree has been walked. A duplicate ID reads differently by schema: a required
    // attribute has no other way to match and the redefinition is reported, while an optional one
    // can match nothing, which leaves the attribute over as invalid. IDREFS is checked item by
    // item, so for 'a zz' only zz is named.
    const Case cases[] = {
        {"references to declared IDs, before and after", kIdSchema,
         "<r><e ref='b'/><e id='a'/><e id='b' ref='a' refs='a b'/></r>", 0, {}, ""},
        {"a duplicate ID", kRequiredIdSchema, "<r><e id='a'/><e id='b'/><e id='a'/></r>", 1,
         {{XML_RELAXNG_ERR_DUPID, "ID a redefined\n"},
          {XML_RELAXNG_ERR_ATTRVALID, "Element e failed to validate attributes\n"}},
         ""},
        {"a duplicate ID where the attribute is optional: it is left over", kIdSchema,
         "<r><e id='a'/><e id='a'/></r>", 1,
         {{XML_RELAXNG_ERR_INVALIDATTR, "Invalid attribute id for element e\n"}}, ""},
        {"an IDREF without ID", kIdSchema, "<r><e id='a'/><e ref='zz'/></r>", 1, {},
         "IDREF attribute ref references an unknown ID \"zz\"\n"},
        {"an IDREF without ID, required IDs", kRequiredIdSchema,
         "<r><e id='a' ref='a'/><e id='b' ref='c'/></r>", 1, {},
         "IDREF attribute ref references an unknown ID \"c\"\n"},
        {"an IDREFS item without ID", kIdSchema, "<r><e id='a'/><e refs='a zz'/></r>", 1, {},
         "IDREFS attribute refs references an unknown ID \"zz\"\n"},
        {"an ID that is no NCName", kRequiredIdSchema, "<r><e id='1a'/></r>", 1,
         {{XML_RELAXNG_ERR_TYPEVAL, "Type ID doesn't allow value '1a'\n"},
          {XML_RELAXNG_ERR_ATTRVALID, "Element e failed to validate attributes\n"}},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.schema, c.instance);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.reports, c.reports);
        EXPECT_EQ(o.generic, c.generic);
    }
}

// A reference met on several alternatives is registered once: its
// dangling ID is reported once.
TEST_F(XsdTypes, ReferenceOnSeveralAlternativesReportedOnce) {
    // Both groups type ref as IDREF, but only the second can match the b element. No ID is
    // declared at all, so x dangles and is the sole reason for the invalid verdict.
    const std::string schema = elemR(
        "<choice><group><attribute name='ref'><data type='IDREF'/></attribute>"
        "<element name='a'><empty/></element></group>"
        "<group><attribute name='ref'><data type='IDREF'/></attribute>"
        "<element name='b'><empty/></element></group></choice>");
    Outcome o = run(schema, "<r ref='x'><b/></r>");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.generic, "IDREF attribute ref references an unknown ID \"x\"\n");
}

// Validation leaves its ID and reference registrations and the attribute
// types in the document, as DTD validation does.
TEST_F(XsdTypes, RegistrationsStayInTheDocument) {
    // The steps are written out here instead of calling run, because run frees the document and
    // this test looks into it after validation.
    xmlRelaxNGPtr schema = rngtest::parseMemory(kIdSchema);
    ASSERT_NE(schema, nullptr);
    // The spaces around the ID show that it is registered under its normalised value: the lookup
    // below uses plain "a". There is no white space between the elements, so the root's first
    // child and its next sibling are the two e elements and not text nodes.
    const std::string text = "<r><e id=' a ' ref='a'/><e refs='a a'/></r>";
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "in.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, doc), 0);
    xmlNodePtr e1 = xmlDocGetRootElement(doc)->children;
    xmlAttrPtr id = xmlHasProp(e1, reinterpret_cast<const xmlChar *>("id"));
    // The lookup returns the attribute node itself, so the table entry points into the tree. That
    // is why removing the attribute has to remove the entry too.
    EXPECT_EQ(xmlGetID(doc, reinterpret_cast<const xmlChar *>("a")), id);
    EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);
    EXPECT_EQ(xmlHasProp(e1, reinterpret_cast<const xmlChar *>("ref"))->atype,
              XML_ATTRIBUTE_IDREF);
    EXPECT_EQ(xmlHasProp(e1->next, reinterpret_cast<const xmlChar *>("refs"))->atype,
              XML_ATTRIBUTE_IDREFS);
    EXPECT_NE(xmlGetRefs(doc, reinterpret_cast<const xmlChar *>("a")), nullptr);
    // Removing the ID attribute takes its entry along: nothing dangles.
    xmlRemoveProp(id);
    // The removal has freed the attribute, so id must not be used from here on; the lookup goes by
    // name only.
    EXPECT_EQ(xmlGetID(doc, reinterpret_cast<const xmlChar *>("a")), nullptr);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    xmlRelaxNGFree(schema);
}

// The reference check runs only for schemas that use IDREF or IDREFS of
// this library: IDs alone do not switch it on.
TEST_F(XsdTypes, ReferenceCheckOnlyForSchemasWithReferences) {
    // Same shape as kRequiredIdSchema, with ref typed as NCName instead of IDREF. The text zz is a
    // good NCName and names no ID, so the instance is valid here while the IDREF schema would
    // reject it.
    const std::string idsOnly = elemR(
        "<zeroOrMore><element name='e'><attribute name='id'><data type='ID'/></attribute>"
        "<optional><attribute name='ref'><data type='NCName'/></attribute></optional><empty/>"
        "</element></zeroOrMore>");
    Outcome o = run(idsOnly, "<r><e id='a' ref='zz'/></r>");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.generic, "");
}

// ---- The registry ---------------------------------------------------------

TEST(XsdRegistry, LibraryFunctionsDirectly) {
    // The registry has to be filled before the lookup below can find the library.
    ASSERT_EQ(xmlRelaxNGInitTypes(), 0);
    auto *lib = ostrel2::relaxng::findTypeLibrary(
        reinterpret_cast<const xmlChar *>(ostrel2::relaxng::kXsdDatatypesNs));
    ASSERT_NE(lib, nullptr);
    auto X = [](const char *s) { return reinterpret_cast<const xmlChar *>(s); };
    // Three answers: 1 for a type the library has, 0 for one it lacks, -1 when no name is given.
    EXPECT_EQ(lib->have(nullptr, X("integer")), 1);
    EXPECT_EQ(lib->have(nullptr, X("IDREFS")), 1);
    EXPECT_EQ(lib->have(nullptr, X("integr")), 0);
    EXPECT_EQ(lib->have(nullptr, nullptr), -1);
    // Here 0 means that the type refuses the value, and -1 that the question could not be put:
    // unknown type, no value or no type name. Callers must not read -1 as a match.
    EXPECT_EQ(lib->check(nullptr, X("integer"), X("7"), nullptr, nullptr), 1);
    EXPECT_EQ(lib->check(nullptr, X("integer"), X("x"), nullptr, nullptr), 0);
    EXPECT_EQ(lib->check(nullptr, X("integr"), X("7"), nullptr, nullptr), -1);
    EXPECT_EQ(lib->check(nullptr, X("integer"), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(lib->check(nullptr, nullptr, X("7"), nullptr, nullptr), -1);
    // ENTITY needs a node with a document.
    EXPECT_EQ(lib->check(nullptr, X("ENTITY"), X("e"), nullptr, nullptr), 0);
    // Receives the typed value when the check succeeds. It then belongs to this test, is passed to
    // the calls below and has to be released through freef.
    void *parsed = nullptr;
    EXPECT_EQ(lib->check(nullptr, X("decimal"), X("2.50"), &parsed, nullptr), 1);
    ASSERT_NE(parsed, nullptr);
    // With a parsed value at hand the literal text is not read: "ignored" is no decimal, yet the
    // comparison succeeds. 2.50 equals 2.5 by value, 2.6 gives 0 for different, and x gives -1
    // because it cannot be read.
    EXPECT_EQ(lib->comp(nullptr, X("decimal"), X("ignored"), nullptr, parsed, X("2.5"), nullptr), 1);
    EXPECT_EQ(lib->comp(nullptr, X("decimal"), X("ignored"), nullptr, parsed, X("2.6"), nullptr), 0);
    EXPECT_EQ(lib->comp(nullptr, X("decimal"), X("ignored"), nullptr, parsed, X("x"), nullptr), -1);
    // The facet function answers the other way round from check and comp: 0 means the facet holds.
    // 2.50 is within a maximum of 3 but not of 2. A violated facet, an unknown one and a missing
    // argument all give the same -1.
    EXPECT_EQ(lib->facet(nullptr, X("decimal"), X("maxInclusive"), X("3"), X("2.50"), parsed), 0);
    EXPECT_EQ(lib->facet(nullptr, X("decimal"), X("maxInclusive"), X("2"), X("2.50"), parsed), -1);
    EXPECT_EQ(lib->facet(nullptr, X("decimal"), X("maxSize"), X("3"), X("2.50"), parsed), -1);
    EXPECT_EQ(lib->facet(nullptr, nullptr, X("maxInclusive"), X("3"), X("2.50"), parsed), -1);
    EXPECT_EQ(lib->facet(nullptr, X("decimal"), X("maxInclusive"), X("3"), nullptr, parsed), -1);
    // The parsed value is gone after this, so the comparisons below pass null for it and the
    // library reads the literal text itself.
    lib->freef(nullptr, parsed);
    EXPECT_EQ(lib->comp(nullptr, X("integer"), X("05"), nullptr, nullptr, X("5"), nullptr), 1);
    EXPECT_EQ(lib->comp(nullptr, X("integer"), X("x"), nullptr, nullptr, X("5"), nullptr), -1);
    EXPECT_EQ(lib->comp(nullptr, X("integr"), X("5"), nullptr, nullptr, X("5"), nullptr), -1);
    EXPECT_EQ(lib->comp(nullptr, X("integer"), nullptr, nullptr, nullptr, X("5"), nullptr), -1);
    EXPECT_EQ(lib->comp(nullptr, X("token"), X("a  b"), nullptr, nullptr, X("a b"), nullptr), 1);
    EXPECT_EQ(lib->comp(nullptr, X("token"), X("a"), nullptr, nullptr, X("b"), nullptr), 0);
    // A string gets no typed value, so strings are not compared here.
    EXPECT_EQ(lib->comp(nullptr, X("string"), X("a"), nullptr, nullptr, X("b"), nullptr), -1);
}

// Clean-up empties both the registry and the table of XML Schema types;
// the next parse rebuilds both and validates as before.
TEST(XsdRegistry, CleanupThenParseAndValidateAgain) {
    const std::string schemaText = elemR(
        "<attribute name='n'><data type='integer'><param name='maxInclusive'>5</param></data>"
        "</attribute><empty/>");
    // Round 0 goes from the clean-up straight to the parse, which has to rebuild the registry on
    // its own. Round 1 initialises explicitly first, so the parse then meets a registry that is
    // already filled; it also cleans up after real use.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // No schema is alive at this point, since each round frees its own at the end.
        xmlRelaxNGCleanupTypes();
        EXPECT_EQ(ostrel2::relaxng::findTypeLibrary(
                      reinterpret_cast<const xmlChar *>(ostrel2::relaxng::kXsdDatatypesNs)),
                  nullptr);
        EXPECT_FALSE(ostrel2::schemas::typesInitialised());
        // Initialisation rebuilds both: the registry and the table of types.
        if (round == 1) {
            EXPECT_EQ(xmlRelaxNGInitTypes(), 0);
            EXPECT_TRUE(ostrel2::schemas::typesInitialised());
        }
        xmlRelaxNGPtr schema = rngtest::parseMemory(schemaText);
        ASSERT_NE(schema, nullptr);
        EXPECT_NE(ostrel2::relaxng::findTypeLibrary(
                      reinterpret_cast<const xmlChar *>(ostrel2::relaxng::kXsdDatatypesNs)),
                  nullptr);
        // The two values lie on either side of the inclusive maximum of 5, so the facet has to
        // work after the rebuild, not merely the type lookup.
        for (const auto &[text, verdict] :
             std::vector<std::pair<std::string, int>>{{"<r n='5'/>", 0}, {"<r n='6'/>", 1}}) {
            xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "in.xml",
                                          nullptr, 0);
            ASSERT_NE(doc, nullptr);
            xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
            // A handler that does nothing keeps the expected reports for n='6' out of the test
            // output.
            xmlRelaxNGSetValidStructuredErrors(v, [](void *, xmlError *) {}, nullptr);
            EXPECT_EQ(xmlRelaxNGValidateDoc(v, doc), verdict) << text;
            xmlRelaxNGFreeValidCtxt(v);
            xmlFreeDoc(doc);
        }
        xmlRelaxNGFree(schema);
    }
    // A second registration of this library's namespace is refused.
    testsupport::GenericCapture generic;
    // The library is still registered, as the last round rebuilt it and no clean-up followed. The
    // refusal rests on the namespace being taken. The capture above has to be in place before this
    // call, because the message goes to the generic channel.
    EXPECT_EQ(ostrel2::relaxng::registerTypeLibrary(
                  reinterpret_cast<const xmlChar *>(ostrel2::relaxng::kXsdDatatypesNs), nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(generic.take(), "Relax-NG types library "
                              "'http://www.w3.org/2001/XMLSchema-datatypes' already registered\n");
}

}  // namespace
