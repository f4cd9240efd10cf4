// Fixture and builders of the validation tests: documents with an internal
// subset declared from short texts, content models written as in a DTD, and
// children lists written as words.
#ifndef OSTREL2_TESTS_TREE_VALIDATE_TEST_SUPPORT_H
#define OSTREL2_TESTS_TREE_VALIDATE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel2/ostrel2.h>

#include "support/test_support.h"
#include "tree/entities_test_support.h"

namespace validatetest {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

// Every test gives back every block it took. Loading a missing external
// subset sends the entity loader to the catalogs, whose default list is
// made once and kept: made here, before counting, from no catalog file, so
// that no catalog on the machine plays a part.
class ValidateTest : public entitiestest::MemoryChecked {
protected:
    void SetUp() override {
        static const bool catalogsReady = [] {
            setenv("XML_CATALOG_FILES", "", 1);
            xmlInitializeCatalog();
            return true;
        }();
        (void)catalogsReady;
        entitiestest::MemoryChecked::SetUp();
    }
};

// ---- Content models ----------------------------------------------------------

// A particle tree for a model written as in a DTD, such as "(a , (b | c)* ,
// d?)" or "(#PCDATA | a)*"; groups nest to the right, as the parser makes
// them. NULL on a syntax error.
class ModelParser {
public:
    explicit ModelParser(const char *text) : p_(text) {}
    xmlElementContentPtr parse() {
        xmlElementContentPtr c = particle();
        skip();
        if (c != nullptr && *p_ != 0) {
            xmlFreeElementContent(c);
            return nullptr;
        }
        return c;
    }

private:
    void skip() {
        while (*p_ == ' ') p_++;
    }
    void occurrence(xmlElementContentPtr c) {
        switch (*p_) {
            case '?': c->ocur = XML_ELEMENT_CONTENT_OPT; p_++; break;
            case '*': c->ocur = XML_ELEMENT_CONTENT_MULT; p_++; break;
            case '+': c->ocur = XML_ELEMENT_CONTENT_PLUS; p_++; break;
            default: break;
        }
    }
    xmlElementContentPtr particle() {
        skip();
        xmlElementContentPtr c = nullptr;
        if (*p_ == '(') {
            p_++;
            std::vector<xmlElementContentPtr> items;
            char sep = 0;
            for (;;) {
                xmlElementContentPtr item = particle();
                if (item == nullptr) return freeAll(items);
                items.push_back(item);
                skip();
                if (*p_ == ')') { p_++; break; }
                if ((*p_ != ',' && *p_ != '|') || (sep != 0 && *p_ != sep)) return freeAll(items);
                sep = *p_++;
            }
            c = items.back();
            for (size_t i = items.size() - 1; i-- > 0;) {
                xmlElementContentPtr g = xmlNewElementContent(
                    nullptr, sep == ',' ? XML_ELEMENT_CONTENT_SEQ : XML_ELEMENT_CONTENT_OR);
                g->c1 = items[i];
                g->c2 = c;
                items[i]->parent = g;
                c->parent = g;
                c = g;
            }
        } else if (std::strncmp(p_, "#PCDATA", 7) == 0) {
            p_ += 7;
            c = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_PCDATA);
        } else {
            const char *start = p_;
            while (*p_ != 0 && std::strchr(" ,|()?*+", *p_) == nullptr) p_++;
            if (p_ == start) return nullptr;
            std::string name(start, p_);
            c = xmlNewElementContent(X(name), XML_ELEMENT_CONTENT_ELEMENT);
        }
        occurrence(c);
        return c;
    }
    static xmlElementContentPtr freeAll(std::vector<xmlElementContentPtr> &items) {
        for (auto *c : items) xmlFreeElementContent(c);
        return nullptr;
    }
    const char *p_;
};

// ---- Documents -----------------------------------------------------------------

// A document whose internal subset (unless asked not to have one) is named
// after its root; freed with it.
class Doc {
public:
    explicit Doc(const char *root = "root", bool withDict = false, bool internal = true) {
        doc = entitiestest::newDoc(withDict);
        if (internal) dtd = xmlCreateIntSubset(doc, X(root), nullptr, nullptr);
    }
    ~Doc() { xmlFreeDoc(doc); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    // Declares an element: "EMPTY", "ANY", or a model (mixed when it holds
    // #PCDATA).
    xmlElementPtr element(const char *name, const char *spec, xmlDtdPtr in = nullptr) {
        xmlDtdPtr target = in != nullptr ? in : dtd;
        if (std::strcmp(spec, "EMPTY") == 0)
            return xmlAddElementDecl(nullptr, target, X(name), XML_ELEMENT_TYPE_EMPTY, nullptr);
        if (std::strcmp(spec, "ANY") == 0)
            return xmlAddElementDecl(nullptr, target, X(name), XML_ELEMENT_TYPE_ANY, nullptr);
        xmlElementContentPtr model = ModelParser(spec).parse();
        EXPECT_NE(model, nullptr) << spec;
        xmlElementTypeVal type = std::strstr(spec, "#PCDATA") != nullptr
                                     ? XML_ELEMENT_TYPE_MIXED
                                     : XML_ELEMENT_TYPE_ELEMENT;
        xmlElementPtr e = xmlAddElementDecl(nullptr, target, X(name), type, model);
        xmlFreeElementContent(model);
        return e;
    }

    // Declares an attribute; values is a space-separated enumeration.
    xmlAttributePtr attribute(const char *elem, const char *name, xmlAttributeType type,
                              xmlAttributeDefault def, const char *defaultValue = nullptr,
                              const char *values = nullptr, const char *prefix = nullptr,
                              xmlDtdPtr in = nullptr) {
        xmlEnumerationPtr tree = nullptr;
        if (values != nullptr) {
            std::istringstream words(values);
            std::string w;
            xmlEnumerationPtr last = nullptr;
            while (words >> w) {
                xmlEnumerationPtr e = xmlCreateEnumeration(X(w));
                if (last == nullptr) tree = e;
                else last->next = e;
                last = e;
            }
        }
        return xmlAddAttributeDecl(nullptr, in != nullptr ? in : dtd, X(elem), X(name),
                                   prefix != nullptr ? X(prefix) : nullptr, type, def,
                                   defaultValue != nullptr ? X(defaultValue) : nullptr, tree);
    }

    // An external subset (not linked among the document's children).
    xmlDtdPtr external() {
        if (doc->extSubset == nullptr) {
            xmlDtdPtr d = xmlNewDtd(doc, X("root"), nullptr, X("ext.dtd"));
            if (doc->extSubset == nullptr) doc->extSubset = d;
        }
        return doc->extSubset;
    }

    xmlNodePtr root(const char *name = "root") {
        if (root_ == nullptr) {
            root_ = xmlNewDocNode(doc, nullptr, X(name), nullptr);
            xmlDocSetRootElement(doc, root_);
        }
        return root_;
    }

    // Appends children written as words: a name (p:x takes a namespace for
    // p declared on the root), "#b" blank text, "#t" text, "#c" a CDATA
    // section, "#pi" and "#comment". Returns the last one.
    xmlNodePtr children(xmlNodePtr parent, const char *words) {
        std::istringstream in(words);
        std::string w;
        xmlNodePtr last = nullptr;
        while (in >> w) {
            xmlNodePtr n;
            if (w == "#b") n = xmlNewDocText(doc, X(" \n\t"));
            else if (w == "#t") n = xmlNewDocText(doc, X("text"));
            else if (w == "#c") n = xmlNewCDataBlock(doc, X("cdata"), 5);
            else if (w == "#pi") n = xmlNewDocPI(doc, X("pi"), X("data"));
            else if (w == "#comment") n = xmlNewDocComment(doc, X("note"));
            else n = element(w.c_str());
            last = xmlAddChild(parent, n);
        }
        return last;
    }

    // A new, unlinked element, named p:x in the namespace of p when written so.
    xmlNodePtr element(const char *qname) {
        const char *colon = std::strchr(qname, ':');
        if (colon == nullptr) return xmlNewDocNode(doc, nullptr, X(qname), nullptr);
        std::string prefix(qname, colon);
        return xmlNewDocNode(doc, ns(prefix.c_str()), X(colon + 1), nullptr);
    }

    // The namespace of a prefix, declared on the root when first asked for.
    xmlNsPtr ns(const char *prefix) {
        xmlNodePtr r = root();
        for (xmlNsPtr n = r->nsDef; n != nullptr; n = n->next)
            if (n->prefix != nullptr && std::strcmp(reinterpret_cast<const char *>(n->prefix), prefix) == 0)
                return n;
        std::string href = std::string("urn:") + prefix;
        return xmlNewNs(r, X(href), X(prefix));
    }

    xmlDocPtr doc = nullptr;
    xmlDtdPtr dtd = nullptr;

private:
    xmlNodePtr root_ = nullptr;
};

// A validation context, freed at the end of the scope.
struct Ctxt {
    xmlValidCtxtPtr c = xmlNewValidCtxt();
    ~Ctxt() { xmlFreeValidCtxt(c); }
    Ctxt() = default;
    Ctxt(const Ctxt &) = delete;
    Ctxt &operator=(const Ctxt &) = delete;
    xmlValidCtxtPtr operator->() const { return c; }
    operator xmlValidCtxtPtr() const { return c; }
};

// The messages of the reports with this code.
inline std::vector<std::string> messages(const ErrorCapture &cap, int code) {
    std::vector<std::string> out;
    for (const auto &r : cap.reports)
        if (r.code == code) out.push_back(r.message);
    return out;
}

}  // namespace validatetest

#endif  // OSTREL2_TESTS_TREE_VALIDATE_TEST_SUPPORT_H
