// Namespace-safe moves: cloning, adoption, removal and normalisation of
// declarations, checked by a walk that every namespace reference still
// points at a declaration in scope.
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::S;
using testsupport::X;

// True when ns is one of the records doc keeps for detached nodes.
bool storedOn(const xmlDoc *doc, const xmlNs *ns) {
    // The list starts at oldNs and is compared by address, so an equal prefix and URI in another
    // record does not count.
    for (const xmlNs *s = doc->oldNs; s != nullptr; s = s->next)
        if (s == ns) return true;
    return false;
}

// Every namespace reference in the subtree at top resolves, by its prefix,
// to the very record it points at; attributes never use a default
// namespace. Records kept on the document count as in scope for subtrees
// that are not linked into it.
bool nsValid(xmlNodePtr top, std::string *why = nullptr) {
    // Decides on one reference: first the search from the element must return this very record,
    // and failing that the record may be one kept on the element's document. An attribute bound to
    // a record without a prefix fails before either.
    auto ok = [&](xmlNodePtr elem, xmlNsPtr ns, bool attr) {
        if (attr && ns->prefix == nullptr) return false;
        if (xmlSearchNs(elem->doc, elem, ns->prefix) == ns) return true;
        return elem->doc != nullptr && storedOn(elem->doc, ns);
    };
    return treetest::eachInSubtree(top, [&](xmlNodePtr cur) {
        if (cur->type != XML_ELEMENT_NODE) return true;
        if (cur->ns != nullptr && !ok(cur, cur->ns, false)) {
            if (why) {
                // For the message the prefix is searched again, so the text names both the binding
                // in use and the one that hides it, or "nothing" if there is none.
                xmlNsPtr seen = xmlSearchNs(cur->doc, cur, cur->ns->prefix);
                *why = "element " + S(cur->name) + " uses " + S(cur->ns->prefix) + "=" +
                       S(cur->ns->href) + ", in scope " +
                       (seen ? S(seen->href) : std::string("nothing"));
            }
            return false;
        }
        for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
            if (a->ns != nullptr && !ok(cur, a->ns, true)) {
                if (why) {
                    xmlNsPtr seen = xmlSearchNs(cur->doc, cur, a->ns->prefix);
                    *why = "attribute " + S(a->name) + " of " + S(cur->name) + " uses " +
                           S(a->ns->prefix) + "=" + S(a->ns->href) + ", in scope " +
                           (seen ? S(seen->href) : std::string("nothing"));
                }
                return false;
            }
        }
        return true;
    });
}

// Every node of the subtree belongs to doc.
bool allIn(xmlNodePtr top, xmlDocPtr doc) {
    // Attributes hang off their element's property list and not off the child list, so the visitor
    // goes through them and their value nodes itself.
    return treetest::eachInSubtree(top, [doc](xmlNodePtr cur) {
        if (cur->doc != doc) return false;
        if (cur->type != XML_ELEMENT_NODE) return true;
        for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
            if (a->doc != doc) return false;
            for (xmlNodePtr v = a->children; v != nullptr; v = v->next)
                if (v->doc != doc) return false;
        }
        return true;
    });
}

// Both documents have a dictionary.
class DomWrapTest : public treetest::TwoDocTreeTest {
protected:
    DomWrapTest() : TwoDocTreeTest(true) {}
};

// Both roots bind urn:a, the source under a and the destination under b. The clone is matched by
// URI, so its names change their prefix instead of getting a declaration of their own.
TEST_F(DomWrapTest, CloneBindsToTheDestinationsDeclaration) {
    xmlNsPtr a = xmlNewNs(srcRoot, X("urn:a"), X("a"));
    xmlNodePtr e = xmlNewChild(srcRoot, a, X("e"), nullptr);
    xmlNewNsProp(e, a, X("at"), X("v"));
    xmlNewChild(e, a, X("kid"), X("text"));
    xmlNsPtr b = xmlNewNs(dstRoot, X("urn:a"), X("b"));

    xmlNodePtr clone = nullptr;
    // dstRoot is passed as the future parent: it supplies the bindings in scope, but the clone is
    // not attached to it. Linking is left to the caller.
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, e, &clone, dst, dstRoot, 1, 0), 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent, nullptr);  // not linked
    EXPECT_EQ(clone->ns, b);
    EXPECT_EQ(clone->properties->ns, b);
    EXPECT_EQ(clone->children->ns, b);
    // An empty declaration list shows that the existing binding was reused for the element, its
    // attribute and its child.
    EXPECT_EQ(clone->nsDef, nullptr);
    EXPECT_EQ(xmlDictOwns(dst->dict, clone->name), 1);
    EXPECT_TRUE(allIn(clone, dst));
    xmlAddChild(dstRoot, clone);
    // The walk starts at dstRoot because the clone's references point at a record there and
    // resolve only once the clone is linked.
    EXPECT_TRUE(nsValid(dstRoot));
    EXPECT_EQ(content(clone), "text");
    // The source is untouched.
    EXPECT_EQ(e->ns, a);
    EXPECT_EQ(e->doc, src);
}

TEST_F(DomWrapTest, ClonePrefixIsRenamedOnlyWhenItsOwnDeclarationsUseIt) {
    // e declares p itself but points at the outer p: the clone must declare
    // the outer URI next to its own copy of p, so it takes p_1.
    xmlNsPtr outer = xmlNewNs(srcRoot, X("urn:outer"), X("p"));
    xmlNodePtr e = xmlNewChild(srcRoot, outer, X("e"), nullptr);
    xmlNewNs(e, X("urn:own"), X("p"));
    xmlNodePtr clone = nullptr;
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, e, &clone, dst, dstRoot, 1, 0), 0);
    ASSERT_NE(clone->ns, nullptr);
    // Using p again would put two declarations of p on the same element. The number after the
    // underscore gives the first free name, p_1.
    EXPECT_EQ(S(clone->ns->prefix), "p_1");
    EXPECT_EQ(S(clone->ns->href), "urn:outer");
    // This clone was never linked, so the destination does not free it.
    xmlFreeNode(clone);

    // Where only the destination binds p to another URI, the clone declares
    // p itself, hiding the destination's binding.
    xmlNodePtr f = xmlNewChild(srcRoot, outer, X("f"), nullptr);
    xmlNewNs(dstRoot, X("urn:dest"), X("p"));
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, f, &clone, dst, dstRoot, 1, 0), 0);
    EXPECT_EQ(S(clone->ns->prefix), "p");
    EXPECT_EQ(clone->ns, clone->nsDef);
    xmlAddChild(dstRoot, clone);
    // Hiding urn:dest does no harm here: what dstRoot binds is used by nothing inside the clone,
    // and the clone's own references meet its p first.
    EXPECT_TRUE(nsValid(dstRoot));
}

TEST_F(DomWrapTest, ShallowCloneKeepsAttributesAndDeclarations) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlSetNs(srcRoot, p);
    xmlNewProp(srcRoot, X("x"), X("1"));
    xmlNewChild(srcRoot, nullptr, X("kid"), nullptr);
    xmlNodePtr clone = nullptr;
    // The 0 after the null parent asks for a shallow clone: the child is left out, but attributes
    // and declarations belong to the element and come along.
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, srcRoot, &clone, dst, nullptr, 0, 0), 0);
    EXPECT_EQ(clone->children, nullptr);
    ASSERT_NE(clone->nsDef, nullptr);
    // Without a destination parent there is no binding to reuse, so the clone must refer to its
    // own copy of the declaration.
    EXPECT_EQ(clone->ns, clone->nsDef);
    EXPECT_EQ(take(xmlGetProp(clone, X("x"))), "1");
    xmlFreeNode(clone);

    xmlNodePtr text = xmlNewDocText(src, X("t"));
    // Result 1 reports a kind of node that is not cloned on its own, here text. The two calls
    // after it give -1 for wrong arguments: a source document that does not own the node, and no
    // place for the result.
    EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, src, text, &clone, dst, nullptr, 1, 0), 1);
    EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, dst, srcRoot, &clone, dst, nullptr, 1, 0), -1);
    EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, src, srcRoot, nullptr, dst, nullptr, 1, 0), -1);
    xmlFreeNode(text);
}

// A detached attribute has no element that could carry a declaration. Its namespace record is
// therefore kept in the destination document's own list, where the second attribute finds it
// again.
TEST_F(DomWrapTest, AdoptedAttributesUseTheDocumentsStoredRecords) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlAttrPtr a1 = xmlNewNsProp(srcRoot, p, X("a1"), X("1"));
    xmlAttrPtr a2 = xmlNewNsProp(srcRoot, p, X("a2"), X("2"));
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a1));
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a2));
    // A null parent is passed on purpose: it is what sends the record to the document's list.
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNodePtr>(a1), dst, nullptr, 0),
              0);
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNodePtr>(a2), dst, nullptr, 0),
              0);
    EXPECT_EQ(a1->doc, dst);
    // The value of an attribute is a text node of its own, so its document pointer has to change
    // along with that of the attribute.
    EXPECT_EQ(a1->children->doc, dst);
    ASSERT_NE(a1->ns, nullptr);
    EXPECT_EQ(a1->ns, a2->ns);  // once per URI and prefix
    EXPECT_TRUE(storedOn(dst, a1->ns));
    EXPECT_EQ(S(a1->ns->href), "urn:p");
    EXPECT_EQ(xmlDictOwns(dst->dict, a1->name), 1);
    // Both attributes are detached and must be freed by hand. The record they share stays with
    // dst.
    xmlFreeProp(a1);
    xmlFreeProp(a2);

    // With a destination parent the attribute gets a declaration there.
    xmlAttrPtr a3 = xmlNewNsProp(srcRoot, p, X("a3"), X("3"));
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a3));
    ASSERT_EQ(
        xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNodePtr>(a3), dst, dstRoot, 0), 0);
    // The declaration is placed on the parent although the attribute is not linked to it yet. The
    // caller is expected to link it there.
    EXPECT_EQ(a3->ns, dstRoot->nsDef);
    xmlFreeProp(a3);
}

// Result -1 stands for arguments that do not fit together, 1 and 2 for kinds of node that are not
// adopted. A refusal has to come before the node is touched, which the last check confirms.
TEST_F(DomWrapTest, AdoptionRefusals) {
    xmlNodePtr e = xmlNewChild(srcRoot, nullptr, X("e"), nullptr);
    // The three refusals in turn: source and destination are the same document, the node does not
    // belong to the source named, and the parent does not belong to the destination.
    EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, e, src, nullptr, 0), -1);
    EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, dst, e, dst, nullptr, 0), -1);
    EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, e, dst, srcRoot, 0), -1);
    xmlNodePtr frag = xmlNewDocFragment(src);
    EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, frag, dst, nullptr, 0), 2);
    xmlFreeNode(frag);
    xmlDtdPtr dtd = xmlCreateIntSubset(src, X("root"), nullptr, nullptr);
    EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNodePtr>(dtd), dst, nullptr, 0),
              1);
    EXPECT_EQ(e->parent, srcRoot);  // nothing moved
}

TEST_F(DomWrapTest, AdoptionMovesStringsIdsAndNamespaces) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlNodePtr e = xmlNewChild(srcRoot, p, X("e"), X("body"));
    xmlAttrPtr id = xmlNewProp(e, X("id"), X("i1"));
    // No DTD declares this attribute as an ID, so it is registered by hand to give the source an
    // entry that the move has to take out.
    ASSERT_NE(xmlAddID(nullptr, src, X("i1"), id), nullptr);
    xmlNodePtr pi = xmlNewDocPI(src, X("target"), X("data"));
    xmlAddChild(e, pi);

    xmlDOMWrapCtxtPtr ctxt = xmlDOMWrapNewCtxt();
    // The element is still linked below srcRoot. Adoption unlinks it, removes its ID from src and
    // moves its strings and bindings, but leaves linking it into dst to the caller.
    ASSERT_EQ(xmlDOMWrapAdoptNode(ctxt, src, e, dst, dstRoot, 0), 0);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(xmlGetID(src, X("i1")), nullptr);
    EXPECT_TRUE(allIn(e, dst));
    EXPECT_EQ(xmlDictOwns(dst->dict, e->name), 1);
    EXPECT_EQ(xmlDictOwns(dst->dict, pi->name), 1);
    // The attribute has to lose its ID type as well, or it would claim to be an ID without an
    // entry in a table. Nothing in dst declares it as one.
    EXPECT_EQ(id->atype, 0);
    ASSERT_NE(e->ns, nullptr);
    EXPECT_EQ(e->ns, e->nsDef);  // declared on the adopted element
    xmlAddChild(dstRoot, e);
    EXPECT_TRUE(nsValid(dstRoot));
    EXPECT_EQ(content(e), "body");

    // The same context serves again.
    xmlNodePtr f = xmlNewChild(srcRoot, p, X("f"), nullptr);
    // The parent now is e, which brought urn:p along as its own declaration. f must be bound to
    // that record and needs no further one, and nothing left in the context from the first call
    // may disturb this.
    ASSERT_EQ(xmlDOMWrapAdoptNode(ctxt, src, f, dst, e, 0), 0);
    xmlAddChild(e, f);
    EXPECT_EQ(f->ns, e->nsDef);
    EXPECT_TRUE(nsValid(dstRoot));
    xmlDOMWrapFreeCtxt(ctxt);
}

TEST_F(DomWrapTest, ReconcileRemovesRedundantDeclarations) {
    xmlNsPtr outer = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlNodePtr kid = xmlNewChild(srcRoot, nullptr, X("kid"), nullptr);
    // The same prefix and URI as on srcRoot, in a separate record. Such a declaration is
    // redundant, because removing it changes nothing that the names mean.
    xmlNsPtr again = xmlNewNs(kid, X("urn:p"), X("p"));
    xmlSetNs(kid, again);
    xmlNewNsProp(kid, again, X("a"), X("v"));
    xmlNodePtr keep = xmlNewChild(srcRoot, nullptr, X("keep"), nullptr);
    xmlNsPtr kept = xmlNewNs(keep, X("urn:p"), X("p"));
    xmlSetNs(keep, kept);

    // The last argument, 1, asks for redundant declarations to be removed. The element and its
    // attribute used the removed record, so both must be pointed at the outer one.
    ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, kid, 1), 0);
    EXPECT_EQ(kid->nsDef, nullptr);
    EXPECT_EQ(kid->ns, outer);
    EXPECT_EQ(kid->properties->ns, outer);
    // Without the option the declaration stays.
    ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, keep, 0), 0);
    EXPECT_EQ(keep->nsDef, kept);
    EXPECT_EQ(keep->ns, kept);

    // Undeclared references get declarations in scope.
    xmlNsPtr loose = xmlNewNs(nullptr, X("urn:l"), X("l"));
    xmlNodePtr deep = xmlNewChild(keep, loose, X("deep"), nullptr);
    xmlNewNsProp(deep, loose, X("b"), X("w"));
    ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, srcRoot, 0), 0);
    EXPECT_NE(deep->ns, loose);
    EXPECT_TRUE(nsValid(srcRoot));
    // The walk above has shown that every reference reaches a record in scope. The loose one is in
    // no scope, so nothing points at it any more.
    xmlFreeNs(loose);
    xmlNodePtr lone = xmlNewNode(nullptr, X("x"));
    // A node made without a document is refused.
    EXPECT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, lone, 0), -1);
    xmlFreeNode(lone);
}

// A namespace callback for the context. It takes the URI but ignores the suggested prefix, so that
// its records can be told apart by the prefix cb, and it counts its calls through the user data.
xmlNsPtr customNs(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr node, const xmlChar *uri,
                  const xmlChar *prefix) {
    (void)prefix;
    auto *calls = static_cast<int *>(ctxt->userData);
    (*calls)++;
    // Declare on the element (for an attribute, on its element).
    xmlNodePtr elem = node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    while (elem->parent != nullptr && elem->parent->type == XML_ELEMENT_NODE) elem = elem->parent;
    // The climb has reached the topmost element below a null or non-element parent. A declaration
    // there is in scope for the whole removed subtree, unless a nearer one hides it.
    return xmlNewNs(elem, uri, X("cb"));
}

TEST_F(DomWrapTest, RemovedSubtreesKeepValidNamespaces) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    // Builds an element with two references to p on srcRoot, which removal puts out of scope, and
    // a child using a declaration that travels with the element.
    auto build = [&]() {
        xmlNodePtr e = xmlNewChild(srcRoot, p, X("e"), nullptr);
        xmlNewNsProp(e, p, X("a"), X("v"));
        xmlNsPtr own = xmlNewNs(e, X("urn:own"), X("o"));
        xmlNewChild(e, own, X("inner"), nullptr);
        return e;
    };
    // Without a context, with one, and with one that has a callback: the
    // removed subtree's references stay valid in every case.
    for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(mode);
        xmlNodePtr e = build();
        int calls = 0;
        xmlDOMWrapCtxtPtr ctxt = mode == 0 ? nullptr : xmlDOMWrapNewCtxt();
        if (mode == 2) {
            // The callback finds its counter through this pointer. The counter outlives the
            // context, which is freed at the end of the same pass.
            ctxt->userData = &calls;
            ctxt->nsCallback = customNs;
        }
        ASSERT_EQ(xmlDOMWrapRemoveNode(ctxt, src, e, 0), 0);
        EXPECT_EQ(e->parent, nullptr);
        ASSERT_NE(e->ns, nullptr);
        ASSERT_NE(e->properties->ns, nullptr);
        // The element and the attribute used one record before and have to share one afterwards,
        // whichever way it was made.
        EXPECT_EQ(e->ns, e->properties->ns);
        EXPECT_EQ(e->children->ns, e->nsDef);  // its own declaration is kept
        std::string why;
        EXPECT_TRUE(nsValid(e, &why)) << why;
        if (mode == 2) {
            // There are two references to p but one call: the record returned for the first has to
            // be remembered and used for the second.
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(S(e->ns->prefix), "cb");
        } else {
            // Without a callback the record goes to the list of src, which is why the validity
            // check accepts stored records as well.
            EXPECT_TRUE(storedOn(src, e->ns));
        }
        xmlDOMWrapFreeCtxt(ctxt);
        // The removed element still belongs to src as its document but hangs in no tree, so it
        // must be freed here.
        xmlFreeNode(e);
    }
    xmlNodePtr comment = xmlNewDocComment(src, X("c"));
    xmlAddChild(srcRoot, comment);
    // A comment has no namespaces to repair, so removing it comes down to unlinking.
    EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, src, comment, 0), 0);
    EXPECT_EQ(comment->parent, nullptr);
    xmlFreeNode(comment);
    xmlDtdPtr dtd = xmlCreateIntSubset(src, X("root"), nullptr, nullptr);
    // Result 1 says that a DTD is not removed this way, and -1 on the next call that srcRoot does
    // not belong to dst.
    EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, src, reinterpret_cast<xmlNodePtr>(dtd), 0), 1);
    EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, dst, srcRoot, 0), -1);
}

TEST_F(DomWrapTest, ClonedIdsRegisterInTheDestination) {
    // Both documents declare id on e as an ID: in src so that the attribute counts as one when it
    // is made, in dst so that its clone is registered there.
    for (xmlDocPtr d : {src, dst}) {
        xmlDtdPtr dtd = xmlCreateIntSubset(d, X("r"), nullptr, nullptr);
        xmlAddAttributeDecl(nullptr, dtd, X("e"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                            XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    }
    xmlNodePtr e = xmlNewChild(srcRoot, nullptr, X("e"), nullptr);
    xmlNewProp(e, X("id"), X("x1"));
    xmlNodePtr clone = nullptr;
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, e, &clone, dst, dstRoot, 1, 0), 0);
    // The ID is registered during cloning, before the clone is linked into the tree.
    EXPECT_EQ(xmlGetID(dst, X("x1")), clone->properties);
    xmlAddChild(dstRoot, clone);
    // The value is an ID of the destination now: a second clone fails, and
    // what it made is still handed out.
    xmlNodePtr again = nullptr;
    // The result must be read even after -1: the clone that was made belongs to the caller and
    // would leak otherwise.
    EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, src, e, &again, dst, dstRoot, 1, 0), -1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(xmlGetID(dst, X("x1")), clone->properties);
    xmlFreeNode(again);
    // The second clone carries the same value, but the table entry belongs to the first. Freeing
    // the second must not take that entry out.
    EXPECT_EQ(xmlGetID(dst, X("x1")), clone->properties);
}

TEST_F(DomWrapTest, AdoptedLeavesRebindAndReferencesResolveAgain) {
    xmlCreateIntSubset(dst, X("target"), nullptr, nullptr);
    xmlEntityPtr ent =
        xmlAddDocEntity(dst, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("dest"));
    xmlNodePtr holder = xmlNewChild(srcRoot, nullptr, X("h"), nullptr);
    // The source declares no entity e, so this reference resolves to nothing until it has moved.
    xmlNodePtr ref = xmlNewReference(src, X("e"));
    xmlAddChild(holder, ref);
    // Text interned in the source dictionary, as the parser leaves it.
    xmlNodePtr text = xmlNewDocText(src, nullptr);
    // The string belongs to the dictionary of src. Keeping the pointer after the move would leave
    // a text in dst that depends on the other document's dictionary.
    text->content = const_cast<xmlChar *>(xmlDictLookup(src->dict, X("shared"), -1));
    xmlAddChild(holder, text);
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, holder, dst, dstRoot, 0), 0);
    xmlAddChild(dstRoot, holder);
    // The reference is looked up again by name in dst. Its content pointer is that of the entity
    // found, not a copy.
    EXPECT_EQ(ref->children, reinterpret_cast<xmlNodePtr>(ent));
    EXPECT_EQ(ref->content, ent->content);
    EXPECT_EQ(xmlDictOwns(dst->dict, ref->name), 1);
    EXPECT_EQ(xmlDictOwns(dst->dict, text->content), 1);
    EXPECT_EQ(S(text->content), "shared");
    // A lone text node moves the same way.
    xmlNodePtr lone = xmlNewDocText(src, nullptr);
    lone->content = const_cast<xmlChar *>(xmlDictLookup(src->dict, X("solo"), -1));
    // Here the text node is itself the adopted node and not a descendant, and there is no
    // destination parent.
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, lone, dst, nullptr, 0), 0);
    EXPECT_EQ(lone->doc, dst);
    EXPECT_EQ(xmlDictOwns(dst->dict, lone->content), 1);
    xmlFreeNode(lone);
}

// The context is a public record that callers fill in (callback, user data).
TEST(DomWrapLayout, ContextFieldsInOrder) {
    // The numbers hold where a pointer takes 8 bytes: kind fills a slot of 8 with its padding,
    // which puts the map at 16, the callback at 24 and the size at 32.
    EXPECT_EQ(offsetof(xmlDOMWrapCtxt, userData), 0u);
    EXPECT_EQ(offsetof(xmlDOMWrapCtxt, kind), 8u);
    EXPECT_EQ(offsetof(xmlDOMWrapCtxt, nsMap), 16u);
    EXPECT_EQ(offsetof(xmlDOMWrapCtxt, nsCallback), 24u);
    EXPECT_EQ(sizeof(xmlDOMWrapCtxt), 32u);
}

TEST_F(DomWrapTest, XhtmlIdentifiers) {
    // The result is 1 if either identifier names one of the XHTML 1.0 DTDs, 0 if neither does and
    // -1 if both are missing. The frameset case has "x" as public identifier and still gives 1, so
    // one match is enough.
    struct Case {
        const char *systemId, *publicId;
        int result;
    } cases[] = {
        {nullptr, nullptr, -1},
        {nullptr, "-//W3C//DTD XHTML 1.0 Strict//EN", 1},
        {nullptr, "-//W3C//DTD XHTML 1.0 Transitional//EN", 1},
        {nullptr, "-//W3C//DTD XHTML 1.0 Frameset//EN", 1},
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd", nullptr, 1},
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd", nullptr, 1},
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd", "x", 1},
        {nullptr, "-//W3C//DTD XHTML 1.0 strict//EN", 0},  // byte for byte
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd ", nullptr, 0},
        {"x", "-//W3C//DTD XHTML 1.1//EN", 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(xmlIsXHTML(k.systemId ? X(k.systemId) : nullptr,
                             k.publicId ? X(k.publicId) : nullptr),
                  k.result)
            << (k.systemId ? k.systemId : "-") << " " << (k.publicId ? k.publicId : "-");
}

// Both operations have to work through the depth without recursion, which a million nested calls
// would break. Cloning comes first, since adoption takes the subtree out of src.
TEST_F(DomWrapTest, MillionLevelsAdoptAndClone) {
    xmlNsPtr p = xmlNewNs(srcRoot, X("urn:p"), X("p"));
    xmlNodePtr top = xmlNewChild(srcRoot, p, X("top"), nullptr);
    xmlNodePtr cur = top;
    for (int i = 0; i < 1000000; i++) cur = xmlNewChild(cur, p, X("d"), nullptr);
    xmlNodePtr clone = nullptr;
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, top, &clone, dst, dstRoot, 1, 0), 0);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, top, dst, dstRoot, 0), 0);
    xmlAddChild(dstRoot, top);
    xmlAddChild(dstRoot, clone);
    int depth = 0;
    // Counts the steps below the clone's top element, which is not one of the million added by the
    // loop.
    for (xmlNodePtr n = clone; n->children != nullptr; n = n->children) depth++;
    EXPECT_EQ(depth, 1000000);
    EXPECT_TRUE(allIn(top, dst));
    // Starting at dstRoot covers the adopted and the cloned chain in one walk, each with a million
    // references to resolve.
    EXPECT_TRUE(nsValid(dstRoot));
}

// Random trees in two documents and random cross-document copies and moves;
// after each operation every namespace reference of both documents, and of
// what was removed, points at a declaration in scope.
class RandomDomWrapTest : public DomWrapTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomDomWrapTest, MovesKeepEveryReferenceInScope) {
    // The seed is the test parameter and fixes the whole sequence, so a failing seed can be run
    // again with the same operations.
    std::mt19937 rng(GetParam());
    // Gives a number from 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char *prefixes[] = {"a", "b", "c"};
    // Four URIs over three prefixes make it likely that a prefix is bound differently at different
    // depths and in the two documents, which is where moves have to declare or rename.
    const char *uris[] = {"urn:1", "urn:2", "urn:3", "urn:4"};
    // All elements of a subtree, in document order.
    auto elements = [](xmlNodePtr top) {
        std::vector<xmlNodePtr> out;
        treetest::eachInSubtree(top, [&out](xmlNodePtr cur) {
            if (cur->type == XML_ELEMENT_NODE) out.push_back(cur);
            return true;
        });
        return out;
    };
    // Grows a random, namespace-consistent tree below parent.
    auto grow = [&](xmlNodePtr parent, int count) {
        for (int i = 0; i < count; i++) {
            // Listed anew for each element added, so that one just made can become a parent too
            // and the tree grows in depth. The list begins with the parent itself and is never
            // empty.
            std::vector<xmlNodePtr> all = elements(parent);
            xmlNodePtr at = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
            xmlNodePtr e = xmlNewChild(at, nullptr, X("e" + std::to_string(i)), nullptr);
            xmlSetNs(e, nullptr);  // a new child would inherit its parent's
            // About one element in three declares a namespace, and a quarter of those declarations
            // are default ones.
            if (pick(3) == 0)
                xmlNewNs(e, X(uris[pick(4)]), pick(4) == 0 ? nullptr : X(prefixes[pick(3)]));
            // Use a prefix that is in scope (or none).
            const char *pre = prefixes[pick(3)];
            xmlNsPtr ns = pick(2) ? xmlSearchNs(e->doc, e, X(pre)) : xmlSearchNs(e->doc, e, nullptr);
            // Only records found in scope are used, so the tree starts out consistent. If the
            // search finds none, the element stays without a namespace.
            if (ns != nullptr) xmlSetNs(e, ns);
            // Searching by a prefix from the list keeps default namespaces away from attributes.
            xmlNsPtr ans = xmlSearchNs(e->doc, e, X(prefixes[pick(3)]));
            if (ans != nullptr && ans->prefix != nullptr)
                xmlNewNsProp(e, ans, X("at"), X("v"));
            if (pick(4) == 0) xmlNewProp(e, X("plain"), X("w"));
            if (pick(3) == 0) xmlAddChild(e, xmlNewDocText(e->doc, X("text")));
        }
    };
    grow(srcRoot, 40);
    grow(dstRoot, 40);
    ASSERT_TRUE(nsValid(srcRoot));
    ASSERT_TRUE(nsValid(dstRoot));
    xmlDOMWrapCtxtPtr ctxt = xmlDOMWrapNewCtxt();
    // Counts by operation number. 400 rounds over five operations average about 80 each, so the
    // lower limit of 30 at the end leaves room for chance.
    int done[5] = {0, 0, 0, 0, 0};
    for (int round = 0; round < 400; round++) {
        bool forward = pick(2) == 0;
        xmlDocPtr from = forward ? src : dst;
        xmlDocPtr to = forward ? dst : src;
        xmlNodePtr fromRoot = xmlDocGetRootElement(from);
        xmlNodePtr toRoot = xmlDocGetRootElement(to);
        // The lists are built anew in every round, because the operation before may have moved or
        // freed elements.
        std::vector<xmlNodePtr> fromAll = elements(fromRoot);
        std::vector<xmlNodePtr> toAll = elements(toRoot);
        // With the root alone there is nothing to move. The tree is grown instead, and the round
        // counts for no operation.
        if (fromAll.size() < 2) {
            grow(fromRoot, 10);
            continue;
        }
        // Index 0 is the root and is left out, so neither document ever loses it. With two
        // elements pick(1) gives 0, and the choice falls on index 1.
        xmlNodePtr node = fromAll[1 + static_cast<size_t>(pick(static_cast<int>(fromAll.size()) - 1))];
        xmlNodePtr parent = toAll[static_cast<size_t>(pick(static_cast<int>(toAll.size())))];
        // Half of the calls share one context across operations and in both directions, so
        // anything left over from an earlier call would show up.
        xmlDOMWrapCtxtPtr use = pick(2) ? ctxt : nullptr;
        int op = pick(5);
        std::string what;
        if (op == 0) {
            xmlNodePtr clone = nullptr;
            // The random flag switches between shallow and deep clones. Like the other operations
            // here, cloning returns an unlinked node that is added below the parent it was made
            // for.
            ASSERT_EQ(xmlDOMWrapCloneNode(use, from, node, &clone, to, parent, pick(2), 0), 0);
            xmlAddChild(parent, clone);
            what = "clone";
        } else if (op == 1) {
            ASSERT_EQ(xmlDOMWrapAdoptNode(use, from, node, to, parent, 0), 0);
            xmlAddChild(parent, node);
            what = "adopt";
        } else if (op == 2) {
            xmlNodePtr copy = xmlDocCopyNode(node, to, 1);
            ASSERT_NE(copy, nullptr);
            xmlAddChild(parent, copy);
            what = "copy";
        } else if (op == 3) {
            // This runs on an element already in place and randomly removes redundant
            // declarations, which must not disturb the references below it.
            ASSERT_EQ(xmlDOMWrapReconcileNamespaces(use, parent, pick(2)), 0);
            what = "reconcile";
        } else {
            ASSERT_EQ(xmlDOMWrapRemoveNode(use, from, node, 0), 0);
            std::string why;
            // The removed subtree is checked before it is freed, since the walks over the two
            // documents no longer reach it.
            ASSERT_TRUE(nsValid(node, &why)) << "round " << round << " removed: " << why;
            xmlFreeNode(node);
            what = "remove";
        }
        done[op]++;
        std::string why;
        // Both trees are checked every time, because a move can also damage the one it takes from.
        // The message names the round and the operation.
        ASSERT_TRUE(nsValid(srcRoot, &why)) << "round " << round << " " << what << ": " << why;
        ASSERT_TRUE(nsValid(dstRoot, &why)) << "round " << round << " " << what << ": " << why;
        ASSERT_TRUE(allIn(srcRoot, src));
        ASSERT_TRUE(allIn(dstRoot, dst));
        // Adoption and removal thin the trees out. Adding ten elements to each after every fifty
        // rounds keeps enough of them to choose from.
        if (round % 50 == 49) {
            grow(srcRoot, 10);
            grow(dstRoot, 10);
        }
    }
    xmlDOMWrapFreeCtxt(ctxt);
    // Each kind of operation really ran, many times.
    for (int n : done) EXPECT_GT(n, 30);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDomWrapTest, ::testing::Values(1u, 2u, 3u, 12345u, 777u));


// Many prefixes rebound over nested levels, then many children: the clone
// of the whole tree reads as the source, an adopted inner subtree resolves
// its references under a parent that binds the same prefixes otherwise, and
// declarations repeated at every level are found redundant.
TEST_F(DomWrapTest, ManyPrefixesOverNestedLevels) {
    const int levels = 6, prefixes = 30, children = 120;
    // With repeat, every level binds all 30 prefixes to the same URIs. Otherwise the outermost
    // binds all and the inner ones rebind every third: at the innermost level p3 means urn:3-5,
    // while p4 still means urn:4-0.
    auto text = [&](bool repeat) {
        std::string t;
        for (int d = 0; d < levels; d++) {
            t += "<l";
            for (int p = 0; p < prefixes; p++)
                if (d == 0 || repeat || p % 3 == 0)
                    t += " xmlns:p" + std::to_string(p) + "='urn:" + std::to_string(p) +
                         (repeat ? "" : "-" + std::to_string(d)) + "'";
            t += ">";
        }
        // 7 shares no factor with 30, so the elements go through all prefixes. 5 does, so the
        // attributes use only p0, p5, p10, p15, p20 and p25.
        for (int c = 0; c < children; c++)
            t += "<p" + std::to_string(c * 7 % prefixes) + ":c p" + std::to_string(c * 5 % prefixes) +
                 ":a='v'/>";
        for (int d = 0; d < levels; d++) t += "</l>";
        return t;
    };
    auto dump = [](xmlDocPtr doc) {
        xmlChar *mem = nullptr;
        int len = 0;
        xmlDocDumpMemory(doc, &mem, &len);
        std::string out = S(mem);
        xmlFree(mem);
        return out;
    };
    const std::string rebound = text(false);
    // These local documents hide the fixture's src and dst, so the test frees them itself.
    xmlDocPtr src = xmlReadMemory(rebound.data(), static_cast<int>(rebound.size()), "n.xml", nullptr, 0);
    ASSERT_NE(src, nullptr);
    xmlDocPtr dst = xmlNewDoc(X("1.0"));
    xmlNodePtr clone = nullptr;
    // Without a parent there is nothing to bind to, so the clone has to reproduce the declarations
    // of the source exactly. The text comparison below depends on it.
    ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, xmlDocGetRootElement(src), &clone, dst, nullptr, 1, 0), 0);
    xmlDocSetRootElement(dst, clone);
    EXPECT_EQ(dump(dst), dump(src));
    EXPECT_TRUE(nsValid(clone));

    // The innermost level moves under a parent binding every prefix to
    // another URI.
    xmlNodePtr inner = xmlDocGetRootElement(src);
    // Each outer level has the next one as its only element child, so five steps lead from level 0
    // to level 5.
    for (int d = 1; d < levels; d++) inner = xmlFirstElementChild(inner);
    xmlNodePtr parent = xmlNewDocNode(dst, nullptr, X("other"), nullptr);
    for (int p = 0; p < prefixes; p++)
        xmlNewNs(parent, X("urn:x" + std::to_string(p)), X("p" + std::to_string(p)));
    xmlAddChild(clone, parent);
    xmlUnlinkNode(inner);
    // The subtree was unlinked beforehand, but its references still point at records of the outer
    // levels in src. p4 there means urn:4-0 while the new parent says urn:x4, so a matching prefix
    // alone must not be taken for a match.
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, inner, dst, parent, 0), 0);
    xmlAddChild(parent, inner);
    std::string why;
    EXPECT_TRUE(nsValid(clone, &why)) << why;
    xmlFreeDoc(dst);
    // The source goes last: the adopted subtree has been moved and checked by then and no longer
    // needs it.
    xmlFreeDoc(src);

    const std::string repeated = text(true);
    xmlDocPtr rep = xmlReadMemory(repeated.data(), static_cast<int>(repeated.size()), "r.xml", nullptr, 0);
    ASSERT_NE(rep, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(rep);
    // The option 1 asks for redundant declarations to be removed. The five inner levels repeat 30
    // bindings each, so 150 declarations have to go.
    ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, root, 1), 0);
    EXPECT_TRUE(nsValid(root, &why)) << why;
    int declared = 0;
    // The count starts below the root, whose own declarations must stay, and follows the first
    // element children down through all levels.
    for (xmlNodePtr l = xmlFirstElementChild(root); l != nullptr; l = xmlFirstElementChild(l))
        for (xmlNsPtr ns = l->nsDef; ns != nullptr; ns = ns->next) declared++;
    EXPECT_EQ(declared, 0) << "inner levels repeat the outer bindings";
    xmlFreeDoc(rep);

    // Bindings hidden by an element come back after it, for its siblings.
    for (const char *t :
         {"<r xmlns:p='urn:1'><a xmlns:p='urn:2'><p:x/></a><p:y p:b='1'/></r>",
          "<r xmlns:p='urn:1' xmlns:q='urn:3'><a xmlns:p='urn:2'><b xmlns:q='urn:4'><q:x/></b>"
          "<q:y p:c='2'/></a><p:z q:d='3'/></r>"}) {
        xmlDocPtr one = xmlReadMemory(t, static_cast<int>(strlen(t)), "s.xml", nullptr, 0);
        ASSERT_NE(one, nullptr);
        xmlDocPtr two = xmlNewDoc(X("1.0"));
        xmlNodePtr c = nullptr;
        ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, one, xmlDocGetRootElement(one), &c, two, nullptr, 1, 0), 0);
        xmlDocSetRootElement(two, c);
        // In the first text p:y comes after a, where p was urn:2, and has to get urn:1 again. The
        // second nests two such changes, so q returns when b ends and p when a ends.
        EXPECT_EQ(dump(two), dump(one)) << t;
        // All references are in scope already and the option is 0, so this call has nothing to
        // change. The text must still equal that of the clone.
        ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, xmlDocGetRootElement(one), 0), 0);
        EXPECT_EQ(dump(one), dump(two)) << t;
        xmlFreeDoc(two);
        xmlFreeDoc(one);
    }
}

}  // namespace
