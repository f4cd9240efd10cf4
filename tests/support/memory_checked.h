// Fixtures of the tests that run over the debugging allocator: each test must
// give back every block it took.
#ifndef OSTREL2_TESTS_SUPPORT_MEMORY_CHECKED_H
#define OSTREL2_TESTS_SUPPORT_MEMORY_CHECKED_H

#include <gtest/gtest.h>

#include <cstdlib>

#include <ostrel2/catalog.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>

namespace testsupport {

// The debugging allocator counts blocks only when it serves them, so it is
// installed before main, ahead of any allocation by the library (installing
// the same hooks again elsewhere is harmless).
inline const bool debugAllocatorInstalled = [] {
    xmlGcMemSetup(xmlMemFree, xmlMemMalloc, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
    return true;
}();

class MemoryChecked : public ::testing::Test {
protected:
    // The thread's last-error record keeps copies of the last report's
    // strings; it is emptied on both sides so that only the test's own
    // blocks are counted.
    void SetUp() override {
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

// The same for tests that may load files: a missing one sends the entity
// loader to the catalogs, whose default list is made once and kept: made
// here, before counting, from no catalog file, so that no catalog on the
// machine plays a part.
class MemoryCheckedNoCatalogs : public MemoryChecked {
protected:
    void SetUp() override {
        static const bool catalogsReady = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        MemoryChecked::SetUp();
    }
};

}  // namespace testsupport

#endif  // OSTREL2_TESTS_SUPPORT_MEMORY_CHECKED_H
