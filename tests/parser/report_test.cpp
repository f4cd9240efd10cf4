// The parser's reporters: the fixed message table, and what each kind of
// report does to the context.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>

#include "parser/parser_test_util.h"
#include "support/test_support.h"

#include "parser/parser_internal.h"

namespace {

using ptest::Ctxt;
using testsupport::ErrorCapture;
using testsupport::X;

// Calls the parser's reporting functions directly, without parsing a document, and checks three
// results: the text delivered, the fields of the structured error, and the flags left on the
// context. Most tests pair a parser context with an ErrorCapture, which must exist before the
// report whose arrival it counts. The channel test installs its own callbacks instead, and these
// write to vectors through the two file-level pointers seen and structured. The remaining cases
// cover conditions that change delivery: recovery, a stopped parser, a null context and a long run
// of identical errors.
TEST(ParserReport, FatalTextsComeFromTheTable) {
    struct Case {
        int code;
        const char *extra;
        const char *message;
    };
    // A non-null extra is joined to the table text with a colon and a space, and a newline ends
    // the result: code 110 with "NCName" gives "Name too long: NCName\n". Codes 2 and 109 have no
    // text of their own, so they show the default with and without an extra.
    const Case cases[] = {
        {1, "Unfinished entity outside the DTD", "internal error: Unfinished entity outside the DTD\n"},
        {4, nullptr, "Document is empty\n"},
        {33, nullptr, "String not started expecting ' or \"\n"},
        {34, nullptr, "String not closed expecting \" or '\n"},
        {52, nullptr, "MixedContentDecl : '|' or ')*' expected\n"},
        {62, nullptr, "Sequence ']]>' not allowed in content\n"},
        {89, nullptr, "Detected an entity reference loop\n"},
        {110, "NCName", "Name too long: NCName\n"},
        {2, nullptr, "Unregistered error message\n"},
        {109, "detail", "Unregistered error message: detail\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        ostrel2::parser::reportFatal(ctxt.get(), c.code, c.extra);
        // ASSERT rather than EXPECT, because reports[0] is read next and must exist.
        ASSERT_EQ(errors.count(), 1u);
        const auto &r = errors.reports[0];
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.domain, XML_FROM_PARSER);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.level, XML_ERR_FATAL);
        // A null extra has to stay distinguishable from an empty string, so its presence is
        // checked apart from its value.
        EXPECT_EQ(r.hasStr1, c.extra != nullptr);
        if (c.extra != nullptr) {
            EXPECT_EQ(r.str1, c.extra);
        }
    }
}

TEST(ParserReport, TableHasATextForEveryCode) {
    // The codes that have a text of their own; all others in 1..110 share
    // the default.
    const int own[] = {1,  4,  5,  6,  7,  8,  18, 19, 20, 21, 23, 24, 25, 33, 34, 36, 37, 38, 39,
                       43, 44, 46, 48, 49, 50, 51, 52, 54, 55, 56, 57, 59, 60, 61, 62, 64, 67, 69,
                       70, 71, 73, 74, 75, 78, 79, 80, 82, 83, 84, 85, 86, 88, 89, 92, 95, 96, 110};
    // Sized 111 so that code 110 is a valid index; slot 0 is not used.
    std::vector<bool> hasOwn(111, false);
    for (int code : own) hasOwn[code] = true;
    for (int code = 1; code <= 110; code++) {
        std::string text = ostrel2::parser::fatalMessage(code);
        // Works in both directions: a listed code that falls back to the default fails, and so
        // does an unlisted code that gains a text. Code 2 is unlisted, so its text must equal the
        // default.
        EXPECT_EQ(text == "Unregistered error message", !hasOwn[code]) << code;
        // The table holds bare texts because reportFatal puts any extra after them and then ends
        // the line; a newline stored here would split or double the line end.
        EXPECT_EQ(text.find('\n'), std::string::npos) << code;
    }
}

TEST(ParserReport, PushStateTextsAndTheOneWithoutNewline) {
    using ostrel2::parser::pushStateMessage;
    EXPECT_STREQ(pushStateMessage(XML_PARSER_PI), "PP: internal error, state == PI\n");
    // Unlike the PI and PUBLIC_LITERAL texts, this one ends without a newline, and the exact
    // comparison keeps it so.
    EXPECT_STREQ(pushStateMessage(XML_PARSER_IGNORE), "PP: internal error, state == IGNORE");
    EXPECT_STREQ(pushStateMessage(XML_PARSER_PUBLIC_LITERAL),
                 "PP: internal error, state == PUBLIC_LITERAL\n");
    // States without a text, and numbers that are no state such as 99, give null rather than a
    // default, so a caller has to test the result before using it.
    EXPECT_EQ(pushStateMessage(XML_PARSER_CONTENT), nullptr);
    EXPECT_EQ(pushStateMessage(XML_PARSER_EOF), nullptr);
    EXPECT_EQ(pushStateMessage(99), nullptr);
}

// What each kind of report does to the context's flags.
TEST(ParserReport, EachKindMovesItsOwnFlags) {
    // The rows below fill these fields by position, so changing their order changes what every row
    // expects.
    struct Effect {
        int errNo, wellFormed, nsWellFormed, valid, disableSAX;
    };
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; the
        // context is their only input.
        void (*report)(xmlParserCtxt *);
        Effect after;
    };
    // The warning rows leave {0, 1, 1, 1, 0}, the values of an untouched context. Against that, a
    // fatal kind clears wellFormed and sets disableSAX, a plain error sets only errNo, a namespace
    // error also clears nsWellFormed, and a validity error also clears valid.
    const Case cases[] = {
        {"fatal", [](xmlParserCtxt *c) { ostrel2::parser::reportFatal(c, 4,
                                                                      nullptr); }, {4, 0, 1, 1, 1}},
        {"fatal text", [](xmlParserCtxt *c) { ostrel2::parser::reportFatalMsg(
            c, 77, "x"); }, {77, 0, 1, 1, 1}},
        {"error", [](xmlParserCtxt *c) { ostrel2::parser::reportErrorStr(c, 27, "e\n", nullptr); },
         {27, 1, 1, 1, 0}},
        {"warning", [](xmlParserCtxt *c) { ostrel2::parser::reportWarning(c, 97, "w\n", nullptr); },
         {0, 1, 1, 1, 0}},
        {"namespace error",
         [](xmlParserCtxt *c) { ostrel2::parser::reportNsError(c, 201, "ns\n", nullptr, nullptr,
                                                               nullptr); },
         {201, 1, 0, 1, 0}},
        {"namespace warning",
         [](xmlParserCtxt *c) { ostrel2::parser::reportNsWarning(c, "nsw\n", nullptr, nullptr); },
         {0, 1, 1, 1, 0}},
        {"validity", [](xmlParserCtxt *c) { ostrel2::parser::reportValidity(c, 538, "v\n", nullptr,
                                                                            nullptr); },
         {538, 1, 1, 0, 0}},
        {"internal", [](xmlParserCtxt *c) { ostrel2::parser::reportInternal(c, "i\n", nullptr); },
         {1, 0, 1, 1, 1}},
        {"character", [](xmlParserCtxt *c) { ostrel2::parser::reportCharError(c, "c %d\n", 7); },
         {9, 0, 1, 1, 1}},
        {"attribute redefined",
         [](xmlParserCtxt *c) { ostrel2::parser::reportAttributeRedefined(c, nullptr, X("a")); },
         {42, 0, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCapture errors;
        // A new context for each row, since flags changed by one report would otherwise carry over
        // into the next row's expectations.
        Ctxt ctxt(xmlNewParserCtxt());
        // A validity report can be delivered through this callback, as the channel test further
        // down relies on; with it cleared, the count below rests on the capture alone.
        ctxt->vctxt.error = nullptr;
        c.report(ctxt.get());
        EXPECT_EQ(errors.count(), 1u);
        EXPECT_EQ(ctxt->errNo, c.after.errNo);
        EXPECT_EQ(ctxt->wellFormed, c.after.wellFormed);
        EXPECT_EQ(ctxt->nsWellFormed, c.after.nsWellFormed);
        EXPECT_EQ(ctxt->valid, c.after.valid);
        EXPECT_EQ(ctxt->disableSAX, c.after.disableSAX);
    }
}

TEST(ParserReport, RecoveryKeepsEventsComing) {
    Ctxt ctxt(xmlNewParserCtxt());
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_RECOVER);
    ErrorCapture errors;
    ostrel2::parser::reportFatal(ctxt.get(), 5, nullptr);
    EXPECT_EQ(ctxt->wellFormed, 0);
    // The same kind of report sets disableSAX to 1 without the recover option, as the "fatal" row
    // above shows. Recovery changes only that: the document still counts as not well-formed.
    EXPECT_EQ(ctxt->disableSAX, 0);
}

TEST(ParserReport, MessagesAreNeverFormats) {
    ErrorCapture errors;
    Ctxt ctxt(xmlNewParserCtxt());
    // No arguments follow the text, so using it as a format would make %s read and %n write
    // through arguments that were never passed.
    ostrel2::parser::reportFatalMsg(ctxt.get(), 1, "100% sure %s %n");
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "100% sure %s %n");
}

TEST(ParserReport, FieldsCarryTheArguments) {
    ErrorCapture errors;
    Ctxt ctxt(xmlNewParserCtxt());
    ostrel2::parser::reportFatalStrIntStr(ctxt.get(), 76,
                                          "Opening and ending tag mismatch: %s line %d and %s\n",
                                          X("a"), 3, X("b"));
    // This report sets disableSAX, yet the one after it must still arrive, which the count of 3
    // proves: disabled events do not silence reports.
    ostrel2::parser::reportAttributeRedefined(ctxt.get(), X("p"), X("q"));
    ostrel2::parser::reportFatalInt(ctxt.get(), 1, "depth %d\n", 256);
    ASSERT_EQ(errors.count(), 3u);
    const auto &m = errors.reports[0];
    EXPECT_EQ(m.message, "Opening and ending tag mismatch: a line 3 and b\n");
    EXPECT_EQ(m.str1, "a");
    EXPECT_EQ(m.str2, "b");
    // The arguments are kept as separate fields besides being formatted into the message, so a
    // handler can read the line number 3 without parsing the text.
    EXPECT_EQ(m.int1, 3);
    EXPECT_EQ(errors.reports[1].message, "Attribute p:q redefined\n");
    EXPECT_EQ(errors.reports[1].str1, "p");
    EXPECT_EQ(errors.reports[1].str2, "q");
    EXPECT_EQ(errors.reports[2].int1, 256);
    EXPECT_EQ(errors.reports[2].message, "depth 256\n");
}

// Points at a vector owned by the running test, because a C callback cannot capture one. It must
// be set before collect can be called.
std::vector<std::string> *seen = nullptr;
// Receives a format and its arguments, not finished text, so it does the formatting itself before
// storing the line.
void collect(void *, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    char buf[256];
    // Bounded by the buffer: a message over 255 characters would be stored cut short.
    vsnprintf(buf, sizeof(buf), msg, ap);
    va_end(ap);
    seen->push_back(buf);
}
std::vector<int> *structured = nullptr;
void collectStructured(void *, xmlErrorPtr e) { structured->push_back(e->code); }

TEST(ParserReport, WarningsAndValidityGoToTheirOwnChannels) {
    std::vector<std::string> warnings;
    std::vector<int> codes;
    seen = &warnings;
    structured = &codes;
    // Zero-filled, so initialized does not hold the version-2 mark and the warning callback is the
    // channel in use.
    xmlSAXHandler sax{};
    sax.warning = collect;
    Ctxt ctxt(xmlNewSAXParserCtxt(&sax, nullptr));
    ostrel2::parser::reportWarning(ctxt.get(), 97, "version %s\n", X("1.1"));
    EXPECT_EQ(warnings, std::vector<std::string>{"version 1.1\n"});
    // Delivery through a callback does not replace the record on the context, which lastError
    // still holds.
    EXPECT_EQ(ctxt->lastError.level, XML_ERR_WARNING);

    warnings.clear();
    // The validity channel belongs to vctxt, not to the SAX handler; the same collector serves
    // both, hence the clear just before.
    ctxt->vctxt.error = collect;
    ostrel2::parser::reportValidity(ctxt.get(), 538, "%s on %s\n", X("a"), X("e"));
    EXPECT_EQ(warnings, std::vector<std::string>{"a on e\n"});
    EXPECT_EQ(ctxt->lastError.domain, XML_FROM_DTD);

    // A version-2 handler's structured channel takes them instead.
    xmlSAXHandler sax2{};
    // This mark is what makes the handler count as version 2, so that its serror is used.
    sax2.initialized = XML_SAX2_MAGIC;
    sax2.warning = collect;
    sax2.serror = collectStructured;
    Ctxt ctxt2(xmlNewSAXParserCtxt(&sax2, nullptr));
    warnings.clear();
    ostrel2::parser::reportWarning(ctxt2.get(), 97, "version %s\n", X("1.1"));
    // The warning callback is still installed here, so an empty vector shows that serror replaces
    // it instead of adding to it.
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(codes, std::vector<int>{97});
    // Both vectors are locals of this test, so the pointers are reset before they would dangle.
    seen = nullptr;
    structured = nullptr;
}

TEST(ParserReport, HaltedContextsReportNothing) {
    Ctxt ctxt(xmlNewParserCtxt());
    xmlStopParser(ctxt.get());
    // Created after the stop, so only the four reports below could be captured.
    ErrorCapture errors;
    ostrel2::parser::reportFatal(ctxt.get(), 4, nullptr);
    ostrel2::parser::reportNsError(ctxt.get(), 201, "x\n", nullptr, nullptr, nullptr);
    ostrel2::parser::reportValidity(ctxt.get(), 538, "x\n", nullptr, nullptr);
    ostrel2::parser::reportInternal(ctxt.get(), "x\n", nullptr);
    EXPECT_TRUE(errors.empty());
    // The reason for the stop survives: without the halt check, the codes 4, 201 and 538 would
    // have overwritten it.
    EXPECT_EQ(ctxt->errNo, XML_ERR_USER_STOP);
    EXPECT_EQ(ctxt->nsWellFormed, 1);
    EXPECT_EQ(ctxt->valid, 1);
}

TEST(ParserReport, WithoutAContextOnlyTheReport) {
    ErrorCapture errors;
    // With no context there are no flags to update, but the report itself must still be delivered
    // with its usual text, domain and code.
    ostrel2::parser::reportFatal(nullptr, 4, nullptr);
    ostrel2::parser::reportNsError(nullptr, 201, "ns %s\n", X("p"), nullptr, nullptr);
    xmlErrMemory(nullptr, nullptr);
    ASSERT_EQ(errors.count(), 3u);
    EXPECT_EQ(errors.reports[0].message, "Document is empty\n");
    EXPECT_EQ(errors.reports[1].domain, XML_FROM_NAMESPACE);
    EXPECT_EQ(errors.reports[2].code, XML_ERR_NO_MEMORY);
}

TEST(ParserReport, ReportsStopAfterAHundredOfAKind) {
    Ctxt ctxt(xmlNewParserCtxt());
    // Recovery keeps the repeated fatal errors from setting disableSAX, as in the recovery test
    // above.
    ctxt->recovery = 1;
    ErrorCapture errors;
    for (int i = 0; i < 150; i++) ostrel2::parser::reportFatal(ctxt.get(), 5, nullptr);
    // Of the 150 identical reports, the last 50 are dropped.
    EXPECT_EQ(errors.count(), 100u);
    // The context effects still apply to the dropped ones.
    ostrel2::parser::reportNsError(ctxt.get(), 201, "x\n", nullptr, nullptr, nullptr);
    EXPECT_EQ(ctxt->nsWellFormed, 0);
    // errNo holds the latest code, so 201 replaces the 5 left by the loop.
    EXPECT_EQ(ctxt->errNo, 201);
}

}  // namespace
