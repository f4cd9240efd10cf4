// The memo of shared defines: the runs of a define from a state, kept so
// that meeting the same define from an equal state again repeats the
// outcome instead of walking the patterns afresh.
//
// A run's outcome is the states it left, its result and its changes to
// the error stack. What else it rests on is part of the key or checked on
// use: the define, the state (node, sequence, attributes), the flags, the
// sibling links (an interleave rewires them while its members run), the
// generation (moved by every new run), and the outcome of every test the
// run made of a stack entry below its entry level (the repeat test of a
// push, whether an error concerns a node), which must come out the same
// on the stack met. The PSVI words the run wrote are written again when it
// is repeated; which words it found is not part of the key (an element
// that passed against a pattern passes again, and the shortcut taken on a
// word only spares that walk).
//
// The memo is a small set-associative cache: a miss only costs a walk, so
// a full set simply gives up its oldest slot. A run is kept the second
// time its key is met (most runs are met once), and a kept run that no
// longer fits the stack it meets is walked and kept again.
#include <climits>
#include <cstdint>
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

constexpr int kWays = 4;
constexpr int kSets = 512;
// Keys met once are only noted here (by hash): most runs are met once, and
// a slot is taken only when one is met again.
constexpr int kSeen = 8192;
// Runs that rest on more, or leave more errors or states, are not kept.
constexpr int kMaxNotes = 32;
constexpr int kMaxLeft = 256;
constexpr int kMaxStatesKept = 32;
// The notes of the runs being kept: a full log is emptied, and the runs
// that started before are not kept.
constexpr int kMaxLog = 4096;

// A stack entry a kept run left; owned copies of the arguments when the
// entry had them (flags bit 1).
struct SavedError {
    int err;
    int flags;
    xmlNodePtr node;
    xmlNodePtr seq;
    const xmlChar *arg1;
    const xmlChar *arg2;
};

}  // namespace

struct MemoEntry {
    int used;  // 0 free, 1 being kept, 2 kept
    long serial;
    size_t hash;
    Define *def;
    xmlNodePtr node;
    xmlNodePtr seq;
    int nbAttrs;
    int nbAttrLeft;
    int flags;
    long gen;
    long linkId;
    xmlAttrPtr *attrs;
    int maxAttrs;
    // The kept run.
    int ret;
    bool fromBottom;  // it emptied the whole stack
    int popped;       // entries below the entry level it popped
    int left;         // entries it left above those
    SavedError *saved;
    int maxSaved;
    // What it rests on and wrote: stack tests (positions relative to the
    // entry level), then the PSVI words written.
    int nbNotes;
    MemoNote *notes;
    int maxNotes;
    bool asList;  // the states were left as a list (else one state, or none)
    int nbOut;
    ValidState **out;
    int maxOut;
};

struct Memo {
    MemoEntry slots[kSets * kWays];
    size_t seen[kSeen];
    long serials;
    unsigned victim;
};

namespace {

size_t mix(size_t h, uintptr_t v) noexcept {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

size_t keyHash(Define *def, const ValidState *st, int flags, long linkId) noexcept {
    size_t h = mix(0, reinterpret_cast<uintptr_t>(def));
    h = mix(h, reinterpret_cast<uintptr_t>(st->node));
    h = mix(h, reinterpret_cast<uintptr_t>(st->seq));
    h = mix(h, static_cast<uintptr_t>(st->nbAttrLeft) * 64u + static_cast<uintptr_t>(flags));
    return mix(h, static_cast<uintptr_t>(linkId));
}

bool sameKey(const MemoEntry *e, size_t hash, Define *def, const ValidState *st, int flags,
             long linkId, long gen) noexcept {
    if (e->used == 0 || e->hash != hash || e->gen != gen || e->def != def || e->node != st->node ||
        e->seq != st->seq || e->nbAttrs != st->nbAttrs || e->nbAttrLeft != st->nbAttrLeft ||
        e->flags != flags || e->linkId != linkId)
        return false;
    for (int i = 0; i < st->nbAttrs; i++)
        if (e->attrs[i] != st->attrs[i]) return false;
    return true;
}

void freeSaved(SavedError *s) noexcept {
    if (s->flags & 1) {
        xmlFree(const_cast<xmlChar *>(s->arg1));
        xmlFree(const_cast<xmlChar *>(s->arg2));
    }
    s->flags = 0;
    s->arg1 = nullptr;
    s->arg2 = nullptr;
}

void destroyState(ValidState *s) noexcept {
    xmlFree(s->attrs);
    xmlFree(s);
}

// Drops the kept run of an entry (its key and buffers stay).
void clearRun(MemoEntry *e) noexcept {
    for (int i = 0; i < e->left; i++) freeSaved(&e->saved[i]);
    e->left = 0;
    for (int i = 0; i < e->nbOut; i++) destroyState(e->out[i]);
    e->nbOut = 0;
    e->nbNotes = 0;
}

void releaseEntry(MemoEntry *e) noexcept {
    clearRun(e);
    xmlFree(e->attrs);
    xmlFree(e->saved);
    xmlFree(e->out);
    xmlFree(e->notes);
    std::memset(e, 0, sizeof(*e));
}

// Copies are made without reports: the memo failing to keep a run changes
// nothing but speed.
bool saveError(SavedError *to, const ValidError *from) noexcept {
    to->err = from->err;
    to->node = from->node;
    to->seq = from->seq;
    to->flags = 0;
    to->arg1 = from->arg1;
    to->arg2 = from->arg2;
    if (from->flags & 1) {
        xmlChar *a1 = from->arg1 != nullptr ? xmlStrdup(from->arg1) : nullptr;
        xmlChar *a2 = from->arg2 != nullptr ? xmlStrdup(from->arg2) : nullptr;
        if ((from->arg1 != nullptr && a1 == nullptr) || (from->arg2 != nullptr && a2 == nullptr)) {
            xmlFree(a1);
            xmlFree(a2);
            to->arg1 = nullptr;
            to->arg2 = nullptr;
            return false;
        }
        to->arg1 = a1;
        to->arg2 = a2;
        to->flags = 1;
    }
    return true;
}

ValidState *saveState(const ValidState *from) noexcept {
    auto *s = static_cast<ValidState *>(xmlMalloc(sizeof(ValidState)));
    if (s == nullptr) return nullptr;
    std::memcpy(s, from, sizeof(*s));
    s->attrs = nullptr;
    s->maxAttrs = 0;
    if (from->nbAttrs > 0) {
        s->attrs = static_cast<xmlAttrPtr *>(
            xmlMalloc(static_cast<size_t>(from->nbAttrs) * sizeof(xmlAttrPtr)));
        if (s->attrs == nullptr) {
            xmlFree(s);
            return nullptr;
        }
        std::memcpy(s->attrs, from->attrs, static_cast<size_t>(from->nbAttrs) * sizeof(xmlAttrPtr));
        s->maxAttrs = from->nbAttrs;
    }
    return s;
}

template <typename T>
bool reserve(T **array, int *max, int want) noexcept {
    if (*max >= want) return true;
    int cap = want < 4 ? 4 : want * 2;
    auto *grown = static_cast<T *>(xmlRealloc(*array, static_cast<size_t>(cap) * sizeof(T)));
    if (grown == nullptr) return false;
    *array = grown;
    *max = cap;
    return true;
}

// The outcome of a stack test on the stack as it is (no entry fails).
bool testOutcome(const ValidCtxt *ctxt, const MemoNote &n, int pos) noexcept {
    if (pos < 0 || pos >= ctxt->errNr) return false;
    const ValidError *e = &ctxt->errTab[pos];
    if (n.kind == kNoteRepeat) return e->err == n.code && e->node == n.node;
    return errorConcerns(e, n.name);
}

// Repeats a kept run on the current state: false (nothing done) when what
// it rested on does not hold.
bool replay(ValidCtxt *ctxt, MemoEntry *e, int *ret) noexcept {
    int level = ctxt->errNr;
    if (level < e->popped) return false;
    for (int i = 0; i < e->nbNotes; i++) {
        const MemoNote &n = e->notes[i];
        if (n.kind != kNoteWrite && testOutcome(ctxt, n, level + n.pos) != n.outcome) return false;
    }
    // What it rested on is what runs being kept around this one rest on.
    for (int i = 0; i < e->nbNotes; i++) {
        MemoNote n = e->notes[i];
        if (n.kind == kNoteWrite) n.node->psvi = n.def;
        if (ctxt->recording > 0) {
            if (n.kind == kNoteRepeat || n.kind == kNoteConcerns) n.pos += level;
            memoNote(ctxt, n);
        }
    }
    if (e->fromBottom) {
        if (ctxt->recording > 0 && ctxt->errNr > 0)
            memoNote(ctxt, MemoNote{kNotePop, 0, 1, false, nullptr, nullptr, nullptr});
        popValidErrors(ctxt, 0);
    } else if (e->popped > 0) {
        popValidErrors(ctxt, level - e->popped);
    }
    for (int i = 0; i < e->left; i++) {
        const SavedError *s = &e->saved[i];
        ValidError err{s->err, s->flags, s->node, s->seq, s->arg1, s->arg2};
        if (!appendValidError(ctxt, &err)) {
            *ret = -1;
            dropStates(ctxt);
            return true;
        }
    }
    freeValidState(ctxt, ctxt->state);
    ctxt->state = nullptr;
    *ret = e->ret;
    if (!e->asList) {
        if (e->nbOut == 1) {
            ctxt->state = copyValidState(ctxt, e->out[0]);
            if (ctxt->state == nullptr) *ret = -1;
        }
        return true;
    }
    ValidStates *list = newValidStates(ctxt, e->nbOut);
    if (list == nullptr) {
        *ret = -1;
        return true;
    }
    ctxt->states = list;
    for (int i = 0; i < e->nbOut; i++) {
        ValidState *copy = copyValidState(ctxt, e->out[i]);
        if (copy == nullptr || addValidState(ctxt, list, copy) < 0) {
            if (copy != nullptr) freeValidState(ctxt, copy);
            *ret = -1;
            return true;
        }
    }
    return true;
}

bool addNote(MemoEntry *e, const MemoNote &n) noexcept {
    for (int i = 0; i < e->nbNotes; i++) {
        const MemoNote &m = e->notes[i];
        if (m.kind == n.kind && m.pos == n.pos && m.code == n.code && m.node == n.node &&
            m.def == n.def && m.name == n.name && (n.kind == kNoteWrite || m.outcome == n.outcome))
            return true;
    }
    if (e->nbNotes >= kMaxNotes || !reserve(&e->notes, &e->maxNotes, e->nbNotes + 1)) return false;
    e->notes[e->nbNotes++] = n;
    return true;
}

// What a run rests on, from its share of the log: the stack entries below
// its entry level it tested before popping them (positions made
// relative), then the last PSVI word it wrote on each node; and how far
// down it popped. False when there is too much.
bool summarise(const ValidCtxt *ctxt, const MemoMark *mark, MemoEntry *e, int *popLow,
               bool *fromBottom) noexcept {
    const MemoNote *log = ctxt->memoLog - ctxt->memoLogBase;
    int start = mark->logStart;
    int end = ctxt->memoLogNr;
    int level = mark->level;
    int low = level;
    bool bottom = false;
    e->nbNotes = 0;
    for (int k = start; k < end; k++) {
        MemoNote n = log[k];
        switch (n.kind) {
        case kNotePop:
            if (n.pos < low) low = n.pos;
            if (n.code == 1) bottom = true;
            break;
        case kNoteRepeat:
        case kNoteConcerns:
            // Entries at or above the lowest pop so far are the run's own.
            if (n.pos < low && !bottom) {
                n.pos -= level;
                if (!addNote(e, n)) return false;
            }
            break;
        default:
            break;
        }
    }
    for (int k = start; k < end; k++) {
        const MemoNote &n = log[k];
        if (n.kind != kNoteWrite) continue;
        int at = -1;
        for (int i = 0; i < e->nbNotes && at < 0; i++)
            if (e->notes[i].kind == kNoteWrite && e->notes[i].node == n.node) at = i;
        if (at >= 0) {
            e->notes[at].def = n.def;
        } else if (!addNote(e, n)) {
            return false;
        }
    }
    *popLow = low;
    *fromBottom = bottom;
    return true;
}

}  // namespace

void memoNote(ValidCtxt *ctxt, const MemoNote &note) noexcept {
    int stored = ctxt->memoLogNr - ctxt->memoLogBase;
    if (stored >= kMaxLog || !reserve(&ctxt->memoLog, &ctxt->memoLogMax, stored + 1)) {
        // The runs being kept now span a log that lost its start.
        ctxt->memoLogBase = ctxt->memoLogNr;
        stored = 0;
        if (ctxt->memoLogMax == 0) {
            ctxt->memoLogNr++;
            ctxt->memoLogBase = ctxt->memoLogNr;
            return;
        }
    }
    ctxt->memoLog[stored] = note;
    ctxt->memoLogNr++;
}

int memoEnter(ValidCtxt *ctxt, Define *def, MemoMark *mark, int *ret) noexcept {
    mark->entry = nullptr;
    if (ctxt->steps < ctxt->memoFrom) return 0;
    ValidState *st = ctxt->state;
    // A define that only leads to one plainly named element is cheap to
    // walk again (and an element that passed is not validated twice).
    if (!(ctxt->flags & kValidIgnorable) || st == nullptr || ctxt->states != nullptr ||
        st->value != nullptr || ctxt->limit != nullptr || def->plainCalls > 0)
        return 0;
    if (ctxt->memo == nullptr) {
        ctxt->memo = static_cast<Memo *>(xmlMalloc(sizeof(Memo)));
        if (ctxt->memo == nullptr) return 0;
        std::memset(ctxt->memo, 0, sizeof(Memo));
    }
    Memo *memo = ctxt->memo;
    size_t hash = keyHash(def, st, ctxt->flags, ctxt->linkId);
    MemoEntry *set = &memo->slots[(hash % kSets) * kWays];
    MemoEntry *found = nullptr;
    for (int w = 0; w < kWays && found == nullptr; w++)
        if (sameKey(&set[w], hash, def, st, ctxt->flags, ctxt->linkId, ctxt->memoGen))
            found = &set[w];
    if (found != nullptr && found->used == 2) {
        if (replay(ctxt, found, ret)) return 1;
        clearRun(found);
        found->used = 1;
    }
    if (found == nullptr) {
        size_t tag = mix(hash, static_cast<uintptr_t>(ctxt->memoGen)) | 1u;
        size_t &seen = memo->seen[tag % kSeen];
        if (seen != tag) {
            seen = tag;
            return 0;
        }
        // A new key takes a free or outdated slot, else the next in turn.
        for (int w = 0; w < kWays && found == nullptr; w++)
            if (set[w].used == 0 || set[w].gen != ctxt->memoGen) found = &set[w];
        if (found == nullptr) found = &set[memo->victim++ % kWays];
        clearRun(found);
        if (!reserve(&found->attrs, &found->maxAttrs, st->nbAttrs)) {
            found->used = 0;
            return 0;
        }
        found->hash = hash;
        found->def = def;
        found->node = st->node;
        found->seq = st->seq;
        found->nbAttrs = st->nbAttrs;
        found->nbAttrLeft = st->nbAttrLeft;
        found->flags = ctxt->flags;
        found->gen = ctxt->memoGen;
        found->linkId = ctxt->linkId;
        if (st->nbAttrs > 0)
            std::memcpy(found->attrs, st->attrs, static_cast<size_t>(st->nbAttrs) * sizeof(xmlAttrPtr));
    }
    // Met before: this run is kept.
    found->used = 1;
    found->serial = ++memo->serials;
    mark->entry = found;
    mark->serial = found->serial;
    mark->level = ctxt->errNr;
    mark->gen = ctxt->memoGen;
    mark->sideEffects = ctxt->sideEffects;
    mark->logStart = ctxt->memoLogNr;
    ctxt->recording++;
    return 0;
}

void memoLeave(ValidCtxt *ctxt, MemoMark *mark, int ret) noexcept {
    MemoEntry *e = mark->entry;
    if (e == nullptr) return;
    ctxt->recording--;
    // Once no run is being kept, the log starts afresh.
    struct Reset {
        ValidCtxt *c;
        ~Reset() {
            if (c->recording == 0) {
                c->memoLogNr = 0;
                c->memoLogBase = 0;
            }
        }
    } reset{ctxt};
    // Runs met inside may have taken the slot.
    if (e->used != 1 || e->serial != mark->serial || e->gen != mark->gen) return;
    if (ctxt->memoGen != mark->gen || ctxt->sideEffects != mark->sideEffects ||
        ctxt->limit != nullptr || mark->logStart < ctxt->memoLogBase)
        return;
    int low = 0;
    bool bottom = false;
    if (!summarise(ctxt, mark, e, &low, &bottom)) {
        clearRun(e);
        return;
    }
    int from = bottom ? 0 : low;
    if (from > ctxt->errNr) from = ctxt->errNr;
    int left = ctxt->errNr - from;
    int nbOut = ctxt->state != nullptr ? 1 : ctxt->states != nullptr ? ctxt->states->nbState : 0;
    if (left > kMaxLeft || nbOut > kMaxStatesKept || !reserve(&e->saved, &e->maxSaved, left) ||
        !reserve(&e->out, &e->maxOut, nbOut)) {
        clearRun(e);
        return;
    }
    for (int i = 0; i < left; i++) {
        if (!saveError(&e->saved[i], &ctxt->errTab[from + i])) {
            clearRun(e);
            return;
        }
        e->left = i + 1;
    }
    for (int i = 0; i < nbOut; i++) {
        ValidState *s = ctxt->state != nullptr ? ctxt->state : ctxt->states->tabState[i];
        e->out[i] = saveState(s);
        if (e->out[i] == nullptr) {
            clearRun(e);
            return;
        }
        e->nbOut = i + 1;
    }
    e->asList = ctxt->state == nullptr && ctxt->states != nullptr;
    e->ret = ret;
    e->fromBottom = bottom;
    e->popped = bottom ? 0 : mark->level - from;
    e->used = 2;
}

void freeMemo(ValidCtxt *ctxt) noexcept {
    xmlFree(ctxt->memoLog);
    ctxt->memoLog = nullptr;
    ctxt->memoLogNr = 0;
    ctxt->memoLogBase = 0;
    ctxt->memoLogMax = 0;
    if (ctxt->memo == nullptr) return;
    for (MemoEntry &e : ctxt->memo->slots) releaseEntry(&e);
    xmlFree(ctxt->memo);
    ctxt->memo = nullptr;
}

}  // namespace ostrel2::relaxng
