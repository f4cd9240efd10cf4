/* Hash tables keyed by one to three strings.
 *
 * A table belongs to one thread at a time; nothing is locked. A table bound
 * to a dictionary interns the key parts the dictionary does not hold yet,
 * so it also follows the dictionary's rule (dict.h): while other threads use
 * that dictionary, the table adds only keys already interned there. Tables
 * grow with their number of entries, so the order in which a scan visits the
 * entries of a large table depends on its size. */
#ifndef OSTREL2_HASH_H
#define OSTREL2_HASH_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Disposes of a payload that is replaced, removed or freed with its table. */
typedef void (*xmlHashDeallocator)(void *payload, const xmlChar *name);
/* Returns a copy of a payload, for xmlHashCopy. */
typedef void *(*xmlHashCopier)(void *payload, const xmlChar *name);
/* Called for each entry by xmlHashScan and xmlHashScan3. */
typedef void (*xmlHashScanner)(void *payload, void *data, const xmlChar *name);
/* Called for each entry by xmlHashScanFull and xmlHashScanFull3. */
typedef void (*xmlHashScannerFull)(void *payload, void *data, const xmlChar *name,
                                   const xmlChar *name2, const xmlChar *name3);

OSTREL2_BEGIN_DECLS

/* A table of size buckets (256 when size <= 0), or NULL. A table made with
 * a dictionary interns its keys there and holds a reference to it. */
OSTREL2_API xmlHashTablePtr xmlHashCreate(int size);
OSTREL2_API xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict);
/* Frees the table, passing every non-NULL payload to f when f is set. */
OSTREL2_API void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator f);
/* Frees a payload with xmlFree. */
OSTREL2_API void xmlHashDefaultDeallocator(void *entry, const xmlChar *name);

/* Additions: 0, or -1 when the key is present (the payload stays) or on
 * failure. Updates replace a present payload, handing the old one to f. */
OSTREL2_API int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata);
OSTREL2_API int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar *name,
                                   void *userdata, xmlHashDeallocator f);
OSTREL2_API int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar *name,
                                 const xmlChar *name2, void *userdata);
OSTREL2_API int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, void *userdata,
                                    xmlHashDeallocator f);
OSTREL2_API int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar *name,
                                 const xmlChar *name2, const xmlChar *name3,
                                 void *userdata);
OSTREL2_API int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, const xmlChar *name3,
                                    void *userdata, xmlHashDeallocator f);

/* Removal: 0, or -1 when the key is absent; f receives the payload. */
OSTREL2_API int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar *name,
                                   xmlHashDeallocator f);
OSTREL2_API int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, xmlHashDeallocator f);
OSTREL2_API int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, const xmlChar *name3,
                                    xmlHashDeallocator f);

/* The payload stored under the key, or NULL. */
OSTREL2_API void *xmlHashLookup(xmlHashTablePtr table, const xmlChar *name);
OSTREL2_API void *xmlHashLookup2(xmlHashTablePtr table, const xmlChar *name,
                                 const xmlChar *name2);
OSTREL2_API void *xmlHashLookup3(xmlHashTablePtr table, const xmlChar *name,
                                 const xmlChar *name2, const xmlChar *name3);
/* Lookups by (prefix, local name) pairs; a NULL prefix means the bare name. */
OSTREL2_API void *xmlHashQLookup(xmlHashTablePtr table, const xmlChar *prefix,
                                 const xmlChar *name);
OSTREL2_API void *xmlHashQLookup2(xmlHashTablePtr table, const xmlChar *prefix,
                                  const xmlChar *name, const xmlChar *prefix2,
                                  const xmlChar *name2);
OSTREL2_API void *xmlHashQLookup3(xmlHashTablePtr table, const xmlChar *prefix,
                                  const xmlChar *name, const xmlChar *prefix2,
                                  const xmlChar *name2, const xmlChar *prefix3,
                                  const xmlChar *name3);

/* A copy without a dictionary; NULL when anything could not be copied. */
OSTREL2_API xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier f);
/* Number of entries; -1 for NULL. */
OSTREL2_API int xmlHashSize(xmlHashTablePtr table);

/* Calls f for every entry with a payload; f may remove the entry it is
 * given. The 3 forms visit only the entries whose parts equal the given ones
 * (NULL matches anything), and f must not remove entries. */
OSTREL2_API void xmlHashScan(xmlHashTablePtr table, xmlHashScanner f, void *data);
OSTREL2_API void xmlHashScan3(xmlHashTablePtr table, const xmlChar *name,
                              const xmlChar *name2, const xmlChar *name3,
                              xmlHashScanner f, void *data);
OSTREL2_API void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull f, void *data);
OSTREL2_API void xmlHashScanFull3(xmlHashTablePtr table, const xmlChar *name,
                                  const xmlChar *name2, const xmlChar *name3,
                                  xmlHashScannerFull f, void *data);

OSTREL2_END_DECLS

#endif /* OSTREL2_HASH_H */
