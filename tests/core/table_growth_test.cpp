// The growth rule shared by the dictionary and the hash table, at the edges
// a long-running table reaches: sizes that no longer fit, loads at the gate.
#include <gtest/gtest.h>

#include "core/dict_internal.h"
#include "core/hash_internal.h"
#include "core/table_growth_internal.h"

#include <climits>
#include <cstdint>

namespace {

namespace tg = ostrel2::table;

TEST(TableGrowth, NextSizeRefusesSizesThatDoNotFit) {
    using DictEntry = ostrel2::dict::Entry;
    using HashEntry = ostrel2::hash::Entry;
    const auto &d = ostrel2::dict::kGrowth;
    const auto &h = ostrel2::hash::kGrowth;
    unsigned int u = 0;
    EXPECT_TRUE((tg::nextSize<unsigned int, DictEntry>(d, 995328u, &u)));
    EXPECT_EQ(u, 5971968u);
    // The last sixfold step that an unsigned count holds, and the first that
    // it does not.
    EXPECT_TRUE((tg::nextSize<unsigned int, DictEntry>(d, UINT_MAX / 6, &u)));
    EXPECT_EQ(u, UINT_MAX / 6 * 6);
    u = 7;
    EXPECT_FALSE((tg::nextSize<unsigned int, DictEntry>(d, UINT_MAX / 6 + 1, &u)));
    EXPECT_EQ(u, 7u);  // untouched on refusal
    int i = 0;
    EXPECT_TRUE((tg::nextSize<int, HashEntry>(h, 131072, &i)));
    EXPECT_EQ(i, 1048576);
    EXPECT_TRUE((tg::nextSize<int, HashEntry>(h, INT_MAX / 8, &i)));
    EXPECT_FALSE((tg::nextSize<int, HashEntry>(h, INT_MAX / 8 + 1, &i)));
    EXPECT_FALSE((tg::nextSize<int, HashEntry>(h, 0, &i)));
    EXPECT_FALSE((tg::nextSize<int, HashEntry>(h, -8, &i)));
    // A count that fits its type but whose bucket array's bytes would not.
    struct Huge {
        char bytes[1u << 30];
    };
    const tg::GrowthPolicy wide{3, 16, 0, 1};
    unsigned long long n = 0;
    EXPECT_FALSE((tg::nextSize<unsigned long long, Huge>(wide, 1ull << 32, &n)));
}

TEST(TableGrowth, LargeTablesWaitForTheirLoad) {
    const tg::GrowthPolicy p{3, 6, 2730, 2};
    struct Case {
        std::size_t size, count;
        unsigned int passed;
        bool grows;
    };
    const Case cases[] = {
        {128, 10, 3, false},       // a chain of four is short enough
        {128, 10, 4, true},        // small tables grow on any long chain
        {768, 5, 4, true},
        {4608, 9215, 4, false},    // large: below two entries a bucket
        {4608, 9216, 4, true},
        {4608, 50000, 3, false},   // loaded, but no long chain met
        {5971968, 11943936, 9, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.count << " " << c.passed);
        EXPECT_EQ(tg::shouldGrow(p, c.size, c.count, c.passed), c.grows);
    }
}

}  // namespace
