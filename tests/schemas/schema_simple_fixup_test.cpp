// Simple type fixup at the end of a schema parse: varieties, union
// flattening, the restriction rules, facet values and facet derivation,
// inheritance, the whitespace and facet flags, the derivation test, and
// values checked against the fixed-up types (defaults of attributes).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_test_support.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using xsdtest::schemaReports;
using xsdtest::OwnedSchema;

// The namespace both finds built-in types in builtIn and spells the expected reports that write a
// built-in as '{namespace}int'. The wrapper in xsd writes the same URI out literally, so the two
// must stay equal.
const std::string kXsd = "http://www.w3.org/2001/XMLSchema";

// The target namespace is also bound to the prefix t, so a body refers to its own types as 't:a'
// and the reports name them '{urn:t}a'. The body is pasted in unescaped and has to be well-formed
// markup using just the prefixes xs and t.
std::string xsd(const std::string &body) {
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
           "xmlns:t='urn:t'>" +
           body + "</xs:schema>";
}

// Nothing is escaped, and inner has to supply the one restriction, list or union that the simple
// type holds. Types can be concatenated in any order, since global names may be used before they
// are declared.
std::string st(const std::string &name, const std::string &inner) {
    return "<xs:simpleType name='" + name + "'>" + inner + "</xs:simpleType>";
}

// A base attribute is always written, so a restriction of an anonymous inner type cannot be built
// with this; the cases that need one spell the markup out. Without facets the result is a plain
// derivation step, which the tests use to see what is inherited.
std::string restr(const std::string &base, const std::string &facets = "") {
    return "<xs:restriction base='" + base + "'>" + facets + "</xs:restriction>";
}

// The parse method is public because expectReports, a free function, calls it through a pointer to
// the running test.
class SimpleFixup : public xsdtest::Xsd {
public:
    // Returns an empty owner when the schema is refused, which callers test as a boolean or
    // against nullptr. The text may be a temporary, as in parse(xsd(...)): it lives to the end of
    // the caller's full expression, and parsing is finished by then.
    OwnedSchema parse(const std::string &text) {
        xmlSchemaParserCtxtPtr ctxt =
            xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so
        // compiles only in a void function.
        EXPECT_NE(ctxt, nullptr);
        xmlSchemaPtr schema = xmlSchemaParse(ctxt);
        // The context goes before the schema is used, so nothing the tests read afterwards may
        // depend on it. ValidlyDerived makes a context of its own for that reason.
        xmlSchemaFreeParserCtxt(ctxt);
        return OwnedSchema(schema);
    }
};

// Looks in the schema's own type table by local name alone; built-in types come from builtIn
// instead. The pointer is borrowed from the schema and must not outlive its OwnedSchema. Several
// callers dereference the result at once, so the name has to be one the parsed body declares.
xmlSchemaTypePtr typeOf(xmlSchemaPtr s, const char *name) {
    return static_cast<xmlSchemaTypePtr>(xmlHashLookup(s->typeTable, X(name)));
}

// The result does not belong to the schema under test and is not freed here. It can be compared by
// address with what a fixed-up type points to, as the list check in WhitespaceAndFacetFlags does.
xmlSchemaTypePtr builtIn(const char *name) {
    return xmlSchemaGetPredefinedType(X(name), X(kXsd.c_str()));
}

// An empty reports list means the schema must be accepted; anything else means it must be refused
// with exactly those reports in that order. Each string is two numbers and the message, separated
// by bars, with the message's trailing newline kept.
struct ReportCase {
    const char *label;
    std::string body;
    std::vector<std::string> reports;
};

void expectReports(SimpleFixup *t, const ReportCase &c) {
    // The cases of a table all fail on the same source lines, so the label is what tells a reader
    // which one it was.
    SCOPED_TRACE(c.label);
    // The capture has to exist before the parse starts, or the reports made during it would not be
    // collected.
    ErrorCapture cap;
    OwnedSchema s = t->parse(xsd(c.body));
    // Refusal and reports are tied together: a schema that is returned although something was
    // reported fails here, and so does one refused in silence.
    EXPECT_EQ(s == nullptr, !c.reports.empty());
    EXPECT_EQ(schemaReports(cap), c.reports);
}

// Cases complete this with the facet's name, its closing quote and the message. A pattern that
// does not compile is reported under another number, so that case writes its string in full.
const std::string kFacetPrefix = "1717|2|facet '";

// A circle of restrictions is reported once, at the type written first, while a circle of unions
// is reported for both unions in it. The circular cases also show that fixup comes to an end on
// such input.
TEST_F(SimpleFixup, DerivationRulesAndCircles) {
    // The facet cases mix allowed and refused facets on purpose. The list restriction has a
    // pattern, maxInclusive and minInclusive, and just the last two are reported, one report each
    // in document order; the union restriction keeps its enumeration and is reported for length
    // alone.
    const ReportCase cases[] = {
        {"types deriving from each other", st("a", restr("t:b")) + st("b", restr("t:a")),
         {"3009|2|simple type '{urn:t}a': The definition is circular.\n"}},
        {"unions among their own members",
         st("u", "<xs:union memberTypes='t:v xs:int'/>") + st("v", "<xs:union memberTypes='t:u'/>"),
         {"3003|2|union type '{urn:t}u': The union type definition is circular.\n",
          "3003|2|union type '{urn:t}v': The union type definition is circular.\n"}},
        {"length on a decimal", st("d", restr("xs:decimal", "<xs:length value='3'/>")),
         {"3013|2|atomic type '{urn:t}d': The facet 'length' is not allowed on types derived "
          "from the type atomic type 'xs:decimal'.\n"}},
        {"a base final for restriction",
         "<xs:simpleType name='b' final='restriction'>" + restr("xs:int") + "</xs:simpleType>" +
             st("d", restr("t:b")),
         {"3010|2|atomic type '{urn:t}d': The 'final' of its base type '{urn:t}b' must not "
          "contain 'restriction'.\n"}},
        {"a list of lists",
         st("l", "<xs:list itemType='xs:int'/>") + st("ll", "<xs:list itemType='t:l'/>"),
         {"3015|2|list type '{urn:t}ll': The item type '{urn:t}l' does not have a variety of "
          "atomic or union.\n"}},
        {"a list of a union with a list member",
         st("u", "<xs:union memberTypes='xs:int xs:NMTOKENS'/>") +
             st("l", "<xs:list itemType='t:u'/>"),
         {"3015|2|list type '{urn:t}l': The item type is a union type, but the member type '{" +
          kXsd + "}NMTOKENS' of this item type is not atomic.\n"}},
        {"facets a list restriction does not have",
         st("l", "<xs:list itemType='xs:int'/>") +
             st("m", restr("t:l", "<xs:pattern value='x'/><xs:maxInclusive value='3'/>"
                                  "<xs:minInclusive value='3'/>")),
         {"3021|2|list type '{urn:t}m': The facet 'maxInclusive' is not allowed.\n",
          "3021|2|list type '{urn:t}m': The facet 'minInclusive' is not allowed.\n"}},
        {"facets a union restriction does not have",
         st("u", "<xs:union memberTypes='xs:int'/>") +
             st("v", restr("t:u", "<xs:enumeration value='1'/><xs:length value='2'/>")),
         {"3029|2|union type '{urn:t}v': The facet 'length' is not allowed.\n"}},
    };
    for (const ReportCase &c : cases) expectReports(this, c);
}

// Covers three kinds of check: a facet's own value, facets against others of the same type, and
// facets against the base type's. One facet can break more than one rule, so some cases expect two
// reports, and their order is part of the expectation.
TEST_F(SimpleFixup, FacetValuesAndDerivation) {
    // Fixed facets are compared by value and not by spelling: '09' over a fixed '9' is accepted.
    // With a fixed maxInclusive of 9, the value 8 is within the base's range and breaks just the
    // fixed rule. A length of 3 over a fixed 4 breaks both the equality rule and the fixed rule,
    // and so gives two reports.
    const ReportCase cases[] = {
        {"length against the base's length",
         st("b", restr("xs:string", "<xs:length value='4'/>")) +
             st("d", restr("t:b", "<xs:length value='3'/>")),
         {kFacetPrefix + "length': 'length' has to be equal to 'length' of the base type.\n"}},
        {"a fixed base facet",
         st("b", restr("xs:string", "<xs:length value='4' fixed='true'/>")) +
             st("d", restr("t:b", "<xs:length value='3'/>")),
         {kFacetPrefix + "length': 'length' has to be equal to 'length' of the base type.\n",
          kFacetPrefix + "length': The base type's facet is 'fixed', thus the value must not "
                         "differ.\n"}},
        {"a fixed base facet over a value in range",
         st("b", restr("xs:int", "<xs:maxInclusive value='9' fixed='true'/>")) +
             st("d", restr("t:b", "<xs:maxInclusive value='8'/>")),
         {kFacetPrefix + "maxInclusive': The base type's facet is 'fixed', thus the value must "
                         "not differ.\n"}},
        {"the same fixed value", st("b", restr("xs:int", "<xs:maxInclusive value='9' fixed='1'/>")) +
                                     st("d", restr("t:b", "<xs:maxInclusive value='09'/>")),
         {}},
        {"minInclusive against maxExclusive",
         st("d", restr("xs:int", "<xs:minInclusive value='5'/><xs:maxExclusive value='5'/>")),
         {kFacetPrefix + "minInclusive': 'minInclusive' has to be less than 'maxExclusive'.\n"}},
        {"maxInclusive beside maxExclusive",
         st("d", restr("xs:int", "<xs:maxInclusive value='5'/><xs:maxExclusive value='6'/>")),
         {kFacetPrefix + "maxInclusive': It is an error for both 'maxInclusive' and "
                         "'maxExclusive' to be specified on the same type definition.\n"}},
        {"a maximum above the base's",
         st("b", restr("xs:int", "<xs:maxInclusive value='5'/>")) +
             st("d", restr("t:b", "<xs:maxInclusive value='6'/>")),
         // The value is checked against the base, facets included, first.
         {"1834|2|Element '{" + kXsd + "}maxInclusive': [facet 'maxInclusive'] The value '6' "
                                       "is greater than the maximum value allowed ('5').\n",
          kFacetPrefix + "maxInclusive': The value '6' of the facet does not validate against "
                         "the base type '{urn:t}b'.\n"}},
        {"fractionDigits over totalDigits",
         st("d", restr("xs:decimal", "<xs:totalDigits value='2'/><xs:fractionDigits value='3'/>")),
         {kFacetPrefix + "fractionDigits': 'fractionDigits' has to be less than or equal to "
                         "'totalDigits'.\n"}},
        {"length beside minLength",
         st("d", restr("xs:string", "<xs:length value='5'/><xs:minLength value='6'/>")),
         {kFacetPrefix + "length': It is an error for both 'length' and either of 'minLength' "
                         "or 'maxLength' to be specified on the same type definition.\n",
          kFacetPrefix + "length': 'length' has to be greater than or equal to 'minLength'.\n"}},
        {"minLength above maxLength is not compared",
         st("d", restr("xs:string", "<xs:minLength value='5'/><xs:maxLength value='3'/>")), {}},
        {"a facet value that does not validate",
         st("d", restr("xs:int", "<xs:maxInclusive value='x'/>")),
         {"1824|2|Element '{" + kXsd + "}maxInclusive': 'x' is not a valid value of the atomic "
                                       "type 'xs:int'.\n",
          kFacetPrefix + "maxInclusive': The value 'x' of the facet does not validate against "
                         "the base type '{" + kXsd + "}int'.\n"}},
        {"totalDigits 0", st("d", restr("xs:decimal", "<xs:totalDigits value='0'/>")),
         {kFacetPrefix + "totalDigits': The value '0' of the facet 'totalDigits' is not a valid "
                         "'positiveInteger'.\n"}},
        {"a pattern that does not compile", st("d", restr("xs:string", "<xs:pattern value='[a'/>")),
         {"1756|2|facet 'pattern': The value '[a' of the facet 'pattern' is not a valid regular "
          "expression.\n"}},
        {"whiteSpace weaker than the base's",
         st("b", restr("xs:string", "<xs:whiteSpace value='collapse'/>")) +
             st("d", restr("t:b", "<xs:whiteSpace value='preserve'/>")),
         {kFacetPrefix + "whiteSpace': The 'whitespace' value has to be equal to or stronger "
                         "than the 'whitespace' value of the base type.\n"}},
    };
    for (const ReportCase &c : cases) expectReports(this, c);
}

// Members named in the memberTypes attribute come before the anonymous ones written as children,
// and a member that is itself a union is replaced in place by its own members. So boolean, inner
// and the anonymous union become boolean, then int and date, then token and duration.
TEST_F(SimpleFixup, UnionsOfUnionsEndFlattenedInOrder) {
    OwnedSchema s = parse(xsd(
        st("inner", "<xs:union memberTypes='xs:int xs:date'/>") +
        st("u", "<xs:union memberTypes='xs:boolean t:inner'><xs:simpleType>"
                "<xs:union memberTypes='xs:token xs:duration'/></xs:simpleType></xs:union>")));
    // Fatal, because the lines below dereference types of this schema.
    ASSERT_TRUE(s);
    std::vector<std::string> names;
    for (xmlSchemaTypeLinkPtr l = typeOf(s.get(), "u")->memberTypes; l != nullptr; l = l->next)
        names.push_back(S(l->type->name));
    EXPECT_EQ(names, (std::vector<std::string>{"boolean", "int", "date", "token", "duration"}));
    // The inner union keeps its own two.
    xmlSchemaTypeLinkPtr inner = typeOf(s.get(), "inner")->memberTypes;
    // These two checks guard the dereferences that follow them.
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->next, nullptr);
    // In the flattened list of u, date is followed by token. If flattening had spliced inner's own
    // links into that list instead of making new ones, this pointer would lead on to token.
    EXPECT_EQ(inner->next->next, nullptr);
}

// Each type isolates one source of flags: a single facet, a built-in base, a variety, or
// inheritance from another type of the schema.
TEST_F(SimpleFixup, WhitespaceAndFacetFlags) {
    OwnedSchema s = parse(xsd(
        st("enumString", restr("xs:string", "<xs:enumeration value='a'/>")) +
        st("maxString", restr("xs:string", "<xs:maxLength value='3'/>")) +
        st("maxDecimal", restr("xs:decimal", "<xs:maxInclusive value='3'/>")) +
        st("patternString", restr("xs:string", "<xs:pattern value='a+'/>")) +
        st("token", restr("xs:token")) + st("plain", restr("xs:string")) +
        st("norm", restr("xs:normalizedString")) +
        st("replacing", restr("xs:string", "<xs:whiteSpace value='replace'/>")) +
        st("fromReplacing", restr("t:replacing", "<xs:minLength value='1'/>")) +
        st("list", "<xs:list itemType='xs:int'/>") +
        st("union", "<xs:union memberTypes='xs:int xs:date'/>") +
        st("fromEnum", restr("t:enumString"))));
    ASSERT_TRUE(s);
    // The short names keep the table below readable; together these six flags are what it checks.
    constexpr int kNeedsValue = XML_SCHEMAS_TYPE_FACETSNEEDVALUE;
    constexpr int kNorm = XML_SCHEMAS_TYPE_NORMVALUENEEDED;
    constexpr int kFacets = XML_SCHEMAS_TYPE_HAS_FACETS;
    constexpr int kPreserve = XML_SCHEMAS_TYPE_WHITESPACE_PRESERVE;
    constexpr int kReplace = XML_SCHEMAS_TYPE_WHITESPACE_REPLACE;
    constexpr int kCollapse = XML_SCHEMAS_TYPE_WHITESPACE_COLLAPSE;
    // Bits outside the mask, such as the variety and fixup flags, are cut away before the
    // comparison. Within it the match is exact, so a flag set needlessly fails as much as a
    // missing one.
    constexpr int kMask = kNeedsValue | kNorm | kFacets | kPreserve | kReplace | kCollapse;
    // Enumeration and maxInclusive need the computed value, maxLength on a string does not, and a
    // pattern needs the normalized text. On xs:string the enumeration asks for both. A whiteSpace
    // facet alone shows up as the whitespace flag and not as having facets, so 'replacing' has
    // kReplace only. The union has no whitespace flag at all, and 'fromEnum' inherits its base's
    // flags without a facet of its own.
    struct Expect {
        const char *name;
        int flags;
    } expects[] = {
        {"enumString", kNeedsValue | kNorm | kFacets | kPreserve},
        {"maxString", kFacets | kPreserve},
        {"maxDecimal", kNeedsValue | kFacets | kCollapse},
        {"patternString", kNorm | kFacets | kPreserve},
        {"token", kCollapse},
        {"plain", kPreserve},
        {"norm", kReplace},
        {"replacing", kReplace},
        {"fromReplacing", kFacets | kReplace},
        {"list", kCollapse},
        {"union", 0},
        {"fromEnum", kNeedsValue | kNorm | kFacets | kPreserve},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.name);
        xmlSchemaTypePtr t = typeOf(s.get(), e.name);
        // Fatal, since the flags are read through this pointer next.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->flags & kMask, e.flags);
        // The mask leaves these two bits out, so they are checked separately for every type in the
        // table.
        EXPECT_TRUE(t->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED);
        EXPECT_TRUE(t->flags & XML_SCHEMAS_TYPE_FIXUP_1);
    }
    // The replace facet reaches the derived type through a link to the
    // base's facet; patterns and enumerations are not linked.
    xmlSchemaTypePtr from = typeOf(s.get(), "fromReplacing");
    // The comparison is by address with the one facet 'replacing' has, so a copy of that facet
    // would not count. The derived type refers to a facet its base holds, which ties the lifetimes
    // of the two types together.
    bool linked = false;
    for (xmlSchemaFacetLinkPtr l = from->effectiveFacets; l != nullptr; l = l->next)
        linked |= l->facet == typeOf(s.get(), "replacing")->facets;
    EXPECT_TRUE(linked);
    // An empty link list does not mean a type without facets: the table above expects kFacets for
    // 'fromEnum', whose enumeration is declared on its base.
    EXPECT_EQ(typeOf(s.get(), "fromEnum")->effectiveFacets, nullptr);
    // The numbers mirror the flags in the table: 2 for a type that replaces, 3 for one that
    // collapses and 0 for a union, which has none of the three whitespace flags.
    EXPECT_EQ(ostrel2::schemas::typeWhitespace(from), 2);
    EXPECT_EQ(ostrel2::schemas::typeWhitespace(typeOf(s.get(), "union")), 0);
    EXPECT_EQ(ostrel2::schemas::typeWhitespace(typeOf(s.get(), "list")), 3);
    // Varieties from stage one.
    EXPECT_TRUE(typeOf(s.get(), "token")->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC);
    EXPECT_TRUE(typeOf(s.get(), "list")->flags & XML_SCHEMAS_TYPE_VARIETY_LIST);
    // For a list type, content points to the item type. The address equals the predefined type's,
    // so a built-in item type is referred to and not copied.
    EXPECT_EQ(typeOf(s.get(), "list")->content, builtIn("int"));
}

// The derivation test returns 0 when the first type is validly derived from the second, and
// otherwise a number that tells the reason: 3032 when no path leads there, 3031 when a restriction
// on the path is forbidden.
TEST_F(SimpleFixup, ValidlyDerived) {
    OwnedSchema s = parse(xsd(st("a", restr("xs:int")) + st("b", restr("t:a")) +
                              st("l", "<xs:list itemType='xs:int'/>") +
                              st("u", "<xs:union memberTypes='xs:date t:a'/>")));
    ASSERT_TRUE(s);
    // The context that parsed the schema is already freed, and the derivation test takes one, so a
    // temporary one is made here and freed at the end of the test.
    xmlSchemaParserCtxtPtr ctxt = ostrel2::schemas::newTemporaryParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    using ostrel2::schemas::simpleTypeDerivedOK;
    // All four pointers are borrowed from s, which outlives every use of them here.
    xmlSchemaTypePtr a = typeOf(s.get(), "a"), b = typeOf(s.get(), "b"),
                     l = typeOf(s.get(), "l"), u = typeOf(s.get(), "u");
    // A type counts as derived from itself. The checks after it lengthen the path: one step from b
    // to a, then several through a and the built-in types from int up to decimal. String is not on
    // that path.
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, b, 0), 0);
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, a, 0), 0);
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, builtIn("decimal"), 0), 0);
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, builtIn("string"), 0), 3032);
    // The last argument forbids derivations as a base's final does: with 1, the step from b to a
    // that passed above is refused with 3031.
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, a, 1), 3031);
    // A base final for restriction on the way (a schema cannot hold one).
    a->flags |= XML_SCHEMAS_TYPE_FINAL_RESTRICTION;
    // The target is int, yet the refusal comes from a in between, so each base passed on the way
    // is looked at and not just the end point.
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, builtIn("int"), 0), 3031);
    // The flag has to go again before the union check below, which reaches u through the step from
    // b to a.
    a->flags &= ~XML_SCHEMAS_TYPE_FINAL_RESTRICTION;
    // A list type is not a restriction of an atomic type, but it still derives from the root of
    // the simple types.
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, l, builtIn("anySimpleType"), 0), 0);
    // Through a member of a union.
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, b, u, 0), 0);
    // Neither date nor t:a lies on the path up from boolean, so no member of the union accepts it.
    EXPECT_EQ(simpleTypeDerivedOK(ctxt, builtIn("boolean"), u, 0), 3032);
    xmlSchemaFreeParserCtxt(ctxt);
}

// Defaults of attributes run through the value check with the facets of
// their types: the facet reports and the value-space comparisons.
TEST_F(SimpleFixup, DefaultsAgainstFacetsAndVarieties) {
    // Opens the reports about the value itself. They name the element that carries the default,
    // while the closing report below names the attribute declaration.
    const std::string kAttr = "Element '{" + kXsd + "}attribute'";
    // Ends every case whose default is refused for its value, after the detailed reports. The ID
    // case is refused for having a value constraint at all, so it lacks this line.
    const std::string kInvalid = "3079|2|attribute decl. '{urn:t}a': The value of the value "
                                 "constraint is not valid.\n";
    // The attribute is always called a, which is the name the closing report expects. The ID case
    // writes its attribute by hand because it uses fixed instead of default.
    auto attr = [](const std::string &type, const std::string &value) {
        return "<xs:attribute name='a' type='" + type + "' default='" + value + "'/>";
    };
    // The value is matched in the value space of the member that accepts it: '07' is an int equal
    // to the enumerated '7', though the spelling differs, while '8' is a valid int that matches
    // neither entry. The base is anonymous, so restr cannot build this type.
    const std::string unionEnum =
        "<xs:simpleType name='ue'><xs:restriction><xs:simpleType>"
        "<xs:union memberTypes='xs:int xs:date'/></xs:simpleType>"
        "<xs:enumeration value='2004-01-01'/><xs:enumeration value='7'/></xs:restriction>"
        "</xs:simpleType>";
    // Patterns within one restriction are alternatives, and those of successive restrictions must
    // all hold. 'bx' passes p by its second pattern. For q, 'az' satisfies both steps, while 'ax'
    // satisfies 'a.*' but not '.*z', and only the step that failed is reported.
    const std::string patterns =
        st("p", restr("xs:string", "<xs:pattern value='a.*'/><xs:pattern value='b.*'/>")) +
        st("q", restr("t:p", "<xs:pattern value='.*z'/>"));
    // The value 'b' is allowed by e and refused by f, and the report lists just f's own set. An
    // enumeration is thus taken from the nearest type that has one, unlike patterns, which add up.
    const std::string enums =
        st("e", restr("xs:string", "<xs:enumeration value='a'/><xs:enumeration value='b'/>")) +
        st("f", restr("t:e", "<xs:enumeration value='a'/>"));
    // Lists and unions add a report that the value does not fit the type after the facet's own
    // report; an atomic type goes from the facet straight to the closing report. List length
    // counts items, so '1' has length 1. The undeclared notation is refused as a value, with no
    // enumeration report.
    const ReportCase cases[] = {
        {"above maxInclusive",
         st("m", restr("xs:int", "<xs:maxInclusive value='10'/>")) + attr("t:m", "11"),
         {"1834|2|" + kAttr + ": [facet 'maxInclusive'] The value '11' is greater than the "
                              "maximum value allowed ('10').\n",
          kInvalid}},
        {"below minLength of a list",
         "<xs:simpleType name='l'><xs:restriction><xs:simpleType><xs:list itemType='xs:int'/>"
         "</xs:simpleType><xs:minLength value='2'/></xs:restriction></xs:simpleType>" +
             attr("t:l", "1"),
         {"1831|2|" + kAttr + ": [facet 'minLength'] The value has a length of '1'; this "
                              "underruns the allowed minimum length of '2'.\n",
          "1825|2|" + kAttr + ": '1' is not a valid value of the list type '{urn:t}l'.\n",
          kInvalid}},
        {"a union's second member",
         st("u", "<xs:union memberTypes='xs:int xs:date'/>") + attr("t:u", "2004-01-01"), {}},
        {"a union enumeration in the member's value space", unionEnum + attr("t:ue", "07"), {}},
        {"a union enumeration refusing",
         unionEnum + attr("t:ue", "8"),
         {"1840|2|" + kAttr + ": [facet 'enumeration'] The value '8' is not an element of the "
                              "set {'2004-01-01', '7'}.\n",
          "1826|2|" + kAttr + ": '8' is not a valid value of the union type '{urn:t}ue'.\n",
          kInvalid}},
        {"two patterns of one step: either", patterns + attr("t:p", "bx"), {}},
        {"patterns of two steps: both", patterns + attr("t:q", "az"), {}},
        {"patterns of two steps: one missing",
         patterns + attr("t:q", "ax"),
         {"1839|2|" + kAttr + ": [facet 'pattern'] The value 'ax' is not accepted by the "
                              "pattern '.*z'.\n",
          kInvalid}},
        {"enumerations replace the base's",
         enums + attr("t:f", "b"),
         {"1840|2|" + kAttr + ": [facet 'enumeration'] The value 'b' is not an element of the "
                              "set {'a'}.\n",
          kInvalid}},
        {"an undeclared notation",
         "<xs:notation name='gif' public='x'/>" +
             st("n", restr("xs:NOTATION", "<xs:enumeration value='t:gif'/>")) +
             attr("t:n", "t:png"),
         {"1824|2|" + kAttr + ": 't:png' is not a valid value of the atomic type '{urn:t}n'.\n",
          kInvalid}},
        {"a declared notation",
         "<xs:notation name='gif' public='x'/>" +
             st("n", restr("xs:NOTATION", "<xs:enumeration value='t:gif'/>")) +
             attr("t:n", "t:gif"),
         {}},
        {"an ID by derivation",
         st("i", restr("xs:ID")) + "<xs:attribute name='a' type='t:i' fixed='x'/>",
         {"3090|2|attribute decl. '{urn:t}a': Value constraints are not allowed if the type "
          "definition is or is derived from xs:ID.\n"}},
    };
    for (const ReportCase &c : cases) expectReports(this, c);
}

// Types may come from documents an instance names: a chain of 10^5
// restrictions, written far end last so that every base is fixed up
// before the type that needs it, costs neither stack depth nor quadratic
// time; a circle of them ends in one report.
TEST_F(SimpleFixup, LongChainsOfTypes) {
    constexpr int kChain = 100000;
    std::string body;
    // Each type names a base written after it, so following bases by recursion from t0 would go as
    // deep as the chain is long. Only the last type derives from xs:int and has a facet.
    for (int i = 0; i < kChain; i++) {
        std::string base = i + 1 < kChain ? "t:t" + std::to_string(i + 1) : "xs:int";
        std::string facets = i + 1 == kChain ? "<xs:maxInclusive value='5'/>" : "";
        body += st("t" + std::to_string(i), restr(base, facets));
    }
    // The default makes the parse check a value against the far end of the chain: 4 is within the
    // maximum of 5 declared on the last type.
    body += "<xs:attribute name='a' type='t:t0' default='4'/>";
    ErrorCapture cap;
    OwnedSchema s = parse(xsd(body));
    // Only the number of reports is printed on failure, since a chain this long could produce a
    // great many.
    ASSERT_TRUE(s) << schemaReports(cap).size();
    xmlSchemaTypePtr t0 = typeOf(s.get(), "t0");
    EXPECT_TRUE(t0->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC);
    // t0 has no facet of its own, so this flag has to come down through all 99999 steps from the
    // last type.
    EXPECT_TRUE(t0->flags & XML_SCHEMAS_TYPE_HAS_FACETS);

    const int circle = kChain / 10;
    body.clear();
    // The modulo closes the circle: with 10000 types, t9999 has t0 as its base. One report at t0,
    // and not one for each type, is what keeps the output bounded.
    for (int i = 0; i < circle; i++)
        body += st("t" + std::to_string(i), restr("t:t" + std::to_string((i + 1) % circle)));
    ErrorCapture cap2;
    EXPECT_FALSE(parse(xsd(body)));
    EXPECT_EQ(schemaReports(cap2),
              std::vector<std::string>{
                  "3009|2|simple type '{urn:t}t0': The definition is circular.\n"});
}

// Unions each having the next as member repeat, once flattened, all the
// members below them: the links this makes in one schema are bounded.
TEST_F(SimpleFixup, FlattenedUnionsAreBounded) {
    // Each union holds the next one and xs:date, and the last holds xs:int and xs:date. Flattening
    // keeps duplicates, so every level adds one more date: the last union has 2 members, the one
    // before it 3, and u0 has length + 1.
    auto chain = [](int length) {
        std::string body;
        for (int i = 0; i < length; i++) {
            std::string member = i + 1 < length ? "t:u" + std::to_string(i + 1) : "xs:int";
            body += st("u" + std::to_string(i), "<xs:union memberTypes='" + member + " xs:date'/>");
        }
        return body + "<xs:attribute name='a' type='t:u0' default='2004-01-01'/>";
    };
    ErrorCapture cap;
    // The flattened lists of all 1000 unions hold 2 + 3 + ... + 1001 = 501500 members together,
    // which stays under the limit of 1000000.
    OwnedSchema s = parse(xsd(chain(1000)));
    ASSERT_TRUE(s) << schemaReports(cap).size();
    int members = 0;
    for (xmlSchemaTypeLinkPtr l = typeOf(s.get(), "u0")->memberTypes; l != nullptr; l = l->next)
        members++;
    // One int, followed by a date from each of the 1000 unions. The default is no int, so it is
    // accepted by a later member.
    EXPECT_EQ(members, 1001);

    ErrorCapture cap2;
    // With 2000 unions the sum is 2 + 3 + ... + 2001 = 2003000, past the limit, although no single
    // list is longer than 2001. The limit therefore has to count over the whole schema and not per
    // union.
    EXPECT_FALSE(parse(xsd(chain(2000))));
    std::vector<std::string> reports = schemaReports(cap2);
    // Fatal, because the first element is read next. Just that one is compared, which leaves room
    // for further reports after the limit is hit.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0],
              "3069|2|Internal error: xmlSchemaFixupSimpleTypeStageTwo, the member types of "
              "flattened unions exceed the limit of 1000000 links.\n");
}

}  // namespace
