/* Parser internals: character decoding and the helpers shared by the scanners. */
#ifndef OSTREL2_PARSERINTERNALS_H
#define OSTREL2_PARSERINTERNALS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_PARSERINTERNALS_H */
