// The type definition parsers of schema documents: <simpleType> and
// <complexType> with their derivation children and facets. A definition is
// recorded as the document states it: base and member types stay QName
// references, and every derivation check waits for the fixup. The
// derivation children are no components of their own; they write into the
// type being read (the context's current type), which nested anonymous
// types save and restore.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Codes that have no name of their own in the public enumeration.
constexpr int kListItemTypeCode = 3000;
constexpr int kRestrictionBaseCode = 3005;
constexpr int kUnionMembersCode = 3007;
constexpr int kFacetNoValueCode = 1708;
constexpr int kFacetChildCode = 1740;

// Owner kinds of the restriction and extension parsers.
constexpr int kOwnerSimpleType = XML_SCHEMA_TYPE_SIMPLE;
// The owner kinds only have to differ from one another: parseRestriction tests for
// kOwnerSimpleType and kOwnerSimpleContent and treats anything else as complexContent, while
// parseExtension tests for kOwnerComplexContent alone.
constexpr int kOwnerSimpleContent = 9;
constexpr int kOwnerComplexContent = 10;

bool isBlankChar(xmlChar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The annotation child of a derivation element joins the type's chain.
xmlNodePtr appendAnnotation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                            xmlNodePtr child) noexcept {
    // The child comes back unchanged when it is no annotation, so callers can pass it straight on
    // to the next step of the content model.
    if (!isXsdElement(child, "annotation")) return child;
    xmlSchemaAnnotPtr annot = parseAnnotation(ctxt, child, 1);
    // A failed annotation is left out of the chain, but the element still counts as consumed
    // below; otherwise the caller would report it again as unexpected content.
    if (annot != nullptr) addAnnotation(type, annot);
    return nextElement(child);
}

// The model group kind of a content child, or 0.
int modelGroupKind(xmlNodePtr child) noexcept {
    if (isXsdElement(child, "all")) return XML_SCHEMA_TYPE_ALL;
    if (isXsdElement(child, "choice")) return XML_SCHEMA_TYPE_CHOICE;
    if (isXsdElement(child, "sequence")) return XML_SCHEMA_TYPE_SEQUENCE;
    return 0;
}

// An optional (group | all | choice | sequence) as the type's content.
xmlNodePtr parseContentParticle(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                xmlSchemaTypePtr type, xmlNodePtr child) noexcept {
    // The kind doubles as the test, with 0 meaning that child is no model group. The element is
    // consumed whatever parseModelGroup returns, so a group that could not be built is not
    // reported a second time as misplaced.
    if (int kind = modelGroupKind(child); kind != 0) {
        type->content = parseModelGroup(ctxt, schema, child, kind, 1);
        return nextElement(child);
    }
    if (isXsdElement(child, "group")) {
        type->content = parseGroupRef(ctxt, schema, child);
        return nextElement(child);
    }
    // Content is optional: the untouched child goes on to the attribute step, or to the caller's
    // check for leftover elements.
    return child;
}

// ((attribute | attributeGroup)*, anyAttribute?) into the type; false when
// the attribute-use list cannot grow.
bool parseTypeAttributes(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlSchemaTypePtr type,
                         xmlNodePtr *child, int ownerKind) noexcept {
    // parseAttributeList needs a place for this result, but nothing here uses it.
    int hasRefs = 0;
    // Only -1 ends the parse. The call moves *child past the attributes it reads, so the wildcard
    // test below sees the first element after them.
    if (parseAttributeList(ctxt, schema, child, &type->attributeUses, ownerKind, &hasRefs) == -1)
        return false;
    // The wildcard is tested once and after the list, which enforces its place at the end. With
    // <anyAttribute/> followed by <attribute/>, the second element stays in *child and the caller
    // reports it as not allowed.
    if (isXsdElement(*child, "anyAttribute")) {
        type->attributeWildcard = parseAnyAttribute(ctxt, schema, *child);
        *child = nextElement(*child);
    }
    return true;
}

// The facet kind of a facet element, else 0.
int facetKind(xmlNodePtr node) noexcept {
    // The name is looked up only for elements of the schema namespace, so a foreign element that
    // happens to be called "length" ends the facet loop instead of being read as a facet.
    if (node == nullptr || node->type != XML_ELEMENT_NODE || node->ns == nullptr ||
        !xmlStrEqual(node->ns->href, kXsdNamespace))
        return 0;
    // The lookup gives a negative number for an unknown name. It becomes 0 here because
    // parseFacets uses 0 as its stop condition.
    int kind = facetKindFromName(node->name);
    return kind < 0 ? 0 : kind;
}

// One facet element; NULL when it is dropped (reported).
xmlSchemaFacetPtr parseFacet(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int kind) noexcept {
    xmlSchemaFacetPtr facet = xmlSchemaNewFacet();
    if (facet == nullptr) {
        parserErrMemory(ctxt, "allocating facet");
        return nullptr;
    }
    facet->node = node;
    const xmlChar *value = attrValue(ctxt, getUnqualifiedAttr(node, "value"));
    if (value == nullptr || *value == 0) {
        parserError(ctxt, node, kFacetNoValueCode, "Facet %s has no value\n", node->name,
                    nullptr);
        // The facet is not linked into the type yet, so this function still owns it and must free
        // it before giving up.
        xmlSchemaFreeFacet(facet);
        return nullptr;
    }
    checkElementID(ctxt, node);
    facet->kind = static_cast<xmlSchemaFacetKind>(kind);
    facet->value = value;
    if (xmlAttrPtr idAttr = getUnqualifiedAttr(node, "id"); idAttr != nullptr)
        facet->id = attrValue(ctxt, idAttr);
    // Patterns and enumerations cannot be fixed; only the literal "true"
    // fixes the others.
    if (kind != XML_SCHEMA_FACET_PATTERN && kind != XML_SCHEMA_FACET_ENUMERATION) {
        const xmlChar *fixed = attrValue(ctxt, getUnqualifiedAttr(node, "fixed"));
        if (xmlStrEqual(fixed, asXml("true"))) facet->fixed = 1;
    }
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        facet->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    // Unexpected content is reported, but the facet is kept: its value was read and stays usable.
    // The check runs after the optional annotation has been stepped over.
    if (child != nullptr)
        parserError(ctxt, child, kFacetChildCode, "Facet %s has unexpected child content\n",
                    node->name, nullptr);
    return facet;
}

// The facets from *child on, appended to the type in document order, then
// linked as its effective facets; false when a link cannot be made.
bool parseFacets(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type, xmlNodePtr *child) noexcept {
    // New facets go behind those the type already has, so the walk finds the tail first. A null
    // tail means the list is empty and the first new facet becomes its head.
    xmlSchemaFacetPtr last = type->facets;
    while (last != nullptr && last->next != nullptr) last = last->next;
    // Remembers where this call's facets begin, so that the second pass makes links for these only
    // and not again for facets that were there before.
    xmlSchemaFacetPtr first = nullptr;
    for (int kind; (kind = facetKind(*child)) != 0; *child = nextElement(*child)) {
        xmlSchemaFacetPtr facet = parseFacet(ctxt, *child, kind);
        // A dropped facet leaves last where it was, so the chain has no gap. For length, a pattern
        // without a value and maxLength, the result is length -> maxLength, and the loop header
        // still steps past the bad element.
        if (facet == nullptr) continue;
        if (last == nullptr)
            type->facets = facet;
        else
            last->next = facet;
        last = facet;
        if (first == nullptr) first = facet;
    }
    xmlSchemaFacetLinkPtr lastLink = type->effectiveFacets;
    while (lastLink != nullptr && lastLink->next != nullptr) lastLink = lastLink->next;
    // The second pass starts at the first new facet and runs to the end of the list, which is
    // exactly the set added above. If every facet was dropped, first is null and no link is made.
    for (xmlSchemaFacetPtr f = first; f != nullptr; f = f->next) {
        auto *link = newZeroed<xmlSchemaFacetLink>();
        if (link == nullptr) {
            parserErrMemory(ctxt, "allocating a facet link");
            // The facets stay chained in type->facets, and the links made so far stay in place.
            // The caller must stop, since the effective list is now shorter than the facet list.
            return false;
        }
        // The link refers to the same facet object that type->facets chains; it is no copy. Code
        // that frees both lists must release each facet only once.
        link->facet = f;
        if (lastLink == nullptr)
            type->effectiveFacets = link;
        else
            lastLink->next = link;
        lastLink = link;
    }
    return true;
}

// Reads <restriction> for all three owners into ctxt->currentType, which the caller must have set.
// It takes the base reference first, then the annotation, then the content the owner allows, then
// attributes for complex types; whatever element is left over is an error. An early return is
// harmless to the context, because the caller restores the current type.
void parseRestriction(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                      int ownerKind) noexcept {
    xmlSchemaTypePtr type = ctxt->currentType;
    type->flags |= XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION;
    checkAttributes(ctxt, node, {"id", "base"});
    checkElementID(ctxt, node);
    xmlAttrPtr baseAttr = getUnqualifiedAttr(node, "base");
    // Anonymous types inside a redefinition are read while ctxt->redefining is still set, so the
    // rule that a type must be based on itself is tied to the global flag as well.
    bool global = (type->flags & XML_SCHEMAS_TYPE_GLOBAL) != 0;
    if (baseAttr != nullptr) {
        const xmlChar *value = attrValue(ctxt, baseAttr);
        // The order of these tests matters: readQNameAttr does the work of storing the base name
        // and namespace, and must run whether or not a redefinition is in progress. The later
        // tests only compare what it stored. While redefining type "size", base="size" in the same
        // target namespace passes, and base="other" is reported.
        if (value != nullptr &&
            readQNameAttr(ctxt, schema, baseAttr, value, &type->baseNamespace,
                          &type->baseName) == 0 &&
            ctxt->redefining && global &&
            (!xmlStrEqual(type->baseName, type->name) ||
             !xmlStrEqual(type->baseNamespace, type->targetNamespace))) {
            // qnameForReport may put a buffer of its own in these pointers. They have to live
            // until the message has been written and are freed only afterwards.
            xmlChar *given = nullptr;
            xmlChar *own = nullptr;
            parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                              "This is a redefinition, but the QName value '%s' of the 'base' "
                              "attribute does not match the type's designation '%s'",
                              qnameForReport(&given, type->baseNamespace, type->baseName),
                              qnameForReport(&own, type->targetNamespace, type->name), nullptr);
            if (given != nullptr) xmlFree(given);
            if (own != nullptr) xmlFree(own);
            // The rejected reference is cleared so that later stages do not derive the type from a
            // base that breaks the redefinition rule.
            type->baseName = nullptr;
            type->baseNamespace = nullptr;
        }
    } else {
        type->baseName = nullptr;
        type->baseNamespace = nullptr;
        // A complex type always needs the attribute. A simple type may name its base by a
        // <simpleType> child instead, which is checked further down, except in a redefinition,
        // where the base has to be the type's own name.
        if (type->kind == XML_SCHEMA_TYPE_COMPLEX || (ctxt->redefining && global))
            requiredAttrError(ctxt, nullptr, node, "base");
    }
    xmlNodePtr child = appendAnnotation(ctxt, type, firstElement(node->children));
    const char *expected = nullptr;
    if (ownerKind == kOwnerSimpleType) {
        expected = "(annotation?, (simpleType?, (minExclusive | minInclusive | maxExclusive | "
                   "maxInclusive | totalDigits | fractionDigits | length | minLength | "
                   "maxLength | enumeration | whiteSpace | pattern)*))";
        if (isXsdElement(child, "simpleType")) {
            // With both forms present the attribute wins: the child is reported and stepped over
            // without being parsed, so type->baseType is not set from it.
            if (baseAttr != nullptr)
                contentError(ctxt, kRestrictionBaseCode, node, child,
                             "The attribute 'base' and the <simpleType> child are mutually "
                             "exclusive",
                             nullptr);
            else
                type->baseType = parseSimpleType(ctxt, schema, child, 0);
            child = nextElement(child);
        } else if (baseAttr == nullptr) {
            contentError(ctxt, kRestrictionBaseCode, node, nullptr,
                         "Either the attribute 'base' or a <simpleType> child must be present",
                         nullptr);
        }
        // The facets are appended in document order and child then points at the first element
        // that is no facet, which the check at the end reports. On a failed allocation that check
        // is skipped.
        if (!parseFacets(ctxt, type, &child)) return;
    } else if (ownerKind == kOwnerSimpleContent) {
        expected = "(annotation?, (simpleType?, (minExclusive | minInclusive | maxExclusive | "
                   "maxInclusive | totalDigits | fractionDigits | length | minLength | "
                   "maxLength | enumeration | whiteSpace | pattern)*)?, ((attribute | "
                   "attributeGroup)*, anyAttribute?))";
        if (isXsdElement(child, "simpleType")) {
            // The nested type narrows the simple content of a complex type, so it goes into
            // simpleContentType and not into baseType. Unlike in the simple type case, it may
            // stand next to the base attribute.
            type->simpleContentType = parseSimpleType(ctxt, schema, child, 0);
            // Without the nested type the facets and attributes that follow are not read at all;
            // the failure belongs to the nested parse.
            if (type->simpleContentType == nullptr) return;
            child = nextElement(child);
        }
        if (!parseFacets(ctxt, type, &child)) return;
    } else {
        // As stored: the text lacks its first parenthesis.
        expected = "annotation?, (group | all | choice | sequence)?, ((attribute | "
                   "attributeGroup)*, anyAttribute?))";
        // No facets are read here, so a facet under <complexContent> stays in child and is
        // reported as not allowed.
        child = parseContentParticle(ctxt, schema, type, child);
    }
    if (ownerKind != kOwnerSimpleType && type->kind == XML_SCHEMA_TYPE_COMPLEX &&
        !parseTypeAttributes(ctxt, schema, type, &child, XML_SCHEMA_TYPE_RESTRICTION))
        return;
    // Only the first leftover element is reported; the ones behind it are not looked at.
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr, expected);
}

// Reads <extension> into ctxt->currentType for simpleContent and complexContent. Unlike a
// restriction it takes neither facets nor a nested <simpleType>, so either one ends up as a
// leftover element and is reported.
void parseExtension(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                    int ownerKind) noexcept {
    xmlSchemaTypePtr type = ctxt->currentType;
    type->flags |= XML_SCHEMAS_TYPE_DERIVATION_METHOD_EXTENSION;
    checkAttributes(ctxt, node, {"id", "base"});
    checkElementID(ctxt, node);
    xmlAttrPtr baseAttr = getUnqualifiedAttr(node, "base");
    bool missing = baseAttr == nullptr;
    if (!missing) {
        const xmlChar *value = attrValue(ctxt, baseAttr);
        // The call stores the base reference as a side effect. A result of 0 with no local name
        // stored is treated like an absent attribute; a nonzero result does not add the
        // missing-attribute error.
        if (value != nullptr &&
            readQNameAttr(ctxt, schema, baseAttr, value, &type->baseNamespace,
                          &type->baseName) == 0 &&
            type->baseName == nullptr)
            missing = true;
    }
    if (missing) requiredAttrError(ctxt, nullptr, node, "base");
    xmlNodePtr child = appendAnnotation(ctxt, type, firstElement(node->children));
    const char *expected = "(annotation?, ((attribute | attributeGroup)*, anyAttribute?))";
    // Only complexContent may add a particle. A <sequence> in an extension under simpleContent is
    // therefore left in child and fails the final check.
    if (ownerKind == kOwnerComplexContent) {
        expected = "(annotation?, ((group | all | choice | sequence)?, ((attribute | "
                   "attributeGroup)*, anyAttribute?)))";
        child = parseContentParticle(ctxt, schema, type, child);
    }
    if (!parseTypeAttributes(ctxt, schema, type, &child, XML_SCHEMA_TYPE_EXTENSION)) return;
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr, expected);
}

// Reads <list> into ctxt->currentType. The item type is recorded in one of two places: as a QName
// in baseName and baseNamespace when itemType is given, or as a parsed anonymous type in content.
void parseList(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node) noexcept {
    xmlSchemaTypePtr type = ctxt->currentType;
    type->flags |= XML_SCHEMAS_TYPE_VARIETY_LIST;
    type->baseType = builtIn("anySimpleType");
    checkAttributes(ctxt, node, {"id", "itemType"});
    checkElementID(ctxt, node);
    xmlAttrPtr itemAttr = getUnqualifiedAttr(node, "itemType");
    // For a list these two fields name the item type, not the base: the base is fixed to
    // anySimpleType above. Code that resolves them must look at the variety flag first.
    type->baseName = nullptr;
    type->baseNamespace = nullptr;
    if (itemAttr != nullptr) {
        const xmlChar *value = attrValue(ctxt, itemAttr);
        if (value != nullptr)
            readQNameAttr(ctxt, schema, itemAttr, value, &type->baseNamespace, &type->baseName);
    }
    xmlNodePtr child = appendAnnotation(ctxt, type, firstElement(node->children));
    bool childType = false;
    if (isXsdElement(child, "simpleType")) {
        childType = true;
        // The attribute takes precedence: the child is reported and skipped, so content and the
        // QName are never both filled from one <list>.
        if (itemAttr != nullptr)
            contentError(ctxt, kListItemTypeCode, node, child,
                         "The attribute 'itemType' and the <simpleType> child are mutually "
                         "exclusive",
                         nullptr);
        else
            type->content = parseSimpleType(ctxt, schema, child, 0);
        child = nextElement(child);
    }
    // A child type that failed was reported already: only a missing one
    // counts here.
    if (itemAttr == nullptr && !childType)
        contentError(ctxt, kListItemTypeCode, node, nullptr,
                     "Either the attribute 'itemType' or the <simpleType> child must be present",
                     nullptr);
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, simpleType?)");
}

// The member type QNames of a union; false when memory ran out (reported).
bool readMemberTypes(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlSchemaTypePtr type,
                     xmlAttrPtr attr, const xmlChar *value) noexcept {
    // Links are appended, so the members keep the order in which the attribute lists them.
    xmlSchemaTypeLinkPtr last = type->memberTypes;
    while (last != nullptr && last->next != nullptr) last = last->next;
    const xmlChar *cur = value;
    while (*cur != 0) {
        while (isBlankChar(*cur)) cur++;
        // Trailing blanks lead here. For "a:x  b:y " the loop yields the tokens "a:x" and "b:y",
        // then skips the last blank and stops instead of making an empty token.
        if (*cur == 0) break;
        const xmlChar *end = cur;
        while (*end != 0 && !isBlankChar(*end)) end++;
        // The dictionary gives a terminated copy of the token, which the QName reader needs
        // because the attribute text runs on behind it. The dictionary owns the string, so no path
        // here frees it.
        const xmlChar *token = xmlDictLookup(ctxt->dict, cur, static_cast<int>(end - cur));
        // The cursor must move before the tests below: the continue for a bad name would otherwise
        // read the same token again without end.
        cur = end;
        if (token == nullptr) {
            parserErrMemory(ctxt, "xmlSchemaParseUnion, duplicating type name");
            return false;
        }
        const xmlChar *ns = nullptr;
        const xmlChar *local = nullptr;
        // One unusable name costs only its own member; the names after it are still read.
        if (readQNameAttr(ctxt, schema, attr, token, &ns, &local) != 0) continue;
        auto *link = newZeroed<xmlSchemaTypeLink>();
        if (link == nullptr) {
            parserErrMemory(ctxt, "xmlSchemaParseUnion, allocating a type link");
            return false;
        }
        xmlSchemaQNameRefPtr ref = newQNameRef(ctxt, XML_SCHEMA_TYPE_SIMPLE, local, ns);
        if (ref == nullptr) {
            // The link is not chained into the type yet, so it would be lost if it were not freed
            // here. Links chained in earlier rounds stay with the type.
            xmlFree(link);
            return false;
        }
        // The link's type field holds a QName reference for now, not a type. It must be resolved
        // before anything reads it as an xmlSchemaType.
        link->type = reinterpret_cast<xmlSchemaTypePtr>(ref);
        if (last == nullptr)
            type->memberTypes = link;
        else
            last->next = link;
        last = link;
    }
    return true;
}

// Reads <union> into ctxt->currentType. Members named by the attribute go into memberTypes as
// references, and members given as children are chained through next from content. Both sources
// may be used together, unlike the two forms of a list.
void parseUnion(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node) noexcept {
    xmlSchemaTypePtr type = ctxt->currentType;
    type->flags |= XML_SCHEMAS_TYPE_VARIETY_UNION;
    type->baseType = builtIn("anySimpleType");
    checkAttributes(ctxt, node, {"id", "memberTypes"});
    checkElementID(ctxt, node);
    xmlAttrPtr membersAttr = getUnqualifiedAttr(node, "memberTypes");
    if (membersAttr != nullptr) {
        const xmlChar *value = attrValue(ctxt, membersAttr);
        // For a union this is the whole attribute text, possibly several names separated by
        // blanks, and no single local name. The separate references are those in memberTypes.
        type->baseName = value;
        if (value != nullptr && !readMemberTypes(ctxt, schema, type, membersAttr, value)) return;
    }
    xmlNodePtr child = appendAnnotation(ctxt, type, firstElement(node->children));
    bool childTypes = false;
    xmlSchemaTypePtr last = nullptr;
    for (; isXsdElement(child, "simpleType"); child = nextElement(child)) {
        // Set before the child is parsed, so that a child that fails still counts as present and
        // does not bring on the error about having no members.
        childTypes = true;
        xmlSchemaTypePtr member = parseSimpleType(ctxt, schema, child, 0);
        // A failed member is left out and last stays put, so the next good member is joined to the
        // previous good one, or becomes the head in content.
        if (member == nullptr) continue;
        if (last == nullptr)
            type->content = member;
        else
            last->next = member;
        last = member;
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, simpleType*)");
    if (membersAttr == nullptr && !childTypes)
        contentError(ctxt, kUnionMembersCode, node, nullptr,
                     "Either the attribute 'memberTypes' or at least one <simpleType> child "
                     "must be present",
                     nullptr);
}

// The required name of a top-level definition when it is an NCName; NULL
// once reported.
const xmlChar *definitionName(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept {
    xmlAttrPtr nameAttr = getUnqualifiedAttr(node, "name");
    if (nameAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "name");
        return nullptr;
    }
    const xmlChar *name = attrValue(ctxt, nameAttr);
    // An existing but invalid name also gives NULL, and callers then drop the whole definition
    // before any type is added.
    if (name == nullptr || pValAttrNodeValue(ctxt, nameAttr, name, builtIn("NCName")) != 0)
        return nullptr;
    return name;
}

// Reads one <simpleType>. A top-level definition needs a name and may carry final; a local one has
// neither. From the point where the type becomes the current one there is no early return, so the
// saved type is always put back. Problems in the derivation are reported, yet the type is still
// returned.
xmlSchemaTypePtr simpleType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                            int topLevel) noexcept {
    xmlSchemaTypePtr type;
    if (topLevel) {
        const xmlChar *name = definitionName(ctxt, node);
        if (name == nullptr) return nullptr;
        if (ctxt->parsingSchemaForSchemas) {
            // The schema for schemas describes the built-in types: they
            // stay those of the datatype library.
            xmlSchemaTypePtr predefined = xmlSchemaGetPredefinedType(name, kXsdNamespace);
            if (predefined != nullptr) {
                // The library's own type is returned as it is: the element's attributes and
                // children are not read and no new type is added to the schema. Names the library
                // does not know go on to the normal path.
                if (!ctxt->redefining) return predefined;
                parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                                  "Redefinition of built-in simple types is not supported",
                                  nullptr, nullptr, nullptr);
                return nullptr;
            }
        }
        type = addType(ctxt, schema, XML_SCHEMA_TYPE_SIMPLE, name, ctxt->targetNamespace, node,
                       1);
        if (type == nullptr) return nullptr;
        type->flags |= XML_SCHEMAS_TYPE_GLOBAL;
        type->contentType = XML_SCHEMA_CONTENT_SIMPLE;
        checkAttributes(ctxt, node, {"id", "name", "final"});
        // A final attribute replaces the schema's defaults, which are consulted only when it is
        // absent. The first slot passed to readBlockFinal is -1 because extension is not among the
        // values a simple type accepts.
        if (xmlAttrPtr attr = getUnqualifiedAttr(node, "final"); attr != nullptr) {
            const xmlChar *value = attrValue(ctxt, attr);
            if (readBlockFinal(value, &type->flags, -1, XML_SCHEMAS_TYPE_FINAL_RESTRICTION, -1,
                               XML_SCHEMAS_TYPE_FINAL_LIST, XML_SCHEMAS_TYPE_FINAL_UNION) != 0)
                valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                           reinterpret_cast<xmlNodePtr>(attr), nullptr,
                           "(#all | List of (list | union | restriction)", value, nullptr,
                           nullptr);
        } else {
            if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_RESTRICTION)
                type->flags |= XML_SCHEMAS_TYPE_FINAL_RESTRICTION;
            if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_LIST)
                type->flags |= XML_SCHEMAS_TYPE_FINAL_LIST;
            if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_UNION)
                type->flags |= XML_SCHEMAS_TYPE_FINAL_UNION;
        }
    } else {
        type = addType(ctxt, schema, XML_SCHEMA_TYPE_SIMPLE, nullptr, ctxt->targetNamespace,
                       node, 0);
        if (type == nullptr) return nullptr;
        type->contentType = XML_SCHEMA_CONTENT_SIMPLE;
        checkAttributes(ctxt, node, {"id"});
    }
    checkElementID(ctxt, node);
    // Nested anonymous types come through here again while the outer type is still being read.
    // Without saving the outer one, the rest of its children would be written into the inner type.
    xmlSchemaTypePtr saved = ctxt->currentType;
    ctxt->currentType = type;
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        type->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    bool restriction = false;
    // Only an empty definition is reported as missing its derivation. An element that is none of
    // the three matches no branch, stays in child and is reported as not allowed below.
    if (child == nullptr) {
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_MISSING, node, nullptr, nullptr,
                     "(annotation?, (restriction | list | union))");
    } else if (isXsdElement(child, "restriction")) {
        restriction = true;
        parseRestriction(ctxt, schema, child, kOwnerSimpleType);
        child = nextElement(child);
    } else if (isXsdElement(child, "list")) {
        parseList(ctxt, schema, child);
        child = nextElement(child);
    } else if (isXsdElement(child, "union")) {
        parseUnion(ctxt, schema, child);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, (restriction | list | union))");
    // Restricted to top-level definitions because the flag is also set while anonymous types
    // inside the redefined one are read, and those may well be lists or unions.
    if (topLevel && ctxt->redefining && !restriction)
        parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                          "This is a redefinition, thus the <simpleType> must have a "
                          "<restriction> child",
                          nullptr, nullptr, nullptr);
    ctxt->currentType = saved;
    return type;
}

// simpleContent or complexContent: (annotation?, (restriction | extension));
// true when one of the two was there.
bool parseContentDerivation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                            int ownerKind) noexcept {
    xmlSchemaTypePtr type = ctxt->currentType;
    xmlNodePtr child = appendAnnotation(ctxt, type, firstElement(node->children));
    const char *expected = "(annotation?, (restriction | extension))";
    bool derivation = false;
    if (isXsdElement(child, "restriction")) {
        derivation = true;
        parseRestriction(ctxt, schema, child, ownerKind);
        child = nextElement(child);
    } else if (isXsdElement(child, "extension")) {
        derivation = true;
        parseExtension(ctxt, schema, child, ownerKind);
        child = nextElement(child);
    } else if (child == nullptr) {
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_MISSING, node, nullptr, nullptr, expected);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr, expected);
    // Says only that the element was there, not that it was read without errors. complexType uses
    // it for the rule on redefinitions.
    return derivation;
}

// The attributes of a <complexType>, with the schema's defaults for block
// and final when they are absent or invalid.
void complexTypeAttributes(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                           xmlSchemaTypePtr type, xmlNodePtr node, int topLevel) noexcept {
    bool finalSeen = false;
    bool blockSeen = false;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns != nullptr) {
            // Attributes in the schema namespace are errors, since the known ones are unqualified;
            // those of other namespaces are ignored.
            if (xmlStrEqual(attr->ns->href, kXsdNamespace)) illegalAttrError(ctxt, attr);
            continue;
        }
        // The name is accepted without action, as definitionName has already read it. For a local
        // type the topLevel tests fail, so name, abstract, final and block all reach the last
        // branch and are reported as illegal.
        auto is = [&](const char *n) { return xmlStrEqual(attr->name, asXml(n)); };
        if (is("id")) {
            checkID(ctxt, attr);
        } else if (is("mixed")) {
            if (readBooleanNode(ctxt, reinterpret_cast<xmlNodePtr>(attr)))
                type->flags |= XML_SCHEMAS_TYPE_MIXED;
        } else if (topLevel && is("name")) {
        } else if (topLevel && is("abstract")) {
            if (readBooleanNode(ctxt, reinterpret_cast<xmlNodePtr>(attr)))
                type->flags |= XML_SCHEMAS_TYPE_ABSTRACT;
        } else if (topLevel && is("final")) {
            const xmlChar *value = attrValue(ctxt, attr);
            // finalSeen is set only for a valid value. After a bad one the error is reported and
            // the schema's defaults apply, as if the attribute were absent.
            if (readBlockFinal(value, &type->flags, XML_SCHEMAS_TYPE_FINAL_EXTENSION,
                               XML_SCHEMAS_TYPE_FINAL_RESTRICTION, -1, -1, -1) != 0)
                valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                           reinterpret_cast<xmlNodePtr>(attr), nullptr,
                           "(#all | List of (extension | restriction))", value, nullptr,
                           nullptr);
            else
                finalSeen = true;
        } else if (topLevel && is("block")) {
            const xmlChar *value = attrValue(ctxt, attr);
            if (readBlockFinal(value, &type->flags, XML_SCHEMAS_TYPE_BLOCK_EXTENSION,
                               XML_SCHEMAS_TYPE_BLOCK_RESTRICTION, -1, -1, -1) != 0)
                valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                           reinterpret_cast<xmlNodePtr>(attr), nullptr,
                           "(#all | List of (extension | restriction)) ", value, nullptr,
                           nullptr);
            else
                blockSeen = true;
        } else {
            illegalAttrError(ctxt, attr);
        }
    }
    // The two defaults are independent: a type with block="extension" and no final keeps its own
    // block flags but takes the final defaults. Local types can never set either marker, so they
    // always take both.
    if (!blockSeen) {
        if (schema->flags & XML_SCHEMAS_BLOCK_DEFAULT_EXTENSION)
            type->flags |= XML_SCHEMAS_TYPE_BLOCK_EXTENSION;
        if (schema->flags & XML_SCHEMAS_BLOCK_DEFAULT_RESTRICTION)
            type->flags |= XML_SCHEMAS_TYPE_BLOCK_RESTRICTION;
    }
    if (!finalSeen) {
        if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_EXTENSION)
            type->flags |= XML_SCHEMAS_TYPE_FINAL_EXTENSION;
        if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_RESTRICTION)
            type->flags |= XML_SCHEMAS_TYPE_FINAL_RESTRICTION;
    }
}

// Reads one <complexType>, with its attributes first because the content forms below adjust the
// flags these set. It then follows one of three forms: simpleContent, complexContent, or content
// written directly in the type. From the point where the current type is replaced there is one
// exit, which restores it.
xmlSchemaTypePtr complexType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                             int topLevel) noexcept {
    xmlSchemaTypePtr type;
    if (topLevel) {
        const xmlChar *name = definitionName(ctxt, node);
        if (name == nullptr) return nullptr;
        type = addType(ctxt, schema, XML_SCHEMA_TYPE_COMPLEX, name, ctxt->targetNamespace, node,
                       1);
        if (type == nullptr) return nullptr;
        type->flags |= XML_SCHEMAS_TYPE_GLOBAL;
    } else {
        type = addType(ctxt, schema, XML_SCHEMA_TYPE_COMPLEX, nullptr, ctxt->targetNamespace,
                       node, 0);
        if (type == nullptr) return nullptr;
    }
    complexTypeAttributes(ctxt, schema, type, node, topLevel);
    xmlSchemaTypePtr saved = ctxt->currentType;
    ctxt->currentType = type;
    xmlSchemaTypePtr result = type;
    bool derivation = false;
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        type->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (isXsdElement(child, "simpleContent")) {
        // Simple content cannot be mixed, so a mixed="true" already taken from the <complexType>
        // element is undone here.
        type->flags &= ~XML_SCHEMAS_TYPE_MIXED;
        type->contentType = XML_SCHEMA_CONTENT_SIMPLE;
        checkAttributes(ctxt, child, {"id"});
        checkElementID(ctxt, child);
        derivation = parseContentDerivation(ctxt, schema, child, kOwnerSimpleContent);
        child = nextElement(child);
    } else if (isXsdElement(child, "complexContent")) {
        // The fixup computes the content type from the derivation.
        type->contentType = XML_SCHEMA_CONTENT_EMPTY;
        checkAttributes(ctxt, child, {"id", "mixed"});
        checkElementID(ctxt, child);
        if (readBoolean(ctxt, child, "mixed")) type->flags |= XML_SCHEMAS_TYPE_MIXED;
        derivation = parseContentDerivation(ctxt, schema, child, kOwnerComplexContent);
        child = nextElement(child);
    } else {
        // Content written directly in the type is shorthand for a restriction of anyType. The base
        // is known at once, so it is set as a type and not as a QName reference.
        type->baseType = builtIn("anyType");
        type->flags |= XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION;
        child = parseContentParticle(ctxt, schema, type, child);
        if (!parseTypeAttributes(ctxt, schema, type, &child, XML_SCHEMA_TYPE_RESTRICTION)) {
            result = nullptr;
            // Clearing child keeps the check below from reporting elements that were merely not
            // reached. The function still runs on to the end so that the current type is restored.
            child = nullptr;
        }
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, (simpleContent | complexContent | ((group | all | choice | "
                     "sequence)?, ((attribute | attributeGroup)*, anyAttribute?))))");
    // The shorthand form leaves derivation false, so it is rejected in a redefinition: such a type
    // has no way to name itself as its base.
    if (result != nullptr && topLevel && ctxt->redefining && !derivation)
        parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                          "This is a redefinition, thus the <complexType> must have a "
                          "<restriction> or <extension> grand-child",
                          nullptr, nullptr, nullptr);
    ctxt->currentType = saved;
    return result;
}

}  // namespace

// Counts one more level of recursion, or reports and refuses. At the limit of 1000 that the
// message gives, a call at depth 999 succeeds and raises it to 1000, and the next one fails. A
// refused call leaves the counter alone, so leaveNesting must follow only a successful one.
bool enterNesting(xmlSchemaParserCtxtPtr ctxt, const char *function) noexcept {
    if (ctxt->componentDepth >= kMaxComponentNesting) {
        internalError(ctxt, function,
                      "the nesting of model groups and local declarations exceeds the limit "
                      "of 1000 levels");
        return false;
    }
    ctxt->componentDepth++;
    return true;
}

void leaveNesting(xmlSchemaParserCtxtPtr ctxt) noexcept { ctxt->componentDepth--; }

xmlSchemaTypePtr parseSimpleType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                 xmlNodePtr node, int topLevel) noexcept {
    // Anonymous types nest through restriction, list and union, and
    // through local declarations: one bound for all of them.
    if (!enterNesting(ctxt, "xmlSchemaParseSimpleType")) return nullptr;
    xmlSchemaTypePtr type = simpleType(ctxt, schema, node, topLevel);
    // The inner function has several early returns; keeping the count out here pairs each
    // successful entry with one exit on every path, failed definitions included.
    leaveNesting(ctxt);
    return type;
}

// Shares its depth counter with parseSimpleType, so a chain that alternates between simple and
// complex types is bounded as a whole. NULL can mean the limit was reached, a bad name or a failed
// allocation.
xmlSchemaTypePtr parseComplexType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                  xmlNodePtr node, int topLevel) noexcept {
    if (!enterNesting(ctxt, "xmlSchemaParseComplexType")) return nullptr;
    xmlSchemaTypePtr type = complexType(ctxt, schema, node, topLevel);
    leaveNesting(ctxt);
    return type;
}

}  // namespace ostrel2::schemas
