// Core's entry points that need the library set up start it themselves,
// through the one hook the parser's initialisation fills in.
#include <gtest/gtest.h>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/threads.h>

#include <functional>
#include <thread>

namespace {

// Each entry point runs first on a fresh thread after a clean-up. If it
// started the library, the per-thread records exist at once (the state
// accessor never starts the library itself), and that thread, not this
// one, is the main thread.
TEST(Startup, CoreEntryPointsInitialiseTheLibrary) {
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"xmlDictCreate", [] { xmlDictFree(xmlDictCreate()); }},
        {"xmlInitializeDict", [] { EXPECT_EQ(xmlInitializeDict(), 0); }},
        {"xmlHashCreate", [] { xmlHashFree(xmlHashCreate(0), nullptr); }},
        {"xmlInitGlobals", [] { xmlInitGlobals(); }},
        {"xmlInitThreads", [] { xmlInitThreads(); }},
        {"xmlMemMalloc", [] { xmlMemFree(xmlMemMalloc(16)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlCleanupParser();
        bool started = false;
        std::thread([&] {
            c.call();
            started = xmlGetGlobalState() != nullptr;
        }).join();
        EXPECT_TRUE(started);
        EXPECT_EQ(xmlIsMainThread(), 0);
    }
    xmlCleanupParser();
    xmlInitParser();
    EXPECT_EQ(xmlIsMainThread(), 1);
}

}  // namespace
