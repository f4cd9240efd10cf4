// Decoding one character of a NUL-terminated UTF-8 string without a parser
// context, for the layers below the parser (the parser's own
// xmlStringCurrentChar adds the context path and falls back to this one).
#ifndef OSTREL2_CORE_CURRENT_CHAR_INTERNAL_H
#define OSTREL2_CORE_CURRENT_CHAR_INTERNAL_H

namespace ostrel2::chars {

// The value of the character at cur with *len its byte count, or 0 with
// *len 0 when the sequence is malformed; a value outside the XML Char range
// is returned and reported.
int stringCurrentChar(const unsigned char *cur, int *len) noexcept;

}  // namespace ostrel2::chars

#endif  // OSTREL2_CORE_CURRENT_CHAR_INTERNAL_H
