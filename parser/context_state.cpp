// The registry of the private records that higher families hang off parser
// contexts (see ContextState), one of each kind per context. Few contexts
// ever have one, so the registry is a chain under one mutex, skipped
// altogether while it is empty; the last few records looked up are
// remembered per thread, checked against a counter that every change of the
// registry bumps, so a record is never taken for a context that was freed
// and whose address came back.
#include <atomic>

#include <ostrel2/parser.h>

#include "core/threads_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::parser {

namespace {

using Kind = void (*)(ContextState *) noexcept;

xmlMutex registryLock = {PTHREAD_MUTEX_INITIALIZER};
ContextState *chain = nullptr;
std::atomic<int> liveCount{0};

struct LastFound {
    const xmlParserCtxt *ctxt = nullptr;
    Kind kind = nullptr;
    ContextState *state = nullptr;
    unsigned long generation = 0;
};
constexpr int kRemembered = 4;
// Looked up for every element a tree builder makes: initial-exec keeps each
// access to the thread pointer and an offset, without a call.
thread_local LastFound lastFound[kRemembered] __attribute__((tls_model("initial-exec")));
thread_local int lastSlot __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace

ContextState *contextState(const xmlParserCtxt *ctxt, Kind kind) noexcept {
    if (ctxt == nullptr || liveCount.load(std::memory_order_acquire) == 0) return nullptr;
    const unsigned long gen = contextStateChanges.load(std::memory_order_acquire);
    for (const LastFound &f : lastFound)
        if (f.ctxt == ctxt && f.kind == kind && f.generation == gen) return f.state;
    threads::MutexGuard guard(&registryLock);
    ContextState *s = chain;
    while (s != nullptr && (s->ctxt != ctxt || s->release != kind)) s = s->next;
    lastSlot = (lastSlot + 1) % kRemembered;
    lastFound[lastSlot] = LastFound{ctxt, kind, s, contextStateChanges.load(std::memory_order_relaxed)};
    return s;
}

// Every change of the registry bumps it.
std::atomic<unsigned long> contextStateChanges{0};

void attachContextState(ContextState *state) noexcept {
    threads::MutexGuard guard(&registryLock);
    state->next = chain;
    chain = state;
    contextStateChanges.fetch_add(1, std::memory_order_acq_rel);
    liveCount.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// Detaches the first record of ctxt (of kind, or of any kind when kind is
// NULL); the record or NULL.
ContextState *detach(const xmlParserCtxt *ctxt, Kind kind) noexcept {
    threads::MutexGuard guard(&registryLock);
    for (ContextState **at = &chain; *at != nullptr; at = &(*at)->next) {
        if ((*at)->ctxt != ctxt || (kind != nullptr && (*at)->release != kind)) continue;
        ContextState *found = *at;
        *at = found->next;
        contextStateChanges.fetch_add(1, std::memory_order_acq_rel);
        liveCount.fetch_sub(1, std::memory_order_acq_rel);
        return found;
    }
    return nullptr;
}

}  // namespace

void releaseContextState(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr) return;
    while (liveCount.load(std::memory_order_acquire) != 0) {
        ContextState *found = detach(ctxt, nullptr);
        if (found == nullptr) break;
        if (found->release != nullptr) found->release(found);
    }
}

void releaseContextState(xmlParserCtxt *ctxt, Kind kind) noexcept {
    if (ctxt == nullptr || kind == nullptr || liveCount.load(std::memory_order_acquire) == 0)
        return;
    ContextState *found = detach(ctxt, kind);
    if (found != nullptr) found->release(found);
}

}  // namespace ostrel2::parser
