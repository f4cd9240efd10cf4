// Complex type definitions once their references are resolved: the
// derivation check, the content type and effective particle, the complete
// attribute uses with inheritance, prohibitions and wildcard union, and the
// constraints of extension and restriction. Also the validly-derived test
// for any type and the emptiable-particle test.
#include <cstdint>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

// ---- ComponentMap ------------------------------------------------------------

namespace {

// Pointer keys share their low alignment bits, and the callers mask the hash down to its low bits.
// Shifting high bits down before and after the multiplication lets the upper part of an address
// pick the slot too.
size_t hashKey(const void *key) noexcept {
    auto v = reinterpret_cast<uintptr_t>(key);
    v ^= v >> 17;
    v *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return static_cast<size_t>(v ^ (v >> 29));
}

}  // namespace

ComponentMap::~ComponentMap() {
    // The table owns just its slot array; keys and values stay with the caller.
    if (slots_ != nullptr) xmlFree(slots_);
}

// Open addressing with linear probing: the walk starts at the hashed slot and wraps round until it
// meets the key or an empty slot. It ends because set() keeps at least half of the slots empty,
// and a miss is final because no slot is ever cleared again. On a miss *value is left as it was.
bool ComponentMap::find(const void *key, void **value) const noexcept {
    if (slots_ == nullptr || key == nullptr) return false;
    // The capacity is a power of two (64, then doubled), so the mask can stand in for a modulo.
    size_t mask = cap_ - 1;
    for (size_t i = hashKey(key) & mask;; i = (i + 1) & mask) {
        if (slots_[i].key == nullptr) return false;
        if (slots_[i].key == key) {
            if (value != nullptr) *value = slots_[i].value;
            return true;
        }
    }
}

// Builds the doubled table completely before the old one is released, so a failure returns false
// with the map still usable and unchanged.
bool ComponentMap::grow() noexcept {
    size_t cap = cap_ == 0 ? 64 : cap_ * 2;
    // Keeps the byte count passed to xmlMalloc from wrapping round.
    if (cap > SIZE_MAX / 2 / sizeof(Slot)) return false;
    auto *slots = static_cast<Slot *>(xmlMalloc(cap * sizeof(Slot)));
    if (slots == nullptr) return false;
    for (size_t i = 0; i < cap; i++) slots[i] = Slot{nullptr, nullptr};
    size_t mask = cap - 1;
    // Entries must be placed anew, since a wider mask changes their home slot. The old table holds
    // no key twice, so looking for an empty slot is enough and keys need no comparing.
    for (size_t k = 0; k < cap_; k++) {
        if (slots_[k].key == nullptr) continue;
        size_t i = hashKey(slots_[k].key) & mask;
        while (slots[i].key != nullptr) i = (i + 1) & mask;
        slots[i] = slots_[k];
    }
    if (slots_ != nullptr) xmlFree(slots_);
    slots_ = slots;
    cap_ = cap;
    return true;
}

// Inserts or overwrites. A null key is refused because null marks an empty slot.
bool ComponentMap::set(const void *key, void *value) noexcept {
    if (key == nullptr) return false;
    // At most half of the slots get used: with 64 slots the 32nd entry fits (64 > 64 is false),
    // and with 32 stored the next call grows the table first (66 > 64). The test runs before the
    // key is looked up, so overwriting an existing key can grow the table as well.
    if ((count_ + 1) * 2 > cap_ && !grow()) return false;
    size_t mask = cap_ - 1;
    for (size_t i = hashKey(key) & mask;; i = (i + 1) & mask) {
        if (slots_[i].key == nullptr) {
            slots_[i] = Slot{key, value};
            count_++;
            return true;
        }
        if (slots_[i].key == key) {
            slots_[i].value = value;
            return true;
        }
    }
}

namespace {

// Relies on the schema components starting with their kind as an int-sized first member. The item
// must not be null.
int kindOf(const void *item) noexcept { return *static_cast<const int *>(item); }

// anyType is let in by its own test, whatever its kind field says, so callers can treat it as a
// complex base. Null gives false.
bool isComplex(xmlSchemaTypePtr type) noexcept {
    return type != nullptr && (type->kind == XML_SCHEMA_TYPE_COMPLEX || isAnyType(type));
}

bool isBuiltIn(xmlSchemaTypePtr type) noexcept {
    return type != nullptr && type->kind == XML_SCHEMA_TYPE_BASIC;
}

// Both values mean that the content is described by simpleContentType and not by a particle. The
// type must not be null.
bool hasSimpleContent(xmlSchemaTypePtr type) noexcept {
    return type->contentType == XML_SCHEMA_CONTENT_SIMPLE ||
           type->contentType == XML_SCHEMA_CONTENT_BASIC;
}

bool byExtension(xmlSchemaTypePtr type) noexcept {
    return (type->flags & XML_SCHEMAS_TYPE_DERIVATION_METHOD_EXTENSION) != 0;
}

bool byRestriction(xmlSchemaTypePtr type) noexcept {
    return (type->flags & XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION) != 0;
}

// Tells the terms that have child particles from the leaves. Only a term that passes here may be
// cast to a model group and have its firstParticle read.
bool isModelGroup(const void *term) noexcept {
    int k = kindOf(term);
    return k == XML_SCHEMA_TYPE_SEQUENCE || k == XML_SCHEMA_TYPE_CHOICE ||
           k == XML_SCHEMA_TYPE_ALL;
}

// A report with the QName of a type filled in.
void typeError(xmlSchemaParserCtxtPtr ctxt, int code, xmlSchemaTypePtr type, const char *message,
               xmlSchemaTypePtr named) noexcept {
    // componentQName may build the name in a buffer it hands back through qname, so the buffer is
    // released only after the report has used it. Messages without a %s pass null for the named
    // type.
    xmlChar *qname = nullptr;
    parserCustomError(ctxt, code, type, type->node, message,
                      named != nullptr ? componentQName(&qname, named) : nullptr, nullptr,
                      nullptr);
    if (qname != nullptr) xmlFree(qname);
}

// ---- Wildcards -------------------------------------------------------------

bool inSet(xmlSchemaWildcardNsPtr set, const xmlChar *ns) noexcept {
    // Names are compared by pointer, not by text, so equal namespaces match only when they share
    // one interned string. A null ns looks for the entry that stands for no namespace.
    for (; set != nullptr; set = set->next)
        if (set->namespaceName == ns) return true;
    return false;
}

// Releases the cells but not the namespace names they point to.
void freeNsChain(xmlSchemaWildcardNsPtr cell) noexcept {
    while (cell != nullptr) {
        xmlSchemaWildcardNsPtr next = cell->next;
        xmlFree(cell);
        cell = next;
    }
}

// For sets this looks in one direction only: each namespace of x must be in y. With x = {a} and y
// = {a, b} it gives true, and with the two swapped false, so equality takes two calls.
bool sameConstraint(xmlSchemaWildcardPtr x, xmlSchemaWildcardPtr y) noexcept {
    if (x->anyNamespace != y->anyNamespace) return false;
    if ((x->namespaces == nullptr) != (y->namespaces == nullptr)) return false;
    if ((x->excludedNamespace == nullptr) != (y->excludedNamespace == nullptr)) return false;
    if (x->excludedNamespace != nullptr &&
        x->excludedNamespace->namespaceName != y->excludedNamespace->namespaceName)
        return false;
    for (xmlSchemaWildcardNsPtr c = x->namespaces; c != nullptr; c = c->next)
        if (!inSet(y->namespaces, c->namespaceName)) return false;
    return true;
}

// X becomes the negation of ns, its set dropped: false when out of memory.
bool makeNegation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr x, const xmlChar *ns) {
    // The cell is obtained before anything else changes, so running out of memory leaves x as it
    // was. A null ns makes the wildcard "not absent".
    if (x->excludedNamespace == nullptr) {
        x->excludedNamespace = newZeroed<xmlSchemaWildcardNs>();
        if (x->excludedNamespace == nullptr) {
            parserErrMemory(ctxt, "creating wildcard namespace constraint");
            return false;
        }
    }
    freeNsChain(x->namespaces);
    x->namespaces = nullptr;
    x->anyNamespace = 0;
    x->excludedNamespace->namespaceName = ns;
    return true;
}

// Leaves the any flag as the sole constraint; uniteWildcards tells the forms apart by which of the
// three fields is set, so the other two have to go.
void makeAny(xmlSchemaWildcardPtr x) noexcept {
    x->anyNamespace = 1;
    freeNsChain(x->namespaces);
    x->namespaces = nullptr;
    xmlFree(x->excludedNamespace);
    x->excludedNamespace = nullptr;
}

}  // namespace

// The union is written into x while y is only read, so a base type's wildcard can be passed as y.
// Returns 0, -1 when out of memory, or kErrUnionNotExpressible after reporting that no single
// wildcard covers the union.
int uniteWildcards(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr x,
                   xmlSchemaWildcardPtr y) noexcept {
    // Sameness both ways: a set X inside a larger set Y is not the union.
    if (sameConstraint(x, y) && sameConstraint(y, x)) return 0;
    // Just one of the two allows any namespace here, and that one swallows the other.
    if (x->anyNamespace != y->anyNamespace) {
        makeAny(x);
        return 0;
    }
    // Two sets: what x lacks is put in front of its chain. {a, b} with {b, c} skips b and gives
    // {c, a, b}.
    if (x->namespaces != nullptr && y->namespaces != nullptr) {
        for (xmlSchemaWildcardNsPtr c = y->namespaces; c != nullptr; c = c->next) {
            if (inSet(x->namespaces, c->namespaceName)) continue;
            auto *cell = newZeroed<xmlSchemaWildcardNs>();
            if (cell == nullptr) {
                parserErrMemory(ctxt, "creating wildcard namespace constraint");
                return -1;
            }
            cell->namespaceName = c->namespaceName;
            cell->next = x->namespaces;
            x->namespaces = cell;
        }
        return 0;
    }
    bool xNeg = x->excludedNamespace != nullptr;
    bool yNeg = y->excludedNamespace != nullptr;
    // Two negations: "not a" already leaves out the absent namespace, so "not a" with "not b"
    // lacks only that one and becomes "not absent", written as a null name. Equal names leave x as
    // it is.
    if (xNeg && yNeg) {
        if (x->excludedNamespace->namespaceName != y->excludedNamespace->namespaceName)
            x->excludedNamespace->namespaceName = nullptr;
        return 0;
    }
    // A negation meets a set, on either side. What counts is whether the set fills the gaps of the
    // negation, which are the negated namespace and the absent one.
    if ((xNeg && y->namespaces != nullptr) || (yNeg && x->namespaces != nullptr)) {
        const xmlChar *negated =
            xNeg ? x->excludedNamespace->namespaceName : y->excludedNamespace->namespaceName;
        xmlSchemaWildcardNsPtr set = xNeg ? y->namespaces : x->namespaces;
        // Both lookups come before any change to x, because the set may be x's own chain, which
        // makeAny and makeNegation free.
        bool hasNeg = inSet(set, negated);
        bool hasAbsent = inSet(set, nullptr);
        // With "not a": {a, absent} fills both gaps and gives any; {a} leaves "not absent";
        // {absent} would leave a lone gap at a, which cannot be written; {b} adds nothing, so the
        // result is "not a" itself.
        if (negated != nullptr) {
            if (hasNeg && hasAbsent) {
                makeAny(x);
            } else if (hasNeg) {
                if (!makeNegation(ctxt, x, nullptr)) return -1;
            } else if (hasAbsent) {
                parserError(ctxt, x->node, kErrUnionNotExpressible,
                            "The union of the wildcard is not expressible.\n", nullptr, nullptr);
                return kErrUnionNotExpressible;
            } else if (!xNeg) {
                if (!makeNegation(ctxt, x, negated)) return -1;
            }
        } else {
            // "Not absent" has a single gap: a set holding the absent namespace closes it, and
            // another set changes nothing, so x only has to take the form of the negation.
            if (hasAbsent) {
                makeAny(x);
            } else if (!makeNegation(ctxt, x, nullptr)) {
                return -1;
            }
        }
    }
    return 0;
}

// ---- Emptiable particles ---------------------------------------------------------

int particleEmptiable(xmlSchemaParticlePtr particle) noexcept {
    // Returns 1 when the particle can match nothing at all. A missing particle or term counts as
    // emptiable, and with minOccurs 0 the term does not matter.
    if (particle == nullptr || particle->minOccurs == 0 || particle->term == nullptr) return 1;
    // An element or a wildcard that must occur needs content.
    if (!isModelGroup(particle->term)) return 0;
    // Groups are judged once each (a group referenced from many places is
    // not walked again), with an explicit stack: group definitions may nest
    // as deep as the schema is long. A group met again while it is still
    // being judged counts as not emptiable.
    ComponentMap memo;  // group -> 1 + verdict, or 3 while on the stack
    // One group being judged: the next child particle to look at and the verdict over the children
    // seen so far.
    struct Frame {
        xmlSchemaModelGroupPtr group;
        xmlSchemaParticlePtr next;
        int verdict;
    };
    Frame *stack = nullptr;
    int depth = 0;
    int size = 0;
    int result = 0;
    // Opens a frame for a group. If the stack cannot grow, the old block stays valid and is freed
    // at the end of the function.
    auto push = [&](xmlSchemaModelGroupPtr g) -> bool {
        if (depth == size) {
            int newSize = size == 0 ? 16 : size * 2;
            auto *grown = static_cast<Frame *>(xmlRealloc(stack, sizeof(Frame) * newSize));
            if (grown == nullptr) return false;
            stack = grown;
            size = newSize;
        }
        // The mark goes in before the children are looked at, so a group that contains itself
        // finds 3 in the memo and is not entered again.
        memo.set(g, reinterpret_cast<void *>(static_cast<uintptr_t>(3)));
        // The starting value is the verdict that holds until a child changes it: 0 for a choice,
        // which needs one emptiable child, and 1 for a sequence or all, which a single required
        // child spoils. A choice without children is set to 1 as well.
        int initial = kindOf(g) == XML_SCHEMA_TYPE_CHOICE ? 0 : 1;
        if (g->firstParticle == nullptr) initial = 1;
        stack[depth++] = Frame{g, g->firstParticle, initial};
        return true;
    };
    // When this first push fails the stack is still null, so there is nothing to release.
    if (!push(static_cast<xmlSchemaModelGroupPtr>(particle->term))) return 0;
    // A child verdict v folds into the frame: a choice needs one, the
    // others all.
    auto fold = [&](Frame &f, int v) {
        if (kindOf(f.group) == XML_SCHEMA_TYPE_CHOICE) {
            if (v) f.verdict = 1;
        } else if (!v) {
            f.verdict = 0;
        }
    };
    while (depth > 0) {
        Frame &f = stack[depth - 1];
        // Once a choice has an emptiable child, or a sequence or all has a required one, the
        // remaining children cannot alter the verdict and are skipped. For a sequence of choice(a,
        // b?) and c*, a leaves the choice at 0, b? makes it 1, and it closes with 1; c* folds in
        // another 1, so the sequence is emptiable.
        bool decided = kindOf(f.group) == XML_SCHEMA_TYPE_CHOICE ? f.verdict == 1
                                                                  : f.verdict == 0;
        if (f.next == nullptr || decided) {
            int v = f.verdict;
            // Replaces the 3 by the final answer, 1 for not emptiable and 2 for emptiable. Then
            // the verdict goes to the frame below, whose cursor has already passed this group.
            memo.set(f.group, reinterpret_cast<void *>(static_cast<uintptr_t>(1 + v)));
            depth--;
            if (depth == 0)
                result = v;
            else
                fold(stack[depth - 1], v);
            continue;
        }
        xmlSchemaParticlePtr p = f.next;
        // The cursor moves on before a push can happen. push may move the stack to another block,
        // after which f must not be touched.
        f.next = p->next;
        if (p->minOccurs == 0 || p->term == nullptr) {
            fold(f, 1);
        } else if (!isModelGroup(p->term)) {
            fold(f, 0);
        } else {
            auto *g = static_cast<xmlSchemaModelGroupPtr>(p->term);
            void *known = nullptr;
            // Only 2 means emptiable; 1 is a finished negative verdict and 3 a group still open
            // further down the stack.
            if (memo.find(g, &known)) {
                auto k = reinterpret_cast<uintptr_t>(known);
                fold(f, k == 2 ? 1 : 0);
            } else if (!push(g)) {
                // Out of memory: emptying the stack ends the loop, and the particle counts as not
                // emptiable.
                depth = 0;
                result = 0;
            }
        }
    }
    if (stack != nullptr) xmlFree(stack);
    return result;
}

// ---- Validly derived ---------------------------------------------------------------

int typeDerivedOK(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type, xmlSchemaTypePtr base,
                  int excluded) noexcept {
    // Returns 0 when type is validly derived from base; 1 is the negative answer here, while
    // simple types pass on the result of simpleTypeDerivedOK. In excluded, 0x1 bars steps by
    // restriction and 0x2 steps by extension.
    if (type == nullptr || base == nullptr) return 1;
    if (isSimpleType(type)) return simpleTypeDerivedOK(ctxt, type, base, excluded);
    // A type counts as derived from itself whatever is excluded, so this comes before the flags
    // are looked at.
    if (type == base) return 0;
    // Derivation chains were cut where they closed a circle, so this ends.
    xmlSchemaTypePtr t = type;
    for (;;) {
        // The flags of t describe the step from t up to its base, so they are tested before moving
        // on. If C extends B and B restricts A, asking for C against A with 0x1 excluded passes
        // the first step and fails at the second.
        if ((byExtension(t) && (excluded & 0x2)) || (byRestriction(t) && (excluded & 0x1)))
            return 1;
        t = t->baseType;
        if (t == nullptr) return 1;
        // Must come before the anyType test, or a query with anyType as the base would be answered
        // with 1.
        if (t == base) return 0;
        if (isAnyType(t)) return 1;
        // The chain has left the complex types through simple content. The step into t was tested
        // above, and the simple type check judges the rest.
        if (!isComplex(t)) return simpleTypeDerivedOK(ctxt, t, base, excluded);
    }
}

namespace {

// ---- The fixup of one complex type, its base being done -------------------------------

int checkSRCCT(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    // Tests whether the kind of content written in the schema fits the base. fixupSimpleContent
    // relies on the combinations turned away here. Returns 0, kErrSrcCT1 after a report, or -1 for
    // an internal error.
    xmlSchemaTypePtr base = type->baseType;
    if (!hasSimpleContent(type)) {
        if (!isComplex(base)) {
            typeError(ctxt, kErrSrcCT1, type,
                      "If using <complexContent>, the base type is expected to be a complex "
                      "type. The base type '%s' is a simple type",
                      base);
            return kErrSrcCT1;
        }
        return 0;
    }
    // A simple base can only be extended under simple content, which is how attributes are added
    // to it; restricting it is reported.
    if (!isComplex(base)) {
        if (!byExtension(type)) {
            typeError(ctxt, kErrSrcCT1, type,
                      "If using <simpleContent> and <restriction>, the base type must be a "
                      "complex type. The base type '%s' is a simple type",
                      base);
            return kErrSrcCT1;
        }
        return 0;
    }
    // The base was fixed up before this type, so its content simple type has to be known by now.
    // Its absence is an internal error and not a mistake in the schema.
    if (hasSimpleContent(base)) {
        if (base->simpleContentType == nullptr) {
            internalError(ctxt, "xmlSchemaCheckSRCCT", "'%s', base type has no content type",
                          type->name);
            return -1;
        }
        return 0;
    }
    // A mixed base whose particle may be empty can be narrowed to plain text. It has no content
    // simple type to inherit, so the restriction has to bring its own <simpleType>.
    if (byRestriction(type) && base->contentType == XML_SCHEMA_CONTENT_MIXED &&
        particleEmptiable(static_cast<xmlSchemaParticlePtr>(base->content))) {
        if (type->simpleContentType == nullptr) {
            typeError(ctxt, kErrSrcCT1, type,
                      "A <simpleType> is expected among the children of <restriction>, if "
                      "<simpleContent> is used and the base type '%s' is a complex type",
                      base);
            return kErrSrcCT1;
        }
        return 0;
    }
    if (byRestriction(type))
        typeError(ctxt, kErrSrcCT1, type,
                  "If <simpleContent> and <restriction> is used, the base type must be a "
                  "simple type or a complex type with mixed content and particle emptiable. The "
                  "base type '%s' is none of those",
                  base);
    else
        typeError(ctxt, kErrSrcCT1, type,
                  "If <simpleContent> and <extension> is used, the base type must be a simple "
                  "type. The base type '%s' is a complex type",
                  base);
    return kErrSrcCT1;
}

// The content simple type of a simple-content type. 0, positive (errors
// counted) or -1.
int fixupSimpleContent(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    xmlSchemaTypePtr base = type->baseType;
    // Restricting a base with simple content: the facets written on the complex type need a simple
    // type to sit on, so an unnamed one is created. It derives from the nested <simpleType> if
    // there is one, otherwise from the content type of the base.
    if (byRestriction(type) && isComplex(base) && base->simpleContentType != nullptr) {
        xmlSchemaTypePtr contentBase = type->simpleContentType;
        type->simpleContentType = nullptr;
        if (contentBase == nullptr) contentBase = base->simpleContentType;
        xmlSchemaTypePtr content = addType(ctxt, ctxt->schema, XML_SCHEMA_TYPE_SIMPLE, nullptr,
                                           type->targetNamespace, type->node, 0);
        if (content == nullptr) return -1;
        content->baseType = contentBase;
        // The facet lists are moved, not shared: clearing the pointers on the complex type leaves
        // the new simple type as their one holder.
        content->facets = type->facets;
        type->facets = nullptr;
        content->effectiveFacets = type->effectiveFacets;
        type->effectiveFacets = nullptr;
        type->simpleContentType = content;
        // The new type is derived from contentBase, which therefore has to be resolved first. Only
        // -1 stops here.
        if (!isBuiltIn(contentBase) &&
            !(contentBase->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED)) {
            int r = typeFixup(contentBase, ctxt);
            if (r == -1) return -1;
        }
        // Stage two runs only if stage one found nothing wrong.
        int r = fixupSimpleTypeStageOne(ctxt, content);
        if (r == -1) return -1;
        if (r > 0) return r;
        r = fixupSimpleTypeStageTwo(ctxt, content);
        if (r == -1) return -1;
        return r;
    }
    // Restricting a mixed base: the nested <simpleType> is already in simpleContentType and stays
    // as the content type. checkSRCCT has turned away types without one, so the test guards an
    // internal rule.
    if (byRestriction(type) && isComplex(base) && base->contentType == XML_SCHEMA_CONTENT_MIXED) {
        if (type->simpleContentType == nullptr || type->simpleContentType->baseType == nullptr) {
            internalError(ctxt, "xmlSchemaTypeFixup",
                          "complex type '%s': the <simpleContent><restriction> is missing a "
                          "<simpleType> child, but was not caught by xmlSchemaCheckSRCCT()",
                          type->name);
            return -1;
        }
        return 0;
    }
    if (byExtension(type) && isComplex(base)) {
        if (base->simpleContentType == nullptr) {
            internalError(ctxt, "xmlSchemaTypeFixup",
                          "complex type '%s': the <extension>ed base type is a complex type "
                          "with no simple content type",
                          type->name);
            return -1;
        }
        // Shares the very object of the base. checkExtension compares the two pointers to
        // recognise unchanged simple content.
        type->simpleContentType = base->simpleContentType;
        return 0;
    }
    // The base is itself a simple type and becomes the content type directly; checkExtension
    // expects exactly this pointer.
    if (byExtension(type) && base != nullptr) {
        type->simpleContentType = base;
        return 0;
    }
    internalError(ctxt, "xmlSchemaTypeFixup",
                  "complex type '%s' with <simpleContent>: unhandled derivation case",
                  type->name);
    return -1;
}

// Tells whether the content amounts to nothing. An empty sequence or all does so for any
// occurrence, but an empty choice has no branch to match and counts only when minOccurs is 0. A
// particle without a term is not taken as empty.
bool particleIsEmpty(xmlSchemaParticlePtr p) noexcept {
    if (p == nullptr) return true;
    if (p->term == nullptr) return false;
    int k = kindOf(p->term);
    bool candidate = k == XML_SCHEMA_TYPE_ALL || k == XML_SCHEMA_TYPE_SEQUENCE ||
                     (k == XML_SCHEMA_TYPE_CHOICE && p->minOccurs == 0);
    return candidate && static_cast<xmlSchemaModelGroupPtr>(p->term)->firstParticle == nullptr;
}

// A particle (1, 1) over a new empty sequence; NULL when out of memory.
xmlSchemaParticlePtr newSequenceParticle(xmlSchemaParserCtxtPtr ctxt,
                                         xmlSchemaTypePtr type) noexcept {
    xmlSchemaParticlePtr p = addParticle(ctxt, type->node, 1, 1);
    if (p == nullptr) return nullptr;
    p->term = addModelGroup(ctxt, ctxt->schema, XML_SCHEMA_TYPE_SEQUENCE, type->node);
    if (p->term == nullptr) return nullptr;
    return p;
}

// Content type and effective particle of complex content. 0, positive or -1.
int fixupComplexContent(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    xmlSchemaTypePtr base = type->baseType;
    bool mixed = (type->flags & XML_SCHEMAS_TYPE_MIXED) != 0;
    // The particle as written in the schema, before anything from the base is merged in.
    auto *own = static_cast<xmlSchemaParticlePtr>(type->content);
    bool placeholder = false;
    if (particleIsEmpty(own)) {
        if (mixed) {
            // Mixed content needs a particle even without child elements, so an empty sequence is
            // supplied. One already written in the schema is kept, and then placeholder stays
            // false.
            if (own == nullptr || own->term == nullptr ||
                kindOf(own->term) != XML_SCHEMA_TYPE_SEQUENCE) {
                own = newSequenceParticle(ctxt, type);
                if (own == nullptr) return -1;
                type->content = own;
                placeholder = true;
            }
            type->contentType = XML_SCHEMA_CONTENT_ELEMENTS;
        } else {
            type->contentType = XML_SCHEMA_CONTENT_EMPTY;
        }
    } else {
        type->contentType = XML_SCHEMA_CONTENT_ELEMENTS;
    }
    // A restriction states its whole content itself, so nothing is taken over from the base and
    // only the mixed flag is left to apply.
    if (byRestriction(type)) {
        if (type->contentType != XML_SCHEMA_CONTENT_EMPTY && mixed)
            type->contentType = XML_SCHEMA_CONTENT_MIXED;
        return 0;
    }
    // An extension that adds no content takes over the content of its base, simple or complex, by
    // sharing the pointers. Only attributes can then differ.
    if (type->contentType == XML_SCHEMA_CONTENT_EMPTY) {
        type->contentType = base->contentType;
        type->content = base->content;
        type->simpleContentType = base->simpleContentType;
        return 0;
    }
    // With nothing in the base to put in front, the type's own particle is already the effective
    // one.
    if (base->contentType == XML_SCHEMA_CONTENT_EMPTY) {
        if (mixed) type->contentType = XML_SCHEMA_CONTENT_MIXED;
        return 0;
    }
    if (mixed) type->contentType = XML_SCHEMA_CONTENT_MIXED;
    // own cannot be null from here on: a null particle was either replaced by the placeholder or
    // gave empty content, which has returned above.
    if (own->term != nullptr && kindOf(own->term) == XML_SCHEMA_TYPE_ALL) {
        parserCustomError(ctxt, kErrAllLimited, nullptr, type->node,
                          "The type has an 'all' model group in its {content type} and thus cannot "
                          "be derived from a non-empty type, since this would produce a 'sequence' "
                          "model group containing the 'all' model group; 'all' model groups are not "
                          "allowed to appear inside other model groups",
                          nullptr, nullptr, nullptr);
        return kErrAllLimited;
    }
    auto *baseParticle = static_cast<xmlSchemaParticlePtr>(base->content);
    if (baseParticle != nullptr && baseParticle->term != nullptr &&
        kindOf(baseParticle->term) == XML_SCHEMA_TYPE_ALL) {
        parserCustomError(ctxt, kErrAllLimited, nullptr, type->node,
                          "A type cannot be derived by extension from a type which has an 'all' "
                          "model group in its {content type}, since this would produce a 'sequence' "
                          "model group containing the 'all' model group; 'all' model groups are not "
                          "allowed to appear inside other model groups",
                          nullptr, nullptr, nullptr);
        return kErrAllLimited;
    }
    // A base with simple content has no particle; the extension constraints
    // report that mix.
    if (baseParticle == nullptr) return 0;
    // The placeholder sequence is empty, so the base particle goes straight into it instead of
    // being paired with a useless empty group.
    if (placeholder) {
        static_cast<xmlSchemaModelGroupPtr>(own->term)->firstParticle = baseParticle;
        return 0;
    }
    // Builds a sequence of the base content followed by the type's own: base (a, b) extended by
    // (c) becomes ((a, b), (c)).
    xmlSchemaParticlePtr outer = newSequenceParticle(ctxt, type);
    if (outer == nullptr) return -1;
    // The term of the base is shared, but its particle is copied with the same occurrence range.
    // Linking own behind the original particle would change the content of the base type.
    xmlSchemaParticlePtr first =
        addParticle(ctxt, type->node, baseParticle->minOccurs, baseParticle->maxOccurs);
    if (first == nullptr) return -1;
    first->term = baseParticle->term;
    first->next = own;
    static_cast<xmlSchemaModelGroupPtr>(outer->term)->firstParticle = first;
    type->content = outer;
    return 0;
}

// Compares the expanded name, local part and namespace. Two absent namespaces are equal, and a use
// without a declaration matches nothing.
bool sameUseName(xmlSchemaAttributeUsePtr use, const xmlChar *name, const xmlChar *ns) noexcept {
    return use->declaration != nullptr && xmlStrEqual(use->declaration->name, name) &&
           xmlStrEqual(use->declaration->targetNamespace, ns);
}

int fixupAttributeUses(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    xmlSchemaTypePtr base = type->baseType;
    if (base == nullptr) {
        internalError(ctxt, "xmlSchemaFixupTypeAttributeUses", "no base type");
        return -1;
    }
    bool restriction = byRestriction(type);
    xmlSchemaItemListPtr prohibs = nullptr;
    // Only a restriction can prohibit attributes, and an extension passes a null list. One list in
    // the parser context serves type after type, so the entries of the previous type are dropped
    // first.
    if (restriction) {
        if (ctxt->prohibitions == nullptr) {
            ctxt->prohibitions = itemListCreate();
            if (ctxt->prohibitions == nullptr) return -1;
        }
        prohibs = ctxt->prohibitions;
        prohibs->nbItems = 0;
    }
    if (type->attributeUses != nullptr) {
        // Comes before the merge with the base, so that uses and prohibitions from attribute
        // groups count as the type's own. It may also fill in the attribute wildcard.
        if (expandAttributeGroupRefs(ctxt, type, &type->attributeWildcard, type->attributeUses,
                                     prohibs) == -1) {
            internalError(ctxt, "xmlSchemaFixupTypeAttributeUses",
                          "failed to expand attributes");
            return -1;
        }
    }
    // Taken before inherited uses are appended to the same list, so the search for overriding uses
    // below looks at the type's own entries only.
    int own = type->attributeUses != nullptr ? type->attributeUses->nbItems : 0;
    if (base->attributeUses != nullptr && base->attributeUses->nbItems > 0) {
        if (type->attributeUses == nullptr) {
            type->attributeUses = itemListCreate();
            if (type->attributeUses == nullptr) return -1;
        }
        xmlSchemaItemListPtr list = type->attributeUses;
        for (int i = 0; i < base->attributeUses->nbItems; i++) {
            auto *bu = static_cast<xmlSchemaAttributeUsePtr>(base->attributeUses->items[i]);
            // A restriction inherits a base use unless it prohibits or redeclares that name. If
            // the base has a, b and c, and the type prohibits a and redeclares b, the list ends up
            // as the type's b and the inherited c. An extension takes every use, and name clashes
            // are left to checkAttrUseDuplicates.
            if (restriction && bu->declaration != nullptr) {
                bool skip = false;
                for (int j = 0; prohibs != nullptr && j < prohibs->nbItems && !skip; j++) {
                    auto *pro = static_cast<xmlSchemaAttributeUseProhibPtr>(prohibs->items[j]);
                    skip = xmlStrEqual(pro->name, bu->declaration->name) &&
                           xmlStrEqual(pro->targetNamespace, bu->declaration->targetNamespace);
                }
                for (int j = 0; j < own && !skip; j++) {
                    auto *u = static_cast<xmlSchemaAttributeUsePtr>(list->items[j]);
                    skip = kindOf(u) == XML_SCHEMA_TYPE_ATTRIBUTE_USE &&
                           sameUseName(u, bu->declaration->name,
                                       bu->declaration->targetNamespace);
                }
                if (skip) continue;
            }
            int first = restriction ? 2 : base->attributeUses->nbItems;
            if (itemListAddSize(list, first, bu) != 0) return -1;
        }
    }
    // A type without attribute uses carries null instead of an empty list.
    if (type->attributeUses != nullptr && type->attributeUses->nbItems == 0) {
        itemListFree(type->attributeUses);
        type->attributeUses = nullptr;
    }
    // Only an extension gains from the wildcard of the base. Without one of its own it shares the
    // base's object; otherwise the union goes into its own wildcard and the base keeps its
    // constraint. A union that cannot be expressed makes the type invalid through r.
    if (byExtension(type) && base->attributeWildcard != nullptr) {
        if (type->attributeWildcard == nullptr) {
            type->attributeWildcard = base->attributeWildcard;
        } else {
            int r = uniteWildcards(ctxt, type->attributeWildcard, base->attributeWildcard);
            if (r != 0) return r;
        }
    }
    return 0;
}

int checkExtension(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    // Needs the merged content that fixupSimpleContent or fixupComplexContent has left in the
    // type. Returns 0 or kErrCosCTExtends after one report.
    xmlSchemaTypePtr base = type->baseType;
    const char *finalText = "The 'final' of the base type definition contains 'extension'";
    if (isComplex(base)) {
        if (base->flags & XML_SCHEMAS_TYPE_FINAL_EXTENSION) {
            typeError(ctxt, kErrCosCTExtends, type, finalText, nullptr);
            return kErrCosCTExtends;
        }
        // Simple content extended: the same content type passes. Two
        // particles go on to the content type checks (both absent content
        // types do not make a pass: mixed over element-only content is an
        // error).
        if (type->simpleContentType != nullptr &&
            type->simpleContentType == base->simpleContentType)
            return 0;
        if (type->contentType == XML_SCHEMA_CONTENT_EMPTY &&
            base->contentType == XML_SCHEMA_CONTENT_EMPTY)
            return 0;
        // Past the two passes above, only a particle can make the extension valid; simple content
        // that differs from the base's ends up here when it has none.
        if (type->content == nullptr) {
            typeError(ctxt, kErrCosCTExtends, type, "The content type must specify a particle",
                      nullptr);
            return kErrCosCTExtends;
        }
        // Over an empty base any particle will do. Otherwise both sides must be mixed or both
        // element-only: a mixed type extending an element-only base is reported, and so is the
        // reverse.
        if (base->contentType != XML_SCHEMA_CONTENT_EMPTY &&
            (type->contentType != base->contentType ||
             (type->contentType != XML_SCHEMA_CONTENT_MIXED &&
              type->contentType != XML_SCHEMA_CONTENT_ELEMENTS))) {
            typeError(ctxt, kErrCosCTExtends, type,
                      "The content type of both, the type and its base type, must either "
                      "'mixed' or 'element-only'",
                      nullptr);
            return kErrCosCTExtends;
        }
        return 0;
    }
    // For a simple base the pointer must be the one set by fixupSimpleContent.
    if (type->simpleContentType != base) {
        typeError(ctxt, kErrCosCTExtends, type, "The content type must be the simple base type",
                  nullptr);
        return kErrCosCTExtends;
    }
    if (base->flags & XML_SCHEMAS_TYPE_FINAL_EXTENSION) {
        typeError(ctxt, kErrCosCTExtends, type, finalText, nullptr);
        return kErrCosCTExtends;
    }
    return 0;
}

int checkRestriction(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    // The tests run from the base type over the attributes to the content, and the first failure
    // ends them.
    xmlSchemaTypePtr base = type->baseType;
    const int code = kErrDerivationOKRestriction;
    if (!isComplex(base)) {
        typeError(ctxt, code, type, "The base type must be a complex type", nullptr);
        return code;
    }
    if (base->flags & XML_SCHEMAS_TYPE_FINAL_RESTRICTION) {
        typeError(ctxt, code, type,
                  "The 'final' of the base type definition contains 'restriction'", nullptr);
        return code;
    }
    // Attributes are compared even when the base is anyType; only the content tests below are
    // skipped for it.
    int r = checkAttrUsesRestriction(ctxt, 0, type, base, type->attributeUses, base->attributeUses,
                                     type->attributeWildcard, base->attributeWildcard);
    if (r != 0) return r;
    if (isAnyType(base)) return 0;
    auto *baseParticle = static_cast<xmlSchemaParticlePtr>(base->content);
    switch (type->contentType) {
    case XML_SCHEMA_CONTENT_SIMPLE:
    case XML_SCHEMA_CONTENT_BASIC:
        // A base with simple content needs a proper derivation between the two simple types; any
        // other base must be mixed with a particle that may be empty, as in checkSRCCT.
        if (hasSimpleContent(base)) {
            if (simpleTypeDerivedOK(ctxt, type->simpleContentType, base->simpleContentType, 0) !=
                0) {
                // componentDesignation may allocate its text through a and b, so both are released
                // after the report.
                xmlChar *a = nullptr;
                xmlChar *b = nullptr;
                parserCustomError(ctxt, code, type, type->node,
                                  "The {content type} %s is not validly derived from the base "
                                  "type's {content type} %s",
                                  componentDesignation(&a, type->simpleContentType),
                                  componentDesignation(&b, base->simpleContentType), nullptr);
                if (a != nullptr) xmlFree(a);
                if (b != nullptr) xmlFree(b);
                return code;
            }
        } else if (base->contentType != XML_SCHEMA_CONTENT_MIXED ||
                   !particleEmptiable(baseParticle)) {
            typeError(ctxt, code, type,
                      "The content type of the base type must be either a simple type or "
                      "'mixed' and an emptiable particle",
                      nullptr);
            return code;
        }
        return 0;
    // Content can be removed entirely only if the base already allowed an instance without child
    // elements.
    case XML_SCHEMA_CONTENT_EMPTY:
        if (base->contentType != XML_SCHEMA_CONTENT_EMPTY &&
            !((base->contentType == XML_SCHEMA_CONTENT_ELEMENTS ||
               base->contentType == XML_SCHEMA_CONTENT_MIXED) &&
              particleEmptiable(baseParticle))) {
            typeError(ctxt, code, type,
                      "The content type of the base type must be either empty or 'mixed' (or "
                      "'elements-only') and an emptiable particle",
                      nullptr);
            return code;
        }
        return 0;
    case XML_SCHEMA_CONTENT_MIXED:
        if (base->contentType != XML_SCHEMA_CONTENT_MIXED) {
            typeError(ctxt, code, type,
                      "If the content type is 'mixed', then the content type of the base type "
                      "must also be 'mixed'",
                      nullptr);
            return code;
        }
        return 0;
    case XML_SCHEMA_CONTENT_ELEMENTS:
        // The particle restriction rules are not checked.
        return 0;
    default:
        typeError(ctxt, code, type, "The type is not a valid restriction of its base type",
                  nullptr);
        return code;
    }
}

// One type whose base is fixed up. 0, positive (the type is invalid) or -1.
int fixupOne(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    // The order matters: checkSRCCT turns away combinations the content step cannot handle, the
    // attribute uses are then completed, and only the finished type is held against its base. A
    // step that does not return 0 ends the work on the type.
    xmlSchemaTypePtr base = type->baseType;
    int r = checkSRCCT(ctxt, type);
    if (r != 0) return r;
    if (hasSimpleContent(type))
        r = fixupSimpleContent(ctxt, type);
    else
        r = fixupComplexContent(ctxt, type);
    if (r != 0) return r;
    r = fixupAttributeUses(ctxt, type);
    if (r != 0) return r;
    if (!isComplex(base) && !byExtension(type)) {
        typeError(ctxt, kErrSrcCT1, type,
                  "If the base type is a simple type, the derivation method must be "
                  "'extension'",
                  nullptr);
        return kErrSrcCT1;
    }
    // The result is not looked at here. Errors it counts are noticed by fixupComplexType, which
    // compares the error count and marks the type invalid.
    if (type->attributeUses != nullptr && type->attributeUses->nbItems > 1)
        checkAttrUseDuplicates(ctxt, type, type->attributeUses);
    if (byExtension(type)) return checkExtension(ctxt, type);
    return checkRestriction(ctxt, type);
}

}  // namespace

int fixupComplexType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaTypePtr type) noexcept {
    // Returns 0 when nothing was wrong or nothing was to be done, -1 on an internal or memory
    // failure, and otherwise the last error code. Errors found in bases fixed on the way count
    // too.
    if (type == nullptr || type->kind != XML_SCHEMA_TYPE_COMPLEX ||
        (type->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED))
        return 0;
    int before = ctxt->errorCount;
    // The bases waiting for their fixup, nearest first; done from the far
    // end, so that a chain of derivations costs no stack.
    xmlSchemaItemListPtr chain = itemListCreate();
    if (chain == nullptr) {
        parserErrMemory(ctxt, "fixing up complex types");
        return -1;
    }
    int ret = 0;
    for (xmlSchemaTypePtr t = type; t != nullptr && t->kind == XML_SCHEMA_TYPE_COMPLEX &&
                                    !(t->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED);
         t = t->baseType) {
        // Set while collecting, before the work is done, so a fixup that comes back to one of
        // these types returns at once and a base met twice ends the walk.
        t->flags |= XML_SCHEMAS_TYPE_INTERNAL_RESOLVED;
        if (itemListAdd(chain, t) != 0) {
            ret = -1;
            break;
        }
    }
    // For C derived from B derived from A the list reads C, B, A and is worked from its end, so A
    // is finished before B looks at it and B before C.
    for (int i = chain->nbItems - 1; ret == 0 && i >= 0; i--) {
        auto *t = static_cast<xmlSchemaTypePtr>(chain->items[i]);
        xmlSchemaTypePtr base = t->baseType;
        if (base == nullptr) {
            internalError(ctxt, "xmlSchemaFixupComplexType", "missing baseType");
            ret = -1;
            break;
        }
        // The chain holds complex types only, so a simple type at its far end has to be resolved
        // here, before the derived type uses it as its content type.
        if (base->kind == XML_SCHEMA_TYPE_SIMPLE &&
            !(base->flags & XML_SCHEMAS_TYPE_INTERNAL_RESOLVED) && typeFixup(base, ctxt) == -1) {
            ret = -1;
            break;
        }
        if (base->flags & XML_SCHEMAS_TYPE_INTERNAL_INVALID) continue;
        // Counted afresh for each type, so that errors of a base do not mark the types derived
        // from it.
        int counted = ctxt->errorCount;
        int r = fixupOne(ctxt, t);
        if (r == -1) {
            ret = -1;
        } else if (r != 0 || ctxt->errorCount != counted) {
            t->flags |= XML_SCHEMAS_TYPE_INTERNAL_INVALID;
        }
    }
    itemListFree(chain);
    // After a failure the requested type may be half done, so it is marked invalid even if the
    // trouble arose in one of its bases.
    if (ret == -1) {
        type->flags |= XML_SCHEMAS_TYPE_INTERNAL_INVALID;
        return -1;
    }
    return ctxt->errorCount != before ? ctxt->lastError : 0;
}

}  // namespace ostrel2::schemas
