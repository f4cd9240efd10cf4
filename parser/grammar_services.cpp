// The tree, validation and catalog services the grammar calls, behind the
// small interface that parser/grammar_internal.h gives them.
#include <ostrel2/catalog.h>
#include <ostrel2/entities.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/hooks_internal.h"
#include "parser/grammar_internal.h"

namespace ostrel2::grammar {

xmlEntity *predefinedEntity(const xmlChar *name) noexcept { return xmlGetPredefinedEntity(name); }

int isMixedElement(xmlDoc *doc, const xmlChar *name) noexcept {
    return xmlIsMixedElement(doc, name);
}

xmlChar *buildQName(const xmlChar *local, const xmlChar *prefix) noexcept {
    // xmlBuildQName hands back local itself when there is no prefix; the
    // grammar always wants a string of its own.
    if (prefix == nullptr) return xmlStrdup(local);
    return xmlBuildQName(local, prefix, nullptr, 0);
}

int validateRoot(xmlParserCtxt *ctxt) noexcept {
    return xmlValidateRoot(&ctxt->vctxt, ctxt->myDoc);
}

// The catalogs sit above the parser: reached through the hook table, and
// without them the document's catalog instructions are not followed.
int catalogPolicy() noexcept {
    auto policy = core::hooks().catalogPolicy;
    return policy != nullptr ? policy() : XML_CATA_ALLOW_NONE;
}

void *catalogAddLocal(void *catalogs, const xmlChar *url) noexcept {
    auto addLocal = core::hooks().catalogAddLocal;
    return addLocal != nullptr ? addLocal(catalogs, url) : catalogs;
}

}  // namespace ostrel2::grammar
