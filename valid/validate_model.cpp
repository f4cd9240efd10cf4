// Content models compiled into deterministic automata over the qualified
// names of the children. The particle tree is walked with an explicit stack,
// so models nested as deeply as memory allows compile without recursion.
#include <cstdint>
#include <cstring>

#include <ostrel2/automata.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"
#include "core/threads_internal.h"
#include "regexp/model_internal.h"
#include "tree/valid_internal.h"
#include "valid/validate_internal.h"

namespace {

using ostrel2::validRaise;

using ostrel2::asChars;

// A group being built: the chain member whose first child comes next and
// the states that the group's occurrence links.
struct Group {
    const xmlElementContent *node;  // the SEQ or OR particle itself
    const xmlElementContent *cur;   // chain member being built
    xmlAutomataStatePtr start;      // state before the group
    xmlAutomataStatePtr end;        // common end of a choice's branches
    int stage;                      // 0 first child next, 1 after it, 2 after the last
};

class Builder {
public:
    Builder(xmlValidCtxtPtr ctxt, xmlElementPtr elem) : ctxt_(ctxt), elem_(elem) {}
    ~Builder() {
        if (groups_ != nullptr) xmlFree(groups_);
    }
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    // False when memory ran out: the automaton is then incomplete.
    bool run(const xmlElementContent *root) {
        enter(root);
        while (count_ > 0 && !failed_) step();
        return !failed_;
    }

private:
    xmlAutomataPtr am() const { return ctxt_->am; }
    xmlAutomataStatePtr &S() { return ctxt_->state; }

    void report(const char *msg) {
        validRaise(ctxt_, elem_, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, asChars(elem_->name), nullptr,
                   nullptr, 0, msg, asChars(elem_->name));
    }

    bool push(const Group &g) {
        if (count_ == capacity_) {
            size_t cap = capacity_ == 0 ? 16 : capacity_ * 2;
            if (cap > SIZE_MAX / sizeof(Group)) return fail();
            void *p = xmlRealloc(groups_, cap * sizeof(Group));
            if (p == nullptr) return fail();
            groups_ = static_cast<Group *>(p);
            capacity_ = cap;
        }
        groups_[count_++] = g;
        return true;
    }
    bool fail() {
        ostrel2::validMemory(ctxt_, "Building content model");
        failed_ = true;
        return false;
    }

    // Starts a particle: leaves are built at once, groups are stacked.
    void enter(const xmlElementContent *c) {
        if (c == nullptr) {
            report("Found NULL content in content model of %s\n");
            return;
        }
        switch (c->type) {
            case XML_ELEMENT_CONTENT_PCDATA:
                report("Found PCDATA in content model of %s\n");
                return;
            case XML_ELEMENT_CONTENT_ELEMENT:
                element(c);
                return;
            case XML_ELEMENT_CONTENT_SEQ: {
                xmlAutomataStatePtr start = S();
                if (c->ocur != XML_ELEMENT_CONTENT_ONCE)
                    start = S() = xmlAutomataNewEpsilon(am(), S(), nullptr);
                push({c, c, start, nullptr, 0});
                return;
            }
            case XML_ELEMENT_CONTENT_OR: {
                xmlAutomataStatePtr start = S();
                if (c->ocur == XML_ELEMENT_CONTENT_MULT || c->ocur == XML_ELEMENT_CONTENT_PLUS)
                    start = S() = xmlAutomataNewEpsilon(am(), S(), nullptr);
                push({c, c, start, xmlAutomataNewState(am()), 0});
                return;
            }
            default:
                report("ContentModel broken for element %s\n");
                return;
        }
    }

    void element(const xmlElementContent *c) {
        xmlChar local[50];
        xmlChar *token = ostrel2::validQName(c->name, c->prefix, local, sizeof(local));
        if (token == nullptr) {
            fail();
            return;
        }
        xmlAutomataPtr a = am();
        xmlAutomataStatePtr from = S();
        switch (c->ocur) {
            case XML_ELEMENT_CONTENT_ONCE:
                S() = xmlAutomataNewTransition(a, from, nullptr, token, nullptr);
                break;
            case XML_ELEMENT_CONTENT_OPT:
                S() = xmlAutomataNewTransition(a, from, nullptr, token, nullptr);
                xmlAutomataNewEpsilon(a, from, S());
                break;
            case XML_ELEMENT_CONTENT_PLUS:
                S() = xmlAutomataNewTransition(a, from, nullptr, token, nullptr);
                xmlAutomataNewTransition(a, S(), S(), token, nullptr);
                break;
            case XML_ELEMENT_CONTENT_MULT:
                S() = xmlAutomataNewEpsilon(a, from, nullptr);
                xmlAutomataNewTransition(a, S(), S(), token, nullptr);
                break;
        }
        ostrel2::validFreeQName(token, c->name, local);
    }

    // The group's occurrence: start is the state before it, end the state
    // where its content ends, S the new state after it.
    void occurrence(const xmlElementContent *g, xmlAutomataStatePtr start,
                    xmlAutomataStatePtr end) {
        switch (g->ocur) {
            case XML_ELEMENT_CONTENT_OPT:
                xmlAutomataNewEpsilon(am(), start, S());
                break;
            case XML_ELEMENT_CONTENT_MULT:
                xmlAutomataNewEpsilon(am(), start, S());
                xmlAutomataNewEpsilon(am(), end, start);
                break;
            case XML_ELEMENT_CONTENT_PLUS:
                xmlAutomataNewEpsilon(am(), end, start);
                break;
            default:
                break;
        }
    }

    void step() {
        size_t top = count_ - 1;
        Group g = groups_[top];
        const xmlElementContent *next = g.cur->c2;
        if (g.node->type == XML_ELEMENT_CONTENT_SEQ) {
            if (g.stage == 0) {
                groups_[top].stage = 1;
                enter(g.cur->c1);
            } else if (g.stage == 1) {
                if (next != nullptr && next->type == XML_ELEMENT_CONTENT_SEQ &&
                    next->ocur == XML_ELEMENT_CONTENT_ONCE) {
                    groups_[top].cur = next;
                    groups_[top].stage = 0;
                } else {
                    groups_[top].stage = 2;
                    enter(next);
                }
            } else {
                count_--;
                xmlAutomataStatePtr end = S();
                S() = xmlAutomataNewEpsilon(am(), end, nullptr);
                occurrence(g.node, g.start, end);
            }
            return;
        }
        // A choice: every branch starts at the group's start and meets at end.
        if (g.stage == 0) {
            S() = g.start;
            groups_[top].stage = 1;
            enter(g.cur->c1);
        } else if (g.stage == 1) {
            xmlAutomataNewEpsilon(am(), S(), g.end);
            if (next != nullptr && next->type == XML_ELEMENT_CONTENT_OR &&
                next->ocur == XML_ELEMENT_CONTENT_ONCE) {
                groups_[top].cur = next;
                groups_[top].stage = 0;
            } else {
                S() = g.start;
                groups_[top].stage = 2;
                enter(next);
            }
        } else {
            count_--;
            xmlAutomataNewEpsilon(am(), S(), g.end);
            S() = xmlAutomataNewEpsilon(am(), g.end, nullptr);
            occurrence(g.node, g.start, g.end);
        }
    }

    xmlValidCtxtPtr ctxt_;
    xmlElementPtr elem_;
    Group *groups_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// The lock under which content models are built and published.
xmlMutex gModelMutex = {PTHREAD_MUTEX_INITIALIZER};

struct ModelLock : ostrel2::threads::MutexGuard {
    ModelLock() noexcept : MutexGuard(&gModelMutex) {}
};

// Compiles the model of elem and publishes it (release store); the result
// of xmlValidBuildContentModel. Runs under the model lock.
int buildModel(xmlValidCtxtPtr ctxt, xmlElementPtr elem) {
    ctxt->am = xmlNewAutomata();
    if (ctxt->am == nullptr) {
        validRaise(ctxt, elem, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, asChars(elem->name), nullptr,
                   nullptr, 0, "Cannot create automata for element %s\n", asChars(elem->name));
        return 0;
    }
    ctxt->state = xmlAutomataGetInitState(ctxt->am);
    bool built;
    {
        Builder builder(ctxt, elem);
        built = builder.run(elem->content);
    }
    if (!built) {
        xmlFreeAutomata(ctxt->am);
        ctxt->am = nullptr;
        ctxt->state = nullptr;
        ctxt->valid = 0;
        return 0;
    }
    xmlAutomataSetFinalState(ctxt->am, ctxt->state);
    xmlRegexpPtr model = ostrel2::regexp::compileContentModel(ctxt->am);
    int ret = 1;
    if (model == nullptr) {
        ctxt->valid = 0;
        ret = 0;
    } else if (xmlRegexpIsDeterminist(model) != 1) {
        char expr[5000];
        expr[0] = 0;
        xmlSnprintfElementContent(expr, sizeof(expr), elem->content, 1);
        validRaise(ctxt, elem, XML_DTD_CONTENT_NOT_DETERMINIST, XML_ERR_ERROR, asChars(elem->name),
                   expr, nullptr, 0, "Content model of %s is not deterministic: %s\n",
                   asChars(elem->name), expr);
        ctxt->valid = 0;
        ret = 0;
    }
    if (model != nullptr) __atomic_store_n(&elem->contModel, model, __ATOMIC_RELEASE);
    xmlFreeAutomata(ctxt->am);
    ctxt->am = nullptr;
    ctxt->state = nullptr;
    return ret;
}

}  // namespace

extern "C" {

int xmlValidBuildContentModel(xmlValidCtxtPtr ctxt, xmlElementPtr elem) {
    if (ctxt == nullptr || elem == nullptr || elem->type != XML_ELEMENT_DECL) return 0;
    if (elem->etype != XML_ELEMENT_TYPE_ELEMENT) return 1;
    // Threads validating against one DTD share its declarations: the model
    // is built once, under the lock, and published whole (its determinism
    // already settled, so readers never write to it).
    xmlRegexpPtr model = ostrel2::validPublishedModel(elem);
    if (model == nullptr) {
        ModelLock lock;
        model = ostrel2::validPublishedModel(elem);
        if (model == nullptr) return buildModel(ctxt, elem);
    }
    // Reported when first compiled; later calls only say so.
    if (xmlRegexpIsDeterminist(model) == 1) return 1;
    ctxt->valid = 0;
    return 0;
}

}  // extern "C"
