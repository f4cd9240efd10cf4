// The push interface: call sequences over compiled and uncompiled
// patterns with their answers and reports, the verdicts of pushed trees
// against those of tree validation, the execution stack over deep
// instances, PSVI words, and refused allocations during tree and push
// validation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"
#include "relaxng/rng_cases.h"
#include "support/alloc_sweep.h"

namespace {

using rngtest::el;

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// Error sink for one validation context: collect is registered together with the address of a
// Reports, which must stay alive and in place as long as the context can report.
struct Reports {
    std::vector<std::string> messages;
    std::vector<int> codes;
    static void collect(void *data, xmlError *e) {
        auto *out = static_cast<Reports *>(data);
        // A report without message text is stored as an empty string, so messages and codes keep
        // the same length and the same index refers to the same report.
        out->messages.emplace_back(e->message != nullptr ? e->message : "");
        out->codes.push_back(e->code);
    }
};

bool noPsvi(xmlNodePtr top) {
    // Iterative: deep trees are walked too.
    for (xmlNodePtr cur = top; cur != nullptr;) {
        if (cur->type == XML_ELEMENT_NODE && cur->psvi != nullptr) return false;
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur != top && cur->next == nullptr) cur = cur->parent;
        if (cur == nullptr || cur == top) break;
        cur = cur->next;
    }
    return true;
}

// Feeds a tree to the push interface the way the pull reader does: an
// element answered 0 is validated whole; an element whose push opened no
// execution has neither its subtree nor its end pushed. Returns the number
// of calls that did not answer success.
int pushTree(xmlRelaxNGValidCtxtPtr v, xmlDocPtr doc) {
    // An element whose children are being walked; its end is pushed when the walk climbs back to
    // it. The vector of frames replaces recursion, so tree depth costs heap and not call stack.
    struct Frame {
        xmlNodePtr node;
        bool pop;
    };
    std::vector<Frame> open;
    int failures = 0;
    xmlNodePtr cur = xmlDocGetRootElement(doc);
    while (cur != nullptr) {
        bool descend = false;
        bool pop = false;
        if (cur->type == XML_ELEMENT_NODE) {
            // The count of open executions decides whether to go down, not the answer: a push can
            // answer -1 and still open an execution that needs its pop, as the missing attribute
            // case in RefusalsAndTheirReports shows.
            int before = ostrel2::relaxng::openExecutions(v);
            int r = xmlRelaxNGValidatePushElement(v, doc, cur);
            if (r == 0) {
                // descend and pop stay false here, so the walk steps over the subtree that this
                // call has already judged.
                if (xmlRelaxNGValidateFullElement(v, doc, cur) != 1) failures++;
            } else {
                // A failed call is counted and the walk goes on, so one fault in the instance may
                // add several to the result. Callers that need a verdict compare the result with
                // 0.
                if (r != 1) failures++;
                if (ostrel2::relaxng::openExecutions(v) > before) descend = pop = true;
            }
        } else if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
            // A text node may have no content; it is pushed as an empty string, so that neither
            // the call nor xmlStrlen gets a null pointer.
            const xmlChar *text = cur->content != nullptr ? cur->content : X("");
            if (xmlRelaxNGValidatePushCData(v, text, xmlStrlen(text)) != 1) failures++;
        }
        // An element with children gets its pop later, from its frame. One without children falls
        // through to the pop right below. Comments and processing instructions reach this point
        // with both flags false and push nothing.
        if (descend && cur->children != nullptr) {
            open.push_back({cur, pop});
            cur = cur->children;
            continue;
        }
        if (pop && xmlRelaxNGValidatePopElement(v, doc, cur) != 1) failures++;
        // Climbs from a last child through every ancestor that ends with it. For <r><a/><b/></r>:
        // a is pushed and popped, then b; b has no next sibling, so r's frame is taken off and r
        // popped, after which the stack is empty.
        while (cur->next == nullptr && !open.empty()) {
            Frame f = open.back();
            open.pop_back();
            cur = f.node;
            if (f.pop && xmlRelaxNGValidatePopElement(v, doc, cur) != 1) failures++;
        }
        // An empty stack means the root itself is finished, so nodes that follow the root at
        // document level are not visited. Otherwise the loop above stopped because cur has a next
        // sibling.
        cur = open.empty() ? nullptr : cur->next;
    }
    return failures;
}

// Fixture holding one schema, one instance and one context, which the short call wrappers below
// use. Tests may fill the members through load or directly; either way release frees them.
class RngPush : public rngtest::RngMemoryChecked {
protected:
    void TearDown() override {
        // Runs before the base class's TearDown, so the fixture's own objects are already gone
        // when that one executes.
        release();
        rngtest::RngMemoryChecked::TearDown();
    }

    // Frees what load made, so that the next case of a table loads afresh.
    void release() {
        // The context goes first, because it was created over the schema and holds the address of
        // reports_.
        if (v_ != nullptr) xmlRelaxNGFreeValidCtxt(v_);
        if (doc_ != nullptr) xmlFreeDoc(doc_);
        if (schema_ != nullptr) xmlRelaxNGFree(schema_);
        // Cleared pointers make a second release harmless: tests that release inside a loop get
        // another one from TearDown.
        v_ = nullptr;
        doc_ = nullptr;
        schema_ = nullptr;
        reports_ = Reports();
    }

    // Loads schema and instance and makes a context reporting into reports_.
    void load(const std::string &schema, const std::string &instance) {
        // The ASSERT macros need a function returning void, so the results are left in members. A
        // failed assertion ends load itself, not the test that called it.
        schema_ = rngtest::parseMemory(schema);
        ASSERT_NE(schema_, nullptr) << schema;
        doc_ = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), "in.xml", nullptr,
                             0);
        ASSERT_NE(doc_, nullptr) << instance;
        v_ = xmlRelaxNGNewValidCtxt(schema_);
        // reports_ keeps its address for the life of the fixture; release only assigns a fresh
        // value to it.
        xmlRelaxNGSetValidStructuredErrors(v_, Reports::collect, &reports_);
    }

    xmlNodePtr root() { return xmlDocGetRootElement(doc_); }
    // The element children of a node, in order.
    std::vector<xmlNodePtr> kids(xmlNodePtr node) {
        // Text and comments between elements are skipped, so an index counts elements alone: in
        // <r>t<a/><b/></r> index 1 is b.
        std::vector<xmlNodePtr> out;
        for (xmlNodePtr c = node->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE) out.push_back(c);
        return out;
    }
    int push(xmlNodePtr n) { return xmlRelaxNGValidatePushElement(v_, doc_, n); }
    int pop(xmlNodePtr n) { return xmlRelaxNGValidatePopElement(v_, doc_, n); }
    // The length passed is 0 whatever the text is, and the expected answers still depend on the
    // characters: "x" is refused where blank text is accepted. pushTree passes the real length
    // instead.
    int text(const char *t) { return xmlRelaxNGValidatePushCData(v_, X(t), 0); }
    int full(xmlNodePtr n) { return xmlRelaxNGValidateFullElement(v_, doc_, n); }

    xmlRelaxNGPtr schema_ = nullptr;
    xmlDocPtr doc_ = nullptr;
    xmlRelaxNGValidCtxtPtr v_ = nullptr;
    Reports reports_;
};

// A compiled start and compiled element contents: every call answers 1 and
// the execution stack follows the depth.
TEST_F(RngPush, CompiledStartRunsIncrementally) {
    load(el(" name='r'><element name='a'><attribute name='x'/><text/></element><zeroOrMore>"
            "<element name='b'><empty/></element></zeroOrMore></element>"),
         "<r><a x='1'>t</a><b/><b/></r>");
    auto k = kids(root());
    EXPECT_EQ(push(root()), 1);
    EXPECT_EQ(ostrel2::relaxng::openExecutions(v_), 2);  // the start's and r's
    // Children must be pushed between the push and the pop of their parent, and each closed before
    // its next sibling is pushed.
    EXPECT_EQ(push(k[0]), 1);
    EXPECT_EQ(ostrel2::relaxng::openExecutions(v_), 3);
    EXPECT_EQ(text("t"), 1);
    EXPECT_EQ(pop(k[0]), 1);
    EXPECT_EQ(push(k[1]), 1);
    EXPECT_EQ(pop(k[1]), 1);
    EXPECT_EQ(push(k[2]), 1);
    EXPECT_EQ(pop(k[2]), 1);
    // One pop ends two executions here, the root's and the start's, taking the count from 2 to 0.
    EXPECT_EQ(pop(root()), 1);
    // The document is over: the context is ready for the next stream.
    EXPECT_EQ(ostrel2::relaxng::openExecutions(v_), 0);
    EXPECT_TRUE(reports_.messages.empty());
    // The same context takes the whole document again with no reset call in between, this time
    // driven by the generic walk.
    EXPECT_EQ(pushTree(v_, doc_), 0);
    EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
}

// A start without compiled model hands the root back; FullElement then
// validates the whole document, with its reports.
TEST_F(RngPush, UncompiledStartUsesFullElement) {
    // Both alternatives are elements named r, so the name of the root alone cannot choose between
    // them; only its child, a or b, does.
    const std::string schema =
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><choice><element name='r'>"
        "<element name='a'><empty/></element></element><element name='r'><element name='b'>"
        "<empty/></element></element></choice></start></grammar>";
    struct Run {
        const char *instance;
        int full;
        std::vector<std::string> messages;
    };
    // In the first run only the second alternative fits, so a failure of the first must neither
    // decide the answer nor leave a report. In the second run neither fits, and a single message
    // is expected, not one per alternative.
    const std::vector<Run> runs = {
        {"<r><b/></r>", 1, {}},
        {"<r><c/></r>", -1, {"Did not expect element c there\n"}},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.instance);
        load(schema, run.instance);
        // Guards the premise of the test: if this start ever gained a compiled model, the push
        // below would no longer answer 0.
        ASSERT_EQ(schema_->topgrammar->start->contModel, nullptr);
        // This push must come before the full call: it leaves the define pending that FullElement
        // validates against. Without one FullElement answers -1, as a case in
        // RefusalsAndTheirReports shows.
        EXPECT_EQ(push(root()), 0);
        EXPECT_EQ(ostrel2::relaxng::openExecutions(v_), 0);
        EXPECT_EQ(full(root()), run.full);
        EXPECT_EQ(reports_.messages, run.messages);
        EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
        release();
    }
}

// Calls that fail, each with its answer and its reports.
TEST_F(RngPush, RefusalsAndTheirReports) {
    struct Step {
        const char *what;
        std::string schema;
        const char *instance;
        // The calls, in order: "push N", "pop N", "text T", "full N", where N
        // is a path of element child indexes from the root ("" the root).
        std::vector<std::pair<std::string, int>> calls;
        std::vector<std::string> messages;
    };
    // Some orders of calls matter here. After a push refused for its attributes, the pop still
    // answers 1, so the fault is not counted again at the end. Calling full twice on the invalid
    // child yields the same three reports twice, so a failed FullElement leaves the define
    // pending. Calls made with no pending define or no open execution answer -1 without a report.
    const std::vector<Step> steps = {
        {"blank text where none is allowed",
         el(" name='r'><element name='a'><empty/></element></element>"), "<r><a/></r>",
         {{"push ", 1}, {"text \n \t\r ", 1}, {"push 0", 1}, {"pop 0", 1}, {"pop ", 1}},
         {}},
        {"pop before the required children",
         el(" name='r'><element name='a'><empty/></element></element>"), "<r/>",
         {{"push ", 1}, {"pop ", -1}},
         {"Expecting an element , got nothing\n"}},
        {"a required attribute missing at push",
         el(" name='r'><attribute name='x'/><empty/></element>"), "<r/>",
         {{"push ", -1}, {"pop ", 1}},
         {"Element r failed to validate attributes\n"}},
        {"an attribute nobody expects at push",
         el(" name='r'><element name='a'><empty/></element></element>"), "<r><a y='1'/></r>",
         {{"push ", 1}, {"push 0", -1}, {"pop 0", 1}, {"pop ", 1}},
         {"Invalid attribute y for element a\n"}},
        {"optional attributes, one unmatched among several states",
         el(" name='r'><optional><choice><attribute name='p'/><attribute name='q'/></choice>"
            "</optional><empty/></element>"),
         "<r p='1' q='2'/>", {{"push ", -1}},
         {"Invalid attribute q for element r\n"}},
        {"an element the parent's model does not expect",
         el(" name='r'><element name='a'><empty/></element></element>"), "<r><c/></r>",
         {{"push ", 1}, {"push 0", -1}},
         {"Did not expect element c there\n"}},
        {"text names the element receiving it, not the child closed last",
         el(" name='r'><element name='a'><empty/></element><element name='b'><empty/>"
            "</element></element>"),
         "<r><a/><b/></r>",
         {{"push ", 1}, {"push 0", 1}, {"pop 0", 1}, {"text x", -1}},
         {"Did not expect text in element r content\n"}},
        {"a child without compiled model inside a compiled parent",
         el(" name='r'><element name='a'><interleave><element name='b'><empty/></element>"
            "<element name='c'><empty/></element></interleave></element></element>"),
         "<r><a><c/><b/></a></r>",
         {{"push ", 1}, {"push 0", 0}, {"full 0", 1}, {"pop ", 1}},
         {}},
        {"whole validation of an invalid child",
         el(" name='r'><element name='a'><interleave><element name='b'><empty/></element>"
            "<element name='c'><empty/></element></interleave></element></element>"),
         "<r><a><c/></a></r>",
         {{"push ", 1}, {"push 0", 0}, {"full 0", -1}, {"full 0", -1}},
         {"Expecting an element b, got nothing\n", "Invalid sequence in interleave\n",
          "Element a failed to validate content\n", "Expecting an element b, got nothing\n",
          "Invalid sequence in interleave\n", "Element a failed to validate content\n"}},
        {"FullElement without a pending define",
         el(" name='r'><empty/></element>"), "<r/>",
         {{"push ", 1}, {"full ", -1}, {"pop ", 1}},
         {}},
        {"text and pop without any execution",
         el(" name='r'><empty/></element>"), "<r/>",
         {{"text x", -1}, {"pop ", -1}},
         {}},
    };
    // Each step starts from a fresh schema, document and context, so no state or report carries
    // over between cases.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        load(s.schema, s.instance);
        for (const auto &[call, expected] : s.calls) {
            SCOPED_TRACE(call);
            // Splits at the first space only, so "text \n \t\r " keeps the blanks inside its text.
            // The space is required even for the root: "push " gives an empty argument, while
            // "push" would make the argument the verb itself, because npos + 1 is 0.
            std::string verb = call.substr(0, call.find(' '));
            std::string arg = call.substr(call.find(' ') + 1);
            // No expected answer is -2, so this value cannot pass for a result.
            int got = -2;
            if (verb == "text") {
                got = text(arg.c_str());
            } else {
                xmlNodePtr n = root();
                // Each character is one digit and one level down: "0" is the root's first element
                // child, "01" the second element child of that one. Indexes above 9 cannot be
                // written, and the child must exist, since the lookup is not checked.
                for (char c : arg) n = kids(n)[c - '0'];
                // Any verb other than text, push and pop ends up as full, so a misspelt verb in
                // the table would not be noticed here.
                got = verb == "push" ? push(n) : verb == "pop" ? pop(n) : full(n);
            }
            EXPECT_EQ(got, expected);
        }
        // Reports are compared after the last call, as one ordered list for the whole sequence.
        EXPECT_EQ(reports_.messages, s.messages);
        EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
        release();
    }
}

TEST_F(RngPush, NullArguments) {
    load(el(" name='r'><empty/></element>"), "<r/>");
    EXPECT_EQ(xmlRelaxNGValidatePushElement(nullptr, doc_, root()), -1);
    EXPECT_EQ(xmlRelaxNGValidatePushElement(v_, doc_, nullptr), -1);
    EXPECT_EQ(xmlRelaxNGValidatePushCData(nullptr, X("x"), 1), -1);
    EXPECT_EQ(xmlRelaxNGValidatePopElement(nullptr, doc_, root()), -1);
    EXPECT_EQ(xmlRelaxNGValidateFullElement(nullptr, doc_, root()), -1);
    EXPECT_EQ(xmlRelaxNGValidateFullElement(v_, doc_, nullptr), -1);
    // The refused calls above must leave the context usable: this push starts a normal stream. The
    // two null calls that follow happen with r open and must not use up its execution, or the last
    // pop would fail.
    EXPECT_EQ(push(root()), 1);
    EXPECT_EQ(xmlRelaxNGValidatePushCData(v_, nullptr, 0), -1);
    EXPECT_EQ(xmlRelaxNGValidatePopElement(v_, doc_, nullptr), -1);
    EXPECT_EQ(pop(root()), 1);
    // A context without schema.
    xmlRelaxNGValidCtxtPtr bare = xmlRelaxNGNewValidCtxt(nullptr);
    // Declared outside the fixture like bare, which therefore has to be freed by hand before the
    // test ends.
    Reports seen;
    xmlRelaxNGSetValidStructuredErrors(bare, Reports::collect, &seen);
    EXPECT_EQ(xmlRelaxNGValidatePushElement(bare, doc_, root()), -1);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"No top grammar defined\n"});
    xmlRelaxNGFreeValidCtxt(bare);
}

// The pushed verdict of every tree validation case is the tree's.
TEST_F(RngPush, VerdictsAreTheTrees) {
    for (const rngtest::ValidationCase &c : rngtest::validationCases()) {
        SCOPED_TRACE(c.what);
        load(c.schema, c.instance);
        int failures = pushTree(v_, doc_);
        // The number of failed calls depends on how the walk met the fault, so it is reduced to 0
        // or 1 before the comparison with the tree verdict.
        EXPECT_EQ(failures == 0 ? 0 : 1, c.result);
        // Holds for invalid instances too: the walk pops whatever it opened, so a failure must not
        // leave executions behind.
        EXPECT_EQ(ostrel2::relaxng::openExecutions(v_), 0);
        EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
        // The same context serves the next stream from its start.
        EXPECT_EQ(pushTree(v_, doc_) == 0 ? 0 : 1, c.result);
        release();
    }
}

// A stale PSVI word (left by a run that did not clear it) must not let
// FullElement skip the element it names.
TEST_F(RngPush, FullElementIgnoresStaleWords) {
    load("<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><choice><element name='r'>"
         "<element name='a'><empty/></element></element><element name='r'><element name='b'>"
         "<empty/></element></element></choice></start></grammar>",
         "<r><c/></r>");
    ostrel2::relaxng::Define *first = nullptr;
    // Takes the first element define named r in table order; the loop condition ends the search at
    // the first match. The schema owns the define, so the pointer is valid until release.
    for (int i = 0; i < schema_->defNr && first == nullptr; i++) {
        ostrel2::relaxng::Define *d = schema_->defTab[i];
        if (d->type == ostrel2::relaxng::kElement && xmlStrEqual(d->name, X("r"))) first = d;
    }
    ASSERT_NE(first, nullptr);
    // Set before the push, so that both calls meet the word. The instance has a child c that
    // neither alternative allows, so an element wrongly taken as already validated would show up
    // as 1 instead of -1.
    root()->psvi = first;
    EXPECT_EQ(push(root()), 0);
    EXPECT_EQ(full(root()), -1);
    EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
}

// Builds a chain of elements named e, each the only child of the one before. The loop starts at 1
// because the root is the first level: depth 3 gives e/e/e. The caller owns the document.
xmlDocPtr deepDoc(int depth) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr cur = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
    xmlDocSetRootElement(doc, cur);
    for (int i = 1; i < depth; i++) cur = xmlNewChild(cur, nullptr, X("e"), nullptr);
    return doc;
}

// Deep API-built instances: the execution stack lives on the heap, and
// FullElement meets the interpreter's depth bound instead of the stack's.
TEST_F(RngPush, DeepInstances) {
    // e may contain one further e or nothing, so a chain of any length is valid and only the depth
    // is put to the test.
    const std::string recursive =
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><ref name='e'/></start>"
        "<define name='e'><element name='e'><optional><ref name='e'/></optional></element>"
        "</define></grammar>";
    schema_ = rngtest::parseMemory(recursive);
    ASSERT_NE(schema_, nullptr);
    // The members are filled by hand because load only takes instance text; release and TearDown
    // free them all the same.
    doc_ = deepDoc(100000);
    v_ = xmlRelaxNGNewValidCtxt(schema_);
    xmlRelaxNGSetValidStructuredErrors(v_, Reports::collect, &reports_);
    EXPECT_EQ(pushTree(v_, doc_), 0);
    EXPECT_TRUE(reports_.messages.empty());
    EXPECT_EQ(ostrel2::relaxng::openExecutions(v_), 0);
    // Left mid-stream, the executions go with the context.
    xmlNodePtr cur = root();
    // Goes down 1000 of the 100000 levels without a single pop, so the context is freed with
    // executions still open.
    for (int i = 0; i < 1000; i++, cur = cur->children) ASSERT_EQ(push(cur), 1);
    release();

    // Uncompiled: the start is a choice of two patterns named e.
    schema_ = rngtest::parseMemory(
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><choice><ref name='e'/>"
        "<element name='e'><text/></element></choice></start><define name='e'><element "
        "name='e'><optional><ref name='e'/></optional></element></define></grammar>");
    ASSERT_NE(schema_, nullptr);
    ASSERT_EQ(schema_->topgrammar->start->contModel, nullptr);
    doc_ = deepDoc(200000);
    v_ = xmlRelaxNGNewValidCtxt(schema_);
    xmlRelaxNGSetValidStructuredErrors(v_, Reports::collect, &reports_);
    EXPECT_EQ(push(root()), 0);
    // The chain fits the recursive alternative, so this -1 comes from the depth bound and not from
    // the content. The message and the internal error code below tell the two apart.
    EXPECT_EQ(full(root()), -1);
    EXPECT_EQ(reports_.messages,
              std::vector<std::string>{"Internal error: validation nesting exceeds the limit of 500\n"});
    EXPECT_EQ(reports_.codes, std::vector<int>{XML_RELAXNG_ERR_INTERNAL});
    EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
}

// Hostile schemas through the push interface finish within the bounds,
// with the verdicts of tree validation.
TEST_F(RngPush, HostileSchemasStayBounded) {
    // Thirty repetitions around a single element: each level could match the three a's in its own
    // way, so trying every split at every level would multiply the work.
    std::string nested = "<element xmlns='http://relaxng.org/ns/structure/1.0' name='r'>";
    for (int i = 0; i < 30; i++) nested += "<oneOrMore>";
    nested += "<element name='a'><empty/></element>";
    for (int i = 0; i < 30; i++) nested += "</oneOrMore>";
    nested += "</element>";

    std::string dag = "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element "
                      "name='r'><ref name='d0'/></element></start>";
    // Each define from d0 to d29 refers twice to the next one, so the text grows linearly while
    // the number of paths down to d30 doubles per level, to 2^30, or about a billion. Finishing at
    // all requires not walking every path.
    for (int i = 0; i < 30; i++)
        dag += "<define name='d" + std::to_string(i) + "'><optional><ref name='d" +
               std::to_string(i + 1) + "'/></optional><optional><ref name='d" +
               std::to_string(i + 1) + "'/></optional></define>";
    dag += "<define name='d30'><optional><element name='a'><empty/></element></optional>"
           "</define></grammar>";

    std::string attrs = "<element xmlns='http://relaxng.org/ns/structure/1.0' name='r'>";
    std::string inst = "<r";
    // Schema and instance grow together, so each of a0 to a29 is declared optional and also
    // present. Keeping a state for each choice of taken or skipped attributes would give 2^30
    // states.
    for (int i = 0; i < 30; i++) {
        attrs += "<optional><attribute name='a" + std::to_string(i) + "'/></optional>";
        inst += " a" + std::to_string(i) + "='v'";
    }
    attrs += "<empty/></element>";
    inst += "/>";

    // Matches one a or one b; the instance a, b, a is therefore accepted only if the choice is
    // taken afresh at each repetition.
    const std::string leaf =
        "<choice><element name='a'><empty/></element><element name='b'><empty/></element></choice>";

    struct Hostile {
        const char *what;
        std::string schema;
        std::string instance;
        int failures;
        std::vector<std::string> messages;
    };
    // All four instances are valid, so no failure and no report is expected. There is no timer:
    // the bound shows in the test finishing.
    const std::vector<Hostile> cases = {
        {"30 nested oneOrMore", nested, "<r><a/><a/><a/></r>", 0, {}},
        {"30-level DAG", dag, "<r><a/></r>", 0, {}},
        {"30 optional attributes present", attrs, inst, 0, {}},
        {"18 levels of repeated choices over shared defines",
         rngtest::sharedDefines(rngtest::Shared::kRepeatedThenRef, 18, leaf), "<r><a/><b/><a/></r>",
         0, {}},
    };
    for (const Hostile &h : cases) {
        SCOPED_TRACE(h.what);
        load(h.schema, h.instance);
        EXPECT_EQ(pushTree(v_, doc_), h.failures);
        EXPECT_EQ(reports_.messages, h.messages);
        release();
    }
}

// Every refused allocation during tree or push validation either changes
// nothing or fails loudly; nothing leaks and a memory failure never turns
// an invalid instance valid.
TEST_F(RngPush, RefusedAllocations) {
    // Covers several kinds of matching in one schema: datatype, value, list, interleave,
    // attributes and repetition. The element a holds an interleave, which an earlier case shows
    // being answered 0 at push, so the push runs go through FullElement as well.
    const std::string schemaText =
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element name='r'>"
        "<optional><attribute name='x'><data type='token'/></attribute></optional>"
        "<oneOrMore><choice><element name='a'><interleave><element name='b'><text/></element>"
        "<element name='c'><list><oneOrMore><value>1</value></oneOrMore></list></element>"
        "</interleave></element><element name='d'><attribute name='y'/><empty/></element>"
        "</choice></oneOrMore></element></start></grammar>";
    // The first instance is valid, with b and c in either order. The second has two faults: the
    // list holds a 2 where only 1 is allowed, and d lacks its required y.
    const char *instances[] = {
        "<r x='t'><a><c>1 1</c><b>t</b></a><d y='1'/><a><b/><c>1</c></a></r>",
        "<r x='t'><a><c>1 2</c><b>t</b></a><d/></r>",
    };
    // Parsed once, outside the sweep, so that refusals hit the creation of the context and the
    // validation but not the parsing of the schema. All runs share it.
    schema_ = rngtest::parseMemory(schemaText);
    ASSERT_NE(schema_, nullptr);
    for (int valid = 1; valid >= 0; valid--) {
        SCOPED_TRACE(valid ? "valid instance" : "invalid instance");
        const char *text = instances[valid ? 0 : 1];
        doc_ = xmlReadMemory(text, static_cast<int>(strlen(text)), "in.xml", nullptr, 0);
        ASSERT_NE(doc_, nullptr);
        // The loop variable hides the fixture's push method inside this block.
        for (bool push : {false, true}) {
            SCOPED_TRACE(push ? "push" : "tree");
            int verdict = -2;
            Reports seen;
            bool done = testsupport::sweepAllocationFailures(
                5000,
                [&] {
                    // This body runs more than once, so reports of an earlier run must not be
                    // taken for those of the current one.
                    seen = Reports();
                    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema_);
                    // Creating the context is part of the sweep. A refusal here is recorded as -1,
                    // a failure that is neither valid nor invalid.
                    if (v == nullptr) {
                        verdict = -1;
                        return;
                    }
                    xmlRelaxNGSetValidStructuredErrors(v, Reports::collect, &seen);
                    // The count from pushTree is reduced to 0 or 1, so both ways of validating can
                    // be checked against the same expected verdicts.
                    verdict = push ? (pushTree(v, doc_) == 0 ? 0 : 1) : xmlRelaxNGValidateDoc(v, doc_);
                    xmlRelaxNGFreeValidCtxt(v);
                },
                [&](const testsupport::SweepRun &run, const testsupport::ErrorCapture &errors) {
                    EXPECT_EQ(run.live, 0);
                    EXPECT_TRUE(noPsvi(reinterpret_cast<xmlNodePtr>(doc_)));
                    // In a run where no allocation was refused, the verdict must be the exact one,
                    // which also proves that the instances are what the test claims.
                    if (!run.triggered) {
                        EXPECT_EQ(verdict, valid ? 0 : 1);
                        return;
                    }
                    // For the invalid instance both 1 and -1 are acceptable after a refusal; only
                    // 0 would be wrong.
                    if (!valid) {
                        EXPECT_NE(verdict, 0);
                    } else if (verdict != 0) {
                        // A valid instance may still get 0 if the refusal made no difference. Any
                        // other verdict needs at least one report, from either channel: when the
                        // context could not be created, seen is empty and the report has to be
                        // among the captured errors.
                        EXPECT_FALSE(seen.messages.empty() && errors.reports.empty())
                            << "a refused allocation failed silently";
                    }
                });
            EXPECT_TRUE(done);
        }
        // Only the document changes between the two passes. Clearing the pointer keeps TearDown
        // from freeing it again, while the schema stays for the next pass and is freed there at
        // the end.
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
}

}  // namespace
