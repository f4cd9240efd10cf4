/* UTF-8 string utilities. */
#ifndef OSTREL2_STRINGS_H
#define OSTREL2_STRINGS_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_STRINGS_H */
