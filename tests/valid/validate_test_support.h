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

#include "support/content_model.h"
#include "support/memory_checked.h"
#include "support/test_support.h"
#include "tree/entities_test_support.h"

namespace validatetest {

using testsupport::ErrorCapture;
using testsupport::S;
using testsupport::X;

// Every test gives back every block it took; loading a missing external
// subset consults no catalog of the machine.
using ValidateTest = testsupport::MemoryCheckedNoCatalogs;

// ---- Content models ----------------------------------------------------------

using testsupport::ModelParser;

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
