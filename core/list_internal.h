// Lists whose elements live in their links' blocks.
#pragma once

#include <cstddef>

#include <ostrel2/list.h>

namespace ostrel2 {

// xmlListCreate in one allocation instead of two (the sentinel in the
// list's block); the list is the same to every list operation.
xmlListPtr listCreateOneBlock(xmlListDeallocator deallocator, xmlListDataCompare compare) noexcept;

// Links a new element of `room` bytes (aligned for any record) at the back
// of l, in the same block as its link, and returns it for the caller to
// fill; NULL when the block cannot be allocated. The element goes with its
// link: a deallocator of such a list must not free it.
void *listPushBackRoom(xmlListPtr l, size_t room) noexcept;

}  // namespace ostrel2
