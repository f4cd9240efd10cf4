// The older public byte buffer: sizing by scheme, the 32-bit limits, the IO
// head, prepending, quoting and the thread's default scheme.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>

#include "support/test_support.h"

namespace {

// The failing allocators below refuse content allocations above a size, or
// the record's exact size; the error raiser's own small allocations still
// succeed, so its reports stay whole.
using testsupport::ErrorCapture;
using testsupport::FailingAllocator;
using testsupport::X;

// The length comes from use rather than from the terminator, so zero bytes inside the content are
// compared too and bytes past use are not.
std::string text(const xmlBuffer *b) {
    return std::string(reinterpret_cast<const char *>(xmlBufferContent(b)), b->use);
}

// Creation adds room for the terminator, so a size of 10 gives a size field of 11. The scheme is
// written straight into the field because the setter ignores some of the values the tests need.
// Keep fill no larger than size, or the filling itself grows the buffer before the test starts.
xmlBuffer *makeBuffer(xmlBufferAllocationScheme scheme, size_t size, size_t fill) {
    xmlBuffer *b = xmlBufferCreateSize(size);
    // This is EXPECT because an ASSERT returns without a value, which a helper returning a pointer
    // cannot do.
    EXPECT_NE(b, nullptr);
    b->scheme = scheme;
    std::string s(fill, 'a');
    if (fill != 0) {
        EXPECT_EQ(xmlBufferAdd(b, X(s.c_str()), static_cast<int>(fill)), 0);
    }
    return b;
}

// Puts a buffer under the IO scheme, the way an xmlBuf that wrapped it would.
void useIoScheme(xmlBuffer *b) {
    b->scheme = XML_BUFFER_ALLOC_IO;
    // The head is the distance from base to content, so this starts with a head of zero. Base has
    // to be the start of the block for the later offsets to mean anything.
    b->base = b->content;
}

TEST(Buffer, Creation) {
    xmlBuffer *b = xmlBufferCreate();
    ASSERT_NE(b, nullptr);
    // Both defaults are read through pointer-returning accessors, so the test follows whatever the
    // current thread has set.
    EXPECT_EQ(b->size, static_cast<unsigned int>(*__xmlDefaultBufferSize()));
    EXPECT_EQ(b->use, 0u);
    EXPECT_EQ(b->scheme, *__xmlBufferAllocScheme());
    EXPECT_EQ(b->base, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlBufferContent(b)), "");
    xmlBufferFree(b);

    // With size 0 no content block is made at all; the first append has to allocate one.
    b = xmlBufferCreateSize(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->content, nullptr);
    EXPECT_EQ(b->size, 0u);
    xmlBufferFree(b);

    b = xmlBufferCreateSize(7);
    EXPECT_EQ(b->size, 8u);
    xmlBufferFree(b);

    EXPECT_EQ(xmlBufferCreateSize(SIZE_MAX), nullptr);
    EXPECT_EQ(xmlBufferCreateSize(UINT_MAX), nullptr);  // size + 1 would not fit

    char mem[] = "static\0bytes";
    // The literal holds 6 + 1 + 5 = 12 bytes, and the explicit length carries the copy past the
    // zero in the middle.
    b = xmlBufferCreateStatic(mem, sizeof(mem) - 1);
    ASSERT_NE(b, nullptr);
    mem[0] = 'S';  // a copy: the memory is not referenced afterwards
    EXPECT_EQ(text(b), std::string("static\0bytes", 12));
    xmlBufferFree(b);
}

// One append to a prepared buffer. The fill is always content that already fits, so the expected
// size comes from a single growth step.
struct GrowthCase {
    const char *name;
    xmlBufferAllocationScheme scheme;
    size_t created;  // xmlBufferCreateSize argument (size is one more)
    size_t fill;
    size_t add;
    unsigned int size;  // expected afterwards
};

// Growth needs fill + add + 1 bytes, the one being the terminator. Exact adds 10 spare: 4 + 20 + 1
// + 10 = 35. Hybrid goes by the bytes in use: with 4095 it takes just 4095 + 1 + 1 = 4097, while
// with 4096 it doubles the size of 4097 to 8194. Doubling takes 4096 to 8192, since 4201 are
// needed.
TEST(Buffer, AddGrowsByTheScheme) {
    const GrowthCase cases[] = {
        {"doubling from nothing", XML_BUFFER_ALLOC_DOUBLEIT, 0, 0, 5, 16},
        {"doubling 4096 holding 4000", XML_BUFFER_ALLOC_DOUBLEIT, 4095, 4000, 200, 8192},
        {"exact", XML_BUFFER_ALLOC_EXACT, 10, 4, 20, 35},
        {"hybrid below 4096 is exact", XML_BUFFER_ALLOC_HYBRID, 99, 0, 499, 500},
        {"hybrid at 4095 is exact", XML_BUFFER_ALLOC_HYBRID, 4095, 4095, 1, 4097},
        {"hybrid at 4096 doubles", XML_BUFFER_ALLOC_HYBRID, 4096, 4096, 1, 8194},
        {"hybrid with 5000 doubles", XML_BUFFER_ALLOC_HYBRID, 5000, 5000, 10, 10002},
        {"unknown scheme is exact", XML_BUFFER_ALLOC_BOUNDED, 10, 0, 20, 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xmlBuffer *b = makeBuffer(c.scheme, c.created, c.fill);
        std::string more(c.add, 'b');
        ASSERT_EQ(xmlBufferAdd(b, X(more.c_str()), static_cast<int>(c.add)), 0);
        EXPECT_EQ(b->size, c.size);
        EXPECT_EQ(text(b), std::string(c.fill, 'a') + more);
        // The terminator sits at index use and is not counted in it, so size must stay above use.
        EXPECT_EQ(b->content[b->use], 0);
        xmlBufferFree(b);
    }
}

// A length of -1 means up to the terminator, and anything lower is an error. A zero length is a
// success that adds nothing, while a null source or buffer gives -1. The use check after the calls
// confirms that none of them touched the content.
TEST(Buffer, AddArguments) {
    xmlBuffer *b = xmlBufferCreateSize(4);
    EXPECT_EQ(xmlBufferAdd(b, X("abc"), 0), 0);
    EXPECT_EQ(xmlBufferAdd(b, X(""), -1), 0);
    EXPECT_EQ(xmlBufferAdd(b, X("abc"), -2), -1);
    EXPECT_EQ(xmlBufferAdd(b, nullptr, 1), -1);
    EXPECT_EQ(xmlBufferAdd(nullptr, X("a"), 1), -1);
    EXPECT_EQ(xmlBufferCat(b, nullptr), -1);
    EXPECT_EQ(xmlBufferCCat(nullptr, "a"), -1);
    EXPECT_EQ(b->use, 0u);
    EXPECT_EQ(xmlBufferCat(b, X("one ")), 0);
    EXPECT_EQ(xmlBufferCCat(b, "two "), 0);
    // The Write functions return nothing, so a null string or buffer is expected to be passed over
    // in silence.
    xmlBufferWriteCHAR(b, X("three "));
    xmlBufferWriteChar(b, "four");
    xmlBufferWriteChar(b, nullptr);
    xmlBufferWriteChar(nullptr, "x");
    EXPECT_EQ(text(b), "one two three four");
    EXPECT_EQ(xmlBufferLength(b), 18);
    // Overlapping sources are allowed, also when the append moves the bytes.
    EXPECT_EQ(xmlBufferAdd(b, b->content + 4, 3), 0);
    // The source is the whole content, 21 bytes by now, so the result is 42 bytes. If the append
    // freed or moved the block without adjusting the source, it would copy from the wrong place.
    EXPECT_EQ(xmlBufferAdd(b, b->content, static_cast<int>(b->use)), 0);
    EXPECT_EQ(text(b), "one two three fourtwoone two three fourtwo");
    xmlBufferFree(b);
    EXPECT_EQ(xmlBufferLength(nullptr), 0);
    EXPECT_EQ(xmlBufferContent(nullptr), nullptr);
}

// Resize returns 1 for success and 0 for failure. A request below the current size changes
// nothing, so 5 leaves the 11; a request equal to it grows, as the terminator needs a byte beyond
// the content.
TEST(Buffer, ResizeSizesAndLimits) {
    xmlBuffer *b = makeBuffer(XML_BUFFER_ALLOC_EXACT, 10, 3);
    EXPECT_EQ(xmlBufferResize(b, 5), 1);
    EXPECT_EQ(b->size, 11u);
    EXPECT_EQ(xmlBufferResize(b, 11), 1);  // not below the size: exact + 10
    EXPECT_EQ(b->size, 21u);
    EXPECT_EQ(xmlBufferResize(nullptr, 5), 0);
    {
        ErrorCapture errors;
        // The exact scheme adds 10, and UINT_MAX - 9 + 10 is one more than an unsigned int can
        // hold.
        EXPECT_EQ(xmlBufferResize(b, UINT_MAX - 9), 0);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_TREE);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(errors.reports[0].message,
                  "Memory allocation failed : growing buffer past UINT_MAX\n");
    }
    EXPECT_EQ(b->size, 21u);
    EXPECT_EQ(text(b), "aaa");

    // Doubling a size of 2^31 or more would overflow: refused before allocating.
    b->scheme = XML_BUFFER_ALLOC_DOUBLEIT;
    // Just the field is faked; the block is still 21 bytes. The real size has to be put back
    // before the buffer is used or freed.
    unsigned int real = b->size;
    b->size = 0x80000000u;
    {
        ErrorCapture errors;
        // One more than the pretended size, so growth is needed, and doubling 2^31 gives 2^32,
        // which wraps to 0 in 32 bits.
        EXPECT_EQ(xmlBufferResize(b, 0x80000001u), 0);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].message, "Memory allocation failed : growing buffer\n");
    }
    EXPECT_EQ(b->size, 0x80000000u);
    b->size = real;
    xmlBufferFree(b);
}

// Grow takes extra bytes beyond use, where Resize takes a total. After growing it returns size -
// use - 1: 22 - 8 - 1 = 13, then 148 - 8 - 1 = 139. When the bytes already fit it returns 0, which
// is not the free space and not an error.
TEST(Buffer, GrowReturnsTheFreeSpace) {
    xmlBuffer *b = makeBuffer(XML_BUFFER_ALLOC_EXACT, 10, 8);  // size 11
    EXPECT_EQ(xmlBufferGrow(b, 2), 0);   // fits already
    EXPECT_EQ(xmlBufferGrow(b, 5), 13);  // below size: doubled to 22
    EXPECT_EQ(b->size, 22u);
    EXPECT_EQ(xmlBufferGrow(b, 40), 139);  // use + len + 100
    EXPECT_EQ(b->size, 148u);
    EXPECT_EQ(text(b), "aaaaaaaa");
    {
        ErrorCapture errors;
        // With 8 bytes in use the sum is exactly UINT_MAX, which leaves no room for a terminator.
        EXPECT_EQ(xmlBufferGrow(b, UINT_MAX - 8), -1);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].str1, "growing buffer past UINT_MAX");
    }
    EXPECT_EQ(xmlBufferGrow(nullptr, 1), -1);
    xmlBufferFree(b);
}

TEST(Buffer, AddNearTheThirtyTwoBitLimit) {
    xmlBuffer *b = xmlBufferCreateSize(16);
    // Pretend almost 4 GiB are in use: the append is refused before any copy.
    unsigned int use = b->use, size = b->size;
    // Adding 10 brings use to exactly UINT_MAX, with nothing left for the terminator. The size
    // leaves just 5 bytes free, so the call cannot take the path where the bytes fit.
    b->use = UINT_MAX - 10;
    b->size = UINT_MAX - 5;
    {
        ErrorCapture errors;
        EXPECT_EQ(xmlBufferAdd(b, X("0123456789"), 10), XML_ERR_NO_MEMORY);
        // Prepending gives -1 at this limit, although it gives XML_ERR_NO_MEMORY when an
        // allocation fails.
        EXPECT_EQ(xmlBufferAddHead(b, X("0123456789"), 10), -1);
        ASSERT_EQ(errors.reports.size(), 2u);
        EXPECT_EQ(errors.reports[0].str1, "growing buffer past UINT_MAX");
        EXPECT_EQ(errors.reports[1].str1, "growing buffer past UINT_MAX");
    }
    // The true values return before the free, so the buffer never leaves the test with made-up
    // counts.
    b->use = use;
    b->size = size;
    xmlBufferFree(b);
}

TEST(Buffer, FailedGrowthLeavesTheBufferAsItWas) {
    // The buffer is made before the failing allocator is in place, so that its own setup cannot
    // fail.
    xmlBuffer *b = makeBuffer(XML_BUFFER_ALLOC_EXACT, 10, 5);
    xmlChar *content = b->content;
    std::string big(2000, 'x');
    ErrorCapture errors;
    FailingAllocator fail({.failAbove = 1000});
    // The same lack of memory shows differently in each family: Add and AddHead give the error
    // code, Resize gives 0 and Grow gives -1.
    EXPECT_EQ(xmlBufferAdd(b, X(big.c_str()), -1), XML_ERR_NO_MEMORY);
    EXPECT_EQ(xmlBufferAddHead(b, X(big.c_str()), -1), XML_ERR_NO_MEMORY);
    EXPECT_EQ(xmlBufferResize(b, 5000), 0);
    EXPECT_EQ(xmlBufferGrow(b, 5000), -1);
    // An unchanged pointer shows that the old block was neither released nor replaced on the way
    // to the failure.
    EXPECT_EQ(b->content, content);
    EXPECT_EQ(b->size, 11u);
    EXPECT_EQ(text(b), "aaaaa");
    ASSERT_FALSE(errors.reports.empty());
    // Four failed calls, one report each.
    EXPECT_EQ(errors.count(), 4u);
    for (const auto &r : errors.reports) {
        EXPECT_EQ(r.domain, XML_FROM_TREE);
        EXPECT_EQ(r.code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(r.level, XML_ERR_FATAL);
        EXPECT_EQ(r.message, "Memory allocation failed : growing buffer\n");
    }
    xmlBufferFree(b);
}

// Every failure is reported once, where it happens, in the tree domain;
// the call gives its documented result and leaves the buffer as it was.
TEST(Buffer, EachFailureIsReportedExactlyOnce) {
    const std::string big(2000, 'x');
    // The calls return int or a comparison, so long serves as a common result type. The 2 in the
    // table is the value of XML_ERR_NO_MEMORY.
    struct Case {
        const char *name;
        unsigned int use;  // pretended bytes in use (0: as filled)
        std::function<long(xmlBuffer *)> call;
        long result;
        const char *detail;
    };
    const Case cases[] = {
        {"add", 0, [&](xmlBuffer *b) { return xmlBufferAdd(b, X(big), -1); }, 2, "growing buffer"},
        {"cat", 0, [&](xmlBuffer *b) { return xmlBufferCCat(b, big.c_str()); }, 2,
         "growing buffer"},
        {"add head", 0, [&](xmlBuffer *b) { return xmlBufferAddHead(b, X(big), -1); }, 2,
         "growing buffer"},
        {"resize", 0, [](xmlBuffer *b) { return xmlBufferResize(b, 5000); }, 0, "growing buffer"},
        {"grow", 0, [](xmlBuffer *b) { return xmlBufferGrow(b, 5000); }, -1, "growing buffer"},
        {"static", 0,
         [&](xmlBuffer *) {
             // The copy's block is made at its size, which fails at once.
             return static_cast<long>(xmlBufferCreateStatic(const_cast<char *>(big.c_str()),
                                                            big.size()) == nullptr);
         },
         1, "creating buffer"},
        {"add past UINT_MAX", UINT_MAX - 10,
         [](xmlBuffer *b) { return xmlBufferAdd(b, X("0123456789"), 10); }, 2,
         "growing buffer past UINT_MAX"},
        {"resize past UINT_MAX", 0, [](xmlBuffer *b) { return xmlBufferResize(b, UINT_MAX - 9); },
         0, "growing buffer past UINT_MAX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlBuffer *b = makeBuffer(XML_BUFFER_ALLOC_EXACT, 10, 5);
        xmlChar *content = b->content;
        const unsigned int realUse = b->use, realSize = b->size;
        // The overflow case needs a nearly full buffer. A use of UINT_MAX - 10 gives a size of
        // UINT_MAX - 5, so 10 more bytes do not fit and the limit check is reached.
        if (c.use != 0) {
            b->use = c.use;
            b->size = c.use + 5;
        }
        long got;
        ErrorCapture errors;
        {
            // The allocator covers the call alone, so the next round can build its buffer
            // normally. The error capture is outside this scope and still holds the report
            // afterwards.
            FailingAllocator fail({.failAbove = 1000});
            got = c.call(b);
        }
        EXPECT_EQ(got, c.result);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_TREE);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(errors.reports[0].message,
                  std::string("Memory allocation failed : ") + c.detail + "\n");
        // This must come before text(), which would otherwise read as many bytes as the pretended
        // use.
        b->use = realUse;
        b->size = realSize;
        EXPECT_EQ(b->content, content);
        EXPECT_EQ(text(b), "aaaaa");
        xmlBufferFree(b);
    }
}

// A quoted literal whose middle cannot be appended stops there: what was
// written is a prefix of the literal, never one with a piece missing.
TEST(Buffer, QuotedStringStopsAtTheFirstFailure) {
    const std::string big(2000, 'x');
    xmlBuffer *b = xmlBufferCreateSize(0);
    b->scheme = XML_BUFFER_ALLOC_EXACT;
    ErrorCapture errors;
    {
        FailingAllocator fail({.failAbove = 1000});
        // Both kinds of quote are present, so the literal is double-quoted and inner double quotes
        // become &quot;. The opening quote, the a and the first &quot; fit under 1000 bytes; the
        // run of 2000 does not. The later pieces are small enough to succeed, so if writing went
        // on they would show up in the text.
        xmlBufferWriteQuotedString(b, X("a\"" + big + "\"'b"));
    }
    EXPECT_EQ(text(b), "\"a&quot;");
    EXPECT_EQ(errors.count(), 1u);
    xmlBufferFree(b);
}

TEST(Buffer, CreationFailuresReportCreatingBuffer) {
    for (bool record : {true, false}) {
        SCOPED_TRACE(record);
        ErrorCapture errors;
        // The first round refuses the record by its exact size and sets no upper limit. The second
        // lets the record through and refuses the content block, which relies on the default
        // buffer size being above 1000.
        FailingAllocator fail({.failAbove = record ? SIZE_MAX : 1000,
                               .failSize = record ? sizeof(xmlBuffer) : 0});
        EXPECT_EQ(xmlBufferCreate(), nullptr);
        EXPECT_EQ(xmlBufferCreateSize(2000), nullptr);
        ASSERT_EQ(errors.reports.size(), 2u);
        for (const auto &r : errors.reports) {
            EXPECT_EQ(r.domain, XML_FROM_TREE);
            EXPECT_EQ(r.message, "Memory allocation failed : creating buffer\n");
        }
    }
}

TEST(Buffer, ShrinkAndEmpty) {
    xmlBuffer *b = xmlBufferCreateSize(16);
    xmlBufferCCat(b, "0123456789");
    // Asking for more than the 10 bytes in use is refused whole rather than cut down to what is
    // there.
    EXPECT_EQ(xmlBufferShrink(b, 11), -1);
    EXPECT_EQ(text(b), "0123456789");
    EXPECT_EQ(xmlBufferShrink(b, 0), 0);
    // The result is the number of bytes dropped from the front, and the rest keeps its terminator.
    EXPECT_EQ(xmlBufferShrink(b, 3), 3);
    EXPECT_EQ(text(b), "3456789");
    EXPECT_EQ(b->content[b->use], 0);
    xmlBufferEmpty(b);
    EXPECT_EQ(b->use, 0u);
    EXPECT_EQ(b->content[0], 0);
    EXPECT_EQ(xmlBufferShrink(nullptr, 0), -1);
    xmlBufferEmpty(nullptr);
    xmlBufferFree(b);
}

// Under the IO scheme, shrinking can move the content pointer forward instead of copying, and size
// counts from content, so head + size stays the block's length. Here 40 + 60 = 100. At head 50 and
// size 50 the remaining 20 bytes are moved to the start and the full 100 is available again.
TEST(Buffer, IoHeadIsDroppedAndReused) {
    xmlBuffer *b = xmlBufferCreateSize(99);  // size 100
    useIoScheme(b);
    xmlChar *block = b->content;
    xmlBufferCCat(b, std::string(60, 'x').append("0123456789").c_str());
    EXPECT_EQ(xmlBufferShrink(b, 40), 40);  // head 40, size 60: pointer moves
    EXPECT_EQ(b->content, block + 40);
    EXPECT_EQ(b->size, 60u);
    EXPECT_EQ(xmlBufferShrink(b, 10), 10);  // head 50 reaches size 50: moves down
    EXPECT_EQ(b->content, block);
    EXPECT_EQ(b->size, 100u);
    EXPECT_EQ(text(b), std::string(10, 'x') + "0123456789");

    // Prepending steps back into the head when it is large enough.
    xmlBufferShrink(b, 15);
    EXPECT_EQ(xmlBufferAddHead(b, X("ab"), 2), 0);
    EXPECT_EQ(b->content, block + 13);
    EXPECT_EQ(text(b), "ab56789");
    EXPECT_EQ(b->size, 87u);

    // Resizing past the block keeps the head's offset.
    EXPECT_EQ(xmlBufferResize(b, 500), 1);
    EXPECT_EQ(b->content - b->base, 13);
    EXPECT_EQ(text(b), "ab56789");
    // The exact growth is left open here; what counts is that the head of 13 survives a second
    // enlargement.
    EXPECT_EQ(xmlBufferGrow(b, 1000) > 0, true);
    EXPECT_EQ(b->content - b->base, 13);
    EXPECT_EQ(text(b), "ab56789");

    // Emptying gives the head back; the scheme cannot be left.
    unsigned int size = b->size;
    xmlBufferEmpty(b);
    EXPECT_EQ(b->content, b->base);
    // The 13 bytes of head are counted in size again once content is back at base.
    EXPECT_EQ(b->size, size + 13);
    xmlBufferSetAllocationScheme(b, XML_BUFFER_ALLOC_EXACT);
    EXPECT_EQ(b->scheme, XML_BUFFER_ALLOC_IO);

    // Detaching hands over the block's start, which the caller can free.
    xmlBufferCCat(b, "tail");
    // This leaves content one byte past base, an address that must not be passed to xmlFree.
    // Detaching therefore has to bring "ail" down to the block's start.
    xmlBufferShrink(b, 1);
    xmlChar *s = xmlBufferDetach(b);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "ail");
    xmlFree(s);
    EXPECT_EQ(b->content, nullptr);
    EXPECT_EQ(b->size, 0u);
    xmlBufferFree(b);
}

// An empty string measured with -1 is an error when prepending but a success when appending, while
// an explicit length of 0 succeeds in both. A length shorter than the string takes its first
// bytes: 7 of "hello, there" gives "hello, ".
TEST(Buffer, AddHead) {
    xmlBuffer *b = xmlBufferCreateSize(4);
    EXPECT_EQ(xmlBufferAddHead(b, X(""), -1), -1);
    EXPECT_EQ(xmlBufferAdd(b, X(""), -1), 0);
    EXPECT_EQ(xmlBufferAddHead(b, X("x"), -2), -1);
    EXPECT_EQ(xmlBufferAddHead(b, nullptr, 1), -1);
    EXPECT_EQ(xmlBufferAddHead(nullptr, X("x"), 1), -1);
    EXPECT_EQ(xmlBufferAddHead(b, X("x"), 0), 0);
    EXPECT_EQ(xmlBufferAddHead(b, X("world"), -1), 0);
    EXPECT_EQ(xmlBufferAddHead(b, X("hello, there"), 7), 0);
    EXPECT_EQ(text(b), "hello, world");
    // The buffer's own bytes may be prepended.
    EXPECT_EQ(xmlBufferAddHead(b, b->content + 7, 5), 0);
    // Making room at the front shifts the source too, so the copied "world" must be the bytes as
    // they were before the shift.
    EXPECT_EQ(text(b), "worldhello, world");
    xmlBufferFree(b);
}

// Double quotes are the first choice. Text with double quotes but no single ones is wrapped in
// single quotes, so nothing needs escaping. With both kinds, the wrapper is double again and each
// inner double quote is written as &quot;.
TEST(Buffer, WriteQuotedString) {
    struct {
        const char *in, *out;
    } const cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "'a\"b'"},
        {"a\"b'c", "\"a&quot;b'c\""},
        {"''", "\"''\""},
    };
    for (const auto &c : cases) {
        xmlBuffer *b = xmlBufferCreateSize(0);
        xmlBufferWriteQuotedString(b, X(c.in));
        EXPECT_EQ(text(b), c.out);
        xmlBufferFree(b);
    }
    xmlBuffer *b = xmlBufferCreateSize(0);
    // A null string still produces the pair of quotes, the same as an empty literal.
    xmlBufferWriteQuotedString(b, nullptr);
    EXPECT_EQ(text(b), "\"\"");
    xmlBufferFree(b);
    xmlBufferWriteQuotedString(nullptr, X("x"));
}

// The buffer's setter and the thread default's setter accept the same values and ignore the others
// without an error. Each is put to exact, value 1, beforehand, so a refused value shows up as 1.
TEST(Buffer, SchemeSetters) {
    xmlBuffer *b = xmlBufferCreateSize(4);
    const struct {
        int scheme;
        bool taken;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, true}, {5, false}, {9, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        b->scheme = XML_BUFFER_ALLOC_EXACT;
        xmlBufferSetAllocationScheme(b, static_cast<xmlBufferAllocationScheme>(c.scheme));
        EXPECT_EQ(static_cast<int>(b->scheme), c.taken ? c.scheme : 1);

        // The default is shared by later code on this thread, so it is saved here and put back at
        // the end of each round.
        xmlBufferAllocationScheme saved = xmlGetBufferAllocationScheme();
        xmlSetBufferAllocationScheme(XML_BUFFER_ALLOC_EXACT);
        xmlSetBufferAllocationScheme(static_cast<xmlBufferAllocationScheme>(c.scheme));
        EXPECT_EQ(static_cast<int>(xmlGetBufferAllocationScheme()), c.taken ? c.scheme : 1);
        if (c.taken) {
            // Only accepted values are tried on a new buffer, to show that creation copies the
            // thread's default at that moment.
            xmlBuffer *fresh = xmlBufferCreate();
            EXPECT_EQ(static_cast<int>(fresh->scheme), c.scheme);
            xmlBufferFree(fresh);
        }
        xmlSetBufferAllocationScheme(saved);
    }
    xmlBufferSetAllocationScheme(nullptr, XML_BUFFER_ALLOC_EXACT);
    xmlBufferFree(b);
}

TEST(Buffer, DumpAndDetach) {
    xmlBuffer *b = xmlBufferCreateSize(8);
    xmlBufferCCat(b, "dumped");
    testing::internal::CaptureStdout();
    // A null file means standard output, and the result is the number of bytes written.
    EXPECT_EQ(xmlBufferDump(nullptr, b), 6);
    // Pushes what stdio still holds down to the descriptor before the captured output is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dumped");
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(xmlBufferDump(f, b), 6);
    std::fclose(f);

    // Ownership of the block passes to the caller, who frees it with xmlFree. The record stays
    // valid, but with no content and both counts at 0.
    xmlChar *s = xmlBufferDetach(b);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "dumped");
    xmlFree(s);
    EXPECT_EQ(b->content, nullptr);
    EXPECT_EQ(b->use, 0u);
    EXPECT_EQ(b->size, 0u);
    // Without content there is nothing to write, so the count is 0 rather than an error value.
    EXPECT_EQ(xmlBufferDump(stdout, b), 0);
    // A detached buffer can be filled again.
    EXPECT_EQ(xmlBufferCCat(b, "new"), 0);
    EXPECT_EQ(text(b), "new");
    xmlBufferFree(b);
    EXPECT_EQ(xmlBufferDetach(nullptr), nullptr);
    EXPECT_EQ(xmlBufferDump(stdout, nullptr), 0);
    // Freeing null is accepted, so callers need no check of their own.
    xmlBufferFree(nullptr);
}

}  // namespace
