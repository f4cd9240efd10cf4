// The tree checker: silent on sound documents, each injected fault reported
// with its code, its exact message and the faulty node; and trees a million
// levels deep, dumped and checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug/debug_test_support.h"

namespace {

using namespace debugtest;
using testsupport::ErrorCapture;

// Each test here puts a tree through the checker and compares three things: the returned count,
// the text printed to the stream and the structured reports caught on the way. Sound documents
// must leave all three empty, while the fault table breaks one parsed tree at a time, checks it,
// mends it and only then compares. Further tests hand the checker records that are not documents,
// and dump a node that belongs to none. The last two run million-level chains through a counting
// stream, so the dump is measured without being stored.
class DebugCheck : public testsupport::MemoryChecked {};

// The check of a document: its result, what it printed, what it reported.
struct Checked {
    int result = 0;
    std::string printed;
    std::vector<testsupport::Report> reports;
};

// The capture lives only inside this function, so it collects just the reports this one check
// raises. The result is written from within the lambda because printed() hands back the text, not
// what the call returned.
Checked check(xmlDocPtr doc) {
    Checked c;
    ErrorCapture errors;
    c.printed = printed([&](FILE *f) { c.result = xmlDebugCheckDocument(f, doc); });
    c.reports = errors.reports;
    return c;
}

// Runs every document under every option set, 6 by 6, because the options change the shape of the
// tree: names with or without a dictionary, entities kept or replaced, CDATA kept or turned into
// text.
TEST_F(DebugCheck, SoundDocumentsPass) {
    const char *docs[] = {
        "<a>hi</a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>",
        "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r id ID #IMPLIED d CDATA \"x\">"
        "<!ENTITY e \"<b>v</b>\"><!ENTITY % p \"q\">]>"
        "<r id=\"i\">&e;<![CDATA[c]]><?pi d?><!-- c --></r>",
        "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xml:lang=\"en\"><p:e p:x=\"1\" y=\"2\">"
        "<e xmlns=\"\"><p:f xmlns:p=\"urn:q\" p:y=\"\"/></e></p:e>  <e/></r>",
        "<a>\n  <b> t </b>\n  <c/>\n</a>",
        // Names of the fifth edition that the fourth edition's letters lack.
        "<a\xE2\xB0\x80 b\xE2\xB0\x80=\"1\"><\xF0\x90\x80\x80/></a\xE2\xB0\x80>",
    };
    const int options[] = {0, XML_PARSE_NODICT, XML_PARSE_SAX1, XML_PARSE_NOENT,
                           XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS, XML_PARSE_NOENT | XML_PARSE_NODICT};
    for (const char *xml : docs) {
        for (int opt : options) {
            SCOPED_TRACE(std::string(xml) + " options " + std::to_string(opt));
            OwnedDoc doc = parse(xml, opt);
            ASSERT_TRUE(doc);
            Checked c = check(doc.get());
            EXPECT_EQ(0, c.result);
            EXPECT_EQ("", c.printed);
            // Each unexpected report becomes its own failure with code and message, which says
            // more than a wrong count would.
            for (const auto &r : c.reports) ADD_FAILURE() << r.code << " " << r.message;
        }
    }
    // 13 is the byte length of the markup, given explicitly to the parser.
    OwnedDoc html(htmlReadMemory("<p>x<br>y</p>", 13, nullptr, nullptr, 0));
    ASSERT_TRUE(html);
    EXPECT_EQ(0, check(html.get()).result);
}

// Reports locate a node by its element: the node itself or the nearest
// element above it.
void *elementOf(void *node) {
    // Attributes are passed in as well and read through the node type, so this relies on both
    // records keeping their type and parent fields in the same place. For the attribute p:x of the
    // base document, one step up gives p:e.
    auto *n = static_cast<xmlNodePtr>(node);
    while (n != nullptr && n->type != XML_ELEMENT_NODE) n = n->parent;
    // Null when no element lies above, as for a node that was never linked into a tree.
    return n;
}

struct Expected {
    int code;
    // Compared exactly, so an empty string demands an empty message and is no wildcard.
    std::string message;
    // The node the report locates, from the document.
    std::function<void *(xmlDocPtr)> node;
};

// One row of the fault table. The inject function changes the tree and returns a closure holding
// copies of the old pointers, so the row itself keeps no state of any document.
struct Fault {
    const char *name;
    const char *xml;
    // Breaks the tree; returns what mends it again before it is freed.
    std::function<std::function<void()>(xmlDocPtr)> inject;
    // In the order the checker raises them; the number of entries is also the result the check
    // must return.
    std::vector<Expected> expected;
    // Text expected on the stream. It stays empty unless the checker prints the fault instead of
    // reporting it.
    std::string printed = "";
};

xmlNodePtr rootOf(xmlDocPtr d) { return xmlDocGetRootElement(d); }
// The n-th child of the root element.
xmlNodePtr child(xmlDocPtr d, int n) {
    // Counts from 0 and follows n next links, so n must be below the number of children and the
    // next links must be intact. The faults in the table therefore leave next alone.
    xmlNodePtr c = rootOf(d)->children;
    while (n-- > 0) c = c->next;
    return c;
}
// Defers the lookup: the table is built before any document is parsed, so a row can only hold a
// way to find its node.
std::function<void *(xmlDocPtr)> at(int n) {
    return [n](xmlDocPtr d) -> void * { return child(d, n); };
}
// Takes the string from the document's own dictionary, so that a replaced name does not also raise
// the foreign dictionary report. Length -1 means up to the terminating zero.
const xmlChar *interned(xmlDocPtr d, const char *s) { return xmlDictLookup(d->dict, X(s), -1); }

// Children by index: 0 a, 1 b, 2 c, 3 the comment, 4 the CDATA section, 5 p:e, whose attributes
// are p:x and then y. Rows use these numbers, so inserting a child here shifts their expectations.
const char *const kBase = "<r xmlns:p=\"urn:p\"><a>one</a><b/><c/><!--k--><![CDATA[d]]>"
                          "<p:e p:x=\"1\" y=\"2\"/></r>";

TEST_F(DebugCheck, InjectedFaults) {
    // Static, as is the other document below, so that the lambdas in the table can use them
    // without a capture. Both are set afresh on each run, while the owners beside them free the
    // objects at the end of the test.
    static xmlDict *foreign = nullptr;
    foreign = xmlDictCreate();
    std::unique_ptr<xmlDict, void (*)(xmlDict *)> ownedDict(foreign, xmlDictFree);
    static xmlDoc *other = nullptr;
    OwnedDoc ownedOther(xmlNewDoc(X("1.0")));
    other = ownedOther.get();
    const Fault faults[] = {
        {"previous link missing", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 1);
             // One broken link shows from both sides: a finds that its next sibling does not point
             // back, and b has no previous link though it is not the first child.
             b->prev = nullptr;
             return std::function<void()>([=] { b->prev = child(d, 0); });
         },
         {{XML_CHECK_WRONG_NEXT, "Node next->prev : forward link wrong\n", at(0)},
          {XML_CHECK_NO_PREV, "Node has no prev and not first of parent list\n", at(1)}}},
        {"previous link to the wrong node", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr c = child(d, 2);
             // b finds that c does not point back to it, and c finds that a, its claimed
             // predecessor, leads on to b.
             c->prev = child(d, 0);
             return std::function<void()>([=] { c->prev = child(d, 1); });
         },
         {{XML_CHECK_WRONG_NEXT, "Node next->prev : forward link wrong\n", at(1)},
          {XML_CHECK_WRONG_PREV, "Node prev->next : back link wrong\n", at(2)}}},
        {"attribute previous link missing", kBase,
         [](xmlDocPtr d) {
             xmlAttrPtr y = child(d, 5)->properties->next;
             y->prev = nullptr;
             return std::function<void()>([=] { y->prev = child(d, 5)->properties; });
         },
         {{XML_CHECK_WRONG_NEXT, "Node next->prev : forward link wrong\n",
           [](xmlDocPtr d) -> void * { return child(d, 5)->properties; }},
          {XML_CHECK_NO_PREV, "Attr has no prev and not first of attr list\n",
           [](xmlDocPtr d) -> void * { return child(d, 5)->properties->next; }}}},
        {"last child link wrong", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr r = rootOf(d), last = r->last;
             // p:e now ends the chain without being the last child its parent names.
             r->last = child(d, 2);
             return std::function<void()>([=] { r->last = last; });
         },
         {{XML_CHECK_NO_NEXT, "Node has no next and not last of parent list\n", at(5)}}},
        {"next sibling under another parent", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 1);
             // The one changed parent link is reported at both neighbours, a and b, each time with
             // an empty message.
             b->parent = child(d, 0);
             return std::function<void()>([=] { b->parent = rootOf(d); });
         },
         {{XML_CHECK_WRONG_PARENT, "", at(0)}, {XML_CHECK_WRONG_PARENT, "", at(1)}}},
        {"document differs from the parent's", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 1);
             b->doc = other;
             return std::function<void()>([=] { b->doc = d; });
         },
         {{XML_CHECK_WRONG_DOC, "Node doc differs from parent's one\n", at(1)}}},
        {"a pseudoroot may belong to another document", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 1);
             const xmlChar *name = b->name;
             b->doc = other;
             // The same mismatch as in the row before, but this name exempts the node, so nothing
             // may be reported.
             b->name = interned(d, "pseudoroot");
             return std::function<void()>([=] {
                 b->doc = d;
                 b->name = name;
             });
         },
         {}},
        {"a document among the children", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 1);
             // This fault is only printed: the result stays 0 and no report is raised.
             b->type = XML_DOCUMENT_NODE;
             return std::function<void()>([=] { b->type = XML_ELEMENT_NODE; });
         },
         {},
         "Error, DOCUMENT found here\n"},
        {"namespace on no ancestor", "<r><a xmlns:p=\"urn:p\"/><b/></r>",
         [](xmlDocPtr d) {
             // The declaration sits on a, a sibling of b, so a walk up from b never meets it.
             child(d, 1)->ns = child(d, 0)->nsDef;
             return std::function<void()>([=] { child(d, 1)->ns = nullptr; });
         },
         {{XML_CHECK_NS_ANCESTOR, "Reference to namespace 'p' not on ancestor\n", at(1)}}},
        {"default namespace on no ancestor", "<r><a xmlns=\"urn:d\"/><b/></r>",
         [](xmlDocPtr d) {
             child(d, 1)->ns = child(d, 0)->nsDef;
             return std::function<void()>([=] { child(d, 1)->ns = nullptr; });
         },
         {{XML_CHECK_NS_ANCESTOR, "Reference to default namespace not on ancestor\n", at(1)}}},
        {"namespace hidden by a nearer declaration",
         "<r xmlns:p=\"urn:p\"><a xmlns:p=\"urn:q\"><b/></a></r>",
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 0)->children;
             // The root's declaration is on an ancestor, but a declares the same prefix again in
             // between. That makes it a scope fault, not an ancestor fault.
             b->ns = rootOf(d)->nsDef;
             return std::function<void()>([=] { b->ns = nullptr; });
         },
         {{XML_CHECK_NS_SCOPE, "Reference to namespace 'p' not in scope\n",
           [](xmlDocPtr d) -> void * { return child(d, 0)->children; }}}},
        {"default namespace hidden", "<r xmlns=\"urn:d\"><a xmlns=\"urn:e\"><b/></a></r>",
         [](xmlDocPtr d) {
             xmlNodePtr b = child(d, 0)->children;
             // Unlike in the prefixed row, b has a namespace of its own here, inherited from the
             // declaration on a, so the mend restores that instead of null.
             xmlNsPtr own = b->ns;
             b->ns = rootOf(d)->nsDef;
             return std::function<void()>([=] { b->ns = own; });
         },
         {{XML_CHECK_NS_SCOPE, "Reference to default namespace not in scope\n",
           [](xmlDocPtr d) -> void * { return child(d, 0)->children; }}}},
        {"incomplete namespace", kBase,
         [](xmlDocPtr d) {
             xmlNsPtr ns = rootOf(d)->nsDef;
             const xmlChar *href = ns->href;
             // One report is expected, at the element that carries the declaration, even though
             // p:e and p:x refer to the same record.
             ns->href = nullptr;
             return std::function<void()>([=] { ns->href = href; });
         },
         {{XML_CHECK_NO_HREF, "Incomplete namespace p href=NULL\n",
           [](xmlDocPtr d) -> void * { return rootOf(d); }}}},
        {"record that is no namespace declaration", kBase,
         [](xmlDocPtr d) {
             xmlNsPtr ns = rootOf(d)->nsDef;
             ns->type = XML_ELEMENT_NODE;
             return std::function<void()>([=] { ns->type = XML_NAMESPACE_DECL; });
         },
         {{XML_CHECK_NOT_NS_DECL, "Node is not a namespace declaration",
           [](xmlDocPtr d) -> void * { return rootOf(d); }}}},
        {"name that is no NCName, with conversions in it", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr a = child(d, 0);
             const xmlChar *name = a->name;
             // The leading digit makes the name invalid. The conversions in it must come out
             // literally, which shows that the name reaches the message as data and not as a
             // format.
             a->name = interned(d, "1%s%n");
             return std::function<void()>([=] { a->name = name; });
         },
         {{XML_CHECK_NOT_NCNAME, "Name is not an NCName '1%s%n'", at(0)}}},
        {"name of the fifth edition in a document read under the old rules", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr a = child(d, 0);
             const xmlChar *name = a->name;
             a->name = interned(d, "a\xE2\xB0\x80");
             // The same letter passes in SoundDocumentsPass; only this flag makes the checker
             // apply the older rules. The mend leaves the flag set, as the document is dropped
             // after this row.
             d->parseFlags |= XML_PARSE_OLD10;
             return std::function<void()>([=] { a->name = name; });
         },
         {{XML_CHECK_NOT_NCNAME, "Name is not an NCName 'a\xE2\xB0\x80'", at(0)}}},
        {"name from a foreign dictionary", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr a = child(d, 0);
             const xmlChar *name = a->name;
             // The spelling equals the old name, so only the origin of the string differs.
             a->name = xmlDictLookup(foreign, X("a"), -1);
             return std::function<void()>([=] { a->name = name; });
         },
         {{XML_CHECK_OUTSIDE_DICT, "Name is not from the document dictionary 'a'", at(0)}}},
        {"foreign names of a document built through the older callbacks", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr a = child(d, 0);
             const xmlChar *name = a->name;
             a->name = xmlDictLookup(foreign, X("a"), -1);
             // The same foreign name as in the row above, but with this flag the dictionary check
             // must stay silent.
             d->parseFlags |= XML_PARSE_SAX1;
             return std::function<void()>([=] { a->name = name; });
         },
         {}},
        {"attribute without a name", kBase,
         [](xmlDocPtr d) {
             xmlAttrPtr x = child(d, 5)->properties;
             const xmlChar *name = x->name;
             // A single missing name gives two reports at the same attribute, with different
             // messages.
             x->name = nullptr;
             return std::function<void()>([=] { x->name = name; });
         },
         {{XML_CHECK_NO_NAME, "Attribute has no name",
           [](xmlDocPtr d) -> void * { return child(d, 5)->properties; }},
          {XML_CHECK_NO_NAME, "Name is NULL",
           [](xmlDocPtr d) -> void * { return child(d, 5)->properties; }}}},
        {"content that is no UTF-8", kBase,
         [](xmlDocPtr d) {
             // The byte FF can never occur in UTF-8, and the %s after it must again appear
             // unchanged in the message.
             xmlNodeSetContent(child(d, 0)->children, X("\xFF%s"));
             // Nothing to mend, but the loop calls the closure for every row, so it must not be
             // empty.
             return std::function<void()>([] {});
         },
         {{XML_CHECK_NOT_UTF8, "String is not UTF-8 \xFF%s",
           [](xmlDocPtr d) -> void * { return child(d, 0)->children; }}}},
        {"text node named otherwise", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr t = child(d, 0)->children;
             t->name = X("t%d");
             return std::function<void()>([=] { t->name = xmlStringText; });
         },
         {{XML_CHECK_WRONG_NAME, "Text node has wrong name 't%d'",
           [](xmlDocPtr d) -> void * { return child(d, 0)->children; }}}},
        {"comment named otherwise", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr c = child(d, 3);
             c->name = X("k");
             return std::function<void()>([=] { c->name = xmlStringComment; });
         },
         {{XML_CHECK_WRONG_NAME, "Comment node has wrong name 'k'", at(3)}}},
        {"CDATA section with a name", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr c = child(d, 4);
             c->name = X("n");
             // A CDATA section normally has no name, so null is its sound state.
             return std::function<void()>([=] { c->name = nullptr; });
         },
         {{XML_CHECK_NAME_NOT_NULL, "CData section has non NULL name 'n'", at(4)}}},
        {"unknown kind", kBase,
         [](xmlDocPtr d) {
             xmlNodePtr c = child(d, 2);
             // A kind of no record, within the range the kind word can hold.
             c->type = static_cast<xmlElementType>(25);
             return std::function<void()>([=] { c->type = XML_ELEMENT_NODE; });
         },
         // Located by the element above it, as it was no element then.
         {{XML_CHECK_UNKNOWN_NODE, "Unknown node type 25\n",
           [](xmlDocPtr d) -> void * { return rootOf(d); }}}},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        OwnedDoc doc = parse(f.xml);
        ASSERT_TRUE(doc);
        std::function<void()> mend = f.inject(doc.get());
        Checked c = check(doc.get());
        // Must come before the comparisons, since finding the expected nodes walks the sibling
        // links, types and parents that the fault may have changed, and before the document is
        // freed at the end of the round.
        mend();
        EXPECT_EQ(f.printed, c.printed);
        EXPECT_EQ(static_cast<int>(f.expected.size()), c.result);
        // Stops here on a mismatch, since the loop below indexes both lists by the same number.
        ASSERT_EQ(f.expected.size(), c.reports.size());
        for (size_t i = 0; i < f.expected.size(); i++) {
            const testsupport::Report &r = c.reports[i];
            EXPECT_EQ(XML_FROM_CHECK, r.domain);
            EXPECT_EQ(XML_ERR_ERROR, r.level);
            EXPECT_EQ(f.expected[i].code, r.code);
            EXPECT_EQ(f.expected[i].message, r.message);
            // The expected side is worked out on the mended tree, whereas the reported node was
            // recorded while the tree was broken.
            EXPECT_EQ(elementOf(f.expected[i].node(doc.get())), r.node);
        }
    }
}

// Records that are no document, given as one.
TEST_F(DebugCheck, MisplacedRecords) {
    OwnedDoc doc = parse("<!DOCTYPE r><r a=\"1\">t&amp;<![CDATA[c]]><?p?><!--k--></r>");
    ASSERT_TRUE(doc);
    xmlNodePtr r = rootOf(doc.get());
    // Made by hand because the parser turns the predefined &amp; in the source into plain text and
    // leaves no reference node.
    xmlNodePtr ref = xmlNewReference(doc.get(), X("&amp;"));
    struct Case {
        xmlNodePtr node;
        int code;
        const char *message;
    } cases[] = {
        {r, XML_CHECK_FOUND_ELEMENT, "Misplaced ELEMENT node\n"},
        {reinterpret_cast<xmlNodePtr>(r->properties), XML_CHECK_FOUND_ATTRIBUTE,
         "Misplaced ATTRIBUTE node\n"},
        {r->children, XML_CHECK_FOUND_TEXT, "Misplaced TEXT node\n"},
        {ref, XML_CHECK_FOUND_ENTITYREF, "Misplaced ENTITYREF node\n"},
        {r->last->prev->prev, XML_CHECK_FOUND_CDATA, "Misplaced CDATA node\n"},
        {r->last->prev, XML_CHECK_FOUND_PI, "Misplaced PI node\n"},
        {r->last, XML_CHECK_FOUND_COMMENT, "Misplaced COMMENT node\n"},
        {reinterpret_cast<xmlNodePtr>(doc->intSubset), XML_CHECK_UNKNOWN_NODE,
         "Unknown node type 14\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_NE(nullptr, c.node);
        // The checker has to tell from the type field alone that this is no document.
        Checked got = check(reinterpret_cast<xmlDocPtr>(c.node));
        EXPECT_EQ(1, got.result);
        EXPECT_EQ("", got.printed);
        ASSERT_EQ(1u, got.reports.size());
        EXPECT_EQ(c.code, got.reports[0].code);
        EXPECT_EQ(c.message, got.reports[0].message);
        EXPECT_EQ(elementOf(c.node), got.reports[0].node);
    }
    // Never linked into the tree, so freeing the document would not release it.
    xmlFreeNode(ref);
    EXPECT_EQ(0, check(nullptr).result);
}

// The older element callbacks keep an undeclared prefix as a declaration
// without URI: a namespace fault of the document that the checker reports.
TEST_F(DebugCheck, UndeclaredPrefixUnderTheOlderCallbacks) {
    OwnedDoc doc;
    {
        // Takes in what the parser itself reports about the prefix and ends with this block, so
        // only the checker's own report is counted below.
        ErrorCapture parseReports;
        doc = parse("<r><p:a/></r>", XML_PARSE_SAX1);
    }
    ASSERT_TRUE(doc);
    Checked c = check(doc.get());
    EXPECT_EQ(1, c.result);
    ASSERT_EQ(1u, c.reports.size());
    EXPECT_EQ(XML_CHECK_NO_HREF, c.reports[0].code);
    EXPECT_EQ("Incomplete namespace p href=NULL\n", c.reports[0].message);
}

// Dumps made outside a document report the missing links in both modes.
TEST_F(DebugCheck, DetachedNodeInADump) {
    xmlNodePtr n = xmlNewNode(nullptr, X("n"));
    ErrorCapture errors;
    // The missing document shows up twice, as a printed line and as a report, while the missing
    // parent is only reported.
    EXPECT_EQ("ELEMENT n\nPBM: doc == NULL !!!\n",
              printed([&](FILE *f) { xmlDebugDumpNode(f, n, 0); }));
    ASSERT_EQ(2u, errors.count());
    EXPECT_EQ("Node has no parent\n", errors.reports[0].message);
    EXPECT_EQ("Node has no doc\n", errors.reports[1].message);
    xmlFreeNode(n);
}

// A stream that only counts what it is given.
struct Counted {
    size_t bytes = 0;
    size_t lines = 0;
    size_t widest = 0;
    // Length of the line still open, kept between writes because a chunk may end in the middle of
    // a line.
    size_t current = 0;
};

// Receives whatever chunks stdio flushes. Given "ab" and then "cd\n", the first call leaves
// current at 2; the second raises it to 4, counts one line, sets widest to 4 and starts again at
// 0.
ssize_t countWrite(void *cookie, const char *buf, size_t size) {
    auto *c = static_cast<Counted *>(cookie);
    const char *p = buf, *end = buf + size;
    while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p))) {
        c->current += static_cast<size_t>(nl - p);
        c->lines++;
        if (c->current > c->widest) c->widest = c->current;
        c->current = 0;
        p = nl + 1;
    }
    c->current += static_cast<size_t>(end - p);
    c->bytes += size;
    // Claims the whole chunk as written; a smaller number would count as a write error for the
    // stream.
    return static_cast<ssize_t>(size);
}

Counted countDump(const std::function<void(FILE *)> &fn) {
    Counted c;
    cookie_io_functions_t io{nullptr, countWrite, nullptr, nullptr};
    FILE *f = fopencookie(&c, "w", io);
    // Has to stay valid until the stream is closed, which static storage ensures, and keeps 64 KiB
    // off the stack.
    static char buffer[1 << 16];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    fn(f);
    // Flushes the last partial buffer into the counters, so it must come before they are returned.
    std::fclose(f);
    return c;
}

constexpr int kDeep = 1000000;

// A chain a million elements deep (no namespaces: the scope check walks
// the ancestors of namespaced nodes), each but the innermost with a
// following sibling, so that the walk must keep every level open.
TEST_F(DebugCheck, MillionLevelsBuiltByCode) {
    OwnedDoc doc(xmlNewDoc(X("1.0")));
    xmlNodePtr cur = xmlNewDocNode(doc.get(), nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc.get(), cur);
    for (int i = 1; i < kDeep; i++) {
        // Added before its sibling b, so the inner element always has something following it. The
        // loop runs 999,999 times, giving a million a elements and 999,999 b elements.
        xmlNodePtr inner = xmlNewChild(cur, nullptr, X("a"), nullptr);
        xmlNewChild(cur, nullptr, X("b"), nullptr);
        cur = inner;
    }
    Counted c = countDump([&](FILE *f) { xmlDebugDumpDocument(f, doc.get()); });
    // "DOCUMENT", "version=1.0", "standalone=true", then per level its
    // element and the sibling one level deeper (none for the innermost).
    EXPECT_EQ(3u + static_cast<size_t>(kDeep) + (kDeep - 1), c.lines);
    // Indentation grows by two columns a level and stops at 50 levels, so the widest line has 100
    // + 9 = 109 characters.
    EXPECT_EQ(100u + std::strlen("ELEMENT a"), c.widest);
    size_t expected = std::strlen("DOCUMENT\nversion=1.0\nstandalone=true\n");
    // The 10 is "ELEMENT a" plus its newline. Level 1 takes 12 bytes, and every level from 50 on
    // takes 110.
    for (int d = 1; d <= kDeep; d++) expected += 2 * static_cast<size_t>(d < 50 ? d : 50) + 10;
    // The b siblings start at level 2, as children of the root.
    for (int d = 2; d <= kDeep; d++) expected += 2 * static_cast<size_t>(d < 50 ? d : 50) + 10;
    EXPECT_EQ(expected, c.bytes);
    EXPECT_EQ(0, check(doc.get()).result);
}

TEST_F(DebugCheck, MillionLevelsParsed) {
    std::string xml;
    // Seven bytes a level for the two tags, with a little room for the text.
    xml.reserve(7 * kDeep + 8);
    for (int i = 0; i < kDeep; i++) xml += "<a>";
    xml += "x";
    for (int i = 0; i < kDeep; i++) xml += "</a>";
    // The option lifts the parser's limit on nesting depth, which this input far exceeds.
    OwnedDoc doc = parse(xml, XML_PARSE_HUGE);
    ASSERT_TRUE(doc);
    Counted c = countDump([&](FILE *f) { xmlDebugDumpDocument(f, doc.get()); });
    EXPECT_EQ(3u + kDeep + 2, c.lines);  // the text's line and its content line
    Checked got = check(doc.get());
    EXPECT_EQ(0, got.result);
    EXPECT_TRUE(got.reports.empty());
    // A deep node alone: its subtree, the rest of the chain.
    xmlNodePtr mid = rootOf(doc.get());
    // Goes down 500,000 levels from the root, which leaves 500,000 elements including this one,
    // plus two lines for the text: 500,002 in all.
    for (int i = 0; i < kDeep / 2; i++) mid = mid->children;
    Counted sub = countDump([&](FILE *f) { xmlDebugDumpNode(f, mid, 0); });
    EXPECT_EQ(static_cast<size_t>(kDeep - kDeep / 2) + 2, sub.lines);
}

}  // namespace
