// Reading the current input: characters, line and column counting, the
// Latin-1 fall-back, writing code points, the window and encoding switches.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/tree.h>
#include <ostrel2/memory.h>

#include "parser/parser_test_util.h"
#include "support/test_support.h"

namespace {

using ptest::Ctxt;
using ptest::memoryCtxt;
using testsupport::ErrorCapture;

// Drives the input reader a character at a time and checks what it returns, where the cursor, line
// and column land, and which errors come out. xmlCurrentChar decodes at the cursor and xmlNextChar
// steps past that character; ptest::readAll collects all that is left. memoryCtxt holds the whole
// text from the start, while chunkCtxt takes it from a ChunkSource in reads of a chosen size, so
// that refills fall between and inside characters. An ErrorCapture gathers reports from where it
// is declared, so its place decides which calls it sees.
TEST(ParserDecode, CrLfReadsAsOneLineFeed) {
    Ctxt ctxt = memoryCtxt("A\r\nB\rC");
    ASSERT_NE(ctxt, nullptr);
    int len = 0;
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 'A');
    xmlNextChar(ctxt.get());
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), '\n');
    EXPECT_EQ(len, 1);
    xmlNextChar(ctxt.get());
    EXPECT_EQ(ctxt->input->line, 2);
    EXPECT_EQ(ctxt->input->col, 1);
    // One step took both bytes of the line end. Were CR and LF two characters, a second line feed
    // would be read here instead of B.
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 'B');
    xmlNextChar(ctxt.get());
    // A lone CR also reads as a line feed.
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), '\n');
    xmlNextChar(ctxt.get());
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 'C');
    EXPECT_EQ(ctxt->wellFormed, 1);
}

TEST(ParserDecode, MultiByteCharactersCountOneColumn) {
    // é (2 bytes), € (3 bytes), 𐍈 (4 bytes), then 'x'.
    Ctxt ctxt = memoryCtxt("\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88x");
    std::u32string chars = ptest::readAll(ctxt.get());
    EXPECT_EQ(chars, (std::u32string{0xE9, 0x20AC, 0x10348, 'x'}));
    // Columns start at 1 and count characters: four characters give 5, although they take 2 + 3 +
    // 4 + 1 = 10 bytes.
    EXPECT_EQ(ctxt->input->col, 5);
    EXPECT_EQ(ctxt->wellFormed, 1);
    EXPECT_EQ(ctxt->charset, XML_CHAR_ENCODING_UTF8);
}

// A source may hand over fewer bytes a read than asked for: a character or
// a CR LF cut by the end of such a read is read whole, as from memory.
TEST(ParserDecode, ShortReadsNeverCutACharacterOrALineEnd) {
    // Many multi-byte characters in a row use up the bytes a refill
    // leaves ahead, so that the cuts fall inside characters and between
    // CR and LF.
    std::string text;
    // Each round is 12 bytes and reads as 5 characters, CR LF being one. Reads of 1, 2 and 3 bytes
    // cut each round at the same places, for instance between CR and LF with 2. Reads of 5 drift
    // through all twelve offsets.
    for (int i = 0; i < 40; i++) text += "\xE6\x97\xA5\xF0\x9F\x98\x80\xC3\xA9\r\nx";
    Ctxt whole = memoryCtxt(text);
    const std::u32string want = ptest::readAll(whole.get());
    ASSERT_EQ(want.size(), 40u * 5);
    for (size_t chunk : {1, 2, 3, 5}) {
        SCOPED_TRACE(chunk);
        ptest::ChunkSource src;
        src.data = text;
        src.chunk = chunk;
        Ctxt ctxt = ptest::chunkCtxt(&src);
        ASSERT_NE(ctxt, nullptr);
        EXPECT_EQ(ptest::readAll(ctxt.get()), want);
        EXPECT_EQ(ctxt->wellFormed, 1);
        // The position must not depend on the read size either: a CR LF cut in two and counted
        // twice would put the line ahead of the one from memory.
        EXPECT_EQ(ctxt->input->line, whole->input->line);
        EXPECT_EQ(ctxt->input->col, whole->input->col);
    }
}

// Whole documents read through a source of short reads build the tree the
// same bytes build from memory: the keywords, references, literals and
// sections whose look-ahead a short read would otherwise cut.
TEST(ParserDecode, ShortReadsParseAsFromMemory) {
    // The documents are varied so that each kind of look-ahead meets a cut. The last one changes
    // its encoding in mid-input: the bytes after the declaration are Latin-1, although the reading
    // started without knowing that.
    const std::string docs[] = {
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<r a='&#x1F600;&amp;x'/>",
        "<!DOCTYPE r SYSTEM 'sys\xF0\x9F\x98\x80.dtd'><r/>",
        "<!DOCTYPE r PUBLIC '-//X//Y' 'y.dtd'><r/>",
        "<!DOCTYPE r [<!ENTITY e '\xE6\x97\xA5&#x41;'><!ATTLIST r k CDATA 'v'>]><r>&e;</r>",
        "<r><![CDATA[x\xF0\x9F\x98\x80]]y]]><![CDATA[]]></r>",
        "<?p \xF0\x9F\x98\x80 data?><r><?q?><!-- c \xC3\xA9 --></r>",
        "<r>&#x1F600;&#128512;&#x000041;\xF0\x9F\x98\x80&lt;&gt;&quot;&apos;</r>",
        "<p:r xmlns:p='urn:\xC3\xA9'><p:\xE6\x97\xA5 p:a='1'>t\r\nu</p:\xE6\x97\xA5></p:r>",
        // Through a decoder a one-byte read decodes to nothing: the reads
        // go on until the window holds whole characters.
        testsupport::utf16le("<?xml version='1.0' encoding='UTF-16'?><r a='&#xE9;'>t</r>"),
        testsupport::utf16be("<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>"),
        "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xE9\xE9'>\xE9<![CDATA[\xE9]]></r>",
    };
    // Takes over the document and frees it, so that callers can compare plain strings. A null
    // document becomes a text of its own, and a failed parse then shows up as a difference.
    auto dump = [](xmlDoc *doc) {
        if (doc == nullptr) return std::string("(none)");
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        std::string out(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
        xmlFree(mem);
        xmlFreeDoc(doc);
        return out;
    };
    for (const std::string &text : docs) {
        SCOPED_TRACE(text);
        const std::string want = dump(
            xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
        // Without this check a document that failed from memory and from short reads alike would
        // compare equal and pass.
        ASSERT_NE(want, "(none)");
        for (size_t chunk : {1, 2, 3, 5, 7}) {
            // Made anew for each size, since a parse uses the source up.
            ptest::ChunkSource src;
            src.data = text;
            src.chunk = chunk;
            EXPECT_EQ(dump(xmlReadIO(ptest::ChunkSource::read, ptest::ChunkSource::close, &src,
                                     nullptr, nullptr, 0)),
                      want)
                << chunk;
        }
    }
}

TEST(ParserDecode, MalformedUtf8IsReportedOnceThenReadAsLatin1) {
    ErrorCapture errors;
    // C3 announces a second byte that 28 cannot be, which raises the error and turns the context
    // to Latin-1. From then on each byte is a character. E9 followed by 'z' would be malformed
    // UTF-8 too, but it now reads as U+00E9 without a second report.
    Ctxt ctxt = memoryCtxt("a\xC3\x28\xE9z!");
    std::u32string chars = ptest::readAll(ctxt.get());
    EXPECT_EQ(chars, (std::u32string{'a', 0xC3, '(', 0xE9, 'z', '!'}));
    ASSERT_EQ(errors.count(XML_FROM_PARSER, XML_ERR_INVALID_CHAR), 1u);
    const auto *r = errors.find(XML_FROM_PARSER, XML_ERR_INVALID_CHAR);
    EXPECT_EQ(r->level, XML_ERR_FATAL);
    // The report shows the four bytes from the cursor on, the bad lead byte first.
    EXPECT_EQ(r->message,
              "Input is not proper UTF-8, indicate encoding !\nBytes: 0xC3 0x28 0xE9 0x7A\n");
    EXPECT_EQ(ctxt->charset, XML_CHAR_ENCODING_8859_1);
    EXPECT_EQ(ctxt->errNo, XML_ERR_INVALID_CHAR);
    EXPECT_EQ(ctxt->wellFormed, 0);
    EXPECT_EQ(ctxt->disableSAX, 1);
}

// The line with the bytes needs four of them from the cursor. Here only C3 28 7A are left, so the
// message comes without it, and nothing past the end is read to fill it.
TEST(ParserDecode, MalformedNearTheEndHasNoBytesLine) {
    ErrorCapture errors;
    Ctxt ctxt = memoryCtxt("\xC3\x28z");
    int len = 0;
    // The character is still returned as its Latin-1 value, so that the caller can go on.
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 0xC3);
    EXPECT_EQ(len, 1);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "Input is not proper UTF-8, indicate encoding !\n");
}

// xmlCurrentChar and xmlNextChar judge every sequence alike: the cursor never
// moves over bytes the reader called malformed.
TEST(ParserDecode, ReaderAndStepperAgreeOnEverySequence) {
    // For malformed input value is the lead byte and len is 1, which is the Latin-1 reading of
    // that byte.
    struct Case {
        const char *name;
        std::string bytes;
        bool malformed;
        int value;
        int len;
    };
    // Over-long forms spell a value in more bytes than it needs and must be refused even though
    // the bits decode. C1 81 would give 0x41 and E0 80 AF would give 0x2F, both of which fit one
    // byte. The dots behind each sequence keep it from being cut by the end of the input.
    const Case cases[] = {
        {"two bytes", "\xC3\xA9....", false, 0xE9, 2},
        {"over-long two bytes", "\xC1\x81....", true, 0xC1, 1},
        {"over-long C0", "\xC0\x80....", true, 0xC0, 1},
        {"continuation as lead", "\x80\x80....", true, 0x80, 1},
        {"bad second byte", "\xE2\x28\xAC...", true, 0xE2, 1},
        {"bad third byte", "\xE2\x82\x28...", true, 0xE2, 1},
        {"over-long three bytes", "\xE0\x80\xAF...", true, 0xE0, 1},
        {"three bytes", "\xE2\x82\xAC...", false, 0x20AC, 3},
        {"four bytes", "\xF0\x90\x8D\x88..", false, 0x10348, 4},
        {"over-long four bytes", "\xF0\x80\x80\xAF..", true, 0xF0, 1},
        {"lead F8", "\xF8\x88\x80\x80\x80.", true, 0xF8, 1},
    };
    // Short inputs, and inputs with the whole look-ahead held (the paths
    // differ in the reader), must be judged alike.
    for (const Case &c : cases) {
        for (size_t pad : {size_t{0}, size_t{400}}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(pad);
            ErrorCapture errors;
            Ctxt ctxt = memoryCtxt(c.bytes + std::string(pad, '.'));
            int len = 0;
            EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), c.value);
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(errors.has(XML_FROM_PARSER, XML_ERR_INVALID_CHAR), c.malformed);

            // The stepper alone, on a fresh context, moves the same distance and
            // makes the same judgement.
            ErrorCapture again;
            Ctxt other = memoryCtxt(c.bytes + std::string(pad, '.'));
            const xmlChar *start = other->input->cur;
            xmlNextChar(other.get());
            // A malformed lead byte moves the cursor by one, not by the length it announces; the
            // bytes behind it are then read on their own.
            EXPECT_EQ(other->input->cur - start, c.len);
            EXPECT_EQ(again.has(XML_FROM_PARSER, XML_ERR_INVALID_CHAR), c.malformed);
            // Both calls must also leave the same charset, or the characters after the bad one
            // would depend on which of them saw it first.
            EXPECT_EQ(other->charset,
                      c.malformed ? XML_CHAR_ENCODING_8859_1 : XML_CHAR_ENCODING_UTF8);
        }
    }
}

// F0 announces four bytes and two are held. For the reader this is the end of the data, not an
// encoding error, since more bytes might complete the character.
TEST(ParserDecode, CutSequenceAtTheEndNeverStepsPastIt) {
    ErrorCapture errors;
    Ctxt ctxt = memoryCtxt("\xF0\x90");
    // Preset to a number that cannot be right, so the 0 checked below must have been written by
    // the call.
    int len = 7;
    // The reader sees the end of what is held.
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(errors.empty());
    // Stepping moves one byte at a time and stops at the end.
    for (int i = 0; i < 5; i++) xmlNextChar(ctxt.get());
    // Five steps over two bytes: the last ones are made at the end already and must not move the
    // cursor.
    EXPECT_EQ(ctxt->input->cur, ctxt->input->end);
    EXPECT_EQ(*ctxt->input->cur, 0);
}

TEST(ParserDecode, ValuesOutsideXmlCharsAreReportedAndReturned) {
    struct Case {
        const char *name;
        std::string bytes;
        int value;
    };
    // These sequences have the right shape but spell values that XML forbids. ED A0 80 gives D000
    // + 800 = D800, and F4 90 80 80 gives 100000 + 10000 = 110000, one past the last code point.
    const Case cases[] = {
        {"surrogate", "\xED\xA0\x80....", 0xD800},
        {"FFFE", "\xEF\xBF\xBE....", 0xFFFE},
        {"above 10FFFF", "\xF4\x90\x80\x80....", 0x110000},
    };
    // Short inputs, and inputs with the whole look-ahead held (the paths
    // differ in the reader), must be judged alike.
    for (const Case &c : cases) {
        for (size_t pad : {size_t{0}, size_t{400}}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(pad);
            ErrorCapture errors;
            Ctxt ctxt = memoryCtxt(c.bytes + std::string(pad, '.'));
            int len = 0;
            // The value is returned although it was reported, so the caller sees what was there
            // and can step over its full length.
            EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), c.value);
            ASSERT_EQ(errors.count(), 1u);
            char expected[64];
            snprintf(expected, sizeof(expected), "Char 0x%X out of allowed range\n", c.value);
            EXPECT_EQ(errors.reports[0].message, expected);
            EXPECT_EQ(errors.reports[0].int1, c.value);
            // A forbidden value is no sign of a wrong encoding: the context stays in UTF-8, unlike
            // after a malformed sequence.
            EXPECT_EQ(ctxt->charset, XML_CHAR_ENCODING_UTF8);
            // The stepper moves over it and reports it as well.
            ErrorCapture again;
            Ctxt other = memoryCtxt(c.bytes + std::string(pad, '.'));
            xmlNextChar(other.get());
            // The context is new, so the distance from base is the one step, and it must match the
            // length the reader gave.
            EXPECT_EQ(other->input->cur - other->input->base, len);
            EXPECT_EQ(again.count(), 1u);
        }
    }
}

TEST(ParserDecode, NulBeforeTheEndIsACharacterError) {
    ErrorCapture errors;
    // The length is given so that the zero in the middle becomes part of the text.
    Ctxt ctxt = memoryCtxt(std::string("a\0b", 3));
    xmlNextChar(ctxt.get());
    int len = 0;
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 0);
    // The length tells this zero from the end of the input: both return the value 0, but at the
    // end the length is 0 as well.
    EXPECT_EQ(len, 1);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "Char 0x0 out of allowed range\n");
}

TEST(ParserDecode, LinesAndColumnsSurviveAGrowingWindow) {
    ptest::ChunkSource src;
    std::string text;
    // Each line has 8 bytes and 7 characters, so reads of 5 bytes end at changing places, some of
    // them inside the two-byte character.
    for (int i = 0; i < 400; i++) text += "line \xC3\xA9\n";
    src.data = text;
    src.chunk = 5;
    Ctxt ctxt = ptest::chunkCtxt(&src);
    ASSERT_NE(ctxt, nullptr);
    std::u32string chars = ptest::readAll(ctxt.get());
    EXPECT_EQ(chars.size(), 400u * 7);
    // Lines start at 1 and 400 line feeds were read. A count lost or repeated at a refill would
    // show here.
    EXPECT_EQ(ctxt->input->line, 401);
    EXPECT_EQ(ctxt->wellFormed, 1);
}

// The characters come from the string that is passed in; the context supplies the charset and
// takes the errors. The three contents of its input used here show how that unrelated input still
// shapes the result.
TEST(ParserDecode, StringReaderWithAContext) {
    Ctxt ctxt = memoryCtxt("<doc>....</doc>");
    int len = 0;
    const xmlChar euro[] = {0xE2, 0x82, 0xAC, 0};
    EXPECT_EQ(xmlStringCurrentChar(ctxt.get(), euro, &len), 0x20AC);
    EXPECT_EQ(len, 3);
    // Malformed while the context's input has bytes ahead: the encoding
    // error about that input, and the first byte.
    ErrorCapture errors;
    const xmlChar bad[] = {0xC3, 0x28, 0};
    EXPECT_EQ(xmlStringCurrentChar(ctxt.get(), bad, &len), 0xC3);
    EXPECT_EQ(len, 1);
    ASSERT_EQ(errors.count(), 1u);
    // The bytes shown are "<doc" from the context's input, not the C3 28 of the string that was
    // malformed.
    EXPECT_EQ(errors.reports[0].message,
              "Input is not proper UTF-8, indicate encoding !\nBytes: 0x3C 0x64 0x6F 0x63\n");
    // A context that reads Latin-1 takes every byte as one character.
    ctxt->charset = XML_CHAR_ENCODING_8859_1;
    // The same string gave 0x20AC in three bytes before; only the charset of the context has
    // changed.
    EXPECT_EQ(xmlStringCurrentChar(ctxt.get(), euro, &len), 0xE2);
    EXPECT_EQ(len, 1);
    // A control character from a string is reported through the context.
    Ctxt fresh = memoryCtxt("x");
    ErrorCapture range;
    const xmlChar surrogate[] = {0xED, 0xA0, 0x80, 0};
    EXPECT_EQ(xmlStringCurrentChar(fresh.get(), surrogate, &len), 0xD800);
    EXPECT_EQ(fresh->errNo, XML_ERR_INVALID_CHAR);
    // Without enough input ahead, malformed is 0 with length 0.
    ErrorCapture quiet;
    // Only the 'x' is ahead in this context, fewer than four bytes, so the outcome is the one for
    // a cut sequence rather than for a bad one. A caller that advances by the length must stop on
    // 0 or it will loop.
    EXPECT_EQ(xmlStringCurrentChar(fresh.get(), bad, &len), 0);
    EXPECT_EQ(len, 0);
}

TEST(ParserDecode, CopyCharWritesUtf8WithinBounds) {
    struct Case {
        int val;
        std::string bytes;
    };
    // The values stand on both sides of each change in length: 7F is the last that fits one byte
    // and 80 the first that needs two, then 7FF and 800, FFFF and 10000. 10FFFF is the largest
    // allowed.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.val);
        xmlChar out[8] = {};
        int n = xmlCopyCharMultiByte(out, c.val);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n)), c.bytes);
        xmlChar out2[8] = {};
        EXPECT_EQ(xmlCopyChar(0, out2, c.val), n);
        // All eight bytes are compared, so a stray write behind the character by just one of the
        // functions would show too.
        EXPECT_EQ(std::memcmp(out, out2, sizeof(out)), 0);
    }
    ErrorCapture errors;
    // Filled with a pattern so that a partly written character would be seen when the value is
    // refused.
    xmlChar out[8] = {0x55, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(xmlCopyCharMultiByte(out, 0x110000), 0);
    EXPECT_EQ(out[0], 0x55);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_ERR_INVALID_CHAR);
    EXPECT_EQ(errors.reports[0].level, XML_ERR_FATAL);
    EXPECT_EQ(errors.reports[0].int1, 0x110000);
    EXPECT_EQ(errors.reports[0].message,
              "Internal error, xmlCopyCharMultiByte 0x110000 out of bound\n");
    // Negative values and a null target give 0 bytes, so a caller that adds the result to its
    // write position stays where it was.
    EXPECT_EQ(xmlCopyCharMultiByte(out, -1), 0);
    EXPECT_EQ(xmlCopyCharMultiByte(nullptr, 0x41), 0);
    EXPECT_EQ(xmlCopyChar(0, nullptr, 0x41), 0);
    EXPECT_EQ(xmlCopyChar(0, out, -5), 0);
}

TEST(ParserDecode, LettersAreBaseOrIdeographic) {
    // The pairs sit at the edges of ranges: D7 is a sign between accented letters, 3029 is the
    // last of its run and 302A a combining mark just behind it. -1 checks that a negative number
    // is not taken for a large code point.
    const std::pair<int, int> cases[] = {
        {'A', 1},    {'z', 1},    {'0', 0},    {'_', 0},    {0xC0, 1},  {0xD7, 0},
        {0xF8, 1},   {0x4E00, 1}, {0x9FA5, 1}, {0x3007, 1}, {0x3021, 1}, {0x3029, 1},
        {0x302A, 0}, {0x0300, 0}, {-1, 0},
    };
    for (const auto &[c, expected] : cases) EXPECT_EQ(xmlIsLetter(c), expected) << c;
}

TEST(ParserDecode, SwitchingEncodingDecodesTheRestOfTheInput) {
    // UTF-16LE with a BOM, read through callbacks.
    ptest::ChunkSource src;
    // The mark FF FE and four characters of two bytes each; the length is given because of the
    // zero bytes.
    src.data = std::string("\xFF\xFE<\0a\0\xE9\0>\0", 10);
    Ctxt ctxt = ptest::chunkCtxt(&src);
    ASSERT_NE(ctxt, nullptr);
    // Brings raw bytes into the window before the switch, which then has to decode what is already
    // held as well as what is read later.
    xmlParserGrow(ctxt.get());
    ASSERT_EQ(xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF16LE), 0);
    // The byte order mark is gone from the characters.
    EXPECT_EQ(ptest::readAll(ctxt.get()), (std::u32string{'<', 'a', 0xE9, '>'}));
    EXPECT_EQ(ctxt->wellFormed, 1);
}

TEST(ParserDecode, Utf8ByteOrderMarkIsSkipped) {
    Ctxt ctxt = memoryCtxt("\xEF\xBB\xBFok");
    // The text needs no conversion here; the switch just has to move past the three bytes of the
    // mark.
    EXPECT_EQ(xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8), 0);
    EXPECT_EQ(ptest::readAll(ctxt.get()), U"ok");
}

TEST(ParserDecode, UnknownEncodingsAreErrors) {
    Ctxt ctxt = memoryCtxt("text");
    ErrorCapture errors;
    EXPECT_EQ(xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_ERROR), -1);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_ERR_UNKNOWN_ENCODING);
    EXPECT_EQ(errors.reports[0].message, "encoding unknown\n");
    // A plain string stream has no buffer to decode.
    Ctxt other = memoryCtxt("text");
    // Value-initialised, so buf is null; the three pointers are all this input has.
    xmlParserInput string{};
    string.base = string.cur = reinterpret_cast<const xmlChar *>("abc");
    string.end = string.base + 3;
    ErrorCapture more;
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler("UTF-16LE");
    ASSERT_NE(h, nullptr);
    // The input is passed apart from the context. Decoded text would need a buffer to go into, so
    // the call is refused and reported rather than leaving raw bytes to be read as characters.
    EXPECT_EQ(xmlSwitchInputEncoding(other.get(), &string, h), -1);
    ASSERT_EQ(more.count(), 1u);
    EXPECT_EQ(more.reports[0].message, "static memory buffer doesn't support encoding\n");
    EXPECT_EQ(xmlSwitchToEncoding(nullptr, nullptr), -1);
    EXPECT_EQ(xmlSwitchEncoding(nullptr, XML_CHAR_ENCODING_UTF8), -1);
}

TEST(ParserDecode, EbcdicDeclarationNamesTheCodePage) {
    xmlCharEncodingHandler *page = xmlFindCharEncodingHandler("IBM037");
    // Whether the code page is known depends on the converters of the system, so its absence skips
    // the test instead of failing it.
    if (page == nullptr) GTEST_SKIP() << "no EBCDIC converter on this system";
    // The document is written in the code page, then read as EBCDIC.
    const std::string head = "<?xml version=\"1.0\" encoding=\"IBM037\"?><a>";
    const std::string text = head + "\xC3\xA9</a>";
    xmlBuffer *in = xmlBufferCreate();
    xmlBuffer *enc = xmlBufferCreate();
    xmlBufferAdd(in, reinterpret_cast<const xmlChar *>(text.data()), static_cast<int>(text.size()));
    ASSERT_GE(xmlCharEncOutFunc(page, enc, in), 0);
    ptest::ChunkSource src;
    // Copied out by length before the two buffers are freed just below.
    src.data.assign(reinterpret_cast<const char *>(xmlBufferContent(enc)),
                    static_cast<size_t>(xmlBufferLength(enc)));
    xmlBufferFree(in);
    xmlBufferFree(enc);
    xmlCharEncCloseFunc(page);
    // The accented letter takes two bytes in UTF-8 and one in the code page, hence one byte less;
    // any other size means the conversion was not complete.
    ASSERT_EQ(src.data.size(), text.size() - 1);
    // More than the whole document, so a single read brings in the complete declaration.
    src.chunk = 1000;

    Ctxt ctxt = ptest::chunkCtxt(&src);
    xmlParserGrow(ctxt.get());
    ASSERT_EQ(xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_EBCDIC), 0);
    // A converter must now be attached to the input, so that later reads are decoded as well.
    ASSERT_NE(ctxt->input->buf->encoder, nullptr);
    std::u32string expected;
    // The head is plain ASCII and can be widened byte by byte. The accented letter is added as a
    // code point, since its two UTF-8 bytes would become two characters.
    for (unsigned char c : head) expected.push_back(c);
    expected += U"\u00E9</a>";
    EXPECT_EQ(ptest::readAll(ctxt.get()), expected);
}

TEST(ParserDecode, StopHaltsAndTheErrorNumberSticks) {
    ErrorCapture errors;
    Ctxt ctxt = memoryCtxt("<doc>text</doc>");
    xmlStopParser(ctxt.get());
    EXPECT_EQ(ctxt->errNo, XML_ERR_USER_STOP);
    EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
    EXPECT_EQ(ctxt->disableSAX, 1);
    // The input stays on the stack after a stop, so code that follows ctxt->input still finds a
    // record and simply sees no bytes.
    ASSERT_EQ(ctxt->inputNr, 1);
    // The input reads as empty.
    EXPECT_EQ(ctxt->input->cur, ctxt->input->end);
    EXPECT_EQ(ctxt->input->buf, nullptr);
    int len = 0;
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 0);
    xmlNextChar(ctxt.get());
    // Nothing is reported any more, and the error number stays.
    xmlErrMemory(ctxt.get(), "late");
    __xmlErrEncoding(ctxt.get(), XML_ERR_INVALID_CHAR, "late %s\n", nullptr, nullptr);
    // The first reason wins: neither the memory error nor the encoding error raised after the stop
    // replaces it.
    EXPECT_EQ(ctxt->errNo, XML_ERR_USER_STOP);
    EXPECT_TRUE(errors.empty());
    xmlStopParser(nullptr);
    xmlHaltParser(nullptr);
}

// A memory failure loses what the failed step would have built: the parse
// is halted and no longer well-formed.
TEST(ParserDecode, MemoryFailureHaltsAndClearsWellFormed) {
    Ctxt ctxt = memoryCtxt("<doc/>");
    ErrorCapture errors;
    xmlErrMemory(ctxt.get(), "building thing");
    // Unlike a stop by the user, the halt keeps the memory code, so the caller can tell why the
    // parse ended.
    EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
    EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
    EXPECT_EQ(ctxt->disableSAX, 1);
    EXPECT_EQ(ctxt->wellFormed, 0);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "Memory allocation failed : building thing\n");
    EXPECT_EQ(errors.reports[0].str1, "building thing");
    Ctxt other = memoryCtxt("<doc/>");
    // Without a detail text the message must end after "failed", with no colon and nothing made of
    // the null pointer.
    xmlErrMemory(other.get(), nullptr);
    EXPECT_EQ(errors.reports.back().message, "Memory allocation failed\n");
}

TEST(ParserDecode, ShrinkKeepsTheCursorAndCountsConsumedBytes) {
    ptest::ChunkSource src;
    src.data = std::string(5000, 'x');
    src.chunk = 100;
    Ctxt ctxt = ptest::chunkCtxt(&src);
    for (int i = 0; i < 1200; i++) xmlNextChar(ctxt.get());
    const xmlParserInput *in = ctxt->input;
    // A shrink needs enough read bytes behind the cursor to drop some. Without this check the test
    // could pass with nothing to do.
    ASSERT_GT(in->cur - in->base, 300);
    xmlParserShrink(ctxt.get());
    // 80 bytes are kept behind the cursor, for instance for showing context in errors. With 1200
    // bytes read, 1120 are dropped and counted in consumed, and the sum of both stays 1200.
    EXPECT_EQ(in->cur - in->base, 80);
    EXPECT_EQ(in->consumed + static_cast<unsigned long>(in->cur - in->base), 1200u);
    EXPECT_EQ(in->col, 1201);
    // 5000 - 1200 = 3800 are left: the shrink dropped nothing that was still unread.
    EXPECT_EQ(ptest::readAll(ctxt.get()).size(), 3800u);
}

TEST(ParserDecode, ConsumedCountsSaturate) {
    // The counters are unsigned long; the largest value is where they stop.
    static_assert(std::is_same_v<decltype(xmlParserInput::consumed), unsigned long>);
    static_assert(std::is_same_v<decltype(xmlParserInput::parentConsumed), unsigned long>);
    static_assert(std::is_same_v<decltype(xmlParserCtxt::sizeentities), unsigned long>);
    static_assert(std::is_same_v<decltype(xmlParserCtxt::sizeentcopy), unsigned long>);
    static_assert(std::is_same_v<decltype(xmlParserNodeInfo::begin_pos), unsigned long>);
    static_assert(std::is_same_v<decltype(xmlParserNodeInfo::end_pos), unsigned long>);
    // The limit belongs to the type, which is why the types are pinned first: a counter of another
    // width would stop at another value.
    constexpr unsigned long top = std::numeric_limits<unsigned long>::max();
    ptest::ChunkSource src;
    src.data = std::string(3000, 'y');
    src.chunk = 100;
    Ctxt ctxt = ptest::chunkCtxt(&src);
    for (int i = 0; i < 1000; i++) xmlNextChar(ctxt.get());
    // Ten short of the limit, and the shrink adds far more than ten. With plain unsigned addition
    // a cut of 920 bytes would wrap round to 909, and the input would seem hardly used.
    ctxt->input->consumed = top - 10;
    xmlParserShrink(ctxt.get());
    EXPECT_EQ(ctxt->input->consumed, top);
    // The count has stopped but the reading has not: 3000 - 1000 bytes still come.
    EXPECT_EQ(ptest::readAll(ctxt.get()).size(), 2000u);
}

TEST(ParserDecode, HugeLookBehindHaltsUnlessHuge) {
    for (bool huge : {false, true}) {
        SCOPED_TRACE(huge);
        ptest::ChunkSource src;
        // 1000 bytes more than the 10,000,000 that may pile up behind the cursor without the huge
        // option.
        src.data = std::string(10000000 + 1000, 'z');
        src.chunk = 1 << 16;
        Ctxt ctxt = ptest::chunkCtxt(&src);
        if (huge) xmlCtxtUseOptions(ctxt.get(), XML_PARSE_HUGE);
        ErrorCapture errors;
        // Read without ever shrinking, as no scanner would.
        size_t steps = 0;
        // The loop ends as soon as the cursor meets the end, so the window needs its first bytes
        // before the loop starts. Later refills come from xmlNextChar.
        xmlParserGrow(ctxt.get());
        while (ctxt->instate != XML_PARSER_EOF && ctxt->input->cur < ctxt->input->end) {
            xmlNextChar(ctxt.get());
            steps++;
        }
        if (huge) {
            EXPECT_EQ(steps, src.data.size());
            EXPECT_TRUE(errors.empty());
            continue;
        }
        EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_INTERNAL_ERROR);
        EXPECT_EQ(errors.reports[0].message, "Huge input lookup");
        // The halt empties the input, which ends the loop before the text is used up.
        EXPECT_LT(steps, src.data.size());
    }
}

TEST(ParserDecode, ACursorPastTheEndStopsTheParser) {
    Ctxt ctxt = memoryCtxt("abcdef");
    ErrorCapture errors;
    // Only compared, never read.
    ctxt->input->cur = ctxt->input->end + 1;
    // No byte can be decoded from such a cursor, so the step has to notice the position before it
    // looks at the data.
    xmlNextChar(ctxt.get());
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "Parser input data memory error\n");
    EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
    // errNo holds the code of the stop; the cause is found in the report.
    EXPECT_EQ(ctxt->errNo, XML_ERR_USER_STOP);
}

TEST(ParserDecode, ReadFailureHaltsTheParse) {
    ptest::ChunkSource src;
    src.data = std::string(1000, 'q');
    src.chunk = 10;
    Ctxt ctxt = ptest::chunkCtxt(&src);
    ErrorCapture errors;
    // The source works at first, so the failure hits a parse that is under way.
    for (int i = 0; i < 5; i++) xmlNextChar(ctxt.get());
    src.failNext = true;
    // Negative sets a failed read apart from the 0 of an input that has merely ended.
    EXPECT_LT(xmlParserGrow(ctxt.get()), 0);
    EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
    EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR));
    int len = 0;
    // Bytes that were read before the failure are not handed out either: after the halt the input
    // reads as empty.
    EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 0);
}

}  // namespace
