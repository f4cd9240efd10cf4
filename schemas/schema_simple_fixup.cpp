// Simple type fixup: the variety from the base (stage one), then union
// flattening, the property and restriction rules, facet values, facet
// derivation and inheritance, and the whitespace and facet flags (stage
// two); the validly-derived test for simple types. Types a fixup needs
// first (bases, item and member types) are fixed up ahead of it from an
// explicit work list, so a long derivation chain never deepens the stack.
#include <ostrel2/memory.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Mask of the three variety bits. A result of zero against it means that no variety was settled:
// for a user type stage two reports that as an error, while checkRestricts accepts a built-in base
// in that state as atomic.
constexpr int kVarieties = XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_VARIETY_UNION |
                           XML_SCHEMAS_TYPE_VARIETY_ATOMIC;

bool isBuiltIn(xmlSchemaTypePtr t) noexcept { return t->kind == XML_SCHEMA_TYPE_BASIC; }

// Null and user types answer false. The kind is tested before builtInNumber, so the number of a
// user type never counts as a match.
bool isBuiltInNumber(xmlSchemaTypePtr t, int number) noexcept {
    return t != nullptr && t->kind == XML_SCHEMA_TYPE_BASIC && t->builtInNumber == number;
}

// True only for a user simple type whose stage two has not begun. Stage two sets the resolved flag
// as its first step, so a type still in progress already answers false here; that is what ends the
// nested fixup calls when definitions refer to each other in a circle. Null, built-in and complex
// types answer false too.
bool needsFixup(xmlSchemaTypePtr t) noexcept {
    return t != nullptr && t->kind == XML_SCHEMA_TYPE_SIMPLE &&
           !(t->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED);
}

// The user simple types the stage two of type needs first.
int dependencies(xmlSchemaTypePtr type, xmlSchemaItemListPtr out) noexcept {
    // Appends to out and leaves earlier entries alone, as fixupWithDependencies keeps the
    // dependencies of several types one after another in a single list. A nonzero result from
    // itemListAdd is passed on as -1.
    if (needsFixup(type->baseType) && itemListAdd(out, type->baseType) != 0) return -1;
    // The content pointer is read as an item type only under the list flag. Stage one has to have
    // run before this, since it is what gives a restriction of a list that flag and the item type
    // of its base.
    if ((type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) &&
        needsFixup(static_cast<xmlSchemaTypePtr>(type->content)) &&
        itemListAdd(out, type->content) != 0)
        return -1;
    // Members count as dependencies because the flattening in stage two copies the member list of
    // a nested union, which has to be flat itself by then.
    for (xmlSchemaTypeLinkPtr l = type->memberTypes; l != nullptr; l = l->next)
        if (needsFixup(l->type) && itemListAdd(out, l->type) != 0) return -1;
    return 0;
}

// Stage two of type after everything it depends on, in post-order from an
// explicit stack. -1 on an internal failure.
int fixupWithDependencies(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    // Callers may ask for a type at any time: one that is done, in progress, built-in or null
    // costs nothing and gives 0.
    if (!needsFixup(type)) return 0;
    // Dependencies already given a frame. Without it a type that several others depend on, or a
    // circle of types, would be pushed again and again before its stage two sets the resolved
    // flag. The starting type is not entered, so a circle can push it a second time; the
    // needsFixup test before stage two then skips the outer frame.
    void *seen = newComponentSet();
    xmlSchemaItemListPtr stack = itemListCreate();   // pairs: type, index of next dependency
    xmlSchemaItemListPtr deps = itemListCreate();
    int ret = 0;
    if (seen == nullptr || stack == nullptr || deps == nullptr) {
        parserErrMemory(ctxt, "fixing up simple types");
        ret = -1;
    }
    // Each frame: the type and the end of its dependency block in deps.
    struct Pos {
        // The frame's own part of deps begins at start, and next is the entry to look at next. No
        // end is stored: the block of the top frame runs to the end of deps, because a finished
        // frame cuts deps back to its start.
        int start;
        int next;
    };
    // Runs in step with stack: entry i of both describes frame i, the type in stack and its
    // positions in pos.
    Pos *pos = nullptr;
    int nbPos = 0;
    int sizePos = 0;
    auto push = [&](xmlSchemaTypePtr t) -> bool {
        if (nbPos == sizePos) {
            int size = sizePos == 0 ? 16 : sizePos * 2;
            auto *grown = static_cast<Pos *>(xmlRealloc(pos, sizeof(Pos) * size));
            if (grown == nullptr) return false;
            pos = grown;
            sizePos = size;
        }
        // The start has to be taken before dependencies() appends. Example: A needs B and C, B
        // needs D. A gets start 0 and deps is B C; B gets start 2 and deps is B C D; D gets start
        // 3 and adds nothing. D is fixed up first, then B, which cuts deps back to B C, and A goes
        // on with C at index 1.
        int start = deps->nbItems;
        if (itemListAdd(stack, t) != 0 || dependencies(t, deps) != 0) return false;
        pos[nbPos++] = Pos{start, start};
        return true;
    };
    if (ret == 0 && !push(type)) ret = -1;
    while (ret == 0 && nbPos > 0) {
        // A reference into pos, which push may reallocate. The index is therefore advanced before
        // the push, and the round ends right after it without touching p again.
        Pos &p = pos[nbPos - 1];
        if (p.next < deps->nbItems) {
            auto *dep = static_cast<xmlSchemaTypePtr>(deps->items[p.next++]);
            // Checked again at this point because the dependency may have been fixed up through
            // another frame since it was listed.
            if (!needsFixup(dep) || componentSetAdd(seen, dep) == 0) continue;
            if (!push(dep)) ret = -1;
            continue;
        }
        // No dependency is left, so the top type is popped together with its block in deps and its
        // position, and only then fixed up. The three lists have to shrink together, or the parent
        // frame would read entries that are not its own.
        auto *t = static_cast<xmlSchemaTypePtr>(stack->items[stack->nbItems - 1]);
        stack->nbItems--;
        deps->nbItems = p.start;
        nbPos--;
        // Only -1 stops the walk. A positive code is a schema error that was already reported, and
        // the remaining types are still fixed up so that their own errors are reported in the same
        // run.
        if (needsFixup(t) && fixupSimpleTypeStageTwo(ctxt, t) == -1) ret = -1;
    }
    if (ret == -1 && seen != nullptr && pos == nullptr) parserErrMemory(ctxt, "fixing up simple types");
    xmlFree(pos);
    itemListFree(stack);
    itemListFree(deps);
    freeComponentSet(seen);
    return ret;
}

// Reports at the node of the type, with up to three components named in the message. The qualified
// names may need buffers, which belong to this function and are freed after the report; a
// component left null gives a null argument, so the message must not have a placeholder for it.
void typeError(xmlSchemaParserCtxtPtr ctxt, int code, xmlSchemaTypePtr type, const char *message,
               void *named = nullptr, void *named2 = nullptr, void *named3 = nullptr) noexcept {
    xmlChar *q1 = nullptr;
    xmlChar *q2 = nullptr;
    xmlChar *q3 = nullptr;
    parserCustomError(ctxt, code, type, type->node, message,
                      named != nullptr ? componentQName(&q1, named) : nullptr,
                      named2 != nullptr ? componentQName(&q2, named2) : nullptr,
                      named3 != nullptr ? componentQName(&q3, named3) : nullptr);
    if (q1 != nullptr) xmlFree(q1);
    if (q2 != nullptr) xmlFree(q2);
    if (q3 != nullptr) xmlFree(q3);
}

// The report stands at the node of the facet, not of the type, so that it points at the facet to
// be removed.
void facetNotAllowed(xmlSchemaParserCtxtPtr ctxt, int code, xmlSchemaTypePtr type,
                     xmlSchemaFacetPtr facet) noexcept {
    xmlChar *des = nullptr;
    describeItem(&des, type, nullptr);
    reportError(ctxt, XML_ERR_ERROR, code, facet->node, 0, "%s: The facet '%s' is not allowed.\n",
                des, asXml(facetKindName(facet->kind)), nullptr, nullptr);
    if (des != nullptr) xmlFree(des);
}

// The restriction rules per variety; false once a rule failed (reported).
bool checkRestricts(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type, bool *internal) noexcept {
    // Needs a non-null base, finished bases and a settled variety, which stage two has checked
    // before the call. The flags are tested in the order atomic, list, and union for what is left.
    // A false result with *internal untouched is a reported schema error; with *internal set it
    // makes stage two return -1.
    xmlSchemaTypePtr base = type->baseType;
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) {
        // Three kinds of base pass: one with the atomic flag, anySimpleType, and a built-in type
        // that has no variety flag at all.
        if (!(base->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) &&
            !isBuiltInNumber(base, XML_SCHEMAS_ANYSIMPLETYPE) &&
            !(isBuiltIn(base) && !(base->flags & kVarieties))) {
            typeError(ctxt, 3011, type, "The base type '%s' is not an atomic simple type", base);
            return false;
        }
        // Which facets fit is decided by the primitive type at the root of the derivation, not by
        // the direct base. A length facet, for instance, fits a type derived from string but not
        // one derived from decimal, however many steps lie between.
        xmlSchemaTypePtr primitive = primitiveTypeOf(ctxt, type);
        if (primitive == nullptr) {
            internalError(ctxt, "xmlSchemaCheckCOSSTRestricts", "failed to get primitive type");
            *internal = true;
            return false;
        }
        // The facet loop goes on after a failure, so that one run reports each unsuitable facet.
        // The other rules of this branch end at the first fault.
        bool ok = true;
        for (xmlSchemaFacetPtr f = type->facets; f != nullptr; f = f->next) {
            if (xmlSchemaIsBuiltInTypeFacet(primitive, f->kind) != 0) continue;
            xmlChar *des = nullptr;
            xmlChar *pdes = nullptr;
            describeItem(&des, type, nullptr);
            describeItem(&pdes, primitive, nullptr);
            reportError(ctxt, XML_ERR_ERROR, 3013, f->node, 0,
                        "%s: The facet '%s' is not allowed on types derived from the type %s.\n",
                        des, asXml(facetKindName(f->kind)), pdes, nullptr);
            if (des != nullptr) xmlFree(des);
            if (pdes != nullptr) xmlFree(pdes);
            ok = false;
        }
        return ok;
    }
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) {
        auto *item = static_cast<xmlSchemaTypePtr>(type->content);
        // The tests below read the variety flags and the member list of the item type, so its
        // stage two has to be over. In the normal order it was a dependency and this returns at
        // once.
        if (item != nullptr && item->kind == XML_SCHEMA_TYPE_SIMPLE &&
            fixupWithDependencies(ctxt, item) == -1) {
            *internal = true;
            return false;
        }
        if (item == nullptr || !isSimpleType(item)) {
            internalError(ctxt, "xmlSchemaCheckCOSSTRestricts", "failed to evaluate the item type");
            *internal = true;
            return false;
        }
        // Keeps lists of lists out: a user type with only the list flag fails both halves of the
        // test. A built-in item type passes when it has no list flag, even if it has no atomic
        // flag either.
        if (!(item->flags & (XML_SCHEMAS_TYPE_VARIETY_ATOMIC | XML_SCHEMAS_TYPE_VARIETY_UNION)) &&
            !(isBuiltIn(item) && !(item->flags & XML_SCHEMAS_TYPE_VARIETY_LIST))) {
            typeError(ctxt, 3015, type,
                      "The item type '%s' does not have a variety of atomic or union", item);
            return false;
        }
        // A union item type could still bring in a list through one of its members, so the members
        // are tested as well. One level is enough, because stage two has replaced nested unions by
        // their members.
        if (item->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) {
            for (xmlSchemaTypeLinkPtr l = unionMemberTypes(item); l != nullptr; l = l->next) {
                if (!(l->type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) &&
                    !(isBuiltIn(l->type) && !(l->type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST))) {
                    typeError(ctxt, 3015, type,
                              "The item type is a union type, but the member type '%s' of this "
                              "item type is not atomic",
                              l->type);
                    return false;
                }
            }
        }
        // The base tells two cases apart: anySimpleType means the type was built as a list of its
        // item type, any other base means it restricts an existing list type. The first case
        // allows only the whitespace facet, the second a wider set.
        if (isBuiltInNumber(base, XML_SCHEMAS_ANYSIMPLETYPE)) {
            if (item->flags & XML_SCHEMAS_TYPE_FINAL_LIST) {
                typeError(ctxt, 3016, type, "The final of its item type '%s' must not contain 'list'",
                          item);
                return false;
            }
            for (xmlSchemaFacetPtr f = type->facets; f != nullptr; f = f->next) {
                if (f->kind != XML_SCHEMA_FACET_WHITESPACE) {
                    facetNotAllowed(ctxt, 3017, type, f);
                    return false;
                }
            }
            return true;
        }
        if (!(base->flags & XML_SCHEMAS_TYPE_VARIETY_LIST)) {
            typeError(ctxt, 3018, type, "The base type '%s' must be a list type", base);
            return false;
        }
        if (base->flags & XML_SCHEMAS_TYPE_FINAL_RESTRICTION) {
            typeError(ctxt, 3019, type,
                      "The 'final' of the base type '%s' must not contain 'restriction'", base);
            return false;
        }
        auto *baseItem = static_cast<xmlSchemaTypePtr>(base->content);
        if (baseItem == nullptr || !isSimpleType(baseItem)) {
            internalError(ctxt, "xmlSchemaCheckCOSSTRestricts",
                          "failed to eval the item type of a base type");
            *internal = true;
            return false;
        }
        // A restriction that names no item type of its own shares the content pointer of its base,
        // set in stage one, so the common case needs no derivation test.
        if (baseItem != item) {
            // The result has three forms: 0 for derived, -1 for an internal failure, and a
            // positive code for not derived. They have to be told apart, as only the last one is
            // an error in the schema.
            int r = simpleTypeDerivedOK(ctxt, item, baseItem, 0);
            if (r == -1) {
                *internal = true;
                return false;
            }
            if (r != 0) {
                typeError(ctxt, 3020, type,
                          "The item type '%s' is not validly derived from the item type '%s' of "
                          "the base type '%s'",
                          item, baseItem, base);
                return false;
            }
        }
        bool ok = true;
        for (xmlSchemaFacetPtr f = type->facets; f != nullptr; f = f->next) {
            // A range test that depends on the numeric order of the facet kinds: whatever lies
            // between pattern and minLength is allowed on a list. A new kind numbered inside that
            // range would be let through here.
            if (f->kind < XML_SCHEMA_FACET_PATTERN || f->kind > XML_SCHEMA_FACET_MINLENGTH) {
                facetNotAllowed(ctxt, 3021, type, f);
                ok = false;
            }
        }
        return ok;
    }
    // Union.
    for (xmlSchemaTypeLinkPtr l = type->memberTypes; l != nullptr; l = l->next) {
        if (needsFixup(l->type) && fixupWithDependencies(ctxt, l->type) == -1) {
            *internal = true;
            return false;
        }
        // A built-in member passes without a look at its variety. A user member needs the atomic
        // or list flag; one that is still a union, because flattening found no members to put in
        // its place, is refused.
        bool builtInAtomic = isBuiltIn(l->type);
        if (!builtInAtomic && !(l->type->flags & (XML_SCHEMAS_TYPE_VARIETY_ATOMIC |
                                                  XML_SCHEMAS_TYPE_VARIETY_LIST))) {
            typeError(ctxt, 3023, type, "The member type '%s' is neither an atomic, nor a list type",
                      l->type);
            return false;
        }
    }
    // As for lists, anySimpleType as base means the type was built as a union. Its members must
    // then allow use in a union, and no facet may stand on it; a restriction of another union may
    // have patterns and enumerations.
    if (isBuiltInNumber(base, XML_SCHEMAS_ANYSIMPLETYPE)) {
        for (xmlSchemaTypeLinkPtr l = type->memberTypes; l != nullptr; l = l->next) {
            if (l->type->flags & XML_SCHEMAS_TYPE_FINAL_UNION) {
                typeError(ctxt, 3024, type, "The 'final' of member type '%s' contains 'union'",
                          l->type);
                return false;
            }
        }
        if (type->facets != nullptr) {
            typeError(ctxt, 3025, type, "No facets allowed");
            return false;
        }
        return true;
    }
    if (!(base->flags & XML_SCHEMAS_TYPE_VARIETY_UNION)) {
        typeError(ctxt, 3027, type, "The base type '%s' is not a union type", base);
        return false;
    }
    if (base->flags & XML_SCHEMAS_TYPE_FINAL_RESTRICTION) {
        typeError(ctxt, 3026, type,
                  "The 'final' of its base type '%s' must not contain 'restriction'", base);
        return false;
    }
    // Members are compared by position: the first with the first member of the base, the second
    // with the second. This works because flattening keeps the order of the members. A restriction
    // without members of its own skips the step.
    if (type->memberTypes != nullptr) {
        xmlSchemaTypeLinkPtr b = unionMemberTypes(base);
        for (xmlSchemaTypeLinkPtr l = type->memberTypes; l != nullptr; l = l->next) {
            if (b == nullptr) {
                internalError(ctxt, "xmlSchemaCheckCOSSTRestricts",
                              "different number of member types in base");
                continue;
            }
            if (l->type != b->type) {
                int r = simpleTypeDerivedOK(ctxt, l->type, b->type, 0);
                if (r == -1) {
                    *internal = true;
                    return false;
                }
                if (r != 0) {
                    typeError(ctxt, 3028, type,
                              "The member type %s is not validly derived from its corresponding "
                              "member type %s of the base type %s",
                              l->type, b->type, base);
                    return false;
                }
            }
            b = b->next;
        }
    }
    bool ok = true;
    for (xmlSchemaFacetPtr f = type->facets; f != nullptr; f = f->next) {
        if (f->kind != XML_SCHEMA_FACET_PATTERN && f->kind != XML_SCHEMA_FACET_ENUMERATION) {
            facetNotAllowed(ctxt, 3029, type, f);
            ok = false;
        }
    }
    return ok;
}

// ---- Facet derivation ---------------------------------------------------------------

enum Relation { kEqual, kGreater, kLess };

void deriveError(xmlSchemaParserCtxtPtr ctxt, xmlSchemaFacetPtr first, xmlSchemaFacetPtr other,
                 Relation rel, bool orEqual, bool ofBase) noexcept {
    // Builds the message from parts, as relation, equality and side vary. A length compared with
    // that of the base gives: 'length' has to be equal to 'length' of the base type. The report is
    // tied to first, the facet on the left of the comparison.
    xmlChar *msg = xmlStrdup(asXml("'"));
    msg = xmlStrcat(msg, asXml(facetKindName(first->kind)));
    msg = xmlStrcat(msg, asXml("' has to be"));
    msg = xmlStrcat(msg, asXml(rel == kEqual ? " equal to" : rel == kGreater ? " greater than"
                                                                               : " less than"));
    if (orEqual) msg = xmlStrcat(msg, asXml(" or equal to"));
    msg = xmlStrcat(msg, asXml(" '"));
    msg = xmlStrcat(msg, asXml(facetKindName(other->kind)));
    msg = xmlStrcat(msg, asXml(ofBase ? "' of the base type" : "'"));
    parserCustomError(ctxt, XML_SCHEMAP_INVALID_FACET_VALUE, first, first->node, asChars(msg),
                      nullptr, nullptr, nullptr);
    if (msg != nullptr) xmlFree(msg);
}

void fixedError(xmlSchemaParserCtxtPtr ctxt, xmlSchemaFacetPtr facet) noexcept {
    parserCustomError(ctxt, XML_SCHEMAP_INVALID_FACET_VALUE, facet, facet->node,
                      "The base type's facet is 'fixed', thus the value must not differ", nullptr,
                      nullptr, nullptr);
}

// Error conditions on the comparison of own against other.
enum Cond { kIsMinus1, kNot0, kIs1, kNotMinus1, kNot1 };

// The conditions describe the failing result, not the wanted one. The three negated ones also fail
// on a result outside -1, 0 and 1, while kIsMinus1 and kIs1 match just the one value. The result
// -2 does not get here; the caller handles it first.
bool failing(Cond c, int cmp) noexcept {
    switch (c) {
    case kIsMinus1: return cmp == -1;
    case kNot0: return cmp != 0;
    case kIs1: return cmp == 1;
    case kNotMinus1: return cmp != -1;
    case kNot1: return cmp != 1;
    }
    return false;
}

// The facet kinds run from 1000 to 1011, and kind minus 1000 is the index into the own and bas
// tables.
constexpr int kFacetKinds = 12;

// Works in two phases: it checks the facets of the type against each other and against the base,
// then adds what it inherits. The base has to be finished, so that its effectiveFacets also holds
// what came from further up and one level is enough here. Broken rules are reported and the work
// goes on; -1 is kept for internal failures.
int deriveAndValidateFacets(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    xmlSchemaTypePtr base = type->baseType;
    xmlSchemaFacetPtr own[kFacetKinds] = {};
    xmlSchemaFacetPtr bas[kFacetKinds] = {};
    // Has to be read before the inheritance phase, which appends to this same list. Where a kind
    // occurs more than once the last one stays in the table; the kinds that are looked up here do
    // not include pattern and enumeration, the ones that are commonly repeated.
    for (xmlSchemaFacetLinkPtr l = type->effectiveFacets; l != nullptr; l = l->next)
        if (l->facet->kind >= 1000 && l->facet->kind <= 1011) own[l->facet->kind - 1000] = l->facet;
    for (xmlSchemaFacetLinkPtr l = base != nullptr ? base->effectiveFacets : nullptr; l != nullptr;
         l = l->next)
        if (l->facet->kind >= 1000 && l->facet->kind <= 1011) bas[l->facet->kind - 1000] = l->facet;
    auto O = [&](int kind) { return own[kind - 1000]; };
    auto B = [&](int kind) { return bas[kind - 1000]; };
    constexpr int LEN = XML_SCHEMA_FACET_LENGTH, MINL = XML_SCHEMA_FACET_MINLENGTH,
                  MAXL = XML_SCHEMA_FACET_MAXLENGTH, MAXI = XML_SCHEMA_FACET_MAXINCLUSIVE,
                  MAXE = XML_SCHEMA_FACET_MAXEXCLUSIVE, MINI = XML_SCHEMA_FACET_MININCLUSIVE,
                  MINE = XML_SCHEMA_FACET_MINEXCLUSIVE, TOT = XML_SCHEMA_FACET_TOTALDIGITS,
                  FRAC = XML_SCHEMA_FACET_FRACTIONDIGITS;
    if (O(LEN) != nullptr && (O(MINL) != nullptr || O(MAXL) != nullptr))
        parserCustomError(ctxt, XML_SCHEMAP_INVALID_FACET_VALUE, O(LEN), O(LEN)->node,
                          "It is an error for both 'length' and either of 'minLength' or "
                          "'maxLength' to be specified on the same type definition",
                          nullptr, nullptr, nullptr);
    auto both = [&](int a, int b) {
        if (O(a) != nullptr && O(b) != nullptr)
            parserCustomError(ctxt, XML_SCHEMAP_INVALID_FACET_VALUE, O(a), O(a)->node,
                              "It is an error for both '%s' and '%s' to be specified on the same "
                              "type definition",
                              asXml(facetKindName(a)), asXml(facetKindName(b)), nullptr);
    };
    both(MAXI, MAXE);
    both(MINI, MINE);
    // One comparison of facet a, of ownKind, with facet b, of otherKind. cond names the comparison
    // results that are errors, rel and orEqual only word the message and have to agree with cond.
    // fixedCheck stands on the rows that compare a kind with the same kind of the base.
    struct Row {
        int ownKind;
        int otherKind;
        int otherFrom;  // 0 own, 1 base, 2 both sides own else base
        Cond cond;
        Relation rel;
        bool orEqual;
        bool fixedCheck;
    };
    // Example for the maxLength row: own 20 against 10 in the base compares as 1, which kIs1
    // reports as having to be less than or equal. Own 5 compares as -1 and passes, unless the base
    // facet is fixed, when any difference is an error. Length against length fails on any
    // difference, so a derived type can only repeat it.
    static const Row rows[] = {
        {LEN, LEN, 1, kNot0, kEqual, false, true},
        {MINL, MINL, 1, kIsMinus1, kGreater, true, true},
        {MAXL, MAXL, 1, kIs1, kLess, true, true},
        {LEN, MINL, 2, kIsMinus1, kGreater, true, false},
        {LEN, MAXL, 2, kIs1, kLess, true, false},
        {MAXI, MINI, 0, kIsMinus1, kGreater, true, false},
        {MAXI, MAXI, 1, kIs1, kLess, true, true},
        {MAXI, MAXE, 1, kNotMinus1, kLess, false, false},
        {MAXI, MINI, 1, kIsMinus1, kGreater, true, false},
        {MAXI, MINE, 1, kNot1, kGreater, false, false},
        {MAXE, MINE, 0, kIsMinus1, kGreater, true, false},
        {MAXE, MAXE, 1, kIs1, kLess, true, true},
        {MAXE, MAXI, 1, kIs1, kLess, true, false},
        {MAXE, MINI, 1, kNot1, kGreater, false, false},
        {MAXE, MINE, 1, kNot1, kGreater, false, false},
        {MINE, MAXI, 0, kNotMinus1, kLess, false, false},
        {MINE, MINE, 1, kIsMinus1, kGreater, true, true},
        {MINE, MAXI, 1, kIs1, kLess, true, false},
        {MINE, MINI, 1, kIsMinus1, kGreater, true, false},
        {MINE, MAXE, 1, kNotMinus1, kLess, false, false},
        {MINI, MAXE, 0, kNotMinus1, kLess, false, false},
        {MINI, MINI, 1, kIsMinus1, kGreater, true, true},
        {MINI, MAXI, 1, kIs1, kLess, true, false},
        {MINI, MINE, 1, kNot1, kGreater, false, false},
        {MINI, MAXE, 1, kNotMinus1, kLess, false, false},
        {TOT, TOT, 1, kIs1, kLess, true, true},
        {FRAC, FRAC, 1, kIs1, kLess, true, true},
        {FRAC, TOT, 2, kIs1, kLess, true, false},
    };
    for (const Row &row : rows) {
        xmlSchemaFacetPtr a;
        xmlSchemaFacetPtr b;
        bool ofBase = row.otherFrom == 1;
        if (row.otherFrom == 2) {
            // Each side falls back to the base on its own, so a new facet is also checked against
            // an inherited one of another kind. Example: the base has length 3 and the type adds
            // minLength 5; a is the inherited length, b the own minLength, and comparing 3 with 5
            // gives -1, an error.
            a = O(row.ownKind) != nullptr ? O(row.ownKind) : B(row.ownKind);
            b = O(row.otherKind) != nullptr ? O(row.otherKind) : B(row.otherKind);
            // Two facets of the base were checked with the base.
            if (O(row.ownKind) == nullptr && O(row.otherKind) == nullptr) continue;
        } else {
            a = O(row.ownKind);
            b = row.otherFrom == 0 ? O(row.otherKind) : B(row.otherKind);
        }
        // A row is skipped when a side is missing or has no computed value to compare.
        if (a == nullptr || b == nullptr || a->computedValue == nullptr ||
            b->computedValue == nullptr)
            continue;
        int cmp = xmlSchemaCompareValues(a->computedValue, b->computedValue);
        if (cmp == -2) {
            internalError(ctxt, "xmlSchemaDeriveAndValidateFacets", "an error occurred");
            return -1;
        }
        if (failing(row.cond, cmp)) deriveError(ctxt, a, b, row.rel, row.orEqual, ofBase);
        // Independent of the condition above: a value that breaks the order and also differs from
        // a fixed base facet is reported twice, once for each rule.
        if (row.fixedCheck && cmp != 0 && b->fixed) fixedError(ctxt, a);
    }
    // Inheritance: what the type does not restrict comes from the base.
    xmlSchemaFacetLinkPtr *tail = &type->effectiveFacets;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (xmlSchemaFacetLinkPtr l = base != nullptr ? base->effectiveFacets : nullptr; l != nullptr;
         l = l->next) {
        // The link made for an inherited facet is new, but the facet behind it is the one of the
        // base. Whoever frees the links of the derived type must leave those facets alone.
        // Patterns and enumerations are not handed down, so the list holds only the type's own
        // ones.
        xmlSchemaFacetPtr bf = l->facet;
        if (bf->kind == XML_SCHEMA_FACET_PATTERN || bf->kind == XML_SCHEMA_FACET_ENUMERATION)
            continue;
        xmlSchemaFacetPtr mine = nullptr;
        for (xmlSchemaFacetLinkPtr m = type->effectiveFacets; m != nullptr && mine == nullptr;
             m = m->next)
            if (m->facet->kind == bf->kind) mine = m->facet;
        if (mine != nullptr) {
            // Whitespace has no row in the table because it is kept as an enum value and not as a
            // computed value. The comparison relies on the order preserve, replace, collapse: a
            // base with collapse and a derived type with replace is an error, the reverse is
            // allowed.
            if (bf->kind == XML_SCHEMA_FACET_WHITESPACE) {
                if (mine->whitespace < bf->whitespace)
                    parserCustomError(ctxt, XML_SCHEMAP_INVALID_FACET_VALUE, mine, mine->node,
                                      "The 'whitespace' value has to be equal to or stronger "
                                      "than the 'whitespace' value of the base type",
                                      nullptr, nullptr, nullptr);
                if (bf->fixed && mine->whitespace != bf->whitespace) fixedError(ctxt, mine);
            }
            continue;
        }
        // The zeroed link has a null next, so the list stays properly ended after each append,
        // even if a later allocation fails.
        auto *link = newZeroed<xmlSchemaFacetLink>();
        if (link == nullptr) {
            parserErrMemory(ctxt, "deriving facets, creating a facet link");
            return -1;
        }
        link->facet = bf;
        *tail = link;
        tail = &link->next;
    }
    return 0;
}

int createValidationCtxt(xmlSchemaParserCtxtPtr ctxt) noexcept {
    // Made on first use and kept on the parser context, so later types with facets share it.
    if (ctxt->validationCtxt != nullptr) return 0;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(nullptr);
    if (v == nullptr) {
        parserError(ctxt, nullptr, XML_SCHEMAP_INTERNAL,
                    "Internal error: xmlSchemaCreateVCtxtOnPCtxt, failed to create a temp. "
                    "validation context.\n",
                    nullptr, nullptr);
        return -1;
    }
    // The handlers of the parser context are copied, so that errors met while facet values are
    // checked reach the same receiver as the other schema errors. This happens only when the
    // context is made.
    v->error = ctxt->errorFunc;
    v->warning = ctxt->warningFunc;
    v->serror = ctxt->structuredErrorFunc;
    v->errCtxt = ctxt->errorData;
    ctxt->validationCtxt = v;
    return 0;
}

// Only adds a bit and clears none, so it may run once per type. The resolved flag makes sure of
// that, as stage two does not pass it twice.
void setWhitespaceFlag(xmlSchemaTypePtr type, int ws) noexcept {
    if (ws == XML_SCHEMA_WHITESPACE_PRESERVE)
        type->flags |= XML_SCHEMAS_TYPE_WHITESPACE_PRESERVE;
    else if (ws == XML_SCHEMA_WHITESPACE_REPLACE)
        type->flags |= XML_SCHEMAS_TYPE_WHITESPACE_REPLACE;
    else
        type->flags |= XML_SCHEMAS_TYPE_WHITESPACE_COLLAPSE;
}

}  // namespace

int typeFixup(xmlSchemaTypePtr type, void *ctxt) noexcept {
    if (type == nullptr) return 0;
    // The pointer comes untyped; its first int tells which kind of context it is and has to be
    // checked before the cast below.
    if (ctxt == nullptr || *static_cast<int *>(ctxt) != kParserContext) {
        internalError(ctxt, "xmlSchemaTypeFixup", "this function needs a parser context");
        return -1;
    }
    auto *pctxt = static_cast<xmlSchemaParserCtxtPtr>(ctxt);
    if (type->kind == XML_SCHEMA_TYPE_BASIC || (type->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED))
        return 0;
    // Complex types come with the complex type fixup.
    if (type->kind != XML_SCHEMA_TYPE_SIMPLE) return 0;
    // The error count before and after tells whether this fixup, with its dependencies, reported
    // anything; lastError alone could be left from an earlier type.
    int before = pctxt->errorCount;
    if (fixupWithDependencies(pctxt, type) == -1) return -1;
    return pctxt->errorCount != before ? pctxt->lastError : 0;
}

int fixupSimpleTypeStageOne(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    if (type == nullptr || type->kind != XML_SCHEMA_TYPE_SIMPLE) return 0;
    // The flag marks a type whose variety is settled or being settled, so a repeated call returns
    // at once.
    if (type->flags & XML_SCHEMAS_TYPE_FIXUP_1) return 0;
    // The bases waiting for stage one, nearest first; done from the far end.
    xmlSchemaItemListPtr chain = itemListCreate();
    if (chain == nullptr) {
        parserErrMemory(ctxt, "fixing up simple types");
        return -1;
    }
    int ret = 0;
    // The walk stops at a built-in type, at a missing base or at a type with the flag, whose
    // variety is known. Setting the flag while walking also ends a base chain that runs in a
    // circle.
    for (xmlSchemaTypePtr t = type; t != nullptr && t->kind == XML_SCHEMA_TYPE_SIMPLE &&
                                    !(t->flags & XML_SCHEMAS_TYPE_FIXUP_1);
         t = t->baseType) {
        t->flags |= XML_SCHEMAS_TYPE_FIXUP_1;
        if (itemListAdd(chain, t) != 0) {
            ret = -1;
            break;
        }
        // A type defined as a list or union knows its variety without its base, so nothing beyond
        // it is needed.
        if (t->flags & (XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_VARIETY_UNION)) break;
    }
    // The farthest base goes first, as each type copies from the one behind it. Example: C
    // restricts B, B restricts the list A. The chain is C, B, A; A is checked, B takes the list
    // flag and item type from A, and C takes them from B.
    for (int i = chain->nbItems - 1; ret == 0 && i >= 0; i--) {
        auto *t = static_cast<xmlSchemaTypePtr>(chain->items[i]);
        const char *fault = nullptr;
        if (t->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) {
            if (t->content == nullptr) fault = "list type has no item-type assigned";
        } else if (t->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) {
            if (t->memberTypes == nullptr) fault = "union type has no member-types assigned";
        } else if (t->baseType == nullptr) {
            fault = "type has no base-type assigned";
        } else {
            // A base without a variety flag leaves the type without one, which stage two reports
            // as an absent variety. For a list the item type is copied as a shared pointer; for a
            // union only the flag is set, and readers find the members through unionMemberTypes.
            xmlSchemaTypePtr base = t->baseType;
            if (base->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC) {
                t->flags |= XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
            } else if (base->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) {
                t->flags |= XML_SCHEMAS_TYPE_VARIETY_LIST;
                t->content = base->content;
            } else if (base->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) {
                t->flags |= XML_SCHEMAS_TYPE_VARIETY_UNION;
            }
        }
        // A fault here is an internal error, and the nonzero result ends the loop: types nearer to
        // the start would copy from an unsettled base.
        if (fault != nullptr) {
            if (ctxt != nullptr) internalError(ctxt, "xmlSchemaFixupSimpleTypeStageOne", fault);
            ret = -1;
        }
    }
    itemListFree(chain);
    return ret;
}

int fixupSimpleTypeStageTwo(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    if (type == nullptr || type->kind != XML_SCHEMA_TYPE_SIMPLE) return -1;
    if (type->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED) return 0;
    // Set before any work, not at the end. Nested fixups that come back to this type then see it
    // as handled, which ends circles, and a type that fails a rule is not checked and reported a
    // second time.
    type->flags |= XML_SCHEMAS_TYPE_INTERNAL_RESOLVED;
    type->contentType = XML_SCHEMA_CONTENT_SIMPLE;
    int before = ctxt->errorCount;
    // Gives the code of the last error if anything was reported since the start of this call,
    // errors of types fixed up within it included, and 0 otherwise. Internal failures return -1
    // directly.
    auto result = [&]() { return ctxt->errorCount != before ? ctxt->lastError : 0; };
    xmlSchemaTypePtr base = type->baseType;
    if (base == nullptr) {
        internalError(ctxt, "xmlSchemaFixupSimpleTypeStageTwo", "missing baseType");
        return -1;
    }
    // A no-op when the call comes from fixupWithDependencies, which has done the base already;
    // needed for a direct call.
    if (needsFixup(base) && fixupWithDependencies(ctxt, base) == -1) return -1;

    // Members that are unions give way to their own members, in order.
    for (xmlSchemaTypeLinkPtr link = type->memberTypes; link != nullptr;) {
        xmlSchemaTypePtr member = link->type;
        if (needsFixup(member) && fixupWithDependencies(ctxt, member) == -1) return -1;
        if (!(member->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) ||
            member->kind != XML_SCHEMA_TYPE_SIMPLE) {
            link = link->next;
            continue;
        }
        xmlSchemaTypeLinkPtr sub = unionMemberTypes(member);
        // A union without members to offer keeps its place here and is turned down later by
        // checkRestricts.
        if (sub == nullptr) {
            link = link->next;
            continue;
        }
        xmlSchemaTypeLinkPtr after = link->next;
        link->type = sub->type;
        xmlSchemaTypeLinkPtr last = link;
        for (xmlSchemaTypeLinkPtr s = sub->next; s != nullptr; s = s->next) {
            // Nested unions can grow very fast: when each union names the one before it twice, the
            // number of members doubles per level and passes a million at the twentieth, 2^20 =
            // 1048576. The counter belongs to the whole construction, not to one type, and counts
            // new links only, not the reused one.
            if (ctxt->construction != nullptr &&
                ++ctxt->construction->flattenedMembers > kMaxFlattenedMembers) {
                internalError(ctxt, "xmlSchemaFixupSimpleTypeStageTwo",
                              "the member types of flattened unions exceed the limit of "
                              "1000000 links");
                return -1;
            }
            auto *cell = newZeroed<xmlSchemaTypeLink>();
            if (cell == nullptr) {
                parserErrMemory(ctxt, "allocating a type link");
                return -1;
            }
            // The new link gets its next pointer before it is hooked in, so the list is whole
            // after each step and can be freed normally if a later allocation fails.
            cell->type = s->type;
            cell->next = after;
            last->next = cell;
            last = cell;
        }
        // Continues behind the inserted links. They need no second look, because the member was
        // fixed up above and its own list holds no further unions to unfold.
        link = after;
    }

    // Properties.
    if (!isSimpleType(base)) {
        // From here on a broken rule ends the fixup with the reported code. The later steps, such
        // as inherited facets, whitespace and facet flags, are then not done for this type, though
        // it still counts as resolved.
        typeError(ctxt, kErrStProps1, type, "The base type '%s' is not a simple type", base);
        return result();
    }
    // Applies to types built by list or union; a restriction of a built-in list type has the
    // restriction flag and is left to checkRestricts.
    if ((type->flags & (XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_VARIETY_UNION)) &&
        !(type->flags & XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION) && isBuiltIn(base) &&
        !isBuiltInNumber(base, XML_SCHEMAS_ANYSIMPLETYPE)) {
        typeError(ctxt, kErrStProps1, type,
                  "A type, derived by list or union, must have the simple ur-type definition as "
                  "base type, not '%s'",
                  base);
        return result();
    }
    if (!(type->flags & kVarieties)) {
        typeError(ctxt, kErrStProps1, type, "The variety is absent");
        return result();
    }
    if (base->flags & XML_SCHEMAS_TYPE_FINAL_RESTRICTION) {
        typeError(ctxt, kErrStProps3, type,
                  "The 'final' of its base type '%s' must not contain 'restriction'", base);
        return result();
    }
    bool internal = false;
    if (!checkRestricts(ctxt, type, &internal)) return internal ? -1 : result();

    // Facet values, checked against the base.
    if (type->facets != nullptr) {
        if (createValidationCtxt(ctxt) != 0) return -1;
        // The schema is lent to the shared validation context only while facet values are checked,
        // and taken back on both ways out of the loop.
        ctxt->validationCtxt->schema = ctxt->schema;
        int facetsBefore = ctxt->errorCount;
        for (xmlSchemaFacetPtr f = type->facets; f != nullptr; f = f->next) {
            if (xmlSchemaCheckFacet(f, type, ctxt, type->name) == -1) {
                ctxt->validationCtxt->schema = nullptr;
                return -1;
            }
        }
        ctxt->validationCtxt->schema = nullptr;
        // Stops before the derivation step, which compares computed values that a facet in error
        // may not have. Errors from before the facet loop do not count here.
        if (ctxt->errorCount != facetsBefore && ctxt->lastError != 0) return ctxt->lastError;
    }
    if (type->effectiveFacets != nullptr || base->effectiveFacets != nullptr)
        if (deriveAndValidateFacets(ctxt, type) == -1) return -1;

    // Whitespace.
    if (type->flags & XML_SCHEMAS_TYPE_VARIETY_LIST) {
        // A list collapses whitespace whatever its facets say. A union gets no whitespace flag at
        // all, and the remaining atomic types are settled below from a facet or from their
        // built-in ancestor.
        type->flags |= XML_SCHEMAS_TYPE_WHITESPACE_COLLAPSE;
    } else if (!(type->flags & XML_SCHEMAS_TYPE_VARIETY_UNION)) {
        // Looks in effectiveFacets, not facets, so a whitespace facet inherited from a user type
        // further up is found too. This depends on the derivation step having run before.
        xmlSchemaFacetPtr ws = nullptr;
        for (xmlSchemaFacetLinkPtr l = type->effectiveFacets; l != nullptr && ws == nullptr;
             l = l->next)
            if (l->facet->kind == XML_SCHEMA_FACET_WHITESPACE) ws = l->facet;
        // A facet whose value was never read (its type's checks ended at a
        // reported error) leaves the built-in rule in charge: that is a
        // schema error already counted, not an internal one.
        if (ws != nullptr && ws->whitespace == XML_SCHEMA_WHITESPACE_UNKNOWN) ws = nullptr;
        if (ws != nullptr) {
            if (ws->whitespace < XML_SCHEMA_WHITESPACE_PRESERVE ||
                ws->whitespace > XML_SCHEMA_WHITESPACE_COLLAPSE)
                return -1;
            setWhitespaceFlag(type, ws->whitespace);
        } else {
            // Without a facet the built-in type the derivation starts from decides:
            // normalizedString gives replace, string and anySimpleType give preserve, others give
            // collapse. A restriction of token therefore collapses, one of string keeps its
            // whitespace.
            xmlSchemaTypePtr t = firstBuiltInType(ctxt, base);
            if (t != nullptr && !isAnyType(t)) {
                if (t->builtInNumber == XML_SCHEMAS_NORMSTRING)
                    setWhitespaceFlag(type, XML_SCHEMA_WHITESPACE_REPLACE);
                else if (t->builtInNumber == XML_SCHEMAS_STRING ||
                         t->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE)
                    setWhitespaceFlag(type, XML_SCHEMA_WHITESPACE_PRESERVE);
                else
                    setWhitespaceFlag(type, XML_SCHEMA_WHITESPACE_COLLAPSE);
            }
        }
    }

    // Facet flags.
    int bits = 0;
    if (base->flags & XML_SCHEMAS_TYPE_HAS_FACETS) {
        bits |= XML_SCHEMAS_TYPE_HAS_FACETS;
        bits |= base->flags & (XML_SCHEMAS_TYPE_FACETSNEEDVALUE | XML_SCHEMAS_TYPE_NORMVALUENEEDED);
    }
    for (xmlSchemaFacetPtr f = type->facets; f != nullptr; f = f->next) {
        switch (f->kind) {
        // Whitespace is covered by its own flags and does not make a type one with facets to
        // check.
        case XML_SCHEMA_FACET_WHITESPACE:
            break;
        case XML_SCHEMA_FACET_PATTERN:
            bits |= XML_SCHEMAS_TYPE_NORMVALUENEEDED | XML_SCHEMAS_TYPE_HAS_FACETS;
            break;
        case XML_SCHEMA_FACET_ENUMERATION:
            bits |= XML_SCHEMAS_TYPE_FACETSNEEDVALUE | XML_SCHEMAS_TYPE_NORMVALUENEEDED |
                    XML_SCHEMAS_TYPE_HAS_FACETS;
            break;
        default:
            bits |= XML_SCHEMAS_TYPE_HAS_FACETS;
            break;
        }
    }
    type->flags |= bits;
    // Facets on an atomic type outside the string family are checked on the computed value, as
    // with a maxInclusive on a decimal, while a maxLength on a string can do without one. The test
    // goes by the primitive type, so even a decimal with nothing but a pattern gets the flag.
    if ((type->flags & XML_SCHEMAS_TYPE_HAS_FACETS) &&
        !(type->flags & XML_SCHEMAS_TYPE_FACETSNEEDVALUE) &&
        (type->flags & XML_SCHEMAS_TYPE_VARIETY_ATOMIC)) {
        xmlSchemaTypePtr primitive = primitiveTypeOf(ctxt, type);
        if (primitive != nullptr && !isBuiltInNumber(primitive, XML_SCHEMAS_ANYSIMPLETYPE) &&
            !isBuiltInNumber(primitive, XML_SCHEMAS_STRING))
            type->flags |= XML_SCHEMAS_TYPE_FACETSNEEDVALUE;
    }
    return result();
}

int simpleTypeDerivedOK(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                        xmlSchemaTypePtr base, int subset) noexcept {
    // A missing type counts as not derived, with the positive code, and not as an internal
    // failure.
    if (type == nullptr || base == nullptr) return kErrDerivedOK22;
    // The steps after the base chain's answer, for one type of the chain.
    auto tail = [&](xmlSchemaTypePtr d) -> int {
        if (isBuiltInNumber(base, XML_SCHEMAS_ANYSIMPLETYPE) &&
            (d->flags & (XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_VARIETY_UNION)))
            return 0;
        if (base->flags & XML_SCHEMAS_TYPE_VARIETY_UNION) {
            for (xmlSchemaTypeLinkPtr l = unionMemberTypes(base); l != nullptr; l = l->next) {
                if (needsFixup(l->type) && fixupWithDependencies(ctxt, l->type) == -1) return -1;
                // Recursion happens only here, for a member of a union base; the base chain itself
                // is walked in a loop. A positive result just moves on to the next member, and -1
                // ends the search.
                int r = simpleTypeDerivedOK(ctxt, d, l->type, subset);
                if (r == -1) return -1;
                if (r == 0) return 0;
            }
        }
        return kErrDerivedOK22;
    };
    xmlSchemaItemListPtr chain = itemListCreate();
    if (chain == nullptr) {
        parserErrMemory(ctxt, "checking a derivation");
        return -1;
    }
    int r;
    xmlSchemaTypePtr d = type;
    for (;;) {
        // Identity is tested before the restriction rules, so a type counts as derived from itself
        // even when subset or a final would forbid a step.
        if (d == base) {
            r = 0;
            break;
        }
        if ((needsFixup(d) && fixupWithDependencies(ctxt, d) == -1) ||
            (needsFixup(base) && fixupWithDependencies(ctxt, base) == -1)) {
            r = -1;
            break;
        }
        // Bit 0x1 of subset forbids restriction for the whole walk, the final of the direct base
        // only for this step. The code is not yet the last word: the types passed on the way are
        // still given their chance below.
        if ((subset & 0x1) ||
            (d->baseType != nullptr && (d->baseType->flags & XML_SCHEMAS_TYPE_FINAL_RESTRICTION))) {
            r = kErrDerivedOK21;
            break;
        }
        if (d->baseType == base) {
            r = 0;
            break;
        }
        if (d->baseType != nullptr && !isAnyType(d->baseType)) {
            // Remembered because a failure further up does not settle the question for this type:
            // it may still match through a union.
            if (itemListAdd(chain, d) != 0) {
                r = -1;
                break;
            }
            d = d->baseType;
            continue;
        }
        r = tail(d);
        break;
    }
    // Goes back from the farthest type to the first, as a recursive walk would while returning,
    // and stops at the first 0 or -1. Example: C restricts B and base is a union with B as a
    // member. No type on the base chain equals the union, so the climb fails; on the way back the
    // tail for B compares B with that member, finds them the same and gives 0.
    for (int i = chain->nbItems - 1; r > 0 && i >= 0; i--)
        r = tail(static_cast<xmlSchemaTypePtr>(chain->items[i]));
    itemListFree(chain);
    return r;
}

}  // namespace ostrel2::schemas
