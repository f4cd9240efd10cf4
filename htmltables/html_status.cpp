// Auto-close queries over a tree, element and attribute status, and the
// HTML document constructors.
#include <atomic>
#include <cstring>

#include <ostrel2/encoding.h>
#include <ostrel2/error.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include <ostrel2/htmlparser.h>

#include "core/error_internal.h"
#include "tree/tree_internal.h"
#include "htmltables/htmltables_internal.h"

namespace {

using namespace ostrel2;

// Process-wide, read by the parser without a lock, as the other tables
// set up before threads run; atomic so that a late change is no data race.
std::atomic<int> gOmittedElements{1};

// True when some node of the subtree of `root` (root included) has a name
// that closes an open element `name`, where a node called `name` hides its
// own subtree (an element of that name would have been closed there).
// Pre-order walk over parent links, so a deep tree costs no stack. Only
// children whose parent link points back are entered: an entity reference
// borrows the declaration's nodes, which belong to another tree.
bool subtreeCloses(const xmlChar *name, xmlNodePtr root) noexcept {
    xmlNodePtr cur = root;
    while (cur != nullptr) {
        bool descend = true;
        if (xmlStrEqual(name, cur->name)) {
            descend = false;
        } else if (ostrel2::htmltables::startCloses(name, cur->name)) {
            return true;
        }
        if (descend && cur->children != nullptr && cur->children->parent == cur) {
            cur = cur->children;
            continue;
        }
        // Next in pre-order without leaving the subtree of root.
        while (cur != nullptr && cur != root && cur->next == nullptr) cur = cur->parent;
        if (cur == nullptr || cur == root) return false;
        cur = cur->next;
    }
    return false;
}

bool nameInList(const char **list, const xmlChar *name) noexcept {
    if (list == nullptr || name == nullptr) return false;
    for (; *list != nullptr; ++list)
        if (std::strcmp(*list, reinterpret_cast<const char *>(name)) == 0) return true;
    return false;
}

// The description of the element a node hangs from, or NULL when its
// parent is not an element (a document, or no parent at all).
const htmlElementInfo *parentInfo(xmlNodePtr parent) noexcept {
    if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return nullptr;
    return htmlTagLookup(parent->name);
}

const xmlChar kHtml[] = "html";
const xmlChar kDefaultPublicId[] = "-//W3C//DTD HTML 4.0 Transitional//EN";
const xmlChar kDefaultSystemId[] = "http://www.w3.org/TR/REC-html40/loose.dtd";

}  // namespace

namespace ostrel2 {

int htmltables::omittedElements() noexcept {
    return gOmittedElements.load(std::memory_order_relaxed);
}

}  // namespace ostrel2

extern "C" {

int htmlAutoCloseTag(htmlDocPtr, const xmlChar *name, htmlNodePtr elem) {
    if (elem == nullptr) return 1;
    return subtreeCloses(name, elem) ? 1 : 0;
}

int htmlIsAutoClosed(htmlDocPtr, htmlNodePtr elem) {
    if (elem == nullptr) return 1;
    // The node list of an entity reference belongs to the declaration.
    if (elem->children == nullptr || elem->children->parent != elem) return 0;
    for (xmlNodePtr child = elem->children; child != nullptr; child = child->next)
        if (subtreeCloses(elem->name, child)) return 1;
    return 0;
}

void htmlInitAutoClose(void) {}

int htmlHandleOmittedElem(int val) {
    return gOmittedElements.exchange(val, std::memory_order_relaxed);
}

int htmlElementAllowedHere(const htmlElementInfo *parent, const xmlChar *elt) {
    if (parent == nullptr || elt == nullptr) return 0;
    return nameInList(parent->subelts, elt) ? 1 : 0;
}

htmlElementStatus htmlElementStatusHere(const htmlElementInfo *parent,
                                        const htmlElementInfo *elt) {
    if (parent == nullptr || elt == nullptr || elt->name == nullptr) return HTML_INVALID;
    if (!htmlElementAllowedHere(parent, reinterpret_cast<const xmlChar *>(elt->name)))
        return HTML_INVALID;
    return elt->dtd == 0 ? HTML_VALID : HTML_DEPRECATED;
}

htmlElementStatus htmlAttrAllowed(const htmlElementInfo *elt, const xmlChar *attr, int legacy) {
    if (elt == nullptr || attr == nullptr) return HTML_INVALID;
    if (nameInList(elt->attrs_req, attr)) return HTML_REQUIRED;
    if (nameInList(elt->attrs_opt, attr)) return HTML_VALID;
    if (legacy && nameInList(elt->attrs_depr, attr)) return HTML_DEPRECATED;
    return HTML_INVALID;
}

htmlElementStatus htmlNodeStatus(const htmlNodePtr node, int legacy) {
    if (node == nullptr) return HTML_INVALID;
    switch (node->type) {
    case XML_ELEMENT_NODE:
        if (legacy)
            return htmlElementAllowedHere(parentInfo(node->parent), node->name) ? HTML_VALID
                                                                                : HTML_INVALID;
        return htmlElementStatusHere(parentInfo(node->parent), htmlTagLookup(node->name));
    case XML_ATTRIBUTE_NODE:
        return htmlAttrAllowed(parentInfo(node->parent), node->name, legacy);
    default:
        return HTML_NA;
    }
}

htmlDocPtr htmlNewDocNoDtD(const xmlChar *URI, const xmlChar *ExternalID) {
    auto *cur = static_cast<xmlDocPtr>(xmlMalloc(sizeof(xmlDoc)));
    if (cur == nullptr) {
        errMemory(XML_FROM_PARSER, "HTML document creation failed\n");
        return nullptr;
    }
    std::memset(cur, 0, sizeof(*cur));
    cur->type = XML_HTML_DOCUMENT_NODE;
    cur->doc = cur;
    cur->standalone = 1;
    cur->compression = -1;
    cur->charset = XML_CHAR_ENCODING_UTF8;
    cur->properties = XML_DOC_HTML | XML_DOC_USERBUILT;
    // A document that misses the DOCTYPE it was asked for is no success.
    if ((ExternalID != nullptr || URI != nullptr) &&
        xmlCreateIntSubset(cur, kHtml, ExternalID, URI) == nullptr) {
        xmlFree(cur);
        errMemory(XML_FROM_PARSER, "HTML document creation failed\n");
        return nullptr;
    }
    registerNode(cur);
    return cur;
}

htmlDocPtr htmlNewDoc(const xmlChar *URI, const xmlChar *ExternalID) {
    if (URI == nullptr && ExternalID == nullptr)
        return htmlNewDocNoDtD(kDefaultSystemId, kDefaultPublicId);
    return htmlNewDocNoDtD(URI, ExternalID);
}

}  // extern "C"
