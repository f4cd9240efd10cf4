// Schema reading from memory: a table of small schemas and the exact
// reports each one gives (none for a correct one), then the parser context
// functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/tree.h>

#include "relaxng/relaxng_test_support.h"
#include "support/alloc_sweep.h"

using rngtest::Seen;

namespace {

// Must stay above grammar's callers, kAnyElement and kCases: those are initialised at start-up in
// the order they are written, and would otherwise read a string that isn't constructed yet.
const std::string NS = " xmlns='http://relaxng.org/ns/structure/1.0'";

// The content goes in unchanged and no start is added, so grammar("") gives a grammar without
// children, which the table uses as a case.
std::string grammar(const std::string &content) {
    return "<grammar" + NS + ">" + content + "</grammar>";
}
// Adds no combine attribute. Two calls joined give two starts that lack one, while a single call
// with two patterns gives one start with too many children; the table expects different reports
// for these.
std::string startWith(const std::string &pattern) { return "<start>" + pattern + "</start>"; }
// A small pattern that a start accepts. Cases that test something else use it to fill the start,
// so that it adds no reports of its own.
const std::string kAnyElement = "<element name='r'><empty/></element>";

// One row of the table. The reports field alone decides the outcome: a row with any report also
// expects the parse to return no schema.
struct Case {
    // Also used as the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *label;
    std::string schema;
    std::vector<Seen> reports;  // empty: the schema is accepted
};

// Joins the memory checks of the base fixture with the table row, so a rejected schema is checked
// for leaks just as an accepted one is.
class SchemaTable : public rngtest::RngMemoryChecked,
                    public ::testing::WithParamInterface<Case> {};

TEST_P(SchemaTable, ReportsExactly) {
    // The row lives in the static kCases data or in a copy held by the test framework, so a
    // reference is enough for the whole test.
    const Case &c = GetParam();
    // Has to exist before the parse, since it can only collect the reports raised while it is
    // alive.
    testsupport::ErrorCapture errors;
    // Rows may lean on defaults of the parser. Without a datatypeLibrary, data and value types are
    // looked up in the built-in library, which the reports call by the RELAX NG namespace itself.
    // It knows string and token, so data_unknown_type with int is refused there.
    xmlRelaxNGPtr schema = rngtest::parseMemory(c.schema);
    // Compares codes, texts and order. In define_bad_name the ref is reported before the define
    // because the start comes first in the grammar, and the forbidden pattern comes last because
    // it is judged on the resolved schema. The schema text is printed on failure, since the label
    // alone doesn't show it.
    EXPECT_EQ(rngtest::parserReports(errors), c.reports) << c.schema;
    // There is no middle outcome: a schema with any expected report must be refused, even where
    // the parser recovered far enough to report follow-on errors.
    if (c.reports.empty())
        EXPECT_NE(schema, nullptr);
    else
        EXPECT_EQ(schema, nullptr);
    // The exact comparison above covers codes and texts; this pass adds the severity.
    for (const auto &r : errors.reports) {
        // Reports from other domains, such as the XML parser, keep levels of their own and are
        // left out.
        if (r.domain != XML_FROM_RELAXNGP) continue;
        // Running out of memory is the one schema report raised as fatal; the others are plain
        // errors.
        EXPECT_EQ(r.level, r.code == XML_ERR_NO_MEMORY ? XML_ERR_FATAL : XML_ERR_ERROR);
    }
    // Reached with null for each row that is refused, which the function accepts.
    xmlRelaxNGFree(schema);
}

// Filled at start-up from NS, kAnyElement and the helpers, so it must stay below them. A faulty
// row should be correct apart from its one fault, and then lists the follow-on reports too. In
// starts_without_combine the missing combine is reported, the two starts are still joined as an
// interleave, and that is forbidden under start, hence two reports. In externalRef_no_href the
// reference yields no pattern, so the element around it is also reported as having no content.
const Case kCases[] = {
    // Correct schemas.
    {"element_root", "<element name='a'" + NS + "><text/></element>", {}},
    {"grammar_start_define",
     grammar(startWith("<ref name='a'/>") + "<define name='a'><element name='a'><empty/></element></define>"),
     {}},
    {"combine_choice",
     grammar(startWith("<ref name='a'/>") +
             "<define name='a'><element name='a'><empty/></element></define>"
             "<define name='a' combine='choice'><element name='b'><empty/></element></define>"),
     {}},
    // Combined starts make an interleave of the document elements, which a
    // start may not hold.
    {"combine_interleave_starts",
     grammar("<start combine='interleave'><element name='a'><empty/></element></start>"
             "<start><element name='b'><empty/></element></start>"),
     {{XML_RNGP_PAT_START_INTERLEAVE, "Found forbidden pattern start//interleave\n"}}},
    {"annotations_and_div",
     grammar("<x:doc xmlns:x='urn:x'>note</x:doc><div><!-- c -->" + startWith(kAnyElement) + "</div>"),
     {}},
    {"qname_bound_prefix",
     "<element xmlns:p='urn:p'" + NS + "><name>p:a</name><text/></element>", {}},
    {"name_normalised", grammar(startWith("<ref name=' a b '/>") +
                                 "<define name='ab'><element name='a'><empty/></element></define>"),
     {}},
    {"nested_grammar_parentRef",
     grammar(startWith("<element name='r'><grammar><start><parentRef name='x'/></start></grammar></element>") +
             "<define name='x'><empty/></define>"),
     {}},
    {"data_and_value_builtin",
     "<element name='r'" + NS + "><choice><data type='string'/><value type='token'> a  b </value>"
     "<value>x</value><list><data type='token'/></list></choice><attribute name='t'/></element>",
     {}},
    {"name_classes",
     "<element" + NS + "><choice><name>a</name><nsName ns='urn:n'><except><name>b</name></except></nsName>"
     "<anyName><except><nsName/><choice><name>c</name><name>d</name></choice></except></anyName></choice>"
     "<mixed><zeroOrMore><element><anyName/><text/></element></zeroOrMore></mixed></element>",
     {}},

    // Grammars, starts and defines.
    {"grammar_empty", grammar(""),
     {{XML_RNGP_GRAMMAR_EMPTY, "grammar has no children\n"},
      {XML_RNGP_GRAMMAR_NO_START, "Element <grammar> has no <start>\n"}}},
    {"grammar_no_start", grammar("<define name='a'><empty/></define>"),
     {{XML_RNGP_GRAMMAR_NO_START, "Element <grammar> has no <start>\n"}}},
    {"grammar_unexpected_child", grammar(startWith(kAnyElement) + "<empty/>"),
     {{XML_RNGP_GRAMMAR_CONTENT, "grammar has unexpected child empty\n"}}},
    {"start_empty_element", grammar("<start/>"),
     {{XML_RNGP_START_EMPTY, "start has no children\n"},
      {XML_RNGP_GRAMMAR_NO_START, "Element <grammar> has no <start>\n"}}},
    {"start_two_children", grammar(startWith(kAnyElement + kAnyElement)),
     {{XML_RNGP_START_CONTENT, "start more than one children\n"},
      {XML_RNGP_PAT_START_GROUP, "Found forbidden pattern start//group\n"}}},
    {"start_empty_not_empty", grammar(startWith("<empty><empty/></empty>")),
     {{XML_RNGP_EMPTY_CONTENT, "element empty is not empty\n"},
      {XML_RNGP_PAT_START_EMPTY, "Found forbidden pattern start//empty\n"}}},
    {"start_notAllowed_not_empty", grammar(startWith("<notAllowed><empty/></notAllowed>")),
     {{XML_RNGP_NOTALLOWED_NOT_EMPTY, "element notAllowed is not empty\n"}}},
    {"starts_without_combine", grammar(startWith(kAnyElement) + startWith(kAnyElement)),
     {{XML_RNGP_NEED_COMBINE, "Some <start> element miss the combine attribute\n"},
      {XML_RNGP_PAT_START_INTERLEAVE, "Found forbidden pattern start//interleave\n"}}},
    {"starts_both_combines",
     grammar("<start combine='choice'>" + kAnyElement + "</start><start combine='interleave'>" +
             kAnyElement + "</start>"),
     {{XML_RNGP_START_CHOICE_AND_INTERLEAVE, "<start> use both 'choice' and 'interleave'\n"}}},
    {"start_unknown_combine",
     grammar("<start combine='all'>" + kAnyElement + "</start>" + startWith(kAnyElement)),
     {{XML_RNGP_UNKNOWN_COMBINE, "<start> uses unknown combine value 'all''\n"},
      {XML_RNGP_PAT_START_INTERLEAVE, "Found forbidden pattern start//interleave\n"}}},
    {"defines_without_combine",
     grammar(startWith("<ref name='a'/>") + "<define name='a'><empty/></define><define name='a'><text/></define>"),
     {{XML_RNGP_NEED_COMBINE, "Some defines for a needs the combine attribute\n"},
      {XML_RNGP_PAT_START_TEXT, "Found forbidden pattern start//text\n"}}},
    {"defines_both_combines",
     grammar(startWith("<element name='r'><ref name='a'/></element>") +
             "<define name='a' combine='choice'><empty/></define>"
             "<define name='a' combine='interleave'><text/></define>"),
     {{XML_RNGP_DEF_CHOICE_AND_INTERLEAVE, "Defines for a use both 'choice' and 'interleave'\n"}}},
    {"defines_unknown_combine",
     grammar(startWith("<element name='r'><ref name='a'/></element>") +
             "<define name='a' combine='x'><empty/></define>"
             "<define name='a'><text/></define>"),
     {{XML_RNGP_UNKNOWN_COMBINE, "Defines for a use unknown combine value 'x''\n"}}},
    {"define_no_name", grammar(startWith(kAnyElement) + "<define><empty/></define>"),
     {{XML_RNGP_DEFINE_NAME_MISSING, "define has no name\n"}}},
    {"define_bad_name", grammar(startWith("<ref name='a:b'/>") + "<define name='a:b'><empty/></define>"),
     {{XML_RNGP_REF_NAME_INVALID, "ref name 'a:b' is not an NCName\n"},
      {XML_RNGP_INVALID_DEFINE_NAME, "define name 'a:b' is not an NCName\n"},
      {XML_RNGP_PAT_START_EMPTY, "Found forbidden pattern start//empty\n"}}},
    {"define_no_children", grammar(startWith("<ref name='a'/>") + "<define name='a'/>"),
     {{XML_RNGP_DEFINE_EMPTY, "define has no children\n"}}},
    {"ref_no_definition", grammar(startWith("<ref name='missing'/>")),
     {{XML_RNGP_REF_NO_DEF, "Reference missing has no matching definition\n"},
      {XML_RNGP_REF_NO_DEF, "Internal found no define for ref missing\n"}}},
    {"ref_cycle",
     grammar(startWith("<ref name='a'/>") + "<define name='a'><ref name='a'/></define>"),
     {{XML_RNGP_REF_CYCLE, "Detected a cycle in a references\n"}}},
    {"ref_cycle_under_attribute",
     grammar(startWith("<element name='r'><attribute name='t'><ref name='a'/></attribute></element>") +
             "<define name='a'><ref name='a'/></define>"),
     {{XML_RNGP_REF_CYCLE, "Detected a cycle in a references\n"}}},
    {"ref_without_grammar", "<element name='r'" + NS + "><ref name='x'/></element>",
     {{XML_RNGP_REF_NO_DEF, "Reference x has no matching definition\n"},
      {XML_RNGP_REF_NO_DEF, "Internal found no define for ref x\n"}}},
    {"parentRef_bad_name_not_empty",
     grammar(startWith("<element name='r'><grammar><start><parentRef name='1x'><empty/></parentRef>"
                       "</start></grammar></element>") + "<define name='1x'><empty/></define>"),
     {{XML_RNGP_PARENTREF_NAME_INVALID, "parentRef name '1x' is not an NCName\n"},
      {XML_RNGP_PARENTREF_NOT_EMPTY, "parentRef is not empty\n"},
      {XML_RNGP_INVALID_DEFINE_NAME, "define name '1x' is not an NCName\n"}}},
    {"ref_no_name", grammar(startWith("<element name='r'><ref/></element>")),
     {{XML_RNGP_REF_NO_NAME, "ref has no name\n"},
      {XML_RNGP_REF_CREATE_FAILED, "Error refs definitions\n"}}},
    {"ref_not_empty",
     grammar(startWith("<ref name='a'><empty/></ref>") + "<define name='a'><element name='a'><empty/></element></define>"),
     {{XML_RNGP_REF_NOT_EMPTY, "ref is not empty\n"}}},
    {"parentRef_no_parent", grammar(startWith("<element name='r'><parentRef name='a'/></element>")),
     {{XML_RNGP_PARENTREF_NO_PARENT, "Use of parentRef without a parent grammar\n"}}},
    {"parentRef_no_name",
     grammar(startWith("<element name='r'><grammar><start><parentRef/></start></grammar></element>")),
     {{XML_RNGP_PARENTREF_NO_NAME, "parentRef has no name\n"},
      {XML_RNGP_REF_NO_DEF, "Internal found no define for parent refs\n"}}},

    // Cleanup reports.
    {"foreign_in_name",
     "<element" + NS + " xmlns:x='urn:x'><name>a<x:y/></name><empty/></element>",
     {{XML_RNGP_FOREIGN_ELEMENT, "element name doesn't allow foreign elements\n"}}},
    {"attribute_not_allowed", "<element name='a' type='t'" + NS + "><empty/></element>",
     {{XML_RNGP_FORBIDDEN_ATTRIBUTE, "Attribute type is not allowed on element\n"}}},
    {"attribute_unknown", "<element name='a' foo='1'" + NS + "><empty/></element>",
     {{XML_RNGP_UNKNOWN_ATTRIBUTE, "Unknown attribute foo on element\n"}}},
    {"combine_not_allowed", "<element name='a' combine='choice'" + NS + "><empty/></element>",
     {{XML_RNGP_FORBIDDEN_ATTRIBUTE, "Attribute combine is not allowed on element\n"}}},
    {"datatypeLibrary_relative",
     "<element name='a' datatypeLibrary='rel/x'" + NS + "><empty/></element>",
     {{XML_RNGP_URI_NOT_ABSOLUTE, "Attribute datatypeLibrary URI rel/x is not absolute\n"}}},
    {"datatypeLibrary_fragment",
     "<element name='a' datatypeLibrary='urn:x#f'" + NS + "><empty/></element>",
     {{XML_RNGP_URI_FRAGMENT, "Attribute datatypeLibrary URI urn:x#f has a fragment ID\n"}}},
    {"datatypeLibrary_invalid",
     "<element name='a' datatypeLibrary='a b:%'" + NS + "><empty/></element>",
     {{XML_RNGP_INVALID_URI, "Attribute datatypeLibrary contains invalid URI a b:%\n"}}},
    {"qname_unbound_prefix", "<element" + NS + "><name>q:a</name><text/></element>",
     {{XML_RNGP_PREFIX_UNDEFINED, "xmlRelaxNGParse: no namespace for prefix q\n"},
      {XML_RNGP_ELEMENT_NAME, "Element element name 'q:a' is not an NCName\n"}}},
    {"anyName_except_anyName",
     "<element" + NS + "><anyName><except><anyName/></except></anyName><empty/></element>",
     {{XML_RNGP_PAT_ANYNAME_EXCEPT_ANYNAME, "Found anyName/except//anyName forbidden construct\n"}}},
    {"nsName_except_anyName",
     "<element" + NS + "><nsName ns='u'><except><anyName/></except></nsName><empty/></element>",
     {{XML_RNGP_PAT_NSNAME_EXCEPT_ANYNAME, "Found nsName/except//anyName forbidden construct\n"}}},
    {"nsName_except_nsName",
     "<element" + NS + "><nsName ns='u'><except><nsName ns='v'/></except></nsName><empty/></element>",
     {{XML_RNGP_PAT_NSNAME_EXCEPT_NSNAME, "Found nsName/except//nsName forbidden construct\n"}}},
    {"externalRef_no_href", "<element name='a'" + NS + "><externalRef/></element>",
     {{XML_RNGP_MISSING_HREF, "xmlRelaxNGParse: externalRef has no href attribute\n"},
      {XML_RNGP_ELEMENT_NO_CONTENT, "xmlRelaxNGParseElement: element has no content\n"}}},
    {"externalRef_fragment", "<element name='a'" + NS + "><externalRef href='x.rng#f'/><empty/></element>",
     {{XML_RNGP_HREF_ERROR, "Fragment forbidden in URI for externalRef x.rng#f\n"}}},
    {"include_no_href", grammar(startWith(kAnyElement) + "<include/>"),
     {{XML_RNGP_MISSING_HREF, "xmlRelaxNGParse: include has no href attribute\n"}}},

    // Patterns.
    {"element_no_children", "<element" + NS + "/>",
     {{XML_RNGP_ELEMENT_EMPTY, "xmlRelaxNGParseElement: element has no children\n"}}},
    {"element_no_content", "<element name='a'" + NS + "/>",
     {{XML_RNGP_ELEMENT_NO_CONTENT, "xmlRelaxNGParseElement: element has no content\n"}}},
    {"element_bad_name", "<element name='1a'" + NS + "><empty/></element>",
     {{XML_RNGP_ELEMENT_NAME, "Element element name '1a' is not an NCName\n"}}},
    {"attribute_no_children", "<element name='a'" + NS + "><attribute/></element>",
     {{XML_RNGP_ATTRIBUTE_EMPTY, "xmlRelaxNGParseattribute: attribute has no children\n"},
      {XML_RNGP_ANYNAME_ATTR_ANCESTOR, "Found anyName attribute without oneOrMore ancestor\n"}}},
    {"attribute_multiple_children",
     "<element name='a'" + NS + "><attribute name='b'><text/><text/></attribute></element>",
     {{XML_RNGP_ATTRIBUTE_CHILDREN, "attribute has multiple children\n"}}},
    {"attribute_xmlns_name", "<element name='a'" + NS + "><attribute name='xmlns'/></element>",
     {{XML_RNGP_XMLNS_NAME, "Attribute with QName 'xmlns' is not allowed\n"}}},
    {"attribute_xmlns_ns",
     "<element name='a'" + NS + "><attribute name='b' ns='http://www.w3.org/2000/xmlns/'/></element>",
     {{XML_RNGP_XML_NS, "Attribute with namespace 'http://www.w3.org/2000/xmlns/' is not allowed\n"}}},
    {"empty_with_child", "<element name='a'" + NS + "><empty><text/></empty></element>",
     {{XML_RNGP_EMPTY_NOT_EMPTY, "empty: had a child node\n"}}},
    {"text_with_child", "<element name='a'" + NS + "><text><empty/></text></element>",
     {{XML_RNGP_TEXT_HAS_CHILD, "text: had a child node\n"}}},
    {"notAllowed_with_child", "<element name='a'" + NS + "><notAllowed><empty/></notAllowed></element>",
     {{XML_RNGP_NOTALLOWED_NOT_EMPTY, "xmlRelaxNGParse: notAllowed element is not empty\n"}}},
    {"choice_empty", "<element name='a'" + NS + "><choice/></element>",
     {{XML_RNGP_EMPTY_CONSTRUCT, "Element choice is empty\n"}}},
    {"oneOrMore_empty", "<element name='a'" + NS + "><oneOrMore/></element>",
     {{XML_RNGP_EMPTY_CONSTRUCT, "Element oneOrMore is empty\n"}}},
    {"mixed_empty", "<element name='a'" + NS + "><mixed/><empty/></element>",
     {{XML_RNGP_EMPTY_CONSTRUCT, "Mixed is empty\n"}}},
    {"interleave_empty", "<element name='a'" + NS + "><interleave/></element>",
     {{XML_RNGP_INTERLEAVE_NO_CONTENT, "Element interleave is empty\n"}}},
    {"unexpected_node", "<element name='a'" + NS + "><define name='x'><empty/></define></element>",
     {{XML_RNGP_UNKNOWN_CONSTRUCT, "Unexpected node define is not a pattern\n"}}},
    {"name_class_choice_empty", "<element" + NS + "><choice/><empty/></element>",
     {{XML_RNGP_CHOICE_EMPTY, "Element choice is empty\n"}}},
    {"name_class_expected", "<element" + NS + "><empty/><empty/></element>",
     {{XML_RNGP_CHOICE_CONTENT, "expecting name, anyName, nsName or choice : got empty\n"}}},
    {"except_expected", "<element" + NS + "><anyName><name>a</name></anyName><empty/></element>",
     {{XML_RNGP_EXCEPT_MISSING, "Expecting an except node\n"}}},
    {"except_name_class_empty", "<element" + NS + "><anyName><except/></anyName><empty/></element>",
     {{XML_RNGP_EXCEPT_EMPTY, "except has no content\n"}}},
    {"data_no_type", "<element name='a'" + NS + "><data/></element>",
     {{XML_RNGP_TYPE_MISSING, "data has no type\n"}}},
    {"data_bad_type", "<element name='a'" + NS + "><data type='a:b'/></element>",
     {{XML_RNGP_TYPE_VALUE, "data type 'a:b' is not an NCName\n"},
      {XML_RNGP_TYPE_NOT_FOUND,
       "Error type 'a:b' is not exported by type library 'http://relaxng.org/ns/structure/1.0'\n"}}},
    {"data_unknown_type", "<element name='a'" + NS + "><data type='int'/></element>",
     {{XML_RNGP_TYPE_NOT_FOUND,
       "Error type 'int' is not exported by type library 'http://relaxng.org/ns/structure/1.0'\n"}}},
    {"data_builtin_params",
     "<element name='a'" + NS + "><data type='string'><param name='length'>1</param>"
     "<param name='pattern'>x</param></data></element>",
     {{XML_RNGP_PARAM_FORBIDDEN,
       "Type library 'http://relaxng.org/ns/structure/1.0' does not allow type parameters\n"}}},
    {"data_xsd_library_unknown_type",
     "<element name='a' datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'" + NS +
         "><data type='integr'/></element>",
     {{XML_RNGP_TYPE_NOT_FOUND,
       "Error type 'integr' is not exported by type library "
       "'http://www.w3.org/2001/XMLSchema-datatypes'\n"}}},
    {"data_library_escaped",
     "<element name='a' datatypeLibrary='urn:a%41'" + NS + "><data type='int'/></element>",
     {{XML_RNGP_UNKNOWN_TYPE_LIB, "Use of unregistered type library 'urn:a%2541'\n"}}},
    {"data_except_empty", "<element name='a'" + NS + "><data type='string'><except/></data></element>",
     {{XML_RNGP_EXCEPT_NO_CONTENT, "except has no content\n"}}},
    {"data_unexpected_content",
     "<element name='a'" + NS + "><data type='string'><empty/></data></element>",
     {{XML_RNGP_DATA_CONTENT, "Element data has unexpected content empty\n"}}},
    {"param_without_name",
     "<element name='a' datatypeLibrary='urn:lib'" + NS + "><data type='t'><param>1</param></data></element>",
     {{XML_RNGP_UNKNOWN_TYPE_LIB, "Use of unregistered type library 'urn:lib'\n"},
      {XML_RNGP_PARAM_NAME_MISSING, "param has no name\n"}}},
    {"except_name_class_twice",
     "<element" + NS + "><anyName><except><name>a</name></except><except><name>b</name></except>"
     "</anyName><empty/></element>",
     {{XML_RNGP_EXCEPT_MULTIPLE, "exceptNameClass allows only a single except node\n"}}},
    {"value_bad_type", "<element name='a'" + NS + "><value type='a b'>x</value></element>",
     {{XML_RNGP_TYPE_VALUE, "value type 'a b' is not an NCName\n"},
      {XML_RNGP_TYPE_NOT_FOUND,
       "Error type 'a b' is not exported by type library 'http://relaxng.org/ns/structure/1.0'\n"}}},
    {"externalRef_bad_uri", "<element name='a'" + NS + "><externalRef href='a b'/><empty/></element>",
     {{XML_RNGP_HREF_ERROR, "Incorrect URI for externalRef a b\n"}}},
    {"value_element_child", "<element name='a'" + NS + "><value><empty/></value></element>",
     {{XML_RNGP_TEXT_EXPECTED, "Expecting a single text value for <value>content\n"}}},
    {"value_unknown_type", "<element name='a'" + NS + "><value type='int'>1</value></element>",
     {{XML_RNGP_TYPE_NOT_FOUND,
       "Error type 'int' is not exported by type library 'http://relaxng.org/ns/structure/1.0'\n"}}},
};

// Runs ReportsExactly once for each row, so a new row needs no other change. It must follow
// kCases, whose size ValuesIn takes from the array type.
INSTANTIATE_TEST_SUITE_P(Reports, SchemaTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Without this the tests would be numbered by position, and adding a
                             // row would rename those after it. With it the first row runs as
                             // Reports/SchemaTable.ReportsExactly/element_root.
                             return std::string(info.param.label);
                         });

// Adds nothing to the base; it groups these tests under a name of their own while keeping the
// memory checks.
class ParserContext : public rngtest::RngMemoryChecked {};

// Bad input is refused when the context is made, so a caller sees the null at once and not in the
// later parse.
TEST_F(ParserContext, ConstructorsRefuseMissingInput) {
    EXPECT_EQ(xmlRelaxNGNewParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlRelaxNGNewMemParserCtxt(nullptr, 10), nullptr);
    // The buffer is valid here and the size of 0 is the sole reason for refusal; the line above is
    // the reverse, a size without a buffer.
    EXPECT_EQ(xmlRelaxNGNewMemParserCtxt("<a/>", 0), nullptr);
    EXPECT_EQ(xmlRelaxNGNewDocParserCtxt(nullptr), nullptr);
    // A caller may pass the constructor's result on unchecked: a null context gives a null schema,
    // and the two free functions below take null as well.
    EXPECT_EQ(xmlRelaxNGParse(nullptr), nullptr);
    xmlRelaxNGFreeParserCtxt(nullptr);
    xmlRelaxNGFree(nullptr);
}

TEST_F(ParserContext, SetFlagKnowsTwoBits) {
    // The size 4 counts the characters of "<a/>" without the terminating zero. The context is
    // never parsed in this test, so its content doesn't matter.
    xmlRelaxNGParserCtxtPtr ctxt = xmlRelaxNGNewMemParserCtxt("<a/>", 4);
    ASSERT_NE(ctxt, nullptr);
    // A null context and an unknown flag share the same result, -1, so a caller can't tell them
    // apart.
    EXPECT_EQ(xmlRelaxParserSetFlag(nullptr, 1), -1);
    // 3 is 1 + 2, both known bits set in one call.
    EXPECT_EQ(xmlRelaxParserSetFlag(ctxt, 3), 0);
    EXPECT_EQ(xmlRelaxParserSetFlag(ctxt, 4), -1);
    // 5 is 4 + 1. One known bit doesn't rescue the call; any unknown bit makes it fail.
    EXPECT_EQ(xmlRelaxParserSetFlag(ctxt, 5), -1);
    xmlRelaxNGFreeParserCtxt(ctxt);
}

// Two functions with the same empty body, kept apart so that a getter that swapped the error and
// warning channels would be noticed by address. Neither has to print anything.
void errorChannel(void *, const char *, ...) {}
void warningChannel(void *, const char *, ...) {}

// Gathers report codes in the order they arrive, which lets a test compare a whole parse with one
// expected vector.
struct Collected {
    std::vector<int> codes;
    // Static because the library takes a plain function pointer; the object arrives through the
    // data argument instead. That argument must therefore point to a Collected that is still alive
    // when a report is raised.
    static void handle(void *data, xmlError *e) {
        static_cast<Collected *>(data)->codes.push_back(e->code);
    }
};

// Walks one context through its whole handler life: plain channels set and read back, then
// replaced by a structured handler, then used in a real parse.
TEST_F(ParserContext, ErrorSettersAndGetter) {
    xmlRelaxNGParserCtxtPtr ctxt = xmlRelaxNGNewMemParserCtxt("<a/>", 4);
    ASSERT_NE(ctxt, nullptr);
    xmlRelaxNGValidityErrorFunc err = nullptr;
    xmlRelaxNGValidityWarningFunc warn = nullptr;
    void *data = nullptr;
    // A null context is an error, even though all three output pointers are valid.
    EXPECT_EQ(xmlRelaxNGGetParserErrors(nullptr, &err, &warn, &data), -1);
    // Only its address is used, as a value that can't be mistaken for null or for the later
    // handler's data.
    int marker = 0;
    xmlRelaxNGSetParserErrors(ctxt, errorChannel, warningChannel, &marker);
    EXPECT_EQ(xmlRelaxNGGetParserErrors(ctxt, &err, &warn, &data), 0);
    EXPECT_EQ(err, errorChannel);
    EXPECT_EQ(warn, warningChannel);
    EXPECT_EQ(data, &marker);
    // Each output pointer is optional, so a caller can ask for just the ones it needs. The context
    // is what decides between 0 and -1.
    EXPECT_EQ(xmlRelaxNGGetParserErrors(ctxt, nullptr, nullptr, nullptr), 0);

    // The structured handler clears both plain ones and receives every
    // report of the parse.
    Collected seen;
    // The plain and structured handlers share one data pointer: after this call the getter returns
    // &seen where it returned &marker before. Code that sets both kinds must expect the later call
    // to win.
    xmlRelaxNGSetParserStructuredErrors(ctxt, Collected::handle, &seen);
    EXPECT_EQ(xmlRelaxNGGetParserErrors(ctxt, &err, &warn, &data), 0);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(warn, nullptr);
    EXPECT_EQ(data, &seen);
    // The root <a/> is not in the RELAX NG namespace, so the cleanup drops it and nothing is left
    // to read as a schema. That gives exactly one report, the one for an empty document.
    EXPECT_EQ(xmlRelaxNGParse(ctxt), nullptr);
    EXPECT_EQ(seen.codes, (std::vector<int>{XML_RNGP_EMPTY}));
    // Freed while seen is still in scope, so the context never holds a pointer to a dead object.
    xmlRelaxNGFreeParserCtxt(ctxt);
}

TEST_F(ParserContext, MemorySchemaTakesTheMemoryBase) {
    // A bare element as the root, without grammar or start. The expected dump shows that both are
    // supplied when the schema is built.
    const std::string text = "<element name='a'" + NS + "><empty/></element>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    ASSERT_NE(schema, nullptr);
    // The whole dump is compared, first line included. A schema read from memory has no file name,
    // so that line is fixed text and needs no trimming.
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDump, schema),
              "RelaxNG: in_memory_buffer\n"
              "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\">\n<start>\n"
              "<element>\n<name ns=\"\">a</name>\n<empty/>\n</element>\n</start>\n</grammar>\n");
    xmlRelaxNGFree(schema);
}

// Two ways to end without a schema: text that isn't well-formed XML, and text that is well-formed
// but holds nothing of RELAX NG. They give different codes, so a caller can tell them apart.
TEST_F(ParserContext, UnreadableMemoryAndEmptyDocuments) {
    testsupport::ErrorCapture errors;
    // The tag is never closed, so no document comes out of the XML parser. The expected list holds
    // just the schema parser's own summary of that.
    EXPECT_EQ(rngtest::parseMemory("<a"), nullptr);
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<Seen>{{XML_RNGP_PARSE_ERROR, "xmlRelaxNGParse: could not parse schemas\n"}}));
    // Drops the report of the first parse, as the comparison below is exact.
    errors.clear();
    // A root that the cleanup removes leaves the document empty.
    EXPECT_EQ(rngtest::parseMemory("<foreign/>"), nullptr);
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<Seen>{{XML_RNGP_EMPTY, "xmlRelaxNGParse: in_memory_buffer is empty\n"}}));
}

// Follows the ownership of three objects: the caller's document, the copy inside the context, and
// the schema made from that copy.
TEST_F(ParserContext, DocumentContextParsesItsCopyOnce) {
    const std::string text = "<element name='a'" + NS + "><empty/></element>";
    // Parsed here by the test, which therefore owns the document and frees it at the end; the
    // context doesn't take it over.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "s.rng", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlRelaxNGParserCtxtPtr ctxt = xmlRelaxNGNewDocParserCtxt(doc);
    ASSERT_NE(ctxt, nullptr);
    // The first parse uses up the copy. What it needs from there on belongs to the schema, so the
    // context has nothing left for another parse.
    xmlRelaxNGPtr schema = xmlRelaxNGParse(ctxt);
    ASSERT_NE(schema, nullptr);
    // The caller's document is untouched: the cleanup worked on the copy.
    EXPECT_NE(xmlHasProp(xmlDocGetRootElement(doc), reinterpret_cast<const xmlChar *>("name")), nullptr);
    testsupport::ErrorCapture errors;
    // A second parse is an error with a report and a null result, not a second schema. One context
    // serves one parse.
    EXPECT_EQ(xmlRelaxNGParse(ctxt), nullptr);
    EXPECT_EQ(rngtest::parserReports(errors),
              (std::vector<Seen>{{XML_RNGP_EMPTY, "xmlRelaxNGParse: nothing to parse\n"}}));
    // The context goes first, then the schema, then the document. Each is freed exactly once, so a
    // part owned by two of them would be released twice here.
    xmlRelaxNGFreeParserCtxt(ctxt);
    xmlRelaxNGFree(schema);
    xmlFreeDoc(doc);

    // A context that is never parsed frees its copy.
    doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "s.rng", nullptr, 0);
    // The context is made and freed in one step. Its copy was never handed to a schema, so the
    // context itself has to release it, or the memory check of the fixture would find it.
    xmlRelaxNGFreeParserCtxt(xmlRelaxNGNewDocParserCtxt(doc));
    xmlFreeDoc(doc);
}

// Uses the same text as MemorySchemaTakesTheMemoryBase, but looks at the XML tree instead of the
// patterns.
TEST_F(ParserContext, RootElementSchemaIsWrappedInAStart) {
    const std::string text = "<element name='a'" + NS + "><empty/></element>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(text);
    ASSERT_NE(schema, nullptr);
    // The cleaned document shows the name attribute turned into an element.
    EXPECT_EQ(rngtest::captureDump(xmlRelaxNGDumpTree, schema),
              "<?xml version=\"1.0\"?>\n<element xmlns=\"http://relaxng.org/ns/structure/1.0\">"
              "<name ns=\"\">a</name><empty/></element>\n");
    xmlRelaxNGFree(schema);
}

}  // namespace

namespace {

// A fixture of its own, so the slow sweep can be selected or skipped by name.
class MemoryFailures : public rngtest::RngMemoryChecked {};

// The schema has to be a correct one, as the run without a failure must accept it. Its defines are
// recursive: a refers to b, and b reaches a again through parentRef in a nested grammar. This is
// allowed because each turn passes through an element, unlike ref_cycle in the table, where a
// refers straight to itself.
TEST_F(MemoryFailures, EveryFailedAllocationFailsCleanly) {
    // Grammars, combined defines and starts, interleaves, name classes,
    // data and values, a nested grammar, and reports on the way.
    const std::string text =
        "<grammar" + NS + " xmlns:p='urn:p'><start combine='choice'><ref name='a'/></start>"
        "<start combine='choice'><element><choice><name>p:x</name><anyName><except><nsName ns='u'/>"
        "</except></anyName></choice><mixed><ref name='b'/></mixed></element></start>"
        "<define name='a'><element name='a'><attribute name='t'><value type='token'> v </value>"
        "</attribute><interleave><ref name='b'/><optional><element name='d'><data type='string'/></element></optional></interleave>"
        "</element></define><define name='b' combine='interleave'><element name='b'><grammar><start>"
        "<parentRef name='a'/></start></grammar></element></define>"
        "<define name='b' combine='interleave'><zeroOrMore><element name='c'><list><data type='token'/>"
        "</list></element></zeroOrMore></define><div><define name='z'><notAllowed/></define></div>"
        "</grammar>";
    // Declared outside the two lambdas because the first one sets it and the second one inspects
    // it.
    xmlRelaxNGPtr schema = nullptr;
    std::string dumped;
    bool done = testsupport::sweepAllocationFailures(
        3000,
        [&] {
            // Made anew for each run and gone when the run ends, so output from one run can't pile
            // up into the next.
            testsupport::GenericCapture generic;
            schema = rngtest::parseMemory(text);
            // The dump is part of the sweep, so its allocations are put to the test too. It is
            // also called when the parse failed and the schema is null.
            dumped = rngtest::captureDump(xmlRelaxNGDump, schema);
            // Has to happen before the run ends, since the check that follows expects no live
            // memory. With a null schema it does nothing.
            xmlRelaxNGFree(schema);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            // Only a run without a triggered failure has a known result. The schema is already
            // freed at this point, so the pointer may be compared with null but not followed.
            if (!run.triggered) {
                EXPECT_NE(schema, nullptr);
            }
            // Holds for each run, failed or not: wherever the failure strikes, what was built up
            // to then must have been released.
            EXPECT_EQ(run.live, 0);
        });
    EXPECT_TRUE(done);
}

}  // namespace
