// Identity constraints at validation time: one table of (schema, instance,
// reports) run through the tree walk, the SAX plug and stream validation,
// which must agree on codes, texts and lines; the value texts and equality
// the checks use; keyref depths and node tables moving up the tree; reuse
// of a context and the pools.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_modes.h"
#include "schemas/xsd_test_support.h"
#include "support/alloc_sweep.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

// Most tests build schema text with xsd(), compile it, run instance strings through a validation
// mode and compare the collected Outcome with the expected reports or result. runFreshWithLevels
// starts from the schema alone, while runWithLevels works on a context that the test creates and
// must free, so state surviving a run becomes visible. The value tests need no schema: computed()
// turns a type name and a text into a value, which is then rendered by text() or compared by
// idcValuesEqual. The allocation sweep calls the validation API directly, because a context has to
// be created and freed within a single swept run. The compiled schema outlives the contexts made
// from it.
const char *const kXsdNs = "http://www.w3.org/2001/XMLSchema";

// Wraps declarations in a schema element that has no target namespace. Selectors such as 'e' and
// references such as refer='k' therefore resolve without a prefix, and the instances can use plain
// names. A case that needs a target namespace has to write its own schema element instead.
std::string xsd(const std::string &body) {
    // The leading std::string makes the whole chain string concatenation; two character pointers
    // cannot be added.
    return std::string("<xs:schema xmlns:xs='") + kXsdNs + "'>" + body + "</xs:schema>";
}

using xsdtest::compile;
using xsdtest::Mode;
using xsdtest::modeName;
using xsdtest::Outcome;
using xsdtest::OwnedSchema;
using xsdtest::RunSettings;
using xsdtest::trimmed;

// Reports as "code|level|message".
Outcome runWithLevels(xmlSchemaValidCtxtPtr v, const std::string &doc, Mode mode) {
    // Runs on the caller's context, so consecutive calls with the same v exercise whatever the
    // previous run left in it. The context remains the caller's to free.
    return xsdtest::runOn(v, doc, mode, RunSettings{0, true});
}

// Takes the schema rather than a context, so callers have no validation state to carry from one
// call to the next. The settings are those of runWithLevels, which keeps the report strings of
// both helpers in one format.
Outcome runFreshWithLevels(xmlSchemaPtr schema, const std::string &doc, Mode mode) {
    return xsdtest::runMode(schema, doc, mode, RunSettings{0, true});
}

// Adds no members to its base; it gives the tests below their suite name.
class SchemaIdcValid : public xsdtest::Xsd {};

// ---- Schemas of the table ------------------------------------------------------

// <r> holds <e k='..' j='..'> children (attributes of the given type) and
// declares one constraint over them.
std::string keyedSchema(const char *constraint, const char *type, const char *field = "@k") {
    // The constraint argument is pasted into both the opening and the closing tag, so it must be a
    // bare element name such as "key" or "unique". Both attributes are optional, which lets an
    // instance leave a field out. With the field "@k|@j", an <e> carrying just one of the two
    // yields one node, and an <e> carrying both yields two and is reported.
    return xsd(std::string("<xs:element name='r'><xs:complexType><xs:sequence>"
                           "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
                           "<xs:attribute name='k' type='") +
               type + "'/><xs:attribute name='j' type='" + type +
               "'/></xs:complexType></xs:element>"
               "</xs:sequence></xs:complexType>"
               "<xs:" + constraint + " name='c'><xs:selector xpath='e'/><xs:field xpath='" + field +
               "'/></xs:" + constraint + "></xs:element>");
}

// <r> declares a keyref over <ref v='..'/> children that refers to a key
// over <item id='..'/> grandchildren declared on <list>, one level below.
const std::string kBubbling = xsd(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='list' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
    "<xs:element name='item' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='item'/><xs:field xpath='@id'/></xs:key>"
    "</xs:element>"
    "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='v' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@v'/>"
    "</xs:keyref></xs:element>");

// The same two levels further down: <r> holds groups <g> of lists.
const std::string kTwoLevels = xsd(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='g' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
    "<xs:element name='list' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
    "<xs:element name='item' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='item'/><xs:field xpath='@id'/></xs:key>"
    "</xs:element></xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='v' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@v'/>"
    "</xs:keyref></xs:element>");

// Key and keyref on one element; keys are element values.
const std::string kSameLevel = xsd(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='id' type='xs:string' minOccurs='0' maxOccurs='unbounded'/>"
    "<xs:element name='ref' type='xs:string' minOccurs='0' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='id'/><xs:field xpath='.'/></xs:key>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='.'/>"
    "</xs:keyref></xs:element>");

// A field pointing at an element of element-only content, and one at an
// element with simple content.
const std::string kFieldTypes = xsd(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='e' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
    "<xs:element name='c' minOccurs='0'><xs:complexType><xs:sequence>"
    "<xs:element name='x' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='s' minOccurs='0'><xs:complexType><xs:simpleContent>"
    "<xs:extension base='xs:int'><xs:attribute name='a'/></xs:extension>"
    "</xs:simpleContent></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:unique name='uc'><xs:selector xpath='e'/><xs:field xpath='c'/></xs:unique>"
    "<xs:key name='ks'><xs:selector xpath='e'/><xs:field xpath='s'/></xs:key>"
    "</xs:element>");

// Targets many levels below their constraint: <r> holds a chain of <d>
// elements, each with an optional <t v='..'/>.
const std::string kDeep = xsd(
    "<xs:complexType name='D'><xs:sequence>"
    "<xs:element name='t' minOccurs='0'><xs:complexType>"
    "<xs:attribute name='v' type='xs:int'/></xs:complexType></xs:element>"
    "<xs:element name='d' type='D' minOccurs='0'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='d' type='D'/></xs:sequence></xs:complexType>"
    "<xs:unique name='u'><xs:selector xpath='.//t'/><xs:field xpath='@v'/></xs:unique>"
    "</xs:element>");

// Builds an instance for kDeep with a value on the outermost and on the innermost <d>.
// deepInstance(2, 7, 8) gives <r><d><t v='7'/><d><t v='8'/></d></d></r>. levels must be at least
// 2: with 1, both <t> elements land in the same <d>, where the schema permits one, and with 0 the
// <d> required by <r> is absent.
std::string deepInstance(int levels, int firstValue, int lastValue) {
    std::string doc = "<r>";
    for (int i = 0; i < levels; i++) {
        doc += "<d>";
        // <t> is written right after its <d> opens and before the next <d>, because type D is a
        // sequence with t ahead of d.
        if (i == 0) doc += "<t v='" + std::to_string(firstValue) + "'/>";
        if (i == levels - 1) doc += "<t v='" + std::to_string(lastValue) + "'/>";
    }
    // The chain is nested, not a list of siblings, so the closing tags can only follow once all
    // levels are open.
    for (int i = 0; i < levels; i++) doc += "</d>";
    return doc + "</r>";
}

// The key of a keyref on the root is declared on a child: its table must
// bubble up once, whatever the number of children.
const std::string kKeyOnChild = xsd(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='c'><xs:complexType><xs:sequence>"
    "<xs:element name='i' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:string'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='ck'><xs:selector xpath='i'/><xs:field xpath='@id'/></xs:key></xs:element>"
    "<xs:element name='ref' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='to' type='xs:string'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='rk' refer='ck'><xs:selector xpath='ref'/><xs:field xpath='@to'/>"
    "</xs:keyref></xs:element>");

// One row of the table. The reports are compared as a whole vector, so their order and number
// matter as much as their texts, and an empty vector states that the instance is valid.
struct Case {
    const char *name;
    std::string schema;
    std::string instance;
    std::vector<std::string> reports;  // "code|level|message"
    std::vector<int> lines = {};       // checked when given
};

// Kept apart from the element and attribute prefix that the row using it puts in front. Although
// the text begins with "Warning", that row expects code 1877 at level 2, placed between the type
// error for the value and the report of the incomplete key.
const char *const kNoPrecomputed =
    "Warning: No precomputed value available, the value was either invalid or something "
    "strange happened.";

// Key texts in the reports come from the computed value, not from the characters in the instance.
// A defaulted k of 1 followed by k='01' is reported as ['1'], and the decimal list ' 1.0  2 ' as
// ['1.0 2.0']. A decimal 1 is printed as 1.0, but an int 1 as 1. When adding a row, write the
// value in this form.
std::vector<Case> cases() {
    // The kBubbling and kTwoLevels rows depend on a key being checked per <list>: id 1 in two
    // lists violates no key, yet a <ref> to it from <r> has two candidates. In the row with a
    // later ambiguous group, the first <g> offers a single 1 and the second holds it in two lists.
    // Dropping the ambiguous value in the second group without remembering it would let the first
    // group's 1 pass as the sole match at <r>, so the ambiguity itself has to travel upward.
    return {
        {"decimal 1.0 and 1 are one key", keyedSchema("key", "xs:decimal"),
         "<r><e k='1.0'/><e k='1'/></r>",
         {"1877|2|Element 'e': Duplicate key-sequence ['1.0'] in key identity-constraint 'c'."}},
        {"integer and decimal of one value", keyedSchema("unique", "xs:decimal"),
         "<r><e k='2.50'/><e k='2.5'/><e k='3'/></r>",
         {"1877|2|Element 'e': Duplicate key-sequence ['2.5'] in unique identity-constraint "
          "'c'."}},
        {"token a-space and a are one key", keyedSchema("unique", "xs:token"),
         "<r><e k='a '/><e k='a'/></r>",
         {"1877|2|Element 'e': Duplicate key-sequence ['a'] in unique identity-constraint 'c'."}},
        {"string a-space and a differ", keyedSchema("unique", "xs:string"),
         "<r><e k='a '/><e k='a'/></r>", {}},
        {"string and decimal of one text differ",
         xsd("<xs:element name='r'><xs:complexType><xs:sequence>"
             "<xs:element name='s' type='xs:string' maxOccurs='unbounded'/>"
             "<xs:element name='n' type='xs:decimal' maxOccurs='unbounded'/>"
             "</xs:sequence></xs:complexType>"
             "<xs:unique name='u'><xs:selector xpath='s|n'/><xs:field xpath='.'/></xs:unique>"
             "</xs:element>"),
         "<r><s>1</s><n>1</n></r>", {}},
        {"key field missing in one target", keyedSchema("key", "xs:int"),
         "<r><e k='1'/>\n<e/></r>",
         {"1877|2|Element 'e': Not all fields of key identity-constraint 'c' evaluate to a "
          "node."},
         {2}},
        {"unique field missing is silent", keyedSchema("unique", "xs:int"), "<r><e k='1'/><e/></r>",
         {}},
        {"field meeting two attributes", keyedSchema("unique", "xs:int", "@k|@j"),
         "<r><e k='1' j='2'/><e j='3'/></r>",
         {"1877|2|Element 'e', attribute 'j': The XPath '@k|@j' of a field of unique "
          "identity-constraint 'c' evaluates to a node-set with more than one member."}},
        {"defaulted attributes are fields too",
         xsd("<xs:element name='r'><xs:complexType><xs:sequence>"
             "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
             "<xs:attribute name='k' type='xs:int' default='1'/></xs:complexType></xs:element>"
             "</xs:sequence></xs:complexType>"
             "<xs:unique name='c'><xs:selector xpath='e'/><xs:field xpath='@k'/></xs:unique>"
             "</xs:element>"),
         "<r><e k='2'/><e/><e k='01'/></r>",
         {"1877|2|Element 'e': Duplicate key-sequence ['1'] in unique identity-constraint 'c'."}},
        {"invalid key value has no key", keyedSchema("key", "xs:int"), "<r><e k='x'/></r>",
         {"1824|2|Element 'e', attribute 'k': 'x' is not a valid value of the atomic type "
          "'xs:int'.",
          std::string("1877|2|Element 'e', attribute 'k': ") + kNoPrecomputed,
          "1877|2|Element 'e': Not all fields of key identity-constraint 'c' evaluate to a "
          "node."}},
        {"keyref without match on its element's line", kSameLevel,
         "<r>\n<id>a</id>\n<ref>a</ref>\n<ref>b</ref>\n</r>",
         {"1877|2|Element 'ref': No match found for key-sequence ['b'] of keyref 'kr'."},
         {4}},
        {"keyref with match", kSameLevel, "<r><id>a</id><id>b</id><ref>b</ref></r>", {}},
        {"duplicate key and keyref", kSameLevel, "<r><id>a</id><id>a</id><ref>a</ref></r>",
         {"1877|2|Element 'id': Duplicate key-sequence ['a'] in key identity-constraint 'k'."}},
        {"key one level below its keyref", kBubbling,
         "<r><list><item id='1'/><item id='2'/></list><list><item id='3'/></list>"
         "<ref v='3'/><ref v='1'/></r>",
         {}},
        {"keyref value missing below", kBubbling,
         "<r><list><item id='1'/></list><ref v='2'/></r>",
         {"1877|2|Element 'ref': No match found for key-sequence ['2'] of keyref 'kr'."}},
        {"keyref value of a key met twice below", kBubbling,
         "<r><list><item id='1'/></list><list><item id='1'/></list><ref v='1'/></r>",
         {"1877|2|Element 'ref': More than one match found for key-sequence ['1'] of keyref "
          "'kr'."}},
        {"value met twice in one subtree, once in an earlier one", kBubbling,
         "<r><list><item id='5'/></list>"
         "<list><item id='1'/></list><list><item id='1'/></list><ref v='1'/><ref v='5'/></r>",
         {"1877|2|Element 'ref': More than one match found for key-sequence ['1'] of keyref "
          "'kr'."}},
        {"value ambiguous in a later group stays ambiguous above", kTwoLevels,
         "<r><g><list><item id='1'/></list></g>"
         "<g><list><item id='1'/></list><list><item id='1'/></list></g><ref v='1'/></r>",
         {"1877|2|Element 'ref': More than one match found for key-sequence ['1'] of keyref "
          "'kr'."}},
        {"value unique in each group is ambiguous above", kTwoLevels,
         "<r><g><list><item id='2'/></list></g><g><list><item id='2'/></list></g>"
         "<g><list><item id='3'/></list></g><ref v='2'/><ref v='3'/></r>",
         {"1877|2|Element 'ref': More than one match found for key-sequence ['2'] of keyref "
          "'kr'."}},
        {"key of a child seen by the keyref of the root", kKeyOnChild,
         "<r><c><i id='x'/><i id='y'/></c><ref to='y'/><ref to='x'/></r>", {}},
        {"field on an element-only element", kFieldTypes,
         "<r><e><c><x/></c><s>1</s></e></r>",
         {"1877|2|Element 'c': The XPath 'c' of a field of unique identity-constraint 'uc' does "
          "evaluate to a node of non-simple type."}},
        {"field on simple content", kFieldTypes, "<r><e><s a='q'>1</s></e><e><s>01</s></e></r>",
         {"1877|2|Element 'e': Duplicate key-sequence ['1'] in key identity-constraint 'ks'."}},
        {"list values item by item",
         xsd("<xs:simpleType name='ints'><xs:list itemType='xs:decimal'/></xs:simpleType>"
             "<xs:element name='r'><xs:complexType><xs:sequence>"
             "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
             "<xs:attribute name='k' type='ints'/></xs:complexType></xs:element>"
             "</xs:sequence></xs:complexType>"
             "<xs:unique name='c'><xs:selector xpath='e'/><xs:field xpath='@k'/></xs:unique>"
             "</xs:element>"),
         "<r><e k='1 2'/><e k='1'/><e k=' 1.0  2 '/><e k='1 2 3'/></r>",
         {"1877|2|Element 'e': Duplicate key-sequence ['1.0 2.0'] in unique identity-constraint "
          "'c'."}},
        {"namespaced selector and attribute field",
         std::string("<xs:schema xmlns:xs='") + kXsdNs +
             "' targetNamespace='urn:t' elementFormDefault='qualified'>"
             "<xs:element name='r'><xs:complexType><xs:sequence>"
             "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
             "<xs:attribute name='k' form='qualified' type='xs:int'/></xs:complexType>"
             "</xs:element></xs:sequence></xs:complexType>"
             "<xs:unique name='c' xmlns:t='urn:t'><xs:selector xpath='t:e'/>"
             "<xs:field xpath='@t:k'/></xs:unique></xs:element></xs:schema>",
         "<r xmlns='urn:t' xmlns:a='urn:t'><e a:k='1'/><a:e a:k='01'/></r>",
         {"1877|2|Element '{urn:t}e': Duplicate key-sequence ['1'] in unique "
          "identity-constraint '{urn:t}c'."}},
        {"targets 1 and 25 levels below", kDeep, deepInstance(25, 7, 7),
         {"1877|2|Element 't': Duplicate key-sequence ['7'] in unique identity-constraint 'u'."}},
        {"targets 1 and 25 levels below, distinct", kDeep, deepInstance(25, 7, 8), {}},
    };
}

TEST_F(SchemaIdcValid, TableAgreesInEveryMode) {
    // The vector returned by cases() is a temporary, but the range-for keeps it alive for the
    // whole loop, so the reference c stays valid.
    for (const Case &c : cases()) {
        xsdtest::OwnedSchema schema = compile(c.schema);
        // A schema that does not compile ends the whole test, since the runs below would have
        // nothing to validate against; the name identifies the row.
        ASSERT_NE(schema, nullptr) << c.name;
        // The schema is compiled once per row and shared by the four modes, so a difference
        // between them cannot stem from compilation.
        for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream, Mode::Reader}) {
            Outcome out = runFreshWithLevels(schema.get(), c.instance, m);
            EXPECT_EQ(out.reports, c.reports) << c.name << " (" << modeName(m) << ")";
            // Ties the return code to the reports: zero exactly when the row expects none. A run
            // that reports errors but returns success fails here even if its texts are right.
            EXPECT_EQ(out.result == 0, c.reports.empty()) << c.name << " (" << modeName(m) << ")";
            // A parser under the plug tells no lines to the validator.
            if (m != Mode::Plug && !c.lines.empty() && out.lines.size() >= c.lines.size()) {
                // Only the leading entries are compared, so a row may give the lines of its first
                // reports and leave out the rest. The size test above keeps the range inside
                // out.lines.
                std::vector<int> lines(out.lines.begin(), out.lines.begin() + c.lines.size());
                EXPECT_EQ(lines, c.lines) << c.name << " (" << modeName(m) << ")";
            }
        }
    }
}

// ---- Texts and equality ---------------------------------------------------------

// A computed value as the validator keeps it (string kinds included).
xsdtest::OwnedVal computed(const char *type, const char *lexical) {
    xmlSchemaValPtr v = nullptr;
    if (xmlSchemaValPredefTypeNodeNoNorm(xsdtest::type(type), X(lexical), &v, nullptr) != 0) {
        // The holder is constructed only on success, so a value left by a failed call has to be
        // released by hand.
        xmlSchemaFreeValue(v);
        return xsdtest::OwnedVal();
    }
    return xsdtest::OwnedVal(v);
}

// Renders one value through idcValueToString, with "<error>" standing for a nonzero return so that
// a failure shows up as a mismatch in the caller's comparison. Since the function returns a
// string, it can use EXPECT but not ASSERT, which requires a void function.
std::string text(const char *type, const char *lexical, int ws, bool forHash) {
    xsdtest::OwnedVal v = computed(type, lexical);
    EXPECT_TRUE(v) << type << " " << lexical;
    xmlChar *out = nullptr;
    int r = ostrel2::schemas::idcValueToString(v.get(), ws, forHash, &out);
    // The text is copied into s before out is released; returning out itself would hand over freed
    // memory.
    std::string s = r == 0 ? S(out) : "<error>";
    xmlFree(out);
    return s;
}

TEST_F(SchemaIdcValid, ValueTexts) {
    // The rows fix both parameters. With ws 1 blanks stay, with 2 a tab becomes a space, and with
    // 3 runs of blanks collapse and the ends are trimmed. forHash selects a text that equal
    // numbers share: decimal 1.0 becomes "1" and integer 007 becomes "7", whereas the display form
    // of decimal 1 is "1.0". Without a common text, a decimal and an integer that compare equal
    // could land in different hash buckets.
    struct {
        const char *type, *lexical;
        int ws;
        bool forHash;
        const char *expected;
    } rows[] = {
        {"decimal", "1", 1, false, "1.0"},
        {"decimal", "1.0", 3, true, "1"},
        {"decimal", "10.50", 3, true, "10.5"},
        {"decimal", "0", 3, true, "0"},
        {"integer", "007", 3, true, "7"},
        {"string", " a  b ", 1, false, " a  b "},
        {"string", " a  b ", 3, true, "a b"},
        {"string", "a\tb", 2, false, "a b"},
        {"boolean", "1", 3, true, "true"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(text(r.type, r.lexical, r.ws, r.forHash), r.expected)
            << r.type << " '" << r.lexical << "'";
}

TEST_F(SchemaIdcValid, ValueEquality) {
    // An expected 1 means equal and 0 different. Numbers compare across decimal and integer, and
    // string matches token, but the string 1 is not the decimal 1, and float 1 differs from double
    // 1. Equality thus depends on the kind of type as well as on the text.
    struct {
        const char *t1, *v1, *t2, *v2;
        int expected;
    } rows[] = {
        {"decimal", "1.0", "integer", "1", 1},
        {"decimal", "1.5", "decimal", "1.50", 1},
        {"decimal", "1", "decimal", "2", 0},
        {"string", "a", "token", "a", 1},
        {"string", "a", "decimal", "1", 0},
        {"string", "1", "decimal", "1", 0},
        {"float", "1", "double", "1", 0},
        {"date", "2004-01-01", "date", "2004-01-01", 1},
    };
    for (const auto &r : rows) {
        xsdtest::OwnedVal a = computed(r.t1, r.v1), b = computed(r.t2, r.v2);
        // Stops at a value that could not be computed. Two empty holders compare as 0, so a row
        // expecting 0 could otherwise pass without having compared anything.
        ASSERT_TRUE(a && b) << r.t1 << " " << r.t2;
        EXPECT_EQ(ostrel2::schemas::idcValuesEqual(a.get(), b.get()), r.expected)
            << r.t1 << " '" << r.v1 << "' vs " << r.t2 << " '" << r.v2 << "'";
    }
    // Two absent values do not count as equal, unlike two equal pointers in an ordinary
    // comparison; a missing field must not match another missing field.
    EXPECT_EQ(ostrel2::schemas::idcValuesEqual(nullptr, nullptr), 0);
}

// ---- Runs and contexts ------------------------------------------------------------

// Matchers, states and keys of one run do not leak into the next, in any
// mode, after an invalid run as after a valid one.
TEST_F(SchemaIdcValid, ContextReusedAcrossRunsAndModes) {
    xsdtest::OwnedSchema schema = compile(kBubbling);
    ASSERT_NE(schema, nullptr);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    // Id 1 occurs in two lists, so ref 1 is ambiguous, and ref 9 matches nothing: two reports, of
    // which neither is a key violation.
    const std::string bad = "<r><list><item id='1'/></list><list><item id='1'/></list>"
                            "<ref v='1'/><ref v='9'/></r>";
    // Uses the same value 1, now unique. A node table or key surviving from the bad run would make
    // this ref ambiguous again, so leftovers turn into a visible report.
    const std::string good = "<r><list><item id='1'/></list><ref v='1'/></r>";
    // Tree comes first and again last, so the context also goes back to the tree walk after a
    // stream run.
    for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream, Mode::Tree}) {
        // The invalid document has to precede the valid one, as it is the run whose leftovers the
        // next one would expose.
        Outcome b = runWithLevels(v, bad, m);
        EXPECT_EQ(b.reports.size(), 2u) << modeName(m);
        Outcome g = runWithLevels(v, good, m);
        EXPECT_EQ(g.result, 0) << modeName(m);
        // The message is evaluated only when the expectation fails, that is, when reports has at
        // least one entry, so reading reports[0] is in range.
        EXPECT_TRUE(g.reports.empty()) << modeName(m) << ": " << g.reports[0];
        // Reads the context's own fields: after the run no XPath state may be active and both
        // counters must be back at zero. Code that changes how a run is cleared has to keep these
        // three true.
        EXPECT_EQ(v->xpathStates, nullptr);
        EXPECT_EQ(v->nbIdcKeys, 0);
        EXPECT_EQ(v->nbIdcNodes, 0);
    }
    // The context goes before the schema it was made from, which its owner releases when the test
    // returns.
    xmlSchemaFreeValidCtxt(v);
}

// A declaration whose matchers were registered but whose element never
// reached the streams (its type is abstract) leaves no state behind: its
// siblings are still checked.
TEST_F(SchemaIdcValid, ElementFailingAfterItsMatchersLeavesNoState) {
    // The constraint 'ua' on <a> selects x by @v, and the instance puts two <x v='1'/> under the
    // sibling <e>. State left over from <a> would select them and add a third report, a duplicate
    // for 'ua'. The two <e k='1'> elements check the opposite direction: 'u', declared on <r>,
    // must still be active after <a> has failed.
    xsdtest::OwnedSchema schema = compile(xsd(
        "<xs:complexType name='A' abstract='true'/>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='a' type='A' minOccurs='0'>"
        "<xs:unique name='ua'><xs:selector xpath='x'/><xs:field xpath='@v'/></xs:unique>"
        "</xs:element>"
        "<xs:element name='e' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
        "<xs:element name='x' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
        "<xs:attribute name='v' type='xs:int'/></xs:complexType></xs:element>"
        "</xs:sequence><xs:attribute name='k' type='xs:int'/></xs:complexType></xs:element>"
        "</xs:sequence></xs:complexType>"
        "<xs:unique name='u'><xs:selector xpath='e'/><xs:field xpath='@k'/></xs:unique>"
        "</xs:element>"));
    ASSERT_NE(schema, nullptr);
    for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream}) {
        // The sibling's <x> children would match the selector of the
        // constraint of <a>, had its state stayed.
        Outcome out = runFreshWithLevels(schema.get(),
                              "<r><a/><e k='1'><x v='1'/><x v='1'/></e><e k='1'/></r>", m);
        // The order follows the document: <a> fails first, and the duplicate appears at the second
        // <e>, where the repeated k is met.
        std::vector<std::string> expected = {
            "1876|2|Element 'a': The type definition is abstract.",
            "1877|2|Element 'e': Duplicate key-sequence ['1'] in unique identity-constraint "
            "'u'."};
        EXPECT_EQ(out.reports, expected) << modeName(m);
    }
}

// Node tables move up one level per element end and only while a keyref
// needs them: a key declared inside a long chain stays where it is.
TEST_F(SchemaIdcValid, TablesStayWhereNoKeyrefNeedsThem) {
    xsdtest::OwnedSchema schema = compile(kBubbling);
    ASSERT_NE(schema, nullptr);
    // The key's table is wanted only at <r> (the keyref's depth 0): it is
    // built at each <list> and merged into the root's binding.
    std::string doc = "<r>";
    // List i holds the ids i and i + 1000, so the 400 values run from 0 to 199 and from 1000 to
    // 1199 without overlap. A merge that produced an ambiguity would therefore be wrong.
    for (int i = 0; i < 200; i++)
        doc += "<list><item id='" + std::to_string(i) + "'/><item id='" + std::to_string(i + 1000) +
               "'/></list>";
    // The refs name the second item of each list. A merge that carried up just the first entry of
    // a table would leave all 200 without a match.
    for (int i = 0; i < 200; i++) doc += "<ref v='" + std::to_string(i + 1000) + "'/>";
    // 5000 lies outside both id ranges, so exactly one report is due; it shows that the keyref was
    // evaluated and not skipped.
    doc += "<ref v='5000'/></r>";
    for (Mode m : {Mode::Tree, Mode::Stream}) {
        Outcome out = runFreshWithLevels(schema.get(), doc, m);
        std::vector<std::string> expected = {
            "1877|2|Element 'ref': No match found for key-sequence ['5000'] of keyref 'kr'."};
        EXPECT_EQ(out.reports, expected) << modeName(m);
    }
}

// Many keyed elements keep the block count of the allocator flat: every
// key, item and state goes back at the end of the run.
TEST_F(SchemaIdcValid, LargeRunGivesEverythingBack) {
    xsdtest::OwnedSchema schema = compile(kSameLevel);
    ASSERT_NE(schema, nullptr);
    std::string doc = "<r>";
    for (int i = 0; i < 5000; i++) doc += "<id>k" + std::to_string(i) + "</id>";
    // The refs run backwards, from k4999 down to k0, so the first ref looks for the last key added
    // and matching cannot lean on document order.
    for (int i = 0; i < 5000; i++) doc += "<ref>k" + std::to_string(4999 - i) + "</ref>";
    doc += "</r>";
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    Outcome first = runWithLevels(v, doc, Mode::Stream);
    EXPECT_EQ(first.result, 0);
    // The baseline is taken after a complete run on the same context. Blocks that the context or
    // the library keeps after first use are already included, so the second run has to come out at
    // exactly this number.
    int blocks = xmlMemBlocks();
    Outcome second = runWithLevels(v, doc, Mode::Stream);
    EXPECT_EQ(second.result, 0);
    // Measured while the context is still alive, as the baseline was; freeing it first would
    // change the count for an unrelated reason.
    EXPECT_EQ(xmlMemBlocks(), blocks);
    xmlSchemaFreeValidCtxt(v);
}

// Every allocation of a run refused in turn: the run fails cleanly and
// gives back every block, matchers, states, keys and tables included.
TEST_F(SchemaIdcValid, AllocationFailuresLeaveNothingBehind) {
    xsdtest::OwnedSchema schema = compile(kTwoLevels);
    ASSERT_NE(schema, nullptr);
    // The refs cover the three outcomes of a lookup: 2 has one match, 1 occurs in three lists and
    // is ambiguous, and 4 has none. Refusals can thus hit the code for building, merging and
    // reporting alike. The schema is compiled before the sweep, so its allocations are not among
    // those refused.
    const std::string doc =
        "<r><g><list><item id='1'/><item id='2'/></list></g>"
        "<g><list><item id='1'/></list><list><item id='1'/><item id='3'/></list></g>"
        "<ref v='2'/><ref v='1'/><ref v='4'/></r>";
    for (Mode m : {Mode::Tree, Mode::Stream}) {
        bool done = testsupport::sweepAllocationFailures(
            4000,
            [&] {
                xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
                // With the context itself refused, nothing has been acquired yet, so leaving early
                // drops no block.
                if (v == nullptr) return;
                // The reports are discarded, as they vary with the refused allocation; only the
                // number of live blocks is judged.
                xmlSchemaSetValidStructuredErrors(v, [](void *, xmlError *) {}, nullptr);
                if (m == Mode::Tree) {
                    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()),
                                                "inst.xml", nullptr, 0);
                    // The instance is parsed within the sweep, so a refusal may strike the parser
                    // and leave no document. Validation is then skipped, but control still reaches
                    // the release of the context below.
                    if (d != nullptr) xmlSchemaValidateDoc(v, d);
                    xmlFreeDoc(d);
                } else {
                    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
                        doc.data(), static_cast<int>(doc.size()), XML_CHAR_ENCODING_NONE);
                    // Nothing here frees the input after the call, and the check demands zero live
                    // blocks, so the stream call has to take the buffer over even when it fails.
                    if (in != nullptr)
                        xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
                }
                xmlSchemaFreeValidCtxt(v);
            },
            [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
                // Checked after a run rather than once at the end, so the message can name the
                // refusal that left blocks behind.
                EXPECT_EQ(run.live, 0) << "blocks left, refusal " << run.n << " ("
                                       << modeName(m) << ")";
            });
        EXPECT_TRUE(done) << modeName(m);
    }
}

}  // namespace
