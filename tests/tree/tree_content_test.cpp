// Node content: string values, value strings to node lists and back,
// setters, appenders, merging, renaming and the text predicates.
#include "tree/tree_fixture.h"

#include <string>

namespace {

using namespace treetest;

// Feeds strings and hand-built nodes to the tree's content functions and compares what results.
// Value strings are parsed into node lists and checked through shape(); lists passed to
// xmlAddChildList become root's children and are read back as strings. Tests that need entities
// call declare() before parsing, so that the reference nodes can link to the declaration.
class TreeContent : public RootedTreeTest {
protected:
    TreeContent() : RootedOver(nullptr, "root") {}
    // A list rendered as kinds and texts: 'text' for text, &name; for refs.
    static std::string shape(const xmlNode *list) {
        std::string out;
        for (const xmlNode *n = list; n != nullptr; n = n->next) {
            if (n->type == XML_TEXT_NODE)
                out += "'" + S(n->content) + "'";
            else if (n->type == XML_ENTITY_REF_NODE)
                out += "&" + S(n->name) + ";";
            else
                out += "?";
        }
        return out;
    }
    xmlEntityPtr declare(const char *name, const char *value) {
        // Adding an entity to a document needs an internal subset, so the first call creates it
        // and later ones reuse it.
        if (doc->intSubset == nullptr)
            xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
        return xmlAddDocEntity(doc, X(name), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X(value));
    }
};

TEST_F(TreeContent, ValueStringsBecomeTextAndReferenceNodes) {
    struct Case {
        const char *value;
        const char *shape;
        int code;  // expected report, 0 for none
    } cases[] = {
        {"a&#x41;b", "'aAb'", 0},
        {"a&#x4G;b", "'aG;b'", XML_TREE_INVALID_HEX},
        {"&#0;", "", 0},
        {"&#65", "", XML_TREE_INVALID_DEC},
        {"&#;&#x;x", "'x'", 0},
        {"x&;y", "'xy'", 0},
        {"x&amp;y&lt;", "'x&y<'", 0},
        {"&#233;&#x10000;", "'\xC3\xA9\xF0\x90\x80\x80'", 0},
        {"&#xD800;&#x110000;z", "'z'", 0},
        {"&#99999999999999999999;", "", 0},
        {"a&undeclared;b", "'a'&undeclared;'b'", 0},
        {"", "", 0},
    };
    // In a&#x4G;b the digit 4 is dropped with the broken reference and text goes on at G. Zero,
    // surrogate, out-of-range and overlong numbers vanish without a report, whereas &#65 is
    // reported because the end of the string comes where a digit or semicolon is due. An
    // undeclared name still becomes a reference node.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        testsupport::ErrorCapture errors;
        xmlNodePtr list = xmlStringGetNodeList(doc, X(c.value));
        EXPECT_EQ(shape(list), c.shape);
        if (c.code != 0) {
            EXPECT_TRUE(errors.has(XML_FROM_TREE, c.code));
        } else {
            EXPECT_TRUE(errors.empty());
        }
        xmlFreeNodeList(list);
    }
}

TEST_F(TreeContent, UnterminatedReferences) {
    testsupport::ErrorCapture errors;
    EXPECT_EQ(xmlStringGetNodeList(doc, X("a&b")), nullptr);
    const testsupport::Report *r = errors.find(XML_FROM_TREE, XML_TREE_UNTERMINATED_ENTITY);
    ASSERT_NE(r, nullptr);
    // The name is right-aligned to 15 columns: 14 spaces and then b.
    EXPECT_EQ(r->message, "unterminated entity reference " + std::string(14, ' ') + "b\n");
    // The bounded form keeps what it built before the reference.
    xmlNodePtr partial = xmlStringLenGetNodeList(doc, X("a&e;b&c"), 7);
    EXPECT_EQ(shape(partial), "'a'&e;");
    xmlFreeNodeList(partial);
    EXPECT_EQ(xmlStringLenGetNodeList(doc, X("a&b"), 3), nullptr);
    // Cut by the length inside a reference.
    partial = xmlStringLenGetNodeList(doc, X("xy&amp;"), 4);
    EXPECT_EQ(partial, nullptr);
    // A bounded value need not be terminated, not even for the report.
    auto *raw = static_cast<xmlChar *>(std::malloc(4));
    std::memcpy(raw, "a&bc", 4);
    errors.clear();
    EXPECT_EQ(xmlStringLenGetNodeList(doc, raw, 4), nullptr);
    r = errors.find(XML_FROM_TREE, XML_TREE_UNTERMINATED_ENTITY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->str1, "bc");
    std::memcpy(raw, "x&#x", 4);
    xmlNodePtr cut = xmlStringLenGetNodeList(doc, raw, 4);
    EXPECT_EQ(shape(cut), "'x'");
    xmlFreeNodeList(cut);
    std::free(raw);
    // A value that yields nothing gives one empty text node.
    xmlNodePtr empty = xmlStringLenGetNodeList(doc, X("abc"), 0);
    EXPECT_EQ(shape(empty), "''");
    xmlFreeNodeList(empty);
    empty = xmlStringLenGetNodeList(doc, X("&#0;"), 4);
    EXPECT_EQ(shape(empty), "''");
    xmlFreeNodeList(empty);
}

TEST_F(TreeContent, EntityReferencesExpandInContent) {
    declare("e", "x");
    xmlNodePtr list = xmlStringGetNodeList(doc, X("a&e;b"));
    EXPECT_EQ(shape(list), "'a'&e;'b'");
    xmlAddChildList(root, list);
    EXPECT_EQ(content(root), "axb");
    EXPECT_EQ(content(root->children->next), "x");
    // xmlNewReference strips the & and ; from the name. With no such entity there is no content,
    // and the helper shows null as (null).
    xmlNodePtr missing = xmlNewReference(doc, X("&nope;"));
    EXPECT_EQ(content(missing), "(null)");
    xmlFreeNode(missing);
    // Rendered back, with and without expansion.
    EXPECT_EQ(take(xmlNodeListGetString(doc, root->children, 1)), "axb");
    EXPECT_EQ(take(xmlNodeListGetString(doc, root->children, 0)), "a&e;b");
    EXPECT_EQ(take(xmlNodeListGetRawString(doc, root->children, 0)), "a&e;b");
}

TEST_F(TreeContent, SelfReferencingEntityDoesNotLoop) {
    xmlEntityPtr e = declare("e", "x&e;");
    ASSERT_NE(e, nullptr);
    // Building the first reference to the entity parses its value into children. The inner &e; is
    // met while that is under way and must stay without children, or a walk down the tree would
    // never end.
    xmlNodePtr list = xmlStringGetNodeList(doc, X("&e;"));
    xmlAddChildList(root, list);
    // The entity's own children hold a reference that is not linked back.
    ASSERT_NE(e->children, nullptr);
    EXPECT_EQ(shape(e->children), "'x'&e;");
    EXPECT_EQ(e->children->next->children, nullptr);
    EXPECT_EQ(content(root), "x");
    EXPECT_EQ(take(xmlNodeListGetString(doc, root->children, 1)), "x");
    // The mark is set just while the entity is being expanded. Left behind, it would make later
    // expansions come out empty.
    EXPECT_EQ(e->flags & XML_ENT_EXPANDING, 0);
}

TEST_F(TreeContent, MutuallyRecursiveEntitiesExpandOncePerLevel) {
    declare("a", "1&b;");
    declare("b", "2&a;");
    xmlAddChildList(root, xmlStringGetNodeList(doc, X("&a;")));
    // Each entity expands once on the way down; the inner reference back
    // to the entity being expanded adds nothing.
    EXPECT_EQ(content(root), "12");
    EXPECT_EQ(take(xmlNodeListGetString(doc, root->children, 1)), "12");
    EXPECT_EQ(take(xmlNodeListGetRawString(doc, root->children, 1)), "12");
}

TEST_F(TreeContent, StringValuesPerKind) {
    xmlNodePtr a = xmlNewChild(root, nullptr, X("a"), X("one"));
    xmlAddChild(a, xmlNewCDataBlock(doc, X("two"), 3));
    xmlAddChild(a, xmlNewDocComment(doc, X("hidden")));
    xmlAddChild(a, xmlNewDocPI(doc, X("pi"), X("hidden")));
    xmlNewChild(a, nullptr, X("b"), X("three"));
    EXPECT_EQ(content(root), "onetwothree");
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(doc)), "onetwothree");
    EXPECT_EQ(content(a->children->next->next), "hidden");
    xmlAttrPtr empty = xmlNewProp(root, X("e"), nullptr);
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(empty)), "");
    // An xmlNs can pass as a node here because its type field lies where a node's does; its URI is
    // its content.
    xmlNsPtr ns = xmlNewNs(root, X("urn:ns"), X("n"));
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(ns)), "urn:ns");
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(dtd)), "(null)");

    xmlBufferPtr legacy = xmlBufferCreate();
    EXPECT_EQ(xmlNodeBufGetContent(legacy, root), 0);
    EXPECT_EQ(S(xmlBufferContent(legacy)), "onetwothree");
    EXPECT_EQ(xmlNodeBufGetContent(nullptr, root), -1);
    xmlBufferFree(legacy);
    EXPECT_EQ(xmlBufGetNodeContent(nullptr, root), -1);
}

TEST_F(TreeContent, ListStringsEscapeByContext) {
    xmlAttrPtr attr = xmlNewProp(root, X("a"), X("q\"<&"));
    xmlNodePtr elem = xmlNewChild(root, nullptr, X("e"), nullptr);
    // The text is added as a node of its own because xmlNewChild parses its content argument for
    // references, and this value ends in a bare &.
    xmlAddChild(elem, xmlNewDocText(doc, X("q\"<&")));
    std::string inAttr = take(xmlNodeListGetString(doc, attr->children, 0));
    std::string inElem = take(xmlNodeListGetString(doc, elem->children, 0));
    // The entity escapers decide: outside HTML documents attribute text is
    // escaped like element text, the double quote included in neither.
    EXPECT_EQ(inAttr, "q\"&lt;&amp;");
    EXPECT_EQ(inElem, "q\"&lt;&amp;");
    EXPECT_EQ(take(xmlNodeListGetString(doc, elem->children, 1)), "q\"<&");
    // The raw form escapes the special characters only, the quote included.
    EXPECT_EQ(take(xmlNodeListGetRawString(doc, elem->children, 0)), "q&quot;&lt;&amp;");
    EXPECT_EQ(take(xmlNodeListGetRawString(doc, attr->children, 1)), "q\"<&");
    EXPECT_EQ(xmlNodeListGetString(doc, nullptr, 0), nullptr);
}

TEST_F(TreeContent, SetContentOnAnElementKeepsOldChildrenWhenParsingFails) {
    xmlNodePtr e = xmlNewChild(root, nullptr, X("e"), X("old"));
    testsupport::ErrorCapture errors;
    // The new value is parsed before the old children are given up, so a failed parse leaves the
    // element as it was.
    xmlNodeSetContent(e, X("broken &ref"));
    EXPECT_TRUE(errors.has(XML_FROM_TREE, XML_TREE_UNTERMINATED_ENTITY));
    EXPECT_EQ(content(e), "old");
    xmlNodeSetContent(e, X("new &amp; better"));
    EXPECT_EQ(content(e), "new & better");
    EXPECT_EQ(e->children->parent, e);
    EXPECT_EQ(e->last, e->children);
    xmlNodeSetContent(e, nullptr);
    EXPECT_EQ(e->children, nullptr);
    xmlNodeSetContentLen(e, X("abcdef"), 3);
    EXPECT_EQ(content(e), "abc");
}

// Only the length-taking setter treats a notation as text-like; a negative
// length sets empty content.
TEST_F(TreeContent, LengthSetterAlsoTakesNotationsAndNegativeLengths) {
    xmlNodePtr n = xmlNewDocText(doc, X("old"));
    // The type is forced by hand to reach the notation case and must be set back to text before
    // the setters below and the final free.
    n->type = XML_NOTATION_NODE;
    xmlNodeSetContent(n, X("whole"));
    EXPECT_EQ(S(n->content), "old");
    xmlNodeSetContentLen(n, X("abcdef"), 2);
    EXPECT_EQ(S(n->content), "ab");
    n->type = XML_TEXT_NODE;
    xmlNodeSetContentLen(n, X("abc"), -5);
    EXPECT_EQ(S(n->content), "");
    xmlNodeSetContent(n, X("whole"));
    EXPECT_EQ(S(n->content), "whole");
    xmlFreeNode(n);

    xmlNodePtr e = xmlNewChild(root, nullptr, X("e"), X("old"));
    xmlNodeSetContentLen(e, X("a&amp;b!"), 7);
    EXPECT_EQ(content(e), "a&b");
    xmlNodeSetContentLen(e, X("abc"), -1);
    EXPECT_EQ(content(e), "");
}

TEST_F(TreeContent, SettersCopyOutSharedContent) {
    doc->dict = xmlDictCreate();
    // Made without content, so that pointing it at the dictionary's string loses no allocation.
    // That string is shared, so appending has to build a new one.
    xmlNodePtr t = xmlAddChild(root, xmlNewDocText(doc, nullptr));
    t->content = const_cast<xmlChar *>(xmlDictLookup(doc->dict, X("dict"), -1));
    xmlNodeAddContent(t, X("+more"));
    EXPECT_EQ(S(t->content), "dict+more");
    EXPECT_FALSE(xmlDictOwns(doc->dict, t->content));

    xmlNodePtr c = xmlAddChild(root, xmlNewDocComment(doc, nullptr));
    // Stores the text in the bytes of the node's own properties field. Such content cannot be
    // freed or grown in place, and once it is replaced the field must be null again, or its
    // leftover bytes would pass for an attribute pointer.
    auto *inside = reinterpret_cast<xmlChar *>(&c->properties);
    std::memcpy(inside, "tiny", 5);
    c->content = inside;
    EXPECT_EQ(xmlTextConcat(c, X("-grown"), 6), 0);
    EXPECT_EQ(S(c->content), "tiny-grown");
    EXPECT_EQ(c->properties, nullptr);
    EXPECT_EQ(xmlTextConcat(root, X("x"), 1), -1);

    xmlNodePtr pi = xmlAddChild(root, xmlNewDocPI(doc, X("p"), nullptr));
    auto *piInside = reinterpret_cast<xmlChar *>(&pi->properties);
    std::memcpy(piInside, "abc", 4);
    pi->content = piInside;
    xmlNodeSetContent(pi, X("replaced"));
    EXPECT_EQ(S(pi->content), "replaced");
    EXPECT_EQ(pi->properties, nullptr);
}

TEST_F(TreeContent, ReferenceSettersNeverTouchTheDeclaration) {
    xmlEntityPtr ent = declare("e", "value");
    xmlNodePtr ref = xmlAddChild(root, xmlNewReference(doc, X("&e;")));
    // The reference borrows the entity's string. The setters may drop that pointer but must
    // neither free nor change what it points to, since the declaration still uses it.
    ASSERT_EQ(ref->content, ent->content);
    xmlNodeAddContent(ref, X("more"));
    EXPECT_EQ(S(ent->content), "value");
    xmlNodeSetContent(ref, X("other"));
    EXPECT_EQ(S(ent->content), "value");
    EXPECT_EQ(ref->children, nullptr);
    EXPECT_EQ(ref->content, nullptr);
    EXPECT_EQ(doc->intSubset->entities != nullptr, true);
    EXPECT_EQ(xmlGetDocEntity(doc, X("e")), ent);
}

TEST_F(TreeContent, AppendersMergeIntoTheLastTextChild) {
    xmlNodeAddContent(root, X("a"));
    xmlNodeAddContentLen(root, X("bcd"), 2);
    EXPECT_EQ(root->children, root->last);
    EXPECT_EQ(content(root), "abc");
    xmlNodeAddContentLen(root, X("zzz"), 0);
    xmlNodeAddContent(root, X(""));
    EXPECT_EQ(content(root), "abc");

    xmlNodePtr t1 = xmlNewDocText(doc, X("x"));
    xmlNodePtr t2 = xmlNewDocText(doc, X("y"));
    // A merge frees the second node, so t2 must not be touched afterwards. When the kinds differ,
    // the first is returned unchanged and the second stays the caller's, as with c below.
    EXPECT_EQ(xmlTextMerge(t1, t2), t1);
    EXPECT_EQ(S(t1->content), "xy");
    EXPECT_EQ(xmlTextMerge(nullptr, t1), t1);
    xmlNodePtr c = xmlNewDocComment(doc, X("c"));
    EXPECT_EQ(xmlTextMerge(t1, c), t1);
    xmlFreeNode(c);
    xmlFreeNode(t1);
}

TEST_F(TreeContent, RenamingFollowsTheDictionaryRule) {
    doc->dict = xmlDictCreate();
    xmlNodePtr e = xmlNewChild(root, nullptr, X("old"), nullptr);
    xmlNodeSetName(e, X("new"));
    EXPECT_EQ(S(e->name), "new");
    EXPECT_TRUE(xmlDictOwns(doc->dict, e->name));
    xmlNodeSetName(reinterpret_cast<xmlNodePtr>(doc), X("docname"));
    EXPECT_EQ(S(reinterpret_cast<const xmlChar *>(doc->name)), "docname");
    xmlNodePtr t = xmlAddChild(e, xmlNewDocText(doc, X("t")));
    // Text nodes share one static name, so a rename must leave it alone; the comparison is by
    // pointer.
    xmlNodeSetName(t, X("renamed"));
    EXPECT_EQ(t->name, xmlStringText);

    xmlDocPtr html = xmlNewDoc(nullptr);
    html->type = XML_HTML_DOCUMENT_NODE;
    xmlNodeSetName(reinterpret_cast<xmlNodePtr>(html), X("x"));
    EXPECT_EQ(html->name, nullptr);
    xmlFreeDoc(html);
}

TEST_F(TreeContent, TextPredicates) {
    struct Case {
        xmlNodePtr node;
        int text;
        int blank;
    };
    xmlNodePtr blankCdata = xmlNewCDataBlock(doc, X(" \n"), 2);
    xmlNodePtr blankText = xmlNewDocText(doc, X(" \t\r\n"));
    xmlNodePtr nullText = xmlNewDocText(doc, nullptr);
    xmlNodePtr word = xmlNewDocText(doc, X(" a "));
    xmlNodePtr comment = xmlNewDocComment(doc, X(" "));
    // Blank is judged for text and CDATA only, and null content counts as blank; a comment holding
    // a space does not. The last row passes null to both predicates, and xmlFreeNode accepts null
    // too.
    Case cases[] = {
        {blankCdata, 0, 1}, {blankText, 1, 1}, {nullText, 1, 1},
        {word, 1, 0},       {comment, 0, 0},   {nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(xmlNodeIsText(c.node), c.text);
        EXPECT_EQ(xmlIsBlankNode(c.node), c.blank);
        xmlFreeNode(c.node);
    }
}

}  // namespace
