// Tree matching: the reversed steps of each alternative are applied from
// the node upward. Ancestor steps ('//') make choices, kept on a stack of
// (step, node) pairs so that a failure resumes the search above the element
// chosen last. A configuration (ancestor step, node) fully decides what
// follows, so once a pattern has two ancestor steps each configuration
// entered is remembered and never explored twice: without that, a chain of
// k '//' steps over a deep tree costs depth to the power k.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/name_index_internal.h"
#include "xpath/pattern_internal.h"

namespace {

static_assert(offsetof(xmlNode, type) == offsetof(xmlNs, type),
              "a namespace node's type is read through the node record");

bool isDocument(const xmlNode *n) {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

bool sameName(const xmlChar *a, const xmlChar *b) {
    return a != nullptr && b != nullptr && a[0] == b[0] && xmlStrEqual(a, b);
}

const xmlChar *uriOf(const xmlNode *n) { return n->ns != nullptr ? n->ns->href : nullptr; }

// A namespace URI of a node against a step's: a node in a namespace needs
// an equal step URI, a node in none needs none.
bool sameNamespace(const xmlChar *node, const xmlChar *step) {
    if (node == nullptr) return step == nullptr;
    return step != nullptr && xmlStrEqual(node, step);
}

// An element against an element, namespace or any-element step.
bool elementMatches(const xmlPatternStep &step, const xmlNode *n) {
    if (n->type != XML_ELEMENT_NODE) return false;
    switch (step.kind) {
    case XML_PAT_ELEM:
        if (step.value == nullptr) return true;
        return sameName(step.value, n->name) && sameNamespace(uriOf(n), step.value2);
    case XML_PAT_NS:
        return sameNamespace(uriOf(n), step.value);
    case XML_PAT_ALL:
        return true;
    default:
        return false;
    }
}

struct Choice {
    int step;
    xmlNode *node;
};

// The choices of one match, grown by doubling through the hooks.
class ChoiceStack {
public:
    ChoiceStack() = default;
    ChoiceStack(const ChoiceStack &) = delete;
    ChoiceStack &operator=(const ChoiceStack &) = delete;
    ~ChoiceStack() { xmlFree(items_); }

    bool empty() const { return count_ == 0; }
    Choice pop() { return items_[--count_]; }
    bool push(int step, xmlNode *node) {
        if (count_ >= cap_) {
            int cap = cap_ == 0 ? 4 : cap_;
            if (cap_ != 0) {
                if (cap_ > INT32_MAX / 2 ||
                    static_cast<size_t>(cap_) * 2 > SIZE_MAX / sizeof(Choice))
                    return false;
                cap = cap_ * 2;
            }
            auto *items = static_cast<Choice *>(
                xmlRealloc(items_, static_cast<size_t>(cap) * sizeof(Choice)));
            if (items == nullptr) return false;
            items_ = items;
            cap_ = cap;
        }
        items_[count_++] = Choice{step, node};
        return true;
    }

private:
    Choice *items_ = nullptr;
    int count_ = 0;
    int cap_ = 0;
};

// The configurations (ancestor step, node) entered during one match.
class Visited {
public:
    // True when (step, node) is new (and now recorded); *failed is set when
    // the table could not grow.
    bool enter(int step, const xmlNode *node, bool *failed) {
        bool added = false;
        Slot *s = table_.place(hash(step, node),
                               [&](const Slot &t) { return t.step == step && t.node == node; },
                               &added);
        if (s == nullptr) {
            *failed = true;
            return false;
        }
        if (!added) return false;
        *s = Slot{node, step};
        return true;
    }

private:
    struct Slot {
        const xmlNode *node;
        int step;  // -1: empty
    };
    static size_t hash(int step, const xmlNode *node) {
        uintptr_t v = reinterpret_cast<uintptr_t>(node) ^
                      (static_cast<uintptr_t>(static_cast<unsigned>(step)) * 0x9E3779B97F4A7C15ull);
        v ^= v >> 29;
        v *= static_cast<uintptr_t>(0xBF58476D1CE4E5B9ull);
        return static_cast<size_t>(v ^ (v >> 32));
    }
    struct Traits {
        using Slot = Visited::Slot;
        static Slot emptySlot() { return Slot{nullptr, -1}; }
        static bool isEmpty(const Slot &s) { return s.step < 0; }
        static size_t hashOf(const Slot &s) { return hash(s.step, s.node); }
    };
    ostrel2::OpenTable<Traits> table_;
};

// 1 on a match, 0 on none, -1 on an error.
int matchOne(const xmlPattern *comp, xmlNode *node) {
    const xmlPatternStep *steps = comp->steps;
    const int nbStep = comp->nbStep;
    if (nbStep == 0) return 1;
    ChoiceStack choices;
    Visited visited;
    int firstAncestor = -1;
    bool remember = false;
    int i = 0;
    xmlNode *n = node;
    for (;;) {
        bool ok = false;
        if (i >= nbStep) return 1;
        const xmlPatternStep &step = steps[i];
        switch (step.kind) {
        case XML_PAT_END:
            return 1;
        case XML_PAT_ROOT:
            if (n->type == XML_NAMESPACE_DECL) break;
            if (n->parent == nullptr || !isDocument(n->parent)) break;
            n = n->parent;
            ok = true;
            break;
        case XML_PAT_ELEM:
        case XML_PAT_NS:
        case XML_PAT_ALL:
            ok = elementMatches(step, n);
            break;
        case XML_PAT_CHILD:
            if (step.value == nullptr) break;
            if (n->type != XML_ELEMENT_NODE && !isDocument(n)) break;
            for (xmlNode *c = n->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE && sameName(step.value, c->name)) {
                    ok = true;
                    break;
                }
            }
            break;
        case XML_PAT_ATTR:
            if (n->type != XML_ATTRIBUTE_NODE) break;
            if (step.value == nullptr) {
                // '@*' takes any attribute, '@p:*' those of one namespace.
                ok = step.value2 == nullptr || sameNamespace(uriOf(n), step.value2);
            } else {
                // A named test without a prefix takes only an attribute in
                // no namespace, as the stream matcher and XPath do.
                ok = sameName(step.value, n->name) && sameNamespace(uriOf(n), step.value2);
            }
            break;
        case XML_PAT_PARENT:
            if (isDocument(n) || n->type == XML_NAMESPACE_DECL) break;
            if (n->parent == nullptr) break;
            n = n->parent;
            ok = true;
            break;
        case XML_PAT_ANCESTOR: {
            if (i + 1 >= nbStep) break;
            const xmlPatternStep &want = steps[i + 1];
            if (want.kind == XML_PAT_ROOT) return 1;
            if (want.kind == XML_PAT_ELEM && want.value == nullptr) return -1;
            if (want.kind != XML_PAT_ELEM && want.kind != XML_PAT_NS && want.kind != XML_PAT_ALL)
                break;
            if (isDocument(n) || n->type == XML_NAMESPACE_DECL) break;
            if (firstAncestor < 0)
                firstAncestor = i;
            else if (i != firstAncestor)
                remember = true;
            if (remember) {
                bool failed = false;
                if (!visited.enter(i, n, &failed)) {
                    if (failed) return -1;
                    break;  // explored before, and it failed
                }
            }
            xmlNode *a = n->parent;
            while (a != nullptr && !elementMatches(want, a)) a = a->parent;
            if (a == nullptr) break;
            // Without this choice a later failure would read as no match.
            if (!choices.push(i, a)) return -1;
            n = a;
            i += 2;
            continue;
        }
        }
        if (ok) {
            i++;
            continue;
        }
        if (choices.empty()) return 0;
        Choice c = choices.pop();
        i = c.step;
        n = c.node;
    }
}

}  // namespace

int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node) {
    if (comp == nullptr || node == nullptr) return -1;
    for (xmlPattern *p = comp; p != nullptr; p = p->next) {
        int ret = matchOne(p, node);
        if (ret != 0) return ret;
    }
    return 0;
}
