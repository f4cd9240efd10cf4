// Helpers shared by the tree families (constructors, linking, content,
// properties, copies, DTD tables, entities, IDs).
#ifndef OSTREL2_TREE_TREE_INTERNAL_H
#define OSTREL2_TREE_TREE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

namespace ostrel2 {

// Reports a failed allocation of the tree in domain 2, code 2, with the
// detail ("building node", "copying node" ...).
void treeReportNoMemory(const char *detail) noexcept;

// True for the kinds a node in element content can have, attributes
// included: element, attribute, text, CDATA section, entity reference,
// processing instruction and comment.
inline bool isContentKind(xmlElementType type) noexcept {
    switch (type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return true;
    default:
        return false;
    }
}

// Dictionary of a record's document, or NULL.
inline xmlDictPtr docDict(const xmlDoc *doc) noexcept {
    return doc != nullptr ? doc->dict : nullptr;
}

// The string rule of every tree record: a string is freed only when there is
// no dictionary or the dictionary does not own it.
inline void dictFree(xmlDictPtr dict, const xmlChar *s) noexcept {
    if (s != nullptr && (dict == nullptr || !xmlDictOwns(dict, s)))
        xmlFree(const_cast<xmlChar *>(s));
}

// A copy of s for a record of a document with dictionary dict: interned
// when there is one, else a heap copy. NULL for NULL or on failure.
const xmlChar *dictCopy(xmlDictPtr dict, const xmlChar *s) noexcept;

// True when a text node keeps its content in its own spare words (the
// parser's compact text mode): such content is never freed or changed in
// place.
inline bool isCompactText(const xmlNode *n) noexcept {
    return n->content != nullptr &&
           n->content == reinterpret_cast<const xmlChar *>(&n->properties);
}

// The node-registration hooks, called only while __xmlRegisterCallbacks is
// set and the calling thread has a callback. Every record made or freed
// asks, and almost no program sets one: the flag is read here, and only a
// set flag costs a call (which looks the thread's callback up).
void callRegisterHook(void *node) noexcept;
void callDeregisterHook(void *node) noexcept;
inline void registerNode(void *node) noexcept {
    if (__xmlRegisterCallbacks != 0) callRegisterHook(node);
}
inline void deregisterNode(void *node) noexcept {
    if (__xmlRegisterCallbacks != 0) callDeregisterHook(node);
}

// Writes the UTF-8 form of code point c into out (room for 4 bytes);
// returns the byte count, or 0 for values that are no Unicode scalar value
// (0, surrogates, above U+10FFFF).
int utf8Encode(unsigned int c, xmlChar *out) noexcept;

// The string value of an attribute (or the default of an attribute
// declaration), as a new string; "" for an attribute without children.
xmlChar *attrValueString(const xmlNode *node) noexcept;

// Re-interns a string owned by the old dictionary into the new one (or a
// heap copy without one); other strings are returned as they are.
const xmlChar *reinternString(xmlDictPtr oldDict, xmlDictPtr newDict,
                              const xmlChar *s) noexcept;

// xmlNewNsProp (eatName false) or xmlNewNsPropEatName without a value, whose
// walk to the end of node's attribute list starts at tail, an attribute of
// node already in that list (or NULL): builders that append many attributes
// to one element stay linear.
xmlAttrPtr newPropAfter(xmlNodePtr node, xmlAttrPtr tail, xmlNsPtr ns, xmlChar *name,
                        bool eatName) noexcept;

namespace tree {

// Node and attribute records come from the allocator hooks one at a time
// or, for a builder, from blocks of slots: a block goes back to the hooks
// when the last of its records is released, wherever that record went in
// the meantime. Every record carries in its own padding the mark that says
// which (see node_records.cpp), so every record made here is freed by
// releaseNodeRecord alone, and a record is cleared only by clearNodeRecord.
struct RecordBlock;

// A builder's open block, for records of one size. Zero-initialised means
// none yet.
struct RecordCursor {
    RecordBlock *block = nullptr;
    unsigned int next = 0;      // slots handed out
    unsigned int capacity = 0;  // slots of the block
    std::size_t slot = 0;       // bytes a slot takes
    unsigned char *slots = nullptr;  // the block's first slot
};

// Where a record keeps its mark (see node_records.cpp): the padding after
// its `type`, at the same place in node and attribute records.
constexpr std::size_t kRecordMarkAt = offsetof(xmlNode, type) + sizeof(xmlElementType);
static_assert(offsetof(xmlNode, type) == offsetof(xmlAttr, type) &&
                  offsetof(xmlNode, name) == offsetof(xmlAttr, name),
              "node and attribute records share their head");
static_assert(kRecordMarkAt + sizeof(std::uint32_t) <= offsetof(xmlNode, name),
              "four bytes of padding follow the record's type");

inline void setRecordMark(void *record, std::uint32_t mark) noexcept {
    std::memcpy(static_cast<unsigned char *>(record) + kRecordMarkAt, &mark, sizeof(mark));
}

// Zeroes a record of Size bytes by a few vector stores (a memset of this
// size becomes a string instruction, slow to start).
template <std::size_t Size>
inline void zeroRecord(void *record) noexcept {
    static_assert(Size % sizeof(std::uint64_t) == 0, "records are whole words");
    typedef std::uint64_t Word __attribute__((may_alias));
    auto *w = static_cast<Word *>(record);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < Size / sizeof(std::uint64_t); ++i) w[i] = 0;
}

// takeNodeRecord's common case, without a call: the next slot of the
// cursor's open block, zeroed and marked, for a record of Size bytes. NULL
// when the cursor has no slot left or serves another size: the caller
// then asks takeNodeRecord.
constexpr std::size_t kPrefetchSlots = 4;

template <std::size_t Size>
inline void *takeOpenSlot(RecordCursor *cursor) noexcept {
    if (cursor->block == nullptr || cursor->next == cursor->capacity || cursor->slot != Size)
        return nullptr;
    unsigned char *record = cursor->slots + static_cast<std::size_t>(cursor->next++) * Size;
    // The lines of the records a few slots on are asked for now, so that
    // their misses overlap the work on this one (a prefetch past the block
    // or into a page not yet mapped does nothing).
    __builtin_prefetch(record + kPrefetchSlots * Size, 1, 3);
    __builtin_prefetch(record + kPrefetchSlots * Size + 64, 1, 3);
    zeroRecord<Size>(record);
    setRecordMark(record, static_cast<std::uint32_t>(
                              record - reinterpret_cast<unsigned char *>(cursor->block)));
    return record;
}

// Whether builders' records share blocks (not under AddressSanitizer,
// where each record is an allocation of its own).
bool recordBlocksInUse() noexcept;

// A zeroed record of size bytes (at most sizeof(xmlNode)): from cursor's
// block (a new block when it is full) or, when cursor is NULL, one of its
// own. One cursor serves one record size. NULL when the memory is not
// there (nothing reported).
void *takeNodeRecord(RecordCursor *cursor, std::size_t size) noexcept;

// Zeroes a record taken by takeNodeRecord for use again (the recycled
// records of the pull reader and the builder), keeping its mark.
void clearNodeRecord(void *record, std::size_t size) noexcept;

// The builder is done with its block: the slots it never used no longer
// keep the block; it goes once its records are released.
void closeRecordCursor(RecordCursor *cursor) noexcept;

// Gives back the memory of a node or attribute record whose strings,
// children and registrations are already gone. Every last release of such
// a record goes through here (the tree's free functions, the builder's
// recycled records, the pull reader).
void releaseNodeRecord(void *record) noexcept;

// Block counts drop for n records at once; the block goes back to the hooks
// when its count reaches zero.
void dropRecords(RecordBlock *block, long n) noexcept;

// Releases for a walk that frees many records in a row (a tree being
// freed): the records of one block come one after the other, in document
// order, so each block's count drops once per run of its records instead
// of one locked decrement per record. Node and attribute records come from
// two blocks at a time, so two runs are kept. The pending counts keep their
// blocks alive until flush(), which the walk calls when it is done (and
// the destructor, for any way out).
class ReleaseBatch {
public:
    ReleaseBatch() noexcept = default;
    ReleaseBatch(const ReleaseBatch &) = delete;
    ReleaseBatch &operator=(const ReleaseBatch &) = delete;
    ~ReleaseBatch() { flush(); }

    // releaseNodeRecord(record), perhaps later.
    void release(void *record) noexcept {
        std::uint32_t mark = 0;
        std::memcpy(&mark, static_cast<const unsigned char *>(record) + kRecordMarkAt, sizeof(mark));
        if (mark == 0) {
            releaseNodeRecord(record);
            return;
        }
        auto *block = reinterpret_cast<RecordBlock *>(static_cast<unsigned char *>(record) - mark);
        // A walk alternates between the two blocks (an element, its
        // attribute, the attribute's text ...): both are looked at in place,
        // and a third block takes the place of the one met less recently.
        if (block == block_[0]) {
            count_[0]++;
            recent_ = 0;
            return;
        }
        if (block == block_[1]) {
            count_[1]++;
            recent_ = 1;
            return;
        }
        const int out = 1 - recent_;
        if (block_[out] != nullptr) dropRecords(block_[out], count_[out]);
        block_[out] = block;
        count_[out] = 1;
        recent_ = out;
    }

    void flush() noexcept {
        for (int i = 0; i < 2; i++) {
            if (block_[i] != nullptr) dropRecords(block_[i], count_[i]);
            block_[i] = nullptr;
            count_[i] = 0;
        }
    }

private:
    RecordBlock *block_[2] = {nullptr, nullptr};
    long count_[2] = {0, 0};
    int recent_ = 0;  // the slot met last
};

// Records that a node-list walk neither enters nor frees as nodes:
// declarations belong to their DTD's tables.
constexpr bool isDeclarationKind(xmlElementType t) noexcept {
    return t == XML_ELEMENT_DECL || t == XML_ATTRIBUTE_DECL || t == XML_ENTITY_DECL;
}

// Frees a node list and everything below it, children before parents and
// without recursion (a climb clears the parent's children link so that the
// descent does not enter them again). Documents met on the way go with
// xmlFreeDoc, DTDs and declarations are left to their owners, attributes
// go to freeAttr and every other node, its children gone, to freeNode.
// With ownChildrenOnly, a children link whose first node names another
// parent is not followed.
template <class FreeNode, class FreeAttr>
void freeListChildrenFirst(xmlNodePtr cur, bool ownChildrenOnly, FreeNode freeNode,
                           FreeAttr freeAttr) noexcept {
    long depth = 0;
    for (;;) {
        while (cur->children != nullptr && (!ownChildrenOnly || cur->children->parent == cur) &&
               cur->type != XML_ENTITY_REF_NODE && cur->type != XML_DOCUMENT_NODE &&
               cur->type != XML_HTML_DOCUMENT_NODE && cur->type != XML_DTD_NODE &&
               !isDeclarationKind(cur->type)) {
            cur = cur->children;
            depth++;
        }
        xmlNodePtr next = cur->next;
        xmlNodePtr parent = cur->parent;
        const xmlElementType type = cur->type;
        if (type == XML_ELEMENT_NODE || type == XML_TEXT_NODE) {
            // Nearly every node of a tree: the kinds below are rare.
            freeNode(cur);
        } else if (type == XML_DOCUMENT_NODE || type == XML_HTML_DOCUMENT_NODE) {
            xmlFreeDoc(reinterpret_cast<xmlDocPtr>(cur));
        } else if (cur->type == XML_DTD_NODE || isDeclarationKind(cur->type)) {
            // Left alone: documents free their subsets, tables their records.
        } else if (cur->type == XML_ATTRIBUTE_NODE) {
            freeAttr(reinterpret_cast<xmlAttrPtr>(cur));
        } else {
            freeNode(cur);
        }
        if (next != nullptr) {
            cur = next;
            continue;
        }
        if (depth == 0 || parent == nullptr) break;
        depth--;
        cur = parent;
        cur->children = nullptr;
    }
}

}  // namespace tree

}  // namespace ostrel2

#endif  // OSTREL2_TREE_TREE_INTERNAL_H

namespace ostrel2 {

// Appends len bytes of content to a node's text (the routine behind the
// content appenders and the text merges of the linking functions); false
// when growing the text fails, which then stays as it was.
bool textAppend(xmlNodePtr node, const xmlChar *content, int len) noexcept;
// Puts the text add before a text node's content; false when the joined
// text cannot be made, the content then left as it was.
bool textPrepend(xmlNodePtr node, const xmlChar *add) noexcept;
// Appends len bytes of add (which must not lie in the node's content) to a
// text node whose caller keeps its length (*size, the bytes before the
// NUL) and the room of its block (*room; size + 1 when unknown). Growth
// doubles the room, so that a text built by many appends costs linear time
// rather than measuring and reallocating the whole text at each append.
// Content that may not be changed in place (compact or interned) is first
// copied to a block of its own. false when growing fails or the length
// would pass INT_MAX: the content, *size and *room then stay as they were.
bool textAppendTracked(xmlNodePtr node, int *size, int *room, const xmlChar *add,
                       int len) noexcept;

}  // namespace ostrel2
