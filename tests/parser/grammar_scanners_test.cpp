// The grammar's exported scanners and queries on their own, the limits of
// names, nesting and attribute values, and the text runs that depend on the
// scanners' local buffers and on what the open element holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parser/grammar_internal.h"
#include "parser/grammar_recorder.h"
#include <ostrel2/tree.h>
#include "support/alloc_sweep.h"
#include "support/test_support.h"

using grammartest::ParseOptions;
using grammartest::parse;
using testsupport::X;

namespace {

// A context whose input is the given bytes, for calling one scanner.
struct Scanner {
    testsupport::ErrorCapture errors;  // keeps the reports off stderr
    xmlParserCtxt *ctxt;
    explicit Scanner(const std::string &bytes)
        : ctxt(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()))) {}
    ~Scanner() {
        // With the tree builder in the handler, a parse leaves its document.
        if (ctxt != nullptr) {
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
        }
        xmlFreeParserCtxt(ctxt);
    }
    std::string rest() const { return reinterpret_cast<const char *>(ctxt->input->cur); }
};

// One call of a scanner that returns a new string (or NULL), and the error
// number it must leave.
struct StringScanCase {
    const char *input;
    xmlChar *(*scan)(xmlParserCtxt *);
    const char *value;  // nullptr: none
    int errNo;
};

void runStringScans(const std::vector<StringScanCase> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Scanner s(c.input);
        xmlChar *v = c.scan(s.ctxt);
        if (c.value == nullptr)
            EXPECT_EQ(nullptr, v);
        else
            EXPECT_STREQ(c.value, reinterpret_cast<const char *>(v));
        EXPECT_EQ(c.errNo, s.ctxt->errNo);
        xmlFree(v);
    }
}

TEST(GrammarScanners, LanguageTags) {
    const char *valid[] = {"en",         "en-US",  "sl-rozaj", "zh-Hant-TW", "x-klingon",
                           "i-default",  "X-",     "de-419",   "zh-yue-HK",  "sr-Latn-RS-ekavsk",
                           "en-GB-oxendict", "zh-yue"};
    const char *invalid[] = {"e",     "english-US", "en-U",  "en_US", "de-CH-1901", "",
                             "x-1",   "en-12345", "en-",        "1en",   "en-US-", "zh-yue-1",   "abcdefghi"};
    for (const char *tag : valid) EXPECT_EQ(1, xmlCheckLanguageID(X(tag))) << tag;
    for (const char *tag : invalid) EXPECT_EQ(0, xmlCheckLanguageID(X(tag))) << tag;
    EXPECT_EQ(0, xmlCheckLanguageID(nullptr));
}

TEST(GrammarScanners, FeatureNumbers) {
    const int present[] = {1, 2, 8, 10, 12, 14, 23, 25, 28, 31};
    const int absent[] = {0, 9, 13, 24, 29, 30, 32, 99999, -1};
    for (int f : present) EXPECT_EQ(1, xmlHasFeature(f)) << f;
    for (int f : absent) EXPECT_EQ(0, xmlHasFeature(f)) << f;
}

TEST(GrammarScanners, SplitQualifiedNames) {
    struct {
        const char *name;
        const char *local;
        const char *prefix;  // nullptr: none
    } cases[] = {
        {"a:b", "b", "a"},     {"abc", "abc", nullptr}, {"a:", "a:", nullptr},
        {":abc", ":abc", nullptr}, {"a:b:c", "b:c", "a"}, {"", "", nullptr},
        {"p:_x", "_x", "p"},   {"p:\xC3\xA9", "\xC3\xA9", "p"},
    };
    testsupport::ErrorCapture errors;
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xmlChar stale = 0;
        xmlChar *prefix = &stale;  // must be overwritten
        xmlChar *local = xmlSplitQName(ctxt, X(c.name), &prefix);
        ASSERT_NE(&stale, prefix);
        ASSERT_NE(nullptr, local);
        EXPECT_STREQ(c.local, reinterpret_cast<const char *>(local));
        if (c.prefix == nullptr)
            EXPECT_EQ(nullptr, prefix);
        else
            EXPECT_STREQ(c.prefix, reinterpret_cast<const char *>(prefix));
        xmlFree(local);
        xmlFree(prefix);
    }
    EXPECT_EQ(0, ctxt->errNo);
    xmlChar *prefix = nullptr;
    EXPECT_EQ(nullptr, xmlSplitQName(ctxt, nullptr, &prefix));
    EXPECT_EQ(nullptr, xmlSplitQName(ctxt, X("a:b"), nullptr));

    // A local part that does not start a name is reported but still split.
    xmlChar *local = xmlSplitQName(ctxt, X("a:1b"), &prefix);
    EXPECT_STREQ("1b", reinterpret_cast<const char *>(local));
    EXPECT_STREQ("a", reinterpret_cast<const char *>(prefix));
    EXPECT_EQ(XML_NS_ERR_QNAME, ctxt->lastError.code);
    EXPECT_EQ(XML_ERR_FATAL, ctxt->lastError.level);
    EXPECT_EQ(XML_FROM_PARSER, ctxt->lastError.domain);
    EXPECT_STREQ("Name a:1b is not XML Namespace compliant\n", ctxt->lastError.message);
    xmlFree(local);
    xmlFree(prefix);
    xmlFreeParserCtxt(ctxt);
}

TEST(GrammarScanners, NamesAreInternedAndStopAtTheirEnd) {
    Scanner s("abc:d-e.f rest");
    const xmlChar *name = xmlParseName(s.ctxt);
    EXPECT_STREQ("abc:d-e.f", reinterpret_cast<const char *>(name));
    EXPECT_EQ(name, xmlDictLookup(s.ctxt->dict, X("abc:d-e.f"), -1));
    EXPECT_EQ(" rest", s.rest());
    EXPECT_EQ(10, s.ctxt->input->col);

    // The decoding path ends a name before a CR LF pair without the CR.
    Scanner crlf("\xC3\xA9t\xC3\xA9\r\nx");
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", reinterpret_cast<const char *>(xmlParseName(crlf.ctxt)));

    Scanner none("1abc");
    EXPECT_EQ(nullptr, xmlParseName(none.ctxt));
    EXPECT_EQ("1abc", none.rest());
}

TEST(GrammarScanners, NameCharacterRules) {
    // U+0300 continues a name but does not start one; the older rules take
    // neither it nor U+00B7 at the start.
    struct {
        const char *input;
        int options;
        const char *name;  // nullptr: no name
    } cases[] = {
        {"a\xCC\x80 ", 0, "a\xCC\x80"},
        {"\xCC\x80" "a ", 0, nullptr},
        {"\xCC\x80" "a ", XML_PARSE_OLD10, nullptr},
        {"\xC2\xB7" "a ", XML_PARSE_OLD10, nullptr},
        {"a\xC2\xB7 ", XML_PARSE_OLD10, "a\xC2\xB7"},
        {"\xE2\x82\xAC ", 0, "\xE2\x82\xAC"},        // U+20AC in the fifth edition's ranges
        {"\xE2\x82\xAC ", XML_PARSE_OLD10, nullptr},  // but no letter before it
        {"\xE4\xB8\x80 ", XML_PARSE_OLD10, "\xE4\xB8\x80"},  // an ideograph
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Scanner s(c.input);
        if (c.options) xmlCtxtUseOptions(s.ctxt, c.options);
        const xmlChar *name = xmlParseName(s.ctxt);
        if (c.name == nullptr)
            EXPECT_EQ(nullptr, name);
        else
            EXPECT_STREQ(c.name, reinterpret_cast<const char *>(name));
    }
}

// Tokens gather into a 100-byte local buffer first: a four-byte character
// at every offset around its end is copied whole.
TEST(GrammarScanners, NameTokensAcrossTheLocalBuffer) {
    const std::string wide = "\xF0\x90\x80\x80";  // U+10000
    for (int n = 94; n <= 104; n++) {
        std::string token = std::string(static_cast<size_t>(n), 'a') + wide + wide + "b";
        Scanner s(token + " x");
        xmlChar *got = xmlParseNmtoken(s.ctxt);
        ASSERT_NE(nullptr, got) << n;
        EXPECT_EQ(token, reinterpret_cast<const char *>(got)) << n;
        xmlFree(got);
    }
    Scanner empty(" x");
    EXPECT_EQ(nullptr, xmlParseNmtoken(empty.ctxt));
    EXPECT_EQ(0, empty.ctxt->errNo);
}

TEST(GrammarScanners, CharacterReferences) {
    struct {
        const char *input;
        int value;
        int errNo;
    } cases[] = {
        {"&#x41;", 0x41, 0},   {"&#65;", 65, 0},         {"&#x10FFFF;", 0x10FFFF, 0},
        {"&#x110000;", 0, 9},  {"&#99999999;", 0, 9},    {"&#xD800;", 0, 9},
        {"&#0;", 0, 9},        {"&#9;", 9, 0},           {"&#;", 0, 9},
        {"&#x;", 0, 9},        {"&#1a;", 0, 9},          {"x", 0, 9},
        {"&x;", 0, 9},         {"&#xFFFE;", 0, 9},       {"&#xFFFD;", 0xFFFD, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Scanner s(c.input);
        EXPECT_EQ(c.value, xmlParseCharRef(s.ctxt));
        EXPECT_EQ(c.errNo, s.ctxt->errNo);
    }
}

TEST(GrammarScanners, LiteralsOfIdentifiers) {
    const auto system = xmlParseSystemLiteral;
    const auto pubid = xmlParsePubidLiteral;
    runStringScans({
        {"\"a/b.dtd\"x", system, "a/b.dtd", 0},
        {"'caf\xC3\xA9'", system, "caf\xC3\xA9", 0},
        {"'a\x0C" "b'", system, "a", 44},  // a form feed ends it
        {"a", system, nullptr, 43},
        {"'-//W3C//DTD X//EN'", pubid, "-//W3C//DTD X//EN", 0},
        {"'a{b'", pubid, "a", 44},
        {"\"it's\"", pubid, "it's", 0},
        {"x", pubid, nullptr, 43},
    });
}

TEST(GrammarScanners, BlankSkipperCountsAndKeepsLines) {
    Scanner s(" \t\n\r\n x");
    EXPECT_EQ(6, xmlSkipBlankChars(s.ctxt));
    EXPECT_EQ("x", s.rest());
    EXPECT_EQ(3, s.ctxt->input->line);
    EXPECT_EQ(2, s.ctxt->input->col);
    EXPECT_EQ(0, xmlSkipBlankChars(s.ctxt));
}

TEST(GrammarScanners, AttributeValueOnItsOwn) {
    Scanner s("'a  &lt;\tb' x");
    xmlChar *v = xmlParseAttValue(s.ctxt);
    EXPECT_STREQ("a  < b", reinterpret_cast<const char *>(v));
    EXPECT_EQ(" x", s.rest());
    xmlFree(v);
    EXPECT_EQ(nullptr, xmlParseAttValue(nullptr));
}

// ---- Limits --------------------------------------------------------------

std::string nested(int depth) {
    std::string doc;
    for (int i = 0; i < depth; i++) doc += "<e>";
    for (int i = 0; i < depth; i++) doc += "</e>";
    return doc;
}

TEST(GrammarLimits, NestingDepth) {
    auto ok = parse(nested(257));
    EXPECT_EQ(0, ok.ret);
    EXPECT_EQ(257u * 2 + 2, ok.log.size());

    auto deep = parse(nested(258), {XML_PARSE_RECOVER});
    EXPECT_EQ(-1, deep.ret);
    EXPECT_EQ(XML_ERR_INTERNAL_ERROR, deep.errNo);
    auto errors = grammartest::errorsOf(deep.log);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("err(1,1,3,Excessive depth in document: 256 use XML_PARSE_HUGE option\\n)",
              errors[0]);
    // The parse halts: no element ends, even when recovering.
    EXPECT_EQ("endDocument", deep.log.back());
    EXPECT_EQ("err(1,1,3,Excessive depth in document: 256 use XML_PARSE_HUGE option\\n)",
              deep.log[deep.log.size() - 2]);

    auto huge = parse(nested(2000), {XML_PARSE_HUGE});
    EXPECT_EQ(0, huge.ret);
}

TEST(GrammarLimits, NameLength) {
    const std::string name50000(50000, 'n');
    auto ok = parse("<" + name50000 + "/>");
    EXPECT_EQ(0, ok.ret);
    ASSERT_EQ(4u, ok.log.size());
    EXPECT_EQ("start(" + name50000 + ")", ok.log[1]);

    const std::string longer = name50000 + "n";
    auto sax2 = parse("<" + longer + "/>");
    EXPECT_EQ(-1, sax2.ret);
    auto errors = grammartest::errorsOf(sax2.log);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ("err(1,110,3,Name too long: NCName\\n)", errors[0]);

    ParseOptions sax1;
    sax1.sax1 = true;
    auto old = parse("<" + longer + "/>", sax1);
    errors = grammartest::errorsOf(old.log);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ("err(1,110,3,Name too long: Name\\n)", errors[0]);

    // A non-ASCII name goes through the decoding path with the same limit.
    auto decoded = parse("<\xC3\xA9" + std::string(49998, 'n') + "n/>");
    EXPECT_EQ(-1, decoded.ret);
    EXPECT_EQ("err(1,110,3,Name too long: NCName\\n)", grammartest::errorsOf(decoded.log)[0]);
    EXPECT_EQ(0, parse("<\xC3\xA9" + std::string(49998, 'n') + "/>").ret);

    EXPECT_EQ(0, parse("<" + longer + "/>", {XML_PARSE_HUGE}).ret);
}

TEST(GrammarLimits, AttributeValueLength) {
    const std::string value(10000000, 'v');
    EXPECT_EQ(0, parse("<a v='" + value + "'/>").ret);
    auto tooLong = parse("<a v='" + value + "v'/>");
    EXPECT_EQ(-1, tooLong.ret);
    auto errors = grammartest::errorsOf(tooLong.log);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ("err(1,40,3,AttValue length too long\\n)", errors[0]);
    // The decoding path (a reference in the value) has the same limit.
    auto decoded = parse("<a v='&lt;" + value + "'/>");
    EXPECT_EQ("err(1,40,3,AttValue length too long\\n)", grammartest::errorsOf(decoded.log)[0]);
    EXPECT_EQ(0, parse("<a v='" + value + "v'/>", {XML_PARSE_HUGE}).ret);
}

// ---- Character data and blanks -------------------------------------------

// Decoded text gathers in a 300-byte local buffer: whatever the offset of a
// four-byte character at its end, the runs delivered add up to the input.
TEST(GrammarText, DecodedTextAcrossTheLocalBuffer) {
    const std::string wide = "\xF0\x90\x80\x80";
    for (int n = 290; n <= 302; n++) {
        std::string text = "\xC3\xA9" + std::string(static_cast<size_t>(n), 'a') + wide + wide + "z";
        auto res = parse("<r>" + text + "</r>");
        ASSERT_EQ(0, res.ret) << n;
        std::string joined;
        for (const auto &l : res.log)
            if (l.rfind("text(", 0) == 0) joined += l.substr(5, l.size() - 6);
        EXPECT_EQ(text, joined) << n;
    }
}

// Once text leaves the ASCII fast path it is delivered in pieces cut at
// the first character boundary at or past 297 bytes, whatever mix of one-
// to four-byte characters, tabs and line feeds it holds; the cursor counts
// a column per character and a line per line feed.
struct TextPiece {
    std::string bytes;
    int line;
    int col;
};

// The document is read from memory, or (readSize > 0) through a read
// callback handing over at most readSize bytes a call, so that the parser
// works in a window it refills.
std::vector<TextPiece> textPieces(const std::string &doc, int readSize = 0) {
    struct Rec {
        xmlParserCtxt *ctxt;
        std::vector<TextPiece> pieces;
    } rec{nullptr, {}};
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    xmlSAXVersion(&h, 2);
    h.characters = [](void *ctx, const xmlChar *ch, int len) {
        auto *r = static_cast<Rec *>(ctx);
        r->pieces.push_back({std::string(reinterpret_cast<const char *>(ch),
                                         static_cast<size_t>(len)),
                             r->ctxt->input->line, r->ctxt->input->col});
    };
    h.ignorableWhitespace = h.characters;
    h.cdataBlock = h.characters;
    h.startDocument = nullptr;
    h.endDocument = nullptr;
    h.startElementNs = nullptr;
    h.endElementNs = nullptr;
    struct Source {
        const std::string *doc;
        size_t pos;
        int size;
    } src{&doc, 0, readSize};
    xmlParserCtxt *ctxt = nullptr;
    if (readSize > 0) {
        ctxt = xmlCreateIOParserCtxt(
            nullptr, nullptr,
            [](void *ctx, char *out, int len) {
                auto *s = static_cast<Source *>(ctx);
                size_t n = std::min({static_cast<size_t>(len), static_cast<size_t>(s->size),
                                     s->doc->size() - s->pos});
                std::memcpy(out, s->doc->data() + s->pos, n);
                s->pos += n;
                return static_cast<int>(n);
            },
            nullptr, &src, XML_CHAR_ENCODING_NONE);
    } else {
        ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    }
    if (ctxt == nullptr) return {};
    *ctxt->sax = h;
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    ctxt->userData = &rec;
    rec.ctxt = ctxt;
    EXPECT_EQ(0, xmlParseDocument(ctxt));
    xmlFreeParserCtxt(ctxt);
    return rec.pieces;
}

// The pieces a text after a start tag of headSize bytes is delivered in:
// cut at the first character boundary at or past 297 bytes, each with the
// line and column after it; a CR LF is one line feed.
std::vector<TextPiece> expectedPieces(const std::string &text, size_t headSize) {
    std::vector<TextPiece> want;
    std::string piece;
    int line = 1, col = 1 + static_cast<int>(headSize);
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == '\r') {
            piece += '\n';
            i += 2;
            line++;
            col = 1;
        } else {
            const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            piece += text.substr(i, n);
            i += n;
            if (lead == '\n') {
                line++;
                col = 1;
            } else {
                col++;
            }
        }
        if (piece.size() >= 297 || i == text.size()) {
            want.push_back({piece, line, col});
            piece.clear();
        }
    }
    return want;
}

TEST(GrammarText, DecodedTextPiecesAndPositions) {
    const std::string chars[] = {"a", "word ", "\t", "\n", "\xC3\xA9", "\xE6\x97\xA5",
                                 "\xF0\x9F\x98\x80", std::string(20, 'z'), "]"};
    std::srand(11);
    for (int round = 0; round < 40; round++) {
        // Starts with a two-byte character, so that all of it is decoded.
        std::string text = "\xC3\xA9";
        while (text.size() < 1500 + static_cast<size_t>(round) * 37)
            text += chars[std::rand() % (sizeof chars / sizeof chars[0])];
        const std::string head = "<r>";
        const auto pieces = textPieces(head + text + "</r>");
        // The expected cuts and positions, character by character.
        const std::vector<TextPiece> want = expectedPieces(text, head.size());
        ASSERT_EQ(want.size(), pieces.size()) << round;
        for (size_t k = 0; k < want.size(); k++) {
            EXPECT_EQ(want[k].bytes, pieces[k].bytes) << round << " piece " << k;
            EXPECT_EQ(want[k].line, pieces[k].line) << round << " piece " << k;
            EXPECT_EQ(want[k].col, pieces[k].col) << round << " piece " << k;
        }
    }
}

// The same cuts and positions with line ends written as CR LF (delivered as
// one line feed) anywhere in the text, read from memory and through a
// refilled window of several sizes: the delivery from the input and the
// copying of what it must change share each piece.
TEST(GrammarText, DecodedTextPiecesWithCarriageReturns) {
    const std::string chars[] = {"a", "word ", "\t", "\r\n", "\n", "\xC3\xA9", "\xE6\x97\xA5",
                                 "\xF0\x9F\x98\x80", std::string(30, 'z'), "]"};
    std::srand(23);
    for (int round = 0; round < 30; round++) {
        std::string text = "\xE6\x97\xA5";
        while (text.size() < 1200 + static_cast<size_t>(round) * 53)
            text += chars[std::rand() % (sizeof chars / sizeof chars[0])];
        const std::string head = "<r>";
        const std::vector<TextPiece> want = expectedPieces(text, head.size());
        for (int readSize : {0, 1, 97, 4000}) {
            const auto pieces = textPieces(head + text + "</r>", readSize);
            ASSERT_EQ(want.size(), pieces.size()) << round << " read " << readSize;
            for (size_t k = 0; k < want.size(); k++) {
                EXPECT_EQ(want[k].bytes, pieces[k].bytes) << round << " read " << readSize << " piece " << k;
                EXPECT_EQ(want[k].line, pieces[k].line) << round << " read " << readSize << " piece " << k;
                EXPECT_EQ(want[k].col, pieces[k].col) << round << " read " << readSize << " piece " << k;
            }
        }
    }
}

// CDATA sections delivered from the input (memory) and copied a character
// at a time (read through a callback, whose window refills: a section that
// ends near the window's end is copied, as the loop would refill in it)
// give the same bytes, line and column, at the section and at the text
// after it.
TEST(GrammarText, CDataFromTheInputAndCopiedAgree) {
    const std::string chars[] = {"a", "x y", "\t", "\n", "\r\n", "\xC3\xA9", "\xE6\x97\xA5",
                                 "\xF0\x9F\x98\x80", "]", "]]", "]]]", "<&>"};
    std::srand(31);
    for (int round = 0; round < 200; round++) {
        std::string doc = "<r>";
        const int sections = 1 + std::rand() % 4;
        for (int k = 0; k < sections; k++) {
            doc += "<![CDATA[";
            const int n = std::rand() % (round < 150 ? 12 : 120);
            for (int i = 0; i < n; i++) doc += chars[std::rand() % (sizeof chars / sizeof chars[0])];
            doc += "]]>t\n";
        }
        doc += "</r>";
        const auto inPlace = textPieces(doc);
        ASSERT_LT(doc.size(), 4000u);
        const auto copied = textPieces(doc, 4000);
        ASSERT_EQ(inPlace.size(), copied.size()) << round;
        for (size_t k = 0; k < inPlace.size(); k++) {
            EXPECT_EQ(inPlace[k].bytes, copied[k].bytes) << round << " event " << k;
            EXPECT_EQ(inPlace[k].line, copied[k].line) << round << " event " << k;
            EXPECT_EQ(inPlace[k].col, copied[k].col) << round << " event " << k;
        }
    }
}

TEST(GrammarText, BlanksThatMayBeIgnored) {
    struct {
        const char *what;
        const char *doc;
        std::vector<std::string> log;
    } cases[] = {
        {"between child elements", "<a>  <b/>\n <c/>  </a>",
         {"startDocument", "start(a)", "blank(  )", "start(b)", "end(b)", "blank(\\n )",
          "start(c)", "end(c)", "blank(  )", "end(a)", "endDocument"}},
        {"alone in an empty element", "<a>  </a>",
         {"startDocument", "start(a)", "text(  )", "end(a)", "endDocument"}},
        {"under xml:space preserve", "<a xml:space='preserve'> <b/> </a>",
         {"startDocument", "start(a xml:space{http://www.w3.org/XML/1998/namespace}=preserve)",
          "text( )", "start(b)", "end(b)", "text( )", "end(a)", "endDocument"}},
        {"preserve is inherited, default resets it",
         "<a xml:space='preserve'><b> <c/> </b><d xml:space='default'> <e/> </d></a>",
         {"startDocument", "start(a xml:space{http://www.w3.org/XML/1998/namespace}=preserve)",
          "start(b)", "text( )", "start(c)", "end(c)", "text( )", "end(b)",
          "start(d xml:space{http://www.w3.org/XML/1998/namespace}=default)", "blank( )",
          "start(e)", "end(e)", "blank( )", "end(d)", "end(a)", "endDocument"}},
        {"next to text", "<a>x <b/> </a>",
         {"startDocument", "start(a)", "text(x )", "start(b)", "end(b)", "text( )", "end(a)",
          "endDocument"}},
        {"blanks in the decoding path", "<a><b/>\xC2\xA0</a>",
         {"startDocument", "start(a)", "start(b)", "end(b)", "text(\xC2\xA0)", "end(a)",
          "endDocument"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ParseOptions opt;
        opt.fakeTree = true;
        auto res = parse(c.doc, opt);
        EXPECT_EQ(0, res.ret);
        EXPECT_EQ(c.log, res.log);
    }
    // One function in both slots: blanks are plain text.
    ParseOptions same;
    same.fakeTree = true;
    same.separateBlanks = false;
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a)", "text( )", "start(b)",
                                        "end(b)", "end(a)", "endDocument"}),
              parse("<a> <b/></a>", same).log);
}

void markNmtokens(xmlParserCtxt *ctxt) {
    ctxt->attsSpecial = xmlHashCreate(4);
    xmlHashAddEntry2(ctxt->attsSpecial, X("a"), X("t"), reinterpret_cast<void *>(8));
}

// A value whose declared type is not CDATA is normalised: no blanks at
// either end, one space between tokens, in both attribute paths.
TEST(GrammarText, NonCdataAttributesAreNormalised) {
    ParseOptions opt;
    opt.prepare = markNmtokens;
    struct {
        const char *doc;
        const char *event;
    } cases[] = {
        {"<a t='  a   b  ' u='  c  '/>", "start(a t=a b u=  c  )"},
        {"<a t='&#32; a  &#32;b &#32;'/>", "start(a t=a b)"},
        {"<a t=' &lt;x\n\ty '/>", "start(a t=<x y)"},
        {"<a t='   '/>", "start(a t=)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc);
        auto res = parse(c.doc, opt);
        EXPECT_EQ(0, res.ret);
        ASSERT_EQ(4u, res.log.size());
        EXPECT_EQ(c.event, res.log[1]);
    }
}

// ---- The driver and the handler ------------------------------------------

struct LocatorSeen {
    void *ctx = nullptr;
    xmlSAXLocator *loc = nullptr;
};
LocatorSeen gLocator;

void keepLocator(void *ctx, xmlSAXLocator *loc) {
    gLocator.ctx = ctx;
    gLocator.loc = loc;
}

TEST(GrammarDriver, LocatorIsGivenFirst) {
    Scanner s("<a/>");
    s.ctxt->sax->setDocumentLocator = keepLocator;
    gLocator = {};
    EXPECT_EQ(0, xmlParseDocument(s.ctxt));
    EXPECT_EQ(s.ctxt, gLocator.ctx);  // the user data is the context
    EXPECT_EQ(&xmlDefaultSAXLocator, gLocator.loc);
    EXPECT_EQ(-1, xmlParseDocument(nullptr));
}

void stopAtB(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int,
             const xmlChar **, int, int, const xmlChar **) {
    auto *rec = grammartest::Recorder::of(ctx);
    rec->log.push_back("start(" + grammartest::str(localname) + ")");
    if (grammartest::str(localname) == "b") xmlStopParser(rec->ctxt);
}

TEST(GrammarDriver, StoppingFromACallbackEndsTheEvents) {
    ParseOptions opt;
    opt.options = XML_PARSE_RECOVER;
    opt.prepare = [](xmlParserCtxt *ctxt) { ctxt->sax->startElementNs = stopAtB; };
    auto res = parse("<a><b>text<c/></b>&bad;</a>", opt);
    EXPECT_EQ(XML_ERR_USER_STOP, res.errNo);
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a)", "start(b)", "endDocument"}),
              res.log);
}

TEST(GrammarDriver, StandaloneAndVersionAreKept) {
    Scanner s("<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>");
    EXPECT_EQ(0, xmlParseDocument(s.ctxt));
    EXPECT_EQ(1, s.ctxt->standalone);
    EXPECT_STREQ("1.0", reinterpret_cast<const char *>(s.ctxt->version));
    EXPECT_STREQ("UTF-8", reinterpret_cast<const char *>(s.ctxt->encoding));

    Scanner none("<a/>");
    EXPECT_EQ(0, xmlParseDocument(none.ctxt));
    EXPECT_EQ(-1, none.ctxt->standalone);
    EXPECT_STREQ("1.0", reinterpret_cast<const char *>(none.ctxt->version));
}

TEST(GrammarDriver, CatalogInstructionReachesTheHandler) {
    auto res = parse("<?oasis-xml-catalog catalog='c.xml'?><a/>");
    EXPECT_EQ(0, res.ret);
    EXPECT_EQ((std::vector<std::string>{"startDocument", "pi(oasis-xml-catalog,catalog='c.xml')",
                                        "start(a)", "end(a)", "endDocument"}),
              res.log);
}


TEST(GrammarScanners, VersionAndEncodingNames) {
    const auto version = xmlParseVersionNum;
    const auto encoding = xmlParseEncName;
    runStringScans({
        {"1.0'", version, "1.0", 0},
        {"1.'", version, "1.", 0},
        {"1.123456789012'", version, "1.123456789012", 0},
        {"a.0", version, nullptr, 0},
        {"10", version, nullptr, 0},
        {"UTF-8'", encoding, "UTF-8", 0},
        {"iso_8859.1-x'", encoding, "iso_8859.1-x", 0},
        {"8bit'", encoding, nullptr, XML_ERR_ENCODING_NAME},
    });
}

TEST(GrammarScanners, TextDeclarations) {
    {
        Scanner s("<?xml encoding='UTF-8'?>rest");
        xmlParseTextDecl(s.ctxt);
        EXPECT_EQ(0, s.ctxt->errNo);
        EXPECT_STREQ("1.0", reinterpret_cast<const char *>(s.ctxt->input->version));
        EXPECT_STREQ("UTF-8", reinterpret_cast<const char *>(s.ctxt->encoding));
        EXPECT_EQ("rest", s.rest());
        EXPECT_EQ(XML_PARSER_START, s.ctxt->instate);  // the state it found
    }
    {
        Scanner s("<?xml version='1.0' ?>rest");
        xmlParseTextDecl(s.ctxt);
        EXPECT_EQ(XML_ERR_MISSING_ENCODING, s.ctxt->errNo);
        EXPECT_STREQ("Missing encoding in text declaration\n", s.ctxt->lastError.message);
        EXPECT_EQ("rest", s.rest());
    }
    {
        // An earlier error holds the missing-encoding report back.
        Scanner s("<?xml version='1.0'?>rest");
        xmlParseTextDecl(s.ctxt);
        EXPECT_EQ(XML_ERR_SPACE_REQUIRED, s.ctxt->errNo);
        EXPECT_STREQ("Space needed here\n", s.ctxt->lastError.message);
    }
    {
        Scanner s("<?xml version='1.0' encoding='bogus-enc'?>rest");
        xmlParseTextDecl(s.ctxt);
        EXPECT_EQ(XML_ERR_UNSUPPORTED_ENCODING, s.ctxt->errNo);
    }
    {
        Scanner s("<?xml encoding='UTF-8'>rest");
        xmlParseTextDecl(s.ctxt);
        EXPECT_EQ(XML_ERR_XMLDECL_NOT_FINISHED, s.ctxt->errNo);
        EXPECT_EQ("rest", s.rest());
    }
    {
        Scanner s("<a/>");
        xmlParseTextDecl(s.ctxt);
        EXPECT_EQ(XML_ERR_XMLDECL_NOT_STARTED, s.ctxt->errNo);
    }
}

TEST(GrammarDriver, Utf16DocumentWithByteOrderMark) {
    // "<?xml version="1.0" encoding="UTF-16"?><a b="é">café</a>" in UTF-16LE.
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"\u00e9\">caf\u00e9</a>";
    std::string bytes = "\xFF\xFE";
    for (char16_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    auto res = parse(bytes);
    EXPECT_EQ(0, res.ret);
    EXPECT_EQ((std::vector<std::string>{"startDocument", "start(a b=\xC3\xA9)", "text(caf)",
                                        "text(\xC3\xA9)", "end(a)", "endDocument"}),
              res.log);
}

TEST(GrammarDriver, ContentOnItsOwnReportsUnclosedElements) {
    Scanner s("text<b>\n<c>x");
    grammartest::Recorder rec;
    rec.ctxt = s.ctxt;
    // Outside xmlParseDocument the context keeps the older element events.
    *s.ctxt->sax = rec.handler(true);
    s.ctxt->userData = &rec;
    s.ctxt->instate = XML_PARSER_CONTENT;
    xmlParseContent(s.ctxt);
    EXPECT_EQ(XML_ERR_TAG_NOT_FINISHED, s.ctxt->errNo);
    EXPECT_STREQ("Premature end of data in tag c line 2\n", s.ctxt->lastError.message);
    EXPECT_EQ((std::vector<std::string>{"text(text)", "start1(b)", "text(\\n)", "start1(c)", "text(x)"}),
              rec.log);
}

TEST(GrammarDriver, PositionRecordsOfElements) {
    ParseOptions opt;
    opt.fakeTree = true;
    static unsigned long seen = 0;
    opt.prepare = [](xmlParserCtxt *ctxt) { ctxt->record_info = 1; };
    // The records are read back before the context goes away.
    opt.finish = [](xmlParserCtxt *ctxt) {
        seen = ctxt->node_seq.length;
        for (unsigned long i = 0; i < seen; i++) {
            const xmlParserNodeInfo &info = ctxt->node_seq.buffer[i];
            const char *name = reinterpret_cast<const char *>(info.node->name);
            if (std::strcmp(name, "a") == 0) {
                EXPECT_EQ(0u, info.begin_pos);
                EXPECT_EQ(1u, info.begin_line);
                EXPECT_EQ(17u, info.end_pos);  // just after "</a>"
                EXPECT_EQ(2u, info.end_line);
            } else {
                EXPECT_STREQ("b", name);
                EXPECT_EQ(4u, info.begin_pos);
                EXPECT_EQ(1u, info.begin_line);
                EXPECT_EQ(8u, info.end_pos);  // just after "<b/>"
                EXPECT_EQ(1u, info.end_line);
            }
        }
    };
    auto res = parse("<a> <b/>\ntext</a>", opt);
    EXPECT_EQ(0, res.ret);
    EXPECT_EQ(2u, seen);
}


// Defaults as the attribute-list declarations leave them: five words per
// entry (local name, prefix, value start, value end, external marker),
// names interned in the context's dictionary.
void addDefaults(xmlParserCtxt *ctxt, bool externalY) {
    static const char *const kValues[] = {"dx", "dy", "urn:p", "dz"};
    xmlDict *dict = ctxt->dict;
    auto *defs = static_cast<xmlDefAttrs *>(
        xmlMalloc(ostrel2::grammar::defAttrsSize(4)));
    defs->nbAttrs = 4;
    defs->maxAttrs = 4;
    defs->values = ostrel2::grammar::defAttrsEntries(defs);
    const xmlChar *names[4][2] = {{xmlDictLookup(dict, X("x"), -1), nullptr},
                                  {xmlDictLookup(dict, X("y"), -1), nullptr},
                                  {xmlDictLookup(dict, X("p"), -1), xmlDictLookup(dict, X("xmlns"), -1)},
                                  {xmlDictLookup(dict, X("z"), -1), xmlDictLookup(dict, X("p"), -1)}};
    for (int i = 0; i < 4; i++) {
        const xmlChar **e = &defs->values[5 * i];
        e[0] = names[i][0];
        e[1] = names[i][1];
        e[2] = X(kValues[i]);
        e[3] = X(kValues[i]) + std::strlen(kValues[i]);
        e[4] = (i == 1 && externalY) ? X("external") : nullptr;
    }
    ctxt->attsDefault = xmlHashCreateDict(4, dict);
    xmlHashAddEntry2(ctxt->attsDefault, xmlDictLookup(dict, X("a"), -1), nullptr, defs);
}

TEST(GrammarText, DefaultedAttributesFollowTheExplicitOnes) {
    ParseOptions opt;
    opt.prepare = [](xmlParserCtxt *ctxt) { addDefaults(ctxt, false); };
    auto res = parse("<r><a x='1'/><a xmlns:p='urn:other' y='2'/></r>", opt);
    EXPECT_EQ(0, res.ret);
    EXPECT_EQ((std::vector<std::string>{
                  "startDocument", "start(r)",
                  "start(a xmlns:p=urn:p x=1 y=dy p:z{urn:p}=dz defaulted=2)", "end(a)",
                  "start(a xmlns:p=urn:other y=2 x=dx p:z{urn:other}=dz defaulted=2)", "end(a)",
                  "end(r)", "endDocument"}),
              res.log);

    // A default from external markup in a standalone document.
    ParseOptions standalone;
    standalone.prepare = [](xmlParserCtxt *ctxt) { addDefaults(ctxt, true); };
    auto sa = parse("<?xml version='1.0' standalone='yes'?><a x='1'/>", standalone);
    EXPECT_EQ((std::vector<std::string>{
                  "startDocument",
                  "err(4,538,2,standalone: attribute y on a defaulted from external subset\\n)",
                  "start(a xmlns:p=urn:p x=1 y=dy p:z{urn:p}=dz defaulted=2)", "end(a)",
                  "endDocument"}),
              sa.log);
}


// Every allocation of a parse fails in turn: nothing leaks, and a parse
// that still succeeds delivered every event.
TEST(GrammarDriver, EveryFailedAllocationFailsCleanly) {
    const std::string doc =
        "<?xml version='1.0'?><!--c--><p:a xmlns:p='urn:p' xmlns='urn:d' x='1' p:y='&lt;&#x41;'>"
        "caf\xC3\xA9 text &amp; <![CDATA[cd]]><?pi data?><b xml:space='preserve'> </b>"
        "<n:c xmlns:n='urn:n'/></p:a>";
    auto events = [](const std::vector<std::string> &log) {
        std::vector<std::string> out;
        for (const auto &l : log)
            if (l.rfind("err(", 0) != 0) out.push_back(l);
        return out;
    };
    const auto reference = events(parse(doc).log);
    ASSERT_EQ(0, parse(doc).ret);
    // The sweep empties the thread's last error before each run: it may
    // hold strings of an earlier test, which freed under the counting
    // allocator would count as blocks of this parse freed twice.
    std::unique_ptr<grammartest::Recorder> rec;
    int ret = -2;
    testsupport::sweepAllocationFailures(
        400,
        [&] {
            rec = std::make_unique<grammartest::Recorder>();
            ret = -2;
            xmlParserCtxt *ctxt =
                xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
            if (ctxt != nullptr) {
                rec->ctxt = ctxt;
                *ctxt->sax = rec->handler();
                ctxt->userData = rec.get();
                ret = xmlParseDocument(ctxt);
                xmlFreeParserCtxt(ctxt);
            }
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &) {
            EXPECT_EQ(0, run.live);
            if (!run.triggered) return;
            if (ret == 0) {
                EXPECT_EQ(reference, events(rec->log));
            } else if (ret != -2) {  // -2: the context could not be made
                EXPECT_EQ(-1, ret);
            }
        });
}

}  // namespace
