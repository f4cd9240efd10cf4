// Library initialisation and clean-up, the unload guard and the version check.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/threads.h>
#include <ostrel2/version.h>
#include <ostrel2/xpath.h>

#include "support/test_support.h"

namespace {

TEST(Init, ManyThreadsAtOnceInitialiseOnce) {
    // The race is for the first initialisation: start from a library that
    // is not initialised, whatever ran before in this process.
    xmlCleanupParser();
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> mains{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&] {
            ready++;
            while (!go.load())
                std::this_thread::yield();
            xmlInitParser();
            // Whoever won the race is the main thread, and only it.
            mains += xmlIsMainThread();
            // Every thread sees a finished initialisation.
            EXPECT_TRUE(std::isnan(xmlXPathNAN));
        });
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(mains.load(), 1);
    EXPECT_EQ(xmlIsMainThread(), 0);
    // The winner has exited: leave the library to be initialised again by
    // the thread that runs the next test, as it would be in a new process.
    xmlCleanupParser();
}

TEST(Init, XPathDoublesAfterInit) {
    xmlInitParser();
    EXPECT_TRUE(std::isnan(xmlXPathNAN));
    EXPECT_TRUE(std::isinf(xmlXPathPINF));
    EXPECT_GT(xmlXPathPINF, 0.0);
    EXPECT_TRUE(std::isinf(xmlXPathNINF));
    EXPECT_LT(xmlXPathNINF, 0.0);
}

TEST(Init, CleanupResetsMainLastErrorAndReinitRecordsTheNewThread) {
    xmlInitParser();
    xmlCleanupParser();
    xmlCleanupParser();  // a second clean-up finds nothing to do

    // Re-initialised by a thread, which becomes the main thread.
    int mainInThread = -1;
    std::thread([&] {
        xmlInitParser();
        mainInThread = xmlIsMainThread();
    }).join();
    EXPECT_EQ(mainInThread, 1);
    EXPECT_EQ(xmlIsMainThread(), 0);
    xmlCleanupParser();

    xmlInitParser();
    EXPECT_EQ(xmlIsMainThread(), 1);
    xmlError *last = __xmlLastError();
    last->code = XML_ERR_INTERNAL_ERROR;
    last->level = XML_ERR_ERROR;
    last->message = xmlMemStrdup("pending\n");
    xmlCleanupParser();
    xmlInitParser();
    EXPECT_EQ(__xmlLastError()->code, 0);
    EXPECT_EQ(__xmlLastError()->message, nullptr);
}

// Hooks that read settings and re-enter the initialisation while it runs:
// an allocation made by an initialisation step must neither deadlock nor
// start a nested initialisation.
void reenter(testsupport::AllocHook hook) {
    xmlInitParser();
    if (hook == testsupport::kMallocHook || hook == testsupport::kAtomicHook) {
        (void)xmlIsMainThread();
        (void)__xmlLastError();
    } else if (hook == testsupport::kReallocHook) {
        (void)__xmlGenericError();
    }
}

TEST(Init, StepsMayReenterThroughTheHooks) {
    testsupport::FailingAllocator hooks({.onCall = reenter});
    for (int round = 0; round < 3; round++) {
        xmlInitParser();
        EXPECT_EQ(xmlIsMainThread(), 1);
        xmlCleanupParser();
    }
    xmlInitParser();
}

// Everything left to read on fd, which is then closed.
std::string readAndClose(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

// Runs fn in a child process that then exits normally (running the
// library's unload clean-up) and returns what the child wrote to the pipe.
template <typename F>
std::string inChild(F fn) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        fn(fds[1]);
        exit(0);
    }
    close(fds[1]);
    std::string out = readAndClose(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "<child failed>";
    return out;
}

int childPipe = -1;
void tellingFree(void *p) {
    if (p != nullptr && childPipe >= 0) {
        ssize_t w = write(childPipe, "free;", 5);
        (void)w;
    }
    free(p);
}

TEST(Init, UnloadSkipsCleanupWhenFreeIsNotTheRuntimes) {
    std::string out = inChild([](int fd) {
        childPipe = fd;
        xmlInitParser();
        xmlMemSetup(tellingFree, malloc, realloc, strdup);
        xmlError *last = __xmlLastError();
        last->code = XML_ERR_INTERNAL_ERROR;
        last->message = strdup("left for the unload\n");
        // exit: the clean-up would free the message through tellingFree.
    });
    EXPECT_EQ(out, "");
}

TEST(Init, UnloadRunsCleanupWithTheRuntimesFree) {
    // The clean-up runs at exit; the child must exit normally.
    std::string out = inChild([](int fd) {
        xmlInitParser();
        xmlError *last = __xmlLastError();
        last->code = XML_ERR_INTERNAL_ERROR;
        last->message = xmlMemStrdup("freed at unload\n");
        ssize_t w = write(fd, "ok", 2);
        (void)w;
    });
    EXPECT_EQ(out, "ok");
}

// Runs fn with standard error redirected into a pipe; returns what it wrote.
template <typename F>
std::string withStderr(F fn) {
    fflush(stderr);
    int saved = dup(2);
    int fds[2];
    if (saved < 0 || pipe(fds) != 0)
        return "<redirect failed>";
    dup2(fds[1], 2);
    close(fds[1]);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return readAndClose(fds[0]);
}

TEST(CheckVersion, ExactMessages) {
    struct Case {
        int version;
        std::string handler;
        std::string stderrText;
    };
    // The cases follow the library's own version: same minor (any micro),
    // older minor, newer minor, older and newer major.
    const int major = OSTREL2_VERSION / 10000;
    const int minor = OSTREL2_VERSION / 100;  // major * 100 + minor
    auto warning = [&](int callerMinor) {
        return "Warning: program compiled against ostrel " + std::to_string(callerMinor) +
               " using older " + std::to_string(minor) + "\n";
    };
    auto fatal = [&](int callerMajor) {
        return "Fatal: program compiled against ostrel " + std::to_string(callerMajor) +
               " using ostrel " + std::to_string(major) + "\n";
    };
    const Case cases[] = {
        {OSTREL2_VERSION, "", ""},
        {minor * 100 + 99, "", ""},
        {major * 10000, "", ""},
        {(minor + 1) * 100, warning(minor + 1), ""},
        {(major - 1) * 10000 + OSTREL2_VERSION % 10000, fatal(major - 1), fatal(major - 1)},
        {(major + 1) * 10000, fatal(major + 1) + warning((major + 1) * 100), fatal(major + 1)},
    };
    xmlInitParser();
    testsupport::GenericCapture captured;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        captured.clear();
        std::string err = withStderr([&] { xmlCheckVersion(c.version); });
        EXPECT_EQ(captured.text, c.handler);
        EXPECT_EQ(err, c.stderrText);
    }
}

// The one place that pins the version this library implements; every other
// test follows the generated macros. At that version, a caller of the next
// minor version gets the warning naming 212 and 211.
TEST(CheckVersion, SpecifiedVersionValues) {
    EXPECT_EQ(OSTREL2_VERSION, 21105);
    EXPECT_STREQ(OSTREL2_VERSION_STRING, "21105");
    EXPECT_STREQ(OSTREL2_DOTTED_VERSION, "2.11.5");
    EXPECT_EQ(std::strncmp(*__xmlParserVersion(), "21105", 5), 0);

    xmlInitParser();
    testsupport::GenericCapture captured;
    std::string err = withStderr([] { xmlCheckVersion(21200); });
    EXPECT_EQ(captured.text, "Warning: program compiled against ostrel 212 using older 211\n");
    EXPECT_EQ(err, "");
}

// The three macros describe one version.
TEST(CheckVersion, MacrosAgree) {
    EXPECT_EQ(std::to_string(OSTREL2_VERSION), OSTREL2_VERSION_STRING);
    const std::string dotted = std::to_string(OSTREL2_VERSION / 10000) + "." +
                               std::to_string(OSTREL2_VERSION / 100 % 100) + "." +
                               std::to_string(OSTREL2_VERSION % 100);
    EXPECT_EQ(dotted, OSTREL2_DOTTED_VERSION);
}

TEST(CheckVersion, InitialisesTheLibrary) {
    xmlCheckVersion(OSTREL2_VERSION);
    EXPECT_EQ(xmlIsMainThread(), 1);
    EXPECT_TRUE(std::isnan(xmlXPathNAN));
}

}  // namespace
