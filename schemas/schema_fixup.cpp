// The fixup driver that turns parsed components into a usable schema: the
// global lookups, the names and designations its reports use, the matching
// of redefinitions, and the resolution of every QName reference. The
// circularity walks, the attribute checks and the simple type fixup it
// calls live in their own files.
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Takes the components a schema parse has queued and links them into a connected schema. Every
// dispatch relies on each component struct starting with its int kind, so a void pointer can be
// asked for its kind before it is cast. fixupComponents is the entry point; it calls runPhases,
// which matches redefinitions, registers globals, replaces QName references with the components
// they name, and then runs circle checks and type, attribute and element checks in a fixed order.
// The phases share the parser context: its construction part holds the pending list and the
// redefinition chain, while errorCount and lastError decide whether the next phase may start. A
// return of -1 means the run broke down, whereas schema errors are reported and counted so that
// one phase can report several of them.
int kindOf(const void *item) noexcept { return *static_cast<const int *>(item); }

// The component of that name in the schema's hash for the kind, or in the
// schema of the imported namespace.
void *lookupIn(xmlSchemaPtr schema, xmlHashTablePtr xmlSchema::*table, const xmlChar *name,
               const xmlChar *ns) noexcept {
    // An absent name finds nothing, so callers may pass on an optional name without testing it
    // first.
    if (schema == nullptr || name == nullptr) return nullptr;
    // The schema's own table is asked first, and a miss falls through to the imports even when the
    // namespace matched. The member pointer picks the same table here and in the imported schema
    // below, so one routine serves types, elements, attributes and the rest.
    if (xmlStrEqual(ns, schema->targetNamespace) && schema->*table != nullptr) {
        void *found = xmlHashLookup(schema->*table, name);
        if (found != nullptr) return found;
    }
    if (schema->importTable != nullptr && xmlHashSize(schema->importTable) > 1) {
        // A hash key cannot stand for an absent namespace by being null, so the key "##" is used
        // for it. With ns null the bucket looked up is the one filed under "##"; with ns "urn:a"
        // it is the one filed under "urn:a".
        auto *bucket = static_cast<xmlSchemaBucket *>(
            xmlHashLookup(schema->importTable, ns != nullptr ? ns : asXml("##")));
        if (bucket != nullptr && bucket->schema != nullptr && bucket->schema->*table != nullptr)
            return xmlHashLookup(bucket->schema->*table, name);
    }
    return nullptr;
}

}  // namespace

// Names in the XSD namespace try the predefined types first, so xs:string yields the built-in even
// if a table holds a type of that name. A name that is no built-in still goes through the ordinary
// tables. Null means not found; nothing is reported here, that is left to the caller.
xmlSchemaTypePtr lookupType(xmlSchemaPtr schema, const xmlChar *name,
                            const xmlChar *ns) noexcept {
    if (name == nullptr) return nullptr;
    if (xmlStrEqual(ns, kXsdNamespace)) {
        xmlSchemaTypePtr builtIn = xmlSchemaGetPredefinedType(name, ns);
        if (builtIn != nullptr) return builtIn;
    }
    return static_cast<xmlSchemaTypePtr>(lookupIn(schema, &xmlSchema::typeTable, name, ns));
}

xmlSchemaElementPtr lookupElementDecl(xmlSchemaPtr schema, const xmlChar *name,
                                      const xmlChar *ns) noexcept {
    return static_cast<xmlSchemaElementPtr>(lookupIn(schema, &xmlSchema::elementTable, name, ns));
}

xmlSchemaAttributePtr lookupAttributeDecl(xmlSchemaPtr schema, const xmlChar *name,
                                          const xmlChar *ns) noexcept {
    return static_cast<xmlSchemaAttributePtr>(
        lookupIn(schema, &xmlSchema::attributeTable, name, ns));
}

xmlSchemaNotationPtr lookupNotation(xmlSchemaPtr schema, const xmlChar *name,
                                    const xmlChar *ns) noexcept {
    return static_cast<xmlSchemaNotationPtr>(
        lookupIn(schema, &xmlSchema::notationTable, name, ns));
}

xmlSchemaAttributeGroupPtr lookupAttributeGroup(xmlSchemaPtr schema, const xmlChar *name,
                                                const xmlChar *ns) noexcept {
    return static_cast<xmlSchemaAttributeGroupPtr>(
        lookupIn(schema, &xmlSchema::attributeGroupTable, name, ns));
}

// Unique, key and keyref constraints share this one table, so a caller that needs a particular
// kind must test the result, as resolveKeyref does.
xmlSchemaIDCPtr lookupIDC(xmlSchemaPtr schema, const xmlChar *name, const xmlChar *ns) noexcept {
    return static_cast<xmlSchemaIDCPtr>(lookupIn(schema, &xmlSchema::constraintTable, name, ns));
}

// The item must not be null, because its kind is read at once. Types, elements and attributes can
// be local and carry a flag for it; whatever else is passed counts as global.
int componentIsGlobal(void *item) noexcept {
    switch (kindOf(item)) {
    case XML_SCHEMA_TYPE_SIMPLE:
    case XML_SCHEMA_TYPE_COMPLEX:
        return (static_cast<xmlSchemaTypePtr>(item)->flags & XML_SCHEMAS_TYPE_GLOBAL) ? 1 : 0;
    case XML_SCHEMA_TYPE_ELEMENT:
        return (static_cast<xmlSchemaElementPtr>(item)->flags & XML_SCHEMAS_ELEM_GLOBAL) ? 1 : 0;
    case XML_SCHEMA_TYPE_ATTRIBUTE:
        return (static_cast<xmlSchemaAttributePtr>(item)->flags & XML_SCHEMAS_ATTR_GLOBAL) ? 1
                                                                                          : 0;
    default:
        return 1;
    }
}

// Matches the built-in xs:anyType alone. A user type derived from it has kind SIMPLE or COMPLEX
// and gives false, as does null.
bool isAnyType(xmlSchemaTypePtr type) noexcept {
    return type != nullptr && type->kind == XML_SCHEMA_TYPE_BASIC &&
           type->builtInNumber == XML_SCHEMAS_ANYTYPE;
}

// Built-ins share the kind BASIC whether simple or not, so xs:anyType has to be excluded by
// number. xs:string and xs:anySimpleType give true, xs:anyType and any user complex type give
// false, and null gives false, which lets callers test a lookup result directly.
bool isSimpleType(xmlSchemaTypePtr type) noexcept {
    if (type == nullptr) return false;
    if (type->kind == XML_SCHEMA_TYPE_SIMPLE) return true;
    return type->kind == XML_SCHEMA_TYPE_BASIC && type->builtInNumber != XML_SCHEMAS_ANYTYPE;
}

// Picks name and namespace by kind and leaves the formatting to qnameForReport. The caller passes
// a pointer initialised to null, uses the returned string, and frees *out afterwards if it was
// filled; the returned string must not be used after that. A null item or a kind without a name
// goes on with both parts null.
const xmlChar *componentQName(xmlChar **out, void *item) noexcept {
    const xmlChar *name = nullptr;
    const xmlChar *ns = nullptr;
    if (item != nullptr) {
        switch (kindOf(item)) {
        case XML_SCHEMA_TYPE_BASIC:
            name = static_cast<xmlSchemaTypePtr>(item)->name;
            // The namespace of a built-in is supplied as a constant instead of being read from the
            // type.
            ns = kXsdNamespace;
            break;
        case XML_SCHEMA_TYPE_SIMPLE:
        case XML_SCHEMA_TYPE_COMPLEX:
            name = static_cast<xmlSchemaTypePtr>(item)->name;
            ns = static_cast<xmlSchemaTypePtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_ELEMENT:
            name = static_cast<xmlSchemaElementPtr>(item)->name;
            ns = static_cast<xmlSchemaElementPtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_ATTRIBUTE:
            name = static_cast<xmlSchemaAttributePtr>(item)->name;
            ns = static_cast<xmlSchemaAttributePtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_ATTRIBUTEGROUP:
            name = static_cast<xmlSchemaAttributeGroupPtr>(item)->name;
            ns = static_cast<xmlSchemaAttributeGroupPtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_GROUP:
            name = static_cast<xmlSchemaModelGroupDefPtr>(item)->name;
            ns = static_cast<xmlSchemaModelGroupDefPtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_NOTATION:
            name = static_cast<xmlSchemaNotationPtr>(item)->name;
            ns = static_cast<xmlSchemaNotationPtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_IDC_UNIQUE:
        case XML_SCHEMA_TYPE_IDC_KEY:
        case XML_SCHEMA_TYPE_IDC_KEYREF:
            name = static_cast<xmlSchemaIDCPtr>(item)->name;
            ns = static_cast<xmlSchemaIDCPtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_TYPE_ATTRIBUTE_USE: {
            xmlSchemaAttributePtr decl = static_cast<xmlSchemaAttributeUsePtr>(item)->declaration;
            // Until resolveAttributeUse has run, the declaration field may really point to a QName
            // reference, which has a different layout. The kind test keeps this from reading a
            // name out of the wrong struct; such a use is reported without a name.
            if (decl != nullptr && decl->kind == XML_SCHEMA_TYPE_ATTRIBUTE) {
                name = decl->name;
                ns = decl->targetNamespace;
            }
            break;
        }
        case XML_SCHEMA_EXTRA_QNAMEREF:
            name = static_cast<xmlSchemaQNameRefPtr>(item)->name;
            ns = static_cast<xmlSchemaQNameRefPtr>(item)->targetNamespace;
            break;
        case XML_SCHEMA_EXTRA_ATTR_USE_PROHIB:
            name = static_cast<xmlSchemaAttributeUseProhibPtr>(item)->name;
            ns = static_cast<xmlSchemaAttributeUseProhibPtr>(item)->targetNamespace;
            break;
        default:
            break;
        }
    }
    return qnameForReport(out, ns, name);
}

// Builds the kind text followed by the quoted name, in a string stored in *out and owned by the
// caller. Whatever *out held before is freed, so it must start as null or as a heap string; that
// lets one variable serve several calls in a row.
const xmlChar *componentDesignation(xmlChar **out, void *item) noexcept {
    xmlChar *qname = nullptr;
    const char *kindText = "Not a schema component";
    if (item != nullptr) {
        // The cast is made before the kind is known, but the pointer is used as a type only in the
        // BASIC branch. There xs:anyType is called a complex type definition and every other
        // built-in a simple one, a split the kind alone could not give.
        auto *type = static_cast<xmlSchemaTypePtr>(item);
        if (kindOf(item) == XML_SCHEMA_TYPE_BASIC)
            kindText = isAnyType(type) ? "complex type definition" : "simple type definition";
        else
            kindText = componentKindName(kindOf(item));
    }
    xmlChar *text = xmlStrdup(asXml(kindText));
    text = xmlStrcat(text, asXml(" '"));
    text = xmlStrcat(text, componentQName(&qname, item));
    text = xmlStrcat(text, asXml("'"));
    // The name may live in this buffer, so it can be freed only after it has been copied into the
    // text.
    if (qname != nullptr) xmlFree(qname);
    if (*out != nullptr) xmlFree(*out);
    *out = text;
    return text;
}

// Gives the XML node a report should point at. Kinds not listed, built-in types and attribute
// prohibitions among them, give null, so a caller that needs a node must have a fallback, as
// resolveRedefReferences has.
xmlNodePtr componentNode(void *item) noexcept {
    if (item == nullptr) return nullptr;
    switch (kindOf(item)) {
    case XML_SCHEMA_TYPE_ANY:
    case XML_SCHEMA_TYPE_ANY_ATTRIBUTE:
        return static_cast<xmlSchemaWildcardPtr>(item)->node;
    case XML_SCHEMA_TYPE_SIMPLE:
    case XML_SCHEMA_TYPE_COMPLEX:
        return static_cast<xmlSchemaTypePtr>(item)->node;
    case XML_SCHEMA_TYPE_ELEMENT:
        return static_cast<xmlSchemaElementPtr>(item)->node;
    case XML_SCHEMA_TYPE_ATTRIBUTE:
        return static_cast<xmlSchemaAttributePtr>(item)->node;
    case XML_SCHEMA_TYPE_ATTRIBUTEGROUP:
        return static_cast<xmlSchemaAttributeGroupPtr>(item)->node;
    case XML_SCHEMA_TYPE_SEQUENCE:
    case XML_SCHEMA_TYPE_CHOICE:
    case XML_SCHEMA_TYPE_ALL:
        return static_cast<xmlSchemaModelGroupPtr>(item)->node;
    case XML_SCHEMA_TYPE_GROUP:
        return static_cast<xmlSchemaModelGroupDefPtr>(item)->node;
    case XML_SCHEMA_TYPE_PARTICLE:
        return static_cast<xmlSchemaParticlePtr>(item)->node;
    case XML_SCHEMA_TYPE_IDC_UNIQUE:
    case XML_SCHEMA_TYPE_IDC_KEY:
    case XML_SCHEMA_TYPE_IDC_KEYREF:
        return static_cast<xmlSchemaIDCPtr>(item)->node;
    case XML_SCHEMA_TYPE_ATTRIBUTE_USE:
        return static_cast<xmlSchemaAttributeUsePtr>(item)->node;
    case XML_SCHEMA_EXTRA_QNAMEREF:
        return qnameRefNode(static_cast<xmlSchemaQNameRefPtr>(item));
    default:
        return nullptr;
    }
}

// Words the error for a QName that names nothing. For attrName "base" and a name t the text reads:
// attribute 'base': The QName value 't' does not resolve to a(n), followed by the kind. The kind
// text comes from refKind unless refKindText overrides it, which resolveElementDecl uses because a
// type attribute may name a simple or a complex type. The item may be null when the node alone
// locates the fault in the schema.
void unresolvedRefError(xmlSchemaParserCtxtPtr ctxt, void *item, xmlNodePtr node,
                        const char *attrName, const xmlChar *refName, const xmlChar *refNs,
                        int refKind, const char *refKindText) noexcept {
    xmlChar *des = nullptr;
    xmlChar *qname = nullptr;
    describeItem(&des, item, node);
    reportError(ctxt, XML_ERR_ERROR, XML_SCHEMAP_SRC_RESOLVE, node, 0,
                "%s, attribute '%s': The QName value '%s' does not resolve to a(n) %s.\n", des,
                asXml(attrName), qnameForReport(&qname, refNs, refName),
                asXml(refKindText != nullptr ? refKindText : componentKindName(refKind)));
    // Both strings are arguments of the report above, so they are released only once it has been
    // made.
    if (des != nullptr) xmlFree(des);
    if (qname != nullptr) xmlFree(qname);
}

namespace {

// Tells an internal failure from an ordinary schema error, which only adds to errorCount. It reads
// just the latest code, so the loops ask after each item instead of once at the end.
bool stopRun(xmlSchemaParserCtxtPtr ctxt) noexcept {
    return ctxt->lastError == XML_SCHEMAP_INTERNAL;
}

// ---- Redefinitions ---------------------------------------------------------------

bool sameComponent(void *item, int kind, const xmlChar *name, const xmlChar *ns) noexcept {
    // Name and namespace sit at different places in each struct, so the kind must agree before the
    // cast. The match is exact: a simple type t is not found when a complex type t is to be
    // redefined. Kinds that cannot be redefined match nothing.
    int k = kindOf(item);
    if (kind == XML_SCHEMA_TYPE_SIMPLE || kind == XML_SCHEMA_TYPE_COMPLEX) {
        if (k != kind) return false;
        auto *t = static_cast<xmlSchemaTypePtr>(item);
        return xmlStrEqual(t->name, name) && xmlStrEqual(t->targetNamespace, ns);
    }
    if (kind == XML_SCHEMA_TYPE_ATTRIBUTEGROUP) {
        if (k != kind) return false;
        auto *g = static_cast<xmlSchemaAttributeGroupPtr>(item);
        return xmlStrEqual(g->name, name) && xmlStrEqual(g->targetNamespace, ns);
    }
    if (kind == XML_SCHEMA_TYPE_GROUP) {
        if (k != kind) return false;
        auto *g = static_cast<xmlSchemaModelGroupDefPtr>(item);
        return xmlStrEqual(g->name, name) && xmlStrEqual(g->targetNamespace, ns);
    }
    return false;
}

void *findInBucket(xmlSchemaBucket *bucket, int kind, const xmlChar *name,
                   const xmlChar *ns) noexcept {
    // Reads the bucket's own list of globals and not the schema's hash tables. That is what allows
    // redefinitions to be matched before addComponents has run. The first match in list order
    // wins, and a missing list counts as empty.
    xmlSchemaItemListPtr list = bucket->globalComponents;
    for (int i = 0; list != nullptr && i < list->nbItems; i++)
        if (sameComponent(list->items[i], kind, name, ns)) return list->items[i];
    return nullptr;
}

// The redefined component: in the bucket, else in the buckets it reaches,
// depth first in relation order (an explicit stack of relation cursors;
// the bucket tag keeps cycles of includes finite).
void *findRedefined(xmlSchemaParserCtxtPtr ctxt, xmlSchemaBucket *bucket, int kind,
                    const xmlChar *name, const xmlChar *ns, bool *failed) noexcept {
    // The usual case, a component defined directly in the redefined document, ends here without
    // allocating anything.
    void *found = findInBucket(bucket, kind, name, ns);
    if (found != nullptr) return found;
    xmlSchemaItemListPtr stack = itemListCreate();
    xmlSchemaItemListPtr tagged = itemListCreate();
    if (stack == nullptr || tagged == nullptr) {
        itemListFree(stack);
        itemListFree(tagged);
        parserErrMemory(ctxt, "allocating an item list structure");
        *failed = true;
        return nullptr;
    }
    // The start bucket has just been searched, so it is tagged before the walk. If A includes B
    // and B includes A, the walk goes from A to B, meets A again through B's relations, sees the
    // tag and skips it, then runs out of cursors and ends.
    bucket->flags |= 0x1;
    if (itemListAdd(tagged, bucket) != 0 || itemListAdd(stack, bucket->outgoing) != 0)
        *failed = true;
    while (!*failed && found == nullptr && stack->nbItems > 0) {
        auto *rel = static_cast<xmlSchemaSchemaRelation *>(stack->items[stack->nbItems - 1]);
        // A null cursor is a relation list that is used up, or a bucket that had no relations at
        // all. Popping it resumes the list of the bucket that led here.
        if (rel == nullptr) {
            stack->nbItems--;
            continue;
        }
        // The cursor moves to the sibling before the target's own relations are pushed on top of
        // it. The target's subtree is thus finished first, and the sibling is still there when the
        // stack shrinks back.
        stack->items[stack->nbItems - 1] = rel->next;
        xmlSchemaBucket *target = rel->target;
        if (target == nullptr || (target->flags & 0x1)) continue;
        found = findInBucket(target, kind, name, ns);
        if (found != nullptr) break;
        target->flags |= 0x1;
        if (itemListAdd(tagged, target) != 0 || itemListAdd(stack, target->outgoing) != 0)
            *failed = true;
    }
    // The tags are cleared on success and on a miss alike. One left behind would hide its bucket
    // from the search for the next redefinition.
    for (int i = 0; i < tagged->nbItems; i++)
        static_cast<xmlSchemaBucket *>(tagged->items[i])->flags &= ~0x1;
    itemListFree(stack);
    itemListFree(tagged);
    return found;
}

// A component takes one redefinition; the caller leaves the second one unlinked after this report.
void alreadyRedefined(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, void *found) noexcept {
    xmlChar *des = nullptr;
    parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                      "The referenced %s was already redefined. Multiple redefinition of the "
                      "same component is not supported",
                      componentDesignation(&des, found), nullptr, nullptr);
    if (des != nullptr) xmlFree(des);
}

// Ties each redefinition to the component it replaces. A component that is missing or already
// taken is reported and the loop goes on, so one run can report several; -1 comes back only when
// the search itself failed. The links made here are pointers that the later name lookups leave
// alone.
int resolveRedefReferences(xmlSchemaParserCtxtPtr ctxt) noexcept {
    for (xmlSchemaRedef *redef = ctxt->construction->firstRedefinition; redef != nullptr;
         redef = redef->next) {
        if (redef->redefining == nullptr || redef->redefinedBucket == nullptr) continue;
        int kind = kindOf(redef->redefining);
        // A report points at the inner reference where there is one, since that is where the old
        // component is named, and otherwise at the redefining component.
        xmlNodePtr node = redef->innerReference != nullptr ? componentNode(redef->innerReference)
                                                           : componentNode(redef->redefining);
        if (node == nullptr) node = componentNode(redef->redefining);
        bool failed = false;
        void *found =
            findRedefined(ctxt, redef->redefinedBucket, kind, redef->name, redef->refNamespace,
                          &failed);
        if (failed) return -1;
        if (found == nullptr) {
            xmlChar *qname = nullptr;
            parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                              "The %s '%s' to be redefined could not be found in the redefined "
                              "schema",
                              asXml(componentKindName(kind)),
                              qnameForReport(&qname, redef->refNamespace, redef->name), nullptr);
            if (qname != nullptr) xmlFree(qname);
            continue;
        }
        switch (kind) {
        case XML_SCHEMA_TYPE_SIMPLE:
        case XML_SCHEMA_TYPE_COMPLEX: {
            auto *t = static_cast<xmlSchemaTypePtr>(found);
            if (t->flags & XML_SCHEMAS_TYPE_REDEFINED) {
                alreadyRedefined(ctxt, node, found);
                break;
            }
            t->flags |= XML_SCHEMAS_TYPE_REDEFINED;
            // A redefining type names itself as its base, so looking that name up later could lead
            // back to the new type. Setting the pointer now makes resolveTypeReferences skip the
            // lookup, because it looks up a base only while baseType is null.
            static_cast<xmlSchemaTypePtr>(redef->redefining)->baseType = t;
            break;
        }
        case XML_SCHEMA_TYPE_GROUP: {
            auto *g = static_cast<xmlSchemaModelGroupDefPtr>(found);
            if (g->flags & XML_SCHEMA_MODEL_GROUP_DEF_REDEFINED) {
                alreadyRedefined(ctxt, node, found);
                break;
            }
            g->flags |= XML_SCHEMA_MODEL_GROUP_DEF_REDEFINED;
            // The inner reference is the QName term of a particle; the
            // particle is the one whose term it is.
            if (redef->innerReference != nullptr)
                static_cast<xmlSchemaQNameRefPtr>(redef->innerReference)->target = g;
            redef->redefined = g;
            break;
        }
        case XML_SCHEMA_TYPE_ATTRIBUTEGROUP: {
            auto *g = static_cast<xmlSchemaAttributeGroupPtr>(found);
            if (g->flags & XML_SCHEMAS_ATTRGROUP_REDEFINED) {
                alreadyRedefined(ctxt, node, found);
                break;
            }
            g->flags |= XML_SCHEMAS_ATTRGROUP_REDEFINED;
            // With an inner reference the new group includes the old one, so the reference is
            // bound to it and resolveAttrGroupRef will leave it alone. Without one the new group
            // has to be a restriction of the old, and storing redefined is what makes runPhases
            // compare the two later.
            if (redef->innerReference != nullptr)
                static_cast<xmlSchemaQNameRefPtr>(redef->innerReference)->target = g;
            else
                redef->redefined = g;
            break;
        }
        default:
            internalError(ctxt, "xmlSchemaResolveRedefReferences",
                          "Unexpected redefined component type");
            return 0;
        }
    }
    return 0;
}

// ---- Reference resolution ----------------------------------------------------------

int resolveTypeReferences(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    xmlSchemaPtr schema = ctxt->schema;
    // A base set already, by an inline definition or by resolveRedefReferences, is kept.
    if (type->baseType == nullptr && type->baseName != nullptr) {
        type->baseType = lookupType(schema, type->baseName, type->baseNamespace);
        if (type->baseType == nullptr) {
            unresolvedRefError(ctxt, type, type->node, "base", type->baseName,
                               type->baseNamespace, XML_SCHEMA_TYPE_SIMPLE, nullptr);
            return 0;
        }
    }
    if (type->kind == XML_SCHEMA_TYPE_SIMPLE) {
        if (type->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) {
            xmlSchemaTypeLinkPtr prev = nullptr;
            xmlSchemaTypeLinkPtr link = type->memberTypes;
            while (link != nullptr) {
                xmlSchemaTypeLinkPtr next = link->next;
                // Until this loop has run, a link's type field may hold a QName reference instead
                // of a type. Both start with the kind, so reading it through the reference type
                // tells which of the two it is.
                auto *ref = reinterpret_cast<xmlSchemaQNameRefPtr>(link->type);
                if (ref != nullptr && ref->kind != XML_SCHEMA_EXTRA_QNAMEREF) {
                    prev = link;  // already a type
                    link = next;
                    continue;
                }
                xmlSchemaTypePtr member =
                    ref != nullptr ? lookupType(schema, ref->name, ref->targetNamespace) : nullptr;
                // A union may have only simple members, so a complex type found under the name is
                // reported just like a missing one.
                if (member == nullptr || !isSimpleType(member)) {
                    unresolvedRefError(ctxt, type, type->node, "memberTypes",
                                       ref != nullptr ? ref->name : nullptr,
                                       ref != nullptr ? ref->targetNamespace : nullptr,
                                       XML_SCHEMA_TYPE_SIMPLE, nullptr);
                    // The bad link is cut out so that later phases never take a QName reference
                    // for a type. For members a, x, c with x unknown, prev stays at a and a's next
                    // becomes c; if the first link is bad, the list head moves instead.
                    if (prev == nullptr)
                        type->memberTypes = next;
                    else
                        prev->next = next;
                    xmlFree(link);
                } else {
                    link->type = member;
                    prev = link;
                }
                // The successor was saved at the top of the loop, because the link may have been
                // freed by now.
                link = next;
            }
            // The anonymous member types follow, in document order.
            for (auto *anon = static_cast<xmlSchemaTypePtr>(type->content); anon != nullptr;
                 anon = anon->next) {
                // The inline types are chained through next from the content field, and each gets
                // a cell of its own at the tail. With memberTypes "a b" and two inline types t1
                // and t2 the list becomes a, b, t1, t2. prev is the last link kept above, or null
                // if there was none.
                auto *cell = newZeroed<xmlSchemaTypeLink>();
                if (cell == nullptr) {
                    parserErrMemory(ctxt, "allocating a type link");
                    return 0;
                }
                cell->type = anon;
                if (prev == nullptr)
                    type->memberTypes = cell;
                else
                    prev->next = cell;
                prev = cell;
            }
        } else if ((type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) && type->content == nullptr &&
                   type->baseName != nullptr) {
            // Reached when no inline item type fills content. The name then goes through the same
            // lookup and the same simple-type test as a union member.
            xmlSchemaTypePtr item = lookupType(schema, type->baseName, type->baseNamespace);
            if (item == nullptr || !isSimpleType(item)) {
                type->content = nullptr;
                unresolvedRefError(ctxt, type, type->node, "itemType", type->baseName,
                                   type->baseNamespace, XML_SCHEMA_TYPE_SIMPLE, nullptr);
            } else {
                type->content = item;
            }
        }
        return 0;
    }
    // A complex type whose content is a reference to a model group
    // definition.
    auto *particle = static_cast<xmlSchemaParticlePtr>(type->content);
    // Other contents, an inline sequence for instance, need nothing here; references inside a
    // model group are handled when that group's own entry in the pending list comes up.
    if (particle == nullptr || particle->kind != XML_SCHEMA_TYPE_PARTICLE ||
        particle->term == nullptr || kindOf(particle->term) != XML_SCHEMA_EXTRA_QNAMEREF)
        return 0;
    auto *ref = static_cast<xmlSchemaQNameRefPtr>(particle->term);
    // The term is emptied first, so that no way out of this function leaves the reference in place
    // of a real term.
    particle->term = nullptr;
    auto *def = static_cast<xmlSchemaModelGroupDefPtr>(ref->target);
    // A target is already present when a redefinition bound the reference to the old group; the
    // lookup by name is for the ordinary case.
    if (def == nullptr) def = getGroup(schema, ref->name, ref->targetNamespace);
    if (def == nullptr) {
        unresolvedRefError(ctxt, nullptr, particle->node, "ref", ref->name,
                           ref->targetNamespace, ref->targetKind, nullptr);
        // Both an unknown group and a definition without a model group drop the particle, which
        // leaves the type with no content model. The first is reported, the second is not.
        type->content = nullptr;
    } else if (def->modelGroup == nullptr) {
        type->content = nullptr;
    } else {
        particle->term = def->modelGroup;
        // XSD allows an 'all' group at most once, so a reference with maxOccurs 2 is reported. The
        // term stays set all the same, and the counted error ends the run after this phase.
        if (def->modelGroup->kind == XML_SCHEMA_TYPE_ALL && particle->maxOccurs != 1)
            parserCustomError(ctxt, XML_SCHEMAP_COS_ALL_LIMITED, nullptr, particle->node,
                              "The particle's {max occurs} must be 1, since the reference "
                              "resolves to an 'all' model group",
                              nullptr, nullptr, nullptr);
    }
    return 0;
}

// Replaces each reference among the group's direct particles with the element declaration or group
// definition it names. Nested groups are not entered. A particle that fails is left with a null
// term, so code walking the particles must allow for that.
void resolveModelGroupReferences(xmlSchemaParserCtxtPtr ctxt, xmlSchemaModelGroupPtr group) {
    for (xmlSchemaParticlePtr p = group->firstParticle; p != nullptr; p = p->next) {
        if (p->term == nullptr || kindOf(p->term) != XML_SCHEMA_EXTRA_QNAMEREF) continue;
        auto *ref = static_cast<xmlSchemaQNameRefPtr>(p->term);
        p->term = nullptr;
        void *found = ref->target;
        if (found == nullptr) {
            if (ref->targetKind == XML_SCHEMA_TYPE_ELEMENT)
                found = lookupElementDecl(ctxt->schema, ref->name, ref->targetNamespace);
            else
                found = getGroup(ctxt->schema, ref->name, ref->targetNamespace);
        }
        if (found == nullptr) {
            unresolvedRefError(ctxt, nullptr, p->node, "ref", ref->name, ref->targetNamespace,
                               ref->targetKind, nullptr);
            continue;
        }
        if (kindOf(found) == XML_SCHEMA_TYPE_GROUP) {
            auto *def = static_cast<xmlSchemaModelGroupDefPtr>(found);
            // A definition without a model group contributes nothing, so the particle keeps its
            // null term and no error is raised.
            if (def->modelGroup == nullptr) continue;
            if (def->modelGroup->kind == XML_SCHEMA_TYPE_ALL) {
                parserCustomError(ctxt, XML_SCHEMAP_COS_ALL_LIMITED, nullptr, p->node,
                                  "A model group definition is referenced, but it contains an "
                                  "'all' model group, which cannot be contained by model groups",
                                  nullptr, nullptr, nullptr);
                continue;
            }
        }
        // For a group reference the term is the definition itself, not yet its model group.
        // Putting the model group in now would let a group that refers to itself form a loop in
        // the particle tree before the circle check has run; replaceDefinitionTerms makes the swap
        // afterwards.
        p->term = found;
    }
}

// Resolves the element's type and its chain of substitution group heads,
// each element once. The resolved flag is set before a head is looked at,
// so that heads naming each other end the walk; the chain is kept on an
// explicit list and finished from its far end, as a recursion over heads
// would.
int resolveElementDecl(xmlSchemaParserCtxtPtr ctxt, xmlSchemaElementPtr elem) noexcept {
    // An element may have been resolved already as the head of another one's chain; its turn in
    // the pending list then costs nothing.
    if (elem->flags & XML_SCHEMAS_ELEM_INTERNAL_RESOLVED) return 0;
    xmlSchemaItemListPtr chain = itemListCreate();
    if (chain == nullptr) {
        parserErrMemory(ctxt, "allocating an item list structure");
        return -1;
    }
    int ret = 0;
    xmlSchemaElementPtr cur = elem;
    while (cur != nullptr) {
        cur->flags |= XML_SCHEMAS_ELEM_INTERNAL_RESOLVED;
        if (itemListAdd(chain, cur) != 0) {
            ret = -1;
            break;
        }
        // An inline type is kept. An unknown type name leaves typeDef null, and the walk goes on,
        // so a bad substitutionGroup on the same element is reported as well.
        if (cur->typeDef == nullptr && cur->typeName != nullptr) {
            cur->typeDef = lookupType(ctxt->schema, cur->typeName, cur->typeNamespace);
            if (cur->typeDef == nullptr)
                unresolvedRefError(ctxt, cur, cur->node, "type", cur->typeName,
                                   cur->typeNamespace, XML_SCHEMA_TYPE_ELEMENT,
                                   "type definition");
        }
        xmlSchemaElementPtr head = nullptr;
        if (cur->substGroupName != nullptr) {
            head = lookupElementDecl(ctxt->schema, cur->substGroupName, cur->substGroupNamespace);
            if (head == nullptr)
                unresolvedRefError(ctxt, cur, cur->node, "substitutionGroup", cur->substGroupName,
                                   cur->substGroupNamespace, XML_SCHEMA_TYPE_ELEMENT, nullptr);
        }
        // The head found is kept in the field until the chain is finished.
        cur->substGroupHead = head;
        // A head resolved earlier ends the chain without being added to it; its typeDef is already
        // final and can be taken over below. The same test stops two elements that name each
        // other.
        if (head == nullptr || (head->flags & XML_SCHEMAS_ELEM_INTERNAL_RESOLVED)) break;
        cur = head;
    }
    // Going backwards means a head has its type before its members ask for it. If e1 names head
    // e2, e2 names e3 and only e3 has type xs:string, the chain is e1, e2, e3; e2 takes the type
    // from e3 first, then e1 takes it from e2.
    for (int i = chain->nbItems - 1; ret == 0 && i >= 0; i--) {
        auto *e = static_cast<xmlSchemaElementPtr>(chain->items[i]);
        if (e->substGroupHead != nullptr && e->typeDef == nullptr)
            e->typeDef = e->substGroupHead->typeDef;
        // xs:anyType is the default for an element that gave neither a type nor a substitution
        // group. One that named something unresolvable keeps a null type, since its error has been
        // reported.
        if (e->typeDef == nullptr && e->typeName == nullptr && e->substGroupName == nullptr)
            e->typeDef = xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYTYPE);
    }
    itemListFree(chain);
    return ret;
}

// An inline type wins, a missing type attribute means xs:anySimpleType, and otherwise the name
// must lead to a simple type. On failure typeDef stays null after the report, and the flag keeps
// the declaration from being reported twice.
void resolveAttributeDecl(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributePtr attr) noexcept {
    if (attr->flags & XML_SCHEMAS_ATTR_INTERNAL_RESOLVED) return;
    attr->flags |= XML_SCHEMAS_ATTR_INTERNAL_RESOLVED;
    if (attr->typeDef != nullptr) return;
    if (attr->typeName == nullptr) {
        attr->typeDef = xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYSIMPLETYPE);
        return;
    }
    xmlSchemaTypePtr type = lookupType(ctxt->schema, attr->typeName, attr->typeNamespace);
    if (type == nullptr || !isSimpleType(type)) {
        unresolvedRefError(ctxt, attr, attr->node, "type", attr->typeName, attr->typeNamespace,
                           XML_SCHEMA_TYPE_SIMPLE, nullptr);
        return;
    }
    attr->typeDef = type;
}

void resolveKeyref(xmlSchemaParserCtxtPtr ctxt, xmlSchemaIDCPtr idc) noexcept {
    // Unique and key constraints refer to nothing, and a keyref without a usable name has nothing
    // to look up.
    if (idc->kind != XML_SCHEMA_TYPE_IDC_KEYREF || idc->referredKey == nullptr ||
        idc->referredKey->name == nullptr)
        return;
    xmlSchemaQNameRefPtr ref = idc->referredKey;
    xmlSchemaIDCPtr found = lookupIDC(ctxt->schema, ref->name, ref->targetNamespace);
    if (found == nullptr) {
        unresolvedRefError(ctxt, idc, idc->node, "refer", ref->name, ref->targetNamespace,
                           XML_SCHEMA_TYPE_IDC_KEY, nullptr);
        return;
    }
    // The table holds all three constraint kinds, so a name can lead to another keyref. A keyref
    // may refer only to a key or unique, so the target is left null.
    if (found->kind == XML_SCHEMA_TYPE_IDC_KEYREF) {
        parserCustomError(ctxt, kErrKeyrefRefer, idc, idc->node, "The keyref references a keyref",
                          nullptr, nullptr, nullptr);
        ref->target = nullptr;
        return;
    }
    ref->target = found;
    // Field values are matched pairwise, so a keyref with one field cannot refer to a key with
    // two. The target stays set in spite of the error.
    if (found->fieldCount != idc->fieldCount) {
        xmlChar *qname = nullptr;
        parserCustomError(ctxt, kErrKeyrefRefer, idc, idc->node,
                          "The cardinality of the keyref differs from the cardinality of the "
                          "referenced key/unique '%s'",
                          qnameForReport(&qname, found->targetNamespace, found->name), nullptr,
                          nullptr);
        if (qname != nullptr) xmlFree(qname);
    }
}

void resolveAttributeUse(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributeUsePtr use) noexcept {
    // The declaration field does double duty: it holds a QName reference until this step and the
    // real declaration after it. A use with its own local declaration has kind ATTRIBUTE and
    // passes untouched. When the lookup fails the field becomes null, so the reference never
    // outlives this call in that place.
    if (use->declaration == nullptr || use->declaration->kind != XML_SCHEMA_EXTRA_QNAMEREF) return;
    auto *ref = reinterpret_cast<xmlSchemaQNameRefPtr>(use->declaration);
    use->declaration = lookupAttributeDecl(ctxt->schema, ref->name, ref->targetNamespace);
    if (use->declaration == nullptr)
        unresolvedRefError(ctxt, nullptr, use->node, "ref", ref->name, ref->targetNamespace,
                           XML_SCHEMA_TYPE_ATTRIBUTE, nullptr);
}

void resolveAttrGroupRef(xmlSchemaParserCtxtPtr ctxt, xmlSchemaQNameRefPtr ref) noexcept {
    // Element and model group references are resolved through the particle that holds them, so
    // they are skipped here. So is a reference that resolveRedefReferences has bound to the old
    // group; a lookup by name would replace that binding.
    if (ref->targetKind != XML_SCHEMA_TYPE_ATTRIBUTEGROUP || ref->target != nullptr) return;
    ref->target = lookupAttributeGroup(ctxt->schema, ref->name, ref->targetNamespace);
    if (ref->target == nullptr)
        unresolvedRefError(ctxt, nullptr, qnameRefNode(ref), "ref", ref->name,
                           ref->targetNamespace, XML_SCHEMA_TYPE_ATTRIBUTEGROUP, nullptr);
}

void resolveProhibition(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributeUseProhibPtr prohib) {
    // A prohibited use has no field for the declaration; the lookup serves only to report a ref
    // that names nothing.
    if (lookupAttributeDecl(ctxt->schema, prohib->name, prohib->targetNamespace) == nullptr)
        unresolvedRefError(ctxt, nullptr, prohib->node, "ref", prohib->name,
                           prohib->targetNamespace, XML_SCHEMA_TYPE_ATTRIBUTE, nullptr);
}

// Visits the pending list once and hands each component to the resolver for its kind. The order of
// the list does not matter, because names are looked up in the global tables and not among items
// already visited. Unknown names do not stop the loop; only a failed resolver or an internal error
// does, with -1.
int resolveReferences(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending) noexcept {
    for (int i = 0; i < pending->nbItems; i++) {
        void *item = pending->items[i];
        int r = 0;
        switch (kindOf(item)) {
        case XML_SCHEMA_TYPE_SIMPLE:
        case XML_SCHEMA_TYPE_COMPLEX:
            r = resolveTypeReferences(ctxt, static_cast<xmlSchemaTypePtr>(item));
            break;
        case XML_SCHEMA_TYPE_SEQUENCE:
        case XML_SCHEMA_TYPE_CHOICE:
        case XML_SCHEMA_TYPE_ALL:
            resolveModelGroupReferences(ctxt, static_cast<xmlSchemaModelGroupPtr>(item));
            break;
        case XML_SCHEMA_TYPE_ELEMENT:
            r = resolveElementDecl(ctxt, static_cast<xmlSchemaElementPtr>(item));
            break;
        case XML_SCHEMA_TYPE_ATTRIBUTE:
            resolveAttributeDecl(ctxt, static_cast<xmlSchemaAttributePtr>(item));
            break;
        case XML_SCHEMA_TYPE_IDC_KEYREF:
            resolveKeyref(ctxt, static_cast<xmlSchemaIDCPtr>(item));
            break;
        case XML_SCHEMA_TYPE_ATTRIBUTE_USE:
            resolveAttributeUse(ctxt, static_cast<xmlSchemaAttributeUsePtr>(item));
            break;
        case XML_SCHEMA_EXTRA_QNAMEREF:
            resolveAttrGroupRef(ctxt, static_cast<xmlSchemaQNameRefPtr>(item));
            break;
        case XML_SCHEMA_EXTRA_ATTR_USE_PROHIB:
            resolveProhibition(ctxt, static_cast<xmlSchemaAttributeUseProhibPtr>(item));
            break;
        // Kinds such as group and attribute group definitions hold no names to resolve themselves;
        // their references sit in separate entries of the list.
        default:
            break;
        }
        if (r == -1 || stopRun(ctxt)) return -1;
    }
    return 0;
}

// Every sequence and choice takes the model group of a definition term.
void replaceDefinitionTerms(xmlSchemaItemListPtr pending) noexcept {
    for (int i = 0; i < pending->nbItems; i++) {
        void *item = pending->items[i];
        int kind = kindOf(item);
        // An 'all' group holds element particles only, so it can have no definition as a term.
        if (kind != XML_SCHEMA_TYPE_SEQUENCE && kind != XML_SCHEMA_TYPE_CHOICE) continue;
        for (xmlSchemaParticlePtr p = static_cast<xmlSchemaModelGroupPtr>(item)->firstParticle;
             p != nullptr; p = p->next) {
            // A definition's model group is never itself a definition, so
            // one step suffices.
            if (p->term != nullptr && kindOf(p->term) == XML_SCHEMA_TYPE_GROUP)
                p->term = static_cast<xmlSchemaModelGroupDefPtr>(p->term)->modelGroup;
        }
    }
}

// Deallocator for the substitution group hash: it releases the member list along with the entry.
// The key argument is not needed.
void freeSubstGroup(void *payload, const xmlChar *) {
    auto *group = static_cast<xmlSchemaSubstGroup *>(payload);
    itemListFree(group->members);
    xmlFree(group);
}

// The phases. Each returns 0 to go on, 1 when the run ends with the last
// error code, -1 when it ends as an internal failure.
int runPhases(xmlSchemaParserCtxtPtr ctxt, xmlSchemaBucket *root) noexcept {
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    xmlSchemaItemListPtr pending = con->pendingComponents;
    // Comes before the name lookups, so that the references inside a redefinition are already
    // bound to the old component when resolveReferences reaches them.
    if (resolveRedefReferences(ctxt) == -1) return -1;
    if (addComponents(ctxt, root) == -1) return -1;
    ctxt->currentType = nullptr;
    if (resolveReferences(ctxt, pending) == -1) return -1;
    // From here on code follows baseType, terms and declarations, which may be null after an
    // unresolved name. The run therefore ends now, with those names reported together.
    if (ctxt->errorCount != 0) return 1;

    // Circularity. The sets remember the components found free of circles,
    // so that each walk stops where an earlier one ended.
    void *acyclic = newComponentSet();
    if (acyclic == nullptr) {
        parserErrMemory(ctxt, "allocating a component set");
        return -1;
    }
    int r = 0;
    // Any nonzero result ends the loop, a circle found as well as a failure; after it, -1 is
    // returned as a failure while a reported circle is caught by errorCount. The set is freed
    // before either exit.
    for (int i = 0; r == 0 && i < pending->nbItems; i++) {
        void *item = pending->items[i];
        switch (kindOf(item)) {
        case XML_SCHEMA_TYPE_ATTRIBUTEGROUP: {
            auto *g = static_cast<xmlSchemaAttributeGroupPtr>(item);
            // A group without references to other groups cannot be part of a circle, so it needs
            // no walk. The tests on baseType and modelGroup below play the same part for types and
            // group definitions.
            if (g->attributeUses != nullptr && (g->flags & XML_SCHEMAS_ATTRGROUP_HAS_REFS))
                r = checkAttrGroupCircular(ctxt, g, acyclic);
            break;
        }
        case XML_SCHEMA_TYPE_SIMPLE:
        case XML_SCHEMA_TYPE_COMPLEX: {
            auto *t = static_cast<xmlSchemaTypePtr>(item);
            if (t->baseType != nullptr) r = checkTypeCircular(ctxt, t, acyclic);
            break;
        }
        case XML_SCHEMA_TYPE_GROUP: {
            auto *d = static_cast<xmlSchemaModelGroupDefPtr>(item);
            if (d->modelGroup != nullptr) r = checkGroupDefCircular(ctxt, d, acyclic);
            break;
        }
        default:
            break;
        }
        if (stopRun(ctxt)) r = -1;
    }
    freeComponentSet(acyclic);
    if (r == -1) return -1;
    if (ctxt->errorCount != 0) return 1;

    // Allowed only now that the group definitions are known to be free of circles; otherwise a
    // particle tree could come to contain itself.
    replaceDefinitionTerms(pending);

    for (int i = 0; i < pending->nbItems; i++) {
        void *item = pending->items[i];
        if (kindOf(item) != XML_SCHEMA_TYPE_ATTRIBUTEGROUP) continue;
        auto *g = static_cast<xmlSchemaAttributeGroupPtr>(item);
        // A group without references already holds its final uses. The flag is set before the
        // expansion starts, so a group that has been marked is not expanded here a second time.
        if ((g->flags & XML_SCHEMAS_ATTRGROUP_HAS_REFS) &&
            !(g->flags & XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED) && g->attributeUses != nullptr) {
            g->flags |= XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED;
            if (expandAttributeGroupRefs(ctxt, g, &g->attributeWildcard, g->attributeUses,
                                         nullptr) == -1)
                return -1;
        }
        if (stopRun(ctxt)) return -1;
    }
    if (ctxt->errorCount != 0) return 1;

    for (int i = 0; i < pending->nbItems; i++) {
        void *item = pending->items[i];
        if (kindOf(item) != XML_SCHEMA_TYPE_SIMPLE) continue;
        auto *t = static_cast<xmlSchemaTypePtr>(item);
        // The flag marks a type that stage one has already dealt with, whatever its place in the
        // list.
        if (t->flags & XML_SCHEMAS_TYPE_FIXUP_1) continue;
        if (fixupSimpleTypeStageOne(ctxt, t) == -1 || stopRun(ctxt)) return -1;
    }
    if (ctxt->errorCount != 0) return 1;

    void *unions = newComponentSet();
    if (unions == nullptr) {
        parserErrMemory(ctxt, "allocating a component set");
        return -1;
    }
    r = 0;
    // A separate walk with its own set, because a union can close a circle through its members
    // that the check on base types does not follow: u with member v, and v with member u.
    for (int i = 0; r == 0 && i < pending->nbItems; i++) {
        void *item = pending->items[i];
        if (kindOf(item) != XML_SCHEMA_TYPE_SIMPLE) continue;
        auto *t = static_cast<xmlSchemaTypePtr>(item);
        if ((t->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) && t->memberTypes != nullptr)
            if (checkUnionCircular(ctxt, t, unions) == -1 || stopRun(ctxt)) r = -1;
    }
    freeComponentSet(unions);
    if (r == -1) return -1;
    if (ctxt->errorCount != 0) return 1;

    for (int i = 0; i < pending->nbItems; i++) {
        void *item = pending->items[i];
        if (kindOf(item) != XML_SCHEMA_TYPE_SIMPLE) continue;
        auto *t = static_cast<xmlSchemaTypePtr>(item);
        // Stage two has a flag of its own, so a type finished earlier is passed over here as well.
        if (t->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED) continue;
        if (fixupSimpleTypeStageTwo(ctxt, t) == -1 || stopRun(ctxt)) return -1;
    }
    if (ctxt->errorCount != 0) return 1;

    // Attribute declarations, then attribute uses, then attribute groups.
    for (int pass = 0; pass < 3; pass++) {
        for (int i = 0; i < pending->nbItems; i++) {
            void *item = pending->items[i];
            int kind = kindOf(item);
            int res = 0;
            if (pass == 0 && kind == XML_SCHEMA_TYPE_ATTRIBUTE) {
                res = checkAttrPropsCorrect(ctxt, static_cast<xmlSchemaAttributePtr>(item));
            } else if (pass == 1 && kind == XML_SCHEMA_TYPE_ATTRIBUTE_USE) {
                res = checkAttrUsePropsCorrect(ctxt, static_cast<xmlSchemaAttributeUsePtr>(item));
            } else if (pass == 2 && kind == XML_SCHEMA_TYPE_ATTRIBUTEGROUP) {
                auto *g = static_cast<xmlSchemaAttributeGroupPtr>(item);
                // One use cannot clash with itself, so duplicates are looked for from two uses on.
                // The result is not read here; findings show up in the context.
                if (g->attributeUses != nullptr && g->attributeUses->nbItems > 1)
                    checkAttrUseDuplicates(ctxt, g, g->attributeUses);
            }
            if (res == -1 || stopRun(ctxt)) return -1;
        }
        if (ctxt->errorCount != 0) return 1;
    }

    // Redefinitions, second pass.
    for (xmlSchemaRedef *redef = con->firstRedefinition; redef != nullptr; redef = redef->next) {
        // Redefinitions that bound an inner reference to an old attribute group left this field
        // null and are skipped. Those that remain for attribute groups gave no such reference, so
        // their uses and wildcard must be a valid restriction of the old group's.
        if (redef->redefined == nullptr) continue;
        int kind = kindOf(redef->redefined);
        if (kind == XML_SCHEMA_TYPE_SIMPLE || kind == XML_SCHEMA_TYPE_COMPLEX) {
            static_cast<xmlSchemaTypePtr>(redef->redefined)->name = nullptr;
        } else if (kind == XML_SCHEMA_TYPE_ATTRIBUTEGROUP) {
            auto *redefining = static_cast<xmlSchemaAttributeGroupPtr>(redef->redefining);
            auto *redefined = static_cast<xmlSchemaAttributeGroupPtr>(redef->redefined);
            if (checkAttrUsesRestriction(ctxt, 1, redefining, redefined,
                                         redefining->attributeUses, redefined->attributeUses,
                                         redefining->attributeWildcard,
                                         redefined->attributeWildcard) == -1)
                break;
        }
    }
    // Catches an internal error that ended the loop above before the complex types are touched.
    if (stopRun(ctxt)) return -1;

    // Complex types; the list grows with the particles and groups made.
    for (int i = 0; i < pending->nbItems; i++) {
        void *item = pending->items[i];
        if (kindOf(item) != XML_SCHEMA_TYPE_COMPLEX) continue;
        auto *t = static_cast<xmlSchemaTypePtr>(item);
        // Complex types finished earlier carry this flag and are not fixed up twice.
        if (t->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED) continue;
        if (fixupComplexType(ctxt, t) == -1 || stopRun(ctxt)) return -1;
    }
    if (ctxt->errorCount != 0) return 1;

    // Element declarations and substitution groups.
    if (checkElementDecls(ctxt, pending) == -1 || stopRun(ctxt)) return -1;
    if (ctxt->errorCount != 0) return 1;

    // Runs last because it works on finished types and elements. Its outcome is not examined here;
    // an error it counts still reaches the caller through the errorCount test in fixupComponents.
    buildContentModels(ctxt, pending);
    return 0;
}

}  // namespace

// While this is set, fixupComponents registers the globals and clears its lists as usual but skips
// every resolution phase, so references stay unresolved.
bool fixupStopsAfterRegistration = false;

// Returns 0 on success, -1 on an internal failure and otherwise the last error code. There is no
// early return: the cleanup at the end has to run whatever the outcome, so that the construction
// context is ready for another call.
int fixupComponents(xmlSchemaParserCtxtPtr ctxt, xmlSchemaBucket *root) noexcept {
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    xmlSchemaBucket *saved = con->currentBucket;
    int ret = 0;
    // A bucket already being worked on is left in place; root is used only when there is none. The
    // earlier value, null included, is restored below.
    if (con->currentBucket == nullptr) con->currentBucket = root;
    if (con->pendingComponents == nullptr || con->pendingComponents->nbItems == 0 ||
        fixupStopsAfterRegistration) {
        // Nothing waits for resolution; the globals (notations alone, say)
        // must still be found, and a duplicate reported.
        if (addComponents(ctxt, root) == -1)
            ret = -1;
        else if (ctxt->errorCount != 0)
            ret = ctxt->lastError;
    } else {
        // Counters and type facts belong to one run. The facts are created just before the phases
        // and freed just after them, and the pointer is cleared so that nothing can reach them
        // later. If they cannot be allocated, no phase runs and the result is -1.
        con->flattenedMembers = 0;
        con->expandedUses = 0;
        con->typeFacts = newTypeFacts();
        int r = con->typeFacts != nullptr ? runPhases(ctxt, root) : -1;
        if (con->typeFacts == nullptr) parserErrMemory(ctxt, "allocating the type facts");
        freeTypeFacts(con->typeFacts);
        con->typeFacts = nullptr;
        if (r == -1)
            ret = -1;
        else if (ctxt->errorCount != 0)
            ret = ctxt->lastError;
    }
    con->currentBucket = saved;
    // The list is emptied by resetting its count; the components themselves are not released here.
    if (con->pendingComponents != nullptr) con->pendingComponents->nbItems = 0;
    if (con->substitutionGroups != nullptr) {
        xmlHashFree(con->substitutionGroups, freeSubstGroup);
        con->substitutionGroups = nullptr;
    }
    xmlSchemaRedef *redef = con->firstRedefinition;
    while (redef != nullptr) {
        // The link is read before its node is freed. The nodes alone go away, not the components
        // they point to.
        xmlSchemaRedef *next = redef->next;
        xmlFree(redef);
        redef = next;
    }
    // Both ends are cleared together, since either would otherwise point to a freed node.
    con->firstRedefinition = con->lastRedefinition = nullptr;
    return ret;
}

}  // namespace ostrel2::schemas
