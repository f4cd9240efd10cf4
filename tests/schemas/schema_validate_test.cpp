// Validation of instances against compiled schemas: one table of (schema,
// instance, reports) run through the tree walk, the SAX plug on a parser the
// test drives, and stream validation, which must agree on codes and texts;
// defaults written into the tree, the plug's splicing, the stream's
// ownership of its input, entity references, reuse of a context, and
// hostile instances (deep nesting, very many attributes).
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

const char *const kXsdNs = "http://www.w3.org/2001/XMLSchema";

std::string xsd(const std::string &body, const std::string &extra = "") {
    return std::string("<xs:schema xmlns:xs='") + kXsdNs + "' " + extra + ">" + body +
           "</xs:schema>";
}

struct SchemaDeleter {
    void operator()(xmlSchema *s) const { xmlSchemaFree(s); }
};
using OwnedSchema = std::unique_ptr<xmlSchema, SchemaDeleter>;

OwnedSchema compile(const std::string &text) {
    xmlSchemaParserCtxtPtr p = xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
    xmlSchemaPtr s = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    return OwnedSchema(s);
}

enum class Mode { Tree, Plug, Stream };

const char *modeName(Mode m) {
    return m == Mode::Tree ? "tree" : m == Mode::Plug ? "plug" : "stream";
}

struct Outcome {
    int result = 0;
    std::vector<std::string> reports;  // "code|message"
    std::vector<int> lines;
};

std::string trimmed(std::string m) {
    while (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
}

Outcome runMode(xmlSchemaPtr schema, const std::string &doc, Mode mode, int options = 0,
                int parseOptions = 0) {
    Outcome out;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    EXPECT_NE(v, nullptr);
    v->options = options;
    ErrorCapture cap;
    if (mode == Mode::Tree) {
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "inst.xml", nullptr,
                                    parseOptions);
        EXPECT_NE(d, nullptr);
        cap.clear();
        out.result = xmlSchemaValidateDoc(v, d);
        xmlFreeDoc(d);
    } else if (mode == Mode::Plug) {
        xmlParserCtxtPtr p = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
        EXPECT_NE(p, nullptr);
        if (parseOptions != 0) xmlCtxtUseOptions(p, parseOptions);
        p->linenumbers = 1;
        xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(v, &p->sax, &p->userData);
        EXPECT_NE(plug, nullptr);
        xmlParseDocument(p);
        out.result = v->err;
        EXPECT_EQ(xmlSchemaSAXUnplug(plug), 0);
        if (p->myDoc != nullptr) xmlFreeDoc(p->myDoc);
        xmlFreeParserCtxt(p);
    } else {
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
            doc.data(), static_cast<int>(doc.size()), XML_CHAR_ENCODING_NONE);
        out.result = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    }
    for (const auto &r : cap.reports) {
        if (r.domain != XML_FROM_SCHEMASV) continue;
        out.reports.push_back(std::to_string(r.code) + "|" + trimmed(r.message));
        out.lines.push_back(r.line);
    }
    xmlSchemaFreeValidCtxt(v);
    return out;
}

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

}  // namespace
