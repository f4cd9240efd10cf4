// The process-wide registry of RELAX NG datatype libraries, the XML Schema
// datatypes library (over the built-in XML Schema types) and the built-in
// library of the structure namespace ("string" and "token").
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemas.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/error_internal.h"
#include "relaxng/relaxng_internal.h"
#include "schemas/schemas_internal.h"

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

// ---- The XML Schema datatypes library -------------------------------------

constexpr const char *kXsdNs = "http://www.w3.org/2001/XMLSchema";

xmlSchemaTypePtr xsdType(const xmlChar *name) noexcept {
    return xmlSchemaGetPredefinedType(name, asXml(kXsdNs));
}

int xsdHave(void *, const xmlChar *type) {
    if (type == nullptr) return -1;
    return xsdType(type) != nullptr ? 1 : 0;
}

int xsdCheck(void *, const xmlChar *type, const xmlChar *value, void **result, xmlNodePtr node) {
    if (type == nullptr || value == nullptr) return -1;
    xmlSchemaTypePtr typ = xsdType(type);
    if (typ == nullptr) return -1;
    // An attribute whose references are registered already (validated
    // before, on another alternative, or by its DTD) is not registered
    // again: the final check would report each dangling reference once per
    // visit. IDs guard themselves the same way.
    if (node != nullptr && node->type == XML_ATTRIBUTE_NODE) {
        xmlAttributeType atype = reinterpret_cast<xmlAttrPtr>(node)->atype;
        if ((atype == XML_ATTRIBUTE_IDREF || atype == XML_ATTRIBUTE_IDREFS) &&
            (xmlStrEqual(type, asXml("IDREF")) || xmlStrEqual(type, asXml("IDREFS"))))
            node = nullptr;
    }
    int ret = xmlSchemaValPredefTypeNode(typ, value, reinterpret_cast<xmlSchemaValPtr *>(result),
                                         node);
    if (ret == 2) return 2;  // a duplicate ID: valid, but reported by the caller
    if (ret == 0) return 1;
    return ret > 0 ? 0 : -1;
}

int xsdCompare(void *, const xmlChar *type, const xmlChar *value1, xmlNodePtr node1, void *comp1,
               const xmlChar *value2, xmlNodePtr node2) {
    if (type == nullptr || value1 == nullptr || value2 == nullptr) return -1;
    xmlSchemaTypePtr typ = xsdType(type);
    if (typ == nullptr) return -1;
    auto *given = static_cast<xmlSchemaValPtr>(comp1);
    xmlSchemaValPtr res1 = given;
    if (res1 == nullptr) {
        if (xmlSchemaValPredefTypeNode(typ, value1, &res1, node1) != 0 || res1 == nullptr) {
            xmlSchemaFreeValue(res1);
            return -1;
        }
    }
    xmlSchemaValPtr res2 = nullptr;
    if (xmlSchemaValPredefTypeNode(typ, value2, &res2, node2) != 0) {
        if (res1 != given) xmlSchemaFreeValue(res1);
        xmlSchemaFreeValue(res2);
        return -1;
    }
    int ret = xmlSchemaCompareValues(res1, res2);
    if (res1 != given) xmlSchemaFreeValue(res1);
    xmlSchemaFreeValue(res2);
    // -2: kinds that cannot be compared; 2: no order holds, so not equal.
    if (ret == -2) return -1;
    return ret == 0 ? 1 : 0;
}

// 0 when the value satisfies the facet, -1 otherwise. The facet is built
// for this one check: a param's value is checked when a value meets it, so
// a param the type refuses rejects every value, not the schema.
int xsdFacet(void *, const xmlChar *type, const xmlChar *facetName, const xmlChar *facetValue,
             const xmlChar *value, void *parsed) {
    if (type == nullptr || value == nullptr || facetValue == nullptr) return -1;
    xmlSchemaTypePtr typ = xsdType(type);
    if (typ == nullptr) return -1;
    int kind = ostrel2::schemas::facetKindFromName(facetName);
    if (kind < 0) return -1;
    xmlSchemaFacetPtr facet = xmlSchemaNewFacet();
    if (facet == nullptr) return -1;
    facet->kind = static_cast<xmlSchemaFacetKind>(kind);
    facet->value = facetValue;
    int ret = -1;
    if (xmlSchemaCheckFacet(facet, typ, nullptr, type) == 0 &&
        xmlSchemaValidateFacet(typ, facet, value, static_cast<xmlSchemaValPtr>(parsed)) == 0)
        ret = 0;
    xmlSchemaFreeFacet(facet);
    return ret;
}

void xsdFree(void *, void *value) { xmlSchemaFreeValue(static_cast<xmlSchemaValPtr>(value)); }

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
    // The table of XML Schema types is built here as well, so that one
    // initialisation (or one schema load) on one thread readies both for
    // readers on several (a failure leaves it to be built on first use).
    xmlSchemaInitTypes();
    registerTypeLibrary(asXml(kXsdDatatypesNs), nullptr, xsdHave, xsdCheck, xsdCompare, xsdFacet,
                        xsdFree);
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
