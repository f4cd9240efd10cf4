// The tree builder, judged on the trees it builds: namespaces, attributes,
// text merging and storage, line numbers, IDs, the text-node cap, and the
// callbacks driven directly on a context.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <ostrel2/dict.h>
#include <ostrel2/entities.h>
#include <ostrel2/list.h>
#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

using Doc = testsupport::OwnedDoc;

// The length is passed explicitly, so the parser does not look for a terminator in the buffer. The
// returned Doc owns the tree and is null when the parse gives back no document, which is why
// callers assert on it before using the root.
Doc read(const std::string &text, int options = 0) {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                             options));
}

// The pointer is borrowed from the Doc: it stays valid only while that Doc holds the tree, so
// nothing taken from it may be used after a reset.
xmlNode *root(const Doc &d) { return xmlDocGetRootElement(d.get()); }

// The children of an element as a kind:content list, for comparing shapes.
std::string shape(const xmlNode *parent) {
    std::string out;
    for (const xmlNode *c = parent->children; c != nullptr; c = c->next) {
        // One space goes before each item but the first. Testing the string itself works because
        // each item appends at least one character, so it can be empty only before the first
        // child.
        if (!out.empty()) out += ' ';
        switch (c->type) {
        case XML_ELEMENT_NODE: out += "E:" + S(c->name); break;
        case XML_TEXT_NODE: out += "T:" + S(c->content); break;
        case XML_CDATA_SECTION_NODE: out += "C:" + S(c->content); break;
        case XML_COMMENT_NODE: out += "M:" + S(c->content); break;
        case XML_PI_NODE: out += "P:" + S(c->name); break;
        case XML_ENTITY_REF_NODE: out += "R:" + S(c->name); break;
        // A kind not listed above still leaves a mark, so an unexpected node makes a comparison
        // fail instead of vanishing from the result.
        default: out += "?"; break;
        }
    }
    return out;
}

// ---- namespaces -------------------------------------------------------------

TEST(Sax2Namespaces, ElementsAndAttributesResolveTheirPrefixes) {
    Doc d = read("<r xmlns='urn:d' xmlns:p='urn:p'><p:a p:x='1' y='2'/><b/></r>");
    ASSERT_NE(d, nullptr);
    xmlNode *r = root(d);
    ASSERT_NE(r->ns, nullptr);
    EXPECT_EQ(S(r->ns->href), "urn:d");
    // Both declarations stay on the root, in order, and the element's
    // namespace is one of them, not a copy.
    ASSERT_NE(r->nsDef, nullptr);
    // Pointers are compared here, not URIs: an element that carried its own equal copy of the
    // declaration would pass a string comparison and fail this one.
    EXPECT_EQ(r->ns, r->nsDef);
    ASSERT_NE(r->nsDef->next, nullptr);
    EXPECT_EQ(S(r->nsDef->next->prefix), "p");

    xmlNode *a = r->children;
    EXPECT_EQ(S(a->name), "a");
    // The second declaration on the root is the one for p, so both the child element and its
    // attribute x must point at that same record.
    EXPECT_EQ(a->ns, r->nsDef->next);
    xmlAttr *x = a->properties;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(S(x->name), "x");
    EXPECT_EQ(x->ns, r->nsDef->next);
    EXPECT_EQ(x->parent, a);
    ASSERT_NE(x->next, nullptr);
    EXPECT_EQ(x->next->ns, nullptr);  // unprefixed attributes take no default namespace
    EXPECT_EQ(x->next->prev, x);
    EXPECT_EQ(a->next->ns, r->nsDef);
}

// One document is parsed twice, because the two start callbacks treat an unknown prefix
// differently: one folds it into the element's name, the other splits it off and records a
// declaration with a null href.
TEST(Sax2Namespaces, UndeclaredPrefixOnEachElementPath) {
    testsupport::ErrorCapture errors;
    // Namespace-aware path: the element is named by its qualified name.
    Doc ns = read("<p:a/>", XML_PARSE_RECOVER);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(S(root(ns)->name), "p:a");
    EXPECT_EQ(root(ns)->ns, nullptr);

    // The older path keeps the local name and binds p to no URI, with a warning.
    errors.clear();
    Doc old = read("<p:a/>", XML_PARSE_SAX1 | XML_PARSE_RECOVER);
    ASSERT_NE(old, nullptr);
    xmlNode *a = root(old);
    EXPECT_EQ(S(a->name), "a");
    ASSERT_NE(a->nsDef, nullptr);
    EXPECT_EQ(S(a->nsDef->prefix), "p");
    EXPECT_EQ(a->nsDef->href, nullptr);
    const testsupport::Report *w = errors.find(XML_FROM_NAMESPACE, 201);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->message, "Namespace prefix p is not defined\n");
    EXPECT_EQ(w->level, XML_ERR_WARNING);
}

// In the root tag p is used by the element and by an attribute before xmlns:p appears, so names
// can be resolved only after the whole attribute list has been searched for declarations.
TEST(Sax2Namespaces, OlderPathBindsDeclarationsBeforeNames) {
    // Declarations after the names that use them still apply, and an empty
    // default declaration leaves the child in no namespace.
    Doc d = read("<p:r a='1' p:b='2' xmlns:p='urn:p' xmlns='urn:d'><c xmlns=''/><e/></p:r>",
                 XML_PARSE_SAX1);
    ASSERT_NE(d, nullptr);
    xmlNode *r = root(d);
    ASSERT_NE(r->ns, nullptr);
    EXPECT_EQ(S(r->ns->href), "urn:p");
    ASSERT_NE(r->properties, nullptr);
    EXPECT_EQ(S(r->properties->name), "a");
    // The default namespace urn:d is declared on this very tag, yet an attribute without a prefix
    // stays outside it.
    EXPECT_EQ(r->properties->ns, nullptr);
    ASSERT_NE(r->properties->next, nullptr);
    EXPECT_EQ(S(r->properties->next->name), "b");
    ASSERT_NE(r->properties->next->ns, nullptr);
    EXPECT_EQ(S(r->properties->next->ns->href), "urn:p");
    xmlNode *c = r->children;
    // The empty declaration covers c alone. Its sibling e is outside that scope and still takes
    // urn:d from the root, as the next lines check.
    EXPECT_EQ(c->ns, nullptr);
    ASSERT_NE(c->next->ns, nullptr);
    EXPECT_EQ(S(c->next->ns->href), "urn:d");
}

// The prefixes p and q differ but name the same URI, so p:a and q:a both expand to the name a in
// urn:x. The clash shows only once prefixes are resolved; comparing the names as written would
// miss it.
TEST(Sax2Namespaces, OlderPathRedefinedAttributeIsDropped) {
    testsupport::ErrorCapture errors;
    Doc d = read("<r xmlns:p='urn:x' xmlns:q='urn:x' p:a='1' q:a='2'/>",
                 XML_PARSE_SAX1 | XML_PARSE_RECOVER);
    ASSERT_NE(d, nullptr);
    xmlNode *r = root(d);
    ASSERT_NE(r->properties, nullptr);
    // Just one of the two attributes may remain on the element; the other must not be linked at
    // all.
    EXPECT_EQ(r->properties->next, nullptr);
    const testsupport::Report *e = errors.find(XML_FROM_NAMESPACE, 42);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, "Attribute a in urn:x redefined\n");
}

// ---- text -------------------------------------------------------------------

TEST(Sax2Text, MergesAcrossReferencesAndKeepsKindsApart) {
    struct Case {
        const char *doc;
        const char *shape;
    };
    // Pieces join only with a neighbour of the same kind. The characters around a reference end in
    // one text, and two adjacent CDATA sections y and w become C:yw, but in x, CDATA y, z the last
    // piece starts a new text because the node before it is CDATA.
    const Case cases[] = {
        {"<a>a&amp;b</a>", "T:a&b"},
        {"<a>&lt;&#65;&#x42;&gt;</a>", "T:<AB>"},
        {"<a>x<![CDATA[y]]>z</a>", "T:x C:y T:z"},
        {"<a>x<![CDATA[y]]><![CDATA[w]]></a>", "T:x C:yw"},
        {"<a>x<!--c-->y<?p d?>z</a>", "T:x M:c T:y P:p T:z"},
        {"<a>x<b/>y</a>", "T:x E:b T:y"},
    };
    for (const Case &c : cases) {
        Doc d = read(c.doc);
        ASSERT_NE(d, nullptr) << c.doc;
        EXPECT_EQ(shape(root(d)), c.shape) << c.doc;
    }
}

// Each round adds two plain characters and a reference, so the node has to be extended over and
// over. The result is 20000 times 3, or 60000 bytes, well under the ten million byte cap tested
// further down.
TEST(Sax2Text, LongTextInManyPiecesIsOneNode) {
    std::string body;
    for (int i = 0; i < 20000; ++i) body += "ab&amp;";
    Doc d = read("<a>" + body + "</a>");
    ASSERT_NE(d, nullptr);
    xmlNode *t = root(d)->children;
    ASSERT_NE(t, nullptr);
    // No sibling means that growing the text never split it into a second node.
    EXPECT_EQ(t->next, nullptr);
    std::string want;
    for (int i = 0; i < 20000; ++i) want += "ab&";
    EXPECT_EQ(S(t->content), want);
}

TEST(Sax2Text, BlankTextIsKeptUnlessIgnorable) {
    Doc keep = read("<a> <b/> </a>");
    ASSERT_NE(keep, nullptr);
    // In the expected string the first space after T: is the text itself and the second is the
    // separator that shape adds, hence two spaces before E:b and a single one at the end.
    EXPECT_EQ(shape(root(keep)), "T:  E:b T: ");
    Doc drop = read("<a> <b/> </a>", XML_PARSE_NOBLANKS);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(shape(root(drop)), "E:b");
    // Blank text beside other text is content, never ignorable.
    Doc mixed = read("<a> x <b/></a>", XML_PARSE_NOBLANKS);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(shape(root(mixed)), "T: x  E:b");
}

// Each text is followed by chosen markup, since the decision depends on what comes after the text
// as well as on its length. Blank runs are shared up to 59 bytes, other text up to 3, and the
// cases followed by a comment are not shared at all.
TEST(Sax2Text, InterningFollowsLengthAndNextByte) {
    struct Case {
        std::string text;
        std::string after;
        bool interned;
    };
    // The pairs sit on the boundaries: 59 against 60 blanks, and abc against abcd. The text abc
    // appears twice with the same length, so only the markup after it can account for the
    // different outcome.
    const Case cases[] = {
        {std::string(59, ' '), "<b/>", true},
        {std::string(60, ' '), "<b/>", false},
        {"\n  \t", "<b/>", true},
        {"abc", "<b/>", true},
        {"abcd", "<b/>", false},
        {"abc", "<!--c-->", false},
        {" x ", "<!--c-->", false},
    };
    for (const Case &c : cases) {
        Doc d = read("<a>" + c.text + c.after + "</a>");
        ASSERT_NE(d, nullptr);
        xmlNode *t = root(d)->children;
        // The blank cases rely on the default options, under which blank text is kept and is
        // therefore the first child.
        ASSERT_EQ(t->type, XML_TEXT_NODE);
        EXPECT_EQ(S(t->content), c.text);
        // Interned: a lookup of the same bytes gives the node's very string.
        // Any other text lives in the dictionary's text pools, owned but not
        // shared.
        EXPECT_EQ(xmlDictExists(d->dict, t->content, -1) == t->content, c.interned)
            << c.text.size();
        EXPECT_EQ(xmlDictOwns(d->dict, t->content), 1) << c.text.size();
    }
    // Without a dictionary nothing is interned, names included.
    Doc nodict = read("<a> <b/></a>", XML_PARSE_NODICT);
    ASSERT_NE(nodict, nullptr);
    EXPECT_EQ(nodict->dict, nullptr);
}

// Short interned texts that share their length and their first and last
// bytes, one after the other and again later in the same document (as
// indentation and tiny values come back): each text and value keeps its
// own bytes, interned as a lookup of them gives.
TEST(Sax2Text, InternedTextsThatLookAlikeKeepTheirOwnBytes) {
    // The first three runs are five bytes long, start and end with a newline and differ only in
    // the middle, so a shortcut that looked at length and end bytes alone would mix them up. The
    // last three are 59 bytes long, the longest blank run that is still interned.
    const std::vector<std::string> texts = {"\n \t \n", "\n\t  \n", "\n  \t\n", "\n \t \n",
                                            "\n", " \n", "\n\n", "\n",
                                            std::string(59, ' '), std::string(58, ' ') + "\t",
                                            "\t" + std::string(57, ' ') + "\t"};
    // The values a1b and a2b differ only in their middle byte, and a1b comes back after a2b, so a
    // remembered string must be compared in full before it is reused.
    const std::vector<std::string> values = {"a1b", "a2b", "a1b", "ab", "aab", "x", "y", "x"};
    std::string doc = "<r>";
    // The second round repeats the whole sequence, so each string is asked for again after the
    // others have come in between.
    for (int round = 0; round < 2; round++) {
        // The empty element after each run keeps neighbouring runs apart; without it they would
        // merge into a single text node and the list would no longer match.
        for (const std::string &t : texts) doc += t + "<e/>";
        for (const std::string &v : values) doc += "<v a='" + v + "'/>";
    }
    doc += "</r>";
    for (int options : {0, int{XML_PARSE_NOBLANKS}}) {
        Doc d = read(doc, options);
        ASSERT_NE(d, nullptr);
        std::vector<std::string> gotTexts, gotValues;
        for (xmlNode *n = root(d)->children; n != nullptr; n = n->next) {
            const xmlChar *s = nullptr;
            if (n->type == XML_TEXT_NODE) {
                s = n->content;
                gotTexts.push_back(S(s));
            } else if (n->properties != nullptr) {
                s = n->properties->children->content;
                gotValues.push_back(S(s));
            }
            // Looking up the node's own bytes must return the node's own pointer, which holds only
            // if the string is the shared dictionary entry.
            if (s != nullptr) EXPECT_EQ(xmlDictExists(d->dict, s, -1), s) << S(s);
        }
        std::vector<std::string> wantValues = values;
        // The document holds two rounds, so the expected list is the value list twice over, in the
        // same order.
        wantValues.insert(wantValues.end(), values.begin(), values.end());
        EXPECT_EQ(gotValues, wantValues);
        // With XML_PARSE_NOBLANKS the parser may drop these runs, as they are all blank, so the
        // list of texts is compared only for the default options. The attribute values are
        // compared in both runs.
        if (options == 0) {
            std::vector<std::string> wantTexts = texts;
            wantTexts.insert(wantTexts.end(), texts.begin(), texts.end());
            EXPECT_EQ(gotTexts, wantTexts);
        }
    }
}

TEST(Sax2Text, NamesAreInternedInTheDocumentsDictionary) {
    Doc d = read("<a xmlns:p='urn:p' p:x='1'><b/></a>");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->dict, nullptr);
    xmlNode *a = root(d);
    EXPECT_TRUE(xmlDictOwns(d->dict, a->name));
    EXPECT_TRUE(xmlDictOwns(d->dict, a->children->name));
    EXPECT_TRUE(xmlDictOwns(d->dict, a->properties->name));
}

// Seven characters and their terminator take 8 bytes and are stored inside the node, from the
// properties field onwards. One more character makes 9 bytes, and the text then lives outside the
// record.
TEST(Sax2Text, CompactTextLivesInTheNodeRecord) {
    Doc d = read("<a><b>1234567</b><c>12345678</c></a>", XML_PARSE_COMPACT);
    ASSERT_NE(d, nullptr);
    xmlNode *b = root(d)->children;
    xmlNode *t = b->children;
    EXPECT_EQ(t->content, reinterpret_cast<xmlChar *>(&t->properties));
    EXPECT_EQ(S(t->content), "1234567");
    xmlNode *u = b->next->children;
    EXPECT_NE(u->content, reinterpret_cast<xmlChar *>(&u->properties));
    EXPECT_EQ(S(u->content), "12345678");
    // A change of the content copies it out first.
    xmlNodeSetContent(t, X("changed"));
    EXPECT_EQ(S(t->content), "changed");
}

TEST(Sax2Text, LineNumbersOfElementsAndText) {
    Doc d = read("<a>\n<b/>\n\n<c>t</c><!--x-->\n</a>");
    ASSERT_NE(d, nullptr);
    xmlNode *a = root(d);
    EXPECT_EQ(a->line, 1);
    xmlNode *b = a->children->next;
    EXPECT_EQ(S(b->name), "b");
    EXPECT_EQ(b->line, 2);
    // The blank text between b and c is a node too, so reaching c takes two steps.
    xmlNode *c = b->next->next;
    EXPECT_EQ(S(c->name), "c");
    EXPECT_EQ(c->line, 4);
    EXPECT_EQ(c->children->line, 4);
    EXPECT_EQ(c->next->type, XML_COMMENT_NODE);
    EXPECT_EQ(c->next->line, 4);
}

// ---- IDs ----------------------------------------------------------------------

TEST(Sax2Ids, XmlIdIsRegisteredAndChecked) {
    testsupport::ErrorCapture errors;
    // The value k1 is a valid NCName, while 1a is not because it begins with a digit. One document
    // therefore covers both the quiet and the reported case.
    Doc d = read("<a xml:id='k1'><b xml:id='1a'/></a>");
    ASSERT_NE(d, nullptr);
    xmlAttr *k1 = xmlGetID(d.get(), X("k1"));
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(k1->parent, root(d));
    // The error code alone would not do, since 1a raises the same one; the check is that the
    // report found under that code does not name k1.
    EXPECT_FALSE(errors.has(XML_FROM_DTD, 539) && errors.find(XML_FROM_DTD, 539)->str1 == "k1");
    // Not an NCName: reported, and registered all the same.
    const testsupport::Report *r = errors.find(XML_FROM_DTD, 539);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "xml:id : attribute value 1a is not an NCName\n");
    EXPECT_NE(xmlGetID(d.get(), X("1a")), nullptr);
    Doc sax1 = read("<a xml:id='s1'/>", XML_PARSE_SAX1);
    ASSERT_NE(sax1, nullptr);
    EXPECT_NE(xmlGetID(sax1.get(), X("s1")), nullptr);
}

// Without a DTD only xml:id makes an ID, whatever else a start tag holds:
// attributes named id in another namespace or in none, namespaced
// attributes of other names, with names interned or not.
TEST(Sax2Ids, WithoutADtdOnlyXmlIdRegisters) {
    // The third tag puts q:id before xml:id, so an attribute that merely has the local name id
    // must neither be registered nor end the search for the real one.
    const std::string doc =
        "<r xmlns:p='urn:p' xmlns:q='urn:q' p:id='pid' id='plain' q:ref='qref' p:idx='pidx'>"
        "<e xml:id='x1' p:id='pid2' xml:lang='en'/><e q:id='qid' xml:id='x2'/></r>";
    struct Case {
        const char *value;
        bool registered;
    };
    const Case cases[] = {{"x1", true},    {"x2", true},   {"pid", false}, {"pid2", false},
                          {"plain", false}, {"qref", false}, {"pidx", false}, {"qid", false},
                          {"en", false}};
    // Each option set reaches the check by another way: names shared through the dictionary, names
    // without a dictionary, and the older start callback.
    for (int options : {0, int{XML_PARSE_NODICT}, int{XML_PARSE_SAX1}}) {
        SCOPED_TRACE(::testing::Message() << "options " << options);
        Doc d = read(doc, options);
        ASSERT_NE(d, nullptr);
        for (const Case &c : cases) {
            xmlAttr *id = xmlGetID(d.get(), X(c.value));
            EXPECT_EQ(id != nullptr, c.registered) << c.value;
            if (id != nullptr) {
                EXPECT_EQ(S(id->name), "id");
                ASSERT_NE(id->ns, nullptr);
                EXPECT_EQ(S(id->ns->prefix), "xml");
                // No DTD gives the attribute a type here, so the ID type must come from the
                // registration of xml:id itself.
                EXPECT_EQ(id->atype, XML_ATTRIBUTE_ID);
            }
        }
    }
}

// IDs and references declared by the DTD are registered with the value held
// by the attribute's text child, whichever way that text is stored: interned
// (short before a quote), inline in the node (compact option), on the heap,
// or built from a value with a character reference; validating or not.
TEST(Sax2Ids, DeclaredIdsAndRefsCarryTheWholeValue) {
    // The reference &#x64; is hexadecimal for 100, the letter d, so the fourth value is cde and
    // must be registered in its decoded form. The last element refers to seven7, an ID that does
    // exist.
    const std::string doc =
        "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED to IDREF #IMPLIED>]>"
        "<r><e id='ab'/><e id='seven7'/><e id='a-longer-identifier'/><e id='c&#x64;e'/>"
        "<e to='seven7'/></r>";
    const char *ids[] = {"ab", "seven7", "a-longer-identifier", "cde"};
    for (int options : {0, int{XML_PARSE_COMPACT}, int{XML_PARSE_NOENT}, int{XML_PARSE_NODICT},
                        int{XML_PARSE_DTDVALID}, XML_PARSE_DTDVALID | XML_PARSE_COMPACT,
                        XML_PARSE_DTDVALID | XML_PARSE_NOENT, XML_PARSE_DTDVALID | XML_PARSE_NODICT}) {
        SCOPED_TRACE(::testing::Message() << "options " << options);
        Doc d = read(doc, options);
        ASSERT_NE(d, nullptr);
        // The elements are walked in step with the ids array: the first four carry one ID each,
        // and after the loop e stands on the fifth, which holds the reference.
        xmlNode *e = root(d)->children;
        for (const char *id : ids) {
            SCOPED_TRACE(id);
            ASSERT_NE(e, nullptr);
            xmlAttr *a = xmlGetID(d.get(), X(id));
            // The table must lead to the attribute in the tree itself, so the pointers are
            // compared rather than the values.
            EXPECT_EQ(a, e->properties);
            if (a != nullptr) {
                EXPECT_EQ(a->atype, XML_ATTRIBUTE_ID);
            }
            e = e->next;
        }
        ASSERT_NE(e, nullptr);
        xmlList *refs = xmlGetRefs(d.get(), X("seven7"));
        ASSERT_NE(refs, nullptr);
        ASSERT_EQ(xmlListSize(refs), 1);
        const auto *ref = static_cast<const xmlRef *>(xmlLinkGetData(xmlListFront(refs)));
        EXPECT_EQ(S(ref->value), "seven7");
        EXPECT_EQ(ref->attr, e->properties);
        // A value registered with its last byte cut off would be found under seven, so that lookup
        // has to come back empty.
        EXPECT_EQ(xmlGetID(d.get(), X("seven")), nullptr);
    }
}

// ---- entities -----------------------------------------------------------------

TEST(Sax2Entities, PredefinedEntitiesKeepNoNodes) {
    const char *names[] = {"lt", "gt", "amp", "apos", "quot"};
    for (int options : {0, int{XML_PARSE_NOENT}, XML_PARSE_NOENT | XML_PARSE_SAX1}) {
        Doc d = read("<a t='&lt;&amp;'>&lt;&gt;&amp;&apos;&quot;x</a>", options);
        ASSERT_NE(d, nullptr);
        // The five references and the x form one text even in the run without XML_PARSE_NOENT, so
        // predefined entities do not turn into reference nodes.
        EXPECT_EQ(S(root(d)->children->content), "<>&'\"x");
        xmlChar *v = xmlGetProp(root(d), X("t"));
        EXPECT_EQ(S(v), "<&");
        // The string from xmlGetProp is a copy that belongs to the caller, unlike the content
        // pointers read elsewhere in these tests.
        xmlFree(v);
        d.reset();
        // The shared records must not point at nodes the freed document owned.
        for (const char *n : names) {
            xmlEntity *e = xmlGetPredefinedEntity(X(n));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->children, nullptr) << n;
            EXPECT_EQ(e->last, nullptr) << n;
        }
    }
}

// ---- callbacks driven directly ------------------------------------------------

class Sax2Direct : public ::testing::Test {
protected:
    void SetUp() override {
        ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        // As a parse without NODICT: the document shares the dictionary.
        ctxt->dictNames = 1;
        // This call creates the document, so the dictionary flag has to be set before it. From
        // here on the tests can call the other callbacks in any state they set up.
        xmlSAX2StartDocument(ctxt);
        ASSERT_NE(ctxt->myDoc, nullptr);
    }
    void TearDown() override {
        // Freeing a parser context does not free the tree it built, so the document is released
        // first and the field cleared before the context goes.
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
    // Names come interned, as the parser hands them over.
    void start(const char *name) {
        const xmlChar *n = xmlDictLookup(ctxt->dict, X(name), -1);
        // The element has no prefix, URI, namespace declarations or attributes. It becomes
        // ctxt->node, which the tests use as the current parent; nothing closes it again, as
        // TearDown frees the whole tree.
        xmlSAX2StartElementNs(ctxt, n, nullptr, nullptr, 0, nullptr, 0, 0, nullptr);
    }
    void chars(const std::string &s) {
        // Each call stands for one piece of text as the parser would deliver it, so two calls in a
        // row test how the builder extends a node.
        xmlSAX2Characters(ctxt, X(s), static_cast<int>(s.size()));
    }
    xmlParserCtxt *ctxt = nullptr;
};

// Three characters fit in the node record; the next seven make ten, more than the record takes, so
// the text has to move out while the node stays the same.
TEST_F(Sax2Direct, AppendingToCompactTextMovesItToTheHeap) {
    ctxt->options |= XML_PARSE_COMPACT;
    start("a");
    chars("abc");
    xmlNode *t = ctxt->node->children;
    ASSERT_EQ(t->content, reinterpret_cast<xmlChar *>(&t->properties));
    chars("defghij");
    EXPECT_EQ(S(t->content), "abcdefghij");
    EXPECT_NE(t->content, reinterpret_cast<xmlChar *>(&t->properties));
    // The inline characters were stored over these fields. Once the text has moved they must be
    // null again, since tree code reads them as attribute and namespace pointers.
    EXPECT_EQ(t->properties, nullptr);
    EXPECT_EQ(t->nsDef, nullptr);
    EXPECT_EQ(t->next, nullptr);
}

TEST_F(Sax2Direct, TextCapAtTenMillionBytes) {
    testsupport::ErrorCapture errors;
    start("a");
    const std::string chunk(1000000, 'x');
    // Ten chunks of 1,000,000 bytes reach exactly 10,000,000, which is still accepted. The single
    // byte that follows is the first one over the cap.
    for (int i = 0; i < 10; ++i) chars(chunk);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(xmlStrlen(ctxt->node->children->content), 10000000);
    chars("y");
    const testsupport::Report *r = errors.find(XML_FROM_PARSER, XML_ERR_NO_MEMORY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "xmlSAX2Characters: huge text node");
    EXPECT_EQ(r->str1, "out of memory\n");
    EXPECT_EQ(ctxt->disableSAX, 1);
    EXPECT_EQ(ctxt->instate, XML_PARSER_EOF);
    // The text was cut: the parse is not the document.
    EXPECT_EQ(ctxt->wellFormed, 0);
    // The refused byte leaves the node as it was: the text already gathered is neither freed nor
    // extended.
    EXPECT_EQ(xmlStrlen(ctxt->node->children->content), 10000000);
}

TEST_F(Sax2Direct, TextCutAtTheIntCapUnderHugeIsNotWellFormed) {
    testsupport::ErrorCapture errors;
    ctxt->options |= XML_PARSE_HUGE;
    start("a");
    chars("abc");
    // As if the node had reached the cap: the next bytes cannot be added.
    const int len = ctxt->nodelen;
    const int mem = ctxt->nodemem;
    // The two bytes to come would bring the length to INT_MAX + 1, which an int cannot hold.
    // Setting the counter by hand reaches this limit without gigabytes of text.
    ctxt->nodelen = INT_MAX - 1;
    ctxt->nodemem = INT_MAX;
    chars("de");
    // The real block holds just abc, so the true counters go back before anything else can rely on
    // the invented ones.
    ctxt->nodelen = len;
    ctxt->nodemem = mem;
    const testsupport::Report *r = errors.find(XML_FROM_PARSER, XML_ERR_NO_MEMORY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, "xmlSAX2Characters overflow prevented");
    EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
    EXPECT_EQ(ctxt->wellFormed, 0);
    EXPECT_EQ(S(ctxt->node->children->content), "abc");
}

TEST_F(Sax2Direct, RefusedEncodingCopyAtTheEndIsAMemoryError) {
    testsupport::ErrorCapture errors;
    // A name the context's dictionary owns is copied for the document.
    ctxt->encoding = xmlDictLookup(ctxt->dict, X("ISO-8859-1"), -1);
    {
        // The inner block limits the failing allocator to this one call, so the checks after it
        // run with normal allocation again.
        testsupport::FailPolicy policy;
        policy.failAt = 0;
        testsupport::FailingAllocator failing(policy);
        xmlSAX2EndDocument(ctxt);
        EXPECT_TRUE(failing.triggered());
    }
    // The field must stay null rather than fall back to the context's own string, which belongs to
    // the dictionary and not to the document.
    EXPECT_EQ(ctxt->myDoc->encoding, nullptr);
    EXPECT_NE(errors.find(XML_FROM_PARSER, XML_ERR_NO_MEMORY), nullptr);
    EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
    EXPECT_EQ(ctxt->wellFormed, 0);
}

TEST_F(Sax2Direct, RefusedNodesAreMemoryErrors) {
    // A reference, comment or PI node that cannot be made is a lost node.
    using Step = void (*)(xmlParserCtxt *);
    // Lambdas without captures convert to plain function pointers, so the three callbacks can
    // share one table and one set of checks.
    const Step steps[] = {
        [](xmlParserCtxt *c) { xmlSAX2Reference(c, X("ent")); },
        [](xmlParserCtxt *c) { xmlSAX2Comment(c, X("c")); },
        [](xmlParserCtxt *c) { xmlSAX2ProcessingInstruction(c, X("pi"), X("d")); },
    };
    start("a");
    for (Step step : steps) {
        testsupport::ErrorCapture errors;
        // A memory error changes the parser's state, as the text cap test shows with disableSAX
        // and instate. Each step therefore starts from a context that looks like a healthy parse
        // inside an element.
        ctxt->errNo = 0;
        ctxt->wellFormed = 1;
        ctxt->disableSAX = 0;
        ctxt->instate = XML_PARSER_CONTENT;
        {
            testsupport::FailPolicy policy;
            policy.failAt = 0;
            testsupport::FailingAllocator failing(policy);
            step(ctxt);
            EXPECT_TRUE(failing.triggered());
        }
        // An element still without children shows that no half-made node was linked, and it also
        // leaves the next step the same starting point.
        EXPECT_EQ(ctxt->node->children, nullptr);
        EXPECT_NE(errors.find(XML_FROM_PARSER, XML_ERR_NO_MEMORY), nullptr);
        EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
        EXPECT_EQ(ctxt->wellFormed, 0);
    }
}

TEST_F(Sax2Direct, HugeOptionLiftsTheTextCap) {
    testsupport::ErrorCapture errors;
    ctxt->options |= XML_PARSE_HUGE;
    start("a");
    const std::string chunk(2500000, 'x');
    // Five chunks of 2,500,000 bytes give 12,500,000, which is past the cap that applies without
    // the option.
    for (int i = 0; i < 5; ++i) chars(chunk);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(xmlStrlen(ctxt->node->children->content), 12500000);
}

TEST_F(Sax2Direct, TextAfterForeignTextExtendsIt) {
    // An entity copy leaves capacity 0: the next text joins that node
    // through the tree and tracking starts again.
    start("a");
    xmlNode *foreign = xmlNewDocText(ctxt->myDoc, X("ent"));
    // The element is still empty, so the node is linked as it is. Had a text been there already,
    // xmlAddChild would have merged the two and freed this one, and the pointer could not be
    // compared below.
    xmlAddChild(ctxt->node, foreign);
    ctxt->nodelen = 0;
    ctxt->nodemem = 0;
    chars("-1");
    // The second piece matters as much as the first: it extends the node after tracking has
    // restarted, so both ways of appending are covered.
    chars("-2");
    EXPECT_EQ(ctxt->node->children, foreign);
    EXPECT_EQ(foreign->next, nullptr);
    EXPECT_EQ(S(foreign->content), "ent-1-2");
}

TEST_F(Sax2Direct, ReferencesBecomeNodes) {
    start("a");
    // A name that starts with # is a character reference. Called directly, the callback makes a
    // reference node for it too and does not turn it into the letter A.
    xmlSAX2Reference(ctxt, X("#x41"));
    xmlSAX2Reference(ctxt, X("ent"));
    xmlNode *a = ctxt->node;
    ASSERT_NE(a->children, nullptr);
    EXPECT_EQ(a->children->type, XML_ENTITY_REF_NODE);
    ASSERT_NE(a->children->next, nullptr);
    EXPECT_EQ(S(a->children->next->name), "ent");
    EXPECT_EQ(a->children->next->type, XML_ENTITY_REF_NODE);
}

TEST_F(Sax2Direct, MiscNodesGoWhereTheParserIs) {
    xmlSAX2InternalSubset(ctxt, X("a"), nullptr, X("a.dtd"));
    ASSERT_NE(ctxt->myDoc->intSubset, nullptr);
    // The flag decides the parent: with 1 the comment goes into the internal subset, and with 0
    // the next node goes to the document, as no element is open yet.
    ctxt->inSubset = 1;
    xmlSAX2Comment(ctxt, X("in subset"));
    ctxt->inSubset = 0;
    xmlSAX2ProcessingInstruction(ctxt, X("top"), nullptr);
    start("a");
    xmlSAX2Comment(ctxt, X("inside"));
    xmlDtd *dtd = ctxt->myDoc->intSubset;
    ASSERT_NE(dtd->children, nullptr);
    EXPECT_EQ(dtd->children->type, XML_COMMENT_NODE);
    EXPECT_EQ(S(dtd->children->content), "in subset");
    xmlNode *pi = dtd->next;
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->type, XML_PI_NODE);
    // The parent of a top-level node is the document, which is reached through an xmlNode pointer
    // and so needs the cast.
    EXPECT_EQ(pi->parent, reinterpret_cast<xmlNode *>(ctxt->myDoc));
    EXPECT_EQ(shape(ctxt->node), "M:inside");
    EXPECT_EQ(xmlSAX2HasInternalSubset(ctxt), 1);
    EXPECT_EQ(xmlSAX2HasExternalSubset(ctxt), 0);
}

TEST_F(Sax2Direct, SecondDoctypeReplacesTheFirstInXmlOnly) {
    xmlSAX2InternalSubset(ctxt, X("first"), nullptr, nullptr);
    xmlSAX2InternalSubset(ctxt, X("second"), nullptr, nullptr);
    ASSERT_NE(ctxt->myDoc->intSubset, nullptr);
    EXPECT_EQ(S(ctxt->myDoc->intSubset->name), "second");
    EXPECT_EQ(ctxt->myDoc->children, reinterpret_cast<xmlNode *>(ctxt->myDoc->intSubset));
    // The first DTD must be unlinked as well as replaced in intSubset; otherwise it would remain
    // in the document's list of children.
    EXPECT_EQ(ctxt->myDoc->children->next, nullptr);
    // With the html flag set, a further doctype leaves the existing one in place. The flag is
    // cleared afterwards so that it does not reach TearDown.
    ctxt->html = 1;
    xmlSAX2InternalSubset(ctxt, X("third"), nullptr, nullptr);
    EXPECT_EQ(S(ctxt->myDoc->intSubset->name), "second");
    ctxt->html = 0;
}

TEST_F(Sax2Direct, EntityLookupAndQueries) {
    xmlEntity *lt = xmlSAX2GetEntity(ctxt, X("lt"));
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt, xmlGetPredefinedEntity(X("lt")));
    EXPECT_EQ(xmlSAX2GetEntity(ctxt, X("nope")), nullptr);
    EXPECT_EQ(xmlSAX2GetParameterEntity(ctxt, X("nope")), nullptr);
    EXPECT_EQ(xmlSAX2IsStandalone(ctxt), 0);
    // The answer follows the document's field: changing it there is enough to change what the
    // callback returns.
    ctxt->myDoc->standalone = 1;
    EXPECT_EQ(xmlSAX2IsStandalone(ctxt), 1);
    EXPECT_EQ(xmlSAX2IsStandalone(nullptr), 0);
    EXPECT_EQ(xmlSAX2HasInternalSubset(nullptr), 0);
}

TEST_F(Sax2Direct, ValidatingWithoutDtdReportsOnceAndStops) {
    testsupport::ErrorCapture errors;
    // The flag is raised while the document has no DTD. The first element reports that and
    // switches validation off, so the second one has nothing left to report and the count stays at
    // one.
    ctxt->validate = 1;
    start("a");
    start("b");
    EXPECT_EQ(errors.count(XML_FROM_DTD, XML_DTD_NO_DTD), 1u);
    EXPECT_EQ(errors.find(XML_FROM_DTD, XML_DTD_NO_DTD)->message,
              "Validation failed: no DTD found !");
    EXPECT_EQ(ctxt->validate, 0);
    EXPECT_EQ(ctxt->valid, 0);
}

// The callbacks without a result only have to return, and the two lookups must give null. Even lt,
// which is predefined, is not found without a context.
TEST(Sax2Callbacks, NullContextIsIgnored) {
    xmlSAX2StartDocument(nullptr);
    xmlSAX2EndDocument(nullptr);
    xmlSAX2StartElementNs(nullptr, X("a"), nullptr, nullptr, 0, nullptr, 0, 0, nullptr);
    xmlSAX2EndElementNs(nullptr, X("a"), nullptr, nullptr);
    xmlSAX2StartElement(nullptr, X("a"), nullptr);
    xmlSAX2EndElement(nullptr, X("a"));
    xmlSAX2Characters(nullptr, X("a"), 1);
    xmlSAX2CDataBlock(nullptr, X("a"), 1);
    xmlSAX2Reference(nullptr, X("a"));
    xmlSAX2Comment(nullptr, X("a"));
    xmlSAX2ProcessingInstruction(nullptr, X("a"), nullptr);
    xmlSAX2InternalSubset(nullptr, X("a"), nullptr, nullptr);
    EXPECT_EQ(xmlSAX2GetEntity(nullptr, X("lt")), nullptr);
    EXPECT_EQ(xmlSAX2ResolveEntity(nullptr, nullptr, X("x")), nullptr);
}

}  // namespace

namespace {

TEST(Sax2Callbacks, ElementWithoutDocumentOrParentIsNotMade) {
    xmlParserCtxt *c = xmlNewParserCtxt();
    ASSERT_NE(c, nullptr);
    // No start of document came before, so the context has neither a tree nor an open element to
    // attach this one to. It must not be pushed on the node stack either.
    xmlSAX2StartElementNs(c, X("a"), nullptr, nullptr, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(c->node, nullptr);
    EXPECT_EQ(c->nodeNr, 0);
    // The matching end call arrives with an empty stack and must cope with that.
    xmlSAX2EndElementNs(c, X("a"), nullptr, nullptr);
    xmlFreeParserCtxt(c);
}

}  // namespace

namespace {

// The older element start adds the DTD's defaulted namespace declarations
// always, and the other defaults only when asked to complete attributes.
TEST_F(Sax2Direct, OlderStartAddsDefaultsFromTheDtd) {
    // As <!ELEMENT p:e ANY> <!ATTLIST p:e xmlns:p CDATA 'urn:p' kind CDATA 'plain'>.
    xmlDtd *dtd = xmlCreateIntSubset(ctxt->myDoc, X("p:e"), nullptr, nullptr);
    ASSERT_NE(dtd, nullptr);
    ASSERT_NE(xmlAddElementDecl(nullptr, dtd, X("p:e"), XML_ELEMENT_TYPE_ANY, nullptr), nullptr);
    // The attribute xmlns:p is declared in two parts, the local name p first and the prefix xmlns
    // after it. That prefix marks the default as a namespace declaration rather than a plain
    // attribute.
    ASSERT_NE(xmlAddAttributeDecl(nullptr, dtd, X("p:e"), X("p"), X("xmlns"), XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_NONE, X("urn:p"), nullptr),
              nullptr);
    ASSERT_NE(xmlAddAttributeDecl(nullptr, dtd, X("p:e"), X("kind"), nullptr, XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_NONE, X("plain"), nullptr),
              nullptr);
    const xmlChar *noAtts[] = {nullptr};
    xmlSAX2StartElement(ctxt, X("p:e"), noAtts);
    xmlNode *e = ctxt->node;
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->nsDef, nullptr);
    EXPECT_EQ(S(e->nsDef->prefix), "p");
    // The declaration supplied by the DTD must be in place before the element's own prefix is
    // resolved, since p is declared nowhere else.
    EXPECT_EQ(e->ns, e->nsDef);
    // The default for kind is held back here, because completing attributes has not been asked for
    // yet.
    EXPECT_EQ(e->properties, nullptr);
    xmlSAX2EndElement(ctxt, X("p:e"));

    ctxt->loadsubset |= XML_COMPLETE_ATTRS;
    // The older callback takes names and values in turn, closed by a null pointer; the array
    // holding only a null stands for a tag without attributes.
    const xmlChar *given[] = {X("kind"), X("given"), nullptr};
    xmlSAX2StartElement(ctxt, X("p:e"), given);
    xmlNode *withGiven = ctxt->node;
    xmlChar *kind = xmlGetProp(withGiven, X("kind"));
    EXPECT_EQ(S(kind), "given");  // a value in the tag wins over the default
    xmlFree(kind);
    xmlSAX2EndElement(ctxt, X("p:e"));
    xmlSAX2StartElement(ctxt, X("p:e"), noAtts);
    kind = xmlGetProp(ctxt->node, X("kind"));
    EXPECT_EQ(S(kind), "plain");
    xmlFree(kind);
    xmlSAX2EndElement(ctxt, X("p:e"));
}

}  // namespace
