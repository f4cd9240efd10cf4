// Set-up of the global settings and the defaults for new threads.
#ifndef OSTREL2_CORE_GLOBALS_INTERNAL_H
#define OSTREL2_CORE_GLOBALS_INTERNAL_H

#include <ostrel2/globals.h>

namespace ostrel2::globals {
// Second step of xmlInitParser. The globals mutex is static and always
// usable, so there is nothing to set up.
void initInternal(void);
// Run by xmlCleanupParser before the threads layer: resets the main thread's
// last error. The globals mutex stays usable.
void cleanupInternal(void);
}  // namespace ostrel2::globals

namespace ostrel2::globals {

// The calling thread's record, or NULL on the main thread, which uses the
// exported variables themselves.
xmlGlobalState *callingThreadState() noexcept;

// Set the file openers that records of new threads copy; return the
// previous ones (NULL for the built-in opener).
xmlParserInputBufferCreateFilenameFunc swapInputOpener(
    xmlParserInputBufferCreateFilenameFunc func) noexcept;
xmlOutputBufferCreateFilenameFunc swapOutputOpener(xmlOutputBufferCreateFilenameFunc func) noexcept;

// Reports a failure to make the calling thread's record. It must not need
// that record: it reaches the handler that new threads get, and plain
// standard error when that handler is the default one or the report nests.
void reportNoState(const char *msg) noexcept;

}  // namespace ostrel2::globals

#endif  // OSTREL2_CORE_GLOBALS_INTERNAL_H
