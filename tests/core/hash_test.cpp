/*
 * Checks a chained hash table with keys of up to three parts, both through its public calls and by
 * walking its buckets with the help of the internal header. The helpers recompute the key hash
 * from the table's own seed, which lets a test pick names that share a bucket and so force long
 * chains and growth. Payloads are mostly plain addresses compared by identity, and the Table
 * pointer frees a table without touching them. recordFree notes what the table disposes of in a
 * shared list, which has to be cleared before the calls to be measured. Scopes with a failing
 * allocator cover the paths where memory runs out.
 */
#include <gtest/gtest.h>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>

#include "core/hash_internal.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::FailingAllocator;
using testsupport::S;
using testsupport::X;

// Passes no deallocator, so payloads are left alone. That suits the addresses of static and local
// objects used here; a test with heap payloads has to free its table itself.
struct TableDeleter {
    void operator()(xmlHashTable *t) const { xmlHashFree(t, nullptr); }
};
using Table = std::unique_ptr<xmlHashTable, TableDeleter>;

// Records what the deallocator was given.
std::vector<std::pair<void *, std::string>> gFreed;
// Copies the name into a std::string, because the key passed in may be gone together with its
// entry when the test looks.
void recordFree(void *payload, const xmlChar *name) { gFreed.emplace_back(payload, S(name)); }

// Only the addresses of these ints are used, as three payloads that can be told apart.
int one, two, three;
void *P1 = &one, *P2 = &two, *P3 = &three;

// The key hash, written from its definition.
uint32_t mixed(uint32_t v, uint32_t c) { return v ^ ((v << 5) + (v >> 3) + c); }
// Adds 30 times the first byte to the seed, then mixes in the bytes of the parts with a zero step
// after the first and after the second. For seed 0 and "a", v becomes 30 * 97 = 2910; mixing in 97
// gives 2910 ^ (93120 + 363 + 97) = 91858, and the two zero steps follow.
uint32_t keyOf(uint32_t seed, const char *n1, const char *n2 = nullptr, const char *n3 = nullptr) {
    uint32_t v = seed;
    if (n1) {
        // The cast matters for bytes from 0x80 up: as a signed char, 0xC3 would count as -61 and
        // give another hash.
        v += 30u * static_cast<unsigned char>(n1[0]);
        for (const char *p = n1; *p; p++) v = mixed(v, static_cast<unsigned char>(*p));
    }
    // Done whether or not a second part follows. A NULL part and an empty one therefore hash
    // alike, and only the key comparison keeps them apart.
    v = mixed(v, 0);
    if (n2)
        for (const char *p = n2; *p; p++) v = mixed(v, static_cast<unsigned char>(*p));
    v = mixed(v, 0);
    if (n3)
        for (const char *p = n3; *p; p++) v = mixed(v, static_cast<unsigned char>(*p));
    return v;
}
// Valid for the table's present size only: after a growth the same key has to be reduced by the
// new size.
int bucketOf(const xmlHashTable *t, const char *n1, const char *n2 = nullptr) {
    return static_cast<int>(keyOf(static_cast<uint32_t>(t->random_seed), n1, n2) %
                            static_cast<uint32_t>(t->size));
}

// Names that all fall into bucket 0 of the table as it is now.
std::vector<std::string> collidingNames(const xmlHashTable *t, size_t count) {
    // Tries k0, k1, k2 and so on until enough names fit. With 256 buckets about one name in 256
    // does, so eleven names take roughly 2,800 tries. The list depends on this table's seed and
    // size and must not be reused for another table.
    std::vector<std::string> out;
    for (int i = 0; out.size() < count; i++) {
        std::string n = "k" + std::to_string(i);
        if (bucketOf(t, n.c_str()) == 0) out.push_back(n);
    }
    return out;
}

// Add refuses a key that is present and returns -1, leaving the stored payload; Update overwrites
// it and hands the old payload to the deallocator. A requested size of 0 gives 256 buckets.
TEST(Hash, AddKeepsTheFirstPayloadUpdateReplacesIt) {
    Table t(xmlHashCreate(0));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size, 256);
    EXPECT_EQ(xmlHashAddEntry(t.get(), X("a"), P1), 0);
    EXPECT_EQ(xmlHashAddEntry(t.get(), X("a"), P2), -1);
    EXPECT_EQ(xmlHashLookup(t.get(), X("a")), P1);
    EXPECT_EQ(xmlHashSize(t.get()), 1);

    gFreed.clear();
    EXPECT_EQ(xmlHashUpdateEntry(t.get(), X("a"), P2, recordFree), 0);
    EXPECT_EQ(xmlHashLookup(t.get(), X("a")), P2);
    ASSERT_EQ(gFreed.size(), 1u);
    EXPECT_EQ(gFreed[0], std::make_pair(P1, std::string("a")));
    // Without a deallocator the old payload is simply dropped; an absent key
    // is added.
    EXPECT_EQ(xmlHashUpdateEntry(t.get(), X("a"), P3, nullptr), 0);
    // Both of these keys are new, since a key with more parts is a different key. Nothing is
    // replaced, so the list of freed payloads stays at one.
    EXPECT_EQ(xmlHashUpdateEntry2(t.get(), X("a"), X("b"), P1, recordFree), 0);
    EXPECT_EQ(xmlHashUpdateEntry3(t.get(), X("a"), X("b"), X("c"), P2, recordFree), 0);
    EXPECT_EQ(gFreed.size(), 1u);
    EXPECT_EQ(xmlHashSize(t.get()), 3);
    EXPECT_EQ(xmlHashLookup(t.get(), X("a")), P3);
    EXPECT_EQ(xmlHashLookup2(t.get(), X("a"), X("b")), P1);
    EXPECT_EQ(xmlHashLookup3(t.get(), X("a"), X("b"), X("c")), P2);
}

TEST(Hash, MissingKeyPartsAreNullParts) {
    for (bool withDict : {false, true}) {
        SCOPED_TRACE(withDict ? "dict" : "plain");
        xmlDict *dict = withDict ? xmlDictCreate() : nullptr;
        Table t(xmlHashCreateDict(16, dict));
        // The table took its own reference to the dictionary, so the creator's can be dropped at
        // once. In the plain case this call gets NULL.
        xmlDictFree(dict);
        EXPECT_EQ(xmlHashAddEntry2(t.get(), X("a"), X("b"), P1), 0);
        EXPECT_EQ(xmlHashAddEntry2(t.get(), X("a"), nullptr, P2), 0);
        // The position of a part counts: ("a", NULL, "b") is not the same key as ("a", "b", NULL)
        // stored above.
        EXPECT_EQ(xmlHashAddEntry3(t.get(), X("a"), nullptr, X("b"), P3), 0);
        EXPECT_EQ(xmlHashLookup2(t.get(), X("a"), nullptr), P2);
        EXPECT_EQ(xmlHashLookup(t.get(), X("a")), P2);
        EXPECT_EQ(xmlHashLookup2(t.get(), X("a"), X("b")), P1);
        EXPECT_EQ(xmlHashLookup3(t.get(), X("a"), nullptr, X("b")), P3);
        EXPECT_EQ(xmlHashLookup3(t.get(), X("a"), X("b"), X("b")), nullptr);
        EXPECT_EQ(xmlHashLookup2(t.get(), X("b"), X("a")), nullptr);
        // An empty part is not a missing one.
        EXPECT_EQ(xmlHashLookup2(t.get(), X("a"), X("")), nullptr);
    }
}

// A NULL table or a NULL first part makes the calls report failure, with -1 or NULL, instead of
// crashing. The second half repeats this on a real table and then checks that nothing was added. A
// negative size is treated like 0.
TEST(Hash, NullArguments) {
    EXPECT_EQ(xmlHashSize(nullptr), -1);
    EXPECT_EQ(xmlHashAddEntry(nullptr, X("a"), P1), -1);
    EXPECT_EQ(xmlHashUpdateEntry(nullptr, X("a"), P1, nullptr), -1);
    EXPECT_EQ(xmlHashLookup(nullptr, X("a")), nullptr);
    EXPECT_EQ(xmlHashQLookup(nullptr, X("p"), X("a")), nullptr);
    EXPECT_EQ(xmlHashRemoveEntry(nullptr, X("a"), nullptr), -1);
    EXPECT_EQ(xmlHashCopy(nullptr, [](void *p, const xmlChar *) { return p; }), nullptr);
    xmlHashFree(nullptr, nullptr);
    xmlHashScan(nullptr, [](void *, void *, const xmlChar *) {}, nullptr);

    Table t(xmlHashCreate(-5));
    EXPECT_EQ(t->size, 256);
    EXPECT_EQ(xmlHashAddEntry(t.get(), nullptr, P1), -1);
    EXPECT_EQ(xmlHashUpdateEntry(t.get(), nullptr, P1, nullptr), -1);
    EXPECT_EQ(xmlHashLookup(t.get(), nullptr), nullptr);
    EXPECT_EQ(xmlHashQLookup(t.get(), X("p"), nullptr), nullptr);
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), nullptr, nullptr), -1);
    EXPECT_EQ(xmlHashCopy(t.get(), nullptr), nullptr);
    EXPECT_EQ(xmlHashSize(t.get()), 0);
}

// A qualified lookup takes prefix and local name apart and matches them against a stored
// "prefix:name", so the caller need not build the joined string. With a NULL prefix the name is
// compared as a whole.
TEST(Hash, QualifiedLookupFindsJoinedKeys) {
    for (bool withDict : {false, true}) {
        SCOPED_TRACE(withDict ? "dict" : "plain");
        xmlDict *dict = withDict ? xmlDictCreate() : nullptr;
        Table t(xmlHashCreateDict(0, dict));
        xmlDictFree(dict);
        ASSERT_EQ(xmlHashAddEntry(t.get(), X("p:x"), P1), 0);
        ASSERT_EQ(xmlHashAddEntry3(t.get(), X("e"), X("xlink:href"), X("q:r"), P2), 0);
        ASSERT_EQ(xmlHashAddEntry2(t.get(), X("plain"), X("ns:attr"), P3), 0);

        EXPECT_EQ(xmlHashQLookup(t.get(), X("p"), X("x")), P1);
        EXPECT_EQ(xmlHashLookup(t.get(), X("p:x")), P1);
        EXPECT_EQ(xmlHashQLookup(t.get(), nullptr, X("p:x")), P1);
        EXPECT_EQ(xmlHashQLookup(t.get(), X("p"), X("y")), nullptr);
        // "px" with an empty name stands for "px:", which has the same three characters as the
        // stored "p:x" in another order. The colon has to be matched at its place.
        EXPECT_EQ(xmlHashQLookup(t.get(), X("px"), X("")), nullptr);
        // The arguments come in pairs of prefix and name, one pair for each key part. Here the
        // first part has no prefix and the other two do.
        EXPECT_EQ(xmlHashQLookup3(t.get(), nullptr, X("e"), X("xlink"), X("href"), X("q"), X("r")),
                  P2);
        EXPECT_EQ(xmlHashQLookup3(t.get(), nullptr, X("e"), nullptr, X("xlink:href"), X("q"),
                                  X("r")),
                  P2);
        EXPECT_EQ(xmlHashQLookup2(t.get(), nullptr, X("plain"), X("ns"), X("attr")), P3);
        EXPECT_EQ(xmlHashQLookup2(t.get(), nullptr, X("plain"), X("ns"), X("other")), nullptr);
    }
}

// Ties the hash written out above to the one the table uses. If the two drifted apart,
// collidingNames would no longer give names that collide, and the growth tests would lose their
// footing.
TEST(Hash, KeysLandInTheirDefinedBuckets) {
    Table t(xmlHashCreate(64));
    // The pairs cover a missing second part, an empty first part, an empty second part and bytes
    // above 0x7F, which show up signed char mistakes.
    const char *names[][2] = {{"a", nullptr}, {"attr", "elem"}, {"", nullptr}, {"x", ""},
                              {"\xC3\xA9t\xC3\xA9", "\xFF\x80"}};
    for (auto &n : names) {
        ASSERT_EQ(xmlHashAddEntry2(t.get(), X(n[0]), n[1] ? X(n[1]) : nullptr, P1), 0);
        bool found = false;
        // The first entry of a bucket lies in the bucket array itself, so an empty bucket is known
        // by valid being 0 and not by a NULL pointer. Later entries hang off next.
        for (auto *e = &t->table[bucketOf(t.get(), n[0], n[1])]; e && e->valid; e = e->next)
            found |= S(e->name) == n[0];
        EXPECT_TRUE(found) << n[0];
    }
}

TEST(Hash, RemoveEntries) {
    Table t(xmlHashCreate(1));  // one bucket: every entry in one chain
    for (const char *n : {"a", "b", "c", "d"}) ASSERT_EQ(xmlHashAddEntry(t.get(), X(n), P1), 0);
    ASSERT_EQ(xmlHashAddEntry2(t.get(), X("a"), X("b"), P2), 0);
    gFreed.clear();
    // First entry of the bucket: its successor takes its place.
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X("a"), recordFree), 0);
    // A chained one, then the last one.
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X("c"), recordFree), 0);
    // This entry shares the first part "a" with the one removed above, which must not have taken
    // it along. The deallocator is told the first part only, hence the name "a" for it below.
    EXPECT_EQ(xmlHashRemoveEntry2(t.get(), X("a"), X("b"), recordFree), 0);
    // A key that is already gone gives -1 and no call of the deallocator, which is why only three
    // payloads are recorded.
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X("c"), recordFree), -1);
    EXPECT_EQ(xmlHashRemoveEntry3(t.get(), X("b"), X("x"), nullptr, recordFree), -1);
    ASSERT_EQ(gFreed.size(), 3u);
    EXPECT_EQ(gFreed[0], std::make_pair(P1, std::string("a")));
    EXPECT_EQ(gFreed[2], std::make_pair(P2, std::string("a")));
    EXPECT_EQ(xmlHashSize(t.get()), 2);
    EXPECT_EQ(xmlHashLookup(t.get(), X("a")), nullptr);
    EXPECT_EQ(xmlHashLookup(t.get(), X("b")), P1);
    EXPECT_EQ(xmlHashLookup(t.get(), X("d")), P1);
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X("b"), nullptr), 0);
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X("d"), nullptr), 0);
    EXPECT_EQ(xmlHashSize(t.get()), 0);
    // The first entry is part of the array and cannot be freed when the last key leaves, so it is
    // marked unused instead and can be filled again.
    EXPECT_EQ(t->table[0].valid, 0);
    EXPECT_EQ(xmlHashAddEntry(t.get(), X("again"), P3), 0);
    EXPECT_EQ(xmlHashLookup(t.get(), X("again")), P3);
}

// The three sizes give one long chain, a few short ones and mostly single entries. With one bucket
// the ten entries just fit without growth, so all removals happen inside the same chain.
TEST(Hash, ScannerMayRemoveTheEntryItIsGiven) {
    for (int size : {1, 3, 256}) {
        SCOPED_TRACE(size);
        Table t(xmlHashCreate(size));
        std::set<std::string> want;
        for (int i = 0; i < 9; i++) {
            std::string n = "n" + std::to_string(i);
            want.insert(n);
            ASSERT_EQ(xmlHashAddEntry2(t.get(), X(n), X("two"), P1), 0);
        }
        ASSERT_EQ(xmlHashAddEntry(t.get(), X("empty"), nullptr), 0);  // never visited
        struct Ctx {
            xmlHashTable *t;
            // A multiset keeps repeated visits, which a set would hide. The two checks after the
            // scan use this: one for missing names, the other for names seen twice.
            std::multiset<std::string> seen;
        } ctx{t.get(), {}};
        xmlHashScanFull(
            t.get(),
            [](void *, void *data, const xmlChar *n, const xmlChar *n2, const xmlChar *n3) {
                auto *c = static_cast<Ctx *>(data);
                c->seen.insert(S(n));
                EXPECT_EQ(S(n2), "two");
                EXPECT_EQ(n3, nullptr);
                // Removing the first entry of a bucket moves its successor into the same slot. The
                // scan has to look at that slot again, or it would skip the entry that moved in.
                EXPECT_EQ(xmlHashRemoveEntry2(c->t, n, n2, nullptr), 0);
            },
            &ctx);
        EXPECT_EQ(std::set<std::string>(ctx.seen.begin(), ctx.seen.end()), want);
        EXPECT_EQ(ctx.seen.size(), want.size());
        EXPECT_EQ(xmlHashSize(t.get()), 1);
    }
}

TEST(Hash, ScanVisitsEveryPayloadAndScan3Filters) {
    Table t(xmlHashCreate(8));
    xmlHashAddEntry3(t.get(), X("e"), X("a1"), X("ns"), P1);
    xmlHashAddEntry3(t.get(), X("e"), X("a2"), nullptr, P2);
    xmlHashAddEntry3(t.get(), X("f"), X("a1"), X("ns"), P3);
    xmlHashAddEntry3(t.get(), X("g"), nullptr, nullptr, nullptr);
    std::map<std::string, void *> got;
    xmlHashScan(
        t.get(),
        [](void *p, void *d, const xmlChar *n) {
            (*static_cast<std::map<std::string, void *> *>(d))[S(n)] = p;
        },
        &got);
    EXPECT_EQ(got.size(), 2u);  // "e" twice, "f"; "g" has no payload
    EXPECT_EQ(got["f"], P3);

    // A NULL part matches anything. The result set travels through the data argument because the
    // callback is a plain function pointer and cannot capture it.
    auto collect = [&](const char *n1, const char *n2, const char *n3) {
        std::set<void *> out;
        xmlHashScanFull3(
            t.get(), n1 ? X(n1) : nullptr, n2 ? X(n2) : nullptr, n3 ? X(n3) : nullptr,
            [](void *p, void *d, const xmlChar *, const xmlChar *, const xmlChar *) {
                static_cast<std::set<void *> *>(d)->insert(p);
            },
            &out);
        return out;
    };
    EXPECT_EQ(collect("e", nullptr, nullptr), (std::set<void *>{P1, P2}));
    EXPECT_EQ(collect(nullptr, "a1", nullptr), (std::set<void *>{P1, P3}));
    // The entry ("e", "a2") has no third part and so does not match "ns".
    EXPECT_EQ(collect(nullptr, nullptr, "ns"), (std::set<void *>{P1, P3}));
    EXPECT_EQ(collect("e", "a1", "ns"), (std::set<void *>{P1}));
    EXPECT_EQ(collect(nullptr, nullptr, nullptr), (std::set<void *>{P1, P2, P3}));
    EXPECT_EQ(collect("h", nullptr, nullptr), (std::set<void *>{}));

    std::vector<std::string> names;
    xmlHashScan3(
        t.get(), nullptr, X("a1"), nullptr,
        [](void *, void *d, const xmlChar *n) {
            static_cast<std::vector<std::string> *>(d)->push_back(S(n));
        },
        &names);
    // The order of a scan follows the buckets and thus the seed, so the names are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"e", "f"}));
}

// With a dictionary the table stores interned keys. Lookups must work both with the interned
// pointer and with an equal string at another address, and must treat the two as one key.
TEST(Hash, DictionaryTablesInternKeysAndHoldAReference) {
    xmlDict *dict = xmlDictCreate();
    const xmlChar *interned = xmlDictLookup(dict, X("name"), -1);
    xmlHashTable *t = xmlHashCreateDict(0, dict);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dict, dict);
    ASSERT_EQ(xmlHashAddEntry(t, X("name"), P1), 0);
    ASSERT_EQ(xmlHashAddEntry2(t, interned, X("other"), P2), 0);
    EXPECT_EQ(xmlHashAddEntry(t, interned, P3), -1);
    EXPECT_EQ(xmlHashLookup(t, X("name")), P1);  // by string
    EXPECT_EQ(xmlHashLookup(t, interned), P1);   // by pointer
    xmlHashScanFull(
        t,
        [](void *, void *d, const xmlChar *n, const xmlChar *n2, const xmlChar *) {
            auto *dd = static_cast<xmlDict *>(d);
            // Looking up a string that is already interned returns the interned pointer, so
            // equality here proves that the stored key is that very string and not a private copy.
            EXPECT_EQ(n, xmlDictLookup(dd, n, -1));
            if (n2) {
                EXPECT_EQ(n2, xmlDictLookup(dd, X("other"), -1));
            }
        },
        dict);
    // The table's reference keeps the dictionary and its strings alive.
    xmlDictFree(dict);
    EXPECT_EQ(xmlHashLookup(t, X("name")), P1);
    EXPECT_EQ(S(interned), "name");
    // This drops the last reference to the dictionary, so interned must not be read from here on.
    xmlHashFree(t, nullptr);
}

// The dictionary owns the texts of its text pools without interning them:
// two copies of one text are equal keys at different addresses, and a
// table bound to that dictionary keeps one entry for them.
TEST(Hash, DictionaryTablesTellOwnedTextsApartByTheirBytes) {
    // Parsed attribute values live in the document dictionary's texts.
    const std::string text = "a value long enough to be stored as a text";
    // Attributes a and b have the same text, c a different one. The properties list keeps them in
    // document order, which the three pointers below rely on.
    const std::string xml = "<r a='" + text + "' b='" + text + "' c='other'/>";
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "t", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlDict *dict = doc->dict;
    ASSERT_NE(dict, nullptr);
    xmlAttrPtr attrs = doc->children->properties;
    const xmlChar *first = attrs->children->content;
    const xmlChar *second = attrs->next->children->content;
    const xmlChar *other = attrs->next->next->children->content;
    ASSERT_EQ(S(second), text);
    // The test needs equal texts at different addresses. If the parser shared one copy, the checks
    // below would pass without showing anything.
    ASSERT_NE(first, second);
    ASSERT_EQ(xmlDictOwns(dict, first), 1);
    ASSERT_EQ(xmlDictOwns(dict, second), 1);
    Table t(xmlHashCreateDict(0, dict));

    ASSERT_EQ(xmlHashAddEntry(t.get(), first, P1), 0);
    EXPECT_EQ(xmlHashAddEntry(t.get(), second, P2), -1) << "the same key";
    ASSERT_EQ(xmlHashAddEntry2(t.get(), X("e"), second, P2), 0);
    EXPECT_EQ(xmlHashAddEntry2(t.get(), X("e"), first, P3), -1);
    EXPECT_EQ(xmlHashAddEntry3(t.get(), X("e"), nullptr, other, P3), 0);
    EXPECT_EQ(xmlHashSize(t.get()), 3);
    // The third form is an equal string from outside the dictionary, so the same key is reached
    // through three addresses.
    for (const xmlChar *key : {first, second, X(text)}) {
        EXPECT_EQ(xmlHashLookup(t.get(), key), P1);
        EXPECT_EQ(xmlHashLookup2(t.get(), X("e"), key), P2);
    }
    gFreed.clear();
    // The entry was added through first and is updated through second. P1 being freed shows that
    // one entry was replaced and no second one was made.
    EXPECT_EQ(xmlHashUpdateEntry(t.get(), second, P3, recordFree), 0);
    ASSERT_EQ(gFreed.size(), 1u);
    EXPECT_EQ(gFreed[0].first, P1);
    EXPECT_EQ(xmlHashLookup(t.get(), first), P3);
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X(text), nullptr), 0);
    EXPECT_EQ(xmlHashLookup(t.get(), second), nullptr);
    EXPECT_EQ(xmlHashSize(t.get()), 2);
    t.reset();
    xmlFreeDoc(doc);
}

// Chained entries taken, given back by removals and taken again, through
// growth: every key stays found, and freeing the table gives back every
// block (the memory-checked build counts them).
TEST(Hash, ChainedEntriesAreReusedAcrossRemovalsAndGrowth) {
    // Four buckets are far too few for 3,000 keys a round, so chaining and growth are certain. Odd
    // rounds add a second part to their keys and even rounds do not.
    Table t(xmlHashCreate(4));
    std::map<std::string, int> model;
    for (int round = 0; round < 4; round++) {
        for (int i = 0; i < 3000; i++) {
            const std::string k = "r" + std::to_string(round) + "k" + std::to_string(i);
            ASSERT_EQ(xmlHashAddEntry2(t.get(), X(k), round % 2 ? X("b") : nullptr, P1), 0);
            model[k] = round;
        }
        // Every other key of the rounds so far goes away.
        for (auto it = model.begin(); it != model.end();) {
            // The hash only serves to pick about half of the keys. It is the same for a given
            // string throughout a run, so keys that survive one pass survive the later ones too,
            // and entries from different rounds end up side by side.
            if (std::hash<std::string>{}(it->first) % 2 == 0) {
                ASSERT_EQ(xmlHashRemoveEntry2(t.get(), X(it->first),
                                              it->second % 2 ? X("b") : nullptr, nullptr),
                          0);
                it = model.erase(it);
            } else {
                ++it;
            }
        }
        ASSERT_EQ(xmlHashSize(t.get()), static_cast<int>(model.size()));
        for (const auto &[k, r] : model) {
            EXPECT_EQ(xmlHashLookup2(t.get(), X(k), r % 2 ? X("b") : nullptr), P1) << k;
            // The same name with the other choice of second part must not be found, which guards
            // against matching on the first part alone.
            EXPECT_EQ(xmlHashLookup2(t.get(), X(k), r % 2 ? nullptr : X("b")), nullptr) << k;
        }
    }
    int scanned = 0;
    xmlHashScan(t.get(), [](void *, void *data, const xmlChar *) { ++*static_cast<int *>(data); },
                &scanned);
    EXPECT_EQ(scanned, static_cast<int>(model.size()));
}

// Returns an address one byte further on, so a payload made by the copier can be told from the
// original: blob becomes blob + 1. NULL stays NULL.
void *tagCopy(void *payload, const xmlChar *) {
    return payload == nullptr ? nullptr : static_cast<char *>(payload) + 1;
}

// A copy keeps the number of buckets but not the dictionary: its keys are strings of its own. It
// therefore stays usable after both the source and the dictionary are gone.
TEST(Hash, CopyHasPrivateKeysAndCopiedPayloads) {
    static char blob[8];
    xmlDict *dict = xmlDictCreate();
    Table src(xmlHashCreateDict(32, dict));
    xmlHashAddEntry(src.get(), X("a"), blob);
    xmlHashAddEntry3(src.get(), X("b"), X("c"), X("d"), blob + 2);
    xmlHashAddEntry(src.get(), X("nothing"), nullptr);
    Table copy(xmlHashCopy(src.get(), tagCopy));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->dict, nullptr);
    EXPECT_EQ(copy->size, 32);
    // The entry with a NULL payload is copied and counted as well, although scans pass over it.
    EXPECT_EQ(xmlHashSize(copy.get()), 3);
    EXPECT_EQ(xmlHashLookup(copy.get(), X("a")), blob + 1);
    EXPECT_EQ(xmlHashLookup3(copy.get(), X("b"), X("c"), X("d")), blob + 3);
    xmlHashScanFull(
        copy.get(),
        [](void *, void *d, const xmlChar *n, const xmlChar *n2, const xmlChar *n3) {
            auto *dd = static_cast<xmlDict *>(d);
            EXPECT_EQ(xmlDictOwns(dd, n), 0);
            if (n2) {
                EXPECT_EQ(xmlDictOwns(dd, n2), 0);
            }
            if (n3) {
                EXPECT_EQ(xmlDictOwns(dd, n3), 0);
            }
        },
        dict);
    src.reset();
    xmlDictFree(dict);
    EXPECT_EQ(xmlHashLookup(copy.get(), X("a")), blob + 1);  // still usable alone
}

// A copy that cannot be completed is no copy at all: it must never come
// back short of entries.
TEST(Hash, CopyUnderAllocationFailureIsAllOrNothing) {
    Table src(xmlHashCreate(4));
    for (int i = 0; i < 40; i++)
        xmlHashAddEntry2(src.get(), X("k" + std::to_string(i)), X("second"), P1);
    long total;
    {
        // A first run only counts the allocations a copy makes; the loop below then makes each of
        // them fail in turn. The copy is declared after the allocator object and is therefore
        // freed while that is still in force.
        FailingAllocator count;
        Table c(xmlHashCopy(src.get(), [](void *p, const xmlChar *) { return p; }));
        total = count.calls();
    }
    for (long k = 0; k < total; k++) {
        SCOPED_TRACE(k);
        FailingAllocator fail({.failAt = k});
        Table c(xmlHashCopy(src.get(), [](void *p, const xmlChar *) { return p; }));
        // A NULL result is a proper answer to a failed allocation. What may not happen is a table
        // with fewer than 40 entries.
        if (!c) continue;
        // Only a failed growth may pass: it costs no entry.
        EXPECT_EQ(xmlHashSize(c.get()), 40);
        int found = 0;
        for (int i = 0; i < 40; i++)
            found += xmlHashLookup2(c.get(), X("k" + std::to_string(i)), X("second")) == P1;
        EXPECT_EQ(found, 40);
    }
}

// Adding a three-part key behind an existing entry needs four allocations in a new table: the
// chain entry and one copy for each part. Whichever fails, the addition returns -1 and leaves no
// trace.
TEST(Hash, AdditionUnderAllocationFailureLeavesTheTableAsItWas) {
    for (long k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        Table t(xmlHashCreate(1));
        ASSERT_EQ(xmlHashAddEntry(t.get(), X("first"), P1), 0);
        int rc;
        {
            FailingAllocator fail({.failAt = k});  // chain entry, then each key copy
            rc = xmlHashAddEntry3(t.get(), X("a"), X("b"), X("c"), P2);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(xmlHashSize(t.get()), 1);
        EXPECT_EQ(xmlHashLookup3(t.get(), X("a"), X("b"), X("c")), nullptr);
        // The half-made entry must not be linked into the chain. The same addition then works once
        // memory is available again.
        EXPECT_EQ(t->table[0].next, nullptr);
        EXPECT_EQ(xmlHashAddEntry3(t.get(), X("a"), X("b"), X("c"), P2), 0);
    }
    // The same for the first entry of a bucket.
    for (long k = 0; k < 2; k++) {
        // The first entry of a bucket needs no chain entry, so only the two key copies can fail
        // here.
        Table t(xmlHashCreate(1));
        {
            FailingAllocator fail({.failAt = k});
            EXPECT_EQ(xmlHashAddEntry2(t.get(), X("a"), X("b"), P2), -1);
        }
        EXPECT_EQ(t->table[0].valid, 0);
        EXPECT_EQ(xmlHashSize(t.get()), 0);
    }
    // With a dictionary, a key that cannot be interned is refused.
    xmlDict *dict = xmlDictCreate();
    Table t(xmlHashCreateDict(0, dict));
    xmlDictFree(dict);
    {
        // "fresh" is not in the dictionary yet, so interning it needs memory. A string that was
        // already interned would not reach this failure.
        FailingAllocator fail({.failAt = 0});
        EXPECT_EQ(xmlHashAddEntry(t.get(), X("fresh"), P1), -1);
    }
    EXPECT_EQ(xmlHashSize(t.get()), 0);
}

// Ten entries in one bucket are allowed, and the addition of an eleventh multiplies the size by
// eight, from 256 to 2048. The names share a bucket by design, so eleven entries are enough to see
// it.
TEST(Hash, GrowsEightfoldWhenABucketHoldsTen) {
    Table t(xmlHashCreate(256));
    const auto names = collidingNames(t.get(), 11);
    for (int i = 0; i < 10; i++) ASSERT_EQ(xmlHashAddEntry(t.get(), X(names[i]), P1), 0);
    EXPECT_EQ(t->size, 256);
    // Updates never grow.
    EXPECT_EQ(xmlHashUpdateEntry(t.get(), X(names[10]), P2, nullptr), 0);
    EXPECT_EQ(t->size, 256);
    // The update above left eleven entries in the bucket without growing. Taking the last one out
    // and adding it again sends the same key through the path that may grow.
    EXPECT_EQ(xmlHashRemoveEntry(t.get(), X(names[10]), nullptr), 0);
    EXPECT_EQ(xmlHashAddEntry(t.get(), X(names[10]), P2), 0);
    EXPECT_EQ(t->size, 2048);
    EXPECT_EQ(xmlHashSize(t.get()), 11);
    for (int i = 0; i < 11; i++) EXPECT_EQ(xmlHashLookup(t.get(), X(names[i])), i < 10 ? P1 : P2);
    // Every entry sits in the bucket of its key for the new size.
    int counted = 0;
    // Walks the whole array and recomputes each bucket for the new size. An entry left at its old
    // position would be missed by lookups even though it is still in the table.
    for (int b = 0; b < t->size; b++)
        for (auto *e = &t->table[b]; e && e->valid; e = e->next, counted++)
            EXPECT_EQ(bucketOf(t.get(), reinterpret_cast<const char *>(e->name)), b);
    EXPECT_EQ(counted, 11);
}

// Up to 2048 buckets one long chain grows a table; a larger table, sparse
// as these are, waits until it also holds two entries a bucket.
TEST(Hash, GrowthPastTheSmallSizesWaitsForTheLoad) {
    // With eleven entries, 2048 still counts as small and grows to 16384. From 2049 on the long
    // chain is not enough: that table would also need 2 * 2049 = 4098 entries.
    struct Case {
        int start, after;
    };
    for (const Case c : {Case{2048, 16384}, Case{2049, 2049}, Case{16384, 16384}}) {
        SCOPED_TRACE(c.start);
        Table t(xmlHashCreate(c.start));
        const auto names = collidingNames(t.get(), 11);
        for (const auto &n : names) ASSERT_EQ(xmlHashAddEntry(t.get(), X(n), P1), 0);
        EXPECT_EQ(t->size, c.after);
        for (const auto &n : names) EXPECT_EQ(xmlHashLookup(t.get(), X(n)), P1);
    }
}

// Past the former ceiling of 16,384 buckets the table keeps growing
// eightfold with its load, so that additions and lookups of a table of many
// distinct keys stay as cheap as in a small one.
TEST(Hash, LargeTablesKeepGrowingWithTheirLoad) {
    Table t(xmlHashCreate(0));
    std::vector<int> sizes{t->size};
    constexpr int kKeys = 100000;
    std::vector<std::string> keys;
    // The factor spreads the numbers while keeping them distinct. The largest, 99999 * 7919 =
    // 791,892,081, still fits an int.
    for (int i = 0; i < kKeys; i++) keys.push_back("id" + std::to_string(i * 7919));
    for (const auto &k : keys) {
        ASSERT_EQ(xmlHashAddEntry(t.get(), X(k), P1), 0);
        if (t->size != sizes.back()) sizes.push_back(t->size);
    }
    // Each step is a factor of eight. The last size would need 262,144 entries before it could
    // grow again, so 100,000 keys stop there.
    EXPECT_EQ(sizes, (std::vector<int>{256, 2048, 16384, 131072}));
    EXPECT_EQ(xmlHashSize(t.get()), kKeys);
    double walked = 0;
    int counted = 0, longest = 0;
    for (int b = 0; b < t->size; b++) {
        int pos = 0;
        for (auto *e = &t->table[b]; e && e->valid; e = e->next, counted++) {
            // Adds up how many entries a lookup of each key passes, itself included: a chain of
            // three contributes 1 + 2 + 3 = 6.
            walked += ++pos;
            ASSERT_EQ(bucketOf(t.get(), reinterpret_cast<const char *>(e->name)), b);
        }
        longest = std::max(longest, pos);
    }
    EXPECT_EQ(counted, kKeys);
    // With 100,000 keys in 131,072 buckets an even spread gives about 1.4 steps on average, so 2.0
    // leaves room for chance but not for a poor spread.
    EXPECT_LT(walked / counted, 2.0);
    EXPECT_LE(longest, 20);
    for (const auto &k : keys) ASSERT_EQ(xmlHashLookup(t.get(), X(k)), P1) << k;
    // Every entry is still scanned once.
    int scanned = 0;
    xmlHashScan(t.get(), [](void *, void *data, const xmlChar *) { ++*static_cast<int *>(data); },
                &scanned);
    EXPECT_EQ(scanned, kKeys);
}

// A table larger than 2048 buckets that holds two entries a bucket grows on
// its next long chain, whatever its size: no fixed ceiling.
TEST(Hash, LoadedLargeTableGrowsPastTheFormerCeiling) {
    // Both conditions for growth are built up separately, first the long chain and then the load,
    // and the size must not change until an addition meets them together.
    for (int start : {2049, 16384}) {
        SCOPED_TRACE(start);
        Table t(xmlHashCreate(start));
        const auto names = collidingNames(t.get(), 11);
        for (int i = 0; i < 10; i++) ASSERT_EQ(xmlHashAddEntry(t.get(), X(names[i]), P1), 0);
        // Load the rest of the table without meeting a long chain.
        for (int i = 0; xmlHashSize(t.get()) < 2 * start; i++) {
            const std::string k = "f" + std::to_string(i);
            // Names for bucket 0 are passed over, so it stays at ten entries, one addition short
            // of growing.
            if (bucketOf(t.get(), k.c_str()) == 0) continue;
            ASSERT_EQ(xmlHashAddEntry(t.get(), X(k), P2), 0);
            ASSERT_EQ(t->size, start);
        }
        // The table now holds 2 * start entries and this is the eleventh for bucket 0. From 2049
        // buckets it goes to 16392, from 16384 to 131072.
        ASSERT_EQ(xmlHashAddEntry(t.get(), X(names[10]), P1), 0);
        EXPECT_EQ(t->size, start * 8);
        for (const auto &n : names) EXPECT_EQ(xmlHashLookup(t.get(), X(n)), P1);
        EXPECT_EQ(xmlHashSize(t.get()), 2 * start + 1);
    }
}

TEST(Hash, FailedGrowthKeepsEveryEntry) {
    Table t(xmlHashCreate(256));
    const auto names = collidingNames(t.get(), 11);
    for (int i = 0; i < 10; i++) xmlHashAddEntry(t.get(), X(names[i]), P1);
    {
        // The chain entry comes from the table's block and the key copy
        // succeeds; the new bucket array fails.
        FailingAllocator fail({.failAt = 1});
        // Growth only serves speed, so its failure is not reported: the entry is in, the size
        // stays at 256 and the chain is simply longer.
        EXPECT_EQ(xmlHashAddEntry(t.get(), X(names[10]), P2), 0);
    }
    EXPECT_EQ(t->size, 256);
    for (int i = 0; i < 11; i++) EXPECT_EQ(xmlHashLookup(t.get(), X(names[i])), i < 10 ? P1 : P2);
}

TEST(Hash, FreeDisposesOfEveryPayload) {
    xmlHashTable *t = xmlHashCreate(2);
    for (int i = 0; i < 30; i++) {
        // Allocated with the library's own xmlMalloc, because the default deallocator gives the
        // payloads back through the library.
        auto *p = static_cast<int *>(xmlMalloc(sizeof(int)));
        *p = i;
        ASSERT_EQ(xmlHashAddEntry(t, X("n" + std::to_string(i)), p), 0);
    }
    xmlHashAddEntry(t, X("none"), nullptr);
    // The default deallocator frees them; the sanitizer build catches leaks.
    xmlHashFree(t, xmlHashDefaultDeallocator);

    gFreed.clear();
    t = xmlHashCreate(0);
    xmlHashAddEntry2(t, X("a"), X("b"), P1);
    xmlHashAddEntry(t, X("c"), nullptr);
    // The entry with a NULL payload is freed without a call of the deallocator, so one record is
    // expected. It names the first part of the key only.
    xmlHashFree(t, recordFree);
    ASSERT_EQ(gFreed.size(), 1u);
    EXPECT_EQ(gFreed[0], std::make_pair(P1, std::string("a")));
}

// Entries found by their interned strings are remembered by the table;
// an entry that moves (a removal ahead of it in its chain, a growth) or
// goes is never answered from memory.
TEST(Hash, RememberedEntriesFollowMovesAndRemovals) {
    // The keys are interned strings that share one bucket, so that removals shift entries within a
    // single chain. They stay valid after xmlDictFree because the table holds its own reference to
    // the dictionary.
    xmlDict *dict = xmlDictCreate();
    Table t(xmlHashCreateDict(256, dict));
    xmlDictFree(dict);
    const auto names = collidingNames(t.get(), 12);
    std::vector<const xmlChar *> keys;
    for (const auto &n : names) keys.push_back(xmlDictLookup(dict, X(n), -1));
    int payloads[12];
    for (int i = 0; i < 3; i++) ASSERT_EQ(xmlHashAddEntry(t.get(), keys[i], &payloads[i]), 0);
    // These lookups are more than checks: they make the table remember where the three entries are
    // before the removals below move them.
    for (int i = 0; i < 3; i++) ASSERT_EQ(xmlHashLookup(t.get(), keys[i]), &payloads[i]);
    // The first of the bucket goes: the second moves into its place.
    ASSERT_EQ(xmlHashRemoveEntry(t.get(), keys[0], nullptr), 0);
    EXPECT_EQ(xmlHashLookup(t.get(), keys[0]), nullptr);
    EXPECT_EQ(xmlHashLookup(t.get(), keys[1]), &payloads[1]);
    EXPECT_EQ(xmlHashLookup(t.get(), keys[2]), &payloads[2]);
    // A chained one goes; its entry is taken again for another key.
    ASSERT_EQ(xmlHashRemoveEntry(t.get(), keys[2], nullptr), 0);
    EXPECT_EQ(xmlHashLookup(t.get(), keys[2]), nullptr);
    // If the table still answered keys[2] from memory and its entry had been taken for keys[3],
    // the lookup would wrongly give &payloads[3].
    ASSERT_EQ(xmlHashAddEntry(t.get(), keys[3], &payloads[3]), 0);
    EXPECT_EQ(xmlHashLookup(t.get(), keys[2]), nullptr);
    EXPECT_EQ(xmlHashLookup(t.get(), keys[3]), &payloads[3]);
    // Growth moves every entry; payloads replaced afterwards are the answers.
    for (int i = 4; i < 12; i++) ASSERT_EQ(xmlHashAddEntry(t.get(), keys[i], &payloads[i]), 0);
    for (int i = 1; i < 12; i++) {
        if (i == 2) continue;
        ASSERT_EQ(xmlHashLookup(t.get(), keys[i]), &payloads[i]);
    }
    // Keys 1 and 3 to 11 make ten entries in the bucket; this eleventh one triggers the growth.
    // The loop before it has had those ten remembered at their old places.
    ASSERT_EQ(xmlHashAddEntry(t.get(), keys[0], &payloads[0]), 0);
    ASSERT_EQ(t->size, 2048) << "an addition passing nine grows the table";
    for (int i = 0; i < 12; i++) {
        if (i == 2) continue;
        // The payloads are handed out in reverse, so key 0 gets number 11 and key 11 gets number
        // 0. No i equals 11 - i, so a remembered old payload would be noticed.
        ASSERT_EQ(xmlHashUpdateEntry(t.get(), keys[i], &payloads[11 - i], nullptr), 0);
        EXPECT_EQ(xmlHashLookup(t.get(), keys[i]), &payloads[11 - i]) << i;
        EXPECT_EQ(xmlHashQLookup(t.get(), nullptr, keys[i]), &payloads[11 - i]) << i;
    }
}

// Random additions, updates, removals and lookups against a plain map, on
// tables small enough to chain and grow: without a dictionary, with one,
// and with one whose interned strings every key part is given as (the
// tables then remember entries found, which removals and growth must not
// leave behind).
TEST(Hash, BehavesLikeAMapUnderRandomOperations) {
    using Key = std::tuple<std::string, std::string, std::string>;  // "" part: NULL
    enum Mode { Plain, Dict, Interned };
    for (Mode mode : {Plain, Dict, Interned}) {
        SCOPED_TRACE(mode);
        xmlDict *dict = mode != Plain ? xmlDictCreate() : nullptr;
        // Two buckets to begin with, so the operations run through several growths.
        Table t(xmlHashCreateDict(2, dict));
        xmlDictFree(dict);  // the table's reference keeps it
        std::map<Key, void *> model;
        std::vector<char> payloads(64);
        // A fixed start gives the same sequence in each run, so the operation number printed on a
        // failure is enough to reach it again.
        uint32_t x = 12345;
        auto next = [&x](uint32_t n) {
            // Unsigned arithmetic wraps, as this generator needs. The low eight bits are dropped
            // because they repeat after short periods.
            x = x * 1103515245u + 12345u;
            return (x >> 8) % n;
        };
        // Gives one of width + 1 outcomes: part(3) is empty or p1, p2 or p3. An empty string marks
        // a missing part in the model and is passed to the table as NULL.
        auto part = [&](int width) {
            const uint32_t r = next(width + 1);
            return r == 0 ? std::string() : "p" + std::to_string(r);
        };
        auto str = [&](const std::string &s) {
            return mode == Interned ? xmlDictLookup(dict, X(s), -1) : X(s);
        };
        auto cstr = [&](const std::string &s) { return s.empty() ? nullptr : str(s); };
        for (int op = 0; op < 20000; op++) {
            // 600 names with 4 and 3 choices for the other parts give 7,200 possible keys. Over
            // 20,000 operations keys come up again often enough for duplicates, replacements and
            // successful removals.
            const Key k{"n" + std::to_string(next(600)), part(3), part(2)};
            const auto &[a, b, c] = k;
            void *p = &payloads[next(64)];
            switch (next(4)) {
            case 0: {
                const int rc = xmlHashAddEntry3(t.get(), str(a), cstr(b), cstr(c), p);
                // emplace inserts only if the key is absent, just as the table's Add does, so its
                // flag tells which return code to expect.
                const bool fresh = model.emplace(k, p).second;
                ASSERT_EQ(rc, fresh ? 0 : -1) << op;
                break;
            }
            case 1:
                ASSERT_EQ(xmlHashUpdateEntry3(t.get(), str(a), cstr(b), cstr(c), p, nullptr), 0);
                model[k] = p;
                break;
            case 2:
                ASSERT_EQ(xmlHashRemoveEntry3(t.get(), str(a), cstr(b), cstr(c), nullptr),
                          model.erase(k) ? 0 : -1)
                    << op;
                break;
            default: {
                auto it = model.find(k);
                void *want = it == model.end() ? nullptr : it->second;
                ASSERT_EQ(xmlHashLookup3(t.get(), str(a), cstr(b), cstr(c)), want) << op;
                ASSERT_EQ(xmlHashQLookup3(t.get(), nullptr, str(a), nullptr, cstr(b), nullptr,
                                          cstr(c)),
                          want)
                    << op;
            }
            }
            // Checked after each operation, so a miscount shows at the step that caused it.
            ASSERT_EQ(xmlHashSize(t.get()), static_cast<int>(model.size()));
        }
        // Makes sure the run did include growth; without it the test would pass while leaving that
        // part unproved.
        EXPECT_GT(t->size, 2);
        for (const auto &[k, p] : model) {
            const auto &[a, b, c] = k;
            EXPECT_EQ(xmlHashLookup3(t.get(), str(a), cstr(b), cstr(c)), p);
        }
    }
}

}  // namespace
