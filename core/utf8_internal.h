// The library's one UTF-8 decoder and encoder. Included by
// core/chars_internal.h, which every scanner, writer and escaper includes;
// do not include it on its own.
//
// Readers of UTF-8 differ in what they let through (the exported string
// functions take over-long forms and even a continuation byte as a lead,
// the parser refuses over-long forms, the converters wait for a cut
// sequence to be completed), so the decoder takes those rules as a policy:
// a set of Utf8Policy flags, a template argument so that each caller's
// decoder is compiled for its rules alone. The structure is always
// checked: a lead byte C0-F7 announces one to three continuation bytes
// (10xxxxxx); a continuation byte in lead position is StrayContinuation,
// a byte from F8 BadLead.
#ifndef OSTREL2_CORE_UTF8_INTERNAL_H
#define OSTREL2_CORE_UTF8_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <ostrel2/forward.h>

namespace ostrel2::chars {

enum class Utf8Status : std::uint8_t {
    Ok,
    // The bytes end inside the sequence (value 0; length: the bytes seen).
    Truncated,
    // A continuation byte in lead position (value 0, length 0).
    StrayContinuation,
    // A byte from F8 in lead position (value 0, length 0).
    BadLead,
    // A following byte is not 10xxxxxx (value 0; length: the index of that
    // byte). A NUL is never a continuation byte, so a NUL-terminated string
    // is never read past its end.
    BadContinuation,
    // The statuses below keep the decoded value and length.
    OverLong,    // kUtf8RejectOverLong: a shorter sequence gives the value
    Surrogate,   // kUtf8RejectSurrogates: U+D800-U+DFFF
    OutOfRange,  // kUtf8RejectAboveMax: above U+10FFFF
    NotXmlChar,  // kUtf8XmlCharOnly: not a Char (production [2])
};

// Flags of a decoding policy; 0 checks the structure only.
enum Utf8Policy : unsigned {
    kUtf8Structure = 0,
    kUtf8RejectOverLong = 1u << 0,
    kUtf8RejectSurrogates = 1u << 1,
    kUtf8RejectAboveMax = 1u << 2,
    kUtf8XmlCharOnly = 1u << 3,
    // Truncated as soon as the announced sequence passes the end, before
    // its bytes are looked at; without it the bytes are checked one by one
    // and a wrong byte before the end is BadContinuation.
    kUtf8WholeSequenceFirst = 1u << 4,
    // A byte 80-BF in lead position leads a two-byte sequence (its low five
    // bits are the value's top bits), as the exported xmlGetUTF8Char and
    // xmlUTF8Strlen have it.
    kUtf8ContinuationLeads = 1u << 5,
    // Well-formed Unicode: no over-long forms, surrogates or values above
    // U+10FFFF.
    kUtf8Unicode = kUtf8RejectOverLong | kUtf8RejectSurrogates | kUtf8RejectAboveMax,
};

// What decodeUtf8 found. value and length describe the character for Ok
// and the statuses from OverLong on.
struct Utf8Decoded {
    int value;
    int length;
    Utf8Status status;
};

// The avail of a NUL-terminated string: the NUL ends any sequence.
inline constexpr std::size_t kUtf8NulTerminated = SIZE_MAX;

// The number of bytes of the sequence a lead byte announces: 1 below 0x80,
// 2 to 4 for C0-F7, 0 for a continuation byte or a byte from F8.
constexpr int utf8SequenceLength(std::uint32_t lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

namespace detail {

template <unsigned P>
[[gnu::always_inline]] constexpr Utf8Decoded utf8Checked(std::uint32_t v, int length) noexcept {
    const int value = static_cast<int>(v);
    if constexpr ((P & kUtf8RejectOverLong) != 0) {
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (length > 1 && v < least) return {value, length, Utf8Status::OverLong};
    }
    if constexpr ((P & kUtf8RejectSurrogates) != 0) {
        if (v >= 0xD800 && v <= 0xDFFF) return {value, length, Utf8Status::Surrogate};
    }
    if constexpr ((P & kUtf8RejectAboveMax) != 0) {
        if (v > 0x10FFFF) return {value, length, Utf8Status::OutOfRange};
    }
    if constexpr ((P & kUtf8XmlCharOnly) != 0) {
        if (!isXmlChar(v)) return {value, length, Utf8Status::NotXmlChar};
    }
    return {value, length, Utf8Status::Ok};
}

}  // namespace detail

// Decodes the character at s, of which avail bytes may be read (avail >= 1;
// kUtf8NulTerminated for a NUL-terminated string), under the policy P.
template <unsigned P>
[[gnu::always_inline]] constexpr Utf8Decoded decodeUtf8(const xmlChar *s,
                                                        std::size_t avail) noexcept {
    const std::uint32_t c = s[0];
    if (c < 0x80) return detail::utf8Checked<P>(c, 1);
    int need;
    std::uint32_t v;
    if (c < 0xE0) {
        if constexpr ((P & kUtf8ContinuationLeads) == 0) {
            if (c < 0xC0) return {0, 0, Utf8Status::StrayContinuation};
        }
        need = 2;
        v = c & 0x1F;
    } else if (c < 0xF0) {
        need = 3;
        v = c & 0x0F;
    } else if (c < 0xF8) {
        need = 4;
        v = c & 0x07;
    } else {
        return {0, 0, Utf8Status::BadLead};
    }
    if constexpr ((P & kUtf8WholeSequenceFirst) != 0) {
        if (avail < static_cast<std::size_t>(need)) {
            return {0, static_cast<int>(avail), Utf8Status::Truncated};
        }
    }
    for (int i = 1; i < need; ++i) {
        if constexpr ((P & kUtf8WholeSequenceFirst) == 0) {
            if (avail <= static_cast<std::size_t>(i)) return {0, i, Utf8Status::Truncated};
        }
        if ((s[i] & 0xC0) != 0x80) return {0, i, Utf8Status::BadContinuation};
        v = (v << 6) | (s[i] & 0x3Fu);
    }
    return detail::utf8Checked<P>(v, need);
}

// The length (2 to 4) of the sequence at s when it is well-formed UTF-8
// without an over-long form and its value is an XML Char from U+0080 up;
// 0 otherwise, and for a byte below 0x80. Four bytes must be readable (a
// NUL ends any sequence). It accepts exactly the sequences from 0x80 that
// decodeUtf8<kUtf8RejectOverLong | kUtf8XmlCharOnly> accepts, by byte
// ranges instead of decoding, for the scanners' bulk runs over valid text.
[[gnu::always_inline]] constexpr int utf8XmlCharLength(const xmlChar *s) noexcept {
    const std::uint32_t b = s[0];
    const std::uint32_t c1 = s[1];
    if (b < 0xC2) return 0;  // ASCII, a continuation byte, or over-long C0/C1
    if (b < 0xE0) return (c1 & 0xC0) == 0x80 ? 2 : 0;
    const std::uint32_t c2 = s[2];
    if (b < 0xF0) {
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return 0;
        if (b == 0xE0 && c1 < 0xA0) return 0;  // over-long
        if (b == 0xED && c1 >= 0xA0) return 0;  // surrogates
        if (b == 0xEF && c1 == 0xBF && c2 >= 0xBE) return 0;  // U+FFFE, U+FFFF
        return 3;
    }
    if (b > 0xF4) return 0;  // above U+10FFFF
    const std::uint32_t c3 = s[3];
    if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || (c3 & 0xC0) != 0x80) return 0;
    if (b == 0xF0 && c1 < 0x90) return 0;  // over-long
    if (b == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
}

// The bytes encodeUtf8 writes for c: 1 to 4, 0 above U+10FFFF.
constexpr int utf8EncodedLength(std::uint32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c <= 0x10FFFF ? 4 : 0;
}

// Writes c (at most U+10FFFF) as UTF-8 at out and returns the bytes
// written; 0, writing nothing, above U+10FFFF. Surrogates are written as
// the three bytes their value gives: refusing them is the caller's rule.
constexpr int encodeUtf8(std::uint32_t c, xmlChar *out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<xmlChar>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<xmlChar>(0xC0 | (c >> 6));
        out[1] = static_cast<xmlChar>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<xmlChar>(0xE0 | (c >> 12));
        out[1] = static_cast<xmlChar>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<xmlChar>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF) {
        out[0] = static_cast<xmlChar>(0xF0 | (c >> 18));
        out[1] = static_cast<xmlChar>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<xmlChar>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<xmlChar>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

}  // namespace ostrel2::chars

#endif  // OSTREL2_CORE_UTF8_INTERNAL_H
