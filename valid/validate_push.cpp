// Push validation of element content for streaming callers: one element
// state per open element, each with a running execution of its content
// model.
#include <cstdint>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/prelude_internal.h"
#include "regexp/model_internal.h"
#include "tree/valid_internal.h"
#include "valid/validate_internal.h"

namespace {

using ostrel2::validRaise;

using ostrel2::asChars;

// The name of an open element for messages.
const xmlChar *stateName(const xmlValidState *st) {
    // The node's own name comes first; a state without a named node falls back to its declaration,
    // and null comes back when there is neither.
    if (st->node != nullptr && st->node->name != nullptr) return st->node->name;
    return st->elemDecl != nullptr ? st->elemDecl->name : nullptr;
}

// Pushes a state; false (reported) when the array cannot grow.
bool pushState(xmlValidCtxtPtr ctxt, xmlElementPtr decl, xmlNodePtr node) {
    if (ctxt->vstateNr >= ctxt->vstateMax || ctxt->vstateTab == nullptr) {
        // The first allocation holds 10 states and a full array doubles, so the 1st, 11th and 21st
        // nested pushes give capacities of 10, 20 and 40.
        int cap = ctxt->vstateTab == nullptr || ctxt->vstateMax <= 0 ? 10 : ctxt->vstateMax;
        if (ctxt->vstateTab != nullptr) {
            // Above half of INT32_MAX the doubling below would overflow int, so the push is
            // refused instead.
            if (cap > INT32_MAX / 2) {
                ostrel2::validMemory(ctxt, "realloc failed");
                return false;
            }
            cap *= 2;
        }
        // Reallocating a null pointer allocates, so one call covers both the first block and
        // growth. The result stays in p until it is checked, which keeps the old table usable
        // after a failure.
        void *p = xmlRealloc(ctxt->vstateTab, static_cast<size_t>(cap) * sizeof(xmlValidState));
        if (p == nullptr) {
            ostrel2::validMemory(ctxt, ctxt->vstateTab == nullptr ? "malloc failed"
                                                                  : "realloc failed");
            return false;
        }
        // The table may have moved here, so state pointers taken before a push must not be used
        // after it.
        ctxt->vstateTab = static_cast<xmlValidState *>(p);
        ctxt->vstateMax = cap;
    }
    xmlValidState *st = &ctxt->vstateTab[ctxt->vstateNr];
    st->elemDecl = decl;
    st->node = node;
    st->exec = nullptr;
    // Only element content gets a run. For the other kinds exec stays null, and the checks on push
    // and pop skip such states.
    if (decl != nullptr && decl->etype == XML_ELEMENT_TYPE_ELEMENT) {
        // The model is built on first need and then looked up again, because the build can fail
        // and the published pointer is what tells.
        if (ostrel2::validPublishedModel(decl) == nullptr) xmlValidBuildContentModel(ctxt, decl);
        if (xmlRegexpPtr model = ostrel2::validPublishedModel(decl); model != nullptr) {
            st->exec = ostrel2::regexp::takeModelRun(model);
        } else {
            // A model that cannot be built is reported, yet the state is still pushed without a
            // run. The element's children then go unchecked by the model, and the pops stay
            // balanced.
            validRaise(ctxt, decl, XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, asChars(decl->name), nullptr,
                       nullptr, 0, "Failed to build content model regexp for %s\n",
                       asChars(decl->name));
        }
    }
    // While states are open, vstate points at the entry just below vstateNr. popState keeps the
    // same rule and sets it to null when the last one goes.
    ctxt->vstate = st;
    ctxt->vstateNr++;
    return true;
}

// Undoes one pushState: the run goes back to the model it was taken from, found again through the
// declaration, so the declaration has to outlive the state. The slot is cleared but the array
// keeps its size.
void popState(xmlValidCtxtPtr ctxt) {
    if (ctxt->vstateNr <= 0) return;
    ctxt->vstateNr--;
    xmlValidState *st = &ctxt->vstateTab[ctxt->vstateNr];
    if (st->elemDecl != nullptr && st->elemDecl->etype == XML_ELEMENT_TYPE_ELEMENT &&
        st->exec != nullptr)
        ostrel2::regexp::giveBackModelRun(ostrel2::validPublishedModel(st->elemDecl), st->exec);
    st->exec = nullptr;
    st->elemDecl = nullptr;
    st->node = nullptr;
    ctxt->vstate = ctxt->vstateNr > 0 ? &ctxt->vstateTab[ctxt->vstateNr - 1] : nullptr;
}

}  // namespace

namespace ostrel2 {

// Drops the open states without the end-of-content check, so no missing children are reported. The
// array itself stays allocated for the caller to reuse or free.
void validFreeStates(xmlValidCtxtPtr ctxt) noexcept {
    if (ctxt == nullptr || ctxt->vstateTab == nullptr) return;
    while (ctxt->vstateNr > 0) popState(ctxt);
}

// Closes elements through xmlValidatePopElement, so each one popped that way still gets its
// end-of-content check and message, and then releases the array.
void validCloseStates(xmlValidCtxtPtr ctxt) noexcept {
    if (ctxt == nullptr) return;
    while (ctxt->vstateNr > 0 && ctxt->vstate != nullptr) {
        const int before = ctxt->vstateNr;
        xmlValidatePopElement(ctxt, nullptr, nullptr, nullptr);
        // If a pop leaves the count unchanged the loop would never end, so it stops here.
        if (ctxt->vstateNr >= before) break;
    }
    // States the pops could not reach still hold their runs.
    validFreeStates(ctxt);
    // The pointer, capacity and count are reset together; pushState then starts again from an
    // empty table if the context is used further.
    xmlFree(ctxt->vstateTab);
    ctxt->vstateTab = nullptr;
    ctxt->vstateMax = 0;
    ctxt->vstateNr = 0;
    ctxt->vstate = nullptr;
}

}  // namespace ostrel2

extern "C" {

// Checks the child against the innermost open element, then opens a state for the child itself.
// The result speaks only of the first part: 1 when the parent accepts qname, 0 when it does not or
// ctxt is null.
int xmlValidatePushElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                           const xmlChar *qname) {
    if (ctxt == nullptr) return 0;
    int ret = 1;
    xmlValidState *st = ctxt->vstateNr > 0 ? ctxt->vstate : nullptr;
    if (st != nullptr && st->elemDecl != nullptr) {
        xmlElementPtr parent = st->elemDecl;
        switch (parent->etype) {
            // An undefined parent fails the child without raising a message here.
            case XML_ELEMENT_TYPE_UNDEFINED:
                ret = 0;
                break;
            case XML_ELEMENT_TYPE_EMPTY:
                validRaise(ctxt, st->node, XML_DTD_NOT_EMPTY, XML_ERR_ERROR, asChars(stateName(st)),
                           nullptr, nullptr, 0,
                           "Element %s was declared EMPTY this one has content\n",
                           asChars(stateName(st)));
                ret = 0;
                break;
            case XML_ELEMENT_TYPE_ANY:
                break;
            case XML_ELEMENT_TYPE_MIXED:
                // A content tree whose root is PCDATA lists no element names, so any child is
                // wrong and no lookup is needed.
                if (parent->content != nullptr &&
                    parent->content->type == XML_ELEMENT_CONTENT_PCDATA) {
                    validRaise(ctxt, st->node, XML_DTD_NOT_PCDATA, XML_ERR_ERROR,
                               asChars(stateName(st)), nullptr, nullptr, 0,
                               "Element %s was declared #PCDATA but contains non text nodes\n",
                               asChars(stateName(st)));
                    ret = 0;
                } else if (!ostrel2::validMixedAllows(ctxt, parent->content, qname)) {
                    validRaise(ctxt, st->node, XML_DTD_INVALID_CHILD, XML_ERR_ERROR, asChars(qname),
                               asChars(stateName(st)), nullptr, 0,
                               "Element %s is not declared in %s list of possible children\n",
                               asChars(qname), asChars(stateName(st)));
                    ret = 0;
                }
                break;
            case XML_ELEMENT_TYPE_ELEMENT:
                // Only a negative result means a misplaced child. Zero passes, since later
                // children may still complete the model: with (a, b), a alone is fine here and is
                // caught at the pop if b never comes.
                if (st->exec != nullptr && xmlRegExecPushString(st->exec, qname, nullptr) < 0) {
                    validRaise(ctxt, st->node, XML_DTD_CONTENT_MODEL, XML_ERR_ERROR,
                               asChars(stateName(st)), asChars(qname), nullptr, 0,
                               "Element %s content does not follow the DTD, Misplaced %s\n",
                               asChars(stateName(st)), asChars(qname));
                    ret = 0;
                }
                break;
        }
    }
    bool ext = false;
    xmlElementPtr decl = ostrel2::validElemDecl(ctxt, doc, elem, &ext);
    // The state is opened even when the parent refused the child, so that the matching pop closes
    // this element and not its parent.
    pushState(ctxt, decl, elem);
    return ret;
}

int xmlValidatePushCData(xmlValidCtxtPtr ctxt, const xmlChar *data, int len) {
    if (ctxt == nullptr) return 0;
    // Empty text and text outside any open element count as valid.
    if (len <= 0 || ctxt->vstateNr <= 0 || ctxt->vstate == nullptr) return 1;
    xmlValidState *st = ctxt->vstate;
    xmlElementPtr decl = st->elemDecl;
    if (decl == nullptr) return 1;
    switch (decl->etype) {
        case XML_ELEMENT_TYPE_UNDEFINED:
            return 0;
        // EMPTY refuses even blanks, so the bytes are not looked at.
        case XML_ELEMENT_TYPE_EMPTY:
            validRaise(ctxt, st->node, XML_DTD_NOT_EMPTY, XML_ERR_ERROR, asChars(stateName(st)),
                       nullptr, nullptr, 0, "Element %s was declared EMPTY this one has content\n",
                       asChars(stateName(st)));
            return 0;
        case XML_ELEMENT_TYPE_ELEMENT:
            if (data == nullptr) return 1;
            // Blanks between child elements are allowed. The first other byte decides, so a run of
            // text gives at most one message.
            for (int i = 0; i < len; i++) {
                if (!ostrel2::validIsBlank(data[i])) {
                    validRaise(ctxt, st->node, XML_DTD_CONTENT_MODEL, XML_ERR_ERROR,
                               asChars(stateName(st)), nullptr, nullptr, 0,
                               "Element %s content does not follow the DTD, Text not allowed\n",
                               asChars(stateName(st)));
                    return 0;
                }
            }
            return 1;
        default:
            return 1;
    }
}

// Closes the innermost state whatever the arguments name, so callers must pair each push with one
// pop.
int xmlValidatePopElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                          const xmlChar *qname) {
    (void)doc;
    (void)elem;
    (void)qname;
    if (ctxt == nullptr) return 0;
    if (ctxt->vstateNr <= 0 || ctxt->vstate == nullptr) return 1;
    int ret = 1;
    xmlValidState *st = ctxt->vstate;
    // A null string tells the run that the input has ended. Anything below 1 means the model is
    // not complete, for example (a, b) after only a.
    if (st->elemDecl != nullptr && st->elemDecl->etype == XML_ELEMENT_TYPE_ELEMENT &&
        st->exec != nullptr && xmlRegExecPushString(st->exec, nullptr, nullptr) < 1) {
        validRaise(ctxt, st->node, XML_DTD_CONTENT_MODEL, XML_ERR_ERROR, asChars(stateName(st)),
                   nullptr, nullptr, 0,
                   "Element %s content does not follow the DTD, Expecting more children\n",
                   asChars(stateName(st)));
        ret = 0;
    }
    // The state is popped after the message, because popState clears the node and declaration that
    // stateName reads.
    popState(ctxt);
    return ret;
}

}  // extern "C"

extern "C" {

xmlValidCtxtPtr xmlNewValidCtxt(void) {
    auto *ctxt = static_cast<xmlValidCtxtPtr>(xmlMalloc(sizeof(xmlValidCtxt)));
    if (ctxt == nullptr) {
        ostrel2::validMemory(nullptr, "malloc failed");
        return nullptr;
    }
    // Zeroed fields mean no states and no table, which is the start pushState expects.
    memset(ctxt, 0, sizeof(*ctxt));
    return ctxt;
}

void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    // Elements still pushed own their content-model executions.
    ostrel2::validFreeStates(ctxt);
    // The table goes only after its states, since the runs are reached through it.
    if (ctxt->vstateTab != nullptr) xmlFree(ctxt->vstateTab);
    if (ctxt->nodeTab != nullptr) xmlFree(ctxt->nodeTab);
    xmlFree(ctxt);
}

}  // extern "C"
