// Fuzzes the document driver (xmlParseDocument) with a recording handler,
// namespace-aware or of the older layout, and the exported name scanners on
// the same bytes.
//
// Input: an option byte, a mode byte, then the document.
//   option bits: 0 recover, 1 substitute entities, 2 pedantic, 3 namespace
//   clean, 4 old 1.0 names, 5 ignore encoding, 6 no CDATA, 7 huge.
//   mode bits: 0 older handler (SAX1), 1 one function for text and blanks,
//   2 a current element node, so that blank runs may be ignorable,
//   3 stop the parser from a callback, at the event numbered by bits 4-7.
// General entities resolve from the parser's own declarations, so option
// bit 1 chooses between their content substituted (events of the content at
// every use) and reference events (the content parsed once). A document that
// declares entities is also built as a tree with the same options; its
// nodes and its DTD are then freed apart, so that neither may keep nodes of
// the other.
// The same bytes are read once more through a source that hands them over
// one byte a read, and once in reads of one to four bytes drawn from the
// mode byte and the document's length.
// Properties: element events nest and every end names an open element
// (the innermost one unless recovering); after a fatal
// error without recovery only the end-document event comes; the result is
// 0 exactly when the context is well-formed; a well-formed parse closes
// every element it opened; short reads build the tree memory builds and
// raise the same reports at the same positions.
#include "fuzz_common.h"
#include "read_compare.h"

namespace {

constexpr size_t kMaxInput = 65536;
// One byte a read costs a call per byte: bigger inputs are left to the
// memory parse.
constexpr size_t kMaxShortReads = 16384;

struct ParseRecorder {
    std::vector<std::string> open;
    bool recover = false;
    bool fatalSeen = false;
    bool ended = false;
    long events = 0;
    long blanks = 0;
    xmlParserCtxt *ctxt = nullptr;
    long stopAt = -1;
    bool stopped = false;
    // A stop from a callback halts the document's context, not the one
    // that reads an entity's content: that content runs to its end.
    bool declaresEntities = false;

    static ParseRecorder *of(void *ctx) { return static_cast<ParseRecorder *>(ctx); }

    void event() {
        events++;
        if (ended) fuzzutil::fail("parse", "an event after the end of the document");
        if (fatalSeen && !recover)
            fuzzutil::fail("parse", "an event after a fatal error without recovery");
        if (stopped && !declaresEntities)
            fuzzutil::fail("parse", "an event after the parser was stopped");
        if (events == stopAt) {
            xmlStopParser(ctxt);
            stopped = true;
        }
    }
    static std::string key(const xmlChar *prefix, const xmlChar *local, const xmlChar *uri) {
        std::string k;
        if (prefix != nullptr) k += std::string(reinterpret_cast<const char *>(prefix)) + ":";
        if (local != nullptr) k += reinterpret_cast<const char *>(local);
        k += "|";
        if (uri != nullptr) k += reinterpret_cast<const char *>(uri);
        return k;
    }
    void start(const std::string &k) {
        event();
        open.push_back(k);
    }
    // A start tag that is not closed properly (recovering) has had its
    // start event but gets no end event, so an end closes the innermost
    // open element of its name; one that was never started is a fault.
    void end(const std::string &k) {
        event();
        size_t i = open.size();
        while (i > 0 && open[i - 1] != k) i--;
        if (i == 0) {
            fuzzutil::note("ended %s\n", k.c_str());
            fuzzutil::fail("parse", "an element ends that is not open");
            return;
        }
        if (i != open.size() && !recover)
            fuzzutil::fail("parse", "element end does not match its start");
        open.resize(i - 1);
    }

    static void startDocument(void *ctx) { of(ctx)->event(); }
    static void endDocument(void *ctx) {
        ParseRecorder *r = of(ctx);
        if (r->ended) fuzzutil::fail("parse", "two end-document events");
        r->ended = true;
    }
    static void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                               const xmlChar *URI, int nbNs, const xmlChar **ns, int nbAtts,
                               int nbDefaulted, const xmlChar **atts) {
        if (localname == nullptr || nbNs < 0 || nbAtts < 0 || nbDefaulted < 0 ||
            nbDefaulted > nbAtts || (nbNs > 0 && ns == nullptr) ||
            (nbAtts > 0 && atts == nullptr))
            fuzzutil::fail("parse", "malformed start-element arguments");
        for (int i = 0; i < nbAtts && atts != nullptr; i++) {
            const xmlChar **a = atts + 5 * i;
            if (a[0] == nullptr || a[3] == nullptr || a[4] < a[3])
                fuzzutil::fail("parse", "malformed attribute slots");
            // The value must be readable over its whole length.
            volatile xmlChar sink = 0;
            for (const xmlChar *p = a[3]; p < a[4]; p++) sink = static_cast<xmlChar>(sink ^ *p);
        }
        for (int i = 0; i < nbNs && ns != nullptr; i++)
            if (ns[2 * i + 1] == nullptr) fuzzutil::fail("parse", "namespace without a URI");
        of(ctx)->start(key(prefix, localname, URI));
    }
    static void endElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                             const xmlChar *URI) {
        of(ctx)->end(key(prefix, localname, URI));
    }
    static void startElement(void *ctx, const xmlChar *name, const xmlChar **atts) {
        for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
            if (atts[i + 1] == nullptr) fuzzutil::fail("parse", "SAX1 attribute without value");
        of(ctx)->start(key(nullptr, name, nullptr));
    }
    static void endElement(void *ctx, const xmlChar *name) {
        of(ctx)->end(key(nullptr, name, nullptr));
    }
    static void text(void *ctx, const xmlChar *ch, int len) {
        if (len < 0 || (len > 0 && ch == nullptr)) fuzzutil::fail("parse", "malformed text run");
        volatile xmlChar sink = 0;
        for (int i = 0; i < len; i++) sink = static_cast<xmlChar>(sink ^ ch[i]);
        of(ctx)->event();
    }
    static void blank(void *ctx, const xmlChar *ch, int len) {
        for (int i = 0; i < len; i++)
            if (ch[i] != ' ' && ch[i] != '\t' && ch[i] != '\n' && ch[i] != '\r')
                fuzzutil::fail("parse", "ignorable text that is not blank");
        of(ctx)->blanks++;
        of(ctx)->event();
    }
    static void comment(void *ctx, const xmlChar *value) {
        if (value == nullptr) fuzzutil::fail("parse", "comment without text");
        of(ctx)->event();
    }
    static void pi(void *ctx, const xmlChar *target, const xmlChar *) {
        if (target == nullptr) fuzzutil::fail("parse", "PI without target");
        of(ctx)->event();
    }
    static void reference(void *ctx, const xmlChar *name) {
        if (name == nullptr) fuzzutil::fail("parse", "reference without name");
        of(ctx)->event();
    }
    static xmlEntity *getEntity(void *ctx, const xmlChar *name) {
        return xmlSAX2GetEntity(of(ctx)->ctxt, name);
    }
    static void report(void *ctx, xmlError *err) {
        // Only the parser's own fatal errors stop the events; other layers
        // (the decoders) report without touching the context.
        if (err != nullptr && err->level == XML_ERR_FATAL && err->domain == XML_FROM_PARSER)
            of(ctx)->fatalSeen = true;
    }
};

void scanners(const std::string &doc) {
    const xmlChar *s = fuzzutil::X(doc);
    xmlChar *prefix = nullptr;
    xmlChar *local = xmlSplitQName(nullptr, s, &prefix);
    if (local != nullptr) {
        // The split keeps every byte but one colon, or the whole name.
        size_t total = std::strlen(reinterpret_cast<char *>(local)) +
                       (prefix != nullptr ? std::strlen(reinterpret_cast<char *>(prefix)) + 1 : 0);
        if (total != std::strlen(doc.c_str()))
            fuzzutil::fail("parse", "xmlSplitQName lost or added bytes");
        xmlFree(local);
    }
    if (prefix != nullptr) xmlFree(prefix);
    xmlCheckLanguageID(s);
}

// Builds the tree, then frees the document's nodes, then its DTD on its
// own, then the document (the sanitizers see any node the DTD's entities
// share with the document).
void buildTree(const std::string &doc, int options) {
    xmlDoc *tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "fuzz.xml", nullptr,
                                 options);
    if (tree == nullptr) return;
    xmlDtd *dtd = tree->intSubset;
    if (dtd != nullptr) {
        xmlUnlinkNode(reinterpret_cast<xmlNode *>(dtd));
        if (tree->extSubset == dtd) tree->extSubset = nullptr;
        tree->intSubset = nullptr;
    }
    xmlFreeNodeList(tree->children);
    tree->children = nullptr;
    tree->last = nullptr;
    xmlFreeDtd(dtd);
    xmlFreeDoc(tree);
}

void compareShortReads(const std::string &doc, int options, uint8_t mode) {
    if (!fuzzutil::checking() || doc.size() > kMaxShortReads) return;
    std::vector<size_t> sizes;
    uint32_t state = mode * 2654435761u + static_cast<uint32_t>(doc.size());
    for (int i = 0; i < 7; i++) {
        state = state * 1664525u + 1013904223u;
        sizes.push_back(1 + (state >> 24) % 4);
    }
    const std::string want = readcmp::outcome(doc, options, {});
    for (const std::vector<size_t> &cut : {std::vector<size_t>{1}, sizes}) {
        const std::string got = readcmp::outcome(doc, options, cut);
        if (got == want) continue;
        fuzzutil::note("memory:\n%s\nshort reads (%zu sizes):\n%s\n", want.c_str(), cut.size(),
                       got.c_str());
        fuzzutil::fail("parse", "short reads parse otherwise than memory");
    }
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t optionByte = in.byte();
    uint8_t mode = in.byte();
    std::string doc = in.rest();
    scanners(doc);
    if (doc.empty()) return 0;

    static const int kOptionBits[8] = {XML_PARSE_RECOVER, XML_PARSE_NOENT,   XML_PARSE_PEDANTIC,
                                       XML_PARSE_NSCLEAN, XML_PARSE_OLD10,   XML_PARSE_IGNORE_ENC,
                                       XML_PARSE_NOCDATA, XML_PARSE_HUGE};
    int options = fuzzutil::optionsFromByte(optionByte, kOptionBits);

    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    if (ctxt == nullptr) return 0;
    ParseRecorder rec;
    rec.recover = (options & XML_PARSE_RECOVER) != 0;
    rec.ctxt = ctxt;
    rec.declaresEntities = doc.find("<!ENTITY") != std::string::npos;
    if (mode & 8) rec.stopAt = (mode >> 4) + 1;
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.startDocument = ParseRecorder::startDocument;
    h.endDocument = ParseRecorder::endDocument;
    h.characters = ParseRecorder::text;
    h.ignorableWhitespace = (mode & 2) ? ParseRecorder::text : ParseRecorder::blank;
    h.cdataBlock = ParseRecorder::text;
    h.comment = ParseRecorder::comment;
    h.processingInstruction = ParseRecorder::pi;
    h.reference = ParseRecorder::reference;
    h.getEntity = ParseRecorder::getEntity;
    if (mode & 1) {
        h.initialized = 1;
        h.startElement = ParseRecorder::startElement;
        h.endElement = ParseRecorder::endElement;
    } else {
        h.initialized = XML_SAX2_MAGIC;
        h.startElementNs = ParseRecorder::startElementNs;
        h.endElementNs = ParseRecorder::endElementNs;
    }
    *ctxt->sax = h;
    ctxt->userData = &rec;
    static xmlNode element = [] {
        xmlNode n{};
        n.type = XML_ELEMENT_NODE;
        return n;
    }();
    if (mode & 4) ctxt->node = &element;
    xmlCtxtUseOptions(ctxt, options);
    xmlSetStructuredErrorFunc(&rec, ParseRecorder::report);

    int ret = xmlParseDocument(ctxt);
    if ((ret == 0) != (ctxt->wellFormed != 0) && ctxt->errNo != XML_ERR_USER_STOP)
        fuzzutil::fail("parse", "result and well-formed flag disagree");
    if (ret == 0 && !rec.stopped && !rec.open.empty())
        fuzzutil::fail("parse", "a well-formed parse left elements open");
    // The end event comes after a stop too.
    if (ret == 0 && !rec.ended) fuzzutil::fail("parse", "a well-formed parse did not end");
    xmlFreeParserCtxt(ctxt);
    xmlSetStructuredErrorFunc(nullptr, fuzzutil::silentStructured);
    if (rec.declaresEntities) buildTree(doc, options);
    compareShortReads(doc, options, mode);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
