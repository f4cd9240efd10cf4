// Ordered linked lists: placement, search, removal, walks, sort, merge, copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/list.h>
#include <ostrel2/memory.h>

#include "support/test_support.h"

namespace {

// Elements are small records compared by key; id tells equal keys apart.
struct Item {
    int key;
    int id;
};

// Compares the key alone, so records with the same key and different ids count as equal. The
// explicit comparisons avoid the overflow that subtracting two ints could cause.
int byKey(const void *a, const void *b) {
    int x = static_cast<const Item *>(a)->key, y = static_cast<const Item *>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Counts the elements a deallocator disposes of.
int disposed = 0;
// Only the count changes. The data is never freed, because the items belong to the tests' arrays,
// vectors and locals. The counter is shared, so each test that checks it sets it to zero first.
void countingDeallocator(xmlLinkPtr lk) {
    ++disposed;
    (void)xmlLinkGetData(lk);
}

// Returning 1 keeps the walk going; 0 would end it, as stopAtTwo does. The user pointer must be a
// vector of const Item pointers, since the cast is unchecked.
int collect(const void *data, void *user) {
    static_cast<std::vector<const Item *> *>(user)->push_back(static_cast<const Item *>(data));
    return 1;
}

// The result holds the stored pointers in front-to-back order, not copies, so it is valid only
// while the items themselves live.
std::vector<const Item *> items(xmlList *l) {
    std::vector<const Item *> out;
    xmlListWalk(l, collect, &out);
    return out;
}

std::vector<int> keys(xmlList *l) {
    std::vector<int> out;
    for (const Item *it : items(l)) out.push_back(it->key);
    return out;
}

// Shows which of several equal keys sits where, which keys() cannot tell.
std::vector<int> ids(xmlList *l) {
    std::vector<int> out;
    for (const Item *it : items(l)) out.push_back(it->id);
    return out;
}

using testsupport::FailingAllocator;
using testsupport::GenericCapture;

// Makes xmlMalloc fail after `budget` successful calls.
testsupport::FailPolicy mallocBudget(long budget) {
    // A budget of 0 makes the first call fail; a budget of 2 lets two succeed and fails the third.
    return {.failFrom = budget, .hooks = testsupport::kMallocHook};
}

TEST(List, OrderedPlacementOfEqualElements) {
    Item a{2, 1}, b{1, 2}, c{2, 3}, d{3, 4}, e{2, 5};
    xmlList *ins = xmlListCreate(nullptr, byKey);
    xmlList *app = xmlListCreate(nullptr, byKey);
    for (Item *it : {&a, &b, &c, &d, &e}) {
        // Insert puts an element before its equals, append after them. Ids for insert: 1, then 2
        // 1, then 2 3 1, then 2 3 1 4, then 2 5 3 1 4.
        EXPECT_EQ(xmlListInsert(ins, it), 0);
        EXPECT_EQ(xmlListAppend(app, it), 0);
    }
    EXPECT_EQ(keys(ins), (std::vector<int>{1, 2, 2, 2, 3}));
    EXPECT_EQ(ids(ins), (std::vector<int>{2, 5, 3, 1, 4}));  // newest first
    EXPECT_EQ(ids(app), (std::vector<int>{2, 1, 3, 5, 4}));  // arrival order
    EXPECT_EQ(xmlListSize(ins), 5);

    // Search finds the first equal element from either end.
    Item probe{2, 0};
    // The elements with key 2 in app are a, c, e, so the forward search meets a and the backward
    // one e. The result is the stored element, not the probe.
    EXPECT_EQ(xmlListSearch(app, &probe), &a);
    EXPECT_EQ(xmlListReverseSearch(app, &probe), &e);
    Item missing{4, 0};
    EXPECT_EQ(xmlListSearch(app, &missing), nullptr);
    EXPECT_EQ(xmlListReverseSearch(app, &missing), nullptr);

    // Removes id 1 and then id 5, the outer two of the three equals, and leaves id 3 between keys
    // 1 and 3. Single removals return 1 or 0; xmlListRemoveAll returns how many went.
    EXPECT_EQ(xmlListRemoveFirst(app, &probe), 1);
    EXPECT_EQ(xmlListRemoveLast(app, &probe), 1);
    EXPECT_EQ(ids(app), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(xmlListRemoveAll(ins, &probe), 3);
    EXPECT_EQ(xmlListRemoveFirst(ins, &probe), 0);
    EXPECT_EQ(xmlListRemoveLast(ins, &probe), 0);
    EXPECT_EQ(keys(ins), (std::vector<int>{1, 3}));
    xmlListDelete(ins);
    xmlListDelete(app);
}

TEST(List, DefaultComparisonUsesAddresses) {
    int x = 0, y = 0;
    // Both ints hold 0, yet they stay distinct because their addresses are compared. Adding the
    // same address twice makes a duplicate. The checks hold whichever variable has the lower
    // address.
    xmlList *l = xmlListCreate(nullptr, nullptr);
    EXPECT_EQ(xmlListInsert(l, &x), 0);
    EXPECT_EQ(xmlListInsert(l, &x), 0);
    EXPECT_EQ(xmlListInsert(l, &y), 0);
    EXPECT_EQ(xmlListSearch(l, &y), &y);
    EXPECT_EQ(xmlListRemoveAll(l, &x), 2);
    EXPECT_EQ(xmlListSize(l), 1);
    xmlListDelete(l);
}

TEST(List, EmptyListAndSentinel) {
    xmlList *l = xmlListCreate(nullptr, byKey);
    EXPECT_EQ(xmlListEmpty(l), 1);
    EXPECT_EQ(xmlListSize(l), 0);
    // An empty list still hands out a link, the same one from both ends, with null data. A null
    // front therefore means a null list, not an empty one.
    ASSERT_NE(xmlListFront(l), nullptr);
    EXPECT_EQ(xmlListFront(l), xmlListEnd(l));
    EXPECT_EQ(xmlLinkGetData(xmlListFront(l)), nullptr);
    xmlListPopFront(l);
    xmlListPopBack(l);
    xmlListSort(l);
    xmlListReverse(l);
    EXPECT_EQ(xmlListEmpty(l), 1);
    xmlListDelete(l);

    // The failure value differs by function: the two queries give -1, insert, append and copy give
    // 1, and the pushes give 0 because their 1 means success.
    EXPECT_EQ(xmlListEmpty(nullptr), -1);
    EXPECT_EQ(xmlListSize(nullptr), -1);
    EXPECT_EQ(xmlListFront(nullptr), nullptr);
    EXPECT_EQ(xmlListEnd(nullptr), nullptr);
    EXPECT_EQ(xmlLinkGetData(nullptr), nullptr);
    EXPECT_EQ(xmlListInsert(nullptr, nullptr), 1);
    EXPECT_EQ(xmlListAppend(nullptr, nullptr), 1);
    EXPECT_EQ(xmlListPushFront(nullptr, nullptr), 0);
    EXPECT_EQ(xmlListPushBack(nullptr, nullptr), 0);
    EXPECT_EQ(xmlListSearch(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlListRemoveAll(nullptr, nullptr), 0);
    EXPECT_EQ(xmlListCopy(nullptr, nullptr), 1);
    EXPECT_EQ(xmlListDup(nullptr), nullptr);
    // These return nothing, so the check is simply that they come back when given a null list.
    xmlListDelete(nullptr);
    xmlListClear(nullptr);
    xmlListWalk(nullptr, collect, nullptr);
    xmlListMerge(nullptr, nullptr);
}

TEST(List, PushesIgnoreTheOrderAndSearchMayMissThem) {
    Item one{1, 1}, two{2, 2}, three{3, 3}, five{5, 5};
    xmlList *l = xmlListCreate(nullptr, byKey);
    xmlListInsert(l, &three);
    xmlListInsert(l, &one);
    xmlListInsert(l, &two);
    EXPECT_EQ(keys(l), (std::vector<int>{1, 2, 3}));
    Item zero{0, 0};
    // A push goes to its end without comparing and returns 1 on success, the opposite of
    // xmlListInsert, which returns 0.
    EXPECT_EQ(xmlListPushFront(l, &five), 1);
    EXPECT_EQ(xmlListPushBack(l, &zero), 1);
    EXPECT_EQ(keys(l), (std::vector<int>{5, 1, 2, 3, 0}));
    // The searches assume ascending order and stop at the first element not
    // below (from the back: not above) the data, so misplaced ones are missed.
    EXPECT_EQ(xmlListReverseSearch(l, &five), nullptr);  // stopped at 0
    EXPECT_EQ(xmlListSearch(l, &zero), nullptr);         // stopped at 5
    EXPECT_EQ(xmlListSearch(l, &five), &five);
    // Nothing is removed although five is at the front: coming from the back, the zero is already
    // below it, as in the reverse search above.
    EXPECT_EQ(xmlListRemoveLast(l, &five), 0);
    EXPECT_EQ(xmlLinkGetData(xmlListFront(l)), &five);
    EXPECT_EQ(xmlLinkGetData(xmlListEnd(l)), &zero);
    // Pops go by position, not key, so they reach the misplaced elements that a search misses.
    xmlListPopFront(l);
    xmlListPopBack(l);
    EXPECT_EQ(keys(l), (std::vector<int>{1, 2, 3}));
    xmlListDelete(l);
}

// Records the key before deciding, so the element that ends the walk is itself in the result: 1, 2
// going forward and 3, 2 going back.
int stopAtTwo(const void *data, void *user) {
    auto *seen = static_cast<std::vector<int> *>(user);
    seen->push_back(static_cast<const Item *>(data)->key);
    return static_cast<const Item *>(data)->key == 2 ? 0 : 1;
}

TEST(List, WalksStopWhenTheWalkerSaysSo) {
    Item v[] = {{1, 0}, {2, 0}, {3, 0}};
    xmlList *l = xmlListCreate(nullptr, byKey);
    for (Item &it : v) xmlListAppend(l, &it);
    std::vector<int> seen;
    xmlListWalk(l, stopAtTwo, &seen);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    seen.clear();
    xmlListReverseWalk(l, stopAtTwo, &seen);
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    // A null walker must be tolerated; seen is not checked again.
    xmlListWalk(l, nullptr, &seen);
    xmlListDelete(l);
}

TEST(List, ReverseTwiceRestoresTheOrder) {
    Item v[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    xmlList *l = xmlListCreate(nullptr, byKey);
    for (Item &it : v) xmlListAppend(l, &it);
    xmlListReverse(l);
    EXPECT_EQ(keys(l), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(xmlLinkGetData(xmlListFront(l)), &v[3]);
    EXPECT_EQ(xmlLinkGetData(xmlListEnd(l)), &v[0]);
    xmlListReverse(l);
    EXPECT_EQ(keys(l), (std::vector<int>{1, 2, 3, 4}));
    xmlListDelete(l);
}

TEST(List, DeallocatorRunsOnEveryRemoval) {
    Item v[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    disposed = 0;
    xmlList *l = xmlListCreate(countingDeallocator, byKey);
    for (Item &it : v) xmlListAppend(l, &it);
    // The two pops and the removal of key 3 make three disposals. Clearing drops keys 2 and 4,
    // making five. The cleared list is still usable, and deleting it disposes of the one element
    // appended afterwards, the sixth.
    xmlListPopFront(l);
    xmlListPopBack(l);
    xmlListRemoveFirst(l, &v[2]);
    EXPECT_EQ(disposed, 3);
    xmlListClear(l);
    EXPECT_EQ(disposed, 5);
    EXPECT_EQ(xmlListEmpty(l), 1);
    xmlListAppend(l, &v[0]);
    xmlListDelete(l);
    EXPECT_EQ(disposed, 6);
}

TEST(List, SortIsStableAndKeepsEveryElement) {
    // Keys pushed out of order, with repeats whose ids record arrival.
    const int order[] = {5, 3, 9, 3, 1, 5, 7, 3, 0, 9, 2};
    std::vector<Item> v;
    // The vector is filled before the list takes addresses into it; a later push_back could move
    // the storage and leave the list with dangling pointers.
    for (int i = 0; i < 11; ++i) v.push_back({order[i], i});
    disposed = 0;
    xmlList *l = xmlListCreate(countingDeallocator, byKey);
    for (Item &it : v) xmlListPushBack(l, &it);
    xmlListSort(l);
    // Sorting must not pass elements through the deallocator while it rearranges them.
    EXPECT_EQ(disposed, 0);
    EXPECT_EQ(keys(l), (std::vector<int>{0, 1, 2, 3, 3, 3, 5, 5, 7, 9, 9}));
    // Key 3 arrived as ids 1, 3 and 7, key 5 as 0 and 5, key 9 as 2 and 9. Stability keeps each
    // group in that order.
    EXPECT_EQ(ids(l), (std::vector<int>{8, 4, 10, 1, 3, 7, 0, 5, 6, 2, 9}));
    // The links are consistent in both directions after the sort.
    std::vector<int> back;
    xmlListReverseWalk(l, [](const void *d, void *u) {
        static_cast<std::vector<int> *>(u)->push_back(static_cast<const Item *>(d)->key);
        return 1;
    }, &back);
    EXPECT_EQ(back, (std::vector<int>{9, 9, 7, 5, 5, 3, 3, 3, 2, 1, 0}));

    // Sorting needs no memory, so a failing allocator loses nothing.
    {
        // Reversing puts the largest key in front, so finding 0 there afterwards proves that the
        // sort really ran under the failing allocator.
        xmlListReverse(l);
        FailingAllocator fail(mallocBudget(0));
        xmlListSort(l);
    }
    EXPECT_EQ(xmlListSize(l), 11);
    EXPECT_EQ(keys(l).front(), 0);
    xmlListDelete(l);
    EXPECT_EQ(disposed, 11);
}

TEST(List, MergeMovesTheElementsWithoutDisposingOfThem) {
    Item a{1, 1}, b{3, 2}, c{2, 3}, d{3, 4};
    disposed = 0;
    xmlList *l1 = xmlListCreate(nullptr, byKey);
    // Only the source list has a deallocator, so any disposal during the merge would show in the
    // counter.
    xmlList *l2 = xmlListCreate(countingDeallocator, byKey);
    xmlListAppend(l1, &a);
    xmlListAppend(l1, &b);
    xmlListAppend(l2, &c);
    xmlListAppend(l2, &d);
    {
        FailingAllocator fail(mallocBudget(0));  // moving links needs no allocation
        xmlListMerge(l1, l2);
    }
    EXPECT_EQ(disposed, 0);
    EXPECT_EQ(xmlListEmpty(l2), 1);
    EXPECT_EQ(keys(l1), (std::vector<int>{1, 2, 3, 3}));
    // Key 2 (id 3) goes between 1 and 3; the second key 3 (id 4) lands before its equal, id 2.
    EXPECT_EQ(ids(l1), (std::vector<int>{1, 3, 4, 2}));  // as ordered insertion places them
    // The emptied list has nothing left to dispose of; its former elements now belong to l1, which
    // has no deallocator.
    xmlListDelete(l2);
    EXPECT_EQ(disposed, 0);
    xmlListDelete(l1);
}

TEST(List, CopyAndDup) {
    Item v[] = {{4, 0}, {1, 1}, {3, 2}};
    disposed = 0;
    xmlList *src = xmlListCreate(countingDeallocator, byKey);
    // Pushing leaves src unsorted as 4, 1, 3. The duplicate comes out as 1, 3, 4 because a copy
    // places each element in order.
    for (Item &it : v) xmlListPushBack(src, &it);
    xmlList *dup = xmlListDup(src);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(keys(dup), (std::vector<int>{1, 3, 4}));
    xmlListDelete(dup);  // no deallocator: the elements stay with src
    EXPECT_EQ(disposed, 0);

    xmlList *dst = xmlListCreate(nullptr, byKey);
    Item zero{0, 9};
    xmlListAppend(dst, &zero);
    // Copying adds to what the target already holds, so the 0 stays.
    EXPECT_EQ(xmlListCopy(dst, src), 0);
    EXPECT_EQ(keys(dst), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(xmlListCopy(dst, nullptr), 1);
    xmlListDelete(dst);

    // A failed insertion leaves a usable list holding what was copied.
    dst = xmlListCreate(nullptr, byKey);
    {
        GenericCapture printed;
        // The links for 4 and 1 succeed, in src's order, and the one for 3 fails, so the target
        // keeps 1 and 4.
        FailingAllocator fail(mallocBudget(2));
        EXPECT_EQ(xmlListCopy(dst, src), 1);
        EXPECT_EQ(printed.text, "Cannot initialize memory for new link");
    }
    EXPECT_EQ(keys(dst), (std::vector<int>{1, 4}));
    xmlListDelete(dst);
    {
        FailingAllocator fail(mallocBudget(3));  // record, sentinel, one link
        // Unlike xmlListCopy, a failed duplication returns null instead of a partial list.
        EXPECT_EQ(xmlListDup(src), nullptr);
    }
    xmlListDelete(src);
    EXPECT_EQ(disposed, 3);
}

TEST(List, AllocationFailuresPrintThroughTheGenericHandler) {
    struct {
        int budget;
        const char *message;
    } const cases[] = {{0, "Cannot initialize memory for list"},
                       {1, "Cannot initialize memory for sentinel"}};
    // Creation allocates the list record first and the sentinel second, so the budget selects
    // which of the two fails.
    for (const auto &c : cases) {
        GenericCapture printed;
        // Clears any record left by earlier code, so the null check below speaks for this call
        // alone.
        xmlResetLastError();
        FailingAllocator fail(mallocBudget(c.budget));
        EXPECT_EQ(xmlListCreate(nullptr, nullptr), nullptr);
        EXPECT_EQ(printed.text, c.message);
        EXPECT_EQ(xmlGetLastError(), nullptr);  // no error record
    }
    xmlList *l = xmlListCreate(nullptr, nullptr);
    int x = 0;
    GenericCapture printed;
    {
        FailingAllocator fail(mallocBudget(0));
        EXPECT_EQ(xmlListInsert(l, &x), 1);
        EXPECT_EQ(xmlListAppend(l, &x), 1);
        EXPECT_EQ(xmlListPushFront(l, &x), 0);
        EXPECT_EQ(xmlListPushBack(l, &x), 0);
    }
    std::string once = "Cannot initialize memory for new link";
    // Each of the four failed calls prints the message once, and none leaves a link behind.
    EXPECT_EQ(printed.text, once + once + once + once);
    EXPECT_EQ(xmlListEmpty(l), 1);
    xmlListDelete(l);
}

}  // namespace
