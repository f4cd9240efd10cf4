// Fuzzes XML Schema validation of instances against a fixed set of
// schemas: stream validation (the validator spliced into the parser), and
// the tree walk over the same bytes.
//
// Input: a first byte of choices (low two bits: the schema; bit 2: also
// validate the parsed tree; bit 3: write defaults into the tree; bit 4: the
// schema is one of those with identity constraints; bit 5: no schema, the
// instance names its own through xsi: hints, served from memory as a.xsd,
// b.xsd and c.xsd), then the instance.
#include "fuzz_common.h"
#include "served_docs.h"

namespace {

// runOne drops longer inputs before it reads a byte, so the length it later narrows to int always
// fits.
constexpr size_t kMaxInput = 65536;

// Picked by the low two bits of the choice byte, as index 0 to 3 in schemaFor. That function
// hard-codes 4 as the border to kIdcSchemas and 8 as the size of its cache, and runOne masks with
// 3, so a fifth schema here needs all of these changed together.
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

// Identity constraints: keys and keyrefs on one element, tables moving up,
// namespaces and lists, descendant selectors and union fields.
const char *const kIdcSchemas[] = {
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r'><xs:complexType><xs:choice maxOccurs='unbounded'>"
    "<xs:element name='id' type='xs:string'/><xs:element name='ref' type='xs:token'/>"
    "<xs:element name='p'><xs:complexType><xs:attribute name='a' type='xs:decimal'/>"
    "<xs:attribute name='b' type='xs:date'/></xs:complexType></xs:element>"
    "</xs:choice></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='id'/><xs:field xpath='.'/></xs:key>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='.'/></xs:keyref>"
    "<xs:unique name='u'><xs:selector xpath='p'/><xs:field xpath='@a'/><xs:field xpath='@b'/>"
    "</xs:unique></xs:element></xs:schema>",
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:complexType name='L'><xs:choice minOccurs='0' maxOccurs='unbounded'>"
    "<xs:element name='i'><xs:complexType><xs:sequence><xs:element name='b' type='xs:int' "
    "minOccurs='0' maxOccurs='2'/></xs:sequence><xs:attribute name='a' type='xs:int'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='l' type='L'/></xs:choice></xs:complexType>"
    "<xs:element name='r'><xs:complexType><xs:choice maxOccurs='unbounded'>"
    "<xs:element name='l' type='L'><xs:key name='k'><xs:selector xpath='.//i'/>"
    "<xs:field xpath='@a|b'/></xs:key></xs:element>"
    "<xs:element name='ref'><xs:complexType><xs:attribute name='v' type='xs:integer'/>"
    "</xs:complexType></xs:element></xs:choice></xs:complexType>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@v'/>"
    "</xs:keyref></xs:element></xs:schema>",
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
    "xmlns:t='urn:t' elementFormDefault='qualified'>"
    "<xs:simpleType name='ls'><xs:list itemType='xs:NCName'/></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:sequence maxOccurs='unbounded'>"
    "<xs:element name='e' minOccurs='0'><xs:complexType><xs:simpleContent>"
    "<xs:extension base='t:ls'><xs:attribute name='n' type='xs:QName'/></xs:extension>"
    "</xs:simpleContent></xs:complexType></xs:element>"
    "<xs:element name='f' minOccurs='0'><xs:complexType><xs:attribute name='to' type='t:ls'/>"
    "</xs:complexType></xs:element></xs:sequence></xs:complexType>"
    "<xs:unique name='u'><xs:selector xpath='t:e'/><xs:field xpath='.'/></xs:unique>"
    "<xs:keyref name='kr' refer='t:u'><xs:selector xpath='t:f'/><xs:field xpath='@to'/>"
    "</xs:keyref><xs:unique name='q'><xs:selector xpath='t:e'/><xs:field xpath='@n'/>"
    "</xs:unique></xs:element></xs:schema>",
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:complexType name='D'><xs:sequence minOccurs='0' maxOccurs='unbounded'>"
    "<xs:element name='t' minOccurs='0'><xs:complexType><xs:attribute name='v' "
    "type='xs:double'/></xs:complexType></xs:element>"
    "<xs:element name='d' type='D' minOccurs='0'>"
    "<xs:unique name='inner'><xs:selector xpath='t'/><xs:field xpath='@v'/></xs:unique>"
    "</xs:element></xs:sequence></xs:complexType>"
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='d' type='D'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:unique name='u'><xs:selector xpath='.//t'/><xs:field xpath='@v'/></xs:unique>"
    "</xs:element></xs:schema>",
};

// Schemas that instances name in hint mode.
const char *const kHintedB =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:b'>"
    "<xs:element name='b'><xs:complexType><xs:sequence><xs:element name='i' "
    "form='qualified' maxOccurs='unbounded' type='xs:int'/></xs:sequence></xs:complexType>"
    "<xs:unique name='u' xmlns:b='urn:b'><xs:selector xpath='b:i'/><xs:field xpath='.'/>"
    "</xs:unique></xs:element></xs:schema>";
const char *const kHintedBroken =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r' type='nosuch'/><xs:include schemaLocation='a.xsd'/></xs:schema>";

// Returns the compiled schema for index 0 to 7, compiling it on first use. The static table keeps
// the result for the life of the process, so callers borrow the pointer and must not free it.
xmlSchemaPtr schemaFor(int index) {
    static xmlSchemaPtr compiled[8] = {};
    // Null stands both for "not compiled yet" and for "the compile failed", so a failed index is
    // tried again on the next call instead of staying unusable.
    if (compiled[index] == nullptr) {
        // Index 0 to 3 reads kSchemas directly and 4 to 7 reads the identity constraint table;
        // index 6, for instance, gives kIdcSchemas[2].
        const char *text = index < 4 ? kSchemas[index] : kIdcSchemas[index - 4];
        xmlSchemaParserCtxtPtr p =
            xmlSchemaNewMemParserCtxt(text, static_cast<int>(strlen(text)));
        compiled[index] = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
    }
    return compiled[index];
}

// One run: byte 0 chooses the mode and the remaining bytes are the instance. It picks a schema or
// sets up served ones, makes one validation context, and uses that context for the stream pass and
// then, if asked, for the tree pass. Each path returns 0, as findings are reported through
// FUZZ_CHECK and not through the result.
int runOne(const uint8_t *data, size_t size) {
    // Byte 0 must exist because it holds the choices. An input of exactly one byte goes on with an
    // empty instance, where len is 0.
    if (size > kMaxInput || size < 1) return 0;
    fuzzutil::QuietErrors quiet;
    uint8_t choice = data[0];
    const char *doc = reinterpret_cast<const char *>(data + 1);
    int len = static_cast<int>(size - 1);
    bool hinted = (choice & 32) != 0;
    xmlSchemaPtr schema = nullptr;
    if (hinted) {
        // The low two bits choose the document in the first slot, and bit 4 is ignored in this
        // mode. A choice byte of 0x22, for example, is hinted and puts kIdcSchemas[2] there. The
        // slots are filled before install and follow the order of its names.
        fuzzserved::served().docs[0] = kIdcSchemas[choice & 3];
        fuzzserved::served().docs[1] = kHintedB;
        fuzzserved::served().docs[2] = kHintedBroken;
        // This exit pops no callbacks, while each later exit in hinted mode pops once to undo the
        // successful install.
        if (!fuzzserved::install("a.xsd", "b.xsd", "c.xsd")) return 0;
    } else {
        // Bit 4 moves the index into the second table: 0x13 has low bits 3 and bit 4 set, so it
        // gives 3 + 4 = 7, the last identity constraint schema.
        schema = schemaFor((choice & 3) + ((choice & 16) != 0 ? 4 : 0));
        // A failed compile has to stop here. A validation context made from a null schema is how
        // hinted mode is asked for, so going on would change the mode without the served documents
        // in place.
        if (schema == nullptr) return 0;
    }
    // In hinted mode schema is still null, which leaves the context to find its schemas through
    // the xsi: hints of the instance.
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    if (v == nullptr) {
        if (hinted) xmlPopInputCallbacks();
        return 0;
    }
    // Set before either pass, so both run with the same option. With defaults being created, the
    // first tree validation can alter the tree, which is why the repeat check below is skipped for
    // bit 3.
    xmlSchemaSetValidOptions(v, (choice & 8) != 0 ? XML_SCHEMA_VAL_VC_I_CREATE : 0);
    // No encoding is given, so the parser works it out from the bytes. If the buffer can't be
    // made, the stream pass is skipped and the tree pass can still run.
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(doc, len, XML_CHAR_ENCODING_NONE);
    if (in != nullptr) {
        // The input buffer is handed over here and not freed afterwards. The null handler and user
        // data mean that no parser events are passed on to the caller.
        int ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
        // 0 means valid, and the context must then agree. Other results assert nothing, since
        // arbitrary bytes are expected to be invalid or malformed.
        if (ret == 0) FUZZ_CHECK("xsd_valid", xmlSchemaIsValid(v) == 1);
    }
    if ((choice & 4) != 0) {
        // NOENT puts the text of entities into the tree in place of reference nodes. The document
        // name has no directory part, so a relative hint such as a.xsd still resolves to a.xsd.
        // Without the recover option, input that isn't well formed gives no tree and the pass is
        // skipped.
        xmlDocPtr tree = xmlReadMemory(doc, len, "fuzz.xml", nullptr, XML_PARSE_NOENT);
        if (tree != nullptr) {
            // Reuses the context that has just run the stream pass, so state left over from that
            // pass would show up here. A negative result is a failure to validate and not a
            // verdict, so the repeat check leaves it out.
            int ret = xmlSchemaValidateDoc(v, tree);
            if (ret == 0) FUZZ_CHECK("xsd_valid", xmlSchemaIsValid(v) == 1);
            // A second run over the same tree gives the same verdict unless
            // defaults were written into it.
            if ((choice & 8) == 0 && ret >= 0)
                FUZZ_CHECK("xsd_valid", xmlSchemaValidateDoc(v, tree) == ret);
            xmlFreeDoc(tree);
        }
    }
    // The schema from schemaFor is not freed with the context, because it belongs to the cache and
    // serves later inputs.
    xmlSchemaFreeValidCtxt(v);
    // Balances the install above. Without it, each hinted input would leave one more set of
    // callbacks registered for the inputs that follow in the same process.
    if (hinted) xmlPopInputCallbacks();
    return 0;
}

}  // namespace

// The fuzzer calls this again and again in one process, so runOne must leave nothing behind except
// the schemas cached by schemaFor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
