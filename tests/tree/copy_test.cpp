// Copies of nodes, lists, namespaces, DTDs and documents within and across
// documents, and the namespace repair of a subtree.
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::S;
using testsupport::X;

// The source document has no dictionary, the target one.
class CopyTest : public treetest::TwoDocTreeTest {
protected:
    // With no dictionary behind src, its strings are allocated one by one, so a name that
    // dst->dict owns after a copy must have been put there by the copying.
    CopyTest() : TwoDocTreeTest(false) {}

    // Every namespace reference below top resolves, by its prefix, to the
    // very record it points at (or to the document's XML namespace record).
    static bool referencesInScope(xmlNodePtr top) {
        // The visitor answers true for a node in order and false for a violation. Text, comments
        // and other kinds carry no namespace reference, so they pass at once.
        return treetest::eachInSubtree(top, [](xmlNodePtr cur) {
            if (cur->type != XML_ELEMENT_NODE) return true;
            // The comparison is by address, not by URI. A copy that still pointed at the source
            // document's record would carry the right prefix and URI and yet fail here.
            if (cur->ns != nullptr && xmlSearchNs(cur->doc, cur, cur->ns->prefix) != cur->ns)
                return false;
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
                if (a->ns == nullptr) continue;
                // A default namespace does not apply to attributes, so an attribute bound to a
                // record without a prefix counts as a violation even if that record is in scope.
                if (a->ns->prefix == nullptr) return false;
                if (xmlSearchNs(cur->doc, cur, a->ns->prefix) != a->ns) return false;
            }
            return true;
        });
    }

};

// The second argument of xmlCopyNode picks the depth: 0 takes the bare node, 2 adds attributes and
// namespace declarations, 1 takes the children too. The source has one of each, so whatever a mode
// leaves out shows up as a null pointer.
TEST_F(CopyTest, DepthOfACopy) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlSetNs(srcRoot, p);
    xmlNewNsProp(srcRoot, p, X("a"), X("1"));
    xmlNewChild(srcRoot, nullptr, X("kid"), X("text"));
    srcRoot->line = 42;

    // The declaration of p stays behind at depth 0, so the copy's ns has to be null as well: a
    // pointer to p would tie the copy to the source's record. The line number is kept.
    xmlNodePtr bare = xmlCopyNode(srcRoot, 0);
    EXPECT_EQ(S(bare->name), "root");
    EXPECT_EQ(bare->line, 42);
    EXPECT_EQ(bare->ns, nullptr);
    EXPECT_EQ(bare->nsDef, nullptr);
    EXPECT_EQ(bare->properties, nullptr);
    EXPECT_EQ(bare->children, nullptr);
    xmlFreeNode(bare);

    // At depth 2 the declaration is duplicated, and both the element and its attribute must be
    // moved from p to the duplicate. The copy then no longer depends on the source.
    xmlNodePtr shallow = xmlCopyNode(srcRoot, 2);
    ASSERT_NE(shallow->nsDef, nullptr);
    EXPECT_NE(shallow->nsDef, p);
    EXPECT_EQ(shallow->ns, shallow->nsDef);
    ASSERT_NE(shallow->properties, nullptr);
    EXPECT_EQ(shallow->properties->ns, shallow->nsDef);
    EXPECT_EQ(take(xmlGetProp(shallow, X("a"))), "1");
    EXPECT_EQ(shallow->children, nullptr);
    xmlFreeNode(shallow);

    xmlNodePtr deep = xmlCopyNode(srcRoot, 1);
    ASSERT_NE(deep->children, nullptr);
    // The text comes from the child of kid, two levels down, which shows that the copying goes
    // past the direct children.
    EXPECT_EQ(content(deep), "text");
    EXPECT_EQ(deep->children->parent, deep);
    xmlFreeNode(deep);
}

TEST_F(CopyTest, StringsFollowTheTargetDictionary) {
    xmlNodePtr text = xmlNewDocText(src, X("hello"));
    xmlNodePtr copy = xmlDocCopyNode(text, dst, 1);
    // Text nodes share the library's static name string, so the check compares addresses. That
    // name is neither allocated nor interned in a dictionary.
    EXPECT_EQ(copy->name, xmlStringText);
    EXPECT_EQ(S(copy->content), "hello");
    EXPECT_EQ(copy->doc, dst);
    xmlNodePtr elem = xmlDocCopyNode(srcRoot, dst, 1);
    // The element name came from a document without a dictionary and has to be interned in that of
    // dst. Freeing code asks the dictionary whether it owns a string before releasing it.
    EXPECT_EQ(xmlDictOwns(dst->dict, elem->name), 1);
    xmlFreeNode(copy);
    xmlFreeNode(elem);
    xmlFreeNode(text);
}

TEST_F(CopyTest, ElementsKeepTheTargetsBindingAttributesGetTheirOwn) {
    // f points at root's p="urn:a" although e rebinds p to "urn:b": in the
    // copy, the element takes the binding of its new parent, while its
    // attribute keeps its URI under a new declaration.
    xmlNsPtr a = xmlNewNs(srcRoot, X("urn:a"), X("p"));
    // A null namespace makes xmlNewChild take over the parent's. srcRoot declares p but was never
    // bound to it, so e itself has no namespace.
    xmlNodePtr e = xmlNewChild(srcRoot, nullptr, X("e"), nullptr);
    xmlNewNs(e, X("urn:b"), X("p"));
    // Passing the record itself binds f to the outer p although the nearer p on e hides it. A
    // parser could not produce this tree; only calls like these can.
    xmlNodePtr f = xmlNewChild(e, a, X("f"), nullptr);
    xmlNewNsProp(f, a, X("at"), X("v"));

    xmlNodePtr copy = xmlDocCopyNode(e, dst, 1);
    ASSERT_NE(copy, nullptr);
    xmlNodePtr fc = copy->children;
    ASSERT_NE(fc, nullptr);
    ASSERT_NE(fc->ns, nullptr);
    // The element is looked up by prefix: the search for p from the copy of f ends at the copy of
    // e, which binds p to urn:b.
    EXPECT_EQ(fc->ns, copy->nsDef);
    EXPECT_EQ(S(fc->ns->href), "urn:b");
    xmlNsPtr ans = fc->properties->ns;
    ASSERT_NE(ans, nullptr);
    EXPECT_EQ(S(ans->href), "urn:a");
    // The prefix p is already bound to urn:b in this scope, so the new declaration for urn:a takes
    // the prefix with a number after it, giving p1.
    EXPECT_EQ(S(ans->prefix), "p1");
    // The new declaration sits on the copy of f, where it is needed, and not on the top of the
    // copied subtree.
    EXPECT_EQ(fc->nsDef, ans);
    xmlAddChild(dstRoot, copy);
    EXPECT_TRUE(referencesInScope(dstRoot));
}

// The declaration of p lies on srcRoot, above the copied element e, so the copy has to bring its
// own. Three references use it: e, inner and the attribute x.
TEST_F(CopyTest, NamespacesFromOutsideAreDeclaredOnTheCopy) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlNodePtr e = xmlNewChild(srcRoot, p, X("e"), nullptr);
    xmlNodePtr inner = xmlNewChild(e, p, X("inner"), nullptr);
    xmlNewNsProp(inner, p, X("x"), X("1"));
    // The copy is not linked to anything yet. Its references must resolve inside the copied
    // subtree, before a parent in dst could supply a binding.
    xmlNodePtr copy = xmlDocCopyNode(e, dst, 1);
    ASSERT_NE(copy->nsDef, nullptr);
    EXPECT_EQ(S(copy->nsDef->prefix), "p");
    EXPECT_EQ(copy->nsDef->next, nullptr);  // one declaration serves all
    EXPECT_EQ(copy->ns, copy->nsDef);
    EXPECT_EQ(copy->children->ns, copy->nsDef);
    EXPECT_EQ(copy->children->properties->ns, copy->nsDef);
    xmlAddChild(dstRoot, copy);
    EXPECT_TRUE(referencesInScope(dstRoot));

    // A default namespace declared nowhere gets "default", then "default1".
    xmlNsPtr loose = xmlNewNs(nullptr, X("urn:loose"), nullptr);
    // The loose record hangs on no node, so no element frees it. The test owns it and must keep it
    // until the last node that points at it is gone.
    xmlNodePtr l1 = xmlNewDocNode(src, loose, X("l"), nullptr);
    xmlNodePtr c1 = xmlDocCopyNode(l1, dst, 1);
    ASSERT_NE(c1->ns, nullptr);
    EXPECT_EQ(S(c1->ns->prefix), "default");
    EXPECT_EQ(S(c1->ns->href), "urn:loose");
    xmlFreeNode(c1);
    xmlNodePtr holder = xmlNewDocNode(src, nullptr, X("h"), nullptr);
    // This binding occupies the prefix "default" within the holder. The next copy of l1 finds it
    // taken by another URI and has to count on to "default1".
    xmlNewNs(holder, X("urn:taken"), X("default"));
    xmlAddChild(holder, l1);
    xmlNodePtr c2 = xmlDocCopyNode(holder, dst, 1);
    EXPECT_EQ(S(c2->children->ns->prefix), "default1");
    xmlFreeNode(c2);
    xmlFreeNode(holder);
    // Freeing the holder also freed l1, the last node bound to this record, so the record can go
    // now.
    xmlFreeNs(loose);
}

// The subset declares id before the attribute is created, because the ID check happens when the
// attribute is made. The full copy must then rebuild the subset, the tree and the ID table with
// pointers into itself.
TEST_F(CopyTest, DocumentsCopyShallowOrWithSubsetAndIds) {
    // The document frees its URL itself, so it has to be given an allocated string and not the
    // literal.
    src->URL = xmlStrdup(X("file:///s.xml"));
    xmlDtdPtr in = xmlCreateIntSubset(src, X("root"), nullptr, nullptr);
    xmlAddAttributeDecl(nullptr, in, X("root"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    xmlAddElementDecl(nullptr, in, X("root"), XML_ELEMENT_TYPE_ANY, nullptr);
    xmlAttrPtr id = xmlNewProp(srcRoot, X("id"), X("r1"));
    // The declaration makes the new attribute an ID of its document.
    ASSERT_EQ(xmlGetID(src, X("r1")), id);
    xmlNewChild(srcRoot, nullptr, X("kid"), X("k"));

    // With 0 the document's own fields are copied, but neither the subset nor the tree.
    xmlDocPtr flat = xmlCopyDoc(src, 0);
    EXPECT_EQ(flat->children, nullptr);
    EXPECT_EQ(flat->intSubset, nullptr);
    EXPECT_EQ(S(flat->URL), "file:///s.xml");
    xmlFreeDoc(flat);

    xmlDocPtr full = xmlCopyDoc(src, 1);
    ASSERT_NE(full->intSubset, nullptr);
    EXPECT_EQ(full->intSubset->doc, full);
    // The internal subset is also a node in the document's child list. It comes first and the root
    // element last, as in the source.
    EXPECT_EQ(full->children, reinterpret_cast<xmlNodePtr>(full->intSubset));
    xmlNodePtr root = xmlDocGetRootElement(full);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, reinterpret_cast<xmlNodePtr>(full));
    EXPECT_EQ(full->last, root);
    // The ID table of the copy has to lead to the copied attribute. An entry leading to the
    // source's attribute would dangle once src was freed.
    EXPECT_EQ(xmlGetID(full, X("r1")), root->properties);
    // This looks the declaration up in the copied subset's table, while the steps after it walk
    // the child list. Both have to hold the copied declarations.
    EXPECT_NE(xmlGetDtdAttrDesc(full->intSubset, X("root"), X("id")), nullptr);
    // The copied declarations are the copy DTD's children, in order.
    xmlNodePtr d = full->intSubset->children;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, XML_ATTRIBUTE_DECL);
    EXPECT_EQ(d->parent, reinterpret_cast<xmlNodePtr>(full->intSubset));
    EXPECT_EQ(d->next->type, XML_ELEMENT_DECL);
    xmlFreeDoc(full);
}

// Both documents declare the entity e with different text, so the address of the entity found
// tells which document the reference was resolved in.
TEST_F(CopyTest, EntityReferencesResolveInTheTargetDocument) {
    xmlCreateIntSubset(src, X("root"), nullptr, nullptr);
    xmlAddDocEntity(src, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("src"));
    xmlCreateIntSubset(dst, X("target"), nullptr, nullptr);
    xmlEntityPtr de =
        xmlAddDocEntity(dst, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("dst"));
    xmlNodePtr ref = xmlNewReference(src, X("e"));
    xmlAddChild(srcRoot, ref);
    // Within one document the copy shares the entity declaration: the child pointer of a reference
    // leads to the entity and is no copy of its content.
    xmlNodePtr same = xmlDocCopyNode(ref, src, 1);
    EXPECT_EQ(same->children, ref->children);
    xmlNodePtr other = xmlDocCopyNode(ref, dst, 1);
    EXPECT_EQ(other->children, reinterpret_cast<xmlNodePtr>(de));
    // Freeing a reference leaves the entity alone, since that belongs to the subset. Both
    // references can go while the two documents live on.
    xmlFreeNode(same);
    xmlFreeNode(other);
}

TEST_F(CopyTest, ListsAndNamespaceRecords) {
    xmlNewChild(srcRoot, nullptr, X("a"), nullptr);
    xmlAddChild(srcRoot, xmlNewDocText(src, X("t")));
    xmlNewChild(srcRoot, nullptr, X("b"), nullptr);
    // The list starts at the given node and follows its siblings, so the copy has three nodes in
    // source order without a common parent. The loop checks the links in both directions.
    xmlNodePtr list = xmlDocCopyNodeList(dst, srcRoot->children);
    std::string names;
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        names += S(n->name) + ",";
        EXPECT_EQ(n->doc, dst);
        if (n->next != nullptr) {
            EXPECT_EQ(n->next->prev, n);
        }
    }
    // A text node reports its fixed name "text", which is why it shows up between a and b.
    EXPECT_EQ(names, "a,text,b,");
    xmlFreeNodeList(list);

    xmlNsPtr a = xmlNewNs(srcRoot, X("urn:a"), X("a"));
    xmlNewNs(srcRoot, X("urn:d"), nullptr);
    // Copying starts at the given record and runs to the end of the chain: first urn:a, then the
    // default declaration with its null prefix.
    xmlNsPtr copies = xmlCopyNamespaceList(a);
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(S(copies->href), "urn:a");
    ASSERT_NE(copies->next, nullptr);
    EXPECT_EQ(copies->next->prefix, nullptr);
    xmlFreeNsList(copies);
    // A record of another kind in the chain spoils the copy.
    xmlNs fake{};
    // Records carry a type field to tell them from nodes. Any type other than a namespace
    // declaration makes the copy functions refuse, for a single record and for a whole chain.
    fake.type = XML_ELEMENT_NODE;
    a->next->next = &fake;
    EXPECT_EQ(xmlCopyNamespaceList(a), nullptr);
    // The fake record lives on the stack and must leave the chain before srcRoot is freed, or the
    // library would try to free it with the real declarations.
    a->next->next = nullptr;
    EXPECT_EQ(xmlCopyNamespace(&fake), nullptr);
    EXPECT_EQ(xmlCopyNamespace(nullptr), nullptr);
    // The reserved xml binding is left out rather than failing the list.
    xmlSearchNs(nullptr, srcRoot, X("xml"));
    // Searching for xml without a document puts such a record on srcRoot itself, ahead of a. The
    // copy nevertheless starts with a.
    xmlNsPtr withXml = xmlCopyNamespaceList(srcRoot->nsDef);
    ASSERT_NE(withXml, nullptr);
    EXPECT_EQ(S(withXml->prefix), "a");
    xmlFreeNsList(withXml);
    // Attribute lists are copied, not attached.
    xmlNewProp(srcRoot, X("x"), X("1"));
    xmlNewProp(srcRoot, X("y"), X("2"));
    // The first argument becomes the parent of the copied attributes, but its property list is
    // untouched. The caller has to link or free the list it receives.
    xmlAttrPtr props = xmlCopyPropList(dstRoot, srcRoot->properties);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(dstRoot->properties, nullptr);
    EXPECT_EQ(S(props->next->name), "y");
    EXPECT_EQ(props->parent, dstRoot);
    xmlFreePropList(props);
    xmlNodePtr text = xmlNewDocText(dst, X("t"));
    // Only an element can hold attributes, so a text node as the target yields null.
    EXPECT_EQ(xmlCopyPropList(text, srcRoot->properties), nullptr);
    xmlFreeNode(text);
}

TEST_F(CopyTest, ReconciliationDeclaresEachRecordOnceAtTheTop) {
    xmlNsPtr stray = xmlNewNs(nullptr, X("urn:s"), X("s"));
    xmlNodePtr a = xmlNewChild(srcRoot, stray, X("a"), nullptr);
    xmlNodePtr b = xmlNewChild(srcRoot, stray, X("b"), nullptr);
    // Both children point at a record that no element declares. The first needs a declaration on
    // srcRoot, and the second must find the same one again instead of adding another.
    EXPECT_EQ(xmlReconciliateNs(src, srcRoot), 0);
    ASSERT_NE(srcRoot->nsDef, nullptr);
    EXPECT_EQ(srcRoot->nsDef->next, nullptr);
    EXPECT_EQ(a->ns, srcRoot->nsDef);
    EXPECT_EQ(b->ns, srcRoot->nsDef);
    EXPECT_EQ(S(srcRoot->nsDef->prefix), "s");
    EXPECT_TRUE(referencesInScope(srcRoot));

    // Where the top's declaration would be hidden, the element declares its own.
    xmlNodePtr hider = xmlNewChild(srcRoot, nullptr, X("h"), nullptr);
    xmlNewNs(hider, X("urn:other"), X("s"));
    xmlNodePtr c = xmlNewChild(hider, stray, X("c"), nullptr);
    xmlNewNsProp(c, stray, X("at"), X("v"));
    // srcRoot already declares s as urn:s, but from c the nearer s on the hider means urn:other.
    // The element c and its attribute both need a binding that reaches urn:s from where they are.
    EXPECT_EQ(xmlReconciliateNs(src, srcRoot), 0);
    EXPECT_TRUE(referencesInScope(srcRoot));
    EXPECT_EQ(S(c->ns->href), "urn:s");
    EXPECT_EQ(S(c->properties->ns->href), "urn:s");
    // No node refers to the stray record after the second repair, so the test can free it here.
    xmlFreeNs(stray);

    xmlDocPtr html = xmlNewDoc(X("1.0"));
    html->type = XML_HTML_DOCUMENT_NODE;
    xmlNodePtr h = xmlNewDocNode(html, nullptr, X("html"), nullptr);
    xmlDocSetRootElement(html, h);
    // Namespace repair is refused for an HTML document. The next call fails because srcRoot does
    // not belong to dst.
    EXPECT_EQ(xmlReconciliateNs(html, h), -1);
    EXPECT_EQ(xmlReconciliateNs(dst, srcRoot), -1);
    xmlFreeDoc(html);
}

TEST_F(CopyTest, MillionLevelsCopyWithoutRecursion) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlSetNs(srcRoot, p);
    xmlNodePtr cur = srcRoot;
    // Each new element is the child of the one before and refers to the single p on the root.
    // Copying by recursion would need a million nested calls and exhaust the stack.
    for (int i = 0; i < 1000000; i++) cur = xmlNewChild(cur, p, X("d"), nullptr);
    xmlNewProp(cur, X("leaf"), X("yes"));
    xmlDocPtr copy = xmlCopyDoc(src, 1);
    ASSERT_NE(copy, nullptr);
    xmlNodePtr c = xmlDocGetRootElement(copy);
    int depth = 0;
    // The walk counts the steps below the root, so a complete copy gives exactly the 1000000
    // elements added by the loop.
    while (c->children != nullptr) {
        c = c->children;
        depth++;
    }
    EXPECT_EQ(depth, 1000000);
    // Even the deepest element has to share the root's one declaration; no level in between
    // declares p.
    EXPECT_EQ(c->ns, xmlDocGetRootElement(copy)->nsDef);
    EXPECT_EQ(take(xmlGetProp(c, X("leaf"))), "yes");
    xmlFreeDoc(copy);
}


// Namespaces found by deep copies: rebinding inside the copied subtree,
// default namespaces, attributes whose prefix is bound nearer, declarations
// brought from above the copied subtree to its top and found again by the
// nodes after it.
struct NsCopyCase {
    const char *source;
    int element;       // the copied element, in document order; -1 the document
    const char *copy;  // the copy serialised (inside <top> for an element)
};

class NsCopies : public ::testing::TestWithParam<NsCopyCase> {};

TEST_P(NsCopies, MatchWhatTheSearchFinds) {
    const NsCopyCase &c = GetParam();
    xmlDocPtr src = xmlReadMemory(c.source, static_cast<int>(std::strlen(c.source)), "s.xml",
                                  nullptr, 0);
    ASSERT_NE(src, nullptr);
    xmlDocPtr out = nullptr;
    if (c.element < 0) {
        out = xmlCopyDoc(src, 1);
    } else {
        xmlNodePtr n = xmlDocGetRootElement(src);
        // Walks in document order without a stack and counts elements only, from 0. In kRebound r
        // is 0, p:a is 1 and q:b is 2. An index past the last element climbs out over the document
        // node and leaves n null.
        for (int k = 0; n != nullptr;) {
            if (n->type == XML_ELEMENT_NODE && k++ == c.element) break;
            if (n->children != nullptr) {
                n = n->children;
                continue;
            }
            while (n != nullptr && n->next == nullptr) n = n->parent;
            if (n != nullptr) n = n->next;
        }
        ASSERT_NE(n, nullptr);
        out = xmlNewDoc(X("1.0"));
        xmlNodePtr top = xmlNewDocNode(out, nullptr, X("top"), nullptr);
        xmlDocSetRootElement(out, top);
        // The copy is made before it is linked, so its missing declarations are settled within the
        // subtree. The expected texts show them on its top element.
        xmlNodePtr copy = xmlDocCopyNode(n, out, 1);
        ASSERT_NE(copy, nullptr);
        xmlAddChild(top, copy);
    }
    ASSERT_NE(out, nullptr);
    xmlChar *mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(out, &mem, &len);
    // The serialiser writes the XML declaration and a final newline of its own, so the cases leave
    // both out.
    EXPECT_EQ(S(mem), std::string("<?xml version=\"1.0\"?>\n") + c.copy + "\n");
    xmlFree(mem);
    xmlFreeDoc(out);
    xmlFreeDoc(src);
}

// The prefix p means urn:1, then urn:3 inside q:b, then urn:1 again for p:d. A copy that kept the
// inner binding after leaving q:b would bind p:d wrongly.
const char kRebound[] =
    "<r xmlns:p='urn:1' xmlns:q='urn:2'><p:a q:x='1'><q:b xmlns:p='urn:3'><p:c p:y='2'/></q:b>"
    "<p:d/></p:a></r>";
// Here the default namespace changes inside p:t and must return for v. The prefix p is declared
// only on r, so a copy of s has to bring it along.
const char kDefaults[] =
    "<r xmlns='urn:d' xmlns:p='urn:1'><s><p:t xmlns='urn:e'><u p:a='1'/></p:t><v/></s></r>";
// The prefix p goes from urn:1 to urn:2 and back, and the last s repeats the outer binding.
// Copying has to keep that repeated declaration.
const char kBackAndForth[] =
    "<r xmlns:p='urn:1'><s xmlns:p='urn:2'><p:t/></s><p:u><s xmlns:p='urn:1'><p:w p:z='0'/></s>"
    "</p:u></r>";

// Declarations brought from above go to the top of the copy, behind those it has. For element 2 of
// kRebound, q:b keeps p as urn:3 and gains q as urn:2; for kDefaults, p lands on s although only u
// uses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NsCopies,
    ::testing::Values(
        NsCopyCase{kRebound, -1,
                   "<r xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><p:a q:x=\"1\"><q:b xmlns:p=\"urn:3\">"
                   "<p:c p:y=\"2\"/></q:b><p:d/></p:a></r>"},
        NsCopyCase{kRebound, 1,
                   "<top><p:a xmlns:p=\"urn:1\" xmlns:q=\"urn:2\" q:x=\"1\"><q:b xmlns:p=\"urn:3\">"
                   "<p:c p:y=\"2\"/></q:b><p:d/></p:a></top>"},
        NsCopyCase{kRebound, 2,
                   "<top><q:b xmlns:p=\"urn:3\" xmlns:q=\"urn:2\"><p:c p:y=\"2\"/></q:b></top>"},
        NsCopyCase{kDefaults, 1,
                   "<top><s xmlns=\"urn:d\" xmlns:p=\"urn:1\"><p:t xmlns=\"urn:e\"><u p:a=\"1\"/>"
                   "</p:t><v/></s></top>"},
        NsCopyCase{kBackAndForth, -1,
                   "<r xmlns:p=\"urn:1\"><s xmlns:p=\"urn:2\"><p:t/></s><p:u><s xmlns:p=\"urn:1\">"
                   "<p:w p:z=\"0\"/></s></p:u></r>"},
        NsCopyCase{kBackAndForth, 3,
                   "<top><p:u xmlns:p=\"urn:1\"><s xmlns:p=\"urn:1\"><p:w p:z=\"0\"/></s></p:u></top>"}));

// Many prefixes in scope over many children: every copy refers to the
// records its own ancestors declare, the nearest binding of each prefix.
TEST_F(CopyTest, ManyPrefixesInScopeResolveToTheNearestCopy) {
    std::string text;
    const int levels = 5, prefixes = 40, children = 200;
    for (int d = 0; d < levels; d++) {
        text += "<l";
        // The outermost level binds all 40 prefixes, the deeper ones rebind the odd ones alone.
        // Below the fifth level p7 means urn:7-4, while p14 still means urn:14-0.
        for (int p = 0; p < prefixes; p++)
            if (d == 0 || p % 2 == 1)
                text += " xmlns:p" + std::to_string(p) + "='urn:" + std::to_string(p) + "-" +
                        std::to_string(d) + "'";
        text += ">";
    }
    for (int c = 0; c < children; c++) {
        // 7 and 11 share no factor with 40, so the 200 children use every prefix, five times each
        // for elements and for attributes. Child 1 is p7:c with p11:a, child 2 is p14:c with
        // p22:a.
        std::string p = "p" + std::to_string(c * 7 % prefixes);
        std::string q = "p" + std::to_string(c * 11 % prefixes);
        text += "<" + p + ":c " + q + ":a='v'/>";
    }
    for (int d = 0; d < levels; d++) text += "</l>";
    xmlDocPtr src = xmlReadMemory(text.data(), static_cast<int>(text.size()), "p.xml", nullptr, 0);
    ASSERT_NE(src, nullptr);
    xmlDocPtr copy = xmlCopyDoc(src, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(referencesInScope(xmlDocGetRootElement(copy)));
    xmlChar *a = nullptr, *b = nullptr;
    int la = 0, lb = 0;
    xmlDocDumpMemory(src, &a, &la);
    xmlDocDumpMemory(copy, &b, &lb);
    // The text shows prefixes and declarations but not which record a node points at, so it could
    // hide a wrong pointer. The scope check above covers that.
    EXPECT_EQ(S(a), S(b));
    xmlFree(a);
    xmlFree(b);
    xmlFreeDoc(copy);
    xmlFreeDoc(src);
}

}  // namespace
