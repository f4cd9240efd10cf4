// The XML declaration and the start-of-document callback, shared by the
// document driver and the external parsed entity driver.
#include "parser/doc_start_internal.h"

#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "parser/grammar_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::grammar {

// Returns 0 when parsing can go on, -1 on a halt, an unsupported encoding or failed allocation;
// only with document set is the input's standalone value copied to the context.
int parseDocumentStart(xmlParserCtxt *ctxt, bool document) noexcept {
    grow(ctxt);
    // The blank test keeps a target such as "<?xml-stylesheet" out: its sixth byte is '-', so the
    // default version is set instead.
    if (startsWith(ctxt, "<?xml") && isBlankByte(nxt(ctxt, 5))) {
        xmlParseXMLDecl(ctxt);
        if (ctxt->errNo == XML_ERR_UNSUPPORTED_ENCODING) return -1;
        if (document) {
            if (ctxt->instate == XML_PARSER_EOF) return -1;
            ctxt->standalone = ctxt->input->standalone;
        }
        xmlSkipBlankChars(ctxt);
    } else {
        if (ctxt->version != nullptr) ostrel2::parser::freeUnlessDict(ctxt, ctxt->version);
        ctxt->version = xmlCharStrdup(XML_DEFAULT_VERSION);
        if (ctxt->version == nullptr) {
            xmlErrMemory(ctxt, nullptr);
            return -1;
        }
    }
    if (ctxt->sax != nullptr && ctxt->sax->startDocument != nullptr && !ctxt->disableSAX)
        ctxt->sax->startDocument(ctxt->userData);
    // Also catches a halt made inside the startDocument callback.
    if (ctxt->instate == XML_PARSER_EOF) return -1;
    return 0;
}

}  // namespace ostrel2::grammar
