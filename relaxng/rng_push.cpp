// Validation while a document streams: the caller reports element starts,
// character data and element ends, and each element's compiled content
// model runs as an automaton execution on a stack that follows the
// instance depth (on the heap). An element whose pattern has no compiled
// model is handed back to the caller, who completes its subtree and has
// the general interpreter validate it whole.
#include <climits>
#include <cstdio>

#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/relaxng.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/init_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

constexpr int kFirstExecSlots = 10;

bool isBlankChar(xmlChar c) noexcept { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// Reports a bound met since `before` was read, once.
void reportNewLimit(ValidCtxt *ctxt, const char *before) noexcept {
    if (before == nullptr && ctxt->limit != nullptr) reportLimit(ctxt);
}

// Makes exec the current execution, validating the content of node (NULL
// for the start's); false (exec left to the caller) on memory failure.
bool pushExec(ValidCtxt *ctxt, xmlRegExecCtxtPtr exec, xmlNodePtr node) noexcept {
    if (ctxt->elemNr >= ctxt->elemMax || ctxt->elemTab == nullptr || ctxt->elemNodes == nullptr) {
        int cap = ctxt->elemMax;
        if (ctxt->elemNr >= ctxt->elemMax) {
            if (cap > INT_MAX / 2) {
                validMemoryError(ctxt, "validating\n");
                return false;
            }
            cap = cap == 0 ? kFirstExecSlots : cap * 2;
        }
        // Both arrays grow to the new capacity before it is recorded: a
        // failure in between leaves a larger executions array behind,
        // which the next growth reuses.
        auto *tab = static_cast<xmlRegExecCtxtPtr *>(
            xmlRealloc(ctxt->elemTab, static_cast<size_t>(cap) * sizeof(xmlRegExecCtxtPtr)));
        if (tab == nullptr) {
            validMemoryError(ctxt, "validating\n");
            return false;
        }
        ctxt->elemTab = tab;
        auto *nodes = static_cast<xmlNodePtr *>(
            xmlRealloc(ctxt->elemNodes, static_cast<size_t>(cap) * sizeof(xmlNodePtr)));
        if (nodes == nullptr) {
            validMemoryError(ctxt, "validating\n");
            return false;
        }
        ctxt->elemNodes = nodes;
        ctxt->elemMax = cap;
    }
    ctxt->elemTab[ctxt->elemNr] = exec;
    ctxt->elemNodes[ctxt->elemNr] = node;
    ctxt->elemNr++;
    ctxt->elem = exec;
    return true;
}

// Takes the current execution off the stack (the one below becomes
// current); NULL when the stack is empty.
xmlRegExecCtxtPtr popExec(ValidCtxt *ctxt) noexcept {
    if (ctxt->elemNr <= 0) {
        ctxt->elem = nullptr;
        return nullptr;
    }
    ctxt->elemNr--;
    xmlRegExecCtxtPtr ret = ctxt->elemTab[ctxt->elemNr];
    ctxt->elemTab[ctxt->elemNr] = nullptr;
    ctxt->elem = ctxt->elemNr > 0 ? ctxt->elemTab[ctxt->elemNr - 1] : nullptr;
    return ret;
}

// The start's execution stays below the root's until the root is done:
// once it is alone on the stack the document is over, and the context is
// ready for the next stream.
void closeDocument(ValidCtxt *ctxt) noexcept {
    if (ctxt->elemNr == 1 && ctxt->elemNodes[0] == nullptr) xmlRegFreeExecCtxt(popExec(ctxt));
}

// Checks the attributes of the pending element against an element
// pattern, at once: only attributes left unmatched count at the end, the
// content is the automaton's business.
void checkPushedAttributes(ValidCtxt *ctxt, Define *define) noexcept {
    ValidState *oldstate = ctxt->state;
    ValidStates *oldstates = ctxt->states;
    ctxt->states = nullptr;
    ctxt->state = newValidState(ctxt, ctxt->pnode);
    if (ctxt->state == nullptr) {
        ctxt->pstate = -1;
        ctxt->state = oldstate;
        ctxt->states = oldstates;
        return;
    }
    if (define->attrs != nullptr && validateAttributes(ctxt, define->attrs) != 0) {
        ctxt->pstate = -1;
        addValidError(ctxt, XML_RELAXNG_ERR_ATTRVALID, ctxt->pnode->name, nullptr, 0);
    }
    if (ctxt->state != nullptr) {
        ctxt->state->seq = nullptr;
        if (checkElementEnd(ctxt, true) != 0) ctxt->pstate = -1;
    } else if (ctxt->states != nullptr) {
        ValidStates *list = ctxt->states;
        ctxt->states = nullptr;
        bool found = false;
        for (int i = 0; i < list->nbState && !found; i++) {
            ctxt->state = list->tabState[i];
            ctxt->state->seq = nullptr;
            if (checkElementEnd(ctxt, false) == 0) found = true;
        }
        if (!found) {
            int oldflags = ctxt->flags;
            ctxt->flags |= kValidIgnorable;
            ctxt->state = list->tabState[bestEndState(list)];
            checkElementEnd(ctxt, true);
            ctxt->flags = oldflags;
            ctxt->pstate = -1;
        }
        ctxt->state = nullptr;
        ctxt->states = list;
    }
    dropStates(ctxt);
    if (ctxt->pstate == -1 && !(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
    ctxt->state = oldstate;
    ctxt->states = oldstates;
}

// Called by an execution when the pushed name takes a transition: the
// element pattern behind it starts its own execution, or, without a
// compiled model, waits for the whole element.
void streamCallback(xmlRegExecCtxtPtr, const xmlChar *token, void *transdata, void *inputdata) {
    auto *ctxt = static_cast<ValidCtxt *>(inputdata);
    auto *define = static_cast<Define *>(transdata);
    if (ctxt == nullptr) {
        std::fprintf(stderr, "callback on %s missing context\n", asChars(token));
        return;
    }
    ctxt->pstate = 1;
    if (define == nullptr) {
        if (token != nullptr && token[0] == '#') return;
        std::fprintf(stderr, "callback on %s missing define\n", asChars(token));
        if (ctxt->errNo == 0) ctxt->errNo = XML_RELAXNG_ERR_INTERNAL;
        ctxt->pstate = -1;
        return;
    }
    if (define->type != kElement) {
        std::fprintf(stderr, "callback on %s define is not element\n", asChars(token));
        if (ctxt->errNo == 0) ctxt->errNo = XML_RELAXNG_ERR_INTERNAL;
        ctxt->pstate = -1;
        return;
    }
    if (ctxt->pnode == nullptr || ctxt->pnode->type != XML_ELEMENT_NODE) {
        addValidError(ctxt, XML_RELAXNG_ERR_NOTELEM, nullptr, nullptr, 0);
        if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
        ctxt->pstate = -1;
        return;
    }
    if (define->contModel == nullptr) {
        ctxt->pstate = 0;
        ctxt->pdef = define;
        return;
    }
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(define->contModel, streamCallback, ctxt);
    if (exec == nullptr) {
        validMemoryError(ctxt, "validating\n");
        ctxt->pstate = -1;
        return;
    }
    if (!pushExec(ctxt, exec, ctxt->pnode)) {
        xmlRegFreeExecCtxt(exec);
        ctxt->pstate = -1;
        return;
    }
    checkPushedAttributes(ctxt, define);
}

// Pushes an element's name into an execution (with its namespace when it
// has one).
int pushName(xmlRegExecCtxtPtr exec, xmlNodePtr elem, void *data) noexcept {
    if (elem->ns != nullptr && elem->ns->href != nullptr)
        return xmlRegExecPushString2(exec, elem->name, elem->ns->href, data);
    return xmlRegExecPushString(exec, elem->name, data);
}

}  // namespace

void resetPushStack(ValidCtxt *ctxt) noexcept {
    while (ctxt->elemNr > 0) xmlRegFreeExecCtxt(popExec(ctxt));
    ctxt->pnode = nullptr;
    ctxt->pdef = nullptr;
    ctxt->pstate = 0;
}

}  // namespace ostrel2::relaxng

using namespace ostrel2::relaxng;

extern "C" {

int xmlRelaxNGValidatePushElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    (void)doc;
    if (ctxt == nullptr || elem == nullptr) return -1;
    ostrel2::ensureInitialised();
    // A pending define belongs to the element that asked for it only.
    ctxt->pdef = nullptr;
    if (ctxt->elem == nullptr) {
        // The root: a new stream starts with fresh bounds.
        beginRun(ctxt, 1);
        Grammar *grammar = ctxt->schema != nullptr ? ctxt->schema->topgrammar : nullptr;
        if (grammar == nullptr || grammar->start == nullptr) {
            ctxt->pnode = elem;
            addValidError(ctxt, XML_RELAXNG_ERR_NOGRAMMAR, nullptr, nullptr, 0);
            return -1;
        }
        Define *start = grammar->start;
        if (start->contModel == nullptr) {
            ctxt->pnode = elem;
            ctxt->pdef = start;
            return 0;
        }
        xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(start->contModel, streamCallback, ctxt);
        if (exec == nullptr) {
            validMemoryError(ctxt, "validating\n");
            return -1;
        }
        if (!pushExec(ctxt, exec, nullptr)) {
            xmlRegFreeExecCtxt(exec);
            return -1;
        }
    } else {
        allowNodes(ctxt, 1);
    }
    ctxt->pnode = elem;
    ctxt->pstate = 0;
    const char *limitBefore = ctxt->limit;
    int ret = pushName(ctxt->elem, elem, ctxt);
    if (ret < 0) {
        addValidError(ctxt, XML_RELAXNG_ERR_ELEMWRONG, elem->name, nullptr, 0);
        closeDocument(ctxt);
        return ret;
    }
    reportNewLimit(ctxt, limitBefore);
    if (ctxt->pstate == 0) {
        // A root validated whole ends the start's execution here.
        closeDocument(ctxt);
        return 0;
    }
    if (ctxt->pstate < 0) {
        // A root refused before its execution started leaves the start's
        // alone: the document is over.
        closeDocument(ctxt);
        return -1;
    }
    return 1;
}

int xmlRelaxNGValidatePushCData(xmlRelaxNGValidCtxtPtr ctxt, const xmlChar *data, int len) {
    (void)len;
    if (ctxt == nullptr || data == nullptr || ctxt->elem == nullptr) return -1;
    const xmlChar *c = data;
    while (*c != 0 && isBlankChar(*c)) c++;
    if (*c == 0) return 1;
    if (xmlRegExecPushString(ctxt->elem, ostrel2::asXml("#text"), ctxt) >= 0) return 1;
    // The element whose content receives the text is that of the current
    // execution, not the element pushed last (which may be a closed child).
    xmlNodePtr owner = ctxt->elemNodes[ctxt->elemNr - 1];
    if (owner == nullptr) owner = ctxt->pnode;
    addValidError(ctxt, XML_RELAXNG_ERR_TEXTWRONG, owner != nullptr ? owner->name : nullptr,
                  nullptr, 0);
    return -1;
}

int xmlRelaxNGValidatePopElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    (void)doc;
    if (ctxt == nullptr || elem == nullptr || ctxt->elem == nullptr) return -1;
    xmlRegExecCtxtPtr exec = popExec(ctxt);
    int ret = xmlRegExecPushString(exec, nullptr, nullptr);
    if (ret == 0) {
        addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, ostrel2::asXml(""), nullptr, 0);
        ret = -1;
    } else if (ret < 0) {
        ret = -1;
    }
    xmlRegFreeExecCtxt(exec);
    closeDocument(ctxt);
    return ret;
}

int xmlRelaxNGValidateFullElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    (void)doc;
    if (ctxt == nullptr || elem == nullptr || ctxt->pdef == nullptr) return -1;
    ostrel2::ensureInitialised();
    xmlNodePtr parent = elem->parent;
    ValidState *state = nullptr;
    if (parent != nullptr && parent->type == XML_ELEMENT_NODE) {
        state = newValidState(ctxt, parent);
    } else {
        // Above the root there are no attributes to collect.
        state = newValidState(ctxt, elem);
        if (state != nullptr) {
            if (parent != nullptr) state->node = parent;
            state->nbAttrs = 0;
            state->nbAttrLeft = 0;
        }
    }
    if (state == nullptr) return -1;
    state->seq = elem;
    // A word left by an earlier validation would make the shortcut skip an
    // element that was never checked here.
    long nodes = clearPsviWords(elem);
    // The subtree gets bounds of its own; those of the stream around it
    // come back afterwards.
    long oldSteps = ctxt->steps;
    long oldMax = ctxt->maxSteps;
    const char *oldLimit = ctxt->limit;
    int oldDepth = ctxt->depth;
    beginRun(ctxt, nodes);
    dropStates(ctxt);
    ctxt->state = state;
    ctxt->errNo = 0;
    // The subtree holds still while it is validated: triage answers may
    // be remembered for the time of this call.
    long oldRun = ctxt->triageRun;
    ctxt->triageRun = ++ctxt->triageRuns;
    int ret = validatePattern(ctxt, ctxt->pdef);
    ctxt->triageRun = oldRun;
    if (reportLimit(ctxt)) ret = -1;
    if (ret != 0)
        dumpValidErrors(ctxt);
    else
        popValidErrors(ctxt, 0);
    dropStates(ctxt);
    clearPsviWords(elem);
    ctxt->steps = oldSteps;
    ctxt->maxSteps = oldMax;
    ctxt->limit = oldLimit;
    ctxt->depth = oldDepth;
    return ret == 0 && ctxt->errNo == 0 ? 1 : -1;
}

}  // extern "C"
