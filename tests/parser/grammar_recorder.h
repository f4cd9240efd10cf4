// A recording SAX handler for the grammar tests: every event and every
// report of one parse, in order, as one line of text each, so that a test
// compares the whole log with what the document must produce.
#ifndef OSTREL2_TESTS_PARSER_GRAMMAR_RECORDER_H
#define OSTREL2_TESTS_PARSER_GRAMMAR_RECORDER_H

#include <ostrel2/ostrel2.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace grammartest {

inline std::string escape(const xmlChar *s, int len = -1) {
    std::string out;
    if (s == nullptr) return "NULL";
    for (int i = 0; len < 0 ? s[i] != 0 : i < len; i++) {
        char c = static_cast<char>(s[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

inline std::string str(const xmlChar *s) { return s == nullptr ? "" : reinterpret_cast<const char *>(s); }

inline std::string qname(const xmlChar *prefix, const xmlChar *local) {
    return prefix == nullptr ? str(local) : str(prefix) + ":" + str(local);
}

struct Recorder {
    std::vector<std::string> log;
    xmlParserCtxt *ctxt = nullptr;
    // Builds a minimal tree of element and text nodes in ctxt->node, for
    // the tests of blank text that depend on what the element holds.
    bool fakeTree = false;
    std::deque<xmlNode> nodes;
    xmlNode root{};

    static Recorder *of(void *ctx) { return static_cast<Recorder *>(ctx); }

    void openNode(const xmlChar *name) {
        nodes.emplace_back();
        xmlNode *n = &nodes.back();
        n->type = XML_ELEMENT_NODE;
        n->name = name;
        appendChild(n);
        ctxt->node = n;
    }
    void appendChild(xmlNode *n) {
        xmlNode *parent = ctxt->node != nullptr ? ctxt->node : &root;
        n->parent = parent;
        if (parent->children == nullptr) parent->children = n;
        if (parent->last != nullptr) parent->last->next = n;
        n->prev = parent->last;
        parent->last = n;
    }
    void closeNode() {
        if (ctxt->node != nullptr)
            ctxt->node = ctxt->node->parent == &root ? nullptr : ctxt->node->parent;
    }
    void textNode() {
        if (!fakeTree || ctxt->node == nullptr) return;
        if (ctxt->node->last != nullptr && ctxt->node->last->type == XML_TEXT_NODE) return;
        nodes.emplace_back();
        xmlNode *n = &nodes.back();
        n->type = XML_TEXT_NODE;
        appendChild(n);
    }

    static void startDocument(void *ctx) { of(ctx)->log.push_back("startDocument"); }
    static void endDocument(void *ctx) { of(ctx)->log.push_back("endDocument"); }
    static void startElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                               const xmlChar *URI, int nbNs, const xmlChar **ns, int nbAtts,
                               int nbDefaulted, const xmlChar **atts) {
        std::string e = "start(" + qname(prefix, localname);
        if (URI != nullptr) e += "{" + str(URI) + "}";
        for (int i = 0; i < nbNs; i++) {
            e += " xmlns";
            if (ns[2 * i] != nullptr) e += ":" + str(ns[2 * i]);
            e += "=" + str(ns[2 * i + 1]);
        }
        for (int i = 0; i < nbAtts; i++) {
            const xmlChar **a = atts + 5 * i;
            e += " " + qname(a[1], a[0]);
            if (a[2] != nullptr) e += "{" + str(a[2]) + "}";
            e += "=" + escape(a[3], static_cast<int>(a[4] - a[3]));
        }
        if (nbDefaulted > 0) e += " defaulted=" + std::to_string(nbDefaulted);
        e += ")";
        Recorder *r = of(ctx);
        r->log.push_back(e);
        if (r->fakeTree) r->openNode(localname);
    }
    static void endElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                             const xmlChar *URI) {
        std::string e = "end(" + qname(prefix, localname);
        if (URI != nullptr) e += "{" + str(URI) + "}";
        Recorder *r = of(ctx);
        r->log.push_back(e + ")");
        if (r->fakeTree) r->closeNode();
    }
    static void startElement(void *ctx, const xmlChar *name, const xmlChar **atts) {
        std::string e = "start1(" + str(name);
        for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
            e += " " + str(atts[i]) + "=" + escape(atts[i + 1]);
        of(ctx)->log.push_back(e + ")");
    }
    static void endElement(void *ctx, const xmlChar *name) {
        of(ctx)->log.push_back("end1(" + str(name) + ")");
    }
    static void characters(void *ctx, const xmlChar *ch, int len) {
        of(ctx)->log.push_back("text(" + escape(ch, len) + ")");
        of(ctx)->textNode();
    }
    static void ignorable(void *ctx, const xmlChar *ch, int len) {
        of(ctx)->log.push_back("blank(" + escape(ch, len) + ")");
    }
    static void cdata(void *ctx, const xmlChar *ch, int len) {
        of(ctx)->log.push_back("cdata(" + escape(ch, len) + ")");
    }
    static void comment(void *ctx, const xmlChar *value) {
        of(ctx)->log.push_back("comment(" + escape(value) + ")");
    }
    static void pi(void *ctx, const xmlChar *target, const xmlChar *data) {
        of(ctx)->log.push_back("pi(" + str(target) + (data ? "," + escape(data) : "") + ")");
    }
    static void reference(void *ctx, const xmlChar *name) {
        of(ctx)->log.push_back("ref(" + str(name) + ")");
    }
    static void report(void *ctx, xmlError *err) {
        of(ctx)->log.push_back("err(" + std::to_string(err->domain) + "," +
                               std::to_string(err->code) + "," + std::to_string(err->level) + "," +
                               escape(reinterpret_cast<const xmlChar *>(err->message)) + ")");
    }

    // A namespace-aware handler, or the older layout with the SAX1 slots.
    static xmlSAXHandler handler(bool sax1 = false, bool separateBlanks = true) {
        xmlSAXHandler h;
        std::memset(&h, 0, sizeof h);
        h.startDocument = startDocument;
        h.endDocument = endDocument;
        h.characters = characters;
        h.ignorableWhitespace = separateBlanks ? ignorable : characters;
        h.cdataBlock = cdata;
        h.comment = comment;
        h.processingInstruction = pi;
        h.reference = reference;
        if (sax1) {
            h.initialized = 1;
            h.startElement = startElement;
            h.endElement = endElement;
        } else {
            h.initialized = XML_SAX2_MAGIC;
            h.startElementNs = startElementNs;
            h.endElementNs = endElementNs;
        }
        return h;
    }
};

struct ParseResult {
    int ret = 0;
    int wellFormed = 0;
    int nsWellFormed = 0;
    int errNo = 0;
    std::vector<std::string> log;
};

struct ParseOptions {
    int options = 0;
    bool sax1 = false;
    bool fakeTree = false;
    bool separateBlanks = true;
    // Run on the context before and after the parse.
    void (*prepare)(xmlParserCtxt *) = nullptr;
    void (*finish)(xmlParserCtxt *) = nullptr;
};

// Parses the bytes with a recording handler; every report of the parse is
// logged among the events.
inline ParseResult parse(const std::string &doc, const ParseOptions &opt = {}) {
    ParseResult res;
    xmlParserCtxt *ctxt = nullptr;
    if (doc.empty()) {
        // Memory contexts refuse an empty buffer; a string stream takes it.
        ctxt = xmlNewParserCtxt();
        if (ctxt != nullptr) inputPush(ctxt, xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar *>("")));
    } else {
        ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    }
    if (ctxt == nullptr) {
        res.ret = -2;
        return res;
    }
    Recorder rec;
    rec.ctxt = ctxt;
    rec.fakeTree = opt.fakeTree;
    *ctxt->sax = Recorder::handler(opt.sax1, opt.separateBlanks);
    ctxt->userData = &rec;
    if (opt.options != 0) xmlCtxtUseOptions(ctxt, opt.options);
    if (opt.prepare != nullptr) opt.prepare(ctxt);
    xmlSetStructuredErrorFunc(&rec, Recorder::report);
    res.ret = xmlParseDocument(ctxt);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (opt.finish != nullptr) opt.finish(ctxt);
    res.wellFormed = ctxt->wellFormed;
    res.nsWellFormed = ctxt->nsWellFormed;
    res.errNo = ctxt->errNo;
    ctxt->node = nullptr;
    xmlFreeParserCtxt(ctxt);
    res.log = std::move(rec.log);
    return res;
}

// Error lines of a log, for tests that check only the reports.
inline std::vector<std::string> errorsOf(const std::vector<std::string> &log) {
    std::vector<std::string> out;
    for (const auto &l : log)
        if (l.rfind("err(", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace grammartest

#endif
