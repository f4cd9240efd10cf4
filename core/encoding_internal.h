// Encoding internals shared by the converters, the handler registry and
// the input and output buffers.
#ifndef OSTREL2_CORE_ENCODING_INTERNAL_H
#define OSTREL2_CORE_ENCODING_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>

namespace ostrel2::encoding {

// Called by xmlInitParser. The converters fix their byte order themselves,
// so nothing depends on the host's.
void initInternal(void);

// One chunk through a handler's output side; in may be NULL (prologue
// only). 0 success, -1 output full, -2 unconvertible, -3 cut character,
// -4 no output side.
int encOutputChunk(xmlCharEncodingHandler *handler, unsigned char *out, int *outlen,
                   const unsigned char *in, int *inlen);

// Decodes an input buffer's pending raw bytes into its decoded buffer with
// its encoder (see charEncInputBuf); -1 when a part is missing.
int charEncInput(xmlParserInputBufferPtr in, int flush);

// Encodes an output buffer's pending UTF-8 into its encoded buffer with its
// encoder (see charEncOutputBuf); -1 when a part is missing.
int charEncOutput(xmlOutputBufferPtr out, int init);

}  // namespace ostrel2::encoding

namespace ostrel2 {

// Chunk statuses of xmlEncInputChunk and encoding::encOutputChunk.
inline constexpr int kEncOk = 0;
inline constexpr int kEncOutputFull = -1;
inline constexpr int kEncUnconvertible = -2;
inline constexpr int kEncPartial = -3;
inline constexpr int kEncNoOutput = -4;

// The built-in converters (xmlCharEncodingFunc shape).
int UTF8ToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int UTF16LEToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int UTF8ToUTF16LE(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int UTF16BEToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int UTF8ToUTF16BE(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int UTF8ToUTF16(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int asciiToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
int UTF8Toascii(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
// Output side of the "HTML" encoding: the HTML family's entity encoder,
// returning the bytes written as every converter does.
int UTF8ToHtmlOutput(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);

// The iconv adapter with the converters' calling convention; chunk
// statuses as above.
namespace encoding {
int iconvConvert(iconv_t cd, unsigned char *out, int *outlen, const unsigned char *in,
                 int *inlen);
}  // namespace encoding

// True for a descriptor that was opened (neither NULL nor (iconv_t)-1).
inline bool iconvOpen(iconv_t cd) noexcept {
    return cd != nullptr && cd != reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
}

// Decodes the raw bytes pending in raw into decoded (the body of
// encoding::charEncInput): the bytes added, 0 when nothing was pending, -1 when
// growing fails, -2 on unconvertible input with nothing decoded. Without
// flush one call takes at most 64 KB into at most 128 KB of room.
int charEncInputBuf(xmlCharEncodingHandler *handler, xmlBuf *raw, xmlBuf *decoded,
                    bool flush) noexcept;

// Encodes the UTF-8 pending in utf8 into conv (the body of
// encoding::charEncOutput); with init only the prologue. Characters the target
// cannot hold become decimal character references.
int charEncOutputBuf(xmlCharEncodingHandler *handler, xmlBuf *utf8, xmlBuf *conv,
                     bool init) noexcept;

// Raises the encoding-domain report 6003 about the input or output side,
// with four bytes shown as "0x%02X 0x%02X 0x%02X 0x%02X"; bytes past avail
// show as 0x00 (nothing is read beyond what the buffer holds).
enum class ConvSide { Input, Output };
void encConversionError(ConvSide side, const unsigned char *bytes,
                        std::size_t avail) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_CORE_ENCODING_INTERNAL_H
