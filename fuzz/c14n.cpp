// Fuzzes canonical XML output: xmlC14NDocDumpMemory over the whole
// document, over a node set that an XPath expression of the input selects
// and over a visibility callback drawn from the input, in the three modes
// with and without comments (exclusive mode also with inclusive prefixes).
//
// Input: an option byte (bits 0-2: the callback's modulus less one, bit 3:
// inclusive prefixes "#default" and "p" in exclusive mode), the expression
// up to the first newline, then the document, parsed with entities
// substituted. Every result is -1 or the length of a NUL-terminated text.
// The canonical form of a whole document that parsed without any report
// parses again without any report and canonicalizes to the same bytes.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 8192;

struct ReportCount {
    int reports = 0;
};

void countReport(void *data, xmlError *) { static_cast<ReportCount *>(data)->reports++; }

// Parses text; *clean tells whether the parse raised no report at all.
xmlDocPtr parseCounted(const std::string &text, bool *clean) {
    ReportCount count;
    xmlSetStructuredErrorFunc(&count, countReport);
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "c14n.xml", nullptr,
                                  XML_PARSE_NOENT | XML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, fuzzutil::silentStructured);
    *clean = count.reports == 0;
    return doc;
}

// The canonical form, or false for a failed run.
bool canonical(xmlDocPtr doc, xmlNodeSetPtr set, int mode, int comments, xmlChar **prefixes,
               std::string *out) {
    xmlChar *text = nullptr;
    int len = xmlC14NDocDumpMemory(doc, set, mode, prefixes, comments, &text);
    if (len < 0) {
        FUZZ_CHECK("c14n", text == nullptr);
        return false;
    }
    FUZZ_CHECK("c14n", text != nullptr);
    if (text == nullptr) return false;
    FUZZ_CHECK("c14n", std::strlen(reinterpret_cast<char *>(text)) == static_cast<size_t>(len));
    out->assign(reinterpret_cast<char *>(text), static_cast<size_t>(len));
    xmlFree(text);
    return true;
}

struct Drawn {
    unsigned modulus;
};

// Visible unless the node's name (or prefix) and kind hash to 0.
int drawnVisible(void *data, xmlNodePtr node, xmlNodePtr parent) {
    unsigned modulus = static_cast<Drawn *>(data)->modulus;
    if (modulus <= 1) return 1;
    const xmlChar *name = node->type == XML_NAMESPACE_DECL
                              ? reinterpret_cast<xmlNsPtr>(node)->prefix
                              : node->name;
    unsigned h = static_cast<unsigned>(node->type) * 31u;
    for (const xmlChar *p = name; p != nullptr && *p != 0; p++) h = h * 33u + *p;
    if (parent != nullptr && parent->name != nullptr) h += parent->name[0];
    return h % modulus != 0;
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t options = in.byte();
    std::string expr = in.until('\n');
    std::string text = in.rest();
    bool clean = false;
    xmlDocPtr doc = parseCounted(text, &clean);
    if (doc == nullptr) return 0;

    xmlChar defaultPrefix[] = "#default";
    xmlChar pPrefix[] = "p";
    xmlChar *prefixList[] = {defaultPrefix, pPrefix, nullptr};
    xmlChar **prefixes = (options & 8) ? prefixList : nullptr;

    xmlXPathObjectPtr selected = nullptr;
    if (!expr.empty()) {
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        if (ctxt != nullptr) {
            xmlXPathRegisterNs(ctxt, fuzzutil::X("p"), fuzzutil::X("urn:p"));
            ctxt->operationLimit = 100000;
            selected = xmlXPathEval(fuzzutil::X(expr), ctxt);
            xmlXPathFreeContext(ctxt);
        }
    }
    xmlNodeSetPtr set = selected != nullptr && selected->type == XPATH_NODESET
                            ? selected->nodeSet
                            : nullptr;
    Drawn drawn{static_cast<unsigned>(options & 7) + 1u};

    for (int mode = 0; mode <= 2; mode++) {
        for (int comments = 0; comments <= 1; comments++) {
            xmlChar **modePrefixes = mode == 1 ? prefixes : nullptr;
            std::string first;
            if (canonical(doc, nullptr, mode, comments, modePrefixes, &first) && clean) {
                // A canonical document is a fixed point.
                bool again = false;
                xmlDocPtr back = parseCounted(first, &again);
                FUZZ_CHECK("c14n", back != nullptr);
                if (back != nullptr) {
                    if (!again) fuzzutil::note("canonical form raised reports:\n%s\n", first.c_str());
                    FUZZ_CHECK("c14n", again);
                    std::string second;
                    bool ok = canonical(back, nullptr, mode, comments, modePrefixes, &second);
                    FUZZ_CHECK("c14n", ok);
                    if (ok && second != first)
                        fuzzutil::note("first:\n%s\nsecond:\n%s\n", first.c_str(), second.c_str());
                    FUZZ_CHECK("c14n", !ok || second == first);
                    xmlFreeDoc(back);
                }
            }
            std::string out;
            if (set != nullptr) canonical(doc, set, mode, comments, modePrefixes, &out);
            xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
            if (buf != nullptr) {
                int ret = xmlC14NExecute(doc, drawnVisible, &drawn, mode, modePrefixes, comments, buf);
                FUZZ_CHECK("c14n", ret == -1 || ret == 0);
                xmlOutputBufferClose(buf);
            }
        }
    }
    xmlXPathFreeObject(selected);
    xmlFreeDoc(doc);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
