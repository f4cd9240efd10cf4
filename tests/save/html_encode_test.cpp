// The entity encoders, case by case and over random text, and the built-in
// "HTML" output encoding that uses UTF8ToHtml.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/htmlparser.h>
#include <ostrel2/io.h>

#include "html/html_test_support.h"

namespace {

using Bytes = std::string;

// Runs the two entity encoders over tables of cases, over bad arguments and over random text, then
// checks the "HTML" output handler end to end. Both length arguments go in as what is available
// and come back as what was used, so a table row gives the return value, the bytes consumed and
// the text written. run() feeds the rows to a function of the four-argument Encoder shape. The
// random test builds its input with appendUtf8 and reads the result back with decodeBack, so it
// needs no table of expected texts.
struct Case {
    const char *what;
    Bytes in;
    int capacity;
    int result;
    int consumed;
    Bytes out;
};

using Encoder = int (*)(unsigned char *, int *, const unsigned char *, int *);

// Runs each case in an output block of exactly the capacity (plus a guard
// byte that must stay untouched).
void run(Encoder fn, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The extra byte also keeps the vector non-empty at capacity 0, so data() is a real
        // pointer and the "no room" row tests the length, not a missing buffer.
        std::vector<unsigned char> out(static_cast<size_t>(c.capacity) + 1, 0xAA);
        int outlen = c.capacity;
        int inlen = static_cast<int>(c.in.size());
        int ret = fn(out.data(), &outlen, reinterpret_cast<const unsigned char *>(c.in.data()),
                     &inlen);
        EXPECT_EQ(ret, c.result);
        EXPECT_EQ(inlen, c.consumed);
        // These two are fatal because the iterator range below is built from outlen. A fatal
        // failure returns from run() alone: the remaining rows are skipped, but the calling test
        // goes on.
        ASSERT_GE(outlen, 0);
        ASSERT_LE(outlen, c.capacity);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outlen), c.out);
        EXPECT_EQ(out[static_cast<size_t>(c.capacity)], 0xAA);
    }
}

// The wrappers fix the fifth argument, the quote character, so that htmlEncodeEntities fits the
// Encoder pointer type.
int quoteEncoder(unsigned char *o, int *ol, const unsigned char *i, int *il) {
    return htmlEncodeEntities(o, ol, i, il, '"');
}
int apostropheEncoder(unsigned char *o, int *ol, const unsigned char *i, int *il) {
    return htmlEncodeEntities(o, ol, i, il, '\'');
}
// With 0 neither quote character is escaped, while markup characters still are.
int noQuoteEncoder(unsigned char *o, int *ol, const unsigned char *i, int *il) {
    return htmlEncodeEntities(o, ol, i, il, 0);
}

class HtmlEncode : public htmltest::MemoryChecked {};

TEST_F(HtmlEncode, Utf8ToHtml) {
    // A return of 0 does not mean that the whole input was taken: a full buffer or a sequence cut
    // by the end also gives 0, and the consumed count tells how far it got. "&eacute;" has 8 bytes
    // and needs 9 with the spare one, so after an "a" a 9-byte buffer has too little left.
    // Literals are split as in "A\x80" "B" because B would otherwise be read as another hex digit.
    run(UTF8ToHtml, {
        {"named reference", "\xC3\xA9", 64, 0, 2, "&eacute;"},
        {"not-equal sign", "\xE2\x89\xA0", 64, 0, 3, "&ne;"},
        {"decimal reference", "\xC4\x80", 64, 0, 2, "&#256;"},
        {"outside the BMP", "\xF0\x9F\x98\x80", 64, 0, 4, "&#128512;"},
        {"markup characters pass", "<a href=\"x\">&</a>", 64, 0, 17, "<a href=\"x\">&</a>"},
        {"mixed", "caf\xC3\xA9 \xE2\x82\xAC!", 64, 0, 10, "caf&eacute; &euro;!"},
        // Every write leaves one byte of room.
        {"ascii keeps a spare byte", "abc", 3, 0, 2, "ab"},
        {"one byte of room takes nothing", "a", 1, 0, 0, ""},
        {"no room", "a", 0, 0, 0, ""},
        {"reference needs a spare byte", "a\xC3\xA9", 9, 0, 1, "a"},
        {"reference with its spare byte", "\xC3\xA9", 9, 0, 2, "&eacute;"},
        {"sequence cut by the end", "A\xE2\x89", 64, 0, 1, "A"},
        {"continuation byte in lead position", "A\x80" "B", 64, -2, 1, "A"},
        {"lead byte 0xF8", "A\xF8\x80\x80\x80\x80", 64, -2, 1, "A"},
        {"lead byte 0xFF", "\xFF", 64, -2, 0, ""},
        // A following byte that is no continuation byte ends the run before
        // the character, without error.
        {"bad continuation byte", "A\xC3" "B", 64, 0, 1, "A"},
        {"bad third byte", "xy\xE2\x89Z", 64, 0, 2, "xy"},
        {"empty input", "", 8, 0, 0, ""},
    });
}

TEST_F(HtmlEncode, Utf8ToHtmlArguments) {
    unsigned char out[8];
    int outlen = 8, inlen = 1;
    const unsigned char in[] = "a";
    EXPECT_EQ(UTF8ToHtml(nullptr, &outlen, in, &inlen), -1);
    EXPECT_EQ(UTF8ToHtml(out, nullptr, in, &inlen), -1);
    EXPECT_EQ(UTF8ToHtml(out, &outlen, in, nullptr), -1);
    // A null input counts as success with nothing to do, and both lengths come back as 0.
    EXPECT_EQ(UTF8ToHtml(out, &outlen, nullptr, &inlen), 0);
    EXPECT_EQ(outlen, 0);
    EXPECT_EQ(inlen, 0);
    // The call above zeroed both lengths, so inlen is set again and the negative output length is
    // the one thing wrong here.
    outlen = -1;
    inlen = 1;
    EXPECT_EQ(UTF8ToHtml(out, &outlen, in, &inlen), -1);
}

TEST_F(HtmlEncode, EncodeEntities) {
    // Unlike UTF8ToHtml, no spare byte is kept: "&lt;" fits in 4 bytes, but after an "a" just 3 of
    // them are left and the reference is held back. A bad continuation byte gives -2 here, where
    // UTF8ToHtml gives 0 for the same bytes.
    run(quoteEncoder, {
        {"less-than sign", "a<b", 64, 0, 3, "a&lt;b"},
        {"all four", "&<>\"", 64, 0, 4, "&amp;&lt;&gt;&quot;"},
        {"other quote passes", "'", 64, 0, 1, "'"},
        {"non-ASCII", "\xC3\xA9\xC4\x80", 64, 0, 4, "&eacute;&#256;"},
        // ASCII needs one byte, a reference exactly its length.
        {"ascii fills the buffer", "abc", 3, 0, 3, "abc"},
        {"reference fits exactly", "<", 4, 0, 1, "&lt;"},
        {"reference does not fit", "a<", 4, 0, 1, "a"},
        {"named reference fits exactly", "\xC3\xA9", 8, 0, 2, "&eacute;"},
        {"sequence cut by the end", "A\xC3", 64, 0, 1, "A"},
        {"continuation byte in lead position", "A\xBF", 64, -2, 1, "A"},
        {"bad continuation byte is an error", "A\xC3" "B", 64, -2, 1, "A"},
    });
    run(apostropheEncoder, {{"apostrophe as quote", "'\"", 64, 0, 2, "&apos;\""}});
    run(noQuoteEncoder, {{"no quote character", "'\"<", 64, 0, 3, "'\"&lt;"}});
}

TEST_F(HtmlEncode, EncodeEntitiesArguments) {
    unsigned char out[8];
    int outlen = 8, inlen = 1;
    const unsigned char in[] = "a";
    EXPECT_EQ(htmlEncodeEntities(nullptr, &outlen, in, &inlen, 0), -1);
    EXPECT_EQ(htmlEncodeEntities(out, nullptr, in, &inlen, 0), -1);
    // A null input is an error here, in contrast to UTF8ToHtml.
    EXPECT_EQ(htmlEncodeEntities(out, &outlen, nullptr, &inlen, 0), -1);
    EXPECT_EQ(htmlEncodeEntities(out, &outlen, in, nullptr, 0), -1);
}

// Reads the encoder's output back: references become code points again.
bool decodeBack(const Bytes &out, std::u32string &chars) {
    // The loop header has no step; both kinds of item move i themselves, by one byte or past the
    // semicolon.
    for (size_t i = 0; i < out.size();) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 0x80) return false;  // the output is ASCII
        if (c != '&') {
            chars.push_back(c);
            ++i;
            continue;
        }
        // A bare '&' with no semicolon after it fails the decoding, so an ampersand that was left
        // unescaped cannot pass as text.
        size_t semi = out.find(';', i);
        if (semi == Bytes::npos) return false;
        Bytes name = out.substr(i + 1, semi - i - 1);
        if (!name.empty() && name[0] == '#') {
            // For "&#256;" the name is "#256"; skipping the '#' leaves "256", read as decimal.
            chars.push_back(static_cast<char32_t>(std::strtoul(name.c_str() + 1, nullptr, 10)));
        } else {
            const htmlEntityInfo *e =
                htmlEntityLookup(reinterpret_cast<const xmlChar *>(name.c_str()));
            if (e == nullptr) return false;
            chars.push_back(e->value);
        }
        i = semi + 1;
    }
    return true;
}

// Two bytes for 0xE9: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9. Surrogates and values above 0x10FFFF
// are not checked for, so callers must pass valid code points.
void appendUtf8(Bytes &s, char32_t v) {
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x800) {
        s += static_cast<char>(0xC0 | (v >> 6));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        s += static_cast<char>(0xE0 | (v >> 12));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (v >> 18));
        s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
}

// Over random text and buffer sizes: the output is ASCII that decodes back
// to exactly the characters consumed, the consumed count ends on a
// character boundary, and a buffer with room for the longest reference
// always makes progress.
TEST_F(HtmlEncode, RandomTextRoundTrips) {
    // A fixed seed repeats the same rounds on each run, so a failing round can be reproduced.
    unsigned state = 7;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    // The samples cover UTF-8 lengths from one to four bytes, with 0x7F and 0x80 on either side of
    // the ASCII limit.
    const char32_t samples[] = {'a', '<', '&', '"', 0xA0, 0xE9, 0x100, 0x3A9, 0x2260,
                                0x20AC, 0x2666, 0xFFFD, 0x1F600, 0x10FFFF, 0x7F, 0x80};
    for (int round = 0; round < 3000; ++round) {
        std::u32string chars;
        Bytes in;
        // bounds[k] is the byte offset after k characters; "a" and 0xE9 give 0, 1, 3. The leading
        // 0 makes consuming nothing a valid boundary.
        std::vector<size_t> bounds = {0};
        bool html = next() % 2;
        int n = static_cast<int>(next() % 12);
        for (int i = 0; i < n; ++i) {
            char32_t v = samples[next() % (sizeof(samples) / sizeof(samples[0]))];
            // UTF8ToHtml passes '&' through, which would not read back.
            if (html && v == '&') v = 'b';
            chars.push_back(v);
            appendUtf8(in, v);
            bounds.push_back(in.size());
        }
        int capacity = static_cast<int>(next() % 40);
        std::vector<unsigned char> out(static_cast<size_t>(capacity) + 1, 0xAA);
        int outlen = capacity, inlen = static_cast<int>(in.size());
        const auto *p = reinterpret_cast<const unsigned char *>(in.data());
        int ret = html ? UTF8ToHtml(out.data(), &outlen, p, &inlen)
                       : htmlEncodeEntities(out.data(), &outlen, p, &inlen, '"');
        ASSERT_EQ(ret, 0);
        ASSERT_LE(outlen, capacity);
        ASSERT_EQ(out[static_cast<size_t>(capacity)], 0xAA);
        // Finds the first boundary at or after inlen. With bounds 0, 1, 3 an inlen of 3 gives k =
        // 2, so two characters must read back; an inlen of 2 also stops at k = 2, but 3 is not 2
        // and the check fails.
        size_t k = 0;
        while (k < bounds.size() && bounds[k] < static_cast<size_t>(inlen)) ++k;
        ASSERT_LT(k, bounds.size());
        ASSERT_EQ(bounds[k], static_cast<size_t>(inlen)) << "not on a character boundary";
        std::u32string back;
        ASSERT_TRUE(decodeBack(Bytes(out.begin(), out.begin() + outlen), back));
        EXPECT_EQ(back, chars.substr(0, k));
        // The longest decimal reference, "&#1114111;", has 10 bytes, or 11 with the spare one, so
        // 12 is enough for either encoder.
        if (capacity >= 12 && n > 0) {
            EXPECT_GT(inlen, 0);
        }
    }
}

TEST_F(HtmlEncode, HtmlOutputEncodingWritesReferences) {
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler("HTML");
    ASSERT_NE(handler, nullptr);
    xmlBufferPtr sink = xmlBufferCreate();
    ASSERT_NE(sink, nullptr);
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(sink, handler);
    ASSERT_NE(out, nullptr);
    EXPECT_GE(xmlOutputBufferWriteString(out, "<p>caf\xC3\xA9 \xE2\x89\xA0 \xC4\x80</p>"), 0);
    // Closing comes before the sink is read, as text may still wait in the output buffer until
    // then. The sink outlives it and is freed separately.
    EXPECT_GE(xmlOutputBufferClose(out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlBufferContent(sink)),
                          static_cast<size_t>(xmlBufferLength(sink))),
              "<p>caf&eacute; &ne; &#256;</p>");
    xmlBufferFree(sink);
    // As a converter it reports the bytes written.
    unsigned char buf[32];
    int outlen = sizeof(buf), inlen = 2;
    // UTF8ToHtml called directly returns 0 for these bytes; through the handler the result is 8,
    // the length of "&eacute;".
    EXPECT_EQ(handler->output(buf, &outlen, reinterpret_cast<const unsigned char *>("\xC3\xA9"),
                              &inlen),
              8);
    EXPECT_EQ(outlen, 8);
}

}  // namespace
