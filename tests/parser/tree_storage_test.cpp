// Where a parsed tree keeps its strings and records. Text and attribute
// values live in the document dictionary's text pools: the builder grows
// the last one in place, every setter and merge copies a pooled text out
// before changing it, moves to another document take copies, the pull
// reader's nodes never use the pools. Node and attribute records come from
// blocks that go when their last record goes, whichever document or thread
// has it by then. Every block comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ostrel2/dict.h>
#include <ostrel2/parser.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/memory_checked.h"
#include "support/test_support.h"
#include "tree/tree_internal.h"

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

// Short texts are copied into the pools by widths that depend on their
// length: every length up to past the widest short copy, stored whole and
// joined from two pieces across a reference, keeps its own bytes, and its
// neighbours theirs.
TEST_F(TextPool, TextsOfEveryShortLengthKeepTheirBytes) {
    auto text = [](std::size_t len, std::size_t salt) {
        std::string t;
        for (std::size_t i = 0; i < len; i++) t += static_cast<char>('a' + (i * 7 + salt) % 26);
        return t;
    };
    std::string doc = "<r>";
    std::vector<std::string> want, wantValue;
    for (std::size_t len = 1; len <= 70; len++) {
        // Markup other than a tag follows, so that no text is interned.
        want.push_back(text(len, len));
        wantValue.push_back(text(len, len + 1));
        doc += "<e v='" + wantValue.back() + "'>" + want.back() + "<!--c--></e>";
        for (std::size_t cut : {std::size_t{0}, len / 3, len}) {
            const std::string head = text(cut, len + 2), tail = text(len - cut, len + 3);
            want.push_back(head + "&" + tail);
            wantValue.push_back(text(len, len + 4));
            doc += "<e v='" + wantValue.back() + "'>" + head + "&amp;" + tail + "<!--c--></e>";
        }
    }
    doc += "</r>";
    Doc d = read(doc);
    ASSERT_NE(d, nullptr);
    std::size_t i = 0;
    for (xmlNode *e = xmlDocGetRootElement(d.get())->children; e != nullptr; e = e->next, i++) {
        ASSERT_LT(i, want.size());
        ASSERT_NE(e->children, nullptr);
        EXPECT_EQ(S(e->children->content), want[i]) << "text " << i;
        EXPECT_TRUE(pooled(d.get(), e->children->content)) << "text " << i;
        ASSERT_NE(e->properties, nullptr);
        ASSERT_NE(e->properties->children, nullptr);
        EXPECT_EQ(S(e->properties->children->content), wantValue[i]) << "value " << i;
    }
    EXPECT_EQ(i, want.size());
}

// Enough text for pools of megabytes, whose room is prepared a window at
// a time ahead of the texts: texts stored and texts joined across a
// reference land wherever a window ends, and each keeps its bytes.
TEST_F(TextPool, TextsAcrossManyLargePoolsKeepTheirBytes) {
    std::string doc = "<r>";
    std::vector<std::string> want;
    std::mt19937 rng(11);
    for (int i = 0; doc.size() < (6u << 20); i++) {
        // 40..3000 bytes, joined from two pieces by a reference on odd i.
        const std::size_t len = 40 + rng() % 2960;
        std::string text(len, static_cast<char>('a' + i % 26));
        text[0] = static_cast<char>('A' + i % 26);
        if (i % 2) {
            doc += "<e>" + text.substr(0, len / 2) + "&amp;" + text.substr(len / 2) + "</e>";
            want.push_back(text.substr(0, len / 2) + "&" + text.substr(len / 2));
        } else {
            doc += "<e>" + text + "</e>";
            want.push_back(text);
        }
    }
    doc += "</r>";
    Doc d = read(doc);
    ASSERT_NE(d, nullptr);
    std::size_t i = 0, pooledCount = 0;
    for (xmlNode *e = xmlDocGetRootElement(d.get())->children; e != nullptr; e = e->next, i++) {
        ASSERT_LT(i, want.size());
        ASSERT_NE(e->children, nullptr);
        ASSERT_EQ(e->children->next, nullptr);
        ASSERT_EQ(S(e->children->content), want[i]) << "text " << i;
        if (pooled(d.get(), e->children->content)) pooledCount++;
    }
    EXPECT_EQ(i, want.size());
    // A joined text that no longer fits its pool moves to a block of its
    // own; the others stay pooled.
    EXPECT_GT(pooledCount, want.size() * 9 / 10);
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

// A context read again and again keeps one dictionary: its pools take the
// texts of one document only, or they would hold every document's texts for
// as long as the context lives.
TEST_F(TextPool, AReusedContextPoolsTheTextsOfOneDocument) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    const std::string text = kDoc;
    auto readOne = [&] {
        return Doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                     nullptr, 0));
    };
    Doc first = readOne();
    Doc second = readOne();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->dict, second->dict);
    EXPECT_TRUE(pooled(first.get(), xmlDocGetRootElement(first.get())->children->content));
    EXPECT_EQ(xmlDictOwns(second->dict, xmlDocGetRootElement(second.get())->children->content), 0);
    first.reset();
    Doc third = readOne();
    ASSERT_NE(third, nullptr);
    xmlNode *a = xmlDocGetRootElement(third.get());
    EXPECT_EQ(xmlDictOwns(third->dict, a->children->content), 0);
    EXPECT_EQ(xmlDictOwns(third->dict, a->properties->children->content), 0);
    EXPECT_EQ(S(a->children->content), "first text");
    xmlFreeParserCtxt(ctxt);
}

TEST_F(TextPool, WithoutADictionaryTextsAreTheNodesOwn) {
    Doc d = read(kDoc, XML_PARSE_NODICT);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dict, nullptr);
    xmlNode *a = xmlDocGetRootElement(d.get());
    xmlNodeAddContent(a->children, X("!"));
    EXPECT_EQ(S(a->children->content), "first text!");
}

// ---- records ----------------------------------------------------------------

class NodeRecords : public testsupport::MemoryChecked {};

// Sets every member of a record to a pattern, member by member as code
// using the records does.
void *pattern() { return reinterpret_cast<void *>(std::uintptr_t{0xA5A5A5A5A5A5A5A5ull}); }

void fillMembers(xmlNode *n) {
    n->_private = pattern();
    n->type = static_cast<xmlElementType>(0x5A5A5A5A);
    n->name = static_cast<const xmlChar *>(pattern());
    n->children = n->last = n->parent = n->next = n->prev = static_cast<xmlNode *>(pattern());
    n->doc = static_cast<xmlDoc *>(pattern());
    n->ns = n->nsDef = static_cast<xmlNs *>(pattern());
    n->content = static_cast<xmlChar *>(pattern());
    n->properties = static_cast<xmlAttr *>(pattern());
    n->psvi = pattern();
    n->line = n->extra = 0xA5A5;
}

void fillMembers(xmlAttr *a) {
    a->_private = pattern();
    a->type = static_cast<xmlElementType>(0x5A5A5A5A);
    a->name = static_cast<const xmlChar *>(pattern());
    a->children = a->last = a->parent = static_cast<xmlNode *>(pattern());
    a->next = a->prev = static_cast<xmlAttr *>(pattern());
    a->doc = static_cast<xmlDoc *>(pattern());
    a->ns = static_cast<xmlNs *>(pattern());
    a->atype = static_cast<xmlAttributeType>(0x5A5A5A5A);
    a->psvi = pattern();
}

TEST_F(NodeRecords, ABlockServesHundredsAndGoesWithItsLastRecord) {
    if (!ostrel2::tree::recordBlocksInUse()) GTEST_SKIP() << "records are allocated one by one";
    const int before = xmlMemBlocks();
    // One cursor for each record size, as the builder keeps them.
    ostrel2::tree::RecordCursor nodes, attrs;
    std::vector<void *> records;
    for (int i = 0; i < 1200; ++i) {
        const std::size_t size = i % 2 ? sizeof(xmlNode) : sizeof(xmlAttr);
        void *r = ostrel2::tree::takeNodeRecord(i % 2 ? &nodes : &attrs, size);
        ASSERT_NE(r, nullptr);
        // Every member zeroed, and apart from every other record: filling
        // all of them does not disturb the release below.
        if (size == sizeof(xmlNode)) {
            auto *n = static_cast<xmlNode *>(r);
            EXPECT_TRUE(n->_private == nullptr && n->type == 0 && n->name == nullptr &&
                        n->children == nullptr && n->last == nullptr && n->parent == nullptr &&
                        n->next == nullptr && n->prev == nullptr && n->doc == nullptr &&
                        n->ns == nullptr && n->content == nullptr && n->properties == nullptr &&
                        n->nsDef == nullptr && n->psvi == nullptr && n->line == 0 &&
                        n->extra == 0);
            fillMembers(n);
        } else {
            auto *a = static_cast<xmlAttr *>(r);
            EXPECT_TRUE(a->_private == nullptr && a->type == 0 && a->name == nullptr &&
                        a->children == nullptr && a->last == nullptr && a->parent == nullptr &&
                        a->next == nullptr && a->prev == nullptr && a->doc == nullptr &&
                        a->ns == nullptr && a->atype == 0 && a->psvi == nullptr);
            fillMembers(a);
        }
        records.push_back(r);
    }
    EXPECT_LE(xmlMemBlocks() - before, 5);
    ostrel2::tree::closeRecordCursor(&nodes);
    ostrel2::tree::closeRecordCursor(&attrs);
    std::shuffle(records.begin(), records.end(), std::mt19937(7));
    for (void *r : records) ostrel2::tree::releaseNodeRecord(r);
    EXPECT_EQ(xmlMemBlocks(), before);
    // Released before the cursor closes: the block waits for the close.
    void *r = ostrel2::tree::takeNodeRecord(&nodes, sizeof(xmlNode));
    ASSERT_NE(r, nullptr);
    ostrel2::tree::releaseNodeRecord(r);
    EXPECT_EQ(xmlMemBlocks(), before + 1);
    ostrel2::tree::closeRecordCursor(&nodes);
    EXPECT_EQ(xmlMemBlocks(), before);
}

// A free walk's batch of releases: records of three blocks and records of
// their own, released in turns so that the batch keeps changing which two
// blocks it counts for. No block goes while one of its records lives (the
// counts of a block dropped from the batch go to the block itself), at
// most the two blocks it counts for wait for the flush, and the records of
// their own go at once.
TEST_F(NodeRecords, BatchedReleasesKeepTheirBlocksUntilFlushed) {
    if (!ostrel2::tree::recordBlocksInUse()) GTEST_SKIP() << "records are allocated one by one";
    const int before = xmlMemBlocks();
    ostrel2::tree::RecordCursor a, b, attrs;
    std::vector<void *> ofA, ofB, ofAttrs, own;
    for (int i = 0; i < 40; ++i) {
        ofA.push_back(ostrel2::tree::takeNodeRecord(&a, sizeof(xmlNode)));
        ofB.push_back(ostrel2::tree::takeNodeRecord(&b, sizeof(xmlNode)));
        ofAttrs.push_back(ostrel2::tree::takeNodeRecord(&attrs, sizeof(xmlAttr)));
        own.push_back(ostrel2::tree::takeNodeRecord(nullptr, sizeof(xmlNode)));
    }
    for (auto *v : {&ofA, &ofB, &ofAttrs, &own})
        for (void *r : *v) ASSERT_NE(r, nullptr);
    ostrel2::tree::closeRecordCursor(&a);
    ostrel2::tree::closeRecordCursor(&b);
    ostrel2::tree::closeRecordCursor(&attrs);
    EXPECT_EQ(xmlMemBlocks(), before + 3 + 40);
    {
        ostrel2::tree::ReleaseBatch batch;
        // Runs of one, two and three records of a block, blocks in
        // changing order, records of their own in between.
        std::vector<std::vector<void *> *> order = {&ofA, &ofB, &ofAttrs, &ofA, &ofA, &ofAttrs,
                                                    &own, &ofB, &ofB, &ofB, &ofA, &own, &ofAttrs};
        std::size_t at[4] = {0, 0, 0, 0};
        auto index = [&](std::vector<void *> *v) {
            return v == &ofA ? 0 : v == &ofB ? 1 : v == &ofAttrs ? 2 : 3;
        };
        // All but the last record of each block first.
        for (bool more = true; more;) {
            more = false;
            for (std::vector<void *> *v : order) {
                std::size_t &i = at[index(v)];
                if (i + (v == &own ? 0 : 1) >= v->size()) continue;
                batch.release((*v)[i++]);
                more = true;
            }
        }
        EXPECT_EQ(xmlMemBlocks(), before + 3);
        for (auto *v : {&ofAttrs, &ofB, &ofA}) batch.release(v->back());
        EXPECT_GE(xmlMemBlocks(), before + 1);
        EXPECT_LE(xmlMemBlocks(), before + 2);
        batch.flush();
        EXPECT_EQ(xmlMemBlocks(), before);
        // Used again after a flush, and flushed by its destructor.
        void *r = ostrel2::tree::takeNodeRecord(&a, sizeof(xmlNode));
        ASSERT_NE(r, nullptr);
        ostrel2::tree::closeRecordCursor(&a);
        batch.release(r);
        EXPECT_EQ(xmlMemBlocks(), before + 1);
    }
    EXPECT_EQ(xmlMemBlocks(), before);
}

// A document of many blocks of records; nodes taken out of it live on.
std::string manyNodes() {
    std::string d = "<r>";
    for (int i = 0; i < 2000; ++i)
        d += "<e n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</e>";
    return d + "</r>";
}

TEST_F(NodeRecords, NodesOutliveTheirDocumentAndMoveOn) {
    Doc src = read(manyNodes());
    ASSERT_NE(src, nullptr);
    xmlNode *r = xmlDocGetRootElement(src.get());
    // Every 100th element moves to another document; the first document
    // goes while they live on in blocks it shared.
    std::vector<xmlNode *> kept;
    int i = 0;
    for (xmlNode *e = r->children; e != nullptr; ++i) {
        xmlNode *next = e->next;
        if (i % 100 == 0) {
            xmlUnlinkNode(e);
            kept.push_back(e);
        }
        e = next;
    }
    Doc dst(xmlNewDoc(X("1.0")));
    ASSERT_NE(dst, nullptr);
    xmlNode *top = xmlNewDocNode(dst.get(), nullptr, X("top"), nullptr);
    xmlDocSetRootElement(dst.get(), top);
    // Half go under the new root, half stay unlinked but belong to the new
    // document.
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k % 2 == 0)
            xmlAddChild(top, kept[k]);
        else
            xmlSetTreeDoc(kept[k], dst.get());
    }
    src.reset();
    for (size_t k = 0; k < kept.size(); ++k) {
        const std::string n = std::to_string(k * 100);
        EXPECT_EQ(testsupport::dump(dst.get(), kept[k]),
                  "<e n=\"" + n + "\">text " + n + "</e>");
    }
    // Those never linked anywhere go one by one.
    for (size_t k = 1; k < kept.size(); k += 2) xmlFreeNode(kept[k]);
}

// Comments take their records from the blocks too, wherever they stand (prolog,
// internal subset, content), and are freed or moved on like other nodes.
TEST_F(NodeRecords, CommentsShareTheBlocksAndLiveOn) {
    std::string text = "<!--prolog--><!DOCTYPE r [<!--in subset-->]><r>";
    for (int i = 0; i < 2000; ++i) text += "<!--c" + std::to_string(i) + "-->";
    text += "</r>";
    const int before = xmlMemBlocks();
    xmlDoc *raw = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0);
    ASSERT_NE(raw, nullptr);
    Doc src(raw);
    // One allocation for each comment's text; the records cost a few blocks.
    if (ostrel2::tree::recordBlocksInUse()) {
        EXPECT_LT(xmlMemBlocks() - before, 2000 + 100);
    }
    ASSERT_NE(src->intSubset, nullptr);
    ASSERT_NE(src->intSubset->children, nullptr);
    EXPECT_EQ(src->intSubset->children->type, XML_COMMENT_NODE);
    EXPECT_EQ(S(src->intSubset->children->content), "in subset");
    EXPECT_EQ(src->children->type, XML_COMMENT_NODE);
    EXPECT_EQ(S(src->children->content), "prolog");
    Doc dst(xmlNewDoc(X("1.0")));
    ASSERT_NE(dst, nullptr);
    xmlNode *top = xmlNewDocNode(dst.get(), nullptr, X("top"), nullptr);
    xmlDocSetRootElement(dst.get(), top);
    xmlNode *r = xmlDocGetRootElement(src.get());
    int i = 0;
    for (xmlNode *c = r->children; c != nullptr; ++i) {
        xmlNode *next = c->next;
        EXPECT_EQ(c->type, XML_COMMENT_NODE);
        EXPECT_EQ(c->name, xmlStringComment);
        EXPECT_EQ(S(c->content), "c" + std::to_string(i));
        if (i % 3 == 0) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (i % 3 == 1) {
            xmlUnlinkNode(c);
            xmlAddChild(top, c);
        }
        c = next;
    }
    EXPECT_EQ(i, 2000);
    src.reset();
    i = 1;
    for (xmlNode *c = top->children; c != nullptr; c = c->next, i += 3)
        EXPECT_EQ(testsupport::dump(dst.get(), c), "<!--c" + std::to_string(i) + "-->");
    dst.reset();
    EXPECT_EQ(xmlMemBlocks(), before);
}

TEST_F(NodeRecords, FreedOneByOneInAnyOrder) {
    Doc d = read(manyNodes());
    ASSERT_NE(d, nullptr);
    xmlNode *r = xmlDocGetRootElement(d.get());
    std::vector<xmlNode *> all;
    for (xmlNode *e = r->children; e != nullptr; e = e->next) all.push_back(e);
    std::shuffle(all.begin(), all.end(), std::mt19937(11));
    for (xmlNode *e : all) {
        xmlAttr *a = e->properties;
        xmlUnlinkNode(e);
        ASSERT_EQ(xmlRemoveProp(a), 0);
        xmlFreeNode(e);
    }
    EXPECT_EQ(r->children, nullptr);
}

TEST_F(NodeRecords, ParsedInOneThreadFreedInAnother) {
    std::vector<xmlDoc *> docs(4, nullptr);
    const std::string text = manyNodes();
    std::vector<std::thread> parsers;
    for (auto &slot : docs)
        parsers.emplace_back([&slot, &text] {
            slot = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, 0);
        });
    for (auto &t : parsers) t.join();
    for (xmlDoc *doc : docs) ASSERT_NE(doc, nullptr);
    // Half of each tree moves to a document without a dictionary (sharing
    // blocks with the rest, but no strings) and is freed in one thread while
    // the rest goes in another.
    xmlDoc *holder = xmlNewDoc(X("1.0"));
    ASSERT_NE(holder, nullptr);
    std::vector<xmlNode *> taken;
    for (xmlDoc *doc : docs) {
        xmlNode *r = xmlDocGetRootElement(doc);
        for (int i = 0; i < 1000; ++i) {
            xmlNode *e = r->children;
            xmlUnlinkNode(e);
            xmlSetTreeDoc(e, holder);
            taken.push_back(e);
        }
    }
    std::thread freer([&docs] {
        for (xmlDoc *doc : docs) xmlFreeDoc(doc);
    });
    for (xmlNode *e : taken) xmlFreeNode(e);
    freer.join();
    xmlFreeDoc(holder);
}

// A record cleared for use again (as recycled records are) still goes back
// to its block, and the block to the hooks.
TEST_F(NodeRecords, AClearedRecordStillGoesBackToItsBlock) {
    const int before = xmlMemBlocks();
    ostrel2::tree::RecordCursor nodes;
    void *r = ostrel2::tree::takeNodeRecord(&nodes, sizeof(xmlNode));
    ASSERT_NE(r, nullptr);
    fillMembers(static_cast<xmlNode *>(r));
    ostrel2::tree::clearNodeRecord(r, sizeof(xmlNode));
    const auto *n = static_cast<const xmlNode *>(r);
    EXPECT_TRUE(n->type == 0 && n->name == nullptr && n->children == nullptr &&
                n->content == nullptr && n->psvi == nullptr && n->line == 0 && n->extra == 0);
    ostrel2::tree::closeRecordCursor(&nodes);
    ostrel2::tree::releaseNodeRecord(r);
    EXPECT_EQ(xmlMemBlocks(), before);
}

// Every node of a tree is linked both ways to its neighbours and its
// parent, and belongs to the tree's document.
void expectLinked(const xmlNode *parent, const xmlDoc *doc) {
    const xmlNode *prev = nullptr;
    for (const xmlNode *c = parent->children; c != nullptr; c = c->next) {
        EXPECT_EQ(c->parent, parent);
        EXPECT_EQ(c->prev, prev);
        EXPECT_EQ(c->doc, doc);
        if (c->type == XML_ELEMENT_NODE) expectLinked(c, doc);
        prev = c;
    }
    EXPECT_EQ(parent->last, prev);
}

TEST_F(NodeRecords, BuiltTreesAreLinkedBothWays) {
    const std::string text =
        "<!DOCTYPE r [<!ENTITY e '<i>in</i> entity <j/>'>]>"
        "<r xmlns:p='urn:p'>t<a/><p:b x='1'>u<c/><c/>v</p:b>&e;<d>&e;</d><e2/>w</r>";
    for (int options : {0, int{XML_PARSE_NOENT}, int{XML_PARSE_NOBLANKS}, int{XML_PARSE_NODICT}}) {
        Doc d = read(text, options);
        ASSERT_NE(d, nullptr) << options;
        expectLinked(reinterpret_cast<xmlNode *>(d.get()), d.get());
    }
    // Elements parsed into a node of another tree.
    Doc host = read("<host><x/></host>");
    ASSERT_NE(host, nullptr);
    xmlNode *list = nullptr;
    ASSERT_EQ(xmlParseInNodeContext(xmlDocGetRootElement(host.get()), "<f><g/><g/></f><h/>", 19,
                                    0, &list),
              XML_ERR_OK);
    ASSERT_NE(list, nullptr);
    xmlNode *x = xmlDocGetRootElement(host.get())->children;
    ASSERT_NE(xmlAddChildList(x, list), nullptr);
    expectLinked(reinterpret_cast<xmlNode *>(host.get()), host.get());
}

TEST_F(NodeRecords, ParsesCutShortOrFailedGiveTheirBlocksBack) {
    const std::string text = manyNodes();
    // Not well-formed: the tree built so far goes.
    const std::string broken = text.substr(0, text.size() / 2) + "<</r>";
    EXPECT_EQ(xmlReadMemory(broken.data(), static_cast<int>(broken.size()), "t.xml", nullptr,
                            XML_PARSE_NOERROR),
              nullptr);
    Doc recovered(xmlReadMemory(broken.data(), static_cast<int>(broken.size()), "t.xml", nullptr,
                                XML_PARSE_RECOVER | XML_PARSE_NOERROR));
    EXPECT_NE(recovered, nullptr);
    recovered.reset();
    // A push parse stopped halfway, its document taken and freed before the
    // context.
    xmlParserCtxt *push = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "t.xml");
    ASSERT_NE(push, nullptr);
    xmlParseChunk(push, text.data(), static_cast<int>(text.size() / 2), 0);
    xmlFreeDoc(push->myDoc);
    push->myDoc = nullptr;
    xmlFreeParserCtxt(push);
    // A reused context: each document's blocks are its own.
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    Doc first(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                nullptr, 0));
    Doc second(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                 nullptr, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    xmlFreeParserCtxt(ctxt);
    first.reset();
    EXPECT_EQ(testsupport::dump(second.get(), xmlDocGetRootElement(second.get())), text);
}

}  // namespace
