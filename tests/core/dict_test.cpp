#include <gtest/gtest.h>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>

#include "core/dict_internal.h"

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

TEST(Dict, GrowsTo768Then4608AndNoFurther) {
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
    EXPECT_EQ(sizes, (std::set<unsigned int>{128, 768, 4608}));
    EXPECT_EQ(xmlDictSize(d.get()), 60000);
    // Every string kept its pointer across the growths.
    for (int i = 0; i < 60000; i++)
        ASSERT_EQ(xmlDictLookup(d.get(), X(nameOf(i)), -1), seen[i]) << i;
    EXPECT_EQ(xmlDictSize(d.get()), 60000);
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
// and take and drop references to it concurrently.
TEST(Dict, SharedParentUnderThreads) {
    xmlDict *parent = xmlDictCreate();
    std::vector<const xmlChar *> common;
    for (int i = 0; i < 2000; i++) common.push_back(xmlDictLookup(parent, X(nameOf(i)), -1));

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
    xmlDictFree(parent);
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
