// The process-wide registry of RELAX NG datatype libraries and the built-in
// library of the structure namespace ("string" and "token").
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemas.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Built once without a lock and only read afterwards (see the header).
xmlHashTablePtr registry = nullptr;
int typesInitialised = 0;

void freeLibrary(void *payload, const xmlChar *) {
    auto *lib = static_cast<TypeLibrary *>(payload);
    xmlFree(lib->ns);
    xmlFree(lib);
}

bool isBuiltinType(const xmlChar *type) noexcept {
    return xmlStrEqual(type, asXml("string")) || xmlStrEqual(type, asXml("token"));
}

int builtinHave(void *, const xmlChar *type) {
    if (type == nullptr) return -1;
    return isBuiltinType(type) ? 1 : 0;
}

int builtinCheck(void *, const xmlChar *type, const xmlChar *value, void **, xmlNodePtr) {
    if (value == nullptr) return -1;
    return isBuiltinType(type) ? 1 : 0;
}

int builtinCompare(void *, const xmlChar *type, const xmlChar *value1, xmlNodePtr, void *,
                   const xmlChar *value2, xmlNodePtr) {
    if (xmlStrEqual(type, asXml("string"))) return xmlStrEqual(value1, value2) ? 1 : 0;
    if (!xmlStrEqual(type, asXml("token"))) return -1;
    if (xmlStrEqual(value1, value2)) return 1;
    xmlChar *n1 = normalizeValue(value1);
    xmlChar *n2 = normalizeValue(value2);
    int ret = -1;
    if (n1 != nullptr && n2 != nullptr) ret = xmlStrEqual(n1, n2) ? 1 : 0;
    xmlFree(n1);
    xmlFree(n2);
    return ret;
}

}  // namespace

xmlChar *normalizeValue(const xmlChar *str) noexcept {
    if (str == nullptr) str = asXml("");
    auto blank = [](xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; };
    auto *ret = static_cast<xmlChar *>(xmlMallocAtomic(static_cast<size_t>(xmlStrlen(str)) + 1));
    if (ret == nullptr) return nullptr;
    xmlChar *out = ret;
    while (blank(*str)) str++;
    while (*str != 0) {
        if (blank(*str)) {
            while (blank(*str)) str++;
            if (*str != 0) *out++ = 0x20;
        } else {
            *out++ = *str++;
        }
    }
    *out = 0;
    return ret;
}

TypeLibrary *findTypeLibrary(const xmlChar *ns) noexcept {
    if (registry == nullptr || ns == nullptr) return nullptr;
    return static_cast<TypeLibrary *>(xmlHashLookup(registry, ns));
}

int registerTypeLibrary(const xmlChar *ns, void *data, TypeHave have, TypeCheck check,
                        TypeCompare comp, TypeFacet facet, TypeFree freef) noexcept {
    if (registry == nullptr || ns == nullptr) return -1;
    if (xmlHashLookup(registry, ns) != nullptr) {
        xmlGenericError(xmlGenericErrorContext,
                        "Relax-NG types library '%s' already registered\n", asChars(ns));
        return -1;
    }
    auto *lib = static_cast<TypeLibrary *>(xmlMalloc(sizeof(TypeLibrary)));
    xmlChar *copy = lib != nullptr ? xmlStrdup(ns) : nullptr;
    if (copy == nullptr) {
        xmlFree(lib);
        errMemory(XML_FROM_RELAXNGV, "adding types library\n");
        return -1;
    }
    std::memset(lib, 0, sizeof(*lib));
    lib->ns = copy;
    lib->data = data;
    lib->have = have;
    lib->check = check;
    lib->comp = comp;
    lib->facet = facet;
    lib->freef = freef;
    if (xmlHashAddEntry(registry, ns, lib) < 0) {
        xmlGenericError(xmlGenericErrorContext,
                        "Relax-NG types library failed to register '%s'\n", asChars(ns));
        freeLibrary(lib, nullptr);
        return -1;
    }
    return 0;
}

}  // namespace ostrel2::relaxng

using namespace ostrel2;
using namespace ostrel2::relaxng;

extern "C" {

int xmlRelaxNGInitTypes(void) {
    if (typesInitialised != 0) return 0;
    registry = xmlHashCreate(10);
    if (registry == nullptr) {
        xmlGenericError(xmlGenericErrorContext,
                        "Failed to allocate sh table for Relax-NG types\n");
        return -1;
    }
    // The XML Schema datatypes library joins the registry once the
    // built-in XML Schema types exist; until then naming it is reported as
    // an unregistered library.
    registerTypeLibrary(asXml(kStructureNs), nullptr, builtinHave, builtinCheck, builtinCompare,
                        nullptr, nullptr);
    typesInitialised = 1;
    return 0;
}

void xmlRelaxNGCleanupTypes(void) {
    xmlSchemaCleanupTypes();
    if (typesInitialised == 0) return;
    xmlHashFree(registry, freeLibrary);
    registry = nullptr;
    typesInitialised = 0;
}

}  // extern "C"
