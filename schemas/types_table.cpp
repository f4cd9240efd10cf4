// The table of built-in types, its lifecycle and lookups, the facet record,
// the typed value record and its small operations, and the freeing of the
// component records the table is made of.
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "core/init_internal.h"
#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

// Built-in types point at this constant as their target namespace and are entered in the table
// under it as the second half of the key, so a lookup has to pass the same namespace text.
// xmlSchemaFreeType does not free a type's name or namespace, which lets both stay static strings.
const xmlChar *const kXsdNamespace = asXml("http://www.w3.org/2001/XMLSchema");

// The zeroed record starts with no item array, and itemListFree accepts it in that state. NULL
// means out of memory.
xmlSchemaItemListPtr itemListCreate() noexcept {
    auto *list = static_cast<xmlSchemaItemListPtr>(xmlMalloc(sizeof(xmlSchemaItemList)));
    if (list == nullptr) return nullptr;
    std::memset(list, 0, sizeof(*list));
    return list;
}

// Releases the array and the list record but not what the entries point to; those must have
// another owner.
void itemListFree(xmlSchemaItemListPtr list) noexcept {
    if (list == nullptr) return;
    if (list->items != nullptr) xmlFree(list->items);
    xmlFree(list);
}

}  // namespace ostrel2::schemas

namespace {

using namespace ostrel2;
using namespace ostrel2::schemas;

// The highest built-in number. The 45 rows of kEntries plus anyType, built separately, fill
// numbers 1 to 46.
constexpr int kTypeCount = 46;

// Process-wide and unlocked (see the header): built by the first caller,
// freed by xmlSchemaCleanupTypes.
bool initialised = false;
xmlHashTablePtr typeTable = nullptr;
// Indexed directly by built-in number, hence the extra element: index 0 stays NULL. The slots are
// borrowed pointers; the records belong to typeTable and are freed through it.
xmlSchemaTypePtr slots[kTypeCount + 1];
// anyType's content: outer particle, sequence, inner particle, wildcards.
xmlSchemaParticlePtr anyOuterParticle = nullptr;
xmlSchemaModelGroupPtr anySequence = nullptr;
xmlSchemaParticlePtr anyInnerParticle = nullptr;
xmlSchemaWildcardPtr anyElementWildcard = nullptr;
xmlSchemaWildcardPtr anyAttributeWildcard = nullptr;

// Picks the 19 primitive types of XML Schema by number. Derived types such as 30 (integer) or 2
// (normalizedString) give false and get no primitive flag in addType.
bool isPrimitive(int n) noexcept {
    return n == 1 || (n >= 3 && n <= 15) || n == 21 || n == 28 || n == 29 || n == 43 ||
           n == 44;
}

// NMTOKENS, IDREFS and ENTITIES. addType uses this to choose the list variety, and
// xmlSchemaCopyValue uses it to refuse such values.
bool isListKind(int n) noexcept { return n == 19 || n == 25 || n == 27; }

void initFailure(const char *what) noexcept {
    __xmlSimpleError(XML_FROM_DATATYPE, XML_ERR_NO_MEMORY, nullptr, nullptr, what);
}

void freeTypeEntry(void *payload, const xmlChar *) { xmlSchemaFreeType(static_cast<xmlSchemaTypePtr>(payload)); }

// Also works on a half-built table, because each pointer is tested first and initialisation
// failures end up here. Everything is reset to NULL afterwards so that a later xmlSchemaInitTypes
// starts afresh. It leaves the initialised flag to its caller.
void teardown() noexcept {
    if (anyAttributeWildcard != nullptr) xmlSchemaFreeWildcard(anyAttributeWildcard);
    if (anyElementWildcard != nullptr) xmlSchemaFreeWildcard(anyElementWildcard);
    if (anyInnerParticle != nullptr) xmlFree(anyInnerParticle);
    if (anySequence != nullptr) xmlFree(anySequence);
    if (anyOuterParticle != nullptr) xmlFree(anyOuterParticle);
    anyAttributeWildcard = nullptr;
    anyElementWildcard = nullptr;
    anyInnerParticle = nullptr;
    anySequence = nullptr;
    anyOuterParticle = nullptr;
    // The particle and attribute wildcard were freed above, so anyType's links to them are cut
    // before its own record goes through the table's free callback.
    if (slots[XML_SCHEMAS_ANYTYPE] != nullptr) {
        slots[XML_SCHEMAS_ANYTYPE]->content = nullptr;
        slots[XML_SCHEMAS_ANYTYPE]->attributeWildcard = nullptr;
    }
    if (typeTable != nullptr) xmlHashFree(typeTable, freeTypeEntry);
    typeTable = nullptr;
    std::memset(slots, 0, sizeof(slots));
}

// The minLength 1 facet of the list types; NULL when out of memory (the
// type is then built without it).
xmlSchemaFacetPtr listMinLength() noexcept {
    xmlSchemaFacetPtr facet = xmlSchemaNewFacet();
    if (facet == nullptr) return nullptr;
    facet->kind = XML_SCHEMA_FACET_MINLENGTH;
    auto *val = static_cast<xmlSchemaValPtr>(xmlMalloc(sizeof(xmlSchemaVal)));
    // The facet has no computed value yet, and xmlSchemaFreeFacet copes with that.
    if (val == nullptr) {
        xmlSchemaFreeFacet(facet);
        return nullptr;
    }
    std::memset(val, 0, sizeof(*val));
    val->kind = XML_SCHEMAS_NNINTEGER;
    // The memset left the other parts of the number at zero, so setting the low word gives the
    // value 1.
    val->value.decimal.lo = 1;
    // The facet now owns the value: xmlSchemaFreeFacet passes it to xmlSchemaFreeValue.
    facet->computedValue = val;
    return facet;
}

// Creates one type and registers it in both typeTable and slots. The table must already exist, and
// base must already be built, since the pointer is stored as given. On failure it reports the
// error, leaves nothing registered for this number and returns NULL; undoing earlier types is left
// to the caller.
xmlSchemaTypePtr addType(int number, const char *name, xmlSchemaTypePtr base) noexcept {
    auto *type = static_cast<xmlSchemaTypePtr>(xmlMalloc(sizeof(xmlSchemaType)));
    if (type == nullptr) {
        initFailure("could not initialize basic types");
        return nullptr;
    }
    std::memset(type, 0, sizeof(*type));
    type->name = asXml(name);
    type->targetNamespace = kXsdNamespace;
    type->kind = XML_SCHEMA_TYPE_BASIC;
    type->contentType = XML_SCHEMA_CONTENT_BASIC;
    type->baseType = base;
    // The order of tests matters, because list numbers are also below 44 and must be caught before
    // the atomic branch. Number 19 becomes a list with a minLength facet, 30 is plain atomic, and
    // 45 and 46 get no variety flag at all.
    if (isPrimitive(number)) {
        type->flags |= XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE | XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
    } else if (isListKind(number)) {
        type->flags |= XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_HAS_FACETS;
        type->facets = listMinLength();
    } else if (number <= 44) {
        type->flags |= XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
    }
    // Ownership passes to the table on success. On failure the type is still ours, so it is freed
    // here together with its facet, before any slot can refer to it.
    if (xmlHashAddEntry2(typeTable, type->name, kXsdNamespace, type) != 0) {
        initFailure("could not initialize basic types");
        xmlSchemaFreeType(type);
        return nullptr;
    }
    type->builtInNumber = number;
    slots[number] = type;
    return type;
}

// The namespace list stays empty because anyNamespace is set instead. Errors are not reported
// here; buildAnyType does that with its own message for each wildcard.
xmlSchemaWildcardPtr laxAnyWildcard(xmlSchemaComponentKind kind) noexcept {
    auto *w = newZeroed<xmlSchemaWildcard>();
    if (w == nullptr) return nullptr;
    w->kind = kind;
    w->anyNamespace = 1;
    w->processContents = 2;
    return w;
}

// Each component is stored in its file-level pointer as soon as it is allocated, so when a later
// step fails, the teardown run by xmlSchemaInitTypes finds and frees the earlier ones. The
// resulting chain is anyType, outer particle (exactly once), sequence, inner particle (zero or
// more), element wildcard.
bool buildAnyType() noexcept {
    xmlSchemaTypePtr anyType = addType(XML_SCHEMAS_ANYTYPE, "anyType", nullptr);
    if (anyType == nullptr) return false;
    // anyType is its own base, so a walk up the baseType chain must stop when a type equals its
    // base rather than wait for NULL.
    anyType->baseType = anyType;
    anyType->contentType = XML_SCHEMA_CONTENT_MIXED;

    anyOuterParticle = newZeroed<xmlSchemaParticle>();
    if (anyOuterParticle == nullptr) {
        initFailure("allocating particle component");
        return false;
    }
    anyOuterParticle->kind = XML_SCHEMA_TYPE_PARTICLE;
    anyOuterParticle->minOccurs = 1;
    anyOuterParticle->maxOccurs = 1;
    anyType->content = anyOuterParticle;

    anySequence = newZeroed<xmlSchemaModelGroup>();
    if (anySequence == nullptr) {
        initFailure("allocating model group component");
        return false;
    }
    anySequence->kind = XML_SCHEMA_TYPE_SEQUENCE;
    anyOuterParticle->term = anySequence;

    anyInnerParticle = newZeroed<xmlSchemaParticle>();
    if (anyInnerParticle == nullptr) {
        initFailure("allocating particle component");
        return false;
    }
    anyInnerParticle->kind = XML_SCHEMA_TYPE_PARTICLE;
    anyInnerParticle->minOccurs = 0;
    anyInnerParticle->maxOccurs = XML_SCHEMAS_MAX_OCCURS_UNBOUNDED;
    anySequence->firstParticle = anyInnerParticle;

    anyElementWildcard = laxAnyWildcard(XML_SCHEMA_TYPE_ANY);
    if (anyElementWildcard == nullptr) {
        initFailure("allocating wildcard component");
        return false;
    }
    anyInnerParticle->term = anyElementWildcard;

    // The attribute wildcard's kind word stays 0.
    anyAttributeWildcard = laxAnyWildcard(static_cast<xmlSchemaComponentKind>(0));
    if (anyAttributeWildcard == nullptr) {
        initFailure("could not create an attribute wildcard on anyType");
        return false;
    }
    anyType->attributeWildcard = anyAttributeWildcard;
    return true;
}

// One row of the build table. An item type must come before its list type just as a base does,
// because both are read from slots while the rows are processed: ENTITY (26) precedes ENTITIES
// (27). Following base from unsignedByte gives 42, 40, 36, 38, 33, 30, 3, 46, 45.
struct Entry {
    int number;
    const char *name;
    int base;
    int item;  // item type of a list type
};

// Creation order: every base exists before the types derived from it.
constexpr Entry kEntries[] = {
    {46, "anySimpleType", 45, 0}, {1, "string", 46, 0},
    {3, "decimal", 46, 0},        {10, "date", 46, 0},
    {11, "dateTime", 46, 0},      {4, "time", 46, 0},
    {8, "gYear", 46, 0},          {9, "gYearMonth", 46, 0},
    {6, "gMonth", 46, 0},         {7, "gMonthDay", 46, 0},
    {5, "gDay", 46, 0},           {12, "duration", 46, 0},
    {13, "float", 46, 0},         {14, "double", 46, 0},
    {15, "boolean", 46, 0},       {29, "anyURI", 46, 0},
    {43, "hexBinary", 46, 0},     {44, "base64Binary", 46, 0},
    {28, "NOTATION", 46, 0},      {21, "QName", 46, 0},
    {30, "integer", 3, 0},        {31, "nonPositiveInteger", 30, 0},
    {32, "negativeInteger", 31, 0}, {37, "long", 30, 0},
    {35, "int", 37, 0},           {39, "short", 35, 0},
    {41, "byte", 39, 0},          {33, "nonNegativeInteger", 30, 0},
    {38, "unsignedLong", 33, 0},  {36, "unsignedInt", 38, 0},
    {40, "unsignedShort", 36, 0}, {42, "unsignedByte", 40, 0},
    {34, "positiveInteger", 33, 0}, {2, "normalizedString", 1, 0},
    {16, "token", 2, 0},          {17, "language", 16, 0},
    {20, "Name", 16, 0},          {18, "NMTOKEN", 16, 0},
    {22, "NCName", 20, 0},        {23, "ID", 22, 0},
    {24, "IDREF", 22, 0},         {26, "ENTITY", 22, 0},
    {27, "ENTITIES", 46, 26},     {25, "IDREFS", 46, 24},
    {19, "NMTOKENS", 46, 18},
};

}  // namespace

// Reports the state without triggering a build, unlike the lookup functions.
bool ostrel2::schemas::typesInitialised() noexcept { return initialised; }

extern "C" {

// Builds the whole table or nothing. Returns 0 when the table is ready, including when it already
// was, and -1 on failure. The flag is set only at the end, so a failed attempt can be repeated by
// the next call.
int xmlSchemaInitTypes(void) {
    if (initialised) return 0;
    ostrel2::ensureInitialised();
    typeTable = xmlHashCreate(40);
    if (typeTable == nullptr) {
        initFailure(nullptr);
        return -1;
    }
    if (!buildAnyType()) {
        teardown();
        return -1;
    }
    for (const Entry &e : kEntries) {
        // The base slot is already filled: buildAnyType set 45, and the row order takes care of
        // the others.
        xmlSchemaTypePtr type = addType(e.number, e.name, slots[e.base]);
        if (type == nullptr) {
            teardown();
            return -1;
        }
        // For a list type, content borrows the item type. xmlSchemaFreeType leaves content alone,
        // so the item type is freed once, through its own table entry.
        if (e.item != 0) type->content = slots[e.item];
    }
    initialised = true;
    return 0;
}

// Type pointers handed out earlier become invalid here. The next lookup builds a new table with
// new records.
void xmlSchemaCleanupTypes(void) {
    if (!initialised) return;
    teardown();
    initialised = false;
}

// Builds the table on first use. The returned type stays owned by the table and must not be freed
// by the caller. NULL covers a failed build, a NULL name and an unknown name alike.
xmlSchemaTypePtr xmlSchemaGetPredefinedType(const xmlChar *name, const xmlChar *ns) {
    if (xmlSchemaInitTypes() < 0) return nullptr;
    if (name == nullptr) return nullptr;
    return static_cast<xmlSchemaTypePtr>(xmlHashLookup2(typeTable, name, ns));
}

xmlSchemaTypePtr xmlSchemaGetBuiltInType(xmlSchemaValueKind type) {
    if (xmlSchemaInitTypes() < 0) return nullptr;
    int n = static_cast<int>(type);
    // Rejects 0, whose slot is empty, and numbers that would index past the array.
    if (n < 1 || n > kTypeCount) return nullptr;
    return slots[n];
}

// Returns 1 if the facet applies, 0 if not, and -1 if type is NULL or not a built-in. Only
// primitive types are listed in the switch, so a derived built-in such as integer (30) gives 0 for
// any facet. The range tests depend on the numeric order of the facet constants.
int xmlSchemaIsBuiltInTypeFacet(xmlSchemaTypePtr type, int facetType) {
    if (type == nullptr || type->kind != XML_SCHEMA_TYPE_BASIC) return -1;
    int n = type->builtInNumber;
    if (n > 44) return 0;
    switch (n) {
    case 1: case 21: case 28: case 29: case 43: case 44:
        return facetType >= XML_SCHEMA_FACET_PATTERN && facetType <= XML_SCHEMA_FACET_MINLENGTH;
    case 3:
        return facetType >= XML_SCHEMA_FACET_MININCLUSIVE &&
               facetType <= XML_SCHEMA_FACET_WHITESPACE;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
    case 14:
        // Two ranges, so that the constants between MAXEXCLUSIVE and PATTERN are refused for
        // ordered types other than decimal.
        return (facetType >= XML_SCHEMA_FACET_MININCLUSIVE &&
                facetType <= XML_SCHEMA_FACET_MAXEXCLUSIVE) ||
               (facetType >= XML_SCHEMA_FACET_PATTERN &&
                facetType <= XML_SCHEMA_FACET_WHITESPACE);
    case 15:
        return facetType == XML_SCHEMA_FACET_PATTERN || facetType == XML_SCHEMA_FACET_WHITESPACE;
    default:
        return 0;
    }
}

// Goes through xmlSchemaGetBuiltInType rather than the type's content pointer. Built-ins that are
// not lists give NULL, as do user-defined types.
xmlSchemaTypePtr xmlSchemaGetBuiltInListSimpleTypeItemType(xmlSchemaTypePtr type) {
    if (type == nullptr || type->kind != XML_SCHEMA_TYPE_BASIC) return nullptr;
    switch (type->builtInNumber) {
    case XML_SCHEMAS_IDREFS: return xmlSchemaGetBuiltInType(XML_SCHEMAS_IDREF);
    case XML_SCHEMAS_ENTITIES: return xmlSchemaGetBuiltInType(XML_SCHEMAS_ENTITY);
    case XML_SCHEMAS_NMTOKENS: return xmlSchemaGetBuiltInType(XML_SCHEMAS_NMTOKEN);
    default: return nullptr;
    }
}

xmlSchemaFacetPtr xmlSchemaNewFacet(void) { return newZeroed<xmlSchemaFacet>(); }

static void freeAnnotations(xmlSchemaAnnotPtr annot) {
    while (annot != nullptr) {
        xmlSchemaAnnotPtr next = annot->next;
        xmlFree(annot);
        annot = next;
    }
}

// Frees this one facet and does not follow next; xmlSchemaFreeType walks the chain itself.
void xmlSchemaFreeFacet(xmlSchemaFacetPtr facet) {
    if (facet == nullptr) return;
    if (facet->computedValue != nullptr) xmlSchemaFreeValue(facet->computedValue);
    if (facet->regexp != nullptr) xmlRegFreeRegexp(facet->regexp);
    freeAnnotations(facet->annotations);
    xmlFree(facet);
}

void xmlSchemaFreeWildcard(xmlSchemaWildcardPtr wildcard) {
    if (wildcard == nullptr) return;
    freeAnnotations(wildcard->annotations);
    xmlSchemaWildcardNsPtr ns = wildcard->namespaces;
    while (ns != nullptr) {
        xmlSchemaWildcardNsPtr next = ns->next;
        xmlFree(ns);
        ns = next;
    }
    if (wildcard->excludedNamespace != nullptr) xmlFree(wildcard->excludedNamespace);
    xmlFree(wildcard);
}

// Frees what the type owns: annotations, facets, the attribute use list, link records and the
// content automaton. For memberTypes and effectiveFacets only the link records go, since the types
// and facets they refer to belong elsewhere. The base type, content and attribute wildcard are
// left untouched.
void xmlSchemaFreeType(xmlSchemaTypePtr type) {
    if (type == nullptr) return;
    freeAnnotations(type->annotations);
    xmlSchemaFacetPtr facet = type->facets;
    while (facet != nullptr) {
        xmlSchemaFacetPtr next = facet->next;
        xmlSchemaFreeFacet(facet);
        facet = next;
    }
    itemListFree(type->attributeUses);
    xmlSchemaTypeLinkPtr link = type->memberTypes;
    while (link != nullptr) {
        xmlSchemaTypeLinkPtr next = link->next;
        xmlFree(link);
        link = next;
    }
    xmlSchemaFacetLinkPtr flink = type->effectiveFacets;
    while (flink != nullptr) {
        xmlSchemaFacetLinkPtr next = flink->next;
        xmlFree(flink);
        flink = next;
    }
    if (type->contentAutomaton != nullptr) xmlRegFreeRegexp(type->contentAutomaton);
    xmlFree(type);
}

// The string is not copied. The value takes it over and xmlSchemaFreeValue later passes it to
// xmlFree, so it must come from the library's allocator. When NULL is returned, for another kind
// or lack of memory, the caller still owns the string.
xmlSchemaValPtr xmlSchemaNewStringValue(xmlSchemaValueKind type, const xmlChar *value) {
    if (type != XML_SCHEMAS_STRING) return nullptr;
    auto *val = newZeroed<xmlSchemaVal>();
    if (val == nullptr) return nullptr;
    val->kind = type;
    val->value.str = const_cast<xmlChar *>(value);
    return val;
}

// Takes over both strings without copying, but only on success. The name comes first here, whereas
// xmlSchemaNewQNameValue takes the namespace first.
xmlSchemaValPtr xmlSchemaNewNOTATIONValue(const xmlChar *name, const xmlChar *ns) {
    auto *val = newZeroed<xmlSchemaVal>();
    if (val == nullptr) return nullptr;
    val->kind = XML_SCHEMAS_NOTATION;
    val->value.qname.name = const_cast<xmlChar *>(name);
    val->value.qname.uri = const_cast<xmlChar *>(ns);
    return val;
}

xmlSchemaValPtr xmlSchemaNewQNameValue(const xmlChar *namespaceName, const xmlChar *localName) {
    auto *val = newZeroed<xmlSchemaVal>();
    if (val == nullptr) return nullptr;
    val->kind = XML_SCHEMAS_QNAME;
    val->value.qname.name = const_cast<xmlChar *>(localName);
    val->value.qname.uri = const_cast<xmlChar *>(namespaceName);
    return val;
}

}  // extern "C"

namespace {

// Tells which kinds keep an owned string in value.str. Freeing and copying both rely on it, so a
// kind missing here would leak its string or share it between copies.
bool holdsString(int kind) noexcept {
    return kind == 1 || kind == 2 || (kind >= 16 && kind <= 20) || (kind >= 22 && kind <= 27) ||
           kind == 29 || kind == 46;
}

}  // namespace

extern "C" {

// Frees the whole chain, not just the first value. The kind decides which member of value is valid
// to read; numbers, dates and booleans own nothing beyond the record.
void xmlSchemaFreeValue(xmlSchemaValPtr val) {
    while (val != nullptr) {
        xmlSchemaValPtr next = val->next;
        int kind = val->kind;
        if (holdsString(kind)) {
            if (val->value.str != nullptr) xmlFree(val->value.str);
        } else if (kind == XML_SCHEMAS_HEXBINARY || kind == XML_SCHEMAS_BASE64BINARY) {
            if (val->value.hex.str != nullptr) xmlFree(val->value.hex.str);
        } else if (kind == XML_SCHEMAS_QNAME || kind == XML_SCHEMAS_NOTATION) {
            if (val->value.qname.uri != nullptr) xmlFree(val->value.qname.uri);
            if (val->value.qname.name != nullptr) xmlFree(val->value.qname.name);
        }
        xmlFree(val);
        val = next;
    }
}

// Deep-copies the whole chain in order. It is all or nothing: a list kind, anyType or a failed
// allocation anywhere frees the copies made so far and returns NULL. A NULL input also gives NULL.
xmlSchemaValPtr xmlSchemaCopyValue(xmlSchemaValPtr val) {
    xmlSchemaValPtr head = nullptr, last = nullptr;
    for (xmlSchemaValPtr cur = val; cur != nullptr; cur = cur->next) {
        int kind = cur->kind;
        if (isListKind(kind) || kind == XML_SCHEMAS_ANYTYPE) {
            xmlSchemaFreeValue(head);
            return nullptr;
        }
        auto *copy = newZeroed<xmlSchemaVal>();
        if (copy == nullptr) {
            xmlSchemaFreeValue(head);
            return nullptr;
        }
        *copy = *cur;
        // The structure assignment also copied the source's next pointer. Left in place, freeing
        // the copy after a failure would run on into the source chain.
        copy->next = nullptr;
        bool failed = false;
        if (holdsString(kind) || kind == XML_SCHEMAS_HEXBINARY ||
            kind == XML_SCHEMAS_BASE64BINARY) {
            // hex and base64 keep their string in the same first word
            if (cur->value.str != nullptr) {
                // Replaces the pointer shared with the source. If the duplication fails it becomes
                // NULL, so the clean-up does not free the source's string.
                copy->value.str = xmlStrdup(cur->value.str);
                failed = copy->value.str == nullptr;
            }
        } else if (kind == XML_SCHEMAS_QNAME || kind == XML_SCHEMAS_NOTATION) {
            // Both shared pointers are cleared before duplicating, because a failure on the name
            // would otherwise leave the source's uri in the copy to be freed.
            copy->value.qname.name = nullptr;
            copy->value.qname.uri = nullptr;
            if (cur->value.qname.name != nullptr) {
                copy->value.qname.name = xmlStrdup(cur->value.qname.name);
                failed = copy->value.qname.name == nullptr;
            }
            if (!failed && cur->value.qname.uri != nullptr) {
                copy->value.qname.uri = xmlStrdup(cur->value.qname.uri);
                failed = copy->value.qname.uri == nullptr;
            }
        }
        // The copy is linked in before the failure test, so that freeing from head releases the
        // incomplete copy as well.
        if (head == nullptr) head = copy;
        else last->next = copy;
        last = copy;
        if (failed) {
            xmlSchemaFreeValue(head);
            return nullptr;
        }
    }
    return head;
}

// Links cur, with anything chained behind it, after prev. The old prev->next is overwritten, so
// prev should be the last value of its chain. Freeing the head afterwards frees cur too.
int xmlSchemaValueAppend(xmlSchemaValPtr prev, xmlSchemaValPtr cur) {
    if (prev == nullptr || cur == nullptr) return -1;
    prev->next = cur;
    return 0;
}

xmlSchemaValPtr xmlSchemaValueGetNext(xmlSchemaValPtr cur) {
    return cur == nullptr ? nullptr : cur->next;
}

// Returns the value's own string, which lives only as long as the value. List kinds 19, 25 and 27
// give NULL here although holdsString accepts them.
const xmlChar *xmlSchemaValueGetAsString(xmlSchemaValPtr val) {
    if (val == nullptr) return nullptr;
    switch (val->kind) {
    case 1: case 2: case 16: case 17: case 18: case 20: case 22: case 23: case 24: case 26:
    case 29: case 46:
        return val->value.str;
    default:
        return nullptr;
    }
}

// 0 stands for false as well as for NULL or a value of another kind; check xmlSchemaGetValType
// first where the difference matters.
int xmlSchemaValueGetAsBoolean(xmlSchemaValPtr val) {
    if (val == nullptr || val->kind != XML_SCHEMAS_BOOLEAN) return 0;
    return val->value.b;
}

xmlSchemaValueKind xmlSchemaGetValType(xmlSchemaValPtr val) {
    return val == nullptr ? XML_SCHEMAS_UNKNOWN : val->kind;
}

}  // extern "C"
