// Fuzzes XML Schema validation of instances against a fixed set of
// schemas: stream validation (the validator spliced into the parser), and
// the tree walk over the same bytes.
//
// Input: a first byte of choices (low two bits: the schema; bit 2: also
// validate the parsed tree; bit 3: write defaults into the tree), then the
// instance.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

const char *const kSchemas[] = {
    // Simple types, facets, lists, unions, attributes with defaults, IDs
    // and references.
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:simpleType name='s'><xs:restriction base='xs:decimal'><xs:maxInclusive value='99'/>"
    "<xs:fractionDigits value='2'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='l'><xs:list itemType='xs:date'/></xs:simpleType>"
    "<xs:simpleType name='u'><xs:union memberTypes='xs:int xs:QName'/></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:sequence maxOccurs='unbounded'>"
    "<xs:element name='a' type='s' minOccurs='0'/><xs:element name='b' type='l' minOccurs='0'/>"
    "<xs:element name='c' type='u' minOccurs='0' default='1'/>"
    "</xs:sequence><xs:attribute name='x' type='xs:ID'/>"
    "<xs:attribute name='y' type='xs:token' default=' d  e '/>"
    "<xs:attribute name='z' type='xs:int' fixed='3'/><xs:attribute name='w' type='xs:IDREFS'/>"
    "</xs:complexType></xs:element>"
    "</xs:schema>",
    // Nesting, wildcards, nil, xsi:type, mixed content.
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
    "xmlns:t='urn:t' elementFormDefault='qualified'>"
    "<xs:complexType name='n' mixed='true'><xs:choice minOccurs='0' maxOccurs='unbounded'>"
    "<xs:element name='n' type='t:n' nillable='true'/>"
    "<xs:any namespace='##other' processContents='lax'/></xs:choice>"
    "<xs:anyAttribute processContents='strict'/></xs:complexType>"
    "<xs:complexType name='m'><xs:complexContent><xs:extension base='t:n'>"
    "<xs:attribute name='k' type='xs:boolean'/></xs:extension></xs:complexContent>"
    "</xs:complexType>"
    "<xs:element name='n' type='t:n'/><xs:attribute name='g' type='xs:int'/></xs:schema>",
    // All groups and fixed element values.
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r'><xs:complexType><xs:all>"
    "<xs:element name='a' type='xs:string' fixed='f'/>"
    "<xs:element name='b' minOccurs='0'><xs:complexType><xs:simpleContent>"
    "<xs:extension base='xs:hexBinary'><xs:attribute name='q' type='xs:QName'/>"
    "</xs:extension></xs:simpleContent></xs:complexType></xs:element>"
    "</xs:all></xs:complexType></xs:element></xs:schema>",
    // Empty content, abstract elements, substitution groups.
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='h' abstract='true'/><xs:element name='m1' substitutionGroup='h'/>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element ref='h' maxOccurs='3'/><xs:element name='e' minOccurs='0'>"
    "<xs:complexType/></xs:element></xs:sequence></xs:complexType></xs:element>"
    "</xs:schema>",
};

xmlSchemaPtr schemaFor(int index) {
    static xmlSchemaPtr compiled[4] = {};
    if (compiled[index] == nullptr) {
        const char *text = kSchemas[index];
        xmlSchemaParserCtxtPtr p =
            xmlSchemaNewMemParserCtxt(text, static_cast<int>(strlen(text)));
        compiled[index] = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
    }
    return compiled[index];
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput || size < 1) return 0;
    fuzzutil::QuietErrors quiet;
    uint8_t choice = data[0];
    const char *doc = reinterpret_cast<const char *>(data + 1);
    int len = static_cast<int>(size - 1);
    xmlSchemaPtr schema = schemaFor(choice & 3);
    if (schema == nullptr) return 0;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    if (v == nullptr) return 0;
    xmlSchemaSetValidOptions(v, (choice & 8) != 0 ? XML_SCHEMA_VAL_VC_I_CREATE : 0);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(doc, len, XML_CHAR_ENCODING_NONE);
    if (in != nullptr) {
        int ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
        if (ret == 0) FUZZ_CHECK("xsd_valid", xmlSchemaIsValid(v) == 1);
    }
    if ((choice & 4) != 0) {
        xmlDocPtr tree = xmlReadMemory(doc, len, "fuzz.xml", nullptr, XML_PARSE_NOENT);
        if (tree != nullptr) {
            int ret = xmlSchemaValidateDoc(v, tree);
            if (ret == 0) FUZZ_CHECK("xsd_valid", xmlSchemaIsValid(v) == 1);
            // A second run over the same tree gives the same verdict unless
            // defaults were written into it.
            if ((choice & 8) == 0 && ret >= 0)
                FUZZ_CHECK("xsd_valid", xmlSchemaValidateDoc(v, tree) == ret);
            xmlFreeDoc(tree);
        }
    }
    xmlSchemaFreeValidCtxt(v);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
