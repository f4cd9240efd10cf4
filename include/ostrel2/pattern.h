/* Compiled path patterns. */
#ifndef OSTREL2_PATTERN_H
#define OSTREL2_PATTERN_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_API void xmlFreePatternList(xmlPatternPtr comp);

OSTREL2_END_DECLS

#endif /* OSTREL2_PATTERN_H */
