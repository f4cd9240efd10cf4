// Element declarations once the types are fixed up: substitution-group
// affiliation, circular groups, the type against the head's, value
// constraints; then the membership of substitution groups. Head chains are
// followed without recursion: a schema may hold 10^5 heads in a row.
#include <cstdint>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Reads the int at the very start of a component, so it holds just for structs whose first member
// is their kind. The pending list and particle terms mix several struct types, and the casts in
// this code rest on this test. item must not be null.
int kindOf(const void *item) noexcept { return *static_cast<const int *>(item); }

// Null counts as not complex, which lets a loop up the base types use this as its end test.
bool isComplex(xmlSchemaTypePtr type) noexcept {
    return type != nullptr && (type->kind == XML_SCHEMA_TYPE_COMPLEX || isAnyType(type));
}

bool hasSimpleContent(xmlSchemaTypePtr type) noexcept {
    return type->contentType == XML_SCHEMA_CONTENT_SIMPLE ||
           type->contentType == XML_SCHEMA_CONTENT_BASIC;
}

// Turns a small number into a map value. Such values are compared and not dereferenced.
void *tag(uintptr_t v) noexcept { return reinterpret_cast<void *>(v); }

// Lives for one run of checkElementDecls. findCircles and findUsedHeads fill the maps before the
// first element is checked; after that the maps are just read, while steps goes on counting.
struct CheckState {
    // Each element on a circle of heads -> the element of that circle
    // whose head it is.
    ComponentMap circlePredecessor;
    // The elements that are terms of particles: only their substitution
    // groups are ever read (by the content models).
    ComponentMap used;
    // Element -> the nearest element up its head chain that is used, when
    // there is one.
    ComponentMap nextUsedHead;
    // Heads visited by substGroupAdd, summed over all elements of the run and not reset for each
    // one.
    long steps = 0;
};

bool isUsed(CheckState &state, xmlSchemaElementPtr elem) noexcept {
    return state.used.find(elem, nullptr);
}

// Null comes back both for an element without an entry and for one whose entry says that no used
// head lies above it. Code that must tell the two apart asks nextUsedHead.find directly.
xmlSchemaElementPtr nextUsed(CheckState &state, xmlSchemaElementPtr elem) noexcept {
    void *v = nullptr;
    return state.nextUsedHead.find(elem, &v) ? static_cast<xmlSchemaElementPtr>(v) : nullptr;
}

// Looks at the direct particles of one group and does not descend into a nested one; a nested
// sequence or choice gives up its elements when it is met as a pending item itself. Returns -1 if
// the map cannot take an entry.
int markUsedTerms(CheckState &state, xmlSchemaParticlePtr first) noexcept {
    for (xmlSchemaParticlePtr p = first; p != nullptr; p = p->next)
        if (p->term != nullptr && kindOf(p->term) == XML_SCHEMA_TYPE_ELEMENT &&
            !state.used.set(p->term, p->term))
            return -1;
    return 0;
}

// The used elements, then for every element the nearest used one up its
// head chain: a member reaches the groups that matter without walking the
// heads in between, so a long chain of heads nobody refers to costs linear
// time.
int findUsedHeads(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending,
                  CheckState &state) noexcept {
    int ret = 0;
    for (int i = 0; ret == 0 && i < pending->nbItems; i++) {
        void *item = pending->items[i];
        int kind = kindOf(item);
        if (kind == XML_SCHEMA_TYPE_SEQUENCE || kind == XML_SCHEMA_TYPE_CHOICE ||
            kind == XML_SCHEMA_TYPE_ALL) {
            ret = markUsedTerms(state, static_cast<xmlSchemaModelGroupPtr>(item)->firstParticle);
        } else if (kind == XML_SCHEMA_TYPE_COMPLEX) {
            // `all` groups are not on the pending list: found through the
            // types whose content they are.
            auto *p = static_cast<xmlSchemaParticlePtr>(static_cast<xmlSchemaTypePtr>(item)->content);
            if (p != nullptr && p->term != nullptr && kindOf(p->term) == XML_SCHEMA_TYPE_ALL)
                ret = markUsedTerms(state, static_cast<xmlSchemaModelGroupPtr>(p->term)->firstParticle);
        }
    }
    xmlSchemaItemListPtr path = itemListCreate();
    if (path == nullptr) ret = -1;
    // Holds the number of the walk that last passed an element. Marks of earlier walks differ from
    // the current i + 1, so the map needs no clearing between walks, and the + 1 keeps the first
    // mark from being null.
    ComponentMap onPath;
    for (int i = 0; ret == 0 && i < pending->nbItems; i++) {
        if (kindOf(pending->items[i]) != XML_SCHEMA_TYPE_ELEMENT) continue;
        auto *start = static_cast<xmlSchemaElementPtr>(pending->items[i]);
        // An entry, even one holding null, means an earlier walk already settled this element.
        if (state.nextUsedHead.find(start, nullptr)) continue;
        path->nbItems = 0;
        xmlSchemaElementPtr found = nullptr;
        xmlSchemaElementPtr cur = start;
        for (;;) {
            if (itemListAdd(path, cur) != 0 || !onPath.set(cur, tag(i + 1))) {
                ret = -1;
                break;
            }
            xmlSchemaElementPtr h = cur->substGroupHead;
            void *mark = nullptr;
            if (h == nullptr) break;
            // The walk stops below a used head and leaves it off the path: what lies above h is a
            // matter for h's own entry. This test comes before the circle test, so a circle back
            // to a used start yields that start as the answer.
            if (isUsed(state, h)) {
                found = h;
                break;
            }
            // h was settled by an earlier walk, so its answer, possibly null, holds for the whole
            // path too. This keeps shared upper chains from being walked again.
            if (state.nextUsedHead.find(h, nullptr)) {
                found = nextUsed(state, h);
                break;
            }
            // Back on this path: a circle without a used element.
            if (onPath.find(h, &mark) && mark == tag(i + 1)) break;
            cur = h;
        }
        // Hands the answer back down the path. If a has head b, b has head c and just c is used,
        // the walk from a stops with a and b on the path and both get c. Without any used head
        // they get null, which still marks them as done.
        for (int k = path->nbItems - 1; ret == 0 && k >= 0; k--) {
            auto *e = static_cast<xmlSchemaElementPtr>(path->items[k]);
            if (!state.nextUsedHead.set(e, found)) ret = -1;
            if (isUsed(state, e)) found = e;
        }
    }
    itemListFree(path);
    if (ret == -1) parserErrMemory(ctxt, "walking substitution groups");
    return ret;
}

// One walk over all head chains of the pending list, linear in their
// total length: a chain that ends where an earlier one ended is not
// followed again.
int findCircles(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending,
                CheckState &state) noexcept {
    ComponentMap seen;  // 1 on the current path, 2 done
    xmlSchemaItemListPtr path = itemListCreate();
    if (path == nullptr) {
        parserErrMemory(ctxt, "walking substitution groups");
        return -1;
    }
    int ret = 0;
    for (int i = 0; ret == 0 && i < pending->nbItems; i++) {
        if (kindOf(pending->items[i]) != XML_SCHEMA_TYPE_ELEMENT) continue;
        auto *cur = static_cast<xmlSchemaElementPtr>(pending->items[i]);
        path->nbItems = 0;
        void *mark = nullptr;
        // Ends in one of three ways: cur is null at the top of an open chain, mark is 1 because
        // the chain met itself, or mark is 2 because it joined a chain walked earlier, whose
        // circle, if it has one, is already recorded.
        while (cur != nullptr && !seen.find(cur, &mark)) {
            if (!seen.set(cur, tag(1)) || itemListAdd(path, cur) != 0) {
                ret = -1;
                break;
            }
            cur = cur->substGroupHead;
        }
        if (ret == 0 && cur != nullptr && mark == tag(1)) {
            // Elements before cur on the path merely lead into the circle and must get no entry,
            // so the position where the circle begins is looked up first.
            int start = path->nbItems - 1;
            while (start > 0 && path->items[start] != cur) start--;
            for (int k = start; k < path->nbItems; k++) {
                // With the path x, a, b, c and c's head being a, start is 1: a gets c (the
                // wrap-around), b gets a, c gets b, and x gets nothing. An element that is its own
                // head gets itself.
                void *pred = path->items[k == start ? path->nbItems - 1 : k - 1];
                if (!state.circlePredecessor.set(path->items[k], pred)) ret = -1;
            }
        }
        // Moves the whole path from 1 to 2, so that a later chain running into it is not taken for
        // a new circle.
        for (int k = 0; k < path->nbItems; k++)
            if (!seen.set(path->items[k], tag(2))) ret = -1;
    }
    itemListFree(path);
    if (ret == -1) parserErrMemory(ctxt, "walking substitution groups");
    return ret;
}

// Returns 0 for a valid value, a positive error code for an invalid one and a negative value when
// the check itself failed. type must not be null.
int validDefault(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, xmlSchemaTypePtr type,
                 const xmlChar *value, xmlSchemaValPtr *computed) noexcept {
    int r;
    if (isComplex(type) && !hasSimpleContent(type)) {
        // Mixed content that may be empty accepts any string, so there is nothing to compute and
        // *computed stays untouched.
        if (type->contentType == XML_SCHEMA_CONTENT_MIXED &&
            particleEmptiable(static_cast<xmlSchemaParticlePtr>(type->content)))
            return 0;
        parserCustomError(ctxt, kErrValidDefault, type, type->node,
                          "For a string to be a valid default, the type definition must be a "
                          "simple type or a complex type with mixed content and a particle "
                          "emptiable",
                          nullptr, nullptr, nullptr);
        return kErrValidDefault;
    }
    // For a complex type with simple content the value is checked against the simple type of that
    // content.
    xmlSchemaTypePtr simple = isSimpleType(type) ? type : type->simpleContentType;
    r = checkSimpleValue(ctxt, node, simple, value, computed, 1, 1, 0);
    if (r < 0)
        internalError(ctxt, "xmlSchemaParseCheckCOSValidDefault",
                      "calling xmlSchemaVCheckCVCSimpleType()");
    return r;
}

// The checks of one element whose heads are checked.
int checkOneElement(xmlSchemaParserCtxtPtr ctxt, xmlSchemaElementPtr elem,
                    CheckState &state) noexcept {
    // Errors of the affiliation checks are kept in res and do not stop the checks after them, so
    // one element can report several. Any result other than 0 keeps the callers from adding the
    // element to substitution groups.
    int res = 0;
    xmlSchemaElementPtr head = elem->substGroupHead;
    if (head != nullptr) {
        if (!(elem->flags & XML_SCHEMAS_ELEM_GLOBAL)) {
            parserCustomError(ctxt, kErrElemLocalSubst, elem, elem->node,
                              "Only global element declarations can have a substitution group "
                              "affiliation",
                              nullptr, nullptr, nullptr);
            res = kErrElemLocalSubst;
        }
        xmlSchemaElementPtr circle = nullptr;
        void *pred = nullptr;
        // An element that is its own head is a circle of one. Otherwise the map decides: an
        // element whose chain just leads into a circle has no entry there and gets no error, while
        // those on the circle do. The error is placed at the predecessor's node.
        if (head == elem)
            circle = head;
        else if (head->substGroupHead != nullptr && state.circlePredecessor.find(elem, &pred))
            circle = static_cast<xmlSchemaElementPtr>(pred);
        if (circle != nullptr) {
            // componentQName may leave a buffer here that the message text depends on, so the
            // buffers are freed after the error call.
            xmlChar *a = nullptr;
            xmlChar *b = nullptr;
            parserCustomError(ctxt, kErrElemSubstCircular, circle, circle->node,
                              "The element declaration '%s' defines a circular substitution "
                              "group to element declaration '%s'",
                              componentQName(&a, circle), componentQName(&b, head), nullptr);
            if (a != nullptr) xmlFree(a);
            if (b != nullptr) xmlFree(b);
            res = kErrElemSubstCircular;
        }
        // An identical type needs no derivation check, and a missing type on either side leaves
        // nothing to compare.
        if (head->typeDef != elem->typeDef && elem->typeDef != nullptr &&
            head->typeDef != nullptr) {
            // The head's final flags become the bit set handed to typeDerivedOK: 0x2 for
            // extension, 0x1 for restriction, so a head final for both passes 0x3.
            int excluded = 0;
            if (head->flags & XML_SCHEMAS_ELEM_FINAL_EXTENSION) excluded |= 0x2;
            if (head->flags & XML_SCHEMAS_ELEM_FINAL_RESTRICTION) excluded |= 0x1;
            if (typeDerivedOK(ctxt, elem->typeDef, head->typeDef, excluded) != 0) {
                xmlChar *a = nullptr;
                xmlChar *b = nullptr;
                xmlChar *c = nullptr;
                parserCustomError(ctxt, kErrElemSubstType, elem, elem->node,
                                  "The type definition '%s' was either rejected by the "
                                  "substitution group affiliation '%s', or not validly derived "
                                  "from its type definition '%s'",
                                  componentQName(&a, elem->typeDef), componentQName(&b, head),
                                  componentQName(&c, head->typeDef));
                if (a != nullptr) xmlFree(a);
                if (b != nullptr) xmlFree(b);
                if (c != nullptr) xmlFree(c);
                res = kErrElemSubstType;
            }
        }
    }
    if (elem->valueConstraint == nullptr || elem->typeDef == nullptr) return res;
    xmlSchemaTypePtr type = elem->typeDef;
    if ((isSimpleType(type) && isDerivedFromID(ctxt, type)) ||
        (isComplex(type) && hasSimpleContent(type) && type->simpleContentType != nullptr &&
         isDerivedFromID(ctxt, type->simpleContentType))) {
        parserCustomError(ctxt, kErrElemIDValue, elem, elem->node,
                          "The type definition (or type definition's content type) is or is "
                          "derived from ID; value constraints are not allowed in conjunction "
                          "with such a type definition",
                          nullptr, nullptr, nullptr);
        return kErrElemIDValue;
    }
    // Errors in the value are to point at the fixed or default attribute that holds it; for an
    // element without a node this stays null.
    xmlNodePtr node = nullptr;
    if (elem->node != nullptr)
        node = reinterpret_cast<xmlNodePtr>(getUnqualifiedAttr(
            elem->node, (elem->flags & XML_SCHEMAS_ELEM_FIXED) ? "fixed" : "default"));
    int r = validDefault(ctxt, node, type, elem->valueConstraint, &elem->computedValue);
    if (r < 0) {
        internalError(ctxt, "xmlSchemaElemCheckValConstr",
                      "failed to validate the value constraint of an element declaration");
        return -1;
    }
    // An invalid value takes the place of an affiliation error in res; the callers treat both
    // alike, as any positive result.
    if (r > 0) return r;
    return res;
}

// The derivation methods on the way from type up to (not including) top.
int derivationMethods(xmlSchemaTypePtr type, xmlSchemaTypePtr top) noexcept {
    // The result uses the BLOCK bits, not the derivation bits found on the types, so that it can
    // be masked directly with a head's blocking set. If type extends a type that restricts top,
    // both bits are set. A type that is its own base ends the walk when top is not on the chain.
    int methods = 0;
    for (xmlSchemaTypePtr t = type; t != nullptr && t != top; t = t->baseType) {
        if (t->flags & XML_SCHEMAS_TYPE_DERIVATION_METHOD_EXTENSION)
            methods |= XML_SCHEMAS_TYPE_BLOCK_EXTENSION;
        if (t->flags & XML_SCHEMAS_TYPE_DERIVATION_METHOD_RESTRICTION)
            methods |= XML_SCHEMAS_TYPE_BLOCK_RESTRICTION;
        if (t->baseType == t) break;
    }
    return methods;
}

// Finds the group of head by name and namespace, or creates it, and appends member. It does not
// look for duplicates, so a caller must offer each pair of head and member once.
int addToGroup(xmlSchemaParserCtxtPtr ctxt, xmlSchemaElementPtr head,
               xmlSchemaElementPtr member) noexcept {
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    xmlSchemaSubstGroup *group = nullptr;
    if (con->substitutionGroups != nullptr)
        group = static_cast<xmlSchemaSubstGroup *>(
            xmlHashLookup2(con->substitutionGroups, head->name, head->targetNamespace));
    if (group == nullptr) {
        if (con->substitutionGroups == nullptr) {
            con->substitutionGroups = xmlHashCreateDict(10, ctxt->dict);
            if (con->substitutionGroups == nullptr) {
                parserErrMemory(ctxt, "allocating a substitution group container");
                return -1;
            }
        }
        group = newZeroed<xmlSchemaSubstGroup>();
        if (group == nullptr || (group->members = itemListCreate()) == nullptr) {
            xmlFree(group);
            parserErrMemory(ctxt, "allocating a substitution group container");
            return -1;
        }
        group->head = head;
        // The table holds the group only once this call succeeds; on failure the group and its
        // list still belong to this function and are freed here.
        if (xmlHashAddEntry2(con->substitutionGroups, head->name, head->targetNamespace, group) !=
            0) {
            internalError(ctxt, "xmlSchemaSubstGroupAdd",
                          "failed to add a new substitution container");
            itemListFree(group->members);
            xmlFree(group);
            return -1;
        }
    }
    return itemListAdd(group->members, member) == 0 ? 0 : -1;
}

// Adds elem to the groups of its heads. A chain that comes back on itself
// is followed once round.
int substGroupAdd(xmlSchemaParserCtxtPtr ctxt, xmlSchemaElementPtr elem,
                  CheckState &state) noexcept {
    // An abstract element joins no group, yet it can head one, and members further down still pass
    // through it.
    if (elem->substGroupHead == nullptr || (elem->flags & XML_SCHEMAS_ELEM_ABSTRACT)) return 0;
    // The walk enters a circle of heads at most once (circles are known
    // from findCircles) and ends when it comes round to where it entered.
    xmlSchemaElementPtr entered = nullptr;
    // Starts at the direct head if its group is read by anyone, else at the nearest used head
    // above it. From there nextUsed skips the unused heads in between.
    xmlSchemaElementPtr first = elem->substGroupHead;
    if (!isUsed(state, first)) first = nextUsed(state, first);
    for (xmlSchemaElementPtr head = first; head != nullptr; head = nextUsed(state, head)) {
        if (head == entered) break;
        // If a and b are used and head each other, an element x with head a visits a, which
        // becomes entered, then b, then meets a again and stops, having been offered to both
        // groups once.
        if (entered == nullptr && state.circlePredecessor.find(head, nullptr)) entered = head;
        // Counted before the blocking tests, so blocked heads cost a step too. Long chains of used
        // elements grow quadratically: 5000 in a row would need 5000 * 4999 / 2 = 12497500 steps,
        // more than the limit named in the message.
        if (++state.steps > kMaxSubstGroupSteps) {
            internalError(ctxt, "xmlSchemaSubstGroupAdd",
                          "the substitution groups exceed the limit of 10000000 memberships");
            return -1;
        }
        // Blocking at one head says nothing about the heads further up, so the walk goes on with
        // the next one.
        if (head->flags & XML_SCHEMAS_ELEM_BLOCK_SUBSTITUTION) continue;
        if (head->typeDef != elem->typeDef) {
            int blocking = 0;
            if (head->flags & XML_SCHEMAS_ELEM_BLOCK_EXTENSION)
                blocking |= XML_SCHEMAS_TYPE_BLOCK_EXTENSION;
            if (head->flags & XML_SCHEMAS_ELEM_BLOCK_RESTRICTION)
                blocking |= XML_SCHEMAS_TYPE_BLOCK_RESTRICTION;
            int methods = derivationMethods(elem->typeDef, head->typeDef);
            if (elem->typeDef != nullptr) {
                // Block flags of the types between the two also count, up to and including the
                // head's type, but not those of the element's own type. The loop also ends at the
                // first base that is not complex.
                for (xmlSchemaTypePtr t = elem->typeDef->baseType; isComplex(t);
                     t = t->baseType) {
                    blocking |= t->flags & (XML_SCHEMAS_TYPE_BLOCK_EXTENSION |
                                            XML_SCHEMAS_TYPE_BLOCK_RESTRICTION);
                    if (t == head->typeDef || t->baseType == t) break;
                }
            }
            // Blocking matters just for methods really used on the way. A head that blocks
            // restriction still takes a member whose type was derived by extension alone, unless a
            // type in between blocks extension.
            if (blocking & methods) continue;
        }
        if (addToGroup(ctxt, head, elem) != 0) return -1;
        // Set after the member is in, so a head flagged here has a group with at least one member.
        head->flags |= XML_SCHEMAS_ELEM_SUBST_GROUP_HEAD;
    }
    return 0;
}

// The element's unchecked heads first, far end first.
int checkElementDecl(xmlSchemaParserCtxtPtr ctxt, xmlSchemaElementPtr elem,
                     CheckState &state) noexcept {
    if (elem->substGroupHead != nullptr &&
        !(elem->substGroupHead->flags & XML_SCHEMAS_ELEM_INTERNAL_CHECKED)) {
        xmlSchemaItemListPtr heads = itemListCreate();
        if (heads == nullptr) {
            parserErrMemory(ctxt, "walking substitution groups");
            return -1;
        }
        for (xmlSchemaElementPtr h = elem->substGroupHead;
             h != nullptr && !(h->flags & XML_SCHEMAS_ELEM_INTERNAL_CHECKED);
             h = h->substGroupHead) {
            // Flagging while collecting is what ends the walk on a circle: a head met a second
            // time is already flagged. The caller has flagged elem too, so a circle through elem
            // ends as well. The main loop later skips these heads, so they must be checked and
            // added below.
            h->flags |= XML_SCHEMAS_ELEM_INTERNAL_CHECKED;
            if (itemListAdd(heads, h) != 0) {
                itemListFree(heads);
                return -1;
            }
        }
        for (int i = heads->nbItems - 1; i >= 0; i--) {
            auto *h = static_cast<xmlSchemaElementPtr>(heads->items[i]);
            int r = checkOneElement(ctxt, h, state);
            if (r == 0) r = substGroupAdd(ctxt, h, state);
            // Positive results are errors in the schema and let the remaining heads go on; -1
            // stops the run.
            if (r == -1) {
                itemListFree(heads);
                return -1;
            }
        }
        itemListFree(heads);
    }
    // elem is checked here but joins its groups in the caller, whereas its heads have already
    // joined theirs above.
    return checkOneElement(ctxt, elem, state);
}

}  // namespace

// Returns -1 when the run had to be broken off, and 0 when it came to its end. A 0 does not mean
// that the declarations are valid, since errors in single elements do not change it.
int checkElementDecls(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr pending) noexcept {
    CheckState state;
    // Both passes must cover the whole list before the first check, because checking one element
    // reads map entries of heads that may come later in the list.
    if (findCircles(ctxt, pending, state) == -1 || findUsedHeads(ctxt, pending, state) == -1)
        return -1;
    for (int i = 0; i < pending->nbItems; i++) {
        if (kindOf(pending->items[i]) != XML_SCHEMA_TYPE_ELEMENT) continue;
        auto *elem = static_cast<xmlSchemaElementPtr>(pending->items[i]);
        // Already handled as a head of an earlier element; a second pass would report its errors
        // twice and add it to its groups again.
        if (elem->flags & XML_SCHEMAS_ELEM_INTERNAL_CHECKED) continue;
        elem->flags |= XML_SCHEMAS_ELEM_INTERNAL_CHECKED;
        int r = checkElementDecl(ctxt, elem, state);
        if (r == 0) r = substGroupAdd(ctxt, elem, state);
        // The lastError test also catches internal errors that a check reported without returning
        // -1.
        if (r == -1 || ctxt->lastError == XML_SCHEMAP_INTERNAL) return -1;
    }
    return 0;
}

}  // namespace ostrel2::schemas
