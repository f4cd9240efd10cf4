// Validating instances against an XML Schema: a generated instance of about
// 20 MB (namespaces, attributes with facets, nested content models, lists,
// dates, decimals) against its generated schema, compiled once. Ours in
// tree mode (parse, then the tree walk) and in stream mode (the validator
// spliced into the parser, as xmlSchemaValidateFile does), beside Xerces-C
// parsing and validating the same bytes with SAX2 against the same schema
// loaded once as a cached grammar; each contender pays its own allocator
// work (bench/contender.h). Printed: MB/s of each side and the ratios.
// A second benchmark reads the same instance to the end through the pull
// reader validating against the schema (xmlTextReaderSchemaValidate), beside
// stream mode and Xerces-C.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <ostrel2/ostrel2.h>

#include "bench/contender.h"
#include "bench/xsd_contenders.h"


namespace {

// Generator and schema form a pair: generatedInstance must stay inside every facet declared here,
// such as two capitals plus three digits for codes, 0 to 100000 for quantities and at most two
// fraction digits for prices. If one side changes alone, the check at the head of each benchmark
// fails and nothing is timed.
const char *const kSchema =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:bench' "
    "xmlns:b='urn:bench' elementFormDefault='qualified'>"
    "<xs:simpleType name='code'><xs:restriction base='xs:token'>"
    "<xs:pattern value='[A-Z]{2}[0-9]{3}'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='qty'><xs:restriction base='xs:int'><xs:minInclusive value='0'/>"
    "<xs:maxInclusive value='100000'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='price'><xs:restriction base='xs:decimal'>"
    "<xs:fractionDigits value='2'/><xs:minExclusive value='0'/></xs:restriction>"
    "</xs:simpleType>"
    "<xs:simpleType name='state'><xs:restriction base='xs:string'>"
    "<xs:enumeration value='open'/><xs:enumeration value='paid'/>"
    "<xs:enumeration value='sent'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='dates'><xs:list itemType='xs:date'/></xs:simpleType>"
    "<xs:complexType name='line'><xs:sequence>"
    "<xs:element name='name' type='xs:string'/>"
    "<xs:element name='price' type='b:price'/>"
    "<xs:element name='note' type='xs:string' minOccurs='0'/>"
    "</xs:sequence><xs:attribute name='code' type='b:code' use='required'/>"
    "<xs:attribute name='qty' type='b:qty' default='1'/></xs:complexType>"
    "<xs:complexType name='order'><xs:sequence>"
    "<xs:element name='when' type='xs:dateTime'/>"
    "<xs:element name='ship' type='b:dates' minOccurs='0'/>"
    "<xs:element name='line' type='b:line' maxOccurs='unbounded'/>"
    "<xs:choice minOccurs='0'><xs:element name='gift' type='xs:boolean'/>"
    "<xs:element name='coupon' type='xs:NCName'/></xs:choice>"
    "</xs:sequence><xs:attribute name='id' type='xs:ID' use='required'/>"
    "<xs:attribute name='state' type='b:state'/></xs:complexType>"
    "<xs:element name='orders'><xs:complexType><xs:sequence>"
    "<xs:element name='order' type='b:order' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

// Builds the text from the counter i alone, without random input, so repeated runs measure
// identical bytes. The size is tested between orders, so the result ends slightly above target,
// with the last order whole.
std::string generatedInstance(size_t target) {
    std::string out;
    // The last order may start just below target, so the slack holds it and the closing tag
    // without a reallocation.
    out.reserve(target + 4096);
    out += "<?xml version='1.0'?>\n<orders xmlns='urn:bench'>\n";
    static const char *const states[] = {"open", "paid", "sent"};
    // Since i never repeats, the ids o0, o1 and so on are unique, and their leading letter makes
    // them valid xs:ID values.
    for (int i = 0; out.size() < target; i++) {
        std::string n = std::to_string(i);
        // The moduli keep each date part in range behind its fixed leading digit. For i = 13 the
        // state is paid and the time is 2024-05-13T10:23:00Z: month 1 + 13 % 9 = 5, day 13, minute
        // 23.
        out += "<order id='o" + n + "' state='" + states[i % 3] + "'><when>2024-0" +
               std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T10:2" +
               std::to_string(i % 10) + ":00Z</when>";
        // Every second order carries a list of two dates; 2 + i % 7 stays between 2 and 8, so the
        // day remains two digits.
        if (i % 2 == 0) out += "<ship>2024-02-01 2024-02-0" + std::to_string(2 + i % 7) + "</ship>";
        // Orders cycle through one to four lines, which exercises the unbounded particle with
        // varying counts.
        for (int l = 0; l < 1 + i % 4; l++) {
            // For i = 7 and l = 2 this gives code AB109, qty 51 and price 8.12. Codes run from 100
            // to 999, so they keep three digits, and the price's whole part is at least 1, which
            // satisfies the exclusive minimum of 0.
            out += "<line code='AB" + std::to_string(100 + (i + l) % 900) + "' qty='" +
                   std::to_string((i * 7 + l) % 1000) + "'><name>item " + n + "-" +
                   std::to_string(l) + "</name><price>" + std::to_string(1 + i % 500) + "." +
                   std::to_string(10 + l) + "</price>";
            // The optional note appears in the second line of an order, and its entity reference
            // gives the parser a character to decode.
            if (l == 1) out += "<note>fragile &amp; heavy</note>";
            out += "</line>";
        }
        // One order in five takes the gift branch of the optional choice; the coupon branch is
        // declared but not generated.
        if (i % 5 == 0) out += "<gift>true</gift>";
        out += "</order>\n";
    }
    out += "</orders>\n";
    return out;
}

// Built on the first call and then shared by all three benchmarks, so generation happens once and,
// because each benchmark calls this before measuring, outside the timings.
const std::string &instance() {
    static const std::string text = generatedInstance(20u << 20);
    return text;
}

using xsdbench::quietStructured;

// A failed compilation is remembered as NULL as well, which is why each benchmark tests the
// pointer before it validates.
xmlSchemaPtr compiledSchema() {
    static xmlSchemaPtr schema = xsdbench::compileSchema(kSchema);
    return schema;
}

// Binds the cached schema so that the function takes the text alone, the form in which timeRounds
// receives its contenders.
int validateTree(const std::string &text) { return xsdbench::validateTree(compiledSchema(), text); }

int validateStream(const std::string &text) {
    return xsdbench::validateStream(compiledSchema(), text);
}


void BM_ValidateInstance(benchmark::State &state) {
    xmlInitParser();
    const std::string &text = instance();
    // One untimed pass of both modes proves that the instance is valid. It also fills the static
    // instance and schema, so the first measured round does not pay for them.
    if (compiledSchema() == nullptr || validateTree(text) != 0 || validateStream(text) != 0) {
        state.SkipWithError("ours: the instance does not validate");
        // With the error set, the range loop runs no iterations; it is entered only to complete
        // the benchmark's protocol before returning.
        for (auto _ : state) {
        }
        return;
    }
    xsdbench::XercesSide side(kSchema, false);
    benchrun::Contender tree, stream, xerces;
    xsdbench::timeRounds(state, text, tree, validateTree, stream, validateStream, xerces, side);
    const double bytes = static_cast<double>(text.size());
    state.counters["instance_MB"] = bytes / (1024.0 * 1024.0);
    tree.report(state, "ours_tree", bytes);
    stream.report(state, "ours_stream", bytes);
#ifdef OSTREL2_HAVE_XERCES
    xerces.report(state, "xerces", bytes);
    // The other side's time is divided by ours, so a value above 1 means ours is faster. Zero
    // stands for no measured time and avoids a division by zero.
    state.counters["ratio_tree/xerces"] = tree.seconds() > 0 ? xerces.seconds() / tree.seconds() : 0;
    state.counters["ratio_stream/xerces"] =
        stream.seconds() > 0 ? xerces.seconds() / stream.seconds() : 0;
#endif
}
BENCHMARK(BM_ValidateInstance)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- Reader mode -------------------------------------------------------------

// The schema as a file, which the reader loads by name; removed at exit.
struct SchemaFile {
    // Left empty when the file could not be created or fully written; the reader benchmark checks
    // this before using it.
    std::string path;
    SchemaFile() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ostrel2-bench-xsd-XXXXXX").string();
        // mkstemp writes the chosen name over the X characters in place, so it needs the string's
        // own mutable buffer.
        int fd = mkstemp(tmpl.data());
        if (fd < 0) return;
        const size_t len = strlen(kSchema);
        // A short write counts as failure too, and the partial file is removed, so a non-empty
        // path names a complete schema.
        const bool written = write(fd, kSchema, len) == static_cast<ssize_t>(len);
        close(fd);
        if (written) path = tmpl;
        else unlink(tmpl.c_str());
    }
    ~SchemaFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

const std::string &schemaFile() {
    static SchemaFile file;
    return file.path;
}

// Reads the instance to the end, validating; 0 valid, 1 invalid, -1 when
// the reader cannot start or fails.
int validateReader(const std::string &text) {
    xmlTextReaderPtr r = xmlReaderForMemory(text.data(), static_cast<int>(text.size()),
                                            "bench.xml", nullptr, XML_PARSE_HUGE);
    if (r == nullptr) return -1;
    xmlTextReaderSetStructuredErrorHandler(r, quietStructured, nullptr);
    // This must precede the first read. The schema goes in by file name on each call, whereas
    // validateStream reuses the compiled one, so the reader's time includes loading the schema.
    int ret = xmlTextReaderSchemaValidate(r, schemaFile().c_str());
    if (ret == 0) {
        // Read returns 1 while nodes remain, 0 at the end and a negative value on failure. A
        // failure skips the validity test and is returned unchanged.
        while ((ret = xmlTextReaderRead(r)) == 1) {
        }
        if (ret == 0) ret = xmlTextReaderIsValid(r) == 1 ? 0 : 1;
    }
    xmlFreeTextReader(r);
    return ret;
}

void BM_ValidateInstanceReader(benchmark::State &state) {
    xmlInitParser();
    const std::string &text = instance();
    if (schemaFile().empty() || compiledSchema() == nullptr || validateReader(text) != 0 ||
        validateStream(text) != 0) {
        state.SkipWithError("ours: the instance does not validate");
        for (auto _ : state) {
        }
        return;
    }
    xsdbench::XercesSide side(kSchema, false);
    benchrun::Contender reader, stream, xerces;
    xsdbench::timeRounds(state, text, reader, validateReader, stream, validateStream, xerces,
                         side);
    const double bytes = static_cast<double>(text.size());
    state.counters["instance_MB"] = bytes / (1024.0 * 1024.0);
    reader.report(state, "ours_reader", bytes);
    stream.report(state, "ours_stream", bytes);
    // Stream time over reader time, so a value below 1 is the cost of pulling nodes. It needs no
    // Xerces-C and is therefore reported in either build.
    state.counters["ratio_reader/stream"] =
        reader.seconds() > 0 ? stream.seconds() / reader.seconds() : 0;
#ifdef OSTREL2_HAVE_XERCES
    xerces.report(state, "xerces", bytes);
    state.counters["ratio_reader/xerces"] =
        reader.seconds() > 0 ? xerces.seconds() / reader.seconds() : 0;
#endif
}
BENCHMARK(BM_ValidateInstanceReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same bytes through the parser alone (SAX2, no handler work) and
// through stream validation in the same run: what validation adds to the
// parse.
void BM_ValidationOverParse(benchmark::State &state) {
    xmlInitParser();
    const std::string &text = instance();
    if (compiledSchema() == nullptr || validateStream(text) != 0) {
        state.SkipWithError("ours: the instance does not validate");
        for (auto _ : state) {
        }
        return;
    }
    // Zeroing leaves all callbacks NULL, so the events go nowhere; the magic number marks the
    // structure as a SAX2 handler.
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    benchrun::Contender parse, stream;
    // Both jobs run in each iteration, so a slow spell of the machine tends to affect both sides
    // and not just one.
    for (auto _ : state) {
        parse.start();
        int a = xmlSAXUserParseMemory(&sax, nullptr, text.data(), static_cast<int>(text.size()));
        parse.stop();
        stream.start();
        int b = validateStream(text);
        stream.stop();
        if (a != 0 || b != 0) state.SkipWithError("ours: parse or validation failed");
    }
    const double bytes = static_cast<double>(text.size());
    parse.report(state, "parse_only", bytes);
    stream.report(state, "stream_validation", bytes);
    // The part of stream time that parsing does not explain: 40 ms of parsing against 100 ms of
    // streaming gives 0.6. It can turn negative if noise makes the parse slower.
    state.counters["validation_share"] =
        stream.seconds() > 0 ? (stream.seconds() - parse.seconds()) / stream.seconds() : 0;
}
BENCHMARK(BM_ValidationOverParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
