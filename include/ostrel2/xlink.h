/* XLink detection: whether an element carries a link in the XLink
 * namespace of 1999 ("http://www.w3.org/1999/xlink/namespace/"), and two
 * process-wide hook words that the library only stores and returns. */
#ifndef OSTREL2_XLINK_H
#define OSTREL2_XLINK_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

typedef enum {
    XLINK_TYPE_NONE = 0,
    XLINK_TYPE_SIMPLE = 1,
    XLINK_TYPE_EXTENDED = 2
} xlinkType;

/* A caller's record of link callbacks; the library never looks inside. */
typedef xlinkHandler *xlinkHandlerPtr;
/* A caller's detection function, called with its data and a node. */
typedef void (*xlinkNodeDetectFunc)(void *ctx, xmlNodePtr node);

OSTREL2_BEGIN_DECLS

/* The link type of node: the xlink:type attribute "simple" or "extended";
 * XLINK_TYPE_NONE otherwise and for a NULL node. doc may be NULL. */
OSTREL2_API xlinkType xlinkIsLink(xmlDocPtr doc, xmlNodePtr node);

/* The two words start NULL and are not guarded by any lock. */
OSTREL2_API xlinkHandlerPtr xlinkGetDefaultHandler(void);
OSTREL2_API void xlinkSetDefaultHandler(xlinkHandlerPtr handler);
OSTREL2_API xlinkNodeDetectFunc xlinkGetDefaultDetect(void);
OSTREL2_API void xlinkSetDefaultDetect(xlinkNodeDetectFunc func);

OSTREL2_END_DECLS

#endif /* OSTREL2_XLINK_H */
