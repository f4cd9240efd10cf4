// Fixture of the HTML table tests: every test runs over the debugging
// allocator and must give back every block it took, and no catalog of the
// machine plays a part in loading files.
#ifndef OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H
#define OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H

#include "support/memory_checked.h"

namespace htmltest {

using MemoryChecked = testsupport::MemoryCheckedNoCatalogs;

}  // namespace htmltest

#endif  // OSTREL2_TESTS_HTML_HTML_TEST_SUPPORT_H
