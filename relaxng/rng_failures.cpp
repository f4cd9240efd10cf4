// How patterns fail at an element they cannot start with, where no node is
// left, or at a text node, worked out once per compiled schema: a choice then settles such
// alternatives without walking them (large schemas nest choices of
// references to choices, and at each child all but one branch fails on
// the child's name, at the end of each content all of them).
//
// A pattern qualifies when, validated at an element whose name none of
// its first elements has, it fails in a way that depends on nothing but
// the element's name: element patterns with a plain name (code 13),
// notAllowed (nothing), references and defines, groups and oneOrMore
// through their first member, choices whose alternatives all qualify
// (their errors in turn), and choices with a triage hash that has no
// entry for the name (code 38). Where no node is left, element patterns
// fail with code 22 whatever their name, and choices try every
// alternative. At a text node (content that is not mixed: mixed content
// passes text by) element patterns fail with code 23 whatever their name,
// choices with a triage hash without a text entry with code 38, other
// choices try every alternative. Optional, repeated, interleaved,
// attribute, text and data patterns may succeed without the element, so
// they do not qualify. The errors are kept as the run would stack them
// (all with the same state, so of consecutive errors with one code only
// the first stays), with the interpreter calls and nesting the run takes,
// so that settling an alternative counts what walking it would.
#include <cstdlib>
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Past these a pattern does not qualify (its walk is long anyway).
constexpr int kMaxEffects = 8;
constexpr int kMaxNames = 4096;
constexpr int kMaxSteps = 1 << 20;
constexpr int kMaxNesting = 200;
constexpr int kSettling = -2;

struct Collect {
    const xmlChar **names;
    int nbNames;
    int maxNames;
    FailEffect effects[kMaxEffects];
    int nbEffects;
    bool ok;
};

void addName(Collect *c, const xmlChar *name) noexcept {
    if (c->ok && !gatherName(&c->names, &c->nbNames, &c->maxNames, kMaxNames, name)) c->ok = false;
}

void addEffect(Collect *c, int code, const xmlChar *name) noexcept {
    if (!c->ok) return;
    if (c->nbEffects > 0 && c->effects[c->nbEffects - 1].code == code) return;
    if (c->nbEffects >= kMaxEffects) {
        c->ok = false;
        return;
    }
    c->effects[c->nbEffects++] = FailEffect{code, name};
}

void addSettled(Collect *c, const Define *d, int at) noexcept {
    if (at == 0)
        for (int i = 0; i < d->failNamesNr; i++) addName(c, d->failNames[i]);
    for (int i = 0; i < d->failEffectsNr[at]; i++)
        addEffect(c, d->failEffects[at][i].code, d->failEffects[at][i].name);
}

struct Keys {
    Collect *c;
    bool any;
};

void scanKey(void *, void *data, const xmlChar *name, const xmlChar *, const xmlChar *) {
    auto *k = static_cast<Keys *>(data);
    if (xmlStrEqual(name, asXml("#any")))
        k->any = true;
    else if (!xmlStrEqual(name, asXml("#text")))
        addName(k->c, name);
}

bool settle(Define *def, int depth, int at) noexcept;

// Settles def from what it consists of (at an element: at 0, at no node:
// at 1, at a text node: at 2); false when it does not qualify.
bool build(Define *def, int depth, int at, Collect *c, int *steps, int *nest) noexcept {
    switch (def->type) {
    case kElement:
        if (at == 1) {
            addEffect(c, XML_RELAXNG_ERR_NOELEM, def->name);
        } else if (at == 2) {
            addEffect(c, XML_RELAXNG_ERR_NOTELEM, nullptr);
        } else {
            if (def->name == nullptr || def->nameClass != nullptr) return false;
            addName(c, def->name);
            addEffect(c, XML_RELAXNG_ERR_ELEMNAME, def->name);
        }
        *steps = 1;
        *nest = 1;
        return true;
    case kNotAllowed:
        *steps = 1;
        *nest = 1;
        return true;
    case kRef:
    case kParentRef:
    case kExternalRef:
    case kNoop:
    case kStart:
    case kDef:
    case kGroup:
    case kOneOrMore:
        // The content (of a list, its first member) fails and ends it.
        if (def->content == nullptr || !settle(def->content, depth + 1, at)) return false;
        addSettled(c, def->content, at);
        *steps = 1 + def->content->failSteps[at];
        *nest = 1 + def->content->failDepth[at];
        return true;
    case kChoice: {
        // The triage hash serves only where there is a node.
        if (at == 0 && (def->dflags & kFlagTriable) && def->data != nullptr) {
            Keys keys{c, false};
            xmlHashScanFull(static_cast<xmlHashTablePtr>(def->data), scanKey, &keys);
            if (keys.any) return false;
            addEffect(c, XML_RELAXNG_ERR_ELEMWRONG, nullptr);
            *steps = 1;
            *nest = 1;
            return true;
        }
        if (at == 2 && (def->dflags & kFlagTriable) && def->data != nullptr) {
            if (xmlHashLookup2(static_cast<xmlHashTablePtr>(def->data), asXml("#text"), nullptr) !=
                nullptr)
                return false;
            addEffect(c, XML_RELAXNG_ERR_ELEMWRONG, nullptr);
            *steps = 1;
            *nest = 1;
            return true;
        }
        long total = 1;
        int deepest = 0;
        for (Define *alt = def->content; alt != nullptr; alt = alt->next) {
            if (!settle(alt, depth + 1, at)) return false;
            addSettled(c, alt, at);
            total += alt->failSteps[at];
            if (alt->failDepth[at] > deepest) deepest = alt->failDepth[at];
            if (total > kMaxSteps) return false;
        }
        *steps = static_cast<int>(total);
        *nest = 1 + deepest;
        return true;
    }
    default:
        return false;
    }
}

bool settle(Define *def, int depth, int at) noexcept {
    if (def->failKind[at] == 1) return true;
    if (def->failKind[at] != 0) return false;
    // Deep chains and cycles are left to the walk.
    if (depth > kMaxNesting) return false;
    def->failKind[at] = kSettling;
    Collect c{nullptr, 0, 0, {}, 0, true};
    int steps = 0;
    int nest = 0;
    bool ok = build(def, depth, at, &c, &steps, &nest) && c.ok && steps <= kMaxSteps;
    if (ok) c.nbNames = sortUniqueNames(c.names, c.nbNames);
    FailEffect *effects = nullptr;
    if (ok && c.nbEffects > 0) {
        effects = static_cast<FailEffect *>(
            xmlMalloc(static_cast<size_t>(c.nbEffects) * sizeof(FailEffect)));
        if (effects == nullptr)
            ok = false;
        else
            std::memcpy(effects, c.effects, static_cast<size_t>(c.nbEffects) * sizeof(FailEffect));
    }
    if (!ok) {
        xmlFree(c.names);
        def->failKind[at] = -1;
        return false;
    }
    if (at == 0) {
        def->failNames = c.names;
        def->failNamesNr = c.nbNames;
        def->failBloom = 0;
        for (int i = 0; i < c.nbNames; i++) def->failBloom |= failBit(c.names[i]);
    }
    def->failEffects[at] = effects;
    def->failEffectsNr[at] = c.nbEffects;
    def->failSteps[at] = steps;
    def->failDepth[at] = nest;
    def->failKind[at] = 1;
    return true;
}

}  // namespace

unsigned long long failBit(const xmlChar *name) noexcept {
    unsigned h = 2166136261u;
    for (const xmlChar *p = name; *p != 0; p++) h = (h ^ *p) * 16777619u;
    return 1ULL << ((h ^ (h >> 6)) & 63u);
}

bool failNamesHold(const Define *def, const xmlChar *name, unsigned long long bit) noexcept {
    if ((def->failBloom & bit) == 0) return false;
    return sortedNamesHold(def->failNames, def->failNamesNr, name);
}

void settleFailures(Define **defs, int count) noexcept {
    for (int at = 0; at < 3; at++)
        for (int i = 0; i < count; i++)
            if (defs[i] != nullptr) settle(defs[i], 0, at);
}

bool gatherName(const xmlChar ***tab, int *nr, int *max, int limit, const xmlChar *name) noexcept {
    if (*nr >= limit || !growArray(tab, max, *nr + 1, 16)) return false;
    (*tab)[(*nr)++] = name;
    return true;
}

int sortUniqueNames(const xmlChar **tab, int nr) noexcept {
    if (nr < 2) return nr;
    std::qsort(tab, static_cast<size_t>(nr), sizeof(const xmlChar *), [](const void *a, const void *b) {
        return std::strcmp(asChars(*static_cast<const xmlChar *const *>(a)),
                           asChars(*static_cast<const xmlChar *const *>(b)));
    });
    int kept = 0;
    for (int i = 0; i < nr; i++)
        if (kept == 0 || !xmlStrEqual(tab[kept - 1], tab[i])) tab[kept++] = tab[i];
    return kept;
}

bool sortedNamesHold(const xmlChar *const *tab, int nr, const xmlChar *name) noexcept {
    int lo = 0;
    int hi = nr - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int r = std::strcmp(asChars(tab[mid]), asChars(name));
        if (r == 0) return true;
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

}  // namespace ostrel2::relaxng
