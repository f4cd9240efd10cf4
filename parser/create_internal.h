// Context set-up shared by the XML and HTML context creators and read entry
// points: inputs pushed over input buffers, and the buffers over a caller's
// descriptor or I/O callbacks. Every helper owns what it is given: on
// failure nothing is left for the caller to free.
#ifndef OSTREL2_PARSER_CREATE_INTERNAL_H
#define OSTREL2_PARSER_CREATE_INTERNAL_H

#include <ostrel2/encoding.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>

namespace ostrel2::parser {

// Pushes input on ctxt; false when input is NULL or the push fails (the
// input is then freed).
bool pushOrFree(xmlParserCtxt *ctxt, xmlParserInput *input) noexcept;

// Pushes a new input reading buf on ctxt; false on failure, with buf freed.
bool pushBufferInput(xmlParserCtxt *ctxt, xmlParserInputBuffer *buf,
                     xmlCharEncoding enc = XML_CHAR_ENCODING_NONE) noexcept;

// ctxt reading buf through a new input; NULL when either is NULL or the
// push fails, with both freed.
xmlParserCtxt *contextReading(xmlParserCtxt *ctxt, xmlParserInputBuffer *buf,
                              xmlCharEncoding enc = XML_CHAR_ENCODING_NONE) noexcept;

// ctxt (not NULL) with input pushed; NULL when input is NULL or the push
// fails, with the context and the input freed.
xmlParserCtxt *contextWithInput(xmlParserCtxt *ctxt, xmlParserInput *input) noexcept;

// An input buffer over a caller's descriptor, which stays open when the
// buffer is freed.
xmlParserInputBuffer *callerFdBuffer(int fd) noexcept;

// An input buffer over a caller's callbacks; when none can be made, the
// close callback runs, as it would have at the end of the reading.
xmlParserInputBuffer *callerIOBuffer(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                     void *ioctx,
                                     xmlCharEncoding enc = XML_CHAR_ENCODING_NONE) noexcept;

}  // namespace ostrel2::parser

#endif
