// The identity-constraint definitions of element declarations: <unique>,
// <key> and <keyref> with their <selector> and <field> children. Selector
// and field expressions are compiled into streaming patterns over the
// namespace declarations in scope, which is what the validator runs; the
// referred key of a keyref stays a QName reference until the fixup.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/pattern.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Pattern compiler modes of the two expressions.
constexpr int kSelectorMode = 2;
constexpr int kFieldMode = 4;

// Two NULL prefixes, as two default-namespace declarations have, match through the pointer test;
// otherwise the strings decide.
bool samePrefix(const xmlChar *a, const xmlChar *b) noexcept {
    return a == b || xmlStrEqual(a, b);
}

// The namespace declarations in scope of node, nearest first, as (name,
// prefix) pairs ended by NULL; NULL when out of memory.
const xmlChar **namespacesInScope(xmlNodePtr node) noexcept {
    // The first pass counts the declarations on node and its ancestors, hidden ones included, so
    // the array may be too long but not too short: with three declarations, one of them hidden, 2
    // * 3 + 2 = 8 pointers are allocated and 6 are used.
    size_t count = 0;
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->parent)
        if (cur->type == XML_ELEMENT_NODE)
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) count++;
    auto *pairs =
        static_cast<const xmlChar **>(xmlMalloc((2 * count + 2) * sizeof(const xmlChar *)));
    if (pairs == nullptr) return nullptr;
    size_t used = 0;
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            // A nearer declaration hides one of the same prefix.
            bool hidden = false;
            // The walk goes outward, so a stored pair comes from the same or a nearer element.
            // With prefix p declared on node and again on the root, node's pair is already stored
            // when the root's is met, and the root's is skipped.
            for (size_t i = 0; i < used && !hidden; i++)
                hidden = samePrefix(pairs[2 * i + 1], ns->prefix);
            if (hidden || ns->href == nullptr) continue;
            pairs[2 * used] = ns->href;
            pairs[2 * used + 1] = ns->prefix;
            used++;
        }
    }
    // A NULL name marks the end. A NULL in the prefix place does not, since a default namespace is
    // stored with one.
    pairs[2 * used] = nullptr;
    pairs[2 * used + 1] = nullptr;
    return pairs;
}

// Returns NULL only when the record itself cannot be allocated; after a missing, unreadable or
// uncompilable xpath the error is reported and the record comes back with a NULL pattern. isField
// just picks the pattern mode: linking the record and numbering a field is left to
// parseIdentityConstraint.
xmlSchemaIDCSelectPtr parseSelectorField(xmlSchemaParserCtxtPtr ctxt, xmlSchemaIDCPtr idc,
                                         xmlNodePtr node, bool isField) noexcept {
    checkAttributes(ctxt, node, {"id", "xpath"});
    auto *sel = newZeroed<xmlSchemaIDCSelect>();
    if (sel == nullptr) {
        parserErrMemory(ctxt, "allocating a 'selector' of an identity-constraint definition");
        return nullptr;
    }
    xmlAttrPtr xpathAttr = getUnqualifiedAttr(node, "xpath");
    if (xpathAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "xpath");
    } else {
        sel->expression = attrValue(ctxt, xpathAttr);
        if (sel->expression == nullptr) {
            parserCustomError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, nullptr,
                              reinterpret_cast<xmlNodePtr>(xpathAttr),
                              "The XPath expression of the selector is not valid", nullptr,
                              nullptr, nullptr);
        } else {
            const xmlChar **namespaces = namespacesInScope(node);
            if (namespaces == nullptr) {
                parserErrMemory(ctxt, "allocating a namespace array");
                internalError(ctxt, "xmlSchemaParseIDCSelectorAndField",
                              "validating the XPath expression of a IDC selector");
                return sel;
            }
            sel->pattern = xmlPatterncompile(sel->expression, nullptr,
                                             isField ? kFieldMode : kSelectorMode, namespaces);
            xmlFree(namespaces);
            if (sel->pattern == nullptr)
                parserCustomError(ctxt, XML_SCHEMAP_S4S_ATTR_INVALID_VALUE, nullptr,
                                  reinterpret_cast<xmlNodePtr>(xpathAttr),
                                  "The XPath expression '%s' could not be compiled",
                                  sel->expression, nullptr, nullptr);
        }
    }
    checkElementID(ctxt, node);
    xmlNodePtr child = firstElement(node->children);
    if (isXsdElement(child, "annotation")) {
        xmlSchemaAnnotPtr annot = parseAnnotation(ctxt, child, 1);
        // The annotation goes to the constraint, not to the selector or field record it was found
        // under.
        if (annot != nullptr) addAnnotation(idc, annot);
        child = nextElement(child);
    }
    if (child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr,
                     "(annotation?)");
    return sel;
}

}  // namespace

// Returns NULL when the name is missing or not an NCName, or when the record cannot be allocated
// or registered. Faults found after registration are reported but the record is still returned, so
// a caller can get a constraint without selector, fields or referred key.
xmlSchemaIDCPtr parseIdentityConstraint(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                        xmlNodePtr node, int kind,
                                        const xmlChar *targetNamespace) noexcept {
    bool keyref = kind == XML_SCHEMA_TYPE_IDC_KEYREF;
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        // Unqualified attributes must be on the list, with refer accepted for a keyref alone.
        // Qualified ones are rejected when they are in the XSD namespace; those of other
        // namespaces are passed over.
        if (attr->ns == nullptr) {
            if (xmlStrEqual(attr->name, asXml("id")) || xmlStrEqual(attr->name, asXml("name")) ||
                (keyref && xmlStrEqual(attr->name, asXml("refer"))))
                continue;
            illegalAttrError(ctxt, attr);
        } else if (xmlStrEqual(attr->ns->href, kXsdNamespace)) {
            illegalAttrError(ctxt, attr);
        }
    }
    xmlAttrPtr nameAttr = getUnqualifiedAttr(node, "name");
    if (nameAttr == nullptr) {
        requiredAttrError(ctxt, nullptr, node, "name");
        return nullptr;
    }
    const xmlChar *name = attrValue(ctxt, nameAttr);
    if (name == nullptr || pValAttrNodeValue(ctxt, nameAttr, name, builtIn("NCName")) != 0)
        return nullptr;
    auto *idc = newZeroed<xmlSchemaIDC>();
    if (idc == nullptr) {
        parserErrMemory(ctxt, "allocating an identity-constraint definition");
        return nullptr;
    }
    idc->kind = static_cast<xmlSchemaComponentKind>(kind);
    idc->name = name;
    idc->targetNamespace = targetNamespace;
    idc->node = node;
    // Until addGlobal succeeds the record belongs to this function, so a failure frees it here. No
    // path below frees it any more.
    if (addGlobal(ctxt, idc) != 0) {
        xmlFree(idc);
        return nullptr;
    }
    if (keyref) addPending(ctxt, idc);
    checkElementID(ctxt, node);
    if (keyref) {
        xmlAttrPtr referAttr = getUnqualifiedAttr(node, "refer");
        if (referAttr == nullptr) {
            requiredAttrError(ctxt, nullptr, node, "refer");
        } else {
            const xmlChar *ns = nullptr;
            const xmlChar *local = nullptr;
            const xmlChar *value = attrValue(ctxt, referAttr);
            int r = value != nullptr ? readQNameAttr(ctxt, schema, referAttr, value, &ns, &local)
                                     : -1;
            idc->referredKey = newQNameRef(ctxt, XML_SCHEMA_TYPE_IDC_KEY, local, ns);
            if (r == 0 && idc->referredKey != nullptr)
                checkReference(ctxt, node, referAttr, ns);
        }
    }
    const char *expected = "(annotation?, (selector, field+))";
    xmlNodePtr child = firstElement(node->children);
    if (child == nullptr) {
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_MISSING, node, nullptr,
                     "A child element is missing", nullptr);
        return idc;
    }
    if (isXsdElement(child, "annotation")) {
        idc->annotations = parseAnnotation(ctxt, child, 1);
        child = nextElement(child);
    }
    // Turns true only at a field that follows a selector. A selector alone ends with false;
    // selector, field, selector ends with true but with child at the second selector; a leading
    // field leaves child on itself. All three reach the content error below.
    bool complete = false;
    if (isXsdElement(child, "selector")) {
        idc->selector = parseSelectorField(ctxt, idc, child, false);
        child = nextElement(child);
        xmlSchemaIDCSelectPtr last = nullptr;
        for (; isXsdElement(child, "field"); child = nextElement(child)) {
            complete = true;
            xmlSchemaIDCSelectPtr field = parseSelectorField(ctxt, idc, child, true);
            if (field == nullptr) continue;
            // Indexes go only to records that exist, so they run without gaps from 0 to fieldCount
            // - 1: three fields get 0, 1 and 2. The validator sizes a key sequence by fieldCount
            // and stores each field's key at its index.
            field->index = idc->fieldCount++;
            if (last == nullptr)
                idc->fields = field;
            else
                last->next = field;
            last = field;
        }
    }
    if (!complete || child != nullptr)
        contentError(ctxt, XML_SCHEMAP_S4S_ELEM_NOT_ALLOWED, node, child, nullptr, expected);
    return idc;
}

}  // namespace ostrel2::schemas
