// Tree validation: verdicts and the exact reports for valid and invalid
// instances over every pattern kind, PSVI words left clear, and the bounds
// that end hostile runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/tree.h>

#include "relaxng/relaxng_internal.h"
#include "relaxng/relaxng_test_support.h"
#include "relaxng/rng_cases.h"

namespace {

struct Outcome {
    int result = -2;
    std::vector<std::string> messages;
    std::vector<int> codes;
    std::vector<int> lines;
};

void collect(void *data, xmlError *e) {
    auto *out = static_cast<Outcome *>(data);
    out->messages.emplace_back(e->message != nullptr ? e->message : "");
    out->codes.push_back(e->code);
    out->lines.push_back(e->line);
}

bool noPsvi(xmlNodePtr node) {
    for (xmlNodePtr cur = node; cur != nullptr; cur = cur->next) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        if (cur->psvi != nullptr) return false;
        if (!noPsvi(cur->children)) return false;
    }
    return true;
}

class RngValidate : public rngtest::RngMemoryChecked {
protected:
    // Validates the instance text against the schema text (the structure
    // namespace is declared on the schema root by the caller); with
    // memoAlways, runs of shared defines are kept from the first step on
    // (not only once a run has used a tenth of its budget).
    Outcome run(const std::string &schemaText, const std::string &instance,
                bool memoAlways = false) {
        Outcome out;
        xmlRelaxNGPtr schema = rngtest::parseMemory(schemaText);
        EXPECT_NE(schema, nullptr) << schemaText;
        if (schema == nullptr) return out;
        xmlDocPtr doc = xmlReadMemory(instance.data(), static_cast<int>(instance.size()), "in.xml",
                                      nullptr, 0);
        EXPECT_NE(doc, nullptr) << instance;
        if (doc != nullptr) {
            xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
            v->memoForced = memoAlways;
            xmlRelaxNGSetValidStructuredErrors(v, collect, &out);
            out.result = xmlRelaxNGValidateDoc(v, doc);
            EXPECT_TRUE(noPsvi(doc->children));
            // A second run on the same context gives the same verdict.
            Outcome again;
            xmlRelaxNGSetValidStructuredErrors(v, collect, &again);
            EXPECT_EQ(xmlRelaxNGValidateDoc(v, doc), out.result);
            EXPECT_EQ(again.messages, out.messages);
            xmlRelaxNGFreeValidCtxt(v);
            xmlFreeDoc(doc);
        }
        xmlRelaxNGFree(schema);
        return out;
    }
};

using rngtest::el;

TEST_F(RngValidate, VerdictsAndReports) {
    for (const rngtest::ValidationCase &c : rngtest::validationCases()) {
        SCOPED_TRACE(c.what);
        Outcome out = run(c.schema, c.instance);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.messages, c.messages);
    }
}

TEST_F(RngValidate, ArgumentsAndMissingSchema) {
    EXPECT_EQ(xmlRelaxNGValidateDoc(nullptr, nullptr), -1);
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(nullptr);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, nullptr), -1);
    xmlDocPtr doc = xmlReadMemory("<r/>", 4, "in.xml", nullptr, 0);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, doc), 1);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

// Schemas that blow up a naive interpreter finish, valid, within the bounds.
TEST_F(RngValidate, HostileSchemasStayBounded) {
    std::string nested = "<element xmlns='http://relaxng.org/ns/structure/1.0' name='r'>";
    for (int i = 0; i < 30; i++) nested += "<oneOrMore>";
    nested += "<element name='a'><empty/></element>";
    for (int i = 0; i < 30; i++) nested += "</oneOrMore>";
    nested += "</element>";
    Outcome out = run(nested, "<r><a/><a/><a/><a/></r>");
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.messages.empty());

    // Each level refers twice to the one below through optional content.
    std::string dag = "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element "
                      "name='r'><ref name='d0'/></element></start>";
    for (int i = 0; i < 30; i++)
        dag += "<define name='d" + std::to_string(i) + "'><optional><ref name='d" +
               std::to_string(i + 1) + "'/></optional><optional><ref name='d" +
               std::to_string(i + 1) + "'/></optional></define>";
    dag += "<define name='d30'><optional><element name='a'><empty/></element></optional>"
           "</define></grammar>";
    out = run(dag, "<r><a/></r>");
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.messages.empty());
    out = run(dag, "<r><a/><b/></r>");
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.messages, std::vector<std::string>{"Element r has extra content: b\n"});

    std::string attrs = "<element xmlns='http://relaxng.org/ns/structure/1.0' name='r'>";
    std::string inst = "<r";
    for (int i = 0; i < 30; i++) {
        attrs += "<optional><attribute name='a" + std::to_string(i) + "'/></optional>";
        inst += " a" + std::to_string(i) + "='v'";
    }
    attrs += "<empty/></element>";
    inst += "/>";
    out = run(attrs, inst);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.messages.empty());
}

// Defines that refer twice to the define below, nested: the runs of a
// shared define are kept, so these finish in polynomial time (walked
// afresh they took 2^levels walks and ended at the step budget). The memo
// serves them from the first step here; that it takes over once a run has
// used a tenth of its budget, the 30-level DAG above shows.
TEST_F(RngValidate, SharedDefinesAreNotWalkedAgain) {
    using rngtest::Shared;
    const std::string leaf =
        "<choice><element name='a'><empty/></element><element name='b'><empty/></element></choice>";
    struct Nest {
        const char *what;
        Shared shape;
        int levels;
        const char *instance;
        int result;
        std::vector<std::string> messages;
    };
    const std::vector<Nest> nests = {
        {"pairs of optional references", Shared::kOptionalPair, 30, "<r><a/></r>", 0, {}},
        {"repeated choices of two references", Shared::kRepeatedChoice, 18, "<r><a/><b/><a/></r>",
         0, {}},
        {"repeated choices then a reference", Shared::kRepeatedThenRef, 18, "<r><a/><b/><a/></r>",
         0, {}},
        {"repeated choices then a reference, invalid", Shared::kRepeatedThenRef, 12,
         "<r><a/><c/></r>", 1,
         {"Did not expect element c there\n", "Expecting element b, got c\n",
          "Element r has extra content: c\n"}},
        {"choices of sequences", Shared::kChoiceOfSequences, 18, "<r><y/><y/><a/><x/><x/></r>", 0,
         {}},
    };
    for (const Nest &n : nests) {
        SCOPED_TRACE(n.what);
        Outcome out = run(rngtest::sharedDefines(n.shape, n.levels, leaf), n.instance, true);
        EXPECT_EQ(out.result, n.result);
        EXPECT_EQ(out.messages, n.messages);
    }
}

// Keeping the runs of shared defines changes nothing else: the same
// grammars with every reference given a define of its own (nothing
// shared, nothing kept) give the same verdicts and the same reports, for
// valid and invalid instances, errors met while alternatives are explored
// and elements validated again included. The shared ones keep their runs
// from the first step (small runs would not use the memo at all).
TEST_F(RngValidate, SharedDefinesReportAsUnfoldedOnes) {
    using rngtest::Shared;
    const char *leaves[] = {
        "<choice><element name='a'><empty/></element><element name='b'><optional><attribute "
        "name='id'/></optional><text/></element></choice>",
        "<element name='a'><zeroOrMore><element name='c'><empty/></element></zeroOrMore></element>",
        "<choice><element name='a'><empty/></element><group><element name='b'><empty/></element>"
        "<optional><element name='a'><empty/></element></optional></group></choice>",
    };
    const char *instances[] = {
        "<r/>",
        "<r><a/></r>",
        "<r><a/><b id='1'>t</b><a/></r>",
        "<r><a/><c/></r>",
        "<r><b><x/></b></r>",
        "<r><y/><a/><x/></r>",
        "<r><a><c/><c/><d/></a><a/></r>",
        "<r><b/><a/><b/></r>",
        "<r><a/>text</r>",
        "<r><y/><y/><b/><x/><x/></r>",
        "<r><a q='1'/><y/></r>",
    };
    const Shared shapes[] = {Shared::kOptionalPair, Shared::kRepeatedChoice,
                             Shared::kRepeatedThenRef, Shared::kChoiceOfSequences};
    int valid = 0;
    int invalid = 0;
    for (Shared shape : shapes) {
        for (const char *leaf : leaves) {
            std::string shared = rngtest::sharedDefines(shape, 4, leaf);
            std::string unfolded = rngtest::sharedDefines(shape, 4, leaf, true);
            for (const char *instance : instances) {
                SCOPED_TRACE(std::string(instance) + " against " + shared);
                Outcome a = run(shared, instance, true);
                Outcome b = run(unfolded, instance);
                EXPECT_EQ(a.result, b.result);
                EXPECT_EQ(a.messages, b.messages);
                (a.result == 0 ? valid : invalid)++;
            }
        }
    }
    // The table reaches both verdicts.
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

// Alternatives settled without being walked (they can only fail on the
// node's name, or find no node) stack their errors as their walk would,
// with the node of the state they would have: the reports carry the
// element's line, and repeats of one code for one element are stacked
// once.
TEST_F(RngValidate, SettledAlternativesReportLikeWalkedOnes) {
    const std::string schema =
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element name='r'><choice>"
        "<ref name='a'/><ref name='b'/><ref name='ab'/></choice><choice><attribute name='p'/>"
        "<empty/></choice></element></start><define name='a'><element name='a'><empty/>"
        "</element></define><define name='b'><element name='b'><empty/></element></define>"
        "<define name='ab'><choice><ref name='a'/><ref name='b'/></choice></define></grammar>";
    struct Run {
        const char *instance;
        std::vector<std::string> messages;
    };
    const std::vector<Run> runs = {
        {"\n<r/>",
         {"Expecting an element a, got nothing\n", "Element r failed to validate content\n"}},
        {"\n<r><c/></r>",
         {"Expecting element a, got c\n", "Did not expect element c there\n",
          "Element r failed to validate content\n"}},
        {"\n<r><b/><c/></r>", {"Element r has extra content: c\n"}},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.instance);
        Outcome out = run(schema, r.instance);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.messages, r.messages);
        EXPECT_EQ(out.lines, std::vector<int>(r.messages.size(), 2));
    }
}

// Repetitions over many siblings in content without a compiled model leave
// one state per position the repetition may stop at: a long flat document
// must get the verdict and reports of a short one, not the state bound.
TEST_F(RngValidate, LongSiblingListsInUncompiledContent) {
    struct Flat {
        const char *what;
        std::string schema;
        std::string tail;  // after the <s/> siblings (every second one with an id)
        int result;
    };
    const std::string ambiguous =
        el(" name='r'><zeroOrMore><choice><element name='s'><optional><attribute name='id'/>"
           "</optional><empty/></element><element name='s'><text/></element></choice></zeroOrMore><zeroOrMore><element name='t'>"
           "<empty/></element></zeroOrMore></element>");
    const std::string interleaved =
        el(" name='r'><interleave><zeroOrMore><element name='s'><optional><attribute "
           "name='id'/></optional><empty/></element></zeroOrMore><optional><element name='t'><empty/></element></optional></interleave></element>");
    const std::string sequence =
        el(" name='r'><choice><element name='u'><empty/></element><group><zeroOrMore>"
           "<element name='s'><optional><attribute name='id'/></optional><empty/></element>"
           "</zeroOrMore><element name='s'><empty/></element><optional><element name='t'>"
           "<empty/></element></optional></group></choice></element>");
    const std::vector<Flat> cases = {
        {"ambiguous choice repeated, then a repetition", ambiguous, "<t/><t/>", 0},
        {"ambiguous choice repeated, foreign element last", ambiguous, "<u/>", 1},
        {"repetition inside an interleave", interleaved, "<t/>", 0},
        {"repetition inside an interleave, foreign element last", interleaved, "<u/>", 1},
        {"repetition followed by the same element", sequence, "<t/>", 0},
        {"repetition followed by the same element, one too many", sequence, "<t/><t/>", 1},
    };
    for (const Flat &c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = [&](int siblings) {
            std::string s = "<r>";
            for (int i = 0; i < siblings; i++) s += i % 2 == 0 ? "<s/>" : "<s id='x'/>";
            return s + c.tail + "</r>";
        };
        Outcome shortRun = run(c.schema, instance(3));
        EXPECT_EQ(shortRun.result, c.result);
        EXPECT_EQ(shortRun.messages.empty(), c.result == 0);
        Outcome longRun = run(c.schema, instance(100001));
        EXPECT_EQ(longRun.result, c.result);
        EXPECT_EQ(longRun.messages, shortRun.messages);
    }
}

// A deep API-built instance ends with the depth report, not a crash.
TEST_F(RngValidate, DeepInstanceEndsAtTheDepthBound) {
    xmlRelaxNGPtr schema = rngtest::parseMemory(
        "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><ref name='e'/></start>"
        "<define name='e'><element name='e'><optional><ref name='e'/></optional></element>"
        "</define></grammar>");
    ASSERT_NE(schema, nullptr);
    for (int depth : {50, 100000}) {
        SCOPED_TRACE(depth);
        xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
        xmlNodePtr cur = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar *>("e"), nullptr);
        xmlDocSetRootElement(doc, cur);
        for (int i = 1; i < depth; i++)
            cur = xmlNewChild(cur, nullptr, reinterpret_cast<const xmlChar *>("e"), nullptr);
        Outcome out;
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
        xmlRelaxNGSetValidStructuredErrors(v, collect, &out);
        int result = xmlRelaxNGValidateDoc(v, doc);
        if (depth == 50) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(out.messages.empty());
        } else {
            EXPECT_EQ(result, 1);
            ASSERT_EQ(out.messages.size(), 1u);
            EXPECT_EQ(out.messages[0],
                      "Internal error: validation nesting exceeds the limit of 500\n");
            EXPECT_EQ(out.codes[0], XML_RELAXNG_ERR_INTERNAL);
        }
        xmlRelaxNGFreeValidCtxt(v);
        xmlFreeDoc(doc);
    }
    xmlRelaxNGFree(schema);
}

// Which root element contents get a compiled model.
TEST_F(RngValidate, CompiledModelsOnlyForDeterministicPlainContents) {
    struct Model {
        const char *what;
        std::string schema;
        bool compiled;
    };
    const std::vector<Model> models = {
        {"elements, text, groups, choices, repetitions",
         el(" name='r'><attribute name='x'/><group><zeroOrMore><choice><element name='a'><empty/>"
            "</element><element name='b'><text/></element></choice></zeroOrMore><optional>"
            "<element name='c'><empty/></element></optional></group></element>"),
         true},
        {"data", el(" name='r'><data type='string'/></element>"), false},
        {"interleave",
         el(" name='r'><interleave><element name='a'><empty/></element><element name='b'><empty/>"
            "</element></interleave></element>"),
         false},
        {"attribute in a choice with an element",
         el(" name='r'><choice><attribute name='q'/><element name='b'><empty/></element></choice>"
            "</element>"),
         false},
        {"two alternatives of the same name",
         el(" name='r'><choice><element name='a'><empty/></element><element name='a'><text/>"
            "</element></choice></element>"),
         false},
        {"a child matched by a name class",
         el(" name='r'><element><anyName/><empty/></element></element>"), false},
    };
    for (const Model &m : models) {
        SCOPED_TRACE(m.what);
        xmlRelaxNGPtr schema = rngtest::parseMemory(m.schema);
        ASSERT_NE(schema, nullptr);
        ostrel2::relaxng::Define *root = schema->topgrammar->start->content;
        ASSERT_EQ(root->type, ostrel2::relaxng::kElement);
        EXPECT_EQ(root->contModel != nullptr, m.compiled);
        xmlRelaxNGFree(schema);
    }
}

// Nested repetitions double the automaton per level: the state budget
// leaves the element without a model, and the general engine validates.
TEST_F(RngValidate, CompilationIsBounded) {
    std::string nested = "<element xmlns='http://relaxng.org/ns/structure/1.0' name='r'>";
    for (int i = 0; i < 30; i++) nested += "<oneOrMore>";
    nested += "<element name='a'><empty/></element>";
    for (int i = 0; i < 30; i++) nested += "</oneOrMore>";
    nested += "</element>";
    xmlRelaxNGPtr schema = rngtest::parseMemory(nested);
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schema->topgrammar->start->content->contModel, nullptr);
    xmlRelaxNGFree(schema);
}

}  // namespace
