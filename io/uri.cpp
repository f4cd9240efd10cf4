// URI references: the record, an RFC 3986 parser, the serializer,
// resolution against a base, relative references, escaping and the
// conversion of local paths into URIs.
#include <ostrel2/uri.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/error_internal.h"
#include "io/io_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Character classes

constexpr bool isAlpha(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isHex(unsigned char c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hexValue(unsigned char c) noexcept {
    return isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// A set of bytes, built at compile time from the characters of a string plus
// optionally the ASCII letters and digits.
struct ByteSet {
    bool member[256] = {};
    constexpr bool has(unsigned char c) const noexcept { return member[c]; }
};

constexpr ByteSet makeSet(const char *chars, bool alnum) {
    ByteSet set;
    for (int c = 0; c < 256; ++c)
        set.member[c] = alnum && (isAlpha(static_cast<unsigned char>(c)) ||
                                  isDigit(static_cast<unsigned char>(c)));
    for (const char *p = chars; *p != 0; ++p)
        set.member[static_cast<unsigned char>(*p)] = true;
    return set;
}

// RFC 3986 classes used by the parser.
constexpr ByteSet kUnreserved = makeSet("-._~", true);
constexpr ByteSet kSubDelims = makeSet("!$&'()*+,;=", false);
constexpr ByteSet kSchemeTail = makeSet("+-.", true);
// Characters that RFC 3986 forbids but a tolerant record accepts.
constexpr ByteSet kUnwiseQuery = makeSet("[\\]^{|}`", false);
constexpr ByteSet kUnwiseFragment = makeSet("\\^{|}`", false);

// Characters the serializer writes literally, one set per component.
constexpr ByteSet kSaveReserved = makeSet(";/?:@&=+$,[]-_.!~*'()", true);
constexpr ByteSet kSaveUser = makeSet("-._~!*'();:&=+$,", true);
constexpr ByteSet kSaveAuthority = makeSet("-._~!*'()$,;:@&=+", true);
constexpr ByteSet kSavePath = makeSet("-._~!*'()/;@&=+$,", true);
// A registered name: unreserved and sub-delims.
constexpr ByteSet kSaveServer = makeSet("-._~!$&'()*+,;=", true);
// Characters xmlURIEscapeStr never escapes.
constexpr ByteSet kEscapeKeep = makeSet("-_.!~*'()@", true);
// What xmlURIEscape leaves literal in a host, in user information and in a
// path. These components come back decoded from the parser, so a "/", "?",
// "@" or ":" in them came from an escape and is escaped again (in a path
// only "?", and ":" in the first segment of a reference without a scheme),
// or the rebuilt URI would name another host, path or scheme.
constexpr ByteSet kEscapeServer = makeSet("-_.!~*'();", true);
constexpr ByteSet kEscapeUser = makeSet("-_.!~*'();:&=+$,", true);
constexpr ByteSet kEscapePath = makeSet("-_.!~*'()@:&=+$,/;", true);
constexpr ByteSet kEscapeFirstSegment = makeSet("-_.!~*'()@&=+$,;", true);

constexpr std::size_t kMaxUriLength = 1024 * 1024;

inline bool isPctEncoded(const char *p) noexcept {
    return p[0] == '%' && isHex(static_cast<unsigned char>(p[1])) &&
           isHex(static_cast<unsigned char>(p[2]));
}
inline bool isUnreserved(const char *p) noexcept {
    return kUnreserved.has(static_cast<unsigned char>(*p));
}
inline bool isSubDelim(const char *p) noexcept {
    return kSubDelims.has(static_cast<unsigned char>(*p));
}
inline bool isPchar(const char *p) noexcept {
    return isUnreserved(p) || isPctEncoded(p) || isSubDelim(p) || *p == ':' ||
           *p == '@';
}
// Steps over one character the caller has classified (an escape is three).
inline void advance(const char *&p) noexcept { p += (*p == '%') ? 3 : 1; }

// Texts of the allocation failures, one per operation. Every failure is
// reported once, where it happens; callers that see the NULL pass it on
// without a report of their own.
constexpr const char kCreating[] = "creating URI structure\n";
constexpr const char kParsing[] = "parsing URI\n";
constexpr const char kUnescaping[] = "unescaping URI value\n";
constexpr const char kEscaping[] = "escaping URI value\n";
constexpr const char kSaving[] = "saving URI\n";
constexpr const char kTooLong[] = "reaching arbitrary MAX_URI_LENGTH limit\n";
constexpr const char kResolving[] = "resolving URI against base\n";
constexpr const char kRelative[] = "building relative URI\n";
constexpr const char kConverting[] = "converting path to URI\n";

void uriMemoryError(const char *what) noexcept {
    ostrel2::errMemory(XML_FROM_URI, what);
}

// A copy of len bytes of str; a failure is reported with the text what.
char *copyRange(const char *str, std::size_t len, const char *what) noexcept {
    char *ret = len == SIZE_MAX ? nullptr : static_cast<char *>(xmlMallocAtomic(len + 1));
    if (ret == nullptr) {
        uriMemoryError(what);
        return nullptr;
    }
    std::memcpy(ret, str, len);
    ret[len] = 0;
    return ret;
}

char *copyString(const char *str, const char *what) noexcept {
    return str == nullptr ? nullptr : copyRange(str, std::strlen(str), what);
}

// Escapes that a path keeps as written. A decoded %2F would turn one
// segment into two (a%2F..%2Fx would climb out of its directory), a decoded
// NUL would cut the text short, and %25 stays so that a "%" in a decoded
// path always starts one of these escapes and never stands for itself.
inline bool isKeptPathEscape(const char *p) noexcept {
    return p[0] == '%' && ((p[1] == '2' && (p[2] == '5' || p[2] == 'F' || p[2] == 'f')) ||
                           (p[1] == '0' && p[2] == '0'));
}

// What a decoding keeps escaped: a component of a record keeps %00; a
// path also the other escapes above; a local file name %00 and %2F, so
// that no escape becomes a directory separator (a%2F..%2F..%2Fx must not
// open ../../x) while %25 still names a file with a "%" in its name.
enum class Unescape { Component, Path, LocalName };

bool keptEscape(const char *p, int value, Unescape mode) noexcept {
    if (value == 0) return true;
    if (mode == Unescape::Path) return isKeptPathEscape(p);
    return mode == Unescape::LocalName && value == '/';
}

// Decodes %XX escapes of len bytes into out (room for len + 1), but those
// the mode keeps. A %00 is always kept as written: a decoded NUL would
// silently cut the text short, and the text may go on to name a file.
void unescapeInto(const char *in, std::size_t len, char *out,
                  Unescape mode = Unescape::Component) noexcept {
    const char *end = in + len;
    while (in < end) {
        if (end - in >= 3 && isPctEncoded(in)) {
            int value = hexValue(static_cast<unsigned char>(in[1])) * 16 +
                        hexValue(static_cast<unsigned char>(in[2]));
            if (!keptEscape(in, value, mode)) {
                *out++ = static_cast<char>(value);
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = 0;
}

char *unescapeRange(const char *str, std::size_t len,
                    Unescape mode = Unescape::Component) noexcept {
    char *ret = len == SIZE_MAX ? nullptr : static_cast<char *>(xmlMallocAtomic(len + 1));
    if (ret == nullptr) {
        uriMemoryError(kUnescaping);
        return nullptr;
    }
    unescapeInto(str, len, ret, mode);
    return ret;
}

void freeField(char *&field) noexcept {
    if (field != nullptr) xmlFree(field);
    field = nullptr;
}

// Clears every component; the cleanup flags, which steer parsing, stay.
void cleanURI(xmlURI *uri) noexcept {
    freeField(uri->scheme);
    freeField(uri->opaque);
    freeField(uri->authority);
    freeField(uri->server);
    freeField(uri->user);
    freeField(uri->path);
    freeField(uri->query);
    freeField(uri->fragment);
    freeField(uri->query_raw);
    uri->port = 0;
}

// ---------------------------------------------------------------------------
// IP literals

// dec-octet: 0-255 without a leading zero; advances p on success.
bool parseDecOctet(const char *&p) noexcept {
    auto d = [&](int i) { return isDigit(static_cast<unsigned char>(p[i])); };
    if (!d(0)) return false;
    if (!d(1)) {
        p += 1;
    } else if (p[0] != '0' && !d(2)) {
        p += 2;
    } else if (p[0] == '1' && d(2)) {
        p += 3;
    } else if (p[0] == '2' && p[1] >= '0' && p[1] <= '4' && d(2)) {
        p += 3;
    } else if (p[0] == '2' && p[1] == '5' && p[2] >= '0' && p[2] <= '5') {
        p += 3;
    } else {
        return false;
    }
    return true;
}

// A dotted IPv4 address at p; advances p behind it on success.
bool parseIPv4(const char *&p) noexcept {
    const char *cur = p;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*cur != '.') return false;
            ++cur;
        }
        if (!parseDecOctet(cur)) return false;
    }
    p = cur;
    return true;
}

// IPv6address of RFC 3986 over [b, e): eight groups of 1-4 hex digits, the
// last two of which may be an IPv4 address, with at most one "::" standing
// for one or more zero groups.
bool isIPv6Address(const char *b, const char *e) noexcept {
    const char *p = b;
    int groups = 0;
    bool compressed = false;
    if (p < e && *p == ':') {
        if (e - p < 2 || p[1] != ':') return false;
        compressed = true;
        p += 2;
    }
    while (p < e) {
        const char *segEnd = p;
        bool dotted = false;
        while (segEnd < e && *segEnd != ':') {
            if (*segEnd == '.') dotted = true;
            ++segEnd;
        }
        if (dotted) {
            // An IPv4 tail must end the address.
            const char *q = p;
            if (segEnd != e || !parseIPv4(q) || q != e) return false;
            groups += 2;
            p = e;
            break;
        }
        std::ptrdiff_t digits = segEnd - p;
        if (digits < 1 || digits > 4) return false;
        for (const char *q = p; q < segEnd; ++q)
            if (!isHex(static_cast<unsigned char>(*q))) return false;
        ++groups;
        p = segEnd;
        if (p == e) break;
        ++p;  // the ':'
        if (p < e && *p == ':') {
            if (compressed) return false;
            compressed = true;
            ++p;
        } else if (p == e) {
            return false;  // a single trailing ':'
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(const char *b, const char *e) noexcept {
    const char *p = b;
    if (p == e || (*p != 'v' && *p != 'V')) return false;
    ++p;
    const char *hex = p;
    while (p < e && isHex(static_cast<unsigned char>(*p))) ++p;
    if (p == hex || p == e || *p != '.') return false;
    ++p;
    if (p == e) return false;
    for (; p < e; ++p)
        if (!isUnreserved(p) && !isSubDelim(p) && *p != ':') return false;
    return true;
}

// ---------------------------------------------------------------------------
// Parser

enum class Status { Ok, Syntax, Memory };

class UriParser {
public:
    explicit UriParser(xmlURI *uri) noexcept
        : uri_(uri), raw_((uri->cleanup & 2) != 0),
          tolerant_((uri->cleanup & 1) != 0) {}

    Status parseAbsolute(const char *str) noexcept;
    Status parseRelative(const char *str) noexcept;

private:
    enum class Decode { No, Yes, Path };
    Status store(char *&field, const char *b, const char *e, Decode decode) noexcept;
    Status authority(const char *&cur) noexcept;
    Status host(const char *&cur) noexcept;
    Status port(const char *&cur) noexcept;
    Status storePath(const char *b, const char *e) noexcept;
    static void scanPathTail(const char *&cur) noexcept;
    Status pathPart(const char *&cur, bool relative) noexcept;
    Status queryAndFragment(const char *&cur) noexcept;

    xmlURI *uri_;
    bool raw_;
    bool tolerant_;
};

Status UriParser::store(char *&field, const char *b, const char *e,
                        Decode decode) noexcept {
    freeField(field);
    std::size_t len = static_cast<std::size_t>(e - b);
    if (decode == Decode::No || raw_)
        field = copyRange(b, len, kParsing);
    else
        field = unescapeRange(b, len,
                              decode == Decode::Path ? Unescape::Path : Unescape::Component);
    return field == nullptr ? Status::Memory : Status::Ok;
}

Status UriParser::storePath(const char *b, const char *e) noexcept {
    if (b == e) {
        freeField(uri_->path);
        return Status::Ok;
    }
    return store(uri_->path, b, e, Decode::Path);
}

// The rest of a path after its first segment: pchar and "/" in any order.
void UriParser::scanPathTail(const char *&cur) noexcept {
    while (isPchar(cur) || *cur == '/') advance(cur);
}

// authority = [ userinfo "@" ] host [ ":" port ]; cur is just after "//".
Status UriParser::authority(const char *&cur) noexcept {
    const char *p = cur;
    while (isUnreserved(p) || isPctEncoded(p) || isSubDelim(p) || *p == ':')
        advance(p);
    if (*p == '@') {
        if (store(uri_->user, cur, p, Decode::Yes) != Status::Ok) return Status::Memory;
        cur = p + 1;
    }
    Status st = host(cur);
    if (st != Status::Ok) return st;
    if (*cur == ':') {
        ++cur;
        return port(cur);
    }
    return Status::Ok;
}

Status UriParser::host(const char *&cur) noexcept {
    const char *start = cur;
    const char *p = cur;
    if (*p == '[') {
        const char *close = std::strchr(p + 1, ']');
        if (close == nullptr) return Status::Syntax;
        // The literal is checked against the grammar so that no space, CR,
        // LF or other stray byte can ride inside a host name that later
        // goes into a request line.
        if (!isIPv6Address(p + 1, close) && !isIPvFuture(p + 1, close))
            return Status::Syntax;
        p = close + 1;
    } else {
        bool ipv4 = isDigit(static_cast<unsigned char>(*p)) && parseIPv4(p);
        if (!ipv4) {
            p = start;
            while (isUnreserved(p) || isPctEncoded(p) || isSubDelim(p)) advance(p);
        }
    }
    freeField(uri_->authority);
    if (p == start) {
        freeField(uri_->server);
    } else if (store(uri_->server, start, p, Decode::Yes) != Status::Ok) {
        return Status::Memory;
    }
    cur = p;
    return Status::Ok;
}

Status UriParser::port(const char *&cur) noexcept {
    if (!isDigit(static_cast<unsigned char>(*cur))) return Status::Syntax;
    long long value = 0;
    while (isDigit(static_cast<unsigned char>(*cur))) {
        value = value * 10 + (*cur - '0');
        if (value > INT_MAX) return Status::Syntax;
        ++cur;
    }
    uri_->port = static_cast<int>(value);
    return Status::Ok;
}

Status UriParser::queryAndFragment(const char *&cur) noexcept {
    if (*cur == '?') {
        const char *start = ++cur;
        while (isPchar(cur) || *cur == '/' || *cur == '?' ||
               (tolerant_ && kUnwiseQuery.has(static_cast<unsigned char>(*cur))))
            advance(cur);
        if (store(uri_->query, start, cur, Decode::Yes) != Status::Ok ||
            store(uri_->query_raw, start, cur, Decode::No) != Status::Ok)
            return Status::Memory;
    }
    if (*cur == '#') {
        const char *start = ++cur;
        while (isPchar(cur) || *cur == '/' || *cur == '?' || *cur == '[' ||
               *cur == ']' ||
               (tolerant_ && kUnwiseFragment.has(static_cast<unsigned char>(*cur))))
            advance(cur);
        if (store(uri_->fragment, start, cur, Decode::Yes) != Status::Ok)
            return Status::Memory;
    }
    return *cur == 0 ? Status::Ok : Status::Syntax;
}

// URI = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
Status UriParser::parseAbsolute(const char *str) noexcept {
    const char *cur = str;
    if (!isAlpha(static_cast<unsigned char>(*cur))) return Status::Syntax;
    while (kSchemeTail.has(static_cast<unsigned char>(*cur))) ++cur;
    if (*cur != ':') return Status::Syntax;
    // The scheme is kept as written.
    if (store(uri_->scheme, str, cur, Decode::No) != Status::Ok) return Status::Memory;
    ++cur;
    return pathPart(cur, false);
}

// relative-ref = relative-part [ "?" query ] [ "#" fragment ]
Status UriParser::parseRelative(const char *str) noexcept {
    const char *cur = str;
    return pathPart(cur, true);
}

// What follows the scheme of a URI (hier-part), or a whole relative
// reference (relative-part), then the query and fragment: "//" authority
// and a path that is empty or begins with "/"; or an absolute path; or a
// path whose first segment is not empty (and holds no ":" in a relative
// reference, or it would read as a scheme); or an empty path.
Status UriParser::pathPart(const char *&cur, bool relative) noexcept {
    const char *start = cur;
    if (cur[0] == '/' && cur[1] == '/') {
        cur += 2;
        Status st = authority(cur);
        if (st != Status::Ok) return st;
        // An empty host without a port (file:///path) is marked apart from
        // an absent authority.
        if (!relative && uri_->server == nullptr && uri_->port == 0) uri_->port = -1;
        start = cur;
        if (*cur == '/') scanPathTail(cur);
    } else if (*cur == '/') {
        ++cur;
        scanPathTail(cur);
    } else if (isPchar(cur) && !(relative && *cur == ':')) {
        if (relative) {
            while (isPchar(cur) && *cur != ':') advance(cur);
            if (*cur == '/') scanPathTail(cur);
        } else {
            scanPathTail(cur);
        }
    }
    Status st = storePath(start, cur);
    if (st != Status::Ok) return st;
    return queryAndFragment(cur);
}

// ---------------------------------------------------------------------------
// Output

// A growing result string. Every failure is reported once and leaves the
// writer failed; the partial result is freed.
class UriWriter {
public:
    UriWriter() noexcept = default;
    UriWriter(const UriWriter &) = delete;
    UriWriter &operator=(const UriWriter &) = delete;
    ~UriWriter() {
        if (buf_ != nullptr) xmlFree(buf_);
    }

    bool start(std::size_t room, const char *allocFailure) noexcept {
        buf_ = static_cast<xmlChar *>(xmlMallocAtomic(room + 1));
        if (buf_ == nullptr) {
            uriMemoryError(allocFailure);
            failed_ = true;
            return false;
        }
        max_ = room;
        return true;
    }

    bool failed() const noexcept { return failed_; }
    std::size_t length() const noexcept { return len_; }

    void put(char c) noexcept {
        if (reserve(1)) buf_[len_++] = static_cast<xmlChar>(c);
    }
    void putEscaped(unsigned char c) noexcept {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (!reserve(3)) return;
        buf_[len_++] = '%';
        buf_[len_++] = static_cast<xmlChar>(kHex[c >> 4]);
        buf_[len_++] = static_cast<xmlChar>(kHex[c & 0xF]);
    }
    void putRaw(const char *s) noexcept {
        for (; s != nullptr && *s != 0 && !failed_; ++s) put(*s);
    }
    // Writes s, escaping every byte outside keep.
    void putEscapedString(const char *s, const ByteSet &keep) noexcept {
        for (; s != nullptr && *s != 0 && !failed_; ++s) {
            unsigned char c = static_cast<unsigned char>(*s);
            if (keep.has(c)) put(*s);
            else putEscaped(c);
        }
    }
    // Writes a path like putEscapedString; with keptEscapes the escapes a
    // parsed path keeps (see isKeptPathEscape) are copied as they are.
    void putPath(const char *s, const ByteSet &keep, bool keptEscapes) noexcept {
        if (s != nullptr) putPath(s, s + std::strlen(s), keep, keptEscapes);
    }
    void putPath(const char *s, const char *end, const ByteSet &keep, bool keptEscapes) noexcept {
        while (s < end && !failed_) {
            unsigned char c = static_cast<unsigned char>(*s);
            if (keptEscapes && end - s >= 3 && isKeptPathEscape(s)) {
                put(s[0]);
                put(s[1]);
                put(s[2]);
                s += 3;
                continue;
            }
            if (keep.has(c)) put(*s);
            else putEscaped(c);
            ++s;
        }
    }
    void putNumber(int value) noexcept {
        char digits[16];
        int n = 0;
        unsigned int v = static_cast<unsigned int>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) put(digits[--n]);
    }

    // Hands the string to the caller, or NULL after a failure.
    xmlChar *release() noexcept {
        if (failed_ || buf_ == nullptr) return nullptr;
        buf_[len_] = 0;
        xmlChar *ret = buf_;
        buf_ = nullptr;
        return ret;
    }

private:
    bool reserve(std::size_t n) noexcept {
        if (failed_) return false;
        while (len_ + n > max_) {
            if (max_ > kMaxUriLength) {
                uriMemoryError(kTooLong);
                failed_ = true;
                return false;
            }
            std::size_t grown = max_ * 2;
            auto *tmp = static_cast<xmlChar *>(xmlRealloc(buf_, grown + 1));
            if (tmp == nullptr) {
                uriMemoryError(kSaving);
                failed_ = true;
                return false;
            }
            buf_ = tmp;
            max_ = grown;
        }
        return true;
    }

    xmlChar *buf_ = nullptr;
    std::size_t len_ = 0;
    std::size_t max_ = 0;
    bool failed_ = false;
};

// A whole host that is a bracketed IP literal of the grammar.
bool isIPLiteral(const char *host) noexcept {
    std::size_t len = std::strlen(host);
    if (len < 2 || host[0] != '[' || host[len - 1] != ']') return false;
    return isIPv6Address(host + 1, host + len - 1) || isIPvFuture(host + 1, host + len - 1);
}

bool isFileScheme(const char *scheme) noexcept {
    return scheme != nullptr && std::strcmp(scheme, "file") == 0;
}

// RAII owner of a record made inside one function.
struct UriHolder {
    xmlURI *uri = nullptr;
    UriHolder() = default;
    explicit UriHolder(xmlURI *u) : uri(u) {}
    UriHolder(const UriHolder &) = delete;
    UriHolder &operator=(const UriHolder &) = delete;
    ~UriHolder() { xmlFreeURI(uri); }
};

Status parseInto(xmlURI *uri, const char *str) noexcept;

// Parses str into a new record; NULL on a syntax error or no memory (which
// status tells them apart, when asked for).
xmlURI *parseNew(const char *str, int cleanup = 0, Status *status = nullptr) noexcept {
    xmlURI *uri = xmlCreateURI();
    Status st = Status::Memory;
    if (uri != nullptr) {
        uri->cleanup = cleanup;
        st = parseInto(uri, str);
        if (st != Status::Ok) {
            xmlFreeURI(uri);
            uri = nullptr;
        }
    }
    if (status != nullptr) *status = st;
    return uri;
}

// Whether str parses as a URI reference (Memory when that could not be
// found out).
Status parseStatus(const xmlChar *str) noexcept {
    Status st = Status::Ok;
    xmlFreeURI(parseNew(reinterpret_cast<const char *>(str), 0, &st));
    return st;
}

xmlChar *dupXml(const xmlChar *str, const char *what) noexcept {
    return reinterpret_cast<xmlChar *>(copyString(reinterpret_cast<const char *>(str), what));
}

// Copies a component between records; false when the copy failed (it is
// reported with the text what).
bool copyField(char *&to, const char *from, const char *what) noexcept {
    freeField(to);
    if (from == nullptr) return true;
    to = copyString(from, what);
    return to != nullptr;
}

// Step over a dot segment "./" or a run of slashes inside a path, for the
// first normalisation pass.
char *removeSingleDots(char *start) noexcept {
    char *cur = start;
    char *out = start;
    while (*cur != 0) {
        if (cur[0] == '.' && cur[1] == '/') {
            cur += 2;
            while (*cur == '/') ++cur;
            continue;
        }
        if (cur[0] == '.' && cur[1] == 0) break;
        while (*cur != '/' && *cur != 0) *out++ = *cur++;
        if (*cur == 0) break;
        *out++ = *cur++;  // one '/'
        while (*cur == '/') ++cur;
    }
    *out = 0;
    return start;
}

bool isDotDotSegment(const char *seg) noexcept {
    return seg[0] == '.' && seg[1] == '.' && (seg[2] == '/' || seg[2] == 0);
}

// Removes "<segment>/.." pairs, leftmost first, backing up after each removal
// so that chains such as a/b/../../c collapse entirely.
void removeDoubleDots(char *start) noexcept {
    char *cur = start;
    for (;;) {
        char *segEnd = cur;
        while (*segEnd != '/' && *segEnd != 0) ++segEnd;
        if (*segEnd == 0) break;
        char *next = segEnd + 1;
        bool curIsDotDot = (segEnd - cur == 2) && cur[0] == '.' && cur[1] == '.';
        if (curIsDotDot || !isDotDotSegment(next)) {
            cur = next;
            continue;
        }
        if (next[2] == 0) {
            *cur = 0;
            break;
        }
        std::memmove(cur, next + 3, std::strlen(next + 3) + 1);
        if (cur > start) {
            char *p = cur - 1;  // the '/' ending the previous segment
            while (p > start && p[-1] != '/') --p;
            cur = p;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

extern "C" xmlURIPtr xmlCreateURI(void) {
    auto *uri = static_cast<xmlURI *>(xmlMalloc(sizeof(xmlURI)));
    if (uri == nullptr) {
        uriMemoryError(kCreating);
        return nullptr;
    }
    std::memset(uri, 0, sizeof(*uri));
    return uri;
}

extern "C" void xmlFreeURI(xmlURIPtr uri) {
    if (uri == nullptr) return;
    cleanURI(uri);
    xmlFree(uri);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// The absolute form first, then the relative one. An allocation failure
// (already reported) ends the attempt: trying the other form would only
// fail, and report, again.
Status parseInto(xmlURI *uri, const char *str) noexcept {
    cleanURI(uri);
    Status st = UriParser(uri).parseAbsolute(str);
    if (st == Status::Syntax) {
        cleanURI(uri);
        st = UriParser(uri).parseRelative(str);
    }
    if (st != Status::Ok) cleanURI(uri);
    return st;
}

}  // namespace

extern "C" int xmlParseURIReference(xmlURIPtr uri, const char *str) {
    if (str == nullptr) return -1;
    if (uri == nullptr) return -1;
    switch (parseInto(uri, str)) {
    case Status::Ok: return 0;
    case Status::Syntax: return 1;
    case Status::Memory: break;
    }
    return -1;
}

extern "C" xmlURIPtr xmlParseURI(const char *str) {
    if (str == nullptr) return nullptr;
    return parseNew(str);
}

extern "C" xmlURIPtr xmlParseURIRaw(const char *str, int raw) {
    if (str == nullptr) return nullptr;
    return parseNew(str, raw != 0 ? 2 : 0);
}

// ---------------------------------------------------------------------------
// Serialization

namespace {

// The serializer. keptEscapes: the path came from the parser (or a caller
// who writes it the same way), so the escapes it keeps are copied as they
// are; otherwise every "%" in it is a literal percent sign, as in a local
// file name that becomes a URI.
xmlChar *saveUri(const xmlURI *uri, bool keptEscapes) noexcept {
    UriWriter w;
    if (!w.start(80, kSaving)) return nullptr;
    if (uri->scheme != nullptr) {
        w.putRaw(uri->scheme);
        w.put(':');
    }
    if (uri->opaque != nullptr) {
        w.putEscapedString(uri->opaque, kSaveReserved);
    } else {
        if (uri->server != nullptr || uri->port != 0) {
            w.put('/');
            w.put('/');
            if (uri->user != nullptr) {
                w.putEscapedString(uri->user, kSaveUser);
                w.put('@');
            }
            // A decoded host is written escaped, or a "/", "?", "#", "@" or
            // ":" that came from an escape would move the rest of the host
            // into the path, query or port (http://a%2F.b/ is not host a).
            // Raw records and IP literals are copied as they are.
            if ((uri->cleanup & 2) != 0 || uri->server == nullptr || isIPLiteral(uri->server))
                w.putRaw(uri->server);
            else
                w.putEscapedString(uri->server, kSaveServer);
            if (uri->port > 0) {
                w.put(':');
                w.putNumber(uri->port);
            }
        } else if (uri->authority != nullptr) {
            w.put('/');
            w.put('/');
            w.putEscapedString(uri->authority, kSaveAuthority);
        }
        const bool wroteAuthority =
            uri->server != nullptr || uri->port != 0 || uri->authority != nullptr;
        if (uri->path != nullptr) {
            const char *p = uri->path;
            // Without an authority a path that begins with "//" (decoded
            // from "/%2F") would be read back as one: its second slash stays
            // escaped.
            if (!wroteAuthority && p[0] == '/' && p[1] == '/') {
                w.put('/');
                w.putEscaped('/');
                p += 2;
            }
            // The colon of a drive letter (file:///D:/x) stays literal, or
            // the path would no longer name the drive.
            if (isFileScheme(uri->scheme) && p[0] == '/' &&
                isAlpha(static_cast<unsigned char>(p[1])) && p[2] == ':') {
                w.put(p[0]);
                w.put(p[1]);
                w.put(p[2]);
                p += 3;
            }
            w.putPath(p, kSavePath, keptEscapes);
        }
        if (uri->query_raw != nullptr) {
            w.put('?');
            w.putRaw(uri->query_raw);
        } else if (uri->query != nullptr) {
            w.put('?');
            w.putEscapedString(uri->query, kSaveReserved);
        }
    }
    if (uri->fragment != nullptr) {
        w.put('#');
        w.putEscapedString(uri->fragment, kSaveReserved);
    }
    return w.release();
}

}  // namespace

extern "C" xmlChar *xmlSaveUri(xmlURIPtr uri) {
    if (uri == nullptr) return nullptr;
    return saveUri(uri, true);
}

extern "C" void xmlPrintURI(FILE *stream, xmlURIPtr uri) {
    if (stream == nullptr) return;
    xmlChar *out = xmlSaveUri(uri);
    if (out != nullptr) {
        std::fputs(reinterpret_cast<const char *>(out), stream);
        xmlFree(out);
    }
}

// ---------------------------------------------------------------------------
// Escaping

extern "C" char *xmlURIUnescapeString(const char *str, int len, char *target) {
    if (str == nullptr) return nullptr;
    std::size_t n = len <= 0 ? std::strlen(str) : static_cast<std::size_t>(len);
    if (target == nullptr) return unescapeRange(str, n);
    unescapeInto(str, n, target);
    return target;
}

namespace {

// xmlURIEscapeStr, also for paths whose kept escapes stay as they are.
xmlChar *escapeString(const xmlChar *str, const xmlChar *list, bool keptEscapes) noexcept {
    if (str == nullptr) return nullptr;
    if (str[0] == 0) return dupXml(str, kEscaping);
    ByteSet keep = kEscapeKeep;
    for (const xmlChar *p = list; p != nullptr && *p != 0; ++p) keep.member[*p] = true;
    std::size_t len = std::strlen(reinterpret_cast<const char *>(str));
    UriWriter w;
    if (!w.start(len + 20, kEscaping)) return nullptr;
    // A failed growth has been reported by the writer.
    w.putPath(reinterpret_cast<const char *>(str), keep, keptEscapes);
    return w.release();
}

}  // namespace

char *ostrel2::io::unescapeLocalName(const char *name) noexcept {
    if (name == nullptr) return nullptr;
    return unescapeRange(name, std::strlen(name), Unescape::LocalName);
}

extern "C" xmlChar *xmlURIEscapeStr(const xmlChar *str, const xmlChar *list) {
    return escapeString(str, list, false);
}

extern "C" xmlChar *xmlURIEscape(const xmlChar *str) {
    if (str == nullptr) return nullptr;
    UriHolder uri(parseNew(reinterpret_cast<const char *>(str), 1));
    if (uri.uri == nullptr) return nullptr;
    xmlURI *u = uri.uri;

    UriWriter w;
    if (!w.start(80, kEscaping)) return nullptr;
    bool ok = true;
    // Appends one component escaped with its own list of literal bytes. A
    // failed escape has been reported where it failed.
    auto component = [&](const char *value, const char *list) {
        if (!ok || w.failed()) return;
        xmlChar *seg = xmlURIEscapeStr(reinterpret_cast<const xmlChar *>(value),
                                       reinterpret_cast<const xmlChar *>(list));
        if (seg == nullptr) {
            ok = false;
            return;
        }
        w.putRaw(reinterpret_cast<const char *>(seg));
        xmlFree(seg);
    };
    if (u->scheme != nullptr) {
        component(u->scheme, "+-.");
        w.put(':');
    }
    if (u->authority != nullptr) {
        w.putRaw("//");
        component(u->authority, "/?;:@");
    }
    if (u->user != nullptr) {
        w.putRaw("//");
        w.putEscapedString(u->user, kEscapeUser);
        w.put('@');
    }
    if (u->server != nullptr) {
        if (u->user == nullptr) w.putRaw("//");
        // An IP literal was checked by the parser and keeps its brackets.
        if (isIPLiteral(u->server)) w.putRaw(u->server);
        else w.putEscapedString(u->server, kEscapeServer);
    }
    if (u->port > 0) {
        // A port needs the authority marker even without a host, or it
        // would read as the start of the path.
        if (u->user == nullptr && u->server == nullptr) w.putRaw("//");
        w.put(':');
        w.putNumber(u->port);
    }
    if (u->path != nullptr) {
        const char *path = u->path;
        const bool noAuthority = u->authority == nullptr && u->server == nullptr &&
                                 u->user == nullptr && u->port <= 0;
        if (noAuthority && path[0] == '/' && path[1] == '/') {
            // Without an authority a leading "//" would be read as one.
            w.put('/');
            w.putEscaped('/');
            path += 2;
        } else if (noAuthority && u->scheme == nullptr && u->port == 0) {
            // A ":" in the first segment would be read as ending a scheme.
            const char *slash = std::strchr(path, '/');
            std::size_t head = slash != nullptr ? static_cast<std::size_t>(slash - path)
                                                : std::strlen(path);
            w.putPath(path, path + head, kEscapeFirstSegment, true);
            path += head;
        }
        w.putPath(path, kEscapePath, true);
    }
    if (u->query_raw != nullptr) {
        w.put('?');
        w.putRaw(u->query_raw);
    } else if (u->query != nullptr) {
        w.put('?');
        component(u->query, ";/?:@&=+,$");
    }
    if (u->opaque != nullptr) component(u->opaque, "");
    if (u->fragment != nullptr) {
        w.put('#');
        component(u->fragment, "#");
    }
    // Every failure on the way has been reported once, where it happened.
    if (!ok || w.failed()) return nullptr;
    // Nothing to write (an empty reference) gives no string.
    if (w.length() == 0) return nullptr;
    return w.release();
}

// ---------------------------------------------------------------------------
// Resolution

extern "C" int xmlNormalizeURIPath(char *path) {
    if (path == nullptr) return -1;
    char *start = path;
    while (*start == '/') ++start;
    if (*start == 0) return 0;
    removeSingleDots(start);
    if (*start != 0) removeDoubleDots(start);
    // Segments that would climb above the root are dropped; the root
    // itself stays (/.. is /, not the empty path).
    if (path[0] == '/') {
        char *cur = path;
        while (cur[0] == '/' && cur[1] == '.' && cur[2] == '.' &&
               (cur[3] == '/' || cur[3] == 0))
            cur += 3;
        if (*cur == 0) path[1] = 0;  // only the root is left
        else if (cur != path) std::memmove(path, cur, std::strlen(cur) + 1);
    }
    return 0;
}

namespace {

// Merges a relative reference path onto the directory of the base path.
char *mergePaths(const xmlURI *ref, const xmlURI *bas) noexcept {
    std::size_t refLen = ref->path ? std::strlen(ref->path) : 0;
    std::size_t basLen = bas->path ? std::strlen(bas->path) : 0;
    char *path = static_cast<char *>(xmlMallocAtomic(refLen + basLen + 2));
    if (path == nullptr) {
        uriMemoryError(kResolving);
        return nullptr;
    }
    std::size_t out = 0;
    if (bas->path != nullptr) {
        const char *slash = std::strrchr(bas->path, '/');
        if (slash != nullptr) {
            out = static_cast<std::size_t>(slash - bas->path) + 1;
            std::memcpy(path, bas->path, out);
        }
    }
    if (refLen > 0) {
        if (out == 0 && (bas->server != nullptr || bas->port != 0)) path[out++] = '/';
        std::memcpy(path + out, ref->path, refLen);
        out += refLen;
    }
    path[out] = 0;
    xmlNormalizeURIPath(path);
    return path;
}

// Fills res from ref and bas; false on an allocation failure (reported).
bool resolveInto(xmlURI *res, const xmlURI *ref, const xmlURI *bas) noexcept {
    bool ok = true;
    auto take = [&](char *&to, const char *from) { ok = ok && copyField(to, from, kResolving); };
    auto takeServer = [&](const xmlURI *from) {
        take(res->server, from->server);
        take(res->user, from->user);
        res->port = from->port;
    };

    if (ref->path == nullptr && ref->authority == nullptr &&
        ref->server == nullptr && ref->port == 0) {
        // Only a query and/or fragment: the document itself.
        take(res->scheme, bas->scheme);
        if (bas->authority != nullptr) take(res->authority, bas->authority);
        else takeServer(bas);
        take(res->path, bas->path);
        if (ref->query_raw != nullptr) take(res->query_raw, ref->query_raw);
        else if (ref->query != nullptr) take(res->query, ref->query);
        else if (bas->query_raw != nullptr) take(res->query_raw, bas->query_raw);
        else if (bas->query != nullptr) take(res->query, bas->query);
        take(res->fragment, ref->fragment);
        return ok;
    }

    take(res->scheme, bas->scheme);
    if (ref->query_raw != nullptr) take(res->query_raw, ref->query_raw);
    else if (ref->query != nullptr) take(res->query, ref->query);
    take(res->fragment, ref->fragment);

    if (ref->authority != nullptr || ref->server != nullptr || ref->port != 0) {
        if (ref->authority != nullptr) take(res->authority, ref->authority);
        else takeServer(ref);
        take(res->path, ref->path);
        return ok;
    }
    if (bas->authority != nullptr) take(res->authority, bas->authority);
    else if (bas->server != nullptr || bas->port != 0) takeServer(bas);

    if (ref->path != nullptr && ref->path[0] == '/') {
        take(res->path, ref->path);
        return ok;
    }
    if (!ok) return false;
    res->path = mergePaths(ref, bas);
    return res->path != nullptr;
}

}  // namespace

extern "C" xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base) {
    if (URI == nullptr) return nullptr;
    UriHolder ref;
    if (*URI != 0) {
        ref.uri = parseNew(reinterpret_cast<const char *>(URI));
        if (ref.uri == nullptr) return nullptr;
        if (ref.uri->scheme != nullptr) return dupXml(URI, kResolving);  // already absolute
    }
    UriHolder bas;
    if (base != nullptr) {
        Status st = Status::Ok;
        bas.uri = parseNew(reinterpret_cast<const char *>(base), 0, &st);
        // A base that could not be read for want of memory is no reason to
        // hand back the reference unresolved.
        if (st == Status::Memory) return nullptr;
    }
    if (bas.uri == nullptr) return ref.uri != nullptr ? xmlSaveUri(ref.uri) : nullptr;

    if (ref.uri == nullptr) {
        // The empty reference: the base document, without its fragment.
        freeField(bas.uri->fragment);
        return xmlSaveUri(bas.uri);
    }
    UriHolder res(xmlCreateURI());
    if (res.uri == nullptr) return nullptr;
    if (!resolveInto(res.uri, ref.uri, bas.uri)) return nullptr;
    return xmlSaveUri(res.uri);
}

namespace {

// Parses a reference for xmlBuildRelativeURI: a text that begins with "."
// is taken whole as a path.
xmlURI *parseForRelative(const xmlChar *str) noexcept {
    if (str[0] != '.') return parseNew(reinterpret_cast<const char *>(str));
    xmlURI *uri = xmlCreateURI();
    if (uri == nullptr) return nullptr;
    uri->path = copyString(reinterpret_cast<const char *>(str), kRelative);
    if (uri->path == nullptr) {
        xmlFreeURI(uri);
        return nullptr;
    }
    return uri;
}

bool sameString(const char *a, const char *b) noexcept {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// A fixed relative result.
xmlChar *relativeText(const char *text) noexcept {
    return dupXml(reinterpret_cast<const xmlChar *>(text), kRelative);
}

// A relative result is escaped like a path: what a parsed path kept
// escaped stays so.
xmlChar *escapeRelative(const char *path) noexcept {
    return escapeString(reinterpret_cast<const xmlChar *>(path),
                        reinterpret_cast<const xmlChar *>("/;&=+$,"), true);
}

xmlChar *relativePath(const char *refPath, const char *basPath) noexcept {
    const char *rptr = refPath;
    const char *bptr = basPath;
    if (rptr[0] == '.' && rptr[1] == '/') rptr += 2;
    if (bptr[0] == '.' && bptr[1] == '/') bptr += 2;
    else if (bptr[0] == '/' && rptr[0] != '/') bptr++;

    std::size_t pos = 0;
    while (bptr[pos] == rptr[pos] && bptr[pos] != 0) ++pos;
    if (bptr[pos] == rptr[pos]) return relativeText("");

    // The unique suffix of the reference starts after its last '/' before
    // the first difference; every '/' of the base from there is one level up.
    std::size_t ix = pos;
    while (ix > 0 && rptr[ix - 1] != '/') --ix;
    const char *suffix = rptr + ix;
    std::size_t slashes = 0;
    for (std::size_t i = ix; bptr[i] != 0; ++i)
        if (bptr[i] == '/') ++slashes;

    if (slashes == 0 && suffix[0] == 0) return relativeText("./");
    if (slashes == 0 && suffix[0] == '/' && (ix > 0 || suffix[1] == '/')) {
        // An empty segment after the common directory (a//b from a/c), or
        // a path that begins with "//": written bare, the suffix would
        // climb to the root or, worse, read as a host. "./" keeps it in the
        // directory, "/." keeps an absolute path a path.
        const char *lead = ix > 0 ? "./" : "/.";
        std::size_t sufLen = std::strlen(suffix);
        char *val = static_cast<char *>(xmlMallocAtomic(sufLen + 3));
        if (val == nullptr) {
            uriMemoryError(kRelative);
            return nullptr;
        }
        std::memcpy(val, lead, 2);
        std::memcpy(val + 2, suffix, sufLen + 1);
        xmlChar *ret = escapeRelative(val);
        xmlFree(val);
        return ret;
    }
    if (slashes == 0)
        return escapeRelative(suffix);

    std::size_t sufLen = std::strlen(suffix);
    if (slashes > (SIZE_MAX - sufLen - 1) / 3) {
        uriMemoryError(kRelative);
        return nullptr;
    }
    char *val = static_cast<char *>(xmlMallocAtomic(3 * slashes + sufLen + 1));
    if (val == nullptr) {
        uriMemoryError(kRelative);
        return nullptr;
    }
    char *out = val;
    for (std::size_t i = 0; i < slashes; ++i) {
        *out++ = '.';
        *out++ = '.';
        *out++ = '/';
    }
    if (suffix[0] == '/') ++suffix;  // the text so far ends with '/'
    std::memcpy(out, suffix, std::strlen(suffix) + 1);
    xmlChar *ret = escapeRelative(val);
    xmlFree(val);
    return ret;
}

// The reference's query and fragment after a relative path, written as
// the serializer writes them; without them the result would lead to
// another resource (or another place in it).
xmlChar *withQueryAndFragment(xmlChar *rel, const xmlURI *r) noexcept {
    if (rel == nullptr || (r->query == nullptr && r->query_raw == nullptr && r->fragment == nullptr))
        return rel;
    xmlURI tail;
    std::memset(&tail, 0, sizeof(tail));
    tail.query = r->query;
    tail.query_raw = r->query_raw;
    tail.fragment = r->fragment;
    xmlChar *text = saveUri(&tail, false);
    if (text == nullptr) {
        xmlFree(rel);
        return nullptr;
    }
    xmlChar *joined = xmlStrcat(rel, text);
    xmlFree(text);
    if (joined == nullptr) uriMemoryError(kRelative);
    return joined;
}

// The same path: the empty reference stands for the base, its query
// included, so when the URI has no query of its own the last segment
// names the resource again ("./" for a directory).
xmlChar *samePath(const xmlURI *r, const xmlURI *b) noexcept {
    if (r->query != nullptr || r->query_raw != nullptr ||
        (b->query == nullptr && b->query_raw == nullptr) || r->path == nullptr)
        return relativeText("");
    const char *last = std::strrchr(r->path, '/');
    last = last != nullptr ? last + 1 : r->path;
    if (*last == 0) return relativeText("./");
    return escapeRelative(last);
}

}  // namespace

extern "C" xmlChar *xmlBuildRelativeURI(const xmlChar *URI, const xmlChar *base) {
    if (URI == nullptr || *URI == 0) return nullptr;
    UriHolder ref(parseForRelative(URI));
    if (ref.uri == nullptr) return nullptr;
    if (base == nullptr || *base == 0) return dupXml(URI, kRelative);
    UriHolder bas(parseForRelative(base));
    if (bas.uri == nullptr) return nullptr;

    const xmlURI *r = ref.uri;
    const xmlURI *b = bas.uri;
    if (r->scheme != nullptr &&
        (b->scheme == nullptr || !sameString(b->scheme, r->scheme) ||
         !sameString(b->server, r->server) || b->port != r->port))
        return dupXml(URI, kRelative);
    if (sameString(b->path, r->path)) return withQueryAndFragment(samePath(r, b), r);
    // The decoded path is escaped like every other relative result, or
    // "a%3Ab" would come back as "a:b", a reference with a scheme.
    if (b->path == nullptr)
        return withQueryAndFragment(escapeRelative(r->path), r);
    return withQueryAndFragment(relativePath(r->path != nullptr ? r->path : "/", b->path), r);
}

// ---------------------------------------------------------------------------
// File paths

namespace {

bool isDrivePath(const xmlChar *p) noexcept {
    return isAlpha(p[0]) && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

void backslashesToSlashes(char *p) noexcept {
    for (; *p != 0; ++p)
        if (*p == '\\') *p = '/';
}

// True when the text before the first "://" is 1 to 20 ASCII letters.
bool looksLikeSchemeURI(const xmlChar *path) noexcept {
    const char *s = reinterpret_cast<const char *>(path);
    const char *sep = std::strstr(s, "://");
    if (sep == nullptr) return false;
    std::ptrdiff_t n = sep - s;
    if (n <= 0 || n > 20) return false;
    for (const char *p = s; p < sep; ++p)
        if (!isAlpha(static_cast<unsigned char>(*p))) return false;
    return true;
}

}  // namespace

extern "C" xmlChar *xmlCanonicPath(const xmlChar *path) {
    if (path == nullptr) return nullptr;
    // An extended-length path (\\?\...) is used as it is.
    if (path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\')
        return dupXml(path, kConverting);
    // A name starting with exactly two slashes would read as an authority.
    if (path[0] == '/' && path[1] == '/' && path[2] != '/') ++path;
    // Every allocation failure below ends the conversion with NULL: taken
    // for a text that does not parse, it would give another answer.
    Status st = parseStatus(path);
    if (st == Status::Memory) return nullptr;
    if (st == Status::Ok) return dupXml(path, kConverting);

    if (looksLikeSchemeURI(path)) {
        // A URI with some parts left unescaped: escape them and try again.
        xmlChar *escaped = xmlURIEscapeStr(path, reinterpret_cast<const xmlChar *>(":/?_.#&;="));
        if (escaped == nullptr) return nullptr;
        st = parseStatus(escaped);
        if (st == Status::Ok) return escaped;
        xmlFree(escaped);
        if (st == Status::Memory) return nullptr;
    }

    std::size_t len = std::strlen(reinterpret_cast<const char *>(path));
    if (len > 2 && isDrivePath(path)) {
        // A drive-letter path becomes file:/D:/...; it is a local name, so
        // every "%" in it is a percent sign.
        UriHolder uri(xmlCreateURI());
        if (uri.uri == nullptr) return nullptr;
        uri.uri->scheme = copyString("file", kConverting);
        if (uri.uri->scheme == nullptr) return nullptr;
        uri.uri->path = static_cast<char *>(xmlMallocAtomic(len + 2));
        if (uri.uri->path == nullptr) {
            uriMemoryError(kConverting);
            return nullptr;
        }
        uri.uri->path[0] = '/';
        std::memcpy(uri.uri->path + 1, path, len + 1);
        backslashesToSlashes(uri.uri->path);
        return saveUri(uri.uri, false);
    }
    xmlChar *ret = dupXml(path, kConverting);
    if (ret != nullptr) backslashesToSlashes(reinterpret_cast<char *>(ret));
    return ret;
}

extern "C" xmlChar *xmlNormalizeWindowsPath(const xmlChar *path) {
    return xmlCanonicPath(path);
}

extern "C" xmlChar *xmlPathToURI(const xmlChar *path) {
    if (path == nullptr) return nullptr;
    Status st = parseStatus(path);
    if (st == Status::Memory) return nullptr;
    if (st == Status::Ok) return dupXml(path, kConverting);
    xmlChar *cal = xmlCanonicPath(path);
    if (cal == nullptr) return nullptr;
    st = parseStatus(cal);
    if (st == Status::Ok) return cal;
    if (st == Status::Memory) {
        xmlFree(cal);
        return nullptr;
    }
    backslashesToSlashes(reinterpret_cast<char *>(cal));
    xmlURI temp;
    std::memset(&temp, 0, sizeof(temp));
    temp.path = reinterpret_cast<char *>(cal);
    // A local path: a "%" in it is a percent sign, escaped like any other.
    xmlChar *ret = saveUri(&temp, false);
    xmlFree(cal);
    return ret;
}
