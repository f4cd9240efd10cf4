/* XPath values used by the library. */
#ifndef OSTREL2_XPATH_H
#define OSTREL2_XPATH_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

/* Not-a-number and the two infinities, set when the library initialises. */
OSTREL2_VAR double xmlXPathNAN;
OSTREL2_VAR double xmlXPathPINF;
OSTREL2_VAR double xmlXPathNINF;

OSTREL2_END_DECLS

#endif /* OSTREL2_XPATH_H */
