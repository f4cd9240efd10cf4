// Where node and attribute records live. A record made on its own is one
// block of the hooks; a builder takes records from blocks of a few hundred
// slots, so that a parsed tree costs one allocation per few hundred nodes
// and freeing it a few hundred times fewer calls of the allocator. Each
// slot starts with one word, the record's block or kStandalone; a block
// counts its records still in use and goes back to the hooks when the count
// reaches zero, whichever document the records were in by then and
// whichever thread releases the last one.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "core/assert_internal.h"
#include "tree/tree_internal.h"

namespace ostrel2::tree {

namespace {

// The word before every record: its block, or this for a record of its own.
RecordBlock *const kStandalone = reinterpret_cast<RecordBlock *>(std::uintptr_t{1});

constexpr std::size_t kRecordSize = sizeof(xmlNode) > sizeof(xmlAttr) ? sizeof(xmlNode)
                                                                       : sizeof(xmlAttr);
// The block word, then the record (whose members are all pointer-aligned).
constexpr std::size_t kHeader = sizeof(void *);
// Bytes of a block's slots: 256 node records (128 bytes a slot), or 315
// attribute records (104 bytes).
constexpr std::size_t kBlockRoom = 256 * 128;

constexpr std::size_t slotFor(std::size_t size) noexcept {
    return (kHeader + size + alignof(void *) - 1) & ~(alignof(void *) - 1);
}

inline RecordBlock **headerOf(void *record) noexcept {
    return reinterpret_cast<RecordBlock **>(static_cast<unsigned char *>(record) - kHeader);
}

}  // namespace

struct RecordBlock {
    // Slots handed out and not yet released, plus, while the block is open,
    // the slots still to come and one for the cursor itself: the cursor
    // counts its slots without touching the atomic, and settles on closing.
    std::atomic<long> live;

    unsigned char *slots() noexcept { return reinterpret_cast<unsigned char *>(this + 1); }
};

namespace {

RecordBlock *newBlock(unsigned int capacity) noexcept {
    void *mem = xmlMalloc(sizeof(RecordBlock) + kBlockRoom);
    if (mem == nullptr) return nullptr;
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
    OSTREL2_ASSERT(size <= kRecordSize);
    if (!recordBlocksInUse()) cursor = nullptr;
    unsigned char *slot = nullptr;
    RecordBlock *owner = kStandalone;
    if (cursor == nullptr) {
        slot = static_cast<unsigned char *>(xmlMalloc(kHeader + size));
        if (slot == nullptr) return nullptr;
    } else {
        const std::size_t want = slotFor(size);
        // A cursor serves one record size.
        OSTREL2_ASSERT(cursor->block == nullptr || cursor->slot == want);
        if (cursor->block == nullptr || cursor->next == cursor->capacity) {
            const auto capacity = static_cast<unsigned int>(kBlockRoom / want);
            RecordBlock *fresh = newBlock(capacity);
            if (fresh == nullptr) return nullptr;
            closeRecordCursor(cursor);
            cursor->block = fresh;
            cursor->next = 0;
            cursor->capacity = capacity;
            cursor->slot = want;
        }
        owner = cursor->block;
        slot = owner->slots() + static_cast<std::size_t>(cursor->next++) * cursor->slot;
    }
    void *record = slot + kHeader;
    *headerOf(record) = owner;
    std::memset(record, 0, size);
    return record;
}

void closeRecordCursor(RecordCursor *cursor) noexcept {
    if (cursor == nullptr || cursor->block == nullptr) return;
    dropBlockCount(cursor->block, static_cast<long>(cursor->capacity - cursor->next) + 1);
    cursor->block = nullptr;
    cursor->next = 0;
}

void releaseNodeRecord(void *record) noexcept {
    if (record == nullptr) return;
    RecordBlock *owner = *headerOf(record);
    if (owner == kStandalone) {
        xmlFree(headerOf(record));
        return;
    }
    dropBlockCount(owner, 1);
}

}  // namespace ostrel2::tree
