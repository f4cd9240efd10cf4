// The streaming writer against expat: the output of every well-nested call
// script (fuzz/writer_script.h) is well-formed for expat, which reports the
// names, attributes, texts, comments and PIs the script wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz/writer_script.h"

#ifdef OSTREL2_HAVE_EXPAT
#include <expat.h>

namespace {

// Feeds random bytes as call scripts to the streaming writer, parses the writer's output with
// expat, and compares what the script says it wrote with what the callbacks here gathered. Expat
// hands each callback the ExpatRead as user data, and they append to flat strings in document
// order, so their separators must match those the script runner uses.
struct ExpatRead {
    writerscript::Expected got;

    static void start(void *ud, const XML_Char *name, const XML_Char **atts) {
        auto *self = static_cast<ExpatRead *>(ud);
        self->got.elements += std::string("<") + name;
        // The array alternates names and values and ends with a null name.
        for (int i = 0; atts[i] != nullptr; i += 2) {
            std::string a = atts[i];
            // The parser is created without namespace handling, so declarations arrive as ordinary
            // attributes.
            if (a == "xmlns" || a.rfind("xmlns:", 0) == 0) continue;
            self->got.elements += " " + a + "=" + atts[i + 1];
        }
        self->got.elements += ">";
    }
    // End tags need no record, as expat itself refuses mismatched ones.
    static void end(void *, const XML_Char *) {}
    static void text(void *ud, const XML_Char *s, int len) {
        // The text is not null-terminated and one run may come in several calls, hence the length
        // and the appending.
        static_cast<ExpatRead *>(ud)->got.text.append(s, len);
    }
    static void comment(void *ud, const XML_Char *s) {
        static_cast<ExpatRead *>(ud)->got.comments += std::string(s) + "|";
    }
    static void pi(void *ud, const XML_Char *target, const XML_Char *data) {
        static_cast<ExpatRead *>(ud)->got.pis += std::string(target) + " " + data + "|";
    }
};

TEST(PeerExpat, WriterScriptsAreWellFormed) {
    std::mt19937 rng(20261227);
    int checked = 0;
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> script(8 + rng() % 400);
        for (uint8_t &b : script) b = static_cast<uint8_t>(rng());
        script[0] &= ~1u;  // well nested
        xmlBufferPtr buf = xmlBufferCreate();
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
        ASSERT_NE(w, nullptr);
        writerscript::Runner runner(script.data(), script.size());
        bool nested = runner.run(w);
        // Freed before the buffer is read, so that output still held by the writer reaches it.
        xmlFreeTextWriter(w);
        std::string out(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
        xmlBufferFree(buf);
        if (!nested) continue;
        checked++;
        XML_Parser p = XML_ParserCreate(nullptr);
        ExpatRead read;
        XML_SetUserData(p, &read);
        XML_SetElementHandler(p, ExpatRead::start, ExpatRead::end);
        XML_SetCharacterDataHandler(p, ExpatRead::text);
        XML_SetCommentHandler(p, ExpatRead::comment);
        XML_SetProcessingInstructionHandler(p, ExpatRead::pi);
        // The final 1 marks the end of input, which makes an unclosed element an error.
        XML_Status st = XML_Parse(p, out.data(), static_cast<int>(out.size()), 1);
        EXPECT_EQ(st, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(p)) << "\n" << out;
        XML_ParserFree(p);
        if (st != XML_STATUS_OK) continue;
        const writerscript::Expected &want = runner.expected();
        EXPECT_EQ(read.got.elements, want.elements) << out;
        EXPECT_EQ(read.got.text, want.text) << out;
        EXPECT_EQ(read.got.comments, want.comments) << out;
        EXPECT_EQ(read.got.pis, want.pis) << out;
    }
    // Guards against most scripts being skipped as not well nested.
    EXPECT_GT(checked, 100);
}

}  // namespace

#else
TEST(PeerExpat, WriterNeedsExpat) { GTEST_SKIP() << "expat was not found by pkg-config"; }
#endif
