// The reporter of system and buffer failures of the I/O layer. (The report
// of a failed load, __xmlLoaderErr, lives with the entity loader.)
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <ostrel2/error.h>
#include <ostrel2/strings.h>

#include "io/io_internal.h"

void ostrel2::io::ioError(int domain, int code, const char *extra) {
    if (code == 0) code = ostrel2::io::codeFromErrno(errno);
    // A code of 0 still goes to the raiser, which drops it; keeping the one
    // path means a caller cannot tell a silent errno from a dropped report.
    __xmlSimpleError(domain, code, nullptr, ostrel2::io::messageOf(code), extra);
}

namespace ostrel2::io {

namespace {

bool hasPrefix(const char *s, const char *prefix, size_t len) noexcept {
    return xmlStrncasecmp(reinterpret_cast<const xmlChar *>(s),
                          reinterpret_cast<const xmlChar *>(prefix),
                          static_cast<int>(len)) == 0;
}

bool isDriveLetterPath(const char *p) noexcept {
    return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
           p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

}  // namespace

const char *localPath(const char *uri) noexcept {
    if (uri == nullptr) return nullptr;
    // Each prefix is cut so that the slash that starts the absolute path
    // stays; a drive letter then loses that slash too.
    const char *rest = nullptr;
    if (hasPrefix(uri, "file://localhost/", 17))
        rest = uri + 16;
    else if (hasPrefix(uri, "file:///", 8))
        rest = uri + 7;
    else if (hasPrefix(uri, "file:/", 6))
        rest = uri + 5;
    if (rest == nullptr) return uri;
    if (isDriveLetterPath(rest + 1)) return rest + 1;
    return rest;
}

bool pathExists(const char *path) noexcept {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0;
}

}  // namespace ostrel2::io
