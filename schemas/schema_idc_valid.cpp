// Identity constraints (unique, key, keyref) while a document is validated.
// Selectors and fields are streaming patterns: every element and assessed
// attribute is pushed into the stream of each active selector and field
// state. A selector match starts one field state per field; a field match
// makes the value of its node a key; when a selected element ends, its key
// sequence is complete and becomes a target of the constraint. Targets of
// unique and key are checked for duplicates, gathered into node tables on
// the constraint's element and moved up the tree only as far as a keyref
// in scope needs them; each keyref target must then find exactly one equal
// sequence in the table of the key it refers to.
//
// Equal sequences are found through hashes of their texts (canonical forms,
// collapsed, decimals without a final ".0"), so that duplicate checks,
// filling, moving up and keyref checks stay linear in the number of keys;
// computed values are compared only within one hash chain.
#include <cstdint>
#include <cstring>
#include <new>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/pattern.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/memory_internal.h"
#include "core/name_index_internal.h"
#include "schemas/schemas_internal.h"

// One augmented record per constraint definition of the run's schema.
struct xmlSchemaAugmentedIDC {
    // Links the records into vctxt->aidcs, the list that owns them. The map in xmlSchemaIDCRun
    // holds the same pointers for lookup by definition.
    xmlSchemaAugmentedIDC *next;
    xmlSchemaIDCPtr def;
    // The smallest depth of an element in scope whose keyref refers to this
    // definition; -1 for none.
    int keyrefDepth;
};

namespace {

// A key: the computed value of a field's node and the simple type it was
// computed for.
struct IdcKey {
    // Needed besides the value because its whitespace rule decides how the value is shown in
    // messages.
    xmlSchemaTypePtr type;
    xmlSchemaValPtr val;
};

// A target of a constraint (a node-table entry): its complete key sequence.
struct IdcItem {
    xmlNodePtr node;
    // Only the array is owned. The keys belong to vctxt->idcKeys, since one node's key can stand
    // in the sequences of several constraints.
    IdcKey **keys;  // owned
    int nbKeys;
    int line;
    // Keyref targets: the element's names, for the report.
    const xmlChar *localName;
    const xmlChar *nsName;
    // Index slots point at this string, so it must stay unchanged and allocated for as long as an
    // index holds the item.
    xmlChar *hashText;  // owned, made on first need
};

// An index from hash texts to chains of indexes into a target list, node
// table or duplicate list. The texts are those of the items themselves,
// which outlive every index (they live until the run ends); a slot whose
// chain emptied stays keyed by its text.
struct ChainLink {
    // Links name each other by position in the links array rather than by address, so the array
    // can be moved when it grows.
    int next;  // -1 ends the chain
    int value;
};

struct TextSlot {
    std::uint64_t hash;
    const xmlChar *text;  // NULL: empty slot
    int head;             // -1: no entry under the text (any more)
};

// A slot counts as empty by its text, not by its head. One whose chain has been emptied therefore
// remains occupied, and hashEnter starts a new chain in it when the same text comes again.
struct TextTraits {
    using Slot = TextSlot;
    static Slot emptySlot() { return TextSlot{0, nullptr, -1}; }
    static bool isEmpty(const Slot &s) { return s.text == nullptr; }
    static size_t hashOf(const Slot &s) { return static_cast<size_t>(s.hash); }
};

// The table member needs construction and destruction, so an index is made with placement new in
// hashEnter and must be released through freeHash; a plain xmlFree would skip the destructor.
struct TextIndex {
    ostrel2::OpenTable<TextTraits> table;
    ChainLink *links = nullptr;
    int nbLinks = 0;
    int sizeLinks = 0;
};

// The node table of one constraint at one element, with its duplicates
// (values met in more than one target below, which no keyref may refer
// to) and the indexes of both by hash text.
struct IdcBinding {
    // An element has at most one binding per definition, because both fillNodeTables and
    // bubbleTables look for an existing one before they link another.
    IdcBinding *next;
    xmlSchemaIDCPtr definition;
    // The array belongs to the binding, the items to vctxt->idcNodes. Positions matter: nodeIndex
    // stores them, so an entry that changes place must be renamed there too.
    IdcItem **nodeTable;  // not owning the items
    int nbNodes;
    int sizeNodes;
    IdcItem **dupls;
    int nbDupls;
    int sizeDupls;
    TextIndex *nodeIndex;  // text -> indexes into nodeTable
    TextIndex *duplIndex;  // text -> indexes into dupls
};

constexpr int kSelector = 1;
constexpr int kField = 2;

}  // namespace

// One matcher stands for one constraint at one open element. It is linked from that element's
// record, collects the targets while the content is read, and goes to vctxt->idcMatcherCache
// through idcClearElem when the record is cleared.
struct xmlSchemaIDCMatcher {
    int depth;  // of the element that declares the constraint
    xmlSchemaIDCMatcher *next;
    xmlSchemaIDCMatcher *nextCached;
    xmlSchemaAugmentedIDC *aidc;
    int idcType;
    // Sequences in progress, by target depth minus the matcher's depth.
    IdcKey ***keySeqs;
    int sizeKeySeqs;
    // Who owns the items depends on the kind: targets of a keyref belong to the matcher and are
    // freed by clearMatcher, those of unique and key belong to vctxt->idcNodes.
    IdcItem **targets;
    int nbTargets;
    int sizeTargets;
    // Stays NULL for a keyref, whose targets are looked up in another table but are not searched
    // themselves.
    TextIndex *htab;  // text -> indexes into targets
};

// An active state sits in vctxt->xpathStates, newest first, so the states of deeper elements
// precede those of shallower ones. idcEvaluate, processHistory and dropStaleStates all depend on
// that order.
struct xmlSchemaIDCStateObject {
    int type;  // kSelector or kField
    xmlSchemaIDCStateObject *next;
    // For a selector state this is the depth of the declaring element, for a field state the depth
    // of the selected target. The state is retired when the element at this depth ends.
    int depth;  // at creation
    // A stack of the depths at which the pattern matched nodes that are still open; the top entry
    // is the innermost one.
    int *history;
    int nbHistory;
    int sizeHistory;
    xmlSchemaIDCMatcher *matcher;
    xmlSchemaIDCSelectPtr sel;
    // Each push for a node has to be matched by one pop when the node ends, or the pattern loses
    // track of the depth.
    xmlStreamCtxtPtr xpathCtxt;
};

struct xmlSchemaIDCRun {
    ostrel2::schemas::ComponentMap augmented;  // definition -> augmented record
};

namespace ostrel2::schemas {

namespace {

constexpr const char *kMsgNoPrecomputed =
    "Warning: No precomputed value available, the value was either invalid or something "
    "strange happened";

void idcInternal(xmlSchemaValidCtxtPtr vctxt, const char *function, const char *message) noexcept {
    internalError(vctxt, function, message);
}

// Appends len bytes of add (all of it for -1) to *text; false, with *text
// freed and NULL, when out of memory.
bool appendText(xmlChar **text, const xmlChar *add, int len = -1) noexcept {
    // A text that is already NULL makes the call fail quietly, so callers can run a series of
    // appends and test the text once at the end.
    if (*text == nullptr) return false;
    int n = len < 0 ? xmlStrlen(add) : len;
    if (n == 0) return true;
    int before = xmlStrlen(*text);
    xmlChar *grown = xmlStrncat(*text, add, n);
    // Failure is recognised by NULL or by a length that did not grow as expected. Whichever
    // pointer is then the live buffer is freed, once.
    if (grown == nullptr || xmlStrlen(grown) != before + n) {
        xmlFree(grown != nullptr ? grown : *text);
        *text = nullptr;
        return false;
    }
    *text = grown;
    return true;
}

// Creates the run record on first use. The map inside needs its constructor, hence the placement
// new on raw memory; freeRun undoes it with an explicit destructor call and xmlFree.
xmlSchemaIDCRun *runOf(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->idcRun == nullptr) {
        void *mem = xmlMalloc(sizeof(xmlSchemaIDCRun));
        if (mem == nullptr) return nullptr;
        vctxt->idcRun = new (mem) xmlSchemaIDCRun();
    }
    return vctxt->idcRun;
}

void freeRun(xmlSchemaValidCtxtPtr vctxt) noexcept {
    if (vctxt->idcRun == nullptr) return;
    vctxt->idcRun->~xmlSchemaIDCRun();
    xmlFree(vctxt->idcRun);
    vctxt->idcRun = nullptr;
}

xmlSchemaAugmentedIDC *findAugmented(xmlSchemaValidCtxtPtr vctxt, const void *def) noexcept {
    if (vctxt->idcRun == nullptr || def == nullptr) return nullptr;
    void *found = nullptr;
    if (!vctxt->idcRun->augmented.find(def, &found)) return nullptr;
    return static_cast<xmlSchemaAugmentedIDC *>(found);
}

// A definition that is NULL or already has a record is accepted with 0, so the same constraint may
// be offered repeatedly, by idcAugmentSchema and again by idcAugmentBuckets, without a second
// record.
int augment(xmlSchemaValidCtxtPtr vctxt, xmlSchemaIDCPtr def) noexcept {
    if (def == nullptr) return 0;
    if (findAugmented(vctxt, def) != nullptr) return 0;
    xmlSchemaIDCRun *run = runOf(vctxt);
    auto *aidc = static_cast<xmlSchemaAugmentedIDC *>(xmlMalloc(sizeof(xmlSchemaAugmentedIDC)));
    if (run == nullptr || aidc == nullptr) {
        xmlFree(aidc);
        validityErrMemory(vctxt, "xmlSchemaAugmentIDC: allocating an augmented IDC definition");
        return -1;
    }
    aidc->def = def;
    aidc->keyrefDepth = -1;
    // The record joins the list only after the map has taken it, so on failure it can be freed
    // here without leaving a pointer behind.
    if (!run->augmented.set(def, aidc)) {
        xmlFree(aidc);
        validityErrMemory(vctxt, "xmlSchemaAugmentIDC: allocating an augmented IDC definition");
        return -1;
    }
    aidc->next = vctxt->aidcs;
    vctxt->aidcs = aidc;
    // One keyref anywhere in the schema is enough to make tablesWanted true; the flag is cleared
    // again in idcResetRun.
    if (def->kind == XML_SCHEMA_TYPE_IDC_KEYREF) vctxt->hasKeyrefs = 1;
    return 0;
}

struct AugmentScan {
    xmlSchemaValidCtxtPtr vctxt;
    int ret;
};

void augmentEntry(void *payload, void *data, const xmlChar *) {
    auto *scan = static_cast<AugmentScan *>(data);
    // The hash scan has no way to stop early, so the first failure is kept in ret and the
    // remaining entries are passed over.
    if (scan->ret == 0 && augment(scan->vctxt, static_cast<xmlSchemaIDCPtr>(payload)) < 0)
        scan->ret = -1;
}

void augmentBucketEntry(void *payload, void *data, const xmlChar *) {
    auto *scan = static_cast<AugmentScan *>(data);
    auto *bucket = static_cast<xmlSchemaBucket *>(payload);
    if (scan->ret != 0 || bucket == nullptr || bucket->schema == nullptr ||
        bucket->schema->constraintTable == nullptr)
        return;
    xmlHashScan(bucket->schema->constraintTable, augmentEntry, scan);
}

void freeAugmented(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlSchemaAugmentedIDC *a = vctxt->aidcs;
    while (a != nullptr) {
        xmlSchemaAugmentedIDC *next = a->next;
        xmlFree(a);
        a = next;
    }
    vctxt->aidcs = nullptr;
    freeRun(vctxt);
}

// ---- Texts and equality ---------------------------------------------------------

bool isStringKind(int kind) noexcept {
    return kind == XML_SCHEMAS_STRING || kind == XML_SCHEMAS_NORMSTRING ||
           kind == XML_SCHEMAS_ANYSIMPLETYPE;
}

// Reduces a value kind to its primitive type, so that values of related types can be compared: an
// integer and a decimal both lead to decimal.
xmlSchemaTypePtr primitiveOfKind(int kind) noexcept {
    xmlSchemaTypePtr t = xmlSchemaGetBuiltInType(static_cast<xmlSchemaValueKind>(kind));
    if (t == nullptr) return nullptr;
    return primitiveTypeOf(nullptr, t);
}

// Mixes the text byte by byte, then folds the high bits into the low ones, which matters where
// size_t is narrower than 64 bits and the table sees a truncated hash. The text must not be NULL.
std::uint64_t textHash(const xmlChar *text) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const xmlChar *p = text; *p != 0; p++) {
        h ^= *p;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

// Leaves the caller's pointer NULL, so a second call does nothing. The texts are not freed, as
// they belong to the items.
void freeHash(TextIndex **index) noexcept {
    if (*index == nullptr) return;
    xmlFree((*index)->links);
    (*index)->~TextIndex();
    xmlFree(*index);
    *index = nullptr;
}

// The stored hash is compared first and the pointers second, so strings are read only for a likely
// hit. The result is not const because hashForget changes the slot's head.
TextSlot *findSlot(const TextIndex *index, const xmlChar *text, std::uint64_t h) noexcept {
    if (index == nullptr || text == nullptr) return nullptr;
    const TextSlot *slot = index->table.find(static_cast<size_t>(h), [&](const TextSlot &s) {
        return s.hash == h && (s.text == text || xmlStrEqual(s.text, text));
    });
    return const_cast<TextSlot *>(slot);
}

// The first link under text, or -1.
int firstLink(const TextIndex *index, const xmlChar *text) noexcept {
    // Gives -1 both for a text that was not entered and for one whose entries have all been
    // removed.
    if (index == nullptr || text == nullptr) return -1;
    const TextSlot *slot = findSlot(index, text, textHash(text));
    return slot != nullptr ? slot->head : -1;
}

// Enters value under text (which must outlive the index): as the chain head
// when the text is new, else right after the head. 0 or -1 (reported).
int hashEnter(xmlSchemaValidCtxtPtr vctxt, TextIndex **index, const xmlChar *text,
              int value) noexcept {
    if (text == nullptr) {
        validityErrMemory(vctxt, "computing the text of an IDC key-sequence");
        return -1;
    }
    if (*index == nullptr) {
        void *mem = xmlMalloc(sizeof(TextIndex));
        if (mem == nullptr) {
            validityErrMemory(vctxt, "allocating an IDC key-sequence index");
            return -1;
        }
        *index = new (mem) TextIndex();
    }
    TextIndex *ix = *index;
    // Room for the link is made before the slot is placed, and nbLinks is raised only after both
    // have succeeded, so a failure leaves no half-made entry.
    if (!growArray(&ix->links, &ix->sizeLinks, ix->nbLinks + 1, 16)) {
        validityErrMemory(vctxt, "allocating an IDC key-sequence index");
        return -1;
    }
    std::uint64_t h = textHash(text);
    bool added = false;
    TextSlot *slot = ix->table.place(
        static_cast<size_t>(h),
        [&](const TextSlot &s) { return s.hash == h && (s.text == text || xmlStrEqual(s.text, text)); },
        &added);
    if (slot == nullptr) {
        validityErrMemory(vctxt, "allocating an IDC key-sequence index");
        return -1;
    }
    if (added) *slot = TextSlot{h, text, -1};
    int link = ix->nbLinks++;
    ix->links[link].value = value;
    if (slot->head < 0) {
        ix->links[link].next = -1;
        slot->head = link;
    } else {
        // Inserting behind the head takes constant time and keeps the first entered value in
        // front: entering 5, 8 and 9 under one text gives the chain 5, 9, 8.
        ix->links[link].next = ix->links[slot->head].next;
        ix->links[slot->head].next = link;
    }
    return 0;
}

// Removes the entry for value under text, when there.
void hashForget(TextIndex *index, const xmlChar *text, int value) noexcept {
    TextSlot *slot = findSlot(index, text, textHash(text));
    if (slot == nullptr) return;
    // The cursor points at the integer that leads to the current link, either the slot's head or
    // the previous link's next, so the head and later links are removed in the same way. The
    // removed link's place in the array is not used again.
    for (int *at = &slot->head; *at >= 0; at = &index->links[*at].next) {
        if (index->links[*at].value == value) {
            *at = index->links[*at].next;
            return;
        }
    }
}

// Renames the entry for from under text to to.
void hashMove(TextIndex *index, const xmlChar *text, int from, int to) noexcept {
    for (int l = firstLink(index, text); l >= 0; l = index->links[l].next)
        if (index->links[l].value == from) {
            index->links[l].value = to;
            return;
        }
}

// The key-sequence text, or NULL when out of memory.
xmlChar *formatKeySequence(xmlSchemaValidCtxtPtr vctxt, IdcKey **seq, int count,
                           bool forHash) noexcept {
    // Builds texts such as ['a', 'b']. Quotes inside values are not escaped, so different
    // sequences can give one text: the values x', 'y and z look the same as x and y', 'z. Equal
    // texts therefore only select candidates, and sequencesEqual decides.
    xmlChar *text = xmlStrdup(asXml("["));
    for (int i = 0; i < count && text != nullptr; i++) {
        xmlChar *value = nullptr;
        // Hash texts collapse whitespace for all keys whatever their type, so equal values cannot
        // get different texts through their types' rules; a displayed text follows the type.
        int ws = forHash ? 3 : typeWhitespace(seq[i]->type);
        bool ok = idcValueToString(seq[i]->val, ws, forHash, &value) == 0 && value != nullptr;
        if (!ok && vctxt != nullptr)
            idcInternal(vctxt, "xmlSchemaFormatIDCKeySequence", "failed to compute a canonical value");
        appendText(&text, asXml("'")) && appendText(&text, ok ? value : asXml("???")) &&
            appendText(&text, asXml(i < count - 1 ? "', " : "'"));
        xmlFree(value);
    }
    appendText(&text, asXml("]"));
    return text;
}

// The item's text for hashing; NULL when out of memory (reported).
const xmlChar *itemHashText(xmlSchemaValidCtxtPtr vctxt, IdcItem *item) noexcept {
    // The text is made once and kept, so the key sequence must be complete before the first call
    // and must not change afterwards.
    if (item->hashText == nullptr) {
        item->hashText = formatKeySequence(vctxt, item->keys, item->nbKeys, true);
        if (item->hashText == nullptr)
            validityErrMemory(vctxt, "computing the text of an IDC key-sequence");
    }
    return item->hashText;
}

// 1 equal, 0 not, -1 on a comparison failure.
int sequencesEqual(IdcKey **a, IdcKey **b, int count) noexcept {
    // Both arrays need at least count keys, none of them NULL. The first pair that differs or
    // fails ends the comparison.
    for (int i = 0; i < count; i++) {
        int r = idcValuesEqual(a[i]->val, b[i]->val);
        if (r != 1) return r;
    }
    return 1;
}

// The first entry of table (under text) whose item's sequence equals keys:
// its index, -1 when none, -2 on a comparison failure.
int findEqual(const TextIndex *index, IdcItem **items, const xmlChar *text, IdcKey **keys,
              int count) noexcept {
    // Compares only entries whose text equals the given one, which keeps the costly value
    // comparison to a few candidates. Callers must tell -2, a failure, from -1, nothing found.
    for (int l = firstLink(index, text); l >= 0; l = index->links[l].next) {
        int at = index->links[l].value;
        int r = sequencesEqual(items[at]->keys, keys, count);
        if (r < 0) return -2;
        if (r == 1) return at;
    }
    return -1;
}

// Frees the array of key pointers and the text but not the keys, which other sequences may share.
void freeItem(IdcItem *item) noexcept {
    if (item == nullptr) return;
    xmlFree(item->keys);
    xmlFree(item->hashText);
    xmlFree(item);
}

// ---- Records ------------------------------------------------------------------

int addKey(xmlSchemaValidCtxtPtr vctxt, IdcKey *key) noexcept {
    if (!growArray(&vctxt->idcKeys, &vctxt->sizeIdcKeys, vctxt->nbIdcKeys + 1, 40)) {
        validityErrMemory(vctxt, vctxt->idcKeys == nullptr
                                     ? "allocating the IDC key storage list"
                                     : "re-allocating the IDC key storage list");
        return -1;
    }
    // From here the list owns the key and its value until idcResetRun; sequences just point to it.
    vctxt->idcKeys[vctxt->nbIdcKeys++] = key;
    return 0;
}

// Takes over targets of unique and key, because these items can outlive their matcher in the node
// tables of ancestors. Keyref targets do not come here.
int addItem(xmlSchemaValidCtxtPtr vctxt, IdcItem *item) noexcept {
    if (!growArray(&vctxt->idcNodes, &vctxt->sizeIdcNodes, vctxt->nbIdcNodes + 1, 20)) {
        validityErrMemory(vctxt, vctxt->idcNodes == nullptr
                                     ? "allocating the IDC node table item list"
                                     : "re-allocating the IDC node table item list");
        return -1;
    }
    vctxt->idcNodes[vctxt->nbIdcNodes++] = item;
    return 0;
}

xmlSchemaIDCMatcher *matchersOf(xmlSchemaNodeInfo *info) noexcept {
    return static_cast<xmlSchemaIDCMatcher *>(info->idcMatchers);
}

IdcBinding *bindingsOf(xmlSchemaNodeInfo *info) noexcept {
    return static_cast<IdcBinding *>(info->idcTable);
}

IdcBinding *findBinding(xmlSchemaNodeInfo *info, xmlSchemaIDCPtr def) noexcept {
    for (IdcBinding *b = bindingsOf(info); b != nullptr; b = b->next)
        if (b->definition == def) return b;
    return nullptr;
}

IdcBinding *newBinding(xmlSchemaValidCtxtPtr vctxt, xmlSchemaIDCPtr def) noexcept {
    auto *b = newZeroed<IdcBinding>();
    if (b == nullptr) {
        validityErrMemory(vctxt, "allocating a PSVI IDC binding item");
        return nullptr;
    }
    b->definition = def;
    return b;
}

// Releases the arrays and indexes only; the items remain in vctxt->idcNodes and may also be listed
// in a parent's binding.
void freeBinding(IdcBinding *b) noexcept {
    xmlFree(b->nodeTable);
    xmlFree(b->dupls);
    freeHash(&b->nodeIndex);
    freeHash(&b->duplIndex);
    xmlFree(b);
}

int bindingAppendNode(xmlSchemaValidCtxtPtr vctxt, IdcBinding *b, IdcItem *item,
                      const xmlChar *text, int first) noexcept {
    if (!growArray(&b->nodeTable, &b->sizeNodes, b->nbNodes + 1, first)) {
        validityErrMemory(vctxt, b->nodeTable == nullptr
                                     ? "allocating an array of IDC node-table items"
                                     : "re-allocating an array of IDC node-table items");
        return -1;
    }
    // The index gets the position the item is about to take. The count rises only once the entry
    // is in, so a failure leaves the table's contents as they were.
    if (hashEnter(vctxt, &b->nodeIndex, text, b->nbNodes) < 0) return -1;
    b->nodeTable[b->nbNodes++] = item;
    return 0;
}

int bindingAppendDupl(xmlSchemaValidCtxtPtr vctxt, IdcBinding *b, IdcItem *item,
                      const xmlChar *text) noexcept {
    if (!growArray(&b->dupls, &b->sizeDupls, b->nbDupls + 1, 20)) {
        validityErrMemory(vctxt, "allocating an IDC duplicate list");
        return -1;
    }
    if (hashEnter(vctxt, &b->duplIndex, text, b->nbDupls) < 0) return -1;
    b->dupls[b->nbDupls++] = item;
    return 0;
}

// Moves the table entry at index to the duplicates; the last entry takes
// its place.
int bindingMoveToDupls(xmlSchemaValidCtxtPtr vctxt, IdcBinding *b, int index) noexcept {
    // With a table of A, B, C and index 0, A joins the duplicates, C moves to position 0 with its
    // index entry renamed from 2 to 0, and two nodes remain. Order within the table is not kept.
    IdcItem *item = b->nodeTable[index];
    const xmlChar *text = itemHashText(vctxt, item);
    int last = b->nbNodes - 1;
    IdcItem *moved = b->nodeTable[last];
    const xmlChar *movedText = itemHashText(vctxt, moved);
    // Both texts are secured before anything is changed.
    if (text == nullptr || movedText == nullptr) return -1;
    if (bindingAppendDupl(vctxt, b, item, text) < 0) return -1;
    // This must precede hashMove. If the moved entry has the same text, renaming it first would
    // put two entries for index into one chain, and the wrong one might be removed.
    hashForget(b->nodeIndex, text, index);
    if (index != last) {
        b->nodeTable[index] = moved;
        hashMove(b->nodeIndex, movedText, last, index);
    }
    b->nbNodes--;
    return 0;
}

// Merges one entry into a binding that already holds entries: dropped
// when it equals a duplicate, making a duplicate of an equal table entry,
// else appended (asDupl: the entry is a duplicate already and joins the
// duplicates instead). 0 or -1.
int bindingMerge(xmlSchemaValidCtxtPtr vctxt, IdcBinding *b, IdcItem *item, bool asDupl,
                 int first) noexcept {
    const xmlChar *text = itemHashText(vctxt, item);
    if (text == nullptr) return -1;
    int count = item->nbKeys;
    // The duplicates are searched first. Take the value 1 arriving three times: the first is
    // appended to the table, the second turns that entry into a duplicate and is itself dropped,
    // the third finds the duplicate and is dropped as well. So a value has one entry, in one of
    // the two lists.
    int r = findEqual(b->duplIndex, b->dupls, text, item->keys, count);
    if (r == -2) return -1;
    if (r >= 0) return 0;
    r = findEqual(b->nodeIndex, b->nodeTable, text, item->keys, count);
    if (r == -2) return -1;
    if (r >= 0) return bindingMoveToDupls(vctxt, b, r);
    if (asDupl) return bindingAppendDupl(vctxt, b, item, text);
    return bindingAppendNode(vctxt, b, item, text, first);
}

void clearMatcher(xmlSchemaIDCMatcher *m) noexcept {
    if (m->keySeqs != nullptr) {
        // Sequences left in progress are freed as arrays; their keys stay with the context.
        for (int i = 0; i < m->sizeKeySeqs; i++) xmlFree(m->keySeqs[i]);
        xmlFree(m->keySeqs);
        m->keySeqs = nullptr;
        m->sizeKeySeqs = 0;
    }
    // idcType must still be that of the finished constraint here, since it decides whether the
    // items are freed. The targets array itself is kept for the next use of the matcher.
    if (m->idcType == XML_SCHEMA_TYPE_IDC_KEYREF)
        for (int i = 0; i < m->nbTargets; i++) freeItem(m->targets[i]);
    m->nbTargets = 0;
    freeHash(&m->htab);
}

void freeMatcher(xmlSchemaIDCMatcher *m) noexcept {
    clearMatcher(m);
    xmlFree(m->targets);
    xmlFree(m);
}

void freeStateList(xmlSchemaIDCStateObject *sto) noexcept {
    while (sto != nullptr) {
        xmlSchemaIDCStateObject *next = sto->next;
        xmlFree(sto->history);
        if (sto->xpathCtxt != nullptr) xmlFreeStreamCtxt(sto->xpathCtxt);
        xmlFree(sto);
        sto = next;
    }
}

int addStateObject(xmlSchemaValidCtxtPtr vctxt, xmlSchemaIDCMatcher *matcher,
                   xmlSchemaIDCSelectPtr sel, int type) noexcept {
    // A pooled state brings its history buffer along for reuse, but its stream context belongs to
    // an earlier pattern and is replaced.
    xmlSchemaIDCStateObject *sto = vctxt->xpathStatePool;
    if (sto != nullptr) {
        vctxt->xpathStatePool = sto->next;
        if (sto->xpathCtxt != nullptr) {
            xmlFreeStreamCtxt(sto->xpathCtxt);
            sto->xpathCtxt = nullptr;
        }
    } else {
        sto = newZeroed<xmlSchemaIDCStateObject>();
        if (sto == nullptr) {
            validityErrMemory(vctxt, "allocating an IDC state object");
            return -1;
        }
    }
    // The state is linked before its stream is created, so after a failure it is still reachable
    // and idcResetRun can collect it. A selector or field without a compiled pattern ends in that
    // failure.
    sto->next = vctxt->xpathStates;
    vctxt->xpathStates = sto;
    sto->xpathCtxt = sel != nullptr && sel->pattern != nullptr
                         ? xmlPatternGetStreamCtxt(sel->pattern)
                         : nullptr;
    if (sto->xpathCtxt == nullptr) {
        idcInternal(vctxt, "xmlSchemaIDCAddStateObject",
                    "failed to create an XPath validation context");
        return -1;
    }
    sto->type = type;
    sto->depth = vctxt->depth;
    sto->nbHistory = 0;
    sto->matcher = matcher;
    sto->sel = sel;
    return 0;
}

// ---- Matching ------------------------------------------------------------------

// One state object sees the current record: 1 when a field matched, 0, -1.
int evaluateOne(xmlSchemaValidCtxtPtr vctxt, xmlSchemaIDCStateObject *sto, int nodeType,
                int depth) noexcept {
    xmlSchemaNodeInfo *inode = vctxt->inode;
    // The push happens whether or not the name matches, so a result of 0 still needs its pop
    // later.
    int res = nodeType == XML_ATTRIBUTE_NODE
                  ? xmlStreamPushAttr(sto->xpathCtxt, inode->localName, inode->nsName)
                  : xmlStreamPush(sto->xpathCtxt, inode->localName, inode->nsName);
    if (res == -1) {
        idcInternal(vctxt, "xmlSchemaXPathEvaluate", "calling xmlStreamPush()");
        return -1;
    }
    if (res == 0) return 0;
    if (!growArray(&sto->history, &sto->sizeHistory, sto->nbHistory + 1, 5)) {
        validityErrMemory(vctxt, sto->history == nullptr ? "allocating the state object history"
                                                         : "re-allocating the state object history");
        return -1;
    }
    // Records the match under the node's depth, by which processHistory recognises the end of the
    // same node.
    sto->history[sto->nbHistory++] = depth;
    if (sto->type == kSelector) {
        // The new field states go to the front of the active list with the target's depth. They
        // have not seen the target yet; idcEvaluate pushes it to them in its second loop.
        for (xmlSchemaIDCSelectPtr f = sto->matcher->aidc->def->fields; f != nullptr; f = f->next)
            if (addStateObject(vctxt, sto->matcher, f, kField) < 0) return -1;
        return 0;
    }
    // Marks the node's value as needed. A field match counts as 1 in the result, whereas a
    // selector match returns 0 because it needs no value itself.
    inode->flags |= kInfoValueNeeded;
    return 1;
}

bool isComplexOrAnyType(xmlSchemaTypePtr type) noexcept {
    return type != nullptr && (type->kind == XML_SCHEMA_TYPE_COMPLEX || isAnyType(type));
}

// A field state's match at the given depth took the current node: its key
// fills the field's entry of the target's sequence. *key is the key made
// for this node during this call, if any.
int takeFieldValue(xmlSchemaValidCtxtPtr vctxt, xmlSchemaIDCStateObject *sto,
                   IdcKey **key) noexcept {
    xmlSchemaNodeInfo *inode = vctxt->inode;
    xmlSchemaIDCMatcher *matcher = sto->matcher;
    xmlSchemaIDCPtr def = matcher->aidc->def;
    xmlSchemaTypePtr type = inode->typeDef;
    // A complex type with simple content is replaced by its simple type. Other complex types are
    // reported and the field stays empty, so a key constraint will also report the target as
    // incomplete.
    if (isComplexOrAnyType(type)) {
        if (type->contentType == XML_SCHEMA_CONTENT_SIMPLE ||
            type->contentType == XML_SCHEMA_CONTENT_BASIC) {
            type = type->simpleContentType;
            if (type == nullptr) {
                idcInternal(vctxt, "xmlSchemaXPathProcessHistory",
                            "field resolves to a CT with simple content but the CT is missing "
                            "the ST definition");
                return -1;
            }
        } else {
            xmlChar *designation = nullptr;
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr,
                          "The XPath '%s' of a field of %s does evaluate to a node of non-simple "
                          "type",
                          sto->sel->expression, componentDesignation(&designation, def));
            xmlFree(designation);
            return 0;
        }
    }
    // The first field state to take the node moves inode->val into a key. For later states of the
    // same node the value is therefore gone and *key is what counts.
    if (*key == nullptr && inode->val == nullptr) {
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr, kMsgNoPrecomputed);
        return 0;
    }
    // The field state was created at its target, so this is the target's depth below the declaring
    // element: a constraint at depth 1 and a target at depth 3 give position 2. completeTarget
    // arrives at the same position from the depth of the ending element.
    int pos = sto->depth - matcher->depth;
    if (pos < 0) {
        idcInternal(vctxt, "xmlSchemaXPathProcessHistory", "negative key-sequence position");
        return -1;
    }
    if (pos >= matcher->sizeKeySeqs) {
        const bool first = matcher->sizeKeySeqs == 0;
        // The last argument asks for zeroed growth; the new places must be NULL, because NULL is
        // how a missing sequence is recognised just below.
        if (!ostrel2::growArray(&matcher->keySeqs, &matcher->sizeKeySeqs, pos + 1,
                                pos > 9 ? pos * 2 : 10, true)) {
            validityErrMemory(vctxt, first ? "allocating an array of key-sequences"
                                           : "reallocating an array of key-sequences");
            return -1;
        }
    }
    IdcKey **seq = matcher->keySeqs[pos];
    if (seq == nullptr) {
        seq = static_cast<IdcKey **>(
            xmlMalloc(static_cast<size_t>(def->fieldCount > 0 ? def->fieldCount : 1) *
                      sizeof(IdcKey *)));
        if (seq == nullptr) {
            validityErrMemory(vctxt, "allocating an IDC key-sequence");
            return -1;
        }
        // NULL marks a field without a node so far, which completeTarget checks when the target
        // ends.
        for (int i = 0; i < def->fieldCount; i++) seq[i] = nullptr;
        matcher->keySeqs[pos] = seq;
    } else if (sto->sel->index >= 0 && sto->sel->index < def->fieldCount &&
               seq[sto->sel->index] != nullptr) {
        // The field already has a key for this target. The first key is kept, the second node is
        // reported, and the result is 0 so that validation goes on.
        xmlChar *designation = nullptr;
        validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr,
                      "The XPath '%s' of a field of %s evaluates to a node-set with more than "
                      "one member",
                      sto->sel->expression, componentDesignation(&designation, def));
        xmlFree(designation);
        return 0;
    }
    if (sto->sel->index < 0 || sto->sel->index >= def->fieldCount) {
        idcInternal(vctxt, "xmlSchemaXPathProcessHistory", "field index out of range");
        return -1;
    }
    if (*key == nullptr) {
        auto *k = static_cast<IdcKey *>(xmlMalloc(sizeof(IdcKey)));
        if (k == nullptr) {
            validityErrMemory(vctxt, "allocating a IDC key");
            return -1;
        }
        k->type = type;
        k->val = inode->val;
        // The value has one owner at a time. It passes to the key here and is handed back to the
        // node if the key cannot be stored, so that it is not freed twice or lost.
        inode->val = nullptr;
        if (addKey(vctxt, k) < 0) {
            inode->val = k->val;
            xmlFree(k);
            return -1;
        }
        *key = k;
    }
    seq[sto->sel->index] = *key;
    return 0;
}

// A selector state's match at the given depth ended: the element is a
// target of the constraint.
int completeTarget(xmlSchemaValidCtxtPtr vctxt, xmlSchemaIDCStateObject *sto,
                   int depth) noexcept {
    xmlSchemaNodeInfo *inode = vctxt->inode;
    xmlSchemaIDCMatcher *matcher = sto->matcher;
    xmlSchemaIDCPtr def = matcher->aidc->def;
    int pos = depth - matcher->depth;
    IdcKey **seq = pos >= 0 && pos < matcher->sizeKeySeqs ? matcher->keySeqs[pos] : nullptr;
    // There is no sequence at all when no field gave a key for this target; that is treated like a
    // sequence with gaps.
    bool complete = seq != nullptr;
    for (int i = 0; complete && i < def->fieldCount; i++)
        if (seq[i] == nullptr) complete = false;
    if (!complete) {
        // Only a key demands all fields. For unique and keyref an incomplete target is simply left
        // out.
        if (matcher->idcType == XML_SCHEMA_TYPE_IDC_KEY) {
            xmlChar *designation = nullptr;
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr,
                          "Not all fields of %s evaluate to a node",
                          componentDesignation(&designation, def));
            xmlFree(designation);
        }
        if (seq != nullptr) {
            xmlFree(seq);
            matcher->keySeqs[pos] = nullptr;
        }
        return 0;
    }
    // The item takes over the sequence, and the place must be free again because the next target
    // at this depth, such as a following sibling, uses the same position.
    matcher->keySeqs[pos] = nullptr;
    auto *item = newZeroed<IdcItem>();
    if (item == nullptr) {
        xmlFree(seq);
        validityErrMemory(vctxt, "allocating an IDC node-table item");
        return -1;
    }
    item->keys = seq;
    item->nbKeys = def->fieldCount;
    item->node = inode->node;
    item->line = inode->nodeLine;
    if (matcher->idcType != XML_SCHEMA_TYPE_IDC_KEYREF) {
        const xmlChar *text = itemHashText(vctxt, item);
        if (text == nullptr) {
            freeItem(item);
            return -1;
        }
        // Compares with the targets found so far under this matcher. On a hit the new item is
        // reported and discarded and the earlier one stays, so targets of unique and key are
        // distinct among themselves.
        int r = findEqual(matcher->htab, matcher->targets, text, seq, def->fieldCount);
        if (r == -2) {
            freeItem(item);
            return -1;
        }
        if (r >= 0) {
            xmlChar *display = formatKeySequence(vctxt, seq, def->fieldCount, false);
            xmlChar *designation = nullptr;
            validityError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, nullptr,
                          "Duplicate key-sequence %s in %s",
                          display != nullptr ? display : asXml("???"),
                          componentDesignation(&designation, def));
            xmlFree(designation);
            xmlFree(display);
            freeItem(item);
            return 0;
        }
        // Once this succeeds the context owns the item and no later failure path may free it,
        // which is why the one below frees keyref items alone.
        if (addItem(vctxt, item) < 0) {
            freeItem(item);
            return -1;
        }
    } else {
        // A keyref target is reported only when the declaring element ends, so its names are
        // interned to outlast this element's record.
        item->localName = xmlDictLookup(vctxt->dict, inode->localName, -1);
        item->nsName =
            inode->nsName != nullptr ? xmlDictLookup(vctxt->dict, inode->nsName, -1) : nullptr;
        if (item->localName == nullptr || (inode->nsName != nullptr && item->nsName == nullptr)) {
            freeItem(item);
            validityErrMemory(vctxt, "interning the names of an IDC target");
            return -1;
        }
    }
    if (!growArray(&matcher->targets, &matcher->sizeTargets, matcher->nbTargets + 1, 20)) {
        if (matcher->idcType == XML_SCHEMA_TYPE_IDC_KEYREF) freeItem(item);
        validityErrMemory(vctxt, "allocating an IDC target list");
        return -1;
    }
    matcher->targets[matcher->nbTargets++] = item;
    if (matcher->idcType != XML_SCHEMA_TYPE_IDC_KEYREF &&
        hashEnter(vctxt, &matcher->htab, item->hashText, matcher->nbTargets - 1) < 0)
        return -1;
    return 0;
}

// Ends one node for all active states. key is shared by the whole pass, so several fields matching
// the node, even of different constraints, use one IdcKey.
int processHistory(xmlSchemaValidCtxtPtr vctxt, int depth) noexcept {
    IdcKey *key = nullptr;
    // Newest first is essential here: the field states of a target come before the selector state
    // that started them, so a field that matches the target itself stores its key before
    // completeTarget examines the sequence.
    xmlSchemaIDCStateObject *sto = vctxt->xpathStates;
    while (sto != nullptr) {
        xmlSchemaIDCStateObject *next = sto->next;
        if (xmlStreamPop(sto->xpathCtxt) == -1) {
            idcInternal(vctxt, "xmlSchemaXPathProcessHistory", "calling xmlStreamPop()");
            return -1;
        }
        // The test on the top entry is enough, because matches on deeper nodes were removed when
        // those nodes ended.
        if (sto->nbHistory > 0 && sto->history[sto->nbHistory - 1] == depth) {
            int r = sto->type == kField ? takeFieldValue(vctxt, sto, &key)
                                        : completeTarget(vctxt, sto, depth);
            if (r < 0) return -1;
            sto->nbHistory--;
        }
        // A state ends with the element it was created at. For attributes depth is one more than
        // the element's, so no state is retired while attributes are handled.
        if (sto->nbHistory == 0 && sto->depth == depth) {
            // States of this depth precede the shallower ones, and each one removed brings the
            // next to the front, so a state elsewhere in the list means the order has been broken.
            if (vctxt->xpathStates != sto) {
                idcInternal(vctxt, "xmlSchemaXPathProcessHistory",
                            "The state object to be removed is not the first in the list");
                return -1;
            }
            vctxt->xpathStates = sto->next;
            sto->next = vctxt->xpathStatePool;
            vctxt->xpathStatePool = sto;
        }
        sto = next;
    }
    return 0;
}

// Used after a node that no field matched: it undoes the pushes and leaves histories and keys
// alone.
int popAllStreams(xmlSchemaValidCtxtPtr vctxt) noexcept {
    for (xmlSchemaIDCStateObject *sto = vctxt->xpathStates; sto != nullptr; sto = sto->next)
        if (xmlStreamPop(sto->xpathCtxt) == -1) {
            idcInternal(vctxt, "xmlSchemaXPathPop", "calling xmlStreamPop()");
            return -1;
        }
    return 0;
}

// States started at this element that never saw it (its start failed
// after the matchers were registered) would otherwise stay active: they
// go back to the pool.
void dropStaleStates(xmlSchemaValidCtxtPtr vctxt) noexcept {
    while (vctxt->xpathStates != nullptr && vctxt->xpathStates->depth >= vctxt->depth) {
        xmlSchemaIDCStateObject *sto = vctxt->xpathStates;
        vctxt->xpathStates = sto->next;
        sto->next = vctxt->xpathStatePool;
        vctxt->xpathStatePool = sto;
    }
}

// ---- Node tables -----------------------------------------------------------------

bool tablesWanted(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // Tables are built when some definition of the schema is a keyref or when the caller asked for
    // them.
    return vctxt->hasKeyrefs || vctxt->createIDCNodeTables;
}

int fillNodeTables(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept {
    for (xmlSchemaIDCMatcher *m = matchersOf(info); m != nullptr; m = m->next) {
        // A keyref produces no table; its targets stay with the matcher for checkKeyrefs.
        if (m->idcType == XML_SCHEMA_TYPE_IDC_KEYREF || m->nbTargets == 0) continue;
        if (!vctxt->createIDCNodeTables &&
            (m->aidc->keyrefDepth == -1 || m->aidc->keyrefDepth > vctxt->depth))
            continue;
        if (m->depth < 0 || m->depth > vctxt->depth || vctxt->elemInfos[m->depth] == nullptr) {
            idcInternal(vctxt, "xmlSchemaIDCFillNodeTables", "matcher out of scope");
            return -1;
        }
        xmlSchemaNodeInfo *scope = vctxt->elemInfos[m->depth];
        // A binding can exist already, because child elements ended earlier and bubbleTables may
        // have moved their tables here.
        IdcBinding *b = findBinding(scope, m->aidc->def);
        if (b == nullptr) {
            b = newBinding(vctxt, m->aidc->def);
            if (b == nullptr) return -1;
            b->next = bindingsOf(scope);
            scope->idcTable = b;
        }
        if (b->nbNodes == 0 && b->nbDupls == 0) {
            // The targets become the table as they are, with their index.
            xmlFree(b->nodeTable);
            freeHash(&b->nodeIndex);
            // The positions do not change, so the matcher's index is valid for the table as it is.
            // The matcher's pointers are cleared below so that clearMatcher does not free what the
            // binding now owns.
            b->nodeTable = m->targets;
            b->nbNodes = m->nbTargets;
            b->sizeNodes = m->sizeTargets;
            b->nodeIndex = m->htab;
            m->targets = nullptr;
            m->nbTargets = 0;
            m->sizeTargets = 0;
            m->htab = nullptr;
            continue;
        }
        for (int i = 0; i < m->nbTargets; i++)
            if (bindingMerge(vctxt, b, m->targets[i], false, 10) < 0) return -1;
        m->nbTargets = 0;
        freeHash(&m->htab);
    }
    return 0;
}

int checkKeyrefs(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept {
    for (xmlSchemaIDCMatcher *m = matchersOf(info); m != nullptr; m = m->next) {
        if (m->idcType != XML_SCHEMA_TYPE_IDC_KEYREF || m->nbTargets == 0) continue;
        xmlSchemaIDCPtr keyref = m->aidc->def;
        // A keyref whose reference was not resolved has no table to be compared with and is
        // skipped.
        if (keyref->referredKey == nullptr || keyref->referredKey->target == nullptr) continue;
        auto *referred = static_cast<xmlSchemaIDCPtr>(keyref->referredKey->target);
        // Looks at this element alone. That suffices because its own targets and the tables of its
        // descendants have been merged into the binding by now; without a binding all targets
        // count as unmatched.
        IdcBinding *b = findBinding(info, referred);
        int count = keyref->fieldCount;
        for (int i = 0; i < m->nbTargets; i++) {
            IdcItem *t = m->targets[i];
            const xmlChar *text = itemHashText(vctxt, t);
            if (text == nullptr) return -1;
            bool found = false, dupl = false;
            if (b != nullptr) {
                int r = findEqual(b->nodeIndex, b->nodeTable, text, t->keys, count);
                if (r == -2) return -1;
                found = r >= 0;
                if (!found) {
                    // A hit among the duplicates is still an error; it only selects the message
                    // about more than one match.
                    r = findEqual(b->duplIndex, b->dupls, text, t->keys, count);
                    if (r == -2) return -1;
                    dupl = r >= 0;
                }
            }
            if (found) continue;
            xmlChar *display = formatKeySequence(vctxt, t->keys, count, false);
            xmlChar *refName = nullptr;
            xmlChar *elemName = nullptr;
            qnameForReport(&refName, keyref->targetNamespace, keyref->name);
            const xmlChar *elem = qnameForReport(&elemName, t->nsName, t->localName);
            const char *message = dupl ? "Element '%s': More than one match found for "
                                         "key-sequence %s of keyref '%s'.\n"
                                       : "Element '%s': No match found for key-sequence %s of "
                                         "keyref '%s'.\n";
            // The report points at the target's node and line, although the check runs when the
            // declaring element ends. Reported mismatches do not change the result, which is -1
            // only for a failure of the check itself.
            reportError(vctxt, XML_ERR_ERROR, XML_SCHEMAV_CVC_IDC, t->node, t->line, message,
                        elem, display != nullptr ? display : asXml("???"),
                        refName != nullptr ? refName : keyref->name, nullptr);
            xmlFree(refName);
            xmlFree(elemName);
            xmlFree(display);
        }
    }
    return 0;
}

int bubbleTables(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept {
    // Needs a depth above 0; idcElementEnd makes sure of that.
    xmlSchemaNodeInfo *parent = vctxt->elemInfos[vctxt->depth - 1];
    IdcBinding **link = reinterpret_cast<IdcBinding **>(&info->idcTable);
    while (*link != nullptr) {
        IdcBinding *b = *link;
        bool needed = false;
        if (b->nbNodes != 0 || b->nbDupls != 0) {
            if (vctxt->createIDCNodeTables) {
                needed = true;
            } else {
                xmlSchemaAugmentedIDC *aidc = findAugmented(vctxt, b->definition);
                // The depth must be strictly smaller: at depth 3 a table wanted by a keyref at
                // depth 2 moves up, while one wanted only at depth 3 has just been used and stays
                // to be freed with the element.
                needed = aidc != nullptr && aidc->keyrefDepth != -1 &&
                         aidc->keyrefDepth < vctxt->depth;
            }
        }
        if (!needed) {
            link = &b->next;
            continue;
        }
        IdcBinding *pb = findBinding(parent, b->definition);
        if (pb == nullptr) {
            // The whole binding moves up.
            *link = b->next;
            // link is not advanced, since it already leads to the binding that followed the moved
            // one.
            b->next = bindingsOf(parent);
            parent->idcTable = b;
            continue;
        }
        // Parent and child tables share the items after this. The child's binding stays where it
        // is, and idcClearElem frees it without touching them.
        for (int i = 0; i < b->nbNodes; i++)
            if (bindingMerge(vctxt, pb, b->nodeTable[i], false, 1) < 0) return -1;
        // A value met twice below stays ambiguous above.
        for (int i = 0; i < b->nbDupls; i++)
            if (bindingMerge(vctxt, pb, b->dupls[i], true, 1) < 0) return -1;
        link = &b->next;
    }
    return 0;
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------

int idcAugmentSchema(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // Starts from nothing: records of an earlier run are dropped before the constraints of the
    // schema's buckets are added.
    freeAugmented(vctxt);
    xmlSchemaPtr schema = vctxt->schema;
    if (schema == nullptr || schema->importTable == nullptr) return 0;
    AugmentScan scan{vctxt, 0};
    xmlHashScan(schema->importTable, augmentBucketEntry, &scan);
    return scan.ret;
}

int idcAugmentBuckets(xmlSchemaValidCtxtPtr vctxt, xmlSchemaConstructionCtxt *con,
                      int first) noexcept {
    if (con == nullptr || con->allBuckets == nullptr) return 0;
    // first lets a caller add only the buckets from a given position on; a negative value means
    // all of them.
    for (int i = first < 0 ? 0 : first; i < con->allBuckets->nbItems; i++) {
        auto *bucket = static_cast<xmlSchemaBucket *>(con->allBuckets->items[i]);
        xmlSchemaItemListPtr list = bucket->globalComponents;
        for (int j = 0; list != nullptr && j < list->nbItems; j++) {
            // Reads the kind through an int pointer, which requires that the component structures
            // in this list begin with their kind. The range test after it relies on the three
            // constraint kinds being consecutive.
            int kind = *static_cast<int *>(list->items[j]);
            if (kind < XML_SCHEMA_TYPE_IDC_UNIQUE || kind > XML_SCHEMA_TYPE_IDC_KEYREF) continue;
            if (augment(vctxt, static_cast<xmlSchemaIDCPtr>(list->items[j])) < 0) return -1;
        }
    }
    return 0;
}

int idcRegisterMatchers(xmlSchemaValidCtxtPtr vctxt, xmlSchemaElementPtr decl) noexcept {
    // Must run before idcEvaluate sees the element, so that the new selector states get its push;
    // they will be popped when it ends.
    xmlSchemaNodeInfo *info = vctxt->inode;
    if (decl == nullptr || decl->constraints == nullptr) return 0;
    if (info->idcMatchers != nullptr) {
        idcInternal(vctxt, "xmlSchemaIDCRegisterMatchers",
                    "The chain of IDC matchers is expected to be empty");
        return -1;
    }
    xmlSchemaIDCMatcher *last = nullptr;
    for (xmlSchemaIDCPtr idc = decl->constraints; idc != nullptr; idc = idc->next) {
        if (idc->kind == XML_SCHEMA_TYPE_IDC_KEYREF && idc->referredKey != nullptr &&
            idc->referredKey->target != nullptr) {
            info->hasKeyrefs = 1;
            xmlSchemaAugmentedIDC *ref = findAugmented(vctxt, idc->referredKey->target);
            // Keeps the outermost keyref: with one at depth 1 registered, another at depth 3
            // leaves the value at 1. fillNodeTables and bubbleTables use it to decide how far up a
            // table is needed.
            if (ref != nullptr && (ref->keyrefDepth == -1 || ref->keyrefDepth >= vctxt->depth))
                ref->keyrefDepth = vctxt->depth;
        }
        xmlSchemaAugmentedIDC *aidc = findAugmented(vctxt, idc);
        if (aidc == nullptr) {
            idcInternal(vctxt, "xmlSchemaIDCRegisterMatchers",
                        "Could not find an augmented IDC item for an IDC definition");
            return -1;
        }
        xmlSchemaIDCMatcher *m = vctxt->idcMatcherCache;
        if (m != nullptr) {
            vctxt->idcMatcherCache = m->nextCached;
            m->nextCached = nullptr;
        } else {
            m = newZeroed<xmlSchemaIDCMatcher>();
            if (m == nullptr) {
                validityErrMemory(vctxt, "allocating an IDC matcher");
                return -1;
            }
        }
        // The matcher is linked to the element before its state is created, so after a failure
        // idcClearElem still finds it.
        m->next = nullptr;
        if (last == nullptr)
            info->idcMatchers = m;
        else
            last->next = m;
        last = m;
        m->depth = vctxt->depth;
        m->aidc = aidc;
        m->idcType = idc->kind;
        if (addStateObject(vctxt, m, idc->selector, kSelector) < 0) return -1;
    }
    return 0;
}

int idcEvaluate(xmlSchemaValidCtxtPtr vctxt, int nodeType) noexcept {
    xmlSchemaIDCStateObject *first = vctxt->xpathStates;
    if (first == nullptr) return 0;
    // An attribute counts as one level below its element, and idcAttributeDone uses the same
    // depth.
    int depth = vctxt->depth + (nodeType == XML_ATTRIBUTE_NODE ? 1 : 0);
    int resolved = 0;
    // Selector matches put new states in front of first, out of reach of this loop, so none is
    // pushed twice.
    for (xmlSchemaIDCStateObject *sto = first; sto != nullptr; sto = sto->next) {
        int r = evaluateOne(vctxt, sto, nodeType, depth);
        if (r < 0) return -1;
        resolved += r;
    }
    // The field states started by selector matches just now sit in front:
    // they see the same node.
    for (xmlSchemaIDCStateObject *sto = vctxt->xpathStates; sto != first; sto = sto->next) {
        // These are field states, which start no further ones, so the list does not change during
        // this loop. The returned sum is the number of fields that matched the node.
        int r = evaluateOne(vctxt, sto, nodeType, depth);
        if (r < 0) return -1;
        resolved += r;
    }
    return resolved;
}

int idcAttributeDone(xmlSchemaValidCtxtPtr vctxt, int matched) noexcept {
    // matched has to be the result of idcEvaluate for the attribute. With a match the value goes
    // into the key sequences; otherwise the streams are just popped.
    if (matched > 0) {
        if (processHistory(vctxt, vctxt->depth + 1) < 0) {
            idcInternal(vctxt, "xmlSchemaVAttributesComplex",
                        "calling xmlSchemaXPathProcessHistory()");
            return -1;
        }
        return 0;
    }
    return popAllStreams(vctxt);
}

// The order of the steps is fixed: targets are completed, then gathered into tables, then keyrefs
// are checked against these tables, and only then do tables move to the parent, which takes them
// away from this element.
int idcElementEnd(xmlSchemaValidCtxtPtr vctxt) noexcept {
    xmlSchemaNodeInfo *info = vctxt->inode;
    if (info == nullptr) return 0;
    // Without a push for this element there must be no pop either, or the streams would lose their
    // balance.
    if (info->appliedXPath) {
        if (processHistory(vctxt, vctxt->depth) < 0) {
            idcInternal(vctxt, "xmlSchemaValidatorPopElem",
                        "calling xmlSchemaXPathProcessHistory()");
            return -1;
        }
    }
    if (info->idcMatchers != nullptr) dropStaleStates(vctxt);
    if (info->idcMatchers != nullptr && tablesWanted(vctxt)) {
        if (fillNodeTables(vctxt, info) < 0) {
            idcInternal(vctxt, "xmlSchemaValidatorPopElem", "calling xmlSchemaIDCFillNodeTables()");
            return -1;
        }
    }
    if (info->hasKeyrefs) {
        if (checkKeyrefs(vctxt, info) < 0) {
            idcInternal(vctxt, "xmlSchemaValidatorPopElem", "calling xmlSchemaCheckCVCIDCKeyRef()");
            return -1;
        }
    }
    if (info->idcTable != nullptr && vctxt->depth > 0 && tablesWanted(vctxt)) {
        if (bubbleTables(vctxt, info) < 0) {
            idcInternal(vctxt, "xmlSchemaValidatorPopElem",
                        "calling xmlSchemaBubbleIDCNodeTables()");
            return -1;
        }
    }
    // The keyrefs of this element go out of scope.
    if (info->hasKeyrefs && vctxt->depth > 0)
        for (xmlSchemaAugmentedIDC *a = vctxt->aidcs; a != nullptr; a = a->next)
            if (a->keyrefDepth == vctxt->depth) a->keyrefDepth = -1;
    return 0;
}

// Readies the record for another element. Matchers go to the cache with their target buffers, and
// bindings are freed while their items stay with the context. idcRegisterMatchers refuses a record
// whose matcher chain has not been cleared like this.
void idcClearElem(xmlSchemaValidCtxtPtr vctxt, xmlSchemaNodeInfo *info) noexcept {
    if (info == nullptr) return;
    xmlSchemaIDCMatcher *m = matchersOf(info);
    while (m != nullptr) {
        xmlSchemaIDCMatcher *next = m->next;
        clearMatcher(m);
        m->next = nullptr;
        m->aidc = nullptr;
        m->nextCached = vctxt->idcMatcherCache;
        vctxt->idcMatcherCache = m;
        m = next;
    }
    info->idcMatchers = nullptr;
    IdcBinding *b = bindingsOf(info);
    while (b != nullptr) {
        IdcBinding *next = b->next;
        freeBinding(b);
        b = next;
    }
    info->idcTable = nullptr;
    info->hasKeyrefs = 0;
    info->appliedXPath = 0;
}

void idcResetRun(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // The records of elements left open by an aborted run go first: they
    // refer to the items and keys.
    if (vctxt->elemInfos != nullptr)
        for (int i = 0; i < vctxt->sizeElemInfos && vctxt->elemInfos[i] != nullptr; i++)
            idcClearElem(vctxt, vctxt->elemInfos[i]);
    // The indexes that pointed into the items' texts are gone by now, so the texts can be freed.
    for (int i = 0; i < vctxt->nbIdcNodes; i++) freeItem(static_cast<IdcItem *>(vctxt->idcNodes[i]));
    vctxt->nbIdcNodes = 0;
    for (int i = 0; i < vctxt->nbIdcKeys; i++) {
        auto *k = static_cast<IdcKey *>(vctxt->idcKeys[i]);
        // Each key is listed once, however many sequences used it, so its value is freed exactly
        // once.
        if (k->val != nullptr) xmlSchemaFreeValue(k->val);
        xmlFree(k);
    }
    vctxt->nbIdcKeys = 0;
    // Active states of an aborted run join the pool.
    while (vctxt->xpathStates != nullptr) {
        xmlSchemaIDCStateObject *sto = vctxt->xpathStates;
        vctxt->xpathStates = sto->next;
        sto->next = vctxt->xpathStatePool;
        vctxt->xpathStatePool = sto;
    }
    // The pool's stream contexts belong to the run's patterns, whose
    // schema may go with the run.
    for (xmlSchemaIDCStateObject *sto = vctxt->xpathStatePool; sto != nullptr; sto = sto->next) {
        if (sto->xpathCtxt != nullptr) xmlFreeStreamCtxt(sto->xpathCtxt);
        sto->xpathCtxt = nullptr;
        sto->matcher = nullptr;
        sto->sel = nullptr;
    }
    freeAugmented(vctxt);
    vctxt->hasKeyrefs = 0;
}

void idcFreeRecords(xmlSchemaValidCtxtPtr vctxt) noexcept {
    // The reset comes first because it moves active states into the pool and open matchers into
    // the cache, which are emptied next. Pointers and sizes are cleared as well, so the lists can
    // be grown again from nothing.
    idcResetRun(vctxt);
    freeStateList(vctxt->xpathStatePool);
    vctxt->xpathStatePool = nullptr;
    xmlSchemaIDCMatcher *m = vctxt->idcMatcherCache;
    while (m != nullptr) {
        xmlSchemaIDCMatcher *next = m->nextCached;
        freeMatcher(m);
        m = next;
    }
    vctxt->idcMatcherCache = nullptr;
    xmlFree(vctxt->idcNodes);
    vctxt->idcNodes = nullptr;
    vctxt->sizeIdcNodes = 0;
    xmlFree(vctxt->idcKeys);
    vctxt->idcKeys = nullptr;
    vctxt->sizeIdcKeys = 0;
}

int idcAugmentedCount(xmlSchemaValidCtxtPtr vctxt) noexcept {
    int n = 0;
    for (xmlSchemaAugmentedIDC *a = vctxt->aidcs; a != nullptr; a = a->next) n++;
    return n;
}

int idcValueToString(xmlSchemaValPtr val, int ws, bool forHash, xmlChar **out) noexcept {
    *out = nullptr;
    xmlChar *text = xmlStrdup(asXml(""));
    // A list value is a chain of items, written with a space between them. The loop also ends when
    // an append has run out of memory, which shows as a NULL text after it.
    for (xmlSchemaValPtr v = val; v != nullptr && text != nullptr; v = xmlSchemaValueGetNext(v)) {
        if (v != val && !appendText(&text, asXml(" "))) break;
        int kind = xmlSchemaGetValType(v);
        if (isStringKind(kind)) {
            const xmlChar *s = xmlSchemaValueGetAsString(v);
            if (s == nullptr) s = asXml("");
            // Mode 3 collapses whitespace, mode 2 replaces it and other modes leave it. When the
            // conversion yields NULL, the string is used as it is.
            xmlChar *changed = ws == 3   ? xmlSchemaCollapseString(s)
                               : ws == 2 ? xmlSchemaWhiteSpaceReplace(s)
                                         : nullptr;
            appendText(&text, changed != nullptr ? changed : s);
            xmlFree(changed);
        } else {
            const xmlChar *canon = nullptr;
            if (xmlSchemaGetCanonValue(v, &canon) < 0 || canon == nullptr) {
                if (canon != nullptr) xmlFree(const_cast<xmlChar *>(canon));
                xmlFree(text);
                return -1;
            }
            int len = xmlStrlen(canon);
            // Equal numbers must hash alike whatever their type: a decimal 5.0 is cut from length
            // 3 to 1 and gives 5, the same as an integer 5. For display the canonical form is kept
            // whole.
            if (forHash && kind == XML_SCHEMAS_DECIMAL && len > 2 && canon[len - 2] == '.' &&
                canon[len - 1] == '0')
                len -= 2;
            appendText(&text, canon, len);
            xmlFree(const_cast<xmlChar *>(canon));
        }
    }
    if (text == nullptr) return -1;
    *out = text;
    return 0;
}

int idcValuesEqual(xmlSchemaValPtr x, xmlSchemaValPtr y) noexcept {
    // A missing x equals nothing, not even a missing y.
    if (x == nullptr) return 0;
    while (x != nullptr && y != nullptr) {
        xmlSchemaTypePtr tx = primitiveOfKind(xmlSchemaGetValType(x));
        xmlSchemaTypePtr ty = primitiveOfKind(xmlSchemaGetValType(y));
        // Values of different primitive types are unequal, which is an ordinary result and not a
        // failure.
        if (tx == nullptr || ty == nullptr || tx != ty) return 0;
        if (tx->builtInNumber == XML_SCHEMAS_STRING ||
            tx->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE) {
            // Strings are compared character by character with their whitespace, so two strings
            // that share a collapsed hash text can still differ here.
            if (!xmlStrEqual(xmlSchemaValueGetAsString(x), xmlSchemaValueGetAsString(y))) return 0;
        } else {
            int r = xmlSchemaCompareValuesWhtsp(x, XML_SCHEMA_WHITESPACE_PRESERVE, y,
                                                XML_SCHEMA_WHITESPACE_PRESERVE);
            // Only -2 is a failure of the comparison; other nonzero results mean unequal.
            if (r == -2) return -1;
            if (r != 0) return 0;
        }
        x = xmlSchemaValueGetNext(x);
        y = xmlSchemaValueGetNext(y);
    }
    // Lists are equal only when both end together: 1 2 against 1 2 3 passes two rounds and then
    // gives 0.
    return x == nullptr && y == nullptr ? 1 : 0;
}

}  // namespace ostrel2::schemas
