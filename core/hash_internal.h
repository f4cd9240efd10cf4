// Internals of the hash table, for tests that check its growth.
#ifndef OSTREL2_CORE_HASH_INTERNAL_H
#define OSTREL2_CORE_HASH_INTERNAL_H

#include <ostrel2/hash.h>

namespace ostrel2::hash {

// The first entry of a bucket lives inside the bucket array and means
// something only when `valid` is 1; further entries are chained.
struct Entry {
    Entry *next;
    xmlChar *name;
    xmlChar *name2;
    xmlChar *name3;
    void *payload;
    int valid;
};

inline constexpr int kDefaultSize = 256;
inline constexpr int kGrowFactor = 8;
inline constexpr int kMaxSize = 16384;
// Entries passed on an addition beyond which the table grows.
inline constexpr int kMaxChain = 8;

}  // namespace ostrel2::hash

struct xmlHashTable {
    ostrel2::hash::Entry *table;
    int size;
    int nbElems;
    xmlDictPtr dict;
    int random_seed;
};

#endif
