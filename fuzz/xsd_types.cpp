// Fuzzes the built-in datatypes: lexical values of random types through the
// three entry points, then comparison, copies, canonical forms and facets
// on what they accept.
//
// Input: two type bytes, a mode byte, then the first value up to the first
// newline and the second value (also a facet's lexical value) after it.
// Mode bits: 0 parse as already normalised, 1 check against an attribute
// of a small document (IDs, references, entities, notations, namespaces),
// 2-5 the facet kind (minus 1000) checked with the second value.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

// Gives context-dependent types something to resolve against: "gif" is a declared notation, "pic"
// an unparsed entity, and the prefix "p" is bound to urn:p. The two attributes let each of the two
// values have a node of its own.
const char kDocument[] =
    "<!DOCTYPE r [<!NOTATION gif SYSTEM 'image/gif'>"
    "<!ENTITY pic SYSTEM 'p.gif' NDATA gif>]>"
    "<r xmlns='urn:d' xmlns:p='urn:p' a='1' b='2'/>";

bool validResult(int r) { return r >= -1 && r <= 4; }

// Guards the read of value.decimal in checkCanonical, so a kind added here must be one that stores
// its value there.
bool isDecimalKind(int k) { return k == XML_SCHEMAS_DECIMAL || (k >= 30 && k <= 42); }

// *val must be null on entry, because a rejected text (nonzero result) is required to leave it
// null. Callers test the value rather than the result before using it.
int parse(xmlSchemaTypePtr type, const std::string &text, xmlSchemaValPtr *val, xmlNodePtr node,
          bool normalised) {
    int r = normalised ? xmlSchemaValPredefTypeNodeNoNorm(type, fuzzutil::X(text), val, node)
                       : xmlSchemaValPredefTypeNode(type, fuzzutil::X(text), val, node);
    FUZZ_CHECK("xsd_types", validResult(r));
    FUZZ_CHECK("xsd_types", r == 0 || *val == nullptr);
    return r;
}

// The canonical form is a valid lexical value of the type again (where
// the form is one) and, for exact kinds, the same value.
void checkCanonical(xmlSchemaTypePtr type, xmlSchemaValPtr v) {
    const xmlChar *canon = nullptr;
    // A canonical string handed back here belongs to this function and is released at the end.
    int r = xmlSchemaGetCanonValue(v, &canon);
    FUZZ_CHECK("xsd_types", r >= -1 && r <= 1);
    if (canon == nullptr) return;
    (void)std::strlen(reinterpret_cast<const char *>(canon));
    int kind = v->kind;
    // Decimals count as exact only below 24 total digits: 23 digits are parsed again and compared,
    // 24 skip both steps. Durations are parsed again but not compared.
    bool exact = kind == XML_SCHEMAS_BOOLEAN || kind == XML_SCHEMAS_HEXBINARY ||
                 (isDecimalKind(kind) && v->value.decimal.total < 24);
    if (r == 0 && (exact || kind == XML_SCHEMAS_DURATION)) {
        xmlSchemaValPtr again = nullptr;
        int r2 = xmlSchemaValidatePredefinedType(type, canon, &again);
        if (fuzzutil::checking() && r2 != 0) {
            fuzzutil::note("canonical form: \"%s\"\n", reinterpret_cast<const char *>(canon));
            fuzzutil::fail("xsd_types", "the canonical form does not parse");
        }
        if (again != nullptr && exact) FUZZ_CHECK("xsd_types", xmlSchemaCompareValues(v, again) == 0);
        xmlSchemaFreeValue(again);
    }
    xmlFree(const_cast<xmlChar *>(canon));
}

// a must not be null, while b may be. A value may fail to compare even with itself (-2), so the
// copy is held to the same answer as the original, not to 0.
void checkComparisons(xmlSchemaValPtr a, xmlSchemaValPtr b) {
    int self = xmlSchemaCompareValues(a, a);
    FUZZ_CHECK("xsd_types", self == 0 || self == -2);
    xmlSchemaValPtr copy = xmlSchemaCopyValue(a);
    if (copy != nullptr) {
        FUZZ_CHECK("xsd_types", xmlSchemaCompareValues(copy, a) == self);
        xmlSchemaFreeValue(copy);
    }
    if (b == nullptr) return;
    int ab = xmlSchemaCompareValues(a, b);
    int ba = xmlSchemaCompareValues(b, a);
    FUZZ_CHECK("xsd_types", ab >= -2 && ab <= 2);
    // Skipped when either direction gave -2. Otherwise 2 must come back as 2, 0 as 0, and -1 and 1
    // must swap: 1 against -1 passes, 0 against 1 fails.
    if (ab != -2 && ba != -2) {
        if (fuzzutil::checking() && ((ab == 2) != (ba == 2) || ((ab == -1 || ab == 1) && ba != -ab) ||
                                     (ab == 0 && ba != 0))) {
            fuzzutil::note("a vs b %d, b vs a %d\n", ab, ba);
            fuzzutil::fail("xsd_types", "comparison is not antisymmetric");
        }
    }
    // Pairs the modes in opposite order, (0,3), (1,2), (2,1), (3,0), so the two sides never share
    // a mode. Only the result's range is checked.
    for (int xm = 0; xm <= 3; xm++) {
        int r = xmlSchemaCompareValuesWhtsp(a, static_cast<xmlSchemaWhitespaceMode>(xm), b,
                                            static_cast<xmlSchemaWhitespaceMode>(3 - xm));
        FUZZ_CHECK("xsd_types", r >= -2 && r <= 2);
    }
}

void checkFacet(xmlSchemaTypePtr type, int kind, const std::string &facetValue,
                const std::string &text, xmlSchemaValPtr v, xmlNodePtr node) {
    xmlSchemaFacetPtr facet = xmlSchemaNewFacet();
    if (facet == nullptr) return;
    facet->kind = static_cast<xmlSchemaFacetKind>(1000 + kind);
    facet->value = fuzzutil::X(facetValue);
    facet->node = node;
    // A facet must pass this check before it is used to validate; one whose value is refused goes
    // straight to being freed.
    int r = xmlSchemaCheckFacet(facet, type, nullptr, nullptr);
    FUZZ_CHECK("xsd_types", r == 0 || r == -1 || r == 1717 || r == 1756);
    if (r == 0) {
        // (A negative result of the pattern engine is passed on as it is.)
        int f = xmlSchemaValidateFacet(type, facet, fuzzutil::X(text), v);
        FUZZ_CHECK("xsd_types", f <= 0 || (f >= 1830 && f <= 1840));
        f = xmlSchemaValidateFacetWhtsp(facet, XML_SCHEMA_WHITESPACE_COLLAPSE,
                                        static_cast<xmlSchemaValueKind>(type->builtInNumber),
                                        fuzzutil::X(text), v, XML_SCHEMA_WHITESPACE_COLLAPSE);
        FUZZ_CHECK("xsd_types", f <= 0 || (f >= 1830 && f <= 1840));
        // Starts at 0 so the list check gets a defined count even if the length check returns
        // without storing one. Only kinds 1009 to 1011 come here.
        unsigned long length = 0;
        if (kind >= 9) {
            f = xmlSchemaValidateLengthFacet(type, facet, fuzzutil::X(text), v, &length);
            FUZZ_CHECK("xsd_types", f == 0 || f == -1 || (f >= 1830 && f <= 1832));
            f = xmlSchemaValidateListSimpleTypeFacet(facet, fuzzutil::X(text), length, &length);
            FUZZ_CHECK("xsd_types", f == 0 || (f >= 1830 && f <= 1832));
        }
    }
    xmlSchemaFreeFacet(facet);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    // Maps a byte to 1 to 46, never 0: byte 45 gives 46, byte 46 wraps to 1, and 255 gives 26.
    int n1 = 1 + in.byte() % 46;
    int n2 = 1 + in.byte() % 46;
    uint8_t mode = in.byte();
    std::string first = in.until('\n');
    std::string second = in.rest();
    // Must come before the type lookups, which depend on the built-in types being set up.
    if (xmlSchemaInitTypes() != 0) return 0;
    xmlSchemaTypePtr t1 = xmlSchemaGetBuiltInType(static_cast<xmlSchemaValueKind>(n1));
    xmlSchemaTypePtr t2 = xmlSchemaGetBuiltInType(static_cast<xmlSchemaValueKind>(n2));
    if (t1 == nullptr || t2 == nullptr) return 0;

    xmlDocPtr doc = nullptr;
    xmlNodePtr node = nullptr, other = nullptr;
    // Without this bit both nodes stay null and the values are parsed with no document behind
    // them. Returning early here leaks nothing, since no value exists yet.
    if (mode & 2) {
        doc = xmlReadMemory(kDocument, sizeof(kDocument) - 1, "doc.xml", nullptr, 0);
        if (doc == nullptr) return 0;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        node = reinterpret_cast<xmlNodePtr>(root->properties);
        other = node != nullptr ? reinterpret_cast<xmlNodePtr>(node->next) : root;
    }
    bool normalised = (mode & 1) != 0;
    xmlSchemaValPtr a = nullptr, b = nullptr;
    int r1 = parse(t1, first, &a, node, normalised);
    int r2 = parse(t2, second, &b, other, normalised);
    // Checking without asking for a value gives the same answer (IDs are
    // already registered by then, so only types without side effects).
    if (n1 != XML_SCHEMAS_ID && n1 != XML_SCHEMAS_IDREFS) {
        int again = normalised
                        ? xmlSchemaValPredefTypeNodeNoNorm(t1, fuzzutil::X(first), nullptr, node)
                        : xmlSchemaValPredefTypeNode(t1, fuzzutil::X(first), nullptr, node);
        // A negative result is an internal failure, such as a refused allocation, and can hit just
        // one of the two calls, so it is not counted as a disagreement.
        FUZZ_CHECK("xsd_types", again == r1 || again < 0 || r1 < 0);
    }
    (void)r2;
    if (a != nullptr) {
        checkCanonical(t1, a);
        checkComparisons(a, b);
        for (int ws = 0; ws <= 3; ws++) {
            // Reset on each pass so that a call storing nothing cannot lead to the previous string
            // being freed twice.
            const xmlChar *canon = nullptr;
            xmlSchemaGetCanonValueWhtsp(a, &canon, static_cast<xmlSchemaWhitespaceMode>(ws));
            if (canon != nullptr) xmlFree(const_cast<xmlChar *>(canon));
        }
    }
    // Runs even when the first value was rejected, so the facet code also sees text with a null
    // value. The modulo folds all six upper mode bits: mode 44 gives kind 11 (1011), mode 64 gives
    // 16 % 12 = 4 (1004).
    checkFacet(t1, (mode >> 2) % 12, second, first, a, node);
    xmlChar *replaced = xmlSchemaWhiteSpaceReplace(fuzzutil::X(first));
    xmlChar *collapsed = xmlSchemaCollapseString(fuzzutil::X(first));
    if (collapsed != nullptr) {
        // Collapsing returns null when there is nothing to change, so a second pass must give
        // null: "a  b" becomes "a b", then null.
        xmlChar *twice = xmlSchemaCollapseString(collapsed);
        FUZZ_CHECK("xsd_types", twice == nullptr);
        xmlFree(twice);
    }
    xmlFree(replaced);
    xmlFree(collapsed);
    xmlSchemaFreeValue(a);
    xmlSchemaFreeValue(b);
    xmlFreeDoc(doc);
    return 0;
}

}  // namespace

// Allocations can be refused while runOne runs, which is why null results above end a step quietly
// instead of failing a check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
