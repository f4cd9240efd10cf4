// Hash tables keyed by up to three strings. A table bound to a dictionary
// interns its keys there, so that most lookups end on a pointer comparison.
#include "core/hash_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/assert_internal.h"
#include "core/dict_internal.h"
#include "core/init_internal.h"
#include "core/table_growth_internal.h"

namespace ostrel2::hash {
namespace {

// One step of the key hash over byte c.
constexpr std::uint32_t mix(std::uint32_t v, std::uint32_t c) noexcept {
    return v ^ ((v << 5) + (v >> 3) + c);
}

std::uint32_t mixString(std::uint32_t v, const xmlChar *s) noexcept {
    if (s != nullptr)
        for (; *s != 0; s++) v = mix(v, *s);
    return v;
}

// Mixes prefix ":" name as if it were one string.
std::uint32_t mixQName(std::uint32_t v, const xmlChar *prefix, const xmlChar *name) noexcept {
    if (prefix != nullptr) v = mix(mixString(v, prefix), ':');
    return mixString(v, name);
}

std::uint32_t hashKey(const xmlHashTable *t, const xmlChar *name, const xmlChar *name2,
                      const xmlChar *name3) noexcept {
    auto v = static_cast<std::uint32_t>(t->random_seed);
    if (name != nullptr) v = mixString(v + 30u * name[0], name);
    v = mixString(mix(v, 0), name2);
    v = mixString(mix(v, 0), name3);
    return v;
}

// Hashes exactly as hashKey does on the joined texts, so an entry stored
// under "p:x" is found by the pair (p, x).
std::uint32_t qhashKey(const xmlHashTable *t, const xmlChar *prefix, const xmlChar *name,
                       const xmlChar *prefix2, const xmlChar *name2, const xmlChar *prefix3,
                       const xmlChar *name3) noexcept {
    auto v = static_cast<std::uint32_t>(t->random_seed);
    const xmlChar *lead = prefix != nullptr ? prefix : name;
    if (lead != nullptr) v += 30u * lead[0];
    v = mixQName(v, prefix, name);
    v = mixQName(mix(v, 0), prefix2, name2);
    v = mixQName(mix(v, 0), prefix3, name3);
    return v;
}

inline int bucketOf(std::uint32_t key, int size) noexcept {
    return static_cast<int>(key % static_cast<std::uint32_t>(size));
}

// Forgets the remembered entries: one of them may have moved or gone.
void forgetRecent(xmlHashTable *t) noexcept {
    for (auto &slot : t->recent) __atomic_store_n(&slot, nullptr, __ATOMIC_RELAXED);
}

inline unsigned recentSlot(const xmlChar *n1, const xmlChar *n2, const xmlChar *n3) noexcept {
    // Interned names lie a few bytes apart: multiply so that every bit of
    // the addresses reaches the top bits taken.
    const std::uint64_t bits = (reinterpret_cast<std::uintptr_t>(n1) * 3 +
                                reinterpret_cast<std::uintptr_t>(n2)) * 5 +
                               reinterpret_cast<std::uintptr_t>(n3);
    static_assert((kRecent & (kRecent - 1)) == 0, "a power of two");
    return static_cast<unsigned>((bits * 0x9E3779B97F4A7C15ull) >> (64 - __builtin_ctz(kRecent)));
}

// ---- Chained entries ------------------------------------------------------

// Free chained entries on the spare list.
std::size_t spareCount(const xmlHashTable *t) noexcept {
    std::size_t n = 0;
    for (const Entry *e = t->spare; e != nullptr; e = e->next) n++;
    return n;
}

// Adds a block of n free chained entries; false when it cannot be had.
bool addBlock(xmlHashTable *t, std::size_t n) noexcept {
    if (n == 0 || n > (SIZE_MAX - sizeof(EntryBlock)) / sizeof(Entry)) return false;
    auto *b = static_cast<EntryBlock *>(xmlMalloc(sizeof(EntryBlock) + (n - 1) * sizeof(Entry)));
    if (b == nullptr) return false;
    b->next = t->blocks;
    b->count = n;
    t->blocks = b;
    for (std::size_t i = n; i-- > 0;) {
        Entry *e = &b->entries[i];
        e->valid = 0;
        e->next = t->spare;
        t->spare = e;
    }
    t->chained += n;
    return true;
}

// Blocks grow with the table: half the chained entries it has so far,
// between 8 and 1024. The ceiling keeps a block under the size whose free
// makes glibc tidy every small block freed so far (64 KB), which freeing a
// large table would otherwise pay for block after block.
std::size_t nextBlockCount(const xmlHashTable *t) noexcept {
    std::size_t n = t->chained / 2;
    if (n < 8) n = 8;
    if (n > 1024) n = 1024;
    return n;
}

// A free chained entry, or NULL when no block can be had.
Entry *takeEntry(xmlHashTable *t) noexcept {
    if (t->spare == nullptr && !addBlock(t, nextBlockCount(t))) return nullptr;
    Entry *e = t->spare;
    t->spare = e->next;
    return e;
}

void giveBack(xmlHashTable *t, Entry *e) noexcept {
    e->valid = 0;
    e->payload = nullptr;
    e->next = t->spare;
    t->spare = e;
}

void freeBlocks(xmlHashTable *t) noexcept {
    EntryBlock *b = t->blocks;
    while (b != nullptr) {
        EntryBlock *next = b->next;
        xmlFree(b);
        b = next;
    }
    t->blocks = nullptr;
    t->spare = nullptr;
    t->chained = 0;
}

// Rehashes into newSize buckets by the stored keys. Every allocation (the
// new array, and the chained entries the first entries of the old buckets
// may need) happens before any entry moves, so a failure leaves the table
// exactly as it was. First entries are placed first, each into its bucket
// or right after that bucket's first entry; chained entries then move by
// relinking (into an empty bucket by copy, the entry going back to the
// spare list).
int grow(xmlHashTable *t, int newSize) noexcept {
    Entry *table = ostrel2::table::allocBuckets<Entry>(static_cast<std::size_t>(newSize));
    if (table == nullptr) return -1;
    std::size_t heads = 0;
    for (int i = 0; i < t->size; i++) heads += t->table[i].valid != 0;
    const std::size_t spare = spareCount(t);
    if (spare < heads && !addBlock(t, heads - spare)) {
        xmlFree(table);
        return -1;
    }
    const auto count = static_cast<std::uint32_t>(newSize);
    for (int i = 0; i < t->size; i++) {
        const Entry &old = t->table[i];
        if (!old.valid) continue;
        Entry *head = &table[old.key % count];
        if (!head->valid) {
            *head = old;
            head->next = nullptr;
        } else {
            Entry *e = takeEntry(t);
            OSTREL2_ASSERT(e != nullptr);
            *e = old;
            e->next = head->next;
            head->next = e;
        }
    }
    for (int i = 0; i < t->size; i++) {
        Entry *e = t->table[i].valid ? t->table[i].next : nullptr;
        while (e != nullptr) {
            Entry *next = e->next;
            Entry *head = &table[e->key % count];
            if (!head->valid) {
                *head = *e;
                head->next = nullptr;
                giveBack(t, e);
            } else {
                e->next = head->next;
                head->next = e;
            }
            e = next;
        }
    }
    xmlFree(t->table);
    t->table = table;
    t->size = newSize;
    forgetRecent(t);
    return 0;
}

// Grows the table after an addition that passed `passed` entries, when the
// growth rule asks for it. A failed growth keeps a working table.
void growAfterAdding(xmlHashTable *t, int passed) noexcept {
    if (!ostrel2::table::shouldGrow(kGrowth, static_cast<std::size_t>(t->size),
                                    static_cast<std::size_t>(t->nbElems),
                                    static_cast<unsigned int>(passed)))
        return;
    int newSize = 0;
    if (ostrel2::table::nextSize<int, Entry>(kGrowth, t->size, &newSize)) grow(t, newSize);
}

inline bool samePart(const xmlChar *have, const xmlChar *want) noexcept {
    return have == want || xmlStrEqual(have, want);
}

// Whether e holds the key (n1, n2, n3) whose hash is key. Keys are compared
// as strings, the stored hash and then the pointers first: a table bound
// to a dictionary mostly holds interned keys and is mostly asked with them,
// but texts the dictionary owns without interning them (its text pools)
// are kept as they are, so equal strings may come at different addresses.
inline bool sameKey(const Entry *e, std::uint32_t key, const xmlChar *n1, const xmlChar *n2,
                    const xmlChar *n3) noexcept {
    return e->key == key && samePart(e->name, n1) && samePart(e->name2, n2) &&
           samePart(e->name3, n3);
}

// Replaces a key part by its interned copy unless the dictionary holds it.
bool intern(xmlDictPtr dict, const xmlChar **part) noexcept {
    if (*part == nullptr || xmlDictOwns(dict, *part) == 1) return true;
    *part = xmlDictLookup(dict, *part, -1);
    return *part != nullptr;
}

void freeKey(Entry *e) noexcept {
    xmlFree(e->name);
    xmlFree(e->name2);
    xmlFree(e->name3);
}

// Fills a new entry's key: the interned pointers, or private copies.
bool setKey(const xmlHashTable *t, Entry *e, const xmlChar *n1, const xmlChar *n2,
            const xmlChar *n3) noexcept {
    if (t->dict != nullptr) {
        e->name = const_cast<xmlChar *>(n1);
        e->name2 = const_cast<xmlChar *>(n2);
        e->name3 = const_cast<xmlChar *>(n3);
        return true;
    }
    e->name = xmlStrdup(n1);
    e->name2 = n2 != nullptr ? xmlStrdup(n2) : nullptr;
    e->name3 = n3 != nullptr ? xmlStrdup(n3) : nullptr;
    if (e->name == nullptr || (n2 != nullptr && e->name2 == nullptr) ||
        (n3 != nullptr && e->name3 == nullptr)) {
        freeKey(e);
        return false;
    }
    return true;
}

enum class Mode { Add, Update };

int insert(xmlHashTable *t, const xmlChar *n1, const xmlChar *n2, const xmlChar *n3,
           void *payload, xmlHashDeallocator f, Mode mode) noexcept {
    if (t == nullptr || n1 == nullptr) return -1;
    if (t->dict != nullptr &&
        (!intern(t->dict, &n1) || !intern(t->dict, &n2) || !intern(t->dict, &n3)))
        return -1;

    const std::uint32_t key = hashKey(t, n1, n2, n3);
    Entry *head = &t->table[bucketOf(key, t->size)];
    Entry *last = nullptr;
    int passed = 0;
    if (head->valid) {
        for (Entry *e = head; e != nullptr; e = e->next) {
            if (sameKey(e, key, n1, n2, n3)) {
                if (mode == Mode::Add) return -1;
                if (f != nullptr) f(e->payload, e->name);
                e->payload = payload;
                return 0;
            }
            if (e->next != nullptr) passed++;
            last = e;
        }
    }

    Entry *e = head;
    if (last != nullptr) {
        e = takeEntry(t);
        if (e == nullptr) return -1;
    }
    if (!setKey(t, e, n1, n2, n3)) {
        if (e != head) giveBack(t, e);
        return -1;
    }
    e->payload = payload;
    e->key = key;
    e->valid = 1;
    e->next = nullptr;
    if (last != nullptr) last->next = e;
    t->nbElems++;

    // Updates never grow the table; a failed growth keeps the entry in.
    if (mode == Mode::Add) growAfterAdding(t, passed);
    return 0;
}

// Removes the first entry of a bucket or a chained one; prev is the entry
// before a chained one.
void unlinkEntry(xmlHashTable *t, Entry *e, Entry *prev) noexcept {
    OSTREL2_ASSERT(prev == nullptr || prev->next == e);
    OSTREL2_ASSERT(t->nbElems > 0);
    if (prev != nullptr) {
        prev->next = e->next;
        giveBack(t, e);
    } else if (e->next != nullptr) {
        Entry *succ = e->next;
        *e = *succ;
        giveBack(t, succ);
    } else {
        std::memset(e, 0, sizeof(*e));
    }
    t->nbElems--;
    forgetRecent(t);
}

// Visits every entry with a payload; the callback may remove the entry it
// is given, and only that one.
template <class Visit>
void scanAll(xmlHashTable *t, Visit &&visit) {
    for (int i = 0; i < t->size; i++) {
        Entry *head = &t->table[i];
        if (!head->valid) continue;
        Entry *e = head;
        while (e != nullptr) {
            Entry *next = e->next;
            const bool first = e == head;
            const int before = t->nbElems;
            if (e->payload != nullptr) visit(e);
            if (first && t->nbElems < before) {
                // The first entry went away: its successor, if any, was moved
                // into the bucket array (and freed where it was), unvisited.
                e = head->valid ? head : nullptr;
                continue;
            }
            e = next;
        }
    }
}

bool partMatches(const xmlChar *want, const xmlChar *have) noexcept {
    return want == nullptr || xmlStrEqual(want, have);
}

}  // namespace
}  // namespace ostrel2::hash

namespace ostrel2::hash {
namespace {

const Entry *find(const xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
                  const xmlChar *n3) noexcept {
    if (t == nullptr || n1 == nullptr) return nullptr;
    const std::uint32_t key = hashKey(t, n1, n2, n3);
    const Entry *head = &t->table[bucketOf(key, t->size)];
    if (!head->valid) return nullptr;
    for (const Entry *e = head; e != nullptr; e = e->next)
        if (sameKey(e, key, n1, n2, n3)) return e;
    return nullptr;
}

}  // namespace
}  // namespace ostrel2::hash

void **ostrel2::hash::lookupOrAddSlot(xmlHashTable *t, const xmlChar *n1, bool *added,
                                      bool keepKey) noexcept {
    *added = false;
    if (t == nullptr || n1 == nullptr) return nullptr;
    // The remembered entries first, as a lookup takes them.
    const unsigned first = recentSlot(n1, nullptr, nullptr);
    for (unsigned i = 0; i < 2; i++) {
        const Entry *r = __atomic_load_n(&t->recent[first ^ i], __ATOMIC_RELAXED);
        if (r != nullptr && r->name == n1 && r->name2 == nullptr && r->name3 == nullptr)
            return &const_cast<Entry *>(r)->payload;
    }
    // Interning keeps the bytes, so the hash is the same either way.
    const std::uint32_t key = hashKey(t, n1, nullptr, nullptr);
    Entry *head = &t->table[bucketOf(key, t->size)];
    Entry *last = nullptr;
    int passed = 0;
    if (head->valid) {
        for (Entry *e = head; e != nullptr; e = e->next) {
            if (sameKey(e, key, n1, nullptr, nullptr)) return &e->payload;
            if (e->next != nullptr) passed++;
            last = e;
        }
    }
    if (t->dict != nullptr && !keepKey && !intern(t->dict, &n1)) return nullptr;
    Entry *e = head;
    if (last != nullptr) {
        e = takeEntry(t);
        if (e == nullptr) return nullptr;
    }
    if (!setKey(t, e, n1, nullptr, nullptr)) {
        if (e != head) giveBack(t, e);
        return nullptr;
    }
    e->payload = nullptr;
    e->key = key;
    e->valid = 1;
    e->next = nullptr;
    if (last != nullptr) last->next = e;
    t->nbElems++;
    *added = true;
    const int size = t->size;
    growAfterAdding(t, passed);
    if (t->size != size) {
        // Growth moved the entries: the new one is found again.
        Entry *moved = const_cast<Entry *>(find(t, n1, nullptr, nullptr));
        OSTREL2_ASSERT(moved != nullptr);
        return &moved->payload;
    }
    return &e->payload;
}

void ostrel2::hash::keepSlotKey(xmlHashTable *t, void **slot, const xmlChar *key) noexcept {
    if (t == nullptr || slot == nullptr || t->dict == nullptr) return;
    auto *e = reinterpret_cast<Entry *>(reinterpret_cast<char *>(slot) - offsetof(Entry, payload));
    OSTREL2_ASSERT(xmlStrEqual(e->name, key));
    e->name = const_cast<xmlChar *>(key);
}

int ostrel2::hash::addKeepingKey(xmlHashTable *t, const xmlChar *key, void *payload) noexcept {
    if (t == nullptr || t->dict == nullptr) return xmlHashAddEntry(t, key, payload);
    bool added = false;
    void **slot = lookupOrAddSlot(t, key, &added, true);
    if (slot == nullptr || !added) return -1;
    *slot = payload;
    return 0;
}

void ostrel2::hash::prefetch(const xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
                             const xmlChar *n3) noexcept {
    if (t == nullptr || n1 == nullptr) return;
    __builtin_prefetch(&t->table[bucketOf(hashKey(t, n1, n2, n3), t->size)]);
}

void ostrel2::hash::prefetchKey(const xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
                                const xmlChar *n3) noexcept {
    if (t == nullptr || n1 == nullptr) return;
    const std::uint32_t key = hashKey(t, n1, n2, n3);
    const Entry *head = &t->table[bucketOf(key, t->size)];
    if (!head->valid) return;
    if (head->key == key && head->name != n1) __builtin_prefetch(head->name);
    if (head->next != nullptr) __builtin_prefetch(head->next);
}

// A remembered entry still holds the key it was remembered for: entries
// move or go only through growth and removal, which forget them all.
// Comparing the addresses is enough, as they are the entry's own strings.
void *ostrel2::hash::lookupRemembered(xmlHashTable *t, const xmlChar *n1, const xmlChar *n2,
                                      const xmlChar *n3) noexcept {
    if (t == nullptr || n1 == nullptr) return nullptr;
    // Two slots a key: its own and the next (pairs), the second taken when
    // the first holds another entry.
    const unsigned first = recentSlot(n1, n2, n3);
    const Entry **slots[2] = {&t->recent[first], &t->recent[first ^ 1]};
    const Entry *seen[2];
    for (int i = 0; i < 2; i++) {
        const Entry *r = __atomic_load_n(slots[i], __ATOMIC_RELAXED);
        if (r != nullptr && r->name == n1 && r->name2 == n2 && r->name3 == n3) return r->payload;
        seen[i] = r;
    }
    const Entry *e = find(t, n1, n2, n3);
    if (e == nullptr) return nullptr;
    if (e->name == n1 && e->name2 == n2 && e->name3 == n3)
        __atomic_store_n(slots[seen[0] != nullptr && seen[1] == nullptr ? 1 : 0], e,
                         __ATOMIC_RELAXED);
    return e->payload;
}

using namespace ostrel2::hash;

extern "C" {

xmlHashTablePtr xmlHashCreate(int size) {
    ostrel2::ensureInitialised();
    if (size <= 0) size = kDefaultSize;
    auto *t = static_cast<xmlHashTable *>(xmlMalloc(sizeof(xmlHashTable)));
    if (t == nullptr) return nullptr;
    std::memset(t, 0, sizeof(*t));
    t->table = ostrel2::table::allocBuckets<Entry>(static_cast<std::size_t>(size));
    if (t->table == nullptr) {
        xmlFree(t);
        return nullptr;
    }
    t->size = size;
    t->random_seed = ostrel2::dict::random();
    return t;
}

xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict) {
    xmlHashTablePtr t = xmlHashCreate(size);
    if (t != nullptr) {
        t->dict = dict;
        xmlDictReference(dict);
    }
    return t;
}

void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator f) {
    if (table == nullptr) return;
    // The payloads a deallocator reads and frees lie anywhere: start
    // loading those of the buckets a few ahead, with their chains.
    constexpr int kAhead = 8;
    for (int i = 0; i < table->size; i++) {
        if (f != nullptr && i + kAhead < table->size) {
            const Entry &ahead = table->table[i + kAhead];
            if (ahead.valid) {
                __builtin_prefetch(ahead.payload);
                if (ahead.next != nullptr) __builtin_prefetch(ahead.next);
            }
        }
        Entry *e = &table->table[i];
        if (!e->valid) continue;
        while (e != nullptr) {
            if (e->next != nullptr) __builtin_prefetch(e->next->payload);
            Entry *next = e->next;
            if (f != nullptr && e->payload != nullptr) f(e->payload, e->name);
            if (table->dict == nullptr) freeKey(e);
            e = next;
        }
    }
    freeBlocks(table);
    xmlFree(table->table);
    if (table->dict != nullptr) xmlDictFree(table->dict);
    xmlFree(table);
}

void xmlHashDefaultDeallocator(void *entry, const xmlChar *) {
    xmlFree(entry);
}

int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata) {
    return insert(table, name, nullptr, nullptr, userdata, nullptr, Mode::Add);
}

int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     void *userdata) {
    return insert(table, name, name2, nullptr, userdata, nullptr, Mode::Add);
}

int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3, void *userdata) {
    return insert(table, name, name2, name3, userdata, nullptr, Mode::Add);
}

int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata,
                       xmlHashDeallocator f) {
    return insert(table, name, nullptr, nullptr, userdata, f, Mode::Update);
}

int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        void *userdata, xmlHashDeallocator f) {
    return insert(table, name, name2, nullptr, userdata, f, Mode::Update);
}

int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, void *userdata, xmlHashDeallocator f) {
    return insert(table, name, name2, name3, userdata, f, Mode::Update);
}

void *xmlHashLookup3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3) {
    return ostrel2::hash::lookupRemembered(table, name, name2, name3);
}

void *xmlHashLookup(xmlHashTablePtr table, const xmlChar *name) {
    return xmlHashLookup3(table, name, nullptr, nullptr);
}

void *xmlHashLookup2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2) {
    return xmlHashLookup3(table, name, name2, nullptr);
}

void *xmlHashQLookup3(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                      const xmlChar *prefix2, const xmlChar *name2, const xmlChar *prefix3,
                      const xmlChar *name3) {
    if (table == nullptr || name == nullptr) return nullptr;
    // Without prefixes the pairs are the plain key parts.
    if (prefix == nullptr && prefix2 == nullptr && prefix3 == nullptr)
        return ostrel2::hash::lookupRemembered(table, name, name2, name3);
    const std::uint32_t key = qhashKey(table, prefix, name, prefix2, name2, prefix3, name3);
    const Entry *head = &table->table[bucketOf(key, table->size)];
    if (!head->valid) return nullptr;
    for (const Entry *e = head; e != nullptr; e = e->next) {
        if (e->key == key && xmlStrQEqual(prefix, name, e->name) &&
            xmlStrQEqual(prefix2, name2, e->name2) && xmlStrQEqual(prefix3, name3, e->name3))
            return e->payload;
    }
    return nullptr;
}

void *xmlHashQLookup(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name) {
    return xmlHashQLookup3(table, prefix, name, nullptr, nullptr, nullptr, nullptr);
}

void *xmlHashQLookup2(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                      const xmlChar *prefix2, const xmlChar *name2) {
    return xmlHashQLookup3(table, prefix, name, prefix2, name2, nullptr, nullptr);
}

int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, xmlHashDeallocator f) {
    if (table == nullptr || name == nullptr) return -1;
    const std::uint32_t key = hashKey(table, name, name2, name3);
    Entry *head = &table->table[bucketOf(key, table->size)];
    if (!head->valid) return -1;
    Entry *prev = nullptr;
    for (Entry *e = head; e != nullptr; prev = e, e = e->next) {
        if (!sameKey(e, key, name, name2, name3)) continue;
        if (f != nullptr && e->payload != nullptr) f(e->payload, e->name);
        if (table->dict == nullptr) freeKey(e);
        unlinkEntry(table, e, prev);
        return 0;
    }
    return -1;
}

int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar *name, xmlHashDeallocator f) {
    return xmlHashRemoveEntry3(table, name, nullptr, nullptr, f);
}

int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        xmlHashDeallocator f) {
    return xmlHashRemoveEntry3(table, name, name2, nullptr, f);
}

void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull f, void *data) {
    if (table == nullptr || f == nullptr) return;
    scanAll(table, [&](Entry *e) { f(e->payload, data, e->name, e->name2, e->name3); });
}

void xmlHashScan(xmlHashTablePtr table, xmlHashScanner f, void *data) {
    if (table == nullptr || f == nullptr) return;
    scanAll(table, [&](Entry *e) { f(e->payload, data, e->name); });
}

void xmlHashScanFull3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                      const xmlChar *name3, xmlHashScannerFull f, void *data) {
    if (table == nullptr || f == nullptr) return;
    for (int i = 0; i < table->size; i++) {
        if (!table->table[i].valid) continue;
        for (Entry *e = &table->table[i]; e != nullptr; e = e->next) {
            if (e->payload != nullptr && partMatches(name, e->name) &&
                partMatches(name2, e->name2) && partMatches(name3, e->name3))
                f(e->payload, data, e->name, e->name2, e->name3);
        }
    }
}

void xmlHashScan3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                  const xmlChar *name3, xmlHashScanner f, void *data) {
    if (f == nullptr) return;
    struct Thunk {
        xmlHashScanner f;
        void *data;
    } thunk{f, data};
    xmlHashScanFull3(
        table, name, name2, name3,
        [](void *payload, void *d, const xmlChar *n, const xmlChar *, const xmlChar *) {
            auto *k = static_cast<Thunk *>(d);
            k->f(payload, k->data, n);
        },
        &thunk);
}

xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier f) {
    if (table == nullptr || f == nullptr) return nullptr;
    xmlHashTablePtr copy = xmlHashCreate(table->size);
    if (copy == nullptr) return nullptr;
    for (int i = 0; i < table->size; i++) {
        if (!table->table[i].valid) continue;
        for (const Entry *e = &table->table[i]; e != nullptr; e = e->next) {
            // An entry that cannot be added makes the whole copy fail: a
            // partial copy must not pass for a complete one.
            if (xmlHashAddEntry3(copy, e->name, e->name2, e->name3, f(e->payload, e->name)) != 0) {
                xmlHashFree(copy, nullptr);
                return nullptr;
            }
        }
    }
    copy->nbElems = table->nbElems;
    return copy;
}

int xmlHashSize(xmlHashTablePtr table) {
    return table == nullptr ? -1 : table->nbElems;
}

}  // extern "C"
