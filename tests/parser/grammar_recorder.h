// The grammar tests' driver of the shared recording handler
// (support/sax_recorder.h, Grammar style): every event and every report of
// one parse, in order, as one line of text each, so that a test compares the
// whole log with what the document must produce.
#ifndef OSTREL2_TESTS_PARSER_GRAMMAR_RECORDER_H
#define OSTREL2_TESTS_PARSER_GRAMMAR_RECORDER_H

#include <ostrel2/ostrel2.h>

#include <string>
#include <vector>

#include "support/sax_recorder.h"

namespace grammartest {

using saxrec::errorsOf;
using saxrec::escape;
using saxrec::qname;
using saxrec::Recorder;
using saxrec::str;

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
    Recorder rec(saxrec::Style::Grammar);
    rec.ctxt = ctxt;
    rec.fakeTree = opt.fakeTree;
    *ctxt->sax = rec.handler(opt.sax1, opt.separateBlanks);
    ctxt->userData = &rec;
    if (opt.options != 0) xmlCtxtUseOptions(ctxt, opt.options);
    if (opt.prepare != nullptr) opt.prepare(ctxt);
    {
        saxrec::ReportTo reports(&rec);
        res.ret = xmlParseDocument(ctxt);
    }
    if (opt.finish != nullptr) opt.finish(ctxt);
    res.wellFormed = ctxt->wellFormed;
    res.nsWellFormed = ctxt->nsWellFormed;
    res.errNo = ctxt->errNo;
    ctxt->node = nullptr;
    xmlFreeParserCtxt(ctxt);
    res.log = std::move(rec.log);
    return res;
}

}  // namespace grammartest

#endif
