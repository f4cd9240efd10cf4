// Shared set-up of the catalog tests: a scratch folder for catalog files,
// the default catalog reset around each test, and small readers.
#ifndef OSTREL2_TESTS_PARSER_CATALOG_TEST_UTIL_H
#define OSTREL2_TESTS_PARSER_CATALOG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <ostrel2/catalog.h>
#include <ostrel2/memory.h>

#include "io/io_test_util.h"
#include "support/test_support.h"

namespace cattest {

inline const char *kNs = "urn:oasis:names:tc:entity:xmlns:xml:catalog";

// An XML catalog document around the given entries.
inline std::string xmlCatalog(const std::string &entries, const std::string &rootAttrs = "") {
    return std::string("<?xml version=\"1.0\"?>\n<catalog xmlns=\"") + kNs + "\"" + rootAttrs +
           ">\n" + entries + "</catalog>\n";
}

// The string a lookup returned (freed), "(null)" for NULL.
inline std::string take(xmlChar *s) {
    std::string out = testsupport::S(s);
    if (s != nullptr) xmlFree(s);
    return out;
}

// What a dump function writes to a FILE.
template <class Fn>
std::string captureFile(Fn fn) {
    FILE *f = std::tmpfile();
    if (f == nullptr) return "";
    fn(f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Each test starts and ends with no default catalog and the load-time
// settings, and lists its own catalog files, so that nothing installed on
// the machine takes part.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        xmlCatalogCleanup();
        xmlCatalogSetDefaults(XML_CATA_ALLOW_ALL);
        xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_PUBLIC);
        xmlCatalogSetDebug(0);
        setenv("XML_CATALOG_FILES", dir.file("none.xml").c_str(), 1);
    }
    void TearDown() override {
        xmlCatalogCleanup();
        xmlCatalogSetDefaults(XML_CATA_ALLOW_ALL);
        xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_PUBLIC);
        unsetenv("XML_CATALOG_FILES");
    }
    // Writes a file of the scratch folder and returns its path.
    std::string write(const std::string &name, const std::string &content) {
        std::string path = dir.file(name);
        iotest::writeFile(path, content);
        return path;
    }
    std::string url(const std::string &name) const { return "file://" + dir.file(name); }

    iotest::ScratchDir dir;
};

}  // namespace cattest

#endif
