// Internals of the hash table, for tests that check its growth.
#ifndef OSTREL2_CORE_HASH_INTERNAL_H
#define OSTREL2_CORE_HASH_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <ostrel2/hash.h>

#include "core/table_growth_internal.h"

namespace ostrel2::hash {

// The first entry of a bucket lives inside the bucket array and means
// something only when `valid` is 1; further entries are chained. `key` is
// the full hash of the key parts: walks compare it before any string, and
// growth moves entries without hashing again.
struct Entry {
    Entry *next;
    xmlChar *name;
    xmlChar *name2;
    xmlChar *name3;
    void *payload;
    int valid;
    std::uint32_t key;
};

// Chained entries come from blocks the table owns, freed with the table;
// an entry that leaves a chain goes back to the table's free list.
struct EntryBlock {
    EntryBlock *next;
    std::size_t count;
    Entry entries[1];
};

inline constexpr int kDefaultSize = 256;
inline constexpr unsigned kRecent = 64;
// An addition that walks past more than kMaxChain entries grows the table
// eightfold (256, 2048, 16384, 131072, ...); from 16384 buckets on, only
// once it also holds twice as many entries as buckets (see GrowthPolicy).
inline constexpr int kGrowFactor = 8;
inline constexpr int kMaxChain = 8;
inline constexpr ostrel2::table::GrowthPolicy kGrowth = {kMaxChain, kGrowFactor, 2048, 2};

}  // namespace ostrel2::hash

struct xmlHashTable {
    ostrel2::hash::Entry *table;
    int size;
    int nbElems;
    xmlDictPtr dict;
    int random_seed;
    ostrel2::hash::EntryBlock *blocks;  // every block of chained entries
    ostrel2::hash::Entry *spare;        // free chained entries, linked by next
    std::size_t chained;                // chained entries in all blocks
    // Entries lately found by lookupRemembered, each slot read and written
    // whole (atomically), so that threads sharing a table only to read it
    // may all use them; emptied whenever an entry moves or goes.
    const ostrel2::hash::Entry *recent[ostrel2::hash::kRecent];
};

namespace ostrel2::hash {

// What xmlHashLookup3 answers. A key asked with the very strings of its
// entry (interned names, in a table bound to their dictionary) is
// remembered in the table and found again by comparing addresses alone,
// as the parser and the validators ask for the same declarations over and
// over.
void *lookupRemembered(xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
                       const xmlChar *n3) noexcept;

// The payload slot of the entry keyed n1 alone, as xmlHashLookup finds it;
// when there is none, a new entry for n1 (key interned as xmlHashAddEntry
// interns it) with a NULL payload the caller fills: one hash and one walk
// where a lookup followed by an addition take two. *added tells which.
// NULL when a new entry cannot be had. The slot is good until the table
// next changes; a caller that cannot fill a new one removes the entry.
//
// keepKey: in a table bound to a dictionary, a new entry's key is kept as
// the pointer given instead of being interned (a table without one copies
// it as always); the caller then points it, before the text given goes, at
// a copy of the same bytes that lives as long as the entry
// (keepSlotKey).
void **lookupOrAddSlot(xmlHashTable *t, const xmlChar *n1, bool *added,
                       bool keepKey = false) noexcept;

// Points the key of the entry whose slot lookupOrAddSlot gave (with
// keepKey) at key, the same bytes; nothing for a table without dictionary.
void keepSlotKey(xmlHashTable *t, void **slot, const xmlChar *key) noexcept;

// As xmlHashAddEntry, except that a table bound to a dictionary keeps the
// key as the pointer given, not interned: the caller's copy of the bytes
// must live as long as the entry (it may go with the payload, as the
// deallocator frees it).
int addKeepingKey(xmlHashTable *t, const xmlChar *key, void *payload) noexcept;

// Starts loading the bucket where the key (n1, n2, n3) would be found, for
// a caller about to look several keys up in a large table: the misses of
// the lookups then overlap. Changes nothing.
void prefetch(const xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
              const xmlChar *n3) noexcept;

// The step after prefetch, once the bucket had time to arrive: starts
// loading the first key string the lookup will compare and the next
// chained entry. Changes nothing.
void prefetchKey(const xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
                 const xmlChar *n3) noexcept;

}  // namespace ostrel2::hash

#endif
