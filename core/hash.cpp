// Hash tables keyed by up to three strings. A table bound to a dictionary
// interns its keys there, so that most lookups end on a pointer comparison.
#include "core/hash_internal.h"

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

// Rehashes into newSize buckets. Every allocation happens before the old
// table is touched, so a failure leaves the table exactly as it was.
int grow(xmlHashTable *t, int newSize) noexcept {
    Entry *table = ostrel2::table::allocBuckets<Entry>(static_cast<std::size_t>(newSize));
    if (table == nullptr) return -1;
    // The table keeps no key: it is recomputed from the key parts.
    auto keyOf = [t](const Entry &e) { return hashKey(t, e.name, e.name2, e.name3); };
    auto setKey = [](Entry &, std::uint32_t) {};
    if (!ostrel2::table::rehash(t->table, static_cast<std::size_t>(t->size), table,
                                static_cast<std::size_t>(newSize), keyOf, setKey))
        return -1;
    xmlFree(t->table);
    t->table = table;
    t->size = newSize;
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

bool samePointers(const Entry *e, const xmlChar *n1, const xmlChar *n2, const xmlChar *n3) noexcept {
    return e->name == n1 && e->name2 == n2 && e->name3 == n3;
}

bool sameStrings(const Entry *e, const xmlChar *n1, const xmlChar *n2, const xmlChar *n3) noexcept {
    return xmlStrEqual(e->name, n1) && xmlStrEqual(e->name2, n2) && xmlStrEqual(e->name3, n3);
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

    Entry *head = &t->table[bucketOf(hashKey(t, n1, n2, n3), t->size)];
    Entry *last = nullptr;
    int passed = 0;
    if (head->valid) {
        for (Entry *e = head; e != nullptr; e = e->next) {
            const bool same =
                t->dict != nullptr ? samePointers(e, n1, n2, n3) : sameStrings(e, n1, n2, n3);
            if (same) {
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
        e = static_cast<Entry *>(xmlMalloc(sizeof(Entry)));
        if (e == nullptr) return -1;
    }
    if (!setKey(t, e, n1, n2, n3)) {
        if (e != head) xmlFree(e);
        return -1;
    }
    e->payload = payload;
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
        xmlFree(e);
    } else if (e->next != nullptr) {
        Entry *succ = e->next;
        *e = *succ;
        xmlFree(succ);
    } else {
        std::memset(e, 0, sizeof(*e));
    }
    t->nbElems--;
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
    for (int i = 0; i < table->size; i++) {
        Entry *e = &table->table[i];
        if (!e->valid) continue;
        bool inArray = true;
        while (e != nullptr) {
            Entry *next = e->next;
            if (f != nullptr && e->payload != nullptr) f(e->payload, e->name);
            if (table->dict == nullptr) freeKey(e);
            if (!inArray) xmlFree(e);
            inArray = false;
            e = next;
        }
    }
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
    if (table == nullptr || name == nullptr) return nullptr;
    const Entry *head = &table->table[bucketOf(hashKey(table, name, name2, name3), table->size)];
    if (!head->valid) return nullptr;
    if (table->dict != nullptr) {
        for (const Entry *e = head; e != nullptr; e = e->next)
            if (samePointers(e, name, name2, name3)) return e->payload;
    }
    for (const Entry *e = head; e != nullptr; e = e->next)
        if (sameStrings(e, name, name2, name3)) return e->payload;
    return nullptr;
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
    const std::uint32_t key = qhashKey(table, prefix, name, prefix2, name2, prefix3, name3);
    const Entry *head = &table->table[bucketOf(key, table->size)];
    if (!head->valid) return nullptr;
    for (const Entry *e = head; e != nullptr; e = e->next) {
        if (xmlStrQEqual(prefix, name, e->name) && xmlStrQEqual(prefix2, name2, e->name2) &&
            xmlStrQEqual(prefix3, name3, e->name3))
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
    Entry *head = &table->table[bucketOf(hashKey(table, name, name2, name3), table->size)];
    if (!head->valid) return -1;
    Entry *prev = nullptr;
    for (Entry *e = head; e != nullptr; prev = e, e = e->next) {
        if (!sameStrings(e, name, name2, name3)) continue;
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
