// The built-in converters between UTF-8 and UTF-16, Latin-1 and ASCII, the
// iconv adapter, the chunk functions and the drivers that run a handler
// over whole buffers.
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>

#include "core/chars_internal.h"
#include "core/encoding_internal.h"
#include "core/hooks_internal.h"

namespace ostrel2 {
namespace {

// ---------------------------------------------------------------------------
// UTF-8 on the way out

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes of input as one word (any alignment).
inline std::uint64_t loadWord(const unsigned char *p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

// How many bytes of a word, in memory order, come before its first byte
// from 0x80 (high is the word masked with kHighBits, not 0).
inline int asciiHead(std::uint64_t high) noexcept {
    return (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                       : std::countl_zero(high)) >>
           3;
}

// The ASCII run scanner of every converter: copies the run of ASCII bytes
// at the head of the n bytes at p to out, each byte written as Width bytes
// by put(out, byte) (Width 1 copies words whole), and returns the run's
// length. Eight bytes are tested at a time, so ASCII text costs no branch
// per byte; the caller guarantees room for n * Width bytes. With Width 2
// the bytes become 16-bit units, BigEndianUnits telling their byte order.
template <int Width, bool BigEndianUnits = false, class Put>
std::size_t copyAsciiRun(const unsigned char *p, std::size_t n, unsigned char *out,
                         Put put) noexcept {
    static_assert(Width == 1 || Width == 2);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = loadWord(p + i);
        if ((word & kHighBits) != 0) {
            n = i + static_cast<std::size_t>(asciiHead(word & kHighBits));
            break;
        }
        if constexpr (Width == 1) {
            std::memcpy(out + i, &word, sizeof(word));
        } else if constexpr (std::endian::native == std::endian::little) {
            // Each half of the word spread to one byte in two.
            for (int half = 0; half < 2; ++half) {
                std::uint64_t x = (word >> (32 * half)) & 0xFFFFFFFFull;
                x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
                x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
                if (BigEndianUnits) x <<= 8;
                std::memcpy(out + (i + 4 * half) * 2, &x, sizeof(x));
            }
        } else {
            for (int k = 0; k < 8; ++k) put(out + (i + k) * Width, p[i + k]);
        }
    }
    for (; i < n && p[i] < 0x80; ++i) put(out + i * Width, p[i]);
    return i;
}

inline void putByte(unsigned char *o, unsigned char c) noexcept { *o = c; }

enum class Utf8Step { Ok, NeedMore, Bad };

// Decodes the character at in (in < end). A lead byte whose continuation
// bytes are not all there yet asks for more input; a stray continuation
// byte, a byte from 0xF8 on or a lead byte followed by a byte that is not a
// continuation byte is malformed. Over-long forms are not rejected.
Utf8Step decodeUtf8(const unsigned char *in, const unsigned char *end, unsigned &value,
                    int &len) noexcept {
    const auto d = ostrel2::chars::decodeUtf8<ostrel2::chars::kUtf8WholeSequenceFirst>(
        in, static_cast<std::size_t>(end - in));
    if (d.status == ostrel2::chars::Utf8Status::Truncated) return Utf8Step::NeedMore;
    if (d.status != ostrel2::chars::Utf8Status::Ok) return Utf8Step::Bad;
    value = static_cast<unsigned>(d.value);
    len = d.length;
    return Utf8Step::Ok;
}

// Runs an encoder from UTF-8. emit(value, out, room) writes one character
// and returns the bytes written, 0 when it does not fit, or -1 when the
// target cannot represent it. A malformed or unrepresentable character is a
// conversion error (-2); the counts then cover everything before it.
// putAscii(out, byte) writes an ASCII character in AsciiWidth bytes (in
// the byte order BigEndianUnits tells, for 16-bit units).
template <int AsciiWidth, bool BigEndianUnits, class PutAscii, class Emit>
int fromUtf8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
             int capacity, PutAscii putAscii, Emit emit) noexcept {
    const unsigned char *p = in;
    const unsigned char *end = in + *inlen;
    unsigned char *o = out;
    unsigned char *oend = out + capacity;
    bool error = false;
    while (p < end) {
        // Runs of ASCII skip the decoder.
        std::size_t fit = static_cast<std::size_t>(oend - o) / AsciiWidth;
        std::size_t avail = static_cast<std::size_t>(end - p);
        std::size_t run = copyAsciiRun<AsciiWidth, BigEndianUnits>(p, avail < fit ? avail : fit, o,
                                                            putAscii);
        p += run;
        o += run * AsciiWidth;
        if (p == end || *p < 0x80) break;  // done, or no room for the next
        unsigned value = 0;
        int len = 0;
        Utf8Step st = decodeUtf8(p, end, value, len);
        if (st == Utf8Step::NeedMore) break;  // the caller supplies the rest later
        if (st == Utf8Step::Bad) {
            error = true;
            break;
        }
        int n = emit(value, o, oend - o);
        if (n < 0) {
            error = true;
            break;
        }
        if (n == 0) break;
        o += n;
        p += len;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return error ? kEncUnconvertible : *outlen;
}

// Argument checks shared by the encoders from UTF-8: -1 for missing or
// negative counts, and an empty success for a NULL input. Returns false when
// the call is settled.
bool encoderArgs(unsigned char *out, int *outlen, const unsigned char *in, int *inlen,
                 int &result) noexcept {
    if (out == nullptr || outlen == nullptr || inlen == nullptr) {
        result = -1;
        return false;
    }
    if (in == nullptr) {
        *outlen = 0;
        *inlen = 0;
        result = 0;
        return false;
    }
    if (*outlen < 0 || *inlen < 0) {
        result = -1;
        return false;
    }
    return true;
}

template <bool BigEndian>
int utf8ToUtf16(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept {
    int result = 0;
    if (!encoderArgs(out, outlen, in, inlen, result)) return result;
    auto put = [](unsigned char *o, unsigned unit) {
        if (BigEndian) {
            o[0] = static_cast<unsigned char>(unit >> 8);
            o[1] = static_cast<unsigned char>(unit);
        } else {
            o[0] = static_cast<unsigned char>(unit);
            o[1] = static_cast<unsigned char>(unit >> 8);
        }
    };
    // Room is counted in whole 16-bit units.
    return fromUtf8<2, BigEndian>(out, outlen, in, inlen, (*outlen / 2) * 2,
                    [&](unsigned char *o, unsigned char c) { put(o, c); },
                    [&](unsigned v, unsigned char *o, std::ptrdiff_t room) -> int {
                        if (v < 0x10000) {
                            if (room < 2) return 0;
                            put(o, v);
                            return 2;
                        }
                        // Beyond the last plane nothing can encode the value.
                        if (v > 0x10FFFF) return -1;
                        if (room < 4) return 0;
                        v -= 0x10000;
                        put(o, 0xD800 | (v >> 10));
                        put(o + 2, 0xDC00 | (v & 0x3FF));
                        return 4;
                    });
}

// ---------------------------------------------------------------------------
// UTF-16 on the way in

template <bool BigEndian>
int utf16ToUtf8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept {
    if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr) return -1;
    if (*outlen <= 0) {
        *inlen = 0;
        return 0;
    }
    if (*inlen < 0) return -1;
    if ((*inlen % 2) == 1) (*inlen)--;  // an odd last byte waits for its pair
    auto unitAt = [](const unsigned char *p) -> unsigned {
        return BigEndian ? (unsigned(p[0]) << 8) | p[1] : (unsigned(p[1]) << 8) | p[0];
    };
    const unsigned char *p = in;
    const unsigned char *end = in + *inlen;
    unsigned char *o = out;
    const int capacity = *outlen;
    while (p < end && (o - out) + 5 < capacity) {
        // Runs of ASCII units take one byte each, without the checks below.
        while (p < end && (o - out) + 5 < capacity &&
               (BigEndian ? (p[0] == 0 && p[1] < 0x80) : (p[1] == 0 && p[0] < 0x80))) {
            *o++ = BigEndian ? p[1] : p[0];
            p += 2;
        }
        if (p == end || (o - out) + 5 >= capacity) break;
        unsigned c = unitAt(p);
        const unsigned char *next = p + 2;
        if ((c & 0xFC00) == 0xD800) {
            if (next >= end) break;  // the low surrogate has not arrived yet
            unsigned d = unitAt(next);
            if ((d & 0xFC00) != 0xDC00) {
                *outlen = static_cast<int>(o - out);
                *inlen = static_cast<int>(p - in);
                return kEncUnconvertible;
            }
            c = 0x10000 + (((c & 0x3FF) << 10) | (d & 0x3FF));
            next += 2;
        }
        o += ostrel2::chars::encodeUtf8(c, o);  // at most U+10FFFF
        p = next;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return *outlen;
}

}  // namespace

// ---------------------------------------------------------------------------
// The converters

int UTF8ToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
    if (in == nullptr) {
        *outlen = 0;
        *inlen = 0;
        return 0;
    }
    int len = *outlen > *inlen ? *inlen : *outlen;
    if (len < 0) return -1;
    std::memcpy(out, in, static_cast<std::size_t>(len));
    *outlen = len;
    *inlen = len;
    return len;
}

int UTF16LEToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    return utf16ToUtf8<false>(out, outlen, in, inlen);
}
int UTF16BEToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    return utf16ToUtf8<true>(out, outlen, in, inlen);
}
int UTF8ToUTF16LE(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    return utf8ToUtf16<false>(out, outlen, in, inlen);
}
int UTF8ToUTF16BE(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    return utf8ToUtf16<true>(out, outlen, in, inlen);
}

// Little-endian with the byte-order mark FF FE as prologue.
int UTF8ToUTF16(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    if (in == nullptr) {
        if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
        *inlen = 0;
        if (*outlen >= 2) {
            out[0] = 0xFF;
            out[1] = 0xFE;
            *outlen = 2;
            return 2;
        }
        *outlen = 0;
        return 0;
    }
    return UTF8ToUTF16LE(out, outlen, in, inlen);
}

int asciiToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr) return -1;
    if (*inlen < 0) return -1;
    // One call writes at most capacity - 5 bytes.
    std::size_t room = *outlen > 5 ? static_cast<std::size_t>(*outlen - 5) : 0;
    std::size_t avail = static_cast<std::size_t>(*inlen);
    std::size_t n = copyAsciiRun<1>(in, avail < room ? avail : room, out, putByte);
    *outlen = static_cast<int>(n);
    *inlen = static_cast<int>(n);
    if (n < avail && n < room) return kEncUnconvertible;  // a byte from 0x80
    return *outlen;
}

int UTF8Toascii(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    int result = 0;
    if (!encoderArgs(out, outlen, in, inlen, result)) return result;
    return fromUtf8<1, false>(out, outlen, in, inlen, *outlen, putByte,
                    [](unsigned v, unsigned char *o, std::ptrdiff_t room) -> int {
                        if (v >= 0x80) return -1;
                        if (room < 1) return 0;
                        *o = static_cast<unsigned char>(v);
                        return 1;
                    });
}

// The output side of the built-in "HTML" encoding: the HTML family's entity
// encoder (above core, through the hook table), returning the bytes written
// as every converter does.
int UTF8ToHtmlOutput(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    auto utf8ToHtml = ostrel2::core::hooks().utf8ToHtml;
    if (utf8ToHtml == nullptr) return -1;
    int ret = utf8ToHtml(out, outlen, in, inlen);
    return ret < 0 ? ret : *outlen;
}

// ---------------------------------------------------------------------------
// iconv

int encoding::iconvConvert(iconv_t cd, unsigned char *out, int *outlen, const unsigned char *in,
                 int *inlen) {
    if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr ||
        *outlen < 0 || *inlen < 0) {
        if (outlen != nullptr) *outlen = 0;
        return -1;
    }
    std::size_t inLeft = static_cast<std::size_t>(*inlen);
    std::size_t outLeft = static_cast<std::size_t>(*outlen);
    char *ip = const_cast<char *>(reinterpret_cast<const char *>(in));
    char *op = reinterpret_cast<char *>(out);
    errno = 0;
    std::size_t ret = iconv(cd, &ip, &inLeft, &op, &outLeft);
    int err = errno;
    *inlen -= static_cast<int>(inLeft);
    *outlen -= static_cast<int>(outLeft);
    if (inLeft == 0 && ret != static_cast<std::size_t>(-1)) return kEncOk;
    if (err == EILSEQ) return kEncUnconvertible;
    if (err == E2BIG) return kEncOutputFull;
    return kEncPartial;
}

namespace {

// Length of the well-formed UTF-8 prefix of s (scalar values only: no
// surrogates, nothing beyond U+10FFFF, no overlong forms); the characters
// in it go to *chars.
std::size_t validUtf8Prefix(const unsigned char *s, std::size_t len, std::size_t *chars) noexcept {
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < len) {
        const auto d = ostrel2::chars::decodeUtf8<ostrel2::chars::kUtf8Unicode |
                                                  ostrel2::chars::kUtf8WholeSequenceFirst>(
            s + i, len - i);
        if (d.status != ostrel2::chars::Utf8Status::Ok) break;
        i += static_cast<std::size_t>(d.length);
        n++;
    }
    *chars = n;
    return i;
}

// iconv towards UTF-8. Some of glibc's decoders (the UCS-4 family) pass on
// values up to 0x7FFFFFFF as five- and six-byte or out-of-range four-byte
// sequences, which are not UTF-8: whatever the decoder, nothing but UTF-8
// may leave here. The output is cut before the first bad character and
// the call fails as iconv does for input it cannot convert, so the result
// is the same however the input is split into chunks.
int xmlIconvDecode(iconv_t cd, unsigned char *out, int *outlen, const unsigned char *in,
                   int *inlen) noexcept {
    const int ret = encoding::iconvConvert(cd, out, outlen, in, inlen);
    if (*outlen <= 0) return ret;
    const std::size_t produced = static_cast<std::size_t>(*outlen);
    std::size_t good = 0;
    const std::size_t keep = validUtf8Prefix(out, produced, &good);
    if (keep == produced) return ret;
    // Only fixed four-byte decoders produce such values; the input of the
    // good characters is then four bytes each. Should the counts not show
    // that, the whole call is refused rather than guessed at.
    std::size_t total = good;
    for (std::size_t pos = keep; pos < produced; pos++)
        if ((out[pos] & 0xC0) != 0x80) total++;
    // The refused bytes were written where the caller's text ends (a
    // buffer's terminating NUL among them): put the terminator back.
    if (static_cast<std::size_t>(*inlen) == 4 * total) {
        *inlen = static_cast<int>(4 * good);
        *outlen = static_cast<int>(keep);
        out[keep] = 0;
    } else {
        *inlen = 0;
        *outlen = 0;
        out[0] = 0;
    }
    return kEncUnconvertible;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reports

void encConversionError(ConvSide side, const unsigned char *bytes, std::size_t avail) noexcept {
    unsigned char shown[4] = {0, 0, 0, 0};
    if (bytes != nullptr)
        std::memcpy(shown, bytes, avail < 4 ? avail : 4);
    char text[50];
    std::snprintf(text, sizeof(text), "0x%02X 0x%02X 0x%02X 0x%02X", shown[0], shown[1],
                  shown[2], shown[3]);
    if (side == ConvSide::Input)
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_I18N,
                        XML_I18N_CONV_FAILED, XML_ERR_FATAL, nullptr, 0, text, nullptr,
                        nullptr, 0, 0, "input conversion failed due to input error, bytes %s\n",
                        text);
    else
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_I18N,
                        XML_I18N_CONV_FAILED, XML_ERR_FATAL, nullptr, 0, text, nullptr,
                        nullptr, 0, 0, "output conversion failed due to conv error, bytes %s\n",
                        text);
}

namespace {

void noOutputError() noexcept {
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_I18N,
                    XML_I18N_NO_OUTPUT, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0,
                    0, "xmlCharEncOutFunc: no output function !\n");
}

// ---------------------------------------------------------------------------
// Drivers, written once for both buffer kinds

// Counts handed to a converter are ints; a chunk stays small enough that
// four times it still fits.
constexpr std::size_t kMaxChunk = INT_MAX / 4;

int clampInt(std::size_t n) noexcept { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

struct XmlBufOps {
    using Buf = xmlBuf;
    static std::size_t used(Buf *b) { return xmlBufUse(b); }
    static unsigned char *content(Buf *b) { return xmlBufContent(b); }
    static unsigned char *end(Buf *b) { return xmlBufEnd(b); }
    static std::size_t room(Buf *b) { return xmlBufAvail(b); }
    static bool growIn(Buf *b, std::size_t n) { return xmlBufGrow(b, clampInt(n)) >= 0; }
    static bool growOut(Buf *b, std::size_t n) { return xmlBufGrow(b, clampInt(n)) >= 0; }
    static void consume(Buf *b, std::size_t n) {
        if (n > 0) xmlBufShrink(b, n);
    }
    static void added(Buf *b, std::size_t n) {
        if (n > 0) xmlBufAddLen(b, n);
    }
    static constexpr std::size_t kInChunk = 65536, kInRoom = 131072;
    static constexpr std::size_t kOutChunk = 65536, kOutRoom = 262144;
    // Error 6003 on output shows the bytes of the character itself.
    static constexpr bool kShowCharacter = true;
};

struct XmlBufferOps {
    using Buf = xmlBuffer;
    static std::size_t used(Buf *b) { return b->use; }
    static unsigned char *content(Buf *b) { return b->content; }
    static unsigned char *end(Buf *b) { return b->content + b->use; }
    // One byte stays for the terminating NUL.
    static std::size_t room(Buf *b) {
        return (b->content != nullptr && b->size > b->use) ? b->size - b->use - 1 : 0;
    }
    static bool growIn(Buf *b, std::size_t n) {
        std::size_t want = static_cast<std::size_t>(b->size) + n;
        if (want > UINT_MAX) return false;
        return xmlBufferGrow(b, static_cast<unsigned int>(want)) >= 0;
    }
    static bool growOut(Buf *b, std::size_t n) {
        if (n > UINT_MAX) return false;
        return xmlBufferGrow(b, static_cast<unsigned int>(n)) >= 0;
    }
    static void consume(Buf *b, std::size_t n) {
        if (n > 0) xmlBufferShrink(b, static_cast<unsigned int>(n));
    }
    static void added(Buf *b, std::size_t n) {
        b->use += static_cast<unsigned int>(n);
        if (b->content != nullptr) b->content[b->use] = 0;
    }
    static constexpr std::size_t kInChunk = kMaxChunk, kInRoom = INT_MAX;
    static constexpr std::size_t kOutChunk = kMaxChunk, kOutRoom = INT_MAX;
    // Error 6003 on output shows the bytes now at the head of the input.
    static constexpr bool kShowCharacter = false;
};

template <class Ops>
int encodeInput(xmlCharEncodingHandler *handler, typename Ops::Buf *raw,
                typename Ops::Buf *decoded, bool flush) noexcept {
    std::size_t toconv = Ops::used(raw);
    if (toconv == 0) return 0;
    if (!flush && toconv > Ops::kInChunk) toconv = Ops::kInChunk;
    if (toconv > kMaxChunk) toconv = kMaxChunk;
    std::size_t room = Ops::room(decoded);
    if (room <= 2 * toconv) {
        if (!Ops::growIn(decoded, 2 * toconv)) return -1;
        room = Ops::room(decoded);
    }
    if (!flush && room > Ops::kInRoom) room = Ops::kInRoom;
    int cIn = static_cast<int>(toconv);
    int cOut = clampInt(room);
    int ret = xmlEncInputChunk(handler, Ops::end(decoded), &cOut, Ops::content(raw), &cIn);
    if (cIn < 0) cIn = 0;
    if (cOut < 0) cOut = 0;
    Ops::consume(raw, static_cast<std::size_t>(cIn));
    Ops::added(decoded, static_cast<std::size_t>(cOut));
    if (ret == kEncUnconvertible) {
        encConversionError(ConvSide::Input, Ops::content(raw), Ops::used(raw));
        return cOut > 0 ? cOut : kEncUnconvertible;
    }
    // A full output or a character cut at the end waits for the next call.
    return cOut;
}

template <class Ops>
int encodeOutputPrologue(xmlCharEncodingHandler *handler, typename Ops::Buf *out) noexcept {
    int cIn = 0;
    int cOut = clampInt(Ops::room(out));
    if (Ops::content(out) == nullptr) return 0;
    int ret = encoding::encOutputChunk(handler, Ops::end(out), &cOut, nullptr, &cIn);
    if (ret < 0 && ret != kEncOutputFull) cOut = 0;
    if (cOut < 0) cOut = 0;
    Ops::added(out, static_cast<std::size_t>(cOut));
    return cOut;
}

// Replaces the character at the head of in, which the encoder refused, by
// its decimal character reference. Returns the status to stop with, or 0 to
// go on; *written gets the bytes the reference took.
template <class Ops>
int substituteCharRef(xmlCharEncodingHandler *handler, typename Ops::Buf *in,
                      typename Ops::Buf *out, int *written) noexcept {
    *written = 0;
    const unsigned char *content = Ops::content(in);
    std::size_t avail = Ops::used(in);
    int len = clampInt(avail);
    int cur = xmlGetUTF8Char(content, &len);
    if (cur <= 0 || len <= 0) return kEncUnconvertible;  // not even decodable
    unsigned char charBytes[4] = {0, 0, 0, 0};
    std::size_t charLen = avail < 4 ? avail : 4;
    std::memcpy(charBytes, content, charLen);

    char ref[20];
    int refLen = std::snprintf(ref, sizeof(ref), "&#%d;", cur);
    Ops::consume(in, static_cast<std::size_t>(len));
    Ops::growOut(out, static_cast<std::size_t>(refLen) * 4);
    int cIn = refLen;
    int cOut = clampInt(Ops::room(out));
    int ret = kEncOutputFull;
    if (Ops::content(out) != nullptr)
        ret = encoding::encOutputChunk(handler, Ops::end(out), &cOut,
                                       reinterpret_cast<const unsigned char *>(ref), &cIn);
    if (ret < 0 || cIn != refLen) {
        if (Ops::kShowCharacter)
            encConversionError(ConvSide::Output, charBytes, charLen);
        else
            encConversionError(ConvSide::Output, Ops::content(in), Ops::used(in));
        return ret < 0 ? ret : kEncUnconvertible;
    }
    Ops::added(out, static_cast<std::size_t>(cOut));
    *written = cOut;
    return kEncOk;
}

template <class Ops>
int encodeOutput(xmlCharEncodingHandler *handler, typename Ops::Buf *in,
                 typename Ops::Buf *out) noexcept {
    int total = 0;
    int ret = kEncOk;
    for (;;) {
        std::size_t toconv = Ops::used(in);
        if (toconv == 0) break;
        if (toconv > Ops::kOutChunk) toconv = Ops::kOutChunk;
        std::size_t room = Ops::room(out);
        if (4 * toconv >= room) {
            Ops::growOut(out, 4 * toconv);
            room = Ops::room(out);
        }
        if (room > Ops::kOutRoom) room = Ops::kOutRoom;
        int cIn = static_cast<int>(toconv);
        int cOut = clampInt(room);
        if (Ops::content(out) == nullptr) {
            ret = kEncPartial;
            break;
        }
        ret = encoding::encOutputChunk(handler, Ops::end(out), &cOut, Ops::content(in), &cIn);
        if (cIn < 0) cIn = 0;
        if (cOut < 0) cOut = 0;
        Ops::consume(in, static_cast<std::size_t>(cIn));
        Ops::added(out, static_cast<std::size_t>(cOut));
        total += cOut;
        if (ret == kEncOutputFull) {
            if (cOut > 0) continue;  // some converters stop early: go again
            ret = kEncPartial;
            break;
        }
        if (ret == kEncNoOutput) {
            noOutputError();
            ret = -1;
            break;
        }
        if (ret != kEncUnconvertible) break;
        int written = 0;
        ret = substituteCharRef<Ops>(handler, in, out, &written);
        if (ret != kEncOk) break;
        total += written;
    }
    return total > 0 ? total : ret;
}

}  // namespace

int charEncInputBuf(xmlCharEncodingHandler *handler, xmlBuf *raw, xmlBuf *decoded,
                    bool flush) noexcept {
    if (handler == nullptr || raw == nullptr || decoded == nullptr) return -1;
    return encodeInput<XmlBufOps>(handler, raw, decoded, flush);
}

int charEncOutputBuf(xmlCharEncodingHandler *handler, xmlBuf *utf8, xmlBuf *conv,
                     bool init) noexcept {
    if (handler == nullptr || conv == nullptr) return -1;
    if (init) return encodeOutputPrologue<XmlBufOps>(handler, conv);
    if (utf8 == nullptr) return -1;
    return encodeOutput<XmlBufOps>(handler, utf8, conv);
}

}  // namespace ostrel2

using namespace ostrel2;

// ---------------------------------------------------------------------------
// Exported converters and chunk functions

extern "C" int isolat1ToUTF8(unsigned char *out, int *outlen, const unsigned char *in,
                             int *inlen) {
    if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr ||
        *outlen < 0 || *inlen < 0)
        return -1;
    const unsigned char *p = in;
    const unsigned char *end = in + *inlen;
    unsigned char *o = out;
    unsigned char *oend = out + *outlen;
    // One byte without a branch on its value: both bytes of the two-byte
    // form are written, and the cursor moves by one or two. On text where
    // ASCII and other letters alternate, a branch per byte would guess
    // wrong about every other time. The spare byte an ASCII byte writes is
    // overwritten by the next byte, and the last byte of a pass is written
    // exactly, so nothing is left behind the output.
    auto putOne = [&o](unsigned char b) {
        unsigned high = b >> 7;
        o[0] = static_cast<unsigned char>(high != 0 ? 0xC0 | (b >> 6) : b);
        o[1] = static_cast<unsigned char>(0x80 | (b & 0x3F));
        o += 1 + high;
    };
    for (;;) {
        // As many bytes as surely fit (two output bytes each, which
        // putOne may write even for an ASCII byte).
        std::size_t fit = static_cast<std::size_t>(oend - o) / 2;
        std::size_t avail = static_cast<std::size_t>(end - p);
        std::size_t n = avail < fit ? avail : fit;
        if (n == 0) break;
        const unsigned char *stop = p + n - 1;
        while (stop - p >= 8) {
            // ASCII words go whole; a word with any other byte goes byte by
            // byte, each without a branch.
            std::uint64_t word = loadWord(p);
            if ((word & kHighBits) == 0) {
                std::memcpy(o, &word, sizeof(word));
                o += 8;
            } else {
                for (int k = 0; k < 8; ++k) putOne(p[k]);
            }
            p += 8;
        }
        while (p < stop) putOne(*p++);
        unsigned char last = *p++;
        if (last < 0x80) {
            *o++ = last;
        } else {
            *o++ = static_cast<unsigned char>(0xC0 | (last >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (last & 0x3F));
        }
    }
    // Room for less than two bytes: an ASCII byte may still fit.
    if (p < end && *p < 0x80 && o < oend) *o++ = *p++;
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return *outlen;
}

extern "C" int UTF8Toisolat1(unsigned char *out, int *outlen, const unsigned char *in,
                             int *inlen) {
    int result = 0;
    if (!encoderArgs(out, outlen, in, inlen, result)) return result;
    return fromUtf8<1, false>(out, outlen, in, inlen, *outlen, putByte,
                    [](unsigned v, unsigned char *o, std::ptrdiff_t room) -> int {
                        if (v > 0xFF) return -1;
                        if (room < 1) return 0;
                        *o = static_cast<unsigned char>(v);
                        return 1;
                    });
}

extern "C" int xmlEncInputChunk(xmlCharEncodingHandler *handler, unsigned char *out,
                                int *outlen, const unsigned char *in, int *inlen) {
    if (handler == nullptr) return -1;
    if (handler->input != nullptr) {
        int ret = handler->input(out, outlen, in, inlen);
        return ret > 0 ? 0 : ret;
    }
    if (iconvOpen(handler->iconv_in)) return xmlIconvDecode(handler->iconv_in, out, outlen, in, inlen);
    if (outlen != nullptr) *outlen = 0;
    if (inlen != nullptr) *inlen = 0;
    return kEncUnconvertible;
}

int ostrel2::encoding::encOutputChunk(xmlCharEncodingHandler *handler, unsigned char *out,
                                      int *outlen, const unsigned char *in, int *inlen) {
    if (handler == nullptr) return -1;
    if (handler->output != nullptr) {
        int ret = handler->output(out, outlen, in, inlen);
        return ret > 0 ? 0 : ret;
    }
    if (iconvOpen(handler->iconv_out))
        return iconvConvert(handler->iconv_out, out, outlen, in, inlen);
    if (outlen != nullptr) *outlen = 0;
    if (inlen != nullptr) *inlen = 0;
    return kEncNoOutput;
}

// ---------------------------------------------------------------------------
// Drivers over the older public buffer

extern "C" int xmlCharEncInFunc(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                xmlBufferPtr in) {
    if (handler == nullptr || out == nullptr || in == nullptr) return -1;
    return encodeInput<XmlBufferOps>(handler, in, out, true);
}

extern "C" int xmlCharEncFirstLine(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                   xmlBufferPtr in) {
    return xmlCharEncInFunc(handler, out, in);
}

extern "C" int xmlCharEncOutFunc(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                 xmlBufferPtr in) {
    if (handler == nullptr || out == nullptr) return -1;
    if (in == nullptr) {
        encodeOutputPrologue<XmlBufferOps>(handler, out);
        return 0;
    }
    return encodeOutput<XmlBufferOps>(handler, in, out);
}

// ---------------------------------------------------------------------------
// Drivers over the input and output buffers

int ostrel2::encoding::charEncInput(xmlParserInputBufferPtr in, int flush) {
    if (in == nullptr || in->encoder == nullptr || in->buffer == nullptr || in->raw == nullptr)
        return -1;
    return charEncInputBuf(in->encoder, in->raw, in->buffer, flush != 0);
}

int ostrel2::encoding::charEncOutput(xmlOutputBufferPtr out, int init) {
    if (out == nullptr || out->encoder == nullptr || out->buffer == nullptr ||
        out->conv == nullptr)
        return -1;
    return charEncOutputBuf(out->encoder, out->buffer, out->conv, init != 0);
}

// With a decoder, the parser's position is only known in UTF-8: the text
// still ahead of the cursor is encoded back to learn how many raw bytes it
// came from.
extern "C" long xmlByteConsumed(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return -1;
    xmlParserInput *in = ctxt->input;
    if (in->buf == nullptr || in->buf->encoder == nullptr)
        return static_cast<long>(in->consumed + static_cast<unsigned long>(in->cur - in->base));

    xmlCharEncodingHandler *encoder = in->buf->encoder;
    // A stateful iconv encoder (ISO-2022-JP and its kind) must start from
    // its initial shift state, or each call would count the escape
    // sequences differently; it also owes the sequence that returns to that
    // state once the text ahead is written.
    const bool viaIconv = encoder->output == nullptr && iconvOpen(encoder->iconv_out);
    if (viaIconv) iconv(encoder->iconv_out, nullptr, nullptr, nullptr, nullptr);

    unsigned long reencoded = 0;
    const unsigned char *cur = in->cur;
    const unsigned char *end = in->end;
    unsigned char scratch[32000];
    // Pass after pass until everything ahead is accounted for; a pass that
    // makes no progress (a character cut at the end) ends the count.
    while (cur != nullptr && cur < end) {
        std::ptrdiff_t ahead = end - cur;
        int toconv = ahead > INT_MAX ? INT_MAX : static_cast<int>(ahead);
        int written = sizeof(scratch);
        int ret = ostrel2::encoding::encOutputChunk(encoder, scratch, &written, cur, &toconv);
        if (written < 0) written = 0;
        if (toconv < 0) toconv = 0;
        if (ret < 0 && written == 0) return -1;
        reencoded += static_cast<unsigned long>(written);
        cur += toconv;
        if (toconv == 0 && written == 0) break;
    }
    if (viaIconv) {
        char *op = reinterpret_cast<char *>(scratch);
        std::size_t left = sizeof(scratch);
        if (iconv(encoder->iconv_out, nullptr, nullptr, &op, &left) != static_cast<std::size_t>(-1))
            reencoded += static_cast<unsigned long>(sizeof(scratch) - left);
    }
    if (in->buf->rawconsumed < reencoded) return -1;
    return static_cast<long>(in->buf->rawconsumed - reencoded);
}
