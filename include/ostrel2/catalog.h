/* XML and SGML catalogs.
 *
 * Catalogs map public identifiers, system identifiers and URIs to other
 * URIs, so that documents naming remote DTDs and entities can be served
 * from local copies. The xmlACatalog functions work on a catalog the caller
 * holds; the xmlCatalog functions on the process-wide default catalog,
 * built on first use from the XML_CATALOG_FILES environment variable.
 * Document catalogs (from a document's catalog processing instruction) are
 * entry lists kept by the parser context. The catalog records are opaque. */
#ifndef OSTREL2_CATALOG_H
#define OSTREL2_CATALOG_H

#include <stdio.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* The namespace of XML catalog documents. */
#define XML_CATALOGS_NAMESPACE \
    ((const xmlChar *)"urn:oasis:names:tc:entity:xmlns:xml:catalog")
/* The target of the document-catalog processing instruction. */
#define XML_CATALOG_PI ((const xmlChar *)"oasis-xml-catalog")

typedef enum {
    XML_CATA_PREFER_NONE = 0,
    XML_CATA_PREFER_PUBLIC = 1,
    XML_CATA_PREFER_SYSTEM = 2
} xmlCatalogPrefer;

typedef enum {
    XML_CATA_ALLOW_NONE = 0,
    XML_CATA_ALLOW_GLOBAL = 1,
    XML_CATA_ALLOW_DOCUMENT = 2,
    XML_CATA_ALLOW_ALL = 3
} xmlCatalogAllow;

OSTREL2_BEGIN_DECLS

/* ---- catalogs held by the caller ---- */

/* An empty catalog: SGML when sgml is non-zero, else XML. */
OSTREL2_API xmlCatalogPtr xmlNewCatalog(int sgml);
/* Reads a catalog file of either kind; NULL on failure. */
OSTREL2_API xmlCatalogPtr xmlLoadACatalog(const char *filename);
/* Reads an SGML super catalog: its CATALOG lines become entries. */
OSTREL2_API xmlCatalogPtr xmlLoadSGMLSuperCatalog(const char *filename);
/* Moves the entries of an SGML catalog into its XML list; -1 when not SGML. */
OSTREL2_API int xmlConvertSGMLCatalog(xmlCatalogPtr catal);
/* Adds or updates an entry (0, or -1). */
OSTREL2_API int xmlACatalogAdd(xmlCatalogPtr catal, const xmlChar *type,
                               const xmlChar *orig, const xmlChar *replace);
/* Removes the entries named value (0 or 1, or -1). */
OSTREL2_API int xmlACatalogRemove(xmlCatalogPtr catal, const xmlChar *value);
/* Lookups: a new string the caller frees, or NULL. */
OSTREL2_API xmlChar *xmlACatalogResolve(xmlCatalogPtr catal, const xmlChar *pubID,
                                        const xmlChar *sysID);
OSTREL2_API xmlChar *xmlACatalogResolveSystem(xmlCatalogPtr catal, const xmlChar *sysID);
OSTREL2_API xmlChar *xmlACatalogResolvePublic(xmlCatalogPtr catal, const xmlChar *pubID);
OSTREL2_API xmlChar *xmlACatalogResolveURI(xmlCatalogPtr catal, const xmlChar *URI);
/* Writes the catalog to out: SGML one line per entry, XML as a document. */
OSTREL2_API void xmlACatalogDump(xmlCatalogPtr catal, FILE *out);
OSTREL2_API void xmlFreeCatalog(xmlCatalogPtr catal);
/* 1 empty, 0 not empty, -1 for NULL or a catalog that cannot tell. */
OSTREL2_API int xmlCatalogIsEmpty(xmlCatalogPtr catal);

/* ---- the default catalog ---- */

/* The default catalog is made on first use from the files that the
 * XML_CATALOG_FILES environment variable names (separated by blanks), or,
 * when it is not set, from the platform's catalog, file:///etc/xml/catalog
 * (the build setting OSTREL2_DEFAULT_CATALOG). */
OSTREL2_API void xmlInitializeCatalog(void);
OSTREL2_API int xmlLoadCatalog(const char *filename);
/* File names separated by ';' or blanks. */
OSTREL2_API void xmlLoadCatalogs(const char *paths);
OSTREL2_API void xmlCatalogCleanup(void);
OSTREL2_API void xmlCatalogDump(FILE *out);
OSTREL2_API xmlChar *xmlCatalogResolve(const xmlChar *pubID, const xmlChar *sysID);
OSTREL2_API xmlChar *xmlCatalogResolveSystem(const xmlChar *sysID);
OSTREL2_API xmlChar *xmlCatalogResolvePublic(const xmlChar *pubID);
OSTREL2_API xmlChar *xmlCatalogResolveURI(const xmlChar *URI);
OSTREL2_API int xmlCatalogAdd(const xmlChar *type, const xmlChar *orig,
                              const xmlChar *replace);
OSTREL2_API int xmlCatalogRemove(const xmlChar *value);
/* Parses an XML catalog file into a document the caller frees. */
OSTREL2_API xmlDocPtr xmlParseCatalogFile(const char *filename);
OSTREL2_API int xmlCatalogConvert(void);

/* ---- document catalogs ---- */

OSTREL2_API void xmlCatalogFreeLocal(void *catalogs);
OSTREL2_API void *xmlCatalogAddLocal(void *catalogs, const xmlChar *URL);
OSTREL2_API xmlChar *xmlCatalogLocalResolve(void *catalogs, const xmlChar *pubID,
                                            const xmlChar *sysID);
OSTREL2_API xmlChar *xmlCatalogLocalResolveURI(void *catalogs, const xmlChar *URI);

/* ---- configuration ---- */

/* Sets the debug level (negative becomes 0); returns the previous one. */
OSTREL2_API int xmlCatalogSetDebug(int level);
/* Returns the previous default preference. */
OSTREL2_API xmlCatalogPrefer xmlCatalogSetDefaultPrefer(xmlCatalogPrefer prefer);
OSTREL2_API void xmlCatalogSetDefaults(xmlCatalogAllow allow);
OSTREL2_API xmlCatalogAllow xmlCatalogGetDefaults(void);

/* Deprecated: the result lives in a buffer of the library, overwritten by
 * the next call; not for several threads at once. */
OSTREL2_API const xmlChar *xmlCatalogGetSystem(const xmlChar *sysID);
OSTREL2_API const xmlChar *xmlCatalogGetPublic(const xmlChar *pubID);

OSTREL2_END_DECLS

#endif /* OSTREL2_CATALOG_H */
