/* Input and output buffers and their back-ends. */
#ifndef OSTREL2_IO_H
#define OSTREL2_IO_H

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>
#include <ostrel2/encoding.h>

/* Opens an input buffer for a URI; installed per thread in place of the
 * built-in opener. */
typedef xmlParserInputBufferPtr (*xmlParserInputBufferCreateFilenameFunc)(const char *URI,
                                                                          xmlCharEncoding enc);
/* Opens an output buffer for a URI; installed per thread in place of the
 * built-in opener. */
typedef xmlOutputBufferPtr (*xmlOutputBufferCreateFilenameFunc)(const char *URI,
                                                                xmlCharEncodingHandlerPtr encoder,
                                                                int compression);

OSTREL2_BEGIN_DECLS

OSTREL2_END_DECLS

#endif /* OSTREL2_IO_H */
