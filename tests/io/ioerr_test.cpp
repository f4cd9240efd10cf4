// The I/O error table: errno mapping, texts, and a report through a real
// failing open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/io.h>

#include "io/io_internal.h"

#include <ostrel2/parserinternals.h>
#include "io/io_test_util.h"
#include "support/test_support.h"

namespace {

using ostrel2::io::codeFromErrno;
using ostrel2::io::messageOf;

// Checks the mapping by value: 0 stays 0 instead of becoming an unknown error, and each trace
// prints the errno number so a failing row can be found.
TEST(IOErrTable, ErrnoValuesMapToTheirCodes) {
    struct Case {
        int err;
        int code;
    };
    // EAGAIN and EWOULDBLOCK must give the same code, whether or not the platform gives them one
    // value. The last two rows are real errno values that have no code of their own here, so they
    // fall to XML_IO_UNKNOWN.
    const Case cases[] = {
        {0, 0},
        {EACCES, XML_IO_EACCES},
        {EAGAIN, XML_IO_EAGAIN},
        {EWOULDBLOCK, XML_IO_EAGAIN},
        {ENOENT, XML_IO_ENOENT},
        {EISDIR, XML_IO_EISDIR},
        {ENOTSUP, XML_IO_ENOTSUP},
        {EXDEV, XML_IO_EXDEV},
        {ETIMEDOUT, XML_IO_ETIMEDOUT},
        {EINPROGRESS, XML_IO_EINPROGRESS},
        {ENOTSOCK, XML_IO_ENOTSOCK},
        {ECONNREFUSED, XML_IO_ECONNREFUSED},
        {EAFNOSUPPORT, XML_IO_EAFNOSUPPORT},
        {ENOTBLK, XML_IO_UNKNOWN},
        {ECONNRESET, XML_IO_UNKNOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(codeFromErrno(c.err), c.code);
    }
}

// Looks codes up by number, so a changed enumerator value cannot alter both sides of the
// comparison at once.
TEST(IOErrTable, CodesCarryTheirTexts) {
    struct Case {
        int code;
        const char *text;
    };
    // 1499, 1600 and 2020 lie outside the range 1500 to 1556 that the loop below walks. They give
    // the same text as 1500 itself, so a lookup with an odd code still returns a usable string.
    const Case cases[] = {
        {1500, "Unknown IO error"},
        {1501, "Permission denied"},
        {1524, "No such file or directory"},
        {1542, "Improper link"},
        {1543, "Attempt to load network entity %s"},
        {1544, "encoder error"},
        {1549, "loading error"},
        {1556, "unknown address family"},
        {1600, "Unknown IO error"},
        {1499, "Unknown IO error"},
        {2020, "Unknown IO error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(messageOf(c.code), c.text);
    }
    // Only the network-refusal text takes an argument: the others must be
    // safe to use as a format.
    for (int code = 1500; code <= 1556; ++code) {
        // The text of 1543 holds a %s that is filled with the name of the entity, so it is the one
        // code left out of the scan.
        if (code == 1543) continue;
        EXPECT_EQ(std::string(messageOf(code)).find('%'), std::string::npos);
    }
}

TEST(IOErrReport, FailedOpenReportsTheMappedErrno) {
    iotest::ScratchDir dir;
    // Neither missing nor dir is created in the scratch directory, so opening the file for writing
    // fails with ENOENT.
    const std::string path = dir.file("missing/dir/out.xml");
    testsupport::ErrorCapture errors;
    EXPECT_EQ(xmlOutputBufferCreateFilename(path.c_str(), nullptr, 0), nullptr);
    // The report is searched by code, so further reports around it would not upset the test. The
    // pointer is null if there is none, hence the ASSERT before it is used.
    const testsupport::Report *e = errors.find(XML_IO_ENOENT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->domain, XML_FROM_IO);
    EXPECT_EQ(e->level, XML_ERR_ERROR);
    EXPECT_EQ(e->message, "No such file or directory");
    EXPECT_EQ(e->str1, path);
    // Besides reaching the capture, the failure must also be stored as the last error, which
    // callers without a handler read.
    xmlErrorPtr last = xmlGetLastError();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, XML_IO_ENOENT);
}

}  // namespace

#include "io/io_internal.h"

#include <ostrel2/parserinternals.h>

#include <ostrel2/parser.h>
#include <ostrel2/sax.h>

namespace {

// Makes four calls but expects three reports: code 0 is replaced by the one mapped from errno, and
// with errno at 0 as well nothing is reported. So reports 0, 1 and 2 come from the first, third
// and fourth call.
TEST(IOErrReport, CodeZeroTakesErrno) {
    testsupport::ErrorCapture errors;
    // Set right before the call, because a library call in between could change errno.
    errno = ENOENT;
    ostrel2::io::ioError(XML_FROM_IO, 0, "read()");
    errno = 0;
    ostrel2::io::ioError(XML_FROM_IO, 0, "silent()");
    // 1600 has no text of its own: the report keeps the number as given and takes the
    // unknown-error text.
    ostrel2::io::ioError(XML_FROM_HTTP, 1600, "odd");
    ostrel2::io::ioError(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT, "http://example.invalid/d.dtd");
    // Stops the test here on a wrong count, since the lines below index the vector without a
    // check.
    ASSERT_EQ(errors.reports.size(), 3u);
    const auto &e = errors.reports;
    EXPECT_EQ(e[0].domain, XML_FROM_IO);
    EXPECT_EQ(e[0].code, XML_IO_ENOENT);
    EXPECT_EQ(e[0].level, XML_ERR_ERROR);
    EXPECT_EQ(e[0].message, "No such file or directory");
    EXPECT_EQ(e[0].str1, "read()");
    EXPECT_EQ(e[1].domain, XML_FROM_HTTP);
    EXPECT_EQ(e[1].code, 1600);
    EXPECT_EQ(e[1].message, "Unknown IO error");
    // The last argument does two jobs: it is the extra string of a report and, for this code, the
    // value put in place of the %s.
    EXPECT_EQ(e[2].message, "Attempt to load network entity http://example.invalid/d.dtd");
}

// Keeps what each kind of handler received apart, so a test can tell through which channel a
// report came. For structured reports only the level is kept.
struct SaxRecord {
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::vector<int> structured;
};
// The handlers ignore their context argument and write through this pointer instead, so it must
// point to a live record whenever one of them may run.
SaxRecord *current = nullptr;
// Gets a printf-style format with its arguments and stores the finished text. Anything beyond 511
// characters would be cut by vsnprintf.
void onWarning(void *, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    char buf[512];
    vsnprintf(buf, sizeof(buf), msg, ap);
    va_end(ap);
    current->warnings.push_back(buf);
}
void onError(void *, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    char buf[512];
    vsnprintf(buf, sizeof(buf), msg, ap);
    va_end(ap);
    current->errors.push_back(buf);
}
void onStructured(void *, xmlErrorPtr err) { current->structured.push_back(err->level); }

// Runs one loader error through differently set up contexts. validate picks between error and
// warning, a version 2 handler takes the report in place of the plain ones, and a halted parser
// reports nothing at all.
TEST(IOErrReport, LoaderErrorsFollowTheContext) {
    struct Case {
        const char *name;
        int validate;
        bool sax2;
        bool halted;
        size_t warnings, errors, structured;
        int level;
    };
    // In the third row validate is 0, so the level is a warning, yet the count is 1 for structured
    // and 0 for warnings although onWarning is installed too. Level 0 in the last row means that
    // no last error is expected.
    const Case cases[] = {
        {"validating", 1, false, false, 0, 1, 0, XML_ERR_ERROR},
        {"not validating", 0, false, false, 1, 0, 0, XML_ERR_WARNING},
        {"version 2 handler", 0, true, false, 0, 0, 1, XML_ERR_WARNING},
        {"halted", 1, false, true, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SaxRecord rec;
        current = &rec;
        xmlSAXHandler sax{};
        sax.warning = onWarning;
        sax.error = onError;
        if (c.sax2) {
            // The structured handler is installed together with the magic number that marks a
            // version 2 handler; the other rows leave both zeroed.
            sax.initialized = XML_SAX2_MAGIC;
            sax.serror = onStructured;
        }
        xmlParserCtxt ctxt{};
        ctxt.sax = &sax;
        ctxt.validate = c.validate;
        if (c.halted) {
            ctxt.disableSAX = 1;
            ctxt.instate = XML_PARSER_EOF;
        }
        // Without this the error of the row before would still be stored, and the halted row,
        // which expects none, would fail.
        xmlResetLastError();
        __xmlLoaderErr(&ctxt, "failed to load external entity \"%s\"\n", "missing.dtd");
        EXPECT_EQ(rec.warnings.size(), c.warnings);
        EXPECT_EQ(rec.errors.size(), c.errors);
        EXPECT_EQ(rec.structured.size(), c.structured);
        for (const auto &m : rec.warnings) EXPECT_EQ(m, "failed to load external entity \"missing.dtd\"\n");
        for (const auto &m : rec.errors) EXPECT_EQ(m, "failed to load external entity \"missing.dtd\"\n");
        xmlErrorPtr last = xmlGetLastError();
        if (c.level == 0) {
            EXPECT_EQ(last, nullptr);
        } else {
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->domain, XML_FROM_IO);
            EXPECT_EQ(last->code, XML_IO_LOAD_ERROR);
            EXPECT_EQ(last->level, c.level);
            EXPECT_STREQ(last->str1, "missing.dtd");
        }
        // The context lives on the stack and is not passed to a free function, so the strings held
        // by its last error are released by hand.
        xmlResetError(&ctxt.lastError);
        // rec ends with this round of the loop, so the pointer to it must not outlive it.
        current = nullptr;
    }
    // Without a context the report is an error through the thread's handlers.
    testsupport::ErrorCapture errors;
    __xmlLoaderErr(nullptr, "failed to load \"%s\"\n", "x.xml");
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].level, XML_ERR_ERROR);
    EXPECT_EQ(errors.reports[0].message, "failed to load \"x.xml\"\n");
}

}  // namespace
