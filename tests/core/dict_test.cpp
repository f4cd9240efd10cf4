#include <gtest/gtest.h>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>

#include "core/dict_internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::FailingAllocator;
using testsupport::X;

struct DictDeleter {
    void operator()(xmlDict *d) const { xmlDictFree(d); }
};
using DictHolder = std::unique_ptr<xmlDict, DictDeleter>;

// Distinct names of varied lengths and letters, so that even the cheap key
// of a small table spreads them over many buckets.
std::string nameOf(int i) {
    unsigned int x = 2166136261u ^ static_cast<unsigned int>(i);
    std::string s;
    const int len = 3 + i % 9;
    for (int k = 0; k < len; k++) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
    }
    return s + std::to_string(i);
}

TEST(Dict, EqualBytesGiveOnePointer) {
    DictHolder d(xmlDictCreate());
    ASSERT_TRUE(d);
    const xmlChar *a = xmlDictLookup(d.get(), X("element"), -1);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(a), "element");
    EXPECT_EQ(xmlDictLookup(d.get(), X("element"), -1), a);
    EXPECT_EQ(xmlDictLookup(d.get(), X("element"), 7), a);
    // A length cuts the text: "elem" from a longer buffer.
    const xmlChar *e = xmlDictLookup(d.get(), X("elementary"), 4);
    EXPECT_STREQ(reinterpret_cast<const char *>(e), "elem");
    EXPECT_EQ(xmlDictLookup(d.get(), X("elem"), -1), e);
    EXPECT_NE(e, a);
    EXPECT_EQ(xmlDictSize(d.get()), 2);
    // The interned copy is not the caller's buffer.
    char buf[] = "transient";
    const xmlChar *t = xmlDictLookup(d.get(), X(buf), -1);
    std::memset(buf, 'x', sizeof(buf) - 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(t), "transient");
}

TEST(Dict, EmptyStringAndOwnership) {
    DictHolder d(xmlDictCreate());
    const xmlChar *empty = xmlDictLookup(d.get(), X(""), -1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty, 0);
    EXPECT_EQ(xmlDictLookup(d.get(), X("abc"), 0), empty);
    EXPECT_EQ(xmlDictOwns(d.get(), empty), 1);
    const xmlChar *s = xmlDictLookup(d.get(), X("abc"), -1);
    EXPECT_EQ(xmlDictOwns(d.get(), s), 1);
    EXPECT_EQ(xmlDictOwns(d.get(), s + 3), 1);  // its NUL is inside the pool
    EXPECT_EQ(xmlDictOwns(d.get(), X("abc")), 0);
    EXPECT_EQ(xmlDictOwns(d.get(), nullptr), -1);
    EXPECT_EQ(xmlDictOwns(nullptr, s), -1);
}

TEST(Dict, ExistsNeverAdds) {
    DictHolder d(xmlDictCreate());
    EXPECT_EQ(xmlDictExists(d.get(), X("absent"), -1), nullptr);
    EXPECT_EQ(xmlDictSize(d.get()), 0);
    const xmlChar *p = xmlDictLookup(d.get(), X("present"), -1);
    EXPECT_EQ(xmlDictExists(d.get(), X("present"), -1), p);
    EXPECT_EQ(xmlDictExists(d.get(), X("presently"), 7), p);
    EXPECT_EQ(xmlDictExists(d.get(), X("absent"), -1), nullptr);
    EXPECT_EQ(xmlDictSize(d.get()), 1);
}

TEST(Dict, NullArgumentsAndLengthGuards) {
    EXPECT_EQ(xmlDictLookup(nullptr, X("a"), -1), nullptr);
    EXPECT_EQ(xmlDictExists(nullptr, X("a"), -1), nullptr);
    EXPECT_EQ(xmlDictQLookup(nullptr, X("p"), X("a")), nullptr);
    EXPECT_EQ(xmlDictReference(nullptr), -1);
    EXPECT_EQ(xmlDictSize(nullptr), -1);
    EXPECT_EQ(xmlDictSetLimit(nullptr, 5), 0u);
    EXPECT_EQ(xmlDictGetUsage(nullptr), 0u);
    xmlDictFree(nullptr);

    DictHolder d(xmlDictCreate());
    EXPECT_EQ(xmlDictLookup(d.get(), nullptr, 3), nullptr);
    EXPECT_EQ(xmlDictQLookup(d.get(), X("p"), nullptr), nullptr);
    // Lengths that cannot be stored are refused before a byte is read.
    EXPECT_EQ(xmlDictLookup(d.get(), X("a"), 1 << 30), nullptr);
    EXPECT_EQ(xmlDictLookup(d.get(), X("a"), INT_MAX), nullptr);
    EXPECT_EQ(xmlDictExists(d.get(), X("a"), INT_MAX), nullptr);
    EXPECT_EQ(xmlDictSize(d.get()), 0);
}

TEST(Dict, QualifiedLookupMeetsTheJoinedString) {
    // In a fresh (small) table and in a grown one, both orders.
    for (bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "grown" : "small");
        DictHolder d(xmlDictCreate());
        if (grown) {
            for (int i = 0; d->size == ostrel2::dict::kMinSize; i++)
                ASSERT_NE(xmlDictLookup(d.get(), X(nameOf(i)), -1), nullptr);
        }
        const xmlChar *q = xmlDictQLookup(d.get(), X("a"), X("b"));
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char *>(q), "a:b");
        EXPECT_EQ(xmlDictLookup(d.get(), X("a:b"), -1), q);
        EXPECT_EQ(xmlDictQLookup(d.get(), X("a"), X("b")), q);

        const xmlChar *j = xmlDictLookup(d.get(), X("xlink:href-with-a-long-name"), -1);
        EXPECT_EQ(xmlDictQLookup(d.get(), X("xlink"), X("href-with-a-long-name")), j);
        EXPECT_EQ(xmlDictExists(d.get(), X("a:b"), -1), q);

        // A NULL prefix is the bare name; an empty prefix keeps its colon.
        EXPECT_EQ(xmlDictQLookup(d.get(), nullptr, X("b")), xmlDictLookup(d.get(), X("b"), -1));
        EXPECT_EQ(xmlDictQLookup(d.get(), X(""), X("b")), xmlDictLookup(d.get(), X(":b"), -1));
        EXPECT_EQ(xmlDictQLookup(d.get(), X("a"), X("")), xmlDictLookup(d.get(), X("a:"), -1));
    }
}

TEST(Dict, SubDictionarySeesItsParent) {
    xmlDict *parent = xmlDictCreate();
    ASSERT_NE(parent, nullptr);
    const xmlChar *shared = xmlDictLookup(parent, X("shared"), -1);
    const xmlChar *qshared = xmlDictQLookup(parent, X("p"), X("q"));
    DictHolder sub(xmlDictCreateSub(parent));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->seed, parent->seed);
    EXPECT_EQ(parent->ref_counter, 2);

    EXPECT_EQ(xmlDictLookup(sub.get(), X("shared"), -1), shared);
    EXPECT_EQ(xmlDictExists(sub.get(), X("shared"), -1), shared);
    EXPECT_EQ(xmlDictQLookup(sub.get(), X("p"), X("q")), qshared);
    EXPECT_EQ(xmlDictLookup(sub.get(), X("p:q"), -1), qshared);
    EXPECT_EQ(xmlDictOwns(sub.get(), shared), 1);
    const xmlChar *own = xmlDictLookup(sub.get(), X("own"), -1);
    EXPECT_EQ(xmlDictOwns(parent, own), 0);
    EXPECT_EQ(xmlDictExists(parent, X("own"), -1), nullptr);
    EXPECT_EQ(xmlDictSize(sub.get()), 3);
    EXPECT_EQ(xmlDictSize(parent), 2);
    // Ownership looks through every ancestor; the size only one level up.
    DictHolder grandchild(xmlDictCreateSub(sub.get()));
    EXPECT_EQ(xmlDictOwns(grandchild.get(), shared), 1);
    EXPECT_EQ(xmlDictOwns(grandchild.get(), own), 1);
    xmlDictLookup(grandchild.get(), X("third"), -1);
    EXPECT_EQ(xmlDictSize(grandchild.get()), 2);  // "third" and the parent's "own"
    grandchild.reset();

    // The sub-dictionary keeps the parent alive.
    xmlDictFree(parent);
    EXPECT_EQ(xmlDictLookup(sub.get(), X("shared"), -1), shared);
    EXPECT_STREQ(reinterpret_cast<const char *>(shared), "shared");

    // A parent that grew while the sub-dictionary is still small.
    xmlDict *big = xmlDictCreate();
    std::vector<const xmlChar *> names;
    for (int i = 0; big->size == ostrel2::dict::kMinSize; i++)
        names.push_back(xmlDictLookup(big, X(nameOf(i)), -1));
    DictHolder small(xmlDictCreateSub(big));
    xmlDictFree(big);
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(xmlDictLookup(small.get(), X(nameOf(static_cast<int>(i))), -1), names[i]);
    EXPECT_EQ(small->nbElems, 0u);
}

TEST(Dict, ReferencesKeepTheDictionary) {
    xmlDict *d = xmlDictCreate();
    EXPECT_EQ(d->ref_counter, 1);
    EXPECT_EQ(xmlDictReference(d), 0);
    EXPECT_EQ(d->ref_counter, 2);
    const xmlChar *s = xmlDictLookup(d, X("kept"), -1);
    xmlDictFree(d);
    EXPECT_STREQ(reinterpret_cast<const char *>(s), "kept");
    EXPECT_EQ(xmlDictLookup(d, X("kept"), -1), s);
    xmlDictFree(d);
}

TEST(Dict, LengthLimit) {
    DictHolder d(xmlDictCreate());
    EXPECT_EQ(xmlDictSetLimit(d.get(), 10), 0u);
    EXPECT_EQ(xmlDictLookup(d.get(), X("0123456789"), -1), nullptr);
    EXPECT_EQ(xmlDictLookup(d.get(), X("0123456789abc"), 10), nullptr);
    EXPECT_NE(xmlDictLookup(d.get(), X("012345678"), -1), nullptr);
    EXPECT_EQ(xmlDictExists(d.get(), X("0123456789"), -1), nullptr);
    // Qualified names are bound only by the pools.
    EXPECT_NE(xmlDictQLookup(d.get(), X("prefix"), X("name")), nullptr);
    EXPECT_EQ(xmlDictSetLimit(d.get(), 0), 10u);
    EXPECT_NE(xmlDictLookup(d.get(), X("0123456789"), -1), nullptr);
}

TEST(Dict, PoolsGrowFourfoldAndStopAtTheLimit) {
    DictHolder d(xmlDictCreate());
    EXPECT_EQ(xmlDictGetUsage(d.get()), 0u);
    xmlDictLookup(d.get(), X("a"), -1);
    EXPECT_EQ(xmlDictGetUsage(d.get()), 1000u);
    std::string big(2000, 'b');
    ASSERT_NE(xmlDictLookup(d.get(), X(big), -1), nullptr);
    EXPECT_EQ(xmlDictGetUsage(d.get()), 1000u + 8000u);  // 4 x the string beats 4 x 1000
    std::string bigger(5000, 'c');
    ASSERT_NE(xmlDictLookup(d.get(), X(bigger), -1), nullptr);  // fits the 8000-byte pool
    EXPECT_EQ(xmlDictGetUsage(d.get()), 9000u);

    // Once the pools add up to more than the limit, no new pool is made.
    DictHolder l(xmlDictCreate());
    xmlDictSetLimit(l.get(), 500);
    int stored = 0;
    for (int i = 0; i < 1000; i++) {
        if (xmlDictLookup(l.get(), X(nameOf(i)), -1) == nullptr) break;
        stored++;
    }
    EXPECT_GT(stored, 50);
    EXPECT_LT(stored, 1000);
    EXPECT_EQ(xmlDictGetUsage(l.get()), 1000u);
    // Strings already held are still found.
    EXPECT_NE(xmlDictLookup(l.get(), X(nameOf(0)), -1), nullptr);
}

// Sizes up to 4608 buckets are the small tables' own; past them the table
// keeps growing sixfold with its load instead of stopping, so that chains
// stay short however many strings it holds.
TEST(Dict, GrowsTo768Then4608AndOnWithItsLoad) {
    DictHolder d(xmlDictCreate());
    EXPECT_EQ(d->size, 128u);
    std::vector<const xmlChar *> seen;
    std::set<unsigned int> sizes;
    for (int i = 0; i < 60000; i++) {
        const xmlChar *p = xmlDictLookup(d.get(), X(nameOf(i)), -1);
        ASSERT_NE(p, nullptr);
        seen.push_back(p);
        sizes.insert(d->size);
    }
    EXPECT_EQ(sizes, (std::set<unsigned int>{128, 768, 4608, 27648, 165888}));
    EXPECT_EQ(xmlDictSize(d.get()), 60000);
    // Every string kept its pointer across the growths.
    for (int i = 0; i < 60000; i++)
        ASSERT_EQ(xmlDictLookup(d.get(), X(nameOf(i)), -1), seen[i]) << i;
    EXPECT_EQ(xmlDictSize(d.get()), 60000);
}

// Entries walked, on average, to find each string of the table: the cost of
// a lookup that hits.
double averageWalk(const xmlDict *d) {
    double walked = 0;
    unsigned int entries = 0;
    for (unsigned int b = 0; b < d->size; b++) {
        unsigned int pos = 0;
        for (const ostrel2::dict::Entry *e = &d->dict[b]; e && e->valid; e = e->next)
            walked += ++pos, entries++;
    }
    return entries == 0 ? 0 : walked / entries;
}

// Past the former ceiling of 4608 buckets a table of many distinct strings
// keeps short chains: its size follows its load, every string stays in the
// bucket of its key, and a lookup walks about as far as at 1,000 strings.
TEST(Dict, LargeTablesKeepChainsShort) {
    DictHolder d(xmlDictCreate());
    std::vector<unsigned int> sizes{d->size};
    constexpr int kNames = 200000;
    for (int i = 0; i < kNames; i++) {
        ASSERT_NE(xmlDictLookup(d.get(), X(nameOf(i)), -1), nullptr);
        if (d->size != sizes.back()) sizes.push_back(d->size);
        if (i == 999) {
            EXPECT_LT(averageWalk(d.get()), 2.0);
        }
    }
    ASSERT_GE(sizes.size(), 5u);
    for (size_t k = 1; k < sizes.size(); k++) EXPECT_EQ(sizes[k], sizes[k - 1] * 6) << k;
    // Beyond the small tables a table grows once it holds two strings a
    // bucket: the load stays below that (plus the additions until a long
    // chain is met), and never falls to a sparse fraction of it.
    EXPECT_LE(d->nbElems, 3u * d->size);
    EXPECT_GE(d->nbElems, d->size / 6);
    EXPECT_LT(averageWalk(d.get()), 2.5);
    unsigned int longest = 0;
    for (unsigned int b = 0; b < d->size; b++) {
        unsigned int n = 0;
        for (const ostrel2::dict::Entry *e = &d->dict[b]; e && e->valid; e = e->next) {
            n++;
            ASSERT_EQ(e->okey % d->size, b);
        }
        longest = std::max(longest, n);
    }
    EXPECT_LE(longest, 20u);
    EXPECT_EQ(xmlDictSize(d.get()), kNames);
    for (int i = 0; i < kNames; i += 97)
        ASSERT_STREQ(reinterpret_cast<const char *>(xmlDictExists(d.get(), X(nameOf(i)), -1)),
                     nameOf(i).c_str());
}

// A growth beyond the former ceiling that cannot allocate its buckets keeps
// the table as it was: the lookup that asked for it fails (its string stays
// interned), every other string keeps its pointer, and a later addition
// grows the table after all.
TEST(Dict, FailedLargeGrowthKeepsEveryString) {
    DictHolder d(xmlDictCreate());
    std::vector<const xmlChar *> got;
    int i = 0;
    for (; d->size < 4608; i++) got.push_back(xmlDictLookup(d.get(), X(nameOf(i)), -1));
    const size_t bigBuckets = size_t{27648} * sizeof(ostrel2::dict::Entry);
    int failedAt = -1;
    {
        FailingAllocator fail({.failSize = bigBuckets});
        for (; i < 40000 && failedAt < 0; i++) {
            const xmlChar *p = xmlDictLookup(d.get(), X(nameOf(i)), -1);
            if (p == nullptr) failedAt = i;
            got.push_back(p);
        }
        EXPECT_EQ(d->size, 4608u);
    }
    ASSERT_GE(failedAt, 0);
    // The string of the failed lookup was interned all the same.
    const xmlChar *kept = xmlDictExists(d.get(), X(nameOf(failedAt)), -1);
    ASSERT_NE(kept, nullptr);
    for (int k = 0; k < i; k++)
        if (got[k] != nullptr) {
            ASSERT_EQ(xmlDictLookup(d.get(), X(nameOf(k)), -1), got[k]) << k;
        }
    for (int k = i; d->size == 4608u && k < i + 40000; k++)
        ASSERT_NE(xmlDictLookup(d.get(), X(nameOf(k)), -1), nullptr);
    EXPECT_EQ(d->size, 27648u);
    EXPECT_EQ(xmlDictExists(d.get(), X(nameOf(failedAt)), -1), kept);
}

// The keys, written from their definitions: the cheap one for 128 buckets,
// the one-at-a-time hash once the table has grown.
uint32_t smallKeyOf(const std::string &s, uint32_t seed) {
    size_t n = s.size();
    if (n == 0) return seed;
    uint32_t v = (seed + static_cast<unsigned char>(s[0])) << 5;
    if (n > 10) {
        v += static_cast<unsigned char>(s[n - 1]);
        n = 10;
    }
    for (size_t i = n - 1; i >= 1; i--) v += static_cast<unsigned char>(s[i]);
    return v;
}

uint32_t largeKeyOf(const std::string &s, uint32_t seed) {
    if (s.empty()) return 0;
    uint32_t h = seed;
    for (unsigned char c : s) {
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

const ostrel2::dict::Entry *entryOf(const xmlDict *d, const xmlChar *s) {
    for (unsigned int b = 0; b < d->size; b++)
        for (const ostrel2::dict::Entry *e = &d->dict[b]; e && e->valid; e = e->next)
            if (e->name == s) return e;
    return nullptr;
}

TEST(Dict, KeysAndBucketsFollowTheTableSize) {
    DictHolder d(xmlDictCreate());
    const std::string words[] = {"a",   "ab", "abcdefghij", "abcdefghijk", "a-much-longer-name",
                                 "p:q", "\xC3\xA9t\xC3\xA9", "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7\xF6\xF5\xF4"};
    const auto seed = static_cast<uint32_t>(d->seed);
    for (const auto &w : words) {
        const xmlChar *p = w == "p:q" ? xmlDictQLookup(d.get(), X("p"), X("q"))
                                      : xmlDictLookup(d.get(), X(w), -1);
        const auto *e = entryOf(d.get(), p);
        ASSERT_NE(e, nullptr) << w;
        EXPECT_EQ(e->okey, smallKeyOf(w, seed)) << w;
        EXPECT_EQ(e->len, w.size());
        bool inBucket = false;
        for (const auto *c = &d->dict[e->okey % 128]; c; c = c->next) inBucket |= c == e;
        EXPECT_TRUE(inBucket) << w;
    }
    for (int i = 0; d->size == 128; i++) xmlDictLookup(d.get(), X(nameOf(i)), -1);
    for (const auto &w : words) {
        const xmlChar *p = xmlDictExists(d.get(), X(w), -1);
        const auto *e = entryOf(d.get(), p);
        ASSERT_NE(e, nullptr) << w;
        EXPECT_EQ(e->okey, largeKeyOf(w, seed)) << w;
        // The entry sits in the chain of its bucket.
        bool inBucket = false;
        for (const auto *c = &d->dict[e->okey % d->size]; c; c = c->next) inBucket |= c == e;
        EXPECT_TRUE(inBucket) << w;
    }
}

// Under a failed allocation at any point, a lookup either interns or fails,
// and the dictionary never loses a string it holds (which would give a
// second pointer for equal text on the next lookup).
TEST(Dict, AllocationFailuresNeverLoseStrings) {
    constexpr int kNames = 1200;  // enough for the first growth
    auto run = [](xmlDict *d) {
        std::vector<const xmlChar *> got(kNames, nullptr);
        for (int i = 0; i < kNames; i++) got[i] = xmlDictLookup(d, X(nameOf(i)), -1);
        return got;
    };
    long total;
    {
        DictHolder d(xmlDictCreate());
        FailingAllocator count;
        run(d.get());
        total = count.calls();
        ASSERT_GT(d->size, 128u);
    }
    for (long k = 0; k < total; k++) {
        SCOPED_TRACE(k);
        DictHolder d(xmlDictCreate());
        ASSERT_TRUE(d);
        std::vector<const xmlChar *> got;
        {
            FailingAllocator fail({.failAt = k});
            got = run(d.get());
        }
        for (int i = 0; i < kNames; i++) {
            const xmlChar *p = xmlDictLookup(d.get(), X(nameOf(i)), -1);
            ASSERT_NE(p, nullptr);
            if (got[i] != nullptr) {
                ASSERT_EQ(p, got[i]) << i;
            }
            ASSERT_STREQ(reinterpret_cast<const char *>(p), nameOf(i).c_str());
        }
        ASSERT_EQ(xmlDictSize(d.get()), kNames);
    }
}

TEST(Dict, CreationFailsCleanly) {
    xmlInitParser();  // its own allocations are not under test here
    for (long k = 0; k < 2; k++) {
        FailingAllocator fail({.failAt = k});
        EXPECT_EQ(xmlDictCreate(), nullptr);
    }
    DictHolder d(xmlDictCreate());
    FailingAllocator fail({.failFrom = 0});
    EXPECT_EQ(xmlDictLookup(d.get(), X("nothing"), -1), nullptr);
    EXPECT_EQ(xmlDictQLookup(d.get(), X("no"), X("thing")), nullptr);
    EXPECT_EQ(xmlDictSize(d.get()), 0);
}

// Threads share a read-only parent through sub-dictionaries of their own,
// and take and drop references to it concurrently. Sharing is sound only
// because nothing adds to the parent while they run: each thread adds to
// its own sub-dictionary, and the tables bound to the parent are given keys
// it holds already. The parent is unchanged afterwards.
TEST(Dict, SharedParentUnderThreads) {
    xmlDict *parent = xmlDictCreate();
    std::vector<const xmlChar *> common;
    for (int i = 0; i < 2000; i++) common.push_back(xmlDictLookup(parent, X(nameOf(i)), -1));
    const unsigned int bucketsBefore = parent->size;
    const size_t usageBefore = xmlDictGetUsage(parent);

    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; round++) {
                xmlDictReference(parent);
                xmlDict *sub = xmlDictCreateSub(parent);
                if (sub == nullptr) {
                    failures++;
                    xmlDictFree(parent);
                    continue;
                }
                for (int i = 0; i < 2000; i += 7) {
                    if (xmlDictLookup(sub, X(nameOf(i)), -1) != common[i]) failures++;
                    if (xmlDictExists(parent, X(nameOf(i)), -1) != common[i]) failures++;
                    if (xmlDictOwns(parent, common[i]) != 1) failures++;
                }
                for (int i = 0; i < 500; i++) {
                    const std::string own = "t" + std::to_string(t) + "-" + std::to_string(i);
                    const xmlChar *p = xmlDictLookup(sub, X(own), -1);
                    if (p == nullptr || xmlDictLookup(sub, X(own), -1) != p) failures++;
                }
                if (xmlDictSize(sub) != 2500) failures++;
                // A table over the shared dictionary: its keys are already
                // interned there, so it only reads the parent, and it holds
                // a reference of its own.
                xmlHashTable *table = xmlHashCreateDict(0, parent);
                for (int i = t; i < 2000; i += kThreads)
                    if (xmlHashAddEntry(table, common[i], sub) != 0) failures++;
                for (int i = t; i < 2000; i += kThreads)
                    if (xmlHashLookup(table, X(nameOf(i))) != sub) failures++;
                xmlHashFree(table, nullptr);
                xmlDictFree(sub);
                xmlDictFree(parent);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(parent->ref_counter, 1);
    EXPECT_EQ(xmlDictSize(parent), 2000);
    EXPECT_EQ(parent->size, bucketsBefore);
    EXPECT_EQ(xmlDictGetUsage(parent), usageBefore);
    xmlDictFree(parent);
}

// Short names answered from the recent names: names that share their
// length and their outer bytes (so the same slot) and differ inside, names
// with NUL bytes inside their length, and names cut from longer buffers
// each keep their own interned string, however the lookups alternate.
TEST(Dict, RecentNamesAnswerOnlyForTheirOwnBytes) {
    DictHolder d(xmlDictCreate());
    ASSERT_TRUE(d);
    std::vector<std::string> names;
    for (int len = 1; len <= 18; ++len)
        for (char mid = 'a'; mid <= 'e'; ++mid) {
            std::string n(static_cast<size_t>(len), 'q');
            n[static_cast<size_t>(len / 2)] = mid;
            names.push_back(n);
        }
    for (const char *mid : {"0", "1", "22", "23", "x9", "y9"}) names.push_back(std::string("abcd") + mid + "wxyz");
    names.push_back(std::string("a\0b", 3));
    names.push_back(std::string("a\0c", 3));
    names.push_back(std::string("n\0\0\0\0\0\0\0\0z", 10));
    names.push_back(std::string("n\0\0\0\0\0\0\0\0y", 10));
    std::vector<const xmlChar *> interned;
    for (const std::string &n : names) {
        const xmlChar *p = xmlDictLookup(d.get(), X(n), static_cast<int>(n.size()));
        ASSERT_NE(p, nullptr);
        interned.push_back(p);
    }
    EXPECT_EQ(std::set<const xmlChar *>(interned.begin(), interned.end()).size(), names.size());
    for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < names.size(); ++k) {
            // Forwards, then backwards: each slot is last filled by another name.
            const size_t i = round % 2 == 0 ? k : names.size() - 1 - k;
            const std::string &n = names[i];
            const xmlChar *p = xmlDictLookup(d.get(), X(n), static_cast<int>(n.size()));
            EXPECT_EQ(p, interned[i]) << "name " << i;
            EXPECT_EQ(std::memcmp(p, n.data(), n.size()), 0);
            EXPECT_EQ(p[n.size()], 0);
        }
    // A cut of a longer buffer is its own name, and the longer one too.
    const xmlChar *cut = xmlDictLookup(d.get(), X("qqqqqqqqqqqqqqqqqqqq"), 4);
    EXPECT_STREQ(reinterpret_cast<const char *>(cut), "qqqq");
    EXPECT_EQ(xmlDictSize(d.get()), static_cast<int>(names.size()) + 1);
    // Lengths past the limit are refused, even for names met before.
    xmlDictSetLimit(d.get(), 4);
    EXPECT_EQ(xmlDictLookup(d.get(), X("qqqqa"), 5), nullptr);
    EXPECT_EQ(xmlDictLookup(d.get(), X("qaq"), 3), interned[2 * 5]);  // length 3, middle a
}

// Lookups that only find may share one dictionary between threads, the
// recent names included.
TEST(Dict, FindingLookupsShareADictionaryUnderThreads) {
    DictHolder d(xmlDictCreate());
    ASSERT_TRUE(d);
    std::vector<std::string> names;
    std::vector<const xmlChar *> interned;
    for (int i = 0; i < 600; i++) {
        names.push_back(nameOf(i).substr(0, 1 + i % 16));
        interned.push_back(xmlDictLookup(d.get(), X(names.back()), -1));
    }
    const int size = xmlDictSize(d.get());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; round++)
                for (size_t i = static_cast<size_t>(t); i < names.size(); i += 3)
                    if (xmlDictLookup(d.get(), X(names[i]), -1) != interned[i]) failures++;
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(xmlDictSize(d.get()), size);
}

// A dictionary may outlive xmlCleanupParser (a document a program frees
// last): its reference counts must still change under a working lock.
TEST(Dict, ReferenceCountsStayExactAfterCleanup) {
    xmlDict *d = xmlDictCreate();
    ASSERT_NE(d, nullptr);
    const xmlChar *kept = xmlDictLookup(d, X("kept"), -1);
    xmlCleanupParser();

    constexpr int kThreads = 8;
    constexpr int kRounds = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([d] {
            for (int i = 0; i < kRounds; i++) {
                xmlDictReference(d);
                xmlDictFree(d);
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(d->ref_counter, 1);
    EXPECT_EQ(xmlDictLookup(d, X("kept"), -1), kept);
    xmlDictFree(d);
}

TEST(Dict, SeedsComeFromTheSharedState) {
    // Fresh dictionaries draw fresh seeds; collisions of all of them would
    // mean the state does not advance.
    std::set<int> seeds;
    for (int i = 0; i < 8; i++) {
        DictHolder d(xmlDictCreate());
        seeds.insert(d->seed);
    }
    EXPECT_GT(seeds.size(), 1u);
    EXPECT_EQ(xmlInitializeDict(), 0);
    xmlDictCleanup();
}

}  // namespace
