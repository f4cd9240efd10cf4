// The validation context: constructor and error channels, the error stack
// met while alternatives are explored and its dumps, every error text,
// states and state lists with their pools, skipping ignorable nodes, and
// element and attribute name matching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"

namespace {

namespace rng = ostrel2::relaxng;
using testsupport::X;

// Gives each test a validation context made without a schema and keeps what reaches its structured
// handler in seen. The tests drive the internals directly: they set flags, state and doc on the
// context by hand, call one function, then compare seen (errors shown) with errNr (errors still
// stacked). With no flags an error goes straight to seen; with kValidIgnorable it waits on the
// stack until it is dumped or popped. Documents and states that a test hangs on the context are
// borrowed, so the test takes them off again before it ends.
class ValidCtxt : public rngtest::RngMemoryChecked {
protected:
    // The base is set up first and torn down last, so the whole life of the context lies inside
    // it.
    void SetUp() override {
        rngtest::RngMemoryChecked::SetUp();
        ctxt = xmlRelaxNGNewValidCtxt(nullptr);
        ASSERT_NE(ctxt, nullptr);
        // The fixture itself is the handler's data: collect casts it back, and
        // ChannelsAreSetAndRead expects to read the same pointer from the context.
        xmlRelaxNGSetValidStructuredErrors(ctxt, &ValidCtxt::collect, this);
    }
    void TearDown() override {
        xmlRelaxNGFreeValidCtxt(ctxt);
        rngtest::RngMemoryChecked::TearDown();
    }
    // Static, because the library takes a plain function pointer. The error is turned into a
    // Report held by the fixture, so tests look at their own records and not at the library's
    // error structure.
    static void collect(void *data, xmlError *e) {
        static_cast<ValidCtxt *>(data)->seen.emplace_back(*e);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto &r : seen) out.push_back(r.message);
        return out;
    }
    xmlRelaxNGValidCtxtPtr ctxt = nullptr;
    std::vector<testsupport::Report> seen;
};

void plainError(void *, const char *, ...) {}
void plainWarning(void *, const char *, ...) {}

TEST_F(ValidCtxt, ChannelsAreSetAndRead) {
    xmlRelaxNGValidityErrorFunc err = nullptr;
    xmlRelaxNGValidityWarningFunc warn = nullptr;
    void *data = nullptr;
    EXPECT_EQ(xmlRelaxNGGetValidErrors(nullptr, &err, &warn, &data), -1);
    // The structured handler clears the plain ones.
    EXPECT_EQ(xmlRelaxNGGetValidErrors(ctxt, &err, &warn, &data), 0);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(warn, nullptr);
    // Both kinds of handler share one data pointer, so the plain getter returns the data that
    // SetUp registered with the structured handler.
    EXPECT_EQ(data, this);
    // The context serves here only as a pointer different from the fixture, so the later check on
    // data proves that the new value was stored. Setting plain handlers also drops the structured
    // one, the reverse of what SetUp caused.
    xmlRelaxNGSetValidErrors(ctxt, plainError, plainWarning, ctxt);
    EXPECT_EQ(ctxt->serror, nullptr);
    // Null output arguments are skipped, so a caller may ask for one channel at a time; this call
    // and the next read the parts separately.
    EXPECT_EQ(xmlRelaxNGGetValidErrors(ctxt, &err, nullptr, nullptr), 0);
    EXPECT_EQ(err, plainError);
    EXPECT_EQ(xmlRelaxNGGetValidErrors(ctxt, nullptr, &warn, &data), 0);
    EXPECT_EQ(warn, plainWarning);
    EXPECT_EQ(data, ctxt);
    // These calls have no result to check: they pass by returning, which shows that a null context
    // is accepted by the free function and by both setters.
    xmlRelaxNGFreeValidCtxt(nullptr);
    xmlRelaxNGSetValidErrors(nullptr, nullptr, nullptr, nullptr);
    xmlRelaxNGSetValidStructuredErrors(nullptr, nullptr, nullptr);
}

TEST_F(ValidCtxt, NewContextTakesTheGenericChannelAndTheSchemasIdFlag) {
    // A second context is needed because SetUp has already replaced the default handlers of the
    // fixture's own.
    xmlRelaxNGValidCtxtPtr fresh = xmlRelaxNGNewValidCtxt(nullptr);
    ASSERT_NE(fresh, nullptr);
    // The casts compare the two function pointers as bare addresses, whatever their declared types
    // are.
    EXPECT_EQ(reinterpret_cast<void *>(fresh->error), reinterpret_cast<void *>(xmlGenericError));
    EXPECT_EQ(fresh->userData, xmlGenericErrorContext);
    EXPECT_EQ(fresh->idref, 0);
    xmlRelaxNGFreeValidCtxt(fresh);
}

// Runs each code from 1 to 40 with the arguments A and B. Codes without a text of their own (9,
// 14, 16, 18, 20 and 40) fall back to "Unknown error !", so giving one of them a text means
// changing its row here.
TEST_F(ValidCtxt, EveryErrorText) {
    const struct {
        int code;
        const char *text;
    } texts[] = {
        {1, "out of memory\n"},
        {2, "failed to validate type A\n"},
        {3, "Type A doesn't allow value 'B'\n"},
        {4, "ID A redefined\n"},
        {5, "failed to compare type A\n"},
        {6, "Internal error: no state\n"},
        {7, "Internal error: no define\n"},
        {8, "Extra data in list: A\n"},
        {9, "Unknown error !\n"},
        {10, "Internal: interleave block has no data\n"},
        {11, "Invalid sequence in interleave\n"},
        {12, "Extra element A in interleave\n"},
        {13, "Expecting element A, got B\n"},
        {14, "Unknown error !\n"},
        {15, "Expecting a namespace for element A\n"},
        {16, "Unknown error !\n"},
        {17, "Element A has wrong namespace: expecting B\n"},
        {18, "Unknown error !\n"},
        {19, "Expecting no namespace for element A\n"},
        {20, "Unknown error !\n"},
        {21, "Expecting element A to be empty\n"},
        {22, "Expecting an element A, got nothing\n"},
        {23, "Expecting an element got text\n"},
        {24, "Element A failed to validate attributes\n"},
        {25, "Element A failed to validate content\n"},
        {26, "Element A has extra content: B\n"},
        {27, "Invalid attribute A for element B\n"},
        {28, "Datatype element A has child elements\n"},
        {29, "Value element A has child elements\n"},
        {30, "List element A has child elements\n"},
        {31, "Error validating datatype A\n"},
        {32, "Error validating value A\n"},
        {33, "Error validating list\n"},
        {34, "No top grammar defined\n"},
        {35, "Extra data in the document\n"},
        {36, "Datatype element A contains no data\n"},
        {37, "Internal error: A\n"},
        {38, "Did not expect element A there\n"},
        {39, "Did not expect text in element A content\n"},
        {40, "Unknown error !\n"},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.code);
        seen.clear();
        // errNo keeps the first code it is given, so without this reset the check at the end of
        // the loop would still find 1 when code 2 is tried.
        ctxt->errNo = 0;
        rng::addValidError(ctxt, t.code, X("A"), X("B"), 0);
        // An assertion and not an expectation, because the lines below index seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, t.text);
        EXPECT_EQ(seen[0].domain, XML_FROM_RELAXNGV);
        EXPECT_EQ(seen[0].code, t.code);
        EXPECT_EQ(seen[0].level, XML_ERR_ERROR);
        EXPECT_EQ(seen[0].str1, "A");
        EXPECT_EQ(ctxt->errNo, t.code);
    }
    // Code 0 reports nothing; a missing argument prints as nothing; a
    // percent sign in an argument arrives as written.
    seen.clear();
    rng::addValidError(ctxt, 0, X("A"), nullptr, 0);
    EXPECT_TRUE(seen.empty());
    // Were the finished message used as a format again, the %s and %d would ask for arguments that
    // do not exist. This error has code 13, yet errNo keeps the 40 left by the last turn of the
    // loop.
    rng::addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, nullptr, X("%s%d"), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Expecting element , got %s%d\n"}));
    // The first error code stays the first one.
    EXPECT_EQ(ctxt->errNo, 40);
}

TEST_F(ValidCtxt, StackedErrorsAndTheirDump) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlNodePtr b = xmlNewDocNode(doc, nullptr, X("b"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlAddChild(a, b);
    rng::ValidState state{};
    state.node = a;
    // Errors take their node from the current state, so moving state.node decides which node the
    // next error belongs to. The state is a local of this test and has to be detached before the
    // test returns.
    ctxt->state = &state;
    // From here on errors are stacked instead of shown, as while alternatives are explored.
    ctxt->flags = rng::kValidIgnorable;

    // Repeats of one code for one node stack once.
    rng::addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, X("x"), X("a"), 1);
    // The first argument differs (y, not x), but code and node are the same, so the count stays at
    // 1: arguments play no part in finding a repeat.
    rng::addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, X("y"), X("a"), 1);
    EXPECT_EQ(ctxt->errNr, 1);
    state.node = b;
    // Same code and same first argument as the first error, but the node is now b, so this one
    // gets an entry of its own.
    rng::addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, X("x"), X("b"), 1);
    EXPECT_EQ(ctxt->errNr, 2);
    EXPECT_TRUE(seen.empty());
    // The number is the level to return to, not how many entries to drop: with two stacked, 1
    // leaves one and 0 leaves none. err follows the top entry of errTab and is null once the stack
    // is empty.
    rng::popValidErrors(ctxt, 1);
    EXPECT_EQ(ctxt->errNr, 1);
    EXPECT_EQ(ctxt->err, &ctxt->errTab[0]);
    rng::popValidErrors(ctxt, 0);
    EXPECT_EQ(ctxt->err, nullptr);

    // Seven distinct errors (more than the first array holds): a dump shows five.
    for (int code = 21; code < 28; code++) rng::addValidError(ctxt, code, X("e"), X("f"), 1);
    EXPECT_EQ(ctxt->errNr, 7);
    // Codes 21 to 27 are stacked. The dump shows 21 to 25, discards 26 and 27 without a report,
    // and leaves the stack empty.
    rng::dumpValidErrors(ctxt);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Expecting element e to be empty\n", "Expecting an element e, got nothing\n",
                              "Expecting an element got text\n", "Element e failed to validate attributes\n",
                              "Element e failed to validate content\n"}));
    EXPECT_EQ(ctxt->errNr, 0);
    // The first code shown, not the first one raised: the errors of code 13 that were stacked and
    // popped above left no trace in errNo.
    EXPECT_EQ(ctxt->errNo, 21);

    // A dump drops entries equal to an earlier one; an error shown at once
    // dumps the stack first.
    seen.clear();
    // Three errors follow: NOELEM at b, INTERSEQ at a, NOELEM at b again. The third equals the
    // first but not the one just before it, so it is stacked too and errNr reaches 3; only the
    // dump removes it.
    rng::addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, X("e"), nullptr, 0);
    state.node = a;
    rng::addValidError(ctxt, XML_RELAXNG_ERR_INTERSEQ, nullptr, nullptr, 0);
    state.node = b;
    rng::addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, X("e"), nullptr, 1);
    EXPECT_EQ(ctxt->errNr, 3);
    // Clearing the flags makes the next error one that is shown at once. It flushes the stack
    // first, which gives two messages from three entries and then its own, so reports keep the
    // order in which they arose.
    ctxt->flags = 0;
    rng::addValidError(ctxt, XML_RELAXNG_ERR_EXTRADATA, nullptr, nullptr, 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Expecting an element e, got nothing\n",
                                                    "Invalid sequence in interleave\n",
                                                    "Extra data in the document\n"}));
    EXPECT_EQ(seen[0].node, b);
    // The state lives on this function's stack, so the context must not still point to it when
    // TearDown frees the context.
    ctxt->state = nullptr;
    xmlFreeDoc(doc);
}

TEST_F(ValidCtxt, NoErrorsFlagReportsAndStacksNothing) {
    // The flag wins over kValidIgnorable, and errNo stays 0 as well, so nothing on the context
    // tells that an error was raised. The int cast gives both elements of the braced list one
    // type, which the loop needs to deduce it.
    for (int flags : {int(rng::kValidNoErrors), rng::kValidNoErrors | rng::kValidIgnorable}) {
        ctxt->flags = flags;
        rng::addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, X("a"), X("b"), 1);
        EXPECT_EQ(ctxt->errNr, 0);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(ctxt->errNo, 0);
    }
}

TEST_F(ValidCtxt, StatesCopiesAndPools) {
    // 41 is the exact length of the literal, so it has to change together with the text.
    xmlDocPtr doc = xmlReadMemory("<r a='1' b='2' c='3' d='4' e='5'><x/></r>", 41, "s.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    ctxt->doc = doc;
    xmlNodePtr r = xmlDocGetRootElement(doc);

    // A null node stands for the document in ctxt->doc: the state's node is the document itself,
    // cast to a node, and its sequence starts at the root element.
    rng::ValidState *top = rng::newValidState(ctxt, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->node, reinterpret_cast<xmlNodePtr>(doc));
    EXPECT_EQ(top->seq, r);
    // For an element the sequence starts at its first child, and the attributes are listed in
    // document order: attrs[4] is the fifth property, e. nbAttrLeft starts equal to nbAttrs.
    rng::ValidState *st = rng::newValidState(ctxt, r);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->seq, r->children);
    EXPECT_EQ(st->nbAttrs, 5);
    EXPECT_EQ(st->nbAttrLeft, 5);
    EXPECT_GE(st->maxAttrs, 5);
    EXPECT_EQ(st->attrs[4], r->properties->next->next->next->next);

    rng::ValidState *copy = rng::copyValidState(ctxt, st);
    ASSERT_NE(copy, nullptr);
    // The copy has an array of its own, so clearing a slot in it below leaves st intact, and the
    // slot can be restored from st.
    EXPECT_NE(copy->attrs, st->attrs);
    EXPECT_TRUE(rng::equalValidStates(st, copy));
    // One empty slot is enough to make the states differ, although both counts are still 5.
    copy->attrs[2] = nullptr;
    EXPECT_FALSE(rng::equalValidStates(st, copy));
    copy->attrs[2] = st->attrs[2];
    copy->value = xmlStrdup(X("v"));
    EXPECT_FALSE(rng::equalValidStates(st, copy));
    // Both states now hold the same string, which is why it is freed once and then cleared in
    // both. Otherwise a state going back to the pool would carry a dangling pointer.
    st->value = copy->value;
    EXPECT_TRUE(rng::equalValidStates(st, copy));
    xmlFree(copy->value);
    copy->value = st->value = nullptr;

    // A list keeps one of equal states and gives the other back.
    rng::ValidStates *list = rng::newValidStates(ctxt, 1);
    ASSERT_NE(list, nullptr);
    // Room for 1 was asked for, but a list has no fewer than 16 places.
    EXPECT_EQ(list->maxState, 16);
    EXPECT_EQ(rng::addValidState(ctxt, list, st), 1);
    // The copy equals st, so the list refuses it and passes it to the pool; copy must not be used
    // after this call.
    EXPECT_EQ(rng::addValidState(ctxt, list, copy), 0);
    // Adding the very same state again also returns 0, but must not release it, since the list
    // still holds it. The pool count of 1 below proves this: it would be 2 if st had been given
    // back as well.
    EXPECT_EQ(rng::addValidState(ctxt, list, st), 0);
    EXPECT_EQ(rng::addValidState(ctxt, list, top), 1);
    EXPECT_EQ(list->nbState, 2);
    ASSERT_NE(ctxt->freeState, nullptr);
    EXPECT_EQ(ctxt->freeState->nbState, 1);
    // Freeing a list does not free the states in it, so they go back one by one first.
    for (int i = 0; i < list->nbState; i++) rng::freeValidState(ctxt, list->tabState[i]);
    rng::freeValidStates(ctxt, list);
    EXPECT_EQ(ctxt->freeStatesNr, 1);
    // The freed list comes straight back from the pool, although a different size is asked for.
    EXPECT_EQ(rng::newValidStates(ctxt, 4), list);
    rng::freeValidStates(ctxt, list);

    // Copy and free cycles run on the pools: the blocks in use stay where
    // one cycle left them.
    auto cycle = [&] {
        rng::ValidState *s = rng::newValidState(ctxt, r);
        rng::ValidState *c = rng::copyValidState(ctxt, s);
        rng::ValidStates *l = rng::newValidStates(ctxt, 0);
        // Here c equals s, so adding it hands c back to the pool. That leaves only s and the list
        // to free by hand.
        rng::addValidState(ctxt, l, s);
        rng::addValidState(ctxt, l, c);
        rng::freeValidState(ctxt, s);
        rng::freeValidStates(ctxt, l);
    };
    // One cycle runs before the count, so that the pools have been filled once; the hundred that
    // follow must then leave the number of blocks unchanged.
    cycle();
    int blocks = xmlMemBlocks();
    for (int i = 0; i < 100; i++) cycle();
    EXPECT_EQ(xmlMemBlocks(), blocks);

    // Without a root there is no state for the document.
    xmlDocPtr empty = xmlNewDoc(X("1.0"));
    ctxt->doc = empty;
    EXPECT_EQ(rng::newValidState(ctxt, nullptr), nullptr);
    EXPECT_TRUE(seen.empty());
    xmlFreeDoc(empty);
    // The context only borrows its document, so the pointer to the freed one is taken away before
    // TearDown.
    ctxt->doc = nullptr;
    xmlFreeDoc(doc);
}

// Memory failures of states, lists and the error stack: a fatal report of
// domain 19 naming what was being built, and the step fails.
TEST_F(ValidCtxt, MemoryFailuresAreReported) {
    xmlDocPtr doc = xmlReadMemory("<r a='1'/>", 10, "s.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr r = xmlDocGetRootElement(doc);
    // Also empties seen, so that each step below starts its count at zero. A failed ASSERT inside
    // the lambda leaves only the lambda, not the test.
    auto failedWith = [&](const char *what) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].domain, XML_FROM_RELAXNGV);
        EXPECT_EQ(seen[0].code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(seen[0].level, XML_ERR_FATAL);
        // The texts end in a newline of their own, and the format adds one.
        EXPECT_EQ(seen[0].message, std::string("Memory allocation failed : ") + what + "\n");
        seen.clear();
    };
    {
        // Each refusal is confined to its own block, so allocation works again before the report
        // is examined and the next step is prepared.
        testsupport::FailingAllocator refuse(testsupport::FailPolicy{0});
        EXPECT_EQ(rng::newValidState(ctxt, r), nullptr);
    }
    failedWith("allocating states\n");
    {
        testsupport::FailingAllocator refuse(testsupport::FailPolicy{0});
        EXPECT_EQ(rng::newValidStates(ctxt, 4), nullptr);
    }
    failedWith("allocating states\n");
    // The same call that failed above now succeeds, so a memory failure leaves the context usable.
    rng::ValidState *st = rng::newValidState(ctxt, r);
    ASSERT_NE(st, nullptr);
    {
        testsupport::FailingAllocator refuse(testsupport::FailPolicy{0});
        rng::freeValidState(ctxt, st);  // the pool cannot be made: the state goes
    }
    failedWith("adding states\n");
    rng::ValidStates *list = rng::newValidStates(ctxt, 0);
    ASSERT_NE(list, nullptr);
    {
        testsupport::FailingAllocator refuse(testsupport::FailPolicy{0});
        // Giving something back can need memory too, because the pool is made when the first item
        // is freed. Either way the caller has lost the list.
        rng::freeValidStates(ctxt, list);
    }
    failedWith("storing states\n");
    // With this flag the error goes to the stack, whose array cannot be made. The NOELEM error is
    // lost: only the memory report arrives and errNr stays 0.
    ctxt->flags = rng::kValidIgnorable;
    {
        testsupport::FailingAllocator refuse(testsupport::FailPolicy{0});
        rng::addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, X("a"), nullptr, 0);
    }
    failedWith("pushing error\n");
    EXPECT_EQ(ctxt->errNr, 0);
    xmlFreeDoc(doc);
}

TEST_F(ValidCtxt, IgnorableNodesAreSkipped) {
    // The document is read without options, so the CDATA section stays a node apart from the text
    // around it. That makes three text-like nodes in a row: blanks, a blank CDATA section, and
    // "t", the first that counts as content.
    const char *text = "<r><!--c--><?p x?>  \n<![CDATA[ ]]>t<x/></r>";
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "s.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr r = xmlDocGetRootElement(doc);
    xmlNodePtr marker = xmlNewDocNode(doc, nullptr, X("include"), nullptr);
    // The include marker is faked by changing the type of an ordinary element. The type is set
    // back before the document is freed, so that the node is released as the element it was made
    // as.
    marker->type = XML_XINCLUDE_START;
    // The marker becomes the first child, so r->children now starts the walk at it.
    xmlAddPrevSibling(r->children, marker);
    xmlNodePtr found = rng::skipIgnorable(ctxt, r->children);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->type, XML_TEXT_NODE);
    EXPECT_EQ(testsupport::S(found->content), "t");
    // With the mixed flag text is skipped as well: the walk passes "t" and stops at the element x.
    // Nothing follows x, so the next call returns null.
    ctxt->flags = rng::kValidMixed;
    found = rng::skipIgnorable(ctxt, r->children);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(testsupport::S(found->name), "x");
    EXPECT_EQ(rng::skipIgnorable(ctxt, found->next), nullptr);
    marker->type = XML_ELEMENT_NODE;
    xmlFreeDoc(doc);
}

// A pattern record for the matchers: zero-filled, pointing at literals.
rng::Define pattern(int type, const char *name, const char *ns) {
    rng::Define d;
    // Zeroing also ends the next, content and nameClass links, so a matcher that walks this record
    // stops at it unless a test links more.
    std::memset(&d, 0, sizeof(d));
    d.type = type;
    d.name = const_cast<xmlChar *>(X(name));
    d.ns = const_cast<xmlChar *>(X(ns));
    // A null name stands for any name. A null namespace is not the same as an empty one: the empty
    // one demands that the node has no namespace.
    if (name == nullptr) d.name = nullptr;
    if (ns == nullptr) d.ns = nullptr;
    return d;
}

TEST_F(ValidCtxt, ElementNameMatching) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr plain = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, plain);
    xmlNodePtr inNs = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlAddChild(plain, inNs);
    xmlSetNs(inNs, xmlNewNs(inNs, X("urn:a"), X("p")));

    const struct {
        const char *label;
        const char *name;
        const char *ns;
        xmlNodePtr node;
        int result;
        const char *report;  // nullptr: none
    } cases[] = {
        {"same_name", "a", "", plain, 1, nullptr},
        {"other_name", "b", "", plain, 0, "Expecting element b, got a\n"},
        {"namespace_wanted", "a", "urn:a", plain, 0, "Expecting a namespace for element a\n"},
        {"namespace_differs", "a", "urn:b", inNs, 0, "Element a has wrong namespace: expecting urn:b\n"},
        {"namespace_matches", "a", "urn:a", inNs, 1, nullptr},
        {"empty_namespace", "a", "", inNs, 0, "Expecting no namespace for element a\n"},
        {"absent_namespace", "a", nullptr, inNs, 0, "Expecting no namespace for element a\n"},
        {"absent_namespace_plain", "a", nullptr, plain, 1, nullptr},
        {"any_name_any_namespace", nullptr, nullptr, inNs, 1, nullptr},
        {"any_name_in_namespace", nullptr, "urn:a", inNs, 1, nullptr},
        {"any_name_no_namespace", nullptr, "", inNs, 0, "Expecting no namespace for element a\n"},
    };
    // No flag is set, so a mismatch lands in seen at once. In the table a null namespace acts like
    // an empty one when a name is given (inNs is refused), but accepts any namespace when the name
    // is null too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        seen.clear();
        rng::Define d = pattern(rng::kElement, c.name, c.ns);
        EXPECT_EQ(rng::matchElementName(ctxt, &d, c.node), c.result);
        if (c.report == nullptr)
            EXPECT_TRUE(seen.empty());
        else
            EXPECT_EQ(messages(), (std::vector<std::string>{c.report}));
    }

    // anyName except the names b and a: a is refused, silently.
    seen.clear();
    rng::Define b = pattern(rng::kElement, "b", "");
    rng::Define a = pattern(rng::kElement, "a", "");
    // The excepted names form a list through next, hung on content. For the node a, b is tried
    // first and fails, then a matches, so the result is 0. Once the link is cut only b is
    // excepted, and the same node is accepted.
    b.next = &a;
    rng::Define except = pattern(rng::kExcept, nullptr, nullptr);
    except.content = &b;
    rng::Define any = pattern(rng::kElement, nullptr, nullptr);
    any.nameClass = &except;
    EXPECT_EQ(rng::matchElementName(ctxt, &any, plain), 0);
    b.next = nullptr;
    EXPECT_EQ(rng::matchElementName(ctxt, &any, plain), 1);
    EXPECT_TRUE(seen.empty());
    // The excepted names that did not match left their errors stacked.
    EXPECT_EQ(ctxt->errNr, 1);
    // Lets the choice below start from an empty stack, so that its own clean-up is what the later
    // count of 0 shows.
    rng::popValidErrors(ctxt, 0);

    // A choice of names: the first that matches; none empties the stack.
    rng::Define choice = pattern(rng::kChoice, nullptr, nullptr);
    rng::Define c1 = pattern(rng::kElement, "b", "");
    rng::Define c2 = pattern(rng::kElement, "a", "urn:a");
    c1.next = &c2;
    // A choice keeps its alternatives in nameClass, where an except keeps them in content.
    choice.nameClass = &c1;
    rng::Define byChoice = pattern(rng::kElement, nullptr, nullptr);
    byChoice.nameClass = &choice;
    EXPECT_EQ(rng::matchElementName(ctxt, &byChoice, inNs), 1);
    // The first alternative fails on the name, b against a. The second has the right name but
    // wants urn:a, which the plain node lacks.
    EXPECT_EQ(rng::matchElementName(ctxt, &byChoice, plain), 0);
    EXPECT_EQ(ctxt->errNr, 0);
    EXPECT_TRUE(seen.empty());

    // Any other name-class kind is not known to the matcher.
    rng::Define odd = pattern(rng::kText, nullptr, nullptr);
    rng::Define byOdd = pattern(rng::kElement, nullptr, nullptr);
    byOdd.nameClass = &odd;
    testsupport::GenericCapture generic;
    // -1 is neither a match nor a refusal, so a caller testing only for nonzero would take it for
    // a match. The report goes to the generic channel and not to the context's handler.
    EXPECT_EQ(rng::matchElementName(ctxt, &byOdd, plain), -1);
    // rfind with position 0 tests for a prefix, so the rest of the message is left open.
    EXPECT_EQ(generic.take().rfind("Unimplemented block at relaxng:", 0), 0u);
    xmlFreeDoc(doc);
}

TEST_F(ValidCtxt, AttributeNameMatching) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr r = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, r);
    xmlNsPtr ns = xmlNewNs(r, X("urn:a"), X("p"));
    xmlAttrPtr plain = xmlNewProp(r, X("a"), X("1"));
    xmlAttrPtr inNs = xmlNewNsProp(r, ns, X("a"), X("2"));
    const struct {
        const char *label;
        const char *name;
        const char *ns;
        xmlAttrPtr attr;
        int result;
    } cases[] = {
        {"same_name", "a", "", plain, 1},
        {"other_name", "b", "", plain, 0},
        {"empty_namespace_refuses_a_namespace", "a", "", inNs, 0},
        {"namespace_matches", "a", "urn:a", inNs, 1},
        {"namespace_wanted", "a", "urn:a", plain, 0},
        {"absent_namespace_matches_any", "a", nullptr, inNs, 1},
    };
    // Unlike elements, a named attribute pattern with a null namespace matches in any namespace.
    // The function takes no context, so a mismatch has no way to report.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        rng::Define d = pattern(rng::kAttribute, c.name, c.ns);
        EXPECT_EQ(rng::matchAttributeName(&d, c.attr), c.result);
    }
    rng::Define a = pattern(rng::kAttribute, "a", "urn:a");
    rng::Define except = pattern(rng::kExcept, nullptr, nullptr);
    except.content = &a;
    rng::Define any = pattern(rng::kAttribute, nullptr, nullptr);
    // Only a in urn:a is excepted, so the plain attribute of the same name still passes. Used as a
    // choice further down, the same record turns both answers round.
    any.nameClass = &except;
    EXPECT_EQ(rng::matchAttributeName(&any, inNs), 0);
    EXPECT_EQ(rng::matchAttributeName(&any, plain), 1);
    rng::Define choice = pattern(rng::kChoice, nullptr, nullptr);
    choice.nameClass = &a;
    any.nameClass = &choice;
    EXPECT_EQ(rng::matchAttributeName(&any, inNs), 1);
    EXPECT_EQ(rng::matchAttributeName(&any, plain), 0);
    EXPECT_TRUE(seen.empty());
    xmlFreeDoc(doc);
}

// The overlap of name classes through the probe: 0 when some name may
// match both, 1 when none can.
TEST(NameClassComparison, ProbesBothWays) {
    rng::Define a = pattern(rng::kElement, "a", "");
    rng::Define a2 = pattern(rng::kElement, "a", "");
    rng::Define b = pattern(rng::kElement, "b", "");
    rng::Define aNs = pattern(rng::kElement, "a", "urn:a");
    rng::Define any = pattern(rng::kElement, nullptr, nullptr);
    rng::Define inNs = pattern(rng::kElement, nullptr, "urn:a");
    rng::Define text = pattern(rng::kText, nullptr, nullptr);
    // Equal patterns are built as separate records, like a and a2 above, so no row compares a
    // record with itself.
    rng::Define text2 = pattern(rng::kText, nullptr, nullptr);
    rng::Define attrA = pattern(rng::kAttribute, "a", "");
    // anyName except a.
    rng::Define exA = pattern(rng::kElement, "a", "");
    rng::Define except = pattern(rng::kExcept, nullptr, nullptr);
    except.content = &exA;
    rng::Define anyButA = pattern(rng::kElement, nullptr, nullptr);
    anyButA.nameClass = &except;
    const struct {
        const char *label;
        rng::Define *left;
        rng::Define *right;
        int result;
    } cases[] = {
        {"same_name", &a, &a2, 0},
        {"other_name", &a, &b, 1},
        {"other_namespace", &a, &aNs, 1},
        {"any_name_against_a_name", &any, &b, 0},
        {"a_name_against_any_name", &b, &any, 0},
        {"namespace_against_its_name", &inNs, &aNs, 0},
        {"namespace_against_no_namespace", &inNs, &a, 1},
        {"text_against_text", &text, &text2, 0},
        {"text_against_element", &text, &a, 1},
        {"element_against_text", &a, &text, 1},
        {"except_excludes_the_name", &anyButA, &a, 1},
        {"except_leaves_other_names", &anyButA, &b, 0},
        {"attribute_and_element_of_one_name", &attrA, &a, 0},
    };
    // Results read the other way round from the matchers: 0 is an overlap. Element or attribute
    // makes no difference, since attrA against a gives 0, whereas text overlaps only with text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(rng::compareNameClasses(c.left, c.right), c.result);
    }
    // Kinds the comparison does not know: a report and an overlap.
    rng::Define data = pattern(rng::kData, "string", nullptr);
    testsupport::GenericCapture generic;
    EXPECT_EQ(rng::compareNameClasses(&data, &a), 0);
    EXPECT_EQ(generic.take().rfind("Unimplemented block at relaxng:", 0), 0u);
    // The unknown kind is tried on the right as well, since either side may hold it. Answering 0
    // treats the pair as a possible overlap and never as proven apart.
    EXPECT_EQ(rng::compareNameClasses(&b, &data), 0);
    EXPECT_EQ(generic.take().rfind("Unimplemented block at relaxng:", 0), 0u);

    // Lists: missing or empty ones never overlap; one overlapping pair does.
    rng::Define *none[] = {nullptr};
    // The lists end with a null entry, so one that holds nothing else is empty.
    rng::Define *left[] = {&a, &b, nullptr};
    rng::Define *right[] = {&aNs, &a2, nullptr};
    rng::Define *apart[] = {&aNs, &text, nullptr};
    EXPECT_EQ(rng::compareElementLists(nullptr, left), 1);
    EXPECT_EQ(rng::compareElementLists(none, left), 1);
    // The overlap is between a and a2, first on the left and second on the right, so every pair
    // has to be tried and not just entries at the same position.
    EXPECT_EQ(rng::compareElementLists(left, right), 0);
    // All four pairs are apart: a and aNs differ in namespace, b and aNs in name, and text
    // overlaps with neither element.
    EXPECT_EQ(rng::compareElementLists(left, apart), 1);
}

}  // namespace
