// The tree builder's callbacks around the document type that need no
// declaration tables: the internal subset node, entity lookup and the
// resolution of external entities.
#include <ostrel2/entities.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/uri.h>

#include "parser/sax2_internal.h"
#include "parser/sax2_pending.h"

using namespace ostrel2::sax2;

extern "C" {

// Creates the document's internal subset node, replacing an earlier one in XML. Without a document
// there is nothing to attach it to and the call does nothing.
void xmlSAX2InternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return;
    xmlDtd *dtd = ctxt->myDoc->intSubset;
    if (dtd != nullptr) {
        // In HTML the first document type wins and a later one is ignored.
        if (ctxt->html) return;
        // The node is taken out of the tree before it is freed, or its neighbours would still link
        // to it.
        xmlUnlinkNode(reinterpret_cast<xmlNode *>(dtd));
        xmlFreeDtd(dtd);
        // Keeps the document from pointing at the freed node while the new one is created.
        ctxt->myDoc->intSubset = nullptr;
    }
    ctxt->myDoc->intSubset = xmlCreateIntSubset(ctxt->myDoc, name, ExternalID, SystemID);
    if (ctxt->myDoc->intSubset == nullptr) reportNoMemory(ctxt, "xmlSAX2InternalSubset");
}

// Resolves a system identifier against the place that refers to it, then loads it. With the
// current input "docs/a.xml", "b.ent" becomes "docs/b.ent". An input without a filename falls back
// to the context's directory.
xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId,
                                       const xmlChar *systemId) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return nullptr;
    const char *base = nullptr;
    if (ctxt->input != nullptr && ctxt->input->filename != nullptr)
        base = ctxt->input->filename;
    else
        base = ctxt->directory;
    xmlChar *URI = xmlBuildURI(systemId, reinterpret_cast<const xmlChar *>(base));
    xmlParserInput *ret = xmlLoadExternalEntity(reinterpret_cast<const char *>(URI),
                                                reinterpret_cast<const char *>(publicId), ctxt);
    // The built string is only needed for the load and belongs to this function.
    if (URI != nullptr) xmlFree(URI);
    return ret;
}

xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name) {
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    if (ctxt == nullptr) return nullptr;
    // Outside the DTD the predefined entities, such as lt and amp, come first, so a declaration in
    // the document cannot shadow them.
    if (ctxt->inSubset == 0) {
        xmlEntity *ret = xmlGetPredefinedEntity(name);
        if (ret != nullptr) return ret;
    }
    xmlDoc *doc = ctxt->myDoc;
    if (doc != nullptr && doc->standalone == 1) {
        // While the external subset itself is being read, its entities may be used without
        // complaint, so the standalone mark is lifted for the lookup and then put back.
        if (ctxt->inSubset == 2) {
            doc->standalone = 0;
            xmlEntity *ret = xmlGetDocEntity(doc, name);
            doc->standalone = 1;
            return ret;
        }
        xmlEntity *ret = xmlGetDocEntity(doc, name);
        if (ret == nullptr) {
            // A second lookup with the mark lifted tells an undeclared entity from one that only
            // the external subset declares. The latter is reported but still returned.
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
