// Fragments parsed on their own: balanced chunks in the setting of a
// document (xmlParseBalancedChunkMemory and its Recover form) and chunks
// parsed as the content of an existing node (xmlParseInNodeContext).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

namespace {

// The list's nodes as "name" for elements, "#text:content" for text and
// "#kind" otherwise, each checked to have no parent and to belong to doc.
std::vector<std::string> describe(xmlNode *list, xmlDoc *doc) {
    // A null list gives an empty result. The checks use EXPECT because the ASSERT macros return
    // without a value, which a function returning a vector can't do; a bad link is reported and
    // the walk goes on.
    std::vector<std::string> out;
    for (xmlNode *n = list; n != nullptr; n = n->next) {
        EXPECT_EQ(n->parent, nullptr);
        EXPECT_EQ(n->doc, doc);
        // Each neighbour has to point back as well: a list with sound next links but stale prev
        // links would give the right names and still break when a node is unlinked.
        if (n->next != nullptr) {
            EXPECT_EQ(n->next->prev, n);
        }
        switch (n->type) {
        case XML_ELEMENT_NODE:
            out.push_back(S(n->name));
            break;
        case XML_TEXT_NODE:
            out.push_back("#text:" + S(n->content));
            break;
        // References get a form of their own, the entity's name after an ampersand, so "&e" can't
        // be mistaken for an element called e.
        case XML_ENTITY_REF_NODE:
            out.push_back("&" + S(n->name));
            break;
        default:
            // The kind is the numeric node type, so a comment shows up as "#8".
            out.push_back("#" + std::to_string(n->type));
        }
    }
    // The loop checks prev only from the second node on; the head is checked here, as it must not
    // hang on to a sibling from the place it was parsed in.
    if (list != nullptr) {
        EXPECT_EQ(list->prev, nullptr);
    }
    return out;
}

using Names = std::vector<std::string>;

// The size is passed along, so the text needn't end at a NUL. The result can be null, which
// callers assert against before use, and they free the document themselves.
xmlDoc *readDoc(const std::string &text, int options = 0) {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, options);
}

// Parsing "<a/>" in r's context fails with code: the list handed back is
// cleared and r keeps no child.
void expectRefused(xmlNode *r, int code) {
    // The list starts as its own address, a value that is not null and never a real node. Finding
    // null afterwards proves that the call wrote to it, which a list starting as null could not
    // show.
    xmlNode *list = reinterpret_cast<xmlNode *>(&list);
    EXPECT_EQ(xmlParseInNodeContext(r, "<a/>", 4, 0, &list), code);
    EXPECT_EQ(list, nullptr);
    // This holds only if r had no children before the call, so callers pass an empty element.
    EXPECT_EQ(r->children, nullptr);
}

// ---- balanced chunks ------------------------------------------------------------

TEST(BalancedChunk, ThreeNodesWithoutParents) {
    // The subset puts a DTD node before the root, so the root is the document's last child but not
    // its first.
    xmlDoc *doc = readDoc("<!DOCTYPE r [<!ENTITY e 'ee'>]><r/>");
    ASSERT_NE(doc, nullptr);
    // The same chunk is parsed twice, first for doc and then for no document. The cast is needed
    // because a braced list must have one element type, and a bare nullptr has another.
    for (xmlDoc *owner : {doc, static_cast<xmlDoc *>(nullptr)}) {
        SCOPED_TRACE(owner != nullptr ? "with a document" : "without a document");
        xmlNode *list = nullptr;
        ErrorCapture errors;
        EXPECT_EQ(xmlParseBalancedChunkMemory(owner, nullptr, nullptr, 0, X("<a/>some text<b/>"),
                                              &list),
                  0);
        EXPECT_TRUE(errors.empty());
        // With no owner the nodes' doc must be null, so describe gets the same pointer that the
        // parser got.
        EXPECT_EQ(describe(list, owner), (Names{"a", "#text:some text", "b"}));
        // The nodes have no parent, so freeing the document would not reach them. They point at
        // it, so they go first.
        xmlFreeNodeList(list);
    }
    // The document is as it was: its root is still its only element.
    EXPECT_EQ(S(xmlDocGetRootElement(doc)->name), "r");
    // Nodes wrongly added to the document would come after the root, and last would then no longer
    // be the root.
    EXPECT_EQ(doc->last, xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
}

TEST(BalancedChunk, UsesTheDocumentsEntitiesAndNamespaceDeclaration) {
    xmlDoc *doc = readDoc("<!DOCTYPE r [<!ENTITY e 'ee'>]><r/>");
    ASSERT_NE(doc, nullptr);
    xmlNode *list = nullptr;
    ErrorCapture errors;
    EXPECT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0,
                                          X("<a xml:lang='en'>&e;</a>"), &list),
              0);
    // The streamed message is evaluated only when the check fails, that is, when there is at least
    // one report, so reports[0] never indexes an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.reports[0].message;
    ASSERT_EQ(describe(list, doc), Names{"a"});
    // Found in the document's subset: a reference, and no undeclared-entity
    // report.
    ASSERT_NE(list->children, nullptr);
    EXPECT_EQ(list->children->type, XML_ENTITY_REF_NODE);
    EXPECT_EQ(S(list->children->name), "e");
    // The language comes back as a string of its own, which the caller has to free.
    xmlChar *lang = xmlNodeGetLang(list);
    EXPECT_EQ(S(lang), "en");
    xmlFree(lang);
    ASSERT_NE(list->properties, nullptr);
    ASSERT_NE(list->properties->ns, nullptr);
    EXPECT_EQ(list->properties->ns, doc->oldNs) << "the document's own XML namespace record";
    xmlFreeNodeList(list);
    xmlFreeDoc(doc);
}

// Without a document the nodes belong to none: each top-level element
// holds the XML namespace its subtree uses (the sanitizer build checks that
// nothing leaks and nothing points at a freed record).
TEST(BalancedChunk, XmlNamespaceOfNodesWithoutADocument) {
    xmlNode *list = nullptr;
    ASSERT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0,
                                          X("<x><y xml:lang='en'/></x>t<z xml:space='preserve'/>"),
                                          &list),
              0);
    ASSERT_EQ(describe(list, nullptr), (Names{"x", "#text:t", "z"}));
    // The list is x, the text "t" and z, so z is two steps on. The first xml: attribute sits on y,
    // one level below x.
    xmlNode *x = list;
    xmlNode *z = list->next->next;
    const xmlNs *yNs = x->children->properties->ns;
    ASSERT_NE(yNs, nullptr);
    EXPECT_EQ(S(yNs->href), S(XML_XML_NAMESPACE));
    EXPECT_EQ(S(yNs->prefix), "xml");
    // The pointers are compared, not the URIs: y uses the record held by x, its top-level
    // ancestor, and has no copy of its own.
    EXPECT_EQ(yNs, x->nsDef) << "declared on the top-level element";
    ASSERT_NE(z->properties->ns, nullptr);
    // z has a record of its own, separate from the one on x. If they shared one, freeing x would
    // leave z with a dangling namespace.
    EXPECT_EQ(z->properties->ns, z->nsDef);
    xmlChar *lang = xmlNodeGetLang(x->children);
    EXPECT_EQ(S(lang), "en");
    xmlFree(lang);
    // Each top-level element can go its own way.
    xmlUnlinkNode(z);
    // This frees x and the text while z lives on, so z may not depend on anything they owned.
    xmlFreeNodeList(list);
    xmlFreeNode(z);
}

// A document whose XML namespace record does not exist yet gets the one the
// chunk made.
TEST(BalancedChunk, TheDocumentKeepsTheXmlNamespaceRecord) {
    xmlDoc *doc = xmlNewDoc(X("1.0"));
    // This is the precondition of the test: with a record already there, the later checks would
    // not show that the chunk supplied it.
    ASSERT_EQ(doc->oldNs, nullptr);
    xmlNode *list = nullptr;
    ASSERT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, X("<a xml:lang='fr'/>"), &list),
              0);
    ASSERT_EQ(describe(list, doc), Names{"a"});
    ASSERT_NE(doc->oldNs, nullptr);
    EXPECT_EQ(list->properties->ns, doc->oldNs);
    // The chunk gave exactly one element, so the list can become the root as it is. From here the
    // document owns it, and xmlFreeDoc is the only release.
    xmlDocSetRootElement(doc, list);
    xmlFreeDoc(doc);
}

// An attribute value's reference builds the entity's children: they belong
// to the entity's document, not to the chunk's own, which is gone after the
// call (the sanitizer build catches a stale link when the document is freed).
TEST(BalancedChunk, EntityChildrenBuiltForAnAttributeBelongToTheDocument) {
    xmlDoc *doc = readDoc("<!DOCTYPE r [<!ENTITY t 'text'>]><r/>");
    ASSERT_NE(doc, nullptr);
    xmlEntity *t = xmlGetDocEntity(doc, X("t"));
    ASSERT_NE(t, nullptr);
    // The entity has no children yet, so those found after the call must have been built while the
    // chunk was parsed.
    ASSERT_EQ(t->children, nullptr);
    xmlNode *list = nullptr;
    ASSERT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, X("<a b='x&t;'/>"), &list),
              0);
    ASSERT_EQ(describe(list, doc), Names{"a"});
    xmlChar *b = xmlGetProp(list, X("b"));
    // The literal "x" followed by the value of t, "text", gives "xtext".
    EXPECT_EQ(S(b), "xtext");
    xmlFree(b);
    ASSERT_NE(t->children, nullptr);
    for (xmlNode *c = t->children; c != nullptr; c = c->next) EXPECT_EQ(c->doc, doc);
    xmlFreeNodeList(list);
    xmlFreeDoc(doc);
}

TEST(BalancedChunk, Failures) {
    // The result is the last error: an element left open is reported
    // after what left it open.
    struct Case {
        // Each row gives the input, the starting depth, the result expected from the call and the
        // code of the first report. For "<a>" the first report is the unfinished tag, while the
        // result is the balance error that follows it.
        const char *chunk;
        int depth;
        int code;
        int first;  // the first report, 0: none
    };
    // In the last row the chunk itself is fine. The depth of 41 alone gets it refused, and nothing
    // is reported.
    const Case cases[] = {
        {"</x>", 0, XML_ERR_NOT_WELL_BALANCED, XML_ERR_NOT_WELL_BALANCED},
        {"<a/></x>", 0, XML_ERR_NOT_WELL_BALANCED, XML_ERR_NOT_WELL_BALANCED},
        {"<a>", 0, XML_ERR_NOT_WELL_BALANCED, XML_ERR_TAG_NOT_FINISHED},
        {"<a><b></a>", 0, XML_ERR_NOT_WELL_BALANCED, XML_ERR_TAG_NAME_MISMATCH},
        {"<a/>", 41, XML_ERR_ENTITY_LOOP, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        xmlNode *list = reinterpret_cast<xmlNode *>(&list);  // must be cleared
        ErrorCapture errors;
        EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, c.depth, X(c.chunk),
                                              &list),
                  c.code);
        EXPECT_EQ(list, nullptr);
        if (c.first == 0) {
            EXPECT_TRUE(errors.empty());
        } else {
            // ASSERT leaves the test here, before reports[0] could be read from an empty vector.
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.reports[0].code, c.first);
        }
    }
    // The texts of the chunk's own errors.
    ErrorCapture errors;
    xmlNode *list = nullptr;
    // The result is dropped because the table has already checked it for this chunk; only the
    // report matters now.
    xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0, X("</x>"), &list);
    const testsupport::Report *r = errors.find(XML_FROM_PARSER, XML_ERR_NOT_WELL_BALANCED);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "chunk is not well balanced\n");
    EXPECT_EQ(r->level, XML_ERR_FATAL);
}

TEST(BalancedChunk, DepthFortyIsAllowed) {
    xmlNode *list = nullptr;
    // Together with the row for 41 in Failures this fixes the limit on both sides: 40 passes and
    // 41 is refused.
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 40, X("<a/>"), &list), 0);
    EXPECT_EQ(describe(list, nullptr), Names{"a"});
    xmlFreeNodeList(list);
}

TEST(BalancedChunk, RecoverFlagKeepsThePartialList) {
    // The flag decides only what happens to the nodes built before the error. The call fails
    // either way, because <a> is never closed.
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        xmlNode *list = nullptr;
        ErrorCapture errors;
        int ret = xmlParseBalancedChunkMemoryRecover(nullptr, nullptr, nullptr, 0,
                                                     X("t<a><b/>"), &list, flag);
        EXPECT_NE(ret, 0);
        if (flag == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            // The open element is kept along with the child it already had, so the list is the
            // text "t" and then a, with b inside.
            ASSERT_EQ(describe(list, nullptr), (Names{"#text:t", "a"}));
            ASSERT_NE(list->next->children, nullptr);
            EXPECT_EQ(S(list->next->children->name), "b");
        }
        // In the round with flag 0 the list is null here and there is nothing to free.
        xmlFreeNodeList(list);
    }
}

TEST(BalancedChunk, NullAndEmptyStrings) {
    // The calls below that fail may report errors; they are collected here and not checked.
    ErrorCapture quiet;
    xmlNode *list = reinterpret_cast<xmlNode *>(&list);
    // A null string is bad input and gives -1, not a parser error code, whereas an empty string
    // counts as a valid chunk. The list is cleared in both cases.
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0, nullptr, &list), -1);
    EXPECT_EQ(list, nullptr);
    // Empty content is balanced.
    list = reinterpret_cast<xmlNode *>(&list);
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0, X(""), &list), 0);
    EXPECT_EQ(list, nullptr);
    // No list wanted: only the verdict.
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0, X("<a/>"), nullptr), 0);
    // A missing list must not hide the error: the chunk is still parsed to its end and judged.
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0, X("<a>"), nullptr),
              XML_ERR_NOT_WELL_BALANCED);
}

// The callbacks get a pointer to this as their ctx, the user data given to the parse call, and
// append one line per event. The order of the log is the order of the calls.
struct Events {
    std::vector<std::string> log;
};

// The signature is fixed by the handler's startElementNs field. The unnamed parameters carry
// prefix, URI, namespaces and attributes, which this log leaves out.
void startNs(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int,
             const xmlChar **, int, int, const xmlChar **) {
    static_cast<Events *>(ctx)->log.push_back("start " + S(localname));
}
void endNs(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *) {
    static_cast<Events *>(ctx)->log.push_back("end " + S(localname));
}
// The characters are a slice of the parser's input with no NUL at its end, so the string is built
// from the length.
void text(void *ctx, const xmlChar *ch, int len) {
    static_cast<Events *>(ctx)->log.push_back(
        "text " + std::string(reinterpret_cast<const char *>(ch), static_cast<size_t>(len)));
}

TEST(BalancedChunk, LendsTheCallersHandler) {
    // The braces zero the whole struct, so every callback not set below is null.
    xmlSAXHandler sax{};
    // The magic value marks the handler as SAX2. Without it the parser would not use the
    // namespace-aware element callbacks set below.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = startNs;
    sax.endElementNs = endNs;
    sax.characters = text;
    Events events;
    xmlNode *list = nullptr;
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, &sax, &events, 0, X("<a>x</a><b/>"), &list),
              0);
    EXPECT_EQ(events.log, (Names{"start a", "text x", "end a", "start b", "end b"}));
    EXPECT_EQ(list, nullptr) << "the caller's handler built nothing";
    // The handler is the caller's again, untouched and still usable.
    EXPECT_EQ(sax.startElementNs, startNs);
    // The log is emptied so that the second run shows only its own events. That run also passes no
    // list, which a caller who only wants events may do.
    events.log.clear();
    EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, &sax, &events, 0, X("<c/>"), nullptr), 0);
    EXPECT_EQ(events.log, (Names{"start c", "end c"}));
}

// ---- parsing in the context of a node ---------------------------------------------

TEST(InNodeContext, ResolvesPrefixesOfTheContextAndLeavesItUnchanged) {
    xmlDoc *doc = readDoc(
        "<r xmlns='urn:d' xmlns:p='urn:p'><c xmlns:q='urn:q'>before<old/></c><u xmlns=''/></r>");
    ASSERT_NE(doc, nullptr);
    // There is no white space between the tags, so the first child of r is the element c and not a
    // text node.
    xmlNode *c = xmlDocGetRootElement(doc)->children;
    ASSERT_EQ(S(c->name), "c");
    // Both ends are saved as pointers, so the later checks prove that the very same nodes are in
    // place, not merely equal ones.
    xmlNode *oldFirst = c->children;
    xmlNode *oldLast = c->last;
    xmlNode *list = nullptr;
    ErrorCapture errors;
    // The length is counted by hand: 14 bytes for the first element, 4 for "text" and 4 for <y/>
    // make 22.
    EXPECT_EQ(xmlParseInNodeContext(c, "<p:x q:a='1'/>text<y/>", 22, 0, &list), 0);
    EXPECT_TRUE(errors.empty()) << errors.reports[0].message;
    // The names are local names, so p:x shows as "x"; the prefixes are checked through the ns
    // pointers below.
    ASSERT_EQ(describe(list, doc), (Names{"x", "#text:text", "y"}));
    ASSERT_NE(list->ns, nullptr);
    // p is declared on the root and q on c itself, so the lookup has to cover the context element
    // and its ancestors.
    EXPECT_EQ(S(list->ns->href), "urn:p");
    ASSERT_NE(list->properties, nullptr);
    ASSERT_NE(list->properties->ns, nullptr);
    EXPECT_EQ(S(list->properties->ns->href), "urn:q");
    xmlNode *y = list->next->next;
    ASSERT_NE(y->ns, nullptr) << "the default namespace of an ancestor";
    EXPECT_EQ(S(y->ns->href), "urn:d");
    // The context element's children are what they were.
    EXPECT_EQ(c->children, oldFirst);
    EXPECT_EQ(c->last, oldLast);
    // The last old child has no next sibling, so the parsed nodes are not left linked behind it.
    EXPECT_EQ(oldLast->next, nullptr);
    EXPECT_EQ(S(oldFirst->content), "before") << "no text merged into it";
    xmlFreeNodeList(list);

    // A default namespace undeclared nearer than its declaration stays
    // undeclared.
    xmlNode *u = c->next;
    ASSERT_EQ(S(u->name), "u");
    // The list still holds a freed pointer here; the call overwrites it. u carries xmlns='', which
    // cancels the urn:d of r, so z must end up in no namespace.
    EXPECT_EQ(xmlParseInNodeContext(u, "<z/>", 4, 0, &list), 0);
    ASSERT_EQ(describe(list, doc), Names{"z"});
    EXPECT_EQ(list->ns, nullptr);
    xmlFreeNodeList(list);
    xmlFreeDoc(doc);
}

TEST(InNodeContext, OtherNodesTakeTheNearestElementOrTheDocument) {
    xmlDoc *doc = readDoc("<r xmlns:p='urn:p'><!--c-->t</r>");
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc);
    xmlNode *comment = r->children;
    xmlNode *list = nullptr;
    // The context is the text node after the comment. It can't hold content, so its parent r
    // serves as the context and supplies the binding of p.
    EXPECT_EQ(xmlParseInNodeContext(comment->next, "<p:a/>", 6, 0, &list), 0);
    ASSERT_EQ(describe(list, doc), Names{"a"});
    ASSERT_NE(list->ns, nullptr);
    EXPECT_EQ(S(list->ns->href), "urn:p");
    xmlFreeNodeList(list);
    EXPECT_EQ(r->last, comment->next);

    // The document itself: top-level content, which leaves the document's
    // children alone too.
    EXPECT_EQ(xmlParseInNodeContext(reinterpret_cast<xmlNode *>(doc), "<top/><!--x-->", 14, 0,
                                    &list),
              0);
    EXPECT_EQ(describe(list, doc), (Names{"top", "#8"}));
    xmlFreeNodeList(list);
    // This document has no DTD, so r is both its first and its last child.
    EXPECT_EQ(doc->children, r);
    EXPECT_EQ(doc->last, r);
    xmlFreeDoc(doc);
}

TEST(InNodeContext, Failures) {
    xmlDoc *doc = readDoc("<r><c/></r>");
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc);
    struct Case {
        const char *what;
        // A std::string with a given length can hold the row with a NUL inside: 4 bytes, the NUL
        // and 4 more make 9. A plain C string would end at the NUL and look like a valid chunk.
        std::string data;
        int code;
        int first;
    };
    const Case cases[] = {
        {"end tag never opened", "<a/></r>", XML_ERR_NOT_WELL_BALANCED,
         XML_ERR_NOT_WELL_BALANCED},
        {"unclosed element", "<a>", XML_ERR_NOT_WELL_BALANCED, XML_ERR_TAG_NOT_FINISHED},
        {"mismatched end", "<a></b>", XML_ERR_NOT_WELL_BALANCED, XML_ERR_TAG_NAME_MISMATCH},
        {"bytes after a NUL", std::string("<a/>\0<b/>", 9), XML_ERR_EXTRA_CONTENT,
         XML_ERR_EXTRA_CONTENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xmlNode *list = reinterpret_cast<xmlNode *>(&list);
        ErrorCapture errors;
        // The size comes from the string object, so the bytes behind the NUL reach the parser too.
        EXPECT_EQ(xmlParseInNodeContext(r, c.data.data(), static_cast<int>(c.data.size()), 0,
                                        &list),
                  c.code);
        EXPECT_EQ(list, nullptr);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.reports[0].code, c.first);
        // Nothing of the chunk stays in the tree.
        EXPECT_EQ(r->children, r->last);
        // First and last child are the same node and it is c, so no sibling was left in front of
        // it or behind it.
        EXPECT_EQ(S(r->last->name), "c");
    }

    xmlNode *list = nullptr;
    // Unlike the balanced chunk call, this one requires a place for the list. The next three calls
    // each spoil one other argument: the node, the data and the size.
    EXPECT_EQ(xmlParseInNodeContext(r, "<a/>", 4, 0, nullptr), XML_ERR_INTERNAL_ERROR);
    EXPECT_EQ(xmlParseInNodeContext(nullptr, "<a/>", 4, 0, &list), XML_ERR_INTERNAL_ERROR);
    EXPECT_EQ(xmlParseInNodeContext(r, nullptr, 4, 0, &list), XML_ERR_INTERNAL_ERROR);
    EXPECT_EQ(xmlParseInNodeContext(r, "<a/>", -1, 0, &list), XML_ERR_INTERNAL_ERROR);
    // Not a node that content goes into.
    xmlNs *ns = xmlNewNs(r, X("urn:n"), X("n"));
    // The namespace record was added to r, so it is released with the document and not freed here.
    EXPECT_EQ(xmlParseInNodeContext(reinterpret_cast<xmlNode *>(ns), "<a/>", 4, 0, &list),
              XML_ERR_INTERNAL_ERROR);
    // An element of no document, and a text node above which there is none.
    xmlNode *loose = xmlNewNode(nullptr, X("loose"));
    EXPECT_EQ(xmlParseInNodeContext(loose, "<a/>", 4, 0, &list), XML_ERR_INTERNAL_ERROR);
    // No document owns this element, so it needs its own release; the same goes for the text node
    // below.
    xmlFreeNode(loose);
    xmlNode *lonelyText = xmlNewText(X("t"));
    EXPECT_EQ(xmlParseInNodeContext(lonelyText, "<a/>", 4, 0, &list), XML_ERR_INTERNAL_ERROR);
    xmlFreeNode(lonelyText);
    // Empty content is well-formed.
    list = reinterpret_cast<xmlNode *>(&list);
    EXPECT_EQ(xmlParseInNodeContext(r, "", 0, 0, &list), 0);
    EXPECT_EQ(list, nullptr);
    xmlFreeDoc(doc);
}

TEST(InNodeContext, TheDocumentsEncodingNeedsAHandler) {
    xmlDoc *doc = readDoc("<?xml version='1.0' encoding='ISO-8859-1'?><r/>");
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc);
    // The data is read in the document's character set.
    xmlNode *list = nullptr;
    // The length is in bytes of the document's encoding: 3 for <a>, 4 for the word, where \xE9 is
    // one byte, and 4 for </a> make 11.
    EXPECT_EQ(xmlParseInNodeContext(r, "<a>caf\xE9</a>", 11, 0, &list), 0);
    ASSERT_EQ(describe(list, doc), Names{"a"});
    // The tree holds UTF-8 whatever the input was, so the single byte E9 becomes the two bytes C3
    // A9.
    EXPECT_EQ(S(list->children->content), "caf\xC3\xA9");
    xmlFreeNodeList(list);

    // The document owns its encoding string and will free it, so the old one is released first and
    // the new one must be allocated, not a literal.
    xmlFree(const_cast<xmlChar *>(doc->encoding));
    doc->encoding = xmlStrdup(X("no-such-charset"));
    // The chunk is plain ASCII and would be readable anyway; the unknown charset alone makes the
    // call fail. r is still empty, as expectRefused needs, because the first parse left nothing in
    // it.
    expectRefused(r, XML_ERR_UNSUPPORTED_ENCODING);
    xmlFreeDoc(doc);
}

TEST(InNodeContext, NoContextWhenNothingCanBeAllocated) {
    xmlDoc *doc = readDoc("<r/>");
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc);
    {
        // The failing allocator lives only inside this block: the document is built before it and
        // freed after it.
        testsupport::FailPolicy policy;
        policy.failFrom = 0;
        testsupport::FailingAllocator alloc(policy);
        ErrorCapture quiet;
        expectRefused(r, XML_ERR_NO_MEMORY);
    }
    xmlFreeDoc(doc);
}

TEST(InNodeContext, OptionsApply) {
    xmlDoc *doc = readDoc("<!DOCTYPE r [<!ENTITY e '<i>v</i>'>]><r/>");
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc);
    xmlNode *list = nullptr;
    // The terminating NUL counts in sizeof but is not part of the chunk, hence the minus one in
    // the call.
    const char chunk[] = "<a> <c/> </a><b>&e;</b>";
    EXPECT_EQ(xmlParseInNodeContext(r, chunk, sizeof(chunk) - 1, XML_PARSE_NOBLANKS, &list), 0);
    ASSERT_EQ(describe(list, doc), (Names{"a", "b"}));
    ASSERT_NE(list->children, nullptr);
    // Without the option, a would have three children: a blank, c and another blank. A first child
    // that is also the last shows that both blanks are gone.
    EXPECT_EQ(list->children, list->last) << "blanks dropped";
    EXPECT_EQ(S(list->children->name), "c");
    ASSERT_NE(list->next->children, nullptr);
    // XML_PARSE_NOENT was not given, so the reference stays a node, even though e is declared with
    // markup in it.
    EXPECT_EQ(list->next->children->type, XML_ENTITY_REF_NODE);
    xmlFreeNodeList(list);

    // Substituted, the entity's content becomes nodes of the chunk.
    EXPECT_EQ(xmlParseInNodeContext(r, "<b>&e;</b>", 10, XML_PARSE_NOENT, &list), 0);
    ASSERT_EQ(describe(list, doc), Names{"b"});
    ASSERT_NE(list->children, nullptr);
    // The first child of b is now the element i from the entity's value and no longer a reference
    // node.
    EXPECT_EQ(list->children->type, XML_ELEMENT_NODE);
    EXPECT_EQ(S(list->children->name), "i");
    xmlChar *content = xmlNodeGetContent(list);
    EXPECT_EQ(S(content), "v");
    xmlFree(content);
    xmlFreeNodeList(list);
    xmlFreeDoc(doc);
}

TEST(InNodeContext, HtmlDocumentsUseTheHtmlParser) {
    const char html[] = "<html><body><div id='d'>x</div></body></html>";
    xmlDoc *doc = htmlReadMemory(html, sizeof(html) - 1, "t.html", nullptr,
                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr);
    xmlNode *div = xmlDocGetRootElement(doc)->children;
    while (div != nullptr && S(div->name) != "body") div = div->next;
    // The walk may run off the end of the siblings, so div is checked before its children are
    // used.
    ASSERT_NE(div, nullptr);
    div = div->children;
    ASSERT_EQ(S(div->name), "div");
    xmlNode *list = nullptr;
    const char chunk[] = "<p>one<b>two</b></p><ul><li>i</li></ul>";
    EXPECT_EQ(xmlParseInNodeContext(div, chunk, sizeof(chunk) - 1, 0, &list), 0);
    // No implied html, head or body around the chunk.
    EXPECT_EQ(describe(list, doc), (Names{"p", "ul"}));
    // The context element still has just its old text, so neither p nor ul was left in it.
    EXPECT_EQ(div->children, div->last);
    EXPECT_EQ(S(div->children->content), "x");
    xmlFreeNodeList(list);
    xmlFreeDoc(doc);
}

// Every allocation that can fail, failing in turn: a result or an error, and
// never a leak, a crash or a partial tree (the sanitizer build judges).
TEST(FragmentAllocationFailures, EveryStepCanFail) {
    xmlDoc *doc = readDoc("<!DOCTYPE r [<!ENTITY e 'ee'>]><r xmlns:p='urn:p'><c/></r>");
    ASSERT_NE(doc, nullptr);
    xmlNode *r = xmlDocGetRootElement(doc);
    // One short chunk takes many paths: a prefixed element, an attribute, text, an entity
    // reference, a nested element and trailing text.
    const char chunk[] = "<p:a k='v'>t&e;<b/></p:a>x";
    // Round 0 parses in the context of r and round 1 as a balanced chunk of the document.
    for (int which = 0; which < 2; which++) {
        // The loop has no upper bound because the number of allocations is not known. It ends at
        // the first failAt the parse never reaches.
        for (long failAt = 0;; failAt++) {
            SCOPED_TRACE(failAt);
            xmlNode *list = nullptr;
            int ret;
            bool triggered;
            {
                // The allocator covers the parse alone and triggered is read while it still
                // exists. The checks and the freeing below run after it is gone.
                testsupport::FailPolicy policy;
                policy.failAt = failAt;
                testsupport::FailingAllocator alloc(policy);
                ErrorCapture quiet;
                ret = which == 0 ? xmlParseInNodeContext(r, chunk, sizeof(chunk) - 1, 0, &list)
                                 : xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, X(chunk),
                                                               &list);
                triggered = alloc.triggered();
            }
            // A failed allocation need not make the call fail. Only an error promises a null list;
            // after a 0 the list may hold nodes, which are freed below.
            if (ret != 0) {
                EXPECT_EQ(list, nullptr);
            }
            xmlFreeNodeList(list);
            // The tree is shared by all rounds, so a node left behind by one would spoil the rest;
            // c must still be the last child.
            EXPECT_EQ(S(r->last->name), "c");
            if (!triggered) {
                // No allocation was made to fail in this round, so it is an ordinary parse and has
                // to succeed.
                EXPECT_EQ(ret, 0);
                // failAt equals the number of rounds in which a failure did occur, so more than 10
                // means at least eleven. It guards against a loop that ends at once because the
                // allocator was never used.
                EXPECT_GT(failAt, 10) << "the parse allocates, so early calls must have failed";
                break;
            }
        }
    }
    xmlFreeDoc(doc);
}

}  // namespace
