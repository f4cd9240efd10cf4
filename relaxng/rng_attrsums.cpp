// Summaries of attribute patterns. Large schemas give every element a
// long list of optional attributes (interleaves of optionals, choices of
// attribute groups, nested through references), and most elements carry
// few or none of them. Walking such a pattern where none of its attributes
// is left does the same thing every time: the same interpreter calls, the
// same errors pushed and popped again, the same single state left behind
// (its sequence moved past ignorable nodes or not). The walk depends on
// nothing but the pattern, the context's flags and whether ignorable nodes
// lie first in the sequence; so the first such walk is summarised in the
// validation context and later ones only count its calls.
//
// A pattern qualifies when it consists of attribute patterns with a plain
// name (their values are not looked at when the attribute is missing),
// empty and notAllowed, joined by optional, repetitions, choices without
// a triage hash, groups, interleaves whose members take no nodes, defines
// and references. Only walks that succeed, leave one state, show nothing,
// leave the error stack as it was (and popped nothing below it), move no
// bound and stay clear of the memo of shared defines are summarised; the
// others are walked each time.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Past these a pattern does not qualify.
constexpr int kMaxNames = 256;
constexpr int kMaxGathered = 4 * kMaxNames;
constexpr int kMaxHeight = 400;
constexpr int kMaxNesting = 200;

struct Names {
    const xmlChar **tab;
    int nr;
    int max;
    bool ok;
    // The members taken and the last one: a pattern of one member shares
    // its names.
    int takes;
    const Define *last;
};

// Names gather with repeats (members share attributes), thinned once
// sorted.
void addName(Names *n, const xmlChar *name) noexcept {
    if (n->ok && !gatherName(&n->tab, &n->nr, &n->max, kMaxGathered, name)) n->ok = false;
}

bool settle(Define *def, int depth) noexcept;

// Takes a member's answer into its owner's: names and height.
bool take(Define *member, int depth, Names *names, int *height) noexcept {
    if (member == nullptr || !settle(member, depth + 1)) return false;
    names->takes++;
    names->last = member;
    for (int i = 0; i < member->attrNamesNr; i++) addName(names, member->attrNames[i]);
    if (member->attrHeight > *height) *height = member->attrHeight;
    return names->ok;
}

bool build(Define *def, int depth, Names *names, int *height) noexcept {
    switch (def->type) {
    case kAttribute:
        if (def->name == nullptr || def->nameClass != nullptr) return false;
        addName(names, def->name);
        return names->ok;
    case kEmpty:
    case kNotAllowed:
        return true;
    case kRef:
    case kParentRef:
    case kExternalRef:
    case kNoop:
        return def->content != nullptr && take(def->content, depth, names, height);
    case kChoice:
        // A triage hash would look at the first node.
        if (def->dflags & kFlagTriable) return false;
        [[fallthrough]];
    case kDef:
    case kOptional:
    case kZeroOrMore:
    case kOneOrMore:
    case kGroup:
        if (def->content == nullptr) return false;
        for (Define *cur = def->content; cur != nullptr; cur = cur->next)
            if (!take(cur, depth, names, height)) return false;
        return true;
    case kInterleave: {
        auto *part = static_cast<Partition *>(def->data);
        if (part == nullptr || (def->dflags & kFlagMixed) || def->content == nullptr) return false;
        for (int i = 0; i < part->nbgroups; i++) {
            InterleaveGroup *g = part->groups[i];
            if (g->defs != nullptr && g->defs[0] != nullptr) return false;
            if (!take(g->rule, depth, names, height)) return false;
        }
        for (Define *cur = def->content; cur != nullptr; cur = cur->next)
            if (!take(cur, depth, names, height)) return false;
        return true;
    }
    default:
        return false;
    }
}

bool settle(Define *def, int depth) noexcept {
    if (def->dflags & kFlagAttrDone) return (def->dflags & kFlagAttrOnly) != 0;
    // References loop only through elements, which never qualify; a loop
    // met anyway, or a deep chain, is left to the walk.
    if ((def->dflags & kFlagAttrSeen) || depth > kMaxNesting) return false;
    def->dflags |= kFlagAttrSeen;
    Names names{nullptr, 0, 0, true, 0, nullptr};
    int height = 0;
    bool ok = build(def, depth, &names, &height) && names.ok;
    height++;
    if (ok && height > kMaxHeight) ok = false;
    if (ok && def->type != kAttribute && names.takes == 1 && names.last != nullptr) {
        xmlFree(names.tab);
        def->attrNames = names.last->attrNames;
        def->attrNamesNr = names.last->attrNamesNr;
        def->attrBloom = names.last->attrBloom;
        def->attrHeight = height;
        def->dflags |= kFlagAttrDone | kFlagAttrOnly | kFlagAttrBorrowed;
        return true;
    }
    if (ok) {
        names.nr = sortUniqueNames(names.tab, names.nr);
        if (names.nr > kMaxNames) ok = false;
    }
    if (!ok) {
        xmlFree(names.tab);
        def->dflags |= kFlagAttrDone;
        return false;
    }
    def->attrNames = names.tab;
    def->attrNamesNr = names.nr;
    def->attrBloom = 0;
    for (int i = 0; i < names.nr; i++) def->attrBloom |= failBit(names.tab[i]);
    def->attrHeight = height;
    def->dflags |= kFlagAttrDone | kFlagAttrOnly;
    return true;
}

}  // namespace

void settleAttributePatterns(xmlRelaxNGParserCtxt *ctxt, Define **defs, int count) noexcept {
    int slots = 0;
    for (int i = 0; i < count; i++) {
        Define *def = defs[i];
        if (def == nullptr || !settle(def, 0)) continue;
        // Single attribute patterns and leaves cost no more than a lookup.
        if (def->type == kAttribute || def->type == kEmpty || def->type == kNotAllowed) continue;
        if (slots == INT_MAX / 2) break;
        def->attrSlot = ++slots;
    }
    ctxt->attrSlots = slots;
}

bool attributesAbsent(const ValidState *st, const Define *def) noexcept {
    if (st->nbAttrLeft <= 0 || (st->attrBloom & def->attrBloom) == 0) return true;
    for (int i = 0; i < st->nbAttrs; i++) {
        xmlAttrPtr a = st->attrs[i];
        if (a == nullptr) continue;
        unsigned long long bit = failBit(a->name);
        if ((def->attrBloom & bit) == 0) continue;
        if (sortedNamesHold(def->attrNames, def->attrNamesNr, a->name)) return false;
    }
    return true;
}

AttrSummary *attrSummary(ValidCtxt *ctxt, const Define *def, int way) noexcept {
    xmlRelaxNGPtr schema = ctxt->schema;
    if (schema == nullptr || def->attrSlot <= 0 || def->attrSlot > schema->attrSlots)
        return nullptr;
    if (ctxt->attrSums == nullptr || ctxt->attrSumsSchema != schema) {
        xmlFree(ctxt->attrSums);
        ctxt->attrSumsSchema = nullptr;
        size_t n = static_cast<size_t>(schema->attrSlots) * 2;
        ctxt->attrSums = static_cast<AttrSummary *>(xmlMalloc(n * sizeof(AttrSummary)));
        // Without room every walk is simply taken.
        if (ctxt->attrSums == nullptr) return nullptr;
        std::memset(ctxt->attrSums, 0, n * sizeof(AttrSummary));
        ctxt->attrSumsSchema = schema;
    }
    return &ctxt->attrSums[static_cast<size_t>(def->attrSlot - 1) * 2 + (way != 0 ? 1 : 0)];
}

}  // namespace ostrel2::relaxng
