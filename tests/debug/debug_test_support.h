// Helpers of the debug tests: the text a dump prints, parsed documents
// freed with their owner.
#ifndef OSTREL2_TESTS_DEBUG_DEBUG_TEST_SUPPORT_H
#define OSTREL2_TESTS_DEBUG_DEBUG_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <ostrel2/ostrel2.h>

#include "support/memory_checked.h"
#include "support/test_support.h"

namespace debugtest {

using testsupport::OwnedDoc;
using testsupport::S;
using testsupport::X;

// What fn prints on the stream it is given.
inline std::string printed(const std::function<void(FILE *)> &fn) {
    char *mem = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&mem, &size);
    if (out == nullptr) return "(no stream)";
    fn(out);
    std::fclose(out);
    std::string text(mem, size);
    std::free(mem);
    return text;
}

inline OwnedDoc parse(const std::string &xml, int options = 0) {
    return OwnedDoc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  options));
}

inline xmlNodePtr root(const OwnedDoc &doc) { return xmlDocGetRootElement(doc.get()); }

}  // namespace debugtest

#endif  // OSTREL2_TESTS_DEBUG_DEBUG_TEST_SUPPORT_H
