// Ordered, circular doubly linked lists with a sentinel link.
#include <cstddef>
#include <cstdint>

#include <ostrel2/globals.h>
#include <ostrel2/list.h>
#include <ostrel2/memory.h>

#include "core/assert_internal.h"
#include "core/list_internal.h"

struct xmlLink {
    xmlLink *next;
    xmlLink *prev;
    void *data;  // not owned by the link
};

struct xmlList {
    xmlLink *sentinel;  // its data is NULL; the list is empty when it links to itself
    xmlListDeallocator deallocator;
    xmlListDataCompare compare;
    bool oneBlock;      // the sentinel lives in the list's block
};

namespace {

// A list and its sentinel, allocated together (listCreateOneBlock).
struct ListBlock {
    xmlList list;
    xmlLink sentinel;
};

// Where the room after a link starts: aligned for any record.
constexpr size_t kRoomOffset =
    (sizeof(xmlLink) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

// The list reports through the generic handler only, with no error record;
// each message is the format itself, as handlers of this channel expect.
void reportNoList() {
    (*__xmlGenericError())(*__xmlGenericErrorContext(), "Cannot initialize memory for list");
}
void reportNoSentinel() {
    (*__xmlGenericError())(*__xmlGenericErrorContext(), "Cannot initialize memory for sentinel");
}
void reportNoLink() {
    (*__xmlGenericError())(*__xmlGenericErrorContext(), "Cannot initialize memory for new link");
}

int compareAddresses(const void *data0, const void *data1) {
    auto a = reinterpret_cast<std::uintptr_t>(data0);
    auto b = reinterpret_cast<std::uintptr_t>(data1);
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

bool isEnd(const xmlList *l, const xmlLink *lk) {
    return lk == l->sentinel;
}

// First link, from the front, that does not compare below data.
xmlLink *lowerBound(xmlList *l, const void *data) {
    xmlLink *lk = l->sentinel->next;
    while (!isEnd(l, lk) && l->compare(lk->data, data) < 0) lk = lk->next;
    return lk;
}

// Last link, from the back, that does not compare above data.
xmlLink *upperBound(xmlList *l, const void *data) {
    xmlLink *lk = l->sentinel->prev;
    while (!isEnd(l, lk) && l->compare(lk->data, data) > 0) lk = lk->prev;
    return lk;
}

// Both keep the ring consistent: every link's neighbours point back at it.
void linkAfter(xmlLink *pos, xmlLink *lk) {
    OSTREL2_ASSERT(pos->next->prev == pos && pos->prev->next == pos);
    lk->prev = pos;
    lk->next = pos->next;
    pos->next->prev = lk;
    pos->next = lk;
}

void unlink(xmlLink *lk) {
    OSTREL2_ASSERT(lk->prev->next == lk && lk->next->prev == lk);
    lk->prev->next = lk->next;
    lk->next->prev = lk->prev;
}

xmlLink *newLink(void *data) {
    auto *lk = static_cast<xmlLink *>(xmlMalloc(sizeof(xmlLink)));
    if (lk == nullptr) {
        reportNoLink();
        return nullptr;
    }
    lk->data = data;
    lk->next = lk->prev = lk;
    return lk;
}

void deleteLink(xmlList *l, xmlLink *lk) {
    OSTREL2_ASSERT(lk != l->sentinel);
    unlink(lk);
    if (l->deallocator != nullptr) l->deallocator(lk);
    xmlFree(lk);
}

// Inserts data at its ordered place before any equal element; false only
// when the link cannot be allocated.
bool insertOrdered(xmlList *l, void *data) {
    xmlLink *lk = newLink(data);
    if (lk == nullptr) return false;
    linkAfter(lowerBound(l, data)->prev, lk);
    return true;
}

// Stable merge of two NULL-terminated chains linked through next.
xmlLink *mergeChains(xmlLink *a, xmlLink *b, xmlListDataCompare compare) {
    xmlLink head{};
    xmlLink *tail = &head;
    while (a != nullptr && b != nullptr) {
        // Ties take from a, the earlier run, which keeps the sort stable.
        if (compare(b->data, a->data) < 0) {
            tail->next = b;
            b = b->next;
        } else {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a != nullptr ? a : b;
    return head.next;
}

// Merge sort over next links; recursion depth is logarithmic in the length.
xmlLink *sortChain(xmlLink *first, xmlListDataCompare compare) {
    if (first == nullptr || first->next == nullptr) return first;
    xmlLink *slow = first;
    xmlLink *fast = first->next;
    while (fast != nullptr && fast->next != nullptr) {
        slow = slow->next;
        fast = fast->next->next;
    }
    xmlLink *second = slow->next;
    slow->next = nullptr;
    return mergeChains(sortChain(first, compare), sortChain(second, compare), compare);
}

}  // namespace

extern "C" {

xmlListPtr xmlListCreate(xmlListDeallocator deallocator, xmlListDataCompare compare) {
    auto *l = static_cast<xmlList *>(xmlMalloc(sizeof(xmlList)));
    if (l == nullptr) {
        reportNoList();
        return nullptr;
    }
    l->sentinel = static_cast<xmlLink *>(xmlMalloc(sizeof(xmlLink)));
    if (l->sentinel == nullptr) {
        reportNoSentinel();
        xmlFree(l);
        return nullptr;
    }
    l->sentinel->next = l->sentinel->prev = l->sentinel;
    l->sentinel->data = nullptr;
    l->deallocator = deallocator;
    l->compare = compare != nullptr ? compare : compareAddresses;
    l->oneBlock = false;
    return l;
}

void xmlListDelete(xmlListPtr l) {
    if (l == nullptr) return;
    xmlListClear(l);
    if (!l->oneBlock) xmlFree(l->sentinel);
    xmlFree(l);
}

void xmlListClear(xmlListPtr l) {
    if (l == nullptr) return;
    while (!isEnd(l, l->sentinel->next)) deleteLink(l, l->sentinel->next);
}

int xmlListInsert(xmlListPtr l, void *data) {
    if (l == nullptr) return 1;
    return insertOrdered(l, data) ? 0 : 1;
}

int xmlListAppend(xmlListPtr l, void *data) {
    if (l == nullptr) return 1;
    xmlLink *lk = newLink(data);
    if (lk == nullptr) return 1;
    linkAfter(upperBound(l, data), lk);
    return 0;
}

int xmlListPushFront(xmlListPtr l, void *data) {
    if (l == nullptr) return 0;
    xmlLink *lk = newLink(data);
    if (lk == nullptr) return 0;
    linkAfter(l->sentinel, lk);
    return 1;
}

int xmlListPushBack(xmlListPtr l, void *data) {
    if (l == nullptr) return 0;
    xmlLink *lk = newLink(data);
    if (lk == nullptr) return 0;
    linkAfter(l->sentinel->prev, lk);
    return 1;
}

void *xmlListSearch(xmlListPtr l, void *data) {
    if (l == nullptr) return nullptr;
    xmlLink *lk = lowerBound(l, data);
    if (!isEnd(l, lk) && l->compare(lk->data, data) == 0) return lk->data;
    return nullptr;
}

void *xmlListReverseSearch(xmlListPtr l, void *data) {
    if (l == nullptr) return nullptr;
    xmlLink *lk = upperBound(l, data);
    if (!isEnd(l, lk) && l->compare(lk->data, data) == 0) return lk->data;
    return nullptr;
}

int xmlListRemoveFirst(xmlListPtr l, void *data) {
    if (l == nullptr) return 0;
    xmlLink *lk = lowerBound(l, data);
    if (isEnd(l, lk) || l->compare(lk->data, data) != 0) return 0;
    deleteLink(l, lk);
    return 1;
}

int xmlListRemoveLast(xmlListPtr l, void *data) {
    if (l == nullptr) return 0;
    xmlLink *lk = upperBound(l, data);
    if (isEnd(l, lk) || l->compare(lk->data, data) != 0) return 0;
    deleteLink(l, lk);
    return 1;
}

int xmlListRemoveAll(xmlListPtr l, void *data) {
    int count = 0;
    while (xmlListRemoveFirst(l, data) != 0) ++count;
    return count;
}

int xmlListEmpty(xmlListPtr l) {
    if (l == nullptr) return -1;
    return isEnd(l, l->sentinel->next) ? 1 : 0;
}

xmlLinkPtr xmlListFront(xmlListPtr l) {
    return l != nullptr ? l->sentinel->next : nullptr;
}

xmlLinkPtr xmlListEnd(xmlListPtr l) {
    return l != nullptr ? l->sentinel->prev : nullptr;
}

int xmlListSize(xmlListPtr l) {
    if (l == nullptr) return -1;
    int count = 0;
    for (xmlLink *lk = l->sentinel->next; !isEnd(l, lk); lk = lk->next) ++count;
    return count;
}

void xmlListPopFront(xmlListPtr l) {
    if (xmlListEmpty(l) == 0) deleteLink(l, l->sentinel->next);
}

void xmlListPopBack(xmlListPtr l) {
    if (xmlListEmpty(l) == 0) deleteLink(l, l->sentinel->prev);
}

void *xmlLinkGetData(xmlLinkPtr lk) {
    return lk != nullptr ? lk->data : nullptr;
}

void xmlListReverse(xmlListPtr l) {
    if (l == nullptr) return;
    xmlLink *lk = l->sentinel;
    do {
        xmlLink *next = lk->next;
        lk->next = lk->prev;
        lk->prev = next;
        lk = next;
    } while (lk != l->sentinel);
}

void xmlListSort(xmlListPtr l) {
    if (xmlListEmpty(l) != 0) return;
    // Sorting the links themselves needs no allocation, so nothing can be
    // lost half-way.
    xmlLink *first = l->sentinel->next;
    l->sentinel->prev->next = nullptr;
    first = sortChain(first, l->compare);
    xmlLink *prev = l->sentinel;
    for (xmlLink *lk = first; lk != nullptr; lk = lk->next) {
        prev->next = lk;
        lk->prev = prev;
        prev = lk;
    }
    prev->next = l->sentinel;
    l->sentinel->prev = prev;
}

void xmlListWalk(xmlListPtr l, xmlListWalker walker, void *user) {
    if (l == nullptr || walker == nullptr) return;
    for (xmlLink *lk = l->sentinel->next; !isEnd(l, lk); lk = lk->next)
        if (walker(lk->data, user) == 0) break;
}

void xmlListReverseWalk(xmlListPtr l, xmlListWalker walker, void *user) {
    if (l == nullptr || walker == nullptr) return;
    for (xmlLink *lk = l->sentinel->prev; !isEnd(l, lk); lk = lk->prev)
        if (walker(lk->data, user) == 0) break;
}

int xmlListCopy(xmlListPtr cur, const xmlListPtr old) {
    if (cur == nullptr || old == nullptr) return 1;
    // Each insertion is whole or absent, so a failure leaves a usable list
    // holding the elements copied so far.
    for (xmlLink *lk = old->sentinel->next; !isEnd(old, lk); lk = lk->next)
        if (!insertOrdered(cur, lk->data)) return 1;
    return 0;
}

void xmlListMerge(xmlListPtr l1, xmlListPtr l2) {
    if (l1 == nullptr || l2 == nullptr || l1 == l2) return;
    // The links themselves move: no allocation that could fail, and the
    // elements are never handed to l2's deallocator, since l1 holds them now.
    while (!isEnd(l2, l2->sentinel->next)) {
        xmlLink *lk = l2->sentinel->next;
        unlink(lk);
        linkAfter(lowerBound(l1, lk->data)->prev, lk);
    }
}

xmlListPtr xmlListDup(const xmlListPtr old) {
    if (old == nullptr) return nullptr;
    xmlListPtr l = xmlListCreate(nullptr, old->compare);
    if (l == nullptr) return nullptr;
    if (xmlListCopy(l, old) != 0) {
        xmlListDelete(l);
        return nullptr;
    }
    return l;
}

}  // extern "C"

void *ostrel2::listPushBackRoom(xmlListPtr l, size_t room) noexcept {
    if (l == nullptr || room > SIZE_MAX - kRoomOffset) return nullptr;
    auto *lk = static_cast<xmlLink *>(xmlMalloc(kRoomOffset + room));
    if (lk == nullptr) {
        reportNoLink();
        return nullptr;
    }
    void *data = reinterpret_cast<char *>(lk) + kRoomOffset;
    lk->data = data;
    linkAfter(l->sentinel->prev, lk);
    return data;
}

xmlListPtr ostrel2::listCreateOneBlock(xmlListDeallocator deallocator,
                                       xmlListDataCompare compare) noexcept {
    auto *block = static_cast<ListBlock *>(xmlMalloc(sizeof(ListBlock)));
    if (block == nullptr) {
        reportNoList();
        return nullptr;
    }
    xmlList *l = &block->list;
    l->sentinel = &block->sentinel;
    l->sentinel->next = l->sentinel->prev = l->sentinel;
    l->sentinel->data = nullptr;
    l->deallocator = deallocator;
    l->compare = compare != nullptr ? compare : compareAddresses;
    l->oneBlock = true;
    return l;
}
