// Identity constraints while validating: instances with 10^4, 10^5 and 10^6
// keyed elements. A key is declared on <g> over its <item id=..> children
// and a keyref on the root <r> over <ref to=..> elements refers to it, so
// the key's table is built at <g> and moves up one level to the root,
// where every keyref target is looked up. Ours in tree mode (parse, then
// the tree walk) and in stream mode, beside Xerces-C validating the same
// bytes with SAX2 against the same schema loaded once as a cached grammar;
// each contender pays its own allocator work (bench/contender.h). Printed:
// keys per second of each side, ns per key (which should stay flat across
// the three sizes), the ratios, and our peak heap bytes per mode.
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"
#include "bench/peak_bytes.h"

#ifdef OSTREL2_HAVE_XERCES
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>
#endif

namespace {

const char *const kSchema =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='g'><xs:complexType><xs:sequence>"
    "<xs:element name='item' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:string' use='required'/>"
    "<xs:attribute name='n' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='item'/><xs:field xpath='@id'/></xs:key>"
    "</xs:element>"
    "<xs:element name='ref' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='to' type='xs:string' use='required'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@to'/>"
    "</xs:keyref></xs:element></xs:schema>";

std::string generatedInstance(long keys) {
    std::string out = "<?xml version='1.0'?>\n<r><g>\n";
    for (long i = 0; i < keys; i++)
        out += "<item id='k" + std::to_string(i) + "' n='" + std::to_string(i % 1000) + "'/>\n";
    out += "</g>\n";
    // Every key is referred to once, in another order.
    for (long i = 0; i < keys; i++)
        out += "<ref to='k" + std::to_string((i * 7919) % keys) + "'/>\n";
    out += "</r>\n";
    return out;
}

void quietStructured(void *, xmlError *) {}

xmlSchemaPtr compiledSchema() {
    static xmlSchemaPtr schema = [] {
        xmlSchemaParserCtxtPtr p =
            xmlSchemaNewMemParserCtxt(kSchema, static_cast<int>(strlen(kSchema)));
        xmlSchemaPtr s = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
        return s;
    }();
    return schema;
}

int validateTree(const std::string &text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml",
                                  nullptr, XML_PARSE_HUGE);
    if (doc == nullptr) return -1;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(compiledSchema());
    xmlSchemaSetValidStructuredErrors(v, quietStructured, nullptr);
    int ret = xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return ret;
}

int validateStream(const std::string &text) {
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(compiledSchema());
    xmlSchemaSetValidStructuredErrors(v, quietStructured, nullptr);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
        text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    int ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    xmlSchemaFreeValidCtxt(v);
    return ret;
}

// Our peak heap bytes over one validation.
template <typename F>
long long peakOf(F &&f) {
    const long long base = peakbytes::liveBytes;
    peakbytes::peakBytes = base;
    f();
    return peakbytes::peakBytes - base;
}

#ifdef OSTREL2_HAVE_XERCES
class XercesCounter : public xercesc::DefaultHandler {
public:
    void warning(const xercesc::SAXParseException &) override {}
    void error(const xercesc::SAXParseException &) override { problems++; }
    void fatalError(const xercesc::SAXParseException &) override { problems++; }
    long problems = 0;
};

xercesc::SAX2XMLReader *xercesReader(XercesCounter *handler) {
    using namespace xercesc;
    SAX2XMLReader *reader = XMLReaderFactory::createXMLReader();
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesSchema, true);
    reader->setFeature(XMLUni::fgXercesIdentityConstraintChecking, true);
    reader->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    reader->setErrorHandler(handler);
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(kSchema), strlen(kSchema),
                             "bench.xsd", false);
    reader->loadGrammar(source, Grammar::SchemaGrammarType, true);
    return reader;
}

long validateXerces(xercesc::SAX2XMLReader *reader, XercesCounter *handler,
                    const std::string &text) {
    using namespace xercesc;
    handler->problems = 0;
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(),
                             "bench.xml", false);
    try {
        reader->parse(source);
    } catch (...) {
        return -1;
    }
    return handler->problems;
}
#endif

void BM_KeyedInstance(benchmark::State &state) {
    static peakbytes::CountingHooks hooks;
    const long keys = state.range(0);
    const std::string text = generatedInstance(keys);
    if (compiledSchema() == nullptr || validateTree(text) != 0 || validateStream(text) != 0) {
        state.SkipWithError("ours: the instance does not validate");
        for (auto _ : state) {
        }
        return;
    }
    long long treePeak = peakOf([&] { validateTree(text); });
    long long streamPeak = peakOf([&] { validateStream(text); });
#ifdef OSTREL2_HAVE_XERCES
    xercesc::XMLPlatformUtils::Initialize();
    XercesCounter handler;
    xercesc::SAX2XMLReader *reader = xercesReader(&handler);
    if (validateXerces(reader, &handler, text) != 0)
        state.SkipWithError("xerces: the instance does not validate");
#endif
    benchrun::Contender tree, stream, xerces;
    for (auto _ : state) {
        tree.start();
        int a = validateTree(text);
        tree.stop();
        stream.start();
        int b = validateStream(text);
        stream.stop();
        if (a != 0 || b != 0) state.SkipWithError("ours: the instance does not validate");
#ifdef OSTREL2_HAVE_XERCES
        xerces.start();
        long c = validateXerces(reader, &handler, text);
        xerces.stop();
        if (c != 0) state.SkipWithError("xerces: the instance does not validate");
#endif
    }
    const double n = static_cast<double>(keys) * static_cast<double>(state.iterations());
    auto perKey = [&](benchrun::Contender &c, const char *name) {
        state.counters[std::string(name) + "_keys_per_s"] = c.seconds() > 0 ? n / c.seconds() : 0;
        state.counters[std::string(name) + "_ns_per_key"] = n > 0 ? c.seconds() * 1e9 / n : 0;
    };
    perKey(tree, "ours_tree");
    perKey(stream, "ours_stream");
    state.counters["ours_tree_peak_MB"] = static_cast<double>(treePeak) / (1024.0 * 1024.0);
    state.counters["ours_stream_peak_MB"] = static_cast<double>(streamPeak) / (1024.0 * 1024.0);
#ifdef OSTREL2_HAVE_XERCES
    perKey(xerces, "xerces");
    state.counters["ratio_tree/xerces"] = tree.seconds() > 0 ? xerces.seconds() / tree.seconds() : 0;
    state.counters["ratio_stream/xerces"] =
        stream.seconds() > 0 ? xerces.seconds() / stream.seconds() : 0;
    delete reader;
    xercesc::XMLPlatformUtils::Terminate();
#endif
}
BENCHMARK(BM_KeyedInstance)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
