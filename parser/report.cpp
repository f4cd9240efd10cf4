// The parser's reporters: every problem a scanner finds becomes one report
// through the central raiser, and the context's flags follow the kind of
// report (fatal, error, namespace, validity, warning).
#include <array>

#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax.h>

#include "core/prelude_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::parser {

namespace {

// One row pairs an error code with its text. The text has no newline, because reportFatal adds it.
struct FatalText {
    int code;
    const char *text;
};

// Codes of the table that have a text of their own; every other code from
// 1 to 110 prints the default text.
constexpr FatalText kFatalTexts[] = {
    {1, "internal error"},
    {4, "Document is empty"},
    {5, "Extra content at the end of the document"},
    {6, "CharRef: invalid hexadecimal value"},
    {7, "CharRef: invalid decimal value"},
    {8, "CharRef: invalid value"},
    {18, "PEReference at end of document"},
    {19, "PEReference in prolog"},
    {20, "PEReference in epilog"},
    {21, "PEReference: forbidden within markup decl in internal subset"},
    {23, "EntityRef: expecting ';'"},
    {24, "PEReference: no name"},
    {25, "PEReference: expecting ';'"},
    {33, "String not started expecting ' or \""},
    {34, "String not closed expecting \" or '"},
    {36, "EntityValue: \" or ' expected"},
    {37, "EntityValue: \" or ' expected"},
    {38, "Unescaped '<' not allowed in attributes values"},
    {39, "AttValue: \" or ' expected"},
    {43, "SystemLiteral \" or ' expected"},
    {44, "Unfinished System or Public ID \" or ' expected"},
    {46, "xmlParsePI : no target name"},
    {48, "NOTATION: Name expected here"},
    {49, "'>' required to close NOTATION declaration"},
    {50, "'(' required to start ATTLIST enumeration"},
    {51, "')' required to finish ATTLIST enumeration"},
    {52, "MixedContentDecl : '|' or ')*' expected"},
    {54, "ContentDecl : Name or '(' expected"},
    {55, "ContentDecl : ',' '|' or ')' expected"},
    {56, "Text declaration '<?xml' required"},
    {57, "parsing XML declaration: '?>' expected"},
    {59, "XML conditional section not closed"},
    {60, "Content error in the external subset"},
    {61, "DOCTYPE improperly terminated"},
    {62, "Sequence ']]>' not allowed in content"},
    {64, "Invalid PI name"},
    {67, "NmToken expected in ATTLIST enumeration"},
    {69, "MixedContentDecl : '#PCDATA' expected"},
    {70, "SYSTEM or PUBLIC, the URI is missing"},
    {71, "PUBLIC, the Public Identifier is missing"},
    {73, "expected '>'"},
    {74, "EndTag: '</' not found"},
    {75, "expected '='"},
    {78, "standalone accepts only 'yes' or 'no'"},
    {79, "Invalid XML encoding name"},
    {80, "Comment must not contain '--' (double-hyphen)"},
    {82, "external parsed entities cannot be standalone"},
    {83, "XML conditional section '[' expected"},
    {84, "Entity value required"},
    {85, "chunk is not well balanced"},
    {86, "extra content at the end of well balanced chunk"},
    {88, "PEReferences forbidden in internal subset"},
    {89, "Detected an entity reference loop"},
    {92, "Fragment not allowed"},
    {95, "conditional section INCLUDE or IGNORE keyword expected"},
    {96, "Malformed declaration expecting version"},
    {110, "Name too long"},
};

// Highest code the table covers. A row with a larger code needs this raised first, or the table no
// longer compiles.
constexpr int kLastFatalCode = 110;
// Stands in for codes without a row and for codes outside the table, so fatalMessage never returns
// null.
constexpr const char *kUnregistered = "Unregistered error message";

// Spreads the sparse rows over an array indexed directly by code, with one slot more than the last
// code because slot 0 exists too. Every slot starts with the default text and the rows then
// overwrite theirs: slot 4 becomes "Document is empty", while slot 2 has no row and keeps the
// default.
constexpr std::array<const char *, kLastFatalCode + 1> buildFatalTable() {
    std::array<const char *, kLastFatalCode + 1> table{};
    for (auto &slot : table) slot = kUnregistered;
    // Evaluated at compile time, where an index outside the array is an error, so a bad row code
    // stops the build. If two rows shared a code, the later one would win.
    for (const FatalText &row : kFatalTexts) table[row.code] = row.text;
    return table;
}

// Built by the compiler, so lookups need no initialisation at run time and can happen at any point
// of start-up.
constexpr std::array<const char *, kLastFatalCode + 1> kFatalTable = buildFatalTable();

// Texts of the states the push parser never rests in; the IGNORE text has
// no newline of its own.
constexpr const char *kPushStateTexts[] = {
    nullptr,                                           // 0 start
    nullptr,                                           // 1 misc
    "PP: internal error, state == PI\n",               // 2
    nullptr,                                           // 3 DTD
    nullptr,                                           // 4 prolog
    "PP: internal error, state == COMMENT\n",          // 5
    nullptr,                                           // 6 start tag
    nullptr,                                           // 7 content
    nullptr,                                           // 8 CDATA
    nullptr,                                           // 9 end tag
    "PP: internal error, state == ENTITY_DECL\n",      // 10
    "PP: internal error, state == ENTITY_VALUE\n",     // 11
    "PP: internal error, state == ATTRIBUTE_VALUE\n",  // 12
    "PP: internal error, state == SYSTEM_LITERAL\n",   // 13
    nullptr,                                           // 14 epilog
    "PP: internal error, state == IGNORE",             // 15
    "PP: internal error, state == PUBLIC_LITERAL\n",   // 16
};

// The structured channel of a handler: only the version-2 layout has one.
xmlStructuredErrorFunc structuredOf(const xmlParserCtxt *ctxt) noexcept {
    // The magic value is tested before serror is read; a handler without it offers no structured
    // channel, and the raiser gets null instead.
    if (ctxt == nullptr || ctxt->sax == nullptr || ctxt->sax->initialized != XML_SAX2_MAGIC)
        return nullptr;
    return ctxt->sax->serror;
}

// What a fatal report does to the context once it is raised.
void applyFatalEffect(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr) return;
    // Cleared in recovery mode as well, so a recovered document can still be told from a
    // well-formed one. The older entry points read this flag to decide whether to keep the tree.
    ctxt->wellFormed = 0;
    // Without recovery the callbacks stop after the first fatal report; with it they go on and the
    // tree keeps growing.
    if (ctxt->recovery == 0) ctxt->disableSAX = 1;
}

}  // namespace

// Maps a code to its text and accepts any int: 73 gives "expected '>'", while 0, -5 and 111 give
// the default text. The result is static and must not be freed.
const char *fatalMessage(int code) noexcept {
    if (code < 1 || code > kLastFatalCode) return kUnregistered;
    return kFatalTable[static_cast<size_t>(code)];
}

// Gives the text for a state the push parser should not be in, or null where there is nothing to
// report. State 2 returns the PI text, state 3 returns null, and so does anything below 0 or above
// 16.
const char *pushStateMessage(int state) noexcept {
    // Taken from the array itself, so adding a state's row extends the accepted range. Rows are
    // found by position and must stay in the order of the state numbers.
    constexpr int count = sizeof(kPushStateTexts) / sizeof(kPushStateTexts[0]);
    if (state < 0 || state >= count) return nullptr;
    return kPushStateTexts[state];
}

}  // namespace ostrel2::parser

using ostrel2::parser::applyFatalEffect;
using ostrel2::parser::isHalted;
using ostrel2::parser::structuredOf;

namespace {

using ostrel2::asChars;

}  // namespace

// Raises a fatal error whose text comes from the table, with an optional detail. Code 73 prints
// "expected '>'"; with the extra text "abc" it prints "expected '>': abc". The extra text is also
// stored as the error's first string.
void ostrel2::parser::reportFatal(xmlParserCtxt *ctxt, int code, const char *extra) {
    // Once the parse is halted nothing more is reported and no flag changes. Each reporter below
    // starts with the same test, so one failure does not cause a trail of further reports.
    if (isHalted(ctxt)) return;
    const char *text = ostrel2::parser::fatalMessage(code);
    // Set before the raise, so an error callback that looks at the context already finds the new
    // code. The well-formedness flags follow after the raise.
    if (ctxt != nullptr) ctxt->errNo = code;
    if (extra != nullptr)
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                        XML_ERR_FATAL, nullptr, 0, extra, nullptr, nullptr, 0, 0,
                        "%s: %s\n", text, extra);
    else
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                        XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s\n",
                        text);
    applyFatalEffect(ctxt);
}

// For a finished message that is not in the table. It is printed through "%s", so percent signs in
// it are harmless, but no newline is added and the caller has to include one.
void ostrel2::parser::reportFatalMsg(xmlParserCtxt *ctxt, int code, const char *msg) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg);
    applyFatalEffect(ctxt);
}

extern "C" {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

}  // extern "C"

// From here on msg is itself the format string. The compiler cannot check it against the arguments
// and its warnings are switched off for this stretch, so each caller must match the conversions to
// the reporter's parameters: here a single int.
void ostrel2::parser::reportFatalInt(xmlParserCtxt *ctxt, int code, const char *msg, int val) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    // val is passed twice, once for the error record's integer field and once for the format.
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, val, 0, msg, val);
    applyFatalEffect(ctxt);
}

// The format takes one string conversion for val, which is also kept as the record's first string.
void ostrel2::parser::reportFatalStr(xmlParserCtxt *ctxt, int code, const char *msg,
                                     const xmlChar *val) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_FATAL, nullptr, 0, asChars(val), nullptr, nullptr, 0, 0, msg, val);
    applyFatalEffect(ctxt);
}

// The format must take its arguments in the order string, int, string. The record keeps the two
// strings side by side and the number in its integer field.
void ostrel2::parser::reportFatalStrIntStr(xmlParserCtxt *ctxt, int code, const char *msg,
                                           const xmlChar *str1, int val, const xmlChar *str2) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_FATAL, nullptr, 0, asChars(str1), asChars(str2), nullptr, val, 0, msg, str1,
                    val, str2);
    applyFatalEffect(ctxt);
}

// Reports a duplicate attribute by the name as written: a null prefix with "id" gives "Attribute
// id redefined", and prefix "a" with "id" gives "Attribute a:id redefined".
void ostrel2::parser::reportAttributeRedefined(xmlParserCtxt *ctxt, const xmlChar *prefix,
                                               const xmlChar *localname) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = XML_ERR_ATTRIBUTE_REDEFINED;
    // The record's first string is the local name without a prefix, but the prefix when there is
    // one; the local name then moves to the second string.
    if (prefix == nullptr)
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER,
                        XML_ERR_ATTRIBUTE_REDEFINED, XML_ERR_FATAL, nullptr, 0, asChars(localname),
                        nullptr, nullptr, 0, 0, "Attribute %s redefined\n", localname);
    else
        __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER,
                        XML_ERR_ATTRIBUTE_REDEFINED, XML_ERR_FATAL, nullptr, 0, asChars(prefix),
                        asChars(localname), nullptr, 0, 0, "Attribute %s:%s redefined\n", prefix,
                        localname);
    applyFatalEffect(ctxt);
}

// An error that is not fatal: errNo changes, but wellFormed and disableSAX stay, so the parse goes
// on and the document is kept.
void ostrel2::parser::reportErrorStr(xmlParserCtxt *ctxt, int code, const char *msg,
                                     const xmlChar *val) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(val), nullptr, nullptr, 0, 0, msg, val);
}

// Leaves errNo and all flags alone, so a warning cannot change the outcome of a parse or the
// status that saxUserParse returns.
void ostrel2::parser::reportWarning(xmlParserCtxt *ctxt, int code, const char *msg,
                                    const xmlChar *str1) {
    if (isHalted(ctxt)) return;
    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    // The warning callback and its data come from the handler in use; without a context or a
    // handler both stay null.
    if (ctxt != nullptr && ctxt->sax != nullptr) {
        channel = ctxt->sax->warning;
        data = ctxt->userData;
    }
    __xmlRaiseError(structuredOf(ctxt), channel, data, ctxt, nullptr, XML_FROM_PARSER, code,
                    XML_ERR_WARNING, nullptr, 0, asChars(str1), nullptr, nullptr, 0, 0, msg, str1);
}

// Uses the namespace domain and error level. The three strings go to the record and to the format
// in the same order.
void ostrel2::parser::reportNsError(xmlParserCtxt *ctxt, int code, const char *msg,
                                    const xmlChar *info1,
                                    const xmlChar *info2, const xmlChar *info3) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = code;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_NAMESPACE, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(info1), asChars(info2), asChars(info3), 0, 0, msg, info1,
                    info2, info3);
    // Only the namespace flag falls. wellFormed stays as it was, so keepOrFree still returns a
    // document with namespace errors.
    if (ctxt != nullptr) ctxt->nsWellFormed = 0;
}

// The code is fixed, whatever the message says, and neither errNo nor nsWellFormed changes.
void ostrel2::parser::reportNsWarning(xmlParserCtxt *ctxt, const char *msg, const xmlChar *info1,
                                      const xmlChar *info2) {
    if (isHalted(ctxt)) return;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_NAMESPACE,
                    XML_WAR_NS_URI_RELATIVE, XML_ERR_WARNING, nullptr, 0, asChars(info1), asChars(info2),
                    nullptr, 0, 0, msg, info1, info2);
}

// A validity error goes to the callback of the validation context, not to the error callback of
// the SAX handler.
void ostrel2::parser::reportValidity(xmlParserCtxt *ctxt, int code, const char *msg,
                                     const xmlChar *str1,
                                     const xmlChar *str2) {
    if (isHalted(ctxt)) return;
    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    if (ctxt != nullptr) {
        // Recorded before the raise, as in the other error reporters.
        ctxt->errNo = code;
        channel = ctxt->vctxt.error;
        data = ctxt->vctxt.userData;
    }
    __xmlRaiseError(structuredOf(ctxt), channel, data, ctxt, nullptr, XML_FROM_DTD, code,
                    XML_ERR_ERROR, nullptr, 0, asChars(str1), asChars(str2), nullptr, 0, 0, msg, str1,
                    str2);
    // Marks the document invalid but not malformed: wellFormed is untouched, and parsing
    // continues.
    if (ctxt != nullptr) ctxt->valid = 0;
}

// For failures of the parser itself, which are as final as a fatal syntax error. msg may hold one
// string conversion or none; xmlPushInput passes plain text with a null str, and the unused
// argument is ignored.
void ostrel2::parser::reportInternal(xmlParserCtxt *ctxt, const char *msg, const xmlChar *str) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = XML_ERR_INTERNAL_ERROR;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER,
                    XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, asChars(str), nullptr,
                    nullptr, 0, 0, msg, str);
    applyFatalEffect(ctxt);
}

// For a character that is not allowed. The code is fixed and val, the character's number, fills
// the int conversion in msg.
void ostrel2::parser::reportCharError(xmlParserCtxt *ctxt, const char *msg, int val) {
    if (isHalted(ctxt)) return;
    if (ctxt != nullptr) ctxt->errNo = XML_ERR_INVALID_CHAR;
    __xmlRaiseError(nullptr, nullptr, nullptr, ctxt, nullptr, XML_FROM_PARSER,
                    XML_ERR_INVALID_CHAR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr,
                    val, 0, msg, val);
    applyFatalEffect(ctxt);
}

extern "C" {

#pragma GCC diagnostic pop

}  // extern "C"
