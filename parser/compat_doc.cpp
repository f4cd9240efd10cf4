// The compatibility document: a parse that builds no tree (a handler without
// the tree builder's start-document event) still resolves the general
// entities it declares, from a document the parser keeps for them and frees
// at the end of the parse.
#include <ostrel2/memory.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "parser/dtd_internal.h"
#include "core/hooks_internal.h"

namespace {

const xmlChar kCompatVersion[] = "SAX compatibility mode document";

bool isCompatDoc(const xmlDoc *doc) noexcept {
    return doc != nullptr && doc->version != nullptr && xmlStrEqual(doc->version, kCompatVersion);
}

const xmlChar kFakeName[] = "fake";

}  // namespace

void ostrel2::dtd::compatDocDeclare(
    xmlParserCtxt *ctxt, const xmlChar *name, int type, const xmlChar *publicId,
    const xmlChar *systemId, xmlChar *content) {
    xmlDoc *doc = ctxt->myDoc;
    if (doc == nullptr) {
        doc = xmlNewDoc(kCompatVersion);
        if (doc == nullptr) {
            xmlErrMemory(ctxt, "New Doc failed");
            return;
        }
        doc->properties = XML_DOC_INTERNAL;
        ctxt->myDoc = doc;
    } else if (!isCompatDoc(doc)) {
        return;
    }
    // The declaration goes to the subset being read; each is made on first
    // need.
    if (doc->intSubset == nullptr && xmlCreateIntSubset(doc, kFakeName, nullptr, nullptr) == nullptr) {
        xmlErrMemory(ctxt, "New Doc failed");
        return;
    }
    if (ctxt->inSubset == 2 && doc->extSubset == nullptr &&
        xmlNewDtd(doc, kFakeName, nullptr, nullptr) == nullptr) {
        xmlErrMemory(ctxt, "New Doc failed");
        return;
    }
    if (auto entityDecl = ostrel2::core::hooks().saxEntityDecl)
        entityDecl(ctxt, name, type, publicId, systemId, content);
}

void ostrel2::dtd::dropCompatDoc(xmlParserCtxt *ctxt) {
    if (ctxt == nullptr || !isCompatDoc(ctxt->myDoc)) return;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
}
