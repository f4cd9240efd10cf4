// A source that hands over one, two or three bytes a read parses as the same
// bytes from memory: the same tree and the same reports at the same lines
// and columns, in UTF-8, UTF-16 (both byte orders) and Latin-1. The table
// holds the constructs recognised by more look-ahead than a refill of the
// window guarantees, placed after runs that use the window up: keywords
// after long blanks, long names and references, declarations whose parts
// are far apart, and faults whose reports depend on what lies ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "fuzz/read_compare.h"
#include "parser/parser_internal.h"
#include "parser/parser_test_util.h"
#include "support/test_support.h"

namespace {

enum class Enc { Utf8, Utf16le, Utf16be, Latin1 };

// Decodes UTF-8 (the table is written in it) into code points.
std::u32string codePoints(const std::string &utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        int len = 4;
        int c = xmlGetUTF8Char(reinterpret_cast<const unsigned char *>(utf8.data()) + i, &len);
        if (c < 0) return {};
        out.push_back(static_cast<char32_t>(c));
        i += static_cast<size_t>(len);
    }
    return out;
}

// The document in the encoding, "" where it cannot be written in it. The
// UTF-16 forms start with a byte-order mark; the Latin-1 form gets a
// declaration naming it unless the document has one of its own.
std::string encode(const std::string &utf8, Enc enc) {
    if (enc == Enc::Utf8) return utf8;
    const std::u32string cps = codePoints(utf8);
    if (cps.empty()) return "";
    std::string out;
    if (enc == Enc::Latin1) {
        if (utf8.compare(0, 5, "<?xml") != 0)
            out = "<?xml version='1.0' encoding='ISO-8859-1'?>";
        else if (utf8.find("ISO-8859-1") == std::string::npos)
            return "";
        for (char32_t c : cps) {
            if (c > 0xFF) return "";
            out += static_cast<char>(c);
        }
        return out;
    }
    if (utf8.find("encoding=") != std::string::npos &&
        utf8.find("encoding='UTF-16'") == std::string::npos)
        return "";
    const bool le = enc == Enc::Utf16le;
    out = le ? "\xFF\xFE" : "\xFE\xFF";
    auto unit = [&](unsigned u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
    };
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

const char *encName(Enc enc) {
    switch (enc) {
        case Enc::Utf8: return "UTF-8";
        case Enc::Utf16le: return "UTF-16LE";
        case Enc::Utf16be: return "UTF-16BE";
        case Enc::Latin1: return "ISO-8859-1";
    }
    return "";
}

const std::string kBlanks(60, ' ');
const std::string kLong(70, 'n');

struct Case {
    const char *what;
    std::string doc;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        {"XML declaration with blanks before version",
         "<?xml" + kBlanks + "version='1.0'?><r/>"},
        {"XML declaration with blanks before encoding",
         "<?xml version='1.0'" + kBlanks + "encoding='ISO-8859-1'?><r>\xC3\xA9</r>"},
        {"XML declaration with blanks before standalone",
         "<?xml version='1.0' encoding='ISO-8859-1'" + kBlanks + "standalone='yes'" + kBlanks +
             "?><r/>"},
        {"UTF-16 declaration with blanks", "<?xml version='1.0'" + kBlanks +
                                               "encoding='UTF-16'" + kBlanks + "?><r/>"},
        {"DOCTYPE with far apart parts",
         "<!DOCTYPE" + kBlanks + "r" + kBlanks + "SYSTEM" + kBlanks + "'x.dtd'" + kBlanks +
             "><r/>"},
        {"DOCTYPE PUBLIC", "<!DOCTYPE r" + kBlanks + "PUBLIC" + kBlanks + "'-//X//Y'" + kBlanks +
                               "'y.dtd'><r/>"},
        {"declarations of the internal subset",
         "<!DOCTYPE r [" + kBlanks + "<!ENTITY" + kBlanks + "e" + kBlanks + "'x'>" + kBlanks +
             "<!ATTLIST" + kBlanks + "r k CDATA" + kBlanks + "#FIXED" + kBlanks + "'v'>" +
             kBlanks + "<!ELEMENT r" + kBlanks + "(#PCDATA)>" + kBlanks +
             "<!ENTITY u SYSTEM 'u'" + kBlanks + "NDATA" + kBlanks + "n>" + kBlanks +
             "<!NOTATION" + kBlanks + "n SYSTEM 'n'>]><r>&e;</r>"},
        {"enumerations and keywords of ATTLIST",
         "<!DOCTYPE r [<!ATTLIST r k (" + kLong + "|b) #IMPLIED" + kBlanks + "l NOTATION" +
             kBlanks + "(n) #REQUIRED" + kBlanks + "m" + kBlanks + "ENTITIES" + kBlanks +
             "#IMPLIED>]><r/>"},
        {"element content models", "<!DOCTYPE r [<!ELEMENT r" + kBlanks + "EMPTY>" +
                                       "<!ELEMENT s" + kBlanks + "ANY><!ELEMENT t (" + kBlanks +
                                       "#PCDATA|" + kLong + ")*" + kBlanks + "><!ELEMENT " +
                                       kLong + " (a" + kBlanks + ",b)+>]><r/>"},
        {"conditional sections are refused inside", "<!DOCTYPE r [<![INCLUDE[]]>]><r/>"},
        {"CDATA, comment and PI starts after long text",
         "<r>" + kLong + kLong + "<![CDATA[" + kBlanks + "x]]>" + kLong + "<!--" + kBlanks +
             "c-->" + kLong + "<?" + kLong + kBlanks + "d?></r>"},
        {"long names at the ends of reads",
         "<" + kLong + kLong + " " + kLong + "='1'>t</" + kLong + kLong + kBlanks + ">"},
        {"long qualified names",
         "<p" + kLong + ":" + kLong + " xmlns:p" + kLong + "='u' p" + kLong + ":" + kLong +
             "='v'>t</p" + kLong + ":" + kLong + ">"},
        {"an end tag that does not match a long name",
         "<" + kLong + kLong + ">t</" + kLong + "x>"},
        {"long references",
         "<!DOCTYPE r [<!ENTITY " + kLong + " 'v'>]><r a='&" + kLong + ";&#x" +
             std::string(40, '0') + "41;'>&" + kLong + ";&#" + std::string(40, '0') +
             "66;</r>"},
        {"an undeclared long reference", "<r>&" + kLong + kLong + ";</r>"},
        {"misc after the root", "<r/>" + kBlanks + "<!--c-->" + kBlanks + "<?p?>" + kBlanks},
        {"unfinished XML declaration", "<?xml version='1.0'" + kBlanks + "bogus='1'?><r/>"},
        {"text after the root", "<r/>" + kBlanks + "tail"},
        {"misplaced CDATA end after long text", "<r>" + kLong + kLong + "]]>" + kLong + "</r>"},
        {"line ends of all kinds", "<r>a\rb\r\nc\nd" + kBlanks + "\r\n<x\r\na='1\r\n2'/>\r</r>"},
        {"line ends in markup", "<!DOCTYPE r [\r\n<!ENTITY e\r'v'>\r\n]>\r<r\r\n>&e;\r</r\r>"},
        {"non-ASCII text, names and values",
         "<r\xC3\xA9 a='\xE6\x97\xA5\xF0\x9F\x98\x80'>" + kLong + "\xC3\xA9\xE6\x97\xA5</r\xC3\xA9>"},
        {"truncated document", "<r><s>" + kLong},
        {"an unclosed comment", "<r><!--" + kLong + kBlanks},
    };
    return table;
}

TEST(ParserShortReads, ReadsOfOneToThreeBytesParseAsMemory) {
    const Enc encs[] = {Enc::Utf8, Enc::Utf16le, Enc::Utf16be, Enc::Latin1};
    for (const Case &c : cases()) {
        for (Enc enc : encs) {
            const std::string doc = encode(c.doc, enc);
            if (doc.empty()) continue;
            for (int options : {0, static_cast<int>(XML_PARSE_RECOVER)}) {
                const std::string want = readcmp::outcome(doc, options, {});
                for (size_t size : {1, 2, 3}) {
                    SCOPED_TRACE(std::string(c.what) + ", " + encName(enc) + ", reads of " +
                                 std::to_string(size) + (options ? ", recovering" : ""));
                    EXPECT_EQ(readcmp::outcome(doc, options, {size}), want);
                }
                // Reads whose sizes vary cut every construct somewhere else.
                SCOPED_TRACE(std::string(c.what) + ", " + encName(enc) + ", mixed reads");
                EXPECT_EQ(readcmp::outcome(doc, options, {1, 3, 2, 7, 1, 1, 5}), want);
            }
        }
    }
}

// The document in an encoding the library converts to, "" without one.
std::string encodedBy(const std::string &ascii, const char *name) {
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(name);
    if (handler == nullptr) return "";
    xmlBuffer *in = xmlBufferCreate();
    xmlBuffer *out = xmlBufferCreate();
    xmlBufferAdd(in, reinterpret_cast<const xmlChar *>(ascii.data()), static_cast<int>(ascii.size()));
    std::string bytes;
    if (xmlCharEncOutFunc(handler, out, in) >= 0)
        bytes.assign(reinterpret_cast<const char *>(xmlBufferContent(out)),
                     static_cast<size_t>(xmlBufferLength(out)));
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(handler);
    return bytes;
}

// Documents whose encoding is found from their first bytes, where the
// decoder that reads them depends on bytes far ahead or is named again by
// the declaration. UTF-16 text goes on as UTF-16 whatever the declaration
// names (the declaration was read that way); a name of a byte-oriented
// encoding contradicts the bytes and is a fatal error.
TEST(ParserShortReads, DetectedEncodingsReadAsMemory) {
    const std::string body = "<r a='1'>" + kLong + kLong + kLong + kLong + "</r>";
    struct Raw {
        const char *what;
        std::string doc;
        bool mislabelled;
    };
    const Raw raws[] = {
        {"UTF-16 with a mark declared Latin-1",
         testsupport::utf16le("<?xml version='1.0' encoding='ISO-8859-1'?>" + body), true},
        {"UTF-16BE with a mark declared UTF-16LE",
         testsupport::utf16be("<?xml version='1.0' encoding='UTF-16LE'?>" + body), false},
        {"UTF-16 without a mark declared Latin-1",
         testsupport::utf16le("<?xml version='1.0' encoding='ISO-8859-1'?>" + body).substr(2),
         true},
        {"UTF-16 declared after long blanks",
         testsupport::utf16be("<?xml version='1.0'" + kBlanks + "encoding='UTF-16'?>" + body),
         false},
        // The code page is named within the first 199 bytes.
        {"EBCDIC naming its code page",
         encodedBy("<?xml version='1.0'" + std::string(120, ' ') + "encoding='IBM037'?>" + body,
                   "IBM037"),
         false},
    };
    for (const Raw &r : raws) {
        if (r.doc.empty()) continue;
        SCOPED_TRACE(r.what);
        for (int options : {0, static_cast<int>(XML_PARSE_RECOVER)}) {
            const std::string want = readcmp::outcome(r.doc, options, {});
            for (std::vector<size_t> sizes : {std::vector<size_t>{1}, std::vector<size_t>{2},
                                              std::vector<size_t>{3}, std::vector<size_t>{3, 1, 4}})
                EXPECT_EQ(readcmp::outcome(r.doc, options, sizes), want) << sizes[0];
        }
        // The text came through whole (recovering from the label).
        testsupport::ErrorCapture errors;
        xmlDoc *tree = xmlReadMemory(r.doc.data(), static_cast<int>(r.doc.size()), nullptr,
                                     nullptr, XML_PARSE_RECOVER);
        ASSERT_NE(tree, nullptr);
        xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(tree));
        EXPECT_EQ(reinterpret_cast<const char *>(text), kLong + kLong + kLong + kLong);
        xmlFree(text);
        xmlFreeDoc(tree);
        const testsupport::Report *label = errors.find(XML_FROM_PARSER, XML_ERR_INVALID_ENCODING);
        EXPECT_EQ(label != nullptr, r.mislabelled);
        if (label != nullptr)
            EXPECT_EQ(label->message, "Document labelled ISO-8859-1 but has UTF-16 content\n");
        EXPECT_EQ(errors.count(), r.mislabelled ? 1u : 0u);
    }
}

// Every offset of a construct against the ends of the reads: the same
// construct after runs of text of each length up to past a refill's
// look-ahead, so that some read ends inside it whatever the read size.
TEST(ParserShortReads, ConstructsAtEveryOffsetParseAsMemory) {
    const std::string constructs[] = {
        "]]>x", "]]]>x", "]]x", "<![CDATA[c]]>", "<!--c-->", "<?p d?>", "&#x41;", "&amp;",
        "<e a='v'/>", "</r><r>", "\r\n\r\n", "\xE6\x97\xA5\xF0\x9F\x98\x80",
    };
    for (const std::string &c : constructs) {
        for (size_t n = 0; n <= 2 * ostrel2::parser::kLookAheadFloor + 4; n++) {
            const std::string doc = "<r>" + std::string(n, 't') + c + "</r>";
            for (int options : {0, static_cast<int>(XML_PARSE_RECOVER)}) {
                const std::string want = readcmp::outcome(doc, options, {});
                for (size_t size : {1, 2, 3}) {
                    SCOPED_TRACE(doc + " in reads of " + std::to_string(size));
                    EXPECT_EQ(readcmp::outcome(doc, options, {size}), want);
                }
            }
        }
    }
}

// A source that blocks until its peer writes more (a socket, a pipe) must
// not be waited on for bytes the parse does not need yet: by the time an
// element's start is delivered, no more was read than the look-ahead a
// refill keeps past the end of its tag.
TEST(ParserShortReads, ReadsStopAtTheLookAhead) {
    struct Probe {
        readcmp::Source src;
        std::string doc;
        size_t worst = 0;  // bytes read past the end of a tag, at its event
        int seen = 0;
    };
    std::string doc = "<r>";
    for (int i = 0; i < 40; i++) doc += "<e" + std::to_string(i) + " a='" + kLong + "'/>text";
    doc += "</r>";
    for (size_t size : {1, 3, 7}) {
        SCOPED_TRACE(size);
        Probe probe;
        probe.doc = doc;
        probe.src.data = &probe.doc;
        probe.src.sizes = {size};
        xmlSAXHandler sax{};
        xmlSAXVersion(&sax, 2);
        sax.startElementNs = [](void *ctx, const xmlChar *localname, const xmlChar *,
                                const xmlChar *, int, const xmlChar **, int, int,
                                const xmlChar **) {
            auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
            auto *p = static_cast<Probe *>(ctxt->_private);
            const std::string name = reinterpret_cast<const char *>(localname);
            if (name == "r") return;
            // The end of this tag in the document.
            const size_t end = p->doc.find("/>", p->doc.find("<" + name + " ")) + 2;
            const size_t past = p->src.pos > end ? p->src.pos - end : 0;
            if (past > p->worst) p->worst = past;
            p->seen++;
        };
        xmlParserCtxt *ctxt = xmlCreateIOParserCtxt(&sax, nullptr, readcmp::Source::read,
                                                    readcmp::Source::close, &probe.src,
                                                    XML_CHAR_ENCODING_NONE);
        ASSERT_NE(ctxt, nullptr);
        ctxt->_private = &probe;
        ctxt->userData = ctxt;
        EXPECT_EQ(xmlParseDocument(ctxt), 0);
        xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
        EXPECT_EQ(probe.seen, 40);
        // A refill stops once the look-ahead is there (the last read may
        // bring up to size - 1 bytes more), counted from where the cursor
        // stood at the refill, a few bytes before the end of the tag.
        EXPECT_LE(probe.worst, 2 * static_cast<size_t>(ostrel2::parser::kLookAheadFloor));
    }
}

// The differential comparison would pass if both paths lost the same
// things: a few outcomes are pinned down as they must be.
TEST(ParserShortReads, PinnedOutcomes) {
    struct Pin {
        std::string doc;
        std::string tree;  // serialized, without the XML declaration line
    };
    const Pin pins[] = {
        {"<?xml" + kBlanks + "version='1.0'" + kBlanks + "encoding='ISO-8859-1'" + kBlanks +
             "?><r>\xE9</r>",
         "<r>\xE9</r>\n"},
        {"<!DOCTYPE r [<!ENTITY u SYSTEM 'u'" + kBlanks + "NDATA" + kBlanks +
             "n><!NOTATION n SYSTEM 'n'>]><r/>",
         "<!DOCTYPE r [\n<!NOTATION n SYSTEM \"n\" >\n<!ENTITY u SYSTEM \"u\" NDATA n>\n]>\n"
         "<r/>\n"},
    };
    for (const Pin &p : pins) {
        for (std::vector<size_t> sizes : {std::vector<size_t>{}, std::vector<size_t>{1},
                                          std::vector<size_t>{3}}) {
            const std::string got = readcmp::outcome(p.doc, 0, sizes);
            const size_t eol = got.find('\n');
            ASSERT_NE(eol, std::string::npos) << got;
            EXPECT_EQ(got.substr(eol + 1), p.tree) << sizes.size();
        }
    }
}

// UTF-16 of the ASCII text in the byte order, without a byte-order mark.
std::string utf16Units(const std::string &ascii, bool le) {
    std::string out;
    for (char c : ascii) {
        out += le ? c : '\0';
        out += le ? '\0' : c;
    }
    return out;
}

// Bytes the decoder cannot convert (a high surrogate followed by no low
// one) stop the parse at that character, after every character before it
// was read, whether the reads bring the fault at once or byte by byte.
TEST(ParserShortReads, UndecodableUtf16StopsAtTheSameCharacter) {
    struct Where {
        const char *what;
        std::string before, after;
    };
    const Where places[] = {
        {"in text", "<r>" + std::string(3000, 'a'), "</r>"},
        {"in short text", "<r>abc", "</r>"},
        {"in a comment", "<r><!--" + std::string(300, 'c'), "--></r>"},
        {"in an attribute value", "<r a='" + std::string(300, 'v'), "'/>"},
        {"in a name", "<r><" + std::string(280, 'n'), "/></r>"},
        {"after a declaration", "<?xml version='1.0' encoding='UTF-16'?><r>" + kBlanks, "</r>"},
    };
    for (const Where &w : places) {
        for (bool le : {true, false}) {
            SCOPED_TRACE(std::string(w.what) + (le ? ", UTF-16LE" : ", UTF-16BE"));
            const std::string doc = std::string(le ? "\xFF\xFE" : "\xFE\xFF") +
                                    utf16Units(w.before, le) +
                                    (le ? std::string("\x2F\xDB") : std::string("\xDB\x2F")) +
                                    utf16Units(w.after, le);
            const std::string want = readcmp::outcome(doc, 0, {});
            // The halt is reported at the undecodable character.
            const std::string at =
                "at 1:" + std::to_string(w.before.size() + 1) + " Growing input buffer";
            EXPECT_NE(want.find(at), std::string::npos) << want;
            for (std::vector<size_t> sizes : {std::vector<size_t>{1}, std::vector<size_t>{2},
                                              std::vector<size_t>{3}, std::vector<size_t>{5, 1, 2}})
                EXPECT_EQ(readcmp::outcome(doc, 0, sizes), want) << sizes[0];
        }
    }
}

// Only bytes the decoder refuses wait for the cursor: a read that fails
// halts the parse at once, with or without a decoder, though decoded text
// still lies ahead.
TEST(ParserShortReads, AFailedReadHaltsAtOnceThroughADecoder) {
    for (bool decoded : {false, true}) {
        SCOPED_TRACE(decoded);
        ptest::ChunkSource src;
        const std::string text(400, 'q');
        src.data = decoded ? testsupport::utf16le(text) : text;
        src.chunk = 10;
        ptest::Ctxt ctxt = ptest::chunkCtxt(&src);
        ASSERT_NE(ctxt, nullptr);
        testsupport::ErrorCapture errors;
        int len = 0;
        xmlCurrentChar(ctxt.get(), &len);
        if (decoded) xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF16LE);
        for (int i = 0; i < 5; i++) xmlNextChar(ctxt.get());
        ASSERT_GT(ctxt->input->end - ctxt->input->cur, 0);
        src.failNext = true;
        EXPECT_LT(xmlParserGrow(ctxt.get()), 0);
        EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
        EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR));
        EXPECT_EQ(xmlCurrentChar(ctxt.get(), &len), 0);
    }
}

// The tree a recovering push parse builds with the bytes pushed in chunks
// of the given size, serialized.
std::string pushedTree(const std::string &doc, size_t chunk) {
    testsupport::ErrorCapture quiet;
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr) return "(no context)";
    xmlCtxtUseOptions(ctxt, XML_PARSE_RECOVER);
    for (size_t pos = 0; pos < doc.size(); pos += chunk)
        xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(std::min(chunk, doc.size() - pos)),
                      0);
    xmlParseChunk(ctxt, nullptr, 0, 1);
    std::string text = readcmp::dump(ctxt->myDoc);
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    return text;
}

// A "]]>" in content is reported; a recovering parse keeps it and all the
// text around it, from memory, through short reads and pushed in chunks
// alike, whichever scanner (the byte run or the decoding one) meets it.
TEST(ParserShortReads, MisplacedCDataEndKeepsTheTextOnEveryPath) {
    const std::string docs[] = {
        "<r>a]]>b</r>",
        "<r>" + kLong + kLong + kLong + "]]>" + kLong + "</r>",
        "<r>\xC3\xA9" + kLong + "]]]>x]]>" + kLong + "]]</r>",
        "<r>" + std::string(400, 't') + "]]>" + std::string(400, 'u') + "</r>",
        "<r>\r\n]]>\r\n</r>",
    };
    for (const std::string &doc : docs) {
        SCOPED_TRACE(doc);
        testsupport::ErrorCapture errors;
        xmlDoc *tree =
            xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_RECOVER);
        ASSERT_NE(tree, nullptr);
        xmlChar *content = xmlNodeGetContent(xmlDocGetRootElement(tree));
        std::string text = reinterpret_cast<const char *>(content);
        xmlFree(content);
        const std::string want = readcmp::dump(tree);
        xmlFreeDoc(tree);
        // All the text between the tags, the misplaced ends included (line
        // ends normalized).
        std::string inner = doc.substr(3, doc.size() - 7);
        for (size_t at; (at = inner.find("\r\n")) != std::string::npos;) inner.erase(at, 1);
        EXPECT_EQ(text, inner);
        EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_MISPLACED_CDATA_END));
        for (size_t size : {1, 2, 3, 5}) {
            SCOPED_TRACE(size);
            std::string got = readcmp::outcome(doc, XML_PARSE_RECOVER, {size});
            EXPECT_EQ(got.substr(0, want.size()), want);
            EXPECT_EQ(pushedTree(doc, size), want);
        }
        EXPECT_EQ(pushedTree(doc, doc.size()), want);
    }
}

}  // namespace
