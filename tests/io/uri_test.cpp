// URI records: parsing, serialization, escaping, resolution, relative
// references and path conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/uri.h>

#include "support/test_support.h"

namespace {

// Owns a string returned by the library.
struct LibString {
    // Sole owner of the string. A copied LibString would hold the same pointer and free it a
    // second time, so wrap each result once and hand the wrapper on by reference.
    xmlChar *p;
    explicit LibString(xmlChar *s) : p(s) {}
    // xmlURIUnescapeString returns char * where the other string results are xmlChar *; this
    // overload lets both kinds be wrapped and released in the same way.
    explicit LibString(char *s) : p(reinterpret_cast<xmlChar *>(s)) {}
    ~LibString() {
        if (p != nullptr) xmlFree(p);
    }
    bool null() const { return p == nullptr; }
    // A null result turns into the text "<null>", so a comparison fails with a readable message
    // instead of reading through a null pointer. The returned std::string is a copy and outlives
    // the wrapped string.
    std::string str() const { return p ? reinterpret_cast<const char *>(p) : "<null>"; }
};

struct UriPtr {
    // Owns the record, under the same one-owner rule as LibString. It may be null after a failed
    // parse, which is why the tests assert on p before they use the arrow operator.
    xmlURIPtr p;
    explicit UriPtr(xmlURIPtr u) : p(u) {}
    ~UriPtr() { xmlFreeURI(p); }
    xmlURI *operator->() const { return p; }
};

std::string field(const char *s) { return s ? s : "<null>"; }
using testsupport::X;

// The temporary wrapper lives until the end of the full expression, so str() has made its copy
// before the library's string is freed. A refused serialization reads "<null>".
std::string save(xmlURIPtr uri) { return LibString(xmlSaveUri(uri)).str(); }

// Every component of a parsed reference, "<null>" for an absent one.
struct ParseCase {
    const char *input;
    const char *scheme, *user, *server;
    int port;
    const char *path, *query, *fragment;
    const char *saved;  // serialization of the record
};

// Must stay equal to the text that field() and LibString::str() give for null. The hand-built
// records below also use it in the other direction, as the mark for a field to be left null.
constexpr const char *N = "<null>";

TEST(UriParse, ComponentsAndRoundTrip) {
    const ParseCase cases[] = {
        {"http://user@host:8080/a/b?x=1#f", "http", "user", "host", 8080, "/a/b", "x=1", "f",
         "http://user@host:8080/a/b?x=1#f"},
        {"file:///etc/x", "file", N, N, -1, "/etc/x", N, N, "file:///etc/x"},
        {"a:b", "a", N, N, 0, "b", N, N, "a:b"},
        {"http://[::1]:80/", "http", N, "[::1]", 80, "/", N, N, "http://[::1]:80/"},
        {"http://10.0.0.255:8080/x", "http", N, "10.0.0.255", 8080, "/x", N, N,
         "http://10.0.0.255:8080/x"},
        {"http://10.0.0.256/x", "http", N, "10.0.0.256", 0, "/x", N, N, "http://10.0.0.256/x"},
        {"http://01.2.3.4/", "http", N, "01.2.3.4", 0, "/", N, N, "http://01.2.3.4/"},
        // A colon inside a path is escaped on output.
        {"urn:isbn:0451450523", "urn", N, N, 0, "isbn:0451450523", N, N, "urn:isbn%3A0451450523"},
        {"mailto:a@b.c", "mailto", N, N, 0, "a@b.c", N, N, "mailto:a@b.c"},
        {"http://h", "http", N, "h", 0, N, N, N, "http://h"},
        {"http:", "http", N, N, 0, N, N, N, "http:"},
        {"http:/abs", "http", N, N, 0, "/abs", N, N, "http:/abs"},
        {"//host/p", N, N, "host", 0, "/p", N, N, "//host/p"},
        {"/abs/path", N, N, N, 0, "/abs/path", N, N, "/abs/path"},
        {"rel/path", N, N, N, 0, "rel/path", N, N, "rel/path"},
        {"?q", N, N, N, 0, N, "q", N, "?q"},
        {"#frag", N, N, N, 0, N, N, "frag", "#frag"},
        {"", N, N, N, 0, N, N, N, ""},
        // Empty query, fragment and user information stay present and empty.
        {"http://h/?#", "http", N, "h", 0, "/", "", "", "http://h/?#"},
        {"http://@h/", "http", "", "h", 0, "/", N, N, "http://@h/"},
        {"http://h/%7Euser/a%20b", "http", N, "h", 0, "/~user/a b", N, N,
         "http://h/~user/a%20b"},
        {"http://h/p?a%20b=%41#%41", "http", N, "h", 0, "/p", "a b=A", "A",
         "http://h/p?a%20b=%41#A"},
        {"http://h/?x/y?z#f/g?[h]", "http", N, "h", 0, "/", "x/y?z", "f/g?[h]",
         "http://h/?x/y?z#f/g?[h]"},
        {"http://h:2147483647/", "http", N, "h", 2147483647, "/", N, N,
         "http://h:2147483647/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        UriPtr uri(xmlParseURI(c.input));
        // Has to be an assertion that leaves the test, since the lines after it dereference the
        // record.
        ASSERT_NE(uri.p, nullptr);
        EXPECT_EQ(field(uri->scheme), c.scheme);
        EXPECT_EQ(field(uri->user), c.user);
        EXPECT_EQ(field(uri->server), c.server);
        EXPECT_EQ(uri->port, c.port);
        EXPECT_EQ(field(uri->path), c.path);
        EXPECT_EQ(field(uri->query), c.query);
        EXPECT_EQ(field(uri->fragment), c.fragment);
        EXPECT_EQ(field(uri->opaque), N);
        EXPECT_EQ(field(uri->authority), N);
        EXPECT_EQ(save(uri.p), c.saved);
    }
}

// Decoding loses information: after it, an "&" that separated two parameters looks the same as one
// that came from %26. The raw copy keeps the two apart, and the serializer prefers it.
TEST(UriParse, QueryIsKeptRawAsWell) {
    UriPtr uri(xmlParseURI("http://h/p?a%20b"));
    ASSERT_NE(uri.p, nullptr);
    EXPECT_EQ(field(uri->query), "a b");
    EXPECT_EQ(field(uri->query_raw), "a%20b");
}

TEST(UriParse, SyntaxErrors) {
    // One fault anywhere refuses the whole input; no partial record is returned. Together with the
    // row for port 2147483647 above, 2147483648 pins the port limit exactly, and the twenty-digit
    // port is too large even for 64 bits, so a check made after the number had wrapped would miss
    // it.
    const char *bad[] = {
        "http://host:/",           // empty port
        "http://h:2147483648/",    // port above INT_MAX
        "http://h:99999999999999999999/",
        ":b",                      // first segment with a colon, no scheme
        "http://h/a b",            // space
        "http://h/a%zz",           // broken escape
        "http://h/a%4",
        "a b",
        "http://[::1/",            // unterminated IP literal
        "http://h/#a#b",
        "http://1.2.3.4x/",        // junk after a dotted address
        "http://h/\xC3\xA9",       // non-ASCII byte
        "http://h/{x}",            // unwise without the tolerant flag
    };
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        EXPECT_EQ(xmlParseURI(s), nullptr);
    }
    EXPECT_EQ(xmlParseURI(nullptr), nullptr);
}

// An IP literal must follow the grammar: nothing else can travel inside the
// brackets into a host name that is later written into a request.
TEST(UriParse, IpLiteralsFollowTheGrammar) {
    const char *good[] = {
        "http://[::1]/",
        "http://[::]/",
        "http://[2001:db8::7]/",
        "http://[2001:db8:0:0:1:0:0:1]/",
        "http://[fe80::a:b:c:d]:8080/",
        "http://[::ffff:192.0.2.1]/",
        "http://[1:2:3:4:5:6:1.2.3.4]/",
        "http://[1::]/",
        "http://[v7.x:y]/",
        "http://[V1F.a-b~c!$&'()*+,;=:]/",
    };
    for (const char *s : good) {
        SCOPED_TRACE(s);
        UriPtr uri(xmlParseURI(s));
        ASSERT_NE(uri.p, nullptr);
        // The brackets stay part of the server text, so a literal address can be told from a plain
        // name and written back without adding anything.
        EXPECT_EQ(uri->server[0], '[');
        EXPECT_EQ(save(uri.p), s);
    }
    // Rows sit just outside a rule each: nine groups, seven groups without "::", two "::", five
    // digits in a group, a lone colon at either end, three or misplaced dotted numbers, an octet
    // of 256, a missing version or text after "v". Spaces, line breaks and percent escapes are
    // refused inside the brackets as well.
    const char *bad[] = {
        "http://[]/",
        "http://[::1 ]/",
        "http://[::1\r\nHost: evil]/",
        "http://[evil.example\nGET /]/",
        "http://[a b]/",
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[1:2:3:4:5:6:7]/",
        "http://[1::2::3]/",
        "http://[12345::]/",
        "http://[:1]/",
        "http://[1:]/",
        "http://[::1.2.3]/",
        "http://[::1.2.3.4:5]/",
        "http://[::256.1.1.1]/",
        "http://[v.x]/",
        "http://[v1.]/",
        "http://[v1.a%20]/",
        "http://[g::1]/",
    };
    for (const char *s : bad) {
        SCOPED_TRACE(s);
        EXPECT_EQ(xmlParseURI(s), nullptr);
    }
}

// The second argument chooses the form of the components: 1 keeps them as written, 0 decodes them
// just as xmlParseURI does.
TEST(UriParse, RawRecordKeepsEscapes) {
    UriPtr raw(xmlParseURIRaw("http://h/a%20b?c%20d#e%20f", 1));
    ASSERT_NE(raw.p, nullptr);
    EXPECT_EQ(field(raw->path), "/a%20b");
    EXPECT_EQ(field(raw->query), "c%20d");
    EXPECT_EQ(field(raw->fragment), "e%20f");
    // The record itself remembers the raw mode in this bit of cleanup. In such a record "%"
    // introduces an escape and is not a plain character, so its fields must not be mixed with
    // decoded ones.
    EXPECT_EQ(raw->cleanup & 2, 2);

    UriPtr plain(xmlParseURIRaw("http://h/a%20b", 0));
    ASSERT_NE(plain.p, nullptr);
    EXPECT_EQ(field(plain->path), "/a b");

    UriPtr parsed(xmlParseURI("/a%20b"));
    ASSERT_NE(parsed.p, nullptr);
    EXPECT_EQ(field(parsed->path), "/a b");
}

TEST(UriParse, ReferenceIntoExistingRecord) {
    UriPtr uri(xmlCreateURI());
    ASSERT_NE(uri.p, nullptr);
    // This entry point fills a record owned by the caller and returns 0 on success. The same
    // record can be used again; strings of the earlier parse must then be released, not just
    // overwritten.
    EXPECT_EQ(xmlParseURIReference(uri.p, "http://h:1/p?q#f"), 0);
    EXPECT_EQ(field(uri->server), "h");
    // A second parse replaces every component.
    EXPECT_EQ(xmlParseURIReference(uri.p, "rel"), 0);
    EXPECT_EQ(field(uri->scheme), N);
    EXPECT_EQ(field(uri->server), N);
    // The port is reset along with the strings. The 1 left over from the first parse would
    // otherwise be attached to a reference that has no host.
    EXPECT_EQ(uri->port, 0);
    EXPECT_EQ(field(uri->path), "rel");
    EXPECT_EQ(field(uri->query), N);
    EXPECT_EQ(field(uri->query_raw), N);
    EXPECT_EQ(field(uri->fragment), N);
    // A syntax error leaves the record cleared.
    EXPECT_NE(xmlParseURIReference(uri.p, "http://h:/"), 0);
    // The scheme "http" comes before the empty port in the input, so a null scheme here shows that
    // components read ahead of the error are dropped too.
    EXPECT_EQ(field(uri->scheme), N);
    EXPECT_EQ(field(uri->path), N);
    EXPECT_EQ(xmlParseURIReference(uri.p, nullptr), -1);
}

TEST(UriParse, TolerantRecordAcceptsUnwiseCharacters) {
    UriPtr uri(xmlCreateURI());
    ASSERT_NE(uri.p, nullptr);
    // This bit is an input to the parser and has to be set before the call. That is why the record
    // is created first and filled by xmlParseURIReference, as xmlParseURI offers no place to set
    // it.
    uri->cleanup = 1;
    EXPECT_EQ(xmlParseURIReference(uri.p, "http://h/p?a={b}|[c]^`\\#x{y}|\\^`[]"), 0);
    // The first "#" still ends the query, tolerant or not; the backslash before it belongs to the
    // query and does not quote the "#".
    EXPECT_EQ(field(uri->query), "a={b}|[c]^`\\");
    EXPECT_EQ(field(uri->fragment), "x{y}|\\^`[]");
    // Unwise characters stay forbidden in paths.
    EXPECT_NE(xmlParseURIReference(uri.p, "http://h/{p}"), 0);
}

// ---------------------------------------------------------------------------

TEST(UriSave, EscapesEachComponentWithItsOwnSet) {
    struct Case {
        // An opaque part takes the place of path and query, as the "mailto" row with its two
        // "ignored" fields shows, but the fragment is still written. The authority text is used
        // only when server is null. In the user, ":" passes and "@" is escaped, since a bare "@"
        // would end the user part early.
        const char *scheme, *opaque, *authority, *server, *user;
        int port;
        // query_raw wins over query and is copied without further escaping: "decoded" beside
        // "r%20aw" gives "?r%20aw". Without a raw text the query is escaped, and "&", "=" and
        // brackets are left alone.
        const char *path, *query, *query_raw, *fragment;
        const char *expected;
    };
    // A ":" in a path is escaped except after a drive letter under the file scheme: "/D:/x" stays
    // as it is for "file" and becomes "/D%3A/x" for "http". Non-ASCII text is escaped byte by
    // byte, so the two bytes C3 A9 give "%C3%A9".
    const Case cases[] = {
        {"http", N, N, "h", N, 0, "/a b", N, N, N, "http://h/a%20b"},
        {"file", N, N, N, N, -1, "/D:/x", N, N, N, "file:///D:/x"},
        {"http", N, N, "h", N, 0, "/D:/x", N, N, N, "http://h/D%3A/x"},
        {N, N, N, N, N, 0, "a?b:c", N, N, N, "a%3Fb%3Ac"},
        {"http", N, N, "h", "u s:p@x", 0, "/", N, N, N, "http://u%20s:p%40x@h/"},
        {"http", N, N, "h", N, 0, "/", "a b&c=[d]", N, N, "http://h/?a%20b&c=[d]"},
        {"http", N, N, "h", N, 0, "/", "decoded", "r%20aw", N, "http://h/?r%20aw"},
        {"http", N, N, "h", N, 0, "/", N, N, "a b#c", "http://h/#a%20b%23c"},
        {"mailto", "a b@c", N, N, N, 0, "/ignored", "ignored", N, "f", "mailto:a%20b@c#f"},
        {"x", N, "reg auth@x", N, N, 0, "/p", N, N, N, "x://reg%20auth@x/p"},
        {"http", N, "ignored", "h", N, 7, N, N, N, N, "http://h:7"},
        {N, N, N, N, N, 0, "\xC3\xA9", N, N, N, "%C3%A9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        UriPtr uri(xmlCreateURI());
        ASSERT_NE(uri.p, nullptr);
        // The record releases its fields when it is freed, so they have to be heap copies from the
        // library's allocator, not pointers to the literals in the table. The mark is compared by
        // content because equal literals need not share an address.
        auto set = [](char *&f, const char *v) {
            f = std::strcmp(v, N) == 0 ? nullptr : xmlMemStrdup(v);
        };
        set(uri->scheme, c.scheme);
        set(uri->opaque, c.opaque);
        set(uri->authority, c.authority);
        set(uri->server, c.server);
        set(uri->user, c.user);
        uri->port = c.port;
        set(uri->path, c.path);
        set(uri->query, c.query);
        set(uri->query_raw, c.query_raw);
        set(uri->fragment, c.fragment);
        EXPECT_EQ(save(uri.p), c.expected);
    }
    // A null record gives a null result, which the memory tests below rely on when a parse has
    // failed before the save.
    EXPECT_EQ(xmlSaveUri(nullptr), nullptr);
}

TEST(UriSave, PrintWritesTheSerialization) {
    UriPtr uri(xmlParseURI("http://h/a%20b?q#f"));
    ASSERT_NE(uri.p, nullptr);
    char *text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer itself and sets text and size only on a flush or close.
    FILE *f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    xmlPrintURI(f, uri.p);
    // Must come before text is read; until then the pointer and the contents are not settled.
    std::fclose(f);
    EXPECT_STREQ(text, "http://h/a%20b?q#f");
    // The buffer comes from the C library, so it goes back through std::free and not through
    // xmlFree.
    std::free(text);
}

using testsupport::ErrorCapture;

// The lengths stay well to either side of the limit: 1500000 characters are refused and 1000000
// pass. The path holds nothing to escape, so the length of the output is the length of the path.
TEST(UriSave, RefusesResultsPastTheLengthLimit) {
    std::string longPath(1500000, 'a');
    longPath[0] = '/';
    UriPtr uri(xmlCreateURI());
    ASSERT_NE(uri.p, nullptr);
    uri->path = xmlMemStrdup(longPath.c_str());
    ErrorCapture errors;
    EXPECT_EQ(xmlSaveUri(uri.p), nullptr);
    // Guards the calls to back() below, which are undefined on an empty list.
    ASSERT_FALSE(errors.reports.empty());
    EXPECT_EQ(errors.reports.back().domain, XML_FROM_URI);
    // Reaching the limit is reported under the same code as a failed allocation, although memory
    // has not run out. Only the message tells the two apart.
    EXPECT_EQ(errors.reports.back().code, XML_ERR_NO_MEMORY);
    EXPECT_EQ(errors.reports.back().message,
              "Memory allocation failed : reaching arbitrary MAX_URI_LENGTH limit\n\n");

    // Just below the limit the result is complete.
    std::string shorter(1000000, 'b');
    shorter[0] = '/';
    // The record owns the old path. It must be freed before the pointer is replaced, or the first
    // string would be lost.
    xmlFree(uri->path);
    uri->path = xmlMemStrdup(shorter.c_str());
    LibString out(xmlSaveUri(uri.p));
    EXPECT_EQ(out.str(), shorter);
}

// A host or path decoded from escapes must not change meaning when it is
// written again: a "/", ":", "?" or "@" that came from %XX would otherwise
// move part of the host into the path or port, and a path that begins
// with "//" would turn into a host.
TEST(UriSave, DecodedHostAndPathKeepTheirMeaning) {
    struct Case {
        const char *input, *saved, *server, *path;
    };
    const Case cases[] = {
        {"http://good.example%2F.evil.example/doc", "http://good.example%2F.evil.example/doc",
         "good.example/.evil.example", "/doc"},
        {"http://h%3A99/x", "http://h%3A99/x", "h:99", "/x"},
        {"http://a%40b/", "http://a%40b/", "a@b", "/"},
        {"http://h%3Fq/", "http://h%3Fq/", "h?q", "/"},
        {"http://h%0D%0AX/", "http://h%0D%0AX/", "h\r\nX", "/"},
        {"http://%C3%A9.example/", "http://%C3%A9.example/", "\xC3\xA9.example", "/"},
        {"http://%5Bv1%5D/", "http://%5Bv1%5D/", "[v1]", "/"},
        {"http://h%25/", "http://h%25/", "h%", "/"},
        // What needs no escape stays as written.
        {"http://[::1]:8/", "http://[::1]:8/", "[::1]", "/"},
        {"http://a-b.c_d~e!$&'()*+,;=/", "http://a-b.c_d~e!$&'()*+,;=/", "a-b.c_d~e!$&'()*+,;=",
         "/"},
        // A %2F in a path stays an escape, never a separator.
        {"http:/%2Fevil.example/a", "http:/%2Fevil.example/a", N, "/%2Fevil.example/a"},
        {"/%2Fx", "/%2Fx", N, "/%2Fx"},
        {"file:////share/x", "file:////share/x", N, "//share/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        UriPtr uri(xmlParseURI(c.input));
        ASSERT_NE(uri.p, nullptr);
        EXPECT_EQ(field(uri->server), c.server);
        EXPECT_EQ(field(uri->path), c.path);
        std::string saved = save(uri.p);
        EXPECT_EQ(saved, c.saved);
        // Parsing the saved text again tests the meaning and not just the spelling: whatever was
        // written must split into the same server, path and port.
        UriPtr again(xmlParseURI(saved.c_str()));
        ASSERT_NE(again.p, nullptr);
        EXPECT_EQ(field(again->server), c.server);
        EXPECT_EQ(field(again->path), c.path);
        EXPECT_EQ(again->port, uri->port);
    }

    // A raw record keeps its escapes: its host is copied as it is.
    UriPtr raw(xmlParseURIRaw("http://a%2Fb/", 1));
    ASSERT_NE(raw.p, nullptr);
    EXPECT_EQ(save(raw.p), "http://a%2Fb/");

    // Resolving a reference keeps the base's host.
    const char *resolved[][3] = {
        {"x", "http://good.example%2F.evil.example/doc", "http://good.example%2F.evil.example/x"},
        {"x", "http://h%3A99/doc", "http://h%3A99/x"},
        {"x", "http:/%2Fevil.example/a", "http:/%2Fevil.example/x"},
        {"x", "http://[::1]:8/a", "http://[::1]:8/x"},
    };
    for (const auto &c : resolved) {
        SCOPED_TRACE(c[1]);
        EXPECT_EQ(LibString(xmlBuildURI(X(c[0]), X(c[1]))).str(), c[2]);
    }
}

// ---------------------------------------------------------------------------

TEST(UriEscaping, Unescape) {
    struct Case {
        const char *in;
        // Zero or a negative value means the whole string. A positive value counts input bytes,
        // and an escape cut by it stays as text: 3 bytes of "a%20b" give "a%2", while 4 bytes give
        // "a" and a space.
        int len;
        const char *out;
    };
    // Decoding is a single pass whose output is not read again, so "%2500" ends as "%00". Broken
    // escapes such as "%zz" or a trailing "%4" are copied unchanged and are no error.
    const Case cases[] = {
        {"%4A%zz%4", 0, "J%zz%4"},
        {"%4a%4A", -1, "JJ"},
        {"a%20b", 3, "a%2"},   // only the first len bytes
        {"a%20b", 4, "a "},
        {"a%20b", 5, "a b"},
        {"%", 0, "%"},
        {"%e9", 0, "\xE9"},
        // A decoded NUL would cut the text short: it stays escaped.
        {"/etc/passwd%00.xml", 0, "/etc/passwd%00.xml"},
        {"%2500", 0, "%00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // With a null target the function allocates the result, and the caller must free it.
        LibString out(xmlURIUnescapeString(c.in, c.len, nullptr));
        EXPECT_EQ(out.str(), c.out);
    }
    // The result cannot be longer than the input, as each decoded escape shrinks from three bytes
    // to one. Four input bytes therefore need at most five here, with the terminator.
    char target[16];
    // With a target given, the return value is that same buffer. It must not be wrapped in a
    // LibString, which would try to free memory on the stack.
    EXPECT_EQ(xmlURIUnescapeString("%41b", 4, target), target);
    EXPECT_STREQ(target, "Ab");
    EXPECT_EQ(xmlURIUnescapeString(nullptr, 0, nullptr), nullptr);
}

TEST(UriEscaping, PercentNulDoesNotShortenParsedPaths) {
    // Were the escape decoded, the C string would end at the zero byte and the path would read
    // "/etc/passwd", a different file from the one named.
    UriPtr uri(xmlParseURI("file:///etc/passwd%00.xml"));
    ASSERT_NE(uri.p, nullptr);
    EXPECT_EQ(field(uri->path), "/etc/passwd%00.xml");
    LibString built(xmlBuildURI(X("x%00y"), X("file:///d/")));
    EXPECT_EQ(built.str().find("file:///d/x"), 0u);
    EXPECT_NE(built.str(), "file:///d/x");
}

TEST(UriEscaping, EscapeStr) {
    struct Case {
        // list names extra characters to let through. Letters, digits and "-_.!~*'()@" pass
        // without being listed, while "/" and "?" are escaped unless they are: "a/b?c" with "/"
        // gives "a/b%3Fc".
        const char *in, *list, *out;
    };
    // The input is taken as plain text, so "%" always becomes "%25". Running the function over
    // text that is already escaped would escape it twice.
    const Case cases[] = {
        {"a b", "", "a%20b"},
        {"\xC3\xA9", "", "%C3%A9"},
        {"AZaz09-_.!~*'()@", "", "AZaz09-_.!~*'()@"},
        {"a/b?c", "", "a%2Fb%3Fc"},
        {"a/b?c", "/", "a/b%3Fc"},
        {"%", "", "%25"},
        {"\x7F\x01", "", "%7F%01"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        LibString out(xmlURIEscapeStr(X(c.in), X(c.list)));
        EXPECT_EQ(out.str(), c.out);
    }
    // A null list works like an empty one, whereas a null input gives null.
    LibString noList(xmlURIEscapeStr(X("a;b"), nullptr));
    EXPECT_EQ(noList.str(), "a%3Bb");
    EXPECT_EQ(xmlURIEscapeStr(nullptr, X("")), nullptr);

    // Long inputs grow the result repeatedly.
    std::string many(5000, ' ');
    LibString big(xmlURIEscapeStr(X(many.c_str()), X("")));
    ASSERT_FALSE(big.null());
    // Each of the 5000 spaces becomes the three characters "%20", hence 15000.
    EXPECT_EQ(big.str().size(), 15000u);
}

// xmlURIEscape parses its input and writes each component again under rules that differ from
// xmlSaveUri: "urn:isbn:0451450523" keeps its second colon here, where the serializer writes %3A.
// It also accepts braces and "|" in a query or fragment, which xmlParseURI refuses.
TEST(UriEscaping, EscapeRebuildsEachComponent) {
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"http://user@host:8080/a/b?x=1#f", "http://user@host:8080/a/b?x=1#f"},
        {"http://h/p?a={b}#c|d", "http://h/p?a={b}#c%7Cd"},
        {"http://h/%7Bx%7D", "http://h/%7Bx%7D"},
        {"rel/a%20b", "rel/a%20b"},
        // The empty host of a file URI has no authority left to write.
        {"file:///etc/x", "file:/etc/x"},
        {"urn:isbn:0451450523", "urn:isbn:0451450523"},
        {"http://h/a:b@c", "http://h/a:b@c"},
        {"http://[::1]:80/a", "http://[::1]:80/a"},
        // A delimiter that came from an escape is escaped again: the host,
        // the path and the scheme stay what they were.
        {"http://evil.example%3F.good.example/", "http://evil.example%3F.good.example/"},
        {"http://good.example%2F.evil.example/", "http://good.example%2F.evil.example/"},
        {"http://h%3A1/", "http://h%3A1/"},
        {"http://u%40v@h/", "http://u%40v@h/"},
        {"http://h/a%3Fb", "http://h/a%3Fb"},
        {"a%3Ab/c:d", "a%3Ab/c:d"},
        {"http://:8/x", "http://:8/x"},
        // A path that begins with "//" after an empty authority must not
        // become one.
        {"////x", "/%2Fx"},
        {"file:////share/x", "file:/%2Fshare/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        LibString out(xmlURIEscape(X(c.in)));
        EXPECT_EQ(out.str(), c.out);
    }
    // Escaping does not repair an input: a bare space fails the parse, and the answer is null.
    EXPECT_EQ(xmlURIEscape(X("http://h/a b")), nullptr);
    EXPECT_EQ(xmlURIEscape(nullptr), nullptr);
}

// ---------------------------------------------------------------------------

TEST(UriResolve, NormalizePath) {
    struct Case {
        const char *in, *out;
    };
    // A ".." removes the segment before it. With none left, a relative path keeps it ("../a/../b"
    // gives "../b") and an absolute path drops it ("/../x" gives "/x"). A dot segment at the end
    // leaves the slash of its directory, so "x/a/.." gives "x/". Repeated slashes are merged
    // inside a path but kept at its start, and names such as ".b", "..c" and "b." are ordinary
    // segments.
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"a//b", "a/b"},
        {"/../x", "/x"},
        {"/../../x/..", "/"},
        {"a/b/../../c", "c"},
        {"a/b/c/../../../d", "d"},
        {"../a/../b", "../b"},
        {"./a", "a"},
        {"a/.", "a/"},
        {"a/./", "a/"},
        {".", ""},
        {"a/..", ""},
        {"x/a/..", "x/"},
        {"///", "///"},
        {"", ""},
        {"//a/./b", "//a/b"},
        {"a/.b/..c/b.", "a/.b/..c/b."},
        {"../..", "../.."},
        {"/a/b/c/./../../g", "/a/g"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // The function rewrites its argument in place, so it needs a writable copy. The + 1 takes
        // the terminator along.
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        EXPECT_EQ(xmlNormalizeURIPath(buf.data()), 0);
        EXPECT_STREQ(buf.data(), c.out);
    }
    EXPECT_EQ(xmlNormalizeURIPath(nullptr), -1);
}

// A null base is passed on as null, without going through X. A null result reads "<null>", so it
// fails a comparison instead of crashing.
std::string build(const char *ref, const char *base) {
    return LibString(xmlBuildURI(X(ref), base ? X(base) : nullptr)).str();
}

TEST(UriResolve, ReferenceExamplesNormal) {
    // The last segment "d;p" is cut off and the reference joined to "/b/c/": "../g" becomes
    // "/b/c/../g" and then "/b/g". A reference with only a query keeps the whole path, one with
    // only a fragment keeps path and query, and the empty one gives the base itself.
    const char *base = "http://a/b/c/d;p?q";
    const char *cases[][2] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(build(c[0], base), c[1]);
    }
}

TEST(UriResolve, ReferenceExamplesAbnormal) {
    const char *base = "http://a/b/c/d;p?q";
    // Surplus ".." segments are dropped at the root, so "../../../g" ends at "/g". Dots inside a
    // query or fragment are not path segments and stay. "http:g" has a scheme of its own and is
    // returned as it is, even though the base uses the same scheme.
    const char *cases[][2] = {
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        // A reference path that is already absolute is kept as written.
        {"/./g", "http://a/./g"},
        {"/../g", "http://a/../g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(build(c[0], base), c[1]);
    }
}

TEST(UriResolve, OtherBases) {
    const char *cases[][3] = {
        {"../x", "http://h/a/b/c", "http://h/a/x"},
        {"x", "http://h", "http://h/x"},
        {"#f", "http://h/a?q", "http://h/a?q#f"},
        {"", "http://h/a#f", "http://h/a"},
        {"/x", "file:///a/b", "file:///x"},
        {"c.xml", "file:///a/b.xml", "file:///a/c.xml"},
        {"c.xml", "/a/b.xml", "/a/c.xml"},
        {"c.xml", "dir/b.xml", "dir/c.xml"},
        {"c.xml", "b.xml", "c.xml"},
        {"y", "http://h/a b", "y"},       // the base does not parse
        {"a%20b", "http://h/", "http://h/a%20b"},
        {"?q2", "http://h/p?q1#f", "http://h/p?q2"},
        // Queries travel as written.
        {"#f", "http://h/p?a%20b", "http://h/p?a%20b#f"},
        {"x?c%3Dd", "http://h/p", "http://h/x?c%3Dd"},
        {"//other/p", "http://h/x", "http://other/p"},
        {"//u@o:9", "http://h/x", "http://u@o:9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " against " + c[1]);
        EXPECT_EQ(build(c[0], c[1]), c[2]);
    }
    EXPECT_EQ(build("y", nullptr), "y");
    EXPECT_EQ(xmlBuildURI(X(""), nullptr), nullptr);
    EXPECT_EQ(xmlBuildURI(nullptr, X("http://h/")), nullptr);
    // A bad reference and a bad base differ: a reference that does not parse gives null, whereas a
    // base that does not parse is ignored and the reference is returned alone.
    EXPECT_EQ(xmlBuildURI(X("a b"), X("http://h/")), nullptr);
    // An absolute reference comes back exactly as written.
    EXPECT_EQ(build("HTTP://h/%7e", "http://x/"), "HTTP://h/%7e");
}

TEST(UriResolve, RelativeReferences) {
    const char *cases[][3] = {
        {"http://h/a/b/c", "http://h/a/d", "b/c"},
        {"http://h/x/y", "http://h/a/b/c", "../../x/y"},
        {"http://o/x", "http://h/x", "http://o/x"},
        {"http://h:1/x", "http://h:2/x", "http://h:1/x"},
        {"ftp://h/x", "http://h/x", "ftp://h/x"},
        {"http://h/a/b", "http://h/a/b", ""},
        {"http://h/a/", "http://h/a/b", "./"},
        {"http://h/a/b c", "http://h/a/x", nullptr},  // does not parse
        {"/a/b%20c/d", "/a/x", "b%20c/d"},
        {"./foo/bar", "./foo/baz", "bar"},
        {"a/b/c", "/a/d", "b/c"},
        {"/a/b/c", "a/d", "../a/b/c"},
        {"x/y", "/a/b", "../x/y"},
        {"http://h", "http://h/a/b", "../"},
        {"http://h/a/b", "", "http://h/a/b"},
        {"http://h/a/b", "urn:x", "http://h/a/b"},
        {"/r/s", "http://h", "/r/s"},
        // The decoded path is escaped again when the base has no path:
        // "a:b" would be a reference with a scheme.
        {"a%3Ab", "http://h", "a%3Ab"},
        {"x%20y", "urn:", "x%20y"},
        // An empty segment after the common directory stays in it; above
        // all, a result never begins with "//", which would name a host.
        {"http://h/a///evil/x", "http://h/a/b", ".///evil/x"},
        {"http://h/a//b", "http://h/a/c", ".//b"},
        {".///x", "y", "/.//x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " from " + c[1]);
        LibString out(xmlBuildRelativeURI(X(c[0]), X(c[1])));
        // A null entry expects no result at all. It is checked apart because a std::string cannot
        // be compared with a null pointer.
        if (c[2] == nullptr) EXPECT_TRUE(out.null());
        else EXPECT_EQ(out.str(), c[2]);
    }
    EXPECT_EQ(xmlBuildRelativeURI(X(""), X("http://h/")), nullptr);
    EXPECT_EQ(xmlBuildRelativeURI(nullptr, X("http://h/")), nullptr);
    // With no base there is nothing to be relative to, and the URI is returned unchanged.
    LibString noBase(xmlBuildRelativeURI(X("a/b"), nullptr));
    EXPECT_EQ(noBase.str(), "a/b");

    // The query and fragment come along: without them the reference would
    // lead to another resource. On the same path the empty reference would
    // keep the base's query, so the last segment stands for the resource.
    // Resolved against the base, each result leads back to the URI.
    const char *withQuery[][3] = {
        {"http://h/a/b?q=1#f", "http://h/a/d", "b?q=1#f"},
        {"http://h/x/y?a%20b", "http://h/a/b/c", "../../x/y?a%20b"},
        {"http://h/a/b#s%20t", "http://h/a/b", "#s%20t"},
        {"http://h/a/b?q", "http://h/a/b?r", "?q"},
        {"http://h/a/b", "http://h/a/b?r", "b"},
        {"http://h/a/", "http://h/a/?r", "./"},
        {"http://h/a/b#f", "http://h/a/b?r", "b#f"},
    };
    for (const auto &c : withQuery) {
        SCOPED_TRACE(std::string(c[0]) + " from " + c[1]);
        LibString out(xmlBuildRelativeURI(X(c[0]), X(c[1])));
        EXPECT_EQ(out.str(), c[2]);
        LibString back(xmlBuildURI(out.p, X(c[1])));
        EXPECT_EQ(back.str(), c[0]);
    }

    // Resolved again, the relative form leads back to the same host.
    LibString rel(xmlBuildRelativeURI(X("http://h/a///evil/x"), X("http://h/a/b")));
    ASSERT_FALSE(rel.null());
    LibString back(xmlBuildURI(rel.p, X("http://h/a/b")));
    UriPtr backUri(xmlParseURI(back.str().c_str()));
    ASSERT_NE(backUri.p, nullptr);
    // Only the host is compared. Resolving normalizes the path, and repeated slashes inside it may
    // be merged, so the path need not match the original text.
    EXPECT_EQ(field(backUri->server), "h");
}

// ---------------------------------------------------------------------------

TEST(UriPaths, CanonicPath) {
    // A drive path with backslashes becomes a file URI, but "d:/dir/f.xml" already parses with
    // scheme "d" and is left alone. "//server/share" loses one slash, so that "server" is not read
    // as a host. An input that does not parse is escaped only when a valid scheme stands before
    // "://"; "1http" begins with a digit, so that row is unchanged. Local paths keep their spaces.
    const char *cases[][2] = {
        {"D:\\dir\\f.xml", "file:/D:/dir/f.xml"},
        {"d:/dir/f.xml", "d:/dir/f.xml"},  // parses: scheme d
        {"dir\\f.xml", "dir/f.xml"},
        {"/etc/x.xml", "/etc/x.xml"},
        {"file:///etc/x", "file:///etc/x"},
        {"//server/share", "/server/share"},
        {"///x", "///x"},
        {"/tmp/a b.xml", "/tmp/a b.xml"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/a b#c", "http://h/a%20b#c"},
        {"1http://h/a b", "1http://h/a b"},
        {"C:", "C:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        LibString out(xmlCanonicPath(X(c[0])));
        EXPECT_EQ(out.str(), c[1]);
        // Both functions are held to the same table, so a change to one has to be matched in the
        // other.
        LibString win(xmlNormalizeWindowsPath(X(c[0])));
        EXPECT_EQ(win.str(), c[1]);
    }
    EXPECT_EQ(xmlCanonicPath(nullptr), nullptr);
}

TEST(UriPaths, PathToURI) {
    // Unlike xmlCanonicPath, this escapes local names as well. What decides is whether the input
    // parses: "/p/a?b" does, and its "?" stays a query mark, while the space in "/p/a#b c" makes
    // it a file name whose "#" must become %23.
    const char *cases[][2] = {
        {"/tmp/a b.xml", "/tmp/a%20b.xml"},
        {"/etc/x.xml", "/etc/x.xml"},
        {"D:\\dir\\f.xml", "file:/D:/dir/f.xml"},
        {"dir\\a b", "dir/a%20b"},
        {"/p/a?b", "/p/a?b"},  // parses as a reference: kept
        {"/p/a#b c", "/p/a%23b%20c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        LibString out(xmlPathToURI(X(c[0])));
        EXPECT_EQ(out.str(), c[1]);
    }
    EXPECT_EQ(xmlPathToURI(nullptr), nullptr);
}

// A %2F in a path is data inside one segment, never a separator: it is not
// decoded, dot segments around it are not collapsed, and it is written back
// as it came. %25 stays with it, so that %252F cannot turn into %2F.
TEST(UriResolve, EscapedSlashStaysInsideItsSegment) {
    // If %2F were decoded before the dot segments are handled, the first row would become
    // "/p/q/a/../../secret" and climb to "/p/secret". In "%2E%2E%2Fup" the dots are decoded, but
    // the segment is then "..%2Fup", which is not a dot segment. The case of the hexadecimal
    // digits is preserved.
    const char *built[][3] = {
        {"a%2F..%2F..%2Fsecret", "http://h/p/q/", "http://h/p/q/a%2F..%2F..%2Fsecret"},
        {"..%2F..%2Fx", "http://h/a/b/", "http://h/a/b/..%2F..%2Fx"},
        {"../x%2Fy", "http://h/a/b/c", "http://h/a/x%2Fy"},
        {"x%2f..", "file:///d/e", "file:///d/x%2f.."},
        {"%2E%2E%2Fup", "http://h/a/b", "http://h/a/..%2Fup"},
        {"b%252F..", "http://h/a/", "http://h/a/b%252F.."},
    };
    for (const auto &c : built) {
        SCOPED_TRACE(std::string(c[0]) + " against " + c[1]);
        EXPECT_EQ(build(c[0], c[1]), c[2]);
    }

    struct Case {
        const char *input, *path, *saved;
    };
    // The record's path is thus not fully decoded: %2F, %25 and %00 remain in it as escapes, and
    // the serializer copies them without turning their "%" into %25. A reader of the path must
    // expect these three.
    const Case saved[] = {
        {"http://a/a%2Fb", "/a%2Fb", "http://a/a%2Fb"},
        {"http://a/a%2fb", "/a%2fb", "http://a/a%2fb"},
        {"http://a/%252F", "/%252F", "http://a/%252F"},
        {"http://a/100%25", "/100%25", "http://a/100%25"},
        {"http://a/x%00y", "/x%00y", "http://a/x%00y"},
        {"rel%2Fpath", "rel%2Fpath", "rel%2Fpath"},
        // Other escapes are still decoded, and written as the serializer
        // writes them.
        {"http://a/%41%20b", "/A b", "http://a/A%20b"},
    };
    for (const auto &c : saved) {
        SCOPED_TRACE(c.input);
        UriPtr uri(xmlParseURI(c.input));
        ASSERT_NE(uri.p, nullptr);
        EXPECT_EQ(field(uri->path), c.path);
        EXPECT_EQ(save(uri.p), c.saved);
    }

    EXPECT_EQ(LibString(xmlURIEscape(X("http://h/a%2Fb/c%2fd"))).str(), "http://h/a%2Fb/c%2fd");
    EXPECT_EQ(LibString(xmlBuildRelativeURI(X("http://h/a/b%2Fc"), X("http://h/a/d"))).str(),
              "b%2Fc");
    EXPECT_EQ(LibString(xmlBuildRelativeURI(X("http://h/x/y%2F..%2Fz"), X("http://h/a/b"))).str(),
              "../x/y%2F..%2Fz");
    // A local file name is not a URI: its "%" is a percent sign.
    EXPECT_EQ(LibString(xmlPathToURI(X("/tmp/a b%2F"))).str(), "/tmp/a%20b%252F");
    // Both conversions meet here: the drive and backslashes become "file:/C:/d/", and the percent
    // sign of the name is escaped, so "100%2F" becomes "100%252F".
    EXPECT_EQ(LibString(xmlCanonicPath(X("C:\\d\\100%2F"))).str(), "file:/C:/d/100%252F");
    // The public unescaper still decodes every escape but %00.
    EXPECT_EQ(LibString(xmlURIUnescapeString("a%2Fb%25", 0, nullptr)).str(), "a/b%");
}

// Dot segments that climb past the root stop there: the root itself stays.
TEST(UriResolve, ClimbingToTheRootKeepsTheRoot) {
    const char *cases[][3] = {
        {"..", "http://a/", "http://a/"},
        {"..", "file:///", "file:///"},
        {"../", "http://a/", "http://a/"},
        {"../..", "http://a/b", "http://a/"},
        {"../../..", "file:///a/b", "file:///"},
        {"..", "http://a", "http://a/"},
        {".", "http://a/", "http://a/"},
        {"../g", "http://a/", "http://a/g"},
        {"..", "http://u@a:8/b/", "http://u@a:8/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " against " + c[1]);
        EXPECT_EQ(build(c[0], c[1]), c[2]);
    }
    // The same rule applied to the normalizer directly: in "/a/../.." the first ".." removes "a"
    // and the second finds only the root.
    const char *paths[][2] = {{"/..", "/"}, {"/../..", "/"}, {"/../../", "/"}, {"/a/../..", "/"}};
    for (const auto &c : paths) {
        SCOPED_TRACE(c[0]);
        std::vector<char> buf(c[0], c[0] + std::strlen(c[0]) + 1);
        EXPECT_EQ(xmlNormalizeURIPath(buf.data()), 0);
        EXPECT_STREQ(buf.data(), c[1]);
    }
}

// ---------------------------------------------------------------------------

using testsupport::FailingAllocator;

TEST(UriMemory, EveryAllocationFailureGivesNull) {
    // Each operation is run with the first, second, ... allocation failing
    // until it succeeds; the sanitizer build checks that nothing leaks.
    using Op = xmlChar *(*)();
    // The lambdas capture nothing, so they convert to plain function pointers. Each returns a
    // string that the loop below has to free.
    const Op ops[] = {
        [] { return xmlBuildURI(X("../a/./b?q#f"), X("http://u@h:8/x/y/z?b#c")); },
        [] { return xmlBuildURI(X("#f"), X("http://h/x?q")); },
        [] { return xmlBuildRelativeURI(X("http://h/x/y"), X("http://h/a/b/c")); },
        [] { return xmlURIEscape(X("http://u@h:8/p%20a?q={}#f|")); },
        [] { return xmlCanonicPath(X("C:\\dir\\f.xml")); },
        [] { return xmlPathToURI(X("/tmp/a b")); },
        [] {
            // The parse may fail and leave u null. The save then returns null and the free has
            // nothing to do, so the operation needs no branch of its own.
            xmlURIPtr u = xmlParseURI("http://u@h:8/a%20b?q#f");
            xmlChar *out = xmlSaveUri(u);
            xmlFreeURI(u);
            return out;
        },
    };
    // Takes up the reports raised by the forced failures. This test does not look at them; the
    // next one counts them.
    ErrorCapture quiet;
    int index = 0;
    for (Op op : ops) {
        SCOPED_TRACE(index++);
        bool succeeded = false;
        // n is the number of allocations that still work before the failures start. An operation
        // with five of them gives null for n from 0 to 4 and succeeds at 5, which ends the loop.
        // The cap of 200 stops the loop if an operation does not recover, and the check after it
        // then fails.
        for (long n = 0; n < 200 && !succeeded; ++n) {
            FailingAllocator guard({.failFrom = n});
            xmlChar *out = op();
            if (out != nullptr) {
                succeeded = true;
                xmlFree(out);
            }
        }
        EXPECT_TRUE(succeeded);
    }
    // From 0 on means that even the first allocation fails.
    FailingAllocator guard({.failFrom = 0});
    EXPECT_EQ(xmlCreateURI(), nullptr);
}

// Frees a result; true when there was one.
bool keep(xmlChar *s) {
    xmlFree(s);
    return s != nullptr;
}

// Each allocation failure is reported exactly once, in the URI domain, and
// the operation then gives nothing: neither a second report from a caller
// that sees the NULL, nor an answer computed as if a text had not parsed.
// Both a single failure and every allocation failing from a point on are
// tried at every allocation of each operation.
TEST(UriMemory, EachFailureIsReportedOnce) {
    struct Op {
        const char *name;
        // Each run has to release whatever it made, whether or not it succeeded, because it is
        // called again for every failure position in both modes.
        bool (*run)();  // true when the operation produced its result
    };
    const Op ops[] = {
        {"parse", [] {
             xmlURIPtr u = xmlParseURI("http://u@h:8/a%20b?q#f");
             xmlFreeURI(u);
             return u != nullptr;
         }},
        {"parse raw", [] {
             xmlURIPtr u = xmlParseURIRaw("http://u@h:8/a%20b?q#f", 1);
             xmlFreeURI(u);
             return u != nullptr;
         }},
        {"save", [] {
             // The record and its strings live on the stack, so the first allocation counted is
             // one made by xmlSaveUri itself and not by a parse before it. For the same reason the
             // record must not go to xmlFreeURI.
             xmlURI u;
             // Zeroing makes every component that is not set below absent and the port 0.
             std::memset(&u, 0, sizeof u);
             // Arrays rather than literals, since the fields are pointers to non-const char.
             char scheme[] = "http", server[] = "h", path[] = "/a b/%2F";
             u.scheme = scheme;
             u.server = server;
             u.path = path;
             return keep(xmlSaveUri(&u));
         }},
        {"build", [] { return keep(xmlBuildURI(X("../a/./b?q#f"), X("http://u@h:8/x/y/z?b#c"))); }},
        {"build fragment", [] { return keep(xmlBuildURI(X("#f"), X("http://h/x?q"))); }},
        {"build absolute", [] { return keep(xmlBuildURI(X("http://o/p"), X("http://h/"))); }},
        {"build empty", [] { return keep(xmlBuildURI(X(""), X("http://h/x#f"))); }},
        {"relative", [] { return keep(xmlBuildRelativeURI(X("http://h/x/y"), X("http://h/a/b/c"))); }},
        {"relative dot", [] { return keep(xmlBuildRelativeURI(X("./a/b"), X("./a/c"))); }},
        {"relative same", [] { return keep(xmlBuildRelativeURI(X("http://h/a"), X("http://h/a"))); }},
        {"escape", [] { return keep(xmlURIEscape(X("http://u@h:8/p%20a?q={}#f|"))); }},
        {"escape str", [] { return keep(xmlURIEscapeStr(X("a b/c"), X("/"))); }},
        {"escape str empty", [] { return keep(xmlURIEscapeStr(X(""), X(""))); }},
        {"unescape", [] {
             // Freed by hand because this function returns char *, which keep() does not take.
             char *s = xmlURIUnescapeString("a%20b", 0, nullptr);
             xmlFree(s);
             return s != nullptr;
         }},
        {"canonic drive", [] { return keep(xmlCanonicPath(X("C:\\dir\\f.xml"))); }},
        {"canonic url", [] { return keep(xmlCanonicPath(X("http://h/a b"))); }},
        {"canonic plain", [] { return keep(xmlCanonicPath(X("/etc/x.xml"))); }},
        {"path to URI", [] { return keep(xmlPathToURI(X("/tmp/a b"))); }},
        {"create", [] {
             xmlURIPtr u = xmlCreateURI();
             xmlFreeURI(u);
             return u != nullptr;
         }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        // The two modes catch different mistakes. After a single failure later allocations work
        // again, so a caller that overlooks the null could go on to a plausible but wrong answer.
        // When all later ones fail too, a fallback that allocates would fail in turn and add a
        // second report.
        for (bool fromThen : {false, true}) {
            SCOPED_TRACE(fromThen ? "every allocation from the n-th" : "the n-th allocation");
            bool finished = false;
            for (long n = 0; n < 200 && !finished; ++n) {
                SCOPED_TRACE(n);
                // Made anew in each round, so the counts below belong to one failure position
                // only.
                ErrorCapture errors;
                // The conditional below picks which of the two fields receives n; the other keeps
                // its default.
                testsupport::FailPolicy policy;
                (fromThen ? policy.failFrom : policy.failAt) = n;
                // Declared outside the inner block because both are checked after the guard is
                // gone. The test framework can then allocate freely while it builds its messages.
                bool made;
                bool triggered;
                {
                    FailingAllocator guard(policy);
                    made = op.run();
                    // Must be read while the guard still exists.
                    triggered = guard.triggered();
                }
                // No failure was triggered, so n lies beyond the last allocation of the operation.
                // It ran undisturbed and has to succeed without a report, and the sweep is
                // complete.
                if (!triggered) {
                    EXPECT_TRUE(made);
                    EXPECT_EQ(errors.count(), 0u);
                    finished = true;
                    continue;
                }
                EXPECT_FALSE(made);
                // Stops the test on a wrong count, as the lines below read the first report.
                ASSERT_EQ(errors.count(), 1u) << testing::PrintToString(errors.messages());
                EXPECT_EQ(errors.reports[0].domain, XML_FROM_URI);
                EXPECT_EQ(errors.reports[0].code, XML_ERR_NO_MEMORY);
                EXPECT_EQ(errors.reports[0].level, XML_ERR_FATAL);
            }
            // False if the operation still met a failing allocation at n = 199, which would leave
            // part of it untried.
            EXPECT_TRUE(finished);
        }
    }
}

// A result that would pass the length limit is refused with one report
// naming the limit, whichever entry point writes it.
TEST(UriMemory, LengthLimitIsReportedOnce) {
    // Both strings are already 1500000 characters long, above the limit before anything is added.
    // Escaped, the spaces would come to 4500000.
    const std::string spaces(1500000, ' ');
    const std::string longPath = "/" + std::string(1500000, 'a');
    const std::string longUrl = "http://h" + longPath;
    // std::function is needed here because the lambdas capture the strings above by reference; the
    // strings outlive the list.
    const std::function<xmlChar *()> ops[] = {
        [&] { return xmlURIEscapeStr(X(spaces), X("")); },
        [&] { return xmlURIEscape(X(longUrl)); },
        [&] { return xmlBuildURI(X(longPath), X("http://h/")); },
    };
    int index = 0;
    for (const auto &op : ops) {
        SCOPED_TRACE(index++);
        ErrorCapture errors;
        // No result is freed, as each call is expected to give null.
        EXPECT_EQ(op(), nullptr);
        ASSERT_EQ(errors.count(), 1u) << testing::PrintToString(errors.messages());
        EXPECT_EQ(errors.reports[0].message,
                  "Memory allocation failed : reaching arbitrary MAX_URI_LENGTH limit\n\n");
    }
}

}  // namespace

namespace {

// Random references over the characters that matter to the grammar: every
// entry point must cope (the sanitizer build checks memory), and whatever
// parses must serialize.
TEST(UriRobustness, RandomReferencesThroughEveryEntryPoint) {
    // The literal is split before "fiLE" because a hexadecimal escape takes every hexadecimal
    // digit that follows, and "f" would otherwise be read as part of \xA9.
    static const char alphabet[] = "ab:/?#[]@%20.-_~!$&'()*+,;=\\ {}|^`\x01\x7F\xC3\xA9" "fiLE";
    // These cover a base with every component, one with an empty host, a relative path, an empty
    // string and a scheme whose path has no slash.
    const char *bases[] = {"http://u@h:8/a/b/c?q#f", "file:///d/e", "rel/x", "", "urn:a"};
    // A fixed seed gives the same strings on each run, so a failing one can be reproduced.
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the higher ones are
        // used. The result lies between 0 and 32767.
        return (state >> 16) & 0x7FFF;
    };
    // The empty prefix appears twice, so about two draws in five start without a scheme or
    // authority.
    const char *prefixes[] = {"", "", "http://", "file://", "//"};
    for (int i = 0; i < 4000; ++i) {
        std::string s = prefixes[next() % 5];
        int len = static_cast<int>(next() % 24);
        // sizeof counts the terminating zero of the alphabet; the - 1 keeps it from being drawn,
        // as it would cut the string short.
        for (int j = 0; j < len; ++j) s += alphabet[next() % (sizeof(alphabet) - 1)];
        // A block of exactly the string's size, so that the sanitizer sees
        // any read past its end (a short std::string lives inside itself).
        std::vector<char> exact(s.begin(), s.end());
        exact.push_back(0);
        // push_back may have reserved spare room behind the terminator, where a read past the end
        // could go unnoticed.
        exact.shrink_to_fit();
        const char *str = exact.data();
        const xmlChar *x = X(str);
        const xmlChar *base = X(bases[next() % 5]);

        xmlURIPtr uri = xmlParseURI(str);
        // Many random strings do not parse, and null is then a valid outcome. Only those that do
        // parse are held to the round trip.
        if (uri != nullptr) {
            LibString saved(xmlSaveUri(uri));
            EXPECT_FALSE(saved.null()) << s;
            // What is written reads back as the same components (the user
            // of an empty relative host has no authority to be written in).
            UriPtr again(xmlParseURI(saved.str().c_str()));
            if (!(uri->user != nullptr && uri->server == nullptr && uri->port == 0)) {
                // Handled by hand rather than with an assertion: uri is a bare pointer here, and
                // leaving the test early would not free it. The loop goes on with the next string.
                if (again.p == nullptr) {
                    ADD_FAILURE() << s << " saved as " << saved.str();
                    xmlFreeURI(uri);
                    continue;
                }
                EXPECT_EQ(field(again->scheme), field(uri->scheme)) << s;
                EXPECT_EQ(field(again->server), field(uri->server)) << s;
                EXPECT_EQ(again->port, uri->port) << s;
                EXPECT_EQ(field(again->path), field(uri->path)) << s;
                EXPECT_EQ(field(again->query), field(uri->query)) << s;
                EXPECT_EQ(field(again->fragment), field(uri->fragment)) << s;
            }
            xmlFreeURI(uri);
        }
        // Only exercises raw parsing and release; the record is not inspected.
        xmlFreeURI(xmlParseURIRaw(str, 1));
        LibString escaped(xmlURIEscape(x));
        if (!escaped.null()) {
            // The escaped form names the same host, path and scheme (an
            // empty host is not written, and a "#" decoded into the
            // fragment stays literal).
            UriPtr before(xmlCreateURI());
            UriPtr after(xmlCreateURI());
            // xmlURIEscape accepts unwise characters, so both records need the tolerant flag.
            // Without it a string holding "{" in its query could be escaped and still fail the
            // parse below.
            before->cleanup = after->cleanup = 1;
            ASSERT_EQ(xmlParseURIReference(before.p, str), 0) << s;
            // A fragment "a%23b" decodes to "a#b" and is written with a bare "#". The output then
            // has two of them, which the parser refuses, so such strings cannot be read back.
            bool hashInFragment =
                before->fragment != nullptr && std::strchr(before->fragment, '#') != nullptr;
            if (before->port != -1 && !hashInFragment) {
                EXPECT_EQ(xmlParseURIReference(after.p, escaped.str().c_str()), 0)
                    << s << " escaped as " << escaped.str();
                EXPECT_EQ(field(after->scheme), field(before->scheme)) << s;
                EXPECT_EQ(field(after->server), field(before->server)) << s;
                EXPECT_EQ(field(after->user), field(before->user)) << s;
                EXPECT_EQ(after->port, before->port) << s;
                EXPECT_EQ(field(after->path), field(before->path)) << s;
            }
        }
        LibString built(xmlBuildURI(x, base));
        // Null is accepted, since a reference that does not parse has no result. Whatever is
        // returned has to parse again.
        if (!built.null()) {
            UriPtr builtUri(xmlParseURI(built.str().c_str()));
            EXPECT_NE(builtUri.p, nullptr) << s << " against " << base << ": " << built.str();
        }
        // Each unnamed wrapper frees its result at the end of its own statement. Nothing is
        // compared in these calls; they are there for the memory checks.
        LibString(xmlBuildRelativeURI(x, base));
        LibString(xmlCanonicPath(x));
        LibString(xmlPathToURI(x));
        LibString(xmlURIUnescapeString(str, 0, nullptr));
        LibString(xmlURIEscapeStr(x, X("/")));
        // A fresh copy, because the normalizer overwrites its argument.
        std::vector<char> path(s.begin(), s.end());
        path.push_back(0);
        EXPECT_EQ(xmlNormalizeURIPath(path.data()), 0);
        // Normalizing in place relies on the result being no longer than the input, as the buffer
        // has no room to grow.
        EXPECT_LE(std::strlen(path.data()), s.size());
    }
}

}  // namespace
