// Growth of the chained tables (the string dictionary and the hash table):
// when to grow, to what size, and the rehash that moves every entry. Both
// tables keep the first entry of each bucket inside the bucket array (valid
// when its `valid` flag is 1) and chain further entries allocated one by one.
#ifndef OSTREL2_CORE_TABLE_GROWTH_INTERNAL_H
#define OSTREL2_CORE_TABLE_GROWTH_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <ostrel2/memory.h>

#include "core/assert_internal.h"

namespace ostrel2::table {

// How one kind of table grows.
struct GrowthPolicy {
    // An addition that walks past more entries than this grows the table.
    unsigned int maxChain;
    // Each growth multiplies the bucket count by this.
    unsigned int factor;
    // Tables of at most this many buckets grow on any long chain. A larger
    // table grows only once it also holds minLoad entries per bucket: in a
    // table that large a long chain is a matter of chance (a few of its many
    // buckets collect five entries even at a low load), and multiplying the
    // buckets for it would make the table ever sparser instead of growing
    // with its load. Lookups then walk about minLoad / 2 entries on average,
    // whatever the number of entries.
    std::size_t eagerUpTo;
    unsigned int minLoad;
};

// Whether an addition that passed `passed` entries, leaving `count` entries in
// `size` buckets, should grow the table.
constexpr bool shouldGrow(const GrowthPolicy &p, std::size_t size, std::size_t count,
                          unsigned int passed) noexcept {
    if (passed <= p.maxChain) return false;
    return size <= p.eagerUpTo || count / size >= p.minLoad;
}

// The next bucket count, checked against the table's own size type and
// against the byte count of its bucket array; false when it would not fit.
template <class Size, class Entry>
constexpr bool nextSize(const GrowthPolicy &p, Size size, Size *out) noexcept {
    static_assert(std::numeric_limits<Size>::is_integer, "bucket counts are integers");
    if (size <= 0) return false;
    const auto wide = static_cast<unsigned long long>(size);
    if (wide > static_cast<unsigned long long>(std::numeric_limits<Size>::max()) / p.factor)
        return false;
    const unsigned long long grown = wide * p.factor;
    if (grown > SIZE_MAX / sizeof(Entry)) return false;
    *out = static_cast<Size>(grown);
    return true;
}

// A zeroed bucket array of `size` entries, or null (count overflow included).
template <class Entry>
Entry *allocBuckets(std::size_t size) noexcept {
    if (size == 0 || size > SIZE_MAX / sizeof(Entry)) return nullptr;
    const std::size_t bytes = size * sizeof(Entry);
    auto *table = static_cast<Entry *>(xmlMalloc(bytes));
    if (table != nullptr) std::memset(table, 0, bytes);
    return table;
}

// Frees the chained entries of a bucket array (not the array).
template <class Entry>
void freeChains(Entry *table, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; i++) {
        Entry *e = table[i].next;
        while (e != nullptr) {
            Entry *next = e->next;
            xmlFree(e);
            e = next;
        }
    }
}

// Moves every entry of `old` (oldSize buckets) into `table` (newSize zeroed
// buckets). keyOf(entry) gives an entry's full key for the new table;
// setKey(entry, key) stores it where the table keeps one. The entries inside
// the old array are placed first: copied into their bucket, or into a new
// chain entry right after its first one. Only that step allocates, and it
// leaves `old` untouched, so on failure the caller still has its table
// (false; `table` is released). Chained entries then move without
// allocating: into an empty bucket by copy (the entry is freed), else
// linked right after the bucket's first entry. `old` itself is not freed.
template <class Entry, class KeyOf, class SetKey>
bool rehash(Entry *old, std::size_t oldSize, Entry *table, std::size_t newSize, KeyOf keyOf,
            SetKey setKey) noexcept {
    OSTREL2_ASSERT(table != nullptr && newSize > 0);
    for (std::size_t i = 0; i < oldSize; i++) {
        if (!old[i].valid) continue;
        const std::uint32_t key = keyOf(old[i]);
        Entry *head = &table[key % newSize];
        Entry *e = head;
        if (head->valid) {
            e = static_cast<Entry *>(xmlMalloc(sizeof(Entry)));
            if (e == nullptr) {
                freeChains(table, newSize);
                xmlFree(table);
                return false;
            }
            *e = old[i];
            e->next = head->next;
            head->next = e;
        } else {
            *e = old[i];
            e->next = nullptr;
        }
        setKey(*e, key);
    }
    for (std::size_t i = 0; i < oldSize; i++) {
        Entry *e = old[i].valid ? old[i].next : nullptr;
        while (e != nullptr) {
            Entry *next = e->next;
            const std::uint32_t key = keyOf(*e);
            Entry *head = &table[key % newSize];
            if (!head->valid) {
                *head = *e;
                head->next = nullptr;
                setKey(*head, key);
                xmlFree(e);
            } else {
                setKey(*e, key);
                e->next = head->next;
                head->next = e;
            }
            e = next;
        }
    }
    return true;
}

}  // namespace ostrel2::table

#endif  // OSTREL2_CORE_TABLE_GROWTH_INTERNAL_H
