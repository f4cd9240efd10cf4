// Internals of the parser shared by its files: the reporters every scanner
// uses, the window constants, and the operations other parser files call but
// programs do not see.
#ifndef OSTREL2_PARSER_PARSER_INTERNAL_H
#define OSTREL2_PARSER_PARSER_INTERNAL_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>

namespace ostrel2::parser {

// Look-ahead the parser keeps between cursor and end before it reads more.
inline constexpr int kInputChunk = 250;
// Bytes kept behind the cursor when consumed input is dropped.
inline constexpr int kLineLength = 80;
// Consumed and look-ahead bytes at which the window rules shrink.
inline constexpr int kShrinkThreshold = 500;
// Largest look-ahead or consumed window of one input without the huge option.
inline constexpr std::ptrdiff_t kMaxLookup = 10000000;
// Entity inputs stacked above the document entity, without and with the
// huge option.
inline constexpr int kMaxInputDepth = 40;
inline constexpr int kMaxInputDepthHuge = 100;
// What a refill of the window buffers ahead of the cursor at least, however
// short the reads of the source.
inline constexpr std::ptrdiff_t kLookAheadFloor = 32;

// Size limit of a parser context's dictionary.
inline constexpr size_t kMaxDictBytes = 10000000;

// A halted parse (state end with SAX disabled) reports nothing more.
inline bool isHalted(const xmlParserCtxt *ctxt) noexcept {
    return ctxt != nullptr && ctxt->disableSAX != 0 && ctxt->instate == XML_PARSER_EOF;
}

// Bytes between the cursor and the end of the current input.
inline std::ptrdiff_t bytesAhead(const xmlParserInput *in) noexcept {
    return in->end - in->cur;
}

// Saturating addition for the unsigned long counters.
inline unsigned long saturatingAdd(unsigned long a, unsigned long b) noexcept {
    return b > ULONG_MAX - a ? ULONG_MAX : a + b;
}

// The one step of the line and column counters: they stop at INT_MAX
// instead of overflowing (a count at its cap stays there). n >= 0.
inline int countForward(int count, std::ptrdiff_t n = 1) noexcept {
    return static_cast<std::ptrdiff_t>(count) > INT_MAX - n ? INT_MAX
                                                            : static_cast<int>(count + n);
}
// A line feed was read: the next line, column 1.
inline void advanceLine(xmlParserInput *in) noexcept {
    in->line = countForward(in->line);
    in->col = 1;
}
// n characters of one line were read.
inline void advanceCol(xmlParserInput *in, std::ptrdiff_t n = 1) noexcept {
    in->col = countForward(in->col, n);
}

// The shared empty text of a halted input.
extern const xmlChar kEmptyInput[1];

// Frees what a context's string field holds unless the dictionary owns it.
void freeUnlessDict(xmlParserCtxt *ctxt, const xmlChar *str) noexcept;

// The fixed text of a fatal code from 1 to 110.
const char *fatalMessage(int code) noexcept;

// The text the push parser prints for a state it never stops in, or NULL
// for the states it does.
const char *pushStateMessage(int state) noexcept;

// Copies a caller's handler into the context's block by its marker: the
// whole record for the version-2 layout, the older layout's slots otherwise.
void copyHandler(xmlSAXHandler *to, const xmlSAXHandler *from) noexcept;

// The encoding error of malformed UTF-8, with the four bytes at the input's
// cursor when that many lie ahead.
void reportNotUtf8(xmlParserCtxt *ctxt, const xmlParserInput *in) noexcept;

// Line ends are normalized on input from an external entity (the document
// included); an internal entity's replacement text holds carriage returns
// only where character references put them, and they stay as they are. An
// input keeps its carriage returns when it reads an internal entity's text,
// or while a scope below marks it as the input of an internal entity's
// content parsed in a context of its own.
bool keepsCarriageReturns(const xmlParserInput *in) noexcept;

// Marks an input as holding an internal entity's replacement text for the
// life of the scope, on this thread; scopes nest.
class ReplacementTextScope {
public:
    explicit ReplacementTextScope(const xmlParserInput *in) noexcept;
    ~ReplacementTextScope();
    ReplacementTextScope(const ReplacementTextScope &) = delete;
    ReplacementTextScope &operator=(const ReplacementTextScope &) = delete;

private:
    const xmlParserInput *saved_;
};

// xmlParserGrow reading on until want bytes lie ahead of the cursor (or
// the source ends): bytes read, or negative after halting the parse.
// xmlParserGrow itself is growWindow(ctxt, kLookAheadFloor).
int growWindow(xmlParserCtxt *ctxt, std::ptrdiff_t want);

// Pops and frees every input but the first and turns the first into the
// halted input.
void releaseInputs(xmlParserCtxt *ctxt) noexcept;

// After the epilog, once the whole input has been given: fatal error 5 for
// anything left (a NUL byte included), else fatal error 81 for a truncated
// last character. The pull and the push parser end documents alike.
void checkDocumentEnd(xmlParserCtxt *ctxt) noexcept;

// Private state that a higher family (the tree builder) hangs off a
// context without changing its public layout: at most one record per
// context, found by the context's address, given back through its release
// function when the context is freed or reset (or by its owner earlier).
// The record is allocated by its owner through the hooks.
struct ContextState {
    xmlParserCtxt *ctxt = nullptr;
    void (*release)(ContextState *) noexcept = nullptr;
    ContextState *next = nullptr;  // the registry's chain
};
// The context's record of the given kind (its release function) or NULL;
// costs one atomic load while no context has a record.
ContextState *contextState(const xmlParserCtxt *ctxt,
                           void (*kind)(ContextState *) noexcept) noexcept;
// Attaches state (its ctxt and release set) to its context, which has no
// record of that kind.
void attachContextState(ContextState *state) noexcept;
// Detaches the context's records, if any, and calls their release functions.
void releaseContextState(xmlParserCtxt *ctxt) noexcept;
// Detaches and releases the context's record of one kind, if any.
void releaseContextState(xmlParserCtxt *ctxt, void (*kind)(ContextState *) noexcept) noexcept;
// The registry's change count: a record found for a context is still that
// context's while the count has not moved (an owner that looks its record
// up on every call may keep it that long).
extern std::atomic<unsigned long> contextStateChanges;
inline unsigned long contextStateGeneration() noexcept {
    return contextStateChanges.load(std::memory_order_acquire);
}

// Frees the list of document catalogs a context holds.
void freeLocalCatalogs(void *catalogs) noexcept;

// The default SAX2 handlers live above the parser (sax2/) and are reached
// through the hook table: the entity lookup of the default handler, and the
// defaults a context's handler gets.
xmlEntityPtr defaultGetEntity(xmlParserCtxtPtr ctxt, const xmlChar *name) noexcept;
void defaultSaxVersion(xmlSAXHandler *handler, int version) noexcept;
// The calling thread's default handler record (compared with, never freed)
// and default locator; NULL without the SAX2 family.
const xmlSAXHandler *defaultSaxHandler() noexcept;
xmlSAXLocator *defaultSaxLocator() noexcept;

// True while the parser reads external markup: the external subset, or an
// external parameter entity (however deeply referenced).
bool inExternalMarkup(const xmlParserCtxt *ctxt) noexcept;
// The value the attribute table of the start tags (attsSpecial) keeps: the
// declared type, with kExternalMarkup added for a declaration read from
// external markup.
inline constexpr intptr_t kExternalMarkup = 0x10000;
inline int specialType(const void *payload) noexcept {
    return static_cast<int>(reinterpret_cast<intptr_t>(payload) & (kExternalMarkup - 1));
}
inline bool specialExternal(const void *payload) noexcept {
    return (reinterpret_cast<intptr_t>(payload) & kExternalMarkup) != 0;
}

// A declaration or a content-model group (group) that began in the input
// with id startId ended in another one. A declaration begun in a parameter
// entity's text and ended after it breaks the rule that a reference between
// declarations holds whole declarations (fatal, 90). A parameter entity
// referenced inside a declaration or group that holds only part of it breaks
// a validity constraint: reported (90, as an error) when validating only.
void reportEntityBoundary(xmlParserCtxt *ctxt, int startId, bool group,
                          const char *msg) noexcept;

// The value of attribute attname on element localname had to be normalised
// by a declaration of external markup in a standalone document (530).
void reportStandaloneNormalization(xmlParserCtxt *ctxt, const xmlChar *attname,
                                   const xmlChar *localname) noexcept;

// Validity of references in content that the finished tree no longer shows
// (content_validity.cpp). Both do nothing unless the context validates.
// A character reference to white space in element content: literal white
// space only may stand between child elements.
void validateCharRefInContent(xmlParserCtxt *ctxt, int value) noexcept;
// A reference to a general entity in content: its replacement text may hold
// such character references, and with substitution an empty entity leaves
// no trace in an element declared EMPTY.
void validateEntityInContent(xmlParserCtxt *ctxt, xmlEntity *ent) noexcept;
// A start tag's xmlns:xml, which binds nothing new and makes no namespace
// declaration in the tree, is still an attribute: it must be declared for
// the element (prefix and localname).
void validateXmlPrefixDecl(xmlParserCtxt *ctxt, const xmlChar *prefix,
                           const xmlChar *localname) noexcept;

// ---- reporters (hidden) ----------------------------------------------------

// Fatal error with the code's table text, and the extra text after ": ".
void reportFatal(xmlParserCtxt *ctxt, int code, const char *extra);
// Fatal error whose message is printed as it stands (never as a format).
void reportFatalMsg(xmlParserCtxt *ctxt, int code, const char *msg);
void reportFatalInt(xmlParserCtxt *ctxt, int code, const char *msg,
                    int val);
void reportFatalStr(xmlParserCtxt *ctxt, int code, const char *msg,
                    const xmlChar *val);
void reportFatalStrIntStr(xmlParserCtxt *ctxt, int code, const char *msg,
                          const xmlChar *str1, int val,
                          const xmlChar *str2);
void reportAttributeRedefined(xmlParserCtxt *ctxt, const xmlChar *prefix,
                              const xmlChar *localname);
void reportErrorStr(xmlParserCtxt *ctxt, int code, const char *msg,
                    const xmlChar *val);
void reportWarning(xmlParserCtxt *ctxt, int code, const char *msg,
                   const xmlChar *str1);
void reportNsError(xmlParserCtxt *ctxt, int code, const char *msg,
                   const xmlChar *info1, const xmlChar *info2,
                   const xmlChar *info3);
void reportNsWarning(xmlParserCtxt *ctxt, const char *msg,
                     const xmlChar *info1, const xmlChar *info2);
void reportValidity(xmlParserCtxt *ctxt, int code, const char *msg,
                    const xmlChar *str1, const xmlChar *str2);
void reportInternal(xmlParserCtxt *ctxt, const char *msg,
                    const xmlChar *str);
void reportCharError(xmlParserCtxt *ctxt, const char *msg, int val);

// ---- context and inputs (hidden) ------------------------------------------

// Initialises a context with a caller's handler and user data; 0 or -1.
int setupParserCtxt(xmlParserCtxt *ctxt, const xmlSAXHandler *sax,
                    void *userData);
// Applies option bits, first replacing the context's encoding name by a
// copy of encoding when one is given; returns the bits it did not handle.
int applyOptions(xmlParserCtxt *ctxt, int options, const char *encoding);
// Pops and frees the current input (more than one is stacked).
xmlChar popInputWorker(xmlParserCtxt *ctxt);
// A new context reading an external entity.
xmlParserCtxt *createEntityParserCtxtWorker(
    const xmlSAXHandler *sax, void *userData, const xmlChar *URL, const xmlChar *ID,
    const xmlChar *base, xmlParserCtxt *parent);

// ---- entity loader (hidden) ------------------------------------------------

xmlParserInput *defaultEntityLoader(const char *URL, const char *ID,
                                    xmlParserCtxt *ctxt);
// 0 when the path cannot be examined, 2 for a directory, 1 otherwise.
int localResourceExists(const char *path);

}  // namespace ostrel2::parser

#endif  // OSTREL2_PARSER_PARSER_INTERNAL_H
