// Internals shared by the XML Schema sources: the parser context and the
// compiled-schema records, the error core and its reporters, and the
// datatype helpers the schema parser and validator build on.
#ifndef OSTREL2_SCHEMAS_SCHEMAS_INTERNAL_H
#define OSTREL2_SCHEMAS_SCHEMAS_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include <ostrel2/automata.h>
#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/hash.h>
#include <ostrel2/schemas.h>
#include <ostrel2/schemasmodel.h>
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

struct xmlSchemaBucket;

// A link from one schema document to one it imports, includes or redefines.
struct xmlSchemaSchemaRelation {
    xmlSchemaSchemaRelation *next;
    int kind;  // as a bucket's kind
    const xmlChar *importedNamespace;
    xmlSchemaBucket *target;
};

// One schema document of a load.
struct xmlSchemaBucket {
    int kind;   // 0 main, 1 import, 2 include, 3 redefine
    int flags;  // 0x1 marked during searches, 0x2 globals registered
    const xmlChar *location;
    const xmlChar *declaredNamespace;
    const xmlChar *targetNamespace;
    xmlDocPtr doc;
    xmlSchemaSchemaRelation *outgoing;
    int parsed;
    int importCount;
    int callerDocument;
    xmlSchemaItemListPtr globalComponents;
    xmlSchemaItemListPtr localComponents;
    // main and import buckets: the schema of their namespace; include and
    // redefine buckets: the bucket whose schema receives their components.
    xmlSchema *schema;
    xmlSchemaBucket *owner;
};

struct xmlSchemaRedef {
    xmlSchemaRedef *next;
    void *redefining;
    void *innerReference;
    void *redefined;
    const xmlChar *name;
    const xmlChar *refNamespace;
    xmlSchemaBucket *redefinedBucket;
};

struct xmlSchemaSubstGroup {
    xmlSchemaElementPtr head;
    xmlSchemaItemListPtr members;
};

// The state shared by every document of one load.
struct xmlSchemaConstructionCtxt {
    xmlSchema *schema;
    xmlSchemaBucket *rootBucket;
    xmlDictPtr dict;
    xmlSchemaItemListPtr allBuckets;
    xmlSchemaBucket *currentBucket;
    xmlSchemaItemListPtr pendingComponents;
    xmlHashTablePtr substitutionGroups;
    xmlSchemaRedef *firstRedefinition;
    xmlSchemaRedef *lastRedefinition;
    // Hostile input: how deep documents are nested right now.
    int nestingDepth;
    // While the fixup runs: the first built-in type of each simple type
    // met, so that long derivation chains are walked once.
    void *typeFacts;
    // Hostile input: member links made by flattening unions of unions
    // (each union repeats its members' members).
    long flattenedMembers;
    // Hostile input: attribute uses copied in place of attribute group
    // references (each reference repeats all the uses of its group).
    long expandedUses;
};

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
    // Hostile input: how deep model groups, anonymous types and local
    // declarations nest.
    int componentDepth;
};


// Per-element and per-attribute information records of a validation run;
// defined with the validator.
struct xmlSchemaNodeInfo;
struct xmlSchemaAttrInfo;
// Identity-constraint records of a validation run; defined with the
// identity-constraint checks.
struct xmlSchemaAugmentedIDC;
struct xmlSchemaIDCStateObject;
struct xmlSchemaIDCMatcher;
struct xmlSchemaIDCRun;

namespace ostrel2::schemas {

// One ID or IDREF value met in a run (defined with the bookkeeping).
struct IdEntry;
// The set of ID values of a run (defined with the bookkeeping).
struct IdSet;

// The ID and IDREF values of one validation run: every ID value must be
// unique within the validation root and every IDREF must name one of them.
// The values of the simple value being checked wait in the pending list
// until the whole value proved valid (an invalid value binds nothing);
// the references are checked when the validation root ends. Zeroed with
// the context; emptied by every run's readying and finishing.
struct IdBook {
    IdSet *ids;  // ID values of the run
    IdEntry *pending;
    int nbPending;
    int sizePending;
    IdEntry *refs;  // IDREF values of the run, in document order
    int nbRefs;
    int sizeRefs;
    int nesting;  // value checks under way (items and members nest)
};

}  // namespace ostrel2::schemas

// The state of one validation. Its first four fields are those of every
// schema context (see the parser context).
struct xmlSchemaValidCtxt {
    int kind;  // 2
    void *errCtxt;
    xmlValidityErrorFunc error;
    xmlValidityErrorFunc warning;
    xmlStructuredErrorFunc serror;
    xmlSchemaPtr schema;
    xmlDocPtr doc;
    xmlParserInputBufferPtr input;
    int enc;
    xmlSAXHandlerPtr sax;
    xmlParserCtxtPtr parserCtxt;
    void *user_data;
    xmlChar *filename;
    int err;
    int nberrors;
    xmlNodePtr node;
    xmlNodePtr cur;
    xmlSchemaValPtr value;
    int valueWS;
    int options;
    xmlNodePtr validationRoot;
    xmlSchemaParserCtxtPtr pctxt;
    int xsiAssemble;
    int depth;
    xmlSchemaNodeInfo **elemInfos;
    int sizeElemInfos;
    xmlSchemaNodeInfo *inode;
    xmlSchemaAugmentedIDC *aidcs;
    xmlSchemaIDCStateObject *xpathStates;
    xmlSchemaIDCStateObject *xpathStatePool;
    xmlSchemaIDCMatcher *idcMatcherCache;
    void **idcNodes;
    int nbIdcNodes;
    int sizeIdcNodes;
    void **idcKeys;
    int nbIdcKeys;
    int sizeIdcKeys;
    int flags;
    xmlDictPtr dict;
    xmlTextReaderPtr reader;
    xmlSchemaAttrInfo **attrInfos;
    int nbAttrInfos;
    int sizeAttrInfos;
    int skipDepth;
    xmlSchemaItemListPtr nodeQNames;
    int hasKeyrefs;
    int createIDCNodeTables;
    int psviExposeIDCNodeTables;
    int (*locFunc)(void *ctxt, const char **file, unsigned long *line);
    void *locCtxt;
    // The identity-constraint checks' own indexes (augmented records by
    // definition); made on first use.
    xmlSchemaIDCRun *idcRun;
    ostrel2::schemas::IdBook ids;
    // The decoded attribute values of the element a stream starts, one
    // buffer reused from element to element.
    xmlChar *attrText;
    size_t attrTextSize;
    // An external parsed entity a stream of the validator's own parser has
    // just referred to in content: if the parser does not read it (the
    // options do not ask), its content never reaches the validator.
    xmlEntity *pendingEntity;
};

namespace ostrel2::schemas {

inline constexpr int kParserContext = 1;
inline constexpr int kValidationContext = 2;

// The XML Schema namespace name.
extern const xmlChar *const kXsdNamespace;

// ---- Item lists ------------------------------------------------------------
xmlSchemaItemListPtr itemListCreate() noexcept;
void itemListFree(xmlSchemaItemListPtr list) noexcept;
// Appends with an array of initialSize on first use (doubling when full);
// 0 or -1 (reported, list unchanged).
int itemListAddSize(xmlSchemaItemListPtr list, int initialSize, void *item) noexcept;
// Appends with a first array of 20.
int itemListAdd(xmlSchemaItemListPtr list, void *item) noexcept;
int itemListRemove(xmlSchemaItemListPtr list, int index) noexcept;

// Bounds of a load: nesting of documents and number of documents.
inline constexpr int kMaxDocumentNesting = 100;
inline constexpr int kMaxBuckets = 10000;

// ---- Components --------------------------------------------------------------
xmlSchemaPtr newSchema(xmlSchemaParserCtxtPtr ctxt) noexcept;
xmlSchemaConstructionCtxt *newConstructionCtxt(xmlDictPtr dict) noexcept;
void freeConstructionCtxt(xmlSchemaConstructionCtxt *con) noexcept;
void freeBucket(xmlSchemaBucket *bucket) noexcept;
// Frees every item of the list by kind; the array stays, the count is 0.
void componentListFree(xmlSchemaItemListPtr list) noexcept;
void freeAnnotationChain(xmlSchemaAnnotPtr annot) noexcept;
// A redefinition record for a definition read inside <redefine>, made the
// current one; false when out of memory (reported).
bool addRedefinition(xmlSchemaParserCtxtPtr ctxt, void *item, const xmlChar *name,
                     const xmlChar *ns) noexcept;
// Registration of a component made in the current bucket.
int addGlobal(xmlSchemaParserCtxtPtr ctxt, void *item) noexcept;
int addLocal(xmlSchemaParserCtxtPtr ctxt, void *item) noexcept;
int addPending(xmlSchemaParserCtxtPtr ctxt, void *item) noexcept;
xmlSchemaNotationPtr addNotation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                 const xmlChar *name, const xmlChar *ns,
                                 xmlNodePtr node) noexcept;
xmlSchemaParticlePtr addParticle(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int min,
                                 int max) noexcept;
xmlSchemaQNameRefPtr newQNameRef(xmlSchemaParserCtxtPtr ctxt, int refKind,
                                 const xmlChar *name, const xmlChar *ns) noexcept;
xmlSchemaAttributeUsePtr addAttributeUse(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept;
xmlSchemaWildcardPtr addWildcard(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, int kind,
                                 xmlNodePtr node) noexcept;
xmlSchemaModelGroupPtr addModelGroup(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, int kind,
                                     xmlNodePtr node) noexcept;
xmlSchemaAttributePtr addAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                   const xmlChar *name, const xmlChar *ns, xmlNodePtr node,
                                   int topLevel) noexcept;
xmlSchemaElementPtr addElement(xmlSchemaParserCtxtPtr ctxt, const xmlChar *name,
                               const xmlChar *ns, xmlNodePtr node, int topLevel) noexcept;
// A top-level type made while a <redefine> is read also gets its
// redefinition record.
xmlSchemaTypePtr addType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, int kind,
                         const xmlChar *name, const xmlChar *ns, xmlNodePtr node,
                         int topLevel) noexcept;
// The model group definition of that QName, through the import table for
// a foreign namespace.
xmlSchemaModelGroupDefPtr getGroup(xmlSchemaPtr schema, const xmlChar *name,
                                   const xmlChar *ns) noexcept;
void addAnnotation(void *item, xmlSchemaAnnotPtr annot) noexcept;
// The particle dump: two spaces per level (at most 25), one line each.
// With a budget, each particle printed takes one from it; once it is spent
// the dump ends with "particle dump cut short".
void dumpParticle(xmlSchemaParticlePtr particle, FILE *out, int depth,
                  long *budget = nullptr) noexcept;
inline constexpr long kDumpedParticles = 100000;

// ---- Documents -------------------------------------------------------------
int addSchemaDoc(xmlSchemaParserCtxtPtr ctxt, int kind, const xmlChar *location,
                 xmlDocPtr doc, const char *buffer, int size, xmlNodePtr invokingNode,
                 const xmlChar *sourceTargetNamespace, const xmlChar *importNamespace,
                 xmlSchemaBucket **bucket) noexcept;
int parseSchemaDoc(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                   xmlSchemaBucket *bucket) noexcept;
int parseNewDoc(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                xmlSchemaBucket *bucket) noexcept;
// The fixup driver: registration and (for now) nothing more.
int fixupComponents(xmlSchemaParserCtxtPtr ctxt, xmlSchemaBucket *root) noexcept;
int addComponents(xmlSchemaParserCtxtPtr ctxt, xmlSchemaBucket *bucket) noexcept;
xmlSchemaAnnotPtr parseAnnotation(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                                  int needed) noexcept;

// ---- Component parsers --------------------------------------------------------
// How deep model groups, anonymous types and local declarations may nest;
// deeper is the internal error 3069 naming this limit.
inline constexpr int kMaxComponentNesting = 1000;
bool isXsdElement(xmlNodePtr node, const char *name) noexcept;
// The attribute rule: unqualified attributes must be in the allowed list,
// attributes in the XML Schema namespace are never allowed.
void checkAttributes(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node,
                     std::initializer_list<const char *> allowed) noexcept;
// Reports 3043 or 3044 on the bounds attribute of node.
void checkParticleOccurs(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int minOccurs,
                         int maxOccurs) noexcept;
// Top level: the declaration; local: a particle or NULL. *isRef tells that
// a reference was read.
void *parseElement(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                   int topLevel, int *isRef) noexcept;
xmlSchemaAttributePtr parseGlobalAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                           xmlNodePtr node) noexcept;
xmlSchemaModelGroupDefPtr parseModelGroupDef(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                             xmlNodePtr node) noexcept;
// The particle holding the group (withParticle) or the group itself.
void *parseModelGroup(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr node,
                      int kind, int withParticle) noexcept;
// Reads the attribute and attributeGroup children from *child on into
// *list (owner kind 12, 13 or 16), leaving *child at the first other one;
// *hasRefs is set when attribute group references were met. 0 or -1.
int parseAttributeList(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlNodePtr *child,
                       xmlSchemaItemListPtr *list, int ownerKind, int *hasRefs) noexcept;
xmlSchemaAttributeGroupPtr parseAttributeGroupDef(xmlSchemaParserCtxtPtr ctxt,
                                                  xmlSchemaPtr schema, xmlNodePtr node) noexcept;
xmlSchemaWildcardPtr parseAnyAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                       xmlNodePtr node) noexcept;

// ---- Type definitions and identity constraints --------------------------------
// One nesting level more of model groups, anonymous types and local
// declarations; false (the internal error 3069 naming the limit, reported
// for function) when the bound is reached. Every recursive component
// parser goes through these so that a caller's tree cannot exhaust the
// stack.
bool enterNesting(xmlSchemaParserCtxtPtr ctxt, const char *function) noexcept;
void leaveNesting(xmlSchemaParserCtxtPtr ctxt) noexcept;
// <simpleType> and <complexType>, top-level or anonymous: the new type (for
// the schema for schemas possibly a built-in one) or NULL.
xmlSchemaTypePtr parseSimpleType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                 xmlNodePtr node, int topLevel) noexcept;
xmlSchemaTypePtr parseComplexType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                  xmlNodePtr node, int topLevel) noexcept;
// <group ref=...>: the particle whose term is the QName reference, or NULL
// (bounds 0/0 or an error).
xmlSchemaParticlePtr parseGroupRef(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                   xmlNodePtr node) noexcept;
// <unique>, <key> (kind 22, 23) or <keyref> (24) of an element declaration
// whose namespace is targetNamespace: the new definition or NULL.
xmlSchemaIDCPtr parseIdentityConstraint(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                        xmlNodePtr node, int kind,
                                        const xmlChar *targetNamespace) noexcept;

// ---- Attribute readers of the component parsers --------------------------------
// The five schema-time built-in types (token, language, QName, NCName,
// anyURI): 0, 1824 or 1825 (reported), -1.
int pValAttrNodeValue(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr, const xmlChar *value,
                      xmlSchemaTypePtr type) noexcept;
int pValAttr(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr owner, const char *name,
             xmlSchemaTypePtr type, const xmlChar **value) noexcept;
int checkID(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
int checkElementID(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept;
// 0 valid, 1 invalid, -1 NULL value; -1 as a flag refuses that keyword.
int readBlockFinal(const xmlChar *value, int *flags, int ext, int restr, int subst, int list,
                   int uni) noexcept;
int readMinOccurs(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int max,
                  const char *expected) noexcept;
int readMaxOccurs(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int min, int max,
                  const char *expected) noexcept;
int readBoolean(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr owner, const char *name) noexcept;
int readBooleanNode(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept;
int readQNameAttr(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlAttrPtr attr,
                  const xmlChar *value, const xmlChar **ns, const xmlChar **local) noexcept;
// 0 when the namespace may be referenced from the document being parsed,
// else 3004 (reported).
int checkReference(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr owner, xmlAttrPtr attr,
                   const xmlChar *ns) noexcept;

// ---- Schema document utilities ----------------------------------------------
xmlAttrPtr getUnqualifiedAttr(xmlNodePtr node, const char *name) noexcept;
const xmlChar *nodeContent(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept;
// The content of an attribute node (NULL for none), as nodeContent gives it.
const xmlChar *attrValue(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
// The built-in type of that name in the XML Schema namespace.
xmlSchemaTypePtr builtIn(const char *name) noexcept;
// The first element among node and its following siblings; the next
// element sibling of node.
xmlNodePtr firstElement(xmlNodePtr node) noexcept;
xmlNodePtr nextElement(xmlNodePtr node) noexcept;
const xmlChar *resolveLocation(xmlDictPtr dict, const xmlChar *location,
                               xmlNodePtr ctxtNode) noexcept;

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
// The format used unchanged, up to five strings.
void parserError(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int code, const char *format,
                 const xmlChar *str1, const xmlChar *str2, const xmlChar *str3 = nullptr,
                 const xmlChar *str4 = nullptr, const xmlChar *str5 = nullptr) noexcept;
void parserCustomWarning(xmlSchemaParserCtxtPtr ctxt, int code, void *item, xmlNodePtr node,
                         const char *message, const xmlChar *str1, const xmlChar *str2,
                         const xmlChar *str3) noexcept;
// "%s: The attribute '%s' is required but missing.\n" (3036).
void requiredAttrError(xmlSchemaParserCtxtPtr ctxt, void *item, xmlNodePtr owner,
                       const char *name) noexcept;
// "%s: The content is not valid. Expected is %s.\n" and its forms.
void contentError(xmlSchemaParserCtxtPtr ctxt, int code, xmlNodePtr owner, xmlNodePtr child,
                  const char *message, const char *content) noexcept;
// "%sThe attribute '%s' is not allowed.\n" (3035).
void illegalAttrError(xmlSchemaParserCtxtPtr ctxt, xmlAttrPtr attr) noexcept;
// The value error of schema-time checks (see the parser).
void valueError(xmlSchemaParserCtxtPtr ctxt, int code, xmlNodePtr node, xmlSchemaTypePtr type,
                const char *expected, const xmlChar *value, const char *message,
                const xmlChar *str1) noexcept;
// "%s, attribute '%s': <message>.\n" on the attribute (or its owner when
// absent), the description being that of the owner element.
void attrValueError(xmlSchemaParserCtxtPtr ctxt, int code, xmlNodePtr owner, xmlAttrPtr attr,
                    const char *name, const char *message) noexcept;
// "%s: The attributes '%s' and '%s' are mutually exclusive.\n" on attr.
void exclusiveAttrsError(xmlSchemaParserCtxtPtr ctxt, int code, void *item, xmlAttrPtr attr,
                         const char *name1, const char *name2) noexcept;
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
// The kind (1000 to 1011) of a facet name; -1 for any other name.
int facetKindFromName(const xmlChar *name) noexcept;

// ---- Fixup of the parsed components -------------------------------------------
// Codes of the fixup reports without a name of their own in the public
// list.
inline constexpr int kErrUnionCircular = 3003;
inline constexpr int kErrStProps1 = 3008;
inline constexpr int kErrTypeCircular = 3009;
inline constexpr int kErrStProps3 = 3010;
inline constexpr int kErrAttrGroupCircular = 3073;
inline constexpr int kErrGroupDefCircular = 3075;
inline constexpr int kErrAttrUseFixed = 3078;
inline constexpr int kErrAttrValueConstraint = 3079;
inline constexpr int kErrKeyrefRefer = 3080;
inline constexpr int kErrAttrGroupProps = 3087;
inline constexpr int kErrAttrUseProps = 3089;
inline constexpr int kErrAttrIDConstraint = 3090;
inline constexpr int kErrDerivedOK21 = 3031;
inline constexpr int kErrDerivedOK22 = 3032;
inline constexpr int kErrRestrictionUseRequired = 1788;
inline constexpr int kErrRestrictionUseType = 1789;
inline constexpr int kErrRestrictionUseMissing = 1790;
inline constexpr int kErrRestrictionRequiredMissing = 1791;
inline constexpr int kErrIntersectionNotExpressible = 1793;
inline constexpr int kErrUnionNotExpressible = 1794;
inline constexpr int kErrRestrictionWildcardMissing = 1797;
inline constexpr int kErrRestrictionWildcardSubset = 1798;
inline constexpr int kErrRestrictionWildcardProcess = 1799;
inline constexpr int kErrNotValidForUnion = 1826;

// How many member links the flattening of unions may make in one fixup;
// more is the internal error 3069 naming this limit.
inline constexpr long kMaxFlattenedMembers = 1000000;
// How many attribute uses the expansion of attribute group references may
// copy in one fixup; more is the internal error 3069 naming this limit.
inline constexpr long kMaxExpandedUses = 4000000;

// Tests that read the records as the parsers left them stop the fixup once
// the globals are registered.
extern bool fixupStopsAfterRegistration;

// The node of the schema element a QName reference was read from (the
// reference record itself has no field for it).
void setQNameRefNode(xmlSchemaQNameRefPtr ref, xmlNodePtr node) noexcept;
xmlNodePtr qnameRefNode(xmlSchemaQNameRefPtr ref) noexcept;

// Global lookups by name and namespace; NULL when absent.
xmlSchemaTypePtr lookupType(xmlSchemaPtr schema, const xmlChar *name,
                            const xmlChar *ns) noexcept;
xmlSchemaElementPtr lookupElementDecl(xmlSchemaPtr schema, const xmlChar *name,
                                      const xmlChar *ns) noexcept;
xmlSchemaAttributePtr lookupAttributeDecl(xmlSchemaPtr schema, const xmlChar *name,
                                          const xmlChar *ns) noexcept;
xmlSchemaNotationPtr lookupNotation(xmlSchemaPtr schema, const xmlChar *name,
                                    const xmlChar *ns) noexcept;
xmlSchemaAttributeGroupPtr lookupAttributeGroup(xmlSchemaPtr schema, const xmlChar *name,
                                                const xmlChar *ns) noexcept;
xmlSchemaIDCPtr lookupIDC(xmlSchemaPtr schema, const xmlChar *name, const xmlChar *ns) noexcept;
// 1 for global types, elements and attributes and for every other kind.
int componentIsGlobal(void *item) noexcept;
// The {ns}local name of a component (stored in *out when built).
const xmlChar *componentQName(xmlChar **out, void *item) noexcept;
// "<kind text> '<QName>'".
const xmlChar *componentDesignation(xmlChar **out, void *item) noexcept;
xmlNodePtr componentNode(void *item) noexcept;
// 3004: "%s, attribute '%s': The QName value '%s' does not resolve to a(n) %s.\n".
void unresolvedRefError(xmlSchemaParserCtxtPtr ctxt, void *item, xmlNodePtr node,
                        const char *attrName, const xmlChar *refName, const xmlChar *refNs,
                        int refKind, const char *refKindText) noexcept;
bool isSimpleType(xmlSchemaTypePtr type) noexcept;
bool isAnyType(xmlSchemaTypePtr type) noexcept;

// Circularity walks (explicit stacks; each cuts the link that closes a
// circle). 0, or -1 when out of memory.
int checkAttrGroupCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributeGroupPtr group,
                           void *acyclic) noexcept;
int checkTypeCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                      void *acyclic) noexcept;
int checkGroupDefCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaModelGroupDefPtr def,
                          void *acyclic) noexcept;
int checkUnionCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                       void *acyclic) noexcept;
// A set of component pointers for the walks above; NULL when out of memory.
void *newComponentSet() noexcept;
void freeComponentSet(void *set) noexcept;
// 1 when the item was added, 0 when it was there, -1 when out of memory.
int componentSetAdd(void *set, const void *item) noexcept;

// Attribute uses and wildcards.
int expandAttributeGroupRefs(xmlSchemaParserCtxtPtr ctxt, void *item,
                             xmlSchemaWildcardPtr *completeWild, xmlSchemaItemListPtr list,
                             xmlSchemaItemListPtr prohibs) noexcept;
int copyWildcardNs(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr dest,
                   xmlSchemaWildcardPtr source) noexcept;
// 0 admitted, 1 not, -1 without wildcard.
int wildcardAllowsNs(xmlSchemaWildcardPtr wild, const xmlChar *ns) noexcept;
int checkAttrUsesRestriction(xmlSchemaParserCtxtPtr ctxt, int action, void *item,
                             void *baseItem, xmlSchemaItemListPtr uses,
                             xmlSchemaItemListPtr baseUses, xmlSchemaWildcardPtr wild,
                             xmlSchemaWildcardPtr baseWild) noexcept;
// The duplicate and single-ID rules over a use list (3087), removing the
// offending uses.
void checkAttrUseDuplicates(xmlSchemaParserCtxtPtr ctxt, void *item,
                            xmlSchemaItemListPtr uses) noexcept;

// Declaration checks.
bool isDerivedFromID(void *ctxt, xmlSchemaTypePtr type) noexcept;
int checkAttrPropsCorrect(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributePtr attr) noexcept;
int checkAttrUsePropsCorrect(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributeUsePtr use) noexcept;

// Simple types.
int typeFixup(xmlSchemaTypePtr type, void *ctxt) noexcept;
int fixupSimpleTypeStageOne(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept;
int fixupSimpleTypeStageTwo(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept;
int simpleTypeDerivedOK(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                        xmlSchemaTypePtr base, int subset) noexcept;
// The first built-in type on the base chain (the type itself when
// built-in), and the primitive type (anySimpleType or a primitive
// built-in); remembered during a fixup run of ctxt (a schema context or
// NULL).
xmlSchemaTypePtr firstBuiltInType(void *ctxt, xmlSchemaTypePtr type) noexcept;
xmlSchemaTypePtr primitiveTypeOf(void *ctxt, xmlSchemaTypePtr type) noexcept;
void *newTypeFacts() noexcept;
void freeTypeFacts(void *facts) noexcept;
// The first type on the base chain with member types (NULL when none).
xmlSchemaTypeLinkPtr unionMemberTypes(xmlSchemaTypePtr type) noexcept;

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

// ---- Validation context: readying and reporters --------------------------------
// Readies the context for a run: counts and depths reset; without a schema
// a parser context (made when missing, location "*") and an empty schema
// with its construction context, which the run's driver frees with the
// run. 0, or -1 (reported) before anything is validated.
int prepareValidationRun(xmlSchemaValidCtxtPtr vctxt) noexcept;
// The parser context that assembles schemas from instance hints, with the
// validation context's callbacks; 0 or -1 (the internal error reported).
int createParserCtxtOnValidCtxt(xmlSchemaValidCtxtPtr vctxt) noexcept;
// An allocation failure of the validator: counted on the context (which
// may be NULL) as the internal error 1818, reported as out of memory.
void validErrMemory(xmlSchemaValidCtxtPtr ctxt, const char *what) noexcept;
// The error core's branch for validation contexts (domain 17): counts
// errors, finds the location (the node, else the streaming input, the
// document's URL for a given line, the locator, the file name) and raises.
void reportValidationError(xmlSchemaValidCtxtPtr vctxt, int level, int code, xmlNodePtr node,
                           int line, const char *format, const xmlChar *str1,
                           const xmlChar *str2, const xmlChar *str3,
                           const xmlChar *str4) noexcept;

// True once the table is built; test and fuzz code reads it.
bool typesInitialised() noexcept;

// ---- Complex types, element declarations and content models ----------------
inline constexpr int kErrSrcCT1 = 3076;
inline constexpr int kErrCosCTExtends = 3063;
inline constexpr int kErrDerivationOKRestriction = 1787;
inline constexpr int kErrAttrProhibPointless = 3086;
inline constexpr int kErrAllLimited = 3091;
inline constexpr int kErrElemLocalSubst = 3046;
inline constexpr int kErrElemSubstType = 3047;
inline constexpr int kErrElemIDValue = 3048;
inline constexpr int kErrElemSubstCircular = 3049;
inline constexpr int kErrValidDefault = 3059;
inline constexpr int kErrNotDeterminist = 3070;

// A map from component pointers to pointers, for the memos and visited
// sets of the walks below; allocation through the hooks.
class ComponentMap {
public:
    ComponentMap() = default;
    ComponentMap(const ComponentMap &) = delete;
    ComponentMap &operator=(const ComponentMap &) = delete;
    ~ComponentMap();
    // false when absent.
    bool find(const void *key, void **value) const noexcept;
    // false when out of memory.
    bool set(const void *key, void *value) noexcept;

private:
    struct Slot {
        const void *key;
        void *value;
    };
    bool grow() noexcept;
    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t count_ = 0;
};

// Building one type's content model stops past this many automaton states
// (and ten times as many particle visits): 3069 on the type.
inline constexpr int kMaxContentModelStates = 1000000;
// Model groups nest this deep through their terms at most while a content
// model is built; deeper is 3069 on the type.
inline constexpr int kMaxContentModelDepth = 1000;
// Substitution-group memberships are walked at most this many times per
// load (a head chain of n links costs n^2/2); beyond is 3069.
inline constexpr long kMaxSubstGroupSteps = 10000000;

int fixupComplexType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept;
// 0 when type is validly derived from base under the excluded set (0x1
// restriction, 0x2 extension), else nonzero.
int typeDerivedOK(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type, xmlSchemaTypePtr base,
                  int excluded) noexcept;
// 1 when the particle can match nothing at all; every model group is
// judged once per call.
int particleEmptiable(xmlSchemaParticlePtr particle) noexcept;
// X becomes the union of X and Y: 0, 1794 (reported) or -1.
int uniteWildcards(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr x,
                   xmlSchemaWildcardPtr y) noexcept;

// Element declarations of the pending list: the declaration checks and the
// substitution groups (phase of the fixup). 0, or -1 on internal failure.
int checkElementDecls(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending) noexcept;
// The content models of every complex type of the pending list.
void buildContentModels(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending) noexcept;
// Builds one particle from ctxt->currentState; 1 when it is emptiable.
int buildContentModel(xmlSchemaParserCtxtPtr ctxt, xmlSchemaParticlePtr particle) noexcept;


// ---- Validation: information records, element and attribute steps ----------
}  // namespace ostrel2::schemas

// The leading fields of both kinds of information record are the same, so
// that the record reported on (the context's inode) may be either.
struct xmlSchemaNodeInfo {
    int nodeType;  // 1
    xmlNodePtr node;
    int nodeLine;
    const xmlChar *localName;
    const xmlChar *nsName;
    const xmlChar *value;
    xmlSchemaValPtr val;
    xmlSchemaTypePtr typeDef;
    int flags;
    int valNeeded;
    int normVal;
    void *decl;  // element declaration or element wildcard
    int depth;
    void *idcTable;
    void *idcMatchers;
    xmlRegExecCtxtPtr regexCtxt;
    const xmlChar **nsBindings;  // prefix, namespace name pairs
    int nbNsBindings;
    int sizeNsBindings;
    int hasKeyrefs;
    int appliedXPath;
    // Room for the character content copied from a stream; it stays with
    // the record for the next element at this depth (value points into it
    // under kInfoValueInBuffer).
    xmlChar *textBuffer;
    int textBufferSize;
    int textLength;  // of the value while it is in the buffer
    // The content-model run of an element that ended at this depth, kept
    // for the next complex element here to restart instead of a new one.
    xmlRegExecCtxtPtr spareRegex;
};

struct xmlSchemaAttrInfo {
    int nodeType;  // 2
    xmlNodePtr node;
    int nodeLine;
    const xmlChar *localName;
    const xmlChar *nsName;
    const xmlChar *value;
    xmlSchemaValPtr val;
    xmlSchemaTypePtr typeDef;
    int flags;
    xmlSchemaAttributePtr decl;
    xmlSchemaAttributeUsePtr use;
    int state;
    int metaType;
    const xmlChar *vcValue;
    xmlSchemaNodeInfo *parent;
};

namespace ostrel2::schemas {

// Flags of information records.
inline constexpr int kInfoOwnsNames = 0x1;
inline constexpr int kInfoOwnsValue = 0x2;
inline constexpr int kInfoNilled = 0x4;
inline constexpr int kInfoXsiType = 0x8;
inline constexpr int kInfoValueNeeded = 0x10;
inline constexpr int kInfoEmpty = 0x20;
inline constexpr int kInfoHasElemContent = 0x80;
inline constexpr int kInfoContentInvalid = 0x100;
inline constexpr int kInfoNotExpected = 0x200;
inline constexpr int kInfoTypeUnusable = 0x400;
// The value is the record's text buffer (see xmlSchemaNodeInfo).
inline constexpr int kInfoValueInBuffer = 0x800;
// The run of character data now reaching the element: text or CDATA, and
// whether the character content it breaks a rule with was reported. A run
// ends where a child element starts; the parser may hand one run over in
// pieces (around references, at buffer ends), a tree in one node.
inline constexpr int kInfoRunReported = 0x1000;
inline constexpr int kInfoRunText = 0x2000;
inline constexpr int kInfoRunCData = 0x4000;
inline constexpr int kInfoRunMask = kInfoRunReported | kInfoRunText | kInfoRunCData;
// Text and attribute buffers larger than this are freed after use rather
// than kept for the next element.
inline constexpr int kKeptBufferSize = 65536;
// The context validates a stream of SAX events.
inline constexpr int kValidStreaming = 0x1;
// The stream is read by the validator's own parser, which substitutes
// entities once the document type declaration is read (attribute defaults
// declared there keep the unsubstituted form).
inline constexpr int kValidOwnParser = 0x2;
// Option bit 0: defaulted attributes and element content go into the tree.
inline constexpr int kValidCreateDefaults = 0x1;

// The record for the current depth (already advanced), or NULL (reported,
// err set).
xmlSchemaNodeInfo *freshElemInfo(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Advances the depth, takes a fresh record and resets the attribute count:
// 0 or -1 (reported).
int validatorPushElem(xmlSchemaValidCtxtPtr vctxt) noexcept;
// A new attribute record; ownsValue: the value is the record's to free.
int pushAttribute(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr attrNode, int nodeLine,
                  const xmlChar *localName, const xmlChar *nsName, const xmlChar *value,
                  bool ownsValue) noexcept;
void clearAttrInfos(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Frees what the record owns and marks it free (localName NULL).
void clearElemInfo(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept;
// The element steps: 0, a validity code, or -1 (internal, reported).
int validateElem(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Character content of kind 3 (text) or 4 (CDATA); len -1 up to the end;
// copy: the text does not outlive the call.
int pushText(xmlSchemaValidCtxtPtr vctxt, int nodeType, const xmlChar *value, int len,
             bool copy) noexcept;
int validatorPopElem(xmlSchemaValidCtxtPtr vctxt) noexcept;
// The namespace bound to prefix (NULL: the default namespace) where the
// current element is, or NULL.
const xmlChar *lookupNamespace(xmlSchemaValidCtxtPtr vctxt, const xmlChar *prefix) noexcept;
// Readies the context for a run (counters, depths); 0 or -1.
int prepareRun(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Clears the per-run state after a run; the records stay allocated.
void finishRun(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Frees the element and attribute records (the context's destructor).
void freeRunRecords(xmlSchemaValidCtxtPtr vctxt) noexcept;

// Validator reports. The node prefix ("Element 'x': " or "Element 'x',
// attribute 'y': ") of node or of the current record, escaped for use in a
// format; new string, possibly NULL.
xmlChar *validityPrefix(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr node) noexcept;
// Whether the node, or else the current record, is an attribute.
bool reportsOnAttribute(xmlSchemaValidCtxtPtr vctxt, xmlNodePtr node) noexcept;
// prefix + message + ".\n" at level 1 (warning) or 2 (error).
void validityError(xmlSchemaValidCtxtPtr vctxt, int level, int code, xmlNodePtr node,
                   const char *message, const xmlChar *str1 = nullptr,
                   const xmlChar *str2 = nullptr, const xmlChar *str3 = nullptr) noexcept;
// An allocation failure of the validator: counted, err 1818.
void validityErrMemory(xmlSchemaValidCtxtPtr vctxt, const char *what) noexcept;
// The value check of an information record (see checkSimpleValue); with
// the value-needed flag the value is normalised and kept in the record.
int checkInfoValue(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info,
                   xmlSchemaTypePtr type, const xmlChar *value) noexcept;
// 0 admitted, 1 not: a QName value in a validation context, the prefix
// resolved where the current element is; the value of local name and
// namespace is made when val is given.
int validateQNameValue(xmlSchemaValidCtxtPtr vctxt, const xmlChar *value,
                       xmlSchemaValPtr *val) noexcept;

// ---- Identity constraints at validation time ---------------------------------
// The element validator calls these at fixed points of each element: the
// matchers of a declaration's constraints at element start, the element and
// each assessed attribute pushed into the active selector and field
// streams, and at element end the keys and targets completed, node tables
// filled, keyrefs checked and tables moved to the parent. Every call gives
// 0 (or a count) or -1 after an internal error was reported.

// Augmented records for every constraint of the schema's documents (the
// previous run's list is dropped first).
int idcAugmentSchema(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Augmented records for the constraints of the buckets of con from index
// first on (the documents that one assembly step added).
int idcAugmentBuckets(xmlSchemaValidCtxtPtr vctxt, xmlSchemaConstructionCtxt *con,
                      int first) noexcept;
// Starts the matchers of decl's constraints on the current element.
int idcRegisterMatchers(xmlSchemaValidCtxtPtr vctxt, xmlSchemaElementPtr decl) noexcept;
// Pushes the current record (nodeType 1 element, 2 attribute) into every
// active stream: the number of field matches, or -1.
int idcEvaluate(xmlSchemaValidCtxtPtr vctxt, int nodeType) noexcept;
// After an attribute: takes the field values when some field matched it
// (matched > 0), else pops every stream once.
int idcAttributeDone(xmlSchemaValidCtxtPtr vctxt, int matched) noexcept;
// The identity-constraint steps of the current element's end.
int idcElementEnd(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Frees the record's matchers (into the cache) and bindings.
void idcClearElem(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept;
// After a run: keys, items, active states and augmented records go; the
// pools stay until the context is freed.
void idcResetRun(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Everything, pools included (the context's destructor).
void idcFreeRecords(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Texts and equality of computed values as the checks use them: the text
// for display (whitespace ws) or for hashing (collapsed, decimals without a
// final ".0"), 0 or -1; equality 1, 0, or -1 on a comparison failure.
int idcValueToString(xmlSchemaValPtr val, int ws, bool forHash, xmlChar **out) noexcept;
int idcValuesEqual(xmlSchemaValPtr x, xmlSchemaValPtr y) noexcept;
// The number of augmented records of the run; test code reads it.
int idcAugmentedCount(xmlSchemaValidCtxtPtr vctxt) noexcept;

// ---- Schemas assembled from the instance's hints -------------------------------
// At element start of a run without schema: the documents named by the
// element's xsi:schemaLocation or xsi:noNamespaceSchemaLocation are read
// into the run's schema. 0, the parser's error code, or -1.
int assembleByXsi(xmlSchemaValidCtxtPtr vctxt) noexcept;
// ID and IDREF bookkeeping of a run. A value check starts with
// enterValueIds (its mark) and ends with leaveValueIds, which drops what
// the check noted when it failed and, for the outermost check, keeps it
// when it succeeded: 0, or -1 when out of memory (reported).
int settleValueIds(xmlSchemaValidCtxtPtr vctxt, int mark, bool valid) noexcept;
inline int enterValueIds(xmlSchemaValidCtxtPtr vctxt) noexcept {
    vctxt->ids.nesting++;
    return vctxt->ids.nbPending;
}
inline int leaveValueIds(xmlSchemaValidCtxtPtr vctxt, int mark, bool valid) noexcept {
    if (vctxt->ids.nesting > 0) vctxt->ids.nesting--;
    // Most values are neither IDs nor IDREFs.
    return vctxt->ids.nbPending == 0 ? 0 : settleValueIds(vctxt, mark, valid);
}
// Notes a valid value of the built-in ID or IDREF type for the current
// record: 0, 2 when the ID value is already bound in this run, -1 when out
// of memory (reported).
int noteIdValue(xmlSchemaValidCtxtPtr vctxt, int builtInNumber, const xmlChar *value) noexcept;
// At the end of the validation root: reports every IDREF that names no ID
// (1877); 0, that code, or -1.
int checkIdRefs(xmlSchemaValidCtxtPtr vctxt) noexcept;
// Empties the book for the next run; freeIdBook also frees its tables.
void resetIdBook(xmlSchemaValidCtxtPtr vctxt) noexcept;
void freeIdBook(xmlSchemaValidCtxtPtr vctxt) noexcept;

}  // namespace ostrel2::schemas

#endif  // OSTREL2_SCHEMAS_SCHEMAS_INTERNAL_H
