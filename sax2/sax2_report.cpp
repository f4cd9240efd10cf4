// The tree builder's reporters. They go through the central raiser with the
// parser context and no node; all but the memory report are silent once the
// parse has halted at end of input, and set the context's error number.
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax.h>

#include "core/error_internal.h"
#include "core/prelude_internal.h"
#include "parser/parser_internal.h"
#include "sax2/sax2_internal.h"

namespace ostrel2::sax2 {

namespace {

using ostrel2::asChars;

// The structured handler is handed out only when the record carries the SAX2 marker. A version-1
// record gives null even if its serror field holds something, because xmlSAXVersion does not set
// that field for version 1.
xmlStructuredErrorFunc structuredOf(const xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || ctxt->sax == nullptr || ctxt->sax->initialized != XML_SAX2_MAGIC)
        return nullptr;
    return ctxt->sax->serror;
}

}  // namespace

void reportNoMemory(xmlParserCtxt *ctxt, const char *op) noexcept {
    static const char kOom[] = "out of memory\n";
    // Without a context there are no handlers to pass and no parse to stop, so the report is
    // raised bare.
    if (ctxt == nullptr) {
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER,
                        XML_ERR_NO_MEMORY, XML_ERR_ERROR, nullptr, 0, kOom, nullptr, nullptr, 0,
                        0, "%s", op);
        return;
    }
    // The operation name is an argument of a fixed "%s", so a percent sign in it is printed as it
    // stands.
    __xmlRaiseError(structuredOf(ctxt), ctxt->vctxt.error, ctxt->vctxt.userData, ctxt, nullptr,
                    XML_FROM_PARSER, XML_ERR_NO_MEMORY, XML_ERR_ERROR, nullptr, 0, kOom, nullptr,
                    nullptr, 0, 0, "%s", op);
    stopParseOnNoMemory(ctxt);
}

// msg is a printf format that receives s1 and s2 in that order, so it may consume at most these
// two strings.
void reportValidity(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1,
                    const xmlChar *s2) noexcept {
    if (ctxt == nullptr || parser::isHalted(ctxt)) return;
    ctxt->errNo = code;
    __xmlRaiseError(structuredOf(ctxt), ctxt->vctxt.error, ctxt->vctxt.userData, ctxt, nullptr,
                    XML_FROM_DTD, code, XML_ERR_ERROR, nullptr, 0, asChars(s1), asChars(s2), nullptr, 0, 0,
                    msg, s1, s2);
    // Only validity is lost here; wellFormed stays as it was.
    ctxt->valid = 0;
}

// A warning changes no verdict: errNo is set, but nsWellFormed, wellFormed and valid keep their
// values.
void reportNsWarning(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1,
                     const xmlChar *s2) noexcept {
    if (ctxt == nullptr || parser::isHalted(ctxt)) return;
    ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_NAMESPACE, code,
                    XML_ERR_WARNING, nullptr, 0, asChars(s1), asChars(s2), nullptr, 0, 0, msg, s1, s2);
}

void reportNsError(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1,
                   const xmlChar *s2) noexcept {
    if (ctxt == nullptr || parser::isHalted(ctxt)) return;
    ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_NAMESPACE, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(s1), asChars(s2), nullptr, 0, 0, msg, s1, s2);
    // A namespace error leaves wellFormed alone, so a document can end up well-formed but not
    // namespace-well-formed.
    ctxt->nsWellFormed = 0;
}

// Unlike the reporters above, this one passes a single string, so msg may hold at most one "%s".
void reportFatal(xmlParserCtxt *ctxt, int code, const char *msg, const xmlChar *s1) noexcept {
    if (ctxt == nullptr || parser::isHalted(ctxt)) return;
    ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_FATAL, nullptr, 0, asChars(s1), nullptr, nullptr, 0, 0, msg, s1);
    ctxt->wellFormed = 0;
    ctxt->valid = 0;
    // The two verdicts above fall in either mode; recovery only decides whether SAX callbacks are
    // switched off as well.
    if (ctxt->recovery == 0) ctxt->disableSAX = 1;
}

}  // namespace ostrel2::sax2
