// Output buffers: batching and chunking, partial and failing sinks, every
// sink round-tripping byte for byte, escaping, encoding, the back-end table
// and HTTP uploads with and without a gzip body.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>

#include "io/http_test_server.h"
#include "io/io_test_util.h"
#include "support/test_support.h"

namespace {

// A sink over a std::string that records the size of every call and may
// take fewer bytes than offered or fail.
struct RecordingSink {
    std::string data;
    // Holds the length offered in each call, not the length taken, so it shows how the buffer cuts
    // its output.
    std::vector<int> calls;
    int maxTake = -1;     // take at most this much per call (-1: all)
    int failAfter = -1;   // fail from this call on (-1: never)
    // Returning 0 is a case of its own: no error, but no progress either.
    bool takeNothing = false;
    int closed = 0;
    // Handed back by the close callback; a non-zero value stands for a sink that fails while
    // closing.
    int closeResult = 0;

    // Records the call first, so refused calls are counted too. Failure is tested before the
    // takeNothing and maxTake settings and therefore wins over them.
    static int write(void *ctx, const char *buf, int len) {
        auto *self = static_cast<RecordingSink *>(ctx);
        self->calls.push_back(len);
        // The call has already been counted here. With failAfter at 0 the first call makes the
        // size 1, and 1 > 0 fails at once; with 2, two calls pass and the third fails.
        if (self->failAfter >= 0 && static_cast<int>(self->calls.size()) > self->failAfter) return -1;
        if (self->takeNothing) return 0;
        // With maxTake at 777 an offer of 4000 takes 777 and an offer of 500 takes all 500. The
        // return value tells the buffer how much it must offer again.
        int take = self->maxTake >= 0 && len > self->maxTake ? self->maxTake : len;
        self->data.append(buf, static_cast<size_t>(take));
        return take;
    }
    // Counts instead of setting a flag, so a test can tell one close from two.
    static int close(void *ctx) {
        auto *self = static_cast<RecordingSink *>(ctx);
        ++self->closed;
        return self->closeResult;
    }
    // The sink itself is the callback context, so it must outlive the returned buffer.
    xmlOutputBufferPtr open(xmlCharEncodingHandlerPtr enc = nullptr) {
        return xmlOutputBufferCreateIO(write, close, this, enc);
    }
};

// Runs fn with standard output sent to a file, and returns what it wrote.
template <class Fn>
std::string captureStdout(Fn fn) {
    iotest::ScratchDir dir;
    const std::string out = dir.file("stdout");
    // Text already waiting in stdio must go to the real output before the descriptor is switched,
    // or it would land in the file.
    fflush(stdout);
    // A second descriptor for the real output, needed to put it back later.
    int saved = dup(STDOUT_FILENO);
    int fd = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // From here descriptor 1 refers to the file and keeps it open, so fd itself can be closed.
    dup2(fd, STDOUT_FILENO);
    close(fd);
    fn();
    // Must come before the switch back: text still held by stdio would otherwise go to the real
    // output and be missing from the result.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return iotest::readFile(out);
}

// Follows ten bytes through two layers of buffering, the output buffer and the stream behind it.
TEST(OutputBuffer, SmallWritesWaitForFlush) {
    iotest::ScratchDir dir;
    const std::string path = dir.file("small.xml");
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(path.c_str(), nullptr, 0);
    ASSERT_NE(out, nullptr);
    // The return value counts bytes passed on to the sink, and so few bytes stay in the buffer,
    // hence 0.
    EXPECT_EQ(xmlOutputBufferWrite(out, 10, "0123456789"), 0);
    EXPECT_EQ(iotest::readFile(path), "");
    // Flushing hands the bytes to the stream; closing it puts them in the file.
    EXPECT_EQ(xmlOutputBufferFlush(out), 10);
    // Close returns the total written over the buffer's life: the flush has already moved all ten
    // bytes, and the result is still 10.
    EXPECT_EQ(xmlOutputBufferClose(out), 10);
    EXPECT_EQ(iotest::readFile(path), "0123456789");
}

// Compares the lengths offered to the sink after the write and again after the close, which shows
// what was sent at once and what was held back.
TEST(OutputBuffer, LargeWritesAreCutIntoChunks) {
    struct Case {
        int len;
        std::vector<int> callsAfterWrite;
        std::vector<int> callsAfterClose;
    };
    // A chunk is at most 16000 bytes, and a rest is sent at once only if it is large enough. 20000
    // leaves 4000, which goes out; 19000 leaves 3000, which waits for the close; 3999 on its own
    // waits too.
    const Case cases[] = {
        {20000, {16000, 4000}, {16000, 4000}},
        {19000, {16000}, {16000, 3000}},
        {3999, {}, {3999}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        const std::string text = iotest::sampleText(static_cast<size_t>(c.len));
        RecordingSink sink;
        xmlOutputBufferPtr out = sink.open();
        ASSERT_NE(out, nullptr);
        xmlOutputBufferWrite(out, c.len, text.data());
        EXPECT_EQ(sink.calls, c.callsAfterWrite);
        EXPECT_EQ(xmlOutputBufferClose(out), c.len);
        EXPECT_EQ(sink.calls, c.callsAfterClose);
        EXPECT_EQ(sink.closed, 1);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
        EXPECT_TRUE(sink.data == text);
    }
}

// A short count from the sink is not an error: the buffer must keep the rest and offer it again,
// in order and without a gap or a repeat.
TEST(OutputBuffer, PartialSinkReceivesEverythingByClose) {
    const std::string text = iotest::sampleText(50000);
    RecordingSink sink;
    // At 777 bytes a call, 50000 bytes need at least 65 calls.
    sink.maxTake = 777;
    xmlOutputBufferPtr out = sink.open();
    ASSERT_NE(out, nullptr);
    for (size_t pos = 0; pos < text.size(); pos += 1234) {
        // 40 pieces of 1234 bytes make 49360, so the last piece is cut to 640.
        size_t n = std::min<size_t>(1234, text.size() - pos);
        ASSERT_GE(xmlOutputBufferWrite(out, static_cast<int>(n), text.data() + pos), 0);
    }
    EXPECT_EQ(xmlOutputBufferClose(out), static_cast<int>(text.size()));
    EXPECT_TRUE(sink.data == text);
}

// The first failure sticks: after it, writes and flushes return -1, and so does the close, which
// still has to run the close callback exactly once.
TEST(OutputBuffer, FailingSinkPoisonsTheBuffer) {
    testsupport::ErrorCapture errors;
    RecordingSink sink;
    sink.failAfter = 0;
    xmlOutputBufferPtr out = sink.open();
    // 5000 bytes are enough to be sent during the write itself. A short text would only meet the
    // failing sink at flush or close.
    const std::string text = iotest::sampleText(5000);
    EXPECT_LT(xmlOutputBufferWrite(out, static_cast<int>(text.size()), text.data()), 0);
    EXPECT_EQ(out->error, XML_IO_WRITE);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_WRITE));
    EXPECT_EQ(xmlOutputBufferWrite(out, 1, "x"), -1);
    EXPECT_EQ(xmlOutputBufferWriteString(out, "x"), -1);
    EXPECT_EQ(xmlOutputBufferFlush(out), -1);
    EXPECT_EQ(xmlOutputBufferClose(out), -1);
    EXPECT_EQ(sink.closed, 1);
}

TEST(OutputBuffer, LostTextIsNeverPassedOffAsWhole) {
    // With any one allocation failing, close either returns the full count
    // with every byte in the sink, or -1: text the buffer could not take
    // must not vanish behind a successful close. Plain and escaped writes,
    // with and without an encoder.
    const std::string text = iotest::sampleText(50000);
    // The cast gives both entries the type const char *, without which the list in the loop would
    // have no single type.
    for (const char *encoding : {static_cast<const char *>(nullptr), "ISO-8859-1"}) {
        for (bool escaped : {false, true}) {
            SCOPED_TRACE(std::string(encoding != nullptr ? encoding : "UTF-8") +
                         (escaped ? " escaped" : " plain"));
            testsupport::ErrorCapture quiet;
            long nth = 0;
            // Each round refuses the allocation numbered nth, one further than the round before.
            // The first round that ends without reaching that number has run undisturbed, and the
            // sweep is complete.
            for (; nth < 5000; ++nth) {
                SCOPED_TRACE(nth);
                RecordingSink sink;
                // Neither a byte count nor the -1 of a failed close, so it marks a round in which
                // no buffer was created.
                int rc = -2;
                bool triggered;
                {
                    // Kept in an inner block so that allocation works again before the results are
                    // checked; triggered must be read while the object still exists.
                    testsupport::FailingAllocator fail({.failAt = nth});
                    xmlCharEncodingHandlerPtr enc =
                        encoding != nullptr ? xmlFindCharEncodingHandler(encoding) : nullptr;
                    xmlOutputBufferPtr out = sink.open(enc);
                    if (out != nullptr) {
                        for (size_t pos = 0; pos < text.size(); pos += 9000) {
                            // The escaping call takes no length and reads up to a terminating
                            // zero, so each piece needs a string of its own.
                            std::string piece = text.substr(pos, 9000);
                            if (escaped)
                                xmlOutputBufferWriteEscape(out, reinterpret_cast<const xmlChar *>(piece.c_str()),
                                                           nullptr);
                            else
                                xmlOutputBufferWrite(out, static_cast<int>(piece.size()), piece.data());
                        }
                        rc = xmlOutputBufferClose(out);
                    } else if (enc != nullptr) {
                        // A buffer that was created owns the encoder and closes it. If creation
                        // failed, the encoder is still the caller's to release.
                        xmlCharEncCloseFunc(enc);
                    }
                    triggered = fail.triggered();
                }
                // The sample holds only lower-case letters and newlines, so neither escaping nor
                // ISO-8859-1 changes a byte and the sink can be compared with the text directly.
                // After a failed close nothing is demanded of the sink.
                if (rc >= 0) {
                    EXPECT_TRUE(sink.data == text);
                    EXPECT_EQ(rc, static_cast<int>(text.size()));
                }
                if (!triggered) break;
            }
            // Shows that the loop ended through the break, after an undisturbed round, and not by
            // running out of numbers.
            EXPECT_LT(nth, 5000);
        }
    }
}

// Uses the same sweep over single refused allocations, but looks at the reports instead of the
// data.
TEST(OutputBuffer, MemoryFailureIsReportedOnceByTheLayerThatFailed) {
    // A refused allocation is reported by the layer it happened in; the
    // output buffer adds no report of its own to a failure below it (a
    // byte buffer's, an encoder's room), and never calls it an encoder or
    // write error.
    const std::string text = iotest::sampleText(30000);
    for (const char *encoding : {static_cast<const char *>(nullptr), "ISO-8859-1", "UTF-16"}) {
        SCOPED_TRACE(encoding != nullptr ? encoding : "UTF-8");
        bool finished = false;
        for (long nth = 0; nth < 5000 && !finished; ++nth) {
            SCOPED_TRACE(nth);
            testsupport::ErrorCapture errors;
            RecordingSink sink;
            bool created;
            bool triggered;
            {
                testsupport::FailingAllocator fail({.failAt = nth});
                xmlCharEncodingHandlerPtr enc =
                    encoding != nullptr ? xmlFindCharEncodingHandler(encoding) : nullptr;
                xmlOutputBufferPtr out = sink.open(enc);
                created = out != nullptr;
                if (out != nullptr) {
                    for (size_t pos = 0; pos < text.size(); pos += 7000) {
                        std::string piece = text.substr(pos, 7000);
                        xmlOutputBufferWrite(out, static_cast<int>(piece.size()), piece.data());
                    }
                    xmlOutputBufferClose(out);
                } else if (enc != nullptr) {
                    xmlCharEncCloseFunc(enc);
                }
                triggered = fail.triggered();
            }
            // No allocation was refused in this round, so any report would be a false alarm. This
            // round also ends the sweep.
            if (!triggered) {
                EXPECT_EQ(errors.count(), 0u) << testing::PrintToString(errors.messages());
                finished = true;
                continue;
            }
            // A refused allocation must not pass in silence, whatever the layer.
            ASSERT_GE(errors.count(), 1u);
            EXPECT_EQ(errors.count(XML_FROM_IO, XML_IO_ENCODER), 0u)
                << testing::PrintToString(errors.messages());
            EXPECT_EQ(errors.count(XML_FROM_IO, XML_IO_WRITE), 0u);
            EXPECT_EQ(errors.count(XML_FROM_IO, XML_IO_FLUSH), 0u);
            // If no buffer came into being, the refusal has exactly one report. Once it exists,
            // later refusals belong to the layers below, so none may carry the I/O domain.
            if (!created)
                EXPECT_EQ(errors.count(), 1u) << testing::PrintToString(errors.messages());
            else
                EXPECT_EQ(errors.count(XML_FROM_IO, XML_ERR_NO_MEMORY), 0u)
                    << testing::PrintToString(errors.messages());
        }
        // Fails if the limit of 5000 was reached before a round without a refusal.
        EXPECT_TRUE(finished);
    }
}

// Five bytes are too few to be sent by the write, which therefore returns 0, so each of these
// failures first shows in the result of the close.
TEST(OutputBuffer, CloseReportsFailures) {
    struct Case {
        const char *name;
        bool takeNothing;
        int failAfter;
        int closeResult;
    };
    // The first two rows give -1 with a flush report, since a sink that takes nothing counts as
    // failed. In the third the data goes through and the close callback's own -5 is passed on
    // unchanged.
    const Case cases[] = {
        {"sink fails at flush", false, 0, 0},
        {"sink takes nothing", true, -1, 0},
        {"close callback fails", false, -1, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ErrorCapture errors;
        RecordingSink sink;
        sink.takeNothing = c.takeNothing;
        sink.failAfter = c.failAfter;
        sink.closeResult = c.closeResult;
        xmlOutputBufferPtr out = sink.open();
        EXPECT_EQ(xmlOutputBufferWrite(out, 5, "hello"), 0);
        int rc = xmlOutputBufferClose(out);
        if (c.closeResult != 0) {
            EXPECT_EQ(rc, c.closeResult);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_FLUSH));
        }
        // A sink that makes no progress is not offered the bytes forever.
        EXPECT_LT(sink.calls.size(), 3u);
    }
}

// Sends one text through each kind of sink and compares what arrives. The blocks also show who
// owns the target: descriptors, streams and xmlBuffers given by the caller are still the caller's
// after the close.
TEST(OutputBuffer, EverySinkRoundTrips) {
    // The tail has characters that escaping would change, a carriage return and a two-byte UTF-8
    // character, so a plain write that altered any of them would be noticed. The whole is 70007
    // bytes.
    const std::string text = iotest::sampleText(70001) + "<&>\r\xC3\xA9";
    iotest::ScratchDir dir;
    // Takes over the buffer and closes it. A failed ASSERT leaves only this lambda, so the block
    // that called it carries on with its own checks.
    auto writeAll = [&](xmlOutputBufferPtr out) {
        ASSERT_NE(out, nullptr);
        for (size_t pos = 0; pos < text.size(); pos += 3000) {
            size_t n = std::min<size_t>(3000, text.size() - pos);
            ASSERT_GE(xmlOutputBufferWrite(out, static_cast<int>(n), text.data() + pos), 0);
        }
        EXPECT_GE(xmlOutputBufferClose(out), 0);
    };

    {
        SCOPED_TRACE("file by name");
        writeAll(xmlOutputBufferCreateFilename(dir.file("plain.xml").c_str(), nullptr, 0));
        EXPECT_TRUE(iotest::readFile(dir.file("plain.xml")) == text);
    }
    {
        SCOPED_TRACE("file: URI of an absolute path");
        // The path begins with a slash, so the name starts with three slashes and an empty host
        // part.
        std::string uri = "file://" + dir.file("uri.xml");
        writeAll(xmlOutputBufferCreateFilename(uri.c_str(), nullptr, 0));
        EXPECT_TRUE(iotest::readFile(dir.file("uri.xml")) == text);
    }
    {
        SCOPED_TRACE("escaped name");
        // The %20 is decoded before the file is opened, so the file to read back has a real space
        // in its name.
        std::string uri = dir.file("with%20space.xml");
        writeAll(xmlOutputBufferCreateFilename(uri.c_str(), nullptr, 0));
        EXPECT_TRUE(iotest::readFile(dir.file("with space.xml")) == text);
    }
    {
        SCOPED_TRACE("gzip file");
        // The level in the last argument is what asks for gzip here. The two bytes checked below
        // are the gzip signature, so a file written plain would fail before it is unpacked.
        writeAll(xmlOutputBufferCreateFilename(dir.file("packed.xml.gz").c_str(), nullptr, 9));
        std::string packed = iotest::readFile(dir.file("packed.xml.gz"));
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
        EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
        bool ok = false;
        EXPECT_TRUE(iotest::gunzip(packed, &ok) == text);
        EXPECT_TRUE(ok);
    }
    {
        SCOPED_TRACE("descriptor");
        int fd = open(dir.file("fd.xml").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        writeAll(xmlOutputBufferCreateFd(fd, nullptr));
        // The descriptor stays the caller's.
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        close(fd);
        EXPECT_TRUE(iotest::readFile(dir.file("fd.xml")) == text);
    }
    {
        SCOPED_TRACE("pipe");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string got;
        // Reading must go on while writing: a pipe holds a limited amount, 65536 bytes by default
        // on Linux, and with 70007 bytes the writer could block forever without a reader.
        std::thread reader([&] {
            char buf[8192];
            ssize_t n;
            while ((n = read(fds[0], buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
        });
        writeAll(xmlOutputBufferCreateFd(fds[1], nullptr));
        // The reader's loop ends when the last write end is closed. Closing the output buffer has
        // left this one open, so it must be closed before the join or the join would not return.
        close(fds[1]);
        reader.join();
        close(fds[0]);
        EXPECT_TRUE(got == text);
    }
    {
        SCOPED_TRACE("FILE stream");
        FILE *f = fopen(dir.file("stream.xml").c_str(), "wb");
        writeAll(xmlOutputBufferCreateFile(f, nullptr));
        // Still open: the caller can go on writing and closes it.
        EXPECT_EQ(fputs("tail", f), 1);
        fclose(f);
        EXPECT_TRUE(iotest::readFile(dir.file("stream.xml")) == text + "tail");
    }
    {
        SCOPED_TRACE("xmlBuffer");
        xmlBufferPtr buf = xmlBufferCreate();
        writeAll(xmlOutputBufferCreateBuffer(buf, nullptr));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlBufferContent(buf)),
                              static_cast<size_t>(xmlBufferLength(buf))),
                  text);
        // Closing the output buffer left the xmlBuffer and its content in place, so it is read
        // after the close and freed here.
        xmlBufferFree(buf);
    }
    {
        SCOPED_TRACE("callbacks");
        RecordingSink sink;
        writeAll(sink.open());
        EXPECT_TRUE(sink.data == text);
    }
    {
        SCOPED_TRACE("memory only");
        // This buffer has no sink, so the text stays inside it.
        xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
        ASSERT_NE(out, nullptr);
        // With nothing to pass bytes on to, the write returns the full length and not the 0 of a
        // write that waits for a flush.
        EXPECT_EQ(xmlOutputBufferWrite(out, static_cast<int>(text.size()), text.data()),
                  static_cast<int>(text.size()));
        EXPECT_EQ(xmlOutputBufferGetSize(out), text.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
                              xmlOutputBufferGetSize(out)),
                  text);
        // The content belongs to the buffer, so it is read before this call releases it.
        xmlOutputBufferClose(out);
    }
}

// A name written with an escaped slash names a file in its own directory:
// the decoded copy keeps the escape, so nothing lands a directory higher.
TEST(OutputBuffer, EscapedSlashNeverNamesAnotherDirectory) {
    iotest::ScratchDir dir;
    // The directory q/a has to exist: if the escapes were decoded, the name would become
    // q/a/../out.xml, which opens only when q/a is there. Without it a wrong decode would fail to
    // open and not show up as a file in q.
    std::filesystem::create_directories(dir.file("q/a"));
    for (int compression : {0, 9}) {
        SCOPED_TRACE(compression);
        // Removes the file of the round before, so the check for its existence speaks for the
        // current compression level.
        std::filesystem::remove(dir.file("q/a%2F..%2Fout.xml"));
        xmlOutputBufferPtr out =
            xmlOutputBufferCreateFilename(dir.file("q/a%2F..%2Fout.xml").c_str(), nullptr, compression);
        ASSERT_NE(out, nullptr);
        xmlOutputBufferWriteString(out, "<x/>");
        EXPECT_GT(xmlOutputBufferClose(out), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("q/out.xml")));
        EXPECT_TRUE(std::filesystem::exists(dir.file("q/a%2F..%2Fout.xml")));
    }
    // Other escapes are decoded as before.
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(dir.file("q/b%20c.xml").c_str(), nullptr, 0);
    ASSERT_NE(out, nullptr);
    xmlOutputBufferWriteString(out, "<y/>");
    xmlOutputBufferClose(out);
    EXPECT_EQ(iotest::readFile(dir.file("q/b c.xml")), "<y/>");
}

// The name "-" selects standard output, and the compression level applies there as well. Each
// buffer is closed inside the lambda, so its text has left it before captureStdout switches the
// output back.
TEST(OutputBuffer, DashIsStandardOutput) {
    const std::string text = "<to-stdout/>";
    std::string plain = captureStdout([&] {
        xmlOutputBufferPtr out = xmlOutputBufferCreateFilename("-", nullptr, 0);
        ASSERT_NE(out, nullptr);
        xmlOutputBufferWriteString(out, text.c_str());
        xmlOutputBufferClose(out);
    });
    EXPECT_EQ(plain, text);
    std::string packed = captureStdout([&] {
        xmlOutputBufferPtr out = xmlOutputBufferCreateFilename("-", nullptr, 6);
        ASSERT_NE(out, nullptr);
        xmlOutputBufferWriteString(out, text.c_str());
        xmlOutputBufferClose(out);
    });
    // gunzip reports through ok whether the stream was complete, which equal text alone would not
    // prove.
    bool ok = false;
    EXPECT_EQ(iotest::gunzip(packed, &ok), text);
    EXPECT_TRUE(ok);
}

TEST(OutputBuffer, EscapingWritesEntities) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The carriage return is written as &#13; because an XML parser would turn a bare one into a
    // newline on reading. The last row grows from 10000 to 40000 bytes, so escaping has to work
    // across more than one chunk.
    const Case cases[] = {
        {"a<b&c", "a&lt;b&amp;c"},
        {"x>y\rz", "x&gt;y&#13;z"},
        {"plain", "plain"},
        {std::string(10000, '<'), [] {
             std::string s;
             for (int i = 0; i < 10000; ++i) s += "&lt;";
             return s;
         }()},
    };
    for (const auto &c : cases) {
        // Cuts the trace to 20 characters, as the last input is 10000 long.
        SCOPED_TRACE(c.in.substr(0, 20));
        RecordingSink sink;
        xmlOutputBufferPtr out = sink.open();
        EXPECT_GE(xmlOutputBufferWriteEscape(out, reinterpret_cast<const xmlChar *>(c.in.c_str()), nullptr),
                  0);
        xmlOutputBufferClose(out);
        EXPECT_EQ(sink.data, c.out);

        // Repeats the case without a sink, so the escaped text is read from the buffer itself. The
        // null last argument selects the built-in escaping.
        xmlOutputBufferPtr mem = xmlAllocOutputBuffer(nullptr);
        xmlOutputBufferWriteEscape(mem, reinterpret_cast<const xmlChar *>(c.in.c_str()), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(mem)),
                              xmlOutputBufferGetSize(mem)),
                  c.out);
        xmlOutputBufferClose(mem);
    }
}

// Checks that the byte order mark comes once, ahead of the text, and that ISO-8859-1 output has no
// such prologue.
TEST(OutputBuffer, EncoderConvertsAndWritesItsPrologue) {
    xmlCharEncodingHandlerPtr utf16 = xmlFindCharEncodingHandler("UTF-16");
    ASSERT_NE(utf16, nullptr);
    RecordingSink sink;
    xmlOutputBufferPtr out = sink.open(utf16);
    ASSERT_NE(out, nullptr);
    xmlOutputBufferWriteString(out, "a\xC3\xA9");
    xmlOutputBufferClose(out);
    // FF FE is the mark, then a becomes 61 00 and the accented letter E9 00, six bytes in all. The
    // length is given because the data has zeros in it, and the literal is split because the a
    // would otherwise be read as part of the hex escape.
    EXPECT_EQ(sink.data, std::string("\xFF\xFE" "a\0\xE9\0", 6));

    xmlCharEncodingHandlerPtr latin1 = xmlFindCharEncodingHandler("ISO-8859-1");
    ASSERT_NE(latin1, nullptr);
    // The accented letter is two bytes in UTF-8 and the single byte E9 in ISO-8859-1, so the
    // expected text drops two bytes and adds one. Placed after 30000 bytes, it tests text well
    // past the first chunk.
    const std::string big = iotest::sampleText(30000) + "\xC3\xA9";
    RecordingSink sink2;
    out = sink2.open(latin1);
    xmlOutputBufferWrite(out, static_cast<int>(big.size()), big.data());
    xmlOutputBufferClose(out);
    EXPECT_TRUE(sink2.data == big.substr(0, big.size() - 2) + "\xE9");
}

// Draws the line between doing nothing and failing: an empty string or a negative length returns
// 0, while a null string or a null buffer returns -1. The getters answer a null buffer with null
// or 0.
TEST(OutputBuffer, WriteStringEdges) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    EXPECT_EQ(xmlOutputBufferWriteString(out, nullptr), -1);
    EXPECT_EQ(xmlOutputBufferWriteString(out, ""), 0);
    EXPECT_EQ(xmlOutputBufferWrite(out, -3, "abc"), 0);
    EXPECT_EQ(xmlOutputBufferWriteString(nullptr, "x"), -1);
    EXPECT_EQ(xmlOutputBufferWriteEscape(nullptr, reinterpret_cast<const xmlChar *>("x"), nullptr), -1);
    EXPECT_EQ(xmlOutputBufferFlush(nullptr), -1);
    EXPECT_EQ(xmlOutputBufferClose(nullptr), -1);
    EXPECT_EQ(xmlOutputBufferGetContent(nullptr), nullptr);
    EXPECT_EQ(xmlOutputBufferGetSize(nullptr), 0u);
    // Without a usable target the create functions return null, so there is no buffer to close.
    EXPECT_EQ(xmlOutputBufferCreateIO(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlOutputBufferCreateFd(-1, nullptr), nullptr);
    EXPECT_EQ(xmlOutputBufferCreateFile(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlOutputBufferCreateBuffer(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlOutputBufferCreateFilename(nullptr, nullptr, 0), nullptr);
    xmlOutputBufferClose(out);
}

// ---- the back-end table -------------------------------------------------

std::string lastOpened;
// Matches any name, so whether this back-end is chosen depends only on its place in the table.
int acceptAll(const char *) { return 1; }
// The sink is static because its address is handed out as the context and must stay valid after
// this function returns.
void *openRecording(const char *name) {
    lastOpened = name;
    static RecordingSink sink;
    return &sink;
}

// The table is shared by the whole process, so the test empties it, fills in the defaults, and
// puts the defaults back when done.
TEST(OutputTable, NewestBackEndWinsAndTheTableIsBounded) {
    xmlInitParser();
    xmlCleanupOutputCallbacks();
    xmlRegisterDefaultOutputCallbacks();
    // The result is the index of the new entry. Getting 2 shows that the defaults fill slots 0 and
    // 1. The entry has no close callback, which registration accepts.
    int slot = xmlRegisterOutputCallbacks(acceptAll, openRecording, RecordingSink::write, nullptr);
    EXPECT_EQ(slot, 2);
    iotest::ScratchDir dir;
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(dir.file("x.xml").c_str(), nullptr, 0);
    ASSERT_NE(out, nullptr);
    // The built-in file back-end could open this name as well; the recorded name shows that the
    // entry added last was asked first.
    EXPECT_EQ(lastOpened, dir.file("x.xml"));
    xmlOutputBufferClose(out);
    EXPECT_EQ(iotest::readFile(dir.file("x.xml")), "");

    for (int i = 3; i < 15; ++i)
        EXPECT_EQ(xmlRegisterOutputCallbacks(acceptAll, openRecording, RecordingSink::write, nullptr), i);
    // Slots 0 to 14 are taken now, 15 entries in all, and one more is refused with -1 without
    // disturbing the others.
    EXPECT_EQ(xmlRegisterOutputCallbacks(acceptAll, openRecording, RecordingSink::write, nullptr), -1);
    // Entries come off from the top, and each call returns the index it freed, from 14 down to 2,
    // which leaves the two defaults.
    for (int i = 14; i >= 2; --i) EXPECT_EQ(xmlPopOutputCallbacks(), i);

    // The built-in file back-end is back on top.
    out = xmlOutputBufferCreateFilename(dir.file("y.xml").c_str(), nullptr, 0);
    ASSERT_NE(out, nullptr);
    xmlOutputBufferWriteString(out, "y");
    xmlOutputBufferClose(out);
    EXPECT_EQ(iotest::readFile(dir.file("y.xml")), "y");

    xmlCleanupOutputCallbacks();
    // Popping an empty table returns -1.
    EXPECT_EQ(xmlPopOutputCallbacks(), -1);
    xmlRegisterDefaultOutputCallbacks();
}

// Opens no file: it notes the name and returns a buffer without a sink. The prefix tells its
// entries in lastOpened from those of openRecording.
xmlOutputBufferPtr countingOpener(const char *URI, xmlCharEncodingHandlerPtr enc, int compression) {
    lastOpened = std::string("opener:") + URI;
    return xmlAllocOutputBuffer(enc);
}

// Setting an opener returns the one it replaces, which is how the test proves that the built-in
// was active first.
TEST(OutputTable, PerThreadOpenerReplacesTheBuiltIn) {
    xmlOutputBufferCreateFilenameFunc old = xmlOutputBufferCreateFilenameDefault(countingOpener);
    EXPECT_EQ(old, __xmlOutputBufferCreateFilename);
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename("anything", nullptr, 0);
    EXPECT_EQ(lastOpened, "opener:anything");
    xmlOutputBufferClose(out);
    // Takes the opener out again, so later tests on this thread reach the built-in one.
    EXPECT_EQ(xmlOutputBufferCreateFilenameDefault(nullptr), countingOpener);
}

// ---- HTTP uploads -------------------------------------------------------

struct Upload {
    // The status each request is answered with; the reply has no body.
    int status = 200;
    iotest::HttpReply operator()(const iotest::HttpRequest &) const {
        return {"HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: 0\r\n\r\n", false};
    }
};

// Returns the document as the server should see it, unpacked if the request says it is gzip, and
// reports through gzipped which form was sent.
std::string uploadBody(const iotest::HttpRequest &req, bool *gzipped) {
    auto it = req.headers.find("content-encoding");
    *gzipped = it != req.headers.end() && it->second == "gzip";
    if (!*gzipped) return req.body;
    bool ok = false;
    std::string plain = iotest::gunzip(req.body, &ok);
    EXPECT_TRUE(ok);
    return plain;
}

// Sends documents in pieces of 5000 bytes and expects exactly one PUT with the complete body.
// Status 200 is the default of Upload.
TEST(HttpOutput, UploadsRoundTripWithAndWithoutGzip) {
    const std::string big = iotest::sampleText(200000);
    struct Case {
        const char *name;
        std::string text;
        int compression;
        bool gzip;
    };
    // Levels 1 and 9 pack the body, while 0 and the out-of-range 10 send it plain. The three-byte
    // text covers a body that is smaller than its gzip wrapping.
    const Case cases[] = {
        {"three bytes, level 9", "abc", 9, true},
        {"large, level 9", big, 9, true},
        {"large, level 1", big, 1, true},
        {"plain, level 0", big, 0, false},
        {"plain, level 10", "abc", 10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        iotest::TestHttpServer server(Upload{});
        xmlOutputBufferPtr out =
            xmlOutputBufferCreateFilename(server.url("/store").c_str(), nullptr, c.compression);
        ASSERT_NE(out, nullptr);
        for (size_t pos = 0; pos < c.text.size(); pos += 5000) {
            size_t n = std::min<size_t>(5000, c.text.size() - pos);
            ASSERT_GE(xmlOutputBufferWrite(out, static_cast<int>(n), c.text.data() + pos), 0);
        }
        // Close counts the bytes of the document, not those sent, so a packed upload returns the
        // same number as a plain one.
        EXPECT_EQ(xmlOutputBufferClose(out), static_cast<int>(c.text.size()));
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "PUT");
        EXPECT_EQ(reqs[0].target, "/store");
        EXPECT_EQ(reqs[0].headers["content-type"], "text/xml");
        bool gzipped = false;
        EXPECT_TRUE(uploadBody(reqs[0], &gzipped) == c.text);
        EXPECT_EQ(gzipped, c.gzip);
        if (c.gzip) {
            const std::string &raw = reqs[0].body;
            // A gzip header takes at least 10 bytes and the trailer 8, so anything shorter cannot
            // be a whole stream, and the trailer read below stays within the body.
            ASSERT_GE(raw.size(), 18u);
            EXPECT_EQ(raw.substr(0, 3), "\x1F\x8B\x08");
            uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(c.text.data()),
                              static_cast<uInt>(c.text.size()));
            // The trailer is the CRC-32 of the plain text followed by its length, four bytes each
            // with the lowest first. For "abc" the length bytes are 3, 0, 0, 0, which gives 3.
            const auto *tail = reinterpret_cast<const unsigned char *>(raw.data() + raw.size() - 8);
            uLong gotCrc = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (static_cast<uLong>(tail[3]) << 24);
            uLong gotLen = tail[4] | (tail[5] << 8) | (tail[6] << 16) | (static_cast<uLong>(tail[7]) << 24);
            EXPECT_EQ(gotCrc, crc);
            EXPECT_EQ(gotLen, c.text.size());
        }
    }
}

// The server's answer comes only with the close, so its return value is the one place where the
// caller learns whether the document was stored.
TEST(HttpOutput, StatusDecidesTheCloseResult) {
    for (int status : {200, 204, 404, 500}) {
        SCOPED_TRACE(status);
        testsupport::ErrorCapture errors;
        iotest::TestHttpServer server(Upload{status});
        const std::string url = server.url("/doc");
        xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(url.c_str(), nullptr, 0);
        ASSERT_NE(out, nullptr);
        xmlOutputBufferWriteString(out, "hello");
        int rc = xmlOutputBufferClose(out);
        // 200 and 204 count as success and give the five bytes of "hello"; 404 and 500 give -1 and
        // a report that names the method, the size, the URI and the status.
        if (status < 300) {
            EXPECT_EQ(rc, 5);
        } else {
            EXPECT_EQ(rc, -1);
            const testsupport::Report *e = errors.find(XML_IO_WRITE);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->str1, "xmlIOHTTPCloseWrite: HTTP 'PUT' of 5 bytes to URI\n'" + url +
                                   "' failed.  HTTP return code: " + std::to_string(status) + "\n");
        }
    }
}

// Both rounds use one server and the same address, so the registration is the only thing that
// changes between them.
TEST(HttpOutput, PostBackEndTakesOverAfterRegistration) {
    xmlInitParser();
    iotest::TestHttpServer server(Upload{});
    for (const char *expected : {"PUT", "POST"}) {
        SCOPED_TRACE(expected);
        // Has to come before the open, since the back-end is chosen there. The new entry sits
        // above the PUT one and is asked first.
        if (std::string(expected) == "POST") xmlRegisterHTTPPostCallbacks();
        xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(server.url("/p").c_str(), nullptr, 0);
        ASSERT_NE(out, nullptr);
        xmlOutputBufferWriteString(out, "<p/>");
        EXPECT_EQ(xmlOutputBufferClose(out), 4);
        // The server keeps the requests of both rounds, so the latest is at the back.
        EXPECT_EQ(server.requests().back().method, expected);
        EXPECT_EQ(server.requests().back().body, "<p/>");
    }
    // Takes the POST entry off again, so that later tests upload with PUT.
    xmlPopOutputCallbacks();
}

TEST(HttpOutput, NothingIsSentBeforeClose) {
    iotest::TestHttpServer server(Upload{});
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(server.url("/late").c_str(), nullptr, 0);
    ASSERT_NE(out, nullptr);
    xmlOutputBufferWrite(out, 10000, iotest::sampleText(10000).c_str());
    // The flush empties the buffer into the collector of the upload. The request itself waits,
    // because the whole body must be known first.
    xmlOutputBufferFlush(out);
    EXPECT_TRUE(server.requests().empty());
    xmlOutputBufferClose(out);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(xmlIOHTTPOpenW(nullptr, 0), nullptr);
}

TEST(HttpOutput, BrokenDocumentIsNotUploaded) {
    // The first 20,000 bytes reach the upload's collector; then the encoder
    // meets bytes that are not UTF-8. Closing reports the failure and must
    // leave the resource alone rather than replace it with the head.
    iotest::TestHttpServer server(Upload{});
    testsupport::ErrorCapture errors;
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(server.url("/doc").c_str(),
                                                           xmlFindCharEncodingHandler("ISO-8859-1"), 0);
    ASSERT_NE(out, nullptr);
    const std::string head = iotest::sampleText(20000);
    // A result above 0 shows that part of the document has already left the buffer, which is what
    // makes a truncated upload possible.
    EXPECT_GT(xmlOutputBufferWrite(out, static_cast<int>(head.size()), head.data()), 0);
    // FF and FE do not occur in UTF-8. The write still returns 0, as for any short text that
    // waits, so the caller first sees the failure in the close.
    EXPECT_EQ(xmlOutputBufferWriteString(out, "tail \xFF\xFE broken"), 0);
    EXPECT_EQ(xmlOutputBufferClose(out), -1);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_ENCODER));
    // An empty list means that not even a request without a body was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpOutput, FailuresNeverUploadAPartialDocument) {
    // With any one allocation failing, an upload either sends the whole
    // document or nothing: a document that broke on the way (or a context
    // that no buffer took over) must not replace the resource with a
    // truncated or empty copy.
    const std::string text = iotest::sampleText(60000);
    for (int compression : {0, 9}) {
        SCOPED_TRACE(compression);
        iotest::TestHttpServer server(Upload{});
        const std::string url = server.url("/doc");
        testsupport::ErrorCapture quiet;
        long nth = 0;
        // Moves the refused allocation one further each round and stops after the first round that
        // never reaches it.
        for (; nth < 5000; ++nth) {
            SCOPED_TRACE(nth);
            // The server is shared by all rounds of one level, so only requests from this index on
            // belong to the current round.
            size_t before = server.requests().size();
            // Stays -2 when no buffer was created, which keeps the checks for a successful close
            // from running.
            int rc = -2;
            bool triggered;
            {
                testsupport::FailingAllocator fail({.failAt = nth});
                xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(url.c_str(), nullptr, compression);
                if (out != nullptr) {
                    for (size_t pos = 0; pos < text.size(); pos += 7000)
                        xmlOutputBufferWrite(out, static_cast<int>(std::min<size_t>(7000, text.size() - pos)),
                                             text.data() + pos);
                    rc = xmlOutputBufferClose(out);
                }
                triggered = fail.triggered();
            }
            auto reqs = server.requests();
            // Looks at each new request whatever the close returned: even after a failure,
            // anything that was sent must be the full text.
            for (size_t i = before; i < reqs.size(); ++i) {
                bool gzipped = false;
                EXPECT_TRUE(uploadBody(reqs[i], &gzipped) == text);
            }
            if (rc >= 0) {
                EXPECT_EQ(rc, static_cast<int>(text.size()));
                // A close that claims success must have produced one request, neither none nor a
                // repeated one.
                EXPECT_EQ(reqs.size(), before + 1);
            }
            if (!triggered) break;
        }
        // A value of 5000 would mean that no round ran undisturbed and the sweep was cut short.
        EXPECT_LT(nth, 5000);
    }
}

}  // namespace
