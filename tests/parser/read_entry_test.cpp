// The read entry points and the older ones: what they keep, what they free,
// what they leave to the caller, and round trips through the serializer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <ostrel2/dict.h>
#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

using Doc = testsupport::OwnedDoc;

// Serializes the whole tree into a string. The serializer hands back a heap block that the caller
// owns, so the bytes are copied out before xmlFree. The copy goes by the reported size, not by a
// search for a terminator.
std::string dump(xmlDoc *doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string out(reinterpret_cast<char *>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    return out;
}

// A temporary file holding the given bytes, removed at the end.
class TempFile {
public:
    // mkstemp writes the chosen name over the X's, so the template must be a writable array and
    // path_ is taken only after the call. The descriptor is closed here, and the tests open the
    // file again by name.
    explicit TempFile(const std::string &bytes) {
        char tmpl[] = "/tmp/ostrel2-read-XXXXXX";
        int fd = mkstemp(tmpl);
        path_ = tmpl;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Two elements and four characters of text; the event counts further down (2 starts, 4 characters)
// depend on exactly this content.
const char kGood[] = "<r a='1'><c>text</c></r>";
// The inner element is complete and only the root lacks its end tag. A strict parse must therefore
// fail, while a recovering one still has r with its child c to show.
const char kUnclosed[] = "<r><c>text</c>";

// ---- documents kept, documents dropped ------------------------------------

TEST(ReadEntry, EveryReaderKeepsWellFormedAndDropsMalformed) {
    // The two files carry the same bytes as the two constants, so readers that take text and
    // readers that take a path can be held to the same results.
    TempFile good(kGood), bad(kUnclosed);
    struct Case {
        const char *name;
        // One signature for every reader: each lambda gets both the text and the path and uses the
        // one it needs. The lambdas capture nothing, which lets them convert to this plain
        // function pointer.
        xmlDoc *(*read)(const char *text, const char *file, int options);
    };
    const Case cases[] = {
        {"memory",
         [](const char *t, const char *, int o) {
             return xmlReadMemory(t, static_cast<int>(std::strlen(t)), nullptr, nullptr, o);
         }},
        {"doc", [](const char *t, const char *, int o) { return xmlReadDoc(X(t), nullptr, nullptr, o); }},
        {"file", [](const char *, const char *f, int o) { return xmlReadFile(f, nullptr, o); }},
        {"fd",
         [](const char *, const char *f, int o) {
             // The descriptor belongs to the caller, before and after the read, so it is closed
             // here once the document has been built.
             int fd = open(f, O_RDONLY);
             xmlDoc *d = xmlReadFd(fd, nullptr, nullptr, o);
             close(fd);
             return d;
         }},
        {"ctxt memory",
         [](const char *t, const char *, int o) {
             xmlParserCtxt *c = xmlNewParserCtxt();
             xmlDoc *d = xmlCtxtReadMemory(c, t, static_cast<int>(std::strlen(t)), nullptr,
                                           nullptr, o);
             // The context goes away before the document is returned, so the checks in the loop
             // also show that the tree does not depend on the context that built it.
             xmlFreeParserCtxt(c);
             return d;
         }},
        {"ctxt file",
         [](const char *, const char *f, int o) {
             xmlParserCtxt *c = xmlNewParserCtxt();
             xmlDoc *d = xmlCtxtReadFile(c, f, nullptr, o);
             xmlFreeParserCtxt(c);
             return d;
         }},
    };
    testsupport::ErrorCapture quiet;
    for (const Case &c : cases) {
        Doc ok(c.read(kGood, good.path(), 0));
        ASSERT_NE(ok, nullptr) << c.name;
        EXPECT_EQ(S(xmlDocGetRootElement(ok.get())->name), "r") << c.name;
        // Wrapping the result in Doc even where null is expected means that a document returned by
        // mistake is still freed.
        EXPECT_EQ(Doc(c.read(kUnclosed, bad.path(), 0)), nullptr) << c.name;
        // Recovery keeps the partial tree.
        Doc partial(c.read(kUnclosed, bad.path(), XML_PARSE_RECOVER));
        ASSERT_NE(partial, nullptr) << c.name;
        xmlNode *r = xmlDocGetRootElement(partial.get());
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->children, nullptr);
        EXPECT_EQ(S(r->children->name), "c") << c.name;
    }
}

TEST(ReadEntry, OlderEntryPoints) {
    testsupport::ErrorCapture quiet;
    const int n = static_cast<int>(std::strlen(kUnclosed));
    EXPECT_EQ(Doc(xmlParseMemory(kUnclosed, n)), nullptr);
    Doc rec(xmlRecoverMemory(kUnclosed, n));
    ASSERT_NE(rec, nullptr);
    EXPECT_NE(xmlDocGetRootElement(rec.get())->children, nullptr);
    EXPECT_EQ(Doc(xmlParseDoc(X(kUnclosed))), nullptr);
    EXPECT_NE(Doc(xmlRecoverDoc(X(kUnclosed))), nullptr);
    EXPECT_NE(Doc(xmlParseDoc(X(kGood))), nullptr);
    EXPECT_EQ(Doc(xmlParseDoc(nullptr)), nullptr);

    TempFile good(kGood), bad(kUnclosed);
    Doc f(xmlParseFile(good.path()));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->URL, nullptr);
    // The end of the temporary name differs on each run, so the check looks only for the fixed
    // part of the template.
    EXPECT_NE(std::strstr(reinterpret_cast<const char *>(f->URL), "ostrel2-read-"), nullptr);
    EXPECT_EQ(Doc(xmlParseFile(bad.path())), nullptr);
    EXPECT_NE(Doc(xmlRecoverFile(bad.path())), nullptr);
    EXPECT_EQ(Doc(xmlParseFile("/nonexistent/ostrel2.xml")), nullptr);

    // The data pointer goes to the private word, where a handler finds it.
    struct Seen {
        // Replaces the default start callback, so it has to call xmlSAX2StartDocument itself: that
        // is what creates the document, and without it the parse would have no tree to return. The
        // cast holds because the parser passes its own context as the callback argument here.
        static void start(void *ctx) {
            auto *c = static_cast<xmlParserCtxt *>(ctx);
            *static_cast<int *>(c->_private) += 1;
            xmlSAX2StartDocument(ctx);
        }
    };
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    // Fills the zeroed table with the default tree-building callbacks. The override must come
    // after this call, or it would be overwritten.
    xmlSAXVersion(&h, 2);
    h.startDocument = Seen::start;
    int calls = 0;
    Doc w(xmlSAXParseMemoryWithData(&h, kGood, static_cast<int>(std::strlen(kGood)), 0, &calls));
    EXPECT_NE(w, nullptr);
    EXPECT_EQ(calls, 1);
    // The caller's table must come back unchanged, with the override still in it.
    EXPECT_EQ(h.startDocument, &Seen::start);
}

TEST(ReadEntry, RejectedArguments) {
    // A length of zero is refused even though the pointer is valid, and on the next line a null
    // pointer is refused even though the length is positive.
    EXPECT_EQ(xmlReadMemory(kGood, 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlReadMemory(nullptr, 5, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlReadDoc(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlReadFd(-1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlReadIO(nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    // One context serves all the refused calls below where something other than the context is at
    // fault. It stays the caller's through each of them and is freed once at the end.
    xmlParserCtxt *c = xmlNewParserCtxt();
    EXPECT_EQ(xmlCtxtReadFile(c, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlCtxtReadFile(nullptr, "x.xml", nullptr, 0), nullptr);
    EXPECT_EQ(xmlCtxtReadMemory(nullptr, kGood, 3, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlCtxtReadMemory(c, nullptr, 3, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlCtxtReadFd(c, -1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlCtxtReadIO(c, nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    xmlFreeParserCtxt(c);
}

TEST(ReadEntry, FdStaysOpenAndIoIsClosed) {
    TempFile good(kGood);
    int fd = open(good.path(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Doc d(xmlReadFd(fd, nullptr, nullptr, 0));
    ASSERT_NE(d, nullptr);
    // fcntl with F_GETFD fails with -1 on a closed descriptor, so any other value proves that the
    // reader left it open.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    xmlParserCtxt *c = xmlNewParserCtxt();
    // The first read moved the file offset to the end. Without the rewind, the second reader would
    // find no input.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Doc d2(xmlCtxtReadFd(c, fd, nullptr, nullptr, 0));
    EXPECT_NE(d2, nullptr);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    xmlFreeParserCtxt(c);
    close(fd);

    struct Source {
        std::string data;
        size_t pos = 0;
        // A counter rather than a flag, so that a second close would show up as 2.
        int closed = 0;
        static int read(void *ctx, char *buf, int len) {
            auto *s = static_cast<Source *>(ctx);
            // Hands out at most three bytes a call, so the 24 bytes of kGood take at least eight
            // calls and tags are split between them. Once pos reaches the end, n becomes 0, which
            // tells the parser that the input is over.
            size_t n = std::min<size_t>(static_cast<size_t>(len), 3);
            n = std::min(n, s->data.size() - s->pos);
            std::memcpy(buf, s->data.data() + s->pos, n);
            s->pos += n;
            return static_cast<int>(n);
        }
        static int close(void *ctx) {
            static_cast<Source *>(ctx)->closed++;
            return 0;
        }
    };
    Source src;
    src.data = kGood;
    Doc io(xmlReadIO(Source::read, Source::close, &src, "io.xml", nullptr, 0));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(S(io->URL), "io.xml");
    // Checked while the document is still alive: the close callback has to run during the read,
    // not when the tree is freed.
    EXPECT_EQ(src.closed, 1);
}

TEST(ReadEntry, ReusedContextGivesIndependentDocumentsSharingItsDictionary) {
    xmlParserCtxt *c = xmlNewParserCtxt();
    ASSERT_NE(c, nullptr);
    Doc a(xmlCtxtReadMemory(c, "<a>one</a>", 10, nullptr, nullptr, 0));
    Doc b(xmlCtxtReadDoc(c, X("<b>two</b>"), nullptr, nullptr, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    // The pointers are compared while the context still exists; it is freed only after both
    // checks.
    EXPECT_EQ(a->dict, c->dict);
    EXPECT_EQ(b->dict, c->dict);
    xmlFreeParserCtxt(c);
    // Each document holds its own reference: freeing one leaves the other.
    a.reset();
    EXPECT_EQ(S(xmlDocGetRootElement(b.get())->name), "b");
    EXPECT_EQ(S(xmlDocGetRootElement(b.get())->children->content), "two");
}

// ---- events only ----------------------------------------------------------

struct Counts {
    int starts = 0;
    int chars = 0;
};

// Builds a handler with just two callbacks and no tree building. The magic value marks it as a
// SAX2 handler, which makes the parser use startElementNs. Both callbacks expect the user data to
// point to a Counts.
xmlSAXHandler countingHandler() {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = [](void *u, const xmlChar *, const xmlChar *, const xmlChar *, int,
                          const xmlChar **, int, int, const xmlChar **) {
        static_cast<Counts *>(u)->starts++;
    };
    // Adds up lengths instead of counting calls, because a parser may deliver one run of text in
    // several pieces; "text" gives 4 however it is split.
    h.characters = [](void *u, const xmlChar *, int len) { static_cast<Counts *>(u)->chars += len; };
    return h;
}

TEST(ReadEntry, SaxUserParseReturnValues) {
    testsupport::ErrorCapture quiet;
    xmlSAXHandler h = countingHandler();
    // A copy taken before the first parse, compared byte for byte afterwards to show that the
    // parser does not write to the caller's handler.
    const xmlSAXHandler before = h;
    Counts n;
    EXPECT_EQ(xmlSAXUserParseMemory(&h, &n, kGood, static_cast<int>(std::strlen(kGood))), 0);
    EXPECT_EQ(n.starts, 2);
    EXPECT_EQ(n.chars, 4);
    EXPECT_EQ(std::memcmp(&h, &before, sizeof(h)), 0);

    Counts m;
    const int err = xmlSAXUserParseMemory(&h, &m, kUnclosed, static_cast<int>(std::strlen(kUnclosed)));
    EXPECT_GT(err, 0);
    // For malformed input the return value is the positive code of the last error reported. Empty
    // input and a file that cannot be opened give -1 instead.
    EXPECT_EQ(err, quiet.reports.back().code);
    EXPECT_EQ(xmlSAXUserParseMemory(&h, &m, "", 0), -1);

    // No handler: no events, the result alone.
    EXPECT_EQ(xmlSAXUserParseMemory(nullptr, nullptr, kGood, static_cast<int>(std::strlen(kGood))), 0);

    TempFile good(kGood);
    Counts f;
    EXPECT_EQ(xmlSAXUserParseFile(&h, &f, good.path()), 0);
    EXPECT_EQ(f.starts, 2);
    EXPECT_EQ(xmlSAXUserParseFile(&h, &f, "/nonexistent/ostrel2.xml"), -1);
}

// ---- memory ---------------------------------------------------------------

TEST(ReadEntry, EveryParseAndFreeReturnsAllBlocks) {
    // The texts cover namespaces, an ID, references, CDATA, comments and instructions, then blank
    // and short text, then malformed input and empty input. With five option sets this makes
    // twenty runs.
    const char *docs[] = {
        "<a xmlns='urn:a' xmlns:p='urn:p' p:x='1' xml:id='i'>t&amp;u<![CDATA[c]]><!--m--><?p d?><p:b/></a>",
        "<a>\n  <b>1234567</b>\n  <c>&#x10000;&lt;</c>\n</a>",
        "<p:a><b>unclosed",
        "",
    };
    const int options[] = {0, XML_PARSE_COMPACT, XML_PARSE_NOENT | XML_PARSE_SAX1,
                           XML_PARSE_NODICT | XML_PARSE_NOBLANKS, XML_PARSE_RECOVER};
    testsupport::ErrorCapture quiet;
    // One parse first, so that the library's once-only tables exist.
    xmlFreeDoc(xmlReadMemory(docs[0], static_cast<int>(std::strlen(docs[0])), "m.xml", nullptr, 0));
    for (const char *text : docs) {
        for (int o : options) {
            // Empties the error record before counting starts, so that strings allocated outside
            // the count are not released inside it.
            xmlResetLastError();
            // Used here only to count blocks. It lives for one pass of the loop, so each text and
            // option pair is counted on its own.
            testsupport::FailingAllocator count;
            xmlDoc *d = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "m.xml",
                                      nullptr, o);
            // The malformed and empty texts can leave d null, which xmlFreeDoc accepts.
            xmlFreeDoc(d);
            // The thread's last-error record keeps copies of its strings.
            xmlResetLastError();
            EXPECT_EQ(count.live(), 0) << text << " options " << o;
        }
    }
}

// ---- round trips ----------------------------------------------------------

TEST(ReadEntry, RoundTripsGiveTheSameTree) {
    // In the third text the single byte \xe9 is a letter in ISO-8859-1 but not well-formed UTF-8,
    // so it can be read only if the declared encoding is followed.
    const char *docs[] = {
        "<?xml version=\"1.0\"?>\n<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"1\" b=\"x&amp;y&lt;\"><p:c/>"
        "<d>t&gt;<![CDATA[<raw>]]></d><!-- c --><?pi data?></r>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>caf\xc3\xa9 \xe2\x82\xac</r>\n",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"\xe9\">caf\xe9</r>\n",
        "<?xml version=\"1.0\"?>\n<?top?>\n<!--before-->\n<r>\n  <s xml:lang=\"en\"> spaced </s>\n</r>\n<!--after-->\n",
    };
    for (const char *text : docs) {
        Doc first(xmlReadMemory(text, static_cast<int>(std::strlen(text)), nullptr, nullptr, 0));
        ASSERT_NE(first, nullptr) << text;
        const std::string once = dump(first.get());
        Doc second(xmlReadMemory(once.data(), static_cast<int>(once.size()), nullptr, nullptr, 0));
        ASSERT_NE(second, nullptr) << once;
        // The second dump is compared with the first, not with the source text, since the
        // serializer may write the same tree with different spelling.
        EXPECT_EQ(dump(second.get()), once);
    }
}

// ---- old default setters --------------------------------------------------

TEST(ReadEntry, OldDefaultSettersReturnThePreviousValue) {
    struct Case {
        int (*set)(int);
    };
    const Case cases[] = {{xmlLineNumbersDefault}, {xmlPedanticParserDefault},
                          {xmlSubstituteEntitiesDefault}, {xmlKeepBlanksDefault}};
    for (const Case &c : cases) {
        // The three calls form a chain: the first saves the old value, the second must return the
        // 1 just set, and the third must return the 0 while putting the old value back for later
        // tests.
        const int old = c.set(1);
        EXPECT_EQ(c.set(0), 1);
        EXPECT_EQ(c.set(old), 0);
    }
    // The flag is saved and then cleared, so that the 1 seen after xmlKeepBlanksDefault(0) can
    // only have come from that call.
    const int indent = *__xmlIndentTreeOutput();
    *__xmlIndentTreeOutput() = 0;
    const int keep = xmlKeepBlanksDefault(0);
    EXPECT_EQ(*__xmlIndentTreeOutput(), 1);
    // Blank text is then dropped by a new context.
    Doc d(xmlReadMemory("<a> <b/> </a>", 13, nullptr, nullptr, 0));
    ASSERT_NE(d, nullptr);
    // With blanks kept, the first child would be the space before b; here it is b itself, although
    // the read was given no options.
    EXPECT_EQ(xmlDocGetRootElement(d.get())->children->type, XML_ELEMENT_NODE);
    // The indent flag is restored after this call, because the setter can change that flag as
    // well.
    xmlKeepBlanksDefault(keep);
    *__xmlIndentTreeOutput() = indent;
}

}  // namespace

namespace {

TEST(ReadEntry, ExternalSubsetIsReadOnlyWhenAsked) {
    char dir[] = "/tmp/ostrel2-ext-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string dtd = std::string(dir) + "/ext.dtd";
    FILE *f = std::fopen(dtd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version='1.0' encoding='ISO-8859-1'?><!-- from the subset --><?pi x?>", f);
    std::fclose(f);

    // The callback as the document driver calls it after the DOCTYPE, with
    // the document's own input in place.
    const char text[] = "<r/>";
    xmlParserCtxt *c = xmlCreateMemoryParserCtxt(text, 4);
    ASSERT_NE(c, nullptr);
    xmlParserInput *docInput = c->input;
    // The context frees its encoding name, so it is given a heap copy and not a literal.
    c->encoding = xmlStrdup(X("UTF-8"));
    // Creates c->myDoc, which the subset callback needs as the place to attach the DTD.
    xmlSAX2StartDocument(c);
    ASSERT_NE(c->myDoc, nullptr);
    xmlSAX2ExternalSubset(c, X("r"), nullptr, X(dtd));
    EXPECT_EQ(c->myDoc->extSubset, nullptr);  // neither validating nor loading

    // Any nonzero value here asks for the subset to be loaded, so the same call that did nothing
    // above now reads the file.
    c->loadsubset = XML_DETECT_IDS;
    c->inSubset = 2;  // as the driver sets it around the call
    xmlSAX2ExternalSubset(c, X("r"), nullptr, X(dtd));
    c->inSubset = 0;
    xmlDtd *ext = c->myDoc->extSubset;
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(S(ext->SystemID), dtd);
    ASSERT_NE(ext->children, nullptr);
    EXPECT_EQ(ext->children->type, XML_COMMENT_NODE);
    EXPECT_EQ(S(ext->children->content), " from the subset ");
    ASSERT_NE(ext->children->next, nullptr);
    EXPECT_EQ(ext->children->next->type, XML_PI_NODE);
    // The document's input and encoding name are back in place; the
    // subset's text declaration renamed nothing.
    EXPECT_EQ(c->input, docInput);
    EXPECT_EQ(c->inputNr, 1);
    EXPECT_EQ(S(c->encoding), "UTF-8");
    // The document refers to no entity, so the amount counted here comes from reading the subset.
    EXPECT_GT(c->sizeentities, 0u);

    // Freeing a context does not free its document. The tree, with the external subset attached,
    // is released first and the pointer cleared so that the context keeps no dangling reference.
    xmlFreeDoc(c->myDoc);
    c->myDoc = nullptr;
    xmlFreeParserCtxt(c);
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(dtd.c_str());
    rmdir(dir);
}

}  // namespace
