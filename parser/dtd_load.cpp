// DTDs read on their own: from a caller's input buffer, or from identifiers
// resolved through the handler's entity resolver. The subset is read into a
// throw-away document made for it and handed over detached. The tree's
// whole-document validation loads missing external subsets through here.
#include <ostrel2/encoding.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "core/prelude_internal.h"
#include "parser/grammar_internal.h"
#include "valid/validate_internal.h"

namespace {

using ostrel2::asXml;

// The stream the subset is read from starts a fresh position count.
void startStream(xmlParserCtxt *ctxt) noexcept {
    xmlParserInput *in = ctxt->input;
    in->line = 1;
    in->col = 1;
    in->base = in->cur;
    in->free = nullptr;
    ctxt->inSubset = 2;
}

// Reads the subset from the context's input into a document made for it
// (its external subset named "none" with the given identifiers) and hands
// the subset over, detached, when it is well-formed. Frees the context.
// The subset reader itself detects the character set from the first four
// bytes when none was given.
xmlDtd *readSubset(xmlParserCtxt *ctxt, const xmlChar *ExternalID,
                   const xmlChar *SystemID) noexcept {
    xmlDoc *doc = xmlNewDoc(asXml("1.0"));
    if (doc == nullptr) {
        xmlErrMemory(ctxt, "New Doc failed");
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    doc->properties = XML_DOC_INTERNAL;
    ctxt->myDoc = doc;
    if (xmlNewDtd(doc, asXml("none"), ExternalID, SystemID) == nullptr) {
        xmlErrMemory(ctxt, "New Doc failed");
        ctxt->myDoc = nullptr;
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlParseExternalSubset(ctxt, ExternalID, SystemID);

    xmlDtd *ret = nullptr;
    doc = ctxt->myDoc;  // the parse may not have replaced it, but be sure
    if (doc != nullptr) {
        // A memory failure stops the read without a fatal error; a partial
        // subset is no subset.
        if (ctxt->wellFormed && ctxt->errNo != XML_ERR_NO_MEMORY) {
            ret = doc->extSubset;
            doc->extSubset = nullptr;
            if (ret != nullptr) {
                ret->doc = nullptr;
                for (xmlNode *child = ret->children; child != nullptr; child = child->next)
                    child->doc = nullptr;
            }
        }
        ctxt->myDoc = nullptr;
        xmlFreeDoc(doc);
    }
    xmlFreeParserCtxt(ctxt);
    return ret;
}


}  // namespace

extern "C" {

xmlDtd *xmlIOParseDTD(xmlSAXHandler *sax, xmlParserInputBuffer *input, xmlCharEncoding enc) {
    if (input == nullptr) return nullptr;
    xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(sax, nullptr);
    if (ctxt == nullptr) {
        xmlFreeParserInputBuffer(input);
        return nullptr;
    }
    ctxt->options |= XML_PARSE_DTDLOAD;
    ostrel2::grammar::setupSAX2Mode(ctxt);
    xmlParserInput *stream = xmlNewIOInputStream(ctxt, input, XML_CHAR_ENCODING_NONE);
    if (stream == nullptr) {
        xmlFreeParserInputBuffer(input);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (xmlPushInput(ctxt, stream) < 0) {
        xmlFreeInputStream(stream);  // the stream owns the buffer now
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (enc != XML_CHAR_ENCODING_NONE) xmlSwitchEncoding(ctxt, enc);
    xmlFree(const_cast<char *>(ctxt->input->filename));
    ctxt->input->filename = nullptr;
    startStream(ctxt);
    return readSubset(ctxt, asXml("none"), asXml("none"));
}

xmlDtd *xmlSAXParseDTD(xmlSAXHandler *sax, const xmlChar *ExternalID, const xmlChar *SystemID) {
    if (ExternalID == nullptr && SystemID == nullptr) return nullptr;
    xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(sax, nullptr);
    if (ctxt == nullptr) return nullptr;
    ctxt->options |= XML_PARSE_DTDLOAD;

    // A public identifier alone is left to the resolver (the catalogs).
    xmlChar *canonic = nullptr;
    if (SystemID != nullptr) {
        canonic = xmlCanonicPath(SystemID);
        if (canonic == nullptr) {
            xmlFreeParserCtxt(ctxt);
            return nullptr;
        }
    }
    xmlParserInput *input = nullptr;
    if (ctxt->sax != nullptr && ctxt->sax->resolveEntity != nullptr)
        input = ctxt->sax->resolveEntity(ctxt->userData, ExternalID, canonic);
    if (input == nullptr) {
        xmlFree(canonic);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (xmlPushInput(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        xmlFree(canonic);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (ctxt->input->filename == nullptr)
        ctxt->input->filename = reinterpret_cast<char *>(canonic);
    else
        xmlFree(canonic);
    startStream(ctxt);
    return readSubset(ctxt, ExternalID, SystemID);
}

xmlDtd *xmlParseDTD(const xmlChar *ExternalID, const xmlChar *SystemID) {
    return xmlSAXParseDTD(nullptr, ExternalID, SystemID);
}

}  // extern "C"
