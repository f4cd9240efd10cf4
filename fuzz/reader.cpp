// Fuzzes the pull reader through xmlReaderForMemory: the first byte picks
// parser options, the second how often the harness skips, expands,
// serialises and walks attributes; the rest is the document. Every node
// meets every accessor. Where the parser accepts the document whole, the
// reader's plain sequence must equal a walk of the tree xmlReadMemory
// builds from the same bytes. A second pass refuses an allocation chosen by
// the input, where only the sanitizers judge.
#include "fuzz_common.h"
#include "fuzz/reader_walk.h"

namespace {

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

void readWithActions(const std::string &doc, int options, uint8_t choice) {
    xmlTextReaderPtr r =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "fuzz.xml", nullptr, options);
    if (r == nullptr) return;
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
    // Reading on after the end or an error stays harmless.
    xmlTextReaderRead(r);
    touchAll(r);
    xmlFreeTextReader(r);
}

// The reader's plain sequence against the tree of the same bytes.
void compareWithTree(const std::string &doc, int options) {
    options &= ~XML_PARSE_RECOVER;
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "fuzz.xml", nullptr,
                                   options);
    if (tree == nullptr) return;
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
    const std::string doc = in.rest();
    readWithActions(doc, options, choice);
    if (fuzzutil::checking()) compareWithTree(doc, options);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
