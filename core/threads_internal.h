// Mutex records and the set-up of the threads layer, for the library's own
// static mutexes (globals, memory, dictionaries) and for initialisation.
#ifndef OSTREL2_CORE_THREADS_INTERNAL_H
#define OSTREL2_CORE_THREADS_INTERNAL_H

#include <pthread.h>

#include <ostrel2/threads.h>

// Opaque outside the library; defined here so that static mutexes can live
// in static storage.
struct xmlMutex {
    pthread_mutex_t lock;
};

struct xmlRMutex {
    pthread_mutex_t lock;
    int held;       // 0: free
    int waiters;
    pthread_t tid;  // owner, meaningful only while held != 0
    pthread_cond_t cv;
};

namespace ostrel2::threads {
// Initialise and destroy a mutex held in static storage.
void initMutex(xmlMutexPtr mutex);
void cleanupMutex(xmlMutexPtr mutex);

// First step of xmlInitParser: creates the per-thread key and records the
// calling thread as the main thread.
void initInternal(void);
// Called by xmlCleanupParser just before the memory clean-up: deletes the key.
void cleanupInternal(void);
}  // namespace ostrel2::threads

namespace ostrel2::threads {

// RAII holder of a plain mutex (NULL allowed, as for xmlMutexLock).
class MutexGuard {
public:
    explicit MutexGuard(xmlMutexPtr m) noexcept : m_(m) { xmlMutexLock(m_); }
    ~MutexGuard() { xmlMutexUnlock(m_); }
    MutexGuard(const MutexGuard &) = delete;
    MutexGuard &operator=(const MutexGuard &) = delete;

private:
    xmlMutexPtr m_;
};

// True on the main thread, without initialising the library: for code that
// initialisation itself runs. Only meaningful once the threads step ran.
bool isMainThreadNoInit() noexcept;

}  // namespace ostrel2::threads

#endif  // OSTREL2_CORE_THREADS_INTERNAL_H
