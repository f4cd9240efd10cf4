// The contenders of the XML Schema validation benchmarks: our tree and
// stream validation against a schema compiled once, and Xerces-C's SAX2
// reader validating against the same schema loaded once as a cached
// grammar.
#ifndef OSTREL2_BENCH_XSD_CONTENDERS_H
#define OSTREL2_BENCH_XSD_CONTENDERS_H

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"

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

namespace xsdbench {

inline void quietStructured(void *, xmlError *) {}

inline xmlSchemaPtr compileSchema(const char *text) {
    xmlSchemaParserCtxtPtr p = xmlSchemaNewMemParserCtxt(text, static_cast<int>(strlen(text)));
    xmlSchemaPtr s = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    return s;
}

// Parse, then the tree walk; the validation's result (-1 when the text
// does not parse).
inline int validateTree(xmlSchemaPtr schema, const std::string &text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml",
                                  nullptr, XML_PARSE_HUGE);
    if (doc == nullptr) return -1;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(v, quietStructured, nullptr);
    int ret = xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return ret;
}

// The validator spliced into the parser, as xmlSchemaValidateFile does.
inline int validateStream(xmlSchemaPtr schema, const std::string &text) {
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(v, quietStructured, nullptr);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
        text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    int ret = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    xmlSchemaFreeValidCtxt(v);
    return ret;
}

#ifdef OSTREL2_HAVE_XERCES
class XercesCounter : public xercesc::DefaultHandler {
public:
    void warning(const xercesc::SAXParseException &) override {}
    void error(const xercesc::SAXParseException &) override { problems++; }
    void fatalError(const xercesc::SAXParseException &) override { problems++; }
    long problems = 0;
};

// A reader with the schema loaded once and cached for its parses.
inline xercesc::SAX2XMLReader *xercesReader(XercesCounter *handler, const char *schema,
                                            bool identityConstraints) {
    using namespace xercesc;
    SAX2XMLReader *reader = XMLReaderFactory::createXMLReader();
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesSchema, true);
    if (identityConstraints) reader->setFeature(XMLUni::fgXercesIdentityConstraintChecking, true);
    reader->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    reader->setErrorHandler(handler);
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(schema), strlen(schema),
                             "bench.xsd", false);
    reader->loadGrammar(source, Grammar::SchemaGrammarType, true);
    return reader;
}

// The number of problems Xerces-C reported, -1 when it threw.
inline long validateXerces(xercesc::SAX2XMLReader *reader, XercesCounter *handler,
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

// Xerces-C with the schema loaded once, for the life of one benchmark (a
// stand-in that validates nothing when Xerces-C is not built in).
class XercesSide {
public:
#ifdef OSTREL2_HAVE_XERCES
    XercesSide(const char *schema, bool identityConstraints) {
        xercesc::XMLPlatformUtils::Initialize();
        reader_ = xercesReader(&handler_, schema, identityConstraints);
    }
    ~XercesSide() {
        delete reader_;
        xercesc::XMLPlatformUtils::Terminate();
    }
    long validate(const std::string &text) { return validateXerces(reader_, &handler_, text); }
    static constexpr bool present = true;

private:
    XercesCounter handler_;
    xercesc::SAX2XMLReader *reader_ = nullptr;
#else
    XercesSide(const char *, bool) {}
    long validate(const std::string &) { return 0; }
    static constexpr bool present = false;
#endif
};

// Each iteration times our two runs, then Xerces-C's, on text; every run
// must find it valid (0). Xerces-C is checked once before the timing.
template <class First, class Second>
void timeRounds(benchmark::State &state, const std::string &text, benchrun::Contender &first,
                First runFirst, benchrun::Contender &second, Second runSecond,
                benchrun::Contender &xerces, XercesSide &side) {
    if (XercesSide::present && side.validate(text) != 0)
        state.SkipWithError("xerces: the instance does not validate");
    for (auto _ : state) {
        first.start();
        int a = runFirst(text);
        first.stop();
        second.start();
        int b = runSecond(text);
        second.stop();
        if (a != 0 || b != 0) state.SkipWithError("ours: the instance does not validate");
        if (XercesSide::present) {
            xerces.start();
            long c = side.validate(text);
            xerces.stop();
            if (c != 0) state.SkipWithError("xerces: the instance does not validate");
        }
    }
}

}  // namespace xsdbench

#endif  // OSTREL2_BENCH_XSD_CONTENDERS_H
