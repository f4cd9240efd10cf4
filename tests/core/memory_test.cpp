// Allocator hooks and the debugging allocator.
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostrel2::memory::BlockKind;
using ostrel2::memory::headerOf;
using ostrel2::memory::kHeaderSize;
using ostrel2::memory::kLiveTag;

// The debugging allocator reports through the calling thread's generic
// handler.
using testsupport::GenericCapture;
using testsupport::SavedHooks;

// Gives an address in %p form, both to match the allocator's reports and to fill XML_MEM_TRACE.
std::string pointerText(const void *p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Runs body in a forked child, so that what it changes (environment, the
// library's initialisation, the hooks) stays there; the child's failures
// fail the test.
template <typename Body>
void inChild(Body body) {
    // Flushes first, since output still buffered at the fork would be duplicated in the child and
    // written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the parent, and with
        // them the stdio flush, hence the explicit one before it. The exit code is the only thing
        // that carries the child's result back.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal, for example after a crash, has no exit code, so this is checked
    // before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The allocator reads its environment variables when the library
// initialises: set one and initialise afresh.
void setMemEnvironment(const char *name, const std::string &value) {
    // The variable and the fresh initialisation affect the whole process, so the tests call this
    // only inside inChild. The cleanup has to come before the initialisation, or the library would
    // still count as initialised.
    setenv(name, value.c_str(), 1);
    xmlCleanupParser();
    xmlInitParser();
}

void *otherMalloc(size_t n) { return std::malloc(n); }
// Does the same as otherMalloc but is a separate function, so that a comparison of addresses can
// tell which of the two is installed.
void *otherAtomic(size_t n) { return std::malloc(n); }
void *otherRealloc(void *p, size_t n) { return std::realloc(p, n); }
void otherFree(void *p) { std::free(p); }
char *otherStrdup(const char *s) { return strdup(s); }

TEST(MemoryHooks, DefaultsAllocateAndCopy) {
    void *p = xmlMalloc(16);
    ASSERT_NE(p, nullptr);
    p = xmlRealloc(p, 64);
    ASSERT_NE(p, nullptr);
    xmlFree(p);
    void *a = xmlMallocAtomic(8);
    ASSERT_NE(a, nullptr);
    xmlFree(a);
    char *copy = xmlMemStrdup("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    xmlFree(copy);
    // Copying a null string gives null instead of reading through it.
    EXPECT_EQ(xmlMemStrdup(nullptr), nullptr);
}

TEST(MemoryHooks, SetupAndGet) {
    SavedHooks saved;
    xmlFreeFunc f0;
    xmlMallocFunc m0, ma0;
    xmlReallocFunc r0;
    xmlStrdupFunc s0;
    // Reads the starting hooks instead of assuming them, so the comparisons below hold whatever
    // was installed before.
    xmlGcMemGet(&f0, &m0, &ma0, &r0, &s0);

    // Any NULL argument: refused, and not one hook changes.
    const struct {
        bool f, m, r, s;
    } nulls[] = {{true, false, false, false}, {false, true, false, false},
                 {false, false, true, false}, {false, false, false, true}};
    for (const auto &n : nulls) {
        // Each row nulls one argument and leaves the others valid, so a refusal can only be due to
        // that one. The atomic function has its own case after the loop, because xmlMemSetup has
        // no such parameter.
        EXPECT_EQ(xmlMemSetup(n.f ? nullptr : otherFree, n.m ? nullptr : otherMalloc,
                              n.r ? nullptr : otherRealloc, n.s ? nullptr : otherStrdup),
                  -1);
        EXPECT_EQ(xmlGcMemSetup(n.f ? nullptr : otherFree, n.m ? nullptr : otherMalloc,
                                otherAtomic, n.r ? nullptr : otherRealloc,
                                n.s ? nullptr : otherStrdup),
                  -1);
    }
    EXPECT_EQ(xmlGcMemSetup(otherFree, otherMalloc, nullptr, otherRealloc, otherStrdup), -1);
    // After nine refused calls all five hooks must be unchanged. A setup that stored some
    // functions before it met the null one would be caught here.
    EXPECT_EQ(xmlFree, f0);
    EXPECT_EQ(xmlMalloc, m0);
    EXPECT_EQ(xmlMallocAtomic, ma0);
    EXPECT_EQ(xmlRealloc, r0);
    EXPECT_EQ(xmlMemStrdup, s0);

    // Four functions: the atomic hook follows the plain one.
    ASSERT_EQ(xmlMemSetup(otherFree, otherMalloc, otherRealloc, otherStrdup), 0);
    // Without this, atomic blocks would still come from the previous allocator and be released by
    // the new free function.
    EXPECT_EQ(xmlMallocAtomic, &otherMalloc);
    xmlFreeFunc f;
    xmlMallocFunc m;
    xmlReallocFunc r;
    xmlStrdupFunc s;
    EXPECT_EQ(xmlMemGet(&f, &m, &r, &s), 0);
    EXPECT_EQ(f, &otherFree);
    EXPECT_EQ(m, &otherMalloc);
    EXPECT_EQ(r, &otherRealloc);
    EXPECT_EQ(s, &otherStrdup);

    ASSERT_EQ(xmlGcMemSetup(otherFree, otherMalloc, otherAtomic, otherRealloc, otherStrdup), 0);
    xmlMallocFunc ma = nullptr;
    // NULL out-pointers are skipped.
    EXPECT_EQ(xmlGcMemGet(nullptr, nullptr, &ma, nullptr, nullptr), 0);
    EXPECT_EQ(ma, &otherAtomic);
    EXPECT_EQ(xmlMemGet(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(DebugAllocator, CountsBlocksAndKeepsThemAligned) {
    // Counts are compared with a starting value, not with zero, because blocks from elsewhere in
    // the process may be live.
    int blocks = xmlMemBlocks();
    int used = xmlMemUsed();
    void *a = xmlMallocLoc(10, "a.c", 1);
    void *b = xmlMallocAtomicLoc(33, "b.c", 2);
    char *c = xmlMemStrdupLoc("hello", "c.c", 3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(xmlMemBlocks(), blocks + 3);
    // Only the requested bytes count, not the header: 10, 33, and 6 for the five letters of the
    // string plus its terminator.
    EXPECT_EQ(xmlMemUsed(), used + 10 + 33 + 6);
    // The header sits in front of the caller's area, so the allocator has to keep the area aligned
    // for every type in spite of that offset.
    for (void *p : {a, b, static_cast<void *>(c)})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(xmlMemSize(a), 10u);
    EXPECT_EQ(xmlMemSize(b), 33u);
    EXPECT_EQ(xmlMemSize(c), 6u);
    EXPECT_EQ(xmlMemSize(nullptr), 0u);
    EXPECT_STREQ(c, "hello");

    // headerOf steps back from the caller's pointer to the bookkeeping record. That is meaningful
    // only for a live block of this allocator.
    auto *ha = headerOf(a);
    EXPECT_EQ(ha->tag, kLiveTag);
    EXPECT_EQ(ha->kind, BlockKind::Malloc);
    EXPECT_STREQ(ha->file, "a.c");
    EXPECT_EQ(ha->line, 1u);
    EXPECT_EQ(headerOf(b)->kind, BlockKind::MallocAtomic);
    EXPECT_EQ(headerOf(c)->kind, BlockKind::Strdup);
    // Numbers are taken in order from one counter.
    EXPECT_EQ(headerOf(b)->number, ha->number + 1);
    EXPECT_EQ(headerOf(c)->number, ha->number + 2);

    xmlMemFree(a);
    xmlMemFree(b);
    xmlMemFree(c);
    // Freeing null is allowed and changes neither counter.
    xmlMemFree(nullptr);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
    EXPECT_EQ(xmlMemStrdupLoc(nullptr, "x.c", 1), nullptr);
}

TEST(DebugAllocator, HookFormsRecordNoCaller) {
    void *p = xmlMemMalloc(4);
    ASSERT_NE(p, nullptr);
    // The hook signatures have no room for a file and line, so these placeholders are stored
    // instead. Reallocation through a hook stores them too.
    EXPECT_STREQ(headerOf(p)->file, "none");
    EXPECT_EQ(headerOf(p)->line, 0u);
    p = xmlMemRealloc(p, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(headerOf(p)->file, "none");
    char *s = xmlMemoryStrdup("ab");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(headerOf(s)->file, "none");
    EXPECT_EQ(headerOf(s)->kind, BlockKind::Strdup);
    xmlMemFree(p);
    xmlMemFree(s);
}

TEST(DebugAllocator, ReallocationKeepsNumberAndContent) {
    int blocks = xmlMemBlocks();
    int used = xmlMemUsed();
    // A NULL block is an allocation.
    auto *p = static_cast<char *>(xmlReallocLoc(nullptr, 5, "r.c", 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(headerOf(p)->kind, BlockKind::Malloc);
    std::size_t number = headerOf(p)->number;
    // Five bytes include the terminator, which makes the string comparisons after the reallocation
    // valid.
    std::memcpy(p, "abcd", 5);

    p = static_cast<char *>(xmlReallocLoc(p, 4000, "r.c", 11));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abcd");
    EXPECT_EQ(headerOf(p)->kind, BlockKind::Realloc);
    // The number identifies the block for its whole life, while kind and line follow the latest
    // call.
    EXPECT_EQ(headerOf(p)->number, number);
    EXPECT_EQ(headerOf(p)->line, 11u);
    EXPECT_EQ(xmlMemSize(p), 4000u);
    EXPECT_EQ(xmlMemBlocks(), blocks + 1);
    // The new size replaces the old one in the total: 4000 is added to the baseline, not 4005.
    EXPECT_EQ(xmlMemUsed(), used + 4000);

    // A size that cannot carry the header: refused, the old block stays live,
    // counted and intact.
    GenericCapture reports;
    // Adding the header to this size would wrap round to a small number. The check has to come
    // before the runtime is asked, or a tiny block would pass for a huge one.
    EXPECT_EQ(xmlReallocLoc(p, SIZE_MAX - 8, "r.c", 12), nullptr);
    EXPECT_EQ(reports.take(), "xmlReallocLoc : Unsigned overflow\n");
    EXPECT_EQ(headerOf(p)->tag, kLiveTag);
    EXPECT_EQ(xmlMemSize(p), 4000u);
    EXPECT_EQ(xmlMemBlocks(), blocks + 1);
    EXPECT_EQ(xmlMemUsed(), used + 4000);
    EXPECT_STREQ(p, "abcd");
    xmlMemFree(p);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
}

// The address sanitizer is on: gcc says so with a macro, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for the feature is nested so that a compiler without __has_feature never has to parse
// the call.
#define MEMORY_TEST_ASAN 1
#endif
#endif

TEST(DebugAllocator, OversizedRequestsAreRefused) {
    GenericCapture reports;
    int blocks = xmlMemBlocks();
    EXPECT_EQ(xmlMallocLoc(SIZE_MAX - 1, "o.c", 1), nullptr);
    EXPECT_EQ(reports.take(), "xmlMallocLoc : Unsigned overflow\n");
    EXPECT_EQ(xmlMallocAtomicLoc(SIZE_MAX, "o.c", 1), nullptr);
    EXPECT_EQ(reports.take(), "xmlMallocAtomicLoc : Unsigned overflow\n");
    // A refused request must not be counted as a block.
    EXPECT_EQ(xmlMemBlocks(), blocks);
#if !defined(MEMORY_TEST_ASAN)
    // Fits size_t with the header but no runtime can provide it. (The address
    // sanitizer treats such a request as a fault, so this runs without it.)
    EXPECT_EQ(xmlMallocLoc(SIZE_MAX / 2, "o.c", 1), nullptr);
    // Half of SIZE_MAX leaves room for the header without wrapping, so the request passes the
    // overflow check and fails in the runtime, which gives a different message.
    EXPECT_EQ(reports.take(), "xmlMallocLoc : Out of free space\n");
    EXPECT_EQ(xmlMallocAtomicLoc(SIZE_MAX / 2, "o.c", 1), nullptr);
    EXPECT_EQ(reports.take(), "xmlMallocAtomicLoc : Out of free space\n");
    void *p = xmlMallocLoc(8, "o.c", 2);
    ASSERT_NE(p, nullptr);
    // A runtime failure leaves the old block live as well.
    EXPECT_EQ(xmlReallocLoc(p, SIZE_MAX / 2, "o.c", 3), nullptr);
    // Tag and size must survive the failed call, or the free below would be refused and the block
    // count would stay one too high.
    EXPECT_EQ(headerOf(p)->tag, kLiveTag);
    EXPECT_EQ(xmlMemSize(p), 8u);
    xmlMemFree(p);
    EXPECT_EQ(xmlMemBlocks(), blocks);
#endif
}

TEST(DebugAllocator, BadTagIsReportedAndNothingIsFreed) {
    int blocks = xmlMemBlocks();
    int used = xmlMemUsed();
    void *p = xmlMallocLoc(16, "t.c", 1);
    ASSERT_NE(p, nullptr);
    // Kept so that the tag can be damaged and later restored; the reports also print this address.
    auto *header = headerOf(p);
    // A write just before the caller's area lands in the header.
    header->tag = 0x1234;
    {
        GenericCapture reports;
        xmlMemFree(p);
        // The text has three parts: the tag error with the header's address, the failed call with
        // the caller's address, and the breakpoint line, which shows 0 because no block is being
        // watched.
        EXPECT_EQ(reports.take(), "Memory tag error occurs :" + pointerText(header) +
                                      " \n\t bye\n"
                                      "xmlMemFree(" +
                                      pointerText(p) +
                                      ") error\n"
                                      "xmlMallocBreakpoint reached on block 0\n");
        // A refused free leaves the block live, so both counters still include it; its size,
        // however, reads as 0 while the tag is wrong.
        EXPECT_EQ(xmlMemBlocks(), blocks + 1);
        EXPECT_EQ(xmlMemUsed(), used + 16);
        EXPECT_EQ(xmlMemSize(p), 0u);

        // Reallocation checks the tag before it trusts anything else in the header.
        header->number = SIZE_MAX;
        EXPECT_EQ(xmlReallocLoc(p, 32, "t.c", 2), nullptr);
        // Reallocation prints only the tag error, without the two further lines that xmlMemFree
        // adds.
        EXPECT_EQ(reports.take(),
                  "Memory tag error occurs :" + pointerText(header) + " \n\t bye\n");
        EXPECT_EQ(xmlMemBlocks(), blocks + 1);
    }
    // With the tag back in place the block is accepted again, so it is really freed and the
    // counters return to their starting values.
    header->tag = kLiveTag;
    xmlMemFree(p);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
}

// Blocks of the runtime library reach the debugging functions when the hooks
// are switched after allocations were made. Nothing before such a block is
// read (the sanitizers and valgrind would see it: the block is big enough to
// sit behind a wide red zone); they are resized and freed by the runtime and
// leave the counters alone.
TEST(DebugAllocator, ForeignBlocksGoBackToTheRuntime) {
    GenericCapture reports;
    int blocks = xmlMemBlocks();
    int used = xmlMemUsed();
    constexpr std::size_t kSize = 1000;
    std::vector<char *> foreign;
    for (int i = 0; i < 4; ++i) {
        // Taken straight from the runtime, so no header of the debugging allocator lies in front
        // of it.
        auto *p = static_cast<char *>(std::malloc(kSize));
        ASSERT_NE(p, nullptr);
        // Each block gets its own letter, a to d, so the contents show after a resize that the
        // right block was copied.
        std::memset(p, 'a' + i, kSize);
        foreign.push_back(p);
    }
    // One block of the allocator's own stays live among the foreign ones, to show that it is still
    // recognised and that it alone is counted.
    void *own = xmlMallocLoc(kSize, "own.c", 1);
    ASSERT_NE(own, nullptr);

    EXPECT_EQ(xmlMemSize(foreign[0]), 0u);
    auto *grown = static_cast<char *>(xmlMemRealloc(foreign[1], 64 * 1024));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[0], 'b');
    EXPECT_EQ(grown[kSize - 1], 'b');
    // The resized block is again a runtime block and may have moved, so the stored pointer is
    // replaced before the final frees.
    foreign[1] = grown;
    auto *shrunk = static_cast<char *>(xmlReallocLoc(foreign[2], 10, "f.c", 2));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[9], 'c');
    foreign[2] = shrunk;
    EXPECT_EQ(xmlMemBlocks(), blocks + 1);
    EXPECT_EQ(xmlMemUsed(), used + static_cast<int>(kSize));
    for (char *p : foreign) xmlMemFree(p);
    // Foreign blocks are not treated as errors: none of these calls prints anything.
    EXPECT_EQ(reports.take(), "");
    EXPECT_EQ(xmlMemSize(own), kSize);
    xmlMemFree(own);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
}

// Many live blocks, freed in an order unlike their allocation's: each is
// still known as the allocator's own (its size is read back) until freed.
TEST(DebugAllocator, EveryLiveBlockStaysKnownAcrossGrowth) {
    int blocks = xmlMemBlocks();
    std::vector<void *> held;
    for (std::size_t i = 0; i < 5000; ++i) {
        // Sizes run from 1 to 97 and repeat, so neighbouring blocks differ and a size read from
        // the wrong one is noticed.
        void *p = xmlMallocLoc(i % 97 + 1, "many.c", 1);
        ASSERT_NE(p, nullptr);
        held.push_back(p);
    }
    // Every third block moves.
    for (std::size_t i = 0; i < held.size(); i += 3) {
        // The new sizes, 200 to 204, lie outside the original range. If a block moves, its new
        // address has to become known and the old one has to be forgotten.
        held[i] = xmlReallocLoc(held[i], 200 + i % 5, "many.c", 2);
        ASSERT_NE(held[i], nullptr);
    }
    // Frees the even positions first and the odd ones second, so that removals are scattered among
    // blocks that must still be found.
    for (std::size_t step = 0; step < 2; ++step) {
        for (std::size_t i = step; i < held.size(); i += 2) {
            // Works out the expected size again from the index: 6 is a multiple of 3, so 200 + 1 =
            // 201; 7 is not, so 7 + 1 = 8.
            std::size_t want = i % 3 == 0 ? 200 + i % 5 : i % 97 + 1;
            ASSERT_EQ(xmlMemSize(held[i]), want) << i;
            xmlMemFree(held[i]);
            // The pointer is dead here, so the answer must come from the allocator's record of
            // live blocks and not from the header. Nothing is allocated in between that could take
            // the address over.
            EXPECT_EQ(xmlMemSize(held[i]), 0u);
        }
    }
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(DebugAllocator, FreeingThePatternOfAFreedAreaIsRefused) {
    GenericCapture reports;
    // An address with every bit set. It has to be recognised by its value, before anything in
    // front of it is read.
    void *allOnes = reinterpret_cast<void *>(UINTPTR_MAX);
    int blocks = xmlMemBlocks();
    xmlMemFree(allOnes);
    EXPECT_EQ(reports.take(), "trying to free pointer from freed area\n"
                              "xmlMemFree(" +
                                  pointerText(allOnes) +
                                  ") error\n"
                                  "xmlMallocBreakpoint reached on block 0\n");
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(DebugAllocator, BreakpointBlockIsReportedOnEveryUse) {
    inChild([] {
        void *first = xmlMallocLoc(1, "b.c", 1);
        ASSERT_NE(first, nullptr);
        // Numbers are handed out in sequence: if first has n, the next block gets n + 1 and the
        // watched one n + 2. This relies on the count continuing across the cleanup and
        // initialisation that follow.
        std::size_t next = headerOf(first)->number + 2;
        setMemEnvironment("XML_MEM_BREAKPOINT", std::to_string(next));
        GenericCapture reports;
        const std::string hit =
            "xmlMallocBreakpoint reached on block " + std::to_string(next) + "\n";

        void *other = xmlMallocLoc(1, "b.c", 2);  // the block before the watched one
        EXPECT_EQ(reports.take(), "");
        void *watched = xmlMallocLoc(3, "b.c", 3);
        ASSERT_NE(watched, nullptr);
        EXPECT_EQ(headerOf(watched)->number, next);
        EXPECT_EQ(reports.take(), hit);
        // The block keeps its number when resized, so the same breakpoint is reported again, and
        // once more when it is freed.
        watched = xmlReallocLoc(watched, 300, "b.c", 4);
        ASSERT_NE(watched, nullptr);
        EXPECT_EQ(reports.take(), hit);
        xmlMemFree(other);
        EXPECT_EQ(reports.take(), "");
        xmlMemFree(watched);
        EXPECT_EQ(reports.take(), hit);
        xmlMemFree(first);
        // Called directly, it names the watched block too.
        xmlMallocBreakpoint();
        EXPECT_EQ(reports.take(), hit);
    });
}

TEST(DebugAllocator, BreakpointIsReadAsAnUnsignedNumber) {
    inChild([] {
        // The third block from the start of a fresh count.
        void *first = xmlMallocLoc(1, "b.c", 1);
        // With first holding n, the next three blocks get n + 1, n + 2 and n + 3. Freeing first
        // does not give its number back.
        std::size_t third = headerOf(first)->number + 3;
        xmlMemFree(first);
        // The trailing letters are ignored: the digits before them still select the block.
        setMemEnvironment("XML_MEM_BREAKPOINT", std::to_string(third) + "junk");
        GenericCapture reports;
        void *a = xmlMallocLoc(1, "b.c", 1);
        void *b = xmlMallocAtomicLoc(1, "b.c", 1);
        EXPECT_EQ(reports.take(), "");
        // The string copy is the third allocation, after a plain and an atomic one, so all three
        // kinds draw on the same count.
        char *c = xmlMemStrdupLoc("x", "b.c", 1);
        EXPECT_EQ(reports.take(),
                  "xmlMallocBreakpoint reached on block " + std::to_string(third) + "\n");
        xmlMemFree(a);
        xmlMemFree(b);
        xmlMemFree(c);
    });
}

TEST(DebugAllocator, TracedAddressIsReported) {
    inChild([] {
        void *p = xmlMallocLoc(4, "t.c", 1);
        ASSERT_NE(p, nullptr);
        const std::string at = pointerText(p);
        setMemEnvironment("XML_MEM_TRACE", at);
        GenericCapture reports;
        // Only an address is traced and no block number is watched, so the breakpoint line shows
        // 0.
        const std::string stop = "xmlMallocBreakpoint reached on block 0\n";

        void *q = xmlReallocLoc(p, 4, "t.c", 2);
        ASSERT_NE(q, nullptr);
        // The report names the traced address even if the block moved, because it is the old
        // pointer that is matched.
        EXPECT_EQ(reports.take(), at + " : Realloced(4 -> 4) Ok\n" + stop);
        xmlMemFree(q);
        // Whether the block stayed in place is up to the runtime. From here on each step accepts
        // both outcomes: a report if the address is the traced one, silence if not.
        if (q == p) {
            EXPECT_EQ(reports.take(), at + " : Freed()\n" + stop);
        } else {
            EXPECT_EQ(reports.take(), "");
        }

        // Hand the traced address out again, if the runtime reuses it.
        void *r = xmlMallocLoc(4, "t.c", 3);
        ASSERT_NE(r, nullptr);
        std::string seen = reports.take();
        if (r == p) {
            EXPECT_EQ(seen, at + " : Malloc(4) Ok\n" + stop);
        } else {
            EXPECT_EQ(seen, "");
        }
        xmlMemFree(r);
        // Discards what freeing this block may have printed, so that the next check sees the
        // string copy alone.
        reports.take();
        char *s = xmlMemStrdupLoc("abc", "t.c", 4);
        ASSERT_NE(s, nullptr);
        seen = reports.take();
        if (static_cast<void *>(s) == p) {
            EXPECT_EQ(seen, at + " : Strdup() Ok\n" + stop);
        } else {
            EXPECT_EQ(seen, "");
        }
        xmlMemFree(s);
    });
}

TEST(DebugAllocator, ShowAndDisplay) {
    char *buf = nullptr;
    size_t size = 0;
    // The buffer and its size are reliable only after the stream is closed or flushed, so the text
    // is taken after fclose. The buffer then belongs to the caller and is released with free.
    FILE *fp = open_memstream(&buf, &size);
    ASSERT_NE(fp, nullptr);
    void *p = xmlMallocLoc(100, "s.c", 1);
    // This must be the first call, since the scan below expects the totals on the first line.
    xmlMemShow(fp, 0);
    xmlMemDisplay(fp);
    xmlMemDisplayLast(fp, 0);
    xmlMemDisplayLast(fp, -3);
    xmlMemDisplayLast(fp, 10);
    std::fclose(fp);
    std::string text(buf, size);
    std::free(buf);
    xmlMemFree(p);

    unsigned long used = 0, peak = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "      MEMORY ALLOCATED : %lu, MAX was %lu\n", &used, &peak), 2);
    EXPECT_GE(used, 100u);
    EXPECT_GE(peak, used);
    const std::string noList = "Memory list not compiled (MEM_LIST not defined !)\n";
    EXPECT_EQ(noList.size(), 50u);
    std::size_t firstLine = text.find('\n') + 1;
    // The four display calls add just two notices between them: a count of zero or less prints
    // nothing.
    EXPECT_EQ(text.substr(firstLine), noList + noList);
    xmlMemShow(nullptr, 0);  // nothing to write to
    xmlMemoryDump();
}

TEST(DebugAllocator, DisplayWithoutStreamWritesMemoryList) {
    namespace fs = std::filesystem;
    // The fallback file goes into the current directory, which is shared by the whole process, so
    // the old one is remembered and restored.
    fs::path old = fs::current_path();
    // Must be a writable array, because mkdtemp replaces the trailing X characters in place.
    char tmpl[] = "/tmp/ostrel2-memlist-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::current_path(tmpl);
    xmlMemDisplay(nullptr);
    std::ifstream in(".memorylist");
    std::stringstream content;
    content << in.rdbuf();
    in.close();
    // Removed before the next call, so that a file found afterwards can only come from
    // xmlMemDisplayLast.
    fs::remove(".memorylist");
    xmlMemDisplayLast(nullptr, 0);  // does nothing: no file appears
    // Looked up before the directory changes back, as the name is relative. The result is checked
    // only once the temporary directory is gone.
    bool created = fs::exists(".memorylist");
    fs::current_path(old);
    fs::remove_all(tmpl);
    EXPECT_EQ(content.str(), "Memory list not compiled (MEM_LIST not defined !)\n");
    EXPECT_FALSE(created);
}

TEST(DebugAllocator, CountersStayExactAcrossThreads) {
    int blocks = xmlMemBlocks();
    int used = xmlMemUsed();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Thread 0 starts with a request for 0 bytes, which must be counted and resized
                // like any other.
                void *p = xmlMallocLoc(static_cast<size_t>(i % 64 + t), "th.c", i);
                p = xmlReallocLoc(p, static_cast<size_t>(i % 32 + 1), "th.c", i);
                char *s = xmlMemStrdupLoc("xyz", "th.c", i);
                xmlMemFree(s);
                xmlMemFree(p);
            }
        });
    }
    // The counters are read only after every thread has finished. Each thread frees all it
    // allocated, so the totals must return exactly to the start; a lost update would leave them
    // off.
    for (auto &th : threads) th.join();
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
}

// Blocks made before xmlCleanupParser are freed after it, from several
// threads at once: the counters must still change under the lock.
TEST(DebugAllocator, CountersStayExactWhenFreedAfterCleanup) {
    int blocks = xmlMemBlocks();
    constexpr int kThreads = 4, kPerThread = 4000;
    // One list per thread, so the threads share nothing but the allocator and its counters.
    std::vector<std::vector<void *>> held(kThreads);
    for (auto &v : held)
        for (int i = 0; i < kPerThread; ++i) v.push_back(xmlMallocLoc(16, "late.c", i));
    // Runs while all 16000 blocks are live, so the frees below happen with the library already
    // cleaned up.
    xmlCleanupParser();
    std::vector<std::thread> threads;
    for (auto &v : held)
        threads.emplace_back([&v] {
            for (void *p : v) xmlMemFree(p);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

// The library's own strings through the debugging allocator, installed the
// way a program does it: before anything is allocated, so in a fresh child.
TEST(DebugAllocator, InstalledAsHooksSeesEveryString) {
    inChild([] {
        // A block made before this call would be foreign to the debugging allocator and missing
        // from its counts.
        ASSERT_EQ(xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup), 0);
        int blocks = xmlMemBlocks();
        xmlChar *s = xmlStrdup(reinterpret_cast<const xmlChar *>("ab"));
        EXPECT_EQ(xmlMemBlocks(), blocks + 1);
        EXPECT_EQ(xmlMemSize(s), 3u);
        // Two letters, four more and the terminator make the 7 bytes checked below. The string
        // grows through the reallocation hook, which is why the kind changes.
        s = xmlStrcat(s, reinterpret_cast<const xmlChar *>("cdef"));
        EXPECT_EQ(headerOf(s)->kind, BlockKind::Realloc);
        EXPECT_EQ(xmlMemSize(s), 7u);
        char *c = xmlMemStrdup("copy");
        EXPECT_EQ(headerOf(c)->kind, BlockKind::Strdup);
        xmlFree(c);
        xmlFree(s);
        EXPECT_EQ(xmlMemBlocks(), blocks);
    });
}

TEST(DebugAllocator, InitMemoryInitialisesTheLibrary) {
    // Zero means success. The cleanup after it has no result to check; it only has to return.
    EXPECT_EQ(xmlInitMemory(), 0);
    xmlCleanupMemory();
}

}  // namespace
