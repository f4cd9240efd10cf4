// Where node and attribute records live. A record made on its own is one
// block of the hooks; a builder takes records from blocks of a few hundred
// slots, so that a parsed tree costs one allocation per few hundred nodes
// and freeing it a few hundred times fewer calls of the allocator. A block
// counts its records still in use and goes back to the hooks when the count
// reaches zero, whichever document the records were in by then and
// whichever thread releases the last one.
//
// Which of the two a record is, and where its block starts, is written in
// the record itself: both records have four bytes of alignment padding
// after their `type`, which no member uses. There goes the record's
// distance from its block (never zero: the block's count comes first), or
// zero for a record of its own, so that code which zeroes a record it has
// just taken on its own keeps it right. A slot is then exactly a record:
// no word of its own beside it, so a parsed tree touches fewer pages.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "core/assert_internal.h"
#include "core/platform.h"
#include "tree/tree_internal.h"

namespace ostrel2::tree {

namespace {

// The mark of a record of its own.
constexpr std::uint32_t kStandalone = 0;

// Where the mark lives: the padding between `type` and `name`.
constexpr std::size_t kMarkAt = kRecordMarkAt;

constexpr std::size_t kRecordSize = sizeof(xmlNode) > sizeof(xmlAttr) ? sizeof(xmlNode)
                                                                       : sizeof(xmlAttr);
// Bytes of a block's slots: 273 node records (120 bytes a slot), or 341
// attribute records (96 bytes).
constexpr std::size_t kBlockRoom = 32u << 10;

constexpr std::size_t slotFor(std::size_t size) noexcept {
    return (size + alignof(void *) - 1) & ~(alignof(void *) - 1);
}

inline std::uint32_t markOf(const void *record) noexcept {
    std::uint32_t mark = 0;
    std::memcpy(&mark, static_cast<const unsigned char *>(record) + kMarkAt, sizeof(mark));
    return mark;
}

inline void setMark(void *record, std::uint32_t mark) noexcept { setRecordMark(record, mark); }

}  // namespace

struct RecordBlock {
    // Slots handed out and not yet released, plus, while the block is open,
    // the slots still to come and one for the cursor itself: the cursor
    // counts its slots without touching the atomic, and settles on closing.
    std::atomic<long> live;

    unsigned char *slots() noexcept { return reinterpret_cast<unsigned char *>(this + 1); }
};

static_assert(sizeof(RecordBlock) % alignof(void *) == 0, "slots stay pointer-aligned");
static_assert(sizeof(RecordBlock) + kBlockRoom < (std::size_t{1} << 31),
              "a record's distance from its block fits its mark");

namespace {

// A builder that has filled one block fills the next within moments: its
// pages are prefaulted in one call. The first block of a cursor is not: a
// small document would hold pages it never uses.
RecordBlock *newBlock(unsigned int capacity, bool prefault) noexcept {
    void *mem = xmlMalloc(sizeof(RecordBlock) + kBlockRoom);
    if (mem == nullptr) return nullptr;
    if (prefault) platform::prefaultPages(mem, sizeof(RecordBlock) + kBlockRoom);
    auto *block = new (mem) RecordBlock;
    block->live.store(static_cast<long>(capacity) + 1, std::memory_order_relaxed);
    return block;
}

void dropBlockCount(RecordBlock *block, long n) noexcept {
    if (block->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        block->~RecordBlock();
        xmlFree(block);
    }
}

}  // namespace

void dropRecords(RecordBlock *block, long n) noexcept { dropBlockCount(block, n); }

bool recordBlocksInUse() noexcept {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer every record is its own allocation, so a use
    // of a freed node is caught as it happens instead of landing in a slot
    // of a live block.
    return false;
#else
    return true;
#endif
}

void *takeNodeRecord(RecordCursor *cursor, std::size_t size) noexcept {
    OSTREL2_ASSERT(size <= kRecordSize && size >= offsetof(xmlNode, name));
    if (!recordBlocksInUse()) cursor = nullptr;
    void *record = nullptr;
    std::uint32_t mark = kStandalone;
    if (cursor == nullptr) {
        record = xmlMalloc(size);
        if (record == nullptr) return nullptr;
    } else {
        const std::size_t want = slotFor(size);
        // A cursor serves one record size.
        OSTREL2_ASSERT(cursor->block == nullptr || cursor->slot == want);
        if (cursor->block == nullptr || cursor->next == cursor->capacity) {
            const auto capacity = static_cast<unsigned int>(kBlockRoom / want);
            RecordBlock *fresh = newBlock(capacity, cursor->block != nullptr);
            if (fresh == nullptr) return nullptr;
            closeRecordCursor(cursor);
            cursor->block = fresh;
            cursor->next = 0;
            cursor->capacity = capacity;
            cursor->slot = want;
            cursor->slots = fresh->slots();
        }
        unsigned char *slot =
            cursor->block->slots() + static_cast<std::size_t>(cursor->next++) * cursor->slot;
        record = slot;
        mark = static_cast<std::uint32_t>(slot - reinterpret_cast<unsigned char *>(cursor->block));
    }
    // The builder's sizes are zeroed by a few vector stores (a memset of
    // this size becomes a string instruction, slow to start).
    if (size == sizeof(xmlNode))
        zeroRecord<sizeof(xmlNode)>(record);
    else if (size == sizeof(xmlAttr))
        zeroRecord<sizeof(xmlAttr)>(record);
    else
        std::memset(record, 0, size);
    if (mark != kStandalone) setMark(record, mark);
    return record;
}

void clearNodeRecord(void *record, std::size_t size) noexcept {
    const std::uint32_t mark = markOf(record);
    std::memset(record, 0, size);
    setMark(record, mark);
}

void closeRecordCursor(RecordCursor *cursor) noexcept {
    if (cursor == nullptr || cursor->block == nullptr) return;
    dropBlockCount(cursor->block, static_cast<long>(cursor->capacity - cursor->next) + 1);
    cursor->block = nullptr;
    cursor->next = 0;
    cursor->slots = nullptr;
}

namespace {

// The block of a record, or NULL for a record of its own.
inline RecordBlock *blockOf(void *record) noexcept {
    const std::uint32_t mark = markOf(record);
    if (mark == kStandalone) return nullptr;
    // Any other mark is a block distance.
    OSTREL2_ASSERT(mark % alignof(void *) == 0 && mark >= sizeof(RecordBlock) &&
                   mark < sizeof(RecordBlock) + kBlockRoom);
    return reinterpret_cast<RecordBlock *>(static_cast<unsigned char *>(record) - mark);
}

}  // namespace

void releaseNodeRecord(void *record) noexcept {
    if (record == nullptr) return;
    RecordBlock *block = blockOf(record);
    if (block == nullptr)
        xmlFree(record);
    else
        dropBlockCount(block, 1);
}

}  // namespace ostrel2::tree
