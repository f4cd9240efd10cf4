// Dynamic modules: loading a real shared object, symbol lookup and the
// module-domain reports of every failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/module.h>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::Report;

// Holds what the module reports share: the domain, the fatal level and no source position. str2 is
// the name of the library or symbol at fault, or empty when there is no such name. Callers check
// the number of reports before they index into them.
void expectReport(const Report &r, int code, const std::string &message,
                  const std::string &str2) {
    EXPECT_EQ(r.domain, XML_FROM_MODULE);
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.level, XML_ERR_FATAL);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.str2, str2);
    EXPECT_FALSE(r.located());
}

// Walks one handle through its whole life and watches the report count: no report while lookups
// succeed, one after the missing symbol, and still one after the close.
TEST(Module, OpenLookUpAndClose) {
    ErrorCapture errors;
    xmlModule *m = xmlModuleOpen(OSTREL2_TEST_MODULE, 0);
    ASSERT_NE(m, nullptr);

    void *sym = nullptr;
    ASSERT_EQ(xmlModuleSymbol(m, "ostrel2_fixture_answer", &sym), 0);
    ASSERT_NE(sym, nullptr);
    // The lookup gives a plain address, so the caller has to know the real signature before
    // calling through it.
    auto answer = reinterpret_cast<int (*)(void)>(sym);
    EXPECT_EQ(answer(), 42);

    // A symbol that exists with a null value is found, not reported.
    ASSERT_EQ(xmlModuleSymbol(m, "ostrel2_fixture_null", &sym), 0);
    // sym is the address of the fixture's variable, which is not null; the null is the value
    // stored at that address.
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(*static_cast<void **>(sym), nullptr);
    EXPECT_TRUE(errors.reports.empty());

    // A failed lookup uses the same code as a failed open, so the message and str2 are what tell
    // the two apart.
    EXPECT_EQ(xmlModuleSymbol(m, "ostrel2_fixture_missing", &sym), -1);
    ASSERT_EQ(errors.reports.size(), 1u);
    expectReport(errors.reports[0], XML_MODULE_OPEN,
                 "failed to find symbol: ostrel2_fixture_missing\n", "ostrel2_fixture_missing");

    EXPECT_EQ(xmlModuleClose(m), 0);
    EXPECT_EQ(errors.reports.size(), 1u);
}

// The message ends in a newline and contains the name, while str2 carries the bare name.
TEST(Module, OpenOfAMissingLibraryFails) {
    ErrorCapture errors;
    const char *name = "/nonexistent/libostrel2-none.so";
    EXPECT_EQ(xmlModuleOpen(name, XML_MODULE_LAZY), nullptr);
    ASSERT_EQ(errors.reports.size(), 1u);
    expectReport(errors.reports[0], XML_MODULE_OPEN, std::string("failed to open ") + name + "\n",
                 name);
}

// Makes five bad calls in a fixed order, and the loops rely on it: reports 0 to 2 come from symbol
// lookups, 3 and 4 from close and free.
TEST(Module, NullArgumentsAreReported) {
    ErrorCapture errors;
    xmlModule *m = xmlModuleOpen(OSTREL2_TEST_MODULE, 0);
    ASSERT_NE(m, nullptr);
    void *sym = nullptr;
    EXPECT_EQ(xmlModuleSymbol(nullptr, "x", &sym), -1);
    EXPECT_EQ(xmlModuleSymbol(m, nullptr, &sym), -1);
    EXPECT_EQ(xmlModuleSymbol(m, "x", nullptr), -1);
    EXPECT_EQ(xmlModuleClose(nullptr), -1);
    EXPECT_EQ(xmlModuleFree(nullptr), -1);
    ASSERT_EQ(errors.reports.size(), 5u);
    for (int i = 0; i < 3; ++i) expectReport(errors.reports[i], XML_MODULE_OPEN, "null parameter\n", "");
    for (int i = 3; i < 5; ++i)
        expectReport(errors.reports[i], XML_MODULE_CLOSE, "null module pointer\n", "");

    // Freeing keeps the library loaded: a second handle on it still works.
    xmlModule *again = xmlModuleOpen(OSTREL2_TEST_MODULE, 0);
    ASSERT_NE(again, nullptr);
    // Only the record behind m is released, so m must not be used after this line, while the
    // lookup through the other handle goes on.
    EXPECT_EQ(xmlModuleFree(m), 0);
    EXPECT_EQ(xmlModuleSymbol(again, "ostrel2_fixture_answer", &sym), 0);
    EXPECT_EQ(reinterpret_cast<int (*)(void)>(sym)(), 42);
    EXPECT_EQ(xmlModuleClose(again), 0);
}

TEST(Module, RecordAllocationFailure) {
    ErrorCapture errors;
    {
        // The first call of xmlMalloc fails, the rest go through.
        testsupport::FailingAllocator fail(
            {.failFrom = 0, .failCount = 1, .hooks = testsupport::kMallocHook});
        // The allocator ends with this block, so the report is examined with allocation working
        // normally again.
        EXPECT_EQ(xmlModuleOpen(OSTREL2_TEST_MODULE, 0), nullptr);
    }
    ASSERT_EQ(errors.reports.size(), 1u);
    expectReport(errors.reports[0], XML_ERR_NO_MEMORY,
                 "Memory allocation failed : creating module\n", "");
    // str1 names the step that ran out of memory, the same words that end the message.
    EXPECT_EQ(errors.reports[0].str1, "creating module");
}

// With no file name the handle covers the running program, so the test can look up the very
// function it has just called.
TEST(Module, ANullNameOpensTheProgramItself) {
    ErrorCapture errors;
    xmlModule *m = xmlModuleOpen(nullptr, 0);
    ASSERT_NE(m, nullptr);
    void *sym = nullptr;
    // The library is loaded into the program, so its exports are visible.
    EXPECT_EQ(xmlModuleSymbol(m, "xmlModuleOpen", &sym), 0);
    EXPECT_NE(sym, nullptr);
    EXPECT_EQ(xmlModuleClose(m), 0);
    EXPECT_TRUE(errors.reports.empty());
}

}  // namespace
