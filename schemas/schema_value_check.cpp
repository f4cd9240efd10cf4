// The check of a string against a simple type for the schema processor:
// atomic, list and union varieties, normalisation, the computed value, and
// the facets of the type and its ancestors with their reports.
#include <cstdio>
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "schemas/schemas_internal.h"
#include "schemas/types_internal.h"

namespace ostrel2::schemas {

namespace {

// Checks a string against a simple type and, when asked, hands back its computed value.
// checkSimpleValue is the way in and passes the work to checkValue, which branches on the atomic,
// list and union varieties; list items and union members go back through checkSimpleValue, so
// nested types are handled by recursion. An atomic value first meets its built-in type and then
// validateFacets, which reports through facetError. The first int of the context tells a
// validation context from a parser context and so decides how prefixes, notations and IDs are
// resolved. Zero means valid, a positive number invalid, and a negative one an internal failure
// that says nothing about the value.
constexpr const char *kCheckName = "xmlSchemaVCheckCVCSimpleType";

// The walks along baseType in enumerationSet and validateFacets stop at the first type for which
// this holds, so facets are taken from the derived types below it.
bool isBuiltIn(xmlSchemaTypePtr t) noexcept { return t->kind == XML_SCHEMA_TYPE_BASIC; }

// The rest of a NOTATION check once the namespace is known: the notation
// must be declared under the local name (the whole value when unprefixed);
// the computed value goes to *val. Frees local.
int finishNotation(xmlSchemaPtr schema, const xmlChar *value, xmlChar *local,
                   const xmlChar *nsName, xmlSchemaValPtr *val) noexcept {
    // For "p:jpeg" local is "jpeg"; for a plain "jpeg" the split gave no local part, and the value
    // itself is the name.
    const xmlChar *name = local != nullptr ? local : value;
    int ret = 0;
    // An undeclared notation makes the value invalid, hence a positive result; -1 is kept for lack
    // of memory below.
    if (lookupNotation(schema, name, nsName) == nullptr) {
        ret = 1;
    } else if (val != nullptr) {
        // The computed value takes over the strings it is built from, so it gets copies: local is
        // freed below and nsName belongs to the caller.
        xmlChar *n = xmlStrdup(name);
        xmlChar *u = nsName != nullptr ? xmlStrdup(nsName) : nullptr;
        *val = n != nullptr && (nsName == nullptr || u != nullptr)
                   ? xmlSchemaNewNOTATIONValue(n, u)
                   : nullptr;
        // This covers a failed copy as well as a failed creation. In both cases no value has taken
        // the copies, so they are released here.
        if (*val == nullptr) {
            if (n != nullptr) xmlFree(n);
            if (u != nullptr) xmlFree(u);
            ret = -1;
        }
    }
    if (local != nullptr) xmlFree(local);
    return ret;
}

// A NOTATION value at schema time: the notation must be declared under
// the value's local name and namespace, the prefix resolved in the scope
// of the node.
int checkNotation(xmlSchemaPtr schema, xmlNodePtr node, const xmlChar *value,
                  xmlSchemaValPtr *val) noexcept {
    int ret = xmlValidateQName(value, 1);
    // Nothing is allocated yet, so both a malformed name and an internal failure can be passed
    // straight on.
    if (ret != 0) return ret;
    xmlChar *prefix = nullptr;
    // Without a colon the split returns NULL and leaves prefix NULL, so nsName stays NULL and
    // finishNotation uses the whole value.
    xmlChar *local = xmlSplitQName2(value, &prefix);
    const xmlChar *nsName = nullptr;
    if (prefix != nullptr) {
        // With no node there is no scope to search, and a prefixed name then counts as having an
        // unbound prefix.
        xmlNsPtr ns = node != nullptr ? xmlSearchNs(node->doc, node, prefix) : nullptr;
        // The prefix has served once the search is done, and freeing it before the test covers
        // both ways out. The local part is still needed and passes to finishNotation, which frees
        // it.
        xmlFree(prefix);
        if (ns == nullptr) {
            xmlFree(local);
            return 1;
        }
        // Borrowed from the tree; finishNotation copies it if a value is wanted.
        nsName = ns->href;
    }
    return finishNotation(schema, value, local, nsName, val);
}

// A NOTATION value of an instance: the prefix resolved where the current
// element is, the notation declared in the context's schema.
int checkNotationInInstance(xmlSchemaValidCtxtPtr vctxt, const xmlChar *value,
                            xmlSchemaValPtr *val) noexcept {
    // Notations can't be looked up without a schema, so this is an internal failure and not a
    // verdict on the value.
    if (vctxt->schema == nullptr) {
        internalError(vctxt, "xmlSchemaValidateNotation",
                      "a schema is needed on the validation context");
        return -1;
    }
    int ret = xmlValidateQName(value, 1);
    if (ret != 0) return ret;
    xmlChar *prefix = nullptr;
    xmlChar *local = xmlSplitQName2(value, &prefix);
    const xmlChar *nsName = nullptr;
    if (prefix != nullptr) {
        // Unlike in checkNotation the scope comes from the validation context, so no node is
        // needed. The returned name is not freed here.
        nsName = lookupNamespace(vctxt, prefix);
        xmlFree(prefix);
        if (nsName == nullptr) {
            xmlFree(local);
            return 1;
        }
    }
    return finishNotation(vctxt->schema, value, local, nsName, val);
}

// Equality of computed values, items of list values pairwise.
bool valuesEqual(xmlSchemaValPtr x, xmlSchemaValPtr y) noexcept {
    // Both chains advance together and the loop ends with the shorter one. Comparing (1 2) with (1
    // 2 3) leaves y on the 3, so the final test gives false. Any nonzero comparison, including one
    // for values that can't be compared, counts as unequal.
    while (x != nullptr && y != nullptr) {
        if (xmlSchemaCompareValues(x, y) != 0) return false;
        x = xmlSchemaValueGetNext(x);
        y = xmlSchemaValueGetNext(y);
    }
    return x == nullptr && y == nullptr;
}

// The quoted canonical forms of the enumerations of the first type on the
// base chain that has some; false when one cannot be computed (reported).
bool enumerationSet(void *ctxt, xmlSchemaTypePtr type, xmlChar **out) noexcept {
    // This follows the same rule as the enumeration check in validateFacets, so the message lists
    // the very set the value was held against. What has been built in *out belongs to the caller,
    // even when the result is false.
    for (xmlSchemaTypePtr t = type; t != nullptr && !isBuiltIn(t); t = t->baseType) {
        bool found = false;
        for (xmlSchemaFacetPtr f = t->facets; f != nullptr; f = f->next) {
            if (f->kind != XML_SCHEMA_FACET_ENUMERATION) continue;
            const xmlChar *canon = nullptr;
            if (f->computedValue == nullptr ||
                xmlSchemaGetCanonValue(f->computedValue, &canon) != 0 || canon == nullptr) {
                if (canon != nullptr) xmlFree(const_cast<xmlChar *>(canon));
                internalError(ctxt, "xmlSchemaFormatFacetEnumSet",
                              "compute the canonical lexical representation");
                return false;
            }
            // The separator goes before every entry but the first, so the values 1 and 2 give '1',
            // '2'.
            if (found) *out = xmlStrcat(*out, asXml(", "));
            *out = xmlStrcat(*out, asXml("'"));
            *out = xmlStrcat(*out, canon);
            *out = xmlStrcat(*out, asXml("'"));
            xmlFree(const_cast<xmlChar *>(canon));
            found = true;
        }
        if (found) break;
    }
    return true;
}

// Builds one format string from a prefix naming the place, the facet's name and a sentence with %s
// slots, then passes the value and the limits as arguments. Text that comes from the document must
// not reach the format unescaped, since a percent sign in it would be read as a directive.
void facetError(void *ctxt, int code, xmlNodePtr node, const xmlChar *value,
                unsigned long length, xmlSchemaTypePtr type, xmlSchemaFacetPtr facet) noexcept {
    bool validating = *static_cast<int *>(ctxt) == kValidationContext;
    // The cast is meaningful for a validation context alone, so vctxt is used only where
    // validating is true.
    auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctxt);
    bool attribute = validating ? reportsOnAttribute(vctxt, node)
                                : node != nullptr && node->type == XML_ATTRIBUTE_NODE;
    // An enumeration failure arrives with a NULL facet, because the whole set was missed and not
    // one facet; its kind therefore comes from the code. Any other code without a facet gives 0
    // and ends in the default message.
    int kind = code == XML_SCHEMAV_CVC_ENUMERATION_VALID ? XML_SCHEMA_FACET_ENUMERATION
               : facet != nullptr                        ? facet->kind
                                                         : 0;
    xmlChar *msg = nullptr;
    if (validating) {
        msg = validityPrefix(vctxt, node);
    } else if (node != nullptr) {
        describeItem(&msg, nullptr, node);
        if (msg != nullptr) msg = xmlStrcat(msg, asXml(": "));
        // Doubles percent signs, so "a%b" in the description becomes "a%%b" and prints as it was.
        // The call replaces the string behind the pointer when it has to grow.
        msg = xmlEscapeFormatString(&msg);
    }
    msg = xmlStrcat(msg, asXml("[facet '"));
    xmlChar *name = xmlStrdup(asXml(facetKindName(kind)));
    // Escaping may swap the buffer behind name, which is why name is freed after the call and
    // through the same variable.
    msg = xmlStrcat(msg, xmlEscapeFormatString(&name));
    if (name != nullptr) xmlFree(name);
    msg = xmlStrcat(msg, asXml("'] "));
    const xmlChar *str1 = value;
    const xmlChar *str2 = facet != nullptr ? facet->value : nullptr;
    char actual[32];
    char allowed[32];
    xmlChar *set = nullptr;
    switch (kind) {
    case XML_SCHEMA_FACET_MININCLUSIVE:
        msg = xmlStrcat(msg, asXml("The value '%s' is less than the minimum value allowed ('%s').\n"));
        break;
    case XML_SCHEMA_FACET_MINEXCLUSIVE:
        msg = xmlStrcat(msg, asXml("The value '%s' must be greater than '%s'.\n"));
        break;
    case XML_SCHEMA_FACET_MAXINCLUSIVE:
        msg = xmlStrcat(msg,
                        asXml("The value '%s' is greater than the maximum value allowed ('%s').\n"));
        break;
    case XML_SCHEMA_FACET_MAXEXCLUSIVE:
        msg = xmlStrcat(msg, asXml("The value '%s' must be less than '%s'.\n"));
        break;
    case XML_SCHEMA_FACET_TOTALDIGITS:
        msg = xmlStrcat(msg, asXml("The value '%s' has more digits than are allowed ('%s').\n"));
        break;
    case XML_SCHEMA_FACET_FRACTIONDIGITS:
        msg = xmlStrcat(msg, asXml("The value '%s' has more fractional digits than are allowed "
                                   "('%s').\n"));
        break;
    case XML_SCHEMA_FACET_PATTERN:
        msg = xmlStrcat(msg, asXml("The value '%s' is not accepted by the pattern '%s'.\n"));
        break;
    case XML_SCHEMA_FACET_ENUMERATION:
        // enumerationSet has already reported the failure. The part of the set built so far is
        // dropped and no facet report follows, though validateFacets still counts the value as
        // invalid.
        if (!enumerationSet(ctxt, type, &set)) {
            if (set != nullptr) xmlFree(set);
            if (msg != nullptr) xmlFree(msg);
            return;
        }
        msg = xmlStrcat(msg, asXml("The value '%s' is not an element of the set {%s}.\n"));
        // The report reads the set through str2, so set may be freed only after reportError has
        // run.
        str2 = set;
        break;
    case XML_SCHEMA_FACET_LENGTH:
    case XML_SCHEMA_FACET_MAXLENGTH:
    case XML_SCHEMA_FACET_MINLENGTH:
        snprintf(actual, sizeof actual, "%lu", length);
        snprintf(allowed, sizeof allowed, "%lu", xmlSchemaGetFacetValueAsULong(facet));
        // For an attribute the value is quoted too, which takes three arguments; otherwise the
        // length stands first and two are enough. A length of 5 against a maxLength of 3 on an
        // element reads: The value has a length of '5'; this exceeds the allowed maximum length of
        // '3'.
        if (attribute) {
            msg = xmlStrcat(msg, asXml("The value '%s' has a length of '%s'; "));
            str2 = asXml(actual);
        } else {
            msg = xmlStrcat(msg, asXml("The value has a length of '%s'; "));
            str1 = asXml(actual);
        }
        msg = xmlStrcat(msg, asXml(kind == XML_SCHEMA_FACET_LENGTH
                                       ? "this differs from the allowed length of '%s'.\n"
                                   : kind == XML_SCHEMA_FACET_MAXLENGTH
                                       ? "this exceeds the allowed maximum length of '%s'.\n"
                                       : "this underruns the allowed minimum length of '%s'.\n"));
        if (attribute) {
            // The argument order must match the slots joined above: value, actual length, allowed
            // length.
            reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), str1, str2,
                        asXml(allowed), nullptr);
        } else {
            reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), str1, asXml(allowed),
                        nullptr, nullptr);
        }
        // The length cases have sent their own report, so they leave here and do not reach the
        // shared call below.
        if (msg != nullptr) xmlFree(msg);
        return;
    default:
        msg = xmlStrcat(msg, asXml(attribute ? "The value '%s' is not facet-valid.\n"
                                             : "The value is not facet-valid.\n"));
        break;
    }
    reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(msg), str1, str2, nullptr, nullptr);
    if (set != nullptr) xmlFree(set);
    if (msg != nullptr) xmlFree(msg);
}

// The primitive type above a built-in type (as primitiveTypeOf finds it
// from the type's first built-in ancestor).
xmlSchemaTypePtr primitiveAbove(xmlSchemaTypePtr builtIn) noexcept {
    // A built-in type may itself be derived: xs:int climbs through long and integer to decimal,
    // which carries the primitive flag.
    for (xmlSchemaTypePtr t = builtIn; t != nullptr; t = t->baseType)
        if (t->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE ||
            (t->flags & XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE))
            return t;
    return nullptr;
}

// 0, the first facet code met, or -1. biType: the type's first built-in
// ancestor when the caller has it, else NULL.
int validateFacets(void *ctxt, xmlNodePtr node, xmlSchemaTypePtr type, int valType,
                   const xmlChar *value, xmlSchemaValPtr val, unsigned long listLength,
                   bool fire, xmlSchemaTypePtr biType = nullptr) noexcept {
    // A built-in type's own rules have been applied by the predefined type check, so there is
    // nothing more to test here.
    if (isBuiltIn(type)) return 0;
    int result = 0;
    // With fire set every call is reported and checking goes on, but the first code remains the
    // result. Without fire the callers return at the first failure and do not get here.
    auto found = [&](int code, unsigned long length, xmlSchemaFacetPtr facet) {
        if (fire) facetError(ctxt, code, node, value, length, type, facet);
        if (result == 0) result = code;
    };
    if (type->effectiveFacets != nullptr && (type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC)) {
        // The whitespace mode is found once a facet needs it.
        int ws = -1;
        // When a computed value exists its own kind takes precedence over the built-in number
        // passed in.
        if (val != nullptr) valType = val->kind;
        for (xmlSchemaFacetLinkPtr l = type->effectiveFacets; l != nullptr; l = l->next) {
            xmlSchemaFacetPtr f = l->facet;
            // Whitespace is dealt with by normalisation. Enumerations and patterns have their own
            // loops below, since they are judged as groups along the base chain and not one facet
            // at a time.
            if (f->kind == XML_SCHEMA_FACET_WHITESPACE || f->kind == XML_SCHEMA_FACET_PATTERN ||
                f->kind == XML_SCHEMA_FACET_ENUMERATION)
                continue;
            // Computed at most once per call. Types resting on string or anySimpleType can have
            // differing whitespace modes, so theirs is looked up; all others collapse.
            if (ws < 0) {
                xmlSchemaTypePtr primitive =
                    biType != nullptr ? primitiveAbove(biType) : primitiveTypeOf(ctxt, type);
                ws = XML_SCHEMA_WHITESPACE_COLLAPSE;
                if (primitive != nullptr && (primitive->builtInNumber == XML_SCHEMAS_STRING ||
                                             primitive->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE))
                    ws = typeWhitespace(type);
            }
            unsigned long length = 0;
            int r;
            // The length facets have their own function because it also returns the measured
            // length, which the report needs.
            if (f->kind == XML_SCHEMA_FACET_LENGTH || f->kind == XML_SCHEMA_FACET_MINLENGTH ||
                f->kind == XML_SCHEMA_FACET_MAXLENGTH)
                r = xmlSchemaValidateLengthFacetWhtsp(
                    f, static_cast<xmlSchemaValueKind>(valType), value, val, &length,
                    static_cast<xmlSchemaWhitespaceMode>(ws));
            else
                r = xmlSchemaValidateFacetWhtsp(f, static_cast<xmlSchemaWhitespaceMode>(ws),
                                                static_cast<xmlSchemaValueKind>(valType), value,
                                                val, static_cast<xmlSchemaWhitespaceMode>(ws));
            if (r < 0) {
                internalError(ctxt, "xmlSchemaValidateFacets",
                              "validating against a atomic type facet");
                return -1;
            }
            if (r > 0) {
                // With no report to make, one failure settles the matter and the remaining facets
                // need not be tried.
                if (!fire) return r;
                found(r, length, f);
            }
        }
    } else if (type->effectiveFacets != nullptr &&
               (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST)) {
        // For a list the length facets count items, not characters: "ab cd ef" has length 3 and
        // fails a maxLength of 2. Enumerations and patterns are still checked below against the
        // list as a whole.
        for (xmlSchemaFacetLinkPtr l = type->effectiveFacets; l != nullptr; l = l->next) {
            xmlSchemaFacetPtr f = l->facet;
            if (f->kind != XML_SCHEMA_FACET_LENGTH && f->kind != XML_SCHEMA_FACET_MINLENGTH &&
                f->kind != XML_SCHEMA_FACET_MAXLENGTH)
                continue;
            unsigned long expected = 0;
            int r = xmlSchemaValidateListSimpleTypeFacet(f, value, listLength, &expected);
            if (r < 0) {
                internalError(ctxt, "xmlSchemaValidateFacets",
                              "validating against a list type facet");
                return -1;
            }
            if (r > 0) {
                if (!fire) return r;
                found(r, listLength, f);
            }
        }
    }
    // Enumerations: the first type on the chain that declares some decides.
    for (xmlSchemaTypePtr t = type; t != nullptr && !isBuiltIn(t); t = t->baseType) {
        // If a base type lists a, b and c and the derived type lists a and b, the value is held
        // against a and b alone, as the loop breaks at the first type with enumerations.
        bool has = false;
        bool equal = false;
        for (xmlSchemaFacetPtr f = t->facets; f != nullptr && !equal; f = f->next) {
            if (f->kind != XML_SCHEMA_FACET_ENUMERATION) continue;
            has = true;
            // Computed values are compared where both exist, so for a decimal type "1.0" equals an
            // enumeration of "1". Without them the text has to match exactly.
            if (val != nullptr && f->computedValue != nullptr)
                equal = valuesEqual(val, f->computedValue);
            else
                equal = xmlStrEqual(value, f->value);
        }
        if (!has) continue;
        if (!equal) {
            if (!fire) return XML_SCHEMAV_CVC_ENUMERATION_VALID;
            // The facet is NULL because no single enumeration failed; facetError lists the whole
            // set instead.
            found(XML_SCHEMAV_CVC_ENUMERATION_VALID, 0, nullptr);
        }
        break;
    }
    // Patterns: each derivation step that has some must match one of its
    // own.
    for (xmlSchemaTypePtr t = type; t != nullptr && !isBuiltIn(t); t = t->baseType) {
        // Patterns within one step are alternatives, while the steps add up: the value must pass
        // at every level of the chain. A step without patterns leaves failed NULL and so passes.
        xmlSchemaFacetPtr failed = nullptr;
        bool matched = false;
        for (xmlSchemaFacetLinkPtr l = t->effectiveFacets; l != nullptr && !matched; l = l->next) {
            xmlSchemaFacetPtr f = l->facet;
            if (f->kind != XML_SCHEMA_FACET_PATTERN || f->regexp == nullptr) continue;
            // The expression must match the whole value: 1 is a match, 0 is none, and a negative
            // result is a failure of the matcher.
            int r = xmlRegexpExec(f->regexp, value);
            if (r < 0) {
                internalError(ctxt, "xmlSchemaValidateFacets",
                              "validating against a pattern facet");
                return -1;
            }
            if (r == 1)
                matched = true;
            else
                failed = f;
        }
        if (!matched && failed != nullptr) {
            if (!fire) return XML_SCHEMAV_CVC_PATTERN_VALID;
            // The facet reported is the last one tried in this step. Stopping here keeps the
            // report to one pattern, even if a base type's patterns would fail as well.
            found(XML_SCHEMAV_CVC_PATTERN_VALID, 0, failed);
            break;
        }
    }
    return result;
}

// The normalised copy for the type, or NULL when the value keeps its form;
// *failed when a copy was due but could not be made.
xmlChar *normalised(xmlSchemaTypePtr type, const xmlChar *value, bool *failed) noexcept {
    // A value that collapsing leaves as it is keeps its form under every
    // mode: one scan instead of the normalisation attempt and its check.
    if (!needsNormalising(value, false)) return nullptr;
    // NULL can mean either that nothing had to change or that the copy failed; the rest of the
    // function tells the two apart.
    xmlChar *norm = normalizeForType(type, value);
    if (norm != nullptr) return norm;
    int ws = typeWhitespace(type);
    bool varied = isBuiltIn(type) || (type->flags & (XML_SCHEMAS_TYPE_VARIETY_ATOMIC |
                                                     XML_SCHEMAS_TYPE_VARIETY_LIST)) != 0;
    // A value with two blanks in a row gets past the scan above, yet replacing leaves it
    // unchanged, so NULL is then no failure. The second scan uses the type's own mode for that
    // reason. A union matches none of the varied flags, so it never sets *failed.
    if (varied && (ws == XML_SCHEMA_WHITESPACE_REPLACE || ws == XML_SCHEMA_WHITESPACE_COLLAPSE) &&
        needsNormalising(value, ws == XML_SCHEMA_WHITESPACE_REPLACE))
        *failed = true;
    return nullptr;
}

// Does the work for one value without the ID bookkeeping that checkSimpleValue adds. normalize
// asks for whitespace treatment and isNormalized overrules it, for atomic and list types; a union
// leaves this to its members. On success the caller owns *retVal.
int checkValue(void *ctxt, xmlNodePtr node, xmlSchemaTypePtr type, const xmlChar *value,
               xmlSchemaValPtr *retVal, int fireErrors, int normalize,
               int isNormalized) noexcept {
    // The value may be needed for the facets even if the caller did not ask for it; it is then
    // released before returning.
    bool needValue = retVal != nullptr || (type->flags & XML_SCHEMAS_TYPE_FACETSNEEDVALUE);
    // Any string is a valid xs:string, which keeps its whitespace and has
    // no facets of its own.
    if (!needValue && isBuiltIn(type) && type->builtInNumber == XML_SCHEMAS_STRING) return 0;
    // An old value is released first, so that *retVal is NULL on every failure below and a caller
    // can't mistake it for the new result.
    if (retVal != nullptr && *retVal != nullptr) {
        xmlSchemaFreeValue(*retVal);
        *retVal = nullptr;
    }
    if (value == nullptr) value = asXml("");
    bool fire = fireErrors != 0;
    // val may come to point at this stack record, so the end of the function must not free it as a
    // heap value.
    xmlSchemaVal scratch;
    xmlSchemaValPtr val = nullptr;
    xmlChar *norm = nullptr;
    bool normFailed = false;
    auto normaliseIfAsked = [&]() {
        if (!isNormalized && (normalize || (type->flags & XML_SCHEMAS_TYPE_NORMVALUENEEDED))) {
            // norm owns the copy while value merely points at it, so norm has to live until the
            // last report is made.
            norm = normalised(type, value, &normFailed);
            if (norm != nullptr) value = norm;
        }
    };
    int ret;
    if ((type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) ||
        (isBuiltIn(type) && type->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE)) {
        normaliseIfAsked();
        bool isList = (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) != 0;
        // A validation context keeps no table of answers: the walk up the
        // chain is all firstBuiltInType would do.
        xmlSchemaTypePtr biType = nullptr;
        if (*static_cast<int *>(ctxt) == kValidationContext) {
            // The loop stops at type itself when it is built-in, and leaves NULL if the chain ends
            // without a built-in type.
            for (biType = type; biType != nullptr && !isBuiltIn(biType); biType = biType->baseType) {
            }
        } else {
            biType = firstBuiltInType(ctxt, type);
        }
        if (normFailed) {
            internalError(ctxt, kCheckName, "normalizing the value");
            ret = -1;
        } else if (biType == nullptr) {
            internalError(ctxt, kCheckName, "could not get the built-in type");
            ret = -1;
        } else if (*static_cast<int *>(ctxt) == kValidationContext) {
            auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctxt);
            // Notations and QNames need the prefixes in scope, which the validation context
            // supplies, so they bypass the general check.
            if (biType->builtInNumber == XML_SCHEMAS_NOTATION)
                ret = checkNotationInInstance(vctxt, value, needValue ? &val : nullptr);
            else if (biType->builtInNumber == XML_SCHEMAS_QNAME)
                ret = validateQNameValue(vctxt, value, needValue ? &val : nullptr);
            else if (needValue && retVal == nullptr) {
                // The value serves the facets only: numbers and dates go
                // to a record on the stack.
                offerScratchValue(&scratch);
                ret = xmlSchemaValPredefTypeNodeNoNorm(biType, value, &val, node);
                // Withdrawn straight after the call, because the record dies with this function
                // and no later value may be placed in it. val may now point to scratch or to a
                // heap value.
                withdrawScratchValue();
            } else {
                ret = xmlSchemaValPredefTypeNodeNoNorm(biType, value, needValue ? &val : nullptr,
                                                       node);
            }
            // IDs and IDREFs are bound by the run, not by the document.
            if (ret == 0 && (biType->builtInNumber == XML_SCHEMAS_ID ||
                             biType->builtInNumber == XML_SCHEMAS_IDREF))
                ret = noteIdValue(vctxt, biType->builtInNumber, value);
            // A QName that is rejected although its form is right failed on its prefix: "p:a" with
            // p undeclared, as opposed to a malformed "1:a". It stays invalid; only the second
            // report is held back.
            bool qnameReported = biType->builtInNumber == XML_SCHEMAS_QNAME && ret > 0 &&
                                 xmlValidateQName(value, 1) == 0;
            if (ret < 0) {
                internalError(ctxt, kCheckName, "validating against a built-in type");
                ret = -1;
            } else if (ret > 0) {
                ret = isList ? XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2
                             : XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
                // An unbound prefix was reported with its own text.
                if (fire && !qnameReported) simpleTypeError(ctxt, ret, node, value, type);
            } else if (type->flags & XML_SCHEMAS_TYPE_HAS_FACETS) {
                int r = validateFacets(ctxt, node, type, biType->builtInNumber, value, val, 0,
                                       fire, biType);
                if (r < 0) {
                    internalError(ctxt, kCheckName, "validating facets of atomic simple type");
                    ret = -1;
                } else if (r > 0) {
                    // The facet's own code went out with its report, if one was asked for; the
                    // caller gets the general datatype code.
                    ret = isList ? XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2
                                 : XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
                }
            }
        } else if (*static_cast<int *>(ctxt) != kParserContext) {
            unimplemented("xmlschemas", __LINE__);
            internalError(ctxt, kCheckName, "validating against a built-in type");
            ret = -1;
        } else {
            // While a schema is being parsed, notations are sought in the schema under
            // construction and prefixes in the scope of the node. No stack record is used here and
            // no IDs are noted.
            auto *pctxt = static_cast<xmlSchemaParserCtxtPtr>(ctxt);
            if (biType->builtInNumber == XML_SCHEMAS_NOTATION)
                ret = checkNotation(pctxt->schema, node, value, needValue ? &val : nullptr);
            else
                ret = xmlSchemaValPredefTypeNodeNoNorm(biType, value, needValue ? &val : nullptr,
                                                       node);
            if (ret < 0) {
                internalError(ctxt, kCheckName, "validating against a built-in type");
                ret = -1;
            } else if (ret > 0) {
                ret = isList ? XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2
                             : XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
                if (fire) simpleTypeError(ctxt, ret, node, value, type);
            } else if (type->flags & XML_SCHEMAS_TYPE_HAS_FACETS) {
                int r = validateFacets(ctxt, node, type, biType->builtInNumber, value, val, 0,
                                       fire, biType);
                if (r < 0) {
                    internalError(ctxt, kCheckName, "validating facets of atomic simple type");
                    ret = -1;
                } else if (r > 0) {
                    ret = isList ? XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2
                                 : XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1;
                }
            }
        }
    } else if (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) {
        normaliseIfAsked();
        // For a list type, content holds the item type.
        auto *itemType = static_cast<xmlSchemaTypePtr>(type->content);
        ret = 0;
        if (normFailed || itemType == nullptr) {
            internalError(ctxt, kCheckName, "validating an item of list simple type");
            ret = -1;
        }
        xmlSchemaValPtr last = nullptr;
        unsigned long count = 0;
        // Splits at whitespace and stops at the first bad item. " a  bc " gives the two items "a"
        // and "bc"; an empty or blank value gives none, which is valid with a count of 0 unless a
        // facet objects.
        for (const xmlChar *p = value; ret == 0 && *p != 0;) {
            while (isWsp(*p)) p++;
            // Trailing blanks end here, so they do not add an empty item to the count.
            if (*p == 0) break;
            const xmlChar *start = p;
            while (*p != 0 && !isWsp(*p)) p++;
            // Short items are copied to the stack.
            xmlChar shortItem[128];
            size_t itemLength = static_cast<size_t>(p - start);
            xmlChar *item = shortItem;
            // Strictly less leaves room for the terminator: 127 bytes fit in the buffer, 128 go to
            // the heap.
            if (itemLength < sizeof(shortItem)) {
                std::memcpy(shortItem, start, itemLength);
                shortItem[itemLength] = 0;
            } else {
                item = xmlStrndup(start, static_cast<int>(itemLength));
            }
            if (item == nullptr) {
                internalError(ctxt, kCheckName, "validating an item of list simple type");
                ret = -1;
                break;
            }
            count++;
            xmlSchemaValPtr itemVal = nullptr;
            // An item can't contain whitespace after the split, so it is passed as already
            // normalised. A bad item is reported by this call, and the list as a whole is reported
            // further down.
            int r = checkSimpleValue(ctxt, node, itemType, item, needValue ? &itemVal : nullptr,
                                     fireErrors, 0, 1);
            if (item != shortItem) xmlFree(item);
            if (r < 0) {
                internalError(ctxt, kCheckName, "validating an item of list simple type");
                ret = -1;
            } else if (r > 0) {
                ret = XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2;
            } else if (itemVal != nullptr) {
                // val keeps the head of the chain and last its tail. As the items hang from the
                // head, releasing val also releases those gathered before a later item fails.
                if (last == nullptr)
                    val = itemVal;
                else
                    xmlSchemaValueAppend(last, itemVal);
                last = itemVal;
            }
        }
        if (ret == 0 && (type->flags & XML_SCHEMAS_TYPE_HAS_FACETS)) {
            // The built-in number is 0 because validateFacets uses it for atomic types alone;
            // count serves as the length.
            int r = validateFacets(ctxt, node, type, 0, value, val, count, fire);
            if (r < 0) {
                internalError(ctxt, kCheckName, "validating facets of list simple type");
                ret = -1;
            } else if (r > 0) {
                ret = XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2;
            }
        }
        if (fire && ret > 0) {
            // The report shows the value as normalised.
            if (norm == nullptr) {
                bool ignored = false;
                // Normalising may not have been asked for earlier. Failure is ignored because the
                // verdict stands and the report can show the text as it is.
                norm = normalised(type, value, &ignored);
                if (norm != nullptr) value = norm;
            }
            simpleTypeError(ctxt, ret, node, value, type);
        }
    } else if (type->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) {
        xmlSchemaTypeLinkPtr members = unionMemberTypes(type);
        xmlSchemaTypePtr accepted = nullptr;
        if (members == nullptr) {
            internalError(ctxt, kCheckName, "union simple type has no member types");
            ret = -1;
        } else {
            // Set in advance, so it remains the answer when every member rejects the value.
            ret = kErrNotValidForUnion;
            for (xmlSchemaTypeLinkPtr l = members; l != nullptr; l = l->next) {
                // Members are tried in order and quietly, since one rejection doesn't make the
                // union invalid. Each normalises the original text by its own rules. With integer
                // before string, "12" is taken as an integer and "abc" falls through to string. A
                // negative result ends the search too, as an internal failure.
                int r = checkSimpleValue(ctxt, node, l->type, value, needValue ? &val : nullptr, 0,
                                         1, 0);
                if (r <= 0) {
                    ret = r;
                    accepted = l->type;
                    break;
                }
            }
            if (ret < 0) {
                internalError(ctxt, kCheckName, "validating members of union simple type");
                ret = -1;
            }
        }
        if (ret == 0 && (type->flags & XML_SCHEMAS_TYPE_HAS_FACETS)) {
            bool failed = false;
            // The union's facets see the text as the accepting member normalised it, so that
            // member's type is passed and not the union's.
            norm = normalised(accepted, value, &failed);
            if (norm != nullptr) value = norm;
            // A type in this branch has neither the atomic nor the list flag, so validateFacets
            // applies just its enumerations and patterns.
            int r = failed ? -1 : validateFacets(ctxt, node, type, 0, value, val, 0, fire);
            if (r < 0) {
                internalError(ctxt, kCheckName, "validating facets of union simple type");
                ret = -1;
            } else if (r > 0) {
                ret = kErrNotValidForUnion;
            }
        }
        // The members were silent, so this is the one report on the value, and it names the union
        // type.
        if (fire && ret > 0) simpleTypeError(ctxt, ret, node, value, type);
    } else {
        internalError(ctxt, kCheckName, "the type has no variety");
        ret = -1;
    }
    // value may point into norm, so this must come after all checks and reports.
    if (norm != nullptr) xmlFree(norm);
    // On success the value passes to the caller. Otherwise it is freed, whether it served only the
    // facets or was left from a failed check, except for the stack record, which is not heap
    // memory.
    if (ret == 0 && retVal != nullptr) {
        *retVal = val;
    } else if (val != nullptr && val != &scratch) {
        xmlSchemaFreeValue(val);
    }
    return ret;
}

}  // namespace

// Items and union members come back through here, so each nested value has its own mark. A missing
// context or type gives -1 with no report.
int checkSimpleValue(void *ctxt, xmlNodePtr node, xmlSchemaTypePtr type, const xmlChar *value,
                     xmlSchemaValPtr *retVal, int fireErrors, int normalize,
                     int isNormalized) noexcept {
    if (ctxt == nullptr || type == nullptr) return -1;
    if (*static_cast<int *>(ctxt) != kValidationContext)
        return checkValue(ctxt, node, type, value, retVal, fireErrors, normalize, isNormalized);
    // The ID and IDREF values noted while this value is checked count only
    // when it proves valid.
    auto *vctxt = static_cast<xmlSchemaValidCtxtPtr>(ctxt);
    // The mark records where this value's IDs begin. If a union member notes an ID and then fails
    // a facet, its entries are dropped without touching those noted before it.
    int mark = enterValueIds(vctxt);
    int ret = checkValue(ctxt, node, type, value, retVal, fireErrors, normalize, isNormalized);
    // leaveValueIds stands first in the condition because it has to run for invalid values too. If
    // it fails, a valid result turns into -1 and its value is released; a result that was already
    // a failure keeps its code.
    if (leaveValueIds(vctxt, mark, ret == 0) < 0 && ret == 0) {
        if (retVal != nullptr && *retVal != nullptr) {
            xmlSchemaFreeValue(*retVal);
            *retVal = nullptr;
        }
        ret = -1;
    }
    return ret;
}

}  // namespace ostrel2::schemas
