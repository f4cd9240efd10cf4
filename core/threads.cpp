// Mutexes, the recursive mutex, the initialisation lock, main-thread identity
// and the per-thread settings records. This layer allocates from the C
// runtime, never through the allocator hooks, so that it keeps working while
// the hooks are being replaced or the debugging allocator is being set up.
//
// The record's fields share their names with the settings, which the public
// header maps to the accessors; this file reads the fields.
#define OSTREL2_NO_GLOBAL_MACROS 1

#include "core/threads_internal.h"

#include <cstdio>
#include <cstdlib>

#include <ostrel2/error.h>

#include "core/globals_internal.h"
#include "core/init_internal.h"
#include "core/platform.h"

namespace {

// Statically initialised: it is taken before anything else exists.
pthread_mutex_t globalInitLock = PTHREAD_MUTEX_INITIALIZER;

pthread_key_t globalKey;
bool globalKeyMade = false;

pthread_t mainThread;
bool mainThreadKnown = false;

// The key destructor, run by the C runtime when a thread with a record ends.
void freeGlobalState(void *data) {
    auto *gs = static_cast<xmlGlobalState *>(data);
    if (gs == nullptr)
        return;
    xmlResetError(&gs->xmlLastError);
    std::free(gs);
}

}  // namespace

// ---- plain mutex ----------------------------------------------------------

void ostrel2::threads::initMutex(xmlMutexPtr mutex) {
    if (mutex != nullptr)
        pthread_mutex_init(&mutex->lock, nullptr);
}

void ostrel2::threads::cleanupMutex(xmlMutexPtr mutex) {
    if (mutex != nullptr)
        pthread_mutex_destroy(&mutex->lock);
}

extern "C" {

xmlMutexPtr xmlNewMutex(void) {
    auto *m = static_cast<xmlMutex *>(std::malloc(sizeof(xmlMutex)));
    if (m == nullptr)
        return nullptr;
    ostrel2::threads::initMutex(m);
    return m;
}

void xmlFreeMutex(xmlMutexPtr tok) {
    if (tok == nullptr)
        return;
    ostrel2::threads::cleanupMutex(tok);
    std::free(tok);
}

void xmlMutexLock(xmlMutexPtr tok) {
    if (tok != nullptr)
        pthread_mutex_lock(&tok->lock);
}

void xmlMutexUnlock(xmlMutexPtr tok) {
    if (tok != nullptr)
        pthread_mutex_unlock(&tok->lock);
}

// ---- recursive mutex ------------------------------------------------------

xmlRMutexPtr xmlNewRMutex(void) {
    auto *r = static_cast<xmlRMutex *>(std::calloc(1, sizeof(xmlRMutex)));
    if (r == nullptr)
        return nullptr;
    pthread_mutex_init(&r->lock, nullptr);
    pthread_cond_init(&r->cv, nullptr);
    r->held = 0;
    r->waiters = 0;
    return r;
}

void xmlFreeRMutex(xmlRMutexPtr tok) {
    if (tok == nullptr)
        return;
    pthread_mutex_destroy(&tok->lock);
    pthread_cond_destroy(&tok->cv);
    std::free(tok);
}

void xmlRMutexLock(xmlRMutexPtr tok) {
    if (tok == nullptr)
        return;
    pthread_mutex_lock(&tok->lock);
    if (tok->held != 0) {
        if (pthread_equal(tok->tid, pthread_self())) {
            tok->held++;
            pthread_mutex_unlock(&tok->lock);
            return;
        }
        tok->waiters++;
        while (tok->held != 0)
            pthread_cond_wait(&tok->cv, &tok->lock);
        tok->waiters--;
    }
    tok->tid = pthread_self();
    tok->held = 1;
    pthread_mutex_unlock(&tok->lock);
}

void xmlRMutexUnlock(xmlRMutexPtr tok) {
    if (tok == nullptr)
        return;
    pthread_mutex_lock(&tok->lock);
    tok->held--;
    if (tok->held == 0) {
        if (tok->waiters != 0)
            pthread_cond_signal(&tok->cv);
        tok->tid = pthread_t{};
    }
    pthread_mutex_unlock(&tok->lock);
}

// ---- initialisation lock --------------------------------------------------

void __xmlGlobalInitMutexLock(void) {
    pthread_mutex_lock(&globalInitLock);
}

void __xmlGlobalInitMutexUnlock(void) {
    pthread_mutex_unlock(&globalInitLock);
}

void __xmlGlobalInitMutexDestroy(void) {}

// ---- threads --------------------------------------------------------------

int xmlGetThreadId(void) {
    return ostrel2::platform::threadId();
}

int xmlIsMainThread(void) {
    ostrel2::ensureInitialised();
    return ostrel2::threads::isMainThreadNoInit() ? 1 : 0;
}

xmlGlobalStatePtr xmlGetGlobalState(void) {
    if (!globalKeyMade)
        return nullptr;
    if (void *p = pthread_getspecific(globalKey))
        return static_cast<xmlGlobalState *>(p);

    auto *gs = static_cast<xmlGlobalState *>(std::calloc(1, sizeof(xmlGlobalState)));
    if (gs == nullptr) {
        ostrel2::globals::reportNoState("xmlGetGlobalState: out of memory\n");
        return nullptr;
    }
    xmlInitializeGlobalState(gs);
    if (pthread_setspecific(globalKey, gs) != 0) {
        // Without the key the record would never be freed at thread exit.
        freeGlobalState(gs);
        ostrel2::globals::reportNoState("xmlGetGlobalState: out of memory\n");
        return nullptr;
    }
    return gs;
}

}  // extern "C"

void ostrel2::threads::initInternal(void) {
    if (!globalKeyMade && pthread_key_create(&globalKey, freeGlobalState) == 0)
        globalKeyMade = true;
    mainThread = pthread_self();
    mainThreadKnown = true;
}

void ostrel2::threads::cleanupInternal(void) {
    // Records of threads still running are left to them: with the key gone
    // no destructor runs at their exit, so each such record (taken from the
    // C runtime, not the hooks) stays allocated until the process ends.
    if (globalKeyMade) {
        pthread_key_delete(globalKey);
        globalKeyMade = false;
    }
}

extern "C" {

void xmlInitThreads(void) {
    ostrel2::ensureInitialised();
}

void xmlCleanupThreads(void) {}

void xmlLockLibrary(void) {}

void xmlUnlockLibrary(void) {}

}  // extern "C"

namespace ostrel2::threads {

bool isMainThreadNoInit() noexcept {
    return mainThreadKnown && pthread_equal(mainThread, pthread_self());
}

}  // namespace ostrel2::threads
