// Node sets: growth, namespace-node copies, additions, removals, merges and
// the set algebra over them.
#include <cstdint>
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/name_index_internal.h"
#include "xpath/xpath_internal.h"

namespace {

using ostrel2::xpath::kNamespaceKind;
using ostrel2::xpath::memoryError;

// The most slots a set grows to by doubling before an append fails.
constexpr int kNodeSetLimit = 10000000;
// A set grows through 10, 20, 40 and so on. From 5,242,880 slots it still doubles to 10,485,760,
// which is past kNodeSetLimit, so the next append after those are full fails.
constexpr int kInitialSlots = 10;

// Accepts null because the moving merges leave null slots behind, and the helpers below test
// members without checking first.
bool isNs(const xmlNode *n) { return n != nullptr && n->type == kNamespaceKind; }

// The owner element of an XPath namespace node, kept in its next word.
xmlNodePtr nsOwner(const xmlNode *n) {
    return reinterpret_cast<xmlNodePtr>(reinterpret_cast<const xmlNs *>(n)->next);
}

// Valid only when isNs(n) holds, since the cast reads the record as an xmlNs.
const xmlChar *nsPrefix(const xmlNode *n) { return reinterpret_cast<const xmlNs *>(n)->prefix; }

// Same member: the same record, or two namespace nodes of one owner with
// equal prefixes.
bool sameMember(const xmlNode *a, const xmlNode *b) {
    // The address test comes first and settles plain nodes. The second test is needed because a
    // set stores its own copies of namespace nodes, so equal ones have different addresses.
    if (a == b) return true;
    return isNs(a) && isNs(b) && nsOwner(a) == nsOwner(b) && xmlStrEqual(nsPrefix(a), nsPrefix(b));
}

// Plain nodes belong to their tree and are left alone; only namespace copies are released.
void freeMember(xmlNodePtr n) {
    if (isNs(n)) xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(n));
}

// Makes room for one more member.
bool growSet(xmlNodeSetPtr set, bool merging) {
    // A set created without a first member has no array yet, so its first append allocates one
    // here. The count is not touched.
    if (set->nodes == nullptr || set->capacity == 0) {
        auto *nodes = static_cast<xmlNodePtr *>(xmlMalloc(kInitialSlots * sizeof(xmlNodePtr)));
        if (nodes == nullptr) {
            memoryError(nullptr, merging ? "merging nodeset\n" : "growing nodeset\n");
            return false;
        }
        std::memset(nodes, 0, kInitialSlots * sizeof(xmlNodePtr));
        set->nodes = nodes;
        set->capacity = kInitialSlots;
        return true;
    }
    if (set->count < set->capacity) return true;
    // The limit is tested before doubling, so the capacity may end above it but is never doubled
    // again from there.
    if (set->capacity >= kNodeSetLimit) {
        memoryError(nullptr, merging ? "merging nodeset hit limit\n" : "growing nodeset hit limit\n");
        return false;
    }
    size_t capacity = static_cast<size_t>(set->capacity) * 2;
    auto *nodes =
        static_cast<xmlNodePtr *>(xmlRealloc(set->nodes, capacity * sizeof(xmlNodePtr)));
    // A failed reallocation leaves the old array valid, and set->nodes still points at it, so the
    // set is unchanged and can still be used or freed.
    if (nodes == nullptr) {
        memoryError(nullptr, merging ? "merging nodeset\n" : "growing nodeset\n");
        return false;
    }
    set->nodes = nodes;
    set->capacity = static_cast<int>(capacity);
    return true;
}

// Appends node, a namespace node as a copy owned by the set.
int appendMember(xmlNodeSetPtr set, xmlNodePtr node, bool merging) {
    // Room is made before the copy, so a failed growth leaves no namespace copy to release.
    if (!growSet(set, merging)) return -1;
    if (isNs(node)) {
        xmlNodePtr copy =
            xmlXPathNamespaceNodeCopy(nsOwner(node), reinterpret_cast<xmlNsPtr>(node));
        if (copy == nullptr) return -1;
        node = copy;
    }
    set->nodes[set->count++] = node;
    return 0;
}

// Membership among the first members of a set: a scan for a few dozen, an
// open table keyed by node (by owner and prefix for namespace nodes) past
// that, so that merging or comparing large sets costs linear time.
class MemberIndex {
public:
    // Builds the table only when count reaches kNameIndexLinearLimit. The members indexed must
    // stay alive while the index is in use, because comparing namespace nodes reads their records.
    MemberIndex(const xmlNodeSet *set, int count) : set_(set), count_(count) {
        if (count_ < ostrel2::kNameIndexLinearLimit) return;
        for (int i = 0; i < count_; i++) {
            xmlNodePtr n = set_->nodes[i];
            if (n == nullptr) continue;
            bool added = false;
            xmlNodePtr *slot = table_.place(hashOf(n), [&](xmlNodePtr s) { return sameMember(s, n); },
                                            &added);
            // Without a slot the constructor stops with indexed_ still false, so contains scans
            // the set and the partly filled table is never consulted.
            if (slot == nullptr) return;
            // When an equal member already has a slot, the first one stays; membership needs only
            // one representative.
            if (added) *slot = n;
        }
        indexed_ = true;
    }

    // Null is looked up by the scan, since null marks an empty slot in the table and cannot be
    // stored there. Both routes decide by sameMember, so they differ in cost only.
    bool contains(const xmlNode *n) const {
        if (indexed_ && n != nullptr)
            return table_.find(hashOf(n), [&](xmlNodePtr s) { return sameMember(s, n); }) != nullptr;
        for (int i = 0; i < count_; i++)
            if (sameMember(set_->nodes[i], n)) return true;
        return false;
    }

private:
    // Node addresses are aligned and so share their low bits; the shifts and the multiplication
    // spread the varying bits over the whole word.
    static size_t mix(uintptr_t v) {
        v ^= v >> 17;
        v *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
        return static_cast<size_t>(v ^ (v >> 29));
    }
    // Must agree with sameMember: members that compare equal need equal hashes. Plain nodes
    // therefore hash by address, but namespace nodes by owner and prefix text, as two copies of
    // one namespace node sit at different addresses.
    static size_t hashOf(const xmlNode *n) {
        if (!isNs(n)) return mix(reinterpret_cast<uintptr_t>(n));
        size_t h = 1469598103934665603ull;
        for (const xmlChar *p = nsPrefix(n); p != nullptr && *p != 0; p++)
            h = (h ^ *p) * 1099511628211ull;
        return mix(reinterpret_cast<uintptr_t>(nsOwner(n))) ^ h;
    }
    struct Traits {
        using Slot = xmlNodePtr;
        static Slot emptySlot() { return nullptr; }
        static bool isEmpty(Slot s) { return s == nullptr; }
        static size_t hashOf(Slot s) { return MemberIndex::hashOf(s); }
    };

    // Holds the set and not its array, because growSet may move the array while a merge is still
    // asking contains.
    const xmlNodeSet *set_;
    // Fixed at construction, so members appended to the set later are not seen by contains.
    int count_;
    bool indexed_ = false;
    ostrel2::OpenTable<Traits> table_;
};

bool isEmptySet(const xmlNodeSet *s) { return s == nullptr || s->count == 0 || s->nodes == nullptr; }

// Empties set2 after a failed move, freeing the namespace members it still
// holds.
void clearMoved(xmlNodeSetPtr set2, int from) {
    // Slots before from were already moved to the other set, which now owns them. The array itself
    // stays with set2 and is freed along with it.
    for (int i = from; i < set2->count; i++) {
        freeMember(set2->nodes[i]);
        set2->nodes[i] = nullptr;
    }
    set2->count = 0;
}

// Lets a failing operation release its partial result and return null in one statement.
xmlNodeSetPtr failWith(xmlNodeSetPtr ret) {
    xmlXPathFreeNodeSet(ret);
    return nullptr;
}

}  // namespace

namespace ostrel2::xpath {

// For sets whose members are themselves owned by the set, unlike xmlXPathFreeNodeSet.
// xmlFreeNodeList also frees the following siblings, so each plain member must head a list of its
// own; two members from one sibling list would be freed twice.
void freeValueTreeSet(xmlNodeSetPtr set) {
    if (set == nullptr) return;
    if (set->nodes != nullptr) {
        for (int i = 0; i < set->count; i++) {
            xmlNodePtr n = set->nodes[i];
            if (n == nullptr) continue;
            if (isNs(n))
                xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(n));
            else
                xmlFreeNodeList(n);
        }
        xmlFree(set->nodes);
    }
    xmlFree(set);
}

// Moves members without copying, so namespace copies change owner and set2 ends empty, though its
// record and array still belong to the caller. On failure set1 is freed as well and null comes
// back, so the caller must drop its old set1 pointer. Example: {a, b} and {b, c} give {a, b, c}.
xmlNodeSetPtr nodeSetMergeMoving(xmlNodeSetPtr set1, xmlNodeSetPtr set2) {
    if (set1 == nullptr) {
        set1 = xmlXPathNodeSetCreate(nullptr);
        if (set1 == nullptr) {
            if (set2 != nullptr) clearMoved(set2, 0);
            return nullptr;
        }
    }
    if (set2 == nullptr || set2->nodes == nullptr) return set1;
    // Indexes only what set1 held on entry, so repeats within set2 are not detected.
    MemberIndex index(set1, set1->count);
    for (int i = 0; i < set2->count; i++) {
        xmlNodePtr n = set2->nodes[i];
        if (index.contains(n)) {
            // A namespace copy equal to a member is dropped (each set owns
            // its own copies, so it cannot be the member itself).
            freeMember(n);
            set2->nodes[i] = nullptr;
            continue;
        }
        if (!growSet(set1, true)) {
            // Members before i went into set1 and are released with it; those from i on are still
            // in set2 and are released here. Each namespace copy is thus freed once.
            clearMoved(set2, i);
            return failWith(set1);
        }
        set1->nodes[set1->count++] = n;
        set2->nodes[i] = nullptr;
    }
    set2->count = 0;
    return set1;
}

// Same ownership rules as nodeSetMergeMoving but with no duplicate test, so {a, b} and {b, c} give
// {a, b, b, c}. Use it where the sets are known to be disjoint or repeats do not matter.
xmlNodeSetPtr nodeSetMergeMovingAll(xmlNodeSetPtr set1, xmlNodeSetPtr set2) {
    if (set1 == nullptr) {
        set1 = xmlXPathNodeSetCreate(nullptr);
        if (set1 == nullptr) {
            if (set2 != nullptr) clearMoved(set2, 0);
            return nullptr;
        }
    }
    if (set2 == nullptr || set2->nodes == nullptr) return set1;
    for (int i = 0; i < set2->count; i++) {
        if (!growSet(set1, true)) {
            clearMoved(set2, i);
            return failWith(set1);
        }
        set1->nodes[set1->count++] = set2->nodes[i];
        set2->nodes[i] = nullptr;
    }
    set2->count = 0;
    return set1;
}

// Keeps the members before pos: with 5 members and pos 2, slots 0 and 1 remain. A pos at or past
// the count changes nothing. Pass hasNamespaces as 0 only if the tail holds no namespace copies,
// because then the tail is dropped without being freed.
void nodeSetTruncate(xmlNodeSetPtr set, int pos, int hasNamespaces) {
    if (set == nullptr || pos < 0 || pos >= set->count) return;
    if (hasNamespaces) {
        for (int i = pos; i < set->count; i++) {
            freeMember(set->nodes[i]);
            set->nodes[i] = nullptr;
        }
    }
    set->count = pos;
}

void nodeSetKeepOnlyLast(xmlNodeSetPtr set) {
    if (set == nullptr || set->count <= 1) return;
    // Stops before the last member, which survives and moves to slot 0.
    for (int i = 0; i < set->count - 1; i++) freeMember(set->nodes[i]);
    set->nodes[0] = set->nodes[set->count - 1];
    // Clears the old slots, including the one the survivor came from, so its pointer is stored
    // once. The loop needs the old count, which is why count is set afterwards.
    for (int i = 1; i < set->count; i++) set->nodes[i] = nullptr;
    set->count = 1;
}

}  // namespace ostrel2::xpath

extern "C" {

void xmlXPathNodeSetFreeNs(xmlNsPtr ns) {
    // The test reads next->type, so the owner element must still be alive when a copy is freed;
    // release node sets before the tree they point into. It also relies on xmlNs and xmlNode
    // keeping type at the same offset.
    if (ns == nullptr || ns->type != kNamespaceKind) return;
    // Only a copy points at its owner element; a declaration of a tree
    // points at nothing or at another declaration.
    if (ns->next != nullptr && ns->next->type != kNamespaceKind) {
        xmlFree(const_cast<xmlChar *>(ns->href));
        xmlFree(const_cast<xmlChar *>(ns->prefix));
        xmlFree(ns);
    }
}

// The copy has its own href and prefix strings and stores the owner in next, which is how nsOwner
// finds it and how xmlXPathNodeSetFreeNs recognises a copy.
xmlNodePtr xmlXPathNamespaceNodeCopy(xmlNodePtr owner, xmlNsPtr ns) {
    if (ns == nullptr || ns->type != kNamespaceKind) return nullptr;
    // With no element as owner the record itself is returned, not a copy, so the caller gains
    // nothing to free.
    if (owner == nullptr || owner->type == kNamespaceKind) return reinterpret_cast<xmlNodePtr>(ns);
    auto *copy = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (copy == nullptr) {
        memoryError(nullptr, "duplicating namespace\n");
        return nullptr;
    }
    // Zeroing first means the failure path below frees either a duplicated string or null, never
    // an unset pointer.
    std::memset(copy, 0, sizeof(xmlNs));
    copy->type = XML_NAMESPACE_DECL;
    if (ns->href != nullptr) copy->href = xmlStrdup(ns->href);
    if (ns->prefix != nullptr) copy->prefix = xmlStrdup(ns->prefix);
    if ((ns->href != nullptr && copy->href == nullptr) ||
        (ns->prefix != nullptr && copy->prefix == nullptr)) {
        xmlFree(const_cast<xmlChar *>(copy->href));
        xmlFree(const_cast<xmlChar *>(copy->prefix));
        xmlFree(copy);
        memoryError(nullptr, "duplicating namespace\n");
        return nullptr;
    }
    copy->next = reinterpret_cast<xmlNsPtr>(owner);
    return reinterpret_cast<xmlNodePtr>(copy);
}

// With null the set has neither array nor capacity, and growSet allocates on the first append. A
// namespace node is stored as a copy, so the caller keeps its own record.
xmlNodeSetPtr xmlXPathNodeSetCreate(xmlNodePtr val) {
    auto *set = static_cast<xmlNodeSetPtr>(xmlMalloc(sizeof(xmlNodeSet)));
    if (set == nullptr) {
        memoryError(nullptr, "creating nodeset\n");
        return nullptr;
    }
    std::memset(set, 0, sizeof(xmlNodeSet));
    if (val == nullptr) return set;
    set->nodes = static_cast<xmlNodePtr *>(xmlMalloc(kInitialSlots * sizeof(xmlNodePtr)));
    if (set->nodes == nullptr) {
        xmlFree(set);
        memoryError(nullptr, "creating nodeset\n");
        return nullptr;
    }
    std::memset(set->nodes, 0, kInitialSlots * sizeof(xmlNodePtr));
    set->capacity = kInitialSlots;
    if (isNs(val)) {
        xmlNodePtr copy = xmlXPathNamespaceNodeCopy(nsOwner(val), reinterpret_cast<xmlNsPtr>(val));
        if (copy == nullptr) {
            xmlFree(set->nodes);
            xmlFree(set);
            return nullptr;
        }
        val = copy;
    }
    set->nodes[set->count++] = val;
    return set;
}

// Returns 0 both when val is added and when it is already there, -1 for null arguments or a failed
// append. This scan compares addresses only; matching by owner and prefix is done in
// xmlXPathNodeSetAddNs.
int xmlXPathNodeSetAdd(xmlNodeSetPtr cur, xmlNodePtr val) {
    if (cur == nullptr || val == nullptr) return -1;
    for (int i = 0; i < cur->count; i++)
        if (cur->nodes[i] == val) return 0;
    return appendMember(cur, val, false);
}

// Does no duplicate scan: the caller vouches that val is new. The set operations below use it to
// avoid rescanning their result for each member.
int xmlXPathNodeSetAddUnique(xmlNodeSetPtr cur, xmlNodePtr val) {
    if (cur == nullptr || val == nullptr) return -1;
    return appendMember(cur, val, false);
}

// Takes the owner separately because a declaration in a tree does not name its element in next.
// That is also why duplicates are matched against node here and not through sameMember.
int xmlXPathNodeSetAddNs(xmlNodeSetPtr cur, xmlNodePtr node, xmlNsPtr ns) {
    if (cur == nullptr || node == nullptr || ns == nullptr || node->type != XML_ELEMENT_NODE ||
        ns->type != kNamespaceKind)
        return -1;
    for (int i = 0; i < cur->count; i++) {
        xmlNodePtr m = cur->nodes[i];
        if (isNs(m) && nsOwner(m) == node && xmlStrEqual(nsPrefix(m), ns->prefix)) return 0;
    }
    if (!growSet(cur, false)) return -1;
    xmlNodePtr copy = xmlXPathNamespaceNodeCopy(node, ns);
    if (copy == nullptr) return -1;
    cur->nodes[cur->count++] = copy;
    return 0;
}

// Matches a namespace node by owner and prefix too, so a node from outside the set finds the set's
// copy.
int xmlXPathNodeSetContains(xmlNodeSetPtr set, xmlNodePtr val) {
    if (set == nullptr || val == nullptr) return 0;
    for (int i = 0; i < set->count; i++)
        if (sameMember(set->nodes[i], val)) return 1;
    return 0;
}

// Removes the first slot holding this exact address. If val is a namespace copy it is freed, so
// the caller's pointer must not be used afterwards.
void xmlXPathNodeSetDel(xmlNodeSetPtr cur, xmlNodePtr val) {
    if (cur == nullptr || val == nullptr) return;
    for (int i = 0; i < cur->count; i++) {
        if (cur->nodes[i] == val) {
            xmlXPathNodeSetRemove(cur, i);
            return;
        }
    }
}

void xmlXPathNodeSetRemove(xmlNodeSetPtr cur, int val) {
    if (cur == nullptr || val < 0 || val >= cur->count) return;
    freeMember(cur->nodes[val]);
    cur->count--;
    // Closes the gap and keeps the order. With 4 members and val 1, count is now 3, slots 2 and 3
    // move to 1 and 2, and slot 3 is cleared.
    for (int i = val; i < cur->count; i++) cur->nodes[i] = cur->nodes[i + 1];
    cur->nodes[cur->count] = nullptr;
}

// Frees the record, the array and the namespace copies; tree nodes stay.
void xmlXPathFreeNodeSet(xmlNodeSetPtr set) {
    if (set == nullptr) return;
    if (set->nodes != nullptr) {
        for (int i = 0; i < set->count; i++) freeMember(set->nodes[i]);
        xmlFree(set->nodes);
    }
    xmlFree(set);
}

void xmlXPathNodeSetSort(xmlNodeSetPtr set) {
    if (set == nullptr || set->nodes == nullptr || set->count < 2) return;
    ostrel_domnode_tim_sort(set->nodes, static_cast<size_t>(set->count));
}

// Copies from val2 and leaves it unchanged, unlike nodeSetMergeMoving, so the caller still frees
// both sets. A failed append frees val1, and the caller must then forget it.
xmlNodeSetPtr xmlXPathNodeSetMerge(xmlNodeSetPtr val1, xmlNodeSetPtr val2) {
    if (val1 == nullptr) {
        val1 = xmlXPathNodeSetCreate(nullptr);
        if (val1 == nullptr) return nullptr;
    }
    if (val2 == nullptr || val2->nodes == nullptr) return val1;
    // Only the members val1 held on entry count as duplicates.
    MemberIndex index(val1, val1->count);
    int count2 = val2->count;
    for (int i = 0; i < count2; i++) {
        xmlNodePtr n = val2->nodes[i];
        if (n == nullptr || index.contains(n)) continue;
        if (appendMember(val1, n, true) < 0) return failWith(val1);
    }
    return val1;
}

// ---- Set algebra ------------------------------------------------------------

xmlNodeSetPtr xmlXPathDifference(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    // Here the result is nodes1 itself, not a new set, so a caller must compare the pointers
    // before freeing both.
    if (isEmptySet(nodes2)) return nodes1;
    xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
    if (ret == nullptr || isEmptySet(nodes1)) return ret;
    MemberIndex index(nodes2, nodes2->count);
    for (int i = 0; i < nodes1->count; i++) {
        xmlNodePtr n = nodes1->nodes[i];
        if (!index.contains(n) && xmlXPathNodeSetAddUnique(ret, n) < 0) return failWith(ret);
    }
    return ret;
}

// The result is a new set in every successful case, in the order of nodes1; nodes2 serves only as
// the lookup side.
xmlNodeSetPtr xmlXPathIntersection(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
    if (ret == nullptr || isEmptySet(nodes1) || isEmptySet(nodes2)) return ret;
    MemberIndex index(nodes2, nodes2->count);
    for (int i = 0; i < nodes1->count; i++) {
        xmlNodePtr n = nodes1->nodes[i];
        if (index.contains(n) && xmlXPathNodeSetAddUnique(ret, n) < 0) return failWith(ret);
    }
    return ret;
}

// One shared member is enough: {a, b} and {b, c} give 1. An empty set shares nothing and gives 0.
int xmlXPathHasSameNodes(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    if (isEmptySet(nodes1) || isEmptySet(nodes2)) return 0;
    MemberIndex index(nodes2, nodes2->count);
    for (int i = 0; i < nodes1->count; i++)
        if (index.contains(nodes1->nodes[i])) return 1;
    return 0;
}

// Keeps the first node for each string value: nodes with the values x, y, x leave the first two.
// An empty set is returned as it is, any other input yields a new set.
xmlNodeSetPtr xmlXPathDistinctSorted(xmlNodeSetPtr nodes) {
    if (nodes == nullptr) return nullptr;
    if (isEmptySet(nodes)) return nodes;
    xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
    if (ret == nullptr) return nullptr;
    xmlHashTablePtr seen = xmlHashCreate(nodes->count);
    if (seen == nullptr) return failWith(ret);
    for (int i = 0; i < nodes->count; i++) {
        xmlNodePtr n = nodes->nodes[i];
        xmlChar *value = xmlNodeGetContent(n);
        // A node without content gets a real string, because the lookup below tells a seen value
        // by a non-null entry.
        if (value == nullptr) value = xmlStrdup(reinterpret_cast<const xmlChar *>(""));
        if (value == nullptr) {
            xmlHashFree(seen, xmlHashDefaultDeallocator);
            return failWith(ret);
        }
        if (xmlHashLookup(seen, value) != nullptr) {
            xmlFree(value);
            continue;
        }
        // Once added, value belongs to the table and is freed with it; on failure it never got in,
        // so it is freed here.
        if (xmlHashAddEntry(seen, value, value) < 0) {
            xmlFree(value);
            xmlHashFree(seen, xmlHashDefaultDeallocator);
            return failWith(ret);
        }
        if (xmlXPathNodeSetAddUnique(ret, n) < 0) {
            xmlHashFree(seen, xmlHashDefaultDeallocator);
            return failWith(ret);
        }
    }
    xmlHashFree(seen, xmlHashDefaultDeallocator);
    return ret;
}

xmlNodeSetPtr xmlXPathDistinct(xmlNodeSetPtr nodes) {
    if (isEmptySet(nodes)) return xmlXPathDistinctSorted(nodes);
    // Reorders the caller's set in place, so that the node kept for each value is the first in
    // document order.
    xmlXPathNodeSetSort(nodes);
    return xmlXPathDistinctSorted(nodes);
}

// Collects the members ahead of node, without node itself: [a, b, c, d] with c gives [a, b]. A
// null node returns nodes itself, and a node outside the set gives a new empty set.
xmlNodeSetPtr xmlXPathNodeLeadingSorted(xmlNodeSetPtr nodes, xmlNodePtr node) {
    if (node == nullptr) return nodes;
    xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
    if (ret == nullptr) return nullptr;
    if (isEmptySet(nodes) || !xmlXPathNodeSetContains(nodes, node)) return ret;
    for (int i = 0; i < nodes->count; i++) {
        xmlNodePtr cur = nodes->nodes[i];
        if (cur == node) break;
        if (xmlXPathNodeSetAddUnique(ret, cur) < 0) return failWith(ret);
    }
    return ret;
}

xmlNodeSetPtr xmlXPathNodeLeading(xmlNodeSetPtr nodes, xmlNodePtr node) {
    // The caller's set is left sorted.
    xmlXPathNodeSetSort(nodes);
    return xmlXPathNodeLeadingSorted(nodes, node);
}

xmlNodeSetPtr xmlXPathLeadingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    if (nodes2 == nullptr || nodes2->nodes == nullptr || nodes2->count < 2) return nodes1;
    return xmlXPathNodeLeadingSorted(nodes1, nodes2->nodes[1]);
}

xmlNodeSetPtr xmlXPathLeading(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    // An empty nodes2 hands back nodes1 itself, while an empty nodes1 gives a new set the caller
    // must free.
    if (isEmptySet(nodes2)) return nodes1;
    if (isEmptySet(nodes1)) return xmlXPathNodeSetCreate(nullptr);
    xmlXPathNodeSetSort(nodes1);
    xmlXPathNodeSetSort(nodes2);
    return xmlXPathLeadingSorted(nodes1, nodes2);
}

xmlNodeSetPtr xmlXPathNodeTrailingSorted(xmlNodeSetPtr nodes, xmlNodePtr node) {
    if (node == nullptr) return nodes;
    xmlNodeSetPtr ret = xmlXPathNodeSetCreate(nullptr);
    if (ret == nullptr) return nullptr;
    if (isEmptySet(nodes) || !xmlXPathNodeSetContains(nodes, node)) return ret;
    // Walks from the end so it can stop at node, which collects the members backwards; the sort
    // after the loop restores document order. For [a, b, c, d] and b it adds d, then c, and
    // returns [c, d].
    for (int i = nodes->count - 1; i >= 0; i--) {
        xmlNodePtr cur = nodes->nodes[i];
        if (cur == node) break;
        if (xmlXPathNodeSetAddUnique(ret, cur) < 0) return failWith(ret);
    }
    xmlXPathNodeSetSort(ret);
    return ret;
}

xmlNodeSetPtr xmlXPathNodeTrailing(xmlNodeSetPtr nodes, xmlNodePtr node) {
    xmlXPathNodeSetSort(nodes);
    return xmlXPathNodeTrailingSorted(nodes, node);
}

xmlNodeSetPtr xmlXPathTrailingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    if (isEmptySet(nodes2)) return nodes1;
    // The first member of nodes2 is the boundary; if nodes1 does not contain it, the result is
    // empty.
    return xmlXPathNodeTrailingSorted(nodes1, nodes2->nodes[0]);
}

xmlNodeSetPtr xmlXPathTrailing(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
    if (isEmptySet(nodes2)) return nodes1;
    if (isEmptySet(nodes1)) return xmlXPathNodeSetCreate(nullptr);
    xmlXPathNodeSetSort(nodes1);
    // Sorting nodes2 puts its first node in document order into slot 0, which
    // xmlXPathTrailingSorted takes as the boundary. Both input sets stay reordered.
    xmlXPathNodeSetSort(nodes2);
    return xmlXPathTrailingSorted(nodes1, nodes2);
}

}  // extern "C"
