// Decoding one character from a string, as the scanners and the regular
// expression engine see it.
//
// This is the path without a parser context; the parser's own
// xmlStringCurrentChar adds the context path (a character set other than
// UTF-8, and the encoding error with the input's four bytes) and falls back
// to this one.
#include <ostrel2/error.h>
#include <ostrel2/parserinternals.h>

#include "core/assert_internal.h"
#include "core/chars_internal.h"
#include "core/current_char_internal.h"

namespace {

void reportCharOutOfRange(int val) {
    // Without a context the character error is only raised.
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER,
                    XML_ERR_INVALID_CHAR, XML_ERR_FATAL, nullptr, 0, nullptr,
                    nullptr, nullptr, val, 0, "Char 0x%X out of allowed range\n",
                    static_cast<unsigned int>(val));
}

// Decodes a multi-byte UTF-8 sequence at cur (cur[0] >= 0x80). 0 with *len 0
// when it is malformed; a continuation byte is never taken as a lead, and a
// NUL ends the check, so no byte past the string is read. Over-long forms
// are read; a value that is not an XML character is reported and read.
int decodeMultiByte(const xmlChar *cur, int *len) {
    OSTREL2_ASSERT(cur[0] >= 0x80);
    const auto d = ostrel2::chars::decodeUtf8<ostrel2::chars::kUtf8XmlCharOnly>(
        cur, ostrel2::chars::kUtf8NulTerminated);
    if (d.status != ostrel2::chars::Utf8Status::Ok &&
        d.status != ostrel2::chars::Utf8Status::NotXmlChar) {
        *len = 0;
        return 0;
    }
    *len = d.length;
    if (d.status == ostrel2::chars::Utf8Status::NotXmlChar) reportCharOutOfRange(d.value);
    return d.value;
}

}  // namespace

namespace ostrel2::chars {

int stringCurrentChar(const xmlChar *cur, int *len) noexcept {
    if (cur == nullptr || len == nullptr) return 0;
    if (*cur < 0x80) {
        *len = 1;
        return *cur;
    }
    return decodeMultiByte(cur, len);
}

}  // namespace ostrel2::chars
