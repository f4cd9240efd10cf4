// Attribute uses, attribute groups and attribute wildcards after the
// references are resolved: expansion of attribute group references with the
// intersection of their wildcards, the restriction check shared by derived
// types and redefined groups, the duplicate and ID rules of use lists, and
// the value constraints of attribute declarations and uses.
#include <cstdint>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/schemastypes.h>
#include <ostrel2/strings.h>

#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Reads the leading int of a component. The void pointers in item lists can be told apart only
// because the structs behind them begin with their kind, so nothing may be placed before that
// field.
int kindOf(const void *item) noexcept { return *static_cast<const int *>(item); }

// Compares pointers, not text: equal names at different addresses count as different, so the set
// and ns must draw their names from the same string pool. A null ns is an ordinary member here and
// stands for the absent namespace.
bool inSet(xmlSchemaWildcardNsPtr set, const xmlChar *ns) noexcept {
    for (; set != nullptr; set = set->next)
        if (set->namespaceName == ns) return true;
    return false;
}

// Frees the cells but not the names, which the cells only borrow. A null chain is fine. The link
// is read before its cell is freed.
void freeNsChain(xmlSchemaWildcardNsPtr cell) noexcept {
    while (cell != nullptr) {
        xmlSchemaWildcardNsPtr next = cell->next;
        xmlFree(cell);
        cell = next;
    }
}

// The cell keeps the caller's pointer without copying the string, so the name must outlive the
// wildcard. A failed allocation is reported here, and callers only have to unwind and return -1.
xmlSchemaWildcardNsPtr newNsCell(xmlSchemaParserCtxtPtr ctxt, const xmlChar *ns) noexcept {
    auto *cell = newZeroed<xmlSchemaWildcardNs>();
    if (cell == nullptr) {
        parserErrMemory(ctxt, "creating wildcard namespace constraint");
        return nullptr;
    }
    cell->namespaceName = ns;
    return cell;
}

// One-sided for sets: X's names are looked up in Y but not the reverse, so {a} against {a, b} also
// passes. That suits its one caller, intersectWildcards, since X is then already the intersection.
// It is not a general equality test.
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

// Removes the first cell of ns from *set.
void removeFromSet(xmlSchemaWildcardNsPtr *set, const xmlChar *ns) noexcept {
    // Walks the links rather than the cells, so unlinking the head updates *set itself and needs
    // no special case.
    for (xmlSchemaWildcardNsPtr *p = set; *p != nullptr; p = &(*p)->next) {
        if ((*p)->namespaceName == ns) {
            xmlSchemaWildcardNsPtr cell = *p;
            *p = cell->next;
            xmlFree(cell);
            return;
        }
    }
}

// X becomes X intersected with Y: 0, 1793 (reported) or -1.
int intersectWildcards(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr x,
                       xmlSchemaWildcardPtr y) noexcept {
    // X already lies within Y, so it can stay as it is.
    if (sameConstraint(x, y)) return 0;
    // Any namespace intersected with something narrower is the narrower one, so X takes over Y's
    // constraint. X's processContents is left alone, as in the other branches.
    if (x->anyNamespace && !y->anyNamespace) return copyWildcardNs(ctxt, x, y);
    bool xNeg = x->excludedNamespace != nullptr;
    bool yNeg = y->excludedNamespace != nullptr;
    // A negation meets a set: the result is the set without the negated name and without the
    // absent namespace. For example, not a with {a, b, absent} gives {b}. The result may be an
    // empty chain with no exclusion, which wildcardAllowsNs treats as allowing nothing.
    if ((xNeg && y->namespaces != nullptr) || (yNeg && x->namespaces != nullptr)) {
        // Fetched now because the X branch below frees the cell that holds this pointer.
        const xmlChar *negated =
            xNeg ? x->excludedNamespace->namespaceName : y->excludedNamespace->namespaceName;
        // When Y is the negation, X already holds the set and only the removals below are needed.
        // When X is the negation, it has to change form first.
        if (xNeg) {
            // X takes a copy of Y's set.
            xmlSchemaWildcardNsPtr head = nullptr;
            xmlSchemaWildcardNsPtr *tail = &head;
            for (xmlSchemaWildcardNsPtr c = y->namespaces; c != nullptr; c = c->next) {
                *tail = newNsCell(ctxt, c->namespaceName);
                // The copy is built aside, so running out of memory here leaves X as it was and
                // loses no cells.
                if (*tail == nullptr) {
                    freeNsChain(head);
                    return -1;
                }
                tail = &(*tail)->next;
            }
            freeNsChain(x->namespaces);
            x->namespaces = head;
            xmlFree(x->excludedNamespace);
            x->excludedNamespace = nullptr;
        }
        // A negation of a named namespace shuts out the absent one too, hence this removal
        // whatever the negated value is. If the negated value is itself null, this one removal
        // covers both.
        removeFromSet(&x->namespaces, nullptr);
        if (negated != nullptr) removeFromSet(&x->namespaces, negated);
        return 0;
    }
    // Two sets: X's cells that Y lacks are unlinked in place, so {a, b} with {b, c} leaves {b}.
    // The link pointer moves on only when a cell stays, because after a removal it already points
    // at the next one.
    if (x->namespaces != nullptr && y->namespaces != nullptr) {
        for (xmlSchemaWildcardNsPtr *p = &x->namespaces; *p != nullptr;) {
            if (!inSet(y->namespaces, (*p)->namespaceName)) {
                xmlSchemaWildcardNsPtr cell = *p;
                *p = cell->next;
                xmlFree(cell);
            } else {
                p = &(*p)->next;
            }
        }
        return 0;
    }
    // Two negations combine only if they agree or one of them negates the absent namespace. Not a
    // with not b would need two excluded names, and a wildcard has room for one, so that case is
    // reported and X keeps its old value.
    if (xNeg && yNeg) {
        const xmlChar *xv = x->excludedNamespace->namespaceName;
        const xmlChar *yv = y->excludedNamespace->namespaceName;
        if (xv != yv && xv != nullptr && yv != nullptr) {
            parserError(ctxt, x->node, kErrIntersectionNotExpressible,
                        "The intersection of the wildcard is not expressible.\n", nullptr,
                        nullptr);
            return kErrIntersectionNotExpressible;
        }
        // Not a already excludes the absent namespace, so it is the narrower of the two and
        // replaces not absent. In the reverse case X holds the narrower one already.
        if (xv == nullptr && yv != nullptr) x->excludedNamespace->namespaceName = yv;
    }
    // Also reached when Y allows any namespace, where X is the answer unchanged.
    return 0;
}

// Owner and use text of the attribute-use reports.
void attrUseError(xmlSchemaParserCtxtPtr ctxt, int code, void *owner, xmlNodePtr node,
                  xmlSchemaAttributeUsePtr use, const char *message, const xmlChar *str1,
                  const xmlChar *str2, const xmlChar *str3, const xmlChar *str4) noexcept {
    // Builds "owner, use: message." as one format string. The strings passed in fill the %s places
    // of message only.
    xmlChar *text = nullptr;
    describeItem(&text, owner, nullptr);
    xmlChar *useText = nullptr;
    text = xmlStrcat(text, asXml(", "));
    text = xmlStrcat(text, describeItem(&useText, use, nullptr));
    text = xmlStrcat(text, asXml(": "));
    if (useText != nullptr) xmlFree(useText);
    // Escaping has to come before message is appended: a percent sign in a component's text must
    // not be read as a directive, while those of message must stay active.
    xmlChar *format = xmlEscapeFormatString(&text);
    format = xmlStrcat(format, asXml(message));
    format = xmlStrcat(format, asXml(".\n"));
    reportError(ctxt, XML_ERR_ERROR, code, node, 0, asChars(format), str1, str2, str3, str4);
    if (format != nullptr) xmlFree(format);
}

// Null when the use has no declaration or the declaration has no type, so callers must allow for
// null.
xmlSchemaTypePtr useType(xmlSchemaAttributeUsePtr use) noexcept {
    return use->declaration != nullptr ? use->declaration->typeDef : nullptr;
}

// Names match by text and by target namespace. A use without a declaration matches nothing, not
// even another such use, so unresolved uses are not reported as duplicates.
bool sameDeclName(xmlSchemaAttributeUsePtr a, xmlSchemaAttributeUsePtr b) noexcept {
    return a->declaration != nullptr && b->declaration != nullptr &&
           xmlStrEqual(a->declaration->name, b->declaration->name) &&
           xmlStrEqual(a->declaration->targetNamespace, b->declaration->targetNamespace);
}

// Use lists can also hold prohibitions and references, whose structs differ. This test must come
// before any field of a use is read from a list entry.
bool isUse(void *item) noexcept { return kindOf(item) == XML_SCHEMA_TYPE_ATTRIBUTE_USE; }

// Equality of computed values, items of list values pairwise.
bool valuesEqual(xmlSchemaValPtr x, xmlSchemaValPtr y) noexcept {
    // Stops at the first differing pair or at the end of the shorter list. The final test then
    // rejects unequal lengths: 1 2 against 1 2 3 leaves one value over and is false. Two null
    // values are equal.
    while (x != nullptr && y != nullptr) {
        if (xmlSchemaCompareValues(x, y) != 0) return false;
        x = xmlSchemaValueGetNext(x);
        y = xmlSchemaValueGetNext(y);
    }
    return x == nullptr && y == nullptr;
}

// One list whose references are being replaced. A frame stays on the stack while the groups it
// refers to are expanded above it.
struct ExpandFrame {
    void *item;
    // Where the owner's complete wildcard is kept: the caller's variable for the outermost list,
    // the group's own field for a group.
    xmlSchemaWildcardPtr *slot;
    xmlSchemaItemListPtr list;
    // The next entry to look at. Entries before it are finished and are not visited again.
    int index;
    // True once *slot is a wildcard created for this owner during the expansion, which may then be
    // narrowed in place.
    bool madeHere;
    // True if *slot held a wildcard before the expansion began. That one belongs to the owner, so
    // it too is narrowed in place without a copy.
    bool givenOnEntry;
};

xmlNodePtr itemNode(void *item) noexcept { return componentNode(item); }

}  // namespace

// Copies the namespace constraint only: processContents is left to the caller. The cells are new,
// but the names are shared with source. Returns 0, or -1 for a null argument or a failed
// allocation.
int copyWildcardNs(xmlSchemaParserCtxtPtr ctxt, xmlSchemaWildcardPtr dest,
                   xmlSchemaWildcardPtr source) noexcept {
    if (dest == nullptr || source == nullptr) return -1;
    dest->anyNamespace = source->anyNamespace;
    if (source->namespaces != nullptr) {
        xmlSchemaWildcardNsPtr head = nullptr;
        xmlSchemaWildcardNsPtr *tail = &head;
        for (xmlSchemaWildcardNsPtr c = source->namespaces; c != nullptr; c = c->next) {
            *tail = newNsCell(ctxt, c->namespaceName);
            if (*tail == nullptr) {
                freeNsChain(head);
                return -1;
            }
            tail = &(*tail)->next;
        }
        // The old set goes only after the whole copy has succeeded.
        freeNsChain(dest->namespaces);
        dest->namespaces = head;
    }
    // Dropped even if source excludes nothing, since a leftover exclusion would mix a negation
    // with the copied set.
    if (dest->excludedNamespace != nullptr) {
        xmlFree(dest->excludedNamespace);
        dest->excludedNamespace = nullptr;
    }
    if (source->excludedNamespace != nullptr) {
        dest->excludedNamespace = newNsCell(ctxt, source->excludedNamespace->namespaceName);
        if (dest->excludedNamespace == nullptr) return -1;
    }
    return 0;
}

// Returns 0 if ns is allowed, 1 if not, and -1 without a wildcard, so success has to be tested as
// == 0 and not as a truth value. Unlike inSet it compares text.
int wildcardAllowsNs(xmlSchemaWildcardPtr wild, const xmlChar *ns) noexcept {
    if (wild == nullptr) return -1;
    if (wild->anyNamespace) return 0;
    if (wild->namespaces != nullptr) {
        for (xmlSchemaWildcardNsPtr c = wild->namespaces; c != nullptr; c = c->next)
            if (xmlStrEqual(c->namespaceName, ns)) return 0;
    } else if (wild->excludedNamespace != nullptr && ns != nullptr &&
               !xmlStrEqual(wild->excludedNamespace->namespaceName, ns)) {
        return 0;
    }
    // Also the answer for a null ns against a negation: not a rejects an attribute without a
    // namespace, although null differs from a.
    return 1;
}

// Groups are expanded before the lists that refer to them, on an explicit
// stack of lists in progress: a chain of groups each referring to the next
// is as deep as it is long.
int expandAttributeGroupRefs(xmlSchemaParserCtxtPtr ctxt, void *item,
                             xmlSchemaWildcardPtr *completeWild, xmlSchemaItemListPtr list,
                             xmlSchemaItemListPtr prohibs) noexcept {
    // Emptied up front, so what the caller finds there afterwards comes from this item alone.
    if (prohibs != nullptr) prohibs->nbItems = 0;
    ExpandFrame *frames = nullptr;
    int nbFrames = 0;
    int sizeFrames = 0;
    int ret = 0;
    auto push = [&](void *owner, xmlSchemaWildcardPtr *slot, xmlSchemaItemListPtr uses) {
        if (nbFrames == sizeFrames) {
            int size = sizeFrames == 0 ? 8 : sizeFrames * 2;
            auto *grown = static_cast<ExpandFrame *>(xmlRealloc(frames, sizeof(ExpandFrame) * size));
            if (grown == nullptr) {
                parserErrMemory(ctxt, "expanding attribute group references");
                return false;
            }
            // The array may have moved, so a frame pointer taken before a push is stale after it.
            // The loop below therefore goes round again right after pushing and fetches f anew.
            frames = grown;
            sizeFrames = size;
        }
        frames[nbFrames++] = ExpandFrame{owner, slot, uses, 0, false, *slot != nullptr};
        return true;
    };
    // Nothing is allocated yet if this first push fails, so there is nothing to free.
    if (!push(item, completeWild, list)) return -1;
    while (ret == 0 && nbFrames > 0) {
        ExpandFrame *f = &frames[nbFrames - 1];
        // A finished list is popped, and the frame below resumes at the index where it stopped, on
        // the very reference that caused the push.
        if (f->list == nullptr || f->index >= f->list->nbItems) {
            nbFrames--;
            continue;
        }
        void *use = f->list->items[f->index];
        int kind = kindOf(use);
        if (kind == XML_SCHEMA_EXTRA_ATTR_USE_PROHIB) {
            // Prohibitions may stand only directly in the outermost list, and only if the caller
            // gave a list to collect them. Inside a group they are an internal error.
            if (nbFrames > 1 || prohibs == nullptr) {
                internalError(ctxt, "xmlSchemaExpandAttributeGroupRefs",
                              "unexpected attr prohibition found");
                ret = -1;
                break;
            }
            // Moves the prohibition from the use list to prohibs. The index stays, because removal
            // brings the next entry to this position.
            if (itemListRemove(f->list, f->index) != 0 ||
                itemListAddSize(prohibs, 2, use) != 0) {
                ret = -1;
                break;
            }
            continue;
        }
        // Plain uses, and references to anything but an attribute group, stay where they are.
        if (kind != XML_SCHEMA_EXTRA_QNAMEREF ||
            static_cast<xmlSchemaQNameRefPtr>(use)->targetKind != XML_SCHEMA_TYPE_ATTRIBUTEGROUP) {
            f->index++;
            continue;
        }
        auto *group =
            static_cast<xmlSchemaAttributeGroupPtr>(static_cast<xmlSchemaQNameRefPtr>(use)->target);
        if (group == nullptr) {
            ret = -1;
            break;
        }
        // The flag is set before the push, so a group's list is expanded once however many
        // references lead to it. When the reference is met again the flag is set, and control goes
        // on to the merge below. A group without a use list has nothing to expand and skips this.
        if (!(group->flags & XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED) &&
            group->attributeUses != nullptr) {
            group->flags |= XML_SCHEMAS_ATTRGROUP_WILDCARD_BUILDED;
            if (!push(group, &group->attributeWildcard, group->attributeUses)) {
                ret = -1;
                break;
            }
            continue;  // this reference is taken up again once the group is done
        }
        if (group->attributeWildcard != nullptr) {
            // The first wildcard met is shared with its group, not copied. This is why a second
            // one needs the copy below.
            if (*f->slot == nullptr) {
                *f->slot = group->attributeWildcard;
            } else {
                // *slot still points at the first group's wildcard here, and narrowing it would
                // change that group for its other users. With g1 allowing {a, b} and g2 allowing
                // {b, c}, the owner gets a copy of {a, b} cut down to {b}, and g1 keeps {a, b}.
                if (!f->madeHere && !f->givenOnEntry) {
                    xmlSchemaWildcardPtr first = *f->slot;
                    xmlSchemaWildcardPtr made = addWildcard(ctxt, ctxt->schema,
                                                            XML_SCHEMA_TYPE_ANY_ATTRIBUTE,
                                                            itemNode(f->item));
                    if (made == nullptr || copyWildcardNs(ctxt, made, first) != 0) {
                        ret = -1;
                        break;
                    }
                    // copyWildcardNs leaves this field out. The first group's setting holds, and
                    // later groups do not alter it.
                    made->processContents = first->processContents;
                    *f->slot = made;
                    f->madeHere = true;
                }
                // Only -1 ends the expansion. An intersection that cannot be expressed has been
                // reported by then, and the merge goes on with the wildcard unchanged.
                if (intersectWildcards(ctxt, *f->slot, group->attributeWildcard) == -1) {
                    ret = -1;
                    break;
                }
            }
        }
        xmlSchemaItemListPtr groupUses = group->attributeUses;
        // Nothing to put in the reference's place, so it is just taken out. Its wildcard has been
        // merged above, so a group holding only a wildcard still has its effect.
        if (groupUses == nullptr || groupUses->nbItems == 0) {
            if (itemListRemove(f->list, f->index) != 0) ret = -1;
            continue;
        }
        // The group's uses take the reference's place, in order. Groups
        // referring twice to the one before double at each step, so the
        // copies are counted over the whole fixup.
        if (ctxt->construction != nullptr &&
            (ctxt->construction->expandedUses += groupUses->nbItems) > kMaxExpandedUses) {
            // Starting from a group with one use, where each next group refers twice to the one
            // before, step k copies 2^k uses and the running total is 2^(k+1) - 2. That is 2097150
            // after 20 steps and passes 4000000 during the 21st.
            internalError(ctxt, "xmlSchemaExpandAttributeGroupRefs",
                          "the expanded attribute group references exceed the limit of "
                          "4000000 attribute uses");
            ret = -1;
            break;
        }
        // The reference's own slot takes one of the uses, so the list grows by one less than the
        // group's length. In [u, ref, v] with a group of [p, q, r], extra is 2 and the list grows
        // to five entries.
        int extra = groupUses->nbItems - 1;
        for (int k = 0; k < extra; k++) {
            if (itemListAdd(f->list, nullptr) != 0) {
                ret = -1;
                break;
            }
        }
        if (ret != 0) break;
        xmlSchemaItemListPtr l = f->list;
        // Shifts the tail from the back so that no entry is overwritten before it has moved. In
        // the example v goes from position 2 to 4, which frees positions 1 to 3.
        for (int k = l->nbItems - 1; k > f->index + extra; k--) l->items[k] = l->items[k - extra];
        // The pointers are copied, not the uses, so a use is shared by the lists that take it in.
        for (int k = 0; k <= extra; k++) l->items[f->index + k] = groupUses->items[k];
        // Steps past the inserted uses, to position 4 in the example. They come from a list
        // already worked through and need no second look.
        f->index += extra + 1;
    }
    xmlFree(frames);
    if (ret != 0) return ret;
    // With all uses in place, a prohibition whose attribute is nevertheless among them has no
    // effect. It is warned about and dropped, and the use stays.
    if (prohibs != nullptr && prohibs->nbItems > 0 && list != nullptr && list->nbItems > 0) {
        // Runs backwards so that removing entry i does not move the entries still to be checked.
        for (int i = prohibs->nbItems - 1; i >= 0; i--) {
            auto *prohib = static_cast<xmlSchemaAttributeUseProhibPtr>(prohibs->items[i]);
            for (int j = 0; j < list->nbItems; j++) {
                auto *use = static_cast<xmlSchemaAttributeUsePtr>(list->items[j]);
                if (!isUse(use) || use->declaration == nullptr) continue;
                if (xmlStrEqual(prohib->name, use->declaration->name) &&
                    xmlStrEqual(prohib->targetNamespace, use->declaration->targetNamespace)) {
                    xmlChar *qname = nullptr;
                    parserCustomWarning(
                        ctxt, XML_SCHEMAP_WARN_ATTR_POINTLESS_PROH, nullptr, prohib->node,
                        "Skipping pointless attribute use prohibition '%s', since a "
                        "corresponding attribute use exists already in the type definition",
                        qnameForReport(&qname, prohib->targetNamespace, prohib->name), nullptr,
                        nullptr);
                    if (qname != nullptr) xmlFree(qname);
                    if (itemListRemove(prohibs, i) != 0) return -1;
                    break;
                }
            }
        }
    }
    return 0;
}

// Three passes: the uses against the base, the required uses of the base against the list, then
// the wildcards. Rule violations are reported and the check goes on, so one call can give several
// reports. A nonzero action changes only the wording. Returns 0, the last error code, or -1 if the
// type comparison fails internally.
int checkAttrUsesRestriction(xmlSchemaParserCtxtPtr ctxt, int action, void *item,
                             void *baseItem, xmlSchemaItemListPtr uses,
                             xmlSchemaItemListPtr baseUses, xmlSchemaWildcardPtr wild,
                             xmlSchemaWildcardPtr baseWild) noexcept {
    const xmlChar *word = asXml(action == 0 ? "base" : "redefined");
    // The result is taken from this counter at the end, because the reports themselves do not stop
    // the passes.
    int before = ctxt->errorCount;
    xmlChar *str = nullptr;
    xmlChar *str2 = nullptr;
    xmlNodePtr node = componentNode(item);
    for (int i = 0; uses != nullptr && i < uses->nbItems; i++) {
        auto *use = static_cast<xmlSchemaAttributeUsePtr>(uses->items[i]);
        if (!isUse(use)) continue;
        xmlSchemaAttributeUsePtr match = nullptr;
        for (int j = 0; baseUses != nullptr && j < baseUses->nbItems; j++) {
            auto *b = static_cast<xmlSchemaAttributeUsePtr>(baseUses->items[j]);
            if (isUse(b) && sameDeclName(use, b)) {
                match = b;
                break;
            }
        }
        if (match != nullptr) {
            // In these values 1 is required and 2 is optional. A restriction may turn optional
            // into required but not loosen required to optional. The type is not compared after
            // this error.
            if (use->use == 2 && match->use == 1) {
                attrUseError(ctxt, kErrRestrictionUseRequired, item, node, use,
                             "The 'optional' attribute use is inconsistent with the "
                             "corresponding 'required' attribute use of the %s %s",
                             word, componentDesignation(&str, baseItem), nullptr, nullptr);
                continue;
            }
            // Zero means the type is the same or validly derived, a positive value is a violation
            // to report, and -1 is an internal failure that ends the check.
            int r = simpleTypeDerivedOK(ctxt, useType(use), useType(match), 0);
            if (r == -1) {
                if (str != nullptr) xmlFree(str);
                return -1;
            }
            if (r != 0) {
                xmlChar *str3 = nullptr;
                attrUseError(ctxt, kErrRestrictionUseType, item, node, use,
                             "The attribute declaration's %s is not validly derived from the "
                             "corresponding %s of the attribute declaration in the %s %s",
                             componentDesignation(&str, useType(use)),
                             componentDesignation(&str2, useType(match)), word,
                             componentDesignation(&str3, baseItem));
                if (str3 != nullptr) xmlFree(str3);
            }
        } else if (baseWild == nullptr ||
                   wildcardAllowsNs(baseWild, use->declaration != nullptr
                                                  ? use->declaration->targetNamespace
                                                  : nullptr) != 0) {
            // An attribute the base does not declare is acceptable only if the base wildcard would
            // have let it in. With no wildcard, or one that rejects its namespace, the restriction
            // would accept documents the base does not.
            attrUseError(ctxt, kErrRestrictionUseMissing, item, node, use,
                         "Neither a matching attribute use, nor a matching wildcard exists in "
                         "the %s %s",
                         word, componentDesignation(&str, baseItem), nullptr, nullptr);
        }
    }
    for (int j = 0; baseUses != nullptr && j < baseUses->nbItems; j++) {
        auto *b = static_cast<xmlSchemaAttributeUsePtr>(baseUses->items[j]);
        // The reverse direction: only required uses matter, since a restriction may leave out an
        // optional attribute but not one the base insists on.
        if (!isUse(b) || b->use != 1) continue;
        bool found = false;
        for (int i = 0; uses != nullptr && i < uses->nbItems && !found; i++) {
            auto *use = static_cast<xmlSchemaAttributeUsePtr>(uses->items[i]);
            found = isUse(use) && sameDeclName(use, b);
        }
        if (!found) {
            xmlChar *str3 = nullptr;
            parserCustomError(ctxt, kErrRestrictionRequiredMissing, item, node,
                              "A matching attribute use for the 'required' %s of the %s %s is "
                              "missing",
                              componentDesignation(&str, b), word,
                              componentDesignation(&str3, baseItem));
            if (str3 != nullptr) xmlFree(str3);
        }
    }
    if (wild != nullptr) {
        auto kindText = [](void *c) {
            auto *t = static_cast<xmlSchemaTypePtr>(c);
            // Among the built-in types only anyType is complex, so its kind alone does not give
            // the right wording.
            if (kindOf(c) == XML_SCHEMA_TYPE_BASIC)
                return asXml(isAnyType(t) ? "complex type definition" : "simple type definition");
            return asXml(componentKindName(kindOf(c)));
        };
        xmlChar *qname = nullptr;
        bool stop = false;
        if (baseWild == nullptr) {
            parserCustomError(ctxt, kErrRestrictionWildcardMissing, item, node,
                              "The %s has an attribute wildcard, but the %s %s '%s' does not "
                              "have one",
                              kindText(item), word, kindText(baseItem));
            stop = true;
        } else {
            // A base that allows any namespace contains every wildcard. Otherwise a case below has
            // to prove containment, so any namespace against a narrower base stays false.
            bool subset = baseWild->anyNamespace != 0;
            if (!subset && wild->excludedNamespace != nullptr &&
                baseWild->excludedNamespace != nullptr)
                subset = wild->excludedNamespace->namespaceName ==
                         baseWild->excludedNamespace->namespaceName;
            // A set fits in another set if all its names are there: {a} fits in {a, b}, {a, c}
            // does not. It fits in a negation if the excluded name is not a member: {a, b} fits in
            // not c.
            if (!subset && wild->namespaces != nullptr) {
                if (baseWild->namespaces != nullptr) {
                    subset = true;
                    for (xmlSchemaWildcardNsPtr c = wild->namespaces; c != nullptr; c = c->next)
                        if (!inSet(baseWild->namespaces, c->namespaceName)) subset = false;
                } else if (baseWild->excludedNamespace != nullptr) {
                    subset = !inSet(wild->namespaces, baseWild->excludedNamespace->namespaceName);
                }
            }
            if (!subset) {
                parserCustomError(ctxt, kErrRestrictionWildcardSubset, item, node,
                                  "The attribute wildcard is not a valid subset of the wildcard "
                                  "in the %s %s '%s'",
                                  word, kindText(baseItem), componentQName(&qname, baseItem));
                // Process contents are compared by number, a lower one being weaker, so this
                // depends on the order of those constants. A base of anyType is exempt from the
                // comparison.
                stop = true;
            } else if (!isAnyType(static_cast<xmlSchemaTypePtr>(baseItem)) &&
                       wild->processContents < baseWild->processContents) {
                parserCustomError(ctxt, kErrRestrictionWildcardProcess, item, node,
                                  "The {process contents} of the attribute wildcard is weaker "
                                  "than the one in the %s %s '%s'",
                                  word, kindText(baseItem), componentQName(&qname, baseItem));
                stop = true;
            }
        }
        if (qname != nullptr) xmlFree(qname);
        (void)stop;
    }
    if (str != nullptr) xmlFree(str);
    if (str2 != nullptr) xmlFree(str2);
    // With several violations only the code of the last one is returned. The earlier ones are
    // known from their reports alone.
    return ctxt->errorCount != before ? ctxt->lastError : 0;
}

// Removes offending uses from the list as well as reporting them. Of several uses of one name, the
// first in the list is the one that stays.
void checkAttrUseDuplicates(xmlSchemaParserCtxtPtr ctxt, void *item,
                            xmlSchemaItemListPtr uses) noexcept {
    if (uses == nullptr || uses->nbItems < 2) return;
    bool hasId = false;
    xmlNodePtr node = componentNode(item);
    // Expanded group chains make long lists (a chain of n groups each
    // taking in the one before gives lists of 1 to n uses): past a few
    // uses, the first position of each name comes from a table instead of
    // a scan of the uses before it. The walk below removes only uses at or
    // after the one it looks at, so first positions taken before it stay
    // right. Without the table (a refused allocation) the scan does it.
    xmlHashTablePtr first = nullptr;
    if (uses->nbItems > 16) first = xmlHashCreate(uses->nbItems);
    if (first != nullptr) {
        for (int j = 0; j < uses->nbItems; j++) {
            auto *u = static_cast<xmlSchemaAttributeUsePtr>(uses->items[j]);
            if (!isUse(u) || u->declaration == nullptr || u->declaration->name == nullptr) continue;
            // The position is stored plus one, because a lookup gives null for an unknown name and
            // position 0 would look the same.
            void *slot = reinterpret_cast<void *>(static_cast<intptr_t>(j) + 1);
            // Later uses of a name are not entered, so the table keeps the lowest position.
            if (xmlHashLookup2(first, u->declaration->name, u->declaration->targetNamespace) ==
                    nullptr &&
                xmlHashAddEntry2(first, u->declaration->name, u->declaration->targetNamespace,
                                 slot) != 0) {
                // A partly filled table would miss duplicates of the names not yet entered, so it
                // is given up entirely and the scan takes over.
                xmlHashFree(first, nullptr);
                first = nullptr;
                break;
            }
        }
    }
    // Runs from the last use to the first, so a removal shifts only uses already dealt with.
    for (int i = uses->nbItems - 1; i >= 0; i--) {
        auto *use = static_cast<xmlSchemaAttributeUsePtr>(uses->items[i]);
        if (!isUse(use)) continue;
        bool duplicate = false;
        if (first != nullptr && use->declaration != nullptr && use->declaration->name != nullptr) {
            auto at = reinterpret_cast<intptr_t>(xmlHashLookup2(
                first, use->declaration->name, use->declaration->targetNamespace));
            // With the first use of a name at position 2, the table holds 3. At i = 5, 2 < 5 marks
            // a duplicate; at i = 2 the test fails and the first use stays.
            duplicate = at != 0 && at - 1 < i;
        } else {
            for (int j = i - 1; j >= 0 && !duplicate; j--) {
                auto *other = static_cast<xmlSchemaAttributeUsePtr>(uses->items[j]);
                duplicate = isUse(other) && sameDeclName(use, other);
            }
        }
        xmlChar *des = nullptr;
        if (duplicate) {
            parserCustomError(ctxt, kErrAttrGroupProps, item, node, "Duplicate %s",
                              componentDesignation(&des, use), nullptr, nullptr);
            if (des != nullptr) xmlFree(des);
            itemListRemove(uses, i);
            // A removed duplicate skips the ID rule, so a second use of one ID attribute is not
            // also counted as a second ID.
            continue;
        }
        if (useType(use) != nullptr && isDerivedFromID(ctxt, useType(use))) {
            // As the walk runs backwards, the last ID attribute in the list stays and earlier ones
            // go. With IDs at positions 1 and 4, the one at 4 sets hasId and the one at 1 is
            // reported and removed.
            if (hasId) {
                parserCustomError(ctxt, kErrAttrGroupProps, item, node,
                                  "There must not exist more than one attribute declaration of "
                                  "type 'xs:ID' (or derived from 'xs:ID'). The %s violates this "
                                  "constraint",
                                  componentDesignation(&des, use), nullptr, nullptr);
                if (des != nullptr) xmlFree(des);
                itemListRemove(uses, i);
            } else {
                hasId = true;
            }
        }
    }
    if (first != nullptr) xmlHashFree(first, nullptr);
}

bool isDerivedFromID(void *ctxt, xmlSchemaTypePtr type) noexcept {
    // User simple types pass on to their first built-in type; among the
    // built-ins only ID itself qualifies.
    xmlSchemaTypePtr t = type;
    if (t != nullptr && t->kind == XML_SCHEMA_TYPE_SIMPLE) t = firstBuiltInType(ctxt, t);
    // The climb ends at a complex type, anyType, anySimpleType or a missing base, all of which
    // mean no. A null type gives false without entering the loop.
    for (; t != nullptr; t = t->baseType) {
        if (t->kind == XML_SCHEMA_TYPE_COMPLEX || isAnyType(t)) return false;
        if (t->kind == XML_SCHEMA_TYPE_BASIC) {
            if (t->builtInNumber == XML_SCHEMAS_ID) return true;
            if (t->builtInNumber == XML_SCHEMAS_ANYSIMPLETYPE) return false;
        }
    }
    return false;
}

int checkAttrPropsCorrect(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributePtr attr) noexcept {
    // Without a value there is nothing to check, and without a type nothing to check it against.
    if (attr->valueConstraint == nullptr || attr->typeDef == nullptr) return 0;
    // An ID has to be unique in a document, while a default or fixed value would repeat on each
    // element that takes it.
    if (isDerivedFromID(ctxt, attr->typeDef)) {
        parserCustomError(ctxt, kErrAttrIDConstraint, attr, attr->node,
                          "Value constraints are not allowed if the type definition is or is "
                          "derived from xs:ID",
                          nullptr, nullptr, nullptr);
        return ctxt->lastError;
    }
    // Besides validating, this stores the parsed value in computedValue. checkAttrUsePropsCorrect
    // compares against it, so a declaration has to be checked before its uses.
    int r = checkSimpleValue(ctxt, attr->node, attr->typeDef, attr->valueConstraint,
                             &attr->computedValue, 1, 1, 0);
    if (r < 0) {
        internalError(ctxt, "xmlSchemaCheckAttrPropsCorrect",
                      "calling xmlSchemaVCheckCVCSimpleType()");
        return -1;
    }
    if (r > 0) {
        parserCustomError(ctxt, kErrAttrValueConstraint, attr, attr->node,
                          "The value of the value constraint is not valid", nullptr, nullptr,
                          nullptr);
        return ctxt->lastError;
    }
    return 0;
}

int checkAttrUsePropsCorrect(xmlSchemaParserCtxtPtr ctxt, xmlSchemaAttributeUsePtr use) noexcept {
    xmlSchemaAttributePtr decl = use->declaration;
    if (use->valueConstraint == nullptr || decl == nullptr ||
        decl->kind != XML_SCHEMA_TYPE_ATTRIBUTE)
        return 0;
    // Bit 0x1 in the use's flags marks its value as fixed. A fixed declaration may be repeated by
    // a use but not weakened to a default.
    if (decl->valueConstraint != nullptr && (decl->flags & XML_SCHEMAS_ATTR_FIXED) &&
        !(use->flags & 0x1)) {
        parserCustomError(ctxt, kErrAttrUseFixed, use, use->node,
                          "The attribute declaration has a 'fixed' value constraint , thus the "
                          "attribute use must also have a 'fixed' value constraint",
                          nullptr, nullptr, nullptr);
        return ctxt->lastError;
    }
    if (decl->typeDef != nullptr) {
        if (isDerivedFromID(ctxt, decl->typeDef)) {
            parserCustomError(ctxt, kErrAttrUseProps, use, use->node,
                              "Value constraints are not allowed if the type definition is or "
                              "is derived from xs:ID",
                              nullptr, nullptr, nullptr);
            return ctxt->lastError;
        }
        // The use's own value is parsed with the declaration's type, so both computed values can
        // be compared below.
        int r = checkSimpleValue(ctxt, use->node, decl->typeDef, use->valueConstraint,
                                 &use->computedValue, 1, 1, 0);
        if (r < 0) {
            internalError(ctxt, "xmlSchemaCheckAttrUsePropsCorrect",
                          "calling xmlSchemaVCheckCVCSimpleType()");
            return -1;
        }
        if (r > 0) {
            parserCustomError(ctxt, kErrAttrUseProps, use, use->node,
                              "The value of the value constraint is not valid", nullptr, nullptr,
                              nullptr);
            return ctxt->lastError;
        }
    }
    // Compares parsed values, not their spelling: for an integer type, 01 in the use matches a
    // fixed 1 in the declaration. A declaration without a computed value skips this test, and a
    // use without one fails it.
    if (decl->computedValue != nullptr && (decl->flags & XML_SCHEMAS_ATTR_FIXED) &&
        !valuesEqual(use->computedValue, decl->computedValue)) {
        parserCustomError(ctxt, kErrAttrUseFixed, use, use->node,
                          "The 'fixed' value constraint of the attribute use must match the "
                          "attribute declaration's value constraint '%s'",
                          decl->valueConstraint, nullptr, nullptr);
        return ctxt->lastError;
    }
    return 0;
}

}  // namespace ostrel2::schemas
