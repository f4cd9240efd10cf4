// Fuzzes the push parser (xmlCreatePushParserCtxt, xmlParseChunk) against
// the pull parser (xmlParseDocument) on the same bytes, and against itself
// with the document cut into other chunks.
//
// Input: an option byte, a mode byte, then as many chunk-size bytes as the
// mode's bits 4-7 say, then the document.
//   option bits: 0 recover, 1 pedantic, 2 namespace clean, 3 old 1.0 names,
//   4 ignore encoding, 5 no CDATA, 6 no blanks, 7 huge.
//   mode bits: 0 older handler (SAX1), 1 also compare the trees,
//   2 also push one byte a call, 3 stop the parser at the event numbered by
//   the first chunk-size byte.
// Chunk sizes (a byte each, 0 read as 1) are used in turn until the document
// is cut up; the same sizes cut the reads of a pull parse from a callback.
// Properties: the push parse of the whole document agrees with the pull
// parse (see push_compare.h), and the parses of the chunked document (and of
// one byte a call) are the same as the whole one; a well-formed document
// gives the same tree pulled and pushed. The trees that the pull parse and
// the chunked push parse build are dumped and checked by the tree checker,
// which finds no fault in the tree of a document that is well-formed and
// drew no namespace report. The pull parse through reads cut by the chunk
// sizes builds the tree and raises the reports (with their positions) of
// the pull parse from memory.
#include "fuzz_common.h"
#include "push_compare.h"
#include "read_compare.h"

namespace {

constexpr size_t kMaxInput = 65536;
// One byte a call is quadratic in nothing, but slow on big inputs.
constexpr size_t kMaxBytewise = 4096;

void check(const std::string &diff) {
    if (diff.empty()) return;
    fuzzutil::note("%s\n", diff.c_str());
    fuzzutil::fail("push", "push and pull parses differ");
}

// Dumps and checks the tree of one parse; the tree of a well-formed
// document whose parse reported nothing about namespaces must have no
// fault. (An undeclared prefix leaves a declaration without URI in the
// tree, which the checker rightly reports.)
void checkTree(xmlDocPtr doc, bool mustPass, const char *how) {
    std::string said;
    int faults = fuzzutil::dumpAndCheck(doc, &said);
    if (mustPass && faults != 0) {
        fuzzutil::note("%s parse: %d faults\n%s", how, faults, said.c_str());
        fuzzutil::fail("push", "the tree checker found faults in a well-formed document");
    }
}

// Notes whether a parse reported anything in the namespace domain.
class NamespaceReports {
public:
    NamespaceReports() { xmlSetStructuredErrorFunc(this, note); }
    ~NamespaceReports() { xmlSetStructuredErrorFunc(nullptr, fuzzutil::silentStructured); }
    NamespaceReports(const NamespaceReports &) = delete;
    NamespaceReports &operator=(const NamespaceReports &) = delete;
    bool any = false;

private:
    static void note(void *self, xmlError *e) {
        if (e != nullptr && e->domain == XML_FROM_NAMESPACE)
            static_cast<NamespaceReports *>(self)->any = true;
    }
};

void checkTrees(const std::string &doc, const std::vector<size_t> &cuts, int options) {
    xmlParserCtxt *pull = xmlNewParserCtxt();
    if (pull != nullptr) {
        xmlDocPtr tree;
        bool nsReported;
        {
            NamespaceReports ns;
            tree = xmlCtxtReadMemory(pull, doc.data(), static_cast<int>(doc.size()), nullptr,
                                     nullptr, options);
            nsReported = ns.any;
        }
        checkTree(tree, pull->wellFormed != 0 && !nsReported, "pull");
        xmlFreeDoc(tree);
        xmlFreeParserCtxt(pull);
    }
    xmlParserCtxt *push = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    if (push == nullptr) return;
    xmlCtxtUseOptions(push, options);
    bool nsReported;
    {
        NamespaceReports ns;
        pushcmp::feed(push, doc, cuts);
        nsReported = ns.any;
    }
    checkTree(push->myDoc, push->wellFormed != 0 && !nsReported, "push");
    xmlFreeDoc(push->myDoc);
    push->myDoc = nullptr;
    xmlFreeParserCtxt(push);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t optionByte = in.byte();
    uint8_t mode = in.byte();
    std::vector<size_t> sizes;
    for (int i = 0; i < (mode >> 4); i++) sizes.push_back(in.byte());
    std::string doc = in.rest();

    static const int kOptionBits[8] = {XML_PARSE_RECOVER, XML_PARSE_PEDANTIC, XML_PARSE_NSCLEAN,
                                       XML_PARSE_OLD10,   XML_PARSE_IGNORE_ENC, XML_PARSE_NOCDATA,
                                       XML_PARSE_NOBLANKS, XML_PARSE_HUGE};
    pushcmp::Setup setup;
    setup.options |= fuzzutil::optionsFromByte(optionByte, kOptionBits);
    setup.sax1 = (mode & 1) != 0;
    if ((mode & 8) && !sizes.empty()) setup.stopAt = static_cast<long>(sizes[0]) + 1;

    std::vector<size_t> cuts;
    if (!sizes.empty()) {
        size_t pos = 0;
        for (size_t i = 0;; i++) {
            size_t n = sizes[i % sizes.size()];
            pos += n == 0 ? 1 : n;
            if (pos >= doc.size()) break;
            cuts.push_back(pos);
        }
    }

    pushcmp::Outcome whole = pushcmp::pushEvents(doc, {}, setup);
    // A stop falls on an event of each parser's own numbering, and the
    // parsers go on differently after it: only the cuts are compared then.
    if (setup.stopAt < 0) check(pushcmp::comparePull(pushcmp::pullEvents(doc, setup), whole));
    check(pushcmp::compareSplits(whole, pushcmp::pushEvents(doc, cuts, setup)));
    if ((mode & 4) && doc.size() <= kMaxBytewise)
        check(pushcmp::compareSplits(whole, pushcmp::pushEvents(doc, pushcmp::everyByte(doc.size()), setup)));
    if ((mode & 2) && whole.wellFormed && setup.stopAt < 0 &&
        (setup.options & XML_PARSE_RECOVER) == 0) {
        std::string tree = pushcmp::pullTree(doc, setup.options);
        check(tree == pushcmp::pushTree(doc, cuts, setup.options) ? "" : "trees differ");
    }
    checkTrees(doc, cuts, setup.options | (setup.sax1 ? XML_PARSE_SAX1 : 0));
    // (xmlReadMemory refuses an empty buffer before it parses anything.)
    if (!sizes.empty() && !doc.empty() && fuzzutil::checking() && setup.stopAt < 0) {
        const int options = setup.options | (setup.sax1 ? XML_PARSE_SAX1 : 0);
        const std::string fromMemory = readcmp::outcome(doc, options, {});
        const std::string fromReads = readcmp::outcome(doc, options, sizes);
        if (fromReads != fromMemory) {
            fuzzutil::note("memory:\n%s\nreads:\n%s\n", fromMemory.c_str(), fromReads.c_str());
            fuzzutil::fail("push", "reads cut by the chunk sizes parse otherwise than memory");
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
