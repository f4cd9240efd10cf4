// Internals of the string dictionary, shared with the hash table (which
// draws its seed from the same random state) and with library start-up.
#ifndef OSTREL2_CORE_DICT_INTERNAL_H
#define OSTREL2_CORE_DICT_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <ostrel2/dict.h>

#include "core/table_growth_internal.h"

namespace ostrel2::dict {

// The first entry of a bucket lives inside the bucket array and means
// something only when `valid` is 1; further entries are chained.
struct Entry {
    Entry *next;
    const xmlChar *name;
    unsigned int len;
    int valid;
    std::uint32_t okey;  // full key, before reduction to a bucket
};

// Strings are packed, each with its NUL, in pools that are never freed one
// string at a time. The bytes follow the header.
struct Pool {
    Pool *next;
    xmlChar *free;   // next free byte
    xmlChar *end;    // one past the last byte
    std::size_t size;
    std::size_t nbStrings;
    // Text pools: the end of the room prefaulted so far (see storeText).
    xmlChar *prefaulted;

    xmlChar *array() noexcept { return reinterpret_cast<xmlChar *>(this + 1); }
};

// Bucket counts: the table starts at 128 buckets and grows sixfold (768,
// 4608, 27648, ...) when an addition walks past more than three entries;
// from 4608 buckets on, only once it also holds twice as many strings as
// buckets (see GrowthPolicy).
inline constexpr unsigned int kMinSize = 128;
inline constexpr unsigned int kGrowFactor = 6;
// Longest chain walk (entries passed) tolerated before the table grows.
inline constexpr unsigned int kMaxChain = 3;
inline constexpr ostrel2::table::GrowthPolicy kGrowth = {kMaxChain, kGrowFactor, 2730, 2};
// Lengths at or above this are refused: they could not be stored.
inline constexpr std::size_t kMaxLength = std::size_t{1} << 30;

}  // namespace ostrel2::dict

struct xmlDict {
    int ref_counter;
    ostrel2::dict::Entry *dict;
    unsigned int size;
    unsigned int nbElems;
    ostrel2::dict::Pool *strings;
    xmlDict *subdict;
    int seed;
    std::size_t limit;
    // Texts stored for a document's nodes without being interned: no entry
    // points at them, they count against no limit, and the dictionary owns
    // them like its names (freed with it, never one at a time).
    ostrel2::dict::Pool *texts;
    // The one document whose texts the pools take (see storeText).
    const void *textOwner;
    // Short names met lately, each the interned string's address and its
    // length in one word (read and written whole, so lookups that only find
    // may share the dictionary between threads as before): the parser asks
    // for the same few names all the time (see xmlDictLookup).
    std::uint64_t recent[256];
};

namespace ostrel2::dict {
// Called by xmlInitParser after the memory step: seeds the shared random
// state. Returns 1.
int initialize(void);
// Called by xmlCleanupParser. The dictionary mutex is static and stays
// usable, so that dictionaries freed after the clean-up still lock.
void cleanupInternal(void);
// Next value of the random state shared by dictionaries and hash tables.
int random(void);

// Texts longer than this are not stored in the text pools: one allocation
// for them costs little beside their bytes, and a pool's unused tail stays
// small.
inline constexpr std::size_t kMaxStoredText = 16u << 10;

// A copy of the len bytes at str and a NUL in the dictionary's text pools,
// not interned (each call gives a string of its own, which xmlDictOwns
// reports as owned), for the document owner. The pools serve one document
// only: texts are never freed before the dictionary, and a dictionary that
// outlives its documents (a parser context read again and again) must not
// gather the texts of all of them. NULL when the pools serve another
// document or served one that is gone, when len passes kMaxStoredText or
// the memory is not there; the caller then makes a copy of its own.
const xmlChar *storeText(xmlDict *d, const void *owner, const xmlChar *str,
                         std::size_t len) noexcept;

// The document owner is being freed: if the pools served it, they take no
// texts any more.
void retireTexts(xmlDict *d, const void *owner) noexcept;

// Appends len bytes of add to s, a text of sLen bytes that storeText gave
// for owner, in place: only while s is the last text stored, the pools
// still serve owner, the pool has room and the result stays within
// kMaxStoredText. false (nothing changed) otherwise. add must not lie in
// the pools' free room.
bool extendText(xmlDict *d, const void *owner, const xmlChar *s, std::size_t sLen,
                const xmlChar *add, std::size_t len) noexcept;

// xmlDictOwns for a walk that asks about many strings of one dictionary in a
// row (a tree being freed): the pools that answered last are tried first,
// since neighbouring nodes keep their names in one pool and their texts in
// another, while xmlDictOwns walks every pool from the newest on. Valid
// while no pool of the dictionary goes, which only freeing the dictionary
// or retiring its texts does.
class OwnsCache {
public:
    // xmlDictOwns(d, s) != 0 for a string s that is not NULL; d not NULL.
    bool owns(const xmlDict *d, const xmlChar *s) noexcept {
        const auto addr = reinterpret_cast<std::uintptr_t>(s);
        for (const Pool *p : last_)
            if (p != nullptr && holds(p, addr)) return true;
        for (const xmlDict *cur = d; cur != nullptr; cur = cur->subdict) {
            for (const Pool *p = cur->strings; p != nullptr; p = p->next)
                if (holds(p, addr)) return remember(p);
            for (const Pool *p = cur->texts; p != nullptr; p = p->next)
                if (holds(p, addr)) return remember(p);
        }
        return false;
    }

private:
    // The test of xmlDictOwns: a string starts between a pool's first byte
    // and its free room.
    static bool holds(const Pool *p, std::uintptr_t addr) noexcept {
        return addr >= reinterpret_cast<std::uintptr_t>(p + 1) &&
               addr <= reinterpret_cast<std::uintptr_t>(p->free);
    }
    bool remember(const Pool *p) noexcept {
        last_[1] = last_[0];
        last_[0] = p;
        return true;
    }
    const Pool *last_[2] = {nullptr, nullptr};
};

}  // namespace ostrel2::dict

#endif
