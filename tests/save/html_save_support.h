// Trees for the HTML serializer tests, built through the tree functions from
// a compact description, and the writer's output as a string.
#ifndef OSTREL2_TESTS_HTML_HTML_SAVE_SUPPORT_H
#define OSTREL2_TESTS_HTML_HTML_SAVE_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostrel2/htmltree.h>
#include <ostrel2/io.h>
#include <ostrel2/tree.h>

#include "html/html_test_support.h"
#include "support/test_support.h"

namespace htmlsavetest {

using testsupport::S;
using testsupport::X;

// A name "p:n" puts the element (or attribute) in namespace "urn:p",
// declared on the element. A NULL attribute value makes an attribute
// without children.
struct Attr {
    const char *name;
    const char *value;
};

struct Spec {
    enum Kind { Element, Text, RawText, Ref, Comment, Pi, Cdata } kind;
    std::string name;
    std::string value;
    std::vector<Attr> attrs;
    std::vector<Spec> kids;
};

inline Spec el(const char *name, std::vector<Attr> attrs = {}, std::vector<Spec> kids = {}) {
    return Spec{Spec::Element, name, "", std::move(attrs), std::move(kids)};
}
inline Spec el(const char *name, std::vector<Spec> kids) { return el(name, {}, std::move(kids)); }
inline Spec tx(const char *text) { return Spec{Spec::Text, "", text, {}, {}}; }
// A text node marked to be written without escaping.
inline Spec rawtx(const char *text) { return Spec{Spec::RawText, "", text, {}, {}}; }
inline Spec ref(const char *name) { return Spec{Spec::Ref, name, "", {}, {}}; }
inline Spec comment(const char *text) { return Spec{Spec::Comment, "", text, {}, {}}; }
inline Spec pi(const char *name, const char *content) { return Spec{Spec::Pi, name, content, {}, {}}; }
inline Spec cdata(const char *text) { return Spec{Spec::Cdata, "", text, {}, {}}; }

inline xmlNsPtr nsFor(xmlNodePtr elem, const std::string &prefix) {
    xmlNsPtr ns = xmlSearchNs(elem->doc, elem, X(prefix));
    if (ns == nullptr) ns = xmlNewNs(elem, X("urn:" + prefix), X(prefix));
    return ns;
}

inline xmlNodePtr build(xmlDocPtr doc, const Spec &s) {
    switch (s.kind) {
    case Spec::Text: return xmlNewDocText(doc, X(s.value));
    case Spec::RawText: {
        xmlNodePtr t = xmlNewDocText(doc, X(s.value));
        t->name = xmlStringTextNoenc;
        return t;
    }
    case Spec::Ref: return xmlNewReference(doc, X(s.name));
    case Spec::Comment: return xmlNewDocComment(doc, X(s.value));
    case Spec::Pi: return xmlNewDocPI(doc, X(s.name), s.value.empty() ? nullptr : X(s.value));
    case Spec::Cdata: return xmlNewCDataBlock(doc, X(s.value), static_cast<int>(s.value.size()));
    case Spec::Element: break;
    }
    size_t colon = s.name.find(':');
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X(colon == std::string::npos ? s.name : s.name.substr(colon + 1)),
                                 nullptr);
    if (colon != std::string::npos) xmlSetNs(e, nsFor(e, s.name.substr(0, colon)));
    for (const Attr &a : s.attrs) {
        std::string name = a.name;
        size_t c = name.find(':');
        const xmlChar *value = a.value != nullptr ? X(a.value) : nullptr;
        if (c == std::string::npos)
            xmlNewProp(e, X(name), value);
        else
            xmlNewNsProp(e, nsFor(e, name.substr(0, c)), X(name.substr(c + 1)), value);
    }
    for (const Spec &k : s.kids) xmlAddChild(e, build(doc, k));
    return e;
}

// An HTML document without DOCTYPE holding the trees given.
inline xmlDocPtr htmlDocOf(std::vector<Spec> top) {
    xmlDocPtr doc = htmlNewDocNoDtD(nullptr, nullptr);
    for (const Spec &s : top) xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), build(doc, s));
    return doc;
}

// What htmlNodeDumpFormatOutput writes for node into a UTF-8 buffer.
inline std::string dumpNode(xmlDocPtr doc, xmlNodePtr node, int format) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    htmlNodeDumpFormatOutput(out, doc, node, nullptr, format);
    std::string s(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
    xmlOutputBufferClose(out);
    return s;
}

inline std::string dumpDoc(xmlDocPtr doc, int format) {
    return dumpNode(doc, reinterpret_cast<xmlNodePtr>(doc), format);
}

}  // namespace htmlsavetest

#endif  // OSTREL2_TESTS_HTML_HTML_SAVE_SUPPORT_H
