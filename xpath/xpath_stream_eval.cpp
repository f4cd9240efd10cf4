// The streaming evaluation: a document-order walk below the root or the
// context node that feeds a streaming pattern instead of building node
// sets step by step.
#include <climits>

#include <ostrel2/globals.h>
#include <ostrel2/pattern.h>

#include "xpath/xpath_internal.h"

namespace {

using namespace ostrel2::xpath;

// Answers a compiled streaming pattern by walking the tree in document order and pushing the
// visited elements into a stream, which tells whether the current node matches. A match on the
// start node that needs no step is settled first, then a loop without recursion goes through the
// descendants. Pushes and pops must stay paired, since the stream's state stands for the path from
// the start down to the current node. Entity declarations and DTD nodes are passed over with all
// they contain.
bool ignored(const xmlNode *n) { return n->type == XML_ENTITY_DECL || n->type == XML_DTD_NODE; }

// n or its first following sibling that the walk visits.
xmlNodePtr visitable(xmlNodePtr n) {
    while (n != nullptr && ignored(n)) n = n->next;
    return n;
}

// Kinds of context node below which a relative pattern can find something; from a text or
// attribute node the walk ends at once.
bool isStreamStart(const xmlNode *n) {
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE ||
           n->type == XML_DOCUMENT_FRAG_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

}  // namespace

namespace ostrel2::xpath {

// Returns 1 for a match in toBool mode, 0 for a finished run and -1 for failure. With toBool false
// a match shows only in *result, which may hold a partial set after -1.
int streamEval(xmlXPathParserContextPtr pctxt, xmlPatternPtr pattern, xmlXPathObjectPtr *result,
               bool toBool) {
    xmlXPathContextPtr xctxt = pctxt->context;
    int maxDepth = xmlPatternMaxDepth(pattern);
    if (maxDepth == -1) return -1;
    // Unbounded patterns walk the whole subtree, however deep.
    if (maxDepth == -2) maxDepth = INT_MAX;
    int minDepth = xmlPatternMinDepth(pattern);
    if (minDepth == -1) return -1;
    int fromRoot = xmlPatternFromRoot(pattern);
    if (fromRoot < 0) return -1;

    xmlNodeSetPtr set = nullptr;
    if (!toBool) {
        if (result == nullptr) return -1;
        *result = cachedNodeSet(xctxt, nullptr);
        if (*result == nullptr) return -1;
        set = (*result)->nodeSet;
    }
    auto add = [&](xmlNodePtr node) {
        if (set != nullptr && xmlXPathNodeSetAddUnique(set, node) >= 0) return true;
        // A shorter result would pass for a complete one: the run fails.
        memoryError(xctxt, "adding node\n");
        xmlXPathErr(pctxt, XPATH_MEMORY_ERROR);
        return false;
    };

    // A minimum depth of 0 means the pattern can match without taking a step, as "." does, so no
    // stream is needed to decide it.
    if (minDepth == 0) {
        if (toBool) return 1;
        xmlNodePtr self = fromRoot ? reinterpret_cast<xmlNodePtr>(xctxt->doc) : xctxt->node;
        if (self != nullptr && !add(self)) return -1;
    }
    if (maxDepth == 0) return 0;

    xmlNodePtr start;
    xmlNodePtr limit = nullptr;
    if (fromRoot) {
        start = reinterpret_cast<xmlNodePtr>(xctxt->doc);
    } else {
        start = xctxt->node;
        if (start == nullptr || !isStreamStart(start)) return 0;
        limit = start;
    }
    if (start == nullptr) return 0;
    xmlStreamCtxtPtr stream = xmlPatternGetStreamCtxt(pattern);
    if (stream == nullptr) {
        // Only a refused allocation leaves a streamable pattern without a
        // stream: an empty answer would pass for a true one.
        memoryError(xctxt, "creating stream context\n");
        xmlXPathErr(pctxt, XPATH_MEMORY_ERROR);
        return -1;
    }
    bool wantsAny = xmlStreamWantsAnyNode(stream) == 1;
    int ret = 0;
    if (fromRoot) {
        if (xmlStreamPush(stream, nullptr, nullptr) == 1) {
            if (toBool) {
                xmlFreeStreamCtxt(stream);
                return 1;
            }
            if (!add(start)) {
                xmlFreeStreamCtxt(stream);
                return -1;
            }
        }
    }
    xmlNodePtr cur = nullptr;
    if (start->children != nullptr && start->children->type != XML_ENTITY_DECL)
        cur = visitable(start->children);
    int depth = 1;
    while (cur != nullptr) {
        // A limit of 0 means no limit. Each visited node costs one operation: with a count of 0
        // and a limit of 5, the sixth node ends the run with -1.
        if (xctxt->operationLimit != 0) {
            if (xctxt->operationCount >= xctxt->operationLimit) {
                xmlGenericError(xmlGenericErrorContext, "XPath operation limit exceeded\n");
                ret = -1;
                break;
            }
            xctxt->operationCount++;
        }
        // Remembers whether this node changed the stream, so that a pop follows only a real push.
        bool pushed = false;
        int match = 0;
        if (cur->type == XML_ELEMENT_NODE) {
            match = xmlStreamPush(stream, cur->name, cur->ns != nullptr ? cur->ns->href : nullptr);
            pushed = true;
        } else if (wantsAny &&
                   (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE ||
                    cur->type == XML_COMMENT_NODE || cur->type == XML_PI_NODE)) {
            match = xmlStreamPushNode(stream, nullptr, nullptr, cur->type);
            pushed = true;
        }
        if (match == 1) {
            if (toBool) {
                ret = 1;
                break;
            }
            if (!add(cur)) {
                ret = -1;
                break;
            }
        }
        // Children of the start have depth 1, so a maximum of 2 enters them but not their own
        // children. On the way down the element stays pushed, because its children are matched
        // beneath it.
        if (cur->type == XML_ELEMENT_NODE && depth < maxDepth && cur->children != nullptr &&
            cur->children->type != XML_ENTITY_DECL) {
            xmlNodePtr child = visitable(cur->children);
            if (child != nullptr) {
                cur = child;
                depth++;
                continue;
            }
        }
        if (pushed) xmlStreamPop(stream);
        // The next sibling, or climb until one exists.
        while (true) {
            xmlNodePtr sibling = visitable(cur->next);
            if (sibling != nullptr) {
                cur = sibling;
                break;
            }
            cur = cur->parent;
            depth--;
            // The stop test precedes the pop because a relative start was never pushed. With start
            // S, child a and grandchild b, leaving b climbs to a and pops it, then reaches S at
            // depth 0 and ends.
            if (cur == nullptr || cur == limit || cur->type == XML_DOCUMENT_NODE ||
                cur->type == XML_HTML_DOCUMENT_NODE || depth <= 0) {
                cur = nullptr;
                break;
            }
            if (cur->type == XML_ELEMENT_NODE) xmlStreamPop(stream);
        }
    }
    xmlFreeStreamCtxt(stream);
    return ret;
}

}  // namespace ostrel2::xpath
