// Helpers shared by the byte I/O families: the I/O error table, the
// reporter over it and the mapping of "file:" names to local paths.
#ifndef OSTREL2_IO_IO_INTERNAL_H
#define OSTREL2_IO_IO_INTERNAL_H

#include <cerrno>
#include <cstddef>

#include <ostrel2/error.h>
#include <ostrel2/forward.h>

namespace ostrel2::io {

// Reports an I/O failure in domain (8 for the I/O layer, 10 for the HTTP
// client). code 0 takes the code from errno (nothing is reported when errno
// is 0); extra names the failed call or file and becomes the first string.
void ioError(int domain, int code, const char *extra);

// An output buffer without sink whose UTF-8 buffer drops written bytes from
// its head cheaply; every output constructor starts from it.
xmlOutputBufferPtr allocOutputBufferInternal(xmlCharEncodingHandlerPtr encoder);

// Sinks of the built-in output back-ends.
int fileFlush(void *context);

// The HTTP upload back-end (PUT by default, POST once registered).
void *httpOpenWDefault(const char *URI);
int httpWrite(void *context, const char *buffer, int len);
int httpClosePut(void *context);
int httpClosePost(void *context);
// Frees an upload context without sending anything: for a document that
// failed on the way, whose upload would replace the resource with a
// truncated copy, and for a context no buffer took over.
void httpDiscard(void *context);

inline constexpr int kFirstIOCode = XML_IO_UNKNOWN;        // 1500
inline constexpr int kLastIOCode = XML_IO_EAFNOSUPPORT;    // 1556

// Message of every code from 1500 to 1556, in code order.
inline constexpr const char *kIOErrorMessages[] = {
    "Unknown IO error",                     // 1500
    "Permission denied",                    // 1501
    "Resource temporarily unavailable",     // 1502
    "Bad file descriptor",                  // 1503
    "Bad message",                          // 1504
    "Resource busy",                        // 1505
    "Operation canceled",                   // 1506
    "No child processes",                   // 1507
    "Resource deadlock avoided",            // 1508
    "Domain error",                         // 1509
    "File exists",                          // 1510
    "Bad address",                          // 1511
    "File too large",                       // 1512
    "Operation in progress",                // 1513
    "Interrupted function call",            // 1514
    "Invalid argument",                     // 1515
    "Input/output error",                   // 1516
    "Is a directory",                       // 1517
    "Too many open files",                  // 1518
    "Too many links",                       // 1519
    "Inappropriate message buffer length",  // 1520
    "Filename too long",                    // 1521
    "Too many open files in system",        // 1522
    "No such device",                       // 1523
    "No such file or directory",            // 1524
    "Exec format error",                    // 1525
    "No locks available",                   // 1526
    "Not enough space",                     // 1527
    "No space left on device",              // 1528
    "Function not implemented",             // 1529
    "Not a directory",                      // 1530
    "Directory not empty",                  // 1531
    "Not supported",                        // 1532
    "Inappropriate I/O control operation",  // 1533
    "No such device or address",            // 1534
    "Operation not permitted",              // 1535
    "Broken pipe",                          // 1536
    "Result too large",                     // 1537
    "Read-only file system",                // 1538
    "Invalid seek",                         // 1539
    "No such process",                      // 1540
    "Operation timed out",                  // 1541
    "Improper link",                        // 1542
    "Attempt to load network entity %s",    // 1543
    "encoder error",                        // 1544
    "flush error",                          // 1545
    "write error",                          // 1546
    "no input",                             // 1547
    "buffer full",                          // 1548
    "loading error",                        // 1549
    "not a socket",                         // 1550
    "already connected",                    // 1551
    "connection refused",                   // 1552
    "unreachable network",                  // 1553
    "address in use",                       // 1554
    "already in use",                       // 1555
    "unknown address family",               // 1556
};
static_assert(sizeof(kIOErrorMessages) / sizeof(kIOErrorMessages[0]) ==
              kLastIOCode - kFirstIOCode + 1);

struct ErrnoCode {
    int err;
    int code;
};

// errno values in the order they are tested; where two names share a value
// on this platform (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP) the
// first row wins.
inline constexpr ErrnoCode kErrnoCodes[] = {
    {EACCES, XML_IO_EACCES},           {EAGAIN, XML_IO_EAGAIN},
    {EBADF, XML_IO_EBADF},             {EBUSY, XML_IO_EBUSY},
    {ECANCELED, XML_IO_ECANCELED},     {ECHILD, XML_IO_ECHILD},
    {EDEADLK, XML_IO_EDEADLK},         {EDOM, XML_IO_EDOM},
    {EEXIST, XML_IO_EEXIST},           {EFAULT, XML_IO_EFAULT},
    {EFBIG, XML_IO_EFBIG},             {EINPROGRESS, XML_IO_EINPROGRESS},
    {EINTR, XML_IO_EINTR},             {EINVAL, XML_IO_EINVAL},
    {EIO, XML_IO_EIO},                 {EISDIR, XML_IO_EISDIR},
    {EMFILE, XML_IO_EMFILE},           {EMLINK, XML_IO_EMLINK},
    {EMSGSIZE, XML_IO_EMSGSIZE},       {ENAMETOOLONG, XML_IO_ENAMETOOLONG},
    {ENFILE, XML_IO_ENFILE},           {ENODEV, XML_IO_ENODEV},
    {ENOENT, XML_IO_ENOENT},           {ENOEXEC, XML_IO_ENOEXEC},
    {ENOLCK, XML_IO_ENOLCK},           {ENOMEM, XML_IO_ENOMEM},
    {ENOSPC, XML_IO_ENOSPC},           {ENOSYS, XML_IO_ENOSYS},
    {ENOTDIR, XML_IO_ENOTDIR},         {ENOTEMPTY, XML_IO_ENOTEMPTY},
    {ENOTSUP, XML_IO_ENOTSUP},         {ENOTTY, XML_IO_ENOTTY},
    {ENXIO, XML_IO_ENXIO},             {EPERM, XML_IO_EPERM},
    {EPIPE, XML_IO_EPIPE},             {ERANGE, XML_IO_ERANGE},
    {EROFS, XML_IO_EROFS},             {ESPIPE, XML_IO_ESPIPE},
    {ESRCH, XML_IO_ESRCH},             {ETIMEDOUT, XML_IO_ETIMEDOUT},
    {EXDEV, XML_IO_EXDEV},             {ENOTSOCK, XML_IO_ENOTSOCK},
    {EISCONN, XML_IO_EISCONN},         {ECONNREFUSED, XML_IO_ECONNREFUSED},
    {ENETUNREACH, XML_IO_ENETUNREACH}, {EADDRINUSE, XML_IO_EADDRINUSE},
    {EALREADY, XML_IO_EALREADY},       {EAFNOSUPPORT, XML_IO_EAFNOSUPPORT},
};

// The I/O code for an errno value: 0 for 0, 1500 for an unlisted value.
constexpr int codeFromErrno(int err) noexcept {
    if (err == 0) return 0;
    for (const ErrnoCode &row : kErrnoCodes)
        if (row.err == err) return row.code;
    return XML_IO_UNKNOWN;
}

// The report text of a code; codes outside the table share the first text.
constexpr const char *messageOf(int code) noexcept {
    if (code < kFirstIOCode || code > kLastIOCode) return kIOErrorMessages[0];
    return kIOErrorMessages[code - kFirstIOCode];
}

// ---- local file names ---------------------------------------------------

// The local path a file name or "file:" URI names, pointing into uri:
// "file://localhost/x", "file:///x" and "file:/x" all name the absolute path
// "/x"; a drive-letter form ("file:///C:/x") keeps its letter ("C:/x"). Any
// other name is returned unchanged. The prefix is compared without regard to
// case. Every opener goes through this one rule, so readers, writers and the
// existence check accept the same names.
const char *localPath(const char *uri) noexcept;

// A new copy of a file name or "file:" URI with its %XX escapes decoded,
// except %2F and %00: an escaped slash never becomes a directory separator
// and an escaped NUL never cuts the name short. NULL (reported) when the
// copy cannot be made.
char *unescapeLocalName(const char *name) noexcept;

// True when the path can be examined (stat succeeds).
bool pathExists(const char *path) noexcept;

// Saturating add for the unsigned and int byte counters of the buffers.
inline unsigned long saturatingAdd(unsigned long a, size_t b) noexcept {
    unsigned long room = static_cast<unsigned long>(-1) - a;
    return b > room ? static_cast<unsigned long>(-1) : a + static_cast<unsigned long>(b);
}

}  // namespace ostrel2::io

#endif  // OSTREL2_IO_IO_INTERNAL_H
