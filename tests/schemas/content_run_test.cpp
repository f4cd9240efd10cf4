// The content-model runs the validator keeps per depth: a run restarted on
// any model behaves as a new one, and pushes of (name, namespace) pairs
// remembered by address give what the joined push gives, results, failure
// text, the names listed and the callback's data alike.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include "regexp/model_internal.h"
#include "support/test_support.h"

namespace {

using testsupport::X;

// Owns the compiled expression and frees it with the scope. It is handed to the builders by
// reference, since a copy would free the same expression a second time.
struct Model {
    xmlRegexpPtr re = nullptr;
    ~Model() { xmlRegFreeRegexp(re); }
};

// a{ns} b{ns}* c, with c in no namespace: the compact form.
void buildSequence(Model &m) {
    // The small integers cast to pointers are the data of the transitions. They are not
    // dereferenced; the callback hands them back, and the trace prints them to show which
    // transition was taken.
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
    xmlAutomataStatePtr s1 = xmlAutomataNewTransition2(am, s0, nullptr, X("a"), X("urn:n"),
                                                       reinterpret_cast<void *>(1));
    // A loop from s1 to itself, which allows any number of b including none.
    xmlAutomataNewTransition2(am, s1, s1, X("b"), X("urn:n"), reinterpret_cast<void *>(2));
    xmlAutomataStatePtr s2 =
        xmlAutomataNewTransition(am, s1, nullptr, X("c"), reinterpret_cast<void *>(3));
    xmlAutomataSetFinalState(am, s2);
    m.re = xmlAutomataCompile(am);
    // The automaton is needed just for building; the compiled expression is used after it is gone.
    xmlFreeAutomata(am);
}

// x{urn:n} repeated under a counter, then any name of urn:w: the
// backtracking form.
void buildCounted(Model &m) {
    // The counter is attached to the way back from s1 to s0, so its bounds of 1 and 2 limit the
    // repeats, not the x elements: two or three x are accepted before the wildcard. In the run
    // with a single x the count is still 0 when q arrives, and four x would need a third repeat.
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
    int counter = xmlAutomataNewCounter(am, 1, 2);
    xmlAutomataStatePtr s1 = xmlAutomataNewTransition2(am, s0, nullptr, X("x"), X("urn:n"),
                                                       reinterpret_cast<void *>(4));
    xmlAutomataNewCountedTrans(am, s1, s0, counter);
    xmlAutomataStatePtr s2 = xmlAutomataNewCounterTrans(am, s1, nullptr, counter);
    xmlAutomataStatePtr s3 = xmlAutomataNewTransition2(am, s2, nullptr, X("*"), X("urn:w"),
                                                       reinterpret_cast<void *>(5));
    xmlAutomataSetFinalState(am, s3);
    m.re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
}

// Any name of urn:w, or e{urn:n}, repeated: a compact row with a wildcard.
void buildWild(Model &m) {
    // Both transitions loop on the initial state, which is also final, so the input may end after
    // any accepted name or before the first.
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
    xmlAutomataNewTransition2(am, s0, s0, X("*"), X("urn:w"), reinterpret_cast<void *>(6));
    xmlAutomataNewTransition2(am, s0, s0, X("e"), X("urn:n"), reinterpret_cast<void *>(7));
    xmlAutomataSetFinalState(am, s0);
    m.re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
}

struct Token {
    const char *local;
    const char *ns;  // NULL: no namespace
};

// The vector arrives as the input data of the push, not as the context's own data, which the tests
// leave null. It gathers the data of the transitions reported during that push.
void noteData(xmlRegExecCtxtPtr, const xmlChar *, void *transdata, void *inputdata) {
    static_cast<std::vector<long> *>(inputdata)->push_back(reinterpret_cast<long>(transdata));
}

// Everything a run shows: each push's result and callback data, then the
// failure text and the names listed at the end.
std::string trace(xmlRegExecCtxtPtr exec, const std::vector<Token> &tokens, bool byAddress) {
    std::string out;
    std::vector<long> data;
    for (const Token &t : tokens) {
        // Emptied before each push so that the numbers printed after a result belong to that push.
        data.clear();
        const xmlChar *ns = t.ns != nullptr ? X(t.ns) : nullptr;
        // The two ways of pushing under comparison; the rest of the trace is the same for both.
        int r = byAddress ? ostrel2::regexp::pushRunPair(exec, X(t.local), ns, &data)
                          : xmlRegExecPushString2(exec, X(t.local), ns, &data);
        // A push that returns 0 and reports transition data 1 is written as "0/1 ".
        out += std::to_string(r);
        for (long d : data) out += "/" + std::to_string(d);
        out += " ";
    }
    // A null string marks the end of the input, so it has to follow the last token. Its result
    // tells whether the run may stop there.
    out += "end " + std::to_string(xmlRegExecPushString(exec, nullptr, nullptr));
    const xmlChar *text = nullptr;
    // The count goes in as the room in the array and comes back as the number of accepted names,
    // with the names not accepted stored after them. The strings are read and not freed here.
    xmlChar *values[8];
    int nbval = 8, nbneg = 0, terminal = -1;
    int info = xmlRegExecErrInfo(exec, &text, &nbval, &nbneg, values, &terminal);
    out += " info " + std::to_string(info) + " '" +
           (text != nullptr ? reinterpret_cast<const char *>(text) : "") + "'";
    // The array is read only after a successful call, since otherwise its entries may not have
    // been set.
    if (info == 0)
        for (int i = 0; i < nbval + nbneg; i++)
            out += " " + std::string(reinterpret_cast<const char *>(values[i]));
    // Set again because the call above replaced both with its own counts.
    nbval = 8;
    nbneg = 0;
    if (xmlRegExecNextValues(exec, &nbval, &nbneg, values, &terminal) == 0) {
        out += " next";
        for (int i = 0; i < nbval + nbneg; i++)
            out += " " + std::string(reinterpret_cast<const char *>(values[i]));
        out += " t" + std::to_string(terminal);
    }
    return out;
}

// Pairs a model with the tokens pushed into it. The builder's address also identifies the model:
// the restart test compares it to find the expression it compiled earlier.
struct ModelRun {
    void (*build)(Model &);
    std::vector<Token> tokens;
};

// Apart from accepted and unfinished input, the runs hold near misses: a namespace that merely
// begins like the right one, a name with "|" in it that could blur where name and namespace meet
// once joined, "*" as literal input, c with a namespace the model does not give it, and b without
// the one it needs.
std::vector<ModelRun> runs() {
    return {
        {buildSequence, {{"a", "urn:n"}, {"b", "urn:n"}, {"b", "urn:n"}, {"c", nullptr}}},
        {buildSequence, {{"a", "urn:n"}, {"c", "urn:n"}}},
        {buildSequence, {{"a", "urn:n"}, {"b", nullptr}}},
        {buildSequence, {{"a", "urn:n"}, {"b", "urn:n"}}},
        {buildSequence, {{"a", "urn:nx"}}},
        {buildSequence, {{"a|urn", "n"}}},
        {buildSequence, {{"a", "urn:*"}}},
        {buildCounted, {{"x", "urn:n"}, {"x", "urn:n"}, {"q", "urn:w"}}},
        {buildCounted, {{"x", "urn:n"}, {"q", "urn:w"}}},
        {buildCounted, {{"x", "urn:n"}, {"x", "urn:n"}, {"x", "urn:n"}, {"x", "urn:n"}}},
        {buildWild, {{"e", "urn:n"}, {"z", "urn:w"}, {"e", "urn:n"}, {"z", "urn:n"}}},
        {buildWild, {{"*", "urn:w"}, {"e", "urn:w"}, {"e", nullptr}}},
    };
}

// Traces each run three times: by joined pushes, by pairs, and by pairs again on the restarted
// context. The third trace passes the very same string addresses as the second, so names
// remembered from the earlier run are put to use.
TEST(ContentRun, PairsByAddressAgreeWithJoinedPushes) {
    for (const ModelRun &run : runs()) {
        Model m;
        run.build(m);
        ASSERT_NE(m.re, nullptr);
        std::vector<long> unused;
        xmlRegExecCtxtPtr joined = xmlRegNewExecCtxt(m.re, noteData, nullptr);
        xmlRegExecCtxtPtr byAddress = xmlRegNewExecCtxt(m.re, noteData, nullptr);
        ASSERT_NE(joined, nullptr);
        ASSERT_NE(byAddress, nullptr);
        std::string expected = trace(joined, run.tokens, false);
        EXPECT_EQ(trace(byAddress, run.tokens, true), expected) << run.tokens[0].local;
        // Restarted on its own model, the remembered names still hold.
        ASSERT_TRUE(ostrel2::regexp::restartRun(byAddress, m.re, noteData, nullptr));
        EXPECT_EQ(trace(byAddress, run.tokens, true), expected) << run.tokens[0].local;
        // Both contexts run on the expression that m owns, so they are freed before m goes out of
        // scope.
        xmlRegFreeExecCtxt(joined);
        xmlRegFreeExecCtxt(byAddress);
    }
}

// Compares one long-lived context with a new one for each run. A counter, a saved position or a
// failure left over from the run before would show up as a difference between the traces.
TEST(ContentRun, RestartedRunsBehaveAsNewOnes) {
    Model sequence, counted, wild;
    buildSequence(sequence);
    buildCounted(counted);
    buildWild(wild);
    ASSERT_NE(sequence.re, nullptr);
    ASSERT_NE(counted.re, nullptr);
    ASSERT_NE(wild.re, nullptr);
    // Maps a builder to its compiled expression; whatever is neither of the first two is taken as
    // the wildcard model.
    auto modelOf = [&](void (*build)(Model &)) {
        return build == buildSequence ? sequence.re : build == buildCounted ? counted.re : wild.re;
    };
    // One context goes through every run in turn, each started on the
    // model of the next, whatever state the last one ended in.
    xmlRegExecCtxtPtr kept = xmlRegNewExecCtxt(counted.re, noteData, nullptr);
    ASSERT_NE(kept, nullptr);
    // The first round pushes joined strings into the kept context and the second pushes pairs, so
    // pairs also meet a context last used the other way. The new context uses joined pushes in
    // both rounds as the reference.
    for (int round = 0; round < 2; round++) {
        for (const ModelRun &run : runs()) {
            xmlRegexpPtr re = modelOf(run.build);
            xmlRegExecCtxtPtr fresh = xmlRegNewExecCtxt(re, noteData, nullptr);
            ASSERT_NE(fresh, nullptr);
            ASSERT_TRUE(ostrel2::regexp::restartRun(kept, re, noteData, nullptr));
            std::string expected = trace(fresh, run.tokens, false);
            EXPECT_EQ(trace(kept, run.tokens, round == 1), expected)
                << run.tokens[0].local << " round " << round;
            xmlRegFreeExecCtxt(fresh);
        }
    }
    xmlRegFreeExecCtxt(kept);
    // Without a context there is nothing to restart, and the call says so by returning false.
    EXPECT_FALSE(ostrel2::regexp::restartRun(nullptr, sequence.re, nullptr, nullptr));
}

// Lists the acceptable names before and after the end of input is pushed. Where endKeepsState
// answers true, the two lists must be identical.
TEST(ContentRun, EndKeepsStateOnlyWhereTheListIsUnchanged) {
    Model sequence, counted;
    buildSequence(sequence);
    buildCounted(counted);
    for (xmlRegexpPtr re : {sequence.re, counted.re}) {
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
        ASSERT_NE(exec, nullptr);
        // Moves each model one accepted step on, so the lists are taken in mid-run, where the
        // input is not yet complete.
        EXPECT_GE(xmlRegExecPushString2(exec, X(re == sequence.re ? "a" : "x"), X("urn:n"),
                                        nullptr),
                  0);
        xmlChar *before[8], *after[8];
        int nb1 = 8, neg1 = 0, t1 = -1, nb2 = 8, neg2 = 0, t2 = -1;
        int r1 = xmlRegExecNextValues(exec, &nb1, &neg1, before, &t1);
        // Asked before the end is pushed, because the answer is a prediction about that push.
        bool keeps = ostrel2::regexp::endKeepsState(exec);
        xmlRegExecPushString(exec, nullptr, nullptr);
        int r2 = xmlRegExecNextValues(exec, &nb2, &neg2, after, &t2);
        if (keeps) {
            // These stop the test on a mismatch, since the loop below uses the first list's counts
            // to index both arrays.
            ASSERT_EQ(r1, r2);
            ASSERT_EQ(nb1, nb2);
            ASSERT_EQ(neg1, neg2);
            for (int i = 0; i < nb1 + neg1; i++)
                EXPECT_STREQ(reinterpret_cast<const char *>(before[i]),
                             reinterpret_cast<const char *>(after[i]));
        }
        // The compact form keeps its place; only it is claimed to.
        EXPECT_EQ(keeps, re == sequence.re);
        xmlRegFreeExecCtxt(exec);
    }
}

}  // namespace
