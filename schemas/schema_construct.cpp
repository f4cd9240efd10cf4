// The records of a schema load and their lifecycle: item lists, component
// constructors and the list-wise free, buckets, the construction context,
// the three parser contexts, the compiled schema, registration of globals,
// and the debug dump.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ostrel2/dict.h>
#include <ostrel2/hash.h>
#include <ostrel2/memory.h>
#include <ostrel2/pattern.h>
#include <ostrel2/schemas.h>
#include <ostrel2/strings.h>
#include <ostrel2/tree.h>

#include "core/error_internal.h"
#include "core/init_internal.h"
#include "core/memory_internal.h"
#include "schemas/schemas_internal.h"

namespace ostrel2::schemas {

namespace {

// Makes sure there is room for one more pointer at items[nbItems]; the add functions store and
// count it. The first array holds initialSize entries, at least 1, and a full array doubles: 5
// gives 5, 10, 20. Returns 0 when there is room and -1 after a reported memory failure.
int growList(xmlSchemaItemListPtr list, int initialSize, const char *firstFailure) noexcept {
    if (list->items == nullptr) {
        int size = initialSize < 1 ? 1 : initialSize;
        auto **items = static_cast<void **>(xmlMalloc(sizeof(void *) * size));
        if (items == nullptr) {
            errMemory(XML_FROM_SCHEMASP, firstFailure);
            return -1;
        }
        list->items = items;
        list->sizeItems = size;
    } else if (list->nbItems >= list->sizeItems) {
        // The limit is tested before doubling, so a capacity of 2^28 may still become 2^29, while
        // anything above 2^28 is refused and the int size cannot overflow.
        if (list->sizeItems > (1 << 28)) {
            errMemory(XML_FROM_SCHEMASP, "growing item list");
            return -1;
        }
        int size = list->sizeItems * 2;
        auto **items = static_cast<void **>(xmlRealloc(list->items, sizeof(void *) * size));
        // The result goes through a local first: when the reallocation fails, the list still holds
        // its old array and every entry in it.
        if (items == nullptr) {
            errMemory(XML_FROM_SCHEMASP, "growing item list");
            return -1;
        }
        list->items = items;
        list->sizeItems = size;
    }
    return 0;
}

// Adds to one of the current bucket's lists, making it on first use.
int addToBucketList(xmlSchemaParserCtxtPtr ctxt, xmlSchemaItemListPtr *list, int initialSize,
                    void *item) noexcept {
    // list is the address of the bucket's own field, so a list made here belongs to the bucket at
    // once. If the append below then fails, the empty list stays there and freeBucket releases it.
    if (*list == nullptr) {
        *list = itemListCreate();
        if (*list == nullptr) {
            parserErrMemory(ctxt, "allocating an item list structure");
            return -1;
        }
    }
    return itemListAddSize(*list, initialSize, item);
}

// Finds the bucket that new components go into. A null context, a missing construction context and
// an unset current bucket all give null, which addGlobal and addLocal turn into -1.
xmlSchemaBucket *currentBucket(xmlSchemaParserCtxtPtr ctxt) noexcept {
    if (ctxt == nullptr || ctxt->construction == nullptr) return nullptr;
    return ctxt->construction->currentBucket;
}

void freeIDCSelect(xmlSchemaIDCSelectPtr sel) noexcept;

}  // namespace

// Appends item; initialSize counts only while the list has no array. The list stores the bare
// pointer, so on -1 the item still belongs to the caller.
int itemListAddSize(xmlSchemaItemListPtr list, int initialSize, void *item) noexcept {
    if (growList(list, initialSize, "allocating new item list") != 0) return -1;
    list->items[list->nbItems++] = item;
    return 0;
}

// Same as itemListAddSize with a first capacity of 20, for lists whose length the caller cannot
// estimate.
int itemListAdd(xmlSchemaItemListPtr list, void *item) noexcept {
    if (growList(list, 20, "growing item list") != 0) return -1;
    list->items[list->nbItems++] = item;
    return 0;
}

// Takes out the entry at index and keeps the order of the rest: removing index 1 from a, b, c, d
// leaves a, c, d. The removed item itself is not freed. An index outside 0 to nbItems - 1 is
// reported and gives -1 with the list unchanged.
int itemListRemove(xmlSchemaItemListPtr list, int index) noexcept {
    if (list->items == nullptr || index < 0 || index >= list->nbItems) {
        errMemory(XML_FROM_SCHEMASP, "Internal error: xmlSchemaItemListRemove, index error.");
        return -1;
    }
    // The index check leaves 0 as the one possible index here. Dropping the array puts the list
    // back in its unallocated state, so the next add picks its first capacity afresh.
    if (list->nbItems == 1) {
        xmlFree(list->items);
        list->items = nullptr;
        list->nbItems = 0;
        list->sizeItems = 0;
        return 0;
    }
    // For the last entry the loop does not run and lowering the count is enough. The capacity
    // stays as it was.
    for (int i = index; i < list->nbItems - 1; i++) list->items[i] = list->items[i + 1];
    list->nbItems--;
    return 0;
}

// Frees the annotation records of a whole chain. The node each one refers to through content is
// left alone, as it is part of a document tree.
void freeAnnotationChain(xmlSchemaAnnotPtr annot) noexcept {
    while (annot != nullptr) {
        // The link has to be read before the record holding it is freed.
        xmlSchemaAnnotPtr next = annot->next;
        xmlFree(annot);
        annot = next;
    }
}

namespace {

// Frees one selector or field record with its compiled pattern. It does not follow next, so
// whoever holds a chain of fields must walk it, as componentListFree does.
void freeIDCSelect(xmlSchemaIDCSelectPtr sel) noexcept {
    if (sel == nullptr) return;
    if (sel->pattern != nullptr) xmlFreePattern(sel->pattern);
    xmlFree(sel);
}

}  // namespace

// Frees every component in the list according to its kind, but neither the list nor its array:
// callers follow with itemListFree. It must run on lists that own their components, which means a
// bucket's global and local lists and not the pending list that shares the same pointers.
void componentListFree(xmlSchemaItemListPtr list) noexcept {
    if (list == nullptr) return;
    for (int i = 0; i < list->nbItems; i++) {
        void *item = list->items[i];
        if (item == nullptr) continue;
        // Relies on every component record beginning with its kind, stored with the size of an
        // int. A record put into a bucket must keep that layout, or the wrong branch frees it.
        int kind = *static_cast<int *>(item);
        switch (kind) {
        case XML_SCHEMA_TYPE_ANY:
        case XML_SCHEMA_TYPE_ANY_ATTRIBUTE:
            xmlSchemaFreeWildcard(static_cast<xmlSchemaWildcardPtr>(item));
            break;
        case XML_SCHEMA_TYPE_SIMPLE:
        case XML_SCHEMA_TYPE_COMPLEX:
            xmlSchemaFreeType(static_cast<xmlSchemaTypePtr>(item));
            break;
        case XML_SCHEMA_TYPE_SEQUENCE:
        case XML_SCHEMA_TYPE_CHOICE:
        case XML_SCHEMA_TYPE_ALL:
            freeAnnotationChain(static_cast<xmlSchemaModelGroupPtr>(item)->annotations);
            xmlFree(item);
            break;
        case XML_SCHEMA_TYPE_GROUP:
            freeAnnotationChain(static_cast<xmlSchemaModelGroupDefPtr>(item)->annotations);
            xmlFree(item);
            break;
        case XML_SCHEMA_TYPE_PARTICLE:
            freeAnnotationChain(static_cast<xmlSchemaParticlePtr>(item)->annotations);
            xmlFree(item);
            break;
        case XML_SCHEMA_TYPE_ELEMENT: {
            auto *e = static_cast<xmlSchemaElementPtr>(item);
            freeAnnotationChain(e->annotations);
            // The computed value is a separate allocation owned by the declaration, so it goes
            // before the record. Attributes and attribute uses follow the same rule.
            if (e->computedValue != nullptr) xmlSchemaFreeValue(e->computedValue);
            xmlFree(e);
            break;
        }
        case XML_SCHEMA_TYPE_ATTRIBUTE: {
            auto *a = static_cast<xmlSchemaAttributePtr>(item);
            freeAnnotationChain(a->annotations);
            if (a->computedValue != nullptr) xmlSchemaFreeValue(a->computedValue);
            xmlFree(a);
            break;
        }
        case XML_SCHEMA_TYPE_ATTRIBUTEGROUP: {
            auto *g = static_cast<xmlSchemaAttributeGroupPtr>(item);
            freeAnnotationChain(g->annotations);
            // Drops the list of uses but not the uses themselves: addAttributeUse put those in a
            // bucket's local list, which frees them, and freeing them here as well would release
            // them twice.
            itemListFree(g->attributeUses);
            xmlFree(g);
            break;
        }
        case XML_SCHEMA_TYPE_NOTATION:
            freeAnnotationChain(static_cast<xmlSchemaNotationPtr>(item)->annotations);
            xmlFree(item);
            break;
        // One xmlFree covers a whole QName reference, including the node kept behind it, because
        // newQNameRef allocates both as a single record with the public part first.
        case XML_SCHEMA_EXTRA_QNAMEREF:
        case XML_SCHEMA_EXTRA_ATTR_USE_PROHIB:
            xmlFree(item);
            break;
        case XML_SCHEMA_TYPE_IDC_UNIQUE:
        case XML_SCHEMA_TYPE_IDC_KEY:
        case XML_SCHEMA_TYPE_IDC_KEYREF: {
            auto *c = static_cast<xmlSchemaIDCPtr>(item);
            freeAnnotationChain(c->annotations);
            // The selector is a single record, while the fields form a chain that has to be walked
            // here, reading each link before its record goes.
            freeIDCSelect(c->selector);
            xmlSchemaIDCSelectPtr f = c->fields;
            while (f != nullptr) {
                xmlSchemaIDCSelectPtr next = f->next;
                freeIDCSelect(f);
                f = next;
            }
            xmlFree(c);
            break;
        }
        case XML_SCHEMA_TYPE_ATTRIBUTE_USE: {
            auto *u = static_cast<xmlSchemaAttributeUsePtr>(item);
            freeAnnotationChain(u->annotations);
            if (u->computedValue != nullptr) xmlSchemaFreeValue(u->computedValue);
            xmlFree(u);
            break;
        }
        // An unknown kind is reported and the loop goes on with the next item. A new kind of
        // component that is added to buckets needs its own case above to be released.
        default:
            __xmlSimpleError(XML_FROM_SCHEMASP, XML_SCHEMAP_INTERNAL, nullptr,
                             "Internal error: xmlSchemaComponentListFree, unexpected component "
                             "type '%s'\n",
                             componentKindName(kind));
            break;
        }
    }
    // The array still holds pointers to freed records; a count of zero keeps later loops over the
    // list from reaching them.
    list->nbItems = 0;
}

// Releases a bucket with all it owns: the components of both lists, the relation records, the
// document and, for kind 1, the schema. Components go first, while the document their node
// pointers refer to still exists.
void freeBucket(xmlSchemaBucket *bucket) noexcept {
    if (bucket == nullptr) return;
    if (bucket->globalComponents != nullptr) {
        componentListFree(bucket->globalComponents);
        itemListFree(bucket->globalComponents);
    }
    if (bucket->localComponents != nullptr) {
        componentListFree(bucket->localComponents);
        itemListFree(bucket->localComponents);
    }
    // Only the relation records are freed. The buckets they point to are owned elsewhere, and as
    // relations can form cycles, following them here could free a bucket twice.
    xmlSchemaSchemaRelation *rel = bucket->outgoing;
    while (rel != nullptr) {
        xmlSchemaSchemaRelation *next = rel->next;
        xmlFree(rel);
        rel = next;
    }
    // A document handed in by the caller is marked with callerDocument and stays the caller's to
    // free.
    if (bucket->doc != nullptr && !bucket->callerDocument) xmlFreeDoc(bucket->doc);
    // A bucket of kind 1 owns its schema, and xmlSchemaFree in turn frees that schema's own import
    // buckets, so the two functions recurse into each other. For other kinds the schema pointer is
    // left alone.
    if (bucket->kind == 1 && bucket->schema != nullptr) xmlSchemaFree(bucket->schema);
    xmlFree(bucket);
}

// Makes an empty schema that shares the parser context's dictionary. The context must not be null.
xmlSchemaPtr newSchema(xmlSchemaParserCtxtPtr ctxt) noexcept {
    auto *schema = newZeroed<xmlSchema>();
    if (schema == nullptr) {
        parserErrMemory(ctxt, "allocating schema");
        return nullptr;
    }
    schema->dict = ctxt->dict;
    // The schema holds its own reference, given back in xmlSchemaFree, so the names it uses
    // outlive the parser context that read them.
    xmlDictReference(schema->dict);
    return schema;
}

// Builds the shared working state of a load: the list of all buckets and the list of pending
// components. Each failure undoes what was made before it and returns null.
xmlSchemaConstructionCtxt *newConstructionCtxt(xmlDictPtr dict) noexcept {
    auto *con = newZeroed<xmlSchemaConstructionCtxt>();
    if (con == nullptr) {
        errMemory(XML_FROM_SCHEMASP, "allocating schema construction context");
        return nullptr;
    }
    con->allBuckets = itemListCreate();
    if (con->allBuckets == nullptr) {
        errMemory(XML_FROM_SCHEMASP, "allocating list of schema buckets");
        xmlFree(con);
        return nullptr;
    }
    con->pendingComponents = itemListCreate();
    if (con->pendingComponents == nullptr) {
        errMemory(XML_FROM_SCHEMASP, "allocating list of pending global components");
        itemListFree(con->allBuckets);
        xmlFree(con);
        return nullptr;
    }
    // The dictionary reference is taken last, so none of the failure paths above has one to give
    // back. freeConstructionCtxt releases it.
    con->dict = dict;
    xmlDictReference(dict);
    return con;
}

namespace {

// Hash table callback for one substitution group. The member list goes, but the element
// declarations in it stay, since their buckets own them.
void freeSubstGroupEntry(void *payload, const xmlChar *) {
    auto *group = static_cast<xmlSchemaSubstGroup *>(payload);
    itemListFree(group->members);
    xmlFree(group);
}

}  // namespace

// Frees the working state without touching any component or bucket. Both lists, the substitution
// groups and the redefinition records merely point at them, so a schema that parsed well remains
// usable after this.
void freeConstructionCtxt(xmlSchemaConstructionCtxt *con) noexcept {
    if (con == nullptr) return;
    itemListFree(con->allBuckets);
    itemListFree(con->pendingComponents);
    if (con->substitutionGroups != nullptr)
        xmlHashFree(con->substitutionGroups, freeSubstGroupEntry);
    // The records hang in one chain from firstRedefinition. The definition each one names in
    // redefining belongs to a bucket and is not freed.
    xmlSchemaRedef *redef = con->firstRedefinition;
    while (redef != nullptr) {
        xmlSchemaRedef *next = redef->next;
        xmlFree(redef);
        redef = next;
    }
    xmlDictFree(con->dict);
    xmlFree(con);
}

// Hands item to the current bucket as a global component, which addComponents later enters into a
// name table. On 0 the bucket owns the item and freeBucket releases it; on -1 ownership stays with
// the caller, which must free it.
int addGlobal(xmlSchemaParserCtxtPtr ctxt, void *item) noexcept {
    xmlSchemaBucket *bucket = currentBucket(ctxt);
    if (bucket == nullptr) return -1;
    return addToBucketList(ctxt, &bucket->globalComponents, 5, item);
}

// Works as addGlobal does, for components that get no entry in a name table. The ownership rule is
// the same: 0 passes the item to the bucket, -1 leaves it with the caller.
int addLocal(xmlSchemaParserCtxtPtr ctxt, void *item) noexcept {
    xmlSchemaBucket *bucket = currentBucket(ctxt);
    if (bucket == nullptr) return -1;
    return addToBucketList(ctxt, &bucket->localComponents, 10, item);
}

// Lists a component as still to be worked on. This is a second pointer to a record that a bucket
// already owns, so the pending list must not be used to free it.
int addPending(xmlSchemaParserCtxtPtr ctxt, void *item) noexcept {
    if (ctxt == nullptr || ctxt->construction == nullptr) return -1;
    return itemListAddSize(ctxt->construction->pendingComponents, 10, item);
}

// Makes a notation and files it as global in the current bucket. The name and namespace pointers
// are stored as given and are not freed with the record, so they must live at least as long as the
// schema, as dictionary strings do.
xmlSchemaNotationPtr addNotation(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                 const xmlChar *name, const xmlChar *ns,
                                 xmlNodePtr node) noexcept {
    (void)node;
    if (ctxt == nullptr || schema == nullptr || name == nullptr) return nullptr;
    auto *n = newZeroed<xmlSchemaNotation>();
    if (n == nullptr) {
        parserErrMemory(ctxt, "add annotation");
        return nullptr;
    }
    n->kind = XML_SCHEMA_TYPE_NOTATION;
    n->name = name;
    n->targetNamespace = ns;
    // A notation that did not get into the bucket has no owner, so it is freed here and null is
    // returned.
    if (addGlobal(ctxt, n) != 0) {
        xmlFree(n);
        return nullptr;
    }
    return n;
}

// Makes a particle in the bucket's local list. Its term is still null on return and has to be set
// by the caller; dumpParticle prints a particle without one as missing and stops there.
xmlSchemaParticlePtr addParticle(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node, int min,
                                 int max) noexcept {
    if (ctxt == nullptr) return nullptr;
    auto *p = newZeroed<xmlSchemaParticle>();
    if (p == nullptr) {
        parserErrMemory(ctxt, "allocating particle component");
        return nullptr;
    }
    p->kind = XML_SCHEMA_TYPE_PARTICLE;
    p->minOccurs = min;
    // A value of XML_SCHEMAS_MAX_OCCURS_UNBOUNDED or more is printed as unbounded by dumpParticle.
    p->maxOccurs = max;
    p->node = node;
    if (addLocal(ctxt, p) != 0) {
        xmlFree(p);
        return nullptr;
    }
    return p;
}

namespace {

// A reference with the schema element it was read from, for the reports
// of the fixup; the public record comes first, so the record is freed as
// one.
struct QNameRefRecord {
    // Has to remain the first member: the casts between the public pointer and this record, and
    // the freeing through the public pointer, depend on both having the same address.
    xmlSchemaQNameRef ref;
    xmlNodePtr node;
};

}  // namespace

// Remembers the node a reference was read from. The cast holds only for references made by
// newQNameRef; a bare xmlSchemaQNameRef has no room for the node, and the write would land behind
// it.
void setQNameRefNode(xmlSchemaQNameRefPtr ref, xmlNodePtr node) noexcept {
    if (ref != nullptr) reinterpret_cast<QNameRefRecord *>(ref)->node = node;
}

// Gives back the node set by setQNameRefNode, or null when none was set, since new records start
// zeroed. The same condition on the origin of ref applies.
xmlNodePtr qnameRefNode(xmlSchemaQNameRefPtr ref) noexcept {
    return ref != nullptr ? reinterpret_cast<QNameRefRecord *>(ref)->node : nullptr;
}

// Makes a local item that stands for a component known so far by its name. The node is not a
// parameter, so callers that want it in reports set it afterwards with setQNameRefNode.
xmlSchemaQNameRefPtr newQNameRef(xmlSchemaParserCtxtPtr ctxt, int refKind,
                                 const xmlChar *name, const xmlChar *ns) noexcept {
    auto *record = newZeroed<QNameRefRecord>();
    xmlSchemaQNameRefPtr r = record != nullptr ? &record->ref : nullptr;
    if (r == nullptr) {
        parserErrMemory(ctxt, "allocating QName reference item");
        return nullptr;
    }
    r->kind = XML_SCHEMA_EXTRA_QNAMEREF;
    // kind marks the record itself as a reference, while targetKind says what sort of component
    // the name is to be looked up as.
    r->targetKind = static_cast<xmlSchemaComponentKind>(refKind);
    r->name = name;
    r->targetNamespace = ns;
    if (addLocal(ctxt, r) != 0) {
        // The public part sits at the start of the allocation, so this frees the whole record.
        xmlFree(r);
        return nullptr;
    }
    return r;
}

// Makes an attribute use with no declaration yet. Until that is resolved, declaration may point to
// a QName reference instead, so readers must check its kind first, as dumpQName does.
xmlSchemaAttributeUsePtr addAttributeUse(xmlSchemaParserCtxtPtr ctxt, xmlNodePtr node) noexcept {
    if (ctxt == nullptr) return nullptr;
    auto *u = newZeroed<xmlSchemaAttributeUse>();
    if (u == nullptr) {
        parserErrMemory(ctxt, "allocating attribute");
        return nullptr;
    }
    u->kind = XML_SCHEMA_TYPE_ATTRIBUTE_USE;
    u->node = node;
    if (addLocal(ctxt, u) != 0) {
        xmlFree(u);
        return nullptr;
    }
    return u;
}

// Makes a wildcard in the local list. The kind should be XML_SCHEMA_TYPE_ANY or
// XML_SCHEMA_TYPE_ANY_ATTRIBUTE, since componentListFree picks xmlSchemaFreeWildcard by those two.
// The schema is tested for null but not stored; the current bucket decides where the record
// belongs.
xmlSchemaWildcardPtr addWildcard(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, int kind,
                                 xmlNodePtr node) noexcept {
    if (ctxt == nullptr || schema == nullptr) return nullptr;
    auto *w = newZeroed<xmlSchemaWildcard>();
    if (w == nullptr) {
        parserErrMemory(ctxt, "adding wildcard");
        return nullptr;
    }
    w->kind = static_cast<xmlSchemaComponentKind>(kind);
    w->node = node;
    if (addLocal(ctxt, w) != 0) {
        xmlFree(w);
        return nullptr;
    }
    return w;
}

// Makes a sequence, choice or all group in the local list. Sequences and choices are also listed
// as pending, an all group is not.
xmlSchemaModelGroupPtr addModelGroup(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, int kind,
                                     xmlNodePtr node) noexcept {
    if (ctxt == nullptr || schema == nullptr) return nullptr;
    auto *g = newZeroed<xmlSchemaModelGroup>();
    if (g == nullptr) {
        parserErrMemory(ctxt, "allocating model group component");
        return nullptr;
    }
    g->kind = static_cast<xmlSchemaComponentKind>(kind);
    g->node = node;
    if (addLocal(ctxt, g) != 0) {
        xmlFree(g);
        return nullptr;
    }
    // Once in the bucket's list the group belongs to it; a failed pending
    // entry is reported and the group stays where it is.
    if (kind != XML_SCHEMA_TYPE_ALL) addPending(ctxt, g);
    return g;
}

namespace {

// An element or attribute declaration registered as global or local, and
// pending; NULL when out of memory (reported) or refused.
template <typename T>
T *addDeclaration(xmlSchemaParserCtxtPtr ctxt, decltype(T::kind) kind, const char *what,
                  const xmlChar *name, const xmlChar *ns, xmlNodePtr node, int topLevel) noexcept {
    auto *d = newZeroed<T>();
    if (d == nullptr) {
        parserErrMemory(ctxt, what);
        return nullptr;
    }
    d->kind = kind;
    d->name = name;
    d->targetNamespace = ns;
    d->node = node;
    // Top-level declarations go to the global list and so get registered by name in addComponents;
    // nested ones go to the local list, and just their lifetime is managed.
    if ((topLevel ? addGlobal(ctxt, d) : addLocal(ctxt, d)) != 0) {
        xmlFree(d);
        return nullptr;
    }
    // The result is not tested because the bucket already owns the declaration: freeing it now
    // would leave a dangling pointer in the bucket's list.
    addPending(ctxt, d);
    return d;
}

}  // namespace

// Makes an attribute declaration; a nonzero topLevel makes it global. A null schema is refused,
// though the record is filed through the context's current bucket and not through schema.
xmlSchemaAttributePtr addAttribute(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema,
                                   const xmlChar *name, const xmlChar *ns, xmlNodePtr node,
                                   int topLevel) noexcept {
    if (ctxt == nullptr || schema == nullptr) return nullptr;
    return addDeclaration<xmlSchemaAttribute>(ctxt, XML_SCHEMA_TYPE_ATTRIBUTE,
                                              "allocating attribute", name, ns, node, topLevel);
}

// Makes an element declaration in the same way as addAttribute. The caller fills in type, flags
// and value constraint on the returned record.
xmlSchemaElementPtr addElement(xmlSchemaParserCtxtPtr ctxt, const xmlChar *name,
                               const xmlChar *ns, xmlNodePtr node, int topLevel) noexcept {
    return addDeclaration<xmlSchemaElement>(ctxt, XML_SCHEMA_TYPE_ELEMENT, "allocating element",
                                            name, ns, node, topLevel);
}

// A redefinition record for a definition read inside <redefine>; false
// when out of memory (reported).
bool addRedefinition(xmlSchemaParserCtxtPtr ctxt, void *item, const xmlChar *name,
                     const xmlChar *ns) noexcept {
    auto *redef = newZeroed<xmlSchemaRedef>();
    if (redef == nullptr) {
        parserErrMemory(ctxt, "allocating redefinition info");
        return false;
    }
    redef->redefining = item;
    redef->name = name;
    redef->refNamespace = ns;
    // Keeps the bucket being redefined, so that the original definition can be looked for there by
    // name and namespace later.
    redef->redefinedBucket = ctxt->redefinedBucket;
    xmlSchemaConstructionCtxt *con = ctxt->construction;
    // Appending at the tail keeps the records in the order the definitions were read. The first
    // record has no predecessor and becomes the head instead.
    if (con->lastRedefinition != nullptr)
        con->lastRedefinition->next = redef;
    else
        con->firstRedefinition = redef;
    con->lastRedefinition = redef;
    // Marks this as the redefinition being read and restarts its count. addType relies on
    // currentRedef to find the record again if the type cannot be filed.
    ctxt->currentRedef = redef;
    ctxt->redefCount = 0;
    return true;
}

// Makes a simple or complex type, files it as global or local and lists it as pending. A top-level
// type read while ctxt->redefining is set also gets a redefinition record. Null means nothing was
// kept and no pointer to the type remains.
xmlSchemaTypePtr addType(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, int kind,
                         const xmlChar *name, const xmlChar *ns, xmlNodePtr node,
                         int topLevel) noexcept {
    if (ctxt == nullptr || schema == nullptr) return nullptr;
    auto *t = newZeroed<xmlSchemaType>();
    if (t == nullptr) {
        parserErrMemory(ctxt, "allocating type");
        return nullptr;
    }
    t->kind = static_cast<xmlSchemaComponentKind>(kind);
    t->name = name;
    t->targetNamespace = ns;
    t->node = node;
    // The redefinition record is made before the type enters a bucket, so a failure here can free
    // the type without taking it out of a list.
    if (topLevel && ctxt->redefining && !addRedefinition(ctxt, t, name, ns)) {
        xmlFree(t);
        return nullptr;
    }
    if ((topLevel ? addGlobal(ctxt, t) : addLocal(ctxt, t)) != 0) {
        // The record stays in the construction context's chain, which frees
        // it; it must not point at the freed type.
        if (ctxt->currentRedef != nullptr && ctxt->currentRedef->redefining == t)
            ctxt->currentRedef->redefining = nullptr;
        xmlFree(t);
        return nullptr;
    }
    // As with declarations, a failure here is passed over: the bucket owns the type by now and it
    // must not be freed.
    addPending(ctxt, t);
    return t;
}

// Looks up a model group definition by name, first in the schema's own table when ns is its target
// namespace, then in the schema imported for ns. Returns null when neither has it.
xmlSchemaModelGroupDefPtr getGroup(xmlSchemaPtr schema, const xmlChar *name,
                                   const xmlChar *ns) noexcept {
    if (schema == nullptr || name == nullptr) return nullptr;
    // A miss in the own table does not end the search; it goes on to the import table even for the
    // schema's own namespace.
    if (xmlStrEqual(ns, schema->targetNamespace) && schema->groupTable != nullptr) {
        auto *found =
            static_cast<xmlSchemaModelGroupDefPtr>(xmlHashLookup(schema->groupTable, name));
        if (found != nullptr) return found;
    }
    // An import table with a single entry is not searched: with size 1 the function returns null
    // here, with size 2 the lookup is made.
    if (schema->importTable != nullptr && xmlHashSize(schema->importTable) > 1) {
        // The table is keyed by namespace name, and a null namespace needs a string to be found
        // under, so "##" stands in for it. Code that fills the table has to use the same key.
        auto *bucket = static_cast<xmlSchemaBucket *>(
            xmlHashLookup(schema->importTable, ns != nullptr ? ns : asXml("##")));
        if (bucket != nullptr && bucket->schema != nullptr &&
            bucket->schema->groupTable != nullptr)
            return static_cast<xmlSchemaModelGroupDefPtr>(
                xmlHashLookup(bucket->schema->groupTable, name));
    }
    return nullptr;
}

// Appends annot to the end of the component's annotation chain, keeping the order of adding. The
// component then owns it, and componentListFree releases the chain with the component. If either
// argument is null nothing happens.
void addAnnotation(void *item, xmlSchemaAnnotPtr annot) noexcept {
    if (item == nullptr || annot == nullptr) return;
    xmlSchemaAnnotPtr *chain = nullptr;
    // The annotations member lies at a different offset in each record type, so the kind at the
    // start of the record chooses the cast that finds it.
    int kind = *static_cast<int *>(item);
    switch (kind) {
    case XML_SCHEMA_TYPE_ANY:
    case XML_SCHEMA_TYPE_ANY_ATTRIBUTE:
        chain = &static_cast<xmlSchemaWildcardPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_NOTATION:
        chain = &static_cast<xmlSchemaNotationPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_SIMPLE:
    case XML_SCHEMA_TYPE_COMPLEX:
        chain = &static_cast<xmlSchemaTypePtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_ELEMENT:
        chain = &static_cast<xmlSchemaElementPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_ATTRIBUTEGROUP:
        chain = &static_cast<xmlSchemaAttributeGroupPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_SEQUENCE:
    case XML_SCHEMA_TYPE_CHOICE:
    case XML_SCHEMA_TYPE_ALL:
        chain = &static_cast<xmlSchemaModelGroupPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_GROUP:
        chain = &static_cast<xmlSchemaModelGroupDefPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_IDC_UNIQUE:
    case XML_SCHEMA_TYPE_IDC_KEY:
    case XML_SCHEMA_TYPE_IDC_KEYREF:
        chain = &static_cast<xmlSchemaIDCPtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_PARTICLE:
        chain = &static_cast<xmlSchemaParticlePtr>(item)->annotations;
        break;
    case XML_SCHEMA_TYPE_ATTRIBUTE:
        chain = &static_cast<xmlSchemaAttributePtr>(item)->annotations;
        break;
    default:
        // Facet kinds are accepted as a range, which depends on them being numbered without a gap
        // from MININCLUSIVE to MINLENGTH.
        if (kind >= XML_SCHEMA_FACET_MININCLUSIVE && kind <= XML_SCHEMA_FACET_MINLENGTH) {
            chain = &static_cast<xmlSchemaFacetPtr>(item)->annotations;
            break;
        }
        __xmlSimpleError(XML_FROM_SCHEMASP, XML_SCHEMAP_INTERNAL, nullptr,
                         "Internal error: xmlSchemaAddAnnotation, The item is not a annotated "
                         "schema component.\n",
                         nullptr);
        // Leaves before the chain is walked, as chain is still null here. The annotation is not
        // attached to anything.
        return;
    }
    while (*chain != nullptr) chain = &(*chain)->next;
    *chain = annot;
}

// ---- Registration -------------------------------------------------------------

namespace {

// Enters one global component in a table of its schema under its local name. A name conflict is
// reported but still returns 0, so the remaining components are registered and further conflicts
// show up in the same run; -1 is kept for a table that could not be made.
int registerIn(xmlSchemaParserCtxtPtr ctxt, xmlSchemaPtr schema, xmlHashTablePtr *table,
               const xmlChar *name, const xmlChar *ns, void *item, xmlNodePtr node) noexcept {
    // Tables come into being with their first entry, so a null table means the schema has no
    // component of that sort. getGroup and the dump test for this.
    if (*table == nullptr) {
        *table = xmlHashCreateDict(10, schema->dict);
        if (*table == nullptr) {
            internalError(ctxt, "xmlSchemaAddComponents", "failed to create a component hash table");
            return -1;
        }
    }
    // The entry made first keeps the name. The refused component stays in its bucket's list and is
    // freed from there, so nothing is released here.
    if (xmlHashAddEntry(*table, name, item) != 0) {
        int kind = *static_cast<int *>(item);
        xmlChar *qname = nullptr;
        parserCustomError(ctxt, XML_SCHEMAP_REDEFINED_TYPE, item, node,
                          "A global %s '%s' does already exist",
                          asXml(componentKindName(kind)), qnameForReport(&qname, ns, name),
                          nullptr);
        // qnameForReport may allocate the text it returns and hands that buffer over in qname, so
        // it can be freed only after the report has used it.
        if (qname != nullptr) xmlFree(qname);
    }
    return 0;
}

}  // namespace

// Registers the global components of root and of every bucket reachable through outgoing relations
// in the tables of their schemas. Returns 0 when all were handled, name conflicts included, and -1
// for a null root, a failed allocation or a table that could not be made.
int addComponents(xmlSchemaParserCtxtPtr ctxt, xmlSchemaBucket *root) noexcept {
    if (root == nullptr) return -1;
    // An explicit stack: the bucket graph may be deep and cyclic.
    xmlSchemaItemListPtr stack = itemListCreate();
    if (stack == nullptr) {
        parserErrMemory(ctxt, "allocating an item list structure");
        return -1;
    }
    int ret = 0;
    // Flag 0x2 means the bucket has been scheduled. It is not cleared afterwards, so calling this
    // again on the same root finds an empty stack and returns 0 without registering anything
    // twice.
    if (!(root->flags & 0x2)) {
        root->flags |= 0x2;
        if (itemListAdd(stack, root) != 0) ret = -1;
    }
    // Buckets are handled in the order they are met, relations in document
    // order: a work list that keeps that order for each bucket's relations.
    while (ret == 0 && stack->nbItems > 0) {
        auto *bucket = static_cast<xmlSchemaBucket *>(stack->items[stack->nbItems - 1]);
        stack->nbItems--;
        // Buckets of kind 0 and 1 have a schema of their own; those of a higher kind put their
        // components into the owner's schema. Without a schema the components are skipped, but the
        // relations below are still followed.
        xmlSchemaPtr schema = bucket->kind <= 1 ? bucket->schema
                              : bucket->owner != nullptr ? bucket->owner->schema
                                                         : nullptr;
        xmlSchemaItemListPtr list = bucket->globalComponents;
        for (int i = 0; schema != nullptr && list != nullptr && i < list->nbItems; i++) {
            void *item = list->items[i];
            int kind = *static_cast<int *>(item);
            int r = 0;
            switch (kind) {
            case XML_SCHEMA_TYPE_SIMPLE:
            case XML_SCHEMA_TYPE_COMPLEX: {
                auto *t = static_cast<xmlSchemaTypePtr>(item);
                // A definition replaced by a redefinition is left out, so that the redefining one
                // can take the name without a conflict. The break leaves just the switch, with r
                // still 0. Attribute groups and model groups are treated alike below.
                if (t->flags & XML_SCHEMAS_TYPE_REDEFINED) break;
                r = registerIn(ctxt, schema, &schema->typeTable, t->name, t->targetNamespace, t,
                               t->node);
                break;
            }
            case XML_SCHEMA_TYPE_ELEMENT: {
                auto *e = static_cast<xmlSchemaElementPtr>(item);
                r = registerIn(ctxt, schema, &schema->elementTable, e->name, e->targetNamespace,
                               e, e->node);
                break;
            }
            case XML_SCHEMA_TYPE_ATTRIBUTE: {
                auto *a = static_cast<xmlSchemaAttributePtr>(item);
                r = registerIn(ctxt, schema, &schema->attributeTable, a->name,
                               a->targetNamespace, a, a->node);
                break;
            }
            case XML_SCHEMA_TYPE_ATTRIBUTEGROUP: {
                auto *g = static_cast<xmlSchemaAttributeGroupPtr>(item);
                if (g->flags & XML_SCHEMAS_ATTRGROUP_REDEFINED) break;
                r = registerIn(ctxt, schema, &schema->attributeGroupTable, g->name,
                               g->targetNamespace, g, g->node);
                break;
            }
            case XML_SCHEMA_TYPE_GROUP: {
                auto *g = static_cast<xmlSchemaModelGroupDefPtr>(item);
                if (g->flags & XML_SCHEMA_MODEL_GROUP_DEF_REDEFINED) break;
                r = registerIn(ctxt, schema, &schema->groupTable, g->name, g->targetNamespace,
                               g, g->node);
                break;
            }
            case XML_SCHEMA_TYPE_NOTATION: {
                auto *n = static_cast<xmlSchemaNotationPtr>(item);
                // A notation record keeps no node, so a conflict over its name is reported without
                // one.
                r = registerIn(ctxt, schema, &schema->notationTable, n->name,
                               n->targetNamespace, n, nullptr);
                break;
            }
            case XML_SCHEMA_TYPE_IDC_UNIQUE:
            case XML_SCHEMA_TYPE_IDC_KEY:
            case XML_SCHEMA_TYPE_IDC_KEYREF: {
                auto *c = static_cast<xmlSchemaIDCPtr>(item);
                r = registerIn(ctxt, schema, &schema->constraintTable, c->name,
                               c->targetNamespace, c, c->node);
                break;
            }
            // An unexpected kind is reported and skipped; r is still 0, so the loop carries on.
            default:
                internalError(ctxt, "xmlSchemaAddComponents", "Unexpected global component type");
                break;
            }
            // This break leaves the loop over the components, and the test of ret after it then
            // ends the walk over the buckets.
            if (r != 0) {
                ret = -1;
                break;
            }
        }
        if (ret != 0) break;
        // Push in reverse so that the first relation is registered first.
        int count = 0;
        for (xmlSchemaSchemaRelation *rel = bucket->outgoing; rel != nullptr; rel = rel->next)
            count++;
        // Marks where this bucket's block starts, so that the reversal below leaves entries pushed
        // earlier in place.
        int base = stack->nbItems;
        for (xmlSchemaSchemaRelation *rel = bucket->outgoing; rel != nullptr; rel = rel->next) {
            xmlSchemaBucket *target = rel->target;
            // Buckets are flagged when pushed and not when popped. Otherwise a bucket that two
            // relations lead to, or that closes a cycle, could be on the stack twice.
            if (target == nullptr || (target->flags & 0x2)) continue;
            target->flags |= 0x2;
            if (itemListAdd(stack, target) != 0) {
                ret = -1;
                break;
            }
        }
        // Reverse the block just pushed.
        for (int i = base, j = stack->nbItems - 1; i < j; i++, j--) {
            void *tmp = stack->items[i];
            stack->items[i] = stack->items[j];
            stack->items[j] = tmp;
        }
        (void)count;
    }
    itemListFree(stack);
    return ret;
}

}  // namespace ostrel2::schemas

using namespace ostrel2;
using namespace ostrel2::schemas;

namespace {

// Hash table callback by which xmlSchemaFree releases an import table: the table owns its buckets,
// and through them the imported schemas.
void freeImportBucket(void *payload, const xmlChar *) {
    freeBucket(static_cast<xmlSchemaBucket *>(payload));
}

// Shared first step of the three public constructors: a zeroed context with its own dictionary and
// list of prohibitions. The constructors add just the source to read from.
xmlSchemaParserCtxtPtr newParserCtxtRecord() {
    ensureInitialised();
    auto *ctxt = static_cast<xmlSchemaParserCtxtPtr>(xmlMalloc(sizeof(xmlSchemaParserCtxt)));
    if (ctxt == nullptr) {
        errMemory(XML_FROM_SCHEMASP, "allocating schema parser context");
        return nullptr;
    }
    // Must come before anything that can fail, because xmlSchemaFreeParserCtxt examines the fields
    // to decide what to release.
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->contextKind = kParserContext;
    ctxt->prohibitions = itemListCreate();
    ctxt->dict = xmlDictCreate();
    // Both allocations are tested together, and the general free function cleans up whichever of
    // them succeeded.
    if (ctxt->prohibitions == nullptr || ctxt->dict == nullptr) {
        errMemory(XML_FROM_SCHEMASP, "allocating schema parser context");
        xmlSchemaFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

// ---- Dump ------------------------------------------------------------------

const char *contentLabel(int ct) {
    // Each label ends in a space, and a value not listed gives an empty string, so the caller can
    // print the result without a test.
    switch (ct) {
    case XML_SCHEMA_CONTENT_UNKNOWN: return "[unknown] ";
    case XML_SCHEMA_CONTENT_EMPTY: return "[empty] ";
    case XML_SCHEMA_CONTENT_ELEMENTS: return "[element] ";
    case XML_SCHEMA_CONTENT_MIXED: return "[mixed] ";
    case XML_SCHEMA_CONTENT_SIMPLE: return "[simple] ";
    case XML_SCHEMA_CONTENT_BASIC: return "[basic] ";
    case XML_SCHEMA_CONTENT_ANY: return "[any] ";
    default: return "";
    }
}

// Prints the text of one annotation; the rest of its chain is not followed. A null annotation
// prints nothing, while one without text prints as empty.
void dumpAnnotation(FILE *out, xmlSchemaAnnotPtr annot) {
    if (annot == nullptr) return;
    // The returned text is a fresh string that has to be freed here.
    xmlChar *content = xmlNodeGetContent(annot->content);
    if (content != nullptr) {
        fprintf(out, "  Annot: %s\n", content);
        xmlFree(content);
    } else {
        fprintf(out, "  Annot: empty\n");
    }
}

// Prints the quoted name of an attribute use, a QName reference or a prohibition, with a newline.
// For a use the name comes from its declaration.
void dumpQName(FILE *out, void *item) {
    const xmlChar *name = nullptr;
    const xmlChar *ns = nullptr;
    int kind = *static_cast<int *>(item);
    if (kind == XML_SCHEMA_TYPE_ATTRIBUTE_USE) {
        auto *u = static_cast<xmlSchemaAttributeUsePtr>(item);
        // Until the fixup resolves it, the declaration of a use made by a
        // reference is the QName reference, a smaller record.
        if (u->declaration != nullptr && u->declaration->kind == XML_SCHEMA_EXTRA_QNAMEREF) {
            auto *ref = reinterpret_cast<xmlSchemaQNameRefPtr>(u->declaration);
            name = ref->name;
            ns = ref->targetNamespace;
        } else if (u->declaration != nullptr) {
            name = u->declaration->name;
            ns = u->declaration->targetNamespace;
        }
    } else if (kind == XML_SCHEMA_EXTRA_QNAMEREF) {
        name = static_cast<xmlSchemaQNameRefPtr>(item)->name;
        ns = static_cast<xmlSchemaQNameRefPtr>(item)->targetNamespace;
    } else if (kind == XML_SCHEMA_EXTRA_ATTR_USE_PROHIB) {
        name = static_cast<xmlSchemaAttributeUseProhibPtr>(item)->name;
        ns = static_cast<xmlSchemaAttributeUseProhibPtr>(item)->targetNamespace;
    }
    // Receives the buffer if the name had to be put together, so it must stay allocated until the
    // print is done.
    xmlChar *text = nullptr;
    fprintf(out, "'%s'\n", qnameForReport(&text, ns, name));
    if (text != nullptr) xmlFree(text);
}

// Prints a type: name, kind, content, base type, attribute uses, first annotation and, for a
// complex type, its content model. budget is the dump's shared particle count and is handed on to
// dumpParticle.
void dumpType(FILE *out, xmlSchemaTypePtr type, long *budget) {
    if (type == nullptr) {
        fprintf(out, "Type: NULL\n");
        return;
    }
    fprintf(out, "Type: ");
    if (type->name != nullptr)
        fprintf(out, "'%s' ", type->name);
    else
        fprintf(out, "(no name) ");
    if (type->targetNamespace != nullptr) fprintf(out, "ns '%s' ", type->targetNamespace);
    switch (type->kind) {
    case XML_SCHEMA_TYPE_BASIC: fprintf(out, "[basic] "); break;
    case XML_SCHEMA_TYPE_SIMPLE: fprintf(out, "[simple] "); break;
    case XML_SCHEMA_TYPE_COMPLEX: fprintf(out, "[complex] "); break;
    case XML_SCHEMA_TYPE_SEQUENCE: fprintf(out, "[sequence] "); break;
    case XML_SCHEMA_TYPE_CHOICE: fprintf(out, "[choice] "); break;
    case XML_SCHEMA_TYPE_ALL: fprintf(out, "[all] "); break;
    case XML_SCHEMA_TYPE_UR: fprintf(out, "[ur] "); break;
    case XML_SCHEMA_TYPE_RESTRICTION: fprintf(out, "[restriction] "); break;
    case XML_SCHEMA_TYPE_EXTENSION: fprintf(out, "[extension] "); break;
    default: fprintf(out, "[unknown type %d] ", type->kind); break;
    }
    fprintf(out, "content: %s\n", contentLabel(type->contentType));
    if (type->baseName != nullptr) {
        fprintf(out, "  base type: '%s'", type->baseName);
        if (type->baseNamespace != nullptr)
            fprintf(out, " ns '%s'\n", type->baseNamespace);
        else
            fprintf(out, "\n");
    }
    if (type->attributeUses != nullptr && type->attributeUses->nbItems > 0) {
        fprintf(out, "  attributes:\n");
        for (int i = 0; i < type->attributeUses->nbItems; i++) {
            void *item = type->attributeUses->items[i];
            // The list may mix uses, unresolved references and prohibitions, which are different
            // records. The kind at their start selects the tag here and the cast in dumpQName.
            int kind = *static_cast<int *>(item);
            fprintf(out, kind == XML_SCHEMA_EXTRA_ATTR_USE_PROHIB ? "  [prohibition] "
                         : kind == XML_SCHEMA_EXTRA_QNAMEREF      ? "  [reference] "
                                                                  : "  [use] ");
            dumpQName(out, item);
        }
    }
    dumpAnnotation(out, type->annotations);
    // The content is read as a particle for complex types alone; for other kinds the pointer is
    // not followed. Depth 1 indents the first particle by two spaces.
    if (type->kind == XML_SCHEMA_TYPE_COMPLEX && type->content != nullptr)
        dumpParticle(static_cast<xmlSchemaParticlePtr>(type->content), out, 1, budget);
}

// What the entries of one schema dump share: the output and what is left
// of the dump's particle budget.
struct DumpState {
    FILE *out;
    long budget;
};

// Table entry callback for types. The name argument is not used, as dumpSorted passes null for it.
void dumpTypeEntry(void *payload, void *data, const xmlChar *) {
    auto *state = static_cast<DumpState *>(data);
    dumpType(state->out, static_cast<xmlSchemaTypePtr>(payload), &state->budget);
}

// The entries of a global component table in the order of their names,
// namespace names breaking ties, so that one schema dumps alike from run to
// run (the tables' own order follows their hash seeds).
struct SortedEntries {
    // The array belongs to this struct, the components in it to their buckets.
    void **items = nullptr;
    int nb = 0;
    int size = 0;
    // Set when the array could not grow; the collection is then incomplete and must not be
    // printed.
    bool failed = false;

    SortedEntries() = default;
    // Copying is ruled out because the destructor frees the array, and two copies would free it
    // twice.
    SortedEntries(const SortedEntries &) = delete;
    SortedEntries &operator=(const SortedEntries &) = delete;
    ~SortedEntries() { xmlFree(items); }
};

// Scan callback that gathers the entries. After a failed growth it ignores the rest, because a
// scan cannot be broken off from inside, and dumpSorted looks at the flag afterwards.
void collectEntry(void *payload, void *data, const xmlChar *) {
    auto *sorted = static_cast<SortedEntries *>(data);
    if (sorted->failed || payload == nullptr) return;
    if (!ostrel2::growArray(&sorted->items, &sorted->size, sorted->nb + 1, 16)) {
        sorted->failed = true;
        return;
    }
    sorted->items[sorted->nb++] = payload;
}

// Comparison for qsort, whose arguments point at array slots, hence the extra level of
// indirection. It is a template because name and targetNamespace lie at different offsets in types
// and elements.
template <class Component>
int compareComponents(const void *a, const void *b) {
    auto *x = *static_cast<Component *const *>(a);
    auto *y = *static_cast<Component *const *>(b);
    int c = xmlStrcmp(x->name, y->name);
    return c != 0 ? c : xmlStrcmp(x->targetNamespace, y->targetNamespace);
}

// Dumps every entry of table through dump, sorted; in the table's order
// when no room for sorting is left.
template <class Component>
void dumpSorted(xmlHashTablePtr table, xmlHashScanner dump, DumpState *state) {
    SortedEntries sorted;
    xmlHashScan(table, collectEntry, &sorted);
    // Nothing has been printed at this point, so scanning the table again in its own order gives a
    // complete dump without repeats.
    if (sorted.failed) {
        xmlHashScan(table, dump, state);
        return;
    }
    // With no entries the array is still null, and with one there is nothing to order, so qsort is
    // not called for either.
    if (sorted.nb > 1)
        std::qsort(sorted.items, static_cast<size_t>(sorted.nb), sizeof(void *),
                   compareComponents<Component>);
    // The callbacks get null in place of the entry name, so a function passed as dump must take
    // the name from the component.
    for (int i = 0; i < sorted.nb; i++) dump(sorted.items[i], state, nullptr);
}

// Prints one element declaration: flags, value constraint, type and substitution group.
void dumpElementEntry(void *payload, void *data, const xmlChar *) {
    auto *elem = static_cast<xmlSchemaElementPtr>(payload);
    auto *state = static_cast<DumpState *>(data);
    FILE *out = state->out;
    if (elem == nullptr) return;
    fprintf(out, "Element");
    if (elem->flags & XML_SCHEMAS_ELEM_GLOBAL) fprintf(out, " (global)");
    fprintf(out, ": '%s' \n", elem->name);
    // The props line appears only if at least one of the three flags is set, so plain elements do
    // not get an empty one.
    if (elem->flags & (XML_SCHEMAS_ELEM_NILLABLE | XML_SCHEMAS_ELEM_FIXED |
                       XML_SCHEMAS_ELEM_ABSTRACT)) {
        fprintf(out, "  props: ");
        if (elem->flags & XML_SCHEMAS_ELEM_FIXED) fprintf(out, "[fixed] ");
        if (elem->flags & XML_SCHEMAS_ELEM_ABSTRACT) fprintf(out, "[abstract] ");
        if (elem->flags & XML_SCHEMAS_ELEM_NILLABLE) fprintf(out, "[nillable] ");
        fprintf(out, "\n");
    }
    if (elem->valueConstraint != nullptr) fprintf(out, "  value: '%s'\n", elem->valueConstraint);
    // A type given by name is printed as a name, since it has its own entry elsewhere. Only a type
    // without a name reference is printed in full here, which draws on the shared particle budget.
    if (elem->typeName != nullptr) {
        fprintf(out, "  type: '%s' ", elem->typeName);
        if (elem->typeNamespace != nullptr)
            fprintf(out, "ns '%s'\n", elem->typeNamespace);
        else
            fprintf(out, "\n");
    } else if (elem->typeDef != nullptr) {
        dumpType(out, elem->typeDef, &state->budget);
    }
    if (elem->substGroupName != nullptr) {
        fprintf(out, "  substitutionGroup: '%s' ", elem->substGroupName);
        if (elem->substGroupNamespace != nullptr)
            fprintf(out, "ns '%s'\n", elem->substGroupNamespace);
        else
            fprintf(out, "\n");
    }
}

}  // namespace

namespace ostrel2::schemas {

// Prints a particle, those following it through next, and all nested ones, in document order with
// two spaces per level. It stops early at a missing or unknown term or when the budget is used up.
// A null budget means no limit.
void dumpParticle(xmlSchemaParticlePtr particle, FILE *out, int depth, long *budget) noexcept {
    // Iterative over the chain and the nesting: a content model may be deep.
    struct Frame {
        xmlSchemaParticlePtr particle;
        int depth;
    };
    xmlSchemaItemListPtr stack = itemListCreate();
    if (stack == nullptr) return;
    Frame *frame = static_cast<Frame *>(xmlMalloc(sizeof(Frame)));
    if (frame == nullptr) {
        itemListFree(stack);
        return;
    }
    *frame = {particle, depth};
    // If the first push fails, the stack is empty and the loop below does not run, so nothing is
    // printed.
    if (itemListAdd(stack, frame) != 0) xmlFree(frame);
    bool stop = false;
    while (stack->nbItems > 0) {
        frame = static_cast<Frame *>(stack->items[--stack->nbItems]);
        xmlSchemaParticlePtr p = frame->particle;
        int d = frame->depth;
        // Both fields are copied out first, so each frame is freed once at this spot whichever way
        // the rest of the round goes.
        xmlFree(frame);
        // After a stop the loop keeps going without printing, which frees the frames still on the
        // stack. Null particles, the ends of chains, are dropped here before they cost any budget.
        if (stop || p == nullptr) continue;
        // With a budget of 2 two particles are printed and the third attempt gives the notice. The
        // count then stays below zero, so later content models in the same dump are cut at their
        // first particle.
        if (budget != nullptr && --*budget < 0) {
            fprintf(out, "particle dump cut short\n");
            stop = true;
            continue;
        }
        // The indentation stops growing at 25 levels, or 50 spaces, which keeps the lines of
        // deeply nested models short.
        for (int i = 0; i < d && i < 25; i++) fprintf(out, "  ");
        void *term = p->term;
        if (term == nullptr) {
            fprintf(out, "MISSING particle term\n");
            stop = true;
            continue;
        }
        int kind = *static_cast<int *>(term);
        xmlSchemaParticlePtr children = nullptr;
        switch (kind) {
        case XML_SCHEMA_TYPE_ANY: fprintf(out, "ANY"); break;
        case XML_SCHEMA_TYPE_SEQUENCE:
        case XML_SCHEMA_TYPE_CHOICE:
        case XML_SCHEMA_TYPE_ALL:
            fprintf(out, kind == 6 ? "SEQUENCE" : kind == 7 ? "CHOICE" : "ALL");
            children = static_cast<xmlSchemaModelGroupPtr>(term)->firstParticle;
            break;
        case XML_SCHEMA_TYPE_ELEMENT: {
            auto *e = static_cast<xmlSchemaElementPtr>(term);
            xmlChar *text = nullptr;
            fprintf(out, "ELEM '%s'", qnameForReport(&text, e->targetNamespace, e->name));
            if (text != nullptr) xmlFree(text);
            break;
        }
        // A term of another kind ends the whole dump of this content model, not just its branch.
        default:
            fprintf(out, "UNKNOWN\n");
            stop = true;
            continue;
        }
        // Limits of 1 are the default and are left out: an optional, repeatable element shows min:
        // 0 max: unbounded, a plain one shows neither.
        if (p->minOccurs != 1) fprintf(out, " min: %d", p->minOccurs);
        if (p->maxOccurs >= XML_SCHEMAS_MAX_OCCURS_UNBOUNDED)
            fprintf(out, " max: unbounded");
        else if (p->maxOccurs != 1)
            fprintf(out, " max: %d", p->maxOccurs);
        fprintf(out, "\n");
        // The next particle after the children: push it first.
        Frame *next = static_cast<Frame *>(xmlMalloc(sizeof(Frame)));
        if (next != nullptr) {
            *next = {p->next, d};
            if (itemListAdd(stack, next) != 0) xmlFree(next);
        }
        // Pushed last, the children are popped first. For a sequence of a and b followed by c, the
        // stack holds c, then a on top; printing a pushes b, so the output runs sequence, a, b, c.
        if (children != nullptr) {
            Frame *child = static_cast<Frame *>(xmlMalloc(sizeof(Frame)));
            if (child != nullptr) {
                *child = {children, d + 1};
                if (itemListAdd(stack, child) != 0) xmlFree(child);
            }
        }
    }
    for (int i = 0; i < stack->nbItems; i++) xmlFree(stack->items[i]);
    itemListFree(stack);
}

}  // namespace ostrel2::schemas

extern "C" {

// Makes a context that will read the schema from a location. The URL is looked up in the context's
// dictionary, so the caller's string is not needed afterwards.
xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    xmlSchemaParserCtxtPtr ctxt = newParserCtxtRecord();
    if (ctxt == nullptr) return nullptr;
    ctxt->location = xmlDictLookup(ctxt->dict, asXml(URL), -1);
    if (ctxt->location == nullptr) {
        errMemory(XML_FROM_SCHEMASP, "allocating schema parser context");
        xmlSchemaFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

// Makes a context that reads from memory. The buffer is referred to and not copied, so the caller
// must keep it in place until xmlSchemaParse is done with it.
xmlSchemaParserCtxtPtr xmlSchemaNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size <= 0) return nullptr;
    xmlSchemaParserCtxtPtr ctxt = newParserCtxtRecord();
    if (ctxt == nullptr) return nullptr;
    ctxt->buffer = buffer;
    ctxt->bufferSize = size;
    return ctxt;
}

// Makes a context for a document that is already parsed.
xmlSchemaParserCtxtPtr xmlSchemaNewDocParserCtxt(xmlDocPtr doc) {
    if (doc == nullptr) return nullptr;
    xmlSchemaParserCtxtPtr ctxt = newParserCtxtRecord();
    if (ctxt == nullptr) return nullptr;
    ctxt->document = doc;
    // The document stays the caller's: with this flag set, xmlSchemaFreeParserCtxt does not free
    // it.
    ctxt->preserveDocument = 1;
    return ctxt;
}

// Frees the context and what it owns. Schemas it produced are not affected, as they hold their own
// dictionary reference and their own buckets.
void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    if (ctxt->document != nullptr && !ctxt->preserveDocument) xmlFreeDoc(ctxt->document);
    xmlSchemaFreeValidCtxt(ctxt->validationCtxt);
    // The construction context may have been lent by another party, and then ownsConstruction is 0
    // and it is merely forgotten.
    if (ctxt->ownsConstruction && ctxt->construction != nullptr)
        freeConstructionCtxt(ctxt->construction);
    ctxt->construction = nullptr;
    ctxt->ownsConstruction = 0;
    itemListFree(ctxt->prohibitions);
    if (ctxt->dict != nullptr) xmlDictFree(ctxt->dict);
    xmlFree(ctxt);
}

// Frees a compiled schema. Its components belong to buckets, so the tables are released without
// their entries, and the buckets then free the components. The document in schema->doc is not
// freed directly, since its bucket takes care of it.
void xmlSchemaFree(xmlSchemaPtr schema) {
    if (schema == nullptr) return;
    // Passing null as the callback leaves the payloads alone; freeing them here and again through
    // their bucket's lists would release them twice.
    if (schema->notationTable != nullptr) xmlHashFree(schema->notationTable, nullptr);
    if (schema->attributeTable != nullptr) xmlHashFree(schema->attributeTable, nullptr);
    if (schema->attributeGroupTable != nullptr) xmlHashFree(schema->attributeGroupTable, nullptr);
    if (schema->elementTable != nullptr) xmlHashFree(schema->elementTable, nullptr);
    if (schema->typeTable != nullptr) xmlHashFree(schema->typeTable, nullptr);
    if (schema->groupTable != nullptr) xmlHashFree(schema->groupTable, nullptr);
    if (schema->constraintTable != nullptr) xmlHashFree(schema->constraintTable, nullptr);
    // This table is different: its payloads are buckets that it owns, so it gets a callback.
    if (schema->importTable != nullptr) xmlHashFree(schema->importTable, freeImportBucket);
    if (schema->includedBuckets != nullptr) {
        for (int i = 0; i < schema->includedBuckets->nbItems; i++)
            freeBucket(static_cast<xmlSchemaBucket *>(schema->includedBuckets->items[i]));
        itemListFree(schema->includedBuckets);
    }
    freeAnnotationChain(schema->annotations);
    // Comes after the buckets and annotations, since component names may be strings of this
    // dictionary.
    if (schema->dict != nullptr) xmlDictFree(schema->dict);
    xmlFree(schema);
}

// Loads the main document, parses it with all it refers to, runs the fixup and returns the
// compiled schema, which the caller frees with xmlSchemaFree. Any counted error or internal
// failure gives null, with schema and owned construction context released.
xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt) {
    if (xmlSchemaInitTypes() < 0 || ctxt == nullptr) return nullptr;
    // Counts from an earlier use of the context must not decide the outcome of this parse.
    ctxt->errorCount = 0;
    ctxt->lastError = 0;
    // An allocation refused anywhere below (automata, URIs, lists) may have
    // been got round with something missing from the schema, which would
    // then judge instances wrongly: such a parse gives no schema.
    const unsigned long memoryReports = ostrel2::memoryReportCount();
    xmlSchemaPtr schema = newSchema(ctxt);
    if (schema == nullptr) return nullptr;
    // Tells failures of the machinery, signalled by -1, from errors in the schema document, which
    // are counted in errorCount. Both end in null, but internal failures get an extra report.
    bool internal = false;
    // A construction context that is already set is used as it is and its ownership flag is left
    // alone; one made here is marked as owned, so that it gets freed.
    if (ctxt->construction == nullptr) {
        ctxt->construction = newConstructionCtxt(ctxt->dict);
        if (ctxt->construction == nullptr) {
            xmlSchemaFree(schema);
            return nullptr;
        }
        ctxt->ownsConstruction = 1;
    }
    ctxt->construction->schema = schema;
    xmlSchemaBucket *bucket = nullptr;
    int res = addSchemaDoc(ctxt, 0, ctxt->location, ctxt->document, ctxt->buffer,
                           ctxt->bufferSize, nullptr, nullptr, nullptr, &bucket);
    // -1 is an internal failure and 0 a completed attempt. Any other value skips the parsing step,
    // and errorCount then decides the result.
    if (res == -1) {
        internal = true;
    } else if (res == 0) {
        // Success without a bucket means that there was no document to be found, which is an error
        // for the main schema.
        if (bucket == nullptr) {
            if (ctxt->location != nullptr)
                parserError(ctxt, nullptr, XML_SCHEMAP_FAILED_LOAD,
                            "Failed to locate the main schema resource at '%s'.\n",
                            ctxt->location, nullptr);
            else
                parserError(ctxt, nullptr, XML_SCHEMAP_FAILED_LOAD,
                            "Failed to locate the main schema resource.\n", nullptr, nullptr);
        } else {
            res = parseSchemaDoc(ctxt, schema, bucket);
            if (res == -1) {
                // The fixup runs only if no error was counted, so it does not have to work on
                // components from a faulty document.
                internal = true;
            } else if (ctxt->errorCount == 0) {
                schema->doc = bucket->doc;
                // Set for the duration of the fixup. Every path out of the function clears it
                // again, so the context keeps no pointer to a schema that the caller may free.
                ctxt->schema = schema;
                if (fixupComponents(ctxt, ctxt->construction->rootBucket) == -1)
                    internal = true;
            }
        }
    }
    if (internal) {
        // The buckets belong to the schema; the construction context only
        // refers to them.
        xmlSchemaFree(schema);
        if (ctxt->ownsConstruction) freeConstructionCtxt(ctxt->construction);
        ctxt->construction = nullptr;
        ctxt->ownsConstruction = 0;
        internalError(ctxt, "xmlSchemaParse", "An internal error occurred");
        ctxt->schema = nullptr;
        return nullptr;
    }
    // If the counter stood at 3 before the parse and stands at 4 now, one allocation was refused
    // on the way, and this turns an otherwise clean result into a failure.
    if (ostrel2::memoryReportCount() != memoryReports) ctxt->errorCount++;
    if (ctxt->errorCount != 0) {
        xmlSchemaFree(schema);
        if (ctxt->ownsConstruction) freeConstructionCtxt(ctxt->construction);
        ctxt->construction = nullptr;
        ctxt->ownsConstruction = 0;
        ctxt->schema = nullptr;
        return nullptr;
    }
    // The construction context is kept after success and goes with the parser context. It does not
    // own the buckets, so freeing either one later leaves the returned schema whole.
    ctxt->schema = nullptr;
    return schema;
}

// Prints a readable summary of the schema: its name, target namespace and first annotation, then
// the global types and the global elements, each sorted by name.
void xmlSchemaDump(FILE *output, xmlSchemaPtr schema) {
    if (output == nullptr) return;
    if (schema == nullptr) {
        fprintf(output, "Schemas: NULL\n");
        return;
    }
    fprintf(output, "Schemas: ");
    if (schema->name != nullptr)
        fprintf(output, "%s, ", schema->name);
    else
        fprintf(output, "no name, ");
    if (schema->targetNamespace != nullptr)
        fprintf(output, "%s", schema->targetNamespace);
    else
        fprintf(output, "no target namespace");
    fprintf(output, "\n");
    if (schema->annotations != nullptr)
        dumpAnnotation(output, schema->annotations);
    else
        fprintf(output, "  Annot: empty\n");
    // Model group definitions are shared by every reference to them, so a
    // content model printed in full may be exponentially longer than its
    // schema (each group referring twice to the one before): one dump
    // prints at most kDumpedParticles particles.
    DumpState state{output, kDumpedParticles};
    // Types and elements draw on the same state, so particles printed for types reduce what is
    // left for the elements that follow.
    if (schema->typeTable != nullptr)
        dumpSorted<xmlSchemaType>(schema->typeTable, dumpTypeEntry, &state);
    if (schema->elementTable != nullptr)
        dumpSorted<xmlSchemaElement>(schema->elementTable, dumpElementEntry, &state);
}

}  // extern "C"
