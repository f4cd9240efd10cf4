// The pointer list and the per-context object cache that recycles value
// records during evaluation.
#include <cstring>

#include <ostrel2/memory.h>
#include <ostrel2/strings.h>

#include "xpath/xpath_internal.h"

namespace {

using ostrel2::xpath::memoryError;

// Cap for each of the five lists when a cache is created, and again when xmlXPathContextSetCache
// is given options 0 and a negative value.
constexpr int kDefaultLimit = 100;
// A recycled node-set object keeps its array up to this many slots.
constexpr int kKeptSetCapacity = 40;
// Tested against the capacity before it is doubled, so doubling yields at most 100000000 slots,
// which still fits an int.
constexpr int kPointerListLimit = 50000000;

// The lists are created only when recycleObject first needs them, so a null list is a normal state
// and counts as empty.
int listCount(const xmlPointerList *l) { return l == nullptr ? 0 : l->count; }

// Takes from the end, so nothing has to be shifted. The slot is cleared because the caller now
// owns the object and the list must not refer to it any more.
xmlXPathObjectPtr takeLast(xmlPointerListPtr l) {
    if (l == nullptr || l->count <= 0) return nullptr;
    auto *obj = static_cast<xmlXPathObjectPtr>(l->items[--l->count]);
    l->items[l->count] = nullptr;
    return obj;
}

// Null stands both for a missing context and for a context without a cache; the callers then fall
// back to the plain constructors or to freeing.
xmlXPathObjectCachePtr cacheOf(xmlXPathContextPtr ctxt) {
    return ctxt == nullptr ? nullptr : ctxt->objectCache;
}

// The last object of the first list that holds one.
xmlXPathObjectPtr takeFrom(xmlPointerListPtr first, xmlPointerListPtr misc) {
    xmlXPathObjectPtr obj = takeLast(first);
    return obj != nullptr ? obj : takeLast(misc);
}

// Releases only the node set and the record. A string payload must be gone already, which
// recycleObject ensures by freeing it before it picks a list.
void freeRecord(xmlXPathObjectPtr obj) {
    if (obj->nodeSet != nullptr) xmlXPathFreeNodeSet(obj->nodeSet);
    xmlFree(obj);
}

// Frees the parked objects and then the list. Parked sets were left with count 0 by recycleObject,
// so only the node array and the set structure remain to be freed.
void freeList(xmlPointerListPtr list) {
    if (list == nullptr) return;
    for (int i = 0; i < list->count; i++) {
        auto *obj = static_cast<xmlXPathObjectPtr>(list->items[i]);
        if (obj == nullptr) continue;
        if (obj->nodeSet != nullptr) {
            xmlFree(obj->nodeSet->nodes);
            xmlFree(obj->nodeSet);
        }
        xmlFree(obj);
    }
    ostrel2::xpath::pointerListFree(list);
}

}  // namespace

namespace ostrel2::xpath {

// Frees the array and the list but not the items, so whoever owns the items must release them
// first, as freeList does.
void pointerListFree(xmlPointerListPtr list) {
    if (list == nullptr) return;
    xmlFree(list->items);
    xmlFree(list);
}

// The context still points at the cache after this call; the caller has to clear that pointer, as
// xmlXPathContextSetCache does.
void freeObjectCache(xmlXPathObjectCachePtr cache) {
    if (cache == nullptr) return;
    freeList(cache->nodeSetObjects);
    freeList(cache->stringObjects);
    freeList(cache->booleanObjects);
    freeList(cache->numberObjects);
    freeList(cache->miscObjects);
    xmlFree(cache);
}

// Tries the cheapest source first: a parked object that still has its set, then a bare record from
// the misc list with a new set, then a wholly new object. A null node gives an empty set.
xmlXPathObjectPtr cachedNodeSet(xmlXPathContextPtr ctxt, xmlNodePtr node) {
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    if (cache == nullptr) return xmlXPathNewNodeSet(node);
    if (listCount(cache->nodeSetObjects) > 0) {
        xmlXPathObjectPtr obj = takeLast(cache->nodeSetObjects);
        obj->type = XPATH_NODESET;
        obj->boolValue = 0;
        if (obj->nodeSet == nullptr) {
            obj->nodeSet = xmlXPathNodeSetCreate(nullptr);
            if (obj->nodeSet == nullptr) {
                xmlFree(obj);
                return nullptr;
            }
        }
        if (node != nullptr) {
            // The parked set has count 0, so with an array in place an ordinary node can go
            // straight into slot 0: there is no duplicate to look for and no need to grow.
            // Namespace nodes and sets without an array take the general add function.
            if (obj->nodeSet->nodes != nullptr && node->type != kNamespaceKind) {
                obj->nodeSet->nodes[0] = node;
                obj->nodeSet->count = 1;
            } else if (xmlXPathNodeSetAddUnique(obj->nodeSet, node) < 0) {
                xmlXPathFreeObject(obj);
                return nullptr;
            }
        }
        return obj;
    }
    if (listCount(cache->miscObjects) > 0) {
        // The set is allocated before a record is taken, so a failure here leaves the misc list
        // untouched.
        xmlNodeSetPtr set = xmlXPathNodeSetCreate(node);
        if (set == nullptr) {
            ctxt->recordedError.domain = XML_FROM_XPATH;
            ctxt->recordedError.code = XML_ERR_NO_MEMORY;
            return nullptr;
        }
        xmlXPathObjectPtr obj = takeLast(cache->miscObjects);
        // recycleObject zeroed the record when it was parked, so only the type and the payload
        // have to be filled in.
        obj->type = XPATH_NODESET;
        obj->boolValue = 0;
        obj->nodeSet = set;
        return obj;
    }
    return xmlXPathNewNodeSet(node);
}

// The object takes over the set itself, without a copy. Only the misc list is searched, because
// objects in nodeSetObjects already own a set that would be lost if it were overwritten.
xmlXPathObjectPtr cachedWrapNodeSet(xmlXPathContextPtr ctxt, xmlNodeSetPtr set) {
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    if (cache != nullptr && listCount(cache->miscObjects) > 0) {
        xmlXPathObjectPtr obj = takeLast(cache->miscObjects);
        obj->type = XPATH_NODESET;
        obj->boolValue = 0;
        obj->nodeSet = set;
        return obj;
    }
    return xmlXPathWrapNodeSet(set);
}

xmlXPathObjectPtr cachedString(xmlXPathContextPtr ctxt, const xmlChar *s) {
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    // The string is copied here only when a record is certain to be available, so takeFrom below
    // cannot return null. Otherwise xmlXPathNewString gets the original text.
    if (cache != nullptr &&
        (listCount(cache->stringObjects) > 0 || listCount(cache->miscObjects) > 0)) {
        xmlChar *copy = xmlStrdup(s != nullptr ? s : reinterpret_cast<const xmlChar *>(""));
        if (copy == nullptr) {
            memoryError(ctxt, nullptr);
            return nullptr;
        }
        xmlXPathObjectPtr obj = takeFrom(cache->stringObjects, cache->miscObjects);
        obj->type = XPATH_STRING;
        obj->stringValue = copy;
        return obj;
    }
    return xmlXPathNewString(s);
}

// Unlike cachedString this stores the pointer it is given, so the string belongs to the object and
// is freed when the object is recycled.
xmlXPathObjectPtr cachedWrapString(xmlXPathContextPtr ctxt, xmlChar *s) {
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    if (cache != nullptr) {
        xmlXPathObjectPtr obj = takeFrom(cache->stringObjects, cache->miscObjects);
        if (obj != nullptr) {
            obj->type = XPATH_STRING;
            obj->stringValue = s;
            return obj;
        }
    }
    return xmlXPathWrapString(s);
}

xmlXPathObjectPtr cachedBoolean(xmlXPathContextPtr ctxt, int b) {
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    if (cache != nullptr) {
        xmlXPathObjectPtr obj = takeFrom(cache->booleanObjects, cache->miscObjects);
        if (obj != nullptr) {
            obj->type = XPATH_BOOLEAN;
            // Any non-zero input is stored as 1, so 5 and 1 give the same boolean.
            obj->boolValue = b != 0;
            return obj;
        }
    }
    return xmlXPathNewBoolean(b);
}

xmlXPathObjectPtr cachedFloat(xmlXPathContextPtr ctxt, double x) {
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    if (cache != nullptr) {
        xmlXPathObjectPtr obj = takeFrom(cache->numberObjects, cache->miscObjects);
        if (obj != nullptr) {
            obj->type = XPATH_NUMBER;
            obj->numberValue = x;
            return obj;
        }
    }
    return xmlXPathNewFloat(x);
}

// Builds an independent copy, so that original and copy can each be recycled. Types without a case
// here, result trees among them, go to xmlXPathObjectCopy even when there is a cache.
xmlXPathObjectPtr cachedCopy(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj) {
    if (obj == nullptr) return nullptr;
    if (cacheOf(ctxt) != nullptr) {
        switch (obj->type) {
        case XPATH_NODESET: {
            // Merging into a null set yields a new set with the same nodes, which
            // cachedWrapNodeSet then takes over.
            xmlNodeSetPtr set = xmlXPathNodeSetMerge(nullptr, obj->nodeSet);
            if (set == nullptr) return nullptr;
            return cachedWrapNodeSet(ctxt, set);
        }
        case XPATH_STRING: return cachedString(ctxt, obj->stringValue);
        case XPATH_BOOLEAN: return cachedBoolean(ctxt, obj->boolValue);
        case XPATH_NUMBER: return cachedFloat(ctxt, obj->numberValue);
        default: break;
        }
    }
    return xmlXPathObjectCopy(obj);
}

// Consumes obj on every path: it is parked or freed, so the caller must not touch it afterwards.
// The type selects a preferred list; if that list is full or does not apply, the misc list is
// tried, and if that is full too the record is freed.
void recycleObject(xmlXPathContextPtr ctxt, xmlXPathObjectPtr obj) {
    if (obj == nullptr) return;
    xmlXPathObjectCachePtr cache = cacheOf(ctxt);
    if (cache == nullptr) {
        xmlXPathFreeObject(obj);
        return;
    }
    xmlPointerListPtr *target = nullptr;
    switch (obj->type) {
    case XPATH_NODESET:
    case XPATH_XSLT_TREE:
        if (obj->nodeSet != nullptr) {
            // A set flag here means that the object owns the tree behind its nodes. The tree goes
            // with the set, and the bare record can still be parked in the misc list.
            if (obj->boolValue) {
                obj->type = XPATH_XSLT_TREE;
                freeValueTreeSet(obj->nodeSet);
                // Large arrays are not hoarded: a set with 40 slots may be kept, one with 80 is
                // freed and only its record goes on to the misc list.
                obj->nodeSet = nullptr;
            } else if (obj->nodeSet->capacity <= kKeptSetCapacity &&
                       listCount(cache->nodeSetObjects) < cache->maxNodeSets) {
                target = &cache->nodeSetObjects;
            } else {
                xmlXPathFreeNodeSet(obj->nodeSet);
                obj->nodeSet = nullptr;
            }
        }
        break;
    case XPATH_BOOLEAN:
        if (listCount(cache->booleanObjects) < cache->maxBooleans) target = &cache->booleanObjects;
        break;
    case XPATH_NUMBER:
        if (listCount(cache->numberObjects) < cache->maxNumbers) target = &cache->numberObjects;
        break;
    case XPATH_STRING:
        // The text is freed whichever list is chosen, so from here on the record carries no
        // payload that freeRecord would miss.
        xmlFree(obj->stringValue);
        obj->stringValue = nullptr;
        if (listCount(cache->stringObjects) < cache->maxStrings) target = &cache->stringObjects;
        break;
    default:
        // Undefined and user objects are never kept; a user payload is the
        // caller's.
        xmlXPathFreeObject(obj);
        return;
    }
    // With the default limit, when 100 booleans are parked the next one lands here and competes
    // for the misc list with the overflow of the other types.
    if (target == nullptr) {
        if (listCount(cache->miscObjects) >= cache->maxMisc) {
            freeRecord(obj);
            return;
        }
        target = &cache->miscObjects;
    }
    if (*target == nullptr) {
        *target = xmlPointerListCreate();
        if (*target == nullptr) {
            freeRecord(obj);
            return;
        }
    }
    // A failed add has not stored the object, so it is still ours to free.
    if (xmlPointerListAddSize(*target, obj, 0) < 0) {
        freeRecord(obj);
        return;
    }
    // The set pointer is held aside because the memset below wipes it. Only objects bound for
    // nodeSetObjects still have a set; it is emptied but keeps its array, ready for cachedNodeSet.
    xmlNodeSetPtr set = obj->nodeSet;
    if (set != nullptr) {
        ostrel2::xpath::nodeSetTruncate(set, 0, 1);
        set->count = 0;
    }
    std::memset(obj, 0, sizeof(xmlXPathObject));
    obj->nodeSet = set;
}

}  // namespace ostrel2::xpath

extern "C" {

// Returns a list with room for 10 items, or null with nothing left allocated.
xmlPointerListPtr xmlPointerListCreate(void) {
    auto *list = static_cast<xmlPointerListPtr>(xmlMalloc(sizeof(xmlPointerList)));
    if (list != nullptr) {
        std::memset(list, 0, sizeof(xmlPointerList));
        list->items = static_cast<void **>(xmlMalloc(10 * sizeof(void *)));
        if (list->items != nullptr) {
            list->capacity = 10;
            return list;
        }
        xmlFree(list);
    }
    memoryError(nullptr, "xmlPointerListCreate: allocating item\n");
    return nullptr;
}

// Appends the pointer and doubles a full array, for example from 10 to 20 slots. initialSize
// matters only while there is no array or the capacity is 0. On -1 the list is unchanged and the
// caller still owns the item.
int xmlPointerListAddSize(xmlPointerListPtr list, void *item, int initialSize) {
    if (list == nullptr) return -1;
    if (list->count >= list->capacity || list->items == nullptr) {
        int capacity;
        if (list->items == nullptr || list->capacity == 0) {
            capacity = initialSize <= 0 ? 1 : initialSize;
        } else if (list->capacity > kPointerListLimit) {
            memoryError(nullptr, "xmlPointerListAddSize: re-allocating item\n");
            return -1;
        } else {
            capacity = list->capacity * 2;
        }
        // The result goes into a local first, because on failure the old array is still valid and
        // still belongs to the list.
        auto *items = static_cast<void **>(
            xmlRealloc(list->items, static_cast<size_t>(capacity) * sizeof(void *)));
        if (items == nullptr) {
            memoryError(nullptr, "xmlPointerListAddSize: re-allocating item\n");
            return -1;
        }
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = item;
    return 0;
}

// Switches the cache on or off, and with options 0 also sets one limit for all five lists.
// Lowering the limit evicts nothing, since limits are checked only when an object is recycled. A
// limit of 0 keeps the cache but parks no further objects.
int xmlXPathContextSetCache(xmlXPathContextPtr ctxt, int active, int value, int options) {
    if (ctxt == nullptr) return -1;
    if (active) {
        xmlXPathObjectCachePtr cache = ctxt->objectCache;
        if (cache == nullptr) {
            cache = static_cast<xmlXPathObjectCachePtr>(xmlMalloc(sizeof(xmlXPathObjectCache)));
            if (cache == nullptr) {
                memoryError(nullptr, "creating object cache\n");
                return -1;
            }
            std::memset(cache, 0, sizeof(xmlXPathObjectCache));
            cache->maxNodeSets = cache->maxStrings = cache->maxBooleans = cache->maxNumbers =
                cache->maxMisc = kDefaultLimit;
            ctxt->objectCache = cache;
        }
        if (options == 0) {
            int limit = value < 0 ? kDefaultLimit : value;
            cache->maxNodeSets = cache->maxStrings = cache->maxBooleans = cache->maxNumbers =
                cache->maxMisc = limit;
        }
    } else if (ctxt->objectCache != nullptr) {
        ostrel2::xpath::freeObjectCache(ctxt->objectCache);
        // Without this, cacheOf would go on handing out the freed cache.
        ctxt->objectCache = nullptr;
    }
    return 0;
}

}  // extern "C"
