// Validation of instances against compiled schemas: one table of (schema,
// instance, reports) run through the tree walk, the SAX plug on a parser the
// test drives, and stream validation, which must agree on codes and texts;
// defaults written into the tree, the plug's splicing, the stream's
// ownership of its input, entity references, reuse of a context, and
// hostile instances (deep nesting, very many attributes).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_modes.h"
#include "schemas/xsd_test_support.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

const char *const kXsdNs = "http://www.w3.org/2001/XMLSchema";

std::string xsd(const std::string &body, const std::string &extra = "") {
    return std::string("<xs:schema xmlns:xs='") + kXsdNs + "' " + extra + ">" + body +
           "</xs:schema>";
}

using xsdtest::compile;
using xsdtest::Mode;
using xsdtest::modeName;
using xsdtest::Outcome;
using xsdtest::OwnedSchema;
using xsdtest::RunSettings;
using xsdtest::runMode;
using xsdtest::trimmed;

class SchemaValidate : public xsdtest::Xsd {};

// ---- The table ---------------------------------------------------------------

struct Case {
    const char *name;
    std::string schema;
    std::string instance;
    std::vector<std::string> reports;  // "code|message", in order
};

const std::string kSimple = xsd(
    "<xs:simpleType name='small'><xs:restriction base='xs:int'>"
    "<xs:maxInclusive value='10'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='ints'><xs:list itemType='xs:int'/></xs:simpleType>"
    "<xs:simpleType name='two'><xs:restriction base='ints'><xs:minLength value='2'/>"
    "</xs:restriction></xs:simpleType>"
    "<xs:simpleType name='color'><xs:restriction base='xs:string'>"
    "<xs:enumeration value='red'/><xs:enumeration value='blue'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='intOrDate'><xs:union memberTypes='xs:int xs:date'/></xs:simpleType>"
    "<xs:element name='n' type='small'/>"
    "<xs:element name='l' type='two'/>"
    "<xs:element name='c' type='color'/>"
    "<xs:element name='u' type='intOrDate'/>"
    "<xs:element name='q' type='xs:QName'/>"
    "<xs:element name='qs'><xs:complexType><xs:sequence><xs:element ref='q'/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='fx' type='xs:string' fixed='a'/>"
    "<xs:element name='df' type='xs:int' default='5'/>");

const std::string kAttrs = xsd(
    "<xs:element name='r'><xs:complexType>"
    "<xs:attribute name='req' type='xs:int' use='required'/>"
    "<xs:attribute name='opt' type='xs:boolean'/>"
    "<xs:attribute name='fix' type='xs:decimal' fixed='1.5'/>"
    "<xs:attribute name='def' type='xs:string' default='d'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='w'><xs:complexType>"
    "<xs:anyAttribute namespace='urn:x' processContents='strict'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='s' type='xs:int'/>"
    "<xs:element name='e'><xs:complexType/></xs:element>");

const std::string kContent = xsd(
    "<xs:element name='seq'><xs:complexType><xs:sequence>"
    "<xs:element name='a' type='xs:int'/><xs:element name='b' minOccurs='0'/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='mix'><xs:complexType mixed='true'><xs:sequence>"
    "<xs:element name='a' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='nil' nillable='true'><xs:complexType><xs:sequence>"
    "<xs:element name='a' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='nofix' nillable='true' type='xs:string' fixed='k'/>"
    "<xs:element name='notnil' type='xs:string'/>"
    "<xs:element name='abs' abstract='true' type='xs:string'/>"
    "<xs:complexType name='base'><xs:sequence><xs:element name='a'/></xs:sequence>"
    "</xs:complexType>"
    "<xs:complexType name='ext'><xs:complexContent><xs:extension base='base'><xs:sequence>"
    "<xs:element name='b'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
    "<xs:element name='blk' type='base' block='extension'/>"
    "<xs:element name='open' type='base'/>"
    "<xs:element name='lax'><xs:complexType><xs:sequence>"
    "<xs:any processContents='lax' minOccurs='0' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='skip'><xs:complexType><xs:sequence>"
    "<xs:any processContents='skip' namespace='##other' minOccurs='0'/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='strict'><xs:complexType><xs:sequence>"
    "<xs:any processContents='strict' namespace='##any'/>"
    "</xs:sequence></xs:complexType></xs:element>"
    "<xs:element name='simplec'><xs:complexType><xs:simpleContent>"
    "<xs:extension base='xs:int'/></xs:simpleContent></xs:complexType></xs:element>"
    "<xs:element name='mixfix' fixed='v'><xs:complexType mixed='true'><xs:sequence>"
    "<xs:element name='a' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>");

const std::string kXsi = "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

const std::string kLongItems = xsd(
    "<xs:simpleType name='w'><xs:restriction base='xs:token'><xs:maxLength value='150'/>"
    "<xs:pattern value='[a-z]+'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='ws'><xs:list itemType='w'/></xs:simpleType>"
    "<xs:simpleType name='pick'><xs:restriction base='xs:NCName'><xs:enumeration value='one'/>"
    "<xs:enumeration value='two'/><xs:minLength value='3'/></xs:restriction></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='l' type='ws' maxOccurs='unbounded'/></xs:sequence>"
    "<xs:attribute name='p' type='pick'/></xs:complexType></xs:element>");

std::vector<Case> cases() {
    return {
        {"simple valid", kSimple, "<n>7</n>", {}},
        {"facet maxInclusive", kSimple, "<n>11</n>",
         {"1834|Element 'n': [facet 'maxInclusive'] The value '11' is greater than the maximum "
          "value allowed ('10')."}},
        {"not an int", kSimple, "<n>x</n>",
         {"1824|Element 'n': 'x' is not a valid value of the atomic type 'small'."}},
        {"list minLength", kSimple, "<l>1</l>",
         {"1831|Element 'l': [facet 'minLength'] The value has a length of '1'; this underruns "
          "the allowed minimum length of '2'.",
          "1825|Element 'l': '1' is not a valid value of the list type 'two'."}},
        {"list valid", kSimple, "<l> 1  2 </l>", {}},
        {"enumeration", kSimple, "<c>green</c>",
         {"1840|Element 'c': [facet 'enumeration'] The value 'green' is not an element of the "
          "set {'red', 'blue'}."}},
        {"union second member", kSimple, "<u>2004-01-01</u>", {}},
        {"union none", kSimple, "<u>x</u>",
         {"1826|Element 'u': 'x' is not a valid value of the union type 'intOrDate'."}},
        {"QName bound", kSimple, "<q xmlns:p='urn:p'>p:x</q>", {}},
        {"QName unbound", kSimple, "<q>p:x</q>",
         {"1824|Element 'q': The QName value 'p:x' has no corresponding namespace declaration "
          "in scope."}},
        {"QName bound on an ancestor", kSimple, "<qs xmlns:p='urn:p'><q>p:x</q></qs>", {}},
        {"QName prefix out of scope", kSimple,
         "<qs xmlns:o='urn:o'><q>p:x</q></qs>",
         {"1824|Element 'q': The QName value 'p:x' has no corresponding namespace declaration "
          "in scope."}},
        {"fixed simple ok", kSimple, "<fx>a</fx>", {}},
        {"fixed simple mismatch", kSimple, "<fx>b</fx>",
         {"1858|Element 'fx': The actual value 'b' does not match the fixed value constraint "
          "'a'."}},
        {"default on empty", kSimple, "<df/>", {}},
        {"no declaration for root", kSimple, "<zz><n>bad</n></zz>",
         {"1845|Element 'zz': No matching global declaration available for the validation "
          "root."}},
        {"attributes valid", kAttrs, "<r req='3' opt='true' fix='1.50'/>", {}},
        {"required missing", kAttrs, "<r/>",
         {"1868|Element 'r': The attribute 'req' is required but missing."}},
        {"attribute not allowed", kAttrs, "<r req='1' zz='1'/>",
         {"1866|Element 'r', attribute 'zz': The attribute 'zz' is not allowed."}},
        {"attribute bad value", kAttrs, "<r req='x'/>",
         {"1824|Element 'r', attribute 'req': 'x' is not a valid value of the atomic type "
          "'xs:int'."}},
        {"fixed attribute mismatch", kAttrs, "<r req='1' fix='2'/>",
         {"1874|Element 'r', attribute 'fix': The value '2' does not match the fixed value "
          "constraint '1.5'."}},
        {"wildcard refuses namespace", kAttrs, "<w xmlns:y='urn:y' y:a='1'/>",
         {"1867|Element 'w', attribute '{urn:y}a': The attribute '{urn:y}a' is not allowed."}},
        {"strict attribute wildcard without declaration", kAttrs,
         "<w xmlns:x='urn:x' x:a='1'/>",
         {"1878|Element 'w', attribute '{urn:x}a': No matching global attribute declaration "
          "available, but demanded by the strict wildcard."}},
        {"attribute on simple type", kAttrs, "<s a='1'>1</s>",
         {"1827|Element 's', attribute 'a': The attribute 'a' is not allowed."}},
        {"xsi attributes are not reported", kAttrs,
         "<s " + kXsi + " xsi:schemaLocation='a b'>1</s>", {}},
        {"text in empty content", kAttrs, "<e>t</e>",
         {"1841|Element 'e': Character content is not allowed, because the content type is "
          "empty."}},
        {"child in empty content", kAttrs, "<e><x/></e>",
         {"1841|Element 'e': Element content is not allowed, because the content type is "
          "empty."}},
        {"child of a simple type", kAttrs, "<s><x/></s>",
         // The content is still checked as a value at the end.
         {"1828|Element 's': Element content is not allowed, because the type definition is "
          "simple.",
          "1824|Element 's': '' is not a valid value of the atomic type 'xs:int'."}},
        {"sequence valid", kContent, "<seq><a>1</a><b/></seq>", {}},
        {"sequence child value", kContent, "<seq><a>x</a></seq>",
         {"1824|Element 'a': 'x' is not a valid value of the atomic type 'xs:int'."}},
        {"unexpected child", kContent, "<seq><b/><a>1</a><zz/></seq>",
         {"1871|Element 'b': This element is not expected Expected is ( a )."}},
        {"missing child", kContent, "<seq></seq>",
         {"1871|Element 'seq': Missing child element(s) Expected is ( a )."}},
        {"whitespace in element-only", kContent, "<seq>\n  <a>1</a>\n</seq>", {}},
        {"text in element-only", kContent, "<seq>t<a>1</a></seq>",
         {"1843|Element 'seq': Character content other than whitespace is not allowed because "
          "the content type is 'element-only'."}},
        {"blank CDATA in element-only", kContent, "<seq><![CDATA[  ]]><a>1</a></seq>",
         {"1843|Element 'seq': Character content other than whitespace is not allowed because "
          "the content type is 'element-only'."}},
        {"mixed content", kContent, "<mix>t<a/>u</mix>", {}},
        {"nilled with child", kContent, "<nil " + kXsi + " xsi:nil='true'><a/></nil>",
         {"1848|Element 'nil': Neither character nor element content is allowed, because the "
          "element was 'nilled'."}},
        {"nilled empty", kContent, "<nil " + kXsi + " xsi:nil='true'/>", {}},
        {"nil with fixed", kContent, "<nofix " + kXsi + " xsi:nil='true'>k</nofix>",
         {"1849|Element 'nofix': The element cannot be 'nilled' because there is a fixed value "
          "constraint defined for it."}},
        {"not nillable", kContent, "<notnil " + kXsi + " xsi:nil='true'/>",
         {"1847|Element 'notnil': The element is not 'nillable'."}},
        {"bad nil value", kContent, "<nil " + kXsi + " xsi:nil='maybe'/>",
         {"1824|Element 'nil', attribute '{http://www.w3.org/2001/XMLSchema-instance}nil': "
          "'maybe' is not a valid value of the atomic type 'xs:boolean'."}},
        {"abstract declaration", kContent, "<abs>x</abs>",
         {"1846|Element 'abs': The element declaration is abstract."}},
        {"xsi:type extension", kContent, "<open " + kXsi + " xsi:type='ext'><a/><b/></open>",
         {}},
        {"xsi:type blocked", kContent, "<blk " + kXsi + " xsi:type='ext'><a/><b/></blk>",
         {"1852|Element 'blk', attribute '{http://www.w3.org/2001/XMLSchema-instance}type': "
          "The type definition 'ext', specified by xsi:type, is blocked or "
          "not validly derived from the type definition of the element declaration.",
          "1871|Element 'b': This element is not expected."}},
        {"xsi:type unknown", kContent, "<open " + kXsi + " xsi:type='nope'><a/></open>",
         {"1851|Element 'open', attribute '{http://www.w3.org/2001/XMLSchema-instance}type': "
          "The QName value 'nope' of the xsi:type attribute does not "
          "resolve to a type definition."}},
        {"lax wildcard without declaration", kContent,
         "<lax><any x='1'><deep>t</deep></any><seq><a>1</a></seq></lax>", {}},
        {"lax wildcard with a declaration", kContent, "<lax><seq><a>x</a></seq></lax>",
         {"1824|Element 'a': 'x' is not a valid value of the atomic type 'xs:int'."}},
        {"skip wildcard", kContent, "<skip><o:x xmlns:o='urn:o'><a>bad</a></o:x></skip>", {}},
        {"strict wildcard without declaration", kContent, "<strict><unknown/></strict>",
         {"1845|Element 'unknown': No matching global element declaration available, but "
          "demanded by the strict wildcard."}},
        {"simple content", kContent, "<simplec>x</simplec>",
         {"1824|Element 'simplec': 'x' is not a valid value of the atomic type 'xs:int'."}},
        {"child in simple content", kContent, "<simplec><a/></simplec>",
         {"1842|Element 'simplec': Element content is not allowed, because the content type is "
          "a simple type definition.",
          "1824|Element 'simplec': '' is not a valid value of the atomic type 'xs:int'."}},
        {"fixed mixed mismatch", kContent, "<mixfix>w</mixfix>",
         {"1857|Element 'mixfix': The initial value 'w' does not match the fixed value "
          "constraint 'v'."}},
        {"fixed with element content", kContent, "<mixfix>v<a/></mixfix>",
         {"1856|Element 'mixfix': The content must not contain element nodes since there is a "
          "fixed value constraint."}},
        {"namespaced root", xsd("<xs:element name='r' type='xs:int'/>",
                                "targetNamespace='urn:t'"),
         "<r xmlns='urn:t'>1</r>", {}},
        {"namespaced root wrong", xsd("<xs:element name='r' type='xs:int'/>",
                                      "targetNamespace='urn:t'"),
         "<r>1</r>",
         {"1845|Element 'r': No matching global declaration available for the validation "
          "root."}},
        // One depth runs many content models in turn: a run restarted
        // after a failure, with counters, on another model.
        {"content runs in turn at one depth",
         xsd("<xs:element name='r'><xs:complexType><xs:choice maxOccurs='unbounded'>"
             "<xs:element name='a'><xs:complexType><xs:sequence><xs:element name='x'/>"
             "<xs:element name='y'/></xs:sequence></xs:complexType></xs:element>"
             "<xs:element name='b'><xs:complexType><xs:sequence>"
             "<xs:element name='y' minOccurs='2' maxOccurs='3'/></xs:sequence>"
             "</xs:complexType></xs:element></xs:choice></xs:complexType></xs:element>"),
         "<r><a><x/><y/></a><b><y/></b><a><x/></a><b><y/><y/></b><a><y/></a>"
         "<b><y/><y/><y/><y/></b><a><x/><y/></a></r>",
         {"1871|Element 'b': Missing child element(s) Expected is ( y ).",
          "1871|Element 'a': Missing child element(s) Expected is ( y ).",
          "1871|Element 'y': This element is not expected Expected is ( x ).",
          "1871|Element 'y': This element is not expected."}},
        // A namespace holding "*" is matched as the name table's own
        // wildcard rules say; names alike but for the namespace differ.
        {"star in the target namespace",
         xsd("<xs:element name='r'><xs:complexType><xs:sequence maxOccurs='unbounded'>"
             "<xs:element name='x'/><xs:element name='y' minOccurs='0'/></xs:sequence>"
             "</xs:complexType></xs:element>",
             "targetNamespace='urn:a*' elementFormDefault='qualified'"),
         "<r xmlns='urn:a*'><x/><y/><x/><x/><y/><y/></r>",
         {"1871|Element '{urn:a*}y': This element is not expected Expected is ( {urn:a*}x )."}},
        {"same local name with and without a namespace",
         xsd("<xs:element name='x'/><xs:element name='r'><xs:complexType>"
             "<xs:sequence maxOccurs='unbounded'><xs:element ref='t:x'/>"
             "<xs:element name='x' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>",
             "targetNamespace='urn:t' xmlns:t='urn:t'"),
         "<t:r xmlns:t='urn:t'><t:x/><x/><t:x/><t:x/><x/><x/><t:x/></t:r>",
         {"1871|Element 'x': This element is not expected Expected is ( {urn:t}x )."}},
        // Items of every length around the copy made of short ones; string
        // values computed for facets only.
        {"list items long and short", kLongItems,
         "<r p='two'><l>" + std::string(127, 'a') + " " + std::string(128, 'a') + " " +
             std::string(150, 'a') + "</l><l> " + std::string(151, 'a') + "  x </l><l>" +
             std::string(127, 'a') + "B</l></r>",
         {"1832|Element 'l': [facet 'maxLength'] The value has a length of '151'; this exceeds "
          "the allowed maximum length of '150'.",
          "1825|Element 'l': '" + std::string(151, 'a') +
              " x' is not a valid value of the list type 'ws'.",
          "1839|Element 'l': [facet 'pattern'] The value '" + std::string(127, 'a') +
              "B' is not accepted by the pattern '[a-z]+'.",
          "1825|Element 'l': '" + std::string(127, 'a') +
              "B' is not a valid value of the list type 'ws'."}},
        {"string facets on a computed value", kLongItems, "<r p='on'><l>x</l></r>",
         {"1831|Element 'r', attribute 'p': [facet 'minLength'] The value 'on' has a length of "
          "'2'; this underruns the allowed minimum length of '3'.",
          "1840|Element 'r', attribute 'p': [facet 'enumeration'] The value 'on' is not an "
          "element of the set {'one', 'two'}."}},
        {"string enumeration after collapsing", kLongItems, "<r p=' one '><l>x</l></r>", {}},
        // A prefix bound to no namespace stays part of the name (the
        // parser reports the namespace error): never the unprefixed name.
        {"undeclared prefix on an attribute", kAttrs, "<r req='1' xmlnq:q='1' p:req='x'/>",
         {"1866|Element 'r', attribute 'xmlnq:q': The attribute 'xmlnq:q' is not allowed.",
          "1866|Element 'r', attribute 'p:req': The attribute 'p:req' is not allowed."}},
        {"undeclared prefix on a child", kContent, "<seq><p:a/></seq>",
         {"1871|Element 'p:a': This element is not expected Expected is ( a )."}},
        {"undeclared prefix on the root", kAttrs, "<p:r req='1'/>",
         {"1845|Element 'p:r': No matching global declaration available for the validation "
          "root."}},
        {"percent in names is escaped", kAttrs, "<r req='%s%d'/>",
         {"1824|Element 'r', attribute 'req': '%s%d' is not a valid value of the atomic type "
          "'xs:int'."}},
    };
}

TEST_F(SchemaValidate, TableAgreesInEveryMode) {
    for (const Case &c : cases()) {
        OwnedSchema schema = compile(c.schema);
        ASSERT_TRUE(schema) << c.name;
        for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream}) {
            Outcome out = runMode(schema.get(), c.instance, m);
            EXPECT_EQ(out.reports, c.reports) << c.name << " in " << modeName(m);
            if (c.reports.empty()) {
                EXPECT_EQ(out.result, 0) << c.name << " in " << modeName(m);
            } else {
                // The result is the code of the last report.
                const std::string &last = c.reports.back();
                EXPECT_EQ(out.result, std::stoi(last.substr(0, last.find('|'))))
                    << c.name << " in " << modeName(m);
            }
        }
    }
}

// Character content that breaks a rule is one fault per run of character
// data, however the run reaches the validator: one text node of a tree
// (entities substituted), or the pieces a parser hands over around
// references and at the ends of its buffers. Text and CDATA sections are
// runs apart; a child element ends a run.
TEST_F(SchemaValidate, CharacterContentFaultOncePerRun) {
    OwnedSchema schema = compile(xsd(
        "<xs:element name='eo'><xs:complexType><xs:sequence>"
        "<xs:element name='c' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>"
        "</xs:complexType></xs:element>"
        "<xs:element name='em'><xs:complexType/></xs:element>"
        "<xs:element name='nl' nillable='true'><xs:complexType><xs:sequence>"
        "<xs:element name='c' minOccurs='0'/></xs:sequence></xs:complexType></xs:element>"));
    ASSERT_TRUE(schema);
    const std::string elementOnly =
        "1843|Element 'eo': Character content other than whitespace is not allowed because the "
        "content type is 'element-only'.";
    const std::string dtd = "<!DOCTYPE r [<!ENTITY e 'x'>]>";
    struct Row {
        const char *name;
        std::string instance;
        std::vector<std::string> reports;
        bool reader;  // the reader keeps references: only rows without any
    };
    const std::vector<Row> rows = {
        {"text around references", dtd + "<eo>a&e;b&e;<c/>d&e;</eo>",
         {elementOnly, elementOnly}, false},
        {"text then CDATA", "<eo>a<![CDATA[b]]><c/></eo>", {elementOnly, elementOnly}, true},
        {"a comment inside the text", "<eo>a<!--k-->b<?p?>c</eo>", {elementOnly}, true},
        {"whitespace runs pass", "<eo> <c/> x <c/>\n</eo>", {elementOnly}, true},
        {"a long text", "<eo>" + std::string(3000, 'a') + "</eo>", {elementOnly}, true},
        {"empty content", dtd + "<em>a&e;b</em>",
         {"1841|Element 'em': Character content is not allowed, because the content type is "
          "empty."},
         false},
        {"nilled element",
         dtd + "<nl xsi:nil='true' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
               "a&e;b</nl>",
         {"1848|Element 'nl': Neither character nor element content is allowed because the "
          "element is 'nilled'."},
         false},
    };
    for (const Row &row : rows) {
        std::vector<Mode> modes = {Mode::Tree, Mode::Plug, Mode::Stream};
        if (row.reader) modes.push_back(Mode::Reader);
        for (Mode m : modes) {
            Outcome out = runMode(schema.get(), row.instance, m, RunSettings{XML_PARSE_NOENT});
            EXPECT_EQ(out.reports, row.reports) << row.name << " in " << modeName(m);
        }
    }
}

// ---- Defaults written into the tree -------------------------------------------------

std::string serialised(xmlDocPtr doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string text = mem != nullptr ? S(mem) : "";
    xmlFree(mem);
    return text;
}

TEST_F(SchemaValidate, DefaultsGoIntoTheTreeOnlyWithTheOption) {
    OwnedSchema schema = compile(
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='e' type='xs:token' default='  two  words '/>"
        "</xs:sequence>"
        "<xs:attribute name='a' type='xs:token' default=' x  y '/>"
        "<xs:attribute name='b' type='xs:string' fixed='keep'/>"
        "</xs:complexType></xs:element></xs:schema>");
    ASSERT_TRUE(schema);
    struct Row {
        int options;
        const char *instance;
        const char *expected;
    } rows[] = {
        {0, "<r><e/></r>", "<r><e/></r>"},
        {1, "<r><e/></r>", "<r a=\"x y\" b=\"keep\"><e>two words</e></r>"},
        // Given values stay as they are.
        {1, "<r a='z' b='keep'><e>given</e></r>", "<r a=\"z\" b=\"keep\"><e>given</e></r>"},
    };
    for (const Row &row : rows) {
        xmlDocPtr doc = xmlReadMemory(row.instance, static_cast<int>(strlen(row.instance)),
                                      "d.xml", nullptr, 0);
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
        ASSERT_EQ(xmlSchemaSetValidOptions(v, row.options), 0);
        EXPECT_EQ(xmlSchemaValidateDoc(v, doc), 0) << row.instance;
        std::string text = serialised(doc);
        EXPECT_NE(text.find(row.expected), std::string::npos) << text;
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(doc);
    }
}

TEST_F(SchemaValidate, DefaultedForeignAttributeGetsAPrefixOnTheRoot) {
    // The attribute's namespace comes from an imported schema document.
    const std::string other =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:f'>"
        "<xs:attribute name='g' type='xs:int' default='4'/></xs:schema>";
    testsupport::ScratchFolder dir("xsdvalid");
    std::string otherPath = dir.file("other.xsd");
    testsupport::writeFile(otherPath, other);
    OwnedSchema schema = compile(
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:f='urn:f'>"
        "<xs:import namespace='urn:f' schemaLocation='" + otherPath + "'/>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='c' minOccurs='0'><xs:complexType>"
        "<xs:attribute ref='f:g'/></xs:complexType></xs:element>"
        "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    ASSERT_TRUE(schema);
    const char *rows[][2] = {
        // No declaration in scope: p0 is made on the validation root.
        {"<r><c/></r>", "<r xmlns:p0=\"urn:f\"><c p0:g=\"4\"/></r>"},
        // p0 is taken by another namespace: the next free prefix.
        {"<r xmlns:p0='urn:o'><c/></r>", "<r xmlns:p0=\"urn:o\" xmlns:p1=\"urn:f\"><c p1:g=\"4\"/></r>"},
        // A declaration in scope is used.
        {"<r xmlns:q='urn:f'><c/></r>", "<r xmlns:q=\"urn:f\"><c q:g=\"4\"/></r>"},
    };
    for (const auto &row : rows) {
        xmlDocPtr doc =
            xmlReadMemory(row[0], static_cast<int>(strlen(row[0])), "d.xml", nullptr, 0);
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
        ASSERT_EQ(xmlSchemaSetValidOptions(v, XML_SCHEMA_VAL_VC_I_CREATE), 0);
        EXPECT_EQ(xmlSchemaValidateDoc(v, doc), 0) << row[0];
        std::string text = serialised(doc);
        EXPECT_NE(text.find(row[1]), std::string::npos) << text;
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(doc);
    }
}

// ---- Drivers --------------------------------------------------------------------------

const std::string kSmall = xsd(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='i' type='xs:int' minOccurs='0' maxOccurs='unbounded'/>"
    "</xs:sequence><xs:attribute name='s'><xs:simpleType><xs:restriction base='xs:string'>"
    "<xs:enumeration value='a&amp;b'/></xs:restriction></xs:simpleType></xs:attribute>"
    "</xs:complexType></xs:element>");

TEST_F(SchemaValidate, DocumentWithoutRootAndBadArguments) {
    OwnedSchema schema = compile(kSmall);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    ErrorCapture cap;
    EXPECT_EQ(xmlSchemaValidateDoc(v, doc), XML_SCHEMAV_DOCUMENT_ELEMENT_MISSING);
    ASSERT_TRUE(cap.has(XML_FROM_SCHEMASV, XML_SCHEMAV_DOCUMENT_ELEMENT_MISSING));
    EXPECT_EQ(xmlSchemaIsValid(v), 0);
    EXPECT_EQ(xmlSchemaValidateDoc(nullptr, doc), -1);
    EXPECT_EQ(xmlSchemaValidateDoc(v, nullptr), -1);
    // Not an element: -1 without report.
    xmlNodePtr text = xmlNewDocText(doc, X("t"));
    cap.clear();
    EXPECT_EQ(xmlSchemaValidateOneElement(v, text), -1);
    EXPECT_TRUE(cap.empty());
    xmlFreeNode(text);
    EXPECT_EQ(xmlSchemaValidateStream(v, nullptr, XML_CHAR_ENCODING_NONE, nullptr, nullptr), -1);
    EXPECT_EQ(xmlSchemaValidateFile(v, "/nonexistent/dir/x.xml", 0), -1);
    xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, WithoutSchemaNothingIsDeclared) {
    // Schemas named by the instance are not assembled: the schema made for
    // the run is empty, and it goes with the run (twice on one context).
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
    const std::string text = "<r/>";
    for (int round = 0; round < 2; round++) {
        xmlDocPtr doc =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), "n.xml", nullptr, 0);
        EXPECT_EQ(xmlSchemaValidateDoc(v, doc), XML_SCHEMAV_CVC_ELT_1);
        xmlFreeDoc(doc);
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
            text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
        EXPECT_EQ(xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr),
                  XML_SCHEMAV_CVC_ELT_1);
    }
    // One element needs a schema of the caller's.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "n.xml", nullptr, 0);
    EXPECT_EQ(xmlSchemaValidateOneElement(v, xmlDocGetRootElement(doc)), -1);
    xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, OneElementValidatesItsSubtree) {
    OwnedSchema schema = compile(kSmall);
    const char *text = "<top><r><i>1</i></r><r><i>x</i></r></top>";
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), "d.xml", nullptr, 0);
    xmlNodePtr first = xmlDocGetRootElement(doc)->children;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    ErrorCapture cap;
    EXPECT_EQ(xmlSchemaValidateOneElement(v, first), 0);
    EXPECT_EQ(xmlSchemaValidateOneElement(v, first->next), XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
    // The whole document is refused at its root.
    EXPECT_EQ(xmlSchemaValidateDoc(v, doc), XML_SCHEMAV_CVC_ELT_1);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

TEST_F(SchemaValidate, ContextIsReusedAfterAnInvalidRun) {
    OwnedSchema schema = compile(kSmall);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    EXPECT_EQ(xmlSchemaIsValid(v), 1);
    const std::string bad = "<r><i>x</i><i>1</i></r>", good = "<r><i>2</i></r>";
    for (int round = 0; round < 2; round++) {
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
            bad.data(), static_cast<int>(bad.size()), XML_CHAR_ENCODING_NONE);
        EXPECT_EQ(xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr),
                  XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
        EXPECT_EQ(xmlSchemaIsValid(v), 0);
        xmlDocPtr doc = xmlReadMemory(good.data(), static_cast<int>(good.size()), "g.xml",
                                      nullptr, 0);
        EXPECT_EQ(xmlSchemaValidateDoc(v, doc), 0);
        EXPECT_EQ(xmlSchemaIsValid(v), 1);
        xmlFreeDoc(doc);
        // A report of a tree run after a stream run must not ask the
        // stream's locator, whose parser is gone.
        doc = xmlReadMemory(bad.data(), static_cast<int>(bad.size()), "b.xml", nullptr, 0);
        EXPECT_EQ(xmlSchemaValidateDoc(v, doc), XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
        xmlFreeDoc(doc);
    }
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, EntityReferences) {
    OwnedSchema schema = compile(xsd("<xs:element name='r' type='xs:string'/>"));
    const std::string text = "<!DOCTYPE r [<!ENTITY e 'v'>]><r>a&e;</r>";
    const char *entityText =
        "there is at least one entity reference in the node-tree currently being validated";
    // A tree that keeps the reference is refused.
    {
        xmlDocPtr doc =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), "e.xml", nullptr, 0);
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
        ErrorCapture cap;
        EXPECT_EQ(xmlSchemaValidateDoc(v, doc), -1);
        const auto *r = cap.find(XML_FROM_SCHEMASV, XML_SCHEMAV_INTERNAL);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->message.find(entityText), std::string::npos);
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(doc);
    }
    // Under the plug the parser knows the entity but does not substitute
    // it: reported once per run, never valid.
    std::string twice = "<!DOCTYPE r [<!ENTITY e 'v'>]><r>a&e;&e;</r>";
    Outcome out = runMode(schema.get(), twice, Mode::Plug);
    ASSERT_EQ(out.reports.size(), 1u) << out.result;
    EXPECT_EQ(out.reports[0].find("1818|Internal error: xmlSchemaSAXHandleReference, "), 0u)
        << out.reports[0];
    EXPECT_NE(out.reports[0].find(entityText), std::string::npos);
    EXPECT_EQ(out.result, XML_SCHEMAV_INTERNAL);
    // Stream validation with its own parser substitutes the references.
    Outcome stream = runMode(schema.get(), twice, Mode::Stream);
    EXPECT_TRUE(stream.reports.empty());
    EXPECT_EQ(stream.result, 0);
    // A reference left in an attribute value by a parser the validator
    // knows (the reader's) is not checked as its own name: the run fails
    // as for one in content.
    OwnedSchema number = compile(xsd("<xs:element name='r'><xs:complexType>"
                                     "<xs:attribute name='a' type='xs:int'/></xs:complexType>"
                                     "</xs:element>"));
    for (Mode m : {Mode::Reader}) {
        Outcome attr =
            runMode(number.get(), "<!DOCTYPE r [<!ENTITY e '5'>]><r a='&e;'/>", m);
        ASSERT_FALSE(attr.reports.empty()) << modeName(m);
        EXPECT_EQ(attr.reports[0].find("1818|Internal error: xmlSchemaSAXHandleReference, "),
                  0u)
            << attr.reports[0];
        EXPECT_NE(attr.result, 0) << modeName(m);
    }
    EXPECT_EQ(runMode(number.get(), "<!DOCTYPE r [<!ENTITY e '5'>]><r a='&e;'/>", Mode::Stream)
                  .result,
              0);
    Outcome substituted = runMode(schema.get(), text, Mode::Plug, RunSettings{XML_PARSE_NOENT});
    EXPECT_TRUE(substituted.reports.empty());
    EXPECT_EQ(substituted.result, 0);
}

// ---- The document type declaration of a stream ------------------------------------------

// Every resource a parse asks the entity loader for; none is given.
std::vector<std::string> gLoaderAsked;
xmlParserInputPtr refusingLoader(const char *url, const char *id, xmlParserCtxtPtr) {
    gLoaderAsked.push_back(url != nullptr ? url : id != nullptr ? id : "(none)");
    return nullptr;
}

struct LoaderSwap {
    xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
    LoaderSwap() {
        gLoaderAsked.clear();
        xmlSetExternalEntityLoader(refusingLoader);
    }
    ~LoaderSwap() { xmlSetExternalEntityLoader(saved); }
};

// A stream or file validated by the validator's own parser reads the
// internal subset as a plain parse does: its entities stand for their
// text in content and attribute values, its attribute defaults are the
// element's. Nothing external is read: an external entity the parser
// does not read leaves content the validator cannot check, and the
// document does not pass.
TEST_F(SchemaValidate, StreamReadsTheInternalSubsetOnly) {
    OwnedSchema schema = compile(xsd(
        "<xs:element name='r'><xs:complexType><xs:simpleContent>"
        "<xs:extension base='xs:int'><xs:attribute name='a' type='xs:int'/>"
        "</xs:extension></xs:simpleContent></xs:complexType></xs:element>"));
    ASSERT_TRUE(schema);
    const std::string internalError =
        "1818|Internal error: xmlSchemaSAXHandleReference, there is at least one entity "
        "reference in the node-tree currently being validated. Processing of entities with this "
        "XML Schema processor is not supported (yet). Please substitute entities before "
        "validation..";
    struct Row {
        const char *name;
        std::string instance;
        int result;
        std::vector<std::string> reports;
    };
    const std::vector<Row> rows = {
        {"entity in content", "<!DOCTYPE r [<!ENTITY e '12'>]><r>&e;3</r>", 0, {}},
        {"entity text is what is checked", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;3</r>", 1824,
         {"1824|Element 'r': 'x3' is not a valid value of the atomic type 'xs:int'."}},
        {"nested entities", "<!DOCTYPE r [<!ENTITY e '1'><!ENTITY f '&e;&e;'>]><r>&f;&e;</r>",
         0, {}},
        {"entity in an attribute value",
         "<!DOCTYPE r [<!ENTITY e 'z'>]><r a='&e;'>1</r>", 1824,
         {"1824|Element 'r', attribute 'a': 'z' is not a valid value of the atomic type "
          "'xs:int'."}},
        {"a character reference stays what it stands for",
         "<!DOCTYPE r [<!ENTITY e '5'>]><r a='&amp;#38;'>1</r>", 1824,
         {"1824|Element 'r', attribute 'a': '&#38;' is not a valid value of the atomic type "
          "'xs:int'."}},
        {"a character reference in a default",
         "<!DOCTYPE r [<!ATTLIST r a CDATA '&amp;#38;'>]><r>1</r>", 1824,
         {"1824|Element 'r', attribute 'a': '&#38;' is not a valid value of the atomic type "
          "'xs:int'."}},
        {"attribute default of the internal subset",
         "<!DOCTYPE r [<!ATTLIST r a CDATA 'zz'>]><r>1</r>", 1824,
         {"1824|Element 'r', attribute 'a': 'zz' is not a valid value of the atomic type "
          "'xs:int'."}},
        {"external entity is not read",
         "<!DOCTYPE r [<!ENTITY x SYSTEM 'ext.txt'>]><r>1&x;</r>", 1818, {internalError}},
        {"external entity referred to twice",
         "<!DOCTYPE r [<!ENTITY x SYSTEM 'ext.txt'>]><r>&x;1&x;</r>", 1818, {internalError}},
        {"external parameter entity is not read",
         "<!DOCTYPE r [<!ENTITY % p SYSTEM 'p.ent'> %p;]><r>1</r>", 0, {}},
        {"external subset is not read", "<!DOCTYPE r SYSTEM 'r.dtd'><r>1</r>", 0, {}},
    };
    testsupport::ScratchFolder dir("xsdsubset");
    for (const Row &row : rows) {
        for (bool file : {false, true}) {
            LoaderSwap loader;
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
            ErrorCapture cap;
            int ret;
            if (file) {
                std::string path = dir.file("inst.xml");
                testsupport::writeFile(path, row.instance);
                ret = xmlSchemaValidateFile(v, path.c_str(), 0);
            } else {
                xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
                    row.instance.data(), static_cast<int>(row.instance.size()),
                    XML_CHAR_ENCODING_NONE);
                ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
            }
            const char *how = file ? " from a file" : " from a stream";
            EXPECT_EQ(ret, row.result) << row.name << how;
            std::vector<std::string> reports;
            for (const auto &r : cap.reports) {
                // The parser itself may warn; the validator's reports and
                // any parser error are what counts.
                if (r.domain == XML_FROM_SCHEMASV)
                    reports.push_back(std::to_string(r.code) + "|" + trimmed(r.message));
                else
                    EXPECT_LT(r.level, XML_ERR_ERROR) << row.name << how << ": " << r.message;
            }
            EXPECT_EQ(reports, row.reports) << row.name << how;
            EXPECT_TRUE(gLoaderAsked.empty()) << row.name << how << ": " << gLoaderAsked[0];
            xmlSchemaFreeValidCtxt(v);
        }
    }
}

// Where the parser's default options ask for substitution, the stream's
// parser reads external entities too, through the entity loader alone.
xmlParserInputPtr servingLoader(const char *url, const char *, xmlParserCtxtPtr ctxt) {
    gLoaderAsked.push_back(url != nullptr ? url : "(none)");
    return xmlNewStringInputStream(ctxt, X("5"));
}

TEST_F(SchemaValidate, StreamReadsExternalEntitiesWhereTheDefaultsAsk) {
    OwnedSchema schema = compile(xsd("<xs:element name='r' type='xs:int'/>"));
    ASSERT_TRUE(schema);
    // (No early return below: the process-wide settings are restored.)
    xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(servingLoader);
    gLoaderAsked.clear();
    int substitute = xmlSubstituteEntitiesDefault(1);
    const std::string text = "<!DOCTYPE r [<!ENTITY x SYSTEM 'ext.txt'>]><r>1&x;</r>";
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    ErrorCapture cap;
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
        text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr), 0);
    EXPECT_EQ(cap.find(XML_FROM_SCHEMASV, XML_SCHEMAV_INTERNAL), nullptr);
    EXPECT_EQ(gLoaderAsked.size(), 1u);
    if (!gLoaderAsked.empty())
        EXPECT_NE(gLoaderAsked[0].find("ext.txt"), std::string::npos) << gLoaderAsked[0];
    xmlSchemaFreeValidCtxt(v);
    xmlSubstituteEntitiesDefault(substitute);
    xmlSetExternalEntityLoader(saved);
}

TEST_F(SchemaValidate, MalformedStreamGivesTheParserError) {
    OwnedSchema schema = compile(kSmall);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    const std::string text = "<r><i>1</i>";
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
        text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    ErrorCapture cap;
    int ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    EXPECT_GT(ret, 0);
    EXPECT_TRUE(cap.has(XML_FROM_PARSER, ret)) << ret;
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, StreamTakesItsInputOnEveryPath) {
    // Each path must free the buffer exactly once: the memory check of the
    // fixture and the sanitizer builds catch a leak or a double free.
    OwnedSchema schema = compile(kSmall);
    const std::string text = "<r/>";
    auto buffer = [&] {
        return xmlParserInputBufferCreateMem(text.data(), static_cast<int>(text.size()),
                                             XML_CHAR_ENCODING_NONE);
    };
    EXPECT_EQ(xmlSchemaValidateStream(nullptr, buffer(), XML_CHAR_ENCODING_NONE, nullptr,
                                      nullptr),
              -1);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    EXPECT_EQ(xmlSchemaValidateStream(v, buffer(), XML_CHAR_ENCODING_NONE, nullptr, nullptr), 0);
    // A handler the plug refuses (old-style element callbacks only).
    xmlSAXHandler old{};
    old.initialized = XML_SAX2_MAGIC;
    old.startElement = [](void *, const xmlChar *, const xmlChar **) {};
    EXPECT_EQ(xmlSchemaValidateStream(v, buffer(), XML_CHAR_ENCODING_NONE, &old, nullptr), -1);
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, LocatorFillsWhatThePlugCannotKnow) {
    // Under a plug on the caller's parser the validator has no parser
    // input of its own: the locator gives file and line.
    OwnedSchema schema = compile(kSmall);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    xmlSchemaValidateSetLocator(
        v,
        [](void *, const char **file, unsigned long *line) {
            *file = "located.xml";
            *line = 42;
            return 0;
        },
        nullptr);
    const std::string text = "<r><i>x</i></r>";
    xmlParserCtxtPtr p = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    xmlFree(p->sax);
    p->sax = nullptr;
    xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(p->userData, v);
    ErrorCapture cap;
    xmlParseDocument(p);
    EXPECT_EQ(xmlSchemaIsValid(v), 0);
    EXPECT_EQ(xmlSchemaSAXUnplug(plug), 0);
    EXPECT_EQ(p->sax, nullptr);
    const auto *r = cap.find(XML_FROM_SCHEMASV, XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->file, "located.xml");
    EXPECT_EQ(r->line, 42);
    xmlFreeParserCtxt(p);
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, FileValidationReportsFileAndLine) {
    OwnedSchema schema = compile(kSmall);
    testsupport::ScratchFolder dir("xsdvalid");
    std::string path = dir.file("inst.xml");
    testsupport::writeFile(path, "<r>\n<i>1</i>\n<i>x</i>\n</r>\n");
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    ErrorCapture cap;
    EXPECT_EQ(xmlSchemaValidateFile(v, path.c_str(), 0), XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
    const auto *r = cap.find(XML_FROM_SCHEMASV, XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->line, 3);
    EXPECT_NE(r->file.find("inst.xml"), std::string::npos) << r->file;
    EXPECT_EQ(xmlSchemaValidCtxtGetParserCtxt(v), nullptr);
    xmlSchemaFreeValidCtxt(v);
}

// ---- The SAX plug -----------------------------------------------------------------------

struct Seen {
    int starts = 0, ends = 0, chars = 0, errors = 0;
    std::string attr;
};

void countError(void *ctx, const char *, ...) { static_cast<Seen *>(ctx)->errors++; }

TEST_F(SchemaValidate, PlugForwardsAndUnplugRestores) {
    OwnedSchema schema = compile(kSmall);
    xmlSAXHandler h{};
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = [](void *ctx, const xmlChar *, const xmlChar *, const xmlChar *, int,
                          const xmlChar **, int nb, int, const xmlChar **a) {
        auto *seen = static_cast<Seen *>(ctx);
        seen->starts++;
        if (nb > 0) seen->attr.assign(reinterpret_cast<const char *>(a[3]),
                                      static_cast<size_t>(a[4] - a[3]));
    };
    h.endElementNs = [](void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
        static_cast<Seen *>(ctx)->ends++;
    };
    h.characters = [](void *ctx, const xmlChar *, int) { static_cast<Seen *>(ctx)->chars++; };
    h.error = countError;
    Seen seen;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    // The parser hands over "&#38;" for an ampersand in attribute values;
    // the validator sees "&" and the enumeration matches.
    const std::string text = "<r s='a&amp;b'><i>1</i><i>x</i></r>";
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
        text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    ErrorCapture cap;
    EXPECT_EQ(xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, &h, &seen),
              XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1);
    EXPECT_EQ(seen.starts, 3);
    EXPECT_EQ(seen.ends, 3);
    EXPECT_EQ(seen.chars, 2);
    EXPECT_EQ(cap.count(XML_FROM_SCHEMASV, XML_SCHEMAV_CVC_ENUMERATION_VALID), 0u);

    // Plug and unplug by hand on a parser context.
    xmlParserCtxtPtr p = xmlNewSAXParserCtxt(&h, &seen);
    xmlSAXHandlerPtr before = p->sax;
    EXPECT_EQ(xmlSchemaSAXPlug(nullptr, &p->sax, &p->userData), nullptr);
    xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(p->sax, &plug->schemas_sax);
    EXPECT_EQ(p->userData, plug);
    EXPECT_EQ(plug->user_data, &seen);
    EXPECT_EQ(xmlSchemaSAXUnplug(plug), 0);
    EXPECT_EQ(p->sax, before);
    EXPECT_EQ(p->userData, &seen);
    EXPECT_EQ(xmlSchemaSAXUnplug(nullptr), -1);
    xmlSchemaSAXPlugStruct notPlugged{};
    EXPECT_EQ(xmlSchemaSAXUnplug(&notPlugged), -1);
    xmlFreeParserCtxt(p);

    // Old-style element callbacks only: refused, nothing changed.
    xmlSAXHandler oldStyle{};
    oldStyle.initialized = XML_SAX2_MAGIC;
    oldStyle.startElement = [](void *, const xmlChar *, const xmlChar **) {};
    xmlSAXHandlerPtr slot = &oldStyle;
    void *data = &seen;
    EXPECT_EQ(xmlSchemaSAXPlug(v, &slot, &data), nullptr);
    EXPECT_EQ(slot, &oldStyle);
    EXPECT_EQ(data, &seen);
    xmlSchemaFreeValidCtxt(v);
}

TEST_F(SchemaValidate, ParserErrorsUnderThePlugGiveTheUnimplementedLine) {
    OwnedSchema schema = compile(kSmall);
    xmlSAXHandler h{};
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = [](void *, const xmlChar *, const xmlChar *, const xmlChar *, int,
                          const xmlChar **, int, int, const xmlChar **) {};
    h.error = countError;
    Seen seen;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema.get());
    const std::string text = "<r><i>1</i></r";
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
        text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    testsupport::GenericCapture generic;
    EXPECT_GT(xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, &h, &seen), 0);
    EXPECT_EQ(seen.errors, 0);
    EXPECT_NE(generic.text.find("Unimplemented block at xmlschemas:"), std::string::npos);
    xmlSchemaFreeValidCtxt(v);
}

// ---- Hostile instances -----------------------------------------------------------------

TEST_F(SchemaValidate, DeepInstanceInStreamAndTree) {
    OwnedSchema schema = compile(xsd(
        "<xs:complexType name='t'><xs:sequence><xs:element name='d' type='t' minOccurs='0'/>"
        "</xs:sequence></xs:complexType><xs:element name='d' type='t'/>"));
    ASSERT_TRUE(schema);
    const int depth = 100000;
    std::string text;
    text.reserve(static_cast<size_t>(depth) * 9);
    for (int i = 0; i < depth; i++) text += "<d>";
    for (int i = 0; i < depth; i++) text += "</d>";
    Outcome plug = runMode(schema.get(), text, Mode::Plug, RunSettings{XML_PARSE_HUGE});
    EXPECT_EQ(plug.result, 0);
    EXPECT_TRUE(plug.reports.empty());
    Outcome tree = runMode(schema.get(), text, Mode::Tree, RunSettings{XML_PARSE_HUGE});
    EXPECT_EQ(tree.result, 0);
    // An error at the bottom is reported once, the rest skipped.
    std::string bad = text;
    bad.insert(static_cast<size_t>(depth) * 3, "<x/>");
    Outcome badPlug = runMode(schema.get(), bad, Mode::Plug, RunSettings{XML_PARSE_HUGE});
    EXPECT_EQ(badPlug.reports.size(), 1u);
    EXPECT_EQ(badPlug.result, XML_SCHEMAV_ELEMENT_CONTENT);
}

TEST_F(SchemaValidate, ManyAttributesInStream) {
    OwnedSchema schema = compile(xsd(
        "<xs:element name='r'><xs:complexType><xs:anyAttribute processContents='skip'/>"
        "</xs:complexType></xs:element>"));
    std::string text = "<r";
    for (int i = 0; i < 100000; i++) text += " a" + std::to_string(i) + "='v'";
    text += "/>";
    Outcome out = runMode(schema.get(), text, Mode::Stream);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.reports.empty());
    // Without the wildcard each one is reported.
    OwnedSchema closed = compile(xsd("<xs:element name='r'><xs:complexType/></xs:element>"));
    Outcome refused = runMode(closed.get(), text, Mode::Stream);
    EXPECT_EQ(refused.reports.size(), 100000u);
}

}  // namespace
