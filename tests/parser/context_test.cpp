// Parser contexts: what a new context holds, the handler copy rule, option
// application, reset and clean-up.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "parser/parser_test_util.h"
#include "support/alloc_sweep.h"
#include "support/test_support.h"

namespace {

using ptest::Ctxt;

// Checks a parser context from creation to release by reading its fields right after each call; no
// document is parsed here. Each test builds its own context, so nothing passes between tests
// except the thread-wide defaults, which one test changes and puts back. The new-context test and
// the reset test share expectReadyForADocument, so a field added to the start state is checked in
// both. The empty callbacks are there for their addresses: the handler copy test stores them and
// compares pointers.
void onStartElement(void *, const xmlChar *, const xmlChar **) {}
void onStructured(void *, xmlErrorPtr) {}
void onStartNs(void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **,
               int, int, const xmlChar **) {}

// The state every document starts from, in a new context as after a reset.
void expectReadyForADocument(const xmlParserCtxt *c) {
    EXPECT_EQ(c->myDoc, nullptr);
    EXPECT_EQ(c->version, nullptr);
    EXPECT_EQ(c->encoding, nullptr);
    EXPECT_EQ(c->input, nullptr);
    EXPECT_EQ(c->inputNr, 0);
    // The three good-state flags start at 1 and errors clear them, so a reset that forgot one
    // would make the next clean document look broken.
    EXPECT_EQ(c->wellFormed, 1);
    EXPECT_EQ(c->nsWellFormed, 1);
    EXPECT_EQ(c->valid, 1);
    EXPECT_EQ(c->errNo, 0);
    EXPECT_EQ(c->disableSAX, 0);
    // -1 is neither of the values a declaration can give, 0 for no and 1 for yes, so it can mean
    // that nothing was declared.
    EXPECT_EQ(c->standalone, -1);
    EXPECT_EQ(c->instate, XML_PARSER_START);
    EXPECT_EQ(c->charset, XML_CHAR_ENCODING_UTF8);
    EXPECT_EQ(c->nbErrors, 0);
    EXPECT_EQ(c->nbWarnings, 0);
}

TEST(ParserContext, NewContextStartsInItsGoodState) {
    Ctxt ctxt(xmlNewParserCtxt());
    ASSERT_NE(ctxt, nullptr);
    xmlParserCtxt *c = ctxt.get();
    // Without user data from a caller the callbacks get the context itself.
    EXPECT_EQ(c->userData, c);
    expectReadyForADocument(c);
    // The next id to hand out, not a count of inputs: the first input stream made for this context
    // gets 1.
    EXPECT_EQ(c->input_id, 1);
    EXPECT_EQ(c->inputMax, 5);
    EXPECT_EQ(c->nodeMax, 10);
    EXPECT_EQ(c->nameMax, 10);
    // The space stack is never empty at the start: one entry of -1 lies at the bottom, so code may
    // read *space before any element is open.
    EXPECT_EQ(c->spaceNr, 1);
    ASSERT_NE(c->space, nullptr);
    EXPECT_EQ(*c->space, -1);
    // space points into spaceTab itself, so it has to be set again whenever the table moves.
    EXPECT_EQ(c->space, &c->spaceTab[0]);
    EXPECT_NE(c->dict, nullptr);
    EXPECT_EQ(c->node_seq.length, 0u);
    // The position records get their memory with the first record added, not here.
    EXPECT_EQ(c->node_seq.buffer, nullptr);
    // The embedded validation context reports through the parser context.
    EXPECT_EQ(c->vctxt.userData, c);
    EXPECT_EQ(c->vctxt.flags, XML_VCTXT_USE_PCTXT);
    EXPECT_EQ(c->vctxt.error, xmlParserValidityError);
    EXPECT_EQ(c->vctxt.warning, xmlParserValidityWarning);
    // Its own version-2 handler, never the shared default record.
    ASSERT_NE(c->sax, nullptr);
    EXPECT_NE(c->sax, &xmlDefaultSAXHandler);
    EXPECT_EQ(c->sax->initialized, XML_SAX2_MAGIC);
    // Version 2 of the interface fills the namespace-aware element slots and leaves the older pair
    // empty.
    EXPECT_NE(c->sax->startElementNs, nullptr);
    EXPECT_NE(c->sax->endElementNs, nullptr);
    EXPECT_EQ(c->sax->startElement, nullptr);
    EXPECT_EQ(c->sax->endElement, nullptr);
    EXPECT_EQ(c->sax->serror, nullptr);
    EXPECT_EQ(c->sax->warning, xmlParserWarning);
    EXPECT_EQ(c->sax->error, xmlParserError);
    EXPECT_EQ(c->sax->fatalError, xmlParserError);
    // The XML builder keeps blank text: the same callback for both slots.
    EXPECT_EQ(c->sax->ignorableWhitespace, c->sax->characters);
}

TEST(ParserContext, ThreadDefaultsReachTheContext) {
    // The defaults are saved first and restored straight after the constructor, before the first
    // assertion. A failed ASSERT returns from the test at once and would otherwise leave the
    // changed values to later tests.
    int keep = xmlKeepBlanksDefaultValue, validate = xmlDoValidityCheckingDefaultValue;
    int subst = xmlSubstituteEntitiesDefaultValue, pedantic = xmlPedanticParserDefaultValue;
    int load = xmlLoadExtDtdDefaultValue;
    xmlKeepBlanksDefaultValue = 0;
    xmlDoValidityCheckingDefaultValue = 1;
    xmlSubstituteEntitiesDefaultValue = 1;
    xmlPedanticParserDefaultValue = 1;
    // 2 rather than 1 shows that the number itself is passed on, not just whether it is zero.
    xmlLoadExtDtdDefaultValue = 2;
    Ctxt ctxt(xmlNewParserCtxt());
    xmlKeepBlanksDefaultValue = keep;
    xmlDoValidityCheckingDefaultValue = validate;
    xmlSubstituteEntitiesDefaultValue = subst;
    xmlPedanticParserDefaultValue = pedantic;
    xmlLoadExtDtdDefaultValue = load;
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->keepBlanks, 0);
    // Dropping blanks works through the handler: ignorable white space gets a callback different
    // from the one for text.
    EXPECT_NE(ctxt->sax->ignorableWhitespace, ctxt->sax->characters);
    EXPECT_EQ(ctxt->validate, 1);
    EXPECT_EQ(ctxt->replaceEntities, 1);
    EXPECT_EQ(ctxt->pedantic, 1);
    EXPECT_EQ(ctxt->loadsubset, 2);
    // The options word must agree with the flags, bit for bit. A loadsubset of 2 gives the load
    // bit but not the one for default attributes.
    EXPECT_EQ(ctxt->options, XML_PARSE_NOBLANKS | XML_PARSE_DTDVALID | XML_PARSE_NOENT |
                                 XML_PARSE_PEDANTIC | XML_PARSE_DTDLOAD);
}

// A version-1 handler is only as long as the older layout: a copy must read
// nothing past its marker and leave the newer slots empty.
TEST(ParserContext, HandlerCopyFollowsTheMarker) {
    // The guard lies where the newer slots of a full handler would be. A copy of the full size
    // would carry 0xAB bytes into those slots, and the null checks below would fail.
    struct OlderRecordWithGuard {
        xmlSAXHandlerV1 v1;
        unsigned char guard[64];
    };
    OlderRecordWithGuard older;
    std::memset(&older, 0, sizeof(older));
    std::memset(older.guard, 0xAB, sizeof(older.guard));
    older.v1.startElement = onStartElement;
    older.v1.initialized = 1;
    int data = 0;
    Ctxt c1(xmlNewSAXParserCtxt(reinterpret_cast<xmlSAXHandler *>(&older.v1), &data));
    ASSERT_NE(c1, nullptr);
    // User data given by the caller wins; the null passed for c2 below falls back to the context.
    EXPECT_EQ(c1->userData, &data);
    EXPECT_EQ(c1->sax->startElement, onStartElement);
    EXPECT_EQ(c1->sax->initialized, 1u);
    EXPECT_EQ(c1->sax->_private, nullptr);
    EXPECT_EQ(c1->sax->startElementNs, nullptr);
    EXPECT_EQ(c1->sax->endElementNs, nullptr);
    EXPECT_EQ(c1->sax->serror, nullptr);

    xmlSAXHandler full{};
    full.initialized = XML_SAX2_MAGIC;
    full.startElementNs = onStartNs;
    full.serror = onStructured;
    full._private = &data;
    Ctxt c2(xmlNewSAXParserCtxt(&full, nullptr));
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->userData, c2.get());
    // The context holds a copy, so the caller may change or drop its record afterwards, as this
    // test does before making c3.
    EXPECT_NE(c2->sax, &full);
    EXPECT_EQ(c2->sax->startElementNs, onStartNs);
    EXPECT_EQ(c2->sax->serror, onStructured);
    EXPECT_EQ(c2->sax->_private, &data);

    // Marker 1 on a full record: the four newer slots are dropped.
    full.initialized = 1;
    // The newer slots of full are still set here, so the nulls found in the copy can come from the
    // marker alone.
    Ctxt c3(xmlNewSAXParserCtxt(&full, nullptr));
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->sax->startElementNs, nullptr);
    EXPECT_EQ(c3->sax->serror, nullptr);
    EXPECT_EQ(c3->sax->_private, nullptr);
}

TEST(ParserContext, OptionsSetFlagsAndReturnWhatTheyDoNotHandle) {
    // returned serves twice: it is the expected result of the call, and the set of bits that must
    // stay out of ctxt->options.
    struct Case {
        const char *name;
        int options;
        int returned;
    };
    const Case cases[] = {
        {"XInclude is the caller's", XML_PARSE_XINCLUDE, XML_PARSE_XINCLUDE},
        {"no XInclude nodes is the caller's", XML_PARSE_NOXINCNODE, XML_PARSE_NOXINCNODE},
        {"unknown bits come back", 1 << 25, 1 << 25},
        {"handled bits do not", XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_HUGE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ctxt ctxt(xmlNewParserCtxt());
        // Cleared so that the check below shows the call itself turning line numbers on, whichever
        // options it gets.
        ctxt->linenumbers = 0;
        EXPECT_EQ(xmlCtxtUseOptions(ctxt.get(), c.options), c.returned);
        EXPECT_EQ(ctxt->linenumbers, 1);
        // Only handled bits are recorded.
        EXPECT_EQ(ctxt->options & c.returned, 0);
    }
    // -1 has every bit set, so a caller must test for it before reading the result as leftover
    // options.
    EXPECT_EQ(xmlCtxtUseOptions(nullptr, XML_PARSE_RECOVER), -1);

    // Without the bits, every flag takes its off value.
    Ctxt ctxt(xmlNewParserCtxt());
    // Every flag is first set against its off value; a flag the call left alone would keep the
    // wrong number and be caught.
    ctxt->recovery = ctxt->loadsubset = ctxt->replaceEntities = ctxt->pedantic = 1;
    ctxt->validate = 1;
    ctxt->keepBlanks = 0;
    ctxt->dictNames = 0;
    EXPECT_EQ(xmlCtxtUseOptions(ctxt.get(), XML_PARSE_XINCLUDE), XML_PARSE_XINCLUDE);
    EXPECT_EQ(ctxt->recovery, 0);
    EXPECT_EQ(ctxt->loadsubset, 0);
    EXPECT_EQ(ctxt->replaceEntities, 0);
    EXPECT_EQ(ctxt->pedantic, 0);
    EXPECT_EQ(ctxt->keepBlanks, 1);
    EXPECT_EQ(ctxt->validate, 0);
    // dictNames runs the other way from its option: the bit turns names in the dictionary off, so
    // its absence gives 1.
    EXPECT_EQ(ctxt->dictNames, 1);
}

// The flags follow the latest call while the options word only gains bits. After RECOVER and then
// 0, recovery is 0 but the RECOVER bit is still set, so code that wants the current behaviour must
// read the flag.
TEST(ParserContext, OptionBitsOnlyAccumulate) {
    Ctxt ctxt(xmlNewParserCtxt());
    EXPECT_EQ(xmlCtxtUseOptions(ctxt.get(), XML_PARSE_RECOVER), 0);
    EXPECT_EQ(ctxt->recovery, 1);
    EXPECT_EQ(xmlCtxtUseOptions(ctxt.get(), 0), 0);
    EXPECT_EQ(ctxt->recovery, 0);
    EXPECT_NE(ctxt->options & XML_PARSE_RECOVER, 0);
}

TEST(ParserContext, OptionsRewriteTheHandlerCopy) {
    Ctxt ctxt(xmlNewParserCtxt());
    // Taken before the call and read after it: the options change the handler record in place, and
    // pointers to it stay good.
    xmlSAXHandler *sax = ctxt->sax;
    int rest = xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                                 XML_PARSE_NOCDATA | XML_PARSE_SAX1 |
                                                 XML_PARSE_NOBLANKS | XML_PARSE_DTDVALID |
                                                 XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                                                 XML_PARSE_NODICT);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(sax->error, nullptr);
    EXPECT_EQ(sax->fatalError, nullptr);
    EXPECT_EQ(sax->warning, nullptr);
    EXPECT_EQ(sax->cdataBlock, nullptr);
    EXPECT_NE(sax->startElement, nullptr);
    EXPECT_NE(sax->endElement, nullptr);
    EXPECT_EQ(sax->startElementNs, nullptr);
    EXPECT_EQ(sax->endElementNs, nullptr);
    // The marker has to drop to 1 together with the swap of the element callbacks, since it tells
    // which set of slots is in use.
    EXPECT_EQ(sax->initialized, 1u);
    EXPECT_EQ(ctxt->keepBlanks, 0);
    EXPECT_NE(sax->ignorableWhitespace, sax->characters);
    EXPECT_EQ(ctxt->validate, 1);
    // The validation context has its own pair of report callbacks, so silencing the handler alone
    // would still let validity messages through.
    EXPECT_EQ(ctxt->vctxt.error, nullptr);
    EXPECT_EQ(ctxt->vctxt.warning, nullptr);
    // The two options add up in one field: DTDLOAD gives XML_DETECT_IDS and DTDATTR adds
    // XML_COMPLETE_ATTRS.
    EXPECT_EQ(ctxt->loadsubset, XML_DETECT_IDS | XML_COMPLETE_ATTRS);
    EXPECT_EQ(ctxt->dictNames, 0);
}

TEST(ParserContext, HugeLiftsTheDictionaryLimit) {
    Ctxt ctxt(xmlNewParserCtxt());
    // The limit a context sets is 10,000,000 bytes; setting a new one
    // returns the previous.
    EXPECT_EQ(xmlDictSetLimit(ctxt->dict, 10000000), 10000000u);
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_HUGE);
    // The call returns the limit that was in force, here the 0 put there by the huge option, which
    // means no limit.
    EXPECT_EQ(xmlDictSetLimit(ctxt->dict, 0), 0u);
}

// Each field that a parse may dirty gets a value unlike its start value, so a field the reset
// forgets is noticed. The dictionary, the handler and the options are compared with what was noted
// before.
TEST(ParserContext, ResetStartsAFreshParseAndKeepsTheSetup) {
    Ctxt ctxt = ptest::memoryCtxt("<doc/>");
    ASSERT_NE(ctxt, nullptr);
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_RECOVER);
    xmlDict *dict = ctxt->dict;
    xmlSAXHandler *sax = ctxt->sax;
    int options = ctxt->options;
    // An empty document record: the reset hands it to xmlFreeDoc.
    ctxt->myDoc = static_cast<xmlDoc *>(xmlMalloc(sizeof(xmlDoc)));
    ASSERT_NE(ctxt->myDoc, nullptr);
    // Zeroed so that xmlFreeDoc finds no children, subsets or strings to follow.
    std::memset(ctxt->myDoc, 0, sizeof(xmlDoc));
    ctxt->myDoc->type = XML_DOCUMENT_NODE;
    ctxt->version = xmlStrdup(reinterpret_cast<const xmlChar *>("1.0"));
    // version is a heap string and encoding belongs to the dictionary: the reset must free the
    // first and leave the second to its owner.
    ctxt->encoding = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar *>("UTF-8"), -1);
    ctxt->errNo = 5;
    ctxt->wellFormed = 0;
    ctxt->disableSAX = 1;
    ctxt->nbErrors = 7;
    ctxt->nbWarnings = 3;
    ctxt->charset = XML_CHAR_ENCODING_8859_1;
    // Read before the reset and compared with a stream made after it. Starting again from 1 would
    // give inputs of two documents the same id.
    int nextId = ctxt->input_id;
    xmlCtxtReset(ctxt.get());
    expectReadyForADocument(ctxt.get());
    EXPECT_EQ(ctxt->dict, dict);
    EXPECT_EQ(ctxt->sax, sax);
    EXPECT_EQ(ctxt->options, options);
    EXPECT_EQ(ctxt->recovery, 1);
    // Input ids keep counting across documents.
    ptest::Input in(xmlNewInputStream(ctxt.get()));
    EXPECT_EQ(in->id, nextId);
}

TEST(ParserContext, ClearAlsoReleasesThePositionRecords) {
    Ctxt ctxt(xmlNewParserCtxt());
    // The node address is made up; it serves as a key in the record and must not be followed.
    xmlParserNodeInfo info{reinterpret_cast<const xmlNode *>(0x1000), 1, 1, 2, 2};
    xmlParserAddNodeInfo(ctxt.get(), &info);
    ASSERT_NE(ctxt->node_seq.buffer, nullptr);
    xmlCtxtReset(ctxt.get());
    // A reset empties the list but may keep its buffer for the next document; the clear below
    // gives up the memory too.
    EXPECT_EQ(ctxt->node_seq.length, 0u);
    xmlClearParserCtxt(ctxt.get());
    EXPECT_EQ(ctxt->node_seq.buffer, nullptr);
    EXPECT_EQ(ctxt->node_seq.maximum, 0u);
    // A null context is accepted by all three calls, so clean-up code needs no test of its own.
    xmlClearParserCtxt(nullptr);
    xmlCtxtReset(nullptr);
    xmlFreeParserCtxt(nullptr);
}

TEST(ParserContext, InitialiserOnACallersRecord) {
    xmlParserCtxt record;
    // Zeroed first, so that the initialiser does not meet stray stack bytes in the pointer fields.
    std::memset(&record, 0, sizeof(record));
    ASSERT_EQ(xmlInitParserCtxt(&record), 0);
    EXPECT_EQ(record.userData, &record);
    EXPECT_EQ(record.wellFormed, 1);
    ASSERT_NE(record.sax, nullptr);
    // Its parts are the context's own; freeing the parts leaves the record.
    xmlParserCtxt *heap = static_cast<xmlParserCtxt *>(xmlMalloc(sizeof(xmlParserCtxt)));
    // xmlFreeParserCtxt frees the context record as well as its parts, which a stack record cannot
    // survive. The byte copy hands the parts to a heap record, and after the free the pointers
    // left in the stack record are dead.
    std::memcpy(heap, &record, sizeof(record));
    xmlFreeParserCtxt(heap);

    testsupport::ErrorCapture errors;
    EXPECT_EQ(xmlInitParserCtxt(nullptr), -1);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].code, XML_ERR_INTERNAL_ERROR);
    EXPECT_EQ(errors.reports[0].message, "Got NULL parser context\n");
}

TEST(ParserContext, EveryFailedAllocationFailsCleanly) {
    // Each allocation of the constructor fails in turn: the result is NULL
    // or a whole context, and nothing is leaked either way.
    xmlParserCtxt *ctxt = nullptr;
    testsupport::sweepAllocationFailures(
        40,
        [&] {
            ctxt = xmlNewParserCtxt();
            // Freed in every run, null or not. The check afterwards only compares the pointer with
            // null and never follows it.
            xmlFreeParserCtxt(ctxt);
        },
        [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &errors) {
            // No allocation failed in this run, so the constructor had all it needed and must have
            // returned a context.
            if (!run.triggered) {
                EXPECT_NE(ctxt, nullptr);
                return;
            }
            EXPECT_EQ(run.live, 0);
            // A failed run must not be silent: the lack of memory is reported even where no
            // context is left to carry the error.
            EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_NO_MEMORY));
        });
}

}  // namespace
