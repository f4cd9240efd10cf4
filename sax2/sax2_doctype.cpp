// The tree builder's callbacks around the document type that need no
// declaration tables: the internal subset node, entity lookup and the
// resolution of external entities.
#include <climits>

#include <ostrel2/dict.h>
#include <ostrel2/encoding.h>
#include <ostrel2/entities.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "parser/dtd_internal.h"
#include "sax2/sax2_internal.h"
#include <ostrel2/sax2.h>

using namespace ostrel2::sax2;

extern "C" {

// The document holds at most one internal subset. When one already exists, an HTML parse keeps it
// and ignores the new declaration, while an XML parse discards it and builds another from the new
// identifiers.
void xmlSAX2InternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return;
    xmlDtd *dtd = ctxt->myDoc->intSubset;
    if (dtd != nullptr) {
        if (ctxt->html) return;
        // The node is taken out of the document's tree before it is freed, and the pointer is
        // cleared before the create call, which works on the same document and must not meet freed
        // memory.
        xmlUnlinkNode(reinterpret_cast<xmlNode *>(dtd));
        xmlFreeDtd(dtd);
        ctxt->myDoc->intSubset = nullptr;
    }
    ctxt->myDoc->intSubset = xmlCreateIntSubset(ctxt->myDoc, name, ExternalID, SystemID);
    if (ctxt->myDoc->intSubset == nullptr) reportNoMemory(ctxt, "xmlSAX2InternalSubset");
}

// Fetching needs at least one identifier, a parse that validates or has loadsubset set, and a
// document still well-formed. With validate and loadsubset both 0, a SystemID alone loads nothing.
void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return;
    if ((ExternalID == nullptr && SystemID == nullptr) ||
        (!ctxt->validate && ctxt->loadsubset == 0) || !ctxt->wellFormed ||
        ctxt->myDoc == nullptr || ctxt->sax == nullptr || ctxt->sax->resolveEntity == nullptr)
        return;
    // Resolution goes through the handler table, so an application's own resolver is honoured. If
    // it yields no input, no DTD node is created.
    xmlParserInput *input = ctxt->sax->resolveEntity(ctxt->userData, ExternalID, SystemID);
    if (input == nullptr) return;
    // The DTD node has to exist before loading starts, because declarations read with inSubset at
    // 2 are stored in the document's extSubset.
    xmlNewDtd(ctxt->myDoc, name, ExternalID, SystemID);
    // The DTD reader reads the subset on an input stack of its own and puts
    // the document's back; the input is its to free.
    ostrel2::dtd::loadExternalSubsetWorker(ctxt, input, ExternalID, SystemID);
}

xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId,
                                       const xmlChar *systemId) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return nullptr;
    const char *base = nullptr;
    // A relative identifier resolves against the current input's file, or the context's directory
    // if that has no name: "x.dtd" seen from "/a/doc.xml" becomes "/a/x.dtd".
    if (ctxt->input != nullptr && ctxt->input->filename != nullptr)
        base = ctxt->input->filename;
    else
        base = ctxt->directory;
    xmlChar *URI = xmlBuildURI(systemId, reinterpret_cast<const xmlChar *>(base));
    xmlParserInput *ret = xmlLoadExternalEntity(reinterpret_cast<const char *>(URI),
                                                reinterpret_cast<const char *>(publicId), ctxt);
    if (URI != nullptr) xmlFree(URI);
    return ret;
}

xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return nullptr;
    // In content the predefined entities win over the document's tables and are found even without
    // a document.
    if (ctxt->inSubset == 0) {
        xmlEntity *ret = xmlGetPredefinedEntity(name);
        if (ret != nullptr) return ret;
    }
    xmlDoc *doc = ctxt->myDoc;
    if (doc != nullptr && doc->standalone == 1) {
        if (ctxt->inSubset == 2) {
            // Lookup skips the external subset while standalone is 1, so the flag is dropped for
            // this one call and then restored.
            doc->standalone = 0;
            xmlEntity *ret = xmlGetDocEntity(doc, name);
            doc->standalone = 1;
            return ret;
        }
        xmlEntity *ret = xmlGetDocEntity(doc, name);
        // A second lookup with the flag lowered separates an undeclared entity, which returns null
        // silently, from one declared only externally, which is reported as fatal yet still
        // returned.
        if (ret == nullptr) {
            doc->standalone = 0;
            ret = xmlGetDocEntity(doc, name);
            doc->standalone = 1;
            if (ret != nullptr)
                reportFatal(ctxt, XML_ERR_NOT_STANDALONE,
                            "Entity(%s) document marked standalone but requires external "
                            "subset\n",
                            name);
        }
        return ret;
    }
    return xmlGetDocEntity(doc, name);
}

xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return nullptr;
    return xmlGetParameterEntity(ctxt->myDoc, name);
}

}  // extern "C"
