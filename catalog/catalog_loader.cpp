// The catalog step of the external entity loader: which name a resource is
// opened under once a document's own catalogs and the default catalog have
// been asked. The loader (parser/entity_loader.cpp) reaches it through the
// hook table.
#include <ostrel2/catalog.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>

#include "catalog/catalog_internal.h"
#include "core/prelude_internal.h"
#include "parser/parser_internal.h"

namespace {

using ostrel2::asChars;
using ostrel2::asXml;

// The one place that asks the catalogs: a document's own catalogs when
// documentCatalogs is given, else the default (global) catalog.
enum class CatalogLookup { Identifier, URI };

xmlChar *askCatalogs(CatalogLookup kind, void *documentCatalogs, const xmlChar *pubID,
                     const xmlChar *sysID) {
    if (kind == CatalogLookup::Identifier)
        return documentCatalogs != nullptr ? xmlCatalogLocalResolve(documentCatalogs, pubID, sysID)
                                           : xmlCatalogResolve(pubID, sysID);
    return documentCatalogs != nullptr ? xmlCatalogLocalResolveURI(documentCatalogs, sysID)
                                       : xmlCatalogResolveURI(sysID);
}

}  // namespace

namespace ostrel2::catalog {

xmlChar *resolveForLoader(const char *URL, const char *ID, xmlParserCtxt *ctxt) noexcept {
    const int policy = xmlCatalogGetDefaults();
    if (policy == XML_CATA_ALLOW_NONE) return nullptr;
    // An existing local file is never redirected.
    if (URL != nullptr && parser::localResourceExists(URL) != 0) return nullptr;
    void *documentCatalogs = ctxt != nullptr ? ctxt->catalogs : nullptr;
    const bool useDocument = documentCatalogs != nullptr && (policy == 2 || policy == 3);
    const bool useGlobal = policy == 1 || policy == 3;
    // A context that may not reach the network fetches no network catalog.
    NoNetworkScope noNetwork(ctxt != nullptr &&
                                               (ctxt->options & XML_PARSE_NONET) != 0);

    xmlChar *resource = nullptr;
    if (useDocument)
        resource = askCatalogs(CatalogLookup::Identifier, documentCatalogs, asXml(ID), asXml(URL));
    if (resource == nullptr && useGlobal)
        resource = askCatalogs(CatalogLookup::Identifier, nullptr, asXml(ID), asXml(URL));
    if (resource == nullptr && URL != nullptr) resource = xmlStrdup(asXml(URL));
    if (resource == nullptr) return nullptr;
    if (parser::localResourceExists(asChars(resource)) != 0) return resource;

    xmlChar *mapped = nullptr;
    if (useDocument) mapped = askCatalogs(CatalogLookup::URI, documentCatalogs, nullptr, resource);
    if (mapped == nullptr && useGlobal)
        mapped = askCatalogs(CatalogLookup::URI, nullptr, nullptr, resource);
    if (mapped != nullptr) {
        xmlFree(resource);
        resource = mapped;
    }
    return resource;
}

int policyForLoader() noexcept { return static_cast<int>(xmlCatalogGetDefaults()); }

}  // namespace ostrel2::catalog
