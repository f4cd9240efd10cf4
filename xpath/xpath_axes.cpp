// The thirteen XPath axes as iterators over the tree: NULL asks for the
// first node from the context node, the node returned last for the next.
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/tree.h>

#include "xpath/xpath_internal.h"

namespace {

// The declaration of the xml prefix, handed out first by every namespace
// walk; shared and never freed.
xmlNs xmlNamespaceNode = {
    nullptr,
    XML_NAMESPACE_DECL,
    reinterpret_cast<const xmlChar *>("http://www.w3.org/XML/1998/namespace"),
    reinterpret_cast<const xmlChar *>("xml"),
    nullptr,
    nullptr,
};

xmlXPathContextPtr contextOf(xmlXPathParserContextPtr ctxt) {
    return ctxt != nullptr ? ctxt->context : nullptr;
}

bool isDocument(const xmlNode *n) {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// An element that holds a result tree: its name starts with a space or is
// the placeholder name of such trees.
bool isValueTreeRoot(const xmlNode *n) {
    if (n == nullptr || n->type != XML_ELEMENT_NODE || n->name == nullptr) return false;
    return n->name[0] == ' ' ||
           std::strcmp(reinterpret_cast<const char *>(n->name), "fake node corvan") == 0;
}

// Kinds whose parent link the parent and ancestor axes follow.
bool hasTreeParent(const xmlNode *n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return true;
    default:
        return false;
    }
}

// The owner element a namespace node names in its next word, or NULL.
xmlNodePtr namespaceOwner(const xmlNode *n) {
    auto *ns = reinterpret_cast<const xmlNs *>(n);
    if (ns->next == nullptr || ns->next->type == XML_NAMESPACE_DECL) return nullptr;
    return reinterpret_cast<xmlNodePtr>(ns->next);
}

// The parent rule of the parent axis and the first ancestor.
xmlNodePtr parentOf(xmlXPathContextPtr ctxt, xmlNodePtr n) {
    if (n == nullptr) return nullptr;
    if (hasTreeParent(n)) {
        if (n->parent == nullptr) return reinterpret_cast<xmlNodePtr>(ctxt->doc);
        if (isValueTreeRoot(n->parent)) return nullptr;
        return n->parent;
    }
    if (n->type == XML_ATTRIBUTE_NODE) return n->parent;
    if (n->type == XML_NAMESPACE_DECL) return namespaceOwner(n);
    return nullptr;
}

// Kinds whose children the child axis lists.
bool hasListedChildren(const xmlNode *n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return true;
    default:
        return false;
    }
}

xmlNodePtr firstElement(xmlNodePtr n) {
    while (n != nullptr && n->type != XML_ELEMENT_NODE) n = n->next;
    return n;
}

// The start of the following and preceding walks: an attribute or
// namespace node stands for its owner element.
xmlNodePtr ownerOrSelf(xmlNodePtr n) {
    if (n->type == XML_ATTRIBUTE_NODE) {
        if (n->parent == nullptr || n->parent->type == XML_NAMESPACE_DECL) return nullptr;
        return n->parent;
    }
    if (n->type == XML_NAMESPACE_DECL) return namespaceOwner(n);
    return n;
}

// Whether node is an ancestor of the context node, walking up from it.
bool isAncestorOfContext(xmlXPathContextPtr ctxt, xmlNodePtr node) {
    xmlNodePtr start = ctxt->node;
    if (node == nullptr || start == nullptr || node->type == XML_NAMESPACE_DECL) return false;
    if (start->type == XML_NAMESPACE_DECL) start = namespaceOwner(start);
    if (start == nullptr || node->doc != start->doc) return false;
    if (isDocument(node)) return true;
    for (xmlNodePtr p = start->parent; p != nullptr; p = p->parent)
        if (p == node) return true;
    return false;
}

// The shared part of both preceding walks. tracked keeps the ancestor to
// skip in the parser context instead of testing ancestry. Like the
// following walk it never enters an entity reference: its children are the
// declaration, whose content has the declaration as parent, so a walk
// inside would climb out through the DTD instead of back to the reference.
xmlNodePtr precedingWalk(xmlXPathParserContextPtr pctxt, xmlNodePtr cur, bool tracked) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || ctxt->node == nullptr) return nullptr;
    xmlNodePtr node = cur;
    if (node == nullptr) {
        node = ownerOrSelf(ctxt->node);
        if (node == nullptr) return nullptr;
        if (tracked) pctxt->skippedAncestor = node->parent;
    } else if (node->type == XML_NAMESPACE_DECL) {
        return nullptr;
    }
    while (true) {
        if (node->prev != nullptr && node->prev->type == XML_DTD_NODE) node = node->prev;
        if (node->prev != nullptr) {
            node = node->prev;
            while (node->last != nullptr && node->type != XML_ENTITY_REF_NODE) node = node->last;
            return node;
        }
        if (ctxt->doc != nullptr && node == ctxt->doc->children) return nullptr;
        node = node->parent;
        if (node == nullptr) return nullptr;
        if (tracked) {
            if (node != pctxt->skippedAncestor) return node;
            pctxt->skippedAncestor = node->parent;
        } else if (!isAncestorOfContext(ctxt, node)) {
            return node;
        }
    }
}

}  // namespace

namespace ostrel2::xpath {

xmlNodePtr nextElementChild(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr) return nullptr;
    if (cur == nullptr) {
        xmlNodePtr n = ctxt->node;
        if (n == nullptr) return nullptr;
        switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            return firstElement(n->children);
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(n));
        default:
            return nullptr;
        }
    }
    switch (cur->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_XINCLUDE_END:
        return firstElement(cur->next);
    default:
        return nullptr;
    }
}

xmlNodePtr nextPrecedingTracked(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
    return precedingWalk(ctxt, cur, true);
}

}  // namespace ostrel2::xpath

extern "C" {

xmlNodePtr xmlXPathNextSelf(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || cur != nullptr) return nullptr;
    return ctxt->node;
}

xmlNodePtr xmlXPathNextChild(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr) return nullptr;
    if (cur == nullptr) {
        xmlNodePtr n = ctxt->node;
        if (n == nullptr || !hasListedChildren(n)) return nullptr;
        return n->children;
    }
    if (isDocument(cur)) return nullptr;
    return cur->next;
}

xmlNodePtr xmlXPathNextDescendant(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr) return nullptr;
    if (cur == nullptr) {
        xmlNodePtr n = ctxt->node;
        if (n == nullptr || n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL)
            return nullptr;
        // The DTD is no node of the XPath tree, and neither is anything of
        // its internal subset (comments and PIs there included), wherever
        // it stands among the document's children.
        xmlNodePtr first = n->children;
        // An entity reference's child is its declaration: outside the tree,
        // and the climb from its content would lead through the DTD into
        // the whole document.
        if (first != nullptr && first->type == XML_ENTITY_DECL) return nullptr;
        while (first != nullptr && first->type == XML_DTD_NODE) first = first->next;
        return first;
    }
    if (cur->type == XML_NAMESPACE_DECL) return nullptr;
    if (cur->children != nullptr && cur->type != XML_DTD_NODE &&
        cur->children->type != XML_ENTITY_DECL) {
        cur = cur->children;
        if (cur->type != XML_DTD_NODE) return cur;
    }
    if (cur == ctxt->node) return nullptr;
    for (xmlNodePtr s = cur->next; s != nullptr; s = s->next) {
        if (s->type != XML_ENTITY_DECL && s->type != XML_DTD_NODE) return s;
        cur = s;
    }
    while (true) {
        cur = cur->parent;
        if (cur == nullptr || cur == ctxt->node) return nullptr;
        if (cur->next != nullptr) return cur->next;
    }
}

xmlNodePtr xmlXPathNextDescendantOrSelf(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr) return nullptr;
    if (cur == nullptr) return ctxt->node;
    xmlNodePtr n = ctxt->node;
    if (n == nullptr || n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL)
        return nullptr;
    return xmlXPathNextDescendant(pctxt, cur);
}

xmlNodePtr xmlXPathNextParent(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || cur != nullptr) return nullptr;
    return parentOf(ctxt, ctxt->node);
}

xmlNodePtr xmlXPathNextAncestor(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr) return nullptr;
    if (cur == nullptr) return parentOf(ctxt, ctxt->node);
    if (ctxt->doc != nullptr && cur == ctxt->doc->children)
        return reinterpret_cast<xmlNodePtr>(ctxt->doc);
    if (cur == reinterpret_cast<xmlNodePtr>(ctxt->doc) || isDocument(cur)) return nullptr;
    if (hasTreeParent(cur)) {
        if (cur->parent == nullptr || isValueTreeRoot(cur->parent)) return nullptr;
        return cur->parent;
    }
    if (cur->type == XML_NAMESPACE_DECL) return namespaceOwner(cur);
    if (cur->type == XML_ATTRIBUTE_NODE) return cur->parent;
    return nullptr;
}

xmlNodePtr xmlXPathNextAncestorOrSelf(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr) return nullptr;
    if (cur == nullptr) return ctxt->node;
    return xmlXPathNextAncestor(pctxt, cur);
}

xmlNodePtr xmlXPathNextFollowingSibling(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || ctxt->node == nullptr) return nullptr;
    xmlNodePtr n = ctxt->node;
    if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) return nullptr;
    if (cur == nullptr) return n->next;
    if (cur == reinterpret_cast<xmlNodePtr>(ctxt->doc) || isDocument(cur)) return nullptr;
    return cur->next;
}

xmlNodePtr xmlXPathNextPrecedingSibling(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || ctxt->node == nullptr) return nullptr;
    xmlNodePtr n = ctxt->node;
    if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) return nullptr;
    if (cur == nullptr) return n->prev;
    if (cur == reinterpret_cast<xmlNodePtr>(ctxt->doc) || isDocument(cur)) return nullptr;
    if (cur->prev != nullptr && cur->prev->type == XML_DTD_NODE) {
        cur = cur->prev;
        if (cur->prev == nullptr) return nullptr;
    }
    return cur->prev;
}

xmlNodePtr xmlXPathNextFollowing(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || ctxt->node == nullptr) return nullptr;
    xmlNodePtr node = cur;
    if (node == nullptr) {
        // The start node's own subtree is not on the axis. An attribute or
        // a namespace node has no subtree: in document order it sits
        // between its owner and the owner's children, so the walk begins
        // with those children.
        node = ownerOrSelf(ctxt->node);
        if (node == nullptr) return nullptr;
        if (node != ctxt->node && node->children != nullptr) return node->children;
    } else if (node->type != XML_ATTRIBUTE_NODE && node->type != XML_NAMESPACE_DECL &&
               // An entity reference's children are its declaration; the
               // climb from there would lead through the DTD back to the
               // document's children and round again.
               node->type != XML_ENTITY_REF_NODE && node->children != nullptr) {
        return node->children;
    }
    while (true) {
        // The DTD among the document's children is passed over with its
        // subset, as in the descendant walk.
        xmlNodePtr next = node->next;
        while (next != nullptr && next->type == XML_DTD_NODE) next = next->next;
        if (next != nullptr) return next;
        node = node->parent;
        if (node == nullptr || isDocument(node)) return nullptr;
    }
}

xmlNodePtr xmlXPathNextPreceding(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
    return precedingWalk(ctxt, cur, false);
}

xmlNodePtr xmlXPathNextAttribute(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || ctxt->node == nullptr || ctxt->node->type != XML_ELEMENT_NODE)
        return nullptr;
    if (cur == nullptr) return reinterpret_cast<xmlNodePtr>(ctxt->node->properties);
    return cur->next;
}

xmlNodePtr xmlXPathNextNamespace(xmlXPathParserContextPtr pctxt, xmlNodePtr cur) {
    xmlXPathContextPtr ctxt = contextOf(pctxt);
    if (ctxt == nullptr || ctxt->node == nullptr || ctxt->node->type != XML_ELEMENT_NODE)
        return nullptr;
    if (cur == nullptr) {
        xmlFree(ctxt->axisNamespaces);
        ctxt->axisNamespaces = xmlGetNsList(ctxt->doc, ctxt->node);
        int count = 0;
        if (ctxt->axisNamespaces != nullptr)
            while (ctxt->axisNamespaces[count] != nullptr) count++;
        ctxt->axisNamespaceCount = count;
        return reinterpret_cast<xmlNodePtr>(&xmlNamespaceNode);
    }
    if (ctxt->axisNamespaces != nullptr && ctxt->axisNamespaceCount > 0) {
        ctxt->axisNamespaceCount--;
        return reinterpret_cast<xmlNodePtr>(ctxt->axisNamespaces[ctxt->axisNamespaceCount]);
    }
    xmlFree(ctxt->axisNamespaces);
    ctxt->axisNamespaces = nullptr;
    ctxt->axisNamespaceCount = 0;
    return nullptr;
}

}  // extern "C"
