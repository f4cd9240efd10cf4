// The RELAX NG pattern interpreter and tree validation: values, datatypes,
// attributes, elements, alternatives explored through copied states, the
// interleave assignment of children to members, and xmlRelaxNGValidateDoc.
//
// The interpreter recurses along pattern nesting and instance depth; both
// are bounded by a depth guard, and the whole run by a step budget, so
// hostile schemas or documents end as invalid with a report naming the
// bound instead of exhausting the stack or the clock.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/regexp.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>
#include <ostrel2/valid.h>

#include "core/init_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Interpreter frames in one chain: keeps the deepest accepted document
// well under 1 MB of stack even in sanitizer builds.
constexpr int kMaxValidDepth = 500;
// Steps of one validation: a base plus an allowance per instance node.
constexpr long kStepBase = 10000000L;
constexpr long kStepsPerNode = 10000L;
// Alternative states one element may hold at once, beyond one per child
// position: a repetition over siblings legitimately leaves a state for
// every position it may have stopped at, while blow-ups (optional
// attributes, nested repetitions) multiply states at the same positions.
constexpr int kMaxStates = 10000;

// The first and the third text repeat the values of kMaxValidDepth and kMaxStates in words, so
// they have to change together with those constants.
const char *const kDepthLimit = "validation nesting exceeds the limit of 500";
const char *const kStepLimit = "validation exceeds its budget of steps";
const char *const kStateLimit = "validation exceeds the limit of 10000 states";

// The first bound that is hit stays the one reported. Once limit is set, interpret and
// validateValue refuse to start, so the whole run winds down through ordinary failures. Only the
// pointer is stored, which suits the constant strings above.
void hitLimit(ValidCtxt *ctxt, const char *what) noexcept {
    if (ctxt->limit == nullptr) ctxt->limit = what;
}

bool isText(const xmlNode *node) noexcept {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

bool isBlankChar(xmlChar c) noexcept { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// These functions call each other in a ring: validateDefinition hands each state to validateState,
// which goes to interpret, which comes back through the element, group or choice functions. 0
// means matched. The result is left in ctxt->state when there is one state or in ctxt->states when
// there are several, and after a failure both may be null.
int validateState(ValidCtxt *ctxt, Define *def) noexcept;
int interpret(ValidCtxt *ctxt, Define *def) noexcept;
int validateDefinition(ValidCtxt *ctxt, Define *def) noexcept;
int validateDefinitionList(ValidCtxt *ctxt, Define *defs) noexcept;
int validateValue(ValidCtxt *ctxt, Define *def) noexcept;

// Releases whatever the context holds as current state(s).
void dropCurrent(ValidCtxt *ctxt) noexcept {
    if (ctxt->state != nullptr) freeValidState(ctxt, ctxt->state);
    ctxt->state = nullptr;
    if (ctxt->states != nullptr) {
        for (int i = 0; i < ctxt->states->nbState; i++)
            freeValidState(ctxt, ctxt->states->tabState[i]);
        // The list is emptied before it is given back, since its states have just been released
        // one by one.
        ctxt->states->nbState = 0;
        freeValidStates(ctxt, ctxt->states);
    }
    ctxt->states = nullptr;
}

// True when list holds more alternative states than its element may:
// kMaxStates plus the element's number of children. The children are only
// counted once a list passes kMaxStates, and once per element.
bool overStateBound(ValidCtxt *ctxt, ValidStates *list) noexcept {
    // The first state stands for the whole list, as alternatives gathered together belong to one
    // element. An element with 25 children may hold 10025 states; at document level, where node is
    // null, the bound is the plain 10000.
    if (list->nbState <= kMaxStates) return false;
    xmlNodePtr elem = list->tabState[0]->node;
    if (elem == nullptr) return true;
    if (ctxt->boundNode != elem) {
        long children = 0;
        for (xmlNodePtr c = elem->children; c != nullptr; c = c->next) children++;
        ctxt->boundNode = elem;
        ctxt->boundStates = kMaxStates + children;
    }
    return list->nbState > ctxt->boundStates;
}

// Moves the current state(s) into list; false on memory failure or when
// the list outgrows the state bound.
bool gatherCurrent(ValidCtxt *ctxt, ValidStates *list, bool *added) noexcept {
    bool ok = true;
    if (ctxt->state != nullptr) {
        int r = addValidState(ctxt, list, ctxt->state);
        if (r < 0) ok = false;
        // A result of 1 counts as a state the list did not have before. validateRepeat relies on
        // this to see when another round brings nothing new.
        if (r == 1 && added != nullptr) *added = true;
        ctxt->state = nullptr;
    } else if (ctxt->states != nullptr) {
        for (int i = 0; i < ctxt->states->nbState; i++) {
            int r = ok ? addValidState(ctxt, list, ctxt->states->tabState[i]) : -1;
            if (r < 0) {
                if (ok) freeValidState(ctxt, ctxt->states->tabState[i]);
                ok = false;
            }
            if (r == 1 && added != nullptr) *added = true;
        }
        ctxt->states->nbState = 0;
        freeValidStates(ctxt, ctxt->states);
        ctxt->states = nullptr;
    }
    if (ok && overStateBound(ctxt, list)) {
        hitLimit(ctxt, kStateLimit);
        ok = false;
    }
    return ok;
}

void freeList(ValidCtxt *ctxt, ValidStates *list) noexcept {
    if (list == nullptr) return;
    for (int i = 0; i < list->nbState; i++) freeValidState(ctxt, list->tabState[i]);
    list->nbState = 0;
    freeValidStates(ctxt, list);
}

// Pops, from the top of the stack, errors that only say this node was not
// the one an alternative wanted.
void popNodeErrors(ValidCtxt *ctxt, xmlNodePtr node) noexcept {
    for (;;) {
        bool concerns =
            ctxt->errNr > 0 && errorConcerns(&ctxt->errTab[ctxt->errNr - 1], node->name);
        // While a run is being recorded, the outcome of the test is noted even if nothing is
        // popped, because the run depended on it. With an empty error stack the noted index is -1.
        if (ctxt->recording > 0)
            memoNote(ctxt, MemoNote{kNoteConcerns, ctxt->errNr - 1, 0, concerns, nullptr, nullptr,
                                    node->name});
        if (!concerns) break;
        popValidErrors(ctxt, ctxt->errNr - 1);
    }
}

// The payload filed under a node in a triage hash, or NULL.
void *triageSearch(xmlHashTablePtr hash, xmlNodePtr node) noexcept {
    if (isText(node)) return xmlHashLookup2(hash, asXml("#text"), nullptr);
    if (node->type != XML_ELEMENT_NODE) return nullptr;
    void *found = nullptr;
    // The search goes from narrow to wide: name and namespace, then any name in that namespace,
    // then any name at all. An element with a namespace is not looked up under its bare name, so
    // it cannot land on an entry made for the name without one.
    if (node->ns != nullptr && node->ns->href != nullptr) {
        found = xmlHashLookup2(hash, node->name, node->ns->href);
        if (found == nullptr) found = xmlHashLookup2(hash, asXml("#any"), node->ns->href);
    } else {
        found = xmlHashLookup2(hash, node->name, nullptr);
    }
    if (found == nullptr) found = xmlHashLookup2(hash, asXml("#any"), nullptr);
    return found;
}

// Has to stay a power of two, because the slot is picked by masking with kTriageMemo - 1.
constexpr size_t kTriageMemo = 512;

// triageSearch, remembered per name and namespace pointer while a tree or
// a whole element is validated: large schemas ask the same few hashes
// about the same few names at every element.
void *triageLookup(ValidCtxt *ctxt, xmlHashTablePtr hash, xmlNodePtr node) noexcept {
    // With triageRun at 0 there is no run whose answers could be kept, so the search is done
    // directly. The same goes for walkAll and for nodes that are neither text nor a named element.
    if (ctxt->triageRun == 0 || ctxt->walkAll ||
        (node->type != XML_ELEMENT_NODE && !isText(node)) ||
        (node->type == XML_ELEMENT_NODE && node->name == nullptr))
        return triageSearch(hash, node);
    const xmlChar *name = isText(node) ? nullptr : node->name;
    const xmlChar *href = name != nullptr && node->ns != nullptr ? node->ns->href : nullptr;
    if (ctxt->triageMemo == nullptr) {
        ctxt->triageMemo =
            static_cast<TriageMemo *>(xmlMalloc(kTriageMemo * sizeof(TriageMemo)));
        // The memo only saves time, so running out of memory here falls back to the plain search
        // and is no error.
        if (ctxt->triageMemo == nullptr) return triageSearch(hash, node);
        std::memset(ctxt->triageMemo, 0, kTriageMemo * sizeof(TriageMemo));
    }
    // Table, name and namespace addresses are mixed into a slot from 0 to 511. Different keys may
    // share a slot; the later one then overwrites the earlier.
    uintptr_t key = reinterpret_cast<uintptr_t>(hash) * 31u + reinterpret_cast<uintptr_t>(name) +
                    (reinterpret_cast<uintptr_t>(href) >> 3);
    key ^= key >> 9;
    TriageMemo *m = &ctxt->triageMemo[(key >> 3) & (kTriageMemo - 1)];
    // Comparing addresses is enough: an equal name at another address merely misses and is
    // searched again. The run number makes entries of earlier runs miss without clearing the
    // table. A null answer is remembered as well.
    if (m->run == ctxt->triageRun && m->table == hash && m->name == name && m->href == href)
        return m->found;
    void *found = triageSearch(hash, node);
    *m = TriageMemo{hash, name, href, ctxt->triageRun, found};
    return found;
}

// Advances the current token of a value being validated.
void nextValue(ValidCtxt *ctxt) noexcept {
    ValidState *st = ctxt->state;
    // Without an endvalue the value is one single token, so using it up leaves null.
    if (st->value == nullptr || st->endvalue == nullptr) {
        st->value = nullptr;
        st->endvalue = nullptr;
        return;
    }
    // Tokens of a list are separated by zero bytes. For "10 20" the bytes 0 to 1 hold the first
    // token and 3 to 4 the second, with the end at 5. The first call moves from 0 to 3, the second
    // reaches the end and sets null.
    xmlChar *cur = st->value;
    while (cur != st->endvalue && *cur != 0) cur++;
    while (cur != st->endvalue && *cur == 0) cur++;
    st->value = cur == st->endvalue ? nullptr : cur;
}

int validateDatatype(ValidCtxt *ctxt, const xmlChar *value, Define *def, xmlNodePtr node) noexcept {
    auto *lib = static_cast<TypeLibrary *>(def->data);
    if (lib == nullptr) return -1;
    if (value == nullptr) value = asXml("");
    void *result = nullptr;
    // The parsed value is asked for only when the pattern has parameters, since the facet checks
    // are what it is needed for. It is handed back through freef on the way out.
    int ret = lib->check != nullptr
                  ? lib->check(lib->data, def->name, value, def->attrs != nullptr ? &result : nullptr,
                               node)
                  : -1;
    if (ret < 0) {
        addValidError(ctxt, XML_RELAXNG_ERR_TYPE, def->name, nullptr, 0);
        if (result != nullptr && lib->freef != nullptr) lib->freef(lib->data, result);
        return -1;
    }
    // The library answers 1 for a match, which becomes 0 here. 2 reports a duplicate ID and stays
    // nonzero, so the pattern fails. 0 means the text is not of the type and becomes -1.
    if (ret == 1) {
        ret = 0;
    } else if (ret == 2) {
        addValidError(ctxt, XML_RELAXNG_ERR_DUPID, value, nullptr, 1);
    } else {
        addValidError(ctxt, XML_RELAXNG_ERR_TYPEVAL, def->name, value, 1);
        ret = -1;
    }
    if (ret == 0) {
        // Parameters are joined by and: the first facet that refuses the value ends the loop.
        for (Define *p = def->attrs; p != nullptr && p->type == kParam; p = p->next) {
            if (lib->facet != nullptr &&
                lib->facet(lib->data, def->name, p->name, p->value, value, result) != 0) {
                ret = -1;
                break;
            }
        }
    }
    // The exceptions are tested last, on a value that has already passed. The value is set up as a
    // single token, and validateValue gives -1 for kExcept as soon as one excluded pattern
    // matches. The state's own value is put back afterwards.
    if (ret == 0 && def->content != nullptr && def->content->type == kExcept) {
        ValidState *st = ctxt->state;
        xmlChar *oldvalue = st->value;
        xmlChar *oldend = st->endvalue;
        st->value = const_cast<xmlChar *>(value);
        st->endvalue = nullptr;
        if (validateValue(ctxt, def->content) != 0) ret = -1;
        st->value = oldvalue;
        st->endvalue = oldend;
    }
    if (result != nullptr && lib->freef != nullptr) lib->freef(lib->data, result);
    return ret;
}

int validateValueList(ValidCtxt *ctxt, Define *defs) noexcept {
    for (Define *cur = defs; cur != nullptr; cur = cur->next)
        if (validateValue(ctxt, cur) != 0) return -1;
    return 0;
}

// Compares a value pattern with the current token.
int matchValue(ValidCtxt *ctxt, Define *def, const xmlChar *value) noexcept {
    // Equal bytes match whatever the type, which spares the library call. Otherwise a typed
    // pattern asks the library, where 1 is equal, 0 different and a negative answer an error. An
    // untyped one compares both sides after normalizeValue.
    if (xmlStrEqual(value, def->value)) return 0;
    if (def->name != nullptr) {
        auto *lib = static_cast<TypeLibrary *>(def->data);
        int r = lib != nullptr && lib->comp != nullptr
                    ? lib->comp(lib->data, def->name, def->value, def->node, def->attrs, value,
                                ctxt->state->node)
                    : -1;
        if (r == 1) return 0;
        if (r < 0) addValidError(ctxt, XML_RELAXNG_ERR_TYPECMP, def->name, nullptr, 0);
        return -1;
    }
    xmlChar *n1 = normalizeValue(def->value != nullptr ? def->value : asXml(""));
    xmlChar *n2 = normalizeValue(value);
    int ret = -1;
    if (n1 == nullptr || n2 == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_MEMORY, asXml("validating\n"), nullptr, 0);
    } else if (xmlStrEqual(n1, n2)) {
        ret = 0;
    }
    xmlFree(n1);
    xmlFree(n2);
    return ret;
}

// The counterpart of interpret for text. It works on the value and endvalue of the one current
// state and makes no alternative states: a choice settles for the first alternative that fits, and
// a repetition takes as many tokens as it can. Steps and depth are counted together with those of
// interpret.
int validateValue(ValidCtxt *ctxt, Define *def) noexcept {
    if (ctxt->limit != nullptr) return -1;
    if (++ctxt->steps > ctxt->maxSteps) {
        hitLimit(ctxt, kStepLimit);
        return -1;
    }
    // 500 nested calls are accepted and the next is refused. The count is taken back before
    // returning so that it stays balanced.
    if (++ctxt->depth > kMaxValidDepth) {
        ctxt->depth--;
        hitLimit(ctxt, kDepthLimit);
        return -1;
    }
    ValidState *st = ctxt->state;
    const xmlChar *value = st->value != nullptr ? st->value : asXml("");
    int ret = 0;
    int errNr = ctxt->errNr;
    int oldflags = ctxt->flags;
    switch (def->type) {
    case kEmpty:
        for (const xmlChar *c = value; *c != 0; c++)
            if (!isBlankChar(*c)) {
                ret = -1;
                break;
            }
        break;
    case kNotAllowed:
        ret = -1;
        break;
    case kExcept:
        // One match among the excluded patterns is enough to fail. The value is put back after
        // each try, as a matching pattern may have moved on to the next token. Errors of the tries
        // say nothing about the result and are dropped.
        for (Define *cur = def->content; cur != nullptr; cur = cur->next) {
            xmlChar *oldvalue = st->value;
            ctxt->flags |= kValidIgnorable;
            int r = validateValue(ctxt, cur);
            ctxt->flags = oldflags;
            st->value = oldvalue;
            if (r == 0) {
                ret = -1;
                break;
            }
        }
        popValidErrors(ctxt, errNr);
        break;
    case kText:
        break;
    case kData:
        ret = validateDatatype(ctxt, value, def, st->seq);
        if (ret == 0) nextValue(ctxt);
        break;
    case kValue:
        ret = matchValue(ctxt, def, value);
        if (ret == 0) nextValue(ctxt);
        break;
    case kList: {
        xmlChar *oldvalue = st->value;
        xmlChar *oldend = st->endvalue;
        xmlChar *copy = xmlStrdup(value);
        if (copy == nullptr) {
            addValidError(ctxt, XML_RELAXNG_ERR_NOSTATE, nullptr, nullptr, 0);
            ret = -1;
            break;
        }
        // The private copy is cut into tokens by turning blanks into zero bytes, the form
        // nextValue walks over. Pointers into the copy end up in the state, so the old value and
        // endvalue must be back before the copy is freed.
        xmlChar *end = copy;
        for (; *end != 0; end++)
            if (isBlankChar(*end)) *end = 0;
        xmlChar *first = copy;
        while (first != end && *first == 0) first++;
        st->endvalue = end;
        st->value = first;
        ret = validateValueList(ctxt, def->content);
        // Tokens left over make the list fail: with "1 2 3" against two data patterns the third
        // token remains. Used up shows in two ways, as null after nextValue took the last token,
        // or as end when the text held blanks only.
        if (ret == 0 && st->value != nullptr && st->value != end) {
            addValidError(ctxt, XML_RELAXNG_ERR_LISTEXTRA, st->value, nullptr, 1);
            ret = -1;
        }
        st->value = oldvalue;
        st->endvalue = oldend;
        xmlFree(copy);
        break;
    }
    case kDef:
    case kGroup:
        ret = validateValueList(ctxt, def->content);
        break;
    case kRef:
    case kParentRef:
    case kExternalRef:
        if (def->content == nullptr) {
            addValidError(ctxt, XML_RELAXNG_ERR_NODEFINE, nullptr, nullptr, 0);
            ret = -1;
        } else {
            ret = validateValue(ctxt, def->content);
        }
        break;
    case kOptional:
        // There is nothing to try on an empty value. A failed try puts the token position back,
        // and the optional succeeds either way.
        if (st->value != nullptr && st->value[0] != 0) {
            xmlChar *oldvalue = st->value;
            ctxt->flags |= kValidIgnorable;
            if (validateValueList(ctxt, def->content) != 0) st->value = oldvalue;
            ctxt->flags = oldflags;
        }
        popValidErrors(ctxt, errNr);
        break;
    case kOneOrMore:
    case kZeroOrMore: {
        if (def->type == kOneOrMore) {
            ret = validateValueList(ctxt, def->content);
            if (ret != 0) break;
        }
        ctxt->flags |= kValidIgnorable;
        // The loop ends when the tokens are used up, when the content no longer fits, or when a
        // bound was hit. A failed round is undone, so tokens taken halfway through it become
        // available again.
        while (st->value != nullptr && ctxt->limit == nullptr) {
            xmlChar *before = st->value;
            xmlChar *beforeEnd = st->endvalue;
            if (validateValueList(ctxt, def->content) != 0) {
                st->value = before;
                st->endvalue = beforeEnd;
                break;
            }
            // Content that matches without taking a token, such as a text pattern, would repeat
            // forever without this test.
            if (st->value == before) break;
        }
        ctxt->flags = oldflags;
        popValidErrors(ctxt, errNr);
        break;
    }
    case kChoice: {
        xmlChar *oldvalue = st->value;
        xmlChar *oldend = st->endvalue;
        ctxt->flags |= kValidIgnorable;
        // A choice without alternatives fails, because the loop then leaves this -1 in place.
        ret = -1;
        for (Define *alt = def->content; alt != nullptr; alt = alt->next) {
            // Each alternative starts from the same token, whatever the one before it took.
            st->value = oldvalue;
            st->endvalue = oldend;
            ret = validateValue(ctxt, alt);
            if (ret == 0) break;
        }
        ctxt->flags = oldflags;
        if (ret == 0) {
            popValidErrors(ctxt, errNr);
        } else {
            st->value = oldvalue;
            st->endvalue = oldend;
            if (!(oldflags & kValidIgnorable)) dumpValidErrors(ctxt);
        }
        break;
    }
    default:
        // sideEffects counts what happens outside the states. validateAbsentAttributes compares it
        // to tell whether a walk may be summarised.
        ctxt->sideEffects++;
        unimplemented(__LINE__);
        ret = -1;
        break;
    }
    ctxt->depth--;
    return ret;
}

int validateAttribute(ValidCtxt *ctxt, Define *def) noexcept {
    ValidState *st = ctxt->state;
    // Used attributes are taken out of the state, so at 0 the search can be skipped. A missing
    // attribute stacks no error here; validateElement adds one for the whole attribute list.
    if (st->nbAttrLeft <= 0) return -1;
    int found = -1;
    for (int i = 0; i < st->nbAttrs && found < 0; i++) {
        xmlAttrPtr a = st->attrs[i];
        if (a == nullptr) continue;
        if (def->name != nullptr) {
            if (!xmlStrEqual(def->name, a->name)) continue;
            // A pattern with a null or empty namespace wants an attribute without one, not an
            // attribute of any namespace.
            bool nsOk = def->ns == nullptr || def->ns[0] == 0
                            ? a->ns == nullptr
                            : a->ns != nullptr && xmlStrEqual(def->ns, a->ns->href);
            if (nsOk) found = i;
        } else if (matchAttributeName(def, a) == 1) {
            found = i;
        }
    }
    if (found < 0) return -1;
    xmlAttrPtr prop = st->attrs[found];
    xmlChar *value = xmlNodeListGetString(prop->doc, prop->children, 1);
    xmlChar *oldvalue = st->value;
    xmlChar *oldend = st->endvalue;
    xmlNodePtr oldseq = st->seq;
    st->value = value;
    st->endvalue = nullptr;
    // While the value is checked, the attribute itself stands in as the current node, which
    // validateValue passes on to the datatype check. A null value is read there as the empty
    // string.
    st->seq = reinterpret_cast<xmlNodePtr>(prop);
    int ret = def->content != nullptr ? validateValueList(ctxt, def->content) : 0;
    st->value = oldvalue;
    st->endvalue = oldend;
    st->seq = oldseq;
    xmlFree(value);
    if (ret == 0) {
        // Only a match takes the attribute out. The slot is set to null and the array keeps its
        // length, so the indexes of the others stay as they are.
        st->attrs[found] = nullptr;
        st->nbAttrLeft--;
    }
    return ret;
}

int validateAttributeList(ValidCtxt *ctxt, Define *defs) noexcept {
    int ret = 0;
    bool more = false;
    // Plain attribute patterns go first, because they need the single ctxt->state, while optionals
    // and choices may leave a list of states behind. A failure does not end this pass, nor does it
    // keep the second one from running.
    for (Define *cur = defs; cur != nullptr; cur = cur->next) {
        if (cur->type == kAttribute) {
            if (ctxt->state == nullptr || validateAttribute(ctxt, cur) != 0) ret = -1;
        } else {
            more = true;
        }
    }
    if (!more) return ret;
    for (Define *cur = defs; cur != nullptr; cur = cur->next) {
        if (cur->type == kAttribute) continue;
        if (ctxt->state == nullptr && ctxt->states == nullptr) {
            addValidError(ctxt, XML_RELAXNG_ERR_NOSTATE, nullptr, nullptr, 0);
            return -1;
        }
        if (validateDefinition(ctxt, cur) != 0) return -1;
    }
    return ret;
}

// The element end check of the current state: no child nor attribute left.
int validateElementEnd(ValidCtxt *ctxt, bool log) noexcept {
    ValidState *st = ctxt->state;
    if (st->seq != nullptr) {
        // The position moves past ignorable nodes for good, so a seq that is still set afterwards
        // stands for real content. validateElement relies on this when it scores states.
        st->seq = skipIgnorable(ctxt, st->seq);
        if (st->seq != nullptr) {
            if (log)
                addValidError(ctxt, XML_RELAXNG_ERR_EXTRACONTENT, st->node->name, st->seq->name, 0);
            return -1;
        }
    }
    for (int i = 0; i < st->nbAttrs; i++) {
        if (st->attrs[i] != nullptr) {
            if (log)
                addValidError(ctxt, XML_RELAXNG_ERR_INVALIDATTR, st->attrs[i]->name, st->node->name,
                              0);
            // The value depends on the slot, so slot 0 gives -1 and slot 2 gives -3. Callers can
            // only test for 0.
            return -1 - i;
        }
    }
    return 0;
}

// Concatenates the text children from node on; NULL with *bad set when an
// element child is met (or memory fails, *bad then stays false).
xmlChar *gatherText(xmlNodePtr node, bool *bad) noexcept {
    xmlChar *content = nullptr;
    *bad = false;
    for (xmlNodePtr child = node; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            xmlFree(content);
            *bad = true;
            return nullptr;
        }
        if (isText(child) && child->content != nullptr) {
            content = xmlStrcat(content, child->content);
            if (content == nullptr) return nullptr;
        }
    }
    // No text at all gives an empty string, since null is kept for failures.
    if (content == nullptr) content = xmlStrdup(asXml(""));
    return content;
}

bool elementListMatches(ValidCtxt *ctxt, xmlNodePtr node, Define **defs) noexcept {
    if (defs == nullptr) return false;
    for (Define **d = defs; *d != nullptr; d++) {
        Define *m = *d;
        if (node->type == XML_ELEMENT_NODE && m->type == kElement) {
            // This is only a probe for a member that would take the node, so kValidNoErrors is on
            // during the name test and the flags are put back at once.
            int oldflags = ctxt->flags;
            ctxt->flags |= kValidNoErrors;
            int r = matchElementName(ctxt, m, node);
            ctxt->flags = oldflags;
            if (r == 1) return true;
        } else if (isText(node) &&
                   (m->type == kText || m->type == kData || m->type == kValue || m->type == kList)) {
            return true;
        }
    }
    return false;
}

// Called by the automaton execution when a child element takes a
// transition: the element pattern is validated against that child.
void compiledElementCallback(xmlRegExecCtxtPtr, const xmlChar *token, void *transdata,
                             void *inputdata) {
    auto *ctxt = static_cast<ValidCtxt *>(inputdata);
    auto *define = static_cast<Define *>(transdata);
    if (ctxt == nullptr) {
        std::fprintf(stderr, "callback on %s missing context\n", asChars(token));
        return;
    }
    if (define == nullptr) {
        // A text transition carries the token "#text" and no pattern, and there is nothing further
        // to validate for it.
        if (token != nullptr && token[0] == '#') return;
        std::fprintf(stderr, "callback on %s missing define\n", asChars(token));
        ctxt->sideEffects++;
        if (ctxt->errNo == 0) ctxt->errNo = XML_RELAXNG_ERR_INTERNAL;
        return;
    }
    if (define->type != kElement) {
        std::fprintf(stderr, "callback on %s define is not element\n", asChars(token));
        ctxt->sideEffects++;
        if (ctxt->errNo == 0) ctxt->errNo = XML_RELAXNG_ERR_INTERNAL;
        return;
    }
    int ret = validateDefinition(ctxt, define);
    // The callback cannot return a result, so a failure is left in ctxt->perr, where
    // runCompiledModel picks it up once the children are through.
    if (ret != 0) ctxt->perr = ret;
}

// Runs an element's children through its compiled content model; the
// sequence left (NULL when all was consumed) goes to *seq.
int runCompiledModel(ValidCtxt *ctxt, Define *def, xmlNodePtr node, xmlNodePtr *seq) noexcept {
    // The children run on a state of their own, while the states holding the attribute results are
    // set aside and put back at the end. perr is saved too, because elements further down run
    // their own models through the callback.
    ValidState *run = newValidState(ctxt, node);
    if (run == nullptr) return -1;
    ValidState *keptState = ctxt->state;
    ValidStates *keptStates = ctxt->states;
    ctxt->state = run;
    ctxt->states = nullptr;
    int oldperr = ctxt->perr;
    ctxt->perr = 0;
    int ret = 0;
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(def->contModel, compiledElementCallback, ctxt);
    if (exec == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_MEMORY, asXml("validating\n"), nullptr, 0);
        ret = -1;
    }
    for (xmlNodePtr child = node->children; child != nullptr && ret == 0; child = child->next) {
        ctxt->state->seq = child;
        int r = 0;
        if (isText(child)) {
            // Blank text between elements is passed over and never reaches the automaton. Comments
            // and other node types match neither branch and leave r at 0.
            if (xmlIsBlankNode(child)) continue;
            r = xmlRegExecPushString(exec, asXml("#text"), ctxt);
            if (r < 0) addValidError(ctxt, XML_RELAXNG_ERR_TEXTWRONG, node->name, nullptr, 0);
        } else if (child->type == XML_ELEMENT_NODE) {
            if (child->ns != nullptr && child->ns->href != nullptr)
                r = xmlRegExecPushString2(exec, child->name, child->ns->href, ctxt);
            else
                r = xmlRegExecPushString(exec, child->name, ctxt);
            if (r < 0) addValidError(ctxt, XML_RELAXNG_ERR_ELEMWRONG, child->name, nullptr, 0);
        }
        if (r < 0 || ctxt->limit != nullptr) ret = -1;
        // The callback may have left alternatives behind: the model has
        // already chosen, so one state is enough to carry the position.
        if (ctxt->state == nullptr && ctxt->states != nullptr) {
            ValidStates *list = ctxt->states;
            ctxt->states = nullptr;
            ctxt->state = list->tabState[0];
            for (int i = 1; i < list->nbState; i++) freeValidState(ctxt, list->tabState[i]);
            list->nbState = 0;
            freeValidStates(ctxt, list);
        }
        if (ctxt->state == nullptr) ret = -1;
    }
    if (ret == 0) {
        // A null string tells the automaton that the input is over. 1 means it stopped in a final
        // state and 0 that more elements were expected, as when the last required child is
        // missing.
        int r = xmlRegExecPushString(exec, nullptr, nullptr);
        if (r == 1) {
            ctxt->state->seq = nullptr;
        } else if (r == 0) {
            addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, asXml(""), nullptr, 0);
            if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
            ret = -1;
        } else {
            ret = -1;
        }
    }
    if (exec != nullptr) xmlRegFreeExecCtxt(exec);
    // The automaton may accept the sequence of names although one child failed its own pattern;
    // perr carries that failure.
    if (ret == 0 && ctxt->perr != 0) ret = ctxt->perr;
    ctxt->perr = oldperr;
    *seq = ctxt->state != nullptr ? ctxt->state->seq : nullptr;
    dropCurrent(ctxt);
    ctxt->state = keptState;
    ctxt->states = keptStates;
    return ret;
}

// Whether the state has a plainly named attribute pattern's attribute
// left, as the attribute validation would look for it.
bool hasAttributeLeft(const ValidState *st, const Define *def) noexcept {
    // The name and namespace rules have to agree with those in validateAttribute. Otherwise an
    // attribute that is present could be taken for absent and its pattern skipped.
    if (st->nbAttrLeft <= 0) return false;
    bool noNs = def->ns == nullptr || def->ns[0] == 0;
    for (int i = 0; i < st->nbAttrs; i++) {
        xmlAttrPtr a = st->attrs[i];
        if (a == nullptr || !xmlStrEqual(def->name, a->name)) continue;
        if (noNs ? a->ns == nullptr : a->ns != nullptr && xmlStrEqual(def->ns, a->ns->href))
            return true;
    }
    return false;
}

// For an optional holding one attribute pattern with a plain name (possibly
// behind references) that the current state does not carry: the
// interpreter calls that walking its content takes (the walk would find
// nothing, stack nothing and leave the state as it was); else 0.
int absentAttributeCalls(ValidCtxt *ctxt, Define *def) noexcept {
    if (def->type != kOptional || def->content == nullptr || def->content->next != nullptr ||
        ctxt->limit != nullptr || ctxt->state == nullptr)
        return 0;
    Define *d = def->content;
    int calls = 1;
    // For an optional whose reference leads to a define holding the attribute, the count is 1 at
    // the reference, 2 at the define and 3 at the attribute. The optional's own call is not in it.
    while (d->content != nullptr && calls < kMaxValidDepth &&
           (d->type == kRef || d->type == kParentRef || d->type == kExternalRef ||
            d->type == kNoop || (d->type == kDef && d->content->next == nullptr))) {
        d = d->content;
        calls++;
    }
    if (d->type != kAttribute || d->name == nullptr || d->nameClass != nullptr ||
        hasAttributeLeft(ctxt->state, d))
        return 0;
    return calls;
}

// One child taken by an interleave: the node, the next link it had before the chains were made,
// and the member it went to.
struct Relink {
    xmlNodePtr node;
    xmlNodePtr next;
    int group;
};

int validateInterleave(ValidCtxt *ctxt, Define *def) noexcept {
    auto *part = static_cast<Partition *>(def->data);
    if (part == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_INTERNODATA, nullptr, nullptr, 0);
        return -1;
    }
    int oldflags = ctxt->flags;
    int errNr = ctxt->errNr;
    if (def->dflags & kFlagMixed) {
        ctxt->flags |= kValidMixed;
        // With two members, one of them text, the children need no sorting. The member that is not
        // text runs directly on the siblings.
        if (part->nbgroups == 2) {
            ctxt->state->seq = skipIgnorable(ctxt, ctxt->state->seq);
            InterleaveGroup *g = part->groups[0]->rule->type == kText ? part->groups[1]
                                                                       : part->groups[0];
            int ret = validateDefinition(ctxt, g->rule);
            if (ret == 0 && ctxt->state != nullptr)
                ctxt->state->seq = skipIgnorable(ctxt, ctxt->state->seq);
            ctxt->flags = oldflags;
            return ret;
        }
    }
    int n = part->nbgroups;
    // Up to 16 members fit on the stack; more of them need a block that is freed at the end.
    xmlNodePtr few[16];
    auto *first = n <= 16 ? few
                          : static_cast<xmlNodePtr *>(xmlMalloc(sizeof(xmlNodePtr) * n));
    Relink *links = nullptr;
    int nbLinks = 0;
    int maxLinks = 0;
    if (first == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_MEMORY, asXml("validating\n"), nullptr, 0);
        ctxt->flags = oldflags;
        return -1;
    }
    // Members that take no node (attributes only) leave the nodes alone.
    bool takesNodes = false;
    for (int i = 0; i < n; i++) {
        first[i] = nullptr;
        if (part->groups[i]->defs != nullptr) takesNodes = true;
    }
    int ret = 0;
    xmlNodePtr cur = skipIgnorable(ctxt, ctxt->state->seq);
    while (cur != nullptr && takesNodes) {
        int g = -1;
        if ((part->flags == 1 || part->flags == 3) && part->triage != nullptr) {
            // Slots are stored one higher than the member index, so that a null lookup, which
            // reads as 0, means no member. With three members, slot 2 is member 1. When flags is
            // 3, the hit is checked again against the member's own patterns.
            auto slot = reinterpret_cast<intptr_t>(triageLookup(ctxt, part->triage, cur));
            if (slot > 0 && slot <= n) {
                g = static_cast<int>(slot) - 1;
                if (part->flags == 3 && !elementListMatches(ctxt, cur, part->groups[g]->defs))
                    g = -1;
            }
        } else {
            // Without a usable table the members are tried in order and the first that fits takes
            // the node.
            for (int i = 0; i < n && g < 0; i++)
                if (elementListMatches(ctxt, cur, part->groups[i]->defs)) g = i;
        }
        // The first node no member wants ends the interleave. It becomes stop, where the patterns
        // after the interleave carry on.
        if (g < 0) break;
        if (nbLinks == maxLinks) {
            int cap = maxLinks == 0 ? 16 : maxLinks * 2;
            auto *grown = static_cast<Relink *>(xmlRealloc(links, sizeof(Relink) * cap));
            if (grown == nullptr) {
                addValidError(ctxt, XML_RELAXNG_ERR_MEMORY, asXml("validating\n"), nullptr, 0);
                ret = -1;
                break;
            }
            links = grown;
            maxLinks = cap;
        }
        // The original next link is recorded before any link is changed, as the chains below
        // overwrite it.
        links[nbLinks++] = Relink{cur, cur->next, g};
        cur = skipIgnorable(ctxt, cur->next);
    }
    xmlNodePtr stop = cur;
    // Each member's nodes become a chain of their own while its rule runs;
    // runs kept meanwhile rest on those links.
    long oldLinkId = ctxt->linkId;
    if (ret == 0 && nbLinks > 0) ctxt->linkId = ++ctxt->linkIds;
    if (ret == 0) {
        // Children a1, b1, a2, b2 for members A and B become the chains a1, a2 and b1, b2, each
        // ended by null. A member without nodes keeps a null first entry.
        for (int i = 0; i < n; i++) {
            xmlNodePtr last = nullptr;
            for (int k = 0; k < nbLinks; k++) {
                if (links[k].group != i) continue;
                if (last == nullptr)
                    first[i] = links[k].node;
                else
                    last->next = links[k].node;
                last = links[k].node;
            }
            if (last != nullptr) last->next = nullptr;
        }
    }
    ValidState *oldstate = ctxt->state;
    // The members work on a copy, so that a failure can put the untouched oldstate back.
    ValidState *work = ret == 0 ? copyValidState(ctxt, oldstate) : nullptr;
    if (ret == 0 && work == nullptr) ret = -1;
    ctxt->state = work;
    for (int i = 0; i < n && ret == 0; i++) {
        // The state goes from member to member, so attributes taken by one are gone for the next.
        // Only the position is reset to the member's own chain.
        ctxt->state->seq = first[i];
        // An optional attribute the element does not carry, on a member
        // without nodes: its walk would change nothing.
        if (first[i] == nullptr && ctxt->states == nullptr) {
            int calls = absentAttributeCalls(ctxt, part->groups[i]->rule);
            if (calls > 0 && ctxt->steps + 1 + calls <= ctxt->maxSteps &&
                ctxt->depth + 1 + calls <= kMaxValidDepth) {
                ctxt->steps += 1 + calls;
                continue;
            }
        }
        ret = validateDefinition(ctxt, part->groups[i]->rule);
        if (ret != 0) break;
        bool open = def->parent != nullptr && def->parent->type == kDef &&
                    xmlStrEqual(def->parent->name, asXml("open-name-class"));
        if (ctxt->state != nullptr) {
            xmlNodePtr left = skipIgnorable(ctxt, ctxt->state->seq);
            if (left != nullptr && !open) {
                addValidError(ctxt, XML_RELAXNG_ERR_INTEREXTRA, left->name, nullptr, 0);
                ret = -1;
            }
        } else if (ctxt->states != nullptr) {
            ValidStates *list = ctxt->states;
            int best = -1;
            int bestConsumed = -1;
            // Just one alternative goes on to the next member. States that used up their whole
            // chain win over the others, and among equals the one with fewest attributes left is
            // taken, the later one on a tie.
            for (int k = 0; k < list->nbState; k++) {
                ValidState *s = list->tabState[k];
                ctxt->state = s;
                bool consumed = skipIgnorable(ctxt, s->seq) == nullptr;
                if (consumed && (bestConsumed < 0 ||
                                 s->nbAttrLeft <= list->tabState[bestConsumed]->nbAttrLeft))
                    bestConsumed = k;
                if (best < 0 || s->nbAttrLeft <= list->tabState[best]->nbAttrLeft) best = k;
            }
            int keep = bestConsumed >= 0 ? bestConsumed : best;
            ValidState *kept = list->tabState[keep];
            for (int k = 0; k < list->nbState; k++)
                if (k != keep) freeValidState(ctxt, list->tabState[k]);
            list->nbState = 0;
            freeValidStates(ctxt, list);
            ctxt->states = nullptr;
            ctxt->state = kept;
            if (bestConsumed < 0) {
                xmlNodePtr left = skipIgnorable(ctxt, kept->seq);
                addValidError(ctxt, XML_RELAXNG_ERR_INTEREXTRA,
                              left != nullptr ? left->name : asXml("noname"), nullptr, 0);
                ret = -1;
            }
        } else {
            ret = -1;
        }
    }
    // The document's sibling links must be put back whatever the result, which is why the loops
    // above leave by break and not by return.
    for (int k = nbLinks - 1; k >= 0; k--) links[k].node->next = links[k].next;
    ctxt->linkId = oldLinkId;
    xmlFree(links);
    if (first != few) xmlFree(first);
    if (ret == 0) {
        // On success the position is the first node outside the interleave and the old state is
        // released. On failure the old state becomes current again, still at its former position.
        ctxt->state->seq = stop;
        freeValidState(ctxt, oldstate);
        popValidErrors(ctxt, errNr);
    } else {
        dropCurrent(ctxt);
        ctxt->state = oldstate;
        addValidError(ctxt, XML_RELAXNG_ERR_INTERSEQ, nullptr, nullptr, 0);
        ret = -1;
    }
    ctxt->flags = oldflags;
    return ret;
}

int validateElement(ValidCtxt *ctxt, Define *def) noexcept {
    int errNr = ctxt->errNr;
    xmlNodePtr node = skipIgnorable(ctxt, ctxt->state->seq);
    if (node == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, def->name, nullptr, 0);
        if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
        return -1;
    }
    if (node->type != XML_ELEMENT_NODE) {
        addValidError(ctxt, XML_RELAXNG_ERR_NOTELEM, nullptr, nullptr, 0);
        if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
        return -1;
    }
    // The node has already matched this very pattern during this run, so it is accepted without
    // another walk. clearPsvi removes the marks before each run, which keeps results of an earlier
    // one from counting.
    if (node->psvi == def) {
        ctxt->state->seq = skipIgnorable(ctxt, node->next);
        popValidErrors(ctxt, errNr);
        popNodeErrors(ctxt, node);
        return 0;
    }
    if (matchElementName(ctxt, def, node) <= 0) {
        if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
        return -1;
    }
    // The name fits, so errors that only said other patterns wanted another element no longer
    // matter.
    popValidErrors(ctxt, errNr);
    popNodeErrors(ctxt, node);
    int oldflags = ctxt->flags;
    // Mixed content was granted by the parent's pattern and does not carry over to the inside of
    // this element.
    ctxt->flags &= ~kValidMixed;
    ValidState *state = newValidState(ctxt, node);
    if (state == nullptr) {
        ctxt->flags = oldflags;
        if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
        return -1;
    }
    ValidState *oldstate = ctxt->state;
    ValidStates *oldstates = ctxt->states;
    ctxt->state = state;
    ctxt->states = nullptr;
    int ret = 0;
    // A failure in the attributes does not end the work: the content is still checked as long as a
    // state is left, so its errors can be reported too.
    if (def->attrs != nullptr && validateAttributeList(ctxt, def->attrs) != 0) {
        ret = -1;
        addValidError(ctxt, XML_RELAXNG_ERR_ATTRVALID, node->name, nullptr, 0);
    }
    if (def->contModel != nullptr && (ctxt->state != nullptr || ctxt->states != nullptr)) {
        xmlNodePtr left = nullptr;
        if (runCompiledModel(ctxt, def, node, &left) != 0) ret = -1;
        // The compiled model looks at the children and not at the attributes, so its end position
        // holds for each of the attribute alternatives.
        if (ctxt->state != nullptr) ctxt->state->seq = left;
        if (ctxt->states != nullptr)
            for (int i = 0; i < ctxt->states->nbState; i++) ctxt->states->tabState[i]->seq = left;
    } else if (def->content != nullptr && (ctxt->state != nullptr || ctxt->states != nullptr)) {
        if (validateDefinitionList(ctxt, def->content) != 0) {
            ret = -1;
            bool none = ctxt->state == nullptr && ctxt->states == nullptr;
            // The parent's state is lent for stacking the error when no state is left, and taken
            // away again, because the end check below would otherwise free it.
            if (none) ctxt->state = oldstate;
            addValidError(ctxt, XML_RELAXNG_ERR_CONTENTVALID, node->name, nullptr, 0);
            if (none) ctxt->state = nullptr;
        }
    }
    if (ctxt->states != nullptr) {
        ValidStates *list = ctxt->states;
        ctxt->states = nullptr;
        bool found = false;
        // It is enough that one alternative has neither content nor attributes left over.
        for (int i = 0; i < list->nbState && !found; i++) {
            ctxt->state = list->tabState[i];
            if (validateElementEnd(ctxt, false) == 0) found = true;
        }
        // If none fits, the state nearest to success supplies the error. Leftover content scores
        // 100000 and otherwise the number of attributes left counts, so a state with two
        // attributes over is preferred to one with a child over.
        if (!found) {
            int best = 0;
            int bestScore = 1000000;
            for (int i = 0; i < list->nbState; i++) {
                ValidState *s = list->tabState[i];
                int score = s->seq != nullptr ? 100000 : s->nbAttrLeft;
                if (score < bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
            ctxt->flags |= kValidIgnorable;
            ctxt->state = list->tabState[best];
            validateElementEnd(ctxt, true);
            ret = -1;
        }
        ctxt->state = nullptr;
        freeList(ctxt, list);
    } else if (ctxt->state != nullptr) {
        if (ret == 0 && validateElementEnd(ctxt, true) != 0) ret = -1;
        freeValidState(ctxt, ctxt->state);
        ctxt->state = nullptr;
    }
    if (ret == 0) {
        // The mark on the node lies outside the states, so it has to be noted while a run is being
        // recorded.
        if (ctxt->recording > 0)
            memoNote(ctxt, MemoNote{kNoteWrite, 0, 0, true, node, def, nullptr});
        node->psvi = def;
    }
    ctxt->flags = oldflags;
    ctxt->state = oldstate;
    ctxt->states = oldstates;
    // The parent moves past this element even when it failed, so its next siblings can be looked
    // at.
    if (oldstate != nullptr) oldstate->seq = skipIgnorable(ctxt, node->next);
    if (ret != 0) {
        // If no alternative is being tried, the errors are reported now and the result becomes 0,
        // so validation goes on behind the element. xmlRelaxNGValidateDoc tests errNo before it
        // answers that the document is valid.
        if (!(ctxt->flags & kValidIgnorable)) {
            dumpValidErrors(ctxt);
            ret = 0;
        }
    } else {
        popValidErrors(ctxt, errNr);
    }
    return ret;
}

int validateOptional(ValidCtxt *ctxt, Define *def) noexcept {
    // An optional attribute the element does not carry.
    int calls = absentAttributeCalls(ctxt, def);
    if (calls > 0 && ctxt->steps + calls <= ctxt->maxSteps &&
        ctxt->depth + calls <= kMaxValidDepth) {
        ctxt->steps += calls;
        return 0;
    }
    int errNr = ctxt->errNr;
    int oldflags = ctxt->flags;
    // The copy is the state in which the optional part was left out. It becomes the only state if
    // the content fails, and otherwise one more alternative beside the states the content
    // produced.
    ValidState *saved = copyValidState(ctxt, ctxt->state);
    if (saved == nullptr) return -1;
    ctxt->flags |= kValidIgnorable;
    int ret = validateDefinitionList(ctxt, def->content);
    ctxt->flags = oldflags;
    if (ret != 0) {
        dropCurrent(ctxt);
        ctxt->state = saved;
        popValidErrors(ctxt, errNr);
        return 0;
    }
    // A present attribute named plainly has no other taker in its group:
    // the state that skipped it could never succeed, so it is not kept
    // (this keeps k optional attributes from making 2^k states).
    Define *only = def->content;
    bool plainAttribute = only != nullptr && only->next == nullptr && only->type == kAttribute &&
                          only->name != nullptr && only->nameClass == nullptr;
    if (plainAttribute && ctxt->state != nullptr) {
        freeValidState(ctxt, saved);
    } else {
        if (ctxt->states == nullptr) {
            ValidStates *list = newValidStates(ctxt, 1);
            if (list == nullptr) {
                freeValidState(ctxt, saved);
                return -1;
            }
            addValidState(ctxt, list, ctxt->state);
            ctxt->state = nullptr;
            ctxt->states = list;
        }
        if (addValidState(ctxt, ctxt->states, saved) < 0) return -1;
        if (overStateBound(ctxt, ctxt->states)) {
            hitLimit(ctxt, kStateLimit);
            return -1;
        }
    }
    popValidErrors(ctxt, errNr);
    return 0;
}

int validateRepeat(ValidCtxt *ctxt, Define *def) noexcept {
    // At least one pass is required here and its failure is final; after it both kinds of
    // repetition are handled alike.
    if (def->type == kOneOrMore) {
        int ret = validateDefinitionList(ctxt, def->content);
        if (ret != 0) return ret;
    }
    int oldflags = ctxt->flags;
    ValidStates *result = newValidStates(ctxt, 1);
    if (result == nullptr) return -1;
    if (!gatherCurrent(ctxt, result, nullptr)) {
        freeList(ctxt, result);
        return -1;
    }
    ctxt->flags |= kValidIgnorable;
    int base = 0;
    bool ok = true;
    while (ok && ctxt->limit == nullptr) {
        // Each round extends only the states that the round before added, those from base to end.
        // Over three matching siblings the list starts with one state at the first, then gains
        // those at the second, the third and the end. The next round adds nothing and the loop
        // stops with four states.
        int end = result->nbState;
        bool added = false;
        for (int j = base; j < end && ok; j++) {
            // A copy is advanced, because the state in the list has to stay as the place where the
            // repetition may have stopped.
            ctxt->state = copyValidState(ctxt, result->tabState[j]);
            if (ctxt->state == nullptr) {
                ok = false;
                break;
            }
            if (validateDefinitionList(ctxt, def->content) == 0)
                ok = gatherCurrent(ctxt, result, &added);
            else
                dropCurrent(ctxt);
        }
        base = end;
        if (!added) break;
    }
    ctxt->flags = oldflags;
    if (!ok) {
        dropCurrent(ctxt);
        freeList(ctxt, result);
        return -1;
    }
    ctxt->states = result;
    return 0;
}

// When the alternative is, through references, an element pattern with a
// plain name that the node (the first one validation cannot ignore, or
// NULL) cannot match, the number of interpreter calls validating it would
// take (its element pattern last); else 0. Such an alternative only
// stacks one error and fails.
int failsByName(Define *alt, xmlNodePtr node, Define **element) noexcept {
    // plainCalls and plainElement hold an answer worked out earlier. 0 means there is none yet,
    // and a negative value that the alternative does not lead to a plainly named element.
    int calls = alt->plainCalls;
    Define *d = alt->plainElement;
    if (calls == 0) calls = plainElementOf(alt, &d);
    if (calls < 0) return 0;
    // Only the local name is compared. If it fits, the full walk decides about the namespace.
    if (node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrEqual(d->name, node->name))
        return 0;
    *element = d;
    return calls;
}

int validateChoice(ValidCtxt *ctxt, Define *def) noexcept {
    int errNr = ctxt->errNr;
    xmlNodePtr node = skipIgnorable(ctxt, ctxt->state->seq);
    // When the alternatives can be told apart by the next node, the table names the one that can
    // match. It runs on the current state itself, with no copies and no result list.
    if ((def->dflags & kFlagTriable) && def->data != nullptr && node != nullptr) {
        auto *alt = static_cast<Define *>(
            triageLookup(ctxt, static_cast<xmlHashTablePtr>(def->data), node));
        if (alt == nullptr) {
            addValidError(ctxt, XML_RELAXNG_ERR_ELEMWRONG, node->name, nullptr, 0);
            return -1;
        }
        return validateDefinition(ctxt, alt);
    }
    int oldflags = ctxt->flags;
    ctxt->flags |= kValidIgnorable;
    ValidState *oldstate = ctxt->state;
    ctxt->state = nullptr;
    ValidStates *result = nullptr;
    bool ok = true;
    bool element = node != nullptr && node->type == XML_ELEMENT_NODE;
    unsigned long long bit = element ? failBit(node->name) : 0;
    // Selects which of the prepared failure records applies: 0 for an element, 1 for no node, 2
    // for text. With -1 none is used and the alternative goes on to the name test or a full run.
    int at = element ? 0 : node == nullptr ? 1 : isText(node) && !ctxt->walkAll ? 2 : -1;
    for (Define *alt = def->content; alt != nullptr && ok; alt = alt->next) {
        // An alternative that can only fail on the node's name is not run:
        // its errors are stacked as its walk would (by the state it would
        // have), its steps and depth counted alike (where they would reach
        // a bound it runs).
        if (at >= 0 && alt->failKind[at] == 1 && ctxt->limit == nullptr &&
            ctxt->steps + alt->failSteps[at] <= ctxt->maxSteps &&
            ctxt->depth + alt->failDepth[at] <= kMaxValidDepth &&
            (at != 0 || !failNamesHold(alt, node->name, bit))) {
            ctxt->steps += alt->failSteps[at];
            ctxt->state = oldstate;
            for (int i = 0; i < alt->failEffectsNr[at]; i++) {
                const FailEffect &f = alt->failEffects[at][i];
                // The common case, a repeat of the error on top, stacks
                // nothing (unless runs being kept must see the test).
                if (ctxt->err != nullptr && ctxt->err->err == f.code &&
                    ctxt->err->node == oldstate->node && ctxt->recording == 0)
                    continue;
                if (f.code == XML_RELAXNG_ERR_ELEMNAME)
                    addValidError(ctxt, f.code, f.name, node->name, 0);
                else if (f.code == XML_RELAXNG_ERR_ELEMWRONG)
                    addValidError(ctxt, f.code, node->name, nullptr, 0);
                else
                    addValidError(ctxt, f.code, f.name, nullptr, 0);
            }
            ctxt->state = nullptr;
            continue;
        }
        Define *plain = nullptr;
        int calls = ctxt->limit == nullptr ? failsByName(alt, node, &plain) : 0;
        if (calls > 0 && ctxt->steps + calls <= ctxt->maxSteps &&
            ctxt->depth + calls <= kMaxValidDepth) {
            ctxt->steps += calls;
            ctxt->state = oldstate;
            if (node == nullptr)
                addValidError(ctxt, XML_RELAXNG_ERR_NOELEM, plain->name, nullptr, 0);
            else if (node->type != XML_ELEMENT_NODE)
                addValidError(ctxt, XML_RELAXNG_ERR_NOTELEM, nullptr, nullptr, 0);
            else
                addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, plain->name, node->name, 0);
            ctxt->state = nullptr;
            continue;
        }
        // Each alternative gets its own copy and a match does not end the loop. Which alternative
        // was right may only show in what follows, so the results of all that match are kept.
        ctxt->state = copyValidState(ctxt, oldstate);
        if (ctxt->state == nullptr) {
            ok = false;
            break;
        }
        if (validateDefinition(ctxt, alt) == 0) {
            if (result == nullptr) result = newValidStates(ctxt, 1);
            ok = result != nullptr && gatherCurrent(ctxt, result, nullptr);
        }
        dropCurrent(ctxt);
    }
    ctxt->flags = oldflags;
    if (!ok) {
        freeList(ctxt, result);
        ctxt->state = oldstate;
        return -1;
    }
    if (result == nullptr || result->nbState == 0) {
        freeList(ctxt, result);
        ctxt->state = oldstate;
        if (!(ctxt->flags & kValidIgnorable)) dumpValidErrors(ctxt);
        return -1;
    }
    // The alternatives hold copies, so the state they started from can go. If none matched, it was
    // put back as the current state instead.
    freeValidState(ctxt, oldstate);
    ctxt->states = result;
    popValidErrors(ctxt, errNr);
    return 0;
}

int validateText(ValidCtxt *ctxt, Define *def, int code, bool asValue) noexcept {
    ValidState *st = ctxt->state;
    bool bad = false;
    // A data, value or list pattern takes the text of all siblings from the current position on,
    // so an element among them rules it out.
    xmlChar *content = gatherText(st->seq, &bad);
    if (content == nullptr) {
        if (bad) {
            addValidError(ctxt, code, st->node->name, nullptr, 0);
        } else {
            addValidError(ctxt, XML_RELAXNG_ERR_MEMORY, asXml("validating\n"), nullptr, 0);
        }
        return -1;
    }
    int ret;
    if (!asValue) {
        ret = validateDatatype(ctxt, content, def, st->seq);
        if (ret != 0) {
            addValidError(ctxt, XML_RELAXNG_ERR_DATATYPE, def->name, nullptr, 0);
            ret = -1;
        }
    } else {
        xmlChar *oldvalue = st->value;
        xmlChar *oldend = st->endvalue;
        st->value = content;
        st->endvalue = def->type == kList ? content + xmlStrlen(content) : nullptr;
        ret = validateValue(ctxt, def);
        st->value = oldvalue;
        st->endvalue = oldend;
        if (ret != 0) {
            if (def->type == kList)
                addValidError(ctxt, XML_RELAXNG_ERR_LIST, nullptr, nullptr, 0);
            else
                addValidError(ctxt, XML_RELAXNG_ERR_VALUE, def->name, nullptr, 0);
            ret = -1;
        }
    }
    // gatherText read to the last sibling, so after a match nothing is left. On failure the
    // position stays for other alternatives.
    if (ret == 0) st->seq = nullptr;
    xmlFree(content);
    return ret;
}

// The interpreter proper: one pattern against the single current state.
int interpret(ValidCtxt *ctxt, Define *def) noexcept {
    if (def == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_NODEFINE, nullptr, nullptr, 0);
        return -1;
    }
    if (ctxt->state == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_NOSTATE, nullptr, nullptr, 0);
        return -1;
    }
    // A bound ends the run before anything is counted. Steps add up over the whole run, while
    // depth is taken back at the end of each call.
    if (ctxt->limit != nullptr) return -1;
    if (++ctxt->steps > ctxt->maxSteps) {
        hitLimit(ctxt, kStepLimit);
        return -1;
    }
    if (++ctxt->depth > kMaxValidDepth) {
        ctxt->depth--;
        hitLimit(ctxt, kDepthLimit);
        return -1;
    }
    int ret = -1;
    switch (def->type) {
    case kNotAllowed:
        break;
    case kEmpty:
        ret = 0;
        break;
    case kExcept:
    case kParam:
        ctxt->sideEffects++;
        unimplemented(__LINE__);
        break;
    case kText: {
        // Text, CDATA, comments and processing instructions are passed over together. The pattern
        // also matches when there are none of them.
        xmlNodePtr node = ctxt->state->seq;
        while (node != nullptr && (isText(node) || node->type == XML_COMMENT_NODE ||
                                   node->type == XML_PI_NODE))
            node = node->next;
        ctxt->state->seq = node;
        ret = 0;
        break;
    }
    case kElement:
        ret = validateElement(ctxt, def);
        break;
    case kOptional:
        ret = validateOptional(ctxt, def);
        break;
    case kOneOrMore:
    case kZeroOrMore:
        ret = validateRepeat(ctxt, def);
        break;
    case kChoice:
        ret = validateChoice(ctxt, def);
        break;
    case kDef: {
        // Defines are what references share: their runs go through the
        // memo.
        MemoMark mark;
        mark.entry = nullptr;
        // The memo is used only once a run has taken memoFrom steps, so short runs do without its
        // cost. A nonzero answer means that ret already holds the result and the content is not
        // walked.
        if (ctxt->steps >= ctxt->memoFrom && memoEnter(ctxt, def, &mark, &ret) != 0) break;
        ret = validateDefinitionList(ctxt, def->content);
        if (mark.entry != nullptr) memoLeave(ctxt, &mark, ret);
        break;
    }
    case kGroup:
        ret = validateDefinitionList(ctxt, def->content);
        break;
    case kStart:
    case kNoop:
    case kRef:
    case kExternalRef:
    case kParentRef: {
        // References to defines of one pattern only pass the state on:
        // the chain is crossed at once, its calls and nesting counted as
        // walking it would (short of the memo, which serves defines).
        Define *target = def->content;
        int passed = 0;
        // From a reference to a define holding one element, passed becomes 1 and the element is
        // validated at once. The cap of 64 also ends the loop if a chain leads back to itself.
        while (target != nullptr && target->content != nullptr && passed < 64 &&
               (target->type == kRef || target->type == kParentRef ||
                target->type == kExternalRef || target->type == kNoop ||
                (target->type == kDef && target->content->next == nullptr))) {
            target = target->content;
            passed++;
        }
        // The shortcut is taken only while counting the skipped calls stays within the bounds and
        // short of the memo. Otherwise the chain is walked call by call, so that a bound is hit at
        // the same step either way.
        if (passed > 0 && !ctxt->walkAll && ctxt->states == nullptr &&
            ctxt->steps + passed <= ctxt->maxSteps &&
            ctxt->steps + passed < ctxt->memoFrom && ctxt->depth + passed <= kMaxValidDepth) {
            ctxt->steps += passed;
            ctxt->depth += passed;
            ret = validateDefinition(ctxt, target);
            ctxt->depth -= passed;
        } else {
            ret = validateDefinition(ctxt, def->content);
        }
        break;
    }
    case kAttribute:
        ret = validateAttribute(ctxt, def);
        break;
    case kInterleave:
        ret = validateInterleave(ctxt, def);
        break;
    case kData:
        ret = validateText(ctxt, def, XML_RELAXNG_ERR_DATAELEM, false);
        break;
    case kValue:
        ret = validateText(ctxt, def, XML_RELAXNG_ERR_VALELEM, true);
        break;
    case kList:
        ret = validateText(ctxt, def, XML_RELAXNG_ERR_LISTELEM, true);
        break;
    default:
        ctxt->sideEffects++;
        unimplemented(__LINE__);
        break;
    }
    ctxt->depth--;
    return ret;
}

// An attribute pattern none of whose attributes the state has left: its
// summary when one was made, else a walk that is summarised when it
// qualifies (see rng_attrsums.cpp).
int validateAbsentAttributes(ValidCtxt *ctxt, Define *def) noexcept {
    ValidState *st = ctxt->state;
    xmlNodePtr seq = st->seq;
    xmlNodePtr skipped = skipIgnorable(ctxt, seq);
    AttrSummary *sum = attrSummary(ctxt, def, skipped != seq ? 1 : 0);
    if (sum == nullptr) return interpret(ctxt, def);
    // The flags are kept plus one, so a field of 0 fits no flags value and reads as no summary. A
    // summary made under other flags does not count.
    if (sum->flags == ctxt->flags + 1) {
        // The walk would stay within every bound and short of the memo.
        long reach = ctxt->steps + sum->steps;
        if (reach <= ctxt->maxSteps && reach < ctxt->memoFrom &&
            ctxt->depth + def->attrHeight <= kMaxValidDepth) {
            ctxt->steps += sum->steps;
            if (sum->skipped) st->seq = skipped;
            return 0;
        }
        return interpret(ctxt, def);
    }
    long steps = ctxt->steps;
    int flags = ctxt->flags;
    int errNr = ctxt->errNr;
    int errLow = ctxt->errLow;
    long sideEffects = ctxt->sideEffects;
    long linkIds = ctxt->linkIds;
    xmlNodePtr boundNode = ctxt->boundNode;
    xmlNodePtr node = st->node;
    int attrLeft = st->nbAttrLeft;
    xmlChar *value = st->value;
    xmlChar *endvalue = st->endvalue;
    // errLow is set to the present height of the error stack, so that the walk shows whether
    // errors below it were popped. Afterwards the lower of the two marks is kept for the caller.
    ctxt->errLow = errNr;
    int ret = interpret(ctxt, def);
    int low = ctxt->errLow;
    ctxt->errLow = low < errLow ? low : errLow;
    ValidState *after = ctxt->state;
    long taken = ctxt->steps - steps;
    // A walk qualifies only if it changed nothing but the step count and perhaps the position, and
    // that only past ignorable nodes. Repeating it then comes down to adding its steps and moving
    // seq. The count must be well inside int, the type it is stored as.
    if (ret == 0 && after != nullptr && ctxt->states == nullptr && ctxt->limit == nullptr &&
        ctxt->recording == 0 && ctxt->flags == flags && ctxt->errNr == errNr && low >= errNr &&
        ctxt->sideEffects == sideEffects && ctxt->linkIds == linkIds &&
        ctxt->boundNode == boundNode && ctxt->steps < ctxt->memoFrom && taken > 0 &&
        taken < INT_MAX / 2 && after->node == node && after->nbAttrLeft == attrLeft &&
        after->value == value && after->endvalue == endvalue &&
        (after->seq == seq || after->seq == skipped)) {
        sum->flags = flags + 1;
        sum->steps = static_cast<int>(taken);
        sum->skipped = after->seq != seq;
    }
    return ret;
}

int validateState(ValidCtxt *ctxt, Define *def) noexcept {
    // The summary path is open only to patterns with an attrSlot, for a single state that has none
    // of their attributes left, and not while a run is being recorded.
    if (def != nullptr && def->attrSlot > 0 && !ctxt->walkAll && ctxt->state != nullptr &&
        ctxt->limit == nullptr && ctxt->recording == 0 && attributesAbsent(ctxt->state, def))
        return validateAbsentAttributes(ctxt, def);
    return interpret(ctxt, def);
}

// The multi-state driver: one pattern against every current state.
int validateDefinition(ValidCtxt *ctxt, Define *def) noexcept {
    // A list of one is turned into a plain state, because interpret works on ctxt->state alone.
    // The list is emptied before it is given back, since the state lives on.
    if (ctxt->states != nullptr && ctxt->states->nbState == 1) {
        ctxt->state = ctxt->states->tabState[0];
        ctxt->states->nbState = 0;
        freeValidStates(ctxt, ctxt->states);
        ctxt->states = nullptr;
    }
    if (ctxt->states == nullptr) {
        int ret = validateState(ctxt, def);
        if (ctxt->states != nullptr && ctxt->states->nbState == 1) {
            ctxt->state = ctxt->states->tabState[0];
            ctxt->states->nbState = 0;
            freeValidStates(ctxt, ctxt->states);
            ctxt->states = nullptr;
        }
        return ret;
    }
    ValidStates *states = ctxt->states;
    ctxt->states = nullptr;
    ValidStates *result = newValidStates(ctxt, states->nbState);
    if (result == nullptr) {
        ctxt->states = states;
        return -1;
    }
    int oldflags = ctxt->flags;
    // With several alternatives, the failure of one is expected, so errors are held back during
    // the loop.
    ctxt->flags |= kValidIgnorable;
    bool ok = true;
    for (int i = 0; i < states->nbState; i++) {
        ctxt->state = states->tabState[i];
        // The state now belongs to the context, so its slot is cleared. It is either gathered into
        // result or released by dropCurrent. After a gathering failure the remaining states are
        // just released.
        states->tabState[i] = nullptr;
        if (ok && validateState(ctxt, def) == 0)
            ok = gatherCurrent(ctxt, result, nullptr);
        dropCurrent(ctxt);
    }
    states->nbState = 0;
    freeValidStates(ctxt, states);
    ctxt->flags = oldflags;
    // If no alternative survives, both state and states are null on return. Of three states with
    // one failing, the results of the other two form the new list.
    if (!ok || result->nbState == 0) {
        freeList(ctxt, result);
        return -1;
    }
    if (result->nbState == 1) {
        ctxt->state = result->tabState[0];
        result->nbState = 0;
        freeValidStates(ctxt, result);
    } else {
        ctxt->states = result;
    }
    return 0;
}

int validateDefinitionList(ValidCtxt *ctxt, Define *defs) noexcept {
    // An empty list is an error and not a match of nothing.
    if (defs == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_INTERNAL, asXml("NULL definition list"), nullptr, 0);
        return -1;
    }
    for (Define *cur = defs; cur != nullptr; cur = cur->next) {
        // A former pattern may have used up the states, and validateDefinition needs at least one.
        if (ctxt->state == nullptr && ctxt->states == nullptr) {
            addValidError(ctxt, XML_RELAXNG_ERR_NOSTATE, nullptr, nullptr, 0);
            return -1;
        }
        if (validateDefinition(ctxt, cur) != 0) return -1;
    }
    return 0;
}

// Clears the PSVI word of every element below top (iteratively); returns
// the number of nodes met.
long clearPsvi(xmlNodePtr top) noexcept {
    long count = 0;
    xmlNodePtr cur = top;
    while (cur != nullptr) {
        count++;
        if (cur->type == XML_ELEMENT_NODE) cur->psvi = nullptr;
        if (cur->children != nullptr &&
            (cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_NODE ||
             cur->type == XML_HTML_DOCUMENT_NODE)) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur != top && cur->next == nullptr) cur = cur->parent;
        // Climbing ends at top, so siblings of the starting node are not touched.
        if (cur == nullptr || cur == top) break;
        cur = cur->next;
    }
    return count;
}

}  // namespace

// This and the small functions after it open parts of the interpreter above to the rest of the
// library. They follow the same rules about the current states and 0 for a match.
int validatePattern(ValidCtxt *ctxt, Define *def) noexcept { return validateDefinition(ctxt, def); }

int validateAttributes(ValidCtxt *ctxt, Define *attrs) noexcept {
    return validateAttributeList(ctxt, attrs);
}

int checkElementEnd(ValidCtxt *ctxt, bool log) noexcept { return validateElementEnd(ctxt, log); }

// Uses the scoring of validateElement: leftover content counts 100000, otherwise the attributes
// left count, and the first lowest wins. The caller gets index 0 for an empty list too.
int bestEndState(ValidStates *states) noexcept {
    int best = 0;
    int bestScore = 1000000;
    for (int i = 0; i < states->nbState; i++) {
        ValidState *s = states->tabState[i];
        int score = s->seq != nullptr ? 100000 : s->nbAttrLeft;
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void dropStates(ValidCtxt *ctxt) noexcept { dropCurrent(ctxt); }

// Follows references to a plainly named element and counts the interpreter calls on the way, the
// element's own included. A reference to a define that holds the element gives 3. A define with
// several patterns ends the walk and gives -1, as does an element with a name class.
int plainElementOf(Define *def, Define **element) noexcept {
    Define *d = def;
    int calls = 1;
    // A reference validates its content; a define its content list.
    while (d != nullptr && d->content != nullptr && calls <= kMaxValidDepth &&
           (d->type == kRef || d->type == kParentRef || d->type == kExternalRef ||
            d->type == kNoop || (d->type == kDef && d->content->next == nullptr))) {
        d = d->content;
        calls++;
    }
    if (d == nullptr || d->type != kElement || d->name == nullptr || d->nameClass != nullptr)
        return -1;
    *element = d;
    return calls;
}

long clearPsviWords(xmlNodePtr top) noexcept { return clearPsvi(top); }

// Resets what one run counts and remembers. For 10 nodes the budget is 10000000 + 100000 =
// 10100000 steps, and the memo comes in after a tenth of it, 1010000 steps, or at once when it is
// forced.
void beginRun(ValidCtxt *ctxt, long nodes) noexcept {
    memoForget(ctxt);
    ctxt->limit = nullptr;
    ctxt->boundNode = nullptr;
    ctxt->steps = 0;
    ctxt->depth = 0;
    ctxt->maxSteps = kStepBase + kStepsPerNode * nodes;
    ctxt->memoFrom = ctxt->memoForced ? 0 : ctxt->maxSteps / 10;
}

void allowNodes(ValidCtxt *ctxt, long nodes) noexcept {
    // A new node in the stream: nodes of earlier pushes may be gone.
    memoForget(ctxt);
    // The budget grows with the added nodes while the steps taken so far stay counted.
    ctxt->maxSteps += kStepsPerNode * nodes;
    ctxt->memoFrom = ctxt->memoForced ? 0 : ctxt->maxSteps / 10;
}

bool reportLimit(ValidCtxt *ctxt) noexcept {
    if (ctxt->limit == nullptr) return false;
    // What was stacked before the bound is noise next to it.
    popValidErrors(ctxt, 0);
    int oldflags = ctxt->flags;
    // Both flags would keep the error back, and the bound has to be reported even if it was hit
    // while an alternative was being tried.
    ctxt->flags &= ~(kValidIgnorable | kValidNoErrors);
    addValidError(ctxt, XML_RELAXNG_ERR_INTERNAL, asXml(ctxt->limit), nullptr, 0);
    ctxt->flags = oldflags;
    return true;
}

}  // namespace ostrel2::relaxng

using namespace ostrel2::relaxng;

namespace ostrel2::relaxng {

// Runs only when idref is 1; otherwise there is nothing to check and the result is 0. The
// validation context is local, starts out as valid and borrows the caller's error callbacks and
// user data.
int checkReferences(ValidCtxt *ctxt, xmlDocPtr doc) noexcept {
    if (ctxt == nullptr || doc == nullptr || ctxt->idref != 1) return 0;
    xmlValidCtxt vctxt;
    std::memset(&vctxt, 0, sizeof(vctxt));
    vctxt.valid = 1;
    vctxt.error = ctxt->error;
    vctxt.warning = ctxt->warning;
    vctxt.userData = ctxt->userData;
    return xmlValidateDocumentFinal(&vctxt, doc) == 1 ? 0 : -1;
}

}  // namespace ostrel2::relaxng

extern "C" {

// Returns 0 for a valid document and 1 for one that is not, which includes a missing schema, a
// schema without start and a bound that was hit. -1 is kept for null arguments.
int xmlRelaxNGValidateDoc(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr) return -1;
    ostrel2::ensureInitialised();
    ctxt->doc = doc;
    if (ctxt->schema == nullptr) return 1;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    // Marks of an earlier run are removed first, since validateElement accepts a marked node
    // without looking at it. The same walk counts the nodes for beginRun.
    long nodes = clearPsvi(top);
    ctxt->errNo = 0;
    beginRun(ctxt, nodes);
    // A new run number lets triageLookup use its memo and makes older entries miss. It is set back
    // to 0 at the end.
    ctxt->triageRun = ++ctxt->triageRuns;
    int ret;
    Grammar *grammar = ctxt->schema->topgrammar;
    if (grammar == nullptr || grammar->start == nullptr) {
        addValidError(ctxt, XML_RELAXNG_ERR_NOGRAMMAR, nullptr, nullptr, 0);
        ret = -1;
    } else {
        // The start pattern is matched against a state without an element, that is at document
        // level.
        ctxt->state = newValidState(ctxt, nullptr);
        ret = validateDefinition(ctxt, grammar->start);
        if (ctxt->state != nullptr) {
            // The pattern may have matched and still left something behind the root. Only content
            // that cannot be ignored counts.
            if (ctxt->state->seq != nullptr &&
                skipIgnorable(ctxt, ctxt->state->seq) != nullptr && ret != -1) {
                addValidError(ctxt, XML_RELAXNG_ERR_EXTRADATA, nullptr, nullptr, 0);
                ret = -1;
            }
        } else if (ctxt->states != nullptr) {
            bool found = false;
            // One alternative that reached the end is enough.
            for (int i = 0; i < ctxt->states->nbState && !found; i++)
                if (skipIgnorable(ctxt, ctxt->states->tabState[i]->seq) == nullptr) found = true;
            if (!found) {
                if (ret != -1) addValidError(ctxt, XML_RELAXNG_ERR_EXTRADATA, nullptr, nullptr, 0);
                ret = -1;
            }
        }
        dropCurrent(ctxt);
    }
    if (ctxt->limit != nullptr) {
        // What was stacked before the bound is noise next to it.
        popValidErrors(ctxt, 0);
        int oldflags = ctxt->flags;
        ctxt->flags &= ~(kValidIgnorable | kValidNoErrors);
        addValidError(ctxt, XML_RELAXNG_ERR_INTERNAL, ostrel2::asXml(ctxt->limit), nullptr, 0);
        ctxt->flags = oldflags;
        ret = -1;
    }
    if (ret != 0) dumpValidErrors(ctxt);
    if (checkReferences(ctxt, doc) != 0) ret = -1;
    // validateElement answers 0 after reporting the errors of a failed element, so errNo is what
    // turns the final result into a failure.
    if (ret == 0 && ctxt->errNo != 0) ret = -1;
    clearPsvi(top);
    ctxt->triageRun = 0;
    return ret == 0 ? 0 : 1;
}

}  // extern "C"
