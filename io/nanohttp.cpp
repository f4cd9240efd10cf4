// A small blocking HTTP/1.0 client: enough to fetch documents and DTDs and
// to upload a serialized document with PUT or POST.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <ostrel2/error.h>
#include <ostrel2/http.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/error_internal.h"
#include "io/http_internal.h"
#include "io/io_internal.h"
#include "io/socket_internal.h"

namespace {

using ostrel2::http::kChunk;
using ostrel2::http::State;
using Ctxt = xmlNanoHTTPCtxt;

// Process-wide proxy settings; set up before threads make requests.
char *proxyHost = nullptr;
// Has a meaning only together with proxyHost.
int proxyPort = 0;
// Set once the environment has been read, so that later requests skip it; xmlNanoHTTPCleanup
// clears it and the next request reads the environment again.
bool initialized = false;

void httpError(int code, const char *what) { ostrel2::io::ioError(XML_FROM_HTTP, code, what); }
void httpMemory(const char *what) { ostrel2::errMemory(XML_FROM_HTTP, what); }

bool startsWithNoCase(const char *s, const char *prefix) {
    size_t n = std::strlen(prefix);
    return xmlStrncasecmp(reinterpret_cast<const xmlChar *>(s),
                          reinterpret_cast<const xmlChar *>(prefix),
                          static_cast<int>(n)) == 0;
}

const char *skipBlanks(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// NULL gives NULL, so a NULL result means a memory failure only when the source was not NULL.
// scanURL relies on this for the optional query.
char *copyString(const char *s) { return s != nullptr ? xmlMemStrdup(s) : nullptr; }

// Takes the pointer by reference and leaves it NULL, so the same field can be freed again or
// refilled without a dangling value.
void freeString(char *&s) {
    if (s != nullptr) xmlFree(s);
    s = nullptr;
}

// ---- proxy --------------------------------------------------------------

// Is host to be contacted directly according to no_proxy?
bool bypassesProxy(const char *host) {
    const char *env = std::getenv("no_proxy");
    if (env == nullptr) return false;
    const char *p = env;
    // Walks the comma-separated list and hands each item to the matcher as start and length,
    // without copying. "a.org, b.org" yields two items of five characters, the blank before the
    // second being skipped.
    while (*p != 0) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        const char *start = p;
        while (*p != 0 && *p != ',') ++p;
        if (ostrel2::http::noProxyPatternMatches(start, static_cast<size_t>(p - start), host))
            return true;
        if (*p == ',') ++p;
    }
    return false;
}

// ---- connection records ---------------------------------------------------

void freeCtxt(Ctxt *ctxt) {
    // Works on a record at any stage of construction, because newCtxt zeroes the fields and sets
    // fd to -1 before anything can fail.
    if (ctxt == nullptr) return;
    freeString(ctxt->protocol);
    freeString(ctxt->hostname);
    freeString(ctxt->path);
    freeString(ctxt->query);
    if (ctxt->out != nullptr) xmlFree(ctxt->out);
    if (ctxt->in != nullptr) xmlFree(ctxt->in);
    freeString(ctxt->contentType);
    freeString(ctxt->location);
    freeString(ctxt->authHeader);
    freeString(ctxt->encoding);
    freeString(ctxt->mimeType);
    if (ctxt->strm != nullptr) {
        // zlib keeps its own memory behind the stream, which must go before the struct does. strm
        // is stored only after inflateInit2 succeeded, so it can be ended here.
        inflateEnd(ctxt->strm);
        xmlFree(ctxt->strm);
    }
    // Tested against 0 inclusive, since 0 is a valid descriptor and -1 stands for none.
    if (ctxt->fd >= 0) ostrel2::net::closeSocket(ctxt->fd);
    ctxt->fd = -1;
    xmlFree(ctxt);
}

// Fills protocol, host, port, path and query from the URL. Returns false
// after a report when the URL cannot be requested.
bool scanURL(Ctxt *ctxt, const char *URL) {
    xmlURIPtr uri = xmlParseURIRaw(URL, 1);
    if (uri == nullptr) {
        httpError(XML_HTTP_URL_SYNTAX, "Not a valid HTTP URI");
        return false;
    }
    bool ok = true;
    // Without a scheme or server nothing is copied; protocol then stays NULL and the check after
    // the URI is freed reports it.
    if (uri->scheme != nullptr && uri->server != nullptr) {
        ctxt->protocol = copyString(uri->scheme);
        const char *server = uri->server;
        size_t slen = std::strlen(server);
        // Strips the brackets of a literal IPv6 host for the connection: "[::1]" has length 5, and
        // the 3 characters "::1" are kept.
        if (slen > 2 && server[0] == '[' && server[slen - 1] == ']')
            ctxt->hostname = reinterpret_cast<char *>(
                xmlStrndup(reinterpret_cast<const xmlChar *>(server + 1),
                           static_cast<int>(slen - 2)));
        else
            ctxt->hostname = copyString(server);
        ctxt->path = copyString(uri->path != nullptr ? uri->path : "/");
        // The query goes out as written: the decoded form could carry bytes
        // that end the request line.
        const char *query = uri->query_raw != nullptr ? uri->query_raw : uri->query;
        if (query != nullptr) ctxt->query = copyString(query);
        // A port of 0 means that the URL names none, and the 80 set by newCtxt stays.
        if (uri->port != 0) ctxt->port = uri->port;
        if (ctxt->protocol == nullptr || ctxt->hostname == nullptr ||
            ctxt->path == nullptr || (query != nullptr && ctxt->query == nullptr)) {
            httpMemory("allocating context");
            ok = false;
        }
    }
    // What the record needs has been copied by now, so the parsed URI can go before the remaining
    // checks, which look at the copies.
    xmlFreeURI(uri);
    if (!ok) return false;
    if (ctxt->protocol == nullptr || std::strcmp(ctxt->protocol, "http") != 0) {
        httpError(XML_HTTP_URL_SYNTAX, "Not a valid HTTP URI");
        return false;
    }
    if (ctxt->hostname == nullptr || ctxt->hostname[0] == 0) {
        httpError(XML_HTTP_UNKNOWN_HOST, "Failed to identify host in URI");
        return false;
    }
    // Refuse what would let a document inject request lines or headers, and
    // ports that do not exist.
    if (ctxt->port < 1 || ctxt->port > ostrel2::http::kMaxPort ||
        !ostrel2::http::isSafeRequestText(ctxt->hostname) ||
        !ostrel2::http::isSafeRequestText(ctxt->path) ||
        !ostrel2::http::isSafeRequestText(ctxt->query)) {
        httpError(XML_HTTP_URL_SYNTAX, "Not a valid HTTP URI");
        return false;
    }
    return true;
}

Ctxt *newCtxt(const char *URL) {
    auto *ctxt = static_cast<Ctxt *>(xmlMalloc(sizeof(Ctxt)));
    if (ctxt == nullptr) {
        httpMemory("allocating context");
        return nullptr;
    }
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->port = 80;
    ctxt->fd = -1;
    // -1 marks the length as not announced, since 0 is a length a server can really send.
    ctxt->ContentLength = -1;
    if (!scanURL(ctxt, URL)) {
        freeCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

// ---- receiving ----------------------------------------------------------

// One receive step: bytes added, 0 at the end of the reply, -1 on failure.
// Failures stick, so a broken body is never mistaken for a complete one.
int recvStep(Ctxt *ctxt) {
    if (ctxt->last < 0) return -1;
    // Outside the reading state the socket is not touched: once the end has been seen, further
    // calls keep returning 0.
    if ((ctxt->state & State::kRead) == 0) return 0;
    if (ctxt->in == nullptr) {
        ctxt->in = static_cast<char *>(xmlMallocAtomic(ostrel2::http::kInputFirstSize));
        if (ctxt->in == nullptr) {
            httpMemory("allocating input");
            ctxt->last = -1;
            return -1;
        }
        ctxt->inlen = ostrel2::http::kInputFirstSize;
        // in is the start of the block, inrptr the next unread byte and inptr the end of what was
        // received, so inptr - inrptr bytes are pending. content marks the start of the body.
        ctxt->inptr = ctxt->content = ctxt->inrptr = ctxt->in;
    }
    // Once more than a chunk has been consumed, the pending bytes move to the front instead of the
    // block growing. With 5000 consumed and 200 pending, delta is 5000, inrptr returns to offset 0
    // and inptr to 200.
    if (ctxt->inrptr > ctxt->in + kChunk) {
        ptrdiff_t delta = ctxt->inrptr - ctxt->in;
        ptrdiff_t pending = ctxt->inptr - ctxt->inrptr;
        std::memmove(ctxt->in, ctxt->inrptr, static_cast<size_t>(pending));
        ctxt->inrptr -= delta;
        ctxt->inptr -= delta;
        // When the start of the body itself was dropped by the move, content is held at the start
        // of the block rather than pointing before it.
        ctxt->content = ctxt->content - ctxt->in >= delta ? ctxt->content - delta : ctxt->in;
    }
    if (ctxt->inlen - (ctxt->inptr - ctxt->in) < kChunk) {
        // The positions are kept as offsets because xmlRealloc may move the block and leave the
        // old pointers invalid.
        ptrdiff_t used = ctxt->inptr - ctxt->in;
        ptrdiff_t readOff = ctxt->inrptr - ctxt->in;
        ptrdiff_t contentOff = ctxt->content - ctxt->in;
        char *grown = nullptr;
        // Doubling beyond this would overflow the int inlen, so an oversized reply takes the same
        // path as a memory failure.
        if (ctxt->inlen <= INT_MAX / 2)
            grown = static_cast<char *>(xmlRealloc(ctxt->in, static_cast<size_t>(ctxt->inlen) * 2));
        if (grown == nullptr) {
            httpMemory("allocating input buffer");
            // A failed realloc leaves the old block allocated. It is freed here and every pointer
            // into it cleared, so that callers see nothing pending instead of freed memory.
            xmlFree(ctxt->in);
            ctxt->in = ctxt->inptr = ctxt->inrptr = ctxt->content = nullptr;
            ctxt->inlen = 0;
            ctxt->last = -1;
            return -1;
        }
        ctxt->in = grown;
        ctxt->inlen *= 2;
        ctxt->inptr = grown + used;
        ctxt->inrptr = grown + readOff;
        ctxt->content = grown + contentOff;
    }
    size_t got = 0;
    switch (ostrel2::net::recvSome(ctxt->fd, ctxt->inptr, kChunk, &got)) {
    case ostrel2::net::RecvStatus::Data:
        ctxt->inptr += got;
        ctxt->last = static_cast<int>(got);
        return ctxt->last;
    case ostrel2::net::RecvStatus::End:
        ctxt->last = 0;
        // Leaving the reading state makes the end permanent for later calls.
        ctxt->state &= ~State::kRead;
        return 0;
    case ostrel2::net::RecvStatus::Failed:
        break;
    }
    ctxt->last = -1;
    return -1;
}

// A header line as a new string. A line that cannot be copied breaks the
// reply off: taken for the end of the headers, it would let the rest of them
// pass for the body.
char *copyLine(Ctxt *ctxt, char *buf, size_t n) {
    // Writes at index n, so the caller must have kept one byte of buf free; readLine stops filling
    // at sizeof(buf) - 1.
    buf[n] = 0;
    char *line = xmlMemStrdup(buf);
    if (line == nullptr) {
        httpMemory("allocating header line");
        ctxt->last = -1;
    }
    return line;
}

// Next header line as a new string (carriage returns dropped); NULL at the
// end of the reply or on failure (ctxt->last tells which).
char *readLine(Ctxt *ctxt) {
    char buf[ostrel2::http::kMaxLine];
    size_t n = 0;
    while (n < sizeof(buf) - 1) {
        // Refills when the received bytes are used up. The buffer may move in that step, so the
        // pointers are read from the record again afterwards.
        if (ctxt->inrptr == ctxt->inptr) {
            int rc = recvStep(ctxt);
            if (rc < 0) return nullptr;
            if (rc == 0) {
                // A last line without a line end is still returned; NULL means the end only when
                // nothing was gathered.
                if (n == 0) return nullptr;
                return copyLine(ctxt, buf, n);
            }
        }
        char c = *ctxt->inrptr++;
        if (c == '\n') return copyLine(ctxt, buf, n);
        if (c != '\r') buf[n++] = c;
    }
    // The line is cut; when nothing but its line end follows the cut, that
    // line end is this line's: read as an empty line of its own, it would
    // end the headers and turn the rest of them into body.
    for (;;) {
        if (ctxt->inrptr == ctxt->inptr && recvStep(ctxt) <= 0) break;
        if (*ctxt->inrptr == '\r') {
            ++ctxt->inrptr;
            continue;
        }
        if (*ctxt->inrptr == '\n') ++ctxt->inrptr;
        break;
    }
    // A failure while looking for the line end discards the cut line as well, since the reply is
    // broken.
    if (ctxt->last < 0) return nullptr;
    return copyLine(ctxt, buf, n);
}

// Bounded decimal: the digits at *p (at least one), or -1 past limit.
long parseDecimal(const char *&p, long limit) {
    // Moves p past the digits on success. The limit is tested after each digit: with limit 999,
    // "2000" passes 2, 20 and 200 and fails when v reaches 2000. Text without a leading digit
    // gives -1 too.
    if (*p < '0' || *p > '9') return -1;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > limit) return -1;
        ++p;
    }
    return v;
}

// Reads "HTTP/1.1 200 OK" from behind the slash: major 1 gives version 10, the minor digit makes
// it 11, and the status is 200. A malformed line returns early and leaves the record's version and
// status as they were.
void scanStatusLine(Ctxt *ctxt, const char *line) {
    const char *p = line + 5;
    long major = 0;
    if (*p >= '0' && *p <= '9') {
        major = parseDecimal(p, 1000);
        if (major < 0) return;
    }
    int version = static_cast<int>(major) * 10;
    if (*p == '.') {
        ++p;
        // One minor digit counts and further ones are skipped, so version stays a two-digit code
        // for usual versions.
        if (*p >= '0' && *p <= '9') version += *p++ - '0';
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p != ' ' && *p != '\t') return;
    p = skipBlanks(p);
    long status = parseDecimal(p, 999);
    if (status < 0) return;
    // The status must end at a blank or the end of the line; "200x" is not taken as 200.
    if (*p != 0 && *p != ' ' && *p != '\t') return;
    ctxt->returnValue = static_cast<int>(status);
    ctxt->version = version;
}

// The terminating NUL counts as a delimiter, which is what stops the scanning loops at the end of
// a header value.
bool isTypeDelimiter(char c) { return c == 0 || c == ';' || c == ',' || c == ' ' || c == '\t'; }

// Replaces field with the n bytes at value. A header that cannot be kept
// breaks the reply off: a reply without its content type or location
// would be taken for another one.
void setHeaderValue(Ctxt *ctxt, char *&field, const char *value, size_t n) {
    // The old value is freed before the copy is made, so value must not point into field. A
    // repeated header thus replaces the earlier one.
    freeString(field);
    field = reinterpret_cast<char *>(
        xmlStrndup(reinterpret_cast<const xmlChar *>(value), static_cast<int>(n)));
    if (field == nullptr) {
        httpMemory("allocating header value");
        ctxt->last = -1;
    }
}

void setHeaderValue(Ctxt *ctxt, char *&field, const char *value) {
    setHeaderValue(ctxt, field, value, std::strlen(value));
}

// Splits "text/html; charset=utf-8" three ways: contentType keeps the whole value, mimeType gets
// "text/html" and encoding gets "utf-8".
void scanContentType(Ctxt *ctxt, const char *value) {
    value = skipBlanks(value);
    setHeaderValue(ctxt, ctxt->contentType, value);
    const char *end = value;
    while (!isTypeDelimiter(*end)) ++end;
    setHeaderValue(ctxt, ctxt->mimeType, value, static_cast<size_t>(end - value));
    const char *cs = std::strstr(value, "charset=");
    if (cs != nullptr) {
        // Steps over the 8 characters of "charset=".
        cs += 8;
        end = cs;
        while (!isTypeDelimiter(*end)) ++end;
        setHeaderValue(ctxt, ctxt->encoding, cs, static_cast<size_t>(end - cs));
    }
}

// A value not starting with a slash is kept as sent. A path is completed with this request's host,
// so that the redirect loop can use location as a full URL.
void scanLocation(Ctxt *ctxt, const char *value) {
    value = skipBlanks(value);
    if (value[0] != '/') {
        setHeaderValue(ctxt, ctxt->location, value);
        return;
    }
    // A path on the same server: keep the port the request went to.
    freeString(ctxt->location);
    char port[16] = "";
    if (ctxt->port != 80) std::snprintf(port, sizeof(port), ":%d", ctxt->port);
    size_t len = 7 + std::strlen(ctxt->hostname) + std::strlen(port) + std::strlen(value) + 1;
    auto *loc = static_cast<char *>(xmlMallocAtomic(len));
    if (loc == nullptr) {
        httpMemory("allocating location");
        ctxt->last = -1;
        return;
    }
    std::snprintf(loc, len, "http://%s%s%s", ctxt->hostname, port, value);
    ctxt->location = loc;
}

void scanContentEncoding(Ctxt *ctxt, const char *value) {
    value = skipBlanks(value);
    if (!startsWithNoCase(value, "gzip")) return;
    // Set before the decoder is prepared: if that fails, strm stays NULL and xmlNanoHTTPRead
    // returns -1 instead of passing compressed bytes off as the document.
    ctxt->usesGzip = 1;
    // A second such header must not replace a stream already set up, which would leak it.
    if (ctxt->strm != nullptr) return;
    auto *strm = static_cast<z_stream *>(xmlMalloc(sizeof(z_stream)));
    if (strm == nullptr) return;
    std::memset(strm, 0, sizeof(*strm));
    // In zlib 31 is the largest window, 15 bits, plus 16 to select the gzip wrapper instead of the
    // zlib one.
    if (inflateInit2(strm, 31) != Z_OK) {
        xmlFree(strm);
        return;
    }
    ctxt->strm = strm;
}

// A missing or too large number leaves the length unknown. Text behind the digits is not looked
// at.
void scanContentLength(Ctxt *ctxt, const char *value) {
    const char *p = skipBlanks(value);
    long v = parseDecimal(p, INT_MAX);
    ctxt->ContentLength = v < 0 ? -1 : static_cast<int>(v);
}

// The numbers added to line are the lengths of the names with their colon, 13 for "Content-Type:",
// so a changed name needs a changed offset.
void scanHeaderLine(Ctxt *ctxt, const char *line) {
    if (std::strncmp(line, "HTTP/", 5) == 0) {
        scanStatusLine(ctxt, line);
    } else if (startsWithNoCase(line, "Content-Type:")) {
        scanContentType(ctxt, line + 13);
    } else if (startsWithNoCase(line, "ContentType:")) {
        // The spelling without a hyphen counts only while no content type is known, so it cannot
        // displace the proper header.
        if (ctxt->contentType == nullptr) scanContentType(ctxt, line + 12);
    } else if (startsWithNoCase(line, "Location:")) {
        scanLocation(ctxt, line + 9);
    } else if (startsWithNoCase(line, "WWW-Authenticate:")) {
        setHeaderValue(ctxt, ctxt->authHeader, skipBlanks(line + 17));
    } else if (startsWithNoCase(line, "Proxy-Authenticate:")) {
        // Shares its field with WWW-Authenticate; when a reply carries both, the later line stays.
        setHeaderValue(ctxt, ctxt->authHeader, skipBlanks(line + 19));
    } else if (startsWithNoCase(line, "Content-Encoding:")) {
        scanContentEncoding(ctxt, line + 17);
    } else if (startsWithNoCase(line, "Content-Length:")) {
        scanContentLength(ctxt, line + 15);
    }
}

// ---- requests -----------------------------------------------------------

// Builds the request by running the same steps twice: once to measure,
// once to write.
class RequestWriter {
  public:
    // A NULL dest makes a writer that measures and copies nothing.
    explicit RequestWriter(char *dest, size_t room) : dest_(dest), room_(room) {}
    void add(const char *s) { addN(s, std::strlen(s)); }
    void addN(const char *s, size_t n) {
        // The strict comparison keeps one byte for the NUL: with room 10 and 4 bytes written, 5
        // more are copied and 6 are not. len_ grows either way, so it gives the length needed.
        if (dest_ != nullptr && len_ + n < room_) std::memcpy(dest_ + len_, s, n);
        len_ += n;
    }
    void addInt(int v) {
        // 16 bytes hold any 32-bit int: "-2147483648" takes 11 and the NUL one more.
        char num[16];
        int n = std::snprintf(num, sizeof(num), "%d", v);
        addN(num, static_cast<size_t>(n));
    }
    size_t length() const { return len_; }

  private:
    char *dest_;
    size_t room_;
    size_t len_ = 0;
};

// Must add the same text for the same arguments, since the buffer of the second pass has the size
// found by the first. The body is not part of it; performRequest sends that separately.
void composeRequest(RequestWriter &w, const Ctxt *ctxt, bool viaProxy, const char *method,
                    const char *contentType, const char *headers, const char *input, int ilen) {
    w.add(method);
    w.add(" ");
    // A proxy needs the full URL to know where to forward the request; a server asked directly
    // gets just path and query.
    if (viaProxy) {
        w.add("http://");
        w.add(ctxt->hostname);
        if (ctxt->port != 80) {
            w.add(":");
            w.addInt(ctxt->port);
        }
    }
    w.add(ctxt->path);
    if (ctxt->query != nullptr) {
        w.add("?");
        w.add(ctxt->query);
    }
    w.add(" HTTP/1.0\r\nHost: ");
    w.add(ctxt->hostname);
    if (ctxt->port != 80) {
        w.add(":");
        w.addInt(ctxt->port);
    }
    w.add("\r\nAccept-Encoding: gzip\r\n");
    if (contentType != nullptr) {
        w.add("Content-Type: ");
        w.add(contentType);
        w.add("\r\n");
    }
    // Copied as they are, so caller headers have to end with their own CR LF, or the next line
    // would run into them.
    if (headers != nullptr) w.add(headers);
    if (input != nullptr) {
        w.add("Content-Length: ");
        w.addInt(ilen);
        // Ends the length line and adds the empty line that closes the headers. Without a body,
        // the single CR LF below does the same.
        w.add("\r\n\r\n");
    } else {
        w.add("\r\n");
    }
}

// Connects, sends the request and reads the headers. false after a report.
bool performRequest(Ctxt *ctxt, const char *method, const char *input, const char *contentType,
                    const char *headers, int ilen) {
    bool viaProxy = proxyHost != nullptr && !bypassesProxy(ctxt->hostname);
    int fd = viaProxy ? ostrel2::net::connectHost(proxyHost, proxyPort)
                      : ostrel2::net::connectHost(ctxt->hostname, ctxt->port);
    if (fd < 0) return false;
    // Stored at once, so that freeCtxt closes the connection whichever later step fails.
    ctxt->fd = fd;

    if (input != nullptr && ilen < 0) ilen = 0;
    RequestWriter measure(nullptr, 0);
    composeRequest(measure, ctxt, viaProxy, method, contentType, headers, input, ilen);
    // One byte more than the text, for the NUL written after the second pass.
    size_t size = measure.length() + 1;
    ctxt->out = static_cast<char *>(xmlMallocAtomic(size));
    if (ctxt->out == nullptr) {
        httpMemory("allocating header buffer");
        return false;
    }
    RequestWriter write(ctxt->out, size);
    composeRequest(write, ctxt, viaProxy, method, contentType, headers, input, ilen);
    ctxt->out[write.length()] = 0;
    ctxt->outptr = ctxt->out;

    // While the request goes out recvStep would not read; the state must change to kRead before
    // the first header line is asked for.
    ctxt->state = State::kWrite;
    if (ostrel2::net::sendAll(fd, ctxt->out, write.length()) != 0) return false;
    if (input != nullptr && ilen > 0 &&
        ostrel2::net::sendAll(fd, input, static_cast<size_t>(ilen)) != 0)
        return false;
    ctxt->state = State::kRead;

    // Ends at the empty line behind the headers, at the end of the reply or at a failure.
    // recvStep, copyLine and the header scanners signal failures by setting last to -1.
    while (ctxt->last >= 0) {
        char *line = readLine(ctxt);
        if (line == nullptr) break;
        if (line[0] == 0) {
            // Body bytes that arrived in the same block as the headers are already pending from
            // here on.
            ctxt->content = ctxt->inrptr;
            xmlFree(line);
            break;
        }
        scanHeaderLine(ctxt, line);
        xmlFree(line);
    }
    // A reply cut off by a failure is no reply.
    return ctxt->last >= 0;
}

// Receives the rest of the body; false when the reply broke off.
bool fetchBody(Ctxt *ctxt) {
    // Gathers the body in the record's buffer without moving inrptr. A positive announced length
    // ends the wait as soon as that many bytes are pending, without waiting for the server to
    // close; otherwise reading goes on to the end of the reply.
    for (;;) {
        if (ctxt->ContentLength > 0 && ctxt->inptr != nullptr &&
            ctxt->inptr - ctxt->inrptr >= ctxt->ContentLength)
            return true;
        int rc = recvStep(ctxt);
        if (rc == 0) return true;
        if (rc < 0) return false;
    }
}

int writeAll(int fd, const char *data, size_t len) {
    // write may take fewer bytes than offered, so the loop advances by what was taken and retries
    // after a signal.
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes the body to fd and closes the connection (and fd unless it is
// standard output).
int saveTo(Ctxt *ctxt, int fd) {
    int ret = 0;
    if (!fetchBody(ctxt)) {
        ret = -1;
    } else if (ctxt->inptr != nullptr && ctxt->inptr > ctxt->inrptr) {
        size_t len = static_cast<size_t>(ctxt->inptr - ctxt->inrptr);
        if (writeAll(fd, ctxt->inrptr, len) != 0) ret = -1;
    }
    // Frees the record and with it the buffer just written from, so it must come after writeAll.
    // It runs on failure too: the caller's context is gone either way.
    xmlNanoHTTPClose(ctxt);
    if (fd != STDOUT_FILENO) close(fd);
    return ret;
}

// An existing file is emptied at once, before the body has arrived. "-" names standard output,
// which saveTo leaves open.
int openTarget(const char *filename, mode_t mode) {
    if (std::strcmp(filename, "-") == 0) return STDOUT_FILENO;
    return open(filename, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
}

}  // namespace

extern "C" {

void xmlNanoHTTPInit(void) {
    if (initialized) return;
    // A proxy set through xmlNanoHTTPScanProxy before the first request is kept, and the
    // environment is then not consulted.
    if (proxyHost == nullptr) {
        proxyPort = 80;
        const char *env = std::getenv("no_proxy");
        // A no_proxy of "*" turns the proxy off for every host, so its variables need not be read.
        if (env == nullptr || std::strcmp(env, "*") != 0) {
            env = std::getenv("http_proxy");
            // A CGI program receives HTTP_PROXY from the client's "Proxy:"
            // header: only trust the upper-case name outside such a request.
            if (env == nullptr && std::getenv("REQUEST_METHOD") == nullptr)
                env = std::getenv("HTTP_PROXY");
            if (env != nullptr) xmlNanoHTTPScanProxy(env);
        }
    }
    initialized = true;
}

void xmlNanoHTTPCleanup(void) {
    freeString(proxyHost);
    initialized = false;
}

void xmlNanoHTTPScanProxy(const char *URL) {
    // The old proxy is dropped first: a NULL or unusable URL leaves no proxy, and requests then go
    // to their hosts directly.
    freeString(proxyHost);
    proxyPort = 0;
    if (URL == nullptr) return;
    xmlURIPtr uri = xmlParseURIRaw(URL, 1);
    if (uri == nullptr || uri->scheme == nullptr || std::strcmp(uri->scheme, "http") != 0 ||
        uri->server == nullptr || uri->port < 0 || uri->port > ostrel2::http::kMaxPort ||
        !ostrel2::http::isSafeRequestText(uri->server)) {
        httpError(XML_HTTP_URL_SYNTAX, "Syntax Error\n");
        if (uri != nullptr) xmlFreeURI(uri);
        return;
    }
    proxyHost = xmlMemStrdup(uri->server);
    if (proxyHost == nullptr) httpMemory("copying proxy host");
    proxyPort = uri->port != 0 ? uri->port : 80;
    xmlFreeURI(uri);
}

void *xmlNanoHTTPMethodRedir(const char *URL, const char *method, const char *input,
                             char **contentType, char **redir, const char *headers,
                             int ilen) {
    if (URL == nullptr) return nullptr;
    if (method == nullptr) method = "GET";
    if (!initialized) xmlNanoHTTPInit();

    // contentType works both ways: its value on entry is sent as the type of the body, and on
    // return it holds the type of the reply. It is read before the loop so that each redirected
    // request sends the same one.
    const char *sentType = contentType != nullptr ? *contentType : nullptr;
    char *redirURL = nullptr;
    int redirects = 0;
    Ctxt *ctxt = nullptr;
    for (;;) {
        ctxt = newCtxt(redirURL != nullptr ? redirURL : URL);
        if (ctxt == nullptr) break;
        if (!performRequest(ctxt, method, input, sentType, headers, ilen)) {
            freeCtxt(ctxt);
            ctxt = nullptr;
            break;
        }
        // Only a Location of this reply redirects: a 3xx reply without one
        // (300, 304) is the answer, not a reason to ask the same URL again.
        bool redirected = ctxt->location != nullptr && ctxt->returnValue >= 300 &&
                          ctxt->returnValue <= 399;
        if (!redirected) {
            // A record reached through redirections names the URL it came from.
            if (ctxt->location == nullptr && redirURL != nullptr) {
                // Lets xmlNanoHTTPRedir name the final URL, although this last reply had no
                // Location of its own.
                ctxt->location = copyString(redirURL);
                if (ctxt->location == nullptr) {
                    httpMemory("allocating context");
                    freeCtxt(ctxt);
                    ctxt = nullptr;
                }
            }
            break;
        }
        // Follow the redirection: discard the rest of this reply first,
        // without keeping it.
        while (recvStep(ctxt) > 0) ctxt->inrptr = ctxt->inptr;
        // Copied before freeCtxt, which frees location along with the record.
        char *next = copyString(ctxt->location);
        freeCtxt(ctxt);
        ctxt = nullptr;
        freeString(redirURL);
        redirURL = next;
        if (redirURL == nullptr) {
            httpMemory("allocating redirection");
            break;
        }
        // Allows the first request and kMaxRedirects further ones; with a limit of 2, the third
        // redirecting reply ends the loop. ctxt is NULL at this point, so that counts as a
        // failure.
        if (redirects >= ostrel2::http::kMaxRedirects) break;
        ++redirects;
    }
    // Failure clears both outputs, so the caller has nothing to free.
    if (ctxt == nullptr) {
        freeString(redirURL);
        if (contentType != nullptr) *contentType = nullptr;
        if (redir != nullptr) *redir = nullptr;
        return nullptr;
    }
    if (contentType != nullptr)
        *contentType = ctxt->contentType != nullptr ? xmlMemStrdup(ctxt->contentType) : nullptr;
    // The last redirect URL passes to the caller, who frees it; it is NULL when there was no
    // redirection. A caller that did not ask for it has it freed here.
    if (redir != nullptr)
        *redir = redirURL;
    else
        freeString(redirURL);
    return ctxt;
}

void *xmlNanoHTTPMethod(const char *URL, const char *method, const char *input,
                        char **contentType, const char *headers, int ilen) {
    return xmlNanoHTTPMethodRedir(URL, method, input, contentType, nullptr, headers, ilen);
}

void *xmlNanoHTTPOpen(const char *URL, char **contentType) {
    // Cleared first, because the shared routine would send an old value as the request's content
    // type, and because it returns without touching it when URL is NULL.
    if (contentType != nullptr) *contentType = nullptr;
    return xmlNanoHTTPMethod(URL, nullptr, nullptr, contentType, nullptr, 0);
}

void *xmlNanoHTTPOpenRedir(const char *URL, char **contentType, char **redir) {
    if (contentType != nullptr) *contentType = nullptr;
    if (redir != nullptr) *redir = nullptr;
    return xmlNanoHTTPMethodRedir(URL, nullptr, nullptr, contentType, redir, nullptr, 0);
}

// Returns up to len body bytes, decoded when the reply is gzip, 0 at the end and -1 on failure. It
// blocks until len bytes are there or the reply ends, so a short count means the end is near or
// the reply broke.
int xmlNanoHTTPRead(void *ctx, void *dest, int len) {
    auto *ctxt = static_cast<Ctxt *>(ctx);
    if (ctxt == nullptr || dest == nullptr) return -1;
    if (len <= 0) return 0;
    if (ctxt->usesGzip) {
        // An undecodable body must not read as an empty one.
        if (ctxt->strm == nullptr) return -1;
        if (ctxt->gzipEnded) return 0;
        z_stream *strm = ctxt->strm;
        strm->next_out = static_cast<Bytef *>(dest);
        strm->avail_out = static_cast<uInt>(len);
        bool failed = false;
        while (strm->avail_out > 0) {
            if (ctxt->inptr == nullptr || ctxt->inptr == ctxt->inrptr) {
                int rc = recvStep(ctxt);
                if (rc <= 0) {
                    // The reply ended (or broke) inside the gzip stream.
                    failed = true;
                    if (rc == 0)
                        ostrel2::io::ioError(XML_FROM_HTTP, XML_IO_EIO, "truncated gzip body\n");
                    break;
                }
            }
            uInt avail = static_cast<uInt>(ctxt->inptr - ctxt->inrptr);
            // Set anew in every round, since recvStep may have moved the buffer since the last
            // one.
            strm->next_in = reinterpret_cast<Bytef *>(ctxt->inrptr);
            strm->avail_in = avail;
            int z = inflate(strm, Z_NO_FLUSH);
            // Advances by what inflate took: of 1000 bytes offered with 300 left over, 700 are
            // consumed.
            ctxt->inrptr += avail - strm->avail_in;
            if (z == Z_STREAM_END) {
                ctxt->gzipEnded = 1;
                break;
            }
            if (z != Z_OK) {
                ostrel2::io::ioError(XML_FROM_HTTP, XML_IO_EIO, "corrupt gzip body\n");
                failed = true;
                break;
            }
        }
        int produced = len - static_cast<int>(strm->avail_out);
        if (failed) {
            // Makes the failure stick for later calls. Bytes decoded before it are still handed
            // out, and -1 is returned only when there are none.
            ctxt->last = -1;
            ctxt->state &= ~State::kRead;
            if (produced == 0) return -1;
        }
        return produced;
    }
    while (ctxt->inptr == nullptr || ctxt->inptr - ctxt->inrptr < len) {
        int rc = recvStep(ctxt);
        if (rc <= 0) {
            // Bytes received before a failure are delivered first; -1 follows once nothing is
            // pending.
            if (rc < 0 && (ctxt->inptr == nullptr || ctxt->inptr == ctxt->inrptr)) return -1;
            break;
        }
    }
    if (ctxt->inptr == nullptr) return 0;
    ptrdiff_t avail = ctxt->inptr - ctxt->inrptr;
    if (avail < len) len = static_cast<int>(avail);
    std::memcpy(dest, ctxt->inrptr, static_cast<size_t>(len));
    ctxt->inrptr += len;
    return len;
}

void xmlNanoHTTPClose(void *ctx) { freeCtxt(static_cast<Ctxt *>(ctx)); }

// Takes over the context: except when an argument is NULL, it is closed whether the save succeeds
// or not, and must not be used again.
int xmlNanoHTTPSave(void *ctxt, const char *filename) {
    if (ctxt == nullptr || filename == nullptr) return -1;
    int fd = openTarget(filename, 0666);
    if (fd < 0) {
        xmlNanoHTTPClose(ctxt);
        return -1;
    }
    return saveTo(static_cast<Ctxt *>(ctxt), fd);
}

int xmlNanoHTTPFetch(const char *URL, const char *filename, char **contentType) {
    if (filename == nullptr) return -1;
    void *ctxt = xmlNanoHTTPOpen(URL, contentType);
    if (ctxt == nullptr) return -1;
    int fd = openTarget(filename, 0644);
    if (fd < 0) {
        xmlNanoHTTPClose(ctxt);
        // The caller gets -1 and no document, so the type copied for it is freed and cleared here.
        if (contentType != nullptr && *contentType != nullptr) {
            xmlFree(*contentType);
            *contentType = nullptr;
        }
        return -1;
    }
    return saveTo(static_cast<Ctxt *>(ctxt), fd);
}

// 0 when no valid status line was read, -1 without a record.
int xmlNanoHTTPReturnCode(void *ctx) {
    return ctx != nullptr ? static_cast<Ctxt *>(ctx)->returnValue : -1;
}
// The string belongs to the record and is gone after xmlNanoHTTPClose, so a caller who needs it
// longer must copy it. The same holds for the other string getters below.
const char *xmlNanoHTTPAuthHeader(void *ctx) {
    return ctx != nullptr ? static_cast<Ctxt *>(ctx)->authHeader : nullptr;
}
const char *xmlNanoHTTPRedir(void *ctx) {
    return ctx != nullptr ? static_cast<Ctxt *>(ctx)->location : nullptr;
}
// -1 stands both for a missing record and for a length that was not announced or not readable.
int xmlNanoHTTPContentLength(void *ctx) {
    return ctx != nullptr ? static_cast<Ctxt *>(ctx)->ContentLength : -1;
}
// This is the charset named in the Content-Type header, not the Content-Encoding.
const char *xmlNanoHTTPEncoding(void *ctx) {
    return ctx != nullptr ? static_cast<Ctxt *>(ctx)->encoding : nullptr;
}
const char *xmlNanoHTTPMimeType(void *ctx) {
    return ctx != nullptr ? static_cast<Ctxt *>(ctx)->mimeType : nullptr;
}

}  // extern "C"
