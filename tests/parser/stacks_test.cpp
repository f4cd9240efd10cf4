// The input, node and name stacks, the guarded entity-input push and pop,
// and the input stream constructors.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/strings.h>

#include "parser/parser_test_util.h"
#include "support/test_support.h"

namespace {

using ptest::Ctxt;
using testsupport::ErrorCapture;
using testsupport::X;

// Drives the parser context's stacks by direct calls, without parsing a document, and checks both
// the returned value and the state left in the context. A successful push returns the zero-based
// slot of the new entry; a memory context already holds its document in slot 0, so the first extra
// input gets 1. Node pointers are made-up addresses that are compared but not dereferenced here.
// An accepted input belongs to the context, while a refused one has to be freed by the test.
// Limits and bad arguments are checked through the return value and, where one is expected, the
// captured error.
xmlNode *fakeNode(int i) { return reinterpret_cast<xmlNode *>(static_cast<intptr_t>(0x1000 + i)); }

TEST(ParserStacks, PushAndPopKeepTheCurrentEntry) {
    Ctxt ctxt(xmlNewParserCtxt());
    const xmlChar *names[25];
    // Twenty-five entries overflow a table of 20 and fit in one of 40, so the pushes cross a
    // reallocation and the pops show that the older entries survived it.
    for (int i = 0; i < 25; i++) {
        names[i] = xmlDictLookup(ctxt->dict, X(("n" + std::to_string(i)).c_str()), -1);
        EXPECT_EQ(namePush(ctxt.get(), names[i]), i);
        EXPECT_EQ(ctxt->name, names[i]);
        EXPECT_EQ(nodePush(ctxt.get(), fakeNode(i)), i);
        EXPECT_EQ(ctxt->node, fakeNode(i));
    }
    // Full stacks double.
    EXPECT_EQ(ctxt->nameMax, 40);
    EXPECT_EQ(ctxt->nodeMax, 40);
    // Each pop must also move the current entry back to the one beneath; at i = 0 nothing is
    // beneath, so it becomes null.
    for (int i = 24; i >= 0; i--) {
        EXPECT_EQ(namePop(ctxt.get()), names[i]);
        EXPECT_EQ(ctxt->name, i > 0 ? names[i - 1] : nullptr);
        EXPECT_EQ(nodePop(ctxt.get()), fakeNode(i));
        EXPECT_EQ(ctxt->node, i > 0 ? fakeNode(i - 1) : nullptr);
    }
    // An empty stack gives null and may be popped again without harm to the count.
    EXPECT_EQ(namePop(ctxt.get()), nullptr);
    EXPECT_EQ(nodePop(ctxt.get()), nullptr);
    EXPECT_EQ(inputPop(ctxt.get()), nullptr);
    // Without a context.
    EXPECT_EQ(nodePush(nullptr, fakeNode(0)), 0);
    // The name and input pushes signal a missing context with -1, unlike the node push above,
    // whose 0 looks like a valid first slot.
    EXPECT_EQ(namePush(nullptr, X("a")), -1);
    EXPECT_EQ(inputPush(nullptr, nullptr), -1);
    EXPECT_EQ(inputPush(ctxt.get(), nullptr), -1);
    EXPECT_EQ(nodePop(nullptr), nullptr);
    EXPECT_EQ(namePop(nullptr), nullptr);
    EXPECT_EQ(inputPop(nullptr), nullptr);
}

TEST(ParserStacks, NodeDepthIsBoundedUnlessHuge) {
    // The loop bound, the refused slot and the message text below are all written for this limit.
    ASSERT_EQ(xmlParserMaxDepth, 256u);
    for (bool huge : {false, true}) {
        SCOPED_TRACE(huge);
        ErrorCapture errors;
        Ctxt ctxt = ptest::memoryCtxt("<a/>");
        if (huge) xmlCtxtUseOptions(ctxt.get(), XML_PARSE_HUGE);
        // The depth test allows a count equal to the limit: the push made with 256 nodes stacked
        // still succeeds as slot 256, and the next one, made with 257, is the first refused.
        for (int i = 0; i < 257; i++) ASSERT_EQ(nodePush(ctxt.get(), fakeNode(i)), i);
        int ret = nodePush(ctxt.get(), fakeNode(257));
        if (huge) {
            EXPECT_EQ(ret, 257);
            EXPECT_TRUE(errors.empty());
            continue;
        }
        EXPECT_EQ(ret, -1);
        // The refused node is not counted, and the parser is halted rather than left to go on with
        // a node missing.
        EXPECT_EQ(ctxt->nodeNr, 257);
        EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_INTERNAL_ERROR);
        EXPECT_EQ(errors.reports[0].message,
                  "Excessive depth in document: 256 use XML_PARSE_HUGE option\n");
    }
}

// Returns an unowned raw pointer: push it, or free it with xmlFreeInputStream.
xmlParserInput *textInput(xmlParserCtxt *ctxt, const char *text) {
    return xmlNewStringInputStream(ctxt, X(text));
}

TEST(ParserStacks, EntityInputsNestFortyDeepOrAHundredWithHuge) {
    for (bool huge : {false, true}) {
        SCOPED_TRACE(huge);
        ErrorCapture errors;
        Ctxt ctxt = ptest::memoryCtxt("<doc/>");
        if (huge) xmlCtxtUseOptions(ctxt.get(), XML_PARSE_HUGE);
        // The document itself is not counted in this allowance, so the stack holds 41 or 101
        // inputs when the next push is refused.
        int allowed = huge ? 100 : 40;
        for (int i = 0; i < allowed; i++) ASSERT_EQ(xmlPushInput(ctxt.get(), textInput(ctxt.get(), "x")), i + 1);
        EXPECT_TRUE(errors.empty());
        xmlParserInput *refused = textInput(ctxt.get(), "y");
        EXPECT_EQ(xmlPushInput(ctxt.get(), refused), -1);
        // The stack unwinds to the document entity; the refused input is
        // still the caller's.
        EXPECT_EQ(ctxt->inputNr, 1);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_ENTITY_LOOP);
        EXPECT_EQ(errors.reports[0].message, "Detected an entity reference loop\n");
        xmlFreeInputStream(refused);
    }
}

TEST(ParserStacks, AHaltedContextRefusesAPushBeforeStackingIt) {
    Ctxt ctxt = ptest::memoryCtxt("<doc/>");
    xmlStopParser(ctxt.get());
    xmlParserInput *input = textInput(ctxt.get(), "text");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(xmlPushInput(ctxt.get(), input), -1);
    EXPECT_EQ(ctxt->inputNr, 1);
    // The count alone would not reveal an input that had replaced the document's entry, so the
    // slots are searched as well.
    for (int i = 0; i < ctxt->inputNr; i++) EXPECT_NE(ctxt->inputTab[i], input);
    // Freed once, by its owner (a double free would show under the sanitizers).
    xmlFreeInputStream(input);
    EXPECT_EQ(xmlPushInput(ctxt.get(), nullptr), -1);
}

TEST(ParserStacks, PopInputLeavesTheDocumentEntity) {
    Ctxt ctxt = ptest::memoryCtxt("<doc/>");
    // With only the document stacked there is nothing to return to, so the pop gives 0 and keeps
    // it.
    EXPECT_EQ(xmlPopInput(ctxt.get()), 0);
    EXPECT_EQ(ctxt->inputNr, 1);
    xmlEntity entity{};
    entity.name = X("e");
    entity.etype = XML_INTERNAL_PARAMETER_ENTITY;
    entity.content = xmlStrdup(X("abc"));
    entity.flags = XML_ENT_EXPANDING;
    xmlParserInput *in = xmlNewEntityInputStream(ctxt.get(), &entity);
    ASSERT_NE(in, nullptr);
    // The length started at zero; creating the stream measured the content and stored the result
    // in the entity.
    EXPECT_EQ(entity.length, 3);
    EXPECT_EQ(in->entity, &entity);
    // The stream reads the entity's own buffer, not a copy, so the content must outlive the
    // stream.
    EXPECT_EQ(in->cur, entity.content);
    ASSERT_EQ(xmlPushInput(ctxt.get(), in), 1);
    // Inside the DTD, popping is quiet; it clears the entity's expanding
    // flag and gives the byte at the document's cursor.
    ctxt->inSubset = 1;
    ErrorCapture errors;
    EXPECT_EQ(xmlPopInput(ctxt.get()), '<');
    EXPECT_EQ(entity.flags & XML_ENT_EXPANDING, 0);
    EXPECT_TRUE(errors.empty());
    // Outside the DTD, popping an entity is an internal error.
    ctxt->inSubset = 0;
    // This input has no entity attached, yet its pop is still reported: being outside the DTD with
    // an extra input stacked is enough. The error does not prevent the pop, which again returns
    // the document's byte.
    ASSERT_EQ(xmlPushInput(ctxt.get(), textInput(ctxt.get(), "z")), 1);
    EXPECT_EQ(xmlPopInput(ctxt.get()), '<');
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "internal error: Unfinished entity outside the DTD\n");
    // Popping the stream left the content alone, so the test still has to release it.
    xmlFree(entity.content);
    EXPECT_EQ(xmlPopInput(nullptr), 0);
}

TEST(ParserStacks, EntitiesWithoutContentAreInternalErrors) {
    struct Case {
        xmlEntityType type;
        const char *message;
    };
    const Case cases[] = {
        {XML_INTERNAL_GENERAL_ENTITY, "Internal entity e without content !\n"},
        {XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, "Cannot parse entity e\n"},
        {XML_INTERNAL_PARAMETER_ENTITY, "Internal parameter entity e without content !\n"},
        {XML_INTERNAL_PREDEFINED_ENTITY, "Predefined entity e without content !\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ErrorCapture errors;
        Ctxt ctxt(xmlNewParserCtxt());
        // Value initialization leaves the content null, which is the condition under test.
        xmlEntity entity{};
        entity.name = X("e");
        entity.etype = c.type;
        EXPECT_EQ(xmlNewEntityInputStream(ctxt.get(), &entity), nullptr);
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_INTERNAL_ERROR);
        EXPECT_EQ(errors.reports[0].message, c.message);
    }
    // The captures in the loop ended with their iterations, so this one counts only the report for
    // the null entity, made even without a context.
    ErrorCapture errors;
    EXPECT_EQ(xmlNewEntityInputStream(nullptr, nullptr), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "xmlNewEntityInputStream entity = NULL\n");
}

TEST(ParserStacks, NewStreamsTakeTheNextId) {
    Ctxt ctxt(xmlNewParserCtxt());
    ptest::Input a(xmlNewInputStream(ctxt.get()));
    ptest::Input b(xmlNewInputStream(ctxt.get()));
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(a->line, 1);
    EXPECT_EQ(a->col, 1);
    EXPECT_EQ(a->standalone, -1);
    // The context stores the id for the next stream: two streams took 1 and 2, which leaves 3.
    EXPECT_EQ(ctxt->input_id, 3);
    ptest::Input s(xmlNewStringInputStream(ctxt.get(), X("copy me")));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->cur)), "copy me");
    ErrorCapture errors;
    EXPECT_EQ(xmlNewStringInputStream(ctxt.get(), nullptr), nullptr);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.reports[0].message, "xmlNewStringInputStream string = NULL\n");
    EXPECT_EQ(xmlNewIOInputStream(ctxt.get(), nullptr, XML_CHAR_ENCODING_NONE), nullptr);
    xmlFreeInputStream(nullptr);
}

// The free hook receives only the string, so the count has to live outside it and be reset before
// use.
int hookCalls = 0;
// The hook takes over releasing the text, so it must free it as well as count.
void countingFree(xmlChar *str) {
    hookCalls++;
    xmlFree(str);
}

TEST(ParserStacks, FreeHookSeesTheBase) {
    Ctxt ctxt(xmlNewParserCtxt());
    xmlParserInput *in = xmlNewInputStream(ctxt.get());
    xmlChar *text = xmlStrdup(X("abc"));
    in->base = in->cur = text;
    // The end points at the terminating zero, one past the last character.
    in->end = text + 3;
    in->free = countingFree;
    hookCalls = 0;
    xmlFreeInputStream(in);
    EXPECT_EQ(hookCalls, 1);
}

TEST(ParserStacks, EntityDebuggingTracesPushesAndPops) {
    testsupport::GenericCapture printed;
    int saved = xmlParserDebugEntities;
    // Set before the input is created, because creation prints the first expected line.
    xmlParserDebugEntities = 1;
    Ctxt ctxt = ptest::memoryCtxt("<doc/>");
    // Marks the context as inside the DTD, so the pop adds no unfinished-entity error to the
    // captured text.
    ctxt->inSubset = 1;
    xmlParserInput *in = textInput(ctxt.get(), "a fairly long text that is cut at thirty bytes");
    ASSERT_EQ(xmlPushInput(ctxt.get(), in), 1);
    xmlPopInput(ctxt.get());
    xmlParserDebugEntities = saved;
    // The trace numbers inputs from one, so the input in slot 1 is printed as 2.
    EXPECT_EQ(printed.text,
              "new fixed input: a fairly long text that is cut\n"
              "Pushing input 2 : a fairly long text that is cut\n"
              "Popping input 2\n");
}

TEST(ParserStacks, OlderWindowFunctions) {
    // Declared before the context that reads from it, so it is destroyed after it.
    ptest::ChunkSource src;
    src.data = std::string(2000, 'w');
    src.chunk = 300;
    Ctxt ctxt = ptest::chunkCtxt(&src);
    xmlParserInput *in = ctxt->input;
    EXPECT_GT(xmlParserInputGrow(in, 100), 0);
    EXPECT_GT(in->end - in->cur, 0);
    for (int i = 0; i < 290; i++) xmlNextChar(ctxt.get());
    xmlParserInputShrink(in);
    // Shrinking keeps 80 bytes behind the cursor: after 290 one-byte characters, 290 - 80 = 210
    // are dropped and added to the consumed count, so the two still sum to the position.
    EXPECT_EQ(in->cur - in->base, 80);
    EXPECT_EQ(in->consumed, 210u);
    EXPECT_EQ(xmlParserInputRead(in, 10), -1);
    EXPECT_EQ(xmlParserInputGrow(nullptr, 10), -1);
    EXPECT_EQ(xmlParserInputGrow(in, -1), -1);
    Ctxt memory = ptest::memoryCtxt("<m/>");
    // A memory input has no more data to fetch, which counts as 0 bytes added and not as the -1
    // given for bad arguments.
    EXPECT_EQ(xmlParserInputGrow(memory->input, 10), 0);
    xmlParserInputShrink(nullptr);
}

}  // namespace
