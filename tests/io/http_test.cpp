// The HTTP client against a loopback server: request composition, reply
// parsing, bodies (plain, gzip, broken), redirections, proxies, uploads,
// saving and the refusal of URLs that could inject request lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/http.h>
#include <ostrel2/memory.h>

#include "io/http_internal.h"
#include "io/http_test_server.h"
#include "io/io_test_util.h"
#include "support/test_support.h"

using iotest::HttpReply;
using iotest::HttpRequest;
using iotest::TestHttpServer;

namespace {

// Every test starts without a proxy and leaves none behind.
class Http : public ::testing::Test {
  protected:
    // Clears what an earlier test left in the client, then the variables that steer proxy use.
    // Without this, a proxy set in the developer's environment would receive the requests meant
    // for the loopback server, and REQUEST_METHOD would change how HTTP_PROXY is treated.
    void SetUp() override {
        xmlNanoHTTPCleanup();
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        unsetenv("no_proxy");
        unsetenv("REQUEST_METHOD");
    }
    // The proxy setting belongs to the whole process and not to a connection. Left in place, it
    // would send the next test's requests to a server that is already gone.
    void TearDown() override { xmlNanoHTTPCleanup(); }

    // Reads the whole body through xmlNanoHTTPRead in small steps; *last is
    // the final read result (0 at a clean end, -1 on failure).
    static std::string readAll(void *ctxt, int *last) {
        // Holds whatever arrived before the end or the failure, so on -1 the caller still gets the
        // partial body. The buffer of 1000 bytes makes larger bodies take many reads: 300,000
        // bytes need at least 300.
        std::string body;
        char buf[1000];
        // The bound keeps a reader that never ends from hanging the test. Running out of rounds
        // gives -2, which matches neither a clean end nor a failure, so a check of the last result
        // notices it.
        for (int i = 0; i < 100000; ++i) {
            int n = xmlNanoHTTPRead(ctxt, buf, sizeof(buf));
            if (n <= 0) {
                *last = n;
                return body;
            }
            body.append(buf, static_cast<size_t>(n));
        }
        *last = -2;
        return body;
    }

    // Collects the library's error reports for the whole test. Loops clear it before each case, or
    // find() could return the report of an earlier one.
    testsupport::ErrorCapture errors_;
};

// Sends the request target back as the body, for tests that look only at what the server received.
HttpReply echoTarget(const HttpRequest &req) { return iotest::okReply("target=" + req.target); }

TEST_F(Http, DirectRequestIsComposedExactly) {
    TestHttpServer server(echoTarget);
    void *ctxt = xmlNanoHTTPOpen(server.url("/a?b=c").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlNanoHTTPReturnCode(ctxt), 200);
    xmlNanoHTTPClose(ctxt);
    auto reqs = server.requests();
    // Has to be an ASSERT: with no request recorded, the index below would read past the end of
    // the vector.
    ASSERT_EQ(reqs.size(), 1u);
    // Compares the whole head, so an extra header, another order or a different line end fails
    // too. The recorded text stops after the last header's line end, without the blank line.
    EXPECT_EQ(reqs[0].head, "GET /a?b=c HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                "\r\nAccept-Encoding: gzip\r\n");
}

TEST_F(Http, QueryIsSentAsWritten) {
    // The escaped query must not be decoded into bytes that would split the
    // request line.
    TestHttpServer server(echoTarget);
    // %0D%0A is an escaped line end and %41 an escaped "A". If the client decoded the query, the
    // first would start a new line and the second would arrive as a plain letter.
    void *ctxt = xmlNanoHTTPOpen(server.url("/q?x=%0D%0AInjected:%20yes&y=%41").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    xmlNanoHTTPClose(ctxt);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/q?x=%0D%0AInjected:%20yes&y=%41");
    // The server keeps header names in lower case, hence the spelling of the key.
    EXPECT_EQ(reqs[0].headers.count("injected"), 0u);
}

TEST_F(Http, UnsafeURLsAreRefusedBeforeAnyRequest) {
    TestHttpServer server(echoTarget);
    // The URL without any path; each case appends its own, and the last one puts the line break
    // into the host instead.
    const std::string base = server.url("");
    // Blanks, line ends, a tab and the DEL byte, in the path, in the query and in the host. Each
    // would end or split a field of the request line if it were sent as it stands.
    const std::string cases[] = {
        base + "/a b",
        base + "/a\r\nX-Injected: 1",
        base + "/a?b c",
        base + "/a\x7f",
        base + "/a?\tb",
        "http://127.0.0.1\r\nX: y/",
    };
    for (const auto &url : cases) {
        SCOPED_TRACE(url);
        void *ctxt = xmlNanoHTTPOpen(url.c_str(), nullptr);
        EXPECT_EQ(ctxt, nullptr);
        // Closing NULL is allowed, so this costs nothing when the URL was refused and frees the
        // connection if one was opened after all.
        xmlNanoHTTPClose(ctxt);
    }
    // A refusal that came only after sending would still return NULL above; the empty list shows
    // that nothing went out.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Http, BadURLsAreReported) {
    struct Case {
        const char *url;
        int code;
        const char *str1;
    };
    // Another scheme, no scheme at all, and a port above 65535. All three end in the same code and
    // the same first string.
    const Case cases[] = {
        {"ftp://127.0.0.1/x", XML_HTTP_URL_SYNTAX, "Not a valid HTTP URI"},
        {"/just/a/path", XML_HTTP_URL_SYNTAX, "Not a valid HTTP URI"},
        {"http://127.0.0.1:70000/x", XML_HTTP_URL_SYNTAX, "Not a valid HTTP URI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // All cases expect the same code, so without this the report of the first would satisfy
        // the others.
        errors_.clear();
        EXPECT_EQ(xmlNanoHTTPOpen(c.url, nullptr), nullptr);
        const testsupport::Report *e = errors_.find(c.code);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->domain, XML_FROM_HTTP);
        EXPECT_EQ(e->str1, c.str1);
        // Codes outside the I/O table carry its first text.
        EXPECT_EQ(e->message, "Unknown IO error");
    }
    // For a NULL URL only the result is checked, not whether something is reported.
    EXPECT_EQ(xmlNanoHTTPOpen(nullptr, nullptr), nullptr);
}

TEST_F(Http, ConnectionRefusedIsReported) {
    int port;
    {
        // The server lives just long enough to be given a port. Its destructor runs at the end of
        // this block, so the connection attempt below finds nobody listening there.
        TestHttpServer gone([](const HttpRequest &) { return HttpReply{}; });
        port = gone.port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_EQ(xmlNanoHTTPOpen(url.c_str(), nullptr), nullptr);
    const testsupport::Report *e = errors_.find(XML_IO_ECONNREFUSED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->domain, XML_FROM_HTTP);
    EXPECT_EQ(e->message, "connection refused");
}

TEST_F(Http, ReplyFactsAreParsed) {
    TestHttpServer server([](const HttpRequest &) {
        // The header name is in lower case on purpose: the type must be found whatever the case of
        // its name.
        return HttpReply{"HTTP/1.1 404 Not Found\r\n"
                         "content-type: text/xml; charset=ISO-8859-1\r\n"
                         "WWW-Authenticate: Basic realm=\"r\"\r\n"
                         "Content-Length: 4\r\n\r\nnone",
                         false};
    });
    // Receives the header value as sent, parameters included, while the connection's getters hand
    // out its parts: "text/xml" as the type and "ISO-8859-1" as the encoding.
    char *contentType = nullptr;
    void *ctxt = xmlNanoHTTPOpen(server.url("/missing").c_str(), &contentType);
    ASSERT_NE(ctxt, nullptr);
    // An error status is a reply like any other: the connection opens and its body can be read.
    EXPECT_EQ(xmlNanoHTTPReturnCode(ctxt), 404);
    EXPECT_EQ(xmlNanoHTTPContentLength(ctxt), 4);
    EXPECT_STREQ(xmlNanoHTTPMimeType(ctxt), "text/xml");
    EXPECT_STREQ(xmlNanoHTTPEncoding(ctxt), "ISO-8859-1");
    EXPECT_STREQ(xmlNanoHTTPAuthHeader(ctxt), "Basic realm=\"r\"");
    EXPECT_EQ(xmlNanoHTTPRedir(ctxt), nullptr);
    ASSERT_NE(contentType, nullptr);
    EXPECT_STREQ(contentType, "text/xml; charset=ISO-8859-1");
    // The string belongs to the caller and is freed on its own; the connection is still in use for
    // reading the body afterwards.
    xmlFree(contentType);
    int last = 0;
    EXPECT_EQ(readAll(ctxt, &last), "none");
    EXPECT_EQ(last, 0);
    xmlNanoHTTPClose(ctxt);
}

TEST_F(Http, OutOfRangeNumbersAreNotTrusted) {
    TestHttpServer server([](const HttpRequest &) {
        // 2000000000000 does not fit an int, whose limit is 2147483647, and the length of twenty
        // digits exceeds even 64 bits. Neither may wrap round to a plausible number: the status
        // becomes 0 and the length -1, as if unknown.
        return HttpReply{"HTTP/1.0 2000000000000 Huge\r\nContent-Length: 99999999999999999999\r\n\r\nx",
                         false};
    });
    void *ctxt = xmlNanoHTTPOpen(server.url("/").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlNanoHTTPReturnCode(ctxt), 0);
    EXPECT_EQ(xmlNanoHTTPContentLength(ctxt), -1);
    xmlNanoHTTPClose(ctxt);
}

TEST_F(Http, LongHeaderLineIsSplit) {
    // The part after the first 4,095 bytes is read as a line of its own.
    TestHttpServer server([](const HttpRequest &) {
        // The 4,095 filler bytes use up the first piece exactly, so the second one begins with
        // "Content-Type:" and is recognised as a header.
        return HttpReply{"HTTP/1.0 200 OK\r\n" + std::string(4095, 'X') +
                             "Content-Type: text/plain\r\n\r\nok",
                         false};
    });
    void *ctxt = xmlNanoHTTPOpen(server.url("/").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    // Would be NULL if the rest of the long line were dropped or joined to its first part.
    EXPECT_STREQ(xmlNanoHTTPMimeType(ctxt), "text/plain");
    xmlNanoHTTPClose(ctxt);
}

TEST_F(Http, HeaderLineOfExactlyTheLimitKeepsItsLineEnd) {
    // A line cut right before its line end must not leave that line end
    // behind as an empty line: the headers after it would become body.
    for (size_t length : {4095u, 8190u}) {
        SCOPED_TRACE(length);
        // "Set-Cookie: " takes 12 characters, so the value fills up the rest: 4095 - 12 = 4083 for
        // the first case. The second, 8190, is twice the limit and is cut into two full pieces.
        const std::string cookie = "Set-Cookie: " + std::string(length - 12, 'c');
        ASSERT_EQ(cookie.size(), length);
        // The handler refers to cookie. It may do so because the server is declared later in the
        // same round and is therefore destroyed first.
        TestHttpServer server([&](const HttpRequest &) {
            return HttpReply{"HTTP/1.0 200 OK\r\n" + cookie + "\r\nContent-Type: text/plain\r\n\r\nbody",
                             false};
        });
        void *ctxt = xmlNanoHTTPOpen(server.url("/").c_str(), nullptr);
        ASSERT_NE(ctxt, nullptr);
        EXPECT_STREQ(xmlNanoHTTPMimeType(ctxt), "text/plain");
        int last = 1;
        // If the left-over line end counted as the blank line, the body would begin with the
        // Content-Type line.
        EXPECT_EQ(readAll(ctxt, &last), "body");
        xmlNanoHTTPClose(ctxt);
    }
}

TEST_F(Http, BodiesReadWhole) {
    // Far larger than the read buffer, so the body has to be put together from many reads.
    const std::string big = iotest::sampleText(300000);
    struct Case {
        const char *name;
        std::string body;
        bool gzip;
    };
    const Case cases[] = {
        {"small plain", "hello", false},
        {"large plain", big, false},
        {"small gzip", "hello", true},
        {"large gzip", big, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // What goes over the wire: the compressed form for the gzip cases, the text itself
        // otherwise. The server's handler refers to it, so it is declared before the server and
        // outlives it.
        std::string wire = c.gzip ? iotest::gzipOf(c.body) : c.body;
        TestHttpServer server([&](const HttpRequest &) {
            return iotest::okReply(wire, c.gzip ? "Content-Encoding: gzip\r\n" : "");
        });
        void *ctxt = xmlNanoHTTPOpen(server.url("/doc").c_str(), nullptr);
        ASSERT_NE(ctxt, nullptr);
        // Starts with a value that no finished read leaves behind, so the check for 0 below shows
        // that readAll set it.
        int last = 1;
        std::string got = readAll(ctxt, &last);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(got.size(), c.body.size());
        // Compared inside EXPECT_TRUE, which does not print both operands; a mismatch would
        // otherwise put up to 300,000 characters into the log. The size check above gives the
        // first hint.
        EXPECT_TRUE(got == c.body);
        xmlNanoHTTPClose(ctxt);
    }
}

TEST_F(Http, BrokenBodiesAreErrorsNotEnds) {
    const std::string body = iotest::sampleText(20000);
    std::string gz = iotest::gzipOf(body);
    std::string corrupt = gz;
    // Starts past the ten fixed bytes of a gzip header, so the body is still taken for gzip and
    // the damage turns up only while it is being unpacked.
    for (size_t i = 20; i < 60 && i < corrupt.size(); ++i) corrupt[i] = static_cast<char>(0xFF);
    // Half the stream lacks its last data and the closing checksum and length, so the connection
    // ends before the compressed data does.
    std::string truncated = gz.substr(0, gz.size() / 2);
    struct Case {
        const char *name;
        HttpReply reply;
    };
    // The third case announces 100,000 bytes, sends 1,000 and then resets the connection. None of
    // the three may look like a body that has simply ended.
    const Case cases[] = {
        {"corrupt gzip",
         {"HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + corrupt, false}},
        {"truncated gzip",
         {"HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + truncated, false}},
        {"connection reset",
         {"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + body.substr(0, 1000), true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server([&](const HttpRequest &) { return c.reply; });
        void *ctxt = xmlNanoHTTPOpen(server.url("/doc").c_str(), nullptr);
        if (ctxt == nullptr) {
            // Only a reset may already cut the headers.
            EXPECT_TRUE(c.reply.reset);
            continue;
        }
        int last = 0;
        readAll(ctxt, &last);
        // The bytes delivered before the failure are ignored; what counts is that the last read
        // says -1 and not 0.
        EXPECT_EQ(last, -1);
        // The failure sticks.
        char buf[16];
        EXPECT_EQ(xmlNanoHTTPRead(ctxt, buf, sizeof(buf)), -1);
        xmlNanoHTTPClose(ctxt);
    }
}

TEST_F(Http, RelativeRedirectKeepsHostAndPort) {
    TestHttpServer server([](const HttpRequest &req) {
        // The Location holds only a path, so the client has to complete it with the scheme, host
        // and port of the URL it asked for.
        if (req.target == "/start") return HttpReply{"HTTP/1.0 302 Found\r\nLocation: /end\r\n\r\n", false};
        return iotest::okReply("arrived at " + req.target);
    });
    char *redir = nullptr;
    void *ctxt = xmlNanoHTTPOpenRedir(server.url("/start").c_str(), nullptr, &redir);
    ASSERT_NE(ctxt, nullptr);
    ASSERT_NE(redir, nullptr);
    // The caller gets the completed URL and not the bare "/end" of the header.
    EXPECT_EQ(std::string(redir), server.url("/end"));
    EXPECT_STREQ(xmlNanoHTTPRedir(ctxt), redir);
    int last = 0;
    EXPECT_EQ(readAll(ctxt, &last), "arrived at /end");
    // Like a content type, this string belongs to the caller, while the one from xmlNanoHTTPRedir
    // stays with the connection and is not freed here.
    xmlFree(redir);
    xmlNanoHTTPClose(ctxt);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The port matters here: a redirect resolved without it would go to port 80 and never reach
    // this server.
    EXPECT_EQ(reqs[1].headers["host"], "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(Http, TenRedirectionsAreFollowedNotEleven) {
    for (int hops : {10, 11}) {
        SCOPED_TRACE(hops);
        TestHttpServer server([hops](const HttpRequest &req) {
            // The target counts the hops: "/3" gives 3 and is sent on to "/4", until the number
            // reaches hops. For 10 the client asks for /0 to /10, which is eleven requests with
            // ten redirections between them.
            int n = std::stoi(req.target.substr(1));
            if (n < hops)
                return HttpReply{"HTTP/1.0 301 Moved\r\nLocation: /" + std::to_string(n + 1) + "\r\n\r\n",
                                 false};
            return iotest::okReply("done");
        });
        void *ctxt = xmlNanoHTTPOpen(server.url("/0").c_str(), nullptr);
        if (hops == 10) {
            ASSERT_NE(ctxt, nullptr);
            EXPECT_EQ(xmlNanoHTTPReturnCode(ctxt), 200);
        } else {
            // One redirection over the limit makes the open fail; the last 301 is not passed on as
            // the answer.
            EXPECT_EQ(ctxt, nullptr);
        }
        xmlNanoHTTPClose(ctxt);
    }
}

TEST_F(Http, ThreeHundredWithoutLocationIsTheAnswer) {
    // After a redirection, a 3xx reply that names no new location ends the
    // chain: asking the same URL again would only repeat the answer.
    TestHttpServer server([](const HttpRequest &req) {
        if (req.target == "/start") return HttpReply{"HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n", false};
        return HttpReply{"HTTP/1.0 300 Multiple Choices\r\n\r\nchoices", false};
    });
    void *ctxt = xmlNanoHTTPOpen(server.url("/start").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlNanoHTTPReturnCode(ctxt), 300);
    // Names the URL that gave the final answer, which is the one the first reply pointed to.
    EXPECT_STREQ(xmlNanoHTTPRedir(ctxt), server.url("/b").c_str());
    int last = 1;
    EXPECT_EQ(readAll(ctxt, &last), "choices");
    EXPECT_EQ(last, 0);
    xmlNanoHTTPClose(ctxt);
    // One request each for /start and /b; a third would mean that /b was asked again.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Http, StatusLinesAreReadStrictly) {
    struct Case {
        const char *line;
        int status;
        int version;
    };
    // The version is ten times the major number plus the minor one: 1.1 gives 11, and 2 without a
    // minor part gives 20. Of 1.12 only the first minor digit counts, giving 11 again. A status or
    // version run together with the text after it, or a lower-case protocol name, makes the whole
    // line count for nothing, so both numbers are 0.
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", 404, 11},
        {"HTTP/1.0\t201", 201, 10},
        {"HTTP/2 204 No Content", 204, 20},
        {"HTTP/1.12 200 OK", 200, 11},
        {"HTTP/ 200 OK", 200, 0},
        {"HTTP/1.0 200OK", 0, 0},
        {"HTTP/1.0200 OK", 0, 0},
        {"http/1.0 200 OK", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        TestHttpServer server([&](const HttpRequest &) {
            return HttpReply{line + "\r\nContent-Length: 2\r\n\r\nok", false};
        });
        void *ctxt = xmlNanoHTTPOpen(server.url("/").c_str(), nullptr);
        ASSERT_NE(ctxt, nullptr);
        EXPECT_EQ(xmlNanoHTTPReturnCode(ctxt), c.status);
        // Reads the field from the internal structure, which is why this program includes the
        // client's internal header.
        EXPECT_EQ(static_cast<xmlNanoHTTPCtxt *>(ctxt)->version, c.version);
        // The headers are parsed even when the status line was rejected.
        EXPECT_EQ(xmlNanoHTTPContentLength(ctxt), 2);
        xmlNanoHTTPClose(ctxt);
    }
}

TEST_F(Http, AllocationFailuresNeverPassForAnotherReply) {
    // With any one allocation failing, a request either fails or delivers
    // the reply as sent: never a reply without its headers, or with the
    // headers read as body. The sanitizer build checks that nothing leaks.
    const std::string body = iotest::sampleText(9000);
    TestHttpServer server([&](const HttpRequest &req) {
        if (req.target == "/start") return HttpReply{"HTTP/1.0 301 Moved\r\nLocation: /doc\r\n\r\n", false};
        return iotest::okReply(body, "Content-Type: text/xml; charset=UTF-8\r\n"
                                     "WWW-Authenticate: Basic realm=\"r\"\r\n");
    });
    const std::string url = server.url("/start");
    long nth = 0;
    // Each round fails one allocation, the one after that of the round before. The loop ends at
    // the first round that finishes without reaching its allocation, since by then each one on the
    // path has failed once.
    for (; nth < 1000; ++nth) {
        SCOPED_TRACE(nth);
        errors_.clear();
        void *ctxt;
        std::string got;
        int last = 1;
        std::string mime, auth, redir;
        {
            // Lives only within this block, so the expectations after it run without it.
            testsupport::FailingAllocator fail({.failAt = nth});
            ctxt = xmlNanoHTTPOpen(url.c_str(), nullptr);
            if (ctxt != nullptr) {
                got = readAll(ctxt, &last);
                // Copied into a string of the test because the connection owns the original and is
                // closed before the comparison.
                if (xmlNanoHTTPMimeType(ctxt) != nullptr) mime = xmlNanoHTTPMimeType(ctxt);
                if (xmlNanoHTTPAuthHeader(ctxt) != nullptr) auth = xmlNanoHTTPAuthHeader(ctxt);
                if (xmlNanoHTTPRedir(ctxt) != nullptr) redir = xmlNanoHTTPRedir(ctxt);
            }
            xmlNanoHTTPClose(ctxt);
            if (!fail.triggered()) break;
        }
        // A failed open or a failed read is a fair outcome here. Only a round that claims complete
        // success has to match the reply in full.
        if (ctxt != nullptr && last == 0) {
            EXPECT_TRUE(got == body);
            EXPECT_EQ(mime, "text/xml");
            EXPECT_EQ(auth, "Basic realm=\"r\"");
            EXPECT_EQ(redir, server.url("/doc"));
        }
    }
    // The loop stopped because a round got through, not because it ran into its bound.
    EXPECT_LT(nth, 1000);
    // At least six rounds really met a failure. If the library did not use the failing allocator,
    // the loop would stop at 0 and prove nothing.
    EXPECT_GT(nth, 5);
}

TEST_F(Http, ProxyGetsTheAbsoluteURL) {
    TestHttpServer proxy([](const HttpRequest &) { return iotest::okReply("via proxy"); });
    xmlNanoHTTPScanProxy(proxy.url("/").c_str());
    // Names under .invalid never resolve, so a successful open shows that the client contacted the
    // proxy and left the host name to it.
    std::string target = "http://example.invalid:8080/a?b=c";
    void *ctxt = xmlNanoHTTPOpen(target.c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    xmlNanoHTTPClose(ctxt);
    ctxt = xmlNanoHTTPOpen("http://example.invalid/p", nullptr);
    ASSERT_NE(ctxt, nullptr);
    xmlNanoHTTPClose(ctxt);
    auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, target);
    EXPECT_EQ(reqs[0].headers["host"], "example.invalid:8080");
    EXPECT_EQ(reqs[1].target, "http://example.invalid/p");
    // A URL without a port gives a Host header without one, unlike the first request with its
    // 8080.
    EXPECT_EQ(reqs[1].headers["host"], "example.invalid");
}

TEST_F(Http, ScanProxyRejectsOtherSchemes) {
    TestHttpServer server(echoTarget);
    xmlNanoHTTPScanProxy("ftp://proxy.invalid:21/");
    const testsupport::Report *e = errors_.find(XML_HTTP_URL_SYNTAX);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->domain, XML_FROM_HTTP);
    EXPECT_EQ(e->str1, "Syntax Error\n");
    // No proxy is left behind: the request goes straight to the server.
    void *ctxt = xmlNanoHTTPOpen(server.url("/direct").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    xmlNanoHTTPClose(ctxt);
    ASSERT_EQ(server.requests().size(), 1u);
    // The target is the bare path; a request through a proxy would carry the whole URL.
    EXPECT_EQ(server.requests()[0].target, "/direct");
}

TEST_F(Http, ProxyFromTheEnvironment) {
    // The two servers differ only in their body, so the text read at the end tells which of them
    // answered.
    TestHttpServer origin([](const HttpRequest &) { return iotest::okReply("origin"); });
    TestHttpServer proxy([](const HttpRequest &) { return iotest::okReply("proxy"); });
    const std::string proxyURL = proxy.url("/");
    // In the two proxy columns any text stands for the address of the test's proxy. The other two
    // columns hold the variable's value as it is, and nullptr means not set.
    struct Case {
        const char *name;
        const char *http_proxy;
        const char *HTTP_PROXY;
        const char *no_proxy;
        const char *request_method;
        bool viaProxy;
    };
    // In a CGI program HTTP_PROXY may come from a request header named Proxy, so it is ignored
    // once REQUEST_METHOD is set. The lower-case name cannot arise that way and still counts.
    const Case cases[] = {
        {"lower-case variable", "P", nullptr, nullptr, nullptr, true},
        {"upper-case variable", nullptr, "P", nullptr, nullptr, true},
        {"upper-case variable inside a CGI request", nullptr, "P", nullptr, "GET", false},
        {"lower-case variable inside a CGI request", "P", nullptr, nullptr, "GET", true},
        {"no_proxy star", "P", nullptr, "*", nullptr, false},
        {"no_proxy names the host", "P", nullptr, "example.org, localhost", nullptr, false},
        {"no_proxy names another host", "P", nullptr, "example.org", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Swaps the "P" of the table for the real address, which is known only once the server
        // runs.
        auto value = [&](const char *v) { return v != nullptr ? proxyURL.c_str() : nullptr; };
        iotest::EnvGuard g1("http_proxy", value(c.http_proxy));
        iotest::EnvGuard g2("HTTP_PROXY", value(c.HTTP_PROXY));
        iotest::EnvGuard g3("no_proxy", c.no_proxy);
        iotest::EnvGuard g4("REQUEST_METHOD", c.request_method);
        // Has to come after the variables are in place: it drops the proxy found for the previous
        // case, so that the next open looks at the environment again.
        xmlNanoHTTPCleanup();
        // The proxy server serves all cases and its list keeps growing, so the check below looks
        // for one more request than before.
        size_t before = proxy.requests().size();
        // Uses the name localhost and not the address, because the no_proxy case lists that name.
        std::string url = "http://localhost:" + std::to_string(origin.port()) + "/x";
        void *ctxt = xmlNanoHTTPOpen(url.c_str(), nullptr);
        ASSERT_NE(ctxt, nullptr);
        int last = 0;
        EXPECT_EQ(readAll(ctxt, &last), c.viaProxy ? "proxy" : "origin");
        xmlNanoHTTPClose(ctxt);
        if (c.viaProxy) {
            ASSERT_EQ(proxy.requests().size(), before + 1);
            EXPECT_EQ(proxy.requests().back().target, url);
        }
    }
}

TEST(HttpNoProxy, PatternsMatchWholeLabels) {
    struct Case {
        const char *pattern;
        const char *host;
        bool match;
    };
    // A pattern covers the domain itself and the names below it, in any case, and a leading dot
    // makes no difference. "badexample.org" ends with the right letters but not at a dot, so it
    // does not match. An empty pattern or a lone dot matches nothing; otherwise it would switch
    // the proxy off for every host.
    const Case cases[] = {
        {"example.org", "example.org", true},
        {"example.org", "www.example.org", true},
        {".example.org", "www.example.org", true},
        {".example.org", "example.org", true},
        {"example.org", "badexample.org", false},
        {"EXAMPLE.org", "www.Example.ORG", true},
        {"", "example.org", false},
        {".", "example.org", false},
        {"org.example", "example.org", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.host);
        // The length is passed separately, so the match must go by it and not by the end of the
        // string.
        EXPECT_EQ(ostrel2::http::noProxyPatternMatches(c.pattern, std::strlen(c.pattern), c.host),
                  c.match);
    }
}

TEST_F(Http, PostSendsBodyAndHeaders) {
    TestHttpServer server([](const HttpRequest &) {
        return iotest::okReply("stored", "Content-Type: text/plain\r\n");
    });
    const std::string body = "<doc>uploaded</doc>";
    // Works in both directions: on the way in it is the type of the uploaded data, on the way out
    // the type of the reply. The cast is there because the parameter is not const; the literal
    // itself is not written to.
    char *contentType = const_cast<char *>("text/xml");
    void *ctxt = xmlNanoHTTPMethod(server.url("/up").c_str(), "POST", body.c_str(), &contentType,
                                   "X-Extra: 1\r\n", static_cast<int>(body.size()));
    ASSERT_NE(ctxt, nullptr);
    ASSERT_NE(contentType, nullptr);
    EXPECT_STREQ(contentType, "text/plain");
    // By now the pointer holds the reply's type, allocated by the library, and no longer the
    // literal passed in, which must never be freed.
    xmlFree(contentType);
    xmlNanoHTTPClose(ctxt);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].headers["content-type"], "text/xml");
    EXPECT_EQ(reqs[0].headers["x-extra"], "1");
    // The client adds this header itself, from the length passed to the call.
    EXPECT_EQ(reqs[0].headers["content-length"], std::to_string(body.size()));
    EXPECT_EQ(reqs[0].body, body);
}

TEST_F(Http, SaveAndFetchTruncateTheirFile) {
    const std::string body = iotest::sampleText(70000);
    TestHttpServer server([&](const HttpRequest &) {
        return iotest::okReply(body, "Content-Type: application/xml\r\n");
    });
    iotest::ScratchDir dir;
    const std::string saved = dir.file("saved.xml");
    const std::string fetched = dir.file("fetched.xml");
    // Both files begin longer than the 70,000 bytes to be saved. Without truncation, 30,000 old
    // characters would remain after the body and the comparison would fail.
    iotest::writeFile(saved, std::string(100000, 'Z'));
    iotest::writeFile(fetched, std::string(100000, 'Z'));

    void *ctxt = xmlNanoHTTPOpen(server.url("/doc").c_str(), nullptr);
    ASSERT_NE(ctxt, nullptr);
    // No close follows a save: the connection is given up to this call, and using ctxt afterwards
    // would be an error.
    EXPECT_EQ(xmlNanoHTTPSave(ctxt, saved.c_str()), 0);
    EXPECT_TRUE(iotest::readFile(saved) == body);

    char *contentType = nullptr;
    EXPECT_EQ(xmlNanoHTTPFetch(server.url("/doc").c_str(), fetched.c_str(), &contentType), 0);
    EXPECT_TRUE(iotest::readFile(fetched) == body);
    ASSERT_NE(contentType, nullptr);
    EXPECT_STREQ(contentType, "application/xml");
    xmlFree(contentType);

    // A file that cannot be opened closes the connection and clears the type.
    contentType = nullptr;
    // The folder "no" does not exist, so the file cannot be created although the request itself
    // succeeds.
    EXPECT_EQ(xmlNanoHTTPFetch(server.url("/doc").c_str(), dir.file("no/such/dir").c_str(), &contentType),
              -1);
    EXPECT_EQ(contentType, nullptr);
    EXPECT_EQ(xmlNanoHTTPFetch(server.url("/doc").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(xmlNanoHTTPSave(nullptr, saved.c_str()), -1);
}

TEST_F(Http, SaveToDashWritesStandardOutput) {
    TestHttpServer server([](const HttpRequest &) { return iotest::okReply("to stdout"); });
    iotest::ScratchDir dir;
    const std::string out = dir.file("stdout.txt");
    // Writes out what is still buffered; otherwise earlier output would land in the file and spoil
    // the comparison.
    fflush(stdout);
    // Keeps a second descriptor for the real standard output, the only way back after dup2 has
    // replaced it.
    int saved = dup(STDOUT_FILENO);
    int fd = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    void *ctxt = xmlNanoHTTPOpen(server.url("/").c_str(), nullptr);
    // -2 marks an open that failed, apart from the -1 of a failed save.
    int rc = ctxt != nullptr ? xmlNanoHTTPSave(ctxt, "-") : -2;
    // Standard output stays open for the program.
    int stillOpen = fcntl(STDOUT_FILENO, F_GETFD);
    // Restored before the expectations, so that their messages reach the real output and not the
    // file.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(stillOpen, -1);
    EXPECT_EQ(iotest::readFile(out), "to stdout");
}

TEST(HttpNull, QueriesOnNoConnection) {
    EXPECT_EQ(xmlNanoHTTPReturnCode(nullptr), -1);
    EXPECT_EQ(xmlNanoHTTPContentLength(nullptr), -1);
    EXPECT_EQ(xmlNanoHTTPAuthHeader(nullptr), nullptr);
    EXPECT_EQ(xmlNanoHTTPRedir(nullptr), nullptr);
    EXPECT_EQ(xmlNanoHTTPEncoding(nullptr), nullptr);
    EXPECT_EQ(xmlNanoHTTPMimeType(nullptr), nullptr);
    char buf[4];
    EXPECT_EQ(xmlNanoHTTPRead(nullptr, buf, 4), -1);
    // Must do nothing; other tests rely on this when they close after a failed open.
    xmlNanoHTTPClose(nullptr);
}

// ---- hostile servers -------------------------------------------------------

// Builds random, mostly malformed replies: odd status lines, header lines of
// every length around the line limit (with NULs, lone carriage returns, no
// line end at all), out-of-range numbers, redirections that loop, leave the
// scheme or point at closed ports, gzip bodies that are cut or corrupt, and
// replies cut off anywhere or reset. Every URL it names is on 127.0.0.1.
class HostileReplies {
  public:
    explicit HostileReplies(unsigned seed) : rng_(seed) {}
    // A separate step because the server takes its handler when it is built, and only then is its
    // port known.
    void setPort(int port) { port_ = port; }

    // Puts one reply together: status line, up to eight headers, in a third of the cases a
    // Location, the blank line and a body. One reply in ten is then cut short and one in thirty
    // ends in a reset.
    HttpReply operator()(const HttpRequest &) {
        std::string r = statusLine();
        // Set by a header line that announces gzip and passed on to body(), so that most announced
        // encodings come with real gzip data and the decoder is reached.
        bool gzip = false;
        int headers = pick(0, 8);
        for (int i = 0; i < headers; ++i) r += headerLine(&gzip);
        if (pick(0, 2) == 0) r += "Location: " + location() + "\r\n";
        r += pick(0, 9) == 0 ? "\n" : "\r\n";
        r += body(gzip);
        // The cut may fall anywhere from the first byte to the end, so the status line or the
        // headers can be incomplete too. The bound is the present size, so the reply never grows.
        if (pick(0, 9) == 0) r.resize(pick(0, static_cast<int>(r.size())));
        return HttpReply{r, pick(0, 29) == 0};
    }

  private:
    // Both ends are included and lo must not exceed hi. An index into a table of ten entries is
    // therefore pick(0, 9), and adding an entry means changing the bound as well.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Covers all 256 byte values, line ends and NUL among them, so a header made of these bytes
    // can break into several lines or end the headers early.
    std::string bytes(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(pick(0, 255)));
        return s;
    }

    std::string lineOfLength() {
        // Lengths on both sides of the limit of 4,095 bytes and of its double, 8,190, where a line
        // is cut into pieces, besides very short and very long ones.
        static const int lengths[] = {0, 1, 17, 4094, 4095, 4096, 4097, 8190, 8191, 20000};
        int n = lengths[pick(0, 9)];
        std::string s(static_cast<size_t>(n), 'h');
        // The check for n > 0 is needed: for an empty line the range would be 0 to -1, which the
        // distribution does not allow.
        if (pick(0, 2) == 0 && n > 0) s[static_cast<size_t>(pick(0, n - 1))] = '\0';
        if (pick(0, 2) == 0 && n > 0) s[static_cast<size_t>(pick(0, n - 1))] = '\r';
        return s;
    }

    std::string number() {
        // Has the largest int and the number after it, negative values, trailing letters, a
        // leading blank and an empty string. Most do not match the real length of the body.
        static const char *numbers[] = {"0", "1", "-1", "-2147483648", "2147483647", "2147483648",
                                        "99999999999999999999", "12abc", "", " 5", "007", "4096"};
        return numbers[pick(0, 11)];
    }

    std::string location() {
        const std::string self = "http://127.0.0.1:" + std::to_string(port_);
        // Twelve of the sixteen values have a case; the other four give "/again". The same server
        // answers it with a new random reply, so a chain of redirections may go on or stop at any
        // step.
        switch (pick(0, 15)) {
        case 0: return "/";
        case 1: return "/next";
        case 2: return "//double";
        // Up to 5,000 characters, so the URL may be longer than the header line limit and arrive
        // cut.
        case 3: return "/" + std::string(static_cast<size_t>(pick(0, 5000)), 'p');
        case 4: return self + "/abs";
        case 5: return self + "/a b";
        case 6: return "ftp://127.0.0.1/x";
        // The port is above 65535, so this URL must fail while it is parsed and not while
        // connecting.
        case 7: return "http://127.0.0.1:99999/x";
        case 8: return "http://127.0.0.1:1/closed";
        case 9: return "relative/path";
        case 10: return "";
        case 11: return bytes(pick(0, 40));
        default: return "/again";
        }
    }

    std::string statusLine() {
        static const char *lines[] = {"HTTP/1.0 200 OK", "HTTP/1.1 302 Found", "HTTP/1.0 301",
                                      "HTTP/1.0 399 Odd", "HTTP/1.0 404 Not Found",
                                      "HTTP/99999999999.9 200 OK", "HTTP/1.0 99999999999 Big",
                                      "HTTP/1.0 -3 Neg", "HTTP/", "HTTP/1.0", "", "garbage",
                                      "HTTP/1.0 307 Again", "HTTP/1.1 303 See Other"};
        std::string s = lines[pick(0, 13)];
        // One line in eight gets a tail of up to 20,000 bytes, directly after the text, so "200
        // OK" may run on into a long row of letters.
        if (pick(0, 7) == 0) s += lineOfLength();
        return s + "\r\n";
    }

    std::string headerLine(bool *gzip) {
        static const char *names[] = {"Content-Type:", "ContentType:", "content-type:", "Location:",
                                      "WWW-Authenticate:", "Proxy-Authenticate:", "Content-Length:",
                                      "Content-Encoding:", "X-Junk:"};
        // 0 to 8 pick a header name. 9 and 10 stand for whole lines without one and must return
        // before the name table is read, which has just nine entries.
        int which = pick(0, 10);
        std::string value;
        if (which == 9) return lineOfLength() + "\r\n";
        if (which == 10) return bytes(pick(0, 200)) + "\n";
        const std::string name = names[which];
        switch (which) {
        // Three spellings share these values; "ContentType:" lacks the hyphen and differs from the
        // real header name.
        case 0: case 1: case 2: {
            static const char *types[] = {"text/xml; charset=UTF-8", "text/xml;charset=", "charset=",
                                          "", " \t ", "a,b;c charset=x;y", "text/html"};
            value = types[pick(0, 6)];
            if (pick(0, 4) == 0) value += lineOfLength();
            break;
        }
        case 3: value = location(); break;
        case 6: value = number(); break;
        case 7:
            // Half of these headers say "gzip"; the other half is split evenly between "GZIP,
            // chunked" and "deflate".
            value = pick(0, 1) == 0 ? "gzip" : (pick(0, 1) == 0 ? "GZIP, chunked" : "deflate");
            // The first letter is enough to tell the two gzip forms from "deflate", which leaves
            // the flag as it was.
            if (value[0] == 'g' || value[0] == 'G') *gzip = true;
            break;
        default: value = bytes(pick(0, 100)); break;
        }
        // The blank after the colon is optional, and one line in six ends in a bare line feed.
        return name + (pick(0, 1) == 0 ? " " : "") + value + (pick(0, 5) == 0 ? "\n" : "\r\n");
    }

    std::string body(bool gzip) {
        std::string text = iotest::sampleText(static_cast<size_t>(pick(0, 20000)));
        // Without a gzip header the body is plain text or random bytes. The same happens in one of
        // six replies that did announce gzip, so the decoder also meets data that is not
        // compressed at all.
        if (!gzip || pick(0, 5) == 0) return pick(0, 1) == 0 ? text : bytes(pick(0, 3000));
        std::string gz = iotest::gzipOf(text);
        // Four equally likely outcomes: cut short, bytes changed, extra bytes after the end, or
        // left intact.
        switch (pick(0, 3)) {
        case 0: gz.resize(static_cast<size_t>(pick(0, static_cast<int>(gz.size())))); break;
        case 1:
            // Changes up to eight bytes. The check for an empty string keeps the range of
            // positions valid.
            for (int i = 0; i < 8 && !gz.empty(); ++i)
                gz[static_cast<size_t>(pick(0, static_cast<int>(gz.size()) - 1))] ^= 0x5A;
            break;
        case 2: gz += bytes(pick(1, 100)); break;
        default: break;
        }
        return gz;
    }

    // Its sequence depends only on the seed, but the distributions may differ between standard
    // libraries. There is no lock, so replies must be built one at a time.
    std::mt19937 rng_;
    // Atomic because the test sets it from its own thread while the handler reads it from the
    // server's.
    std::atomic<int> port_{0};
};

// Every getter's string must be readable to its end.
size_t touch(const char *s) { return s != nullptr ? std::strlen(s) : 0; }

TEST_F(Http, HostileRepliesAreHandledSafely) {
    // The sanitizer build turns any out-of-bounds access, use after free or
    // leak on these paths into a failure.
    HostileReplies replies(20261221u);
    // The lambda refers to replies instead of holding a copy: the atomic member makes the class
    // impossible to copy, and the port set below has to reach the object that answers.
    TestHttpServer server([&](const HttpRequest &req) { return replies(req); });
    // Has to happen before the first request; until then absolute redirections would name port 0.
    replies.setPort(server.port());
    iotest::ScratchDir dir;
    const std::string file = dir.file("saved");
    // A generator of its own for the read sizes, since the one in replies is used from the
    // server's thread.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        errors_.clear();
        // Half the rounds go through the server as a proxy: then host names
        // are never resolved, and the request line carries the whole URL.
        bool viaProxy = round % 2 == 1;
        if (viaProxy)
            xmlNanoHTTPScanProxy(server.url("/").c_str());
        else
            xmlNanoHTTPScanProxy(nullptr);
        // Over the proxy the host is a name that cannot resolve, so a direct connection by mistake
        // would fail. Otherwise the URL names the server itself.
        std::string url = viaProxy ? "http://hostile.invalid/r" + std::to_string(round)
                                   : server.url("/r" + std::to_string(round));
        // Proxy use changes every second round and the way of reading every fifth, so ten rounds
        // cover each combination.
        switch (round % 5) {
        case 0:
            // The reply is random, so only the range of the result can be checked.
            EXPECT_GE(xmlNanoHTTPFetch(url.c_str(), file.c_str(), nullptr), -1);
            break;
        case 1: {
            void *ctxt = xmlNanoHTTPOpen(url.c_str(), nullptr);
            if (ctxt != nullptr) {
                // As in the save test, no close follows here, whether the save succeeds or not.
                EXPECT_LE(xmlNanoHTTPSave(ctxt, file.c_str()), 0);
            }
            break;
        }
        // Three rounds in five come here and use the getters and reads one by one.
        default: {
            char *type = nullptr;
            char *redir = nullptr;
            void *ctxt = xmlNanoHTTPOpenRedir(url.c_str(), &type, &redir);
            touch(type);
            touch(redir);
            // Freed before ctxt is looked at, so that a string handed out along with a failed open
            // would not leak.
            if (type != nullptr) xmlFree(type);
            if (redir != nullptr) xmlFree(redir);
            // Leaves only the switch; the loop goes on with the next round.
            if (ctxt == nullptr) break;
            int status = xmlNanoHTTPReturnCode(ctxt);
            EXPECT_GE(status, 0);
            // However long or negative the number in the status line, the code is 0 or has at most
            // three digits.
            EXPECT_LE(status, 999);
            EXPECT_GE(xmlNanoHTTPContentLength(ctxt), -1);
            touch(xmlNanoHTTPMimeType(ctxt));
            touch(xmlNanoHTTPEncoding(ctxt));
            touch(xmlNanoHTTPAuthHeader(ctxt));
            touch(xmlNanoHTTPRedir(ctxt));
            std::vector<char> buf(8192);
            int n = 0;
            for (int i = 0; i < 10000; ++i) {
                // Sizes from 1 to 8192 put the borders between reads at ever new places in the
                // body.
                int len = std::uniform_int_distribution<int>(1, static_cast<int>(buf.size()))(rng);
                n = xmlNanoHTTPRead(ctxt, buf.data(), len);
                // A count above len would mean a write past the space offered, so the test stops
                // at once.
                ASSERT_LE(n, len);
                if (n <= 0) break;
            }
            EXPECT_GE(n, -1);
            // With the line above this leaves 0 and -1. A body that still delivers data after
            // 10,000 reads fails here instead of running on.
            EXPECT_LE(n, 0);
            xmlNanoHTTPClose(ctxt);
            break;
        }
        }
    }
    // The server goes away with this test, so the proxy pointing to it is dropped first.
    xmlNanoHTTPScanProxy(nullptr);
    // Redirections were followed as well.
    EXPECT_GT(server.requests().size(), 300u);
}

}  // namespace
