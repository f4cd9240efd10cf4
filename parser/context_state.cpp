// The registry of the private records that higher families hang off parser
// contexts (see ContextState). Few contexts ever have one, so the registry
// is a chain under one mutex, skipped altogether while it is empty; the
// last record found is remembered per thread, checked against a counter
// that every change of the registry bumps, so a record is never taken for
// a context that was freed and whose address came back.
#include <atomic>

#include <ostrel2/parser.h>

#include "core/threads_internal.h"
#include "parser/parser_internal.h"

namespace ostrel2::parser {

namespace {

xmlMutex registryLock = {PTHREAD_MUTEX_INITIALIZER};
ContextState *chain = nullptr;
std::atomic<int> liveCount{0};
std::atomic<unsigned long> generation{0};

struct LastFound {
    const xmlParserCtxt *ctxt = nullptr;
    ContextState *state = nullptr;
    unsigned long generation = 0;
};
thread_local LastFound lastFound;

}  // namespace

ContextState *contextState(const xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || liveCount.load(std::memory_order_acquire) == 0) return nullptr;
    const unsigned long gen = generation.load(std::memory_order_acquire);
    if (lastFound.ctxt == ctxt && lastFound.generation == gen) return lastFound.state;
    threads::MutexGuard guard(&registryLock);
    ContextState *s = chain;
    while (s != nullptr && s->ctxt != ctxt) s = s->next;
    lastFound = LastFound{ctxt, s, generation.load(std::memory_order_relaxed)};
    return s;
}

void attachContextState(ContextState *state) noexcept {
    threads::MutexGuard guard(&registryLock);
    state->next = chain;
    chain = state;
    generation.fetch_add(1, std::memory_order_acq_rel);
    liveCount.fetch_add(1, std::memory_order_acq_rel);
}

void releaseContextState(xmlParserCtxt *ctxt) noexcept {
    if (ctxt == nullptr || liveCount.load(std::memory_order_acquire) == 0) return;
    ContextState *found = nullptr;
    {
        threads::MutexGuard guard(&registryLock);
        for (ContextState **at = &chain; *at != nullptr; at = &(*at)->next) {
            if ((*at)->ctxt != ctxt) continue;
            found = *at;
            *at = found->next;
            generation.fetch_add(1, std::memory_order_acq_rel);
            liveCount.fetch_sub(1, std::memory_order_acq_rel);
            break;
        }
    }
    if (found != nullptr && found->release != nullptr) found->release(found);
}

}  // namespace ostrel2::parser
