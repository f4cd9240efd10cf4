/* SAX handler and locator records. */
#ifndef OSTREL2_SAX_H
#define OSTREL2_SAX_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_SAX_H */
