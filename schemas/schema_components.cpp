// The component parsers of schema documents: element and attribute
// declarations, model group definitions, the model groups with their
// particles, and wildcards. Components are recorded as the document states
// them; references stay QName references until the fixup resolves them.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Attribute declarations compare their target namespace with this one. A match is reported, but
// the declaration is still built.
constexpr const xmlChar kInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
// These two texts name the expected value when an occurrence attribute is malformed. An all group
// passes narrower texts of its own.
constexpr const char *kMinText = "xs:nonNegativeInteger";
constexpr const char *kMaxText = "(xs:nonNegativeInteger | unbounded)";

// The value of node's required name attribute when it is an NCName (the
// attribute in *attr when asked); NULL once the fault is reported.
const xmlChar *requiredName(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                            xmlAttrPtr *attr = nullptr) noexcept {
    xmlAttrPtr nameAttr = getUnqualifiedAttr(node, "name");
    // Written before any test, so the caller sees the attribute node, or NULL, whatever the
    // outcome. Callers use it to attach later reports to the attribute instead of the element.
    if (attr != nullptr) *attr = nameAttr;
    if (nameAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "name");
        return nullptr;
    }
    const xmlChar *name = attrValue(ctxt, nameAttr);
    if (name == nullptr || pValAttrNodeValue(ctxt, nameAttr, name, builtIn("NCName")) != 0)
        return nullptr;
    return name;
}

// Registers a named top-level definition (with its redefinition record
// inside <redefine>) and marks it pending; false when refused, the record
// then freed.
bool registerDefinition(xmlSchemaParserCtxtPtr ctxt, void *def, const xmlChar *name,
                        const xmlChar *ns) noexcept {
    // The redefinition record must exist before the content of def is parsed. The reference checks
    // for model groups and attribute groups look at ctxt->currentRedef to recognise a reference to
    // the definition being redefined.
    if (ctxt->redefining && !addRedefinition(ctxt, def, name, ns)) {
        xmlFree(def);
        return false;
    }
    if (addGlobal(ctxt, def) != 0) {
        // def is about to be freed while the redefinition record may already point at it. Clearing
        // the pointer matters because later checks read the kind through redefining.
        if (ctxt->currentRedef != nullptr && ctxt->currentRedef->redefining == def)
            ctxt->currentRedef->redefining = nullptr;
        xmlFree(def);
        return false;
    }
    // Only a registered definition becomes pending. Since the refusal paths above free def, adding
    // it earlier would leave a dangling entry in the pending list. On a false result the caller
    // must not touch def again.
    addPending(ctxt, def);
    return true;
}

// A namespace cell of a wildcard; NULL when out of memory (reported).
xmlSchemaWildcardNsPtr newWildcardNs(xmlSchemaParserCtxtPtr ctxt, const xmlChar *ns) noexcept {
    auto *cell = newZeroed<xmlSchemaWildcardNs>();
    if (cell == nullptr) {
        parserErrMemory(ctxt, "creating wildcard namespace constraint item");
        return nullptr;
    }
    // Only the name is filled in. A NULL ns is a legal value and stands for "no namespace", so
    // callers test the cell itself for failure, not its name. The list walk in parseWildcardNs
    // relies on next starting out as NULL.
    cell->namespaceName = ns;
    return cell;
}

// The namespace constraint and the processing mode of a wildcard: 0, the
// last code reported, or -1 when a cell cannot be made.
int parseWildcardNs(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr wc,
                    xmlNodePtr node) noexcept {
    int ret = 0;
    xmlAttrPtr pcAttr = getUnqualifiedAttr(node, "processContents");
    const xmlChar *pc = attrValue(ctxt, pcAttr);
    // An absent attribute means strict. The stored codes are 1 for skip, 2 for lax and 3 for
    // strict.
    if (pc == nullptr || xmlStrEqual(pc, asXml("strict"))) {
        wc->processContents = 3;
    } else if (xmlStrEqual(pc, asXml("skip"))) {
        wc->processContents = 1;
    } else if (xmlStrEqual(pc, asXml("lax"))) {
        wc->processContents = 2;
    } else {
        valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, reinterpret_cast<xmlNodePtr>(pcAttr),
                   nullptr, "(strict | skip | lax)", pc, nullptr, nullptr);
        // After a bad value the mode falls back to strict, so the field holds one of the three
        // codes even when the function returns an error.
        wc->processContents = 3;
        ret = XML_SCHEMAP_S4S_ATTR_INVALID_VALUE;
    }
    xmlAttrPtr nsAttr = getUnqualifiedAttr(node, "namespace");
    const xmlChar *value = attrValue(ctxt, nsAttr);
    if (value == nullptr || xmlStrEqual(value, asXml("##any"))) {
        // An absent namespace attribute equals ##any. The flag alone carries that, and both the
        // namespace list and excludedNamespace stay untouched.
        wc->anyNamespace = 1;
        return ret;
    }
    if (xmlStrEqual(value, asXml("##other"))) {
        // ##other is kept as one excluded cell holding the target namespace. In a schema without a
        // target namespace the cell still exists and its name is NULL, so readers must tell a
        // missing cell from a cell with a NULL name.
        wc->excludedNamespace = newWildcardNs(ctxt, ctxt->targetNamespace);
        return wc->excludedNamespace == nullptr ? -1 : ret;
    }
    xmlSchemaWildcardNsPtr last = nullptr;
    // Splits the value at XML whitespace and appends one cell per distinct namespace, in document
    // order. For "##local urn:a ##local" the first token adds a cell with a NULL name, the second
    // adds urn:a, and the third finds NULL already present and adds nothing, leaving two cells.
    const xmlChar *cur = value;
    while (*cur != 0) {
        while (*cur == ' ' || *cur == '\t' || *cur == '\n' || *cur == '\r') cur++;
        // Trailing blanks end here. Without this test they would produce an empty token.
        if (*cur == 0) break;
        const xmlChar *end = cur;
        while (*end != 0 && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') end++;
        // The dictionary returns the same pointer for equal strings, which lets the duplicate scan
        // below compare with == instead of comparing text. The cells store this pointer without
        // copying it, so the name must live as long as the dictionary does.
        const xmlChar *token = xmlDictLookup(ctxt->dict, cur, static_cast<int>(end - cur));
        cur = end;
        if (token == nullptr) {
            parserErrMemory(ctxt, "interning a wildcard namespace");
            return -1;
        }
        // These two keywords are valid only as the whole value, which was handled above. Inside a
        // list the token is reported and skipped while the rest is still read: "##any urn:a"
        // returns the error code but leaves one cell for urn:a.
        if (xmlStrEqual(token, asXml("##other")) || xmlStrEqual(token, asXml("##any"))) {
            valueError(ctxt, XML_SCHEMAP_WILDCARD_INVALID_NS_MEMBER,
                       reinterpret_cast<xmlNodePtr>(nsAttr), nullptr,
                       "((##any | ##other) | List of (xs:anyURI | (##targetNamespace | "
                       "##local)))",
                       value, nullptr, nullptr);
            ret = XML_SCHEMAP_WILDCARD_INVALID_NS_MEMBER;
            continue;
        }
        const xmlChar *ns;
        if (xmlStrEqual(token, asXml("##targetNamespace"))) {
            ns = ctxt->targetNamespace;
        } else if (xmlStrEqual(token, asXml("##local"))) {
            ns = nullptr;
        } else {
            // An invalid URI is reported and still used.
            pValAttrNodeValue(ctxt, nsAttr, token, builtIn("anyURI"));
            ns = token;
        }
        bool present = false;
        for (xmlSchemaWildcardNsPtr c = wc->namespaces; c != nullptr; c = c->next)
            if (c->namespaceName == ns) present = true;
        // Repeating a namespace is harmless and is dropped without a report.
        if (present) continue;
        xmlSchemaWildcardNsPtr cell = newWildcardNs(ctxt, ns);
        if (cell == nullptr) return -1;
        if (last == nullptr)
            wc->namespaces = cell;
        else
            last->next = cell;
        last = cell;
    }
    return ret;
}

// Builds the particle for an <any> inside a choice or sequence, with the wildcard as its term. A
// NULL result means either a failed allocation or an occurrence range of zero to zero, and the
// caller's chain skips it in both cases.
xmlSchemaParticlePtr parseAny(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                              xmlNodePtr node) noexcept {
    checkAttributes(ctxt, node, {"id", "minOccurs", "maxOccurs", "namespace", "processContents"});
    checkElementID(ctxt, node);
    int min = readMinOccurs(ctxt, node, -1, kMinText);
    int max = readMaxOccurs(ctxt, node, 0, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED, kMaxText);
    checkParticleOccurs(ctxt, node, min, max);
    xmlSchemaWildcardPtr wc = addWildcard(ctxt, schema, XML_SCHEMA_TYPE_ANY, node);
    if (wc == nullptr) return nullptr;
    parseWildcardNs(ctxt, wc, node);
    // The annotation is held locally until a particle exists to own it, so both NULL exits below
    // have to free it.
    xmlSchemaAnnotPtr annot = nullptr;
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        annot = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
    // minOccurs="0" maxOccurs="0" means the particle is absent from the content model. The test
    // comes after the attributes and children were checked, so faults in such an element are still
    // reported.
    if (min == 0 && max == 0) {
        freeAnnotationChain(annot);
        return nullptr;
    }
    xmlSchemaParticlePtr particle = addParticle(ctxt, node, min, max);
    if (particle == nullptr) {
        freeAnnotationChain(annot);
        return nullptr;
    }
    particle->annotations = annot;
    particle->term = wc;
    return particle;
}

}  // namespace

// Turns <group ref="..."> into a particle whose term is a QName reference, not a model group. The
// caller has to make the enclosing group pending, which parseModelGroup does through hasRefs,
// because nothing here registers the particle for the fixup.
xmlSchemaParticlePtr parseGroupRef(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                   xmlNodePtr node) noexcept {
    xmlAttrPtr refAttr = getUnqualifiedAttr(node, "ref");
    if (refAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "ref");
        return nullptr;
    }
    const xmlChar *ns = nullptr;
    const xmlChar *local = nullptr;
    const xmlChar *value = attrValue(ctxt, refAttr);
    // A missing or unreadable QName leaves nothing to refer to, so the element is given up before
    // a particle is made. The report has been left to the reading functions.
    if (value == nullptr || readQNameAttr(ctxt, schema, refAttr, value, &ns, &local) != 0)
        return nullptr;
    // The reference is still made when its namespace may not be referenced.
    checkReference(ctxt, node, refAttr, ns);
    int min = readMinOccurs(ctxt, node, -1, kMinText);
    int max = readMaxOccurs(ctxt, node, 0, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED, kMaxText);
    checkAttributes(ctxt, node, {"ref", "id", "minOccurs", "maxOccurs"});
    checkElementID(ctxt, node);
    xmlSchemaParticlePtr particle = addParticle(ctxt, node, min, max);
    if (particle == nullptr) return nullptr;
    // Until the fixup replaces it, term points at a QName reference record. Code that runs before
    // then must look at the kind before treating it as a group.
    particle->term = newQNameRef(ctxt, XML_SCHEMA_TYPE_GROUP, local, ns);
    if (particle->term == nullptr) return nullptr;
    setQNameRefNode(static_cast<xmlSchemaQNameRefPtr>(particle->term), node);
    checkParticleOccurs(ctxt, node, min, max);
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        particle->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
    // A zero to zero range yields no particle for the caller, but only after the attributes and
    // the content have been checked.
    if (min == 0 && max == 0) return nullptr;
    return particle;
}

namespace {

// Inside <redefine>: whether a group reference names the model group
// definition being redefined, and if so whether it may stay.
bool keepRedefiningReference(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                             xmlSchemaParticlePtr particle) noexcept {
    // Rules on self-references apply only while a model group definition is being redefined. The
    // kind is read by treating the definition as an int, which requires kind to be the first
    // member of each definition type stored in redefining.
    xmlSchemaRedef *redef = ctxt->currentRedef;
    if (!ctxt->redefining || redef == nullptr || redef->redefining == nullptr ||
        *static_cast<int *>(redef->redefining) != XML_SCHEMA_TYPE_GROUP)
        return true;
    auto *ref = static_cast<xmlSchemaQNameRefPtr>(particle->term);
    // Both the local name and the namespace must match. A reference to some other group is
    // ordinary and passes without being counted.
    if (!xmlStrEqual(ref->name, redef->name) || !xmlStrEqual(ref->targetNamespace, redef->refNamespace))
        return true;
    xmlChar *qname = nullptr;
    const char *message = nullptr;
    // redefCount holds the self-references met so far. The first is accepted if it occurs exactly
    // once; any further one is refused whatever its range. With maxOccurs="2" on the first, that
    // one is refused and counted, and a second reference then gets the "more than one" message.
    if (ctxt->redefCount != 0)
        message = "The redefining model group definition '%s' must not contain more than one "
                  "reference to the redefined definition";
    else if (particle->minOccurs != 1 || particle->maxOccurs != 1)
        message = "The redefining model group definition '%s' must not contain a reference to "
                  "the redefined definition with a maxOccurs/minOccurs other than 1";
    if (message == nullptr) {
        // The accepted reference is remembered in the redefinition record, which links it to the
        // definition being replaced.
        redef->innerReference = ref;
        ctxt->redefCount = 1;
        return true;
    }
    parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node, message,
                      qnameForReport(&qname, ref->targetNamespace, ref->name), nullptr, nullptr);
    // qnameForReport may allocate the text it formats and hand it back through qname, so it can be
    // freed only after the report has been made.
    if (qname != nullptr) xmlFree(qname);
    // A refused reference also withdraws one accepted earlier, so the record does not keep an
    // inner reference for a definition that broke the rule. The false result makes parseModelGroup
    // leave the particle out of the chain.
    redef->innerReference = nullptr;
    ctxt->redefCount++;
    return false;
}

}  // namespace

// Reports an inconsistent range but changes nothing, so callers go on with the values as read.
// Zero to zero is allowed and an unbounded maximum fits any minimum. A range of 2 to 0 is reported
// at maxOccurs for being below 1; a range of 3 to 2 is reported at minOccurs for exceeding the
// maximum.
void checkParticleOccurs(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int minOccurs,
                         int maxOccurs) noexcept {
    if ((minOccurs == 0 && maxOccurs == 0) || maxOccurs == XML_SCHEMAS_MAX_OCCURS_UNBOUNDED)
        return;
    if (maxOccurs < 1) {
        attrValueError(ctxt, XML_SCHEMAP_P_PROPS_CORRECT_2_2, node,
                       getUnqualifiedAttr(node, "maxOccurs"), "maxOccurs",
                       "The value must be greater than or equal to 1");
    } else if (minOccurs > maxOccurs) {
        attrValueError(ctxt, XML_SCHEMAP_P_PROPS_CORRECT_2_1, node,
                       getUnqualifiedAttr(node, "minOccurs"), "minOccurs",
                       "The value must not be greater than the value of 'maxOccurs'");
    }
}

// Builds the attribute wildcard of a type or attribute group. There are no occurrence attributes
// here, so the wildcard is returned directly instead of inside a particle.
xmlSchemaWildcardPtr parseAnyAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                       xmlNodePtr node) noexcept {
    xmlSchemaWildcardPtr wc = addWildcard(ctxt, schema, XML_SCHEMA_TYPE_ANY_ATTRIBUTE, node);
    if (wc == nullptr) return nullptr;
    checkAttributes(ctxt, node, {"id", "namespace", "processContents"});
    checkElementID(ctxt, node);
    // Any nonzero result drops the wildcard, a reported bad value included. This is stricter than
    // parseAny, which keeps its wildcard with whatever could be read.
    if (parseWildcardNs(ctxt, wc, node) != 0) return nullptr;
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        wc->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
    return wc;
}

// Parses both global and local elements, and the result type depends on topLevel: an
// xmlSchemaElementPtr when it is set, otherwise an xmlSchemaParticlePtr. Callers must cast to
// match. A local element carrying ref takes its own branch and returns early; the other local ones
// share the declaration code with the global ones.
void *parseElement(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                   int topLevel, int *isRef) noexcept {
    // Cleared first so that the caller can read it after any early NULL return.
    if (isRef != nullptr) *isRef = 0;
    xmlAttrPtr nameAttr = getUnqualifiedAttr(node, "name");
    // A global element cannot be a reference, so ref is not looked up there. It is also missing
    // from the attribute list checked for global declarations below.
    xmlAttrPtr refAttr = topLevel ? nullptr : getUnqualifiedAttr(node, "ref");
    if (refAttr == nullptr && nameAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "name");
        return nullptr;
    }
    checkElementID(ctxt, node);
    // The annotation is read first but has no owner until a particle or a declaration takes it
    // near the end. Each return in between has to free it, and so must any new early exit.
    xmlSchemaAnnotPtr annot = nullptr;
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        annot = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    xmlSchemaParticlePtr particle = nullptr;
    int min = 1;
    int max = 1;
    // Occurrence belongs to the particle and not to the declaration, so only a local element gets
    // one. For a global element particle stays NULL and must not be used.
    if (!topLevel) {
        min = readMinOccurs(ctxt, node, -1, kMinText);
        max = readMaxOccurs(ctxt, node, 0, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED, kMaxText);
        checkParticleOccurs(ctxt, node, min, max);
        particle = addParticle(ctxt, node, min, max);
        if (particle == nullptr) {
            freeAnnotationChain(annot);
            return nullptr;
        }
    }

    if (refAttr != nullptr) {
        // Set before the reference is read, so the parent group learns of the reference even when
        // this call ends up returning NULL.
        if (isRef != nullptr) *isRef = 1;
        const xmlChar *ns = nullptr;
        const xmlChar *local = nullptr;
        const xmlChar *value = attrValue(ctxt, refAttr);
        if (value == nullptr || readQNameAttr(ctxt, schema, refAttr, value, &ns, &local) == -1) {
            freeAnnotationChain(annot);
            return nullptr;
        }
        checkReference(ctxt, node, refAttr, ns);
        // With both attributes present the fault is reported and ref wins; the name is not used
        // any further.
        if (nameAttr != nullptr)
            exclusiveAttrsError(ctxt, XML_SCHEMAP_SRC_ELEMENT_2_1, nullptr, nameAttr, "ref",
                                "name");
        bool reported = false;
        for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
            if (attr->ns == nullptr) {
                if (xmlStrEqual(attr->name, asXml("ref")) ||
                    xmlStrEqual(attr->name, asXml("name")) ||
                    xmlStrEqual(attr->name, asXml("id")) ||
                    xmlStrEqual(attr->name, asXml("minOccurs")) ||
                    xmlStrEqual(attr->name, asXml("maxOccurs")))
                    continue;
                // Only the first surplus attribute is reported: for type="t" nillable="true"
                // beside ref there is one report, for type. Attributes in the schema namespace
                // itself are each reported, and those of foreign namespaces are accepted silently.
                if (!reported)
                    attrValueError(ctxt, XML_SCHEMAP_SRC_ELEMENT_2_2, node, attr,
                                   asChars(attr->name),
                                   "Only the attributes 'minOccurs', 'maxOccurs' and 'id' are "
                                   "allowed in addition to 'ref'");
                reported = true;
            } else if (xmlStrEqual(attr->ns->href, kXsdNamespace)) {
                illegalAttrError(ctxt, attr);
            }
        }
        if (child != nullptr)
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(annotation?)");
        // Such a reference takes no part in the content model. Only this branch drops a zero to
        // zero range; a local declaration with that range still returns its particle.
        if (min == 0 && max == 0) {
            freeAnnotationChain(annot);
            return nullptr;
        }
        particle->term = newQNameRef(ctxt, XML_SCHEMA_TYPE_ELEMENT, local, ns);
        if (particle->term == nullptr) {
            freeAnnotationChain(annot);
            return nullptr;
        }
        setQNameRefNode(static_cast<xmlSchemaQNameRefPtr>(particle->term), node);
        particle->annotations = annot;
        // The term is still a QName reference, so the particle is queued for the fixup to resolve
        // it.
        addPending(ctxt, particle);
        return particle;
    }

    const xmlChar *name = attrValue(ctxt, nameAttr);
    if (name == nullptr || pValAttrNodeValue(ctxt, nameAttr, name, builtIn("NCName")) != 0) {
        freeAnnotationChain(annot);
        return nullptr;
    }
    // Local elements have no namespace unless something qualifies them. The form attribute
    // outranks the schema default: form="unqualified" keeps ns NULL even when
    // XML_SCHEMAS_QUALIF_ELEM is set. An invalid form is reported and also leaves ns NULL.
    const xmlChar *ns = nullptr;
    xmlAttrPtr formAttr = topLevel ? nullptr : getUnqualifiedAttr(node, "form");
    if (topLevel) {
        ns = ctxt->targetNamespace;
    } else if (formAttr != nullptr) {
        const xmlChar *form = attrValue(ctxt, formAttr);
        if (xmlStrEqual(form, asXml("qualified")))
            ns = ctxt->targetNamespace;
        else if (!xmlStrEqual(form, asXml("unqualified")))
            valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                       reinterpret_cast<xmlNodePtr>(formAttr), nullptr,
                       "(qualified | unqualified)", form, nullptr, nullptr);
    } else if (schema->flags & XML_SCHEMAS_QUALIF_ELEM) {
        ns = ctxt->targetNamespace;
    }
    // From here on nothing returns early, so the annotation is certain to reach the declaration at
    // the end.
    xmlSchemaElementPtr decl = addElement(ctxt, name, ns, node, topLevel);
    if (decl == nullptr) {
        freeAnnotationChain(annot);
        return nullptr;
    }
    if (topLevel) {
        decl->flags |= XML_SCHEMAS_ELEM_GLOBAL | XML_SCHEMAS_ELEM_TOPLEVEL;
        checkAttributes(ctxt, node,
                        {"name", "type", "id", "default", "fixed", "block", "nillable", "final",
                         "abstract", "substitutionGroup"});
        if (xmlAttrPtr attr = getUnqualifiedAttr(node, "substitutionGroup"); attr != nullptr) {
            const xmlChar *value = attrValue(ctxt, attr);
            // The substitution group head is stored by name only. It may be declared later in the
            // document, so it cannot be looked up yet.
            if (value != nullptr)
                readQNameAttr(ctxt, schema, attr, value, &decl->substGroupNamespace,
                              &decl->substGroupName);
        }
        if (readBoolean(ctxt, node, "abstract")) decl->flags |= XML_SCHEMAS_ELEM_ABSTRACT;
        if (xmlAttrPtr attr = getUnqualifiedAttr(node, "final"); attr != nullptr) {
            const xmlChar *value = attrValue(ctxt, attr);
            // The -1 arguments stand for derivation kinds that final does not accept on an
            // element, and the call for block below passes one more real flag, for substitution. A
            // present attribute replaces the schema's defaults entirely, since the defaults are
            // applied only when it is absent.
            if (readBlockFinal(value, &decl->flags, XML_SCHEMAS_ELEM_FINAL_EXTENSION,
                               XML_SCHEMAS_ELEM_FINAL_RESTRICTION, -1, -1, -1) != 0)
                valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                           reinterpret_cast<xmlNodePtr>(attr), nullptr,
                           "(#all | List of (extension | restriction))", value, nullptr, nullptr);
        } else {
            if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_EXTENSION)
                decl->flags |= XML_SCHEMAS_ELEM_FINAL_EXTENSION;
            if (schema->flags & XML_SCHEMAS_FINAL_DEFAULT_RESTRICTION)
                decl->flags |= XML_SCHEMAS_ELEM_FINAL_RESTRICTION;
        }
    } else {
        // Local declarations accept form and the occurrence attributes, while final, abstract and
        // substitutionGroup are left out because they make sense only for a global element.
        checkAttributes(ctxt, node,
                        {"name", "type", "id", "default", "fixed", "block", "nillable",
                         "maxOccurs", "minOccurs", "form"});
    }
    if (xmlAttrPtr attr = getUnqualifiedAttr(node, "block"); attr != nullptr) {
        const xmlChar *value = attrValue(ctxt, attr);
        if (readBlockFinal(value, &decl->flags, XML_SCHEMAS_ELEM_BLOCK_EXTENSION,
                           XML_SCHEMAS_ELEM_BLOCK_RESTRICTION,
                           XML_SCHEMAS_ELEM_BLOCK_SUBSTITUTION, -1, -1) != 0)
            valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                       reinterpret_cast<xmlNodePtr>(attr), nullptr,
                       "(#all | List of (extension | restriction | substitution))", value,
                       nullptr, nullptr);
    } else {
        // The schema-wide defaults are translated bit by bit because the schema and the element
        // use different flag constants for the same kinds.
        if (schema->flags & XML_SCHEMAS_BLOCK_DEFAULT_RESTRICTION)
            decl->flags |= XML_SCHEMAS_ELEM_BLOCK_RESTRICTION;
        if (schema->flags & XML_SCHEMAS_BLOCK_DEFAULT_EXTENSION)
            decl->flags |= XML_SCHEMAS_ELEM_BLOCK_EXTENSION;
        if (schema->flags & XML_SCHEMAS_BLOCK_DEFAULT_SUBSTITUTION)
            decl->flags |= XML_SCHEMAS_ELEM_BLOCK_SUBSTITUTION;
    }
    if (readBoolean(ctxt, node, "nillable")) decl->flags |= XML_SCHEMAS_ELEM_NILLABLE;
    xmlAttrPtr typeAttr = getUnqualifiedAttr(node, "type");
    if (typeAttr != nullptr) {
        const xmlChar *value = attrValue(ctxt, typeAttr);
        // The namespace is checked only when the QName was read without a fault, so a malformed
        // type does not cause a second report.
        if (value != nullptr &&
            readQNameAttr(ctxt, schema, typeAttr, value, &decl->typeNamespace,
                          &decl->typeName) == 0)
            checkReference(ctxt, node, typeAttr, decl->typeNamespace);
    }
    xmlAttrPtr defaultAttr = getUnqualifiedAttr(node, "default");
    xmlAttrPtr fixedAttr = getUnqualifiedAttr(node, "fixed");
    // When both are given, default is kept and the declaration is not marked fixed.
    // parseGlobalAttribute settles the same conflict the other way round, in favour of fixed.
    if (defaultAttr != nullptr) {
        decl->valueConstraint = attrValue(ctxt, defaultAttr);
        if (fixedAttr != nullptr)
            exclusiveAttrsError(ctxt, XML_SCHEMAP_SRC_ELEMENT_1, nullptr, fixedAttr, "default",
                                "fixed");
    } else if (fixedAttr != nullptr) {
        decl->flags |= XML_SCHEMAS_ELEM_FIXED;
        decl->valueConstraint = attrValue(ctxt, fixedAttr);
    }

    if (isXsdElement(child, "complexType") || isXsdElement(child, "simpleType")) {
        // With a type attribute present the inline type is reported and left unparsed, so typeDef
        // stays unset and the named type applies.
        if (typeAttr != nullptr)
            contentError(ctxt, XML_SCHEMAP_SRC_ELEMENT_3, node, child,
                         isXsdElement(child, "complexType")
                             ? "The attribute 'type' and the <complexType> child are mutually "
                               "exclusive"
                             : "The attribute 'type' and the <simpleType> child are mutually "
                               "exclusive",
                         nullptr);
        else if (isXsdElement(child, "complexType"))
            decl->typeDef = parseComplexType(ctxt, schema, child, 0);
        else
            decl->typeDef = parseSimpleType(ctxt, schema, child, 0);
        // The child is passed over in either case. Otherwise it would be reported again as
        // misplaced content further down.
        child = nextElement(child);
    }
    xmlSchemaIDCPtr lastConstraint = nullptr;
    // Collects unique, key and keyref children in document order. The sole exit is kind 0, so the
    // loop depends on isXsdElement answering no for a NULL child. A constraint that cannot be
    // parsed is skipped, and continue still moves on to the next sibling.
    for (;; child = nextElement(child)) {
        int kind = isXsdElement(child, "unique")   ? XML_SCHEMA_TYPE_IDC_UNIQUE
                   : isXsdElement(child, "key")    ? XML_SCHEMA_TYPE_IDC_KEY
                   : isXsdElement(child, "keyref") ? XML_SCHEMA_TYPE_IDC_KEYREF
                                                   : 0;
        if (kind == 0) break;
        // A constraint gets the namespace of its element, which is NULL for an unqualified local
        // one.
        xmlSchemaIDCPtr constraint =
            parseIdentityConstraint(ctxt, schema, child, kind, decl->targetNamespace);
        if (constraint == nullptr) continue;
        if (lastConstraint == nullptr)
            decl->constraints = constraint;
        else
            lastConstraint->next = constraint;
        lastConstraint = constraint;
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, ((simpleType | complexType)?, (unique | key | keyref)*))");
    // The declaration takes over the annotation even for a local element. In the reference branch
    // the particle takes it instead, since no declaration exists there.
    decl->annotations = annot;
    if (topLevel) return decl;
    particle->term = decl;
    return particle;
}

// Parses an attribute declared directly under the schema. Once the declaration has been added,
// later faults are only reported and the declaration is still returned, so a non-NULL result does
// not mean the element was free of errors.
xmlSchemaAttributePtr parseGlobalAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                           xmlNodePtr node) noexcept {
    xmlAttrPtr nameAttr = nullptr;
    const xmlChar *name = requiredName(ctxt, node, &nameAttr);
    if (name == nullptr) return nullptr;
    // The name xmlns is reserved for namespace declarations, so no declaration is made at all. The
    // namespace clash tested next is milder: it is reported and parsing goes on.
    if (xmlStrEqual(name, asXml("xmlns"))) {
        valueError(ctxt, XML_SCHEMAP_NO_XMLNS, reinterpret_cast<xmlNodePtr>(nameAttr),
                   builtIn("NCName"), nullptr, name,
                   "The value of the attribute must not match 'xmlns'", nullptr);
        return nullptr;
    }
    if (xmlStrEqual(ctxt->targetNamespace, kInstanceNamespace))
        parserCustomError(ctxt, XML_SCHEMAP_NO_XSI, nullptr, node,
                          "The target namespace must not match '%s'",
                          kInstanceNamespace, nullptr, nullptr);
    xmlSchemaAttributePtr decl = addAttribute(ctxt, schema, name, ctxt->targetNamespace, node, 1);
    if (decl == nullptr) return nullptr;
    decl->flags |= XML_SCHEMAS_ATTR_GLOBAL;
    checkAttributes(ctxt, node, {"id", "default", "fixed", "name", "type"});
    checkElementID(ctxt, node);
    xmlAttrPtr typeAttr = getUnqualifiedAttr(node, "type");
    if (typeAttr != nullptr) {
        const xmlChar *value = attrValue(ctxt, typeAttr);
        if (value != nullptr)
            readQNameAttr(ctxt, schema, typeAttr, value, &decl->typeNamespace, &decl->typeName);
    }
    xmlAttrPtr fixedAttr = getUnqualifiedAttr(node, "fixed");
    xmlAttrPtr defaultAttr = getUnqualifiedAttr(node, "default");
    // fixed is taken first and wins if default is present too. The flag tells later code whether
    // valueConstraint is a fixed value or only a default.
    if (fixedAttr != nullptr) {
        decl->valueConstraint = attrValue(ctxt, fixedAttr);
        decl->flags |= XML_SCHEMAS_ATTR_FIXED;
    }
    if (defaultAttr != nullptr) {
        if (fixedAttr != nullptr)
            exclusiveAttrsError(ctxt, XML_SCHEMAP_SRC_ATTRIBUTE_1, nullptr, defaultAttr,
                                "default", "fixed");
        else
            decl->valueConstraint = attrValue(ctxt, defaultAttr);
    }
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        decl->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (isXsdElement(child, "simpleType")) {
        // As with elements, the type attribute wins over an inline type, which is passed over
        // without being parsed.
        if (typeAttr != nullptr)
            contentError(ctxt, XML_SCHEMAP_SRC_ATTRIBUTE_4, node, child,
                         "The attribute 'type' and the <simpleType> child are mutually "
                         "exclusive",
                         nullptr);
        else
            decl->typeDef = parseSimpleType(ctxt, schema, child, 0);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, simpleType?)");
    return decl;
}

// Parses <group name="...">. The definition is registered before its content is read, so that
// during a redefinition the nested references can be checked against it.
xmlSchemaModelGroupDefPtr parseModelGroupDef(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                             xmlNodePtr node) noexcept {
    const xmlChar *name = requiredName(ctxt, node);
    if (name == nullptr) return nullptr;
    auto *def = newZeroed<xmlSchemaModelGroupDef>();
    if (def == nullptr) {
        parserErrMemory(ctxt, "adding group");
        return nullptr;
    }
    def->kind = XML_SCHEMA_TYPE_GROUP;
    def->name = name;
    def->targetNamespace = ctxt->targetNamespace;
    def->node = node;
    // On refusal registerDefinition has already freed def, so there is nothing to clean up here.
    if (!registerDefinition(ctxt, def, name, def->targetNamespace)) return nullptr;
    checkAttributes(ctxt, node, {"name", "id"});
    checkElementID(ctxt, node);
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        def->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (isXsdElement(child, "all") || isXsdElement(child, "choice") ||
        isXsdElement(child, "sequence")) {
        int kind = isXsdElement(child, "all")      ? XML_SCHEMA_TYPE_ALL
                   : isXsdElement(child, "choice") ? XML_SCHEMA_TYPE_CHOICE
                                                   : XML_SCHEMA_TYPE_SEQUENCE;
        // The last argument asks for the bare group without a particle, which makes the cast
        // valid. If parsing fails, modelGroup is NULL and the definition is kept with empty
        // content.
        def->modelGroup =
            static_cast<xmlSchemaModelGroupPtr>(parseModelGroup(ctxt, schema, child, kind, 0));
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, (all | choice | sequence)?)");
    return def;
}

// Parses all, choice and sequence, calling itself for nested choices and sequences. With
// withParticle set the result is a particle wrapping the group, otherwise the group itself, and
// callers have to cast accordingly.
void *parseModelGroup(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                      int kind, int withParticle) noexcept {
    // Nested groups come back here once per level: the depth is bounded
    // since a caller's tree need not be.
    if (!enterNesting(ctxt, "xmlSchemaParseModelGroup")) return nullptr;
    void *result = nullptr;
    // The single-pass loop gives every failure after enterNesting one way out. A break lands on
    // leaveNesting, whereas a plain return from inside would leave the depth count raised.
    do {
        xmlSchemaModelGroupPtr group = addModelGroup(ctxt, schema, kind, node);
        if (group == nullptr) break;
        xmlSchemaParticlePtr particle = nullptr;
        int min = 1;
        int max = 1;
        if (withParticle) {
            // An all group may be optional but never repeated, so its minimum is 0 or 1 and its
            // maximum must be 1. Choice and sequence take any range.
            if (kind == XML_SCHEMA_TYPE_ALL) {
                min = readMinOccurs(ctxt, node, 1, "(0 | 1)");
                max = readMaxOccurs(ctxt, node, 1, 1, "1");
            } else {
                min = readMinOccurs(ctxt, node, -1, kMinText);
                max = readMaxOccurs(ctxt, node, 0, XML_SCHEMAS_MAX_OCCURS_UNBOUNDED, kMaxText);
            }
            checkParticleOccurs(ctxt, node, min, max);
            particle = addParticle(ctxt, node, min, max);
            if (particle == nullptr) break;
            particle->term = group;
            checkAttributes(ctxt, node, {"id", "maxOccurs", "minOccurs"});
        } else {
            checkAttributes(ctxt, node, {"id"});
        }
        checkElementID(ctxt, node);
        xmlNodePtr child = firstElement(node->children);
        if (isXsdElement(child, "annotation")) {
            group->annotations = parseAnnotation(ctxt, child, 1);
            child = nextElement(child);
        }
        bool hasRefs = false;
        xmlSchemaParticlePtr last = nullptr;
        // Appends to the singly linked particle list and ignores NULL, so callers can pass on a
        // child's result untested. With children a, b and c where b yields NULL, firstParticle is
        // a and a->next is c.
        auto chain = [&](xmlSchemaParticlePtr p) {
            if (p == nullptr) return;
            if (last == nullptr)
                group->firstParticle = p;
            else
                last->next = p;
            last = p;
        };
        if (kind == XML_SCHEMA_TYPE_ALL) {
            for (; child != nullptr; child = nextElement(child)) {
                // An all group holds nothing but elements. The first other child is reported and
                // ends the loop, leaving the particles chained so far in place.
                if (!isXsdElement(child, "element")) {
                    contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                                 "(annotation?, (annotation?, element*)");
                    break;
                }
                int isRef = 0;
                auto *p = static_cast<xmlSchemaParticlePtr>(
                    parseElement(ctxt, schema, child, 0, &isRef));
                // Checked before the NULL test because parseElement sets isRef even when it drops
                // the reference.
                if (isRef) hasRefs = true;
                if (p == nullptr) continue;
                // Elements of an all group occur at most once. A larger bound is reported and then
                // cut to 1, so the group never holds a particle beyond the limit: a range of 2 to
                // 5 gives two reports and becomes 1 to 1.
                if (p->minOccurs > 1) {
                    parserCustomError(ctxt, XML_SCHEMAP_COS_ALL_LIMITED, nullptr, child,
                                      "Invalid value for minOccurs (must be 0 or 1)", nullptr,
                                      nullptr, nullptr);
                    p->minOccurs = 1;
                }
                if (p->maxOccurs > 1) {
                    parserCustomError(ctxt, XML_SCHEMAP_COS_ALL_LIMITED, nullptr, child,
                                      "Invalid value for maxOccurs (must be 0 or 1)", nullptr,
                                      nullptr, nullptr);
                    p->maxOccurs = 1;
                }
                chain(p);
            }
        } else {
            for (; child != nullptr; child = nextElement(child)) {
                if (isXsdElement(child, "element")) {
                    int isRef = 0;
                    chain(static_cast<xmlSchemaParticlePtr>(
                        parseElement(ctxt, schema, child, 0, &isRef)));
                    if (isRef) hasRefs = true;
                } else if (isXsdElement(child, "group")) {
                    // Set whether or not the reference is kept, so the group becomes pending in
                    // either case.
                    hasRefs = true;
                    xmlSchemaParticlePtr p = parseGroupRef(ctxt, schema, child);
                    // Inside a redefinition the group being redefined may be referenced once only.
                    // A refused reference is left out of the chain.
                    if (p != nullptr && keepRedefiningReference(ctxt, child, p)) chain(p);
                } else if (isXsdElement(child, "any")) {
                    chain(parseAny(ctxt, schema, child));
                } else if (isXsdElement(child, "choice")) {
                    chain(static_cast<xmlSchemaParticlePtr>(
                        parseModelGroup(ctxt, schema, child, XML_SCHEMA_TYPE_CHOICE, 1)));
                } else if (isXsdElement(child, "sequence")) {
                    chain(static_cast<xmlSchemaParticlePtr>(
                        parseModelGroup(ctxt, schema, child, XML_SCHEMA_TYPE_SEQUENCE, 1)));
                } else {
                    // A nested all ends up here as well, since only choice and sequence may be
                    // nested. Children after the first misplaced one are not looked at.
                    contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                                 "(annotation?, (element | group | choice | sequence | any)*)");
                    break;
                }
            }
        }
        // The group is queued once, however many references it holds. Nested groups with
        // references have already queued themselves, because their parsing finished earlier.
        if (hasRefs) addPending(ctxt, group);
        // The children were parsed and checked all the same; only the result is withheld. result
        // stays NULL and the parent's chain skips it.
        if (withParticle && min == 0 && max == 0) break;
        result = withParticle ? static_cast<void *>(particle) : static_cast<void *>(group);
    } while (false);
    leaveNesting(ctxt);
    return result;
}

// ---- Attribute uses and attribute groups ---------------------------------------

namespace {

// Creates the list on first use, so an owner without attribute uses keeps a NULL list. Code that
// walks it has to test for NULL first, as the duplicate scan in parseLocalAttribute does.
int appendUse(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr *list, void *item) noexcept {
    if (*list == nullptr) {
        *list = itemListCreate();
        if (*list == nullptr) {
            parserErrMemory(ctxt, "allocating an item list structure");
            return -1;
        }
    }
    return itemListAddSize(*list, 2, item);
}

// A pointless prohibition is not an error, so it is reported as a warning. str fills the
// placeholder of message and is NULL for texts without one.
void warnProhibition(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, const char *message,
                     const xmlChar *str) noexcept {
    parserCustomWarning(ctxt, XML_SCHEMAP_WARN_ATTR_POINTLESS_PROH, nullptr, node, message, str,
                        nullptr, nullptr);
}

// Returns the first child after an optional leading annotation, or NULL if there is none. When
// annot is NULL the annotation is parsed only for its faults: the third argument of
// parseAnnotation becomes 0 and the result is not kept.
xmlNodePtr annotationAndRest(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                             xmlSchemaAnnotPtr *annot) noexcept {
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        xmlSchemaAnnotPtr a = parseAnnotation(ctxt, child, annot != nullptr);
        if (annot != nullptr) *annot = a;
        child = nextElement(child);
    }
    return child;
}

// One <attributeGroup ref=...> of an attribute list: 0, 1 when skipped, -1.
int parseAttrGroupRef(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                      xmlSchemaItemListPtr *list, int *hasRefs) noexcept {
    xmlAttrPtr refAttr = getUnqualifiedAttr(node, "ref");
    if (refAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "ref");
        // The value 1 means the reference is skipped and the list goes on, while -1 makes
        // parseAttributeList stop altogether. Reported faults in the document therefore return 1
        // here.
        return 1;
    }
    const xmlChar *ns = nullptr;
    const xmlChar *local = nullptr;
    const xmlChar *value = attrValue(ctxt, refAttr);
    if (value == nullptr || readQNameAttr(ctxt, schema, refAttr, value, &ns, &local) != 0)
        return 1;
    // A namespace that may not be referenced drops the reference here, whereas parseGroupRef
    // reports it and still builds one.
    if (checkReference(ctxt, node, refAttr, ns) != 0) return 1;
    checkAttributes(ctxt, node, {"ref", "id"});
    checkElementID(ctxt, node);
    xmlNodePtr child = annotationAndRest(ctxt, node, nullptr);
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
    xmlSchemaRedef *redef = ctxt->currentRedef;
    // True only when the reference names the very attribute group being redefined. The kind is
    // read through an int pointer and must therefore be the first member of the definition.
    bool redefining = ctxt->redefining && redef != nullptr && redef->redefining != nullptr &&
                      *static_cast<int *>(redef->redefining) == XML_SCHEMA_TYPE_ATTRIBUTEGROUP &&
                      xmlStrEqual(local, redef->name) && xmlStrEqual(ns, redef->refNamespace);
    // One self-reference is allowed. A second is reported and skipped, and the first stays
    // recorded as the inner reference.
    if (redefining && ctxt->redefCount != 0) {
        xmlChar *qname = nullptr;
        parserCustomError(ctxt, XML_SCHEMAP_SRC_REDEFINE, nullptr, node,
                          "The redefining attribute group definition '%s' must not contain "
                          "more than one reference to the redefined definition",
                          qnameForReport(&qname, ns, local), nullptr, nullptr);
        if (qname != nullptr) xmlFree(qname);
        return 1;
    }
    xmlSchemaQNameRefPtr ref = newQNameRef(ctxt, XML_SCHEMA_TYPE_ATTRIBUTEGROUP, local, ns);
    if (ref == nullptr) return 1;
    setQNameRefNode(ref, node);
    if (redefining) {
        // A self-reference is recorded in the redefinition record and is not queued as pending,
        // because it must mean the old definition, while an ordinary lookup by name would find the
        // new one.
        redef->innerReference = ref;
        ctxt->redefCount = 1;
    } else {
        addPending(ctxt, ref);
    }
    *hasRefs = 1;
    return appendUse(ctxt, list, ref);
}

// One <attribute> of an attribute list: 0, 1 when skipped, -1.
int parseLocalAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                        xmlSchemaItemListPtr *list, int ownerKind) noexcept {
    // ref is read ahead of the attribute loop because it decides which other attributes are legal.
    xmlAttrPtr refAttr = getUnqualifiedAttr(node, "ref");
    const xmlChar *refNs = nullptr;
    const xmlChar *refLocal = nullptr;
    if (refAttr != nullptr) {
        const xmlChar *value = attrValue(ctxt, refAttr);
        if (value == nullptr || readQNameAttr(ctxt, schema, refAttr, value, &refNs, &refLocal) != 0)
            return 1;
        if (checkReference(ctxt, node, refAttr, refNs) != 0) return 1;
    }
    // Snapshot for the test after the attribute loop. If any error was counted in between, the
    // whole attribute is skipped, so no half-valid use gets into the list.
    int before = ctxt->errorCount;
    // The codes are 0 for prohibited, 1 for required and 2 for optional, which is also what an
    // absent use attribute means.
    int use = 2;
    const xmlChar *ns = nullptr;
    bool formSeen = false;
    const xmlChar *typeNs = nullptr;
    const xmlChar *typeLocal = nullptr;
    xmlAttrPtr typeAttr = nullptr;
    const xmlChar *defaultValue = nullptr;
    const xmlChar *fixedValue = nullptr;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        // Attributes from foreign namespaces are allowed as extensions and ignored; only those in
        // the schema namespace are faults.
        if (attr->ns != nullptr) {
            if (xmlStrEqual(attr->ns->href, kXsdNamespace)) illegalAttrError(ctxt, attr);
            continue;
        }
        // The empty branches below accept ref and name, which are read elsewhere. The conditions
        // on refAttr matter: name, type or form next to ref matches none of the branches and falls
        // through to the illegal attribute report.
        auto is = [&](const char *n) { return xmlStrEqual(attr->name, asXml(n)); };
        if (is("id")) {
            checkID(ctxt, attr);
        } else if (refAttr != nullptr && is("ref")) {
        } else if (refAttr == nullptr && is("name")) {
        } else if (refAttr == nullptr && is("type")) {
            typeAttr = attr;
            const xmlChar *value = attrValue(ctxt, attr);
            if (value != nullptr) readQNameAttr(ctxt, schema, attr, value, &typeNs, &typeLocal);
        } else if (refAttr == nullptr && is("form")) {
            formSeen = true;
            const xmlChar *value = attrValue(ctxt, attr);
            if (xmlStrEqual(value, asXml("qualified")))
                ns = ctxt->targetNamespace;
            else if (!xmlStrEqual(value, asXml("unqualified")))
                valueError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE,
                           reinterpret_cast<xmlNodePtr>(attr), nullptr,
                           "(qualified | unqualified)", value, nullptr, nullptr);
        } else if (is("use")) {
            const xmlChar *value = attrValue(ctxt, attr);
            if (xmlStrEqual(value, asXml("optional")))
                use = 2;
            else if (xmlStrEqual(value, asXml("prohibited")))
                use = 0;
            else if (xmlStrEqual(value, asXml("required")))
                use = 1;
            else
                valueError(ctxt, XML_SCHEMAP_INVALID_ATTR_USE,
                           reinterpret_cast<xmlNodePtr>(attr), nullptr,
                           "(optional | prohibited | required)", value, nullptr, nullptr);
        } else if (is("default") || is("fixed")) {
            // Whichever of the two comes second in the element is the one reported, as the first
            // has already set its value.
            if (defaultValue != nullptr || fixedValue != nullptr)
                exclusiveAttrsError(ctxt, XML_SCHEMAP_SRC_ATTRIBUTE_1, nullptr, attr, "default",
                                    "fixed");
            else if (is("default"))
                defaultValue = attrValue(ctxt, attr);
            else
                fixedValue = attrValue(ctxt, attr);
        } else {
            illegalAttrError(ctxt, attr);
        }
    }
    // A default applies only when the attribute may be missing. With default="x" use="required"
    // the code is 1 and the fault is reported. The check stands before the error count is compared
    // so that its report is covered by that test.
    if (defaultValue != nullptr && use != 2)
        contentError(ctxt, XML_SCHEMAP_SRC_ATTRIBUTE_2, node, nullptr,
                     "The value of the attribute 'use' must be 'optional' if the attribute "
                     "'default' is present",
                     nullptr);
    if (ctxt->errorCount != before) return 1;

    const xmlChar *name = refLocal;
    if (refAttr == nullptr) {
        // formSeen separates an explicit form="unqualified" from no form at all, since both leave
        // ns NULL. Only the latter may pick up the schema's default.
        if (!formSeen && (schema->flags & XML_SCHEMAS_QUALIF_ATTR)) ns = ctxt->targetNamespace;
        if (xmlStrEqual(ns, kInstanceNamespace))
            parserCustomError(ctxt, XML_SCHEMAP_NO_XSI, nullptr, node,
                              "The target namespace must not match '%s'", kInstanceNamespace,
                              nullptr, nullptr);
        xmlAttrPtr nameAttr = nullptr;
        name = requiredName(ctxt, node, &nameAttr);
        if (name == nullptr) return 1;
        if (xmlStrEqual(name, asXml("xmlns"))) {
            valueError(ctxt, XML_SCHEMAP_NO_XMLNS, reinterpret_cast<xmlNodePtr>(nameAttr),
                       builtIn("NCName"), nullptr, name,
                       "The value of the attribute must not match 'xmlns'", nullptr);
            return 1;
        }
    } else {
        ns = refNs;
    }

    // A prohibition is stored as a record of its own kind, with no declaration and no type. Its
    // content may be an annotation and nothing else.
    if (use == 0) {
        xmlNodePtr child = annotationAndRest(ctxt, node, nullptr);
        if (child != nullptr)
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(annotation?)");
        // A prohibition has an effect only when restricting a type. Inside an attribute group or
        // an extension it gets a warning and is dropped, and 0 is returned because the list can go
        // on.
        if (ownerKind == XML_SCHEMA_TYPE_ATTRIBUTEGROUP) {
            warnProhibition(ctxt, node,
                            "Skipping attribute use prohibition, since it is pointless inside "
                            "an <attributeGroup>",
                            nullptr);
            return 0;
        }
        if (ownerKind == XML_SCHEMA_TYPE_EXTENSION) {
            warnProhibition(ctxt, node,
                            "Skipping attribute use prohibition, since it is pointless when "
                            "extending a type",
                            nullptr);
            return 0;
        }
        if (*list != nullptr) {
            for (int i = 0; i < (*list)->nbItems; i++) {
                // The list mixes attribute uses, group references and prohibitions. Each is viewed
                // through the prohibition type, which works only while kind sits at the same place
                // in all of them, and kind must be tested before the name is read.
                auto *item = static_cast<xmlSchemaAttributeUseProhibPtr>((*list)->items[i]);
                if (item->kind == XML_SCHEMA_EXTRA_ATTR_USE_PROHIB &&
                    xmlStrEqual(item->name, name) && xmlStrEqual(item->targetNamespace, ns)) {
                    xmlChar *qname = nullptr;
                    warnProhibition(ctxt, node, "Skipping duplicate attribute use prohibition '%s'",
                                    qnameForReport(&qname, ns, name));
                    if (qname != nullptr) xmlFree(qname);
                    return 0;
                }
            }
        }
        auto *prohib = newZeroed<xmlSchemaAttributeUseProhib>();
        if (prohib == nullptr) {
            parserErrMemory(ctxt, "allocating attribute use prohibition");
            return 1;
        }
        prohib->kind = XML_SCHEMA_EXTRA_ATTR_USE_PROHIB;
        prohib->node = node;
        prohib->name = name;
        prohib->targetNamespace = ns;
        // Once addLocal succeeds the record is no longer freed here. Only the failure path
        // releases it.
        if (addLocal(ctxt, prohib) != 0) {
            xmlFree(prohib);
            return 1;
        }
        // A prohibition given by ref names a declaration that has to exist, so it goes to the
        // fixup. One given by name stands on its own.
        if (refAttr != nullptr) addPending(ctxt, prohib);
        return appendUse(ctxt, list, prohib);
    }

    xmlSchemaAttributeUsePtr attrUse = addAttributeUse(ctxt, node);
    if (attrUse == nullptr) return 1;
    attrUse->use = use;
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        attrUse->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    if (refAttr == nullptr) {
        xmlSchemaAttributePtr decl = addAttribute(ctxt, schema, name, ns, node, 0);
        if (decl == nullptr) return 1;
        decl->typeName = typeLocal;
        decl->typeNamespace = typeNs;
        // For a local declaration the value constraint and the fixed flag belong to the
        // declaration. With ref they go on the attribute use, as the declaration is shared with
        // other users.
        if (fixedValue != nullptr) {
            decl->valueConstraint = fixedValue;
            decl->flags |= XML_SCHEMAS_ATTR_FIXED;
        } else {
            decl->valueConstraint = defaultValue;
        }
        attrUse->declaration = decl;
        if (isXsdElement(child, "simpleType")) {
            if (typeAttr != nullptr)
                contentError(ctxt, XML_SCHEMAP_SRC_ATTRIBUTE_4, node, child,
                             "The attribute 'type' and the <simpleType> child are mutually "
                             "exclusive",
                             nullptr);
            else
                decl->typeDef = parseSimpleType(ctxt, schema, child, 0);
            // The inline type is passed over even when it was rejected, so it is not reported a
            // second time as misplaced content.
            child = nextElement(child);
        }
        if (child != nullptr)
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(annotation?, simpleType?)");
    } else {
        addPending(ctxt, attrUse);
        xmlSchemaQNameRefPtr ref = newQNameRef(ctxt, XML_SCHEMA_TYPE_ATTRIBUTE, refLocal, refNs);
        if (ref == nullptr) return 1;
        setQNameRefNode(ref, node);
        // The declaration field temporarily holds a QName reference behind a cast. The use was
        // made pending so that the fixup can put the real declaration there; until then the kind
        // must be checked before any attribute member is read.
        attrUse->declaration = reinterpret_cast<xmlSchemaAttributePtr>(ref);
        if (fixedValue != nullptr) {
            attrUse->valueConstraint = fixedValue;
            // Set only when the value came from fixed, so that it can be told apart from a
            // default.
            attrUse->flags |= 0x1;
        } else {
            attrUse->valueConstraint = defaultValue;
        }
        // An inline type next to ref breaks a rule of its own and gets its own code; any other
        // child is ordinary misplaced content.
        if (isXsdElement(child, "simpleType"))
            contentError(ctxt, XML_SCHEMAP_SRC_ATTRIBUTE_3_2, node, child, nullptr,
                         "(annotation?)");
        else if (child != nullptr)
            contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                         "(annotation?)");
    }
    return appendUse(ctxt, list, attrUse);
}

}  // namespace

// Consumes the run of attribute and attributeGroup children. *child is moved along for the caller
// and ends at the first other element, or NULL, where the caller looks for anyAttribute. Skipped
// entries do not stop the run. On -1 *child remains at the entry that failed.
int parseAttributeList(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr *child,
                       xmlSchemaItemListPtr *list, int ownerKind, int *hasRefs) noexcept {
    while (isXsdElement(*child, "attribute") || isXsdElement(*child, "attributeGroup")) {
        int r = isXsdElement(*child, "attribute")
                    ? parseLocalAttribute(ctxt, schema, *child, list, ownerKind)
                    : parseAttrGroupRef(ctxt, schema, *child, list, hasRefs);
        if (r == -1) return -1;
        *child = nextElement(*child);
    }
    return 0;
}

// Parses <attributeGroup name="...">. As with model groups, registration comes before the content
// so that a self-reference inside a redefinition can be recognised.
xmlSchemaAttributeGroupPtr parseAttributeGroupDef(xmlSchemaParserCtxtPtr ctxt,
                                                  xmlSchemaPtr schema, xmlNodePtr node) noexcept {
    const xmlChar *name = requiredName(ctxt, node);
    if (name == nullptr) return nullptr;
    auto *group = newZeroed<xmlSchemaAttributeGroup>();
    if (group == nullptr) {
        parserErrMemory(ctxt, "allocating attribute group");
        return nullptr;
    }
    group->kind = XML_SCHEMA_TYPE_ATTRIBUTEGROUP;
    group->name = name;
    group->targetNamespace = ctxt->targetNamespace;
    group->node = node;
    group->flags = XML_SCHEMAS_ATTRGROUP_GLOBAL;
    // A refused group has already been freed by registerDefinition.
    if (!registerDefinition(ctxt, group, name, group->targetNamespace)) return nullptr;
    checkAttributes(ctxt, node, {"name", "id"});
    checkElementID(ctxt, node);
    xmlNodePtr child = annotationAndRest(ctxt, node, &group->annotations);
    int hasRefs = 0;
    // Only -1 gets here as a failure, so document faults do not cost the caller the group. The
    // group stays registered and pending even when NULL is returned, so it must not be freed here.
    if (parseAttributeList(ctxt, schema, &child, &group->attributeUses,
                           XML_SCHEMA_TYPE_ATTRIBUTEGROUP, &hasRefs) == -1)
        return nullptr;
    // Records that attributeUses still contains group references, which have to be expanded before
    // the list consists of plain uses.
    if (hasRefs) group->flags |= XML_SCHEMAS_ATTRGROUP_HAS_REFS;
    // The wildcard has to follow the attributes. One placed before them is parsed here, and the
    // attribute after it is then reported as misplaced.
    if (isXsdElement(child, "anyAttribute")) {
        group->attributeWildcard = parseAnyAttribute(ctxt, schema, child);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?, ((attribute | attributeGroup)*, anyAttribute?))");
    return group;
}

}  // namespace ostrel2::schemas
