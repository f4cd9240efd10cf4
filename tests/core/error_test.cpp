// The central raiser: text reports byte for byte, handler choice, last-error
// records, per-context caps, and the parser-style printers.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_internal.h"
#include "support/test_support.h"

#include <ostrel2/error.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/tree.h>

namespace {

// What the capturing handlers saw.
struct Seen {
    std::string text;                 // everything printed through the generic channel
    void *genericData = nullptr;      // data of the last generic call
    std::vector<std::string> records; // messages of structured calls
    void *structuredData = nullptr;
    std::vector<std::string> plain;   // messages of custom plain channels
    void *plainData = nullptr;
};
Seen seen;

void captureGeneric(void *ctx, const char *fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    seen.text += buf;
    seen.genericData = ctx;
}

void captureStructured(void *data, xmlError *err) {
    seen.records.push_back(err->message != nullptr ? err->message : "(null)");
    seen.structuredData = data;
}

void capturePlain(void *data, const char *fmt, ...) {
    EXPECT_STREQ(fmt, "%s");
    va_list ap;
    va_start(ap, fmt);
    seen.plain.push_back(va_arg(ap, const char *));
    va_end(ap);
    seen.plainData = data;
}

// Routes the thread's generic channel into `seen` and restores every
// per-thread setting the tests touch.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedWarnings = *__xmlGetWarningsDefaultValue();
        seen = Seen{};
        *__xmlGetWarningsDefaultValue() = 1;
        xmlResetLastError();
    }
    void TearDown() override {
        *__xmlGetWarningsDefaultValue() = savedWarnings;
        xmlResetLastError();
    }

    // The generic channel goes into `seen`, with no structured handler; the
    // previous handlers come back after the test.
    testsupport::ScopedHandler<xmlGenericErrorFunc> generic{
        __xmlGenericError(), __xmlGenericErrorContext(), captureGeneric, &seen};
    testsupport::ScopedHandler<xmlStructuredErrorFunc> structured{
        __xmlStructuredError(), __xmlStructuredErrorContext(), nullptr, nullptr};
    int savedWarnings = 1;
};

// Raises without a parser context, with the text report through the
// thread's generic channel.
void raise(int domain, xmlErrorLevel level, const char *file, int line,
           void *node, const char *msg) {
    __xmlRaiseError(nullptr, xmlParserError, nullptr, nullptr, node, domain,
                    XML_ERR_INTERNAL_ERROR, level, file, line, nullptr, nullptr,
                    nullptr, 0, 0, msg == nullptr ? nullptr : "%s", msg);
}

using testsupport::X;

// A parser input over a string, as the parser would hold it.
xmlParserInput makeInput(const char *filename, const char *text, std::size_t cursor,
                         int line) {
    xmlParserInput in{};
    in.filename = filename;
    in.base = X(text);
    in.cur = X(text) + cursor;
    in.end = X(text) + std::strlen(text);
    in.line = line;
    in.col = 1;
    return in;
}

// A parser context with the given input stack, nothing else.
struct FakeParser {
    xmlParserCtxt ctxt{};
    xmlParserInput *stack[4] = {};
    explicit FakeParser(std::initializer_list<xmlParserInput *> inputs) {
        for (xmlParserInput *in : inputs)
            stack[ctxt.inputNr++] = in;
        ctxt.inputTab = stack;
        ctxt.inputMax = 4;
        ctxt.input = ctxt.inputNr > 0 ? stack[ctxt.inputNr - 1] : nullptr;
        ctxt.userData = &ctxt;
    }
    ~FakeParser() { xmlResetError(&ctxt.lastError); }
    void report(int domain, int code, xmlErrorLevel level, xmlGenericErrorFunc channel,
                const char *msg) {
        __xmlRaiseError(nullptr, channel, nullptr, &ctxt, nullptr, domain, code, level,
                        nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg);
    }
};

// ---- Text report ----------------------------------------------------------------

TEST_F(ErrorTest, DomainAndLevelWords) {
    struct Case {
        int domain;
        const char *word;
    };
    const Case cases[] = {
        {0, ""}, {1, "parser "}, {2, ""}, {3, "namespace "}, {4, "validity "},
        {5, "HTML parser "}, {6, "memory "}, {7, "output "}, {8, "I/O "},
        {9, ""}, {10, ""}, {11, "XInclude "}, {12, "XPath "}, {13, "parser "},
        {14, "regexp "}, {15, ""}, {16, "Schemas parser "},
        {17, "Schemas validity "}, {18, "Relax-NG parser "},
        {19, "Relax-NG validity "}, {20, "Catalog "}, {21, "C14N "},
        {22, "XSLT "}, {23, "validity "}, {24, ""}, {25, ""}, {26, "module "},
        {27, "encoding "}, {28, "schematron "}, {29, "internal buffer "},
        {30, "URI "}, {31, ""},
    };
    for (const Case &c : cases) {
        seen.text.clear();
        raise(c.domain, XML_ERR_ERROR, "f.xml", 1, nullptr, "m");
        EXPECT_EQ(seen.text, std::string("f.xml:1: ") + c.word + "error : m\n")
            << "domain " << c.domain;
    }

    const struct {
        int level;
        const char *word;
    } levels[] = {{0, ": "}, {1, "warning : "}, {2, "error : "}, {3, "error : "}, {7, ""}};
    for (const auto &l : levels) {
        seen.text.clear();
        raise(XML_FROM_IO, static_cast<xmlErrorLevel>(l.level), "f.xml", 2, nullptr, "m");
        EXPECT_EQ(seen.text, std::string("f.xml:2: I/O ") + l.word + "m\n") << "level " << l.level;
    }
}

TEST_F(ErrorTest, LocationPrefixAndMessageEnd) {
    struct Case {
        int domain;
        const char *file;
        int line;
        const char *msg;
        const char *expected;
    };
    const Case cases[] = {
        {XML_FROM_PARSER, nullptr, 7, "w\n", "Entity: line 7: parser error : w\n"},
        {XML_FROM_DTD, nullptr, 3, "v", "Entity: line 3: validity error : v\n"},
        {XML_FROM_SCHEMASV, nullptr, 2, "s", "Entity: line 2: Schemas validity error : s\n"},
        {XML_FROM_RELAXNGP, nullptr, 9, "r", "Entity: line 9: Relax-NG parser error : r\n"},
        // Other domains print no entity line, and line 0 prints none at all.
        {XML_FROM_VALID, nullptr, 3, "v", "validity error : v\n"},
        {XML_FROM_TREE, nullptr, 5, "t", "error : t\n"},
        {XML_FROM_PARSER, nullptr, 0, "p", "parser error : p\n"},
        {XML_FROM_URI, "u.xml", 0, "u", "u.xml:0: URI error : u\n"},
        // A message that ends in a newline gets no second one.
        {XML_FROM_IO, "a", 1, "two\nlines\n", "a:1: I/O error : two\nlines\n"},
        {XML_FROM_IO, "a", 1, "", "a:1: I/O error : \n"},
    };
    for (const Case &c : cases) {
        seen.text.clear();
        raise(c.domain, XML_ERR_ERROR, c.file, c.line, nullptr, c.msg);
        EXPECT_EQ(seen.text, c.expected);
    }

    seen.text.clear();
    raise(XML_FROM_IO, XML_ERR_ERROR, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(seen.text, "I/O error : No error message provided\n");
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_STREQ(xmlGetLastError()->message, "No error message provided");
}

TEST_F(ErrorTest, XPathReportShowsExpressionAndCaret) {
    struct Case {
        const char *expr;
        int int1;
        const char *expected;
    };
    const std::string longExpr(200, 'x');
    const Case cases[] = {
        {"//a[", 3, "XPath error : e\n//a[\n   ^\n"},
        {"//a[", 0, "XPath error : e\n//a[\n^\n"},
        // A position that is not positive puts the caret in the first column,
        // also under an empty expression when the position is negative.
        {"//a[", -2, "XPath error : e\n//a[\n^\n"},
        {"", -1, "XPath error : e\n\n^\n"},
        // A position at or past the end of the expression shows no caret.
        {"//a[", 4, "XPath error : e\n"},
        {"", 0, "XPath error : e\n"},
        // Nor does one of 100 or more, however long the expression.
        {longExpr.c_str(), 100, "XPath error : e\n"},
    };
    for (const Case &c : cases) {
        seen.text.clear();
        __xmlRaiseError(nullptr, xmlParserError, nullptr, nullptr, nullptr, XML_FROM_XPATH,
                        XML_XPATH_EXPR_ERROR, XML_ERR_ERROR, nullptr, 0, c.expr, nullptr,
                        nullptr, c.int1, 0, "%s", "e");
        EXPECT_EQ(seen.text, c.expected) << "int1 " << c.int1;
    }

    seen.text.clear();
    __xmlRaiseError(nullptr, xmlParserError, nullptr, nullptr, nullptr, XML_FROM_XPATH,
                    XML_XPATH_EXPR_ERROR, XML_ERR_ERROR, nullptr, 0, longExpr.c_str(),
                    nullptr, nullptr, 99, 0, "%s", "Invalid expression\n");
    EXPECT_EQ(seen.text, "XPath error : Invalid expression\n" + longExpr + "\n" +
                             std::string(99, ' ') + "^\n");
}

// ---- Reports located by tree nodes ------------------------------------------

struct SmallTree {
    xmlDoc doc{};
    xmlNode root{};
    xmlNode item{};
    xmlAttr attr{};
    SmallTree() {
        doc.type = XML_DOCUMENT_NODE;
        doc.URL = X("main.xml");
        doc.doc = &doc;
        doc.children = doc.last = &root;
        root.type = XML_ELEMENT_NODE;
        root.name = X("root");
        root.line = 2;
        root.doc = &doc;
        root.parent = reinterpret_cast<xmlNode *>(&doc);
        root.children = root.last = &item;
        item.type = XML_ELEMENT_NODE;
        item.name = X("item");
        item.line = 12;
        item.doc = &doc;
        item.parent = &root;
        item.properties = &attr;
        attr.type = XML_ATTRIBUTE_NODE;
        attr.name = X("id");
        attr.doc = &doc;
        attr.parent = &item;
    }
};

TEST_F(ErrorTest, NodeReportNamesElementAndDocument) {
    SmallTree t;
    raise(XML_FROM_TREE, XML_ERR_ERROR, nullptr, 0, &t.item, "m");
    EXPECT_EQ(seen.text, "main.xml:12: element item: error : m\n");

    // An attribute is reported at its element.
    seen.text.clear();
    raise(XML_FROM_VALID, XML_ERR_ERROR, nullptr, 0, &t.attr, "a");
    EXPECT_EQ(seen.text, "main.xml:12: element item: validity error : a\n");
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_EQ(xmlGetLastError()->node, &t.item);
    EXPECT_EQ(xmlGetLastError()->line, 12);

    // A file given by the reporter wins and no walk happens.
    seen.text.clear();
    raise(XML_FROM_TREE, XML_ERR_ERROR, "given.xml", 4, &t.attr, "g");
    EXPECT_EQ(seen.text, "given.xml:4: error : g\n");
    EXPECT_EQ(xmlGetLastError()->node, &t.attr);
}

TEST_F(ErrorTest, NodeInsideIncludeNamesIncludedFile) {
    SmallTree t;
    xmlNode start{}, end{}, text{};
    xmlAttr href{};
    start.type = XML_XINCLUDE_START;
    start.properties = &href;
    href.type = XML_ATTRIBUTE_NODE;
    href.name = X("href");
    href.children = href.last = &text;
    text.type = XML_TEXT_NODE;
    text.content = const_cast<xmlChar *>(X("inc.xml"));
    end.type = XML_XINCLUDE_END;
    for (xmlNode *n : {&start, &end}) {
        n->doc = &t.doc;
        n->parent = &t.root;
    }

    // root: start, item, end: the item comes from inc.xml.
    t.root.children = &start;
    start.next = &t.item;
    t.item.prev = &start;
    t.item.next = &end;
    end.prev = &t.item;
    t.root.last = &end;
    raise(XML_FROM_TREE, XML_ERR_ERROR, nullptr, 0, &t.item, "m");
    EXPECT_EQ(seen.text, "inc.xml:12: element item: error : m\n");

    // root: start, end, item: the inclusion is closed before the item.
    t.root.children = &start;
    start.next = &end;
    end.prev = &start;
    end.next = &t.item;
    t.item.prev = &end;
    t.item.next = nullptr;
    t.root.last = &t.item;
    seen.text.clear();
    raise(XML_FROM_TREE, XML_ERR_ERROR, nullptr, 0, &t.item, "m");
    EXPECT_EQ(seen.text, "main.xml:12: element item: error : m\n");
}

TEST_F(ErrorTest, NodeLineFallsBackForBigLineNumbers) {
    SmallTree t;
    xmlNode text{};
    text.type = XML_TEXT_NODE;
    text.line = 65535;
    text.psvi = reinterpret_cast<void *>(static_cast<std::intptr_t>(70000));
    text.parent = &t.item;
    text.doc = &t.doc;
    t.item.children = t.item.last = &text;
    t.item.line = 65535;
    raise(XML_FROM_TREE, XML_ERR_ERROR, nullptr, 0, &t.item, "m");
    EXPECT_EQ(seen.text, "main.xml:70000: element item: error : m\n");
    EXPECT_EQ(xmlGetLastError()->line, 70000);
}

// ---- Reports with a parser context -----------------------------------------

TEST_F(ErrorTest, ParserReportShowsLineAndCaret) {
    const char *text = "<a>\n<b>bad</b>\n</a>\n";
    xmlParserInput in = makeInput("doc.xml", text, 7, 2);
    FakeParser p({&in});
    p.report(XML_FROM_PARSER, XML_ERR_INVALID_CHAR, XML_ERR_FATAL, xmlParserError,
             "Char 0x0 out of allowed range\n");
    EXPECT_EQ(seen.text,
              "doc.xml:2: parser error : Char 0x0 out of allowed range\n"
              "<b>bad</b>\n"
              "   ^\n");
    ASSERT_NE(xmlCtxtGetLastError(&p.ctxt), nullptr);
    EXPECT_STREQ(p.ctxt.lastError.file, "doc.xml");
    EXPECT_EQ(p.ctxt.lastError.line, 2);
    EXPECT_EQ(p.ctxt.lastError.ctxt, &p.ctxt);
}

TEST_F(ErrorTest, ParserReportInsideEntityShowsBothInputs) {
    const char *outer = "<doc>&ent;</doc>";
    const char *inner = "text <oops";
    xmlParserInput doc = makeInput("doc.xml", outer, 5, 4);
    xmlParserInput ent = makeInput(nullptr, inner, 5, 1);
    FakeParser p({&doc, &ent});
    p.report(XML_FROM_PARSER, XML_ERR_GT_REQUIRED, XML_ERR_FATAL, xmlParserError, "m\n");
    EXPECT_EQ(seen.text,
              "doc.xml:4: parser error : m\n"
              "<doc>&ent;</doc>\n"
              "     ^\n"
              "Entity: line 1: \n"
              "text <oops\n"
              "     ^\n");
    // The record is located in the named input.
    EXPECT_STREQ(p.ctxt.lastError.file, "doc.xml");
    EXPECT_EQ(p.ctxt.lastError.line, 4);
}

TEST_F(ErrorTest, ParserReportLocationPrefix) {
    struct Case {
        const char *filename;  // of the only input; no input at all when "-"
        int line;
        int domain;
        const char *expected;
    };
    const Case cases[] = {
        // An unnamed input is located as an entity line, for the parser domain only.
        {nullptr, 3, XML_FROM_PARSER, "Entity: line 3: parser error : m\n<a/>\n^\n"},
        {nullptr, 3, XML_FROM_NAMESPACE, "namespace error : m\n<a/>\n^\n"},
        {nullptr, 0, XML_FROM_PARSER, "parser error : m\n<a/>\n^\n"},
        // A named input is always located, whatever the domain.
        {"d.xml", 0, XML_FROM_VALID, "d.xml:0: validity error : m\n<a/>\n^\n"},
        // A context without input prints neither location nor lines.
        {"-", 5, XML_FROM_PARSER, "parser error : m\n"},
    };
    for (const Case &c : cases) {
        const bool noInput = c.filename != nullptr && std::strcmp(c.filename, "-") == 0;
        xmlParserInput in = makeInput(noInput ? nullptr : c.filename, "<a/>", 0, c.line);
        FakeParser p({&in});
        if (noInput) {
            p.ctxt.inputNr = 0;
            p.ctxt.input = nullptr;
        }
        seen.text.clear();
        p.report(c.domain, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, xmlParserError, "m");
        EXPECT_EQ(seen.text, c.expected) << c.domain << " " << c.line;
    }

    // A file named by the reporter goes into the record; the text report
    // still locates the report in the context's input.
    xmlParserInput in = makeInput("in.xml", "<a/>", 0, 4);
    FakeParser p({&in});
    seen.text.clear();
    __xmlRaiseError(nullptr, xmlParserError, nullptr, &p.ctxt, nullptr, XML_FROM_IO,
                    XML_IO_ENOENT, XML_ERR_ERROR, "given.xml", 9, nullptr, nullptr,
                    nullptr, 0, 0, "%s", "m");
    EXPECT_EQ(seen.text, "in.xml:4: I/O error : m\n<a/>\n^\n");
    EXPECT_STREQ(p.ctxt.lastError.file, "given.xml");
    EXPECT_EQ(p.ctxt.lastError.line, 9);
}

TEST_F(ErrorTest, EveryLibraryPrinterChannelGetsTheTextReport) {
    const xmlGenericErrorFunc printers[] = {xmlParserError, xmlParserWarning,
                                            xmlParserValidityError,
                                            xmlParserValidityWarning};
    xmlParserInput in = makeInput("doc.xml", "<a>x</a>", 3, 1);
    for (xmlGenericErrorFunc printer : printers) {
        FakeParser p({&in});
        seen.text.clear();
        p.report(XML_FROM_DTD, XML_DTD_NOT_EMPTY, XML_ERR_WARNING, printer, "m\n");
        EXPECT_EQ(seen.text, "doc.xml:1: validity warning : m\n<a>x</a>\n   ^\n");
        EXPECT_EQ(seen.genericData, &seen);
    }
}

TEST_F(ErrorTest, ContextLineLimits) {
    struct Case {
        std::string text;
        std::size_t cursor;
        std::string expected;
    };
    std::string xs(120, 'x');
    std::string euros;
    for (int i = 0; i < 40; i++)
        euros += "\xE2\x82\xAC";  // three bytes each
    const Case cases[] = {
        // A cursor 100 bytes into a long line shows the 80 bytes before it.
        {xs, 100, std::string(80, 'x') + "\n" + std::string(79, ' ') + "^\n"},
        // The line is cut to whole characters within 80 bytes.
        {euros, euros.size(), [&] {
             std::string line;
             for (int i = 0; i < 26; i++)
                 line += "\xE2\x82\xAC";
             return line + "\n" + std::string(78, ' ') + "^\n";
         }()},
        // Tabs stay tabs in the caret line.
        {"\tab\n", 2, "\tab\n\t ^\n"},
        // A cursor on a line end shows the line before it.
        {"first\nsecond\n", 12, "second\n      ^\n"},
        {"", 0, "\n^\n"},
    };
    for (const Case &c : cases) {
        seen.text.clear();
        xmlParserInput in = makeInput("f", c.text.c_str(), c.cursor, 1);
        xmlParserPrintFileContext(&in);
        EXPECT_EQ(seen.text, c.expected) << c.text;
    }
    seen.text.clear();
    xmlParserPrintFileContext(nullptr);
    xmlParserInput none{};
    xmlParserPrintFileContext(&none);
    EXPECT_EQ(seen.text, "");
}

// ---- Handler choice -----------------------------------------------------------

TEST_F(ErrorTest, StructuredHandlerChoiceOrder) {
    xmlSAXHandler sax{};
    xmlParserInput in = makeInput("doc.xml", "<a/>", 0, 1);
    FakeParser p({&in});
    p.ctxt.sax = &sax;
    int userData = 0;
    p.ctxt.userData = &userData;
    int threadCtx = 0, argCtx = 0;
    xmlSetStructuredErrorFunc(&threadCtx, captureStructured);

    // 1. The handler passed by the reporter wins.
    sax.initialized = XML_SAX2_MAGIC;
    sax.serror = captureStructured;
    __xmlRaiseError(captureStructured, nullptr, &argCtx, &p.ctxt, nullptr, XML_FROM_PARSER,
                    1, XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "one");
    EXPECT_EQ(seen.structuredData, &argCtx);

    // 2. Then the structured slot of a version-2 handler, with the user data.
    p.report(XML_FROM_PARSER, 1, XML_ERR_ERROR, nullptr, "two");
    EXPECT_EQ(seen.structuredData, &userData);

    // 3. A version-1 handler's slot is not read: the thread's handler is used.
    sax.initialized = 1;
    p.report(XML_FROM_PARSER, 1, XML_ERR_ERROR, nullptr, "three");
    EXPECT_EQ(seen.structuredData, &threadCtx);

    // The handler slot is only consulted for parser-related domains.
    sax.initialized = XML_SAX2_MAGIC;
    __xmlRaiseError(nullptr, nullptr, nullptr, &p.ctxt, nullptr, XML_FROM_XPATH, 1,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "four");
    EXPECT_EQ(seen.structuredData, &threadCtx);

    EXPECT_EQ(seen.records, (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(seen.text, "");
    EXPECT_TRUE(seen.plain.empty());
}

TEST_F(ErrorTest, PlainChannelChoiceOrder) {
    xmlSAXHandler sax{};
    sax.warning = capturePlain;
    sax.error = capturePlain;
    xmlParserInput in = makeInput("doc.xml", "<a/>", 0, 1);
    FakeParser p({&in});
    int userData = 0, argData = 0;
    p.ctxt.userData = &userData;

    // A channel passed by the reporter gets the message alone.
    __xmlRaiseError(nullptr, capturePlain, &argData, nullptr, nullptr, XML_FROM_IO, 1,
                    XML_ERR_ERROR, "f", 1, nullptr, nullptr, nullptr, 0, 0, "%s", "arg");
    EXPECT_EQ(seen.plainData, &argData);

    // With a parser context: the handler's warning or error slot, with the
    // user data; fatal errors use the error slot.
    p.ctxt.sax = &sax;
    p.report(XML_FROM_PARSER, 1, XML_ERR_WARNING, nullptr, "warn");
    EXPECT_EQ(seen.plainData, &userData);
    sax.warning = nullptr;
    p.report(XML_FROM_PARSER, 1, XML_ERR_FATAL, nullptr, "fatal");
    p.report(XML_FROM_PARSER, 1, XML_ERR_WARNING, nullptr, "dropped: no warning slot");
    EXPECT_EQ(seen.plain, (std::vector<std::string>{"arg", "warn", "fatal"}));
    EXPECT_EQ(seen.text, "");

    // A context without handler goes to the thread's generic handler, with
    // the context as data; that handler is not a library printer, so it
    // gets the message alone.
    p.ctxt.sax = nullptr;
    p.report(XML_FROM_NAMESPACE, 1, XML_ERR_ERROR, nullptr, "nosax\n");
    EXPECT_EQ(seen.text, "nosax\n");
    EXPECT_EQ(seen.genericData, &p.ctxt);

    // Without a context: the thread's generic handler and context.
    seen.text.clear();
    __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, 1,
                    XML_ERR_ERROR, "f", 1, nullptr, nullptr, nullptr, 0, 0, "%s", "plain");
    EXPECT_EQ(seen.text, "plain");
    EXPECT_EQ(seen.genericData, &seen);
}

TEST_F(ErrorTest, StreamChannelsGetTheTextReport) {
    for (bool useFprintf : {false, true}) {
        char *buf = nullptr;
        std::size_t len = 0;
        FILE *out = open_memstream(&buf, &len);
        ASSERT_NE(out, nullptr);
        xmlGenericErrorFunc channel =
            useFprintf ? reinterpret_cast<xmlGenericErrorFunc>(reinterpret_cast<void (*)()>(&std::fprintf))
                       : xmlGenericErrorDefaultFunc;
        if (!useFprintf)
            *__xmlGenericErrorContext() = out;  // the default channel prints there
        __xmlRaiseError(nullptr, channel, out, nullptr, nullptr, XML_FROM_OUTPUT,
                        XML_SAVE_NOT_UTF8, XML_ERR_ERROR, "out.xml", 3, nullptr, nullptr,
                        nullptr, 0, 0, "%s", "string is not in UTF-8\n");
        std::fclose(out);
        EXPECT_EQ(std::string(buf, len), "out.xml:3: output error : string is not in UTF-8\n")
            << (useFprintf ? "fprintf" : "default");
        std::free(buf);
        *__xmlGenericErrorContext() = &seen;
    }
    EXPECT_EQ(seen.text, "");
}

TEST_F(ErrorTest, HandlerSetters) {
    xmlSetGenericErrorFunc(&seen, nullptr);
    EXPECT_EQ(*__xmlGenericError(), xmlGenericErrorDefaultFunc);
    EXPECT_EQ(*__xmlGenericErrorContext(), &seen);

    xmlGenericErrorFunc mine = captureGeneric;
    initGenericErrorDefaultFunc(&mine);
    EXPECT_EQ(*__xmlGenericError(), captureGeneric);
    initGenericErrorDefaultFunc(nullptr);
    EXPECT_EQ(*__xmlGenericError(), xmlGenericErrorDefaultFunc);

    int ctx = 0;
    xmlSetStructuredErrorFunc(&ctx, captureStructured);
    EXPECT_EQ(*__xmlStructuredError(), captureStructured);
    EXPECT_EQ(*__xmlStructuredErrorContext(), &ctx);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(*__xmlStructuredError(), nullptr);

    // The default channel adopts standard error when no stream is set.
    *__xmlGenericErrorContext() = nullptr;
    xmlGenericErrorDefaultFunc(nullptr, "%s", "");
    EXPECT_EQ(*__xmlGenericErrorContext(), stderr);
}

// ---- Filters and caps ---------------------------------------------------------

TEST_F(ErrorTest, WarningsDroppedWhenTheFlagIsOff) {
    raise(XML_FROM_IO, XML_ERR_ERROR, "f", 1, nullptr, "kept");
    *__xmlGetWarningsDefaultValue() = 0;
    seen.text.clear();
    raise(XML_FROM_IO, XML_ERR_WARNING, "f", 1, nullptr, "warning");
    EXPECT_EQ(seen.text, "");
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_STREQ(xmlGetLastError()->message, "kept");
    raise(XML_FROM_IO, XML_ERR_ERROR, "f", 1, nullptr, "error");
    EXPECT_STREQ(xmlGetLastError()->message, "error");

    // Code 0 is never reported.
    seen.text.clear();
    __xmlRaiseError(nullptr, xmlParserError, nullptr, nullptr, nullptr, XML_FROM_IO, 0,
                    XML_ERR_ERROR, "f", 1, nullptr, nullptr, nullptr, 0, 0, "none");
    EXPECT_EQ(seen.text, "");
    EXPECT_STREQ(xmlGetLastError()->message, "error");
}

TEST_F(ErrorTest, ParserContextCapsEachKindAtOneHundred) {
    xmlParserInput in = makeInput("doc.xml", "<a/>", 0, 1);
    FakeParser p({&in});
    xmlSetStructuredErrorFunc(nullptr, captureStructured);
    auto report = [&](xmlErrorLevel level, int i) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "%s %d", level == XML_ERR_WARNING ? "w" : "e", i);
        p.report(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR, level, nullptr, msg);
    };
    for (int i = 1; i <= 101; i++)
        report(i % 2 ? XML_ERR_ERROR : XML_ERR_FATAL, i);
    EXPECT_EQ(seen.records.size(), 100u);
    EXPECT_STREQ(xmlGetLastError()->message, "e 100");
    EXPECT_STREQ(p.ctxt.lastError.message, "e 100");

    // Warnings are counted on their own.
    for (int i = 1; i <= 101; i++)
        report(XML_ERR_WARNING, i);
    EXPECT_EQ(seen.records.size(), 200u);
    EXPECT_STREQ(xmlGetLastError()->message, "w 100");

    // The counters stay at the cap however many more reports come: a
    // 16-bit count must not wrap round and start reporting again.
    for (int i = 0; i < 70000; i++)
        report(i % 2 ? XML_ERR_ERROR : XML_ERR_WARNING, 0);
    EXPECT_EQ(seen.records.size(), 200u);
    EXPECT_EQ(p.ctxt.nbErrors, 100);
    EXPECT_EQ(p.ctxt.nbWarnings, 100);

    // Warnings dropped because the warnings flag is off count for nothing.
    xmlParserInput in2 = makeInput("doc.xml", "<a/>", 0, 1);
    FakeParser q({&in2});
    *__xmlGetWarningsDefaultValue() = 0;
    for (int i = 0; i < 150; i++)
        q.report(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR, XML_ERR_WARNING, nullptr, "off");
    EXPECT_EQ(q.ctxt.nbWarnings, 0);
    *__xmlGetWarningsDefaultValue() = 1;
    q.report(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR, XML_ERR_WARNING, nullptr, "on");
    EXPECT_EQ(q.ctxt.nbWarnings, 1);
    EXPECT_EQ(seen.records.back(), "on");

    // Other domains are not counted against the context.
    __xmlRaiseError(nullptr, nullptr, nullptr, &p.ctxt, nullptr, XML_FROM_XPATH, 1,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "xpath");
    EXPECT_EQ(seen.records.back(), "xpath");
}

TEST_F(ErrorTest, EachThreadHasItsOwnLastErrorAndHandlers) {
    raise(XML_FROM_IO, XML_ERR_ERROR, "main.xml", 1, nullptr, "main");
    std::string inThread;
    bool threadSawNoError = false;
    std::vector<std::string> threadRecords;
    std::thread worker([&] {
        threadSawNoError = xmlGetLastError() == nullptr;
        // The main thread's structured handler is not this thread's.
        xmlSetStructuredErrorFunc(&threadRecords, [](void *data, xmlError *err) {
            static_cast<std::vector<std::string> *>(data)->push_back(err->message);
        });
        __xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, 1,
                        XML_ERR_ERROR, "t.xml", 1, nullptr, nullptr, nullptr, 0, 0,
                        "%s", "worker");
        if (xmlGetLastError() != nullptr)
            inThread = xmlGetLastError()->message;
        xmlResetLastError();
    });
    worker.join();
    EXPECT_TRUE(threadSawNoError);
    EXPECT_EQ(inThread, "worker");
    EXPECT_EQ(threadRecords, (std::vector<std::string>{"worker"}));
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_STREQ(xmlGetLastError()->message, "main");
    EXPECT_EQ(*__xmlStructuredError(), nullptr);
}

// ---- Records --------------------------------------------------------------------

TEST_F(ErrorTest, LastErrorCopiesAndResets) {
    xmlParserInput in = makeInput("doc.xml", "<a/>", 1, 3);
    FakeParser p({&in});
    __xmlRaiseError(nullptr, xmlParserError, nullptr, &p.ctxt, nullptr, XML_FROM_PARSER,
                    XML_ERR_NAME_REQUIRED, XML_ERR_FATAL, nullptr, 0, "s1", "s2", "s3", 5, 0,
                    "%s %d\n", "name", 42);
    xmlError *ctxtErr = xmlCtxtGetLastError(&p.ctxt);
    xmlError *last = xmlGetLastError();
    ASSERT_NE(ctxtErr, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(ctxtErr, last);
    for (xmlError *e : {ctxtErr, last}) {
        EXPECT_EQ(e->domain, XML_FROM_PARSER);
        EXPECT_EQ(e->code, XML_ERR_NAME_REQUIRED);
        EXPECT_EQ(e->level, XML_ERR_FATAL);
        EXPECT_STREQ(e->message, "name 42\n");
        EXPECT_STREQ(e->file, "doc.xml");
        EXPECT_EQ(e->line, 3);
        EXPECT_EQ(e->int2, 1);  // the input's column
        EXPECT_STREQ(e->str1, "s1");
        EXPECT_STREQ(e->str2, "s2");
        EXPECT_STREQ(e->str3, "s3");
        EXPECT_EQ(e->int1, 5);
        EXPECT_EQ(e->ctxt, &p.ctxt);
    }
    // Deep copies: the thread's record owns its own strings.
    EXPECT_NE(ctxtErr->message, last->message);
    EXPECT_NE(ctxtErr->file, last->file);

    p.ctxt.errNo = XML_ERR_NAME_REQUIRED;
    xmlCtxtResetLastError(&p.ctxt);
    EXPECT_EQ(p.ctxt.errNo, 0);
    EXPECT_EQ(xmlCtxtGetLastError(&p.ctxt), nullptr);
    EXPECT_NE(xmlGetLastError(), nullptr);
    xmlResetLastError();
    EXPECT_EQ(xmlGetLastError(), nullptr);
    EXPECT_EQ(xmlCtxtGetLastError(nullptr), nullptr);
    xmlCtxtResetLastError(nullptr);

    // Arguments that point into the record being replaced stay valid.
    raise(XML_FROM_IO, XML_ERR_ERROR, "f", 1, nullptr, "first");
    raise(XML_FROM_IO, XML_ERR_ERROR, xmlGetLastError()->file, 1, nullptr,
          xmlGetLastError()->message);
    EXPECT_STREQ(xmlGetLastError()->message, "first");
    EXPECT_STREQ(xmlGetLastError()->file, "f");
}

TEST_F(ErrorTest, CopyAndResetError) {
    xmlError from{};
    xmlError to{};
    EXPECT_EQ(xmlCopyError(nullptr, &to), -1);
    EXPECT_EQ(xmlCopyError(&from, nullptr), -1);

    raise(XML_FROM_URI, XML_ERR_WARNING, "u", 9, nullptr, "msg");
    ASSERT_EQ(xmlCopyError(xmlGetLastError(), &from), 0);
    EXPECT_STREQ(from.message, "msg");
    EXPECT_STREQ(from.file, "u");
    EXPECT_NE(from.message, xmlGetLastError()->message);

    // Onto a record that already holds strings, and onto itself.
    raise(XML_FROM_URI, XML_ERR_ERROR, "v", 1, nullptr, "other");
    ASSERT_EQ(xmlCopyError(xmlGetLastError(), &to), 0);
    ASSERT_EQ(xmlCopyError(&from, &to), 0);
    ASSERT_EQ(xmlCopyError(&to, &to), 0);
    EXPECT_STREQ(to.message, "msg");
    EXPECT_STREQ(to.file, "u");
    EXPECT_EQ(to.line, 9);
    EXPECT_EQ(to.level, XML_ERR_WARNING);
    EXPECT_EQ(to.domain, XML_FROM_URI);

    xmlResetError(&to);
    xmlResetError(&from);
    const xmlError zero{};
    EXPECT_EQ(std::memcmp(&to, &zero, sizeof zero), 0);
    EXPECT_EQ(from.message, nullptr);
    xmlResetError(nullptr);

    // An empty record is left alone, strings and all.
    xmlError empty{};
    char keep[] = "keep";
    empty.message = keep;
    xmlResetError(&empty);
    EXPECT_EQ(empty.message, keep);
}

TEST_F(ErrorTest, SimpleErrorAndMemoryHelper) {
    struct Case {
        const char *extra;
        const char *message;
    };
    const Case memoryCases[] = {
        {"building node", "Memory allocation failed : building node\n"},
        {nullptr, "Memory allocation failed\n"},
    };
    for (const Case &c : memoryCases) {
        __xmlSimpleError(XML_FROM_TREE, XML_ERR_NO_MEMORY, nullptr, "ignored %s", c.extra);
        const xmlError *e = xmlGetLastError();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->domain, XML_FROM_TREE);
        EXPECT_EQ(e->code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(e->level, XML_ERR_FATAL);
        EXPECT_STREQ(e->message, c.message);
        if (c.extra != nullptr)
            EXPECT_STREQ(e->str1, c.extra);
        else
            EXPECT_EQ(e->str1, nullptr);
    }

    // Any other code: an error with the caller's format and extra as str1.
    __xmlSimpleError(XML_FROM_BUFFER, XML_BUF_OVERFLOW, nullptr, "size overflow: %s\n", "text");
    const xmlError *e = xmlGetLastError();
    EXPECT_EQ(e->domain, XML_FROM_BUFFER);
    EXPECT_EQ(e->code, XML_BUF_OVERFLOW);
    EXPECT_EQ(e->level, XML_ERR_ERROR);
    EXPECT_STREQ(e->message, "size overflow: text\n");
    EXPECT_STREQ(e->str1, "text");

    seen.text.clear();
    ostrel2::errMemory(XML_FROM_URI, "escaping URI value");
    // The thread's handler here is not a library printer: the message alone.
    EXPECT_EQ(seen.text, "Memory allocation failed : escaping URI value\n");
    EXPECT_EQ(xmlGetLastError()->level, XML_ERR_FATAL);
    ostrel2::errMemory(XML_FROM_CATALOG, nullptr, nullptr, XML_ERR_ERROR);
    EXPECT_EQ(xmlGetLastError()->level, XML_ERR_ERROR);
    EXPECT_EQ(xmlGetLastError()->domain, XML_FROM_CATALOG);
    EXPECT_STREQ(xmlGetLastError()->message, "Memory allocation failed\n");
}

TEST_F(ErrorTest, LongMessages) {
    std::string medium(30000, 'm');
    raise(XML_FROM_IO, XML_ERR_ERROR, "f", 1, nullptr, medium.c_str());
    EXPECT_EQ(std::string(xmlGetLastError()->message), medium);

    // A message that would need a buffer of 64,000 bytes or more keeps what
    // the last buffer held.
    std::string huge(70000, 'h');
    raise(XML_FROM_IO, XML_ERR_ERROR, "f", 1, nullptr, huge.c_str());
    EXPECT_EQ(std::string(xmlGetLastError()->message), std::string(149, 'h'));
}

// ---- Parser-style printers ------------------------------------------------------

TEST_F(ErrorTest, ParserPrinters) {
    const char *text = "<a>\n<b>bad</b>\n";
    xmlParserInput in = makeInput("doc.xml", text, 7, 2);
    FakeParser p({&in});
    xmlParserError(&p.ctxt, "%s %d\n", "oops", 1);
    EXPECT_EQ(seen.text, "doc.xml:2: error: oops 1\n<b>bad</b>\n   ^\n");

    seen.text.clear();
    xmlParserWarning(nullptr, "%s\n", "careful");
    EXPECT_EQ(seen.text, "warning: careful\n");

    // Inside an unnamed entity: the named input first, then the entity.
    xmlParserInput ent = makeInput(nullptr, "abc", 1, 1);
    FakeParser q({&in, &ent});
    seen.text.clear();
    xmlParserWarning(&q.ctxt, "w\n");
    EXPECT_EQ(seen.text,
              "doc.xml:2: warning: w\n<b>bad</b>\n   ^\n"
              "Entity: line 1: \nabc\n ^\n");

    seen.text.clear();
    xmlParserPrintFileInfo(&ent);
    xmlParserPrintFileInfo(&in);
    xmlParserPrintFileInfo(nullptr);
    EXPECT_EQ(seen.text, "Entity: line 1: doc.xml:2: ");
}

TEST_F(ErrorTest, ValidityPrintersAndHeadLines) {
    const char *text = "<a>\n<b>bad</b>\n";
    xmlParserInput in = makeInput("doc.xml", text, 7, 2);
    FakeParser p({&in});

    // A head line prints alone; the next report then prints no location.
    xmlParserValidityError(&p.ctxt, "%s:\n", "Content model");
    EXPECT_EQ(seen.text, "Content model:\n");
    seen.text.clear();
    xmlParserValidityError(&p.ctxt, "%s\n", "detail");
    EXPECT_EQ(seen.text, "validity error: detail\n<b>bad</b>\n   ^\n");
    seen.text.clear();
    xmlParserValidityError(&p.ctxt, "%s\n", "again");
    EXPECT_EQ(seen.text, "doc.xml:2: validity error: again\n<b>bad</b>\n   ^\n");

    seen.text.clear();
    xmlParserValidityWarning(&p.ctxt, "%s\n", "warn");
    EXPECT_EQ(seen.text, "doc.xml:2: validity warning: warn\n<b>bad</b>\n   ^\n");
    // A format ending in ':' chooses no input, so neither location nor lines.
    seen.text.clear();
    xmlParserValidityWarning(&p.ctxt, "%s:", "head");
    EXPECT_EQ(seen.text, "validity warning: head:");
    seen.text.clear();
    xmlParserValidityWarning(nullptr, "x\n");
    EXPECT_EQ(seen.text, "validity warning: x\n");
}

TEST_F(ErrorTest, RaiserWithValidityPrinterBuildsTheTextReport) {
    const char *text = "<a>\n<b>bad</b>\n";
    xmlParserInput in = makeInput("doc.xml", text, 7, 2);
    FakeParser p({&in});
    __xmlRaiseError(nullptr, xmlParserValidityError, &p.ctxt, &p.ctxt, nullptr,
                    XML_FROM_DTD, XML_DTD_UNKNOWN_ELEM, XML_ERR_ERROR, nullptr, 0, "b",
                    nullptr, nullptr, 0, 0, "No declaration for element %s\n", "b");
    EXPECT_EQ(seen.text,
              "doc.xml:2: validity error : No declaration for element b\n"
              "<b>bad</b>\n   ^\n");
}

}  // namespace
