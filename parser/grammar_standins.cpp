// Services of the tree and catalog families that the grammar calls before
// those families are part of the library. Each is marked with what replaces
// it; this file goes away when they are merged.
#include <cstring>

#include <ostrel2/entities.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "parser/grammar_internal.h"

namespace ostrel2::grammar {

namespace {

xmlChar kLt[] = "<";
xmlChar kGt[] = ">";
xmlChar kAmp[] = "&";
xmlChar kApos[] = "'";
xmlChar kQuot[] = "\"";

xmlEntity makePredefined(const char *name, xmlChar *content) {
    xmlEntity ent{};
    ent.type = XML_ENTITY_DECL;
    ent.name = reinterpret_cast<const xmlChar *>(name);
    ent.orig = content;
    ent.content = content;
    ent.length = 1;
    ent.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    return ent;
}

xmlEntity gLt = makePredefined("lt", kLt);
xmlEntity gGt = makePredefined("gt", kGt);
xmlEntity gAmp = makePredefined("amp", kAmp);
xmlEntity gApos = makePredefined("apos", kApos);
xmlEntity gQuot = makePredefined("quot", kQuot);

}  // namespace

// Replaced by xmlGetPredefinedEntity.
xmlEntity *predefinedEntity(const xmlChar *name) noexcept {
    if (name == nullptr) return nullptr;
    const char *n = reinterpret_cast<const char *>(name);
    switch (n[0]) {
    case 'l':
        return std::strcmp(n, "lt") == 0 ? &gLt : nullptr;
    case 'g':
        return std::strcmp(n, "gt") == 0 ? &gGt : nullptr;
    case 'a':
        if (std::strcmp(n, "amp") == 0) return &gAmp;
        return std::strcmp(n, "apos") == 0 ? &gApos : nullptr;
    case 'q':
        return std::strcmp(n, "quot") == 0 ? &gQuot : nullptr;
    default:
        return nullptr;
    }
}

// Replaced by xmlIsMixedElement: without DTD tables nothing is declared.
int isMixedElement(xmlDoc * /*doc*/, const xmlChar * /*name*/) noexcept { return -1; }

// Replaced by xmlBuildQName(local, prefix, NULL, 0).
xmlChar *buildQName(const xmlChar *local, const xmlChar *prefix) noexcept {
    if (prefix == nullptr) return xmlStrdup(local);
    size_t lp = std::strlen(reinterpret_cast<const char *>(prefix));
    size_t ll = std::strlen(reinterpret_cast<const char *>(local));
    if (lp > 1000000000 || ll > 1000000000) return nullptr;
    auto *ret = static_cast<xmlChar *>(xmlMallocAtomic(lp + ll + 2));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, prefix, lp);
    ret[lp] = ':';
    std::memcpy(ret + lp + 1, local, ll);
    ret[lp + 1 + ll] = 0;
    return ret;
}

// Replaced by xmlValidateRoot on the context's validation context.
int validateRoot(xmlParserCtxt * /*ctxt*/) noexcept { return 1; }

// Replaced by xmlCatalogGetDefaults: no catalogs, so no document catalogs.
int catalogPolicy() noexcept { return 0; }

// Replaced by xmlCatalogAddLocal.
void *catalogAddLocal(void *catalogs, const xmlChar * /*url*/) noexcept { return catalogs; }

}  // namespace ostrel2::grammar
