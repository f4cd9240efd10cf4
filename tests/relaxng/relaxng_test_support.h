// Shared helpers of the RELAX NG tests: parsing a schema from memory, a
// document or a file with every report collected, and capturing a dump.
#ifndef OSTREL2_TESTS_RELAXNG_TEST_SUPPORT_H
#define OSTREL2_TESTS_RELAXNG_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/schemastypes.h>

#include "support/memory_checked.h"
#include "support/test_support.h"

namespace rngtest {

// The memory-checked fixture of the RELAX NG tests: the process-wide
// registry of datatype libraries, made on the first parse and kept, and the
// table of XML Schema types behind one of them, are made before the blocks
// are counted.
class RngMemoryChecked : public testsupport::MemoryCheckedNoCatalogs {
protected:
    void SetUp() override {
        xmlRelaxNGInitTypes();
        xmlSchemaInitTypes();
        testsupport::MemoryCheckedNoCatalogs::SetUp();
    }
};

// One report of the schema parser: code and message.
struct Seen {
    int code;
    std::string message;
    bool operator==(const Seen &o) const { return code == o.code && message == o.message; }
};

inline std::ostream &operator<<(std::ostream &os, const Seen &s) {
    return os << "{" << s.code << ", \"" << s.message << "\"}";
}

// The reports of domain 18 among those collected.
inline std::vector<Seen> parserReports(const testsupport::ErrorCapture &errors) {
    std::vector<Seen> out;
    for (const auto &r : errors.reports)
        if (r.domain == XML_FROM_RELAXNGP) out.push_back(Seen{r.code, r.message});
    return out;
}

// Parses through ctxt (freed here); the schema or NULL.
inline xmlRelaxNGPtr parseWith(xmlRelaxNGParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    xmlRelaxNGPtr schema = xmlRelaxNGParse(ctxt);
    xmlRelaxNGFreeParserCtxt(ctxt);
    return schema;
}

inline xmlRelaxNGPtr parseMemory(const std::string &text) {
    return parseWith(xmlRelaxNGNewMemParserCtxt(text.data(), static_cast<int>(text.size())));
}

// What a dump function writes for a schema.
template <class Dump>
std::string captureDump(Dump dump, xmlRelaxNGPtr schema) {
    FILE *f = tmpfile();
    if (f == nullptr) return "<no tmpfile>";
    dump(f, schema);
    fflush(f);
    rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// The schema text with the structure namespace declared on its root.
inline std::string rng(const std::string &root, const std::string &attrs,
                       const std::string &content) {
    return "<" + root + " xmlns='http://relaxng.org/ns/structure/1.0'" + attrs + ">" + content +
           "</" + root + ">";
}

}  // namespace rngtest

#endif  // OSTREL2_TESTS_RELAXNG_TEST_SUPPORT_H
