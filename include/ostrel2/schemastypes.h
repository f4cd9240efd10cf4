/* XML Schemas: the built-in datatypes. Checking lexical values against
 * them, typed values, their comparison and canonical forms, and facets.
 *
 * The table of built-in types is process-wide and unlocked: it is built by
 * the first caller that needs it (xmlSchemaInitTypes, the lookups, the
 * value checks, a schema parse) and freed by xmlSchemaCleanupTypes (also
 * from xmlCleanupParser). A program that uses the datatypes on several
 * threads builds the table first; records handed out before a clean-up
 * dangle after it. */
#ifndef OSTREL2_SCHEMASTYPES_H
#define OSTREL2_SCHEMASTYPES_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/schemasmodel.h>

OSTREL2_BEGIN_DECLS

/* ---- The table of built-in types ---------------------------------------- */

/* Builds the table once: 0 (also when built already), -1 on failure, after
 * which the next call tries again. */
OSTREL2_API int xmlSchemaInitTypes(void);
/* Frees the table when it was built; safe to repeat. */
OSTREL2_API void xmlSchemaCleanupTypes(void);
/* The built-in type of that name in the XML Schema namespace, or NULL. */
OSTREL2_API xmlSchemaTypePtr xmlSchemaGetPredefinedType(const xmlChar *name,
                                                        const xmlChar *ns);
/* The built-in type of number 1 to 46, or NULL. */
OSTREL2_API xmlSchemaTypePtr xmlSchemaGetBuiltInType(xmlSchemaValueKind type);
/* 1 when the facet kind applies to the built-in type, 0 when not, -1 for a
 * NULL or non-built-in type. */
OSTREL2_API int xmlSchemaIsBuiltInTypeFacet(xmlSchemaTypePtr type, int facetType);
/* The item type of NMTOKENS, IDREFS and ENTITIES, else NULL. */
OSTREL2_API xmlSchemaTypePtr xmlSchemaGetBuiltInListSimpleTypeItemType(xmlSchemaTypePtr type);

/* ---- Facets and typed values -------------------------------------------- */

OSTREL2_API xmlSchemaFacetPtr xmlSchemaNewFacet(void);
OSTREL2_API void xmlSchemaFreeFacet(xmlSchemaFacetPtr facet);
/* A string value (kind 1 only) that takes value over. */
OSTREL2_API xmlSchemaValPtr xmlSchemaNewStringValue(xmlSchemaValueKind type,
                                                    const xmlChar *value);
/* Values that take both strings over. */
OSTREL2_API xmlSchemaValPtr xmlSchemaNewNOTATIONValue(const xmlChar *name,
                                                      const xmlChar *ns);
OSTREL2_API xmlSchemaValPtr xmlSchemaNewQNameValue(const xmlChar *namespaceName,
                                                   const xmlChar *localName);
/* Frees the value and the rest of its chain. */
OSTREL2_API void xmlSchemaFreeValue(xmlSchemaValPtr val);
/* A deep copy of the chain; NULL for list and anyType values. */
OSTREL2_API xmlSchemaValPtr xmlSchemaCopyValue(xmlSchemaValPtr val);
OSTREL2_API int xmlSchemaValueAppend(xmlSchemaValPtr prev, xmlSchemaValPtr cur);
OSTREL2_API xmlSchemaValPtr xmlSchemaValueGetNext(xmlSchemaValPtr cur);
OSTREL2_API const xmlChar *xmlSchemaValueGetAsString(xmlSchemaValPtr val);
OSTREL2_API int xmlSchemaValueGetAsBoolean(xmlSchemaValPtr val);
OSTREL2_API xmlSchemaValueKind xmlSchemaGetValType(xmlSchemaValPtr val);

/* ---- Lexical values ------------------------------------------------------ */

/* 0 valid, 1 invalid, 2 duplicate ID or invalid IDREFS item, 3 a document
 * is needed (ENTITY, ENTITIES, NOTATION), 4 no such unparsed entity, -1
 * internal error. The value is whitespace-normalised for the type first;
 * node, when given, is the attribute or element the value belongs to (ID
 * and IDREF values are registered in its document). */
OSTREL2_API int xmlSchemaValPredefTypeNode(xmlSchemaTypePtr type, const xmlChar *value,
                                           xmlSchemaValPtr *val, xmlNodePtr node);
/* As above for a value already normalised. */
OSTREL2_API int xmlSchemaValPredefTypeNodeNoNorm(xmlSchemaTypePtr type,
                                                 const xmlChar *value,
                                                 xmlSchemaValPtr *val, xmlNodePtr node);
OSTREL2_API int xmlSchemaValidatePredefinedType(xmlSchemaTypePtr type,
                                                const xmlChar *value,
                                                xmlSchemaValPtr *val);
/* A copy with tab, line feed and carriage return made spaces, or NULL when
 * there is none. */
OSTREL2_API xmlChar *xmlSchemaWhiteSpaceReplace(const xmlChar *value);
/* A copy with whitespace trimmed and inner runs made one space, or NULL
 * when nothing would change. */
OSTREL2_API xmlChar *xmlSchemaCollapseString(const xmlChar *value);

/* ---- Comparison and canonical forms -------------------------------------- */

/* -1, 0, 1 by order; 2 incomparable; -2 error. */
OSTREL2_API int xmlSchemaCompareValues(xmlSchemaValPtr x, xmlSchemaValPtr y);
OSTREL2_API int xmlSchemaCompareValuesWhtsp(xmlSchemaValPtr x, xmlSchemaWhitespaceMode xws,
                                            xmlSchemaValPtr y, xmlSchemaWhitespaceMode yws);
/* A new canonical string in retValue (caller frees): 0; 1 for a kind
 * without canonical form ("???"); -1 on failure. */
OSTREL2_API int xmlSchemaGetCanonValue(xmlSchemaValPtr val, const xmlChar **retValue);
OSTREL2_API int xmlSchemaGetCanonValueWhtsp(xmlSchemaValPtr val, const xmlChar **retValue,
                                            xmlSchemaWhitespaceMode ws);

/* ---- Facet checks -------------------------------------------------------- */

/* 0 valid, -1 internal error, else the code of the facet violated. */
OSTREL2_API int xmlSchemaValidateFacet(xmlSchemaTypePtr base, xmlSchemaFacetPtr facet,
                                       const xmlChar *value, xmlSchemaValPtr val);
OSTREL2_API int xmlSchemaValidateFacetWhtsp(xmlSchemaFacetPtr facet,
                                            xmlSchemaWhitespaceMode fws,
                                            xmlSchemaValueKind valType,
                                            const xmlChar *value, xmlSchemaValPtr val,
                                            xmlSchemaWhitespaceMode ws);
OSTREL2_API int xmlSchemaValidateLengthFacet(xmlSchemaTypePtr type, xmlSchemaFacetPtr facet,
                                             const xmlChar *value, xmlSchemaValPtr val,
                                             unsigned long *length);
OSTREL2_API int xmlSchemaValidateLengthFacetWhtsp(xmlSchemaFacetPtr facet,
                                                  xmlSchemaValueKind valType,
                                                  const xmlChar *value, xmlSchemaValPtr val,
                                                  unsigned long *length,
                                                  xmlSchemaWhitespaceMode ws);
OSTREL2_API int xmlSchemaValidateListSimpleTypeFacet(xmlSchemaFacetPtr facet,
                                                     const xmlChar *value,
                                                     unsigned long actualLen,
                                                     unsigned long *expectedLen);
OSTREL2_API unsigned long xmlSchemaGetFacetValueAsULong(xmlSchemaFacetPtr facet);
/* Checks a facet's own value when a schema declares it: 0, -1, or the
 * schema-parser error code reported. ctxt may be NULL; name is unused. */
OSTREL2_API int xmlSchemaCheckFacet(xmlSchemaFacetPtr facet, xmlSchemaTypePtr typeDecl,
                                    xmlSchemaParserCtxtPtr ctxt, const xmlChar *name);

OSTREL2_END_DECLS

#endif /* OSTREL2_SCHEMASTYPES_H */
