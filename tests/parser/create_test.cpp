// Context creators over memory, strings, callbacks and files, and the
// set-up over a caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "io/http_test_server.h"
#include "io/io_test_util.h"
#include "parser/parser_test_util.h"
#include "support/alloc_sweep.h"
#include "support/test_support.h"

namespace {

using ptest::Ctxt;
using testsupport::ErrorCapture;
using testsupport::X;

// Makes contexts over memory, strings, callbacks, files and a test server, then checks what the
// first input holds and who releases the source. bytesAhead shows the window from the cursor to
// its end without moving, while ptest::readAll consumes the input and so also proves that refills
// work. The closed counter of ChunkSource tells when a callback source is given up. The last test
// replaces the input of an existing context instead of making a new one.
std::string bytesAhead(const xmlParserCtxt *ctxt) {
    return std::string(reinterpret_cast<const char *>(ctxt->input->cur),
                       static_cast<size_t>(ctxt->input->end - ctxt->input->cur));
}

TEST(ParserCreate, MemoryContextsReadACopy) {
    std::string doc = "<doc>x</doc>";
    Ctxt ctxt(xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size())));
    ASSERT_NE(ctxt, nullptr);
    // Changed after the context was made: a context reading the caller's bytes in place would now
    // show <Xoc>.
    doc[1] = 'X';
    EXPECT_EQ(bytesAhead(ctxt.get()), "<doc>x</doc>");
    EXPECT_EQ(ctxt->inputNr, 1);
    EXPECT_EQ(ctxt->input->filename, nullptr);
    // An empty block is refused just like a null pointer or a negative size, so callers must
    // expect null for empty text.
    EXPECT_EQ(xmlCreateMemoryParserCtxt(doc.data(), 0), nullptr);
    EXPECT_EQ(xmlCreateMemoryParserCtxt(nullptr, 4), nullptr);
    EXPECT_EQ(xmlCreateMemoryParserCtxt(doc.data(), -1), nullptr);
    Ctxt fromString(xmlCreateDocParserCtxt(X("<a/>")));
    ASSERT_NE(fromString, nullptr);
    EXPECT_EQ(bytesAhead(fromString.get()), "<a/>");
    EXPECT_EQ(xmlCreateDocParserCtxt(nullptr), nullptr);
}

TEST(ParserCreate, IOContextsOwnTheCallbacks) {
    ptest::ChunkSource src;
    src.data = "<doc/>";
    {
        // The inner scope frees the context before the closed count is read again.
        int data = 0;
        xmlSAXHandler sax{};
        sax.initialized = 1;
        Ctxt ctxt(xmlCreateIOParserCtxt(&sax, &data, ptest::ChunkSource::read,
                                        ptest::ChunkSource::close, &src,
                                        XML_CHAR_ENCODING_NONE));
        ASSERT_NE(ctxt, nullptr);
        EXPECT_EQ(ctxt->userData, &data);
        EXPECT_EQ(ctxt->sax->initialized, 1u);
        EXPECT_EQ(ptest::readAll(ctxt.get()), U"<doc/>");
        // Reading to the end does not close the source; freeing the context does.
        EXPECT_EQ(src.closed, 0);
    }
    EXPECT_EQ(src.closed, 1);
    EXPECT_EQ(xmlCreateIOParserCtxt(nullptr, nullptr, nullptr, ptest::ChunkSource::close, &src,
                                    XML_CHAR_ENCODING_NONE),
              nullptr);
}

TEST(ParserCreate, IOContextsCloseTheSourceWhenTheyCannotStart) {
    ptest::ChunkSource src;
    xmlParserCtxt *ctxt = nullptr;
    testsupport::sweepAllocationFailures(
        20,
        [&] {
            // A fresh source for every run, because closed must count the calls of that run alone.
            src = ptest::ChunkSource{};
            src.data = "<doc/>";
            ctxt = xmlCreateIOParserCtxt(nullptr, nullptr, ptest::ChunkSource::read,
                                         ptest::ChunkSource::close, &src,
                                         XML_CHAR_ENCODING_NONE);
            xmlFreeParserCtxt(ctxt);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            EXPECT_EQ(run.live, 0);
            // Closed exactly once, whether the context was made or not.
            EXPECT_EQ(src.closed, 1);
            if (!run.triggered) {
                EXPECT_NE(ctxt, nullptr);
            }
        });
}

TEST(ParserCreate, IOContextsApplyTheirEncoding) {
    ptest::ChunkSource src;
    // The length is given because the text holds zero bytes. There is no byte order mark, so only
    // the encoding argument says that 3C 00 E9 00 is '<' and U+00E9.
    src.data = std::string("<\0\xE9\0", 4);
    Ctxt ctxt(xmlCreateIOParserCtxt(nullptr, nullptr, ptest::ChunkSource::read, nullptr, &src,
                                    XML_CHAR_ENCODING_UTF16LE));
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ptest::readAll(ctxt.get()), (std::u32string{'<', 0xE9}));
}

TEST(ParserCreate, FileContextsKnowTheirDirectory) {
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("d.xml"), "<d/>");
    Ctxt ctxt(xmlCreateFileParserCtxt(dir.file("d.xml").c_str()));
    ASSERT_NE(ctxt, nullptr);
    EXPECT_STREQ(ctxt->directory, dir.path().c_str());
    EXPECT_EQ(ctxt->linenumbers, 1);
    EXPECT_EQ(ptest::readAll(ctxt.get()), U"<d/>");
    // Starts after the good load, so the report can only come from the missing file.
    ErrorCapture errors;
    EXPECT_EQ(xmlCreateFileParserCtxt(dir.file("none.xml").c_str()), nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_LOAD_ERROR));
}

TEST(ParserCreate, UrlContextsApplyOptionsBeforeLoading) {
    iotest::TestHttpServer server([](const iotest::HttpRequest &) {
        iotest::HttpReply r;
        r.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>";
        return r;
    });
    ErrorCapture errors;
    // The options must be in force before the load begins: applied later, NONET would let one
    // request reach the server.
    EXPECT_EQ(xmlCreateURLParserCtxt(server.url("/a.xml").c_str(), XML_PARSE_NONET), nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT));
    EXPECT_TRUE(server.requests().empty());
    Ctxt ctxt(xmlCreateURLParserCtxt(server.url("/a.xml").c_str(), XML_PARSE_RECOVER));
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->recovery, 1);
    // One request in all, the refused attempt having sent none.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ParserCreate, SetupForBufferReadsInPlace) {
    // The context already has an input, which the set-up must replace: a push on top of it would
    // make inputNr 2.
    Ctxt ctxt = ptest::memoryCtxt("<old/>");
    ctxt->errNo = 4;
    ctxt->wellFormed = 0;
    // Static because the input points straight into it and reads it for as long as the context
    // lives.
    static const xmlChar buffer[] = "<new>text</new>";
    xmlSetupParserForBuffer(ctxt.get(), buffer, "/tmp/some/doc.xml");
    ASSERT_EQ(ctxt->inputNr, 1);
    EXPECT_EQ(ctxt->input->base, buffer);
    EXPECT_EQ(ctxt->input->cur, buffer);
    // The end leaves out the terminating zero: the array has 16 bytes and the text 15.
    EXPECT_EQ(ctxt->input->end, buffer + sizeof(buffer) - 1);
    EXPECT_STREQ(ctxt->input->filename, "/tmp/some/doc.xml");
    EXPECT_EQ(ctxt->errNo, 0);
    EXPECT_EQ(ctxt->wellFormed, 1);
    EXPECT_EQ(ptest::readAll(ctxt.get()), U"<new>text</new>");
    // With either argument null there is no result to look at; the calls just have to return.
    xmlSetupParserForBuffer(nullptr, buffer, nullptr);
    xmlSetupParserForBuffer(ctxt.get(), nullptr, nullptr);
}

}  // namespace
