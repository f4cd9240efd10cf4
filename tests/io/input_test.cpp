// Input buffers: opening names through the back-end table (files, gzip
// files, file: URIs, escapes, HTTP), growing, pushing, decoding and the
// ownership of streams and descriptors.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include <ostrel2/buf.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/http.h>
#include <ostrel2/io.h>
#include <ostrel2/parser.h>

#include "io/http_test_server.h"
#include "io/io_test_util.h"
#include "support/test_support.h"

namespace {

// Builds the string from the buffer's pointer and its use count, not from a terminator, so zero
// bytes in decoded text are compared too. It takes nothing out of the buffer and can be called
// again; in must not be null.
std::string decoded(xmlParserInputBufferPtr in) {
    return std::string(reinterpret_cast<const char *>(xmlBufContent(in->buffer)), xmlBufUse(in->buffer));
}

// Grows until the end of input; the decoded text, or "<error>".
std::string drain(xmlParserInputBufferPtr in) {
    // The turn limit turns a source that never reports its end into a failed comparison instead of
    // a hang. A return of 0 from Grow is the normal way out.
    for (int i = 0; i < 100000; ++i) {
        int n = xmlParserInputBufferGrow(in, 4000);
        if (n < 0) return "<error>";
        if (n == 0) break;
    }
    return decoded(in);
}

// The packed data is complete on disk only once gzclose has flushed the rest of the deflate stream
// and the gzip trailer, so the file must not be opened for reading before this returns.
void writeGzip(const std::string &path, const std::string &data) {
    gzFile gz = gzopen(path.c_str(), "wb6");
    gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    gzclose(gz);
}

TEST(InputBuffer, FilesOpenThroughTheGzipBackEnd) {
    const std::string text = iotest::sampleText(100000);
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("plain.xml"), text);
    writeGzip(dir.file("packed.xml.gz"), text);
    struct Case {
        std::string name;
        int compressed;
    };
    // Both files are opened by the same call; compressed must tell them apart, 0 for text stored
    // as it is and 1 for a real gzip stream, while the drained text is the same for both.
    const Case cases[] = {{dir.file("plain.xml"), 0}, {dir.file("packed.xml.gz"), 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename(c.name.c_str(), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->compressed, c.compressed);
        // Comparing inside EXPECT_TRUE reports a mismatch as plain false; EXPECT_EQ would print
        // both long texts.
        EXPECT_TRUE(drain(in) == text);
        xmlFreeParserInputBuffer(in);
    }
}

TEST(InputBuffer, FileNamesAndURIsNameTheSamePath) {
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("a b.xml"), "<spaced/>");
    iotest::writeFile(dir.file("doc.xml"), "<doc/>");
    const std::string abs = dir.file("doc.xml");
    struct Case {
        std::string uri;
        std::string content;
    };
    const Case cases[] = {
        {abs, "<doc/>"},
        {"file://" + abs, "<doc/>"},
        {"FILE://LOCALHOST" + abs, "<doc/>"},
        {"file:" + abs, "<doc/>"},
        {dir.file("a%20b.xml"), "<spaced/>"},
        {"file://" + dir.file("a%20b.xml"), "<spaced/>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename(c.uri.c_str(), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(drain(in), c.content);
        xmlFreeParserInputBuffer(in);
        // The plain-file opener accepts the same names.
        void *f = xmlFileOpen(c.uri.c_str());
        ASSERT_NE(f, nullptr);
        xmlFileClose(f);
    }
    // A missing file and a null name must both give a null result, so callers have one check for
    // either.
    EXPECT_EQ(xmlParserInputBufferCreateFilename(dir.file("none.xml").c_str(), XML_CHAR_ENCODING_NONE),
              nullptr);
    EXPECT_EQ(xmlFileOpen(dir.file("none.xml").c_str()), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateFilename(nullptr, XML_CHAR_ENCODING_NONE), nullptr);
}

// When a name is retried with its escapes decoded, an escaped slash stays
// part of a file name: it never makes the name climb into another
// directory. Other escapes, %25 among them, are still decoded.
TEST(InputBuffer, EscapedSlashNeverNamesAnotherDirectory) {
    iotest::ScratchDir dir;
    // q/a has to exist as a real directory: the system resolves ".." through it, and without it
    // the climbing names below would fail to open even if their slashes were decoded, so the test
    // would prove nothing.
    std::filesystem::create_directories(dir.file("q/a"));
    iotest::writeFile(dir.file("secret"), "<secret/>");
    iotest::writeFile(dir.file("q/b c.xml"), "<spaced/>");
    iotest::writeFile(dir.file("q/100%.xml"), "<percent/>");
    iotest::writeFile(dir.file("q/x%2Fy.xml"), "<literal/>");
    // Fully decoded, the first name would be q/a/../../secret: the first ".." leads back to q, the
    // second to the scratch directory, where secret does exist. A null result therefore means that
    // the slash was not decoded. The second name covers lower-case %2f and the URI form.
    const std::string climbs[] = {dir.file("q/a%2F..%2F..%2Fsecret"),
                                  "file://" + dir.file("q/a%2f..%2f..%2fsecret")};
    for (const auto &name : climbs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(xmlParserInputBufferCreateFilename(name.c_str(), XML_CHAR_ENCODING_NONE), nullptr);
        EXPECT_EQ(xmlFileOpen(name.c_str()), nullptr);
    }
    // No file is called 100%25.xml, so that name opens only through the retry, as 100%.xml.
    // x%2Fy.xml exists under exactly that name and opens without any decoding.
    const std::pair<std::string, std::string> opens[] = {
        {dir.file("q/b%20c.xml"), "<spaced/>"},
        {dir.file("q/100%25.xml"), "<percent/>"},
        {dir.file("q/x%2Fy.xml"), "<literal/>"},  // the name as written
    };
    for (const auto &[name, content] : opens) {
        SCOPED_TRACE(name);
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename(name.c_str(), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(drain(in), content);
        xmlFreeParserInputBuffer(in);
    }
}

TEST(InputBuffer, DashReadsStandardInput) {
    const std::string text = iotest::sampleText(20000);
    iotest::ScratchDir dir;
    writeGzip(dir.file("in.gz"), text);
    // Standard input belongs to the whole test process, so it is kept under a second descriptor
    // and put back before the results are checked.
    int saved = dup(STDIN_FILENO);
    int fd = open(dir.file("in.gz").c_str(), O_RDONLY);
    // This check may leave the test because standard input is still untouched. Between the two
    // dup2 calls there is no ASSERT, since an early return there would leave later tests reading
    // from the scratch file.
    ASSERT_GE(fd, 0);
    dup2(fd, STDIN_FILENO);
    close(fd);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename("-", XML_CHAR_ENCODING_NONE);
    std::string got = in != nullptr ? drain(in) : "<none>";
    int compressed = in != nullptr ? in->compressed : -2;
    xmlFreeParserInputBuffer(in);
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_TRUE(got == text);
    // The gzip data on standard input is unpacked, yet compressed is expected to be -1 here, not
    // the 1 that a named gzip file gives.
    EXPECT_EQ(compressed, -1);
}

TEST(InputBuffer, CheckFilenameTellsFilesFromDirectories) {
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("f"), "x");
    // The result has three values: 1 for a file, 2 for a directory, 0 for a name that does not
    // exist or is null. A plain truth test would therefore accept directories as well.
    EXPECT_EQ(xmlCheckFilename(dir.file("f").c_str()), 1);
    EXPECT_EQ(xmlCheckFilename(dir.path().c_str()), 2);
    EXPECT_EQ(xmlCheckFilename(dir.file("missing").c_str()), 0);
    EXPECT_EQ(xmlCheckFilename(nullptr), 0);
}

// A source that records the lengths it is asked for.
struct CountingSource {
    std::string data;
    size_t pos = 0;
    // One entry for each call, refused calls included, so its size is the number of times the
    // source was asked.
    std::vector<int> asked;
    // How many calls succeed before the source starts to fail; a negative value means no failure.
    // With 2, the third call makes asked.size() 3, which is above 2, and returns -1; with 0 the
    // very first call fails.
    int failAt = -1;
    // Read callback whose ctx is the CountingSource itself, so that object must outlive the input
    // buffer. It hands out at most len bytes from pos on and returns 0 once data is used up, which
    // the input buffer takes as the end of input.
    static int read(void *ctx, char *buf, int len) {
        auto *self = static_cast<CountingSource *>(ctx);
        // The length is recorded before the failure check, because failAt is compared with a count
        // that includes the current call.
        self->asked.push_back(len);
        if (self->failAt >= 0 && static_cast<int>(self->asked.size()) > self->failAt) return -1;
        size_t n = std::min(static_cast<size_t>(len), self->data.size() - self->pos);
        std::memcpy(buf, self->data.data() + self->pos, n);
        self->pos += n;
        return static_cast<int>(n);
    }
};

TEST(InputBuffer, GrowAsksForLargeReadsAndStopsAtTheEnd) {
    CountingSource src;
    src.data = iotest::sampleText(9000);
    xmlParserInputBufferPtr in =
        xmlParserInputBufferCreateIO(CountingSource::read, nullptr, &src, XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    // A request for exactly 4 bytes is passed on as it is, whereas the 10 on the next line is
    // raised to 4000. Of the 9000 bytes, 4 + 4000 are then taken, so the read of 5000 can return
    // only 4996.
    EXPECT_EQ(xmlParserInputBufferGrow(in, 4), 4);
    EXPECT_EQ(xmlParserInputBufferGrow(in, 10), 4000);
    EXPECT_EQ(xmlParserInputBufferRead(in, 5000), 4996);
    EXPECT_EQ(xmlParserInputBufferGrow(in, 4000), 0);
    // The fourth request is the one that finds the source empty. The short read before it does not
    // count as the end; only a return of 0 does.
    EXPECT_EQ(src.asked, (std::vector<int>{4, 4000, 5000, 4000}));
    // Once the source said "end", it is not asked again.
    EXPECT_EQ(xmlParserInputBufferGrow(in, 4000), 0);
    EXPECT_EQ(src.asked.size(), 4u);
    EXPECT_TRUE(decoded(in) == src.data);
    xmlFreeParserInputBuffer(in);
}

TEST(InputBuffer, AllocationFailuresStickAndNeverLoseText) {
    // With any one allocation failing, reading or pushing a source either
    // delivers all of its text or fails, and a failure sticks: a parser
    // must not go on over a hole in its input.
    std::string latin1 = iotest::sampleText(30000);
    std::string utf8;
    // Puts a byte above 0x7F at every 97th place, so the Latin-1 cases need real conversion and
    // their output is longer than their input.
    for (size_t i = 0; i < latin1.size(); i += 97) latin1[i] = '\xE9';
    // The expected text is built by hand, without the library: each E9 byte becomes the two bytes
    // C3 A9. A 30000-byte text has 310 such places (0, 97, up to 29973), which gives 30310 bytes.
    for (char c : latin1) utf8 += c == '\xE9' ? std::string("\xC3\xA9") : std::string(1, c);
    struct Case {
        const char *name;
        xmlCharEncoding enc;
        const std::string *source;
        bool push;
    };
    const Case cases[] = {
        {"grow, UTF-8", XML_CHAR_ENCODING_UTF8, &utf8, false},
        {"grow, Latin-1", XML_CHAR_ENCODING_8859_1, &latin1, false},
        {"push, UTF-8", XML_CHAR_ENCODING_UTF8, &utf8, true},
        {"push, Latin-1", XML_CHAR_ENCODING_8859_1, &latin1, true},
    };
    testsupport::ErrorCapture quiet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long nth = 0;
        // Each turn repeats the whole run with a different allocation refused, the first, then the
        // second and so on, until a run ends without reaching the one chosen. By then every
        // allocation of a normal run has been refused once.
        for (; nth < 5000; ++nth) {
            SCOPED_TRACE(nth);
            testsupport::FailingAllocator fail({.failAt = nth});
            CountingSource src;
            src.data = *c.source;
            // The push cases still need a read callback, as xmlParserInputBufferCreateIO refuses a
            // null one; theirs reports the end at once, and the text comes in through Push alone.
            xmlParserInputBufferPtr in = xmlParserInputBufferCreateIO(
                c.push ? [](void *, char *, int) { return 0; } : CountingSource::read, nullptr, &src,
                c.enc);
            bool failed = false;
            for (int i = 0; in != nullptr && i < 1000; ++i) {
                int n;
                if (c.push) {
                    // Pieces start at 0, 3000, 6000 and so on; substr shortens the last one. A
                    // 30310-byte source takes 11 pieces, the last of 310 bytes.
                    size_t at = static_cast<size_t>(i) * 3000;
                    if (at >= c.source->size()) break;
                    std::string piece = c.source->substr(at, 3000);
                    n = xmlParserInputBufferPush(in, static_cast<int>(piece.size()), piece.data());
                } else {
                    n = xmlParserInputBufferGrow(in, 4000);
                    if (n == 0) break;
                }
                if (n < 0) {
                    failed = true;
                    break;
                }
            }
            // A null buffer means the refused allocation hit the constructor. There is no text to
            // compare then, and the loop goes on with the next allocation.
            if (in != nullptr) {
                if (failed) {
                    EXPECT_NE(in->error, 0);
                    // Both ways in are tried after the failure, whichever one caused it: neither
                    // may add text behind the gap.
                    EXPECT_EQ(xmlParserInputBufferGrow(in, 4000), -1);
                    EXPECT_EQ(xmlParserInputBufferPush(in, 1, "x"), -1);
                } else {
                    // Reached also when an allocation was refused but the call coped with it; the
                    // text must then be whole. Both encodings are compared with the same UTF-8
                    // string.
                    EXPECT_TRUE(decoded(in) == utf8);
                }
                xmlFreeParserInputBuffer(in);
            }
            if (!fail.triggered()) break;
        }
        // Holds only if the loop left through its break. Reaching 5000 would mean that the runs
        // never got through without a refusal, so the clean case was not tested.
        EXPECT_LT(nth, 5000);
    }
}

TEST(InputBuffer, AllocationFailureIsReportedOnce) {
    // A refused allocation while reading or pushing is reported by the
    // layer that failed (the byte buffer, whose own tests count its
    // reports); the input buffer adds no second report of the same failure,
    // and its error says memory, also when the decoder's room could not
    // grow: that is no encoder error.
    std::string latin1 = iotest::sampleText(20000);
    for (size_t i = 0; i < latin1.size(); i += 50) latin1[i] = '\xE9';
    struct Case {
        const char *name;
        xmlCharEncoding enc;
        bool push;
    };
    // No text is compared in this test, so the same Latin-1 bytes also feed the cases declared as
    // UTF-8, and a run without a refusal must report nothing for them either.
    const Case cases[] = {
        {"grow, UTF-8", XML_CHAR_ENCODING_UTF8, false},
        {"grow, Latin-1", XML_CHAR_ENCODING_8859_1, false},
        {"push, UTF-8", XML_CHAR_ENCODING_UTF8, true},
        {"push, Latin-1", XML_CHAR_ENCODING_8859_1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool finished = false;
        for (long nth = 0; nth < 5000 && !finished; ++nth) {
            SCOPED_TRACE(nth);
            testsupport::ErrorCapture errors;
            testsupport::FailingAllocator fail({.failAt = nth});
            CountingSource src;
            src.data = latin1;
            xmlParserInputBufferPtr in = xmlParserInputBufferCreateIO(
                c.push ? [](void *, char *, int) { return 0; } : CountingSource::read, nullptr, &src,
                c.enc);
            // Starting at 1 lets the first turn happen; after that a result of 0 or -1 ends the
            // loop, so n keeps the outcome of the last call for the checks below. In the grow
            // cases at merely counts turns: 20000 bytes allow 7, enough to read them all at 3000
            // each.
            int n = 1;
            for (size_t at = 0; in != nullptr && n > 0 && at < latin1.size(); at += 3000) {
                std::string piece = latin1.substr(at, 3000);
                n = c.push ? xmlParserInputBufferPush(in, static_cast<int>(piece.size()), piece.data())
                           : xmlParserInputBufferGrow(in, 3000);
            }
            // No refusal happened, so this run used fewer allocations than nth counts to. It must
            // be free of reports, and it ends the search for this case.
            if (!fail.triggered()) {
                EXPECT_NE(in, nullptr);
                EXPECT_EQ(errors.count(), 0u);
                finished = true;
            } else {
                ASSERT_GE(errors.count(), 1u);
                // More than one report is allowed here, as the layer below may make several, but
                // each of them has to say out of memory.
                for (const auto &r : errors.reports) EXPECT_EQ(r.code, XML_ERR_NO_MEMORY);
                if (in == nullptr) {
                    // The constructor's own failure, reported by it alone.
                    EXPECT_EQ(errors.count(), 1u) << testing::PrintToString(errors.messages());
                } else {
                    // The domain tells the layers apart: a report under XML_FROM_IO would be the
                    // second one, made by the input buffer.
                    EXPECT_EQ(errors.count(XML_FROM_IO, XML_ERR_NO_MEMORY), 0u)
                        << testing::PrintToString(errors.messages());
                    // Once the buffer exists, each refusal must end in -1. This is stricter than
                    // the test before, which also accepts a run that recovers.
                    EXPECT_EQ(n, -1);
                    EXPECT_EQ(in->error, XML_ERR_NO_MEMORY);
                }
            }
            xmlFreeParserInputBuffer(in);
        }
        // False if 5000 turns passed without one clean run, in which case the loop stopped before
        // trying every allocation.
        EXPECT_TRUE(finished);
    }
}

TEST(InputBuffer, ReadErrorIsReportedOnceThenEnd) {
    CountingSource src;
    src.data = "abc";
    src.failAt = 0;
    xmlParserInputBufferPtr in =
        xmlParserInputBufferCreateIO(CountingSource::read, nullptr, &src, XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(xmlParserInputBufferGrow(in, 100), -1);
    // A read error does not stick the way decoder and allocation failures do: the first call
    // returns -1, and later ones see the end of input. The count of 1 below shows that the source
    // was not asked again.
    EXPECT_EQ(xmlParserInputBufferGrow(in, 100), 0);
    EXPECT_EQ(src.asked.size(), 1u);
    xmlFreeParserInputBuffer(in);
}

TEST(InputBuffer, EveryEncodedSourceIsDecoded) {
    // 10 bytes in Latin-1 and 12 in UTF-8, as the two accented letters take two bytes each. The
    // difference shows which side a counter is measured on.
    const std::string latin1 = "caf\xE9 na\xEFve";
    const std::string utf8 = "caf\xC3\xA9 na\xC3\xAFve";
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("latin1.txt"), latin1);
    {
        SCOPED_TRACE("memory");
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
            latin1.data(), static_cast<int>(latin1.size()), XML_CHAR_ENCODING_8859_1);
        ASSERT_NE(in, nullptr);
        // Compared without any Grow: text from memory is decoded while the buffer is being
        // created.
        EXPECT_EQ(decoded(in), utf8);
        // rawconsumed counts bytes before decoding, so it is 10 here and not the 12 bytes of
        // decoded text.
        EXPECT_EQ(in->rawconsumed, latin1.size());
        xmlFreeParserInputBuffer(in);
    }
    {
        SCOPED_TRACE("static memory");
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateStatic(
            latin1.data(), static_cast<int>(latin1.size()), XML_CHAR_ENCODING_8859_1);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(decoded(in), utf8);
        xmlFreeParserInputBuffer(in);
    }
    {
        SCOPED_TRACE("file");
        xmlParserInputBufferPtr in =
            xmlParserInputBufferCreateFilename(dir.file("latin1.txt").c_str(), XML_CHAR_ENCODING_8859_1);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(drain(in), utf8);
        EXPECT_EQ(in->rawconsumed, latin1.size());
        xmlFreeParserInputBuffer(in);
    }
    {
        SCOPED_TRACE("push");
        xmlParserInputBufferPtr in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_UTF16LE);
        ASSERT_NE(in, nullptr);
        // The length has to be given, because the text contains zero bytes and the constructor
        // would otherwise stop at the first one.
        const std::string utf16("a\0\xE9\0", 4);
        // Three bytes hold one whole UTF-16 unit and half of the next. The call decodes the "a"
        // and returns 1; the odd E9 byte waits in the buffer. The single byte pushed next
        // completes U+00E9, whose UTF-8 form has 2 bytes, hence the 2. Push returns decoded bytes,
        // not bytes taken in.
        EXPECT_EQ(xmlParserInputBufferPush(in, 3, utf16.data()), 1);
        EXPECT_EQ(xmlParserInputBufferPush(in, 1, utf16.data() + 3), 2);
        EXPECT_EQ(decoded(in), "a\xC3\xA9");
        EXPECT_EQ(xmlParserInputBufferPush(in, -1, "x"), 0);
        xmlFreeParserInputBuffer(in);
    }
    {
        SCOPED_TRACE("plain memory");
        xmlParserInputBufferPtr in =
            xmlParserInputBufferCreateMem(utf8.data(), static_cast<int>(utf8.size()), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(decoded(in), utf8);
        // A memory buffer holds all of its text from the start, so Grow has nothing to add and
        // reports the end, not an error.
        EXPECT_EQ(xmlParserInputBufferGrow(in, 100), 0);
        xmlFreeParserInputBuffer(in);
    }
    EXPECT_EQ(xmlParserInputBufferCreateMem(nullptr, 3, XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateMem("abc", -1, XML_CHAR_ENCODING_NONE), nullptr);
}

TEST(InputBuffer, DecoderErrorSticks) {
    testsupport::ErrorCapture errors;
    xmlParserInputBufferPtr in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_EUC_JP);
    // Not every system's converter library knows EUC-JP; without it there is no decoder to
    // provoke, so the test is skipped.
    if (in == nullptr || in->encoder == nullptr) GTEST_SKIP() << "no EUC-JP converter";
    // FF cannot start a character in EUC-JP, so the decoder has to refuse the input.
    EXPECT_EQ(xmlParserInputBufferPush(in, 4, "\xFF\xFF\xFF\xFF"), -1);
    EXPECT_EQ(in->error, XML_IO_ENCODER);
    EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_ENCODER));
    // A plain "a" would be valid input, but after the decoder error it is refused too, and so is
    // growing.
    EXPECT_EQ(xmlParserInputBufferPush(in, 1, "a"), -1);
    EXPECT_EQ(xmlParserInputBufferGrow(in, 10), -1);
    xmlFreeParserInputBuffer(in);
}

TEST(InputBuffer, StreamsStayTheCallersDescriptorsDoNot) {
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("s.txt"), "stream text");
    FILE *f = fopen(dir.file("s.txt").c_str(), "rb");
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFile(f, XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(drain(in), "stream text");
    xmlFreeParserInputBuffer(in);
    // Freeing the input buffer must leave the FILE open. Draining left it at its end, so it is
    // moved back to the start before the next read checks that it still works.
    EXPECT_EQ(fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(fgetc(f), 's');
    fclose(f);

    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const std::string text = iotest::sampleText(50000);
    // The pipe is filled from a second thread because its capacity is limited: a writer on the
    // same thread could block before any reading began. write may also take only part of the text,
    // hence the offset.
    std::thread writer([&] {
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = write(pipefd[1], text.data() + off, text.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        // The reader gets its end of input only when the write end is closed; without this, drain
        // would wait for more data and join would not be reached.
        close(pipefd[1]);
    });
    in = xmlParserInputBufferCreateFd(pipefd[0], XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(drain(in) == text);
    writer.join();
    xmlFreeParserInputBuffer(in);
    // fcntl fails on a closed descriptor, so -1 proves that freeing the buffer closed it. This end
    // must not be closed again by the test.
    EXPECT_EQ(fcntl(pipefd[0], F_GETFD), -1);
    EXPECT_EQ(xmlParserInputBufferCreateFd(-1, XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateFile(nullptr, XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateIO(nullptr, nullptr, nullptr, XML_CHAR_ENCODING_NONE), nullptr);
}

TEST(InputBuffer, HttpURLsGoToTheHttpBackEnd) {
    const std::string body = iotest::sampleText(30000);
    // The handler runs on the server's thread and refers to body, which is declared first and so
    // outlives the server. Content-Length counts the packed bytes, while the drained text has to
    // be the unpacked body.
    iotest::TestHttpServer server([&](const iotest::HttpRequest &) {
        return iotest::okReply(iotest::gzipOf(body), "Content-Encoding: gzip\r\n");
    });
    xmlNanoHTTPCleanup();
    xmlParserInputBufferPtr in =
        xmlParserInputBufferCreateFilename(server.url("/doc.xml").c_str(), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(drain(in) == body);
    xmlFreeParserInputBuffer(in);
    // The scheme is matched in any case, and https is not claimed by this back end although it
    // begins with the same letters.
    EXPECT_EQ(xmlIOHTTPMatch("HTTP://x/"), 1);
    EXPECT_EQ(xmlIOHTTPMatch("https://x/"), 0);
    EXPECT_EQ(xmlIOHTTPRead(nullptr, nullptr, 3), -1);
}

// ---- the back-end table -------------------------------------------------

std::vector<std::string> offered;
// Notes every name it is offered, declined ones included, so a test can tell that the table asked
// it before a built-in took the name.
int acceptMem(const char *name) {
    offered.push_back(name);
    return std::strncmp(name, "mem:", 4) == 0;
}
// The context is a pointer into the name itself, just past the "mem:" prefix, so that string must
// stay alive and writable for as long as the buffer reads from it.
void *openMem(const char *name) { return const_cast<char *>(name + 4); }
// Marks the text as used by overwriting it with zeros. For "payload" and a len of 4000 the first
// call copies 7 bytes and clears them; the next one finds a length of 0 and returns the end. The
// text has to fit into the first read.
int readMem(void *ctx, char *buf, int len) {
    auto *s = static_cast<char *>(ctx);
    int n = static_cast<int>(std::strlen(s));
    if (n > len) n = len;
    std::memcpy(buf, s, static_cast<size_t>(n));
    std::memset(s, 0, static_cast<size_t>(n));
    return n;
}

TEST(InputTable, CallerBackEndsComeFirst) {
    xmlInitParser();
    int slot = xmlRegisterInputCallbacks(acceptMem, openMem, readMem, nullptr);
    // The built-in back ends hold slots 0 to 2, so the first one a caller registers gets 3.
    EXPECT_EQ(slot, 3);
    // An array and not a pointer to a literal, since readMem writes zeros into the name.
    char uri[] = "mem:payload";
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename(uri, XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(drain(in), "payload");
    xmlFreeParserInputBuffer(in);

    // Declined names fall through to the built-ins.
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("f.xml"), "<f/>");
    // Drops the names noted while opening the mem: name, so that the count below covers this open
    // alone.
    offered.clear();
    in = xmlParserInputBufferCreateFilename(dir.file("f.xml").c_str(), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(offered.size(), 1u);
    xmlFreeParserInputBuffer(in);

    // Fills slots 4 to 14, which makes 15 with the built-ins, and the next registration is refused
    // with -1. Popping returns the slot just freed, from 14 down to 3, and leaves only the
    // built-ins for the tests that follow.
    for (int i = 4; i < 15; ++i) EXPECT_EQ(xmlRegisterInputCallbacks(acceptMem, openMem, readMem, nullptr), i);
    EXPECT_EQ(xmlRegisterInputCallbacks(acceptMem, openMem, readMem, nullptr), -1);
    for (int i = 14; i >= 3; --i) EXPECT_EQ(xmlPopInputCallbacks(), i);
}

TEST(InputTable, RegisteringFirstKeepsTheBuiltInsOut) {
    xmlCleanupInputCallbacks();
    EXPECT_EQ(xmlPopInputCallbacks(), -1);
    EXPECT_EQ(xmlRegisterInputCallbacks(acceptMem, openMem, readMem, nullptr), 0);
    xmlRegisterDefaultInputCallbacks();  // the table counts as initialised
    iotest::ScratchDir dir;
    iotest::writeFile(dir.file("f.xml"), "<f/>");
    // The file exists, but the only back end in the table takes mem: names, so nothing can open
    // it.
    EXPECT_EQ(xmlParserInputBufferCreateFilename(dir.file("f.xml").c_str(), XML_CHAR_ENCODING_NONE), nullptr);
    // Emptying the table also lifts its initialised state; only then does registering the defaults
    // bring the built-ins back, which later tests in this process rely on.
    xmlCleanupInputCallbacks();
    xmlRegisterDefaultInputCallbacks();
    xmlParserInputBufferPtr in =
        xmlParserInputBufferCreateFilename(dir.file("f.xml").c_str(), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    xmlFreeParserInputBuffer(in);
}

// Returns a buffer whose text is the name it was asked to open, so the content alone proves that
// this opener ran and which name it got.
xmlParserInputBufferPtr namingOpener(const char *URI, xmlCharEncoding enc) {
    return xmlParserInputBufferCreateMem(URI, static_cast<int>(std::strlen(URI)), enc);
}

TEST(InputTable, PerThreadOpenerReplacesTheBuiltIn) {
    xmlParserInputBufferCreateFilenameFunc old = xmlParserInputBufferCreateFilenameDefault(namingOpener);
    // Setting an opener returns the one it replaces. This check holds only while no earlier test
    // has left its own opener set on this thread.
    EXPECT_EQ(old, __xmlParserInputBufferCreateFilename);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename("any-name", XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(decoded(in), "any-name");
    xmlFreeParserInputBuffer(in);
    // The returned value shows that namingOpener was still in place; the call also takes it out of
    // use, so later opens on this thread do not get their own names as content.
    EXPECT_EQ(xmlParserInputBufferCreateFilenameDefault(nullptr), namingOpener);
}

TEST(InputBackEnds, ClosingLeavesTheStandardStreamsOpen) {
    // Closing a standard stream has to report success without closing it, because the rest of the
    // process still uses it. The descriptors are checked with fcntl, which would return -1 for a
    // closed one.
    EXPECT_EQ(xmlFileClose(stdin), 0);
    EXPECT_EQ(xmlFileClose(stdout), 0);
    EXPECT_EQ(xmlFileClose(stderr), 0);
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
    EXPECT_GE(fputs("", stdout), 0);
}

TEST(InputBackEnds, NullArgumentsAreRefused) {
    char buf[4];
    EXPECT_EQ(xmlFileRead(nullptr, buf, 4), -1);
    EXPECT_EQ(xmlFileClose(nullptr), -1);
    // The plain-file back end accepts any name, whether or not such a file exists; a bad name
    // shows only when it is opened.
    EXPECT_EQ(xmlFileMatch("anything"), 1);
    EXPECT_EQ(xmlFileOpen(nullptr), nullptr);
    EXPECT_EQ(xmlParserInputBufferGrow(nullptr, 10), -1);
    EXPECT_EQ(xmlParserInputBufferPush(nullptr, 1, "a"), -1);
    // Freeing null must do nothing. The standard input test depends on this when its open fails.
    xmlFreeParserInputBuffer(nullptr);
}

}  // namespace

// The parser, the reader and the language binding read these records
// directly: the fields keep their order.
#include <cstddef>
namespace {
// Each assertion compares two neighbouring fields, so together they fix the whole order at compile
// time. Only context is tied to an exact offset; a field inserted between two others would still
// pass, but swapping two of the listed ones stops the build.
static_assert(offsetof(xmlParserInputBuffer, context) == 0);
static_assert(offsetof(xmlParserInputBuffer, readcallback) < offsetof(xmlParserInputBuffer, closecallback));
static_assert(offsetof(xmlParserInputBuffer, closecallback) < offsetof(xmlParserInputBuffer, encoder));
static_assert(offsetof(xmlParserInputBuffer, encoder) < offsetof(xmlParserInputBuffer, buffer));
static_assert(offsetof(xmlParserInputBuffer, buffer) < offsetof(xmlParserInputBuffer, raw));
static_assert(offsetof(xmlParserInputBuffer, raw) < offsetof(xmlParserInputBuffer, compressed));
static_assert(offsetof(xmlParserInputBuffer, compressed) < offsetof(xmlParserInputBuffer, error));
static_assert(offsetof(xmlParserInputBuffer, error) < offsetof(xmlParserInputBuffer, rawconsumed));
// The output record has the same start, from context to buffer, and then differs: conv stands
// where the input record has raw, and written comes before error, whereas rawconsumed comes after
// it.
static_assert(offsetof(xmlOutputBuffer, context) == 0);
static_assert(offsetof(xmlOutputBuffer, writecallback) < offsetof(xmlOutputBuffer, closecallback));
static_assert(offsetof(xmlOutputBuffer, closecallback) < offsetof(xmlOutputBuffer, encoder));
static_assert(offsetof(xmlOutputBuffer, encoder) < offsetof(xmlOutputBuffer, buffer));
static_assert(offsetof(xmlOutputBuffer, buffer) < offsetof(xmlOutputBuffer, conv));
static_assert(offsetof(xmlOutputBuffer, conv) < offsetof(xmlOutputBuffer, written));
static_assert(offsetof(xmlOutputBuffer, written) < offsetof(xmlOutputBuffer, error));
}  // namespace
