// The meta declaration: where the getter and the setter look, what the
// getter returns, when the setter adds, replaces, keeps or removes it.
#include <string>
#include <vector>

#include <ostrel2/htmltree.h>
#include <ostrel2/tree.h>

#include "save/html_save_support.h"

namespace {

using namespace htmlsavetest;

class HtmlMeta : public htmltest::MemoryChecked {};

Spec metaWith(const char *content, const char *httpEquiv = "Content-Type") {
    return el("meta", {{"http-equiv", httpEquiv}, {"content", content}});
}

// html > head > (title, meta)
xmlDocPtr docWithMeta(const char *content) {
    return htmlDocOf({el("html", {el("head", {el("title", {tx("t")}), metaWith(content)}), el("body")})});
}

TEST_F(HtmlMeta, GetterFindsTheCharset) {
    struct C {
        const char *content;
        const char *expected;  // NULL: none
    } cases[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html; charset=\t utf-8", "utf-8"},
        {"text/html; Charset=utf-8; x", "utf-8; x"},
        {"text/html; CHARSET=koi8-r", "koi8-r"},
        {"text/html; charset =EUC-JP", "EUC-JP"},
        {"text/html", nullptr},
        {"text/html; cHaRsEt=utf-8", nullptr},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.content);
        xmlDocPtr doc = docWithMeta(c.content);
        const xmlChar *got = htmlGetMetaEncoding(doc);
        EXPECT_EQ(S(got), S(X(c.expected)));
        xmlFreeDoc(doc);
    }
    EXPECT_EQ(htmlGetMetaEncoding(nullptr), nullptr);
}

TEST_F(HtmlMeta, GetterLooksInHeadOrAtTheTop) {
    struct C {
        const char *what;
        std::vector<Spec> top;
        const char *expected;
    };
    const char *ct = "text/html; charset=ISO-8859-2";
    std::vector<C> cases = {
        {"meta at the top", {comment("c"), metaWith(ct)}, "ISO-8859-2"},
        {"head at the top", {el("head", {metaWith(ct)})}, "ISO-8859-2"},
        {"meta straight in html", {el("html", {metaWith(ct)})}, "ISO-8859-2"},
        {"http-equiv compared without case", {el("html", {el("head", {metaWith(ct, "content-TYPE")})})}, "ISO-8859-2"},
        {"other http-equiv", {el("html", {el("head", {metaWith(ct, "refresh")})})}, nullptr},
        {"meta in body is not seen", {el("html", {el("head"), el("body", {metaWith(ct)})})}, nullptr},
        {"element names compared exactly", {el("HTML", {el("HEAD", {metaWith(ct)})})}, nullptr},
        {"no meta", {el("html", {el("head", {el("title")})})}, nullptr},
        {"later meta after a plain one", {el("html", {el("head", {el("meta", {{"name", "x"}}), metaWith(ct)})})}, "ISO-8859-2"},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        xmlDocPtr doc = htmlDocOf(c.top);
        EXPECT_EQ(S(htmlGetMetaEncoding(doc)), S(X(c.expected)));
        xmlFreeDoc(doc);
    }
}

std::string headOf(xmlDocPtr doc) {
    xmlNodePtr html = xmlDocGetRootElement(doc);
    return dumpNode(doc, html->children, 0);
}

// The declared value is compared whole and without case: a name that only
// starts the declared one (or is started by it) is a different encoding.
TEST_F(HtmlMeta, SetterReplacesADifferentCharset) {
    struct C {
        const char *declared;
        const char *set;
        bool replaced;
    } cases[] = {
        {"text/html; charset=ISO-8859-15", "ISO-8859-1", true},
        {"text/html; charset=ISO-8859-1", "ISO-8859-15", true},
        {"text/html; charset=UTF-16LE", "UTF-16", true},
        {"text/html; charset=utf-8", "UTF-8", false},
        {"text/html; charset=utf-8; x", "UTF-8", false},
        {"text/html; charset= koi8-r", "KOI8-R", false},
        {"text/html", "UTF-8", true},
        {"text/html; charset=windows-1252", "UTF-8", true},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(std::string(c.declared) + " / " + c.set);
        xmlDocPtr doc = docWithMeta(c.declared);
        EXPECT_EQ(htmlSetMetaEncoding(doc, X(c.set)), 0);
        std::string content = c.replaced ? std::string("text/html; charset=") + c.set : c.declared;
        EXPECT_EQ(headOf(doc), "<head><title>t</title><meta http-equiv=\"Content-Type\" content=\"" + content + "\"></head>");
        xmlFreeDoc(doc);
    }
}

TEST_F(HtmlMeta, SetterAddsRemovesAndRefuses) {
    // A head without declaration gets one as its first child.
    xmlDocPtr doc = htmlDocOf({el("html", {el("head", {el("title", {tx("t")})}), el("body")})});
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("ISO-8859-1")), 0);
    EXPECT_EQ(headOf(doc),
              "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\"><title>t</title></head>");
    EXPECT_EQ(S(htmlGetMetaEncoding(doc)), "ISO-8859-1");
    // NULL removes it again.
    EXPECT_EQ(htmlSetMetaEncoding(doc, nullptr), 0);
    EXPECT_EQ(headOf(doc), "<head><title>t</title></head>");
    // NULL with nothing to remove changes nothing.
    EXPECT_EQ(htmlSetMetaEncoding(doc, nullptr), 0);
    EXPECT_EQ(headOf(doc), "<head><title>t</title></head>");
    // "HTML" is the name of an entity writer, not a charset.
    std::string before = dumpDoc(doc, 0);
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("HTML")), -1);
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("html")), -1);
    EXPECT_EQ(dumpDoc(doc, 0), before);
    xmlFreeDoc(doc);

    // An empty head gets the meta as only child.
    doc = htmlDocOf({el("html", {el("head")})});
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("UTF-8")), 0);
    EXPECT_EQ(headOf(doc), "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>");
    xmlFreeDoc(doc);

    // The setter compares element names without case.
    doc = htmlDocOf({el("HTML", {el("HEAD")})});
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("UTF-8")), 0);
    EXPECT_EQ(headOf(doc), "<HEAD><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></HEAD>");
    xmlFreeDoc(doc);

    // Neither head nor meta: refused, nothing added.
    doc = htmlDocOf({el("html", {el("body")})});
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("UTF-8")), -1);
    EXPECT_EQ(dumpDoc(doc, 0), "<html><body></body></html>\n");
    xmlFreeDoc(doc);
    EXPECT_EQ(htmlSetMetaEncoding(nullptr, X("UTF-8")), -1);

    // A meta outside any head is replaced but none is added beside it.
    doc = htmlDocOf({el("html", {metaWith("text/html; charset=ISO-8859-2")})});
    EXPECT_EQ(htmlSetMetaEncoding(doc, X("UTF-8")), 0);
    EXPECT_EQ(dumpDoc(doc, 0), "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></html>\n");
    xmlFreeDoc(doc);
}

TEST_F(HtmlMeta, SetterCutsTheContentAt99Bytes) {
    std::string name(150, 'x');
    xmlDocPtr doc = htmlDocOf({el("head")});
    EXPECT_EQ(htmlSetMetaEncoding(doc, X(name)), 0);
    std::string content = ("text/html; charset=" + name).substr(0, 99);
    EXPECT_EQ(dumpDoc(doc, 0), "<head><meta http-equiv=\"Content-Type\" content=\"" + content + "\"></head>\n");
    xmlFreeDoc(doc);
}

}  // namespace
