// Fuzzes the pull reader through xmlReaderForMemory: the first byte picks
// parser options, the second how often the harness skips, expands,
// serialises and walks attributes; the rest is the document. Every node
// meets every accessor. Where the parser accepts the document whole, the
// reader's plain sequence must equal a walk of the tree xmlReadMemory
// builds from the same bytes, and so must the walker over that tree; the
// walker then meets skips, sibling moves and the accessors. A second pass
// refuses an allocation chosen by the input, where only the sanitizers
// judge.
//
// When bit 0x80 of the second byte is set, a third byte adds features:
// bit 0 DTD validation, bit 1 XInclude, bit 2 a preserve pattern (bits 5-7
// choose it), bit 3 the document is taken with xmlTextReaderCurrentDoc and
// freed by the harness, bit 4 XML Schema validation against a fixed small
// schema, given by name, compiled or in a context of the harness's (bits 5-7
// choose, modulo 3). Where the parser accepts the document whole and the
// reader reads it to the end, the reader's verdict must be the tree's. The document is read as if it were a file of a
// scratch folder holding a few seed files to include; an entity loader in
// front of the default one refuses every other file.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "fuzz_common.h"
#include "fuzz/reader_walk.h"

namespace {

struct SeedFile {
    const char *name;
    const char *text;
};

const SeedFile kSeeds[] = {
    {"a.xml", "<a><b>x</b><c/></a>"},
    {"n.xml", "<n xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='a.xml'/></n>"},
    {"t.txt", "some text"},
    {"d.dtd", "<!ELEMENT r ANY><!ELEMENT a (b,c)><!ELEMENT b (#PCDATA)><!ELEMENT c EMPTY>"},
    {"e.ent", "<b>entity</b>"},
    {"s.xsd",
     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
     "<xs:element name='r'><xs:complexType><xs:sequence>"
     "<xs:element name='a' type='xs:int' minOccurs='0' maxOccurs='unbounded'/>"
     "<xs:element name='b' minOccurs='0'><xs:complexType mixed='true'><xs:sequence>"
     "<xs:any processContents='lax' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>"
     "<xs:attribute name='id' type='xs:ID'/></xs:complexType></xs:element>"
     "<xs:element name='c' minOccurs='0' fixed='v'/>"
     "<xs:element name='d' minOccurs='0'><xs:simpleType><xs:list itemType='xs:date'/>"
     "</xs:simpleType></xs:element>"
     "</xs:sequence><xs:attribute name='x' type='xs:boolean'/>"
     "<xs:anyAttribute namespace='##other' processContents='skip'/></xs:complexType>"
     "</xs:element></xs:schema>"},
};

const char *const kPatterns[8] = {"a/b", "b", "//c", ".//b", "r/a|c", "*", "a/*", "n"};

// The scratch folder with the seed files, made once, removed at exit.
struct Scratch {
    std::string dir;
    Scratch() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ostrel2-fuzz-reader-XXXXXX").string();
        char *made = mkdtemp(tmpl.data());
        if (made == nullptr) return;
        dir = made;
        for (const SeedFile &f : kSeeds) {
            FILE *out = std::fopen((dir + "/" + f.name).c_str(), "wb");
            if (out == nullptr) continue;
            std::fputs(f.text, out);
            std::fclose(out);
        }
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Scratch &scratch() {
    static Scratch s;
    return s;
}

xmlExternalEntityLoader &defaultLoader() {
    static xmlExternalEntityLoader loader = nullptr;
    return loader;
}

// Loads the seed files of the scratch folder only.
xmlParserInputPtr scratchLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt) {
    const std::string &dir = scratch().dir;
    if (url == nullptr || dir.empty()) return nullptr;
    std::string name = url;
    if (name.rfind("file://", 0) == 0) name = name.substr(7);
    if (name.size() <= dir.size() + 1 || name.compare(0, dir.size() + 1, dir + "/") != 0)
        return nullptr;
    const std::string rest = name.substr(dir.size() + 1);
    for (const SeedFile &f : kSeeds)
        if (rest == f.name) return defaultLoader()(name.c_str(), id, ctxt);
    return nullptr;
}

// The URL the document is read as.
std::string documentUrl() { return scratch().dir + "/doc.xml"; }

constexpr size_t kMaxInput = 64 * 1024;

// Options that read nothing but the given bytes.
constexpr int kOptionBits[8] = {XML_PARSE_NOENT,   XML_PARSE_DTDATTR, XML_PARSE_NOBLANKS,
                                XML_PARSE_NOCDATA, XML_PARSE_SAX1,    XML_PARSE_NSCLEAN,
                                XML_PARSE_RECOVER, XML_PARSE_HUGE};

void freeString(xmlChar *s) { xmlFree(s); }

// Asks the node everything a caller can ask without moving on.
void touchAll(xmlTextReaderPtr r) {
    xmlTextReaderNodeType(r);
    freeString(xmlTextReaderName(r));
    xmlTextReaderConstName(r);
    freeString(xmlTextReaderLocalName(r));
    xmlTextReaderConstLocalName(r);
    freeString(xmlTextReaderPrefix(r));
    xmlTextReaderConstPrefix(r);
    freeString(xmlTextReaderNamespaceUri(r));
    xmlTextReaderConstNamespaceUri(r);
    freeString(xmlTextReaderBaseUri(r));
    xmlTextReaderConstBaseUri(r);
    freeString(xmlTextReaderXmlLang(r));
    xmlTextReaderConstXmlLang(r);
    FUZZ_CHECK("reader", xmlTextReaderDepth(r) >= 0);
    xmlTextReaderIsEmptyElement(r);
    xmlTextReaderIsNamespaceDecl(r);
    xmlTextReaderHasAttributes(r);
    xmlTextReaderAttributeCount(r);
    xmlTextReaderHasValue(r);
    xmlTextReaderIsDefault(r);
    xmlTextReaderQuoteChar(r);
    xmlTextReaderNormalization(r);
    xmlTextReaderCurrentNode(r);
    xmlTextReaderConstString(r, reinterpret_cast<const xmlChar *>("a"));
    freeString(xmlTextReaderValue(r));
    xmlTextReaderConstValue(r);
    freeString(xmlTextReaderGetAttributeNo(r, 0));
    freeString(xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar *>("a")));
    freeString(xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar *>("xmlns:p")));
    freeString(xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar *>("p:a")));
    freeString(xmlTextReaderGetAttributeNs(r, reinterpret_cast<const xmlChar *>("a"),
                                           reinterpret_cast<const xmlChar *>("u")));
    freeString(xmlTextReaderLookupNamespace(r, nullptr));
    xmlTextReaderConstEncoding(r);
    xmlTextReaderConstXmlVersion(r);
    xmlTextReaderStandalone(r);
    xmlTextReaderGetParserLineNumber(r);
    xmlTextReaderGetParserColumnNumber(r);
    xmlTextReaderGetParserProp(r, XML_PARSER_SUBST_ENTITIES);
}

// Every attribute and declaration, and the nodes of their values.
void walkAttributes(xmlTextReaderPtr r) {
    int guard = 0;
    while (xmlTextReaderMoveToNextAttribute(r) == 1 && guard++ < 1000) {
        touchAll(r);
        int inner = 0;
        while (xmlTextReaderReadAttributeValue(r) == 1 && inner++ < 1000) touchAll(r);
        xmlTextReaderMoveToAttributeNo(r, guard);
        xmlTextReaderMoveToAttribute(r, reinterpret_cast<const xmlChar *>("xmlns"));
        xmlTextReaderMoveToAttributeNs(r, reinterpret_cast<const xmlChar *>("a"),
                                       reinterpret_cast<const xmlChar *>("u"));
        xmlTextReaderMoveToAttributeNo(r, guard);
    }
    xmlTextReaderMoveToElement(r);
}

std::string schemaPath() { return scratch().dir + "/s.xsd"; }

// The XML Schema the reader validates against, in the way the input chose;
// what the harness made for it is freed after the reader.
struct SchemaChoice {
    xmlSchemaPtr schema = nullptr;
    xmlSchemaValidCtxtPtr ctxt = nullptr;
    ~SchemaChoice() {
        xmlSchemaFreeValidCtxt(ctxt);
        xmlSchemaFree(schema);
    }
    // 0 when the reader validates.
    int apply(xmlTextReaderPtr r, int way) {
        const std::string path = schemaPath();
        if (way == 0) return xmlTextReaderSchemaValidate(r, path.c_str());
        xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(path.c_str());
        schema = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
        if (schema == nullptr) return -1;
        if (way == 1) return xmlTextReaderSetSchema(r, schema);
        ctxt = xmlSchemaNewValidCtxt(schema);
        if (ctxt == nullptr) return -1;
        return xmlTextReaderSchemaValidateCtxt(r, ctxt, 0);
    }
};

// The tree's XML Schema verdict on the same bytes: 1 valid, 0 invalid, -1
// when the parser refuses the document.
int treeSchemaVerdict(const std::string &doc, int options) {
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "fuzz.xml", nullptr,
                                   options);
    if (tree == nullptr) return -1;
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(schemaPath().c_str());
    xmlSchemaPtr schema = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    int verdict = -1;
    if (schema != nullptr) {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
        if (v != nullptr) verdict = xmlSchemaValidateDoc(v, tree) == 0 ? 1 : 0;
        xmlSchemaFreeValidCtxt(v);
        xmlSchemaFree(schema);
    }
    xmlFreeDoc(tree);
    return verdict;
}

void readWithActions(const std::string &doc, int options, uint8_t choice, uint8_t features) {
    const std::string url = documentUrl();
    // Declared ahead of the reader, which must not outlive a context or
    // schema it was given.
    SchemaChoice chosen;
    xmlTextReaderPtr r =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), url.c_str(), nullptr, options);
    if (r == nullptr) return;
    if (features & 4) xmlTextReaderPreservePattern(r, fuzzutil::X(kPatterns[features >> 5]), nullptr);
    const bool schemaOn = (features & 16) != 0 && chosen.apply(r, (features >> 5) % 3) == 0;
    const unsigned period = 2u + (choice & 0x0F);
    unsigned step = 0;
    int ret = 1;
    long reads = 0;
    while (ret == 1 && reads++ < 200000) {
        step++;
        const unsigned action = (step * 7u + choice) % period;
        if (action == 0)
            ret = xmlTextReaderNext(r);
        else
            ret = xmlTextReaderRead(r);
        if (ret != 1) break;
        touchAll(r);
        if (action == 1) walkAttributes(r);
        if (action == 2 && (choice & 0x10)) xmlTextReaderExpand(r);
        if (action == 3 && (choice & 0x20)) freeString(xmlTextReaderReadOuterXml(r));
        if (action == 4 && (choice & 0x40)) freeString(xmlTextReaderReadInnerXml(r));
        if (action == 5) freeString(xmlTextReaderReadString(r));
    }
    const int end = ret;
    // Reading on after the end or an error stays harmless.
    xmlTextReaderRead(r);
    touchAll(r);
    const int valid = xmlTextReaderIsValid(r);
    FUZZ_CHECK("reader", valid >= 0 && valid <= 1);
    xmlDocPtr taken = (features & 8) ? xmlTextReaderCurrentDoc(r) : nullptr;
    xmlFreeTextReader(r);
    if (taken != nullptr) xmlFreeDoc(taken);
    // Included content is the reader's alone, recovery repairs what the
    // tree would refuse, blanks the tree drops still reach the plugged
    // validator, and DTD validation may complete attributes: only plain
    // readings are compared.
    constexpr int kNotCompared =
        XML_PARSE_XINCLUDE | XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_DTDVALID;
    if (schemaOn && end == 0 && fuzzutil::checking() && (options & kNotCompared) == 0) {
        const int tree = treeSchemaVerdict(doc, options);
        if (tree >= 0 && tree != valid) {
            fuzzutil::note("reader %d, tree %d", valid, tree);
            fuzzutil::fail("reader", "the reader's XML Schema verdict differs from the tree's");
        }
    }
}

// The walker over a tree: its plain sequence is the tree's walk; then
// skips and sibling moves from positions the input chooses.
void walkTree(xmlDocPtr tree, uint8_t choice) {
    xmlTextReaderPtr w = xmlReaderWalker(tree);
    if (w == nullptr) return;
    std::vector<readerwalk::Step> got;
    const int ret = readerwalk::readAll(w, got);
    if (fuzzutil::checking() && (ret != 0 || got != readerwalk::walkTree(tree))) {
        fuzzutil::note("walker:\n%s", readerwalk::format(got).c_str());
        fuzzutil::fail("reader", "the walker's nodes differ from the tree's");
    }
    if (xmlReaderNewWalker(w, tree) == 0) {
        const unsigned period = 2u + (choice & 0x0F);
        unsigned step = 0;
        int moved = 1;
        long moves = 0;
        while (moved == 1 && moves++ < 200000) {
            step++;
            const unsigned action = (step * 5u + choice) % period;
            if (action == 0)
                moved = xmlTextReaderNext(w);
            else if (action == 1) {
                // Without a sibling the walker stays where it is: read on,
                // or a walk that asks for siblings only would never end.
                moved = xmlTextReaderNextSibling(w);
                if (moved == 0) moved = xmlTextReaderRead(w);
            } else
                moved = xmlTextReaderRead(w);
            if (moved != 1) break;
            if (xmlTextReaderCurrentNode(w) != nullptr) touchAll(w);
            if (action == 2) walkAttributes(w);
        }
    }
    xmlFreeTextReader(w);
}

// The reader's plain sequence against the tree of the same bytes.
void compareWithTree(const std::string &doc, int options, uint8_t choice) {
    options &= ~XML_PARSE_RECOVER;
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "fuzz.xml", nullptr,
                                   options);
    if (tree == nullptr) return;
    walkTree(tree, choice);
    if (!fuzzutil::checking()) {
        xmlFreeDoc(tree);
        return;
    }
    const std::vector<readerwalk::Step> want = readerwalk::walkTree(tree);
    xmlFreeDoc(tree);
    xmlTextReaderPtr r =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "fuzz.xml", nullptr, options);
    if (r == nullptr) return;
    std::vector<readerwalk::Step> got;
    const int ret = readerwalk::readAll(r, got);
    xmlFreeTextReader(r);
    if (ret != 0) {
        fuzzutil::note("read result %d after:\n%s", ret, readerwalk::format(got).c_str());
        fuzzutil::fail("reader", "the reader fails on a document the parser accepts");
        return;
    }
    got = readerwalk::collapsed(got);
    if (got != want) {
        fuzzutil::note("options %#x\ntree:\n%s\nreader:\n%s", options,
                       readerwalk::format(want).c_str(), readerwalk::format(got).c_str());
        fuzzutil::fail("reader", "the reader's nodes differ from the tree's");
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    const int options = fuzzutil::optionsFromByte(in.byte(), kOptionBits) | XML_PARSE_NONET;
    const uint8_t choice = in.byte();
    const uint8_t features = (choice & 0x80) ? in.byte() : 0;
    const std::string doc = in.rest();
    if (scratch().dir.empty()) return 0;
    // The loader in front is the harness's only while it runs.
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    defaultLoader() = previous;
    xmlSetExternalEntityLoader(scratchLoader);
    int added = 0;
    if (features & 1) added |= XML_PARSE_DTDVALID;
    if (features & 2) added |= XML_PARSE_XINCLUDE;
    readWithActions(doc, options | added, choice, features);
    compareWithTree(doc, options, choice);
    xmlSetExternalEntityLoader(previous);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
