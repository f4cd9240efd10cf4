// XInclude copies: fallbacks and XPointer selections copied into the
// including document with their include elements expanded, iteratively,
// within the run's budget of copied nodes.
#include <ostrel2/tree.h>

#include "core/prelude_internal.h"
#include "tree/copy_internal.h"
#include "xpath/xinclude_internal.h"

namespace {

using namespace ostrel2::xinclude;

void budgetExceeded(xmlXIncludeCtxtPtr ctxt, xmlNodePtr where) {
    report(ctxt, where, XML_XINCLUDE_RECURSION, "maximum number of copied nodes exceeded\n",
           nullptr);
    ctxt->fatal = 1;
}

bool chargeOne(xmlXIncludeCtxtPtr ctxt, xmlNodePtr where) {
    if (ctxt->copyBudget <= 0) {
        budgetExceeded(ctxt, where);
        return false;
    }
    ctxt->copyBudget--;
    return true;
}

// Appends node (and its following siblings) to the chain *first .. *last.
void appendChain(xmlNodePtr *first, xmlNodePtr *last, xmlNodePtr node) {
    if (node == nullptr) return;
    if (*last == nullptr) {
        *first = node;
    } else {
        (*last)->next = node;
        node->prev = *last;
    }
    while (node->next != nullptr) node = node->next;
    *last = node;
}

// Links the chain starting at node as the last children of parent.
void appendChildren(xmlNodePtr parent, xmlNodePtr node) {
    for (xmlNodePtr n = node; n != nullptr; n = n->next) n->parent = parent;
    appendChain(&parent->children, &parent->last, node);
}

// A copy made under parent is not always left at its end (its parent
// link was set before it was added): link it there.
void settleChild(xmlNodePtr parent, xmlNodePtr copy) {
    if (copy->parent != parent || parent->last == copy || copy->type == XML_ATTRIBUTE_NODE) return;
    copy->prev = parent->last;
    copy->next = nullptr;
    if (parent->last != nullptr)
        parent->last->next = copy;
    else
        parent->children = copy;
    parent->last = copy;
}

}  // namespace

namespace ostrel2::xinclude {

bool chargeCopy(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, bool single, xmlNodePtr where) {
    long left = ctxt->copyBudget;
    for (xmlNodePtr top = node; top != nullptr; top = single ? nullptr : top->next) {
        xmlNodePtr cur = top;
        while (cur != nullptr) {
            if (--left < 0) {
                budgetExceeded(ctxt, where);
                return false;
            }
            if (cur->type != XML_ENTITY_REF_NODE && cur->children != nullptr) {
                cur = cur->children;
                continue;
            }
            cur = nextPastSubtree(cur, top);
        }
    }
    ctxt->copyBudget = left;
    return true;
}

xmlNodePtr copyNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node, bool childrenOnly, bool *failed) {
    *failed = false;
    xmlDocPtr doc = ctxt->doc;
    xmlNodePtr first = nullptr;
    xmlNodePtr last = nullptr;
    xmlNodePtr insertParent = nullptr;  // the copy that receives the next copies
    xmlNodePtr cur = childrenOnly ? node->children : node;
    while (cur != nullptr) {
        xmlNodePtr copy = nullptr;
        bool descend = false;
        if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE ||
            cur->type == XML_DTD_NODE) {
            // Not copied, but their children are.
            descend = cur->children != nullptr;
        } else if (cur->type == XML_ELEMENT_DECL || cur->type == XML_ATTRIBUTE_DECL ||
                   cur->type == XML_ENTITY_DECL || cur->type == XML_DOCUMENT_TYPE_NODE ||
                   cur->type == XML_NOTATION_NODE) {
            // Declarations have no copy outside their DTD.
        } else if (isXIncludeElement(cur, XINCLUDE_NODE)) {
            Item *item = expand(ctxt, cur);
            if (item == nullptr) goto failure;
            if (item->copy != nullptr) {
                if (!chargeCopy(ctxt, item->copy, false, cur)) goto failure;
                xmlNodePtr list = ostrel2::staticCopyNodeList(item->copy, doc, nullptr);
                if (list == nullptr) goto failure;
                if (insertParent == nullptr)
                    appendChain(&first, &last, list);
                else
                    appendChildren(insertParent, list);
            }
        } else {
            if (!chargeOne(ctxt, cur)) goto failure;
            copy = ostrel2::staticCopyNode(cur, doc, insertParent, 2);
            if (copy == nullptr) goto failure;
            if (insertParent == nullptr)
                appendChain(&first, &last, copy);
            else
                settleChild(insertParent, copy);
            descend = cur->type != XML_ENTITY_REF_NODE && cur->children != nullptr &&
                      copy->type == cur->type;
        }
        if (descend) {
            if (copy != nullptr) insertParent = copy;
            cur = cur->children;
            continue;
        }
        // Climb to the next node of the source, the insertion point along.
        while (cur != nullptr) {
            if (cur == node) {
                cur = nullptr;
                break;
            }
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            cur = cur->parent;
            if (cur == node && childrenOnly) {
                cur = nullptr;
                break;
            }
            if (cur != nullptr && cur->type != XML_DOCUMENT_NODE &&
                cur->type != XML_HTML_DOCUMENT_NODE && cur->type != XML_DTD_NODE)
                insertParent = insertParent != nullptr ? insertParent->parent : nullptr;
        }
    }
    return first;

failure:
    *failed = true;
    xmlFreeNodeList(first);
    return nullptr;
}

}  // namespace ostrel2::xinclude
