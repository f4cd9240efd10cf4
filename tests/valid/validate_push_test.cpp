// Push validation: element starts, character data and element ends reported
// one by one, as a streaming caller does.
#include "valid/validate_test_support.h"
// The element-state record, to look at the stack.
#include "valid/validate_internal.h"

namespace validatetest {
namespace {

using Messages = std::vector<std::string>;

// A document whose root is declared by model, with a context to push into.
struct Pushing {
    // The model may name a, b, c, p:x and pq:x, which are declared EMPTY here so that pushing one
    // of them is judged by root's model and not by a missing declaration of its own.
    explicit Pushing(const char *model) {
        d.element("root", model);
        for (const char *n : {"a", "b", "c", "p:x", "pq:x"}) d.element(n, "EMPTY");
        root = d.root();
    }
    // Hangs a fresh node under root whatever is open at that moment, then pushes it. Nesting comes
    // from the order of pushes and pops, not from the tree.
    int start(const char *qname) {
        xmlNodePtr n = xmlAddChild(root, d.element(qname));
        return xmlValidatePushElement(ctxt, d.doc, n, X(qname));
    }
    // Passes no node, just the name. The state recorded at the push supplies the node, which is
    // why a failing end of root is still reported against p.root.
    int end(const char *qname) { return xmlValidatePopElement(ctxt, d.doc, nullptr, X(qname)); }
    int child(const char *qname) {
        int r = start(qname);
        // The push result is stored first because the operands of & have no fixed order. The pop
        // runs even when the push was refused, since a refused child has opened a state too.
        return end(qname) & r;
    }
    int text(const char *s) {
        return xmlValidatePushCData(ctxt, X(s), static_cast<int>(std::strlen(s)));
    }
    // Declared before ctxt and so destroyed after it: element states still open in the context
    // point at nodes and declarations of this document.
    Doc d;
    Ctxt ctxt;
    xmlNodePtr root;
};

TEST_F(ValidateTest, PushedSequenceMustBeComplete) {
    {
        Pushing p("(a , b)");
        ErrorCapture cap;
        EXPECT_EQ(xmlValidatePushElement(p.ctxt, p.d.doc, p.root, X("root")), 1);
        // A lone a is a correct beginning of (a , b), so nothing can be reported yet. That b is
        // missing shows when root ends.
        EXPECT_EQ(p.child("a"), 1);
        EXPECT_EQ(p.end("root"), 0);
        EXPECT_EQ(cap.messages(),
                  Messages{"Element root content does not follow the DTD, Expecting more "
                           "children\n"});
        EXPECT_EQ(cap.reports[0].node, static_cast<void *>(p.root));
        // A failing end must still take its state off the stack, leaving the count at zero and the
        // current state null.
        EXPECT_EQ(p.ctxt->vstateNr, 0);
        EXPECT_EQ(p.ctxt->vstate, nullptr);
    }
    {
        Pushing p("(a , b)");
        ErrorCapture cap;
        EXPECT_EQ(xmlValidatePushElement(p.ctxt, p.d.doc, p.root, X("root")), 1);
        EXPECT_EQ(p.child("a"), 1);
        // Blanks between the children of element content are accepted and do not advance the
        // model: b still fits as the second item afterwards.
        EXPECT_EQ(p.text(" \n\t\r"), 1);
        EXPECT_EQ(p.child("b"), 1);
        EXPECT_EQ(p.end("root"), 1);
        EXPECT_TRUE(cap.empty());
    }
}

// A streaming caller may stop in the middle of a document: freeing the
// context then frees the executions of the elements still open (the
// fixture checks that no block is left).
TEST_F(ValidateTest, FreeingAContextWithOpenElementsFreesTheirStates) {
    Pushing p("(a , b)");
    ErrorCapture cap;
    EXPECT_EQ(xmlValidatePushElement(p.ctxt, p.d.doc, p.root, X("root")), 1);
    // Nothing is popped from here on. The destructor of p meets two open states, root and a.
    EXPECT_EQ(p.start("a"), 1);
    EXPECT_EQ(p.ctxt->vstateNr, 2);
}

// The same through a parser context's own validation context: freeing the
// parser context frees its element states and their executions.
TEST_F(ValidateTest, FreeingAParserContextFreesItsOpenElementStates) {
    Pushing p("(a , b)");
    ErrorCapture cap;
    // The context inside p stays unused in this test; p lends just its document and root node.
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(xmlValidatePushElement(&parser->vctxt, p.d.doc, p.root, X("root")), 1);
    xmlNodePtr a = xmlAddChild(p.root, p.d.element("a"));
    EXPECT_EQ(xmlValidatePushElement(&parser->vctxt, p.d.doc, a, X("a")), 1);
    EXPECT_EQ(parser->vctxt.vstateNr, 2);
    // Must come before p goes out of scope, while the nodes and declarations that the two open
    // states refer to still exist.
    xmlFreeParserCtxt(parser);
}

TEST_F(ValidateTest, PushedMisplacedChildStillOpensItsState) {
    Pushing p("(a | b)*");
    ErrorCapture cap;
    xmlValidatePushElement(p.ctxt, p.d.doc, p.root, X("root"));
    EXPECT_EQ(p.start("c"), 0);
    EXPECT_EQ(p.ctxt->vstateNr, 2) << "the pops stay balanced";
    // This judges c by its own EMPTY declaration, which it meets. The refusal belonged to root's
    // run.
    EXPECT_EQ(p.end("c"), 1);
    EXPECT_EQ(messages(cap, XML_DTD_CONTENT_MODEL),
              Messages{"Element root content does not follow the DTD, Misplaced c\n"});
    cap.clear();
    // The execution keeps its failure: the end is refused too.
    EXPECT_EQ(p.end("root"), 0);
    EXPECT_EQ(p.ctxt->vstateNr, 0);
}

TEST_F(ValidateTest, PushedTextByDeclaredType) {
    // A blank is fine between the children of (a , b) but is already content for EMPTY, so the
    // first and third rows differ although both texts are white space.
    struct Case {
        const char *model;
        const char *text;
        int result;
        Messages expected;
    } cases[] = {
        {"(a , b)", " \n", 1, {}},
        {"(a , b)", " x ", 0, {"Element root content does not follow the DTD, Text not allowed\n"}},
        {"EMPTY", " ", 0, {"Element root was declared EMPTY this one has content\n"}},
        {"ANY", "x", 1, {}},
        {"(#PCDATA)", "x", 1, {}},
        {"(#PCDATA | a)*", "x", 1, {}},
    };
    for (const Case &c : cases) {
        Pushing p(c.model);
        xmlValidatePushElement(p.ctxt, p.d.doc, p.root, X("root"));
        // Set up after root is pushed, so the expected messages are those of the text call alone.
        ErrorCapture cap;
        EXPECT_EQ(p.text(c.text), c.result) << c.model;
        EXPECT_EQ(cap.messages(), c.expected) << c.model;
        // Zero length gives 1 whatever the model and even after a refusal: for EMPTY, the single
        // blank gave 0 just before.
        EXPECT_EQ(xmlValidatePushCData(p.ctxt, X("x"), 0), 1) << "nothing to judge";
        cap.clear();
        // The result is left unchecked because it varies by row: (a , b) has received no children
        // and cannot end well.
        p.end("root");
    }
}

TEST_F(ValidateTest, PushedChildrenByDeclaredType) {
    // The prefixed rows share the local name x, and the prefix p is also the beginning of pq. A
    // comparison of local names, or one stopping at the shorter prefix, would accept the two rows
    // expected to fail.
    struct Case {
        const char *model;
        const char *child;
        int result;
        Messages expected;
    } cases[] = {
        {"EMPTY", "a", 0, {"Element root was declared EMPTY this one has content\n"}},
        {"ANY", "a", 1, {}},
        {"(#PCDATA)", "a", 0, {"Element root was declared #PCDATA but contains non text nodes\n"}},
        {"(#PCDATA | a)*", "a", 1, {}},
        {"(#PCDATA | a)*", "b", 0, {"Element b is not declared in root list of possible children\n"}},
        // The whole prefix is compared.
        {"(#PCDATA | pq:x)*", "pq:x", 1, {}},
        {"(#PCDATA | pq:x)*", "p:x", 0,
         {"Element p:x is not declared in root list of possible children\n"}},
        {"(#PCDATA | p:x)*", "pq:x", 0,
         {"Element pq:x is not declared in root list of possible children\n"}},
    };
    for (const Case &c : cases) {
        Pushing p(c.model);
        xmlValidatePushElement(p.ctxt, p.d.doc, p.root, X("root"));
        ErrorCapture cap;
        EXPECT_EQ(p.start(c.child), c.result) << c.model << " " << c.child;
        EXPECT_EQ(cap.messages(), c.expected) << c.model << " " << c.child;
        // Both pops are needed in the refused rows as well, or the count below would not return to
        // zero.
        p.end(c.child);
        p.end("root");
        EXPECT_EQ(p.ctxt->vstateNr, 0);
    }
}

TEST_F(ValidateTest, PushIntoUndeclaredAndPlaceholderElements) {
    Doc d;
    d.attribute("holder", "a", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_IMPLIED);  // a placeholder
    d.element("a", "EMPTY");
    xmlNodePtr root = d.root("zz");
    xmlNodePtr holder = xmlAddChild(root, d.element("holder"));
    Ctxt ctxt;
    ErrorCapture cap;
    // The push returns 1 although it reports the missing declaration, so a caller watching just
    // the return value would not notice it.
    EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, root, X("zz")), 1);
    EXPECT_EQ(cap.messages(), Messages{"No declaration for element zz\n"});
    // An assertion that stops the test, because the next lines dereference the current state.
    ASSERT_EQ(ctxt->vstateNr, 1);
    EXPECT_EQ(ctxt->vstate->elemDecl, nullptr);
    EXPECT_EQ(ctxt->vstate->node, root);
    cap.clear();
    // Nothing is known of an undeclared element's content.
    EXPECT_EQ(xmlValidatePushCData(ctxt, X("text"), 4), 1);
    EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, holder, X("holder")), 1);
    // A placeholder made by an attribute list accepts nothing, silently.
    EXPECT_EQ(xmlValidatePushCData(ctxt, X("text"), 4), 0);
    // The refusal comes from holder, the open parent. A state is opened for a all the same, with a
    // null node, and is popped below.
    EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, nullptr, X("a")), 0);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(xmlValidatePopElement(ctxt, d.doc, nullptr, X("a")), 1);
    EXPECT_EQ(xmlValidatePopElement(ctxt, d.doc, holder, X("holder")), 1);
    EXPECT_EQ(xmlValidatePopElement(ctxt, d.doc, root, X("zz")), 1);
    // Popping an empty stack counts as success, unlike popping with a null context, which gives 0.
    EXPECT_EQ(xmlValidatePopElement(ctxt, d.doc, root, X("zz")), 1) << "nothing open";
}

TEST_F(ValidateTest, StateArrayStartsWithTenAndDoubles) {
    Doc d;
    d.element("root", "ANY");
    xmlNodePtr root = d.root();
    Ctxt ctxt;
    // The same node can be pushed repeatedly: ANY accepts root inside root, and the position in
    // the tree is not compared with the open states.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, root, X("root")), 1);
    // Ten states fill the array exactly; the eleventh push is what grows it from 10 to 20.
    EXPECT_EQ(ctxt->vstateMax, 10);
    EXPECT_EQ(xmlValidatePushElement(ctxt, d.doc, root, X("root")), 1);
    EXPECT_EQ(ctxt->vstateMax, 20);
    EXPECT_EQ(ctxt->vstateNr, 11);
    // The current state must point into the array as it is after growing, at index vstateNr - 1,
    // here 10. A pointer kept from before could refer to the old block.
    EXPECT_EQ(ctxt->vstate, &ctxt->vstateTab[10]);
    for (int i = 0; i < 11; i++) EXPECT_EQ(xmlValidatePopElement(ctxt, d.doc, root, X("root")), 1);
    EXPECT_EQ(ctxt->vstateNr, 0);
}

// Nested element content: every open element keeps its own execution.
TEST_F(ValidateTest, NestedPushedElementsKeepTheirOwnModels) {
    Doc d;
    d.element("root", "(a , a)");
    d.element("a", "(b+)");
    d.element("b", "EMPTY");
    xmlNodePtr root = d.root();
    Ctxt ctxt;
    ErrorCapture cap;
    auto push = [&](xmlNodePtr parent, const char *name, xmlNodePtr *made) {
        *made = xmlAddChild(parent, d.element(name));
        return xmlValidatePushElement(ctxt, d.doc, *made, X(name));
    };
    // The node's name can stand for the qualified name because no element in this test has a
    // prefix.
    auto pop = [&](xmlNodePtr n) { return xmlValidatePopElement(ctxt, d.doc, n, n->name); };
    int ok = xmlValidatePushElement(ctxt, d.doc, root, X("root"));
    for (int i = 0; i < 2; i++) {
        xmlNodePtr a, b;
        ok &= push(root, "a", &a);
        // The first a gets one b and the second gets two, so b+ is tried with a single and a
        // repeated match while root's run waits halfway through (a , a).
        for (int j = 0; j <= i; j++) {
            ok &= push(a, "b", &b);
            ok &= pop(b);
        }
        ok &= pop(a);
    }
    ok &= pop(root);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(cap.empty());

    // An a without b.
    xmlNodePtr a;
    // Root starts a new run here. The two a nodes left in the tree do not count, since just what
    // is pushed now is matched.
    xmlValidatePushElement(ctxt, d.doc, root, X("root"));
    push(root, "a", &a);
    EXPECT_EQ(pop(a), 0);
    // Compared before root is popped: root has seen one a out of two, and its end would add a
    // report of its own.
    EXPECT_EQ(cap.messages(),
              Messages{"Element a content does not follow the DTD, Expecting more children\n"});
    pop(root);
}

// A model whose elements nest: several runs of it are open at once, and
// each ends and starts again correctly while the model keeps one of them
// for its next element.
TEST_F(ValidateTest, NestedElementsOfOneModelRunApart) {
    Doc d;
    d.element("s", "(s? , t)");
    d.element("t", "EMPTY");
    xmlNodePtr root = d.root("s");
    Ctxt ctxt;
    ErrorCapture cap;
    // The nodes all become direct children of the document's root element; the nesting exists just
    // in the stack of states.
    auto open = [&](const char *name) {
        return xmlValidatePushElement(ctxt, d.doc, xmlAddChild(root, d.element(name)), X(name));
    };
    auto close = [&](const char *name) {
        return xmlValidatePopElement(ctxt, d.doc, nullptr, X(name));
    };
    // <s><s><s><t/></s><t/></s><t/></s>, then <s><s><t/><t/></s></s>.
    for (int round = 0; round < 3; round++) {
        int ok = 1;
        for (int i = 0; i < 3; i++) ok &= open("s");
        // Closes from the inside out. The innermost s holds t alone, and each outer one has seen
        // an s before its t, so both forms of (s? , t) occur.
        for (int i = 0; i < 3; i++) {
            ok &= open("t") & close("t");
            ok &= close("s");
        }
        EXPECT_EQ(ok, 1) << round;
        EXPECT_TRUE(cap.empty()) << round;
        ok = open("s") & open("s");
        ok &= open("t") & close("t");
        EXPECT_EQ(ok, 1);
        // The inner s has already matched its t, and the model allows nothing after it.
        EXPECT_EQ(open("t"), 0);
        EXPECT_EQ(close("t"), 1);
        EXPECT_EQ(close("s"), 0) << "its run failed";
        EXPECT_EQ(close("s"), 0) << "its t is missing";
        const std::string more =
            "Element s content does not follow the DTD, Expecting more children\n";
        // The first report is for the second t, the next for the inner s whose run failed, the
        // last for the outer s, which has seen an s but no t.
        EXPECT_EQ(cap.messages(),
                  (Messages{"Element s content does not follow the DTD, Misplaced t\n", more,
                            more}));
        cap.clear();
        EXPECT_EQ(ctxt->vstateNr, 0);
    }
}

TEST_F(ValidateTest, PushWithoutContext) {
    // Without a context there is nowhere to keep states, and each of the three calls answers 0
    // instead of crashing.
    EXPECT_EQ(xmlValidatePushElement(nullptr, nullptr, nullptr, X("a")), 0);
    EXPECT_EQ(xmlValidatePushCData(nullptr, X("a"), 1), 0);
    EXPECT_EQ(xmlValidatePopElement(nullptr, nullptr, nullptr, X("a")), 0);
}

// Open states make the tree check leave content to the push calls, while
// attributes are still checked.
TEST_F(ValidateTest, TreeCheckLeavesContentToOpenStates) {
    Doc d;
    d.element("root", "(a)");
    d.attribute("root", "must", XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_REQUIRED);
    xmlNodePtr root = d.root();
    Ctxt ctxt;
    ErrorCapture cap;
    xmlValidatePushElement(ctxt, d.doc, root, X("root"));
    // Root has no child, which breaks (a), yet the missing attribute is the one thing reported
    // while a state is open.
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    EXPECT_EQ(cap.messages(), Messages{"Element root does not carry attribute must\n"});
    xmlNewProp(root, X("must"), X("v"));
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 1) << "no content check";
    // This end fails as well, for want of a; its report is cleared so that the last check sees
    // just the tree check's own.
    xmlValidatePopElement(ctxt, d.doc, root, X("root"));
    cap.clear();
    // With the stack empty the tree check judges content itself. The attribute is present by now,
    // so the 0 comes from the missing a.
    EXPECT_EQ(xmlValidateOneElement(ctxt, d.doc, root), 0);
    EXPECT_TRUE(cap.has(XML_FROM_VALID, XML_DTD_CONTENT_MODEL));
}

}  // namespace
}  // namespace validatetest
