/* Parser contexts, input streams, options, initialisation. */
#ifndef OSTREL2_PARSER_H
#define OSTREL2_PARSER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Once-only library initialisation; every entry point calls it. */
OSTREL2_API void xmlInitParser(void);
/* Undoes the initialisation; call once, when no other thread uses the library. */
OSTREL2_API void xmlCleanupParser(void);

OSTREL2_END_DECLS

#endif /* OSTREL2_PARSER_H */
