/* Input and output buffers and their back-ends. */
#ifndef OSTREL2_IO_H
#define OSTREL2_IO_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_IO_H */
