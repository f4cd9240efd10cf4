// Element position records: a sequence sorted by node address, searched by
// bisection.
#include <cstdint>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

#include "parser/parser_internal.h"

namespace {

// Node addresses compare as unsigned integers, the order of the records.
std::uintptr_t key(const xmlNode *node) { return reinterpret_cast<std::uintptr_t>(node); }

}  // namespace

extern "C" {

// Overwrites the buffer pointer without freeing it, so a sequence that already holds records goes
// through xmlClearNodeInfoSeq instead.
void xmlInitNodeInfoSeq(xmlParserNodeInfoSeq *seq) {
    if (seq == nullptr) return;
    seq->length = 0;
    seq->maximum = 0;
    seq->buffer = nullptr;
}

void xmlClearNodeInfoSeq(xmlParserNodeInfoSeq *seq) {
    if (seq == nullptr) return;
    xmlFree(seq->buffer);
    // Resetting after the free leaves no stale pointer, so the sequence can be cleared again or
    // refilled.
    xmlInitNodeInfoSeq(seq);
}

// Gives the index of the node's record or, if absent, the index where it would be inserted. Null
// arguments give the largest unsigned long, which fails the callers' bounds checks.
unsigned long xmlParserFindNodeInfoIndex(const xmlParserNodeInfoSeq *seq, const xmlNode *node) {
    if (seq == nullptr || node == nullptr) return static_cast<unsigned long>(-1);
    // Positions run from 1 to length; the record at position p is p - 1.
    unsigned long lower = 1;
    unsigned long upper = seq->length;
    unsigned long middle = 0;
    while (lower <= upper) {
        middle = lower + (upper - lower) / 2;
        std::uintptr_t here = key(seq->buffer[middle - 1].node);
        if (key(node) == here) return middle - 1;
        if (key(node) < here)
            upper = middle - 1;
        else
            lower = middle + 1;
    }
    // The last probe is next to the gap. With keys 10, 20, 30 and 25 sought, the probes are 20
    // then 30; 30 is not below 25, so the result is 2. Seeking 35 gives 3, the length, and an
    // empty sequence gives 0.
    if (middle == 0 || key(seq->buffer[middle - 1].node) < key(node)) return middle;
    return middle - 1;
}

const xmlParserNodeInfo *xmlParserFindNodeInfo(const xmlParserCtxt *ctxt, const xmlNode *node) {
    if (ctxt == nullptr || node == nullptr) return nullptr;
    unsigned long pos = xmlParserFindNodeInfoIndex(&ctxt->node_seq, node);
    // The index may be just an insertion point holding a neighbour's record, so the node is
    // compared again. The returned pointer lasts only until the next add, which can move the
    // records.
    if (pos >= ctxt->node_seq.length || ctxt->node_seq.buffer[pos].node != node) return nullptr;
    return &ctxt->node_seq.buffer[pos];
}

void xmlParserAddNodeInfo(xmlParserCtxt *ctxt, const xmlParserNodeInfo *info) {
    if (ctxt == nullptr || info == nullptr || info->node == nullptr) return;
    xmlParserNodeInfoSeq *seq = &ctxt->node_seq;
    unsigned long pos = xmlParserFindNodeInfoIndex(seq, info->node);
    // A node already recorded is overwritten in place, which keeps one record per node.
    if (pos < seq->length && seq->buffer != nullptr && seq->buffer[pos].node == info->node) {
        seq->buffer[pos] = *info;
        return;
    }
    if (seq->length + 1 > seq->maximum || seq->buffer == nullptr) {
        // Doubled below, so the first allocation holds 4 records and the next 8. The check ahead
        // of the product keeps the byte count from wrapping.
        unsigned long capacity = seq->maximum == 0 ? 2 : seq->maximum;
        if (capacity > SIZE_MAX / (2 * sizeof(xmlParserNodeInfo))) {
            xmlErrMemory(ctxt, "failed to allocate buffer\n");
            return;
        }
        size_t bytes = 2 * capacity * sizeof(xmlParserNodeInfo);
        // Held in a separate pointer, so on failure the old buffer and its records stay intact.
        auto *grown = static_cast<xmlParserNodeInfo *>(xmlRealloc(seq->buffer, bytes));
        if (grown == nullptr) {
            xmlErrMemory(ctxt, "failed to allocate buffer\n");
            return;
        }
        seq->buffer = grown;
        seq->maximum = capacity * 2;
    }
    // Opens a gap to keep address order; the ranges overlap, hence memmove. With length 3 and pos
    // 2, one record moves from slot 2 to 3. An append moves nothing.
    if (pos < seq->length)
        std::memmove(&seq->buffer[pos + 1], &seq->buffer[pos],
                     (seq->length - pos) * sizeof(xmlParserNodeInfo));
    seq->buffer[pos] = *info;
    seq->length++;
}

}  // extern "C"
