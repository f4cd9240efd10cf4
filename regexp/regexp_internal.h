// Records shared by the regular-expression parser, the automaton builder,
// the compiler and both executors. They never leave this folder: other
// subsystems hold only pointers and go through the exported functions.
#ifndef OSTREL2_REGEXP_INTERNAL_H
#define OSTREL2_REGEXP_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <ostrel2/automata.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>

#include "regexp/unicode_internal.h"
#include "core/chars_internal.h"
#include "core/current_char_internal.h"

namespace ostrel2 {

// The content-model form run without the epsilon closure (model_compile.cpp;
// read-only but for its lock-guarded memory of walks), and the scratch of
// one run of it.
struct LazyModel;
struct LazyWalk;
// The scan form of a sequence of counted single-character atoms
// (regexp_charseq.cpp).
struct CharSequence;

// Atom kinds. Plain ints rather than an enum class: the category kinds form a
// numeric range (100..135) that the matchers and the overlap test index into.
namespace rk {
constexpr int epsilon = 1;
constexpr int charval = 2;
constexpr int ranges = 3;
constexpr int subexpr = 4;
constexpr int string = 5;
constexpr int anychar = 6;
constexpr int anyspace = 7;
constexpr int notspace = 8;
constexpr int initname = 9;
constexpr int notinitname = 10;
constexpr int namechar = 11;
constexpr int notnamechar = 12;
constexpr int decimal = 13;
constexpr int notdecimal = 14;
constexpr int realchar = 15;
constexpr int notrealchar = 16;
constexpr int letter = 100;          // L; 101..105 Lu Ll Lt Lm Lo
constexpr int mark = 106;            // M; 107..109 Mn Mc Me
constexpr int number = 110;          // N; 111..113 Nd Nl No
constexpr int punct = 114;           // P; 115..121 Pc Pd Ps Pe Pi Pf Po
constexpr int separ = 122;           // Z; 123..125 Zs Zl Zp
constexpr int symbol = 126;          // S; 127..130 Sm Sc Sk So
constexpr int other = 131;           // C; 132..134 Cc Cf Co
constexpr int otherNA = 135;         // Cn: matches nothing
constexpr int block = 136;
constexpr bool isCategory(int k) { return k >= letter && k <= otherNA; }
}  // namespace rk

enum class Quant : int {
    epsilon = 1, once = 2, opt = 3, mult = 4, plus = 5, onceonly = 6, all = 7,
    range = 8
};

enum class StateKind : int { start = 1, final = 2, trans = 3, sink = 4, unreach = 5 };

// Guards of epsilon transitions that are not counters.
constexpr int kAllGuard = 0x123456;
constexpr int kLaxAllGuard = 0x123457;
constexpr bool guardIsCounter(int g) { return g >= 0 && g < kAllGuard; }

// Status of an execution context and of a whole-string run: 0 running,
// negative once failed. The values are the documented results.
enum class RegStatus : int {
    running = 0,
    rejected = -1,       // no way forward
    epsilonLeft = -2,    // an epsilon without a guard survived compilation
    cannotJudge = -4,    // a character no atom can judge
    saveFailed = -5,     // a save point's counter copy failed to allocate
    saveLost = -6,       // a save point without its counter copy restored
};

// Save points are no longer taken past this many, so that a pathological
// expression fails instead of exhausting memory.
constexpr int kMaxSavePoints = 10000000;

// Configurations one execution context remembers at most (and ints their
// keys take at most), and the number of backtracks after which it starts (a
// few backtracks are cheaper to run than to remember). A search that needs
// more stops with the save-point failure status.
constexpr int kMaxMemo = 1 << 18;
constexpr size_t kMaxMemoInts = size_t{1} << 22;
// Whole strings: room for every configuration of a run without counters
// (states x positions), within these bounds.
constexpr size_t kMaxMemoFloor = size_t{1} << 24;
constexpr size_t kMaxMemoFloorInts = size_t{1} << 26;
constexpr int kMemoAfterBacktracks = 64;

// Parenthesised groups nest at most this deep.
constexpr int kMaxGroupDepth = 50;

struct xmlAutomataCharRange {
    int neg;        // 0 included, 1 negated, 2 subtracted
    int type;       // an atom kind
    int start;
    int end;
    xmlChar *blockName;
    // \P{..} inside a class: the member is the complement of the property,
    // so the class test is inverted before the negation rules apply.
    int invert;
    // Subtraction depth: the items of level k form one group (negated when
    // neg is 1), and the class at level k is that group minus the class at
    // level k + 1. Ranges are kept in parse order, so levels never drop.
    int level;
    // Resolved once when the range is added: the category numbers of a
    // category kind, the predicate of a block kind (NULL: no such block).
    std::uint32_t catMask;
    UcsPredicate blockFn;
};

struct xmlAutomataAtom {
    int no;
    int type;
    Quant quant;
    int min;
    int max;
    xmlChar *valuep;    // token, or block name
    xmlChar *valuep2;   // "not %s" display text of a negated token
    int neg;
    int codepoint;
    xmlAutomataState *start;    // group body start
    xmlAutomataState *start0;   // state before the group
    xmlAutomataState *stop;     // group body end
    // Numbers of the group start and end for the dump: the states themselves
    // may be gone once epsilon removal has run.
    int startNo;
    int stopNo;
    int maxRanges;
    int nbRanges;
    xmlAutomataCharRange **ranges;
    void *data;
    // As for ranges: resolved category numbers or block predicate.
    std::uint32_t catMask;
    UcsPredicate blockFn;
    // Whether each code point below 0x100 is accepted, filled in when the
    // expression is finished (hasLatin1 0: not known, ask the atom).
    int hasLatin1;
    std::uint32_t latin1[8];
};

struct xmlAutomataCounter {
    int min;
    int max;
};

struct xmlAutomataTransition {
    xmlAutomataAtom *atom;  // NULL: epsilon
    int to;                 // target number; -1 removed; -2 expanded epsilon
    int counter;            // incremented when taken, or -1
    int guard;              // counter guard, kAllGuard, kLaxAllGuard, or -1
    int nd;                 // 0, 1 not deterministic, 2 last such of its state
    // 1: a counted epsilon that epsilon removal keeps for the executors,
    // because the path it stands for changes more than one counter.
    int keep;
    // 1: no transition of the target can take what this atom takes, so a
    // run of it never needs to give input back (set when finishing).
    int greedy;
    // 1: the first way on from its state, back to that state, on a plain
    // atom that no later transition competes with (\p{L}+, [a-z]+@): the
    // executor may take it character after character without going round
    // its loop (set when finishing).
    int soleLoop;
};

struct xmlRegExecSavePoint {
    xmlAutomataState *state;
    int index;
    int nextbranch;
    int *counts;
    int epsDepth;
};

struct xmlRegExecQueuedInput {
    xmlChar *value;
    void *data;
};

}  // namespace ostrel2

struct xmlAutomataState {
    ostrel2::StateKind type;
    int mark;      // epsilon removal walk: 0 normal, 1 origin, 2 visited
    int markd;     // determinism walk
    int reached;   // reachability: 0 unseen, 1 queued, 2 explored
    int no;
    int maxTrans;
    int nbTrans;
    ostrel2::xmlAutomataTransition *trans;
    int maxTransTo;
    int nbTransTo;
    int *transTo;
    // Past a few transitions, an open-addressing index over trans (the
    // transition's number + 1, 0 empty) that lets regStateAddTrans find an
    // identical transition without a scan; NULL below that or when it could
    // not be allocated. An entry whose transition has since been removed
    // (to < 0) or lies past nbTrans is stale and never matches.
    int *transIndex;
    int transIndexCap;     // power of two, or 0
    int transIndexUsed;
};

struct xmlAutomata {
    xmlChar *string;            // source text, NULL for API-built automata
    const xmlChar *cur;         // parse cursor
    int error;
    int neg;                    // negation mode for class ranges
    xmlAutomataState *start;
    xmlAutomataState *end;
    xmlAutomataState *state;
    ostrel2::xmlAutomataAtom *atom;
    int maxAtoms;
    int nbAtoms;
    ostrel2::xmlAutomataAtom **atoms;
    int maxStates;
    int nbStates;
    xmlAutomataState **states;
    int maxCounters;
    int nbCounters;
    ostrel2::xmlAutomataCounter *counters;
    int determinist;
    int negs;
    int flags;
    int depth;
};

struct xmlRegexp {
    xmlChar *string;
    int nbStates;
    xmlAutomataState **states;
    int nbAtoms;
    ostrel2::xmlAutomataAtom **atoms;
    int nbCounters;
    ostrel2::xmlAutomataCounter *counters;
    int determinist;
    int flags;
    // Compact form.
    int nbstates;
    int *compact;       // (nbstates + 1) rows of (nbstrings + 1) cells
    void **transdata;   // nbstates rows of nbstrings pointers, or NULL
    int nbstrings;
    xmlChar **stringMap;
    // Sparse index over the compact matrix so a push only visits the strings
    // a state really has: row s holds rowEntries[rowStart[s] .. rowStart[s+1])
    // as string indexes in ascending order. NULL when it could not be built;
    // the step then scans the matrix row.
    int *rowStart;
    int *rowEntries;
    // Exact lookup of a token in the string table (open addressing, string
    // index + 1, 0 empty), and per state whether one of its strings holds a
    // "*": without one, only the string equal to the token can match, so the
    // step needs no scan. NULL when not built.
    int *stringHash;
    unsigned int stringHashMask;
    unsigned char *rowWild;
    // A content model already known not to be deterministic whose epsilon
    // closure is put off: the automaton after the bypass of simple
    // epsilons, owned here until the first run or print finishes it
    // (regEnsureFinished). Read and cleared with atomic operations: threads
    // share the models of one DTD.
    xmlAutomata *pending;
    // A deterministic content model whose closure would be large: the
    // automaton after the bypass, in a read-only form that the validators
    // run by walking its epsilons (regexp::newModelRun). NULL otherwise.
    ostrel2::LazyModel *lazy;
    // A finished run of this model that a validator gave back, kept for
    // the next element of the same declaration (regexp::takeModelRun).
    // Taken and given back with atomic exchanges: threads validating
    // against one DTD share its models; freed with the model.
    xmlRegExecCtxt *spareRun;
    // A compiled expression that is a sequence of counted single-character
    // atoms: its scan form, tried before the full executor. NULL otherwise.
    ostrel2::CharSequence *charSeq;
};

struct xmlRegExecCtxt {
    ostrel2::RegStatus status;
    int determinist;
    xmlRegexp *comp;
    xmlRegExecCallbacks callback;
    void *data;
    xmlAutomataState *state;
    int transno;
    int transcount;
    int maxRollbacks;
    int nbRollbacks;
    ostrel2::xmlRegExecSavePoint *rollbacks;
    int *counts;
    int inputStackMax;
    int inputStackNr;
    ostrel2::xmlRegExecQueuedInput *inputStack;
    int index;
    const xmlChar *inputString;
    int errStateNo;
    xmlAutomataState *errState;
    xmlChar *errString;
    int *errCounts;
    int nbPush;
    // Transitions taken in a row without consuming input. Guarded epsilons
    // can form cycles; a run never needs to come back to a configuration
    // (state and counter values) it left without consuming, so the engines
    // keep the chain of configurations since the last consumed input and
    // refuse a step that repeats one. epsChain holds epsDepth + 1 entries of
    // 1 + counter-count ints (state number, counters). Without the chain
    // (allocation failure), only the length bound applies.
    int epsDepth;
    int *epsChain;
    int epsChainMax;      // entries
    int epsChainBroken;
    // The chain does not describe the path since the last consumed input
    // (a save point inside an epsilon run was restored).
    int epsChainStale;
    // Configurations (state, input index, counter values) the executor has
    // entered since it first backtracked. A backtracking search that meets
    // one again can only repeat what failed (or is still being tried), so
    // it turns back: the search then costs at most one visit per
    // configuration instead of one per path. Keys of 2 + counter-count ints;
    // slots hold key number + 1 (0 empty). Bounded: configurations behind
    // the search are forgotten, and past the bound the run stops.
    int *memoKeys;
    unsigned int *memoSlots;
    unsigned int memoMask;
    int memoCount;
    int memoMax;
    int memoFloor;   // the memory may always hold this many (0: none yet)
    int nbBacktracks;
    // A run of a content model's walking form (exec->comp->lazy): the
    // state it is in and its walk scratch; the other fields but status
    // stay unused.
    ostrel2::LazyModel *lazy;
    int lazyState;
    ostrel2::LazyWalk *walk;
    // Ints the counts buffer holds (a restarted context keeps it).
    int countsCap;
    // Compact-form string indexes of names pushed through
    // regexp::pushRunPair, by the addresses of the name and namespace
    // (see there); kept when the context restarts on the same expression.
    struct PairSlot {
        const xmlChar *local;
        const xmlChar *ns;
        int index;
    } pairCache[8];
};

namespace ostrel2 {

// --- diagnostics -----------------------------------------------------------

// Every text this subsystem writes to a stream (the debugging dump, the
// runtime notes on standard output and error) goes through here.
void regPrintf(FILE *out, const char *fmt, ...) OSTREL2_PRINTF(2, 3);

// --- error reporting -------------------------------------------------------

void regErrMemory(xmlAutomata *am, const char *extra);
void regErrCompile(xmlAutomata *am, const char *extra);

// --- allocation ------------------------------------------------------------

// n * size, or SIZE_MAX when it overflows (which no allocator satisfies).
inline size_t mulSize(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) return SIZE_MAX;
    return n * size;
}
void *regCalloc(size_t n, size_t size);   // zero-filled, via xmlMalloc

// Grows a table by doubling (first capacity `first`). On failure the table
// and capacity are unchanged and false is returned; no report.
template <typename T>
bool regGrow(T *&array, int &max, int first) {
    int newMax;
    if (max <= 0) {
        newMax = first;
    } else {
        if (max > INT32_MAX / 2) return false;
        newMax = max * 2;
    }
    size_t bytes = mulSize(static_cast<size_t>(newMax), sizeof(T));
    if (bytes == SIZE_MAX) return false;
    void *p = xmlRealloc(array, bytes);
    if (p == nullptr) return false;
    array = static_cast<T *>(p);
    max = newMax;
    return true;
}

// --- records ---------------------------------------------------------------

xmlAutomata *regNewAutomata(const xmlChar *text, bool withText);
void regFreeAutomataContent(xmlAutomata *am);
xmlAutomataState *regNewState(xmlAutomata *am);      // allocated and pushed
void regFreeState(xmlAutomataState *state);
xmlAutomataAtom *regNewAtom(xmlAutomata *am, int type);
void regFreeAtom(xmlAutomataAtom *atom);
int regAtomPush(xmlAutomata *am, xmlAutomataAtom *atom);
xmlAutomataCharRange *regAtomAddRange(xmlAutomata *am, xmlAutomataAtom *atom,
                                      int neg, int type, int start, int end,
                                      xmlChar *blockName);
int regGetCounter(xmlAutomata *am);
int regStateAddTrans(xmlAutomata *am, xmlAutomataState *state,
                     xmlAutomataAtom *atom, xmlAutomataState *target,
                     int counter, int guard);

// --- transition generation -------------------------------------------------

// Consumes the atom: on failure it has been freed or is owned by the
// automaton, so the caller never frees it. 0 or -1.
int regGenerateTransitions(xmlAutomata *am, xmlAutomataState *from,
                           xmlAutomataState *to, xmlAutomataAtom *atom);
// Epsilon with optional counter and guard; creates and makes current the
// target when to is NULL. 0 or -1.
int regGenEpsilon(xmlAutomata *am, xmlAutomataState *from,
                  xmlAutomataState *to, int counter = -1, int guard = -1);

// --- matching primitives ---------------------------------------------------

// Character acceptance by an atom: 1, 0, or -1 when it cannot judge.
int regCheckCharacterSlow(const xmlAutomataAtom *atom, int codepoint);
inline int regCheckCharacter(const xmlAutomataAtom *atom, int c) {
    // Below 0x100 the answers are a table once the expression is finished.
    if (atom != nullptr && c >= 0 && c < 0x100 && atom->hasLatin1) {
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) return -1;
        return static_cast<int>(atom->latin1[c >> 5] >> (c & 31) & 1);
    }
    return regCheckCharacterSlow(atom, c);
}
// Fills in what a class kind needs at match time (category numbers, block
// predicate) for an atom or a range of that kind.
void regResolveKind(int type, const xmlChar *blockName, std::uint32_t &catMask,
                    UcsPredicate &blockFn);
// Fills in the atom's answers for code points below 0x100.
void regFillLatin1(xmlAutomataAtom *atom);
int regCheckClass(int type, int codepoint, int start, int end,
                  const xmlChar *blockName);
int regStrEqualWildcard(const xmlChar *expStr, const xmlChar *valStr);

// Decodes one character of a pattern or subject; ASCII without a call.
inline int regCurrentChar(const xmlChar *cur, int *len);

// --- compilation -----------------------------------------------------------

void regEliminateEpsilon(xmlAutomata *am);
// Its two halves: the bypass of simple epsilons (passes 1 and 2), linear in
// the automaton, and the closure with the reachability pass, whose output
// can be quadratic in the automaton (a sequence of optional tokens).
void regBypassEpsilons(xmlAutomata *am);
void regCloseEpsilons(xmlAutomata *am);
int regComputeDeterminism(xmlAutomataState **states, int nbStates, int flags);
xmlRegexp *regFinish(xmlAutomata *am);
// Finishes an expression whose closure was put off; false when memory ran
// out (the expression then cannot run, and stays as it is).
bool regFinishPending(xmlRegexp *re);
inline bool regEnsureFinished(xmlRegexp *re) {
    return __atomic_load_n(&re->pending, __ATOMIC_ACQUIRE) == nullptr || regFinishPending(re);
}

// The walking form of a content model: freed with its expression; one
// pushed token (NULL: the end of input) with the compact form's results.
void regFreeLazyModel(LazyModel *model);
int regLazyStep(xmlRegExecCtxt *exec, const xmlChar *value);
void regFreeLazyWalk(LazyWalk *walk);

// The scan form of a compiled expression, or NULL when it has none (or
// memory ran out: the full executor then serves); freed with its
// expression. A match answers 1 or 0, and -1 when the value holds a
// character the scan leaves to the full executor.
CharSequence *regBuildCharSequence(const xmlRegexp *comp);
void regFreeCharSequence(CharSequence *seq);
int regMatchCharSequence(const CharSequence *seq, const xmlChar *value);

// Hash of a token for the compact form's exact lookup.
inline unsigned int regTokenHash(const xmlChar *s) {
    unsigned int h = 2166136261u;
    for (; *s != 0; s++) h = (h ^ *s) * 16777619u;
    return h;
}

// --- execution -------------------------------------------------------------

void regExecSave(xmlRegExecCtxt *exec);
// Whether a transition that consumes no input may be taken from the current
// configuration to `target`, incrementing counter `incr` and resetting
// counter `reset` (-1 for none). Records the step's configuration; the caller
// increments epsDepth once the step is taken.
bool regEpsilonAllowed(xmlRegExecCtxt *exec, const xmlAutomataState *target,
                       int incr, int reset, int bound);
// The bound on epsDepth for an expression.
inline int regEpsilonBound(const xmlRegexp *comp) {
    long long b = static_cast<long long>(comp->nbStates) *
                      (static_cast<long long>(comp->nbCounters) + 1) + 1;
    return b > INT32_MAX ? INT32_MAX : static_cast<int>(b);
}
void regExecRollback(xmlRegExecCtxt *exec);
// Frees what the executor allocated in the context (save points, epsilon
// chain, configuration memory); not the counters or the input queue.
void regFreeRunState(xmlRegExecCtxt *exec);
// The backtracking executor over a whole string (the context's input
// string), and over one pushed token (NULL: the end of input). The second
// returns the context's status.
void regRunString(xmlRegExecCtxt *exec);
RegStatus regRunTokens(xmlRegExecCtxt *exec, const xmlChar *value, void *data,
                       bool compound);

}  // namespace ostrel2

#include <ostrel2/parserinternals.h>

namespace ostrel2 {
inline int regCurrentChar(const xmlChar *cur, int *len) {
    if (*cur < 0x80) {
        *len = 1;
        return *cur;
    }
    return ostrel2::chars::stringCurrentChar(cur, len);
}
}  // namespace ostrel2

#endif  // OSTREL2_REGEXP_INTERNAL_H
