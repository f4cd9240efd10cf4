// Fixture of the HTML table tests: every test runs over the debugging
// allocator and must give back every block it took.
#ifndef OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H
#define OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H

#include <cstdlib>

#include <ostrel2/catalog.h>

#include "support/memory_checked.h"

namespace htmltest {

class MemoryChecked : public testsupport::MemoryChecked {
protected:
    // A missing file sends the entity loader to the catalogs, whose default
    // list is made once and kept: made here, before counting, from no
    // catalog file, so that no catalog on the machine plays a part.
    void SetUp() override {
        static const bool catalogsReady = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        testsupport::MemoryChecked::SetUp();
    }
};

}  // namespace htmltest

#endif  // OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H
