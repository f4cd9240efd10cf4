// Small documents and helpers shared by the XPath value tests.
#ifndef OSTREL2_TESTS_XPATH_TEST_SUPPORT_H
#define OSTREL2_TESTS_XPATH_TEST_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include <ostrel2/parser.h>
#include <ostrel2/tree.h>
#include <ostrel2/xpath.h>
#include <ostrel2/xpathinternals.h>

#include "support/memory_checked.h"

namespace xpathtest {

inline xmlDocPtr parse(const std::string &text) {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.xml", nullptr, 0);
}

inline const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// Every node of the subtree in document order: the node, its attributes,
// then its children.
inline void collect(xmlNodePtr node, std::vector<xmlNodePtr> &out) {
    for (; node != nullptr; node = node->next) {
        out.push_back(node);
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
                out.push_back(reinterpret_cast<xmlNodePtr>(a));
            collect(node->children, out);
        }
    }
}

inline std::vector<xmlNodePtr> documentOrder(xmlDocPtr doc) {
    std::vector<xmlNodePtr> out;
    collect(doc->children, out);
    return out;
}

inline std::string str(xmlChar *s) {
    std::string r = s == nullptr ? "(null)" : reinterpret_cast<const char *>(s);
    xmlFree(s);
    return r;
}

// A document freed at the end of the test.
struct Doc {
    explicit Doc(const std::string &text) : doc(parse(text)) {}
    ~Doc() { xmlFreeDoc(doc); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    xmlNodePtr root() const { return xmlDocGetRootElement(doc); }
    xmlDocPtr doc;
};

}  // namespace xpathtest

#endif
