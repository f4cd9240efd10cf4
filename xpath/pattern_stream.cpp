// Stream programs and their contexts: each alternative's steps become a
// short program of element and attribute tests, and a context follows the
// open elements of a stream with a list of states (step to match next,
// level it applies at). The states stay sorted by level, so an end event
// drops them from the tail. Two rules keep the list within steps x depth:
// one push never adds the same state twice, and a descendant step keeps
// only its lowest live state (a higher one is considered at fewer levels
// and dropped sooner, so it could never change an answer).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "xpath/pattern_internal.h"

namespace {

using namespace ostrel2::pattern;

bool growArray(void **array, int *cap, size_t itemSize) {
    if (*cap > INT32_MAX / 2 || static_cast<size_t>(*cap) * 2 > SIZE_MAX / itemSize) return false;
    int next = *cap * 2;
    void *grown = xmlRealloc(*array, static_cast<size_t>(next) * itemSize);
    if (grown == nullptr) return false;
    *array = grown;
    *cap = next;
    return true;
}

xmlStreamForm *newForm(int cap, xmlDictPtr dict) {
    auto *form = static_cast<xmlStreamForm *>(xmlMalloc(sizeof(xmlStreamForm)));
    if (form == nullptr) return nullptr;
    std::memset(form, 0, sizeof(*form));
    if (cap > 0) {
        form->steps =
            static_cast<xmlStreamFormStep *>(xmlMalloc(static_cast<size_t>(cap) * sizeof(xmlStreamFormStep)));
        if (form->steps == nullptr) {
            xmlFree(form);
            return nullptr;
        }
    }
    form->maxStep = cap;
    if (dict != nullptr) {
        form->dict = dict;
        xmlDictReference(dict);
    }
    return form;
}

// The index of the new step, -1 when memory fails.
int addStep(xmlStreamForm *form, const xmlChar *name, const xmlChar *ns, int nodeType, int flags) {
    if (form->nbStep >= form->maxStep) {
        void *steps = form->steps;
        if (!growArray(&steps, &form->maxStep, sizeof(xmlStreamFormStep))) return -1;
        form->steps = static_cast<xmlStreamFormStep *>(steps);
    }
    form->steps[form->nbStep] = xmlStreamFormStep{flags, name, ns, nodeType};
    return form->nbStep++;
}

}  // namespace

namespace ostrel2::pattern {

void freeStreamForm(xmlStreamForm *form) {
    if (form == nullptr) return;
    xmlFree(form->steps);
    if (form->dict != nullptr) xmlDictFree(form->dict);
    xmlFree(form);
}

xmlStreamForm *compileStream(const xmlPattern *comp) {
    const xmlPatternStep *steps = comp->steps;
    const int nb = comp->nbStep;
    if (nb == 1 && steps[0].kind == XML_PAT_ELEM && steps[0].value == nullptr &&
        steps[0].value2 == nullptr) {
        // '.': the context node itself.
        xmlStreamForm *form = newForm(0, comp->dict);
        if (form != nullptr) form->flags |= kFormFinalAnyNode;
        return form;
    }
    int cap = nb / 2 + 1;
    if (cap < 4) cap = 4;
    xmlStreamForm *form = newForm(cap, comp->dict);
    if (form == nullptr) return nullptr;
    if (comp->flags & kFromRoot) form->flags |= kFormFromRoot;
    int pending = 0;
    int s = 0;
    int p = -1;
    bool rooted = false;
    bool ok = true;
    for (int i = 0; i < nb && ok; i++) {
        const xmlPatternStep &st = steps[i];
        int added = -2;  // -2: nothing added
        switch (st.kind) {
        case XML_PAT_END:
        case XML_PAT_PARENT:
            break;
        case XML_PAT_ROOT:
            if (i != 0) ok = false;
            rooted = true;
            break;
        case XML_PAT_ANCESTOR:
            if (!(pending & kStepDescendant)) {
                pending |= kStepDescendant;
                form->flags |= kFormHasDescendant;
            }
            break;
        case XML_PAT_NS:
            added = addStep(form, nullptr, st.value, kNodeElement, pending);
            if (added >= 0) p = added;
            break;
        case XML_PAT_ATTR:
            added = addStep(form, st.value, st.value2, kNodeAttribute, kStepAttribute | pending);
            p = -1;
            break;
        case XML_PAT_ELEM:
            if (st.value == nullptr && st.value2 == nullptr) {
                // '.' counts only as the last step after '//': the any-node
                // step of '//.'; elsewhere it selects what the step before did.
                if (i == nb - 1 && (pending & kStepDescendant)) {
                    form->flags |= kFormFinalAnyNode;
                    added = addStep(form, nullptr, nullptr, kNodeAny, kStepAnyNode | pending);
                    if (added >= 0 && p >= 0) form->steps[p].flags |= kStepInSet;
                    p = -1;
                }
                break;
            }
            [[fallthrough]];
        case XML_PAT_CHILD:
        case XML_PAT_ALL:
            added = addStep(form, st.value, st.value2, kNodeElement, pending);
            if (added >= 0) p = added;
            break;
        }
        if (added == -1) ok = false;
        if (added >= 0) {
            s = added;
            pending = 0;
        }
    }
    if (ok && !rooted && (comp->flags & kModeMask) == 0) {
        // A plain relative pattern matches at any depth.
        form->flags |= kFormHasDescendant;
        if (form->nbStep > 0) form->steps[0].flags |= kStepDescendant;
    }
    if (ok && (comp->flags & kModeMask) == 0 && form->nbStep == 0) ok = false;
    if (ok && (s < 0 || s >= form->nbStep)) ok = false;
    if (!ok) {
        freeStreamForm(form);
        return nullptr;
    }
    form->steps[s].flags |= kStepFinal;
    if (rooted) form->steps[0].flags |= kStepRoot;
    return form;
}

}  // namespace ostrel2::pattern

// ---- queries ------------------------------------------------------------

int xmlPatternStreamable(xmlPatternPtr comp) {
    if (comp == nullptr) return -1;
    for (; comp != nullptr; comp = comp->next)
        if (comp->stream == nullptr) return 0;
    return 1;
}

int xmlPatternMaxDepth(xmlPatternPtr comp) {
    if (comp == nullptr) return -1;
    int depth = 0;
    for (; comp != nullptr; comp = comp->next) {
        const xmlStreamForm *form = comp->stream;
        if (form == nullptr) return -1;
        for (int i = 0; i < form->nbStep; i++)
            if (form->steps[i].flags & kStepDescendant) return -2;
        if (form->nbStep > depth) depth = form->nbStep;
    }
    return depth;
}

int xmlPatternMinDepth(xmlPatternPtr comp) {
    if (comp == nullptr) return -1;
    int depth = INT32_MAX;
    for (; comp != nullptr; comp = comp->next) {
        const xmlStreamForm *form = comp->stream;
        if (form == nullptr) return -1;
        if (form->nbStep < depth) depth = form->nbStep;
        if (depth == 0) return 0;
    }
    return depth;
}

int xmlPatternFromRoot(xmlPatternPtr comp) {
    if (comp == nullptr) return -1;
    for (; comp != nullptr; comp = comp->next) {
        if (comp->stream == nullptr) return -1;
        if (comp->flags & kFromRoot) return 1;
    }
    return 0;
}

// ---- contexts -----------------------------------------------------------

namespace {

xmlStreamCtxt *newContext(xmlStreamForm *form, int flags) {
    auto *ctxt = static_cast<xmlStreamCtxt *>(xmlMalloc(sizeof(xmlStreamCtxt)));
    if (ctxt == nullptr) return nullptr;
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->states = static_cast<int *>(xmlMalloc(4 * 2 * sizeof(int)));
    if (ctxt->states == nullptr) {
        xmlFree(ctxt);
        return nullptr;
    }
    if (form->nbStep > 0) {
        ctxt->marks = static_cast<xmlStreamStepMark *>(
            xmlMalloc(static_cast<size_t>(form->nbStep) * sizeof(xmlStreamStepMark)));
        if (ctxt->marks == nullptr) {
            xmlFree(ctxt->states);
            xmlFree(ctxt);
            return nullptr;
        }
        std::memset(ctxt->marks, 0, static_cast<size_t>(form->nbStep) * sizeof(xmlStreamStepMark));
    }
    ctxt->maxState = 4;
    ctxt->comp = form;
    ctxt->flags = flags;
    ctxt->blockLevel = -1;
    return ctxt;
}

// Appends (step, level) unless this push added it already or, for a
// descendant step, a state for it lives. The new index, the index of the
// state that stands for it, or -1 when memory fails.
int addState(xmlStreamCtxt *ctxt, int step, int level) {
    xmlStreamStepMark *mark = ctxt->marks != nullptr ? &ctxt->marks[step] : nullptr;
    if (mark != nullptr) {
        if (mark->stamp == ctxt->serial) return 0;
        if (mark->live && (ctxt->comp->steps[step].flags & kStepDescendant)) return 0;
    }
    if (ctxt->nbState >= ctxt->maxState) {
        void *states = ctxt->states;
        if (!growArray(&states, &ctxt->maxState, 2 * sizeof(int))) return -1;
        ctxt->states = static_cast<int *>(states);
    }
    ctxt->states[2 * ctxt->nbState] = step;
    ctxt->states[2 * ctxt->nbState + 1] = level;
    if (mark != nullptr) {
        mark->stamp = ctxt->serial;
        if (mark->live++ == 0) mark->level = level;
    }
    return ctxt->nbState++;
}

// A new push: stamps of earlier pushes no longer count.
void nextSerial(xmlStreamCtxt *ctxt) {
    if (++ctxt->serial == 0) {
        for (int i = 0; i < ctxt->comp->nbStep; i++) ctxt->marks[i].stamp = 0;
        ctxt->serial = 1;
    }
}

void dropStates(xmlStreamCtxt *ctxt, int count) {
    while (ctxt->nbState > count) {
        ctxt->nbState--;
        if (ctxt->marks != nullptr) {
            int step = ctxt->states[2 * ctxt->nbState];
            if (step >= 0 && step < ctxt->comp->nbStep && ctxt->marks[step].live > 0) {
                ctxt->marks[step].live--;
            }
        }
    }
}

bool nameMatches(const xmlStreamFormStep &step, const xmlChar *name, const xmlChar *ns) {
    if (step.nodeType == kNodeAny) return true;
    if (step.name == nullptr) {
        if (step.ns == nullptr) return true;
        return ns != nullptr && xmlStrEqual(step.ns, ns);
    }
    if ((step.ns == nullptr) != (ns == nullptr)) return false;
    if (name == nullptr || step.name[0] != name[0] || !xmlStrEqual(step.name, name)) return false;
    return step.ns == ns || xmlStrEqual(step.ns, ns);
}

// The push of one context: 1 matched, 0 not, -1 error.
int pushOne(xmlStreamCtxt *ctxt, const xmlChar *name, const xmlChar *ns, int nodeType) {
    xmlStreamForm *form = ctxt->comp;
    int ret = 0;
    if (nodeType == XML_ELEMENT_NODE && name == nullptr && ns == nullptr) {
        // The document node: a new document begins.
        dropStates(ctxt, 0);
        ctxt->level = 0;
        ctxt->blockLevel = -1;
        nextSerial(ctxt);
        if (form->flags & kFormFromRoot) {
            if (form->nbStep == 0) return 1;
            if (form->nbStep == 1 && form->steps[0].nodeType == kNodeAny &&
                (form->steps[0].flags & kStepDescendant))
                return 1;
            if ((form->steps[0].flags & kStepRoot) && addState(ctxt, 0, 0) < 0) return -1;
        }
        return 0;
    }
    if (form->nbStep == 0) {
        // '.': the context node itself.
        if (ctxt->flags & XML_PATTERN_XPATH) return 0;
        if (nodeType != XML_ATTRIBUTE_NODE &&
            ((ctxt->flags & kModeMask) == 0 || ctxt->level == 0))
            ret = 1;
        ctxt->level++;
        return ret;
    }
    if (ctxt->blockLevel != -1) {
        ctxt->level++;
        return 0;
    }
    if (nodeType != XML_ELEMENT_NODE && nodeType != XML_ATTRIBUTE_NODE &&
        !(form->flags & kFormFinalAnyNode)) {
        ctxt->level++;
        return 0;
    }
    nextSerial(ctxt);
    const bool descendant = (form->flags & kFormHasDescendant) != 0;
    const int count = ctxt->nbState;
    int first = 0;
    if (!descendant && count > 0) {
        if (ctxt->states[2 * (count - 1) + 1] < ctxt->level) return -1;
        first = count - 1;
    }
    // One state's test: a match of its step adds the state for the next
    // step one level down (failures to add are ignored).
    auto consider = [&](const xmlStreamFormStep &step, int stepIndex) {
        if (step.nodeType != nodeType && step.nodeType != kNodeAny) {
            if (step.nodeType == kNodeAttribute && !descendant) ctxt->blockLevel = ctxt->level + 1;
            return;
        }
        bool matched = nameMatches(step, name, ns);
        if (matched) {
            if (step.flags & kStepFinal) {
                ret = 1;
            } else {
                addState(ctxt, stepIndex + 1, ctxt->level + 1);
                if (step.flags & kStepInSet) ret = 1;
            }
        }
        if (!descendant && (!matched || (step.flags & kStepFinal)))
            ctxt->blockLevel = ctxt->level + 1;
    };
    // The states of the current level lie at the tail. Below them only the
    // states of descendant steps count, and each such step has at most one
    // live state, whose level its mark keeps: so the states in between
    // (non-descendant steps waiting for the level to come back) are never
    // walked, and a push costs at most the steps, not the depth.
    for (int k = count - 1; k >= first; k--) {
        int stepIndex = ctxt->states[2 * k];
        int stateLevel = ctxt->states[2 * k + 1];
        if (stepIndex < 0 || stepIndex >= form->nbStep) return -1;
        if (descendant && stateLevel < ctxt->level) break;
        if (stateLevel > ctxt->level) continue;
        consider(form->steps[stepIndex], stepIndex);
    }
    if (descendant) {
        for (int i = 0; i < form->nbStep; i++) {
            const xmlStreamFormStep &step = form->steps[i];
            if ((step.flags & kStepDescendant) && ctxt->marks[i].live > 0 &&
                ctxt->marks[i].level < ctxt->level)
                consider(step, i);
        }
    }
    ctxt->level++;
    const xmlStreamFormStep &head = form->steps[0];
    if (head.flags & kStepRoot) return ret;
    const int mode = ctxt->flags & kModeMask;
    bool identity = (mode & kIdentityModes) != 0;
    bool tryFirst = mode == 0 || (ctxt->level == 1 && !identity) ||
                    (head.flags & kStepDescendant) || (ctxt->level == 2 && identity);
    if (!tryFirst) return ret;
    bool matched = false;
    if ((head.nodeType == nodeType || head.nodeType == kNodeAny) &&
        !(head.nodeType == kNodeAny && nodeType == XML_ATTRIBUTE_NODE))
        matched = nameMatches(head, name, ns);
    if (matched) {
        if (head.flags & kStepFinal) {
            ret = 1;
        } else {
            addState(ctxt, 1, ctxt->level);
            if (head.flags & kStepInSet) ret = 1;
        }
    }
    if (!descendant && (!matched || (head.flags & kStepFinal))) ctxt->blockLevel = ctxt->level;
    return ret;
}

int pushChain(xmlStreamCtxt *stream, const xmlChar *name, const xmlChar *ns, int nodeType) {
    if (stream == nullptr || stream->nbState < 0) return -1;
    int ret = 0;
    for (xmlStreamCtxt *c = stream; c != nullptr; c = c->next) {
        int r = pushOne(c, name, ns, nodeType);
        if (r < 0) return -1;
        if (r > 0) ret = 1;
    }
    return ret;
}

}  // namespace

xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr comp) {
    if (comp == nullptr || comp->stream == nullptr) return nullptr;
    xmlStreamCtxt *head = nullptr;
    for (xmlPattern *p = comp; p != nullptr; p = p->next) {
        xmlStreamCtxt *ctxt = p->stream != nullptr ? newContext(p->stream, p->flags) : nullptr;
        if (ctxt == nullptr) {
            xmlFreeStreamCtxt(head);
            return nullptr;
        }
        if (head == nullptr) {
            head = ctxt;
        } else {
            ctxt->next = head->next;
            head->next = ctxt;
        }
    }
    return head;
}

void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream) {
    while (stream != nullptr) {
        xmlStreamCtxt *next = stream->next;
        xmlFree(stream->states);
        xmlFree(stream->marks);
        xmlFree(stream);
        stream = next;
    }
}

int xmlStreamPush(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns) {
    return pushChain(stream, name, ns, XML_ELEMENT_NODE);
}

int xmlStreamPushAttr(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns) {
    return pushChain(stream, name, ns, XML_ATTRIBUTE_NODE);
}

int xmlStreamPushNode(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns,
                      int nodeType) {
    return pushChain(stream, name, ns, nodeType);
}

int xmlStreamPop(xmlStreamCtxtPtr stream) {
    if (stream == nullptr) return -1;
    for (xmlStreamCtxt *c = stream; c != nullptr; c = c->next) {
        if (c->blockLevel == c->level) c->blockLevel = -1;
        if (c->level > 0) c->level--;
        int keep = c->nbState;
        while (keep > 0 && c->states[2 * (keep - 1) + 1] > c->level) keep--;
        dropStates(c, keep);
    }
    return 0;
}

int xmlStreamWantsAnyNode(xmlStreamCtxtPtr stream) {
    if (stream == nullptr) return -1;
    for (; stream != nullptr; stream = stream->next)
        if (stream->comp->flags & kFormFinalAnyNode) return 1;
    return 0;
}
