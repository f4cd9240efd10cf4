// Fixture of the HTML table tests: every test runs over the debugging
// allocator and must give back every block it took.
#ifndef OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H
#define OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>

#include <ostrel2/catalog.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>

namespace htmltest {

// The debugging allocator counts only the blocks it serves, so it is
// installed before main, ahead of any allocation by the library.
inline const bool debugAllocatorInstalled = [] {
    xmlGcMemSetup(xmlMemFree, xmlMemMalloc, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
    return true;
}();

class MemoryChecked : public ::testing::Test {
protected:
    // The last-error record keeps copies of a report's strings: emptied on
    // both sides so that only the test's own blocks count.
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
        xmlResetLastError();
        blocks_ = xmlMemBlocks();
    }
    void TearDown() override {
        xmlResetLastError();
        EXPECT_EQ(xmlMemBlocks(), blocks_) << "blocks leaked";
    }

private:
    int blocks_ = 0;
};

}  // namespace htmltest

#endif  // OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H
