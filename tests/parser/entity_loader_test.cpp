// The external entity loader: local files, the no-network refusal and HTTP
// inputs against a loopback server, the loader word, and directories.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "io/http_test_server.h"
#include "io/io_test_util.h"
#include "parser/parser_test_util.h"
#include "support/test_support.h"

namespace {

using ptest::Ctxt;
using testsupport::ErrorCapture;

// Drains the context's current input as code points and writes them back as UTF-8, so the result
// doesn't depend on the encoding of the source: U+00E9 comes out as the two bytes C3 A9. The input
// is consumed, so a second call on the same context wouldn't give the text again.
std::string text(xmlParserCtxt *ctxt) {
    std::string out;
    for (char32_t c : ptest::readAll(ctxt)) {
        xmlChar buf[8];
        int n = xmlCopyChar(0, buf, static_cast<int>(c));
        out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    return out;
}

// Pushes a loaded input on the context, so that the cursor reads it.
void read(xmlParserCtxt *ctxt, xmlParserInput *input) { ASSERT_GE(inputPush(ctxt, input), 0); }

// Returns an empty string when the directory can't be read, which a caller can't tell apart from a
// path without checking for it.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof(buf)) != nullptr ? buf : "";
}

TEST(EntityLoader, DirectoryOfAFileName) {
    struct Case {
        const char *name;
        std::string dir;
    };
    // The directory is what stands before the last separator, and a backslash counts as one too. A
    // separator at the very start is kept, so "/doc.xml" gives "/" and not an empty string. A name
    // with no separator belongs to the current directory.
    const Case cases[] = {
        {"/doc.xml", "/"},
        {"a/b/c.xml", "a/b"},
        {"a\\b.xml", "a"},
        {"\\x.xml", "\\"},
        {"c.xml", cwd()},
    };
    for (const Case &c : cases) {
        // The result is allocated for the caller, who releases it with xmlFree.
        char *dir = xmlParserGetDirectory(c.name);
        ASSERT_NE(dir, nullptr) << c.name;
        EXPECT_EQ(std::string(dir), c.dir) << c.name;
        xmlFree(dir);
    }
    EXPECT_EQ(xmlParserGetDirectory(nullptr), nullptr);
    // Only the first 1023 characters are looked at.
    std::string longName = std::string(1500, 'x') + "/y.xml";
    // The only slash is at index 1500, past the part that is looked at, so the name is treated
    // like "c.xml" and the answer is the current directory, not the 1500 letters.
    char *dir = xmlParserGetDirectory(longName.c_str());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(std::string(dir), cwd());
    xmlFree(dir);
}

TEST(EntityLoader, LocalFilesOpenWithTheirDirectory) {
    iotest::ScratchDir dir;
    std::string path = dir.file("doc.xml");
    iotest::writeFile(path, "<doc>\xC3\xA9</doc>");
    Ctxt ctxt(xmlNewParserCtxt());
    xmlParserInput *in = xmlLoadExternalEntity(path.c_str(), nullptr, ctxt.get());
    ASSERT_NE(in, nullptr);
    EXPECT_STREQ(in->filename, path.c_str());
    EXPECT_STREQ(in->directory, dir.path().c_str());
    // Loading the first input also fills in the directory of the context, before anything is
    // pushed.
    EXPECT_STREQ(ctxt->directory, dir.path().c_str());
    // Once pushed, the input is released with the context, so it isn't freed here. The one opened
    // through the URI below is never pushed and has to be freed by hand.
    read(ctxt.get(), in);
    EXPECT_EQ(text(ctxt.get()), "<doc>\xC3\xA9</doc>");

    // A file: URI names the same file.
    Ctxt other(xmlNewParserCtxt());
    std::string uri = "file://" + path;
    xmlParserInput *viaUri = xmlLoadExternalEntity(uri.c_str(), nullptr, other.get());
    ASSERT_NE(viaUri, nullptr);
    xmlFreeInputStream(viaUri);
}

TEST(EntityLoader, FailedLoadsAreReported) {
    iotest::ScratchDir dir;
    std::string missing = dir.file("missing.dtd");
    Ctxt ctxt(xmlNewParserCtxt());
    ErrorCapture errors;
    EXPECT_EQ(xmlLoadExternalEntity(missing.c_str(), nullptr, ctxt.get()), nullptr);
    const auto *r = errors.find(XML_FROM_IO, XML_IO_LOAD_ERROR);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "failed to load external entity \"" + missing + "\"\n");
    EXPECT_EQ(r->level, XML_ERR_WARNING);

    errors.clear();
    // The message names the URL if there is one, else the public ID, else the word NULL. The
    // captured reports are cleared before each call so that the count of one covers that call
    // alone.
    EXPECT_EQ(xmlLoadExternalEntity(nullptr, "-//PUB//ID", ctxt.get()), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "failed to load external entity \"-//PUB//ID\"\n");
    errors.clear();
    EXPECT_EQ(xmlLoadExternalEntity(nullptr, nullptr, ctxt.get()), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "failed to load external entity \"NULL\"\n");

    // A validating context reports the failure as an error, not a warning.
    errors.clear();
    ctxt->validate = 1;
    // Called directly with no file name, this has a message of its own, with a colon and no
    // quotes.
    EXPECT_EQ(xmlNewInputFromFile(ctxt.get(), nullptr), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "failed to load external entity: NULL filename \n");
    EXPECT_EQ(errors.reports[0].level, XML_ERR_ERROR);
    EXPECT_EQ(xmlNewInputFromFile(nullptr, missing.c_str()), nullptr);
}

// Builds a whole reply as raw bytes. Content-Length is appended straight after the given headers,
// so each of those must end in its own CRLF; an empty string is fine. The length is taken from the
// body in bytes: "<d>\xE9</d>" counts 8.
iotest::HttpReply reply(const std::string &status, const std::string &headers,
                        const std::string &body) {
    iotest::HttpReply r;
    r.bytes = "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

TEST(EntityLoader, NoNetworkRefusesWithoutContactingTheServer) {
    // The server would answer any request with a good document, so a null result below can't be
    // blamed on a bad reply.
    iotest::TestHttpServer server([](const iotest::HttpRequest &) {
        return reply("200 OK", "Content-Type: text/xml\r\n", "<doc/>");
    });
    struct Case {
        const char *name;
        std::string url;
    };
    // The schemes differ on purpose: the refusal has to match "HTTP" regardless of case and has to
    // cover ftp as well as http.
    const Case cases[] = {
        {"http", server.url("/d.dtd")},
        {"upper-case scheme", "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/e.dtd"},
        {"ftp", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/f.dtd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ctxt ctxt(xmlNewParserCtxt());
        xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET);
        ErrorCapture errors;
        EXPECT_EQ(xmlLoadExternalEntity(c.url.c_str(), nullptr, ctxt.get()), nullptr);
        const auto *r = errors.find(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "Attempt to load network entity " + c.url);
        // The option is put back after the refusal.
        EXPECT_NE(ctxt->options & XML_PARSE_NONET, 0);
    }
    // The no-network loader installed process-wide refuses the same way and
    // still opens local files.
    xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    // The loader is global to the process, so the previous one is put back at the end. Only EXPECT
    // checks stand in between: a failing ASSERT would return early and leave this loader installed
    // for the tests that follow.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    EXPECT_EQ(xmlGetExternalEntityLoader(), xmlNoNetExternalEntityLoader);
    {
        // This context doesn't set XML_PARSE_NONET, so the refusal here comes from the installed
        // loader alone.
        Ctxt ctxt(xmlNewParserCtxt());
        ErrorCapture errors;
        EXPECT_EQ(xmlLoadExternalEntity(server.url("/g.dtd").c_str(), nullptr, ctxt.get()),
                  nullptr);
        EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT));
        iotest::ScratchDir dir;
        iotest::writeFile(dir.file("x.xml"), "<x/>");
        xmlParserInput *local =
            xmlLoadExternalEntity(dir.file("x.xml").c_str(), nullptr, ctxt.get());
        EXPECT_NE(local, nullptr);
        xmlFreeInputStream(local);
    }
    xmlSetExternalEntityLoader(previous);
    // Checked last, so that it covers both the loads refused by the option and the one refused by
    // the loader.
    EXPECT_TRUE(server.requests().empty());
}

TEST(EntityLoader, HttpInputsAreCheckedAfterTheReply) {
    // Replies are chosen by target. "/new" has no branch of its own and falls through to the last
    // reply, which is what the redirect from "/old" ends up with.
    iotest::TestHttpServer server([](const iotest::HttpRequest &req) {
        if (req.target == "/missing") return reply("404 Not Found", "", "no");
        // The byte E9 is é in ISO-8859-1 but isn't valid UTF-8 before "<", and the document has no
        // encoding declaration. Reading C3 A9 back therefore proves that the charset of the reply
        // was applied.
        if (req.target == "/latin1")
            return reply("200 OK", "Content-Type: application/xml; charset=ISO-8859-1\r\n",
                         "<d>\xE9</d>");
        if (req.target == "/old") return reply("302 Found", "Location: /new\r\n", "");
        if (req.target == "/odd")
            return reply("200 OK", "Content-Type: text/xml; charset=x-no-such-set\r\n", "<o/>");
        return reply("200 OK", "Content-Type: text/xml\r\n", "<doc/>");
    });
    {
        Ctxt ctxt(xmlNewParserCtxt());
        ErrorCapture errors;
        std::string url = server.url("/missing");
        // The 404 reply has a body, but it must not be handed out as an input: the load fails,
        // with a message that speaks of an HTTP resource instead of an external entity.
        EXPECT_EQ(xmlLoadExternalEntity(url.c_str(), nullptr, ctxt.get()), nullptr);
        const auto *r = errors.find(XML_FROM_IO, XML_IO_LOAD_ERROR);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "failed to load HTTP resource \"" + url + "\"\n");
    }
    {
        Ctxt ctxt(xmlNewParserCtxt());
        xmlParserInput *in =
            xmlLoadExternalEntity(server.url("/latin1").c_str(), nullptr, ctxt.get());
        ASSERT_NE(in, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char *>(in->encoding), "ISO-8859-1");
        read(ctxt.get(), in);
        EXPECT_EQ(text(ctxt.get()), "<d>\xC3\xA9</d>");
    }
    {
        Ctxt ctxt(xmlNewParserCtxt());
        xmlParserInput *in = xmlLoadExternalEntity(server.url("/old").c_str(), nullptr, ctxt.get());
        ASSERT_NE(in, nullptr);
        // After a redirect the input carries the address that finally answered, not the one asked
        // for.
        EXPECT_EQ(std::string(in->filename), server.url("/new"));
        read(ctxt.get(), in);
        EXPECT_EQ(text(ctxt.get()), "<doc/>");
    }
    {
        // A served character set without a converter is an encoding error;
        // the stream keeps its bytes and the name.
        Ctxt ctxt(xmlNewParserCtxt());
        ErrorCapture errors;
        xmlParserInput *in = xmlLoadExternalEntity(server.url("/odd").c_str(), nullptr, ctxt.get());
        ASSERT_NE(in, nullptr);
        const auto *r = errors.find(XML_FROM_PARSER, XML_ERR_UNKNOWN_ENCODING);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, "Unknown encoding x-no-such-set");
        EXPECT_STREQ(reinterpret_cast<const char *>(in->encoding), "x-no-such-set");
        xmlFreeInputStream(in);
    }
    Ctxt ctxt(xmlNewParserCtxt());
    // A null input comes back as null, and an input that isn't from HTTP comes back as the same
    // pointer, so plain is freed just once.
    EXPECT_EQ(xmlCheckHTTPInput(ctxt.get(), nullptr), nullptr);
    xmlParserInput *plain = xmlNewStringInputStream(ctxt.get(), testsupport::X("x"));
    EXPECT_EQ(xmlCheckHTTPInput(ctxt.get(), plain), plain);
    xmlFreeInputStream(plain);
}

// Keeps the arguments of one loader call as copies, since the pointers may not outlive the call. A
// null URL and an empty one are both stored as "", and urlNull tells them apart.
struct LoaderCall {
    std::string url, id;
    bool urlNull = false;
    xmlParserCtxt *ctxt = nullptr;
};
// Global because the loader is a plain function pointer with no user data to carry a result.
LoaderCall lastCall;

// Sets every field on each call, so nothing is left from the one before. It opens nothing and
// returns null, so callers get no input to free and the invalid host is never contacted.
xmlParserInput *recordingLoader(const char *URL, const char *ID, xmlParserCtxt *ctxt) {
    lastCall.urlNull = URL == nullptr;
    lastCall.url = URL != nullptr ? URL : "";
    lastCall.id = ID != nullptr ? ID : "";
    lastCall.ctxt = ctxt;
    return nullptr;
}

TEST(EntityLoader, TheCurrentLoaderSeesCanonicalNames) {
    xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    // As above, only EXPECT checks may stand between this and the restore at the end.
    xmlSetExternalEntityLoader(recordingLoader);
    Ctxt ctxt(xmlNewParserCtxt());
    // A name that is not an existing file is made canonical first.
    EXPECT_EQ(xmlLoadExternalEntity("http://example.invalid/a b.dtd", "id", ctxt.get()), nullptr);
    EXPECT_EQ(lastCall.url, "http://example.invalid/a%20b.dtd");
    EXPECT_EQ(lastCall.id, "id");
    EXPECT_EQ(lastCall.ctxt, ctxt.get());
    // An existing local file goes through as written.
    iotest::ScratchDir dir;
    // The "/./" makes the spelling unusual while still naming f.xml, so the comparison below would
    // notice a path that had been tidied up on the way.
    std::string path = dir.path() + "/./f.xml";
    iotest::writeFile(dir.file("f.xml"), "<f/>");
    xmlLoadExternalEntity(path.c_str(), nullptr, ctxt.get());
    EXPECT_EQ(lastCall.url, path);
    xmlLoadExternalEntity(nullptr, nullptr, nullptr);
    EXPECT_TRUE(lastCall.urlNull);
    xmlSetExternalEntityLoader(previous);
}

TEST(EntityLoader, EntityContextsResolveAgainstTheirBase) {
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("e.ent"), "entity text");
    iotest::writeFile(dir.file("-"), "dash file");
    // Only the name of the base matters: doc.xml is never written, and "e.ent" resolves to its
    // neighbour in the same directory.
    std::string base = dir.file("doc.xml");
    {
        Ctxt ctxt(xmlCreateEntityParserCtxt(testsupport::X("e.ent"), nullptr,
                                            testsupport::X(base.c_str())));
        ASSERT_NE(ctxt, nullptr);
        // The input is already on the context's stack, so text() can read it without a push first.
        EXPECT_EQ(ctxt->inputNr, 1);
        EXPECT_STREQ(ctxt->directory, dir.path().c_str());
        EXPECT_EQ(text(ctxt.get()), "entity text");
    }
    // "-" names a file in the current directory, not the standard input.
    std::string here = cwd();
    // The working directory belongs to the whole process, so it is changed only around the
    // creation of the context and put back before the result is checked; a failed creation then
    // can't strand later tests in the scratch directory. The text is read after the return, from a
    // file that is already open.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Ctxt dash(xmlCreateEntityParserCtxt(testsupport::X("-"), nullptr, nullptr));
    ASSERT_EQ(chdir(here.c_str()), 0);
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(text(dash.get()), "dash file");

    ErrorCapture errors;
    EXPECT_EQ(xmlCreateEntityParserCtxt(testsupport::X(dir.file("none.ent").c_str()), nullptr,
                                        nullptr),
              nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_LOAD_ERROR));
}

}  // namespace
