// Once-only library initialisation, its clean-up (also run when the shared
// library is unloaded) and the version check for callers.
#include <atomic>
#include <cstdio>

#include <ostrel2/catalog.h>
#include <ostrel2/encoding.h>
#include <ostrel2/globals.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/version.h>
#include <ostrel2/xpath.h>

#include "core/dict_internal.h"
#include "core/encoding_internal.h"
#include "core/globals_internal.h"
#include "core/memory_internal.h"
#include "core/platform.h"
#include "core/threads_internal.h"


namespace {

// Derived from the library's own version number (major * 10000 + minor * 100
// + micro).
constexpr int kMajor = OSTREL2_VERSION / 10000;
constexpr int kMinorVersion = OSTREL2_VERSION / 100;          // major * 100 + minor
constexpr int kNewestCompatible = kMinorVersion * 100 + 99;  // last micro of this minor

// Set last, with release order, once every step has run; tested first
// without the lock, with acquire order, so that a thread that sees it set
// also sees everything the steps wrote.
std::atomic<bool> initialised{false};

// Marks the thread that is running the steps. The steps allocate, read
// settings and raise errors, and every one of those paths may call
// xmlInitParser again: on this thread it must return at once rather than
// wait for the lock it already holds.
thread_local bool initialising = false;

void runCleanup() {
    xmlCleanupCharEncodingHandlers();
    xmlCatalogCleanup();
    ostrel2::dict::cleanupInternal();
    xmlCleanupInputCallbacks();
    xmlCleanupOutputCallbacks();
    xmlSchemaCleanupTypes();
    xmlRelaxNGCleanupTypes();
    ostrel2::globals::cleanupInternal();
    ostrel2::threads::cleanupInternal();
    ostrel2::memory::cleanupInternal();
    initialised.store(false, std::memory_order_release);
}

// Runs at unload of the shared library (and at process exit). A program
// that installed its own allocator may already have torn it down, so the
// clean-up, which frees through the hooks, runs only while they still reach
// the runtime's own free.
__attribute__((destructor)) void xmlUnloadHook() {
    if (initialised.load(std::memory_order_acquire) &&
        ostrel2::platform::isRuntimeFree(xmlFree))
        runCleanup();
}

}  // namespace

extern "C" {

void xmlInitParser(void) {
    if (initialised.load(std::memory_order_acquire) || initialising)
        return;

    __xmlGlobalInitMutexLock();
    if (!initialised.load(std::memory_order_relaxed)) {
        initialising = true;
        ostrel2::threads::initInternal();
        ostrel2::globals::initInternal();
        ostrel2::memory::initInternal();
        ostrel2::dict::initialize();
        ostrel2::encoding::initInternal();
        xmlRegisterDefaultInputCallbacks();
        xmlRegisterDefaultOutputCallbacks();
        xmlInitXPathInternal();
        initialised.store(true, std::memory_order_release);
        initialising = false;
    }
    __xmlGlobalInitMutexUnlock();
}

void xmlCleanupParser(void) {
    if (!initialised.load(std::memory_order_acquire))
        return;
    runCleanup();
}

void xmlCheckVersion(int version) {
    int callerMajor = version / 10000;

    xmlInitParser();
    if (callerMajor != kMajor) {
        xmlGenericError(xmlGenericErrorContext,
                        "Fatal: program compiled against ostrel %d using ostrel %d\n",
                        callerMajor, kMajor);
        std::fprintf(stderr, "Fatal: program compiled against ostrel %d using ostrel %d\n",
                     callerMajor, kMajor);
    }
    if (version > kNewestCompatible) {
        xmlGenericError(xmlGenericErrorContext,
                        "Warning: program compiled against ostrel %d using older %d\n",
                        version / 100, kMinorVersion);
    }
}

}  // extern "C"

