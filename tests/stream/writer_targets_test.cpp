// The streaming writer's targets, its reports, its behaviour when
// allocations fail, and the mended faults.
#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <zlib.h>

#include <ostrel2/ostrel2.h>

#include "support/alloc_sweep.h"
#include "support/memory_checked.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

using testsupport::ErrorCapture;
using testsupport::X;

namespace {

// Drives the XML text writer over memory, document, tree, push parser and file targets and checks
// its bytes, return codes and error reports, also while allocations are refused. The fixture gives
// a test a fresh buffer with a writer on it; the test makes its calls, then compares the text from
// bytes() with an exact string. Refusals are caught by an ErrorCapture created or cleared just
// before the call and checked by expectReport. Several tests outside the fixture count live blocks
// themselves or through the allocation sweep, and fullScript is the workload two sweeps share.
// Writers are freed before the buffer or document they write to.
class Writer : public testsupport::MemoryChecked {
protected:
    // The base class is set up first and torn down last, so the buffer and the writer live wholly
    // inside the span it watches.
    void SetUp() override {
        MemoryChecked::SetUp();
        buf_ = xmlBufferCreate();
        w_ = xmlNewTextWriterMemory(buf_, 0);
        ASSERT_NE(w_, nullptr);
    }
    void TearDown() override {
        // The writer holds output bound for buf_, so it has to go while the buffer still exists.
        xmlFreeTextWriter(w_);
        xmlBufferFree(buf_);
        MemoryChecked::TearDown();
    }
    // The bytes so far (after a flush).
    std::string bytes() {
        // Without the flush, output still held by the writer would be missing from the buffer.
        // Reading does not drain the buffer, so a second call returns the earlier bytes too unless
        // the test empties buf_ in between.
        xmlTextWriterFlush(w_);
        // The length is passed explicitly because UTF-16 output contains zero bytes, at which a
        // plain C string would stop.
        return std::string(reinterpret_cast<const char *>(xmlBufferContent(buf_)),
                           xmlBufferLength(buf_));
    }
    xmlBufferPtr buf_ = nullptr;
    xmlTextWriterPtr w_ = nullptr;
};

// Requires exactly one report, so a capture that is used again must be cleared between two checks.
// Being a fatal assertion, the count check also guards reports[0]; it leaves only this helper, and
// the calling test goes on.
void expectReport(const ErrorCapture &errors, int code, const std::string &message) {
    ASSERT_EQ(errors.count(), 1u) << message;
    const testsupport::Report &r = errors.reports[0];
    EXPECT_EQ(r.domain, XML_FROM_WRITER);
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.level, XML_ERR_FATAL);
    EXPECT_EQ(r.message, message);
}

// Runs the rows in order against one writer. A refused call must leave no state behind, or a later
// row would meet a different context and the final check for empty output would fail.
TEST_F(Writer, ReportsOfMisuseThatTheTablesList) {
    struct Row {
        // Lambdas that leave their parameter unnamed pass nullptr to test the missing writer; the
        // others use the fixture's writer.
        std::function<int(xmlTextWriterPtr)> call;
        int code;
        const char *message;
    };
    const Row rows[] = {
        {[](xmlTextWriterPtr) { return xmlTextWriterStartDocument(nullptr, nullptr, nullptr, nullptr); }, 1,
         "xmlTextWriterStartDocument : invalid writer!\n"},
        {[](xmlTextWriterPtr w) { return xmlTextWriterStartDocument(w, nullptr, "no-such-encoding", nullptr); }, 32,
         "xmlTextWriterStartDocument : unsupported encoding\n"},
        {[](xmlTextWriterPtr) { return xmlTextWriterEndDocument(nullptr); }, 1,
         "xmlTextWriterEndDocument : invalid writer!\n"},
        {[](xmlTextWriterPtr) { return xmlTextWriterWriteRawLen(nullptr, X("a"), 1); }, 1,
         "xmlTextWriterWriteRawLen : invalid writer!\n"},
        {[](xmlTextWriterPtr w) { return xmlTextWriterWriteRawLen(w, X("a"), -1); }, 1,
         "xmlTextWriterWriteRawLen : invalid content!\n"},
        {[](xmlTextWriterPtr w) { return xmlTextWriterWriteRawLen(w, nullptr, 1); }, 1,
         "xmlTextWriterWriteRawLen : invalid content!\n"},
        {[](xmlTextWriterPtr) { return xmlTextWriterStartComment(nullptr); }, 1,
         "xmlTextWriterStartComment : invalid writer!\n"},
        {[](xmlTextWriterPtr) { return xmlTextWriterEndComment(nullptr); }, 1,
         "xmlTextWriterEndComment : invalid writer!\n"},
        {[](xmlTextWriterPtr w) { return xmlTextWriterEndComment(w); }, 1,
         "xmlTextWriterEndComment : not allowed in this context!\n"},
        {[](xmlTextWriterPtr) { return xmlTextWriterWriteFormatComment(nullptr, "x"); }, 1,
         "xmlTextWriterWriteVFormatComment : invalid writer!\n"},
        {[](xmlTextWriterPtr w) { return xmlTextWriterStartPI(w, X("XmL")); }, 1,
         "xmlTextWriterStartPI : target name [Xx][Mm][Ll] is reserved for xml standardization!\n"},
        {[](xmlTextWriterPtr) { return xmlTextWriterWriteDTDExternalEntityContents(nullptr, nullptr, X("s"), nullptr); }, 1,
         "xmlTextWriterWriteDTDExternalEntityContents: xmlTextWriterPtr invalid!\n"},
        {[](xmlTextWriterPtr w) { return xmlTextWriterWriteDTDExternalEntityContents(w, nullptr, X("s"), nullptr); }, 1,
         "xmlTextWriterWriteDTDExternalEntityContents: you must call xmlTextWriterStartDTDEntity before the call to this function!\n"},
    };
    for (const Row &row : rows) {
        // A new capture per row keeps the count at one report for each call.
        ErrorCapture errors;
        EXPECT_EQ(row.call(w_), -1) << row.message;
        expectReport(errors, row.code, row.message);
    }
    // Misuse without a listed report stays silent.
    ErrorCapture errors;
    EXPECT_EQ(xmlTextWriterEndElement(w_), -1);
    EXPECT_EQ(xmlTextWriterStartAttribute(w_, X("a")), -1);
    // Ending a PI when none is open gives 0, unlike the two calls above, which give -1.
    EXPECT_EQ(xmlTextWriterEndPI(w_), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(bytes(), "");
}

// Provokes refusals inside open constructs and then lets xmlTextWriterEndDocument close what is
// left. The final string shows that the refused calls added nothing, except for the DTD name in
// the second block.
TEST_F(Writer, ReportsOfRefusalsInContext) {
    {
        ASSERT_GE(xmlTextWriterStartElement(w_, X("a")), 0);
        ErrorCapture errors;
        // The open element a is what rules out both a declaration here and the DTD below.
        EXPECT_EQ(xmlTextWriterStartDocument(w_, nullptr, nullptr, nullptr), -1);
        expectReport(errors, 1, "xmlTextWriterStartDocument : not allowed in this context!\n");
        errors.clear();
        EXPECT_EQ(xmlTextWriterStartDTD(w_, X("r"), nullptr, nullptr), -1);
        expectReport(errors, 1, "xmlTextWriterStartDTD : DTD allowed only in prolog!\n");
        errors.clear();
        // Starting the PI also completes the pending start tag, hence "<a><?p" in the output.
        ASSERT_GE(xmlTextWriterStartPI(w_, X("p")), 0);
        EXPECT_EQ(xmlTextWriterStartPI(w_, X("q")), -1);
        expectReport(errors, 1, "xmlTextWriterStartPI : nested PI!\n");
        errors.clear();
        ASSERT_GE(xmlTextWriterEndPI(w_), 0);
        ASSERT_GE(xmlTextWriterStartCDATA(w_), 0);
        EXPECT_EQ(xmlTextWriterStartCDATA(w_), -1);
        expectReport(errors, 1, "xmlTextWriterStartCDATA : CDATA not allowed in this context!\n");
        // Closes the CDATA section and the element and adds a newline. With nothing open any more,
        // the same writer can start a DTD in the next block.
        ASSERT_GE(xmlTextWriterEndDocument(w_), 0);
    }
    {
        ErrorCapture errors;
        // A public identifier without a system identifier is refused, but only after "<!DOCTYPE r"
        // has been written.
        EXPECT_EQ(xmlTextWriterStartDTD(w_, X("r"), X("p"), nullptr), -1);
        expectReport(errors, 1, "xmlTextWriterStartDTD : system identifier needed!\n");
        errors.clear();
        // The DTD stays open after its name.
        ASSERT_GE(xmlTextWriterStartDTDEntity(w_, 1, X("e")), 0);
        // The entity was started with 1, making it a parameter entity (the "%" in the output), and
        // those may not carry a notation.
        EXPECT_EQ(xmlTextWriterWriteDTDExternalEntityContents(w_, nullptr, X("s"), X("n")), -1);
        expectReport(errors, 1, "xmlTextWriterWriteDTDExternalEntityContents: notation not allowed with parameter entities!\n");
        errors.clear();
        EXPECT_EQ(xmlTextWriterWriteDTDExternalEntityContents(w_, X("p"), nullptr, nullptr), -1);
        expectReport(errors, 1, "xmlTextWriterWriteDTDExternalEntityContents: system identifier needed!\n");
        // Closes the entity and then the DTD, which gives ">" and "]>" followed by a newline.
        ASSERT_GE(xmlTextWriterEndDocument(w_), 0);
    }
    EXPECT_EQ(bytes(), "<a><?p?><![CDATA[]]></a>\n<!DOCTYPE r [<!ENTITY % e>]>\n");
}

// Base64 turns 3 bytes into 4 characters, so 60 bytes give 80 characters. One two-byte line break
// after character 72 brings the size to 82.
TEST_F(Writer, Base64BreaksLinesAfterSeventyTwoCharacters) {
    std::string data(60, '\0');
    // Varied bytes make the encoding checkable: the first three are 0, 7 and 14, whose 6-bit
    // groups 0, 0, 28 and 14 read "AAcO".
    for (int i = 0; i < 60; i++) data[i] = static_cast<char>(i * 7);
    ASSERT_GE(xmlTextWriterWriteBase64(w_, data.data(), 0, 60), 0);
    std::string out = bytes();
    ASSERT_EQ(out.size(), 82u);
    EXPECT_EQ(out.substr(72, 2), "\r\n");
    // Finds the first carriage return, so a break placed earlier would fail here.
    EXPECT_EQ(out.find('\r'), 72u);
    EXPECT_EQ(out.substr(0, 4), "AAcO");
    // 54 bytes make exactly 72 characters: no break after the last group.
    xmlBufferEmpty(buf_);
    // The buffer was emptied just before, so the size below counts this call alone: 54 / 3 * 4 =
    // 72.
    ASSERT_GE(xmlTextWriterWriteBase64(w_, data.data(), 0, 54), 0);
    EXPECT_EQ(bytes().size(), 72u);
}

// Fault: the second attempt formatted from a used argument list, and a
// long expansion grew in 8 KB steps.
TEST_F(Writer, FormattingALongExpansionKeepsEveryArgument) {
    // Together with "end" the expansion is 9003 characters, more than 8 KB, so it cannot fit a
    // first buffer of that size. The short second argument shows whether the arguments after the
    // long one survive the retry.
    std::string big(9000, 'x');
    ASSERT_GE(xmlTextWriterStartElement(w_, X("e")), 0);
    ASSERT_GE(xmlTextWriterWriteFormatString(w_, "%s%s", big.c_str(), "end"), 0);
    ASSERT_GE(xmlTextWriterEndElement(w_), 0);
    EXPECT_EQ(bytes(), "<e>" + big + "end</e>");
}

// Fault: a formatter failure made the buffer grow for ever.
TEST_F(Writer, AFormatterFailureFailsTheCall) {
    // 0xD800 is a lone surrogate, which has no valid multibyte form, so converting it for %ls
    // fails in the formatter itself and not for lack of space.
    const wchar_t unencodable[] = {static_cast<wchar_t>(0xD800), 0};
    ASSERT_GE(xmlTextWriterStartElement(w_, X("e")), 0);
    EXPECT_EQ(xmlTextWriterWriteFormatString(w_, "%ls", unencodable), -1);
    // The start tag is still without its ">", because the failed call gave up before writing any
    // content.
    EXPECT_EQ(bytes(), "<e");
}

// Fault: the declaration dropped or replaced the encoder with bytes still
// waiting for it, and leaked the dropped encoded buffer.
TEST_F(Writer, ADeclarationKeepsWhatWasWrittenUnderTheEncoderBefore) {
    // Switches the encoding four times on one writer, with no flush in between. The input is the
    // same UTF-8 pair C3 A9 each time: under ISO-8859-1 it comes out as the single byte E9, and
    // with no encoding named it passes through unchanged.
    ASSERT_GE(xmlTextWriterStartDocument(w_, nullptr, "ISO-8859-1", nullptr), 0);
    ASSERT_GE(xmlTextWriterWriteElement(w_, X("a"), X("\xC3\xA9")), 0);
    ASSERT_GE(xmlTextWriterStartDocument(w_, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(xmlTextWriterWriteElement(w_, X("b"), X("\xC3\xA9")), 0);
    // Only the declaration itself is written in UTF-16LE, because the next call switches the
    // encoding again at once.
    ASSERT_GE(xmlTextWriterStartDocument(w_, nullptr, "UTF-16LE", nullptr), 0);
    ASSERT_GE(xmlTextWriterStartDocument(w_, nullptr, "ISO-8859-1", nullptr), 0);
    ASSERT_GE(xmlTextWriterWriteElement(w_, X("c"), X("\xC3\xA9")), 0);
    std::string out = bytes();
    std::string decl16;
    // In UTF-16LE an ASCII character is its own byte followed by a zero byte, so "<?" becomes 3C
    // 00 3F 00.
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\n")) {
        decl16 += c;
        decl16 += '\0';
    }
    std::string expected = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>"
                           "<?xml version=\"1.0\"?>\n<b>\xC3\xA9</b>";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    // The middle part is only searched for, while the start and the end are compared at their
    // exact places. Extra bytes around the 16-bit declaration would therefore pass.
    EXPECT_NE(out.find(decl16), std::string::npos);
    std::string tail = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<c>\xE9</c>";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// Writes into a document that the constructor creates and hands back through its first argument.
// The document outlives the writer and is freed by the test, so the block count must return to
// where it began.
TEST(WriterTargets, NewDocumentHasNamesOutsideTheDictionary) {
    testsupport::MemoryChecked::SetUpTestSuite();
    // Taken after the suite set-up, so blocks allocated there do not count as growth.
    int blocks = xmlMemBlocks();
    xmlDocPtr doc = nullptr;
    xmlTextWriterPtr w = xmlNewTextWriterDoc(&doc, 3);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr), 0);
    ASSERT_GE(xmlTextWriterStartElement(w, X("root")), 0);
    ASSERT_GE(xmlTextWriterWriteAttribute(w, X("k"), X("v&")), 0);
    ASSERT_GE(xmlTextWriterWriteElement(w, X("child"), X("text")), 0);
    ASSERT_GE(xmlTextWriterEndDocument(w), 0);
    // The writer is finished and freed before the tree is examined.
    xmlFreeTextWriter(w);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "root");
    // The document may have no dictionary, in which case there is nothing to ask. Otherwise 0
    // means the name is a separate string that the dictionary does not own.
    if (doc->dict != nullptr) {
        EXPECT_EQ(xmlDictOwns(doc->dict, root->name), 0);
    }
    ASSERT_NE(root->properties, nullptr);
    if (doc->dict != nullptr) {
        EXPECT_EQ(xmlDictOwns(doc->dict, root->properties->name), 0);
    }
    EXPECT_EQ(testsupport::dump(doc, root), "<root k=\"v&amp;\"><child>text</child></root>");
    // The compression level given to the constructor ends up on the document.
    EXPECT_EQ(xmlGetDocCompressMode(doc), 3);
    xmlFreeDoc(doc);
    // Clears the stored error first, so that nothing it holds is counted as a live block.
    xmlResetLastError();
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

// Uses a second writer, apart from the fixture's, whose output becomes nodes below the given node
// m. The element c must therefore appear inside m and not directly under the root.
TEST_F(Writer, TreeTargetAppendsUnderItsNode) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr mid = xmlNewChild(root, nullptr, X("m"), nullptr);
    xmlTextWriterPtr w = xmlNewTextWriterTree(doc, mid, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(xmlTextWriterStartElement(w, X("c")), 0);
    ASSERT_GE(xmlTextWriterWriteString(w, X("t<")), 0);
    ASSERT_GE(xmlTextWriterEndElement(w), 0);
    // Freeing the writer leaves the document in place; it is dumped and freed afterwards.
    xmlFreeTextWriter(w);
    EXPECT_EQ(testsupport::dump(doc, root), "<r><m><c>t&lt;</c></m></r>");
    xmlFreeDoc(doc);
    ErrorCapture errors;
    EXPECT_EQ(xmlNewTextWriterTree(nullptr, nullptr, 0), nullptr);
    expectReport(errors, 1, "xmlNewTextWriterTree : invalid document tree!\n");
}

// The mismatched tags reach the parser only on the flush, so the raw write succeeds and the flush
// is the call that fails.
TEST_F(Writer, PushParserTargetReportsParserErrors) {
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(ctxt, nullptr);
    xmlTextWriterPtr w = xmlNewTextWriterPushParser(ctxt, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(xmlTextWriterWriteRaw(w, X("<a></b>")), 0);
    {
        ErrorCapture errors;
        EXPECT_EQ(xmlTextWriterFlush(w), -1);
        // Looks the report up by domain and code instead of using expectReport, so other reports
        // in the same capture do no harm.
        const testsupport::Report *r = errors.find(XML_FROM_WRITER, XML_ERR_INTERNAL_ERROR);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->level, XML_ERR_FATAL);
        // The parser's error number appears both in int1 and in the message, and the two must
        // agree.
        EXPECT_EQ(r->message, "xmlTextWriterWriteDocCallback : XML error " +
                                  std::to_string(r->int1) + " !\n");
        EXPECT_NE(r->int1, 0);
        EXPECT_EQ(r->ctxt, ctxt);
    }
    // Takes in whatever freeing the writer reports after the broken input, so that the next
    // capture sees only the refused constructor call.
    ErrorCapture quiet;
    xmlFreeTextWriter(w);
    ErrorCapture errors;
    EXPECT_EQ(xmlNewTextWriterPushParser(nullptr, 0), nullptr);
    expectReport(errors, 1, "xmlNewTextWriterPushParser : invalid context!\n");
}

// Writes the same element at both levels and reads it back twice: through zlib for the content,
// and as raw bytes to see whether the file really was compressed.
TEST_F(Writer, FileTargetWithAndWithoutCompression) {
    testsupport::ScratchFolder dir("writer");
    ASSERT_FALSE(dir.path().empty());
    for (int level : {0, 9}) {
        std::string path = dir.file("out" + std::to_string(level) + ".xml");
        xmlTextWriterPtr w = xmlNewTextWriterFilename(path.c_str(), level);
        ASSERT_NE(w, nullptr);
        ASSERT_GE(xmlTextWriterWriteElement(w, X("a"), X("b")), 0);
        // Freeing the writer completes the file, which has to happen before it is opened for
        // reading.
        xmlFreeTextWriter(w);
        // gzopen also reads files that are not compressed, so one path serves both levels.
        gzFile f = gzopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char text[64] = {};
        int n = gzread(f, text, sizeof(text) - 1);
        gzclose(f);
        // gzread returns a negative number on failure; the guard turns that into an empty string,
        // which fails the comparison instead of giving a huge length.
        EXPECT_EQ(std::string(text, n > 0 ? n : 0), "<a>b</a>");
        std::ifstream raw(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        // rfind with position 0 is a prefix test. The gzip signature 1F 8B must be there at level
        // 9 and absent at level 0.
        EXPECT_EQ(bytes.rfind("\x1f\x8b", 0) == 0, level != 0);
    }
    ErrorCapture errors;
    EXPECT_EQ(xmlNewTextWriterFilename(dir.file("no/such/dir/x.xml").c_str(), 0), nullptr);
    ASSERT_GE(errors.count(), 1u);
    // Opening can fail with reports from lower layers as well, so at least one is required and
    // only the last is checked.
    const testsupport::Report &r = errors.reports.back();
    EXPECT_EQ(r.domain, XML_FROM_WRITER);
    EXPECT_EQ(r.code, 1516);
    EXPECT_EQ(r.message, "xmlNewTextWriterFilename : cannot open uri\n");
}

// Closes a million elements in one call, which a close that recursed per level could hardly manage
// on an ordinary stack.
TEST_F(Writer, DeepNestingClosedByEndDocument) {
    const int depth = 1000000;
    for (int i = 0; i < depth; i++) ASSERT_GE(xmlTextWriterStartElement(w_, X("a")), 0);
    ASSERT_GE(xmlTextWriterEndDocument(w_), 0);
    std::string out = bytes();
    // The outer 999999 elements take 3 characters to open and 4 to close, the empty innermost one
    // is "<a/>", and a newline ends the document: 2999997 + 4 + 3999996 + 1 = 6999998.
    ASSERT_EQ(out.size(), 3u * (depth - 1) + 4 + 4u * (depth - 1) + 1);
    EXPECT_EQ(out.substr(0, 6), "<a><a>");
    // Starts right after the outer start tags, where the innermost element meets the first end
    // tag.
    EXPECT_EQ(out.substr(3u * (depth - 1), 8), "<a/></a>");
    EXPECT_EQ(out.substr(out.size() - 5), "</a>\n");
}

// A script of most operations, run with the n-th allocation refused.
int fullScript(xmlTextWriterPtr w) {
    int rc = 0;
    // Notes a failure but carries on, so the later calls also run on a writer that has already
    // failed. The result is -1 if at least one step failed, and 0 otherwise.
    auto step = [&](int n) { if (n < 0) rc = -1; };
    step(xmlTextWriterSetIndent(w, 1));
    step(xmlTextWriterSetIndentString(w, X("\t")));
    step(xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", "no"));
    step(xmlTextWriterStartDTD(w, X("r"), X("p"), X("s")));
    step(xmlTextWriterWriteDTDElement(w, X("r"), X("ANY")));
    step(xmlTextWriterWriteDTDAttlist(w, X("r"), X("a CDATA #IMPLIED")));
    step(xmlTextWriterWriteDTDInternalEntity(w, 0, X("e"), X("v")));
    step(xmlTextWriterEndDTD(w));
    step(xmlTextWriterStartElementNS(w, X("p"), X("r"), X("urn:p")));
    // The value needs both escaping, for the angle brackets, and conversion to ISO-8859-1, so one
    // call goes through both.
    step(xmlTextWriterWriteAttributeNS(w, X("q"), X("a"), X("urn:q"), X("<\xC3\xA9>")));
    step(xmlTextWriterWriteComment(w, X("c")));
    step(xmlTextWriterWritePI(w, X("pi"), X("d")));
    step(xmlTextWriterWriteCDATA(w, X("x")));
    step(xmlTextWriterWriteFormatElement(w, X("n"), "%d", 5));
    step(xmlTextWriterWriteBase64(w, "abc", 0, 3));
    step(xmlTextWriterEndDocument(w));
    return rc;
}

// The first function builds, uses and frees a writer under refusal; the second inspects that run.
// Messages are gathered over the whole sweep, because a single run shows only the failures that
// its own refused allocation causes.
TEST(WriterMemory, RefusedAllocationsAreReportedAndNothingLeaks) {
    std::set<std::string> seen;
    testsupport::sweepAllocationFailures(
        2000,
        [] {
            xmlBufferPtr buf = xmlBufferCreate();
            // The buffer itself may be what was refused, so the writer is attempted only when
            // there is one.
            xmlTextWriterPtr w = buf != nullptr ? xmlNewTextWriterMemory(buf, 0) : nullptr;
            if (w != nullptr) fullScript(w);
            xmlFreeTextWriter(w);
            xmlBufferFree(buf);
        },
        [&](const testsupport::SweepRun &run, const ErrorCapture &errors) {
            EXPECT_EQ(run.live, 0);
            for (const testsupport::Report &r : errors.reports) {
                // Refusals are also reported by other parts of the library; only the writer's own
                // reports are held to the rules below.
                if (r.domain != XML_FROM_WRITER) continue;
                EXPECT_EQ(r.level, XML_ERR_FATAL);
                EXPECT_TRUE(r.code == XML_ERR_NO_MEMORY || r.code == XML_ERR_INTERNAL_ERROR)
                    << r.code << " " << r.message;
                if (r.code == XML_ERR_NO_MEMORY) seen.insert(r.message);
            }
        });
    // Looks for presence only: a listed text that never appears fails, while an unlisted one
    // passes unnoticed. A renamed or added out-of-memory message therefore needs a change to this
    // list.
    for (const char *message : {"xmlNewTextWriter : out of memory!\n",
                                "xmlNewTextWriterMemory : out of memory!\n",
                                "xmlTextWriterStartElement : out of memory!\n",
                                "xmlTextWriterStartElementNS : out of memory!\n",
                                "xmlTextWriterStartAttributeNS : out of memory!\n",
                                "xmlTextWriterStartPI : out of memory!\n",
                                "xmlTextWriterStartCDATA : out of memory!\n",
                                "xmlTextWriterStartDTD : out of memory!\n",
                                "xmlTextWriterStartDTDElement : out of memory!\n",
                                "xmlTextWriterStartDTDAttlist : out of memory!\n",
                                "xmlTextWriterVSprintf : out of memory!\n",
                                "Memory allocation failed\n"})
        EXPECT_EQ(seen.count(message), 1u) << message;
}

// Repeats the script on a document target, where a refusal can strike while the tree is being
// built. Only the live count is checked here, not the texts.
TEST(WriterMemory, NewDocumentTargetSurvivesRefusals) {
    testsupport::sweepAllocationFailures(
        3000,
        [] {
            xmlDocPtr doc = nullptr;
            xmlTextWriterPtr w = xmlNewTextWriterDoc(&doc, 0);
            if (w != nullptr) fullScript(w);
            xmlFreeTextWriter(w);
            // The document stays with the caller even when the constructor or the script failed,
            // and it may not have been created at all.
            if (doc != nullptr) xmlFreeDoc(doc);
        },
        [](const testsupport::SweepRun &run, const ErrorCapture &) { EXPECT_EQ(run.live, 0); });
}

TEST(WriterMemory, TheConstructorsReportTheirOwnTexts) {
    // Set if one run of the sweep shows the text; the |= below keeps an earlier hit when later
    // runs show something else.
    bool sawMemory = false, sawDoc = false;
    testsupport::sweepAllocationFailures(
        200,
        [] {
            xmlBufferPtr buf = xmlBufferCreate();
            xmlTextWriterPtr w = buf != nullptr ? xmlNewTextWriterMemory(buf, 0) : nullptr;
            xmlFreeTextWriter(w);
            xmlBufferFree(buf);
            xmlDocPtr doc = nullptr;
            // No script is run, so the reports come from creating and freeing alone.
            xmlFreeTextWriter(xmlNewTextWriterDoc(&doc, 0));
            if (doc != nullptr) xmlFreeDoc(doc);
        },
        [&](const testsupport::SweepRun &run, const ErrorCapture &errors) {
            EXPECT_EQ(run.live, 0);
            for (const testsupport::Report &r : errors.reports) {
                if (r.domain != XML_FROM_WRITER) continue;
                sawMemory |= r.message == "xmlNewTextWriterMemory : out of memory!\n";
                // Only the start is compared, because the rest of the text varies with the place
                // of the failure.
                sawDoc |= r.message.rfind("xmlNewTextWriterDoc : error at ", 0) == 0;
            }
        });
    EXPECT_TRUE(sawMemory);
    EXPECT_TRUE(sawDoc);
}

// Fault: text that could not be escaped was dropped with a result of 0.
TEST(WriterMemory, WriteStringFailsWhenEscapingFails) {
    // Refuses memory at three points: 1 is right after the start tag was begun, 2 is inside an
    // open attribute, and 3 is after an earlier string write.
    for (int state : {1, 2, 3}) {
        SCOPED_TRACE("state " + std::to_string(state));
        xmlBufferPtr buf = xmlBufferCreate();
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_GE(xmlTextWriterStartElement(w, X("e")), 0);
        if (state == 2) {
            ASSERT_GE(xmlTextWriterStartAttribute(w, X("a")), 0);
        }
        if (state == 3) {
            ASSERT_GE(xmlTextWriterWriteString(w, X("")), 0);
        }
        // Sends out what is pending first, so that the refusal strikes the string write and not
        // leftovers from the set-up.
        ASSERT_GE(xmlTextWriterFlush(w), 0);
        // Each "<" becomes "&lt;", so the text grows from 100 to 400 characters and cannot be
        // passed through as it is.
        std::string text(100, '<');
        bool refused = false;
        int rc;
        {
            testsupport::FailPolicy policy;
            policy.failFrom = 0;
            // Lives only in this block, so the clean-up below runs after it has ended. Its state
            // must be read before the closing brace.
            testsupport::FailingAllocator failing(policy);
            rc = xmlTextWriterWriteString(w, X(text));
            refused = failing.triggered();
        }
        // Shows that an allocation really was refused; without this, the -1 below could have come
        // from something else.
        EXPECT_TRUE(refused);
        EXPECT_EQ(rc, -1);
        xmlFreeTextWriter(w);
        xmlBufferFree(buf);
        xmlResetLastError();
    }
}

}  // namespace

namespace {

// Creates a writer with no output behind it, which the fixture cannot provide. Creation succeeds
// and the failures come from the later calls; the declaration reports an invalid writer although
// the pointer is not null.
TEST(WriterTargetsNull, AWriterWithoutOutputFailsEveryWrite) {
    testsupport::MemoryChecked::SetUpTestSuite();
    int blocks = xmlMemBlocks();
    xmlTextWriterPtr w = xmlNewTextWriter(nullptr);
    ASSERT_NE(w, nullptr);
    {
        ErrorCapture errors;
        EXPECT_EQ(xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr), -1);
        expectReport(errors, 1, "xmlTextWriterStartDocument : invalid writer!\n");
    }
    EXPECT_EQ(xmlTextWriterStartElement(w, X("a")), -1);
    EXPECT_EQ(xmlTextWriterWriteBase64(w, "a", 0, 1), -1);
    // With no output there is nothing to push out, so this gives 0 while the writes around it give
    // -1.
    EXPECT_EQ(xmlTextWriterFlush(w), 0);
    EXPECT_EQ(xmlTextWriterEndDocument(w), -1);
    // Freeing must also work without an output and after failed calls, which the block count
    // confirms.
    xmlFreeTextWriter(w);
    xmlResetLastError();
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST_F(Writer, FormattedDTD) {
    // Formats the internal subset, with 9 replacing %d, and also closes the DTD. No newline
    // follows "]>", because here the DTD is not closed by xmlTextWriterEndDocument.
    ASSERT_GE(xmlTextWriterWriteFormatDTD(w_, X("r"), nullptr, nullptr, "<!ENTITY e '%d'>", 9), 0);
    EXPECT_EQ(bytes(), "<!DOCTYPE r [<!ENTITY e '9'>]>");
}

}  // namespace
