/* XML Schema regular expressions and automaton execution. */
#ifndef OSTREL2_REGEXP_H
#define OSTREL2_REGEXP_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_REGEXP_H */
