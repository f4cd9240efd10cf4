// The DTD tests' driver of the shared recording handler
// (support/sax_recorder.h, Declarations style): every declaration event and
// every report of one run as a line of text, and entity records kept the
// way the tree builder would keep them, served back through getEntity and
// getParameterEntity so that references resolve.
#ifndef OSTREL2_TESTS_PARSER_DTD_RECORDER_H
#define OSTREL2_TESTS_PARSER_DTD_RECORDER_H

#include <ostrel2/ostrel2.h>

#include <string>

#include "support/sax_recorder.h"

namespace dtdtest {

using saxrec::Entity;
using saxrec::model;
using saxrec::Recorder;

inline std::string str(const xmlChar *s) { return saxrec::str(s, "NULL"); }
inline const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
inline xmlChar *dup(const std::string &s) {
    return xmlStrndup(X(s.c_str()), static_cast<int>(s.size()));
}

// A context over the bytes whose handler is the recorder; reports go to
// the recorder's log while it is alive.
class DtdRun {
public:
    explicit DtdRun(const std::string &bytes, int options = 0) {
        ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
        if (ctxt == nullptr) return;
        rec.ctxt = ctxt;
        *ctxt->sax = rec.handler();
        ctxt->userData = &rec;
        if (options != 0) xmlCtxtUseOptions(ctxt, options);
        xmlSetStructuredErrorFunc(&rec, Recorder::report);
    }
    ~DtdRun() {
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        if (ctxt == nullptr) return;
        // Entity declarations read without a tree go to the parser's
        // compatibility document, which the document driver would free at
        // its end; scanners driven directly leave it to the run.
        if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
    }
    DtdRun(const DtdRun &) = delete;
    DtdRun &operator=(const DtdRun &) = delete;

    // The DOCTYPE with its internal subset, as the document driver reads it.
    void doctype() {
        ctxt->inSubset = 1;
        xmlParseDocTypeDecl(ctxt);
        if (ctxt->input->cur[0] == '[') {
            ctxt->instate = XML_PARSER_DTD;
            xmlParseInternalSubset(ctxt);
        }
        ctxt->inSubset = 0;
    }
    // The whole input as an external subset.
    void externalSubset() {
        ctxt->inSubset = 2;
        xmlParseExternalSubset(ctxt, nullptr, X("ext.dtd"));
        ctxt->inSubset = 0;
    }
    // The namespace-aware set-up that the document driver makes first.
    void sax2() {
        ctxt->sax2 = 1;
        ctxt->str_xml = xmlDictLookup(ctxt->dict, X("xml"), 3);
        ctxt->str_xmlns = xmlDictLookup(ctxt->dict, X("xmlns"), 5);
        ctxt->str_xml_ns = xmlDictLookup(ctxt->dict, XML_XML_NAMESPACE, 36);
    }
    std::string rest() const {
        return ctxt->input != nullptr && ctxt->input->cur != nullptr ? str(ctxt->input->cur) : "";
    }
    bool halted() const { return ctxt->instate == XML_PARSER_EOF; }

    xmlParserCtxt *ctxt = nullptr;
    Recorder rec{saxrec::Style::Declarations};
};

}  // namespace dtdtest

#endif  // OSTREL2_TESTS_PARSER_DTD_RECORDER_H
