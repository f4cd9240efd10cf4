// Element navigation, source lines and node paths.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "tree/tree_internal.h"

namespace {

using namespace ostrel2;

// Kinds whose children may be scanned for elements. An entity reference is absent because its
// children pointer leads to the entity's declaration, and an attribute because it holds value
// nodes.
bool takesElementChildren(const xmlNode *p) noexcept {
    switch (p->type) {
    case XML_ELEMENT_NODE:
    case XML_ENTITY_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return true;
    default:
        return false;
    }
}

// Attributes are absent since their next and prev lead to other attributes. acceptDtd lets a
// forward search start at a DTD, while the backward search refuses it.
bool isSiblingKind(const xmlNode *n, bool acceptDtd) noexcept {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return true;
    case XML_DTD_NODE:
        return acceptDtd;
    default:
        return false;
    }
}

constexpr bool isLineNode(const xmlNode *n) noexcept {
    return n->type == XML_ELEMENT_NODE || n->type == XML_TEXT_NODE || n->type == XML_PI_NODE ||
           n->type == XML_COMMENT_NODE;
}

// The lookup is bounded to five steps, so its recursion is too.
long lineNoDepth(const xmlNode *node, int depth) noexcept {
    // The depth starts at 0, so at most five nodes are looked at before the answer is -1.
    if (node == nullptr || depth >= 5)
        return -1;
    if (isLineNode(node)) {
        // 65535 marks a line that did not fit the node's field; any other value is exact and
        // returned at once.
        if (node->line != 65535)
            return node->line;
        long result = -1;
        bool fallback = false;
        // Such a text node keeps the full line number as an integer in its psvi pointer, so the
        // word is converted and never followed.
        if (node->type == XML_TEXT_NODE && node->psvi != nullptr) {
            result = static_cast<long>(reinterpret_cast<intptr_t>(node->psvi));
            fallback = true;
        } else if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            // No exact line is stored for the other kinds, so it is taken from the nearest node:
            // the first child of an element, else the next sibling, else the previous one. The
            // result is then the line of that neighbour.
            result = lineNoDepth(node->children, depth + 1);
            fallback = true;
        } else if (node->next != nullptr) {
            result = lineNoDepth(node->next, depth + 1);
            fallback = true;
        } else if (node->prev != nullptr) {
            result = lineNoDepth(node->prev, depth + 1);
            fallback = true;
        }
        // A search that found nothing still reports 65535, not -1, because the node is known to
        // have a line of at least that size.
        if (!fallback || result == -1 || result == 65535)
            return 65535;
        return result;
    }
    // Kinds that do not use the line field borrow from the previous sibling or the parent element.
    // An attribute gets the line of its element, since the attribute before it is no line node.
    if (node->prev != nullptr && isLineNode(node->prev))
        return lineNoDepth(node->prev, depth + 1);
    if (node->parent != nullptr && node->parent->type == XML_ELEMENT_NODE)
        return lineNoDepth(node->parent, depth + 1);
    return -1;
}

bool sameElementStep(const xmlNode *a, const xmlNode *b) noexcept {
    if (b->type != XML_ELEMENT_NODE || !xmlStrEqual(a->name, b->name))
        return false;
    // Equal pointers include the case of no namespace on either side. Otherwise the prefixes are
    // compared and not the URIs, because the prefix is what appears in the path.
    if (a->ns == b->ns)
        return true;
    return a->ns != nullptr && b->ns != nullptr && xmlStrEqual(a->ns->prefix, b->ns->prefix);
}

// Occurrence of a step among its siblings: 1-based index when any sibling
// matches, else 0.
template <typename Match>
int occurrence(const xmlNode *node, Match match) noexcept {
    // Among three matching siblings the first yields 1, the second 2 and the third 3; a node
    // without a match yields 0 and gets no index. Following siblings are looked at only when none
    // came before, just to tell 1 from 0.
    int before = 0;
    for (const xmlNode *s = node->prev; s != nullptr; s = s->prev)
        if (match(s))
            before++;
    if (before > 0)
        return before + 1;
    for (const xmlNode *s = node->next; s != nullptr; s = s->next)
        if (match(s))
            return 1;
    return 0;
}

// The steps of a path, collected from the node upwards and written out
// once at the end, so that a deep node costs time linear in its path.
struct PathStep {
    const char *sep;
    // Borrowed from the node, a literal or owned; the node must therefore stay unchanged until
    // join has run.
    const char *name;
    char *owned;  // the name when made here
    int occ;
};

// Owns the array and the owned names in it and frees both on every way out of xmlGetNodePath. It
// must not be copied, as two objects would then free the same memory.
struct PathSteps {
    PathStep *items = nullptr;
    size_t count = 0;
    size_t size = 0;
    ~PathSteps() {
        for (size_t i = 0; i < count; i++)
            xmlFree(items[i].owned);
        xmlFree(items);
    }
    bool push(const PathStep &step) noexcept {
        if (count == size) {
            // Room for 16 steps at first, then doubled, which keeps the total copying linear.
            size_t want = size == 0 ? 16 : size * 2;
            if (want > SIZE_MAX / sizeof(PathStep))
                return false;
            auto grown = static_cast<PathStep *>(xmlRealloc(items, want * sizeof(PathStep)));
            // items still holds the old array, which the destructor frees. After false the step
            // was not stored, so its owned name remains the caller's.
            if (grown == nullptr)
                return false;
            items = grown;
            size = want;
        }
        items[count++] = step;
        return true;
    }
    // The path as a new string: the steps from the top down.
    xmlChar *join() const noexcept {
        // Starts at 1 for the terminator. This loop must count exactly what the second one writes:
        // for the steps b with index 2 and a, 1 + 5 + 2 = 8 bytes hold "/a/b[2]".
        size_t total = 1;
        char num[24];
        for (size_t i = 0; i < count; i++) {
            size_t add = std::strlen(items[i].sep) + std::strlen(items[i].name);
            if (items[i].occ > 0)
                add += static_cast<size_t>(std::snprintf(num, sizeof num, "[%d]", items[i].occ));
            if (total > SIZE_MAX - add)
                return nullptr;
            total += add;
        }
        auto out = static_cast<xmlChar *>(xmlMallocAtomic(total));
        if (out == nullptr)
            return nullptr;
        size_t at = 0;
        auto put = [&](const char *s) {
            size_t n = std::strlen(s);
            std::memcpy(out + at, s, n);
            at += n;
        };
        // Runs backwards because the steps were collected from the node up. The decrement inside
        // the test lets the unsigned index stop after 0 without wrapping.
        for (size_t i = count; i-- > 0;) {
            put(items[i].sep);
            put(items[i].name);
            if (items[i].occ > 0) {
                std::snprintf(num, sizeof num, "[%d]", items[i].occ);
                put(num);
            }
        }
        out[at] = 0;
        return out;
    }
};

// "a:b" or "b" as a new string, or NULL.
char *joinedName(const xmlChar *prefix, const xmlChar *name) noexcept {
    // A NULL part counts as empty. The 2 covers colon and terminator; without a prefix one byte
    // stays unused.
    size_t lp = prefix != nullptr ? std::strlen(reinterpret_cast<const char *>(prefix)) : 0;
    size_t ln = name != nullptr ? std::strlen(reinterpret_cast<const char *>(name)) : 0;
    auto out = static_cast<char *>(xmlMallocAtomic(lp + ln + 2));
    if (out == nullptr)
        return nullptr;
    size_t i = 0;
    if (prefix != nullptr) {
        std::memcpy(out, prefix, lp);
        out[lp] = ':';
        i = lp + 1;
    }
    if (ln > 0)
        std::memcpy(out + i, name, ln);
    out[i + ln] = 0;
    return out;
}

}  // namespace

extern "C" {

xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc) {
    if (doc == nullptr)
        return nullptr;
    for (xmlNodePtr c = doc->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNodePtr xmlGetLastChild(const xmlNode *parent) {
    if (parent == nullptr || parent->type == XML_NAMESPACE_DECL)
        return nullptr;
    return parent->last;
}

unsigned long xmlChildElementCount(xmlNodePtr parent) {
    if (parent == nullptr || !takesElementChildren(parent))
        return 0;
    unsigned long n = 0;
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            n++;
    return n;
}

xmlNodePtr xmlFirstElementChild(xmlNodePtr parent) {
    if (parent == nullptr || !takesElementChildren(parent))
        return nullptr;
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNodePtr xmlLastElementChild(xmlNodePtr parent) {
    if (parent == nullptr || !takesElementChildren(parent))
        return nullptr;
    // Goes backwards from the last child, so it relies on the prev links being as complete as the
    // next links.
    for (xmlNodePtr c = parent->last; c != nullptr; c = c->prev)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNodePtr xmlNextElementSibling(xmlNodePtr node) {
    if (node == nullptr || !isSiblingKind(node, true))
        return nullptr;
    for (xmlNodePtr s = node->next; s != nullptr; s = s->next)
        if (s->type == XML_ELEMENT_NODE)
            return s;
    return nullptr;
}

xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node) {
    if (node == nullptr || !isSiblingKind(node, false))
        return nullptr;
    for (xmlNodePtr s = node->prev; s != nullptr; s = s->prev)
        if (s->type == XML_ELEMENT_NODE)
            return s;
    return nullptr;
}

long xmlGetLineNo(const xmlNode *node) { return lineNoDepth(node, 0); }

// Builds a path such as "/a/b[2]" by climbing through the parents. The result is a new string for
// the caller to free, or NULL. For a subtree outside a document the climb ends at its top node,
// and the path starts there.
xmlChar *xmlGetNodePath(const xmlNode *node) {
    if (node == nullptr || node->type == XML_NAMESPACE_DECL)
        return nullptr;
    PathSteps steps;
    const xmlNode *cur = node;
    while (cur != nullptr) {
        PathStep step{"/", "", nullptr, 0};
        const xmlNode *next = cur->parent;
        switch (cur->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            // A path that already starts with a step from the root is done;
            // the document alone is "/".
            next = nullptr;
            break;
        case XML_ELEMENT_NODE:
            if (cur->ns != nullptr && cur->ns->prefix != nullptr) {
                step.owned = joinedName(cur->ns->prefix, cur->name);
                step.name = step.owned;
                step.occ = occurrence(cur, [cur](const xmlNode *s) { return sameElementStep(cur, s); });
            } else if (cur->ns != nullptr) {
                // An element in a namespace without a prefix cannot be named in XPath by its bare
                // name, so "*" is written and the index counts all element siblings, whatever
                // their names.
                step.name = "*";
                step.occ = occurrence(cur, [](const xmlNode *s) { return s->type == XML_ELEMENT_NODE; });
            } else {
                step.name = cur->name != nullptr ? reinterpret_cast<const char *>(cur->name) : "";
                step.occ = occurrence(cur, [cur](const xmlNode *s) { return sameElementStep(cur, s); });
            }
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            step.name = "text()";
            // Text and CDATA sections are counted together, because text() in XPath selects both.
            step.occ = occurrence(cur, [](const xmlNode *s) {
                return s->type == XML_TEXT_NODE || s->type == XML_CDATA_SECTION_NODE;
            });
            break;
        case XML_COMMENT_NODE:
            step.name = "comment()";
            step.occ = occurrence(cur, [](const xmlNode *s) { return s->type == XML_COMMENT_NODE; });
            break;
        case XML_PI_NODE: {
            const char *target = cur->name != nullptr ? reinterpret_cast<const char *>(cur->name) : "";
            size_t lt = std::strlen(target);
            // The fixed text takes 26 bytes and the terminator one, so 28 more than the target is
            // enough. If the allocation fails, step.name stays NULL and is caught below.
            step.owned = static_cast<char *>(xmlMallocAtomic(lt + 28));
            if (step.owned != nullptr)
                std::snprintf(step.owned, lt + 28, "processing-instruction('%s')", target);
            step.name = step.owned;
            step.occ = occurrence(cur, [cur](const xmlNode *s) {
                return s->type == XML_PI_NODE && xmlStrEqual(s->name, cur->name);
            });
            break;
        }
        case XML_ATTRIBUTE_NODE: {
            // No index is computed, since an element has at most one attribute of a given name.
            step.sep = "/@";
            const xmlAttr *a = reinterpret_cast<const xmlAttr *>(cur);
            if (a->ns != nullptr && a->ns->prefix != nullptr) {
                step.owned = joinedName(a->ns->prefix, a->name);
                step.name = step.owned;
            } else {
                step.name = a->name != nullptr ? reinterpret_cast<const char *>(a->name) : "";
            }
            next = a->parent;
            break;
        }
        default:
            // Other kinds have no path; the destructor of steps frees what was collected so far.
            return nullptr;
        }
        bool isDoc = cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE;
        if (isDoc && steps.count > 0)
            break;  // the steps below the document already start with "/"
        // A NULL name means that an allocation above failed. The owned name is freed here because
        // a step that was not pushed is unknown to the destructor of steps.
        if (step.name == nullptr || !steps.push(step)) {
            xmlFree(step.owned);
            treeReportNoMemory("getting node path");
            return nullptr;
        }
        cur = next;
    }
    xmlChar *ret = steps.join();
    if (ret == nullptr)
        treeReportNoMemory("getting node path");
    return ret;
}

}  // extern "C"
