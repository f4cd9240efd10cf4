// Records, tables, error reports and the per-character matching rules that
// the regular-expression parser, the builder and both executors share.
#include "regexp/regexp_internal.h"

#include "core/chars_internal.h"
#include "core/error_internal.h"

#include <cstdarg>
#include <cstring>

#include <ostrel2/chars.h>
#include <ostrel2/error.h>
#include <ostrel2/strings.h>
#include <ostrel2/unicode.h>

namespace ostrel2 {

// --- diagnostics -----------------------------------------------------------

void regPrintf(FILE *out, const char *fmt, ...) {
    // The null test comes before the argument list is opened, so a call without a stream prints
    // nothing and needs no cleanup.
    if (out == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(out, fmt, ap);
    va_end(ap);
    // Runtime notes go to the standard streams, which may be buffered while
    // the caller prints around them; keep the order visible.
    if (out == stdout || out == stderr) fflush(out);
}

// --- error reporting -------------------------------------------------------

// Fixed output: "Memory allocation failed : %s\n" with the detail text.
void regErrMemory(xmlAutomata *am, const char *extra) {
    // The automaton is optional, since a matching run reports here with null. When there is one,
    // its error field is set as well, and that is what silences regErrCompile for the rest of the
    // parse.
    const char *regexp = nullptr;
    if (am != nullptr) {
        regexp = reinterpret_cast<const char *>(am->string);
        am->error = XML_ERR_NO_MEMORY;
    }
    ostrel2::errMemory(XML_FROM_REGEXP, extra, nullptr, XML_ERR_FATAL, nullptr, regexp);
}

// Fixed output: "failed to compile: %s\n" and every detail text handed in
// (several name the internal step that failed, "add state: ...", "atom
// push: ...", "add range: ...") are part of the interface; keep them byte for
// byte.
void regErrCompile(xmlAutomata *am, const char *extra) {
    const char *regexp = nullptr;
    int idx = 0;
    // After an allocation failure (reported once, where it happened) the
    // parse only winds down: what then looks wrong is no fault of the text.
    if (am != nullptr && am->error == XML_ERR_NO_MEMORY) return;
    // The reported offset is the distance in bytes from the start of the pattern to the parse
    // cursor. Automata built without text have neither pointer, so they report offset 0 and a null
    // expression.
    if (am != nullptr) {
        regexp = reinterpret_cast<const char *>(am->string);
        if (am->string != nullptr && am->cur != nullptr)
            idx = static_cast<int>(am->cur - am->string);
        am->error = XML_REGEXP_COMPILE_ERROR;
    }
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_REGEXP,
                    XML_REGEXP_COMPILE_ERROR, XML_ERR_FATAL, nullptr, 0, extra,
                    regexp, nullptr, idx, 0, "failed to compile: %s\n", extra);
}

// --- allocation ------------------------------------------------------------

void *regCalloc(size_t n, size_t size) {
    // mulSize answers SIZE_MAX on overflow, which is refused here before it reaches the allocator.
    // A request of zero bytes is raised to one, so that a null result means failure and not an
    // empty table.
    size_t bytes = mulSize(n, size);
    if (bytes == SIZE_MAX) return nullptr;
    if (bytes == 0) bytes = 1;
    void *p = xmlMalloc(bytes);
    if (p != nullptr) memset(p, 0, bytes);
    return p;
}

// --- records ---------------------------------------------------------------

xmlAutomata *regNewAutomata(const xmlChar *text, bool withText) {
    // Returns null without any report when memory runs out, so the caller has to report it. The
    // text is duplicated and the copy belongs to the automaton. Without text, string and cur both
    // stay null.
    auto *am = static_cast<xmlAutomata *>(regCalloc(1, sizeof(xmlAutomata)));
    if (am == nullptr) return nullptr;
    if (withText) {
        am->string = xmlStrdup(text);
        if (am->string == nullptr) {
            xmlFree(am);
            return nullptr;
        }
    }
    am->cur = am->string;
    am->determinist = -1;
    return am;
}

// The atoms named by the transitions are not freed here: several transitions may share one, and
// regFreeAutomataContent releases them through the atom table.
void regFreeState(xmlAutomataState *state) {
    if (state == nullptr) return;
    xmlFree(state->trans);
    xmlFree(state->transTo);
    xmlFree(state->transIndex);
    xmlFree(state);
}

// An atom owns its ranges, the block name of each range and its two value strings. The start,
// start0 and stop states and the data pointer are only references and are left alone.
void regFreeAtom(xmlAutomataAtom *atom) {
    if (atom == nullptr) return;
    for (int i = 0; i < atom->nbRanges; i++) {
        if (atom->ranges[i] != nullptr) {
            xmlFree(atom->ranges[i]->blockName);
            xmlFree(atom->ranges[i]);
        }
    }
    xmlFree(atom->ranges);
    xmlFree(atom->valuep);
    xmlFree(atom->valuep2);
    xmlFree(atom);
}

// Releases what the automaton owns but not the record itself, which stays with the caller.
// Pointers and counts are cleared together, so a second call finds empty tables. The cursor is
// cleared because it pointed into the freed text, and start, end and state because they pointed at
// freed states.
void regFreeAutomataContent(xmlAutomata *am) {
    xmlFree(am->string);
    am->string = nullptr;
    am->cur = nullptr;
    for (int i = 0; i < am->nbStates; i++) regFreeState(am->states[i]);
    xmlFree(am->states);
    am->states = nullptr;
    am->nbStates = am->maxStates = 0;
    for (int i = 0; i < am->nbAtoms; i++) regFreeAtom(am->atoms[i]);
    xmlFree(am->atoms);
    am->atoms = nullptr;
    am->nbAtoms = am->maxAtoms = 0;
    xmlFree(am->counters);
    am->counters = nullptr;
    am->nbCounters = am->maxCounters = 0;
    am->start = am->end = am->state = nullptr;
    am->atom = nullptr;
}

// Creates a state and enters it in the automaton's table, which then owns it. Capacity goes 4, 8,
// 16 and so on. On either failure the error has been reported and the table is unchanged.
xmlAutomataState *regNewState(xmlAutomata *am) {
    auto *state =
        static_cast<xmlAutomataState *>(regCalloc(1, sizeof(xmlAutomataState)));
    if (state == nullptr) {
        regErrMemory(am, "allocating state");
        return nullptr;
    }
    state->type = StateKind::trans;
    if (am->nbStates >= am->maxStates &&
        !regGrow(am->states, am->maxStates, 4)) {
        regErrMemory(am, "adding state");
        // The state has not entered the table yet, so nothing else would free it.
        xmlFree(state);
        return nullptr;
    }
    // A state's number is its position in the table. Transitions store this number and not a
    // pointer, so the two have to stay in step.
    state->no = am->nbStates;
    am->states[am->nbStates++] = state;
    return state;
}

// The new atom belongs to the caller until regAtomPush succeeds. Unlike regNewState, this does not
// enter it in any table.
xmlAutomataAtom *regNewAtom(xmlAutomata *am, int type) {
    auto *atom =
        static_cast<xmlAutomataAtom *>(regCalloc(1, sizeof(xmlAutomataAtom)));
    if (atom == nullptr) {
        regErrMemory(am, "allocating atom");
        return nullptr;
    }
    atom->type = type;
    atom->quant = Quant::once;
    return atom;
}

// Hands the atom over to the automaton. On -1 the atom has not been freed and still belongs to the
// caller.
int regAtomPush(xmlAutomata *am, xmlAutomataAtom *atom) {
    if (atom == nullptr) {
        regErrCompile(am, "atom push: atom is NULL");
        return -1;
    }
    if (am->nbAtoms >= am->maxAtoms && !regGrow(am->atoms, am->maxAtoms, 4)) {
        regErrMemory(am, "pushing atom");
        return -1;
    }
    atom->no = am->nbAtoms;
    am->atoms[am->nbAtoms++] = atom;
    return 0;
}

// On success the range takes over blockName, and regFreeAtom frees it later. On null the caller
// still owns the string. The invert and level fields start at 0 from the zeroed allocation, so a
// caller needing other values sets them through the returned pointer.
xmlAutomataCharRange *regAtomAddRange(xmlAutomata *am, xmlAutomataAtom *atom,
                                      int neg, int type, int start, int end,
                                      xmlChar *blockName) {
    if (atom == nullptr) {
        regErrCompile(am, "add range: atom is NULL");
        return nullptr;
    }
    if (atom->type != rk::ranges) {
        regErrCompile(am, "add range: atom is not ranges");
        return nullptr;
    }
    // The table grows before the range is allocated. If that allocation then fails, only a spare
    // slot remains and there is no range to undo.
    if (atom->nbRanges >= atom->maxRanges &&
        !regGrow(atom->ranges, atom->maxRanges, 4)) {
        regErrMemory(am, "adding ranges");
        return nullptr;
    }
    auto *range = static_cast<xmlAutomataCharRange *>(
        regCalloc(1, sizeof(xmlAutomataCharRange)));
    if (range == nullptr) {
        regErrMemory(am, "allocating range");
        return nullptr;
    }
    range->neg = neg;
    range->type = type;
    range->start = start;
    range->end = end;
    range->blockName = blockName;
    // Looking up the category numbers or the block once here spares each character test a search
    // by name.
    regResolveKind(type, blockName, range->catMask, range->blockFn);
    atom->ranges[atom->nbRanges++] = range;
    return range;
}

// Returns an index and not a pointer, because a later regGrow may move the table. Both bounds are
// written as -1 here since the memory gained by growing is not zeroed.
int regGetCounter(xmlAutomata *am) {
    if (am->nbCounters >= am->maxCounters &&
        !regGrow(am->counters, am->maxCounters, 4)) {
        regErrMemory(am, "allocating counter");
        return -1;
    }
    am->counters[am->nbCounters].min = -1;
    am->counters[am->nbCounters].max = -1;
    return am->nbCounters++;
}

namespace {

// Transitions of one state found by a scan; past this many, through the
// state's index.
constexpr int kTransScanLimit = 16;

// Multiplying after each field makes the order count, so swapping the values of to and counter
// gives a different hash. The casts keep -1 to 32 bits, 0xFFFFFFFF, instead of spreading it over
// all 64. The final shift folds high bits down, because callers keep only the low ones.
size_t transHash(const xmlAutomataAtom *atom, int to, int counter, int guard) {
    uint64_t h = reinterpret_cast<uintptr_t>(atom);
    h = (h ^ static_cast<uint32_t>(to)) * 0x9E3779B97F4A7C15ull;
    h = (h ^ static_cast<uint32_t>(counter)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ static_cast<uint32_t>(guard)) * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 31));
}

// Atoms are compared by address, so two separate atoms with equal contents make distinct
// transitions. The flags nd, keep, greedy and soleLoop take no part.
bool sameTrans(const xmlAutomataTransition &t, const xmlAutomataAtom *atom, int to,
               int counter, int guard) {
    return t.atom == atom && t.to == to && t.counter == counter && t.guard == guard;
}

// Rebuilds the index of state over its live transitions, at least twice
// as large as their number; false (the index dropped) when memory ran out.
bool rebuildTransIndex(xmlAutomataState *state) {
    // The size doubles until it reaches four times the transition count: 16 transitions fit in 64
    // slots, 17 need 128. Staying a power of two lets a mask replace the modulo when probing. Past
    // the size limit the index is given up and lookups scan instead.
    int cap = 64;
    while (cap < state->nbTrans * 4) {
        if (cap > (1 << 28)) {
            cap = 0;
            break;
        }
        cap *= 2;
    }
    // The old index goes first and its fields are reset, so a failure below leaves a state without
    // an index and not one with a dangling pointer.
    xmlFree(state->transIndex);
    state->transIndex = nullptr;
    state->transIndexCap = 0;
    state->transIndexUsed = 0;
    if (cap == 0) return false;
    auto *index = static_cast<int *>(regCalloc(static_cast<size_t>(cap), sizeof(int)));
    if (index == nullptr) return false;
    state->transIndex = index;
    state->transIndexCap = cap;
    for (int i = 0; i < state->nbTrans; i++) {
        const xmlAutomataTransition &t = state->trans[i];
        // Removed transitions carry a negative target. Leaving them out drops the stale entries an
        // older index may have held.
        if (t.to < 0) continue;
        size_t k = transHash(t.atom, t.to, t.counter, t.guard) & (cap - 1);
        while (index[k] != 0) k = (k + 1) & (cap - 1);
        // Stored as number plus one, because 0 marks an empty slot and transition 0 must be
        // distinguishable from it.
        index[k] = i + 1;
        state->transIndexUsed++;
    }
    return true;
}

// Whether state has the transition already.
bool findTrans(xmlAutomataState *state, const xmlAutomataAtom *atom, int to, int counter,
               int guard) {
    // The index is first built here, once the state has 16 transitions. If that fails, the scan
    // below gives the same answer more slowly, and the next call tries again.
    if (state->transIndex == nullptr && state->nbTrans >= kTransScanLimit)
        rebuildTransIndex(state);
    if (state->transIndex == nullptr) {
        for (int i = state->nbTrans - 1; i >= 0; i--)
            if (sameTrans(state->trans[i], atom, to, counter, guard)) return true;
        return false;
    }
    const size_t mask = static_cast<size_t>(state->transIndexCap) - 1;
    for (size_t k = transHash(atom, to, counter, guard) & mask;; k = (k + 1) & mask) {
        // Only an empty slot ends the probe; a stale or different entry is stepped over. The loop
        // ends because indexTrans keeps at least half of the slots empty. The test against nbTrans
        // stops an entry beyond the current transitions from being read.
        int e = state->transIndex[k];
        if (e == 0) return false;
        if (e <= state->nbTrans && sameTrans(state->trans[e - 1], atom, to, counter, guard))
            return true;
    }
}

// Enters the transition just added into the state's index, if it has one.
void indexTrans(xmlAutomataState *state, int i) {
    if (state->transIndex == nullptr) return;
    // Rebuilds before the table would be more than half full. With 64 slots, the 33rd entry
    // triggers it, and 33 transitions then lead to 256 slots. If the rebuild fails, the index is
    // simply gone and findTrans scans.
    if ((state->transIndexUsed + 1) * 2 > state->transIndexCap) {
        rebuildTransIndex(state);  // takes in transition i as well
        return;
    }
    const xmlAutomataTransition &t = state->trans[i];
    const size_t mask = static_cast<size_t>(state->transIndexCap) - 1;
    size_t k = transHash(t.atom, t.to, t.counter, t.guard) & mask;
    while (state->transIndex[k] != 0) k = (k + 1) & mask;
    state->transIndex[k] = i + 1;
    state->transIndexUsed++;
}

}  // namespace

// Adds one transition to state and records the source's number in the target's transTo list. An
// identical transition is not added twice, and that case also returns 0, so a caller cannot tell
// it from a new one.
int regStateAddTrans(xmlAutomata *am, xmlAutomataState *state,
                     xmlAutomataAtom *atom, xmlAutomataState *target,
                     int counter, int guard) {
    if (state == nullptr) {
        regErrCompile(am, "add state: state is NULL");
        return -1;
    }
    if (target == nullptr) {
        regErrCompile(am, "add state: target is NULL");
        return -1;
    }
    if (findTrans(state, atom, target->no, counter, guard)) return 0;
    // Make room in both tables first so that a failure changes neither.
    if (state->nbTrans >= state->maxTrans &&
        !regGrow(state->trans, state->maxTrans, 8)) {
        regErrMemory(am, "adding transition");
        return -1;
    }
    if (target->nbTransTo >= target->maxTransTo &&
        !regGrow(target->transTo, target->maxTransTo, 8)) {
        regErrMemory(am, "adding transition");
        return -1;
    }
    // The reference points into the transition table, so it must be taken after the growth above,
    // which may move that table. Every field is assigned because grown memory is not zeroed.
    xmlAutomataTransition &t = state->trans[state->nbTrans++];
    t.atom = atom;
    t.to = target->no;
    t.counter = counter;
    t.guard = guard;
    t.nd = 0;
    t.keep = 0;
    t.greedy = 0;
    t.soleLoop = 0;
    // One entry is added per transition, so a source with several transitions to this target
    // appears here several times.
    target->transTo[target->nbTransTo++] = state->no;
    indexTrans(state, state->nbTrans - 1);
    return 0;
}

// --- character classes -----------------------------------------------------

namespace {

// The schema classes \i and \c use the Letter-based name rules of XML 1.0
// before its fifth edition, which the shared tables call the old rules.
bool isXmlChar(int c) { return c >= 0 && chars::isXmlChar(static_cast<std::uint32_t>(c)); }
// The sign test must come before the cast, which would turn a negative value into a huge code
// point.
bool isNameStart(int c) { return c >= 0 && chars::isOldNameStart(static_cast<std::uint32_t>(c)); }
bool isNameChar(int c) { return c >= 0 && chars::isOldNameChar(static_cast<std::uint32_t>(c)); }

// Category numbers by kind - 100. Cn (135) is the code points the data
// does not assign; Other (C) takes them in, as in Unicode.
constexpr std::uint32_t kKindMasks[36] = {
    ucsCategoryMask("L"),  ucsCategoryMask("Lu"), ucsCategoryMask("Ll"),
    ucsCategoryMask("Lt"), ucsCategoryMask("Lm"), ucsCategoryMask("Lo"),
    ucsCategoryMask("M"),  ucsCategoryMask("Mn"), ucsCategoryMask("Mc"),
    ucsCategoryMask("Me"), ucsCategoryMask("N"),  ucsCategoryMask("Nd"),
    ucsCategoryMask("Nl"), ucsCategoryMask("No"), ucsCategoryMask("P"),
    ucsCategoryMask("Pc"), ucsCategoryMask("Pd"), ucsCategoryMask("Ps"),
    ucsCategoryMask("Pe"), ucsCategoryMask("Pi"), ucsCategoryMask("Pf"),
    ucsCategoryMask("Po"), ucsCategoryMask("Z"),  ucsCategoryMask("Zs"),
    ucsCategoryMask("Zl"), ucsCategoryMask("Zp"), ucsCategoryMask("S"),
    ucsCategoryMask("Sm"), ucsCategoryMask("Sc"), ucsCategoryMask("Sk"),
    ucsCategoryMask("So"), ucsCategoryMask("C") | ucsCategoryMask("Cn"),
    ucsCategoryMask("Cc"), ucsCategoryMask("Cf"), ucsCategoryMask("Co"),
    ucsCategoryMask("Cn"),
};

// Valid only for kinds 100 to 135, which map to entries 0 to 35; nothing checks the range here.
// For example, rk::number + 1 is 111 and picks entry 11, Nd.
constexpr std::uint32_t kindMask(int type) { return kKindMasks[type - rk::letter]; }

// A character whose category comes back negative belongs to no mask. The test also keeps the shift
// count from being negative.
bool inMask(int c, std::uint32_t mask) {
    int k = ucsCategoryOf(c);
    return k >= 0 && (mask >> k & 1) != 0;
}

// Not punctuation, separator or other (which takes in the unassigned).
bool isRealChar(int c) {
    constexpr std::uint32_t kNotReal =
        kindMask(rk::punct) | kindMask(rk::separ) | kindMask(rk::other);
    return !inMask(c, kNotReal);
}

// The class test with the kind's category numbers and block predicate
// already resolved; -1 where the kind cannot judge a character.
int checkResolved(int type, int c, int start, int end, std::uint32_t catMask,
                  UcsPredicate blockFn) {
    // Category and block kinds are answered from the resolved values. The call below can therefore
    // pass a null block name, since a block kind never gets that far.
    if (rk::isCategory(type)) return inMask(c, catMask);
    if (type == rk::block) return blockFn != nullptr ? blockFn(c) : -1;
    return regCheckClass(type, c, start, end, nullptr);
}

}  // namespace

// Answers from the kind alone, without values resolved beforehand. Kinds that are not a class of
// characters give -1, while a number outside the known kinds gives 0, a plain mismatch.
int regCheckClass(int type, int c, int start, int end,
                  const xmlChar *blockName) {
    switch (type) {
    case rk::charval: return c >= start && c <= end;
    case rk::epsilon:
    case rk::ranges:
    case rk::subexpr:
    case rk::string: return -1;
    case rk::anychar: return c != 0x0A && c != 0x0D;
    case rk::anyspace: return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
    case rk::notspace: return !(c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20);
    case rk::initname: return isNameStart(c);
    case rk::notinitname: return !isNameStart(c);
    case rk::namechar: return isNameChar(c);
    case rk::notnamechar: return !isNameChar(c);
    case rk::decimal: return xmlUCSIsCatNd(c) != 0;
    case rk::notdecimal: return xmlUCSIsCatNd(c) == 0;
    case rk::realchar: return isRealChar(c);
    case rk::notrealchar: return !isRealChar(c);
    case rk::block:
        return xmlUCSIsBlock(c, reinterpret_cast<const char *>(blockName));
    default:
        if (rk::isCategory(type)) return inMask(c, kindMask(type));
        return 0;
    }
}

// Both outputs are written for every kind, so none keeps an old value. A null predicate on a block
// kind is meaningful: checkResolved turns it into -1.
void regResolveKind(int type, const xmlChar *blockName, std::uint32_t &catMask,
                    UcsPredicate &blockFn) {
    catMask = rk::isCategory(type) ? kindMask(type) : 0;
    blockFn = type == rk::block
                  ? ucsBlockPredicate(reinterpret_cast<const char *>(blockName))
                  : nullptr;
}

namespace {

// The class rule: walked from the deepest subtraction level up, the class
// at each level is its group (inverted when negated) minus the class below.
int checkRanges(const xmlAutomataAtom *atom, int c) {
    // Take a-z at level 0 minus the vowels at level 1. For 'e', level 1 gives inner 1, then level
    // 0 hits but inner becomes 1 && !1 = 0. For 'b', level 1 gives 0 and level 0 gives 1. An atom
    // without ranges accepts nothing.
    int inner = 0;
    int i = atom->nbRanges - 1;
    while (i >= 0) {
        int level = atom->ranges[i]->level;
        // Negation is read from the last range of the level and applied to the whole group, so
        // ranges of one level must agree on it. The value 2 does not invert.
        bool negated = atom->ranges[i]->neg == 1;
        int hit = 0;
        for (; i >= 0 && atom->ranges[i]->level == level; i--) {
            const xmlAutomataCharRange *r = atom->ranges[i];
            int h = checkResolved(r->type, c, r->start, r->end, r->catMask,
                                  r->blockFn);
            // This has to precede the inversion, which would turn -1 into an ordinary 0. Members
            // are tested even after a hit, so one that cannot judge the character makes the whole
            // class answer -1.
            if (h < 0) return -1;
            if (r->invert) h = !h;
            hit |= h;
        }
        int group = negated ? !hit : hit;
        inner = group && !inner;
    }
    return inner;
}

// The atom's own neg flag is applied only to class kinds in the default branch. Literals and range
// lists ignore it, and regFillLatin1 follows the same split; change both together or the table and
// this path will disagree.
int checkCharacterSlow(const xmlAutomataAtom *atom, int c) {
    switch (atom->type) {
    case rk::epsilon:
    case rk::subexpr: return -1;
    case rk::charval: return c == atom->codepoint;
    case rk::string:
        regPrintf(stdout, "TODO: XML_REGEXP_STRING\n");  // fixed output
        return -1;
    case rk::ranges: return checkRanges(atom, c);
    default:
        if ((atom->type >= rk::anychar && atom->type <= rk::notrealchar) ||
            (atom->type >= rk::letter && atom->type <= rk::block)) {
            int ret = checkResolved(atom->type, c, 0, 0, atom->catMask,
                                    atom->blockFn);
            // A failure to judge is passed on before negation, which would otherwise make it a 0.
            if (ret < 0) return ret;
            return atom->neg ? !ret : ret;
        }
        return 0;
    }
}

}  // namespace

namespace {

using Latin1 = std::uint32_t[8];

// The code points below 0x100 that one kind holds (before any negation);
// false when it cannot judge one of the XML characters among them.
bool kindLatin1(int type, int first, int last, std::uint32_t catMask,
                UcsPredicate blockFn, Latin1 &bits) {
    memset(bits, 0, sizeof(Latin1));
    // Bounds are clipped to the table, and a first above last leaves it empty. Bit c is held in
    // word c >> 5 at position c & 31: for 'A', 0x41, that is word 2, bit 1.
    if (type == rk::charval) {
        for (int c = first < 0 ? 0 : first; c <= last && c < 0x100; c++)
            bits[c >> 5] |= 1u << (c & 31);
        return true;
    }
    if (rk::isCategory(type) || type == rk::decimal || type == rk::notdecimal) {
        ucsLatin1Members(rk::isCategory(type) ? catMask : kindMask(rk::number + 1),
                         bits);
        // The complement also sets bits for control characters that are not XML characters. They
        // do no harm, because regCheckCharacter answers -1 for those before it reads the table.
        if (type == rk::notdecimal)
            for (std::uint32_t &w : bits) w = ~w;
        return true;
    }
    for (int c = 0; c < 0x100; c++) {
        if (!isXmlChar(c)) continue;
        int r = checkResolved(type, c, first, last, catMask, blockFn);
        // One bit can say yes or no but not "cannot judge", so a single such answer gives up the
        // table for the whole kind.
        if (r < 0) return false;
        if (r > 0) bits[c >> 5] |= 1u << (c & 31);
    }
    return true;
}

// The class rule of checkRanges, 256 code points at a time.
bool rangesLatin1(const xmlAutomataAtom *atom, Latin1 &out) {
    // Bitwise twin of checkRanges, so any change to the class rule has to be made in both. The
    // result is copied out only at the end, leaving out untouched on failure.
    Latin1 inner = {}, hit, one;
    int i = atom->nbRanges - 1;
    while (i >= 0) {
        int level = atom->ranges[i]->level;
        bool negated = atom->ranges[i]->neg == 1;
        memset(hit, 0, sizeof hit);
        for (; i >= 0 && atom->ranges[i]->level == level; i--) {
            const xmlAutomataCharRange *r = atom->ranges[i];
            if (!kindLatin1(r->type, r->start, r->end, r->catMask, r->blockFn, one))
                return false;
            for (int w = 0; w < 8; w++) hit[w] |= r->invert ? ~one[w] : one[w];
        }
        // For a-z minus the vowels, 'e' (0x65) is word 3, bit 5. Level 1 sets it in inner, and at
        // level 0 the mask ~inner clears it again.
        for (int w = 0; w < 8; w++) inner[w] = (negated ? ~hit[w] : hit[w]) & ~inner[w];
    }
    memcpy(out, inner, sizeof inner);
    return true;
}

}  // namespace

// Call this once the atom's ranges and resolved values are complete, since a later change does not
// update the table. The flag is cleared first, so each early return leaves the atom to the slow
// path.
void regFillLatin1(xmlAutomataAtom *atom) {
    atom->hasLatin1 = 0;
    Latin1 bits;
    bool known;
    switch (atom->type) {
    case rk::string:
    case rk::subexpr:
    case rk::epsilon: return;
    case rk::charval:
        known = kindLatin1(rk::charval, atom->codepoint, atom->codepoint, 0,
                           nullptr, bits);
        break;
    case rk::ranges: known = rangesLatin1(atom, bits); break;
    default:
        if (!((atom->type >= rk::anychar && atom->type <= rk::notrealchar) ||
              (atom->type >= rk::letter && atom->type <= rk::block)))
            return;
        known = kindLatin1(atom->type, 0, 0, atom->catMask, atom->blockFn, bits);
        if (known && atom->neg)
            for (std::uint32_t &w : bits) w = ~w;
        break;
    }
    if (!known) return;
    memcpy(atom->latin1, bits, sizeof bits);
    atom->hasLatin1 = 1;
}

// Characters outside XML are refused before the atom is asked, so even a negated class cannot
// accept them. The table path in regCheckCharacter gives the same -1 for control characters.
int regCheckCharacterSlow(const xmlAutomataAtom *atom, int c) {
    if (atom == nullptr) return -1;
    if (!isXmlChar(c)) return -1;
    return checkCharacterSlow(atom, c);
}

// "*" in either string stands for one whole "|"-separated part of the other.
int regStrEqualWildcard(const xmlChar *e, const xmlChar *v) {
    // The same pointer, including null on both sides, counts as equal; null on one side only does
    // not.
    if (e == v) return 1;
    if (e == nullptr || v == nullptr) return 0;
    for (;;) {
        if (*e == *v) {
            if (*e == 0) return 1;
            e++;
            v++;
            continue;
        }
        // The strings are swapped so that the "*" is always in e, which lets one branch below
        // serve both directions.
        if (*v == '*') {
            const xmlChar *tmp = e;
            e = v;
            v = tmp;
        }
        // For "*|b" against "x|b", e steps past the "*" and v past "x"; both then stand at "|" and
        // the rest compares equal. At the end of v a "*" has nothing to stand for, so "a|*" does
        // not match "a|".
        if (*e == '*' && *v != 0) {
            e++;
            while (*v != 0 && *v != '|') v++;
            continue;
        }
        return 0;
    }
}

}  // namespace ostrel2
