// The dump and save functions: which output encoding each one picks (the
// meta declaration, the caller's name, entity references without either),
// what they return, and the HTML route of the XML save functions over each
// of their sinks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/error.h>
#include <ostrel2/htmltree.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/xmlsave.h>

#include "save/html_save_support.h"

namespace {

using namespace htmlsavetest;
using testsupport::ErrorCapture;
using testsupport::FailingAllocator;
using testsupport::FailPolicy;

// Builds small HTML documents, writes them through the dump, save-file and save-context functions,
// and compares the bytes that arrive. The page holds one e acute, which shows the encoding used:
// E9 for ISO-8859-1, C3 A9 for UTF-8, a reference where no encoding was picked. page() makes the
// document, while metaLine() and pageText() make the text expected for it. The fixture gives a
// test its own temporary directory and deletes the files named through path(). The last two tests
// repeat a dump and a meta change with one allocation after another failing.
class HtmlSave : public htmltest::MemoryChecked {
protected:
    void SetUp() override {
        htmltest::MemoryChecked::SetUp();
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/hsave-XXXXXX";
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Files go first because rmdir removes an empty directory only. A file that a test creates
        // without path() would therefore keep the directory alive.
        for (const std::string &f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
        htmltest::MemoryChecked::TearDown();
    }
    std::string path(const char *name) {
        // Records the name without creating the file. The result is returned as a copy, so it
        // stays valid when a later call makes the vector grow.
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    static std::string readFile(const std::string &p) {
        // A file that cannot be opened reads as an empty string, so it shows up as a mismatch in
        // the caller's comparison.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string readStream(FILE *f) {
        // The stream was just written to; C requires a flush or a reposition before reading from
        // it.
        std::fflush(f);
        std::rewind(f);
        std::string s;
        // An int, because the byte 0xFF stored in a char could be mistaken for EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        return s;
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

const char *kE = "\xC3\xA9";  // e acute in UTF-8

// <html><head>[meta]</head><body><p>é</p></body></html>
xmlDocPtr page(const char *charset) {
    std::vector<Spec> head;
    // The argument is the whole content value, such as "text/html; charset=utf-8", not a bare
    // charset name. With null the head stays empty.
    if (charset != nullptr)
        head.push_back(el("meta", {{"http-equiv", "Content-Type"}, {"content", charset}}));
    return htmlDocOf({el("html", {el("head", head), el("body", {el("p", {tx(kE)})})})});
}

std::string metaLine(const char *content) {
    return std::string("<meta http-equiv=\"Content-Type\" content=\"") + content + "\">";
}

// The layout of a formatted dump: a line break after the html start tag and after the head, body
// and html end tags, none inside head or body. Tests of unformatted output spell out their text
// themselves.
std::string pageText(const std::string &meta, const std::string &e) {
    return "<html>\n<head>" + meta + "</head>\n<body><p>" + e + "</p></body>\n</html>\n";
}

std::string memoryDump(xmlDocPtr doc, int format = 1) {
    xmlChar *mem = nullptr;
    // Starts at -1 so that a dump which gives no block must have set the size to 0 itself; an
    // untouched size fails the check below.
    int size = -1;
    htmlDocDumpMemoryFormat(doc, &mem, &size, format);
    // The marker keeps a missing block apart from an empty text.
    std::string s = mem != nullptr ? std::string(reinterpret_cast<char *>(mem), static_cast<size_t>(size)) : "(null)";
    EXPECT_EQ(mem != nullptr ? static_cast<int>(s.size()) : 0, size);
    xmlFree(mem);
    return s;
}

// The meta declaration picks the output encoding of the document dumps; a
// value followed by more parameters still names its encoder.
TEST_F(HtmlSave, DocumentDumpsFollowTheMetaEncoding) {
    // Without a declaration the text falls back to references. An unknown charset is reported, yet
    // the dump still goes ahead with the UTF-8 bytes unchanged.
    struct C {
        const char *content;  // NULL: no meta
        const char *e;        // how é comes out
        bool unknown;         // 1403 reported
    } cases[] = {
        {nullptr, "&eacute;", false},
        {"text/html; charset=ISO-8859-1", "\xE9", false},
        {"text/html; charset=ISO-8859-1; x=y", "\xE9", false},
        {"text/html; charset=utf-8", "\xC3\xA9", false},
        {"text/html; charset=x-no-such", "\xC3\xA9", true},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no meta");
        xmlDocPtr doc = page(c.content);
        std::string meta = c.content ? metaLine(c.content) : "";
        ErrorCapture errors;
        EXPECT_EQ(memoryDump(doc), pageText(meta, c.e));
        if (c.unknown) {
            // Fatal, because the next line dereferences the error that find() returns.
            ASSERT_EQ(errors.count(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING), 1u);
            EXPECT_EQ(errors.find(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING)->message, "unknown encoding x-no-such\n");
        } else {
            EXPECT_TRUE(errors.empty());
        }
        errors.clear();
        // tmpfile opens for update, so the same stream can be read back, and the file disappears
        // when it is closed.
        FILE *f = std::tmpfile();
        int n = htmlDocDump(f, doc);
        std::string written = readStream(f);
        std::fclose(f);
        EXPECT_EQ(written, pageText(meta, c.e));
        // The return value counts bytes after encoding: the e acute adds 1 in ISO-8859-1, 2 in
        // UTF-8 and 8 as a reference.
        EXPECT_EQ(n, static_cast<int>(written.size()));
        xmlFreeDoc(doc);
    }
}

TEST_F(HtmlSave, MemoryDump) {
    xmlDocPtr doc = page(nullptr);
    EXPECT_EQ(memoryDump(doc, 0), "<html><head></head><body><p>&eacute;</p></body></html>\n");
    // The kind is HTML document while written, and restored afterwards.
    doc->type = XML_DOCUMENT_NODE;
    EXPECT_EQ(memoryDump(doc, 0), "<html><head></head><body><p>&eacute;</p></body></html>\n");
    EXPECT_EQ(doc->type, XML_DOCUMENT_NODE);
    doc->type = XML_HTML_DOCUMENT_NODE;

    // Both variables start with wrong values, so the null and the 0 below must come from the call
    // with the null document.
    xmlChar *mem = reinterpret_cast<xmlChar *>(const_cast<char *>("untouched"));
    int size = 7;
    htmlDocDumpMemory(nullptr, &mem, &size);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(size, 0);
    htmlDocDumpMemory(doc, nullptr, &size);  // nothing happens
    // Had this call stored a block in mem, the next one would overwrite the pointer and the block
    // would be lost.
    htmlDocDumpMemory(doc, &mem, nullptr);
    htmlDocDumpMemory(doc, &mem, &size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(mem), static_cast<size_t>(size)), pageText("", "&eacute;"));
    xmlFree(mem);
    xmlFreeDoc(doc);
}

TEST_F(HtmlSave, NodeDumpAppendsUtf8ToTheBuffer) {
    xmlDocPtr doc = page(nullptr);
    xmlBufferPtr buf = xmlBufferCreate();
    // Text already in the buffer shows that the dump appends instead of starting over.
    xmlBufferAdd(buf, X("head:"), 5);
    xmlNodePtr body = xmlDocGetRootElement(doc)->last;
    // The count covers the added bytes alone: 6 + 3 + 2 + 4 + 7 = 22, where the e acute takes 2.
    EXPECT_EQ(htmlNodeDump(buf, doc, body), 22);
    EXPECT_EQ(S(xmlBufferContent(buf)), std::string("head:<body><p>") + kE + "</p></body>");
    EXPECT_EQ(htmlNodeDump(nullptr, doc, body), -1);
    EXPECT_EQ(htmlNodeDump(buf, doc, nullptr), -1);
    // 5 bytes of prefix plus 22 of body; the two refused calls added nothing.
    EXPECT_EQ(xmlBufferLength(buf), 27);
    xmlBufferFree(buf);
    xmlFreeDoc(doc);
}

TEST_F(HtmlSave, NodeDumpToStreams) {
    xmlDocPtr doc = page("text/html; charset=ISO-8859-1");
    // The last child of the root is the body, and its first child is the paragraph.
    xmlNodePtr p = xmlDocGetRootElement(doc)->last->children;
    struct C {
        const char *encoding;
        int format;
        std::string out;
    } cases[] = {
        {nullptr, 1, "<p>&eacute;</p>"},
        {"ISO-8859-1", 0, "<p>\xE9</p>"},
        {"UTF-8", 1, "<p>\xC3\xA9</p>"},
    };
    // The document declares ISO-8859-1, but the first row still gets a reference: node dumps to a
    // stream go by the encoding argument and not by the meta declaration.
    for (const C &c : cases) {
        SCOPED_TRACE(c.encoding ? c.encoding : "none");
        FILE *f = std::tmpfile();
        int n = htmlNodeDumpFileFormat(f, doc, p, c.encoding, c.format);
        EXPECT_EQ(readStream(f), c.out);
        EXPECT_EQ(n, static_cast<int>(c.out.size()));
        std::fclose(f);
    }
    FILE *f = std::tmpfile();
    htmlNodeDumpFile(f, doc, p);
    EXPECT_EQ(readStream(f), "<p>&eacute;</p>");
    std::fclose(f);
    // The same mistake has different results: a null stream gives 0 from the node dump and -1 from
    // the document dump.
    EXPECT_EQ(htmlNodeDumpFileFormat(nullptr, doc, p, nullptr, 1), 0);
    EXPECT_EQ(htmlDocDump(nullptr, doc), -1);
    f = std::tmpfile();
    EXPECT_EQ(htmlDocDump(f, nullptr), -1);
    std::fclose(f);
    xmlFreeDoc(doc);
}

TEST_F(HtmlSave, SaveFiles) {
    xmlDocPtr doc = page("text/html; charset=ISO-8859-1");
    std::string a = path("a.html");
    std::string expected = pageText(metaLine("text/html; charset=ISO-8859-1"), "\xE9");
    EXPECT_EQ(htmlSaveFile(a.c_str(), doc), static_cast<int>(expected.size()));
    EXPECT_EQ(readFile(a), expected);

    // A named encoding rewrites the declaration first.
    std::string b = path("b.html");
    EXPECT_GT(htmlSaveFileEnc(b.c_str(), doc, "UTF-8"), 0);
    EXPECT_EQ(readFile(b), pageText(metaLine("text/html; charset=UTF-8"), kE));
    // The rewrite is made in the document itself and stays after the save, so later saves in this
    // test start from the new declaration.
    EXPECT_EQ(S(htmlGetMetaEncoding(doc)), "UTF-8");

    // Without a name the declaration says UTF-8 and the text is ASCII.
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("ISO-8859-1")), 0);
    std::string c = path("c.html");
    EXPECT_GT(htmlSaveFileFormat(c.c_str(), doc, nullptr, 0), 0);
    EXPECT_EQ(readFile(c), "<html><head>" + metaLine("text/html; charset=UTF-8") +
                               "</head><body><p>&eacute;</p></body></html>\n");

    // The document's compression level applies to htmlSaveFile only.
    doc->compression = 9;
    std::string z = path("z.html");
    EXPECT_GT(htmlSaveFile(z.c_str(), doc), 0);
    std::string zipped = readFile(z);
    ASSERT_GE(zipped.size(), 2u);
    // 1F 8B are the two bytes that open a gzip stream.
    EXPECT_EQ(zipped.substr(0, 2), "\x1f\x8b");
    std::string plain = path("plain.html");
    EXPECT_GT(htmlSaveFileFormat(plain.c_str(), doc, "UTF-8", 1), 0);
    // Comparing the full text shows that the level still set on the document left this file
    // uncompressed.
    EXPECT_EQ(readFile(plain), pageText(metaLine("text/html; charset=UTF-8"), kE));

    EXPECT_EQ(htmlSaveFile(nullptr, doc), -1);
    EXPECT_EQ(htmlSaveFile(a.c_str(), nullptr), -1);
    EXPECT_EQ(htmlSaveFileFormat(nullptr, doc, nullptr, 1), -1);
    EXPECT_EQ(htmlSaveFileEnc(a.c_str(), nullptr, "UTF-8"), -1);
    {
        ErrorCapture quiet;
        // A file that cannot be opened gives 0, whereas the null arguments above give -1.
        EXPECT_EQ(htmlSaveFile("/nonexistent-dir/x/y.html", doc), 0);
        EXPECT_EQ(htmlSaveFileFormat("/nonexistent-dir/x/y.html", doc, "UTF-8", 1), 0);
    }
    xmlFreeDoc(doc);
}

// ---- the XML save functions with HTML documents ----

std::string bufferOf(xmlBufferPtr b) {
    return std::string(reinterpret_cast<const char *>(xmlBufferContent(b)), static_cast<size_t>(xmlBufferLength(b)));
}

// The write callback: ctx is the string to collect into. Appending lets the text arrive in several
// pieces, and returning len reports the whole piece as taken.
int collect(void *ctx, const char *data, int len) {
    static_cast<std::string *>(ctx)->append(data, static_cast<size_t>(len));
    return len;
}

// Every sink of the save contexts takes HTML documents; without an encoding
// the meta declaration (or entity references) decides.
TEST_F(HtmlSave, SaveContextsOnEverySink) {
    const std::string expected = pageText(metaLine("text/html; charset=ISO-8859-1"), "\xE9");
    xmlDocPtr doc = page("text/html; charset=ISO-8859-1");

    xmlBufferPtr b = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(b, nullptr, XML_SAVE_FORMAT);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    // The context is closed before the sink is examined, since output may stay buffered until
    // then. The same order holds for the sinks below.
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), expected);
    xmlBufferFree(b);

    std::string io;
    ctxt = xmlSaveToIO(collect, nullptr, &io, nullptr, XML_SAVE_FORMAT);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(io, expected);

    std::string f = path("ctx.html");
    ctxt = xmlSaveToFilename(f.c_str(), nullptr, XML_SAVE_FORMAT);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(readFile(f), expected);

    std::string g = path("fd.html");
    // The test opens this descriptor itself and closes it after the context, which may still have
    // text to write to it on closing.
    int fd = open(g.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ctxt = xmlSaveToFd(fd, nullptr, XML_SAVE_FORMAT);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    xmlSaveClose(ctxt);
    close(fd);
    EXPECT_EQ(readFile(g), expected);

    // Without formatting option: no line breaks.
    b = xmlBufferCreate();
    ctxt = xmlSaveToBuffer(b, nullptr, 0);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), "<html><head>" + metaLine("text/html; charset=ISO-8859-1") +
                               "</head><body><p>\xE9</p></body></html>\n");
    xmlBufferFree(b);
    xmlFreeDoc(doc);
}

TEST_F(HtmlSave, SaveContextEncodingRewritesTheMeta) {
    // The context's encoding wins over the declaration and replaces it.
    xmlDocPtr doc = page("text/html; charset=ISO-8859-15");
    xmlBufferPtr b = xmlBufferCreate();
    // The new name is the beginning of the declared ISO-8859-15, so comparing just that many
    // characters would wrongly keep the old declaration.
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(b, "ISO-8859-1", XML_SAVE_FORMAT);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), pageText(metaLine("text/html; charset=ISO-8859-1"), "\xE9"));
    EXPECT_EQ(doc->encoding, nullptr) << "the declared encoding is put back";
    xmlBufferFree(b);
    xmlFreeDoc(doc);

    // A declared encoding is used and written into the meta declaration.
    doc = page(nullptr);
    // A heap copy, because the document takes the string over; the test does not free it
    // separately.
    doc->encoding = xmlStrdup(X("ISO-8859-1"));
    b = xmlBufferCreate();
    ctxt = xmlSaveToBuffer(b, nullptr, 0);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    // An encoder installed for one document does not stay for the next.
    xmlDocPtr plain = page(nullptr);
    // Both documents go through one context into one buffer, so the expected text is the two
    // outputs in a row. The second has neither a declared encoding nor a meta, so its e acute must
    // come out as a reference again.
    EXPECT_EQ(xmlSaveDoc(ctxt, plain), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), "<html><head>" + metaLine("text/html; charset=ISO-8859-1") +
                               "</head><body><p>\xE9</p></body></html>\n"
                               "<html><head></head><body><p>&eacute;</p></body></html>\n");
    EXPECT_EQ(S(doc->encoding), "ISO-8859-1");
    xmlBufferFree(b);
    xmlFreeDoc(plain);
    xmlFreeDoc(doc);

    // A meta value with parameters after the charset still names it.
    doc = page("text/html; charset=utf-8; x");
    b = xmlBufferCreate();
    // The getter returns "utf-8; x" for this value, so the lookup has to end the name at the
    // semicolon to find the encoder.
    ctxt = xmlSaveToBuffer(b, nullptr, 0);
    EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), "<html><head>" + metaLine("text/html; charset=utf-8; x") + "</head><body><p>" + kE +
                               "</p></body></html>\n");
    xmlBufferFree(b);
    xmlFreeDoc(doc);
}

TEST_F(HtmlSave, SaveTreeWritesNodesAsHtml) {
    xmlDocPtr doc = page(nullptr);
    xmlNodePtr body = xmlDocGetRootElement(doc)->last;
    xmlAddChild(body, xmlNewDocNode(doc, nullptr, X("br"), nullptr));
    xmlBufferPtr b = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(b, nullptr, 0);
    // Saving a tree adds no line break at the end, unlike saving a document. The br element has no
    // end tag.
    EXPECT_EQ(xmlSaveTree(ctxt, body), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), "<body><p>&eacute;</p><br></body>");
    xmlBufferFree(b);

    // An XML document's node goes through the HTML writer when asked.
    xmlDocPtr xml = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(xml, nullptr, X("div"), nullptr);
    xmlDocSetRootElement(xml, root);
    xmlNewChild(root, nullptr, X("br"), nullptr);
    b = xmlBufferCreate();
    // The option is what selects the HTML form here, as the document is of the XML kind; XML
    // output would write the empty element as <br/>.
    ctxt = xmlSaveToBuffer(b, "UTF-8", XML_SAVE_AS_HTML);
    EXPECT_EQ(xmlSaveTree(ctxt, root), 0);
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), "<div><br></div>");
    xmlBufferFree(b);
    xmlFreeDoc(xml);

    // A meta encoding without encoder: reported, nothing written, failure.
    xmlDocPtr odd = page("text/html; charset=x-no-such");
    b = xmlBufferCreate();
    ctxt = xmlSaveToBuffer(b, nullptr, 0);
    {
        ErrorCapture errors;
        // The save context refuses where the document dumps fall back to UTF-8 bytes. The two
        // calls report one error apiece, which gives the count of 2.
        EXPECT_EQ(xmlSaveTree(ctxt, xmlDocGetRootElement(odd)), -1);
        EXPECT_EQ(xmlSaveDoc(ctxt, odd), -1);
        EXPECT_EQ(errors.count(XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING), 2u);
    }
    xmlSaveClose(ctxt);
    EXPECT_EQ(bufferOf(b), "");
    xmlBufferFree(b);
    xmlFreeDoc(odd);
    xmlFreeDoc(doc);
}

// Each allocation of a dump failing in turn: no block is lost, and the
// caller gets the whole text or none, never a shortened one.
TEST_F(HtmlSave, FailedAllocationsGiveWholeTextOrNone) {
    // Attributes, an escaped ampersand, a script, a comment and a non-ASCII character take the
    // dump through different parts of the writer, and the charset brings an encoder in.
    xmlDocPtr doc = htmlDocOf({el("html", {el("head", {el("meta", {{"http-equiv", "Content-Type"},
                                                                  {"content", "text/html; charset=ISO-8859-1"}})}),
                                           el("body", {el("a", {{"href", "x.html"}, {"title", "a&b"}}, {tx("x<y \xC3\xA9")}),
                                                       el("script", {tx("a<b")}), comment("c")})})});
    // Taken before any allocation is made to fail, as the reference for the rounds below.
    const std::string expected = memoryDump(doc);
    ASSERT_NE(expected, "(null)");
    int whole = 0;
    // Moves the failing allocation one further per round. Once a round ends without the failure
    // being triggered, n lies past the last allocation of the dump and the loop stops.
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        xmlChar *mem = nullptr;
        int size = 0;
        bool triggered;
        {
            ErrorCapture quiet;
            FailPolicy policy;
            policy.failAt = n;
            FailingAllocator fail(policy);
            htmlDocDumpMemoryFormat(doc, &mem, &size, 1);
            // Copied out here because the allocator object ends with this block; the checks and
            // the xmlFree below run after it is gone.
            triggered = fail.triggered();
        }
        if (mem != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(mem), static_cast<size_t>(size)), expected);
            ++whole;
            xmlFree(mem);
        } else {
            EXPECT_EQ(size, 0);
        }
        if (!triggered) break;
    }
    // Without this the loop would also pass if no round had produced a text.
    EXPECT_GT(whole, 0);
    xmlFreeDoc(doc);
}

// A meta element that cannot be added leaves the document as it was.
TEST_F(HtmlSave, FailedAllocationsWhileAddingTheMeta) {
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        // Built anew in each round, since a successful call changes the document, and before the
        // failing allocator exists, so that the failures hit the setter alone.
        xmlDocPtr doc = htmlDocOf({el("html", {el("head", {el("title")})})});
        const std::string before = dumpDoc(doc, 0);
        int ret;
        bool triggered;
        {
            ErrorCapture quiet;
            FailPolicy policy;
            policy.failAt = n;
            FailingAllocator fail(policy);
            ret = htmlSetMetaEncoding(doc, X("UTF-8"));
            triggered = fail.triggered();
        }
        // A return of 0 promises the complete meta element in front of the title; any other result
        // promises the text taken before the call.
        if (ret == 0)
            EXPECT_EQ(dumpDoc(doc, 0), "<html><head>" + metaLine("text/html; charset=UTF-8") + "<title></title></head></html>\n");
        else
            EXPECT_EQ(dumpDoc(doc, 0), before);
        // Freed ahead of the loop exit so that the last round releases its document too.
        xmlFreeDoc(doc);
        if (!triggered) break;
    }
}

}  // namespace
