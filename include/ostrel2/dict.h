/* String dictionary: interns strings so that equal strings share one
 * pointer. Dictionaries are reference counted and may extend a parent.
 *
 * Threads: a dictionary is used by one thread at a time. Only the reference
 * counts (xmlDictReference, xmlDictFree) and the seeds of new dictionaries
 * are locked; xmlDictLookup and xmlDictQLookup may add a string and grow the
 * table, so two threads that look up in one dictionary at the same time
 * race unless the caller serialises them. A hash table bound to a
 * dictionary interns its new keys there: it belongs to the same thread.
 *
 * A dictionary that no thread adds to any more may be read from several
 * threads at once: xmlDictExists, xmlDictOwns, xmlDictSize, and lookups made
 * through sub-dictionaries of it (a sub-dictionary only reads its parent and
 * adds strings to itself). A parent shared by sub-dictionaries on several
 * threads is therefore complete before they use it: while they do, nothing
 * adds to it (no lookup on it, no table bound to it that interns new keys,
 * no limit change). */
#ifndef OSTREL2_DICT_H
#define OSTREL2_DICT_H

#include <stddef.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Initialises the library; kept for old callers. Returns 0. */
OSTREL2_API int xmlInitializeDict(void);

/* A new dictionary with one reference, or NULL. */
OSTREL2_API xmlDictPtr xmlDictCreate(void);
/* A new dictionary that also sees the strings of sub (and holds a reference
 * to it), or NULL. It only reads sub, which must not change while it is in
 * use on another thread. */
OSTREL2_API xmlDictPtr xmlDictCreateSub(xmlDictPtr sub);
/* Adds a reference: 0, or -1 for NULL. */
OSTREL2_API int xmlDictReference(xmlDictPtr dict);
/* Drops a reference; the last one frees the dictionary and its strings. */
OSTREL2_API void xmlDictFree(xmlDictPtr dict);

/* The interned copy of the first len bytes of name (len < 0: all of it). */
OSTREL2_API const xmlChar *xmlDictLookup(xmlDictPtr dict, const xmlChar *name, int len);
/* As xmlDictLookup, but never adds: the interned string or NULL. */
OSTREL2_API const xmlChar *xmlDictExists(xmlDictPtr dict, const xmlChar *name, int len);
/* The interned string prefix:name (name alone for a NULL prefix). */
OSTREL2_API const xmlChar *xmlDictQLookup(xmlDictPtr dict, const xmlChar *prefix,
                                          const xmlChar *name);
/* 1 when str lies in the dictionary's (or an ancestor's) storage, 0 when
 * not, -1 for NULL arguments. */
OSTREL2_API int xmlDictOwns(xmlDictPtr dict, const xmlChar *str);
/* Strings held by the dictionary and its parent; -1 for NULL. */
OSTREL2_API int xmlDictSize(xmlDictPtr dict);

/* Sets the size limit (0: none) and returns the previous one. */
OSTREL2_API size_t xmlDictSetLimit(xmlDictPtr dict, size_t limit);
/* Bytes reserved for strings. */
OSTREL2_API size_t xmlDictGetUsage(xmlDictPtr dict);

/* Kept for old callers; does nothing. */
OSTREL2_API void xmlDictCleanup(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_DICT_H */
