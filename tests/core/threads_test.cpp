// Mutexes, recursive mutexes, thread identity and the per-thread records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/threads.h>

#include "support/test_support.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

TEST(Mutex, CounterUnderContentionIsExact) {
    xmlMutexPtr m = xmlNewMutex();
    ASSERT_NE(m, nullptr);
    long counter = 0;  // deliberately not atomic: the mutex must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                xmlMutexLock(m);
                counter++;
                xmlMutexUnlock(m);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    xmlFreeMutex(m);
}

TEST(Mutex, NullMutexesAreIgnored) {
    xmlMutexLock(nullptr);
    xmlMutexUnlock(nullptr);
    xmlFreeMutex(nullptr);
    xmlRMutexLock(nullptr);
    xmlRMutexUnlock(nullptr);
    xmlFreeRMutex(nullptr);
}

TEST(RMutex, OwnerReentersAndOthersWaitForTheLastUnlock) {
    xmlRMutexPtr r = xmlNewRMutex();
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; i++)
        xmlRMutexLock(r);  // must not deadlock on re-entry

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        xmlRMutexLock(r);
        acquired = true;
        xmlRMutexUnlock(r);
    });
    for (int i = 0; i < 2; i++) {
        xmlRMutexUnlock(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(acquired.load()) << "taken while still held " << 2 - i << " time(s)";
    }
    xmlRMutexUnlock(r);
    other.join();
    EXPECT_TRUE(acquired.load());

    // Free again: the owner can take it afresh.
    xmlRMutexLock(r);
    xmlRMutexUnlock(r);
    xmlFreeRMutex(r);
}

TEST(RMutex, NestedCounterUnderContentionIsExact) {
    xmlRMutexPtr r = xmlNewRMutex();
    ASSERT_NE(r, nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds / 4; i++) {
                xmlRMutexLock(r);
                xmlRMutexLock(r);
                counter++;
                xmlRMutexUnlock(r);
                counter++;
                xmlRMutexUnlock(r);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * (kRounds / 4) * 2);
    xmlFreeRMutex(r);
}

TEST(Threads, MainThreadIsTheInitialiser) {
    // Whatever thread initialised the library before, this one does now.
    xmlCleanupParser();
    xmlInitParser();
    EXPECT_EQ(xmlIsMainThread(), 1);
    int other = -1;
    std::thread([&] { other = xmlIsMainThread(); }).join();
    EXPECT_EQ(other, 0);
}

TEST(Threads, ThreadIdIsTheKernelId) {
    EXPECT_EQ(xmlGetThreadId(), static_cast<int>(::gettid()));
    std::set<int> ids;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::vector<int> seen(kThreads);
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            seen[t] = xmlGetThreadId();
            EXPECT_EQ(seen[t], static_cast<int>(::gettid()));
            // Stay alive until all have read their id, so none is reused.
            ready++;
            while (ready.load() < kThreads)
                std::this_thread::yield();
        });
    for (auto &t : threads)
        t.join();
    ids.insert(seen.begin(), seen.end());
    ids.insert(xmlGetThreadId());
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads) + 1);
}

TEST(Threads, EachThreadKeepsOneRecord) {
    xmlInitParser();
    // Both threads live at once, so the two records cannot share an address.
    std::atomic<int> arrived{0};
    xmlGlobalStatePtr first[2] = {nullptr, nullptr}, again[2] = {nullptr, nullptr};
    auto body = [&](int i) {
        first[i] = xmlGetGlobalState();
        arrived++;
        while (arrived.load() < 2)
            std::this_thread::yield();
        again[i] = xmlGetGlobalState();
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    ASSERT_NE(first[0], nullptr);
    ASSERT_NE(first[1], nullptr);
    EXPECT_EQ(first[0], again[0]);
    EXPECT_EQ(first[1], again[1]);
    EXPECT_NE(first[0], first[1]);
}

// The header maps the setting names to the calling thread's copy: a write on
// a secondary thread changes that thread only.
TEST(Threads, SettingNamesReachTheCallersCopy) {
    xmlInitParser();
    int mainBefore = xmlKeepBlanksDefaultValue;
    int seenInThread = -1;
    std::thread([&] {
        xmlKeepBlanksDefaultValue = 0;
        seenInThread = *__xmlKeepBlanksDefaultValue();
    }).join();
    EXPECT_EQ(seenInThread, 0);
    EXPECT_EQ(xmlKeepBlanksDefaultValue, mainBefore);
    EXPECT_EQ(&xmlKeepBlanksDefaultValue, __xmlKeepBlanksDefaultValue());
}

// The library's thread-local block comes from the static block that a
// library loaded with dlopen (as the Python module loads it) shares with
// every other such library: it must stay within what that block keeps
// free for them (512 bytes by default), or loading fails.
TEST(Threads, ThreadLocalBlockStaysSmall) {
    struct Found {
        bool seen = false;
        size_t tls = 0;
    } found;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) {
            auto *f = static_cast<Found *>(data);
            if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libostrel22") == nullptr)
                return 0;
            f->seen = true;
            for (int i = 0; i < info->dlpi_phnum; i++)
                if (info->dlpi_phdr[i].p_type == PT_TLS) f->tls = info->dlpi_phdr[i].p_memsz;
            return 1;
        },
        &found);
    ASSERT_TRUE(found.seen);
    EXPECT_LE(found.tls, 512u);
}

// Counting hooks: the record's last error owns strings allocated through the
// hooks, and the thread's end must free them.
TEST(Threads, ThreadEndFreesItsRecordAndLastError) {
    xmlInitParser();
    testsupport::FailingAllocator counting;

    std::thread([&] {
        xmlError *last = __xmlLastError();
        last->code = XML_ERR_INTERNAL_ERROR;
        last->domain = XML_FROM_PARSER;
        last->level = XML_ERR_ERROR;
        last->message = xmlMemStrdup("lost\n");
        last->file = xmlMemStrdup("doc.xml");
        last->str1 = xmlMemStrdup("one");
        EXPECT_EQ(counting.live(), 3);
    }).join();
    EXPECT_EQ(counting.live(), 0);
}

}  // namespace
