// The save and dump entry points: destinations, encodings, failing sinks,
// the sticky output error and very deep trees.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/http_test_server.h"
#include "io/io_test_util.h"
#include "save/save_test_support.h"

namespace savetest {
namespace {

// "é€Ж": one Latin-1 character, one that Latin-1 lacks, one Cyrillic.
constexpr const char kMixed[] = "\xC3\xA9\xE2\x82\xAC\xD0\x96";

// Saves one small document, whose root is r, through contexts, memory dumps, node dumps and the
// older file functions, and compares bytes, return values and reported errors. Tests extend the
// fixture's doc and root in place and set its declared encoding with declare, since that encoding
// steers a save that names none. A context is created, given a document or tree, flushed if wanted
// and then closed, and the close result counts as much as the save result. Destinations that
// misbehave are played by FlakySink, whose fields the callbacks reach through the context pointer.
class SaveEntryTest : public SaveDocTest {
protected:
    // Replaces the encoding the document declares; NULL leaves it without one. The document owns
    // the string, so it gets its own copy. The argument must not point into the current
    // doc->encoding, which is freed before the copy is made.
    void declare(const char *encoding) {
        if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar *>(doc->encoding));
        doc->encoding = encoding != nullptr ? xmlStrdup(X(encoding)) : nullptr;
    }
};

// Every node kind survives a save in each encoding: decoded back, the text
// is the UTF-8 one, with references for what the encoding lacks.
TEST_F(SaveEntryTest, RoundTripThroughEncodings) {
    // This is a global of the library. The expected strings below count on two spaces for each
    // level.
    xmlTreeIndentString = "  ";
    xmlNewProp(root, X("a"), X(kMixed));
    xmlNewChild(root, nullptr, X("t"), X(kMixed));
    // The indented form keeps the children of m on one line, as the expected body shows; breaks
    // between them would become part of its character content.
    xmlNodePtr m = xmlNewChild(root, nullptr, X("m"), nullptr);
    xmlAddChild(m, xmlNewCDataBlock(doc, X("c"), 1));
    xmlAddChild(m, xmlNewDocComment(doc, X("k")));
    xmlAddChild(m, xmlNewDocPI(doc, X("p"), X("i")));
    xmlAddChild(m, xmlNewReference(doc, X("amp")));
    xmlNewChild(root, nullptr, X("e"), nullptr);
    // One encoding and what it does to the three characters of kMixed.
    struct Case {
        const char *encoding;
        const char *mixed;  // kMixed as the saved text reads once decoded
    };
    // What an encoding lacks becomes a decimal reference: U+20AC is &#8364; and U+0416 is &#1046;.
    // ISO-8859-1 keeps only the first character and KOI8-R only the last, while ASCII keeps none.
    const Case cases[] = {
        {"UTF-8", kMixed},
        {"UTF-16", kMixed},
        {"ISO-8859-1", "\xC3\xA9&#8364;&#1046;"},
        {"ASCII", "&#233;&#8364;&#1046;"},
        {"KOI8-R", "&#233;&#8364;\xD0\x96"},
    };
    for (const Case &c : cases) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(std::string(c.encoding) + (format ? " indented" : ""));
            // The children of r sit at depth one, so each gets a newline and one indent unit. The
            // end tag of r gets a newline alone.
            const std::string nl = format ? "\n  " : "";
            const std::string body = std::string("<r a=\"") + c.mixed + "\">" + nl + "<t>" + c.mixed +
                                     "</t>" + nl + "<m><![CDATA[c]]><!--k--><?p i?>&amp;</m>" + nl + "<e/>" +
                                     (format ? "\n" : "") + "</r>\n";
            const std::string expected =
                std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>\n" + body;
            // The document's declaration decides ...
            declare(c.encoding);
            // The output is decoded to UTF-8 before the comparison, so one expected string fits
            // encodings of any byte width.
            EXPECT_EQ(decode(dumpMemory(doc, format), c.encoding), expected);
            // ... or the context's encoding name, which the document does not keep.
            declare(nullptr);
            EXPECT_EQ(decode(saveDoc(doc, format ? XML_SAVE_FORMAT : 0, c.encoding), c.encoding), expected);
            // A name given to the context must not leak into the document, or the next dump would
            // pick it up as a declaration.
            EXPECT_EQ(doc->encoding, nullptr);
            // ... or the memory dump's.
            EXPECT_EQ(decode(dumpMemory(doc, format, c.encoding), c.encoding), expected);
        }
    }
    // Without any encoding: ASCII with hexadecimal references, no encoding
    // pseudo-attribute.
    EXPECT_EQ(dumpMemory(doc), "<?xml version=\"1.0\"?>\n<r a=\"&#xE9;&#x20AC;&#x416;\"><t>&#xE9;&#x20AC;"
                                "&#x416;</t><m><![CDATA[c]]><!--k--><?p i?>&amp;</m><e/></r>\n");
}

TEST_F(SaveEntryTest, Utf16OutputHasAByteOrderMark) {
    declare("UTF-16");
    std::string bytes = dumpMemory(doc);
    // Stops here if there is no room for the mark and one 16-bit unit after it. Either byte order
    // is accepted below.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_TRUE(bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0);
}

TEST_F(SaveEntryTest, UnknownEncodings) {
    testsupport::ErrorCapture errors;
    xmlBufferPtr buf = xmlBufferCreate();
    // The name is checked when the context is created, so there is no context to close on this
    // path.
    EXPECT_EQ(xmlSaveToBuffer(buf, "no-such-encoding", 0), nullptr);
    const testsupport::Report *r = errors.find(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING);
    // Fatal, because the report is dereferenced next.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "unknown encoding no-such-encoding\n");
    EXPECT_EQ(r->str1, "no-such-encoding");
    xmlBufferFree(buf);

    // Without this, the later search could match the report of the first attempt.
    errors.clear();
    // From here on the bad name comes from the document instead of the caller, and the dump, the
    // context and the file function must each fail on it.
    declare("no-such-encoding");
    EXPECT_EQ(dumpMemory(doc), "(null)");
    r = errors.find(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->str1, "no-such-encoding");
    // The document writer cannot install it either.
    EXPECT_EQ(saveDoc(doc), "<failed>");
    iotest::ScratchDir dir;
    EXPECT_EQ(xmlSaveFile(dir.file("x.xml").c_str(), doc), -1);
}

// Unlike the functions in the test above, this one does not fail on an unknown declared encoding.
// It writes the document without an encoding and clears the field, so the call changes the
// document.
TEST_F(SaveEntryTest, DocFormatDumpDropsAnEncodingWithoutHandler) {
    declare("no-such-encoding");
    iotest::ScratchDir dir;
    std::string path = dir.file("d.xml");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    int n = xmlDocFormatDump(f, doc, 0);
    // The stream has to be closed before the file is read back, as part of the output may still
    // sit in its buffer.
    std::fclose(f);
    EXPECT_EQ(iotest::readFile(path), "<?xml version=\"1.0\"?>\n<r/>\n");
    // The declaration with its newline is 22 bytes and "<r/>" with its newline is 5.
    EXPECT_EQ(n, 27);
    EXPECT_EQ(doc->encoding, nullptr);
    EXPECT_EQ(xmlDocFormatDump(stderr, nullptr, 0), -1);
}

TEST_F(SaveEntryTest, MemoryDumpArguments) {
    xmlChar *mem = nullptr;
    // A value no call here would produce, so that a 0 afterwards proves the function stored it.
    int size = 99;
    xmlDocDumpFormatMemoryEnc(doc, &mem, nullptr, nullptr, 0);  // no size pointer
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(S(mem), "<?xml version=\"1.0\"?>\n<r/>\n");
    xmlFree(mem);
    // Without a place for the text there is no result, and the size is set to 0 rather than left
    // alone.
    xmlDocDumpMemory(doc, nullptr, &size);
    EXPECT_EQ(size, 0);
    size = 99;
    // mem still holds the pointer freed above, so the check for NULL shows that the function
    // overwrites it even when it fails.
    xmlDocDumpMemory(nullptr, &mem, &size);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(size, 0);
    xmlDocDumpMemoryEnc(doc, &mem, &size, "ISO-8859-1");
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r/>\n";
    EXPECT_EQ(S(mem), latin1);
    // The size counts the text without its terminating zero, which is present all the same, since
    // S reads up to it.
    EXPECT_EQ(size, static_cast<int>(latin1.size()));
    xmlFree(mem);
    xmlTreeIndentString = "  ";
    xmlNewChild(root, nullptr, X("c"), nullptr);
    xmlDocDumpFormatMemory(doc, &mem, &size, 1);
    EXPECT_EQ(S(mem), "<?xml version=\"1.0\"?>\n<r>\n  <c/>\n</r>\n");
    xmlFree(mem);
}

TEST_F(SaveEntryTest, NodeDumpsCountWhatTheyAdd) {
    xmlNodePtr c = xmlNewChild(root, nullptr, X("c"), X("\xC3\xA9"));
    xmlBufferPtr buf = xmlBufferCreate();
    // Existing content shows that a node dump appends and that its result counts only the bytes it
    // added.
    xmlBufferCCat(buf, "prefix:");
    // The node dump has an encoding name ("UTF-8"): non-ASCII is copied.
    EXPECT_EQ(xmlNodeDump(buf, doc, c, 0, 0), 9);
    EXPECT_EQ(S(xmlBufferContent(buf)), "prefix:<c>\xC3\xA9</c>");
    EXPECT_EQ(xmlNodeDump(nullptr, doc, c, 0, 0), -1);
    EXPECT_EQ(xmlNodeDump(buf, doc, nullptr, 0, 0), -1);
    xmlBufferFree(buf);

    xmlBufPtr b = xmlBufCreate();
    EXPECT_EQ(xmlBufNodeDump(b, doc, root, 0, 0), std::string("<r><c>\xC3\xA9</c></r>").size());
    // The return type is unsigned, so failure is the largest size_t value. Callers must compare
    // with that and not test for a negative number.
    EXPECT_EQ(xmlBufNodeDump(b, doc, nullptr, 0, 0), static_cast<size_t>(-1));
    xmlBufFree(b);
    EXPECT_EQ(xmlBufNodeDump(nullptr, doc, root, 0, 0), static_cast<size_t>(-1));

    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    // Of these three calls only the first may write. The other two return nothing, so the single
    // copy found in the buffer is the evidence.
    xmlNodeDumpOutput(out, doc, c, 0, 0, nullptr);
    xmlNodeDumpOutput(out, doc, nullptr, 0, 0, nullptr);
    xmlNodeDumpOutput(nullptr, doc, c, 0, 0, nullptr);
    xmlOutputBufferFlush(out);
    EXPECT_EQ(S(xmlOutputBufferGetContent(out)), "<c>\xC3\xA9</c>");
    xmlOutputBufferClose(out);
}

TEST_F(SaveEntryTest, HtmlDocuments) {
    xmlDocPtr html = xmlNewDoc(nullptr);
    // Made as an XML document and then retyped, so it has no DOCTYPE and yet a version for the XML
    // declaration.
    html->type = XML_HTML_DOCUMENT_NODE;
    xmlNodePtr body = xmlNewDocNode(html, nullptr, X("body"), nullptr);
    xmlDocSetRootElement(html, body);
    // The older functions write it as XML, with a declaration.
    iotest::ScratchDir dir;
    std::string path = dir.file("h.xml");
    EXPECT_GT(xmlSaveFile(path.c_str(), html), 0);
    EXPECT_EQ(iotest::readFile(path), "<?xml version=\"1.0\"?>\n<body/>\n");
    // The contexts take the HTML route for an HTML document, and for any
    // document when asked to.
    EXPECT_EQ(saveDoc(html), "<body></body>\n");
    // A tree save ends with the end tag; only a document save adds the newline.
    EXPECT_EQ(saveTree(body), "<body></body>");
    EXPECT_EQ(saveTree(root, XML_SAVE_AS_HTML), "<r></r>");
    EXPECT_EQ(saveDoc(doc, XML_SAVE_AS_HTML), "<r></r>\n");
    // Unless asked for XML.
    EXPECT_EQ(saveDoc(html, XML_SAVE_AS_XML), "<?xml version=\"1.0\"?>\n<body/>\n");
    // xmlElemDump hands an HTML document's node to the formatting HTML
    // writer as it is: no converter (UTF-8 goes out unchanged) and its meta
    // element is not rewritten.
    {
        // head names html as its document but is never linked into it, so it does not disturb the
        // later checks on body and has to be freed separately.
        xmlNodePtr head = xmlNewDocNode(html, nullptr, X("head"), nullptr);
        xmlNodePtr meta = xmlNewDocNode(html, nullptr, X("meta"), nullptr);
        xmlNewProp(meta, X("http-equiv"), X("Content-Type"));
        xmlNewProp(meta, X("content"), X("text/html; charset=ISO-8859-15"));
        xmlAddChild(head, meta);
        xmlAddChild(head, xmlNewDocText(html, X("\xC3\xA9")));
        std::string p = dir.file("elem.html");
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        xmlElemDump(f, html, head);
        std::fclose(f);
        // head has two children and the first is not text, so a break follows its start tag. The
        // text at the end suppresses the breaks around it.
        EXPECT_EQ(iotest::readFile(p),
                  "<head>\n<meta http-equiv=\"Content-Type\" "
                  "content=\"text/html; charset=ISO-8859-15\">\xC3\xA9</head>");
        xmlFreeNode(head);
    }
    EXPECT_EQ(saveTree(body, XML_SAVE_AS_XML), "<body/>");
    // This document is separate from the fixture's doc, so the test frees it itself.
    xmlFreeDoc(html);
}

TEST_F(SaveEntryTest, FileDescriptorStreamAndFileDestinations) {
    xmlNewChild(root, nullptr, X("c"), X("x"));
    const std::string expected = "<?xml version=\"1.0\"?>\n<r><c>x</c></r>\n";
    iotest::ScratchDir dir;

    std::string p1 = dir.file("fd.xml");
    int fd = open(p1.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    xmlSaveCtxtPtr ctxt = xmlSaveToFd(fd, nullptr, 0);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    // Flushing returns the number of bytes written, here the whole document, which leaves nothing
    // for the close to deliver.
    EXPECT_EQ(xmlSaveFlush(ctxt), static_cast<int>(expected.size()));
    EXPECT_EQ(xmlSaveClose(ctxt), 0);
    // Closing the context leaves the descriptor to the caller, who can still write to it and has
    // to close it.
    EXPECT_EQ(write(fd, "!", 1), 1);  // still open
    close(fd);
    EXPECT_EQ(iotest::readFile(p1), expected + "!");

    std::string p2 = dir.file("stream.xml");
    FILE *f = std::fopen(p2.c_str(), "wb");
    EXPECT_EQ(xmlDocDump(f, doc), static_cast<int>(expected.size()));
    // The element goes to the current position of the stream, right behind the document, with no
    // declaration or newline of its own.
    xmlElemDump(f, doc, root->children);
    std::fclose(f);
    EXPECT_EQ(iotest::readFile(p2), expected + "<c>x</c>");

    std::string p3 = dir.file("named.xml");
    // The encoding is given, but the flag suppresses the declaration that would name it.
    ctxt = xmlSaveToFilename(p3.c_str(), "ISO-8859-1", XML_SAVE_NO_DECL);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlSaveTree(ctxt, root), 0);
    EXPECT_GE(xmlSaveClose(ctxt), 0);
    EXPECT_EQ(iotest::readFile(p3), "<r><c>x</c></r>");

    std::string p4 = dir.file("enc.xml");
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><c>x</c></r>\n";
    EXPECT_EQ(xmlSaveFileEnc(p4.c_str(), doc, "UTF-8"), static_cast<int>(utf8.size()));
    EXPECT_EQ(iotest::readFile(p4), utf8);
    xmlTreeIndentString = "  ";
    // The same path is written again and its old content replaced. The result has no encoding, so
    // the name passed to xmlSaveFileEnc was not kept in the document.
    EXPECT_GT(xmlSaveFormatFile(p4.c_str(), doc, 1), 0);
    EXPECT_EQ(iotest::readFile(p4), "<?xml version=\"1.0\"?>\n<r>\n  <c>x</c>\n</r>\n");

    // The calls below fail on purpose: the directory does not exist, or there is no document.
    testsupport::ErrorCapture errors;
    EXPECT_EQ(xmlSaveToFilename(dir.file("no/such/dir.xml").c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(xmlSaveFile(dir.file("no/such/dir.xml").c_str(), doc), -1);
    EXPECT_EQ(xmlSaveFile(p4.c_str(), nullptr), -1);
}

TEST_F(SaveEntryTest, CompressionFollowsTheDocument) {
    iotest::ScratchDir dir;
    std::string path = dir.file("z.xml.gz");
    // The level is stored in the document, and xmlSaveFile takes it from there without an
    // argument.
    xmlSetDocCompressMode(doc, 9);
    int n = xmlSaveFile(path.c_str(), doc);
    EXPECT_GT(n, 0);
    std::string raw = iotest::readFile(path);
    ASSERT_GE(raw.size(), 3u);
    // These two bytes open every gzip stream.
    EXPECT_EQ(raw.substr(0, 2), "\x1F\x8B");
    gzFile gz = gzopen(path.c_str(), "rb");
    char text[200] = {0};
    // One byte is held back so the array stays zero-terminated. The result may be negative on an
    // error; it is then treated as length 0 below, so the comparison fails cleanly.
    int got = gzread(gz, text, sizeof text - 1);
    gzclose(gz);
    EXPECT_EQ(std::string(text, got > 0 ? got : 0), "<?xml version=\"1.0\"?>\n<r/>\n");
    // An unset level takes the library's default and stays in the document.
    doc->compression = -1;
    // The default is global to the library, so it is remembered here and put back after the save.
    int oldMode = xmlGetCompressMode();
    xmlSetCompressMode(0);
    EXPECT_GT(xmlSaveFile(dir.file("plain.xml").c_str(), doc), 0);
    EXPECT_EQ(doc->compression, 0);
    xmlSetCompressMode(oldMode);
    EXPECT_EQ(iotest::readFile(dir.file("plain.xml")), "<?xml version=\"1.0\"?>\n<r/>\n");
}

TEST_F(SaveEntryTest, SaveFileToClosesTheBufferInEveryCase) {
    // Collects what is written and counts the closes across all the buffers made below.
    struct Sink {
        std::string data;
        int closes = 0;
    };
    // Neither lambda captures anything, which lets them convert to the plain function pointers the
    // library takes. Their state comes through ctx.
    auto write = [](void *ctx, const char *b, int len) {
        static_cast<Sink *>(ctx)->data.append(b, static_cast<size_t>(len));
        return len;
    };
    auto closeCb = [](void *ctx) {
        static_cast<Sink *>(ctx)->closes++;
        return 0;
    };
    Sink sink;
    // The function takes over the buffer and closes it, so the test never closes one itself.
    EXPECT_EQ(xmlSaveFileTo(xmlOutputBufferCreateIO(write, closeCb, &sink, nullptr), doc, nullptr), 27);
    EXPECT_EQ(sink.data, "<?xml version=\"1.0\"?>\n<r/>\n");
    EXPECT_EQ(xmlSaveFileTo(xmlOutputBufferCreateIO(write, closeCb, &sink, nullptr), nullptr, nullptr), -1);
    // A node passed off as a document: its type is not a document type, so the call must refuse
    // it, but it still has to close the buffer.
    EXPECT_EQ(xmlSaveFormatFileTo(xmlOutputBufferCreateIO(write, closeCb, &sink, nullptr),
                                  reinterpret_cast<xmlDocPtr>(root), nullptr, 1),
              -1);
    // One close for each of the three calls, two of which failed.
    EXPECT_EQ(sink.closes, 3);
    EXPECT_EQ(xmlSaveFileTo(nullptr, doc, nullptr), -1);
}

// ---- failing destinations ----

struct FlakySink {
    // What has been accepted so far, in order. A refused write adds nothing.
    std::string data;
    int maxPerCall = 1 << 30;  // a short write takes at most this much
    // Makes each write return -1, the callback's sign of failure.
    bool refuse = false;
    // Handed back by close unchanged, so a test can choose the result.
    int closeResult = 0;
    int closes = 0;
    static int write(void *ctx, const char *b, int len) {
        auto *s = static_cast<FlakySink *>(ctx);
        if (s->refuse) return -1;
        // Offered 20 bytes with a limit of 7, it takes 7 and says so, and the caller has to offer
        // the other 13 again.
        int n = len < s->maxPerCall ? len : s->maxPerCall;
        s->data.append(b, static_cast<size_t>(n));
        return n;
    }
    static int close(void *ctx) {
        auto *s = static_cast<FlakySink *>(ctx);
        s->closes++;
        return s->closeResult;
    }
};

// A document large enough that the output is written while saving.
void fill(xmlDocPtr doc, xmlNodePtr root, int n) {
    // Each item is saved as 33 bytes, so 2000 of them make about 66000.
    for (int i = 0; i < n; ++i) xmlNewChild(root, nullptr, X("item"), X("some text &amp; more"));
    (void)doc;
}

TEST_F(SaveEntryTest, ShortWritesStillDeliverEverything) {
    fill(doc, root, 2000);
    // The memory dump does not pass through the sink, so it serves as the reference.
    std::string expected = dumpMemory(doc);
    FlakySink sink;
    sink.maxPerCall = 7;
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(FlakySink::write, FlakySink::close, &sink, nullptr, 0);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    EXPECT_GE(xmlSaveClose(ctxt), 0);
    EXPECT_EQ(sink.closes, 1);
    // Compared as a plain truth value, so a mismatch does not print both long texts.
    EXPECT_TRUE(sink.data == expected);
}

TEST_F(SaveEntryTest, RefusingSinkFailsTheSave) {
    // One item may fit in the output buffer, so that the refusal first shows on flushing. With
    // 2000 items the sink is written to during the save itself.
    for (int items : {1, 2000}) {
        SCOPED_TRACE(items);
        xmlNodePtr r = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
        // The call returns the old root, now unlinked, and it is freed at once. The fixture's root
        // pointer is stale from then on, so the rest of the loop uses r.
        xmlFreeNode(xmlDocSetRootElement(doc, r));
        fill(doc, r, items);
        testsupport::ErrorCapture errors;
        FlakySink sink;
        sink.refuse = true;
        xmlSaveCtxtPtr ctxt = xmlSaveToIO(FlakySink::write, FlakySink::close, &sink, nullptr, 0);
        ASSERT_NE(ctxt, nullptr);
        int saved = xmlSaveDoc(ctxt, doc);
        int flushed = xmlSaveFlush(ctxt);
        EXPECT_LT(flushed, 0);
        // The error sticks: the close fails as well, although the flush has already returned it.
        // The sink's close callback must still run once.
        EXPECT_LT(xmlSaveClose(ctxt), 0);
        EXPECT_EQ(sink.closes, 1);
        // With a single item the save result is left open, since nothing may have reached the sink
        // yet.
        if (items > 1) {
            EXPECT_EQ(saved, -1);
        }
        EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_WRITE) || errors.has(XML_FROM_IO, XML_IO_FLUSH));
        // The older functions say the same.
        sink.closes = 0;
        EXPECT_LT(xmlSaveFileTo(xmlOutputBufferCreateIO(FlakySink::write, FlakySink::close, &sink, nullptr),
                                doc, nullptr),
                  0);
        EXPECT_EQ(sink.closes, 1);
    }
}

TEST_F(SaveEntryTest, FailedCloseIsTheResult) {
    FlakySink sink;
    sink.closeResult = -3;
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(FlakySink::write, FlakySink::close, &sink, nullptr, 0);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    // The save itself went well and the data arrived, so the callback's own value is the only sign
    // of trouble and has to come through unchanged.
    EXPECT_EQ(xmlSaveClose(ctxt), -3);
    EXPECT_EQ(sink.data, "<?xml version=\"1.0\"?>\n<r/>\n");
    EXPECT_EQ(xmlSaveClose(nullptr), -1);
    EXPECT_EQ(xmlSaveFlush(nullptr), -1);
    EXPECT_EQ(xmlSaveDoc(nullptr, doc), -1);
    EXPECT_EQ(xmlSaveTree(nullptr, root), -1);
}

TEST_F(SaveEntryTest, HttpServerAnswering500) {
    // Gives the same answer to each request, whatever its path or method.
    iotest::TestHttpServer server([](const iotest::HttpRequest &) {
        return iotest::HttpReply{"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"};
    });
    xmlNewChild(root, nullptr, X("c"), X("x"));
    const std::string url = server.url("/doc.xml");
    {
        testsupport::ErrorCapture errors;
        // The older function saves and closes in one call, so its single result has to carry the
        // server's refusal.
        EXPECT_LT(xmlSaveFile(url.c_str(), doc), 0);
        EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_WRITE));
    }
    {
        testsupport::ErrorCapture errors;
        xmlSaveCtxtPtr ctxt = xmlSaveToFilename(url.c_str(), nullptr, 0);
        ASSERT_NE(ctxt, nullptr);
        // Saving succeeds because the server's answer is not known yet; the failure comes out at
        // the close. Code that ignores the close result would miss it.
        EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
        EXPECT_LT(xmlSaveClose(ctxt), 0);
        EXPECT_TRUE(errors.has(XML_FROM_IO, XML_IO_WRITE));
    }
    auto reqs = server.requests();
    // One request for each save. Fatal, because the list is indexed below.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "PUT");
    EXPECT_EQ(reqs[0].body, "<?xml version=\"1.0\"?>\n<r><c>x</c></r>\n");
}

// ---- text that cannot be escaped ----

// A text the escaper refuses leaves the output in error: every entry point
// answers with a failure and the refusal is reported, never a cut text
// passed off as whole.
TEST_F(SaveEntryTest, UnescapableTextFailsEveryEntryPoint) {
    // A text, and the error code its first bad byte must lead to.
    struct Case {
        const char *what;
        const char *text;
        int code;
    };
    // Some literals are split because a hex escape takes all the hex digits that follow: "\x01cd"
    // would swallow the c and d. The lone continuation byte is the one row with a code of its own.
    const Case cases[] = {
        {"control byte", "ab\x01" "cd", XML_SAVE_CHAR_INVALID},
        {"lone continuation byte", "ab\x80" "cd", XML_SAVE_NOT_UTF8},
        {"lead byte followed by ASCII", "ab\xC3(cd", XML_SAVE_CHAR_INVALID},
        {"sequence cut by the end", "abcd\xE2\x82", XML_SAVE_CHAR_INVALID},
        {"byte that leads nothing", "ab\xFF", XML_SAVE_CHAR_INVALID},
        {"non-character", "ab\xEF\xBF\xBE", XML_SAVE_CHAR_INVALID},
    };
    iotest::ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlNodePtr t = xmlNewDocText(doc, X(c.text));
        xmlAddChild(root, t);
        // Lives for the whole pass, over both blocks below, and is read at the end of it.
        testsupport::GenericCapture generic;
        {
            testsupport::ErrorCapture errors;
            FlakySink sink;
            xmlSaveCtxtPtr ctxt = xmlSaveToIO(FlakySink::write, FlakySink::close, &sink, nullptr, 0);
            EXPECT_EQ(xmlSaveDoc(ctxt, doc), -1);
            EXPECT_LT(xmlSaveFlush(ctxt), 0);
            EXPECT_LT(xmlSaveClose(ctxt), 0);
            // Exactly one report: the flush and the close repeat the failure but do not report it
            // again.
            EXPECT_EQ(errors.count(XML_FROM_OUTPUT, c.code), 1u);
        }
        {
            testsupport::ErrorCapture errors;
            EXPECT_EQ(dumpMemory(doc), "(null)");
            EXPECT_LT(xmlSaveFile(dir.file("bad.xml").c_str(), doc), 0);
            // One report from the memory dump and one from the file save.
            EXPECT_EQ(errors.count(XML_FROM_OUTPUT, c.code), 2u);
            // The node dumps carry an encoding name, so the output buffer's
            // own escaping applies, and it passes bytes on as they are.
            EXPECT_EQ(nodeDump(doc, root), std::string("<r>") + c.text + "</r>");
        }
        // Taking the text out again leaves the root empty, so the next row meets only its own bad
        // bytes.
        xmlUnlinkNode(t);
        xmlFreeNode(t);
        // True for the control byte row alone. Each text has at least three bytes, so the index is
        // in range.
        if (c.text[2] == '\x01') {
            EXPECT_NE(generic.text.find("xmlEscapeEntities : char out of range\n"), std::string::npos);
        }
    }
}

// ---- deep trees ----

TEST_F(SaveEntryTest, MillionLevelsSaveWithoutRecursion) {
    const int depth = 1000000;
    xmlNodePtr cur = root;
    for (int i = 0; i < depth; ++i) {
        xmlNodePtr n = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
        // Appending under the innermost node keeps each step short, since that node has no
        // children to walk past.
        xmlAddChild(cur, n);
        cur = n;
    }
    xmlAddChild(cur, xmlNewDocText(doc, X("x")));
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    ASSERT_NE(mem, nullptr);
    const std::string head = "<?xml version=\"1.0\"?>\n<r>";
    // head is 25 bytes, each level adds 3 for its start tag and 4 for its end tag, the text is 1,
    // and "</r>" with the newline is 5, which makes 7000031 in all.
    EXPECT_EQ(static_cast<size_t>(size), head.size() + 3u * depth + 1 + 4u * depth + 5);
    std::string text(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    EXPECT_EQ(text.compare(0, head.size() + 6, head + "<d><d>"), 0);
    // The match begins at the ">" of the innermost start tag, the last byte before the text, hence
    // the minus one.
    EXPECT_EQ(text.find(">x<"), head.size() + 3u * depth - 1);
    EXPECT_EQ(text.compare(text.size() - 13, 13, "</d></d></r>\n"), 0);
    // Indented output too (the indentation stays capped).
    xmlTreeIndentString = "  ";
    // Without a cap, two spaces a level would add up to about 10^12 bytes for the start tags
    // alone. Only the success of the dump is checked, not its text.
    xmlDocDumpFormatMemory(doc, &mem, &size, 1);
    ASSERT_NE(mem, nullptr);
    xmlFree(mem);
}

}  // namespace
}  // namespace savetest
