// Helpers of the serializer tests: the memory-checked fixture and one-call
// savers that return the bytes written as a std::string.
#ifndef OSTREL2_TESTS_TREE_SAVE_TEST_SUPPORT_H
#define OSTREL2_TESTS_TREE_SAVE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace savetest {

using testsupport::S;
using testsupport::X;

// Gives serializer tests one-call savers and keeps their changes to global settings from leaking.
// SetUp notes the three output settings after the base fixture is ready, and TearDown restores
// them before the base is torn down. The savers turn failure into marker strings such as
// "<failed>" or "(null)", so a test can compare plain strings without handling buffers or
// contexts.
class SaveTest : public treetest::TreeTest {
protected:
    void SetUp() override {
        treetest::TreeTest::SetUp();
        // Keeps the pointer, not a copy of the text, so a test may point the global elsewhere but
        // must not change the string it pointed to.
        oldIndent_ = xmlTreeIndentString;
        oldIndentOutput_ = xmlIndentTreeOutput;
        oldNoEmpty_ = xmlSaveNoEmptyTags;
    }
    void TearDown() override {
        xmlTreeIndentString = oldIndent_;
        xmlIndentTreeOutput = oldIndentOutput_;
        xmlSaveNoEmptyTags = oldNoEmpty_;
        treetest::TreeTest::TearDown();
    }

    // Through a save context on an xmlBuffer: the bytes, or "<failed>".
    static std::string saveTree(xmlNodePtr node, int options = 0, const char *encoding = nullptr) {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, encoding, options);
        if (ctxt == nullptr) {
            xmlBufferFree(buf);
            return "<no context>";
        }
        int ret = xmlSaveTree(ctxt, node);
        // Closing flushes what the context still holds and frees it, so the buffer is read only
        // afterwards. A failure may show up first here, hence the test of both results.
        int closed = xmlSaveClose(ctxt);
        std::string out(reinterpret_cast<const char *>(xmlBufferContent(buf)),
                        static_cast<size_t>(xmlBufferLength(buf)));
        xmlBufferFree(buf);
        // What was written before the failure stays behind the mark, so a test can look at it.
        return ret < 0 || closed < 0 ? "<failed>" + out : out;
    }
    static std::string saveDoc(xmlDocPtr doc, int options = 0, const char *encoding = nullptr) {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, encoding, options);
        if (ctxt == nullptr) {
            xmlBufferFree(buf);
            return "<no context>";
        }
        int ret = xmlSaveDoc(ctxt, doc);
        int closed = xmlSaveClose(ctxt);
        // The length is passed along, so zero bytes, as in UTF-16 output, do not cut the string.
        std::string out(reinterpret_cast<const char *>(xmlBufferContent(buf)),
                        static_cast<size_t>(xmlBufferLength(buf)));
        xmlBufferFree(buf);
        return ret < 0 || closed < 0 ? "<failed>" + out : out;
    }
    // xmlDocDumpFormatMemory: the text, "(null)" when none was given.
    static std::string dumpMemory(xmlDocPtr doc, int format = 0, const char *encoding = nullptr) {
        xmlChar *mem = nullptr;
        int size = -7;
        xmlDocDumpFormatMemoryEnc(doc, &mem, &size, encoding, format);
        // Tested before size is used, since -7 is only a start value and no length.
        if (mem == nullptr) return "(null)";
        std::string out(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
        xmlFree(mem);
        return out;
    }
    static std::string nodeDump(xmlDocPtr doc, xmlNodePtr node, int level = 0, int format = 0) {
        xmlBufferPtr buf = xmlBufferCreate();
        int n = xmlNodeDump(buf, doc, node, level, format);
        // Unlike saveTree, a failed dump returns the mark alone and drops the partial bytes.
        std::string out = n < 0 ? "<failed>" : S(xmlBufferContent(buf));
        xmlBufferFree(buf);
        return out;
    }

    // Decodes bytes of the named encoding to UTF-8 through its handler (a
    // leading byte-order mark dropped).
    static std::string decode(const std::string &bytes, const char *encoding) {
        xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(encoding);
        if (h == nullptr) return "<no handler>";
        xmlBufferPtr in = xmlBufferCreate();
        xmlBufferPtr out = xmlBufferCreate();
        xmlBufferAdd(in, X(bytes), static_cast<int>(bytes.size()));
        // Goes on while input is left and the last call converted something. A result of 0 or less
        // ends it, so a tail that cannot be converted does not loop forever.
        while (xmlBufferLength(in) > 0 && xmlCharEncInFunc(h, out, in) > 0) {
        }
        std::string s = S(xmlBufferContent(out));
        xmlBufferFree(in);
        xmlBufferFree(out);
        // The handler is released only after the last conversion, and the strings no longer depend
        // on it.
        xmlCharEncCloseFunc(h);
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
        return s;
    }

private:
    const char *oldIndent_ = nullptr;
    int oldIndentOutput_ = 1;
    int oldNoEmpty_ = 0;
};

// A save test over a document of version 1.0 with a root element <r>.
class SaveDocTest : public treetest::RootedOver<SaveTest> {
protected:
    SaveDocTest() : RootedOver("1.0", "r") {}
};

}  // namespace savetest

#endif  // OSTREL2_TESTS_TREE_SAVE_TEST_SUPPORT_H
