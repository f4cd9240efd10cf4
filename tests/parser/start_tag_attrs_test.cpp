// Start tags with many attributes and namespace declarations: duplicates are
// reported with the same code, text and line whether the tag holds two
// attributes or a thousand (the checks switch from scans to tables past a
// few names), through the namespace-aware and the older handler; defaults,
// namespace lookups and XML_PARSE_NSCLEAN give the same results too.
#include <gtest/gtest.h>

#include <ostrel2/ostrel2.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::ErrorCapture;

// One report as a line: code, line number and message.
std::string describe(const testsupport::Report &r) {
    return std::to_string(r.code) + "@" + std::to_string(r.line) + ": " + r.message;
}

std::string str(const xmlChar *s) { return s == nullptr ? "" : reinterpret_cast<const char *>(s); }
std::string qname(const xmlChar *prefix, const xmlChar *local) {
    return prefix == nullptr ? str(local) : str(prefix) + ":" + str(local);
}

// What the handler saw of each start tag: its declarations and attributes
// ("name{uri}=value"), and how many of these were defaulted.
struct Tag {
    std::string name;
    std::vector<std::string> ns;
    std::vector<std::string> atts;
    int defaulted = 0;
};

struct Seen {
    std::vector<Tag> tags;
    std::vector<std::string> errors;
};

void startNs(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI,
             int nbNs, const xmlChar **ns, int nbAtts, int nbDefaulted, const xmlChar **atts) {
    Tag t;
    t.name = qname(prefix, localname) + (URI != nullptr ? "{" + str(URI) + "}" : "");
    for (int i = 0; i < nbNs; i++) t.ns.push_back(str(ns[2 * i]) + "=" + str(ns[2 * i + 1]));
    for (int i = 0; i < nbAtts; i++) {
        const xmlChar **a = atts + 5 * i;
        std::string v(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
        t.atts.push_back(qname(a[1], a[0]) + (a[2] != nullptr ? "{" + str(a[2]) + "}" : "") + "=" +
                         v);
    }
    t.defaulted = nbDefaulted;
    static_cast<Seen *>(ctx)->tags.push_back(t);
}

void start1(void *ctx, const xmlChar *name, const xmlChar **atts) {
    Tag t;
    t.name = str(name);
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
        t.atts.push_back(str(atts[i]) + "=" + str(atts[i + 1]));
    static_cast<Seen *>(ctx)->tags.push_back(t);
}

enum class Mode { kSax2, kSax1 };

Seen parse(const std::string &doc, Mode mode, int options = 0) {
    Seen seen;
    xmlParserCtxt *ctxt = xmlCreateMemoryParserCtxt(doc.data(), static_cast<int>(doc.size()));
    EXPECT_NE(nullptr, ctxt);
    if (ctxt == nullptr) return seen;
    xmlCtxtUseOptions(ctxt, options | XML_PARSE_RECOVER);
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    if (mode == Mode::kSax1) {
        h.initialized = 1;
        h.startElement = start1;
    } else {
        h.initialized = XML_SAX2_MAGIC;
        h.startElementNs = startNs;
    }
    *ctxt->sax = h;
    ctxt->userData = &seen;
    {
        ErrorCapture errors;
        xmlParseDocument(ctxt);
        for (const auto &r : errors.reports) seen.errors.push_back(describe(r));
    }
    xmlFreeParserCtxt(ctxt);
    return seen;
}

std::string num(int i) { return std::to_string(i); }

// ---- Duplicates ------------------------------------------------------------

// A tag with `count` distinct attributes, one per line (the tag starts on
// line 1, attribute i stands on line i + 2), and a repeat of attribute
// `dup` after them; with namespaces every attribute is p<i>:a, p<i> bound
// to its own namespace by declarations on the same lines.
struct DupCase {
    int count;
    int dup;  // index repeated at the end
};

std::string duplicateDoc(const DupCase &c, bool prefixed) {
    std::string doc = "<r";
    auto att = [&](int i, const std::string &value) {
        return prefixed ? " p" + num(i) + ":a='" + value + "'" : " a" + num(i) + "='" + value + "'";
    };
    for (int i = 0; i < c.count; i++) {
        doc += "\n";
        if (prefixed) doc += " xmlns:p" + num(i) + "='urn:n" + num(i) + "'";
        doc += att(i, "v" + num(i));
    }
    doc += "\n" + att(c.dup, "again") + "\n/>";
    return doc;
}

const std::vector<DupCase> kDupCases = {
    {2, 0},    {2, 1},      {33, 0},   {33, 16},
    {33, 32},  {1000, 0},   {1000, 500}, {1000, 999},
};

TEST(StartTagDuplicates, ReportedOnceWhateverTheAttributeCount) {
    for (const DupCase &c : kDupCases) {
        SCOPED_TRACE("count " + num(c.count) + ", duplicate " + num(c.dup));
        const int dupLine = c.count + 2;
        const int endLine = c.count + 3;

        // The namespace-aware form judges once every attribute is read, at
        // the tag's end; it passes the duplicate on.
        Seen sax2 = parse(duplicateDoc(c, false), Mode::kSax2);
        EXPECT_EQ((std::vector<std::string>{"42@" + num(endLine) + ": Attribute a" + num(c.dup) +
                                            " redefined\n"}),
                  sax2.errors);
        ASSERT_EQ(1u, sax2.tags.size());
        ASSERT_EQ(static_cast<size_t>(c.count) + 1, sax2.tags[0].atts.size());
        EXPECT_EQ("a" + num(c.dup) + "=again", sax2.tags[0].atts.back());

        // The older form judges each attribute as it is read, and drops the
        // repeat.
        Seen sax1 = parse(duplicateDoc(c, false), Mode::kSax1);
        EXPECT_EQ((std::vector<std::string>{"42@" + num(dupLine) + ": Attribute a" + num(c.dup) +
                                            " redefined\n"}),
                  sax1.errors);
        ASSERT_EQ(1u, sax1.tags.size());
        ASSERT_EQ(static_cast<size_t>(c.count), sax1.tags[0].atts.size());
        EXPECT_EQ("a" + num(c.dup) + "=v" + num(c.dup), sax1.tags[0].atts[c.dup]);

        // Prefixed names: the same prefix twice is a redefinition.
        Seen ns = parse(duplicateDoc(c, true), Mode::kSax2);
        EXPECT_EQ((std::vector<std::string>{"42@" + num(endLine) + ": Attribute p" + num(c.dup) +
                                            ":a redefined\n"}),
                  ns.errors);
        ASSERT_EQ(1u, ns.tags.size());
        EXPECT_EQ(static_cast<size_t>(c.count), ns.tags[0].ns.size());
        ASSERT_EQ(static_cast<size_t>(c.count) + 1, ns.tags[0].atts.size());
        EXPECT_EQ("p" + num(c.dup) + ":a{urn:n" + num(c.dup) + "}=again", ns.tags[0].atts.back());
        // Every prefix found its own namespace.
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ("p" + num(i) + ":a{urn:n" + num(i) + "}=v" + num(i), ns.tags[0].atts[i]);
    }
}

// Several repeats in one tag: each is reported once, in document order,
// wherever the tag switches from scans to tables.
TEST(StartTagDuplicates, EveryRepeatReportedInOrder) {
    for (int count : {5, 40, 1000}) {
        SCOPED_TRACE("count " + num(count));
        std::string doc = "<r";
        for (int i = 0; i < count; i++) doc += " a" + num(i) + "='1'";
        // Repeats of the last, the first and again the last attribute.
        doc += " a" + num(count - 1) + "='2' a0='2' a" + num(count - 1) + "='3'/>";
        const std::vector<std::string> expected = {
            "42@1: Attribute a" + num(count - 1) + " redefined\n",
            "42@1: Attribute a0 redefined\n",
            "42@1: Attribute a" + num(count - 1) + " redefined\n",
        };
        EXPECT_EQ(expected, parse(doc, Mode::kSax2).errors);
        EXPECT_EQ(expected, parse(doc, Mode::kSax1).errors);
    }
}

// Two prefixes bound to one namespace: the earliest attribute before it
// with the same local name decides between a redefinition (same prefix) and
// the namespace error (another prefix, same namespace).
TEST(StartTagDuplicates, SameNamespaceUnderTwoPrefixes) {
    for (int padding : {0, 40, 1000}) {
        SCOPED_TRACE("padding " + num(padding));
        std::string doc = "<r xmlns:p='urn:u' xmlns:q='urn:u' xmlns:o='urn:o'";
        for (int i = 0; i < padding; i++) doc += " b" + num(i) + "='1'";
        // q:x after p:x: namespace error; p:x again meets the first p:x: a
        // redefinition; q:x again meets the first p:x before the first q:x:
        // the namespace error again. o:x and the unprefixed x clash with
        // nothing.
        doc += " p:x='1' q:x='2' o:x='3' x='4' p:x='5' q:x='6'/>";
        Seen seen = parse(doc, Mode::kSax2);
        EXPECT_EQ((std::vector<std::string>{
                      "203@1: Namespaced Attribute x in 'urn:u' redefined\n",
                      "42@1: Attribute p:x redefined\n",
                      "203@1: Namespaced Attribute x in 'urn:u' redefined\n",
                  }),
                  seen.errors);

        // q:x first, then p:x twice: the second p:x meets q:x (same
        // namespace, earlier) before the first p:x.
        std::string doc2 = "<r xmlns:p='urn:u' xmlns:q='urn:u'";
        for (int i = 0; i < padding; i++) doc2 += " b" + num(i) + "='1'";
        doc2 += " q:x='1' p:x='2' p:x='3'/>";
        EXPECT_EQ((std::vector<std::string>{
                      "203@1: Namespaced Attribute x in 'urn:u' redefined\n",
                      "203@1: Namespaced Attribute x in 'urn:u' redefined\n",
                  }),
                  parse(doc2, Mode::kSax2).errors);
    }
}

// Undeclared prefixes have no namespace: only the same prefix clashes.
TEST(StartTagDuplicates, UndeclaredPrefixesClashOnlyByPrefix) {
    for (int padding : {0, 40}) {
        SCOPED_TRACE("padding " + num(padding));
        std::string doc = "<r";
        for (int i = 0; i < padding; i++) doc += " b" + num(i) + "='1'";
        doc += " u:x='1' v:x='2' u:x='3'/>";
        EXPECT_EQ((std::vector<std::string>{
                      "201@1: Namespace prefix u for x on r is not defined\n",
                      "201@1: Namespace prefix v for x on r is not defined\n",
                      "201@1: Namespace prefix u for x on r is not defined\n",
                      "42@1: Attribute u:x redefined\n",
                  }),
                  parse(doc, Mode::kSax2).errors);
    }
}

// ---- Namespace declarations ------------------------------------------------

TEST(StartTagNamespaces, RepeatedDeclarationAmongMany) {
    for (int count : {3, 40, 1000}) {
        for (int dup : {0, count / 2, count - 1}) {
            SCOPED_TRACE("count " + num(count) + ", repeat " + num(dup));
            std::string doc = "<r xmlns='urn:d'";
            for (int i = 0; i < count; i++) doc += "\n xmlns:p" + num(i) + "='urn:n" + num(i) + "'";
            doc += "\n xmlns:p" + num(dup) + "='urn:other' xmlns='urn:d2'/>";
            Seen seen = parse(doc, Mode::kSax2);
            const std::string line = num(count + 2);
            EXPECT_EQ((std::vector<std::string>{
                          "42@" + line + ": Attribute xmlns:p" + num(dup) + " redefined\n",
                          "42@" + line + ": Attribute xmlns redefined\n",
                      }),
                      seen.errors);
            ASSERT_EQ(1u, seen.tags.size());
            ASSERT_EQ(static_cast<size_t>(count) + 1, seen.tags[0].ns.size());
            EXPECT_EQ("=urn:d", seen.tags[0].ns[0]);
            EXPECT_EQ("p" + num(dup) + "=urn:n" + num(dup), seen.tags[0].ns[dup + 1]);
        }
    }
}

// Lookups from a child see the innermost binding of each prefix, however
// many the ancestors declare.
TEST(StartTagNamespaces, ChildrenFindTheInnermostBindings) {
    for (int count : {3, 40, 1000}) {
        SCOPED_TRACE("count " + num(count));
        std::string doc = "<r";
        for (int i = 0; i < count; i++) doc += " xmlns:p" + num(i) + "='urn:n" + num(i) + "'";
        // The middle element rebinds p1 and the default namespace.
        doc += "><m xmlns:p1='urn:inner' xmlns='urn:d'><c";
        for (int i = 0; i < count; i++) doc += " p" + num(i) + ":a='v'";
        doc += " p" + num(count) + ":a='v'/></m></r>";
        Seen seen = parse(doc, Mode::kSax2);
        EXPECT_EQ((std::vector<std::string>{"201@1: Namespace prefix p" + num(count) +
                                            " for a on c is not defined\n"}),
                  seen.errors);
        ASSERT_EQ(3u, seen.tags.size());
        const Tag &c = seen.tags[2];
        EXPECT_EQ("c{urn:d}", c.name);
        ASSERT_EQ(static_cast<size_t>(count) + 1, c.atts.size());
        for (int i = 0; i < count; i++) {
            std::string uri = i == 1 ? "urn:inner" : "urn:n" + num(i);
            EXPECT_EQ("p" + num(i) + ":a{" + uri + "}=v", c.atts[i]);
        }
        EXPECT_EQ("p" + num(count) + ":a=v", c.atts[count]);
    }
}

// XML_PARSE_NSCLEAN drops a declaration that repeats the binding in force,
// and keeps one that changes it.
TEST(StartTagNamespaces, NamespaceCleanAmongManyBindings) {
    for (int count : {3, 40, 1000}) {
        SCOPED_TRACE("count " + num(count));
        std::string doc = "<r";
        for (int i = 0; i < count; i++) doc += " xmlns:p" + num(i) + "='urn:n" + num(i) + "'";
        doc += "><c";
        // Every binding repeated, the last one changed, and a new prefix.
        for (int i = 0; i + 1 < count; i++) doc += " xmlns:p" + num(i) + "='urn:n" + num(i) + "'";
        doc += " xmlns:p" + num(count - 1) + "='urn:changed' xmlns:new='urn:new'/></r>";
        Seen seen = parse(doc, Mode::kSax2, XML_PARSE_NSCLEAN);
        EXPECT_TRUE(seen.errors.empty());
        ASSERT_EQ(2u, seen.tags.size());
        EXPECT_EQ((std::vector<std::string>{"p" + num(count - 1) + "=urn:changed", "new=urn:new"}),
                  seen.tags[1].ns);

        Seen plain = parse(doc, Mode::kSax2);
        ASSERT_EQ(2u, plain.tags.size());
        EXPECT_EQ(static_cast<size_t>(count) + 1, plain.tags[1].ns.size());
    }
}

// ---- Defaults --------------------------------------------------------------

// Declared defaults join a tag with many attributes only where the tag
// does not give the attribute (or the namespace declaration) itself.
TEST(StartTagDefaults, OnlyMissingAttributesAreDefaulted) {
    for (int count : {3, 40, 1000}) {
        SCOPED_TRACE("count " + num(count));
        const int given = count / 2;
        std::string doc = "<!DOCTYPE r [<!ATTLIST r a" + num(given) +
                          " CDATA 'dflt' z CDATA 'zd' p:y CDATA 'py' xmlns:p CDATA 'urn:p' "
                          "xmlns:q CDATA 'urn:q-default'>]>\n<r xmlns:q='urn:q'";
        for (int i = 0; i < count; i++) doc += " a" + num(i) + "='v'";
        doc += "/>";
        Seen seen = parse(doc, Mode::kSax2);
        EXPECT_TRUE(seen.errors.empty());
        ASSERT_EQ(1u, seen.tags.size());
        const Tag &t = seen.tags[0];
        EXPECT_EQ((std::vector<std::string>{"q=urn:q", "p=urn:p"}), t.ns);
        EXPECT_EQ(2, t.defaulted);
        ASSERT_EQ(static_cast<size_t>(count) + 2, t.atts.size());
        EXPECT_EQ("a" + num(given) + "=v", t.atts[given]);
        EXPECT_EQ("z=zd", t.atts[count]);
        EXPECT_EQ("p:y{urn:p}=py", t.atts[count + 1]);
    }
}

}  // namespace

// ---- Tables that cannot be allocated ----------------------------------------

// When a table cannot be allocated the checks scan instead: the same
// reports and the same events, nothing reported as a memory failure.
TEST(StartTagTables, FailedTableFallsBackToScans) {
    std::string doc = "<r xmlns:p='urn:u' xmlns:q='urn:u'";
    for (int i = 0; i < 100; i++) doc += " xmlns:n" + num(i) + "='urn:n" + num(i) + "'";
    for (int i = 0; i < 100; i++) doc += " n" + num(i) + ":a='1' a" + num(i) + "='1'";
    doc += " a7='2' p:x='1' q:x='2' n50:a='2' xmlns:n3='urn:again'/>";
    const Seen expected = parse(doc, Mode::kSax2);
    ASSERT_EQ(4u, expected.errors.size());
    // The tables of 64 slots (three words each) are the first that fail.
    testsupport::FailPolicy policy;
    policy.failSize = 64 * (2 * sizeof(void *) + sizeof(void *));
    Seen seen;
    long failures = 0;
    {
        testsupport::FailingAllocator failing(policy);
        seen = parse(doc, Mode::kSax2);
        failures = failing.failures();
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(expected.errors, seen.errors);
    ASSERT_EQ(expected.tags.size(), seen.tags.size());
    EXPECT_EQ(expected.tags[0].ns, seen.tags[0].ns);
    EXPECT_EQ(expected.tags[0].atts, seen.tags[0].atts);

    std::string doc1 = "<r";
    for (int i = 0; i < 100; i++) doc1 += " a" + num(i) + "='1'";
    doc1 += " a99='2' a0='2'/>";
    const Seen expected1 = parse(doc1, Mode::kSax1);
    ASSERT_EQ(2u, expected1.errors.size());
    {
        testsupport::FailingAllocator failing(policy);
        seen = parse(doc1, Mode::kSax1);
        failures = failing.failures();
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(expected1.errors, seen.errors);
    ASSERT_EQ(1u, seen.tags.size());
    EXPECT_EQ(expected1.tags[0].atts, seen.tags[0].atts);
}
