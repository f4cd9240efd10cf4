// Element lists, the overlap comparisons of name classes and element
// lists, the attribute conflict check of groups, and the partitions of
// interleaves with their triage hashes.
#include <cstring>

#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/name_index_internal.h"
#include "relaxng/relaxng_internal.h"

namespace ostrel2::relaxng {

namespace {

bool isEntered(int type) noexcept {
    switch (type) {
        case kDef: case kRef: case kExternalRef: case kParentRef: case kOptional:
        case kZeroOrMore: case kOneOrMore: case kChoice: case kGroup: case kInterleave:
            return true;
        default:
            return false;
    }
}

bool isWanted(int type, int mode) noexcept {
    switch (mode) {
        case kListElements: return type == kElement || type == kText;
        case kListAttributes: return type == kAttribute;
        default:
            return type == kElement || type == kText || type == kData || type == kValue ||
                   type == kList;
    }
}

}  // namespace

Define **elementList(ParserCtxt *ctxt, Define *def, int mode, bool *repeat) noexcept {
    if (repeat != nullptr) *repeat = false;
    if (def == nullptr || ctxt->nbErrors != 0) return nullptr;
    Define **ret = nullptr;
    int len = 0;
    int max = 0;
    bool failed = false;
    auto append = [&](Define *d) {
        if (len + 1 >= max) {
            int cap = max == 0 ? 10 : max * 2;
            auto *grown = static_cast<Define **>(xmlRealloc(ret, static_cast<size_t>(cap) *
                                                                  sizeof(Define *)));
            if (grown == nullptr) {
                failed = true;
                return;
            }
            ret = grown;
            max = cap;
        }
        ret[len++] = d;
        ret[len] = nullptr;
    };
    if (isWanted(def->type, mode)) {
        append(def);
    } else if (isEntered(def->type) && def->content != nullptr) {
        // Each entered pattern is remembered with the list length at its
        // entry (in progress) and then whether it added anything, so that
        // a shared define costs one walk however often it is referenced.
        struct Frame {
            Define *owner;
            Define *next;
            int lenAtEntry;
        };
        Frame *stack = nullptr;
        int nr = 0;
        int cap = 0;
        NameIndex seen;
        auto push = [&](Define *owner) {
            if (nr >= cap) {
                int c = cap == 0 ? 32 : cap * 2;
                auto *g = static_cast<Frame *>(xmlRealloc(stack, static_cast<size_t>(c) *
                                                                     sizeof(Frame)));
                if (g == nullptr) return false;
                stack = g;
                cap = c;
            }
            if (seen.addFirst(owner, nullptr, 0) == -2) return false;
            stack[nr++] = Frame{owner, owner->content, len};
            return true;
        };
        if (!push(def)) failed = true;
        while (nr > 0 && !failed) {
            Frame &f = stack[nr - 1];
            if (f.next == nullptr) {
                seen.addFirst(f.owner, f.owner, len > f.lenAtEntry ? 1 : 0);
                nr--;
                continue;
            }
            Define *cur = f.next;
            f.next = cur->next;
            if (isWanted(cur->type, mode)) {
                append(cur);
            } else if (isEntered(cur->type) && cur->content != nullptr) {
                if (seen.find(cur, nullptr) >= 0) {
                    if (seen.find(cur, cur) == 1 && repeat != nullptr) *repeat = true;
                    continue;
                }
                if (!push(cur)) failed = true;
            }
        }
        xmlFree(stack);
    }
    if (failed) {
        parserMemoryError(ctxt, "getting element list\n");
        xmlFree(ret);
        return nullptr;
    }
    return ret;
}

namespace {

// A name or namespace a pattern leaves open: no XML name can be this.
const xmlChar kImpossible[] = {1, 0};

// Does the probe (an element named name in namespace ns, NULL for none)
// match def as an element name would?
int probeMatches(Define *def, const xmlChar *name, const xmlChar *ns) noexcept {
    xmlNode node;
    std::memset(&node, 0, sizeof(node));
    xmlNs nsRec;
    std::memset(&nsRec, 0, sizeof(nsRec));
    node.type = XML_ELEMENT_NODE;
    node.name = name;
    if (ns != nullptr) {
        nsRec.type = XML_NAMESPACE_DECL;
        nsRec.href = ns;
        node.ns = &nsRec;
    }
    xmlRelaxNGValidCtxt ctxt;
    std::memset(&ctxt, 0, sizeof(ctxt));
    ctxt.flags = kValidIgnorable | kValidNoErrors;
    int ret = matchElementName(&ctxt, def, &node);
    freeValidErrorStack(&ctxt);
    return ret;
}

}  // namespace

int compareNameClasses(Define *def1, Define *def2) noexcept {
    int ret = 1;
    if (def1->type == kElement || def1->type == kAttribute) {
        if (def2->type == kText) return 1;
        const xmlChar *name = def1->name != nullptr ? def1->name : kImpossible;
        const xmlChar *ns = def1->ns != nullptr && def1->ns[0] != 0 ? def1->ns : nullptr;
        if (probeMatches(def2, name, ns) == 1)
            ret = def1->nameClass != nullptr ? compareNameClasses(def1->nameClass, def2) : 0;
        else
            ret = 1;
    } else if (def1->type == kText) {
        return def2->type == kText ? 0 : 1;
    } else if (def1->type == kExcept) {
        ret = def1->content != nullptr ? compareNameClasses(def1->content, def2) : 1;
        ret = ret == 0 ? 1 : 0;
    } else {
        unimplemented(__LINE__);
        return 0;
    }
    if (ret == 0) return 0;
    if (def2->type != kElement && def2->type != kAttribute) {
        unimplemented(__LINE__);
        return 0;
    }
    const xmlChar *name = def2->name != nullptr ? def2->name : kImpossible;
    const xmlChar *ns = def2->ns == nullptr ? kImpossible : def2->ns[0] != 0 ? def2->ns : nullptr;
    if (probeMatches(def1, name, ns) == 1)
        return def2->nameClass != nullptr ? compareNameClasses(def2->nameClass, def1) : 0;
    return 1;
}

int compareElementLists(Define **list1, Define **list2) noexcept {
    if (list1 == nullptr || list2 == nullptr || list1[0] == nullptr || list2[0] == nullptr)
        return 1;
    for (Define **a = list1; *a != nullptr; a++)
        for (Define **b = list2; *b != nullptr; b++)
            if (compareNameClasses(*a, *b) == 0) return 0;
    return 1;
}

void checkGroupAttributes(ParserCtxt *ctxt, Define *def) noexcept {
    if (def->dflags & kFlagProcessed) return;
    if (ctxt->nbErrors != 0) return;
    int count = 0;
    for (Define *c = def->attrs; c != nullptr; c = c->next) count++;
    for (Define *c = def->content; c != nullptr; c = c->next) count++;
    if (count > 0) {
        auto **lists = static_cast<Define ***>(xmlMalloc(static_cast<size_t>(count) *
                                                         sizeof(Define **)));
        if (lists == nullptr) {
            parserMemoryError(ctxt, "building group\n");
            return;
        }
        int i = 0;
        for (Define *c = def->attrs; c != nullptr; c = c->next)
            lists[i++] = elementList(ctxt, c, kListAttributes, nullptr);
        for (Define *c = def->content; c != nullptr; c = c->next)
            lists[i++] = elementList(ctxt, c, kListAttributes, nullptr);
        for (int a = 0; a < count; a++) {
            for (int b = a + 1; b < count; b++) {
                if (compareElementLists(lists[a], lists[b]) == 0)
                    parserError(ctxt, def->node, XML_RNGP_GROUP_ATTR_CONFLICT,
                                "Attributes conflicts in group\n");
            }
        }
        for (int a = 0; a < count; a++) xmlFree(lists[a]);
        xmlFree(lists);
    }
    def->dflags |= kFlagProcessed;
}

namespace {

void freeGroups(InterleaveGroup **groups, int count) noexcept {
    if (groups == nullptr) return;
    for (int i = 0; i < count; i++) {
        if (groups[i] == nullptr) continue;
        xmlFree(groups[i]->defs);
        xmlFree(groups[i]->attrs);
        xmlFree(groups[i]);
    }
    xmlFree(groups);
}

void computeInterleave(void *payload, void *data, const xmlChar *) {
    auto *def = static_cast<Define *>(payload);
    auto *ctxt = static_cast<ParserCtxt *>(data);
    if (ctxt->nbErrors != 0 || def == nullptr || def->type != kInterleave || def->data != nullptr)
        return;
    int nbchild = 0;
    for (Define *c = def->content; c != nullptr; c = c->next) nbchild++;
    int nbgroups = 0;
    bool hasText = false;
    InterleaveGroup **groups = nullptr;
    Partition *partitions = nullptr;
    if (nbchild > 0) {
        groups = static_cast<InterleaveGroup **>(xmlMalloc(static_cast<size_t>(nbchild) *
                                                           sizeof(InterleaveGroup *)));
        if (groups == nullptr) goto error;
    }
    for (Define *c = def->content; c != nullptr; c = c->next) {
        auto *g = static_cast<InterleaveGroup *>(xmlMalloc(sizeof(InterleaveGroup)));
        if (g == nullptr) goto error;
        groups[nbgroups++] = g;
        g->rule = c;
        g->defs = elementList(ctxt, c, kListAll, nullptr);
        g->attrs = elementList(ctxt, c, kListAttributes, nullptr);
        if (c->type == kText) hasText = true;
    }
    partitions = static_cast<Partition *>(xmlMalloc(sizeof(Partition)));
    if (partitions == nullptr) goto error;
    std::memset(partitions, 0, sizeof(*partitions));
    partitions->nbgroups = nbgroups;
    partitions->triage = xmlHashCreate(nbgroups);
    {
        for (int i = 0; i < nbgroups; i++) {
            for (int j = i + 1; j < nbgroups; j++) {
                if (compareElementLists(groups[i]->defs, groups[j]->defs) == 0)
                    parserError(ctxt, def->node, XML_RNGP_ELEM_TEXT_CONFLICT,
                                "Element or text conflicts in interleave\n");
                if (compareElementLists(groups[i]->attrs, groups[j]->attrs) == 0)
                    parserError(ctxt, def->node, XML_RNGP_ATTR_CONFLICT,
                                "Attributes conflicts in interleave\n");
            }
        }
        // Triage: -1 and 0 are final; a name class only lowers mode 1.
        int mode = 1;
        for (int i = 0; i < nbgroups; i++) {
            InterleaveGroup *g = groups[i];
            if (g->defs == nullptr || g->defs[0] == nullptr) {
                mode = mode == -1 ? -1 : 0;
                continue;
            }
            void *slot = reinterpret_cast<void *>(static_cast<intptr_t>(i + 1));
            for (Define **d = g->defs; *d != nullptr; d++) {
                Define *m = *d;
                int res;
                if (m->type == kText) {
                    res = xmlHashAddEntry2(partitions->triage, asXml("#text"), nullptr, slot);
                } else if (m->type == kElement) {
                    const xmlChar *ns = m->ns != nullptr && m->ns[0] != 0 ? m->ns : nullptr;
                    if (m->name != nullptr) {
                        res = xmlHashAddEntry2(partitions->triage, m->name, ns, slot);
                    } else {
                        res = xmlHashAddEntry2(partitions->triage, asXml("#any"), ns, slot);
                        if (m->nameClass != nullptr && mode == 1) mode = 2;
                    }
                } else {
                    res = -1;
                }
                if (res != 0) mode = -1;
            }
        }
        partitions->groups = groups;
        partitions->flags = mode == 1 ? 1 : mode == 2 ? 3 : 0;
        def->data = partitions;
        if (hasText) def->dflags |= kFlagMixed;
    }
    return;
error:
    parserMemoryError(ctxt, "in interleave computation\n");
    freeGroups(groups, nbgroups);
    if (partitions != nullptr) {
        if (partitions->triage != nullptr) xmlHashFree(partitions->triage, nullptr);
        xmlFree(partitions);
    }
}

}  // namespace

void freePartition(void *data) noexcept {
    auto *p = static_cast<Partition *>(data);
    if (p == nullptr) return;
    freeGroups(p->groups, p->nbgroups);
    if (p->triage != nullptr) xmlHashFree(p->triage, nullptr);
    xmlFree(p);
}

void computePartitions(ParserCtxt *ctxt) noexcept {
    if (ctxt->nbErrors != 0 || ctxt->interleaves == nullptr) return;
    // In the order the interleaves were met, not the table's: once one of
    // them reports a conflict the others are not examined, so a scan in
    // hash order would report other conflicts from one run to the next.
    for (int i = 0; i < ctxt->nbInterleaves; i++) {
        xmlChar key[32];
        xmlStrPrintf(key, sizeof(key), "interleave%d", i);
        if (void *def = xmlHashLookup(ctxt->interleaves, key)) computeInterleave(def, ctxt, key);
    }
}

}  // namespace ostrel2::relaxng
