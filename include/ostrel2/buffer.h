/* The older public byte buffer. */
#ifndef OSTREL2_BUFFER_H
#define OSTREL2_BUFFER_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* How a buffer grows. */
typedef enum {
    XML_BUFFER_ALLOC_DOUBLEIT = 0,  /* double the size */
    XML_BUFFER_ALLOC_EXACT = 1,     /* grow to what is needed (the default) */
    XML_BUFFER_ALLOC_IMMUTABLE = 2, /* kept for numbering; not used */
    XML_BUFFER_ALLOC_IO = 3,        /* content may start after a consumed head */
    XML_BUFFER_ALLOC_HYBRID = 4,    /* exact below 4,096 used bytes, then doubling */
    XML_BUFFER_ALLOC_BOUNDED = 5    /* internal buffers only: stays below 10,000,000 bytes */
} xmlBufferAllocationScheme;

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_BUFFER_H */
