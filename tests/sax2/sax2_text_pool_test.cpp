// Text and attribute values that the builder keeps in the document
// dictionary's text pools: the builder grows the last one in place, every
// setter and merge copies a pooled text out before changing it, moves to
// another document take copies, the pull reader's nodes never use the
// pools, and every block comes back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <ostrel2/dict.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/memory_checked.h"
#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

using Doc = testsupport::OwnedDoc;

Doc read(const std::string &text, int options = 0) {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                             options));
}

// Long enough and followed by more markup than a tag: never interned.
const char kDoc[] =
    "<a v='first value'>first text<b w='second value'/>second text<!--c-->third text</a>";

bool pooled(const xmlDoc *doc, const xmlChar *s) {
    return xmlDictOwns(doc->dict, s) == 1 && xmlDictExists(doc->dict, s, -1) != s;
}

class TextPool : public testsupport::MemoryChecked {};

TEST_F(TextPool, TextsAndValuesArePooledAndNeighboursStayApart) {
    // References split a text into pieces that the builder joins where it
    // was stored; the value and text after it must keep their own bytes.
    Doc d = read("<a>one &amp; two<b x='v &amp; w' y='plain value'/>three &lt; four"
                 "<![CDATA[cdata]]>five &#65; six</a>");
    ASSERT_NE(d, nullptr);
    xmlNode *a = xmlDocGetRootElement(d.get());
    xmlNode *t1 = a->children;
    xmlNode *b = t1->next;
    xmlNode *t2 = b->next;
    xmlNode *t3 = t2->next->next;
    EXPECT_EQ(S(t1->content), "one & two");
    EXPECT_EQ(S(t2->content), "three < four");
    EXPECT_EQ(S(t3->content), "five A six");
    EXPECT_TRUE(pooled(d.get(), t1->content));
    EXPECT_TRUE(pooled(d.get(), t2->content));
    EXPECT_TRUE(pooled(d.get(), t3->content));
    xmlAttr *y = b->properties->next;
    EXPECT_EQ(S(y->children->content), "plain value");
    EXPECT_TRUE(pooled(d.get(), y->children->content));
    EXPECT_EQ(testsupport::dump(d.get(), a),
              "<a>one &amp; two<b x=\"v &amp; w\" y=\"plain value\"/>three &lt; four"
              "<![CDATA[cdata]]>five A six</a>");
}

TEST_F(TextPool, LongTextsLeaveThePoolsAndStayWhole) {
    // Past the pools' limit a text being joined moves to a block of its own.
    std::string body, want;
    for (int i = 0; i < 5000; ++i) {
        body += "abcd&amp;";
        want += "abcd&";
    }
    Doc d = read("<a>" + body + "<b>after</b>" + body + "</a>");
    ASSERT_NE(d, nullptr);
    xmlNode *a = xmlDocGetRootElement(d.get());
    EXPECT_EQ(S(a->children->content), want);
    EXPECT_EQ(S(a->children->next->children->content), "after");
    EXPECT_EQ(S(a->last->content), want);
}

// Every way the tree changes a text, applied to pooled texts: the result is
// right, and no other text of the document changed.
TEST_F(TextPool, SettersAndMergesCopyPooledTextFirst) {
    struct Case {
        const char *what;
        std::function<void(xmlNode *text, xmlNode *elem)> edit;
        const char *want;  // the element's markup afterwards
    };
    const Case cases[] = {
        {"set", [](xmlNode *t, xmlNode *) { xmlNodeSetContent(t, X("new")); },
         "<a v=\"first value\">new<b w=\"second value\"/>second text<!--c-->third text</a>"},
        {"set len", [](xmlNode *t, xmlNode *) { xmlNodeSetContentLen(t, X("newer"), 3); },
         "<a v=\"first value\">new<b w=\"second value\"/>second text<!--c-->third text</a>"},
        {"add", [](xmlNode *t, xmlNode *) { xmlNodeAddContent(t, X(" and more")); },
         "<a v=\"first value\">first text and more<b w=\"second value\"/>second text<!--c-->"
         "third text</a>"},
        {"add len", [](xmlNode *t, xmlNode *) { xmlNodeAddContentLen(t, X("!!!"), 1); },
         "<a v=\"first value\">first text!<b w=\"second value\"/>second text<!--c-->third "
         "text</a>"},
        {"concat", [](xmlNode *t, xmlNode *) { ASSERT_EQ(xmlTextConcat(t, X("++"), 2), 0); },
         "<a v=\"first value\">first text++<b w=\"second value\"/>second text<!--c-->third "
         "text</a>"},
        {"merge",
         [](xmlNode *t, xmlNode *) {
             // Two pooled texts made neighbours, then joined.
             xmlNode *b = t->next;
             xmlUnlinkNode(b);
             xmlFreeNode(b);
             ASSERT_EQ(xmlTextMerge(t, t->next), t);
         },
         "<a v=\"first value\">first textsecond text<!--c-->third text</a>"},
        {"add child", [](xmlNode *, xmlNode *e) { xmlAddChild(e, xmlNewText(X(" tail"))); },
         "<a v=\"first value\">first text<b w=\"second value\"/>second text<!--c-->third text "
         "tail</a>"},
        {"sibling",
         [](xmlNode *t, xmlNode *) { xmlAddNextSibling(t, xmlNewText(X(" next"))); },
         "<a v=\"first value\">first text next<b w=\"second value\"/>second text<!--c-->third "
         "text</a>"},
        {"prev sibling",
         [](xmlNode *t, xmlNode *) { xmlAddPrevSibling(t, xmlNewText(X("before "))); },
         "<a v=\"first value\">before first text<b w=\"second value\"/>second text<!--c-->third "
         "text</a>"},
        {"value", [](xmlNode *, xmlNode *e) { xmlSetProp(e, X("v"), X("changed")); },
         "<a v=\"changed\">first text<b w=\"second value\"/>second text<!--c-->third text</a>"},
        {"value text",
         [](xmlNode *, xmlNode *e) { xmlNodeAddContent(e->properties->children, X("!")); },
         "<a v=\"first value!\">first text<b w=\"second value\"/>second text<!--c-->third "
         "text</a>"},
        {"element content", [](xmlNode *, xmlNode *e) { xmlNodeAddContent(e, X(" end")); },
         "<a v=\"first value\">first text<b w=\"second value\"/>second text<!--c-->third text "
         "end</a>"},
    };
    for (const Case &c : cases) {
        Doc d = read(kDoc);
        ASSERT_NE(d, nullptr);
        xmlNode *a = xmlDocGetRootElement(d.get());
        ASSERT_TRUE(pooled(d.get(), a->children->content)) << c.what;
        c.edit(a->children, a);
        EXPECT_EQ(testsupport::dump(d.get(), a), c.want) << c.what;
    }
}

// Moved to another document (with a dictionary of its own or none), the
// nodes keep their texts after the first document is gone.
TEST_F(TextPool, MovedNodesOutliveTheirFirstDocument) {
    struct Case {
        const char *what;
        bool dict;
        bool adopt;
    };
    const Case cases[] = {
        {"add child, no dictionary", false, false},
        {"add child, own dictionary", true, false},
        {"adopt, no dictionary", false, true},
        {"adopt, own dictionary", true, true},
    };
    for (const Case &c : cases) {
        Doc src = read(kDoc);
        ASSERT_NE(src, nullptr);
        Doc dst(xmlNewDoc(X("1.0")));
        ASSERT_NE(dst, nullptr);
        if (c.dict) dst->dict = xmlDictCreate();
        xmlNode *top = xmlNewDocNode(dst.get(), nullptr, X("top"), nullptr);
        xmlDocSetRootElement(dst.get(), top);
        xmlNode *a = xmlDocGetRootElement(src.get());
        xmlUnlinkNode(a);
        if (c.adopt) {
            xmlDOMWrapCtxt *w = xmlDOMWrapNewCtxt();
            ASSERT_EQ(xmlDOMWrapAdoptNode(w, src.get(), a, dst.get(), top, 0), 0) << c.what;
            xmlDOMWrapFreeCtxt(w);
            xmlAddChild(top, a);
        } else {
            xmlAddChild(top, a);
        }
        src.reset();
        EXPECT_EQ(testsupport::dump(dst.get(), top),
                  "<top><a v=\"first value\">first text<b w=\"second value\"/>second text"
                  "<!--c-->third text</a></top>")
            << c.what;
        // Changed after the move, then freed with the new document.
        xmlNodeAddContent(a->children, X("!"));
        EXPECT_EQ(S(a->children->content), "first text!") << c.what;
    }
}

TEST_F(TextPool, CopiesIntoAnotherDocumentOutliveTheOriginal) {
    Doc src = read(kDoc);
    ASSERT_NE(src, nullptr);
    Doc dst(xmlNewDoc(X("1.0")));
    ASSERT_NE(dst, nullptr);
    xmlNode *copy = xmlDocCopyNode(xmlDocGetRootElement(src.get()), dst.get(), 1);
    ASSERT_NE(copy, nullptr);
    xmlDocSetRootElement(dst.get(), copy);
    Doc whole(xmlCopyDoc(src.get(), 1));
    src.reset();
    EXPECT_EQ(testsupport::dump(dst.get(), copy),
              "<a v=\"first value\">first text<b w=\"second value\"/>second text<!--c-->third "
              "text</a>");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(testsupport::dump(whole.get(), xmlDocGetRootElement(whole.get())),
              testsupport::dump(dst.get(), copy));
}

// The pull reader frees the nodes it has passed: their texts must go with
// them rather than stay in pools that grow with the document.
TEST_F(TextPool, ReaderModeKeepsTextsOutOfThePools) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    ctxt->parseMode = XML_PARSE_READER;
    const std::string text = kDoc;
    Doc d(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                            0));
    xmlFreeParserCtxt(ctxt);
    ASSERT_NE(d, nullptr);
    xmlNode *a = xmlDocGetRootElement(d.get());
    EXPECT_EQ(S(a->children->content), "first text");
    EXPECT_EQ(xmlDictOwns(d->dict, a->children->content), 0);
    EXPECT_EQ(xmlDictOwns(d->dict, a->properties->children->content), 0);
    // Unlinked and freed one at a time, as the reader does.
    while (a->children != nullptr) {
        xmlNode *c = a->children;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
    }
}

TEST_F(TextPool, WithoutADictionaryTextsAreTheNodesOwn) {
    Doc d = read(kDoc, XML_PARSE_NODICT);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dict, nullptr);
    xmlNode *a = xmlDocGetRootElement(d.get());
    xmlNodeAddContent(a->children, X("!"));
    EXPECT_EQ(S(a->children->content), "first text!");
}

}  // namespace
