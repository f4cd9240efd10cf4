/* Library version and the check of a caller's version. */
#ifndef OSTREL2_VERSION_H
#define OSTREL2_VERSION_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* The version this header describes: major * 10000 + minor * 100 + micro. */
#define OSTREL2_VERSION 21105
#define OSTREL2_VERSION_STRING "21105"
#define OSTREL2_DOTTED_VERSION "2.11.5"

OSTREL2_BEGIN_DECLS

/* Initialises the library and reports, through the generic error handler, a
 * caller built for another major version (fatal) or a newer minor one. */
OSTREL2_API void xmlCheckVersion(int version);

/* Checks that the program was built against a compatible library. */
#define OSTREL2_TEST_VERSION xmlCheckVersion(OSTREL2_VERSION);

OSTREL2_END_DECLS

#endif /* OSTREL2_VERSION_H */
