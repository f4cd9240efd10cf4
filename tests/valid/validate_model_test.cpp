// Content models against children lists, judged both by tree validation
// and by push validation (one rule for both), the non-determinism report,
// and models too deep for recursion.
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "valid/validate_test_support.h"

namespace validatetest {
namespace {

// One row of the table: root is declared with this model and given these children, and both ways
// of validating must come to the same answer. Words that begin with # stand for nodes that are not
// elements, the rest are element names.
struct ModelCase {
    const char *model;     // as in a DTD, or EMPTY / ANY
    const char *children;  // words of Doc::children
    bool accepted;
};

// Found by argument-dependent lookup, so a failing row is printed as its model and children rather
// than as raw bytes.
std::ostream &operator<<(std::ostream &os, const ModelCase &c) {
    return os << c.model << " <- [" << c.children << "]";
}

// A model added here has to be deterministic, because the test also demands that no report of
// non-determinism appears. As an example of the nested operators, (a+ , b?)+ takes "a a b a" as
// one round "a a b" and a second round "a", while "a b b" fails because the second b would need a
// round that starts with an a.
const ModelCase kModels[] = {
    // sequences
    {"(a , b , c)", "a b c", true},
    {"(a , b , c)", "a b", false},
    {"(a , b , c)", "a c b", false},
    {"(a , b , c)", "", false},
    {"(a , b , c)", "a b c c", false},
    // choices
    {"(a | b)", "a", true},
    {"(a | b)", "b", true},
    {"(a | b)", "", false},
    {"(a | b)", "a b", false},
    {"(a | b | c)", "c", true},
    {"(a | b)*", "", true},
    {"(a | b)*", "a b b a", true},
    {"(a | b)*", "a c", false},
    {"(a | b)+", "", false},
    {"(a | b)+", "b", true},
    {"(a | b)?", "a b", false},
    // nested occurrence operators
    {"(a , (b | c)* , d?)", "a", true},
    {"(a , (b | c)* , d?)", "a b c b d", true},
    {"(a , (b | c)* , d?)", "a d d", false},
    {"(a , (b | c)* , d?)", "b", false},
    {"(a+ , b?)+", "a a b a", true},
    {"(a+ , b?)+", "b", false},
    {"(a+ , b?)+", "a b b", false},
    {"((a , b)? , c)*", "", true},
    {"((a , b)? , c)*", "c a b c", true},
    {"((a , b)? , c)*", "a b", false},
    {"(a? , b?)?", "", true},
    {"(a? , b?)?", "b", true},
    {"(a? , b?)?", "b a", false},
    {"((a | b)+ , c)?", "", true},
    {"((a | b)+ , c)?", "a b a c", true},
    {"((a | b)+ , c)?", "c", false},
    {"(a* , (b , c)+)", "b c b c", true},
    {"(a* , (b , c)+)", "a a b", false},
    {"((a , b) | (c , d))", "c d", true},
    {"((a , b) | (c , d))", "a d", false},
    // what element content ignores and what it refuses
    {"(a , b)", "a #b b", true},
    {"(a , b)", "#pi a #comment b #b", true},
    {"(a , b)", "a #t b", false},
    {"(a , b)", "a #c b", false},
    // qualified names are compared whole
    {"(p:x , y)", "p:x y", true},
    {"(p:x , y)", "x y", false},
    {"(p:x , y)", "q:x y", false},
    {"(pq:x)", "p:x", false},
    // mixed content
    {"(#PCDATA | a | b)*", "#t a #t b #c", true},
    {"(#PCDATA | a | b)*", "#t c", false},
    {"(#PCDATA | a)*", "a a #b", true},
    {"(#PCDATA)", "#t #c #pi #comment", true},
    {"(#PCDATA)", "#t a", false},
    {"(#PCDATA | pq:x)*", "pq:x #t", true},
    {"(#PCDATA | pq:x)*", "p:x", false},
    {"(#PCDATA | pq:x)*", "x", false},
    {"(#PCDATA | x)*", "p:x", false},
    {"(#PCDATA | p:x)*", "x", false},
    // EMPTY and ANY
    {"EMPTY", "", true},
    {"EMPTY", "a", false},
    {"EMPTY", "#t", false},
    {"ANY", "a #t #c b", true},
};

// Joins the shared fixture with the parameter interface, which lets TEST_P run once per row and
// read it through GetParam().
class ContentModelTable : public ValidateTest,
                          public ::testing::WithParamInterface<ModelCase> {};

// The children of the words, declared EMPTY so that only the parent's model
// is judged.
void declareChildren(Doc &d, const char *words) {
    // Extraction splits on whitespace, so an empty list yields no words and nothing is declared.
    std::istringstream in(words);
    std::string w;
    std::set<std::string> seen;
    // A list may repeat a name, as "a b b a" does, but an element type may be declared only once
    // in a DTD. The set lets the first occurrence through and drops the others, and words with #
    // need no declaration.
    while (in >> w)
        if (w[0] != '#' && seen.insert(w).second) d.element(w.c_str(), "EMPTY");
}

// Streams the root and its children through the push interface, as the
// reader does: 1 when every call agreed.
int pushAll(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root) {
    // Results are joined with &= rather than &&, so a single 0 sticks but the later calls are
    // still made. Each push therefore gets its pop even after a refusal, which is what lets the
    // caller expect an empty state stack.
    int ok = xmlValidatePushElement(ctxt, doc, root, root->name);
    // Only the direct children are visited, each pushed and popped at once as if it were empty.
    // Comments and processing instructions make no call at all.
    for (xmlNodePtr c = root->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            // The push interface takes the name as it would be written in the document, so a
            // namespaced child is sent as prefix, colon and local name, for instance "p:x".
            std::string q = c->ns != nullptr ? S(c->ns->prefix) + ":" + S(c->name) : S(c->name);
            // This push is where the model of root takes a step: a child that cannot come next is
            // refused here, while the pop that follows ends the child's own content.
            ok &= xmlValidatePushElement(ctxt, doc, c, X(q));
            ok &= xmlValidatePopElement(ctxt, doc, c, X(q));
        } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            // The length is counted in bytes, without the final zero.
            ok &= xmlValidatePushCData(ctxt, c->content,
                                       static_cast<int>(std::strlen(S(c->content).c_str())));
        }
    }
    // A list that is merely too short is noticed only here. With (a , b , c) and "a b" both
    // children are acceptable when they arrive, and it is the end of root that finds c missing.
    ok &= xmlValidatePopElement(ctxt, doc, root, root->name);
    return ok;
}

// One tree is judged by two fresh contexts, so nothing the first run leaves in its context can
// influence the second.
TEST_P(ContentModelTable, TreeAndPushValidationAgree) {
    const ModelCase &c = GetParam();
    Doc d;
    ASSERT_NE(d.element("root", c.model), nullptr);
    declareChildren(d, c.children);
    xmlNodePtr root = d.root();
    d.children(root, c.children);

    // Installed after the document is built, so that it holds only what validation reports. It
    // spans both runs, and the check on refusals below looks at their reports together.
    ErrorCapture cap;
    Ctxt tree;
    EXPECT_EQ(xmlValidateOneElement(tree, d.doc, root) == 1, c.accepted) << "tree";
    Ctxt push;
    EXPECT_EQ(pushAll(push, d.doc, root) == 1, c.accepted) << "push";
    // The stack of open elements must be empty again after a refusal as well as after success.
    EXPECT_EQ(push->vstateNr, 0);
    EXPECT_FALSE(cap.has(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST));
    if (!c.accepted) {
        EXPECT_FALSE(cap.empty()) << "a refusal is reported";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ContentModelTable, ::testing::ValuesIn(kModels));

// ---- Determinism ------------------------------------------------------------------

struct NonDeterministic {
    const char *model;
    const char *text;  // the model as the report quotes it
};

class NonDeterministicModels : public ValidateTest,
                               public ::testing::WithParamInterface<NonDeterministic> {};

// Calls the builder directly instead of validating a document, so the return value, the flag in
// the context and the report can each be checked for the model alone.
TEST_P(NonDeterministicModels, ReportedOnceWithTheModelText) {
    Doc d;
    xmlElementPtr e = d.element("root", GetParam().model);
    ASSERT_NE(e, nullptr);
    ErrorCapture cap;
    Ctxt ctxt;
    // Set by hand so that the drop to 0 below can only come from the build.
    ctxt->valid = 1;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), 0);
    EXPECT_EQ(ctxt->valid, 0);
    ASSERT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
    const auto *r = cap.find(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST);
    EXPECT_EQ(r->message,
              std::string("Content model of root is not deterministic: ") + GetParam().text + "\n");
    EXPECT_EQ(r->level, XML_ERR_ERROR);
    // The context holds the automaton and its current state while a model is being built. Both
    // must be cleared on the refusing path too, or a later build with this context would meet
    // leftovers.
    EXPECT_EQ(ctxt->am, nullptr);
    EXPECT_EQ(ctxt->state, nullptr);

    // Later uses find the compiled model: no second report, still invalid.
    ctxt->valid = 1;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), 0);
    EXPECT_EQ(ctxt->valid, 0);
    xmlNodePtr root = d.root();
    d.children(root, "a");
    // The bound accepts 0 as well as a negative result. For (a? , a) the single child a would fit,
    // yet the element must not pass, because the model itself is at fault.
    EXPECT_LT(xmlValidateOneElement(ctxt, d.doc, root), 1);
    EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
}

// In each model a name can be matched by two particles and the next child alone does not tell
// which. In ((a , b) | (a , c)) the first a may open either branch, and in (a* , a) it may be a
// turn of the loop or the final a.
INSTANTIATE_TEST_SUITE_P(
    Models, NonDeterministicModels,
    ::testing::Values(NonDeterministic{"((a , b) | (a , c))", "((a , b) | (a , c))"},
                      NonDeterministic{"(a? , a)", "(a? , a)"},
                      NonDeterministic{"(a* , a)", "(a* , a)"},
                      NonDeterministic{"((a | b)* , a)", "((a | b)* , a)"}));

// Long models, whose states have many transitions (the determinism check
// and the transition tables then work through hash tables): judged as
// their short forms are.
std::string joined(int n, const char *sep, const std::string &(*item)(int)) {
    // Builds a group of n items, for example "(e0 | e1 | e2)" for n = 3 and the separator " | ".
    // The callback is a plain function pointer, so only lambdas without captures can be passed.
    std::string s = "(";
    for (int i = 0; i < n; i++) {
        if (i > 0) s += sep;
        // The reference may point into a buffer that the next call overwrites, so the text has to
        // be copied into s before the loop goes on.
        s += item(i);
    }
    return s + ")";
}

TEST_F(ValidateTest, LongNonDeterministicModelsAreStillReported) {
    // Static because the lambdas below may not capture anything, and because they return a
    // reference that must outlive the call.
    static std::string buf;
    const std::string models[] = {
        joined(100, " , ", [](int) -> const std::string & { return buf = "a?"; }),
        joined(60, " , ", [](int) -> const std::string & { return buf = "(a | b)?"; }) + "*",
        "(" + joined(40, " | ", [](int i) -> const std::string & {
            // The branches e0 to e39 all start with different names. The clash comes from the
            // added (e7 , y), which starts like the generated (e7 , x).
            return buf = "(e" + std::to_string(i) + " , x)";
        }) + " | (e7 , y))",
        joined(50, " | ", [](int i) -> const std::string & {
            // The last of the fifty branches is e3+ in place of e49, so e3 opens two branches that
            // lie far apart in the model.
            return buf = i == 49 ? std::string("e3+") : "e" + std::to_string(i);
        }) + "*",
    };
    for (const std::string &model : models) {
        Doc d;
        xmlElementPtr e = d.element("root", model.c_str());
        ASSERT_NE(e, nullptr) << model;
        ErrorCapture cap;
        Ctxt ctxt;
        ctxt->valid = 1;
        EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), 0) << model;
        EXPECT_EQ(ctxt->valid, 0);
        // One report per model, however many pairs of particles clash: in the sequence of a
        // hundred a? every particle competes with the others.
        EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u) << model;
    }
}

TEST_F(ValidateTest, LongDeterministicModelsValidate) {
    static std::string buf;
    struct Case {
        std::string model;
        const char *children;
        bool accepted;
    };
    // A repeated choice of e0 to e99: these names may come in any order and any number of times,
    // and the list with f fails because no branch has that name.
    const std::string wide =
        joined(100, " | ", [](int i) -> const std::string & {
            return buf = "e" + std::to_string(i);
        }) + "*";
    // The optional names a0 to a49 may be left out but not reordered. After a17 only a18 and later
    // can follow, so "a17 a3" is refused while "a3 a17 a49" passes.
    const std::string optional = joined(50, " , ", [](int i) -> const std::string & {
        return buf = "a" + std::to_string(i) + "?";
    });
    const Case cases[] = {
        {wide, "e5 e99 e0 e5", true},
        {wide, "e5 f", false},
        {wide, "", true},
        {optional, "a3 a17 a49", true},
        {optional, "a17 a3", false},
        {optional, "", true},
    };
    for (const Case &c : cases) {
        Doc d;
        ASSERT_NE(d.element("root", c.model.c_str()), nullptr);
        // Only the names that occur in the list get a declaration. The model mentions many more,
        // and it has to compile without them.
        declareChildren(d, c.children);
        xmlNodePtr root = d.root();
        d.children(root, c.children);
        ErrorCapture cap;
        Ctxt tree;
        EXPECT_EQ(xmlValidateOneElement(tree, d.doc, root) == 1, c.accepted) << c.children;
        Ctxt push;
        EXPECT_EQ(pushAll(push, d.doc, root) == 1, c.accepted) << c.children;
        EXPECT_FALSE(cap.has(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST));
    }
}

// Pins down the two kinds of answer: 0 for arguments that cannot be used, and 1 when the
// declaration is in order, even if there was nothing to compile.
TEST_F(ValidateTest, BuildContentModelArguments) {
    Doc d;
    xmlElementPtr seq = d.element("root", "(a , b)");
    xmlElementPtr empty = d.element("e", "EMPTY");
    xmlElementPtr mixed = d.element("m", "(#PCDATA | a)*");
    Ctxt ctxt;
    EXPECT_EQ(xmlValidBuildContentModel(nullptr, seq), 0);
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, nullptr), 0);
    // Not an element declaration.
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, reinterpret_cast<xmlElementPtr>(d.dtd)), 0);
    // Only element content is compiled.
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, empty), 1);
    // A result of 1 therefore does not promise a compiled model: for EMPTY and mixed content the
    // pointer stays null, and callers must test it before running it.
    EXPECT_EQ(empty->contModel, nullptr);
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, mixed), 1);
    EXPECT_EQ(mixed->contModel, nullptr);
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, seq), 1);
    ASSERT_NE(seq->contModel, nullptr);
    // Kept only to compare addresses. The regexp belongs to the declaration, so the test does not
    // free it.
    xmlRegexpPtr first = seq->contModel;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, seq), 1);
    EXPECT_EQ(seq->contModel, first) << "compiled once";
}

// The parsed particle stores the prefix and the name apart, but validation feeds names in one
// piece. The builder has to join them again, and running the expression by hand shows which string
// it expects.
TEST_F(ValidateTest, PrefixedParticleCompilesToItsQualifiedName) {
    Doc d;
    xmlElementPtr e = d.element("root", "(p:x)");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->content, nullptr);
    EXPECT_EQ(S(e->content->prefix), "p");
    EXPECT_EQ(S(e->content->name), "x");
    Ctxt ctxt;
    ASSERT_EQ(xmlValidBuildContentModel(ctxt, e), 1);
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(e->contModel, nullptr, nullptr);
    // A push that is accepted returns 0 when more may be needed and 1 when a final state is
    // reached, so anything from 0 up counts as a step taken.
    EXPECT_GE(xmlRegExecPushString(exec, X("p:x"), nullptr), 0);
    // A null string marks the end of the input, and 1 means that the expression may end there.
    EXPECT_EQ(xmlRegExecPushString(exec, nullptr, nullptr), 1);
    xmlRegFreeExecCtxt(exec);
}

// Particles of the wrong kind are reported and add nothing; the rest of the
// model is still built.
TEST_F(ValidateTest, BrokenParticlesAreReportedAndSkipped) {
    Doc d;
    xmlElementPtr e = d.element("root", "(a , b)");
    ASSERT_NE(e, nullptr);
    // (a , #PCDATA) in place of (a , b).
    xmlElementContentPtr b = e->content->c2;
    // Changes the declaration's own tree in place before the first build, since a model that is
    // already compiled would not be built again.
    b->type = XML_ELEMENT_CONTENT_PCDATA;
    ErrorCapture cap;
    Ctxt ctxt;
    // The result is left unchecked because the test is about the report and about what was still
    // built.
    xmlValidBuildContentModel(ctxt, e);
    EXPECT_EQ(messages(cap, XML_ERR_INTERNAL_ERROR),
              std::vector<std::string>{"Found PCDATA in content model of root\n"});
    b->type = XML_ELEMENT_CONTENT_ELEMENT;  // so that the free sees a sound tree
    xmlNodePtr root = d.root();
    d.children(root, "a");
    // Restoring the type of the second particle does not bring b back: the declaration keeps the
    // model it compiled while the particle was broken, so a alone is complete.
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1) << "(a) was built";

    // A second document gives a declaration that has no compiled model yet.
    Doc d2;
    xmlElementPtr e2 = d2.element("root", "(a , b)");
    // While detached, the particle is reachable only through this pointer. It has to be hooked in
    // again before the document goes, so that it is freed with the rest of the tree.
    xmlElementContentPtr saved = e2->content->c2;
    e2->content->c2 = nullptr;
    ErrorCapture cap2;
    Ctxt ctxt2;
    xmlValidBuildContentModel(ctxt2, e2);
    EXPECT_EQ(messages(cap2, XML_ERR_INTERNAL_ERROR),
              std::vector<std::string>{"Found NULL content in content model of root\n"});
    e2->content->c2 = saved;
}

// A model nested thousands of levels deep through first operands, as no
// parser would make but a program can: (((a , b) , b) , b) ...
TEST_F(ValidateTest, DeeplyNestedModelCompilesWithoutRecursion) {
    constexpr int kDepth = 3000;
    Doc d;
    xmlElementContentPtr model = xmlNewElementContent(X("a"), XML_ELEMENT_CONTENT_ELEMENT);
    // Each round wraps the tree so far as the first operand of a new sequence with b as the
    // second, so after i rounds the model means one a followed by i times b.
    for (int i = 0; i < kDepth; i++) {
        xmlElementContentPtr seq = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_SEQ);
        xmlElementContentPtr b = xmlNewElementContent(X("b"), XML_ELEMENT_CONTENT_ELEMENT);
        seq->c1 = model;
        seq->c2 = b;
        // Creating a node does not link it to a parent, so both links are set by hand. Code that
        // walks the tree without recursion climbs back through them.
        model->parent = seq;
        b->parent = seq;
        model = seq;
    }
    xmlElementPtr e = xmlAddElementDecl(nullptr, d.dtd, X("root"), XML_ELEMENT_TYPE_ELEMENT, model);
    // The declaration holds its own copy, so the tree built here still belongs to the test. It is
    // freed before the assertion, which could leave the function early.
    xmlFreeElementContent(model);
    ASSERT_NE(e, nullptr);
    Ctxt ctxt;
    ASSERT_EQ(xmlValidBuildContentModel(ctxt, e), 1);
    xmlNodePtr root = d.root();
    d.children(root, "a");
    for (int i = 0; i < kDepth; i++) xmlAddChild(root, d.element("b"));
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1);
    // One b more than the 3000 that the model takes, so the same element that just passed must now
    // be refused.
    xmlAddChild(root, d.element("b"));
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    ASSERT_TRUE(cap.has(XML_FROM_VALID, XML_DTD_CONTENT_MODEL));
    // Both texts of the report stay within their 5000-byte buffers.
    const std::string &m = cap.find(XML_FROM_VALID, XML_DTD_CONTENT_MODEL)->message;
    // Two texts of at most 5000 bytes each leave 100 bytes for the fixed words of the message.
    EXPECT_LT(m.size(), 10100u);
    // The children are now one a and 3001 times b. Even at two bytes for a name and its separator
    // that is about 6000 bytes, so the report has to cut the list and mark the cut.
    EXPECT_NE(m.find(" ..."), std::string::npos);
}


// ---- Verdicts and results across model shapes ----------------------------------

// Each model with its determinism verdict, and children lists with what
// push validation (the one that runs a model that is not deterministic)
// says and reports. The expected values are those of the compilation that
// closes every automaton before judging it.
struct VerdictCase {
    const char *model;
    // Kept as 0 or 1 to compare directly with xmlRegexpIsDeterminist. It also settles how many
    // reports of non-determinism the push run must make: one for 0, none for 1.
    int determinist;
    const char *children;
    int pushed;              // the result of streaming the children
    const char *firstError;  // the first content report, "" for none
};

std::ostream &operator<<(std::ostream &os, const VerdictCase &c) {
    return os << c.model << " <- [" << c.children << "]";
}

// The message tells where a run stopped: "Misplaced" names a child with no place, "Expecting more
// children" means the list ended too early. For ((a | b)? , (a | b)? , c) the list "a b a c"
// spends both optional groups on "a b", so the second a is misplaced, while "a b" alone ends
// before c.
const VerdictCase kVerdicts[] = {
    {"(a? , a?)", 0, "", 1, ""},
    {"(a? , a?)", 0, "a", 1, ""},
    {"(a? , a?)", 0, "a a", 1, ""},
    {"(a? , a?)", 0, "a a a", 0, "Element root content does not follow the DTD, Misplaced a\n"},
    {"(a? , a)", 0, "a", 1, ""},
    {"(a? , a)", 0, "a a", 1, ""},
    {"(a? , a)", 0, "", 0, "Element root content does not follow the DTD, Expecting more children\n"},
    {"(a? , a)", 0, "b", 0, "Element root content does not follow the DTD, Misplaced b\n"},
    {"((a | b)? , (a | b)? , c)", 0, "a c", 1, ""},
    {"((a | b)? , (a | b)? , c)", 0, "b a c", 1, ""},
    {"((a | b)? , (a | b)? , c)", 0, "c", 1, ""},
    {"((a | b)? , (a | b)? , c)", 0, "a b a c", 0,
     "Element root content does not follow the DTD, Misplaced a\n"},
    {"((a | b)? , (a | b)? , c)", 0, "a b", 0,
     "Element root content does not follow the DTD, Expecting more children\n"},
    {"((a , b) | (a , c))", 0, "a c", 1, ""},
    {"((a , b) | (a , c))", 0, "a b", 1, ""},
    {"((a , b) | (a , c))", 0, "a d", 0, "Element root content does not follow the DTD, Misplaced d\n"},
    {"(a* , a)", 0, "a a a", 1, ""},
    {"(a* , a)", 0, "", 0, "Element root content does not follow the DTD, Expecting more children\n"},
    {"((a | b)* , a)", 0, "b a", 1, ""},
    {"((a | b)* , a)", 0, "a b", 0,
     "Element root content does not follow the DTD, Expecting more children\n"},
    {"(a+ , a?)", 0, "a", 1, ""},
    {"(a+ , a?)", 0, "a a a", 1, ""},
    {"((a , b)* , a?)*", 0, "a b a", 1, ""},
    {"((a , b)* , a?)*", 0, "a a b", 1, ""},
    {"((a , b)* , a?)*", 0, "b", 0, "Element root content does not follow the DTD, Misplaced b\n"},
    {"(a? , (b | a))", 0, "a a", 1, ""},
    {"(a? , (b | a))", 0, "a", 1, ""},
    {"(a? , (b | a))", 0, "b b", 0, "Element root content does not follow the DTD, Misplaced b\n"},
    {"(x , (a? , a?)+)", 0, "x a a a a", 1, ""},
    {"(x , (a? , a?)+)", 0, "a", 0, "Element root content does not follow the DTD, Misplaced a\n"},
    // the same name in two branches, even leading to the same place
    {"(a | a)", 0, "a", 1, ""},
    {"(a | a)", 0, "a a", 0, "Element root content does not follow the DTD, Misplaced a\n"},
    // deterministic
    {"(a , b?)*", 1, "a a b", 1, ""},
    {"(a , b?)*", 1, "b", 0, "Element root content does not follow the DTD, Misplaced b\n"},
    {"(x? , y? , z?)", 1, "y", 1, ""},
    {"(x? , y? , z?)", 1, "z y", 0, "Element root content does not follow the DTD, Misplaced y\n"},
    {"((a | b)* , c)", 1, "a b a c", 1, ""},
    {"(p:a? , a?)", 1, "p:a a", 1, ""},
};

class ModelVerdicts : public ValidateTest, public ::testing::WithParamInterface<VerdictCase> {};

// The push run comes first because it is what compiles the model, and the later checks read the
// compiled expression from the declaration.
TEST_P(ModelVerdicts, VerdictAndPushResults) {
    const VerdictCase &c = GetParam();
    Doc d;
    xmlElementPtr e = d.element("root", c.model);
    ASSERT_NE(e, nullptr);
    declareChildren(d, c.children);
    xmlNodePtr root = d.root();
    d.children(root, c.children);

    ErrorCapture cap;
    Ctxt push;
    EXPECT_EQ(pushAll(push, d.doc, root), c.pushed);
    EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST),
              c.determinist ? 0u : 1u);
    const auto *report = cap.find(XML_FROM_VALID, XML_DTD_CONTENT_MODEL);
    // A missing report turns into an empty string, so a row with "" demands that no content error
    // was made.
    EXPECT_EQ(report != nullptr ? report->message : std::string(), c.firstError);
    // The expression is kept on the declaration even when it is not deterministic, since push
    // validation runs it all the same.
    ASSERT_NE(e->contModel, nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(e->contModel), c.determinist);

    // Tree validation judges only deterministic models; either way both
    // entry points keep reporting the verdict the same way.
    Ctxt tree;
    // For a model that is not deterministic the two ways part: (a? , a?) with "a" is accepted by
    // the push run but must stay below 1 here.
    int judged = xmlValidateOneElement(tree, d.doc, root);
    if (c.determinist) EXPECT_EQ(judged, c.pushed);
    else EXPECT_LT(judged, 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelVerdicts, ::testing::ValuesIn(kVerdicts));

// The published model of a model that is not deterministic is a whole
// expression: it runs, lists what it expects and prints as any other.
TEST_F(ValidateTest, ModelNotDeterministicRunsThroughTheRegexpInterface) {
    Doc d;
    xmlElementPtr e = d.element("root", "((a | b)? , (a | b)? , c)");
    ASSERT_NE(e, nullptr);
    ErrorCapture cap;
    Ctxt ctxt;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), 0);
    ASSERT_NE(e->contModel, nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(e->contModel), 0);
    // The tokens are pushed in order, a null pointer standing for the end of input, and last is
    // the result of the final push made, with -1 for any refusal.
    struct Run {
        std::vector<const char *> tokens;
        int last;
    };
    // The first two runs fill both or one of the optional groups and reach c. The others fail on a
    // second c, on a third a when both groups are spent, and on an end that comes before c.
    const Run runs[] = {{{"a", "b", "c", nullptr}, 1}, {{"b", "c", nullptr}, 1},
                        {{"c", "c"}, -1},              {{"a", "a", "a"}, -1},
                        {{"a", nullptr}, -1}};
    for (const Run &r : runs) {
        // Each run needs a context of its own, because a context remembers the position it has
        // reached.
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(e->contModel, nullptr, nullptr);
        ASSERT_NE(exec, nullptr);
        int got = 0;
        for (const char *t : r.tokens) {
            got = xmlRegExecPushString(exec, t != nullptr ? X(t) : nullptr, nullptr);
            if (got < 0) break;
        }
        // Negative results differ by kind of error, so they are folded into -1 before comparing.
        EXPECT_EQ(got < 0 ? -1 : got, r.last);
        xmlRegFreeExecCtxt(exec);
    }
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(e->contModel, nullptr, nullptr);
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 0);
    xmlChar *values[8];
    // On entry nbval gives the room in the array, on return the number of names written. The -1 in
    // terminal makes it visible that the call sets it.
    int nbval = 8, nbneg = 0, terminal = -1;
    ASSERT_EQ(xmlRegExecNextValues(exec, &nbval, &nbneg, values, &terminal), 0);
    EXPECT_GE(nbval, 1);
    // After a single a the required c is still to come, so the expression cannot end here.
    EXPECT_EQ(terminal, 0);
    xmlRegFreeExecCtxt(exec);
    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    xmlRegexpPrint(out, e->contModel);
    // A stream that has just been written must be repositioned before it is read. The test asks
    // only that some line was printed, not what it says.
    std::rewind(out);
    char head[64] = {0};
    EXPECT_NE(std::fgets(head, sizeof(head), out), nullptr);
    std::fclose(out);
    EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
}

// Long models that are not deterministic, judged at once, and run by
// push validation when asked to.
TEST_F(ValidateTest, LongOptionalSequencesStillValidateByPush) {
    // Sixty times a? accepts any count from 0 to 60, and each a leaves many positions possible.
    // The cases take both ends of that range, and 61 as the first count that no longer fits.
    const int n = 60;
    std::string model = "(";
    for (int i = 0; i < n; i++) model += i > 0 ? " , a?" : "a?";
    model += ")";
    struct Case {
        int count;
        int pushed;
    };
    for (const Case &c : {Case{0, 1}, Case{1, 1}, Case{n, 1}, Case{n + 1, 0}}) {
        Doc d;
        ASSERT_NE(d.element("root", model.c_str()), nullptr);
        d.element("a", "EMPTY");
        xmlNodePtr root = d.root();
        // Each call appends one more a to root.
        for (int i = 0; i < c.count; i++) d.children(root, "a");
        ErrorCapture cap;
        Ctxt push;
        EXPECT_EQ(pushAll(push, d.doc, root), c.pushed) << c.count;
        // Every case has its own document and so compiles the model afresh, which is why each sees
        // exactly one report, even when up to 61 children consult the model.
        EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
    }
}


// ---- Against the closing compilation -----------------------------------------

// The automaton of a model built as the validator builds it, through the
// public automaton calls, and compiled by xmlAutomataCompile, which closes
// every automaton before judging it: the reference for the verdicts and
// results of the compilation that judges without closing.
class ReferenceModel {
public:
    // The automaton grows from its initial state: enter() adds the particles and leaves s_ at the
    // state behind the last one. That state has to be marked final before compiling, or no list
    // would be accepted.
    explicit ReferenceModel(const xmlElementContent *model) {
        am_ = xmlNewAutomata();
        s_ = xmlAutomataGetInitState(am_);
        enter(model);
        xmlAutomataSetFinalState(am_, s_);
        re_ = xmlAutomataCompile(am_);
    }
    // Compiling does not take over the automaton, so the expression and the automaton are freed
    // separately.
    ~ReferenceModel() {
        xmlRegFreeRegexp(re_);
        xmlFreeAutomata(am_);
    }
    // The class owns two raw pointers, and a copy would free them a second time.
    ReferenceModel(const ReferenceModel &) = delete;
    ReferenceModel &operator=(const ReferenceModel &) = delete;

    int determinist() const { return xmlRegexpIsDeterminist(re_); }
    // 1 accepted, 0 refused.
    int run(const std::vector<std::string> &children) const {
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re_, nullptr, nullptr);
        // Starting from 0 lets an empty list go straight to the end marker, which then decides
        // alone.
        int r = 0;
        for (const std::string &c : children) {
            r = xmlRegExecPushString(exec, X(c), nullptr);
            if (r < 0) break;
        }
        if (r >= 0) r = xmlRegExecPushString(exec, nullptr, nullptr);
        xmlRegFreeExecCtxt(exec);
        // Refusals and incomplete input both become 0, the form in which pushAll() answers.
        return r == 1 ? 1 : 0;
    }

private:
    xmlAutomataPtr am_;
    // The state where the next particle starts. element() and enter() read it on entry and leave
    // it at the state behind what they added.
    xmlAutomataStatePtr s_;
    xmlRegexpPtr re_ = nullptr;

    void element(const xmlElementContent *c) {
        std::string q = c->prefix != nullptr ? S(c->prefix) + ":" + S(c->name) : S(c->name);
        xmlAutomataStatePtr from = s_;
        switch (c->ocur) {
            case XML_ELEMENT_CONTENT_ONCE:
                s_ = xmlAutomataNewTransition(am_, from, nullptr, X(q), nullptr);
                break;
            case XML_ELEMENT_CONTENT_OPT:
                s_ = xmlAutomataNewTransition(am_, from, nullptr, X(q), nullptr);
                // The empty transition runs beside the named one, so the element can be passed
                // over.
                xmlAutomataNewEpsilon(am_, from, s_);
                break;
            case XML_ELEMENT_CONTENT_PLUS:
                s_ = xmlAutomataNewTransition(am_, from, nullptr, X(q), nullptr);
                // The first occurrence is required and leads to a new state, and only there does
                // the name loop.
                xmlAutomataNewTransition(am_, s_, s_, X(q), nullptr);
                break;
            case XML_ELEMENT_CONTENT_MULT:
                // The loop goes on a new state rather than on from, which other branches may
                // share. In (a* | b) a loop on the shared start would also let "a b" through.
                s_ = xmlAutomataNewEpsilon(am_, from, nullptr);
                xmlAutomataNewTransition(am_, s_, s_, X(q), nullptr);
                break;
        }
    }
    void occurrence(const xmlElementContent *g, xmlAutomataStatePtr start,
                    xmlAutomataStatePtr end) {
        // Expects s_ to be the exit state of the group already: the skip leads from start to s_,
        // and the repetition leads from end back to start. A group with * gets both, one that
        // occurs once gets neither.
        if (g->ocur == XML_ELEMENT_CONTENT_OPT || g->ocur == XML_ELEMENT_CONTENT_MULT)
            xmlAutomataNewEpsilon(am_, start, s_);
        if (g->ocur == XML_ELEMENT_CONTENT_MULT || g->ocur == XML_ELEMENT_CONTENT_PLUS)
            xmlAutomataNewEpsilon(am_, end, start);
    }
    // A longer group is stored as a chain through second operands, (a , b , c) as a followed by (b
    // , c). A link belongs to the same group only if it has the same type and no occurrence
    // operator of its own.
    static bool chained(const xmlElementContent *next, xmlElementContentType type) {
        return next != nullptr && next->type == type && next->ocur == XML_ELEMENT_CONTENT_ONCE;
    }
    // Random models nest a few levels deep: recursion is fine here.
    void enter(const xmlElementContent *c) {
        if (c->type == XML_ELEMENT_CONTENT_ELEMENT) {
            element(c);
        } else if (c->type == XML_ELEMENT_CONTENT_SEQ) {
            xmlAutomataStatePtr start = s_;
            // The edge that repeats the group returns to start, so start must not be shared with
            // what comes before. In (x* , (a , b)+) a return to the state where x loops would let
            // x appear again between two rounds.
            if (c->ocur != XML_ELEMENT_CONTENT_ONCE)
                start = s_ = xmlAutomataNewEpsilon(am_, s_, nullptr);
            const xmlElementContent *cur = c;
            // For (a , b , c) the loop enters a, moves to the link (b , c), enters b and stops,
            // since c is not a sequence. The second operand of the last link is entered after the
            // loop.
            for (;;) {
                enter(cur->c1);
                if (!chained(cur->c2, XML_ELEMENT_CONTENT_SEQ)) break;
                cur = cur->c2;
            }
            enter(cur->c2);
            xmlAutomataStatePtr end = s_;
            // The exit is a state of its own, so that what follows the group does not hang on the
            // state from which it repeats.
            s_ = xmlAutomataNewEpsilon(am_, end, nullptr);
            occurrence(c, start, end);
        } else if (c->type == XML_ELEMENT_CONTENT_OR) {
            xmlAutomataStatePtr start = s_;
            // A choice with ? can keep the incoming state, because its skip only leaves start.
            // Only a repeated choice has an edge coming back to it.
            if (c->ocur == XML_ELEMENT_CONTENT_MULT || c->ocur == XML_ELEMENT_CONTENT_PLUS)
                start = s_ = xmlAutomataNewEpsilon(am_, s_, nullptr);
            xmlAutomataStatePtr end = xmlAutomataNewState(am_);
            const xmlElementContent *cur = c;
            for (;;) {
                // Each branch begins at the common start again, not where the previous branch
                // ended, and an empty transition then joins it to the common end.
                s_ = start;
                enter(cur->c1);
                xmlAutomataNewEpsilon(am_, s_, end);
                if (!chained(cur->c2, XML_ELEMENT_CONTENT_OR)) break;
                cur = cur->c2;
            }
            s_ = start;
            enter(cur->c2);
            xmlAutomataNewEpsilon(am_, s_, end);
            s_ = xmlAutomataNewEpsilon(am_, end, nullptr);
            occurrence(c, start, end);
        }
    }
};

// Random models over a few names, written as in a DTD.
class ModelGenerator {
public:
    // The seed fixes the numbers drawn, and names bounds the pool: few names make clashes
    // frequent, many make them rare.
    ModelGenerator(unsigned seed, int names) : rng_(seed), names_(names) {}

    std::string model(int particles, int depth) { return group(particles, depth, true); }
    std::string name() { return "n" + std::to_string(pick(names_)); }
    std::vector<std::string> children(int most) {
        // Adding 1 makes the upper length reachable and keeps 0 possible, so empty lists are drawn
        // too.
        std::vector<std::string> out(pick(most + 1));
        for (std::string &c : out) c = name();
        return out;
    }

private:
    std::mt19937 rng_;
    int names_;

    // Returns 0 to n - 1, so n has to be at least 1.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    const char *occurrence() {
        // The empty string and ? stand twice in the table, so each is drawn about a third of the
        // time, and * and + about a sixth each.
        static const char *const ops[] = {"", "", "?", "*", "+", "?"};
        return ops[pick(6)];
    }
    std::string group(int particles, int depth, bool top) {
        int count = 1 + pick(particles);
        if (top && count < 2) count = 2;
        // Drawn once for the whole group, because a DTD does not allow commas and bars to be mixed
        // within one pair of parentheses.
        const char *sep = pick(2) == 0 ? " , " : " | ";
        std::string s = "(";
        for (int i = 0; i < count; i++) {
            if (i > 0) s += sep;
            // A particle becomes a nested group about one time in three while depth lasts. The
            // depth falls by one per level, which ends the recursion.
            if (depth > 0 && pick(3) == 0) s += group(3, depth - 1, false);
            else s += name() + occurrence();
        }
        return s + ")" + occurrence();
    }
};

std::string words(const std::vector<std::string> &list) {
    std::string w;
    for (const std::string &c : list) w += (w.empty() ? "" : " ") + c;
    return w;
}

// Judges one model both ways: the verdict, and for random children lists
// push validation (and tree validation when deterministic) against a run of
// the reference expression.
void compareWithReference(const std::string &model, ModelGenerator &gen, int lists,
                          int most, const std::vector<std::vector<std::string>> &extra = {}) {
    Doc d;
    xmlElementPtr e = d.element("root", model.c_str());
    ASSERT_NE(e, nullptr) << model;
    // Declares n0 to n399, the whole pool of the largest generator. An undeclared child would be
    // refused for that reason alone and hide what the model says.
    for (int i = 0; i < 400; i++) d.element(("n" + std::to_string(i)).c_str(), "EMPTY");
    // Built from the parsed tree of the same declaration, so both compilations start from
    // identical particles.
    ReferenceModel ref(e->content);
    {
        // This capture takes the report expected for a model that is not deterministic and ends
        // with the block, so it stays apart from those of the lists.
        ErrorCapture cap;
        Ctxt ctxt;
        EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), ref.determinist()) << model;
    }
    ASSERT_NE(e->contModel, nullptr);
    std::vector<std::vector<std::string>> all = extra;
    for (int i = 0; i < lists; i++) all.push_back(gen.children(most));
    for (const std::vector<std::string> &list : all) {
        // The root is never linked into the document, so it must be freed at the end of each
        // round. The document and its compiled model serve all the lists.
        xmlNodePtr root = xmlNewDocNode(d.doc, nullptr, X("root"), nullptr);
        for (const std::string &c : list)
            xmlAddChild(root, xmlNewDocNode(d.doc, nullptr, X(c), nullptr));
        int expected = ref.run(list);
        ErrorCapture cap;
        Ctxt push;
        EXPECT_EQ(pushAll(push, d.doc, root), expected) << model << " <- [" << words(list) << "]";
        // Tree validation refuses every list when the model is not deterministic, so comparing it
        // with the reference only makes sense otherwise.
        if (ref.determinist() == 1) {
            Ctxt tree;
            EXPECT_EQ(xmlValidateOneElement(tree, d.doc, root), expected)
                << model << " <- [" << words(list) << "]";
        }
        xmlFreeNode(root);
    }
    // Through the regexp interface the published expression is the
    // reference's: same verdict, same answers.
    EXPECT_EQ(xmlRegexpIsDeterminist(e->contModel), ref.determinist()) << model;
    for (const std::vector<std::string> &list : all) {
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(e->contModel, nullptr, nullptr);
        ASSERT_NE(exec, nullptr);
        int r = 0;
        for (const std::string &c : list) {
            r = xmlRegExecPushString(exec, X(c), nullptr);
            if (r < 0) break;
        }
        if (r >= 0) r = xmlRegExecPushString(exec, nullptr, nullptr);
        xmlRegFreeExecCtxt(exec);
        EXPECT_EQ(r == 1 ? 1 : 0, ref.run(list)) << model << " <- [" << words(list) << "]";
    }
}

// Short models over three names: every shape of choice, sequence and
// occurrence, many not deterministic.
TEST_F(ValidateTest, RandomShortModelsMatchTheClosingCompilation) {
    // The same generator draws the models and the children lists, so changing the number or length
    // of the lists also changes every model after the first.
    ModelGenerator gen(20261227, 3);
    for (int i = 0; i < 400; i++) {
        SCOPED_TRACE(i);
        compareWithReference(gen.model(4, 2), gen, 6, 6);
    }
}

// Long models whose closure would be large, over enough names that many are
// deterministic: these run without their closure when validating.
TEST_F(ValidateTest, RandomLongModelsMatchTheClosingCompilation) {
    ModelGenerator gen(77, 400);
    int deterministic = 0;
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        std::string model = "(";
        // The models have 250 to 367 parts, so a part's own number stays below the 400 names that
        // are declared.
        int parts = 250 + i * 3;
        // Seeded by the round, so the nested groups do not depend on how many numbers gen has used
        // up.
        ModelGenerator local(static_cast<unsigned>(i), 400);
        for (int k = 0; k < parts; k++) {
            if (k > 0) model += " , ";
            // The square of k leaves 0, 1 or 4 modulo 5, so one model uses three entries and i
            // shifts which: ?, ? and + for i = 0, but ?, * and ? for i = 1.
            static const char *const ops[] = {"?", "?", "*", "", "+"};
            // Mostly names of their own; now and then a group of any names.
            if (k % 7 == 3) model += local.model(2, 1);
            else model += "n" + std::to_string(k) + ops[(i + k * k) % 5];
        }
        model += ")";
        // Used only to learn the verdict for the count below, as the comparison builds a document
        // and a reference of its own.
        Doc probe;
        xmlElementPtr e = probe.element("root", model.c_str());
        ReferenceModel ref(e->content);
        deterministic += ref.determinist();
        // Children in the model's order, with gaps, then random ones.
        std::vector<std::vector<std::string>> ordered(3);
        // The three lists thin the names out differently: the first takes n0, n2, n4 and so on,
        // the second n2, n5, n8, the third n2, n6, n10.
        for (int k = 0; k < parts; k++)
            for (int j = 0; j < 3; j++)
                if ((k + j) % (j + 2) == 0) ordered[j].push_back("n" + std::to_string(k));
        compareWithReference(model, gen, 8, 12, ordered);
    }
    EXPECT_GT(deterministic, 0) << "the walking form was exercised";
}

// Long deterministic shapes: distinct optional names, the same behind a
// required separator, nested optional groups, and a wide repeated choice
// at the end; children in order, out of order, repeated, and missing.
TEST_F(ValidateTest, LongDeterministicModelsMatchTheClosingCompilation) {
    // The upper bound is excluded: seq(0, 3, "?") gives "n0? , n1? , n2?".
    auto seq = [](int from, int to, const char *op) {
        std::string s;
        for (int i = from; i < to; i++) s += (s.empty() ? "" : " , ") + ("n" + std::to_string(i)) + op;
        return s;
    };
    // The second model uses n0 to n199 on both sides of n399 and is still deterministic, because
    // the required n399 tells which side a name belongs to.
    const std::string models[] = {
        "(" + seq(0, 300, "?") + ")",
        "(" + seq(0, 200, "?") + " , n399 , " + seq(0, 200, "?") + ")",
        "((" + seq(0, 150, "?") + ")? , (" + seq(150, 300, "?") + ")* , n398?)",
        "(" + seq(0, 300, "?") + " , (n350 | n351 | n352)*)",
        "(" + seq(0, 300, "*") + ")",
    };
    ModelGenerator gen(5, 400);
    for (const std::string &m : models) {
        // Each list fits some models and not others: "n199 n399 n0" needs the separator of the
        // second, "n3 n3" the loops of the last, and "n10 n160 n170 n160 n398" a second round of
        // the starred group in the third. The name n400 occurs in no model.
        std::vector<std::vector<std::string>> lists = {
            {}, {"n0"}, {"n299"}, {"n0", "n1", "n2"}, {"n2", "n1"}, {"n3", "n3"},
            {"n399"}, {"n199", "n399", "n0"}, {"n5", "n155", "n398"}, {"n299", "n352", "n350", "n351"},
            {"n1", "n1", "n1", "n7"}, {"n400"}, {"n10", "n160", "n170", "n160", "n398"}};
        compareWithReference(m, gen, 20, 16, lists);
    }
}


// Every allocation of compiling a model that is not deterministic and of
// finishing it on its first run fails in turn: no crash, no leak, and the
// run that meets no failure validates.
TEST_F(ValidateTest, AllocationFailuresWhileAModelIsFinishedLate) {
    // Counts which allocation is made to fail, starting with the first and moving one further per
    // round.
    long point = 0;
    for (; point < 3000; point++) {
        Doc d;
        // The document is rebuilt each round, so the model is compiled anew, and outside the
        // failing scope, so that only validation meets failures.
        d.element("root", "((a | b)? , (a | b)? , c)");
        for (const char *n : {"a", "b", "c"}) d.element(n, "EMPTY");
        xmlNodePtr root = d.root();
        d.children(root, "a b c");
        bool triggered;
        int ok;
        {
            ErrorCapture cap;
            Ctxt ctxt;
            testsupport::FailPolicy policy;
            policy.failAt = point;
            // Declared last in the block and so destroyed first: the context and the capture are
            // torn down after the failures have ended.
            testsupport::FailingAllocator failing(policy);
            // A failure can leave elements open on the state stack, so the loop after this call
            // pops until none is left.
            ok = pushAll(ctxt, d.doc, root);
            while (ctxt->vstateNr > 0) xmlValidatePopElement(ctxt, d.doc, root, X("root"));
            // Copied out because the allocator no longer exists once the block ends.
            triggered = failing.triggered();
        }
        // When the chosen failure was never reached, the run made no more allocations than had
        // already been tried, so every point is covered and the loop can stop.
        if (!triggered) {
            EXPECT_EQ(ok, 1);
            EXPECT_GT(point, 20) << "compiling allocates";
            break;
        }
    }
    // Shows that the loop ended through the run without a failure, not by reaching its limit.
    EXPECT_LT(point, 3000);
}
}  // namespace
}  // namespace validatetest
