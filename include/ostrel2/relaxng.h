/* RELAX NG services. */
#ifndef OSTREL2_RELAXNG_H
#define OSTREL2_RELAXNG_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_RELAXNG_H */
