// The external entity loader: the process-wide loader word, the default and
// no-network loaders, the catalog step, the HTTP input check, the directory
// of a file name, and the report of a failed load.
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <ostrel2/catalog.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/http.h>
#include <ostrel2/io.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax.h>
#include <ostrel2/strings.h>
#include <ostrel2/uri.h>

#include "core/error_internal.h"
#include "io/io_internal.h"
#include "core/hooks_internal.h"
#include "core/prelude_internal.h"
#include "parser/parser_internal.h"

// Turns a system or public identifier into a parser input. xmlLoadExternalEntity hands the name,
// canonicalised unless it exists locally, to the loader held in currentLoader. The default loader
// asks the catalogs first and opens the URL only if they have no answer; under XML_PARSE_NONET it
// goes through the no-network loader, which refuses ftp and http names and calls back into the
// default one. An input read over HTTP can then be checked for status, character set and
// redirection. The function below reports through the context's SAX handler, as an error when
// validating and otherwise as a warning.
extern "C" void __xmlLoaderErr(void *ctx, const char *msg, const char *filename) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // A parse that was halted has nothing more to say.
    if (ostrel2::parser::isHalted(ctxt)) return;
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
        // Only a handler marked with the SAX2 magic has a meaningful serror field.
        if (ctxt->sax->initialized == XML_SAX2_MAGIC) schannel = ctxt->sax->serror;
        data = ctxt->userData;
    }
    __xmlRaiseError(schannel, channel, data, ctxt, nullptr, XML_FROM_IO, XML_IO_LOAD_ERROR, level,
                    nullptr, 0, filename, nullptr, nullptr, 0, 0, msg, filename);
}

namespace {

using ostrel2::asChars;
using ostrel2::asXml;

// Asks the catalogs through the hook table: the catalog folder sits above
// the parser. Without catalogs nothing is redirected.
xmlChar *resolveFromCatalogs(const char *URL, const char *ID, xmlParserCtxt *ctxt) {
    auto resolve = ostrel2::core::hooks().resolveFromCatalogs;
    return resolve != nullptr ? resolve(URL, ID, ctxt) : nullptr;
}

// While alive, the calling thread fetches no network catalog.
class CatalogNoNetwork {
public:
    CatalogNoNetwork() noexcept {
        auto set = ostrel2::core::hooks().catalogSetNoNetwork;
        if (set != nullptr) {
            // The earlier setting is kept, so a nested guard puts back true and leaves the outer
            // one in force.
            previous_ = set(true);
            active_ = true;
        }
    }
    ~CatalogNoNetwork() {
        if (active_) ostrel2::core::hooks().catalogSetNoNetwork(previous_);
    }
    // A copy would restore the setting a second time, at the wrong moment.
    CatalogNoNetwork(const CatalogNoNetwork &) = delete;
    CatalogNoNetwork &operator=(const CatalogNoNetwork &) = delete;

private:
    bool previous_ = false;
    bool active_ = false;
};

bool startsWithNoCase(const xmlChar *s, const char *prefix) {
    return xmlStrncasecmp(s, asXml(prefix), static_cast<int>(std::strlen(prefix))) == 0;
}

bool isNetworkName(const xmlChar *s) {
    return s != nullptr && (startsWithNoCase(s, "ftp://") || startsWithNoCase(s, "http://"));
}

xmlExternalEntityLoader currentLoader = ostrel2::parser::defaultEntityLoader;

}  // namespace

namespace ostrel2::parser {

void freeLocalCatalogs(void *catalogs) noexcept {
    auto freeLocal = core::hooks().catalogFreeLocal;
    if (freeLocal != nullptr) freeLocal(catalogs);
}

}  // namespace ostrel2::parser

// Returns 0 when stat fails for whatever reason, 2 for a directory and 1 for anything else.
int ostrel2::parser::localResourceExists(const char *path) {
    if (path == nullptr) return 0;
    const char *local = ostrel2::io::localPath(path);
    struct stat st;
    if (stat(local, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

xmlParserInput *ostrel2::parser::defaultEntityLoader(const char *URL, const char *ID,
                                                     xmlParserCtxt *ctxt) {
    if (ctxt != nullptr && (ctxt->options & XML_PARSE_NONET) != 0) {
        // Cleared so that the no-network loader's call back into this one
        // opens the resource instead of coming back here.
        int options = ctxt->options;
        ctxt->options &= ~XML_PARSE_NONET;
        xmlParserInput *ret = xmlNoNetExternalEntityLoader(URL, ID, ctxt);
        // The whole saved word goes back, so the context's next load is kept off the network too.
        ctxt->options = options;
        return ret;
    }
    xmlChar *resource = resolveFromCatalogs(URL, ID, ctxt);
    if (resource != nullptr) {
        // A catalog answer is final: if it cannot be opened, the original URL is not tried.
        xmlParserInput *ret = xmlNewInputFromFile(ctxt, asChars(resource));
        // The resolver's string is freed here unless it is the caller's own URL pointer.
        if (asChars(resource) != URL) xmlFree(resource);
        return ret;
    }
    if (URL != nullptr) return xmlNewInputFromFile(ctxt, URL);
    __xmlLoaderErr(ctxt, "failed to load external entity \"%s\"\n", ID != nullptr ? ID : "NULL");
    return nullptr;
}

extern "C" {

// The original URL is tested only when the catalogs give no answer, so an http name mapped to a
// local file still loads. Called directly with the option bit set, this goes through the default
// loader, which clears the bit and comes back once; the second pass then opens the resource.
xmlParserInput *xmlNoNetExternalEntityLoader(const char *URL, const char *ID,
                                             xmlParserCtxt *ctxt) {
    // Covers the catalog step here and in the default loader called below,
    // which no longer sees the option bit.
    CatalogNoNetwork noNetwork;
    xmlChar *resource = resolveFromCatalogs(URL, ID, ctxt);
    if (resource != nullptr) {
        xmlParserInput *ret = nullptr;
        if (isNetworkName(resource))
            ostrel2::io::ioError(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT, asChars(resource));
        else
            ret = ostrel2::parser::defaultEntityLoader(asChars(resource), ID, ctxt);
        if (asChars(resource) != URL) xmlFree(resource);
        return ret;
    }
    if (URL != nullptr && isNetworkName(asXml(URL))) {
        ostrel2::io::ioError(XML_FROM_IO, XML_IO_NETWORK_ATTEMPT, URL);
        return nullptr;
    }
    return ostrel2::parser::defaultEntityLoader(URL, ID, ctxt);
}

// Takes effect from the next load. The pointer is stored unchecked and called directly, so f must
// not be null.
void xmlSetExternalEntityLoader(xmlExternalEntityLoader f) { currentLoader = f; }

xmlExternalEntityLoader xmlGetExternalEntityLoader(void) { return currentLoader; }

xmlParserInput *xmlLoadExternalEntity(const char *URL, const char *ID, xmlParserCtxt *ctxt) {
    // A name that stat finds is passed on exactly as written, since its canonical form might spell
    // it differently.
    if (URL != nullptr && ostrel2::parser::localResourceExists(URL) == 0) {
        xmlChar *canonic = xmlCanonicPath(asXml(URL));
        if (canonic == nullptr) {
            ostrel2::errMemory(XML_FROM_IO, "building canonical path\n");
            return nullptr;
        }
        xmlParserInput *ret = currentLoader(asChars(canonic), ID, ctxt);
        // The canonical name lives only for the call; a loader that needs it longer must copy it.
        xmlFree(canonic);
        return ret;
    }
    return currentLoader(URL, ID, ctxt);
}

// Takes over ret: a rejected input is freed here and null returned, so callers must go on with the
// result and drop their old pointer.
xmlParserInput *xmlCheckHTTPInput(xmlParserCtxt *ctxt, xmlParserInput *ret) {
    if (ret == nullptr) return nullptr;
    xmlParserInputBuffer *buf = ret->buf;
    // Inputs that do not come from the HTTP reader pass through untouched.
    if (buf == nullptr || buf->readcallback != xmlIOHTTPRead || buf->context == nullptr)
        return ret;
    void *http = buf->context;
    // No status at all (an empty reply, or one whose first line is not a
    // status line) is no HTTP resource either: its bytes are not content.
    const int status = xmlNanoHTTPReturnCode(http);
    // 404 and 0 are rejected, while 200 goes on. The report comes before the free because it
    // prints ret->filename.
    if (status >= 400 || status == 0) {
        if (ret->filename != nullptr)
            __xmlLoaderErr(ctxt, "failed to load HTTP resource \"%s\"\n", ret->filename);
        else
            __xmlLoaderErr(ctxt, "failed to load HTTP resource\n", nullptr);
        xmlFreeInputStream(ret);
        return nullptr;
    }
    const char *mime = xmlNanoHTTPMimeType(http);
    // Matches "text/xml" and "image/svg+xml"; for "text/html" the header's encoding is ignored.
    if (mime != nullptr && (std::strstr(mime, "/xml") != nullptr ||
                            std::strstr(mime, "+xml") != nullptr)) {
        const char *encoding = xmlNanoHTTPEncoding(http);
        if (encoding != nullptr) {
            xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
            if (handler != nullptr)
                xmlSwitchInputEncoding(ctxt, ret, handler);
            else
                __xmlErrEncoding(ctxt, XML_ERR_UNKNOWN_ENCODING, "Unknown encoding %s",
                                 asXml(encoding), nullptr);
            // An encoding already recorded wins. The name is recorded even when no handler was
            // found for it.
            if (ret->encoding == nullptr) ret->encoding = xmlStrdup(asXml(encoding));
        }
    }
    const char *redir = xmlNanoHTTPRedir(http);
    if (redir != nullptr) {
        // After a redirection the input is named by its final address, and the directory derived
        // from the old name is dropped with it.
        xmlFree(const_cast<char *>(ret->filename));
        xmlFree(const_cast<char *>(ret->directory));
        ret->directory = nullptr;
        ret->filename = asChars(xmlStrdup(asXml(redir)));
    }
    return ret;
}

// "a/b/c.xml" gives "a/b", "/c.xml" gives "/", and "c.xml" or an empty name gives the working
// directory. The caller owns the returned string.
char *xmlParserGetDirectory(const char *filename) {
    xmlRegisterDefaultInputCallbacks();
    if (filename == nullptr) return nullptr;
    constexpr size_t kMaxDirectory = 1023;
    char dir[kMaxDirectory + 1];
    size_t len = std::strlen(filename);
    // A longer name is cut first, so the separator found is the last one within its first 1023
    // bytes.
    if (len > kMaxDirectory) len = kMaxDirectory;
    std::memcpy(dir, filename, len);
    dir[len] = 0;
    char *cur = dir + len;
    while (cur > dir && *cur != '/' && *cur != '\\') cur--;
    // The scan stops at the first byte without testing it, so it is tested here.
    if (*cur == '/' || *cur == '\\') {
        // The root keeps its one separator.
        if (cur == dir)
            dir[1] = 0;
        else
            *cur = 0;
        return reinterpret_cast<char *>(xmlStrdup(asXml(dir)));
    }
    if (getcwd(dir, sizeof(dir)) == nullptr) return nullptr;
    dir[kMaxDirectory] = 0;
    return reinterpret_cast<char *>(xmlStrdup(asXml(dir)));
}

}  // extern "C"
