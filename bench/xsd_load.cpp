// Loading XML Schemas: parse and compile a generated schema (about 2,000
// named simple types with facets, 500 complex types, 5,000 global element
// declarations in substitution groups, model groups, attribute groups and
// wildcards) and DocBook 5's schema (docbook.xsd with xlink.xsd and
// xml.xsd, from the docbook5-xml package), beside Xerces-C loading the same
// schemas as grammars, interleaved, each contender paying its own
// allocator work (bench/contender.h). Printed: schemas per second of each
// side, the time ratio, and our peak heap bytes per load.
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/xsd_contenders.h"
#include "bench/peak_bytes.h"

#ifdef OSTREL2_HAVE_XERCES
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>
#endif

namespace {

using xsdbench::quietStructured;
#ifdef OSTREL2_HAVE_XERCES
using xsdbench::XercesCounter;
#endif

// Given to the loaders as a path rather than as text, so both sides read the file from disk on
// each load.
const char *const kDocBook = "/usr/share/xml/docbook/schema/xsd/5.0/docbook.xsd";

std::string generatedSchema() {
    std::string out;
    out.reserve(2u << 20);
    out += "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:gen' "
           "xmlns:g='urn:gen' elementFormDefault='qualified'>\n";
    // References below are built by arithmetic on these counts and must land on names that exist.
    // kElements has to stay a multiple of ten for the substitution heads to work out.
    const int kSimple = 2000, kAttrGroups = 200, kGroups = 200, kComplex = 500, kElements = 5000;
    for (int i = 0; i < kSimple; i++) {
        std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            // i is a multiple of 4 here, so maxLength lies between 8 and 56, always above the
            // minLength of 1. The default case depends on that lower bound.
            out += "<xs:simpleType name='s" + n + "'><xs:restriction base='xs:string'>"
                   "<xs:minLength value='1'/><xs:maxLength value='" + std::to_string(8 + i % 50) +
                   "'/></xs:restriction></xs:simpleType>\n";
            break;
        case 1:
            // Symmetric range around zero: i = 5 allows -5 to 5. The largest i here is 1997, well
            // inside xs:int.
            out += "<xs:simpleType name='s" + n + "'><xs:restriction base='xs:int'>"
                   "<xs:minInclusive value='-" + n + "'/><xs:maxInclusive value='" + n +
                   "'/></xs:restriction></xs:simpleType>\n";
            break;
        case 2:
            out += "<xs:simpleType name='s" + n + "'><xs:restriction base='xs:token'>"
                   "<xs:enumeration value='a" + n + "'/><xs:enumeration value='b" + n +
                   "'/><xs:enumeration value='c" + n + "'/></xs:restriction></xs:simpleType>\n";
            break;
        default:
            // The base is the string type three places back: s7 restricts s4, whose maxLength is
            // 12. A limit of 6 is below every such base limit, so the restriction is valid;
            // raising it above 8 would break the first ones.
            out += "<xs:simpleType name='s" + n + "'><xs:restriction base='g:s" +
                   std::to_string(i - 3) + "'><xs:maxLength value='6'/>"
                   "<xs:pattern value='[a-z]+[0-9]*'/></xs:restriction></xs:simpleType>\n";
            break;
        }
    }
    for (int j = 0; j < kAttrGroups; j++) {
        std::string n = std::to_string(j);
        out += "<xs:attributeGroup name='ag" + n + "'>";
        // Four consecutive simple types, so every group uses one of each kind made above: group 3
        // takes s12 to s15. The names a0 to a3 differ from the id attribute that the complex types
        // add next to the group.
        for (int k = 0; k < 4; k++)
            out += "<xs:attribute name='a" + std::to_string(k) + "' type='g:s" +
                   std::to_string((j * 4 + k) % kSimple) + "'/>";
        out += "</xs:attributeGroup>\n";
    }
    for (int j = 0; j < kGroups; j++) {
        std::string n = std::to_string(j);
        // The required p element carries the group's number, while q and r recur in all groups
        // with the same types.
        out += "<xs:group name='gr" + n + "'><xs:sequence><xs:element name='p" + n +
               "' type='g:s" + std::to_string(j % kSimple) + "'/><xs:choice minOccurs='0' "
               "maxOccurs='unbounded'><xs:element name='q' type='xs:string'/>"
               "<xs:element name='r' type='xs:int'/></xs:choice></xs:sequence></xs:group>\n";
    }
    for (int k = 0; k < kComplex; k++) {
        std::string n = std::to_string(k);
        out += "<xs:complexType name='c" + n + "'><xs:sequence>";
        // l0 is required, l1 optional, l2 optional and unbounded. Type c10 takes s30, s31 and s32
        // for them.
        for (int l = 0; l < 3; l++)
            out += "<xs:element name='l" + std::to_string(l) + "' type='g:s" +
                   std::to_string((k * 3 + l) % kSimple) + "' minOccurs='" +
                   std::to_string(l == 0 ? 1 : 0) + "' maxOccurs='" +
                   (l == 2 ? std::string("unbounded") : std::string("1")) + "'/>";
        // 500 complex types share 200 groups, so gr0 is used by c0, c200 and c400.
        out += "<xs:group ref='g:gr" + std::to_string(k % kGroups) + "'/>";
        // A head of the substitution groups below, optional and repeated.
        out += "<xs:element ref='g:e" + std::to_string((k % (kElements / 10)) * 10) +
               "' minOccurs='0' maxOccurs='3'/>";
        // ##other leaves out the target namespace, so the wildcard cannot compete with the
        // declared elements before it, and the content model stays unambiguous.
        out += "<xs:any namespace='##other' processContents='lax' minOccurs='0'/>";
        out += "</xs:sequence><xs:attributeGroup ref='g:ag" + std::to_string(k % kAttrGroups) +
               "'/><xs:attribute name='id' type='xs:ID'/>"
               "<xs:anyAttribute namespace='##other' processContents='skip'/>"
               "</xs:complexType>\n";
    }
    // Every tenth element heads a group of the nine after it; heads have an
    // element-only type, members a simple type for half of the groups.
    out += "<xs:complexType name='leaf'><xs:sequence><xs:element name='v' type='xs:string' "
           "minOccurs='0'/></xs:sequence><xs:attribute name='k' type='xs:int'/>"
           "</xs:complexType>\n";
    for (int e = 0; e < kElements; e++) {
        std::string n = std::to_string(e);
        // Rounds down to the multiple of ten: e27 gets head e20. A member names no type of its own
        // and so takes its head's, g:leaf. That makes 500 heads and 4500 members.
        int head = e - e % 10;
        if (e == head)
            out += "<xs:element name='e" + n + "' type='g:leaf'/>\n";
        else
            out += "<xs:element name='e" + n + "' substitutionGroup='g:e" +
                   std::to_string(head) + "'/>\n";
    }
    out += "<xs:element name='root'><xs:complexType><xs:sequence>";
    // Uses the first twenty complex types, each optional, so the root can be empty.
    for (int k = 0; k < 20; k++)
        out += "<xs:element name='t" + std::to_string(k) + "' type='g:c" + std::to_string(k) +
               "' minOccurs='0'/>";
    out += "</xs:sequence></xs:complexType></xs:element>\n</xs:schema>\n";
    return out;
}

// Generated once; the string lives until the program ends, so its address can be handed to
// runLoads.
const std::string &generated() {
    static const std::string text = generatedSchema();
    return text;
}

// One load; the schema freed. True when it compiled without a report.
bool loadOurs(const std::string *text, const char *path) {
    // A non-null text takes precedence and path is then ignored; with a null text, path must name
    // the schema.
    xmlSchemaParserCtxtPtr ctxt =
        text != nullptr ? xmlSchemaNewMemParserCtxt(text->data(), static_cast<int>(text->size()))
                        : xmlSchemaNewParserCtxt(path);
    if (ctxt == nullptr) return false;
    // Reports are discarded, so the returned schema being null is the only sign of failure.
    xmlSchemaSetParserStructuredErrors(ctxt, quietStructured, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(ctxt);
    // The schema does not depend on the parser context, which can go first. Both frees count
    // towards the timed load, just as deleting the reader does on the other side.
    xmlSchemaFreeParserCtxt(ctxt);
    const bool ok = schema != nullptr;
    xmlSchemaFree(schema);
    return ok;
}

#ifdef OSTREL2_HAVE_XERCES
// Takes the same pair of arguments as loadOurs. A new reader is made for each load, and the false
// passed to loadGrammar keeps the grammar out of the cache, so no load profits from an earlier
// one.
bool loadXerces(const std::string *text, const char *path) {
    using namespace xercesc;
    SAX2XMLReader *reader = XMLReaderFactory::createXMLReader();
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesSchema, true);
    // Adds the costlier constraint checks, such as whether content models are ambiguous.
    reader->setFeature(XMLUni::fgXercesSchemaFullChecking, true);
    XercesCounter handler;
    reader->setErrorHandler(&handler);
    bool ok = true;
    try {
        Grammar *grammar = nullptr;
        if (text != nullptr) {
            // The final false means the source does not adopt the buffer, which stays with the
            // caller.
            MemBufInputSource source(reinterpret_cast<const XMLByte *>(text->data()),
                                     text->size(), "generated.xsd", false);
            grammar = reader->loadGrammar(source, Grammar::SchemaGrammarType, false);
        } else {
            XMLCh *file = XMLString::transcode(path);
            LocalFileInputSource source(file);
            // The source keeps its own copy of the path, so the transcoded string can be released
            // before the load.
            XMLString::release(&file);
            grammar = reader->loadGrammar(source, Grammar::SchemaGrammarType, false);
        }
        ok = grammar != nullptr;
    } catch (...) {
        // Any exception becomes a failed load, so control still reaches the delete below.
        ok = false;
    }
    // An error may be reported without an exception, so a grammar that came back with problems
    // also counts as failed.
    ok = ok && handler.problems == 0;
    delete reader;
    return ok;
}
#endif

void runLoads(benchmark::State &state, const std::string *text, const char *path) {
    xmlInitParser();
#ifdef OSTREL2_HAVE_XERCES
    // Paired with Terminate at the end; every reader is created and deleted between the two.
    xercesc::XMLPlatformUtils::Initialize();
#endif
    // The peak of one load, through the allocator hooks, outside the timing.
    {
        // The enclosing block ends the life of the hooks before the timed loop begins.
        peakbytes::CountingHooks hooks;
        // The peak is lowered to the bytes live now, so the difference measures this load alone: 3
        // MB live and a peak of 11 MB report 8.
        peakbytes::peakBytes = peakbytes::liveBytes;
        const long long base = peakbytes::liveBytes;
        if (!loadOurs(text, path)) state.SkipWithError("ours: the schema does not load");
        state.counters["ours_peak_MB"] =
            static_cast<double>(peakbytes::peakBytes - base) / (1024.0 * 1024.0);
    }
#ifdef OSTREL2_HAVE_XERCES
    // An untimed trial load, so a schema that Xerces-C rejects is reported before the loop.
    if (!loadXerces(text, path)) state.SkipWithError("xerces: the schema does not load");
#endif
    benchrun::Contender ours, xerces;
    // Both sides load once per iteration, so slow drift of the machine affects them alike.
    for (auto _ : state) {
        ours.start();
        const bool a = loadOurs(text, path);
        ours.stop();
        if (!a) state.SkipWithError("ours: the schema does not load");
#ifdef OSTREL2_HAVE_XERCES
        xerces.start();
        const bool b = loadXerces(text, path);
        xerces.stop();
        if (!b) state.SkipWithError("xerces: the schema does not load");
#endif
    }
    state.counters["ours_schemas/s"] = ours.seconds() > 0 ? ours.runs() / ours.seconds() : 0;
    // Allocations are averaged over the runs; the guard avoids dividing by zero when the loop was
    // skipped.
    state.counters["ours_allocs"] =
        ours.runs() > 0 ? static_cast<double>(ours.allocations()) / ours.runs() : 0;
#ifdef OSTREL2_HAVE_XERCES
    state.counters["xerces_schemas/s"] =
        xerces.seconds() > 0 ? xerces.runs() / xerces.seconds() : 0;
    // Time ratio with ours below the line: 6 s against 2 s gives 3, so higher favours ours.
    state.counters["ratio_ours/xerces"] = ours.seconds() > 0 ? xerces.seconds() / ours.seconds() : 0;
    benchrun::reportCountRatios(state, ours, xerces);
    xercesc::XMLPlatformUtils::Terminate();
#endif
}

void BM_LoadGeneratedSchema(benchmark::State &state) {
    state.counters["schema_kB"] = static_cast<double>(generated().size()) / 1024.0;
    runLoads(state, &generated(), nullptr);
}
BENCHMARK(BM_LoadGeneratedSchema)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadDocBook(benchmark::State &state) {
    // Opened only to see whether the file can be read; the loaders open it again themselves.
    if (std::FILE *f = std::fopen(kDocBook, "rb")) {
        std::fclose(f);
    } else {
        state.SkipWithError("docbook5-xml is not installed");
        // The loop is still entered, with no work in it, and the return then keeps runLoads away
        // from the absent file.
        for (auto _ : state) {
        }
        return;
    }
    runLoads(state, nullptr, kDocBook);
}
BENCHMARK(BM_LoadDocBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
