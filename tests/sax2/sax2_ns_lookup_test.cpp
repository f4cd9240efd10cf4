// Which namespace record the tree builder gives each element and attribute
// of a namespace-aware start tag: the declaration on the element itself,
// the nearest one among its ancestors, the document's record for the xml
// prefix, or none. Every case runs with a few declarations on the declaring
// element and with a thousand, where the builder answers from tables
// instead of scanning the declaration lists; the records chosen must be the
// same ones.
#include <gtest/gtest.h>

#include <array>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/sax2.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "support/test_support.h"

namespace {

using testsupport::S;
using testsupport::X;

using Doc = testsupport::OwnedDoc;

// "z" and 7 make "z7".
std::string numbered(const char *stem, int k) {
    std::string s = stem;
    s += std::to_string(k);
    return s;
}

// Fills a template: {D1} and {D2} become the first and second half of pad
// declarations xmlns:zK='urn:zK', {A} one attribute zK:x per pad (so that a
// tag looks up as many prefixes as it is given declarations).
std::string fill(std::string text, int pad) {
    auto decls = [](int from, int to) {
        std::string s;
        for (int k = from; k < to; k++)
            s += " xmlns:z" + std::to_string(k) + "='urn:z" + std::to_string(k) + "'";
        return s;
    };
    std::string attrs;
    for (int k = 0; k < pad; k++) attrs += " z" + std::to_string(k) + ":x=''";
    auto replace = [&text](const std::string &key, const std::string &with) {
        size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), with);
    };
    replace("{D1}", decls(0, pad / 2));
    replace("{D2}", decls(pad / 2, pad));
    replace("{A}", attrs);
    return text;
}

// An element by the local names on its path from the root ("r/m/c").
xmlNode *elementAt(xmlDoc *doc, const std::string &path) {
    xmlNode *cur = nullptr;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        xmlNode *from = cur == nullptr ? doc->children : cur->children;
        cur = nullptr;
        for (xmlNode *n = from; n != nullptr; n = n->next)
            if (n->type == XML_ELEMENT_NODE && S(n->name) == name) {
                cur = n;
                break;
            }
        if (cur == nullptr || slash == std::string::npos) return cur;
        start = slash + 1;
    }
    return cur;
}

xmlAttr *attributeOf(xmlNode *elem, const char *local) {
    for (xmlAttr *a = elem->properties; a != nullptr; a = a->next)
        if (S(a->name) == local) return a;
    return nullptr;
}

// The declaration of prefix (NULL: the default one) made on elem.
xmlNs *declOn(xmlNode *elem, const char *prefix) {
    for (xmlNs *ns = elem->nsDef; ns != nullptr; ns = ns->next)
        if (prefix == nullptr ? ns->prefix == nullptr : S(ns->prefix) == prefix) return ns;
    return nullptr;
}

constexpr const char *kNone = "-";    // no namespace at all
constexpr const char *kXml = "#xml";  // the document's record of the xml prefix

struct Check {
    const char *element;  // path of the element
    const char *attr;     // local name of the attribute; NULL: the element itself
    const char *owner;    // path of the element holding the declaration, or kNone / kXml
    const char *prefix;   // the declaration's prefix; NULL: the default one
};

struct Case {
    const char *what;
    const char *text;  // a template for fill()
    int relevant;      // declarations on the padded element besides the pads
    std::vector<Check> checks;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"attributes take the element's own declarations",
         "<r xmlns:p='urn:p'{D1} xmlns:q='urn:q'{D2} p:a1='1' q:a2='2'{A}/>",
         2,
         {{"r", nullptr, kNone, nullptr}, {"r", "a1", "r", "p"}, {"r", "a2", "r", "q"}}},
        {"two prefixes bound to one namespace keep their own records",
         "<q:r{D1} xmlns:p='urn:same' xmlns:q='urn:same'{D2} q:a1='1' p:a2='2'{A}/>",
         2,
         {{"r", nullptr, "r", "q"}, {"r", "a1", "r", "q"}, {"r", "a2", "r", "p"}}},
        {"the default namespace holds the element, never an attribute",
         "<r xmlns='urn:d'{D1} xmlns:p='urn:d'{D2} a1='1' p:a2='2'{A}/>",
         2,
         {{"r", nullptr, "r", nullptr}, {"r", "a1", kNone, nullptr}, {"r", "a2", "r", "p"}}},
        {"declarations inherited from ancestors, the nearest one winning",
         "<r xmlns:p='urn:p'{D1} xmlns:q='urn:q'{D2}><m xmlns:q='urn:q2'>"
         "<p:c p:a1='1' q:a2='2'{A}/></m><c q:a3='3'/></r>",
         2,
         {{"r/m/c", nullptr, "r", "p"},
          {"r/m/c", "a1", "r", "p"},
          {"r/m/c", "a2", "r/m", "q"},
          {"r/c", "a3", "r", "q"}}},
        {"the element's own declaration hides an ancestor's",
         "<r xmlns:p='urn:outer' xmlns:q='urn:q'><c xmlns:p='urn:inner'{D1}{D2} p:a1='1' q:a2='2'{A}/></r>",
         1,
         {{"r/c", "a1", "r/c", "p"}, {"r/c", "a2", "r", "q"}}},
        {"the xml prefix is the document's",
         "<r xmlns:p='urn:p'{D1}{D2} xml:lang='en' p:a1='1'{A}/>",
         1,
         {{"r", "lang", kXml, nullptr}, {"r", "a1", "r", "p"}}},
    };
    return all;
}

// The record a check expects, found by hand in the tree.
xmlNs *expected(xmlDoc *doc, const Check &c) {
    if (c.owner == kNone) return nullptr;
    if (c.owner == kXml) return doc->oldNs;
    xmlNode *owner = elementAt(doc, c.owner);
    return owner != nullptr ? declOn(owner, c.prefix) : nullptr;
}

TEST(Sax2NsLookup, EveryNodeGetsTheDeclarationInScope) {
    for (const Case &c : cases()) {
        for (int total : {3, 1000}) {
            for (int options : {0, int{XML_PARSE_NODICT}, int{XML_PARSE_SAX1}}) {
                SCOPED_TRACE(::testing::Message() << c.what << ", " << total << " declarations, options "
                                                  << options);
                const std::string text = fill(c.text, total - c.relevant);
                Doc d(xmlReadMemory(text.data(), static_cast<int>(text.size()), "ns.xml", nullptr, options));
                ASSERT_NE(d, nullptr);
                for (const Check &k : c.checks) {
                    SCOPED_TRACE(::testing::Message() << k.element << " " << (k.attr ? k.attr : "(element)"));
                    xmlNode *elem = elementAt(d.get(), k.element);
                    ASSERT_NE(elem, nullptr);
                    xmlNs *want = expected(d.get(), k);
                    if (k.owner != kNone) {
                        ASSERT_NE(want, nullptr);
                    }
                    if (k.attr == nullptr) {
                        EXPECT_EQ(elem->ns, want);
                    } else {
                        xmlAttr *a = attributeOf(elem, k.attr);
                        ASSERT_NE(a, nullptr);
                        EXPECT_EQ(a->ns, want);
                    }
                }
                // The pad attributes are each in their own pad declaration.
                for (xmlNode *e = elementAt(d.get(), "r"); e != nullptr;
                     e = e->children != nullptr && e->children->type == XML_ELEMENT_NODE ? e->children : nullptr) {
                    for (xmlAttr *a = e->properties; a != nullptr; a = a->next) {
                        if (S(a->name) != "x") continue;
                        ASSERT_NE(a->ns, nullptr);
                        EXPECT_EQ(S(a->ns->href), "urn:" + S(a->ns->prefix));
                        EXPECT_EQ(a->ns, xmlSearchNs(d.get(), e, a->ns->prefix));
                    }
                }
            }
        }
    }
}

// Attributes handed to the builder directly, with strings that are not
// interned: a prefix the parser resolved but that no declaration in the
// tree binds gets no record (a search of the tree finds none), a declared
// one the record on the element, and a prefix without namespace name stays
// part of the attribute's name. Enough of each kind to reach the tables.
TEST(Sax2NsLookup, DirectEventsWithPrefixesNotInScope) {
    constexpr int kEach = 40;
    for (int total : {3, 1000}) {
        SCOPED_TRACE(::testing::Message() << total << " declarations");
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        // The strings below are the caller's: the tree must copy them.
        ctxt->dictNames = 0;
        xmlSAX2StartDocument(ctxt);
        ASSERT_NE(ctxt->myDoc, nullptr);

        std::deque<std::string> strings;  // never moves what it holds
        auto keep = [&strings](std::string s) {
            strings.push_back(std::move(s));
            return X(strings.back());
        };
        const int pads = total - 1;
        std::vector<const xmlChar *> decls;
        for (int k = 0; k < pads; k++) {
            decls.push_back(keep(numbered("z", k)));
            decls.push_back(keep(numbered("urn:z", k)));
        }
        decls.push_back(keep("q"));
        decls.push_back(keep("urn:q"));
        const xmlChar *val = keep("v");
        std::vector<const xmlChar *> attrs;
        auto attr = [&](const std::string &local, const std::string &prefix, const char *uri) {
            attrs.push_back(keep(local));
            attrs.push_back(keep(prefix));
            attrs.push_back(uri != nullptr ? keep(uri) : nullptr);
            attrs.push_back(val);
            attrs.push_back(val + 1);
        };
        attr("b", "q", "urn:q");
        attr("c", "u", nullptr);
        for (int k = 0; k < kEach; k++) {
            attr(numbered("x", k), numbered("z", k % pads), "urn:z");
            attr(numbered("y", k), numbered("w", k), "urn:w");
        }
        xmlSAX2StartElementNs(ctxt, X("e"), nullptr, nullptr, total, decls.data(),
                              static_cast<int>(attrs.size() / 5), 0, attrs.data());
        xmlNode *e = ctxt->node;
        ASSERT_NE(e, nullptr);
        xmlAttr *b = attributeOf(e, "b");
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->ns, nullptr);
        EXPECT_EQ(b->ns, declOn(e, "q"));
        xmlAttr *c = attributeOf(e, "u:c");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->ns, nullptr);
        for (int k = 0; k < kEach; k++) {
            SCOPED_TRACE(k);
            xmlAttr *x = attributeOf(e, numbered("x", k).c_str());
            ASSERT_NE(x, nullptr);
            EXPECT_NE(x->ns, nullptr);
            EXPECT_EQ(x->ns, declOn(e, numbered("z", k % pads).c_str()));
            xmlAttr *y = attributeOf(e, numbered("y", k).c_str());
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(y->ns, nullptr);
        }
        xmlSAX2EndElementNs(ctxt, X("e"), nullptr, nullptr);
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
}

// The older element callbacks check that no two attributes of one tag have
// the same local name in the same namespace, whichever prefixes name it:
// the second is reported and dropped, also past the point where the check
// uses a table.
TEST(Sax2NsLookup, OlderPathDropsAnAttributeRedefinedThroughAnotherPrefix) {
    for (int total : {3, 1000}) {
        SCOPED_TRACE(::testing::Message() << total << " declarations");
        testsupport::ErrorCapture errors;
        const std::string text =
            fill("<r xmlns:p='urn:s'{D1} xmlns:q='urn:s'{D2}{A} p:a='1' q:a='2' q:b='3'/>", total - 2);
        Doc d(xmlReadMemory(text.data(), static_cast<int>(text.size()), "ns.xml", nullptr,
                            XML_PARSE_SAX1 | XML_PARSE_RECOVER));
        ASSERT_NE(d, nullptr);
        xmlNode *r = elementAt(d.get(), "r");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(errors.count(XML_FROM_NAMESPACE, XML_ERR_ATTRIBUTE_REDEFINED), 1u);
        const testsupport::Report *rep = errors.find(XML_FROM_NAMESPACE, XML_ERR_ATTRIBUTE_REDEFINED);
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->message, "Attribute a in urn:s redefined\n");
        int count = 0;
        for (xmlAttr *a = r->properties; a != nullptr; a = a->next) count++;
        EXPECT_EQ(count, total - 2 + 2);  // the pads, p:a and q:b
        xmlAttr *a = attributeOf(r, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ns, declOn(r, "p"));
        ASSERT_NE(a->children, nullptr);
        EXPECT_EQ(S(a->children->content), "1");
        xmlAttr *b = attributeOf(r, "b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->ns, declOn(r, "q"));
    }
}

// The older callbacks given the same declaration twice (as a caller may)
// keep the first, as a node refuses a second declaration of one prefix.
TEST(Sax2NsLookup, OlderPathKeepsTheFirstDeclarationOfAPrefix) {
    for (int total : {3, 1000}) {
        SCOPED_TRACE(::testing::Message() << total << " declarations");
        xmlParserCtxt *ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        xmlSAX2StartDocument(ctxt);
        ASSERT_NE(ctxt->myDoc, nullptr);
        std::deque<std::string> strings;
        auto keep = [&strings](std::string v) {
            strings.push_back(std::move(v));
            return X(strings.back());
        };
        std::vector<const xmlChar *> atts;
        auto att = [&](std::string name, std::string value) {
            atts.push_back(keep(std::move(name)));
            atts.push_back(keep(std::move(value)));
        };
        att("xmlns", "urn:d1");
        att("xmlns:p", "urn:p1");
        for (int k = 0; k < total - 2; k++) att(numbered("xmlns:z", k), numbered("urn:z", k));
        att("xmlns:p", "urn:p2");
        att("xmlns", "urn:d2");
        att("p:a", "v");
        atts.push_back(nullptr);
        atts.push_back(nullptr);
        xmlSAX2StartElement(ctxt, X("e"), atts.data());
        xmlNode *e = ctxt->node;
        ASSERT_NE(e, nullptr);
        int n = 0;
        for (xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next) n++;
        EXPECT_EQ(n, total);
        ASSERT_NE(declOn(e, nullptr), nullptr);
        EXPECT_EQ(S(declOn(e, nullptr)->href), "urn:d1");
        ASSERT_NE(declOn(e, "p"), nullptr);
        EXPECT_EQ(S(declOn(e, "p")->href), "urn:p1");
        EXPECT_EQ(e->ns, declOn(e, nullptr));
        xmlAttr *a = attributeOf(e, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ns, declOn(e, "p"));
        xmlSAX2EndElement(ctxt, X("e"));
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace

// Documents where prefixes are bound, rebound and unbound all along the
// way (declarations on inner elements and on siblings, the default
// namespace declared and undeclared), so that an answer given for one
// element and reused for a later one would be wrong: each element and
// attribute must get the namespace that a model of the bindings in scope
// computes while writing the document, and the very record that a search
// of the tree gives.
class ScopedDocument {
public:
    // prefixes: the default one ("") and three others, the first two of
    // which the root declares.
    using Prefixes = std::array<const char *, 4>;
    explicit ScopedDocument(unsigned seed, const Prefixes &prefixes = {"", "p", "q", "s"})
        : state_(seed), prefixes_(prefixes) {
        const std::string p = prefixes_[1];
        const std::string q = prefixes_[2];
        text_ = "<r xmlns:" + p + "='urn:" + p + "0' xmlns:" + q + "='urn:" + q + "0'>";
        scopes_.push_back({{p, "urn:" + p + "0"}, {q, "urn:" + q + "0"}});
        expected_.push_back(Expect{"", "-", "-"});
        int budget = 400;
        children(1, &budget);
        text_ += "</r>";
        scopes_.pop_back();
    }

    const std::string &text() const { return text_; }

    // For each element in document order: its namespace name ("" none) and
    // those of its attributes a and b ("-" when absent).
    struct Expect {
        std::string elem;
        std::string a;
        std::string b;
    };
    const std::vector<Expect> &expected() const { return expected_; }

private:
    unsigned next(unsigned n) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % n;
    }

    // The namespace name bound to prefix ("" for the default one) in the
    // current scope; "" when none.
    std::string bound(const std::string &prefix) const {
        for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s)
            for (const auto &b : *s)
                if (b.first == prefix) return b.second;
        return "";
    }

    void children(int depth, int *budget) {
        const Prefixes &kPrefixes = prefixes_;
        const int n = 1 + static_cast<int>(next(4));
        for (int i = 0; i < n && *budget > 0; i++) {
            --*budget;
            std::vector<std::pair<std::string, std::string>> decls;
            std::string tag = "<";
            // A new binding (or the default namespace undeclared) on one
            // element in three.
            std::string declText;
            if (next(3) == 0) {
                const int k = 1 + static_cast<int>(next(2));
                for (int j = 0; j < k; j++) {
                    std::string prefix = kPrefixes[next(4)];
                    bool again = false;
                    for (const auto &d : decls) again = again || d.first == prefix;
                    if (again) continue;
                    std::string uri = prefix.empty() && next(3) == 0
                                          ? std::string()
                                          : "urn:" + prefix + "d" + std::to_string(++counter_);
                    decls.push_back({prefix, uri});
                    declText += prefix.empty() ? " xmlns='" : " xmlns:" + prefix + "='";
                    declText += uri + "'";
                }
            }
            scopes_.push_back(decls);
            // A prefix only where it is bound (the default one always
            // names an element, bound or not).
            std::string prefix = kPrefixes[next(4)];
            if (!prefix.empty() && bound(prefix).empty()) prefix.clear();
            const std::string name = (prefix.empty() ? "" : prefix + ":") + "e" + std::to_string(depth);
            tag += name + declText;
            Expect e{bound(prefix), "-", "-"};
            for (const char *local : {"a", "b"}) {
                if (next(2) == 0) continue;
                std::string ap = kPrefixes[1 + next(3)];
                std::string uri = bound(ap);
                std::string attrName = local;
                if (!uri.empty()) attrName = ap + ":" + local;
                tag += " " + attrName + "='v'";
                (local[0] == 'a' ? e.a : e.b) = uri;
            }
            expected_.push_back(e);
            if (depth < 6 && next(3) != 0) {
                text_ += tag + ">\n";
                children(depth + 1, budget);
                text_ += "</" + name + ">\n";
            } else {
                text_ += tag + "/>\n";
            }
            scopes_.pop_back();
        }
    }

    unsigned state_;
    Prefixes prefixes_;
    int counter_ = 0;
    std::string text_;
    std::vector<std::vector<std::pair<std::string, std::string>>> scopes_;
    std::vector<Expect> expected_;
};

// The namespace name of a record, "" for none.
std::string hrefOf(const xmlNs *ns) {
    return ns != nullptr && ns->href != nullptr ? S(ns->href) : std::string();
}

// An attribute's namespace name, "-" when the element has no attribute of
// that local name.
std::string attrHref(xmlNode *elem, const char *local) {
    xmlAttr *a = attributeOf(elem, local);
    return a == nullptr ? std::string("-") : hrefOf(a->ns);
}

void collectElements(xmlNode *n, std::vector<xmlNode *> *out) {
    // Iterative pre-order walk.
    std::vector<xmlNode *> stack{n};
    while (!stack.empty()) {
        xmlNode *cur = stack.back();
        stack.pop_back();
        if (cur->type != XML_ELEMENT_NODE) continue;
        out->push_back(cur);
        std::vector<xmlNode *> kids;
        for (xmlNode *c = cur->children; c != nullptr; c = c->next) kids.push_back(c);
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
    }
}

// Every element and attribute of the document gets the namespace its
// bindings give it, as the model and a search of the tree say.
void checkScopedDocument(const ScopedDocument &gen) {
    for (int options : {0, int{XML_PARSE_NODICT}, int{XML_PARSE_NOENT}}) {
        SCOPED_TRACE(::testing::Message() << "options " << options);
        Doc d(xmlReadMemory(gen.text().data(), static_cast<int>(gen.text().size()), "ns.xml",
                            nullptr, options));
        ASSERT_NE(d, nullptr);
        std::vector<xmlNode *> elems;
        collectElements(xmlDocGetRootElement(d.get()), &elems);
        ASSERT_EQ(elems.size(), gen.expected().size());
        for (size_t i = 0; i < elems.size(); i++) {
            SCOPED_TRACE(::testing::Message() << "element " << i << " " << S(elems[i]->name));
            const ScopedDocument::Expect &e = gen.expected()[i];
            EXPECT_EQ(hrefOf(elems[i]->ns), e.elem);
            if (elems[i]->ns != nullptr && elems[i]->ns->href != nullptr)
                EXPECT_EQ(elems[i]->ns, xmlSearchNs(d.get(), elems[i], elems[i]->ns->prefix));
            EXPECT_EQ(attrHref(elems[i], "a"), e.a);
            EXPECT_EQ(attrHref(elems[i], "b"), e.b);
            for (xmlAttr *a = elems[i]->properties; a != nullptr; a = a->next)
                if (a->ns != nullptr)
                    EXPECT_EQ(a->ns, xmlSearchNs(d.get(), elems[i], a->ns->prefix));
        }
    }
}

TEST(Sax2NsLookup, BindingsThatChangeAlongTheDocument) {
    for (unsigned seed : {1u, 7u, 42u, 2024u, 31337u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        checkScopedDocument(ScopedDocument(seed));
    }
}

// Prefixes that begin as the document's own xml prefix does (and one that
// only shares its first letter) are ordinary prefixes: their answers are
// kept and forgotten like any other's.
TEST(Sax2NsLookup, PrefixesStartingLikeXmlAreOrdinary) {
    for (unsigned seed : {3u, 99u, 4242u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        checkScopedDocument(ScopedDocument(seed, {"", "xs", "xsi", "x"}));
        checkScopedDocument(ScopedDocument(seed, {"", "xm", "xmlx", "xl"}));
    }
}

// Content of an entity whose elements declare and use prefixes, used under
// other bindings of the same prefixes before and after: the document's own
// elements around the references keep their bindings.
TEST(Sax2NsLookup, EntityContentDeclaringPrefixesLeavesTheDocumentsBindings) {
    const std::string text =
        "<!DOCTYPE r [<!ENTITY e \"<p:i xmlns:p='urn:in'><p:j p:a='1'/></p:i><p:k/>\">]>"
        "<r xmlns:p='urn:out'><p:x p:a='1'/>&e;<p:y p:a='1'/><m xmlns:p='urn:m'>&e;<p:z p:a='1'/></m>"
        "<p:w p:a='1'/></r>";
    for (int options : {0, int{XML_PARSE_NOENT}}) {
        SCOPED_TRACE(::testing::Message() << "options " << options);
        Doc d(xmlReadMemory(text.data(), static_cast<int>(text.size()), "ns.xml", nullptr, options));
        ASSERT_NE(d, nullptr);
        std::vector<xmlNode *> elems;
        collectElements(xmlDocGetRootElement(d.get()), &elems);
        std::vector<std::string> got;
        for (xmlNode *e : elems) got.push_back(S(e->name) + "=" + hrefOf(e->ns) + "/" + attrHref(e, "a"));
        std::vector<std::string> want = {"r=/-", "x=urn:out/urn:out", "y=urn:out/urn:out",
                                         "m=/-", "z=urn:m/urn:m", "w=urn:out/urn:out"};
        if (options & XML_PARSE_NOENT)
            want = {"r=/-", "x=urn:out/urn:out", "i=urn:in/-", "j=urn:in/urn:in", "k=urn:out/-",
                    "y=urn:out/urn:out", "m=/-", "i=urn:in/-", "j=urn:in/urn:in", "k=urn:m/-",
                    "z=urn:m/urn:m", "w=urn:out/urn:out"};
        EXPECT_EQ(got, want);
    }
}
