// Walks of a document for the pattern matchers, shared by the pattern fuzz
// harness and the pattern tests: the elements and attributes in document
// order (an element, then its attributes, then its content), the tree
// matcher's answer for each, and the stream matcher's answer for each when
// the same document is pushed through a stream context. Both walks are
// loops, so documents of any depth can be walked.
#ifndef OSTREL2_FUZZ_PATTERN_WALK_H
#define OSTREL2_FUZZ_PATTERN_WALK_H

#include <vector>

#include <ostrel2/pattern.h>
#include <ostrel2/tree.h>

namespace patternwalk {

// The next node of a pre-order walk under top (children first), or NULL.
inline xmlNodePtr nextInOrder(xmlNodePtr n, xmlNodePtr top, bool descend) {
    if (descend && n->type == XML_ELEMENT_NODE && n->children != nullptr) return n->children;
    while (n != top) {
        if (n->next != nullptr) return n->next;
        n = n->parent;
    }
    return nullptr;
}

// The elements and attributes of doc, in the order the stream sees them.
inline std::vector<xmlNodePtr> nodesInOrder(xmlDocPtr doc) {
    std::vector<xmlNodePtr> nodes;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    for (xmlNodePtr n = doc->children; n != nullptr; n = nextInOrder(n, top, true)) {
        if (n->type != XML_ELEMENT_NODE) continue;
        nodes.push_back(n);
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
            nodes.push_back(reinterpret_cast<xmlNodePtr>(a));
    }
    return nodes;
}

inline std::vector<int> treeResults(xmlPatternPtr pat, const std::vector<xmlNodePtr> &nodes) {
    std::vector<int> out;
    out.reserve(nodes.size());
    for (xmlNodePtr n : nodes) out.push_back(xmlPatternMatch(pat, n));
    return out;
}

inline const xmlChar *uriOf(xmlNodePtr n) { return n->ns != nullptr ? n->ns->href : nullptr; }

// Pushes doc through ctxt (a reset first) and gives each element's and
// attribute's push result, in the order of nodesInOrder. Other nodes are
// pushed only when the context wants them. A negative push result is
// recorded as it is.
inline std::vector<int> streamResults(xmlStreamCtxtPtr ctxt, xmlDocPtr doc) {
    std::vector<int> out;
    int reset = xmlStreamPush(ctxt, nullptr, nullptr);
    (void)reset;
    bool any = xmlStreamWantsAnyNode(ctxt) == 1;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr n = doc->children;
    while (n != nullptr) {
        if (n->type == XML_ELEMENT_NODE) {
            out.push_back(xmlStreamPush(ctxt, n->name, uriOf(n)));
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                out.push_back(xmlStreamPushAttr(ctxt, a->name,
                                                a->ns != nullptr ? a->ns->href : nullptr));
                xmlStreamPop(ctxt);
            }
            if (n->children != nullptr) {
                n = n->children;
                continue;
            }
            xmlStreamPop(ctxt);
        } else if (any) {
            xmlStreamPushNode(ctxt, nullptr, nullptr, n->type);
            xmlStreamPop(ctxt);
        }
        // Leave finished elements until one has a next sibling.
        while (n != top && n->next == nullptr) {
            n = n->parent;
            if (n != top && n->type == XML_ELEMENT_NODE) xmlStreamPop(ctxt);
        }
        if (n == top) break;
        n = n->next;
    }
    return out;
}

}  // namespace patternwalk

#endif  // OSTREL2_FUZZ_PATTERN_WALK_H
