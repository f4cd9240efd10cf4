// The push parser's own rules: what waits for more bytes and what is
// delivered at once, the end of the document, stopping from a callback,
// resets, the limits and the UTF-8 test of CDATA text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>
#include <ostrel2/parserinternals.h>

#include "parser/grammar_recorder.h"
#include "parser/parser_test_util.h"
#include "support/test_support.h"

namespace {

using grammartest::Recorder;
using ptest::Ctxt;
using testsupport::ErrorCapture;
using testsupport::GenericCapture;

// A push context over a recording handler; chunks are fed one call each.
struct PushRun {
    // The order of these members matters. The handler is built from rec, and the context is given
    // pointers to both, so ctxt is declared after them and is destroyed before them. The capture
    // is in place by the time the constructor body creates the context.
    Recorder rec;
    xmlSAXHandler handler = rec.handler();
    Ctxt ctxt;
    ErrorCapture errors;

    // The context is created with no first chunk, so every byte a test parses arrives through a
    // later call. rec.ctxt can only be filled in afterwards, because creating the context already
    // needs the address of rec.
    explicit PushRun(int options = 0) {
        ctxt.reset(xmlCreatePushParserCtxt(&handler, &rec, nullptr, 0, nullptr));
        rec.ctxt = ctxt.get();
        if (options != 0) xmlCtxtUseOptions(ctxt.get(), options);
    }
    // Returns what xmlParseChunk returns, which the tests compare with 0 or an error code. The
    // length comes from the string's size, so NUL bytes inside a chunk reach the parser.
    int push(const std::string &chunk, int terminate = 0) {
        return xmlParseChunk(ctxt.get(), chunk.data(), static_cast<int>(chunk.size()), terminate);
    }
    // Ends the document without bringing any bytes, for tests that must tell what the last data
    // did from what the end of input does.
    int finish() { return xmlParseChunk(ctxt.get(), nullptr, 0, 1); }
    // The text of the text events, in order.
    std::string text() const {
        // An event reads "text(" + content + ")", so the content starts at 5 and is 6 shorter than
        // the line: "text(x)" has 7 characters and gives the one at index 5. Runs split over
        // several events are joined, so callers don't depend on where the parser cut them.
        std::string all;
        for (const auto &l : rec.log)
            if (l.rfind("text(", 0) == 0) all += l.substr(5, l.size() - 6);
        return all;
    }
    // Matches a whole log line, not a part of one, so attributes have to be spelled out as the
    // recorder writes them.
    bool logged(const std::string &line) const {
        for (const auto &l : rec.log)
            if (l == line) return true;
        return false;
    }
};

// Lets a unique_ptr own a tree, so that it is released even when a failed ASSERT leaves the test
// early.
struct DocDeleter {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// The tree of a document pushed in chunks of the given size.
Doc pushTree(const std::string &doc, size_t chunk, int *ret = nullptr) {
    // With no handler given, the parser builds its default tree. The chunk size must not be zero,
    // or the loop below would never advance.
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    for (size_t pos = 0; pos < doc.size(); pos += chunk)
        xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(std::min(chunk, doc.size() - pos)), 0);
    // The end is signalled by a separate empty call, so the last data chunk is parsed without
    // knowing that it is the last. Only this call's result is handed back; those of the data
    // chunks are dropped.
    int r = xmlParseChunk(ctxt, nullptr, 0, 1);
    if (ret != nullptr) *ret = r;
    // The tree moves from the context to the returned pointer. Clearing myDoc before the context
    // is freed leaves the tree with a single owner.
    Doc d(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return d;
}

// The content comes back as an allocated copy, which is turned into a std::string and then freed
// here. A null result reads as empty text.
std::string contentOf(xmlNode *node) {
    xmlChar *c = xmlNodeGetContent(node);
    std::string s = c != nullptr ? reinterpret_cast<const char *>(c) : "";
    xmlFree(c);
    return s;
}

TEST(PushParser, CarriageReturnAtTheEndOfAChunkJoinsTheLineFeedOfTheNext) {
    PushRun run;
    EXPECT_EQ(run.push("<a>x\r"), 0);
    EXPECT_EQ(run.push("\ny\r"), 0);
    EXPECT_EQ(run.push("\nz<b></a>"), XML_ERR_TAG_NAME_MISMATCH);
    EXPECT_EQ(run.text(), "x\\ny\\nz");
    // The line counter saw one line end per pair.
    const testsupport::Report *r = run.errors.find(XML_FROM_PARSER, XML_ERR_TAG_NAME_MISMATCH);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->line, 3);
}

// With the terminating flag set, no line feed can follow any more, so the CR is turned into a line
// feed instead of being held back. The error comes from the element left open.
TEST(PushParser, CarriageReturnOfTheLastChunkIsReadAtOnce) {
    PushRun run;
    EXPECT_EQ(run.push("<a>x\r", 1), XML_ERR_DOCUMENT_END);
    EXPECT_EQ(run.text(), "x\\n");
}

// After the first chunk the only '>' seen is inside quotes, and the second adds another one inside
// the other kind of quote. The log must stay at startDocument until the third chunk closes the
// quote and brings the real '>'.
TEST(PushParser, QuotedGreaterThanInAnAttributeWaitsForTheRealEndOfTheTag) {
    PushRun run;
    EXPECT_EQ(run.push("<a b='x>"), 0);
    EXPECT_EQ(run.rec.log, std::vector<std::string>{"startDocument"});
    EXPECT_EQ(run.push("y' c=\"1>2"), 0);
    EXPECT_EQ(run.rec.log.size(), 1u);
    EXPECT_EQ(run.push("\">"), 0);
    EXPECT_TRUE(run.logged("start(a b=x>y c=1>2)")) << testing::PrintToString(run.rec.log);
    EXPECT_EQ(run.push("</a>", 1), 0);
}

// Of the 1000 bytes, three blocks of 300 go out and 100 stay in the buffer.
TEST(PushParser, OpenCDataIsDeliveredInBlocksOfThreeHundredBytes) {
    PushRun run;
    EXPECT_EQ(run.push("<a><![CDATA[" + std::string(1000, 'c')), 0);
    const std::string block = "cdata(" + std::string(300, 'c') + ")";
    std::vector<std::string> expected = {"startDocument", "start(a)", block, block, block};
    EXPECT_EQ(run.rec.log, expected);
    // The last 100 bytes wait, as would 301: a block needs two more behind it.
    EXPECT_EQ(run.push(std::string(201, 'd')), 0);
    EXPECT_EQ(run.rec.log.size(), expected.size());
    // This chunk brings the 302nd waiting byte together with the end of the section. Once the end
    // is in sight, the rest goes out as one event even though it is longer than 300: 100 bytes of
    // c and 202 of d.
    EXPECT_EQ(run.push("d]]></a>", 1), 0);
    expected.push_back("cdata(" + std::string(100, 'c') + std::string(202, 'd') + ")");
    expected.push_back("end(a)");
    expected.push_back("endDocument");
    EXPECT_EQ(run.rec.log, expected);
}

TEST(PushParser, CDataLineEndsAreNormalisedAcrossBlocks) {
    // A CR LF pair cut by a block boundary is still one line feed.
    PushRun run;
    // The CR is byte 300 and the LF byte 301, so a block of 300 bytes would end exactly between
    // them. The later CR has no LF after it and must become a line feed as well.
    const std::string body = std::string(299, 'a') + "\r\n" + "b\rc";
    EXPECT_EQ(run.push("<a><![CDATA[" + body), 0);
    EXPECT_EQ(run.push("]]></a>", 1), 0);
    std::string delivered;
    // The events are joined before comparing, so the test fixes the delivered text but not where
    // the blocks end. The prefix "cdata(" and the closing parenthesis make up the 7 characters
    // taken off.
    for (const auto &l : run.rec.log)
        if (l.rfind("cdata(", 0) == 0) delivered += l.substr(6, l.size() - 7);
    EXPECT_EQ(delivered, std::string(299, 'a') + "\\nb\\nc");
}

TEST(PushParser, EmptyCDataSectionIsOneEmptyBlock) {
    PushRun run;
    EXPECT_EQ(run.push("<a><![CDATA[]]></a>", 1), 0);
    EXPECT_TRUE(run.logged("cdata()"));
}

// The message quotes four bytes starting at the bad one, here 0xFF and the "]]>" behind it. The
// two good bytes before the fault must not be delivered on their own.
TEST(PushParser, CDataThatIsNotUtf8IsAnEncodingError) {
    PushRun run;
    EXPECT_EQ(run.push("<a><![CDATA[ab\xFF]]></a>", 1), XML_ERR_INVALID_CHAR);
    const testsupport::Report *r = run.errors.find(XML_FROM_PARSER, XML_ERR_INVALID_CHAR);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message,
              "Input is not proper UTF-8, indicate encoding !\nBytes: 0xFF 0x5D 0x5D 0x3E\n");
    EXPECT_FALSE(run.logged("cdata(ab)"));
}

TEST(PushParser, EncodingDetectedFromTheFirstChunk) {
    // A byte order mark followed by each character with a zero byte after it makes little-endian
    // UTF-16. This works because every character here is below U+0100; 0xE9 becomes the unit
    // 0x00E9.
    std::string doc = "\xFF\xFE";
    for (char c : std::string("<a>caf\xE9 x</a>")) {
        doc += c;
        doc += '\0';
    }
    // With chunks of 1 the byte order mark itself is split over two calls, with 3 the cuts fall
    // inside code units, and 64 holds the whole document.
    for (size_t chunk : {1u, 3u, 64u}) {
        int ret = -2;
        Doc d = pushTree(doc, chunk, &ret);
        EXPECT_EQ(ret, 0) << chunk;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(contentOf(xmlDocGetRootElement(d.get())), "caf\xC3\xA9 x") << chunk;
    }
}

TEST(PushParser, EncodingDeclaredInTheXmlDeclaration) {
    const std::string doc = "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a v='\xE9'>\xE0 la</a>";
    // Chunks of 1 and 2 split the encoding name itself. The first 50 bytes end just after the
    // quote that opens the attribute value, so there the first byte outside ASCII opens the second
    // chunk.
    for (size_t chunk : {1u, 2u, 50u}) {
        int ret = -2;
        Doc d = pushTree(doc, chunk, &ret);
        EXPECT_EQ(ret, 0) << chunk;
        ASSERT_NE(d, nullptr);
        xmlNode *root = xmlDocGetRootElement(d.get());
        EXPECT_EQ(contentOf(root), "\xC3\xA0 la") << chunk;
        xmlChar *v = xmlGetProp(root, reinterpret_cast<const xmlChar *>("v"));
        EXPECT_STREQ(reinterpret_cast<const char *>(v), "\xC3\xA9");
        xmlFree(v);
        EXPECT_STREQ(reinterpret_cast<const char *>(d->encoding), "ISO-8859-1");
    }
}

// Records the event before stopping, so that the start of the stopping element still shows in the
// log. It finds the parser through the recorder's ctxt, which therefore has to be set before
// anything is pushed.
struct Stopper {
    static void start(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                      const xmlChar *URI, int nbNs, const xmlChar **ns, int nbAtts, int nbDef,
                      const xmlChar **atts) {
        Recorder::startElementNs(ctx, localname, prefix, URI, nbNs, ns, nbAtts, nbDef, atts);
        if (std::string(reinterpret_cast<const char *>(localname)) == "stop")
            xmlStopParser(Recorder::of(ctx)->ctxt);
    }
};

TEST(PushParser, StopFromACallbackEndsThisCallAndEveryLaterOne) {
    PushRun run;
    // The constructor has already made a context with the unchanged handler, so after swapping the
    // callback the context is made anew. reset frees the earlier one, and rec.ctxt must be pointed
    // at the new one because Stopper uses it.
    run.handler.startElementNs = Stopper::start;
    run.ctxt.reset(xmlCreatePushParserCtxt(&run.handler, &run.rec, nullptr, 0, nullptr));
    run.rec.ctxt = run.ctxt.get();
    EXPECT_EQ(run.push("<a><stop/>text<b/>"), XML_ERR_USER_STOP);
    // The stop takes effect at once: the empty element gets no end event, and there is no
    // endDocument either, unlike when a document ends in an error.
    const std::vector<std::string> expected = {"startDocument", "start(a)", "start(stop)"};
    EXPECT_EQ(run.rec.log, expected);
    EXPECT_EQ(run.push("</a>"), XML_ERR_USER_STOP);
    EXPECT_EQ(run.finish(), XML_ERR_USER_STOP);
    EXPECT_EQ(run.rec.log, expected);
    EXPECT_EQ(run.ctxt->errNo, XML_ERR_USER_STOP);
}

TEST(PushParser, TruncatedDocumentEndsWithErrorFiveAndTheEndEvent) {
    PushRun run;
    // Open elements are no fault while more input may come, so this returns 0. The error appears
    // only when the end is signalled.
    EXPECT_EQ(run.push("<a><b>text"), 0);
    EXPECT_EQ(run.finish(), XML_ERR_DOCUMENT_END);
    ASSERT_GE(run.rec.log.size(), 2u);
    EXPECT_EQ(run.rec.log.back(), "endDocument");
    EXPECT_TRUE(run.errors.has(XML_FROM_PARSER, XML_ERR_DOCUMENT_END));
    EXPECT_EQ(run.text(), "text");
    EXPECT_EQ(run.ctxt->instate, XML_PARSER_EOF);
    // Once ended, a call is refused.
    EXPECT_EQ(run.push("</b></a>"), XML_ERR_DOCUMENT_END);
}

TEST(PushParser, NoBytesAtAllIsErrorFiveWhereThePullParserSaysFour) {
    PushRun run;
    EXPECT_EQ(run.finish(), XML_ERR_DOCUMENT_END);
    EXPECT_EQ(run.ctxt->errNo, XML_ERR_DOCUMENT_END);
    EXPECT_EQ(run.rec.log.back(), "endDocument");

    // A context made this way has no input yet, so a string stream is pushed onto it by hand
    // before parsing.
    Ctxt pull(xmlNewParserCtxt());
    inputPush(pull.get(), xmlNewStringInputStream(pull.get(), reinterpret_cast<const xmlChar *>("")));
    ErrorCapture quiet;
    EXPECT_EQ(xmlParseDocument(pull.get()), -1);
    EXPECT_EQ(pull->errNo, XML_ERR_DOCUMENT_EMPTY);
}

TEST(PushParser, TextAfterTheRootHaltsWithErrorFive) {
    PushRun run;
    // Ordinary text after the root is refused in the very call that brings it, without the
    // terminating flag. The later finish returns the same code, and endDocument has already been
    // delivered.
    EXPECT_EQ(run.push("<a/>tail"), XML_ERR_DOCUMENT_END);
    const std::vector<std::string> expected = {"startDocument", "start(a)", "end(a)",
                                               "endDocument"};
    EXPECT_EQ(run.rec.log, expected);
    EXPECT_TRUE(run.errors.has(XML_FROM_PARSER, XML_ERR_DOCUMENT_END));
    EXPECT_EQ(run.finish(), XML_ERR_DOCUMENT_END);
}

using testsupport::utf16le;

// What is left after the epilog is judged once the whole input is there,
// as the pull parser judges it: a NUL byte is extra content (5), bytes the
// decoder could not finish are a truncated character (81).
struct EndCase {
    // The label only names the case in a failure trace.
    const char *label;
    std::string doc;
    // Expected both as the result of the last push call and as the code of the report, from the
    // pull parser as well as the push parser.
    int code;
    const char *message;
};

const char kExtra[] = "Extra content at the end of the document\n";
const char kTruncated[] = "Truncated character at the end of the input\n";

// Strings with NUL bytes are built with an explicit length, since a plain literal would stop at
// the first NUL. In little-endian UTF-16 the bytes 3D D8 are the unit 0xD83D, a high surrogate
// that needs a second unit after it.
const std::vector<EndCase> kEndCases = {
    {"NUL then text", std::string("<a/>\0junk", 9), XML_ERR_DOCUMENT_END, kExtra},
    {"NUL as the last byte", std::string("<a/>\n\0", 6), XML_ERR_DOCUMENT_END, kExtra},
    {"NUL after an epilog comment", std::string("<a/><!--c-->\0<!--d-->", 22),
     XML_ERR_DOCUMENT_END, kExtra},
    {"UTF-16 NUL", utf16le("<a/>") + std::string("\0\0<\0", 4), XML_ERR_DOCUMENT_END, kExtra},
    {"UTF-16 odd byte", utf16le("<a>t</a>") + " ", XML_ERR_INVALID_ENCODING, kTruncated},
    {"UTF-16 lone high surrogate", utf16le("<a>t</a>\n") + std::string("\x3D\xD8", 2),
     XML_ERR_INVALID_ENCODING, kTruncated},
    {"UTF-16 high surrogate and half a unit", utf16le("<a/>") + std::string("\x3D\xD8\xDE", 3),
     XML_ERR_INVALID_ENCODING, kTruncated},
    {"UTF-16BE odd byte", std::string("\xFE\xFF\0<\0a\0/\0>\0", 11), XML_ERR_INVALID_ENCODING,
     kTruncated},
};

TEST(PushParser, WhatIsLeftAfterTheEpilogIsJudgedAtTheEnd) {
    for (const EndCase &c : kEndCases) {
        SCOPED_TRACE(c.label);
        {
            ErrorCapture pull;
            xmlDoc *d = xmlReadMemory(c.doc.data(), static_cast<int>(c.doc.size()), nullptr,
                                      nullptr, 0);
            EXPECT_EQ(nullptr, d);
            xmlFreeDoc(d);
            const testsupport::Report *r = pull.find(XML_FROM_PARSER, c.code);
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(c.message, r->message);
        }
        // Whole with the terminating call, whole then the terminating call,
        // a byte at a time.
        for (size_t chunk : {c.doc.size(), c.doc.size() + 1, size_t{1}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            PushRun run;
            int ret = 0;
            // A chunk size one above the document's length is only a marker for pushing everything
            // with the terminating flag. A size equal to the length gives one push followed by an
            // empty terminating call.
            if (chunk > c.doc.size()) {
                ret = run.push(c.doc, 1);
            } else {
                for (size_t pos = 0; pos < c.doc.size(); pos += chunk)
                    run.push(c.doc.substr(pos, chunk));
                ret = run.finish();
            }
            EXPECT_EQ(c.code, ret);
            EXPECT_EQ(0, run.ctxt->wellFormed);
            const testsupport::Report *r = run.errors.find(XML_FROM_PARSER, c.code);
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(c.message, r->message);
            EXPECT_EQ(XML_ERR_FATAL, r->level);
            // Exactly one report is wanted: the data calls and the terminating call must not both
            // raise it.
            EXPECT_EQ(1u, run.errors.count(XML_FROM_PARSER, c.code));
            ASSERT_FALSE(run.rec.log.empty());
            EXPECT_EQ("endDocument", run.rec.log.back());
        }
    }
}

TEST(PushParser, AWellFormedDocumentEndsAtTheTerminatingCall) {
    PushRun run;
    // Comments or processing instructions could still follow the blanks, so the document isn't
    // over yet and endDocument has to wait.
    EXPECT_EQ(run.push("<a/>\n  \n"), 0);
    EXPECT_FALSE(run.logged("endDocument"));
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.rec.log.back(), "endDocument");
    // Ending a document that has already ended without an error gives -1, whereas one that ended
    // in an error repeats its code.
    EXPECT_EQ(run.finish(), -1);
    EXPECT_EQ(xmlParseChunk(nullptr, "x", 1, 0), 1);
}

TEST(PushParser, ProcessingInstructionInTheSubsetDoesNotEndIt) {
    // "]>" inside the PI must not end the subset, whichever call brings the
    // rest of it.
    const std::string head = "<!DOCTYPE r [<?pi ]>";
    const std::string rest = "?><!ENTITY e 'v'>]><r>&e;</r>";
    ErrorCapture errors;
    Ctxt ctxt(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(xmlParseChunk(ctxt.get(), head.data(), static_cast<int>(head.size()), 0), 0);
    // The state is still that of the DTD, which shows that the "]>" just read did not close the
    // subset.
    EXPECT_EQ(ctxt->instate, XML_PARSER_DTD);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(xmlParseChunk(ctxt.get(), rest.data(), static_cast<int>(rest.size()), 1), 0);
    Doc doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    ASSERT_NE(doc, nullptr);
    // The entity declared after the PI is known to the reference.
    xmlEntity *e = xmlGetDocEntity(doc.get(), reinterpret_cast<const xmlChar *>("e"));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(e->content), "v");
    // No option asks for entity substitution, so the reference stays a node of its own under the
    // root instead of becoming the text "v".
    xmlNode *root = xmlDocGetRootElement(doc.get());
    ASSERT_NE(root->children, nullptr);
    EXPECT_EQ(root->children->type, XML_ENTITY_REF_NODE);
    ASSERT_NE(doc->intSubset, nullptr);
    ASSERT_NE(doc->intSubset->children, nullptr);
    EXPECT_EQ(doc->intSubset->children->type, XML_PI_NODE);
    EXPECT_TRUE(errors.empty());
}

TEST(PushParser, CommentsAndQuotesInTheSubsetDoNotEndIt) {
    // Each piece breaks off inside a construct that hides the "]>": a comment, a double-quoted
    // entity value and a single-quoted attribute default.
    for (const char *cut : {"<!-- ]>", "<!ENTITY q \"]>", "<!ATTLIST r a CDATA ']>"}) {
        SCOPED_TRACE(cut);
        PushRun run;
        // The declaration before gives the DOCTYPE's own '>' look-up its end.
        EXPECT_EQ(run.push(std::string("<!DOCTYPE r [<!ELEMENT r ANY>") + cut), 0);
        EXPECT_EQ(run.ctxt->instate, XML_PARSER_DTD);
    }
}

TEST(PushParser, LongTextStopsBeforeABracketThatMayEndCData) {
    // More than the wait threshold of text: it is read up to the end of the
    // buffer, but a final ']' waits, so that "]]>" cut by the chunk is seen.
    for (const char *tail : {"]", "]]"}) {
        SCOPED_TRACE(tail);
        PushRun run;
        EXPECT_EQ(run.push("<a>" + std::string(400, 'x') + tail), 0);
        EXPECT_EQ(run.text(), std::string(400, 'x'));
        // Whichever tail came first, the two chunks together spell "]]>", which is not allowed in
        // text. The error proves that the brackets held back were joined with the new bytes.
        std::string more = std::string(tail) == "]" ? "]>" : ">";
        EXPECT_EQ(run.push(more + "</a>"), XML_ERR_MISPLACED_CDATA_END);
    }
}

// Inside an element "<!" may only open a comment or a CDATA section, so a declaration there is an
// error.
TEST(PushParser, MarkupThatCannotStartInContent) {
    PushRun run;
    EXPECT_EQ(run.push("<a><!ELEMENT x ANY></a>", 1), XML_ERR_INTERNAL_ERROR);
    const testsupport::Report *r = run.errors.find(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "internal error: detected an error in element content\n\n");
}

TEST(PushParser, StartTagWithoutItsEndKeepsTheElementOpen) {
    PushRun run(XML_PARSE_RECOVER);
    // The result is not checked, since the missing '>' is an error in any case. With the recover
    // option the events go on after it, and those are what the test looks at.
    run.push("<r><a b='1' <c/></a></r>", 1);
    const testsupport::Report *r = run.errors.find(XML_FROM_PARSER, XML_ERR_GT_REQUIRED);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "Couldn't find end of Start Tag a\n");
    // The content after the broken tag is read inside it: its end tag
    // closes it.
    EXPECT_TRUE(run.logged("end(a)"));
    EXPECT_TRUE(run.logged("end(r)"));
}

TEST(PushParser, StatesTheMachineNeverStopsInAreReported) {
    // Each case gives the state forced on the context, the message it must produce and the state
    // the parser must move on to.
    struct Case {
        xmlParserInputState state;
        const char *text;
        xmlParserInputState next;
    } cases[] = {
        {XML_PARSER_COMMENT, "PP: internal error, state == COMMENT\n", XML_PARSER_CONTENT},
        {XML_PARSER_ATTRIBUTE_VALUE, "PP: internal error, state == ATTRIBUTE_VALUE\n",
         XML_PARSER_START_TAG},
        {XML_PARSER_IGNORE, "PP: internal error, state == IGNORE", XML_PARSER_DTD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PushRun run;
        GenericCapture generic;
        // The text waits for more, so the next call starts in the state set.
        run.push("<a>x");
        // The forced state only makes sense if the parser was resting in content, so the test
        // stops here if it was not.
        ASSERT_EQ(run.ctxt->instate, XML_PARSER_CONTENT);
        run.ctxt->instate = c.state;
        // A byte that the next state waits on, so it stops there.
        run.ctxt->checkIndex = 0;
        xmlParseChunk(run.ctxt.get(), "<", 1, 0);
        EXPECT_EQ(generic.text, c.text);
        EXPECT_EQ(run.ctxt->instate, c.next);
    }
}

TEST(PushParser, LookAheadBeyondTenMegabytesHalts) {
    for (int options : {0, static_cast<int>(XML_PARSE_HUGE)}) {
        SCOPED_TRACE(options);
        PushRun run(options);
        run.push("<a><!--");
        const std::string block(1 << 20, 'x');
        int ret = 0;
        // Nine blocks hold 9,437,184 bytes and ten hold 10,485,760, so the tenth is the one that
        // passes ten million. The loop ends early as soon as a push fails.
        for (int i = 0; i < 10 && ret == 0; i++) ret = run.push(block);
        if (options == 0) {
            EXPECT_EQ(ret, XML_ERR_INTERNAL_ERROR);
            const testsupport::Report *r = run.errors.find(XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->message, "internal error: Huge input lookup\n");
            EXPECT_EQ(run.ctxt->instate, XML_PARSER_EOF);
        } else {
            EXPECT_EQ(ret, 0);
            // With the huge option the same amount of look-ahead is accepted, and the comment can
            // still be closed and the document finished.
            EXPECT_EQ(run.push("--></a>", 1), 0);
        }
    }
}

TEST(PushParser, ResetStartsAnotherDocument) {
    PushRun run;
    EXPECT_EQ(run.push("<a>one</a>", 1), 0);
    // The reset restarts the parser but not the recorder, whose log would otherwise still hold the
    // events of the first document.
    run.rec.log.clear();
    const std::string second = "<b>two</b>";
    // The reset call itself brings the first three bytes, "<b>", and the push below goes on from
    // the fourth. The directory is the file name without its last part.
    EXPECT_EQ(xmlCtxtResetPush(run.ctxt.get(), second.data(), 3, "dir/doc.xml", nullptr), 0);
    EXPECT_STREQ(run.ctxt->directory, "dir");
    EXPECT_EQ(run.push(second.substr(3), 1), 0);
    const std::vector<std::string> expected = {"startDocument", "start(b)", "text(two)", "end(b)",
                                               "endDocument"};
    EXPECT_EQ(run.rec.log, expected);
    EXPECT_EQ(xmlCtxtResetPush(nullptr, nullptr, 0, nullptr, nullptr), 1);
}

TEST(PushParser, ResetWithAnEncodingName) {
    PushRun run;
    const std::string doc = "<a>\xE9t\xE9</a>";
    // The whole document goes in with the reset, so only the terminating call is left. The bytes
    // are not valid UTF-8; they read correctly only because the name given is applied to them.
    EXPECT_EQ(xmlCtxtResetPush(run.ctxt.get(), doc.data(), static_cast<int>(doc.size()), nullptr,
                               "ISO-8859-1"),
              0);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.text(), "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(reinterpret_cast<const char *>(run.ctxt->encoding), "ISO-8859-1");

    // Without a name, the encoding is detected from the chunk.
    PushRun detected;
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<a>\xE9</a>")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(xmlCtxtResetPush(detected.ctxt.get(), utf16.data(), static_cast<int>(utf16.size()),
                               nullptr, nullptr),
              0);
    EXPECT_EQ(detected.finish(), 0);
    EXPECT_EQ(detected.text(), "\xC3\xA9");

    PushRun unknown;
    // An unknown name doesn't make the reset fail: it returns 0, and the problem shows only in the
    // error report.
    EXPECT_EQ(xmlCtxtResetPush(unknown.ctxt.get(), "<a/>", 4, nullptr, "no-such-encoding"), 0);
    const testsupport::Report *r = unknown.errors.find(XML_FROM_PARSER, XML_ERR_UNSUPPORTED_ENCODING);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "Unsupported encoding no-such-encoding\n");
}

TEST(PushParser, CreateTakesTheFirstChunkAndTheFileName) {
    Recorder rec;
    xmlSAXHandler h = rec.handler();
    // The handler and recorder are declared before the context and so outlive it. The first four
    // bytes are handed over at creation, and the log is compared only after the last call, so the
    // test doesn't fix which of the two delivers them.
    Ctxt ctxt(xmlCreatePushParserCtxt(&h, &rec, "<a>x", 4, "some/where/doc.xml"));
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->charset, XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(ctxt->dictNames, 1);
    EXPECT_STREQ(ctxt->directory, "some/where");
    ASSERT_NE(ctxt->input, nullptr);
    EXPECT_STREQ(ctxt->input->filename, "some/where/doc.xml");
    EXPECT_EQ(xmlParseChunk(ctxt.get(), "</a>", 4, 1), 0);
    const std::vector<std::string> expected = {"startDocument", "start(a)", "text(x)", "end(a)",
                                               "endDocument"};
    EXPECT_EQ(rec.log, expected);
}

TEST(PushParser, CheckCDataChunk) {
    struct Case {
        const char *text;
        int len;
        // Nonzero means that no more bytes will follow, so a character cut off at the end is a
        // fault rather than something to wait for.
        int complete;
        // A positive result is the number of valid bytes, a negative one is minus the offset of
        // the fault. For "abc" followed by two bytes of a three-byte character, that is 3 while
        // more may come and -3 in final mode.
        int expected;
    } cases[] = {
        {"", 0, 1, 0},
        {"plain text\n\t\r", 13, 1, 13},
        {"caf\xC3\xA9", 5, 1, 5},
        {"\xE6\x97\xA5\xF0\x9F\x98\x80", 7, 1, 7},
        {"ab\x01", 3, 1, -2},            // a control character
        {"ab\xFF", 3, 0, -2},            // no lead byte
        {"a\xC3(", 3, 1, -1},            // bad continuation
        {"a\xC0\x80", 3, 1, -1},         // over-long form
        {"a\xED\xA0\x80", 4, 1, -1},     // a surrogate
        {"a\xEF\xBF\xBE", 4, 1, -1},     // U+FFFE
        {"abc\xE6\x97", 5, 0, 3},        // cut: the valid prefix
        {"abc\xE6\x97", 5, 1, -3},       // cut in final mode
        {"abc\xF0", 4, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmlCheckCDataChunk(reinterpret_cast<const xmlChar *>(c.text), c.len, c.complete),
                  c.expected);
    }
    EXPECT_EQ(xmlCheckCDataChunk(nullptr, 5, 1), 0);
}

}  // namespace

namespace {

// The tree of a document parsed with options, pushed with a cut before
// each offset of cuts, as serialized.
std::string pushedTree(const std::string &doc, const std::vector<size_t> &cuts, int options) {
    // The cuts must ascend and stay within the document, because each piece's length is the cut
    // minus the previous position. The last piece carries the terminating flag: a cut at 3 in a
    // document of 10 bytes gives calls of 3 and 7 bytes.
    xmlParserCtxt *ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(ctxt, options);
    size_t pos = 0;
    for (size_t cut : cuts) {
        xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(cut - pos), 0);
        pos = cut;
    }
    xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(doc.size() - pos), 1);
    // The tree is serialized before it is freed, so callers compare plain strings and own nothing.
    std::string out = testsupport::dump(ctxt->myDoc, xmlDocGetRootElement(ctxt->myDoc));
    xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    return out;
}

// Whether blanks are ignorable depends on what follows them ("</" after
// blanks that are an element's only content keeps them): a chunk that ends
// on the blanks, or on the '<' after them, decides nothing, also for runs
// longer than the text the push parser otherwise holds back.
TEST(PushParser, IgnorableBlanksAreJudgedWhateverTheCut) {
    const std::string runs[] = {"\n  ", std::string(400, ' ')};
    for (const std::string &blanks : runs) {
        // The blanks are in turn an element's only content, between two elements, and in front of
        // text.
        const std::string docs[] = {"<r>" + blanks + "</r>", "<r><a/>" + blanks + "<a/></r>",
                                    "<r><a/>" + blanks + "x<a/></r>"};
        for (const std::string &doc : docs) {
            SCOPED_TRACE(doc);
            // The pull parse of the same bytes with the same option supplies the expected tree, so
            // the test holds no opinion of its own on which blanks are dropped.
            xmlDoc *pulled = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr,
                                           nullptr, XML_PARSE_NOBLANKS);
            const std::string expected = testsupport::dump(pulled, xmlDocGetRootElement(pulled));
            xmlFreeDoc(pulled);
            // Finds the first '<' after the blanks start; in the third document that is the one
            // after the x. It relies on the tags themselves containing no blanks. For "<r>", three
            // blanks and "</r>" the cuts are 1, 3, 4, 6 and 7: the last two end on the blanks and
            // on the '<' after them.
            const size_t open = doc.find('<', 1 + doc.find_first_of(" \n"));
            for (size_t cut : {size_t{1}, size_t{3}, doc.find_first_of(" \n") + 1, open,
                               open + 1}) {
                SCOPED_TRACE(cut);
                EXPECT_EQ(expected, pushedTree(doc, {cut}, XML_PARSE_NOBLANKS));
            }
            // A cut before every offset but the first makes each call bring a single byte, so the
            // run of blanks grows one byte at a time.
            std::vector<size_t> everyByte;
            for (size_t i = 1; i < doc.size(); i++) everyByte.push_back(i);
            EXPECT_EQ(expected, pushedTree(doc, everyByte, XML_PARSE_NOBLANKS));
        }
    }
}

}  // namespace
