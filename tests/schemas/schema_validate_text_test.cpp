// Character content and attribute values as the validator collects them:
// text in several pieces (CDATA sections, character and entity references,
// comments between), values longer than any first guess, a short value
// after a long one at the same depth, attribute values with "&#38;" among
// others of one element; tree walk, SAX plug and stream agree.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "schemas/schemas_internal.h"
#include "schemas/xsd_modes.h"
#include "schemas/xsd_test_support.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

using xsdtest::Mode;
using xsdtest::modeName;

// The reports ("code|message") of one run, entities substituted. (Stream
// validation parses without substitution: these instances use character
// references only.)
std::vector<std::string> reportsOf(xmlSchemaPtr schema, const std::string &doc, Mode mode) {
    return xsdtest::runMode(schema, doc, mode, xsdtest::RunSettings{XML_PARSE_NOENT}).reports;
}

class SchemaValidateText : public xsdtest::Xsd {};

TEST_F(SchemaValidateText, PiecesJoinAndBuffersAreReused) {
    const std::string schemaText = xsdtest::xsd(
        "",
        "<xs:simpleType name='abc'><xs:restriction base='xs:string'>"
        "<xs:pattern value='a+b+c+'/></xs:restriction></xs:simpleType>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='v' type='abc' maxOccurs='unbounded'/>"
        "<xs:element name='f' type='xs:string' fixed='x&amp;y' minOccurs='0'/>"
        "</xs:sequence><xs:attribute name='p' type='xs:string' fixed='1&amp;2'/>"
        "<xs:attribute name='q' type='abc'/></xs:complexType></xs:element>");
    xmlSchemaParserCtxtPtr pc =
        xmlSchemaNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size()));
    xsdtest::OwnedSchema schema(xmlSchemaParse(pc));
    xmlSchemaFreeParserCtxt(pc);
    ASSERT_TRUE(schema);
    const std::string longA(5000, 'a');
    struct Case {
        const char *name;
        std::string instance;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"pieces join", "<r><v>a<![CDATA[ab]]>&#98;<!-- c -->c</v><f>x&#38;y</f></r>", {}},
        {"a long value grows the buffer", "<r><v>" + longA + "<![CDATA[b]]>c</v></r>", {}},
        // The second value is shorter than the first one at the same
        // depth: nothing of the first may be left behind.
        {"short after long", "<r><v>" + longA + "bc</v><v>ab</v></r>",
         {"1839|Element 'v': [facet 'pattern'] The value 'ab' is not accepted by the pattern "
          "'a+b+c+'."}},
        {"attribute values of one element", "<r p='1&#38;2' q='abc'><v>abc</v></r>", {}},
        {"second attribute checked on its own", "<r p='1&#38;2' q='ab'><v>abc</v></r>",
         {"1839|Element 'r', attribute 'q': [facet 'pattern'] The value 'ab' is not accepted by "
          "the pattern 'a+b+c+'."}},
    };
    for (const Case &c : cases)
        for (Mode m : {Mode::Tree, Mode::Plug, Mode::Stream})
            EXPECT_EQ(reportsOf(schema.get(), c.instance, m), c.reports)
                << c.name << " in " << modeName(m);
}

}  // namespace
