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
constexpr std::size_t kSlot = (kHeader + kRecordSize + alignof(void *) - 1) &
                              ~(alignof(void *) - 1);
// 256 slots of 128 bytes: 32 KB a block.
constexpr unsigned int kSlots = 256;

inline RecordBlock **headerOf(void *record) noexcept {
    return reinterpret_cast<RecordBlock **>(static_cast<unsigned char *>(record) - kHeader);
}

}  // namespace

struct RecordBlock {
    // Slots handed out and not yet released, plus, while the block is open,
    // the slots still to come and one for the cursor itself: the cursor
    // counts its slots without touching the atomic, and settles on closing.
    std::atomic<long> live;

    unsigned char *slot(unsigned int i) noexcept {
        return reinterpret_cast<unsigned char *>(this + 1) + static_cast<std::size_t>(i) * kSlot;
    }
};

namespace {

constexpr std::size_t kBlockBytes = sizeof(RecordBlock) + kSlots * kSlot;

RecordBlock *newBlock() noexcept {
    void *mem = xmlMalloc(kBlockBytes);
    if (mem == nullptr) return nullptr;
    auto *block = new (mem) RecordBlock;
    block->live.store(static_cast<long>(kSlots) + 1, std::memory_order_relaxed);
    return block;
}

void dropBlockCount(RecordBlock *block, long n) noexcept {
    if (block->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        block->~RecordBlock();
        xmlFree(block);
    }
}

}  // namespace

void *takeNodeRecord(RecordCursor *cursor, std::size_t size) noexcept {
    OSTREL2_ASSERT(size <= kRecordSize);
    unsigned char *slot = nullptr;
    RecordBlock *owner = kStandalone;
    if (cursor == nullptr) {
        slot = static_cast<unsigned char *>(xmlMalloc(kHeader + size));
        if (slot == nullptr) return nullptr;
    } else {
        if (cursor->block == nullptr || cursor->next == kSlots) {
            RecordBlock *fresh = newBlock();
            if (fresh == nullptr) return nullptr;
            closeRecordCursor(cursor);
            cursor->block = fresh;
            cursor->next = 0;
        }
        owner = cursor->block;
        slot = owner->slot(cursor->next++);
    }
    void *record = slot + kHeader;
    *headerOf(record) = owner;
    std::memset(record, 0, size);
    return record;
}

void closeRecordCursor(RecordCursor *cursor) noexcept {
    if (cursor == nullptr || cursor->block == nullptr) return;
    dropBlockCount(cursor->block, static_cast<long>(kSlots - cursor->next) + 1);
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
