// Constructors: record defaults, string ownership, linking rules of the
// subsets and namespaces, reference names, attribute building, hooks.
#include "tree/tree_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using namespace treetest;

// Each test builds its own records, checks their fields and links right after construction, and
// frees them through whatever owns them: the document for linked nodes, the node or record itself
// for loose ones. Several tests have no explicit check on memory and rely on the allocator or
// sanitizer to notice a leak or a double free, so the closing free calls are part of what is
// tested.
class TreeNew : public TreeTest {};

TEST_F(TreeNew, NewDocHasTheDocumentedDefaults) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->type, XML_DOCUMENT_NODE);
    // A null version is replaced by 1.0, while a given one, as below, is kept.
    EXPECT_EQ(S(doc->version), "1.0");
    EXPECT_EQ(doc->standalone, -1);
    EXPECT_EQ(doc->compression, -1);
    EXPECT_EQ(doc->charset, 1);
    EXPECT_EQ(doc->properties, XML_DOC_USERBUILT);
    // The document points to itself, so code that reaches it through a cast to a node can read doc
    // like on any other node.
    EXPECT_EQ(doc->doc, doc);
    xmlFreeDoc(doc);
    doc = xmlNewDoc(X("1.1"));
    EXPECT_EQ(S(doc->version), "1.1");
    xmlFreeDoc(doc);
}

TEST_F(TreeNew, NamespacesRefuseDuplicatesAndTheReservedBinding) {
    xmlNodePtr e = xmlNewNode(nullptr, X("e"));
    // Only the pair of the prefix xml and its own namespace is refused. The same prefix with
    // another address is accepted on the next line.
    EXPECT_EQ(xmlNewNs(e, XML_XML_NAMESPACE, X("xml")), nullptr);
    xmlNsPtr other = xmlNewNs(e, X("urn:x"), X("xml"));
    ASSERT_NE(other, nullptr);
    xmlNsPtr def = xmlNewNs(e, X("urn:a"), nullptr);
    ASSERT_NE(def, nullptr);
    // The prefix alone decides what counts as a duplicate: a different address does not help,
    // neither for the default namespace nor for xml, which was bound above.
    EXPECT_EQ(xmlNewNs(e, X("urn:b"), nullptr), nullptr);
    EXPECT_EQ(xmlNewNs(e, X("urn:b"), X("xml")), nullptr);
    // The list holds just the two accepted declarations in the order they were made; refused calls
    // leave no trace in it.
    EXPECT_EQ(e->nsDef, other);
    EXPECT_EQ(other->next, def);
    EXPECT_EQ(def->next, nullptr);
    // Unattached records are how namespaces are copied.
    xmlNsPtr loose = xmlNewNs(nullptr, X("urn:c"), X("c"));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->type, XML_NAMESPACE_DECL);
    // No element owns this record, so it has to be freed on its own.
    xmlFreeNs(loose);
    xmlNodePtr t = xmlNewText(X("t"));
    // Only elements carry namespace declarations, so a text node is refused.
    EXPECT_EQ(xmlNewNs(t, X("urn:c"), X("c")), nullptr);
    xmlFreeNode(t);
    xmlFreeNode(e);
}

TEST_F(TreeNew, InternalSubsetIsLinkedBeforeTheRootOrFirstInHtml) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    xmlNodePtr c = xmlNewDocComment(doc, X("c"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), c);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
    // The comment and root are linked first, so the subset has to be squeezed between them: c,
    // subset, root. Both neighbours' links are checked because an insertion in the middle changes
    // them.
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, X("r.dtd"));
    ASSERT_NE(dtd, nullptr);
    auto dnode = reinterpret_cast<xmlNodePtr>(dtd);
    EXPECT_EQ(c->next, dnode);
    EXPECT_EQ(dnode->next, root);
    EXPECT_EQ(root->prev, dnode);
    EXPECT_EQ(doc->intSubset, dtd);
    EXPECT_EQ(xmlGetIntSubset(doc), dtd);
    // The document already has an internal subset, so the second request returns null.
    EXPECT_EQ(xmlCreateIntSubset(doc, X("r"), nullptr, nullptr), nullptr);
    // An external subset is not a child; a second one is refused.
    xmlDtdPtr ext = xmlNewDtd(doc, X("r"), X("-//P"), X("s.dtd"));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(doc->extSubset, ext);
    EXPECT_EQ(xmlNewDtd(doc, X("r"), nullptr, nullptr), nullptr);
    // The root is still the last child, which shows that the external subset hangs on extSubset
    // alone.
    EXPECT_EQ(doc->last, root);
    xmlFreeDoc(doc);

    xmlDocPtr html = xmlNewDoc(nullptr);
    // xmlNewDoc makes an XML document, so the type is changed by hand before the subset is
    // created; the type is what selects the placement in front of everything, comment included.
    html->type = XML_HTML_DOCUMENT_NODE;
    xmlAddChild(reinterpret_cast<xmlNodePtr>(html), xmlNewDocComment(html, X("c")));
    dtd = xmlCreateIntSubset(html, X("html"), nullptr, nullptr);
    EXPECT_EQ(html->children, reinterpret_cast<xmlNodePtr>(dtd));
    xmlFreeDoc(html);

    // Only a comment: the subset goes at the end.
    doc = xmlNewDoc(nullptr);
    xmlNodePtr only = xmlNewDocComment(doc, X("c"));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), only);
    dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    // With no element to stand before, the subset follows the comment and becomes the last child,
    // so doc->last has to move as well.
    EXPECT_EQ(only->next, reinterpret_cast<xmlNodePtr>(dtd));
    EXPECT_EQ(doc->last, reinterpret_cast<xmlNodePtr>(dtd));
    xmlFreeDoc(doc);
}

TEST_F(TreeNew, SameDtdAsBothSubsetsIsFreedOnce) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    // One record is now reachable through both subset fields and the child list. Freeing the
    // document must notice that they are the same.
    doc->extSubset = dtd;
    xmlFreeDoc(doc);  // the sanitizer build reports a double free
}

TEST_F(TreeNew, ReferenceNamesDropTheMarkup) {
    struct Case {
        const char *text;
        const char *name;
        bool charRef;
    } cases[] = {
        {"&ent;", "ent", false}, {"ent", "ent", false}, {"&#65;", "#65", true},
        {"#65", "#65", true},    {"&x", "x", false},     {"x;", "x;", false},
    };
    xmlDocPtr doc = xmlNewDoc(nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Both constructors share the name rules and node type, so the flag in the table only
        // chooses which one is called.
        xmlNodePtr n = c.charRef ? xmlNewCharRef(doc, X(c.text)) : xmlNewReference(doc, X(c.text));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->type, XML_ENTITY_REF_NODE);
        EXPECT_EQ(S(n->name), c.name);
        EXPECT_EQ(n->doc, doc);
        // Not declared: nothing borrowed.
        EXPECT_EQ(n->children, nullptr);
        EXPECT_EQ(n->content, nullptr);
        xmlFreeNode(n);
    }
    // A predefined entity is found and lent.
    xmlNodePtr amp = xmlNewReference(doc, X("&amp;"));
    EXPECT_EQ(S(amp->name), "amp");
    // The child is the library's shared entity record itself and not a copy. The node does not own
    // it, so freeing the reference below must leave it alone.
    EXPECT_EQ(amp->children, reinterpret_cast<xmlNodePtr>(xmlGetPredefinedEntity(X("amp"))));
    EXPECT_EQ(S(amp->content), "&");
    xmlFreeNode(amp);
    EXPECT_EQ(xmlNewCharRef(doc, nullptr), nullptr);
    EXPECT_EQ(xmlNewReference(doc, nullptr), nullptr);
    xmlFreeDoc(doc);
}

TEST_F(TreeNew, TextLikeNodesCopyTheirContent) {
    const char *text = "hello world";
    xmlNodePtr t = xmlNewTextLen(X(text), 5);
    // Names of text and comment nodes are compared as pointers: they are shared constants, not
    // copies, and must not be freed with the node.
    EXPECT_EQ(t->name, xmlStringText);
    EXPECT_EQ(S(t->content), "hello");
    xmlNodePtr c = xmlNewComment(X(text));
    EXPECT_EQ(c->name, xmlStringComment);
    // This compares addresses, not characters: the node holds its own copy, so the caller's string
    // may go away.
    EXPECT_NE(c->content, X(text));
    xmlNodePtr cd = xmlNewCDataBlock(nullptr, X(text), 3);
    EXPECT_EQ(cd->type, XML_CDATA_SECTION_NODE);
    EXPECT_EQ(cd->name, nullptr);
    // The length counts bytes taken from the start, so 3 of hello world gives hel, with a
    // terminator added.
    EXPECT_EQ(S(cd->content), "hel");
    xmlNodePtr pi = xmlNewPI(X("target"), nullptr);
    EXPECT_EQ(S(pi->name), "target");
    EXPECT_EQ(pi->content, nullptr);
    EXPECT_EQ(xmlNewPI(nullptr, X("x")), nullptr);
    // Null content is accepted and stays null rather than becoming an empty string, whereas a null
    // name, as for the instruction above, is refused.
    xmlNodePtr empty = xmlNewText(nullptr);
    EXPECT_EQ(empty->content, nullptr);
    for (xmlNodePtr n : {t, c, cd, pi, empty})
        xmlFreeNode(n);
    EXPECT_EQ(xmlNewNode(nullptr, nullptr), nullptr);
}

TEST_F(TreeNew, DictionaryDocumentsInternNamesButNotNamespaces) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    // The dictionary has to be in place before any node is made, since the constructors look at
    // the document to decide between interning and copying. The document gives it up when it is
    // freed.
    doc->dict = xmlDictCreate();
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("elem"), nullptr);
    xmlNodePtr pi = xmlNewDocPI(doc, X("tgt"), X("data"));
    // The attribute call takes no document; it reaches the dictionary through the element.
    xmlAttrPtr a = xmlNewProp(e, X("attr"), X("v"));
    xmlNsPtr ns = xmlNewNs(e, X("urn:n"), X("n"));
    EXPECT_TRUE(xmlDictOwns(doc->dict, e->name));
    EXPECT_TRUE(xmlDictOwns(doc->dict, pi->name));
    EXPECT_TRUE(xmlDictOwns(doc->dict, a->name));
    EXPECT_FALSE(xmlDictOwns(doc->dict, ns->href));
    EXPECT_FALSE(xmlDictOwns(doc->dict, pi->content));
    // xmlNewNode never interns, even for a name the dictionary holds.
    xmlNodePtr plain = xmlNewNode(nullptr, e->name);
    // The given name is already interned, yet the node gets a separate heap copy. Without a
    // document it would have no dictionary to ask when the name is freed.
    EXPECT_NE(plain->name, e->name);
    xmlFreeNode(plain);
    // Linking both nodes to the document lets the single free below reach them.
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), e);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), pi);
    xmlFreeDoc(doc);  // frees no interned string: checked by the allocator
}

TEST_F(TreeNew, EatNameTakesTheStringOnlyOnSuccess) {
    xmlChar *name = xmlStrdup(X("eaten"));
    xmlNodePtr n = xmlNewNodeEatName(nullptr, name);
    ASSERT_NE(n, nullptr);
    // The very same pointer is stored, so the name is released with the node and must not be freed
    // here as well.
    EXPECT_EQ(n->name, name);
    xmlFreeNode(n);
    // A refused attribute frees the name it was to take.
    xmlNodePtr t = xmlNewText(X("t"));
    // Text cannot hold attributes, so the call fails, but the duplicated name is gone either way
    // and the caller has nothing left to free.
    EXPECT_EQ(xmlNewNsPropEatName(t, nullptr, xmlStrdup(X("a")), X("v")), nullptr);
    xmlFreeNode(t);
    xmlNodePtr e = xmlNewNode(nullptr, X("e"));
    xmlAttrPtr a = xmlNewNsPropEatName(e, nullptr, xmlStrdup(X("a")), X("v"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(e->properties, a);
    xmlFreeNode(e);
}

TEST_F(TreeNew, ChildConstructorsPickTheDocumentAndNamespace) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNsPtr ns = xmlNewNs(root, X("urn:r"), X("r"));
    xmlSetNs(root, ns);
    // A null namespace means the parent's one is inherited, which is why root gets its namespace
    // first. The two calls take the same content: this one parses the entity, the text variant
    // keeps all its characters.
    xmlNodePtr a = xmlNewChild(root, nullptr, X("a"), X("x&amp;y"));
    xmlNodePtr b = xmlNewTextChild(root, nullptr, X("b"), X("x&amp;y"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ns, ns);
    EXPECT_EQ(a->doc, doc);
    EXPECT_EQ(content(a), "x&y");
    EXPECT_EQ(content(b), "x&amp;y");  // raw: no entity parsing
    EXPECT_EQ(root->last, b);
    EXPECT_EQ(a->children->parent, a);
    // A document as parent; a text node is refused.
    xmlNodePtr top = xmlNewChild(reinterpret_cast<xmlNodePtr>(doc), nullptr, X("second"), nullptr);
    EXPECT_EQ(top->parent, reinterpret_cast<xmlNodePtr>(doc));
    // A document has no namespace to pass on, so the new element has none.
    EXPECT_EQ(top->ns, nullptr);
    EXPECT_EQ(xmlNewChild(a->children, nullptr, X("no"), nullptr), nullptr);
    xmlFreeDoc(doc);
}

TEST_F(TreeNew, PropertyBuilders) {
    xmlNodePtr t = xmlNewText(X("t"));
    // The parent must be an element, or null for an attribute that stands alone; a text node is
    // refused, and so is a null name.
    EXPECT_EQ(xmlNewProp(t, X("a"), X("v")), nullptr);
    EXPECT_EQ(xmlNewProp(nullptr, nullptr, X("v")), nullptr);
    xmlFreeNode(t);

    // Given the same value, xmlNewProp stores it raw as one text node, while xmlNewDocProp further
    // down parses entities. Neither attribute has an element, so each is freed by itself.
    xmlAttrPtr loose = xmlNewProp(nullptr, X("a"), X("x&amp;y"));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->parent, nullptr);
    ASSERT_NE(loose->children, nullptr);
    EXPECT_EQ(loose->children->type, XML_TEXT_NODE);
    EXPECT_EQ(S(loose->children->content), "x&amp;y");  // no entity parsing
    EXPECT_EQ(loose->children->next, nullptr);
    xmlFreeProp(loose);

    xmlAttrPtr parsed = xmlNewDocProp(nullptr, X("a"), X("x&amp;y"));
    ASSERT_NE(parsed->children, nullptr);
    EXPECT_EQ(S(parsed->children->content), "x&y");
    EXPECT_EQ(parsed->children->parent, reinterpret_cast<xmlNodePtr>(parsed));
    EXPECT_EQ(parsed->last, parsed->children);
    xmlFreeProp(parsed);

    xmlNodePtr e = xmlNewNode(nullptr, X("e"));
    // A null value makes an attribute without children. New attributes are appended, so p1 stays
    // first and p2 links back to it.
    xmlAttrPtr p1 = xmlNewProp(e, X("p1"), nullptr);
    xmlAttrPtr p2 = xmlNewProp(e, X("p2"), X("2"));
    EXPECT_EQ(e->properties, p1);
    EXPECT_EQ(p1->next, p2);
    EXPECT_EQ(p2->prev, p1);
    EXPECT_EQ(p1->children, nullptr);
    xmlFreeNode(e);
}

// The hooks receive only a node, with no place for user data, so they find their target lists
// through these two globals. The test must point them at live vectors before it enables the
// callbacks.
std::vector<void *> *registered = nullptr;
std::vector<void *> *deregistered = nullptr;
void onRegister(xmlNodePtr n) { registered->push_back(n); }
void onDeregister(xmlNodePtr n) { deregistered->push_back(n); }

TEST_F(TreeNew, HooksSeeEveryRecordOnlyWhileEnabled) {
    std::vector<void *> reg, dereg;
    registered = &reg;
    deregistered = &dereg;
    // The previous hooks and flag are process-wide state, saved here and put back at the end.
    xmlRegisterNodeFunc oldReg = xmlRegisterNodeDefault(onRegister);
    xmlDeregisterNodeFunc oldDereg = xmlDeregisterNodeDefault(onDeregister);
    int oldFlag = __xmlRegisterCallbacks;

    __xmlRegisterCallbacks = 1;
    xmlDocPtr doc = xmlNewDoc(nullptr);
    // One element plus the three nodes parsed from its content.
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), X("a&b;c"));
    xmlAttrPtr a = xmlNewProp(e, X("p"), X("v"));
    xmlNsPtr ns = xmlNewNs(e, X("urn:x"), X("x"));
    xmlDocSetRootElement(doc, e);
    EXPECT_EQ(reg.size(), 1u + 1u + 3u + 1u + 1u);  // doc, e, children, attribute, its text
    EXPECT_EQ(reg[0], doc);
    // Namespace records are not nodes and must not reach the hook.
    for (void *p : reg)
        EXPECT_NE(p, static_cast<void *>(ns));
    EXPECT_NE(std::find(reg.begin(), reg.end(), static_cast<void *>(a)), reg.end());
    xmlFreeDoc(doc);
    // Records are freed in another order than they were made, so both lists are sorted first.
    // Equality then means that each registered record was reported exactly once on release.
    std::sort(reg.begin(), reg.end());
    std::sort(dereg.begin(), dereg.end());
    EXPECT_EQ(reg, dereg);

    // The hooks are still installed; with the flag at 0 they must stay silent both for making and
    // for freeing a node.
    __xmlRegisterCallbacks = 0;
    reg.clear();
    dereg.clear();
    xmlFreeNode(xmlNewNode(nullptr, X("quiet")));
    EXPECT_TRUE(reg.empty());
    EXPECT_TRUE(dereg.empty());

    // Without this, nodes made later could call hooks that write to vectors which no longer exist.
    // No check above is an ASSERT, so a failed one still gets here.
    __xmlRegisterCallbacks = oldFlag;
    xmlRegisterNodeDefault(oldReg);
    xmlDeregisterNodeDefault(oldDereg);
}

TEST_F(TreeNew, AllocationFailuresAreReportedAndLeaveNothing) {
    // Every constructor, with each of its allocations failing in turn.
    for (long fail = 0; fail < 8; fail++) {
        SCOPED_TRACE(fail);
        testsupport::ErrorCapture errors;
        xmlDocPtr doc = nullptr;
        xmlNodePtr e = nullptr;
        {
            testsupport::FailPolicy policy;
            policy.failAt = fail;
            testsupport::FailingAllocator alloc(policy);
            // The first allocation is the document itself, so pass 0 ends in the null branch;
            // higher numbers move the failure into the calls below.
            doc = xmlNewDoc(nullptr);
            if (doc == nullptr) {
                EXPECT_TRUE(errors.has(XML_FROM_TREE, XML_ERR_NO_MEMORY));
            } else {
                e = xmlNewDocNode(doc, nullptr, X("e"), X("a&amp;b"));
                if (e != nullptr) {
                    xmlDocSetRootElement(doc, e);
                    // The result is ignored on purpose of the loop: whether or not the attribute
                    // was made, the document has to be freeable. The subset is tried even when
                    // there is no element.
                    xmlNewProp(e, X("p"), X("v"));
                }
                xmlCreateIntSubset(doc, X("e"), X("pub"), X("sys"));
            }
            // Done while the failing allocator is still in place, so whatever was partly built is
            // released through the same allocator that made it.
            xmlFreeDoc(doc);
        }
    }
    testsupport::ErrorCapture errors;
    {
        testsupport::FailPolicy policy;
        // Refuses every allocation from the first on, where failAt refuses a single one.
        policy.failFrom = 0;
        testsupport::FailingAllocator alloc(policy);
        EXPECT_EQ(xmlNewText(X("x")), nullptr);
    }
    // A name handed over is freed when the node cannot be made, unless the
    // dictionary owns it.
    {
        xmlDocPtr doc = xmlNewDoc(nullptr);
        doc->dict = xmlDictCreate();
        // The heap name, the interned name and the dictionary are prepared before memory runs out,
        // so the only thing that can fail is making the node.
        xmlChar *heap = xmlStrdup(X("heap"));
        auto *interned = const_cast<xmlChar *>(xmlDictLookup(doc->dict, X("dict"), -1));
        {
            testsupport::FailPolicy policy;
            policy.failFrom = 0;
            testsupport::FailingAllocator alloc(policy);
            EXPECT_EQ(xmlNewDocNodeEatName(doc, nullptr, heap, nullptr), nullptr);
            EXPECT_EQ(xmlNewDocNodeEatName(doc, nullptr, interned, nullptr), nullptr);
        }
        // The lookup returns the same pointer, so the failed call left the dictionary's string in
        // place. The heap name is not freed here because the call has already done so.
        EXPECT_EQ(xmlDictLookup(doc->dict, X("dict"), -1), interned);
        xmlFreeDoc(doc);
    }
    // With no memory at all the report keeps its domain and code.
    EXPECT_TRUE(errors.has(XML_FROM_TREE, XML_ERR_NO_MEMORY));
    // Drops the earlier reports, so the one found below can only come from the comment
    // constructor.
    errors.clear();
    {
        testsupport::FailPolicy policy;
        // Just one allocation fails here, so later ones can succeed, and the full message text can
        // be compared rather than only domain and code.
        policy.failAt = 0;
        testsupport::FailingAllocator alloc(policy);
        EXPECT_EQ(xmlNewComment(X("x")), nullptr);
    }
    const testsupport::Report *r = errors.find(XML_FROM_TREE, XML_ERR_NO_MEMORY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "Memory allocation failed : building comment\n");
}

}  // namespace
