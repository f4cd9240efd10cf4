// Circular definitions: attribute groups referring to themselves, types
// deriving from themselves, model group definitions containing themselves
// and unions among their own members. Schema documents may come from an
// instance's hints, so every walk keeps its path on an explicit stack,
// visits a component at most once per walk, and remembers across walks the
// components it proved free of circles; a long chain costs linear time.
#include <cstdint>
#include <new>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "core/name_index_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Works only for components whose first member is their int kind; that shared layout lets a
// particle's term be examined before its real type is known.
int kindOf(const void *item) noexcept { return *static_cast<const int *>(item); }

// Folds high bits into low ones before and after the multiplication, because aligned pointers have
// equal low bits and would otherwise crowd into a few slots.
size_t hashPointer(const void *p) noexcept {
    auto v = reinterpret_cast<uintptr_t>(p);
    v ^= v >> 17;
    v *= 0xed5ad4bbU;
    v ^= v >> 11;
    return static_cast<size_t>(v);
}

// A map from component pointers to an int.
struct PointerSlot {
    const void *key;
    int value;
};

struct PointerTraits {
    using Slot = PointerSlot;
    // A null key marks a free slot, so null can never be stored as a component.
    static bool isEmpty(const Slot &s) { return s.key == nullptr; }
    static Slot emptySlot() { return Slot{nullptr, 0}; }
    static size_t hashOf(const Slot &s) { return hashPointer(s.key); }
};

// Maps component addresses to ints. It serves both as the per-walk state and as the set kept
// across walks, where the value 1 only means membership.
class PointerMap {
public:
    bool ok() const { return table_.ok(); }
    // The value, or -1 when absent.
    int find(const void *key) const {
        const PointerSlot *s =
            table_.find(hashPointer(key), [&](const PointerSlot &t) { return t.key == key; });
        // Since -1 means absent, callers must not store -1. The walk stores positive numbers or
        // numbers of -2 and below, and the sets store 1.
        return s == nullptr ? -1 : s->value;
    }
    // Inserts or overwrites, so a component's path entry can later be replaced by its finished
    // entry. False means that no slot could be had.
    bool set(const void *key, int value) {
        bool added = false;
        PointerSlot *s =
            table_.place(hashPointer(key), [&](const PointerSlot &t) { return t.key == key; },
                         &added);
        if (s == nullptr) return false;
        *s = PointerSlot{key, value};
        return true;
    }

private:
    OpenTable<PointerTraits> table_;
};

// Larger than any path depth, so a node that has met nothing on the path passes the low > depth
// test when it is popped.
constexpr int kNoLow = INT32_MAX;

// Fills out with (edge, target) pairs of node: target is the start or a
// component worth descending into. 0 or -1.
using CollectEdges = int (*)(void *node, void *start, xmlSchemaItemListPtr out);

struct Frame {
    // Component whose pairs this frame is working through; its depth is the frame's index, with
    // the start at 0.
    void *node;
    int firstEdge;  // index of the node's first pair in the edge list
    // One past the node's last pair. Pairs of deeper nodes begin here or later in the same list.
    int edgeEnd;
    int next;
    // Smallest path depth reached so far by an edge of this node or handed up by a finished child;
    // kNoLow while there is none.
    int low;
};

// Depth-first search from start for an edge back to it. A component is
// entered once per walk; one whose whole walk met no component still on
// the path is free of circles and goes into the acyclic set. *found gets
// the first edge to start; 0 or -1 (out of memory).
int walkForCircle(void *start, CollectEdges collect, PointerMap *acyclic, void **found) noexcept {
    *found = nullptr;
    // Example of the encoding: a node at depth 2 is stored as 3, and once done with low 1 it is
    // stored as -3. The sign tells the two states apart and 0 is not used.
    PointerMap state;  // depth + 1 while on the path, -(low + 2) once done
    xmlSchemaItemListPtr edges = itemListCreate();
    Frame *frames = nullptr;
    int nbFrames = 0;
    int sizeFrames = 0;
    int ret = 0;
    // Collects the node's pairs at the end of the shared edge list and opens a frame over them.
    // The frame counts only after all steps succeed; any failure makes the caller end the walk.
    auto push = [&](void *node) -> bool {
        if (nbFrames == sizeFrames) {
            int size = sizeFrames == 0 ? 16 : sizeFrames * 2;
            auto *grown = static_cast<Frame *>(xmlRealloc(frames, sizeof(Frame) * size));
            if (grown == nullptr) return false;
            frames = grown;
            sizeFrames = size;
        }
        // With two pairs of the parent in items 0 to 3, a child's pairs start at item 4. Popping
        // the child cuts the list back to 4, leaving the parent's unread pair intact.
        int first = edges->nbItems;
        if (collect(node, start, edges) != 0) return false;
        frames[nbFrames] = Frame{node, first, edges->nbItems, first, kNoLow};
        if (!state.set(node, nbFrames + 1)) return false;
        nbFrames++;
        return true;
    };
    // The null test must come first, because push reads the edge list.
    if (edges == nullptr || !push(start)) ret = -1;
    while (ret == 0 && nbFrames > 0) {
        Frame &f = frames[nbFrames - 1];
        if (f.next < f.edgeEnd) {
            void *edge = edges->items[f.next];
            void *target = edges->items[f.next + 1];
            f.next += 2;
            // Tested before any lookup, so an edge to the start always ends the walk. The
            // components still on the path are not popped and so are not added to the acyclic set.
            if (target == start) {
                *found = edge;
                break;
            }
            // Comes before the state lookup, so components that earlier walks or this one put in
            // the set are neither entered again nor decoded below.
            if (acyclic->find(target) >= 0) continue;
            int st = state.find(target);
            if (st > 0) {
                // The target is on the path at depth st - 1. An edge to the start has already
                // ended the walk, so this depth is at least 1.
                if (st - 1 < f.low) f.low = st - 1;
                continue;
            }
            if (st != -1) {
                // Reverses the encoding used on popping: -3 gives low 1.
                int low = -st - 2;
                if (low < f.low) f.low = low;
                continue;
            }
            // push may move the frame array, which leaves f dangling. Nothing may use f after this
            // call; the loop takes a new reference on its next turn.
            if (!push(target)) ret = -1;
            continue;
        }
        int depth = nbFrames - 1;
        // Copied because the slot is given up by the next line and the parent's frame is updated
        // from it afterwards.
        Frame done = f;
        nbFrames--;
        edges->nbItems = done.firstEdge;
        // A node at depth 2 with an edge to depth 1 has low 1 and stays out of the set. The start
        // has depth 0 and its low is at least 1, so a walk that runs to its end always records the
        // start.
        if (done.low > depth) {
            // The value comes to -INT32_MAX. Encoding kNoLow itself would give -INT32_MAX - 2,
            // which overflows an int.
            if (!acyclic->set(done.node, 1) || !state.set(done.node, -(kNoLow - 2) - 2)) ret = -1;
        } else {
            if (!state.set(done.node, -done.low - 2)) ret = -1;
            // Hands the low up, so that the parent also counts what its descendants reached.
            if (nbFrames > 0 && done.low < frames[nbFrames - 1].low)
                frames[nbFrames - 1].low = done.low;
        }
    }
    // Can turn the result into -1 even after an edge was found, so callers must test the return
    // value before they use *found.
    if (!state.ok() || !acyclic->ok()) ret = -1;
    xmlFree(frames);
    itemListFree(edges);
    return ret;
}

// Adds the two halves in the order the walk reads them. A failure may leave half a pair behind, so
// the caller must give up the walk.
bool addEdge(xmlSchemaItemListPtr out, void *edge, void *target) noexcept {
    return itemListAdd(out, edge) == 0 && itemListAdd(out, target) == 0;
}

// ---- Attribute groups ---------------------------------------------------------------

bool attrGroupDescends(xmlSchemaAttributeGroupPtr g) noexcept {
    // A group without references to other groups has no edges, so entering it would be wasted
    // work.
    return g->attributeUses != nullptr && (g->flags & XML_SCHEMAS_ATTRGROUP_HAS_REFS);
}

int attrGroupEdges(void *node, void *start, xmlSchemaItemListPtr out) {
    auto *group = static_cast<xmlSchemaAttributeGroupPtr>(node);
    xmlSchemaItemListPtr uses = group->attributeUses;
    for (int i = 0; uses != nullptr && i < uses->nbItems; i++) {
        auto *ref = static_cast<xmlSchemaQNameRefPtr>(uses->items[i]);
        // The kind is tested first, so the reference's own fields are read only on entries that
        // are references. The null test also skips references cut by checkAttrGroupCircular.
        if (ref->kind != XML_SCHEMA_EXTRA_QNAMEREF ||
            ref->targetKind != XML_SCHEMA_TYPE_ATTRIBUTEGROUP || ref->target == nullptr)
            continue;
        auto *target = static_cast<xmlSchemaAttributeGroupPtr>(ref->target);
        // The start is accepted even when it would not be descended into, because the edge to it
        // is what the walk looks for.
        if ((target == start || attrGroupDescends(target)) && !addEdge(out, ref, target))
            return -1;
    }
    return 0;
}

// ---- Model group definitions ------------------------------------------------------------

// The particles of the definition's model group, nested groups included,
// in document order; the definitions they name are the edges.
int groupDefEdges(void *node, void *start, xmlSchemaItemListPtr out) {
    auto *def = static_cast<xmlSchemaModelGroupDefPtr>(node);
    if (def->modelGroup == nullptr) return 0;
    xmlSchemaItemListPtr pending = itemListCreate();
    if (pending == nullptr) return -1;
    int ret = 0;
    // Each entry of pending is the next particle to handle at one nesting level, so the list grows
    // with nesting depth and not with the number of particles. A null entry ends its level.
    if (itemListAdd(pending, def->modelGroup->firstParticle) != 0) ret = -1;
    while (ret == 0 && pending->nbItems > 0) {
        auto *p = static_cast<xmlSchemaParticlePtr>(pending->items[pending->nbItems - 1]);
        if (p == nullptr) {
            pending->nbItems--;
            continue;
        }
        // Stepping to the sibling first keeps document order: for a, (b, c), d the entry becomes
        // d, then b is pushed above it, giving a, b, c, d. It also lets the loop move on when the
        // term is null.
        pending->items[pending->nbItems - 1] = p->next;
        if (p->term == nullptr) continue;
        int kind = kindOf(p->term);
        if (kind == XML_SCHEMA_TYPE_GROUP) {
            auto *target = static_cast<xmlSchemaModelGroupDefPtr>(p->term);
            // A named definition is only recorded here, not opened; the walk enters it through its
            // own frame. That keeps this loop finite when definitions contain each other.
            if ((target == start || target->modelGroup != nullptr) && !addEdge(out, p, target))
                ret = -1;
        } else if (kind == XML_SCHEMA_TYPE_SEQUENCE || kind == XML_SCHEMA_TYPE_CHOICE ||
                   kind == XML_SCHEMA_TYPE_ALL) {
            if (itemListAdd(pending, static_cast<xmlSchemaModelGroupPtr>(p->term)->firstParticle) !=
                0)
                ret = -1;
        }
    }
    itemListFree(pending);
    return ret;
}

// ---- Unions ---------------------------------------------------------------------------

bool isUnion(xmlSchemaTypePtr t) noexcept {
    return t != nullptr && (t->flags & XML_SCHEMAS_TYPE_VARIETY_UNION);
}

// A member counts as an edge if it is a union or derives from one, so the base chain of each
// member is searched as well. The edge is the member link, whichever type of the chain was met.
int unionEdges(void *node, void *start, xmlSchemaItemListPtr out) {
    auto *type = static_cast<xmlSchemaTypePtr>(node);
    for (xmlSchemaTypeLinkPtr link = unionMemberTypes(type); link != nullptr; link = link->next) {
        // The chain ends only at a built-in type, at null or at the start, so circles among base
        // types must be cut before unions are checked.
        for (xmlSchemaTypePtr t = link->type; t != nullptr && t->kind != XML_SCHEMA_TYPE_BASIC;
             t = t->baseType) {
            if ((t == start || isUnion(t)) && !addEdge(out, link, t)) return -1;
            if (t == start) break;
        }
    }
    return 0;
}

}  // namespace

// Creates the set that the circle checks share, as an opaque pointer, or returns null when memory
// runs out. The caller owns it and must release it with freeComponentSet, which runs the
// destructor before freeing the block.
void *newComponentSet() noexcept {
    auto *map = static_cast<PointerMap *>(xmlMalloc(sizeof(PointerMap)));
    if (map == nullptr) return nullptr;
    return new (map) PointerMap();
}

void freeComponentSet(void *set) noexcept {
    if (set == nullptr) return;
    auto *map = static_cast<PointerMap *>(set);
    map->~PointerMap();
    xmlFree(map);
}

namespace {

// Remembers for one type the first built-in type on its base chain.
struct TypeSlot {
    const void *key;
    xmlSchemaTypePtr builtIn;
};

struct TypeSlotTraits {
    using Slot = TypeSlot;
    static bool isEmpty(const Slot &s) { return s.key == nullptr; }
    static Slot emptySlot() { return Slot{nullptr, nullptr}; }
    static size_t hashOf(const Slot &s) { return hashPointer(s.key); }
};

using TypeFacts = OpenTable<TypeSlotTraits>;

// The context may be of several kinds, so its leading int is compared before the cast. Null means
// there is no cache; firstBuiltInType then walks the whole chain.
TypeFacts *factsOf(void *ctxt) noexcept {
    if (ctxt == nullptr || *static_cast<int *>(ctxt) != kParserContext) return nullptr;
    auto *pctxt = static_cast<xmlSchemaParserCtxtPtr>(ctxt);
    if (pctxt->construction == nullptr) return nullptr;
    return static_cast<TypeFacts *>(pctxt->construction->typeFacts);
}

}  // namespace

void *newTypeFacts() noexcept {
    auto *facts = static_cast<TypeFacts *>(xmlMalloc(sizeof(TypeFacts)));
    if (facts == nullptr) return nullptr;
    return new (facts) TypeFacts();
}

void freeTypeFacts(void *facts) noexcept {
    if (facts == nullptr) return;
    static_cast<TypeFacts *>(facts)->~TypeFacts();
    xmlFree(facts);
}

// Follows the base types up to the first built-in one, which is the type itself if it is built in,
// or null if the chain has none. The chain must be free of circles, and since remembered answers
// are not renewed, base types must not change afterwards.
xmlSchemaTypePtr firstBuiltInType(void *ctxt, xmlSchemaTypePtr type) noexcept {
    TypeFacts *facts = factsOf(ctxt);
    xmlSchemaTypePtr t = type;
    xmlSchemaTypePtr found = nullptr;
    while (t != nullptr && t->kind != XML_SCHEMA_TYPE_BASIC) {
        if (facts != nullptr) {
            const TypeSlot *s =
                facts->find(hashPointer(t), [&](const TypeSlot &x) { return x.key == t; });
            if (s != nullptr) {
                // For D deriving from B, with B already remembered, the walk stops at B and only D
                // is added below.
                found = s->builtIn;
                break;
            }
        }
        t = t->baseType;
    }
    if (found == nullptr && t != nullptr && t->kind == XML_SCHEMA_TYPE_BASIC) found = t;
    // A chain without a built-in type is not remembered and is walked again next time.
    if (facts == nullptr || found == nullptr) return found;
    // Remember the answer for every type of the walked part of the chain.
    for (xmlSchemaTypePtr u = type; u != nullptr && u != t; u = u->baseType) {
        bool added = false;
        TypeSlot *s =
            facts->place(hashPointer(u), [&](const TypeSlot &x) { return x.key == u; }, &added);
        // The cache only saves time, so a failed insertion ends the storing and the answer is
        // still returned.
        if (s == nullptr) break;
        *s = TypeSlot{u, found};
    }
    return found;
}

// Starts at the first built-in type and climbs through the built-in bases, so user-defined steps
// are passed over with the help of the cache. Null if no base qualifies.
xmlSchemaTypePtr primitiveTypeOf(void *ctxt, xmlSchemaTypePtr type) noexcept {
    for (xmlSchemaTypePtr t = firstBuiltInType(ctxt, type); t != nullptr; t = t->baseType)
        if (t->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE ||
            (t->flags & XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE))
            return t;
    return nullptr;
}

// Returns 1 if the item is new, 0 if it was already present and -1 when memory runs out.
int componentSetAdd(void *set, const void *item) noexcept {
    auto *map = static_cast<PointerMap *>(set);
    if (map->find(item) >= 0) return 0;
    return map->set(item, 1) ? 1 : -1;
}

// A simple type without members of its own takes those of its nearest simple ancestor that has
// some. The result is that ancestor's own list, not a copy.
xmlSchemaTypeLinkPtr unionMemberTypes(xmlSchemaTypePtr type) noexcept {
    for (xmlSchemaTypePtr t = type; t != nullptr && t->kind == XML_SCHEMA_TYPE_SIMPLE;
         t = t->baseType)
        if (t->memberTypes != nullptr) return t->memberTypes;
    return nullptr;
}

// Returns 0 even when a circle was reported; -1 is kept for lack of memory.
int checkAttrGroupCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributeGroupPtr group,
                           void *acyclic) noexcept {
    auto *set = static_cast<PointerMap *>(acyclic);
    if (set->find(group) >= 0) return 0;
    void *found = nullptr;
    if (walkForCircle(group, attrGroupEdges, set, &found) != 0) {
        parserErrMemory(ctxt, "walking attribute group references");
        return -1;
    }
    if (found == nullptr) return 0;
    auto *ref = static_cast<xmlSchemaQNameRefPtr>(found);
    xmlChar *qname = nullptr;
    xmlNodePtr node = qnameRefNode(ref);
    parserCustomError(ctxt, kErrAttrGroupCircular, nullptr, node != nullptr ? node : group->node,
                      "Circular reference to the attribute group '%s' defined",
                      componentQName(&qname, group), nullptr, nullptr);
    // componentQName may leave an allocated string in qname, so it is freed only after the message
    // has been issued.
    if (qname != nullptr) xmlFree(qname);
    // Cuts the circle at the reference that closes it. Later walks skip a reference without a
    // target.
    ref->target = nullptr;
    return 0;
}

int checkGroupDefCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaModelGroupDefPtr def,
                          void *acyclic) noexcept {
    auto *set = static_cast<PointerMap *>(acyclic);
    if (set->find(def) >= 0) return 0;
    void *found = nullptr;
    if (walkForCircle(def, groupDefEdges, set, &found) != 0) {
        parserErrMemory(ctxt, "walking model group definitions");
        return -1;
    }
    if (found == nullptr) return 0;
    auto *particle = static_cast<xmlSchemaParticlePtr>(found);
    xmlChar *qname = nullptr;
    parserCustomError(ctxt, kErrGroupDefCircular, nullptr, particle->node,
                      "Circular reference to the model group definition '%s' defined",
                      componentQName(&qname, def), nullptr, nullptr);
    if (qname != nullptr) xmlFree(qname);
    // The particle stays in its list but names nothing, so groupDefEdges passes over it from now
    // on.
    particle->term = nullptr;
    return 0;
}

int checkTypeCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                      void *acyclic) noexcept {
    auto *set = static_cast<PointerMap *>(acyclic);
    if (set->find(type) >= 0) return 0;
    // One base per type: the walk is a path. It ends at a built-in type or
    // at a type proven free of circles (everything on the path is then
    // free too), at the type under test (a circle through it), or at a
    // type met before on this path (a circle elsewhere).
    xmlSchemaItemListPtr path = itemListCreate();
    // Gives a quick test for repeats, while path keeps the same types in a list that can be run
    // through afterwards.
    PointerMap onPath;
    if (path == nullptr) {
        parserErrMemory(ctxt, "walking base types");
        return -1;
    }
    int ret = 0;
    bool free = false;
    xmlSchemaTypePtr prev = type;
    xmlSchemaTypePtr cur = type->baseType;
    while (cur != nullptr) {
        if (cur == type) {
            parserCustomError(ctxt, kErrTypeCircular, type, type->node,
                              "The definition is circular", nullptr, nullptr, nullptr);
            // For A to B to C to A, checked from A, prev is C and C loses its base. If A is its
            // own base, prev is still A. cur stays non-null, so A is not recorded as free.
            prev->baseType = nullptr;
            break;
        }
        if (cur->kind == XML_SCHEMA_TYPE_BASIC || set->find(cur) >= 0) {
            free = true;
            break;
        }
        // For A to B to C to B, nothing is reported or recorded here; the circle is reported when
        // B or C is itself the type under test.
        if (onPath.find(cur) >= 0) break;
        if (!onPath.set(cur, 1) || itemListAdd(path, cur) != 0) {
            ret = -1;
            break;
        }
        prev = cur;
        cur = cur->baseType;
    }
    // Only a chain that ran out of bases leaves cur null; each break leaves it set.
    if (cur == nullptr && ret == 0) free = true;
    if (free) {
        // The type under test is not in path and needs its own entry. Recording the whole path
        // lets later checks stop at the first of these types they meet.
        if (!set->set(type, 1)) ret = -1;
        for (int i = 0; ret == 0 && i < path->nbItems; i++)
            if (!set->set(path->items[i], 1)) ret = -1;
    }
    itemListFree(path);
    if (ret != 0) parserErrMemory(ctxt, "walking base types");
    return ret;
}

int checkUnionCircular(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type,
                       void *acyclic) noexcept {
    auto *set = static_cast<PointerMap *>(acyclic);
    if (set->find(type) >= 0) return 0;
    void *found = nullptr;
    if (walkForCircle(type, unionEdges, set, &found) != 0) {
        parserErrMemory(ctxt, "walking union member types");
        return -1;
    }
    // The circle is only reported: no member link is cut and the type does not enter the set, so a
    // second call would report it again.
    if (found != nullptr)
        parserCustomError(ctxt, kErrUnionCircular, type, type->node,
                          "The union type definition is circular", nullptr, nullptr, nullptr);
    return 0;
}

}  // namespace ostrel2::schemas
