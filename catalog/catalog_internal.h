// Catalog records and the operations the catalog files share: entries,
// catalogs, the loaded-file table, SGML catalog text, the debug channel,
// the no-network scope around lookups for a context that may not reach the
// network, and the catalog step of the entity loader.
#ifndef OSTREL2_CATALOG_CATALOG_INTERNAL_H
#define OSTREL2_CATALOG_CATALOG_INTERNAL_H

#include <cstdio>

#include <ostrel2/catalog.h>
#include <ostrel2/hash.h>

enum xmlCatalogEntryType {
    XML_CATA_REMOVED = -1,
    XML_CATA_NONE = 0,
    XML_CATA_CATALOG,
    XML_CATA_BROKEN_CATALOG,
    XML_CATA_NEXT_CATALOG,
    XML_CATA_GROUP,
    XML_CATA_PUBLIC,
    XML_CATA_SYSTEM,
    XML_CATA_REWRITE_SYSTEM,
    XML_CATA_DELEGATE_PUBLIC,
    XML_CATA_DELEGATE_SYSTEM,
    XML_CATA_URI,
    XML_CATA_REWRITE_URI,
    XML_CATA_DELEGATE_URI,
    SGML_CATA_SYSTEM,
    SGML_CATA_PUBLIC,
    SGML_CATA_ENTITY,
    SGML_CATA_PENTITY,
    SGML_CATA_DOCTYPE,
    SGML_CATA_LINKTYPE,
    SGML_CATA_NOTATION,
    SGML_CATA_DELEGATE,
    SGML_CATA_BASE,
    SGML_CATA_CATALOG,
    SGML_CATA_DOCUMENT,
    SGML_CATA_SGMLDECL
};

enum xmlCatalogType { XML_XML_CATALOG_TYPE = 1, XML_SGML_CATALOG_TYPE = 2 };

struct xmlCatalogEntry {
    xmlCatalogEntry *next;
    xmlCatalogEntry *parent;
    // Entries loaded from the referenced file (catalog, next catalog and
    // delegates); published with release and read with acquire, since
    // lookups read it without the lock while another thread may load.
    xmlCatalogEntry *children;
    int type;  // xmlCatalogEntryType; broken-catalog marking is atomic too
    xmlChar *name;
    xmlChar *value;
    xmlChar *URL;
    int prefer;
    // 1: heads a list owned by the loaded-file table; kOwnsChildren: a top
    // entry whose children list is its catalog's own (made by additions or
    // conversion), decided here so that freeing the catalog never reads a
    // list the table may have freed already.
    int dealloc;
    // Kept for the record's layout; lookups count their nesting themselves,
    // so no shared counter is written during resolution.
    int depth;
    xmlCatalogEntry *group;
};

struct xmlCatalog {
    int type;
    xmlHashTable *sgml;
    int prefer;
    xmlCatalogEntry *xml;
};

namespace ostrel2::catalog {

inline constexpr int kMaxDepth = 50;
inline constexpr int kOwnsChildren = 2;
inline constexpr int kMaxSGMLNesting = 50;

int debugLevel() noexcept;
void debug(const char *fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// Domain 20, level error.
void report(void *node, int code, const char *msg, const xmlChar *s1, const xmlChar *s2,
            const xmlChar *s3) noexcept;
void memoryError(const char *what) noexcept;

xmlCatalogEntry *newEntry(int type, const xmlChar *name, const xmlChar *value,
                          const xmlChar *URL, int prefer, xmlCatalogEntry *group) noexcept;
void freeEntry(xmlCatalogEntry *entry) noexcept;
xmlCatalog *create(int type, int prefer) noexcept;
xmlChar *normalizePubid(const xmlChar *pubID) noexcept;
// The whole file as a NUL-terminated string, or NULL.
xmlChar *readFile(const char *filename) noexcept;
int defaultPrefer() noexcept;

// The SGML side.
struct FileChain {
    const xmlChar *name;
    const FileChain *outer;
};
int parseSGML(xmlCatalog *catal, const xmlChar *content, const char *filename, bool super,
              const FileChain *outer) noexcept;
int appendFile(xmlCatalog *catal, const char *filename, const FileChain *outer) noexcept;
const xmlChar *sgmlLookupSystem(xmlHashTable *sgml, const xmlChar *sysID) noexcept;
const xmlChar *sgmlLookupPublic(xmlHashTable *sgml, const xmlChar *pubID) noexcept;
void dumpSGML(xmlCatalog *catal, FILE *out) noexcept;
void freeSGMLEntry(void *payload, const xmlChar *name) noexcept;

// While alive on a thread, catalog files named by http:// or ftp:// URLs
// are not fetched by that thread's lookups (error 1543 instead); the
// no-network entity loader opens one around its work.
// The entity loader's catalog step: the name to open for a resource after
// the catalogs, as a new string (or URL itself when it must be opened as
// is), or NULL; and the catalog policy as a plain number.
xmlChar *resolveForLoader(const char *URL, const char *ID, xmlParserCtxtPtr ctxt) noexcept;
int policyForLoader() noexcept;
// Marks the calling thread as fetching no network catalog (on) or not, and
// returns the previous mark.
bool setNoNetwork(bool on) noexcept;

class NoNetworkScope {
public:
    explicit NoNetworkScope(bool on) noexcept;
    ~NoNetworkScope();
    NoNetworkScope(const NoNetworkScope &) = delete;
    NoNetworkScope &operator=(const NoNetworkScope &) = delete;

private:
    bool previous_;
};

}  // namespace ostrel2::catalog

#endif  // OSTREL2_CATALOG_CATALOG_INTERNAL_H
