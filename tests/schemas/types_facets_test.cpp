// Facet checks of instance values with their codes, and the check of a
// facet's own value when a schema declares it, with its reports.
#include <cstring>
#include <string>

#include <ostrel2/parser.h>

#include "schemas/schemas_internal.h"
#include "support/alloc_sweep.h"
#include "xsd_test_support.h"

namespace {

using namespace xsdtest;

// Checks facets at the two points where they matter: when a schema declares one and its own value
// must be valid, and when an instance value is tested against it. A facet is built by hand, passed
// through xmlSchemaCheckFacet, which computes its bound, regular expression or whitespace mode,
// and only then used to validate values. One fixture does this without a parser context, where
// only a code comes back; a derived one supplies a context and a document node, so that messages
// and error counts can be checked too. Later tests cover whitespace normalization and the simple
// value check, including failed allocations.
struct FacetDeleter {
    void operator()(xmlSchemaFacet *f) const { xmlSchemaFreeFacet(f); }
};
using OwnedFacet = std::unique_ptr<xmlSchemaFacet, FacetDeleter>;

// Releases parser contexts through the library's own function, so that a test which stops early
// does not leak one.
struct CtxtDeleter {
    void operator()(xmlSchemaParserCtxt *c) const { xmlSchemaFreeParserCtxt(c); }
};
using OwnedCtxt = std::unique_ptr<xmlSchemaParserCtxt, CtxtDeleter>;

class XsdFacets : public Xsd {
protected:
    // A facet of the given kind and lexical value, checked against base
    // (without a parser context, as the RELAX NG library does).
    OwnedFacet facet(int kind, const char *lexical, const char *base, int expected = 0) {
        // The check comes before any use because it fills in the computed parts that validation
        // reads; a facet with only kind and value set is not ready.
        xmlSchemaFacetPtr f = xmlSchemaNewFacet();
        f->kind = static_cast<xmlSchemaFacetKind>(kind);
        f->value = X(lexical);
        // A fatal assertion cannot be used in a function that returns a value, so a mismatch is
        // recorded and the facet is still handed to its owner.
        EXPECT_EQ(xmlSchemaCheckFacet(f, type(base), nullptr, nullptr), expected)
            << kind << " " << lexical;
        return OwnedFacet(f);
    }
    // Parses the text into a value and passes both on, because some facets look at the text and
    // others at the value. The value lives only for this call.
    int check(xmlSchemaFacet *f, const char *typeName, const char *lexical) {
        OwnedVal v = value(typeName, lexical);
        return xmlSchemaValidateFacet(type(typeName), f, X(lexical), v.get());
    }
};

// Each bound kind has its own failure code, so a mix-up between inclusive and exclusive shows at
// 10 itself: the inclusive facets accept it, while the exclusive ones return 1835 and 1836.
TEST_F(XsdFacets, BoundsAndDigits) {
    OwnedFacet minInc = facet(XML_SCHEMA_FACET_MININCLUSIVE, "10", "int");
    OwnedFacet minExc = facet(XML_SCHEMA_FACET_MINEXCLUSIVE, "10", "int");
    OwnedFacet maxInc = facet(XML_SCHEMA_FACET_MAXINCLUSIVE, "10", "int");
    OwnedFacet maxExc = facet(XML_SCHEMA_FACET_MAXEXCLUSIVE, "10", "int");
    // Total digits count both sides of the point: 12.3 has three and passes, 1.234 has four and
    // fails with 1837.
    OwnedFacet total = facet(XML_SCHEMA_FACET_TOTALDIGITS, "3", "decimal");
    // Only digits after the point count here, so 12.3 passes with one, 1.23 fails with two, and
    // the integer 123 has none.
    OwnedFacet frac = facet(XML_SCHEMA_FACET_FRACTIONDIGITS, "1", "decimal");
    struct Row {
        xmlSchemaFacet *f;
        const char *type;
        const char *value;
        int expected;
    } rows[] = {
        {minInc.get(), "int", "10", 0},   {minInc.get(), "int", "9", 1833},
        {minExc.get(), "int", "11", 0},   {minExc.get(), "int", "10", 1835},
        {maxInc.get(), "int", "10", 0},   {maxInc.get(), "int", "11", 1834},
        {maxExc.get(), "int", "9", 0},    {maxExc.get(), "int", "10", 1836},
        {minInc.get(), "decimal", "10.5", 0},
        {total.get(), "decimal", "12.3", 0}, {total.get(), "decimal", "1.234", 1837},
        {frac.get(), "decimal", "12.3", 0},  {frac.get(), "decimal", "1.23", 1838},
        {frac.get(), "integer", "123", 0},
        // values that do not compare with the bound fail it, or are errors
        {minInc.get(), "double", "11", -1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(check(r.f, r.type, r.value), r.expected) << r.type << " " << r.value;
    // A digits facet needs a decimal value.
    EXPECT_EQ(check(total.get(), "double", "1"), -1);
    // With neither a type nor a value, nothing tells the kind of the text, and the call returns an
    // error rather than a facet failure.
    EXPECT_EQ(xmlSchemaValidateFacet(nullptr, total.get(), X("1"), nullptr), -1);
}

TEST_F(XsdFacets, IncomparableBoundFails) {
    // The bound has a zone and the values do not. At the same clock time the order is
    // undetermined, which counts as a failed bound; 24 hours later is beyond the 14 hours a zone
    // can shift, so that value passes.
    OwnedFacet minInc = facet(XML_SCHEMA_FACET_MININCLUSIVE, "2000-01-01T12:00:00Z", "dateTime");
    EXPECT_EQ(check(minInc.get(), "dateTime", "2000-01-01T12:00:00"), 1833);
    EXPECT_EQ(check(minInc.get(), "dateTime", "2000-01-02T12:00:00"), 0);
}

// The unit of length depends on the type: characters for strings, after the type's whitespace
// handling, and octets for binary types. "a\xC3\xA9z" is four bytes but three characters, and
// 0fab0c is three octets.
TEST_F(XsdFacets, LengthFamily) {
    OwnedFacet len = facet(XML_SCHEMA_FACET_LENGTH, "3", "string");
    OwnedFacet minLen = facet(XML_SCHEMA_FACET_MINLENGTH, "2", "string");
    OwnedFacet maxLen = facet(XML_SCHEMA_FACET_MAXLENGTH, "2", "string");
    unsigned long n = 0;
    struct Row {
        xmlSchemaFacet *f;
        const char *type;
        const char *value;
        int expected;
        // The measured length is expected on failing rows too, since the caller needs it for its
        // message.
        unsigned long length;
    } rows[] = {
        {len.get(), "string", "a\xC3\xA9z", 0, 3},   {len.get(), "string", " ab", 0, 3},
        {len.get(), "token", " a  b ", 0, 3},         {len.get(), "string", "ab", 1830, 2},
        {minLen.get(), "NCName", "a", 1831, 1},       {maxLen.get(), "anyURI", "abc", 1832, 3},
        {len.get(), "normalizedString", " a  b ", 0, 3},
        {len.get(), "hexBinary", "0fab0c", 0, 3},     {len.get(), "base64Binary", "QUJD", 0, 3},
    };
    for (const Row &r : rows) {
        OwnedVal v = value(r.type, r.value);
        // A value that no row expects, so that a call which leaves the length unwritten is
        // noticed.
        n = 12345;
        EXPECT_EQ(xmlSchemaValidateLengthFacet(type(r.type), r.f, X(r.value), v.get(), &n),
                  r.expected)
            << r.type << " '" << r.value << "'";
        EXPECT_EQ(n, r.length) << r.type << " '" << r.value << "'";
        // The general entry point must give the same verdict as the one that also reports the
        // length.
        EXPECT_EQ(xmlSchemaValidateFacet(type(r.type), r.f, X(r.value), v.get()), r.expected);
    }
    // Under a known mode, string values count as the mode reads them.
    EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(len.get(), XML_SCHEMAS_STRING, X(" a  b "),
                                                nullptr, &n, XML_SCHEMA_WHITESPACE_COLLAPSE),
              0);
    // An absent plain string counts as empty, so it fails the length of 3 with the ordinary code
    // instead of an error.
    EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(len.get(), XML_SCHEMAS_STRING, nullptr, nullptr,
                                                &n, XML_SCHEMA_WHITESPACE_PRESERVE),
              1830);
    EXPECT_EQ(n, 0u);
    // The place for the length is required: without it the call fails even though "abc" has the
    // right length.
    EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(len.get(), XML_SCHEMAS_STRING, X("abc"), nullptr,
                                                nullptr, XML_SCHEMA_WHITESPACE_PRESERVE),
              -1);
    // The length of a QName is never checked.
    OwnedFacet zero = facet(XML_SCHEMA_FACET_LENGTH, "0", "QName");
    // The name is not empty, so a length of 0 would reject it if the check took place.
    OwnedVal q = value("QName", "p:local");
    EXPECT_EQ(xmlSchemaValidateFacet(type("QName"), zero.get(), X("p:local"), q.get()), 0);
    EXPECT_EQ(xmlSchemaValidateLengthFacet(type("QName"), zero.get(), X("p:local"), q.get(), &n), 0);
}

// A length cannot be counted in broken UTF-8, and the answer must be -1 rather than a facet code.
// The limit of 100 is far above these short strings, so a wrong count would pass and be noticed.
TEST_F(XsdFacets, MalformedUtf8MakesTheLengthAnInternalError) {
    OwnedFacet len = facet(XML_SCHEMA_FACET_MAXLENGTH, "100", "string");
    unsigned long n = 7;
    // Two sequences cut off at the end, a lead byte that UTF-8 does not permit, and a lead byte
    // followed by a space, where whitespace handling and decoding meet.
    const char *bad[] = {"ab\xC3", "\xE2\x82", "a\xF8\x80\x80\x80", " a \xC3 b "};
    for (const char *v : bad) {
        // The three kinds treat whitespace differently, so each malformed string is tried with
        // every one of them.
        for (int t : {XML_SCHEMAS_STRING, XML_SCHEMAS_NORMSTRING, XML_SCHEMAS_TOKEN}) {
            EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(len.get(), static_cast<xmlSchemaValueKind>(t),
                                                        X(v), nullptr, &n,
                                                        XML_SCHEMA_WHITESPACE_UNKNOWN),
                      -1)
                << t;
        }
    }
    // The length was never written on the error path, so a caller's variable keeps its old
    // content.
    EXPECT_EQ(n, 7u);
    // An absent normalizedString has no length either.
    EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(len.get(), XML_SCHEMAS_NORMSTRING, nullptr,
                                                nullptr, &n, XML_SCHEMA_WHITESPACE_UNKNOWN),
              -1);
}

// For a list the length is the number of items, which the caller passes in; "a b c" is given as 3.
// The failure codes are the same as for strings.
TEST_F(XsdFacets, ListLengths) {
    OwnedFacet minLen = facet(XML_SCHEMA_FACET_MINLENGTH, "2", "string");
    OwnedFacet len = facet(XML_SCHEMA_FACET_LENGTH, "2", "string");
    OwnedFacet maxLen = facet(XML_SCHEMA_FACET_MAXLENGTH, "2", "string");
    unsigned long expected = 0;
    EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(minLen.get(), X("a"), 1, &expected), 1831);
    // What comes back is the length the facet demands, not the one found: 2 here, although the
    // list has 1 item. The string checks above return the measured length instead.
    EXPECT_EQ(expected, 2u);
    EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(len.get(), X("a b c"), 3, &expected), 1830);
    // The output is optional in this call, unlike in the length check for strings.
    EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(maxLen.get(), X("a b c"), 3, nullptr), 1832);
    EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(maxLen.get(), X("a b"), 2, nullptr), 0);
    OwnedFacet pattern = facet(XML_SCHEMA_FACET_PATTERN, "a", "string");
    // Facets other than the length family do not apply to an item count, so this is an error and
    // not a pass.
    EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(pattern.get(), X("a"), 1, nullptr), -1);
    EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(nullptr, X("a"), 1, nullptr), -1);
    EXPECT_EQ(xmlSchemaGetFacetValueAsULong(len.get()), 2u);
    // A missing facet reads as 0, which cannot be told from a facet whose value is 0; callers must
    // check the pointer themselves.
    EXPECT_EQ(xmlSchemaGetFacetValueAsULong(nullptr), 0u);
}

TEST_F(XsdFacets, PatternEnumerationWhitespace) {
    OwnedFacet pattern = facet(XML_SCHEMA_FACET_PATTERN, "[a-z]+[0-9]", "string");
    EXPECT_EQ(check(pattern.get(), "token", "  abc1 "), 0);  // on the collapsed value
    EXPECT_EQ(check(pattern.get(), "token", "abc"), 1839);
    // A pattern works on text, so the absent value does no harm, whereas the absent text on the
    // next line leaves nothing to match.
    EXPECT_EQ(xmlSchemaValidateFacet(type("string"), pattern.get(), X("x1"), nullptr), 0);
    EXPECT_EQ(xmlSchemaValidateFacet(type("string"), pattern.get(), nullptr, nullptr), -1);

    OwnedFacet e = facet(XML_SCHEMA_FACET_ENUMERATION, "1.0", "decimal");
    // With modes unknown the lexical forms decide; with modes the values.
    EXPECT_EQ(check(e.get(), "decimal", "1.0"), 0);
    EXPECT_EQ(check(e.get(), "decimal", "1"), 1840);
    OwnedVal one = value("decimal", "1");
    // The same "1" that just failed as text now passes, since 1 and 1.0 are equal decimals.
    EXPECT_EQ(xmlSchemaValidateFacetWhtsp(e.get(), XML_SCHEMA_WHITESPACE_COLLAPSE,
                                          XML_SCHEMAS_DECIMAL, X("1"), one.get(),
                                          XML_SCHEMA_WHITESPACE_COLLAPSE),
              0);
    OwnedVal two = value("decimal", "2");
    // A different number still fails, so the pass above came from comparing and not from skipping
    // the check.
    EXPECT_EQ(xmlSchemaValidateFacetWhtsp(e.get(), XML_SCHEMA_WHITESPACE_COLLAPSE,
                                          XML_SCHEMAS_DECIMAL, X("2"), two.get(),
                                          XML_SCHEMA_WHITESPACE_COLLAPSE),
              1840);
    OwnedFacet ws = facet(XML_SCHEMA_FACET_WHITESPACE, "collapse", "string");
    EXPECT_EQ(ws->whitespace, XML_SCHEMA_WHITESPACE_COLLAPSE);
    // A whiteSpace facet tells how to read a value and does not restrict it, so validation accepts
    // the text.
    EXPECT_EQ(check(ws.get(), "string", "anything"), 0);
}

TEST_F(XsdFacets, SchemaTimeChecksStoreWhatTheyCompute) {
    // The spaces around 10 are no error: the bound is read under the base type's whitespace rule,
    // and the result takes the kind of the base type.
    OwnedFacet minInc = facet(XML_SCHEMA_FACET_MININCLUSIVE, " 10 ", "int");
    ASSERT_NE(minInc->computedValue, nullptr);
    EXPECT_EQ(minInc->computedValue->kind, XML_SCHEMAS_INT);
    // Length facets hold a non-negative integer and totalDigits a positive one, whatever the base
    // type is. That is why 0 is refused for totalDigits but allowed for a length.
    OwnedFacet len = facet(XML_SCHEMA_FACET_LENGTH, "5", "string");
    ASSERT_NE(len->computedValue, nullptr);
    EXPECT_EQ(len->computedValue->kind, XML_SCHEMAS_NNINTEGER);
    OwnedFacet total = facet(XML_SCHEMA_FACET_TOTALDIGITS, "4", "decimal");
    EXPECT_EQ(total->computedValue->kind, XML_SCHEMAS_PINTEGER);
    OwnedFacet p = facet(XML_SCHEMA_FACET_PATTERN, "a|b", "string");
    EXPECT_NE(p->regexp, nullptr);
    // Checking a facet again replaces what it held.
    EXPECT_EQ(xmlSchemaCheckFacet(minInc.get(), type("int"), nullptr, nullptr), 0);
    EXPECT_EQ(xmlSchemaCheckFacet(p.get(), type("string"), nullptr, nullptr), 0);
    EXPECT_EQ(xmlSchemaCheckFacet(len.get(), type("string"), nullptr, nullptr), 0);
    EXPECT_EQ(xmlSchemaCheckFacet(nullptr, type("string"), nullptr, nullptr), -1);
    // The base type is required even for a length facet, whose value is not read in that type.
    EXPECT_EQ(xmlSchemaCheckFacet(len.get(), nullptr, nullptr, nullptr), -1);
    // Other kinds have nothing to check.
    OwnedFacet other = facet(0, "x", "string");
}

// Each returned facet is a temporary, freed at the end of its statement; the helper itself
// compares the code with the last argument.
TEST_F(XsdFacets, InvalidFacetValuesWithoutContextOnlyReturnTheCode) {
    testsupport::ErrorCapture errors;
    facet(XML_SCHEMA_FACET_TOTALDIGITS, "0", "decimal", 1717);
    facet(XML_SCHEMA_FACET_LENGTH, "-1", "string", 1717);
    facet(XML_SCHEMA_FACET_PATTERN, "[a-", "string", 1756);
    // Mode names are case-sensitive, so the capital letter alone makes this invalid.
    facet(XML_SCHEMA_FACET_WHITESPACE, "Collapse", "string", 1717);
    // Without a context there is nowhere to report to, so the codes must come back without a
    // message.
    EXPECT_FALSE(errors.has(XML_FROM_SCHEMASP, 1717));
    EXPECT_FALSE(errors.has(XML_FROM_SCHEMASP, 1756));
}

// Adds what reporting needs: a parser context that counts errors, and a node from a parsed
// document that names the element in messages.
class XsdCheckFacetReports : public XsdFacets {
protected:
    void SetUp() override {
        XsdFacets::SetUp();
        ctxt.reset(ostrel2::schemas::newTemporaryParserCtxt());
        ASSERT_NE(ctxt, nullptr);
        EXPECT_EQ(ctxt->contextKind, 1);
        EXPECT_EQ(S(ctxt->location), "*");
        // The facet element of a schema document, for the reports' node.
        const char *xml = "<!DOCTYPE xs:schema [<!NOTATION gif SYSTEM 'image/gif'>"
                          "<!ENTITY pic SYSTEM 'p.gif' NDATA gif>]>"
                          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                          "<xs:maxInclusive value='x'/></xs:schema>";
        // The internal subset declares an unparsed entity named pic, which the ENTITY tests need
        // in order to have a valid name to refer to.
        doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), "s.xsd", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        // The markup has no whitespace between the two start tags, so the first child is the
        // maxInclusive element and not a text node.
        node = xmlDocGetRootElement(doc)->children;
    }
    void TearDown() override {
        // The facet points into the document, so it goes before the document is freed.
        current.reset();
        ctxt.reset();
        xmlFreeDoc(doc);
        XsdFacets::TearDown();
    }
    int checkWithContext(int kind, const char *lexical, const char *base) {
        // Frees the facet of the previous call. The new one stays in the fixture so that a test
        // can look at it after the check.
        current.reset(xmlSchemaNewFacet());
        current->kind = static_cast<xmlSchemaFacetKind>(kind);
        current->value = X(lexical);
        current->node = node;
        return xmlSchemaCheckFacet(current.get(), type(base), ctxt.get(), nullptr);
    }
    OwnedCtxt ctxt;
    OwnedFacet current;
    // Null until parsing succeeds, because TearDown also runs when SetUp stops early, and
    // xmlFreeDoc accepts null.
    xmlDocPtr doc = nullptr;
    xmlNodePtr node = nullptr;
};

// Each row checks the returned code, the exact text, the level and the effect on the context,
// since callers may rely on any of them.
TEST_F(XsdCheckFacetReports, MessagesAndCodes) {
    struct Row {
        int kind;
        const char *value;
        const char *base;
        int expected;
        int reportCode;
        const char *message;
    } rows[] = {
        {XML_SCHEMA_FACET_MAXINCLUSIVE, "abc", "int", 1717, 1717,
         "facet 'maxInclusive': The value 'abc' of the facet does not validate against the "
         "base type '{http://www.w3.org/2001/XMLSchema}int'.\n"},
        {XML_SCHEMA_FACET_TOTALDIGITS, "0", "decimal", 1717, 1717,
         "facet 'totalDigits': The value '0' of the facet 'totalDigits' is not a valid "
         "'positiveInteger'.\n"},
        {XML_SCHEMA_FACET_MINLENGTH, "x", "string", 1717, 1717,
         "facet 'minLength': The value 'x' of the facet 'minLength' is not a valid "
         "'nonNegativeInteger'.\n"},
        {XML_SCHEMA_FACET_PATTERN, "(a", "string", 1756, 1756,
         "facet 'pattern': The value '(a' of the facet 'pattern' is not a valid regular "
         "expression.\n"},
        {XML_SCHEMA_FACET_WHITESPACE, "Collapse", "string", 1717, 1717,
         "facet 'whiteSpace': The value 'Collapse' of the facet 'whitespace' is not valid.\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        // A new capture per row keeps a report from an earlier row from satisfying the search;
        // four of the rows share code 1717.
        testsupport::ErrorCapture errors;
        // The context is shared by the rows and its count keeps growing, so only the change can be
        // tested.
        int before = ctxt->errorCount;
        EXPECT_EQ(checkWithContext(r.kind, r.value, r.base), r.expected);
        const testsupport::Report *rep = errors.find(XML_FROM_SCHEMASP, r.reportCode);
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->message, r.message);
        EXPECT_EQ(rep->level, XML_ERR_ERROR);
        // Not a fixed step of one, because an invalid bound reports its value with 1824 in
        // addition to the facet's own 1717.
        EXPECT_GT(ctxt->errorCount, before);
        EXPECT_EQ(ctxt->lastError, r.reportCode);
    }
}

TEST_F(XsdCheckFacetReports, InvalidBoundReportsTheValueAgainstTheBaseType) {
    testsupport::ErrorCapture errors;
    // The function returns 1717 while the report looked up here carries 1824. The message names
    // maxInclusive although the facet is a minInclusive, as the element comes from the fixture's
    // node.
    EXPECT_EQ(checkWithContext(XML_SCHEMA_FACET_MININCLUSIVE, "1x", "int"), 1717);
    const testsupport::Report *rep = errors.find(XML_FROM_SCHEMASP, 1824);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "Element '{http://www.w3.org/2001/XMLSchema}maxInclusive': '1x' is "
                            "not a valid value of the atomic type 'xs:int'.\n");
}

TEST_F(XsdCheckFacetReports, ValueNotComputedIsReportedButValid) {
    testsupport::ErrorCapture errors;
    testsupport::GenericCapture generic;
    // An entity name computes no value: the check is valid but says so.
    EXPECT_EQ(checkWithContext(XML_SCHEMA_FACET_ENUMERATION, "pic", "ENTITY"), 0);
    // The missing value must stay null, since later validation relies on that to tell that there
    // is no bound.
    EXPECT_EQ(current->computedValue, nullptr);
    const testsupport::Report *rep = errors.find(XML_FROM_SCHEMASP, 3069);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "Internal error: xmlSchemaCheckFacet, value was not computed.\n");
    EXPECT_NE(generic.text.find("Unimplemented block at xmlschemas:"), std::string::npos);
}

TEST_F(XsdCheckFacetReports, UncomputedFacetValueOnTheRelaxNgPath) {
    testsupport::GenericCapture generic;
    // Builds a facet with a node but no context. The node is needed because whether pic is a valid
    // ENTITY depends on the declarations in its document.
    auto withoutContext = [&](int kind) {
        xmlSchemaFacetPtr f = xmlSchemaNewFacet();
        f->kind = static_cast<xmlSchemaFacetKind>(kind);
        f->value = X("pic");
        f->node = node;
        EXPECT_EQ(xmlSchemaCheckFacet(f, type("ENTITY"), nullptr, nullptr), 0);
        return OwnedFacet(f);
    };
    OwnedFacet e = withoutContext(XML_SCHEMA_FACET_ENUMERATION);
    OwnedFacet bound = withoutContext(XML_SCHEMA_FACET_MAXINCLUSIVE);
    EXPECT_EQ(e->computedValue, nullptr);
    // The enumeration compares lexical forms; a bound needs the value it
    // never got.
    EXPECT_EQ(xmlSchemaValidateFacet(type("ENTITY"), e.get(), X("pic"), nullptr), 0);
    EXPECT_EQ(xmlSchemaValidateFacet(type("ENTITY"), e.get(), X("other"), nullptr), 1840);
    // Even the text that the facet itself holds gives -1, not 1834: the failure is a bound that
    // cannot be compared, not a value out of range.
    EXPECT_EQ(xmlSchemaValidateFacet(type("ENTITY"), bound.get(), X("pic"), nullptr), -1);
}

// The codes rise with the strength of the rule: 1 keeps text as it is, 2 turns tabs into spaces, 3
// also trims and collapses, and -1 means there is no type.
TEST_F(XsdFacets, WhitespaceOfTypes) {
    using ostrel2::schemas::normalizeForType;
    using ostrel2::schemas::typeWhitespace;
    EXPECT_EQ(typeWhitespace(type("string")), 1);
    EXPECT_EQ(typeWhitespace(type("anySimpleType")), 1);
    EXPECT_EQ(typeWhitespace(type("normalizedString")), 2);
    EXPECT_EQ(typeWhitespace(type("int")), 3);
    EXPECT_EQ(typeWhitespace(nullptr), -1);
    // Null stands for no change needed, so callers must go on with the original text and not take
    // it as empty.
    EXPECT_EQ(normalizeForType(type("string"), X(" a ")), nullptr);
    // Here a new string is returned, which the caller frees. " a\t" keeps its outer spaces as " a
    // ", while token trims it to "a".
    xmlChar *n = normalizeForType(type("normalizedString"), X(" a\t"));
    EXPECT_EQ(S(n), " a ");
    xmlFree(n);
    n = normalizeForType(type("token"), X(" a\t"));
    EXPECT_EQ(S(n), "a");
    xmlFree(n);
}

// Follows one function through an atomic type, two list types and a type that needs declarations,
// with a null node throughout.
TEST_F(XsdFacets, SimpleValueCheckInAParserContext) {
    OwnedCtxt ctxt(ostrel2::schemas::newTemporaryParserCtxt());
    testsupport::ErrorCapture errors;
    xmlSchemaValPtr v = nullptr;
    using ostrel2::schemas::checkSimpleValue;
    EXPECT_EQ(checkSimpleValue(ctxt.get(), nullptr, type("int"), X(" 5 "), &v, 1, 1, 0), 0);
    ASSERT_NE(v, nullptr);
    xmlSchemaFreeValue(v);
    // Cleared so that the assertion after the next call cannot pass on the old, freed pointer.
    v = nullptr;
    EXPECT_EQ(checkSimpleValue(ctxt.get(), nullptr, type("IDREFS"), X(" a  b "), &v, 1, 1, 0), 0);
    ASSERT_NE(v, nullptr);
    // A list yields a chain of item values with the item kind, IDREF, and no value for the list
    // itself. " a  b " gives a followed by b.
    EXPECT_EQ(v->kind, XML_SCHEMAS_IDREF);
    ASSERT_NE(v->next, nullptr);
    EXPECT_EQ(S(v->next->value.str), "b");
    xmlSchemaFreeValue(v);
    // One bad item fails the whole list, with the list code 1825 instead of the atomic 1824. The
    // result is not wanted, so null is passed for it.
    EXPECT_EQ(checkSimpleValue(ctxt.get(), nullptr, type("NMTOKENS"), X("a ?"), nullptr, 1, 1, 0),
              1825);
    const testsupport::Report *rep = errors.find(XML_FROM_SCHEMASP, 1825);
    ASSERT_NE(rep, nullptr);
    // No element is named at the start of the message, since the call had no node.
    EXPECT_EQ(rep->message, "'a ?' is not a valid value of the list type 'xs:NMTOKENS'.\n");
    // NOTATION needs a schema that declares it.
    EXPECT_EQ(checkSimpleValue(ctxt.get(), nullptr, type("NOTATION"), X("gif"), nullptr, 0, 1, 0),
              1824);
}

TEST_F(XsdFacets, SimpleValueCheckUnderAllocationFailures) {
    OwnedCtxt ctxt(ostrel2::schemas::newTemporaryParserCtxt());
    ASSERT_NE(ctxt, nullptr);
    // One string covers three paths: token collapses it to "1 2", NMTOKENS splits it into two
    // items, and decimal refuses the inner space.
    for (const char *t : {"token", "NMTOKENS", "decimal"}) {
        SCOPED_TRACE(t);
        bool done = testsupport::sweepAllocationFailures(
            100,
            [&] {
                // Starts as null so that the release below has a defined pointer even when the
                // call fails before storing anything.
                xmlSchemaValPtr v = nullptr;
                int ret = ostrel2::schemas::checkSimpleValue(ctxt.get(), nullptr, type(t),
                                                             X(" 1  2 "), &v, 0, 1, 0);
                // token and NMTOKENS accept the value, decimal does not.
                int expected = std::strcmp(t, "decimal") == 0 ? 1824 : 0;
                // A failed allocation may surface as -1 or leave the normal verdict, but it must
                // not turn a valid value into an invalid one or the reverse.
                EXPECT_TRUE(ret == expected || ret == -1) << ret;
                xmlSchemaFreeValue(v);
            },
            [](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
                // Nothing may stay allocated after a run, wherever the failure struck.
                EXPECT_EQ(run.live, 0);
            });
        // The sweep must also run to its end; correct results in the runs made so far are not
        // enough.
        EXPECT_TRUE(done);
    }
}

}  // namespace
