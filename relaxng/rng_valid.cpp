// The RELAX NG validation context: its public constructor, destructor and
// error channels, the error stack that holds errors met while alternatives
// are explored, the validation error texts, and element and attribute name
// matching.
#include <climits>
#include <cstdint>
#include <cstring>

#include <ostrel2/globals.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/init_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

// Formats with %s get an empty string in place of a null argument, because printf-style formatting
// of a null pointer is undefined.
const xmlChar *orEmpty(const xmlChar *s) noexcept { return s != nullptr ? s : asXml(""); }

// The text of an error code with its arguments, a new string or NULL.
xmlChar *errorText(int err, const xmlChar *arg1, const xmlChar *arg2) noexcept {
    const char *fmt = nullptr;
    // Both arguments are passed whatever the chosen format uses; printf ignores surplus ones, so a
    // format may take none, one or two strings, but no other kind of conversion. A new code needs
    // its arguments in the order its text names them: XML_RELAXNG_ERR_ELEMWRONGNS takes the
    // element name first, then the expected namespace.
    switch (err) {
        case XML_RELAXNG_OK: return nullptr;
        case XML_RELAXNG_ERR_MEMORY: fmt = "out of memory\n"; break;
        case XML_RELAXNG_ERR_TYPE: fmt = "failed to validate type %s\n"; break;
        case XML_RELAXNG_ERR_TYPEVAL: fmt = "Type %s doesn't allow value '%s'\n"; break;
        case XML_RELAXNG_ERR_DUPID: fmt = "ID %s redefined\n"; break;
        case XML_RELAXNG_ERR_TYPECMP: fmt = "failed to compare type %s\n"; break;
        case XML_RELAXNG_ERR_NOSTATE: fmt = "Internal error: no state\n"; break;
        case XML_RELAXNG_ERR_NODEFINE: fmt = "Internal error: no define\n"; break;
        case XML_RELAXNG_ERR_LISTEXTRA: fmt = "Extra data in list: %s\n"; break;
        case XML_RELAXNG_ERR_INTERNODATA: fmt = "Internal: interleave block has no data\n"; break;
        case XML_RELAXNG_ERR_INTERSEQ: fmt = "Invalid sequence in interleave\n"; break;
        case XML_RELAXNG_ERR_INTEREXTRA: fmt = "Extra element %s in interleave\n"; break;
        case XML_RELAXNG_ERR_ELEMNAME: fmt = "Expecting element %s, got %s\n"; break;
        case XML_RELAXNG_ERR_ELEMNONS: fmt = "Expecting a namespace for element %s\n"; break;
        case XML_RELAXNG_ERR_ELEMWRONGNS:
            fmt = "Element %s has wrong namespace: expecting %s\n";
            break;
        case XML_RELAXNG_ERR_ELEMEXTRANS: fmt = "Expecting no namespace for element %s\n"; break;
        case XML_RELAXNG_ERR_ELEMNOTEMPTY: fmt = "Expecting element %s to be empty\n"; break;
        case XML_RELAXNG_ERR_NOELEM: fmt = "Expecting an element %s, got nothing\n"; break;
        case XML_RELAXNG_ERR_NOTELEM: fmt = "Expecting an element got text\n"; break;
        case XML_RELAXNG_ERR_ATTRVALID: fmt = "Element %s failed to validate attributes\n"; break;
        case XML_RELAXNG_ERR_CONTENTVALID: fmt = "Element %s failed to validate content\n"; break;
        case XML_RELAXNG_ERR_EXTRACONTENT: fmt = "Element %s has extra content: %s\n"; break;
        case XML_RELAXNG_ERR_INVALIDATTR: fmt = "Invalid attribute %s for element %s\n"; break;
        case XML_RELAXNG_ERR_DATAELEM: fmt = "Datatype element %s has child elements\n"; break;
        case XML_RELAXNG_ERR_VALELEM: fmt = "Value element %s has child elements\n"; break;
        case XML_RELAXNG_ERR_LISTELEM: fmt = "List element %s has child elements\n"; break;
        case XML_RELAXNG_ERR_DATATYPE: fmt = "Error validating datatype %s\n"; break;
        case XML_RELAXNG_ERR_VALUE: fmt = "Error validating value %s\n"; break;
        case XML_RELAXNG_ERR_LIST: fmt = "Error validating list\n"; break;
        case XML_RELAXNG_ERR_NOGRAMMAR: fmt = "No top grammar defined\n"; break;
        case XML_RELAXNG_ERR_EXTRADATA: fmt = "Extra data in the document\n"; break;
        case XML_RELAXNG_ERR_LACKDATA: fmt = "Datatype element %s contains no data\n"; break;
        case XML_RELAXNG_ERR_INTERNAL: fmt = "Internal error: %s\n"; break;
        case XML_RELAXNG_ERR_ELEMWRONG: fmt = "Did not expect element %s there\n"; break;
        case XML_RELAXNG_ERR_TEXTWRONG: fmt = "Did not expect text in element %s content\n"; break;
        default: fmt = "Unknown error !\n"; break;
    }
    // The text is built in a fixed buffer, so long names or values are cut to fit its 1000 bytes,
    // and only the used part is copied to the heap for the caller to free.
    xmlChar buf[1000];
    buf[0] = 0;
    xmlStrPrintf(buf, sizeof(buf), fmt, orEmpty(arg1), orEmpty(arg2));
    if (buf[0] == 0) xmlStrPrintf(buf, sizeof(buf), "Unknown error code %d\n", err);
    return xmlStrdup(buf);
}

// Sends one error to the application at once. The structured channel wins over the generic one
// when both are set. A null text, as for XML_RELAXNG_OK, ends the call before errNo or sideEffects
// change.
void showValidError(ValidCtxt *ctxt, int err, xmlNodePtr node, xmlNodePtr child,
                    const xmlChar *arg1, const xmlChar *arg2) noexcept {
    if (ctxt->flags & kValidNoErrors) return;
    xmlChar *msg = errorText(err, arg1, arg2);
    if (msg == nullptr) return;
    ctxt->sideEffects++;
    // Only the first code is kept, so later, often consequent, errors do not overwrite the one
    // that started the failure.
    if (ctxt->errNo == XML_RELAXNG_OK) ctxt->errNo = err;
    xmlStructuredErrorFunc schannel = ctxt->serror;
    xmlGenericErrorFunc channel = schannel != nullptr ? nullptr : ctxt->error;
    // The report points at the child being matched when there is one, otherwise at its parent. The
    // text goes through "%s" because it may hold names or values from the document, and a percent
    // sign in them must not be read as a conversion.
    __xmlRaiseError(schannel, channel, ctxt->userData, nullptr,
                    child != nullptr ? child : node, XML_FROM_RELAXNGV, err, XML_ERR_ERROR,
                    nullptr, 0, asChars(arg1), asChars(arg2), nullptr, 0, 0, "%s", asChars(msg));
    xmlFree(msg);
}

// Bit 1 of flags marks arguments that the entry owns as copies; without it they are borrowed and
// merely forgotten. Clearing the flag and the pointers makes a second call on the same entry
// harmless.
void freeErrorArgs(ValidError *e) noexcept {
    if (e->flags & 1) {
        xmlFree(const_cast<xmlChar *>(e->arg1));
        xmlFree(const_cast<xmlChar *>(e->arg2));
        e->flags = 0;
    }
    e->arg1 = nullptr;
    e->arg2 = nullptr;
}

// Puts an error on the stack instead of showing it, so that popValidErrors can take it back if
// another alternative matches. With dup at 0 the argument pointers are borrowed and must outlive
// the entry; otherwise they are copied. Returns the index of the new entry, errNr when the error
// repeats the top one, and 0 on failure, which is also the index of a first entry.
int pushValidError(ValidCtxt *ctxt, int err, const xmlChar *arg1, const xmlChar *arg2,
                   int dup) noexcept {
    if (ctxt->errTab == nullptr) {
        ctxt->errTab = static_cast<ValidError *>(xmlMalloc(8 * sizeof(ValidError)));
        if (ctxt->errTab == nullptr) {
            validMemoryError(ctxt, "pushing error\n");
            return 0;
        }
        ctxt->errMax = 8;
        ctxt->errNr = 0;
        ctxt->err = nullptr;
    }
    if (ctxt->errNr >= ctxt->errMax) {
        // Refuses to double past the range of int, before the multiplication could overflow.
        if (ctxt->errMax > INT_MAX / 2) return 0;
        auto *grown = static_cast<ValidError *>(
            xmlRealloc(ctxt->errTab, static_cast<size_t>(ctxt->errMax) * 2 * sizeof(ValidError)));
        if (grown == nullptr) {
            validMemoryError(ctxt, "pushing error\n");
            return 0;
        }
        ctxt->errTab = grown;
        ctxt->errMax *= 2;
        // The array may have moved, so the pointer to the top entry has to be worked out again;
        // the old one would point into released memory.
        ctxt->err = ctxt->errNr > 0 ? &ctxt->errTab[ctxt->errNr - 1] : nullptr;
    }
    xmlNodePtr node = ctxt->state != nullptr ? ctxt->state->node : nullptr;
    // Only the top entry is compared, and only by code and node. Two errors with the same code on
    // the same node but with different arguments therefore count as one, and the first one's
    // arguments stay.
    bool repeat = ctxt->err != nullptr && ctxt->err->err == err && ctxt->err->node == node;
    // The outcome of the comparison is noted before the early return, so a recording holds it for
    // repeats and for new entries alike. The noted index is that of the top entry before the push,
    // which is -1 when the stack is empty.
    if (ctxt->recording > 0)
        memoNote(ctxt, MemoNote{kNoteRepeat, ctxt->errNr - 1, err, repeat, node, nullptr, nullptr});
    if (repeat) return ctxt->errNr;
    ValidError *cur = &ctxt->errTab[ctxt->errNr];
    cur->err = err;
    if (dup) {
        cur->arg1 = xmlStrdup(arg1);
        cur->arg2 = xmlStrdup(arg2);
        cur->flags = 1;
    } else {
        cur->arg1 = arg1;
        cur->arg2 = arg2;
        cur->flags = 0;
    }
    cur->node = node;
    cur->seq = ctxt->state != nullptr ? ctxt->state->seq : nullptr;
    ctxt->err = cur;
    return ctxt->errNr++;
}

}  // namespace

// Accepts a null context, as when the context itself could not be allocated; the channels and user
// data are then null. It formats nothing on the heap here, unlike showValidError, and it leaves
// errNo alone.
void validMemoryError(ValidCtxt *ctxt, const char *what) noexcept {
    xmlStructuredErrorFunc schannel = nullptr;
    xmlGenericErrorFunc channel = nullptr;
    void *data = nullptr;
    if (ctxt != nullptr) {
        ctxt->sideEffects++;
        if (ctxt->serror != nullptr)
            schannel = ctxt->serror;
        else
            channel = ctxt->error;
        data = ctxt->userData;
    }
    __xmlRaiseError(schannel, channel, data, nullptr, nullptr, XML_FROM_RELAXNGV,
                    XML_ERR_NO_MEMORY, XML_ERR_FATAL, nullptr, 0, what, nullptr, nullptr, 0, 0,
                    "Memory allocation failed : %s\n", what);
}

// Decides what becomes of an error: it is dropped when errors are switched off, stacked while
// kValidIgnorable is set, and shown at once otherwise. Matching code can thus report mismatches
// freely and let the flags settle whether they count yet.
void addValidError(ValidCtxt *ctxt, int err, const xmlChar *arg1, const xmlChar *arg2,
                   int dup) noexcept {
    // Once a bound has ended the run, only its own report goes out.
    if (ctxt != nullptr && ctxt->limit != nullptr && err != XML_RELAXNG_ERR_INTERNAL) return;
    if (ctxt == nullptr || (ctxt->flags & kValidNoErrors)) return;
    if (ctxt->flags & kValidIgnorable) {
        pushValidError(ctxt, err, arg1, arg2, dup);
        return;
    }
    // Errors still held are shown first, so the application gets them in the order in which they
    // arose.
    if (ctxt->errNr != 0) dumpValidErrors(ctxt);
    xmlNodePtr node = nullptr;
    xmlNodePtr seq = nullptr;
    if (ctxt->state != nullptr) {
        node = ctxt->state->node;
        seq = ctxt->state->seq;
    } else {
        // With no current state there is no node to blame, so the report falls back on pnode.
        node = ctxt->pnode;
    }
    showValidError(ctxt, err, node, seq, arg1, arg2);
}

// Shows the held errors, oldest first, and empties the stack. At most five distinct ones go out;
// with eight distinct entries the last three are discarded unseen. Unlike pushValidError, an entry
// counts as a repeat here only if its arguments match too, and it is compared with all earlier
// entries rather than just the previous one.
void dumpValidErrors(ValidCtxt *ctxt) noexcept {
    int shown = 0;
    for (int i = 0; i < ctxt->errNr; i++) {
        ValidError *e = &ctxt->errTab[i];
        if (shown < 5) {
            bool repeat = false;
            for (int j = 0; j < i && !repeat; j++) {
                ValidError *d = &ctxt->errTab[j];
                repeat = d->err == e->err && d->node == e->node && xmlStrEqual(d->arg1, e->arg1) &&
                         xmlStrEqual(d->arg2, e->arg2);
            }
            if (!repeat) {
                showValidError(ctxt, e->err, e->node, e->seq, e->arg1, e->arg2);
                shown++;
            }
        }
    }
    // Copies go once every entry has been compared with the later ones.
    for (int i = 0; i < ctxt->errNr; i++) freeErrorArgs(&ctxt->errTab[i]);
    if (ctxt->recording > 0 && ctxt->errNr > 0)
        memoNote(ctxt, MemoNote{kNotePop, 0, 1, false, nullptr, nullptr, nullptr});
    ctxt->errNr = 0;
    ctxt->errLow = 0;
    ctxt->err = nullptr;
}

// Cuts the stack back to level entries and drops the newer ones unseen. With errNr at 5 and level
// at 2, entries 2, 3 and 4 go, and err then points at entry 1. A caller saves errNr before a trial
// and passes it here to undo that trial's errors; a level at or above errNr removes nothing.
void popValidErrors(ValidCtxt *ctxt, int level) noexcept {
    if (level < 0) level = 0;
    for (int i = level; i < ctxt->errNr; i++) freeErrorArgs(&ctxt->errTab[i]);
    if (level < ctxt->errNr) {
        if (ctxt->recording > 0)
            memoNote(ctxt, MemoNote{kNotePop, level, 0, false, nullptr, nullptr, nullptr});
        ctxt->errNr = level;
    }
    // errLow keeps the lowest level the stack was cut to, so a later push that raises errNr again
    // does not hide that older entries were lost.
    if (level < ctxt->errLow) ctxt->errLow = level;
    ctxt->err = ctxt->errNr > 0 ? &ctxt->errTab[ctxt->errNr - 1] : nullptr;
}

// Pushes a copy of a saved entry as it stands, with its own node and seq: no comparison with the
// top entry, no memo note, and nothing taken from the current state. The entry must not lie in
// this context's own stack, since growing may move that array before it is read. Returns false
// when there is no room.
bool appendValidError(ValidCtxt *ctxt, const ValidError *e) noexcept {
    if (ctxt->errNr >= ctxt->errMax) {
        // An unused stack has errMax at 0, which doubling would never raise, so the search starts
        // from 8. With errMax and errNr both at 8 the new capacity is 16.
        int cap = ctxt->errMax == 0 ? 8 : ctxt->errMax;
        while (cap <= ctxt->errNr) {
            if (cap > INT_MAX / 2) return false;
            cap *= 2;
        }
        auto *grown = static_cast<ValidError *>(
            xmlRealloc(ctxt->errTab, static_cast<size_t>(cap) * sizeof(ValidError)));
        if (grown == nullptr) {
            validMemoryError(ctxt, "pushing error\n");
            return false;
        }
        ctxt->errTab = grown;
        ctxt->errMax = cap;
    }
    ValidError *cur = &ctxt->errTab[ctxt->errNr];
    *cur = *e;
    // The plain structure copy shares the argument strings with the source. If the source owns
    // them, the new entry needs its own copies, or both would free the same memory.
    if (e->flags & 1) {
        cur->arg1 = xmlStrdup(e->arg1);
        cur->arg2 = xmlStrdup(e->arg2);
    }
    ctxt->errNr++;
    ctxt->err = cur;
    return true;
}

// errMax goes back to 0 along with the array, so that the context can take errors again:
// pushValidError tests the pointer, while appendValidError tests only the capacity.
void freeValidErrorStack(ValidCtxt *ctxt) noexcept {
    popValidErrors(ctxt, 0);
    xmlFree(ctxt->errTab);
    ctxt->errTab = nullptr;
    ctxt->errMax = 0;
}

namespace {

// Matches a node's namespace (NULL for none) against a pattern's.
bool sameNs(const xmlChar *patternNs, const xmlNs *nodeNs) noexcept {
    // A null or empty pattern namespace stands for no namespace and matches only a node without
    // one.
    if (patternNs == nullptr || patternNs[0] == 0) return nodeNs == nullptr;
    return nodeNs != nullptr && xmlStrEqual(patternNs, nodeNs->href);
}

}  // namespace

// Tests an element against a pattern's name, then its namespace, then its name class, and returns
// 1 for a match, 0 for none and -1 for a name class it cannot handle. Mismatches are reported
// through addValidError with borrowed strings. The nested patterns of a name class are tested by
// recursion, so they may carry name classes of their own.
int matchElementName(ValidCtxt *ctxt, Define *define, xmlNodePtr elem) noexcept {
    if (define->name != nullptr && !xmlStrEqual(elem->name, define->name)) {
        addValidError(ctxt, XML_RELAXNG_ERR_ELEMNAME, define->name, elem->name, 0);
        return 0;
    }
    if (define->ns != nullptr && define->ns[0] != 0) {
        if (elem->ns == nullptr) {
            addValidError(ctxt, XML_RELAXNG_ERR_ELEMNONS, elem->name, nullptr, 0);
            return 0;
        }
        if (!xmlStrEqual(elem->ns->href, define->ns)) {
            addValidError(ctxt, XML_RELAXNG_ERR_ELEMWRONGNS, elem->name, define->ns, 0);
            return 0;
        }
    } else if (elem->ns != nullptr && (define->ns != nullptr || define->name != nullptr)) {
        // Reached when the pattern names no namespace but the element has one. That is refused if
        // the pattern has a name or an explicitly empty namespace. A pattern with both name and ns
        // null accepts any namespace, which leaves the decision to its name class.
        addValidError(ctxt, XML_RELAXNG_ERR_ELEMEXTRANS,
                      define->name != nullptr ? define->name : elem->name, nullptr, 0);
        return 0;
    }
    if (define->nameClass == nullptr) return 1;
    Define *nc = define->nameClass;
    int oldflags = ctxt->flags;
    // The element has passed the outer test, and now it must match none of the excluded patterns;
    // the first one that matches turns the result into 0. A failed comparison is the good case
    // here, so its error is stacked rather than shown.
    if (nc->type == kExcept) {
        ctxt->flags |= kValidIgnorable;
        int ret = 1;
        for (Define *list = nc->content; list != nullptr; list = list->next) {
            int r = matchElementName(ctxt, list, elem);
            if (r == 1) {
                ret = 0;
                break;
            }
            if (r < 0) {
                ret = r;
                break;
            }
        }
        ctxt->flags = oldflags;
        return ret;
    }
    // One matching alternative is enough, and a negative result also ends the search. Alternatives
    // that fail before a match must not reach the application, hence the flag; the caller's flags
    // are restored afterwards whatever the outcome. An empty choice matches nothing.
    if (nc->type == kChoice) {
        ctxt->flags |= kValidIgnorable;
        int ret = 0;
        for (Define *alt = nc->nameClass; alt != nullptr; alt = alt->next) {
            int r = matchElementName(ctxt, alt, elem);
            if (r != 0) {
                ret = r;
                break;
            }
        }
        ctxt->flags = oldflags;
        if (ret == 0) {
            // The whole stack, whatever lies below this test.
            if (ctxt->recording > 0 && ctxt->errNr > 0)
                memoNote(ctxt, MemoNote{kNotePop, 0, 1, false, nullptr, nullptr, nullptr});
            popValidErrors(ctxt, 0);
        }
        return ret;
    }
    ctxt->sideEffects++;
    unimplemented(__LINE__);
    return -1;
}

// The attribute counterpart of matchElementName, which reports no mismatch and needs no context. A
// null ns in the pattern puts no condition on the attribute's namespace even when a name is given,
// whereas for elements a named pattern with null ns refuses a namespaced element. An empty ns
// demands an attribute without a namespace.
int matchAttributeName(Define *define, xmlAttrPtr prop) noexcept {
    if (define->name != nullptr && !xmlStrEqual(define->name, prop->name)) return 0;
    if (define->ns != nullptr) {
        if (!sameNs(define->ns, prop->ns)) return 0;
    }
    if (define->nameClass == nullptr) return 1;
    Define *nc = define->nameClass;
    if (nc->type == kExcept) {
        for (Define *list = nc->content; list != nullptr; list = list->next)
            if (matchAttributeName(list, prop) == 1) return 0;
        return 1;
    }
    if (nc->type == kChoice) {
        for (Define *alt = nc->nameClass; alt != nullptr; alt = alt->next)
            if (matchAttributeName(alt, prop) == 1) return 1;
        return 0;
    }
    unimplemented(__LINE__);
    return 1;
}

// Returns the first node, from the given one onwards, that content matching has to consider, or
// null at the end of the siblings. Text and CDATA are passed over when blank, and whatever they
// hold while kValidMixed is set. Elements and other kinds of node, such as entity references, stop
// the walk.
xmlNodePtr skipIgnorable(ValidCtxt *ctxt, xmlNodePtr node) noexcept {
    while (node != nullptr) {
        if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE ||
            node->type == XML_XINCLUDE_START || node->type == XML_XINCLUDE_END) {
            node = node->next;
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if ((ctxt->flags & kValidMixed) || xmlIsBlankNode(node)) {
                node = node->next;
            } else {
                return node;
            }
        } else {
            return node;
        }
    }
    return nullptr;
}


namespace {

// Makes room for at least want attributes in the state's array.
bool growAttrs(ValidState *state, int want) noexcept {
    if (state->attrs != nullptr && state->maxAttrs >= want) return true;
    int cap = want < 4 ? 4 : want;
    auto *grown = static_cast<xmlAttrPtr *>(
        xmlRealloc(state->attrs, static_cast<size_t>(cap) * sizeof(xmlAttrPtr)));
    if (grown == nullptr) return false;
    state->attrs = grown;
    state->maxAttrs = cap;
    return true;
}

// A state record from the pool (keeping its attribute array) or new.
ValidState *takeState(ValidCtxt *ctxt) noexcept {
    ValidState *ret = nullptr;
    if (ctxt->freeState != nullptr && ctxt->freeState->nbState > 0) {
        ret = ctxt->freeState->tabState[--ctxt->freeState->nbState];
    } else {
        ret = static_cast<ValidState *>(xmlMalloc(sizeof(ValidState)));
        if (ret == nullptr) {
            validMemoryError(ctxt, "allocating states\n");
            return nullptr;
        }
        std::memset(ret, 0, sizeof(*ret));
    }
    ret->value = nullptr;
    ret->endvalue = nullptr;
    return ret;
}

// The array holds pointers to attributes of the document; only the array is freed, not what it
// points to.
void destroyState(ValidState *state) noexcept {
    xmlFree(state->attrs);
    xmlFree(state);
}

}  // namespace

// Builds the starting point for matching a node: its first child as the next thing to match and
// its attributes all still to be consumed. A null node stands for the document itself, with the
// root element as the next child and no attributes; a document without a root gives null with no
// error raised.
ValidState *newValidState(ValidCtxt *ctxt, xmlNodePtr node) noexcept {
    xmlNodePtr root = nullptr;
    int nbAttrs = 0;
    if (node == nullptr) {
        root = xmlDocGetRootElement(ctxt->doc);
        if (root == nullptr) return nullptr;
    } else {
        // Attributes are counted before they are stored, so that the array is sized in one step.
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) nbAttrs++;
    }
    ValidState *ret = takeState(ctxt);
    if (ret == nullptr) return nullptr;
    if (node == nullptr) {
        ret->node = reinterpret_cast<xmlNodePtr>(ctxt->doc);
        ret->seq = root;
    } else {
        ret->node = node;
        ret->seq = node->children;
    }
    ret->nbAttrs = 0;
    if (nbAttrs > 0 || ret->attrs == nullptr) {
        if (!growAttrs(ret, nbAttrs)) {
            validMemoryError(ctxt, "allocating states\n");
            destroyState(ret);
            return nullptr;
        }
    }
    ret->attrBloom = 0;
    if (node != nullptr) {
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
            ret->attrs[ret->nbAttrs++] = a;
            // The filter is the union of one failBit value per attribute name. A name whose bits
            // are not all set in it is therefore not among the attributes; if they are set, the
            // list still has to be searched.
            if (a->name != nullptr) ret->attrBloom |= failBit(a->name);
        }
    }
    ret->nbAttrLeft = ret->nbAttrs;
    return ret;
}

namespace {

// Lists shorter than this are searched in order; longer ones through an
// index, so a repetition over many siblings stays linear.
constexpr int kIndexFrom = 16;

void dropStateIndex(ValidStates *list) noexcept {
    xmlFree(list->hashTab);
    list->hashTab = nullptr;
    list->hashSize = 0;
    list->hashedNr = 0;
}

// Consistent with equalValidStates: values by content, the rest by
// identity.
size_t stateHash(const ValidState *s) noexcept {
    auto mix = [](size_t h, uintptr_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    };
    size_t h = mix(0, reinterpret_cast<uintptr_t>(s->node));
    h = mix(h, reinterpret_cast<uintptr_t>(s->seq));
    h = mix(h, reinterpret_cast<uintptr_t>(s->endvalue));
    h = mix(h, static_cast<uintptr_t>(s->nbAttrLeft) * 31u + static_cast<uintptr_t>(s->nbAttrs));
    if (s->value != nullptr)
        for (const xmlChar *c = s->value; *c != 0; c++) h = mix(h, *c);
    for (int i = 0; i < s->nbAttrs; i++) h = mix(h, reinterpret_cast<uintptr_t>(s->attrs[i]));
    return h;
}

// Files tabState[index] in the index (which has a free slot).
void fileState(ValidStates *list, int index) noexcept {
    size_t mask = static_cast<size_t>(list->hashSize) - 1;
    size_t slot = stateHash(list->tabState[index]) & mask;
    while (list->hashTab[slot] != 0) slot = (slot + 1) & mask;
    list->hashTab[slot] = index + 1;
}

// Index of the listed state equal to state, -1 when none, -2 on memory
// failure. Builds or widens the index as the list grows; a list emptied
// and refilled since is indexed afresh.
int findIndexedState(ValidStates *list, ValidState *state) noexcept {
    if (list->hashedNr > list->nbState) dropStateIndex(list);
    // The index is kept at most half full, counting the state about to be added. Up to 31 listed
    // states fit 64 slots; with 32, (32 + 1) * 2 = 66 exceeds 64 and the table doubles to 128. The
    // free slots this leaves are what ends the probing loops.
    if (list->hashTab == nullptr || (list->nbState + 1) * 2 > list->hashSize) {
        int size = list->hashSize > 0 ? list->hashSize : 64;
        while ((list->nbState + 1) * 2 > size) {
            if (size > INT_MAX / 4) return -2;
            size *= 2;
        }
        auto *tab = static_cast<int *>(xmlMalloc(static_cast<size_t>(size) * sizeof(int)));
        if (tab == nullptr) return -2;
        std::memset(tab, 0, static_cast<size_t>(size) * sizeof(int));
        xmlFree(list->hashTab);
        list->hashTab = tab;
        list->hashSize = size;
        // Slots depend on the table size, so nothing carries over from the old table and the whole
        // list is filed again below.
        list->hashedNr = 0;
    }
    for (; list->hashedNr < list->nbState; list->hashedNr++) fileState(list, list->hashedNr);
    size_t mask = static_cast<size_t>(list->hashSize) - 1;
    for (size_t slot = stateHash(state) & mask; list->hashTab[slot] != 0; slot = (slot + 1) & mask) {
        int i = list->hashTab[slot] - 1;
        if (equalValidStates(state, list->tabState[i])) return i;
    }
    return -1;
}

}  // namespace

// Copies a state so that one alternative can consume attributes or move on without disturbing
// another. The attribute array is duplicated, while value and endvalue remain pointers to the same
// text as in the source. Returns null for a null state or when memory runs out.
ValidState *copyValidState(ValidCtxt *ctxt, ValidState *state) noexcept {
    if (state == nullptr) return nullptr;
    ValidState *ret = takeState(ctxt);
    if (ret == nullptr) return nullptr;
    // The record's own array is kept aside and put back after the memcpy. Otherwise both states
    // would use, and later release, the source's array, and a recycled one would leak.
    xmlAttrPtr *attrs = ret->attrs;
    int maxAttrs = ret->maxAttrs;
    std::memcpy(ret, state, sizeof(*ret));
    ret->attrs = attrs;
    ret->maxAttrs = maxAttrs;
    if (state->nbAttrs > 0 || ret->attrs == nullptr) {
        if (!growAttrs(ret, state->nbAttrs)) {
            validMemoryError(ctxt, "allocating states\n");
            ret->nbAttrs = 0;
            destroyState(ret);
            return nullptr;
        }
        if (state->nbAttrs > 0)
            std::memcpy(ret->attrs, state->attrs,
                        static_cast<size_t>(state->nbAttrs) * sizeof(xmlAttrPtr));
    }
    return ret;
}

// Two states are equal when matching would go on identically from both. Values are compared by
// content, the end of a value by address, and attributes by identity in array order, so the same
// attributes in a different order do not match. A null state equals nothing, not even another
// null.
bool equalValidStates(ValidState *state1, ValidState *state2) noexcept {
    if (state1 == nullptr || state2 == nullptr) return false;
    if (state1 == state2) return true;
    if (state1->node != state2->node || state1->seq != state2->seq ||
        state1->nbAttrLeft != state2->nbAttrLeft || state1->nbAttrs != state2->nbAttrs ||
        state1->endvalue != state2->endvalue)
        return false;
    if (state1->value != state2->value && !xmlStrEqual(state1->value, state2->value)) return false;
    for (int i = 0; i < state1->nbAttrs; i++)
        if (state1->attrs[i] != state2->attrs[i]) return false;
    return true;
}

// Returns a state to the context's pool, attribute array included, for takeState to hand out
// again; the caller must not touch it afterwards. The state is really freed when there is no
// context or when the pool cannot be created or enlarged, so the caller gives it up in all cases.
void freeValidState(ValidCtxt *ctxt, ValidState *state) noexcept {
    if (state == nullptr) return;
    if (ctxt == nullptr) {
        destroyState(state);
        return;
    }
    if (ctxt->freeState == nullptr) {
        ctxt->freeState = static_cast<ValidStates *>(xmlMalloc(sizeof(ValidStates)));
        if (ctxt->freeState != nullptr) {
            ctxt->freeState->tabState =
                static_cast<ValidState **>(xmlMalloc(40 * sizeof(ValidState *)));
            if (ctxt->freeState->tabState == nullptr) {
                xmlFree(ctxt->freeState);
                ctxt->freeState = nullptr;
            } else {
                ctxt->freeState->nbState = 0;
                ctxt->freeState->maxState = 40;
                ctxt->freeState->hashTab = nullptr;
                ctxt->freeState->hashSize = 0;
                ctxt->freeState->hashedNr = 0;
            }
        }
        if (ctxt->freeState == nullptr) {
            validMemoryError(ctxt, "adding states\n");
            destroyState(state);
            return;
        }
    }
    ValidStates *pool = ctxt->freeState;
    if (pool->nbState >= pool->maxState) {
        auto *grown = pool->maxState > INT_MAX / 2
                          ? nullptr
                          : static_cast<ValidState **>(xmlRealloc(
                                pool->tabState,
                                static_cast<size_t>(pool->maxState) * 2 * sizeof(ValidState *)));
        if (grown == nullptr) {
            validMemoryError(ctxt, "adding states\n");
            destroyState(state);
            return;
        }
        pool->tabState = grown;
        pool->maxState *= 2;
    }
    pool->tabState[pool->nbState++] = state;
}

// Hands out an empty list. A recycled one ignores size and keeps the capacity it had, since
// addValidState enlarges lists on demand; a new one gets at least 16 entries.
ValidStates *newValidStates(ValidCtxt *ctxt, int size) noexcept {
    if (ctxt != nullptr && ctxt->freeStatesNr > 0) {
        ValidStates *ret = ctxt->freeStates[--ctxt->freeStatesNr];
        // States left in the list are forgotten, not freed, so they must have been released or
        // passed on before the list was given to freeValidStates. The index goes as well, because
        // its entries refer to those former states.
        ret->nbState = 0;
        dropStateIndex(ret);
        return ret;
    }
    if (size < 16) size = 16;
    auto *ret = static_cast<ValidStates *>(xmlMalloc(sizeof(ValidStates)));
    if (ret == nullptr) {
        validMemoryError(ctxt, "allocating states\n");
        return nullptr;
    }
    ret->nbState = 0;
    ret->maxState = size;
    ret->hashTab = nullptr;
    ret->hashSize = 0;
    ret->hashedNr = 0;
    ret->tabState = static_cast<ValidState **>(xmlMalloc(static_cast<size_t>(size) *
                                                         sizeof(ValidState *)));
    if (ret->tabState == nullptr) {
        validMemoryError(ctxt, "allocating states\n");
        xmlFree(ret);
        return nullptr;
    }
    return ret;
}

// Adds a state unless an equal one is listed. Returns 1 when the list has taken it, 0 when it was
// a duplicate and has gone back to the pool, and -1 on failure, when it still belongs to the
// caller. After a 0 the caller's pointer must not be used, unless that very state was already
// listed.
int addValidState(ValidCtxt *ctxt, ValidStates *states, ValidState *state) noexcept {
    if (state == nullptr || states == nullptr) return -1;
    if (states->nbState >= states->maxState) {
        auto *grown = states->maxState > INT_MAX / 2
                          ? nullptr
                          : static_cast<ValidState **>(xmlRealloc(
                                states->tabState,
                                static_cast<size_t>(states->maxState) * 2 * sizeof(ValidState *)));
        if (grown == nullptr) {
            validMemoryError(ctxt, "adding states\n");
            return -1;
        }
        states->tabState = grown;
        states->maxState *= 2;
    }
    // With 15 states listed, the new one is compared with them one by one; with 16 or more the
    // hash index is used.
    if (states->nbState < kIndexFrom) {
        for (int i = 0; i < states->nbState; i++) {
            if (equalValidStates(state, states->tabState[i])) {
                // The same pointer may be added twice. Releasing it then would put a state that is
                // still listed into the pool.
                if (state != states->tabState[i]) freeValidState(ctxt, state);
                return 0;
            }
        }
    } else {
        int found = findIndexedState(states, state);
        if (found == -2) {
            validMemoryError(ctxt, "adding states\n");
            return -1;
        }
        if (found >= 0) {
            if (state != states->tabState[found]) freeValidState(ctxt, state);
            return 0;
        }
    }
    states->tabState[states->nbState++] = state;
    // The index is extended only if it covered all the earlier states, because hashedNr means that
    // exactly the first hashedNr entries are filed. If it lags behind, findIndexedState catches up
    // later. The slot is free because the table was sized with this state counted.
    if (states->hashTab != nullptr && states->hashedNr == states->nbState - 1) {
        fileState(states, states->nbState - 1);
        states->hashedNr++;
    }
    return 1;
}

// Keeps the list and its array for newValidStates; the states in it are not released here. Without
// a context, or when the pool cannot grow, the list itself is freed.
void freeValidStates(ValidCtxt *ctxt, ValidStates *states) noexcept {
    if (states == nullptr) return;
    auto destroy = [](ValidStates *list) {
        dropStateIndex(list);
        xmlFree(list->tabState);
        xmlFree(list);
    };
    if (ctxt == nullptr) {
        destroy(states);
        return;
    }
    if (ctxt->freeStates == nullptr) {
        ctxt->freeStates = static_cast<ValidStates **>(xmlMalloc(40 * sizeof(ValidStates *)));
        if (ctxt->freeStates == nullptr) {
            validMemoryError(ctxt, "storing states\n");
            destroy(states);
            return;
        }
        ctxt->freeStatesMax = 40;
        ctxt->freeStatesNr = 0;
    }
    if (ctxt->freeStatesNr >= ctxt->freeStatesMax) {
        auto *grown = ctxt->freeStatesMax > INT_MAX / 2
                          ? nullptr
                          : static_cast<ValidStates **>(xmlRealloc(
                                ctxt->freeStates,
                                static_cast<size_t>(ctxt->freeStatesMax) * 2 * sizeof(ValidStates *)));
        if (grown == nullptr) {
            validMemoryError(ctxt, "storing states\n");
            destroy(states);
            return;
        }
        ctxt->freeStates = grown;
        ctxt->freeStatesMax *= 2;
    }
    ctxt->freeStates[ctxt->freeStatesNr++] = states;
}
}  // namespace ostrel2::relaxng

using namespace ostrel2::relaxng;

extern "C" {

// Zeroing the record gives the pools, the error stack and the memo their empty state, which the
// rest of the code recognises by null pointers and zero counts. Errors go to the global generic
// handler as it is set at this moment; later changes to that global do not reach this context. The
// schema is referenced, not copied, and must outlive the context's use of it.
xmlRelaxNGValidCtxtPtr xmlRelaxNGNewValidCtxt(xmlRelaxNGPtr schema) {
    ostrel2::ensureInitialised();
    auto *ret = static_cast<ValidCtxt *>(xmlMalloc(sizeof(ValidCtxt)));
    if (ret == nullptr) {
        validMemoryError(nullptr, "building context\n");
        return nullptr;
    }
    std::memset(ret, 0, sizeof(*ret));
    ret->error = xmlGenericError;
    ret->userData = xmlGenericErrorContext;
    ret->schema = schema;
    if (schema != nullptr) ret->idref = schema->idref;
    return ret;
}

void xmlRelaxNGFreeValidCtxt(xmlRelaxNGValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    if (ctxt->states != nullptr) {
        dropStateIndex(ctxt->states);
        xmlFree(ctxt->states->tabState);
        xmlFree(ctxt->states);
    }
    if (ctxt->freeState != nullptr) {
        // The pooled records are freed directly, as freeValidState would only put them back into
        // the pool being taken apart.
        for (int k = 0; k < ctxt->freeState->nbState; k++) {
            xmlFree(ctxt->freeState->tabState[k]->attrs);
            xmlFree(ctxt->freeState->tabState[k]);
        }
        xmlFree(ctxt->freeState->tabState);
        xmlFree(ctxt->freeState);
    }
    if (ctxt->freeStates != nullptr) {
        for (int k = 0; k < ctxt->freeStatesNr; k++) {
            dropStateIndex(ctxt->freeStates[k]);
            xmlFree(ctxt->freeStates[k]->tabState);
            xmlFree(ctxt->freeStates[k]);
        }
        xmlFree(ctxt->freeStates);
    }
    // Emptying the error stack may still write a memo note while a recording is open, so it comes
    // before the memo is freed.
    freeValidErrorStack(ctxt);
    freeMemo(ctxt);
    xmlFree(ctxt->attrSums);
    xmlFree(ctxt->triageMemo);
    if (ctxt->elemTab != nullptr) {
        while (ctxt->elemNr > 0) xmlRegFreeExecCtxt(ctxt->elemTab[--ctxt->elemNr]);
        xmlFree(ctxt->elemTab);
    }
    xmlFree(ctxt->elemNodes);
    xmlFree(ctxt);
}

void xmlRelaxNGSetValidErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                              xmlRelaxNGValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->error = err;
    ctxt->warning = warn;
    ctxt->userData = ctx;
    // The structured handler takes precedence in showValidError, so it has to be cleared or the
    // new callbacks would not be called. The two kinds share one userData, which now suits only
    // the generic ones.
    ctxt->serror = nullptr;
}

void xmlRelaxNGSetValidStructuredErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlStructuredErrorFunc serror,
                                        void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->serror = serror;
    ctxt->error = nullptr;
    ctxt->warning = nullptr;
    ctxt->userData = ctx;
}

// After a structured handler has been set, both callbacks read back as null while ctx yields the
// data given with that handler. A null output pointer skips that value.
int xmlRelaxNGGetValidErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc *err,
                             xmlRelaxNGValidityWarningFunc *warn, void **ctx) {
    if (ctxt == nullptr) return -1;
    if (err != nullptr) *err = ctxt->error;
    if (warn != nullptr) *warn = ctxt->warning;
    if (ctx != nullptr) *ctx = ctxt->userData;
    return 0;
}

}  // extern "C"
