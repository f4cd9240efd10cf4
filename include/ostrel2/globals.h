/* Per-thread global state and defaults. */
#ifndef OSTREL2_GLOBALS_H
#define OSTREL2_GLOBALS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_GLOBALS_H */
