// The HTTP output back-end: the document is collected in memory (optionally
// compressed into a gzip stream built around raw deflate) and sent in one
// PUT or POST request when the buffer is closed.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include <ostrel2/error.h>
#include <ostrel2/http.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>

#include "core/error_internal.h"
#include "io/io_internal.h"

namespace {

// Opening a URI only builds a context with an empty body buffer; no request is made until the
// context is closed. Writes append to that buffer, through deflate when a compression level was
// given and unchanged otherwise. Closing fetches the finished body, hands it to the HTTP client
// with the method name, and turns the status code into 0 or -1. Both close functions and the
// discard function free the context, so it must not be used after any of them.
constexpr unsigned kInitialZSize = 32768;
constexpr size_t kGzipHeaderLen = 10;
constexpr size_t kGzipTrailerLen = 8;

// An in-memory gzip stream.
struct xmlZMemBuff {
    unsigned long size;  // bytes allocated at zbuff
    unsigned long crc;   // CRC-32 of the uncompressed bytes so far
    // Starts with the gzip header. The used length is not stored: it is zctrl.next_out - zbuff,
    // and zctrl.avail_out is kept equal to size minus that length.
    unsigned char *zbuff;
    z_stream zctrl;      // output position lies in zbuff
};
using xmlZMemBuffPtr = xmlZMemBuff *;

struct xmlIOHTTPOutputCtxt {
    int compression;  // gzip level 1-9, or 0 for a plain body
    // The context's own copy, released with it.
    char *uri;
    void *doc_buff;   // xmlZMemBuff with compression, else an xmlOutputBuffer
};
using xmlIOHTTPOutputCtxtPtr = xmlIOHTTPOutputCtxt *;

// Reports code 1546 with a formatted text as the first string.
void writeError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void writeError(const char *fmt, ...) {
    // Longer messages, for instance with a very long URI, are cut to 1023 characters by vsnprintf.
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    ostrel2::io::ioError(XML_FROM_IO, XML_IO_WRITE, text);
}

// Needs a zctrl that deflateInit2 has set up, which is why the failure paths of xmlCreateZMemBuff
// free the pieces by hand instead of calling this.
void xmlZMemBuffFree(xmlZMemBuffPtr buff) {
    if (buff == nullptr) return;
    deflateEnd(&buff->zctrl);
    xmlFree(buff->zbuff);
    xmlFree(buff);
}

xmlZMemBuffPtr xmlCreateZMemBuff(int compression) {
    if (compression < 1 || compression > 9) return nullptr;
    auto *buff = static_cast<xmlZMemBuffPtr>(xmlMalloc(sizeof(xmlZMemBuff)));
    if (buff == nullptr) {
        ostrel2::errMemory(XML_FROM_IO, "creating buffer context");
        return nullptr;
    }
    // Zeroing also sets zalloc, zfree and opaque to null, which deflateInit2 reads and takes as a
    // request for zlib's default allocators.
    std::memset(buff, 0, sizeof(*buff));
    buff->size = kInitialZSize;
    buff->zbuff = static_cast<unsigned char *>(xmlMalloc(buff->size));
    if (buff->zbuff == nullptr) {
        ostrel2::errMemory(XML_FROM_IO, "creating buffer");
        xmlFree(buff);
        return nullptr;
    }
    // Negative window bits ask for raw deflate without zlib's own header and checksum, because the
    // gzip header and trailer are written by this code.
    int z_err = deflateInit2(&buff->zctrl, compression, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (z_err != Z_OK) {
        xmlFree(buff->zbuff);
        xmlFree(buff);
        writeError("xmlCreateZMemBuff:  %s %d\n",
                   "Error initializing compression context.  ZLIB error:", z_err);
        return nullptr;
    }
    buff->crc = crc32(0L, nullptr, 0);
    static constexpr unsigned char header[kGzipHeaderLen] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};
    std::memcpy(buff->zbuff, header, kGzipHeaderLen);
    // Compressed data starts right behind the header, so at first 32768 - 10 = 32758 bytes are
    // free.
    buff->zctrl.next_out = buff->zbuff + kGzipHeaderLen;
    buff->zctrl.avail_out = static_cast<uInt>(buff->size - kGzipHeaderLen);
    return buff;
}

// Grows zbuff by ext_amt bytes and returns 0, or -1 with the old block and the stream position
// unchanged, so the buffer can still be freed normally.
int xmlZMemBuffExtend(xmlZMemBuffPtr buff, size_t ext_amt) {
    if (buff == nullptr) return -1;
    if (ext_amt == 0) return 0;
    size_t cur_used = static_cast<size_t>(buff->zctrl.next_out - buff->zbuff);
    size_t new_size = buff->size + ext_amt;
    // zlib counts its room in 32-bit words.
    unsigned char *tmp = nullptr;
    // The first test catches a wrapped sum, the second a size that avail_out cannot hold. Doubling
    // from 32768 therefore gets as far as 2147483648 bytes, and the next doubling to 4294967296 is
    // refused.
    if (new_size > buff->size && new_size <= UINT_MAX)
        tmp = static_cast<unsigned char *>(xmlRealloc(buff->zbuff, new_size));
    if (tmp == nullptr) {
        writeError("xmlZMemBuffExtend:  %s %lu bytes.\n",
                   "Allocation failure extending output buffer to",
                   static_cast<unsigned long>(new_size));
        return -1;
    }
    buff->size = new_size;
    buff->zbuff = tmp;
    // The block may have moved, so the output position is rebuilt from the offset saved before the
    // reallocation.
    buff->zctrl.next_out = tmp + cur_used;
    buff->zctrl.avail_out = static_cast<uInt>(new_size - cur_used);
    return 0;
}

// Compresses len bytes and returns len, or -1 on failure. len must not be negative, since it is
// cast to zlib's unsigned count; httpWrite filters such values out first.
int xmlZMemBuffAppend(xmlZMemBuffPtr buff, const char *src, int len) {
    if (buff == nullptr || src == nullptr) return -1;
    buff->zctrl.avail_in = static_cast<uInt>(len);
    buff->zctrl.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(src));
    while (buff->zctrl.avail_in > 0) {
        // Keep room for at least a fifth of the pending input.
        uInt min_accept = buff->zctrl.avail_in / 5;
        // With 4000 bytes pending, the buffer doubles once 800 or fewer are free. Below 5 pending
        // bytes the quotient is 0, so it doubles only when completely full; deflate thus has at
        // least one byte of room on each pass.
        if (buff->zctrl.avail_out <= min_accept && xmlZMemBuffExtend(buff, buff->size) == -1)
            return -1;
        int z_err = deflate(&buff->zctrl, Z_NO_FLUSH);
        if (z_err != Z_OK) {
            writeError("xmlZMemBuffAppend:  %s %d %s - %d", "Compression error while appending",
                       len, "bytes to buffer.  ZLIB error", z_err);
            return -1;
        }
    }
    // Uses src and len because deflate has advanced next_in and counted avail_in down to 0.
    buff->crc = crc32(buff->crc, reinterpret_cast<const Bytef *>(src), static_cast<uInt>(len));
    return len;
}

// Stores the low 32 bits, lowest byte first: 0x12345678 becomes 78 56 34 12.
void appendLE32(unsigned char *p, unsigned long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Finishes the stream, appends the trailer and hands out the whole gzip
// data: its length, or -1.
int xmlZMemBuffGetContent(xmlZMemBuffPtr buff, char **data_ref) {
    // The pointer handed out is zbuff itself, still owned by buff, so it is valid only until buff
    // is freed. The stream is finished here, so nothing can be appended afterwards.
    if (buff == nullptr || data_ref == nullptr) return -1;
    int z_err;
    do {
        // deflate cannot progress without room, so never offer it none.
        if (buff->zctrl.avail_out == 0 && xmlZMemBuffExtend(buff, buff->size) == -1) return -1;
        z_err = deflate(&buff->zctrl, Z_FINISH);
        // Z_OK from Z_FINISH means that output is still waiting for room, so the buffer doubles
        // and deflate is called again until it reports Z_STREAM_END.
        if (z_err == Z_OK && xmlZMemBuffExtend(buff, buff->size) == -1) return -1;
    } while (z_err == Z_OK);
    if (z_err != Z_STREAM_END) {
        writeError("xmlZMemBuffGetContent:  %s - %d\n", "Error flushing zlib buffers.  Error code",
                   z_err);
        return -1;
    }
    // With 3 bytes free, for example, adding 8 gives 11, and 3 remain after the trailer.
    if (buff->zctrl.avail_out < kGzipTrailerLen &&
        xmlZMemBuffExtend(buff, kGzipTrailerLen) == -1)
        return -1;
    appendLE32(buff->zctrl.next_out, buff->crc);
    // The gzip trailer holds the uncompressed length modulo 2^32, so dropping higher bits is
    // correct.
    appendLE32(buff->zctrl.next_out + 4, buff->zctrl.total_in);
    buff->zctrl.next_out += kGzipTrailerLen;
    buff->zctrl.avail_out -= static_cast<uInt>(kGzipTrailerLen);
    size_t zlgth = static_cast<size_t>(buff->zctrl.next_out - buff->zbuff);
    // The length travels on as an int, through content_lgth to the HTTP client.
    if (zlgth > static_cast<size_t>(INT_MAX)) return -1;
    *data_ref = reinterpret_cast<char *>(buff->zbuff);
    return static_cast<int>(zlgth);
}

void xmlIOHTTPOutputCtxtFree(xmlIOHTTPOutputCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    if (ctxt->uri != nullptr) xmlFree(ctxt->uri);
    if (ctxt->doc_buff != nullptr) {
        // compression decides which type doc_buff really has, so it must not change once the
        // buffer exists.
        if (ctxt->compression > 0)
            xmlZMemBuffFree(static_cast<xmlZMemBuffPtr>(ctxt->doc_buff));
        else
            xmlOutputBufferClose(static_cast<xmlOutputBufferPtr>(ctxt->doc_buff));
    }
    xmlFree(ctxt);
}

// Sends the collected body and frees the context on success and failure alike. Returns 0 only for
// a status from 200 to 299; a 404, for example, is reported and gives -1.
int xmlIOHTTPCloseWrite(void *context, const char *http_mthd) {
    auto *ctxt = static_cast<xmlIOHTTPOutputCtxtPtr>(context);
    if (ctxt == nullptr) return -1;
    char *http_content = nullptr;
    int content_lgth = 0;
    const char *content_encoding = nullptr;
    if (ctxt->compression > 0) {
        content_lgth = xmlZMemBuffGetContent(static_cast<xmlZMemBuffPtr>(ctxt->doc_buff), &http_content);
        // Each extra header line carries its own line end.
        content_encoding = "Content-Encoding: gzip\r\n";
    } else {
        auto *dbuff = static_cast<xmlOutputBufferPtr>(ctxt->doc_buff);
        http_content = const_cast<char *>(reinterpret_cast<const char *>(xmlOutputBufferGetContent(dbuff)));
        size_t size = xmlOutputBufferGetSize(dbuff);
        content_lgth = size > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(size);
    }
    if (http_content == nullptr || content_lgth < 0) {
        writeError("xmlIOHTTPCloseWrite:  %s '%s' %s '%s'.\n", "Error retrieving content.\nUnable to",
                   http_mthd, "data to URI", ctxt->uri);
        // Freed only after the message, which still reads ctxt->uri.
        xmlIOHTTPOutputCtxtFree(ctxt);
        return -1;
    }
    int close_rc = -1;
    char *content_type = const_cast<char *>("text/xml");
    void *http_ctxt = xmlNanoHTTPMethod(ctxt->uri, http_mthd, http_content, &content_type,
                                        content_encoding, content_lgth);
    if (http_ctxt != nullptr) {
        int http_rtn = xmlNanoHTTPReturnCode(http_ctxt);
        if (http_rtn >= 200 && http_rtn < 300) {
            close_rc = 0;
        } else {
            writeError("xmlIOHTTPCloseWrite: HTTP '%s' of %d %s\n'%s' %s %d\n", http_mthd,
                       content_lgth, "bytes to URI", ctxt->uri, "failed.  HTTP return code:",
                       http_rtn);
        }
        xmlNanoHTTPClose(http_ctxt);
        // Without an HTTP context, content_type may still point at the string literal, which must
        // not reach xmlFree.
        if (content_type != nullptr) xmlFree(content_type);
    }
    // http_content points into doc_buff, so the context has to outlive the request.
    xmlIOHTTPOutputCtxtFree(ctxt);
    return close_rc;
}

}  // namespace

extern "C" {

// Levels 1 to 9 select gzip; any other value, such as 0, -1 or 10, gives a plain body and leaves
// compression at 0.
void *xmlIOHTTPOpenW(const char *post_uri, int compression) {
    if (post_uri == nullptr) return nullptr;
    auto *ctxt = static_cast<xmlIOHTTPOutputCtxtPtr>(xmlMalloc(sizeof(xmlIOHTTPOutputCtxt)));
    if (ctxt == nullptr) {
        ostrel2::errMemory(XML_FROM_IO, "creating HTTP output context");
        return nullptr;
    }
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->uri = xmlMemStrdup(post_uri);
    if (ctxt->uri == nullptr) {
        ostrel2::errMemory(XML_FROM_IO, "copying URI");
        xmlFree(ctxt);
        return nullptr;
    }
    if (compression > 0 && compression <= 9) {
        // Set before doc_buff is created, so that the context describes its buffer correctly
        // whenever it is freed.
        ctxt->compression = compression;
        ctxt->doc_buff = xmlCreateZMemBuff(compression);
    } else {
        ctxt->doc_buff = ostrel2::io::allocOutputBufferInternal(nullptr);
    }
    if (ctxt->doc_buff == nullptr) {
        xmlIOHTTPOutputCtxtFree(ctxt);
        return nullptr;
    }
    return ctxt;
}

}  // extern "C"

// Has the one-argument form of a back-end's open callback, so names opened this way are sent
// uncompressed.
void *ostrel2::io::httpOpenWDefault(const char *URI) { return xmlIOHTTPOpenW(URI, 0); }

int ostrel2::io::httpWrite(void *context, const char *buffer, int len) {
    auto *ctxt = static_cast<xmlIOHTTPOutputCtxtPtr>(context);
    if (ctxt == nullptr || ctxt->doc_buff == nullptr || buffer == nullptr) return -1;
    // Nothing is appended and no error is reported; the caller gets its own zero or negative
    // length back.
    if (len <= 0) return len;
    if (ctxt->compression > 0)
        len = xmlZMemBuffAppend(static_cast<xmlZMemBuffPtr>(ctxt->doc_buff), buffer, len);
    else
        len = xmlOutputBufferWrite(static_cast<xmlOutputBufferPtr>(ctxt->doc_buff), len, buffer);
    if (len < 0)
        writeError("xmlIOHTTPWrite:  %s\n%s '%s'.\n", "Error appending to internal buffer.",
                   "Error sending document to URI", ctxt->uri);
    return len;
}

int ostrel2::io::httpClosePut(void *context) { return xmlIOHTTPCloseWrite(context, "PUT"); }

// Drops the collected document without sending a request.
void ostrel2::io::httpDiscard(void *context) {
    xmlIOHTTPOutputCtxtFree(static_cast<xmlIOHTTPOutputCtxtPtr>(context));
}

int ostrel2::io::httpClosePost(void *context) { return xmlIOHTTPCloseWrite(context, "POST"); }
