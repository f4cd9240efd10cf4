// The XML Schema validator proper: the element and attribute information
// records of a run, what happens when an element starts (declaration, type,
// xsi: attributes, the parent's content model, the attributes), when
// character data arrives and when the element ends, and the reports.
#include <climits>
#include <cstdio>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/error_internal.h"
#include "core/hooks_internal.h"
#include "core/memory_internal.h"
#include "regexp/model_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Compared in pushAttribute, which sorts attributes of these two namespaces into the meta types
// below. An attribute with a meta type is left out when attributes are matched against the type's
// declared ones.
const xmlChar *const kXsiNamespace = asXml("http://www.w3.org/2001/XMLSchema-instance");
const xmlChar *const kXmlnsNamespace = asXml("http://www.w3.org/2000/xmlns/");

// Attribute meta types.
constexpr int kMetaXsiType = 1;
constexpr int kMetaXsiNil = 2;
constexpr int kMetaXsiSchemaLoc = 3;
constexpr int kMetaXsiNoNsSchemaLoc = 4;
constexpr int kMetaNsDecl = 5;

// Attribute assessment states.
enum {
    // Counting starts at 1, so a record zeroed by clearAttrInfo is in none of these states until
    // pushAttribute or attributesComplex gives it one. The last loop of attributesComplex turns
    // some of the states into reports; kAttrInvalidValue, for one, gets none there.
    kAttrUnknown = 1,
    kAttrAssessed,
    kAttrProhibited,
    kAttrMissing,
    kAttrInvalidValue,
    kAttrNoType,
    kAttrFixedMismatch,
    kAttrDefaulted,
    kAttrValidateValue,
    kAttrStrictNoDecl,
    kAttrHasUse,
    kAttrHasDecl,
    kAttrWildSkip,
    kAttrLaxNoDecl,
    kAttrWildSecondID,
    kAttrWildAndUseID,
    kAttrMeta
};

// Automaton tokens reported as expected names.
constexpr int kMaxExpected = 10;

// Gives the element record of the current depth even while vctxt->inode points to one of its
// attributes. Before the first push depth is -1 and the answer is null.
xmlSchemaNodeInfo *currentElem(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->depth < 0 || vctxt->elemInfos == nullptr) return nullptr;
    return vctxt->elemInfos[vctxt->depth];
}

void vInternal(xmlSchemaValidCtxtPtr vctxt, const char *function, const char *message) noexcept {
    internalError(vctxt, function, message);
}

// The any type counts as complex whatever its kind says, so that validateElem sends its attributes
// through attributesComplex instead of refusing them as it does for a simple type.
bool isComplexType(xmlSchemaTypePtr type) noexcept {
    return type != nullptr && (type->kind == XML_SCHEMA_TYPE_COMPLEX || isAnyType(type));
}

// The simple type that checks character content: the type itself, or the
// content type of a complex type with simple content.
xmlSchemaTypePtr simpleContentOf(xmlSchemaTypePtr type) noexcept {
    if (type == nullptr) return nullptr;
    if (isSimpleType(type)) return type;
    // A complex type with simple content keeps the type for its text in simpleContentType. Empty,
    // element-only and mixed contents end in the null below, which callers take to mean that there
    // is no value to check.
    if (type->contentType == XML_SCHEMA_CONTENT_SIMPLE ||
        type->contentType == XML_SCHEMA_CONTENT_BASIC)
        return type->simpleContentType;
    return nullptr;
}

// An element without character data has a null value. The fixed value comparison and the '%s' of
// its report need a string, so null stands there as the empty text.
const xmlChar *valueOrEmpty(const xmlChar *v) noexcept { return v != nullptr ? v : asXml(""); }

// ---- Reports -------------------------------------------------------------

void appendQName(xmlChar **text, const xmlChar *ns, const xmlChar *local) noexcept {
    // The returned name may lie in the string that qnameForReport allocates into name, so that
    // string is freed after xmlStrcat has copied the text.
    xmlChar *name = nullptr;
    *text = xmlStrcat(*text, qnameForReport(&name, ns, local));
    if (name != nullptr) xmlFree(name);
}

// " Expected is ( a, b )" from the automaton's tokens: accepted tokens
// first, then the excluded ones.
xmlChar *expectedText(int nbval, int nbneg, xmlChar **values) noexcept {
    // The accepted tokens fill values[0] to values[nbval - 1] and the excluded ones follow. A
    // token is a local name, optionally with '|' and a namespace. With nbval 2 and the tokens
    // "a|urn:x" and "b", the result is " Expected is one of ( {urn:x}a, b )". With no tokens it is
    // null; otherwise the caller frees the text.
    int total = nbval + nbneg;
    if (total <= 0) return nullptr;
    xmlChar *text = xmlStrdup(asXml(total == 1 ? " Expected is ( " : " Expected is one of ( "));
    for (int i = 0; i < total; i++) {
        const xmlChar *token = values[i];
        if (token == nullptr) continue;
        if (i > 0) text = xmlStrcat(text, asXml(", "));
        const xmlChar *bar = xmlStrchr(token, '|');
        const xmlChar *local = token;
        int localLen = bar != nullptr ? static_cast<int>(bar - token) : xmlStrlen(token);
        bool negated = xmlStrncmp(token, asXml("not "), 4) == 0;
        if (negated) {
            text = xmlStrcat(text, asXml("##other"));
        }
        if (bar != nullptr) {
            const xmlChar *ns = bar + 1;
            // A wildcard token "*|*" comes out as "{*}*": this branch writes the namespace part,
            // and the test on localLen below adds the star for the name.
            if (xmlStrEqual(ns, asXml("*"))) {
                text = xmlStrcat(text, asXml("{*}"));
            } else {
                text = xmlStrcat(text, asXml(i < nbval ? "{" : "{##other:"));
                text = xmlStrcat(text, ns);
                text = xmlStrcat(text, asXml("}"));
            }
        }
        if (localLen == 1 && local[0] == '*')
            text = xmlStrcat(text, asXml("*"));
        else
            text = xmlStrncat(text, local, localLen);
    }
    text = xmlStrcat(text, asXml(" )"));
    return text;
}

// The content report with the names the model expected.
void contentErrorExpected(xmlSchemaValidCtxtPtr vctxt, int code, xmlNodePtr node,
                          const char *message, int nbval, int nbneg, xmlChar **values) noexcept {
    // Joins three parts: the prefix naming the reported item, the message, and the list from
    // expectedText when there is one. With both counts at zero the values array is not read, so
    // callers may leave it unset in that case.
    xmlChar *msg = validityPrefix(vctxt, node);
    xmlChar *tail = xmlStrdup(asXml(message));
    xmlChar *expected = expectedText(nbval, nbneg, values);
    if (expected != nullptr) {
        tail = xmlStrcat(tail, expected);
        xmlFree(expected);
        tail = xmlStrcat(tail, asXml(".\n"));
    } else {
        tail = xmlStrcat(tail, asXml(".\n"));
    }
    // The finished text is handed to reportError as a format string, and the expected names come
    // from the schema. Escaping keeps a '%' in them from being read as a conversion. The prefix
    // was already escaped by validityPrefix, so only the tail is treated here.
    tail = xmlEscapeFormatString(&tail);
    msg = xmlStrcat(msg, tail);
    if (tail != nullptr) xmlFree(tail);
    reportError(vctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), nullptr, nullptr, nullptr,
                nullptr);
    if (msg != nullptr) xmlFree(msg);
}

// The prefix is built from vctxt->inode, so callers first point inode at the attribute's record;
// the report then names both the element and the attribute.
void attrNotAllowed(xmlSchemaValidCtxtPtr vctxt, int code, xmlSchemaAttrInfo *ai) noexcept {
    xmlChar *msg = validityPrefix(vctxt, nullptr);
    // Added after validityPrefix has escaped its own text, so this '%s' remains a placeholder for
    // reportError to fill with the name.
    msg = xmlStrcat(msg, asXml("The attribute '%s' is not allowed.\n"));
    xmlChar *name = nullptr;
    const xmlChar *qn = qnameForReport(&name, ai->nsName, ai->localName);
    reportError(vctxt, XML_ERR_ERROR, code, nullptr, 0, asChars(msg), qn, nullptr, nullptr,
                nullptr);
    if (name != nullptr) xmlFree(name);
    if (msg != nullptr) xmlFree(msg);
}

// ---- Records -------------------------------------------------------------

void clearAttrInfo(xmlSchemaAttrInfo *ai) noexcept {
    // Names are freed only under this flag. Records that attributesComplex adds for missing or
    // defaulted attributes borrow their names from the schema declaration and leave the flag
    // unset, so the declaration keeps its strings.
    if (ai->flags & kInfoOwnsNames) {
        xmlFree(const_cast<xmlChar *>(ai->localName));
        xmlFree(const_cast<xmlChar *>(ai->nsName));
    }
    if ((ai->flags & kInfoOwnsValue) && ai->value != nullptr)
        xmlFree(const_cast<xmlChar *>(ai->value));
    if (ai->val != nullptr) xmlSchemaFreeValue(ai->val);
    // Zeroing also sets localName to null, the sign by which freshAttrInfo knows that a record may
    // be used again. The record itself stays allocated in its slot.
    std::memset(ai, 0, sizeof(*ai));
}

xmlSchemaAttrInfo *freshAttrInfo(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // Slots from nbAttrInfos upwards are either null or hold a cleared record of an earlier
    // element. Such a record is taken again without an allocation, so after the first few elements
    // most calls end in this branch.
    if (vctxt->nbAttrInfos < vctxt->sizeAttrInfos &&
        vctxt->attrInfos[vctxt->nbAttrInfos] != nullptr) {
        xmlSchemaAttrInfo *ai = vctxt->attrInfos[vctxt->nbAttrInfos];
        // A name still present means that clearAttrInfos did not run for the previous owner.
        // Taking the record anyway would lose the strings and the value it may own, so the call
        // fails and the count stays as it was.
        if (ai->localName != nullptr) {
            vInternal(vctxt, "xmlSchemaGetFreshAttrInfo", "attr info not cleared");
            return nullptr;
        }
        ai->nodeType = XML_ATTRIBUTE_NODE;
        vctxt->nbAttrInfos++;
        return ai;
    }
    // The array grows geometrically: an element with very many attributes
    // must not cost a reallocation per attribute.
    if (vctxt->nbAttrInfos >= vctxt->sizeAttrInfos) {
        const bool first = vctxt->attrInfos == nullptr;
        if (!ostrel2::growArray(&vctxt->attrInfos, &vctxt->sizeAttrInfos,
                                vctxt->nbAttrInfos + 1, 8, true)) {
            validityErrMemory(vctxt, first ? "allocating attribute info list"
                                           : "re-allocating attribute info list");
            return nullptr;
        }
    }
    // Reached when the slot at nbAttrInfos holds no record yet. The count is raised only once the
    // new record is in place, so a failed allocation leaves no null entry among the counted ones,
    // which getMetaAttr and clearAttrInfos read without a test.
    auto *ai = static_cast<xmlSchemaAttrInfo *>(xmlMalloc(sizeof(xmlSchemaAttrInfo)));
    if (ai == nullptr) {
        validityErrMemory(vctxt, "creating new attribute info");
        return nullptr;
    }
    std::memset(ai, 0, sizeof(*ai));
    ai->nodeType = XML_ATTRIBUTE_NODE;
    vctxt->attrInfos[vctxt->nbAttrInfos++] = ai;
    return ai;
}

// Looks only at the counted records, so it must run after the element's attributes were pushed and
// before clearAttrInfos. With no attributes the loop does not run and the answer is null.
xmlSchemaAttrInfo *getMetaAttr(xmlSchemaValidCtxtPtr vctxt, int metaType) noexcept {
    for (int i = 0; i < vctxt->nbAttrInfos; i++)
        if (vctxt->attrInfos[i]->metaType == metaType) return vctxt->attrInfos[i];
    return nullptr;
}

// ---- Content model callback --------------------------------------------------

void modelCallback(xmlRegExecCtxtPtr, const xmlChar *, void *transdata, void *inputdata) {
    // Runs inside the push of a child's name in validateChildElem. The data of the transition
    // taken becomes the child's decl, which may be an element declaration or a wildcard;
    // validateElem tells them apart by kind. The push that marks the end of content passes no
    // child, hence the null test.
    auto *child = static_cast<xmlSchemaNodeInfo *>(inputdata);
    if (child != nullptr) child->decl = transdata;
}

// The run of a content model for the element of `info`: the spare one of
// its depth restarted, or a new one.
xmlRegExecCtxtPtr newContentRun(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info,
                                xmlRegexpPtr model) noexcept {
    // Restarting saves an allocation for each element with a content model. On success the spare
    // slot is emptied, so the run is not held by both regexCtxt and spareRegex and then freed
    // twice. If the restart is refused, the spare stays in its slot and a new run is made.
    xmlRegExecCtxtPtr spare = info->spareRegex;
    if (spare != nullptr && regexp::restartRun(spare, model, modelCallback, vctxt)) {
        info->spareRegex = nullptr;
        return spare;
    }
    return xmlRegNewExecCtxt(model, modelCallback, vctxt);
}

// ---- xsi:type ---------------------------------------------------------------

// Finds the type named by the xsi:type attribute: 0 (*found may be NULL
// when the attribute gives no usable type), a validity code, or -1.
int processXsiType(xmlSchemaValidCtxtPtr vctxt, xmlSchemaAttrInfo *iattr,
                   xmlSchemaTypePtr *found, xmlSchemaElementPtr decl) noexcept {
    *found = nullptr;
    if (iattr == nullptr) return 0;
    auto *saved = vctxt->inode;
    // Reports name whatever vctxt->inode points to, so it is moved to the attribute and put back
    // before the return. The cast means that both record types must agree in the members read
    // through this pointer: nodeType, nsName and localName for the prefix, flags and val in
    // checkInfoValue.
    vctxt->inode = reinterpret_cast<xmlSchemaNodeInfo *>(iattr);
    int ret = 0;
    xmlSchemaValPtr qv = nullptr;
    int r = validateQNameValue(vctxt, iattr->value, &qv);
    if (r < 0) {
        vInternal(vctxt, "xmlSchemaProcessXSIType", "calling xmlSchemaQNameExpand() to validate "
                                                    "the attribute 'xsi:type'");
        ret = -1;
    } else if (r > 0) {
        ret = XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
    } else {
        // The two strings belong to qv, which is why qv is freed at the end of the method, after
        // the lookup and the report have used them.
        const xmlChar *local = qv->value.qname.name;
        const xmlChar *ns = qv->value.qname.uri;
        xmlSchemaTypePtr type = lookupType(vctxt->schema, local, ns);
        if (type == nullptr) {
            xmlChar *name = nullptr;
            const xmlChar *qn = qnameForReport(&name, ns, local);
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_4_2, nullptr,
                          "The QName value '%s' of the xsi:type attribute does not resolve to "
                          "a type definition",
                          qn);
            if (name != nullptr) xmlFree(name);
            ret = XML_SCHEMAV_CVC_ELT_4_2;
        } else if (decl != nullptr) {
            // Collects what may not lie between the named type and the declared one: 0x2 stands
            // for extension and 0x1 for restriction. The declaration and its type both contribute.
            // If the declaration blocks restriction and its type blocks extension, blocked becomes
            // 0x3 and typeDerivedOK is asked with both ruled out.
            int blocked = 0;
            if ((decl->flags & XML_SCHEMAS_ELEM_BLOCK_EXTENSION) ||
                (decl->typeDef != nullptr &&
                 (decl->typeDef->flags & XML_SCHEMAS_TYPE_BLOCK_EXTENSION)))
                blocked |= 0x2;
            if ((decl->flags & XML_SCHEMAS_ELEM_BLOCK_RESTRICTION) ||
                (decl->typeDef != nullptr &&
                 (decl->typeDef->flags & XML_SCHEMAS_TYPE_BLOCK_RESTRICTION)))
                blocked |= 0x1;
            // Here 0 means an allowed derivation. *found is set only in that case, so a refused
            // type leaves it null and validateElemDecl goes on with the declared type.
            if (typeDerivedOK(nullptr, type, decl->typeDef, blocked) != 0) {
                xmlChar *name = nullptr;
                const xmlChar *qn = qnameForReport(&name, type->targetNamespace, type->name);
                validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_4_3, nullptr,
                              "The type definition '%s', specified by xsi:type, is blocked or "
                              "not validly derived from the type definition of the element "
                              "declaration",
                              qn);
                if (name != nullptr) xmlFree(name);
                ret = XML_SCHEMAV_CVC_ELT_4_3;
            } else {
                *found = type;
            }
        } else {
            *found = type;
        }
    }
    if (qv != nullptr) xmlSchemaFreeValue(qv);
    vctxt->inode = saved;
    return ret;
}

// ---- Element start ------------------------------------------------------------

int validateElemDecl(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // Expects inode->decl to be an element declaration; validateElem replaces a wildcard before it
    // calls this. The type is chosen in steps: the declared one, then the one named by xsi:type if
    // it is usable. A result above 0 makes validateElem skip the element's content, and -1 stops
    // the run.
    xmlSchemaNodeInfo *inode = vctxt->inode;
    auto *decl = static_cast<xmlSchemaElementPtr>(inode->decl);
    if (decl->flags & XML_SCHEMAS_ELEM_ABSTRACT) {
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_2, nullptr,
                      "The element declaration is abstract");
        return XML_SCHEMAV_CVC_ELT_2;
    }
    if (decl->typeDef == nullptr) {
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_TYPE_1, nullptr,
                      "The type definition is absent");
        return XML_SCHEMAV_CVC_TYPE_1;
    }
    xmlSchemaTypePtr actual = decl->typeDef;
    if (vctxt->nbAttrInfos != 0) {
        xmlSchemaAttrInfo *nil = getMetaAttr(vctxt, kMetaXsiNil);
        if (nil != nullptr) {
            auto *saved = vctxt->inode;
            // Moves the reports to the xsi:nil attribute while its value is checked. The faults
            // found after that concern the element, so inode is restored before they are raised.
            vctxt->inode = reinterpret_cast<xmlSchemaNodeInfo *>(nil);
            xmlSchemaValPtr v = nullptr;
            int r = checkSimpleValue(vctxt, nullptr, xmlSchemaGetBuiltInType(XML_SCHEMAS_BOOLEAN),
                                     nil->value, &v, 1, 0, 0);
            vctxt->inode = saved;
            if (r < 0) {
                vInternal(vctxt, "xmlSchemaValidateElemDecl",
                          "calling xmlSchemaVCheckCVCSimpleType() to validate the attribute "
                          "'xsi:nil'");
                if (v != nullptr) xmlSchemaFreeValue(v);
                return -1;
            }
            // A value that is not a boolean gives r above 0 and passes by this block, leaving the
            // element not nilled. The faults reported inside do not change the method's result
            // either: the element is still validated, as one that is not nilled.
            if (r == 0) {
                if (!(decl->flags & XML_SCHEMAS_ELEM_NILLABLE)) {
                    validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_3_1, nullptr,
                                  "The element is not 'nillable'");
                } else if (xmlSchemaValueGetAsBoolean(v)) {
                    if ((decl->flags & XML_SCHEMAS_ELEM_FIXED) &&
                        decl->valueConstraint != nullptr) {
                        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_3_2_2, nullptr,
                                      "The element cannot be 'nilled' because there is a fixed "
                                      "value constraint defined for it");
                    } else {
                        // From here on validateChildElem and pushText refuse any content, and
                        // validatorPopElem leaves out the content model, the default and the value
                        // checks.
                        inode->flags |= kInfoNilled;
                    }
                }
            }
            if (v != nullptr) xmlSchemaFreeValue(v);
        }
        xmlSchemaAttrInfo *xsiType = getMetaAttr(vctxt, kMetaXsiType);
        if (xsiType != nullptr) {
            xmlSchemaTypePtr local = nullptr;
            // A validity code above 0 is not returned: the fault lies with the attribute, local
            // stays null and the element is checked against its declared type.
            int r = processXsiType(vctxt, xsiType, &local, decl);
            if (r < 0) {
                vInternal(vctxt, "xmlSchemaValidateElemDecl",
                          "calling xmlSchemaProcessXSIType() to process the attribute "
                          "'xsi:type'");
                return -1;
            }
            if (local != nullptr) {
                actual = local;
                // Tells validatorPopElem that the type is not the one the declaration's default
                // was written for, so the default has to pass checkValidDefault before it is used.
                inode->flags |= kInfoXsiType;
            }
        }
    }
    // Done while the element starts, ahead of the idcEvaluate call that validateElem makes for
    // this same element.
    if (decl->constraints != nullptr && idcRegisterMatchers(vctxt, decl) < 0) {
        vInternal(vctxt, "xmlSchemaValidateElemDecl", "calling xmlSchemaIDCRegisterMatchers()");
        return -1;
    }
    // Set last, so the error returns above leave typeDef null. validatorPopElem takes a null type
    // as the sign that the content is not to be checked.
    inode->typeDef = actual;
    return 0;
}

// Checks the new element against its parent's type and fills in decl or typeDef of the child for
// validateElem. It reads the record at depth - 1, so it must not be called for the validation
// root. 0 means the child is admitted, a positive code that its content is skipped, and -1 an
// internal failure.
int validateChildElem(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlSchemaNodeInfo *pielem = vctxt->elemInfos[vctxt->depth - 1];
    xmlSchemaNodeInfo *child = vctxt->inode;
    // An element with a child is no longer empty, so validatorPopElem will not give it its default
    // value. The note about element content serves the fixed value check made there.
    pielem->flags &= ~kInfoEmpty;
    pielem->flags |= kInfoHasElemContent;
    // The child also ends the current run of character data: faulty text after it counts as a new
    // run and is reported again.
    pielem->flags &= ~kInfoRunMask;
    int ret = 0;
    // Makes the parent's remaining children go unchecked. If a child at depth 3 is refused,
    // skipDepth becomes 3. When that child ends, validatorPopElem sees kInfoNotExpected and lowers
    // skipDepth to 2, so later siblings at depth 3 are still in the skipped part. The end of the
    // parent at depth 2 resets it to -1. kInfoContentInvalid keeps the parent from also being
    // reported for missing children.
    auto fail = [&](int code) {
        vctxt->skipDepth = vctxt->depth;
        child->flags |= kInfoNotExpected;
        pielem->flags |= kInfoContentInvalid;
        return code;
    };
    if (pielem->flags & kInfoNilled) {
        // The fault lies with the parent, so the report is made in its name. inode must be back on
        // the child before the return, because validateElem goes on with it.
        vctxt->inode = pielem;
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_3_2_1, nullptr,
                      "Neither character nor element content is allowed, because the element "
                      "was 'nilled'");
        vctxt->inode = child;
        return fail(XML_SCHEMAV_CVC_ELT_3_2_1);
    }
    xmlSchemaTypePtr ptype = pielem->typeDef;
    // The any type admits any child. What the child is checked against is tried in order: a global
    // declaration, then the type named by xsi:type, then the any type again. When a declaration is
    // found, xsi:type is left to validateElemDecl, which also tests the derivation.
    if (isAnyType(ptype)) {
        xmlSchemaElementPtr decl =
            lookupElementDecl(vctxt->schema, child->localName, child->nsName);
        if (decl != nullptr) {
            child->decl = decl;
            return 0;
        }
        xmlSchemaAttrInfo *xsiType = getMetaAttr(vctxt, kMetaXsiType);
        if (xsiType != nullptr) {
            xmlSchemaTypePtr t = nullptr;
            ret = processXsiType(vctxt, xsiType, &t, nullptr);
            // Returned without fail(): the parent's content is not marked invalid, so the siblings
            // that follow are still checked. validateElem sets skipDepth for this child alone at
            // its exit label.
            if (ret != 0) {
                if (ret < 0)
                    vInternal(vctxt, "xmlSchemaValidateChildElem",
                              "calling xmlSchemaProcessXSIType() to process the attribute "
                              "'xsi:nil'");
                return ret;
            }
            child->typeDef = t;
            // An attribute that yields no type leaves t null. The child still needs a type, since
            // validateElem treats one with neither declaration nor type as an internal error.
            if (t == nullptr) child->typeDef = xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYTYPE);
            return 0;
        }
        child->typeDef = xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYTYPE);
        return 0;
    }
    switch (ptype->contentType) {
    case XML_SCHEMA_CONTENT_EMPTY:
        vctxt->inode = pielem;
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1, nullptr,
                      "Element content is not allowed, because the content type is empty");
        vctxt->inode = child;
        return fail(XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1);
    case XML_SCHEMA_CONTENT_MIXED:
    case XML_SCHEMA_CONTENT_ELEMENTS: {
        if (ptype->contentAutomaton == nullptr) {
            vInternal(vctxt, "xmlSchemaValidateChildElem",
                      "type has elem content but no content model");
            return -1;
        }
        // After a refused child the siblings are skipped and should not get here. Pushing another
        // name into a run that already failed would say nothing about the child, so this is
        // treated as an internal error.
        if (pielem->flags & kInfoContentInvalid) {
            vInternal(vctxt, "xmlSchemaValidateChildElem",
                      "validating elem, but elem content is already invalid");
            return -1;
        }
        // The run is created with the first child and then advances by one name per child. For an
        // element without children, validatorPopElem creates it at the end.
        if (pielem->regexCtxt == nullptr) {
            pielem->regexCtxt = newContentRun(vctxt, pielem, ptype->contentAutomaton);
            if (pielem->regexCtxt == nullptr) {
                vInternal(vctxt, "xmlSchemaValidateChildElem", "failed to create a regex context");
                return -1;
            }
        }
        // The names are the parser's dictionary strings or the tree's
        // own, unchanged while the run lasts (its spare runs go with it).
        int r = (child->flags & kInfoOwnsNames)
                    ? xmlRegExecPushString2(pielem->regexCtxt, child->localName, child->nsName,
                                            child)
                    : regexp::pushRunPair(pielem->regexCtxt, child->localName, child->nsName,
                                          child);
        if (vctxt->err == XML_SCHEMAV_INTERNAL) {
            vInternal(vctxt, "xmlSchemaValidateChildElem", "calling xmlRegExecPushString2()");
            return -1;
        }
        // A negative result means that the model has no way to continue with this name. On success
        // nothing more is needed here, as modelCallback has already stored the matched declaration
        // or wildcard in the child.
        if (r < 0) {
            xmlChar *values[kMaxExpected];
            // nbval goes in as the room in values, here 10, and comes out as the number of
            // accepted tokens, with nbneg excluded ones after them.
            int nbval = kMaxExpected, nbneg = 0, terminal = 0;
            const xmlChar *str = nullptr;
            if (xmlRegExecErrInfo(pielem->regexCtxt, &str, &nbval, &nbneg, values, &terminal) <
                0) {
                // When the query fails, values may hold nothing usable. Zero counts make
                // expectedText return null, so the array is not read and the report goes out
                // without a list.
                nbval = 0;
                nbneg = 0;
            }
            contentErrorExpected(vctxt, XML_SCHEMAV_ELEMENT_CONTENT, nullptr,
                                 "This element is not expected", nbval, nbneg, values);
            return fail(XML_SCHEMAV_ELEMENT_CONTENT);
        }
        return 0;
    }
    case XML_SCHEMA_CONTENT_SIMPLE:
    case XML_SCHEMA_CONTENT_BASIC:
        vctxt->inode = pielem;
        // Both kinds of type refuse child elements, but with different codes: one for a complex
        // type whose content is simple, the other for a type that is simple itself. The parent is
        // named in the report.
        if (ptype->kind == XML_SCHEMA_TYPE_COMPLEX) {
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_COMPLEX_TYPE_2_2, nullptr,
                          "Element content is not allowed, because the content type is a simple "
                          "type definition");
            ret = XML_SCHEMAV_CVC_COMPLEX_TYPE_2_2;
        } else {
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_TYPE_3_1_2, nullptr,
                          "Element content is not allowed, because the type definition is "
                          "simple");
            ret = XML_SCHEMAV_CVC_TYPE_3_1_2;
        }
        vctxt->inode = child;
        return fail(ret);
    default:
        return 0;
    }
}

// ---- Attributes of a complex type ------------------------------------------------

bool isIDType(xmlSchemaTypePtr type) noexcept {
    // Walks up the base types to the first built-in one and compares that with ID, so a type
    // restricted from ID in several steps counts as well. A null type, or a chain without a
    // built-in type, gives false.
    for (xmlSchemaTypePtr t = type; t != nullptr;) {
        if (t->kind == XML_SCHEMA_TYPE_BASIC) {
            return t->builtInNumber == XML_SCHEMAS_ID;
        }
        t = t->baseType;
    }
    return false;
}

// Whether values of the simple type may hold an IDREF: the type is or
// derives from IDREF or IDREFS, or is a list or union over such a type.
// Past a few levels of list and union the answer is yes, which only costs
// a check.
bool mayHoldIdRef(xmlSchemaTypePtr type, int levels) noexcept {
    // Each step into a list item or a union member uses up one level, while walking up base types
    // uses none. Called with 8, a list over a union over IDREF reaches the IDREF with 6 left. The
    // limit also bounds the recursion.
    if (levels <= 0) return true;
    for (xmlSchemaTypePtr t = type; t != nullptr; t = t->baseType) {
        if (t->kind == XML_SCHEMA_TYPE_BASIC)
            return t->builtInNumber == XML_SCHEMAS_IDREF || t->builtInNumber == XML_SCHEMAS_IDREFS;
        // A list or union settles the question through its item or member types. One without that
        // data recorded is not decided here: the walk goes on to its base type, which may carry
        // it.
        if ((t->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) && t->content != nullptr)
            return mayHoldIdRef(static_cast<xmlSchemaTypePtr>(t->content), levels - 1);
        if ((t->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) && t->memberTypes != nullptr) {
            for (xmlSchemaTypeLinkPtr l = t->memberTypes; l != nullptr; l = l->next)
                if (mayHoldIdRef(l->type, levels - 1)) return true;
            return false;
        }
    }
    return false;
}

// The defaulted attribute written into the tree.
int writeDefaultAttr(xmlSchemaValidCtxtPtr vctxt, xmlSchemaAttrInfo *ai,
                     const xmlChar *vcString) noexcept {
    // The element is fetched from the record array because vctxt->inode points to the attribute at
    // this time.
    xmlNodePtr elem = vctxt->elemInfos[vctxt->depth]->node;
    // The tree gets the value with white space treated as the type asks. A null result means that
    // the string is used as it stands. The normalized copy is freed at the end, after the tree
    // functions have made their own.
    xmlChar *norm = normalizeForType(ai->typeDef, vcString);
    const xmlChar *value = norm != nullptr ? norm : vcString;
    xmlNsPtr ns = nullptr;
    int ret = 0;
    if (ai->nsName != nullptr) {
        // A declaration already in scope is used first. A new one is made only when the namespace
        // has no usable prefix at this element.
        ns = xmlSearchNsByHref(elem->doc, elem, ai->nsName);
        if (ns == nullptr) {
            char prefix[12];
            for (int i = 0; i < 1000 && ns == nullptr; i++) {
                snprintf(prefix, sizeof prefix, "p%d", i);
                // Prefixes already bound at the element are passed over: if p0 is in scope, p1 is
                // tried next, up to p999. Binding one of them anew could change the meaning of
                // names that use it.
                if (xmlSearchNs(elem->doc, elem, asXml(prefix)) != nullptr) continue;
                // The declaration goes on the validation root rather than on this element, so a
                // later default in the same namespace can find it with xmlSearchNsByHref instead
                // of getting another prefix.
                ns = xmlNewNs(vctxt->validationRoot, ai->nsName, asXml(prefix));
                if (ns == nullptr) break;
            }
            if (ns == nullptr) {
                vInternal(vctxt, "xmlSchemaVAttributesComplex",
                          "could not compute a ns prefix for a default/fixed attribute");
                ret = -1;
            }
        }
    }
    if (ret == 0) {
        xmlAttrPtr made = ns != nullptr ? xmlNewNsProp(elem, ns, ai->localName, value)
                                        : xmlNewProp(elem, ai->localName, value);
        if (made == nullptr) {
            vInternal(vctxt, "xmlSchemaVAttributesComplex", "calling xmlNewProp()");
            ret = -1;
        }
    }
    if (norm != nullptr) xmlFree(norm);
    return ret;
}

// Works in four passes: match the written attributes with the declared uses, try the wildcard on
// what is left, check values and fill in defaults, then report by state. Faults in the instance
// are reported and the result is still 0; -1 is for failures that stop the run. vctxt->inode is
// moved to the attributes and set back to the element on the way out.
int attributesComplex(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlSchemaNodeInfo *ielem = vctxt->inode;
    xmlSchemaTypePtr type = ielem->typeDef;
    // Taken before records are added for missing and defaulted attributes, so the matching loops
    // and the wildcard see only the attributes really written. The later passes use nbAll, which
    // includes the added records.
    int nbAttrs = vctxt->nbAttrInfos;
    bool hasIDUse = false;
    if (type->attributeUses != nullptr) {
        xmlSchemaItemListPtr uses = type->attributeUses;
        for (int i = 0; i < uses->nbItems; i++) {
            auto *use = static_cast<xmlSchemaAttributeUsePtr>(uses->items[i]);
            xmlSchemaAttributePtr decl = use->declaration;
            if (decl == nullptr) continue;
            if (isIDType(decl->typeDef)) hasIDUse = true;
            bool found = false;
            for (int j = 0; j < nbAttrs; j++) {
                xmlSchemaAttrInfo *ai = vctxt->attrInfos[j];
                if (ai->metaType != 0) continue;
                // Comparing the first character sorts out most non-matching pairs before the two
                // string comparisons. The namespace must agree as well as the name.
                if (ai->localName[0] != decl->name[0] || !xmlStrEqual(ai->localName, decl->name) ||
                    !xmlStrEqual(ai->nsName, decl->targetNamespace))
                    continue;
                found = true;
                ai->state = kAttrAssessed;
                ai->use = use;
                ai->decl = decl;
                ai->typeDef = decl->typeDef;
                break;
            }
            if (found) continue;
            // An absent attribute gets a record in two cases: use 1 makes it missing, and use 2
            // with a value constraint on the use or on the declaration makes it defaulted. Any
            // other absent attribute needs no action.
            if (use->use == 1 || (use->use == 2 && (use->valueConstraint != nullptr ||
                                                    decl->valueConstraint != nullptr))) {
                xmlSchemaAttrInfo *ai = freshAttrInfo(vctxt);
                if (ai == nullptr) return -1;
                // Both names are borrowed from the schema. kInfoOwnsNames stays unset, so
                // clearAttrInfo does not free them.
                ai->localName = decl->name;
                ai->nsName = decl->targetNamespace;
                ai->use = use;
                ai->decl = decl;
                ai->typeDef = decl->typeDef;
                ai->state = use->use == 1 ? kAttrMissing : kAttrDefaulted;
            }
        }
    }
    if (type->attributeWildcard != nullptr) {
        xmlSchemaWildcardPtr wild = type->attributeWildcard;
        bool sawID = false;
        for (int j = 0; j < nbAttrs; j++) {
            xmlSchemaAttrInfo *ai = vctxt->attrInfos[j];
            // Attributes matched by a use have moved on to kAttrAssessed and meta attributes are
            // in kAttrMeta, so neither is offered to the wildcard.
            if (ai->state != kAttrUnknown) continue;
            // A result of 0 means the namespace is allowed. An attribute the wildcard does not
            // admit keeps kAttrUnknown and is reported as not allowed in the last pass.
            if (wildcardAllowsNs(wild, ai->nsName) != 0) continue;
            // Value 1 accepts the attribute without looking at its value. Otherwise a global
            // declaration is looked up; if there is none, 2 lets the attribute pass and any other
            // value leads to the report about the strict wildcard.
            if (wild->processContents == 1) {
                ai->state = kAttrWildSkip;
                continue;
            }
            xmlSchemaAttributePtr decl =
                lookupAttributeDecl(vctxt->schema, ai->localName, ai->nsName);
            if (decl == nullptr) {
                ai->state = wild->processContents == 2 ? kAttrLaxNoDecl : kAttrStrictNoDecl;
                continue;
            }
            ai->state = kAttrAssessed;
            ai->decl = decl;
            ai->typeDef = decl->typeDef;
            if (isIDType(ai->typeDef)) {
                if (sawID) {
                    ai->state = kAttrWildSecondID;
                    unimplemented("xmlschemas", __LINE__);
                } else if (hasIDUse) {
                    ai->state = kAttrWildAndUseID;
                    unimplemented("xmlschemas", __LINE__);
                }
                sawID = true;
            }
        }
    }
    // Defaults are written only on request and only when the element is a tree node with a
    // document. When input comes without a tree, node is null and the default is still assessed
    // but stored nowhere.
    bool writeTree = (vctxt->options & kValidCreateDefaults) && ielem->node != nullptr &&
                     ielem->node->doc != nullptr;
    int nbAll = vctxt->nbAttrInfos;
    for (int j = 0; j < nbAll; j++) {
        xmlSchemaAttrInfo *ai = vctxt->attrInfos[j];
        // The other states either need no value check or already stand for a fault that the last
        // pass reports.
        if (ai->state != kAttrAssessed && ai->state != kAttrDefaulted) continue;
        if (ai->typeDef == nullptr) {
            ai->state = kAttrNoType;
            continue;
        }
        vctxt->inode = reinterpret_cast<xmlSchemaNodeInfo *>(ai);
        // Fields may select the attribute: it goes into the streams first,
        // so that its value is kept when one did.
        int fieldMatches = 0;
        if (vctxt->xpathStates != nullptr) {
            fieldMatches = idcEvaluate(vctxt, XML_ATTRIBUTE_NODE);
            if (fieldMatches < 0) {
                vInternal(vctxt, "xmlSchemaVAttributesComplex", "calling xmlSchemaXPathEvaluate()");
                vctxt->inode = ielem;
                return -1;
            }
        }
        if (ai->state == kAttrDefaulted) {
            // The value is copied only when something will use it: the tree being completed, or a
            // record marked as needing its value.
            if (writeTree || (ai->flags & kInfoValueNeeded)) {
                const xmlChar *vc;
                xmlSchemaValPtr vcVal;
                // A constraint on the use goes before the one on the declaration. The string and
                // the computed value are taken from the same place, so they belong together.
                if (ai->use != nullptr && ai->use->valueConstraint != nullptr) {
                    vc = ai->use->valueConstraint;
                    vcVal = ai->use->computedValue;
                } else {
                    vc = ai->decl->valueConstraint;
                    vcVal = ai->decl->computedValue;
                }
                if (vcVal == nullptr) {
                    vInternal(vctxt, "xmlSchemaVAttributesComplex",
                              "default/fixed value on an attribute use was not precomputed");
                    vctxt->inode = ielem;
                    return -1;
                }
                // A copy is needed because clearAttrInfo frees ai->val, while the computed value
                // stays with the schema.
                ai->val = xmlSchemaCopyValue(vcVal);
                if (ai->val == nullptr) {
                    vInternal(vctxt, "xmlSchemaVAttributesComplex", "calling xmlSchemaCopyValue()");
                    vctxt->inode = ielem;
                    return -1;
                }
                if (writeTree && writeDefaultAttr(vctxt, ai, vc) < 0) {
                    vctxt->inode = ielem;
                    return -1;
                }
            }
            // A defaulted attribute belongs to the element as if it were
            // written: an IDREF it gives must name an ID of the validation
            // root like any other. The value was found valid with the
            // schema, so checking it again only notes its references.
            if (mayHoldIdRef(ai->typeDef, 8)) {
                const xmlChar *vc = ai->use != nullptr && ai->use->valueConstraint != nullptr
                                        ? ai->use->valueConstraint
                                        : ai->decl->valueConstraint;
                // The attribute does not appear in the input and has no line of its own, so it
                // takes the element's.
                ai->nodeLine = ielem->nodeLine;
                if (checkSimpleValue(vctxt, nullptr, ai->typeDef, vc, nullptr, 0, 1, 0) < 0) {
                    vInternal(vctxt, "xmlSchemaVAttributesComplex",
                              "noting the references of a defaulted attribute");
                    vctxt->inode = ielem;
                    return -1;
                }
            }
        } else {
            if (vctxt->value != nullptr) {
                xmlSchemaFreeValue(vctxt->value);
                vctxt->value = nullptr;
            }
            bool fixed = (ai->decl->flags & XML_SCHEMAS_ATTR_FIXED) ||
                         (ai->use != nullptr && (ai->use->flags & 0x1));
            int r;
            if (fixed) {
                // Set before checkInfoValue so that the computed value is kept in ai->val. The
                // fixed value is compared by value and not by spelling: for a decimal type, "1.00"
                // matches a fixed "1.0".
                ai->flags |= kInfoValueNeeded;
                r = checkInfoValue(vctxt, reinterpret_cast<xmlSchemaNodeInfo *>(ai), ai->typeDef,
                                   ai->value);
                if (r == 0) {
                    xmlSchemaValPtr fixedVal;
                    const xmlChar *vc;
                    if (ai->use != nullptr && ai->use->valueConstraint != nullptr) {
                        fixedVal = ai->use->computedValue;
                        vc = ai->use->valueConstraint;
                    } else {
                        fixedVal = ai->decl->computedValue;
                        vc = ai->decl->valueConstraint;
                    }
                    if (ai->val == nullptr || fixedVal == nullptr) {
                        unimplemented("xmlschemas", __LINE__);
                    } else {
                        bool equal = true;
                        xmlSchemaValPtr x = ai->val, y = fixedVal;
                        // A list value is a chain with one link per item, walked in step with the
                        // fixed one. For "1 2" against a fixed "1 2 3", two pairs agree, then x is
                        // null while y still holds the 3, and the test after the loop makes them
                        // unequal. A single value is a chain of one.
                        while (x != nullptr && y != nullptr) {
                            if (xmlSchemaCompareValues(x, y) != 0) {
                                equal = false;
                                break;
                            }
                            x = xmlSchemaValueGetNext(x);
                            y = xmlSchemaValueGetNext(y);
                        }
                        if (x != nullptr || y != nullptr) equal = false;
                        if (!equal) {
                            ai->state = kAttrFixedMismatch;
                            ai->vcValue = vc;
                        }
                    }
                }
            } else {
                r = checkInfoValue(vctxt, reinterpret_cast<xmlSchemaNodeInfo *>(ai), ai->typeDef,
                                   ai->value);
            }
            if (r < 0) {
                vInternal(vctxt, "xmlSchemaVAttributesComplex",
                          "calling xmlSchemaStreamValidateSimpleTypeValue()");
                vctxt->inode = ielem;
                return -1;
            }
            // The fixed comparison above runs only for r equal to 0, so an invalid value does not
            // become a mismatch as well.
            if (r > 0) ai->state = kAttrInvalidValue;
        }
        // Closes for this attribute what idcEvaluate opened, using the same match count. It comes
        // after the value check, so ai->val is already filled in when it was asked for.
        if (vctxt->xpathStates != nullptr && idcAttributeDone(vctxt, fieldMatches) < 0) {
            vctxt->inode = ielem;
            return -1;
        }
    }
    // Reporting is a pass of its own, after the states are settled. The reports follow the order
    // of the records: written attributes first, then the added ones.
    for (int j = 0; j < nbAll; j++) {
        xmlSchemaAttrInfo *ai = vctxt->attrInfos[j];
        vctxt->inode = reinterpret_cast<xmlSchemaNodeInfo *>(ai);
        switch (ai->state) {
        case kAttrUnknown:
            if (ai->metaType == 0)
                attrNotAllowed(vctxt,
                               type->attributeWildcard != nullptr
                                   ? XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_2
                                   : XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_1,
                               ai);
            break;
        case kAttrMissing: {
            // A missing attribute has nothing in the input to point at, so the report is made on
            // the element. The next turn of the loop moves inode again.
            vctxt->inode = ielem;
            xmlChar *name = nullptr;
            const xmlChar *qn = qnameForReport(&name, ai->nsName, ai->localName);
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_COMPLEX_TYPE_4, nullptr,
                          "The attribute '%s' is required but missing", qn);
            if (name != nullptr) xmlFree(name);
            break;
        }
        case kAttrNoType:
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ATTRIBUTE_2, nullptr,
                          "The type definition is absent");
            break;
        case kAttrFixedMismatch:
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_AU, nullptr,
                          "The value '%s' does not match the fixed value constraint '%s'",
                          ai->value, ai->vcValue);
            break;
        case kAttrStrictNoDecl:
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_WILDCARD, nullptr,
                          "No matching global attribute declaration available, but demanded by "
                          "the strict wildcard");
            break;
        default:
            break;
        }
    }
    vctxt->inode = ielem;
    return 0;
}

// ---- Element end helpers ----------------------------------------------------------

// A valid default for the type: 0, a validity code, or -1.
int checkValidDefault(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *inode,
                      xmlSchemaTypePtr type, const xmlChar *value) noexcept {
    // Needed when xsi:type has replaced the declared type, since the default was written for the
    // other one. With simple content the string is checked as a value, and kInfoValueNeeded keeps
    // the result in inode->val.
    xmlSchemaTypePtr st = simpleContentOf(type);
    if (st != nullptr) {
        inode->flags |= kInfoValueNeeded;
        return checkInfoValue(vctxt, inode, st, value);
    }
    // For mixed content there is no value to check. The default is acceptable if the element may
    // have no children at all, that is, with no particle or with one that can be empty.
    if (type->kind == XML_SCHEMA_TYPE_COMPLEX && type->contentType == XML_SCHEMA_CONTENT_MIXED &&
        (type->content == nullptr ||
         particleEmptiable(static_cast<xmlSchemaParticlePtr>(type->content))))
        return 0;
    validityError(vctxt, XML_ERR_ERROR, kErrValidDefault, nullptr,
                  "For a string to be a valid default, the type definition must be a simple "
                  "type or a complex type with simple content or mixed content and a particle "
                  "emptiable");
    return kErrValidDefault;
}

}  // namespace

// ---- Reporters shared with the error core --------------------------------------

bool reportsOnAttribute(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr node) noexcept {
    // An explicit node decides when there is one. Otherwise the current record does, which is an
    // attribute's whenever a caller has moved vctxt->inode to it.
    if (node != nullptr) return node->type == XML_ATTRIBUTE_NODE;
    return vctxt->inode != nullptr && vctxt->inode->nodeType == XML_ATTRIBUTE_NODE;
}

// Builds text such as "Element 'a', attribute 'b': ", from the tree node if one is given and
// otherwise from vctxt->inode. The result may be null, for another kind of node or with no current
// record; xmlStrcat then simply starts from the message. The caller frees the string.
xmlChar *validityPrefix(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr node) noexcept {
    xmlChar *text = nullptr;
    if (node != nullptr) {
        if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) return nullptr;
        xmlNodePtr elem = node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
        text = xmlStrdup(asXml("Element '"));
        if (elem != nullptr)
            appendQName(&text, elem->ns != nullptr ? elem->ns->href : nullptr, elem->name);
        if (node->type == XML_ATTRIBUTE_NODE) {
            text = xmlStrcat(text, asXml("', attribute '"));
            appendQName(&text, node->ns != nullptr ? node->ns->href : nullptr, node->name);
        }
        text = xmlStrcat(text, asXml("': "));
    } else {
        xmlSchemaNodeInfo *info = vctxt->inode;
        if (info == nullptr) return nullptr;
        text = xmlStrdup(asXml("Element '"));
        if (info->nodeType == XML_ATTRIBUTE_NODE) {
            // inode is the attribute here, so the name of its element comes from the record at the
            // current depth.
            xmlSchemaNodeInfo *elem = currentElem(vctxt);
            if (elem != nullptr) appendQName(&text, elem->nsName, elem->localName);
            text = xmlStrcat(text, asXml("', attribute '"));
        }
        appendQName(&text, info->nsName, info->localName);
        text = xmlStrcat(text, asXml("': "));
    }
    // The prefix becomes the start of a format string. Names and namespaces from the instance may
    // contain '%', which has to be escaped before the caller appends a message with real
    // placeholders.
    return xmlEscapeFormatString(&text);
}

// Adds the closing period and the line end itself, so callers pass the message without them. str1
// to str3 fill the '%s' places in order. With a null node the report is about vctxt->inode, so
// callers move that pointer first when the fault lies elsewhere.
void validityError(xmlSchemaValidCtxtPtr vctxt, int level, int code, xmlNodePtr node,
                   const char *message, const xmlChar *str1, const xmlChar *str2,
                   const xmlChar *str3) noexcept {
    xmlChar *msg = validityPrefix(vctxt, node);
    msg = xmlStrcat(msg, asXml(message));
    msg = xmlStrcat(msg, asXml(".\n"));
    reportError(vctxt, level, code, node, 0, asChars(msg), str1, str2, str3, nullptr);
    if (msg != nullptr) xmlFree(msg);
}

void validityErrMemory(xmlSchemaValidCtxtPtr vctxt, const char *what) noexcept {
    validErrMemory(vctxt, what);
}

// Keeps the computed value in info->val only when kInfoValueNeeded is set, so a caller that wants
// the value must set the flag before the call. Attribute records come in through a cast and use
// the same flag and field.
int checkInfoValue(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info, xmlSchemaTypePtr type,
                   const xmlChar *value) noexcept {
    if (info->flags & kInfoValueNeeded)
        return checkSimpleValue(vctxt, nullptr, type, value, &info->val, 1, 1, 0);
    return checkSimpleValue(vctxt, nullptr, type, value, nullptr, 1, 0, 0);
}

// Returns 0, a validity code, or -1, and on success hands the caller a new value through val,
// which may be null if only the check is wanted. The prefix is resolved at the current element, so
// the result depends on vctxt->depth.
int validateQNameValue(xmlSchemaValidCtxtPtr vctxt, const xmlChar *value,
                       xmlSchemaValPtr *val) noexcept {
    int r = xmlValidateQName(value, 1);
    if (r < 0) {
        vInternal(vctxt, "xmlSchemaValidateQName", "calling xmlValidateQName()");
        return -1;
    }
    if (r > 0) return XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
    // The check above lets surrounding blanks pass, so they are removed before the split. " p:a "
    // becomes "p:a" and then the prefix "p" and the local name "a". A null result means that the
    // value needed no change.
    xmlChar *collapsed = xmlSchemaCollapseString(value);
    const xmlChar *v = collapsed != nullptr ? collapsed : value;
    xmlChar *prefix = nullptr;
    xmlChar *local = xmlSplitQName2(v, &prefix);
    // The split gives null for a name without a colon; the whole string is then the local name and
    // the prefix stays null.
    if (local == nullptr) local = xmlStrdup(v);
    if (collapsed != nullptr) xmlFree(collapsed);
    if (local == nullptr) {
        if (prefix != nullptr) xmlFree(prefix);
        validityErrMemory(vctxt, "validating a QName");
        return -1;
    }
    // A null prefix asks for the default namespace. Without one the name is simply in no
    // namespace, which is why only a prefix that was written and is not bound counts as a fault.
    const xmlChar *nsName = lookupNamespace(vctxt, prefix);
    if (prefix != nullptr) {
        xmlFree(prefix);
        if (nsName == nullptr) {
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1, nullptr,
                          "The QName value '%s' has no corresponding namespace declaration in "
                          "scope",
                          value);
            xmlFree(local);
            return XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
        }
    }
    if (val != nullptr) {
        // On success the new value owns uri and local, so they are freed here only when it could
        // not be made.
        xmlChar *uri = nsName != nullptr ? xmlStrdup(nsName) : nullptr;
        *val = xmlSchemaNewQNameValue(uri, local);
        if (*val == nullptr) {
            xmlFree(local);
            if (uri != nullptr) xmlFree(uri);
            validityErrMemory(vctxt, "validating a QName");
            return -1;
        }
    } else {
        xmlFree(local);
    }
    return 0;
}

// ---- Records ------------------------------------------------------------------

xmlSchemaNodeInfo *freshElemInfo(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // Prepares the record for the current depth and needs validatorPushElem to have raised it by
    // one. With 10 slots, depth 10 asks the array for 11, while depth 11 would mean that a level
    // was left out and is refused.
    int depth = vctxt->depth;
    if (depth > vctxt->sizeElemInfos) {
        vInternal(vctxt, "xmlSchemaGetFreshElemInfo", "inconsistent depth encountered");
        return nullptr;
    }
    if (vctxt->elemInfos == nullptr || depth == vctxt->sizeElemInfos) {
        const bool first = vctxt->elemInfos == nullptr;
        if (!ostrel2::growArray(&vctxt->elemInfos, &vctxt->sizeElemInfos, depth + 1, 10, true)) {
            validityErrMemory(vctxt, first ? "allocating the element info array"
                                           : "re-allocating the element info array");
            return nullptr;
        }
    }
    xmlSchemaNodeInfo *info = vctxt->elemInfos[depth];
    if (info == nullptr) {
        info = static_cast<xmlSchemaNodeInfo *>(xmlMalloc(sizeof(xmlSchemaNodeInfo)));
        if (info == nullptr) {
            validityErrMemory(vctxt, "allocating an element info");
            return nullptr;
        }
        std::memset(info, 0, sizeof(*info));
        // Slots are filled in order of depth and stay filled, which lets freeRunRecords and
        // finishRun stop at the first null one.
        vctxt->elemInfos[depth] = info;
    } else if (info->localName != nullptr) {
        vInternal(vctxt, "xmlSchemaGetFreshElemInfo", "elem info has not been cleared");
        return nullptr;
    }
    // The binding array and the text buffer stay with the record for the
    // next element.
    const xmlChar **bindings = info->nsBindings;
    int sizeBindings = info->sizeNsBindings;
    xmlChar *textBuffer = info->textBuffer;
    int textBufferSize = info->textBufferSize;
    xmlRegExecCtxtPtr spareRegex = info->spareRegex;
    std::memset(info, 0, sizeof(*info));
    info->nsBindings = bindings;
    info->sizeNsBindings = sizeBindings;
    info->textBuffer = textBuffer;
    info->textBufferSize = textBufferSize;
    info->spareRegex = spareRegex;
    // The flags are zero and the names null at this point. Whoever pushes the element fills in its
    // names, and a null localName would let the record pass as a free one.
    info->nodeType = XML_ELEMENT_NODE;
    info->depth = depth;
    return info;
}

void clearElemInfo(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept {
    if (info == nullptr) return;
    // Called first, while the record still has its names, value and type.
    idcClearElem(vctxt, info);
    if (info->flags & kInfoOwnsNames) {
        xmlFree(const_cast<xmlChar *>(info->localName));
        xmlFree(const_cast<xmlChar *>(info->nsName));
    }
    // A value in the record's own text buffer, or one borrowed from the caller, does not carry
    // this flag and must not be freed here; the buffer is dealt with on its own below.
    if ((info->flags & kInfoOwnsValue) && info->value != nullptr)
        xmlFree(const_cast<xmlChar *>(info->value));
    if (info->val != nullptr) xmlSchemaFreeValue(info->val);
    if (info->regexCtxt != nullptr) {
        // Keeps one finished run for the next element at this depth, where newContentRun tries to
        // restart it. If the slot is already taken, the run is freed.
        if (info->spareRegex == nullptr) info->spareRegex = info->regexCtxt;
        else xmlRegFreeExecCtxt(info->regexCtxt);
    }
    // A buffer grown for one very long text is not kept for the next.
    if (info->textBufferSize > kKeptBufferSize) {
        xmlFree(info->textBuffer);
        info->textBuffer = nullptr;
        info->textBufferSize = 0;
    }
    // A null localName marks the record as free for freshElemInfo. The array of bindings is kept
    // and only its count goes back to zero.
    info->localName = nullptr;
    info->nsName = nullptr;
    info->value = nullptr;
    info->val = nullptr;
    info->regexCtxt = nullptr;
    info->flags = 0;
    info->decl = nullptr;
    info->typeDef = nullptr;
    info->nbNsBindings = 0;
}

// First step for a new element. After it the caller fills in the record's names, adds the
// attributes with pushAttribute and calls validateElem. vctxt->inode points to the new record from
// here on.
int validatorPushElem(xmlSchemaValidCtxtPtr vctxt) noexcept {
    vctxt->depth++;
    vctxt->inode = freshElemInfo(vctxt);
    if (vctxt->inode == nullptr) {
        vInternal(vctxt, "xmlSchemaValidatorPushElem", "calling xmlSchemaGetFreshElemInfo()");
        return -1;
    }
    // Resets only the count. The records must have been cleared by clearAttrInfos before, or
    // freshAttrInfo will refuse them.
    vctxt->nbAttrInfos = 0;
    return 0;
}

// With ownsValue the value belongs to this method from the call on, and it is freed even when no
// record can be had, so the caller must not free it after a failure. The two names are only
// borrowed and must stay valid until the record is cleared.
int pushAttribute(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr attrNode, int nodeLine,
                  const xmlChar *localName, const xmlChar *nsName, const xmlChar *value,
                  bool ownsValue) noexcept {
    xmlSchemaAttrInfo *ai = freshAttrInfo(vctxt);
    if (ai == nullptr) {
        if (ownsValue && value != nullptr) xmlFree(const_cast<xmlChar *>(value));
        vInternal(vctxt, "xmlSchemaPushAttribute", "calling xmlSchemaGetFreshAttrInfo()");
        return -1;
    }
    ai->node = attrNode;
    ai->nodeLine = nodeLine;
    ai->localName = localName;
    ai->nsName = nsName;
    ai->value = value;
    if (ownsValue) ai->flags |= kInfoOwnsValue;
    ai->state = kAttrUnknown;
    if (nsName != nullptr) {
        if (xmlStrEqual(nsName, kXsiNamespace)) {
            if (xmlStrEqual(localName, asXml("nil")))
                ai->metaType = kMetaXsiNil;
            else if (xmlStrEqual(localName, asXml("type")))
                ai->metaType = kMetaXsiType;
            else if (xmlStrEqual(localName, asXml("schemaLocation")))
                ai->metaType = kMetaXsiSchemaLoc;
            else if (xmlStrEqual(localName, asXml("noNamespaceSchemaLocation")))
                ai->metaType = kMetaXsiNoNsSchemaLoc;
        } else if (xmlStrEqual(nsName, kXmlnsNamespace)) {
            ai->metaType = kMetaNsDecl;
        }
        // An attribute of the xsi namespace with some other local name keeps meta type 0 and the
        // state kAttrUnknown, so it has to be allowed by the type like an ordinary attribute.
        if (ai->metaType != 0) ai->state = kAttrMeta;
    }
    return 0;
}

// Frees what the records own but keeps the records for the next element. Calling it twice does no
// harm, as the count is zero after the first call.
void clearAttrInfos(xmlSchemaValidCtxtPtr vctxt) noexcept {
    for (int i = 0; i < vctxt->nbAttrInfos; i++) clearAttrInfo(vctxt->attrInfos[i]);
    vctxt->nbAttrInfos = 0;
}

// Resolves a prefix in one of three ways, depending on where the input comes from: the bindings
// noted in the element records, the reader, or the tree. A null prefix asks for the default
// namespace. The caller does not own the result and must not free it.
const xmlChar *lookupNamespace(xmlSchemaValidCtxtPtr vctxt, const xmlChar *prefix) noexcept {
    if (vctxt->sax != nullptr) {
        // Goes from the current element outwards, so an inner declaration hides an outer one with
        // the same prefix. Bindings are stored in pairs: number 1 has its prefix at index 2 and
        // its namespace at index 3.
        for (int d = vctxt->depth; d >= 0; d--) {
            xmlSchemaNodeInfo *info = vctxt->elemInfos[d];
            if (info == nullptr) continue;
            for (int i = 0; i < info->nbNsBindings; i++) {
                const xmlChar *p = info->nsBindings[2 * i];
                if ((prefix == nullptr && p == nullptr) ||
                    (prefix != nullptr && p != nullptr && xmlStrEqual(prefix, p)))
                    return info->nsBindings[2 * i + 1];
            }
        }
        return nullptr;
    }
    if (vctxt->reader != nullptr) {
        auto lookup = core::hooks().readerLookupNamespace;
        xmlChar *ns = lookup != nullptr ? lookup(vctxt->reader, prefix) : nullptr;
        if (ns == nullptr) return nullptr;
        // The reader's string is a copy that must be freed. Placing it in the dictionary gives a
        // string that lives as long as the dictionary, so this branch too returns something the
        // caller need not free.
        const xmlChar *interned = xmlDictLookup(vctxt->dict, ns, -1);
        xmlFree(ns);
        return interned;
    }
    // inode may be an attribute at this moment, so the node to search from is taken from the
    // element record.
    xmlSchemaNodeInfo *elem = currentElem(vctxt);
    xmlNodePtr node = elem != nullptr ? elem->node : nullptr;
    if (node == nullptr || node->doc == nullptr) {
        vInternal(vctxt, "xmlSchemaLookupNamespace", "no node or node's doc available");
        return nullptr;
    }
    xmlNsPtr ns = xmlSearchNs(node->doc, node, prefix);
    return ns != nullptr ? ns->href : nullptr;
}

// ---- Element start -------------------------------------------------------------

int validateElem(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // skipDepth is -1 when nothing is being skipped; otherwise elements at that depth or deeper
    // are not to be checked. Callers have to test this themselves, and a call from within a
    // skipped part counts as an internal error.
    if (vctxt->skipDepth != -1 && vctxt->depth >= vctxt->skipDepth) {
        vInternal(vctxt, "xmlSchemaValidateElem", "in skip-state");
        return -1;
    }
    xmlSchemaNodeInfo *inode = vctxt->inode;
    int ret = 0;
    // Comes before the first lookup in vctxt->schema, because the schemas named by the instance's
    // hints have to be in place for it.
    if (vctxt->xsiAssemble) {
        ret = assembleByXsi(vctxt);
        if (ret != 0) {
            if (ret < 0) vInternal(vctxt, "xmlSchemaValidateElem", "assembling schemata");
            // The rest of the input goes unchecked: the run must not read
            // as valid, even when the schema parser counted no error (it
            // ran out of memory, say).
            if (ret > 0 && vctxt->err == 0) {
                vctxt->err = ret;
                vctxt->nberrors++;
            }
            // Depth 0 is the root, so the whole document counts as skipped.
            vctxt->skipDepth = 0;
            return ret;
        }
    }
    if (vctxt->depth > 0) {
        ret = validateChildElem(vctxt);
        inode = vctxt->inode;
        if (ret != 0) {
            if (ret < 0) {
                vInternal(vctxt, "xmlSchemaValidateElem",
                          "calling xmlSchemaStreamValidateChildElem()");
                return -1;
            }
            goto exit;
        }
        if (vctxt->depth == vctxt->skipDepth) goto exit;
        if (inode->decl == nullptr && inode->typeDef == nullptr) {
            vInternal(vctxt, "xmlSchemaValidateElem",
                      "the child element was valid but neither the declaration nor the type "
                      "was set");
            return -1;
        }
    } else {
        // The root has no parent model to supply a declaration, so it needs a global one; xsi:type
        // alone is not enough here.
        inode->decl = lookupElementDecl(vctxt->schema, inode->localName, inode->nsName);
        if (inode->decl == nullptr) {
            ret = XML_SCHEMAV_CVC_ELT_1;
            validityError(vctxt, XML_ERR_ERROR, ret, nullptr,
                          "No matching global declaration available for the validation root");
            goto exit;
        }
    }
    if (inode->decl != nullptr) {
        // modelCallback stores the data of the transition, and that is a wildcard when the child
        // matched one. It has to be resolved to a real declaration before validateElemDecl may
        // read it as an element.
        if (static_cast<xmlSchemaElementPtr>(inode->decl)->kind == XML_SCHEMA_TYPE_ANY) {
            auto *wild = static_cast<xmlSchemaWildcardPtr>(inode->decl);
            if (wild->processContents == 1) {
                // The wildcard asks for no checking, so the element and its content are skipped
                // and the result is still valid. typeDef stays null, which makes validatorPopElem
                // leave the content alone; it also clears the attributes not looked at here.
                vctxt->skipDepth = vctxt->depth;
                return 0;
            }
            inode->decl = lookupElementDecl(vctxt->schema, inode->localName, inode->nsName);
            if (inode->decl == nullptr) {
                // Without a global declaration the strict setting, 3, is a fault. Otherwise the
                // element is checked against the type named by xsi:type, or against the any type
                // if there is no usable one.
                if (wild->processContents == 3) {
                    ret = XML_SCHEMAV_CVC_ELT_1;
                    validityError(vctxt, XML_ERR_ERROR, ret, nullptr,
                                  "No matching global element declaration available, but "
                                  "demanded by the strict wildcard");
                    goto exit;
                }
                xmlSchemaAttrInfo *xsiType =
                    vctxt->nbAttrInfos != 0 ? getMetaAttr(vctxt, kMetaXsiType) : nullptr;
                if (xsiType != nullptr) {
                    xmlSchemaTypePtr t = nullptr;
                    if (processXsiType(vctxt, xsiType, &t, nullptr) < 0) {
                        vInternal(vctxt, "xmlSchemaValidateElem",
                                  "calling xmlSchemaProcessXSIType() to process the attribute "
                                  "'xsi:type'");
                        return -1;
                    }
                    inode->typeDef = t;
                }
                if (inode->typeDef == nullptr)
                    inode->typeDef = xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYTYPE);
            }
        }
        if (inode->decl != nullptr) {
            ret = validateElemDecl(vctxt);
            if (ret != 0) {
                if (ret < 0) {
                    vInternal(vctxt, "xmlSchemaValidateElem",
                              "calling xmlSchemaValidateElemDecl()");
                    return -1;
                }
                goto exit;
            }
        }
    }
    if (inode->typeDef == nullptr) {
        inode->flags |= kInfoTypeUnusable;
        ret = XML_SCHEMAV_CVC_TYPE_1;
        validityError(vctxt, XML_ERR_ERROR, ret, nullptr, "The type definition is absent");
        goto exit;
    }
    if (inode->typeDef->flags & XML_SCHEMAS_TYPE_ABSTRACT) {
        // typeDef is set in this case, so the null test in validatorPopElem would not catch it.
        // The flag keeps the content from being checked against a type that cannot be used.
        inode->flags |= kInfoTypeUnusable;
        ret = XML_SCHEMAV_CVC_TYPE_2;
        validityError(vctxt, XML_ERR_ERROR, ret, nullptr, "The type definition is abstract");
        goto exit;
    }
    if (vctxt->xpathStates != nullptr) {
        // Runs once the type is known and before the attributes, whose own evaluation in
        // attributesComplex comes after that of their element.
        if (idcEvaluate(vctxt, XML_ELEMENT_NODE) < 0) {
            vInternal(vctxt, "xmlSchemaValidateElem", "calling xmlSchemaXPathEvaluate()");
            return -1;
        }
        inode->appliedXPath = 1;
    }
    // A complex type is looked at even when no attribute is written, as long as it has uses or a
    // wildcard: a required attribute may be missing or a default may apply.
    if (isComplexType(inode->typeDef)) {
        if (inode->typeDef->attributeUses != nullptr ||
            inode->typeDef->attributeWildcard != nullptr || vctxt->nbAttrInfos != 0) {
            if (attributesComplex(vctxt) < 0) {
                clearAttrInfos(vctxt);
                vInternal(vctxt, "xmlSchemaValidateElem", "calling attributes validation");
                return -1;
            }
        }
    } else {
        // A simple type allows no attributes except the xsi: ones and namespace declarations. Each
        // other one is reported, but the result stays 0, so the text content is still checked.
        for (int i = 0; i < vctxt->nbAttrInfos; i++) {
            xmlSchemaAttrInfo *ai = vctxt->attrInfos[i];
            if (ai->metaType != 0) continue;
            vctxt->inode = reinterpret_cast<xmlSchemaNodeInfo *>(ai);
            attrNotAllowed(vctxt, XML_SCHEMAV_CVC_TYPE_3_1_1, ai);
        }
        vctxt->inode = inode;
    }
    // One array of attribute records serves the whole run, so it is emptied now, before a child
    // element pushes its own.
    clearAttrInfos(vctxt);
    return 0;
exit:
    // The content of a faulty element is skipped. skipDepth equals this element's depth, and
    // validatorPopElem resets it to -1 when the element ends. After a refusal by validateChildElem
    // the value is already the same.
    if (ret != 0) vctxt->skipDepth = vctxt->depth;
    return ret;
}

// ---- Character content ---------------------------------------------------------------

int pushText(xmlSchemaValidCtxtPtr vctxt, int nodeType, const xmlChar *value, int len,
             bool copy) noexcept {
    xmlSchemaNodeInfo *inode = vctxt->inode;
    // Character content that breaks a rule is one fault per run, however
    // many pieces the run arrives in.
    const int run = nodeType == XML_CDATA_SECTION_NODE ? kInfoRunCData : kInfoRunText;
    // A change from text to CDATA or back begins a new run and drops the bits of the old one.
    // Further pieces of the same kind leave the flags alone, so the mark for a fault already
    // reported survives.
    if ((inode->flags & run) == 0) inode->flags = (inode->flags & ~kInfoRunMask) | run;
    const bool reported = (inode->flags & kInfoRunReported) != 0;
    if (inode->flags & kInfoNilled) {
        if (!reported)
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_ELT_3_2_1, nullptr,
                          "Neither character nor element content is allowed because the "
                          "element is 'nilled'");
        inode->flags |= kInfoRunReported;
        return XML_SCHEMAV_CVC_ELT_3_2_1;
    }
    xmlSchemaTypePtr type = inode->typeDef;
    if (type == nullptr) return 0;
    if (type->contentType == XML_SCHEMA_CONTENT_EMPTY && !isAnyType(type)) {
        if (!reported)
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1, nullptr,
                          "Character content is not allowed, because the content type is "
                          "empty");
        inode->flags |= kInfoRunReported;
        return XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1;
    }
    if (type->contentType == XML_SCHEMA_CONTENT_ELEMENTS && !isAnyType(type)) {
        // Only ordinary text may count as ignorable white space. In element-only content a CDATA
        // section is a fault even if it holds nothing but blanks, so it starts out as not blank.
        bool blank = nodeType == XML_TEXT_NODE;
        if (blank) {
            // A negative len means that the string ends at its zero byte; otherwise exactly len
            // characters are looked at.
            for (int i = 0; len < 0 ? value[i] != 0 : i < len; i++) {
                xmlChar c = value[i];
                if (c != 0x20 && c != 0x9 && c != 0xA && c != 0xD) {
                    blank = false;
                    break;
                }
            }
        }
        if (blank) return 0;
        if (!reported)
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3, nullptr,
                          "Character content other than whitespace is not allowed because the "
                          "content type is 'element-only'");
        inode->flags |= kInfoRunReported;
        return XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3;
    }
    if (value == nullptr || (len < 0 ? value[0] == 0 : len == 0)) return 0;
    // Mixed content is only kept when a value constraint will compare it.
    if (type->contentType == XML_SCHEMA_CONTENT_MIXED || isAnyType(type)) {
        auto *decl = static_cast<xmlSchemaElementPtr>(inode->decl);
        if (decl == nullptr || decl->kind != XML_SCHEMA_TYPE_ELEMENT ||
            decl->valueConstraint == nullptr)
            return 0;
    }
    // The first piece is kept by reference when the caller allows it and the string is terminated.
    // It then has to stay valid until the element ends or until another piece makes the code copy
    // it.
    if (inode->value == nullptr && !copy && len < 0) {
        inode->value = value;
        return 0;
    }
    // Copies go to the record's own buffer, which the next element at this
    // depth reuses: no allocation per element.
    size_t add = len < 0 ? std::strlen(asChars(value)) : static_cast<size_t>(len);
    size_t have = 0;
    // Text in the buffer has its length noted, which spares a scan of everything collected so far
    // for each piece. A borrowed first piece has no noted length and is measured once.
    if (inode->flags & kInfoValueInBuffer)
        have = static_cast<size_t>(inode->textLength);
    else if (inode->value != nullptr)
        have = std::strlen(asChars(inode->value));
    if (have + add + 1 > static_cast<size_t>(INT_MAX)) {
        validityErrMemory(vctxt, "appending the text content");
        return -1;
    }
    size_t need = have + add + 1;
    if (need > static_cast<size_t>(inode->textBufferSize)) {
        // Doubles from the present size, or from 64 for a new buffer. With 60 characters held and
        // 10 more to add, need is 71 and the size goes from 64 to 128. Many small pieces thus
        // cause few reallocations.
        size_t size = inode->textBufferSize > 0 ? static_cast<size_t>(inode->textBufferSize) : 64;
        while (size < need) size *= 2;
        // Sizes are kept as int. The test above has made sure that need is no more than INT_MAX,
        // so the reduced size is still large enough.
        if (size > static_cast<size_t>(INT_MAX)) size = static_cast<size_t>(INT_MAX);
        bool inBuffer = (inode->flags & kInfoValueInBuffer) != 0;
        // A buffer in use is reallocated to keep its text. Otherwise it only holds remains of an
        // earlier element that need not be copied, so a new block is taken and the old one freed.
        auto *grown = static_cast<xmlChar *>(
            inBuffer ? xmlRealloc(inode->textBuffer, size) : xmlMalloc(size));
        if (grown == nullptr) {
            validityErrMemory(vctxt, inode->value == nullptr ? "allocating the text content"
                                                             : "appending the text content");
            return -1;
        }
        if (!inBuffer) {
            if (have > 0) std::memcpy(grown, inode->value, have);
            xmlFree(inode->textBuffer);
        }
        inode->textBuffer = grown;
        inode->textBufferSize = static_cast<int>(size);
    } else if (!(inode->flags & kInfoValueInBuffer) && have > 0) {
        // The buffer is large enough but the first piece was only borrowed, so it is moved in
        // ahead of the new one.
        std::memmove(inode->textBuffer, inode->value, have);
    }
    std::memcpy(inode->textBuffer + have, value, add);
    // The terminator is counted in need. It is required because the value is later compared and
    // reported as an ordinary string.
    inode->textBuffer[have + add] = 0;
    inode->textLength = static_cast<int>(have + add);
    inode->value = inode->textBuffer;
    inode->flags |= kInfoValueInBuffer;
    return 0;
}

// ---- Element end ----------------------------------------------------------------------

int validatorPopElem(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // Closes the current element: completes its content model, checks its text or supplies its
    // default, closes the identity constraints and goes back to the parent. It returns 0, a
    // validity code or -1. Elements that were skipped or have no usable type go straight to the
    // end label, which does the bookkeeping common to them.
    xmlSchemaNodeInfo *inode = vctxt->inode;
    int ret = 0;
    clearAttrInfos(vctxt);
    if (inode->flags & kInfoNotExpected) {
        // Passes the skipping on to the parent, whose content is broken from this child on. The
        // test at the end label does not match now; it will when the parent itself ends.
        vctxt->skipDepth = vctxt->depth - 1;
        goto end;
    }
    if (inode->typeDef == nullptr || (inode->flags & kInfoTypeUnusable)) goto end;
    {
        xmlSchemaTypePtr type = inode->typeDef;
        if ((type->contentType == XML_SCHEMA_CONTENT_ELEMENTS ||
             type->contentType == XML_SCHEMA_CONTENT_MIXED) &&
            !isAnyType(type)) {
            // After a refused child the model was already reported as violated, and a nilled
            // element has no content to compare with it.
            if (!(inode->flags & kInfoContentInvalid) && !(inode->flags & kInfoNilled)) {
                if (type->contentAutomaton == nullptr) {
                    vInternal(vctxt, "xmlSchemaValidatorPopElem",
                              "type has elem content but no content model");
                    ret = -1;
                    goto fail;
                }
                // No child was pushed. The model is still needed, because only it can tell whether
                // having no children is allowed.
                if (inode->regexCtxt == nullptr) {
                    inode->regexCtxt = newContentRun(vctxt, inode, type->contentAutomaton);
                    if (inode->regexCtxt == nullptr) {
                        vInternal(vctxt, "xmlSchemaValidatorPopElem",
                                  "failed to create a regex context");
                        ret = -1;
                        goto fail;
                    }
                }
                xmlChar *values[kMaxExpected];
                int nbval = kMaxExpected, nbneg = 0, terminal = 0;
                // The names still expected are listed only for the error,
                // after the end was pushed when that changes nothing.
                bool listAfter = regexp::endKeepsState(inode->regexCtxt);
                // Pushing the end may change the run, after which the names expected before it can
                // no longer be asked for. Unless the run is known to keep its state, they are
                // collected beforehand.
                if (!listAfter && xmlRegExecNextValues(inode->regexCtxt, &nbval, &nbneg, values,
                                                       &terminal) < 0) {
                    nbval = 0;
                    nbneg = 0;
                }
                // A null name marks the end of the content. Only 1 means that the model is
                // complete; for instance, a model of a and b that has seen only a gives another
                // result and is reported as missing children.
                int r = xmlRegExecPushString(inode->regexCtxt, nullptr, nullptr);
                if (r != 1 && listAfter &&
                    xmlRegExecNextValues(inode->regexCtxt, &nbval, &nbneg, values, &terminal) <
                        0) {
                    nbval = 0;
                    nbneg = 0;
                }
                if (r != 1) {
                    inode->flags |= kInfoContentInvalid;
                    ret = XML_SCHEMAV_ELEMENT_CONTENT;
                    contentErrorExpected(vctxt, ret, nullptr, "Missing child element(s)", nbval,
                                         nbneg, values);
                }
            }
            // Element-only content has no value, so the text checks are left out. Mixed content
            // goes on, since a default or fixed value may apply to it.
            if (type->contentType == XML_SCHEMA_CONTENT_ELEMENTS) goto end;
        }
        if (vctxt->value != nullptr) {
            xmlSchemaFreeValue(vctxt->value);
            vctxt->value = nullptr;
        }
        auto *decl = static_cast<xmlSchemaElementPtr>(inode->decl);
        // decl may point to something other than an element declaration. That has no value
        // constraint to read, so only the type is used from here on.
        if (decl != nullptr && decl->kind != XML_SCHEMA_TYPE_ELEMENT) decl = nullptr;
        if (decl == nullptr) {
            xmlSchemaTypePtr st = simpleContentOf(type);
            if (st != nullptr) {
                ret = checkInfoValue(vctxt, inode, st, inode->value);
                if (ret < 0) goto fail;
            }
            goto end;
        }
        // An empty element that is not nilled takes the declaration's default or fixed value as
        // its content. That value itself is checked, and it need not be compared with the fixed
        // one.
        if (decl->valueConstraint != nullptr && (inode->flags & kInfoEmpty) &&
            !(inode->flags & kInfoNilled)) {
            // With a type from xsi:type the constraint has to be shown to suit that type first.
            // With the declared type only simple content needs the check; mixed content has no
            // value to compute.
            if (inode->flags & kInfoXsiType) {
                ret = checkValidDefault(vctxt, inode, type, decl->valueConstraint);
                if (ret != 0) {
                    if (ret < 0) goto fail;
                    goto end;
                }
            } else {
                xmlSchemaTypePtr st = simpleContentOf(type);
                if (st != nullptr) {
                    ret = checkInfoValue(vctxt, inode, st, decl->valueConstraint);
                    if (ret != 0) {
                        if (ret < 0) goto fail;
                        goto end;
                    }
                }
            }
            if ((vctxt->options & kValidCreateDefaults) && inode->node != nullptr) {
                xmlSchemaTypePtr st = simpleContentOf(type);
                // The text node receives the normalized form when the type is simple, and the
                // string as written otherwise. xmlNewDocText makes its own copy, so norm can be
                // freed right after it.
                xmlChar *norm = st != nullptr ? normalizeForType(st, decl->valueConstraint)
                                              : nullptr;
                xmlNodePtr text = xmlNewDocText(inode->node->doc,
                                                norm != nullptr ? norm : decl->valueConstraint);
                if (norm != nullptr) xmlFree(norm);
                if (text == nullptr) {
                    vInternal(vctxt, "xmlSchemaValidatorPopElem", "calling xmlNewDocText()");
                    ret = -1;
                    goto fail;
                }
                xmlAddChild(inode->node, text);
            }
        } else if (!(inode->flags & kInfoNilled)) {
            xmlSchemaTypePtr st = simpleContentOf(type);
            if (st != nullptr) {
                ret = checkInfoValue(vctxt, inode, st, inode->value);
                if (ret < 0) goto fail;
            }
            // The element has content of its own here, to be compared with the fixed value. Child
            // elements are a fault whatever the text is. For mixed content the collected text is
            // compared as it stands, and for simple content the comparison is made only if the
            // value was valid, so that one bad value gives one report.
            if ((decl->flags & XML_SCHEMAS_ELEM_FIXED) && decl->valueConstraint != nullptr) {
                if (inode->flags & kInfoHasElemContent) {
                    ret = XML_SCHEMAV_CVC_ELT_5_2_2_1;
                    validityError(vctxt, XML_ERR_ERROR, ret, nullptr,
                                  "The content must not contain element nodes since there is a "
                                  "fixed value constraint");
                } else if (type->contentType == XML_SCHEMA_CONTENT_MIXED) {
                    if (!xmlStrEqual(valueOrEmpty(inode->value), decl->valueConstraint)) {
                        ret = XML_SCHEMAV_CVC_ELT_5_2_2_2_1;
                        validityError(vctxt, XML_ERR_ERROR, ret, nullptr,
                                      "The initial value '%s' does not match the fixed value "
                                      "constraint '%s'",
                                      valueOrEmpty(inode->value), decl->valueConstraint);
                    }
                } else if (st != nullptr && ret == 0) {
                    if (!xmlStrEqual(valueOrEmpty(inode->value), decl->valueConstraint)) {
                        ret = XML_SCHEMAV_CVC_ELT_5_2_2_2_2;
                        validityError(vctxt, XML_ERR_ERROR, ret, nullptr,
                                      "The actual value '%s' does not match the fixed value "
                                      "constraint '%s'",
                                      valueOrEmpty(inode->value), decl->valueConstraint);
                    }
                }
            }
        }
    }
end:
    if (vctxt->depth < 0) return 0;
    // The validation root ends: every IDREF of the run must name an ID.
    if (vctxt->depth == 0 && checkIdRefs(vctxt) < 0) goto fail;
    // Skipping ends with the element that began it. For one skipped at depth 2, the value 2 is met
    // here when that element ends, and its next sibling is checked again.
    if (vctxt->skipDepth == vctxt->depth) vctxt->skipDepth = -1;
    // Called while the record still has its value and type; clearElemInfo gives them up right
    // after. It also runs for elements whose content was skipped.
    if (idcElementEnd(vctxt) < 0) {
        clearElemInfo(vctxt, inode);
        ret = -1;
        goto fail;
    }
    clearElemInfo(vctxt, inode);
    // After the root, depth is -1 and there is no current record. For any other element inode
    // returns to the parent, so that text following the child is added to the parent's record.
    if (vctxt->depth == 0) {
        vctxt->depth--;
        vctxt->inode = nullptr;
    } else {
        vctxt->depth--;
        vctxt->inode = vctxt->elemInfos[vctxt->depth];
    }
    return ret;
fail:
    // Marks the run as failed. depth and inode are not moved back here; what the records still
    // hold is released by finishRun or freeRunRecords.
    vctxt->err = -1;
    return -1;
}

// ---- Run state -----------------------------------------------------------------------

int prepareRun(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // With no current record, validityPrefix returns null, so a report made before the first
    // element carries no element name.
    vctxt->inode = nullptr;
    resetIdBook(vctxt);
    return prepareValidationRun(vctxt);
}

// Gives back the arrays and buffers that finishRun keeps for the next run. The pointers and sizes
// are reset, so the context could build them up again.
void freeRunRecords(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->attrInfos != nullptr) {
        clearAttrInfos(vctxt);
        for (int i = 0; i < vctxt->sizeAttrInfos; i++) xmlFree(vctxt->attrInfos[i]);
        xmlFree(vctxt->attrInfos);
        vctxt->attrInfos = nullptr;
        vctxt->sizeAttrInfos = 0;
    }
    if (vctxt->elemInfos != nullptr) {
        for (int i = 0; i < vctxt->sizeElemInfos; i++) {
            xmlSchemaNodeInfo *info = vctxt->elemInfos[i];
            if (info == nullptr) break;
            clearElemInfo(vctxt, info);
            // Comes after clearElemInfo, which may just have moved the element's run into the
            // spare slot. Freeing the spare first would leave that run behind.
            xmlRegFreeExecCtxt(info->spareRegex);
            xmlFree(info->nsBindings);
            xmlFree(info->textBuffer);
            xmlFree(info);
        }
        xmlFree(vctxt->elemInfos);
        vctxt->elemInfos = nullptr;
        vctxt->sizeElemInfos = 0;
    }
    xmlFree(vctxt->attrText);
    vctxt->attrText = nullptr;
    vctxt->attrTextSize = 0;
}

// Ends a run but keeps the context usable: records, their arrays and small text buffers stay for
// the next run, while everything tied to this input or to its schema is dropped.
void finishRun(xmlSchemaValidCtxtPtr vctxt) noexcept {
    idcResetRun(vctxt);
    // A schema made for this run alone (from the instance's hints) goes
    // with it.
    if (vctxt->xsiAssemble && vctxt->schema != nullptr) {
        xmlSchemaFree(vctxt->schema);
        vctxt->schema = nullptr;
        // The schema is gone, so both marks are reset together; a later run must not take the old
        // pointer for a schema it has assembled.
        vctxt->xsiAssemble = 0;
    }
    clearAttrInfos(vctxt);
    if (vctxt->elemInfos != nullptr) {
        for (int i = 0; i < vctxt->sizeElemInfos; i++) {
            xmlSchemaNodeInfo *info = vctxt->elemInfos[i];
            if (info == nullptr) break;
            clearElemInfo(vctxt, info);
            // Runs of the content models of this run's schema, which may
            // go with it.
            xmlRegFreeExecCtxt(info->spareRegex);
            // The record itself stays in the array, so the slot has to be empty, or newContentRun
            // would try to restart a freed run.
            info->spareRegex = nullptr;
        }
    }
    resetIdBook(vctxt);
    if (vctxt->value != nullptr) {
        xmlSchemaFreeValue(vctxt->value);
        vctxt->value = nullptr;
    }
    vctxt->inode = nullptr;
    vctxt->sax = nullptr;
    vctxt->parserCtxt = nullptr;
    vctxt->doc = nullptr;
    vctxt->flags = 0;
    vctxt->node = nullptr;
    vctxt->validationRoot = nullptr;
    // -1 is the resting value of both counters: validatorPushElem raises depth to 0 for the next
    // root, and skipDepth at -1 means that nothing is skipped.
    vctxt->depth = -1;
    vctxt->skipDepth = -1;
    vctxt->pendingEntity = nullptr;
}

}  // namespace ostrel2::schemas
