// Fuzzes URI parsing, serialization, resolution, escaping and the path
// conversions.
//
// Input: a first string up to the first newline, a second string after it.
// The second string serves as the base for resolution and as the list of
// bytes kept by the escaper.
#include "fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 16384;

void freeString(xmlChar *s) {
    if (s != nullptr) xmlFree(s);
}

// A serialized URI must parse again (as the same kind of record).
void roundTrip(xmlURIPtr uri, int raw) {
    xmlChar *saved = xmlSaveUri(uri);
    if (saved == nullptr) return;  // only when an allocation fails
    xmlURIPtr again = raw ? xmlParseURIRaw(reinterpret_cast<const char *>(saved), 1)
                          : xmlParseURI(reinterpret_cast<const char *>(saved));
    if (again == nullptr) {
        fuzzutil::note("serialized: \"%s\"\n", reinterpret_cast<const char *>(saved));
        fuzzutil::fail("uri", raw ? "xmlSaveUri output of a raw URI does not parse"
                                  : "xmlSaveUri output does not parse");
        xmlFree(saved);
        return;
    }
    // A decoded record serializes to a fixed point after one round; a raw
    // one does not, since every '%' it keeps is escaped again.
    xmlChar *savedAgain = xmlSaveUri(again);
    if (!raw && savedAgain != nullptr &&
        std::strcmp(reinterpret_cast<char *>(saved), reinterpret_cast<char *>(savedAgain)) != 0) {
        fuzzutil::note("first: \"%s\"\nsecond: \"%s\"\n", reinterpret_cast<char *>(saved),
                       reinterpret_cast<char *>(savedAgain));
        fuzzutil::fail("uri", "xmlSaveUri is not stable over a parse of its own output");
    }
    freeString(savedAgain);
    xmlFreeURI(again);
    xmlFree(saved);
}

void parseAll(const std::string &s) {
    const char *str = s.c_str();
    if (xmlURIPtr uri = xmlParseURI(str)) {
        roundTrip(uri, 0);
        xmlPrintURI(fuzzutil::devNull(), uri);
        xmlFreeURI(uri);
    }
    if (xmlURIPtr uri = xmlParseURIRaw(str, 1)) {
        roundTrip(uri, 1);
        xmlFreeURI(uri);
    }
    if (xmlURIPtr uri = xmlCreateURI()) {
        xmlParseURIReference(uri, str);
        freeString(xmlSaveUri(uri));
        xmlFreeURI(uri);
    }
}

void escapes(const std::string &s, const std::string &list, uint8_t choice) {
    const xmlChar *str = fuzzutil::X(s);
    xmlChar *escaped = xmlURIEscapeStr(str, fuzzutil::X(list));
    if (escaped != nullptr) {
        // Unescaping gives the text back unless '%' itself was kept.
        if (list.find('%') == std::string::npos) {
            char *back = xmlURIUnescapeString(reinterpret_cast<const char *>(escaped), 0, nullptr);
            if (back != nullptr) {
                FUZZ_CHECK("uri", std::strcmp(back, s.c_str()) == 0);
                xmlFree(back);
            }
        }
        xmlFree(escaped);
    }
    freeString(xmlURIEscape(str));

    // Unescaping a prefix into a caller's buffer of exactly len + 1 bytes.
    size_t length = std::strlen(s.c_str());
    int len = length == 0 ? 0 : static_cast<int>(choice % (length + 1));
    size_t room = (len == 0 ? length : static_cast<size_t>(len)) + 1;
    std::vector<char> target(room);
    char *res = xmlURIUnescapeString(s.c_str(), len, target.data());
    if (res != nullptr) {
        FUZZ_CHECK("uri", res == target.data());
        FUZZ_CHECK("uri", std::memchr(target.data(), 0, room) != nullptr);
    }
}

void paths(const std::string &s) {
    const xmlChar *str = fuzzutil::X(s);
    freeString(xmlCanonicPath(str));
    freeString(xmlNormalizeWindowsPath(str));
    freeString(xmlPathToURI(str));

    std::vector<char> copy(s.c_str(), s.c_str() + std::strlen(s.c_str()) + 1);
    size_t before = std::strlen(copy.data());
    int normalised = xmlNormalizeURIPath(copy.data());
    FUZZ_CHECK("uri", normalised == 0);
    FUZZ_CHECK("uri", std::strlen(copy.data()) <= before);
}

bool parses(const char *s) {
    xmlURIPtr uri = xmlParseURI(s);
    if (uri == nullptr) return false;
    xmlFreeURI(uri);
    return true;
}

// Resolving a reference that parses against a base that parses gives a URI
// that parses.
void resolve(const std::string &ref, const std::string &base) {
    xmlChar *built = xmlBuildURI(fuzzutil::X(ref), fuzzutil::X(base));
    if (built == nullptr) return;
    if (parses(ref.c_str()) && parses(base.c_str()) &&
        !parses(reinterpret_cast<const char *>(built))) {
        fuzzutil::note("reference \"%s\" base \"%s\" built \"%s\"\n", ref.c_str(), base.c_str(),
                       reinterpret_cast<const char *>(built));
        fuzzutil::fail("uri", "xmlBuildURI result does not parse");
    }
    xmlFree(built);
}

bool sameField(const char *a, const char *b) {
    return a == nullptr || b == nullptr ? a == b : std::strcmp(a, b) == 0;
}

// A path of the plain kind: absolute, without empty, "." or ".." segments
// (which the resolution normalises away).
bool plainPath(const char *p) {
    if (p == nullptr || p[0] != '/') return false;
    for (const char *seg = p + 1;; ) {
        const char *end = std::strchr(seg, '/');
        std::size_t len = end != nullptr ? static_cast<std::size_t>(end - seg) : std::strlen(seg);
        if (end != nullptr && len == 0) return false;
        if ((len == 1 && seg[0] == '.') || (len == 2 && seg[0] == '.' && seg[1] == '.')) return false;
        if (end == nullptr) return true;
        seg = end + 1;
    }
}

// Between two URIs of one server with plain paths, the relative reference
// resolved against the base leads back to the URI: the same path, query
// and fragment.
void relativeRoundTrip(const std::string &uriText, const std::string &baseText) {
    xmlURIPtr u = xmlParseURI(uriText.c_str());
    xmlURIPtr b = xmlParseURI(baseText.c_str());
    bool eligible = u != nullptr && b != nullptr && u->scheme != nullptr &&
                    u->server != nullptr && sameField(u->scheme, b->scheme) &&
                    sameField(u->server, b->server) && u->port == b->port &&
                    u->user == nullptr && b->user == nullptr && u->opaque == nullptr &&
                    plainPath(u->path) && plainPath(b->path);
    xmlChar *rel = eligible ? xmlBuildRelativeURI(fuzzutil::X(uriText), fuzzutil::X(baseText)) : nullptr;
    xmlChar *back = rel != nullptr ? xmlBuildURI(rel, fuzzutil::X(baseText)) : nullptr;
    xmlURIPtr got = back != nullptr ? xmlParseURI(reinterpret_cast<const char *>(back)) : nullptr;
    if (rel != nullptr && back != nullptr &&
        (got == nullptr || !sameField(got->path, u->path) ||
         !sameField(got->query_raw, u->query_raw) || !sameField(got->fragment, u->fragment))) {
        fuzzutil::note("uri \"%s\" base \"%s\" relative \"%s\" back \"%s\"\n", uriText.c_str(),
                       baseText.c_str(), reinterpret_cast<const char *>(rel),
                       reinterpret_cast<const char *>(back));
        fuzzutil::fail("uri", "a relative reference resolves to another URI");
    }
    if (got != nullptr) xmlFreeURI(got);
    xmlFree(back);
    xmlFree(rel);
    if (u != nullptr) xmlFreeURI(u);
    if (b != nullptr) xmlFreeURI(b);
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t choice = in.byte();
    std::string first = in.until('\n');
    std::string second = in.rest();

    parseAll(first);
    escapes(first, second, choice);
    paths(first);

    resolve(first, second);
    resolve(second, first);
    freeString(xmlBuildRelativeURI(fuzzutil::X(first), fuzzutil::X(second)));
    freeString(xmlBuildRelativeURI(fuzzutil::X(second), fuzzutil::X(first)));
    relativeRoundTrip(first, second);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
