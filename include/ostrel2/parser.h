/* Parser contexts, input streams, options, initialisation. */
#ifndef OSTREL2_PARSER_H
#define OSTREL2_PARSER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_PARSER_H */
