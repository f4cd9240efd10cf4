// The reporter of system and buffer failures of the I/O layer.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax.h>
#include <ostrel2/strings.h>

#include "io/io_internal.h"

extern "C" void __xmlIOErr(int domain, int code, const char *extra) {
    if (code == 0) code = ostrel2::io::codeFromErrno(errno);
    // A code of 0 still goes to the raiser, which drops it; keeping the one
    // path means a caller cannot tell a silent errno from a dropped report.
    __xmlSimpleError(domain, code, nullptr, ostrel2::io::messageOf(code), extra);
}

extern "C" void __xmlLoaderErr(void *ctx, const char *msg, const char *filename) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // A parse that was halted has nothing more to say.
    if (ctxt != nullptr && ctxt->disableSAX != 0 && ctxt->instate == XML_PARSER_EOF) return;
    xmlStructuredErrorFunc schannel = nullptr;
    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    xmlErrorLevel level = XML_ERR_ERROR;
    if (ctxt != nullptr && ctxt->sax != nullptr) {
        if (ctxt->validate) {
            channel = ctxt->sax->error;
        } else {
            channel = ctxt->sax->warning;
            level = XML_ERR_WARNING;
        }
        if (ctxt->sax->initialized == XML_SAX2_MAGIC) schannel = ctxt->sax->serror;
        data = ctxt->userData;
    }
    __xmlRaiseError(schannel, channel, data, ctxt, nullptr, XML_FROM_IO, XML_IO_LOAD_ERROR, level,
                    nullptr, 0, filename, nullptr, nullptr, 0, 0, msg, filename);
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
