// Allocation failures at every step of copies, clones and declarations: each
// operation either succeeds or gives up cleanly, and nothing it allocated
// outlives what the caller frees.
#include <functional>

#include "support/test_support.h"
#include "tree/tree_fixture.h"

namespace {

using testsupport::FailingAllocator;
using testsupport::FailPolicy;
using testsupport::X;

// A document with a DTD, namespaces, an ID, text, a comment and an entity
// reference.
xmlDocPtr sampleDoc() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->dict = xmlDictCreate();
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlAddAttributeDecl(nullptr, dtd, X("r"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    xmlElementContentPtr c = xmlNewElementContent(X("k"), XML_ELEMENT_CONTENT_ELEMENT);
    xmlAddElementDecl(nullptr, dtd, X("r"), XML_ELEMENT_TYPE_ELEMENT, c);
    xmlFreeElementContent(c);
    xmlAddNotationDecl(nullptr, dtd, X("n"), X("-//N"), nullptr);
    xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
    xmlNodePtr r = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, r);
    xmlNsPtr p = xmlNewNs(r, X("urn:p"), X("p"));
    xmlNewProp(r, X("id"), X("i1"));
    xmlNodePtr k = xmlNewChild(r, p, X("k"), X("text"));
    xmlNewNsProp(k, p, X("a"), X("1"));
    xmlNsPtr loose = xmlNewNs(k, X("urn:q"), X("q"));
    xmlNodePtr deep = xmlNewChild(k, loose, X("deep"), nullptr);
    xmlAddChild(deep, xmlNewReference(doc, X("e")));
    xmlAddChild(r, xmlNewDocComment(doc, X("c")));
    return doc;
}

class CopyMemorySweep : public treetest::TreeTest {
protected:
    // Runs op with the n-th allocation failing, for n = 0, 1, ... until op
    // runs without meeting a failure. Each round builds its inputs with
    // setup (allocations not failing) and frees everything with cleanup
    // (op's result) and teardown; every round must give back every block,
    // dictionary pools included.
    template <class State>
    static void sweep(const std::function<State()> &setup,
                      const std::function<void *(State &)> &op,
                      const std::function<void(void *)> &cleanup,
                      const std::function<void(State &)> &teardown) {
        for (long n = 0; n < 100000; n++) {
            xmlResetLastError();
            int before = xmlMemBlocks();
            State state = setup();
            bool triggered;
            void *result;
            {
                FailPolicy policy;
                policy.failAt = n;
                FailingAllocator alloc(policy);
                result = op(state);
                triggered = alloc.triggered();
            }
            cleanup(result);
            teardown(state);
            xmlResetLastError();
            ASSERT_EQ(xmlMemBlocks(), before) << "failing allocation " << n;
            if (!triggered) {
                EXPECT_NE(result, nullptr);
                return;
            }
        }
        FAIL() << "never completed";
    }
};

struct Docs {
    xmlDocPtr doc = nullptr;
    xmlDocPtr other = nullptr;
    xmlNodePtr holder = nullptr;
};

Docs twoDocs() {
    Docs d;
    d.doc = sampleDoc();
    d.other = xmlNewDoc(X("1.0"));
    d.other->dict = xmlDictCreate();
    d.holder = xmlNewDocNode(d.other, nullptr, X("holder"), nullptr);
    xmlDocSetRootElement(d.other, d.holder);
    xmlNewNs(d.holder, X("urn:p"), X("pp"));
    return d;
}

void freeDocs(Docs &d) {
    xmlFreeDoc(d.doc);
    xmlFreeDoc(d.other);
}

TEST_F(CopyMemorySweep, DocumentCopies) {
    sweep<Docs>(twoDocs, [](Docs &d) -> void * { return xmlCopyDoc(d.doc, 1); },
                [](void *r) { xmlFreeDoc(static_cast<xmlDocPtr>(r)); }, freeDocs);
}

TEST_F(CopyMemorySweep, NodeCopiesIntoAnotherDocument) {
    sweep<Docs>(
        twoDocs,
        [](Docs &d) -> void * { return xmlDocCopyNode(xmlDocGetRootElement(d.doc), d.other, 1); },
        [](void *r) { xmlFreeNode(static_cast<xmlNodePtr>(r)); }, freeDocs);
}

// Neighbouring texts of the source merge into one in the copy: a merge
// refused for memory hands the text copy back, which must not be lost.
TEST_F(CopyMemorySweep, CopiesMergingNeighbouringTexts) {
    auto setup = [] {
        Docs d = twoDocs();
        xmlNodePtr k = xmlDocGetRootElement(d.doc)->children;
        xmlNodePtr between = xmlNewDocComment(d.doc, X("gone"));
        xmlAddNextSibling(k->children, between);
        xmlAddNextSibling(between, xmlNewDocText(d.doc, X(" and more text")));
        xmlUnlinkNode(between);
        xmlFreeNode(between);
        return d;
    };
    for (int into = 0; into < 2; into++) {
        SCOPED_TRACE(into == 0 ? "same document" : "other document");
        sweep<Docs>(
            setup,
            [into](Docs &d) -> void * {
                xmlNodePtr k = xmlDocGetRootElement(d.doc)->children;
                return xmlDocCopyNode(k, into == 0 ? d.doc : d.other, 1);
            },
            [](void *r) { xmlFreeNode(static_cast<xmlNodePtr>(r)); }, freeDocs);
    }
}

TEST_F(CopyMemorySweep, ClonesIntoAnotherDocument) {
    // A failed clone is still handed out, to be freed by the caller.
    sweep<Docs>(
        twoDocs,
        [](Docs &d) -> void * {
            xmlNodePtr clone = nullptr;
            xmlDOMWrapCloneNode(nullptr, d.doc, xmlDocGetRootElement(d.doc), &clone, d.other,
                                d.holder, 1, 0);
            return clone;
        },
        [](void *r) { xmlFreeNode(static_cast<xmlNodePtr>(r)); }, freeDocs);
}

TEST_F(CopyMemorySweep, AdoptionIntoAnotherDocument) {
    // A failed adoption leaves the node detached, part moved: it stays the
    // caller's to free.
    sweep<Docs>(
        twoDocs,
        [](Docs &d) -> void * {
            xmlNodePtr root = xmlDocGetRootElement(d.doc);
            xmlNodePtr k = root->children;
            xmlDOMWrapAdoptNode(nullptr, d.doc, k, d.other, d.holder, 0);
            xmlAddChild(d.holder, k);
            return k;
        },
        [](void *) {}, freeDocs);
}

// Into a document without a dictionary the parsed names and texts of the
// source's dictionary are copied: a copy refused halfway must leave no node
// of the moved part naming the new document while a string of it still
// lies in the old dictionary (the document's free would hand that string to
// the allocator).
TEST_F(CopyMemorySweep, AdoptionIntoADocumentWithoutDictionary) {
    static const char kParsed[] =
        "<r xmlns:p='urn:p'><p:k p:a='1' b='two'>text<?pi data?><!--c-->"
        "<deep xmlns='urn:q' p:c='3'>more</deep></p:k>tail</r>";
    struct Case {
        const char *label;
        xmlNodePtr (*pick)(xmlNodePtr root);
    };
    const Case cases[] = {
        {"element", [](xmlNodePtr r) { return r->children; }},
        {"attribute",
         [](xmlNodePtr r) { return reinterpret_cast<xmlNodePtr>(r->children->properties); }},
        {"text", [](xmlNodePtr r) { return r->last; }},
        {"processing instruction", [](xmlNodePtr r) { return r->children->children->next; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto setup = [] {
            Docs d;
            d.doc = xmlReadMemory(kParsed, static_cast<int>(sizeof(kParsed) - 1), "s.xml",
                                  nullptr, 0);
            d.other = xmlNewDoc(X("1.0"));
            d.holder = xmlNewDocNode(d.other, nullptr, X("holder"), nullptr);
            xmlDocSetRootElement(d.other, d.holder);
            return d;
        };
        Docs probe = setup();
        ASSERT_NE(probe.doc, nullptr);
        ASSERT_EQ(probe.other->dict, nullptr);
        xmlNodePtr node = c.pick(xmlDocGetRootElement(probe.doc));
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(xmlDictOwns(probe.doc->dict, node->type == XML_TEXT_NODE ? node->content
                                                                           : node->name),
                  1);
        freeDocs(probe);
        sweep<Docs>(
            setup,
            [&c](Docs &d) -> void * {
                xmlNodePtr n = c.pick(xmlDocGetRootElement(d.doc));
                xmlUnlinkNode(n);
                xmlDOMWrapAdoptNode(nullptr, d.doc, n, d.other, d.holder, 0);
                if (xmlAddChild(d.holder, n) == nullptr) {
                    if (n->type == XML_ATTRIBUTE_NODE)
                        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
                    else
                        xmlFreeNode(n);
                }
                return d.holder;
            },
            [](void *) {}, freeDocs);
    }
}

TEST_F(CopyMemorySweep, Declarations) {
    sweep<xmlDocPtr>(
        []() {
            xmlDocPtr doc = xmlNewDoc(X("1.0"));
            doc->dict = xmlDictCreate();
            xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
            return doc;
        },
        [](xmlDocPtr &doc) -> void * {
            xmlDtdPtr dtd = doc->intSubset;
            xmlElementContentPtr c = xmlNewElementContent(X("p:k"), XML_ELEMENT_CONTENT_ELEMENT);
            xmlElementPtr e = xmlAddElementDecl(nullptr, dtd, X("r"), XML_ELEMENT_TYPE_ELEMENT, c);
            xmlFreeElementContent(c);
            xmlEnumerationPtr en = xmlCreateEnumeration(X("a"));
            if (en != nullptr) en->next = xmlCreateEnumeration(X("b"));
            xmlAddAttributeDecl(nullptr, dtd, X("later"), X("x"), X("p"),
                                XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, X("a"), en);
            xmlAddAttributeDecl(nullptr, dtd, X("later"), X("i"), nullptr, XML_ATTRIBUTE_ID,
                                XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
            xmlAddNotationDecl(nullptr, dtd, X("n"), X("-//N"), X("n.exe"));
            xmlElementPtr later =
                xmlAddElementDecl(nullptr, dtd, X("later"), XML_ELEMENT_TYPE_EMPTY, nullptr);
            return e != nullptr && later != nullptr ? dtd : nullptr;
        },
        [](void *) {}, [](xmlDocPtr &doc) { xmlFreeDoc(doc); });
}

// Attribute values of several parts (text, an entity reference, text) and
// documents of several top-level nodes: a failure part way through a list
// frees the parts already copied.
xmlDocPtr partsDoc() {
    static const char text[] =
        "<!DOCTYPE r [<!ENTITY e 'E'>]><?pi first?><r a='1&e;2' b='&e;&e;'><k c='x&e;'/></r>"
        "<!--after-->";
    return xmlReadMemory(text, sizeof(text) - 1, "parts.xml", nullptr, 0);
}

TEST_F(CopyMemorySweep, ListsOfSeveralPartsFailCleanly) {
    sweep<xmlDocPtr>(
        partsDoc,
        [](xmlDocPtr &d) -> void * { return xmlDocCopyNode(xmlDocGetRootElement(d), d, 1); },
        [](void *r) { xmlFreeNode(static_cast<xmlNodePtr>(r)); },
        [](xmlDocPtr &d) { xmlFreeDoc(d); });
    sweep<xmlDocPtr>(
        partsDoc, [](xmlDocPtr &d) -> void * { return xmlCopyDoc(d, 1); },
        [](void *r) { xmlFreeDoc(static_cast<xmlDocPtr>(r)); },
        [](xmlDocPtr &d) { xmlFreeDoc(d); });
}

}  // namespace
