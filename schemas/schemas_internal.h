// Internals shared by the XML Schema sources: the parser context and the
// compiled-schema records, the error core and its reporters, and the
// datatype helpers the schema parser and validator build on.
#ifndef OSTREL2_SCHEMAS_SCHEMAS_INTERNAL_H
#define OSTREL2_SCHEMAS_SCHEMAS_INTERNAL_H

#include <ostrel2/automata.h>
#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/schemas.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"

// The growable list of the schema processor: components, pending items,
// attribute uses, member lists.
struct xmlSchemaItemList {
    void **items;
    int nbItems;
    int sizeItems;
};

struct xmlSchemaConstructionCtxt;
struct xmlSchemaBucket;
struct xmlSchemaRedef;

// A compiled schema; the component hashes are keyed by local name.
struct xmlSchema {
    const xmlChar *name;
    const xmlChar *targetNamespace;
    xmlDocPtr doc;
    xmlSchemaAnnotPtr annotations;
    int flags;
    xmlHashTablePtr typeTable;
    xmlHashTablePtr attributeTable;
    xmlHashTablePtr attributeGroupTable;
    xmlHashTablePtr elementTable;
    xmlHashTablePtr notationTable;
    xmlHashTablePtr importTable;
    xmlHashTablePtr groupTable;
    xmlDictPtr dict;
    xmlSchemaItemListPtr includedBuckets;
    xmlHashTablePtr constraintTable;
};

// The state of a schema load. Its first four fields are those of every
// schema context (the validation context's too): the error core reads them
// without knowing which of the two it has.
struct xmlSchemaParserCtxt {
    int contextKind;  // 1 parser context, 2 validation context
    void *errorData;
    xmlValidityErrorFunc errorFunc;
    xmlValidityErrorFunc warningFunc;
    int lastError;
    int errorCount;
    xmlStructuredErrorFunc structuredErrorFunc;
    xmlSchemaConstructionCtxt *construction;
    int ownsConstruction;
    xmlSchemaPtr schema;
    const xmlChar *location;
    xmlDocPtr document;
    int preserveDocument;
    const char *buffer;
    int bufferSize;
    xmlAutomataPtr automaton;
    xmlAutomataStatePtr currentState;
    xmlDictPtr dict;
    xmlSchemaTypePtr currentType;
    xmlSchemaValidCtxtPtr validationCtxt;
    int parsingSchemaForSchemas;
    int redefining;
    int stop;
    const xmlChar *targetNamespace;
    xmlSchemaBucket *redefinedBucket;
    xmlSchemaRedef *currentRedef;
    int redefCount;
    xmlSchemaItemListPtr prohibitions;
};

namespace ostrel2::schemas {

inline constexpr int kParserContext = 1;
inline constexpr int kValidationContext = 2;

// The XML Schema namespace name.
extern const xmlChar *const kXsdNamespace;

// ---- Item lists ------------------------------------------------------------
xmlSchemaItemListPtr itemListCreate() noexcept;
void itemListFree(xmlSchemaItemListPtr list) noexcept;

// ---- Contexts --------------------------------------------------------------
// A parser context of kind 1 with its own dictionary and the location "*",
// for checks made outside a schema parse; NULL when out of memory
// (reported).
xmlSchemaParserCtxtPtr newTemporaryParserCtxt() noexcept;

// ---- Error core and reporters ------------------------------------------------
// The core: a report of the given level (1 warning, 2 error) through the
// context's callbacks; up to four strings fill the format.
void reportError(void *ctxt, int level, int code, xmlNodePtr node, int line,
                 const char *format, const xmlChar *str1, const xmlChar *str2,
                 const xmlChar *str3, const xmlChar *str4) noexcept;
// An allocation failure in the schema parser domain, counted on the context.
void parserErrMemory(xmlSchemaParserCtxtPtr ctxt, const char *what) noexcept;
// An allocation failure of the datatype library.
void typeErrMemory(xmlNodePtr node, const char *what) noexcept;
// "Internal error: <function>, <message>.\n" (3069 for a parser context).
void internalError(void *ctxt, const char *function, const char *message,
                   const xmlChar *str = nullptr) noexcept;
// "<description of item/node>: <message>.\n".
void parserCustomError(xmlSchemaParserCtxtPtr ctxt, int code, void *item,
                       xmlNodePtr node, const char *message, const xmlChar *str1,
                       const xmlChar *str2, const xmlChar *str3) noexcept;
// "'<value>' is not a valid value of the atomic type 'xs:int'.\n" and the
// like, after the node prefix.
void simpleTypeError(void *ctxt, int code, xmlNodePtr node, const xmlChar *value,
                     xmlSchemaTypePtr type) noexcept;
// Writes "Unimplemented block at <file>:<line>\n" on the generic channel.
void unimplemented(const char *file, int line) noexcept;

// Texts of reports. Each stores a new string in *out (freeing the old one)
// and returns the text to print.
const xmlChar *describeItem(xmlChar **out, void *item, xmlNodePtr node) noexcept;
// "{ns}local" when ns is given (stored in *out), else local (or "(NULL)").
const xmlChar *qnameForReport(xmlChar **out, const xmlChar *ns,
                              const xmlChar *local) noexcept;
const char *componentKindName(int kind) noexcept;
const char *facetKindName(int kind) noexcept;

// ---- Datatype helpers for the schema processor ---------------------------
// The value check of a string against a simple type (built-in types only
// for now): 0, 1824, 1825, 1826 or -1.
int checkSimpleValue(void *ctxt, xmlNodePtr node, xmlSchemaTypePtr type,
                     const xmlChar *value, xmlSchemaValPtr *retVal, int fireErrors,
                     int normalize, int isNormalized) noexcept;
// The whitespace value of a type: 1 preserve, 2 replace, 3 collapse, 0 for
// a union, -1 without variety.
int typeWhitespace(xmlSchemaTypePtr type) noexcept;
// A normalised copy of value for the type, or NULL when it keeps its form.
xmlChar *normalizeForType(xmlSchemaTypePtr type, const xmlChar *value) noexcept;

// True once the table is built; test and fuzz code reads it.
bool typesInitialised() noexcept;

}  // namespace ostrel2::schemas

#endif  // OSTREL2_SCHEMAS_SCHEMAS_INTERNAL_H
