// Content-model particles: construction, copies, frees of deep models, and
// the bounded text form, which must never write past its buffer.
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

// Models are binary trees: el makes the leaves, group joins two particles under a sequence or
// choice, and text prints the result. A group takes its operands over, so a test frees only the
// top of a model. Longer lists are nested through the second operand, so (a , b , c) is a joined
// with the group of b and c.
class ContentModelTest : public treetest::TreeTest {
protected:
    // A name such as p:c is split into prefix and local name by the constructor. Without a
    // document the strings are heap copies.
    static xmlElementContentPtr el(const char *name, xmlDocPtr doc = nullptr) {
        return xmlNewDocElementContent(doc, X(name), XML_ELEMENT_CONTENT_ELEMENT);
    }
    static xmlElementContentPtr group(xmlElementContentType t, xmlElementContentPtr c1,
                                      xmlElementContentPtr c2,
                                      xmlElementContentOccur ocur = XML_ELEMENT_CONTENT_ONCE) {
        xmlElementContentPtr g = xmlNewElementContent(nullptr, t);
        g->c1 = c1;
        g->c2 = c2;
        g->ocur = ocur;
        // The constructor makes an empty group, so both directions of the links are set by hand.
        // The parent links let a walk climb back up without recursion.
        c1->parent = g;
        c2->parent = g;
        return g;
    }
    // The englobed text of a model in a buffer of the given size.
    static std::string text(xmlElementContentPtr c, int size = 5000, int englob = 1) {
        // The printer appends to what the buffer holds, so it must start as an empty string, and
        // size must be at least 1. The filler is not zero, so a missing terminator would show up
        // in the result.
        std::vector<char> buf(static_cast<size_t>(size), 'X');
        buf[0] = 0;
        xmlSnprintfElementContent(buf.data(), size, c, englob);
        return std::string(buf.data());
    }
    // A chain of n nested sequences, nested through the first (c1 = true) or
    // the second operand.
    static xmlElementContentPtr deepModel(int n, bool throughFirst) {
        xmlElementContentPtr cur = el("leaf");
        for (int i = 0; i < n; i++) {
            // The optional mark on the second form makes each level print its own parentheses;
            // plain sequences nested there would be merged into one flat list.
            cur = throughFirst ? group(XML_ELEMENT_CONTENT_SEQ, cur, el("x"))
                               : group(XML_ELEMENT_CONTENT_SEQ, el("x"), cur,
                                       XML_ELEMENT_CONTENT_OPT);
        }
        return cur;
    }
};

TEST_F(ContentModelTest, TextFormsOfModels) {
    // The inner sequence has the same type and no occurrence mark, so it is printed without
    // parentheses of its own. Sequences inside a choice, as in nested, keep theirs.
    xmlElementContentPtr seq =
        group(XML_ELEMENT_CONTENT_SEQ, el("a"), group(XML_ELEMENT_CONTENT_SEQ, el("b"), el("c")));
    xmlElementContentPtr star =
        group(XML_ELEMENT_CONTENT_OR, el("a"), el("b"), XML_ELEMENT_CONTENT_MULT);
    xmlElementContentPtr nested = group(
        XML_ELEMENT_CONTENT_OR, group(XML_ELEMENT_CONTENT_SEQ, el("a"), el("b")),
        group(XML_ELEMENT_CONTENT_SEQ, el("a"), el("p:c")));
    xmlElementContentPtr mixed = group(
        XML_ELEMENT_CONTENT_OR, xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_PCDATA),
        el("i"), XML_ELEMENT_CONTENT_MULT);
    struct Case {
        xmlElementContentPtr model;
        int englob;
        const char *text;
    } cases[] = {
        {seq, 1, "(a , b , c)"},
        {star, 1, "(a | b)*"},
        {nested, 1, "((a , b) | (a , p:c))"},
        {mixed, 1, "(#PCDATA | i)*"},
        {seq, 0, "a , b , c"},
    };
    for (const Case &k : cases) EXPECT_EQ(text(k.model, 5000, k.englob), k.text);
    // The first model serves two rows, so the models are freed once here and not inside the loop.
    for (xmlElementContentPtr m : {seq, star, nested, mixed}) xmlFreeElementContent(m);
}

TEST_F(ContentModelTest, TruncationMarksAndRespectsTheRoom) {
    xmlElementContentPtr m = el("a");
    // Forty times the seven characters of a name and its separator, plus the last a and two
    // parentheses, make 283 characters, far more than the 100 offered.
    for (int i = 0; i < 40; i++) m = group(XML_ELEMENT_CONTENT_SEQ, el("name"), m);
    std::string t = text(m, 100);
    EXPECT_LT(t.size(), 100u);
    // The enclosing groups still close after the mark.
    EXPECT_NE(t.find(" ..."), std::string::npos) << t;
    EXPECT_EQ(t.substr(0, 7), "(name ,");
    // A buffer with fewer than five free bytes gets nothing more.
    char small[8] = "abcd";
    // Four of the eight bytes are used, which leaves four, one too few for the printer to add
    // anything.
    xmlSnprintfElementContent(small, 8, m, 1);
    EXPECT_STREQ(small, "abcd");
    xmlFreeElementContent(m);
}

TEST_F(ContentModelTest, LongNamesNeverWritePastTheBuffer) {
    std::string longName(300, 'n');
    std::string prefix(200, 'p');
    xmlElementContentPtr m = group(
        XML_ELEMENT_CONTENT_SEQ, el(longName.c_str()),
        group(XML_ELEMENT_CONTENT_OR, el((prefix + ":" + longName).c_str()), el("b"),
              XML_ELEMENT_CONTENT_PLUS),
        XML_ELEMENT_CONTENT_MULT);
    // The whole text would take 814 characters, so every size here forces a cut. The sizes sweep
    // over the end of the first name, the 200 character prefix and part of the second name.
    for (int size = 1; size <= 700; size++) {
        // Canary bytes after the buffer catch a write past its end; a buffer
        // already full of text (no NUL inside) must be left alone as well.
        for (bool full : {false, true}) {
            // In the full case the buffer has no terminator within its size, so its length must be
            // measured with a bound. The call is told the size without the 16 extra bytes.
            std::vector<char> buf(static_cast<size_t>(size) + 16, '#');
            if (!full) buf[0] = 0;
            xmlSnprintfElementContent(buf.data(), size, m, 1);
            for (size_t i = static_cast<size_t>(size); i < buf.size(); i++)
                ASSERT_EQ(buf[i], '#') << "size " << size;
            if (!full) {
                // Some terminator must lie inside the given size. The full buffer is left out
                // because it has none, and strlen would run off its end.
                ASSERT_LT(strlen(buf.data()), static_cast<size_t>(size));
            }
        }
    }
    xmlFreeElementContent(m);
}

TEST_F(ContentModelTest, ParticlesSplitPrefixesAndInternNames) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->dict = xmlDictCreate();
    xmlElementContentPtr p = el("p:x", doc);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(S(p->prefix), "p");
    EXPECT_EQ(S(p->name), "x");
    EXPECT_EQ(p->ocur, XML_ELEMENT_CONTENT_ONCE);
    EXPECT_EQ(xmlDictOwns(doc->dict, p->name), 1);
    EXPECT_EQ(xmlDictOwns(doc->dict, p->prefix), 1);

    // Copies follow the target document: interned there, or own copies.
    xmlElementContentPtr heap = xmlCopyElementContent(p);
    EXPECT_EQ(xmlDictOwns(doc->dict, heap->name), 0);
    EXPECT_EQ(S(heap->prefix), "p");
    xmlElementContentPtr again = xmlCopyDocElementContent(doc, heap);
    // Copying back into the document interns the name again, which yields the identical pointer
    // and not just equal text.
    EXPECT_EQ(again->name, p->name);
    xmlFreeElementContent(heap);
    // Interned strings belong to the dictionary, so these particles are freed with their document,
    // and before it, while the dictionary still exists.
    xmlFreeDocElementContent(doc, again);
    xmlFreeDocElementContent(doc, p);
    xmlFreeDoc(doc);
}

TEST_F(ContentModelTest, ConstructorChecksNameAndType) {
    struct Case {
        const char *name;
        int type;
        bool made;
        const char *message;
    } cases[] = {
        {nullptr, XML_ELEMENT_CONTENT_ELEMENT, true, "xmlNewElementContent : name == NULL !\n"},
        {"a", XML_ELEMENT_CONTENT_PCDATA, true, "xmlNewElementContent : name != NULL !\n"},
        {"a", XML_ELEMENT_CONTENT_SEQ, true, "xmlNewElementContent : name != NULL !\n"},
        {nullptr, 0, false, "Internal: ELEMENT content corrupted invalid type\n"},
        {nullptr, 5, false, "Internal: ELEMENT content corrupted invalid type\n"},
    };
    for (const Case &k : cases) {
        ErrorCapture errors;
        xmlElementContentPtr c = xmlNewElementContent(k.name ? X(k.name) : nullptr,
                                                      static_cast<xmlElementContentType>(k.type));
        EXPECT_EQ(c != nullptr, k.made);
        // The capture is new in each pass, so this counts one call only. It stops the test on a
        // mismatch because the lines below read the first report.
        ASSERT_EQ(errors.count(), 1u);
        EXPECT_EQ(errors.reports[0].domain, XML_FROM_VALID);
        EXPECT_EQ(errors.reports[0].code, XML_ERR_INTERNAL_ERROR);
        EXPECT_EQ(errors.reports[0].message, k.message);
        xmlFreeElementContent(c);
    }
}

TEST_F(ContentModelTest, DeepModelsCopyPrintAndFreeWithoutRecursion) {
    for (bool throughFirst : {true, false}) {
        // At 200000 levels a walk that called itself once per level would risk running out of
        // stack. Both directions are tried because a loop that handles one operand may still
        // recurse into the other.
        xmlElementContentPtr m = deepModel(200000, throughFirst);
        xmlElementContentPtr copy = xmlCopyElementContent(m);
        ASSERT_NE(copy, nullptr);
        // The copy has the same shape, with parent links of its own.
        xmlElementContentPtr a = m;
        xmlElementContentPtr b = copy;
        int depth = 0;
        // Model and copy are walked in step along the deep side until the leaf, which is not a
        // sequence. The parent check fails if a copied node still points into the source.
        while (a->type == XML_ELEMENT_CONTENT_SEQ) {
            ASSERT_EQ(b->type, XML_ELEMENT_CONTENT_SEQ);
            xmlElementContentPtr na = throughFirst ? a->c1 : a->c2;
            xmlElementContentPtr nb = throughFirst ? b->c1 : b->c2;
            ASSERT_EQ(nb->parent, b);
            a = na;
            b = nb;
            depth++;
        }
        EXPECT_EQ(depth, 200000);
        EXPECT_EQ(S(b->name), "leaf");
        // About four million bytes are enough: a level adds at most seven characters, as in (x ,
        // )? so the text stays near 1.4 million.
        std::string t = text(copy, 1 << 22);
        EXPECT_EQ(t.substr(0, 3), throughFirst ? "(((" : "(x ");
        xmlFreeElementContent(copy);
        // A model whose parent links were never set is freed whole too.
        xmlElementContentPtr bare = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_OR);
        // The operands are attached without group, so their parent fields stay unset and the free
        // cannot rely on them to climb back.
        bare->c1 = el("l");
        bare->c2 = el("r");
        xmlFreeElementContent(bare);
        xmlFreeElementContent(m);
    }
}

TEST_F(ContentModelTest, OldUnboundedFormWritesNothing) {
    // The buffer starts with text so that even a lone terminator written at its front would be
    // noticed.
    char buf[16] = "keep";
    xmlElementContentPtr c = el("a");
    xmlSprintfElementContent(buf, c, 1);
    EXPECT_STREQ(buf, "keep");
    xmlFreeElementContent(c);
}

}  // namespace
