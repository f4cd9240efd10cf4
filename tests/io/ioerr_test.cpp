// The I/O error table: errno mapping, texts, and a report through a real
// failing open.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <ostrel2/error.h>
#include <ostrel2/io.h>

#include "io/io_internal.h"
#include "io/io_test_util.h"

namespace {

using ostrel2::io::codeFromErrno;
using ostrel2::io::messageOf;

TEST(IOErrTable, ErrnoValuesMapToTheirCodes) {
    struct Case {
        int err;
        int code;
    };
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

TEST(IOErrTable, CodesCarryTheirTexts) {
    struct Case {
        int code;
        const char *text;
    };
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
    for (int code = 1500; code <= 1556; ++code)
        if (code != 1543) EXPECT_EQ(std::string(messageOf(code)).find('%'), std::string::npos);
}

TEST(IOErrReport, FailedOpenReportsTheMappedErrno) {
    iotest::ScratchDir dir;
    const std::string path = dir.file("missing/dir/out.xml");
    iotest::ErrorCapture errors;
    EXPECT_EQ(xmlOutputBufferCreateFilename(path.c_str(), nullptr, 0), nullptr);
    const iotest::CapturedError *e = errors.find(XML_IO_ENOENT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->domain, XML_FROM_IO);
    EXPECT_EQ(e->level, XML_ERR_ERROR);
    EXPECT_EQ(e->message, "No such file or directory");
    EXPECT_EQ(e->str1, path);
    xmlErrorPtr last = xmlGetLastError();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, XML_IO_ENOENT);
}

}  // namespace
