/* XPath values used by the library. */
#ifndef OSTREL2_XPATH_H
#define OSTREL2_XPATH_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_XPATH_H */
