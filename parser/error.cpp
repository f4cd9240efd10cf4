// The two parser reporters that programs may call: the memory failure and
// the fatal encoding error.
#include <ostrel2/error.h>
#include <ostrel2/parserinternals.h>

#include "core/error_internal.h"
#include "parser/parser_internal.h"

extern "C" {

// Both arguments may be null. The parse is stopped before the failure is reported; without a
// context, only the report is made.
void xmlErrMemory(xmlParserCtxtPtr ctxt, const char *extra) {
    using ostrel2::parser::isHalted;
    // A halted context gets no second report, so failures met while unwinding stay silent.
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ostrel2::stopParseOnNoMemory(ctxt);
    ostrel2::errMemory(XML_FROM_PARSER, extra, nullptr, XML_ERR_FATAL, ctxt);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

void __xmlErrEncoding(xmlParserCtxtPtr ctxt, xmlParserErrors xmlerr, const char *msg,
                      const xmlChar *str1, const xmlChar *str2) {
    using ostrel2::parser::isHalted;
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = xmlerr;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, xmlerr,
                    XML_ERR_FATAL, nullptr, 0, reinterpret_cast<const char *>(str1),
                    reinterpret_cast<const char *>(str2), nullptr, 0, 0, msg, str1, str2);
    if (ctxt != nullptr) {
        // The document stops being well formed in either mode, but SAX callbacks are turned off
        // only outside recovery, so a recovering parse goes on delivering events.
        ctxt->wellFormed = 0;
        if (ctxt->recovery == 0) ctxt->disableSAX = 1;
    }
}

#pragma GCC diagnostic pop

}  // extern "C"
