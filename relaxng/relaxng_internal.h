// Records and private services of the RELAX NG family: the pattern graph,
// grammars, loaded documents, the parser context and the datatype library
// registry, shared by the schema reader, the document cleanup, the pattern
// reader, the datatype libraries and the dumps (and later the simplifier,
// the compiler and the validator).
#ifndef OSTREL2_RELAXNG_RELAXNG_INTERNAL_H
#define OSTREL2_RELAXNG_RELAXNG_INTERNAL_H

#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/regexp.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/prelude_internal.h"

namespace ostrel2::relaxng {

inline constexpr const char *kStructureNs = "http://relaxng.org/ns/structure/1.0";
inline constexpr const char *kXsdDatatypesNs = "http://www.w3.org/2001/XMLSchema-datatypes";
inline constexpr const char *kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// How deep the recursive passes (pattern reader, reference cycle check)
// follow nesting and reference chains before they give up with a report;
// the deepest accepted schema stays far below 1 MB of stack.
inline constexpr int kMaxDepth = 1000;
// How many include and externalRef documents one parse may load, and how
// deeply such loads may nest.
inline constexpr int kMaxLoads = 1000;
inline constexpr int kMaxLoadNesting = 64;

// Pattern kinds.
enum DefineKind : int {
    kNoop = -1,
    kEmpty = 0,
    kNotAllowed,
    kExcept,
    kText,
    kElement,
    kData,
    kParam,
    kValue,
    kList,
    kAttribute,
    kDef,
    kRef,
    kExternalRef,
    kParentRef,
    kOptional,
    kZeroOrMore,
    kOneOrMore,
    kChoice,
    kGroup,
    kInterleave,
    kStart
};

// The element word of a kind ("noop" for a pass-through).
const char *kindName(int kind) noexcept;

// Define flags.
enum : short {
    kFlagNullable = 1,
    kFlagNotNullable = 2,
    kFlagIndeterminist = 4,
    kFlagMixed = 8,
    kFlagTriable = 16,
    kFlagProcessed = 32,
    kFlagCompilable = 64,
    kFlagNotCompilable = 128,
    kFlagImported = 256,
    // The attribute pattern analysis (see rng_attrsums.cpp): begun, done,
    // and its answer.
    kFlagAttrOnly = 512,
    kFlagAttrSeen = 1024,
    kFlagAttrDone = 2048,
    // attrNames is a member's (not to be freed with this define).
    kFlagAttrBorrowed = 4096
};

// Parse flags of the context.
enum : int {
    kInAttribute = 1,
    kInExternalRef = 128,
    kInAnyExcept = 256,
    kInNsExcept = 512
};

struct TypeLibrary;

// An error a pattern stacks when it fails at an element it cannot start
// with: code 13 naming the pattern's element name (and the node's), or
// code 38 naming the node.
struct FailEffect {
    int code;
    const xmlChar *name;
};

struct Define {
    int type;            // DefineKind
    xmlNodePtr node;     // the schema element it was read from
    xmlChar *name;       // owned
    xmlChar *ns;         // owned; "" no namespace, NULL any
    xmlChar *value;      // owned
    void *data;          // library of data/value; triage hash; partition
    Define *content;
    Define *parent;
    Define *next;
    Define *attrs;       // attributes of an element, params of data, value object of value
    Define *nameClass;
    Define *nextHash;
    int depth;           // a full int: reference chains can run deeper than 32767
    short dflags;
    xmlRegexpPtr contModel;
    // Filled once the schema is compiled: the element pattern reached from
    // here through references alone, and the interpreter calls that takes
    // (0 not known yet, -1 none).
    Define *plainElement;
    int plainCalls;
    // Also filled once compiled, for [0] an element named none of
    // failNames (sorted, borrowed; failBloom has a bit per name hash), for
    // [1] no node left and for [2] a text node: whether the pattern
    // validated there fails the
    // same way whatever the element (1), or not (-1); the errors it then
    // stacks in order, the interpreter calls it takes and how deep they
    // nest.
    int failKind[3];
    int failSteps[3];
    int failDepth[3];
    FailEffect *failEffects[3];
    int failEffectsNr[3];
    unsigned long long failBloom;
    const xmlChar **failNames;
    int failNamesNr;
    // Also filled once compiled, for patterns made of plainly named
    // attributes alone: a slot among the validation context's summaries
    // (0 none), a bound on the nesting a walk of the pattern reaches, and
    // the local names of its attributes (sorted, borrowed; attrBloom has a
    // bit per name hash).
    int attrSlot;
    int attrHeight;
    const xmlChar **attrNames;
    int attrNamesNr;
    unsigned long long attrBloom;
};

struct Grammar {
    Grammar *parent;
    Grammar *children;
    Grammar *next;
    Define *start;
    xmlHashTablePtr defs;
    xmlHashTablePtr refs;
    // The last start pattern read, so that many starts read in linear time.
    Define *startTail;
};

struct Document {
    Document *next;
    xmlChar *href;
    xmlDocPtr doc;
    Define *content;
    xmlRelaxNG *schema;
    int externalRef;
};

struct Include {
    Include *next;
    xmlChar *href;
    xmlDocPtr doc;
    Define *content;
    xmlRelaxNG *schema;
};

// The contract of a datatype library.
using TypeHave = int (*)(void *data, const xmlChar *type);
using TypeCheck = int (*)(void *data, const xmlChar *type, const xmlChar *value, void **result,
                          xmlNodePtr node);
using TypeCompare = int (*)(void *data, const xmlChar *type, const xmlChar *value1,
                            xmlNodePtr node1, void *comp1, const xmlChar *value2,
                            xmlNodePtr node2);
using TypeFacet = int (*)(void *data, const xmlChar *type, const xmlChar *facet,
                          const xmlChar *val, const xmlChar *strval, void *value);
using TypeFree = void (*)(void *data, void *result);

struct TypeLibrary {
    xmlChar *ns;
    void *data;
    TypeHave have;
    TypeCheck check;
    TypeCompare comp;
    TypeFacet facet;
    TypeFree freef;
};

// The library registered under a namespace, or NULL.
TypeLibrary *findTypeLibrary(const xmlChar *ns) noexcept;
// Adds a library to the registry (data is handed back to its functions);
// 0, or -1 after a report on the generic channel.
int registerTypeLibrary(const xmlChar *ns, void *data, TypeHave have, TypeCheck check,
                        TypeCompare comp, TypeFacet facet, TypeFree freef) noexcept;
// A new copy of a value with leading and trailing blanks dropped and inner
// runs of blanks collapsed to one space; NULL when out of memory.
xmlChar *normalizeValue(const xmlChar *str) noexcept;

}  // namespace ostrel2::relaxng

struct xmlRelaxNG {
    void *_private;
    ostrel2::relaxng::Grammar *topgrammar;
    xmlDocPtr doc;
    int idref;
    ostrel2::relaxng::Document *documents;
    ostrel2::relaxng::Include *includes;
    int defNr;
    ostrel2::relaxng::Define **defTab;
    // Slots of attribute pattern summaries its defines use.
    int attrSlots;
};

struct xmlRelaxNGParserCtxt {
    void *userData;
    xmlRelaxNGValidityErrorFunc error;
    xmlRelaxNGValidityWarningFunc warning;
    xmlStructuredErrorFunc serror;

    ostrel2::relaxng::Grammar *grammar;
    ostrel2::relaxng::Grammar *parentgrammar;
    int flags;
    int nbErrors;

    int nbInterleaves;
    xmlHashTablePtr interleaves;

    ostrel2::relaxng::Document *documents;
    ostrel2::relaxng::Include *includes;
    xmlChar *URL;
    xmlDocPtr document;

    int defNr;
    int defMax;
    ostrel2::relaxng::Define **defTab;

    const char *buffer;
    int size;

    ostrel2::relaxng::Document *doc;
    int docNr;
    int docMax;
    ostrel2::relaxng::Document **docTab;

    ostrel2::relaxng::Include *inc;
    int incNr;
    int incMax;
    ostrel2::relaxng::Include **incTab;

    int idref;

    xmlAutomataPtr am;
    xmlAutomataStatePtr state;

    int crng;
    int freedoc;

    // Bounds of this implementation: the current depth of the recursive
    // passes, and the count of documents loaded so far.
    int depth;
    int loads;
    // Slots of attribute pattern summaries handed out by compilation.
    int attrSlots;
};

namespace ostrel2::relaxng {

// Validation context flags.
enum : int { kValidIgnorable = 1, kValidMixed = 4, kValidNoErrors = 8 };

struct ValidState {
    xmlNodePtr node;
    xmlNodePtr seq;
    int nbAttrs;
    int maxAttrs;
    int nbAttrLeft;
    xmlChar *value;
    xmlChar *endvalue;
    xmlAttrPtr *attrs;
    // A bit per name hash of the attributes it started with (a consumed
    // attribute keeps its bit): what it can no longer hold is seen at once.
    unsigned long long attrBloom;
};

struct ValidStates {
    int nbState;
    int maxState;
    ValidState **tabState;
    // Index of the states for the duplicate test of long lists (a sibling
    // repetition leaves one state per position): slots hold index + 1 of
    // tabState, 0 when empty; hashedNr states are filed.
    int *hashTab;
    int hashSize;
    int hashedNr;
};

struct Memo;

// A remembered triage answer.
struct TriageMemo {
    const void *table;
    const xmlChar *name;
    const xmlChar *href;
    long run;
    void *found;
};

// One summarised walk: flags + 1 of the context it ran under (0: none
// yet), the interpreter calls it took, and whether it left the sequence
// past ignorable nodes (interleaves do) or where it was.
struct AttrSummary {
    int flags;
    int steps;
    bool skipped;
};

// What a run being kept changed or looked at: a PSVI word written (def on
// node), the error stack popped down to a level (from the bottom when
// absolute), and a stack entry tested (the repeat test of a push against
// code and node, or whether an error concerns the node named name; no
// entry at pos fails the test).
enum MemoNoteKind { kNoteWrite, kNotePop, kNoteRepeat, kNoteConcerns };
struct MemoNote {
    int kind;
    int pos;      // stack position (kNotePop: the level left)
    int code;     // kNoteRepeat: the code pushed; kNotePop: 1 when absolute
    bool outcome;  // of the test
    xmlNodePtr node;
    Define *def;
    const xmlChar *name;
};

struct ValidError {
    int err;
    int flags;  // 1: arg1 and arg2 are owned copies
    xmlNodePtr node;
    xmlNodePtr seq;
    const xmlChar *arg1;
    const xmlChar *arg2;
};

}  // namespace ostrel2::relaxng

struct xmlRelaxNGValidCtxt {
    void *userData;
    xmlRelaxNGValidityErrorFunc error;
    xmlRelaxNGValidityWarningFunc warning;
    xmlStructuredErrorFunc serror;

    xmlRelaxNGPtr schema;
    xmlDocPtr doc;
    int flags;
    int depth;
    int idref;
    int errNo;

    ostrel2::relaxng::ValidError *err;
    int errNr;
    int errMax;
    ostrel2::relaxng::ValidError *errTab;

    ostrel2::relaxng::ValidState *state;
    ostrel2::relaxng::ValidStates *states;

    ostrel2::relaxng::ValidStates *freeState;
    int freeStatesNr;
    int freeStatesMax;
    ostrel2::relaxng::ValidStates **freeStates;

    xmlRegExecCtxtPtr elem;
    int elemNr;
    int elemMax;
    xmlRegExecCtxtPtr *elemTab;
    int pstate;
    xmlNodePtr pnode;
    ostrel2::relaxng::Define *pdef;
    int perr;

    // Bounds of this implementation: interpreter steps taken and allowed
    // in one validation, and the text of the bound that ended it (NULL
    // while none has).
    long steps;
    long maxSteps;
    const char *limit;
    // The element whose state bound was last widened by its number of
    // children, and that bound (see the interpreter's state limit).
    xmlNodePtr boundNode;
    long boundStates;

    // The element each execution of the push stack validates the content
    // of (NULL for the start's execution), parallel to elemTab.
    xmlNodePtr *elemNodes;

    // Runs of shared defines kept for the run (see rng_memo.cpp), and what
    // they rest on: the generation (moved by every new run), the sibling
    // links an interleave has rewritten (one id per rewiring, the previous
    // one back once it is undone), and a count of what a repeat could not
    // do again (reports shown, memory failures).
    ostrel2::relaxng::Memo *memo;
    // The memo serves only runs that have taken this many steps (a tenth
    // of their budget: shared defines only cost that much when they blow
    // up), or every run when forced (tests).
    long memoFrom;
    bool memoForced;
    long memoGen;
    long linkId;
    long linkIds;
    long sideEffects;
    // While runs are being kept (recording of them open): what they looked
    // at and changed outside their own making, in order; memoLog holds the
    // notes numbered from memoLogBase to memoLogNr.
    int recording;
    ostrel2::relaxng::MemoNote *memoLog;
    int memoLogNr;
    int memoLogBase;
    int memoLogMax;

    // What walks of attribute patterns did where none of their attributes
    // was left (see rng_attrsums.cpp), per slot of the schema they were
    // made for; and the lowest the error stack was popped to since the
    // walk being summarised began.
    ostrel2::relaxng::AttrSummary *attrSums;
    xmlRelaxNGPtr attrSumsSchema;
    int errLow;

    // Triage hash answers by the name and namespace pointers of the nodes
    // asked about, while a tree or a whole element is validated (it holds
    // still meanwhile): entries count for the run whose stamp they carry;
    // triageRun is 0 outside such runs.
    ostrel2::relaxng::TriageMemo *triageMemo;
    long triageRun;
    long triageRuns;
    // Every attribute pattern, reference chain and alternative at a text
    // node walked, no triage answer remembered (tests compare the
    // shortcuts with the walks they stand for).
    bool walkAll;
};

namespace ostrel2::relaxng {

using ValidCtxt = xmlRelaxNGValidCtxt;

// Notes for the runs being kept (only while one is).
void memoNote(ValidCtxt *ctxt, const MemoNote &note) noexcept;
// Whether a stacked error only says that the node named name was not the
// one an alternative wanted.
inline bool errorConcerns(const ValidError *e, const xmlChar *name) noexcept {
    return (e->err == XML_RELAXNG_ERR_ELEMNAME && xmlStrEqual(e->arg2, name)) ||
           (e->err == XML_RELAXNG_ERR_ELEMEXTRANS && xmlStrEqual(e->arg1, name)) ||
           e->err == XML_RELAXNG_ERR_NOELEM || e->err == XML_RELAXNG_ERR_NOTELEM;
}

// Reports (or, while alternatives are explored, stacks) a validation error.
void addValidError(ValidCtxt *ctxt, int err, const xmlChar *arg1, const xmlChar *arg2,
                   int dup) noexcept;
// Reports a memory failure of validation (code 2, level 3) through the
// context's channels.
void validMemoryError(ValidCtxt *ctxt, const char *what) noexcept;
// Shows every stacked error (at most five distinct ones) and empties the
// stack.
void dumpValidErrors(ValidCtxt *ctxt) noexcept;
// Frees the stacked entries down to level and makes the one below the last
// error.
void popValidErrors(ValidCtxt *ctxt, int level) noexcept;
// Frees the stack's copies and its array.
void freeValidErrorStack(ValidCtxt *ctxt) noexcept;
// Puts an entry on the stack as it is (no repeat test; owned arguments
// copied); false on memory failure.
bool appendValidError(ValidCtxt *ctxt, const ValidError *e) noexcept;
// Element name matching of an element or attribute pattern: 1 match, 0
// not, -1 for a name class this matcher does not know.
int matchElementName(ValidCtxt *ctxt, Define *define, xmlNodePtr elem) noexcept;
// Attribute name matching, without reports.
int matchAttributeName(Define *define, xmlAttrPtr prop) noexcept;
// The node itself or the first following sibling that validation cannot
// ignore.
xmlNodePtr skipIgnorable(ValidCtxt *ctxt, xmlNodePtr node) noexcept;

// States: a new one for an element (or, for NULL, the document with its
// root as sequence; NULL then when there is no root), a copy, a release to
// the context's pool, and equality.
ValidState *newValidState(ValidCtxt *ctxt, xmlNodePtr node) noexcept;
ValidState *copyValidState(ValidCtxt *ctxt, ValidState *state) noexcept;
void freeValidState(ValidCtxt *ctxt, ValidState *state) noexcept;
bool equalValidStates(ValidState *state1, ValidState *state2) noexcept;
// State lists, from and back to the context's pool of lists.
ValidStates *newValidStates(ValidCtxt *ctxt, int size) noexcept;
// 1 when the state was appended, 0 when an equal one was there (the new
// one is then released), -1 on memory failure.
int addValidState(ValidCtxt *ctxt, ValidStates *states, ValidState *state) noexcept;
void freeValidStates(ValidCtxt *ctxt, ValidStates *states) noexcept;

// Services of the interpreter for the push interface.
// The multi-state driver: one pattern against the current state(s); 0 or
// -1.
int validatePattern(ValidCtxt *ctxt, Define *def) noexcept;
// The attribute patterns of an element against the current state; 0 or -1.
int validateAttributes(ValidCtxt *ctxt, Define *attrs) noexcept;
// The element end check of the current state (0, or negative), with or
// without reports.
int checkElementEnd(ValidCtxt *ctxt, bool log) noexcept;
// Of several states at an element's end: the index of the one whose
// report tells most (fewest attributes left among those whose children are
// all consumed).
int bestEndState(ValidStates *states) noexcept;
// Releases the current state or state list.
void dropStates(ValidCtxt *ctxt) noexcept;
// The element pattern def reaches through references alone (into
// *element) and the interpreter calls validating def takes to reach it;
// -1 when def is no such chain to an element with a plain name.
int plainElementOf(Define *def, Define **element) noexcept;
// Works out, for every define of a compiled schema, how it fails at an
// element it cannot start with (the fail fields).
void settleFailures(Define **defs, int count) noexcept;
// Names gathered for a summary, with repeats: adds name to (*tab, *nr,
// *max); false when limit names are there already or memory is refused.
bool gatherName(const xmlChar ***tab, int *nr, int *max, int limit, const xmlChar *name) noexcept;
// Sorts the nr names of tab by their bytes and keeps one of each: the
// count kept.
int sortUniqueNames(const xmlChar **tab, int nr) noexcept;
// Whether the nr names of tab, sorted by sortUniqueNames, hold name.
bool sortedNamesHold(const xmlChar *const *tab, int nr, const xmlChar *name) noexcept;
// The bloom bit of a name, and whether a settled define's failNames hold
// the name.
unsigned long long failBit(const xmlChar *name) noexcept;
bool failNamesHold(const Define *def, const xmlChar *name, unsigned long long bit) noexcept;

// Works out which defines consist of plainly named attributes alone and
// hands them summary slots (the attr fields).
void settleAttributePatterns(xmlRelaxNGParserCtxt *ctxt, Define **defs, int count) noexcept;
// Whether the state has none of def's attributes left (by local name).
bool attributesAbsent(const ValidState *st, const Define *def) noexcept;
// The summary slot of def for the way the sequence lies (1: ignorable
// nodes first), NULL on memory failure; slots are made per schema.
AttrSummary *attrSummary(ValidCtxt *ctxt, const Define *def, int way) noexcept;

// Clears the PSVI word of every element from top down (iteratively);
// returns the number of nodes met.
long clearPsviWords(xmlNodePtr top) noexcept;
// Starts the bounds of a run over that many instance nodes, and widens
// them for nodes met later.
void beginRun(ValidCtxt *ctxt, long nodes) noexcept;
void allowNodes(ValidCtxt *ctxt, long nodes) noexcept;
// When a bound ended the run: drops what was stacked, reports the bound
// (code 37) and returns true.
bool reportLimit(ValidCtxt *ctxt) noexcept;

// The push interface's stack: how many executions are open (an element
// whose push opened none is not popped), and dropping them all so that a
// context left mid-stream serves the next stream from its start.
inline int openExecutions(const ValidCtxt *ctxt) noexcept { return ctxt->elemNr; }
void resetPushStack(ValidCtxt *ctxt) noexcept;

// The final check of the references a schema types IDREF or IDREFS (only
// when it does): every one must name an ID of the document, reported
// through the DTD validity messages on the context's error channels. 0
// when they all do (or there is nothing to check), -1 otherwise. Tree
// validation runs it at its end, the reader once the root is left.
int checkReferences(ValidCtxt *ctxt, xmlDocPtr doc) noexcept;

// The memo of shared defines. A define reached again from the same state
// (a choice or repetition over references to one define, nested) would be
// walked afresh each time, for time exponential in the nesting; its run is
// kept instead once it is met a second time, and later meetings repeat its
// outcome: the states it left, its result, the PSVI words it wrote and
// what it did to the error stack. A kept run is repeated only while what
// it rested on holds (the generation, the sibling links, the flags, the
// stack entries it tested); runs that showed reports, met a memory
// failure or a bound, or are too large to keep are not kept.
struct MemoEntry;
struct MemoMark {
    MemoEntry *entry;  // the slot to fill, NULL when the run is not kept
    long serial;       // the slot's, when it was taken
    int level;         // the error stack's level on entry
    long gen;
    long sideEffects;
    int logStart;      // its first note
};
// Before validating def's content against the current single state: 1
// when a kept run was repeated (its result in *ret), else 0 with mark
// telling memoLeave whether to keep the run.
int memoEnter(ValidCtxt *ctxt, Define *def, MemoMark *mark, int *ret) noexcept;
// After the run: keeps it when it qualifies.
void memoLeave(ValidCtxt *ctxt, MemoMark *mark, int ret) noexcept;
// Forgets every kept run (a new run, or a changed tree).
inline void memoForget(ValidCtxt *ctxt) noexcept { ctxt->memoGen++; }

void freeMemo(ValidCtxt *ctxt) noexcept;

using ParserCtxt = xmlRelaxNGParserCtxt;

// Reports a parser error (domain 18, level 2) through the context's
// handlers and counts it; msg is a format taking str1 then str2.
void parserError(ParserCtxt *ctxt, xmlNodePtr node, int code, const char *msg,
                 const xmlChar *str1 = nullptr, const xmlChar *str2 = nullptr) noexcept;
// Reports an allocation failure (code 2, level 3) and counts it.
void parserMemoryError(ParserCtxt *ctxt, const char *what) noexcept;
// The report of a pass that met the depth bound: a code-1 parser error
// naming the limit.
void depthError(ParserCtxt *ctxt, xmlNodePtr node) noexcept;
// Writes "Unimplemented block at relaxng:<line>\n" on the generic channel.
void unimplemented(int line) noexcept;

// True for an element node of the structure namespace with that local name.
bool isRng(const xmlNode *node, const char *name) noexcept;

// Allocates a zero-filled define of that kind, recorded in the define table.
Define *newDefine(ParserCtxt *ctxt, xmlNodePtr node) noexcept;
// Frees one define and what it owns (not its graph neighbours).
void freeDefine(Define *def) noexcept;
void freeGrammar(Grammar *grammar) noexcept;
void freeDocumentList(Document *docu) noexcept;
void freeIncludeList(Include *inc) noexcept;

// Name normalisation in place: a value that starts with a blank loses every
// blank, otherwise only a trailing run of blanks goes.
void normalizeName(xmlChar *str) noexcept;

// The document cleanup of a schema (sub)tree, in place.
void cleanupTree(ParserCtxt *ctxt, xmlNodePtr root) noexcept;

// The readers. readDocument returns a new schema record for a document root.
xmlRelaxNG *readDocument(ParserCtxt *ctxt, xmlNodePtr node) noexcept;
Grammar *readGrammar(ParserCtxt *ctxt, xmlNodePtr nodes) noexcept;
Define *readPatterns(ParserCtxt *ctxt, xmlNodePtr nodes, int group) noexcept;
int readGrammarContent(ParserCtxt *ctxt, xmlNodePtr nodes) noexcept;
// Registers an interleave define in the context's interleave hash.
void addInterleave(ParserCtxt *ctxt, Define *def, int codeOnFailure) noexcept;

// Reference resolution of a grammar, and the reference cycle check.
void resolveReferences(ParserCtxt *ctxt, Grammar *grammar) noexcept;
int checkCycles(ParserCtxt *ctxt, Define *cur, int depth) noexcept;

// The passes that later work fills in: simplification, restriction checks,
// interleave partitions and compilation. For now they leave the graph as
// read.
void simplify(ParserCtxt *ctxt, Define *start) noexcept;
void checkRestrictions(ParserCtxt *ctxt, Define *start) noexcept;
void computePartitions(ParserCtxt *ctxt) noexcept;
void compileStart(ParserCtxt *ctxt, Define *start) noexcept;

// Nullability of a pattern: 1, 0, or -1 when undecided; decided answers are
// cached in the define's flags.
int isNullable(Define *def) noexcept;

// Element lists: the patterns of the wanted kinds met first from a
// pattern, as a NULL-terminated array owned by the caller (NULL when none
// or after errors). Each define is entered once per list; *repeat (when
// given) tells that one holding wanted patterns was met again.
enum ElementListMode { kListElements = 0, kListAttributes = 1, kListAll = 2 };
Define **elementList(ParserCtxt *ctxt, Define *def, int mode, bool *repeat) noexcept;
// 0 when some name may match both, 1 when they are disjoint.
int compareNameClasses(Define *def1, Define *def2) noexcept;
// 1 when either list is missing or empty or no pair overlaps, else 0.
int compareElementLists(Define **list1, Define **list2) noexcept;
// The attribute conflict check of an element or group (1040).
void checkGroupAttributes(ParserCtxt *ctxt, Define *def) noexcept;
// Frees the partition an interleave keeps in its data word.
void freePartition(void *partition) noexcept;

// Interleave partitions.
struct InterleaveGroup {
    Define *rule;
    Define **defs;
    Define **attrs;
};

struct Partition {
    int nbgroups;
    xmlHashTablePtr triage;
    int flags;  // triage mode: 0 none, 1 determinist, 3 determinist with name checks
    InterleaveGroup **groups;
};

}  // namespace ostrel2::relaxng

#endif  // OSTREL2_RELAXNG_RELAXNG_INTERNAL_H
