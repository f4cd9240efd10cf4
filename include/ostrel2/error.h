/* Error records, domains, codes and reporting. */
#ifndef OSTREL2_ERROR_H
#define OSTREL2_ERROR_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_ERROR_H */
