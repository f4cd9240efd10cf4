// Content models against children lists, judged both by tree validation
// and by push validation (one rule for both), the non-determinism report,
// and models too deep for recursion.
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "valid/validate_test_support.h"

namespace validatetest {
namespace {

struct ModelCase {
    const char *model;     // as in a DTD, or EMPTY / ANY
    const char *children;  // words of Doc::children
    bool accepted;
};

std::ostream &operator<<(std::ostream &os, const ModelCase &c) {
    return os << c.model << " <- [" << c.children << "]";
}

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

class ContentModelTable : public ValidateTest,
                          public ::testing::WithParamInterface<ModelCase> {};

// The children of the words, declared EMPTY so that only the parent's model
// is judged.
void declareChildren(Doc &d, const char *words) {
    std::istringstream in(words);
    std::string w;
    std::set<std::string> seen;
    while (in >> w)
        if (w[0] != '#' && seen.insert(w).second) d.element(w.c_str(), "EMPTY");
}

// Streams the root and its children through the push interface, as the
// reader does: 1 when every call agreed.
int pushAll(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root) {
    int ok = xmlValidatePushElement(ctxt, doc, root, root->name);
    for (xmlNodePtr c = root->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            std::string q = c->ns != nullptr ? S(c->ns->prefix) + ":" + S(c->name) : S(c->name);
            ok &= xmlValidatePushElement(ctxt, doc, c, X(q));
            ok &= xmlValidatePopElement(ctxt, doc, c, X(q));
        } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            ok &= xmlValidatePushCData(ctxt, c->content,
                                       static_cast<int>(std::strlen(S(c->content).c_str())));
        }
    }
    ok &= xmlValidatePopElement(ctxt, doc, root, root->name);
    return ok;
}

TEST_P(ContentModelTable, TreeAndPushValidationAgree) {
    const ModelCase &c = GetParam();
    Doc d;
    ASSERT_NE(d.element("root", c.model), nullptr);
    declareChildren(d, c.children);
    xmlNodePtr root = d.root();
    d.children(root, c.children);

    ErrorCapture cap;
    Ctxt tree;
    EXPECT_EQ(xmlValidateOneElement(tree, d.doc, root) == 1, c.accepted) << "tree";
    Ctxt push;
    EXPECT_EQ(pushAll(push, d.doc, root) == 1, c.accepted) << "push";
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

TEST_P(NonDeterministicModels, ReportedOnceWithTheModelText) {
    Doc d;
    xmlElementPtr e = d.element("root", GetParam().model);
    ASSERT_NE(e, nullptr);
    ErrorCapture cap;
    Ctxt ctxt;
    ctxt->valid = 1;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), 0);
    EXPECT_EQ(ctxt->valid, 0);
    ASSERT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
    const auto *r = cap.find(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST);
    EXPECT_EQ(r->message,
              std::string("Content model of root is not deterministic: ") + GetParam().text + "\n");
    EXPECT_EQ(r->level, XML_ERR_ERROR);
    EXPECT_EQ(ctxt->am, nullptr);
    EXPECT_EQ(ctxt->state, nullptr);

    // Later uses find the compiled model: no second report, still invalid.
    ctxt->valid = 1;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, e), 0);
    EXPECT_EQ(ctxt->valid, 0);
    xmlNodePtr root = d.root();
    d.children(root, "a");
    EXPECT_LT(xmlValidateOneElement(ctxt, d.doc, root), 1);
    EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
}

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
    std::string s = "(";
    for (int i = 0; i < n; i++) {
        if (i > 0) s += sep;
        s += item(i);
    }
    return s + ")";
}

TEST_F(ValidateTest, LongNonDeterministicModelsAreStillReported) {
    static std::string buf;
    const std::string models[] = {
        joined(100, " , ", [](int) -> const std::string & { return buf = "a?"; }),
        joined(60, " , ", [](int) -> const std::string & { return buf = "(a | b)?"; }) + "*",
        "(" + joined(40, " | ", [](int i) -> const std::string & {
            return buf = "(e" + std::to_string(i) + " , x)";
        }) + " | (e7 , y))",
        joined(50, " | ", [](int i) -> const std::string & {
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
    const std::string wide =
        joined(100, " | ", [](int i) -> const std::string & {
            return buf = "e" + std::to_string(i);
        }) + "*";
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
    EXPECT_EQ(empty->contModel, nullptr);
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, mixed), 1);
    EXPECT_EQ(mixed->contModel, nullptr);
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, seq), 1);
    ASSERT_NE(seq->contModel, nullptr);
    xmlRegexpPtr first = seq->contModel;
    EXPECT_EQ(xmlValidBuildContentModel(ctxt, seq), 1);
    EXPECT_EQ(seq->contModel, first) << "compiled once";
}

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
    EXPECT_GE(xmlRegExecPushString(exec, X("p:x"), nullptr), 0);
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
    b->type = XML_ELEMENT_CONTENT_PCDATA;
    ErrorCapture cap;
    Ctxt ctxt;
    xmlValidBuildContentModel(ctxt, e);
    EXPECT_EQ(messages(cap, XML_ERR_INTERNAL_ERROR),
              std::vector<std::string>{"Found PCDATA in content model of root\n"});
    b->type = XML_ELEMENT_CONTENT_ELEMENT;  // so that the free sees a sound tree
    xmlNodePtr root = d.root();
    d.children(root, "a");
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1) << "(a) was built";

    Doc d2;
    xmlElementPtr e2 = d2.element("root", "(a , b)");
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
    for (int i = 0; i < kDepth; i++) {
        xmlElementContentPtr seq = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_SEQ);
        xmlElementContentPtr b = xmlNewElementContent(X("b"), XML_ELEMENT_CONTENT_ELEMENT);
        seq->c1 = model;
        seq->c2 = b;
        model->parent = seq;
        b->parent = seq;
        model = seq;
    }
    xmlElementPtr e = xmlAddElementDecl(nullptr, d.dtd, X("root"), XML_ELEMENT_TYPE_ELEMENT, model);
    xmlFreeElementContent(model);
    ASSERT_NE(e, nullptr);
    Ctxt ctxt;
    ASSERT_EQ(xmlValidBuildContentModel(ctxt, e), 1);
    xmlNodePtr root = d.root();
    d.children(root, "a");
    for (int i = 0; i < kDepth; i++) xmlAddChild(root, d.element("b"));
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1);
    xmlAddChild(root, d.element("b"));
    ErrorCapture cap;
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    ASSERT_TRUE(cap.has(XML_FROM_VALID, XML_DTD_CONTENT_MODEL));
    // Both texts of the report stay within their 5000-byte buffers.
    const std::string &m = cap.find(XML_FROM_VALID, XML_DTD_CONTENT_MODEL)->message;
    EXPECT_LT(m.size(), 10100u);
    EXPECT_NE(m.find(" ..."), std::string::npos);
}


// ---- Verdicts and results across model shapes ----------------------------------

// Each model with its determinism verdict, and children lists with what
// push validation (the one that runs a model that is not deterministic)
// says and reports. The expected values are those of the compilation that
// closes every automaton before judging it.
struct VerdictCase {
    const char *model;
    int determinist;
    const char *children;
    int pushed;              // the result of streaming the children
    const char *firstError;  // the first content report, "" for none
};

std::ostream &operator<<(std::ostream &os, const VerdictCase &c) {
    return os << c.model << " <- [" << c.children << "]";
}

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
    EXPECT_EQ(report != nullptr ? report->message : std::string(), c.firstError);
    ASSERT_NE(e->contModel, nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(e->contModel), c.determinist);

    // Tree validation judges only deterministic models; either way both
    // entry points keep reporting the verdict the same way.
    Ctxt tree;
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
    struct Run {
        std::vector<const char *> tokens;
        int last;
    };
    const Run runs[] = {{{"a", "b", "c", nullptr}, 1}, {{"b", "c", nullptr}, 1},
                        {{"c", "c"}, -1},              {{"a", "a", "a"}, -1},
                        {{"a", nullptr}, -1}};
    for (const Run &r : runs) {
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(e->contModel, nullptr, nullptr);
        ASSERT_NE(exec, nullptr);
        int got = 0;
        for (const char *t : r.tokens) {
            got = xmlRegExecPushString(exec, t != nullptr ? X(t) : nullptr, nullptr);
            if (got < 0) break;
        }
        EXPECT_EQ(got < 0 ? -1 : got, r.last);
        xmlRegFreeExecCtxt(exec);
    }
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(e->contModel, nullptr, nullptr);
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 0);
    xmlChar *values[8];
    int nbval = 8, nbneg = 0, terminal = -1;
    ASSERT_EQ(xmlRegExecNextValues(exec, &nbval, &nbneg, values, &terminal), 0);
    EXPECT_GE(nbval, 1);
    EXPECT_EQ(terminal, 0);
    xmlRegFreeExecCtxt(exec);
    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    xmlRegexpPrint(out, e->contModel);
    std::rewind(out);
    char head[64] = {0};
    EXPECT_NE(std::fgets(head, sizeof(head), out), nullptr);
    std::fclose(out);
    EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
}

// Long models that are not deterministic, judged at once, and run by
// push validation when asked to.
TEST_F(ValidateTest, LongOptionalSequencesStillValidateByPush) {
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
        for (int i = 0; i < c.count; i++) d.children(root, "a");
        ErrorCapture cap;
        Ctxt push;
        EXPECT_EQ(pushAll(push, d.doc, root), c.pushed) << c.count;
        EXPECT_EQ(cap.count(XML_FROM_VALID, XML_DTD_CONTENT_NOT_DETERMINIST), 1u);
    }
}


// Every allocation of compiling a model that is not deterministic and of
// finishing it on its first run fails in turn: no crash, no leak, and the
// run that meets no failure validates.
TEST_F(ValidateTest, AllocationFailuresWhileAModelIsFinishedLate) {
    long point = 0;
    for (; point < 3000; point++) {
        Doc d;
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
            testsupport::FailingAllocator failing(policy);
            ok = pushAll(ctxt, d.doc, root);
            while (ctxt->vstateNr > 0) xmlValidatePopElement(ctxt, d.doc, root, X("root"));
            triggered = failing.triggered();
        }
        if (!triggered) {
            EXPECT_EQ(ok, 1);
            EXPECT_GT(point, 20) << "compiling allocates";
            break;
        }
    }
    EXPECT_LT(point, 3000);
}
}  // namespace
}  // namespace validatetest
