// Hand-built automata: the builder, compilation (determinism, compact form),
// both push engines, callbacks and the listing of acceptable tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/automata.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>

#include "regexp/regexp_internal.h"

#include "support/test_support.h"

namespace {

using testsupport::X;

// Owns an automaton and the expression compiled from it.
struct Built {
    // Created along with the struct, so a test can add states at once.
    xmlAutomataPtr am = xmlNewAutomata();
    xmlRegexpPtr re = nullptr;
    // Tests that do not compile leave re null, which xmlRegFreeRegexp has to accept. The
    // expression and the automaton are freed separately, as compiling leaves the automaton with
    // its owner.
    ~Built() {
        xmlRegFreeRegexp(re);
        xmlFreeAutomata(am);
    }
    xmlAutomataStatePtr init() { return xmlAutomataGetInitState(am); }
    // The result overwrites re without freeing an earlier one, so compile is meant to be called
    // once for each Built.
    xmlRegexpPtr compile() {
        re = xmlAutomataCompile(am);
        return re;
    }
};

// The context points to the expression it runs, so an Exec must go before the Built that owns it.
// Declaring it after the Built, or in an inner block, gives that order.
struct Exec {
    xmlRegExecCtxtPtr ctx;
    Exec(xmlRegexpPtr re, xmlRegExecCallbacks cb = nullptr, void *data = nullptr)
        : ctx(xmlRegNewExecCtxt(re, cb, data)) {}
    ~Exec() { xmlRegFreeExecCtxt(ctx); }
    // A null token is passed on as it is, since that is how the end of the input is announced.
    int push(const char *token, void *data = nullptr) {
        return xmlRegExecPushString(ctx, token ? X(token) : nullptr, data);
    }
    int push2(const char *a, const char *b, void *data = nullptr) {
        return xmlRegExecPushString2(ctx, a ? X(a) : nullptr, b ? X(b) : nullptr,
                                     data);
    }
    // Lists what could be pushed next, with cap as the room for both kinds together. The library
    // stores the ordinary tokens first and the negative ones right behind them, so nbval + neg
    // entries are read. A refusal becomes the single entry "<error>", which lets callers compare
    // one vector.
    std::vector<std::string> next(int cap, int *nbneg = nullptr,
                                  int *terminal = nullptr) {
        // A capacity of zero still gets one element, so that the library receives a real array and
        // the refusal comes from the zero count.
        std::vector<xmlChar *> vals(cap > 0 ? cap : 1);
        int nbval = cap, neg = 0, term = -1;
        if (xmlRegExecNextValues(ctx, &nbval, &neg, vals.data(), &term) != 0)
            return {"<error>"};
        if (nbneg) *nbneg = neg;
        if (terminal) *terminal = term;
        std::vector<std::string> out;
        for (int i = 0; i < nbval + neg; i++)
            out.push_back(reinterpret_cast<const char *>(vals[i]));
        return out;
    }
};

bool isCompact(xmlRegexpPtr re) { return re->compact != nullptr; }

// a then b, the state after b final. `regular` adds an unused counter, which
// keeps the expression out of the compact form.
void buildAB(Built &b, bool regular) {
    if (regular) xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataStatePtr s1 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    xmlAutomataStatePtr s2 =
        xmlAutomataNewTransition(b.am, s1, nullptr, X("b"), nullptr);
    xmlAutomataSetFinalState(b.am, s2);
    // These assertions return from the helper alone. The second one guards the parameterised
    // tests, which would otherwise run the same engine twice without notice.
    ASSERT_NE(b.compile(), nullptr);
    ASSERT_EQ(isCompact(b.re), !regular);
}

TEST(AutomataBuild, TransitionChainsThroughCurrentState) {
    Built b;
    xmlAutomataStatePtr s1 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    ASSERT_NE(s1, nullptr);
    // A null target creates a new state, and the target becomes the automaton's current state. The
    // three states counted at the end are the initial one, s1 and s2.
    EXPECT_EQ(b.am->state, s1);
    xmlAutomataStatePtr s2 =
        xmlAutomataNewTransition(b.am, s1, nullptr, X("b"), nullptr);
    EXPECT_NE(s2, s1);
    EXPECT_EQ(b.am->state, s2);
    // An explicit target is the result and does not need a new state.
    EXPECT_EQ(xmlAutomataNewTransition(b.am, s2, s1, X("c"), nullptr), s1);
    EXPECT_EQ(b.am->nbStates, 3);
}

TEST(AutomataBuild, InvalidArguments) {
    Built b;
    xmlAutomataStatePtr s = b.init();
    EXPECT_EQ(xmlAutomataNewTransition(nullptr, s, nullptr, X("a"), nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewTransition(b.am, nullptr, nullptr, X("a"), nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewTransition(b.am, s, nullptr, nullptr, nullptr), nullptr);
    // For counted transitions the three refused ranges are a minimum above the maximum, a maximum
    // of zero and a negative minimum. A minimum of zero by itself is allowed there, while the
    // once-only form below refuses it.
    EXPECT_EQ(xmlAutomataNewCountTrans(b.am, s, nullptr, X("a"), 4, 3, nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewCountTrans(b.am, s, nullptr, X("a"), 0, 0, nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewCountTrans(b.am, s, nullptr, X("a"), -1, 2, nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewOnceTrans(b.am, s, nullptr, X("a"), 0, 1, nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewOnceTrans(b.am, s, nullptr, X("a"), 2, 1, nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewCountedTrans(b.am, s, nullptr, -1), nullptr);
    EXPECT_EQ(xmlAutomataNewCounterTrans(b.am, s, nullptr, -1), nullptr);
    // A counter the automaton never created is refused as well.
    EXPECT_EQ(xmlAutomataNewCountedTrans(b.am, s, nullptr, 0), nullptr);
    EXPECT_EQ(xmlAutomataNewCounterTrans(b.am, s, nullptr, 5), nullptr);
    EXPECT_EQ(xmlAutomataSetFinalState(b.am, nullptr), -1);
    EXPECT_EQ(xmlAutomataSetFinalState(nullptr, s), -1);
    EXPECT_EQ(xmlAutomataNewCounter(nullptr, 0, 1), -1);
    EXPECT_EQ(xmlAutomataGetInitState(nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewState(nullptr), nullptr);
    EXPECT_EQ(xmlAutomataNewEpsilon(b.am, nullptr, s), nullptr);
    EXPECT_EQ(xmlAutomataCompile(nullptr), nullptr);
    EXPECT_EQ(xmlAutomataIsDeterminist(nullptr), -1);
    // These two calls give no result; that they return from a null automaton is what is checked.
    xmlAutomataSetFlags(nullptr, 1);
    xmlFreeAutomata(nullptr);
    // Nothing was added by the refused calls.
    EXPECT_EQ(b.am->nbStates, 1);
    EXPECT_EQ(b.am->nbAtoms, 0);
}

TEST(AutomataBuild, CountersAreNumberedInOrder) {
    Built b;
    EXPECT_EQ(xmlAutomataNewCounter(b.am, 1, 2), 0);
    EXPECT_EQ(xmlAutomataNewCounter(b.am, 3, 4), 1);
    EXPECT_EQ(b.am->counters[1].min, 3);
    EXPECT_EQ(b.am->counters[1].max, 4);
}

TEST(AutomataBuild, IdenticalTransitionAddedOnceAndTablesGrow) {
    Built b;
    xmlAutomataStatePtr to = xmlAutomataNewState(b.am);
    xmlAutomataNewEpsilon(b.am, b.init(), to);
    xmlAutomataNewEpsilon(b.am, b.init(), to);
    // The second epsilon has the same source, target and kind as the first, so it is not stored
    // again.
    EXPECT_EQ(b.init()->nbTrans, 1);
    // The tokens t0 to t7 fill a table of eight exactly. The ninth, t8, does not fit and doubles
    // the room to sixteen.
    for (int i = 0; i < 8; i++) {
        std::string tok = std::to_string(i);
        tok.insert(tok.begin(), 't');
        xmlAutomataNewTransition(b.am, to, nullptr, X(tok.c_str()), nullptr);
    }
    EXPECT_EQ(to->nbTrans, 8);
    EXPECT_EQ(to->maxTrans, 8);
    xmlAutomataNewTransition(b.am, to, nullptr, X("t8"), nullptr);
    EXPECT_EQ(to->nbTrans, 9);
    EXPECT_EQ(to->maxTrans, 16);
}

TEST(AutomataBuild, TokenPairsAndNegation) {
    Built b;
    xmlAutomataNewTransition2(b.am, b.init(), nullptr, X("a"), X(""), nullptr);
    xmlAutomataNewTransition2(b.am, b.init(), nullptr, X("a"), X("b"), nullptr);
    xmlAutomataNewNegTrans(b.am, b.init(), nullptr, X("x"), nullptr, nullptr);
    ASSERT_EQ(b.am->nbAtoms, 3);
    // An empty second part leaves the plain token, while a real one is joined to the first with a
    // bar. Pushed pairs are matched against this joined form.
    EXPECT_STREQ(reinterpret_cast<char *>(b.am->atoms[0]->valuep), "a");
    EXPECT_STREQ(reinterpret_cast<char *>(b.am->atoms[1]->valuep), "a|b");
    EXPECT_STREQ(reinterpret_cast<char *>(b.am->atoms[2]->valuep2), "not x");
    EXPECT_EQ(b.am->negs, 1);

    // The display text is cut to 198 bytes.
    std::string longTok(300, 'y');
    xmlAutomataNewNegTrans(b.am, b.init(), nullptr, X(longTok.c_str()), nullptr,
                           nullptr);
    // The text begins with "not ", four bytes, so 194 of the 300 letters remain.
    EXPECT_EQ(strlen(reinterpret_cast<char *>(b.am->atoms[3]->valuep2)), 198u);
}

TEST(AutomataBuild, CountTransWithZeroMinimumAddsSkip) {
    Built b;
    xmlAutomataStatePtr to = xmlAutomataNewState(b.am);
    ASSERT_EQ(xmlAutomataNewCountTrans(b.am, b.init(), to, X("a"), 0, 3, nullptr), to);
    // The first transition carries the token and counter 0; the second has no atom and is the way
    // past it for zero occurrences. The counter keeps the range 0 to 3, but the minimum of the
    // atom is raised to 1, because taking the token transition means reading it at least once.
    ASSERT_EQ(b.init()->nbTrans, 2);
    EXPECT_NE(b.init()->trans[0].atom, nullptr);
    EXPECT_EQ(b.init()->trans[0].counter, 0);
    EXPECT_EQ(b.init()->trans[1].atom, nullptr);
    EXPECT_EQ(b.am->counters[0].min, 0);
    EXPECT_EQ(b.am->counters[0].max, 3);
    EXPECT_EQ(b.am->atoms[0]->min, 1);
}

TEST(AutomataCompile, CompactFormAndDeterminism) {
    {
        Built b;
        xmlAutomataStatePtr f1 =
            xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
        xmlAutomataStatePtr f2 =
            xmlAutomataNewTransition(b.am, b.init(), nullptr, X("b"), nullptr);
        xmlAutomataSetFinalState(b.am, f1);
        xmlAutomataSetFinalState(b.am, f2);
        ASSERT_NE(b.compile(), nullptr);
        EXPECT_TRUE(isCompact(b.re));
        EXPECT_EQ(b.re->nbstrings, 2);
        EXPECT_EQ(xmlRegexpIsDeterminist(b.re), 1);
    }
    {
        Built b;
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("b"), nullptr);
        // The wildcard takes a and b as well, so one token can follow two transitions. That makes
        // the expression non-deterministic, and it then stays in the regular form.
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("*"), nullptr);
        ASSERT_NE(b.compile(), nullptr);
        EXPECT_FALSE(isCompact(b.re));
        EXPECT_EQ(xmlRegexpIsDeterminist(b.re), 0);
    }
}

// Many ways out of one state into states that only pass on through an
// epsilon (a wide choice): each bypassed state redirects the one transition
// that enters it, along chains of such states in either numbering order,
// and the result is the compact form with one string per token.
TEST(AutomataCompile, WideChoiceThroughBypassedStates) {
    Built b;
    const int n = 300;
    xmlAutomataStatePtr end = xmlAutomataNewState(b.am);
    // A state numbered before those that pass into it.
    xmlAutomataStatePtr early = xmlAutomataNewState(b.am);
    xmlAutomataNewEpsilon(b.am, early, end);
    for (int i = 0; i < n; i++) {
        std::string tok = "e" + std::to_string(i);
        // The new state serves as a mere passage: by i % 3 it leads straight to end, through one
        // more state, or into the state made earlier. Compilation should remove such states and
        // leave the token transition pointing at their final target.
        xmlAutomataStatePtr s = xmlAutomataNewTransition(b.am, b.init(), nullptr, X(tok), nullptr);
        if (i % 3 == 0) {
            xmlAutomataNewEpsilon(b.am, s, end);
        } else if (i % 3 == 1) {
            // Two states in a row, the second numbered after the first.
            xmlAutomataStatePtr mid = xmlAutomataNewEpsilon(b.am, s, nullptr);
            xmlAutomataNewEpsilon(b.am, mid, end);
        } else {
            xmlAutomataNewEpsilon(b.am, s, early);
        }
    }
    xmlAutomataStatePtr fin = xmlAutomataNewEpsilon(b.am, end, nullptr);
    // The way back to the start allows a further token after each one, and the epsilon from the
    // start to fin allows none at all. So each push of a known token below, and the end of input,
    // answers 1.
    xmlAutomataNewEpsilon(b.am, end, b.init());
    xmlAutomataNewEpsilon(b.am, b.init(), fin);
    xmlAutomataSetFinalState(b.am, fin);
    ASSERT_NE(b.compile(), nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(b.re), 1);
    ASSERT_TRUE(isCompact(b.re));
    EXPECT_EQ(b.re->nbstrings, n);
    for (int i = 0; i < n; i++)
        EXPECT_STREQ(reinterpret_cast<const char *>(b.re->stringMap[i]),
                     ("e" + std::to_string(i)).c_str());
    Exec e(b.re);
    // Room for one more than the expected number, so that a surplus entry would show up.
    EXPECT_EQ(e.next(n + 1).size(), static_cast<size_t>(n));
    // The chosen tokens cover the three shapes: 0 leaves remainder 0 and goes straight to end, 299
    // and 2 leave 2 and go through early, and 151 leaves 1 and goes through two states.
    EXPECT_EQ(e.push("e0"), 1);
    EXPECT_EQ(e.push("e299"), 1);
    EXPECT_EQ(e.push("e2"), 1);
    EXPECT_EQ(e.push("e151"), 1);
    EXPECT_EQ(e.push(nullptr), 1);
    EXPECT_LT(e.push("f"), 0);
}

TEST(AutomataCompile, PairOverlap) {
    // A result of 0 means that one pushed token could take both transitions. A star matches a
    // whole part of a pair, so "*|ns" covers "a|ns". A token without a bar does not overlap with a
    // pair, which also holds for the lone star in the last row.
    struct Case {
        const char *t1;
        const char *t2;
        int determinist;
    } cases[] = {
        {"a|ns", "a", 1},
        {"*|ns", "a|ns", 0},
        {"a|*", "a|ns", 0},
        {"a|ns", "a|other", 1},
        {"*", "a|ns", 1},
    };
    for (const Case &c : cases) {
        Built b;
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X(c.t1), nullptr);
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X(c.t2), nullptr);
        EXPECT_EQ(xmlAutomataIsDeterminist(b.am), c.determinist)
            << c.t1 << " / " << c.t2;
    }
}

TEST(AutomataCompile, NegationOrCountersKeepRegularForm) {
    {
        Built b;
        xmlAutomataNewNegTrans(b.am, b.init(), nullptr, X("x"), nullptr, nullptr);
        ASSERT_NE(b.compile(), nullptr);
        EXPECT_FALSE(isCompact(b.re));
    }
    {
        Built b;
        // A range of 1 to 2 needs a counter at run time, which the compact table has no place for.
        xmlAutomataNewCountTrans(b.am, b.init(), nullptr, X("x"), 1, 2, nullptr);
        ASSERT_NE(b.compile(), nullptr);
        EXPECT_FALSE(isCompact(b.re));
    }
}

TEST(AutomataCompile, DeterminismIsStored) {
    Built b;
    xmlAutomataStatePtr s = b.init();
    xmlAutomataNewTransition(b.am, s, nullptr, X("a"), nullptr);
    // With a null target this makes a second state, so the same token leads to two places. Asking
    // twice checks that the stored answer agrees with the computed one.
    xmlAutomataNewTransition(b.am, s, nullptr, X("a"), nullptr);
    EXPECT_EQ(xmlAutomataIsDeterminist(b.am), 0);
    EXPECT_EQ(xmlAutomataIsDeterminist(b.am), 0);
}

TEST(AutomataCompile, DuplicateTokensFromOneStateMerge) {
    // The same token twice to the same target is one transition after the
    // duplicate elimination, so the result stays deterministic.
    Built b;
    xmlAutomataStatePtr to = xmlAutomataNewState(b.am);
    xmlAutomataNewTransition(b.am, b.init(), to, X("a"), nullptr);
    xmlAutomataNewTransition(b.am, b.init(), to, X("a"), nullptr);
    xmlAutomataSetFinalState(b.am, to);
    ASSERT_NE(b.compile(), nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(b.re), 1);
    Exec e(b.re);
    EXPECT_EQ(e.push("a"), 1);
}

// (caa|(c|a|c)|b) twice, every piece linked by epsilons: the state after the
// inner a reaches the second copy's b only through a long epsilon walk, and
// every state must keep what the walks before it found.
TEST(AutomataCompile, EpsilonWalksKeepEveryWayOn) {
    Built b;
    // Adds one token step into a fresh state and returns that state, so that steps can be nested
    // into a chain.
    auto tok = [&](xmlAutomataStatePtr from, const char *t) {
        xmlAutomataStatePtr to = xmlAutomataNewState(b.am);
        xmlAutomataNewTransition(b.am, from, to, X(t), nullptr);
        return to;
    };
    auto branch = [&](xmlAutomataStatePtr from) {
        return xmlAutomataNewEpsilon(b.am, from, nullptr);
    };
    // Builds one copy of the group: the chain c a a, an inner choice of c, a and c with an end of
    // its own, and the single b. The epsilons lead into one end state, which is returned as the
    // start of the next copy.
    auto copy = [&](xmlAutomataStatePtr from) {
        xmlAutomataStatePtr end = xmlAutomataNewState(b.am);
        xmlAutomataNewEpsilon(b.am, tok(tok(tok(branch(from), "c"), "a"), "a"), end);
        xmlAutomataStatePtr inner = branch(from);
        xmlAutomataStatePtr innerEnd = xmlAutomataNewState(b.am);
        for (const char *t : {"c", "a", "c"})
            xmlAutomataNewEpsilon(b.am, tok(branch(inner), t), innerEnd);
        xmlAutomataNewEpsilon(b.am, innerEnd, end);
        xmlAutomataNewEpsilon(b.am, tok(branch(from), "b"), end);
        return end;
    };
    xmlAutomataStatePtr fin = xmlAutomataNewState(b.am);
    xmlAutomataStatePtr first = copy(b.init());
    // This epsilon lets one copy be enough, so the second is optional; the sequences below use
    // both.
    xmlAutomataNewEpsilon(b.am, first, fin);
    xmlAutomataNewEpsilon(b.am, copy(first), fin);
    xmlAutomataSetFinalState(b.am, fin);
    ASSERT_NE(b.compile(), nullptr);
    // Each pair takes one branch in the first copy and one in the second. For a then b, the a is
    // the inner one, and the b is reached over the inner end, the end of the copy and the start of
    // a branch in the next.
    const char *const accepted[][2] = {{"a", "b"}, {"c", "b"}, {"b", "a"}, {"a", "c"}};
    for (const auto &seq : accepted) {
        Exec e(b.re);
        EXPECT_GE(e.push(seq[0]), 0) << seq[0] << seq[1];
        EXPECT_GE(e.push(seq[1]), 0) << seq[0] << seq[1];
        EXPECT_EQ(e.push(nullptr), 1) << seq[0] << seq[1];
    }
}

TEST(AutomataCompile, ErrorCodeRefusesCompile) {
    Built b;
    // Set by hand to stand for a failure recorded while building; a nonzero code alone makes the
    // compilation give NULL.
    b.am->error = 2;
    EXPECT_EQ(xmlAutomataCompile(b.am), nullptr);
}

// The parameter is true for the regular form, obtained by an unused counter, and false for the
// compact one. Each test first builds the same language in the wanted form, so differences between
// the engines show as a failure of one instance.
class PushBothForms : public ::testing::TestWithParam<bool> {};

TEST_P(PushBothForms, ChainAcceptsThenFails) {
    Built b;
    buildAB(b, GetParam());
    Exec e(b.re);
    ASSERT_NE(e.ctx, nullptr);
    EXPECT_EQ(e.push("a"), 0);
    EXPECT_EQ(e.push("b"), 1);
    // The error report describes the state in which c was refused. That is the one after b, which
    // has no way out and is final, hence no values, no negative ones, and terminal set to 1.
    EXPECT_EQ(e.push("c"), -1);
    const xmlChar *failed = nullptr;
    xmlChar *vals[4];
    int nbval = 4, nbneg = 0, terminal = -1;
    EXPECT_EQ(xmlRegExecErrInfo(e.ctx, &failed, &nbval, &nbneg, vals, &terminal), 0);
    ASSERT_NE(failed, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(failed), "c");
    EXPECT_EQ(nbval, 0);
    EXPECT_EQ(nbneg, 0);
    EXPECT_EQ(terminal, 1);
    // The first failure sticks.
    EXPECT_EQ(e.push("a"), -1);
    // After a failure the end of input is refused as well, although the tokens before the failure
    // formed a complete match.
    EXPECT_EQ(e.push(nullptr), -1);
}

TEST_P(PushBothForms, EndOfInput) {
    Built b;
    buildAB(b, GetParam());
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        EXPECT_EQ(e.push("b"), 1);
        EXPECT_EQ(e.push(nullptr), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        // Not final: the regular engine fails, the compact step answers 0.
        EXPECT_EQ(e.push(nullptr), GetParam() ? -1 : 0);
    }
}

TEST_P(PushBothForms, ListsAcceptableTokens) {
    Built b;
    if (GetParam()) xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataStatePtr f = xmlAutomataNewState(b.am);
    xmlAutomataSetFinalState(b.am, f);
    for (const char *t : {"x", "y", "z"})
        xmlAutomataNewTransition(b.am, b.init(), f, X(t), nullptr);
    ASSERT_NE(b.compile(), nullptr);
    ASSERT_EQ(isCompact(b.re), !GetParam());
    Exec e(b.re);
    int nbneg = -1, terminal = -1;
    EXPECT_EQ(e.next(3, &nbneg, &terminal),
              (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(nbneg, 0);
    EXPECT_EQ(terminal, 0);
    // A small array cuts the list short without an error, but no room at all is refused.
    EXPECT_EQ(e.next(1), (std::vector<std::string>{"x"}));
    EXPECT_EQ(e.next(0), (std::vector<std::string>{"<error>"}));
    EXPECT_EQ(e.push("y"), 1);
    // The state reached by y is final and has no transitions, so the list is empty and terminal is
    // 1.
    EXPECT_EQ(e.next(3, &nbneg, &terminal), (std::vector<std::string>{}));
    EXPECT_EQ(terminal, 1);
}

TEST_P(PushBothForms, PairTokensAndWildcards) {
    Built b;
    if (GetParam()) xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataStatePtr s1 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("*"), nullptr);
    xmlAutomataStatePtr s2 =
        xmlAutomataNewTransition2(b.am, s1, nullptr, X("*"), X("ns"), nullptr);
    xmlAutomataSetFinalState(b.am, s2);
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("anything"), 0);
        EXPECT_EQ(e.push2("elem", "ns"), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push2("elem", "ns"), -1);   // "*" takes no pair
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        // The star stands for the first part alone; the second part still has to be ns.
        EXPECT_EQ(e.push2("elem", "other"), -1);
    }
}

TEST_P(PushBothForms, WildcardInPushedToken) {
    Built b;
    if (GetParam()) xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataStatePtr f =
        xmlAutomataNewTransition2(b.am, b.init(), nullptr, X("a"), X("ns"), nullptr);
    xmlAutomataNewTransition(b.am, b.init(), f, X("c"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        // Matching works from both sides: the star in the pushed pair stands for the a of "a|ns",
        // while the second parts must agree.
        EXPECT_EQ(e.push2("*", "ns"), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("*"), 1);   // "*" stands for the token c
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push2("*", "other"), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PushBothForms, ::testing::Values(false, true),
                         [](const auto &info) {
                             return info.param ? "Regular" : "Compact";
                         });

TEST(AutomataPush, NegatedTransitionOnlyForPairs) {
    Built b;
    xmlAutomataStatePtr f =
        xmlAutomataNewNegTrans(b.am, b.init(), nullptr, X("x"), nullptr, nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        // The pair differs from the excluded token and is taken. The same name pushed without a
        // second part is refused, as the negation applies to pairs.
        EXPECT_EQ(e.push2("y", "ns"), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("y"), -1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.next(4), (std::vector<std::string>{"not x"}));
    }
}

TEST(AutomataPush, BacktracksOverQueuedTokens) {
    // a b | a c : the first choice fails on c and the engine re-reads a.
    Built b;
    xmlAutomataStatePtr s1 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    xmlAutomataStatePtr f =
        xmlAutomataNewTransition(b.am, s1, nullptr, X("b"), nullptr);
    xmlAutomataStatePtr s2 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    xmlAutomataNewTransition(b.am, s2, f, X("c"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    EXPECT_FALSE(isCompact(b.re));
    {
        Exec e(b.re);
        // The engine follows the first a and keeps the second as an open choice. The c then has no
        // way on from s1, so a is read again along the second branch, where c leads to the final
        // state.
        EXPECT_EQ(e.push("a"), 0);
        EXPECT_EQ(e.push("c"), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        EXPECT_EQ(e.push("d"), -1);
        const xmlChar *failed = nullptr;
        xmlChar *vals[4];
        int nbval = 4, nbneg = 0;
        EXPECT_EQ(xmlRegExecErrInfo(e.ctx, &failed, &nbval, &nbneg, vals, nullptr), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(failed), "d");
        // The dead end since the last progress: after a was re-read along
        // the second branch.
        ASSERT_EQ(nbval, 1);
        EXPECT_STREQ(reinterpret_cast<char *>(vals[0]), "c");
    }
}

// (a | a b)* over a long stream: each a first takes the loop, b then fails
// and the engine backtracks to a -> b. The configurations it remembers
// behind the oldest open choice can never come again, so it forgets them
// and the stream may be longer than the memory's bound.
TEST(AutomataPush, LongStreamForgetsConfigurationsBehindIt) {
    Built b;
    xmlAutomataNewTransition(b.am, b.init(), b.init(), X("a"), nullptr);
    xmlAutomataStatePtr s1 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    xmlAutomataNewTransition(b.am, s1, b.init(), X("b"), nullptr);
    xmlAutomataSetFinalState(b.am, b.init());
    ASSERT_NE(b.compile(), nullptr);
    EXPECT_FALSE(isCompact(b.re));
    Exec e(b.re);
    int r = 0;
    // Makes up to 600,000 pushes and stops at the first refusal, so r keeps the failing answer if
    // there is one. Ending on b brings the automaton back to its start, which is final, so the
    // last answer is 1.
    for (int i = 0; i < 300000 && r >= 0; i++) {
        r = e.push("a");
        if (r >= 0) r = e.push("b");
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(e.push(nullptr), 1);
    // Nothing can follow the end of the input, even though b would be no valid start in any case.
    EXPECT_EQ(e.push("b"), -1);
}

// After a backtrack the engine reads a run of queued tokens for a counted
// transition (a a). Its other transitions must be tried again from the
// start of the run, never from inside it: x a a b has no path here.
TEST(AutomataPush, RunOverQueuedTokensResumesAtItsStart) {
    Built b;
    // Both states are entered on x, so the engine tries s1 first and keeps s2 as the choice to
    // come back to.
    xmlAutomataStatePtr s1 = xmlAutomataNewTransition(b.am, b.init(), nullptr, X("x"), nullptr);
    xmlAutomataStatePtr s2 = xmlAutomataNewTransition(b.am, b.init(), nullptr, X("x"), nullptr);
    // The first way reads x a a and then stops.
    xmlAutomataNewTransition(b.am, xmlAutomataNewTransition(b.am, s1, nullptr, X("a"), nullptr),
                             nullptr, X("a"), nullptr);
    // The second: a{1,2} to a dead end, or a then b.
    xmlAutomataNewCountTrans(b.am, s2, xmlAutomataNewState(b.am), X("a"), 1, 2, nullptr);
    xmlAutomataStatePtr s4 = xmlAutomataNewTransition(b.am, s2, nullptr, X("a"), nullptr);
    xmlAutomataSetFinalState(b.am, xmlAutomataNewTransition(b.am, s4, nullptr, X("b"), nullptr));
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        int r = 0;
        for (const char *t : {"x", "a", "a", "b"})
            if (r >= 0) r = e.push(t);
        if (r >= 0) r = e.push(nullptr);
        // After x a a the first way has no b, so the engine goes back and tries s2. There a{1,2}
        // ends in a dead state, and a then b fails because a second a follows. Resuming inside the
        // run would drop one a and accept the sequence by mistake.
        EXPECT_LT(r, 0);
    }
    {
        Exec e(b.re);
        // The same automaton does accept x a b, through s2 and s4.
        EXPECT_GE(e.push("x"), 0);
        EXPECT_GE(e.push("a"), 0);
        EXPECT_EQ(e.push("b"), 1);
    }
}

TEST(AutomataPush, CountedLoop) {
    // a{2,3} built from a counter: one a, then one or two more.
    Built b;
    int c = xmlAutomataNewCounter(b.am, 1, 2);
    xmlAutomataStatePtr s1 =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    // Going back to the start adds one to the counter, and the exit is open while the count is
    // between 1 and 2. One a leaves it at 0 and the end is refused; two give 1 and three give 2,
    // which are accepted; a fourth a would need 3.
    xmlAutomataNewCountedTrans(b.am, s1, b.init(), c);
    xmlAutomataStatePtr f = xmlAutomataNewCounterTrans(b.am, s1, nullptr, c);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    struct Case {
        int count;
        int end;   // result of the end-of-input push
    } cases[] = {{1, -1}, {2, 1}, {3, 1}};
    for (const Case &k : cases) {
        Exec e(b.re);
        ASSERT_EQ(e.ctx->comp->nbCounters, 1);
        // The answer stays 0 even when enough was read, because the final state lies behind the
        // guarded exit, which is taken when the end of input is pushed.
        for (int i = 0; i < k.count; i++) EXPECT_EQ(e.push("a"), 0) << k.count;
        EXPECT_EQ(e.push(nullptr), k.end) << k.count;
    }
    Exec e(b.re);
    for (int i = 0; i < 3; i++) EXPECT_EQ(e.push("a"), 0);
    EXPECT_EQ(e.push("a"), -1);
}

TEST(AutomataPush, OnceOnlyTransition) {
    Built b;
    xmlAutomataStatePtr s = b.init();
    // The loop returns to the same state, so without its limit a could be repeated. The limit of 1
    // makes the second a fail, while b stays possible after the first.
    xmlAutomataNewOnceTrans(b.am, s, s, X("a"), 1, 1, nullptr);
    xmlAutomataStatePtr f = xmlAutomataNewTransition(b.am, s, nullptr, X("b"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        EXPECT_EQ(e.push("b"), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        EXPECT_EQ(e.push("a"), -1);
    }
}

TEST(AutomataPush, AllGroupTransitions) {
    // An all-group of a and b, each once, then the group's exit.
    Built b;
    xmlAutomataStatePtr s = b.init();
    xmlAutomataStatePtr f = xmlAutomataNewState(b.am);
    xmlAutomataNewOnceTrans(b.am, s, s, X("a"), 1, 1, nullptr);
    xmlAutomataNewOnceTrans(b.am, s, s, X("b"), 1, 1, nullptr);
    // The exit opens once both once-only transitions have been used, in whichever order. After b
    // alone the a is still outstanding, so the end of input is refused.
    xmlAutomataNewAllTrans(b.am, s, f, 0);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("b"), 0);
        EXPECT_EQ(e.push("a"), 0);
        EXPECT_EQ(e.push(nullptr), 1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("b"), 0);
        EXPECT_EQ(e.push(nullptr), -1);
    }
}

TEST(AutomataPush, ListingSkipsAllGroupWithNote) {
    Built b;
    xmlAutomataStatePtr f = xmlAutomataNewState(b.am);
    xmlAutomataNewTransition(b.am, b.init(), f, X("a"), nullptr);
    // The counter is unused; it forces the regular form, whose states and transitions can be
    // changed by hand after compilation.
    xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    // Only a compiled automaton can carry an all-group transition with an
    // atom: mark the token transition as one.
    b.re->states[0]->trans[0].guard = ostrel2::kAllGuard;
    std::string genericText;
    {
        testsupport::GenericCapture printed;
        Exec e(b.re);
        EXPECT_EQ(e.next(4), (std::vector<std::string>{}));
        // The text is copied before the capture ends with this block, so the check below does not
        // depend on it.
        genericText = printed.text;
    }
    // rfind with position 0 tests for a prefix; what comes after it in the message is left
    // unchecked.
    EXPECT_EQ(genericText.rfind("Unimplemented block at ", 0), 0u) << genericText;
}

struct CallbackLog {
    std::vector<std::string> entries;
};

void logCallback(xmlRegExecCtxtPtr first, const xmlChar *token, void *transdata,
                 void *inputdata) {
    // The library passes back the data pointer given at creation as the first argument, although
    // the callback type declares it as a context. So it is the log that is cast back here.
    auto *log = reinterpret_cast<CallbackLog *>(first);
    log->entries.push_back(std::string(reinterpret_cast<const char *>(token)) +
                           "/" + static_cast<const char *>(transdata) + "/" +
                           (inputdata ? static_cast<const char *>(inputdata) : "-"));
}

TEST(AutomataPush, CallbacksOfBothEngines) {
    // Transition and input data are passed as void pointers that are not const, so writable arrays
    // are used instead of literals.
    static char tdA[] = "TA", tdB[] = "TB", in1[] = "I1", in2[] = "I2";
    for (bool regular : {false, true}) {
        Built b;
        if (regular) xmlAutomataNewCounter(b.am, 0, 1);
        xmlAutomataStatePtr s1 =
            xmlAutomataNewTransition(b.am, b.init(), nullptr, X("*"), tdA);
        xmlAutomataStatePtr f =
            xmlAutomataNewTransition(b.am, s1, nullptr, X("b"), tdB);
        xmlAutomataSetFinalState(b.am, f);
        ASSERT_NE(b.compile(), nullptr);
        ASSERT_EQ(isCompact(b.re), !regular);
        CallbackLog log;
        Exec e(b.re, logCallback, &log);
        EXPECT_EQ(e.push("a", in1), 0);
        EXPECT_EQ(e.push("b", in2), 1);
        // The regular engine passes the expected token, the compact step the
        // pushed one.
        std::vector<std::string> want = {
            std::string(regular ? "*" : "a") + "/TA/I1", "b/TB/I2"};
        EXPECT_EQ(log.entries, want) << (regular ? "regular" : "compact");

        // The regular engine calls back only with pushed data.
        CallbackLog quiet;
        Exec e2(b.re, logCallback, &quiet);
        EXPECT_EQ(e2.push("a"), 0);
        // Without input data the compact step still calls back and logs one entry, with "-" in the
        // place of the data.
        EXPECT_EQ(quiet.entries.size(), regular ? 0u : 1u);
    }
}

size_t atomicCalls = 0;
xmlMallocFunc savedAtomic = nullptr;
// Counts the request and passes it to the function saved before the swap, so savedAtomic has to be
// set before this one is installed.
void *countingAtomic(size_t n) {
    atomicCalls++;
    return savedAtomic(n);
}

// A pair that matches is looked up without joining its two parts; a pair
// that fails is joined (in a stack buffer up to 148 bytes of parts, else
// allocated) so that the failure keeps the joined text.
TEST(AutomataPush, JoinedTokenBufferChoice) {
    std::string a(100, 'a');
    // Together with the 100 bytes of the first part these give 148, which just fits the stack
    // buffer, and 149, which does not.
    for (int second : {48, 49}) {
        std::string bpart(second, 'b');
        Built b;
        xmlAutomataStatePtr f = xmlAutomataNewTransition2(
            b.am, b.init(), nullptr, X(a.c_str()), X(bpart.c_str()), nullptr);
        xmlAutomataSetFinalState(b.am, f);
        ASSERT_NE(b.compile(), nullptr);
        ASSERT_TRUE(isCompact(b.re));
        Exec e(b.re);
        savedAtomic = xmlMallocAtomic;
        atomicCalls = 0;
        // Installed around the push alone, so that allocations made while compiling or creating
        // the context are not counted.
        xmlMallocAtomic = countingAtomic;
        int ret = e.push2(a.c_str(), bpart.c_str());
        xmlMallocAtomic = savedAtomic;
        EXPECT_EQ(ret, 1);
        EXPECT_EQ(atomicCalls, 0u);

        Exec bad(b.re);
        std::string other(second, 'c');
        savedAtomic = xmlMallocAtomic;
        atomicCalls = 0;
        xmlMallocAtomic = countingAtomic;
        ret = bad.push2(a.c_str(), other.c_str());
        xmlMallocAtomic = savedAtomic;
        EXPECT_EQ(ret, -1);
        // One more for the copy of the text that the failure keeps.
        EXPECT_EQ(atomicCalls, second == 48 ? 1u : 2u);
        const xmlChar *text = nullptr;
        xmlChar *vals[4];
        int nbval = 4, nbneg = 0, terminal = 0;
        ASSERT_EQ(xmlRegExecErrInfo(bad.ctx, &text, &nbval, &nbneg, vals, &terminal), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(reinterpret_cast<const char *>(text), a + "|" + other);
    }
}

TEST(AutomataPush, ContextRecords) {
    Built b;
    xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataNewCounter(b.am, 0, 1);
    xmlAutomataStatePtr f =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    Exec e(b.re);
    ASSERT_NE(e.ctx, nullptr);
    EXPECT_EQ(e.ctx->status, ostrel2::RegStatus::running);
    EXPECT_EQ(e.ctx->errStateNo, -1);
    // Two counters take four places in one array: the first two are the running counts and the
    // last two a copy for the state of a failure, which is where errCounts points.
    for (int i = 0; i < 4; i++) EXPECT_EQ(e.ctx->counts[i], 0);
    EXPECT_EQ(e.ctx->errCounts, e.ctx->counts + 2);

    EXPECT_EQ(xmlRegNewExecCtxt(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlRegExecPushString(nullptr, X("a"), nullptr), -1);
    EXPECT_EQ(xmlRegExecPushString2(nullptr, X("a"), X("b"), nullptr), -1);
    // A second part without a first one is not the end of input but an error, also on a valid
    // context.
    EXPECT_EQ(xmlRegExecPushString2(e.ctx, nullptr, X("b"), nullptr), -1);
    int nbval = 1, nbneg = 0;
    xmlChar *vals[1];
    EXPECT_EQ(xmlRegExecNextValues(nullptr, &nbval, &nbneg, vals, nullptr), -1);
    EXPECT_EQ(xmlRegExecErrInfo(nullptr, nullptr, &nbval, &nbneg, vals, nullptr), -1);
    EXPECT_EQ(xmlRegExecNextValues(e.ctx, nullptr, &nbneg, vals, nullptr), -1);
    // A value other than NULL, so that the NULL afterwards shows that the call wrote to it.
    const xmlChar *failed = X("sentinel");
    nbval = 1;
    // No failure yet: no failure token and no failure state to list.
    EXPECT_EQ(xmlRegExecErrInfo(e.ctx, &failed, &nbval, &nbneg, vals, nullptr), -1);
    EXPECT_EQ(failed, nullptr);
    xmlRegFreeExecCtxt(nullptr);
}

TEST(AutomataPush, SinkStateFailsAtOnce) {
    Built b;
    xmlAutomataStatePtr dead = xmlAutomataNewState(b.am);
    xmlAutomataStatePtr f = xmlAutomataNewState(b.am);
    xmlAutomataNewTransition(b.am, b.init(), dead, X("x"), nullptr);
    xmlAutomataNewTransition(b.am, b.init(), f, X("a"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    Exec e(b.re);
    int nbneg = -1;
    // The state behind x is not final and has no way out, so no input can succeed there. The
    // listing therefore reports x among the negative entries, after the usable a, and pushing it
    // fails at once instead of at the next token.
    EXPECT_EQ(e.next(4, &nbneg), (std::vector<std::string>{"a", "x"}));
    EXPECT_EQ(nbneg, 1);
    EXPECT_EQ(e.push("x"), -1);
}

}  // namespace

namespace {

// Fails every allocation after the first `budget` ones.
long allocBudget = -1;
xmlMallocFunc realMalloc, realAtomic;
xmlReallocFunc realRealloc;
// A positive budget is used up by one per request, zero refuses, and a negative one means no
// limit. The three functions draw on the same budget, so its value picks the n-th request of
// whatever kind as the first to fail.
void *failingMalloc(size_t n) {
    if (allocBudget == 0) return nullptr;
    if (allocBudget > 0) allocBudget--;
    return realMalloc(n);
}
void *failingAtomic(size_t n) {
    if (allocBudget == 0) return nullptr;
    if (allocBudget > 0) allocBudget--;
    return realAtomic(n);
}
void *failingRealloc(void *p, size_t n) {
    if (allocBudget == 0) return nullptr;
    if (allocBudget > 0) allocBudget--;
    return realRealloc(p, n);
}

// Swaps the library's allocation functions for the lifetime of the object. The originals are saved
// in globals before the swap, so there must not be two such objects at once: the second would save
// the failing functions and they would call themselves.
class FailingAllocator {
public:
    explicit FailingAllocator(long budget) {
        realMalloc = xmlMalloc;
        realAtomic = xmlMallocAtomic;
        realRealloc = xmlRealloc;
        allocBudget = budget;
        xmlMalloc = failingMalloc;
        xmlMallocAtomic = failingAtomic;
        xmlRealloc = failingRealloc;
    }
    ~FailingAllocator() {
        xmlMalloc = realMalloc;
        xmlMallocAtomic = realAtomic;
        xmlRealloc = realRealloc;
        allocBudget = -1;
    }
};

// Swallows the errors that the forced failures raise, which would otherwise be printed for each
// budget.
void quietStructured(void *, xmlError *) {}

// Every allocation failure along compile, build and run is survived: the
// result is NULL or an error status, or a correct answer.
TEST(RegexpAllocation, FailuresAtEveryStep) {
    xmlSetStructuredErrorFunc(nullptr, quietStructured);
    int matched = 0, pushed = 0;
    for (long budget = 0; budget < 400; budget++) {
        FailingAllocator fail(budget);
        // The text below matches in full: aba is three of the two to five letters, c lies between
        // c and x and is not q, and the two bytes c3 a9 are one letter.
        xmlRegexpPtr re = xmlRegexpCompile(X("(a|b){2,5}[c-x-[q]]\\p{L}"));
        if (re != nullptr) {
            int r = xmlRegexpExec(re, X("abac\xC3\xA9"));
            // The answer 0 would mean that a failed allocation was mistaken for a mismatch, so
            // just a match or an error is accepted.
            EXPECT_TRUE(r == 1 || r < 0) << budget;
            matched += r == 1;
            xmlRegFreeRegexp(re);
        }
        xmlAutomataPtr am = xmlNewAutomata();
        if (am != nullptr) {
            xmlAutomataStatePtr s = xmlAutomataGetInitState(am);
            // The address of allocBudget serves as transition data that is not NULL; no callback
            // is given, so nothing reads it.
            xmlAutomataStatePtr s1 = xmlAutomataNewTransition2(am, s, nullptr, X("a"), X("ns"), &allocBudget);
            // The same token as the pair above but with a state of its own, so the engine has a
            // choice to keep and allocates for it.
            xmlAutomataStatePtr s2 = xmlAutomataNewTransition(am, s, nullptr, X("a|ns"), nullptr);
            int c = xmlAutomataNewCounter(am, 0, 3);
            // A failed allocation can leave a state null or the counter negative. The automaton is
            // then compiled as it is, without its loop and without a final state.
            if (s1 != nullptr && s2 != nullptr && c >= 0) {
                xmlAutomataNewCountedTrans(am, s1, s, c);
                xmlAutomataNewCounterTrans(am, s2, nullptr, c);
                xmlAutomataSetFinalState(am, am->state);
            }
            xmlRegexpPtr ar = xmlAutomataCompile(am);
            if (ar != nullptr) {
                xmlRegExecCtxtPtr e = xmlRegNewExecCtxt(ar, nullptr, nullptr);
                if (e != nullptr) {
                    xmlRegExecPushString2(e, X("a"), X("ns"), nullptr);
                    xmlRegExecPushString(e, X("a|ns"), nullptr);
                    int r = xmlRegExecPushString(e, nullptr, nullptr);
                    // The first token goes to s1 and back to the start with the counter at 1, the
                    // second goes to s2, and the exit accepts a count from 0 to 3. With enough
                    // memory the answer is therefore 1, and 0 is not a correct one.
                    EXPECT_TRUE(r == 1 || r < 0) << budget;
                    pushed += r == 1;
                    xmlRegFreeExecCtxt(e);
                }
                xmlRegFreeRegexp(ar);
            }
            xmlFreeAutomata(am);
        }
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // The larger budgets let everything through.
    EXPECT_GT(matched, 0);
    EXPECT_GT(pushed, 0);
}

// x leads to two states; only the second takes z. When the queue cannot keep
// the token that the choice may have to read again, the context fails rather
// than losing it: w after x is never accepted, z after x is accepted or the
// push fails.
TEST(RegexpAllocation, QueueFailureNeverLosesAToken) {
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s = xmlAutomataGetInitState(am);
    xmlAutomataStatePtr a = xmlAutomataNewTransition(am, s, nullptr, X("x"), nullptr);
    xmlAutomataStatePtr b = xmlAutomataNewTransition(am, s, nullptr, X("x"), nullptr);
    xmlAutomataSetFinalState(am, xmlAutomataNewTransition(am, a, nullptr, X("y"), nullptr));
    xmlAutomataSetFinalState(am, xmlAutomataNewTransition(am, b, nullptr, X("z"), nullptr));
    xmlRegexpPtr re = xmlAutomataCompile(am);
    // The compiled expression stands on its own, so the automaton can go before the first context
    // is made.
    xmlFreeAutomata(am);
    ASSERT_NE(re, nullptr);
    xmlSetStructuredErrorFunc(nullptr, quietStructured);
    int accepted = 0;
    for (long budget = 0; budget < 12; budget++) {
        for (const char *second : {"w", "z"}) {
            // Created before the failing allocator is put in place, so the whole budget falls on
            // the two pushes.
            xmlRegExecCtxtPtr e = xmlRegNewExecCtxt(re, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            int r;
            {
                FailingAllocator fail(budget);
                r = xmlRegExecPushString(e, X("x"), nullptr);
                if (r >= 0) r = xmlRegExecPushString(e, X(second), nullptr);
            }
            if (second[0] == 'w') {
                EXPECT_LT(r, 0) << budget;
            } else {
                // With z the engine has to go back and read x again along the second state. If x
                // could not be queued, an error is the correct outcome; if it could, z must be
                // accepted.
                EXPECT_TRUE(r == 1 || r < 0) << budget;
                accepted += r == 1;
            }
            xmlRegFreeExecCtxt(e);
        }
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlRegFreeRegexp(re);
    EXPECT_GT(accepted, 0);
}

}  // namespace

namespace {

// Random automata over a few tokens, with every kind of transition, pushed
// random token sequences: nothing may crash or leak, results stay in the
// defined set, and listing works in any state.
// Guarded epsilons that lead back where they came from without consuming
// anything: the engines must not go round for ever.
TEST(AutomataPush, EpsilonCyclesTerminate) {
    Built b;
    xmlAutomataStatePtr s0 = b.init();
    xmlAutomataStatePtr s1 = xmlAutomataNewState(b.am);
    xmlAutomataStatePtr f = xmlAutomataNewState(b.am);
    int c = xmlAutomataNewCounter(b.am, 0, 5);
    // Together with the next line this leads from s0 to s1 and back without reading anything.
    // There are no once-only transitions, so nothing closes these guarded steps, and the engine
    // has to notice by itself that it has been there before.
    xmlAutomataNewAllTrans(b.am, s0, s1, 0);
    xmlAutomataNewAllTrans(b.am, s1, s0, 0);
    xmlAutomataNewCounterTrans(b.am, s1, s0, c);
    xmlAutomataNewTransition(b.am, s0, s1, X("a"), nullptr);
    xmlAutomataNewTransition(b.am, s1, f, X("b"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("x"), -1);
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("b"), 1);   // through the all-group step to s1
    }
    {
        Exec e(b.re);
        EXPECT_EQ(e.push("a"), 0);
        // After a the automaton is in s1, which is not final, and the guarded steps lead no
        // further than s0.
        EXPECT_EQ(e.push(nullptr), -1);
    }
    EXPECT_LE(xmlRegexpExec(b.re, X("b")), 0);   // token atoms judge no character
}

TEST(AutomataPush, RandomAutomata) {
    unsigned int seed = 4242;
    // A small linear generator with a fixed seed, so each run tries the same automata and a
    // failure can be repeated. The lowest eight bits are dropped because in such a generator they
    // repeat after short periods.
    auto rnd = [&seed](unsigned int n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char *tokens[] = {"a", "b", "c", "*", "a|ns", "*|ns"};
    xmlSetStructuredErrorFunc(nullptr, quietStructured);
    int accepted = 0;
    for (int iter = 0; iter < 3000; iter++) {
        xmlAutomataPtr am = xmlNewAutomata();
        std::vector<xmlAutomataStatePtr> states = {xmlAutomataGetInitState(am)};
        std::vector<int> counters;
        int ops = 1 + static_cast<int>(rnd(12));
        for (int i = 0; i < ops; i++) {
            xmlAutomataStatePtr from = states[rnd(states.size())];
            // In about a third of the cases there is no target, and the builder makes a new state,
            // which is added to the list further down for later operations to use.
            xmlAutomataStatePtr to = rnd(3) == 0 ? nullptr : states[rnd(states.size())];
            const char *tok = tokens[rnd(6)];
            xmlAutomataStatePtr r = nullptr;
            switch (rnd(9)) {
            case 0: case 1: r = xmlAutomataNewTransition(am, from, to, X(tok), nullptr); break;
            case 2: r = xmlAutomataNewTransition2(am, from, to, X(tok), X("ns"), nullptr); break;
            case 3: r = xmlAutomataNewEpsilon(am, from, to); break;
            case 4: r = xmlAutomataNewNegTrans(am, from, to, X(tok), nullptr, nullptr); break;
            // The minimum is 0 to 2 and the maximum 1 to 3, drawn separately, so some ranges are
            // the wrong way round and the builder refuses them with NULL. Such a result adds no
            // state.
            case 5: r = xmlAutomataNewCountTrans(am, from, to, X(tok), rnd(3), 1 + rnd(3), nullptr); break;
            case 6: r = xmlAutomataNewOnceTrans(am, from, to, X(tok), 1, 1 + rnd(2), nullptr); break;
            case 7: r = xmlAutomataNewAllTrans(am, from, to, rnd(2)); break;
            case 8: {
                if (counters.empty() || rnd(2) == 0)
                    counters.push_back(xmlAutomataNewCounter(am, rnd(2), 1 + rnd(3)));
                int c = counters[rnd(counters.size())];
                r = rnd(2) ? xmlAutomataNewCountedTrans(am, from, to, c)
                           : xmlAutomataNewCounterTrans(am, from, to, c);
                break;
            }
            }
            if (r != nullptr && to == nullptr) states.push_back(r);
        }
        xmlAutomataSetFinalState(am, states[rnd(states.size())]);
        // The answer is not used; the call makes sure that a compilation can follow a determinism
        // check on the same automaton.
        xmlAutomataIsDeterminist(am);
        xmlRegexpPtr re = xmlAutomataCompile(am);
        xmlFreeAutomata(am);
        if (re == nullptr) continue;
        for (int run = 0; run < 3; run++) {
            xmlRegExecCtxtPtr e = xmlRegNewExecCtxt(re, nullptr, nullptr);
            ASSERT_NE(e, nullptr);
            int r = 0;
            int len = static_cast<int>(rnd(6));
            // Runs one step past the random tokens, and the extra step pushes the end of the
            // input. With a length of 0 that is the first push.
            for (int i = 0; i <= len; i++) {
                if (i == len)
                    r = xmlRegExecPushString(e, nullptr, nullptr);
                else if (rnd(3) == 0)
                    r = xmlRegExecPushString2(e, X(tokens[rnd(3)]), X("ns"), nullptr);
                else
                    r = xmlRegExecPushString(e, X(tokens[rnd(6)]), nullptr);
                EXPECT_TRUE(r >= -6 && r <= 1) << r;
                xmlChar *vals[8];
                int nbval = 8, nbneg = 0, terminal = 0;
                xmlRegExecNextValues(e, &nbval, &nbneg, vals, &terminal);
                EXPECT_LE(nbval + nbneg, 8);
                const xmlChar *failed = nullptr;
                // The listing before this has overwritten nbval with its result, so the room has
                // to be stated again.
                nbval = 8;
                xmlRegExecErrInfo(e, &failed, &nbval, &nbneg, vals, &terminal);
            }
            accepted += r == 1;
            xmlRegFreeExecCtxt(e);
        }
        xmlRegFreeRegexp(re);
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // Guards against a run in which the automata refuse everything and the loop would show little.
    EXPECT_GT(accepted, 0);
}

}  // namespace

namespace {

TEST(AutomataDiagnostics, RuntimeNotes) {
    Built b;
    xmlAutomataNewCounter(b.am, 0, 1);   // regular form
    xmlAutomataStatePtr f =
        xmlAutomataNewTransition(b.am, b.init(), nullptr, X("a"), nullptr);
    xmlAutomataNewTransition(b.am, b.init(), f, X("b"), nullptr);
    xmlAutomataSetFinalState(b.am, f);
    ASSERT_NE(b.compile(), nullptr);

    // Whole-string matching cannot judge a token atom.
    testing::internal::CaptureStdout();
    EXPECT_EQ(xmlRegexpExec(b.re, X("a")), -4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TODO: XML_REGEXP_STRING\n");

    // An unguarded epsilon cannot survive compilation; make one to see the
    // executor refuse it. As the state's first transition, its status stands.
    ostrel2::xmlAutomataTransition &t = b.re->states[0]->trans[0];
    ostrel2::xmlAutomataAtom *saved = t.atom;
    t.atom = nullptr;
    {
        Exec e(b.re);
        testing::internal::CaptureStderr();
        EXPECT_EQ(e.push("a"), -2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "epsilon transition left at runtime\n");
        EXPECT_EQ(e.push("b"), -2);   // the first failure sticks
    }
    // The atom is put back so that the expression is freed in the form in which it was compiled.
    t.atom = saved;
}

}  // namespace
