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
    ParseRecords records;

    static void destroy(parser::ContextState *state) noexcept {
        auto *self = static_cast<RecordState *>(state);
        tree::closeRecordCursor(&self->records.nodes);
        tree::closeRecordCursor(&self->records.attrs);
        self->~RecordState();
        xmlFree(self);
    }
};

ParseRecords *parseRecords(xmlParserCtxt *ctxt) noexcept {
    // A context reading an entity's content (depth above 0) builds a few
    // nodes and goes: a block of its own would stay as long as any of them,
    // mostly empty, once per use of an entity.
    if (ctxt == nullptr || ctxt->parseMode == XML_PARSE_READER || ctxt->depth > 0) return nullptr;
    if (ParseRecords *records = lastParseRecords(ctxt)) return records;
    auto *state = static_cast<RecordState *>(parser::contextState(ctxt, &RecordState::destroy));
    if (state == nullptr) {
        void *mem = xmlMalloc(sizeof(RecordState));
        if (mem == nullptr) return nullptr;
        state = new (mem) RecordState();
        state->ctxt = ctxt;
        state->release = &RecordState::destroy;
        parser::attachContextState(state);
    }
    lastRecords = LastRecords{ctxt, &state->records, parser::contextStateGeneration()};
    return &state->records;
}

}  // namespace

thread_local LastRecords lastRecords __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr, 0};

// Everything but the common case of newRecord: the first record of a
// parse, a full block, a record of its own.
void *newRecordSlow(xmlParserCtxt *ctxt, std::size_t size) noexcept {
    ParseRecords *records = parseRecords(ctxt);
    tree::RecordCursor *cursor = nullptr;
    if (records != nullptr) {
        cursor = size == sizeof(xmlAttr) ? &records->attrs : &records->nodes;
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

NsAnswers *nsAnswersSlow(xmlParserCtxt *ctxt) noexcept {
    ParseRecords *records = parseRecords(ctxt);
    return records != nullptr ? &records->answers : nullptr;
}

void bindingsChanged(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr) return;
    // Whatever the depth: a declaration made in an entity's content
    // changes what the document's own searches see until it ends.
    auto *state = static_cast<RecordState *>(parser::contextState(ctxt, &RecordState::destroy));
    if (state != nullptr) state->records.answers.clear();
}

void closeRecords(xmlParserCtxt *ctxt) noexcept {
    parser::releaseContextState(ctxt, &RecordState::destroy);
}

}  // namespace ostrel2::sax2
