// Facet checks of instance values and of facets declared by a schema, the
// check of a string against a simple type for the schema processor, and
// the whitespace rules of types.
#include <climits>
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/chars_internal.h"
#include "schemas/schemas_internal.h"
#include "schemas/types_internal.h"

namespace {

using namespace ostrel2;
using namespace ostrel2::schemas;

// Tests instance values against single facets and prepares the facets a schema declares. Control
// comes in through the exported functions at the end; most instance checks go on to facetCheck,
// which hands length facets to lengthCheck and valueLength. These read what xmlSchemaCheckFacet
// stored in the facet before (computedValue or regexp), so a facet has to pass that function
// first. A result of 0 means the facet holds, a positive code names the violated rule, and a
// negative one reports a failure of the check itself. typeWhitespace and normalizeForType stand
// apart and derive the whitespace rule of a type from its number or flags.
constexpr unsigned kUtf8Policy = chars::kUtf8ContinuationLeads;

// The number of characters of a UTF-8 string; -1 for a malformed
// sequence. With collapse, leading and trailing whitespace count for
// nothing and each inner run of it for one character.
long utf8Length(const xmlChar *s, bool collapse) noexcept {
    long count = 0;
    const xmlChar *p = s;
    // Leading whitespace is dropped before counting starts, so that the loop below only meets
    // inner and trailing runs. "  a  b " gives 3: a, one for the inner run, b.
    if (collapse) {
        while (isWsp(*p)) p++;
    }
    while (*p != 0) {
        if (collapse && isWsp(*p)) {
            while (isWsp(*p)) p++;
            // A run that reaches the end of the string was trailing whitespace, so it is left out
            // of the count.
            if (*p == 0) break;
            count++;
            continue;
        }
        chars::Utf8Decoded d = chars::decodeUtf8<kUtf8Policy>(p, chars::kUtf8NulTerminated);
        // The -1 reaches valueLength as a negative count and turns into an error there, not into a
        // length that could satisfy a bound.
        if (d.status != chars::Utf8Status::Ok) return -1;
        p += d.length;
        count++;
    }
    return count;
}

// Keeps the list check to the three facets that compare a count; it answers -1 for other kinds.
bool isLengthFacet(int kind) noexcept {
    return kind == XML_SCHEMA_FACET_LENGTH || kind == XML_SCHEMA_FACET_MINLENGTH ||
           kind == XML_SCHEMA_FACET_MAXLENGTH;
}

// Measured means the length was filled in, Skip that the facet holds without measuring, and Error
// that lengthCheck has to answer -1.
enum class LengthResult { Measured, Skip, Error };

// Finds the length of a value in the unit of its kind: octets for binary values, characters for
// the textual ones. The kind in val matters only for the binary case; otherwise valType chooses
// how the text is counted. length is written only when the result is Measured.
LengthResult valueLength(xmlSchemaFacetPtr facet, int valType, const xmlChar *value,
                         xmlSchemaValPtr val, int ws, unsigned long &length) noexcept {
    // The facet's own bound is checked first because lengthCheck reads computedValue as a decimal
    // afterwards without looking again. A facet whose value was not computed ends here as an
    // error.
    xmlSchemaValPtr fv = facet->computedValue;
    if (fv == nullptr ||
        (fv->kind != XML_SCHEMAS_DECIMAL && fv->kind != XML_SCHEMAS_NNINTEGER) ||
        fv->value.decimal.frac != 0)
        return LengthResult::Error;
    if (val != nullptr &&
        (val->kind == XML_SCHEMAS_HEXBINARY || val->kind == XML_SCHEMAS_BASE64BINARY)) {
        // The parsers stored the octet count, so hexBinary "0FB7" has length 2 and not 4.
        // hex.total is read for base64 values too, which works only while both members of the
        // union keep the same layout.
        length = static_cast<unsigned long>(val->value.hex.total);
        return LengthResult::Measured;
    }
    long n;
    switch (valType) {
    case 16: case 17: case 18: case 20: case 22: case 23: case 24: case 29:
        // These kinds are counted collapsed whatever ws says, and absent text counts as length 0.
        n = value == nullptr ? 0 : utf8Length(value, true);
        break;
    case XML_SCHEMAS_STRING:
    case XML_SCHEMAS_NORMSTRING:
        // With no whitespace mode given, the type decides: a normalised string is counted
        // collapsed, a plain string as it stands.
        if (ws == XML_SCHEMA_WHITESPACE_UNKNOWN) {
            // An absent value has no length to compare: an internal error,
            // not a length that passes or fails by accident.
            if (value == nullptr) return LengthResult::Error;
            n = utf8Length(value, valType == XML_SCHEMAS_NORMSTRING);
        } else {
            // Only collapse can change the count. Replace swaps one whitespace character for one
            // space, so preserve and replace are measured alike.
            n = value == nullptr ? 0 : utf8Length(value, ws == XML_SCHEMA_WHITESPACE_COLLAPSE);
        }
        break;
    case XML_SCHEMAS_QNAME:
    case XML_SCHEMAS_NOTATION:
        // Length facets put no limit on QName and NOTATION values; lengthCheck turns this into 0
        // and leaves the caller's length untouched.
        return LengthResult::Skip;
    default:
        unimplemented("xmlschemastypes", __LINE__);
        n = 0;
        break;
    }
    if (n < 0) return LengthResult::Error;
    length = static_cast<unsigned long>(n);
    return LengthResult::Measured;
}

// Measures the value, reports the length through out and compares it with the facet's bound. out
// is required, and it keeps its old content when the result is an error or the kind is skipped, so
// a caller must not read it after such a call without setting it first.
int lengthCheck(xmlSchemaFacetPtr facet, int valType, const xmlChar *value,
                xmlSchemaValPtr val, unsigned long *out, int ws) noexcept {
    if (facet == nullptr || out == nullptr) return -1;
    unsigned long length = 0;
    LengthResult r = valueLength(facet, valType, value, val, ws, length);
    if (r == LengthResult::Error) return -1;
    if (r == LengthResult::Skip) return 0;
    *out = length;
    unsigned long bound = facet->computedValue->value.decimal.lo;
    switch (facet->kind) {
    case XML_SCHEMA_FACET_LENGTH:
        return length == bound ? 0 : XML_SCHEMAV_CVC_LENGTH_VALID;
    case XML_SCHEMA_FACET_MINLENGTH:
        return length >= bound ? 0 : XML_SCHEMAV_CVC_MINLENGTH_VALID;
    case XML_SCHEMA_FACET_MAXLENGTH:
        return length <= bound ? 0 : XML_SCHEMAV_CVC_MAXLENGTH_VALID;
    default:
        return -1;
    }
}

// Tells for which kinds the pattern check may take value.str as the text to match. QName is kept
// out of the range because its value holds a name and a namespace, not one string.
bool isPatternStringKind(int kind) noexcept {
    return kind == 1 || kind == 2 || (kind >= 16 && kind <= 27 && kind != XML_SCHEMAS_QNAME);
}

// Kinds for which the digit facets may read total and frac from value.decimal; for other kinds
// that part of the union holds something else.
bool isDecimalKind(int k) noexcept { return k == XML_SCHEMAS_DECIMAL || (k >= 30 && k <= 42); }

// Applies one facet to one value. fws is the whitespace mode of the facet's value and ws that of
// the instance value; fws matters only to enumerations, ws also to string lengths.
int facetCheck(xmlSchemaFacetPtr facet, int fws, int valType, const xmlChar *value,
               xmlSchemaValPtr val, int ws) noexcept {
    if (facet == nullptr) return -1;
    switch (facet->kind) {
    case XML_SCHEMA_FACET_PATTERN: {
        // A pattern is matched against text, not against a computed value. The string kept in val
        // is preferred when val is of a string kind; otherwise the caller's text is used, and with
        // neither there is nothing to match.
        const xmlChar *subject = value;
        if (val != nullptr && val->value.str != nullptr && isPatternStringKind(val->kind))
            subject = val->value.str;
        if (subject == nullptr) return -1;
        int ret = xmlRegexpExec(facet->regexp, subject);
        // The matcher answers 1 for a match and 0 for none; other results are failures and are
        // passed on unchanged.
        if (ret == 1) return 0;
        if (ret == 0) return XML_SCHEMAV_CVC_PATTERN_VALID;
        return ret;
    }
    case XML_SCHEMA_FACET_MININCLUSIVE:
    case XML_SCHEMA_FACET_MINEXCLUSIVE:
    case XML_SCHEMA_FACET_MAXINCLUSIVE:
    case XML_SCHEMA_FACET_MAXEXCLUSIVE: {
        // The comparison puts the value on the left: -1 is below the bound, 0 equal, 1 above. A
        // result that none of these covers, as for values without an order between them, fails
        // whichever bound is tested. With a bound of 5, the value 5 passes minInclusive and fails
        // minExclusive.
        int ret = xmlSchemaCompareValues(val, facet->computedValue);
        if (ret == -2) return -1;
        switch (facet->kind) {
        case XML_SCHEMA_FACET_MININCLUSIVE:
            return ret == 0 || ret == 1 ? 0 : XML_SCHEMAV_CVC_MININCLUSIVE_VALID;
        case XML_SCHEMA_FACET_MINEXCLUSIVE:
            return ret == 1 ? 0 : XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID;
        case XML_SCHEMA_FACET_MAXINCLUSIVE:
            return ret == -1 || ret == 0 ? 0 : XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID;
        default:
            return ret == -1 ? 0 : XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID;
        }
    }
    case XML_SCHEMA_FACET_TOTALDIGITS:
    case XML_SCHEMA_FACET_FRACTIONDIGITS: {
        xmlSchemaValPtr fv = facet->computedValue;
        // Both integer kinds are accepted because xmlSchemaCheckFacet computes totalDigits as a
        // positiveInteger and fractionDigits as a nonNegativeInteger.
        if (fv == nullptr ||
            (fv->kind != XML_SCHEMAS_NNINTEGER && fv->kind != XML_SCHEMAS_PINTEGER) ||
            fv->value.decimal.frac != 0 || val == nullptr || !isDecimalKind(val->kind))
            return -1;
        // The counts come from the parsed value, where trailing zeros of the fraction are gone:
        // "3.140" has total 3 and frac 2, so it satisfies fractionDigits 2.
        if (facet->kind == XML_SCHEMA_FACET_TOTALDIGITS)
            return val->value.decimal.total > fv->value.decimal.lo
                       ? XML_SCHEMAV_CVC_TOTALDIGITS_VALID
                       : 0;
        return val->value.decimal.frac > fv->value.decimal.lo
                   ? XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID
                   : 0;
    }
    case XML_SCHEMA_FACET_ENUMERATION: {
        // Without a whitespace mode an enumeration is compared as text, so "1.0" does not match
        // "1". With a mode given, the computed values are compared below and the two decimals are
        // equal.
        if (ws == XML_SCHEMA_WHITESPACE_UNKNOWN) {
            if (facet->value != nullptr && xmlStrEqual(facet->value, value)) return 0;
            return XML_SCHEMAV_CVC_ENUMERATION_VALID;
        }
        int ret = xmlSchemaCompareValuesWhtsp(facet->computedValue,
                                              static_cast<xmlSchemaWhitespaceMode>(fws), val,
                                              static_cast<xmlSchemaWhitespaceMode>(ws));
        if (ret == 0) return 0;
        if (ret == -2) return -1;
        return XML_SCHEMAV_CVC_ENUMERATION_VALID;
    }
    // This facet governs how text is normalised before the checks and rejects no value itself.
    case XML_SCHEMA_FACET_WHITESPACE:
        return 0;
    case XML_SCHEMA_FACET_LENGTH:
    case XML_SCHEMA_FACET_MAXLENGTH:
    case XML_SCHEMA_FACET_MINLENGTH: {
        // Returns before lengthCheck, so for these two kinds the facet's computed value is not
        // looked at either.
        if (valType == XML_SCHEMAS_QNAME || valType == XML_SCHEMAS_NOTATION) return 0;
        unsigned long length = 0;
        return lengthCheck(facet, valType, value, val, &length, ws);
    }
    default:
        unimplemented("xmlschemastypes", __LINE__);
        return 0;
    }
}

}  // namespace

namespace ostrel2::schemas {

// Gives the whitespace mode that applies to values of a type: by number for a built-in type, by
// variety and then by whitespace flags for a derived one. The result is -1 for a null type or one
// without a variety flag.
int typeWhitespace(xmlSchemaTypePtr type) noexcept {
    if (type == nullptr) return -1;
    if (type->kind == XML_SCHEMA_TYPE_BASIC) {
        if (type->builtInNumber == XML_SCHEMAS_STRING ||
            type->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE)
            return XML_SCHEMA_WHITESPACE_PRESERVE;
        if (type->builtInNumber == XML_SCHEMAS_NORMSTRING) return XML_SCHEMA_WHITESPACE_REPLACE;
        return XML_SCHEMA_WHITESPACE_COLLAPSE;
    }
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) return XML_SCHEMA_WHITESPACE_COLLAPSE;
    // A union has no whitespace rule of its own, because the member type that accepts the value
    // decides. The 0 keeps this apart from the -1 for an unusable type.
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) return 0;
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) {
        if (type->flags & XML_SCHEMAS_TYPE_WHITESPACE_PRESERVE) return XML_SCHEMA_WHITESPACE_PRESERVE;
        if (type->flags & XML_SCHEMAS_TYPE_WHITESPACE_REPLACE) return XML_SCHEMA_WHITESPACE_REPLACE;
        // An atomic type with neither of the other flags collapses, so a missing flag means the
        // strictest rule.
        return XML_SCHEMA_WHITESPACE_COLLAPSE;
    }
    return -1;
}

// Applies the rule that typeWhitespace describes, and its branches have to stay in step with that
// function. NULL means that the original text is to be used, that an argument was null or that a
// copy could not be made; needsNormalising can tell a failed copy from an unchanged text. A
// returned string belongs to the caller.
xmlChar *normalizeForType(xmlSchemaTypePtr type, const xmlChar *value) noexcept {
    if (type == nullptr || value == nullptr) return nullptr;
    if (type->kind == XML_SCHEMA_TYPE_BASIC) {
        if (type->builtInNumber == XML_SCHEMAS_STRING ||
            type->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE)
            return nullptr;
        if (type->builtInNumber == XML_SCHEMAS_NORMSTRING) return xmlSchemaWhiteSpaceReplace(value);
        return xmlSchemaCollapseString(value);
    }
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) return xmlSchemaCollapseString(value);
    // Unions and types without a variety get no copy, since no single rule applies to them.
    if (!(type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC)) return nullptr;
    if (type->flags & XML_SCHEMAS_TYPE_WHITESPACE_PRESERVE) return nullptr;
    if (type->flags & XML_SCHEMAS_TYPE_WHITESPACE_REPLACE) return xmlSchemaWhiteSpaceReplace(value);
    return xmlSchemaCollapseString(value);
}

}  // namespace ostrel2::schemas

extern "C" {

int xmlSchemaValidateFacetWhtsp(xmlSchemaFacetPtr facet, xmlSchemaWhitespaceMode fws,
                                xmlSchemaValueKind valType, const xmlChar *value,
                                xmlSchemaValPtr val, xmlSchemaWhitespaceMode ws) {
    return facetCheck(facet, fws, valType, value, val, ws);
}

// Takes the kind from the value when there is one and from base only when there is none, so one of
// the two must be given.
int xmlSchemaValidateFacet(xmlSchemaTypePtr base, xmlSchemaFacetPtr facet, const xmlChar *value,
                           xmlSchemaValPtr val) {
    if (val == nullptr && base == nullptr) return -1;
    int valType = val != nullptr ? val->kind : base->builtInNumber;
    // Passing unknown modes has two effects in facetCheck: enumerations are compared as text, and
    // string lengths follow the kind instead of a mode.
    return facetCheck(facet, XML_SCHEMA_WHITESPACE_UNKNOWN, valType, value, val,
                      XML_SCHEMA_WHITESPACE_UNKNOWN);
}

// Here type->builtInNumber chooses how text is measured, while val matters only when it holds a
// binary value.
int xmlSchemaValidateLengthFacet(xmlSchemaTypePtr type, xmlSchemaFacetPtr facet,
                                 const xmlChar *value, xmlSchemaValPtr val,
                                 unsigned long *length) {
    if (type == nullptr) return -1;
    return lengthCheck(facet, type->builtInNumber, value, val, length,
                       XML_SCHEMA_WHITESPACE_UNKNOWN);
}

int xmlSchemaValidateLengthFacetWhtsp(xmlSchemaFacetPtr facet, xmlSchemaValueKind valType,
                                      const xmlChar *value, xmlSchemaValPtr val,
                                      unsigned long *length, xmlSchemaWhitespaceMode ws) {
    return lengthCheck(facet, valType, value, val, length, ws);
}

// For list types the length is the number of items, counted by the caller in actualLen, so the
// text itself is not needed.
int xmlSchemaValidateListSimpleTypeFacet(xmlSchemaFacetPtr facet, const xmlChar *value,
                                         unsigned long actualLen, unsigned long *expectedLen) {
    (void)value;
    if (facet == nullptr || !isLengthFacet(facet->kind)) return -1;
    unsigned long bound = xmlSchemaGetFacetValueAsULong(facet);
    int ret = 0;
    if (facet->kind == XML_SCHEMA_FACET_LENGTH && actualLen != bound)
        ret = XML_SCHEMAV_CVC_LENGTH_VALID;
    else if (facet->kind == XML_SCHEMA_FACET_MINLENGTH && actualLen < bound)
        ret = XML_SCHEMAV_CVC_MINLENGTH_VALID;
    else if (facet->kind == XML_SCHEMA_FACET_MAXLENGTH && actualLen > bound)
        ret = XML_SCHEMAV_CVC_MAXLENGTH_VALID;
    // The bound is handed back only on a failure, for the caller's message. With minLength 3 and 2
    // items, the result is the minLength code and expectedLen becomes 3.
    if (ret != 0 && expectedLen != nullptr) *expectedLen = bound;
    return ret;
}

// A facet without a computed value gives 0, the same as a bound of 0, so the facet has to be
// checked before. The kind is not tested: the call makes sense only for facets whose value is a
// number.
unsigned long xmlSchemaGetFacetValueAsULong(xmlSchemaFacetPtr facet) {
    if (facet == nullptr || facet->computedValue == nullptr) return 0;
    return facet->computedValue->value.decimal.lo;
}

// Checks the value a schema gives for a facet and stores its usable form in the facet: a computed
// value, a compiled expression or a whitespace mode. It returns 0, a positive schema parser code
// after reporting the fault, or -1 for an internal failure. typeDecl is the type that carries the
// facet.
int xmlSchemaCheckFacet(xmlSchemaFacetPtr facet, xmlSchemaTypePtr typeDecl,
                        xmlSchemaParserCtxtPtr pctxt, const xmlChar *name) {
    (void)name;
    if (facet == nullptr || typeDecl == nullptr) return -1;
    const char *facetName = facetKindName(facet->kind);
    switch (facet->kind) {
    case XML_SCHEMA_FACET_MININCLUSIVE:
    case XML_SCHEMA_FACET_MINEXCLUSIVE:
    case XML_SCHEMA_FACET_MAXINCLUSIVE:
    case XML_SCHEMA_FACET_MAXEXCLUSIVE:
    case XML_SCHEMA_FACET_ENUMERATION: {
        // The value of a bound or enumeration has to be valid for the type being restricted, so a
        // derived type is checked through its base type. A built-in type has no restriction of its
        // own and stands for itself.
        xmlSchemaTypePtr base =
            typeDecl->kind == XML_SCHEMA_TYPE_BASIC ? typeDecl : typeDecl->baseType;
        if (base == nullptr) {
            internalError(pctxt, "xmlSchemaCheckFacet", "a type user derived type has no base type");
            return -1;
        }
        // Without a caller's context the check needs one only as the
        // channel of its reports (no handlers, no schema): a zeroed one on
        // the stack serves exactly like a freshly built one, without a
        // dictionary and lists made and freed for every checked value.
        xmlSchemaParserCtxt quiet;
        xmlSchemaParserCtxtPtr ctxt = pctxt;
        if (ctxt == nullptr) {
            std::memset(static_cast<void *>(&quiet), 0, sizeof(quiet));
            quiet.contextKind = kParserContext;
            ctxt = &quiet;
        }
        // On success the facet receives the computed value, which the bound and enumeration checks
        // later compare with instance values.
        int ret = checkSimpleValue(ctxt, facet->node, base, facet->value, &facet->computedValue,
                                   1, 1, 0);
        if (ret == 0) {
            if (facet->computedValue == nullptr) {
                internalError(pctxt, "xmlSchemaCheckFacet", "value was not computed");
                unimplemented("xmlschemas", __LINE__);
            }
            return 0;
        }
        // A negative result means that the check could not be carried out. It is kept apart from
        // an invalid value, which is a fault of the schema and is reported below.
        if (ret < 0) {
            parserCustomError(pctxt, XML_SCHEMAP_INTERNAL, facet, facet->node,
                              "Internal error: xmlSchemaCheckFacet, failed to validate the "
                              "value '%s' of the facet '%s' against the base type",
                              facet->value, asXml(facetName), nullptr);
            return -1;
        }
        xmlChar *qname = nullptr;
        // baseName may point into the buffer returned through qname, so that buffer is freed only
        // after the report has used the name.
        const xmlChar *baseName = qnameForReport(&qname, base->targetNamespace, base->name);
        parserCustomError(pctxt, XML_SCHEMAP_INVALID_FACET_VALUE, facet, facet->node,
                          "The value '%s' of the facet does not validate against the base "
                          "type '%s'",
                          facet->value, baseName, nullptr);
        if (qname != nullptr) xmlFree(qname);
        return XML_SCHEMAP_INVALID_FACET_VALUE;
    }
    case XML_SCHEMA_FACET_TOTALDIGITS:
    case XML_SCHEMA_FACET_FRACTIONDIGITS:
    case XML_SCHEMA_FACET_LENGTH:
    case XML_SCHEMA_FACET_MAXLENGTH:
    case XML_SCHEMA_FACET_MINLENGTH: {
        // A total of zero digits makes no sense, so totalDigits must be at least 1; the other four
        // facets accept 0.
        bool positive = facet->kind == XML_SCHEMA_FACET_TOTALDIGITS;
        xmlSchemaTypePtr type =
            xmlSchemaGetBuiltInType(positive ? XML_SCHEMAS_PINTEGER : XML_SCHEMAS_NNINTEGER);
        // The parser sets the result pointer to NULL before it starts, so a value from an earlier
        // check would be lost if it were not freed here.
        if (facet->computedValue != nullptr) {
            xmlSchemaFreeValue(facet->computedValue);
            facet->computedValue = nullptr;
        }
        int ret = xmlSchemaValidatePredefinedType(type, facet->value, &facet->computedValue);
        if (ret < 0) {
            internalError(pctxt, "xmlSchemaCheckFacet", "validating facet value");
            return -1;
        }
        if (ret > 0) {
            parserCustomError(pctxt, XML_SCHEMAP_INVALID_FACET_VALUE, facet, facet->node,
                              "The value '%s' of the facet '%s' is not a valid '%s'",
                              facet->value, asXml(facetName),
                              asXml(positive ? "positiveInteger" : "nonNegativeInteger"));
            return XML_SCHEMAP_INVALID_FACET_VALUE;
        }
        return 0;
    }
    case XML_SCHEMA_FACET_PATTERN:
        // A repeated check replaces the expression. The field is overwritten at once with the new
        // result or NULL, so no freed pointer stays behind.
        if (facet->regexp != nullptr) xmlRegFreeRegexp(facet->regexp);
        facet->regexp = xmlRegexpCompile(facet->value);
        if (facet->regexp == nullptr) {
            parserCustomError(pctxt, XML_SCHEMAP_REGEXP_INVALID, facet, facet->node,
                              "The value '%s' of the facet 'pattern' is not a valid regular "
                              "expression",
                              facet->value, nullptr, nullptr);
            return XML_SCHEMAP_REGEXP_INVALID;
        }
        return 0;
    case XML_SCHEMA_FACET_WHITESPACE:
        // The words are compared exactly: other capitals or surrounding spaces make the value
        // invalid.
        if (xmlStrEqual(facet->value, asXml("preserve"))) {
            facet->whitespace = XML_SCHEMA_WHITESPACE_PRESERVE;
        } else if (xmlStrEqual(facet->value, asXml("replace"))) {
            facet->whitespace = XML_SCHEMA_WHITESPACE_REPLACE;
        } else if (xmlStrEqual(facet->value, asXml("collapse"))) {
            facet->whitespace = XML_SCHEMA_WHITESPACE_COLLAPSE;
        } else {
            parserCustomError(pctxt, XML_SCHEMAP_INVALID_FACET_VALUE, facet, facet->node,
                              "The value '%s' of the facet 'whitespace' is not valid",
                              facet->value, nullptr, nullptr);
            return XML_SCHEMAP_INVALID_FACET_VALUE;
        }
        return 0;
    default:
        return 0;
    }
}

}  // extern "C"
