/* Mutexes, recursive mutexes and per-thread state. */
#ifndef OSTREL2_THREADS_H
#define OSTREL2_THREADS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Plain mutex; NULL when it cannot be allocated. Locking or unlocking NULL
 * does nothing, so code whose mutex could not be made runs unlocked. */
OSTREL2_API xmlMutexPtr xmlNewMutex(void);
OSTREL2_API void xmlFreeMutex(xmlMutexPtr tok);
OSTREL2_API void xmlMutexLock(xmlMutexPtr tok);
OSTREL2_API void xmlMutexUnlock(xmlMutexPtr tok);

/* Recursive mutex: its owner may take it again, and releases it as often. */
OSTREL2_API xmlRMutexPtr xmlNewRMutex(void);
OSTREL2_API void xmlFreeRMutex(xmlRMutexPtr tok);
OSTREL2_API void xmlRMutexLock(xmlRMutexPtr tok);
OSTREL2_API void xmlRMutexUnlock(xmlRMutexPtr tok);

/* The lock held while the library initialises. */
OSTREL2_API void __xmlGlobalInitMutexLock(void);
OSTREL2_API void __xmlGlobalInitMutexUnlock(void);
OSTREL2_API void __xmlGlobalInitMutexDestroy(void);

/* Thread identity, and whether the caller is the thread that initialised the
 * library (xmlIsMainThread initialises it first). */
OSTREL2_API int xmlGetThreadId(void);
OSTREL2_API int xmlIsMainThread(void);

/* The calling thread's settings record, made on first use; NULL when it
 * cannot be allocated. */
OSTREL2_API xmlGlobalStatePtr xmlGetGlobalState(void);

/* Kept for older programs: xmlInitThreads runs xmlInitParser, the others do
 * nothing. */
OSTREL2_API void xmlInitThreads(void);
OSTREL2_API void xmlCleanupThreads(void);
OSTREL2_API void xmlLockLibrary(void);
OSTREL2_API void xmlUnlockLibrary(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_THREADS_H */
