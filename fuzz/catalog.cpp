// Fuzzes the catalog readers: SGML catalog text (normal and super mode) and
// XML catalog files, with lookups, dumps, additions and removals on what
// they read.
//
// Input: a first byte choosing the reader, then the file's content. The
// content is written to a scratch file, since catalogs are read from files.
#include "fuzz_common.h"

#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 65536;

// A file of the process's own, rewritten for every input.
const char *scratchPath() {
    static std::string path;
    if (path.empty()) {
        char templ[] = "/tmp/ostrel2-fuzz-catalog-XXXXXX";
        int fd = mkstemp(templ);
        if (fd < 0) return nullptr;
        close(fd);
        path = templ;
    }
    return path.c_str();
}

bool writeScratch(const std::string &content) {
    const char *path = scratchPath();
    if (path == nullptr) return false;
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    return std::fclose(f) == 0 && ok;
}

void freeString(xmlChar *s) {
    if (s != nullptr) xmlFree(s);
}

void exercise(xmlCatalogPtr catal) {
    static const char *const ids[] = {"-//EX//DTD X//EN", "urn:publicid:-:EX:DTD+X:EN",
                                      "http://example.org/x.dtd", "file:///a/b/c.dtd",
                                      "urn:x", "a"};
    for (const char *pub : ids)
        for (const char *sys : ids) {
            xmlChar *r = xmlACatalogResolve(catal, fuzzutil::X(pub), fuzzutil::X(sys));
            // A result is a real string, never an internal marker.
            if (r != nullptr) FUZZ_CHECK("catalog", xmlStrlen(r) >= 0);
            freeString(r);
        }
    for (const char *id : ids) freeString(xmlACatalogResolveURI(catal, fuzzutil::X(id)));
    xmlACatalogDump(catal, fuzzutil::devNull());
    xmlCatalogIsEmpty(catal);
    xmlACatalogRemove(catal, fuzzutil::X("a"));
    xmlACatalogAdd(catal, fuzzutil::X("SYSTEM"), fuzzutil::X("urn:added"), fuzzutil::X("x"));
    xmlACatalogAdd(catal, fuzzutil::X("system"), fuzzutil::X("urn:added"), fuzzutil::X("x"));
    xmlConvertSGMLCatalog(catal);
    xmlACatalogDump(catal, fuzzutil::devNull());
}

int runOne(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzutil::QuietErrors quiet;
    fuzzutil::Cursor in(data, size);
    uint8_t choice = in.byte();
    if (!writeScratch(in.rest())) return 0;
    const char *path = scratchPath();
    xmlCatalogPtr catal =
        (choice & 1) != 0 ? xmlLoadSGMLSuperCatalog(path) : xmlLoadACatalog(path);
    if (catal != nullptr) {
        exercise(catal);
        xmlFreeCatalog(catal);
    }
    // The loaded-file table keeps what was read: drop it with each input.
    xmlCatalogCleanup();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzutil::runWithAllocationFailures(data, size, runOne);
}
