// The exported settings of the main thread, the defaults that records of new
// threads copy, and the accessors that pick the calling thread's copy.
//
// This file names the exported variables themselves, so it opts out of the
// header's mapping of those names to the accessors.
#define OSTREL2_NO_GLOBAL_MACROS 1

#include "core/globals_internal.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/sax2.h>
#include <ostrel2/threads.h>
#include <ostrel2/version.h>

#include "core/hooks_internal.h"
#include "core/init_internal.h"
#include "core/threads_internal.h"

namespace {

constexpr const char kThreadParserVersion[] = OSTREL2_VERSION_STRING;
constexpr int kBaseBufferSize = 4096;

// The defaults for new threads; read and written only under globalsMutex.
// They keep their values across xmlCleanupParser and a later xmlInitParser.
struct ThreadDefaults {
    xmlGenericErrorFunc genericError = xmlGenericErrorDefaultFunc;
    void *genericErrorContext = nullptr;
    xmlStructuredErrorFunc structuredError = nullptr;
    void *structuredErrorContext = nullptr;
    xmlBufferAllocationScheme bufferAllocScheme = XML_BUFFER_ALLOC_EXACT;
    int defaultBufferSize = kBaseBufferSize;
    int substituteEntities = 0;
    int doValidityChecking = 0;
    int getWarnings = 1;
    int keepBlanks = 1;
    int lineNumbers = 0;
    int loadExtDtd = 0;
    int parserDebugEntities = 0;
    int pedanticParser = 0;
    int saveNoEmptyTags = 0;
    int indentTreeOutput = 1;
    const char *treeIndentString = "  ";
    xmlRegisterNodeFunc registerNode = nullptr;
    xmlDeregisterNodeFunc deregisterNode = nullptr;
    xmlParserInputBufferCreateFilenameFunc inputOpener = nullptr;
    xmlOutputBufferCreateFilenameFunc outputOpener = nullptr;
};

ThreadDefaults defaults;

// Statically initialised and never destroyed: the defaults may be changed
// before the library is initialised and after xmlCleanupParser (they
// survive it), and a destroyed mutex would no longer exclude anything.
xmlMutex globalsMutex = {PTHREAD_MUTEX_INITIALIZER};

// Stored under globalsMutex, returns the previous value.
template <typename T>
T swapDefault(T ThreadDefaults::*field, T value) noexcept {
    ostrel2::threads::MutexGuard guard(&globalsMutex);
    T old = defaults.*field;
    defaults.*field = value;
    return old;
}

// Records for threads whose own record could not be allocated, so that no
// accessor hands back an address inside a missing record. They stay out of
// thread-local storage, which the library keeps small: a library loaded
// with dlopen takes it from a static block that every such library shares,
// and a large one makes loading fail. Each of the first threads to need
// one gets a record of its own; any later one shares a last record.
constexpr int kFallbackRecords = 8;
xmlGlobalState fallbackRecords[kFallbackRecords];
std::atomic<int> fallbacksTaken{0};
thread_local xmlGlobalState *fallbackState = nullptr;
thread_local bool reportingNoState = false;

xmlGlobalState *sharedFallback() noexcept {
    static xmlGlobalState *const shared = [] {
        static xmlGlobalState record;
        std::memset(&record, 0, sizeof(record));
        xmlInitializeGlobalState(&record);
        return &record;
    }();
    return shared;
}

xmlGlobalState *threadState() noexcept {
    if (xmlGlobalState *gs = xmlGetGlobalState())
        return gs;
    if (fallbackState == nullptr) {
        const int i = fallbacksTaken.fetch_add(1, std::memory_order_relaxed);
        if (i < kFallbackRecords) {
            xmlGlobalState *own = &fallbackRecords[i];
            std::memset(own, 0, sizeof(*own));
            xmlInitializeGlobalState(own);
            fallbackState = own;
        } else {
            fallbackState = sharedFallback();
        }
    }
    return fallbackState;
}

// The accessor shape shared by every setting: the exported variable on the
// main thread, the record's field elsewhere.
template <typename T, T *Main, T xmlGlobalState::*Field>
T *pick() noexcept {
    if (xmlIsMainThread())
        return Main;
    return &(threadState()->*Field);
}

}  // namespace

namespace ostrel2::globals {

xmlGlobalState *callingThreadState() noexcept {
    return xmlIsMainThread() ? nullptr : threadState();
}

xmlParserInputBufferCreateFilenameFunc swapInputOpener(
    xmlParserInputBufferCreateFilenameFunc func) noexcept {
    return swapDefault(&ThreadDefaults::inputOpener, func);
}

xmlOutputBufferCreateFilenameFunc swapOutputOpener(xmlOutputBufferCreateFilenameFunc func) noexcept {
    return swapDefault(&ThreadDefaults::outputOpener, func);
}

void reportNoState(const char *msg) noexcept {
    xmlGenericErrorFunc handler;
    void *ctx;
    {
        threads::MutexGuard guard(&globalsMutex);
        handler = defaults.genericError;
        ctx = defaults.genericErrorContext;
    }
    // The default handler would look up this very thread's settings; a
    // nested failure (a caller's handler reading a setting) must not loop.
    if (handler == nullptr || handler == xmlGenericErrorDefaultFunc || reportingNoState) {
        std::fputs(msg, ctx != nullptr && handler == xmlGenericErrorDefaultFunc
                            ? static_cast<FILE *>(ctx)
                            : stderr);
        return;
    }
    reportingNoState = true;
    handler(ctx, "%s", msg);
    reportingNoState = false;
}

}  // namespace ostrel2::globals

extern "C" {

// ---- exported variables of the main thread --------------------------------

OSTREL2_API const char *xmlParserVersion = OSTREL2_VERSION_STRING "-ostrel2";
// xmlDefaultSAXLocator, xmlDefaultSAXHandler and htmlDefaultSAXHandler, with
// their accessors, are defined with the SAX2 handlers (sax2/).
OSTREL2_API xmlGenericErrorFunc xmlGenericError = xmlGenericErrorDefaultFunc;
OSTREL2_API void *xmlGenericErrorContext = nullptr;
OSTREL2_API xmlStructuredErrorFunc xmlStructuredError = nullptr;
OSTREL2_API void *xmlStructuredErrorContext = nullptr;
OSTREL2_API int oldXMLWDcompatibility = 0;
OSTREL2_API xmlBufferAllocationScheme xmlBufferAllocScheme = XML_BUFFER_ALLOC_EXACT;
OSTREL2_API int xmlDefaultBufferSize = kBaseBufferSize;
OSTREL2_API int xmlSubstituteEntitiesDefaultValue = 0;
OSTREL2_API int xmlDoValidityCheckingDefaultValue = 0;
OSTREL2_API int xmlGetWarningsDefaultValue = 1;
OSTREL2_API int xmlKeepBlanksDefaultValue = 1;
OSTREL2_API int xmlLineNumbersDefaultValue = 0;
OSTREL2_API int xmlLoadExtDtdDefaultValue = 0;
OSTREL2_API int xmlParserDebugEntities = 0;
OSTREL2_API int xmlPedanticParserDefaultValue = 0;
OSTREL2_API int xmlSaveNoEmptyTags = 0;
OSTREL2_API int xmlIndentTreeOutput = 1;
OSTREL2_API const char *xmlTreeIndentString = "  ";
OSTREL2_API xmlRegisterNodeFunc xmlRegisterNodeDefaultValue = nullptr;
OSTREL2_API xmlDeregisterNodeFunc xmlDeregisterNodeDefaultValue = nullptr;
OSTREL2_API xmlParserInputBufferCreateFilenameFunc xmlParserInputBufferCreateFilenameValue =
    nullptr;
OSTREL2_API xmlOutputBufferCreateFilenameFunc xmlOutputBufferCreateFilenameValue = nullptr;
OSTREL2_API xmlError xmlLastError = {};

OSTREL2_API unsigned int xmlParserMaxDepth = 256;
OSTREL2_API int __xmlRegisterCallbacks = 0;

// ---- accessors ------------------------------------------------------------

const char *const *__xmlParserVersion(void) {
    return pick<const char *, &xmlParserVersion, &xmlGlobalState::xmlParserVersion>();
}
xmlGenericErrorFunc *__xmlGenericError(void) {
    return pick<xmlGenericErrorFunc, &xmlGenericError, &xmlGlobalState::xmlGenericError>();
}
void **__xmlGenericErrorContext(void) {
    return pick<void *, &xmlGenericErrorContext, &xmlGlobalState::xmlGenericErrorContext>();
}
xmlStructuredErrorFunc *__xmlStructuredError(void) {
    return pick<xmlStructuredErrorFunc, &xmlStructuredError,
                &xmlGlobalState::xmlStructuredError>();
}
void **__xmlStructuredErrorContext(void) {
    return pick<void *, &xmlStructuredErrorContext,
                &xmlGlobalState::xmlStructuredErrorContext>();
}
int *__oldXMLWDcompatibility(void) {
    return pick<int, &oldXMLWDcompatibility, &xmlGlobalState::oldXMLWDcompatibility>();
}
xmlBufferAllocationScheme *__xmlBufferAllocScheme(void) {
    return pick<xmlBufferAllocationScheme, &xmlBufferAllocScheme,
                &xmlGlobalState::xmlBufferAllocScheme>();
}
int *__xmlDefaultBufferSize(void) {
    return pick<int, &xmlDefaultBufferSize, &xmlGlobalState::xmlDefaultBufferSize>();
}
int *__xmlSubstituteEntitiesDefaultValue(void) {
    return pick<int, &xmlSubstituteEntitiesDefaultValue,
                &xmlGlobalState::xmlSubstituteEntitiesDefaultValue>();
}
int *__xmlDoValidityCheckingDefaultValue(void) {
    return pick<int, &xmlDoValidityCheckingDefaultValue,
                &xmlGlobalState::xmlDoValidityCheckingDefaultValue>();
}
int *__xmlGetWarningsDefaultValue(void) {
    return pick<int, &xmlGetWarningsDefaultValue, &xmlGlobalState::xmlGetWarningsDefaultValue>();
}
int *__xmlKeepBlanksDefaultValue(void) {
    return pick<int, &xmlKeepBlanksDefaultValue, &xmlGlobalState::xmlKeepBlanksDefaultValue>();
}
int *__xmlLineNumbersDefaultValue(void) {
    return pick<int, &xmlLineNumbersDefaultValue, &xmlGlobalState::xmlLineNumbersDefaultValue>();
}
int *__xmlLoadExtDtdDefaultValue(void) {
    return pick<int, &xmlLoadExtDtdDefaultValue, &xmlGlobalState::xmlLoadExtDtdDefaultValue>();
}
int *__xmlParserDebugEntities(void) {
    return pick<int, &xmlParserDebugEntities, &xmlGlobalState::xmlParserDebugEntities>();
}
int *__xmlPedanticParserDefaultValue(void) {
    return pick<int, &xmlPedanticParserDefaultValue,
                &xmlGlobalState::xmlPedanticParserDefaultValue>();
}
int *__xmlSaveNoEmptyTags(void) {
    return pick<int, &xmlSaveNoEmptyTags, &xmlGlobalState::xmlSaveNoEmptyTags>();
}
int *__xmlIndentTreeOutput(void) {
    return pick<int, &xmlIndentTreeOutput, &xmlGlobalState::xmlIndentTreeOutput>();
}
const char **__xmlTreeIndentString(void) {
    return pick<const char *, &xmlTreeIndentString, &xmlGlobalState::xmlTreeIndentString>();
}
xmlRegisterNodeFunc *__xmlRegisterNodeDefaultValue(void) {
    return pick<xmlRegisterNodeFunc, &xmlRegisterNodeDefaultValue,
                &xmlGlobalState::xmlRegisterNodeDefaultValue>();
}
xmlDeregisterNodeFunc *__xmlDeregisterNodeDefaultValue(void) {
    return pick<xmlDeregisterNodeFunc, &xmlDeregisterNodeDefaultValue,
                &xmlGlobalState::xmlDeregisterNodeDefaultValue>();
}
xmlParserInputBufferCreateFilenameFunc *__xmlParserInputBufferCreateFilenameValue(void) {
    return pick<xmlParserInputBufferCreateFilenameFunc, &xmlParserInputBufferCreateFilenameValue,
                &xmlGlobalState::xmlParserInputBufferCreateFilenameValue>();
}
xmlOutputBufferCreateFilenameFunc *__xmlOutputBufferCreateFilenameValue(void) {
    return pick<xmlOutputBufferCreateFilenameFunc, &xmlOutputBufferCreateFilenameValue,
                &xmlGlobalState::xmlOutputBufferCreateFilenameValue>();
}
xmlError *__xmlLastError(void) {
    return pick<xmlError, &xmlLastError, &xmlGlobalState::xmlLastError>();
}

// ---- process-wide node callbacks ------------------------------------------

xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func) {
    xmlRegisterNodeFunc old = xmlRegisterNodeDefaultValue;
    __xmlRegisterCallbacks = 1;
    xmlRegisterNodeDefaultValue = func;
    return old;
}

xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func) {
    xmlDeregisterNodeFunc old = xmlDeregisterNodeDefaultValue;
    __xmlRegisterCallbacks = 1;
    xmlDeregisterNodeDefaultValue = func;
    return old;
}

// ---- defaults for new threads ---------------------------------------------

void xmlThrDefSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler) {
    ostrel2::threads::MutexGuard guard(&globalsMutex);
    defaults.genericErrorContext = ctx;
    defaults.genericError = handler != nullptr ? handler : xmlGenericErrorDefaultFunc;
}

void xmlThrDefSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler) {
    ostrel2::threads::MutexGuard guard(&globalsMutex);
    defaults.structuredErrorContext = ctx;
    defaults.structuredError = handler;
}

xmlBufferAllocationScheme xmlThrDefBufferAllocScheme(xmlBufferAllocationScheme v) {
    return swapDefault(&ThreadDefaults::bufferAllocScheme, v);
}
int xmlThrDefDefaultBufferSize(int v) {
    return swapDefault(&ThreadDefaults::defaultBufferSize, v);
}
int xmlThrDefSubstituteEntitiesDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::substituteEntities, v);
}
int xmlThrDefDoValidityCheckingDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::doValidityChecking, v);
}
int xmlThrDefGetWarningsDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::getWarnings, v);
}
int xmlThrDefKeepBlanksDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::keepBlanks, v);
}
int xmlThrDefLineNumbersDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::lineNumbers, v);
}
int xmlThrDefLoadExtDtdDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::loadExtDtd, v);
}
int xmlThrDefParserDebugEntities(int v) {
    return swapDefault(&ThreadDefaults::parserDebugEntities, v);
}
int xmlThrDefPedanticParserDefaultValue(int v) {
    return swapDefault(&ThreadDefaults::pedanticParser, v);
}
int xmlThrDefSaveNoEmptyTags(int v) {
    return swapDefault(&ThreadDefaults::saveNoEmptyTags, v);
}
int xmlThrDefIndentTreeOutput(int v) {
    return swapDefault(&ThreadDefaults::indentTreeOutput, v);
}
const char *xmlThrDefTreeIndentString(const char *v) {
    return swapDefault(&ThreadDefaults::treeIndentString, v);
}

xmlRegisterNodeFunc xmlThrDefRegisterNodeDefault(xmlRegisterNodeFunc func) {
    ostrel2::threads::MutexGuard guard(&globalsMutex);
    xmlRegisterNodeFunc old = defaults.registerNode;
    __xmlRegisterCallbacks = 1;
    defaults.registerNode = func;
    return old;
}

xmlDeregisterNodeFunc xmlThrDefDeregisterNodeDefault(xmlDeregisterNodeFunc func) {
    ostrel2::threads::MutexGuard guard(&globalsMutex);
    xmlDeregisterNodeFunc old = defaults.deregisterNode;
    __xmlRegisterCallbacks = 1;
    defaults.deregisterNode = func;
    return old;
}


// ---- life cycle -----------------------------------------------------------

void xmlInitGlobals(void) {
    ostrel2::ensureInitialised();
}

void xmlCleanupGlobals(void) {}

}  // extern "C"

// The globals mutex needs no set-up and outlives the clean-up (see
// globalsMutex); re-initialising it here could even reset it under a
// thread that holds it.
void ostrel2::globals::initInternal(void) {}

void ostrel2::globals::cleanupInternal(void) {
    xmlResetError(&xmlLastError);
}

extern "C" {

void xmlInitializeGlobalState(xmlGlobalStatePtr gs) {
    if (gs == nullptr)
        return;
    ostrel2::threads::MutexGuard guard(&globalsMutex);
    gs->xmlParserVersion = kThreadParserVersion;
    // The locator's functions belong to the SAX2 handlers, above core.
    if (const xmlSAXLocator *locator = ostrel2::core::hooks().saxLocator)
        gs->xmlDefaultSAXLocator = *locator;
    else
        std::memset(&gs->xmlDefaultSAXLocator, 0, sizeof(gs->xmlDefaultSAXLocator));
    // Left zero: the library only compares a context's handler with their
    // addresses.
    std::memset(&gs->xmlDefaultSAXHandler, 0, sizeof(gs->xmlDefaultSAXHandler));
    std::memset(&gs->htmlDefaultSAXHandler, 0, sizeof(gs->htmlDefaultSAXHandler));
    gs->oldXMLWDcompatibility = 0;
    gs->xmlBufferAllocScheme = defaults.bufferAllocScheme;
    gs->xmlDefaultBufferSize = defaults.defaultBufferSize;
    gs->xmlSubstituteEntitiesDefaultValue = defaults.substituteEntities;
    gs->xmlDoValidityCheckingDefaultValue = defaults.doValidityChecking;
    gs->xmlGetWarningsDefaultValue = defaults.getWarnings;
    gs->xmlKeepBlanksDefaultValue = defaults.keepBlanks;
    gs->xmlLineNumbersDefaultValue = defaults.lineNumbers;
    gs->xmlLoadExtDtdDefaultValue = defaults.loadExtDtd;
    gs->xmlParserDebugEntities = defaults.parserDebugEntities;
    gs->xmlPedanticParserDefaultValue = defaults.pedanticParser;
    gs->xmlSaveNoEmptyTags = defaults.saveNoEmptyTags;
    gs->xmlIndentTreeOutput = defaults.indentTreeOutput;
    gs->xmlTreeIndentString = defaults.treeIndentString;
    gs->xmlRegisterNodeDefaultValue = defaults.registerNode;
    gs->xmlDeregisterNodeDefaultValue = defaults.deregisterNode;
    gs->xmlParserInputBufferCreateFilenameValue = defaults.inputOpener;
    gs->xmlOutputBufferCreateFilenameValue = defaults.outputOpener;
    gs->xmlGenericError = defaults.genericError;
    gs->xmlGenericErrorContext = defaults.genericErrorContext;
    gs->xmlStructuredError = defaults.structuredError;
    gs->xmlStructuredErrorContext = defaults.structuredErrorContext;
    std::memset(&gs->xmlLastError, 0, sizeof(gs->xmlLastError));
}

}  // extern "C"
