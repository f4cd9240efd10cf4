// The builder's node and attribute records come from blocks of slots (see
// tree/node_records.cpp): the open block of a parse hangs off its context
// and is closed when the document ends or the context goes. The pull
// reader's records, and those of the short-lived contexts that read
// entities' content, stay separate allocations: the reader frees the nodes
// it has passed, and a block would stay as long as any of its records did.
#include <new>

#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>

#include "parser/parser_internal.h"
#include "sax2/sax2_internal.h"
#include "tree/tree_internal.h"

namespace ostrel2::sax2 {

namespace {

struct RecordState : parser::ContextState {
    tree::RecordCursor nodes;  // element, text and other node records
    tree::RecordCursor attrs;  // attribute records, which are smaller
    NsAnswers answers;         // the parse's kept namespace answers

    static void destroy(parser::ContextState *state) noexcept {
        auto *self = static_cast<RecordState *>(state);
        tree::closeRecordCursor(&self->nodes);
        tree::closeRecordCursor(&self->attrs);
        self->~RecordState();
        xmlFree(self);
    }
};

// The record of the last context this thread built for, while the
// registry has not changed: every node of a parse asks for it. (Initial-exec
// keeps the look-up to one load of the thread pointer.)
struct LastState {
    const xmlParserCtxt *ctxt;
    RecordState *state;
    unsigned long generation;
};
thread_local LastState lastState __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr, 0};

RecordState *recordState(xmlParserCtxt *ctxt) noexcept {
    // A context reading an entity's content (depth above 0) builds a few
    // nodes and goes: a block of its own would stay as long as any of them,
    // mostly empty, once per use of an entity.
    if (ctxt == nullptr || ctxt->parseMode == XML_PARSE_READER || ctxt->depth > 0) return nullptr;
    const unsigned long gen = parser::contextStateGeneration();
    LastState &last = lastState;
    if (last.ctxt == ctxt && last.generation == gen && last.state != nullptr)
        return last.state;
    auto *state = static_cast<RecordState *>(parser::contextState(ctxt, &RecordState::destroy));
    if (state == nullptr) {
        void *mem = xmlMalloc(sizeof(RecordState));
        if (mem == nullptr) return nullptr;
        state = new (mem) RecordState();
        state->ctxt = ctxt;
        state->release = &RecordState::destroy;
        parser::attachContextState(state);
    }
    last = LastState{ctxt, state, parser::contextStateGeneration()};
    return state;
}

// Everything but the common case of newRecord: the first record of a
// parse, a full block, a record of its own.
__attribute__((noinline)) void *newRecordSlow(xmlParserCtxt *ctxt, std::size_t size) noexcept {
    RecordState *state = recordState(ctxt);
    tree::RecordCursor *cursor = nullptr;
    if (state != nullptr) {
        cursor = size == sizeof(xmlAttr) ? &state->attrs : &state->nodes;
        void *slot = size == sizeof(xmlAttr)   ? tree::takeOpenSlot<sizeof(xmlAttr)>(cursor)
                     : size == sizeof(xmlNode) ? tree::takeOpenSlot<sizeof(xmlNode)>(cursor)
                                               : nullptr;
        if (slot != nullptr) return slot;
    }
    void *record = tree::takeNodeRecord(cursor, size);
    // Without a new block, a record of its own may still be had.
    if (record == nullptr && cursor != nullptr) record = tree::takeNodeRecord(nullptr, size);
    return record;
}

}  // namespace

void *newRecord(xmlParserCtxt *ctxt, std::size_t size) noexcept {
    // Most records come from the open block of the context this thread
    // built for last, without a call and without saving registers.
    const LastState &last = lastState;
    if (ctxt != nullptr && last.ctxt == ctxt && last.state != nullptr &&
        ctxt->parseMode != XML_PARSE_READER && ctxt->depth <= 0 &&
        last.generation == parser::contextStateGeneration()) {
        void *slot = size == sizeof(xmlNode)
                         ? tree::takeOpenSlot<sizeof(xmlNode)>(&last.state->nodes)
                     : size == sizeof(xmlAttr) ? tree::takeOpenSlot<sizeof(xmlAttr)>(&last.state->attrs)
                                               : nullptr;
        if (slot != nullptr) return slot;
    }
    return newRecordSlow(ctxt, size);
}

namespace {

__attribute__((noinline)) NsAnswers *nsAnswersSlow(xmlParserCtxt *ctxt) noexcept {
    RecordState *state = recordState(ctxt);
    return state != nullptr ? &state->answers : nullptr;
}

}  // namespace

NsAnswers *nsAnswers(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || ctxt->sax == nullptr || ctxt->dict == nullptr ||
        ctxt->sax->startElementNs != &xmlSAX2StartElementNs ||
        ctxt->sax->endElementNs != &xmlSAX2EndElementNs)
        return nullptr;
    // As recordState, without a call for the context built for last.
    const LastState &last = lastState;
    if (last.ctxt == ctxt && last.state != nullptr && ctxt->parseMode != XML_PARSE_READER &&
        ctxt->depth <= 0 && last.generation == parser::contextStateGeneration())
        return &last.state->answers;
    return nsAnswersSlow(ctxt);
}

void bindingsChanged(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr) return;
    // Whatever the depth: a declaration made in an entity's content
    // changes what the document's own searches see until it ends.
    auto *state = static_cast<RecordState *>(parser::contextState(ctxt, &RecordState::destroy));
    if (state != nullptr) state->answers.clear();
}

void closeRecords(xmlParserCtxt *ctxt) noexcept {
    parser::releaseContextState(ctxt, &RecordState::destroy);
}

}  // namespace ostrel2::sax2
