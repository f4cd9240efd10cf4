// The growable internal byte buffer: schemes, growth boundaries, the sticky
// error, the bridge to xmlBuffer and the parser-input helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ostrel2/buf.h>
#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>

#include "core/assert_internal.h"
#include "core/buf_internal.h"

#include "support/test_support.h"

namespace {

// The failing allocators below refuse content allocations above a size, or
// the record's exact size; the error raiser's own small allocations still
// succeed, so its reports stay whole.
using testsupport::ErrorCapture;
using testsupport::FailingAllocator;
using testsupport::X;

// The length comes from the buffer and not from a search for the NUL, so a wrong use count shows
// up in comparisons. The buffer must have content: after a failure xmlBufContent returns null, and
// the tests then read b->content directly.
std::string text(xmlBuf *b) {
    return std::string(reinterpret_cast<const char *>(xmlBufContent(b)), xmlBufUse(b));
}

// A buffer of `size` + 1 bytes under `scheme`, holding `fill` bytes of 'a'.
xmlBuf *makeBuf(xmlBufferAllocationScheme scheme, size_t size, size_t fill) {
    xmlBuf *b = xmlBufCreateSize(size);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(xmlBufSetAllocationScheme(b, scheme), 0);
    std::string s(fill, 'a');
    // With a fill of 0 no append is made at all, so a buffer created with size 0 meets its first
    // append in the test itself and the growth from nothing can be observed.
    if (fill != 0) {
        EXPECT_EQ(xmlBufAdd(b, X(s.c_str()), static_cast<int>(fill)), 0);
    }
    return b;
}

TEST(Buf, CreateUsesThreadDefaults) {
    xmlBuf *b = xmlBufCreate();
    ASSERT_NE(b, nullptr);
    // The default size is the size of the whole block, without an extra byte. xmlBufCreateSize
    // differs: it takes the wanted content length and adds one byte for the NUL, so 10 gives a
    // size of 11 and 10 bytes available.
    EXPECT_EQ(b->size, static_cast<size_t>(*__xmlDefaultBufferSize()));
    EXPECT_EQ(xmlBufGetAllocationScheme(b), static_cast<int>(*__xmlBufferAllocScheme()));
    EXPECT_EQ(xmlBufIsEmpty(b), 1);
    EXPECT_STREQ(reinterpret_cast<char *>(xmlBufContent(b)), "");
    EXPECT_EQ(xmlBufEnd(b), xmlBufContent(b));
    xmlBufFree(b);

    b = xmlBufCreateSize(10);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(xmlBufAvail(b), 10u);
    xmlBufFree(b);

    b = xmlBufCreateSize(0);  // no content at all until the first append
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(xmlBufContent(b), nullptr);
    EXPECT_EQ(xmlBufUse(b), 0u);
    EXPECT_EQ(xmlBufAvail(b), 0u);
    // A length of -1 means that the string is taken up to its NUL. This append has to allocate the
    // first block, since creating with size 0 left the content pointer null.
    EXPECT_EQ(xmlBufAdd(b, X("abc"), -1), 0);
    EXPECT_EQ(text(b), "abc");
    xmlBufFree(b);

    // One more byte for the NUL would wrap the size round to 0. The request is refused instead of
    // yielding a tiny block that claims to be huge.
    EXPECT_EQ(xmlBufCreateSize(SIZE_MAX), nullptr);
}

TEST(Buf, AddArgumentsAndAppends) {
    xmlBuf *b = xmlBufCreateSize(4);
    EXPECT_EQ(xmlBufAdd(b, X("xyz"), 0), 0);
    EXPECT_EQ(xmlBufAdd(b, X(""), -1), 0);
    EXPECT_EQ(xmlBufUse(b), 0u);
    // Of the negative lengths, -1 alone has a meaning; -2 is an error. The refused calls leave the
    // buffer usable, as the appends below show.
    EXPECT_EQ(xmlBufAdd(b, X("xyz"), -2), -1);
    EXPECT_EQ(xmlBufAdd(b, nullptr, 3), -1);
    EXPECT_EQ(xmlBufAdd(nullptr, X("x"), 1), -1);
    EXPECT_EQ(xmlBufCat(b, nullptr), -1);
    EXPECT_EQ(xmlBufCCat(nullptr, "x"), -1);

    // Just 5 of the 11 bytes are taken, so the source needs no NUL at the end of the part used.
    // The buffer was created with room for 4 bytes, so this append already makes it grow.
    EXPECT_EQ(xmlBufAdd(b, X("hello world"), 5), 0);
    EXPECT_EQ(xmlBufCat(b, X(", ")), 0);
    EXPECT_EQ(xmlBufCCat(b, "there"), 0);
    EXPECT_EQ(text(b), "hello, there");
    EXPECT_EQ(xmlBufContent(b)[xmlBufUse(b)], 0);
    EXPECT_EQ(xmlBufLength(b), xmlBufUse(b));
    EXPECT_EQ(xmlBufIsEmpty(b), 0);

    // The buffer's own bytes may be appended even when that moves them.
    EXPECT_EQ(xmlBufAdd(b, xmlBufContent(b), static_cast<int>(xmlBufUse(b))), 0);
    EXPECT_EQ(text(b), "hello, therehello, there");
    xmlBufFree(b);
}

// One row describes a single append that does not fit: the buffer is created and filled, and then
// the append forces one growth step, whose resulting size identifies the rule that was applied.
struct GrowthCase {
    const char *name;
    xmlBufferAllocationScheme scheme;
    size_t created;  // xmlBufCreateSize argument (size is one more)
    size_t fill;     // bytes in use before the append
    size_t add;      // bytes appended
    size_t size;     // size expected afterwards
};

TEST(Buf, GrowthFollowsTheScheme) {
    // EXACT and BOUNDED take the bytes needed plus 10: 4000 + 200 + 1 + 10 = 4211. HYBRID adds no
    // spare bytes while less than 4096 are in use, 4095 + 10 + 1 = 4106, and doubles from there
    // on, 4097 to 8194. Doubling repeats until the need is met: 351 bytes turn 100 into 200 and
    // then 400.
    const GrowthCase cases[] = {
        {"doubling from nothing", XML_BUFFER_ALLOC_DOUBLEIT, 0, 0, 5, 16},
        {"doubling once", XML_BUFFER_ALLOC_DOUBLEIT, 4095, 4000, 200, 8192},
        {"doubling twice", XML_BUFFER_ALLOC_DOUBLEIT, 99, 0, 350, 400},
        {"exact", XML_BUFFER_ALLOC_EXACT, 10, 0, 20, 31},
        {"exact, large", XML_BUFFER_ALLOC_EXACT, 4095, 4000, 200, 4211},
        {"hybrid below 4096 is exact", XML_BUFFER_ALLOC_HYBRID, 4095, 4095, 10, 4106},
        {"hybrid at 4096 doubles", XML_BUFFER_ALLOC_HYBRID, 4096, 4096, 10, 8194},
        {"hybrid from small", XML_BUFFER_ALLOC_HYBRID, 99, 0, 500, 501},
        {"bounded is exact", XML_BUFFER_ALLOC_BOUNDED, 10, 5, 20, 36},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xmlBuf *b = makeBuf(c.scheme, c.created, c.fill);
        std::string more(c.add, 'b');
        ASSERT_EQ(xmlBufAdd(b, X(more.c_str()), static_cast<int>(c.add)), 0);
        EXPECT_EQ(b->size, c.size);
        EXPECT_EQ(xmlBufUse(b), c.fill + c.add);
        EXPECT_EQ(text(b), std::string(c.fill, 'a') + more);
        // One byte is always held back for the NUL. In the row that doubles twice this gives 400 -
        // 0 - 350 - 1 = 49.
        EXPECT_EQ(xmlBufAvail(b), c.size - c.fill - c.add - 1);
        xmlBufFree(b);
    }
}

TEST(Buf, ResizeAndGrow) {
    xmlBuf *b = makeBuf(XML_BUFFER_ALLOC_EXACT, 10, 8);  // size 11, 3 bytes of room
    // A size that the block already covers counts as success and changes nothing, so a resize
    // never shrinks the block.
    EXPECT_EQ(xmlBufResize(b, 5), 1);
    EXPECT_EQ(b->size, 11u);
    EXPECT_EQ(xmlBufGrow(b, 0), 0);
    EXPECT_EQ(xmlBufGrow(b, -1), -1);
    // The return value is the room available afterwards, not the amount added: 11 - 8 - 1 = 2.
    // After the doubling to 22 it is 22 - 8 - 1 = 13.
    EXPECT_EQ(xmlBufGrow(b, 2), 2);    // fits: the room after the NUL
    EXPECT_EQ(xmlBufGrow(b, 5), 13);   // below size: doubled to 22
    EXPECT_EQ(b->size, 22u);
    // A request at least as large as the block gets 100 spare bytes on top: 8 + 50 + 100 = 158,
    // which leaves 149 free. This rule belongs to xmlBufGrow; the resize below follows the EXACT
    // scheme and adds 10.
    EXPECT_EQ(xmlBufGrow(b, 50), 149);  // not below size: use + len + 100
    EXPECT_EQ(b->size, 158u);
    EXPECT_EQ(xmlBufResize(b, 1000), 1);
    EXPECT_EQ(b->size, 1010u);
    EXPECT_EQ(text(b), "aaaaaaaa");
    EXPECT_EQ(xmlBufGrow(nullptr, 1), -1);
    EXPECT_EQ(xmlBufResize(nullptr, 1), 0);
    xmlBufFree(b);

    // Growing a buffer that has no content yet allocates one.
    b = xmlBufCreateSize(0);
    // With a size of 0 any request counts as not below the size, so the block becomes 0 + 10 + 100
    // = 110 bytes and 109 are free after the NUL. The new content must be terminated at once,
    // which the next check reads.
    EXPECT_EQ(xmlBufGrow(b, 10), 109);
    EXPECT_STREQ(reinterpret_cast<char *>(xmlBufContent(b)), "");
    xmlBufFree(b);
}

TEST(Buf, AddLenDeclaresBytesWrittenInPlace) {
    xmlBuf *b = xmlBufCreateSize(8);  // size 9
    // The bytes are written straight behind the content, where the buffer cannot see them. The
    // writer must stay within the available room and then declare the count, or the bytes remain
    // outside the content.
    std::memcpy(xmlBufEnd(b), "abcd", 4);
    EXPECT_EQ(xmlBufAddLen(b, 4), 0);
    EXPECT_EQ(text(b), "abcd");
    EXPECT_EQ(xmlBufAddLen(b, 5), -1);  // no room left for the NUL
    // With 4 bytes in use, 9 - 4 - 1 = 4 more are allowed, which is why 5 were refused. This call
    // fills the buffer exactly and must set the NUL at index 8 itself. The text is not compared
    // here, because these four bytes were never written.
    EXPECT_EQ(xmlBufAddLen(b, 4), 0);
    EXPECT_EQ(xmlBufUse(b), 8u);
    EXPECT_EQ(xmlBufContent(b)[8], 0);
    EXPECT_EQ(xmlBufAddLen(nullptr, 0), -1);
    xmlBufFree(b);
}

TEST(Buf, ShrinkAndEmpty) {
    xmlBuf *b = xmlBufCreateSize(16);
    xmlBufCCat(b, "0123456789");
    EXPECT_EQ(xmlBufShrink(b, 0), 0u);
    // Asking to drop more than is in use drops nothing and returns 0; the request is not cut down
    // to what is there. A caller can therefore tell a refusal from success by the returned count.
    EXPECT_EQ(xmlBufShrink(b, 11), 0u);
    EXPECT_EQ(text(b), "0123456789");
    EXPECT_EQ(xmlBufShrink(b, 4), 4u);
    EXPECT_EQ(text(b), "456789");
    EXPECT_EQ(xmlBufShrink(b, 6), 6u);
    EXPECT_STREQ(reinterpret_cast<char *>(xmlBufContent(b)), "");
    xmlBufCCat(b, "abc");
    xmlBufEmpty(b);
    EXPECT_EQ(xmlBufIsEmpty(b), 1);
    EXPECT_EQ(xmlBufContent(b)[0], 0);
    EXPECT_EQ(xmlBufShrink(nullptr, 1), 0u);
    xmlBufFree(b);
}

TEST(Buf, IoSchemeDropsTheHeadWithoutCopying) {
    // The EXACT scheme serves to make the block with a known size before the switch to IO, which
    // also records the block's start in base. From then on content may move ahead of base, and the
    // distance between them is the dropped head.
    xmlBuf *b = makeBuf(XML_BUFFER_ALLOC_EXACT, 99, 0);  // size 100
    ASSERT_EQ(xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_IO), 0);
    xmlChar *block = b->content;
    EXPECT_EQ(b->base, block);
    std::string s;
    for (int i = 0; i < 50; ++i) s += static_cast<char>('A' + i % 26);
    xmlBufCCat(b, s.c_str());

    // The head is dropped by moving the content pointer...
    EXPECT_EQ(xmlBufShrink(b, 49), 49u);
    EXPECT_EQ(b->content, block + 49);
    // The size is counted from the content pointer and not from the block's start, so dropping 49
    // bytes of a 100 byte block leaves 51. Room computed from the size therefore never reaches
    // past the block.
    EXPECT_EQ(b->size, 51u);
    EXPECT_EQ(text(b), s.substr(49));
    // ...until it is as large as what follows it; then the rest moves down.
    EXPECT_EQ(xmlBufShrink(b, 1), 1u);
    // The second drop made the head 50 bytes and left a size of 50. The head had caught up with
    // the rest, so the content went back to the start of the block and the size returned to the
    // full 100.
    EXPECT_EQ(b->content, block);
    EXPECT_EQ(b->size, 100u);
    EXPECT_EQ(xmlBufUse(b), 0u);

    // Growth with a head keeps the head and reallocates the whole block.
    xmlBufCCat(b, s.substr(0, 40).c_str());
    EXPECT_EQ(xmlBufShrink(b, 20), 20u);  // head 20, size 80, use 20
    std::string more(70, 'z');
    // The content needs 20 + 70 + 1 = 91 bytes and the size after the head is 80, so it doubles to
    // 160. The block itself is then 180 bytes; reallocating from content instead of base would
    // hand the allocator a pointer it never gave out.
    ASSERT_EQ(xmlBufCCat(b, more.c_str()), 0);  // needs 91: doubled from 80
    EXPECT_EQ(b->content - b->base, 20);
    EXPECT_EQ(b->size, 160u);
    EXPECT_EQ(text(b), s.substr(20, 20) + more);
    EXPECT_GT(xmlBufGrow(b, 200), 200);
    EXPECT_EQ(b->content - b->base, 20);
    EXPECT_EQ(text(b), s.substr(20, 20) + more);

    // Emptying gives the head back.
    size_t size = b->size;
    xmlBufEmpty(b);
    EXPECT_EQ(b->content, b->base);
    // Returning the content pointer to the start makes the 20 bytes of the head usable again, so
    // they must be added back to the size or they would be lost for good.
    EXPECT_EQ(b->size, size + 20);

    // The IO scheme is never left.
    EXPECT_EQ(xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT), -1);
    EXPECT_EQ(xmlBufGetAllocationScheme(b), XML_BUFFER_ALLOC_IO);
    xmlBufFree(b);
}

TEST(Buf, DetachHandsOverAFreeableBlock) {
    xmlBuf *b = xmlBufCreateSize(8);
    xmlBufCCat(b, "detach");
    // Ownership of the block passes to the caller, who releases it with xmlFree. The buffer stays
    // valid but without content, as if created with size 0, and the next append allocates afresh.
    xmlChar *s = xmlBufDetach(b);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "detach");
    EXPECT_EQ(xmlBufContent(b), nullptr);
    EXPECT_EQ(xmlBufUse(b), 0u);
    xmlFree(s);
    EXPECT_EQ(xmlBufCCat(b, "again"), 0);
    EXPECT_EQ(text(b), "again");
    xmlBufFree(b);

    // With a consumed head the caller still gets the start of the block.
    b = xmlBufCreateSize(16);
    xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_IO);
    xmlBufCCat(b, "0123456789");
    xmlBufShrink(b, 3);
    s = xmlBufDetach(b);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "3456789");
    xmlFree(s);  // the sanitizer build checks this is the block's start
    xmlBufFree(b);

    EXPECT_EQ(xmlBufDetach(nullptr), nullptr);
}

TEST(Buf, SetAllocationScheme) {
    struct {
        int scheme;
        int result;
    } const cases[] = {{0, 0}, {1, 0}, {2, -1}, {4, 0}, {5, 0}, {6, -1}, {-1, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        xmlBuf *b = xmlBufCreateSize(4);
        // Every buffer starts from EXACT, whose value is 1. A refused scheme must leave that in
        // place, so the expected scheme afterwards is either the new value or 1.
        xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_EXACT);
        EXPECT_EQ(xmlBufSetAllocationScheme(b, static_cast<xmlBufferAllocationScheme>(c.scheme)),
                  c.result);
        EXPECT_EQ(xmlBufGetAllocationScheme(b), c.result == 0 ? c.scheme : 1);
        xmlBufFree(b);
    }
    EXPECT_EQ(xmlBufSetAllocationScheme(nullptr, XML_BUFFER_ALLOC_EXACT), -1);
    EXPECT_EQ(xmlBufGetAllocationScheme(nullptr), -1);
}

TEST(Buf, WritesThroughTheOlderLayoutWin) {
    xmlBuf *b = xmlBufCreateSize(16);
    xmlBufCCat(b, "abcdef");
    // The record begins with the fields of an xmlBuffer, so older code may hold it under that type
    // and write to them directly. The buffer has to keep those copies and its own wider fields in
    // step.
    auto *old = reinterpret_cast<xmlBuffer *>(b);
    EXPECT_EQ(old->content, xmlBufContent(b));
    EXPECT_EQ(old->use, 6u);
    EXPECT_EQ(old->size, 17u);
    EXPECT_EQ(static_cast<int>(old->scheme), xmlBufGetAllocationScheme(b));
    // A write through the older type counts as the current state. The content is cut to "ab", the
    // next append lands at offset 2 and gives "abZ", and the older field then shows the new count
    // of 3.
    old->use = 2;
    EXPECT_EQ(xmlBufUse(b), 2u);
    EXPECT_EQ(xmlBufAdd(b, X("Z"), 1), 0);
    EXPECT_EQ(text(b), "abZ");
    EXPECT_EQ(old->use, 3u);
    xmlBufFree(b);
}

TEST(Buf, WriteQuotedString) {
    // Double quotes are the normal choice, and a string that contains them is put in single
    // quotes. If both kinds occur, double quotes are used and those inside become &quot;, so a"b'c
    // turns into "a&quot;b'c".
    struct {
        const char *in, *out;
    } const cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"a\"b'c", "\"a&quot;b'c\""},
        {"\"'\"", "\"&quot;'&quot;\""},
    };
    for (const auto &c : cases) {
        xmlBuf *b = xmlBufCreateSize(0);
        EXPECT_EQ(xmlBufWriteQuotedString(b, X(c.in)), 0);
        EXPECT_EQ(text(b), c.out);
        xmlBufFree(b);
    }
    EXPECT_EQ(xmlBufWriteQuotedString(nullptr, X("x")), -1);
}

TEST(Buf, BoundedSchemeStopsBelowTenMillion) {
    const size_t limit = 10000000;
    // The append leaves 9,999,998 bytes in use, the largest content the scheme allows. One more
    // byte together with the NUL would reach the limit itself.
    std::string big(limit - 2, 'x');  // use + 1 reaches 9,999,999: allowed
    xmlBuf *b = xmlBufCreateSize(0);
    xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_BOUNDED);
    ASSERT_EQ(xmlBufAdd(b, X(big.c_str()), static_cast<int>(big.size())), 0);
    EXPECT_EQ(xmlBufUse(b), limit - 2);
    ErrorCapture errors;
    // Even though the byte would fit the block, the content may not reach the bound.
    EXPECT_EQ(xmlBufAdd(b, X("y"), 1), -1);
    EXPECT_EQ(b->error, 2);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].domain, XML_FROM_BUFFER);
    EXPECT_EQ(errors.reports[0].code, XML_ERR_NO_MEMORY);
    EXPECT_EQ(errors.reports[0].level, XML_ERR_FATAL);
    // The message ends in two newlines because the detail text already has one and the message
    // format adds another.
    EXPECT_EQ(errors.reports[0].message,
              "Memory allocation failed : buffer error: text too long\n\n");
    EXPECT_EQ(xmlBufAdd(b, X("y"), 1), -1);  // sticky
    xmlBufFree(b);

    // Growth on the input path is capped at the bound.
    b = makeBuf(XML_BUFFER_ALLOC_BOUNDED, limit - 1000, 0);
    // The use count is pretended so that no second content of ten million bytes is needed. Both
    // the wide field and its older copy must be set, or the difference would be taken for a write
    // through the older layout. 9,998,999 bytes in use leave 1 free in a block of 9,999,001.
    b->use = b->compatUse = static_cast<unsigned int>(limit - 1001);
    EXPECT_EQ(xmlBufGrow(b, 998), static_cast<int>(limit - (limit - 1001) - 1));
    EXPECT_EQ(b->size, limit);
    // The block has reached the limit and has 1000 bytes free, so a request for 5000 cannot be
    // met. It fails and marks the buffer; the call does not grant a smaller amount.
    EXPECT_EQ(xmlBufGrow(b, 5000), -1);
    EXPECT_EQ(b->error, 2);
    xmlBufFree(b);

    b = makeBuf(XML_BUFFER_ALLOC_BOUNDED, 10, 0);
    EXPECT_EQ(xmlBufResize(b, limit), 0);
    xmlBufFree(b);
}

TEST(Buf, AFailureIsStickyAndQueriesTurnNeutral) {
    xmlBuf *b = xmlBufCreateSize(4);
    xmlBufCCat(b, "abc");
    {
        ErrorCapture errors;
        // Allocations above 1000 bytes are refused, which stops the growth for the 2000 byte
        // append while the small ones needed for the error report get through.
        FailingAllocator fail({.failAbove = 1000});
        EXPECT_EQ(xmlBufCCat(b, std::string(2000, 'x').c_str()), 2);
        ASSERT_FALSE(errors.reports.empty());
        EXPECT_EQ(errors.count(), 1u);  // one failure, one report
        EXPECT_EQ(errors.reports.back().domain, XML_FROM_BUFFER);
        EXPECT_EQ(errors.reports.back().message, "Memory allocation failed : growing buffer\n");
        EXPECT_EQ(errors.reports.back().str1, "growing buffer");
    }
    EXPECT_EQ(b->error, XML_ERR_NO_MEMORY);
    // The content is read from the field because the accessor returns null once the error is set.
    // The failed growth must leave the old block and its text in place, so that freeing the buffer
    // still works.
    EXPECT_STREQ(reinterpret_cast<char *>(b->content), "abc");  // storage intact
    EXPECT_EQ(xmlBufContent(b), nullptr);
    EXPECT_EQ(xmlBufEnd(b), nullptr);
    EXPECT_EQ(xmlBufUse(b), 0u);
    EXPECT_EQ(xmlBufAvail(b), 0u);
    EXPECT_EQ(xmlBufIsEmpty(b), -1);
    EXPECT_EQ(xmlBufAdd(b, X("x"), 1), -1);
    EXPECT_EQ(xmlBufCCat(b, "x"), -1);
    EXPECT_EQ(xmlBufGrow(b, 1), -1);
    EXPECT_EQ(xmlBufResize(b, 100), 0);
    EXPECT_EQ(xmlBufShrink(b, 1), 0u);
    EXPECT_EQ(xmlBufAddLen(b, 0), -1);
    EXPECT_EQ(xmlBufDetach(b), nullptr);
    EXPECT_EQ(xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT), -1);
    EXPECT_EQ(xmlBufWriteQuotedString(b, X("q")), -1);
    EXPECT_EQ(xmlBufDump(stdout, b), 0u);
    xmlBufFree(b);
}

// Every failure is reported once, where it happens, in the buffer domain,
// and remembered by the buffer; the call gives its documented result.
TEST(Buf, EachFailureIsReportedExactlyOnce) {
    const std::string big(2000, 'x');
    struct Case {
        const char *name;
        xmlBufferAllocationScheme scheme;
        size_t use;  // pretended bytes in use (0: as filled)
        std::function<long(xmlBuf *, xmlBuffer *)> call;  // the second one: merged
        long result;
        const char *detail;
    };
    // The same failure is returned in different ways: 2 from the appends, -1 from growing and from
    // the range checks, 0 from resizing. The quoted write even returns 0, so its failure can be
    // seen only in b->error. The last two rows pretend a use so close to SIZE_MAX that adding the
    // request would wrap.
    const Case cases[] = {
        {"add", XML_BUFFER_ALLOC_EXACT, 0,
         [&](xmlBuf *b, xmlBuffer *) { return xmlBufAdd(b, X(big), static_cast<int>(big.size())); }, 2,
         "growing buffer"},
        {"cat", XML_BUFFER_ALLOC_DOUBLEIT, 0, [&](xmlBuf *b, xmlBuffer *) { return xmlBufCCat(b, big.c_str()); },
         2, "growing buffer"},
        {"resize", XML_BUFFER_ALLOC_EXACT, 0, [](xmlBuf *b, xmlBuffer *) { return xmlBufResize(b, 5000); }, 0,
         "growing buffer"},
        {"grow", XML_BUFFER_ALLOC_EXACT, 0, [](xmlBuf *b, xmlBuffer *) { return xmlBufGrow(b, 5000); }, -1,
         "growing buffer"},
        {"quoted", XML_BUFFER_ALLOC_EXACT, 0,
         [&](xmlBuf *b, xmlBuffer *) { return xmlBufWriteQuotedString(b, X(big + "\"'\"" + big)); }, 0,
         "growing buffer"},
        {"merge", XML_BUFFER_ALLOC_EXACT, 0,
         [](xmlBuf *b, xmlBuffer *old) { return xmlBufMergeBuffer(b, old); }, 2,
         "growing buffer"},
        {"bounded add", XML_BUFFER_ALLOC_BOUNDED, 9999990,
         [](xmlBuf *b, xmlBuffer *) { return xmlBufAdd(b, X("0123456789"), 10); }, -1,
         "buffer error: text too long\n"},
        {"bounded grow", XML_BUFFER_ALLOC_BOUNDED, 9999990,
         [](xmlBuf *b, xmlBuffer *) { return xmlBufGrow(b, 20); }, -1, "buffer error: text too long\n"},
        {"grow past SIZE_MAX", XML_BUFFER_ALLOC_EXACT, SIZE_MAX - 8,
         [](xmlBuf *b, xmlBuffer *) { return xmlBufGrow(b, 100); }, -1, "growing buffer past SIZE_MAX"},
        {"add past SIZE_MAX", XML_BUFFER_ALLOC_EXACT, SIZE_MAX - 8,
         [](xmlBuf *b, xmlBuffer *) { return xmlBufAdd(b, X("0123456789"), 10); }, -1,
         "growing buffer past SIZE_MAX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlBuf *b = makeBuf(c.scheme, 16, 3);
        // The real counts are kept because some rows overwrite them with values that do not fit
        // the 17 byte block. They go back before the buffer is freed.
        const size_t realUse = b->use, realSize = b->size;
        if (c.use != 0) {
            // Saturated mirrors leave the full-width fields in charge.
            b->use = c.use;
            // One byte of room is left after the NUL, so the request of each such row does not fit
            // and the range checks are reached before any memory is touched.
            b->size = c.use + 2;
            b->compatUse = b->compatSize = INT_MAX;
        }
        // A big older buffer to merge, made before allocations fail.
        xmlBuffer *old = xmlBufferCreateSize(0);
        ASSERT_EQ(xmlBufferAdd(old, X(big), -1), 0);
        const bool merges = std::string(c.name) == "merge";
        long got;
        ErrorCapture errors;
        {
            FailingAllocator fail({.failAbove = 1000});
            got = c.call(b, old);
        }
        // Merging takes over the older buffer and frees it even when the append fails. Freeing it
        // here as well would release it twice, while in the other rows the test still owns it.
        if (!merges) xmlBufferFree(old);
        EXPECT_EQ(got, c.result);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_BUFFER);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(errors.reports[0].str1, c.detail);
        EXPECT_EQ(errors.reports[0].message,
                  std::string("Memory allocation failed : ") + c.detail + "\n");
        EXPECT_EQ(b->error, XML_ERR_NO_MEMORY);
        // Later calls are refused without a further report.
        EXPECT_EQ(xmlBufAdd(b, X("y"), 1), -1);
        EXPECT_EQ(xmlBufGrow(b, 1), -1);
        EXPECT_EQ(errors.count(), 1u);
        b->use = realUse;
        b->size = realSize;
        xmlBufFree(b);
    }
}

TEST(Buf, CreationFailuresReportCreatingBuffer) {
    // The record, then the content (the default size is 4096 bytes).
    for (bool record : {true, false}) {
        SCOPED_TRACE(record);
        ErrorCapture errors;
        // The first round refuses allocations of exactly the record's size and lets all others
        // through. The second refuses those above 1000 bytes, so the record is made and its
        // content, 4096 or 2001 bytes, is not.
        FailingAllocator fail({.failAbove = record ? SIZE_MAX : 1000,
                               .failSize = record ? sizeof(xmlBuf) : 0});
        EXPECT_EQ(xmlBufCreate(), nullptr);
        EXPECT_EQ(xmlBufCreateSize(2000), nullptr);
        // Two calls give two reports, so each failed creation is reported once, whichever of its
        // two allocations was refused.
        ASSERT_EQ(errors.reports.size(), 2u);
        for (const auto &r : errors.reports) {
            EXPECT_EQ(r.domain, XML_FROM_BUFFER);
            EXPECT_EQ(r.code, XML_ERR_NO_MEMORY);
            EXPECT_EQ(r.level, XML_ERR_FATAL);
            EXPECT_EQ(r.message, "Memory allocation failed : creating buffer\n");
        }
    }
    xmlBuffer *old = xmlBufferCreateSize(4);
    {
        ErrorCapture errors;
        FailingAllocator fail({.failAbove = SIZE_MAX, .failSize = sizeof(xmlBuf)});
        EXPECT_EQ(xmlBufFromBuffer(old), nullptr);
        EXPECT_EQ(errors.reports.size(), 1u);
    }
    xmlBufferFree(old);
}

TEST(Buf, DumpWritesTheContent) {
    xmlBuf *b = xmlBufCreateSize(8);
    xmlBufCCat(b, "dumped");
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(xmlBufDump(f, b), 6u);
    std::rewind(f);
    char got[16] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof(got), f), 6u);
    EXPECT_STREQ(got, "dumped");
    std::fclose(f);

    testing::internal::CaptureStdout();
    // A null file means standard output. The stream is flushed before the capture is read, since
    // the bytes may still sit in its buffer.
    EXPECT_EQ(xmlBufDump(nullptr, b), 6u);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dumped");
    xmlBufFree(b);

    b = xmlBufCreateSize(0);
    EXPECT_EQ(xmlBufDump(stdout, b), 0u);
    EXPECT_EQ(xmlBufDump(stdout, nullptr), 0u);
    xmlBufFree(b);
}

TEST(Buf, BridgeToTheOlderBuffer) {
    xmlBuffer *old = xmlBufferCreateSize(4);
    xmlBufferCCat(old, "abc");
    xmlBuf *b = xmlBufFromBuffer(old);
    ASSERT_NE(b, nullptr);
    // The wrapper takes over the older buffer's storage without copying it. Once an append moves
    // the block, the older buffer is not usable until xmlBufBackToBuffer has returned the storage.
    EXPECT_EQ(xmlBufContent(b), old->content);
    EXPECT_EQ(text(b), "abc");
    EXPECT_EQ(xmlBufDetach(b), nullptr);  // the storage belongs to the xmlBuffer
    EXPECT_EQ(xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT), 0);
    EXPECT_EQ(old->scheme, XML_BUFFER_ALLOC_DOUBLEIT);
    std::string more(100, 'm');
    ASSERT_EQ(xmlBufCCat(b, more.c_str()), 0);
    size_t size = b->size;
    // Handing back also releases the wrapper, so b must not be used or freed after this. The older
    // buffer receives the moved block together with its new size and a use of 3 + 100.
    EXPECT_EQ(xmlBufBackToBuffer(b), old);
    EXPECT_EQ(old->use, 103u);
    EXPECT_EQ(old->size, size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(old->content)), "abc" + more);
    xmlBufferFree(old);

    EXPECT_EQ(xmlBufFromBuffer(nullptr), nullptr);
    EXPECT_EQ(xmlBufBackToBuffer(nullptr), nullptr);
    EXPECT_EQ(xmlBufBackToBuffer(xmlBufCreateSize(4)), nullptr);  // wraps nothing: freed
}

TEST(Buf, BackToBufferAfterAFailureKeepsTheOlderBufferValid) {
    xmlBuffer *old = xmlBufferCreateSize(4);
    xmlBufferCCat(old, "abc");
    xmlBuf *b = xmlBufFromBuffer(old);
    xmlBufSetAllocationScheme(b, XML_BUFFER_ALLOC_DOUBLEIT);
    // The older buffer's block has 5 bytes and this append needs 3 + 8 + 1 = 12, so the content
    // moves. The older buffer can then be valid again only if the hand-back passes it the new
    // address.
    xmlBufCCat(b, "defghijk");  // moves the storage
    {
        ErrorCapture errors;
        FailingAllocator fail({.failAbove = 1000});
        std::string more(2000, 'm');
        EXPECT_EQ(xmlBufCCat(b, more.c_str()), 2);
    }
    // The null result reports the earlier failure, but the wrapper is gone and the storage has
    // been returned all the same. The caller goes on with the older buffer and does not have to
    // free anything twice.
    EXPECT_EQ(xmlBufBackToBuffer(b), nullptr);
    // The xmlBuffer got its (moved) storage back rather than a dangling pointer.
    EXPECT_STREQ(reinterpret_cast<char *>(old->content), "abcdefghijk");
    EXPECT_EQ(old->use, 11u);
    EXPECT_EQ(xmlBufferCCat(old, "!"), 0);
    xmlBufferFree(old);
}

TEST(Buf, BackToBufferClampsSizesThatDoNotFit) {
    struct {
        bool bigUse;
        const char *message;
    } const cases[] = {{true, "Used size too big for xmlBuffer"},
                       {false, "Allocated size too big for xmlBuffer"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        xmlBuffer *old = xmlBufferCreateSize(4);
        xmlBuf *b = xmlBufFromBuffer(old);
        // Pretend the buffer grew past what 32 bits hold (the mirrors saturate).
        b->size = size_t{1} << 32;
        b->compatSize = INT_MAX;
        if (c.bigUse) {
            // The value is above INT_MAX, so the use count is too big as well as the size. Exactly
            // one report is expected, and it is the one about the used size.
            b->use = (size_t{1} << 31) + 5;
            b->compatUse = INT_MAX;
        }
        ErrorCapture errors;
        EXPECT_EQ(xmlBufBackToBuffer(b), old);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_BUFFER);
        EXPECT_EQ(errors.reports[0].code, XML_BUF_OVERFLOW);
        EXPECT_EQ(errors.reports[0].level, XML_ERR_ERROR);
        EXPECT_EQ(errors.reports[0].str1, c.message);
        EXPECT_EQ(old->size, static_cast<unsigned int>(INT_MAX));
        EXPECT_EQ(old->use, c.bigUse ? static_cast<unsigned int>(INT_MAX) : 0u);
        // The clamped counts do not describe the real block, which has 5 bytes and no content in
        // use. The true values go back in before the older buffer is freed.
        old->use = 0;
        old->size = 5;
        xmlBufferFree(old);
    }
}

TEST(Buf, MergeBufferAppendsAndFrees) {
    xmlBuf *b = xmlBufCreateSize(2);
    xmlBufCCat(b, "ab");
    xmlBuffer *old = xmlBufferCreateSize(8);
    xmlBufferCCat(old, "cdef");
    EXPECT_EQ(xmlBufMergeBuffer(b, old), 0);  // old is freed (the sanitizer checks leaks)
    EXPECT_EQ(text(b), "abcdef");
    EXPECT_EQ(xmlBufMergeBuffer(b, xmlBufferCreateSize(0)), 0);
    EXPECT_EQ(xmlBufMergeBuffer(b, nullptr), 0);
    // The temporary older buffer has no other owner, so the call has to free it even though there
    // is nothing to merge into.
    EXPECT_EQ(xmlBufMergeBuffer(nullptr, xmlBufferCreateSize(4)), -1);
    xmlBufFree(b);
}

TEST(Buf, ParserInputHelpers) {
    xmlBuf *b = xmlBufCreateSize(32);
    xmlBufCCat(b, "<doc>text</doc>");
    xmlParserInput in{};
    EXPECT_EQ(xmlBufResetInput(b, &in), 0);
    EXPECT_EQ(in.base, xmlBufContent(b));
    EXPECT_EQ(in.cur, in.base);
    EXPECT_EQ(in.end, xmlBufContent(b) + 15);

    // The second offset is counted from the base and not from the start of the content: 5 + 4 puts
    // cur at byte 9, on the closing tag. The end always stays behind the last byte in use, here
    // 15.
    EXPECT_EQ(xmlBufSetInputBaseCur(b, &in, 5, 4), 0);
    EXPECT_EQ(in.base, xmlBufContent(b) + 5);
    EXPECT_EQ(in.cur, xmlBufContent(b) + 9);
    EXPECT_EQ(in.end, xmlBufContent(b) + 15);
    EXPECT_EQ(xmlBufGetInputBase(b, &in), 5u);
    // Offsets beyond the content are refused rather than followed.
    EXPECT_EQ(xmlBufSetInputBaseCur(b, &in, 16, 0), -1);
    // A refused offset does not leave the old pointers in place. The input is aimed at an empty
    // stretch where cur equals end and a NUL stands, so a parser that goes on reading sees the end
    // of its input.
    EXPECT_EQ(*in.cur, 0);
    EXPECT_EQ(in.cur, in.end);
    // Added up, 10 and SIZE_MAX - 5 wrap round to 4, which would look like a valid position. The
    // offsets therefore have to be checked against the content without relying on their sum.
    EXPECT_EQ(xmlBufSetInputBaseCur(b, &in, 10, SIZE_MAX - 5), -1);
    EXPECT_EQ(xmlBufSetInputBaseCur(b, &in, 15, 0), 0);  // at the end is fine
    EXPECT_EQ(in.cur, in.end);
    EXPECT_EQ(xmlBufSetInputBaseCur(b, &in, 5, 4), 0);
    EXPECT_EQ(xmlBufResetInput(nullptr, &in), -1);
    EXPECT_EQ(xmlBufResetInput(b, nullptr), -1);
    EXPECT_EQ(xmlBufSetInputBaseCur(b, nullptr, 0, 0), -1);

    // An input aimed outside the buffer is an overflow error, which sticks.
    static const xmlChar elsewhere[] = "x";
    in.base = elsewhere;
    {
        ErrorCapture errors;
        // The 0 returned here is also the normal answer for an input that starts at the first
        // byte. The report, and the error kept by the buffer, are what set the two cases apart.
        EXPECT_EQ(xmlBufGetInputBase(b, &in), 0u);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0].code, XML_BUF_OVERFLOW);
        EXPECT_EQ(errors.reports[0].str1, "Input reference outside of the buffer");
    }
    // A failed buffer aims the input at one empty string.
    EXPECT_EQ(xmlBufSetInputBaseCur(b, &in, 1, 1), -1);
    EXPECT_EQ(in.base, in.cur);
    EXPECT_EQ(in.cur, in.end);
    EXPECT_EQ(*in.base, 0);
    EXPECT_EQ(xmlBufResetInput(b, &in), -1);
    xmlBufFree(b);

    in = xmlParserInput{};
    // Even without a buffer the input gets usable pointers to an empty string, so a caller that
    // ignores the -1 does not read through null.
    EXPECT_EQ(xmlBufSetInputBaseCur(nullptr, &in, 0, 0), -1);
    ASSERT_NE(in.base, nullptr);
    EXPECT_EQ(*in.end, 0);
}

#if OSTREL2_ASSERTIONS
// Checked builds stop at a broken record before touching memory past it.
TEST(BufDeathTest, BrokenBoundsStopCheckedBuilds) {
    // In this style the test binary is started anew for each death check and runs the test up to
    // that statement. The forced stop happens in that child process, so the parent's buffer is
    // left as it was.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    xmlBuf *b = xmlBufCreateSize(8);
    ASSERT_EQ(xmlBufCCat(b, "abc"), 0);
    const unsigned int use = b->compatUse;
    // The use count is now larger than the block. Since writes through the older layout are taken
    // as current, the next call would work past the end if the bounds were not checked on entry.
    b->compatUse = b->compatSize + 5;  // written through the older layout
    EXPECT_DEATH(xmlBufAdd(b, X("x"), 1), "invariant failed at .*buf_internal.h:[0-9]+: ");
    EXPECT_DEATH(xmlBufShrink(b, 1), "invariant failed");
    // With the saved count back in place the same record passes the check again, so the next
    // append succeeds and the buffer can be freed normally.
    b->compatUse = use;
    EXPECT_EQ(xmlBufAdd(b, X("x"), 1), 0);
    xmlBufFree(b);
}
#endif

}  // namespace
