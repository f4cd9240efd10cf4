// What the XML and HTML push parsers share: the push input of a new context,
// the append of a chunk to it, the conversion of bytes still waiting for the
// decoder, and the resumable byte scan.
#ifndef OSTREL2_PARSER_PUSH_INTERNAL_H
#define OSTREL2_PARSER_PUSH_INTERNAL_H

#include <cstddef>

#include <ostrel2/io.h>
#include <ostrel2/parser.h>

namespace ostrel2::push {

// Gives the context its only input: a stream over buf (which it takes over)
// named after filename when one is given, with the context's base directory.
// 0; -1 when the stream could not be made, -2 when it could not be stacked
// (buf is freed in both cases).
int attachInput(xmlParserCtxt *ctxt, xmlParserInputBuffer *buf, const char *filename) noexcept;

// Appends size bytes to the input's buffer keeping the cursor's offset; the
// buffer's result (negative when the bytes could not be taken).
int appendChunk(xmlParserInput *in, const char *chunk, int size) noexcept;

// Converts the raw bytes still waiting in the input's decoder (flush when
// no more bytes will come), keeping the cursor's offset: the converter's
// result, or 0 when there is no decoder or nothing waits.
int convertPending(xmlParserInput *in, int flush) noexcept;

// Looks for first (followed by next when non-zero) from the cursor plus the
// look-ahead index; with quotes on, nothing inside a quoted run matches and
// the open quote is kept in the end-check state. The offset found, or -1
// after storing where the scan stopped.
std::ptrdiff_t scanAhead(xmlParserCtxt *ctxt, xmlChar first, xmlChar next, bool quotes) noexcept;

}  // namespace ostrel2::push

#endif  // OSTREL2_PARSER_PUSH_INTERNAL_H
