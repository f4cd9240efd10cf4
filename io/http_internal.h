// The HTTP client's connection record and the limits it works with.
#ifndef OSTREL2_IO_HTTP_INTERNAL_H
#define OSTREL2_IO_HTTP_INTERNAL_H

#include <cstddef>
#include <cstring>

#include <zlib.h>

#include <ostrel2/http.h>

// One request and its reply. Handed to callers as an opaque void*.
struct xmlNanoHTTPCtxt {
    char *protocol;     // the URL's scheme
    char *hostname;     // the server, without IP-literal brackets
    int port;           // 80 unless the URL gives one
    char *path;         // "/" when the URL has none
    char *query;        // the query as written (still escaped), or NULL
    int fd;             // connected socket, -1 when none
    int state;          // bit set of ostrel2::http::State
    char *out;          // the composed request
    char *outptr;       // next request byte to send
    char *in;           // received bytes (xmlMallocAtomic), NULL until needed
    char *content;      // where the body starts inside in
    char *inptr;        // end of the received bytes
    char *inrptr;       // next byte to hand out
    int inlen;          // bytes allocated at in
    int last;           // result of the last receive; -1 after a failure
    int returnValue;    // status code, 0 until a status line is read
    int version;        // HTTP version x 10
    int ContentLength;  // -1 when absent
    char *contentType;
    char *location;
    char *authHeader;
    char *encoding;
    char *mimeType;
    z_stream *strm;     // inflate stream of a gzip-encoded reply
    int usesGzip;
    int gzipEnded;      // the inflate stream reached its end
};

namespace ostrel2::http {

enum State : int { kWrite = 1, kRead = 2, kClosed = 4 };

inline constexpr int kInputFirstSize = 65000;
inline constexpr int kChunk = 4096;
inline constexpr int kMaxLine = 4096;  // a line holds at most kMaxLine - 1 bytes
inline constexpr int kMaxRedirects = 10;
inline constexpr int kMaxPort = 65535;

// True when s holds no byte that could end or split a request line: control
// bytes, space and DEL.
inline bool isSafeRequestText(const char *s) noexcept {
    if (s == nullptr) return true;
    for (; *s != 0; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Does the no_proxy pattern (one entry of the list, already cut) select
// host? A leading '.' is dropped; the rest must equal host or the end of it
// that follows a '.', ignoring case.
inline bool noProxyPatternMatches(const char *pattern, size_t len,
                                  const char *host) noexcept {
    if (len > 0 && pattern[0] == '.') {
        ++pattern;
        --len;
    }
    if (len == 0 || host == nullptr) return false;
    size_t hlen = std::strlen(host);
    if (hlen < len) return false;
    const char *tail = host + (hlen - len);
    for (size_t i = 0; i < len; ++i) {
        unsigned char a = static_cast<unsigned char>(tail[i]);
        unsigned char b = static_cast<unsigned char>(pattern[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return tail == host || tail[-1] == '.';
}

}  // namespace ostrel2::http

#endif  // OSTREL2_IO_HTTP_INTERNAL_H
