/* Character encodings and converters. */
#ifndef OSTREL2_ENCODING_H
#define OSTREL2_ENCODING_H

#include <iconv.h>

#include <ostrel2/exports.h>
#include <ostrel2/forward.h>

/* Encodings the library names; -1 for a name it does not recognise. */
typedef enum {
    XML_CHAR_ENCODING_ERROR = -1,
    XML_CHAR_ENCODING_NONE = 0,
    XML_CHAR_ENCODING_UTF8 = 1,
    XML_CHAR_ENCODING_UTF16LE = 2,
    XML_CHAR_ENCODING_UTF16BE = 3,
    XML_CHAR_ENCODING_UCS4LE = 4,     /* byte order 4321 */
    XML_CHAR_ENCODING_UCS4BE = 5,     /* byte order 1234 */
    XML_CHAR_ENCODING_EBCDIC = 6,
    XML_CHAR_ENCODING_UCS4_2143 = 7,
    XML_CHAR_ENCODING_UCS4_3412 = 8,
    XML_CHAR_ENCODING_UCS2 = 9,
    XML_CHAR_ENCODING_8859_1 = 10,
    XML_CHAR_ENCODING_8859_2 = 11,
    XML_CHAR_ENCODING_8859_3 = 12,
    XML_CHAR_ENCODING_8859_4 = 13,
    XML_CHAR_ENCODING_8859_5 = 14,
    XML_CHAR_ENCODING_8859_6 = 15,
    XML_CHAR_ENCODING_8859_7 = 16,
    XML_CHAR_ENCODING_8859_8 = 17,
    XML_CHAR_ENCODING_8859_9 = 18,
    XML_CHAR_ENCODING_2022_JP = 19,
    XML_CHAR_ENCODING_SHIFT_JIS = 20,
    XML_CHAR_ENCODING_EUC_JP = 21,
    XML_CHAR_ENCODING_ASCII = 22
} xmlCharEncoding;

/* A converter. *outlen holds the room at out on entry and the bytes written
 * on return; *inlen the bytes at in on entry and the bytes consumed on
 * return. Result: the bytes written (0 or more) after a harmless stop,
 * -2 for input it cannot convert, -1 for missing arguments. An output
 * converter called with a NULL in writes its prologue only. */
typedef int (*xmlCharEncodingFunc)(unsigned char *out, int *outlen,
                                   const unsigned char *in, int *inlen);
/* The same shape, named by direction. */
typedef xmlCharEncodingFunc xmlCharEncodingInputFunc;
typedef xmlCharEncodingFunc xmlCharEncodingOutputFunc;

/* A named pair of converters to and from UTF-8, or two iconv descriptors. */
struct xmlCharEncodingHandler {
    char *name;
    xmlCharEncodingFunc input;  /* to UTF-8 */
    xmlCharEncodingFunc output; /* from UTF-8 */
    iconv_t iconv_in;           /* encoding to UTF-8, or NULL */
    iconv_t iconv_out;          /* UTF-8 to the encoding, or NULL */
};

OSTREL2_BEGIN_DECLS

/* Handlers and their registry. */
OSTREL2_API void xmlInitCharEncodingHandlers(void);
OSTREL2_API void xmlCleanupCharEncodingHandlers(void);
OSTREL2_API void xmlRegisterCharEncodingHandler(xmlCharEncodingHandlerPtr handler);
OSTREL2_API xmlCharEncodingHandlerPtr xmlGetCharEncodingHandler(xmlCharEncoding enc);
OSTREL2_API xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char *name);
OSTREL2_API xmlCharEncodingHandlerPtr xmlNewCharEncodingHandler(const char *name,
                                                                xmlCharEncodingFunc input,
                                                                xmlCharEncodingFunc output);
OSTREL2_API int xmlCharEncCloseFunc(xmlCharEncodingHandler *handler);

/* Aliases: process-wide, no lock. */
OSTREL2_API int xmlAddEncodingAlias(const char *name, const char *alias);
OSTREL2_API int xmlDelEncodingAlias(const char *alias);
OSTREL2_API const char *xmlGetEncodingAlias(const char *alias);
OSTREL2_API void xmlCleanupEncodingAliases(void);

/* Names and detection. */
OSTREL2_API xmlCharEncoding xmlParseCharEncoding(const char *name);
OSTREL2_API const char *xmlGetCharEncodingName(xmlCharEncoding enc);
OSTREL2_API xmlCharEncoding xmlDetectCharEncoding(const unsigned char *in, int len);

/* Conversion over the older public buffers. */
OSTREL2_API int xmlCharEncOutFunc(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                  xmlBufferPtr in);
OSTREL2_API int xmlCharEncInFunc(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                 xmlBufferPtr in);
OSTREL2_API int xmlCharEncFirstLine(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                    xmlBufferPtr in);

/* One chunk through a handler's input side: 0 success, -1 output full,
 * -2 unconvertible input, -3 input ends inside a character. */
OSTREL2_API int xmlEncInputChunk(xmlCharEncodingHandler *handler, unsigned char *out,
                                 int *outlen, const unsigned char *in, int *inlen);

/* Bytes of the undecoded input that the parser has consumed on its current
 * input stream, or -1 when that cannot be told. */
OSTREL2_API long xmlByteConsumed(xmlParserCtxtPtr ctxt);

/* The Latin-1 converters. */
OSTREL2_API int UTF8Toisolat1(unsigned char *out, int *outlen, const unsigned char *in,
                              int *inlen);
OSTREL2_API int isolat1ToUTF8(unsigned char *out, int *outlen, const unsigned char *in,
                              int *inlen);

OSTREL2_END_DECLS

#endif /* OSTREL2_ENCODING_H */
