// General entities met in content: substituted into the tree (one parse,
// fresh nodes on every use, the entity keeping its own), reported as
// reference nodes, external parsed entities loaded only when asked for, and
// the failures of entity content (bad markup, versions, nesting).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <ostrel2/buffer.h>
#include <ostrel2/entities.h>
#include <ostrel2/error.h>
#include <ostrel2/parser.h>
#include <ostrel2/parserinternals.h>
#include <ostrel2/sax2.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;
using testsupport::dump;

using Doc = testsupport::OwnedDoc;

// Hands back an owned document, or null when the parser returns none. `url` serves as the
// document's base, so a relative system identifier such as 'part.xml' is resolved against it; the
// tests with external files pass docUrl() for that reason.
Doc parse(const std::string &text, int options, const std::string &url = "t.xml") {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), url.c_str(), nullptr,
                             options));
}

// Follows the `next` links, so it gives the direct children in document order and no deeper nodes.
// The pointers are borrowed and go stale once a node is freed. Entities and documents can be
// passed through a cast because they start with the same fields as a node.
std::vector<xmlNode *> children(xmlNode *parent) {
    std::vector<xmlNode *> out;
    for (xmlNode *n = parent->children; n != nullptr; n = n->next) out.push_back(n);
    return out;
}

// The result belongs to the document's DTD and must not be freed or used after it. It is null when
// no such entity is declared.
xmlEntity *entity(xmlDoc *doc, const char *name) { return xmlGetDocEntity(doc, X(name)); }

// The entity holds two siblings, one with an attribute and text and one empty, so its first and
// last nodes differ. Two uses therefore make four children of r: a, b, a, b.
const char kTwoUses[] =
    "<!DOCTYPE r [<!ENTITY e '<a x=\"1\">t</a><b/>'>]><r>&e;&e;</r>";

TEST(EntitySubstitution, TwoUsesGiveTwoSubtreesAndTheEntityKeepsItsOwn) {
    Doc doc = parse(kTwoUses, XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(dump(doc.get(), r), "<r><a x=\"1\">t</a><b/><a x=\"1\">t</a><b/></r>");
    std::vector<xmlNode *> kids = children(r);
    // Fatal on purpose, since the lines below index up to kids[2]. Indexes 0 and 1 come from the
    // first use, 2 and 3 from the second.
    ASSERT_EQ(kids.size(), 4u);
    for (xmlNode *n : kids) {
        EXPECT_EQ(n->parent, r);
        EXPECT_EQ(n->doc, doc.get());
    }
    // Both are the a element, one from each use. Comparing their text children as well catches a
    // shallow copy that shares its descendants.
    EXPECT_NE(kids[0], kids[2]);
    EXPECT_NE(kids[0]->children, kids[2]->children);

    xmlEntity *e = entity(doc.get(), "e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->owner, 1);
    // The mask includes the expanding flag but the expected value does not, so this also checks
    // that the flag is cleared once the content has been parsed.
    EXPECT_EQ(e->flags & (XML_ENT_PARSED | XML_ENT_CHECKED | XML_ENT_EXPANDING),
              XML_ENT_PARSED | XML_ENT_CHECKED);
    std::vector<xmlNode *> own = children(reinterpret_cast<xmlNode *>(e));
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(e->last, own[1]);
    // Compares each of the two kept nodes with all four in the tree: neither use may have taken a
    // node away from the entity.
    for (xmlNode *n : own) {
        EXPECT_EQ(n->parent, reinterpret_cast<xmlNode *>(e));
        for (xmlNode *k : kids) EXPECT_NE(n, k);
    }
    EXPECT_EQ(dump(doc.get(), own[0]), "<a x=\"1\">t</a>");
}

// The entity's nodes and the document's are owned apart: each can be
// freed or edited without the other pointing at freed nodes (the sanitizer
// build checks the reads).
TEST(EntitySubstitution, DocumentAndDeclarationsAreFreedApart) {
    {
        Doc doc = parse(kTwoUses, XML_PARSE_NOENT);
        ASSERT_NE(doc, nullptr);
        xmlEntity *e = entity(doc.get(), "e");
        ASSERT_NE(e, nullptr);
        // The document's nodes go first; the declarations still own theirs.
        xmlNode *r = xmlDocGetRootElement(doc.get());
        // Unlinking comes before freeing because xmlFreeNode does not detach the node from its
        // parent; otherwise the document would keep a pointer to freed memory.
        xmlUnlinkNode(r);
        xmlFreeNode(r);
        // These reads come after the document's elements are gone, so they would touch freed
        // memory if the entity shared any node with the tree.
        ASSERT_NE(e->children, nullptr);
        EXPECT_EQ(S(e->children->name), "a");
        EXPECT_EQ(S(e->children->children->content), "t");
        // Then the DTD on its own, then what is left of the document.
        xmlDtd *dtd = doc->intSubset;
        ASSERT_NE(dtd, nullptr);
        xmlUnlinkNode(reinterpret_cast<xmlNode *>(dtd));
        // The document must no longer refer to the DTD when `doc` goes out of scope, or the DTD
        // would be freed twice. `e` lives in the DTD and must not be used after the next line.
        doc->intSubset = nullptr;
        xmlFreeDtd(dtd);
    }
    {
        Doc doc = parse(kTwoUses, XML_PARSE_NOENT);
        ASSERT_NE(doc, nullptr);
        xmlNode *r = xmlDocGetRootElement(doc.get());
        // Every substituted node goes, then the text of the entity is read.
        while (r->children != nullptr) {
            // Takes the first child each time: unlinking moves r->children on to the next one, so
            // no pointer is read from a freed node and the loop ends when r is empty.
            xmlNode *n = r->children;
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        xmlEntity *e = entity(doc.get(), "e");
        ASSERT_NE(e, nullptr);
        xmlChar *content = xmlNodeGetContent(reinterpret_cast<xmlNode *>(e->children));
        EXPECT_EQ(S(content), "t");
        // xmlNodeGetContent returns a new string that the caller must release.
        xmlFree(content);
        // And an edit of the entity's nodes leaves the document alone.
        xmlNodeSetContent(e->children, X("changed"));
        // r was emptied above, so c must be its only child. A kept entity node still linked into
        // the tree would show up in the dump as well.
        xmlNode *fresh = xmlNewDocNode(doc.get(), nullptr, X("c"), nullptr);
        xmlAddChild(r, fresh);
        EXPECT_EQ(dump(doc.get(), r), "<r><c/></r>");
    }
}

TEST(EntitySubstitution, TextMergesWithTheSurroundingText) {
    Doc doc = parse("<!DOCTYPE r [<!ENTITY t 'mid'>]><r>A&t;B&t;</r>", XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    // The content of r is its text joined in order: "A", "mid", "B", "mid".
    xmlChar *content = xmlNodeGetContent(r);
    EXPECT_EQ(S(content), "AmidBmid");
    xmlFree(content);
    xmlEntity *t = entity(doc.get(), "t");
    ASSERT_NE(t->children, nullptr);
    // Merging must copy the text and not extend the entity's own node, or the "B" that follows the
    // first use could end up inside the entity.
    EXPECT_EQ(S(t->children->content), "mid");
    EXPECT_EQ(t->children->next, nullptr);
}

// Kept by the entity, nodes parsed where a prefix was bound declare it
// themselves: they never point at the document's declarations.
TEST(EntityReferences, KeptNodesDeclareTheirNamespaces) {
    // The prefix is bound on r only, not in the entity's text, so the kept element has to get its
    // declaration from somewhere other than its own markup.
    Doc doc = parse("<!DOCTYPE r [<!ENTITY e '<p:a/>'>]><r xmlns:p='urn:p'>&e;</r>", 0);
    ASSERT_NE(doc, nullptr);
    xmlEntity *e = entity(doc.get(), "e");
    ASSERT_NE(e->children, nullptr);
    ASSERT_NE(e->children->ns, nullptr);
    // Compares pointers, not names: the namespace in use must be the very one declared on this
    // element, not an equal one on r.
    EXPECT_EQ(e->children->ns, e->children->nsDef);
    EXPECT_EQ(S(e->children->ns->href), "urn:p");
    // The element that declared the prefix goes; the entity's nodes keep
    // their own declaration.
    xmlNode *r = xmlDocGetRootElement(doc.get());
    xmlUnlinkNode(r);
    xmlFreeNode(r);
    // r and its declaration are freed by now, so this read only works if the namespace belongs to
    // the entity's element.
    EXPECT_EQ(S(e->children->ns->href), "urn:p");
    EXPECT_EQ(dump(doc.get(), e->children), "<p:a xmlns:p=\"urn:p\"/>");
}

TEST(EntitySubstitution, NestedEntitiesAndNamespacesInScope) {
    Doc doc = parse(
        "<!DOCTYPE r [<!ENTITY in 'x<p:b/>'><!ENTITY out '<p:a>&in;</p:a>'>]>"
        "<r xmlns:p='urn:p'>&out;<c>&out;</c></r>",
        XML_PARSE_NOENT);
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    // The first use gets the nodes parsed in place; later uses get copies
    // that carry their own declaration.
    EXPECT_EQ(dump(doc.get(), r),
              "<r xmlns:p=\"urn:p\"><p:a>x<p:b/></p:a>"
              "<c><p:a xmlns:p=\"urn:p\">x<p:b/></p:a></c></r>");
    xmlNode *a = r->children;
    ASSERT_NE(a->ns, nullptr);
    EXPECT_EQ(S(a->ns->href), "urn:p");
    // The children of a are the text "x" and then p:b, so `last` is the element that came through
    // the inner entity. It must have its namespace resolved too.
    ASSERT_NE(a->last->ns, nullptr);
    EXPECT_EQ(S(a->last->ns->href), "urn:p");
}

// Driven by the pull reader, every use gets copies and the entity's nodes
// never move; a copied last element without children is marked empty.
TEST(EntitySubstitution, ReaderModeCopiesEveryUse) {
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    // No reader is involved here: the context is only marked as if one were driving it, and the
    // mark has to be set before the parse starts.
    ctxt->parseMode = XML_PARSE_READER;
    const std::string text = kTwoUses;
    Doc doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                              XML_PARSE_NOENT));
    // The document returned by the read belongs to the caller, so the context can go first.
    xmlFreeParserCtxt(ctxt);
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(dump(doc.get(), r), "<r><a x=\"1\">t</a><b/><a x=\"1\">t</a><b/></r>");
    xmlEntity *e = entity(doc.get(), "e");
    std::vector<xmlNode *> kids = children(r);
    ASSERT_EQ(kids.size(), 4u);
    for (xmlNode *n : kids) {
        EXPECT_NE(n, e->children);
        EXPECT_NE(n, e->last);
    }
    // Indexes 1 and 3 are the two copies of b, the entity's last element, which has no children.
    // Index 0 is a, which has text and so must not carry the mark.
    EXPECT_EQ(kids[1]->extra & NODE_IS_EMPTY, NODE_IS_EMPTY);
    EXPECT_EQ(kids[3]->extra & NODE_IS_EMPTY, NODE_IS_EMPTY);
    EXPECT_EQ(kids[0]->extra & NODE_IS_EMPTY, 0);
    EXPECT_EQ(e->children->parent, reinterpret_cast<xmlNode *>(e));
}

// Counts the elements the tree builder starts.
struct CountingBuilder {
    xmlSAXHandler sax{};
    // Static because the callback below is a plain function pointer and receives the parser
    // context, not this object. Two builders alive at once would share the count.
    static inline int started = 0;
    CountingBuilder() {
        // Fills in the whole handler, so it must run before startElementNs is replaced; the other
        // way round the counting callback would be overwritten.
        xmlSAXVersion(&sax, 2);
        sax.startElementNs = [](void *ctx, const xmlChar *local, const xmlChar *prefix,
                                const xmlChar *uri, int nbNs, const xmlChar **ns, int nbAttrs,
                                int nbDefaulted, const xmlChar **attrs) {
            started++;
            // Passes the event on unchanged, so the tree is still built as usual while the
            // elements are counted.
            xmlSAX2StartElementNs(ctx, local, prefix, uri, nbNs, ns, nbAttrs, nbDefaulted, attrs);
        };
        started = 0;
    }
};

TEST(EntityReferences, WithoutSubstitutionTwoReferenceNodesAndOneParse) {
    CountingBuilder builder;
    // With null user data the callbacks receive the parser context itself, which is what
    // xmlSAX2StartElementNs needs as its first argument.
    xmlParserCtxt *ctxt = xmlNewSAXParserCtxt(&builder.sax, nullptr);
    ASSERT_NE(ctxt, nullptr);
    const std::string text = kTwoUses;
    Doc doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                              0));
    xmlFreeParserCtxt(ctxt);
    ASSERT_NE(doc, nullptr);
    // r, then a and b once, at the first reference.
    EXPECT_EQ(CountingBuilder::started, 3);
    xmlNode *r = xmlDocGetRootElement(doc.get());
    std::vector<xmlNode *> kids = children(r);
    ASSERT_EQ(kids.size(), 2u);
    xmlEntity *e = entity(doc.get(), "e");
    for (xmlNode *n : kids) {
        EXPECT_EQ(n->type, XML_ENTITY_REF_NODE);
        EXPECT_EQ(S(n->name), "e");
        // A reference node's child is the entity declaration itself, shared by both references and
        // owned by the DTD. A walk that goes down through `children` leaves the document's own
        // nodes here.
        EXPECT_EQ(n->children, reinterpret_cast<xmlNode *>(e));
    }
    EXPECT_EQ(dump(doc.get(), r), "<r>&e;&e;</r>");
    // The entity holds its parsed content.
    ASSERT_NE(e->children, nullptr);
    EXPECT_EQ(e->children->parent, reinterpret_cast<xmlNode *>(e));
    EXPECT_EQ(dump(doc.get(), e->children), "<a x=\"1\">t</a>");
}

TEST(EntityReferences, BadContentIsReportedOnceAndCutToNothing) {
    // The cast gives both list items the type int; an initializer list of an int and an enumerator
    // would not deduce a type.
    for (int options : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        // The reports of one use are all there are, however often it is used.
        size_t once = 0;
        for (const char *uses : {"&e;", "&e;&e;&e;"}) {
            ErrorCapture errors;
            // The content opens an element and never closes it. Recovery is on so that a document
            // comes back in spite of the error and can be inspected.
            Doc doc = parse(std::string("<!DOCTYPE r [<!ENTITY e '<a>'>]><r>") + uses + "</r>",
                            options | XML_PARSE_RECOVER);
            ASSERT_NE(doc, nullptr) << options;
            ASSERT_EQ(errors.count(XML_FROM_PARSER, XML_ERR_UNDECLARED_ENTITY), 1u) << options;
            EXPECT_EQ(errors.find(XML_FROM_PARSER, XML_ERR_UNDECLARED_ENTITY)->message,
                      "Entity 'e' failed to parse\n");
            // Zero means not recorded yet. The pass with one use sets the figure, and the pass
            // with three uses must match it. It cannot stay zero, as at least one report was
            // asserted above.
            if (once == 0) once = errors.count();
            EXPECT_EQ(errors.count(), once) << options << uses;
            xmlEntity *e = entity(doc.get(), "e");
            EXPECT_EQ(S(e->content), "");
            EXPECT_EQ(e->children, nullptr);
            EXPECT_EQ(doc->properties & XML_DOC_WELLFORMED, 0);
            // Once the document is not well-formed, later references are
            // dropped.
            EXPECT_EQ(dump(doc.get(), xmlDocGetRootElement(doc.get())),
                      options ? "<r/>" : "<r>&e;</r>");
        }
    }
}

TEST(EntityReferences, FailureWithoutRecoveryStopsTheDocument) {
    ErrorCapture errors;
    // The content closes an element it never opened. Two reports are expected: one for the
    // unbalanced markup, and one saying that the entity itself failed.
    Doc doc = parse("<!DOCTYPE r [<!ENTITY e 'a</b>c'>]><r>&e;</r>", XML_PARSE_NOENT);
    EXPECT_EQ(doc, nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_NOT_WELL_BALANCED));
    EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_UNDECLARED_ENTITY));
}

// A chain of n entities, each naming the next; the last holds an element.
std::string chain(int n) {
    // For n = 2 this gives c0 as '&c1;' and c1 as '<end/>', with &c0; in the body. n must be at
    // least 1, or the body would refer to an undeclared entity.
    std::string text = "<!DOCTYPE r [";
    for (int i = 0; i < n; i++) {
        std::string content = i + 1 < n ? "&c" + std::to_string(i + 1) + ";" : "<end/>";
        text += "<!ENTITY c" + std::to_string(i) + " '" + content + "'>";
    }
    return text + "]><r>&c0;</r>";
}

TEST(EntityReferences, NestingDepthLimit) {
    // The cases sit on both sides of each limit: 40 passes and 41 fails by default, 100 passes and
    // 101 fails with XML_PARSE_HUGE. The case with options 0 shows that the limit also holds when
    // nothing is substituted.
    const struct {
        int options;
        int chain;
        bool ok;
    } cases[] = {{XML_PARSE_NOENT, 40, true},
                 {XML_PARSE_NOENT, 41, false},
                 {0, 41, false},
                 {XML_PARSE_NOENT | XML_PARSE_HUGE, 100, true},
                 {XML_PARSE_NOENT | XML_PARSE_HUGE, 101, false}};
    for (const auto &c : cases) {
        ErrorCapture errors;
        Doc doc = parse(chain(c.chain), c.options);
        if (c.ok) {
            ASSERT_NE(doc, nullptr) << c.chain;
            EXPECT_EQ(dump(doc.get(), xmlDocGetRootElement(doc.get())), "<r><end/></r>");
        } else {
            EXPECT_EQ(doc, nullptr) << c.chain;
            const testsupport::Report *rep = errors.find(XML_FROM_PARSER, XML_ERR_ENTITY_LOOP);
            ASSERT_NE(rep, nullptr) << c.chain;
            // The error code is shared with real loops, so the message is what tells excessive
            // depth apart.
            EXPECT_EQ(rep->message, "Maximum entity nesting depth exceeded");
        }
    }
}

TEST(EntityReferences, LoopIsCaught) {
    ErrorCapture errors;
    // Neither entity names itself; the cycle runs from a to b and back to a, with an element in
    // between.
    Doc doc = parse("<!DOCTYPE r [<!ENTITY a '<x>&b;</x>'><!ENTITY b '&a;'>]><r>&a;</r>",
                    XML_PARSE_NOENT);
    EXPECT_EQ(doc, nullptr);
    EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_ENTITY_LOOP));
}

// Validation sees the entity's content in both forms: substituted, and
// kept by the entity behind a reference node.
TEST(EntityReferences, ValidationSeesTheContent) {
    const struct {
        const char *content;
        int options;
        bool valid;
    } cases[] = {
        {"<a/>", XML_PARSE_DTDVALID | XML_PARSE_NOENT, true},
        {"<b/>", XML_PARSE_DTDVALID | XML_PARSE_NOENT, false},
        {"<a/>", XML_PARSE_DTDVALID, true},
        {"<b/>", XML_PARSE_DTDVALID, false},
    };
    for (const auto &c : cases) {
        ErrorCapture errors;
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        // r allows any number of a elements and nothing else. b is declared too, so its cases fail
        // on the content model of r and not on an unknown element.
        const std::string text = std::string("<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>"
                                             "<!ELEMENT b EMPTY><!ENTITY e '") +
                                 c.content + "'>]><r>&e;&e;</r>";
        Doc doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                                  nullptr, c.options));
        // A document that is well-formed but invalid is still returned; the verdict is in
        // ctxt->valid, so the context is freed only after it has been read.
        ASSERT_NE(doc, nullptr) << c.content;
        EXPECT_EQ(ctxt->valid != 0, c.valid) << c.content << " " << c.options;
        EXPECT_EQ(errors.empty(), c.valid) << c.content << " " << c.options;
        xmlFreeParserCtxt(ctxt);
    }
}

// ---- external parsed entities ------------------------------------------------

// A folder of its own with the files of a test, removed afterwards; counts
// what the entity loader is asked for.
class ExternalFiles : public testsupport::TempFolder {
protected:
    ExternalFiles() : TempFolder("entsubst") {}
    void SetUp() override {
        TempFolder::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        previous_ = xmlGetExternalEntityLoader();
        loads_ = 0;
        // Set before the counting loader is installed, because that loader calls through it. It
        // must hold the earlier loader; if it held the counting one, each load would call itself
        // without end.
        forward_ = previous_;
        xmlSetExternalEntityLoader(&ExternalFiles::countingLoader);
    }
    void TearDown() override {
        // The loader is global to the library, so leaving ours installed would affect tests that
        // run later.
        xmlSetExternalEntityLoader(previous_);
        TempFolder::TearDown();
    }
    // No test writes this doc.xml. The path only serves as a base, so that 'part.xml' resolves to
    // a file in the test's folder.
    std::string docUrl() const { return dir_ + "/doc.xml"; }

    // Static so that it fits the library's function pointer type. It returns what the earlier
    // loader gives, null included.
    static xmlParserInput *countingLoader(const char *url, const char *id, xmlParserCtxt *ctxt) {
        loads_++;
        return forward_(url, id, ctxt);
    }

    static inline int loads_ = 0;
    static inline xmlExternalEntityLoader forward_ = nullptr;
    xmlExternalEntityLoader previous_ = nullptr;
};

// Both elements are declared ANY so that the validating case has nothing to report. The entity is
// used twice, so a single load shows that its content is reused.
const char kExtDoc[] =
    "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a ANY><!ENTITY ext SYSTEM 'part.xml'>]>"
    "<r>&ext;&ext;</r>";

TEST_F(ExternalFiles, LoadedOnlyWhenSubstitutionOrValidationAsks) {
    write("part.xml", "<?xml version='1.0' encoding='UTF-8'?><a>part</a>");
    const struct {
        int options;
        int loads;
        const char *tree;
    } cases[] = {
        {0, 0, "<r>&ext;&ext;</r>"},
        {XML_PARSE_NOENT, 1, "<r><a>part</a><a>part</a></r>"},
        {XML_PARSE_DTDVALID, 1, "<r>&ext;&ext;</r>"},
    };
    for (const auto &c : cases) {
        // SetUp() runs once per test, not once per case, so the count is reset here.
        loads_ = 0;
        ErrorCapture errors;
        Doc doc = parse(kExtDoc, c.options, docUrl());
        ASSERT_NE(doc, nullptr) << c.options;
        EXPECT_EQ(loads_, c.loads) << c.options;
        EXPECT_EQ(dump(doc.get(), xmlDocGetRootElement(doc.get())), c.tree) << c.options;
        // The streamed message is evaluated only when the check fails, and then there is at least
        // one report, so front() is not called on an empty list.
        EXPECT_TRUE(errors.empty()) << c.options << " " << errors.reports.front().message;
        xmlEntity *ext = entity(doc.get(), "ext");
        EXPECT_EQ(ext->children != nullptr, c.loads != 0) << c.options;
    }
}

TEST_F(ExternalFiles, VersionOfTheEntityMustMatchTheDocument) {
    // The document has no XML declaration and so counts as version 1.0, which makes 1.1 the
    // mismatch.
    write("part.xml", "<?xml version='1.1' encoding='UTF-8'?><a/>");
    ErrorCapture errors;
    Doc doc = parse(kExtDoc, XML_PARSE_NOENT | XML_PARSE_RECOVER, docUrl());
    const testsupport::Report *rep = errors.find(XML_FROM_PARSER, XML_ERR_VERSION_MISMATCH);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->message, "Version mismatch between document and entity\n");
    // One report for two references: the second use does not report the failure again.
    EXPECT_EQ(errors.count(XML_FROM_PARSER, XML_ERR_UNDECLARED_ENTITY), 1u);
}

TEST_F(ExternalFiles, EncodingOfTheTextDeclarationIsUsed) {
    // \xE9 is é as a single ISO-8859-1 byte and is not valid UTF-8 before '<'. The tree holds
    // UTF-8, so the dump shows it as the two bytes C3 A9.
    write("part.xml", std::string("<?xml encoding='ISO-8859-1'?><a>caf\xE9</a>"));
    Doc doc = parse(kExtDoc, XML_PARSE_NOENT, docUrl());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(dump(doc.get(), xmlDocGetRootElement(doc.get())),
              "<r><a>caf\xC3\xA9</a><a>caf\xC3\xA9</a></r>");
}

TEST_F(ExternalFiles, MissingEntityIsAnErrorNotACrash) {
    ErrorCapture errors;
    // Nothing was written to the folder, so the load of part.xml has to fail. Recovery keeps the
    // document, with r left empty.
    Doc doc = parse(kExtDoc, XML_PARSE_NOENT | XML_PARSE_RECOVER, docUrl());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(dump(doc.get(), xmlDocGetRootElement(doc.get())), "<r/>");
    EXPECT_FALSE(errors.empty());
}

TEST_F(ExternalFiles, ExternalEntityWithADocumentAndNoContext) {
    const std::string path =
        write("part.xml", std::string("<?xml version='1.0' encoding='ISO-8859-1'?>"
                                      "<a>\xE9</a>tail"));
    Doc doc(xmlNewDoc(X("1.0")));
    xmlNode *list = nullptr;
    // The null arguments are the handler, its user data and the public identifier; 0 is the
    // starting depth. Success returns 0 and puts the parsed nodes in `list`.
    ASSERT_EQ(xmlParseExternalEntity(doc.get(), nullptr, nullptr, 0, X(path.c_str()), nullptr,
                                     &list),
              0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(S(list->name), "a");
    EXPECT_EQ(list->parent, nullptr);
    EXPECT_EQ(list->doc, doc.get());
    EXPECT_EQ(dump(doc.get(), list), "<a>\xC3\xA9</a>");
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(S(list->next->content), "tail");
    EXPECT_EQ(list->next->parent, nullptr);
    // The document gained nothing.
    EXPECT_EQ(doc->children, nullptr);
    // The nodes have no parent, so the caller has to free them. xmlFreeNodeList also takes the
    // siblings, here the "tail" text, where xmlFreeNode would free only the a element.
    xmlFreeNodeList(list);

    // Bad content: the error number and no list.
    const std::string bad = write("bad.xml", "<a>");
    // Any non-null value will do, and it is never followed: the null check below then proves that
    // the failing call cleared the pointer itself.
    list = reinterpret_cast<xmlNode *>(&list);
    ErrorCapture errors;
    EXPECT_NE(xmlParseExternalEntity(doc.get(), nullptr, nullptr, 0, X(bad.c_str()), nullptr,
                                     &list),
              0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(ExternalFiles, ArgumentsAndDepth) {
    const std::string path = write("part.xml", "<a/>");
    Doc doc(xmlNewDoc(X("1.0")));
    xmlNode *list = nullptr;
    ErrorCapture errors;
    // The depth argument has the same default limit as nested references: 41 is refused and 40 is
    // accepted. Only the accepted call yields nodes to free.
    EXPECT_EQ(xmlParseExternalEntity(doc.get(), nullptr, nullptr, 41, X(path.c_str()), nullptr,
                                     &list),
              XML_ERR_ENTITY_LOOP);
    EXPECT_EQ(xmlParseExternalEntity(doc.get(), nullptr, nullptr, 40, X(path.c_str()), nullptr,
                                     &list),
              0);
    xmlFreeNodeList(list);
    // A missing location or document gives the positive code 1, while the context form two calls
    // below gives -1 for a null context.
    EXPECT_EQ(xmlParseExternalEntity(doc.get(), nullptr, nullptr, 0, nullptr, nullptr, &list), 1);
    EXPECT_EQ(xmlParseExternalEntity(nullptr, nullptr, nullptr, 0, X(path.c_str()), nullptr, &list),
              1);
    EXPECT_EQ(xmlParseCtxtExternalEntity(nullptr, X(path.c_str()), nullptr, &list), -1);
}

TEST_F(ExternalFiles, InTheSettingOfAContext) {
    const std::string path = write("part.xml", "<p:a/>text");
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    const std::string text = "<r xmlns:p='urn:p'/>";
    Doc doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "t.xml",
                              nullptr, 0));
    ASSERT_NE(doc, nullptr);
    // The read handed the document over to the caller, so it is lent back to the context for this
    // one call and gives the new nodes a document to belong to. `doc` stays the owner, which is
    // why the pointer is cleared before the context is freed.
    ctxt->myDoc = doc.get();
    xmlNode *list = nullptr;
    ErrorCapture errors;
    const int ret = xmlParseCtxtExternalEntity(ctxt, X(path.c_str()), nullptr, &list);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    // The prefix is not bound in the entity's own setting: a namespace
    // error, yet well-formed.
    EXPECT_EQ(ret, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->doc, doc.get());
    xmlFreeNodeList(list);
}

TEST_F(ExternalFiles, EntityFilesReadAsDocuments) {
    // Two top-level elements with text between them would not be a well-formed document, but they
    // are allowed as the content of an external entity.
    const std::string good = write("good.xml", "<?xml version='1.0'?><a/>text<b/>");
    Doc doc(xmlParseEntity(good.c_str()));
    ASSERT_NE(doc, nullptr);
    // The tree builder keeps no text outside elements.
    std::vector<xmlNode *> kids = children(reinterpret_cast<xmlNode *>(doc.get()));
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(S(kids[0]->name), "a");
    EXPECT_EQ(S(kids[1]->name), "b");

    const std::string bad = write("bad.xml", "<a>");
    {
        ErrorCapture errors;
        EXPECT_EQ(xmlParseEntity(bad.c_str()), nullptr);
        EXPECT_FALSE(errors.empty());
    }
    // Unlike bad.xml, this has a complete element followed by a stray end tag, so the parse stops
    // at markup it cannot match.
    const std::string extra = write("extra.xml", "<a/></b>");
    {
        ErrorCapture errors;
        EXPECT_EQ(xmlParseEntity(extra.c_str()), nullptr);
        EXPECT_TRUE(errors.has(XML_FROM_PARSER, XML_ERR_NOT_WELL_BALANCED));
    }
    EXPECT_EQ(xmlParseExtParsedEnt(nullptr), -1);
}

struct EventLog {
    // Static because the SAX callbacks are lambdas without captures and have no object to write
    // to.
    static inline std::vector<std::string> log;
};

TEST_F(ExternalFiles, SaxFormSendsTheEventsToTheCallersHandler) {
    const std::string good = write("good.xml", "<a>t</a>");
    xmlSAXHandler sax{};
    // Marks the handler as a SAX2 one; without it the parser would not call startElementNs.
    sax.initialized = XML_SAX2_MAGIC;
    // The text depends on the user data, so the plain "start" expected below also checks that the
    // callback receives null.
    sax.startDocument = [](void *ud) { EventLog::log.push_back(ud ? "start(ud)" : "start"); };
    sax.endDocument = [](void *) { EventLog::log.push_back("end"); };
    sax.startElementNs = [](void *, const xmlChar *local, const xmlChar *, const xmlChar *, int,
                            const xmlChar **, int, int, const xmlChar **) {
        EventLog::log.push_back("<" + S(local));
    };
    sax.characters = [](void *, const xmlChar *ch, int len) {
        // The characters are not null-terminated, so the string has to be built from the given
        // length.
        EventLog::log.push_back(std::string(reinterpret_cast<const char *>(ch),
                                            static_cast<size_t>(len)));
    };
    // The log outlives a test, so entries from an earlier run in the same process have to go
    // first.
    EventLog::log.clear();
    xmlDoc *doc = xmlSAXParseEntity(&sax, good.c_str());
    EXPECT_EQ(doc, nullptr);  // the handler built none
    // endElementNs is left null, so the closing tag of a adds no entry between "t" and "end".
    EXPECT_EQ(EventLog::log, (std::vector<std::string>{"start", "<a", "t", "end"}));
}

}  // namespace
