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
// NUL ends the check, so no byte past the string is read.
int decodeMultiByte(const xmlChar *cur, int *len) {
    unsigned int c = cur[0];
    OSTREL2_ASSERT(c >= 0x80);
    int need;
    unsigned int val;
    if (c < 0xC0) {
        *len = 0;
        return 0;
    } else if (c < 0xE0) {
        need = 2;
        val = c & 0x1F;
    } else if (c < 0xF0) {
        need = 3;
        val = c & 0x0F;
    } else if (c < 0xF8) {
        need = 4;
        val = c & 0x07;
    } else {
        *len = 0;
        return 0;
    }
    for (int i = 1; i < need; i++) {
        if ((cur[i] & 0xC0) != 0x80) {
            *len = 0;
            return 0;
        }
        val = (val << 6) | (cur[i] & 0x3F);
    }
    *len = need;
    int ret = static_cast<int>(val);
    if (!ostrel2::chars::isXmlChar(val)) reportCharOutOfRange(ret);
    return ret;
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
