// The generic error bridge.
#include "python/errors_internal.h"

#include <cstdarg>

extern "C" void pythonGenericErrorFunc(void *, const char *msg, ...) {
    // Registering a Python handler for these reports joins with the
    // error-handler methods; until one is, the text goes to standard error.
    va_list args;
    va_start(args, msg);
    std::vfprintf(stderr, msg, args);
    va_end(args);
}
