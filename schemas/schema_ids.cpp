// The ID and IDREF values of a validation run. Every ID value must be
// unique within the validation root and every IDREF value must name one of
// them. The validator keeps its own tables for this, the same in tree, plug
// and stream runs: a tree run leaves the document's ID table and the
// attribute types as they were, and a stream run has no tree to keep them
// in.
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>

#include "core/dict_internal.h"
#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

// Strings without surrounding whitespace, kept in blocks of a chain and
// found through an open-addressing table hashed with a seed of the run;
// no allocation per value.
struct IdSet {
    struct Slot {
        const xmlChar *str;  // NULL free, kRemoved once taken back
        size_t hash;
        size_t len;
    };
    struct Block {
        Block *next;
        size_t used;
        size_t size;
        xmlChar text[1];
    };
    Slot *slots;
    size_t cap;   // a power of two
    size_t used;  // slots not free (removed ones included)
    size_t seed;
    Block *blocks;
};

struct IdEntry {
    // IDs: the value as stored in the set (not owned). IDREFs: a copy
    // without surrounding whitespace, owned.
    xmlChar *value;
    size_t len;
    size_t hash;
    bool isRef;
    // Where an IDREF stands, for its report once the validation root
    // ends: the attribute or element node of a tree run, else the names
    // (interned in the context's dictionary) and the line.
    xmlNodePtr node;
    const xmlChar *elemName;
    const xmlChar *elemNs;
    const xmlChar *attrName;  // NULL for element content
    const xmlChar *attrNs;
    int line;
};

namespace {

constexpr const char *kDanglingRef =
    "The value '%s' does not match any ID value within the validation root";

bool isBlank(xmlChar c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

const xmlChar kRemovedMark = 0;
const xmlChar *const kRemoved = &kRemovedMark;

// The value without surrounding whitespace: its start and length.
const xmlChar *trimmedSpan(const xmlChar *value, size_t *len) noexcept {
    while (isBlank(*value)) value++;
    size_t n = std::strlen(asChars(value));
    while (n > 0 && isBlank(value[n - 1])) n--;
    *len = n;
    return value;
}

size_t hashSpan(size_t seed, const xmlChar *s, size_t len) noexcept {
    size_t h = seed ^ 0x9e3779b97f4a7c15ULL;
    for (size_t i = 0; i < len; i++) {
        h ^= s[i];
        h *= 0x100000001b3ULL;
    }
    return h ^ (h >> 29);
}

IdSet *newIdSet() noexcept {
    auto *set = static_cast<IdSet *>(xmlMalloc(sizeof(IdSet)));
    if (set == nullptr) return nullptr;
    std::memset(set, 0, sizeof(*set));
    set->seed = static_cast<size_t>(static_cast<unsigned>(dict::random())) * 0x2545F4914F6CDD1DULL;
    return set;
}

void freeIdSet(IdSet *set) noexcept {
    if (set == nullptr) return;
    for (IdSet::Block *b = set->blocks; b != nullptr;) {
        IdSet::Block *next = b->next;
        xmlFree(b);
        b = next;
    }
    xmlFree(set->slots);
    xmlFree(set);
}

// The slot holding the span, or the free slot where it would go.
IdSet::Slot *findSlot(IdSet *set, const xmlChar *s, size_t len, size_t hash) noexcept {
    size_t mask = set->cap - 1;
    IdSet::Slot *removed = nullptr;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        IdSet::Slot &slot = set->slots[i];
        if (slot.str == nullptr) return removed != nullptr ? removed : &slot;
        if (slot.str == kRemoved) {
            if (removed == nullptr) removed = &slot;
        } else if (slot.hash == hash && slot.len == len && std::memcmp(slot.str, s, len) == 0) {
            return &slot;
        }
    }
}

bool growSlots(IdSet *set) noexcept {
    size_t cap = set->cap == 0 ? 64 : set->cap * 2;
    auto *slots = static_cast<IdSet::Slot *>(xmlMalloc(cap * sizeof(IdSet::Slot)));
    if (slots == nullptr) return false;
    std::memset(slots, 0, cap * sizeof(IdSet::Slot));
    IdSet::Slot *old = set->slots;
    size_t oldCap = set->cap;
    set->slots = slots;
    set->cap = cap;
    set->used = 0;
    for (size_t i = 0; i < oldCap; i++) {
        if (old[i].str == nullptr || old[i].str == kRemoved) continue;
        *findSlot(set, old[i].str, old[i].len, old[i].hash) = old[i];
        set->used++;
    }
    xmlFree(old);
    return true;
}

// A stored copy of the span, NUL-terminated; NULL when out of memory.
xmlChar *storeSpan(IdSet *set, const xmlChar *s, size_t len) noexcept {
    IdSet::Block *b = set->blocks;
    if (b == nullptr || b->size - b->used < len + 1) {
        size_t size = len + 1 > 16384 ? len + 1 : 16384;
        auto *nb = static_cast<IdSet::Block *>(xmlMalloc(sizeof(IdSet::Block) + size));
        if (nb == nullptr) return nullptr;
        nb->next = set->blocks;
        nb->used = 0;
        nb->size = size;
        set->blocks = nb;
        b = nb;
    }
    xmlChar *out = b->text + b->used;
    std::memcpy(out, s, len);
    out[len] = 0;
    b->used += len + 1;
    return out;
}

// Adds the span: 1 added (*stored its copy), 0 already there, -1 out of
// memory.
int addToSet(IdSet *set, const xmlChar *s, size_t len, size_t hash, xmlChar **stored) noexcept {
    if ((set->used + 1) * 4 > set->cap * 3 && !growSlots(set)) return -1;
    IdSet::Slot *slot = findSlot(set, s, len, hash);
    if (slot->str != nullptr && slot->str != kRemoved) return 0;
    xmlChar *copy = storeSpan(set, s, len);
    if (copy == nullptr) return -1;
    if (slot->str == nullptr) set->used++;
    *slot = IdSet::Slot{copy, hash, len};
    *stored = copy;
    return 1;
}

bool inSet(IdSet *set, const xmlChar *s, size_t len, size_t hash) noexcept {
    if (set == nullptr || set->cap == 0) return false;
    IdSet::Slot *slot = findSlot(set, s, len, hash);
    return slot->str != nullptr && slot->str != kRemoved;
}

void removeFromSet(IdSet *set, const xmlChar *s, size_t len, size_t hash) noexcept {
    if (set == nullptr || set->cap == 0) return;
    IdSet::Slot *slot = findSlot(set, s, len, hash);
    if (slot->str != nullptr && slot->str != kRemoved) slot->str = kRemoved;
}

// Drops the pending values from mark on: their IDs leave the table again.
void dropPending(IdBook &book, int mark) noexcept {
    for (int i = mark; i < book.nbPending; i++) {
        IdEntry &e = book.pending[i];
        if (e.isRef)
            xmlFree(e.value);
        else
            removeFromSet(book.ids, e.value, e.len, e.hash);
    }
    if (mark < book.nbPending) book.nbPending = mark;
}

// The pending values of a valid outermost check: its IDs stay bound, its
// IDREFs wait for the end of the validation root.
int commitPending(xmlSchemaValidCtxtPtr vctxt) noexcept {
    IdBook &book = vctxt->ids;
    int nbNewRefs = 0;
    for (int i = 0; i < book.nbPending; i++)
        if (book.pending[i].isRef) nbNewRefs++;
    if (nbNewRefs > 0 &&
        !ostrel2::growArray(&book.refs, &book.sizeRefs, book.nbRefs + nbNewRefs, 16)) {
        validityErrMemory(vctxt, "allocating the IDREF list");
        dropPending(book, 0);
        return -1;
    }
    for (int i = 0; i < book.nbPending; i++) {
        IdEntry &e = book.pending[i];
        if (e.isRef) book.refs[book.nbRefs++] = e;
    }
    book.nbPending = 0;
    return 0;
}

const xmlChar *interned(xmlSchemaValidCtxtPtr vctxt, const xmlChar *name, bool *failed) noexcept {
    if (name == nullptr) return nullptr;
    const xmlChar *n = xmlDictLookup(vctxt->dict, name, -1);
    if (n == nullptr) *failed = true;
    return n;
}

// Fills where the current record stands: false when out of memory.
bool placeRef(xmlSchemaValidCtxtPtr vctxt, IdEntry &e) noexcept {
    xmlSchemaNodeInfo *rec = vctxt->inode;
    if (rec == nullptr) return true;
    xmlSchemaNodeInfo *elem = rec;
    if (rec->nodeType == XML_ATTRIBUTE_NODE) {
        elem = vctxt->depth >= 0 && vctxt->elemInfos != nullptr ? vctxt->elemInfos[vctxt->depth]
                                                                : nullptr;
    }
    e.node = rec->node;
    e.line = rec->nodeLine;
    if (e.node != nullptr) return true;
    // Under a plug the validator knows no parser: the caller's locator
    // tells where the value was met, as it does for the other reports.
    if (e.line == 0 && vctxt->locFunc != nullptr) {
        const char *file = nullptr;
        unsigned long line = 0;
        if (vctxt->locFunc(vctxt->locCtxt, &file, &line) == 0) e.line = static_cast<int>(line);
    }
    bool failed = false;
    if (rec->nodeType == XML_ATTRIBUTE_NODE) {
        e.attrName = interned(vctxt, rec->localName, &failed);
        e.attrNs = interned(vctxt, rec->nsName, &failed);
    }
    if (elem != nullptr) {
        e.elemName = interned(vctxt, elem->localName, &failed);
        e.elemNs = interned(vctxt, elem->nsName, &failed);
    }
    return !failed;
}

void reportDangling(xmlSchemaValidCtxtPtr vctxt, const IdEntry &e) noexcept {
    if (e.node != nullptr) {
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, e.node, kDanglingRef, e.value);
        return;
    }
    // The same prefix as the reports made while the element was current.
    xmlChar *name = nullptr;
    xmlChar *msg = xmlStrdup(asXml("Element '"));
    msg = xmlStrcat(msg, qnameForReport(&name, e.elemNs, e.elemName));
    if (e.attrName != nullptr) {
        msg = xmlStrcat(msg, asXml("', attribute '"));
        msg = xmlStrcat(msg, qnameForReport(&name, e.attrNs, e.attrName));
    }
    if (name != nullptr) xmlFree(name);
    msg = xmlStrcat(msg, asXml("': "));
    msg = xmlEscapeFormatString(&msg);
    msg = xmlStrcat(msg, asXml(kDanglingRef));
    msg = xmlStrcat(msg, asXml(".\n"));
    reportError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr, e.line, asChars(msg),
                e.value, nullptr, nullptr, nullptr);
    if (msg != nullptr) xmlFree(msg);
}

void freeRefs(IdBook &book) noexcept {
    for (int i = 0; i < book.nbRefs; i++) xmlFree(book.refs[i].value);
    book.nbRefs = 0;
}

}  // namespace

int settleValueIds(xmlSchemaValidCtxtPtr vctxt, int mark, bool valid) noexcept {
    IdBook &book = vctxt->ids;
    if (!valid) {
        dropPending(book, mark);
        return 0;
    }
    return book.nesting == 0 ? commitPending(vctxt) : 0;
}

int noteIdValue(xmlSchemaValidCtxtPtr vctxt, int builtInNumber, const xmlChar *value) noexcept {
    IdBook &book = vctxt->ids;
    bool isRef = builtInNumber == XML_SCHEMAS_IDREF;
    if (!isRef && builtInNumber != XML_SCHEMAS_ID) return 0;
    if (!ostrel2::growArray(&book.pending, &book.sizePending, book.nbPending + 1, 16)) {
        validityErrMemory(vctxt, "allocating the ID list");
        return -1;
    }
    if (book.ids == nullptr) {
        book.ids = newIdSet();
        if (book.ids == nullptr) {
            validityErrMemory(vctxt, "allocating the ID table");
            return -1;
        }
    }
    IdEntry e{};
    e.isRef = isRef;
    const xmlChar *span = trimmedSpan(value != nullptr ? value : asXml(""), &e.len);
    e.hash = hashSpan(book.ids->seed, span, e.len);
    if (isRef) {
        e.value = xmlStrndup(span, static_cast<int>(e.len));
        if (e.value == nullptr) {
            validityErrMemory(vctxt, "copying an IDREF value");
            return -1;
        }
        if (!placeRef(vctxt, e)) {
            xmlFree(e.value);
            validityErrMemory(vctxt, "noting an IDREF value");
            return -1;
        }
    } else {
        // Bound at once, so that a second item of the same value is seen;
        // taken back when the value proves invalid.
        int r = addToSet(book.ids, span, e.len, e.hash, &e.value);
        if (r == 0) return 2;
        if (r < 0) {
            validityErrMemory(vctxt, "adding to the ID table");
            return -1;
        }
    }
    book.pending[book.nbPending++] = e;
    return 0;
}

int checkIdRefs(xmlSchemaValidCtxtPtr vctxt) noexcept {
    IdBook &book = vctxt->ids;
    int ret = 0;
    for (int i = 0; i < book.nbRefs; i++) {
        const IdEntry &e = book.refs[i];
        if (inSet(book.ids, e.value, e.len, e.hash)) continue;
        reportDangling(vctxt, e);
        ret = XML_SCHEMAV_CVC_IDC;
    }
    freeRefs(book);
    return ret;
}

void resetIdBook(xmlSchemaValidCtxtPtr vctxt) noexcept {
    IdBook &book = vctxt->ids;
    dropPending(book, 0);
    freeRefs(book);
    freeIdSet(book.ids);
    book.ids = nullptr;
    book.nesting = 0;
}

void freeIdBook(xmlSchemaValidCtxtPtr vctxt) noexcept {
    resetIdBook(vctxt);
    xmlFree(vctxt->ids.pending);
    xmlFree(vctxt->ids.refs);
    vctxt->ids.pending = nullptr;
    vctxt->ids.refs = nullptr;
    vctxt->ids.sizePending = 0;
    vctxt->ids.sizeRefs = 0;
}

}  // namespace ostrel2::schemas
