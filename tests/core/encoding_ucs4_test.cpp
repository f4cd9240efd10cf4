// UCS-4 input: values that are not Unicode scalar values (beyond U+10FFFF,
// surrogates) are conversion errors on every path, whether the converter is
// called directly or the parser decodes whole documents or pushed chunks,
// and nothing that is not UTF-8 reaches the parser or the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// Builds a small UCS-4 document around one code point and runs it through the decoder and both
// parser entry points. Each table row fixes the value, its byte order and whether it must be
// accepted; the helpers turn a row into input bytes and into the exact error text expected. Two
// parameterized tests consume the rows: the first drives the handler directly and then through
// buffers, the second parses from memory and by pushing chunks. Every accepted row must yield the
// same character, every refused row the same report.
struct Ucs4Case {
    const char *name;
    unsigned value;
    bool bigEndian;
    bool valid;
};

// Values sit at the edges of the allowed ranges: 0x10FFFF is the last accepted and 0x110000 the
// first beyond it, while 0xD800 and 0xDFFF bound the surrogates. The tests spell out the UTF-8 of
// 0x10FFFF, so another valid value needs its own expected bytes there.
const Ucs4Case kUcs4Cases[] = {
    {"BeBeyondUnicode", 0x110000, true, false},  {"LeBeyondUnicode", 0x110000, false, false},
    {"BeLargest", 0x7FFFFFFF, true, false},      {"LeLargest", 0x7FFFFFFF, false, false},
    {"BeSurrogate", 0xD800, true, false},        {"LeSurrogate", 0xD800, false, false},
    {"BeLastSurrogate", 0xDFFF, true, false},    {"LeLastSurrogate", 0xDFFF, false, false},
    {"BeLastCodePoint", 0x10FFFF, true, true},   {"LeLastCodePoint", 0x10FFFF, false, true},
};

// Writes the most significant byte first and mirrors the four bytes for little endian: 0x10FFFF
// gives 00 10 FF FF, or FF FF 10 00.
std::string unit(unsigned v, bool be) {
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 8), static_cast<char>(v)};
    if (!be) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
    // The explicit length matters because units contain zero bytes; big-endian '<' begins with
    // three of them.
    return std::string(b, 4);
}

// "<a>", the value, "</a>" in UCS-4.
std::string document(const Ucs4Case &c) {
    std::string out;
    // Iterating a std::string rather than the literal leaves out the terminating NUL. The result
    // is 3 + 1 + 4 units, 32 bytes, with the value at offset 12.
    for (char ch : std::string("<a>")) out += unit(static_cast<unsigned char>(ch), c.bigEndian);
    out += unit(c.value, c.bigEndian);
    for (char ch : std::string("</a>")) out += unit(static_cast<unsigned char>(ch), c.bigEndian);
    return out;
}

// The raw bytes of the value as the conversion report shows them.
std::string shownBytes(const Ucs4Case &c) {
    const std::string u = unit(c.value, c.bigEndian);
    char text[32];
    // Without the unsigned casts, a byte such as 0xD8 could be sign-extended and print as
    // 0xFFFFFFD8. Little-endian 0xD800 gives "0x00 0xD8 0x00 0x00".
    std::snprintf(text, sizeof(text), "0x%02X 0x%02X 0x%02X 0x%02X",
                  static_cast<unsigned char>(u[0]), static_cast<unsigned char>(u[1]),
                  static_cast<unsigned char>(u[2]), static_cast<unsigned char>(u[3]));
    return text;
}

// Walks siblings in the loop and descends by recursion; a null node ends either. Attributes are
// not visited.
void expectUtf8Tree(xmlNode *node) {
    for (; node != nullptr; node = node->next) {
        if (node->content != nullptr) {
            EXPECT_GE(xmlCheckUTF8(node->content), 1) << "content of " << testsupport::S(node->name);
        }
        expectUtf8Tree(node->children);
    }
}

// The report of the failed conversion: once per run, naming the bytes.
void expectConversionError(const ErrorCapture &errors, const Ucs4Case &c) {
    const auto *r = errors.find(XML_FROM_I18N, XML_I18N_CONV_FAILED);
    // A failed ASSERT leaves only this helper, which protects the dereference below; the calling
    // test carries on.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message,
              "input conversion failed due to input error, bytes " + shownBytes(c) + "\n");
}

class Ucs4Input : public ::testing::TestWithParam<Ucs4Case> {};

TEST_P(Ucs4Input, ConverterStopsBeforeTheValue) {
    const Ucs4Case &c = GetParam();
    xmlCharEncodingHandler *handler = xmlGetCharEncodingHandler(
        c.bigEndian ? XML_CHAR_ENCODING_UCS4BE : XML_CHAR_ENCODING_UCS4LE);
    ASSERT_NE(handler, nullptr);
    const std::string doc = document(c);
    const std::string valueUtf8 = c.valid ? "\xF4\x8F\xBF\xBF" : "";

    // The whole input at once, then four bytes a call: the same output and
    // the same verdict.
    for (size_t step : {doc.size(), size_t{4}}) {
        SCOPED_TRACE(step);
        std::string out;
        int status = 0;
        // Each call must consume something while it returns 0, or the loop would not advance. For
        // a bad value, four-byte steps succeed three times and fail on the fourth.
        for (size_t pos = 0; pos < doc.size() && status == 0;) {
            unsigned char buf[64];
            // Both lengths go in as capacity or available bytes and come back as bytes written or
            // consumed. The longest output is 3 + 4 + 4 = 11 bytes.
            int outlen = sizeof(buf);
            int inlen = static_cast<int>(std::min(step, doc.size() - pos));
            status = xmlEncInputChunk(handler, buf, &outlen,
                                      reinterpret_cast<const unsigned char *>(doc.data() + pos),
                                      &inlen);
            // Output is kept before the status is judged, since a single failing call can also
            // deliver the "<a>" decoded ahead of the bad value.
            out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(outlen));
            pos += static_cast<size_t>(inlen);
        }
        if (c.valid) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, "<a>" + valueUtf8 + "</a>");
        } else {
            EXPECT_EQ(status, -2);
            EXPECT_EQ(out, "<a>");  // nothing of the value, nothing after it
        }
    }

    // Through the buffer driver.
    xmlBuffer *in = xmlBufferCreate();
    xmlBuffer *out = xmlBufferCreate();
    ASSERT_EQ(xmlBufferAdd(in, reinterpret_cast<const xmlChar *>(doc.data()),
                           static_cast<int>(doc.size())),
              0);
    int ret;
    {
        ErrorCapture errors;
        ret = xmlCharEncInFunc(handler, out, in);
        if (!c.valid) expectConversionError(errors, c);
    }
    const std::string got(reinterpret_cast<const char *>(xmlBufferContent(out)),
                          static_cast<size_t>(xmlBufferLength(out)));
    if (c.valid) {
        EXPECT_GT(ret, 0);
        EXPECT_EQ(got, "<a>" + valueUtf8 + "</a>");
    } else {
        EXPECT_EQ(ret, 3);  // the bytes decoded before the bad value
        EXPECT_EQ(got, "<a>");
    }
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(handler);
}

TEST_P(Ucs4Input, ParsersRefuseTheValueHoweverChunked) {
    const Ucs4Case &c = GetParam();
    const std::string doc = document(c);

    {
        ErrorCapture errors;
        // No encoding is passed, so the parser has to recognise UCS-4 from the leading bytes of
        // '<'.
        xmlDoc *tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
        if (c.valid) {
            ASSERT_NE(tree, nullptr);
            EXPECT_TRUE(errors.empty());
            xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(tree));
            EXPECT_EQ(testsupport::S(text), "\xF4\x8F\xBF\xBF");
            xmlFree(text);
        } else {
            EXPECT_EQ(tree, nullptr);
            expectConversionError(errors, c);
        }
        if (tree != nullptr) xmlFreeDoc(tree);
    }

    // One-byte steps split every unit over four calls, so incomplete units must be carried between
    // chunks.
    for (size_t step : {size_t{1}, doc.size()}) {
        SCOPED_TRACE(step);
        ErrorCapture errors;
        xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(ctxt, nullptr);
        for (size_t pos = 0; pos < doc.size(); pos += step)
            xmlParseChunk(ctxt, doc.data() + pos,
                          static_cast<int>(std::min(step, doc.size() - pos)), 0);
        // The earlier chunks were pushed as non-final; this empty one ends the document, so the
        // verdict is read only afterwards.
        xmlParseChunk(ctxt, nullptr, 0, 1);
        if (c.valid) {
            EXPECT_EQ(ctxt->wellFormed, 1);
            EXPECT_TRUE(errors.empty());
            ASSERT_NE(ctxt->myDoc, nullptr);
            xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(ctxt->myDoc));
            EXPECT_EQ(testsupport::S(text), "\xF4\x8F\xBF\xBF");
            xmlFree(text);
        } else {
            EXPECT_EQ(ctxt->wellFormed, 0);
            expectConversionError(errors, c);
            // An invalid-character error would mean the value had been decoded and handed to the
            // parser.
            EXPECT_FALSE(errors.has(XML_FROM_PARSER, XML_ERR_INVALID_CHAR));
        }
        // A refused document may still leave a partial tree, which is checked too. It is freed
        // apart from the context, and the pointer is cleared so the context keeps no reference to
        // it.
        if (ctxt->myDoc != nullptr) {
            expectUtf8Tree(ctxt->myDoc->children);
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
        }
        xmlFreeParserCtxt(ctxt);
    }
}

// Row names become test name suffixes, so they must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Encoding, Ucs4Input, ::testing::ValuesIn(kUcs4Cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
