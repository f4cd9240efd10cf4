// Linking, unlinking, replacing, moving between documents and freeing.
#include "tree/tree_fixture.h"

#include <string>

namespace {

using namespace treetest;

// Builds small trees with the library's calls, links, moves, replaces or frees one node, and
// compares the resulting pointers. In the first fixture the helpers append elements to the root
// and turn a child list into a string, checking each back link on the way. The second fixture
// keeps two documents whose DTDs declare an ID and an IDREFS attribute, so that the effect of a
// move or a free on the ID and reference tables shows. Ownership runs through it: a merged or
// replaced node may be freed by the call, while a refused or unlinked one belongs to the test,
// which has to free it before the block count at tear-down.
class TreeLink : public RootedTreeTest {
protected:
    // The constructor only stores the two strings. The document is built in SetUp, once the
    // debugging allocator is in place, so its blocks are counted.
    TreeLink() : RootedOver(nullptr, "root") {}
    // Returns the new last child of root. The document owns it until a test unlinks it, and then
    // the test must free it.
    xmlNodePtr child(const char *name) {
        return xmlAddChild(root, xmlNewDocNode(doc, nullptr, X(name), nullptr));
    }
    // Names of root's children, checking every link on the way.
    std::string names(xmlNodePtr parent = nullptr) {
        // A default argument cannot name the member root, so null stands for it.
        if (parent == nullptr)
            parent = root;
        std::string out;
        // The back link expected of the next child; it starts as null because a first child has no
        // prev.
        xmlNodePtr prev = nullptr;
        for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
            EXPECT_EQ(c->prev, prev);
            EXPECT_EQ(c->parent, parent);
            if (!out.empty())
                out += ",";
            // Text is quoted and an element shows its bare name, so two texts 'ab','cd' differ
            // from one joined 'abcd' and from an element of that name.
            out += c->type == XML_TEXT_NODE ? "'" + S(c->content) + "'" : S(c->name);
            prev = c;
        }
        // With no children prev is still null, so an empty parent must have a null last as well.
        EXPECT_EQ(parent->last, prev);
        return out;
    }
};

TEST_F(TreeLink, AddChildMergesTextIntoTheLastTextChild) {
    xmlNodePtr t1 = xmlAddChild(root, xmlNewDocText(doc, X("ab")));
    xmlNodePtr t2 = xmlNewDocText(doc, X("cd"));
    // The surviving node is returned, not the one passed in, so t2 must not be touched after this
    // call.
    EXPECT_EQ(xmlAddChild(root, t2), t1);  // t2 is freed
    EXPECT_EQ(names(), "'abcd'");
    // Different name pointers never merge.
    xmlNodePtr noenc = xmlNewDocText(doc, X("ef"));
    // This name is a library constant that marks text to be written without escaping; a join with
    // ordinary text would lose the mark.
    noenc->name = xmlStringTextNoenc;
    EXPECT_EQ(xmlAddChild(root, noenc), noenc);
    EXPECT_EQ(names(), "'abcd','ef'");
    // A child added twice stays where it is.
    xmlNodePtr e = child("e");
    // e is already the last child here; the string below must list it once.
    EXPECT_EQ(xmlAddChild(root, e), e);
    EXPECT_EQ(names(), "'abcd','ef',e");
    EXPECT_EQ(xmlAddChild(root, root), nullptr);
    EXPECT_EQ(xmlAddChild(nullptr, e), nullptr);
}

// A text join that cannot grow the text loses nothing: the call says it
// failed, the text in the tree is as it was and the added node remains the
// caller's, with its own text.
TEST_F(TreeLink, ARefusedTextJoinKeepsBothTexts) {
    struct Case {
        const char *name;
        // Joins t (a text node of its own) to in, the text child of root;
        // true when the call reported the failure.
        bool (*join)(xmlNodePtr root, xmlNodePtr in, xmlNodePtr t);
    };
    // The lambdas capture nothing, so they convert to plain function pointers. Calls that return a
    // node report failure as null, xmlTextConcat as -1, and each lambda turns its own sign into
    // true.
    const Case cases[] = {
        {"xmlAddChild", [](xmlNodePtr r, xmlNodePtr, xmlNodePtr t) { return xmlAddChild(r, t) == nullptr; }},
        {"xmlAddChild to text", [](xmlNodePtr, xmlNodePtr in, xmlNodePtr t) { return xmlAddChild(in, t) == nullptr; }},
        {"xmlAddNextSibling", [](xmlNodePtr, xmlNodePtr in, xmlNodePtr t) { return xmlAddNextSibling(in, t) == nullptr; }},
        {"xmlAddPrevSibling", [](xmlNodePtr, xmlNodePtr in, xmlNodePtr t) { return xmlAddPrevSibling(in, t) == nullptr; }},
        {"xmlAddSibling", [](xmlNodePtr, xmlNodePtr in, xmlNodePtr t) { return xmlAddSibling(in, t) == nullptr; }},
        {"xmlTextMerge", [](xmlNodePtr, xmlNodePtr in, xmlNodePtr t) { return xmlTextMerge(in, t) == nullptr; }},
        {"xmlTextConcat", [](xmlNodePtr, xmlNodePtr in, xmlNodePtr t) { return xmlTextConcat(in, t->content, 2) == -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlNodePtr in = xmlAddChild(root, xmlNewDocText(doc, X("ab")));
        xmlNodePtr t = xmlNewDocText(doc, X("cd"));
        ASSERT_NE(t, nullptr);
        bool failed = false;
        {
            // The inner block confines the failing allocator to the join; the checks and the frees
            // below run after it is destroyed.
            testsupport::FailPolicy policy;
            policy.failFrom = 0;
            testsupport::FailingAllocator failing(policy);
            failed = c.join(root, in, t);
            // Proves that the join asked for memory and was refused. Without it a case could pass
            // without meeting the failure at all.
            EXPECT_TRUE(failing.triggered());
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(names(), "'ab'");
        EXPECT_EQ(S(t->content), "cd");
        // A node refused by the tree must not claim a parent, since the test now frees it on its
        // own.
        EXPECT_EQ(t->parent, nullptr);
        xmlFreeNode(t);
        // The next case needs an empty root: a leftover "ab" would join the new "ab" and names()
        // would give 'abab'.
        xmlUnlinkNode(in);
        xmlFreeNode(in);
    }
    // A list whose leading text cannot join stays whole, as nodes of its own.
    xmlNodePtr in = xmlAddChild(root, xmlNewDocText(doc, X("ab")));
    // The list is linked by hand and has no parent, which is the shape xmlAddChildList takes.
    xmlNodePtr list = xmlNewDocText(doc, X("cd"));
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
    list->next = e;
    e->prev = list;
    {
        testsupport::FailPolicy policy;
        policy.failFrom = 0;
        testsupport::FailingAllocator failing(policy);
        // The result is the last node of the list, the same as after a successful join, so only
        // the links below tell the two outcomes apart.
        EXPECT_EQ(xmlAddChildList(root, list), e);
    }
    EXPECT_EQ(names(), "'ab','cd',e");
    // After a join the neighbour of in would be e; here the head of the list is still a node.
    EXPECT_EQ(in->next, list);
}

TEST_F(TreeLink, AddPrevSiblingJoinsTheTextsInOrder) {
    xmlNodePtr in = xmlAddChild(root, xmlNewDocText(doc, X("cd")));
    // The reference node survives and takes the new text in front, "ab" before "cd"; the added
    // node is freed.
    EXPECT_EQ(xmlAddPrevSibling(in, xmlNewDocText(doc, X("ab"))), in);
    EXPECT_EQ(names(), "'abcd'");
    // A text without content joins as an empty one: nothing is added, yet the node passed in is
    // still consumed.
    EXPECT_EQ(xmlAddPrevSibling(in, xmlNewDocText(doc, nullptr)), in);
    EXPECT_EQ(names(), "'abcd'");
}

TEST_F(TreeLink, AddChildOfAnElementUnderATextNodeMergesAndFrees) {
    xmlNodePtr t = xmlAddChild(root, xmlNewDocText(doc, X("x")));
    // The string becomes a text child of e and not its own content, so it is freed together with
    // e.
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), X("inner"));
    // The element's text goes into the text node and the element is freed.
    EXPECT_EQ(xmlAddChild(t, e), t);
    EXPECT_EQ(S(t->content), "x");  // an element has no content word to add
    EXPECT_EQ(names(), "'x'");
}

TEST_F(TreeLink, AttributesReplaceSameNamedOnes) {
    xmlAttrPtr a1 = xmlNewProp(root, X("a"), X("1"));
    xmlAttrPtr b = xmlNewProp(root, X("b"), X("2"));
    // A null parent makes a loose attribute, owned by the test until a call links it.
    xmlAttrPtr a2 = xmlNewProp(nullptr, X("a"), X("3"));
    // The old namesake is dropped and the new attribute goes to the end: a=1, b=2 becomes b=2,
    // a=3.
    EXPECT_EQ(xmlAddChild(root, reinterpret_cast<xmlNodePtr>(a2)), reinterpret_cast<xmlNodePtr>(a2));
    (void)a1;  // freed by the call above
    EXPECT_EQ(root->properties, b);
    EXPECT_EQ(b->next, a2);
    EXPECT_EQ(a2->prev, b);
    EXPECT_EQ(a2->parent, root);
    // Not on a non-element.
    xmlNodePtr t = xmlAddChild(root, xmlNewDocText(doc, X("t")));
    xmlAttrPtr c = xmlNewProp(nullptr, X("c"), X("4"));
    xmlNodePtr comment = xmlAddChild(root, xmlNewDocComment(doc, X("c")));
    EXPECT_EQ(xmlAddChild(comment, reinterpret_cast<xmlNodePtr>(c)), nullptr);
    c->parent = nullptr;  // a refused attribute keeps its new parent
    xmlFreeProp(c);
    // An attribute cannot sit beside a text node. The refusal comes after b has left its element,
    // so the test has to free b.
    EXPECT_EQ(xmlAddNextSibling(t, reinterpret_cast<xmlNodePtr>(b)), nullptr);
    xmlFreeProp(b);  // unlinked by the refused call
    EXPECT_EQ(root->properties, a2);
}

TEST_F(TreeLink, AnAttributeDeclarationIsNeverFreedAsTheOldAttribute) {
    // The DTD gives root a default for d, so a lookup of d by name can end at the declaration
    // although the element has no such attribute.
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    xmlAttributePtr decl = xmlAddAttributeDecl(nullptr, dtd, X("root"), X("d"), nullptr,
                                               XML_ATTRIBUTE_CDATA, XML_ATTRIBUTE_NONE,
                                               X("default"), nullptr);
    ASSERT_NE(decl, nullptr);
    // With one attribute already present, adding d has to look for a namesake; on an empty list
    // there would be nothing to search.
    xmlNewProp(root, X("other"), X("1"));
    xmlAttrPtr d = xmlNewProp(nullptr, X("d"), X("mine"));
    EXPECT_EQ(xmlAddChild(root, reinterpret_cast<xmlNodePtr>(d)), reinterpret_cast<xmlNodePtr>(d));
    EXPECT_EQ(root->properties->next, d);
    // The declaration belongs to the DTD. Had it been freed as the replaced attribute, this lookup
    // and the default value below would read released memory.
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("root"), X("d")), decl);
    EXPECT_EQ(S(decl->defaultValue), "default");
}

TEST_F(TreeLink, ListsMoveAndFreeWhole) {
    xmlDocPtr other = xmlNewDoc(nullptr);
    // The names of a and b are interned in this dictionary, which goes away with the document.
    other->dict = xmlDictCreate();
    xmlNodePtr a = xmlNewDocNode(other, nullptr, X("a"), nullptr);
    xmlNodePtr b = xmlNewDocNode(other, nullptr, X("b"), X("text"));
    a->next = b;
    b->prev = a;
    // One call on the head must reach the siblings and their children, as the checks on b and its
    // text show.
    xmlSetListDoc(a, doc);
    EXPECT_EQ(a->doc, doc);
    EXPECT_EQ(b->doc, doc);
    EXPECT_EQ(b->children->doc, doc);
    xmlFreeDoc(other);
    // Read after other is freed: a name still pointing into its dictionary would dangle here.
    EXPECT_EQ(S(b->name), "b");
    // The nodes belong to doc but hang under no parent, so xmlFreeDoc would not reach them.
    xmlFreeNodeList(a);

    // An attribute chain freed as a list drops its ID entries too.
    xmlAttrPtr p1 = xmlNewProp(nullptr, X("p1"), X("1"));
    xmlAttrPtr p2 = xmlNewProp(nullptr, X("p2"), X("2"));
    p1->next = p2;
    p2->prev = p1;
    xmlFreeNodeList(reinterpret_cast<xmlNodePtr>(p1));
}

TEST_F(TreeLink, SiblingInsertionKeepsEveryLink) {
    xmlNodePtr a = child("a");
    xmlNodePtr c = child("c");
    xmlNodePtr b = xmlAddNextSibling(a, xmlNewDocNode(doc, nullptr, X("b"), nullptr));
    EXPECT_EQ(names(), "a,b,c");
    xmlAddPrevSibling(a, xmlNewDocNode(doc, nullptr, X("z"), nullptr));
    EXPECT_EQ(names(), "z,a,b,c");
    xmlAddSibling(b, xmlNewDocNode(doc, nullptr, X("end"), nullptr));
    EXPECT_EQ(names(), "z,a,b,c,end");
    // a is linked already, so it must leave its old place first: z,a,b,c,end becomes z,b,c,a,end.
    xmlAddNextSibling(c, a);  // moves a
    EXPECT_EQ(names(), "z,b,c,a,end");
    // A node cannot be its own neighbour; the next names() shows that the refusal left a in place.
    EXPECT_EQ(xmlAddNextSibling(a, a), nullptr);
    xmlUnlinkNode(c);
    EXPECT_EQ(names(), "z,b,a,end");
    // Unlinking clears all three links, so that freeing c cannot reach its former siblings.
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->prev, nullptr);
    xmlFreeNode(c);
}

TEST_F(TreeLink, AddSiblingOfTheLastSiblingKeepsItLinked) {
    xmlNodePtr a = child("a");
    xmlNodePtr b = child("b");
    // The search for the last sibling of a ends at b itself. Linking b after b would close a loop,
    // so it has to stay where it is.
    EXPECT_EQ(xmlAddSibling(a, b), b);
    EXPECT_EQ(names(), "a,b");
    xmlNodePtr t1 = xmlAddChild(root, xmlNewDocText(doc, X("x")));
    // The same with a text: joined to itself it would double to 'xx' or be freed while still
    // linked.
    EXPECT_EQ(xmlAddSibling(a, t1), t1);
    EXPECT_EQ(names(), "a,b,'x'");
}

TEST_F(TreeLink, OnlyAttributesJoinAnAttributeChain) {
    xmlAttrPtr p = xmlNewProp(root, X("p"), X("v"));
    auto pnode = reinterpret_cast<xmlNodePtr>(p);
    // The three calls share one signature, so a single loop runs the same checks on each.
    for (auto add : {xmlAddNextSibling, xmlAddPrevSibling, xmlAddSibling}) {
        xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
        EXPECT_EQ(add(pnode, e), nullptr);
        EXPECT_EQ(p->next, nullptr);
        EXPECT_EQ(p->prev, nullptr);
        // The refusal leaves e free-standing, so each round can free it on its own.
        EXPECT_EQ(e->parent, nullptr);
        xmlFreeNode(e);
    }
    EXPECT_EQ(root->properties, p);
}

TEST_F(TreeLink, TextSiblingsMergeOnlyWithATextReference) {
    xmlNodePtr t = xmlAddChild(root, xmlNewDocText(doc, X("mid")));
    // The reference text absorbs the new one on either side: "mid" becomes "mid-after", then
    // "before-mid-after".
    EXPECT_EQ(xmlAddNextSibling(t, xmlNewDocText(doc, X("-after"))), t);
    EXPECT_EQ(xmlAddPrevSibling(t, xmlNewDocText(doc, X("before-"))), t);
    EXPECT_EQ(S(t->content), "before-mid-after");
    // Next to an element, a text stays its own node.
    xmlNodePtr e = child("e");
    xmlNodePtr t2 = xmlNewDocText(doc, X("x"));
    // Only the reference node decides. The text that already stands before e does not take in x,
    // although the two end up side by side.
    EXPECT_EQ(xmlAddPrevSibling(e, t2), t2);
    EXPECT_EQ(names(), "'before-mid-after','x',e");
}

TEST_F(TreeLink, InsertedAttributesReplaceTheirNamesakes) {
    xmlAttrPtr a = xmlNewProp(root, X("a"), X("1"));
    xmlAttrPtr b = xmlNewProp(root, X("b"), X("2"));
    xmlAttrPtr c = xmlNewProp(root, X("c"), X("3"));
    xmlAttrPtr newB = xmlNewProp(nullptr, X("b"), X("new"));
    // The namesake may stand anywhere in the chain: a,b,c becomes a,c,b with the old b freed and
    // the new one after c.
    EXPECT_EQ(xmlAddNextSibling(reinterpret_cast<xmlNodePtr>(c), reinterpret_cast<xmlNodePtr>(newB)),
              reinterpret_cast<xmlNodePtr>(newB));
    (void)b;
    EXPECT_EQ(root->properties, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, newB);
    EXPECT_EQ(newB->prev, c);
    xmlAttrPtr first = xmlNewProp(nullptr, X("first"), X("0"));
    xmlAddPrevSibling(reinterpret_cast<xmlNodePtr>(a), reinterpret_cast<xmlNodePtr>(first));
    // Inserting before the first attribute has to move the head pointer of the element too.
    EXPECT_EQ(root->properties, first);
    EXPECT_EQ(first->next, a);
    EXPECT_EQ(a->prev, first);
    EXPECT_EQ(first->parent, root);
}

TEST_F(TreeLink, RemovePropRelinksItsNeighbours) {
    xmlAttrPtr a = xmlNewProp(root, X("a"), X("1"));
    xmlAttrPtr b = xmlNewProp(root, X("b"), X("2"));
    xmlAttrPtr c = xmlNewProp(root, X("c"), X("3"));
    // Removal also frees the attribute, so b must not be used afterwards.
    EXPECT_EQ(xmlRemoveProp(b), 0);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(xmlRemoveProp(nullptr), -1);
    xmlAttrPtr loose = xmlNewProp(nullptr, X("l"), nullptr);
    // Without a parent there is no chain to search. The call answers -1 and leaves the attribute
    // to the caller.
    EXPECT_EQ(xmlRemoveProp(loose), -1);
    loose->parent = root;  // claims a parent that does not list it
    EXPECT_EQ(xmlRemoveProp(loose), -1);
    // The false claim is withdrawn before the free, so that freeing does not start from a parent
    // that never listed it.
    loose->parent = nullptr;
    xmlFreeProp(loose);
}

TEST_F(TreeLink, SetRootElementReplacesTheOldRoot) {
    xmlNodePtr second = xmlNewDocNode(doc, nullptr, X("new"), nullptr);
    // The old root is handed back unlinked, and freeing it falls to the test.
    EXPECT_EQ(xmlDocSetRootElement(doc, second), root);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(xmlDocGetRootElement(doc), second);
    xmlFreeNode(root);
    // Keeps the member from pointing at the freed element.
    root = second;

    xmlDocPtr d2 = xmlNewDoc(nullptr);
    xmlNodePtr c = xmlNewDocComment(d2, X("c"));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(d2), c);
    xmlNodePtr r2 = xmlNewNode(nullptr, X("r2"));
    // Null means that there was no root element to replace. The comment is not one, so it stays
    // and the new root is appended after it.
    EXPECT_EQ(xmlDocSetRootElement(d2, r2), nullptr);
    EXPECT_EQ(c->next, r2);
    EXPECT_EQ(r2->doc, d2);
    EXPECT_EQ(d2->last, r2);
    xmlFreeDoc(d2);
}

TEST_F(TreeLink, ReplaceNodeKeepsKindsApart) {
    xmlNodePtr a = child("a");
    child("b");
    xmlAttrPtr attr = xmlNewProp(root, X("p"), X("v"));
    // An element cannot take the place of an attribute: the old node is returned and both stay
    // linked where they were.
    EXPECT_EQ(xmlReplaceNode(reinterpret_cast<xmlNodePtr>(attr), a), reinterpret_cast<xmlNodePtr>(attr));
    EXPECT_EQ(root->properties, attr);
    xmlNodePtr z = xmlNewDocNode(doc, nullptr, X("z"), nullptr);
    EXPECT_EQ(xmlReplaceNode(a, z), a);
    EXPECT_EQ(names(), "z,b");
    EXPECT_EQ(a->parent, nullptr);
    xmlFreeNode(a);
    // Without a replacement the call only unlinks the old node, which then belongs to the test.
    EXPECT_EQ(xmlReplaceNode(z, nullptr), z);
    EXPECT_EQ(names(), "b");
    xmlFreeNode(z);
}

TEST_F(TreeLink, AddChildListMergesLeadingText) {
    xmlAddChild(root, xmlNewDocText(doc, X("a")));
    xmlNodePtr list = xmlNewDocText(doc, X("b"));
    // Made without a document, so the check on e->doc proves that the call sets it.
    xmlNodePtr e = xmlNewNode(nullptr, X("e"));
    list->next = e;
    e->prev = list;
    // The head of the list was joined and freed, so list dangles from here on; the last node is
    // what the caller gets.
    EXPECT_EQ(xmlAddChildList(root, list), e);
    EXPECT_EQ(names(), "'ab',e");
    EXPECT_EQ(e->doc, doc);
}

TEST_F(TreeLink, MovingReinternsStringsInTheNewDictionary) {
    xmlDocPtr src = xmlNewDoc(nullptr);
    src->dict = xmlDictCreate();
    xmlNodePtr e = xmlNewDocNode(src, nullptr, X("moved"), nullptr);
    xmlDocSetRootElement(src, e);
    xmlNewProp(e, X("attr"), X("v"));
    xmlNodePtr t = xmlAddChild(e, xmlNewDocText(src, nullptr));
    // Points the content straight at a dictionary string, which must be copied on a move and never
    // freed as a heap block.
    t->content = const_cast<xmlChar *>(xmlDictLookup(src->dict, X("dict text"), -1));
    // Taken out first, so that freeing src cannot take e along.
    xmlUnlinkNode(e);
    // Into a document without dictionary: heap copies that outlive src.
    xmlAddChild(root, e);
    // Freed before the checks on purpose: a name or content still borrowed from the dictionary of
    // src would dangle below.
    xmlFreeDoc(src);
    EXPECT_EQ(e->doc, doc);
    EXPECT_EQ(S(e->name), "moved");
    EXPECT_EQ(S(e->properties->name), "attr");
    EXPECT_EQ(e->properties->doc, doc);
    EXPECT_EQ(e->properties->children->doc, doc);
    EXPECT_EQ(content(e), "dict text");

    // Into a document with its own dictionary: interned there.
    xmlDocPtr dst = xmlNewDoc(nullptr);
    dst->dict = xmlDictCreate();
    xmlNodePtr dr = xmlNewDocNode(dst, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(dst, dr);
    xmlNodePtr e2 = xmlNewDocNode(doc, nullptr, X("other"), nullptr);
    xmlSetTreeDoc(e2, dst);
    // doc has no dictionary, so the name came from the heap, and the move leaves it outside the
    // dictionary of dst.
    EXPECT_FALSE(xmlDictOwns(dst->dict, e2->name));  // it was a heap string
    xmlAddChild(dr, e2);
    xmlUnlinkNode(dr);
    xmlAddChild(root, dr);
    // Asked while dst is alive, since its dictionary is needed for the question; "r" has to be a
    // copy by now.
    EXPECT_FALSE(xmlDictOwns(dst->dict, dr->name));
    EXPECT_EQ(S(dr->name), "r");
    xmlFreeDoc(dst);
    // e2 moved along as a child of dr, and its name must also outlive dst.
    EXPECT_EQ(S(e2->name), "other");
}

TEST_F(TreeLink, CompactTextIsNeverFreed) {
    xmlNodePtr t = xmlAddChild(root, xmlNewDocText(doc, nullptr));
    // The parser's compact mode: up to seven bytes kept in the spare words.
    auto *inside = reinterpret_cast<xmlChar *>(&t->properties);
    // Eight bytes are seven letters and the terminator. A text node has no attributes, so the
    // space from properties on is free for them.
    std::memcpy(inside, "compact", 8);
    t->content = inside;
    EXPECT_EQ(content(root), "compact");
    xmlDocPtr other = xmlNewDoc(nullptr);
    xmlNodePtr r2 = xmlNewDocNode(other, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(other, r2);
    xmlUnlinkNode(t);
    xmlAddChild(r2, t);
    // The content still points into the node itself. It is no block of its own, so a free of that
    // address would be invalid.
    EXPECT_EQ(t->content, inside);
    xmlFreeDoc(other);  // frees no compact content: the sanitizer would see it
}

TEST_F(TreeLink, FreeingADeepTreeDoesNotRecurse) {
    // Deep enough that one stack frame per level would be likely to exhaust the stack, so the
    // calls below have to walk with loops.
    constexpr int kDepth = 1000000;
    xmlNodePtr cur = root;
    for (int i = 0; i < kDepth; i++) {
        xmlNodePtr n = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
        xmlAddChild(cur, n);
        cur = n;
    }
    xmlAddChild(cur, xmlNewDocText(doc, X("leaf")));
    // The leaf text and this attribute sit at the very bottom, where the checks on deep show that
    // a walk got all the way down.
    xmlNewProp(cur, X("p"), X("v"));
    xmlNodePtr deep = cur;

    // Moved into another document with a dictionary and back.
    xmlDocPtr other = xmlNewDoc(nullptr);
    other->dict = xmlDictCreate();
    xmlNodePtr top = root->children;
    xmlUnlinkNode(top);
    // The subtree is unlinked, so this changes documents and strings only and leaves no link to
    // doc behind.
    xmlSetTreeDoc(top, other);
    EXPECT_EQ(deep->doc, other);
    EXPECT_EQ(S(deep->name), "d");
    EXPECT_EQ(deep->properties->doc, other);
    xmlDocSetRootElement(other, top);
    EXPECT_EQ(content(reinterpret_cast<xmlNodePtr>(other)), "leaf");
    xmlUnlinkNode(top);
    xmlAddChild(root, top);
    EXPECT_EQ(deep->doc, doc);
    // The tree is back in doc; the name read next must no longer live in the dictionary freed
    // here.
    xmlFreeDoc(other);
    EXPECT_EQ(S(deep->name), "d");

    EXPECT_EQ(content(root), "leaf");
    // The nodes were built by calls and not parsed, so there is no line to report.
    EXPECT_EQ(xmlGetLineNo(deep), 0);
    std::string steps;
    for (int i = 0; i < kDepth; i++)
        steps += "/d";
    // No step needs an index, as no element has a sibling of its name. The path has 5 + 2 *
    // 1000000 + 7 = 2000012 characters.
    EXPECT_EQ(take(xmlGetNodePath(deep->children)), "/root" + steps + "/text()");
    // Freed here by xmlFreeNode, so that the deep free runs through this call and not through
    // xmlFreeDoc at tear-down.
    xmlUnlinkNode(top);
    xmlFreeNode(top);
    EXPECT_EQ(root->children, nullptr);
}

TEST_F(TreeLink, FreeNodeListFreesSiblingsAndSkipsDtds) {
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    ASSERT_NE(dtd, nullptr);
    // A list free over the document's children leaves the DTD alone...
    xmlNodePtr list = doc->children;
    // The DTD goes in front of the root element that was there before it.
    EXPECT_EQ(list, reinterpret_cast<xmlNodePtr>(dtd));
    xmlUnlinkNode(root);
    xmlNodePtr a = xmlNewNode(nullptr, X("a"));
    xmlNodePtr b = xmlNewNode(nullptr, X("b"));
    xmlAddChild(a, xmlNewText(X("x")));
    a->next = b;
    b->prev = a;
    xmlFreeNodeList(a);
    xmlFreeNode(root);
    // The old root was freed above, so a new one replaces it and the member is valid again.
    root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
    xmlDocSetRootElement(doc, root);
    EXPECT_EQ(doc->intSubset, dtd);
}

TEST_F(TreeLink, UnlinkingADtdClearsTheSubsetFields) {
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("root"), nullptr, nullptr);
    // The document must forget the subset as well; a field left set would have xmlFreeDoc free the
    // DTD a second time.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
    EXPECT_EQ(doc->intSubset, nullptr);
    EXPECT_EQ(doc->children, root);
    xmlFreeDtd(dtd);
}

TEST_F(TreeLink, NamespaceRecordsAreRefusedEverywhere) {
    // A namespace record is no node. The casts below work because its type field can be read
    // through either pointer, and the type must be checked before any link is used.
    xmlNsPtr ns = xmlNewNs(nullptr, X("urn:x"), X("x"));
    auto nsNode = reinterpret_cast<xmlNodePtr>(ns);
    EXPECT_EQ(xmlAddChild(root, nsNode), nullptr);
    EXPECT_EQ(xmlAddNextSibling(root, nsNode), nullptr);
    EXPECT_EQ(xmlAddSibling(nsNode, root), nullptr);
    EXPECT_EQ(xmlDocSetRootElement(doc, nsNode), nullptr);
    xmlUnlinkNode(nsNode);
    xmlSetTreeDoc(nsNode, doc);
    // Still null, so none of the calls wrote into the record as if it were a node.
    EXPECT_EQ(ns->context, nullptr);
    xmlFreeNodeList(nsNode);  // a namespace chain
}

}  // namespace

namespace {

using namespace treetest;

// IDs and references follow their attributes: freeing or moving one drops
// its entries, whatever its text has become.
class TreeIds : public TreeTest {
protected:
    // Gives both documents the same DTD, in which id on e is an ID and ref an IDREFS. The
    // declarations come before any attribute, because xmlNewProp looks them up when it creates
    // one.
    void SetUp() override {
        TreeTest::SetUp();
        for (xmlDocPtr &d : docs) {
            d = xmlNewDoc(nullptr);
            xmlDocSetRootElement(d, xmlNewDocNode(d, nullptr, X("r"), nullptr));
            xmlDtdPtr dtd = xmlCreateIntSubset(d, X("r"), nullptr, nullptr);
            xmlAddAttributeDecl(nullptr, dtd, X("e"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                                XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
            xmlAddAttributeDecl(nullptr, dtd, X("e"), X("ref"), nullptr, XML_ATTRIBUTE_IDREFS,
                                XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
        }
    }
    // The documents go first, since the base tear-down compares the block count.
    void TearDown() override {
        for (xmlDocPtr d : docs)
            xmlFreeDoc(d);
        TreeTest::TearDown();
    }
    // The element has to be named e, as the DTD declares the attributes for that name.
    xmlNodePtr element(xmlDocPtr d) {
        return xmlNewChild(xmlDocGetRootElement(d), nullptr, X("e"), nullptr);
    }
    xmlDocPtr docs[2] = {nullptr, nullptr};
};

TEST_F(TreeIds, NewPropRegistersDeclaredIds) {
    xmlNodePtr e = element(docs[0]);
    xmlAttrPtr id = xmlNewProp(e, X("id"), X("one"));
    EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);
    EXPECT_EQ(xmlGetID(docs[0], X("one")), id);
    // Without a value nothing is registered; a loose attribute never is.
    xmlAttrPtr loose = xmlNewDocProp(docs[0], X("id"), X("two"));
    // A loose attribute has no element, so no declaration applies to it.
    EXPECT_EQ(xmlGetID(docs[0], X("two")), nullptr);
    xmlFreeProp(loose);
}

TEST_F(TreeIds, FreeingAnIdWhoseTextChangedLeavesNoEntry) {
    xmlNodePtr e = element(docs[0]);
    xmlAttrPtr id = xmlNewProp(e, X("id"), X("one"));
    // Changes the text beneath the attribute while the table still holds the entry under "one".
    xmlNodeSetContent(id->children, X("changed"));
    // The removal has to find the entry by its old value. A search for "changed" would miss it and
    // leave "one" pointing at a freed attribute.
    xmlRemoveProp(id);
    EXPECT_EQ(xmlGetID(docs[0], X("one")), nullptr);
    EXPECT_EQ(xmlGetID(docs[0], X("changed")), nullptr);
    // The value is free for another attribute.
    xmlAttrPtr again = xmlNewProp(element(docs[0]), X("id"), X("one"));
    EXPECT_EQ(xmlGetID(docs[0], X("one")), again);
}

TEST_F(TreeIds, MovingAnElementDropsItsIdsInTheOldDocument) {
    xmlNodePtr e = element(docs[0]);
    xmlAttrPtr id = xmlNewProp(e, X("id"), X("moved"));
    xmlAttrPtr ref = xmlNewProp(e, X("ref"), X("moved other"));
    // Entered by hand, under the whole string as its key, so the lookup below asks for "moved
    // other" and not for the single words.
    ASSERT_NE(xmlAddRef(nullptr, docs[0], X("moved other"), ref), nullptr);
    ASSERT_NE(xmlGetRefs(docs[0], X("moved other")), nullptr);
    xmlUnlinkNode(e);
    xmlAddChild(xmlDocGetRootElement(docs[1]), e);
    EXPECT_EQ(xmlGetID(docs[0], X("moved")), nullptr);
    EXPECT_EQ(xmlGetID(docs[1], X("moved")), nullptr);  // not added to the new one
    EXPECT_EQ(xmlGetRefs(docs[0], X("moved other")), nullptr);
    // Only the table entries are dropped; the attribute itself moves with its element.
    EXPECT_EQ(id->doc, docs[1]);
}

TEST_F(TreeIds, FreeingAReferringAttributeDropsItsReference) {
    xmlNodePtr e = element(docs[0]);
    xmlAttrPtr ref = xmlNewProp(e, X("ref"), X("a b"));
    ASSERT_NE(xmlAddRef(nullptr, docs[0], X("a b"), ref), nullptr);
    // The text no longer matches the key "a b", so the free cannot rely on it to find the entry.
    xmlNodeSetContent(ref->children, X("c"));
    xmlUnlinkNode(e);
    xmlFreeNode(e);
    EXPECT_EQ(xmlGetRefs(docs[0], X("a b")), nullptr);
}

TEST_F(TreeIds, MovedReferencesAreResolvedInTheNewDocument) {
    // Both documents declare e with different values, so the text shows which declaration a
    // reference is bound to.
    xmlEntityPtr e0 = xmlAddDocEntity(docs[0], X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                      nullptr, X("zero"));
    xmlEntityPtr e1 = xmlAddDocEntity(docs[1], X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                      nullptr, X("one"));
    xmlNodePtr holder = element(docs[0]);
    xmlNodePtr ref = xmlAddChild(holder, xmlNewReference(docs[0], X("&e;")));
    // The reference borrows the declaration as its child and does not own it.
    ASSERT_EQ(ref->children, reinterpret_cast<xmlNodePtr>(e0));
    xmlUnlinkNode(holder);
    xmlAddChild(xmlDocGetRootElement(docs[1]), holder);
    // Bound anew by name: the old pointer would lead into docs[0], which may be freed
    // independently.
    EXPECT_EQ(ref->children, reinterpret_cast<xmlNodePtr>(e1));
    EXPECT_EQ(ref->last, reinterpret_cast<xmlNodePtr>(e1));
    EXPECT_EQ(ref->content, e1->content);
    EXPECT_EQ(S(ref->content), "one");
    // Into a document that does not declare it: nothing is borrowed.
    xmlDocPtr bare = xmlNewDoc(nullptr);
    xmlUnlinkNode(holder);
    xmlSetTreeDoc(holder, bare);
    EXPECT_EQ(ref->children, nullptr);
    EXPECT_EQ(ref->last, nullptr);
    EXPECT_EQ(ref->content, nullptr);
    // Only its document was set, with no parent in bare, so it is freed separately and before that
    // document.
    xmlFreeNode(holder);
    xmlFreeDoc(bare);
}

TEST_F(TreeIds, UnlinkingAnEntityDeclarationTakesItOutOfItsTable) {
    xmlEntityPtr ent = xmlAddDocEntity(docs[0], X("gone"), XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                       nullptr, X("v"));
    ASSERT_EQ(xmlGetDocEntity(docs[0], X("gone")), ent);
    // Unlinking must clear the table too, or a later lookup would return the entity freed below.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(ent));
    EXPECT_EQ(xmlGetDocEntity(docs[0], X("gone")), nullptr);
    xmlFreeNode(reinterpret_cast<xmlNodePtr>(ent));
}

}  // namespace
