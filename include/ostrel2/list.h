/* Ordered doubly linked lists.
 *
 * A list keeps its elements in ascending order of a comparison when filled
 * through its ordered operations, and may dispose of them through a
 * deallocator. The records are opaque. */
#ifndef OSTREL2_LIST_H
#define OSTREL2_LIST_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Called with each link just before the link is freed. */
typedef void (*xmlListDeallocator)(xmlLinkPtr lk);
/* Negative, 0 or positive, as data0 sorts before, with or after data1. */
typedef int (*xmlListDataCompare)(const void *data0, const void *data1);
/* Returns 0 to stop the walk. */
typedef int (*xmlListWalker)(const void *data, void *user);

OSTREL2_BEGIN_DECLS

/* compare NULL compares the data pointers as addresses. */
OSTREL2_API xmlListPtr xmlListCreate(xmlListDeallocator deallocator,
                                     xmlListDataCompare compare);
OSTREL2_API void xmlListDelete(xmlListPtr l);

OSTREL2_API void *xmlListSearch(xmlListPtr l, void *data);
OSTREL2_API void *xmlListReverseSearch(xmlListPtr l, void *data);
/* Ordered insertion: before equal elements (0, or 1 on failure). */
OSTREL2_API int xmlListInsert(xmlListPtr l, void *data);
/* Ordered insertion: after equal elements (0, or 1 on failure). */
OSTREL2_API int xmlListAppend(xmlListPtr l, void *data);
OSTREL2_API int xmlListRemoveFirst(xmlListPtr l, void *data);
OSTREL2_API int xmlListRemoveLast(xmlListPtr l, void *data);
OSTREL2_API int xmlListRemoveAll(xmlListPtr l, void *data);
OSTREL2_API void xmlListClear(xmlListPtr l);
OSTREL2_API int xmlListEmpty(xmlListPtr l);
OSTREL2_API xmlLinkPtr xmlListFront(xmlListPtr l);
OSTREL2_API xmlLinkPtr xmlListEnd(xmlListPtr l);
OSTREL2_API int xmlListSize(xmlListPtr l);

OSTREL2_API void xmlListPopFront(xmlListPtr l);
OSTREL2_API void xmlListPopBack(xmlListPtr l);
/* Unordered insertion at either end (1, or 0 on failure). */
OSTREL2_API int xmlListPushFront(xmlListPtr l, void *data);
OSTREL2_API int xmlListPushBack(xmlListPtr l, void *data);

OSTREL2_API void xmlListReverse(xmlListPtr l);
OSTREL2_API void xmlListSort(xmlListPtr l);
OSTREL2_API void xmlListWalk(xmlListPtr l, xmlListWalker walker, void *user);
OSTREL2_API void xmlListReverseWalk(xmlListPtr l, xmlListWalker walker, void *user);
/* Moves every element of l2 into l1 in order; l2 is left empty. */
OSTREL2_API void xmlListMerge(xmlListPtr l1, xmlListPtr l2);
OSTREL2_API xmlListPtr xmlListDup(const xmlListPtr old);
OSTREL2_API int xmlListCopy(xmlListPtr cur, const xmlListPtr old);

OSTREL2_API void *xmlLinkGetData(xmlLinkPtr lk);

OSTREL2_END_DECLS

#endif /* OSTREL2_LIST_H */
